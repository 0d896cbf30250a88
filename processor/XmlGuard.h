/*
    A check run on text from outside (saved state, the terms settings file)
    before JUCE's XML reader sees it. JUCE 7's reader can read past the end of
    text that is not valid UTF-8 or ends in an unfinished character reference,
    or never return on such text; it recurses once per nesting level, so deep
    nesting exhausts the calling thread's stack, and it expands the entities of
    a document type declaration recursively, without a bound.
*/
#pragma once

namespace taluvero
{

// What this system writes has at most a few dozen elements; more element starts than this
// mean the text is not ours.
inline constexpr int maxXmlElements = 256;

// True when the text (up to numBytes, or a zero byte) is valid UTF-8, every '&' starts a
// complete reference, it holds at most maxXmlElements element starts and no document type
// declaration.
bool isSafeXmlText (const char* text, int numBytes) noexcept;

} // namespace taluvero
