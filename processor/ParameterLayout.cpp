/*
    The parameter table: one row per parameter in host order, with its range
    (start, end, interval, skew), default, value text and the reading of typed text.
*/
#include "ParameterLayout.h"

#include "MicModel.h"

#include <memory>
#include <vector>

namespace taluvero
{

namespace
{

using Range = juce::NormalisableRange<float>;
using StringFromValue = juce::String (*) (float, int);
using ValueFromText = std::optional<float> (*) (const juce::String&);
using ParameterList = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

// The framework's value-from-string function answers a float, so it cannot say that a text
// holds no value. The host's typed values and the knob's value box both reach the parameter
// through getValueForText; there, text without a value answers the present value, which
// leaves the parameter as it was.
class FloatParameter final : public juce::AudioParameterFloat
{
public:
    FloatParameter (const char* id, const char* parameterName, Range parameterRange, float defaultValue,
                    StringFromValue toText, ValueFromText fromText)
        : juce::AudioParameterFloat (juce::ParameterID { id, 1 }, parameterName, parameterRange, defaultValue,
                                     juce::AudioParameterFloatAttributes().withStringFromValueFunction (toText)),
          valueFromText (fromText)
    {
    }

    float getValueForText (const juce::String& text) const override
    {
        if (const auto typed = valueFromText (text))
            return convertTo0to1 (*typed);

        return convertTo0to1 (get()); // exactly what getValue answers
    }

private:
    ValueFromText valueFromText;
};

std::unique_ptr<juce::RangedAudioParameter> floatParameter (const char* id, const char* name, Range range, float defaultValue,
                                                            StringFromValue toText, ValueFromText fromText)
{
    return std::make_unique<FloatParameter> (id, name, range, defaultValue, toText, fromText);
}

std::unique_ptr<juce::RangedAudioParameter> choiceParameter (const char* id, const char* name,
                                                             const juce::StringArray& items, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, items, defaultIndex);
}

std::unique_ptr<juce::RangedAudioParameter> boolParameter (const char* id, const char* name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue);
}

} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    ParameterList p;
    p.push_back (choiceParameter ("micA",    "Mic A",                 makeMicChoices(), 0));
    p.push_back (floatParameter  ("distA",   "Mic A Distance",        Range (2.0f, 30.0f, 0.1f, 0.5f),   8.0f,  formatCentimetres,  parseCentimetres));
    p.push_back (floatParameter  ("angleA",  "Mic A Angle",           Range (0.0f, 90.0f, 1.0f, 1.0f),   0.0f,  formatDegrees,      parseDegrees));
    p.push_back (floatParameter  ("colourA", "Mic A Colour",          Range (0.0f, 1.0f, 0.01f, 1.0f),   0.5f,  formatPercent,      parsePercent));
    p.push_back (choiceParameter ("micB",    "Mic B",                 makeMicChoices(), 4));
    p.push_back (floatParameter  ("distB",   "Mic B Distance",        Range (2.0f, 30.0f, 0.1f, 0.5f),   15.0f, formatCentimetres,  parseCentimetres));
    p.push_back (floatParameter  ("angleB",  "Mic B Angle",           Range (0.0f, 90.0f, 1.0f, 1.0f),   0.0f,  formatDegrees,      parseDegrees));
    p.push_back (floatParameter  ("colourB", "Mic B Colour",          Range (0.0f, 1.0f, 0.01f, 1.0f),   0.5f,  formatPercent,      parsePercent));
    p.push_back (floatParameter  ("blend",   "Blend A/B",             Range (0.0f, 1.0f, 0.01f, 1.0f),   0.0f,  formatPercent,      parsePercent));
    p.push_back (floatParameter  ("delayB",  "Mic B Delay",           Range (0.0f, 5.0f, 0.01f, 0.6f),   0.0f,  formatMilliseconds, parseMilliseconds));
    p.push_back (boolParameter   ("invertB", "Mic B Polarity Invert", false));
    p.push_back (choiceParameter ("source",  "Recorded With",         makeSourceChoices(), 0));
    p.push_back (floatParameter  ("lowCut",  "Low Cut",               Range (20.0f, 300.0f, 1.0f, 0.5f), 20.0f, formatLowCut,       parseLowCut));
    p.push_back (boolParameter   ("noise",   "Self Noise",            false));
    p.push_back (floatParameter  ("input",   "Input",                 Range (-24.0f, 24.0f, 0.1f, 1.0f), 0.0f,  formatDecibels,     parseDecibels));
    p.push_back (floatParameter  ("output",  "Output",                Range (-24.0f, 24.0f, 0.1f, 1.0f), 0.0f,  formatDecibels,     parseDecibels));
    p.push_back (floatParameter  ("mix",     "Mix",                   Range (0.0f, 1.0f, 0.01f, 1.0f),   1.0f,  formatPercent,      parsePercent));
    return juce::AudioProcessorValueTreeState::ParameterLayout (p.begin(), p.end());
}

juce::StringArray makeMicChoices()
{
    juce::StringArray items;

    for (const auto& model : getMicModels())
        items.add (juce::String::fromUTF8 (model.name));

    return items;
}

juce::StringArray makeSourceChoices()
{
    juce::StringArray items;
    items.add (juce::String::fromUTF8 ("Neutro (sem correção)"));

    for (const auto& model : getMicModels())
        items.add (juce::String::fromUTF8 (model.reference) + " (real)");

    items.add ("Headset / notebook");
    return items;
}

juce::String formatCentimetres (float value, int)
{
    return juce::String (static_cast<double> (value), 1) + " cm";
}

juce::String formatDegrees (float value, int)
{
    return juce::String (juce::roundToInt (value)) + juce::String::fromUTF8 ("°");
}

juce::String formatPercent (float value, int)
{
    return juce::String (juce::roundToInt (value * 100.0f)) + " %";
}

juce::String formatMilliseconds (float value, int)
{
    return juce::String (static_cast<double> (value), 2) + " ms";
}

// The engine switches the low cut on only above 20.5 Hz, so "Off" shows exactly when it is bypassed.
juce::String formatLowCut (float value, int)
{
    if (value <= 20.5f)
        return "Off";

    return juce::String (juce::roundToInt (value)) + " Hz";
}

juce::String formatDecibels (float value, int)
{
    return (value > 0.0f ? "+" : "") + juce::String (static_cast<double> (value), 1) + " dB";
}

namespace
{

// A number as the value texts write it: an optional sign, digits with at most one decimal
// mark (point or comma), then optionally the unit; spaces around either are ignored.
std::optional<float> readNumber (const juce::String& text, const char* unit)
{
    auto number = text.trim();
    const auto unitText = juce::String::fromUTF8 (unit);

    if (number.endsWithIgnoreCase (unitText))
        number = number.dropLastCharacters (unitText.length()).trimEnd();

    auto c = number.getCharPointer();

    if (*c == '+' || *c == '-')
        ++c;

    int digits = 0, marks = 0;

    for (; ! c.isEmpty(); ++c)
    {
        if (*c >= '0' && *c <= '9')
            ++digits;
        else if ((*c == '.' || *c == ',') && marks == 0)
            ++marks;
        else
            return std::nullopt;
    }

    if (digits == 0)
        return std::nullopt;

    return static_cast<float> (number.replaceCharacter (',', '.').getDoubleValue());
}

} // namespace

std::optional<float> parseCentimetres (const juce::String& text)
{
    return readNumber (text, "cm");
}

std::optional<float> parseDegrees (const juce::String& text)
{
    return readNumber (text, "°");
}

std::optional<float> parsePercent (const juce::String& text)
{
    if (const auto percent = readNumber (text, "%"))
        return *percent / 100.0f;

    return std::nullopt;
}

std::optional<float> parseMilliseconds (const juce::String& text)
{
    return readNumber (text, "ms");
}

// "Off" stands for every value up to 20.5 Hz; of those the range holds only its start, 20 Hz.
std::optional<float> parseLowCut (const juce::String& text)
{
    if (text.trim().equalsIgnoreCase ("Off"))
        return 20.0f;

    return readNumber (text, "Hz");
}

std::optional<float> parseDecibels (const juce::String& text)
{
    return readNumber (text, "dB");
}

} // namespace taluvero
