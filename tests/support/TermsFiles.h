/*
    Shared by the terms tests and the terms benchmark: settings files as JUCE
    writes them (XML text, UTF-16 text, binary, compressed binary) and as a
    damaged or hand-edited file may be, put at the terms record's path; and
    the framework's own PropertiesFile writer and reader run in a child
    process, as the reference on files a test made (the reader crashes or
    hangs on some of them, which a child process survives).
*/
#pragma once

#include "OutsideXml.h"
#include "SettingsFile.h"
#include "TermsStore.h"
#include "TestSupport.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <poll.h>
 #include <signal.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

namespace taluvero::test
{

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// A value as the XML writer escapes it inside an attribute, except that characters outside
// ASCII stay as they are.
inline std::string escapedForAttribute (const std::string& value)
{
    std::string escaped;

    for (char c : value)
    {
        switch (c)
        {
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '&': escaped += "&amp;"; break;
            case '"': escaped += "&quot;"; break;
            default: escaped += c;
        }
    }

    return escaped;
}

inline std::string repeated (const std::string& piece, int count)
{
    std::string text;
    text.reserve (piece.size() * static_cast<std::size_t> (std::max (0, count)));
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

inline const std::string& xmlHeader()
{
    static const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n";
    return header;
}

// A properties file in the framework's XML form; values are written as given (escape them
// first if they must read back as they are).
inline std::string xmlProperties (const KeyValues& rawValues)
{
    std::string text = xmlHeader() + "<PROPERTIES>\n";
    for (const auto& [key, value] : rawValues)
        text += "  <VALUE name=\"" + key + "\" val=\"" + value + "\"/>\n";
    return text + "</PROPERTIES>\n";
}

// The framework's binary form (PropertiesFile::writeToStream), or its compressed form.
inline std::string binaryProperties (const KeyValues& values, bool compressed = false)
{
    juce::MemoryOutputStream body;
    body.writeInt (static_cast<int> (values.size()));
    for (const auto& [key, value] : values)
    {
        body.write (key.c_str(), key.size() + 1);
        body.write (value.c_str(), value.size() + 1);
    }

    juce::MemoryOutputStream file;
    file.write (compressed ? "CPRP" : "PROP", 4);

    if (compressed)
    {
        juce::GZIPCompressorOutputStream gzip (file, 9);
        gzip.write (body.getData(), body.getDataSize());
    }
    else
    {
        file << body;
    }

    return { static_cast<const char*> (file.getData()), file.getDataSize() };
}

// UTF-8 text as UTF-16 with its byte-order mark (characters outside the BMP as surrogate pairs).
inline std::string utf16 (const std::string& utf8Text, bool bigEndian = false)
{
    std::string out = bigEndian ? std::string ("\xfe\xff") : std::string ("\xff\xfe");
    const auto put = [&] (juce::juce_wchar unit)
    {
        const auto hi = static_cast<char> ((unit >> 8) & 0xff), lo = static_cast<char> (unit & 0xff);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };

    for (auto p = juce::CharPointer_UTF8 (utf8Text.c_str()); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        if (c >= 0x10000)
        {
            c -= 0x10000;
            put (0xd800 + (c >> 10));
            put (0xdc00 + (c & 0x3ff));
        }
        else
        {
            put (c);
        }
    }

    return out;
}

// n keys of the given length in bytes (at least 6): "k" and a number, or with sharedPrefix
// a run of 'k' and the number at the end, so that every two keys share all but the last
// few bytes.
inline std::vector<std::string> numberedKeys (int n, int length = 6, bool sharedPrefix = false)
{
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i)
    {
        auto number = std::to_string (i);
        number = std::string (static_cast<std::size_t> (std::max (0, 5 - static_cast<int> (number.size()))), '0') + number;
        auto key = sharedPrefix ? std::string (static_cast<std::size_t> (length) - number.size(), 'k') + number
                                : "k" + number + std::string (static_cast<std::size_t> (std::max (0, length - 6)), 'x');
        keys.push_back (key);
    }
    return keys;
}

inline KeyValues acceptedRecord()
{
    return { { "termsVersion", "1.0" }, { "termsAcceptedAt", "2024-05-01T10:00:00.000+02:00" } };
}

inline KeyValues withRecord (KeyValues others)
{
    auto values = acceptedRecord();
    values.insert (values.end(), others.begin(), others.end());
    return values;
}

inline bool writeTermsBytes (const std::string& bytes)
{
    if (! termsFolder().createDirectory())
        return false;

    juce::FileOutputStream out (termsFile());
    return out.openedOk() && out.setPosition (0) && out.truncate().wasOk()
        && (bytes.empty() || out.write (bytes.data(), bytes.size()));
}

inline std::string termsBytes()
{
    juce::MemoryBlock data;
    termsFile().loadFileAsData (data);
    return { static_cast<const char*> (data.getData()), data.getSize() };
}

// The largest n in [low, high] for which the file make (n) reads as accepted, found by
// putting files at the path; make (low) must read as accepted.
template <typename Make, typename Accepted>
int largestAccepted (Make make, Accepted isAccepted, int low, int high)
{
    while (low < high)
    {
        const int mid = (low + high + 1) / 2;
        writeTermsBytes (make (mid));

        if (isAccepted())
            low = mid;
        else
            high = mid - 1;
    }

    return low;
}

#if ! JUCE_WINDOWS
//==============================================================================
// The framework's PropertiesFile writer and reader as the reference, run in child processes:
// its reader crashes on some files its writer makes, and its writer's parse of some values
// never ends. A child process is costly here (every page either side touches after the fork
// is copied), so one child takes a whole list, and a new one goes on past an item that
// crashed or stalled its child.

// Runs work (i) for every i below count, in order, in child processes, and gives what each
// returned; none for an item whose child crashed (or a sanitizer stopped) or gave nothing for
// timeoutMs. What a child prints to stderr is dropped: a crash there is the framework's.
inline std::vector<std::optional<std::string>> eachInChildProcess (std::size_t count, const std::function<std::string (std::size_t)>& work,
                                                                    int timeoutMs = 10000)
{
    std::vector<std::optional<std::string>> results (count);

    for (std::size_t next = 0; next < count;)
    {
        int fds[2];
        if (pipe (fds) != 0)
            return results;

        std::fflush (nullptr);
        const auto pid = fork();

        if (pid < 0)
        {
            close (fds[0]);
            close (fds[1]);
            return results;
        }

        if (pid == 0)
        {
            close (fds[0]);
            if (const int devNull = open ("/dev/null", O_WRONLY); devNull >= 0)
                dup2 (devNull, 2);

            for (auto i = next; i < count; ++i)
            {
                const auto result = work (i);
                const auto record = std::to_string (result.size()) + ":" + result;
                for (std::size_t done = 0; done < record.size();)
                {
                    const auto wrote = write (fds[1], record.data() + done, record.size() - done);
                    if (wrote < 0 && errno != EINTR)
                        _exit (3);
                    done += wrote > 0 ? static_cast<std::size_t> (wrote) : 0;
                }
            }
            _exit (0);
        }

        close (fds[1]);
        std::string out;
        bool stalled = false;

        for (;;)
        {
            pollfd readable { fds[0], POLLIN, 0 };
            const int ready = poll (&readable, 1, timeoutMs);

            if (ready < 0 && errno == EINTR)
                continue;

            if (ready == 0)
            {
                stalled = true;
                break;
            }

            char buffer[1 << 16];
            const auto got = read (fds[0], buffer, sizeof (buffer));

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                break;

            out.append (buffer, static_cast<std::size_t> (got));

            // Results as they come, so that a stall is timed per item.
            for (std::size_t colon; (colon = out.find (':')) != std::string::npos;)
            {
                const auto length = std::stoul (out.substr (0, colon));
                if (out.size() < colon + 1 + length)
                    break;
                results[next++] = out.substr (colon + 1, length);
                out.erase (0, colon + 1 + length);
            }
        }

        close (fds[0]);

        if (stalled)
            kill (pid, SIGKILL);

        int status = 0;
        while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {}

        // The item the child failed on gives nothing; the next child starts after it.
        if (next < count && (stalled || ! WIFEXITED (status) || WEXITSTATUS (status) != 0))
            ++next;
        else if (next < count)
            return results; // ended early without failing: cannot happen, and must not loop
    }

    return results;
}

// Runs work in a child process and gives what it returned (none as above).
inline std::optional<std::string> inChildProcess (const std::function<std::string()>& work, int timeoutMs = 10000)
{
    return eachInChildProcess (1, [&] (std::size_t) { return work(); }, timeoutMs)[0];
}

// Keys and values in one text and back (lengths first), to come out of a child process.
inline std::string packed (const KeyValues& values)
{
    std::string text;
    for (const auto& [key, value] : values)
        text.append (std::to_string (key.size())).append (":").append (key).append (std::to_string (value.size())).append (":").append (value);
    return text;
}

inline KeyValues unpacked (const std::string& text)
{
    KeyValues values;
    std::size_t at = 0;
    const auto next = [&]
    {
        const auto colon = text.find (':', at);
        const auto length = std::stoul (text.substr (at, colon - at));
        at = colon + 1 + length;
        return text.substr (colon + 1, length);
    };

    while (at < text.size())
    {
        auto key = next();
        values.emplace_back (std::move (key), next());
    }
    return values;
}

inline juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

// Options with no timer and no save of their own: the file is written only by save().
inline juce::PropertiesFile::Options frameworkOptions (juce::PropertiesFile::StorageFormat format = juce::PropertiesFile::storeAsXML)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = format;
    options.millisecondsBeforeSaving = -1;
    return options;
}

// The keys and values the framework's PropertiesFile reads from the file, in its order.
inline KeyValues frameworkKeyValuesOf (const juce::File& file)
{
    juce::PropertiesFile reader (file, frameworkOptions());
    KeyValues values;
    const auto& all = reader.getAllProperties();
    for (int i = 0; i < all.size(); ++i)
        values.emplace_back (all.getAllKeys()[i].toStdString(), all.getAllValues()[i].toStdString());
    return values;
}

// What the framework's PropertiesFile reads from each file; none where it crashes or stalls.
inline std::vector<std::optional<KeyValues>> frameworkReadsEach (const std::vector<juce::File>& files, int timeoutMs = 10000)
{
    const auto out = eachInChildProcess (files.size(), [&] (std::size_t i) { return packed (frameworkKeyValuesOf (files[i])); }, timeoutMs);
    std::vector<std::optional<KeyValues>> read;
    for (const auto& text : out)
        read.push_back (text ? std::optional<KeyValues> (unpacked (*text)) : std::nullopt);
    return read;
}

inline std::optional<KeyValues> frameworkReads (const juce::File& file, int timeoutMs = 10000)
{
    return frameworkReadsEach ({ file }, timeoutMs)[0];
}

// A file for the framework's PropertiesFile to write: these keys and values, in their order,
// in the given format.
struct FrameworkFile
{
    juce::File file;
    KeyValues values;
    juce::PropertiesFile::StorageFormat format = juce::PropertiesFile::storeAsXML;
};

// Writes each file (whatever was there goes first, unread); false where the writer failed or
// did not return (its parse of a value may never end).
inline std::vector<bool> frameworkWritesEach (const std::vector<FrameworkFile>& files)
{
    for (const auto& f : files)
        f.file.deleteFile();

    const auto out = eachInChildProcess (files.size(), [&] (std::size_t i)
    {
        const auto& f = files[i];
        if (! f.file.getParentDirectory().createDirectory())
            return std::string ("failed");

        juce::PropertiesFile writer (f.file, frameworkOptions (f.format));
        for (const auto& [key, value] : f.values)
            writer.getAllProperties().set (fromUtf8 (key), fromUtf8 (value));
        return std::string (writer.save() ? "saved" : "failed");
    });

    std::vector<bool> written;
    for (const auto& text : out)
        written.push_back (text == std::string ("saved"));
    return written;
}

inline bool frameworkWrites (const juce::File& file, const KeyValues& values,
                             juce::PropertiesFile::StorageFormat format = juce::PropertiesFile::storeAsXML)
{
    return frameworkWritesEach ({ { file, values, format } })[0];
}

//==============================================================================
// Control characters and line ends made visible, for failure messages.
inline std::string shown (const std::string& text, std::size_t limit = 300)
{
    std::string out;
    for (const auto c : text.substr (0, limit))
    {
        if (c == '\r')      out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (static_cast<unsigned char> (c) < 32)
        {
            char code[8];
            std::snprintf (code, sizeof (code), "\\x%02x", static_cast<unsigned char> (c));
            out += code;
        }
        else out += c;
    }
    return text.size() > limit ? out + "... (" + std::to_string (text.size()) + " bytes)" : out;
}

inline std::string shown (const KeyValues& values)
{
    std::string out;
    for (const auto& [key, value] : values)
        out += "\n    [" + shown (key, 80) + "] = [" + shown (value) + "]";
    return out;
}

inline KeyValues entriesOf (const SettingsRead& read)
{
    KeyValues values;
    for (const auto& [key, value] : read.getEntries())
        values.emplace_back (std::string (key), std::string (value));
    return values;
}

inline std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return { static_cast<const char*> (data.getData()), data.getSize() };
}

// The bytes a key takes in a file written as the framework writes it.
inline std::size_t entryBytes (const std::string& key, const std::string& value)
{
    const auto oneKey = [] (const std::string& k, const std::string& v)
    {
        SettingsXmlText text (1 << 20);
        text.add (k, v);
        return text.finish().size();
    };
    return oneKey (key, value) - oneKey ("a", "") + std::string ("\r\n  <VALUE name=\"a\" val=\"\"/>").size();
}

// The keys of a properties file in XML whose value holds elements nested deeper than this code
// writes out (maxXmlDepth - 2): left out here, read by the framework.
inline std::set<std::string> keysNestedTooDeep (const std::string& bytes)
{
    std::set<std::string> keys;
    pugi::xml_document document;

    if (! document.load_buffer (bytes.data(), bytes.size()))
        return keys;

    for (const auto& value : document.document_element().children())
    {
        int deepest = 0;
        std::vector<std::pair<pugi::xml_node, int>> toVisit { { value, 0 } };

        while (! toVisit.empty())
        {
            const auto [node, depth] = toVisit.back();
            toVisit.pop_back();
            for (const auto& child : node.children())
            {
                if (child.type() == pugi::node_element)
                {
                    deepest = std::max (deepest, depth + 1);
                    toVisit.emplace_back (child, depth + 1);
                }
            }
        }

        if (deepest > maxXmlDepth - 2)
            keys.insert (value.attribute ("name").value());
    }

    return keys;
}

// The file the framework writes for these keys and values, held against what its reader
// gives (less the values nested too deep, which are left out here): read through SettingsRead and readSettingsValue; put at the terms path, read through
// isTermsAccepted and openTermsSettings, which leave it as it is; then accepting over it writes
// the record first and every other key in the file's order with its value, but for keys that
// would take the file past the bound; the framework's reader reads the same from the file
// written here, and does not crash on it.
struct FrameworkComparison
{
    bool written = false;                  // the framework's writer returned
    bool compared = false;                 // and its reader did not crash on its file
    int nestedTooDeep = 0;                 // values left out here for their nesting
    std::vector<std::string> differences;  // empty when all holds
};

using FrameworkCase = std::pair<KeyValues, juce::PropertiesFile::StorageFormat>;

// Compares every case, with scratch files in the folder.
inline std::vector<FrameworkComparison> compareWithTheFramework (const std::vector<FrameworkCase>& cases, const juce::File& folder)
{
    std::vector<FrameworkComparison> results (cases.size());
    std::vector<FrameworkFile> toWrite;
    std::vector<juce::File> writtenHere;

    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        toWrite.push_back ({ folder.getChildFile ("framework-" + juce::String (i) + ".settings"), cases[i].first, cases[i].second });
        writtenHere.push_back (folder.getChildFile ("accepted-" + juce::String (i) + ".settings"));
    }

    const auto written = frameworkWritesEach (toWrite);
    std::vector<juce::File> toRead;
    for (const auto& f : toWrite)
        toRead.push_back (f.file);
    const auto references = frameworkReadsEach (toRead);

    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        auto& result = results[i];
        const auto differ = [&] (const std::string& what) { result.differences.push_back (what); };
        const auto& file = toWrite[i].file;
        writtenHere[i].deleteFile();

        result.written = written[i];
        result.compared = written[i] && references[i].has_value();

        if (! result.compared)
            continue;

        const auto bytes = bytesOf (file);
        const auto tooDeep = cases[i].second == juce::PropertiesFile::storeAsXML ? keysNestedTooDeep (bytes) : std::set<std::string>();
        result.nestedTooDeep = static_cast<int> (tooDeep.size());

        KeyValues readable;
        for (const auto& entry : *references[i])
            if (tooDeep.count (entry.first) == 0)
                readable.push_back (entry);
        const auto* reference = &readable;
        const std::size_t bound = 1 << 20;

        {
            const SettingsRead read (file, bound);
            if (! read.isPropertiesFile())
                differ ("no properties file here");
            if (entriesOf (read) != *reference)
                differ ("read here:" + shown (entriesOf (read)) + "\nby the framework:" + shown (*reference));
        }

        for (const auto& [key, value] : *reference)
            if (readSettingsValue (file, key, bound) != value)
                differ ("readSettingsValue gives another value of " + shown (key));

        for (const auto& key : tooDeep)
            if (readSettingsValue (file, key, bound).has_value())
                differ ("a value nested too deep is read: " + shown (key));

        if (readSettingsValue (file, "no such key", bound).has_value())
            differ ("readSettingsValue finds a key the file does not hold");

        // At the terms path, where the bound is the record's (on a compressed file, once inflated).
        const auto inflated = cases[i].second == juce::PropertiesFile::storeAsCompressedBinary ? binaryProperties (*references[i]).size() - 4 : 0;
        if (bytes.size() > maxTermsFileBytes || inflated > maxTermsFileBytes)
            continue;

        const std::map<std::string, std::string> referenceMap (reference->begin(), reference->end());
        const auto version = referenceMap.find ("termsVersion");
        const bool accepted = version != referenceMap.end() && version->second == "1.0";

        forgetTerms();
        writeTermsBytes (bytes);

        if (isTermsAccepted() != accepted)
            differ (accepted ? "not accepted" : "accepted");

        {
            std::map<std::string, std::string> held;
            const auto settings = openTermsSettings();
            const auto& all = settings->getAllProperties();
            for (int k = 0; k < all.size(); ++k)
                held[all.getAllKeys()[k].toStdString()] = all.getAllValues()[k].toStdString();
            if (held != referenceMap)
                differ ("openTermsSettings holds other keys or values");
        }

        if (termsBytes() != bytes)
            differ ("reading changed the file");

        saveTermsAcceptance();

        if (! isTermsAccepted())
            differ ("not accepted after accepting");

        const auto after = termsBytes();
        const auto got = entriesOf (SettingsRead (termsFile(), maxTermsFileBytes));
        termsFile().copyFileTo (writtenHere[i]);

        if (after.size() > maxTermsFileBytes)
            differ ("the file written is over the bound");

        if (got.size() < 2 || got[0] != KeyValues::value_type ("termsVersion", "1.0") || got[1].first != "termsAcceptedAt")
            differ ("the record does not come first");

        // The other keys in the file's order with their values; a key left out only where it
        // would take the file past the bound.
        std::size_t at = 2;
        for (const auto& entry : *reference)
        {
            if (entry.first == "termsVersion" || entry.first == "termsAcceptedAt")
                continue;

            if (at < got.size() && got[at] == entry)
                ++at;
            else if (after.size() + entryBytes (entry.first, entry.second) <= maxTermsFileBytes)
                differ ("accepting lost " + shown (entry.first) + " = " + shown (entry.second));
        }

        if (at != got.size())
            differ ("after accepting, read here:" + shown (got) + "\nbefore:" + shown (*reference));
    }

    // The framework's reader on the files written here.
    std::vector<juce::File> accepted;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        if (writtenHere[i].existsAsFile())
        {
            accepted.push_back (writtenHere[i]);
            which.push_back (i);
        }
    }

    const auto frameworkAfter = frameworkReadsEach (accepted);

    for (std::size_t k = 0; k < which.size(); ++k)
    {
        auto& result = results[which[k]];
        const auto ours = entriesOf (SettingsRead (accepted[k], maxTermsFileBytes));

        if (! frameworkAfter[k])
            result.differences.push_back ("the framework's reader crashed on the file written here:\n" + shown (bytesOf (accepted[k]), 3000));
        else if (*frameworkAfter[k] != ours)
            result.differences.push_back ("after accepting, read here:" + shown (ours) + "\nby the framework:" + shown (*frameworkAfter[k]));

        accepted[k].deleteFile();
    }

    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        if (! results[i].differences.empty())
            results[i].differences.push_back ("the file: " + shown (bytesOf (toWrite[i].file), 3000));
        toWrite[i].file.deleteFile();
    }

    return results;
}
#endif

} // namespace taluvero::test
