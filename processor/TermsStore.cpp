/*
    The terms settings file: "Taluvero Voice.settings" in the vendor's folder of
    the user's application-data folder, keys termsVersion and termsAcceptedAt.
*/
#include "TermsStore.h"

#include "PluginIdentity.h"
#include "XmlGuard.h"

#include <cstring>

namespace taluvero
{

namespace
{

juce::File termsFileFor (const juce::PropertiesFile::Options& options)
{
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

// A binary properties file is read without the XML reader; anything else is read as
// text by it and must pass the guard.
bool isSafeToRead (const juce::File& file)
{
    juce::MemoryBlock data;

    if (! file.loadFileAsData (data) || data.getSize() < 4)
        return true;

    const auto* bytes = static_cast<const char*> (data.getData());

    if (std::memcmp (bytes, "PROP", 4) == 0 || std::memcmp (bytes, "CPRP", 4) == 0)
        return true;

    // The same conversion the reader applies (a UTF-16 file becomes UTF-8).
    const auto text = juce::String::createStringFromData (bytes, static_cast<int> (data.getSize()));
    const char* raw = text.toRawUTF8();
    return isSafeXmlText (raw, static_cast<int> (std::strlen (raw)));
}

} // namespace

std::unique_ptr<juce::PropertiesFile> openTermsSettings()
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

    auto file = termsFileFor (options);

    // A file the XML reader cannot safely read holds no record of ours: it goes now rather
    // than at the next save. If it cannot be removed it cannot be replaced either, and the
    // object reads and writes nothing.
    if (file.existsAsFile() && ! isSafeToRead (file) && ! file.deleteFile())
        file = juce::File();

    return std::make_unique<juce::PropertiesFile> (file, options);
}

bool isTermsAccepted()
{
    const auto settings = openTermsSettings();
    return settings->getValue ("termsVersion", {}) == currentTermsVersion;
}

void saveTermsAcceptance()
{
    const auto settings = openTermsSettings();
    settings->setValue ("termsVersion", currentTermsVersion);
    settings->setValue ("termsAcceptedAt", juce::Time::getCurrentTime().toISO8601 (true));
    settings->saveIfNeeded();
}

} // namespace taluvero
