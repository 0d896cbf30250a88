/*
    Settings files held against the framework itself. Files that its
    PropertiesFile writer makes (XML, binary and compressed binary) with keys
    and values of every kind read here exactly as its reader reads them,
    through SettingsRead and at the terms record's path, and accepting over
    them keeps every key, as both readers see it. The XML text written here is
    byte for byte what its writer writes for the same keys and values, and a
    value its writer would change is kept as it is. Where the two readers
    differ on files a hand or another tool made, the difference is pinned.

    The framework's writer and reader run in a child process (TermsFiles.h):
    its reader crashes on some files its writer makes, which are left out of
    the comparison and named.
*/
#include "FuzzMutator.h"
#include "OutsideXml.h"
#include "SettingsFile.h"
#include "TermsFiles.h"
#include "TermsStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

namespace taluvero
{
namespace
{

using test::KeyValues;
using Format = juce::PropertiesFile::StorageFormat;

const std::pair<Format, const char*> formats[] = {
    { juce::PropertiesFile::storeAsXML, "XML" },
    { juce::PropertiesFile::storeAsBinary, "binary" },
    { juce::PropertiesFile::storeAsCompressedBinary, "compressed binary" },
};

using test::bytesOf;
using test::entriesOf;
using test::shown;

juce::File scratchFile (int i = 0)
{
    return test::termsFolder().getSiblingFile ("framework").getChildFile ("scratch-" + juce::String (i) + ".settings");
}

//==============================================================================
// Keys and values of every kind, as a caller would hand them to PropertiesFile::setValue.
struct Sample
{
    std::string what, text;
};

const std::vector<Sample>& keySamples()
{
    static const std::vector<Sample> samples {
        { "letters", "key" },
        { "a space", "two words" },
        { "'<'", "a<b" },
        { "'&'", "R&B" },
        { "a reference as text", "&amp;" },
        { "quotes", "say \"hi\"" },
        { "apostrophes", "it's 'this'" },
        { "two-byte UTF-8", "cl\xc3\xa9" },
        { "three-byte UTF-8", "\xe2\x82\xac\xe4\xb8\xad" },
        { "four-byte UTF-8", "\xf0\x9f\x98\x80" },
        { "control characters", "c\x01\x1f\x7f" },
        { "a tab", "a\tb" },
        { "CR LF", "a\r\nb" },
        { "LF", "a\nb" },
        { "CR", "a\rb" },
        { "a long key (its name moves val to a line of its own)", std::string (100, 'k') },
        { "'>' and ']]>'", "a]]>b" },
        { "a key like an element", "<a/>" },
    };
    return samples;
}

// Values, with what the framework does with them. A value its parse takes for an element
// (it need not be one) is stored as that element, and reads back as the element written on
// one line: for some that is another text.
enum class Framework
{
    keeps,          // stored in val, reads back as it was
    keepsElement,   // one element in its single-line form: stored as it, reads back as it was
    changes,        // reads back as another text (its writer stored another element)
    readerCrashes,  // its single-line writer crashes on the element as its reader reads it
};

struct ValueSample
{
    std::string what, text;
    Framework framework = Framework::keeps;
};

std::string nested (int depth)
{
    return test::repeated ("<n>", depth) + "t" + test::repeated ("</n>", depth);
}

const std::vector<ValueSample>& valueSamples()
{
    static const std::vector<ValueSample> samples {
        // Text.
        { "plain", "Tom" },
        { "empty", "" },
        { "spaces", "   " },
        { "'<'", "<" },
        { "'&'", "&" },
        { "'<', '&' and '>'", "a < b & c > d" },
        { "quotes", "say \"hi\"" },
        { "apostrophes", "it's 'this'" },
        { "two-byte UTF-8", "Ol\xc3\xa1 \xc3\xa9" },
        { "three-byte UTF-8", "\xe2\x82\xac 5 \xe4\xb8\xad\xe6\x96\x87" },
        { "four-byte UTF-8", "\xf0\x9f\x98\x80 \xf0\x9d\x84\x9e" },
        { "control characters", "\x01\x02\x1b\x1f\x7f" },
        { "a tab", "a\tb" },
        { "CR", "a\rb" },
        { "LF", "a\nb" },
        { "CR LF", "one\r\ntwo\r\n" },
        { "references as text", "&lt; &amp; &#1044; &#x41;" },
        { "a long value", test::repeated ("long value & <more> ", 1000) },
        { "text that starts with '<' (a heart)", "<3 you & me" },
        { "an element, then text", "<b>R&B</b> mix" },
        { "an instruction, then text", "<?php echo 1; ?> done" },

        // Elements in the framework's single-line form.
        { "an empty element", "<a/>", Framework::keepsElement },
        { "attributes", "<a b=\"1\" c=\"x &amp; y &lt;z&gt;\"/>", Framework::keepsElement },
        { "nested elements with text", "<a b=\"1\"><c>text</c><d/></a>", Framework::keepsElement },
        { "text and elements mixed", "<a>x<b/>y</a>", Framework::keepsElement },
        { "an element, then text, inside", "<a><b/>x</a>", Framework::keepsElement },
        { "an element with text after text", "<a>t<b>u</b>v</a>", Framework::keepsElement },
        { "an element with two short attributes after text", "<a>t<b c=\"1\" d=\"2\"/></a>", Framework::keepsElement },
        { "references in text", "<a>x &amp; y &#233; &lt; &gt; &quot;</a>", Framework::keepsElement },
        { "a line end in text", "<a>line\nbreak</a>", Framework::keepsElement },
        { "control characters in an attribute", "<a b=\"&#1;&#9;&#10;&#13;\"/>", Framework::keepsElement },
        { "non-ASCII in text and attribute", "<a b=\"&#8364;\">&#128512;</a>", Framework::keepsElement },
        { "attributes past 60 characters", "<a one=\"" + std::string (70, 'o') + "\" two=\"2\" three=\"3\"/>", Framework::keepsElement },
        { "a nested element's attributes past 60 characters", "<a><b one=\"" + std::string (70, 'o') + "\" two=\"2\"/></a>", Framework::keepsElement },
        { "nested 40 levels", nested (40), Framework::keepsElement },
        { "names with '-', '.', ':' and digits", "<x-1 a.b=\"1\" ns:c=\"2\"><y.z/></x-1>", Framework::keepsElement },

        // Elements the framework's writer stores as another text.
        { "two spaces between attributes", "<a  b='1'/>", Framework::changes },
        { "an element, then junk", "<a/>junk", Framework::changes },
        { "two elements", "<a/><b/>", Framework::changes },
        { "a comment, then an element", "<!-- c --><a/>", Framework::changes },
        { "an empty element with a close tag", "<a></a>", Framework::changes },
        { "a CDATA section", "<a><![CDATA[x & <y>]]></a>", Framework::changes },
        { "a CDATA section with CR LF", "<a><![CDATA[one\r\ntwo]]></a>", Framework::changes },
        { "a CDATA section holding a tab alone", "<a><![CDATA[\t]]></a>", Framework::changes },
        { "a CDATA section holding a tab and a space", "<b><a><![CDATA[ \t]]></a>x</b>", Framework::changes },
        { "a comment in text", "<a>x<!-- note -->y</a>", Framework::changes },
        { "white space alone as text", "<a>\t </a>", Framework::changes },
        { "a reference to white space alone", "<a>&#9;</a>", Framework::changes },
        { "CR in text", "<a>x\r\ny\rz</a>", Framework::changes },
        { "an apostrophe reference", "<a>&apos;</a>", Framework::changes },

        // Elements after text that themselves hold an element, or whose attributes the writer
        // would wrap: the framework's reader crashes on the file its writer makes.
        { "an element holding an element after text", "<a>t<b><c/></b></a>", Framework::readerCrashes },
        { "an element with long attributes after text", "<a>t<b one=\"" + std::string (70, 'o') + "\" two=\"2\"/></a>", Framework::readerCrashes },
        { "text, then an element holding text and an element", "<a>t<b>u<c/></b>v</a>", Framework::readerCrashes },
    };
    return samples;
}

//==============================================================================
// Files to hold against the framework, each in the three layouts.
struct NamedFile
{
    std::string what;
    KeyValues values;
    bool readerCrashes = false; // the framework's reader crashes on it in XML (and only there)
};

// Compares every file in every layout (TermsFiles.h) and reports the files left out because
// the framework's reader crashes on them; checks that it crashes on exactly those expected to
// (where expected is given).
void compareWithTheFramework (const char* test, const std::vector<NamedFile>& files, bool crashesAsExpected)
{
    std::vector<test::FrameworkCase> cases;
    for (const auto& file : files)
        for (const auto& [format, formatName] : formats)
            cases.emplace_back (file.values, format);

    const auto results = test::compareWithTheFramework (cases, test::termsFolder().getSiblingFile ("framework"));
    int compared = 0;
    std::vector<std::string> leftOut;

    for (std::size_t i = 0; i < results.size(); ++i)
    {
        const auto& file = files[i / std::size (formats)];
        const auto& [format, formatName] = formats[i % std::size (formats)];
        SCOPED_TRACE (file.what + ", " + formatName);
        const auto& result = results[i];

        EXPECT_TRUE (result.written) << "the framework's writer failed on" << shown (file.values);

        if (crashesAsExpected)
        {
            const bool crashes = file.readerCrashes && format == juce::PropertiesFile::storeAsXML;
            EXPECT_EQ (result.compared, ! crashes) << (crashes ? "the framework's reader was expected to crash" : "the framework's reader crashed");
        }

        for (const auto& difference : result.differences)
            ADD_FAILURE() << difference;

        if (result.compared)
            ++compared;
        else if (result.written)
            leftOut.push_back (file.what + ", " + formatName);
    }

    std::printf ("[ summary  ] %s: %d files compared with the framework's reader, %d left out (its reader crashes)\n", test, compared,
                 static_cast<int> (leftOut.size()));
    for (const auto& name : leftOut)
        std::printf ("[ left out ]   %s\n", name.c_str());
}

class SettingsFileTest : public testing::Test
{
protected:
    void SetUp() override { test::forgetTerms(); }
    void TearDown() override
    {
        test::forgetTerms();
        scratchFile().deleteFile();
        test::termsFolder().getSiblingFile ("framework").deleteRecursively();
    }
};

// Every value alone beside the record (or beside an old one), every key, and all of them
// together, in the three layouts. The framework's reader fails on exactly the values marked
// so, and only in XML.
TEST_F (SettingsFileTest, FilesTheFrameworkWritesReadAsItReadsThem)
{
    std::vector<NamedFile> files;

    for (std::size_t i = 0; i < valueSamples().size(); ++i)
    {
        const auto& sample = valueSamples()[i];
        const auto* version = i % 2 == 0 ? "1.0" : "0.9";
        files.push_back ({ sample.what + " (termsVersion " + version + ")",
                           { { "termsVersion", version }, { "before", "1" }, { "v", sample.text }, { "after", "2" } },
                           sample.framework == Framework::readerCrashes });
    }

    KeyValues allKeys;
    for (std::size_t i = 0; i < keySamples().size(); ++i)
        allKeys.emplace_back (keySamples()[i].text, "value " + std::to_string (i));
    files.push_back ({ "every key", allKeys });

    KeyValues everything = test::acceptedRecord();
    for (std::size_t i = 0; i < valueSamples().size(); ++i)
        if (valueSamples()[i].framework != Framework::readerCrashes && valueSamples()[i].what != "a long value")
            everything.emplace_back (keySamples()[i % keySamples().size()].text + std::to_string (i), valueSamples()[i].text);
    files.push_back ({ "every value under keys of every kind", everything });
    files.push_back ({ "no keys", {} });

    compareWithTheFramework ("FilesTheFrameworkWritesReadAsItReadsThem", files, true);
}

//==============================================================================
// Random files of such keys and values, and of elements built at random (text, elements,
// attributes, CDATA sections, comments, line ends, references to white space).
class SampleFiles
{
public:
    explicit SampleFiles (unsigned seed) : m (seed) {}

    KeyValues next()
    {
        KeyValues values;
        if (m.chance (50))
            values.emplace_back ("termsVersion", m.chance (70) ? "1.0" : "1.00");

        std::set<std::string> used;
        for (int n = 1 + m.below (8); --n >= 0;)
        {
            auto key = m.chance (60) ? keySamples()[static_cast<std::size_t> (m.below (static_cast<int> (keySamples().size())))].text : text (4);
            key += std::to_string (n);
            if (used.insert (key).second)
                values.emplace_back (key, value());
        }
        return values;
    }

    std::string value()
    {
        switch (m.below (4))
        {
            case 0: return text (12);
            case 1:
            {
                const auto& samples = valueSamples();
                const auto& sample = samples[static_cast<std::size_t> (m.below (static_cast<int> (samples.size())))];
                return sample.framework == Framework::readerCrashes ? element (0) : sample.text;
            }
            default: return element (0);
        }
    }

private:
    // Text as a caller may hold it: nothing the framework's parse of a value loops on (an
    // instruction inside an element) or reads past (a reference unfinished at the end).
    std::string text (int pieces)
    {
        static const char* const parts[] = { "a", "Z", " ", "<", ">", "&", "\"", "'", "&amp;", "&lt;", "&#233;", "&#x1F600;", "\xc3\xa9", "\xe2\x82\xac",
                                             "\xf0\x9f\x98\x80", "\x01", "\x7f", "\t", "\r", "\n", "\r\n", "]]>", "=", "/", ";", "#" };
        std::string out;
        for (int n = m.below (pieces + 1); --n >= 0;)
            out += parts[m.below (static_cast<int> (std::size (parts)))];
        return out;
    }

    std::string escaped (const std::string& raw)
    {
        std::string out;
        appendEscapedXml (out, raw, false);
        return out;
    }

    std::string name()
    {
        static const char* const names[] = { "a", "b", "n-1", "x.y", "ns:t", "LONG_name" };
        return names[m.below (static_cast<int> (std::size (names)))];
    }

    // An element whose every element after text holds only text and short attributes: the
    // framework's reader crashes on any other.
    std::string element (int depth, bool afterText = false)
    {
        std::string out = "<" + name();
        // After text, one attribute at most: the writer wraps (and there crashes) before a second.
        for (int n = m.below (afterText ? 2 : 4); --n >= 0;)
            out += " " + name() + std::to_string (n) + "=\"" + escaped (m.chance (80) ? text (4) : std::string (70, 'v')) + "\"";

        if (depth > 4 || m.chance (20))
            return out + "/>";

        out += ">";
        bool lastWasText = false;
        for (int n = m.below (5); --n >= 0;)
        {
            switch (m.below (afterText ? 3 : 6))
            {
                case 0: out += escaped (text (6)); lastWasText = true; break;
                case 1: out += "<![CDATA[" + text (4) + "]]>"; lastWasText = true; break;
                case 2: out += "<!-- " + std::string (m.chance (50) ? "c" : "") + " -->"; break;
                case 3: out += "&#" + std::to_string (m.chance (50) ? 9 : 32) + ";"; lastWasText = true; break;
                default: out += element (depth + 1, lastWasText); lastWasText = false; break;
            }
        }
        return out + "</" + out.substr (1, out.find_first_of (" />", 1) - 1) + ">";
    }

    test::Mutator m;
};

TEST_F (SettingsFileTest, RandomFilesTheFrameworkWritesReadAsItReadsThem)
{
    SampleFiles sample (26);
    std::vector<NamedFile> files;
    for (int i = std::max (40, test::iterations() / 250); --i >= 0;)
        files.push_back ({ "random file " + std::to_string (files.size()), sample.next() });

    compareWithTheFramework ("RandomFilesTheFrameworkWritesReadAsItReadsThem", files, true);
}

//==============================================================================
// The text SettingsXmlText writes is what the framework's writer writes for the same keys
// and values: the header, an empty root, escapes in names and values, val moved to a line of
// its own after a long name, values stored as elements, their attributes wrapped past 60
// characters, text and elements mixed. Values the framework reads back as they were, only.
TEST_F (SettingsFileTest, TheTextWrittenIsWhatTheFrameworksWriterWrites)
{
    std::vector<std::pair<std::string, KeyValues>> files { { "no keys", {} }, { "one key", { { "a", "1" } } } };

    KeyValues keys;
    for (const auto& sample : keySamples())
        keys.emplace_back (sample.text, sample.what);
    files.emplace_back ("every key", keys);

    KeyValues values = test::acceptedRecord();
    for (const auto& sample : valueSamples())
    {
        if (sample.framework == Framework::keeps || sample.framework == Framework::keepsElement)
        {
            files.emplace_back ("the value: " + sample.what, KeyValues { { "termsVersion", "1.0" }, { "v", sample.text } });
            values.emplace_back (sample.what, sample.text);
        }
    }
    files.emplace_back ("every such value", values);

    std::vector<test::FrameworkFile> toWrite;
    for (std::size_t i = 0; i < files.size(); ++i)
        toWrite.push_back ({ scratchFile (static_cast<int> (i)), files[i].second });
    const auto written = test::frameworkWritesEach (toWrite);

    for (std::size_t i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE (files[i].first);
        ASSERT_TRUE (written[i]);

        SettingsXmlText text (1 << 20);
        for (const auto& [key, value] : files[i].second)
            text.add (key, value);

        const auto ours = text.finish();
        const auto theirs = bytesOf (scratchFile (static_cast<int> (i)));
        EXPECT_TRUE (ours == theirs) << "written here:\n" << shown (ours, 4000) << "\nby the framework:\n" << shown (theirs, 4000);
    }
}

// A value that is no element in the framework's single-line form, or one the framework's
// reader crashes on once its writer stored it as an element, is written in val and reads back
// exactly as it was, here and by the framework's reader. The framework's own writer keeps the
// values marked so, and changes the others.
TEST_F (SettingsFileTest, ValuesTheFrameworkWouldChangeAreWrittenAsTheyAre)
{
    auto samples = valueSamples();
    // The framework stores this one as an element; here it passes the depth bound, so it goes in val.
    samples.push_back ({ "a value nested past the depth bound", nested (maxXmlDepth), Framework::keepsElement });

    // What the framework's writer does with each, and its reader with the files written here.
    std::vector<test::FrameworkFile> toWrite;
    std::vector<juce::File> theirs, ours;
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        toWrite.push_back ({ scratchFile (static_cast<int> (i)), { { "v", samples[i].text } } });
        theirs.push_back (toWrite.back().file);
        ours.push_back (scratchFile (static_cast<int> (samples.size() + i)));
    }

    const auto written = test::frameworkWritesEach (toWrite);
    const auto framework = test::frameworkReadsEach (theirs);

    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        SettingsXmlText text (1 << 20);
        text.add ("v", samples[i].text);
        ASSERT_TRUE (replaceFileWithText (ours[i], text.finish()));
    }

    const auto frameworkOnOurs = test::frameworkReadsEach (ours);

    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        const auto& sample = samples[i];
        SCOPED_TRACE (sample.what + ": " + shown (sample.text, 200));

        ASSERT_TRUE (written[i]);
        EXPECT_EQ (framework[i].has_value(), sample.framework != Framework::readerCrashes);
        if (framework[i])
        {
            const bool kept = framework[i]->size() == 1 && framework[i]->front().second == sample.text;
            EXPECT_EQ (kept, sample.framework == Framework::keeps || sample.framework == Framework::keepsElement) << shown (*framework[i]);
        }

        // Stored as an element only when it is one as the framework writes it, within the depth
        // bound; whichever way, both readers give it back as it is.
        const auto writtenHere = bytesOf (ours[i]);
        std::string asVal = "<VALUE name=\"v\" val=\"";
        appendEscapedXml (asVal, sample.text, true);
        const bool storedAsElement = writtenHere.find (asVal + "\"/>") == std::string::npos;
        EXPECT_EQ (storedAsElement, sample.framework == Framework::keepsElement && sample.what.find ("depth bound") == std::string::npos)
            << shown (writtenHere, 2000);

        const SettingsRead read (ours[i], 1 << 20);
        EXPECT_EQ (entriesOf (read), (KeyValues { { "v", sample.text } }));

        ASSERT_TRUE (frameworkOnOurs[i].has_value()) << "the framework's reader crashed on the file written here";
        EXPECT_EQ (*frameworkOnOurs[i], (KeyValues { { "v", sample.text } }));
    }
}

//==============================================================================
// Files a hand or another tool made, on which the two readers differ (or where they agree
// though one might think otherwise): each pinned with what both give.
struct HandMadeFile
{
    std::string what, bytes, key;
    std::optional<std::string> here;       // none: no such key here (or no properties file)
    std::optional<std::string> framework;  // the same, for the framework's reader
    bool frameworkFails = false;            // its reader crashes or never returns
};

std::string properties (const std::string& inside)
{
    return test::xmlHeader() + "<PROPERTIES>\n" + inside + "\n</PROPERTIES>\n";
}

TEST_F (SettingsFileTest, HandMadeFilesWhereTheReadersDiffer)
{
    const HandMadeFile files[] = {
        { "an entity the file's document type declares (not expanded here)",
          "<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES [<!ENTITY v \"1.0\">]>\n<PROPERTIES><VALUE name=\"termsVersion\" val=\"&v;\"/></PROPERTIES>\n",
          "termsVersion", "&v;", "1.0" },
        { "a vertical tab between the header and the root (read by both)",
          "<?xml version=\"1.0\"?>\v<PROPERTIES><VALUE name=\"k\" val=\"v\"/></PROPERTIES>\n", "k", "v", "v" },
        { "a vertical tab inside a tag (no well-formed XML)",
          "<?xml version=\"1.0\"?><PROPERTIES><VALUE\vname=\"k\" val=\"v\"/></PROPERTIES>\n", "k", std::nullopt, "v" },
        { "a bare '&' (text here)", properties ("<VALUE name=\"k\" val=\"R&B\"/><VALUE name=\"x\" val=\"1\"/>"), "k", "R&B", std::nullopt },
        { "a value that is not UTF-8 (left out here)", test::binaryProperties ({ { "k", "caf\xe9" } }), "k", std::nullopt, "caf\xe9" },
        { "a value whose first child is text (both give it escaped)", properties ("<VALUE name=\"k\">a &amp; &lt;b&gt;<c/></VALUE>"), "k", "a &amp; &lt;b&gt;",
          "a &amp; &lt;b&gt;" },
        { "UTF-16 with a character past U+FFFF (decoded whole here, unit by unit there)",
          test::utf16 (properties ("<VALUE name=\"k\" val=\"\xf0\x9f\x98\x80\"/>")), "k", "\xf0\x9f\x98\x80", "\xed\xa0\xbd\xed\xb8\x80" },
        { "an element whose name starts with a digit, as the framework stores \"<1\" (no XML name)",
          properties ("<VALUE name=\"t\" val=\"1\"/><VALUE name=\"k\">\n    <1/>\n  </VALUE>"), "t", std::nullopt, "1" },
        { "an attribute name that starts with '-'", properties ("<VALUE name=\"k\"><a -b=\"1\"/></VALUE>"), "k", std::nullopt, "<a -b=\"1\"/>" },
        { "a reference in capitals", properties ("<VALUE name=\"k\" val=\"R&AMP;B\"/>"), "k", "R&AMP;B", "R&B" },
        { "a hexadecimal reference with a capital X", properties ("<VALUE name=\"k\" val=\"&#X41;\"/>"), "k", "&#X41;", "A" },
        { "a reference to character 0", properties ("<VALUE name=\"k\" val=\"a&#0;b\"/>"), "k", "a", "ab" },
        { "white space, a comment and text in a value", properties ("<VALUE name=\"k\"><a>  <!-- c --> x</a></VALUE>"), "k", "<a> x</a>", "<a>   x</a>" },
        { "a CDATA section with CR LF (kept by both)", properties ("<VALUE name=\"k\"><a><![CDATA[x\r\ny]]></a></VALUE>"), "k", "<a>x\r\ny</a>", "<a>x\r\ny</a>" },
        { "a CDATA section of a space (kept by both)", properties ("<VALUE name=\"k\"><a><![CDATA[ ]]></a></VALUE>"), "k", "<a> </a>", "<a> </a>" },
        { "a value nested deeper than this code writes out: the rest of the file",
          properties ("<VALUE name=\"t\" val=\"1\"/><VALUE name=\"k\">" + nested (maxXmlDepth - 1) + "</VALUE>"), "t", "1", "1" },
        { "a value nested deeper than this code writes out: the value (left out here)",
          properties ("<VALUE name=\"t\" val=\"1\"/><VALUE name=\"k\">" + nested (maxXmlDepth - 1) + "</VALUE>"), "k", std::nullopt, nested (maxXmlDepth - 1) },
        { "an element holding an element after text (the framework's reader crashes)",
          properties ("<VALUE name=\"k\"><a>t<b><c/></b></a></VALUE>"), "k", "<a>t<b><c/></b></a>", std::nullopt, true },
        { "an instruction, then text, in a value (the framework's reader never returns)",
          properties ("<VALUE name=\"k\"><a><?p?>x</a></VALUE>"), "k", "<a>x</a>", std::nullopt, true },
        { "a name with a letter past ASCII, which the framework's reader takes only where the locale makes it a letter",
          properties ("<VALUE name=\"k\"><\xc3\xa9/></VALUE>"), "k", "<\xc3\xa9/>", std::nullopt },
    };

    std::vector<juce::File> written;
    for (const auto& file : files)
    {
        written.push_back (scratchFile (static_cast<int> (written.size())));
        ASSERT_TRUE (written.back().getParentDirectory().createDirectory());
        ASSERT_TRUE (written.back().replaceWithData (file.bytes.data(), file.bytes.size()));
    }

    const auto framework = test::frameworkReadsEach (written, 3000);

    for (std::size_t i = 0; i < std::size (files); ++i)
    {
        const auto& file = files[i];
        SCOPED_TRACE (file.what);

        const SettingsRead read (file.bytes, 1 << 20);
        std::optional<std::string> here;
        for (const auto& [key, value] : read.getEntries())
            if (key == file.key)
                here = std::string (value);
        EXPECT_EQ (here, file.here);

        EXPECT_EQ (! framework[i].has_value(), file.frameworkFails);

        if (framework[i])
        {
            std::optional<std::string> theirs;
            for (const auto& [key, value] : *framework[i])
                if (key == file.key)
                    theirs = value;
            EXPECT_EQ (theirs, file.framework);
        }
    }
}

} // namespace
} // namespace taluvero
