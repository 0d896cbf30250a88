/*
    VoiceLookAndFeel: the window's one dark look. The palette every window part
    takes its colours from, the category accents, the per-control `accent`
    property, the font functions, and the look-and-feel that sets the
    framework's colour table and draws buttons, toggles, combo boxes, pop-up
    lists, rotary knobs and knob value boxes, and makes the combo boxes' texts.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taluvero
{

// The palette.
inline const juce::Colour bgColour          { 0xff0b0b0du };
inline const juce::Colour panelTopColour    { 0xff18181cu };
inline const juce::Colour panelBottomColour { 0xff111114u };
inline const juce::Colour lineColour        { 0xff2a2a30u };
inline const juce::Colour inkColour         { 0xffe9e4dau };
inline const juce::Colour mutedColour       { 0xff8d8a84u };
inline const juce::Colour goldColour        { 0xffd9b46cu };
inline const juce::Colour goldLightColour   { 0xfff3dcaau };
inline const juce::Colour goldDarkColour    { 0xff8a6a32u };
inline const juce::Colour dynamicAccent     { 0xff7fb2e0u };
inline const juce::Colour hybridAccent      { 0xffe0895eu };
inline const juce::Colour meterLowColour    { 0xff6fbf73u };
inline const juce::Colour meterHighColour   { 0xffe05a4eu };

// The accent of a MicCategory: blue for dynamic, orange for hybrid, gold otherwise.
juce::Colour getCategoryAccent (int category);

// The component's `accent` property (an ARGB word stored as an int), gold when absent.
juce::Colour getAccentColour (const juce::Component& component);

// The window's texts are UTF-8 literals.
inline juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// "Segoe UI" for all interface text, "Georgia" for titles, where the system has
// them. Elsewhere the open faces compiled into the plug-in stand in, drawn to
// nearly the same widths: Selawik for "Segoe UI", Gelasio for "Georgia". A font
// of a stand-in carries its face with it and keeps it through a change of
// height, kerning or horizontal scale, but not of style: ask for bold through
// getUiFont and for italic through getItalicFont, never through the font's own
// restyling calls, which look the face up by name and miss it.
juce::Font getUiFont (float height, bool bold);
juce::Font getTitleFont (float height);

// The italic of a window font: Gelasio Italic for Gelasio, Selawik (which has no
// italic) slanted, and the framework's italic of an installed face.
juce::Font getItalicFont (const juce::Font& font);

// The choice behind getUiFont and getTitleFont, given the names of the installed faces.
juce::Font makeUiFont (const juce::StringArray& installedFaces, float height, bool bold);
juce::Font makeTitleFont (const juce::StringArray& installedFaces, float height);

class VoiceLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VoiceLookAndFeel();
    ~VoiceLookAndFeel() override = default;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    // Every box's text, which repaints its box when the mouse comes onto it or leaves it.
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;

    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
};

} // namespace taluvero
