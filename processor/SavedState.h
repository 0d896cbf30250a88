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

// Bounds of a state. What this system writes is some 630 bytes of text in 18 elements with
// 35 attributes and five different names (32 bytes), two levels deep; each bound leaves room
// for a state of a few hundred elements and attributes. A state past any bound is not read.
// The figures are bench/state_bench's: the time to restore a state pushed to the bound, as a
// multiple of restoring the state this system writes (all bounds at once: about 10x).
//
// The text: 32 KiB. A value this long restores in 3x, one made of references in 4.5x.
inline constexpr std::size_t maxStateTextBytes = 32 * 1024;
// Nesting (the root is 1); the reader recurses once a level. 32 levels restore in 2x.
inline constexpr int maxStateDepth = 32;
// Elements, the root included: each is a tree the framework allocates, links and searches
// for a parameter's identifier. 256 restore in 4x, 256 that all name parameters in 6x.
inline constexpr int maxStateElements = 256;
// Attributes, each a property set by a search of its element's other properties: 512, four
// to an element, restore in 4.5x.
inline constexpr int maxStateAttributes = 512;
// Different names, and their bytes together. Each name goes into the framework's one sorted
// pool of names, searched by whole-name comparisons and grown in place: 1024 names of 56
// bytes that share all but their last ones took 70x (with a 64 KiB text and no bound on
// names). 128 names restore in 3x, whether the pool holds them already or not, as do names
// of 64 bytes up to 2 KiB.
inline constexpr int maxStateNames = 128;
inline constexpr std::size_t maxStateNameBytes = 2048;

// The tree held by a state block, when its root element's tag is the type (compared without
// regard to the letter case of ASCII letters); otherwise an invalid tree. The block is
// recognised as getXmlFromBinary recognises it: more than 8 bytes, the magic "VC2!", a
// length above 0, then the text of min (size - 8, length) bytes, up to a zero byte in it.
// The tree follows ValueTree::fromXml: the element's tag is its type, each attribute a text
// property (the first of two with one name; a name that starts with "base64:" stays as it
// is, where the framework would decode the value into a block of any size), each child
// element a child tree; text is left out.
juce::ValueTree readStateBlock (const void* data, int sizeInBytes, const juce::Identifier& type);

} // namespace taluvero
