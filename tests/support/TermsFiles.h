/*
    Shared by the terms tests and the terms benchmark: settings files as JUCE
    writes them (XML text, UTF-16 text, binary, compressed binary) and as a
    damaged or hand-edited file may be, put at the terms record's path; and
    the framework's own PropertiesFile writer and reader run in a child
    process, as the reference on files a test made (the reader crashes or
    hangs on some of them, which a child process survives).
*/
#pragma once

#include "TestSupport.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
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
// Runs work in a child process and gives what it returned; nothing when the child crashed (or
// a sanitizer stopped it) or had not finished within the timeout, when it is killed. What the
// child prints to stderr is dropped: a crash there is the framework's, reported by the test.
inline std::optional<std::string> inChildProcess (const std::function<std::string()>& work, int timeoutMs = 10000)
{
    int fds[2];
    if (pipe (fds) != 0)
        return std::nullopt;

    std::fflush (nullptr);
    const auto pid = fork();

    if (pid < 0)
    {
        close (fds[0]);
        close (fds[1]);
        return std::nullopt;
    }

    if (pid == 0)
    {
        close (fds[0]);
        if (const int devNull = open ("/dev/null", O_WRONLY); devNull >= 0)
            dup2 (devNull, 2);

        const auto result = work();
        for (std::size_t done = 0; done < result.size();)
        {
            const auto wrote = write (fds[1], result.data() + done, result.size() - done);
            if (wrote <= 0 && errno != EINTR)
                _exit (3);
            done += wrote > 0 ? static_cast<std::size_t> (wrote) : 0;
        }
        _exit (0);
    }

    close (fds[1]);
    std::string out;
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        pollfd readable { fds[0], POLLIN, 0 };
        const int ready = left > 0 ? poll (&readable, 1, static_cast<int> (left)) : 0;

        if (ready < 0 && errno == EINTR)
            continue;

        if (ready <= 0)
        {
            timedOut = true;
            break;
        }

        char buffer[1 << 16];
        const auto got = read (fds[0], buffer, sizeof (buffer));

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
            break;

        out.append (buffer, static_cast<std::size_t> (got));
    }

    close (fds[0]);

    if (timedOut)
        kill (pid, SIGKILL);

    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {}

    if (timedOut || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return std::nullopt;

    return out;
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

// What the framework's PropertiesFile reads from the file; nothing when it crashes or hangs.
inline std::optional<KeyValues> frameworkReads (const juce::File& file, int timeoutMs = 10000)
{
    if (const auto out = inChildProcess ([file] { return packed (frameworkKeyValuesOf (file)); }, timeoutMs))
        return unpacked (*out);
    return std::nullopt;
}

// The framework's PropertiesFile writes the keys and values, in their order, to the file in
// the given format (whatever was there goes first, unread). False when the writer failed or
// did not return (its parse of a value may never end).
inline bool frameworkWrites (const juce::File& file, const KeyValues& values,
                             juce::PropertiesFile::StorageFormat format = juce::PropertiesFile::storeAsXML)
{
    if (! file.deleteFile() || ! file.getParentDirectory().createDirectory())
        return false;

    const auto out = inChildProcess ([&]
    {
        juce::PropertiesFile writer (file, frameworkOptions (format));
        for (const auto& [key, value] : values)
            writer.getAllProperties().set (fromUtf8 (key), fromUtf8 (value));
        return std::string (writer.save() ? "saved" : "failed");
    });

    return out == std::string ("saved");
}
#endif

} // namespace taluvero::test
