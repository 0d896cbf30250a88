/*
    The terms record: where the file lies, what counts as acceptance, what a save
    writes and keeps, and failing writes. Runs inside the temporary HOME.
*/
#include "TermsStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <thread>
#include <vector>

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
// or on a byte that starts a UTF-8 sequence where the text ends, recurses per nesting level
// and expands declared entities without a bound; such files hold no record and are set aside.
TEST_F (TermsStoreTest, FilesTheXmlReaderCannotSafelyReadAreSetAside)
{
    std::string nested = "<PROPERTIES>";
    for (int i = 0; i < 100000; ++i)
        nested += "<VALUE>";

    const std::string contents[] = {
        "<?\?><T p=\"\"><P d=\"&\xf7\xbf\xbf\xbf",
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"termsVersion\" val=\"&#x",
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"termsVersion\" val=\"1.0\"/>\xf0",
        "<!DOCTYPE PROPERTIES [<!ENTITY a \"&xa;\">]><PROPERTIES><VALUE name=\"termsVersion\" val=\"&a;\"/></PROPERTIES>",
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

// Files as a damaged or hand-edited record may be left. The framework reads the whole file
// when the record is read, and on saving hands every value to the XML reader; none of these
// may crash, over-read, recurse without bound or stall, and accepting must leave a record
// that reads back. Every hostile value sits under the key "x".
std::string repeated (const std::string& piece, int count)
{
    std::string text;
    text.reserve (piece.size() * static_cast<std::size_t> (count));
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

std::string xmlRecordWith (const std::string& escapedValue)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"x\" val=\"" + escapedValue + "\"/>\n</PROPERTIES>\n";
}

// One of JUCE's binary properties formats, as another JUCE program could leave it.
void writeBinaryRecord (const std::vector<std::pair<juce::String, juce::String>>& values,
                        juce::PropertiesFile::StorageFormat format = juce::PropertiesFile::storeAsBinary)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = format;
    ASSERT_TRUE (test::termsFolder().createDirectory());
    juce::PropertiesFile binary (test::termsFile(), options);
    for (const auto& [key, value] : values)
        binary.setValue (key, value);
    ASSERT_TRUE (binary.save());
}

void writeRawRecord (const std::string& content)
{
    ASSERT_TRUE (test::termsFolder().createDirectory());
    ASSERT_TRUE (test::termsFile().replaceWithData (content.data(), content.size()));
}

struct DamagedRecord
{
    const char* what;
    std::function<void()> write;
    bool keptByRead; // small enough to be read: reading leaves it on disk
};

TEST_F (TermsStoreTest, DamagedFilesNeitherCrashNorStallAndAcceptingReplacesTheirRecord)
{
    const juce::String elements = juce::String (repeated ("<a>", 5000));

    const DamagedRecord cases[] = {
        { "text, 540 KB of escaped elements",       [] { writeRawRecord (xmlRecordWith (repeated ("&lt;a&gt;", 60000))); }, false },
        { "text, 45 KB of escaped elements",        [] { writeRawRecord (xmlRecordWith (repeated ("&lt;a&gt;", 5000))); }, true },
        { "text, unfinished reference once decoded",
          [] { writeRawRecord ("<PROPERTIES><VALUE name=\"x\" val=\"&lt;a&gt;&amp;#x\"/></PROPERTIES>"); }, true },
        { "text, 3.6 MB of escapes",                [] { writeRawRecord (xmlRecordWith (repeated ("&amp;", 720000))); }, false },
        { "binary, 150 KB of elements",             [] { writeBinaryRecord ({ { "x", juce::String (repeated ("<a>", 50000)) } }); }, false },
        { "binary, 15 KB of elements",              [elements] { writeBinaryRecord ({ { "x", elements } }); }, true },
        { "binary, unfinished reference",           [] { writeBinaryRecord ({ { "x", "<a>&#x" } }); }, true },
        { "binary, nesting in a short value",       [] { writeBinaryRecord ({ { "x", juce::String (repeated ("<a>", 300)) } }); }, true },
        { "compressed, over the limit once decompressed",
          [] { writeBinaryRecord ({ { "x", juce::String (repeated ("x", 1 << 20)) } }, juce::PropertiesFile::storeAsCompressedBinary); }, false },
        { "compressed, elements",
          [elements] { writeBinaryRecord ({ { "x", elements } }, juce::PropertiesFile::storeAsCompressedBinary); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::forgetTerms();
        c.write();
        ASSERT_TRUE (test::termsFile().existsAsFile());

        EXPECT_FALSE (isTermsAccepted());
        EXPECT_EQ (test::termsFile().existsAsFile(), c.keptByRead);

        saveTermsAcceptance();
        EXPECT_TRUE (isTermsAccepted());
        EXPECT_EQ (valueInFile ("termsVersion"), "1.0");
        EXPECT_EQ (valueInFile ("x"), "<no key>");
    }
}

// Reading a file just under the limit is allowed; one byte more and it is not parsed at all,
// even when it holds an acceptance.
TEST_F (TermsStoreTest, TheSizeLimitIsInclusive)
{
    const auto acceptedPadded = [] (int totalBytes)
    {
        const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"termsVersion\" val=\"1.0\"/>\n  <VALUE name=\"pad\" val=\"";
        const std::string tail = "\"/>\n</PROPERTIES>\n";
        return head + std::string (static_cast<std::size_t> (totalBytes) - head.size() - tail.size(), 'p') + tail;
    };

    writeRawRecord (acceptedPadded (maxTermsFileBytes));
    EXPECT_TRUE (isTermsAccepted());

    writeRawRecord (acceptedPadded (maxTermsFileBytes + 1));
    EXPECT_FALSE (isTermsAccepted());
}

// Keys another tool left are kept when they write back as they were read.
TEST_F (TermsStoreTest, OtherKeysThatWriteBackSafelyAreKept)
{
    const std::pair<juce::String, juce::String> kept[] = {
        { "plain", "Tom & Jerry" },
        { "element", "<a b=\"1\"><c>text</c></a>" },
        { "accents", juce::String::fromUTF8 ("Ol\xc3\xa1, \xe2\x82\xac") },
    };

    for (const bool binary : { false, true })
    {
        SCOPED_TRACE (binary ? "binary" : "text");
        test::forgetTerms();

        const std::vector<std::pair<juce::String, juce::String>> values (std::begin (kept), std::end (kept));
        if (binary)
        {
            writeBinaryRecord (values);
        }
        else
        {
            juce::PropertiesFile::Options options;
            ASSERT_TRUE (test::termsFolder().createDirectory());
            juce::PropertiesFile text (test::termsFile(), options);
            for (const auto& [key, value] : values)
                text.setValue (key, value);
            ASSERT_TRUE (text.save());
        }

        saveTermsAcceptance();
        ASSERT_TRUE (isTermsAccepted());

        const auto settings = openTermsSettings();
        for (const auto& [key, value] : values)
            EXPECT_EQ (settings->getValue (key), value) << key;
    }
}

// Values that are safe to read one at a time can still add up to a file that is not: more
// elements than the guard allows once values are stored as elements, or more bytes than
// the limit once every character outside ASCII is escaped. The record is then written alone.
TEST_F (TermsStoreTest, KeysThatWouldNotReadBackGiveWayToTheRecord)
{
    const DamagedRecord cases[] = {
        { "200 values that each become an element",
          []
          {
              std::string text = "<PROPERTIES>";
              for (int i = 0; i < 200; ++i)
                  text += "<VALUE name=\"k" + std::to_string (i) + "\" val=\"&lt;a/&gt;\"/>";
              writeRawRecord (text + "</PROPERTIES>");
          }, true },
        { "300 keys from a binary file",
          []
          {
              std::vector<std::pair<juce::String, juce::String>> values;
              for (int i = 0; i < 300; ++i)
                  values.emplace_back ("k" + juce::String (i), "v");
              writeBinaryRecord (values);
          }, true },
        { "40 KB of accented letters",
          [] { writeBinaryRecord ({ { "k", juce::String::fromUTF8 (repeated ("\xc3\xa9", 20000).c_str()) } }); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::forgetTerms();
        c.write();

        EXPECT_FALSE (isTermsAccepted());
        saveTermsAcceptance();
        EXPECT_TRUE (isTermsAccepted());

        const auto xml = juce::parseXML (test::termsFile());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getNumChildElements(), 2);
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
