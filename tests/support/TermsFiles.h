/*
    Shared by the terms tests and the terms benchmark: settings files as JUCE
    writes them (XML text, UTF-16 text, binary, compressed binary) and as a
    damaged or hand-edited file may be, put at the terms record's path.
*/
#pragma once

#include "TestSupport.h"

#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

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

} // namespace taluvero::test
