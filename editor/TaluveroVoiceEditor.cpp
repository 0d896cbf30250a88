/*
    The plug-in window: construction, painting, layout, the 33 ms refresh, the
    preset box, the consent screen's life cycle and the About box.
*/
#include "TaluveroVoiceEditor.h"

#include "PluginIdentity.h"
#include "TermsStore.h"

namespace taluvero
{

juce::String aboutMessage()
{
    return juce::String (PluginIdentity::pluginName) + " " + PluginIdentity::versionString + "\n"
         + utf8 (PluginIdentity::copyrightLine) + "\n\n"
         + utf8 ("Os microfones do Taluvero Voice são emulações digitais criadas a partir de características sonoras de referência e de dados técnicos publicados. ")
         + utf8 ("Não são reproduções nem medições oficiais de nenhum microfone físico.") + "\n\n"
         + utf8 ("* Sennheiser, Shure, Electro-Voice, Neumann, AKG, Sony e Royer, e os nomes de modelos citados, são marcas de seus respectivos titulares, ")
         + utf8 ("usadas só para descrever o som de referência. Sem afiliação, patrocínio ou endosso desses fabricantes.");
}

juce::String footerText()
{
    return utf8 ("* Marcas e nomes de modelos citados pertencem a seus respectivos titulares e são usados só para descrever o som de referência.")
         + "   " + utf8 (PluginIdentity::copyrightLine);
}

TaluveroVoiceEditor::TaluveroVoiceEditor (TaluveroVoiceProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      processor (processorToEdit),
      micPanelA (processorToEdit.apvts, true),
      micPanelB (processorToEdit.apvts, false),
      responseView (processorToEdit),
      blendKnob  (processorToEdit.apvts, "blend",  "BLEND A / B"),
      delayKnob  (processorToEdit.apvts, "delayB", "ATRASO B"),
      lowCutKnob (processorToEdit.apvts, "lowCut", "LOW CUT"),
      inputKnob  (processorToEdit.apvts, "input",  "ENTRADA"),
      outputKnob (processorToEdit.apvts, "output", utf8 ("SAÍDA")),
      mixKnob    (processorToEdit.apvts, "mix",    "MIX"),
      polarityButton (utf8 ("Ø  POLARIDADE B")),
      noiseButton (utf8 ("Ruído próprio"))
{
    setLookAndFeel (&lookAndFeel);

    // The window itself can hold the keyboard focus: keys there change nothing and Tab
    // goes on to the first control. Focus rests here after a consent screen closes, and
    // lands here, rather than on the first control, the preset box, where an arrow key
    // would load another preset, when the window is given focus with no control chosen
    // or is clicked where no control takes focus.
    setWantsKeyboardFocus (true);

    for (int i = 0; i < processor.getNumPrograms(); ++i)
        presetBox.addItem (processor.getProgramName (i), i + 1);

    presetBox.setTextWhenNothingSelected ("Presets");
    presetBox.onChange = [this] { onPresetChosen(); };

    presetBox.setSelectedItemIndex (processor.getCurrentProgram(), juce::dontSendNotification);
    lastProgram = processor.getCurrentProgram();

    termsButton.setButtonText ("TERMOS");
    aboutButton.setButtonText ("SOBRE");
    // A screen already shown stays: the mandatory one closes only by accepting.
    termsButton.onClick = [this] { if (termsOverlay == nullptr) showTermsOverlay (true); };
    aboutButton.onClick = [this] { showAboutBox(); };

    sourceLabel.setText ("GRAVADO COM", juce::dontSendNotification);
    sourceLabel.setFont (getUiFont (10.5f, true).withExtraKerningFactor (0.1f));
    sourceLabel.setColour (juce::Label::textColourId, inkColour.withAlpha (0.8f));
    sourceLabel.setJustificationType (juce::Justification::centred);

    juce::StringArray sources;
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter ("source")))
        sources = choice->choices;
    sourceBox.addItemList (sources, 1);

    using Attachments = juce::AudioProcessorValueTreeState;
    sourceAttachment = std::make_unique<Attachments::ComboBoxAttachment> (processor.apvts, "source", sourceBox);

    polarityButton.setClickingTogglesState (true);
    invertAttachment = std::make_unique<Attachments::ButtonAttachment> (processor.apvts, "invertB", polarityButton);
    noiseAttachment = std::make_unique<Attachments::ButtonAttachment> (processor.apvts, "noise", noiseButton);

    for (auto* child : std::initializer_list<juce::Component*> { &presetBox, &termsButton, &aboutButton,
                                                                 &micPanelA, &micPanelB, &responseView,
                                                                 &blendKnob, &delayKnob, &lowCutKnob,
                                                                 &inputKnob, &outputKnob, &mixKnob,
                                                                 &polarityButton, &noiseButton,
                                                                 &sourceLabel, &sourceBox, &meter })
        addAndMakeVisible (child);

    // The knobs built their value boxes before they had a parent, with the default
    // look; announcing the look again now lets every child rebuild in this one.
    sendLookAndFeelChange();

    setSize (windowWidth, windowHeight);
    responseView.updateResponse();

    if (! processor.termsAccepted.load())
        checkTermsOnRecord();

    // A click on a part that is no control (a panel's card, drawing or texts, a caption)
    // would have the framework pass the focus to the first control nearby, a microphone
    // panel's model box, where the next arrow key changes the microphone; or leave it on
    // the control that had it. The window hears the clicks of all its parts to take the
    // focus itself then, as it does for a click on its own background.
    addMouseListener (&clicks, true);

    // The standalone's window takes the focus itself once it is shown, after the
    // window's constructor, and tells no child; so the framework's notice of every
    // focus change is followed too.
    juce::Desktop::getInstance().addFocusChangeListener (this);

    startTimer (timerIntervalMs);
}

TaluveroVoiceEditor::~TaluveroVoiceEditor()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    removeMouseListener (&clicks);
    stopTimer();
    sourceAttachment.reset();
    invertAttachment.reset();
    noiseAttachment.reset();
    setLookAndFeel (nullptr);
}

void TaluveroVoiceEditor::paint (juce::Graphics& g)
{
    const float w = static_cast<float> (getWidth());
    const float h = static_cast<float> (getHeight());
    const auto left = juce::Justification::centredLeft;

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1b1b1fu), 0.0f, 0.0f, bgColour, 0.0f, h, false));
    g.fillAll();

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.05f), w / 2.0f, 0.0f,
                                             juce::Colour (0x00ffffffu), w / 2.0f, 260.0f, true));
    // Beyond the gradient's radius the glow is fully transparent and leaves the pixels
    // as they are, so only the square around its circle needs filling.
    g.fillRect (juce::Rectangle<float> (w / 2.0f - 260.0f, 0.0f, 520.0f, 260.0f)
                    .getIntersection ({ 0.0f, 0.0f, w, 260.0f }));

    const auto titleFont = getTitleFont (34.0f);
    g.setColour (goldLightColour);
    g.setFont (titleFont);
    g.drawText ("Taluvero", juce::Rectangle<float> (28.0f, 12.0f, 170.0f, 44.0f), left, true);

    g.setColour (goldColour);
    g.setFont (getItalicFont (titleFont));
    g.drawText ("Voice", juce::Rectangle<float> (176.0f, 12.0f, 120.0f, 44.0f), left, true);

    g.setColour (mutedColour);
    g.setFont (getUiFont (10.5f, true).withExtraKerningFactor (0.3f));
    g.drawText ("MICROPHONE MODELING", juce::Rectangle<float> (30.0f, 52.0f, 300.0f, 14.0f), left, true);

    g.setColour (goldDarkColour.withAlpha (0.6f));
    g.fillRect (juce::Rectangle<float> (28.0f, 72.0f, w - 56.0f, 1.0f));

    g.setColour (mutedColour.withAlpha (0.75f));
    g.setFont (getUiFont (10.0f, false));
    g.drawFittedText (footerText(), juce::Rectangle<int> (28, getHeight() - 24, getWidth() - 56, 24),
                      juce::Justification::centred, 1, 0.7f);
}

void TaluveroVoiceEditor::resized()
{
    auto header = juce::Rectangle<int> (28, 20, juce::jmax (0, getWidth() - 56), 30);
    aboutButton.setBounds (header.removeFromRight (74));
    header.removeFromRight (8);
    termsButton.setBounds (header.removeFromRight (84));
    header.removeFromRight (12);
    presetBox.setBounds (header.removeFromRight (260));

    auto body = getLocalBounds().withTrimmedTop (74).withTrimmedBottom (24).reduced (24, 8);

    auto micRow = body.removeFromTop (318);
    micPanelA.setBounds (micRow.removeFromLeft ((micRow.getWidth() - 14) / 2));
    micRow.removeFromLeft (14);
    micPanelB.setBounds (micRow);

    body.removeFromTop (12);

    auto lower = body;
    responseView.setBounds (lower.removeFromLeft (420));
    lower.removeFromLeft (14);
    meter.setBounds (lower.removeFromRight (40).reduced (0, 6));
    lower.removeFromRight (6);

    auto grid = lower;
    const int q = grid.getWidth() / 4;
    auto upper = grid.removeFromTop (grid.getHeight() / 2);
    auto bottom = grid;

    blendKnob.setBounds (upper.removeFromLeft (q));
    delayKnob.setBounds (upper.removeFromLeft (q));
    lowCutKnob.setBounds (upper.removeFromLeft (q));
    auto buttons = upper.reduced (4, 4);
    polarityButton.setBounds (buttons.removeFromTop (30));
    buttons.removeFromTop (8);
    noiseButton.setBounds (buttons.removeFromTop (26));

    inputKnob.setBounds (bottom.removeFromLeft (q));
    outputKnob.setBounds (bottom.removeFromLeft (q));
    mixKnob.setBounds (bottom.removeFromLeft (q));
    auto source = bottom.reduced (2, 6);
    sourceLabel.setBounds (source.removeFromTop (16));
    source.removeFromTop (4);
    sourceBox.setBounds (source.removeFromTop (28));

    if (termsOverlay != nullptr)
        termsOverlay->setBounds (getLocalBounds());
}

void TaluveroVoiceEditor::timerCallback()
{
    micPanelA.refreshMicDescription();
    micPanelB.refreshMicDescription();

    const float b = processor.apvts.getRawParameterValue ("blend")->load();
    micPanelA.setPanelAlpha (1.0f - b + 0.35f);
    micPanelB.setPanelAlpha (b + 0.35f);

    responseView.updateResponse();

    meter.inLevel = processor.inputLevel.load();
    meter.outLevel = processor.outputLevel.load();
    meter.repaint();

    if (processor.getCurrentProgram() != lastProgram)
    {
        lastProgram = processor.getCurrentProgram();
        presetBox.setSelectedItemIndex (lastProgram, juce::dontSendNotification);
    }

    if (termsOverlay == nullptr && ! processor.termsAccepted.load())
        checkTermsOnRecord();
}

void TaluveroVoiceEditor::checkTermsOnRecord()
{
    if (isTermsAccepted())
        processor.termsAccepted.exchange (true);
    else
        showTermsOverlay (false);
}

void TaluveroVoiceEditor::onPresetChosen()
{
    const int index = presetBox.getSelectedItemIndex();

    if (index < 0)
        return;

    // Choosing the program that is already current brings its values back.
    if (index != processor.getCurrentProgram())
        processor.setCurrentProgram (index);
    else
        processor.applyPreset (index);
}

void TaluveroVoiceEditor::showTermsOverlay (bool viewOnly)
{
    // A screen that replaces another keeps what the first one found.
    if (termsOverlay == nullptr)
        focusBeforeTermsOverlay = nullptr;

    const SafeEditor safeEditor (this);
    termsOverlay = std::make_unique<TermsOverlay> ([this, safeEditor] { onTermsClosed (safeEditor); }, viewOnly);
    addAndMakeVisible (*termsOverlay);
    termsOverlay->setBounds (getLocalBounds());
    keepKeyboardFocusOnTermsOverlay();
}

void TaluveroVoiceEditor::takeFocusOnClickWhereNoControlIs (const juce::MouseEvent& e)
{
    // Heard for this window and its parts only, so the component clicked is one of them.
    auto* clicked = e.eventComponent;

    // The consent screen keeps its own keyboard rules.
    if (termsOverlay != nullptr && (clicked == termsOverlay.get() || termsOverlay->isParentOf (clicked)))
        return;

    // A control, or a part of one (a box's text, a value box being edited), keeps the
    // framework's behaviour: the control has the focus and its keys work.
    for (auto* c = clicked; c != this; c = c->getParentComponent())
        if (c->getWantsKeyboardFocus() && c->isEnabled())
            return;

    grabKeyboardFocus();
}

void TaluveroVoiceEditor::focusOfChildComponentChanged (FocusChangeType)
{
    keepKeyboardFocusOnTermsOverlay();
}

void TaluveroVoiceEditor::globalFocusChanged (juce::Component*)
{
    keepKeyboardFocusOnTermsOverlay();
}

void TaluveroVoiceEditor::keepKeyboardFocusOnTermsOverlay()
{
    if (termsOverlay == nullptr || ! termsOverlay->isShowing() || termsOverlay->hasKeyboardFocus (true))
        return;

    // The screen keeps Tab inside itself, but focus also comes to the window without a
    // Tab: it sat on a control when the screen appeared, the window gives it back to
    // the control it last had when reactivated, or hands it to its first control. Keys
    // would then work that control under the screen. On the window itself, or on the
    // standalone's window around it, Tab finds nothing to go to and keys do nothing
    // until a click.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (focused == nullptr || ! (focused == this || isParentOf (focused) || focused->isParentOf (this)))
        return;

    if (isParentOf (focused) && focusBeforeTermsOverlay == nullptr)
        focusBeforeTermsOverlay = focused;

    termsOverlay->termsText.grabKeyboardFocus();
}

void TaluveroVoiceEditor::giveFocusBackAfterTermsOverlay()
{
    auto* before = focusBeforeTermsOverlay.getComponent();
    focusBeforeTermsOverlay = nullptr;

    // The keyboard is left as the screen found it. Without a control to go back to,
    // the window keeps the focus: its first control is the preset box, where the next
    // arrow key would silently load another preset.
    if (before != nullptr && isParentOf (before) && before->isShowing() && before->getWantsKeyboardFocus())
        before->grabKeyboardFocus();
    else
        grabKeyboardFocus();
}

void TaluveroVoiceEditor::onTermsClosed (SafeEditor safeEditor)
{
    processor.termsAccepted.store (isTermsAccepted());
    juce::MessageManager::callAsync ([safeEditor] { removeTermsOverlay (safeEditor); });
}

void TaluveroVoiceEditor::removeTermsOverlay (SafeEditor safeEditor)
{
    if (auto* editor = safeEditor.getComponent())
    {
        if (auto screen = std::move (editor->termsOverlay))
        {
            const bool screenHadFocus = screen->hasKeyboardFocus (true);

            // Taken out before it is deleted, so the focus leaves it in one step rather
            // than passing through its controls as they go one by one.
            editor->removeChildComponent (screen.get());
            screen.reset();

            if (screenHadFocus)
                editor->giveFocusBackAfterTermsOverlay();
        }

        editor->repaint();
    }
}

void TaluveroVoiceEditor::showAboutBox()
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::NoIcon)
                             .withTitle (PluginIdentity::pluginName)
                             .withMessage (aboutMessage())
                             .withButton ("OK")
                             .withAssociatedComponent (this);
    juce::AlertWindow::showAsync (options, nullptr);
}

} // namespace taluvero
