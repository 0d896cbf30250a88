/*
    MicArt: the small vector picture of the chosen microphone. A glow in the
    model's category colour, then a handheld, ribbon or large-body silhouette
    chosen by the model's id, all sized from the component's height.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taluvero
{

enum class MicArtFamily
{
    handheld,
    ribbon,
    largeBodyWide,
    largeBodySlim
};

// The silhouette drawn for a catalogue id; an unknown id is a wide large body.
MicArtFamily getMicArtFamily (const char* id);

class MicArt : public juce::Component
{
public:
    MicArt() = default;

    // Repaints only when the index changes.
    void setModelIndex (int index);

    void paint (juce::Graphics& g) override;

    int modelIndex = 0; // any value; clamped into the catalogue when drawing
};

} // namespace taluvero
