/*
    VoiceLookAndFeel: the shared colour, accent and font functions and the drawing
    of the standard controls in the window's own style.
*/
#include "VoiceLookAndFeel.h"

#include "FontData.h"
#include "MicModel.h"
#include "SlantedTypeface.h"

namespace taluvero
{

namespace
{
    const char* const uiFaceName = "Segoe UI";
    const char* const titleFaceName = "Georgia";

    // The open stand-ins, loaded once and shared by every window of the process for
    // as long as it runs. A face made from data is found only through the fonts
    // built on it, never by its name.
    juce::Typeface::Ptr loadFace (const char* data, int size)
    {
        // The framework builds the typeface from the resource bytes in memory; the resource table
        // gives each size as an int, so it is widened to size_t here.
        return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
    }

    // Function-local statics are created once, on the first call. Returning a reference to the
    // stored pointer lets getItalicFont recognise these faces by pointer identity.
    const juce::Typeface::Ptr& embeddedUiFace (bool bold)
    {
        // Both statics are passed on every call, so the first call loads the regular and the bold
        // face together, whichever one was asked for.
        static const juce::Typeface::Ptr regular = loadFace (FontResources::SelawikRegular_ttf, FontResources::SelawikRegular_ttfSize);
        static const juce::Typeface::Ptr boldFace = loadFace (FontResources::SelawikBold_ttf, FontResources::SelawikBold_ttfSize);
        return bold ? boldFace : regular;
    }

    const juce::Typeface::Ptr& slantedUiFace (bool bold)
    {
        static const juce::Typeface::Ptr regular = new SlantedTypeface (embeddedUiFace (false));
        static const juce::Typeface::Ptr boldFace = new SlantedTypeface (embeddedUiFace (true));
        return bold ? boldFace : regular;
    }

    const juce::Typeface::Ptr& embeddedTitleFace (bool italic)
    {
        static const juce::Typeface::Ptr regular = loadFace (FontResources::GelasioRegular_ttf, FontResources::GelasioRegular_ttfSize);
        static const juce::Typeface::Ptr italicFace = loadFace (FontResources::GelasioItalic_ttf, FontResources::GelasioItalic_ttfSize);
        return italic ? italicFace : regular;
    }

    // The font is built from the typeface pointer, so the face is kept as it is and never looked
    // up by name.
    juce::Font fontOf (const juce::Typeface::Ptr& face, float height)
    {
        return juce::Font (face).withHeight (height);
    }

    // The installed face names are read once per process, on first use. A face installed later is
    // not seen until the process restarts.
    const juce::StringArray& installedFaces()
    {
        static const juce::StringArray installed = juce::Font::findAllTypefaceNames();
        return installed;
    }

    // Used for slider text boxes so that only their text is drawn, with no outline or fill.
    const juce::Colour transparent { 0x00000000u };

    // A box is outlined while the mouse is over it or its text, but the framework repaints
    // a box only when the mouse enters or leaves the box itself, and its text covers most
    // of it. So the text asks its box for a repaint too. The box repaints itself when its
    // list closes.
    class ComboBoxText final : public juce::Label
    {
    public:
        void mouseEnter (const juce::MouseEvent& e) override
        {
            juce::Label::mouseEnter (e);
            repaintBox();
        }

        void mouseExit (const juce::MouseEvent& e) override
        {
            juce::Label::mouseExit (e);
            repaintBox();
        }

    private:
        // The label is a child of its combo box, so the parent is the box. A label with no parent
        // repaints nothing.
        void repaintBox()
        {
            if (auto* box = getParentComponent())
                box->repaint();
        }
    };
} // namespace

// A category other than dynamic or hybrid, including any unknown value, falls back to gold.
juce::Colour getCategoryAccent (int category)
{
    if (category == MicCategory::dynamic)
        return dynamicAccent;

    if (category == MicCategory::hybrid)
        return hybridAccent;

    return goldColour;
}

// Components carry their accent as an int property named "accent", with gold as the default. A
// colour with full alpha lies above INT_MAX, so it is stored as a negative int. The cast back to
// uint32 recovers the same 32 bits.
juce::Colour getAccentColour (const juce::Component& component)
{
    const auto stored = component.getProperties().getWithDefault ("accent", static_cast<int> (goldColour.getARGB()));
    return juce::Colour (static_cast<juce::uint32> (static_cast<int> (stored)));
}

// The installed list is a parameter, so the choice can be made against any list. If the face is
// listed, the system font is used by name in plain or bold. Otherwise the embedded regular or bold
// face is used.
juce::Font makeUiFont (const juce::StringArray& installed, float height, bool bold)
{
    if (installed.contains (uiFaceName))
        return juce::Font (uiFaceName, height, bold ? juce::Font::bold : juce::Font::plain);

    return fontOf (embeddedUiFace (bold), height);
}

// The title font is always plain; its italic comes only through getItalicFont.
juce::Font makeTitleFont (const juce::StringArray& installed, float height)
{
    if (installed.contains (titleFaceName))
        return juce::Font (titleFaceName, height, juce::Font::plain);

    return fontOf (embeddedTitleFace (false), height);
}

// Both getters pass the cached installed list, so a font request never scans the system's faces
// again.
juce::Font getUiFont (float height, bool bold)
{
    return makeUiFont (installedFaces(), height, bold);
}

juce::Font getTitleFont (float height)
{
    return makeTitleFont (installedFaces(), height);
}

juce::Font getItalicFont (const juce::Font& font)
{
    // Font::italicised would drop a stand-in's face and look it up by name, which
    // finds nothing where the face is not installed; so the italic face is picked here.
    const auto face = font.getTypefacePtr();
    juce::Typeface::Ptr italic;

    // These are pointer comparisons against the shared statics. Only fonts made by fontOf from the
    // embedded faces match; a font found by name, or one already italic, falls through to
    // italicised.
    if (face == embeddedUiFace (false))
        italic = slantedUiFace (false);
    else if (face == embeddedUiFace (true))
        italic = slantedUiFace (true);
    else if (face == embeddedTitleFace (false))
        italic = embeddedTitleFace (true);
    else
        return font.italicised();

    // Only height, horizontal scale and extra kerning carry over into the new font.
    return fontOf (italic, font.getHeight())
        .withHorizontalScale (font.getHorizontalScale())
        .withExtraKerningFactor (font.getExtraKerningFactor());
}

// These colours are the defaults for every control under this look-and-feel, unless the control
// sets its own.
VoiceLookAndFeel::VoiceLookAndFeel()
{
    using namespace juce;

    setColour (Slider::textBoxTextColourId,                 mutedColour);
    setColour (Slider::textBoxOutlineColourId,              transparent);
    setColour (Slider::textBoxBackgroundColourId,           transparent);
    setColour (Slider::textBoxHighlightColourId,            goldDarkColour);
    setColour (Label::textColourId,                         inkColour);
    setColour (ComboBox::textColourId,                      inkColour);
    setColour (ComboBox::backgroundColourId,                panelBottomColour);
    setColour (ComboBox::outlineColourId,                   lineColour);
    setColour (ComboBox::arrowColourId,                     goldColour);
    // The popup list and the text editor take fixed dark fills that are not among the shared
    // colour constants.
    setColour (PopupMenu::backgroundColourId,               Colour (0xff17171au));
    setColour (PopupMenu::textColourId,                     inkColour);
    setColour (PopupMenu::headerTextColourId,               goldColour);
    setColour (PopupMenu::highlightedBackgroundColourId,    goldDarkColour.withAlpha (0.6f));
    setColour (PopupMenu::highlightedTextColourId,          goldLightColour);
    setColour (TextEditor::backgroundColourId,              Colour (0xff101013u));
    setColour (TextEditor::textColourId,                    inkColour);
    setColour (TextEditor::outlineColourId,                 lineColour);
    setColour (TextEditor::focusedOutlineColourId,          goldDarkColour);
    setColour (TextEditor::highlightColourId,               goldDarkColour);
    setColour (CaretComponent::caretColourId,               goldColour);
    setColour (ScrollBar::thumbColourId,                    goldDarkColour);
    setColour (ResizableWindow::backgroundColourId,         bgColour);
}

// The colour passed in by the framework is ignored. The fill depends only on the toggle state, and
// the outline turns to the accent while the button is hovered or pressed.
void VoiceLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto accent = getAccentColour (button);
    // The bounds are inset by 1 px so that the 1 px outline stays inside them.
    const auto r = button.getLocalBounds().toFloat().reduced (1.0f);

    if (button.getToggleState())
        g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.9f), r.getX(), r.getY(),
                                                 accent.darker (0.5f), r.getX(), r.getBottom(), false));
    else
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1f1f23u), r.getX(), r.getY(),
                                                 juce::Colour (0xff131316u), r.getX(), r.getBottom(), false));

    g.fillRoundedRectangle (r, 5.0f);

    g.setColour (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown ? accent : lineColour);
    g.drawRoundedRectangle (r, 5.0f, 1.0f);
}

void VoiceLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Toggled buttons take dark text to stand out on the accent fill. Disabled buttons drop their
    // text to 35% alpha.
    if (button.getToggleState())
        g.setColour (juce::Colour (0xff141414u));
    else
        g.setColour (inkColour.withAlpha (button.isEnabled() ? 0.9f : 0.35f));

    g.setFont (getUiFont (11.0f, true).withExtraKerningFactor (0.08f));
    g.drawText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(),
                juce::Justification::centred, true);
}

void VoiceLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                         bool shouldDrawButtonAsHighlighted, bool)
{
    const auto accent = getAccentColour (button);
    const int width = button.getWidth();
    const int height = button.getHeight();
    // The check box is as wide as the smaller side and as tall as the whole button, inset by 4.
    // For example, a 300 x 24 toggle gets a box at (4, 4, 16, 16), and its text starts at x = 28.
    const int s = juce::jmin (width, height);

    const auto b = juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (s), static_cast<float> (height)).reduced (4.0f);
    g.setColour (juce::Colour (0xff121215u));
    g.fillRoundedRectangle (b, 3.0f);

    g.setColour (shouldDrawButtonAsHighlighted ? accent : lineColour.brighter (0.3f));
    g.drawRoundedRectangle (b, 3.0f, 1.0f);

    if (button.getToggleState())
    {
        juce::Path tick;
        // The tick's three points are fractions of the box, so the tick scales with the box's
        // size.
        tick.startNewSubPath (b.getX() + 0.22f * b.getWidth(), b.getY() + 0.5f * b.getHeight());
        tick.lineTo (b.getX() + 0.43f * b.getWidth(), b.getBottom() - 0.25f * b.getHeight());
        tick.lineTo (b.getRight() - 0.2f * b.getWidth(), b.getY() + 0.24f * b.getHeight());
        g.setColour (accent);
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (inkColour.withAlpha (button.isEnabled() ? 0.9f : 0.4f));
    g.setFont (getUiFont (12.5f, false));
    // jmax keeps the text area's width at zero or more when the button is narrower than the box
    // plus its gap. The text may wrap onto two lines.
    g.drawFittedText (button.getButtonText(),
                      juce::Rectangle<int> (s + 4, 0, juce::jmax (0, width - s - 4), height),
                      juce::Justification::centredLeft, 2);
}

// The popup is filled with its background colour and given a 1 px border in the line colour.
void VoiceLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (lineColour);
    g.drawRect (0, 0, width, height, 1);
}

void VoiceLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                   const juce::String& sectionName)
{
    // The framework's heading, with its bold font asked of getUiFont: the framework
    // would make the list font bold itself, which loses a stand-in face.
    g.setFont (getUiFont (getPopupMenuFont().getHeight(), true));
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    // The heading is inset 12 px on the left and 4 px on the right. It sits at the bottom of the
    // row's upper 80%, which leaves a gap below it.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      static_cast<int> (static_cast<float> (area.getHeight()) * 0.8f),
                      juce::Justification::bottomLeft, 1);
}

juce::Font VoiceLookAndFeel::getPopupMenuFont()
{
    return getUiFont (14.0f, false);
}

// Only the frame and the arrow are drawn here; the text is the label from createComboBoxTextBox.
// isMouseOver (true) counts that label too, which is why the label repaints its box on enter and
// exit.
void VoiceLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                     juce::ComboBox& box)
{
    const auto accent = getAccentColour (box);
    const float w = static_cast<float> (width);
    const float h = static_cast<float> (height);
    const juce::Rectangle<float> r (0.5f, 0.5f, w - 1.0f, h - 1.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1e1e22u), 0.0f, 0.0f,
                                             juce::Colour (0xff121215u), 0.0f, h, false));
    g.fillRoundedRectangle (r, 6.0f);

    g.setColour (box.isMouseOver (true) ? accent.darker (0.3f) : lineColour);
    g.drawRoundedRectangle (r, 6.0f, 1.0f);

    juce::Path arrow;
    // The arrow is an 8 px wide downward triangle centred 16 px from the right edge, inside the 20
    // px strip that positionComboBoxText leaves free.
    arrow.addTriangle (w - 20.0f, h * 0.5f - 2.0f, w - 12.0f, h * 0.5f - 2.0f, w - 16.0f, h * 0.5f + 3.0f);
    g.setColour (accent);
    g.fillPath (arrow);
}

juce::Font VoiceLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return getUiFont (13.5f, false);
}

juce::Label* VoiceLookAndFeel::createComboBoxTextBox (juce::ComboBox&)
{
    // The combo box takes ownership of the returned label.
    return new ComboBoxText();
}

void VoiceLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // For example, a 190 px wide box places its label from x = 10 to x = 170, leaving the right 20
    // px to the arrow.
    label.setBounds (10, 1, box.getWidth() - 30, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

void VoiceLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                         juce::Slider& slider)
{
    using juce::PathStrokeType;

    const auto accent = getAccentColour (slider);
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (4.0f);
    // The radius comes from the smaller side after a 4 px inset, so the knob stays round in any
    // shape of area.
    const float r = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f;
    const float cx = area.getCentreX();
    const float cy = area.getCentreY();

    // The pointer angle is interpolated linearly between the end angles; a proportion of 0.5 gives
    // the midpoint of the track.
    const float a = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const bool hover = slider.isMouseOverOrDragging (false);

    const float ra = r - 2.0f;
    // The line width is 8% of the radius, but never below 2.5 px. For example, r = 30 gives 2.5 px
    // and r = 40 gives 3.2 px.
    const float lw = juce::jmax (0.08f * r, 2.5f);
    const PathStrokeType stroke (lw, PathStrokeType::curved, PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (cx, cy, ra, ra, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (juce::Colour (0xff26262bu));
    g.strokePath (track, stroke);

    // On a range across 0 the arc grows from the zero point to either side.
    float z = rotaryStartAngle;

    // This applies only when 0 lies strictly inside the range. For example, on a linear range from
    // -12 to 12, 0 maps to proportion 0.5, so the arc starts at mid-track. Taking jmin and jmax
    // lets it run either way. A range from 0 to 1 keeps z at the start angle.
    if (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
        z = rotaryStartAngle + static_cast<float> (slider.valueToProportionOfLength (0.0)) * (rotaryEndAngle - rotaryStartAngle);

    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, ra, ra, 0.0f, juce::jmin (a, z), juce::jmax (a, z), true);
    g.setGradientFill (juce::ColourGradient (accent.brighter (0.4f), cx, cy - r, accent.darker (0.6f), cx, cy + r, false));
    g.strokePath (valueArc, stroke);

    // The cap's radius is 72% of r, so the cap sits inside the value arc.
    const float R = 0.72f * r;
    const juce::Rectangle<float> knob (cx - R, cy - R, 2.0f * R, 2.0f * R);

    // Five soft layers that add up to a shadow under the knob.
    g.setColour (juce::Colours::black.withAlpha (0.08f));

    // Each layer is moved down 2 + 0.6i px and grown by 0.8i px at 8% black. Where the layers
    // overlap the shadow darkens, up to five times under the centre.
    for (int i = 0; i < 5; ++i)
    {
        const float fi = static_cast<float> (i);
        g.fillEllipse (knob.translated (0.0f, 2.0f + 0.6f * fi).expanded (0.8f * fi));
    }

    // The last argument makes this a radial gradient centred up and to the left, so the cap looks
    // lit from that side.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3a40u), cx - 0.6f * R, cy - 0.9f * R,
                                             juce::Colour (0xff0f0f12u), cx + 0.5f * R, cy + R, true));
    g.fillEllipse (knob);

    g.setColour (juce::Colour (0xff4b4b52u).withAlpha (hover ? 0.95f : 0.7f));
    g.drawEllipse (knob.reduced (0.5f), 1.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.1f), cx, cy - R,
                                             juce::Colour (0x00ffffffu), cx, cy, false));
    g.fillEllipse (knob.reduced (2.0f));

    juce::Path pointer;
    // The pointer is built pointing up from the origin, 5 px in from the cap's edge and 0.55 R
    // long. It is rotated about the origin before being moved to the centre, so an angle of 0
    // points straight up.
    pointer.addRoundedRectangle (-1.5f, 5.0f - R, 3.0f, 0.55f * R, 1.5f);
    pointer.applyTransform (juce::AffineTransform::rotation (a).translated (cx, cy));
    g.setColour (hover ? accent.brighter (0.3f) : accent);
    g.fillPath (pointer);
}

juce::Label* VoiceLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class's label is kept so its editing behaviour stays. Only its font, centring and
    // colours change, and the slider owns it.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (getUiFont (11.5f, false));
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, mutedColour);
    label->setColour (juce::Label::outlineColourId, transparent);
    label->setColour (juce::Label::backgroundColourId, transparent);
    return label;
}

} // namespace taluvero
