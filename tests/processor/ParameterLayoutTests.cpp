/*
    The parameters as the host and the editor see them on a real processor:
    identifiers, names, ranges, defaults, value texts, typed values and the
    choice lists.
*/
#include "ParameterLayout.h"
#include "TaluveroVoiceProcessor.h"
#include "TypedTexts.h"

#include <gtest/gtest.h>

namespace taluvero
{
namespace
{

// Builds a juce::String from UTF-8 bytes, so expected texts with a degree sign or accented letters
// compare as the characters the parameters produce.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// One row per parameter in host order. Start, end, interval and skew are compared exactly with the
// parameter's NormalisableRange, and defaultText is what a freshly built processor shows for it.
struct ParameterRow
{
    const char* id;
    const char* name;
    float start, end, interval, skew;
    float defaultValue; // in the parameter's own unit
    const char* defaultText;
};

// Float parameters carry their range; choices and switches a range of 0..n-1 with step 1.
const ParameterRow parameterTable[] = {
    { "micA",    "Mic A",                 0,   9,   1,    1,   0,   "TL Live 835" },
    { "distA",   "Mic A Distance",        2,   30,  0.1f, 0.5f, 8,  "8.0 cm" },
    { "angleA",  "Mic A Angle",           0,   90,  1,    1,   0,   "0°" },
    { "colourA", "Mic A Colour",          0,   1,   0.01f, 1,  0.5f, "50 %" },
    { "micB",    "Mic B",                 0,   9,   1,    1,   4,   "TL Studio 87" },
    { "distB",   "Mic B Distance",        2,   30,  0.1f, 0.5f, 15, "15.0 cm" },
    { "angleB",  "Mic B Angle",           0,   90,  1,    1,   0,   "0°" },
    { "colourB", "Mic B Colour",          0,   1,   0.01f, 1,  0.5f, "50 %" },
    { "blend",   "Blend A/B",             0,   1,   0.01f, 1,  0,   "0 %" },
    { "delayB",  "Mic B Delay",           0,   5,   0.01f, 0.6f, 0, "0.00 ms" },
    { "invertB", "Mic B Polarity Invert", 0,   1,   1,    1,   0,   "Off" },
    { "source",  "Recorded With",         0,   11,  1,    1,   0,   "Neutro (sem correção)" },
    { "lowCut",  "Low Cut",               20,  300, 1,    0.5f, 20, "Off" },
    { "noise",   "Self Noise",            0,   1,   1,    1,   0,   "Off" },
    { "input",   "Input",                 -24, 24,  0.1f, 1,   0,   "0.0 dB" },
    { "output",  "Output",                -24, 24,  0.1f, 1,   0,   "0.0 dB" },
    { "mix",     "Mix",                   0,   1,   0.01f, 1,  1,   "100 %" },
};

// Each test gets its own freshly constructed processor, so every parameter starts at its default.
class ParameterLayoutTest : public testing::Test
{
protected:
    // Looks a parameter up by ID in the processor's value tree state; a failed lookup is reported
    // with the ID in the message.
    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = processor.apvts.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // Takes a value in the parameter's own unit, maps it to 0..1 through the range (skew
    // included), and asks for its text. For example, distA 8 goes to its normalised position and
    // comes back as "8.0 cm". maximumLength is passed straight through so tests can show it is
    // ignored.
    juce::String textOf (const char* id, float value, int maximumLength = 1024)
    {
        auto& p = parameter (id);
        return p.getText (p.convertTo0to1 (value), maximumLength);
    }

    // Holds the processor under test; every helper in this fixture reads its value tree state.
    TaluveroVoiceProcessor processor;
};

// Checks that the host's list, the parameterIds list and the table above agree entry for entry,
// and that each parameter's metadata, range, default and default text match its row.
TEST_F (ParameterLayoutTest, HostSeesSeventeenParametersInTableOrder)
{
    const auto& parameters = processor.getParameters();
    // Asserted first, because the loop indexes the 17-row table with the host's indices.
    ASSERT_EQ (parameters.size(), 17);
    // The table and parameterIds must have the same length, or index i would be valid in one and
    // not the other.
    ASSERT_EQ (std::size (parameterTable), parameterIds.size());

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);
        // getParameters yields plain AudioProcessorParameter pointers. Only the ranged type
        // exposes the ID, range and unit conversions checked below.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (p->paramID, row.id);
        EXPECT_STREQ (parameterIds[static_cast<std::size_t> (i)], row.id);
        EXPECT_EQ (p->getVersionHint(), 1);
        // 100 characters is more than the longest name in the table ("Mic B Polarity Invert", 21),
        // so the name is never cut.
        EXPECT_EQ (p->getName (100), row.name);
        // The label is empty because the unit is part of each value text ("8.0 cm", "0.0 dB"), not
        // a separate label.
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);

        // Ranges and defaults are the table's floats exactly.
        const auto& range = p->getNormalisableRange();
        // EXPECT_EQ on floats is exact, so the layout must pass the very same float literals, such
        // as 0.1f and 0.5f, that the table holds.
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        EXPECT_EQ (range.interval, row.interval);
        EXPECT_EQ (range.skew, row.skew);
        EXPECT_FALSE (range.symmetricSkew);
        // getDefaultValue is normalised, so it is mapped back into the unit before the exact
        // comparison. distA's default of 8 has to survive its 0.5 skew with no rounding.
        EXPECT_EQ (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue);
        // The raw atomic that the audio code reads holds the same unit value as the default, not
        // its 0..1 form.
        EXPECT_EQ (processor.apvts.getRawParameterValue (row.id)->load(), row.defaultValue);

        // What a new instance shows.
        EXPECT_EQ (p->getCurrentValueAsText(), utf8 (row.defaultText));
    }
}

// Each of the 17 IDs appears in exactly one of the three lists: three choices, two switches,
// twelve floats.
TEST_F (ParameterLayoutTest, ParameterKindsMatchTheirValues)
{
    for (const char* id : { "micA", "micB", "source" })
        EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (&parameter (id)), nullptr) << id;

    for (const char* id : { "invertB", "noise" })
        EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&parameter (id)), nullptr) << id;

    for (const char* id : { "distA", "angleA", "colourA", "distB", "angleB", "colourB", "blend", "delayB", "lowCut", "input", "output", "mix" })
        EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (&parameter (id)), nullptr) << id;
}

// One expected value text, with the value given in the parameter's own unit.
struct TextCase
{
    const char* id;
    float value;
    const char* text;
};

// Each value text follows the rule for its unit. Distances have one decimal, angles and percents
// are whole numbers, delays have two decimals, gains carry "+" above zero but not at zero, the
// bottom of the low cut reads "Off", and choices and switches show their list entry.
TEST_F (ParameterLayoutTest, ValueTextsFollowTheirRules)
{
    const TextCase cases[] = {
        { "distA",   8.0f,   "8.0 cm" },
        { "distA",   30.0f,  "30.0 cm" },
        { "distB",   2.0f,   "2.0 cm" },
        { "distB",   12.3f,  "12.3 cm" },
        { "angleA",  45.0f,  "45°" },
        { "angleB",  90.0f,  "90°" },
        { "colourA", 0.5f,   "50 %" },
        { "colourB", 0.07f,  "7 %" },
        { "blend",   0.35f,  "35 %" },
        { "mix",     1.0f,   "100 %" },
        { "mix",     0.0f,   "0 %" },
        { "delayB",  0.0f,   "0.00 ms" },
        { "delayB",  5.0f,   "5.00 ms" },
        { "delayB",  1.25f,  "1.25 ms" },
        { "lowCut",  20.0f,  "Off" },
        { "lowCut",  21.0f,  "21 Hz" },
        { "lowCut",  80.0f,  "80 Hz" },
        { "lowCut",  300.0f, "300 Hz" },
        { "input",   3.0f,   "+3.0 dB" },
        { "input",   0.0f,   "0.0 dB" },
        { "input",   -6.0f,  "-6.0 dB" },
        { "output",  24.0f,  "+24.0 dB" },
        { "output",  -24.0f, "-24.0 dB" },
        { "output",  0.1f,   "+0.1 dB" },
        { "micA",    9.0f,   "TL Stage Condenser 105" },
        { "micB",    0.0f,   "TL Live 835" },
        { "source",  6.0f,   "Neumann U 47 (válvula) (real)" },
        { "source",  11.0f,  "Headset / notebook" },
        { "invertB", 1.0f,   "On" },
        { "noise",   1.0f,   "On" },
    };

    for (const auto& c : cases)
    {
        // Labels each failure with the ID and value, because one loop covers every case.
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        EXPECT_EQ (textOf (c.id, c.value), utf8 (c.text));
        // The texts are never shortened, whatever length the caller allows.
        EXPECT_EQ (textOf (c.id, c.value, 2), utf8 (c.text));
        // A length of 0 is the extreme case of that rule: the full text still comes back.
        EXPECT_EQ (textOf (c.id, c.value, 0), utf8 (c.text));
    }
}

// Calls the formatting functions directly to probe where rounding flips. The low cut still reads
// "Off" at 20.5 but shows "21 Hz" at 20.51.
TEST (ValueTextFunctions, EdgesOfEachRule)
{
    EXPECT_EQ (formatLowCut (20.0f, 0), "Off");
    EXPECT_EQ (formatLowCut (20.5f, 0), "Off");
    EXPECT_EQ (formatLowCut (20.51f, 0), "21 Hz");
    // Zero has no sign, and a negative value keeps its minus even when it rounds to a single
    // tenth.
    EXPECT_EQ (formatDecibels (0.0f, 0), "0.0 dB");
    EXPECT_EQ (formatDecibels (-0.1f, 0), "-0.1 dB");
    // Angles round to whole degrees: 44.6 shows as 45.
    EXPECT_EQ (formatDegrees (44.6f, 0), juce::String::fromUTF8 ("45°"));
    // Percent scales 0..1 by 100 and rounds: 0.994 gives 99.4, which shows as 99; 0.995 gives
    // 99.5, which shows as 100.
    EXPECT_EQ (formatPercent (0.994f, 0), "99 %");
    EXPECT_EQ (formatPercent (0.995f, 0), "100 %");
    // Two decimals of milliseconds: 0.0051 shows as 0.01.
    EXPECT_EQ (formatMilliseconds (0.0051f, 0), "0.01 ms");
    // One decimal of centimetres: 29.96 rounds up to "30.0".
    EXPECT_EQ (formatCentimetres (29.96f, 0), "30.0 cm");
}

// Read-back values are snapped float grid points: 1e-4 is far below the finest interval (0.01)
// and far above the float rounding of a grid point at these magnitudes (below 1e-5).
constexpr float readBackTolerance = 1.0e-4f;

// What a host's "type a value" field sets: the parameter's value for the text, through its range.
TEST_F (ParameterLayoutTest, TypedTextsSetTheirValues)
{
    // Each entry names a parameter, the text a user types and the unit value that text must set.
    for (const auto& t : test::typedTexts)
    {
        SCOPED_TRACE (juce::String (t.id) + " \"" + utf8 (t.text) + "\"");
        auto& p = parameter (t.id);
        // getValueForText answers a normalised value, so it is mapped back into the unit before
        // comparing with the expected value.
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (utf8 (t.text))), t.expected, readBackTolerance);
    }
}

// Every value text of every float parameter, at every step of its range, reads back as the
// value that wrote it: as written, with a comma as decimal mark, and without its unit.
TEST_F (ParameterLayoutTest, EveryValueTextReadsBackAsItsValue)
{
    // Only the twelve float parameters are walked. Choices and switches have no numeric text to
    // round-trip.
    for (const char* id : test::floatParameterIds)
    {
        SCOPED_TRACE (id);
        auto& p = parameter (id);
        const auto& range = p.getNormalisableRange();
        // Counts the grid steps, with roundToInt absorbing the error of the float division. distA
        // gives (30 - 2) / 0.1 = 280 steps, so there are 281 grid points.
        const auto steps = juce::roundToInt ((range.end - range.start) / range.interval);

        for (int i = 0; i <= steps; ++i)
        {
            // convertTo0to1 snaps to the interval, so each i lands on one grid point.
            const auto normalised = p.convertTo0to1 (range.start + static_cast<float> (i) * range.interval);
            // The reference value is the snapped value read back from the normalised form, not
            // start + i * interval, whose float product can differ slightly.
            const auto value = p.convertFrom0to1 (normalised);
            const auto text = p.getText (normalised, 0);
            // Keeps only the leading number and sign: "+3.0 dB" becomes "+3.0", "12.3 cm" becomes
            // "12.3", and "Off" becomes empty.
            const auto bare = text.initialSectionContainingOnly ("+-0123456789.");

            for (const auto& typed : { text, text.replaceCharacter ('.', ','), bare })
            {
                if (typed.isEmpty()) // "Off" has no number to keep
                    continue;

                // readBack is the normalised value that the typed text selects.
                const auto readBack = p.getValueForText (typed);
                EXPECT_NEAR (p.convertFrom0to1 (readBack), value, readBackTolerance) << typed;
                // Reading the text back and formatting it again must give the same text, so typing
                // what is shown never moves the parameter.
                EXPECT_EQ (p.getText (readBack, 0), text) << typed;
            }
        }
    }
}

// Text without a value answers the parameter's present value, so whoever sets the answer
// (the host, the knob's value box) leaves the parameter exactly as it was.
TEST_F (ParameterLayoutTest, TextWithoutAValueLeavesTheParameterAsItWas)
{
    // Every float parameter is moved off its default first, so "unchanged" cannot be confused with
    // "reset to default".
    for (const char* id : test::floatParameterIds)
    {
        SCOPED_TRACE (id);
        auto& p = parameter (id);
        // setValueNotifyingHost takes a normalised value, so 0.37 is a position along each range,
        // not a unit value.
        p.setValueNotifyingHost (0.37f); // away from every default

        for (const char* text : test::textsWithoutValue)
            EXPECT_EQ (p.getValueForText (utf8 (text)), p.getValue()) << "\"" << text << "\"";
    }

    // The parameters are not reset between the two loops, so the float parameters here still sit
    // at 0.37 and the others at their defaults.
    for (const auto& t : test::textsForOtherParameters)
    {
        SCOPED_TRACE (juce::String (t.id) + " \"" + utf8 (t.text) + "\"");
        auto& p = parameter (t.id);
        EXPECT_EQ (p.getValueForText (utf8 (t.text)), p.getValue());
    }
}

// The parse functions return std::optional<float> in the unit the parameter stores. Percent
// divides by 100 whether or not "%" is present, a comma counts as a decimal mark, and "Off" is the
// low cut's bottom value of 20.
TEST (ValueFromTextFunctions, ReadOnlyWhatHoldsAValue)
{
    EXPECT_EQ (parseCentimetres ("8.0 cm"), 8.0f);
    EXPECT_EQ (parseDegrees (utf8 ("45°")), 45.0f);
    EXPECT_EQ (parsePercent ("50 %"), 0.5f);
    EXPECT_EQ (parsePercent ("50"), 0.5f);
    EXPECT_EQ (parseMilliseconds ("1,25 ms"), 1.25f);
    EXPECT_EQ (parseLowCut ("Off"), 20.0f);
    EXPECT_EQ (parseDecibels ("+3.0 dB"), 3.0f);

    // Out of range is still a value: the parameter's range clamps it.
    EXPECT_EQ (parseDecibels ("-99 dB"), -99.0f);
    // 250 % becomes 2.5, outside 0..1. The parser passes it on and the range clamps it later.
    EXPECT_EQ (parsePercent ("250 %"), 2.5f);

    // There is no value for text without a number, for an empty string, for "Off" outside the low
    // cut, or for a number followed by a unit that belongs to another parameter.
    EXPECT_EQ (parseCentimetres ("abc"), std::nullopt);
    EXPECT_EQ (parsePercent (""), std::nullopt);
    EXPECT_EQ (parseDecibels ("Off"), std::nullopt);
    EXPECT_EQ (parseLowCut ("80 dB"), std::nullopt);
}

// A choice's index is its position in these lists. The mic range 0..9 matches 10 entries, and the
// source range 0..11 matches 12.
TEST (ChoiceLists, FollowTheCatalogue)
{
    const char* const micNames[] = {
        "TL Live 835", "TL Stage 58", "TL Broadcast 7", "TL Radio 20", "TL Studio 87",
        "TL Tube 47", "TL Multi 414", "TL Pop 800", "TL Ribbon 121", "TL Stage Condenser 105",
    };
    const char* const sourceNames[] = {
        "Neutro (sem correção)",
        "Sennheiser e835 (real)", "Shure SM58 (real)", "Shure SM7B (real)", "Electro-Voice RE20 (real)",
        "Neumann U 87 Ai (real)", "Neumann U 47 (válvula) (real)", "AKG C414 (real)", "Sony C-800G (real)",
        "Royer R-121 (fita) (real)", "Neumann KMS 105 (real)",
        "Headset / notebook",
    };

    const auto mics = makeMicChoices();
    // Asserted before the loop, which indexes the fixed-size array of 10 names.
    ASSERT_EQ (mics.size(), 10);
    for (int i = 0; i < mics.size(); ++i)
        EXPECT_EQ (mics[i], utf8 (micNames[i])) << i;

    const auto sources = makeSourceChoices();
    // Asserted before the loop, which indexes the fixed-size array of 12 names.
    ASSERT_EQ (sources.size(), 12);
    for (int i = 0; i < sources.size(); ++i)
        EXPECT_EQ (sources[i], utf8 (sourceNames[i])) << i;
}

// The cast to a reference throws std::bad_cast if the parameter is not a choice. micA and micB
// share one list.
TEST_F (ParameterLayoutTest, ChoiceParametersOfferTheLists)
{
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (parameter ("micA")).choices, makeMicChoices());
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (parameter ("micB")).choices, makeMicChoices());
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (parameter ("source")).choices, makeSourceChoices());
}

// The raw value the processor reads is in the parameter's own unit.
TEST_F (ParameterLayoutTest, RawValuesAreInTheParametersOwnUnits)
{
    // The cases include a choice and a switch, whose raw values are their index or 0/1, not a
    // normalised fraction. For example, micB 7 reads 7, not 7/9.
    const std::pair<const char*, float> cases[] = {
        { "distA", 12.5f }, { "lowCut", 120.0f }, { "input", -7.5f },
        { "micB", 7.0f }, { "source", 11.0f }, { "invertB", 1.0f },
    };

    for (const auto& [id, value] : cases)
    {
        auto& p = parameter (id);
        // setValueNotifyingHost takes a normalised value, so the unit value is converted first.
        p.setValueNotifyingHost (p.convertTo0to1 (value));
        // Exact equality holds because each case value lies on its parameter's grid.
        EXPECT_EQ (processor.apvts.getRawParameterValue (id)->load(), value) << id;
    }
}

} // namespace
} // namespace taluvero
