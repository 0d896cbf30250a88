/*
    TermsOverlay: the screen's texts, the language choice, the terms texts read
    from the compiled resources, and the screen's construction, handlers,
    layout and painting, the keyboard focus mark included.
*/
#include "TermsOverlay.h"

#include "BinaryData.h"
#include "TermsStore.h"
#include "VoiceLookAndFeel.h"

#include <cstdlib>

namespace taluvero
{

const std::array<TermsScreenTexts, 4> termsStrings { {
    // title                  subtitle                                                                                          consent                                     accept                  close
    { "Termos de Uso",        "Leia e aceite para usar o Taluvero Voice. Enquanto isso, o áudio passa sem processamento.",      "Li e aceito os Termos de Uso",             "Aceitar e continuar",  "Fechar" },
    { "Terms of Use",         "Read and accept to use Taluvero Voice. Until then, audio passes through unprocessed.",          "I have read and accept the Terms of Use",  "Accept and continue",  "Close" },
    { "Términos de Uso",      "Lea y acepte para usar Taluvero Voice. Mientras tanto, el audio pasa sin procesar.",            "He leído y acepto los Términos de Uso",    "Aceptar y continuar",  "Cerrar" },
    { "Termini di Utilizzo",  "Leggi e accetta per usare Taluvero Voice. Nel frattempo, l'audio passa senza elaborazione.",     "Ho letto e accetto i Termini di Utilizzo", "Accetta e continua",   "Chiudi" },
} };

namespace
{
    // Resource names of the terms texts, in language order.
    constexpr const char* termsResourceNames[] = { "termosptBR", "termosen", "termoses", "termosit" };

    // The focus mark's distance from the control's edge, its corner and its line.
    constexpr int focusMarkGap = 3;
    constexpr float focusMarkCorner = 7.0f;
    constexpr float focusMarkThickness = 2.0f;
} // namespace

juce::StringArray languageNames()
{
    return { utf8 ("Português (Brasil)"), "English", utf8 ("Español"), "Italiano" };
}

// The user's display language, starting with its ISO code. On Linux JUCE 7 names the
// locale's language in English ("Spanish-Spain"), which the code test would miss, so the
// POSIX locale variables ("es_ES.UTF-8"), in their order of precedence, come first there.
static juce::String systemDisplayLanguage()
{
   #if JUCE_LINUX || JUCE_BSD
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const char* value = std::getenv (variable); value != nullptr && *value != 0)
            return juce::String::fromUTF8 (value);
   #endif

    return juce::SystemStats::getDisplayLanguage();
}

int defaultLanguageIndex()
{
    return defaultLanguageIndex (systemDisplayLanguage());
}

int defaultLanguageIndex (const juce::String& displayLanguage)
{
    const auto language = displayLanguage.toLowerCase();

    if (language.startsWith ("pt")) return 0;
    if (language.startsWith ("es")) return 2;
    if (language.startsWith ("it")) return 3;
    if (language.startsWith ("en")) return 1;

    return 0;
}

juce::String termsTextFor (int languageIndex)
{
    const int row = (languageIndex >= 1 && languageIndex <= 3) ? languageIndex : 0;

    // The resources carry no terminator that could be relied on: decode by length.
    int size = 0;
    const char* data = TermsResources::getNamedResource (termsResourceNames[row], size);

    if (data == nullptr || size <= 0)
        return {};

    return juce::String::fromUTF8 (data, size);
}

TermsOverlay::TermsOverlay (std::function<void()> onAcceptedToUse, bool isViewOnly)
    : onAccepted (std::move (onAcceptedToUse)),
      viewOnly (isViewOnly)
{
    // Tab and Shift-Tab go round the screen's own controls and never on to the
    // window's controls underneath it.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    titleLabel.setFont (getTitleFont (26.0f));
    titleLabel.setColour (juce::Label::textColourId, goldLightColour);
    subtitleLabel.setFont (getUiFont (13.0f, false));
    subtitleLabel.setColour (juce::Label::textColourId, mutedColour);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (subtitleLabel);

    languageBox.addItemList (languageNames(), 1);
    languageBox.onChange = [this] { applyLanguage (languageBox.getSelectedItemIndex()); };
    addAndMakeVisible (languageBox);

    termsText.setMultiLine (true, true);
    termsText.setReadOnly (true);
    termsText.setScrollbarsShown (true);
    termsText.setCaretVisible (false);
    termsText.setFont (getUiFont (13.5f, false));

    // The text editor fixes a text's colour when the text goes in, which happens
    // before the screen joins the window and takes on its look-and-feel; so the
    // window's text colour is given here.
    termsText.setColour (juce::TextEditor::textColourId, inkColour);
    addAndMakeVisible (termsText);

    consentBox.onClick = [this] { acceptButton.setEnabled (consentBox.getToggleState()); };

    acceptButton.onClick = [this]
    {
        // The button is disabled while unticked; the handler checks again regardless.
        if (! consentBox.getToggleState())
            return;

        saveTermsAcceptance();

        if (onAccepted)
            onAccepted();
    };

    closeButton.onClick = [this]
    {
        if (onAccepted)
            onAccepted();
    };

    // Tab follows the screen from top to bottom and left to right. The accept button
    // sits 2 px higher than the consent box, which by position alone would put it first.
    languageBox.setExplicitFocusOrder (1);
    termsText.setExplicitFocusOrder (2);
    consentBox.setExplicitFocusOrder (3);
    acceptButton.setExplicitFocusOrder (4);
    closeButton.setExplicitFocusOrder (4);

    const auto reportFocus = [this] (auto& control)
    {
        control.onFocusGained = [this, &control] (FocusChangeType cause)
        {
            markFocus (cause == focusChangedByTabKey ? &control : nullptr);
        };
    };

    reportFocus (languageBox);
    reportFocus (termsText);
    reportFocus (consentBox);
    reportFocus (acceptButton);
    reportFocus (closeButton);

    addMouseListener (&mousePresses, true);

    // The other mode's buttons are never added, so they are never shown.
    if (viewOnly)
    {
        addAndMakeVisible (closeButton);
    }
    else
    {
        addAndMakeVisible (consentBox);
        addAndMakeVisible (acceptButton);
    }

    // Synchronous, so every text is filled in before the constructor returns.
    languageBox.setSelectedItemIndex (defaultLanguageIndex(), juce::sendNotificationSync);

    acceptButton.setEnabled (consentBox.getToggleState());
}

TermsOverlay::~TermsOverlay()
{
    removeMouseListener (&mousePresses);
}

void TermsOverlay::applyLanguage (int index)
{
    const auto& texts = termsStrings[static_cast<size_t> (juce::jlimit (0, 3, index))];

    titleLabel.setText (utf8 (texts.title), juce::dontSendNotification);
    subtitleLabel.setText (viewOnly ? juce::String() : utf8 (texts.subtitle), juce::dontSendNotification);

    consentBox.setButtonText (utf8 (texts.consent));
    acceptButton.setButtonText (utf8 (texts.accept));
    closeButton.setButtonText (utf8 (texts.close));

    termsText.setText (termsTextFor (juce::jlimit (0, 3, index)), false);
    termsText.moveCaretToTop (false);

    // Keeping the caret in view stops with the first line at the box's top edge and its
    // margin scrolled out, and in the constructor, before the box has a size, it scrolls
    // further still; so the text's own view is put back at its origin, which shows the
    // first line where it sits in a box that has never scrolled.
    if (auto* view = termsView())
        view->setViewPosition (0, 0);
}

juce::Viewport* TermsOverlay::termsView() const
{
    for (auto* child : termsText.getChildren())
        if (auto* view = dynamic_cast<juce::Viewport*> (child))
            return view;

    return nullptr;
}

bool TermsOverlay::keyPressed (const juce::KeyPress& key)
{
    // The framework's buttons answer Return only.
    if (key.isKeyCode (juce::KeyPress::spaceKey))
    {
        juce::Button* const buttons[] = { &consentBox, &acceptButton, &closeButton };

        for (auto* button : buttons)
        {
            if (button->hasKeyboardFocus (false) && button->isEnabled())
            {
                button->triggerClick();
                return true;
            }
        }

        return false;
    }

    // A read-only text box ignores the arrow, page and Home/End keys, so the text could
    // not be read to its end without a mouse. Its scroll view takes them as it would
    // with focus of its own, and the text moves at once rather than at the scroll bar's
    // next message. They are kept here even at either end, so nothing outside the
    // screen receives them.
    if (juce::Viewport::respondsToKey (key) && termsText.hasKeyboardFocus (true))
    {
        if (auto* view = termsView())
        {
            view->keyPressed (key);
            view->getVerticalScrollBar().handleUpdateNowIfNeeded();
        }

        return true;
    }

    return false;
}

void TermsOverlay::focusOfChildComponentChanged (FocusChangeType)
{
    // Focus coming in is reported, with its cause, by the control that takes it.
    if (! hasKeyboardFocus (true))
        markFocus (nullptr);
}

void TermsOverlay::markFocus (juce::Component* control)
{
    if (markedControl.getComponent() == control)
        return;

    // The line's outer half and its corners lie just outside the area.
    if (auto* previous = markedControl.getComponent())
        repaint (focusMarkArea (*previous).expanded (2));

    markedControl = control;

    if (control != nullptr)
        repaint (focusMarkArea (*control).expanded (2));
}

juce::Rectangle<int> TermsOverlay::focusMarkArea (const juce::Component& control) const
{
    auto area = control.getBounds().expanded (focusMarkGap);

    // The consent box reaches right up to the accept button; there its mark turns back
    // inside the box, over the empty end of its row, rather than across the button.
    if (&control == &consentBox)
        area.setRight (consentBox.getRight() - focusMarkGap);

    return area;
}

void TermsOverlay::paint (juce::Graphics& g)
{
    // Nearly opaque, so the window shows only faintly through.
    g.fillAll (bgColour.withAlpha (static_cast<juce::uint8> (0xf0)));

    const auto card = getLocalBounds().reduced (40, 28).toFloat();

    g.setGradientFill (juce::ColourGradient (panelTopColour, 0.0f, card.getY(),
                                             panelBottomColour, 0.0f, card.getBottom(), false));
    g.fillRoundedRectangle (card, 10.0f);

    g.setColour (goldDarkColour.withAlpha (static_cast<juce::uint8> (0xb2)));
    g.drawRoundedRectangle (card, 10.0f, 1.0f);
}

void TermsOverlay::paintOverChildren (juce::Graphics& g)
{
    // Drawn over the children so that none covers it, and only while its control still
    // holds the focus, whatever took the focus away.
    auto* control = markedControl.getComponent();

    if (control == nullptr || ! control->hasKeyboardFocus (true))
        return;

    g.setColour (goldColour);
    g.drawRoundedRectangle (focusMarkArea (*control).toFloat(), focusMarkCorner, focusMarkThickness);
}

void TermsOverlay::resized()
{
    auto content = getLocalBounds().reduced (40, 28).reduced (24, 18);

    auto top = content.removeFromTop (34);
    languageBox.setBounds (top.removeFromRight (190).reduced (0, 3));
    titleLabel.setBounds (top);

    subtitleLabel.setBounds (content.removeFromTop (22));
    content.removeFromTop (8);

    auto bottom = content.removeFromBottom (40);
    content.removeFromBottom (10);
    termsText.setBounds (content);

    auto buttons = bottom.reduced (0, 4);

    if (viewOnly)
    {
        closeButton.setBounds (buttons.removeFromRight (140));
    }
    else
    {
        acceptButton.setBounds (buttons.removeFromRight (200));
        consentBox.setBounds (buttons.reduced (0, 2));
    }
}

} // namespace taluvero
