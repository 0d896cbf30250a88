/*
    The plug-in's 17 automatable parameters: the layout the processor's parameter
    tree is built from, the two choice lists taken from the microphone catalogue,
    and the texts in which the float parameters show their values.
*/
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>

namespace taluvero
{

// The parameter identifiers in host order (all with version hint 1). Saved state,
// the VST3 parameter numbers and the editor's attachments depend on them: never rename.
inline constexpr std::array<const char*, 17> parameterIds {
    "micA", "distA", "angleA", "colourA", "micB", "distB", "angleB", "colourB", "blend",
    "delayB", "invertB", "source", "lowCut", "noise", "input", "output", "mix"
};

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Display names of the catalogue's models; a choice index is a catalogue index.
juce::StringArray makeMicChoices();

// "Neutro (sem correção)", each model's reference microphone + " (real)", "Headset / notebook".
juce::StringArray makeSourceChoices();

// Value-to-text functions of the float parameters. They take the value in the
// parameter's own unit and never shorten their text, whatever length is asked for.
juce::String formatCentimetres (float value, int maximumLength);
juce::String formatDegrees (float value, int maximumLength);
juce::String formatPercent (float value, int maximumLength);
juce::String formatMilliseconds (float value, int maximumLength);
juce::String formatLowCut (float value, int maximumLength);
juce::String formatDecibels (float value, int maximumLength);

// Text-to-value functions of the float parameters: each reads back what its value-to-text
// function writes, with or without the unit (in any letter case) and with a point or a
// comma as decimal mark, and gives the value in the parameter's own unit, not yet clamped.
// Text that does not read as a value gives nothing, and the parameter stays as it was.
std::optional<float> parseCentimetres (const juce::String& text);
std::optional<float> parseDegrees (const juce::String& text);
std::optional<float> parsePercent (const juce::String& text);   // "50" and "50 %" both read 0.5
std::optional<float> parseMilliseconds (const juce::String& text);
std::optional<float> parseLowCut (const juce::String& text);    // "Off" reads as the lowest value
std::optional<float> parseDecibels (const juce::String& text);

} // namespace taluvero
