/*
    The terms settings file: "Taluvero Voice.settings" in the vendor's folder of
    the user's application-data folder, keys termsVersion and termsAcceptedAt.
*/
#include "TermsStore.h"

#include "PluginIdentity.h"
#include "SettingsFile.h"

namespace taluvero
{

namespace
{

const char* const versionKey = "termsVersion";
const char* const acceptedAtKey = "termsAcceptedAt";

juce::PropertiesFile::Options termsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = PluginIdentity::pluginName;
    options.folderName = PluginIdentity::vendorName;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File termsFile()
{
    const auto options = termsOptions();

   #if JUCE_LINUX || JUCE_BSD
    // JUCE 7 puts per-user settings directly in the home folder on Linux; they belong
    // in the user's configuration folder (~/.config), where later JUCE versions put them.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
               .getChildFile (options.folderName)
               .getChildFile (options.applicationName)
               .withFileExtension (options.filenameSuffix);
   #else
    return options.getDefaultFile();
   #endif
}

} // namespace

std::unique_ptr<juce::PropertiesFile> openTermsSettings()
{
    const SettingsRead read (termsFile(), maxTermsFileBytes);
    auto settings = std::make_unique<juce::PropertiesFile> (juce::File(), termsOptions());
    settings->getAllProperties() = toStringPairArray (read.getEntries());
    return settings;
}

bool isTermsAccepted()
{
    return readSettingsValue (termsFile(), versionKey, maxTermsFileBytes) == currentTermsVersion;
}

void saveTermsAcceptance()
{
    const auto acceptedAt = juce::Time::getCurrentTime().toISO8601 (true).toStdString();
    const SettingsRead read (termsFile(), maxTermsFileBytes);

    SettingsXmlText text (maxTermsFileBytes);
    text.add (versionKey, currentTermsVersion);
    text.add (acceptedAtKey, acceptedAt);

    for (const auto& [key, value] : read.getEntries())
        if (key != versionKey && key != acceptedAtKey)
            text.add (key, value);

    replaceFileWithText (termsFile(), text.finish());
}

} // namespace taluvero
