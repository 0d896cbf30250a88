/*
    Parsing outside XML text with pugixml, and writing XML as the framework's
    writer does.
*/
#include "OutsideXml.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <utility>

namespace taluvero
{

namespace
{

// The characters the framework's writer leaves as they are; it writes every other one as a
// reference (XmlElement's LegalCharLookupTable).
constexpr auto legalXmlCharacters = []
{
    // The table starts all false; letters and digits are set here, and the punctuation below is
    // added, so '&', '<', '>', '"', tab and line ends are among the characters that fall outside
    // it and get escaped.
    std::array<bool, 128> legal {};
    for (int c = 0; c < 128; ++c)
        legal[static_cast<std::size_t> (c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    for (const char c : std::string_view (" .,;:-()_+=?!$#@[]/|*%~{}'\\"))
        legal[static_cast<std::size_t> (c)] = true;
    return legal;
}();

bool isLegalXmlCharacter (std::uint32_t c) noexcept
{
    // Any byte from 0x80 up, lead or continuation, fails the range check and is never legal, so
    // all non-ASCII text goes through the decoder and comes out as a reference.
    return c < 128 && legalXmlCharacters[c];
}

// Decodes the code point at text[i] and moves i past it. An invalid sequence gives U+FFFD
// and moves one byte on; isValidUtf8 rejects it.
std::uint32_t nextCodePoint (std::string_view text, std::size_t& i, bool& valid) noexcept
{
    const auto byte = [&] (std::size_t k) { return static_cast<std::uint8_t> (text[k]); };
    const auto lead = byte (i);
    valid = true;

    if (lead < 0x80)
    {
        ++i;
        return lead;
    }

    int extra = 0;
    std::uint32_t c = 0, lowest = 0;

    // The lead byte's top bits give the number of continuation bytes and its payload bits; lowest
    // is the smallest code point that length may carry, which rejects overlong forms such as C0 80
    // for 0.
    if ((lead & 0xe0) == 0xc0)      { extra = 1; c = lead & 0x1fu; lowest = 0x80; }
    else if ((lead & 0xf0) == 0xe0) { extra = 2; c = lead & 0x0fu; lowest = 0x800; }
    else if ((lead & 0xf8) == 0xf0) { extra = 3; c = lead & 0x07u; lowest = 0x10000; }

    // extra stays 0 for a stray continuation byte or a lead from F8 up; the size test fails when
    // fewer than extra + 1 bytes remain from i.
    if (extra == 0 || text.size() - i <= static_cast<std::size_t> (extra))
    {
        valid = false;
        ++i;
        return 0xfffd;
    }

    for (int k = 1; k <= extra; ++k)
    {
        const auto next = byte (i + static_cast<std::size_t> (k));

        if ((next & 0xc0) != 0x80)
        {
            valid = false;
            ++i;
            return 0xfffd;
        }

        // Six payload bits per continuation byte: E2 82 AC gives 2, then 0x82, then 0x20AC.
        c = (c << 6) | (next & 0x3fu);
    }

    // Surrogates D800 to DFFF pass this test and are returned as code points.
    if (c < lowest || c > 0x10ffff)
    {
        valid = false;
        ++i;
        return 0xfffd;
    }

    i += static_cast<std::size_t> (extra) + 1;
    return c;
}

bool isText (const pugi::xml_node& node) noexcept
{
    const auto type = node.type();
    return type == pugi::node_pcdata || type == pugi::node_cdata;
}

void appendSpaces (std::string& out, int count)
{
    if (count > 0)
        out.append (static_cast<std::size_t> (count), ' ');
}

constexpr const char* newLine = "\r\n";
constexpr int lineWrapLength = 60;

// XmlElement::writeElementAsText, for pugixml's nodes. An indentation of -1 is the single-
// line layout. The framework's single-line writer switches to the indented one for an
// element that follows text (and then fails, having no line end to write); here such an
// element stays on the line.
void appendNode (std::string& out, const pugi::xml_node& node, int indentation)
{
    // At -1 (single line) nothing is written, since appendSpaces ignores counts below 1.
    appendSpaces (out, indentation);

    if (isText (node))
    {
        appendEscapedXml (out, node.value(), false);
        return;
    }

    const std::string_view name = node.name();
    out += '<';
    out += name;

    // Continuation lines line up past '<' and the name: at indentation 2 with name "PARAM" they
    // start after 8 spaces.
    const auto attributeIndentation = indentation + static_cast<int> (name.size()) + 1;
    std::size_t lineLength = 0;

    for (auto attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute())
    {
        // The length counts only attribute text since the last break, not the tag name, so the
        // first attribute never moves and a line runs past 60 before the next attribute breaks it;
        // the single-line layout never breaks.
        if (lineLength > lineWrapLength && indentation >= 0)
        {
            out += newLine;
            appendSpaces (out, attributeIndentation);
            lineLength = 0;
        }

        const auto start = out.size();
        out += ' ';
        out += attribute.name();
        out += "=\"";
        appendEscapedXml (out, attribute.value(), true);
        out += '"';
        // Bytes written, including the leading space, the quotes and any references.
        lineLength += out.size() - start;
    }

    if (! node.first_child())
    {
        out += "/>";
        return;
    }

    out += '>';
    bool lastWasText = false;

    for (auto child = node.first_child(); child; child = child.next_sibling())
    {
        if (isText (child))
        {
            appendEscapedXml (out, child.value(), false);
            lastWasText = true;
            continue;
        }

        // A child element that follows text gets no line break and indentation 0, so it continues
        // the text's line.
        if (indentation >= 0 && ! lastWasText)
            out += newLine;

        appendNode (out, child, indentation < 0 ? -1 : (lastWasText ? 0 : indentation + 2));
        lastWasText = false;
    }

    // The closing tag gets its own line at the element's indentation, unless the last child was
    // text, which it then follows directly.
    if (indentation >= 0 && ! lastWasText)
    {
        out += newLine;
        appendSpaces (out, indentation);
    }

    out += "</";
    out += name;
    out += '>';
}

} // namespace

bool isValidUtf8 (std::string_view text) noexcept
{
    for (std::size_t i = 0; i < text.size();)
    {
        bool valid = true;

        // Code point 0 is refused as well as any invalid sequence; empty text passes.
        if (nextCodePoint (text, i, valid) == 0 || ! valid)
            return false;
    }

    return true;
}

namespace
{

// No parse_eol and no parse_wconv_attribute: the framework keeps line ends and white space in
// values as they are.
constexpr auto parseOptions = pugi::parse_cdata | pugi::parse_escapes;

// The encoding of the bytes, and how many to skip (a UTF-8 byte-order mark).
std::pair<pugi::xml_encoding, std::size_t> encodingOf (std::string_view bytes) noexcept
{
    // UTF-16 byte-order marks are left in the buffer (skip 0); text with no mark is taken as
    // UTF-8.
    if (bytes.size() >= 2 && bytes[0] == '\xff' && bytes[1] == '\xfe')
        return { pugi::encoding_utf16_le, 0 };

    if (bytes.size() >= 2 && bytes[0] == '\xfe' && bytes[1] == '\xff')
        return { pugi::encoding_utf16_be, 0 };

    return { pugi::encoding_utf8, bytes.substr (0, 3) == "\xef\xbb\xbf" ? 3u : 0u };
}

} // namespace

int xmlDepthBelow (const pugi::xml_node& root, int limit) noexcept
{
    int depth = 0, deepest = 0;
    auto node = root.first_child();

    // A walk without recursion, ending once deepest passes limit; for <a><b/></a> under the
    // document, a counts 1 and b counts 2.
    while (node && deepest <= limit)
    {
        if (node.type() == pugi::node_element)
            deepest = std::max (deepest, depth + 1);

        if (node.first_child())
        {
            node = node.first_child();
            ++depth;
            continue;
        }

        // Climbs until a node has a next sibling, stopping at the start node so the walk stays
        // inside its subtree.
        while (node && ! node.next_sibling() && node != root)
        {
            node = node.parent();
            --depth;
        }

        if (! node || node == root)
            break;

        node = node.next_sibling();
    }

    return deepest;
}

bool parseOutsideXml (pugi::xml_document& document, std::string_view bytes, int maxDepth)
{
    const auto [encoding, skip] = encodingOf (bytes);
    // The document itself is the start node, so the root element counts as depth 1; anyXmlDepth
    // skips the walk.
    return document.load_buffer (bytes.data() + skip, bytes.size() - skip, parseOptions, encoding)
        && (maxDepth == anyXmlDepth || xmlDepthBelow (document, maxDepth) <= maxDepth);
}

bool parseOutsideXmlInPlace (pugi::xml_document& document, std::string& bytes, int maxDepth)
{
    const auto [encoding, skip] = encodingOf (bytes);
    return document.load_buffer_inplace (bytes.data() + skip, bytes.size() - skip, parseOptions, encoding)
        && (maxDepth == anyXmlDepth || xmlDepthBelow (document, maxDepth) <= maxDepth);
}

void appendXml (std::string& out, const pugi::xml_node& node, XmlLayout layout, int indentation)
{
    // The layout decides the start: single line always uses -1, whatever indentation was passed.
    appendNode (out, node, layout == XmlLayout::singleLine ? -1 : indentation);
}

std::string singleLineXml (const pugi::xml_node& node)
{
    std::string out;
    appendXml (out, node, XmlLayout::singleLine);
    return out;
}

void appendEscapedXml (std::string& out, std::string_view text, bool inAttribute)
{
    for (std::size_t i = 0; i < text.size();)
    {
        // A run of characters written as they are goes in at once.
        auto end = i;
        // The byte is cast unsigned, so a non-ASCII byte reads as 128 or more and ends the run.
        while (end < text.size() && isLegalXmlCharacter (static_cast<std::uint8_t> (text[end])))
            ++end;

        if (end > i)
        {
            out.append (text.data() + i, end - i);
            i = end;
            continue;
        }

        bool valid = true;
        const auto byte = static_cast<std::uint8_t> (text[i]);
        // A non-ASCII sequence becomes one code point and so one reference: C3 A9 gives 233,
        // written "&#233;"; an invalid byte gives "&#65533;".
        const auto c = byte < 0x80 ? (++i, std::uint32_t { byte }) : nextCodePoint (text, i, valid);

        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '>': out += "&gt;"; break;
            case '<': out += "&lt;"; break;

            // Line ends stay raw between tags, but in an attribute they fall through and become
            // "&#10;" or "&#13;".
            case '\n':
            case '\r':
                if (! inAttribute)
                {
                    out += static_cast<char> (c);
                    break;
                }
                [[fallthrough]];

            default:
            {
                // The largest value, 0x10FFFF, needs 7 decimal digits, well inside 16.
                char digits[16];
                const auto digitsEnd = std::to_chars (std::begin (digits), std::end (digits), c).ptr;
                out += "&#";
                out.append (digits, digitsEnd);
                out += ';';
                break;
            }
        }
    }
}

bool equalsIgnoringAsciiCase (std::string_view a, std::string_view b) noexcept
{
    // Only A to Z are folded; every other byte, non-ASCII included, must match exactly.
    const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; };

    if (a.size() != b.size())
        return false;

    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower (a[i]) != lower (b[i]))
            return false;

    return true;
}

} // namespace taluvero
