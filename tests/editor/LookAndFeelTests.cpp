/*
    Tests of the window's look: the colour table, the category and control
    accents, and the drawing of buttons, toggle buttons, combo boxes, pop-up
    lists, value boxes and rotary knobs, read back from rendered pixels.
*/
#include "EditorTestHelpers.h"

#include "MicModel.h"
#include "VoiceLookAndFeel.h"

#include <cmath>

using namespace taluvero;
using namespace taluvero::test;

namespace
{

// The highest alpha among the pixels, and the colour of that pixel. Text drawn on
// a transparent image keeps its colour in its most covered pixels.
juce::Colour mostOpaquePixel (const juce::Image& image)
{
    juce::Colour best { 0x00000000u };

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto c = image.getPixelAt (x, y); c.getAlpha() > best.getAlpha())
                best = c;

    return best;
}

juce::Image drawKnob (VoiceLookAndFeel& lnf, juce::Slider& slider, int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const auto& rp = slider.getRotaryParameters();
    lnf.drawRotarySlider (g, 0, 0, size, size, static_cast<float> (slider.valueToProportionOfLength (slider.getValue())),
                          rp.startAngleRadians, rp.endAngleRadians, slider);
    return image;
}

// A point at distance d from the centre along a rotary angle (clockwise from twelve o'clock).
juce::Point<int> alongAngle (float cx, float cy, float d, float angle)
{
    return { juce::roundToInt (cx + d * std::sin (angle)), juce::roundToInt (cy - d * std::cos (angle)) };
}

constexpr float startAngle = 1.25f * juce::MathConstants<float>::pi;
constexpr float endAngle = 2.75f * juce::MathConstants<float>::pi;

} // namespace

TEST (LookAndFeel, ColourTableReadsBackInOrder)
{
    using namespace juce;

    struct Entry { int id; uint32 argb; const char* name; };

    const Entry table[] = {
        { Slider::textBoxTextColourId,              0xff8d8a84u, "Slider::textBoxTextColourId" },
        { Slider::textBoxOutlineColourId,           0x00000000u, "Slider::textBoxOutlineColourId" },
        { Slider::textBoxBackgroundColourId,        0x00000000u, "Slider::textBoxBackgroundColourId" },
        { Slider::textBoxHighlightColourId,         0xff8a6a32u, "Slider::textBoxHighlightColourId" },
        { Label::textColourId,                      0xffe9e4dau, "Label::textColourId" },
        { ComboBox::textColourId,                   0xffe9e4dau, "ComboBox::textColourId" },
        { ComboBox::backgroundColourId,             0xff111114u, "ComboBox::backgroundColourId" },
        { ComboBox::outlineColourId,                0xff2a2a30u, "ComboBox::outlineColourId" },
        { ComboBox::arrowColourId,                  0xffd9b46cu, "ComboBox::arrowColourId" },
        { PopupMenu::backgroundColourId,            0xff17171au, "PopupMenu::backgroundColourId" },
        { PopupMenu::textColourId,                  0xffe9e4dau, "PopupMenu::textColourId" },
        { PopupMenu::headerTextColourId,            0xffd9b46cu, "PopupMenu::headerTextColourId" },
        { PopupMenu::highlightedBackgroundColourId, 0x998a6a32u, "PopupMenu::highlightedBackgroundColourId" },
        { PopupMenu::highlightedTextColourId,       0xfff3dcaau, "PopupMenu::highlightedTextColourId" },
        { TextEditor::backgroundColourId,           0xff101013u, "TextEditor::backgroundColourId" },
        { TextEditor::textColourId,                 0xffe9e4dau, "TextEditor::textColourId" },
        { TextEditor::outlineColourId,              0xff2a2a30u, "TextEditor::outlineColourId" },
        { TextEditor::focusedOutlineColourId,       0xff8a6a32u, "TextEditor::focusedOutlineColourId" },
        { TextEditor::highlightColourId,            0xff8a6a32u, "TextEditor::highlightColourId" },
        { CaretComponent::caretColourId,            0xffd9b46cu, "CaretComponent::caretColourId" },
        { ScrollBar::thumbColourId,                 0xff8a6a32u, "ScrollBar::thumbColourId" },
        { ResizableWindow::backgroundColourId,      0xff0b0b0du, "ResizableWindow::backgroundColourId" },
    };

    VoiceLookAndFeel lnf;

    for (const auto& entry : table)
    {
        SCOPED_TRACE (entry.name);
        EXPECT_EQ (lnf.findColour (entry.id).getARGB(), entry.argb);
    }
}

TEST (LookAndFeel, CategoryAccents)
{
    EXPECT_EQ (getCategoryAccent (MicCategory::dynamic).getARGB(), 0xff7fb2e0u);
    EXPECT_EQ (getCategoryAccent (MicCategory::condenser).getARGB(), 0xffd9b46cu);
    EXPECT_EQ (getCategoryAccent (MicCategory::hybrid).getARGB(), 0xffe0895eu);

    // Anything that is not dynamic or hybrid is drawn like a condenser.
    EXPECT_EQ (getCategoryAccent (-1).getARGB(), 0xffd9b46cu);
    EXPECT_EQ (getCategoryAccent (7).getARGB(), 0xffd9b46cu);
}

TEST (LookAndFeel, AccentPropertyDefaultsToGold)
{
    juce::Component plain;
    EXPECT_EQ (getAccentColour (plain).getARGB(), 0xffd9b46cu);

    // The word is stored as a signed int; a colour with the top bit set must survive.
    juce::Component tagged;
    tagged.getProperties().set ("accent", static_cast<int> (0xffe0895eu));
    EXPECT_EQ (getAccentColour (tagged).getARGB(), 0xffe0895eu);

    tagged.getProperties().set ("accent", static_cast<int> (0x807fb2e0u));
    EXPECT_EQ (getAccentColour (tagged).getARGB(), 0x807fb2e0u);
}

class TextButtonDrawing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        button.setLookAndFeel (&lnf);
        button.setSize (120, 100);
    }

    void TearDown() override { button.setLookAndFeel (nullptr); }

    VoiceLookAndFeel lnf;
    juce::TextButton button { "ON" };
};

// The gradient runs over r = (1, 1, 118, 98). Row 3 lies 2.5 % and row 95 3.6 % of
// the way in from its ends, which moves a channel by at most 3; the gradient's
// lookup table and the unpremultiplying of the read-back add at most 1 more.
constexpr int gradientTolerance = 4;

TEST_F (TextButtonDrawing, ToggledGradientRunsFromAccentToItsDarkerShade)
{
    button.setToggleState (true, juce::dontSendNotification);
    const auto image = render (button);

    EXPECT_TRUE (coloursNear (image.getPixelAt (12, 3), juce::Colour (0xe6d9b46cu), gradientTolerance));
    EXPECT_TRUE (coloursNear (image.getPixelAt (12, 95), juce::Colour (0xff907848u), gradientTolerance));

    // The same button with a blue accent of its own.
    button.getProperties().set ("accent", static_cast<int> (dynamicAccent.getARGB()));
    const auto blue = render (button);
    EXPECT_TRUE (coloursNear (blue.getPixelAt (12, 3), dynamicAccent.withAlpha (0.9f), gradientTolerance));
    EXPECT_TRUE (coloursNear (blue.getPixelAt (12, 95), dynamicAccent.darker (0.5f), gradientTolerance));
}

TEST_F (TextButtonDrawing, UntoggledBackgroundAndOutline)
{
    const auto image = render (button);
    EXPECT_TRUE (coloursNear (image.getPixelAt (12, 3), juce::Colour (0xff1f1f23u), gradientTolerance));
    EXPECT_TRUE (coloursNear (image.getPixelAt (12, 95), juce::Colour (0xff131316u), gradientTolerance));

    // The outline is centred on r's left edge (x = 1): pixels 0 and 1 are each half covered.
    EXPECT_TRUE (coloursNear (image.getPixelAt (0, 50).withAlpha (1.0f), lineColour, 2));
    EXPECT_NEAR (image.getPixelAt (0, 50).getAlpha(), 128, 3); // antialiasing rounds the half
}

TEST_F (TextButtonDrawing, TextColourFollowsToggleAndEnabledState)
{
    struct Case { bool toggled; bool enabled; juce::uint32 argb; const char* name; };

    const Case cases[] = {
        { false, true,  0xe6e9e4dau, "enabled" },
        { false, false, 0x59e9e4dau, "disabled" },
        { true,  true,  0xff141414u, "toggled" },
        { true,  false, 0xff141414u, "toggled and disabled" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        button.setEnabled (c.enabled);

        juce::Image image (juce::Image::ARGB, 120, 100, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        lnf.drawButtonText (g, button, false, false);

        // The fullest glyph pixels carry the text colour; unpremultiplying a low alpha
        // of 0x59 can move a colour channel by up to 3.
        EXPECT_TRUE (coloursNear (mostOpaquePixel (image), juce::Colour (c.argb), 3));
    }
}

class ToggleButtonDrawing : public ::testing::Test
{
protected:
    void SetUp() override { toggle.setLookAndFeel (&lnf); }
    void TearDown() override { toggle.setLookAndFeel (nullptr); }

    VoiceLookAndFeel lnf;
    juce::ToggleButton toggle { juce::String::fromUTF8 ("Ruído") };
};

TEST_F (ToggleButtonDrawing, TickBoxFillsTheLeftColumnLessFourPixels)
{
    // Narrower than high: s = 20, so the box is 12 wide and 32 high at (4, 4).
    toggle.setSize (20, 40);
    const auto image = render (toggle);

    EXPECT_EQ (image.getPixelAt (10, 20).getARGB(), 0xff121215u);
    EXPECT_EQ (image.getPixelAt (10, 33).getARGB(), 0xff121215u);
    EXPECT_EQ (image.getPixelAt (10, 37).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (1, 20).getAlpha(), 0);

    // The outline straddles x = 4: pixel 3 is its outer half, in lineColour brighter by 0.3.
    EXPECT_TRUE (coloursNear (image.getPixelAt (3, 20).withAlpha (1.0f), juce::Colour (0xff5b5b5fu), 2));
}

TEST_F (ToggleButtonDrawing, TickInAccentWhenOn)
{
    toggle.setSize (160, 24);
    toggle.setToggleState (true, juce::dontSendNotification);

    // Box b = (4, 4, 16, 16); the tick's middle vertex is at (4 + 0.43 * 16, 20 - 4).
    const auto on = render (toggle);
    EXPECT_TRUE (coloursNear (on.getPixelAt (10, 15), goldColour, 40));

    toggle.getProperties().set ("accent", static_cast<int> (hybridAccent.getARGB()));
    EXPECT_TRUE (coloursNear (render (toggle).getPixelAt (10, 15), hybridAccent, 40));

    toggle.setToggleState (false, juce::dontSendNotification);
    EXPECT_EQ (render (toggle).getPixelAt (10, 15).getARGB(), 0xff121215u);
}

TEST_F (ToggleButtonDrawing, TextColourAndArea)
{
    toggle.setSize (160, 24);

    for (const bool enabled : { true, false })
    {
        SCOPED_TRACE (enabled ? "enabled" : "disabled");
        toggle.setEnabled (enabled);
        const auto image = render (toggle);

        // Text starts at s + 4 = 28: nothing right of the box before it.
        juce::Image textOnly (juce::Image::ARGB, 160, 24, true, juce::SoftwareImageType());
        juce::Graphics g (textOnly);
        g.drawImage (image, 28, 0, 132, 24, 28, 0, 132, 24);

        for (int y = 0; y < 24; ++y)
            for (int x = 21; x < 28; ++x)
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;

        EXPECT_TRUE (coloursNear (mostOpaquePixel (textOnly), juce::Colour (enabled ? 0xe6e9e4dau : 0x66e9e4dau), 3));
    }
}

TEST_F (ToggleButtonDrawing, OutlineTakesTheAccentUnderTheMouse)
{
    toggle.setSize (160, 24);
    toggle.getProperties().set ("accent", static_cast<int> (dynamicAccent.getARGB()));

    const HoverWindow window (toggle);
    ASSERT_TRUE (toggle.isOver());
    EXPECT_TRUE (coloursNear (render (toggle).getPixelAt (3, 12).withAlpha (1.0f), dynamicAccent, 2));
}

class ComboBoxDrawing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        box.setLookAndFeel (&lnf);
        box.addItem ("TL Studio 87", 1);
        box.setSelectedId (1, juce::dontSendNotification);
        box.setSize (240, 28);
    }

    void TearDown() override { box.setLookAndFeel (nullptr); }

    juce::Label* textLabel()
    {
        for (auto* child : box.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;

        return nullptr;
    }

    VoiceLookAndFeel lnf;
    juce::ComboBox box;
};

TEST_F (ComboBoxDrawing, TextLabelPlacementAndFont)
{
    auto* label = textLabel();
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (10, 1, 210, 26));
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 13.5f);
    EXPECT_FALSE (label->getFont().isBold());

    // A box too small for the insets gives the label no negative size.
    box.setSize (20, 1);
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (10, 1, 0, 0));
}

TEST_F (ComboBoxDrawing, BoxOutlineAndArrow)
{
    const auto image = render (box);

    // The arrow's centre, (240 - 16, 14), in the accent; the body's gradient near the top.
    EXPECT_TRUE (coloursNear (image.getPixelAt (224, 13), goldColour, 2));
    EXPECT_TRUE (coloursNear (image.getPixelAt (5, 3), juce::Colour (0xff1e1e22u), 3));
    EXPECT_TRUE (coloursNear (image.getPixelAt (120, 0).withAlpha (1.0f), lineColour, 2));

    box.getProperties().set ("accent", static_cast<int> (hybridAccent.getARGB()));
    EXPECT_TRUE (coloursNear (render (box).getPixelAt (224, 13), hybridAccent, 2));
}

TEST_F (ComboBoxDrawing, OutlineDarkAccentUnderTheMouseArrowUnchanged)
{
    const HoverWindow window (box);

    // At (10, 10), where the box's text label lies: with children included the box counts as under the mouse.
    ASSERT_TRUE (box.isMouseOver (true));

    const auto image = render (box);
    EXPECT_TRUE (coloursNear (image.getPixelAt (120, 0).withAlpha (1.0f), juce::Colour (0xffa68a53u), 2));
    EXPECT_TRUE (coloursNear (image.getPixelAt (224, 13), juce::Colour (0xffd9b46cu), 2));
}

TEST (LookAndFeel, PopupMenuBackgroundAndFont)
{
    VoiceLookAndFeel lnf;
    juce::Image image (juce::Image::ARGB, 100, 50, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        lnf.drawPopupMenuBackground (g, 100, 50);
    }

    EXPECT_EQ (image.getPixelAt (50, 25).getARGB(), 0xff17171au);
    EXPECT_EQ (image.getPixelAt (0, 25).getARGB(), lineColour.getARGB());
    EXPECT_EQ (image.getPixelAt (99, 49).getARGB(), lineColour.getARGB());
    EXPECT_EQ (image.getPixelAt (1, 1).getARGB(), 0xff17171au);

    EXPECT_FLOAT_EQ (lnf.getPopupMenuFont().getHeight(), 14.0f);
    EXPECT_FALSE (lnf.getPopupMenuFont().isBold());
}

TEST (LookAndFeel, SliderTextBoxIsMutedCentredAndClear)
{
    VoiceLookAndFeel lnf;
    juce::Slider slider;
    const std::unique_ptr<juce::Label> box (lnf.createSliderTextBox (slider));

    EXPECT_FLOAT_EQ (box->getFont().getHeight(), 11.5f);
    EXPECT_FALSE (box->getFont().isBold());
    EXPECT_EQ (box->getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (box->findColour (juce::Label::textColourId).getARGB(), 0xff8d8a84u);
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId).getARGB(), 0u);
    EXPECT_EQ (box->findColour (juce::Label::backgroundColourId).getARGB(), 0u);
}

class RotaryDrawing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setRotaryParameters (startAngle, endAngle, true);
        slider.setRange (-24.0, 24.0);
    }

    // On a 100-pixel square: area (4, 4, 92, 92), r = 46, centre (50, 50), arc radius 44,
    // line width 3.68, knob radius R = 33.12.
    static constexpr int size = 100;
    static constexpr float centre = 50.0f;
    static constexpr float arcRadius = 44.0f;
    static constexpr float knobRadius = 33.12f;

    // Halfway along the pointer, which runs from R - 5 to 0.45 R - 5 from the centre.
    juce::Colour pointerPixel (const juce::Image& image, float angle) const
    {
        const auto p = alongAngle (centre, centre, 0.725f * knobRadius - 5.0f, angle);
        return image.getPixelAt (p.x, p.y);
    }

    juce::Colour arcPixel (const juce::Image& image, float angle) const
    {
        const auto p = alongAngle (centre, centre, arcRadius, angle);
        return image.getPixelAt (p.x, p.y);
    }

    static bool isTrack (juce::Colour c) { return channelDistance (c, juce::Colour (0xff26262bu)) <= 2; }

    VoiceLookAndFeel lnf;
    juce::Slider slider;
};

TEST_F (RotaryDrawing, BipolarRangeGrowsFromTwelveOClock)
{
    const float twelve = 2.0f * juce::MathConstants<float>::pi;

    slider.setValue (0.0);
    const auto zero = drawKnob (lnf, slider, size);
    EXPECT_TRUE (coloursNear (pointerPixel (zero, twelve), goldColour, 2));
    EXPECT_TRUE (isTrack (arcPixel (zero, startAngle + 0.2f)));
    EXPECT_TRUE (isTrack (arcPixel (zero, endAngle - 0.2f)));

    slider.setValue (24.0);
    const auto up = drawKnob (lnf, slider, size);
    EXPECT_FALSE (isTrack (arcPixel (up, twelve + 0.3f)));
    EXPECT_FALSE (isTrack (arcPixel (up, endAngle - 0.2f)));
    EXPECT_TRUE (isTrack (arcPixel (up, twelve - 0.3f)));
    EXPECT_TRUE (isTrack (arcPixel (up, startAngle + 0.2f)));

    slider.setValue (-24.0);
    const auto down = drawKnob (lnf, slider, size);
    EXPECT_FALSE (isTrack (arcPixel (down, startAngle + 0.2f)));
    EXPECT_FALSE (isTrack (arcPixel (down, twelve - 0.3f)));
    EXPECT_TRUE (isTrack (arcPixel (down, twelve + 0.3f)));

    saveArtefact (onBackground (zero, bgColour), "knob-bipolar-zero");
}

TEST_F (RotaryDrawing, UnipolarRangesGrowFromTheStart)
{
    // -60 .. 0 does not reach above 0, so its arc starts at the start angle too.
    for (const auto& range : { juce::Range<double> (0.0, 1.0), juce::Range<double> (2.0, 30.0), juce::Range<double> (-60.0, 0.0) })
    {
        SCOPED_TRACE (range.getStart());
        slider.setRange (range, 0.0);

        slider.setValue (range.getStart());
        const auto atMinimum = drawKnob (lnf, slider, size);
        EXPECT_TRUE (isTrack (arcPixel (atMinimum, startAngle + 0.2f)));
        EXPECT_TRUE (coloursNear (pointerPixel (atMinimum, startAngle), goldColour, 2));

        slider.setValue (range.getStart() + 0.5 * range.getLength());
        const auto half = drawKnob (lnf, slider, size);
        EXPECT_FALSE (isTrack (arcPixel (half, startAngle + 0.2f)));
        EXPECT_TRUE (isTrack (arcPixel (half, endAngle - 0.2f)));
    }
}

TEST_F (RotaryDrawing, ValueArcGradientAndPointerColours)
{
    slider.setValue (24.0);
    const auto image = drawKnob (lnf, slider, size);

    // The gradient runs over the full 2r = 92 pixels; the arc's top, 2 pixels below
    // the gradient's start, differs from it by at most 4 in a channel.
    EXPECT_TRUE (coloursNear (image.getPixelAt (50, 6), juce::Colour (0xffe3c996u), 4));

    // Just short of the end angle (495 degrees), far down the gradient towards the
    // accent darker by 0.6 (0xff877043) at y = 96. The pixel lies inside the stroke;
    // where in it the gradient is sampled moves a channel by at most 2.
    const auto p = alongAngle (centre, centre, arcRadius, endAngle - 0.15f);
    const float fraction = (static_cast<float> (p.y) + 0.5f - 4.0f) / 92.0f;
    const auto expected = juce::Colour (0xffe3c996u).interpolatedWith (juce::Colour (0xff877043u), fraction);
    EXPECT_GT (fraction, 0.7f);
    EXPECT_TRUE (coloursNear (image.getPixelAt (p.x, p.y), expected, 3));

    EXPECT_TRUE (coloursNear (pointerPixel (image, endAngle), goldColour, 2));
}

TEST_F (RotaryDrawing, RimAndPointerBrightenUnderTheMouse)
{
    slider.setSize (size, size);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setLookAndFeel (&lnf);
    // At 0 the pointer stands upright and covers its middle column whole.
    slider.setValue (0.0);

    const auto angle = 2.0f * juce::MathConstants<float>::pi;
    const auto rimPoint = juce::Point<int> (50, juce::roundToInt (centre + knobRadius - 0.5f));

    const auto still = render (slider);
    EXPECT_TRUE (coloursNear (pointerPixel (still, angle), juce::Colour (0xffd9b46cu), 2));

    {
        const HoverWindow window (slider);
        ASSERT_TRUE (slider.isMouseOverOrDragging());

        const auto hovered = render (slider);
        EXPECT_TRUE (coloursNear (pointerPixel (hovered, angle), juce::Colour (0xffe1c58du), 2));

        // The rim is drawn over the body; more rim alpha makes the same pixel brighter.
        EXPECT_GT (hovered.getPixelAt (rimPoint.x, rimPoint.y).getBrightness(),
                   still.getPixelAt (rimPoint.x, rimPoint.y).getBrightness());
        saveArtefact (onBackground (hovered, bgColour), "knob-hover");
    }

    slider.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, ControlsArtefact)
{
    VoiceLookAndFeel lnf;
    juce::Component sheet;
    sheet.setSize (560, 330);

    juce::TextButton plainButton ("PRESETS"), toggledButton ("SOBRE"), disabledButton ("DESATIVADO"), blueButton ("A/B");
    toggledButton.setToggleState (true, juce::dontSendNotification);
    disabledButton.setEnabled (false);
    blueButton.setToggleState (true, juce::dontSendNotification);
    blueButton.getProperties().set ("accent", static_cast<int> (dynamicAccent.getARGB()));

    juce::ToggleButton toggleOn (juce::String::fromUTF8 ("Inverter polaridade")), toggleOff (juce::String::fromUTF8 ("Ruído próprio")),
        toggleDisabled ("Desativado");
    toggleOn.setToggleState (true, juce::dontSendNotification);
    toggleDisabled.setToggleState (true, juce::dontSendNotification);
    toggleDisabled.setEnabled (false);

    juce::ComboBox combo, blueCombo;
    combo.addItem ("TL Studio 87", 1);
    combo.setSelectedId (1);
    blueCombo.addItem ("TL Stage 58", 1);
    blueCombo.setSelectedId (1);
    blueCombo.getProperties().set ("accent", static_cast<int> (dynamicAccent.getARGB()));

    juce::Slider knobs[6];
    const double values[] = { 0.0, 0.5, 1.0, 0.25, 0.5, 0.75 };

    for (int i = 0; i < 6; ++i)
    {
        knobs[i].setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knobs[i].setRotaryParameters (startAngle, endAngle, true);
        knobs[i].setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 16);
        knobs[i].setRange (i >= 3 ? -1.0 : 0.0, 1.0);
        knobs[i].setValue (i >= 3 ? values[i] * 2.0 - 1.0 : values[i]);
        knobs[i].setBounds (10 + i * 90, 200, 84, 100);
        sheet.addAndMakeVisible (knobs[i]);
    }

    knobs[4].getProperties().set ("accent", static_cast<int> (dynamicAccent.getARGB()));
    knobs[5].getProperties().set ("accent", static_cast<int> (hybridAccent.getARGB()));

    int x = 10;

    for (auto* b : { &plainButton, &toggledButton, &disabledButton, &blueButton })
    {
        b->setBounds (x, 10, 120, 28);
        sheet.addAndMakeVisible (*b);
        x += 130;
    }

    toggleOn.setBounds (10, 60, 170, 24);
    toggleOff.setBounds (190, 60, 170, 24);
    toggleDisabled.setBounds (370, 60, 170, 24);
    combo.setBounds (10, 110, 240, 28);
    blueCombo.setBounds (270, 110, 240, 28);

    for (auto* c : std::initializer_list<juce::Component*> { &toggleOn, &toggleOff, &toggleDisabled, &combo, &blueCombo })
        sheet.addAndMakeVisible (*c);

    // Set once the children are in place, so the sliders make their value boxes anew.
    sheet.setLookAndFeel (&lnf);

    juce::Image image (juce::Image::ARGB, 560, 330, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.fillAll (bgColour);
        sheet.paintEntireComponent (g, false);
        // A pop-up list fills its whole window; here that window is a clip.
        g.setOrigin (10, 150);
        g.reduceClipRegion (0, 0, 200, 40);
        lnf.drawPopupMenuBackground (g, 200, 40);
    }

    saveArtefact (image, "lookandfeel-controls");

    // The toggled button's fill over the window background is gold, the plain one's dark.
    EXPECT_GT (image.getPixelAt (150, 14).getRed(), 150);
    EXPECT_LT (image.getPixelAt (20, 14).getRed(), 40);

    sheet.setLookAndFeel (nullptr);
}
