/*
    VoiceEngine: the two-microphone emulation. Input gain, a correction that partly
    undoes the microphone the voice was recorded with, mic A and mic B (each with its
    model crossfade), mic B's delay line and polarity, the ramped blend, a fourth-order
    low cut, the dry/wet mix and the output gain. EngineSettings is the snapshot of
    the seventeen settings it takes every sub-block. The per-sample loop is inline
    here; preparing, updating and the analytic response are in VoiceEngine.cpp.
*/
#pragma once

#include "BiquadSection.h"
#include "MicModel.h"
#include "MicSlot.h"

#include <algorithm>
#include <span>
#include <vector>

namespace taluvero
{

struct EngineSettings
{
    int micA = 0;
    int micB = 4;
    int source = 0;        // 0 none, 1..10 catalogue record source - 1, 11 headset, else none
    float distA = 8.0f;    // cm
    float angleA = 0.0f;   // degrees
    float colourA = 0.5f;
    float distB = 15.0f;
    float angleB = 0.0f;
    float colourB = 0.5f;
    float blend = 0.0f;    // 0 only mic A, 1 only mic B
    float delayB = 0.0f;   // ms
    bool invertB = false;
    float lowCut = 20.0f;  // Hz; 20.5 or below is off
    bool noise = false;
    float input = 0.0f;    // dB
    float output = 0.0f;   // dB
    float mix = 1.0f;      // 0 dry, 1 processed
};

// The band list of the "Headset / notebook" source entry; built on first call.
const std::vector<EqBand>& headsetBands();

class VoiceEngine
{
public:
    static constexpr int maxSourceSections = 8;
    static constexpr int delayLineSize = 1024; // a power of two: indices wrap with a mask
    static constexpr double maxDelaySamples = 1020.0;

    VoiceEngine() noexcept = default;

    // Clears all running state for a new rate and channel count (1 or 2); settings,
    // ramps and the slots' models stay. Allocates the delay lines the first time.
    void prepare (double newSampleRate, int channelCount);

    // Takes over a snapshot: model requests, placements, targets, and the redesign of
    // whatever changed.
    void update (const EngineSettings& s) noexcept;

    // One sub-block in place, on the first min(channelCount, numChannels) channels.
    void process (float* const* channels, int channelCount, int numFrames) noexcept;

    // Magnitude in dB of mic A (mode 0), mic B (mode 1) or the blend (any other mode),
    // from the current coefficients and targets.
    double getResponseDb (int mode, double freqHz) const noexcept;

    // Rebuilds the correction from a microphone's bands: peaks and shelves turned
    // around and limited to 6 dB, high- and low-passes left out.
    void designSourceBank (std::span<const EqBand> bands) noexcept;

    double sampleRate = 48000.0;
    int numChannels = 2;
    MicSlot slotA;
    MicSlot slotB;
    BiquadSection sourceBank[maxSourceSections];
    int sourceBankSize = 0;
    int source = 0;
    bool sourceDirty = true;
    bool lowCutDirty = true;
    bool lowCutActive = false;
    bool invertB = false;
    BiquadSection lowCutSections[2];
    float lowCutHz = 20.0f;
    std::vector<float> delayLines[2];
    int writeIndex = 0;
    float blendTarget = 0.0f;
    float blendCurrent = 0.0f;
    float delayTarget = 0.0f;  // samples
    float delayCurrent = 0.0f; // samples
    float inputGain = 1.0f;
    float outputGain = 1.0f;
    float mix = 1.0f;

private:
    static constexpr int chunkSize = 32;

    template <int Channels>
    void processFrames (float* const* channels, int numFrames) noexcept;

};

inline void VoiceEngine::process (float* const* channels, int channelCount, int numFrames) noexcept
{
    const int ch = std::min (numChannels, channelCount);

    if (ch <= 0 || numFrames <= 0)
        return;

    // The channel count is fixed for a sub-block; a constant count lets the channel loop unroll.
    if (ch == 1)
        processFrames<1> (channels, numFrames);
    else
        processFrames<2> (channels, numFrames);
}

template <int Channels>
inline void VoiceEngine::processFrames (float* const* channels, int numFrames) noexcept
{
    const float frames = static_cast<float> (numFrames);
    const float blendStep = (blendTarget - blendCurrent) / frames;
    const float delayStep = (delayTarget - delayCurrent) / frames;
    const float polarity = invertB ? -1.0f : 1.0f;

    // A microphone whose blend weight stays at zero is not run at all: its chains and fade freeze.
    const bool runA = blendTarget < 0.9999f || blendCurrent < 0.9999f;
    const bool runB = blendTarget > 1.0e-4f || blendCurrent > 1.0e-4f;

    // Locals, so that stores to the audio buffers cannot force these to be reloaded.
    const int bankSize = sourceBankSize;
    const bool lowCutOn = lowCutActive;
    const float gainIn = inputGain;
    const float gainOut = outputGain;
    const float wetMix = mix;
    const float dryMix = 1.0f - mix;
    float* const lines[2] = { delayLines[0].data(), delayLines[1].data() };

    int w = writeIndex;
    float blend = blendCurrent;
    float delay = delayCurrent;

    // Every stage runs over a whole chunk before the next (correction, each microphone,
    // delay and blend, low cut, mix): a section's state then stays in registers and
    // consecutive stages overlap in the processor, instead of every sample waiting for
    // the whole chain. Each sample meets the same operations in the same order as frame
    // by frame.
    for (int start = 0; start < numFrames; start += chunkSize)
    {
        const int n = std::min (chunkSize, numFrames - start);
        float x[2][chunkSize];
        float wet[2][chunkSize];
        float* const xs[2] = { x[0], x[1] };
        float* const wets[2] = { wet[0], wet[1] };

        for (int k = 0; k < Channels; ++k)
            for (int j = 0; j < n; ++j)
                x[k][j] = channels[k][start + j] * gainIn;

        for (int i = 0; i < bankSize; ++i)
            sourceBank[i].processBlock<Channels> (xs, n);

        // Each microphone over the chunk; one that does not run is not touched at all.
        float micA[2][chunkSize];
        float micB[2][chunkSize];
        float* const ptrA[2] = { micA[0], micA[1] };
        float* const ptrB[2] = { micB[0], micB[1] };

        if (runA)
        {
            for (int k = 0; k < Channels; ++k)
                std::copy (x[k], x[k] + n, micA[k]);
            slotA.processBlock<Channels> (ptrA, n);
        }

        if (runB)
        {
            for (int k = 0; k < Channels; ++k)
                std::copy (x[k], x[k] + n, micB[k]);
            slotB.processBlock<Channels> (ptrB, n);
        }

        for (int j = 0; j < n; ++j)
        {
            // The read position depends only on the frame: the delay is read after this
            // frame's write, so a delay of 0 returns the current sample.
            float pos = static_cast<float> (w) - delay;
            if (pos < 0.0f)
                pos = pos + static_cast<float> (delayLineSize);
            const int i0 = std::min (static_cast<int> (pos), delayLineSize - 1);
            const float fr = pos - static_cast<float> (i0);
            const float frOld = 1.0f - fr;
            const int i1 = (i0 + 1) & (delayLineSize - 1);
            const float weightA = 1.0f - blend;

            float yA[2] = { 0.0f, 0.0f };
            if (runA)
                for (int k = 0; k < Channels; ++k)
                    yA[k] = micA[k][j];

            for (int k = 0; k < Channels; ++k)
            {
                float* const line = lines[k];
                float yBd = 0.0f;

                if (runB)
                {
                    line[w] = micB[k][j];
                    yBd = (fr * line[i1] + frOld * line[i0]) * polarity;
                }
                else
                {
                    line[w] = 0.0f;
                }

                wet[k][j] = weightA * yA[k] + yBd * blend;
            }

            w = (w + 1) & (delayLineSize - 1);
            blend = blend + blendStep;
            delay = delay + delayStep;
        }

        if (lowCutOn)
        {
            lowCutSections[0].processBlock<Channels> (wets, n);
            lowCutSections[1].processBlock<Channels> (wets, n);
        }

        // The dry path is the input after the input gain, before any filtering.
        for (int k = 0; k < Channels; ++k)
            for (int j = 0; j < n; ++j)
                channels[k][start + j] = (dryMix * (channels[k][start + j] * gainIn) + wet[k][j] * wetMix) * gainOut;
    }

    // The ramps end exactly on their targets, whatever rounding the steps accumulated.
    writeIndex = w;
    blendCurrent = blendTarget;
    delayCurrent = delayTarget;
}

} // namespace taluvero
