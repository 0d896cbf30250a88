/*
    The terms record: where the file lies, what counts as acceptance, what a save
    writes and keeps, and failing writes. Runs inside the temporary HOME.
*/
#include "TermsStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace taluvero
{
namespace
{

class TermsStoreTest : public testing::Test
{
protected:
    void SetUp() override { test::forgetTerms(); }
    void TearDown() override { test::forgetTerms(); }

    static void writeSettings (const juce::String& xmlText)
    {
        ASSERT_TRUE (test::termsFolder().createDirectory());
        ASSERT_TRUE (test::termsFile().replaceWithText (xmlText));
    }

    static juce::String valueInFile (const juce::String& key)
    {
        const auto xml = juce::parseXML (test::termsFile());
        if (xml == nullptr)
            return "<no file>";
        if (auto* e = xml->getChildByAttribute ("name", key))
            return e->getStringAttribute ("val");
        return "<no key>";
    }

    static juce::String propertiesWith (const juce::String& key, const juce::String& value)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"" + key + "\" val=\"" + value + "\"/>\n</PROPERTIES>\n";
    }
};

TEST_F (TermsStoreTest, FileLiesInTheUsersConfigurationFolder)
{
    const auto settings = openTermsSettings();
    EXPECT_EQ (settings->getFile(), test::termsFile());
    EXPECT_TRUE (test::termsFile().getFullPathName().endsWith ("/.config/Taluvero/Taluvero Voice.settings"));

}

TEST_F (TermsStoreTest, MissingFileMeansNotAcceptedAndCreatesNothing)
{
    EXPECT_FALSE (isTermsAccepted());
    EXPECT_FALSE (test::termsFile().exists());
    EXPECT_FALSE (test::termsFolder().exists());
}

TEST_F (TermsStoreTest, SaveIsReadBackAtOnce)
{
    const auto before = juce::Time::getCurrentTime();
    saveTermsAcceptance();
    const auto after = juce::Time::getCurrentTime();

    // Written before returning, not 3000 ms later.
    ASSERT_TRUE (test::termsFile().existsAsFile());
    EXPECT_TRUE (isTermsAccepted());
    EXPECT_EQ (valueInFile ("termsVersion"), "1.0");

    const auto xml = juce::parseXML (test::termsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    ASSERT_EQ (xml->getNumChildElements(), 2);
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("name"), "termsVersion");
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("name"), "termsAcceptedAt");

    // Local time with milliseconds and the UTC offset (or Z).
    const auto stamp = valueInFile ("termsAcceptedAt");
    EXPECT_TRUE (std::regex_match (stamp.toStdString(), std::regex (R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}([+-]\d{2}:\d{2}|Z))"))) << stamp;

    // It names the moment of the save (to the millisecond it carries).
    const auto parsed = juce::Time::fromISO8601 (stamp);
    EXPECT_GE (parsed.toMilliseconds(), before.toMilliseconds() - 1);
    EXPECT_LE (parsed.toMilliseconds(), after.toMilliseconds() + 1);
}

TEST_F (TermsStoreTest, TimeCarriesTheLocalOffset)
{
    const char* const oldTz = std::getenv ("TZ");
    const std::string saved = oldTz != nullptr ? oldTz : "";

    const std::pair<const char*, const char*> zones[] = { { "UTC0", "Z" }, { "BRT3", "-03:00" }, { "IST-5:30", "+05:30" } };

    for (const auto& [zone, suffix] : zones)
    {
        SCOPED_TRACE (zone);
        setenv ("TZ", zone, 1);
        tzset();
        saveTermsAcceptance();
        EXPECT_TRUE (valueInFile ("termsAcceptedAt").endsWith (suffix)) << valueInFile ("termsAcceptedAt");
    }

    if (oldTz != nullptr)
        setenv ("TZ", saved.c_str(), 1);
    else
        unsetenv ("TZ");
    tzset();
}

TEST_F (TermsStoreTest, OnlyTheExactVersionTextCounts)
{
    const std::pair<const char*, bool> cases[] = {
        { "1.0", true }, { "1.00", false }, { "1.0 ", false }, { " 1.0", false }, { "1", false },
        { "2.0", false }, { "1.1", false }, { "", false }, { "1,0", false }, { "1.0\n", false },
    };

    for (const auto& [value, accepted] : cases)
    {
        SCOPED_TRACE (std::string ("\"") + value + "\"");
        test::forgetTerms();
        writeSettings (propertiesWith ("termsVersion", juce::String (value).replace ("\n", "&#10;")));
        EXPECT_EQ (isTermsAccepted(), accepted);
    }
}

TEST_F (TermsStoreTest, KeyNamesAreCaseSensitive)
{
    for (const char* key : { "TermsVersion", "termsversion", "TERMSVERSION", "termsVersion " })
    {
        SCOPED_TRACE (key);
        test::forgetTerms();
        writeSettings (propertiesWith (key, "1.0"));
        EXPECT_FALSE (isTermsAccepted());
    }
}

TEST_F (TermsStoreTest, ReadingChangesNothingOnDisk)
{
    writeSettings (propertiesWith ("termsVersion", "2.0"));
    const auto before = test::termsFile().loadFileAsString();
    EXPECT_FALSE (isTermsAccepted());
    EXPECT_EQ (test::termsFile().loadFileAsString(), before);
}

TEST_F (TermsStoreTest, SavingKeepsOtherKeys)
{
    writeSettings ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                   "  <VALUE name=\"somethingElse\" val=\"kept\"/>\n"
                   "  <VALUE name=\"termsVersion\" val=\"0.9\"/>\n</PROPERTIES>\n");
    ASSERT_FALSE (isTermsAccepted());

    saveTermsAcceptance();
    EXPECT_TRUE (isTermsAccepted());
    EXPECT_EQ (valueInFile ("somethingElse"), "kept");
    EXPECT_EQ (valueInFile ("termsVersion"), "1.0");
}

TEST_F (TermsStoreTest, SavingAgainReplacesTheTime)
{
    saveTermsAcceptance();
    const auto first = valueInFile ("termsAcceptedAt");
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    saveTermsAcceptance();
    const auto second = valueInFile ("termsAcceptedAt");

    EXPECT_NE (first, second);
    EXPECT_GT (juce::Time::fromISO8601 (second), juce::Time::fromISO8601 (first));
    EXPECT_EQ (valueInFile ("termsVersion"), "1.0");
    EXPECT_EQ (juce::parseXML (test::termsFile())->getNumChildElements(), 2);
}

// Tests run as root, for whom permissions do not stop a write; instead the folder or the
// file is made impossible.
TEST_F (TermsStoreTest, UnwritableLocationFailsSilently)
{
    ASSERT_TRUE (test::blockTermsFolder());
    saveTermsAcceptance();
    EXPECT_FALSE (isTermsAccepted());
    EXPECT_TRUE (test::termsFolder().existsAsFile());

    // A folder where the file must go: the file cannot be written.
    test::forgetTerms();
    ASSERT_TRUE (test::termsFile().createDirectory());
    saveTermsAcceptance();
    EXPECT_FALSE (isTermsAccepted());
}

TEST_F (TermsStoreTest, CorruptFilesMeanNotAcceptedAndAreReplacedBySave)
{
    const char* const contents[] = {
        "",
        "garbage",
        "<PROPERTIES><VALUE name=\"termsVersion\" val=\"1.0\"",
        "<?xml version=\"1.0\"?><OTHER><VALUE name=\"termsVersion\" val=\"1.0\"/></OTHER>",
        "PROP\x01\x02\x03",
        "termsVersion=1.0",
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"termsVersion\" val=\"1.0\xff\"/></PROPERTIES>",
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"termsVersion\" val=\"1.0\"/><VALUE name=\"x\" val=\"&\xbb\x84",
    };

    for (const char* content : contents)
    {
        SCOPED_TRACE (content);
        test::forgetTerms();
        writeSettings (content);
        EXPECT_FALSE (isTermsAccepted());
        saveTermsAcceptance();
        EXPECT_TRUE (isTermsAccepted());
        EXPECT_EQ (valueInFile ("termsVersion"), "1.0");
    }
}

// The XML reader of JUCE 7 steps past the end of text on an unfinished character reference
// and recurses per nesting level; such files hold no record and are set aside. (A file that
// is not UTF-8 is read as Windows-1252 text, which the reader handles.)
TEST_F (TermsStoreTest, FilesTheXmlReaderCannotSafelyReadAreSetAside)
{
    std::string nested = "<PROPERTIES>";
    for (int i = 0; i < 100000; ++i)
        nested += "<VALUE>";

    const std::string contents[] = {
        "<?\?><T p=\"\"><P d=\"&\xf7\xbf\xbf\xbf",
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"termsVersion\" val=\"&#x",
        nested,
    };

    for (const auto& content : contents)
    {
        SCOPED_TRACE (content.substr (0, 80));
        test::forgetTerms();
        ASSERT_TRUE (test::termsFolder().createDirectory());
        ASSERT_TRUE (test::termsFile().replaceWithData (content.data(), content.size()));

        EXPECT_FALSE (isTermsAccepted());
        EXPECT_FALSE (test::termsFile().exists());

        saveTermsAcceptance();
        EXPECT_TRUE (isTermsAccepted());
    }
}

TEST_F (TermsStoreTest, OtherEncodingsAndFormatsJuceWritesAreRead)
{
    // JUCE's own binary properties format, as another JUCE program could have left it.
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsBinary;
        ASSERT_TRUE (test::termsFolder().createDirectory());
        juce::PropertiesFile binary (test::termsFile(), options);
        binary.setValue ("termsVersion", "1.0");
        ASSERT_TRUE (binary.save());
    }
    EXPECT_TRUE (isTermsAccepted());

    // UTF-16 text with its byte-order mark.
    test::forgetTerms();
    ASSERT_TRUE (test::termsFolder().createDirectory());
    ASSERT_TRUE (test::termsFile().replaceWithText (propertiesWith ("termsVersion", "1.0"), true, true, "\n"));
    EXPECT_TRUE (isTermsAccepted());
}

} // namespace
} // namespace taluvero
