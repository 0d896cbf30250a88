/*
    The standalone application's own settings file (filterState, audioSetup,
    shouldMuteInput, lastStateFile, windowX, windowY), read and written here
    rather than by the framework's PropertiesFile, since its text comes from
    outside the process. The framework's wrapper is handed only what it reads
    safely: audioSetup as an element this code rebuilt, filterState only when
    it decodes to exactly the bytes it announces.
*/
#pragma once

#include "SettingsFile.h"

namespace taluvero
{

// Bounds on the file (the wrapper writes a few kilobytes), on the audio setup element handed
// to the framework's reader, and on the text it is rebuilt from (the wrapper writes a few
// hundred bytes; a longer text is not parsed a second time).
inline constexpr std::size_t maxStandaloneSettingsBytes = 1024 * 1024;
inline constexpr std::size_t maxAudioSetupBytes = 8 * 1024;
inline constexpr std::size_t maxAudioSetupTextBytes = 64 * 1024;
inline constexpr int maxAudioSetupDepth = 4;

struct StandaloneSettings
{
    std::vector<std::string> keysInFileOrder; // every key the file holds
    std::vector<std::pair<std::string, std::string>> withheld; // keys left out of handedOver, as read
    juce::StringPairArray handedOver { false }; // what the wrapper may be given (see below)
};

// The settings file's keys, and those the wrapper may be given: audioSetup rebuilt by
// canonicalAudioSetup, or left out; filterState left out unless isWellFormedFilterState.
// A file that is missing or no properties file gives none.
StandaloneSettings readStandaloneSettings (const juce::File& file);

// The element in the text, rebuilt from its tag, attributes and child elements alone (text
// left out, and of two attributes with one name the first), on one line as the framework
// writes it; empty when the text is longer than maxAudioSetupTextBytes, is not one element,
// is deeper than maxAudioSetupDepth, or when a name is not a plain ASCII name (a letter or
// '_', then letters, digits, '_', '-', '.' or ':'), or when the result is longer than
// maxAudioSetupBytes.
std::string canonicalAudioSetup (std::string_view text);

// True when the text is the framework's base64 form of a block (MemoryBlock::toBase64Encoding:
// the size, a '.', then one character of its alphabet per six bits), no larger than a state
// block may be.
bool isWellFormedFilterState (std::string_view text);

// The text of the settings file holding the settings as they are now: the keys the file held,
// in its order (those removed since left out; one withheld keeps its value as read until the
// wrapper sets it, since the wrapper, never given it, cannot have removed it), then the keys
// set since, in their order.
std::string standaloneSettingsText (const StandaloneSettings& read, const juce::StringPairArray& now);

} // namespace taluvero
