/*
    Factory presets as programs: names, what selecting a program writes (and what
    it leaves alone), how it reaches the host, and out-of-range indices.
*/
#include "ParameterLayout.h"
#include "Preset.h"
#include "ProcessorFixture.h"
#include "TaluveroVoiceProcessor.h"

#include <gtest/gtest.h>

#include <map>

namespace taluvero
{
namespace
{

// Program names in program-index order. Several contain non-ASCII characters, so comparisons go
// through fromUTF8.
const char* const presetNames[] = {
    "Voz ao vivo (Live 835)",
    "Live 835 + Studio 87 (corpo)",
    "Palco clássico (Stage 58)",
    "Podcast (Broadcast 7)",
    "Locução de rádio (Radio 20)",
    "Estúdio limpo (Studio 87)",
    "Vintage quente (Tube 47)",
    "Pop moderno (Pop 800)",
    "Fita + condensador (121 + 414)",
    "Mão de estúdio (Stage Cond 105)",
};

// The twelve parameters a preset sets, and the five it never touches.
const char* const presetIds[] = { "micA", "distA", "angleA", "colourA", "micB", "distB", "angleB", "colourB", "blend", "delayB", "invertB", "lowCut" };
// Together with presetIds these name all 17 parameters, each exactly once.
const char* const keptIds[] = { "source", "noise", "input", "output", "mix" };

// Returns a preset's value for one of the twelve written parameters, in the unit the raw parameter
// holds: choice indices as floats and the invert switch as 0 or 1. map::at throws
// std::out_of_range for any other ID, such as "source".
float presetValue (const EngineSettings& s, const juce::String& id)
{
    const std::map<juce::String, float> values {
        { "micA", static_cast<float> (s.micA) }, { "distA", s.distA }, { "angleA", s.angleA }, { "colourA", s.colourA },
        { "micB", static_cast<float> (s.micB) }, { "distB", s.distB }, { "angleB", s.angleB }, { "colourB", s.colourB },
        { "blend", s.blend }, { "delayB", s.delayB }, { "invertB", s.invertB ? 1.0f : 0.0f }, { "lowCut", s.lowCut },
    };
    return values.at (id);
}

// Snapping to a parameter's grid in single precision (start + interval * steps) may land
// one float step beside the table's value: 0.01f * 40 is 0.39999998, not 0.4f.
constexpr float gridTolerance = 1.0e-6f;

// Builds on test::ProcessorFixture, whose processor, rawValue and setParameter these tests use.
class PresetTest : public test::ProcessorFixture
{
protected:
    // The text the host or editor would show for the parameter's current value.
    juce::String text (const char* id) { return processor.apvts.getParameter (id)->getCurrentValueAsText(); }

    // Collects raw values in parameterIds order, so one vector comparison covers the whole
    // parameter state.
    std::vector<float> allValues()
    {
        std::vector<float> v;
        for (const char* id : parameterIds)
            v.push_back (rawValue (id));
        return v;
    }

    // Moves the five parameters that presets leave alone away from their defaults.
    void moveKeptParameters()
    {
        // Each value differs from its table default (source 0, noise Off, input and output 0 dB,
        // mix 100 %), so a preset that reset any of them would show up.
        setParameter ("source", 5.0f);
        setParameter ("noise", 1.0f);
        setParameter ("input", 4.5f);
        setParameter ("output", -3.2f);
        setParameter ("mix", 0.73f);
    }
};

TEST_F (PresetTest, TenProgramsWithTheirNames)
{
    ASSERT_EQ (processor.getNumPrograms(), 10);
    // The program count and the preset table must agree, or the name checks below would index past
    // one of them.
    ASSERT_EQ (getPresets().size(), 10u);

    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (processor.getProgramName (i), juce::String::fromUTF8 (presetNames[i])) << i;
        EXPECT_STREQ (getPresets()[static_cast<std::size_t> (i)].name, presetNames[i]);
    }
}

TEST_F (PresetTest, EveryPresetValueLiesOnItsParameterGrid)
{
    for (const auto& preset : getPresets())
        for (const char* id : presetIds)
        {
            auto* p = processor.apvts.getParameter (id);
            const float v = presetValue (preset.settings, id);
            // A round trip through the normalised form snaps to the grid. An off-grid value, such
            // as a distance of 12.34, would come back as 12.3 and fail by far more than the
            // tolerance.
            EXPECT_NEAR (p->convertFrom0to1 (p->convertTo0to1 (v)), v, gridTolerance) << preset.name << " " << id;
        }
}

TEST_F (PresetTest, PresetsCarryDefaultsOutsideTheirTwelveFields)
{
    // A default-constructed EngineSettings gives the reference values for the five fields presets
    // do not set.
    const EngineSettings defaults;

    for (const auto& preset : getPresets())
    {
        EXPECT_EQ (preset.settings.source, defaults.source);
        EXPECT_EQ (preset.settings.noise, defaults.noise);
        EXPECT_EQ (preset.settings.input, defaults.input);
        EXPECT_EQ (preset.settings.output, defaults.output);
        EXPECT_EQ (preset.settings.mix, defaults.mix);
    }
}

TEST_F (PresetTest, SelectingEachProgramSetsTwelveValuesAndKeepsTheOtherFive)
{
    moveKeptParameters();
    // Captured after moving the five parameters, in keptIds order, so that kept[k] pairs with
    // keptIds[k].
    const std::vector<float> kept { rawValue ("source"), rawValue ("noise"), rawValue ("input"), rawValue ("output"), rawValue ("mix") };

    // Backwards, so that every selection changes something.
    for (int i = 9; i >= 0; --i)
    {
        SCOPED_TRACE (i);
        processor.setCurrentProgram (i);
        EXPECT_EQ (processor.getCurrentProgram(), i);

        for (const char* id : presetIds)
            EXPECT_NEAR (rawValue (id), presetValue (getPresets()[static_cast<std::size_t> (i)].settings, id), gridTolerance) << id;

        for (std::size_t k = 0; k < std::size (keptIds); ++k)
            EXPECT_EQ (rawValue (keptIds[k]), kept[k]) << keptIds[k];
    }
}

// Checks the value texts after a program change, with rounding and choice names as shown to the
// user.
TEST_F (PresetTest, ProgramsShowAsTheUserExpects)
{
    processor.setCurrentProgram (1);
    EXPECT_EQ (text ("blend"), "35 %");
    EXPECT_EQ (text ("lowCut"), "70 Hz");
    EXPECT_EQ (text ("micA"), "TL Live 835");
    EXPECT_EQ (text ("distA"), "5.0 cm");
    EXPECT_EQ (text ("micB"), "TL Studio 87");
    EXPECT_EQ (text ("distB"), "15.0 cm");

    processor.setCurrentProgram (9);
    EXPECT_EQ (text ("micA"), "TL Stage Condenser 105");
    EXPECT_EQ (text ("micB"), "TL Live 835");
    EXPECT_EQ (text ("distA"), "5.0 cm");
    EXPECT_EQ (text ("distB"), "5.0 cm");
    EXPECT_EQ (text ("colourA"), "40 %");
    EXPECT_EQ (text ("colourB"), "40 %");
}

TEST_F (PresetTest, NewProcessorReportsProgramZeroWithParameterDefaults)
{
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (rawValue ("distA"), 8.0f);
    EXPECT_EQ (rawValue ("colourA"), 0.5f);
    EXPECT_EQ (rawValue ("lowCut"), 20.0f);
}

TEST_F (PresetTest, IndicesOutsideTheTableChangeNothing)
{
    // Program 3 plus a moved distA gives a state that matches no preset, so any write by a bad
    // index would be visible.
    processor.setCurrentProgram (3);
    setParameter ("distA", 22.0f);
    const auto before = allValues();

    // Covers one past the end, -1, further past the end, and both int extremes.
    for (int index : { 10, -1, 11, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
    {
        SCOPED_TRACE (index);
        processor.setCurrentProgram (index);
        processor.applyPreset (index);
        EXPECT_EQ (allValues(), before);
        EXPECT_EQ (processor.getCurrentProgram(), 3);
        // The name of an index outside the table is an empty string.
        EXPECT_EQ (processor.getProgramName (index), juce::String());
    }
}

TEST_F (PresetTest, ReselectingTheCurrentProgramAppliesItAgain)
{
    processor.setCurrentProgram (4);
    setParameter ("distA", 22.0f);
    setParameter ("blend", 0.9f);

    processor.setCurrentProgram (4);
    EXPECT_EQ (rawValue ("distA"), 4.0f);
    // A tolerance is needed because program 4's blend of 0.25 is snapped to the 0.01 grid.
    EXPECT_NEAR (rawValue ("blend"), 0.25f, gridTolerance);

    setParameter ("distA", 22.0f);
    processor.applyPreset (4);
    EXPECT_EQ (rawValue ("distA"), 4.0f);
}

TEST_F (PresetTest, ApplyPresetMakesItTheCurrentProgram)
{
    processor.applyPreset (6);
    EXPECT_EQ (processor.getCurrentProgram(), 6);
}

// The host must hear about each of the twelve values, without change gestures.
class RecordingListener : public juce::AudioProcessorListener
{
public:
    // Records parameter indices in the order the host is told about them.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.push_back (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // Begins and ends share one counter, because the test only needs to know that neither
    // happened.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }

    std::vector<int> changed;
    int gestures = 0;
};

TEST_F (PresetTest, ProgramChangeNotifiesTheHostOfTheTwelveParametersInOrder)
{
    // The listener is attached only around the program change, so only that change's notifications
    // are recorded.
    RecordingListener listener;
    processor.addListener (&listener);
    processor.setCurrentProgram (2);
    processor.removeListener (&listener);

    // Index 11 is source and indices 13 to 16 are the other kept parameters, so only the twelve
    // written indices appear, in ascending order.
    EXPECT_EQ (listener.changed, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12 }));
    EXPECT_EQ (listener.gestures, 0);
}

} // namespace
} // namespace taluvero
