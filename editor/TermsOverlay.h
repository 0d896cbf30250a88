/*
    TermsOverlay: the consent screen that covers the whole window and shows the
    terms of use in Portuguese, English, Spanish or Italian. In its mandatory
    mode the user ticks the consent box and accepts, which records the
    acceptance; in its read-only mode it only shows the text and closes. It
    works from the keyboard: Tab in reading order, space on its check box and
    buttons, the scroll keys on the text, and a gold mark round the control
    that Tab or Shift-Tab moved the focus to. Also the language list, the
    choice of the default language, the screen's texts and the terms texts
    compiled into the plug-in.
*/
#pragma once

#include "MouseDownListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace taluvero
{

// The screen's texts in one language (UTF-8).
struct TermsScreenTexts
{
    const char* title;
    const char* subtitle;
    const char* consent;
    const char* accept;
    const char* close;
};

// One row per language, in the order of languageNames.
extern const std::array<TermsScreenTexts, 4> termsStrings;

// The language box's items: Portuguese (Brazil), English, Spanish, Italian.
juce::StringArray languageNames();

// The language index for the system's display language; Portuguese unless the
// language is Spanish, Italian or English.
int defaultLanguageIndex();
int defaultLanguageIndex (const juce::String& displayLanguage);

// The terms of use in a language (Portuguese for any index other than 1 to 3);
// empty if the text is not compiled in.
juce::String termsTextFor (int languageIndex);

// A control that reports how it gained the keyboard focus. The framework tells the
// cause only to the control itself: its parent hears of focus entering or leaving it,
// not of focus moving between its children.
template <typename ControlType>
class FocusReportingControl : public ControlType
{
public:
    std::function<void (juce::Component::FocusChangeType)> onFocusGained;

protected:
    void focusGained (juce::Component::FocusChangeType cause) override
    {
        ControlType::focusGained (cause);

        if (onFocusGained)
            onFocusGained (cause);
    }
};

class TermsOverlay : public juce::Component
{
public:
    TermsOverlay (std::function<void()> onAccepted, bool viewOnly);
    ~TermsOverlay() override;

    // Shows the texts of one language (index clamped into 0 to 3); leaves the tick
    // and the accept button's state alone.
    void applyLanguage (int index);

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    // Space clicks the focused check box or button; arrows, Page Up/Down and Home/End
    // scroll the terms text while it has focus.
    bool keyPressed (const juce::KeyPress& key) override;

    // The focus mark goes when the focus leaves the screen.
    void focusOfChildComponentChanged (FocusChangeType cause) override;

    std::function<void()> onAccepted; // called when the screen is done with
    const bool viewOnly;

    juce::Label titleLabel;
    juce::Label subtitleLabel;
    FocusReportingControl<juce::ComboBox> languageBox;
    FocusReportingControl<juce::TextEditor> termsText;
    FocusReportingControl<juce::ToggleButton> consentBox;  // mandatory mode only
    FocusReportingControl<juce::TextButton> acceptButton;  // mandatory mode only; enabled while consentBox is ticked
    FocusReportingControl<juce::TextButton> closeButton;   // read-only mode only

private:
    juce::Viewport* termsView() const;

    // The mark shows only where Tab or Shift-Tab put the focus: a mouse user, or focus
    // placed by the window, sees the screen unmarked.
    void markFocus (juce::Component* control);
    juce::Rectangle<int> focusMarkArea (const juce::Component& control) const;

    juce::Component::SafePointer<juce::Component> markedControl;

    // Any mouse button pressed on the screen, its controls included, takes the mark away.
    MouseDownListener mousePresses { [this] (const juce::MouseEvent&) { markFocus (nullptr); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TermsOverlay)
};

} // namespace taluvero
