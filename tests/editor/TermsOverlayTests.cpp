/*
    Tests of the consent screen: layout in both modes, the mandatory and
    read-only states, the accept and close handlers against a real settings
    file (also one that cannot be written), the default language, switching
    language, the terms text opening at its top, and the four terms texts as
    compiled into the plug-in.
*/
#include "EditorTestHelpers.h"
#include "TestSupport.h"

#include "BinaryData.h"
#include "TermsOverlay.h"
#include "TermsStore.h"
#include "VoiceLookAndFeel.h"

#include <cstring>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

using namespace taluvero;
using namespace taluvero::test;

namespace
{


// One row of expected interface texts per language, indexed by the language index used throughout:
// 0 Portuguese, 1 English, 2 Spanish, 3 Italian, the order that languageNames() and
// defaultLanguageIndex() also follow.
struct ExpectedTexts
{
    const char* title;
    // Expected only on the mandatory screen; expectTexts expects an empty subtitle when the
    // overlay is view-only.
    const char* subtitle;
    const char* consent;
    const char* accept;
    const char* close;
};

// Row order must match the language index, since expectTexts looks a row up by the same index it
// passes to termsTextFor; the literals hold accented characters and go through utf8() before any
// comparison.
const ExpectedTexts expectedTexts[] = {
    { "Termos de Uso",
      "Leia e aceite para usar o Taluvero Voice. Enquanto isso, o áudio passa sem processamento.",
      "Li e aceito os Termos de Uso", "Aceitar e continuar", "Fechar" },
    { "Terms of Use",
      "Read and accept to use Taluvero Voice. Until then, audio passes through unprocessed.",
      "I have read and accept the Terms of Use", "Accept and continue", "Close" },
    { "Términos de Uso",
      "Lea y acepte para usar Taluvero Voice. Mientras tanto, el audio pasa sin procesar.",
      "He leído y acepto los Términos de Uso", "Aceptar y continuar", "Cerrar" },
    { "Termini di Utilizzo",
      "Leggi e accetta per usare Taluvero Voice. Nel frattempo, l'audio passa senza elaborazione.",
      "Ho letto e accetto i Termini di Utilizzo", "Accetta e continua", "Chiudi" },
};

// Resource names and a word of each text that only decodes right as UTF-8.
struct ResourceCase
{
    // Key handed to TermsResources::getNamedResource; EachLanguageDecodesItsOwnText pairs
    // resources[language] with termsTextFor(language), so the rows must stay in language-index
    // order.
    const char* name;
    const char* accentedWord;
};

// Portuguese, English, Spanish, Italian, the same order as expectedTexts.
const ResourceCase resources[] = {
    { "termosptBR", "Versão" },
    { "termosen",   "—" },
    { "termoses",   "Términos" },
    { "termosit",   "è" },
};

// Returns the first child of the editor that is a juce::Viewport, or nullptr when there is none;
// the scrolling tests assert non-null before reading its view position.
juce::Viewport* viewportOf (juce::TextEditor& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* viewport = dynamic_cast<juce::Viewport*> (child))
            return viewport;

    return nullptr;
}

// The screen as the window shows it: the window has its look-and-feel and size, then
// the screen is made, before it has a size of its own, and laid over the window.
struct ScreenInWindow
{
    // The steps run in the window's order: look-and-feel and size first, then the overlay is built
    // with no size, then added and stretched over the window, so the overlay's first layout
    // happens inside an already styled parent.
    ScreenInWindow (std::function<void()> onDone, bool viewOnly)
    {
        // JUCE components without a look-and-feel of their own use their parent's, so the overlay
        // picks up lnf once it is added below.
        window.setLookAndFeel (&lnf);
        window.setSize (1000, 690);
        overlay = std::make_unique<TermsOverlay> (std::move (onDone), viewOnly);
        window.addAndMakeVisible (*overlay);
        // The overlay fills the window's 1000 by 690, the size whose layout
        // LayoutAt1000By690InBothModes pins down.
        overlay->setBounds (window.getLocalBounds());
    }

    // The body runs before members are destroyed, so the window drops its pointer to lnf first;
    // JUCE asserts when a LookAndFeel is deleted while a component still uses it.
    ~ScreenInWindow() { window.setLookAndFeel (nullptr); }

    // Declared first so it is destroyed last, after overlay and window.
    VoiceLookAndFeel lnf;
    juce::Component window;
    // Held by pointer so it can be made after the window is sized; destroyed first, being declared
    // last.
    std::unique_ptr<TermsOverlay> overlay;
};

} // namespace

// forgetTerms runs before and after every test, so acceptance stored by one test cannot make
// another start as accepted.
class TermsOverlayTest : public ::testing::Test
{
protected:
    void SetUp() override { forgetTerms(); }
    void TearDown() override { forgetTerms(); }

    // The texts shown for one row of the table above.
    static void expectTexts (TermsOverlay& overlay, int row)
    {
        // row must lie in 0..3; expectedTexts has no clamping.
        const auto& t = expectedTexts[row];
        EXPECT_EQ (overlay.titleLabel.getText(), utf8 (t.title));
        // View-only overlays show an empty subtitle, though its bounds are kept.
        EXPECT_EQ (overlay.subtitleLabel.getText(), overlay.viewOnly ? juce::String() : utf8 (t.subtitle));
        EXPECT_EQ (overlay.consentBox.getButtonText(), utf8 (t.consent));
        EXPECT_EQ (overlay.acceptButton.getButtonText(), utf8 (t.accept));
        EXPECT_EQ (overlay.closeButton.getButtonText(), utf8 (t.close));
        // The text editor keeps line ends as LF.
        EXPECT_EQ (overlay.termsText.getText(), termsTextFor (row).replace ("\r\n", "\n"));
    }

    // Number of times the overlay's done callback has run in this test.
    int doneCalls = 0;
    // Captures this, so any overlay given it must not outlive the fixture.
    std::function<void()> countDone = [this] { ++doneCalls; };
};

TEST_F (TermsOverlayTest, LayoutAt1000By690InBothModes)
{
    // setVisible is only called here; the layout is checked as setSize leaves it.
    TermsOverlay mandatory (countDone, false);
    mandatory.setSize (1000, 690);
    mandatory.setVisible (true);

    // Margins of 64 on each side: the title spans 64 to 746, the language box 746 to 936, 936
    // being 1000 minus 64, and the subtitle and text take the full 872 = 1000 - 2 * 64.
    EXPECT_EQ (mandatory.titleLabel.getBounds(), juce::Rectangle<int> (64, 46, 682, 34));
    EXPECT_EQ (mandatory.languageBox.getBounds(), juce::Rectangle<int> (746, 49, 190, 28));
    EXPECT_EQ (mandatory.subtitleLabel.getBounds(), juce::Rectangle<int> (64, 80, 872, 22));
    // Text from 110 to 594: 8 below the subtitle's bottom at 102, leaving 14 above the button row
    // at 608.
    EXPECT_EQ (mandatory.termsText.getBounds(), juce::Rectangle<int> (64, 110, 872, 484));
    EXPECT_EQ (mandatory.acceptButton.getBounds(), juce::Rectangle<int> (736, 608, 200, 32));
    // The consent box ends at 736 where the accept button begins; at height 28 inside the 32 row
    // it sits 2 lower, at 610.
    EXPECT_EQ (mandatory.consentBox.getBounds(), juce::Rectangle<int> (64, 610, 672, 28));

    TermsOverlay readOnly (countDone, true);
    readOnly.setSize (1000, 690);

    EXPECT_EQ (readOnly.titleLabel.getBounds(), juce::Rectangle<int> (64, 46, 682, 34));
    EXPECT_EQ (readOnly.languageBox.getBounds(), juce::Rectangle<int> (746, 49, 190, 28));
    EXPECT_EQ (readOnly.subtitleLabel.getBounds(), juce::Rectangle<int> (64, 80, 872, 22)); // empty but kept
    EXPECT_EQ (readOnly.termsText.getBounds(), juce::Rectangle<int> (64, 110, 872, 484));
    // The close button is narrower, 140, and right-aligned to the same 936 edge as the accept
    // button.
    EXPECT_EQ (readOnly.closeButton.getBounds(), juce::Rectangle<int> (796, 608, 140, 32));

    // The backdrop itself takes the clicks, so nothing under the screen can be reached.
    EXPECT_EQ (mandatory.getComponentAt (10, 10), &mandatory);
    // (500, 600) lies in the gap between the text's bottom at 594 and the button row at 608, so
    // only the backdrop is there.
    EXPECT_EQ (mandatory.getComponentAt (500, 600), &mandatory);
}

TEST_F (TermsOverlayTest, TinyOverlayLaysOutWithoutNegativeSizes)
{
    // 60 by 40 is narrower than the two 64-pixel side margins together, so any unclamped
    // subtraction in layout would go negative.
    TermsOverlay overlay (countDone, false);
    overlay.setSize (60, 40);

    // Only children actually added are checked; in mandatory mode the close button is not a child.
    for (auto* child : overlay.getChildren())
    {
        EXPECT_GE (child->getWidth(), 0);
        EXPECT_GE (child->getHeight(), 0);
    }
}

TEST_F (TermsOverlayTest, MandatoryScreenOpensFilledInAndDisabled)
{
    TermsOverlay overlay (countDone, false);
    // The argument-free overload, taking the language from the running system.
    const int language = defaultLanguageIndex();

    EXPECT_EQ (overlay.languageBox.getSelectedItemIndex(), language);
    expectTexts (overlay, language);
    EXPECT_FALSE (overlay.termsText.getText().isEmpty());

    EXPECT_FALSE (overlay.consentBox.getToggleState());
    EXPECT_FALSE (overlay.acceptButton.isEnabled());

    EXPECT_EQ (overlay.consentBox.getParentComponent(), &overlay);
    EXPECT_EQ (overlay.acceptButton.getParentComponent(), &overlay);
    EXPECT_TRUE (overlay.consentBox.isVisible());
    EXPECT_TRUE (overlay.acceptButton.isVisible());
    // In mandatory mode the close button is never added, so the screen can only be left by
    // accepting.
    EXPECT_EQ (overlay.closeButton.getParentComponent(), nullptr);

    EXPECT_TRUE (overlay.termsText.isReadOnly());
    EXPECT_TRUE (overlay.termsText.isMultiLine());
    // Read-only text with no caret drawn.
    EXPECT_FALSE (overlay.termsText.isCaretVisible());
}

TEST_F (TermsOverlayTest, FontsAndColours)
{
    TermsOverlay overlay (countDone, false);

    // Fonts come from the look-and-feel helpers, compared by value.
    EXPECT_EQ (overlay.titleLabel.getFont(), getTitleFont (26.0f));
    EXPECT_EQ (overlay.titleLabel.findColour (juce::Label::textColourId), goldLightColour);
    EXPECT_EQ (overlay.subtitleLabel.getFont(), getUiFont (13.0f, false));
    EXPECT_EQ (overlay.subtitleLabel.findColour (juce::Label::textColourId), mutedColour);
    EXPECT_EQ (overlay.termsText.getFont(), getUiFont (13.5f, false));
}

TEST_F (TermsOverlayTest, AcceptWhileUntickedRecordsNothing)
{
    TermsOverlay overlay (countDone, false);

    // Calling onClick directly skips the button's disabled state, so this checks that the handler
    // itself refuses without the tick.
    overlay.acceptButton.onClick();

    EXPECT_EQ (doneCalls, 0);
    // No settings file is created by a refused accept.
    EXPECT_FALSE (termsFile().exists());
    EXPECT_FALSE (isTermsAccepted());
}

TEST_F (TermsOverlayTest, TickingEnablesAcceptWhichRecordsThenReports)
{
    bool recordedBeforeReport = false;
    // The callback notes whether acceptance was already stored when it ran, to prove the save
    // comes before the report.
    TermsOverlay overlay ([&]
                          {
                              ++doneCalls;
                              recordedBeforeReport = isTermsAccepted();
                          },
                          false);

    // Sent synchronously so the consent box's handler has enabled or disabled the button before
    // the next check.
    overlay.consentBox.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (overlay.acceptButton.isEnabled());

    overlay.consentBox.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (overlay.acceptButton.isEnabled());

    overlay.consentBox.setToggleState (true, juce::sendNotificationSync);
    overlay.acceptButton.onClick();

    EXPECT_EQ (doneCalls, 1);
    EXPECT_TRUE (recordedBeforeReport);
    EXPECT_TRUE (isTermsAccepted());
    // The stored version string is "1.0".
    EXPECT_EQ (openTermsSettings()->getValue ("termsVersion"), "1.0");

    // A second accept before the screen is gone saves again and reports again.
    overlay.acceptButton.onClick();
    EXPECT_EQ (doneCalls, 2);
}

TEST_F (TermsOverlayTest, AcceptWithAnUnwritableSettingsFolderReturnsNormally)
{
    // Blocks saving; afterwards termsFolder() exists as a file, so the settings folder cannot be
    // made there.
    ASSERT_TRUE (blockTermsFolder());

    TermsOverlay overlay (countDone, false);
    overlay.consentBox.setToggleState (true, juce::sendNotificationSync);
    overlay.acceptButton.onClick();

    // The callback still runs once although nothing could be saved.
    EXPECT_EQ (doneCalls, 1);
    EXPECT_FALSE (isTermsAccepted());
    // The block is still in place, so the failure came from the save and not from a missing block.
    EXPECT_TRUE (termsFolder().existsAsFile());
}

TEST_F (TermsOverlayTest, ReadOnlyScreenShowsTheTextAndCloses)
{
    TermsOverlay overlay (countDone, true);
    overlay.setSize (1000, 690);

    EXPECT_EQ (overlay.subtitleLabel.getText(), juce::String());
    // The empty subtitle keeps its 22-pixel height, so the text below starts at the same y in both
    // modes.
    EXPECT_EQ (overlay.subtitleLabel.getHeight(), 22);
    EXPECT_EQ (overlay.consentBox.getParentComponent(), nullptr);
    EXPECT_EQ (overlay.acceptButton.getParentComponent(), nullptr);
    EXPECT_EQ (overlay.closeButton.getParentComponent(), &overlay);
    EXPECT_TRUE (overlay.closeButton.isVisible());
    EXPECT_FALSE (overlay.termsText.getText().isEmpty());

    overlay.closeButton.onClick();

    EXPECT_EQ (doneCalls, 1);
    EXPECT_FALSE (termsFile().exists()); // closing records nothing
}

TEST_F (TermsOverlayTest, HandlersWithoutACallbackDoNothingElse)
{
    // A null callback: both handlers must check it before calling.
    TermsOverlay readOnly (nullptr, true);
    readOnly.closeButton.onClick();

    TermsOverlay mandatory (nullptr, false);
    mandatory.consentBox.setToggleState (true, juce::sendNotificationSync);
    mandatory.acceptButton.onClick();
    // Without a callback, accepting still records acceptance.
    EXPECT_TRUE (isTermsAccepted());
}

TEST (TermsLanguage, DefaultFollowsTheDisplayLanguage)
{
    // Matching is on the first two letters in any letter case: "PT-br" and "It-IT" match, while
    // "e", an empty string, unknown languages and " en" with its leading space all fall back to 0.
    struct Case { const char* displayLanguage; int index; };

    const Case cases[] = {
        { "pt",      0 }, { "PT-br",  0 }, { "pt-PT", 0 },
        { "es",      2 }, { "ES-mx",  2 },
        { "it",      3 }, { "It-IT",  3 },
        { "en",      1 }, { "EN-us",  1 }, { "en-GB", 1 },
        { "de",      0 }, { "fr-FR",  0 }, { "",      0 }, { "e", 0 }, { " en", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.displayLanguage);
        EXPECT_EQ (defaultLanguageIndex (c.displayLanguage), c.index);
    }

    // Whatever the machine's language, the default lies in 0..3.
    const int systemDefault = defaultLanguageIndex();
    EXPECT_GE (systemDefault, 0);
    EXPECT_LE (systemDefault, 3);
}

#if JUCE_LINUX
// The system's language comes from the POSIX locale variables, LC_ALL first, then
// LC_MESSAGES, then LANG, as the C library reads them.
TEST (TermsLanguage, LinuxTakesTheLocaleVariablesInOrder)
{
    struct Case { const char* lcAll; const char* lcMessages; const char* lang; int index; };

    // LC_ALL overrides the others when set; an empty LC_ALL counts as unset, so "pt_BR.UTF-8" in
    // LANG gives 0; the "C" locale matches no language and gives 0.
    const Case cases[] = {
        { nullptr,       nullptr,       "es_ES.UTF-8", 2 },
        { nullptr,       "it_IT.UTF-8", "es_ES.UTF-8", 3 },
        { "en_US.UTF-8", "it_IT.UTF-8", "es_ES.UTF-8", 1 },
        { "",            nullptr,       "pt_BR.UTF-8", 0 },
        { nullptr,       nullptr,       "C",           0 },
    };

    // Keeps each variable as an optional so an unset variable and an empty one can be restored
    // apart.
    const auto saved = [] (const char* name) { const char* v = std::getenv (name); return v != nullptr ? std::optional<std::string> (v) : std::nullopt; };
    const std::pair<const char*, std::optional<std::string>> before[] = { { "LC_ALL", saved ("LC_ALL") }, { "LC_MESSAGES", saved ("LC_MESSAGES") }, { "LANG", saved ("LANG") } };
    // A null value unsets the variable instead of setting it empty.
    const auto set = [] (const char* name, const char* value) { if (value != nullptr) ::setenv (name, value, 1); else ::unsetenv (name); };

    // Every case sets all three variables, so no value carries over from the case before.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lang);
        set ("LC_ALL", c.lcAll);
        set ("LC_MESSAGES", c.lcMessages);
        set ("LANG", c.lang);
        EXPECT_EQ (defaultLanguageIndex(), c.index);
    }

    // Puts the environment back as it was, so later tests see the machine's own locale.
    for (const auto& [name, value] : before)
        set (name, value ? value->c_str() : nullptr);
}
#endif

TEST (TermsLanguage, LanguageBoxItems)
{
    // Four names in language-index order; the accented ones go through utf8().
    const juce::StringArray expected { utf8 ("Português (Brasil)"), "English", utf8 ("Español"), "Italiano" };
    EXPECT_EQ (languageNames(), expected);

    TermsOverlay overlay (nullptr, false);
    ASSERT_EQ (overlay.languageBox.getNumItems(), 4);

    for (int i = 0; i < 4; ++i)
    {
        // IDs start at 1 because a JUCE ComboBox treats ID 0 as no selection.
        EXPECT_EQ (overlay.languageBox.getItemId (i), i + 1);
        EXPECT_EQ (overlay.languageBox.getItemText (i), expected[i]);
    }
}

TEST_F (TermsOverlayTest, SwitchingLanguageKeepsTheStateAndReplacesEveryText)
{
    for (const bool viewOnly : { false, true })
    {
        TermsOverlay overlay (countDone, viewOnly);
        overlay.setSize (1000, 690);

        // Only the mandatory screen has a consent box to tick.
        if (! viewOnly)
            overlay.consentBox.setToggleState (true, juce::sendNotificationSync);

        // Each language is visited, and 2 comes twice so a switch back to an earlier language is
        // also covered.
        for (const int language : { 2, 3, 1, 0, 2 })
        {
            SCOPED_TRACE (juce::String (viewOnly ? "read-only, " : "mandatory, ") + juce::String (language));

            // Read somewhere down the text first.
            overlay.termsText.moveCaretToEnd (false);
            ASSERT_NE (viewportOf (overlay.termsText), nullptr);
            EXPECT_GT (viewportOf (overlay.termsText)->getViewPositionY(), 0);

            overlay.languageBox.setSelectedItemIndex (language, juce::sendNotificationSync);

            expectTexts (overlay, language);
            // The caret returns to the first character, with nothing selected.
            EXPECT_EQ (overlay.termsText.getCaretPosition(), 0);
            EXPECT_TRUE (overlay.termsText.getHighlightedRegion().isEmpty());
            // Scrolled back so the first line shows in full: at most the editor's top
            // indent (the margin above the first line) is left out of view.
            EXPECT_LE (viewportOf (overlay.termsText)->getViewPositionY(), overlay.termsText.getTopIndent());

            // The tick, and the accept button it enables, survive every switch.
            EXPECT_EQ (overlay.consentBox.getToggleState(), ! viewOnly);
            EXPECT_EQ (overlay.acceptButton.isEnabled(), ! viewOnly);
        }
    }

    // Switching language never runs the done callback.
    EXPECT_EQ (doneCalls, 0);
}

TEST_F (TermsOverlayTest, FirstShowOpensAtTheTopAsALanguageSwitchDoes)
{
    for (const bool viewOnly : { false, true })
    {
        SCOPED_TRACE (viewOnly ? "read-only" : "mandatory");
        // Built as the window builds it, so the first layout happens before the overlay has its
        // own size.
        ScreenInWindow shown (countDone, viewOnly);
        auto& overlay = *shown.overlay;
        auto& text = overlay.termsText;
        auto* view = viewportOf (text);
        ASSERT_NE (view, nullptr);

        // Where the first character sits in the box, in pixels from the box's top.
        const auto firstLineTop = [&text] { return text.getCaretRectangleForCharIndex (0).getY(); };

        // At the top: nothing scrolled, so the first line keeps the margin above it.
        EXPECT_EQ (view->getViewPositionY(), 0);
        // Pixel offset of the first line at first show; every later switch must match it exactly.
        const int shownAtFirst = firstLineTop();
        EXPECT_GE (shownAtFirst, text.getTopIndent());
        // A point just inside the first line, past the left indent, must hit character 0, so the
        // first line is shown from its start.
        EXPECT_EQ (text.getTextIndexAt (text.getLeftIndent() + 2, shownAtFirst + 2), 0);

        // A switch, from the top and from further down, shows the text the same way.
        const int language = overlay.languageBox.getSelectedItemIndex();

        for (const bool scrolledFirst : { false, true })
        {
            // First to another language, then back to the starting one, so both a change and a
            // return are checked.
            for (const int other : { (language + 1) % 4, language })
            {
                SCOPED_TRACE (juce::String (scrolledFirst ? "scrolled, " : "from the top, ") + juce::String (other));

                if (scrolledFirst)
                    text.moveCaretToEnd (false);

                overlay.languageBox.setSelectedItemIndex (other, juce::sendNotificationSync);
                // Each switch, scrolled beforehand or not, leaves the viewport at 0 and the first
                // line at the same pixel row as at first show.
                EXPECT_EQ (view->getViewPositionY(), 0);
                EXPECT_EQ (firstLineTop(), shownAtFirst);
            }
        }
    }
}

TEST_F (TermsOverlayTest, LanguageIndexOutsideTheListIsClamped)
{
    TermsOverlay overlay (countDone, false);

    // Too large an index clamps to the last language, 3.
    overlay.applyLanguage (7);
    expectTexts (overlay, 3);

    // A negative index clamps to 0.
    overlay.applyLanguage (-1);
    expectTexts (overlay, 0);

    // An empty selection reads as index -1, hence Portuguese.
    overlay.applyLanguage (2);
    // ID 0 clears the selection; the box's handler then applies index -1.
    overlay.languageBox.setSelectedId (0, juce::sendNotificationSync);
    expectTexts (overlay, 0);
}

TEST (TermsTexts, ResourcesAreUtf8WithCrLfAndNoByteOrderMark)
{
    for (const auto& resource : resources)
    {
        SCOPED_TRACE (resource.name);

        int size = 0;
        // Fetched by name with its byte count; each text must be over 1000 bytes.
        const char* data = TermsResources::getNamedResource (resource.name, size);
        ASSERT_NE (data, nullptr);
        ASSERT_GT (size, 1000);

        // No UTF-8 byte order mark at the start.
        EXPECT_FALSE (size >= 3 && static_cast<unsigned char> (data[0]) == 0xef
                      && static_cast<unsigned char> (data[1]) == 0xbb && static_cast<unsigned char> (data[2]) == 0xbf);
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (data, size));

        int lineEnds = 0;

        // Every LF must follow a CR and every CR must precede an LF, so all line ends are CRLF.
        for (int i = 0; i < size; ++i)
        {
            if (data[i] == '\n')
            {
                EXPECT_TRUE (i > 0 && data[i - 1] == '\r') << "bare LF at byte " << i;
                ++lineEnds;
            }
            else if (data[i] == '\r')
            {
                EXPECT_TRUE (i + 1 < size && data[i + 1] == '\n') << "bare CR at byte " << i;
            }
        }

        // More than ten line ends, so the check above ran over a real multi-line text.
        EXPECT_GT (lineEnds, 10);
    }
}

TEST (TermsTexts, EachLanguageDecodesItsOwnText)
{
    // Collects the decoded texts so no two languages give the same one.
    juce::StringArray seen;

    for (int language = 0; language < 4; ++language)
    {
        SCOPED_TRACE (language);
        const auto& resource = resources[language];

        int size = 0;
        const char* data = TermsResources::getNamedResource (resource.name, size);
        ASSERT_NE (data, nullptr);

        const auto text = termsTextFor (language);
        EXPECT_FALSE (text.isEmpty());
        // The decoded text does not begin with the byte order mark's code point.
        EXPECT_NE (text[0], static_cast<juce::juce_wchar> (0xfeff));
        EXPECT_TRUE (text.contains ("Taluvero Voice"));
        // CRLF is still present in the decoded text; only the text editor turns it into LF, as
        // expectTexts allows for.
        EXPECT_TRUE (text.contains ("\r\n"));
        EXPECT_TRUE (text.contains (utf8 (resource.accentedWord)));

        // Every byte decoded, nothing more: encoding it again gives the resource back.
        const auto bytes = text.toUTF8();
        // sizeInBytes counts the terminating null, hence the minus one.
        ASSERT_EQ (static_cast<int> (bytes.sizeInBytes()) - 1, size);
        EXPECT_EQ (std::memcmp (bytes.getAddress(), data, static_cast<size_t> (size)), 0);

        EXPECT_FALSE (seen.contains (text));
        seen.add (text);
    }

    // Any other index gives the Portuguese text.
    EXPECT_EQ (termsTextFor (7), termsTextFor (0));
    // Unlike applyLanguage, which clamps 7 to 3, termsTextFor sends every out-of-range index, 4
    // and 7 included, to Portuguese.
    EXPECT_EQ (termsTextFor (-1), termsTextFor (0));
    EXPECT_EQ (termsTextFor (4), termsTextFor (0));
}

TEST_F (TermsOverlayTest, BackdropCardAndOutline)
{
    TermsOverlay overlay (countDone, false);
    overlay.setSize (1000, 690);
    const auto image = render (overlay);

    // The backdrop: bgColour at alpha 0xf0 (stored premultiplied, hence the tolerance).
    EXPECT_TRUE (coloursNear (image.getPixelAt (10, 10), juce::Colour (0xf00b0b0du), 2));
    // The opposite corner, outside the card, shows the same backdrop.
    EXPECT_TRUE (coloursNear (image.getPixelAt (990, 680), juce::Colour (0xf00b0b0du), 2));

    // The card's gradient, read in its left margin where no child draws: it runs
    // from panelTopColour at y 28 to panelBottomColour at y 662.
    for (const int y : { 60, 345, 640 })
    {
        SCOPED_TRACE (y);
        // Sampled at the pixel's centre: for y = 345, p = (345.5 - 28) / 634, about 0.50, the
        // midpoint of the gradient.
        const float p = (static_cast<float> (y) + 0.5f - 28.0f) / 634.0f;
        const auto expected = panelTopColour.interpolatedWith (panelBottomColour, p);
        // x = 50 lies between the card's edge at 40 and the children starting at 64.
        EXPECT_TRUE (coloursNear (image.getPixelAt (50, y), expected, 2));
    }

    // The gold outline straddles the card's edge at x 40, half on each of two pixel
    // columns: both clearly warmer than the grey backdrop and card.
    const auto opaque = onBackground (image, juce::Colours::black);

    // Read on both columns the outline straddles, after onBackground over black, so a warm tint on
    // either one shows.
    for (const int x : { 39, 40 })
    {
        const auto edge = opaque.getPixelAt (x, 345);
        EXPECT_GT (edge.getRed(), edge.getBlue() + 15) << x;
    }
}

TEST_F (TermsOverlayTest, TermsTextIsInkColouredOnceInTheWindow)
{
    // Made before it joins the window, as the window makes it.
    ScreenInWindow shown (countDone, false);

    // Rendered through the window so the overlay draws with the window's look-and-feel.
    const auto image = render (shown.window);
    // Inset by 6 pixels on each side so the editor's edge is not sampled.
    const auto area = shown.overlay->termsText.getBounds().reduced (6);
    bool inkSeen = false;
    int brightest = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // At least one pixel must be within 3 of inkColour, so fully covered glyphs use it.
            inkSeen = inkSeen || coloursNear (c, inkColour, 3);
            // Tracks the largest blue value over the whole area for the bound checked below.
            brightest = juce::jmax (brightest, static_cast<int> (c.getBlue()));
        }

    // Fully covered glyph pixels take the ink colour; white text would reach blue 0xff.
    EXPECT_TRUE (inkSeen);
    // No pixel may exceed ink's blue by more than 3, which a white text would do.
    EXPECT_LE (brightest, inkColour.getBlue() + 3);
}

TEST_F (TermsOverlayTest, Artefacts)
{
    struct Shot { bool viewOnly; int language; bool ticked; const char* name; };

    const Shot shots[] = {
        { false, 0, false, "terms-mandatory-pt" },
        { false, 2, true,  "terms-mandatory-es-ticked" },
        { true,  1, false, "terms-readonly-en" },
    };

    for (const auto& shot : shots)
    {
        ScreenInWindow shown (countDone, shot.viewOnly);
        auto& overlay = *shown.overlay;
        // Chosen through the box, with its handler run, as a user would choose it.
        overlay.languageBox.setSelectedItemIndex (shot.language, juce::sendNotificationSync);

        if (shot.ticked)
            overlay.consentBox.setToggleState (true, juce::sendNotificationSync);

        // Each shot is composited over bgColour and saved under its name.
        saveArtefact (onBackground (render (shown.window), bgColour), shot.name);
    }
}
