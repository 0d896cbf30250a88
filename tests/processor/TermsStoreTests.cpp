/*
    The terms record: where the file lies, what counts as acceptance, what a save
    writes and keeps, failing writes, and a table of files as a damaged or
    hand-edited record may be: for each, whether it reads as accepted, that the
    read leaves it as it was, that accepting over it reads back as accepted, and
    which other keys the acceptance keeps. Runs inside the temporary HOME, also
    in the sanitizer tree.
*/
#include "TermsFiles.h"
#include "TermsStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <thread>
#include <vector>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
// ASan fills only the first 4 KiB of an allocation by default; the rest of a larger buffer
// often holds zeros, which end a read that runs past the text the framework read into it
// before it leaves the buffer. Filling all of it makes such a read go on to the buffer's
// end, where ASan reports it.
extern "C" const char* __asan_default_options() { return "max_malloc_fill_size=1048576"; }
#endif

namespace taluvero
{
namespace
{

using test::KeyValues;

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

// The keys of the record as read now, other than the two of the record, in their order.
std::vector<std::string> otherKeys()
{
    const auto settings = openTermsSettings();
    std::vector<std::string> keys;
    for (const auto& key : settings->getAllProperties().getAllKeys())
        if (key != "termsVersion" && key != "termsAcceptedAt")
            keys.push_back (key.toStdString());
    return keys;
}

std::vector<std::string> keysOf (const KeyValues& values)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : values)
        if (key != "termsVersion" && key != "termsAcceptedAt")
            keys.push_back (key);
    return keys;
}

// What is at the path: a file's bytes, or what else is there (not followed).
std::string whatIsAtThePath()
{
    namespace fs = std::filesystem;
    const fs::path path (test::termsFile().getFullPathName().toStdString());
    std::error_code error;

    const auto type = fs::symlink_status (path, error).type();

    if (type == fs::file_type::not_found) return "nothing";
    if (type == fs::file_type::symlink)   return "a link to " + fs::read_symlink (path, error).string();
    if (type == fs::file_type::fifo)      return "a FIFO";
    if (type == fs::file_type::directory) return "a folder";
    if (type == fs::file_type::regular)   return "a file of " + test::termsBytes();
    return "something else";
}

// isTermsAccepted, failing rather than hanging when it does not return within seconds (a read
// blocked on a FIFO is let go by opening the FIFO's other end).
bool readsAsAccepted()
{
    auto reading = std::async (std::launch::async, [] { return isTermsAccepted(); });

    if (reading.wait_for (std::chrono::seconds (10)) == std::future_status::timeout)
    {
        ADD_FAILURE() << "the read did not return";
        std::ofstream (test::termsFile().getFullPathName().toStdString()).put ('x');
    }

    return reading.get();
}

//==============================================================================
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
    taluvero::saveTermsAcceptance();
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

// The file is the one the framework's PropertiesFile writes for the same keys, byte for byte:
// only which keys go in, and in which order, is decided here.
TEST_F (TermsStoreTest, TheFileWrittenIsWhatTheFrameworkWrites)
{
    test::writeTermsBytes (test::xmlProperties ({ { "a", "1" }, { "element", "&lt;a b=&quot;1&quot;&gt;&lt;c&gt;t&lt;/c&gt;&lt;/a&gt;" },
                                                  { "long", std::string (200, 'l') }, { "accents", "Ol\xc3\xa1 &amp; \xe2\x82\xac" },
                                                  { "lines", "one&#10;two" } }));
    taluvero::saveTermsAcceptance();

    const auto scratch = test::termsFolder().getChildFile ("framework.settings");
    {
        juce::PropertiesFile framework (scratch, {});
        const auto ours = openTermsSettings();
        for (const char* key : { "termsVersion", "termsAcceptedAt", "a", "element", "long", "accents", "lines" })
            framework.setValue (key, ours->getValue (key, "<missing>"));
        ASSERT_TRUE (framework.save());
    }

    EXPECT_EQ (test::termsFile().loadFileAsString(), scratch.loadFileAsString());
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

    taluvero::saveTermsAcceptance();
    EXPECT_TRUE (isTermsAccepted());
    EXPECT_EQ (valueInFile ("somethingElse"), "kept");
    EXPECT_EQ (valueInFile ("termsVersion"), "1.0");
}

TEST_F (TermsStoreTest, SavingAgainReplacesTheTime)
{
    taluvero::saveTermsAcceptance();
    const auto first = valueInFile ("termsAcceptedAt");
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    taluvero::saveTermsAcceptance();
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
    taluvero::saveTermsAcceptance();
    EXPECT_FALSE (isTermsAccepted());
    EXPECT_TRUE (test::termsFolder().existsAsFile());

    // A folder where the file must go: the file cannot be written, and nothing is left beside it.
    test::forgetTerms();
    ASSERT_TRUE (test::termsFile().createDirectory());
    taluvero::saveTermsAcceptance();
    EXPECT_FALSE (isTermsAccepted());
    EXPECT_TRUE (test::termsFile().isDirectory());
    EXPECT_EQ (test::termsFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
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
        ASSERT_TRUE (test::writeTermsBytes (content));
        const auto before = whatIsAtThePath();

        EXPECT_FALSE (isTermsAccepted());
        EXPECT_EQ (whatIsAtThePath(), before);

        saveTermsAcceptance();
        EXPECT_TRUE (isTermsAccepted());
        EXPECT_EQ (valueInFile ("termsVersion"), "1.0");
    }
}

// Files the reader cannot read safely hold no record; they stay as they are until an
// acceptance replaces them.
TEST_F (TermsStoreTest, FilesTheReaderCannotSafelyReadAreLeftAsTheyAre)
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
        ASSERT_TRUE (test::writeTermsBytes (content));

        EXPECT_FALSE (isTermsAccepted());
        EXPECT_EQ (test::termsBytes(), content);

        saveTermsAcceptance();
        EXPECT_TRUE (isTermsAccepted());
        EXPECT_TRUE (otherKeys().empty());
    }
}

//==============================================================================
// The table: files as a damaged, unusual or hand-edited record may be, the issue's among them.
struct TermsFileCase
{
    std::string what;
    std::function<bool()> put;                       // puts it at the path
    bool readsAsAccepted;
    std::function<std::vector<std::string>()> kept;  // the other keys an acceptance keeps, in order
    KeyValues keptValues = {};                       // some of them, with the value they read back
};

std::function<bool()> bytes (std::string content)
{
    return [content] { return test::writeTermsBytes (content); };
}

std::function<std::vector<std::string>()> keys (std::vector<std::string> list)
{
    return [list] { return list; };
}

const auto none = keys ({});

// The issue's file: a root attribute that runs over the end of the first 8 KiB, with the
// character at `offset` (10,315 bytes for the euro sign at 8191), then the record.
std::string characterAcrossTheCut (const std::string& character, std::size_t offset)
{
    const std::string start = test::xmlHeader() + "<PROPERTIES note=\"";
    return start + std::string (offset - start.size(), 'p') + character + std::string (2000, 'q') + "\">\n"
         + "  <VALUE name=\"termsVersion\" val=\"1.0\"/>\n"
         + "  <VALUE name=\"termsAcceptedAt\" val=\"2024-05-01T10:00:00.000+02:00\"/>\n"
         + "  <VALUE name=\"x\" val=\"y\"/>\n</PROPERTIES>\n";
}

// The record, then a value that puts `piece` (a reference or a character) at `offset`.
std::string pieceInAValueAt (const std::string& piece, std::size_t offset)
{
    const auto start = test::xmlHeader() + "<PROPERTIES>\n  <VALUE name=\"termsVersion\" val=\"1.0\"/>\n  <VALUE name=\"x\" val=\"";
    return start + std::string (offset - start.size(), 'v') + piece + std::string (500, 'w') + "\"/>\n</PROPERTIES>\n";
}

std::string acceptedPadded (int totalBytes)
{
    const std::string head = test::xmlHeader() + "<PROPERTIES>\n  <VALUE name=\"termsVersion\" val=\"1.0\"/>\n  <VALUE name=\"pad\" val=\"";
    const std::string tail = "\"/>\n</PROPERTIES>\n";
    return head + std::string (static_cast<std::size_t> (totalBytes) - head.size() - tail.size(), 'p') + tail;
}

KeyValues numbered (const std::vector<std::string>& names, const std::string& value = "v")
{
    KeyValues values;
    for (const auto& name : names)
        values.emplace_back (name, value);
    return values;
}

// The issue's slow file: 9,519 short keys in 65,531 bytes of JUCE's binary form.
std::string issueBinaryKeys (bool withRecord)
{
    KeyValues values;
    for (int i = 0; i < 9519; ++i)
        values.emplace_back (i == 0 && withRecord ? "termsVersion" : std::to_string (i), i == 0 && withRecord ? "1.0" : "v");
    return test::binaryProperties (values);
}

std::string withElementValue (const std::string& element)
{
    auto text = test::xmlProperties (test::withRecord ({ { "a", "1" } }));
    return text.insert (text.rfind ("</PROPERTIES>"), "  <VALUE name=\"x\">" + element + "</VALUE>\n");
}

// The record and one other key after a construct the reader skips whole (a comment, a CDATA
// section, a processing instruction) that holds a bare '&', padded inside to at least
// `atLeast` bytes in all.
std::string recordAfter (const std::string& open, const std::string& close, std::size_t atLeast = 0)
{
    const auto head = test::xmlHeader() + "<PROPERTIES>\n  " + open + " terms & conditions: accepted on the studio PC ";
    const auto tail = close + "\n  <VALUE name=\"termsVersion\" val=\"1.0\"/>\n  <VALUE name=\"studio\" val=\"A\"/>\n</PROPERTIES>\n";
    const auto size = head.size() + tail.size();
    return head + std::string (atLeast > size ? atLeast - size : 0, '.') + tail;
}

// The file the framework's PropertiesFile writes (as XML) for these keys and values.
std::function<bool()> writtenByFramework (KeyValues values)
{
    return [values]
    {
        if (! test::termsFolder().createDirectory())
            return false;

        juce::PropertiesFile file (test::termsFile(), {});
        for (const auto& [key, value] : values)
            file.setValue (juce::String::fromUTF8 (key.c_str()), juce::String::fromUTF8 (value.c_str()));
        return file.save();
    };
}

// The record and a value stored as this element, after a value of padBytes bytes.
std::string elementValueAfter (std::size_t padBytes, const std::string& element)
{
    auto text = test::xmlProperties (test::withRecord ({ { "pad", std::string (padBytes, 'p') } }));
    return text.insert (text.rfind ("</PROPERTIES>"), "  <VALUE name=\"k\">" + element + "</VALUE>\n");
}

// A file from make (n) at the largest n the read admits (or, with beyond, one more).
std::function<bool()> atTheLimit (std::function<std::string (int)> make, int high, bool beyond = false)
{
    return [make, high, beyond]
    {
        const auto n = test::largestAccepted (make, [] { return isTermsAccepted(); }, 1, high);
        return n < high && test::writeTermsBytes (make (beyond ? n + 1 : n));
    };
}

std::vector<TermsFileCase> termsFileCases()
{
    const auto record = test::acceptedRecord();
    const KeyValues safeValues {
        { "ampersand", "R&amp;B &lt;live&gt;" }, { "comparison", "a &lt; b &amp; c" }, { "plain", "Tom &amp; Jerry" },
        { "heart", "&lt;3 you" }, { "accents", "Ol\xc3\xa1, \xe2\x82\xac" }, { "quote", "it's &quot;this&quot;" },
        { "element", "&lt;a b=&quot;1&quot;&gt;&lt;c&gt;text&lt;/c&gt;&lt;/a&gt;" },
    };
    const KeyValues safeValuesRead {
        { "ampersand", "R&B <live>" }, { "comparison", "a < b & c" }, { "plain", "Tom & Jerry" }, { "heart", "<3 you" },
        { "accents", "Ol\xc3\xa1, \xe2\x82\xac" }, { "quote", "it's \"this\"" }, { "element", "<a b=\"1\"><c>text</c></a>" },
    };

    std::vector<std::string> plain253, plain255;
    for (int i = 0; i < 255; ++i)
        (i < 253 ? plain253 : plain255).push_back (std::string ("setting").append (std::to_string (i)));
    plain255.insert (plain255.begin(), plain253.begin(), plain253.end());

    std::vector<std::string> elementKeys;
    for (int i = 0; i < 300; ++i)
        elementKeys.push_back (std::string ("e").append (std::to_string (i)));

    // Each value becomes an element when written: 1 root, 2 record and 2 per key.
    const auto elementsThatFit = static_cast<std::size_t> ((512 - 3) / 2);

    std::vector<TermsFileCase> cases {
        // Ordinary files.
        { "the record this system writes", bytes (test::xmlProperties (record)), true, none },
        { "the record and other keys", bytes (test::xmlProperties (test::withRecord ({ { "a", "1" }, { "b", "2" } }))), true, keys ({ "a", "b" }) },
        { "an empty file", bytes (""), false, none },
        { "a file of two bytes", bytes ("<P"), false, none },
        { "the record in JUCE's binary form, and another key", bytes (test::binaryProperties (test::withRecord ({ { "a", "\xc3\xa9" } }))), true, keys ({ "a" }), { { "a", "\xc3\xa9" } } },
        { "the record in JUCE's compressed form, and another key", bytes (test::binaryProperties (test::withRecord ({ { "a", "1" } }), true)), true, keys ({ "a" }) },

        // Constructs the reader skips whole, with a bare '&' in them: at most 8 KiB, which the
        // framework reads, and over, which is read here; the first 8 KiB end inside them.
        { "the issue's comment: terms & conditions", bytes (recordAfter ("<!--", "-->")), true, keys ({ "studio" }), { { "studio", "A" } } },
        { "a CDATA section with a bare '&'", bytes (recordAfter ("<![CDATA[", "]]>")), true, keys ({ "studio" }), { { "studio", "A" } } },
        { "a processing instruction with a bare '&'", bytes (recordAfter ("<?note", "?>")), true, keys ({ "studio" }), { { "studio", "A" } } },
        { "a comment with a bare '&', over 8 KiB", bytes (recordAfter ("<!--", "-->", 10000)), true, keys ({ "studio" }), { { "studio", "A" } } },
        { "a CDATA section with a bare '&', over 8 KiB", bytes (recordAfter ("<![CDATA[", "]]>", 10000)), true, keys ({ "studio" }), { { "studio", "A" } } },
        { "a processing instruction with a bare '&', over 8 KiB", bytes (recordAfter ("<?note", "?>", 10000)), true, keys ({ "studio" }), { { "studio", "A" } } },
        { "a comment with a bare '&' before the root",
          bytes ("<!-- R & B -->\n" + test::xmlProperties (test::withRecord ({ { "studio", "A" } }))), true, keys ({ "studio" }), { { "studio", "A" } } },
        { "a bare '&' after a comment", bytes (recordAfter ("<!-- note -->", "&")), false, none },
        { "the issue's commented-out header before the root",
          bytes ("<!-- <?xml version=\"1.0\" encoding=\"UTF-8\"?> -->\n" + test::xmlProperties (test::withRecord ({ { "studio", "A" } })).substr (test::xmlHeader().size())),
          true, keys ({ "studio" }), { { "studio", "A" } } },
        { "an instruction in a CDATA section, then text", bytes (recordAfter ("<![CDATA[ <?x?>", "]]>")), true, keys ({ "studio" }), { { "studio", "A" } } },
        { "an instruction in a comment, then text, over 8 KiB", bytes (recordAfter ("<!-- <?x?>", "-->", 10000)), true, keys ({ "studio" }), { { "studio", "A" } } },

        // Values stored as XML with an element right after text, which the framework's single-line
        // writer crashes on as it reads them; read here instead, and written back as elements.
        { "the issue's file: a value stored as XML with text before an element",
          bytes (test::xmlHeader() + "<PROPERTIES>\n  <VALUE name=\"termsVersion\" val=\"1.0\"/>\n  <VALUE name=\"k\"><a>t<b><c/></b></a></VALUE>\n</PROPERTIES>\n"),
          true, keys ({ "k" }), { { "k", "<a>t<b><c/></b></a>" } } },
        { "the same over 8 KiB", bytes (elementValueAfter (9000, "<a>t<b><c/></b></a>")), true, keys ({ "pad", "k" }), { { "k", "<a>t<b><c/></b></a>" } } },
        { "an element after text deeper down",
          bytes (elementValueAfter (10, "<a><b x=\"1\">t<c><d/>u<e/></c></b></a>")), true, keys ({ "pad", "k" }), { { "k", "<a><b x=\"1\">t<c><d/>u<e/></c></b></a>" } } },
        { "an element with long attributes after text",
          bytes (elementValueAfter (10, "<a>t<b one=\"" + std::string (70, 'o') + "\" two=\"2\"/></a>")), true, keys ({ "pad", "k" }),
          { { "k", "<a>t<b one=\"" + std::string (70, 'o') + "\" two=\"2\"/></a>" } } },
        { "text, an element, text", bytes (elementValueAfter (10, "<a>t<b/>u &amp; &#233;</a>")), true, keys ({ "pad", "k" }), { { "k", "<a>t<b/>u &amp; &#233;</a>" } } },
        { "the same value in JUCE's binary form", bytes (test::binaryProperties (test::withRecord ({ { "k", "<a>t<b><c/></b></a>" } }))), true, keys ({ "k" }),
          { { "k", "<a>t<b><c/></b></a>" } } },

        // Files the framework writes, whose references the reader takes in linear time or
        // within a few milliseconds.
        { "the framework's own file: \"Don't edit\" and 50 values of 100 '<' (21.6 KB)",
          writtenByFramework ([]
          {
              KeyValues values { { "termsVersion", "1.0" }, { "note", "Don't edit" } };
              for (int i = 0; i < 50; ++i)
                  values.emplace_back (std::string ("v").append (std::to_string (i)), std::string (100, '<'));
              return values;
          }()),
          true, [] { return otherKeys(); }, { { "note", "Don't edit" }, { "v49", std::string (100, '<') } } },
        { "the framework's own file: a value stored as XML whose text is 5,000 Cyrillic letters",
          writtenByFramework ({ { "termsVersion", "1.0" }, { "note", "<note>" + test::repeated ("\xd0\x94", 5000) + "</note>" } }), true, keys ({ "note" }),
          { { "note", "<note>" + test::repeated ("&#1044;", 5000) + "</note>" } } }, // as the framework turns it back into text
        { "the framework's own file: a value of 5,000 Cyrillic letters",
          writtenByFramework ({ { "termsVersion", "1.0" }, { "name", test::repeated ("\xd0\x94", 5000) } }), true, keys ({ "name" }),
          { { "name", test::repeated ("\xd0\x94", 5000) } } },
        { "text after a processing instruction, which the reader would never finish", bytes (recordAfter ("<?note", "?>text")), false, none },

        // 1. Files the read refuses stay as they are; an acceptance replaces them with the record.
        { "the issue's 70 KB file: the record and a 70,000-character value",
          bytes (test::xmlProperties ({ { "termsVersion", "1.0" }, { "note", std::string (70000, 'n') } })), false, none },
        { "binary, over the size limit", bytes (test::binaryProperties (test::withRecord ({ { "note", std::string (70000, 'n') } }))), false, none },
        { "compressed, over the size limit once inflated", bytes (test::binaryProperties (test::withRecord ({ { "note", std::string (1 << 20, 'n') } }), true)), false, none },
        { "a document type declaration", bytes ("<!DOCTYPE PROPERTIES>" + test::xmlProperties (record).substr (test::xmlHeader().size())), false, none },
        { "a &#0; reference", bytes (test::xmlProperties (test::withRecord ({ { "note", "a&#0;b" } }))), false, none },
        { "text, 540 KB of escaped elements", bytes (test::xmlProperties (test::withRecord ({ { "x", test::repeated ("&lt;a&gt;", 60000) } }))), false, none },
        { "binary, 150 KB of elements", bytes (test::binaryProperties (test::withRecord ({ { "x", test::repeated ("<a>", 50000) } }))), false, none },
        { "exactly the size limit", bytes (acceptedPadded (maxTermsFileBytes)), true, none }, // written, the record would take it over
        { "the size limit less 1 KiB", bytes (acceptedPadded (maxTermsFileBytes - 1024)), true, keys ({ "pad" }) },
        { "a byte over the size limit", bytes (acceptedPadded (maxTermsFileBytes + 1)), false, none },

        // 2. The framework first parses the first 8 KiB alone (and of UTF-16 text, only those).
        { "the issue's file: a euro sign cut at the end of the first 8 KiB", bytes (characterAcrossTheCut ("\xe2\x82\xac", 8191)), true, keys ({ "x" }) },
        { "a euro sign cut after two bytes", bytes (characterAcrossTheCut ("\xe2\x82\xac", 8190)), true, keys ({ "x" }) },
        { "a euro sign just inside the first 8 KiB", bytes (characterAcrossTheCut ("\xe2\x82\xac", 8189)), true, keys ({ "x" }) },
        { "a euro sign just after the first 8 KiB", bytes (characterAcrossTheCut ("\xe2\x82\xac", 8192)), true, keys ({ "x" }) },
        { "a four-byte character cut after two bytes", bytes (characterAcrossTheCut ("\xf0\x9f\x98\x80", 8190)), true, keys ({ "x" }) },
        { "a four-byte character cut after three bytes", bytes (characterAcrossTheCut ("\xf0\x9f\x98\x80", 8189)), true, keys ({ "x" }) },
        { "a reference cut at the end of the first 8 KiB", bytes (pieceInAValueAt ("&amp;", 8190)), true, keys ({ "x" }) },
        { "an unfinished reference at the end of the first 8 KiB", bytes (pieceInAValueAt ("&#x", 8189)), false, none },
        { "a character cut at the end of the first 8 KiB in a value", bytes (pieceInAValueAt ("\xe2\x82\xac", 8191)), true, keys ({ "x" }) },
        { "UTF-16, 10 KB: the record and two other keys",
          bytes (test::utf16 (test::xmlProperties (test::withRecord ({ { "note", std::string (4000, 'n') }, { "other", "\xc3\xa9 \xf0\x9f\x98\x80" } })))),
          true, keys ({ "note", "other" }), { { "other", "\xc3\xa9 \xed\xa0\xbd\xed\xb8\x80" } } }, // unit by unit, as the framework converts UTF-16
        { "UTF-16 big-endian, 10 KB", bytes (test::utf16 (test::xmlProperties (test::withRecord ({ { "note", std::string (4000, 'n') } })), true)), true, keys ({ "note" }) },
        { "UTF-16 under 8 KiB", bytes (test::utf16 (test::xmlProperties (test::withRecord ({ { "note", "n" } })))), true, keys ({ "note" }) },
        { "UTF-16 over 8 KiB whose first 8 KiB end inside a reference",
          bytes (test::utf16 (pieceInAValueAt ("&amp;", 4094))), true, keys ({ "x" }) },
        { "UTF-16 at the size limit", bytes (test::utf16 (acceptedPadded (maxTermsFileBytes / 2 - 1))), true, keys ({ "pad" }) },

        // 4. Files the framework would take long to read.
        { "the issue's binary file: 9,519 short keys in 65,531 bytes", bytes (issueBinaryKeys (false)), false, none },
        { "the same with the record among its keys", bytes (issueBinaryKeys (true)), false, none },
        { "binary: the most short keys the read admits, with the record",
          atTheLimit ([] (int n) { return test::binaryProperties (test::withRecord (numbered (test::numberedKeys (n)))); }, 5000), true,
          [] { return otherKeys(); } }, // all of them (read before accepting: see below)
        { "binary: one short key more", atTheLimit ([] (int n) { return test::binaryProperties (test::withRecord (numbered (test::numberedKeys (n)))); }, 5000, true), false, none },
        { "text: the most long keys sharing their start the read admits",
          atTheLimit ([] (int n) { return test::xmlProperties (test::withRecord (numbered (test::numberedKeys (n, 60, true)))); }, 2000), true,
          [] { return otherKeys(); } },
        { "text: one long key more", atTheLimit ([] (int n) { return test::xmlProperties (test::withRecord (numbered (test::numberedKeys (n, 60, true)))); }, 2000, true), false, none },
        // Written back, every level is indented two more: 500 levels would take some 500 KB.
        { "an element value nested to the element limit", atTheLimit ([] (int n) { return withElementValue (test::repeated ("<a>", n) + test::repeated ("</a>", n)); }, 2000), true,
          keys ({ "a" }) },
        { "an element value nested 150 levels", bytes (withElementValue (test::repeated ("<a>", 150) + test::repeated ("</a>", 150))), true, keys ({ "a", "x" }) },
        { "nested one level deeper", atTheLimit ([] (int n) { return withElementValue (test::repeated ("<a>", n) + test::repeated ("</a>", n)); }, 2000, true), false, none },
        { "the most references the read admits in a value", atTheLimit ([] (int n) { return test::xmlProperties (test::withRecord ({ { "x", test::repeated ("x&lt;", n) } })); }, 20000), true,
          keys ({ "x" }) },
        { "one reference more", atTheLimit ([] (int n) { return test::xmlProperties (test::withRecord ({ { "x", test::repeated ("x&lt;", n) } })); }, 20000, true), false, none },
        { "a close tag without a '>' after it, 500 levels deep",
          bytes (test::xmlProperties (record).substr (0, test::xmlProperties (record).rfind ("</PROPERTIES>")) + test::repeated ("<a>", 500) + "</" + std::string (60000, 'y')), false, none },

        // 5. What an acceptance keeps.
        { "values that read back and write back as they are", bytes (test::xmlProperties (test::withRecord (safeValues))), true, keys (keysOf (safeValues)), safeValuesRead },
        { "the issue's 255 plain keys (8 KB), accepted", bytes (test::xmlProperties (test::withRecord (numbered (plain253)))), true, keys (plain253) },
        { "255 plain keys and the record", bytes (test::xmlProperties (test::withRecord (numbered (plain255)))), true, keys (plain255) },
        { "a value the writer would hand to the reader unfinished",
          bytes (test::xmlProperties (test::withRecord ({ { "a", "1" }, { "broken", "&lt;a&gt;&amp;#x" }, { "b", "2" } }))), true, keys ({ "a", "b" }) },
        { "a value nested too deep to write back",
          bytes (test::xmlProperties (test::withRecord ({ { "a", "1" }, { "deep", test::repeated ("&lt;a&gt;", 600) }, { "b", "2" } }))), true, keys ({ "a", "b" }) },
        { "a short value nested below the limit, written back as text",
          bytes (test::binaryProperties (test::withRecord ({ { "x", test::repeated ("<a>", 300) } }))), true, keys ({ "x" }), { { "x", test::repeated ("<a>", 300) } } },
        { "a value of 30,000 accented letters (180 KB once escaped), then a short one",
          bytes (test::binaryProperties (test::withRecord ({ { "accents", test::repeated ("\xc3\xa9", 30000) }, { "after", "1" } }))), true, keys ({ "after" }) },
        { "a binary value written back at 6,000 references, then a short one",
          bytes (test::binaryProperties (test::withRecord ({ { "many", test::repeated ("x<", 6000) }, { "after", "1" } }))), true, keys ({ "many", "after" }),
          { { "many", test::repeated ("x<", 6000) } } },
        { "a binary value rebuilt at too many references once escaped, then a short one",
          bytes (test::binaryProperties (test::withRecord ({ { "many", test::repeated ("x<", 8000) }, { "after", "1" } }))), true, keys ({ "after" }) },
        { "300 values that each become an element",
          bytes (test::xmlProperties (test::withRecord (numbered (elementKeys, "&lt;a/&gt;")))), true,
          keys (std::vector<std::string> (elementKeys.begin(), elementKeys.begin() + static_cast<std::ptrdiff_t> (elementsThatFit))) },

        // The text check.
        { "an unfinished reference at the end", bytes (test::xmlProperties (record) + "<VALUE name=\"x\" val=\"&#x"), false, none },
        { "a UTF-8 lead byte at the end", bytes (test::xmlProperties (record) + "\xf0"), false, none },
        { "an overlong zero (C0 80) in a value", bytes (test::xmlProperties (test::withRecord ({ { "x", "a\xc0\x80" "b" } }))), false, none },
        { "binary, a value that is not UTF-8", bytes (test::binaryProperties (test::withRecord ({ { "x", "\xc9" } }))), false, none },
        { "binary, the lowest key count", bytes (std::string ("PROP\x00\x00\x00\x80", 8) + "termsVersion" + std::string (1, '\0') + "1.0" + std::string (1, '\0')), false, none },
    };

#if ! JUCE_WINDOWS
    // 3. What is not a regular file is not opened.
    const auto link = [] (const char* target)
    {
        return [target]
        {
            std::error_code error;
            std::filesystem::create_symlink (target, test::termsFile().getFullPathName().toStdString(), error);
            return ! error;
        };
    };
    const auto elsewhere = test::termsFolder().getSiblingFile ("elsewhere.settings");

    cases.push_back ({ "a link to /dev/zero", [link] { return test::termsFolder().createDirectory() && link ("/dev/zero")(); }, false, none });
    cases.push_back ({ "a link to nothing", [link] { return test::termsFolder().createDirectory() && link ("/nowhere/at/all")(); }, false, none });
    cases.push_back ({ "a link to an accepted record elsewhere",
                       [link, elsewhere]
                       {
                           const auto text = test::xmlProperties (test::withRecord ({ { "a", "1" } }));
                           static std::string target;
                           target = elsewhere.getFullPathName().toStdString();
                           return elsewhere.replaceWithText (text) && test::termsFolder().createDirectory() && link (target.c_str())();
                       },
                       true, keys ({ "a" }) });
    cases.push_back ({ "a FIFO", []
                       {
                           return test::termsFolder().createDirectory()
                               && mkfifo (test::termsFile().getFullPathName().toRawUTF8(), 0600) == 0;
                       },
                       false, none });
#endif

    return cases;
}

TEST_F (TermsStoreTest, EveryFileReadsWithoutChangeAndAcceptingOverItReadsBack)
{
    ASSERT_EQ (issueBinaryKeys (false).size(), 65531u); // the issue's file, byte for byte in size

    for (const auto& c : termsFileCases())
    {
        SCOPED_TRACE (c.what);
        test::forgetTerms();
        ASSERT_TRUE (c.put());

        const auto before = whatIsAtThePath();
        const auto started = std::chrono::steady_clock::now();

        EXPECT_EQ (readsAsAccepted(), c.readsAsAccepted);
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (5));
        openTermsSettings().reset();
        EXPECT_EQ (whatIsAtThePath(), before);

        const auto expectedKeys = c.kept(); // before accepting, for the cases that keep all they had

        saveTermsAcceptance();
        EXPECT_TRUE (readsAsAccepted());
        EXPECT_EQ (otherKeys(), expectedKeys);

        const auto settings = openTermsSettings();
        for (const auto& [key, value] : c.keptValues)
        {
            const auto got = settings->getValue (key).toStdString();
            EXPECT_TRUE (got == value) << key << " reads back as \"" << got.substr (0, 100) << "\" (" << got.size() << " bytes), not \""
                                       << value.substr (0, 100) << "\" (" << value.size() << " bytes)";
        }
    }

    test::forgetTerms();
    test::termsFolder().getSiblingFile ("elsewhere.settings").deleteFile();
}

// The size limit is inclusive: an accepted file of exactly the limit reads as accepted.
TEST_F (TermsStoreTest, TheSizeLimitIsInclusive)
{
    ASSERT_TRUE (test::writeTermsBytes (acceptedPadded (maxTermsFileBytes)));
    EXPECT_TRUE (isTermsAccepted());

    ASSERT_TRUE (test::writeTermsBytes (acceptedPadded (maxTermsFileBytes + 1)));
    EXPECT_FALSE (isTermsAccepted());
}

// Keys another tool left are kept when they write back as they were read, in both JUCE forms.
TEST_F (TermsStoreTest, OtherKeysThatWriteBackSafelyAreKept)
{
    const std::pair<juce::String, juce::String> kept[] = {
        { "plain", "Tom & Jerry" },
        { "ampersand", "R&B <live>" },
        { "comparison", "a < b & c" },
        { "element", "<a b=\"1\"><c>text</c></a>" },
        { "accents", juce::String::fromUTF8 ("Ol\xc3\xa1, \xe2\x82\xac") },
        { "lines", "one\ntwo\r\nthree" },
    };

    for (const bool binary : { false, true })
    {
        SCOPED_TRACE (binary ? "binary" : "text");
        test::forgetTerms();

        juce::PropertiesFile::Options options;
        options.storageFormat = binary ? juce::PropertiesFile::storeAsBinary : juce::PropertiesFile::storeAsXML;
        ASSERT_TRUE (test::termsFolder().createDirectory());
        {
            juce::PropertiesFile other (test::termsFile(), options);
            for (const auto& [key, value] : kept)
                other.setValue (key, value);
            ASSERT_TRUE (other.save());
        }

        saveTermsAcceptance();
        ASSERT_TRUE (isTermsAccepted());

        const auto settings = openTermsSettings();
        for (const auto& [key, value] : kept)
            EXPECT_EQ (settings->getValue (key), value) << key;
    }
}

// A file the read admits with as many keys as it allows, but without the record: accepting
// adds the record's two keys, so the last keys give way, and only they.
TEST_F (TermsStoreTest, KeysGiveWayOnlyWhereTheWrittenFileWouldPassALimit)
{
    const auto make = [] (int n) { return test::binaryProperties (numbered (test::numberedKeys (n))); };
    const auto admitted = [] { return openTermsSettings()->getAllProperties().size() > 0; };
    const auto n = test::largestAccepted (make, admitted, 1, 5000);
    ASSERT_LT (n, 5000);

    ASSERT_TRUE (test::writeTermsBytes (make (n)));
    ASSERT_EQ (openTermsSettings()->getAllProperties().size(), n);
    taluvero::saveTermsAcceptance();
    ASSERT_TRUE (isTermsAccepted());

    const auto all = test::numberedKeys (n);
    const auto keptKeys = otherKeys();
    ASSERT_LT (keptKeys.size(), all.size());
    EXPECT_GE (keptKeys.size(), all.size() - 3);
    EXPECT_TRUE (std::equal (keptKeys.begin(), keptKeys.end(), all.begin()));

    // The written file itself is one the read admits (with what was kept, it is at the limit).
    EXPECT_EQ (static_cast<std::size_t> (openTermsSettings()->getAllProperties().size()), keptKeys.size() + 2);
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

    // And over 8 KiB, which the framework alone would read cut short.
    test::forgetTerms();
    ASSERT_TRUE (test::termsFolder().createDirectory());
    ASSERT_TRUE (test::termsFile().replaceWithText (propertiesWith ("termsVersion", "1.0").replace ("<PROPERTIES>", "<PROPERTIES>" + juce::String::repeatedString (" ", 9000)),
                                                    true, true, "\n"));
    EXPECT_GT (test::termsFile().getSize(), 16000);
    EXPECT_TRUE (isTermsAccepted());
}

} // namespace
} // namespace taluvero
