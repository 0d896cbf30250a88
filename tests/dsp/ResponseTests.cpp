/*
    Tests of the analytic frequency response that the response graph plots: what each
    mode includes and ignores, cancellation and comb notches of two identical
    microphones, the low cut's switch point, NaN propagation, that sharing one cosine
    and sine among all sections changes no bit, and that the curve matches what the
    engine actually does to sines.
*/
#include "VoiceEngine.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace taluvero
{
namespace
{

constexpr double fs = 48000.0;

// The sweep the response graph uses: 420 points from 20 Hz to 20 kHz.
std::vector<double> sweep (int points = 420)
{
    std::vector<double> f;
    for (int i = 0; i < points; ++i)
        f.push_back (20.0 * std::pow (1000.0, i / static_cast<double> (points - 1)));
    return f;
}

// The response evaluated the plain way: every section computes its own cosine and sine.
double referenceResponseDb (const VoiceEngine& e, int mode, double f)
{
    using Complex = std::complex<double>;
    const Complex a = e.slotA.responseAt (f);
    const double theta = static_cast<double> (e.delayTarget) * (f * -6.283185307179586) / e.sampleRate;
    const Complex p = (e.invertB ? -1.0 : 1.0) * Complex (std::cos (theta), std::sin (theta));
    const Complex b = e.slotB.responseAt (f) * p;
    const double wb = static_cast<double> (e.blendTarget);
    Complex h = mode == 0 ? a : mode == 1 ? b : static_cast<double> (1.0f - e.blendTarget) * a + wb * b;

    for (int i = 0; i < e.sourceBankSize; ++i)
        h = h * e.sourceBank[i].responseAt (f, e.sampleRate);

    if (e.lowCutActive)
        h = h * (e.lowCutSections[0].responseAt (f, e.sampleRate) * e.lowCutSections[1].responseAt (f, e.sampleRate));

    double m = std::abs (h);
    if (m < 1.0e-9)
        m = 1.0e-9;
    return 20.0 * std::log10 (m);
}

// The response graph's own engine: 48 kHz, mono, models switched without fades.
class ResponseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.slotA.instantSwitch = true;
        engine.slotB.instantSwitch = true;
        engine.prepare (fs, 1);
    }

    VoiceEngine engine;
};

EngineSettings busySettings()
{
    EngineSettings s;
    s.micA = 2;
    s.micB = 8;
    s.distA = 3.0f;
    s.angleA = 20.0f;
    s.distB = 25.0f;
    s.angleB = 60.0f;
    s.blend = 0.35f;
    s.delayB = 1.37f;
    s.invertB = true;
    s.source = 1;
    s.lowCut = 80.0f;
    return s;
}

TEST (SectionResponse, PassThroughIsExactlyOne)
{
    const BiquadSection pass;
    for (double f : { 0.0, 20.0, 1000.0, 23999.0, 24000.0, 30000.0, 96000.0 })
    {
        const std::complex<double> h = pass.responseAt (f, fs);
        EXPECT_EQ (h.real(), 1.0) << f << " Hz";
        EXPECT_EQ (h.imag(), 0.0) << f << " Hz";
    }
}

TEST_F (ResponseTest, SharedCosineAndSineChangeNoBit)
{
    EngineSettings plain;
    EngineSettings headset = busySettings();
    headset.source = 11;
    headset.lowCut = 20.0f;
    headset.invertB = false;

    for (const EngineSettings& s : { plain, busySettings(), headset })
    {
        engine.update (s);
        for (int mode : { 0, 1, 2 })
            for (double f : sweep())
                ASSERT_EQ (engine.getResponseDb (mode, f), referenceResponseDb (engine, mode, f))
                    << "mode " << mode << " at " << f << " Hz";
    }
}

TEST_F (ResponseTest, MicAIgnoresEverythingOfMicB)
{
    const EngineSettings base = busySettings();
    engine.update (base);
    std::vector<double> before;
    for (double f : sweep())
        before.push_back (engine.getResponseDb (0, f));

    EngineSettings changes[4] = { base, base, base, base };
    changes[0].delayB = 4.9f;
    changes[1].invertB = false;
    changes[2].blend = 0.9f;
    changes[3].micB = 3;
    changes[3].distB = 2.0f;

    for (const EngineSettings& s : changes)
    {
        engine.update (s);
        const std::vector<double> freqs = sweep();
        for (std::size_t i = 0; i < freqs.size(); ++i)
            ASSERT_EQ (engine.getResponseDb (0, freqs[i]), before[i]) << freqs[i] << " Hz";
        engine.update (base);
    }
}

TEST_F (ResponseTest, MicBMagnitudeIgnoresPolarityAndDelay)
{
    EngineSettings base = busySettings();
    base.delayB = 0.0f;
    base.invertB = false;
    engine.update (base);
    const std::vector<double> freqs = sweep();
    std::vector<double> before;
    for (double f : freqs)
        before.push_back (engine.getResponseDb (1, f));

    EngineSettings changes[3] = { base, base, base };
    changes[0].invertB = true;
    changes[1].delayB = 2.7f;
    changes[2].invertB = true;
    changes[2].delayB = 5.0f;

    // The phase term has magnitude 1 up to the rounding of its cosine and sine.
    for (const EngineSettings& s : changes)
    {
        engine.update (s);
        for (std::size_t i = 0; i < freqs.size(); ++i)
            ASSERT_NEAR (engine.getResponseDb (1, freqs[i]), before[i], 1.0e-9) << freqs[i] << " Hz";
    }
}

TEST_F (ResponseTest, IdenticalMicrophonesInvertedCancelCompletely)
{
    for (int model = 0; model < 10; ++model)
    {
        SCOPED_TRACE (testing::Message() << "model " << model);
        EngineSettings s;
        s.micA = model;
        s.micB = model;
        s.distA = s.distB = 12.0f;
        s.angleA = s.angleB = 30.0f;
        s.blend = 0.5f;
        s.invertB = true;
        s.source = model % 3 == 0 ? 11 : 0;
        s.lowCut = model % 2 == 0 ? 90.0f : 20.0f;
        engine.update (s);

        for (double f : sweep (60))
            ASSERT_DOUBLE_EQ (engine.getResponseDb (2, f), -180.0) << f << " Hz";
    }
}

TEST_F (ResponseTest, DelayedCopyCombsTheBlend)
{
    EngineSettings s;
    s.micB = s.micA;
    s.distB = s.distA;
    s.blend = 0.5f;
    s.delayB = 0.5f; // 24 samples: notches at 1, 3, 5, ... kHz, full level at 2, 4, 6, ... kHz
    s.lowCut = 60.0f;
    engine.update (s);
    ASSERT_EQ (engine.delayTarget, 24.0f);

    for (int k = 0; k <= 10; ++k)
    {
        const double notch = (2 * k + 1) * fs / (2.0 * 24.0);
        EXPECT_LT (engine.getResponseDb (2, notch), -120.0) << notch << " Hz";
    }

    // In phase the two halves add up to one microphone; only the rounding of the phase
    // term's cosine and sine differs.
    for (int k = 1; k <= 10; ++k)
    {
        const double peak = k * fs / 24.0;
        EXPECT_NEAR (engine.getResponseDb (2, peak), engine.getResponseDb (0, peak), 1.0e-9) << peak << " Hz";
    }
}

TEST_F (ResponseTest, EveryOtherModeIsTheBlend)
{
    engine.update (busySettings());
    for (double f : sweep (40))
    {
        const double blend = engine.getResponseDb (2, f);
        EXPECT_NE (blend, engine.getResponseDb (0, f));
        for (int mode : { -1, 7, INT_MIN, INT_MAX })
            EXPECT_EQ (engine.getResponseDb (mode, f), blend) << "mode " << mode << " at " << f << " Hz";
    }
}

TEST_F (ResponseTest, LowCutShowsOnlyAbove20_5Hz)
{
    const auto curve = [&] (float lowCut, int mode) {
        EngineSettings s = busySettings();
        s.lowCut = lowCut;
        engine.update (s);
        std::vector<double> c;
        for (double f : { 10.5, 21.0, 40.0, 1000.0 })
            c.push_back (engine.getResponseDb (mode, f));
        return c;
    };

    for (int mode : { 0, 1, 2 })
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        const std::vector<double> off = curve (20.0f, mode);
        EXPECT_EQ (curve (20.5f, mode), off);

        // Fourth-order Butterworth at 21 Hz: -3.01 dB at the cutoff, -24.1 dB an octave
        // below, nothing at 1 kHz. The tolerances cover the four-digit Qs.
        const std::vector<double> on = curve (21.0f, mode);
        EXPECT_NEAR (on[1] - off[1], -3.01, 0.02);
        EXPECT_NEAR (on[0] - off[0], -24.1, 0.2);
        EXPECT_NEAR (on[3] - off[3], 0.0, 1.0e-3);
    }
}

TEST_F (ResponseTest, NaNCoefficientGivesNaNNotTheFloor)
{
    engine.update (busySettings());
    const double nan = std::numeric_limits<double>::quiet_NaN();

    engine.sourceBank[0].a1 = nan;
    for (int mode : { 0, 1, 2 })
        EXPECT_TRUE (std::isnan (engine.getResponseDb (mode, 1000.0))) << "mode " << mode;

    // A broken mic A section shows in A and the blend, not in B.
    engine.update (EngineSettings {});
    engine.slotA.chains[engine.slotA.active].bands[1].a2 = nan;
    EXPECT_TRUE (std::isnan (engine.getResponseDb (0, 1000.0)));
    EXPECT_TRUE (std::isnan (engine.getResponseDb (2, 1000.0)));
    EXPECT_FALSE (std::isnan (engine.getResponseDb (1, 1000.0)));
}

// Measures the engine's gain on a sine, processed as the processor does (32-frame
// sub-blocks, an update before each), and returns it with the response of the same
// engine for the given mode.
std::pair<double, double> measuredAndPredicted (const EngineSettings& s, int mode, double hz)
{
    VoiceEngine engine;
    engine.prepare (fs, 1);

    const long settle = test::settleSamples (fs);
    const long length = test::windowSamples (hz, fs);
    std::vector<float> buffer (static_cast<std::size_t> (settle + length));
    for (long n = 0; n < settle + length; ++n)
        buffer[static_cast<std::size_t> (n)] = test::sineSample (0.5, hz, fs, n);
    const std::vector<float> input = buffer;

    for (long pos = 0; pos < settle + length; pos += 32)
    {
        float* p = buffer.data() + pos;
        engine.update (s);
        engine.process (&p, 1, static_cast<int> (std::min (32L, settle + length - pos)));
    }

    const std::vector<double> in (input.begin() + settle, input.end());
    const std::vector<double> out (buffer.begin() + settle, buffer.end());
    const double gain = std::abs (test::projectAt (out, hz, fs)) / std::abs (test::projectAt (in, hz, fs));
    return { test::toDb (gain), engine.getResponseDb (mode, hz) };
}

TEST (ResponseAgainstAudio, CurveIsWhatTheEngineDoesToSines)
{
    // Without colour and self-noise the chain is linear and the curve must be exact,
    // except for the float rounding between stages and the window's leakage, which
    // together stay near 1e-6 dB here: 1e-3 dB leaves a wide margin and still catches a
    // stage that is missing or counted twice. The delays are whole samples, where the
    // delay line's interpolation is the ideal delay.
    struct Case { const char* name; EngineSettings s; int mode; };

    EngineSettings micA;
    micA.micA = 2;
    micA.distA = 3.0f;
    micA.angleA = 30.0f;
    micA.source = 1;
    micA.lowCut = 80.0f;

    EngineSettings micB;
    micB.micB = 8;
    micB.angleB = 45.0f;
    micB.blend = 1.0f;
    micB.delayB = 0.25f; // 12 samples
    micB.invertB = true;
    micB.input = 0.0f;

    EngineSettings both;
    both.micA = 0;
    both.micB = 4;
    both.blend = 0.35f;
    both.delayB = 0.25f;
    both.source = 11;
    both.lowCut = 60.0f;

    Case cases[] = { { "mic A", micA, 0 }, { "mic B", micB, 1 }, { "blend", both, 2 } };

    for (Case& c : cases)
    {
        c.s.colourA = 0.0f;
        c.s.colourB = 0.0f;
        c.s.noise = false;
        c.s.mix = 1.0f;

        for (double hz : { 30.0, 100.0, 250.0, 1000.0, 3000.0, 7000.0, 12000.0, 18000.0 })
        {
            SCOPED_TRACE (testing::Message() << c.name << " at " << hz << " Hz");
            const auto [measured, predicted] = measuredAndPredicted (c.s, c.mode, hz);
            EXPECT_NEAR (measured, predicted, 1.0e-3);
        }
    }
}

} // namespace
} // namespace taluvero
