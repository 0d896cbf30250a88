/*
    Reading the standalone application's settings file for the framework's
    wrapper.
*/
#include "StandaloneSettings.h"

#include "OutsideXml.h"
#include "SavedState.h"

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
// is not plain. Recursion is bounded by maxAudioSetupDepth, checked by the parse.
bool copyElementsAndAttributes (const pugi::xml_node& from, pugi::xml_node parent)
{
    if (! isPlainName (from.name()))
        return false;

    auto to = parent.append_child (from.name());

    for (const auto& attribute : from.attributes())
    {
        if (! isPlainName (attribute.name()))
            return false;

        if (! to.attribute (attribute.name()))
            to.append_attribute (attribute.name()).set_value (attribute.value());
    }

    for (const auto& child : from.children())
        if (child.type() == pugi::node_element && ! copyElementsAndAttributes (child, to))
            return false;

    return true;
}

constexpr const char* filterStateKey = "filterState";
constexpr const char* audioSetupKey = "audioSetup";

} // namespace

std::string canonicalAudioSetup (std::string_view text)
{
    pugi::xml_document parsed, rebuilt;

    if (! parseOutsideXml (parsed, text, maxAudioSetupDepth))
        return {};

    // One element and nothing but white space around it.
    const auto element = parsed.document_element();
    const auto start = text.find_first_not_of (" \t\r\n");
    const auto end = text.find_last_not_of (" \t\r\n");

    if (! element || start == std::string_view::npos || text[start] != '<' || text[end] != '>'
        || element.next_sibling() || element.previous_sibling())
        return {};

    if (! copyElementsAndAttributes (element, rebuilt))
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
    StandaloneSettings settings;
    std::vector<SettingsEntry> handedOver;
    std::string audioSetup;

    for (auto [key, value] : read.getEntries())
    {
        settings.keysInFileOrder.emplace_back (key);

        if (key == audioSetupKey)
        {
            audioSetup = canonicalAudioSetup (value);

            if (audioSetup.empty())
                continue;

            value = audioSetup;
        }

        if (key == filterStateKey && ! isWellFormedFilterState (value))
            continue;

        handedOver.emplace_back (key, value);
    }

    settings.handedOver = toStringPairArray (handedOver);
    return settings;
}

std::string standaloneSettingsText (const std::vector<std::string>& keysInFileOrder, const juce::StringPairArray& now)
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

    for (const auto& key : keysInFileOrder)
    {
        fromFile.insert (key);

        if (const auto found = placeOf.find (key); found != placeOf.end())
            file.add (text[found->second], text[found->second + 1]);
    }

    for (std::size_t i = 0; i < text.size(); i += 2)
        if (fromFile.count (text[i]) == 0)
            file.add (text[i], text[i + 1]);

    return file.finish();
}

} // namespace taluvero
