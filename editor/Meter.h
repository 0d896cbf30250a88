/*
    Meter: the input and output peak levels as two narrow bars, "IN" and "OUT",
    on a fixed -60 to 0 dB scale. It draws exactly the two values its owner last
    wrote; it has no timer, ballistics or peak hold of its own.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taluvero
{

class Meter : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;

    float inLevel = 0.0f;  // linear peak, 1 = full scale
    float outLevel = 0.0f;
};

} // namespace taluvero
