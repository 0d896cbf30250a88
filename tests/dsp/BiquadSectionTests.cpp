/*
    Tests of BiquadSection and designBiquad: pass-through default, the design limits,
    identity at 0 dB, measured sine gain against the analog prototypes that the
    cookbook designs map through the bilinear transform, channel independence,
    redesign without a state jump, and the analytic response.
*/
#include "BiquadSection.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

using namespace taluvero;
using taluvero::test::measureGainDb;
using taluvero::test::toDb;

namespace
{

constexpr int allTypes[] = { 0, 1, 2, 3, 4 };

// Deterministic noise in [-1, 1).
std::vector<double> noise (int count, std::uint32_t seed = 1)
{
    std::vector<double> v;
    for (int i = 0; i < count; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        v.push_back (static_cast<double> (seed >> 8) / 8388608.0 - 1.0);
    }
    return v;
}

BiquadSection designed (int type, double sampleRate, double freqHz, double gainDb, double q)
{
    BiquadSection s;
    designBiquad (s, type, sampleRate, freqHz, gainDb, q);
    return s;
}

void expectSameCoefficients (const BiquadSection& a, const BiquadSection& b)
{
    EXPECT_EQ (a.b0, b.b0);
    EXPECT_EQ (a.b1, b.b1);
    EXPECT_EQ (a.b2, b.b2);
    EXPECT_EQ (a.a1, b.a1);
    EXPECT_EQ (a.a2, b.a2);
}

bool sameCoefficients (const BiquadSection& a, const BiquadSection& b)
{
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

// The analog prototypes of the cookbook, evaluated at the prewarped frequency that the
// bilinear transform maps f onto: an independent statement of what each design must do.
double prototypeMagnitude (int type, double sampleRate, double f0, double gainDb, double q, double f)
{
    const double omega = std::tan (std::numbers::pi * f / sampleRate) / std::tan (std::numbers::pi * f0 / sampleRate);
    const std::complex<double> s (0.0, omega);
    const double A = std::pow (10.0, gainDb / 40.0);
    const double rootA = std::sqrt (A);
    std::complex<double> h;

    switch (type)
    {
        case 0:  h = s * s / (s * s + s / q + 1.0); break;
        case 1:  h = 1.0 / (s * s + s / q + 1.0); break;
        case 2:  h = (s * s + s * (A / q) + 1.0) / (s * s + s / (A * q) + 1.0); break;
        case 3:  h = A * (s * s + (rootA / q) * s + A) / (A * s * s + (rootA / q) * s + 1.0); break;
        default: h = A * (A * s * s + (rootA / q) * s + 1.0) / (s * s + (rootA / q) * s + A); break;
    }

    return std::abs (h);
}

} // namespace

TEST (BiquadSection, NewSectionPassesEverySampleUnchanged)
{
    BiquadSection s;
    for (double x : noise (1000))
        ASSERT_EQ (s.processSample (x, 0), x);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (s.s1[ch], 0.0);
        EXPECT_EQ (s.s2[ch], 0.0);
    }
}

TEST (BiquadDesign, FrequencyAndQAreLimited)
{
    struct Case
    {
        std::string what;
        double sampleRate, freqHz, q;
        double expectedFreqHz, expectedQ;
    };

    const Case cases[] = {
        { "below the 10 Hz floor", 48000, 5, 0.7, 10, 0.7 },
        { "zero frequency", 48000, 0, 0.7, 10, 0.7 },
        { "above 0.49 x rate at 48 kHz", 48000, 30000, 0.7, 23520, 0.7 },
        { "above 0.49 x rate at 44.1 kHz", 44100, 22000, 0.7, 21609, 0.7 },
        { "Q of 0", 48000, 1000, 0.0, 1000, 0.1 },
        { "negative Q", 48000, 1000, -2.0, 1000, 0.1 },
        { "Q just under the floor", 48000, 1000, 0.05, 1000, 0.1 },
    };

    for (const auto& c : cases)
        for (int type : allTypes)
        {
            SCOPED_TRACE (c.what + ", type " + std::to_string (type));
            expectSameCoefficients (designed (type, c.sampleRate, c.freqHz, 4.0, c.q),
                                    designed (type, c.sampleRate, c.expectedFreqHz, 4.0, c.expectedQ));
        }

    // At 16 Hz a 9 Hz band is both above 0.49 x rate and below the floor: the ceiling
    // wins, so it is designed at 0.49 x rate, like 490 Hz at 1000 Hz (the same w0 up
    // to one rounding, hence the 1e-12 tolerance); the floor would have given 10 Hz.
    for (int type : allTypes)
    {
        SCOPED_TRACE ("ceiling before floor, type " + std::to_string (type));
        const BiquadSection atTiny = designed (type, 16, 9, 4.0, 0.7);
        const BiquadSection reference = designed (type, 1000, 490, 4.0, 0.7);
        EXPECT_NEAR (atTiny.b0, reference.b0, 1e-12);
        EXPECT_NEAR (atTiny.b1, reference.b1, 1e-12);
        EXPECT_NEAR (atTiny.b2, reference.b2, 1e-12);
        EXPECT_NEAR (atTiny.a1, reference.a1, 1e-12);
        EXPECT_NEAR (atTiny.a2, reference.a2, 1e-12);
    }

    // Values just inside the limits are taken as given.
    for (int type : allTypes)
    {
        SCOPED_TRACE ("type " + std::to_string (type));
        EXPECT_FALSE (sameCoefficients (designed (type, 48000, 10.5, 4.0, 0.7), designed (type, 48000, 10, 4.0, 0.7)));
        EXPECT_FALSE (sameCoefficients (designed (type, 48000, 23000, 4.0, 0.7), designed (type, 48000, 23520, 4.0, 0.7)));
        EXPECT_FALSE (sameCoefficients (designed (type, 48000, 1000, 4.0, 0.11), designed (type, 48000, 1000, 4.0, 0.1)));
    }
}

TEST (BiquadDesign, ZeroGainPeakAndShelvesAreIdentity)
{
    const auto input = noise (2000);

    for (int type : { 2, 3, 4, 7 })
        for (double freq : { 60.0, 1000.0, 15000.0 })
            for (double q : { 0.3, 0.7, 4.0 })
            {
                SCOPED_TRACE ("type " + std::to_string (type) + " at " + std::to_string (freq) + " Hz, Q " + std::to_string (q));
                BiquadSection s = designed (type, 48000, freq, 0.0, q);

                // Numerator and denominator are computed by the same expressions when A is 1.
                EXPECT_EQ (s.b0, 1.0);
                EXPECT_EQ (s.b1, s.a1);
                EXPECT_EQ (s.b2, s.a2);

                for (double x : input)
                    ASSERT_EQ (s.processSample (x, 1), x);
            }
}

TEST (BiquadDesign, TypesOutsideZeroToThreeDesignAHighShelf)
{
    const BiquadSection highShelf = designed (4, 44100, 3500, -6.0, 0.6);

    for (int type : { 5, 7, -1, 1000 })
    {
        SCOPED_TRACE ("type " + std::to_string (type));
        expectSameCoefficients (designed (type, 44100, 3500, -6.0, 0.6), highShelf);
    }

    EXPECT_FALSE (sameCoefficients (designed (3, 44100, 3500, -6.0, 0.6), highShelf));
}

// The gain a listener hears, measured with a sine after the filter has settled, against
// the prototype magnitude; and the analytic response against both.
TEST (BiquadDesign, MeasuredGainMatchesTheCookbookMagnitude)
{
    struct Design
    {
        int type;
        double freqHz, gainDb, q;
    };

    const Design designs[] = {
        { 0, 1000, 0, 0.7 },  { 0, 200, 0, 2.0 },
        { 1, 1000, 0, 0.7 },  { 1, 8000, 0, 3.0 },
        { 2, 1000, 6, 1.0 },  { 2, 3000, -9, 4.0 },
        { 3, 1000, 6, 0.7 },  { 3, 150, -4, 0.6 },
        { 4, 1000, 6, 0.7 },  { 4, 6000, -9, 0.6 },
    };

    const double sampleRate = 48000;
    const double probes[] = { 50, 150, 300, 1000, 3000, 6000, 12000, 18000 };

    for (const auto& d : designs)
        for (double f : probes)
        {
            SCOPED_TRACE ("type " + std::to_string (d.type) + " at " + std::to_string (d.freqHz) + " Hz, gain "
                          + std::to_string (d.gainDb) + ", Q " + std::to_string (d.q) + "; probe " + std::to_string (f) + " Hz");

            BiquadSection s = designed (d.type, sampleRate, d.freqHz, d.gainDb, d.q);
            const double expectedDb = toDb (prototypeMagnitude (d.type, sampleRate, d.freqHz, d.gainDb, d.q, f));
            const double analyticDb = toDb (std::abs (s.responseAt (f, sampleRate)));

            const double measuredDb = measureGainDb ([&] (float x) { return static_cast<float> (s.processSample (x, 0)); },
                                                     f, sampleRate, test::settleSamples (sampleRate), test::windowSamples (f, sampleRate));

            // Rounding the output to float and the windowed measurement stay well within
            // 0.01 dB down to -60 dB.
            EXPECT_NEAR (measuredDb, expectedDb, 0.01);
            EXPECT_NEAR (measuredDb, analyticDb, 0.01);

            // Two exact evaluations of the same transfer function: only rounding separates them.
            EXPECT_NEAR (analyticDb, expectedDb, 1e-7);
        }
}

TEST (BiquadSection, ChannelsKeepSeparateState)
{
    BiquadSection stereo = designed (2, 48000, 800, 9.0, 2.0);
    BiquadSection left = stereo;
    BiquadSection right = stereo;

    // Channel 0 alone leaves channel 1 untouched.
    for (double x : noise (500, 3))
        stereo.processSample (x, 0);
    EXPECT_EQ (stereo.s1[1], 0.0);
    EXPECT_EQ (stereo.s2[1], 0.0);
    stereo.clearState();

    // Interleaved stereo equals two separate mono sections.
    const auto l = noise (3000, 5);
    const auto r = noise (3000, 9);
    for (std::size_t n = 0; n < l.size(); ++n)
    {
        ASSERT_EQ (stereo.processSample (l[n], 0), left.processSample (l[n], 0));
        ASSERT_EQ (stereo.processSample (r[n], 1), right.processSample (r[n], 0));
    }
}

TEST (BiquadSection, RedesignKeepsStateAndOutputContinues)
{
    const double sampleRate = 48000;
    BiquadSection s = designed (1, sampleRate, 2000, 0, 0.7);

    double largestStep = 0.0;
    double last = 0.0;
    long n = 0;

    for (; n < 4800; ++n)
    {
        const double y = s.processSample (test::sineSample (0.8, 300, sampleRate, n), 0);
        if (n > 100)
            largestStep = std::max (largestStep, std::abs (y - last));
        last = y;
    }

    const BiquadSection before = s;
    designBiquad (s, 1, sampleRate, 2400, 0, 0.8);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (s.s1[ch], before.s1[ch]);
        EXPECT_EQ (s.s2[ch], before.s2[ch]);
    }

    // A 300 Hz tone lies in both passbands. The new coefficients on the old state give a
    // short transient of some 15 % of the tone's own sample-to-sample step; a cleared
    // state would instead jump by up to the tone's amplitude, some 20 times that step.
    for (long end = n + 50; n < end; ++n)
    {
        const double y = s.processSample (test::sineSample (0.8, 300, sampleRate, n), 0);
        EXPECT_LE (std::abs (y - last), largestStep * 1.5) << "sample " << n;
        last = y;
    }

    // Clearing the state leaves the coefficients alone.
    const BiquadSection designedNow = s;
    s.clearState();
    expectSameCoefficients (s, designedNow);
    EXPECT_EQ (s.s1[0], 0.0);
    EXPECT_EQ (s.s2[0], 0.0);
}

TEST (BiquadResponse, PassThroughIsExactlyOne)
{
    const BiquadSection s;
    for (double f : { 0.0, 20.0, 1000.0, 24000.0, 30000.0, 1.0e6 })
    {
        SCOPED_TRACE (f);
        const auto h = s.responseAt (f, 48000);
        EXPECT_EQ (h.real(), 1.0);
        EXPECT_EQ (h.imag(), 0.0);
    }
}

TEST (BiquadResponse, AtZeroHzIsTheRealDcGain)
{
    for (int type : allTypes)
    {
        SCOPED_TRACE ("type " + std::to_string (type));
        const BiquadSection s = designed (type, 44100, 700, -5.0, 0.9);
        const auto h = s.responseAt (0.0, 44100);

        // z = 1 exactly, so only the rounding of the sums and the division can differ.
        EXPECT_DOUBLE_EQ (h.real(), (s.b0 + s.b1 + s.b2) / (1.0 + s.a1 + s.a2));
        EXPECT_EQ (h.imag(), 0.0);
    }
}

TEST (BiquadResponse, NaNCoefficientGivesNaN)
{
    BiquadSection s;
    s.a1 = std::nan ("");
    const auto h = s.responseAt (1000, 48000);
    EXPECT_TRUE (std::isnan (h.real()));
    EXPECT_TRUE (std::isnan (h.imag()));
}
