/*
    MicPanel: the window's card for microphone A or B. The model box grouped by
    category, the drawing, name, information line and description of the chosen
    model, and the distance, angle and colour knobs, all tinted with the accent
    of the model's category.
*/
#pragma once

#include "Knob.h"
#include "MicArt.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace taluvero
{

// "Dinâmico", "Condensador" or "Híbrido" for a MicCategory; empty for any other value.
juce::String getCategoryName (int category);

class MicPanel : public juce::Component
{
public:
    MicPanel (juce::AudioProcessorValueTreeState& apvts, bool isA);
    ~MicPanel() override;

    // Brings the shown model in line with the parameter; a single comparison while
    // the model is unchanged, so the editor's timer may call it on every tick.
    void refreshMicDescription();

    // The panel's opacity, clamped into [0.35, 1]; moves of 0.01 or less are ignored
    // so that a steady blend causes no repaints.
    void setPanelAlpha (float a);

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::AudioProcessorValueTreeState& apvts;
    const bool isA;
    const juce::String paramId; // "micA" or "micB"

    juce::ComboBox modelBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> modelAttachment;

    MicArt art;
    juce::Label nameLabel;
    juce::Label infoLabel;
    juce::Label descriptionLabel;

    Knob distanceKnob;
    Knob angleKnob;
    Knob colourKnob;

    juce::Colour accent { 0u }; // of the shown model's category
    float alpha = 1.0f;         // last applied by setPanelAlpha
    int shownModel = -1;        // nothing shown yet, so the first refresh always updates

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MicPanel)
};

} // namespace taluvero
