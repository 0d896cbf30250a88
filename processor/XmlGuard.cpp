/*
    The check on text from outside before JUCE's XML reader parses it.
*/
#include "XmlGuard.h"

#include <juce_core/juce_core.h>

#include <cstring>

namespace taluvero
{

namespace
{

bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || c == '_' || c == ':' || c == '.' || c == '-';
}

// True when text[i] starts a complete reference: '&' name ';', or '&#' digits ';' or '&#x'
// hex digits ';' naming a character from 1 to U+10FFFF. The reader steps past the end of the
// text on an unfinished "&#x", can loop on other broken references, and puts any number it
// reads into the text as a character, valid or not.
bool isCompleteReference (const char* text, int i, int numBytes) noexcept
{
    int j = i + 1;

    if (j < numBytes && text[j] == '#')
    {
        ++j;
        const bool hex = j < numBytes && (text[j] == 'x' || text[j] == 'X');
        j += hex ? 1 : 0;
        const int start = j;
        long value = 0;

        for (; j < numBytes && j - start < 8; ++j)
        {
            const int digit = hex ? juce::CharacterFunctions::getHexDigitValue (static_cast<juce::juce_wchar> (static_cast<unsigned char> (text[j])))
                                  : (text[j] >= '0' && text[j] <= '9' ? text[j] - '0' : -1);
            if (digit < 0)
                break;
            value = value * (hex ? 16 : 10) + digit;
        }

        return j > start && j < numBytes && text[j] == ';' && value >= 1 && value <= 0x10ffff;
    }

    const int start = j;

    while (j < numBytes && isNameChar (text[j]))
        ++j;

    return j > start && j < numBytes && text[j] == ';';
}

} // namespace

bool isSafeXmlText (const char* text, int numBytes) noexcept
{
    if (text == nullptr || numBytes <= 0)
        return true;

    if (! juce::CharPointer_UTF8::isValidString (text, numBytes))
        return false;

    // Counting every '<' that could open an element bounds the nesting depth from above.
    int starts = 0;

    for (int i = 0; i < numBytes && text[i] != 0; ++i)
    {
        const char next = i + 1 < numBytes ? text[i + 1] : 0;

        if (text[i] == '<' && next != '/' && next != '?' && ++starts > maxXmlElements)
            return false;

        // The reader expands the entities a document type declaration defines, recursively
        // and without a bound; nothing this system reads or writes has one.
        if (text[i] == '<' && numBytes - i >= 9 && std::memcmp (text + i, "<!DOCTYPE", 9) == 0)
            return false;

        if (text[i] == '&' && ! isCompleteReference (text, i, numBytes))
            return false;
    }

    return true;
}

} // namespace taluvero
