/*
    TermsOverlay: the consent screen that covers the whole window and shows the
    terms of use in Portuguese, English, Spanish or Italian. In its mandatory
    mode the user ticks the consent box and accepts, which records the
    acceptance; in its read-only mode it only shows the text and closes. It
    works from the keyboard: Tab in reading order, space on its check box and
    buttons, the scroll keys on the text. Also the language list, the choice
    of the default language, the screen's texts and the terms texts compiled
    into the plug-in.
*/
#pragma once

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

class TermsOverlay : public juce::Component
{
public:
    TermsOverlay (std::function<void()> onAccepted, bool viewOnly);
    ~TermsOverlay() override;

    // Shows the texts of one language (index clamped into 0 to 3); leaves the tick
    // and the accept button's state alone.
    void applyLanguage (int index);

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Space clicks the focused check box or button; arrows, Page Up/Down and Home/End
    // scroll the terms text while it has focus.
    bool keyPressed (const juce::KeyPress& key) override;

    std::function<void()> onAccepted; // called when the screen is done with
    const bool viewOnly;

    juce::Label titleLabel;
    juce::Label subtitleLabel;
    juce::ComboBox languageBox;
    juce::TextEditor termsText;
    juce::ToggleButton consentBox;  // mandatory mode only
    juce::TextButton acceptButton;  // mandatory mode only; enabled while consentBox is ticked
    juce::TextButton closeButton;   // read-only mode only

private:
    juce::Viewport* termsView() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TermsOverlay)
};

} // namespace taluvero
