/*
    Voice-engine benchmarks: stereo at 48 kHz, driven as the processor drives it (an
    update, then a 32-frame sub-block in place). Each case reports its real-time factor
    (seconds of audio per CPU second, counter "rtf") and its cost against a baseline
    run alternately with it (counter "xBaseline": over the time of a bare loop of as
    many plain double TDF-II sections, float between stages, as the typical
    two-microphone setting runs). One iteration is 0.1 s of audio. Also the time of one
    refresh of the response graph.
*/
#include "TestSignals.h"
#include "VoiceEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <numbers>
#include <vector>

#if defined(__SSE__)
    #include <xmmintrin.h>
#endif

namespace taluvero
{
namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 32;
constexpr int sourceFrames = 48000; // one second of input, played in a loop

// Flush-to-zero and denormals-are-zero, as the processor sets them around the engine.
void flushDenormals()
{
#if defined(__SSE__)
    _mm_setcsr (_mm_getcsr() | 0x8040);
#endif
}

// The process's CPU time; the benchmarks run on one thread.
double cpuSeconds()
{
    return static_cast<double> (std::clock()) / CLOCKS_PER_SEC;
}

// The host's audio: every sub-block is fresh input copied into a working buffer.
struct Audio
{
    std::vector<float> source[2] { test::makeVoice (sampleRate, sourceFrames, 0.5f, 1u), test::makeVoice (sampleRate, sourceFrames, 0.4f, 2u) };
    float work[2][blockSize] {};
    int position = 0;

    float* const* next()
    {
        for (int k = 0; k < 2; ++k)
            std::copy_n (source[k].data() + position, blockSize, work[k]);
        position = (position + blockSize) % sourceFrames;
        return channels;
    }

    float* channels[2] { work[0], work[1] };
};

EngineSettings typicalSettings()
{
    EngineSettings s;
    s.blend = 0.35f;
    s.source = 1;
    s.lowCut = 80.0f;
    s.colourA = 0.5f;
    s.colourB = 0.5f;
    s.noise = true;
    return s;
}

EngineSettings cleanSettings()
{
    EngineSettings s = typicalSettings();
    s.colourA = 0.0f;
    s.colourB = 0.0f;
    s.noise = false;
    return s;
}

// The typical setting with both slots always crossfading (a new model every 1440
// frames) and distance, delay and blend moving every sub-block: one period of snapshots.
std::vector<EngineSettings> worstCaseSettings()
{
    const auto triangle = [] (int b, int half) {
        const int p = b % (2 * half);
        return static_cast<float> (p < half ? p : 2 * half - p) / static_cast<float> (half);
    };

    std::vector<EngineSettings> snapshots;
    const int period = 45 * 10 * 4; // the model cycle and the triangles' periods divide it

    for (int b = 0; b < period; ++b)
    {
        EngineSettings s = typicalSettings();
        const int modelStep = b / 45; // 45 sub-blocks = 1440 frames
        s.micA = modelStep % 10;
        s.micB = (modelStep + 4) % 10;
        s.distA = 4.0f + 8.0f * triangle (b, 150);  // 0.053 cm per sub-block
        s.distB = 10.0f + 10.0f * triangle (b, 180);
        s.delayB = 5.0f * triangle (b, 200);
        s.blend = 0.2f + 0.6f * triangle (b, 225);
        snapshots.push_back (s);
    }

    return snapshots;
}

// A plain TDF-II section, nothing else.
struct PlainSection
{
    double b0, b1, b2, a1, a2;
    double s1[2] {}, s2[2] {};
};

// The sections the typical setting runs per channel, with their real coefficients.
std::vector<PlainSection> typicalSections()
{
    VoiceEngine engine;
    engine.prepare (sampleRate, 2);
    engine.update (typicalSettings());

    std::vector<PlainSection> sections;
    const auto add = [&] (const BiquadSection& s) { sections.push_back ({ s.b0, s.b1, s.b2, s.a1, s.a2 }); };

    for (int i = 0; i < engine.sourceBankSize; ++i)
        add (engine.sourceBank[i]);
    for (const MicSlot* slot : { &engine.slotA, &engine.slotB })
    {
        const MicChain& chain = slot->chains[slot->active];
        for (int i = 0; i < chain.bandCount; ++i)
            add (chain.bands[i]);
        add (chain.proximityShelf);
        add (chain.offAxisShelf);
    }
    if (engine.lowCutActive)
    {
        add (engine.lowCutSections[0]);
        add (engine.lowCutSections[1]);
    }

    return sections;
}

void runBaselineBlock (std::vector<PlainSection>& sections, float* const* channels)
{
    for (int j = 0; j < blockSize; ++j)
        for (int k = 0; k < 2; ++k)
        {
            float x = channels[k][j];
            for (PlainSection& s : sections)
            {
                const double in = x;
                const double y = s.b0 * in + s.s1[k];
                s.s1[k] = s.b1 * in - s.a1 * y + s.s2[k];
                s.s2[k] = s.b2 * in - s.a2 * y;
                x = static_cast<float> (y);
            }
            channels[k][j] = x;
        }
}

// Runs the engine (or whatever body does) for 0.1 s of audio per iteration and, between
// iterations with the clock paused, the baseline for as long: both see the same machine,
// so their ratio holds on a busy one. Counters from the CPU time: "rtf" and
// "xBaseline" (this case's time over the baseline's).
template <typename Body>
void timeAgainstBaseline (benchmark::State& state, Body&& body)
{
    constexpr int blocksPerIteration = 150;
    std::vector<PlainSection> sections = typicalSections();
    Audio baselineAudio;
    flushDenormals();

    double caseCpu = 0.0;
    double baselineCpu = 0.0;
    long blocks = 0;

    for (auto _ : state)
    {
        const double start = cpuSeconds();
        for (int b = 0; b < blocksPerIteration; ++b)
            body();
        caseCpu += cpuSeconds() - start;

        state.PauseTiming();
        const double baselineStart = cpuSeconds();
        for (int b = 0; b < blocksPerIteration; ++b)
        {
            float* const* ch = baselineAudio.next();
            runBaselineBlock (sections, ch);
            benchmark::DoNotOptimize (ch[0][blockSize - 1]);
        }
        baselineCpu += cpuSeconds() - baselineStart;
        state.ResumeTiming();

        blocks += blocksPerIteration;
    }

    const double audioSeconds = static_cast<double> (blocks) * blockSize / sampleRate;
    state.counters["rtf"] = audioSeconds / caseCpu;
    state.counters["xBaseline"] = caseCpu / baselineCpu;
}

void engineCase (benchmark::State& state, const std::vector<EngineSettings>& snapshots)
{
    VoiceEngine engine;
    engine.prepare (sampleRate, 2);
    engine.update (snapshots.front()); // as prepareToPlay does
    Audio audio;
    std::size_t next = 0;

    timeAgainstBaseline (state, [&] {
        engine.update (snapshots[next]);
        next = next + 1 == snapshots.size() ? 0 : next + 1;
        float* const* ch = audio.next();
        engine.process (ch, 2, blockSize);
        benchmark::DoNotOptimize (ch[0][blockSize - 1]);
    });
}

void BM_Baseline (benchmark::State& state)
{
    std::vector<PlainSection> sections = typicalSections();
    Audio audio;
    timeAgainstBaseline (state, [&] {
        float* const* ch = audio.next();
        runBaselineBlock (sections, ch);
        benchmark::DoNotOptimize (ch[0][blockSize - 1]);
    });
    state.counters["sections"] = static_cast<double> (sections.size());
}

void BM_DefaultSettings (benchmark::State& state) { engineCase (state, { EngineSettings {} }); }
void BM_TwoMicrophones (benchmark::State& state) { engineCase (state, { typicalSettings() }); }
void BM_TwoMicrophonesClean (benchmark::State& state) { engineCase (state, { cleanSettings() }); }
void BM_WorstCase (benchmark::State& state) { engineCase (state, worstCaseSettings()); }

// One refresh of the response graph: the view's engine (48 kHz, mono, instant model
// switching) takes the settings without self-noise and is read at 420 frequencies
// for mic A, mic B and the blend.
void BM_ResponseRefresh (benchmark::State& state)
{
    VoiceEngine engine;
    engine.slotA.instantSwitch = true;
    engine.slotB.instantSwitch = true;
    engine.prepare (sampleRate, 1);
    EngineSettings s = typicalSettings();
    s.noise = false;

    constexpr int points = 420;
    std::vector<double> freqs;
    for (int i = 0; i < points; ++i)
        freqs.push_back (20.0 * std::pow (1000.0, i / static_cast<double> (points - 1)));

    for (auto _ : state)
    {
        engine.update (s);
        double sum = 0.0;
        for (double f : freqs)
            for (int mode = 0; mode < 3; ++mode)
                sum += engine.getResponseDb (mode, f);
        benchmark::DoNotOptimize (sum);
    }
}

BENCHMARK (BM_Baseline)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DefaultSettings)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TwoMicrophones)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TwoMicrophonesClean)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_WorstCase)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ResponseRefresh)->Unit (benchmark::kMicrosecond);

} // namespace
} // namespace taluvero
