/*
    Robustness of what comes from outside: many thousands of random and mutated
    state blocks (truncated, bit-flipped, wrong length fields, broken, deep or
    odd XML, values out of range or not numbers), and corrupted terms files.
    Nothing may crash or hang, and every parameter must stay inside its range;
    a terms file must read without change and read as accepted once accepted over.
*/
#include "ParameterLayout.h"
#include "TaluveroVoiceProcessor.h"
#include "TermsStore.h"
#include "TermsFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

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

// Iterations per generator; TALUVERO_FUZZ_ITERATIONS raises it for longer runs.
int iterations()
{
    if (const char* text = std::getenv ("TALUVERO_FUZZ_ITERATIONS"))
        return std::max (1, std::atoi (text));
    return 10000;
}

class Mutator
{
public:
    explicit Mutator (unsigned seed) : rng (seed) {}

    int below (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }
    bool chance (int percent) { return below (100) < percent; }

    std::string randomBytes (int maxLength)
    {
        std::string s (static_cast<std::size_t> (below (maxLength + 1)), '\0');
        for (auto& c : s)
            c = static_cast<char> (below (256));
        return s;
    }

    // Something a parser may choke on, in place of a value.
    std::string oddValue()
    {
        static const char* const values[] = {
            "nan", "NaN", "-nan", "inf", "-inf", "1e39", "-1e39", "1e-45", "", " ", "abc", "0x10", "--1",
            "3.4028236e38", "99999999999999999999", "-0", "1,5", "½", "\xff\xfe", "7e", ".", "+", "1e999999",
        };
        if (chance (50))
            return values[below (static_cast<int> (std::size (values)))];
        return std::to_string (std::uniform_real_distribution<double> (-1.0e6, 1.0e6) (rng));
    }

    std::string mutateText (std::string text)
    {
        const int edits = 1 + below (4);
        for (int e = 0; e < edits && ! text.empty(); ++e)
        {
            const auto pos = static_cast<std::size_t> (below (static_cast<int> (text.size())));
            switch (below (9))
            {
                case 0: text.erase (pos, static_cast<std::size_t> (below (20))); break;
                case 1: text.insert (pos, randomBytes (8)); break;
                case 2: text[pos] = static_cast<char> (text[pos] ^ (1 << below (8))); break;
                case 3: text.insert (pos, std::string (static_cast<std::size_t> (below (50)), "<>/\"=&;"[below (7)])); break;
                case 4: text.insert (pos, "<PARAM id=\"" + std::string (parameterIds[static_cast<std::size_t> (below (17))]) + "\" value=\"" + oddValue() + "\"/>"); break;
                case 5:
                {
                    // Character references, complete or not.
                    const std::string references[] = { "&#" + std::to_string (below (0x120000)) + ";", "&#x" + std::to_string (below (100000)),
                                                       "&", "&#", "&#x", "&amp", "&lt;", "&unknown;", "&#x110000;", "&#0;" };
                    text.insert (pos, references[below (static_cast<int> (std::size (references)))]);
                    break;
                }
                case 6: text.resize (pos); break;
                case 7:
                {
                    // Comments, CDATA sections and processing instructions, whole or in part,
                    // with what the reader must not take as a reference inside.
                    const std::string constructs[] = { "<!--", "-->", "<![CDATA[", "]]>", "<?", "?>", "<!-- & -->", "<![CDATA[&#x]]>",
                                                       "<?x &?>", "<!-->&", "<?>&#x", "=x " };
                    text.insert (pos, constructs[below (static_cast<int> (std::size (constructs)))]);
                    break;
                }
                default:
                {
                    // Replace one value attribute's content.
                    const auto v = text.find ("value=\"", pos);
                    if (v != std::string::npos)
                    {
                        const auto end = text.find ('"', v + 7);
                        if (end != std::string::npos)
                            text.replace (v + 7, end - v - 7, oddValue());
                    }
                }
            }
        }
        return text;
    }

    std::mt19937 rng;
};

juce::MemoryBlock blockOf (const std::string& text, std::int64_t lengthField)
{
    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    const auto le = juce::ByteOrder::swapIfBigEndian (static_cast<std::uint32_t> (lengthField));
    block.append (&le, 4);
    block.append (text.data(), text.size());
    block.append ("", 1);
    return block;
}

class StateFuzz : public testing::Test
{
protected:
    void SetUp() override
    {
        processor.setCurrentProgram (8);
        juce::MemoryBlock good;
        processor.getStateInformation (good);
        goodBlock = good;
        goodText.assign (static_cast<const char*> (good.getData()) + 8, good.getSize() - 9);
    }

    // Restores the block, then saves what was restored, as a host does with a session.
    void feed (const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        expectParametersInRange();

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
    }

    void expectParametersInRange()
    {
        for (auto* p : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            const float v = processor.apvts.getRawParameterValue (ranged->paramID)->load();
            const auto& range = ranged->getNormalisableRange();
            if (! (std::isfinite (v) && v >= range.start && v <= range.end))
            {
                ADD_FAILURE() << ranged->paramID << " = " << v;
                return;
            }
        }
    }

    TaluveroVoiceProcessor processor;
    juce::MemoryBlock goodBlock;
    std::string goodText;
};

TEST_F (StateFuzz, RandomBlocks)
{
    Mutator m (1);
    for (int i = 0; i < iterations() && ! HasFailure(); ++i)
    {
        auto bytes = m.randomBytes (300);
        if (m.chance (50) && bytes.size() >= 4)
            std::memcpy (bytes.data(), "VC2!", 4);
        feed (juce::MemoryBlock (bytes.data(), bytes.size()));
    }
}

TEST_F (StateFuzz, MutatedGoodBlocks)
{
    Mutator m (2);
    for (int i = 0; i < iterations() && ! HasFailure(); ++i)
    {
        juce::MemoryBlock block (goodBlock);
        auto* bytes = static_cast<std::uint8_t*> (block.getData());

        switch (m.below (4))
        {
            case 0: block.setSize (static_cast<std::size_t> (m.below (static_cast<int> (block.getSize())))); break;
            case 1:
                for (int flips = 1 + m.below (8); --flips >= 0;)
                    bytes[m.below (static_cast<int> (block.getSize()))] ^= static_cast<std::uint8_t> (1 << m.below (8));
                break;
            case 2:
            {
                const std::int64_t lengths[] = { 0, -1, 1, 7, static_cast<std::int64_t> (goodText.size()) - 1, 0x7fffffff,
                                                 static_cast<std::int64_t> (0x80000000u), static_cast<std::int64_t> (0xffffffffu), m.below (1 << 30) };
                block = blockOf (goodText, lengths[m.below (static_cast<int> (std::size (lengths)))]);
                break;
            }
            default: break;
        }
        feed (block);
    }
}

TEST_F (StateFuzz, MutatedXml)
{
    Mutator m (3);
    for (int i = 0; i < iterations() && ! HasFailure(); ++i)
    {
        const auto text = m.mutateText (goodText);
        feed (blockOf (text, static_cast<std::int64_t> (text.size())));
    }
}

// Texts made of the pieces the reader tells apart (tags, quotes, comments, CDATA sections,
// processing instructions, references whole and cut), in any order, inside a state's root:
// wherever they leave the reader, what the check lets through must read without harm.
TEST_F (StateFuzz, XmlPiecesInAnyOrder)
{
    const std::string pieces[] = {
        "<PARAM", "<b", "</b>", "</PARAM", " id=", "value=", "=", "\"", "'", ">", "/>", " ", "\n", "x", "9",
        "<!--", "-->", "-", "<![CDATA[", "]]>", "]", "<?", "?>", "?", "<!", "<", "&amp;", "&#x41;", "&#65;",
        "&", "&#x", "&#", "&lt", ";", "\xc3\xa9", "\xe2\x82",
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TaluveroVoice program=\"1\">";
    Mutator m (7);

    for (int i = 0; i < iterations() && ! HasFailure(); ++i)
    {
        auto text = head;
        for (int n = 1 + m.below (40); --n >= 0;)
            text += pieces[m.below (static_cast<int> (std::size (pieces)))];
        if (m.chance (70))
            text += "</TaluveroVoice>";
        feed (blockOf (text, static_cast<std::int64_t> (text.size())));
    }
}

TEST_F (StateFuzz, OddValuesInAWellFormedTree)
{
    Mutator m (4);
    for (int i = 0; i < iterations() && ! HasFailure(); ++i)
    {
        auto xml = juce::parseXML (juce::String (goodText));
        ASSERT_NE (xml, nullptr);
        for (auto* param : xml->getChildIterator())
            if (m.chance (40))
                param->setAttribute ("value", juce::String::fromUTF8 (m.oddValue().c_str()));
        if (m.chance (20))
            xml->setAttribute ("program", juce::String::fromUTF8 (m.oddValue().c_str()));
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        feed (block);
    }
}

// A host thread may have a small stack: nesting must not be able to exhaust it (JUCE's
// reader recursed past an 8 MB stack at about 40000 levels).
TEST_F (StateFuzz, DeeplyNestedXml)
{
    for (int depth : { 100, 300, 10000, 200000, 1000000 })
    {
        SCOPED_TRACE (depth);
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TaluveroVoice program=\"1\">";
        for (int i = 0; i < depth; ++i)
            text += "<PARAM>";
        feed (blockOf (text, static_cast<std::int64_t> (text.size())));

        for (int i = 0; i < depth; ++i)
            text += "</PARAM>";
        text += "</TaluveroVoice>";
        feed (blockOf (text, static_cast<std::int64_t> (text.size())));
    }
}

// Found by this fuzzing: JUCE 7's XML reader never returned on this truncated text with
// bytes that are not UTF-8, nor on text after a processing instruction inside an element
// (and crashed on nesting some 40000 levels deep).
TEST_F (StateFuzz, ParserTrapsAreRefused)
{
    const std::string traps[] = {
        "<?\?><T p=\"\"><P d=\"&\xbb\x84",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TaluveroVoice program=\"1\"><PARAM id=\"distA\" value=\"&\xbb\x84",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TaluveroVoice program=\"1\"><PARAM id=\"distA\" value=\"&#x",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TaluveroVoice program=\"&#x12",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TaluveroVoice program=\"1\"><PARAM id=\"distA\" value=\"&#x7FFFFFFF;&#99999999999;&#0;\"/></TaluveroVoice>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TaluveroVoice program=\"1\"><?note?>text<PARAM id=\"distA\" value=\"9\"/></TaluveroVoice>",
    };

    for (const auto& text : traps)
        feed (blockOf (text, static_cast<std::int64_t> (text.size())));
}

// The XML reader expands entities declared in a document type declaration, recursively
// and without a bound: a declaration that names itself exhausted the stack.
TEST_F (StateFuzz, EntityDeclarationsCannotRecurseOrExplode)
{
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const std::string body = "<TaluveroVoice program=\"&a;\"><PARAM id=\"distA\" value=\"&a;\"/></TaluveroVoice>";
    std::string laughs = "<!ENTITY a0 \"lol\">";
    for (int i = 1; i < 30; ++i)
        laughs += "<!ENTITY a" + std::to_string (i) + " \"&a" + std::to_string (i - 1) + ";&a" + std::to_string (i - 1) + ";\">";

    const std::string documents[] = {
        header + "<!DOCTYPE TaluveroVoice [<!ENTITY a \"&a;\">]>" + body,
        header + "<!DOCTYPE TaluveroVoice [<!ENTITY a \"1&b;\"><!ENTITY b \"2&a;\">]>" + body,
        header + "<!DOCTYPE TaluveroVoice [" + laughs + "<!ENTITY a \"&a29;\">]>" + body,
        header + "<!DOCTYPE TaluveroVoice SYSTEM \"/etc/passwd\">" + body,
        header + "<!DOCTYPE TaluveroVoice [<!ENTITY a \"&xa;\">]>" + body,
    };

    for (const auto& text : documents)
        feed (blockOf (text, static_cast<std::int64_t> (text.size())));
}

TEST_F (StateFuzz, ProcessorStillWorksAfterwards)
{
    Mutator m (5);
    for (int i = 0; i < 500; ++i)
    {
        const auto text = m.mutateText (goodText);
        feed (blockOf (text, static_cast<std::int64_t> (text.size())));
    }

    processor.termsAccepted = true;
    processor.prepareToPlay (48000.0, 256);
    const auto voice = test::makeVoice (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 50; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, voice.data(), 256);
        processor.processBlock (buffer, midi);
        ASSERT_TRUE (std::isfinite (buffer.getMagnitude (0, 256)));
    }

    // And a good block still restores.
    feed (goodBlock);
    EXPECT_EQ (processor.getCurrentProgram(), 8);
}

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
