/*
    Tests of the voice engine as a listener meets it: the dry path and gains, which
    microphone runs at the blend's ends, mic B's delay line (milliseconds to samples,
    the clamp, interpolation, the glide), the low cut's switch point, the
    recorded-with correction, channel counts, empty calls, re-preparing while
    playing, and that the sub-block size never changes the sound.
*/
#include "VoiceEngine.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace taluvero
{
namespace
{

constexpr double fs = 48000.0;

// Two channels of audio, processed the way the processor does it: an update with the
// settings before every sub-block.
struct Stereo
{
    std::vector<float> ch[2];

    static Stereo voice (int frames)
    {
        Stereo s;
        s.ch[0] = test::makeVoice (fs, frames, 0.5f, 1u);
        s.ch[1] = test::makeVoice (fs, frames, 0.5f, 2u);
        for (auto& x : s.ch[1])
            x *= 0.7f;
        return s;
    }

    static Stereo silence (int frames)
    {
        Stereo s;
        s.ch[0].assign (static_cast<std::size_t> (frames), 0.0f);
        s.ch[1].assign (static_cast<std::size_t> (frames), 0.0f);
        return s;
    }

    int frames() const { return static_cast<int> (ch[0].size()); }
};

void run (VoiceEngine& engine, const EngineSettings& settings, Stereo& audio, int channels = 2, int block = 32,
          int start = 0, int end = -1)
{
    if (end < 0)
        end = audio.frames();

    for (int pos = start; pos < end; pos += block)
    {
        const int n = std::min (block, end - pos);
        float* ptrs[2] = { audio.ch[0].data() + pos, audio.ch[1].data() + pos };
        engine.update (settings);
        engine.process (ptrs, channels, n);
    }
}

// Mic B alone and linear: only mic B runs once the blend has arrived at 1, and without
// colour and noise its chain is a plain filter.
EngineSettings micBOnly()
{
    EngineSettings s;
    s.blend = 1.0f;
    s.colourA = 0.0f;
    s.colourB = 0.0f;
    return s;
}

class VoiceEngineTest : public ::testing::Test
{
protected:
    void SetUp() override { engine.prepare (fs, 2); }

    VoiceEngine engine;
    EngineSettings settings;
};

TEST (VoiceEngineConstruction, AllocatesNothing)
{
    const VoiceEngine engine;
    EXPECT_EQ (engine.delayLines[0].capacity(), 0u);
    EXPECT_EQ (engine.delayLines[1].capacity(), 0u);
}

TEST (VoiceEngineMix, DryOnlyIsInputTimesBothGains)
{
    // Whatever else is set, mix 0 leaves input x input gain x output gain.
    struct Case { const char* name; EngineSettings s; };
    EngineSettings busy;
    busy.micA = 8; busy.micB = 5; busy.source = 11; busy.distA = 2.0f; busy.angleB = 60.0f; busy.colourA = 1.0f;
    busy.blend = 0.4f; busy.delayB = 3.3f; busy.invertB = true; busy.lowCut = 150.0f; busy.noise = true;
    const Case cases[] = { { "defaults", EngineSettings {} }, { "busy", busy } };

    for (const Case& c : cases)
    {
        for (const auto& [inDb, outDb] : { std::pair { 0.0f, 0.0f }, std::pair { 6.0f, -3.0f }, std::pair { -24.0f, 12.0f } })
        {
            SCOPED_TRACE (testing::Message() << c.name << " input " << inDb << " output " << outDb);
            EngineSettings s = c.s;
            s.mix = 0.0f;
            s.input = inDb;
            s.output = outDb;

            VoiceEngine engine;
            engine.prepare (fs, 2);
            Stereo audio = Stereo::voice (4800);
            const Stereo in = audio;
            run (engine, s, audio);

            // Two float products: a few ulps of the output.
            const double gain = std::pow (10.0, (inDb + outDb) / 20.0);
            for (int k = 0; k < 2; ++k)
                for (int n = 0; n < audio.frames(); ++n)
                {
                    const double expected = in.ch[k][static_cast<std::size_t> (n)] * gain;
                    ASSERT_NEAR (audio.ch[k][static_cast<std::size_t> (n)], expected, 1.0e-6 * std::abs (expected) + 1.0e-12)
                        << "channel " << k << " frame " << n;
                }
        }
    }
}

TEST_F (VoiceEngineTest, FirstUpdateLoadsBothModelsWithoutFade)
{
    settings.micA = 3;
    settings.micB = 7;
    engine.update (settings);

    EXPECT_EQ (engine.slotA.chains[engine.slotA.active].modelIndex, 3);
    EXPECT_EQ (engine.slotB.chains[engine.slotB.active].modelIndex, 7);
    EXPECT_EQ (engine.slotA.fadePosition, 1.0f);
    EXPECT_EQ (engine.slotB.fadePosition, 1.0f);
}

TEST_F (VoiceEngineTest, BlendZeroNeverRunsMicBAndSilencesItsLine)
{
    // First let mic B fill its delay line, then turn the blend to 0.
    settings.blend = 1.0f;
    Stereo audio = Stereo::voice (2048);
    run (engine, settings, audio);
    ASSERT_NE (std::count (engine.delayLines[0].begin(), engine.delayLines[0].end(), 0.0f), 1024);

    settings.blend = 0.0f;
    Stereo more = Stereo::voice (32);
    run (engine, settings, more); // the blend glides down; mic B still runs here

    const MicChain& chainB = engine.slotB.chains[engine.slotB.active];
    const double stateBefore = chainB.bands[0].s1[0];

    // A model change on mic B during blend 0 starts a fade that must not move.
    settings.micB = 7;
    Stereo rest = Stereo::voice (1024);
    run (engine, settings, rest);

    EXPECT_EQ (engine.slotB.fadePosition, 0.0f);
    EXPECT_EQ (engine.slotB.chains[1 - engine.slotB.active].bands[0].s1[0], stateBefore);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ (std::count (engine.delayLines[k].begin(), engine.delayLines[k].end(), 0.0f), 1024) << "channel " << k;
}

TEST (VoiceEngineBlend, AtZeroNothingOfMicBReachesTheOutput)
{
    EngineSettings plain;
    EngineSettings otherB = plain;
    otherB.micB = 8;
    otherB.distB = 2.0f;
    otherB.delayB = 4.0f;
    otherB.invertB = true;
    otherB.colourB = 1.0f;
    otherB.noise = true;

    VoiceEngine e1, e2;
    e1.prepare (fs, 2);
    e2.prepare (fs, 2);
    Stereo a1 = Stereo::voice (9600);
    Stereo a2 = a1;
    run (e1, plain, a1);
    run (e2, otherB, a2);

    // Bit for bit: mic B is never computed.
    EXPECT_EQ (a1.ch[0], a2.ch[0]);
    EXPECT_EQ (a1.ch[1], a2.ch[1]);
}

TEST_F (VoiceEngineTest, BlendOneFreezesMicAAndItsFade)
{
    settings.blend = 1.0f;
    Stereo audio = Stereo::voice (64);
    run (engine, settings, audio); // blend glides to 1 in the first sub-block

    settings.micA = 5;
    Stereo more = Stereo::voice (4800);
    run (engine, settings, more);
    EXPECT_EQ (engine.slotA.fadePosition, 0.0f);

    // Once mic A is heard again its fade goes on, one step per frame.
    settings.blend = 0.5f;
    Stereo again = Stereo::voice (32);
    run (engine, settings, again);
    EXPECT_GT (engine.slotA.fadePosition, 0.0f);
    EXPECT_LT (engine.slotA.fadePosition, 1.0f);
}

TEST (VoiceEngineDelay, MillisecondsBecomeSamplesWithinTheLine)
{
    struct Case { double rate; float ms; float samples; };
    const Case cases[] = {
        { 48000.0, 5.0f, 240.0f },
        { 44100.0, 5.0f, 220.5f },
        { 192000.0, 5.0f, 960.0f },
        { 384000.0, 5.0f, 1020.0f }, // 1920 would read past the 1024-sample line
        { 48000.0, 0.0f, 0.0f },
        { 48000.0, -1.0f, 0.0f },
        { 48000.0, std::nanf (""), 0.0f },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.ms << " ms");
        VoiceEngine engine;
        engine.prepare (c.rate, 2);
        EngineSettings s;
        s.delayB = c.ms;
        engine.update (s);
        EXPECT_EQ (engine.delayTarget, c.samples);
    }
}

// Mic B's own output, sample by sample: the engine at blend 1 with no delay, from the
// second sub-block on (the first one glides the blend up from 0).
class MicBDelayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reference = Stereo::voice (frames);
        VoiceEngine plain;
        plain.prepare (fs, 2);
        run (plain, micBOnly(), reference);
    }

    static constexpr int frames = 4800;
    Stereo reference;
};

TEST_F (MicBDelayTest, WholeSampleDelayShiftsMicBExactly)
{
    VoiceEngine engine;
    engine.prepare (fs, 2);
    EngineSettings s = micBOnly();
    s.delayB = 5.0f;

    // The delay glides up within the first sub-block; every later frame reads 240 back.
    Stereo audio = Stereo::voice (frames);
    run (engine, s, audio);
    ASSERT_EQ (engine.delayTarget, 240.0f);

    // Weights 1 and 0 are exact: the delayed signal is mic B's, bit for bit.
    for (int k = 0; k < 2; ++k)
        for (int n = 32 + 240; n < frames; ++n)
            ASSERT_EQ (audio.ch[k][static_cast<std::size_t> (n)], reference.ch[k][static_cast<std::size_t> (n - 240)])
                << "channel " << k << " frame " << n;
}

TEST_F (MicBDelayTest, HalfSampleDelayAveragesNeighbours)
{
    VoiceEngine engine;
    engine.prepare (fs, 2);
    EngineSettings s = micBOnly();
    s.delayB = static_cast<float> (0.5 / 48.0);

    Stereo audio = Stereo::voice (frames);
    run (engine, s, audio);
    ASSERT_EQ (engine.delayTarget, 0.5f);

    for (int k = 0; k < 2; ++k)
        for (int n = 64; n < frames; ++n)
        {
            const auto i = static_cast<std::size_t> (n);
            const float expected = 0.5f * reference.ch[k][i] + 0.5f * reference.ch[k][i - 1];
            ASSERT_FLOAT_EQ (audio.ch[k][i], expected) << "channel " << k << " frame " << n;
        }
}

TEST_F (MicBDelayTest, DelayChangeGlidesOverOneSubBlock)
{
    VoiceEngine engine;
    engine.prepare (fs, 2);
    Stereo audio = Stereo::voice (frames);
    const int glideStart = 640;
    run (engine, micBOnly(), audio, 2, 32, 0, glideStart);

    EngineSettings s = micBOnly();
    s.delayB = 5.0f;
    run (engine, s, audio, 2, 32, glideStart, glideStart + 32);
    EXPECT_EQ (engine.delayCurrent, 240.0f);
    run (engine, s, audio, 2, 32, glideStart + 32, frames);

    // Frame j of the glide reads 7.5 j samples back (240 / 32), linearly interpolated;
    // from the next sub-block on, exactly 240. Tolerance: float rounding of a two-term
    // interpolation of a signal below 1.
    for (int k = 0; k < 2; ++k)
    {
        const auto& ref = reference.ch[k];
        for (int j = 0; j < 32; ++j)
        {
            const int n = glideStart + j;
            const double back = 7.5 * j;
            const int whole = static_cast<int> (back);
            const double frac = back - whole;
            const double expected = (1.0 - frac) * ref[static_cast<std::size_t> (n - whole)]
                                  + frac * ref[static_cast<std::size_t> (n - whole - 1)];
            EXPECT_NEAR (audio.ch[k][static_cast<std::size_t> (n)], expected, 1.0e-6) << "channel " << k << " frame " << j;
        }

        for (int n = glideStart + 32; n < frames; ++n)
            ASSERT_EQ (audio.ch[k][static_cast<std::size_t> (n)], ref[static_cast<std::size_t> (n - 240)]) << "frame " << n;
    }
}

TEST (VoiceEngineRamps, EndExactlyOnTheirTargetsWhateverTheBlockSize)
{
    for (int block : { 1, 7, 29, 32 })
    {
        SCOPED_TRACE (testing::Message() << "block of " << block);
        VoiceEngine engine;
        engine.prepare (fs, 2);
        EngineSettings s;
        s.blend = 0.35f;
        s.delayB = 3.7f;
        Stereo audio = Stereo::voice (block);
        run (engine, s, audio, 2, block);

        EXPECT_EQ (engine.blendCurrent, 0.35f);
        EXPECT_EQ (engine.delayCurrent, engine.delayTarget);
    }
}

TEST (VoiceEngineLowCut, SwitchesOnOnlyAbove20_5Hz)
{
    struct Case { float hz; bool on; };
    for (const Case c : { Case { 20.0f, false }, Case { 20.5f, false }, Case { 21.0f, true }, Case { 80.0f, true } })
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz");
        VoiceEngine engine;
        engine.prepare (fs, 2);
        EngineSettings s;
        s.lowCut = c.hz;
        engine.update (s);
        EXPECT_EQ (engine.lowCutActive, c.on);
    }
}

TEST (VoiceEngineLowCut, CutsLowsAt24DbPerOctaveAndLeavesTheVoice)
{
    // Gain with the low cut at 100 Hz against the same engine without it: about -3 dB at
    // the cutoff (fourth-order Butterworth), -48 dB two octaves below, nothing at 1 kHz.
    struct Case { double hz; double db; double tolerance; };
    const Case cases[] = { { 100.0, -3.01, 0.05 }, { 25.0, -48.2, 0.3 }, { 1000.0, 0.0, 0.01 } };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz");
        double gains[2];

        for (int on = 0; on < 2; ++on)
        {
            VoiceEngine engine;
            engine.prepare (fs, 1);
            EngineSettings s;
            s.colourA = 0.0f;
            s.lowCut = on ? 100.0f : 20.0f;
            engine.update (s);

            gains[on] = test::measureGainDb ([&] (float x) {
                engine.update (s);
                float* p = &x;
                engine.process (&p, 1, 1);
                return x;
            }, c.hz, fs, test::settleSamples (fs), test::windowSamples (c.hz, fs));
        }

        EXPECT_NEAR (gains[1] - gains[0], c.db, c.tolerance);
    }
}

TEST_F (VoiceEngineTest, TinyLowCutMovesDoNotRedesign)
{
    settings.lowCut = 80.0f;
    engine.update (settings);
    const double b0 = engine.lowCutSections[0].b0;

    // Jitter within 0.01 Hz of the designed frequency keeps the design.
    for (float hz : { 80.005f, 79.995f, 80.005f })
    {
        settings.lowCut = hz;
        engine.update (settings);
    }
    EXPECT_EQ (engine.lowCutHz, 80.0f);
    EXPECT_EQ (engine.lowCutSections[0].b0, b0);

    settings.lowCut = 80.02f;
    engine.update (settings);
    EXPECT_EQ (engine.lowCutHz, 80.02f);
    EXPECT_NE (engine.lowCutSections[0].b0, b0);
}

struct ExpectedSection
{
    int type;
    double hz;
    double db;
    double q;
};

// Each section must be the cookbook design of the inverted band, and a peak must give
// exactly its correction at its centre (1e-9 dB: double rounding only).
void expectBank (const VoiceEngine& engine, const std::vector<ExpectedSection>& expected)
{
    ASSERT_EQ (engine.sourceBankSize, static_cast<int> (expected.size()));

    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << "section " << i);
        const ExpectedSection& e = expected[i];
        BiquadSection want;
        designBiquad (want, e.type, engine.sampleRate, e.hz, e.db, e.q);
        const BiquadSection& got = engine.sourceBank[i];
        EXPECT_EQ (got.b0, want.b0);
        EXPECT_EQ (got.b1, want.b1);
        EXPECT_EQ (got.b2, want.b2);
        EXPECT_EQ (got.a1, want.a1);
        EXPECT_EQ (got.a2, want.a2);

        if (e.type == BandType::peak)
        {
            EXPECT_NEAR (test::toDb (std::abs (got.responseAt (e.hz, engine.sampleRate))), e.db, 1.0e-9);
        }
    }
}

TEST (VoiceEngineSource, CorrectionUndoesTheRecordingMicrophone)
{
    using BT = ExpectedSection;
    const double q08 = static_cast<double> (0.8f);
    struct Case { int source; std::vector<ExpectedSection> sections; };
    const Case cases[] = {
        { 0, {} },
        { 12, {} },
        { -1, {} },
        // TL Live 835's reference: its four peaks turned around; high- and low-pass left alone.
        { 1, { BT { BandType::peak, 220.0, 1.0, q08 }, BT { BandType::peak, 2200.0, -1.0, 1.0 },
               BT { BandType::peak, 4800.0, -4.0, 1.0 }, BT { BandType::peak, 9000.0, -2.0, static_cast<double> (1.6f) } } },
        // TL Ribbon 121's reference: shelves turn around too.
        { 9, { BT { BandType::lowShelf, 100.0, -1.0, static_cast<double> (0.7f) },
               BT { BandType::peak, 1000.0, -0.5, q08 },
               BT { BandType::highShelf, 6000.0, 4.0, static_cast<double> (0.6f) } } },
        // "Headset / notebook".
        { 11, { BT { BandType::peak, 300.0, 3.0, static_cast<double> (0.7f) },
                BT { BandType::peak, 2800.0, -4.0, static_cast<double> (0.9f) },
                BT { BandType::highShelf, 8000.0, 4.0, static_cast<double> (0.7f) } } },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "source " << c.source);
        VoiceEngine engine;
        engine.prepare (fs, 2);
        EngineSettings s;
        s.source = c.source;
        engine.update (s);
        expectBank (engine, c.sections);
    }
}

TEST_F (VoiceEngineTest, CorrectionIsLimitedTo6DbAndTo8Sections)
{
    const std::vector<EqBand> strong {
        { BandType::highPass, 80.0f, 0.0f, 0.7f },
        { BandType::peak, 1000.0f, 10.0f, 1.0f },
        { BandType::peak, 3000.0f, -8.0f, 1.0f },
        { BandType::lowShelf, 200.0f, 3.0f, 0.7f },
        { BandType::lowPass, 15000.0f, 0.0f, 0.7f },
    };
    engine.designSourceBank (strong);
    expectBank (engine, { { BandType::peak, 1000.0, -6.0, 1.0 }, { BandType::peak, 3000.0, 6.0, 1.0 },
                          { BandType::lowShelf, 200.0, -3.0, static_cast<double> (0.7f) } });

    std::vector<EqBand> many;
    std::vector<ExpectedSection> firstEight;
    for (int i = 0; i < 10; ++i)
    {
        const float hz = 200.0f * static_cast<float> (i + 1);
        many.push_back ({ BandType::peak, hz, 1.0f, 1.0f });
        if (i < 8)
            firstEight.push_back ({ BandType::peak, static_cast<double> (hz), -1.0, 1.0 });
    }
    engine.designSourceBank (many);
    expectBank (engine, firstEight);
}

TEST_F (VoiceEngineTest, NewCorrectionStartsFromSilentSections)
{
    settings.source = 1;
    Stereo audio = Stereo::voice (4800);
    run (engine, settings, audio);
    ASSERT_NE (engine.sourceBank[0].s1[0], 0.0);

    settings.source = 11;
    engine.update (settings);
    for (int i = 0; i < engine.sourceBankSize; ++i)
        for (int k = 0; k < 2; ++k)
        {
            EXPECT_EQ (engine.sourceBank[i].s1[k], 0.0) << "section " << i;
            EXPECT_EQ (engine.sourceBank[i].s2[k], 0.0) << "section " << i;
        }
}

TEST (VoiceEngineChannels, MonoBufferOnStereoEngineAdvancesFadesOncePerFrame)
{
    EngineSettings s;
    s.blend = 0.5f;
    EngineSettings changed = s;
    changed.micA = 6;
    changed.micB = 2;

    // The same mono signal through a mono engine and, as one channel, through a stereo one.
    VoiceEngine mono, stereo;
    mono.prepare (fs, 1);
    stereo.prepare (fs, 2);
    Stereo a = Stereo::voice (320);
    Stereo b = a;
    run (mono, s, a, 1, 32, 0, 32);
    run (stereo, s, b, 1, 32, 0, 32);
    run (mono, changed, a, 1, 32, 32, 320);
    run (stereo, changed, b, 1, 32, 32, 320);

    EXPECT_EQ (a.ch[0], b.ch[0]);
    EXPECT_EQ (b.ch[1], Stereo::voice (320).ch[1]); // never handed over, never touched

    float expected = 0.0f;
    for (int j = 0; j < 288; ++j)
        expected = std::min (expected + stereo.slotA.fadeStep, 1.0f);
    EXPECT_EQ (stereo.slotA.fadePosition, expected);
    EXPECT_EQ (stereo.slotB.fadePosition, expected);
}

TEST (VoiceEngineChannels, StereoBufferOnMonoEngineLeavesChannel1Alone)
{
    EngineSettings s;
    s.blend = 0.3f;
    s.source = 2;
    s.lowCut = 60.0f;

    VoiceEngine mono, reference;
    mono.prepare (fs, 1);
    reference.prepare (fs, 1);
    Stereo a = Stereo::voice (960);
    Stereo b = a;
    const Stereo input = a;
    run (mono, s, a, 2);
    run (reference, s, b, 1);

    EXPECT_EQ (a.ch[0], b.ch[0]);
    EXPECT_EQ (a.ch[1], input.ch[1]);
}

TEST_F (VoiceEngineTest, EmptyCallsChangeNothing)
{
    settings.blend = 0.3f;
    Stereo audio = Stereo::voice (64);
    run (engine, settings, audio);

    settings.blend = 0.8f;
    settings.delayB = 2.0f;
    settings.micA = 4;
    engine.update (settings);
    Stereo block = Stereo::voice (32);
    const Stereo original = block;
    const int writeIndex = engine.writeIndex;
    const float fadeA = engine.slotA.fadePosition;
    float* ptrs[2] = { block.ch[0].data(), block.ch[1].data() };

    for (const auto& [channels, frames] : { std::pair { 2, 0 }, std::pair { 0, 32 }, std::pair { -1, 32 }, std::pair { 2, -5 } })
    {
        SCOPED_TRACE (testing::Message() << channels << " channels, " << frames << " frames");
        engine.process (ptrs, channels, frames);
        EXPECT_EQ (engine.blendCurrent, 0.3f);
        EXPECT_EQ (engine.delayCurrent, 0.0f);
        EXPECT_EQ (engine.writeIndex, writeIndex);
        EXPECT_EQ (engine.slotA.fadePosition, fadeA);
        EXPECT_EQ (block.ch[0], original.ch[0]);
        EXPECT_EQ (block.ch[1], original.ch[1]);
    }

    // The ramps are still to come, in the next real call.
    engine.process (ptrs, 2, 32);
    EXPECT_EQ (engine.blendCurrent, 0.8f);
    EXPECT_EQ (engine.delayCurrent, 96.0f);
}

bool allStatesClear (const BiquadSection& s)
{
    return s.s1[0] == 0.0 && s.s1[1] == 0.0 && s.s2[0] == 0.0 && s.s2[1] == 0.0;
}

bool chainClear (const MicChain& c)
{
    bool clear = allStatesClear (c.proximityShelf) && allStatesClear (c.offAxisShelf);
    for (const auto& band : c.bands)
        clear = clear && allStatesClear (band);
    for (int k = 0; k < 2; ++k)
    {
        clear = clear && c.dcIn[k] == 0.0f && c.dcOut[k] == 0.0f;
        for (float p : c.pinkState[k])
            clear = clear && p == 0.0f;
    }
    return clear;
}

TEST_F (VoiceEngineTest, PrepareWhilePlayingClearsStateButKeepsModelsAndRamps)
{
    settings.micA = 5;
    settings.micB = 9;
    settings.blend = 0.5f;
    settings.delayB = 2.0f;
    settings.source = 1;
    settings.lowCut = 100.0f;
    settings.noise = true;
    Stereo audio = Stereo::voice (960);
    run (engine, settings, audio);

    settings.micA = 1; // a fade is running when prepare comes
    Stereo more = Stereo::voice (320);
    run (engine, settings, more);
    ASSERT_LT (engine.slotA.fadePosition, 1.0f);

    engine.prepare (fs, 2);

    for (const MicSlot* slot : { &engine.slotA, &engine.slotB })
    {
        EXPECT_EQ (slot->fadePosition, 1.0f);
        EXPECT_TRUE (chainClear (slot->chains[0]));
        EXPECT_TRUE (chainClear (slot->chains[1]));
    }
    EXPECT_EQ (engine.slotA.chains[engine.slotA.active].modelIndex, 1);
    EXPECT_EQ (engine.slotB.chains[engine.slotB.active].modelIndex, 9);
    for (const auto& section : engine.sourceBank)
        EXPECT_TRUE (allStatesClear (section));
    for (const auto& section : engine.lowCutSections)
        EXPECT_TRUE (allStatesClear (section));
    for (const auto& line : engine.delayLines)
        EXPECT_EQ (std::count (line.begin(), line.end(), 0.0f), 1024);
    EXPECT_EQ (engine.writeIndex, 0);
    EXPECT_EQ (engine.blendCurrent, 0.5f);
    EXPECT_EQ (engine.delayCurrent, 96.0f);

    // The next update redesigns the correction and the low cut for the rate.
    engine.update (settings);
    EXPECT_EQ (engine.sourceBankSize, 4);
    EXPECT_TRUE (engine.lowCutActive);
}

TEST (VoiceEngineBlocks, SubBlockSizeNeverChangesTheSound)
{
    // With settings that hold still, cutting the audio differently gives the same samples:
    // nothing the engine keeps between calls depends on where a sub-block ends.
    EngineSettings s;
    s.micA = 2;
    s.micB = 5;
    s.blend = 0.35f;
    s.delayB = 1.3f; // a fractional 62.4 samples
    s.source = 1;
    s.lowCut = 80.0f;
    s.noise = true;
    s.input = 3.0f;
    s.output = -2.0f;
    s.mix = 0.8f;

    Stereo a = Stereo::voice (9600);
    Stereo b = a;
    VoiceEngine e1, e2;
    e1.prepare (fs, 2);
    e2.prepare (fs, 2);
    run (e1, s, a, 2, 32, 0, 32); // the ramps arrive in the first sub-block
    run (e2, s, b, 2, 32, 0, 32);
    run (e1, s, a, 2, 32, 32, a.frames());

    int pos = 32;
    for (int size = 1; pos < b.frames(); size = size % 32 + 1)
    {
        const int end = std::min (pos + size, b.frames());
        run (e2, s, b, 2, size, pos, end);
        pos = end;
    }

    EXPECT_EQ (a.ch[0], b.ch[0]);
    EXPECT_EQ (a.ch[1], b.ch[1]);
}

// The engine's sub-block written out the plain way, frame by frame and channel by
// channel, with every stage in the order the chain defines. The engine may arrange its
// work differently for speed, but must give the same bits.
void referenceProcess (VoiceEngine& e, float* const* channels, int channelCount, int numFrames)
{
    const int ch = std::min (e.numChannels, channelCount);
    if (ch <= 0 || numFrames <= 0)
        return;

    const float blendStep = (e.blendTarget - e.blendCurrent) / static_cast<float> (numFrames);
    const float delayStep = (e.delayTarget - e.delayCurrent) / static_cast<float> (numFrames);
    const float polarity = e.invertB ? -1.0f : 1.0f;
    const bool runA = e.blendTarget < 0.9999f || e.blendCurrent < 0.9999f;
    const bool runB = e.blendTarget > 1.0e-4f || e.blendCurrent > 1.0e-4f;
    int w = e.writeIndex;
    float blend = e.blendCurrent;
    float delay = e.delayCurrent;

    for (int j = 0; j < numFrames; ++j)
    {
        for (int k = 0; k < ch; ++k)
        {
            const float in = channels[k][j];
            float x = in * e.inputGain;
            for (int i = 0; i < e.sourceBankSize; ++i)
                x = static_cast<float> (e.sourceBank[i].processSample (static_cast<double> (x), k));

            const bool last = k == ch - 1;
            const float yA = runA ? e.slotA.processSample (x, k, last) : 0.0f;
            std::vector<float>& line = e.delayLines[k];
            float yBd = 0.0f;

            if (runB)
            {
                line[static_cast<std::size_t> (w)] = e.slotB.processSample (x, k, last);
                float pos = static_cast<float> (w) - delay;
                if (pos < 0.0f)
                    pos = pos + 1024.0f;
                const int i = std::min (static_cast<int> (pos), 1023);
                const float fr = pos - static_cast<float> (i);
                const int i1 = (i + 1) % 1024;
                yBd = (fr * line[static_cast<std::size_t> (i1)] + (1.0f - fr) * line[static_cast<std::size_t> (i)]) * polarity;
            }
            else
            {
                line[static_cast<std::size_t> (w)] = 0.0f;
            }

            float wet = (1.0f - blend) * yA + yBd * blend;
            if (e.lowCutActive)
            {
                wet = static_cast<float> (e.lowCutSections[0].processSample (static_cast<double> (wet), k));
                wet = static_cast<float> (e.lowCutSections[1].processSample (static_cast<double> (wet), k));
            }

            channels[k][j] = ((1.0f - e.mix) * (in * e.inputGain) + wet * e.mix) * e.outputGain;
        }

        w = (w + 1) % 1024;
        blend = blend + blendStep;
        delay = delay + delayStep;
    }

    e.writeIndex = w;
    e.blendCurrent = e.blendTarget;
    e.delayCurrent = e.delayTarget;
}

TEST (VoiceEngineBlocks, SameBitsAsTheFrameByFrameChain)
{
    // A session that touches everything: model changes (some during fades), the blend
    // through both ends, a moving delay, polarity, every kind of correction, the low cut
    // switching, noise, colour, gains and mix; in sub-blocks of many sizes.
    std::vector<EngineSettings> snapshots;
    for (int b = 0; b < 240; ++b)
    {
        EngineSettings s;
        s.micA = (b / 50) % 10;
        s.micB = (b / 23 + 4) % 10;
        const float blends[] = { 0.0f, 0.35f, 1.0f, 1.0f, 0.6f, 0.0f, 0.0f, 0.8f };
        s.blend = blends[(b / 30) % 8];
        s.delayB = 0.013f * static_cast<float> (b % 97);
        s.invertB = (b / 40) % 2 == 1;
        const int sources[] = { 0, 1, 11, 5, 12 };
        s.source = sources[(b / 48) % 5];
        const float lowCuts[] = { 20.0f, 80.0f, 150.0f, 20.5f };
        s.lowCut = lowCuts[(b / 60) % 4];
        s.noise = b > 100;
        s.colourA = 0.2f + 0.004f * static_cast<float> (b);
        s.distA = 2.0f + 0.1f * static_cast<float> (b % 50);
        s.angleB = static_cast<float> (b % 90);
        s.input = b > 150 ? 4.0f : 0.0f;
        s.output = b > 180 ? -3.0f : 0.0f;
        s.mix = b > 200 ? 0.7f : 1.0f;
        snapshots.push_back (s);
    }

    struct Case { int prepared; int given; };
    for (const Case c : { Case { 2, 2 }, Case { 1, 1 }, Case { 2, 1 }, Case { 1, 2 } })
    {
        SCOPED_TRACE (testing::Message() << "prepared for " << c.prepared << ", given " << c.given);
        VoiceEngine engine;
        engine.prepare (fs, c.prepared);
        VoiceEngine reference = engine;
        Stereo a = Stereo::voice (240 * 32);
        Stereo b = a;

        int pos = 0;
        for (std::size_t i = 0; pos < a.frames(); ++i)
        {
            const int sizes[] = { 32, 32, 17, 32, 1, 45, 32, 70, 32, 5 };
            const int n = std::min (sizes[i % 10], a.frames() - pos);
            const EngineSettings& s = snapshots[i % snapshots.size()];
            float* pa[2] = { a.ch[0].data() + pos, a.ch[1].data() + pos };
            float* pb[2] = { b.ch[0].data() + pos, b.ch[1].data() + pos };
            engine.update (s);
            engine.process (pa, c.given, n);
            reference.update (s);
            referenceProcess (reference, pb, c.given, n);
            pos += n;
        }

        EXPECT_EQ (a.ch[0], b.ch[0]);
        EXPECT_EQ (a.ch[1], b.ch[1]);
    }
}

TEST (VoiceEngineLevels, EveryModelPairStaysAtASaneLevel)
{
    // Each model as mic A and as mic B, full colour and self-noise: finite output within
    // 12 dB of the input, so no model is broken, silent or exploding.
    const auto rms = [] (const std::vector<float>& v, std::size_t from) {
        double sum = 0.0;
        for (std::size_t i = from; i < v.size(); ++i)
            sum += static_cast<double> (v[i]) * v[i];
        return std::sqrt (sum / static_cast<double> (v.size() - from));
    };

    for (int m = 0; m < 10; ++m)
    {
        SCOPED_TRACE (testing::Message() << "model " << m);
        EngineSettings s;
        s.micA = m;
        s.micB = (m + 3) % 10;
        s.blend = 0.5f;
        s.colourA = 1.0f;
        s.colourB = 1.0f;
        s.noise = true;
        s.source = m + 1;

        VoiceEngine engine;
        engine.prepare (fs, 2);
        Stereo audio = Stereo::voice (9600);
        const Stereo input = audio;
        run (engine, s, audio);

        for (int k = 0; k < 2; ++k)
        {
            for (float x : audio.ch[k])
                ASSERT_TRUE (std::isfinite (x));
            const double ratioDb = test::toDb (rms (audio.ch[k], 2400) / rms (input.ch[k], 2400));
            EXPECT_LT (std::abs (ratioDb), 12.0) << "channel " << k;
        }
    }
}

} // namespace
} // namespace taluvero
