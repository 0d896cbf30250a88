/*
    The terms record: where the file lies, what counts as acceptance, what a save
    writes and keeps (the record first, then the other keys in the file's
    order), failing writes, the size bound, and a table of files as a damaged,
    unusual or hand-edited record may be: for each, whether it reads as
    accepted (without a crash or a hang), that the read leaves it as it was,
    that accepting over it reads back as accepted, and which other keys the
    acceptance keeps, with which values. Runs inside the temporary HOME, also in
    the sanitizer tree.
*/
#include "OutsideXml.h"
#include "SettingsFile.h"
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
#include <map>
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

// The keys the file at the path holds now, other than the two of the record, in the file's
// order (openTermsSettings holds them in another).
std::vector<std::string> otherKeys()
{
    const SettingsRead read (test::termsFile(), maxTermsFileBytes);
    std::vector<std::string> keys;
    for (const auto& [key, value] : read.getEntries())
        if (key != "termsVersion" && key != "termsAcceptedAt")
            keys.emplace_back (key);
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
    EXPECT_TRUE (test::termsFile().getFullPathName().endsWith ("/.config/Taluvero/Taluvero Voice.settings"));
    saveTermsAcceptance();
    EXPECT_TRUE (test::termsFile().existsAsFile());
    EXPECT_EQ (test::termsFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// The file object openTermsSettings gives holds the keys read, with the options of the record,
// and is tied to no file: whatever its owner does with it, it writes nothing.
TEST_F (TermsStoreTest, TheFileObjectHoldsTheKeysReadAndIsTiedToNoFile)
{
    test::writeTermsBytes (test::xmlProperties (test::withRecord ({ { "b", "2" }, { "a", "&lt;1&gt;" }, { "B", "3" } })));
    const auto before = test::termsBytes();

    {
        const auto settings = openTermsSettings();
        EXPECT_EQ (settings->getFile(), juce::File());
        EXPECT_EQ (settings->getValue ("termsVersion"), "1.0");
        EXPECT_EQ (settings->getValue ("a"), "<1>");
        EXPECT_EQ (settings->getValue ("b"), "2");
        EXPECT_EQ (settings->getValue ("B"), "3"); // keys are case-sensitive
        EXPECT_EQ (settings->getAllProperties().size(), 5);

        settings->setValue ("termsVersion", "2.0");
        EXPECT_FALSE (settings->saveIfNeeded());
        EXPECT_FALSE (settings->save());
    }

    EXPECT_EQ (test::termsBytes(), before);
    EXPECT_TRUE (isTermsAccepted());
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

// Files that hold no record the reader takes: text that is not well-formed, nested past the
// depth bound, or naming the version only through an entity the file itself declares (not
// expanded). No crash, no hang; they stay as they are, and an acceptance leaves the record
// alone in their place.
TEST_F (TermsStoreTest, FilesWithoutARecordTheReaderTakesAreLeftAsTheyAre)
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
    bool keepsWhatFits = false;                      // it keeps of those only the first that fit the bound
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

// The issue's costly file: the record, then 510 nested elements, then 511 unfinished
// instructions, filled with '?' to 65,500 bytes. Escaped inside a value, it is the same shape
// as text.
std::string nestedThenInstructions (bool escapedInAValue)
{
    const auto open = escapedInAValue ? std::string ("&lt;a&gt;") : std::string ("<a>");
    const auto instruction = escapedInAValue ? std::string ("&lt;?") : std::string ("<?");
    const auto record = test::xmlProperties (test::acceptedRecord());
    auto text = record.substr (0, record.rfind ("</PROPERTIES>"));
    text += escapedInAValue ? "  <VALUE name=\"x\" val=\"" : "";
    text += test::repeated (open, 510) + test::repeated (instruction, 511);
    const std::string tail = escapedInAValue ? "\"/>\n</PROPERTIES>\n" : "";
    return text + std::string (65500 - text.size() - tail.size(), '?') + tail;
}

// The value nestedThenInstructions puts in a value, as it reads.
std::string nestedThenInstructionsValue()
{
    const auto file = nestedThenInstructions (true);
    const auto start = file.find ("val=\"&lt;a") + 5;
    const auto count = file.rfind ('"') - start - test::repeated ("&lt;a&gt;", 510).size() - test::repeated ("&lt;?", 511).size();
    return test::repeated ("<a>", 510) + test::repeated ("<?", 511) + std::string (count, '?');
}

// n nested elements as the framework writes them on one line: the innermost one empty.
std::string nestedValue (int n)
{
    return test::repeated ("<a>", n - 1) + "<a/>" + test::repeated ("</a>", n - 1);
}

// The bytes the key takes in a file written as the framework writes it.
std::size_t entryBytes (const std::string& key, const std::string& value)
{
    const auto oneKey = [] (const std::string& k, const std::string& v)
    {
        SettingsXmlText text (1 << 20);
        text.add (k, v);
        return text.finish().size();
    };
    return oneKey (key, value) - oneKey ("a", "") + std::string ("\r\n  <VALUE name=\"a\" val=\"\"/>").size();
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

    // Values that begin with '<' but are no element: the framework's own save keeps them.
    const KeyValues notElements { { "heart", "<3 you & me" }, { "mix", "<b>R&B</b> mix" }, { "php", "<?php echo 1; ?> done" },
                                  { "spaced", "<a  b='1'/>" }, { "junk", "<a/>junk" }, { "unfinished", "<a>&#x" } };
    KeyValues notElementsEscaped;
    for (const auto& [key, value] : notElements)
        notElementsEscaped.emplace_back (key, test::escapedForAttribute (value));

    std::vector<std::string> plain253, plain255;
    for (int i = 0; i < 255; ++i)
        (i < 253 ? plain253 : plain255).push_back (std::string ("setting").append (std::to_string (i)));
    plain255.insert (plain255.begin(), plain253.begin(), plain253.end());

    std::vector<std::string> elementKeys;
    for (int i = 0; i < 300; ++i)
        elementKeys.push_back (std::string ("e").append (std::to_string (i)));

    const auto allItHad = [] { return otherKeys(); }; // read before accepting

    std::vector<TermsFileCase> cases {
        // Ordinary files.
        { "the record this system writes", bytes (test::xmlProperties (record)), true, none },
        { "the record and other keys", bytes (test::xmlProperties (test::withRecord ({ { "b", "1" }, { "a", "2" } }))), true, keys ({ "b", "a" }) },
        { "an empty file", bytes (""), false, none },
        { "a file of two bytes", bytes ("<P"), false, none },
        { "the record in JUCE's binary form, and another key", bytes (test::binaryProperties (test::withRecord ({ { "a", "\xc3\xa9" } }))), true, keys ({ "a" }), { { "a", "\xc3\xa9" } } },
        { "the record in JUCE's compressed form, and another key", bytes (test::binaryProperties (test::withRecord ({ { "a", "1" } }), true)), true, keys ({ "a" }) },

        // Comments, CDATA sections and instructions with a bare '&' in them, which the reader
        // skips whole, whatever their size.
        { "the issue's comment: terms & conditions", bytes (recordAfter ("<!--", "-->")), true, keys ({ "studio" }), { { "studio", "A" } } },
        { "a CDATA section with a bare '&'", bytes (recordAfter ("<![CDATA[", "]]>")), true, keys ({ "studio" }), { { "studio", "A" } } },
        { "a processing instruction with a bare '&'", bytes (recordAfter ("<?note", "?>")), true, keys ({ "studio" }), { { "studio", "A" } } },
        { "a comment with a bare '&', over 8 KiB", bytes (recordAfter ("<!--", "-->", 10000)), true, keys ({ "studio" }), { { "studio", "A" } } },
        { "a CDATA section with a bare '&', over 8 KiB", bytes (recordAfter ("<![CDATA[", "]]>", 10000)), true, keys ({ "studio" }), { { "studio", "A" } } },
        { "a processing instruction with a bare '&', over 8 KiB", bytes (recordAfter ("<?note", "?>", 10000)), true, keys ({ "studio" }), { { "studio", "A" } } },
        { "a comment with a bare '&' before the root",
          bytes ("<!-- R & B -->\n" + test::xmlProperties (test::withRecord ({ { "studio", "A" } }))), true, keys ({ "studio" }), { { "studio", "A" } } },
        // pugixml takes a '&' that starts no reference as text: text between the keys.
        { "a bare '&' after a comment", bytes (recordAfter ("<!-- note -->", "&")), true, keys ({ "studio" }), { { "studio", "A" } } },
        { "the issue's commented-out header before the root",
          bytes ("<!-- <?xml version=\"1.0\" encoding=\"UTF-8\"?> -->\n" + test::xmlProperties (test::withRecord ({ { "studio", "A" } })).substr (test::xmlHeader().size())),
          true, keys ({ "studio" }), { { "studio", "A" } } },
        { "an instruction in a CDATA section, then text", bytes (recordAfter ("<![CDATA[ <?x?>", "]]>")), true, keys ({ "studio" }), { { "studio", "A" } } },
        { "an instruction in a comment, then text, over 8 KiB", bytes (recordAfter ("<!-- <?x?>", "-->", 10000)), true, keys ({ "studio" }), { { "studio", "A" } } },
        // The framework's reader never finishes this one; here it is text between keys.
        { "text after a processing instruction", bytes (recordAfter ("<?note", "?>text")), true, keys ({ "studio" }), { { "studio", "A" } } },
        { "a document type declaration", bytes ("<!DOCTYPE PROPERTIES>" + test::xmlProperties (record).substr (test::xmlHeader().size())), true, none },

        // Values stored as XML with an element right after text, on which the framework's
        // single-line writer crashes as its reader reads them: read here, and written back in
        // val, where the framework's reader reads them too.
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

        // Files the framework writes.
        { "the framework's own file: \"Don't edit\" and 50 values of 100 '<' (21.6 KB)",
          writtenByFramework ([]
          {
              KeyValues values { { "termsVersion", "1.0" }, { "note", "Don't edit" } };
              for (int i = 0; i < 50; ++i)
                  values.emplace_back (std::string ("v").append (std::to_string (i)), std::string (100, '<'));
              return values;
          }()),
          true, allItHad, { { "note", "Don't edit" }, { "v49", std::string (100, '<') } } },
        { "the framework's own file: a value stored as XML whose text is 5,000 Cyrillic letters",
          writtenByFramework ({ { "termsVersion", "1.0" }, { "note", "<note>" + test::repeated ("\xd0\x94", 5000) + "</note>" } }), true, keys ({ "note" }),
          { { "note", "<note>" + test::repeated ("&#1044;", 5000) + "</note>" } } }, // as the framework turns it back into text
        { "the framework's own file: a value of 5,000 Cyrillic letters",
          writtenByFramework ({ { "termsVersion", "1.0" }, { "name", test::repeated ("\xd0\x94", 5000) } }), true, keys ({ "name" }),
          { { "name", test::repeated ("\xd0\x94", 5000) } } },

        // Over the size bound, or no properties file: not read; an acceptance replaces them with the record.
        { "the issue's 70 KB file: the record and a 70,000-character value",
          bytes (test::xmlProperties ({ { "termsVersion", "1.0" }, { "note", std::string (70000, 'n') } })), false, none },
        { "binary, over the size limit", bytes (test::binaryProperties (test::withRecord ({ { "note", std::string (70000, 'n') } }))), false, none },
        { "compressed, over the size limit once inflated", bytes (test::binaryProperties (test::withRecord ({ { "note", std::string (1 << 20, 'n') } }), true)), false, none },
        { "text, 540 KB of escaped elements", bytes (test::xmlProperties (test::withRecord ({ { "x", test::repeated ("&lt;a&gt;", 60000) } }))), false, none },
        { "binary, 150 KB of elements", bytes (test::binaryProperties (test::withRecord ({ { "x", test::repeated ("<a>", 50000) } }))), false, none },
        { "exactly the size limit", bytes (acceptedPadded (maxTermsFileBytes)), true, none }, // written, the record would take it over
        { "the size limit less 1 KiB", bytes (acceptedPadded (maxTermsFileBytes - 1024)), true, keys ({ "pad" }) },
        { "a byte over the size limit", bytes (acceptedPadded (maxTermsFileBytes + 1)), false, none },
        { "a close tag without a '>' after it, 500 levels deep",
          bytes (test::xmlProperties (record).substr (0, test::xmlProperties (record).rfind ("</PROPERTIES>")) + test::repeated ("<a>", 500) + "</" + std::string (60000, 'y')), false, none },

        // The issue's costly shapes: as text, no well-formed XML (an instruction is never
        // finished), so no record; escaped in a value, read, and kept by an acceptance as text.
        { "the issue's file: the record, 510 nested elements, 511 unfinished instructions, '?' to 65,500 bytes",
          bytes (nestedThenInstructions (false)), false, none },
        { "the same escaped inside a value", bytes (nestedThenInstructions (true)), true, keys ({ "x" }), { { "x", nestedThenInstructionsValue() } } },

        // Files over 8 KiB, which the framework reads in two passes, the first over 8 KiB alone:
        // read whole here, whatever their first 8 KiB end in.
        { "the issue's file: a euro sign cut at the end of the first 8 KiB", bytes (characterAcrossTheCut ("\xe2\x82\xac", 8191)), true, keys ({ "x" }) },
        { "a euro sign cut after two bytes", bytes (characterAcrossTheCut ("\xe2\x82\xac", 8190)), true, keys ({ "x" }) },
        { "a euro sign just inside the first 8 KiB", bytes (characterAcrossTheCut ("\xe2\x82\xac", 8189)), true, keys ({ "x" }) },
        { "a euro sign just after the first 8 KiB", bytes (characterAcrossTheCut ("\xe2\x82\xac", 8192)), true, keys ({ "x" }) },
        { "a four-byte character cut after two bytes", bytes (characterAcrossTheCut ("\xf0\x9f\x98\x80", 8190)), true, keys ({ "x" }) },
        { "a four-byte character cut after three bytes", bytes (characterAcrossTheCut ("\xf0\x9f\x98\x80", 8189)), true, keys ({ "x" }) },
        { "a reference cut at the end of the first 8 KiB", bytes (pieceInAValueAt ("&amp;", 8190)), true, keys ({ "x" }),
          { { "x", std::string (8190 - (test::xmlHeader().size() + 77), 'v') + "&" + std::string (500, 'w') } } },
        // pugixml takes "&#x" that no digit follows as text.
        { "an unfinished reference at the end of the first 8 KiB", bytes (pieceInAValueAt ("&#x", 8189)), true, keys ({ "x" }),
          { { "x", std::string (8189 - (test::xmlHeader().size() + 77), 'v') + "&#x" + std::string (500, 'w') } } },
        { "a character cut at the end of the first 8 KiB in a value", bytes (pieceInAValueAt ("\xe2\x82\xac", 8191)), true, keys ({ "x" }) },
        // A character past U+FFFF decoded whole (the framework would take its two halves one by one).
        { "UTF-16, 10 KB: the record and two other keys",
          bytes (test::utf16 (test::xmlProperties (test::withRecord ({ { "note", std::string (4000, 'n') }, { "other", "\xc3\xa9 \xf0\x9f\x98\x80" } })))),
          true, keys ({ "note", "other" }), { { "other", "\xc3\xa9 \xf0\x9f\x98\x80" } } },
        { "UTF-16 big-endian, 10 KB", bytes (test::utf16 (test::xmlProperties (test::withRecord ({ { "note", std::string (4000, 'n') } })), true)), true, keys ({ "note" }) },
        { "UTF-16 under 8 KiB", bytes (test::utf16 (test::xmlProperties (test::withRecord ({ { "note", "n" } })))), true, keys ({ "note" }) },
        { "UTF-16 over 8 KiB whose first 8 KiB end inside a reference",
          bytes (test::utf16 (pieceInAValueAt ("&amp;", 4094))), true, keys ({ "x" }) },
        { "UTF-16 at the size limit", bytes (test::utf16 (acceptedPadded (maxTermsFileBytes / 2 - 1))), true, keys ({ "pad" }) },

        // Many keys, long keys, deep values, many references: bound by the size alone. Accepting
        // writes each key in the XML layout, larger than the binary one, so keys give way at the
        // end, and only where they would take the file past the bound.
        { "the issue's binary file: 9,519 short keys in 65,531 bytes", bytes (issueBinaryKeys (false)), false, allItHad, {}, true },
        { "the same with the record among its keys (a few bytes over the bound)", bytes (issueBinaryKeys (true)), false, none },
        { "binary: the most short keys the size admits, with the record",
          atTheLimit ([] (int n) { return test::binaryProperties (test::withRecord (numbered (test::numberedKeys (n)))); }, 20000), true, allItHad, {}, true },
        { "binary: one short key more", atTheLimit ([] (int n) { return test::binaryProperties (test::withRecord (numbered (test::numberedKeys (n)))); }, 20000, true), false, none },
        { "text: the most long keys sharing their start the size admits",
          atTheLimit ([] (int n) { return test::xmlProperties (test::withRecord (numbered (test::numberedKeys (n, 60, true)))); }, 2000), true, allItHad, {}, true },
        { "text: one long key more", atTheLimit ([] (int n) { return test::xmlProperties (test::withRecord (numbered (test::numberedKeys (n, 60, true)))); }, 2000, true), false, none },
        // Written back as an element, every level is indented two more: past the size bound, so in val.
        { "an element value nested to the depth bound", bytes (withElementValue (test::repeated ("<a>", maxXmlDepth - 2) + test::repeated ("</a>", maxXmlDepth - 2))), true,
          keys ({ "a", "x" }), { { "x", nestedValue (maxXmlDepth - 2) } } },
        { "an element value nested 150 levels", bytes (withElementValue (test::repeated ("<a>", 150) + test::repeated ("</a>", 150))), true, keys ({ "a", "x" }),
          { { "x", nestedValue (150) } } },
        // The value alone is left out; the rest of the file is read.
        { "nested one level deeper", bytes (withElementValue (test::repeated ("<a>", maxXmlDepth - 1) + test::repeated ("</a>", maxXmlDepth - 1))), true, keys ({ "a" }) },
        { "nested 9,000 levels", bytes (withElementValue (test::repeated ("<a>", 9000) + test::repeated ("</a>", 9000))), true, keys ({ "a" }) },
        { "references filling the size bound in a value", atTheLimit ([] (int n) { return test::xmlProperties (test::withRecord ({ { "x", test::repeated ("x&lt;", n) } })); }, 20000), true,
          allItHad, {}, true },
        { "one reference more", atTheLimit ([] (int n) { return test::xmlProperties (test::withRecord ({ { "x", test::repeated ("x&lt;", n) } })); }, 20000, true), false, none },

        // What an acceptance keeps: every value, as it was.
        { "values that read back and write back as they are", bytes (test::xmlProperties (test::withRecord (safeValues))), true, keys (keysOf (safeValues)), safeValuesRead },
        { "values that begin with '<' but are no element", bytes (test::xmlProperties (test::withRecord (notElementsEscaped))), true, keys (keysOf (notElements)), notElements },
        { "the same in JUCE's binary form", bytes (test::binaryProperties (test::withRecord (notElements))), true, keys (keysOf (notElements)), notElements },
        { "the issue's 255 plain keys (8 KB), accepted", bytes (test::xmlProperties (test::withRecord (numbered (plain253)))), true, keys (plain253) },
        { "255 plain keys and the record", bytes (test::xmlProperties (test::withRecord (numbered (plain255)))), true, keys (plain255) },
        { "a value the framework's save would read past its end",
          bytes (test::xmlProperties (test::withRecord ({ { "a", "1" }, { "broken", "&lt;a&gt;&amp;#x" }, { "b", "2" } }))), true, keys ({ "a", "broken", "b" }),
          { { "broken", "<a>&#x" } } },
        { "a value of 600 unclosed elements",
          bytes (test::xmlProperties (test::withRecord ({ { "a", "1" }, { "deep", test::repeated ("&lt;a&gt;", 600) }, { "b", "2" } }))), true, keys ({ "a", "deep", "b" }),
          { { "deep", test::repeated ("<a>", 600) } } },
        { "a short value of 300 unclosed elements, written back as text",
          bytes (test::binaryProperties (test::withRecord ({ { "x", test::repeated ("<a>", 300) } }))), true, keys ({ "x" }), { { "x", test::repeated ("<a>", 300) } } },
        { "a value of 30,000 accented letters (180 KB once escaped), then a short one",
          bytes (test::binaryProperties (test::withRecord ({ { "accents", test::repeated ("\xc3\xa9", 30000) }, { "after", "1" } }))), true, keys ({ "after" }) },
        { "a binary value written back at 6,000 references, then a short one",
          bytes (test::binaryProperties (test::withRecord ({ { "many", test::repeated ("x<", 6000) }, { "after", "1" } }))), true, keys ({ "many", "after" }),
          { { "many", test::repeated ("x<", 6000) } } },
        { "a binary value written back at 8,000 references, then a short one",
          bytes (test::binaryProperties (test::withRecord ({ { "many", test::repeated ("x<", 8000) }, { "after", "1" } }))), true, keys ({ "many", "after" }),
          { { "many", test::repeated ("x<", 8000) } } },
        { "300 values that each become an element",
          bytes (test::xmlProperties (test::withRecord (numbered (elementKeys, "&lt;a/&gt;")))), true, keys (elementKeys), { { "e299", "<a/>" } } },

        // Text that is no properties file, or a key or value that is not UTF-8 (left out).
        { "an unfinished reference at the end", bytes (test::xmlProperties (record) + "<VALUE name=\"x\" val=\"&#x"), false, none },
        { "a UTF-8 lead byte after the root (text after it, as the framework takes it)", bytes (test::xmlProperties (record) + "\xf0"), true, none },
        { "an overlong zero (C0 80) in a value", bytes (test::xmlProperties (test::withRecord ({ { "x", "a\xc0\x80" "b" }, { "y", "1" } }))), true, keys ({ "y" }) },
        { "an overlong zero in the version", bytes (test::xmlProperties ({ { "termsVersion", "1.0\xc0\x80" } })), false, none },
        { "binary, a value that is not UTF-8", bytes (test::binaryProperties (test::withRecord ({ { "x", "\xc9" }, { "y", "1" } }))), true, keys ({ "y" }) },
        { "binary, the lowest key count", bytes (std::string ("PROP\x00\x00\x00\x80", 8) + "termsVersion" + std::string (1, '\0') + "1.0" + std::string (1, '\0')), false, none },
        // A reference to character 0 ends the value there (the framework would leave it out).
        { "a &#0; reference", bytes (test::xmlProperties (test::withRecord ({ { "note", "a&#0;b" } }))), true, keys ({ "note" }), { { "note", "a" } } },
    };

#if ! JUCE_WINDOWS
    // What is not a regular file is not opened.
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
        std::map<std::string, std::string> valuesBefore;
        {
            const SettingsRead read (test::termsFile(), maxTermsFileBytes);
            for (const auto& [key, value] : read.getEntries())
                valuesBefore.emplace (key, value);
        }

        saveTermsAcceptance();
        EXPECT_TRUE (readsAsAccepted());
        const auto kept = otherKeys();

        if (c.keepsWhatFits)
        {
            // The first keys, as many as fit: the next one would pass the bound.
            ASSERT_LE (kept.size(), expectedKeys.size());
            EXPECT_TRUE (std::equal (kept.begin(), kept.end(), expectedKeys.begin()));
            EXPECT_LE (test::termsBytes().size(), maxTermsFileBytes);

            if (kept.size() < expectedKeys.size())
            {
                const auto& next = expectedKeys[kept.size()];
                EXPECT_GT (test::termsBytes().size() + entryBytes (next, valuesBefore[next]), maxTermsFileBytes)
                    << "the first key left out, " << next << ", would fit";
            }
        }
        else
        {
            EXPECT_EQ (kept, expectedKeys);
        }

        // Every key kept has the value it had, and the file object holds the same keys.
        const SettingsRead after (test::termsFile(), maxTermsFileBytes);
        std::map<std::string, std::string> valuesAfter;
        for (const auto& [key, value] : after.getEntries())
            valuesAfter.emplace (key, value);

        for (const auto& key : kept)
            EXPECT_TRUE (valuesAfter[key] == valuesBefore[key]) << key << " changed";

        const auto settings = openTermsSettings();
        EXPECT_EQ (settings->getAllProperties().size(), static_cast<int> (valuesAfter.size()));

        for (const auto& [key, value] : c.keptValues)
        {
            const auto got = settings->getValue (juce::String::fromUTF8 (key.c_str())).toStdString();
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

// A file the read admits with as many keys as the size bound allows, but without the record,
// laid out as the framework writes it: accepting adds the record's two keys, so the last keys
// give way, and only as many as must. A key that does not fit is left out, and a later one
// that does is kept.
TEST_F (TermsStoreTest, KeysGiveWayOnlyWhereTheWrittenFileWouldPassALimit)
{
    const auto make = [] (int n)
    {
        SettingsXmlText text (1 << 20);
        for (const auto& key : test::numberedKeys (n))
            text.add (key, "v");
        return text.finish();
    };
    const auto admitted = [] { return openTermsSettings()->getAllProperties().size() > 0; };
    const auto n = test::largestAccepted (make, admitted, 1, 5000);
    ASSERT_LT (n, 5000);
    ASSERT_GT (make (n + 1).size(), maxTermsFileBytes);

    ASSERT_TRUE (test::writeTermsBytes (make (n)));
    ASSERT_EQ (openTermsSettings()->getAllProperties().size(), n);
    taluvero::saveTermsAcceptance();
    ASSERT_TRUE (isTermsAccepted());

    // The record takes the room of a few short keys.
    const auto all = test::numberedKeys (n);
    const auto keptKeys = otherKeys();
    ASSERT_LT (keptKeys.size(), all.size());
    EXPECT_GE (keptKeys.size(), all.size() - 4);
    EXPECT_TRUE (std::equal (keptKeys.begin(), keptKeys.end(), all.begin()));
    EXPECT_LE (test::termsBytes().size(), maxTermsFileBytes);
    EXPECT_GT (test::termsBytes().size() + make (1).size() - make (0).size(), maxTermsFileBytes);
    EXPECT_EQ (static_cast<std::size_t> (openTermsSettings()->getAllProperties().size()), keptKeys.size() + 2);

    // A long value that would pass the bound gives way; the short key after it is kept.
    test::forgetTerms();
    const auto file = test::binaryProperties ({ { "a", "1" }, { "long1", std::string (30000, 'l') }, { "long2", std::string (35400, 'm') }, { "z", "2" } });
    ASSERT_LE (file.size(), maxTermsFileBytes);
    ASSERT_TRUE (test::writeTermsBytes (file));
    taluvero::saveTermsAcceptance();
    EXPECT_EQ (otherKeys(), (std::vector<std::string> { "a", "long1", "z" }));
    EXPECT_EQ (openTermsSettings()->getValue ("long1"), juce::String (std::string (30000, 'l')));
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
