/*
    XML text that comes from outside the process (the terms record, saved
    states, the standalone application's settings file and any value read from
    them) is parsed here, with pugixml, whose cost grows with the length of the
    text alone. The framework's own XML reader never sees it: where the
    framework must be handed XML, it gets text that this code wrote from what
    pugixml parsed.

    Text is written here in the framework's own XML format, character for
    character as its writer (XmlElement::writeTo) lays it out, so that files and
    values read the same whichever of the two wrote them.
*/
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace taluvero
{

// Nesting depth of an element (the root is 1). Deeper text is refused: the writers below
// recurse once per level.
inline constexpr int maxXmlDepth = 256;

// As a bound on the depth: none, where the caller bounds the depth of what it walks itself.
inline constexpr int anyXmlDepth = std::numeric_limits<int>::max();

// True when the text is UTF-8 in its shortest form, with code points from 1 to U+10FFFF
// (lone surrogates included, as the framework writes them for UTF-16 text).
bool isValidUtf8 (std::string_view text) noexcept;

// Parses outside text into the document: UTF-16 with a byte-order mark or UTF-8 (a UTF-8
// byte-order mark is skipped), CDATA sections and references decoded, text and attribute
// values kept as they are (no line-end or white-space normalisation), white-space-only text,
// comments, processing instructions and the document type declaration left out; entities
// that the declaration defines are not expanded. False for text that is not well-formed, or
// nests deeper than maxDepth.
bool parseOutsideXml (pugi::xml_document& document, std::string_view bytes, int maxDepth = maxXmlDepth);

// The same, parsing the bytes where they are, which saves a copy: the parse writes into them,
// and the document points into them, so they must outlive it and stay where they are.
bool parseOutsideXmlInPlace (pugi::xml_document& document, std::string& bytes, int maxDepth = maxXmlDepth);

// The depth of the deepest element below the node (a child element is at 1), walked without
// recursion; the walk stops once it passes limit, and gives a depth past it.
int xmlDepthBelow (const pugi::xml_node& node, int limit) noexcept;

// How the framework's writer lays text out.
enum class XmlLayout
{
    singleLine, // XmlElement::TextFormat().singleLine().withoutHeader()
    indented    // the default format: CR LF line ends, two spaces per level, attributes
                // moved to a line of their own past 60 characters
};

// Appends the node (an element, or text) as the framework writes it, starting at the given
// indentation (indented layout). Characters outside a short legal set, non-ASCII ones
// among them, are written as character references.
void appendXml (std::string& out, const pugi::xml_node& node, XmlLayout layout, int indentation = 0);

// The node written on a single line.
std::string singleLineXml (const pugi::xml_node& node);

// Appends the text as the framework escapes it, in an attribute value (line ends as
// references) or in text between tags (line ends as they are).
void appendEscapedXml (std::string& out, std::string_view text, bool inAttribute);

// True when the names are equal but for the letter case of ASCII letters, as the
// framework compares tag names.
bool equalsIgnoringAsciiCase (std::string_view a, std::string_view b) noexcept;

} // namespace taluvero
