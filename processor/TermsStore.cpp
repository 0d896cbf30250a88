/*
    The terms settings file: "Taluvero Voice.settings" in the vendor's folder of
    the user's application-data folder, keys termsVersion and termsAcceptedAt.
    Reading looks at the file as the framework's PropertiesFile would (binary,
    compressed binary or XML text) before the framework may, and reads here a
    text file the framework would read cut short; saving writes the text the
    framework would write, checked as a read would check it, and replaces the
    file in one step.
*/
#include "TermsStore.h"

#include "PluginIdentity.h"
#include "XmlGuard.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace taluvero
{

namespace
{

// As the framework's PropertiesFile names them.
const char* const fileTag = "PROPERTIES";
const char* const valueTag = "VALUE";
const char* const nameAttribute = "name";
const char* const valueAttribute = "val";

const char* const versionKey = "termsVersion";
const char* const acceptedAtKey = "termsAcceptedAt";

constexpr XmlReadLimits termsXmlLimits { maxTermsElements, maxTermsReferenceWork, maxTermsAttributes };

// The framework parses the first 8 KiB of a text file on its own, to check the root element,
// before it parses the whole; of a UTF-16 file it keeps those 8 KiB for both passes.
constexpr std::size_t firstPassBytes = 8192;

juce::PropertiesFile::Options termsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = PluginIdentity::pluginName;
    options.folderName = PluginIdentity::vendorName;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File termsFileFor (const juce::PropertiesFile::Options& options)
{
   #if JUCE_LINUX || JUCE_BSD
    // JUCE 7 puts per-user settings directly in the home folder on Linux; they belong
    // in the user's configuration folder (~/.config), where later JUCE versions put them.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
               .getChildFile (options.folderName)
               .getChildFile (options.applicationName)
               .withFileExtension (options.filenameSuffix);
   #else
    return options.getDefaultFile();
   #endif
}

std::filesystem::path pathOf (const juce::File& file)
{
    const auto* utf8 = file.getFullPathName().toRawUTF8();
    return std::filesystem::path (std::u8string (reinterpret_cast<const char8_t*> (utf8)));
}

std::string_view viewOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

//==============================================================================
// The work of setting keys one by one (see maxTermsKeyWork), counted as the framework's
// StringPairArray::set does it: each key is compared with the keys already set, in their
// order, until one matches.
class KeyWork
{
public:
    // The work setting this key adds; stops counting once the total would pass the limit.
    std::int64_t workToSet (std::string_view key, bool& matched) const
    {
        std::int64_t work = 0;
        matched = false;

        for (const auto& other : keys)
        {
            const auto common = static_cast<std::size_t> (std::mismatch (key.begin(), key.end(), other.begin(), other.end()).first - key.begin());
            work += static_cast<std::int64_t> (common) + termsKeyCompareWork;

            if (total + work > maxTermsKeyWork)
                break;

            if (common == key.size() && common == other.size())
            {
                matched = true;
                break;
            }
        }

        return work;
    }

    // Sets the key if the total stays within the limit. The view must outlive this object.
    bool trySet (std::string_view key)
    {
        bool matched = false;
        const auto work = workToSet (key, matched);

        if (total + work > maxTermsKeyWork)
            return false;

        total += work;

        if (! matched)
            keys.push_back (key);

        return true;
    }

private:
    std::vector<std::string_view> keys;
    std::int64_t total = 0;
};

bool keysAreQuickToSet (const juce::StringArray& keysInReadOrder)
{
    KeyWork work;

    for (const auto& key : keysInReadOrder)
        if (! work.trySet (viewOf (key)))
            return false;

    return true;
}

//==============================================================================
// How the file is read.
enum class Reading
{
    byFramework, // missing, or safe, quick and read whole by the framework: it reads it itself
    fromCopy,    // safe and quick, but the framework would read it cut short or crash on a value: read here
    refused      // holds no record: nothing reads it
};

struct Inspection
{
    Reading reading = Reading::refused;
    juce::StringPairArray properties { false }; // for fromCopy, as the framework would set them
};

Inspection withReading (Reading reading)
{
    Inspection inspection;
    inspection.reading = reading;
    return inspection;
}

// JUCE's binary form, the part after the magic number, as PropertiesFile::loadAsBinary reads it.
Inspection inspectBinary (const void* data, std::size_t size)
{
    juce::MemoryInputStream in (data, size, false);
    juce::StringArray keys;

    // The framework counts this down as an int: the lowest one would overflow.
    const auto count = in.readInt();

    if (count == std::numeric_limits<int>::min())
        return withReading (Reading::refused);

    for (auto numValues = count; --numValues >= 0 && ! in.isExhausted();)
    {
        const auto key = in.readString();
        const auto value = in.readString();

        // The framework keeps a string's bytes as they are; text that is not UTF-8 would
        // reach its XML reader when the record is saved.
        if (! isStrictUtf8 (key.toRawUTF8(), static_cast<int> (key.getNumBytesAsUTF8()))
            || ! isStrictUtf8 (value.toRawUTF8(), static_cast<int> (value.getNumBytesAsUTF8())))
            return withReading (Reading::refused);

        if (key.isNotEmpty())
            keys.add (key);
    }

    return withReading (keysAreQuickToSet (keys) ? Reading::byFramework : Reading::refused);
}

// True when the framework's single-line writer would go wrong on this element: at an element
// that follows text it switches to indented output, streams a null line break there (JUCE 7,
// XmlElement::writeElementAsText) and crashes.
bool hasElementAfterText (const juce::XmlElement& element)
{
    bool afterText = false;

    for (auto* child : element.getChildIterator())
    {
        if (! child->isTextElement() && (afterText || hasElementAfterText (*child)))
            return true;

        afterText = child->isTextElement();
    }

    return false;
}

// The element as one line, as the framework's single-line writer gives it where it does not
// crash. Its indented writer has no such fault: given a line break that no written text can
// hold (it escapes every control character but line feeds and returns), and no line length at
// which to move an attribute to a line of its own, it writes the same line with that break and
// some indentation before every tag it would start on a line of its own. Both are taken out.
juce::String singleLineText (const juce::XmlElement& element)
{
    constexpr char lineBreak = '\x01';
    const char lineBreakText[] = { lineBreak, 0 };

    auto format = juce::XmlElement::TextFormat().withoutHeader();
    format.newLineChars = lineBreakText;
    format.lineWrapLength = std::numeric_limits<int>::max();

    juce::MemoryOutputStream out;
    element.writeTo (out, format);

    const std::string_view written (static_cast<const char*> (out.getData()), out.getDataSize());
    std::string line;
    line.reserve (written.size());

    for (std::size_t i = 0; i < written.size(); ++i)
    {
        if (written[i] != lineBreak)
            line += written[i];
        else
            while (i + 1 < written.size() && written[i + 1] == ' ')
                ++i;
    }

    return juce::String::fromUTF8 (line.data(), static_cast<int> (line.size()));
}

// The keys and values of an XML properties text, as PropertiesFile::loadAsXml sets them; true
// when the framework would crash on setting them (see hasElementAfterText).
bool readXmlProperties (const juce::String& text, juce::StringArray& keys, juce::StringArray& values)
{
    bool frameworkWouldCrash = false;

    if (const auto doc = juce::parseXMLIfTagMatches (text, fileTag))
    {
        for (auto* e : doc->getChildWithTagNameIterator (valueTag))
        {
            const auto name = e->getStringAttribute (nameAttribute);

            if (name.isEmpty())
                continue;

            keys.add (name);

            if (const auto* child = e->getFirstChildElement())
            {
                values.add (singleLineText (*child));
                frameworkWouldCrash = frameworkWouldCrash || hasElementAfterText (*child);
            }
            else
            {
                values.add (e->getStringAttribute (valueAttribute));
            }
        }
    }

    return frameworkWouldCrash;
}

Inspection inspectText (const char* bytes, std::size_t size)
{
    // The framework parses nothing of two bytes or fewer.
    if (size <= 2)
        return withReading (Reading::byFramework);

    // The framework parses the first 8 KiB alone before it parses the whole: it reads a longer
    // file cut short (nothing at all when its root element's start tag runs past 8 KiB; past
    // its buffer when a character or reference is cut there), and a UTF-16 file only up to
    // there. Such a file is read here, whole, with the framework's own XML reader.
    const bool readWholeByFramework = size <= firstPassBytes;
    XmlTextCheck whole (termsXmlLimits);
    juce::String text; // the whole text as the framework's reader would see it

    if (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes))
    {
        // Converted as the framework converts what it read, with the zero byte it adds.
        juce::MemoryBlock terminated (bytes, size);
        terminated.append ("", 1);
        text = juce::String::createStringFromData (terminated.getData(), static_cast<int> (terminated.getSize()));
        whole.append (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));
    }
    else
    {
        // Parsed as raw bytes, after a UTF-8 byte-order mark.
        const std::size_t start = juce::CharPointer_UTF8::isByteOrderMark (bytes) ? 3 : 0;
        whole.append (bytes + start, static_cast<int> (size - start));

        if (whole.isSafe())
            text = juce::String::fromUTF8 (bytes + start, static_cast<int> (size - start));
    }

    if (! whole.isSafe())
        return withReading (Reading::refused);

    juce::StringArray keys, values;
    const bool frameworkWouldCrash = readXmlProperties (text, keys, values);

    if (! keysAreQuickToSet (keys))
        return withReading (Reading::refused);

    if (readWholeByFramework && ! frameworkWouldCrash)
        return withReading (Reading::byFramework);

    auto inspection = withReading (Reading::fromCopy);

    for (int i = 0; i < keys.size(); ++i)
        inspection.properties.set (keys[i], values[i]);

    return inspection;
}

// The file's bytes (all of them: at most maxTermsFileBytes), in the order the framework
// tries its formats: binary, compressed binary, then text.
Inspection inspectBytes (const char* bytes, std::size_t size)
{
    if (size >= 4 && std::memcmp (bytes, "PROP", 4) == 0)
        return inspectBinary (bytes + 4, size - 4);

    if (size >= 4 && std::memcmp (bytes, "CPRP", 4) == 0)
    {
        // Inflates no more than the limit and one byte, so a small file cannot expand without end.
        juce::MemoryInputStream compressed (bytes + 4, size - 4, false);
        juce::GZIPDecompressorInputStream gzip (compressed);
        juce::MemoryOutputStream inflated;
        inflated.writeFromInputStream (gzip, maxTermsFileBytes + 1);

        if (inflated.getDataSize() > static_cast<std::size_t> (maxTermsFileBytes))
            return withReading (Reading::refused);

        return inspectBinary (inflated.getData(), inflated.getDataSize());
    }

    return inspectText (bytes, size);
}

Inspection inspectFile (const juce::File& file)
{
    // Only a regular file is opened: a FIFO would block the open, and a device (a link to
    // /dev/zero) would never end.
    std::error_code error;
    const auto type = std::filesystem::status (pathOf (file), error).type();

    if (type == std::filesystem::file_type::not_found)
        return withReading (Reading::byFramework);

    if (type != std::filesystem::file_type::regular)
        return withReading (Reading::refused);

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return withReading (Reading::refused);

    std::vector<char> bytes (static_cast<std::size_t> (maxTermsFileBytes) + 1);
    std::size_t size = 0;

    while (size < bytes.size())
    {
        const auto got = in.read (bytes.data() + size, static_cast<int> (bytes.size() - size));

        if (got <= 0)
            break;

        size += static_cast<std::size_t> (got);
    }

    if (size > static_cast<std::size_t> (maxTermsFileBytes))
        return withReading (Reading::refused);

    return inspectBytes (bytes.data(), size);
}

//==============================================================================
// Saving. The framework's writer tries every value as XML, to store it as an element. Only a
// value that starts, after white space, with '<' gets past its first character; such a value
// is handed to the reader and must pass the check.
bool isSafeToWriteBack (const juce::String& value)
{
    auto start = value.getCharPointer();
    start.incrementToEndOfWhitespace();

    return *start != '<'
        || isSafeXmlText (value.toRawUTF8(), static_cast<int> (value.getNumBytesAsUTF8()), termsXmlLimits);
}

std::string serialised (const juce::XmlElement& element)
{
    juce::MemoryOutputStream out;
    element.writeTo (out, {});
    return { static_cast<const char*> (out.getData()), out.getDataSize() };
}

// The text of a properties file as PropertiesFile::saveAsXml writes it, in three parts: a head
// up to the root's start tag, one block per key (a line break and its element, indented,
// which does not depend on the other keys) and a tail.
struct PropertiesText
{
    PropertiesText()
    {
        const juce::String newLine (juce::XmlElement::TextFormat().newLineChars);
        head = (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + newLine + newLine + "<" + fileTag + ">").toStdString();
        tail = (newLine + "</" + fileTag + ">" + newLine).toStdString();
    }

    // The block of one key, or nothing if the framework would write it otherwise.
    std::string blockOf (const juce::String& key, const juce::String& value) const
    {
        juce::XmlElement holder (fileTag);
        auto* e = holder.createNewChildElement (valueTag);
        e->setAttribute (nameAttribute, key);

        if (auto element = juce::parseXML (value))
            e->addChildElement (element.release());
        else
            e->setAttribute (valueAttribute, value);

        const auto text = serialised (holder);

        if (text.size() <= head.size() + tail.size() || text.compare (0, head.size(), head) != 0
            || text.compare (text.size() - tail.size(), tail.size(), tail) != 0)
            return {};

        return text.substr (head.size(), text.size() - head.size() - tail.size());
    }

    std::string head, tail;
};

// What a file may still take so that a read admits it: its size, the XML check, the key work.
class WriteBudget
{
public:
    explicit WriteBudget (const PropertiesText& parts) : tailBytes (parts.tail.size())
    {
        check.append (parts.head.data(), static_cast<int> (parts.head.size()));
        bytes = parts.head.size();
    }

    // Takes the key's block if the file stays readable with it. The key must outlive this.
    bool tryAdd (const juce::String& key, const std::string& block)
    {
        if (block.empty() || bytes + block.size() + tailBytes > static_cast<std::size_t> (maxTermsFileBytes))
            return false;

        auto next = check;
        next.append (block.data(), static_cast<int> (block.size()));

        if (! next.isWithinLimits() || ! keys.trySet (viewOf (key)))
            return false;

        check = next;
        bytes += block.size();
        return true;
    }

private:
    XmlTextCheck check { termsXmlLimits };
    KeyWork keys;
    std::size_t bytes = 0, tailBytes = 0;
};

// The record, then the other keys in their order as far as the file stays readable (see
// saveTermsAcceptance in the header).
std::string textWithRecord (const juce::StringPairArray& read, const juce::String& acceptedAt)
{
    const PropertiesText parts;
    WriteBudget budget (parts);

    const std::pair<juce::String, juce::String> record[] { { versionKey, currentTermsVersion }, { acceptedAtKey, acceptedAt } };
    std::string recordBlocks;

    for (const auto& [key, value] : record)
    {
        const auto block = parts.blockOf (key, value);
        budget.tryAdd (key, block); // the record alone always fits
        recordBlocks += block;
    }

    auto text = parts.head + recordBlocks;
    const auto& keys = read.getAllKeys();
    const auto& values = read.getAllValues();

    for (int i = 0; i < keys.size(); ++i)
    {
        if (keys[i] == record[0].first || keys[i] == record[1].first || ! isSafeToWriteBack (values[i]))
            continue;

        const auto block = parts.blockOf (keys[i], values[i]);

        if (budget.tryAdd (keys[i], block))
            text += block;
    }

    text += parts.tail;

    // What is written must read back; should the accounting above ever disagree with the
    // read, the record goes alone.
    if (inspectBytes (text.data(), text.size()).reading == Reading::refused)
        text = parts.head + recordBlocks + parts.tail;

    return text;
}

// Replaces the file in one step (a temporary file renamed over it), as the framework does.
// A link or a FIFO at the path is replaced, not written through.
void replaceFile (const juce::File& file, const std::string& text)
{
    if (file == juce::File() || file.isDirectory() || ! file.getParentDirectory().createDirectory())
        return;

    juce::TemporaryFile temporary (file);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! out.write (text.data(), text.size()))
            return;

        out.flush();

        if (out.getStatus().failed())
            return;
    }

    temporary.overwriteTargetFileWithTemporary();
}

} // namespace

std::unique_ptr<juce::PropertiesFile> openTermsSettings()
{
    const auto options = termsOptions();
    const auto file = termsFileFor (options);
    const auto found = inspectFile (file);

    if (found.reading == Reading::byFramework)
        return std::make_unique<juce::PropertiesFile> (file, options);

    // The framework must not read this file: the object is tied to no file, so it reads and
    // writes nothing, and holds the keys read here, if any.
    auto settings = std::make_unique<juce::PropertiesFile> (juce::File(), options);
    settings->getAllProperties() = found.properties;
    return settings;
}

bool isReadSafelyByFramework (const juce::File& settingsFile)
{
    return inspectFile (settingsFile).reading == Reading::byFramework;
}

bool isTermsAccepted()
{
    const auto settings = openTermsSettings();
    return settings->getValue (versionKey, {}) == currentTermsVersion;
}

void saveTermsAcceptance()
{
    // A copy of what was read; the file object goes at once and writes nothing.
    const auto read = openTermsSettings()->getAllProperties();
    replaceFile (termsFileFor (termsOptions()), textWithRecord (read, juce::Time::getCurrentTime().toISO8601 (true)));
}

} // namespace taluvero
