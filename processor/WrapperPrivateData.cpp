/*
    Reading the VST3 wrapper's tail within its bounds.
*/
#include "WrapperPrivateData.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace taluvero
{

namespace
{

constexpr std::string_view tailText = "JUCEPrivateData";
constexpr std::size_t sizeBytes = 8;

// The type markers of var::writeToStream.
enum Marker : char
{
    intMarker = 1,
    trueMarker = 2,
    falseMarker = 3,
    doubleMarker = 4,
    stringMarker = 5,
    int64Marker = 6,
    arrayMarker = 7,
    binaryMarker = 8,
};

// Text as the framework's reader makes it from a string's bytes. Its comparisons decode the
// bytes as UTF-8, leniently, up to the first character that decodes to zero; the copy ends in
// a zero, where the decoding of a sequence cut short stops.
juce::String textOf (std::string_view bytes)
{
    const std::string copy (bytes);
    return juce::String (juce::CharPointer_UTF8 (copy.c_str()), juce::CharPointer_UTF8 (copy.c_str() + copy.size()));
}

// Whether a string's bytes compare equal to the given ASCII text, as the framework compares a
// name it read; only bytes past ASCII need decoding.
bool readsAs (std::string_view bytes, std::string_view text)
{
    if (std::all_of (bytes.begin(), bytes.end(), [] (char c) { return static_cast<unsigned char> (c) < 0x80; }))
        return bytes == text;

    return textOf (bytes) == juce::String (text.data(), text.size());
}

// The framework's binary ValueTree (ValueTree::writeToStream) read forward as its
// MemoryInputStream reads it: a read at the end gives what is left, or zero, so the bytes
// taken and the values found are the framework's own. What differs is the work: nothing is
// allocated for a size the data does not hold, and nothing is repeated past the end, where
// the framework's reads change nothing.
class Reader
{
public:
    explicit Reader (std::string_view bytes) noexcept : data (bytes) {}

    bool atEnd() const noexcept { return at >= data.size(); }

    // A zero-ended string, or what is left when the data ends first.
    std::string_view string() noexcept
    {
        const auto end = std::min (data.find ('\0', at), data.size());
        const auto text = data.substr (at, end - at);
        at = std::min (end + 1, data.size());
        return text;
    }

    // InputStream::readCompressedInt: a byte holding the sign and a count of up to four
    // little-endian bytes that follow; zero when the count is larger or the bytes are not all
    // there. The bytes read as a signed 32-bit number, negated as the framework negates it.
    int compressedInt() noexcept
    {
        const auto head = static_cast<std::uint8_t> (byte());
        const auto count = static_cast<std::size_t> (head & 0x7f);

        if (count > 4)
            return 0;

        const auto bytes = take (static_cast<juce::int64> (count));

        if (bytes.size() != count)
            return 0;

        const auto value = static_cast<std::uint32_t> (littleEndian (bytes));
        return static_cast<int> ((head & 0x80) != 0 ? 0u - value : value);
    }

    // A var (var::readFromStream). Its value is made only when kept; an array's elements are
    // read past, and it stands as an empty array, true as a boolean as the framework's is.
    juce::var value (bool keep)
    {
        auto result = element (keep);

        // An array's elements follow it one after another, with the elements of the arrays
        // among them, so one count covers them all; past the end each would take nothing.
        while (pendingElements > 0 && ! atEnd())
        {
            --pendingElements;
            element (false);
        }

        pendingElements = 0;
        return result;
    }

private:
    char byte() noexcept { return atEnd() ? '\0' : data[at++]; }

    // Up to n bytes: fewer at the end, none for a count below one.
    std::string_view take (juce::int64 n) noexcept
    {
        const auto left = static_cast<juce::int64> (data.size() - at);
        const auto bytes = data.substr (at, static_cast<std::size_t> (std::clamp<juce::int64> (n, 0, left)));
        at += bytes.size();
        return bytes;
    }

    static std::uint64_t littleEndian (std::string_view bytes) noexcept
    {
        std::uint64_t value = 0;

        for (auto i = bytes.size(); i-- > 0;)
            value = (value << 8) | static_cast<std::uint8_t> (bytes[i]);

        return value;
    }

    // InputStream::readInt and readInt64: zero unless all the bytes are there.
    std::uint64_t number (std::size_t width) noexcept
    {
        const auto bytes = take (static_cast<juce::int64> (width));
        return bytes.size() == width ? littleEndian (bytes) : 0;
    }

    juce::var element (bool keep)
    {
        const auto size = compressedInt();

        if (size <= 0)
            return {};

        switch (byte())
        {
            case intMarker:    return static_cast<int> (static_cast<std::uint32_t> (number (4)));
            case int64Marker:  return static_cast<juce::int64> (number (8));
            case doubleMarker: return std::bit_cast<double> (number (8));
            case trueMarker:   return true;
            case falseMarker:  return false;

            case stringMarker:
            {
                const auto bytes = take (static_cast<juce::int64> (size) - 1);
                return keep ? juce::var (textOf (bytes)) : juce::var();
            }

            case binaryMarker:
            {
                const auto bytes = take (static_cast<juce::int64> (size) - 1);
                return keep ? juce::var (bytes.data(), bytes.size()) : juce::var();
            }

            case arrayMarker:
                pendingElements += std::max (0, compressedInt());
                return keep ? juce::var (juce::Array<juce::var>()) : juce::var();

            default:
                take (static_cast<juce::int64> (size) - 1);
                return {};
        }
    }

    std::string_view data;
    std::size_t at = 0;
    juce::int64 pendingElements = 0;
};

} // namespace

bool endsWithWrapperPrivateData (const char* block, juce::uint64 sizeInBytes) noexcept
{
    if (block == nullptr || sizeInBytes < tailText.size() + 2 * sizeBytes)
        return false;

    const auto* tail = block + sizeInBytes - tailText.size();

    if (std::memcmp (tail, tailText.data(), tailText.size()) != 0)
        return false;

    const auto dataSize = static_cast<juce::uint64> (juce::ByteOrder::littleEndianInt64 (tail - sizeBytes));
    return dataSize <= sizeInBytes - tailText.size() - 2 * sizeBytes;
}

juce::ValueTree readWrapperPrivateData (const void* data, std::size_t sizeInBytes)
{
    static const juce::Identifier bypass ("Bypass");

    if (data == nullptr)
        return {};

    Reader reader ({ static_cast<const char*> (data), sizeInBytes });

    // As the framework's reader: a tree without a type is no tree.
    if (reader.string().empty())
        return {};

    juce::ValueTree tree (juce::Identifier (juce::String (tailText.data(), tailText.size())));
    const auto count = reader.compressedInt();

    // Each property takes a byte at least; past the end the framework reads only empty names,
    // which change nothing, so the loop ends there. The children come after the properties and
    // hold no "Bypass" of the tree's own.
    for (int i = 0; i < count && ! reader.atEnd(); ++i)
    {
        const auto name = reader.string();

        // The framework reads no value after an empty name: the next bytes are a name again.
        if (name.empty())
            continue;

        const auto isBypass = readsAs (name, "Bypass");
        auto value = reader.value (isBypass);

        // As NamedValueSet::set: the last value of a name is the one it keeps.
        if (isBypass)
            tree.setProperty (bypass, std::move (value), nullptr);
    }

    return tree;
}

} // namespace taluvero
