/*
    VoiceEngine: preparing for a rate, taking over a settings snapshot (model
    requests, placements, ramp targets, the source correction and the low cut), and
    the analytic magnitude response that the response graph plots.
*/
#include "VoiceEngine.h"

#include <cmath>
#include <complex>
#include <cstddef>

namespace taluvero
{

const std::vector<EqBand>& headsetBands()
{
    // Describes the headset microphone; the correction turns it around.
    static const std::vector<EqBand> bands {
        { BandType::peak,      300.0f,  -3.0f, 0.7f },
        { BandType::peak,      2800.0f, 4.0f,  0.9f },
        { BandType::highShelf, 8000.0f, -4.0f, 0.7f },
    };
    return bands;
}

void VoiceEngine::prepare (double newSampleRate, int channelCount)
{
    sampleRate = newSampleRate;
    numChannels = std::clamp (channelCount, 1, 2);

    slotA.prepare (sampleRate);
    slotB.prepare (sampleRate);

    // Both lines always exist, whatever the channel count; assign keeps the capacity.
    for (auto& line : delayLines)
        line.assign (static_cast<std::size_t> (delayLineSize), 0.0f);
    writeIndex = 0;

    sourceDirty = true;
    lowCutDirty = true;

    slotA.reset();
    slotB.reset();

    for (auto& section : sourceBank)
        section.clearState();

    for (auto& section : lowCutSections)
        section.clearState();
}

void VoiceEngine::update (const EngineSettings& s) noexcept
{
    slotA.requestModel (s.micA);
    slotB.requestModel (s.micB);

    slotA.setPlacement (s.distA, s.angleA, s.colourA, s.noise);
    slotB.setPlacement (s.distB, s.angleB, s.colourB, s.noise);

    if (s.source != source)
    {
        source = s.source;
        sourceDirty = true;
    }

    if (std::fabs (s.lowCut - lowCutHz) > 0.01f)
    {
        lowCutHz = s.lowCut;
        lowCutDirty = true;
    }

    blendTarget = std::clamp (s.blend, 0.0f, 1.0f);

    // Written so that a NaN delay reads as 0: the value becomes a delay-line index.
    double delay = static_cast<double> (s.delayB) * 0.001 * sampleRate;
    if (! (delay > 0.0))
        delay = 0.0;
    if (delay > maxDelaySamples)
        delay = maxDelaySamples;
    delayTarget = static_cast<float> (delay);

    invertB = s.invertB;
    inputGain = std::pow (10.0f, s.input / 20.0f);
    outputGain = std::pow (10.0f, s.output / 20.0f);
    mix = std::clamp (s.mix, 0.0f, 1.0f);

    slotA.updateCoefficients();
    slotB.updateCoefficients();

    if (sourceDirty)
    {
        sourceDirty = false;

        // Asked for on every rebuild, so that the first rebuild (before any audio) builds it.
        const std::vector<EqBand>& headset = headsetBands();
        const std::vector<MicModel>& models = getMicModels();
        const int modelCount = static_cast<int> (models.size());

        if (source >= 1 && source <= modelCount)
            designSourceBank (models[static_cast<std::size_t> (source - 1)].bands);
        else if (source == modelCount + 1)
            designSourceBank (headset);
        else
            sourceBankSize = 0;
    }

    if (lowCutDirty)
    {
        lowCutDirty = false;
        lowCutActive = lowCutHz > 20.5f;

        // Two high-passes with these Qs make a fourth-order Butterworth, 24 dB per octave.
        // Their states run on: a moving cutoff must not click.
        if (lowCutActive)
        {
            designBiquad (lowCutSections[0], BandType::highPass, sampleRate, static_cast<double> (lowCutHz), 0.0, 0.5412);
            designBiquad (lowCutSections[1], BandType::highPass, sampleRate, static_cast<double> (lowCutHz), 0.0, 1.3066);
        }
    }
}

void VoiceEngine::designSourceBank (std::span<const EqBand> bands) noexcept
{
    sourceBankSize = 0;

    for (const EqBand& band : bands)
    {
        // Band limits belong to the recording chain, not to the voice: they are not undone.
        if (band.type == BandType::highPass || band.type == BandType::lowPass)
            continue;

        if (sourceBankSize == maxSourceSections)
            break;

        BiquadSection& section = sourceBank[sourceBankSize];
        const float gain = std::clamp (-band.gainDb, -6.0f, 6.0f);
        designBiquad (section, band.type, sampleRate, static_cast<double> (band.freqHz),
                      static_cast<double> (gain), static_cast<double> (band.q));
        section.clearState();
        ++sourceBankSize;
    }
}

double VoiceEngine::getResponseDb (int mode, double freqHz) const noexcept
{
    using Complex = std::complex<double>;

    // Every section of this engine runs at the engine's rate, so one cosine and sine
    // serve them all; a chain at another rate (never after prepare) evaluates its own.
    const UnitDelay u = unitDelayAt (freqHz, sampleRate);

    const auto slotResponse = [&] (const MicSlot& slot)
    {
        return slot.chains[slot.active].sampleRate == sampleRate ? slot.responseAtZ (u.z, u.z2)
                                                                  : slot.responseAt (freqHz);
    };

    // Mic B with the ideal phase of its target delay and its polarity.
    const auto micB = [&]
    {
        const double theta = static_cast<double> (delayTarget) * (freqHz * -6.283185307179586) / sampleRate;
        const double sign = invertB ? -1.0 : 1.0;
        const Complex phase = sign * Complex (std::cos (theta), std::sin (theta));
        return slotResponse (slotB) * phase;
    };

    Complex h;

    if (mode == 0)
    {
        h = slotResponse (slotA);
    }
    else if (mode == 1)
    {
        h = micB();
    }
    else
    {
        const Complex a = slotResponse (slotA);
        const Complex b = micB();
        h = static_cast<double> (1.0f - blendTarget) * a + static_cast<double> (blendTarget) * b;
    }

    // The correction sits ahead of both microphones and the low cut after the blend:
    // every mode includes both.
    for (int i = 0; i < sourceBankSize; ++i)
        h = h * sourceBank[i].responseAtZ (u.z, u.z2);

    if (lowCutActive)
        h = h * (lowCutSections[0].responseAtZ (u.z, u.z2) * lowCutSections[1].responseAtZ (u.z, u.z2));

    // std::abs is the hypotenuse without intermediate overflow. A NaN fails the floor's
    // comparison and comes through as NaN.
    double m = std::abs (h);
    if (m < 1.0e-9)
        m = 1.0e-9;

    return 20.0 * std::log10 (m);
}

} // namespace taluvero
