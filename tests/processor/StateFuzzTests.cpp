/*
    Robustness of saved state from outside: many thousands of random and mutated
    state blocks (truncated, bit-flipped, wrong length fields, broken, deep or
    odd XML, values out of range or not numbers, odd names, names that start
    with "base64:"). Nothing may crash or hang, every parameter must stay inside
    its range, and what is saved after each restore must restore again, to the
    same parameters and program.
*/
#include "ParameterLayout.h"
#include "SavedState.h"
#include "TaluveroVoiceProcessor.h"
#include "FuzzMutator.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#if defined(__SANITIZE_ADDRESS__)
// ASan fills only the first 4 KiB of an allocation by default; the rest of a larger buffer
// often holds zeros, which would end a read that runs past the text it was given before it
// leaves the buffer. Filling all of it makes such a read go on to the buffer's end, where
// ASan reports it.
extern "C" const char* __asan_default_options() { return "max_malloc_fill_size=1048576"; }
#endif

namespace taluvero
{
namespace
{

using test::Mutator;
using test::iterations;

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

    // Restores the block, then saves what was restored, as a host does with a session, and
    // restores that save into another processor: it must restore, to the same values.
    void feed (const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        expectParametersInRange (processor);

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);

        if (! readStateBlock (saved.getData(), static_cast<int> (saved.getSize()), "TaluveroVoice").isValid())
        {
            ADD_FAILURE() << "a save does not restore";
            return;
        }

        copy.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        expectParametersInRange (copy);

        for (const char* id : parameterIds)
            if (copy.apvts.getRawParameterValue (id)->load() != processor.apvts.getRawParameterValue (id)->load())
                ADD_FAILURE() << id << " restores as " << copy.apvts.getRawParameterValue (id)->load() << ", not "
                              << processor.apvts.getRawParameterValue (id)->load();

        if (copy.getCurrentProgram() != processor.getCurrentProgram())
            ADD_FAILURE() << "program " << copy.getCurrentProgram() << ", not " << processor.getCurrentProgram();
    }

    static void expectParametersInRange (TaluveroVoiceProcessor& p)
    {
        for (auto* parameter : p.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            const float v = p.apvts.getRawParameterValue (ranged->paramID)->load();
            const auto& range = ranged->getNormalisableRange();
            if (! (std::isfinite (v) && v >= range.start && v <= range.end))
            {
                ADD_FAILURE() << ranged->paramID << " = " << v;
                return;
            }
        }
    }

    TaluveroVoiceProcessor processor, copy;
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
// (and crashed on nesting some 40000 levels deep). None may trap this reader either.
TEST_F (StateFuzz, TrapsOfTheFrameworksReader)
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

// Attributes of odd names (not in ASCII, long, given twice, no XML name at all) and names that
// start with "base64:" with values of every size, in the root and on the parameters'
// children. A state that is read keeps each "base64:" attribute as text.
TEST_F (StateFuzz, OddAndBase64Names)
{
    Mutator m (8);
    for (int i = 0; i < iterations() && ! HasFailure(); ++i)
    {
        auto text = goodText;
        std::vector<std::pair<std::string, std::string>> inRoot;

        for (int n = 1 + m.below (6); --n >= 0;)
        {
            const auto name = m.chance (40) ? "base64:" + m.oddName() : m.oddName();
            const auto value = m.chance (50) ? m.base64Value() : m.oddValue();
            const auto attribute = " " + name + "=\"" + value + "\"";
            const auto copies = m.chance (15) ? 2 : 1;

            for (int k = 0; k < copies; ++k)
            {
                if (m.chance (50))
                {
                    text.insert (text.find ("<TaluveroVoice") + 14, attribute);
                    inRoot.emplace_back (name, value);
                }
                else
                {
                    std::size_t at = text.find ("<PARAM");
                    for (int skip = m.below (17); --skip >= 0 && at != std::string::npos;)
                        at = text.find ("<PARAM", at + 1);
                    if (at != std::string::npos)
                        text.insert (at + 6, attribute);
                }
            }
        }

        const auto block = blockOf (text, static_cast<std::int64_t> (text.size()));
        feed (block);

        if (readStateBlock (block.getData(), static_cast<int> (block.getSize()), "TaluveroVoice").isValid())
            for (const auto& [name, value] : inRoot)
                if (name.rfind ("base64:", 0) == 0)
                    if (const auto* kept = processor.apvts.state.getPropertyPointer (juce::Identifier (juce::String::fromUTF8 (name.c_str())));
                        kept == nullptr || ! kept->isString())
                        ADD_FAILURE() << name << " is not kept as text";
    }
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

} // namespace
} // namespace taluvero
