/*
    The record that the user has accepted the terms of use: a per-user settings
    file that the plug-in and the standalone application share. Nothing is kept
    in memory; every call opens the file anew.

    The file is the user's to damage, so what the framework's reader is given is
    checked first, as it would read it. A file that cannot be read safely and
    quickly holds no record: it reads as "not accepted" and stays as it is, byte
    for byte, until saveTermsAcceptance replaces it. Such a file is one that
    - is not a regular file (a FIFO, a device, a folder, or a link to one), or
      cannot be opened;
    - is larger than maxTermsFileBytes, or, in JUCE's compressed binary form,
      larger than that once inflated (at most the limit and one byte is read);
    - in a binary form, holds text that is not UTF-8, or a key count the
      framework's reader cannot count down from;
    - as text, fails the XML check (XmlGuard.h) with the limits below;
    - has keys the framework would take too long to set (maxTermsKeyWork).
    The framework parses the first 8 KiB of a text file alone before the whole
    of it, so it reads a longer file cut short: not at all when the root
    element's start tag runs past 8 KiB, past its buffer when a character or a
    reference is cut there, and a UTF-16 file only up to there. A text file over
    8 KiB is therefore not handed to it but read here, whole, with the
    framework's own XML reader. So is a text file with a value stored as XML
    that has an element right after text: the framework turns such a value back
    into one line of text with a writer that crashes there (JUCE 7); here it is
    written on one line as that writer means to.

    The standalone application's own settings file is read by the framework's
    wrapper through the same PropertiesFile path, so it is checked by the same
    rules (isReadSafelyByFramework).
*/
#pragma once

#include "XmlGuard.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <memory>

namespace taluvero
{

// The terms version this build asks the user to accept.
inline constexpr const char* currentTermsVersion = "1.0";

// A real record is a few hundred bytes. A file larger than this (the compressed binary
// form once inflated) is not ours; the limit leaves room for keys another tool may add.
inline constexpr int maxTermsFileBytes = 64 * 1024;

// Element starts in the text: a bound on the nesting depth, and room for some 500 keys.
inline constexpr int maxTermsElements = 512;

// Attributes in the text: two for each key, and room for values stored as elements.
inline constexpr int maxTermsAttributes = 4 * maxTermsElements;

// The work of rebuilding attribute values at their references (see XmlReadLimits). At the
// limit a file reads in some 2.5 ms here and an acceptance over it takes some 7.5 ms
// (bench/terms_bench); it admits a value of some 6,500 letters outside ASCII, each of which
// the framework writes as a reference.
inline constexpr std::int64_t maxTermsReferenceWork = 150'000'000;

// The framework sets the keys it reads one by one, comparing each with every key before
// it, so its time grows with the square of the key count. The work counted is, for each
// comparison, the bytes the two keys have in common at their start plus termsKeyCompareWork
// (what a comparison costs besides). At the limit, setting some 420 short keys takes about
// 0.8 ms here, and some 140 keys of 100 bytes that share their first 95 about 3 ms.
inline constexpr std::int64_t termsKeyCompareWork = 8;
inline constexpr std::int64_t maxTermsKeyWork = 1'000'000;

// A new file object over the terms settings file; reads the file if it exists and the
// framework reads it safely and whole. For a file it must not be given, the object is tied
// to no file (it reads and writes nothing) and holds the keys read here, or none for a
// file that holds no record.
std::unique_ptr<juce::PropertiesFile> openTermsSettings();

// True when the framework's PropertiesFile may be given this settings file: it is missing,
// or the framework reads it safely, quickly and whole by the rules above.
bool isReadSafelyByFramework (const juce::File& settingsFile);

// True exactly when the file now holds termsVersion "1.0" (compared as text). Reads only:
// the file is left as it is.
bool isTermsAccepted();

// Records acceptance of the current version at the current time and writes the file before
// returning. A failed write is silent: the terms stay unaccepted. The file written is the
// one the framework's PropertiesFile would write: termsVersion and termsAcceptedAt first,
// then the other keys read from the file, in their order, except
// - a key whose value starts, after white space, with '<' and fails the XML check: the
//   writer tries every such value as XML, which hands it to the reader;
// - a key that would take the file past one of the read limits above (its size, its
//   element starts, its attributes, its key work) once the record and the keys kept
//   before it are in: the file must read back. A later key that still fits is kept.
// A file that could not be read is replaced by the record alone.
void saveTermsAcceptance();

} // namespace taluvero
