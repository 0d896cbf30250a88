/*
    The record that the user has accepted the terms of use: a per-user settings
    file that the plug-in and the standalone application share. Nothing is kept
    in memory; every call opens the file anew.
*/
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace taluvero
{

// The terms version this build asks the user to accept.
inline constexpr const char* currentTermsVersion = "1.0";

// A real record is a few hundred bytes. A file larger than this (the compressed binary
// form once decompressed) is not ours: it is not parsed and holds no record. The framework
// reads such a file whole, in time that grows faster than its size, every time the record
// is read; the limit leaves room for keys another tool may add and keeps a read short.
inline constexpr int maxTermsFileBytes = 64 * 1024;

// A new file object over the terms settings file; reads the file if it exists.
std::unique_ptr<juce::PropertiesFile> openTermsSettings();

// True exactly when the file now holds termsVersion "1.0" (compared as text).
bool isTermsAccepted();

// Records acceptance of the current version at the current time and writes the
// file before returning. A failed write is silent: the terms stay unaccepted.
void saveTermsAcceptance();

} // namespace taluvero
