/*
    Reading a saved state block into a ValueTree.
*/
#include "SavedState.h"

#include "OutsideXml.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace taluvero
{

namespace
{

// What a state holds so far, against the bounds, and the Identifier of each name met: a name
// is looked up in the framework's pool of names once, however often the state uses it.
class Reading
{
public:
    // The index of the name's Identifier, or -1 when the name is not UTF-8 or would pass
    // a bound on names.
    int indexOf (std::string_view name)
    {
        if (const auto found = indices.find (name); found != indices.end())
            return found->second;

        nameBytes += name.size();

        if (identifiers.size() >= static_cast<std::size_t> (maxStateNames) || nameBytes > maxStateNameBytes || ! isValidUtf8 (name))
            return -1;

        identifiers.emplace_back (juce::String::CharPointerType (name.data()), juce::String::CharPointerType (name.data() + name.size()));
        lastSeenIn.push_back (0);
        return indices[name] = static_cast<int> (identifiers.size()) - 1;
    }

    // The element as ValueTree::fromXml makes it, but for names that start with "base64:":
    // each attribute a text property, the first of two with one name; text is left out. An
    // invalid tree when the element passes a bound or is not UTF-8. Recursion is bounded by
    // maxStateDepth, checked by the parse.
    juce::ValueTree treeOf (const pugi::xml_node& element)
    {
        const auto number = ++elements;
        const auto type = indexOf (element.name());

        if (number > maxStateElements || type < 0)
            return {};

        juce::ValueTree tree (identifiers[static_cast<std::size_t> (type)]);

        for (const auto& attribute : element.attributes())
        {
            const std::string_view value = attribute.value();
            const auto name = indexOf (attribute.name());

            if (++attributes > maxStateAttributes || name < 0 || ! isValidUtf8 (value))
                return {};

            if (std::exchange (lastSeenIn[static_cast<std::size_t> (name)], number) != number)
                tree.setProperty (identifiers[static_cast<std::size_t> (name)], juce::String::fromUTF8 (value.data(), static_cast<int> (value.size())), nullptr);
        }

        for (const auto& child : element.children())
        {
            if (child.type() != pugi::node_element)
                continue;

            auto childTree = treeOf (child);

            if (! childTree.isValid())
                return {};

            tree.appendChild (childTree, nullptr);
        }

        return tree;
    }

private:
    int elements = 0, attributes = 0;
    std::size_t nameBytes = 0;
    std::unordered_map<std::string_view, int> indices;
    std::vector<juce::Identifier> identifiers;
    std::vector<int> lastSeenIn; // for each name, the number of the element that last had it
};

} // namespace

juce::ValueTree readStateBlock (const void* data, int sizeInBytes, const juce::Identifier& type)
{
    if (data == nullptr || sizeInBytes <= 8 || std::memcmp (data, "VC2!", 4) != 0)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (length <= 0)
        return {};

    std::string_view text (bytes + 8, static_cast<std::size_t> (std::min (sizeInBytes - 8, length)));
    text = text.substr (0, text.find ('\0'));

    if (text.size() > maxStateTextBytes)
        return {};

    pugi::xml_document document;

    if (! parseOutsideXml (document, text, maxStateDepth))
        return {};

    const auto root = document.document_element();

    if (! equalsIgnoringAsciiCase (root.name(), type.toString().toRawUTF8()))
        return {};

    return Reading().treeOf (root);
}

} // namespace taluvero
