/*
    The check on text from outside before JUCE's XML reader parses it.
*/
#include "XmlGuard.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace taluvero
{

namespace
{

// The length of the valid UTF-8 sequence at text[i] in its shortest form, or 0. JUCE's reader
// steps over a sequence by its lead byte but decodes it by its continuation bytes; an
// overlong form or a lead byte of five or more can decode to 0 where the text goes on, and a
// lead byte without its continuation bytes makes it step past the end of the text.
int sequenceLength (const unsigned char* text, int i, int numBytes) noexcept
{
    const auto lead = text[i];

    if (lead < 0x80)
        return 1;

    int extra = 0;
    unsigned char low = 0x80, high = 0xbf;

    if (lead >= 0xc2 && lead <= 0xdf)       extra = 1;
    else if (lead == 0xe0)                  { extra = 2; low = 0xa0; }
    else if (lead >= 0xe1 && lead <= 0xef)  extra = 2;   // lone surrogates included
    else if (lead == 0xf0)                  { extra = 3; low = 0x90; }
    else if (lead >= 0xf1 && lead <= 0xf3)  extra = 3;
    else if (lead == 0xf4)                  { extra = 3; high = 0x8f; }
    else                                    return 0;

    if (i + extra >= numBytes)
        return 0;

    for (int k = 1; k <= extra; ++k)
    {
        const auto c = text[i + k];

        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xbf))
            return 0;
    }

    return 1 + extra;
}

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

bool isSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool startsWith (const char* text, int i, int numBytes, std::string_view prefix) noexcept
{
    return static_cast<std::size_t> (numBytes - i) >= prefix.size() && std::memcmp (text + i, prefix.data(), prefix.size()) == 0;
}

} // namespace

void XmlTextCheck::follow (const char* text, int i, int numBytes) noexcept
{
    if (openingLeft > 0)
    {
        --openingLeft;
        return;
    }

    const char c = text[i];

    // The reader ends each skipped construct at the first closing sequence after its opening.
    const auto closeOn = [this, c] (char repeated, int runNeeded)
    {
        if (c == '>' && closingRun >= runNeeded)
            place = Place::text;

        closingRun = c == repeated ? closingRun + 1 : 0;
    };

    const auto open = [this] (Place construct, int openingBytes)
    {
        place = construct;
        openingLeft = openingBytes - 1;
        closingRun = 0;
    };

    switch (place)
    {
        case Place::text:
            if (c != '<')
                return;

            if (startsWith (text, i, numBytes, "<!--"))
                open (Place::comment, 4);
            else if (startsWith (text, i, numBytes, "<![CDATA["))
                open (Place::cdata, 9);
            else if (startsWith (text, i, numBytes, "<?"))
                open (Place::instruction, 2);
            else if (startsWith (text, i, numBytes, "</"))
                place = Place::closeTag;
            else
                // The reader steps over white space and comments between '<' and a name; the
                // check does not follow it there.
                place = i + 1 < numBytes && isNameChar (text[i + 1]) ? Place::tagName : Place::unknown;
            return;

        case Place::comment:     closeOn ('-', 2); return;
        case Place::cdata:       closeOn (']', 2); return;
        case Place::instruction: closeOn ('?', 1); return;

        case Place::closeTag:
            // The reader takes the first '>' as its end, quoted or not.
            if (c == '>')
                place = Place::text;
            return;

        case Place::tagName:
            if (isNameChar (c))
                return;
            place = Place::tag;
            follow (text, i, numBytes);
            return;

        case Place::tag:
            if (c == '>')
                place = Place::text;
            else if (c == '/')
                place = Place::afterSlash;
            else if (isNameChar (c))
                place = Place::attributeName;
            else if (! isSpace (c))
                place = Place::unknown;
            return;

        case Place::afterSlash:
            place = c == '>' ? Place::text : Place::unknown;
            return;

        case Place::attributeName:
        case Place::beforeEquals:
            if (c == '=')
                place = Place::afterEquals;
            else if (isSpace (c))
                place = Place::beforeEquals;
            else if (! (place == Place::attributeName && isNameChar (c)))
                place = Place::unknown;
            return;

        case Place::afterEquals:
            // Without a quote the reader ends the element there and reads on as text.
            if (c == '"' || c == '\'')
            {
                place = Place::value;
                valueQuote = c;
                valueStart = offset + i;
                ++attributes;
            }
            else if (! isSpace (c))
            {
                place = Place::unknown;
            }
            return;

        case Place::value:
            if (c == valueQuote)
                place = Place::tag;
            return;

        case Place::unknown:
            // Wherever the reader is, it makes an attribute only at an '='.
            if (c == '=')
                ++attributes;
            return;
    }
}

std::int64_t XmlTextCheck::referenceWorkAt (std::int64_t at) const noexcept
{
    if (place == Place::value)
        return at - valueStart;

    if (place == Place::text)
        return 0;

    // Not knowing where the reader is: a value never holds its own quote character, so the
    // quote that opened it is the last one of its kind; not knowing the kind, take the farther.
    // Before any quote the reference can only be in text.
    const auto opener = lastDoubleQuote < 0 ? lastSingleQuote
                      : lastSingleQuote < 0 ? lastDoubleQuote
                                            : std::min (lastDoubleQuote, lastSingleQuote);
    return opener >= 0 ? at - opener : 0;
}

void XmlTextCheck::watchInstructions (char c, std::int64_t at) noexcept
{
    // What the reader skips after an instruction, before it looks for the next element:
    // white space, then "<!--" up to "-->", then white space again. A '<' that opens
    // anything else ends a watch well (another "<?" starts an instruction of its own); any
    // other character is text, and the reader would never finish.
    enum : std::uint8_t { spaces = 1, lessThan = 2, bang = 4, bangDash = 8, comment = 16, commentDash = 32, commentDashes = 64 };

    std::uint8_t next = 0;

    for (std::uint8_t watch = 1; watch != 0 && watch <= commentDashes; watch = static_cast<std::uint8_t> (watch << 1))
    {
        if ((instructionWatches & watch) == 0)
            continue;

        switch (watch)
        {
            case spaces:
                if (c == '<')
                    next |= lessThan;
                else if (isSpace (c))
                    next |= spaces;
                else
                    failed = true;
                break;

            case lessThan: if (c == '!') next |= bang;     break;
            case bang:     if (c == '-') next |= bangDash; break;
            case bangDash: if (c == '-') next |= comment;  break;

            default: // in a comment
                if (c == '>' && watch == commentDashes)
                    next |= spaces;
                else
                    next |= c == '-' ? (watch == comment ? commentDash : commentDashes) : comment;
                break;
        }
    }

    // In a comment or a CDATA section the reader looks for nothing but its end.
    if (previous == '<' && c == '?' && place != Place::comment && place != Place::cdata)
    {
        openInstructions = std::min (openInstructions + 1, 2);
        lastInstructionStart = at;
    }
    else if (previous == '?' && c == '>')
    {
        const bool endsNoneItOpened = lastInstructionStart == at - 1;

        if (openInstructions > (endsNoneItOpened ? 1 : 0))
            next |= spaces;

        openInstructions = endsNoneItOpened ? 1 : 0;
    }

    instructionWatches = next;
    previous = c;
}

void XmlTextCheck::append (const char* text, int numBytes) noexcept
{
    if (ended || failed || text == nullptr || numBytes <= 0)
        return;

    const auto* bytes = reinterpret_cast<const unsigned char*> (text);

    for (int i = 0; i < numBytes;)
    {
        const char c = text[i];
        const auto at = offset + i;

        if (c == 0)
        {
            ended = true;
            break;
        }

        int length = 1;

        if (bytes[i] >= 0x80)
        {
            length = sequenceLength (bytes, i, numBytes);

            if (length == 0)
            {
                failed = true;
                return;
            }
        }
        else if (c == '<')
        {
            const char next = i + 1 < numBytes ? text[i + 1] : 0;

            if (next == '/')
                lastCloseTagStart = at;
            else if (next != '?' && ++elements > limits.maxElements)
                failed = true;

            // The reader expands the entities a document type declaration defines, recursively
            // and without a bound; nothing this system reads or writes has one.
            if (! isSkipped() && startsWith (text, i, numBytes, "<!DOCTYPE"))
                failed = true;
        }
        else if (c == '>')
        {
            lastGreaterThan = at;
        }
        else if (c == '"')
        {
            lastDoubleQuote = at;
        }
        else if (c == '\'')
        {
            lastSingleQuote = at;
        }
        else if (c == '&' && ! isSkipped())
        {
            if (! isCompleteReference (text, i, numBytes))
            {
                failed = true;
                return;
            }

            referenceWork += referenceWorkAt (at);

            if (referenceWork > limits.maxReferenceWork)
                failed = true;
        }

        watchInstructions (c, at);

        if (failed)
            return;

        follow (text, i, numBytes);

        if (attributes > limits.maxAttributes)
        {
            failed = true;
            return;
        }

        i += length;
    }

    offset += numBytes;
}

bool isSafeXmlText (const char* text, int numBytes, XmlReadLimits limits) noexcept
{
    XmlTextCheck check (limits);
    check.append (text, numBytes);
    return check.isSafe();
}

bool isSafeStateText (const char* text, int numBytes) noexcept
{
    if (text == nullptr || numBytes <= 0)
        return true; // nothing for the reader

    const auto textBytes = std::find (text, text + numBytes, '\0') - text;
    return textBytes <= maxStateXmlBytes && isSafeXmlText (text, static_cast<int> (textBytes));
}

bool isStrictUtf8 (const char* text, int numBytes) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);

    for (int i = 0; i < numBytes && bytes[i] != 0;)
    {
        const int length = sequenceLength (bytes, i, numBytes);

        if (length == 0)
            return false;

        i += length;
    }

    return true;
}

} // namespace taluvero
