/*
    Tests of the microphone panel on the real processor's parameters: layout,
    the grouped model list, the refresh from the model parameter (through the
    box and through the poll), the accents, the opacity rule and what tells
    panel B from panel A.
*/
#include "EditorTestHelpers.h"
#include "ProcessorFixture.h"

#include "MicPanel.h"
#include "MicModel.h"
#include "TaluveroVoiceProcessor.h"
#include "VoiceLookAndFeel.h"

#include <thread>
#include <vector>

using namespace taluvero;
using namespace taluvero::test;

namespace
{

// Counts the repaints that reach a component: the framework tells a component's
// cached image about every repaint of it or of its children before anything else.
class RepaintCounter : public juce::CachedComponentImage
{
public:
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++count; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
    void releaseResources() override {}

    int count = 0;
};

struct MenuEntry
{
    bool heading;
    juce::String text;
    int id;

    bool operator== (const MenuEntry& other) const
    {
        return heading == other.heading && text == other.text && id == other.id;
    }
};

std::ostream& operator<< (std::ostream& os, const MenuEntry& e)
{
    return os << (e.heading ? "heading " : "item ") << e.text << " #" << e.id;
}


} // namespace

using MicPanelTest = ProcessorFixture;

TEST_F (MicPanelTest, LayoutOfA469By318Panel)
{
    MicPanel panel (processor.apvts, true);
    panel.setSize (469, 318);

    EXPECT_EQ (panel.modelBox.getBounds(), juce::Rectangle<int> (211, 10, 240, 28));
    EXPECT_EQ (panel.art.getBounds(), juce::Rectangle<int> (18, 44, 110, 150));
    EXPECT_EQ (panel.nameLabel.getBounds(), juce::Rectangle<int> (138, 66, 313, 38));
    EXPECT_EQ (panel.infoLabel.getBounds(), juce::Rectangle<int> (138, 104, 313, 22));
    EXPECT_EQ (panel.descriptionLabel.getBounds(), juce::Rectangle<int> (138, 126, 313, 34));
    EXPECT_EQ (panel.distanceKnob.getBounds(), juce::Rectangle<int> (24, 200, 132, 108));
    EXPECT_EQ (panel.angleKnob.getBounds(), juce::Rectangle<int> (168, 200, 132, 108));
    EXPECT_EQ (panel.colourKnob.getBounds(), juce::Rectangle<int> (312, 200, 133, 108));
}

TEST_F (MicPanelTest, TinyPanelLaysOutWithoutNegativeSizes)
{
    MicPanel panel (processor.apvts, true);
    panel.setSize (20, 12);

    for (auto* child : panel.getChildren())
    {
        EXPECT_GE (child->getWidth(), 0);
        EXPECT_GE (child->getHeight(), 0);
    }

    EXPECT_EQ (panel.modelBox.getBounds(), juce::Rectangle<int> (18, 10, 0, 0));
}

TEST_F (MicPanelTest, ModelListIsGroupedUnderTheThreeCategories)
{
    MicPanel panel (processor.apvts, true);

    std::vector<MenuEntry> entries;

    for (juce::PopupMenu::MenuItemIterator it (*panel.modelBox.getRootMenu(), true); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back ({ item.isSectionHeader, item.text, item.itemID });
    }

    const std::vector<MenuEntry> expected {
        { true,  utf8 ("Dinâmico"),               0 },
        { false, "TL Live 835",                   1 },
        { false, "TL Stage 58",                   2 },
        { false, "TL Broadcast 7",                3 },
        { false, "TL Radio 20",                   4 },
        { true,  "Condensador",                   0 },
        { false, "TL Studio 87",                  5 },
        { false, "TL Tube 47",                    6 },
        { false, "TL Multi 414",                  7 },
        { false, "TL Pop 800",                    8 },
        { true,  utf8 ("Híbrido"),                0 },
        { false, "TL Ribbon 121",                 9 },
        { false, "TL Stage Condenser 105",       10 },
    };

    EXPECT_EQ (entries, expected);

    // Headings take no position: the item at position k is catalogue model k.
    ASSERT_EQ (panel.modelBox.getNumItems(), 10);

    for (int k = 0; k < 10; ++k)
        EXPECT_EQ (panel.modelBox.getItemId (k), k + 1);
}

TEST_F (MicPanelTest, CategoryNames)
{
    EXPECT_EQ (getCategoryName (MicCategory::dynamic), utf8 ("Dinâmico"));
    EXPECT_EQ (getCategoryName (MicCategory::condenser), "Condensador");
    EXPECT_EQ (getCategoryName (MicCategory::hybrid), utf8 ("Híbrido"));
    EXPECT_EQ (getCategoryName (3), juce::String());
    EXPECT_EQ (getCategoryName (-1), juce::String());
}

TEST_F (MicPanelTest, StartsShowingTheCurrentModel)
{
    setParameter ("micA", 4.0f);
    MicPanel panel (processor.apvts, true);

    EXPECT_EQ (panel.shownModel, 4);
    EXPECT_EQ (panel.modelBox.getSelectedId(), 5);
    EXPECT_EQ (panel.art.modelIndex, 4);
    EXPECT_EQ (panel.nameLabel.getText(), "TL Studio 87");
    EXPECT_EQ (panel.accent, goldColour);
    EXPECT_EQ (panel.alpha, 1.0f);
}

TEST_F (MicPanelTest, ChoosingRibbonUpdatesParameterTextsAndAccents)
{
    setParameter ("micA", 0.0f);
    MicPanel panel (processor.apvts, true);
    panel.setSize (469, 318);

    EXPECT_EQ (panel.infoLabel.getText(),
               utf8 ("Inspirado no Sennheiser e835*  ·  Dinâmico  ·  Cardioide"));
    EXPECT_EQ (panel.accent, dynamicAccent);

    // As the user's pick arrives: synchronously through the box.
    panel.modelBox.setSelectedId (9, juce::sendNotificationSync);

    EXPECT_EQ (rawValue ("micA"), 8.0f);
    EXPECT_EQ (panel.shownModel, 8);
    EXPECT_EQ (panel.art.modelIndex, 8);
    EXPECT_EQ (panel.nameLabel.getText(), "TL Ribbon 121");
    EXPECT_EQ (panel.infoLabel.getText(), utf8 ("Inspirado no Royer R-121 (fita)*  ·  Híbrido  ·  Figura-8"));
    EXPECT_EQ (panel.descriptionLabel.getText(), utf8 (findMicModel (8).description));
    EXPECT_EQ (panel.infoLabel.findColour (juce::Label::textColourId), hybridAccent);

    EXPECT_EQ (panel.accent, hybridAccent);
    EXPECT_EQ (getAccentColour (panel.modelBox), hybridAccent);

    for (auto* knob : { &panel.distanceKnob, &panel.angleKnob, &panel.colourKnob })
    {
        EXPECT_EQ (getAccentColour (knob->slider), hybridAccent);
        EXPECT_FALSE (knob->getProperties().contains ("accent")); // on the slider only
    }

    // The model the other panel shows is untouched.
    EXPECT_NE (rawValue ("micB"), 8.0f);

    // The bar on the card's top edge and the caption are drawn in the new accent.
    const auto image = render (panel);
    // Row 2 lies wholly inside the bar (y 1 to 3.5), whose ends are at x 19 and 65.
    EXPECT_TRUE (coloursNear (image.getPixelAt (22, 2), hybridAccent, 2));
    EXPECT_TRUE (coloursNear (image.getPixelAt (62, 2), hybridAccent, 2));
    EXPECT_FALSE (coloursNear (image.getPixelAt (68, 2), hybridAccent, 60));

    int captionPixels = 0;

    for (int y = 11; y < 27; ++y)
        for (int x = 19; x < 64; ++x)
            if (channelDistance (image.getPixelAt (x, y), hybridAccent) <= 8)
                ++captionPixels;

    EXPECT_GT (captionPixels, 20);
}

TEST_F (MicPanelTest, ParameterChangesFromOutsideReachThePanel)
{
    MicPanel panel (processor.apvts, true);

    // On the message thread (a preset, a restored state) the box follows at once. The
    // framework calls the parameter's listeners newest first, so the box's change
    // handler runs before the tree's raw value moves, and the next poll shows the model.
    setParameter ("micA", 2.0f);
    EXPECT_EQ (panel.modelBox.getSelectedId(), 3);
    panel.refreshMicDescription();
    EXPECT_EQ (panel.shownModel, 2);
    EXPECT_EQ (panel.nameLabel.getText(), "TL Broadcast 7");

    // From another thread (automation) the box follows only later, through a message;
    // the poll already sees the new value.
    std::thread host ([this] { setParameter ("micA", 9.0f); });
    host.join();

    EXPECT_EQ (panel.shownModel, 2);
    panel.refreshMicDescription();
    EXPECT_EQ (panel.shownModel, 9);
    EXPECT_EQ (panel.nameLabel.getText(), "TL Stage Condenser 105");
    EXPECT_EQ (panel.accent, hybridAccent);
}

TEST_F (MicPanelTest, RefreshWithoutAChangeTouchesNothing)
{
    setParameter ("micA", 5.0f);
    MicPanel panel (processor.apvts, true);
    panel.setSize (469, 318);
    panel.setVisible (true);

    auto* counter = new RepaintCounter();
    panel.setCachedComponentImage (counter);

    // A text that the refresh would overwrite if it did anything.
    panel.descriptionLabel.setText ("probe", juce::dontSendNotification);
    counter->count = 0;

    panel.refreshMicDescription();
    panel.refreshMicDescription();

    EXPECT_EQ (counter->count, 0);
    EXPECT_EQ (panel.descriptionLabel.getText(), "probe");

    // The counter does see the repaints of a real change.
    setParameter ("micA", 6.0f);
    panel.refreshMicDescription();
    EXPECT_GT (counter->count, 0);
    EXPECT_NE (panel.descriptionLabel.getText(), "probe");

    panel.setCachedComponentImage (nullptr);
}

TEST_F (MicPanelTest, PanelAlphaIsClampedAndIgnoresSmallMoves)
{
    MicPanel panel (processor.apvts, true);

    struct Step { float requested; float applied; };

    const Step steps[] = {
        { 1.35f,  1.0f },   // above the range: clamped, and no change from 1
        { 0.2f,   0.35f },  // below the range
        { 0.85f,  0.85f },
        { 0.855f, 0.85f },  // 0.005 away: ignored
        { 0.845f, 0.85f },
        { 0.87f,  0.87f },  // 0.02 away: applied
        { 0.0f,   0.35f },
        { 0.355f, 0.35f },
        { 2.0f,   1.0f },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.requested);
        panel.setPanelAlpha (step.requested);
        EXPECT_EQ (panel.alpha, step.applied);
        // The component keeps its opacity as a byte.
        EXPECT_NEAR (panel.getAlpha(), step.applied, 1.0f / 255.0f);
    }
}

TEST_F (MicPanelTest, SteadyAlphaCausesNoRepaint)
{
    MicPanel panel (processor.apvts, true);
    panel.setSize (469, 318);
    panel.setVisible (true);
    panel.setPanelAlpha (0.6f);

    auto* counter = new RepaintCounter();
    panel.setCachedComponentImage (counter);
    counter->count = 0;

    panel.setPanelAlpha (0.605f);
    panel.setPanelAlpha (0.595f);
    EXPECT_EQ (counter->count, 0);

    panel.setPanelAlpha (0.7f);
    EXPECT_GT (counter->count, 0);

    panel.setCachedComponentImage (nullptr);
}

TEST_F (MicPanelTest, LabelFontsAndColours)
{
    MicPanel panel (processor.apvts, true);

    // Fonts compare by name, style and size; the faces are compared too, as a font
    // restyled by the framework keeps its name but may lose its face.
    const auto description = getItalicFont (getUiFont (12.5f, false));
    EXPECT_EQ (panel.nameLabel.getFont(), getTitleFont (24.0f));
    EXPECT_EQ (panel.nameLabel.getFont().getTypefacePtr(), getTitleFont (24.0f).getTypefacePtr());
    EXPECT_EQ (panel.nameLabel.findColour (juce::Label::textColourId), inkColour);
    EXPECT_EQ (panel.infoLabel.getFont(), getUiFont (12.5f, false));
    EXPECT_EQ (panel.infoLabel.getFont().getTypefacePtr(), getUiFont (12.5f, false).getTypefacePtr());
    EXPECT_EQ (panel.infoLabel.getMinimumHorizontalScale(), 0.7f);
    EXPECT_TRUE (panel.descriptionLabel.getFont().isItalic());
    EXPECT_EQ (panel.descriptionLabel.getFont(), description);
    EXPECT_EQ (panel.descriptionLabel.getFont().getTypefacePtr(), description.getTypefacePtr());
    EXPECT_EQ (panel.descriptionLabel.findColour (juce::Label::textColourId), mutedColour);
    EXPECT_EQ (panel.descriptionLabel.getMinimumHorizontalScale(), 0.8f);

    EXPECT_EQ (panel.distanceKnob.label.getText(), utf8 ("DISTÂNCIA"));
    EXPECT_EQ (panel.angleKnob.label.getText(), utf8 ("ÂNGULO"));
    EXPECT_EQ (panel.colourKnob.label.getText(), utf8 ("COLORAÇÃO"));
}

TEST_F (MicPanelTest, PanelBDiffersOnlyInItsParametersAndCaption)
{
    // Both microphones set alike, so the two panels should look alike too.
    for (const char* suffix : { "A", "B" })
    {
        setParameter ((juce::String ("mic") + suffix).toRawUTF8(), 3.0f);
        processor.apvts.getParameter (juce::String ("dist") + suffix)->setValueNotifyingHost (0.3f);
        processor.apvts.getParameter (juce::String ("angle") + suffix)->setValueNotifyingHost (0.6f);
        processor.apvts.getParameter (juce::String ("colour") + suffix)->setValueNotifyingHost (0.8f);
    }

    MicPanel panelA (processor.apvts, true);
    MicPanel panelB (processor.apvts, false);
    panelA.setSize (469, 318);
    panelB.setSize (469, 318);

    EXPECT_EQ (panelB.paramId, "micB");

    const float distA = processor.apvts.getParameter ("distA")->getValue();
    const float angleA = processor.apvts.getParameter ("angleA")->getValue();
    const float colourA = processor.apvts.getParameter ("colourA")->getValue();

    // Each knob and the box move their own microphone's parameter only.
    panelB.distanceKnob.slider.setValue (panelB.distanceKnob.slider.getMinimum(), juce::sendNotificationSync);
    panelB.angleKnob.slider.setValue (panelB.angleKnob.slider.getMaximum(), juce::sendNotificationSync);
    panelB.colourKnob.slider.setValue (panelB.colourKnob.slider.getMinimum(), juce::sendNotificationSync);
    panelB.modelBox.setSelectedId (1, juce::sendNotificationSync);

    EXPECT_EQ (processor.apvts.getParameter ("distB")->getValue(), 0.0f);
    EXPECT_EQ (processor.apvts.getParameter ("angleB")->getValue(), 1.0f);
    EXPECT_EQ (processor.apvts.getParameter ("colourB")->getValue(), 0.0f);
    EXPECT_EQ (rawValue ("micB"), 0.0f);
    EXPECT_EQ (processor.apvts.getParameter ("distA")->getValue(), distA);
    EXPECT_EQ (processor.apvts.getParameter ("angleA")->getValue(), angleA);
    EXPECT_EQ (processor.apvts.getParameter ("colourA")->getValue(), colourA);
    EXPECT_EQ (rawValue ("micA"), 3.0f);
    EXPECT_EQ (panelA.shownModel, 3);
    EXPECT_EQ (panelB.shownModel, 0);

    // Back to alike: the pictures then differ only where the caption is written.
    for (auto* p : { "distB", "angleB", "colourB" })
        processor.apvts.getParameter (p)->setValueNotifyingHost (
            processor.apvts.getParameter (juce::String (p).replace ("B", "A"))->getValue());
    panelB.modelBox.setSelectedId (4, juce::sendNotificationSync);

    const auto a = render (panelA);
    const auto b = render (panelB);
    const juce::Rectangle<int> caption (18, 10, 82, 18); // the caption's box and its edge pixels
    int differing = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
            {
                ++differing;
                EXPECT_TRUE (caption.contains (x, y)) << x << ", " << y;
            }

    EXPECT_GT (differing, 0);
}

TEST_F (MicPanelTest, Artefact)
{
    setParameter ("micA", 8.0f);
    setParameter ("micB", 1.0f);

    VoiceLookAndFeel lnf;
    juce::Component window;
    MicPanel panelA (processor.apvts, true);
    MicPanel panelB (processor.apvts, false);

    // As in the window: the panels are children when the look-and-feel arrives, so
    // the knobs' value boxes are made by it.
    window.addAndMakeVisible (panelA);
    window.addAndMakeVisible (panelB);
    window.setLookAndFeel (&lnf);
    window.setSize (24 + 469 + 14 + 469 + 24, 318 + 16);
    panelA.setBounds (24, 8, 469, 318);
    panelB.setBounds (507, 8, 469, 318);
    panelB.setPanelAlpha (0.6f);

    saveArtefact (onBackground (render (window), bgColour), "mic-panels");

    window.setLookAndFeel (nullptr);
}
