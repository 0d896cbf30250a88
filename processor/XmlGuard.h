/*
    A check run on text from outside (saved state, the terms settings file)
    before JUCE's XML reader sees it. JUCE 7's reader can read past the end of
    text that is not valid UTF-8 or ends in an unfinished character reference,
    or never return on such text; it recurses once per nesting level, so deep
    nesting exhausts the calling thread's stack, and it expands the entities of
    a document type declaration recursively, without a bound. Two shapes make it
    slow rather than unsafe: it rebuilds an attribute value at every reference
    in it, and it searches the rest of the text again, once per open element,
    for the '>' of a close tag that has none. Text that follows a processing
    instruction inside an element makes it loop for ever: it reads the text
    from where its search for the next element started, which is the
    instruction, stops there, and starts again. Wherever an instruction may
    start (at any "<?" but those inside a comment or a CDATA section, since
    the check cannot always tell where the reader is), what follows its end up
    to the next tag must be white space and comments only.

    The reader skips comments, CDATA sections and processing instructions to
    their ends without taking any reference in them, so neither does the check.
    It follows the reader's steps over the text to know where such a construct
    starts: while the text keeps to plain tags (a name, then attributes that are
    a name, '=' and a quoted value), it knows whether the reader is in a tag, in
    a value or between tags. Anything else in a tag (a comment there, a value
    without quotes, a name outside ASCII) can leave the reader somewhere the
    check would not know, so from there on it skips nothing.
*/
#pragma once

#include <cstdint>

namespace taluvero
{

// What the reader may be given.
struct XmlReadLimits
{
    // Element starts: a bound on the nesting depth. The reader, the writer and the
    // destructor all recurse once per level (about 330 bytes of stack per level for
    // reading, writing and freeing together in a release build).
    int maxElements;

    // The reader rebuilds an attribute value at every reference in it (a plain run and the
    // reference are each appended to a copy of the value so far), so a value's cost grows
    // with the square of its references. The check adds, for every reference in a value, its
    // distance in bytes back to the quote that opened the value. A reference in text between
    // tags adds nothing: the reader collects text in a stream. Where the check no longer
    // knows where the reader is, it adds the distance back to the farther of the last '"'
    // and the last '\'', a bound. A value at the state's limit takes about a millisecond.
    std::int64_t maxReferenceWork;

    // Attributes: the reader makes each name an Identifier, which the framework inserts into
    // one sorted pool shared by the whole process, so names arriving in descending order each
    // move the whole pool and the time grows with the square of their count. Counted where
    // the check follows the reader into an attribute's value, and at every '=' where it does
    // not know where the reader is.
    int maxAttributes;
};

// What this system writes as saved state is some 600 bytes of text with a few dozen elements
// and attributes; more than these mean the text is not ours. Within these limits every state
// the check admits reads in a few milliseconds (bench/state_bench).
inline constexpr int maxXmlElements = 256;
inline constexpr std::int64_t maxXmlReferenceWork = 50'000'000;
inline constexpr int maxXmlAttributes = 4 * maxXmlElements;
inline constexpr XmlReadLimits stateXmlLimits { maxXmlElements, maxXmlReferenceWork, maxXmlAttributes };
inline constexpr int maxStateXmlBytes = 64 * 1024;

// The check over text handed to it in pieces (a whole text is one piece). Each piece must
// end where a character, a reference and a tag end, as a line of the framework's own
// output does. Copying the object keeps the state, so a piece can be tried and taken back.
class XmlTextCheck
{
public:
    explicit XmlTextCheck (XmlReadLimits readLimits) noexcept : limits (readLimits) {}

    // Adds the next piece (up to numBytes, or a zero byte, which ends the text).
    void append (const char* text, int numBytes) noexcept;

    // True while the text so far breaks no rule that more text could not mend: valid
    // UTF-8 in its shortest form, every '&' the reader takes as a reference (any '&' but
    // those in a comment, a CDATA section or a processing instruction) starting a complete
    // reference to a character from 1 to U+10FFFF, no document type declaration outside
    // them, nothing but white space and comments between the end of an instruction and the
    // next tag, and the limits. Element starts are counted everywhere, in those constructs too.
    bool isWithinLimits() const noexcept { return ! failed; }

    // True when the text so far, taken as a whole text, is safe to read: within the limits,
    // and every close tag has a '>' after it.
    bool isSafe() const noexcept { return ! failed && (lastCloseTagStart < 0 || lastCloseTagStart < lastGreaterThan); }

    int getNumElements() const noexcept { return elements; }
    int getNumAttributes() const noexcept { return attributes; }
    std::int64_t getReferenceWork() const noexcept { return referenceWork; }

private:
    // Where the reader is. Constructs it skips end at "-->", "]]>" and "?>", searched for
    // from after their opening; `unknown` is where it can no longer be told.
    enum class Place : std::uint8_t
    {
        text, comment, cdata, instruction, closeTag,
        tagName, tag, afterSlash, attributeName, beforeEquals, afterEquals, value,
        unknown
    };

    // Follows the reader over the character at text[i], given by its first byte. A name
    // outside ASCII is not followed: such a byte is no name character, so in a tag it leaves
    // the place unknown; as text, in a value or in a skipped construct it changes nothing.
    void follow (const char* text, int i, int numBytes) noexcept;

    // Watches what follows the end of every instruction the reader may skip (see above).
    void watchInstructions (char c, std::int64_t at) noexcept;

    bool isSkipped() const noexcept { return place == Place::comment || place == Place::cdata || place == Place::instruction; }

    // The work a reference at this offset adds (see XmlReadLimits::maxReferenceWork).
    std::int64_t referenceWorkAt (std::int64_t at) const noexcept;

    XmlReadLimits limits;
    Place place = Place::text;
    char valueQuote = 0;
    std::int64_t valueStart = -1;          // of the quote that opened the value the reader is in
    int openingLeft = 0;                   // bytes of a construct's opening still to pass
    int closingRun = 0;                    // of '-', ']' or '?' just before, in a skipped construct

    // The watches after instructions: a bit per state, for all that run at once. An
    // instruction ends at the first "?>" after its "<?"; "<?>" does not end the one it opens.
    std::uint8_t instructionWatches = 0;
    int openInstructions = 0;              // "<?" not yet ended: 0, 1, or 2 for more
    std::int64_t lastInstructionStart = -2; // of the '?' of the last "<?"
    char previous = 0;
    std::int64_t offset = 0;               // of the next piece within the whole text
    std::int64_t lastDoubleQuote = -1, lastSingleQuote = -1;
    std::int64_t lastCloseTagStart = -1, lastGreaterThan = -1;
    std::int64_t referenceWork = 0;
    int elements = 0, attributes = 0;
    bool ended = false, failed = false;
};

// True when the whole text (up to numBytes, or a zero byte) passes XmlTextCheck.
bool isSafeXmlText (const char* text, int numBytes, XmlReadLimits limits = stateXmlLimits) noexcept;

// True when the text of a saved state (up to numBytes, or a zero byte) is at most
// maxStateXmlBytes long and passes XmlTextCheck with the state's limits.
bool isSafeStateText (const char* text, int numBytes) noexcept;

// True when the text is valid UTF-8 in its shortest form (code points 1 to U+10FFFF; lone
// surrogates are allowed, as the framework writes them for UTF-16 text). JUCE's own check
// lets through forms that the reader steps through differently from the way it decodes.
bool isStrictUtf8 (const char* text, int numBytes) noexcept;

} // namespace taluvero
