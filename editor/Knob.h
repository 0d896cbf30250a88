/*
    Knob: the window's continuous control. A caption above a rotary slider with
    its value box below, bound to one float parameter of the processor's tree.
*/
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace taluvero
{

class Knob : public juce::Component
{
public:
    Knob (juce::AudioProcessorValueTreeState& apvts, const char* paramId, const juce::String& caption);
    ~Knob() override;

    void resized() override;

    // Stored on the slider's `accent` property, where the look-and-feel reads it.
    void setAccent (juce::Colour colour);

    juce::Slider slider;
    juce::Label label;
    std::unique_ptr<juce::SliderParameterAttachment> attachment; // empty when paramId names no parameter

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

} // namespace taluvero
