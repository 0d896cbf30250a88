/*
    Reading the standalone application's settings file for the framework's
    wrapper.
*/
#include "StandaloneSettings.h"

#include "OutsideXml.h"
#include "SavedState.h"

#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace taluvero
{

namespace
{

bool isPlainName (std::string_view name) noexcept
{
    const auto isLetter = [] (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    const auto isNameCharacter = [&] (char c) { return isLetter (c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':'; };

    if (name.empty() || ! isLetter (name.front()))
        return false;

    for (const auto c : name)
        if (! isNameCharacter (c))
            return false;

    return true;
}

// Copies the element's tag, attributes and child elements under the parent; false when a name
// is not plain, or when the copy's text would pass maxAudioSetupBytes. For that, room is
// counted down by the fewest bytes each part takes when written ("<tag/>", ' name="value"': a
// value is never written shorter than its UTF-8), so that a large element is given up early
// rather than copied whole. Recursion is bounded by maxAudioSetupDepth, checked by the parse.
bool copyElementsAndAttributes (const pugi::xml_node& from, pugi::xml_node parent, std::size_t& room)
{
    const auto take = [&room] (std::size_t bytes)
    {
        if (bytes > room)
            return false;

        room -= bytes;
        return true;
    };

    const std::string_view tag = from.name();

    if (! isPlainName (tag) || ! take (tag.size() + 3))
        return false;

    auto to = parent.append_child (from.name());
    std::unordered_set<std::string_view> names; // views into the parsed document

    for (const auto& attribute : from.attributes())
    {
        const std::string_view name = attribute.name();

        if (! isPlainName (name))
            return false;

        if (names.insert (name).second)
        {
            if (! take (name.size() + std::strlen (attribute.value()) + 4))
                return false;

            to.append_attribute (attribute.name()).set_value (attribute.value());
        }
    }

    for (const auto& child : from.children())
        if (child.type() == pugi::node_element && ! copyElementsAndAttributes (child, to, room))
            return false;

    return true;
}

constexpr const char* filterStateKey = "filterState";
constexpr const char* audioSetupKey = "audioSetup";

} // namespace

std::string canonicalAudioSetup (std::string_view text)
{
    pugi::xml_document parsed, rebuilt;

    if (text.size() > maxAudioSetupTextBytes || ! parseOutsideXml (parsed, text, maxAudioSetupDepth))
        return {};

    // One element and nothing but white space around it.
    const auto element = parsed.document_element();
    const auto start = text.find_first_not_of (" \t\r\n");
    const auto end = text.find_last_not_of (" \t\r\n");

    if (! element || start == std::string_view::npos || text[start] != '<' || text[end] != '>'
        || element.next_sibling() || element.previous_sibling())
        return {};

    auto room = maxAudioSetupBytes;

    if (! copyElementsAndAttributes (element, rebuilt, room))
        return {};

    auto canonical = singleLineXml (rebuilt.document_element());
    return canonical.size() <= maxAudioSetupBytes ? canonical : std::string();
}

bool isWellFormedFilterState (std::string_view text)
{
    const auto dot = text.find ('.');

    if (dot == 0 || dot == std::string_view::npos || dot > 10)
        return false;

    std::uint64_t size = 0;

    for (const auto c : text.substr (0, dot))
    {
        if (c < '0' || c > '9')
            return false;

        size = size * 10 + static_cast<std::uint64_t> (c - '0');
    }

    // A state block: the header, the text and its zero byte.
    if (size > maxStateTextBytes + 9)
        return false;

    const auto characters = text.substr (dot + 1);

    if (characters.size() != (size * 8 + 5) / 6)
        return false;

    constexpr std::string_view alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    return characters.find_first_not_of (alphabet) == std::string_view::npos;
}

StandaloneSettings readStandaloneSettings (const juce::File& file)
{
    const SettingsRead read (file, maxStandaloneSettingsBytes);
    const auto& entries = read.getEntries();

    std::vector<std::string> keys;
    keys.reserve (entries.size());
    std::optional<std::string_view> audioSetup, filterState;

    for (const auto& [key, value] : entries)
    {
        keys.emplace_back (key);

        if (key == audioSetupKey)
            audioSetup = value;
        else if (key == filterStateKey)
            filterState = value;
    }

    // Every key as read, then the two the wrapper must not be given as they are put right
    // (a file may hold tens of thousands of keys, so they are not copied again for it).
    StandaloneSettings settings { std::move (keys), {}, toStringPairArray (entries) };

    const auto withhold = [&settings] (const char* key, std::string_view value)
    {
        settings.handedOver.remove (key);
        settings.withheld.emplace_back (key, value);
    };

    if (audioSetup)
    {
        const auto canonical = canonicalAudioSetup (*audioSetup);

        if (canonical.empty())
            withhold (audioSetupKey, *audioSetup);
        else
            settings.handedOver.set (audioSetupKey, juce::String::fromUTF8 (canonical.data(), static_cast<int> (canonical.size())));
    }

    if (filterState && ! isWellFormedFilterState (*filterState))
        withhold (filterStateKey, *filterState);

    return settings;
}

std::string standaloneSettingsText (const StandaloneSettings& read, const juce::StringPairArray& now)
{
    const auto& keys = now.getAllKeys();
    const auto& values = now.getAllValues();

    // The settings as they are now, as UTF-8, and where each key is.
    std::vector<std::string> text;
    text.reserve (static_cast<std::size_t> (keys.size()) * 2);
    std::unordered_map<std::string_view, std::size_t> placeOf;

    for (int i = 0; i < keys.size(); ++i)
    {
        text.push_back (keys[i].toStdString());
        text.push_back (values[i].toStdString());
    }

    for (std::size_t i = 0; i < text.size(); i += 2)
        placeOf.emplace (text[i], i);

    SettingsXmlText file (maxStandaloneSettingsBytes);
    std::unordered_set<std::string_view> fromFile;

    for (const auto& key : read.keysInFileOrder)
    {
        fromFile.insert (key);

        if (const auto found = placeOf.find (key); found != placeOf.end())
        {
            file.add (text[found->second], text[found->second + 1]);
            continue;
        }

        for (const auto& [withheldKey, value] : read.withheld)
            if (withheldKey == key)
                file.add (key, value);
    }

    for (std::size_t i = 0; i < text.size(); i += 2)
        if (fromFile.count (text[i]) == 0)
            file.add (text[i], text[i + 1]);

    return file.finish();
}

} // namespace taluvero
