/*
    MicPanel: construction, the refresh from the model parameter, the opacity
    rule, the layout and the card's painting.
*/
#include "MicPanel.h"

#include "MicModel.h"
#include "VoiceLookAndFeel.h"

#include <cmath>

namespace taluvero
{

juce::String getCategoryName (int category)
{
    switch (category)
    {
        case MicCategory::dynamic:   return juce::String::fromUTF8 ("Dinâmico");
        case MicCategory::condenser: return juce::String::fromUTF8 ("Condensador");
        case MicCategory::hybrid:    return juce::String::fromUTF8 ("Híbrido");
        default:                     return {};
    }
}

MicPanel::MicPanel (juce::AudioProcessorValueTreeState& state, bool forMicA)
    : apvts (state),
      isA (forMicA),
      paramId (forMicA ? "micA" : "micB"),
      distanceKnob (state, forMicA ? "distA" : "distB", juce::String::fromUTF8 ("DISTÂNCIA")),
      angleKnob (state, forMicA ? "angleA" : "angleB", juce::String::fromUTF8 ("ÂNGULO")),
      colourKnob (state, forMicA ? "colourA" : "colourB", juce::String::fromUTF8 ("COLORAÇÃO"))
{
    // The attachment pairs the parameter's choice index with the item's position, so
    // the items must stay in catalogue order; the catalogue is already grouped by
    // category, and headings take no position.
    const auto& models = getMicModels();

    for (const int category : { MicCategory::dynamic, MicCategory::condenser, MicCategory::hybrid })
    {
        modelBox.addSectionHeading (getCategoryName (category));

        for (size_t i = 0; i < models.size(); ++i)
            if (models[i].category == category)
                modelBox.addItem (juce::String::fromUTF8 (models[i].name), static_cast<int> (i) + 1);
    }

    // Selects the current model before the change handler exists, so nothing fires yet.
    modelAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (apvts, paramId, modelBox);

    // Runs for the user's choice and whenever the attachment follows a parameter change.
    modelBox.onChange = [this] { refreshMicDescription(); };

    addAndMakeVisible (modelBox);
    addAndMakeVisible (art);

    nameLabel.setFont (getTitleFont (24.0f));
    nameLabel.setColour (juce::Label::textColourId, inkColour);
    infoLabel.setFont (getUiFont (12.5f, false));
    infoLabel.setMinimumHorizontalScale (0.7f);
    descriptionLabel.setFont (getItalicFont (getUiFont (12.5f, false)));
    descriptionLabel.setColour (juce::Label::textColourId, mutedColour);
    descriptionLabel.setMinimumHorizontalScale (0.8f);

    addAndMakeVisible (nameLabel);
    addAndMakeVisible (infoLabel);
    addAndMakeVisible (descriptionLabel);
    addAndMakeVisible (distanceKnob);
    addAndMakeVisible (angleKnob);
    addAndMakeVisible (colourKnob);

    refreshMicDescription();
}

MicPanel::~MicPanel()
{
    // The binding goes first, while the box it listens to still exists.
    modelAttachment.reset();
}

void MicPanel::refreshMicDescription()
{
    const int m = static_cast<int> (apvts.getRawParameterValue (paramId)->load());

    if (m == shownModel)
        return;

    shownModel = m;
    const auto& model = findMicModel (m);
    accent = getCategoryAccent (model.category);

    // The drawing clamps the index itself.
    art.setModelIndex (m);

    nameLabel.setText (juce::String::fromUTF8 (model.name), juce::dontSendNotification);

    // The asterisk points to the trademark note in the window's footer.
    const auto separator = juce::String::fromUTF8 ("  ·  ");
    infoLabel.setText ("Inspirado no " + juce::String::fromUTF8 (model.reference) + "*" + separator
                           + getCategoryName (model.category) + separator + juce::String::fromUTF8 (model.pattern),
                       juce::dontSendNotification);
    infoLabel.setColour (juce::Label::textColourId, accent);

    descriptionLabel.setText (juce::String::fromUTF8 (model.description), juce::dontSendNotification);

    modelBox.getProperties().set ("accent", static_cast<int> (accent.getARGB()));
    distanceKnob.setAccent (accent);
    angleKnob.setAccent (accent);
    colourKnob.setAccent (accent);

    repaint();
}

void MicPanel::setPanelAlpha (float a)
{
    const float clamped = juce::jlimit (0.35f, 1.0f, a);

    if (std::abs (clamped - alpha) > 0.01f)
    {
        alpha = clamped;
        setAlpha (clamped);
    }
}

void MicPanel::paint (juce::Graphics& g)
{
    const auto card = getLocalBounds().toFloat().reduced (1.0f);

    g.setGradientFill (juce::ColourGradient (panelTopColour, card.getX(), card.getY(),
                                             panelBottomColour, card.getX(), card.getBottom(), false));
    g.fillRoundedRectangle (card, 10.0f);

    g.setColour (lineColour);
    g.drawRoundedRectangle (card, 10.0f, 1.0f);

    g.setColour (accent);
    g.fillRoundedRectangle (juce::Rectangle<float> (19.0f, 1.0f, 46.0f, 2.5f), 1.0f);

    g.setFont (getUiFont (11.0f, true).withExtraKerningFactor (0.2f));
    g.drawText (isA ? "MIC A" : "MIC B", juce::Rectangle<float> (19.0f, 11.0f, 80.0f, 16.0f),
                juce::Justification::centredLeft, true);
}

void MicPanel::resized()
{
    auto area = getLocalBounds().reduced (18, 10);
    const int w = area.getWidth();

    auto header = area.removeFromTop (28);
    header.removeFromLeft (64); // the caption's place
    modelBox.setBounds (header.removeFromRight (240));

    area.removeFromTop (6);

    auto row = area.removeFromTop (150);
    art.setBounds (row.removeFromLeft (110));
    row.removeFromLeft (10);

    auto nameArea = row.removeFromTop (60);
    nameArea.removeFromTop (22);
    nameLabel.setBounds (nameArea);
    infoLabel.setBounds (row.removeFromTop (22));
    descriptionLabel.setBounds (row.removeFromTop (34));

    area.removeFromTop (6);

    distanceKnob.setBounds (area.removeFromLeft (w / 3).reduced (6, 0));
    angleKnob.setBounds (area.removeFromLeft (w / 3).reduced (6, 0));
    colourKnob.setBounds (area.reduced (6, 0));
}

} // namespace taluvero
