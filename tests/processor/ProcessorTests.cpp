/*
    The audio processor on real signals: fixed answers, bus layouts, the settings
    snapshot, pass-through before the terms are accepted, equality with a directly
    driven engine after acceptance (every block size, mono and stereo), meters,
    odd buffers, and every factory preset on voice and noise.
*/
#include "ParameterLayout.h"
#include "Preset.h"
#include "ProcessorFixture.h"
#include "TaluveroVoiceProcessor.h"
#include "TermsStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace taluvero
{
namespace
{

// Used by every processor and reference engine here, so both sides run at the same rate.
constexpr double sampleRate = 48000.0;

using test::setParameter;

// Builds a layout with exactly one input bus and one output bus, as the processor declares.
juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

// Fills a buffer from a mono source, each channel a slightly different gain so channels differ.
void fill (juce::AudioBuffer<float>& buffer, const std::vector<float>& source, std::size_t offset)
{
    // Channel ch is scaled by 1 - 0.2 * ch (1.0, 0.8, 0.6, 0.4), and the modulo wraps the source
    // when the offset runs past its end.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, source[(offset + static_cast<std::size_t> (i)) % source.size()] * (1.0f - 0.2f * static_cast<float> (ch)));
}

// Checks the processor's constant answers: its name, zero tail, no MIDI in or out, an editor, no
// bypass parameter, one enabled stereo bus each way that cannot be added or removed, and zero
// latency after prepareToPlay.
TEST (ProcessorBasics, FixedAnswers)
{
    TaluveroVoiceProcessor p;
    EXPECT_EQ (p.getName(), "Taluvero Voice");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getBypassParameter(), nullptr);

    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.getBus (true, 0)->isEnabledByDefault());
    EXPECT_FALSE (p.canAddBus (true));
    EXPECT_FALSE (p.canRemoveBus (false));

    p.prepareToPlay (sampleRate, 512);
    EXPECT_EQ (p.getLatencySamples(), 0);
}

// Only matching mono/mono and stereo/stereo layouts are accepted. A disabled side, a mismatch, a
// surround set, or two discrete channels (a different set from stereo, despite having two
// channels) is refused.
TEST (ProcessorBasics, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    const struct
    {
        Set in, out;
        bool accepted;
    } cases[] = {
        { Set::mono(),     Set::mono(),          true },
        { Set::stereo(),   Set::stereo(),        true },
        { Set::stereo(),   Set::mono(),          false },
        { Set::mono(),     Set::stereo(),        false },
        { Set::disabled(), Set::stereo(),        false },
        { Set::disabled(), Set::mono(),          false },
        { Set::stereo(),   Set::disabled(),      false },
        { Set::disabled(), Set::disabled(),      false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::createLCR(), Set::createLCR(),    false },
        { Set::discreteChannels (2), Set::discreteChannels (2), false },
    };

    TaluveroVoiceProcessor p;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.in.getDescription() + " -> " + c.out.getDescription()).toStdString());
        EXPECT_EQ (p.checkBusesLayoutSupported (layoutOf (c.in, c.out)), c.accepted);
    }

    // The framework asks the same question when a host changes the layout.
    EXPECT_TRUE (p.setBusesLayout (layoutOf (Set::mono(), Set::mono())));
    // The refused layout leaves the mono layout from the previous line in place, so one output
    // channel remains.
    EXPECT_FALSE (p.setBusesLayout (layoutOf (Set::stereo(), Set::mono())));
    EXPECT_EQ (p.getTotalNumOutputChannels(), 1);
}

TEST (ProcessorBasics, EngineSettingsComeFromEveryParameter)
{
    TaluveroVoiceProcessor p;
    // Every one of the 17 parameters is moved away from its default.
    const std::pair<const char*, float> values[] = {
        { "micA", 3 }, { "distA", 12.5f }, { "angleA", 33 }, { "colourA", 0.21f }, { "micB", 8 },
        { "distB", 27.1f }, { "angleB", 71 }, { "colourB", 0.83f }, { "blend", 0.44f }, { "delayB", 2.5f },
        { "invertB", 1 }, { "source", 11 }, { "lowCut", 150 }, { "noise", 1 }, { "input", -7.5f },
        { "output", 6.2f }, { "mix", 0.61f },
    };

    for (const auto& [id, value] : values)
        setParameter (p, id, value);

    // Reads the raw value that the snapshot should copy. Values such as 0.21 may be snapped to the
    // grid, so these are compared with what the parameter holds rather than with the literal.
    const auto raw = [&p] (const char* id) { return p.apvts.getRawParameterValue (id)->load(); };
    const EngineSettings s = p.getEngineSettings();
    EXPECT_EQ (s.micA, 3);
    EXPECT_EQ (s.distA, raw ("distA"));
    // Whole-number values lie exactly on integer grids, so the literal itself is the expected
    // value.
    EXPECT_EQ (s.angleA, 33.0f);
    EXPECT_EQ (s.colourA, raw ("colourA"));
    EXPECT_EQ (s.micB, 8);
    EXPECT_EQ (s.distB, raw ("distB"));
    EXPECT_EQ (s.angleB, 71.0f);
    EXPECT_EQ (s.colourB, raw ("colourB"));
    EXPECT_EQ (s.blend, raw ("blend"));
    EXPECT_EQ (s.delayB, raw ("delayB"));
    EXPECT_TRUE (s.invertB);
    EXPECT_EQ (s.source, 11);
    EXPECT_EQ (s.lowCut, 150.0f);
    EXPECT_TRUE (s.noise);
    EXPECT_EQ (s.input, raw ("input"));
    EXPECT_EQ (s.output, raw ("output"));
    EXPECT_EQ (s.mix, raw ("mix"));

    // The float values are the parameters' own (on their grids), not some other rounding.
    EXPECT_NEAR (s.distA, 12.5f, 1e-5f);
    EXPECT_NEAR (s.input, -7.5f, 1e-5f);
}

TEST (ProcessorBasics, ConstructorReadsTheTermsRecord)
{
    test::forgetTerms();
    EXPECT_FALSE (TaluveroVoiceProcessor().termsAccepted.load());

    saveTermsAcceptance();
    EXPECT_TRUE (TaluveroVoiceProcessor().termsAccepted.load());

    test::forgetTerms();
    EXPECT_FALSE (TaluveroVoiceProcessor().termsAccepted.load());
}

// Tests that need processing set termsAccepted directly rather than writing the stored record.
class ProcessorAudio : public testing::Test
{
protected:
    void SetUp() override { test::forgetTerms(); }

    // Applies matching input and output sets first, because prepareToPlay works with whatever
    // layout is in place.
    void prepare (int channels, int blockSize)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        ASSERT_TRUE (processor.setBusesLayout (layoutOf (set, set)));
        processor.prepareToPlay (sampleRate, blockSize);
    }

    TaluveroVoiceProcessor processor;
};

// Without acceptance the audio comes back bit for bit even under program 1, while both meters
// still follow the input. Each block the level becomes max(previous * 0.9, block peak); for
// example, a level of 0.4 followed by a block peaking at 0.1 gives 0.36.
TEST_F (ProcessorAudio, BeforeAcceptanceAudioPassesUnchangedAndMetersMove)
{
    ASSERT_FALSE (processor.termsAccepted.load());
    // Program 1 would change the sound if processing ran, so unchanged output shows that it did
    // not.
    processor.setCurrentProgram (1); // settings that would change the sound
    prepare (2, 256);

    const auto voice = test::makeVoice (sampleRate, 48000);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    float expectedIn = 0.0f, loudest = 0.0f;

    // Only whole blocks are used: 48000 / 256 gives 187 blocks, and the leftover samples are
    // skipped.
    for (std::size_t offset = 0; offset + 256 <= voice.size(); offset += 256)
    {
        fill (buffer, voice, offset);
        // The input is copied before processing, since processBlock works in place.
        juce::AudioBuffer<float> original (buffer);
        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));

        // The peak is the larger of the two channels' absolute peaks for the block.
        const float peak = std::max (original.getMagnitude (0, 0, 256), original.getMagnitude (1, 0, 256));
        expectedIn = std::max (expectedIn * 0.9f, peak);
        ASSERT_EQ (processor.inputLevel.load(), expectedIn);
        // The output meter equals the input meter because the audio passed through unchanged.
        ASSERT_EQ (processor.outputLevel.load(), expectedIn);
        loudest = std::max (loudest, expectedIn);
    }

    EXPECT_GT (loudest, 0.3f); // the voice peaks at 0.5
}

// The reference: an engine driven directly the way the processor is meant to drive it.
struct DirectEngine
{
    // Prepares the engine before giving it settings, the same order the processor is expected to
    // use.
    DirectEngine (int channels, const EngineSettings& s)
    {
        engine.prepare (sampleRate, channels);
        engine.update (s);
    }

    // Splits the buffer into 32-sample sub-blocks, passing the settings before each one. 100
    // samples run as 32, 32, 32 and 4, and at most two channels are processed.
    void processBlock (juce::AudioBuffer<float>& buffer, const EngineSettings& s)
    {
        const int channels = std::min (buffer.getNumChannels(), 2);

        for (int start = 0; start < buffer.getNumSamples(); start += 32)
        {
            const int length = std::min (32, buffer.getNumSamples() - start);
            engine.update (s);
            // Zero-initialised, so with one channel the second pointer stays null.
            float* pointers[2] = {};
            for (int ch = 0; ch < channels; ++ch)
                pointers[ch] = buffer.getWritePointer (ch, start);
            engine.process (pointers, channels, length);
        }
    }

    VoiceEngine engine;
};

struct BlockCase
{
    int channels;
    int blockSize;
};

// Produces test names such as "Mono1" or "Stereo512".
std::string blockCaseName (const testing::TestParamInfo<BlockCase>& param)
{
    return (param.param.channels == 1 ? "Mono" : "Stereo") + std::to_string (param.param.blockSize);
}

class ProcessorMatchesEngine : public testing::TestWithParam<BlockCase>
{
};

// Same code path and the same float operations in the same order: the results must agree
// bit for bit, so the tolerance is zero. Parameters move between blocks (blend and delay
// ramps, a model change, the low cut), which makes the sub-block boundaries audible in the
// numbers: a different split would not match.
TEST_P (ProcessorMatchesEngine, AfterAcceptance)
{
    const auto [channels, blockSize] = GetParam();
    // The stored record is forgotten before construction, and acceptance is then set on the flag
    // directly.
    test::forgetTerms();
    TaluveroVoiceProcessor processor;
    processor.termsAccepted = true;
    processor.setCurrentProgram (1);
    setParameter (processor, "source", 3.0f);
    setParameter (processor, "delayB", 1.3f);

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    ASSERT_TRUE (processor.setBusesLayout (layoutOf (set, set)));
    processor.prepareToPlay (sampleRate, blockSize);
    // The reference uses the processor's settings at this moment, so both start from the same
    // state.
    DirectEngine reference (channels, processor.getEngineSettings());

    const auto voice = test::makeVoice (sampleRate, 24000);
    juce::AudioBuffer<float> buffer (channels, blockSize), expected (channels, blockSize);
    juce::MidiBuffer midi;
    // At least six blocks, so the moves at one third and two thirds fall on different blocks. 4800
    // samples is 0.1 s; a block size of 512 gives max(6, 9) = 9 blocks, with moves at blocks 3 and
    // 6.
    const int totalBlocks = std::max (6, 4800 / blockSize);
    double outputEnergy = 0.0;

    for (int block = 0; block < totalBlocks; ++block)
    {
        // Parameter moves between blocks, at different moments for different block sizes.
        if (block == totalBlocks / 3)
        {
            setParameter (processor, "blend", 0.8f);
            setParameter (processor, "delayB", 4.0f);
            setParameter (processor, "micA", 6.0f);
        }
        if (block == 2 * totalBlocks / 3)
        {
            setParameter (processor, "lowCut", 140.0f);
            setParameter (processor, "invertB", 1.0f);
            setParameter (processor, "mix", 0.6f);
        }

        fill (buffer, voice, static_cast<std::size_t> (block * blockSize));
        expected.makeCopyOf (buffer);
        processor.processBlock (buffer, midi);
        // The settings are read after the processor's block, but nothing changes them during a
        // block, so they are the ones the processor used.
        reference.processBlock (expected, processor.getEngineSettings());

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), expected.getSample (ch, i)) << "block " << block << " ch " << ch << " i " << i;

        // Sums channel 0's RMS per block, only to prove the output was not silent.
        outputEnergy += buffer.getRMSLevel (0, 0, blockSize);
    }

    EXPECT_GT (outputEnergy, 0.0); // something was processed
}

// Block sizes 1, 31, 32, 100 and 512 fall below, at and above the 32-sample sub-block and leave
// remainders, in mono and stereo.
INSTANTIATE_TEST_SUITE_P (BlockSizes, ProcessorMatchesEngine,
                          testing::Values (BlockCase { 1, 1 }, BlockCase { 1, 31 }, BlockCase { 1, 32 }, BlockCase { 1, 100 }, BlockCase { 1, 512 },
                                           BlockCase { 2, 1 }, BlockCase { 2, 31 }, BlockCase { 2, 32 }, BlockCase { 2, 100 }, BlockCase { 2, 512 }),
                          blockCaseName);

TEST_F (ProcessorAudio, ProcessingChangesTheSoundAfterAcceptance)
{
    processor.termsAccepted = true;
    // Program 0's low cut is at 80 Hz.
    processor.setCurrentProgram (0); // low cut at 80 Hz
    prepare (1, 480);

    // A 40 Hz hum is strongly cut by the 80 Hz fourth-order low cut.
    juce::AudioBuffer<float> buffer (1, 480);
    juce::MidiBuffer midi;
    double inRms = 0.0, outRms = 0.0;
    // n keeps counting across blocks, so the sine continues without phase jumps at block edges.
    long n = 0;

    for (int block = 0; block < 100; ++block)
    {
        for (int i = 0; i < 480; ++i, ++n)
            buffer.setSample (0, i, 0.5f * std::sin (2.0f * 3.14159265f * 40.0f * static_cast<float> (n) / 48000.0f));

        const double in = buffer.getRMSLevel (0, 0, 480);
        processor.processBlock (buffer, midi);

        // Only the second half second is measured, after the filter's start-up transient has
        // passed.
        if (block >= 50)
        {
            inRms += in;
            outRms += buffer.getRMSLevel (0, 0, 480);
        }
    }

    // One octave below its corner a fourth-order Butterworth high-pass cuts 24 dB; 12 dB is a safe floor.
    EXPECT_LT (outRms / inRms, 0.25);
}

TEST_F (ProcessorAudio, EmptyBlockOnlyDecaysTheMeters)
{
    processor.termsAccepted = true;
    prepare (2, 64);

    juce::AudioBuffer<float> loud (2, 64);
    juce::MidiBuffer midi;
    const auto voice = test::makeVoice (sampleRate, 4800);
    fill (loud, voice, 1000);
    processor.processBlock (loud, midi);

    const float in = processor.inputLevel.load(), out = processor.outputLevel.load();
    ASSERT_GT (in, 0.0f);
    ASSERT_GT (out, 0.0f);

    // Two channels and zero samples.
    juce::AudioBuffer<float> empty (2, 0);
    processor.processBlock (empty, midi);
    EXPECT_EQ (processor.inputLevel.load(), in * 0.9f);
    EXPECT_EQ (processor.outputLevel.load(), out * 0.9f);

    // Zero channels and 64 samples: a second decay on top of the first.
    juce::AudioBuffer<float> noChannels (0, 64);
    processor.processBlock (noChannels, midi);
    EXPECT_EQ (processor.inputLevel.load(), in * 0.9f * 0.9f);
}

TEST_F (ProcessorAudio, MetersFallByTheFactorPerBlock)
{
    prepare (1, 16);
    juce::AudioBuffer<float> buffer (1, 16);
    juce::MidiBuffer midi;
    buffer.clear();
    buffer.setSample (0, 5, -0.8f);
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.inputLevel.load(), 0.8f);

    float expected = 0.8f;
    for (int block = 0; block < 20; ++block)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        expected *= 0.9f;
        ASSERT_EQ (processor.inputLevel.load(), expected);
        ASSERT_EQ (processor.outputLevel.load(), expected);
    }
}

TEST_F (ProcessorAudio, OnlyTheFirstTwoOfMoreChannelsAreProcessedAndMetered)
{
    processor.termsAccepted = true;
    processor.setCurrentProgram (6);
    prepare (2, 128);
    DirectEngine reference (2, processor.getEngineSettings());

    const auto voice = test::makeVoice (sampleRate, 9600);
    juce::AudioBuffer<float> buffer (4, 128);
    juce::AudioBuffer<float> expected (2, 128);
    juce::MidiBuffer midi;

    for (int block = 0; block < 20; ++block)
    {
        fill (buffer, voice, static_cast<std::size_t> (block * 128));
        // Channel 2 is scaled down further, so its content differs from every other channel.
        buffer.applyGain (2, 0, 128, 0.1f);
        buffer.setSample (3, 7, 0.99f); // a peak the meters must not see
        juce::AudioBuffer<float> original (buffer);
        // The reference sees only the first two channels.
        for (int ch = 0; ch < 2; ++ch)
            expected.copyFrom (ch, 0, buffer, ch, 0, 128);

        processor.processBlock (buffer, midi);
        reference.processBlock (expected, processor.getEngineSettings());

        for (int i = 0; i < 128; ++i)
        {
            ASSERT_EQ (buffer.getSample (0, i), expected.getSample (0, i));
            ASSERT_EQ (buffer.getSample (1, i), expected.getSample (1, i));
            ASSERT_EQ (buffer.getSample (2, i), original.getSample (2, i));
            ASSERT_EQ (buffer.getSample (3, i), original.getSample (3, i));
        }

        // The first two channels stay below 0.9, so a level at or above it could only come from
        // channel 3.
        ASSERT_LT (processor.inputLevel.load(), 0.9f);
    }
}

TEST_F (ProcessorAudio, ClearBufferMetersSilenceInAndSelfNoiseOut)
{
    processor.termsAccepted = true;
    setParameter (processor, "micA", 4.0f); // a condenser: dynamic models have no self-noise
    setParameter (processor, "noise", 1.0f);
    prepare (2, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    for (int block = 0; block < 50; ++block)
    {
        buffer.clear(); // flagged as clear
        processor.processBlock (buffer, midi);
        ASSERT_EQ (processor.inputLevel.load(), 0.0f);
    }

    // After 50 blocks the output meter and the last buffer both carry the self-noise.
    EXPECT_GT (processor.outputLevel.load(), 0.0f);
    EXPECT_GT (buffer.getMagnitude (0, 0, 256), 0.0f);
}

TEST_F (ProcessorAudio, MonoBufferOnStereoPreparedProcessorTouchesOneChannel)
{
    processor.termsAccepted = true;
    prepare (2, 64);
    DirectEngine reference (2, processor.getEngineSettings());

    const auto voice = test::makeVoice (sampleRate, 4800);
    juce::AudioBuffer<float> buffer (1, 64), expected (1, 64);
    juce::MidiBuffer midi;

    for (int block = 0; block < 10; ++block)
    {
        fill (buffer, voice, static_cast<std::size_t> (block * 64));
        expected.makeCopyOf (buffer);
        processor.processBlock (buffer, midi);
        reference.processBlock (expected, processor.getEngineSettings());

        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (0, i), expected.getSample (0, i));
    }
}

// Every factory preset on a voice-like signal and on white noise: what a listener would
// notice first is silence, a blast or a broken (NaN) output.
std::string presetCaseName (const testing::TestParamInfo<std::tuple<int, int>>& param)
{
    // Produces test names such as "Program3Voice" or "Program3Noise".
    return "Program" + std::to_string (std::get<0> (param.param)) + (std::get<1> (param.param) == 0 ? "Voice" : "Noise");
}

class FactoryPresetLevels : public testing::TestWithParam<std::tuple<int, int>>
{
};

TEST_P (FactoryPresetLevels, StayWithinSaneBounds)
{
    const auto [program, signal] = GetParam();
    test::forgetTerms();
    TaluveroVoiceProcessor processor;
    processor.termsAccepted = true;
    processor.setCurrentProgram (program);
    // No layout is set, so the default stereo buses give two channels.
    processor.prepareToPlay (sampleRate, 512);

    // Two seconds is 96000 samples. Only whole 512-sample blocks run, 187 of them, and the last
    // 256 samples are unused.
    const int length = 2 * static_cast<int> (sampleRate);
    // Signal 0 is the voice at amplitude 0.5; signal 1 is white noise at 0.25.
    const auto input = signal == 0 ? test::makeVoice (sampleRate, length, 0.5f) : test::makeWhiteNoise (length, 0.25f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double inEnergy = 0.0, outEnergy = 0.0;
    float outPeak = 0.0f;

    for (int start = 0; start + 512 <= length; start += 512)
    {
        fill (buffer, input, static_cast<std::size_t> (start));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                inEnergy += static_cast<double> (buffer.getSample (ch, i)) * buffer.getSample (ch, i);

        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                const float y = buffer.getSample (ch, i);
                // std::isfinite rejects NaN and infinity alike, and the failure names the sample.
                ASSERT_TRUE (std::isfinite (y)) << "sample " << start + i;
                outEnergy += static_cast<double> (y) * y;
                outPeak = std::max (outPeak, std::abs (y));
            }
    }

    // A microphone emulation colours the voice; it neither mutes it nor adds more than a
    // few dB. Bounds: level change within -20..+10 dB, peak below +6 dBFS for input peaks of
    // -6 dBFS (voice) and -12 dBFS (noise).
    const double gainDb = 10.0 * std::log10 (outEnergy / inEnergy);
    EXPECT_GT (gainDb, -20.0);
    EXPECT_LT (gainDb, 10.0);
    // 2.0 is +6 dBFS as a linear amplitude.
    EXPECT_LT (outPeak, 2.0f);
    EXPECT_TRUE (std::isfinite (processor.outputLevel.load()));
    // Records the measured gain in the test report, so levels can be compared across presets.
    RecordProperty ("gainDb", std::to_string (gainDb));
}

// 10 programs times 2 signals gives 20 cases.
INSTANTIATE_TEST_SUITE_P (AllPresets, FactoryPresetLevels,
                          testing::Combine (testing::Range (0, 10), testing::Values (0, 1)),
                          presetCaseName);

} // namespace
} // namespace taluvero
