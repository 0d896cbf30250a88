/*
    Reading the VST3 wrapper's tail within its bounds.
*/
#include "WrapperPrivateData.h"

#include <cstring>
#include <optional>
#include <string_view>

namespace taluvero
{

namespace
{

constexpr std::string_view tailText = "JUCEPrivateData";
constexpr std::size_t sizeBytes = 8;

// The framework's binary ValueTree (ValueTree::writeToStream), read forward within its bytes.
class Reader
{
public:
    explicit Reader (std::string_view bytes) noexcept : data (bytes) {}

    // A zero-ended string; none when the data ends first.
    std::optional<std::string_view> string() noexcept
    {
        const auto end = data.find ('\0', at);

        if (end == std::string_view::npos)
            return std::nullopt;

        const auto text = data.substr (at, end - at);
        at = end + 1;
        return text;
    }

    // OutputStream::writeCompressedInt: a byte holding the sign and a count of up to four
    // little-endian bytes that follow.
    std::optional<juce::int64> compressedInt() noexcept
    {
        if (at >= data.size())
            return std::nullopt;

        const auto head = static_cast<std::uint8_t> (data[at++]);
        const auto count = static_cast<std::size_t> (head & 0x7f);

        if (count > 4 || data.size() - at < count)
            return std::nullopt;

        std::uint32_t value = 0;

        for (std::size_t i = count; i-- > 0;)
            value = (value << 8) | static_cast<std::uint8_t> (data[at + i]);

        at += count;
        return (head & 0x80) != 0 ? -static_cast<juce::int64> (value) : static_cast<juce::int64> (value);
    }

    // A var (var::writeToStream): its size, then that many bytes, the first a type marker.
    // Booleans and numbers are read; anything else is passed over and reads as void. False
    // when the data ends first.
    bool value (juce::var& result) noexcept
    {
        result = juce::var();
        const auto size = compressedInt();

        if (! size || *size < 0 || static_cast<juce::uint64> (*size) > data.size() - at)
            return false;

        const auto bytes = data.substr (at, static_cast<std::size_t> (*size));
        at += bytes.size();

        if (bytes.empty())
            return true;

        const auto payload = bytes.substr (1);
        const auto* p = payload.data();

        switch (bytes[0])
        {
            case 1: if (payload.size() >= 4) result = static_cast<int> (juce::ByteOrder::littleEndianInt (p)); break;
            case 2: result = true; break;
            case 3: result = false; break;
            case 6: if (payload.size() >= 8) result = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt64 (p)); break;
            case 4:
                if (payload.size() >= 8)
                {
                    const auto bits = juce::ByteOrder::littleEndianInt64 (p);
                    double number = 0;
                    std::memcpy (&number, &bits, sizeof (number));
                    result = number;
                }
                break;
            default: break;
        }

        return true;
    }

private:
    std::string_view data;
    std::size_t at = 0;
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
    juce::ValueTree tree (juce::Identifier (juce::String (tailText.data(), tailText.size())));

    if (data == nullptr)
        return tree;

    Reader reader ({ static_cast<const char*> (data), sizeInBytes });

    if (! reader.string())
        return tree;

    const auto count = reader.compressedInt();

    // Each property takes at least two bytes, so the loop ends with the data.
    for (juce::int64 i = 0; count && i < *count; ++i)
    {
        const auto name = reader.string();
        juce::var value;

        if (! name || ! reader.value (value))
            break;

        // As NamedValueSet::set, the last of two values wins.
        if (*name == "Bypass" && ! value.isVoid())
            tree.setProperty (bypass, value, nullptr);
    }

    return tree;
}

} // namespace taluvero
