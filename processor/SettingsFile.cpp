/*
    Reading and writing settings files in the framework's PropertiesFile
    layouts.
*/
#include "SettingsFile.h"

#include "OutsideXml.h"

#include <cstdint>
#include <cstring>
#include <filesystem>

namespace taluvero
{

namespace
{

// As the framework's PropertiesFile names them.
constexpr std::string_view fileTag = "PROPERTIES";
constexpr std::string_view valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";

bool isText (const pugi::xml_node& node) noexcept
{
    const auto type = node.type();
    return type == pugi::node_pcdata || type == pugi::node_cdata;
}

// White space as the framework's reader tells it (CharacterFunctions::isWhitespace).
bool isFrameworkWhitespace (const char* text)
{
    for (auto c = text; *c != 0; ++c)
        if (*c > ' ' && *c < 0x7f)
            return false;

    for (auto p = juce::CharPointer_UTF8 (text); ! p.isEmpty();)
        if (! juce::CharacterFunctions::isWhitespace (p.getAndAdvance()))
            return false;

    return true;
}

// The text between the tags of an element and its descendants, as the framework's reader
// takes it: a run of text broken only by comments (which the parse drops) is one text, CR LF
// and CR read as LF, and a text of white space alone (its references decoded; white space as
// the framework's CharacterFunctions has it) is no text. CDATA sections stay as they are.
void readTextAsTheFrameworkDoes (pugi::xml_node element)
{
    for (auto child = element.first_child(); child;)
    {
        if (child.type() == pugi::node_element)
        {
            readTextAsTheFrameworkDoes (child);
            child = child.next_sibling();
            continue;
        }

        if (child.type() != pugi::node_pcdata)
        {
            child = child.next_sibling();
            continue;
        }

        auto next = child.next_sibling();

        // Most text is one run without a CR: it stays as it is, or goes.
        if (! (next && next.type() == pugi::node_pcdata) && std::strchr (child.value(), '\r') == nullptr)
        {
            if (isFrameworkWhitespace (child.value()))
                element.remove_child (child);

            child = next;
            continue;
        }

        std::string text;

        for (next = child; next && next.type() == pugi::node_pcdata; next = next.next_sibling())
        {
            for (const char* c = next.value(); *c != 0; ++c)
            {
                if (*c == '\r')
                {
                    text += '\n';
                    if (c[1] == '\n')
                        ++c;
                }
                else
                {
                    text += *c;
                }
            }
        }

        const bool keep = ! isFrameworkWhitespace (text.c_str());

        if (keep)
            child.set_value (text.c_str());

        for (auto node = keep ? child.next_sibling() : child; node != next;)
        {
            const auto after = node.next_sibling();
            element.remove_child (node);
            node = after;
        }

        child = next;
    }
}

// The value of a VALUE element as PropertiesFile::loadAsXml takes it: its first child (text
// as the writer escapes it) written on one line, or else its "val" attribute.
std::string valueOf (pugi::xml_node element)
{
    readTextAsTheFrameworkDoes (element);
    const auto first = element.first_child();
    return first ? singleLineXml (first) : std::string (element.attribute (valueAttribute).value());
}

// The storage of values that are no text of the file's own: written out from a child.
using WrittenValues = std::deque<std::string>;

// Calls visit (key, value) for every key of a properties file in its order, a key possibly
// more than once. The key is a view into the file's text; value (WrittenValues&) gives a
// view of the value's text, written out into that storage when it must be, so that a value
// nobody asks for is never written out, or nothing for a value nested too deep to write
// out. The compressed layout is inflated into `inflated`, and the XML text parsed in place
// (its bytes change) into `document`: views into them stay valid while they live. False
// when the bytes hold no properties file.
template <typename Visit>
bool visitEntries (std::string& bytes, std::size_t maxBytes, std::string& inflated, pugi::xml_document& document, Visit&& visit);

// The framework's binary layout after its magic number (PropertiesFile::loadAsBinary): a
// 32-bit little-endian count, then as many keys and values, each ended by a zero byte or by
// the end of the data.
template <typename Visit>
void visitBinary (std::string_view data, Visit&& visit)
{
    if (data.size() < 4)
        return;

    std::uint32_t bits = 0;

    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | static_cast<std::uint8_t> (data[static_cast<std::size_t> (i)]);

    auto count = static_cast<std::int64_t> (static_cast<std::int32_t> (bits));
    std::size_t at = 4;

    const auto readString = [&]
    {
        const auto end = std::min (data.find ('\0', at), data.size());
        const auto text = data.substr (at, end - at);
        at = std::min (end + 1, data.size());
        return text;
    };

    while (--count >= 0 && at < data.size())
    {
        const auto key = readString();
        const auto value = readString();
        visit (key, [value] (WrittenValues&) { return std::optional<std::string_view> (value); });
    }
}

// The nesting a value may have: written into a file as an element, it is two levels deeper.
constexpr int maxValueDepth = maxXmlDepth - 2;

// The text is parsed whatever its nesting (the parse takes no stack for it); a value nested
// deeper than this code writes out gives nothing, and is left out as a value that is not
// UTF-8 is.
template <typename Visit>
bool visitXml (std::string& bytes, pugi::xml_document& document, Visit&& visit)
{
    if (! parseOutsideXmlInPlace (document, bytes, anyXmlDepth))
        return false;

    const auto root = document.document_element();

    if (! equalsIgnoringAsciiCase (root.name(), fileTag))
        return false;

    for (const auto& element : root.children())
    {
        if (element.type() != pugi::node_element || ! equalsIgnoringAsciiCase (element.name(), valueTag))
            continue;

        visit (element.attribute (nameAttribute).value(), [element] (WrittenValues& written) -> std::optional<std::string_view>
        {
            if (! element.first_child())
                return element.attribute (valueAttribute).value();

            if (xmlDepthBelow (element, maxValueDepth) > maxValueDepth)
                return std::nullopt;

            return written.emplace_back (valueOf (element));
        });
    }

    return true;
}

template <typename Visit>
bool visitEntries (std::string& bytes, std::size_t maxBytes, std::string& inflated, pugi::xml_document& document, Visit&& visit)
{
    const std::string_view view (bytes);

    if (view.size() > maxBytes)
        return false;

    if (view.substr (0, 4) == "PROP")
    {
        visitBinary (view.substr (4), visit);
        return true;
    }

    if (view.substr (0, 4) == "CPRP")
    {
        // A zlib stream of the binary layout. No more than the bound and one byte is inflated,
        // so a small file cannot expand without end.
        juce::MemoryInputStream compressed (bytes.data() + 4, bytes.size() - 4, false);
        juce::GZIPDecompressorInputStream zlib (compressed);
        juce::MemoryOutputStream out;
        out.writeFromInputStream (zlib, static_cast<juce::int64> (maxBytes) + 1);

        if (out.getDataSize() > maxBytes)
            return false;

        inflated.assign (static_cast<const char*> (out.getData()), out.getDataSize());
        visitBinary (inflated, visit);
        return true;
    }

    return visitXml (bytes, document, visit);
}

// Each key once, at its first place, with its last value, as StringPairArray::set keeps them.
// Keys are found again through a table of their places (open addressing), so that a key
// costs no allocation of its own.
class UniqueEntries
{
public:
    explicit UniqueEntries (std::vector<SettingsEntry>& target) : entries (target) {}

    void set (std::string_view key, std::string_view value)
    {
        if (entries.size() * 2 >= places.size())
            grow();

        auto slot = hashOf (key) & (places.size() - 1);

        for (; places[slot] != empty; slot = (slot + 1) & (places.size() - 1))
        {
            if (entries[places[slot]].first == key)
            {
                entries[places[slot]].second = value;
                return;
            }
        }

        places[slot] = static_cast<std::uint32_t> (entries.size());
        entries.emplace_back (key, value);
    }

private:
    static std::size_t hashOf (std::string_view key) noexcept
    {
        std::uint64_t hash = 14695981039346656037ull; // FNV-1a

        for (const auto c : key)
            hash = (hash ^ static_cast<std::uint8_t> (c)) * 1099511628211ull;

        return static_cast<std::size_t> (hash ^ (hash >> 29));
    }

    void grow()
    {
        places.assign (std::max<std::size_t> (64, places.size() * 2), empty);

        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            auto slot = hashOf (entries[i].first) & (places.size() - 1);

            while (places[slot] != empty)
                slot = (slot + 1) & (places.size() - 1);

            places[slot] = static_cast<std::uint32_t> (i);
        }
    }

    static constexpr auto empty = static_cast<std::uint32_t> (-1);
    std::vector<SettingsEntry>& entries;
    std::vector<std::uint32_t> places;
};

bool isReadableKey (std::string_view key) noexcept
{
    return ! key.empty() && isValidUtf8 (key);
}

std::filesystem::path pathOf (const juce::File& file)
{
    const auto* utf8 = file.getFullPathName().toRawUTF8();
    return std::filesystem::path (std::u8string (reinterpret_cast<const char8_t*> (utf8)));
}

// The file's bytes, if it is a regular file of at most maxBytes; one byte more is read to
// tell a larger one, which gives nothing.
std::optional<std::string> bytesOf (const juce::File& file, std::size_t maxBytes)
{
    std::error_code error;

    if (std::filesystem::status (pathOf (file), error).type() != std::filesystem::file_type::regular)
        return std::nullopt;

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return std::nullopt;

    // A buffer the size the file has now and a byte more, grown if the file grows meanwhile:
    // not one of the bound's size, whose every page would be touched for a small file.
    const auto length = static_cast<std::size_t> (std::max<juce::int64> (0, in.getTotalLength()));
    std::string bytes (std::min (length, maxBytes) + 1, '\0');
    std::size_t size = 0;

    for (;;)
    {
        if (size == bytes.size())
        {
            if (size > maxBytes)
                break;

            bytes.resize (std::min (bytes.size() * 2, maxBytes + 1));
        }

        const auto chunk = static_cast<int> (std::min<std::size_t> (bytes.size() - size, 1 << 20));
        const auto got = in.read (bytes.data() + size, chunk);

        if (got <= 0)
            break;

        size += static_cast<std::size_t> (got);
    }

    if (size > maxBytes)
        return std::nullopt;

    bytes.resize (size);
    return bytes;
}

//==============================================================================
constexpr std::string_view newLine = "\r\n";

// What follows the last key: a line end, the root's close tag and a line end.
constexpr std::size_t tailSize = 2 + 2 + fileTag.size() + 1 + 2;

// A key in val, without its name and value: a line end, the indentation and the markup.
constexpr std::size_t shortestEntry = std::string_view ("\r\n  <VALUE name=\"\" val=\"\"/>").size();

// A name the framework's reader reads whole (XmlIdentifierChars): ASCII letters, digits and
// "_-:.", and other letters and digits past U+009F. The parse takes any character past ASCII.
bool isFrameworkName (const char* name)
{
    for (auto p = juce::CharPointer_UTF8 (name); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool ascii = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':' || c == '.';

        if (! (ascii || (c >= 0xa0 && juce::CharacterFunctions::isLetterOrDigit (c))))
            return false;
    }

    return true;
}

// True when the framework reads the element back by its names, and its single-line writer
// (which the reader uses to give the value) writes it without failing: that writer lays an
// element that follows text out as the indented layout does, and has no line end to write
// before a child element, after the last one, or before an attribute past 60 characters.
bool frameworkReadsBack (const pugi::xml_node& element, bool laidOutIndented)
{
    if (! isFrameworkName (element.name()))
        return false;

    std::size_t lineLength = 0;
    std::string escaped;

    for (auto attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute())
    {
        if (! isFrameworkName (attribute.name()) || (laidOutIndented && lineLength > 60))
            return false;

        if (laidOutIndented)
        {
            escaped.clear();
            appendEscapedXml (escaped, attribute.value(), true);
            lineLength += std::strlen (attribute.name()) + escaped.size() + 4;
        }
    }

    bool lastWasText = false;

    for (auto child = element.first_child(); child; child = child.next_sibling())
    {
        if (isText (child))
        {
            lastWasText = true;
            continue;
        }

        if ((laidOutIndented && ! lastWasText) || ! frameworkReadsBack (child, lastWasText))
            return false;

        lastWasText = false;
    }

    return ! (laidOutIndented && element.first_child() && ! lastWasText);
}

// The bytes the indented layout adds to the element's single-line form at this indentation,
// at least: a line end and the indentation before every child element that follows no text,
// and before the close tag after one.
std::size_t indentationBytes (const pugi::xml_node& element, std::size_t indentation)
{
    std::size_t bytes = 0;
    bool lastWasText = false;

    for (auto child = element.first_child(); child; child = child.next_sibling())
    {
        if (isText (child))
        {
            lastWasText = true;
            continue;
        }

        bytes += lastWasText ? indentationBytes (child, 0) : 2 + indentation + 2 + indentationBytes (child, indentation + 2);
        lastWasText = false;
    }

    return element.first_child() && ! lastWasText ? bytes + 2 + indentation : bytes;
}

// The value parsed, if it may be one element: written into the file, it is two levels deeper.
bool parseValue (pugi::xml_document& document, std::string_view value)
{
    return parseOutsideXml (document, value, maxValueDepth);
}

// True when the parsed value is one element that reads back, here and by the framework's
// reader, as the same text. The parse is changed.
bool readsBackAsElement (const pugi::xml_document& document, std::string_view value)
{
    const auto element = document.document_element();
    readTextAsTheFrameworkDoes (element);
    return frameworkReadsBack (element, false) && singleLineXml (element) == value;
}

// Appends one key with its value stored as an element, as the framework's writer lays it out
// inside the root: <VALUE name="..."> on a line of its own, the element on the next ones, two
// further in, and </VALUE> on a line of its own.
void appendElementEntry (std::string& out, std::string_view key, const pugi::xml_node& value)
{
    out += newLine;
    out += "  <";
    out += valueTag;
    out += " name=\"";
    appendEscapedXml (out, key, true);
    out += "\">";
    out += newLine;
    appendXml (out, value, XmlLayout::indented, 4);
    out += newLine;
    out += "  </";
    out += valueTag;
    out += '>';
}

// Appends the key with its value as a child element, if the value is one element that reads
// back as it is and the text stays within maxBytes; false otherwise, with the text as it was.
bool appendElementEntryIfItFits (std::string& text, std::size_t maxBytes, std::string_view key, std::string_view value)
{
    if (value.empty() || value.front() != '<')
        return false;

    pugi::xml_document parsed;

    if (! parseValue (parsed, value))
        return false;

    // <VALUE name="...">, the element four spaces in on a line of its own, </VALUE>. What
    // reading as the framework does takes out of the parse only adds to the indentation, so the
    // count on the parse as it is is the least it may take.
    const auto shortest = shortestEntry + key.size() + value.size() + 10 + indentationBytes (parsed.document_element(), 4);

    if (text.size() + shortest > maxBytes || ! readsBackAsElement (parsed, value))
        return false;

    const auto before = text.size();
    appendElementEntry (text, key, parsed.document_element());

    if (text.size() <= maxBytes)
        return true;

    text.resize (before);
    return false;
}

// The size of the value escaped in an attribute, at least: '<', '>', '&' and '"' become
// references, and no character takes fewer bytes.
std::size_t leastEscapedSize (std::string_view value) noexcept
{
    std::size_t size = value.size();

    for (const auto c : value)
        size += c == '<' || c == '>' ? 3 : c == '&' ? 4 : c == '"' ? 5 : 0;

    return size;
}

// <VALUE name="..." val="..."/>, val on a line of its own once name passes 60 characters.
void appendValEntry (std::string& out, std::string_view key, std::string_view value)
{
    out += newLine;
    out += "  <";
    out += valueTag;
    const auto nameStart = out.size();
    out += " name=\"";
    appendEscapedXml (out, key, true);
    out += '"';

    if (out.size() - nameStart > 60)
    {
        out += newLine;
        out.append (2 + valueTag.size() + 1, ' ');
    }

    out += " val=\"";
    appendEscapedXml (out, value, true);
    out += "\"/>";
}

} // namespace

SettingsRead::SettingsRead (std::string text, std::size_t maxBytes) : bytes (std::move (text))
{
    read (maxBytes);
}

SettingsRead::SettingsRead (const juce::File& file, std::size_t maxBytes)
{
    if (auto text = bytesOf (file, maxBytes))
    {
        bytes = std::move (*text);
        read (maxBytes);
    }
}

void SettingsRead::read (std::size_t maxBytes)
{
    entries.reserve (bytes.size() / 9);
    UniqueEntries unique (entries);

    propertiesFile = visitEntries (bytes, maxBytes, inflated, document, [&] (std::string_view key, auto&& valueOf)
    {
        if (! isReadableKey (key))
            return;

        if (const auto value = valueOf (writtenValues); value && isValidUtf8 (*value))
            unique.set (key, *value);
    });
}

std::optional<std::string> readSettingsValue (const juce::File& file, std::string_view key, std::size_t maxBytes)
{
    auto bytes = bytesOf (file, maxBytes);
    std::optional<std::string> found;

    if (bytes)
    {
        std::string inflated;
        pugi::xml_document document;
        WrittenValues written;

        visitEntries (*bytes, maxBytes, inflated, document, [&] (std::string_view k, auto&& valueOf)
        {
            if (k == key && isReadableKey (k))
                if (const auto value = valueOf (written); value && isValidUtf8 (*value))
                    found = std::string (*value);
        });
    }

    return found;
}

SettingsXmlText::SettingsXmlText (std::size_t maxBytesIn) : maxBytes (maxBytesIn)
{
    // Once, rather than growing by copies: untouched room costs nothing.
    text.reserve (maxBytes + 1);
    text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    text += newLine;
    text += newLine;
    text += '<';
    text += fileTag;
    rootStart = text.size();
    text += '>';
}

void SettingsXmlText::add (std::string_view key, std::string_view value)
{
    // No key takes fewer bytes than its name and value in val, unescaped; as an element, it
    // takes more.
    if (text.size() + shortestEntry + key.size() + value.size() + tailSize > maxBytes)
        return;

    // An element is laid out over lines, indented two more at every level: where it would not
    // fit, the value goes in val, where it reads back the same.
    if (appendElementEntryIfItFits (text, maxBytes - tailSize, key, value))
        return;

    if (text.size() + shortestEntry + key.size() + leastEscapedSize (value) + tailSize > maxBytes)
        return;

    const auto before = text.size();
    appendValEntry (text, key, value);

    if (text.size() + tailSize > maxBytes)
        text.resize (before);
}

std::string SettingsXmlText::finish()
{
    // A root without keys is written as an empty element.
    if (text.size() == rootStart + 1)
    {
        text.resize (rootStart);
        text += "/>";
    }
    else
    {
        text += newLine;
        text += "</";
        text += fileTag;
        text += '>';
    }

    text += newLine;
    return std::move (text);
}

bool replaceFileWithText (const juce::File& file, std::string_view text)
{
    if (file == juce::File() || file.isDirectory() || ! file.getParentDirectory().createDirectory())
        return false;

    juce::TemporaryFile temporary (file);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! out.write (text.data(), text.size()))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

juce::StringPairArray toStringPairArray (const std::vector<SettingsEntry>& entries)
{
    // The keys are unique already, so they are appended to the array's two lists as they are,
    // in the file's order. The array's own ways of adding compare each key with those before
    // it: set with all of them, addMap through two sorted maps of the framework's strings, whose
    // comparisons made a file of tens of thousands of keys take a tenth of a second. The lists
    // are the array's own members (getAllKeys returns a reference to them), and it is not
    // const, so they may be written through these references.
    juce::StringPairArray properties (false);
    auto& keys = const_cast<juce::StringArray&> (properties.getAllKeys());
    auto& values = const_cast<juce::StringArray&> (properties.getAllValues());
    keys.ensureStorageAllocated (static_cast<int> (entries.size()));
    values.ensureStorageAllocated (static_cast<int> (entries.size()));

    for (const auto& [key, value] : entries)
    {
        keys.add (juce::String::fromUTF8 (key.data(), static_cast<int> (key.size())));
        values.add (juce::String::fromUTF8 (value.data(), static_cast<int> (value.size())));
    }

    return properties;
}

} // namespace taluvero
