/*
    MicChain and MicSlot. A chain is one running instance of a catalogue model: its
    EQ bands, a distance-dependent proximity shelf, an angle-dependent off-axis
    shelf, a level, an optional asymmetric tanh saturation with DC blocker and
    optional pink self-noise. A slot is one microphone position (mic A or mic B):
    two chains, with a 30 ms crossfade from the old to the new one whenever another
    model is asked for. Per-sample processing and the analytic response are inline
    here; requests, placement and design are in MicSlot.cpp.
*/
#pragma once

#include "BiquadSection.h"
#include "MicModel.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

namespace taluvero
{

struct MicChain
{
    double sampleRate = 48000.0;
    int modelIndex = 0;
    int bandCount = 0;
    BiquadSection bands[8];
    BiquadSection proximityShelf;
    BiquadSection offAxisShelf;
    float distanceCm = 8.0f;
    float angleDeg = 0.0f;
    float colour = 0.5f;
    float level = 1.0f;
    float noiseAmplitude = 0.0f;
    float drive = 0.0f;
    bool noiseOn = false;
    bool dirty = true;
    int saturationMode = SaturationMode::none;
    float dcIn[2] = { 0.0f, 0.0f };
    float dcOut[2] = { 0.0f, 0.0f };
    std::uint32_t noiseSeed[2] = { 22222u, 77777u };
    float pinkState[2][7] = {};

    // Clears filter, DC-blocker and pink states; coefficients, settings and seeds stay.
    void reset() noexcept;

    // Clamps index into the catalogue; marks the chain dirty only if the model changes.
    void setModel (int index) noexcept;

    // The saturation curve's constants: they change only with the drive and the colour,
    // so a block computes them once.
    struct Saturation
    {
        bool active;
        float k, b, tb, scale;
    };

    Saturation saturation() const noexcept
    {
        const float h = drive * colour;

        if (saturationMode == SaturationMode::none || h < 1.0e-4f)
            return { false, 0.0f, 0.0f, 0.0f, 0.0f };

        const float k = 3.0f * h + 1.0f;
        const float b = (saturationMode == SaturationMode::tube ? 0.45f : 0.08f) * h;
        const float tb = std::tanh (b);
        return { true, k, b, tb, 1.0f / ((1.0f - tb * tb) * k) };
    }

    // Asymmetric tanh scaled to slope 1 at zero, so small signals keep their level; the
    // bias leaves an offset, which a one-pole high-pass removes.
    float saturate (float y, int channel, const Saturation& s) noexcept
    {
        const float v = (std::tanh (s.k * y + s.b) - s.tb) * s.scale;
        y = v - dcIn[channel] + 0.9995f * dcOut[channel];
        dcIn[channel] = v;
        dcOut[channel] = y;
        return y;
    }

    bool noiseAudible() const noexcept { return noiseOn && noiseAmplitude > 0.0f; }

    // The next self-noise sample of a channel, at its level.
    float nextNoise (int channel) noexcept
    {
        // Numerical Recipes LCG, white in [-1, 1).
        std::uint32_t& seed = noiseSeed[channel];
        seed = seed * 1664525u + 1013904223u;
        const float white = static_cast<float> (seed >> 8) * (1.0f / 8388608.0f) - 1.0f;

        // Paul Kellet's refined pink filter; p[6] is the one-sample-delayed white term.
        float* p = pinkState[channel];
        p[0] = 0.99886f * p[0] + white * 0.0555179f;
        p[1] = 0.99332f * p[1] + white * 0.0750759f;
        p[2] = 0.96900f * p[2] + white * 0.1538520f;
        p[3] = 0.86650f * p[3] + white * 0.3104856f;
        p[4] = 0.55000f * p[4] + white * 0.5329522f;
        p[5] = -0.7616f * p[5] - white * 0.0168980f;
        const float pink = p[0] + p[1] + p[2] + p[3] + p[4] + p[5] + p[6] + white * 0.5362f;
        p[6] = white * 0.115926f;

        return pink * 0.2f * noiseAmplitude;
    }

    float processSample (float x, int channel) noexcept
    {
        // Sections compute in double; the signal between them is float.
        for (int i = 0; i < bandCount; ++i)
            x = static_cast<float> (bands[i].processSample (static_cast<double> (x), channel));

        x = static_cast<float> (proximityShelf.processSample (static_cast<double> (x), channel));
        float y = static_cast<float> (offAxisShelf.processSample (static_cast<double> (x), channel));
        y = y * level;

        if (const Saturation s = saturation(); s.active)
            y = saturate (y, channel, s);

        if (noiseAudible())
            y = y + nextNoise (channel);

        return y;
    }

    // The same chain over a block, in place, one stage at a time: a section's state stays
    // in registers and consecutive stages overlap in the processor. Every sample of every
    // channel meets the same operations in the same order as through processSample.
    template <int Channels>
    void processBlock (float* const* x, int numFrames) noexcept
    {
        for (int i = 0; i < bandCount; ++i)
            bands[i].processBlock<Channels> (x, numFrames);

        proximityShelf.processBlock<Channels> (x, numFrames);
        offAxisShelf.processBlock<Channels> (x, numFrames);

        for (int channel = 0; channel < Channels; ++channel)
            for (int j = 0; j < numFrames; ++j)
                x[channel][j] = x[channel][j] * level;

        if (const Saturation s = saturation(); s.active)
            for (int j = 0; j < numFrames; ++j)
                for (int channel = 0; channel < Channels; ++channel)
                    x[channel][j] = saturate (x[channel][j], channel, s);

        if (noiseAudible())
            for (int channel = 0; channel < Channels; ++channel)
                for (int j = 0; j < numFrames; ++j)
                    x[channel][j] = x[channel][j] + nextNoise (channel);
    }

    // Linear response of the chain (level, bands, both shelves; no saturation or noise)
    // for a unit delay precomputed at this chain's sample rate.
    std::complex<double> responseAtZ (std::complex<double> z, std::complex<double> z2) const noexcept
    {
        std::complex<double> h (static_cast<double> (level), 0.0);

        for (int i = 0; i < bandCount; ++i)
            h = h * bands[i].responseAtZ (z, z2);

        h = h * proximityShelf.responseAtZ (z, z2);
        h = h * offAxisShelf.responseAtZ (z, z2);
        return h;
    }

    std::complex<double> responseAt (double freqHz) const noexcept
    {
        const UnitDelay u = unitDelayAt (freqHz, sampleRate);
        return responseAtZ (u.z, u.z2);
    }
};

struct MicSlot
{
    MicChain chains[2];
    int active = 0;
    int previous = 1;         // always 1 - active
    float fadePosition = 1.0f; // 1 = no fade running
    float fadeStep = 0.001f;
    int requestedModel = 0;
    bool firstRequest = true;
    bool instantSwitch = false;

    // Gives both chains the rate, marks them dirty, clears their state and ends any fade.
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    void requestModel (int index) noexcept;
    void setPlacement (float distanceCm, float angleDeg, float colour, bool noiseOn) noexcept;

    // Designs the chains marked dirty; never called per sample.
    void updateCoefficients() noexcept;

    // lastChannel is true on the frame's last processed channel: the fade advances once per frame.
    float processSample (float x, int channel, bool lastChannel) noexcept
    {
        const float yNew = chains[active].processSample (x, channel);
        const float f = fadePosition;

        if (f >= 1.0f)
            return yNew;

        const float yOld = chains[previous].processSample (x, channel);

        if (lastChannel)
        {
            fadePosition = std::min (f + fadeStep, 1.0f);

            // A model asked for during the fade starts the next fade straight away.
            if (fadePosition >= 1.0f && requestedModel != chains[active].modelIndex)
                requestModel (requestedModel);
        }

        return (1.0f - f) * yOld + f * yNew;
    }

    static constexpr int maxBlock = 32;

    // processSample over a block of at most maxBlock frames, in place, for the first
    // Channels channels. A fade that ends inside the block, and the fade that a pending
    // request starts right after it, take effect at the same frames as sample by sample.
    template <int Channels>
    void processBlock (float* const* x, int numFrames) noexcept
    {
        int start = 0;

        while (start < numFrames)
        {
            float* now[2] = { x[0] + start, Channels > 1 ? x[Channels - 1] + start : nullptr };
            const int remaining = numFrames - start;

            if (fadePosition >= 1.0f)
            {
                chains[active].processBlock<Channels> (now, remaining);
                return;
            }

            // Frames of this fade within the block, with the position each one mixes at.
            float weight[maxBlock];
            int n = 0;
            float f = fadePosition;
            while (n < remaining && f < 1.0f)
            {
                weight[n++] = f;
                f = std::min (f + fadeStep, 1.0f);
            }

            float oldSignal[2][maxBlock];
            float* old[2] = { oldSignal[0], oldSignal[1] };
            for (int channel = 0; channel < Channels; ++channel)
                std::copy (now[channel], now[channel] + n, old[channel]);

            chains[active].processBlock<Channels> (now, n);
            chains[previous].processBlock<Channels> (old, n);

            for (int j = 0; j < n; ++j)
                for (int channel = 0; channel < Channels; ++channel)
                    now[channel][j] = (1.0f - weight[j]) * old[channel][j] + weight[j] * now[channel][j];

            fadePosition = f;

            if (fadePosition >= 1.0f && requestedModel != chains[active].modelIndex)
                requestModel (requestedModel);

            start += n;
        }
    }

    // Response of the active chain only; a fading chain is ignored.
    std::complex<double> responseAtZ (std::complex<double> z, std::complex<double> z2) const noexcept
    {
        return chains[active].responseAtZ (z, z2);
    }

    std::complex<double> responseAt (double freqHz) const noexcept
    {
        return chains[active].responseAt (freqHz);
    }
};

} // namespace taluvero
