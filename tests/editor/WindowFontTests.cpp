/*
    Tests of the window's fonts: the named faces where the system has them and the
    embedded stand-ins otherwise; the italic of each; every way the window draws
    or measures its texts ending on the chosen face; and every fixed caption and
    the longest item of each box fitting its box without being squeezed.
*/
#include "EditorTestHelpers.h"
#include "ProcessorFixture.h"
#include "TestSupport.h"

#include "MicModel.h"
#include "Meter.h"
#include "Preset.h"
#include "TaluveroVoiceEditor.h"
#include "TaluveroVoiceProcessor.h"
#include "TermsOverlay.h"
#include "VoiceLookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace taluvero;
using namespace taluvero::test;

namespace
{

// The bounds of the glyph outlines of a line of text: what a renderer inks.
juce::Rectangle<float> outlineOf (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    return outline.getBounds();
}

float outlineWidth (const juce::Font& font, const juce::String& text)
{
    return outlineOf (font, text).getWidth();
}

// The number of columns from the first to the last one of the area that hold any ink.
int inkWidth (const juce::Image& image, juce::Rectangle<int> area)
{
    int first = area.getRight(), last = area.getX() - 1;

    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                first = juce::jmin (first, x);
                last = juce::jmax (last, x);
                break;
            }

    return juce::jmax (0, last - first + 1);
}

juce::Label* textLabelOf (juce::Component& component)
{
    for (auto* child : component.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    return nullptr;
}

// The width a label draws its text into: its bounds less its border.
float roomOf (const juce::Label& label)
{
    return static_cast<float> (label.getBorderSize().subtractedFrom (label.getLocalBounds()).getWidth());
}

juce::Image blankImage (int width, int height)
{
    return juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

} // namespace

//==============================================================================
TEST (WindowFonts, NamedFaceWhereInstalledEmbeddedStandInOtherwise)
{
    const juce::StringArray both { "Arial", "Georgia", "Segoe UI" };
    const juce::StringArray none { "DejaVu Sans", "DejaVu Serif" };
    const juce::StringArray uiOnly { "Segoe UI" };
    const juce::StringArray titleOnly { "Georgia" };
    // A face of the same family under another name is not the face asked for.
    const juce::StringArray nearMisses { "Segoe UI Semibold", "Georgia Pro" };

    struct Case { const char* name; const juce::StringArray& installed; bool uiNamed, titleNamed; };

    const Case cases[] = {
        { "both installed",    both,       true,  true },
        { "neither installed", none,       false, false },
        { "only Segoe UI",     uiOnly,     true,  false },
        { "only Georgia",      titleOnly,  false, true },
        { "near misses",       nearMisses, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (const bool bold : { false, true })
        {
            SCOPED_TRACE (bold ? "bold" : "plain");
            const auto ui = makeUiFont (c.installed, 11.5f, bold);
            EXPECT_FLOAT_EQ (ui.getHeight(), 11.5f);
            EXPECT_EQ (ui.isBold(), bold);
            EXPECT_FALSE (ui.isItalic());

            if (c.uiNamed)
            {
                EXPECT_EQ (ui.getTypefaceName(), "Segoe UI");
            }
            else
            {
                // The font carries the embedded face itself, of the asked weight.
                const auto face = ui.getTypefacePtr();
                EXPECT_EQ (face->getName(), "Selawik");
                EXPECT_EQ (face->getStyle(), bold ? "Bold" : "Regular");
            }
        }

        const auto title = makeTitleFont (c.installed, 34.0f);
        EXPECT_FLOAT_EQ (title.getHeight(), 34.0f);
        EXPECT_FALSE (title.isBold());
        EXPECT_FALSE (title.isItalic());

        if (c.titleNamed)
        {
            EXPECT_EQ (title.getTypefaceName(), "Georgia");
        }
        else
        {
            EXPECT_EQ (title.getTypefacePtr()->getName(), "Gelasio");
            EXPECT_EQ (title.getTypefacePtr()->getStyle(), "Regular");
        }
    }

    // The window's fonts are that choice made on this system's faces.
    const auto installed = juce::Font::findAllTypefaceNames();
    EXPECT_EQ (getUiFont (12.5f, true), makeUiFont (installed, 12.5f, true));
    EXPECT_EQ (getTitleFont (24.0f), makeTitleFont (installed, 24.0f));
}

TEST (WindowFonts, StandInsAreLoadedOnceAndShared)
{
    const juce::StringArray none;
    EXPECT_EQ (makeUiFont (none, 10.0f, false).getTypefacePtr(), makeUiFont (none, 14.0f, false).getTypefacePtr());
    EXPECT_EQ (makeUiFont (none, 10.0f, true).getTypefacePtr(), makeUiFont (none, 11.0f, true).getTypefacePtr());
    EXPECT_EQ (makeTitleFont (none, 24.0f).getTypefacePtr(), makeTitleFont (none, 34.0f).getTypefacePtr());
    EXPECT_NE (makeUiFont (none, 10.0f, false).getTypefacePtr(), makeUiFont (none, 10.0f, true).getTypefacePtr());
}

TEST (WindowFonts, ItalicOfEachFace)
{
    const juce::StringArray none;

    // Gelasio has an italic of its own.
    const auto title = getItalicFont (makeTitleFont (none, 34.0f));
    EXPECT_FLOAT_EQ (title.getHeight(), 34.0f);
    EXPECT_TRUE (title.isItalic());
    EXPECT_EQ (title.getTypefacePtr()->getName(), "Gelasio");
    EXPECT_EQ (title.getTypefacePtr()->getStyle(), "Italic");

    // Selawik has none: its upright glyphs lean, with the upright advances and
    // metrics.
    const auto upright = makeUiFont (none, 40.0f, false).withExtraKerningFactor (0.1f);
    const auto slanted = getItalicFont (upright);
    EXPECT_TRUE (slanted.isItalic());
    EXPECT_FALSE (slanted.isBold());
    EXPECT_EQ (slanted.getTypefacePtr()->getName(), "Selawik");
    EXPECT_NE (slanted.getTypefacePtr(), upright.getTypefacePtr());
    EXPECT_FLOAT_EQ (slanted.getHeight(), 40.0f);
    EXPECT_FLOAT_EQ (slanted.getExtraKerningFactor(), 0.1f);
    EXPECT_FLOAT_EQ (slanted.getStringWidthFloat ("Cardioide"), upright.getStringWidthFloat ("Cardioide"));
    EXPECT_FLOAT_EQ (slanted.getAscent(), upright.getAscent());

    // The straight stem of an "l", about 25 px tall at this size, leans by tan 12 degrees
    // of its height, widening its outline by about 5 px; 0.5 px allows for the
    // shape of its ends.
    const auto stem = outlineOf (upright, "l");
    const auto leaning = outlineOf (slanted, "l");
    EXPECT_FLOAT_EQ (leaning.getHeight(), stem.getHeight());
    EXPECT_NEAR (leaning.getWidth() - stem.getWidth(), stem.getHeight() * std::tan (juce::degreesToRadians (12.0f)), 0.5f);

    const auto boldSlanted = getItalicFont (makeUiFont (none, 11.0f, true));
    EXPECT_TRUE (boldSlanted.isItalic());
    EXPECT_TRUE (boldSlanted.isBold());

    // An installed face is left to the framework's italic, by name.
    const auto named = getItalicFont (juce::Font ("Segoe UI", 12.5f, juce::Font::plain));
    EXPECT_EQ (named.getTypefaceName(), "Segoe UI");
    EXPECT_TRUE (named.isItalic());
}

//==============================================================================
// Every way the window draws its texts must end on the face its font was made
// with. A font of an embedded face keeps that face only while nothing restyles it;
// a path that lost it would draw in a system face (or nothing), whose ink is far
// narrower or wider. Each case draws one text alone and compares the width of its
// ink with the width of the chosen face's outlines: antialiasing may add a partly
// covered column at each end, or leave a faint one out.
struct DrawingPath
{
    const char* name;
    juce::String text;
    juce::Font font;
    std::function<juce::Image (VoiceLookAndFeel&)> draw; // the text alone, on transparency
};

TEST (WindowFonts, EveryDrawingPathEndsOnTheChosenFace)
{
    VoiceLookAndFeel lnf;

    const auto labelImage = [] (VoiceLookAndFeel& laf, const juce::Font& font, const juce::String& text)
    {
        juce::Label label;
        label.setLookAndFeel (&laf);
        label.setFont (font);
        label.setText (text, juce::dontSendNotification);
        label.setSize (400, 40);
        auto image = render (label);
        label.setLookAndFeel (nullptr);
        return image;
    };

    const DrawingPath paths[] = {
        { "Graphics::drawText, the meter's caption", "OUT", getUiFont (9.5f, true),
          [] (VoiceLookAndFeel&)
          {
              Meter meter;
              meter.setSize (40, 300);
              const auto image = render (meter);
              return image.getClippedImage ({ 19, 288, 17, 12 });
          } },
        { "Graphics::drawText, the italic title word", "Voice", getItalicFont (getTitleFont (34.0f)),
          [] (VoiceLookAndFeel&)
          {
              auto image = blankImage (200, 60);
              juce::Graphics g (image);
              g.setFont (getItalicFont (getTitleFont (34.0f)));
              g.drawText ("Voice", juce::Rectangle<float> (0.0f, 0.0f, 200.0f, 60.0f), juce::Justification::centredLeft, true);
              return image;
          } },
        { "Graphics::drawFittedText, a toggle button", utf8 ("Ruído próprio"), getUiFont (12.5f, false),
          [] (VoiceLookAndFeel& laf)
          {
              juce::ToggleButton toggle (utf8 ("Ruído próprio"));
              toggle.setLookAndFeel (&laf);
              toggle.setSize (200, 26);
              const auto image = render (toggle);
              toggle.setLookAndFeel (nullptr);
              return image.getClippedImage ({ 30, 0, 170, 26 }); // right of the tick box
          } },
        { "Label, a knob's caption", utf8 ("COLORAÇÃO"), getUiFont (10.5f, true).withExtraKerningFactor (0.1f),
          [&labelImage] (VoiceLookAndFeel& laf)
          { return labelImage (laf, getUiFont (10.5f, true).withExtraKerningFactor (0.1f), utf8 ("COLORAÇÃO")); } },
        { "Label, the italic description", utf8 ("Cardioide de palco, médios à frente"), getItalicFont (getUiFont (12.5f, false)),
          [&labelImage] (VoiceLookAndFeel& laf)
          { return labelImage (laf, getItalicFont (getUiFont (12.5f, false)), utf8 ("Cardioide de palco, médios à frente")); } },
        { "TextEditor", utf8 ("Neutro (sem correção)"), getUiFont (13.5f, false),
          [] (VoiceLookAndFeel& laf)
          {
              juce::TextEditor editor;
              editor.setLookAndFeel (&laf);
              editor.setReadOnly (true);
              editor.setCaretVisible (false);
              editor.setFont (getUiFont (13.5f, false));
              editor.setText (utf8 ("Neutro (sem correção)"), false);
              for (const auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                                     juce::TextEditor::focusedOutlineColourId })
                  editor.setColour (id, juce::Colours::transparentBlack);
              editor.setSize (300, 30);
              const auto image = render (editor);
              editor.setLookAndFeel (nullptr);
              return image;
          } },
        { "ComboBox, its text", "TL Stage Condenser 105", getUiFont (13.5f, false),
          [] (VoiceLookAndFeel& laf)
          {
              juce::ComboBox box;
              box.setLookAndFeel (&laf);
              box.addItem ("TL Stage Condenser 105", 1);
              box.setSelectedId (1, juce::dontSendNotification);
              box.setSize (240, 28);
              auto* label = textLabelOf (box);
              auto image = label != nullptr ? render (*label) : blankImage (1, 1);
              box.setLookAndFeel (nullptr);
              return image;
          } },
        { "PopupMenu, an item", "TL Stage Condenser 105", getUiFont (14.0f, false),
          [] (VoiceLookAndFeel& laf)
          {
              auto image = blankImage (300, 24);
              juce::Graphics g (image);
              laf.drawPopupMenuItem (g, { 0, 0, 300, 24 }, false, true, false, false, false,
                                     "TL Stage Condenser 105", {}, nullptr, nullptr);
              return image;
          } },
        { "PopupMenu, a section heading", "Condensador", getUiFont (14.0f, true),
          [] (VoiceLookAndFeel& laf)
          {
              auto image = blankImage (300, 24);
              juce::Graphics g (image);
              laf.drawPopupMenuSectionHeader (g, { 0, 0, 300, 24 }, "Condensador");
              return image;
          } },
        { "TextButton", "TERMOS", getUiFont (11.0f, true).withExtraKerningFactor (0.08f),
          [] (VoiceLookAndFeel& laf)
          {
              juce::TextButton button ("TERMOS");
              button.setSize (200, 30);
              auto image = blankImage (200, 30);
              juce::Graphics g (image);
              laf.drawButtonText (g, button, false, false);
              return image;
          } },
        { "a knob's value box", "15.0 cm", getUiFont (11.5f, false),
          [] (VoiceLookAndFeel& laf)
          {
              juce::Slider slider;
              const std::unique_ptr<juce::Label> box (laf.createSliderTextBox (slider));
              box->setText ("15.0 cm", juce::dontSendNotification);
              box->setSize (80, 16);
              return render (*box);
          } },
    };

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path.name);
        const auto image = path.draw (lnf);
        const float expected = outlineWidth (path.font, path.text);
        const int ink = inkWidth (image, image.getBounds());

        EXPECT_GE (static_cast<float> (ink), expected - 1.0f);
        EXPECT_LE (static_cast<float> (ink), expected + 2.0f);
    }
}

TEST (WindowFonts, MeasurementsUseTheStandIns)
{
    // The widths the layout was checked against, with the embedded faces; a system
    // face standing in would be several pixels off. 0.05 px covers the rounding of
    // the published figures.
    const juce::StringArray none;
    EXPECT_NEAR (makeUiFont (none, 9.5f, true).getStringWidthFloat ("OUT"), 16.4f, 0.05f);
    EXPECT_NEAR (makeUiFont (none, 13.5f, false).getStringWidthFloat (utf8 ("Neutro (sem correção)")), 111.0f, 0.5f);

    // Measuring through a glyph arrangement gives the same.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (makeUiFont (none, 9.5f, true), "OUT", 0.0f, 0.0f);
    EXPECT_NEAR (glyphs.getBoundingBox (0, -1, true).getWidth(), 16.4f, 0.05f);
}

//==============================================================================
// Every fixed caption of the window and the longest item of each box, with the
// width it is drawn into. A text fits when its advance width, kerning included, is
// at most that width: the framework squeezes or cuts only wider texts.
struct Fit
{
    juce::String what;
    juce::String text;
    juce::Font font;
    float room;
};

// A text the layout cannot hold unsqueezed, and why. The framework squeezes such a
// text down to the floor of the label that draws it, and cuts it short only if it
// is still too wide there.
struct TooWide
{
    const char* what;
    const char* why;
    float floor;
    bool cut;
};

class WindowTextFit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        forgetTerms();
        processor = std::make_unique<TaluveroVoiceProcessor>();
        editor = std::make_unique<TaluveroVoiceEditor> (*processor);
        editor->stopTimer();
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
        forgetTerms();
    }

    // The longest of some texts in a font.
    static juce::String longest (const juce::StringArray& texts, const juce::Font& font)
    {
        juce::String result;

        for (const auto& t : texts)
            if (font.getStringWidthFloat (t) > font.getStringWidthFloat (result))
                result = t;

        return result;
    }

    void addLabel (const juce::String& what, juce::Label& label)
    {
        fits.push_back ({ what, label.getText(), label.getFont(), roomOf (label) });
    }

    void addLongestItem (const juce::String& what, juce::ComboBox& box)
    {
        juce::StringArray items;
        for (int i = 0; i < box.getNumItems(); ++i)
            items.add (box.getItemText (i));

        auto* label = textLabelOf (box);
        ASSERT_NE (label, nullptr) << what;
        const auto font = label->getFont();
        fits.push_back ({ what, longest (items, font), font, roomOf (*label) });
    }

    // Text buttons centre their text over the whole button; its outline covers the
    // outer two pixels of each side.
    void addTextButton (const juce::String& what, juce::TextButton& button)
    {
        fits.push_back ({ what, button.getButtonText(), getUiFont (11.0f, true).withExtraKerningFactor (0.08f),
                          static_cast<float> (button.getWidth() - 4) });
    }

    // Toggle buttons write their text right of the tick box's column, less 4.
    void addToggle (const juce::String& what, juce::ToggleButton& toggle)
    {
        const int column = juce::jmin (toggle.getWidth(), toggle.getHeight());
        fits.push_back ({ what, toggle.getButtonText(), getUiFont (12.5f, false),
                          static_cast<float> (toggle.getWidth() - column - 4) });
    }

    void addKnob (Knob& knob) { addLabel ("knob caption " + knob.label.getText(), knob.label); }

    std::unique_ptr<TaluveroVoiceProcessor> processor;
    std::unique_ptr<TaluveroVoiceEditor> editor;
    std::vector<Fit> fits;
};

TEST_F (WindowTextFit, EveryCaptionAndLongestItemFitsUnsqueezed)
{
    auto& e = *editor;

    // The window's own drawing (rectangles of its paint).
    const auto uiBold = getUiFont (10.5f, true);
    fits.push_back ({ "title word Taluvero", "Taluvero", getTitleFont (34.0f), 170.0f });
    fits.push_back ({ "title word Voice", "Voice", getItalicFont (getTitleFont (34.0f)), 120.0f });
    fits.push_back ({ "MICROPHONE MODELING", "MICROPHONE MODELING", uiBold.withExtraKerningFactor (0.3f), 300.0f });
    fits.push_back ({ "footer", footerText(), getUiFont (10.0f, false), 1000.0f - 56.0f });

    // Header.
    addLongestItem ("preset box", e.presetBox);
    addTextButton ("TERMOS", e.termsButton);
    addTextButton ("SOBRE", e.aboutButton);

    // Lower row: knobs, switches, source box.
    for (auto* knob : { &e.blendKnob, &e.delayKnob, &e.lowCutKnob, &e.inputKnob, &e.outputKnob, &e.mixKnob })
        addKnob (*knob);

    addTextButton ("polarity button", e.polarityButton);
    addToggle ("self-noise switch", e.noiseButton);
    addLabel ("GRAVADO COM", e.sourceLabel);
    addLongestItem ("source box", e.sourceBox);

    // Meter captions, 8 wider than the 9-pixel bars.
    for (const char* caption : { "IN", "OUT" })
        fits.push_back ({ juce::String ("meter ") + caption, caption, getUiFont (9.5f, true), 17.0f });

    // The response graph: its title over the plot (less 6) and its axis labels.
    const float plotWidth = static_cast<float> (e.responseView.getWidth()) - 70.0f;
    fits.push_back ({ "graph title", utf8 ("RESPOSTA DE FREQUÊNCIA"), uiBold.withExtraKerningFactor (0.15f), plotWidth - 6.0f });
    fits.push_back ({ "frequency label", "500", getUiFont (10.0f, false), 40.0f });
    fits.push_back ({ "frequency label", "10k", getUiFont (10.0f, false), 40.0f });
    fits.push_back ({ "level label", "-12", getUiFont (10.0f, false), 28.0f });
    fits.push_back ({ "level label", "+12", getUiFont (10.0f, false), 28.0f });

    // The microphone panels: captions, knobs, model box, and every model's name,
    // information line and description (one line of the two its label allows).
    for (auto* panel : { &e.micPanelA, &e.micPanelB })
    {
        fits.push_back ({ "panel caption", panel == &e.micPanelA ? "MIC A" : "MIC B",
                          getUiFont (11.0f, true).withExtraKerningFactor (0.2f), 80.0f });
        addKnob (panel->distanceKnob);
        addKnob (panel->angleKnob);
        addKnob (panel->colourKnob);
        addLongestItem ("model box", panel->modelBox);
    }

    for (int model = 0; model < static_cast<int> (getMicModels().size()); ++model)
    {
        setParameter (*processor, "micA", static_cast<float> (model));
        e.micPanelA.refreshMicDescription();
        const auto name = e.micPanelA.nameLabel.getText();
        addLabel ("model name " + name, e.micPanelA.nameLabel);
        addLabel ("information line of " + name, e.micPanelA.infoLabel);
        addLabel ("description of " + name, e.micPanelA.descriptionLabel);
    }

    // The consent screen in both modes and all four languages.
    ASSERT_NE (e.termsOverlay, nullptr);
    auto& mandatory = *e.termsOverlay;
    TermsOverlay readOnly ({}, true);
    readOnly.setBounds (e.getLocalBounds());
    addLongestItem ("language box", mandatory.languageBox);

    for (int language = 0; language < 4; ++language)
    {
        mandatory.applyLanguage (language);
        readOnly.applyLanguage (language);
        const auto tag = " in language " + juce::String (language);
        addLabel ("consent title" + tag, mandatory.titleLabel);
        addLabel ("consent subtitle" + tag, mandatory.subtitleLabel);
        addToggle ("consent text" + tag, mandatory.consentBox);
        addTextButton ("accept button" + tag, mandatory.acceptButton);
        addTextButton ("close button" + tag, readOnly.closeButton);
    }

    const TooWide tooWide[] = {
        { "source box",
          "the layout gives the box 114 pixels, which leaves its text 74 inside the box's and the label's insets; "
          "its choices run from 78 to 147 wide: none fits, and the longer ones are cut even at the floor",
          0.7f, true }, // the box's label asks no floor of its own: the framework's 0.7
        { "information line of TL Radio 20",
          "the reference microphone's name and its pattern (Cardioide (Variable-D)) are long; squeezed to 0.93",
          0.7f, false },
        { "information line of TL Tube 47",
          "the reference microphone's name (Neumann U 47 (válvula)) is long; squeezed to 0.98",
          0.7f, false },
    };

    for (const auto& fit : fits)
    {
        SCOPED_TRACE (fit.what + ": \"" + fit.text + "\"");
        const float width = fit.font.getStringWidthFloat (fit.text);
        ASSERT_GT (width, 0.0f);

        const auto known = std::find_if (std::begin (tooWide), std::end (tooWide),
                                         [&fit] (const TooWide& t) { return fit.what == t.what; });

        if (known == std::end (tooWide))
        {
            EXPECT_LE (width, fit.room) << "the text is " << width << " wide for " << fit.room;
        }
        else
        {
            SCOPED_TRACE (known->why);
            EXPECT_GT (width, fit.room) << "it fits now: drop it from the texts too wide";
            EXPECT_EQ (width * known->floor > fit.room, known->cut) << "the text is " << width << " wide for " << fit.room;
        }
    }
}
