/*
    Robustness of the terms record: damaged and hand-edited files, text and
    binary. Reading must be safe and bounded and leave the file as it is, and
    accepting over it must leave a file that reads back as accepted.
*/
#include "FuzzMutator.h"
#include "TermsFiles.h"
#include "TermsStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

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

// A text file a little over 8 KiB, where the framework's first pass stops: a value runs over
// the cut, with characters of every length and references placed around it.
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
// leave them as they are, and accepting over them must leave a file that reads back as accepted.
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
    }

    test::forgetTerms();
}

} // namespace
} // namespace taluvero
