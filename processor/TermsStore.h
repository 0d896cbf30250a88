/*
    The record that the user has accepted the terms of use: a per-user settings
    file that the plug-in and the standalone application share. Nothing is kept
    in memory; every call opens the file anew.

    The file is the user's to damage, so it is read by SettingsFile, never by
    the framework's PropertiesFile: a file that is missing, larger than
    maxTermsFileBytes or no properties file holds no record, and stays as it is
    until saveTermsAcceptance replaces it.
*/
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace taluvero
{

// The terms version this build asks the user to accept.
inline constexpr const char* currentTermsVersion = "1.0";

// A real record is a few hundred bytes. A larger file (a compressed one once inflated) is
// not ours; the bound leaves room for keys another tool may add.
inline constexpr std::size_t maxTermsFileBytes = 64 * 1024;

// A new file object with the keys of the terms settings file. It is tied to no file, so it
// neither reads nor writes one itself.
std::unique_ptr<juce::PropertiesFile> openTermsSettings();

// True exactly when the file now holds termsVersion "1.0" (compared as text). Reads only:
// the file is left as it is.
bool isTermsAccepted();

// Records acceptance of the current version at the current time and writes the file, in one
// step, before returning: termsVersion and termsAcceptedAt first, then every other key read
// from the file, in its order, but for one that would take the file past maxTermsFileBytes.
// A file that held no properties is replaced by the record alone. A failed write is silent:
// the terms stay unaccepted.
void saveTermsAcceptance();

} // namespace taluvero
