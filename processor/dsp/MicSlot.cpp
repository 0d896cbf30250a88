/*
    MicChain and MicSlot: resetting, model requests with their crossfade, placement,
    and the design of a chain's sections from its model and placement.
*/
#include "MicSlot.h"

#include <cstddef>

namespace taluvero
{

void MicChain::reset() noexcept
{
    for (auto& band : bands)
        band.clearState();

    proximityShelf.clearState();
    offAxisShelf.clearState();

    for (int ch = 0; ch < 2; ++ch)
    {
        dcIn[ch] = 0.0f;
        dcOut[ch] = 0.0f;

        for (auto& state : pinkState[ch])
            state = 0.0f;
    }
}

void MicChain::setModel (int index) noexcept
{
    const int last = static_cast<int> (getMicModels().size()) - 1;
    const int clamped = std::clamp (index, 0, last);

    if (clamped != modelIndex)
    {
        modelIndex = clamped;
        dirty = true;
    }
}

void MicSlot::prepare (double sampleRate) noexcept
{
    for (auto& chain : chains)
    {
        chain.sampleRate = sampleRate;
        chain.dirty = true;
        chain.reset();
    }

    fadePosition = 1.0f;
    fadeStep = static_cast<float> (1.0 / (0.03 * sampleRate));
}

void MicSlot::reset() noexcept
{
    chains[0].reset();
    chains[1].reset();
}

void MicSlot::requestModel (int index) noexcept
{
    requestedModel = index;

    // In place: no fade and no reset; the new coefficients arrive with the next design.
    if (firstRequest || instantSwitch)
    {
        chains[active].setModel (index);
        firstRequest = false;
        return;
    }

    if (index == chains[active].modelIndex)
        return;

    // A running fade finishes first; processSample takes up the pending request.
    if (fadePosition < 1.0f)
        return;

    const int other = 1 - active;
    chains[other].setModel (index);
    chains[other].reset();
    previous = active;
    active = other;
    fadePosition = 0.0f;
}

void MicSlot::setPlacement (float distanceCm, float angleDeg, float colour, bool noiseOn) noexcept
{
    for (auto& chain : chains)
    {
        // Compared with the last stored values, which are stored every call: slow
        // creeping never redesigns.
        if (std::fabs (distanceCm - chain.distanceCm) > 0.01f || std::fabs (angleDeg - chain.angleDeg) > 0.05f)
            chain.dirty = true;

        chain.colour = std::clamp (colour, 0.0f, 1.0f);
        chain.distanceCm = distanceCm;
        chain.angleDeg = angleDeg;
        chain.noiseOn = noiseOn;
    }
}

void MicSlot::updateCoefficients() noexcept
{
    for (auto& chain : chains)
    {
        if (! chain.dirty)
            continue;

        chain.dirty = false;
        const MicModel& m = getMicModels()[static_cast<std::size_t> (chain.modelIndex)];

        chain.bandCount = static_cast<int> (std::min<std::size_t> (m.bands.size(), 8));

        for (int i = 0; i < chain.bandCount; ++i)
        {
            const EqBand& band = m.bands[static_cast<std::size_t> (i)];
            designBiquad (chain.bands[i], band.type, chain.sampleRate, static_cast<double> (band.freqHz),
                          static_cast<double> (band.gainDb), static_cast<double> (band.q));
        }

        // Proximity effect: a low shelf that rises and widens as the distance shrinks.
        const float d = std::clamp (chain.distanceCm, 1.0f, 60.0f);
        const float proximityHz = 180.0f * std::pow (2.0f / d, 0.25f);
        const float proximityDb = (16.0f * std::pow (2.0f / d, 0.9f) - 0.6f) * m.proximity;
        designBiquad (chain.proximityShelf, BandType::lowShelf, chain.sampleRate,
                      static_cast<double> (proximityHz), static_cast<double> (proximityDb), 0.6);

        // Off axis: treble and level fall with the square of the angle's fraction of 90 degrees.
        const float t = std::clamp (chain.angleDeg, 0.0f, 90.0f) / 90.0f;
        const float t2 = t * t;
        designBiquad (chain.offAxisShelf, BandType::highShelf, chain.sampleRate,
                      3500.0, static_cast<double> (-m.offAxisTrebleDb * t2), 0.6);

        chain.level = std::pow (10.0f, (m.trimDb - m.offAxisLevelDb * t2) / 20.0f);
        chain.noiseAmplitude = m.selfNoiseDb > 0.0f ? std::pow (10.0f, (m.selfNoiseDb - 112.0f) / 20.0f) : 0.0f;
        chain.saturationMode = m.saturation;
        chain.drive = m.drive;
    }
}

} // namespace taluvero
