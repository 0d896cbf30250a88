/*
    Reading a saved state block: the framework's binary XML block ("VC2!", a
    32-bit little-endian text length, the text) as copyXmlToBinary writes it.
    The text comes from a host, a state file or the standalone application's
    settings, so it is parsed with pugixml (OutsideXml.h), and the tree is
    built here, never by the framework's reader.
*/
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

namespace taluvero
{

// What this system writes is some 600 bytes of text holding 18 elements and 35 attributes,
// two levels deep. A state beyond these is not ours; within them every state restores
// quickly (bench/state_bench).
inline constexpr std::size_t maxStateTextBytes = 64 * 1024;
inline constexpr int maxStateDepth = 32;
inline constexpr int maxStateElements = 256;
inline constexpr int maxStateAttributes = 1024;

// The tree held by a state block, when its root element's tag is the type (compared without
// regard to the letter case of ASCII letters); otherwise an invalid tree. The block is
// recognised as getXmlFromBinary recognises it: more than 8 bytes, the magic "VC2!", a
// length above 0, then the text of min (size - 8, length) bytes, up to a zero byte in it.
// The tree follows ValueTree::fromXml: the element's tag is its type, each attribute a text
// property (the first of two with one name; a name that starts with "base64:" stays as it
// is), each child element a child tree; text is left out.
juce::ValueTree readStateBlock (const void* data, int sizeInBytes, const juce::Identifier& type);

} // namespace taluvero
