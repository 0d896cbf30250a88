/*
    Knob: construction, binding and layout.
*/
#include "Knob.h"

#include "VoiceLookAndFeel.h"

namespace taluvero
{

// When paramId names no parameter, both lookups come back empty, so the slider is still styled and
// shown but has no attachment and no double-click default.
Knob::Knob (juce::AudioProcessorValueTreeState& apvts, const char* paramId, const juce::String& caption)
{
    if (auto* parameter = apvts.getParameter (paramId))
        attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, slider, apvts.undoManager);

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The value box sits below the dial, stays editable (the false is the read-only flag) and is
    // 80 by 16 pixels.
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 16);

    // A 270 degree sweep from 225 to 495 degrees that stops at its ends.
    slider.setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);

    // Alt with a double-click returns the slider to the parameter's default, converted from its 0
    // to 1 form into the real range; a default of 0.5 on a 0 to 10 range gives 5.
    if (auto* parameter = apvts.getParameter (paramId))
        slider.setDoubleClickReturnValue (true, static_cast<double> (parameter->convertFrom0to1 (parameter->getDefaultValue())),
                                          juce::ModifierKeys::altModifier);

    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (getUiFont (10.5f, true).withExtraKerningFactor (0.1f));
    label.setColour (juce::Label::textColourId, inkColour.withAlpha (0.8f));

    addAndMakeVisible (slider);
    addAndMakeVisible (label);
}

Knob::~Knob()
{
    // The binding goes first, while both ends still exist.
    attachment.reset();
}

void Knob::resized()
{
    // The caption takes the top 16 pixels, or all of a shorter knob; a 100-pixel knob gives 16 to
    // the label and 84 to the slider, and a 10-pixel one gives the slider nothing.
    const int h = juce::jmin (getHeight(), 16);
    label.setBounds (0, 0, getWidth(), h);
    slider.setBounds (0, h, getWidth(), getHeight() - h);
}

void Knob::setAccent (juce::Colour colour)
{
    // Setting the property does not repaint by itself, hence the explicit repaint.
    slider.getProperties().set ("accent", static_cast<int> (colour.getARGB()));
    slider.repaint();
}

} // namespace taluvero
