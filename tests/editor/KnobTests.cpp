/*
    Tests of the knob on the real processor's parameters: layout, sweep, the
    two-way binding, the return to the default and the accent.
*/
#include "EditorTestHelpers.h"
#include "ProcessorFixture.h"

#include "Knob.h"
#include "TaluveroVoiceProcessor.h"
#include "TypedTexts.h"
#include "VoiceLookAndFeel.h"

#include <cmath>

using namespace taluvero;
using namespace taluvero::test;

namespace
{

// Builds a synthetic mouse event at the centre of c, with c as both the event and original
// component and one timestamp for the event and the press. The clicks argument is the click count,
// so 2 makes a double-click.
juce::MouseEvent clickOn (juce::Component& c, juce::ModifierKeys mods, int clicks)
{
    const auto position = c.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &c, &c, now, position, now, clicks, false };
}

// Returns the slider's value box, taken as the first Label among its children. Returns nullptr
// when the slider has no Label child, so callers assert non-null before they use the result.
juce::Label* valueBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    return nullptr;
}

} // namespace

using KnobTest = ProcessorFixture;

// With a height of 80, the caption gets the top 16 pixels and the slider gets the remaining 64.
// The value box is then placed inside the slider: x = (100 - 80) / 2 = 10 and y = 64 - 16 = 48.
TEST_F (KnobTest, LayoutGivesTheCaptionAtMostSixteenPixels)
{
    Knob knob (processor.apvts, "distA", juce::String::fromUTF8 ("DISTÂNCIA"));

    knob.setSize (100, 80);
    EXPECT_EQ (knob.label.getBounds(), juce::Rectangle<int> (0, 0, 100, 16));
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (0, 16, 100, 64));

    // The value box takes the slider's bottom 16 pixels, 80 wide and centred.
    auto* box = valueBoxOf (knob.slider);
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (10, 48, 80, 16));

    // When the knob is shorter than 16 pixels, the caption takes the whole height and the slider
    // shrinks to zero height at the bottom edge, never to a negative size.
    knob.setSize (100, 10);
    EXPECT_EQ (knob.label.getBounds(), juce::Rectangle<int> (0, 0, 100, 10));
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (0, 10, 100, 0));
}

// The look-and-feel reaches the knob only through its parent. The value box's font, colours and
// editability must therefore come from the inherited look-and-feel's slider text box.
TEST_F (KnobTest, ValueBoxComesFromTheWindowsLookAndFeel)
{
    // As in the window: the knob is a child when the look-and-feel is set on its parent.
    VoiceLookAndFeel lnf;
    juce::Component parent;
    Knob knob (processor.apvts, "mix", "MIX");
    parent.addAndMakeVisible (knob);
    parent.setLookAndFeel (&lnf);
    knob.setSize (132, 108);

    auto* box = valueBoxOf (knob.slider);
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getText(), "100 %");
    EXPECT_FLOAT_EQ (box->getFont().getHeight(), 11.5f);
    EXPECT_EQ (box->findColour (juce::Label::textColourId).getARGB(), 0xff8d8a84u);
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId).getARGB(), 0u);
    EXPECT_TRUE (box->isEditable() || box->isEditableOnSingleClick() || box->isEditableOnDoubleClick());

    // Detaching the look-and-feel here means no component is left pointing at lnf when the locals
    // are destroyed.
    parent.setLookAndFeel (nullptr);
}

// The caption must be the later child so it lies above the slider and is painted over it. The text
// box is 80 by 16, the same size the layout test places below the knob.
TEST_F (KnobTest, CaptionAndSliderSetUp)
{
    Knob knob (processor.apvts, "blend", "BLEND A / B");

    EXPECT_EQ (knob.label.getText(), "BLEND A / B");
    EXPECT_EQ (knob.label.getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_FLOAT_EQ (knob.label.getFont().getHeight(), 10.5f);
    EXPECT_TRUE (knob.label.getFont().isBold());
    EXPECT_FLOAT_EQ (knob.label.getFont().getExtraKerningFactor(), 0.1f);
    EXPECT_EQ (knob.label.findColour (juce::Label::textColourId).getARGB(), 0xcce9e4dau);

    // The caption lies above the slider in z-order.
    EXPECT_GT (knob.getIndexOfChildComponent (&knob.label), knob.getIndexOfChildComponent (&knob.slider));
    EXPECT_TRUE (knob.label.isVisible());
    EXPECT_TRUE (knob.slider.isVisible());

    EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (knob.slider.isTextBoxEditable());
    EXPECT_EQ (knob.slider.getTextBoxWidth(), 80);
    EXPECT_EQ (knob.slider.getTextBoxHeight(), 16);
}

// 225 degrees is 1.25 pi (3.926991 rad) and 495 degrees is 2.75 pi (8.63938 rad), a sweep of 270
// degrees. Because stopAtEnd is set, a drag stops at either end.
TEST_F (KnobTest, SweepRunsFrom225To495DegreesAndStops)
{
    Knob knob (processor.apvts, "angleA", juce::String::fromUTF8 ("ÂNGULO"));
    const auto& rp = knob.slider.getRotaryParameters();
    EXPECT_FLOAT_EQ (rp.startAngleRadians, 3.926991f);
    EXPECT_FLOAT_EQ (rp.endAngleRadians, 8.63938f);
    EXPECT_TRUE (rp.stopAtEnd);

    // Drawn in a 132 x 108 knob: the slider's rotary area is (0, 16, 132, 76), so the
    // centre lies at (66, 54) with r = 34 and knob radius R = 24.48. The pointer's middle
    // lies 0.725 R - 5 from the centre along the value angle.
    VoiceLookAndFeel lnf;
    knob.setLookAndFeel (&lnf);
    knob.setSize (132, 108);

    // Worked numbers: d = 0.725 * 24.48 - 5 = 12.748. At 225 degrees this gives (57, 63), at 495
    // degrees (75, 63) and at 360 degrees (66, 41).
    const auto pointerAt = [] (float degrees)
    {
        const float a = juce::degreesToRadians (degrees);
        const float d = 0.725f * 24.48f - 5.0f;
        return juce::Point<int> (juce::roundToInt (66.0f + d * std::sin (a)), juce::roundToInt (54.0f - d * std::cos (a)));
    };

    struct Case { float value; float degrees; };

    // The cases are the two ends of angleA and its midpoint. The midpoint, 45, must land at twelve
    // o'clock (360 degrees), halfway around the sweep.
    for (const auto& c : { Case { 0.0f, 225.0f }, Case { 90.0f, 495.0f }, Case { 45.0f, 360.0f } })
    {
        SCOPED_TRACE (c.value);
        setParameter ("angleA", c.value);
        ASSERT_DOUBLE_EQ (knob.slider.getValue(), c.value);

        const auto image = render (knob);
        const auto p = pointerAt (c.degrees);
        EXPECT_TRUE (coloursNear (image.getPixelAt (p.x, p.y), goldColour, 2));

        // The opposite direction holds no pointer.
        const auto q = pointerAt (c.degrees + 180.0f);
        // The looser tolerance of 30 demands that the pixel opposite the pointer be clearly not
        // gold, rather than merely slightly off.
        EXPECT_FALSE (coloursNear (image.getPixelAt (q.x, q.y), goldColour, 30));
    }

    knob.setLookAndFeel (nullptr);
}

// Each parameter is first moved to a non-default value, so that a return to its default can be
// seen. Both gestures run on the same knob, and the value is moved away again before each one.
TEST_F (KnobTest, DoubleClickAndAltClickReturnToTheDefault)
{
    struct Case { const char* id; float other; double expected; const char* text; };

    const Case cases[] = {
        { "distA",  25.0f,  8.0,  nullptr },
        { "distB",  3.0f,   15.0, nullptr },
        { "mix",    0.3f,   1.0,  nullptr },
        { "lowCut", 150.0f, 20.0, "Off" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        Knob knob (processor.apvts, c.id, "KNOB");
        knob.setSize (132, 108);

        for (const bool alt : { false, true })
        {
            SCOPED_TRACE (alt ? "alt-click" : "double-click");
            setParameter (c.id, c.other);
            ASSERT_NEAR (knob.slider.getValue(), c.other, 1.0e-4);

            if (alt)
            {
                // The press carries alt and the left button, and the release carries alt alone, as
                // a real alt-click would.
                const juce::ModifierKeys mods (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
                knob.slider.mouseDown (clickOn (knob.slider, mods, 1));
                knob.slider.mouseUp (clickOn (knob.slider, juce::ModifierKeys (juce::ModifierKeys::altModifier), 1));
            }
            else
            {
                knob.slider.mouseDoubleClick (clickOn (knob.slider, juce::ModifierKeys(), 2));
            }

            // The parameter's own float default, through its range (float precision).
            EXPECT_NEAR (knob.slider.getValue(), c.expected, 1.0e-5);
            EXPECT_NEAR (rawValue (c.id), c.expected, 1.0e-5);

            if (c.text != nullptr)
            {
                // lowCut's default of 20 must also show as "Off" in the box after the reset, not
                // only in the stored value.
                EXPECT_EQ (valueBoxOf (knob.slider)->getText(), c.text);
            }
        }
    }
}

// With synchronous notification the typed text reaches the slider and, through the binding, the
// parameter before the checks run. After each edit the box reformats the value through the
// parameter's own text: 100 comes back as "100 Hz", and 20 comes back as "Off".
TEST_F (KnobTest, ValueBoxShowsAndParsesThroughTheParameter)
{
    Knob knob (processor.apvts, "lowCut", "LOW CUT");
    knob.setSize (132, 108);
    auto* box = valueBoxOf (knob.slider);
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getText(), "Off");

    box->setText ("100", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rawValue ("lowCut"), 100.0f);
    EXPECT_EQ (box->getText(), "100 Hz");

    box->setText ("20", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rawValue ("lowCut"), 20.0f);
    EXPECT_EQ (box->getText(), "Off");
}

// The same typed texts as a host's "type a value" field takes, typed into the knob's value box.
TEST_F (KnobTest, TypedTextsSetTheirValuesThroughTheValueBox)
{
    // Each typed text gets a new knob, so its box starts from that parameter's current value.
    for (const auto& t : typedTexts)
    {
        const auto text = juce::String::fromUTF8 (t.text);
        SCOPED_TRACE (juce::String (t.id) + " \"" + text + "\"");
        Knob knob (processor.apvts, t.id, "KNOB");
        knob.setSize (132, 108);
        auto* box = valueBoxOf (knob.slider);
        ASSERT_NE (box, nullptr);

        box->setText (text, juce::sendNotificationSync);

        // Snapped float grid points: 1e-4 is far below the finest interval (0.01) and far
        // above their float rounding (below 1e-5).
        EXPECT_NEAR (rawValue (t.id), t.expected, 1.0e-4f);
        auto* p = processor.apvts.getParameter (t.id);
        EXPECT_EQ (box->getText(), p->getCurrentValueAsText()); // the box shows the value text again
    }
}

// "abc" once turned MIX fully dry and a dB knob to 0.0 dB; text without a value changes nothing.
TEST_F (KnobTest, TextWithoutAValueLeavesTheKnobAndParameterAsTheyWere)
{
    // Every float parameter is paired with every text that has no value, followed by texts that
    // carry values but belong to other parameters.
    std::vector<std::pair<const char*, const char*>> cases;
    for (const char* id : floatParameterIds)
        for (const char* text : textsWithoutValue)
            cases.emplace_back (id, text);
    for (const auto& t : textsForOtherParameters)
        cases.emplace_back (t.id, t.text);

    for (const auto& [id, typed] : cases)
    {
        const auto text = juce::String::fromUTF8 (typed);
        SCOPED_TRACE (juce::String (id) + " \"" + text + "\"");
        auto* p = processor.apvts.getParameter (id);
        // The parameter is set before the knob exists, so the binding starts from this value.
        // Exact equality is used below because a rejected text must write nothing at all.
        p->setValueNotifyingHost (0.37f); // away from every default
        const auto before = rawValue (id);

        Knob knob (processor.apvts, id, "KNOB");
        knob.setSize (132, 108);
        auto* box = valueBoxOf (knob.slider);
        ASSERT_NE (box, nullptr);
        const auto shown = box->getText();

        box->setText (text, juce::sendNotificationSync);

        EXPECT_EQ (rawValue (id), before);
        EXPECT_EQ (knob.slider.getValue(), static_cast<double> (before));
        EXPECT_EQ (box->getText(), shown);
    }
}

// Both directions are tested: a parameter write must move the slider, and a slider write must move
// the parameter. The tolerance of 1e-5 allows for the round trip through the parameter's float.
TEST_F (KnobTest, SliderAndParameterStayInStepBothWays)
{
    Knob knob (processor.apvts, "delayB", "ATRASO B");

    setParameter ("delayB", 2.5f);
    EXPECT_NEAR (knob.slider.getValue(), 2.5, 1.0e-5);

    knob.slider.setValue (4.0, juce::sendNotificationSync);
    EXPECT_NEAR (rawValue ("delayB"), 4.0f, 1.0e-5f);

    // The slider takes over the parameter's range, interval and skew.
    EXPECT_DOUBLE_EQ (knob.slider.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (knob.slider.getMaximum(), 5.0);
    EXPECT_NEAR (knob.slider.getInterval(), 0.01, 1.0e-8); // the parameter's float interval
    EXPECT_NEAR (knob.slider.getSkewFactor(), 0.6, 1.0e-6);
}

// With an unknown identifier, no attachment is made and the slider keeps whatever value it is
// given. Layout must still run with no parameter behind the slider.
TEST_F (KnobTest, UnknownIdentifierLeavesTheSliderUnbound)
{
    Knob knob (processor.apvts, "nothing", "NADA");
    EXPECT_EQ (knob.attachment, nullptr);

    knob.slider.setValue (0.7);
    EXPECT_DOUBLE_EQ (knob.slider.getValue(), 0.7);
    knob.setSize (80, 80);
}

// Before any accent is set, the slider has no "accent" property, so the accent lookup falls back
// to gold.
TEST_F (KnobTest, AccentLivesOnTheSliderOnly)
{
    VoiceLookAndFeel lnf;
    Knob knob (processor.apvts, "colourA", juce::String::fromUTF8 ("COLORAÇÃO"));
    knob.setLookAndFeel (&lnf);
    knob.setSize (132, 108);
    setParameter ("colourA", 1.0f);

    EXPECT_FALSE (knob.slider.getProperties().contains ("accent"));
    EXPECT_EQ (getAccentColour (knob.slider).getARGB(), goldColour.getARGB());

    knob.setAccent (dynamicAccent);
    // The second call replaces the first, so only the hybrid colour remains. The stored int is
    // cast back through uint32 so that its top alpha bit survives the check.
    knob.setAccent (hybridAccent);
    EXPECT_EQ (static_cast<juce::uint32> (static_cast<int> (knob.slider.getProperties()["accent"])), 0xffe0895eu);
    EXPECT_FALSE (knob.getProperties().contains ("accent"));
    EXPECT_FALSE (knob.label.getProperties().contains ("accent"));

    // The pointer at 495 degrees now shows the orange accent.
    const float a = juce::degreesToRadians (495.0f);
    const float d = 0.725f * 24.48f - 5.0f;
    const auto image = render (knob);
    EXPECT_TRUE (coloursNear (image.getPixelAt (juce::roundToInt (66.0f + d * std::sin (a)), juce::roundToInt (54.0f - d * std::cos (a))),
                              hybridAccent, 2));

    knob.setLookAndFeel (nullptr);
}

// Six knobs sit side by side, 132 pixels apiece, in a 792 by 108 row. An accent of 0 means
// setAccent is never called for that knob, so it keeps the gold default.
TEST_F (KnobTest, RowArtefact)
{
    VoiceLookAndFeel lnf;
    juce::Component row;
    row.setSize (6 * 132, 108);

    struct Setting { const char* id; const char* caption; float value; juce::uint32 accent; };

    const Setting settings[] = {
        { "distA",  "DISTÂNCIA",   12.0f, 0xff7fb2e0u },
        { "angleA", "ÂNGULO",      30.0f, 0xff7fb2e0u },
        { "colourB","COLORAÇÃO",   0.8f,  0xffe0895eu },
        { "blend",  "BLEND A / B", 0.35f, 0 },
        { "lowCut", "LOW CUT",     20.0f, 0 },
        { "output", "SAÍDA",       -6.0f, 0 },
    };

    // The vector owns the knobs, while the row only lists them as children. Clearing the vector
    // before detaching the look-and-feel destroys the knobs while lnf is still alive.
    std::vector<std::unique_ptr<Knob>> knobs;

    for (const auto& s : settings)
    {
        // The parameter is set before its knob is built, so each new knob opens at its setting.
        setParameter (s.id, s.value);
        auto& knob = *knobs.emplace_back (std::make_unique<Knob> (processor.apvts, s.id, juce::String::fromUTF8 (s.caption)));

        if (s.accent != 0)
            knob.setAccent (juce::Colour (s.accent));

        // Right after emplace_back, knobs.size() - 1 is the new knob's index, so the knob at index
        // i starts at x = i * 132.
        knob.setBounds (static_cast<int> (knobs.size() - 1) * 132, 0, 132, 108);
        row.addAndMakeVisible (knob);
    }

    // Set once the knobs are in place, so their sliders make their value boxes anew.
    row.setLookAndFeel (&lnf);
    // The render is composited onto the panel's bottom colour and saved as the image named
    // "knobs".
    saveArtefact (onBackground (render (row), panelBottomColour), "knobs");

    knobs.clear();
    row.setLookAndFeel (nullptr);
}
