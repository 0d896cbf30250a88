/*
    Reading a saved state block into a ValueTree.
*/
#include "SavedState.h"

#include "OutsideXml.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace taluvero
{

namespace
{

struct TreeBudget
{
    int elements = 0, attributes = 0;
};

// The element as ValueTree::fromXml makes it, or an invalid tree when a limit or the text's
// encoding rules it out. Recursion is bounded by maxStateDepth, checked by the parse.
juce::ValueTree treeOf (const pugi::xml_node& element, TreeBudget& budget)
{
    const std::string_view type = element.name();

    if (++budget.elements > maxStateElements || ! isValidUtf8 (type))
        return {};

    juce::ValueTree tree (juce::Identifier (juce::String::fromUTF8 (type.data(), static_cast<int> (type.size()))));

    for (const auto& attribute : element.attributes())
    {
        const std::string_view name = attribute.name(), value = attribute.value();

        if (++budget.attributes > maxStateAttributes || ! isValidUtf8 (name) || ! isValidUtf8 (value))
            return {};

        const juce::Identifier id (juce::String::fromUTF8 (name.data(), static_cast<int> (name.size())));

        if (! tree.hasProperty (id))
            tree.setProperty (id, juce::String::fromUTF8 (value.data(), static_cast<int> (value.size())), nullptr);
    }

    for (const auto& child : element.children())
    {
        if (child.type() != pugi::node_element)
            continue;

        auto childTree = treeOf (child, budget);

        if (! childTree.isValid())
            return {};

        tree.appendChild (childTree, nullptr);
    }

    return tree;
}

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

    TreeBudget budget;
    return treeOf (root, budget);
}

} // namespace taluvero
