/*
    TaluveroVoiceEditor: the plug-in's window, 1000 x 690 and fixed. The header
    with the title, preset box and the "TERMOS" and "SOBRE" buttons, the two
    microphone panels, the response graph, six knobs with the polarity, self-noise
    and source controls, the level meter and the footer note; a 33 ms timer keeps
    them current and re-checks the terms of use, and the consent screen covers
    the window while no acceptance is on record.
*/
#pragma once

#include "Knob.h"
#include "Meter.h"
#include "MicPanel.h"
#include "MouseDownListener.h"
#include "ResponseView.h"
#include "TaluveroVoiceProcessor.h"
#include "TermsOverlay.h"
#include "VoiceLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace taluvero
{

// The About box's text: name and version, the copyright line, and the two notes on
// the emulated microphones.
juce::String aboutMessage();

// The footer's one line: the trademark note, three spaces, the copyright line.
juce::String footerText();

class TaluveroVoiceEditor : public juce::AudioProcessorEditor,
                            public juce::Timer,
                            private juce::FocusChangeListener
{
public:
    static constexpr int windowWidth = 1000;
    static constexpr int windowHeight = 690;
    static constexpr int timerIntervalMs = 33;

    explicit TaluveroVoiceEditor (TaluveroVoiceProcessor& processorToEdit);
    ~TaluveroVoiceEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void focusOfChildComponentChanged (FocusChangeType cause) override;

    // Lays a new consent screen over the whole window; an open one is replaced.
    void showTermsOverlay (bool viewOnly);

    // The alert with the product, version and the notes on the emulated microphones.
    void showAboutBox();

    TaluveroVoiceProcessor& processor;
    VoiceLookAndFeel lookAndFeel;
    juce::ComboBox presetBox;
    juce::TextButton termsButton;
    juce::TextButton aboutButton;
    MicPanel micPanelA;
    MicPanel micPanelB;
    ResponseView responseView;
    Knob blendKnob;
    Knob delayKnob;
    Knob lowCutKnob;
    Knob inputKnob;
    Knob outputKnob;
    Knob mixKnob;
    juce::TextButton polarityButton;
    juce::ToggleButton noiseButton;
    juce::Label sourceLabel;
    juce::ComboBox sourceBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> invertAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> noiseAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> sourceAttachment;
    Meter meter;
    std::unique_ptr<TermsOverlay> termsOverlay;
    int lastProgram = -1;

private:
    using SafeEditor = juce::Component::SafePointer<TaluveroVoiceEditor>;

    // The consent screen's done step: reads the record back into the processor and
    // posts the screen's removal, since the screen is still inside its own click.
    void onTermsClosed (SafeEditor safeEditor);
    static void removeTermsOverlay (SafeEditor safeEditor);

    // While processing is off and no screen is open: an acceptance on record switches
    // processing on, otherwise the mandatory screen is shown.
    void checkTermsOnRecord();

    // While a consent screen is shown, keyboard focus that has come to rest on a
    // control under it, on the window itself or on the window around it moves to the
    // screen's terms text.
    void keepKeyboardFocusOnTermsOverlay();
    void globalFocusChanged (juce::Component* focusedComponent) override;

    // After a screen that held the focus is gone: the control that had it before the
    // screen came, or else the window itself, where no key changes a setting.
    void giveFocusBackAfterTermsOverlay();

    void onPresetChosen();

    // Heard for every part of the window: a click that lands on no control leaves the
    // keyboard focus on the window itself.
    void takeFocusOnClickWhereNoControlIs (const juce::MouseEvent& e);
    MouseDownListener clicks { [this] (const juce::MouseEvent& e) { takeFocusOnClickWhereNoControlIs (e); } };

    juce::Component::SafePointer<juce::Component> focusBeforeTermsOverlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TaluveroVoiceEditor)
};

} // namespace taluvero
