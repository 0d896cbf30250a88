/*
    Robustness of the terms record: damaged and hand-edited files, text and
    binary. Reading must be safe and bounded and leave the file as it is, and
    accepting over it must leave a file that reads back as accepted, with every
    other key it read whose entry fits. And files the framework's own writer
    makes with hostile keys and values: read here as its reader reads them
    (where it does not crash), and kept by accepting.
*/
#include "FuzzMutator.h"
#include "OutsideXml.h"
#include "SettingsFile.h"
#include "TermsFiles.h"
#include "TermsStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace taluvero
{
namespace
{

using test::Mutator;
using test::iterations;

// A value that the framework, on saving, hands to its XML reader once its escapes are decoded.
std::string hostileValue (Mutator& m)
{
    static const char* const pieces[] = { "<a>", "</a>", "<a/>", "&#x", "&#", "&", "&amp;", "&lt;", "<!--", "<?", "<!DOCTYPE a [",
                                          "<!ENTITY a \"&a;\">", "]>", "\"", "x", "\xc3\xa9", "\xff", " ", "'" };
    std::string value;
    for (int n = m.below (40); --n >= 0;)
        value += pieces[m.below (static_cast<int> (std::size (pieces)))];
    if (m.chance (20))
        for (int n = m.below (2000); --n >= 0;)
            value += "<a>";
    return value;
}

// A text file a little over 8 KiB, where the framework's first pass stops (this reader reads
// it whole): a value runs over the cut, with characters of every length and references
// placed around it.
std::string textAcrossTheCut (Mutator& m)
{
    static const char* const pieces[] = { "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "&amp;", "&#x20AC;", "&#233;", "&lt;", "\"", "'", "<", ">" };
    auto text = test::xmlHeader() + (m.chance (50) ? "<PROPERTIES note=\"" : "<PROPERTIES>\n  <VALUE name=\"termsVersion\" val=\"1.0\"/>\n  <VALUE name=\"x\" val=\"");
    const auto cut = static_cast<std::size_t> (8192 - 12 + m.below (24));
    while (text.size() < cut)
        text += m.chance (70) ? std::string (1, 'p') : pieces[m.below (static_cast<int> (std::size (pieces)))];
    for (int n = m.below (4000); --n >= 0;)
        text += m.chance (90) ? std::string (1, 'q') : pieces[m.below (static_cast<int> (std::size (pieces)))];
    text += m.chance (50) ? "\">\n  <VALUE name=\"termsVersion\" val=\"1.0\"/>\n</PROPERTIES>\n" : "\"/>\n</PROPERTIES>\n";
    return m.chance (80) ? text : m.mutateText (text);
}

// An element as a value stored as XML may be: text and elements in any order, at any depth,
// some with attributes long enough for the framework's writer to move them to a line of their
// own, which it does (and crashes) for an element after text.
std::string xmlTree (Mutator& m, int depth = 0)
{
    std::string element = "<n";
    if (m.chance (30))
        element += " a=\"" + std::string (static_cast<std::size_t> (m.below (80)), 'v') + "\" b=\"1\"";
    if (depth > 3 || m.chance (25))
        return element + "/>";

    element += ">";
    for (int n = m.below (4); --n >= 0;)
        element += m.chance (50) ? (m.chance (50) ? "t" : "&amp; \xc3\xa9 &#1044;") : xmlTree (m, depth + 1);
    return element + "</n>";
}

// Damaged and hand-edited files, text and binary: reading them must be safe, bounded and must
// leave them as they are, and accepting over them must leave a file that reads back as
// accepted, which keeps, in their order and with their values, the other keys read before,
// but for those that would take it past the size bound.
TEST (TermsFuzz, CorruptedFilesAreReadAndAcceptedSafely)
{
    Mutator m (6);
    const std::string good = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"termsVersion\" val=\"1.0\"/>\n"
                             "  <VALUE name=\"termsAcceptedAt\" val=\"2024-01-01T12:00:00.000+01:00\"/>\n</PROPERTIES>\n";
    const int count = std::max (200, iterations() / 10); // each case writes a file

    for (int i = 0; i < count && ! testing::Test::HasFailure(); ++i)
    {
        test::forgetTerms();
        ASSERT_TRUE (test::termsFolder().createDirectory());
        std::string content;
        bool holdsTheRecord = false;

        switch (m.below (11))
        {
            case 0: content = m.randomBytes (200); break;
            case 1: content = m.mutateText (good); break;
            case 2: content = "\xff\xfe" + m.randomBytes (200); break; // UTF-16 with a byte-order mark
            case 3: content = "CPRP" + m.randomBytes (60); break;        // JUCE's compressed binary format
            case 4: content = "PROP" + m.randomBytes (40); break;        // JUCE's binary format
            case 5:
            {
                // Text whose values decode to hostile XML.
                content = "<PROPERTIES>";
                for (int n = 1 + m.below (4); --n >= 0;)
                    content += "<VALUE name=\"k" + std::to_string (n) + "\" val=\"" + test::escapedForAttribute (hostileValue (m)) + "\"/>";
                content += "</PROPERTIES>";
                break;
            }
            case 6: content = textAcrossTheCut (m); break;
            case 7: content = test::utf16 (textAcrossTheCut (m), m.chance (50)); break;
            case 8:
            {
                // JUCE's binary forms with random bytes in keys and values (not always UTF-8).
                test::KeyValues values;
                for (int n = 1 + m.below (6); --n >= 0;)
                    values.emplace_back (m.chance (50) ? "termsVersion" : m.randomBytes (12), m.chance (50) ? "1.0" : m.randomBytes (20));
                content = test::binaryProperties (values, m.chance (50));
                break;
            }
            case 9:
            {
                // Values stored as XML, at most 8 KiB in all or more.
                content = test::xmlHeader() + "<PROPERTIES>\n  <VALUE name=\"termsVersion\" val=\"1.0\"/>\n";
                if (m.chance (30))
                    content += "  <VALUE name=\"pad\" val=\"" + std::string (9000, 'p') + "\"/>\n";
                for (int n = 1 + m.below (4); --n >= 0;)
                    content += "  <VALUE name=\"k" + std::to_string (n) + "\">" + xmlTree (m) + "</VALUE>\n";
                content += "</PROPERTIES>\n";
                holdsTheRecord = true;
                break;
            }
            default:
            {
                // A binary file, as JUCE writes it, with hostile keys and values.
                juce::PropertiesFile::Options options;
                options.storageFormat = m.chance (50) ? juce::PropertiesFile::storeAsBinary : juce::PropertiesFile::storeAsCompressedBinary;
                juce::PropertiesFile binary (test::termsFile(), options);
                for (int n = 1 + m.below (4); --n >= 0;)
                    binary.setValue (m.chance (80) ? "k" + juce::String (n) : juce::String::fromUTF8 (hostileValue (m).c_str()),
                                     juce::String::fromUTF8 (hostileValue (m).c_str()));
                ASSERT_TRUE (binary.save());
            }
        }
        if (! content.empty())
        {
            ASSERT_TRUE (test::writeTermsBytes (content));
        }

        const auto before = test::termsBytes();
        const auto readBefore = test::entriesOf (SettingsRead (test::termsFile(), maxTermsFileBytes));

        // Only a file that really holds termsVersion "1.0" may count as acceptance (in a
        // compressed file it cannot be seen).
        if (isTermsAccepted() && ! content.empty() && content.rfind ("CPRP", 0) != 0)
        {
            EXPECT_TRUE (content.find ("1.0") != std::string::npos || content.find (std::string ("1\0.\0" "0", 5)) != std::string::npos
                         || content.find (std::string ("\0" "1\0.\0" "0", 6)) != std::string::npos) << content;
        }

        EXPECT_EQ (test::termsBytes(), before);

        if (holdsTheRecord)
        {
            EXPECT_TRUE (isTermsAccepted()) << content;
        }

        saveTermsAcceptance();
        EXPECT_TRUE (isTermsAccepted()) << content;

        const auto written = test::termsBytes();
        const auto readAfter = test::entriesOf (SettingsRead (test::termsFile(), maxTermsFileBytes));
        std::size_t at = 2;
        for (const auto& entry : readBefore)
        {
            if (entry.first == "termsVersion" || entry.first == "termsAcceptedAt")
                continue;
            if (at < readAfter.size() && readAfter[at] == entry)
                ++at;
            else
                EXPECT_GT (written.size() + test::entryBytes (entry.first, entry.second), maxTermsFileBytes) << "lost " << test::shown (entry.first);
        }
        EXPECT_EQ (at, readAfter.size()) << test::shown (readAfter);
    }

    test::forgetTerms();
}

//==============================================================================
// Keys and values the framework's writer is handed: '<', '&', quotes, characters of every
// length, control characters, line ends, references, and XML of every shape (elements with
// attributes, text and elements mixed, elements after text, CDATA sections, comments, deep
// nesting, long attributes), some files near the size bound. Nothing that makes the writer's
// own parse of a value never end (an instruction inside an element) or read past the value's
// end (an unfinished reference there).
class HostileFiles
{
public:
    explicit HostileFiles (unsigned seed) : m (seed) {}

    test::KeyValues next()
    {
        test::KeyValues values;
        if (m.chance (60))
            values.emplace_back ("termsVersion", m.chance (80) ? "1.0" : "1.0 ");

        const int keys = 1 + m.below (10);
        for (int n = 0; n < keys; ++n)
            values.emplace_back (piece (4) + std::to_string (n), value());

        if (m.chance (15))
            values.insert (values.begin() + m.below (static_cast<int> (values.size()) + 1),
                           { "pad", std::string (static_cast<std::size_t> (40000 + m.below (25000)), 'p') });
        return values;
    }

private:
    std::string piece (int count)
    {
        static const char* const pieces[] = { "a", "Z", "0", " ", "<", ">", "&", "\"", "'", "&amp;", "&lt;", "&#233;", "&#9;", "&#32;", "&apos;", ";",
                                              "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\x01", "\x1f", "\x7f", "\t", "\r", "\n", "\r\n", "]]>",
                                              "<a>", "</a>", "<a/>", "<b c=\"1\">", "<!-- c -->", "<![CDATA[x & \r\n]]>", "=", "/" };
        std::string out;
        for (int n = m.below (count + 1); --n >= 0;)
            out += pieces[m.below (static_cast<int> (std::size (pieces)))];
        return out;
    }

    std::string value()
    {
        switch (m.below (6))
        {
            case 0: return piece (16);
            case 1: return "<" + piece (8);
            case 2: return test::repeated ("<a>", m.below (400)) + piece (3) + test::repeated ("</a>", m.below (400));
            default: return element (0, false);
        }
    }

    std::string name()
    {
        static const char* const names[] = { "a", "b", "x-1", "y.z", "ns:t", "N_" };
        return names[m.below (static_cast<int> (std::size (names)))];
    }

    std::string attributeValue()
    {
        std::string out;
        appendEscapedXml (out, m.chance (85) ? piece (4) : std::string (static_cast<std::size_t> (m.below (90)), 'v'), true);
        return out;
    }

    std::string element (int depth, bool afterText)
    {
        const auto tag = name();
        std::string out = "<" + tag;
        for (int n = m.below (afterText ? 3 : 4); --n >= 0;)
            out += " " + name() + std::to_string (n) + "=\"" + attributeValue() + "\"";

        if (depth > 5 || m.chance (20))
            return out + (m.chance (10) ? "></" + tag + ">" : "/>");

        out += ">";
        bool lastWasText = false;
        for (int n = m.below (5); --n >= 0;)
        {
            switch (m.below (5))
            {
                case 0:
                {
                    std::string text;
                    appendEscapedXml (text, piece (5), false);
                    out += text;
                    lastWasText = true;
                    break;
                }
                case 1: out += "<![CDATA[" + std::string (m.chance (50) ? " \t" : "x\r\ny") + "]]>"; lastWasText = true; break;
                case 2: out += m.chance (50) ? "<!-- c -->" : "&#9;"; break;
                default: out += element (depth + 1, lastWasText); lastWasText = false; break;
            }
        }
        return out + "</" + tag + ">";
    }

    test::Mutator m;
};

// Files the framework's writer makes with such keys and values, in its three layouts, read here
// as its reader reads them, and kept by accepting over them (TermsFiles.h). Files on which its
// reader crashes (a value stored as an element that follows text and holds an element, or
// whose attributes its writer would wrap) are left out, and counted.
TEST (TermsFuzz, FilesTheFrameworkWritesWithHostileValuesReadAsItReadsThem)
{
    HostileFiles files (26);
    const int count = std::max (30, iterations() / 400);
    const auto folder = test::termsFolder().getSiblingFile ("framework");
    int compared = 0, leftOut = 0, nestedTooDeep = 0;

    // In batches: each batch's files are written and read by the framework in one child process.
    for (int done = 0; done < count && ! testing::Test::HasFailure(); done += 100)
    {
        std::vector<test::FrameworkCase> cases;
        for (int i = done; i < std::min (count, done + 100); ++i)
        {
            const auto values = files.next();
            for (const auto format : { juce::PropertiesFile::storeAsXML, juce::PropertiesFile::storeAsBinary, juce::PropertiesFile::storeAsCompressedBinary })
                cases.emplace_back (values, format);
        }

        const auto results = test::compareWithTheFramework (cases, folder);

        for (std::size_t i = 0; i < results.size(); ++i)
        {
            const auto& result = results[i];
            SCOPED_TRACE ("file " + std::to_string (done + static_cast<int> (i / 3)) + ", layout " + std::to_string (i % 3) + test::shown (cases[i].first));
            EXPECT_TRUE (result.written) << "the framework's writer failed";
            EXPECT_TRUE (result.compared || cases[i].second == juce::PropertiesFile::storeAsXML) << "its reader crashed on a binary file";

            for (const auto& difference : result.differences)
                ADD_FAILURE() << difference;

            (result.compared ? compared : leftOut) += 1;
            nestedTooDeep += result.nestedTooDeep;
        }
    }

    folder.deleteRecursively();
    test::forgetTerms();
    std::printf ("[ summary  ] %d files compared with the framework's reader, %d left out (its reader crashes); %d values nested past the "
                 "depth bound left out here\n", compared, leftOut, nestedTooDeep);
    EXPECT_LT (leftOut, compared / 4);
}

} // namespace
} // namespace taluvero
