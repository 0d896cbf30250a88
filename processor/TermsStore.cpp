/*
    The terms settings file: "Taluvero Voice.settings" in the vendor's folder of
    the user's application-data folder, keys termsVersion and termsAcceptedAt.
    The file is the user's to damage: what the framework cannot read safely and
    quickly holds no record, and saving writes back only what reads back.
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

// Whether the framework can read the file safely, and quickly. A binary properties file is
// read without the XML reader, so only its size matters (decompressed, for the compressed
// form); anything else is read as text by the XML reader and must pass the guard.
bool isSafeToRead (const juce::File& file)
{
    if (file.getSize() > maxTermsFileBytes)
        return false;

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data) || data.getSize() < 4)
        return true;

    const auto* bytes = static_cast<const char*> (data.getData());

    if (std::memcmp (bytes, "PROP", 4) == 0)
        return true;

    if (std::memcmp (bytes, "CPRP", 4) == 0)
    {
        juce::MemoryInputStream compressed (bytes + 4, data.getSize() - 4, false);
        juce::GZIPDecompressorInputStream gzip (compressed);
        juce::MemoryOutputStream decompressed;
        decompressed.writeFromInputStream (gzip, maxTermsFileBytes + 1);
        return decompressed.getDataSize() <= maxTermsFileBytes;
    }

    // The text as the reader sees it: a UTF-16 file converted to UTF-8, anything else byte
    // for byte (so text that is not UTF-8 is refused, as the reader would step past its end).
    if (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes))
    {
        const auto text = juce::String::createStringFromData (bytes, static_cast<int> (data.getSize()));
        return isSafeXmlText (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));
    }

    return isSafeXmlText (bytes, static_cast<int> (data.getSize()));
}

// Saving tries every value as XML, to store it as an element, which hands the value to
// the reader: a value with no '<' cannot start an element and is left at once; any other
// must pass the guard.
bool isSafeToWriteBack (const juce::String& value)
{
    return ! value.containsChar ('<')
        || isSafeXmlText (value.toRawUTF8(), static_cast<int> (value.getNumBytesAsUTF8()));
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

    // Keys that could not be written back safely (from a binary file, or a text value whose
    // escapes decode to hostile XML) are dropped rather than handed to the reader.
    auto& properties = settings->getAllProperties();

    for (int i = properties.size(); --i >= 0;)
        if (! isSafeToWriteBack (properties.getAllValues()[i]))
            properties.remove (i);

    const auto acceptedAt = juce::Time::getCurrentTime().toISO8601 (true);

    const auto writeRecord = [&]
    {
        settings->setValue ("termsVersion", currentTermsVersion);
        settings->setValue ("termsAcceptedAt", acceptedAt);
        return settings->saveIfNeeded();
    };

    // What is kept must also read back. Where the other keys would make the file unsafe to
    // read (too large, or too many elements once their values are stored as elements), the
    // record is written alone.
    if (writeRecord() && ! isSafeToRead (settings->getFile()))
    {
        settings->clear();
        writeRecord();
    }
}

} // namespace taluvero
