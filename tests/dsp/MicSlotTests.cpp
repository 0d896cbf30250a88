/*
    Tests of MicChain and MicSlot: model requests and the 30 ms crossfade, placement
    thresholds and what placement does to the shelves and level, colour clamping,
    when the saturation and its DC blocker run and what they do to small and loud
    signals, the pink self-noise, and the slot's analytic response against the gain
    measured through its chain.
*/
#include "MicSlot.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace taluvero;
using taluvero::test::measureGainDb;
using taluvero::test::toDb;

namespace
{

// A prepared slot already sounding as one model (first request: in place, no fade).
MicSlot makeSlot (double sampleRate, int model, float distanceCm = 8.0f, float angleDeg = 0.0f, float colour = 0.0f,
                  bool noiseOn = false)
{
    MicSlot slot;
    slot.prepare (sampleRate);
    slot.requestModel (model);
    slot.setPlacement (distanceCm, angleDeg, colour, noiseOn);
    slot.updateCoefficients();
    return slot;
}

bool stateIsClear (const MicChain& chain)
{
    auto clear = [] (const BiquadSection& s) { return s.s1[0] == 0 && s.s1[1] == 0 && s.s2[0] == 0 && s.s2[1] == 0; };

    for (const auto& band : chain.bands)
        if (! clear (band))
            return false;

    if (! clear (chain.proximityShelf) || ! clear (chain.offAxisShelf))
        return false;

    for (int ch = 0; ch < 2; ++ch)
    {
        if (chain.dcIn[ch] != 0 || chain.dcOut[ch] != 0)
            return false;
        for (float p : chain.pinkState[ch])
            if (p != 0)
                return false;
    }

    return true;
}

// Gives every state of a chain a nonzero value, so that a reset shows.
void dirtyState (MicChain& chain)
{
    for (auto& band : chain.bands)
        band.s1[0] = band.s2[1] = 0.25;
    chain.proximityShelf.s1[1] = 0.5;
    chain.offAxisShelf.s2[0] = 0.5;
    chain.dcIn[0] = chain.dcOut[1] = 0.1f;
    chain.pinkState[1][6] = 0.1f;
}

bool sameCoefficients (const BiquadSection& a, const BiquadSection& b)
{
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

float runFrame (MicSlot& slot, long n, int channels, double sampleRate = 48000)
{
    const float x = test::sineSample (0.5, 440, sampleRate, n);
    float y = 0;
    for (int ch = 0; ch < channels; ++ch)
        y = slot.processSample (x, ch, ch == channels - 1);
    return y;
}

} // namespace

TEST (MicSlotRequests, FirstRequestLoadsInPlaceWithoutFade)
{
    MicSlot slot;
    slot.prepare (48000);
    dirtyState (slot.chains[0]);
    slot.requestModel (4);

    EXPECT_EQ (slot.active, 0);
    EXPECT_EQ (slot.chains[0].modelIndex, 4);
    EXPECT_TRUE (slot.chains[0].dirty);
    EXPECT_EQ (slot.fadePosition, 1.0f);
    EXPECT_FALSE (slot.firstRequest);
    EXPECT_EQ (slot.requestedModel, 4);
    EXPECT_FALSE (stateIsClear (slot.chains[0])) << "loading in place keeps the filter state";

    slot.chains[0].reset();
    slot.updateCoefficients();
    EXPECT_EQ (slot.chains[0].bandCount, 5);

    // Only the active chain runs.
    for (long n = 0; n < 2000; ++n)
        runFrame (slot, n, 2);
    EXPECT_EQ (slot.fadePosition, 1.0f);
    EXPECT_TRUE (stateIsClear (slot.chains[1]));
}

TEST (MicSlotRequests, InstantSwitchLoadsEveryRequestInPlace)
{
    MicSlot slot = makeSlot (48000, 1);
    slot.instantSwitch = true;

    for (int model : { 7, 2, 9 })
    {
        slot.requestModel (model);
        EXPECT_EQ (slot.active, 0);
        EXPECT_EQ (slot.chains[0].modelIndex, model);
        EXPECT_EQ (slot.fadePosition, 1.0f);
    }
}

// A model change fades linearly from the old chain to the new one, once per frame
// whatever the channel count, over 30 ms.
TEST (MicSlotRequests, ModelChangeCrossfadesOverThirtyMilliseconds)
{
    struct Case
    {
        double sampleRate;
        int channels;
        long expectedFrames;
    };

    for (const Case c : { Case { 48000, 1, 1440 }, Case { 48000, 2, 1440 }, Case { 44100, 1, 1324 }, Case { 44100, 2, 1324 } })
    {
        SCOPED_TRACE (std::to_string (c.sampleRate) + " Hz, " + std::to_string (c.channels) + " channels");

        MicSlot slot = makeSlot (c.sampleRate, 4, 8.0f, 0.0f, 0.5f);
        for (long n = 0; n < 500; ++n)
            runFrame (slot, n, c.channels, c.sampleRate);

        dirtyState (slot.chains[1]);
        slot.requestModel (7);
        EXPECT_EQ (slot.active, 1);
        EXPECT_EQ (slot.previous, 0);
        EXPECT_EQ (slot.chains[1].modelIndex, 7);
        EXPECT_EQ (slot.chains[0].modelIndex, 4);
        EXPECT_EQ (slot.fadePosition, 0.0f);
        EXPECT_TRUE (stateIsClear (slot.chains[1])) << "the incoming chain starts from silence";
        slot.updateCoefficients();

        // Both chains run on copies beside the slot: every output sample is the
        // linear mix at the position the frame started with.
        MicChain outgoing = slot.chains[0];
        MicChain incoming = slot.chains[1];
        long frames = 0;

        while (slot.fadePosition < 1.0f && frames < 10000)
        {
            const float f = slot.fadePosition;
            const float x = test::sineSample (0.5, 440, c.sampleRate, frames);

            for (int ch = 0; ch < c.channels; ++ch)
            {
                const float yNew = incoming.processSample (x, ch);
                const float yOld = outgoing.processSample (x, ch);
                ASSERT_EQ (slot.processSample (x, ch, ch == c.channels - 1), (1.0f - f) * yOld + f * yNew)
                    << "frame " << frames << ", channel " << ch;
                ASSERT_EQ (slot.fadePosition, ch == c.channels - 1 ? std::min (f + slot.fadeStep, 1.0f) : f);
            }
            ++frames;
        }

        EXPECT_EQ (frames, c.expectedFrames);
        EXPECT_EQ (slot.active, 1);

        // Idle again: only the new chain runs, and the old one stays where it stopped.
        const MicChain stopped = slot.chains[0];
        for (long n = 0; n < 100; ++n)
            runFrame (slot, n, c.channels, c.sampleRate);
        EXPECT_EQ (slot.chains[0].bands[0].s1[0], stopped.bands[0].s1[0]);
        EXPECT_EQ (slot.chains[0].offAxisShelf.s2[0], stopped.offAxisShelf.s2[0]);
    }
}

// Requests during a fade wait for it; the last one counts.
class MicSlotFade : public ::testing::Test
{
protected:
    void SetUp() override
    {
        slot = makeSlot (48000, 4);
        slot.requestModel (7);
        slot.updateCoefficients();
        for (; n < 100; ++n)
            runFrame (slot, n, 2);
    }

    // Runs frames until the fade has ended, returning how many ran.
    long runToFadeEnd()
    {
        long frames = 0;
        while (slot.fadePosition < 1.0f && frames < 10000)
        {
            runFrame (slot, n++, 2);
            ++frames;
        }
        return frames;
    }

    MicSlot slot;
    long n = 0;
};

TEST_F (MicSlotFade, RequestDuringFadeIsTakenUpWhenItEnds)
{
    const float position = slot.fadePosition;
    slot.requestModel (2);
    EXPECT_EQ (slot.requestedModel, 2);
    EXPECT_EQ (slot.chains[0].modelIndex, 4);
    EXPECT_EQ (slot.chains[1].modelIndex, 7);
    EXPECT_EQ (slot.active, 1);
    EXPECT_EQ (slot.fadePosition, position);

    // Run up to the last frame of the fade; that frame loads model 2 into the chain just faded out.
    while (slot.fadePosition + slot.fadeStep < 1.0f)
        runFrame (slot, n++, 2);
    dirtyState (slot.chains[0]);
    runFrame (slot, n++, 2);

    EXPECT_EQ (slot.active, 0);
    EXPECT_EQ (slot.previous, 1);
    EXPECT_EQ (slot.chains[0].modelIndex, 2);
    EXPECT_TRUE (slot.chains[0].dirty);
    EXPECT_TRUE (stateIsClear (slot.chains[0]));
    EXPECT_EQ (slot.fadePosition, 0.0f);

    slot.updateCoefficients();
    EXPECT_EQ (runToFadeEnd(), 1440);
    EXPECT_EQ (slot.active, 0);
    EXPECT_EQ (slot.chains[0].modelIndex, 2);

    // Nothing further is pending.
    runFrame (slot, n++, 2);
    EXPECT_EQ (slot.fadePosition, 1.0f);
}

TEST_F (MicSlotFade, RequestWithdrawnDuringFadeStartsNoNewFade)
{
    slot.requestModel (2);
    slot.requestModel (7);
    runToFadeEnd();

    for (int i = 0; i < 10; ++i)
        runFrame (slot, n++, 2);

    EXPECT_EQ (slot.fadePosition, 1.0f);
    EXPECT_EQ (slot.active, 1);
    EXPECT_EQ (slot.chains[1].modelIndex, 7);
    EXPECT_EQ (slot.chains[0].modelIndex, 4);
}

TEST_F (MicSlotFade, PrepareEndsTheFadeAtOnce)
{
    slot.prepare (48000);
    EXPECT_EQ (slot.fadePosition, 1.0f);
    EXPECT_EQ (slot.active, 1);
    EXPECT_EQ (slot.previous, 0);
    EXPECT_TRUE (slot.chains[0].dirty);
    EXPECT_TRUE (slot.chains[1].dirty);
    slot.updateCoefficients();

    // Only the active chain sounds: the outgoing one stays silent and cleared.
    for (int i = 0; i < 500; ++i)
        runFrame (slot, n++, 2);
    EXPECT_TRUE (stateIsClear (slot.chains[0]));
    EXPECT_FALSE (stateIsClear (slot.chains[1]));
}

TEST (MicSlotRequests, RequestForTheActiveModelDoesNothing)
{
    MicSlot slot = makeSlot (48000, 3);
    for (long n = 0; n < 200; ++n)
        runFrame (slot, n, 1);
    const MicChain before = slot.chains[0];

    slot.requestModel (3);

    EXPECT_EQ (slot.active, 0);
    EXPECT_EQ (slot.fadePosition, 1.0f);
    EXPECT_FALSE (slot.chains[0].dirty);
    EXPECT_FALSE (slot.chains[1].dirty);
    EXPECT_EQ (slot.chains[0].bands[1].s1[0], before.bands[1].s1[0]);
}

TEST (MicChain, SetModelClampsAndMarksOnlyRealChanges)
{
    MicChain chain;
    chain.dirty = false;

    const struct { int index, expected; bool dirty; } cases[] = {
        { 0, 0, false }, { -3, 0, false }, { 12, 9, true }, { 9, 9, false }, { 5, 5, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        chain.setModel (c.index);
        EXPECT_EQ (chain.modelIndex, c.expected);
        EXPECT_EQ (chain.dirty, c.dirty);
        chain.dirty = false;
    }
}

TEST (MicSlotPlacement, SmallMovesDoNotRedesign)
{
    struct Case
    {
        std::string what;
        float distanceCm, angleDeg;
        bool dirty;
    };

    const Case cases[] = {
        { "8 to 8.005 cm", 8.005f, 0.0f, false },
        { "8 to 8.02 cm", 8.02f, 0.0f, true },
        { "8 to 7.98 cm", 7.98f, 0.0f, true },
        { "0 to 0.04 degrees", 8.0f, 0.04f, false },
        { "0 to 0.06 degrees", 8.0f, 0.06f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MicSlot slot = makeSlot (48000, 0);
        slot.setPlacement (c.distanceCm, c.angleDeg, 0.0f, false);
        EXPECT_EQ (slot.chains[0].dirty, c.dirty);
        EXPECT_EQ (slot.chains[1].dirty, c.dirty);
        EXPECT_EQ (slot.chains[0].distanceCm, c.distanceCm);
        EXPECT_EQ (slot.chains[1].angleDeg, c.angleDeg);
    }
}

TEST (MicSlotPlacement, CreepingPlacementKeepsTheLastDesign)
{
    MicSlot slot = makeSlot (48000, 0);
    const BiquadSection at8 = slot.chains[0].proximityShelf;

    float distance = 8.0f;
    for (int i = 0; i < 200; ++i)
    {
        distance += 0.005f;
        slot.setPlacement (distance, 0.0f, 0.0f, false);
        ASSERT_FALSE (slot.chains[0].dirty) << "step " << i;
        slot.updateCoefficients();
    }

    EXPECT_NEAR (slot.chains[0].distanceCm, 9.0f, 0.01f);
    EXPECT_TRUE (sameCoefficients (slot.chains[0].proximityShelf, at8));

    // One real move redesigns at the stored distance.
    slot.setPlacement (distance + 0.5f, 0.0f, 0.0f, false);
    EXPECT_TRUE (slot.chains[0].dirty);
}

// The quoted values of the distance and angle formulas, read back from the designed
// shelves: a cookbook low shelf has its full gain at 0 Hz and half of it (in dB) at its
// corner; a high shelf has its full gain at half the sample rate.
TEST (MicSlotPlacement, DistanceAndAngleShapeTheShelvesAndLevel)
{
    struct Case
    {
        int model;
        float distanceCm, angleDeg;
        double proximityDb, cornerHz, offAxisDb, levelDb;
    };

    const Case cases[] = {
        { 0, 2, 0, 15.4, 180.0, 0.0, 0.0 },
        { 0, 8, 0, 3.99, 127.3, 0.0, 0.0 },
        { 0, 15, 0, 2.01, 108.8, 0.0, 0.0 },
        { 0, 30, 0, 0.80, 91.5, 0.0, 0.0 },
        { 3, 2, 0, 15.4 * 0.25, 180.0, 0.0, 0.0 },
        { 0, 0.5f, 0, 16 * std::pow (2.0, 0.9) - 0.6, 180 * std::pow (2.0, 0.25), 0.0, 0.0 }, // clamped to 1 cm
        { 1, 8, 90, 3.99, 127.3, -9.0, -1.0 },
        { 1, 8, 45, 3.99, 127.3, -2.25, -0.25 },
        { 1, 8, 120, 3.99, 127.3, -9.0, -1.0 }, // clamped to 90 degrees
        { 8, 8, 0, 3.99 * 1.4, 127.3, 0.0, 1.5 },
        { 8, 8, 90, 3.99 * 1.4, 127.3, -3.0, 1.5 - 12.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("model " + std::to_string (c.model) + " at " + std::to_string (c.distanceCm) + " cm, "
                      + std::to_string (c.angleDeg) + " degrees");
        const MicSlot slot = makeSlot (48000, c.model, c.distanceCm, c.angleDeg);
        const MicChain& chain = slot.chains[0];

        // The quoted figures are rounded to 0.01 dB and 0.1 Hz (0.05 Hz moves the
        // half-gain point by well under 0.005 dB).
        EXPECT_NEAR (toDb (std::abs (chain.proximityShelf.responseAt (0, 48000))), c.proximityDb, 0.01);
        EXPECT_NEAR (toDb (std::abs (chain.proximityShelf.responseAt (c.cornerHz, 48000))), c.proximityDb / 2, 0.01);
        EXPECT_NEAR (toDb (std::abs (chain.offAxisShelf.responseAt (24000, 48000))), c.offAxisDb, 1e-6);
        EXPECT_NEAR (toDb (chain.level), c.levelDb, 1e-5);
    }
}

TEST (MicSlotPlacement, ColourIsClampedOnBothChains)
{
    const struct { float given, stored; } cases[] = { { 1.5f, 1.0f }, { -0.2f, 0.0f }, { 0.3f, 0.3f }, { 1.0f, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.given);
        MicSlot slot = makeSlot (48000, 0);
        slot.setPlacement (8.0f, 0.0f, c.given, true);
        EXPECT_EQ (slot.chains[0].colour, c.stored);
        EXPECT_EQ (slot.chains[1].colour, c.stored);
        EXPECT_TRUE (slot.chains[1].noiseOn);
        EXPECT_FALSE (slot.chains[0].dirty) << "colour is read per sample";
    }
}

// A loud sine through a model at some colour against the same model at colour 0: the
// saturation either leaves every sample as it was, DC blocker untouched, or it changes them.
TEST (MicChainSaturation, RunsOnlyWithAModeAndEnoughDrive)
{
    struct Case
    {
        std::string what;
        int model;
        float colour;
        bool saturates;
    };

    const Case cases[] = {
        { "mode none at full colour", 6, 1.0f, false },
        { "colour 0", 0, 0.0f, false },
        { "drive x colour 8e-5", 0, 4.0e-4f, false },
        { "drive x colour 1.2e-4", 0, 6.0e-4f, true },
        { "light", 0, 1.0f, true },
        { "tube", 5, 1.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MicSlot slot = makeSlot (48000, c.model, 8.0f, 0.0f, c.colour);
        MicSlot linear = makeSlot (48000, c.model, 8.0f, 0.0f, 0.0f);

        bool differs = false;
        for (long n = 0; n < 4800; ++n)
        {
            const float x = test::sineSample (0.9, 200, 48000, n);
            differs |= slot.processSample (x, 0, true) != linear.processSample (x, 0, true);
        }

        EXPECT_EQ (differs, c.saturates);
        EXPECT_EQ (slot.chains[0].dcIn[0] != 0.0f, c.saturates);
        EXPECT_EQ (slot.chains[0].dcOut[0] != 0.0f, c.saturates);
    }
}

// The curve itself, read from the first sample of a fresh chain (the DC blocker passes
// its first input unchanged): tanh(k y + b) - tanh b scaled to slope 1, k = 3h + 1, with
// the bias b = 0.45 h for tube and 0.08 h for every other mode.
TEST (MicChainSaturation, CurveIsTheBiasedTanhScaledToSlopeOne)
{
    const struct { int mode; double bias; } modes[] = {
        { SaturationMode::light, 0.08 }, { SaturationMode::tube, 0.45 }, { 7, 0.08 },
    };

    for (const auto& m : modes)
        for (float drive : { 0.2f, 0.6f })
            for (float x : { -0.9f, -0.3f, 0.05f, 0.3f, 0.9f })
            {
                SCOPED_TRACE ("mode " + std::to_string (m.mode) + ", drive " + std::to_string (drive) + ", x " + std::to_string (x));
                MicChain chain; // no bands, pass-through shelves, level 1
                chain.saturationMode = m.mode;
                chain.drive = drive;
                chain.colour = 1.0f;

                const double h = drive;
                const double k = 3 * h + 1;
                const double b = m.bias * h;
                const double expected = (std::tanh (k * x + b) - std::tanh (b)) / ((1 - std::tanh (b) * std::tanh (b)) * k);

                // Single-precision tanh and arithmetic: a few parts in 1e7.
                EXPECT_NEAR (chain.processSample (x, 1), expected, 2e-6);
            }
}

TEST (MicChainSaturation, SmallSignalsKeepTheirLevelLoudOnesDistortWithoutOffset)
{
    for (int model : { 0, 5, 8 })
    {
        SCOPED_TRACE (model);
        MicSlot saturated = makeSlot (48000, model, 8.0f, 0.0f, 1.0f);
        MicSlot linear = makeSlot (48000, model, 8.0f, 0.0f, 0.0f);

        // Slope 1 at zero: at -60 dBFS the curve's gain stays within 0.01 dB (the
        // DC blocker's own loss at 1 kHz is below 0.001 dB).
        const auto through = [] (MicSlot& s) { return [&s] (float x) { return s.processSample (x, 0, true); }; };
        const double quietSaturated = measureGainDb (through (saturated), 1000, 48000, 24000, 12000, 0.001);
        const double quietLinear = measureGainDb (through (linear), 1000, 48000, 24000, 12000, 0.001);
        EXPECT_NEAR (quietSaturated, quietLinear, 0.01);

        // Near full scale the asymmetric curve adds a second harmonic, and the DC
        // blocker keeps the mean at zero once settled (time constant 2000 samples).
        std::vector<double> out;
        for (long n = 0; n < 48000; ++n)
        {
            const float y = saturated.processSample (test::sineSample (0.9, 1000, 48000, n), 0, true);
            if (n >= 24000)
                out.push_back (y);
        }

        const double fundamental = std::abs (test::projectAt (out, 1000, 48000));
        const double second = std::abs (test::projectAt (out, 2000, 48000));
        double mean = 0;
        for (double y : out)
            mean += y;
        mean /= static_cast<double> (out.size());

        EXPECT_GT (toDb (second / fundamental), -50.0);
        EXPECT_LT (std::abs (mean), 1e-4);
    }
}

TEST (MicChainNoise, NoNoiseAndNoGeneratorStepWhenSilentOrOff)
{
    const struct { int model; bool noiseOn; } cases[] = {
        { 0, true }, { 1, true }, { 2, true }, { 3, true }, { 8, true }, // selfNoiseDb 0
        { 9, false }, { 4, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("model " + std::to_string (c.model) + (c.noiseOn ? ", noise on" : ", noise off"));
        MicSlot slot = makeSlot (48000, c.model, 8.0f, 0.0f, 0.5f, c.noiseOn);

        for (long n = 0; n < 1000; ++n)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (slot.processSample (0.0f, ch, ch == 1), 0.0f);

        EXPECT_EQ (slot.chains[0].noiseSeed[0], 22222u);
        EXPECT_EQ (slot.chains[0].noiseSeed[1], 77777u);
        EXPECT_TRUE (stateIsClear (slot.chains[0]));
    }
}

TEST (MicChainNoise, ChannelsDifferAndChainsRepeatTheSameSequence)
{
    MicSlot slot = makeSlot (48000, 9, 8.0f, 0.0f, 0.0f, true);
    slot.chains[1].setModel (9);
    slot.updateCoefficients();

    std::vector<float> left, right;
    bool differs = false;
    for (long n = 0; n < 48000; ++n)
    {
        const float l0 = slot.chains[0].processSample (0.0f, 0);
        const float r0 = slot.chains[0].processSample (0.0f, 1);
        ASSERT_EQ (slot.chains[1].processSample (0.0f, 0), l0);
        ASSERT_EQ (slot.chains[1].processSample (0.0f, 1), r0);
        differs |= l0 != r0;
        left.push_back (l0);
        right.push_back (r0);
    }
    EXPECT_TRUE (differs);

    // Both channels carry noise, and not a copy of each other: two independent pink
    // sequences of one second correlate by a few per cent at most.
    double ll = 0, rr = 0, lr = 0;
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        ll += double (left[i]) * left[i];
        rr += double (right[i]) * right[i];
        lr += double (left[i]) * right[i];
    }
    EXPECT_GT (ll, 0.0);
    EXPECT_GT (rr, 0.0);
    EXPECT_LT (std::abs (lr) / std::sqrt (ll * rr), 0.2);

    // A reset clears the filters but no seed: the sequence continues, it does not restart.
    const std::uint32_t seed = slot.chains[0].noiseSeed[0];
    slot.reset();
    EXPECT_EQ (slot.chains[0].noiseSeed[0], seed);
}

// The generator is the Numerical Recipes LCG from the channel's seed through Paul Kellet's
// refined pink filter, computed here independently in double precision.
TEST (MicChainNoise, FollowsTheLcgAndKelletFilter)
{
    MicSlot slot = makeSlot (48000, 7, 8.0f, 0.0f, 0.0f, true);
    const double amplitude = std::pow (10.0, (18.0 - 112.0) / 20.0);

    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        std::uint32_t seed = ch == 0 ? 22222u : 77777u;
        double b[7] = {};
        double largestError = 0.0;

        for (int n = 0; n < 5000; ++n)
        {
            seed = seed * 1664525u + 1013904223u;
            const double white = static_cast<double> (seed >> 8) / 8388608.0 - 1.0;
            b[0] = 0.99886 * b[0] + white * 0.0555179;
            b[1] = 0.99332 * b[1] + white * 0.0750759;
            b[2] = 0.96900 * b[2] + white * 0.1538520;
            b[3] = 0.86650 * b[3] + white * 0.3104856;
            b[4] = 0.55000 * b[4] + white * 0.5329522;
            b[5] = -0.7616 * b[5] - white * 0.0168980;
            const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
            b[6] = white * 0.115926;

            const float y = slot.chains[0].processSample (0.0f, ch);
            largestError = std::max (largestError, std::abs (y / (0.2 * amplitude) - pink));
        }

        // Float arithmetic in the chain: a few units in the last place of states that
        // reach about 10. A coefficient off in its fourth digit errs by 1e-4 or more.
        EXPECT_LT (largestError, 2e-5);

        EXPECT_EQ (slot.chains[0].noiseSeed[ch], seed);
    }
}

// Pink noise has equal power in every octave; white noise would rise 3 dB per octave.
TEST (MicChainNoise, SelfNoiseIsPink)
{
    MicSlot slot = makeSlot (48000, 9, 8.0f, 0.0f, 0.0f, true);
    std::vector<double> noise;
    const std::size_t size = 8192;

    for (long n = 0; n < 48000 * 4; ++n)
    {
        const float y = slot.processSample (0.0f, 0, true);
        if (n >= 48000)
            noise.push_back (y);
    }

    const auto power = test::averagePowerBins (noise, size);
    const double binHz = 48000.0 / static_cast<double> (size);
    std::vector<double> octaves;

    for (double low = 100; low * 2 < 24000; low *= 2)
    {
        double sum = 0;
        for (auto k = static_cast<std::size_t> (std::ceil (low / binHz)); static_cast<double> (k) * binHz < low * 2; ++k)
            sum += power[k];
        octaves.push_back (10 * std::log10 (sum));
    }

    // The filter is pink within about +-0.5 dB; the estimate from ~17 segments adds up
    // to 0.5 dB in the lowest octave (some 600 bin estimates).
    for (std::size_t i = 1; i < octaves.size(); ++i)
    {
        SCOPED_TRACE ("octave from " + std::to_string (100 << i) + " Hz");
        EXPECT_NEAR (octaves[i], octaves[0], 1.0);
    }

    // No offset: the mean is negligible against the level.
    double mean = 0, square = 0;
    for (double y : noise)
    {
        mean += y;
        square += y * y;
    }
    mean /= static_cast<double> (noise.size());
    EXPECT_LT (std::abs (mean), 0.1 * std::sqrt (square / static_cast<double> (noise.size())));
}

// The analytic response is what a listener measures through the chain (saturation off).
TEST (MicSlotResponse, MatchesTheMeasuredGain)
{
    struct Case
    {
        int model;
        float distanceCm, angleDeg;
        double sampleRate;
    };

    const Case cases[] = {
        { 0, 8, 0, 48000 }, { 2, 2, 30, 48000 }, { 5, 15, 60, 44100 }, { 8, 30, 90, 48000 }, { 9, 4, 10, 96000 },
    };

    for (const auto& c : cases)
        for (double f : { 40.0, 120.0, 1000.0, 5000.0, 11000.0, 17000.0 })
        {
            SCOPED_TRACE ("model " + std::to_string (c.model) + " at " + std::to_string (c.sampleRate) + " Hz, probe "
                          + std::to_string (f) + " Hz");
            MicSlot slot = makeSlot (c.sampleRate, c.model, c.distanceCm, c.angleDeg, 0.0f);
            const double analyticDb = toDb (std::abs (slot.responseAt (f)));
            const double measuredDb = measureGainDb ([&] (float x) { return slot.processSample (x, 0, true); }, f,
                                                     c.sampleRate, test::settleSamples (c.sampleRate), test::windowSamples (f, c.sampleRate));

            // Float rounding between up to ten sections stays far below 0.01 dB.
            EXPECT_NEAR (measuredDb, analyticDb, 0.01);
        }
}

TEST (MicSlotResponse, SharedUnitDelayGivesTheSameBitsAsPerSectionEvaluation)
{
    // The engine evaluates many sections at one frequency from one unit delay; that must
    // give exactly what evaluating every section on its own gives.
    const MicSlot slot = makeSlot (44100, 7, 3.0f, 40.0f);
    const MicChain& chain = slot.chains[0];

    for (double f : { 0.0, 20.0, 333.3, 4410.0, 20000.0, 22050.0, 30000.0 })
    {
        SCOPED_TRACE (f);
        std::complex<double> h (static_cast<double> (chain.level), 0.0);
        for (int i = 0; i < chain.bandCount; ++i)
            h = h * chain.bands[i].responseAt (f, chain.sampleRate);
        h = h * chain.proximityShelf.responseAt (f, chain.sampleRate);
        h = h * chain.offAxisShelf.responseAt (f, chain.sampleRate);

        const UnitDelay u = unitDelayAt (f, 44100);
        for (const auto r : { slot.responseAt (f), slot.responseAtZ (u.z, u.z2), chain.responseAt (f) })
        {
            EXPECT_EQ (r.real(), h.real());
            EXPECT_EQ (r.imag(), h.imag());
        }
    }
}

TEST (MicSlotResponse, DuringAFadeOnlyTheActiveChainCounts)
{
    MicSlot slot = makeSlot (48000, 1);
    const auto oldModel = slot.responseAt (1000);
    slot.requestModel (8);
    slot.updateCoefficients();
    ASSERT_LT (slot.fadePosition, 1.0f);

    for (double f : { 100.0, 1000.0, 8000.0 })
    {
        const auto h = slot.responseAt (f);
        EXPECT_EQ (h, slot.chains[slot.active].responseAt (f));
        EXPECT_NE (h, slot.chains[slot.previous].responseAt (f));
    }
    EXPECT_EQ (slot.chains[slot.previous].responseAt (1000), oldModel);
}
