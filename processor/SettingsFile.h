/*
    Settings files in the framework's PropertiesFile layouts, read and written
    here instead of by PropertiesFile, since their text comes from outside the
    process: the terms record, which both deliverables share, and the
    standalone application's own settings.

    Reading takes the three layouts the framework writes: XML text (a root
    "PROPERTIES" holding one "VALUE" element per key, with the key in "name"
    and the value in "val" or as the element's first child), binary ("PROP")
    and compressed binary ("CPRP"). A key gets the value that the framework's
    reader would give it: a child is written on one line, as the framework
    writes it, its text taken as the framework's reader takes it (line ends,
    white space), and a key set twice keeps its first place and its last value.

    Writing lays the keys out as the framework's writer does, in one step.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <pugixml.hpp>

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace taluvero
{

// A key and its value.
using SettingsEntry = std::pair<std::string_view, std::string_view>;

// A settings file as read: each key once, at the place the file first names it, with the
// last value it gives it (as StringPairArray::set keeps them). A key or value that is not
// UTF-8 (see isValidUtf8) is left out, as is an empty key and a value holding elements
// nested deeper than maxXmlDepth - 2 levels (the rest of the file is read). The entries are views into text
// this object keeps, so it is neither copied nor moved.
class SettingsRead
{
public:
    // Reads the bytes of a settings file, in any of the three layouts.
    SettingsRead (std::string bytes, std::size_t maxBytes);

    // Reads the file if it is a regular file of at most maxBytes (it reads no more than one
    // byte past that). Nothing else is opened: a FIFO would block, a device never end.
    SettingsRead (const juce::File& file, std::size_t maxBytes);

    // False for a file that is missing, cannot be read, is larger than the bound (a
    // compressed one once inflated) or is no properties file; there are no entries then.
    bool isPropertiesFile() const noexcept { return propertiesFile; }

    const std::vector<SettingsEntry>& getEntries() const noexcept { return entries; }

private:
    void read (std::size_t maxBytes);

    std::string bytes, inflated;
    pugi::xml_document document;
    std::deque<std::string> writtenValues; // values that are no text of the file's own
    std::vector<SettingsEntry> entries;
    bool propertiesFile = false;

    JUCE_DECLARE_NON_COPYABLE (SettingsRead)
    JUCE_DECLARE_NON_MOVEABLE (SettingsRead)
};

// The value the file gives the key (its last one), read as SettingsRead reads it; none when
// the file has no such key or is no properties file. Only that value is written out.
std::optional<std::string> readSettingsValue (const juce::File& file, std::string_view key, std::size_t maxBytes);

// The text of a properties file, laid out as the framework's XML writer lays it out, built
// key by key in the order given. A value that is one element, written on one line as the
// framework writes it (and that the framework's reader gives back as that same text), is
// written as that element, and any other value in "val", so that every value reads back as
// it is, here and by the framework's reader. An element that would take the text past
// maxBytes goes in "val"; a key that would take it past maxBytes even so is left out, and a
// later one that still fits is kept.
class SettingsXmlText
{
public:
    explicit SettingsXmlText (std::size_t maxBytes);

    void add (std::string_view key, std::string_view value);

    // The whole text; the object is spent.
    std::string finish();

private:
    std::size_t maxBytes, rootStart = 0;
    std::string text;
};

// Writes the text to a temporary file beside the file and moves it over the file in one
// step; a link or a FIFO at the path is replaced, not written through. False on failure,
// which leaves the file as it was.
bool replaceFileWithText (const juce::File& file, std::string_view text);

// The entries as the framework holds them, for a PropertiesFile.
juce::StringPairArray toStringPairArray (const std::vector<SettingsEntry>& entries);

} // namespace taluvero
