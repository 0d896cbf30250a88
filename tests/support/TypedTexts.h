/*
    Texts a user types for a float parameter, in a host's "type a value" field or
    in a knob's value box, with the value each must set; and texts that hold no
    value and must leave the parameter as it was. Shared by the parameter tests
    and the knob tests, which type them through the two paths.
*/
#pragma once

namespace taluvero::test
{

inline constexpr const char* floatParameterIds[] = {
    "distA", "angleA", "colourA", "distB", "angleB", "colourB", "blend", "delayB", "lowCut", "input", "output", "mix",
};

struct TypedText
{
    const char* id;
    const char* text; // UTF-8
    float expected;   // in the parameter's own unit, after clamping and snapping to the interval
};

// The value texts themselves, the number without its unit, a comma as decimal mark, the unit
// in another letter case or without its space, and numbers outside the range.
inline constexpr TypedText typedTexts[] = {
    { "distA",   "8.0 cm",     8.0f },
    { "distA",   "12.3",       12.3f },
    { "distA",   "12,3 cm",    12.3f },
    { "distA",   " 7.5CM ",    7.5f },
    { "distA",   "1 cm",       2.0f },
    { "distA",   "100",        30.0f },
    { "distA",   "-4",         2.0f },
    { "distB",   "15.0 cm",    15.0f },
    { "distB",   "29,9",       29.9f },
    { "angleA",  "45°",        45.0f },
    { "angleA",  "45",         45.0f },
    { "angleA",  "45 °",       45.0f },
    { "angleA",  "44,6",       45.0f },
    { "angleA",  "120°",       90.0f },
    { "angleA",  "-10",        0.0f },
    { "angleB",  "90°",        90.0f },
    { "angleB",  "0",          0.0f },
    { "colourA", "50 %",       0.5f },
    { "colourA", "50",         0.5f },
    { "colourA", "50%",        0.5f },
    { "colourA", "7 %",        0.07f },
    { "colourA", "150 %",      1.0f },
    { "colourA", "-20",        0.0f },
    { "colourB", "100 %",      1.0f },
    { "colourB", "33",         0.33f },
    { "blend",   "35 %",       0.35f },
    { "blend",   "0",          0.0f },
    { "mix",     "50",         0.5f },
    { "mix",     "50 %",       0.5f },
    { "mix",     "0 %",        0.0f },
    { "mix",     "100 %",      1.0f },
    { "delayB",  "1.25 ms",    1.25f },
    { "delayB",  "1,25",       1.25f },
    { "delayB",  "0.00 ms",    0.0f },
    { "delayB",  "5.00 MS",    5.0f },
    { "delayB",  "9 ms",       5.0f },
    { "delayB",  "-1",         0.0f },
    { "lowCut",  "Off",        20.0f },
    { "lowCut",  "off",        20.0f },
    { "lowCut",  " OFF ",      20.0f },
    { "lowCut",  "80 Hz",      80.0f },
    { "lowCut",  "80",         80.0f },
    { "lowCut",  "80hz",       80.0f },
    { "lowCut",  "120,0 Hz",   120.0f },
    { "lowCut",  "10 Hz",      20.0f },
    { "lowCut",  "1000",       300.0f },
    { "input",   "+3.0 dB",    3.0f },
    { "input",   "3",          3.0f },
    { "input",   "-6.0 dB",    -6.0f },
    { "input",   "-6,5 dB",    -6.5f },
    { "input",   "0.0 dB",     0.0f },
    { "input",   "3 db",       3.0f },
    { "input",   "+30 dB",     24.0f },
    { "input",   "-99",        -24.0f },
    { "output",  "-24.0 dB",   -24.0f },
    { "output",  "+0,1",       0.1f },
};

// Texts that hold no value for any float parameter.
inline constexpr const char* textsWithoutValue[] = {
    "abc", "", "   ", "12abc", "1.2.3", "1,2.5", "--5", "+", ".", "nan", "inf", "1e3", "5 5", "% 50",
};

struct WrongText
{
    const char* id;
    const char* text;
};

// Texts that hold a value only for another parameter: a foreign unit, or "Off" away from the low cut.
inline constexpr WrongText textsForOtherParameters[] = {
    { "distA",  "8 ms" },   { "angleA", "45 %" },  { "colourB", "50 dB" }, { "mix",    "Off" },
    { "delayB", "1 cm" },   { "lowCut", "80 dB" }, { "lowCut",  "Offf" },  { "input",  "3 Hz" },
    { "output", "Off" },    { "blend",  "35°" },
};

} // namespace taluvero::test
