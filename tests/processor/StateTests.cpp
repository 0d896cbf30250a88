/*
    Saved state: the block's layout, round trips within one processor and into a
    fresh one, the program number, blocks that must be ignored as a whole, the
    reader's bounds, names that start with "base64:", values a parameter
    corrects and what the next save then writes, and the reader held against the
    framework's own reader: where they agree, and each place where they differ.
*/
#include "ParameterLayout.h"
#include "ProcessorFixture.h"
#include "TaluveroVoiceProcessor.h"
#include "SavedState.h"
#include "TermsFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#if JUCE_LINUX
 #include <sys/resource.h>
#endif

namespace taluvero
{
namespace
{

using test::setParameter;

std::vector<float> valuesOf (TaluveroVoiceProcessor& p)
{
    std::vector<float> v;
    for (const char* id : parameterIds)
        v.push_back (p.apvts.getRawParameterValue (id)->load());
    return v;
}

// Every parameter away from its default and from any preset's value.
const std::pair<const char*, float> unusualValues[] = {
    { "micA", 7 }, { "distA", 23.4f }, { "angleA", 17 }, { "colourA", 0.93f }, { "micB", 2 },
    { "distB", 3.3f }, { "angleB", 88 }, { "colourB", 0.01f }, { "blend", 0.66f }, { "delayB", 3.71f },
    { "invertB", 1 }, { "source", 9 }, { "lowCut", 211 }, { "noise", 1 }, { "input", -13.7f },
    { "output", 9.9f }, { "mix", 0.27f },
};

using test::rawStateBlock;
using test::stateBlockOf;

std::string textOf (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

// A tree in one line: type{name=value,...}[children]; a binary property shows its size.
std::string describe (const juce::ValueTree& tree)
{
    if (! tree.isValid())
        return "not read";

    juce::String text = tree.getType().toString() + "{";

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto& value = tree.getProperty (tree.getPropertyName (i));
        text << (i > 0 ? "," : "") << tree.getPropertyName (i).toString() << "="
             << (value.isBinaryData() ? "<" + juce::String (static_cast<int> (value.getBinaryData()->getSize())) + " bytes>" : value.toString());
    }

    text << "}";

    if (tree.getNumChildren() > 0)
    {
        text << "[";
        for (int i = 0; i < tree.getNumChildren(); ++i)
            text << (i > 0 ? "," : "") << describe (tree.getChild (i));
        text << "]";
    }

    return text.toStdString();
}

juce::ValueTree readByUs (const juce::MemoryBlock& block)
{
    return readStateBlock (block.getData(), static_cast<int> (block.getSize()), "TaluveroVoice");
}

// What the framework's reader and ValueTree::fromXml make of a block (only ever given text
// that these tests made and that the framework reads safely).
juce::ValueTree readByTheFramework (const juce::MemoryBlock& block)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    return xml != nullptr && xml->hasTagName ("TaluveroVoice") ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

#if JUCE_LINUX
std::int64_t peakResidentBytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return static_cast<std::int64_t> (usage.ru_maxrss) * 1024;
}
#endif

class StateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const auto& [id, value] : unusualValues)
            setParameter (source, id, value);
    }

    juce::MemoryBlock save (TaluveroVoiceProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    static void restore (TaluveroVoiceProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    TaluveroVoiceProcessor source;
};

TEST_F (StateTest, BlockLayout)
{
    source.setCurrentProgram (3);
    setParameter (source, "distA", 11.1f);
    const auto block = save (source);
    const auto* bytes = static_cast<const char*> (block.getData());

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String text = juce::String::fromUTF8 (bytes + 8, static_cast<int> (block.getSize() - 9));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "TaluveroVoice");
    EXPECT_EQ (xml->getIntAttribute ("program", -1), 3);

    juce::StringArray ids;
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        ids.add (param->getStringAttribute ("id"));
        EXPECT_TRUE (param->hasAttribute ("value"));
    }
    EXPECT_EQ (xml->getNumChildElements(), 17);
    for (const char* id : parameterIds)
        EXPECT_TRUE (ids.contains (id)) << id;

    // The value text reads back as the same float.
    EXPECT_EQ (static_cast<float> (xml->getChildByAttribute ("id", "distA")->getDoubleAttribute ("value")), source.apvts.getRawParameterValue ("distA")->load());
}

TEST_F (StateTest, RoundTripIntoAFreshProcessorKeepsValuesAndProgram)
{
    source.setCurrentProgram (5);
    for (const auto& [id, value] : unusualValues) // values that differ from program 5's preset
        setParameter (source, id, value);
    const auto expected = valuesOf (source);

    TaluveroVoiceProcessor fresh;
    ASSERT_NE (valuesOf (fresh), expected);
    restore (fresh, save (source));

    EXPECT_EQ (valuesOf (fresh), expected);
    EXPECT_EQ (fresh.getCurrentProgram(), 5);
}

TEST_F (StateTest, RoundTripWithinOneProcessor)
{
    const auto block = save (source);
    const auto expected = valuesOf (source);

    source.setCurrentProgram (8);
    restore (source, block);
    EXPECT_EQ (valuesOf (source), expected);
    EXPECT_EQ (source.getCurrentProgram(), 0);

    // A second save of the restored state is the same block.
    EXPECT_EQ (save (source), block);
}

// The program number is taken without a range test, as the framework's conversion of the
// attribute's text to int gives it, and saved again as it came.
TEST_F (StateTest, ProgramNumberIsTakenWithoutRangeTest)
{
    const struct
    {
        const char* written; // the attribute as it stands in the text
        const char* decoded; // its value once references are read
    } cases[] = {
        { "42", "42" }, { "-7", "-7" }, { "9", "9" }, { "10", "10" }, { "abc", "abc" }, { "12abc", "12abc" }, { " 5", " 5" },
        { "3.9", "3.9" }, { "-0", "-0" }, { "", "" }, { "2147483647", "2147483647" }, { "99999999999", "99999999999" },
        { "&#52;&#x32;", "42" }, { "+8", "+8" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("program=\"") + c.written + "\"");
        auto text = textOf (save (source));
        text.replace (text.find ("program=\"0\""), 11, std::string ("program=\"") + c.written + "\"");

        TaluveroVoiceProcessor fresh;
        fresh.setCurrentProgram (7);
        restore (fresh, stateBlockOf (text));
        const auto expected = static_cast<int> (juce::var (juce::String (c.decoded)));
        EXPECT_EQ (fresh.getCurrentProgram(), expected);
        EXPECT_EQ (valuesOf (fresh), valuesOf (source));

        // And it is saved again as it came, and restores so once more.
        const auto again = juce::parseXML (juce::String (textOf (save (fresh))));
        ASSERT_NE (again, nullptr);
        EXPECT_EQ (again->getIntAttribute ("program"), expected);

        TaluveroVoiceProcessor third;
        restore (third, save (fresh));
        EXPECT_EQ (third.getCurrentProgram(), expected);
    }
}

TEST_F (StateTest, MissingProgramReadsAsZero)
{
    source.setCurrentProgram (4);
    auto xml = source.apvts.copyState().createXml();
    xml->removeAttribute ("program");
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);

    TaluveroVoiceProcessor fresh;
    fresh.setCurrentProgram (7);
    restore (fresh, block);
    EXPECT_EQ (fresh.getCurrentProgram(), 0);
    EXPECT_EQ (valuesOf (fresh), valuesOf (source));
}

TEST_F (StateTest, RootTagInOtherLetterCaseIsAccepted)
{
    auto xml = source.apvts.copyState().createXml();
    xml->setTagName ("taluverovoice");
    xml->setAttribute ("program", 6);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);

    TaluveroVoiceProcessor fresh;
    restore (fresh, block);
    EXPECT_EQ (valuesOf (fresh), valuesOf (source));
    EXPECT_EQ (fresh.getCurrentProgram(), 6);

    // The restored instance still saves and restores.
    TaluveroVoiceProcessor third;
    restore (third, save (fresh));
    EXPECT_EQ (valuesOf (third), valuesOf (source));
}

TEST_F (StateTest, LengthLargerThanTheDataParsesWhatIsPresent)
{
    auto block = save (source);
    const auto huge = juce::ByteOrder::swapIfBigEndian (static_cast<std::uint32_t> (0x7fffffff));
    std::memcpy (static_cast<char*> (block.getData()) + 4, &huge, 4);
    block.setSize (block.getSize() - 1); // without the closing zero too

    TaluveroVoiceProcessor fresh;
    restore (fresh, block);
    EXPECT_EQ (valuesOf (fresh), valuesOf (source));
}

TEST_F (StateTest, DataAfterTheXmlIsIgnored)
{
    // The VST3 wrapper appends its own private data behind the block.
    auto block = save (source);
    block.append ("\x01\x02garbage JUCEPrivateData", 23);

    TaluveroVoiceProcessor fresh;
    restore (fresh, block);
    EXPECT_EQ (valuesOf (fresh), valuesOf (source));
}

// The framework reads the text up to a zero byte in it: behind the root that leaves the state
// whole, inside it the state is cut short and changes nothing.
TEST_F (StateTest, AZeroByteEndsTheText)
{
    const auto text = textOf (save (source));
    const auto withZero = [&] (std::size_t at) { return text.substr (0, at) + std::string (1, '\0') + "<x" + text.substr (at); };

    TaluveroVoiceProcessor behind;
    restore (behind, stateBlockOf (withZero (text.size())));
    EXPECT_EQ (valuesOf (behind), valuesOf (source));

    TaluveroVoiceProcessor inside;
    const auto before = valuesOf (inside);
    restore (inside, stateBlockOf (withZero (text.find ("<PARAM", text.find ("distB")))));
    EXPECT_EQ (valuesOf (inside), before);
}

TEST_F (StateTest, UnrecognisedBlocksChangeNothing)
{
    const auto good = save (source);
    const std::string goodText (static_cast<const char*> (good.getData()) + 8, good.getSize() - 9);
    const std::string otherRoot = juce::String (goodText).replace ("TaluveroVoice", "SomethingElse").toStdString();

    struct BadBlock
    {
        const char* what;
        juce::MemoryBlock block;
    };
    std::vector<BadBlock> cases;
    cases.push_back ({ "empty", {} });
    cases.push_back ({ "one byte", juce::MemoryBlock ("V", 1) });
    cases.push_back ({ "header only", rawStateBlock ("VC2!", 10, "") });
    cases.push_back ({ "eight bytes", juce::MemoryBlock (good.getData(), 8) });
    cases.push_back ({ "other magic", rawStateBlock ("VC1!", static_cast<std::int32_t> (goodText.size()), goodText) });
    cases.push_back ({ "magic in other case", rawStateBlock ("vc2!", static_cast<std::int32_t> (goodText.size()), goodText) });
    cases.push_back ({ "length zero", rawStateBlock ("VC2!", 0, goodText) });
    cases.push_back ({ "negative length", rawStateBlock ("VC2!", -5, goodText) });
    cases.push_back ({ "most negative length", rawStateBlock ("VC2!", std::numeric_limits<std::int32_t>::min(), goodText) });
    cases.push_back ({ "not XML", rawStateBlock ("VC2!", 20, "just some plain text") });
    cases.push_back ({ "broken XML", rawStateBlock ("VC2!", static_cast<std::int32_t> (goodText.size() / 2), goodText) });
    cases.push_back ({ "other root tag", rawStateBlock ("VC2!", static_cast<std::int32_t> (otherRoot.size()), otherRoot) });
    cases.push_back ({ "plain XML without header", juce::MemoryBlock (goodText.data(), goodText.size()) });

    std::string nested = goodText.substr (0, goodText.find ("<PARAM"));
    for (int i = 0; i < 300; ++i)
        nested += "<n>";
    for (int i = 0; i < 300; ++i)
        nested += "</n>";
    nested += "</TaluveroVoice>";
    cases.push_back ({ "deeply nested", rawStateBlock ("VC2!", static_cast<std::int32_t> (nested.size()), nested) });

    const auto valueStart = goodText.find ("value=\"") + 7;
    const std::string notUtf8 = goodText.substr (0, valueStart) + "\xff" + goodText.substr (valueStart);
    cases.push_back ({ "not UTF-8", rawStateBlock ("VC2!", static_cast<std::int32_t> (notUtf8.size()), notUtf8) });

    const std::string beyondUnicode = goodText.substr (0, valueStart) + "&#x110000;" + goodText.substr (valueStart);
    cases.push_back ({ "a reference beyond Unicode", stateBlockOf (beyondUnicode) });

    // The texts that took the framework's reader tens of milliseconds: elements nested deep,
    // then instructions left open, filled with '?' to 64 KiB, to the size bound, and (within
    // the depth bound) to the size bound.
    const auto openInstructions = [&] (int depth, std::size_t size)
    {
        auto text = goodText.substr (0, goodText.find ("<PARAM")) + test::repeated ("<a>", depth) + test::repeated ("<?", 256);
        text.resize (size, '?');
        return stateBlockOf (text);
    };
    cases.push_back ({ "255 nested elements, 256 open instructions, 64 KiB", openInstructions (255, 64 * 1024) });
    cases.push_back ({ "255 nested elements, 256 open instructions, to the size bound", openInstructions (255, maxStateTextBytes) });
    cases.push_back ({ "open instructions within the depth bound", openInstructions (maxStateDepth - 1, maxStateTextBytes) });

    const std::string closeMismatch = goodText.substr (0, goodText.find ("/>")) + "></PARAMS>" + goodText.substr (goodText.find ("/>") + 2);
    cases.push_back ({ "a close tag that names another element", stateBlockOf (closeMismatch) });
    cases.push_back ({ "markup left open behind the root", stateBlockOf (goodText + "<x") });
    cases.push_back ({ "only a declaration", stateBlockOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") });
    cases.push_back ({ "only white space", stateBlockOf (" \n\t ") });

    // Every attribute name goes into one sorted pool of the process; in descending order each
    // moves the whole pool, so this 4.3 MB state would take seconds to read.
    std::string manyAttributes = goodText.substr (0, goodText.find ("<TaluveroVoice") + 14);
    for (int i = 360000; --i >= 0;)
        manyAttributes += " a" + std::to_string (i) + "=\"\"";
    manyAttributes += goodText.substr (goodText.find ("<TaluveroVoice") + 14);
    cases.push_back ({ "360,000 attribute names in descending order", rawStateBlock ("VC2!", static_cast<std::int32_t> (manyAttributes.size()), manyAttributes) });

    TaluveroVoiceProcessor target;
    target.setCurrentProgram (2);
    setParameter (target, "distB", 28.8f);
    const auto before = valuesOf (target);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        restore (target, c.block);
        EXPECT_EQ (valuesOf (target), before);
        EXPECT_EQ (target.getCurrentProgram(), 2);
    }

    target.setStateInformation (nullptr, 0);
    target.setStateInformation (good.getData(), -1);
    EXPECT_EQ (valuesOf (target), before);

    // The same processor still takes a good block afterwards.
    restore (target, good);
    EXPECT_EQ (valuesOf (target), valuesOf (source));
}

TEST_F (StateTest, WellFormedReferencesAreAccepted)
{
    auto xml = source.apvts.copyState().createXml();
    xml->setAttribute ("program", 3);
    std::string text = xml->toString (juce::XmlElement::TextFormat().singleLine()).toStdString();
    text.replace (text.find ("program=\"3\""), 11, "program=\"&#51;&#x30;\"");
    text.replace (text.find ("<PARAM"), 6, "<PARAM note=\"&lt;&amp;&gt;&quot;&apos;\"");

    TaluveroVoiceProcessor fresh;
    restore (fresh, rawStateBlock ("VC2!", static_cast<std::int32_t> (text.size()), text));
    EXPECT_EQ (fresh.getCurrentProgram(), 30);
    EXPECT_EQ (valuesOf (fresh), valuesOf (source));
}

// A '&' that starts no reference of XML (or only the start of one) is text, as it is in
// any other place of the value; so is a reference XML does not define.
TEST_F (StateTest, WhatIsNoReferenceIsText)
{
    const std::pair<const char*, const char*> notes[] = {
        { "R & B", "R & B" }, { "&", "&" }, { "&#x", "&#x" }, { "&#x41", "&#x41" }, { "&#65", "&#65" }, { "&#;", "&#;" },
        { "&unknown;", "&unknown;" }, { "&AMP;", "&AMP;" }, { "<3 you & me", "<3 you & me" }, { "&amp;#65;", "&#65;" },
        { "<?php echo 1; ?> done", "<?php echo 1; ?> done" },
    };

    for (const auto& [written, read] : notes)
    {
        SCOPED_TRACE (written);
        const auto tree = readByUs (stateBlockOf (std::string ("<TaluveroVoice note=\"") + written + "\"/>"));
        EXPECT_EQ (tree.getProperty ("note").toString().toStdString(), read);
    }

    // A parameter's value gets the framework's conversion of that text to a number.
    const struct
    {
        const char* value;
        float lowCut; // the range is 20 to 300 Hz
    } values[] = { { "150 & more", 150.0f }, { "&#49;50", 150.0f }, { "&#x3150", 20.0f }, { "1&#x35;0", 150.0f } };

    for (const auto& c : values)
    {
        SCOPED_TRACE (c.value);
        auto text = textOf (save (source));
        const auto at = text.find ("value=\"", text.find ("\"lowCut\"")) + 7;
        text.replace (at, text.find ('"', at) - at, c.value);

        TaluveroVoiceProcessor fresh;
        restore (fresh, stateBlockOf (text));
        EXPECT_EQ (test::rawValue (fresh, "lowCut"), c.lowCut);
    }
}

// Comments, CDATA sections and processing instructions are read past, a bare '&' in them
// too. Text is no part of a parameter tree: text before an element (where the framework's
// single-line writer, which writes the state, would crash) restores, and saves again.
TEST_F (StateTest, CommentsCdataInstructionsAndTextAreRead)
{
    const auto good = save (source);
    const std::string goodText (static_cast<const char*> (good.getData()) + 8, good.getSize() - 9);
    const auto rootStart = goodText.find ("<TaluveroVoice");
    const auto firstParam = goodText.find ("<PARAM");
    ASSERT_NE (rootStart, std::string::npos);
    ASSERT_NE (firstParam, std::string::npos);

    const std::pair<const char*, std::string> cases[] = {
        { "a comment before the root", goodText.substr (0, rootStart) + "<!-- R & B session -->\n" + goodText.substr (rootStart) },
        { "an instruction before the root", goodText.substr (0, rootStart) + "<?note a & b?>\n" + goodText.substr (rootStart) },
        { "a comment among the values", goodText.substr (0, firstParam) + "<!-- tweaked & saved -->" + goodText.substr (firstParam) },
        { "a CDATA section among the values", goodText.substr (0, firstParam) + "<![CDATA[ R & B ]]>" + goodText.substr (firstParam) },
        { "text before an element among the values", goodText.substr (0, firstParam) + "note<x><y/></x>" + goodText.substr (firstParam) },
        { "text before an element further down",
          goodText.substr (0, firstParam) + "<x a=\"" + std::string (70, 'a') + "\">t<y b=\"" + std::string (70, 'b') + "\" c=\"1\"><z/></y>u</x>" + goodText.substr (firstParam) },
    };

    for (const auto& [what, text] : cases)
    {
        SCOPED_TRACE (what);
        TaluveroVoiceProcessor fresh;
        restore (fresh, rawStateBlock ("VC2!", static_cast<std::int32_t> (text.size()), text));
        EXPECT_EQ (valuesOf (fresh), valuesOf (source));

        TaluveroVoiceProcessor again;
        restore (again, save (fresh));
        EXPECT_EQ (valuesOf (again), valuesOf (source));
    }
}

// What this system writes is some 600 bytes in 18 elements with 35 attributes and five
// different names, two levels deep; a state may carry more, up to each bound, and still
// restores; one more byte, level, element, attribute, name or byte of names and it is not read.
TEST_F (StateTest, StatesAreReadUpToTheirLimitsAndNoFurther)
{
    const auto goodText = textOf (save (source));
    const auto rootEnd = goodText.find ("<TaluveroVoice") + 14;
    const auto inRoot = [&] (const std::string& extra) { return goodText.substr (0, rootEnd) + extra + goodText.substr (rootEnd); };
    const auto inside = [&] (const std::string& extra)
    {
        const auto at = goodText.rfind ("</TaluveroVoice>");
        return goodText.substr (0, at) + extra + goodText.substr (at);
    };

    // What the written state holds, counted on the framework's reading of it.
    const auto xml = juce::parseXML (juce::String (goodText));
    ASSERT_NE (xml, nullptr);
    int elements = 1, attributes = xml->getNumAttributes();
    std::set<std::string> names { xml->getTagName().toStdString() };
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        names.insert (xml->getAttributeName (i).toStdString());
    for (auto* child : xml->getChildIterator())
    {
        ++elements;
        attributes += child->getNumAttributes();
        names.insert (child->getTagName().toStdString());
        for (int i = 0; i < child->getNumAttributes(); ++i)
            names.insert (child->getAttributeName (i).toStdString());
        ASSERT_EQ (child->getNumChildElements(), 0);
    }
    std::size_t nameBytes = 0;
    for (const auto& name : names)
        nameBytes += name.size();

    ASSERT_EQ (elements, 18);
    ASSERT_EQ (attributes, 35);
    ASSERT_EQ (names.size(), 5u);
    ASSERT_LE (elements * 4, maxStateElements);
    ASSERT_LE (attributes * 4, maxStateAttributes);
    ASSERT_LE (static_cast<int> (names.size()) * 4, maxStateNames);
    ASSERT_LE (nameBytes * 4, maxStateNameBytes);
    ASSERT_LE (goodText.size() * 4, maxStateTextBytes);
    ASSERT_LE (2 * 4, maxStateDepth);

    const auto letters = [] (int i) { return std::string { static_cast<char> ('a' + i / 26 % 26), static_cast<char> ('a' + i % 26) }; };

    struct Case
    {
        const char* what;
        std::function<std::string (int)> make; // the state with n of what is bounded added
        int room;                              // the most n that stays within the bound
    };

    const Case cases[] = {
        { "bytes", [&] (int n) { return inRoot (" note=\"" + std::string (static_cast<std::size_t> (n), 'n') + "\""); },
          static_cast<int> (maxStateTextBytes - goodText.size()) - 8 },
        { "depth", [&] (int n) { return inside (test::repeated ("<d>", n) + test::repeated ("</d>", n)); }, maxStateDepth - 1 },
        { "elements", [&] (int n) { return inside (test::repeated ("<e/>", n)); }, maxStateElements - elements },
        { "attributes", // eight to an element, named a to h
          [&] (int n)
          {
              std::string extra;
              for (int i = 0; i < n; ++i)
                  extra.append (i % 8 == 0 ? "<e" : "").append (" ").append (1, static_cast<char> ('a' + i % 8)).append ("=\"1\"").append (i % 8 == 7 || i == n - 1 ? "/>" : "");
              return inside (extra);
          },
          maxStateAttributes - attributes },
        { "different names", // of three bytes each, in the root
          [&] (int n)
          {
              std::string extra;
              for (int i = 0; i < n; ++i)
                  extra.append (" n").append (letters (i)).append ("=\"\"");
              return inRoot (extra);
          },
          maxStateNames - static_cast<int> (names.size()) },
        { "bytes of names", [&] (int n) { return inRoot (" " + std::string (static_cast<std::size_t> (n), 'l') + "=\"\""); },
          static_cast<int> (maxStateNameBytes - nameBytes) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto atTheLimit = stateBlockOf (c.make (c.room));
        EXPECT_TRUE (readByUs (atTheLimit).isValid());
        TaluveroVoiceProcessor fresh;
        restore (fresh, atTheLimit);
        EXPECT_EQ (valuesOf (fresh), valuesOf (source));

        const auto beyond = stateBlockOf (c.make (c.room + 1));
        EXPECT_FALSE (readByUs (beyond).isValid());
        TaluveroVoiceProcessor other;
        const auto before = valuesOf (other);
        restore (other, beyond);
        EXPECT_EQ (valuesOf (other), before);
    }
}

// The framework would decode an attribute named "base64:..." into a block of the size its
// value claims: "-1.A" aborted the restore, "1000000000.A" took seconds and gigabytes. Here
// it stays a text property of that name; the next save writes it as it came, and that save
// restores again to the same.
TEST_F (StateTest, Base64NamesStayTextProperties)
{
    const auto valid = juce::MemoryBlock ("abcd", 4).toBase64Encoding().toStdString(); // one the framework decodes

    const struct
    {
        const char* what;
        std::string text;
        const char* name;         // the property kept, on the root or on the one child
        std::string value;
        float mix;                // -1: as the processor held it
    } cases[] = {
        { "a negative size", "<TaluveroVoice base64:a=\"-1.A\"/>", "base64:a", "-1.A", -1 },
        { "a size of a thousand million bytes", "<TaluveroVoice base64:a=\"1000000000.A\"/>", "base64:a", "1000000000.A", -1 },
        { "a valid encoding", "<TaluveroVoice base64:a=\"" + valid + "\"/>", "base64:a", valid, -1 },
        { "the prefix alone as a name", "<TaluveroVoice base64:=\"4.AAAA\"/>", "base64:", "4.AAAA", -1 },
        { "in place of a parameter's value", "<TaluveroVoice><PARAM id=\"mix\" base64:value=\"" + valid + "\"/></TaluveroVoice>", "base64:value", valid, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TaluveroVoiceProcessor target;
        target.setCurrentProgram (4);
        for (const auto& [id, value] : unusualValues)
            setParameter (target, id, value);
        auto expected = valuesOf (source);
        if (c.mix >= 0)
            expected.back() = c.mix; // no value: the default

       #if JUCE_LINUX
        const auto peakBefore = peakResidentBytes();
       #endif
        restore (target, stateBlockOf (c.text));
       #if JUCE_LINUX
        EXPECT_LT (peakResidentBytes() - peakBefore, 64 << 20) << "a large block was made";
       #endif

        EXPECT_EQ (target.getCurrentProgram(), 0);
        EXPECT_EQ (valuesOf (target), expected);

        const auto holder = [&] (TaluveroVoiceProcessor& p) { return c.mix >= 0 ? p.apvts.state.getChildWithProperty ("id", "mix") : p.apvts.state; };
        const auto property = holder (target).getProperty (c.name);
        EXPECT_TRUE (property.isString());
        EXPECT_EQ (property.toString().toStdString(), c.value);
        const auto decodedName = juce::String (c.name).fromFirstOccurrenceOf (":", false, false);
        if (c.mix >= 0)
            EXPECT_EQ (holder (target).getProperty (decodedName), juce::var (c.mix)); // the value the parameter holds
        else
            EXPECT_FALSE (holder (target).hasProperty (decodedName));

        const auto saved = save (target);
        EXPECT_NE (textOf (saved).find (std::string (" ") + c.name + "=\"" + c.value + "\""), std::string::npos) << textOf (saved);

        TaluveroVoiceProcessor again;
        restore (again, saved);
        EXPECT_EQ (valuesOf (again), expected);
        EXPECT_EQ (holder (again).getProperty (c.name).toString().toStdString(), c.value);
        EXPECT_EQ (save (again), saved);
    }
}

// A state's values that its parameters correct (out of range, between two choices or grid
// steps, "nan", missing) are saved as the parameters hold them, after one restore and after
// the same state is restored again. A parameter the state does not name keeps its value and
// is saved with it; one named with no value gets its default.
TEST_F (StateTest, TheSaveWritesWhatTheParametersHold)
{
    auto xml = juce::parseXML (juce::String (textOf (save (source))));
    ASSERT_NE (xml, nullptr);
    const auto set = [&] (const char* id, const char* value) { xml->getChildByAttribute ("id", id)->setAttribute ("value", value); };
    set ("mix", "3.3");
    set ("distA", "8.33");
    set ("input", "99");
    set ("micA", "2.6");
    set ("source", "-1");
    set ("delayB", "nan");
    xml->getChildByAttribute ("id", "lowCut")->removeAttribute ("value");
    xml->removeChildElement (xml->getChildByAttribute ("id", "angleB"), true);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);

    // Expected values; float steps of 0.1 from 2 are not exact, so distA is within 1e-5 of 8.3.
    const std::pair<const char*, float> held[] = {
        { "mix", 1.0f }, { "distA", 8.3f }, { "input", 24.0f }, { "micA", 3.0f }, { "source", 0.0f },
        { "delayB", 0.0f }, { "lowCut", 20.0f }, { "angleB", 77.0f },
    };

    TaluveroVoiceProcessor target;
    setParameter (target, "angleB", 77.0f);
    juce::MemoryBlock firstSave;

    for (int round = 1; round <= 2; ++round)
    {
        SCOPED_TRACE ("restore " + std::to_string (round));
        restore (target, block);

        for (const auto& [id, value] : held)
            EXPECT_NEAR (test::rawValue (target, id), value, 1.0e-5f) << id;

        const auto saved = save (target);
        const auto written = juce::parseXML (juce::String (textOf (saved)));
        ASSERT_NE (written, nullptr);

        for (const char* id : parameterIds)
        {
            int count = 0;
            for (auto* param : written->getChildIterator())
            {
                if (param->getStringAttribute ("id") != id)
                    continue;
                ++count;
                ASSERT_TRUE (param->hasAttribute ("value")) << id;
                EXPECT_EQ (static_cast<float> (param->getDoubleAttribute ("value")), test::rawValue (target, id)) << id;
            }
            EXPECT_EQ (count, 1) << id;
        }

        if (round == 1)
            firstSave = saved;
        else
            EXPECT_EQ (saved, firstSave);

        // What was saved restores to the same values elsewhere.
        TaluveroVoiceProcessor other;
        restore (other, saved);
        EXPECT_EQ (valuesOf (other), valuesOf (target));
    }
}

// A parameter named by more than one child takes the last one's value, as the framework gives
// it; every such child is then saved with the value the parameter holds.
TEST_F (StateTest, AParameterNamedTwiceTakesTheLastValue)
{
    auto text = textOf (save (source));
    text.insert (text.rfind ("</TaluveroVoice>"), "<PARAM id=\"mix\" value=\"0.75\"/><OTHER id=\"mix\" value=\"0.5\"/>");

    TaluveroVoiceProcessor target;
    restore (target, stateBlockOf (text));
    EXPECT_EQ (test::rawValue (target, "mix"), 0.5f);

    const auto written = juce::parseXML (juce::String (textOf (save (target))));
    ASSERT_NE (written, nullptr);
    int count = 0;
    for (auto* child : written->getChildIterator())
        if (child->getStringAttribute ("id") == "mix")
        {
            ++count;
            EXPECT_EQ (child->getDoubleAttribute ("value"), 0.5);
        }
    EXPECT_EQ (count, 3);
}

// Names no state of this system has (not ASCII, long, given twice) restore, are saved, and
// restore again to the same.
TEST_F (StateTest, UnusualNamesRestoreAndSaveAgain)
{
    const struct
    {
        const char* what;
        std::string inRoot, inside; // put into the root's start tag, and before its close tag
    } cases[] = {
        { "names not in ASCII", " \xc3\xa9t\xc3\xa9=\"summer\" \xe6\x97\xa5\xe6\x9c\xac=\"1\" a\xe2\x82\xac=\"euro\"", "<\xc3\xa9t\xc3\xa9 \xc3\xa9=\"\xc3\xa9\"/>" },
        { "long names", " " + std::string (1000, 'l') + "=\"long\"", "<" + std::string (900, 'e') + "/>" },
        { "an attribute given twice", " note=\"first\" note=\"second\"", "<x a=\"1\" a=\"2\" b=\"3\" a=\"4\"/>" },
        { "elements of the same and of other names", "", "<x:y a=\"1\"/><x:y a=\"2\"/><_z><x:y/></_z>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto text = textOf (save (source));
        text.insert (text.rfind ("</TaluveroVoice>"), c.inside);
        text.insert (text.find ("<TaluveroVoice") + 14, c.inRoot);

        TaluveroVoiceProcessor first;
        restore (first, stateBlockOf (text));
        EXPECT_EQ (valuesOf (first), valuesOf (source));
        const auto restored = describe (first.apvts.state);

        const auto saved = save (first);
        TaluveroVoiceProcessor second;
        restore (second, saved);
        EXPECT_EQ (valuesOf (second), valuesOf (source));
        EXPECT_EQ (describe (second.apvts.state), restored);
        EXPECT_EQ (save (second), saved);
    }

    EXPECT_EQ (describe (readByUs (stateBlockOf ("<TaluveroVoice><x a=\"1\" a=\"2\" b=\"3\" a=\"4\"/></TaluveroVoice>"))), "TaluveroVoice{}[x{a=1,b=3}]");
}

// Well-formed states of every kind read as the framework reads them.
TEST_F (StateTest, WellFormedStatesReadAsTheFrameworkReadsThem)
{
    const std::string written = textOf (save (source));
    const std::pair<const char*, std::string> texts[] = {
        { "the state this system writes", written },
        { "comments and instructions before the root and inside it",
          "<?xml version=\"1.0\"?>\n<!-- c --><?pi x?><TaluveroVoice note=\"1\"><!-- c --><?pi?><x/><y a=\"2\"/></TaluveroVoice>" },
        { "text and CDATA sections among the elements", "<TaluveroVoice>t<x/>&lt;PARAM id=\"mix\"/&gt;<![CDATA[<PARAM/>]]><y/>u</TaluveroVoice>" },
        { "quotes of both kinds and white space around '='", "<TaluveroVoice note='1' b = \"2\"\tc\n=\n'\"'/>" },
        { "line ends and tabs in values", "<TaluveroVoice note=\"a\r\nb\tc\nd\"/>" },
        { "references of every kind", "<TaluveroVoice note=\"&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#xe9;&#x1F600;\"/>" },
        { "characters in values that need no reference", "<TaluveroVoice note=\"<>'\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"/>" },
        { "a lone surrogate by reference", "<TaluveroVoice note=\"&#xD800;\"/>" },
        { "the root tag in capitals", "<TALUVEROVOICE note=\"1\"/>" },
        { "white space before the root", "  \n\t<TaluveroVoice note=\"1\"/>" },
        { "white space in a close tag", "<TaluveroVoice><x></x ></TaluveroVoice >" },
        { "a second root behind the first", "<TaluveroVoice/><TaluveroVoice note=\"2\"/>" },
        { "text behind the root", "<TaluveroVoice note=\"1\"/>junk &" },
        { "a document type without entities", "<!DOCTYPE TaluveroVoice><TaluveroVoice note=\"1\"/>" },
        { "nesting", "<TaluveroVoice><a><b><c d=\"1\"/></b></a><a/></TaluveroVoice>" },
        { "a name with a colon", "<TaluveroVoice x:y=\"1\"><x:z/></TaluveroVoice>" },
    };

    for (const auto& [what, text] : texts)
    {
        SCOPED_TRACE (what);
        const auto block = stateBlockOf (text);
        const auto ours = readByUs (block);
        EXPECT_TRUE (ours.isValid());
        EXPECT_EQ (describe (ours), describe (readByTheFramework (block)));
    }
}

// Where this reader and the framework's part, pinned: what each makes of the text.
TEST_F (StateTest, WhereTheReaderDiffersFromTheFrameworks)
{
    const auto valid = juce::MemoryBlock ("abcd", 4).toBase64Encoding().toStdString();

    const struct
    {
        const char* what;
        std::string text;
        const char* ours;
        const char* framework;
    } cases[] = {
        // Names that start with "base64:" stay text.
        { "a name that starts with base64:", "<TaluveroVoice base64:a=\"" + valid + "\"/>", "TaluveroVoice{base64:a=4.gI1XjA}", "TaluveroVoice{a=<4 bytes>}" },
        // References: only XML's own are read, in their own letter case; the rest is text.
        { "an entity XML does not define", "<TaluveroVoice note=\"&foo;\"/>", "TaluveroVoice{note=&foo;}", "TaluveroVoice{note=foo}" },
        { "XML's entities in capitals", "<TaluveroVoice note=\"&AMP;&Lt;\"/>", "TaluveroVoice{note=&AMP;&Lt;}", "TaluveroVoice{note=&<}" },
        { "a '&' that starts no reference", "<TaluveroVoice note=\"R & B\"/>", "TaluveroVoice{note=R & B}", "not read" },
        { "a '&' and a ';' further on", "<TaluveroVoice note=\"R & B\" b=\"x;y\"/>", "TaluveroVoice{note=R & B,b=x;y}", "TaluveroVoice{note=R  B\" b=\"xy}" },
        { "a character reference without ';'", "<TaluveroVoice note=\"&#x41\"/>", "TaluveroVoice{note=&#x41}", "not read" },
        { "a reference to character zero", "<TaluveroVoice note=\"a&#0;b\"/>", "TaluveroVoice{note=a}", "TaluveroVoice{note=ab}" },
        { "a reference beyond Unicode", "<TaluveroVoice note=\"&#x110000;\"/>", "not read", "TaluveroVoice{note=\xf4\x90\x80\x80}" },
        { "an entity the document type declares", "<!DOCTYPE TaluveroVoice [<!ENTITY e \"x\">]><TaluveroVoice note=\"&e;\"/>", "TaluveroVoice{note=&e;}", "TaluveroVoice{note=x}" },
        // An attribute given twice is kept once, the first.
        { "an attribute given twice", "<TaluveroVoice note=\"a\" note=\"b\"/>", "TaluveroVoice{note=a}", "TaluveroVoice{note=a,note=a}" },
        // Text that is not well-formed XML is not read, where the framework's reader is lenient...
        { "a close tag that names another element", "<TaluveroVoice><PARAM id=\"mix\" value=\"0.5\"></WRONG></TaluveroVoice>", "not read", "TaluveroVoice{}[PARAM{id=mix,value=0.5}]" },
        { "a close tag in other letter case", "<TaluveroVoice note=\"1\"></taluverovoice>", "not read", "TaluveroVoice{note=1}" },
        { "a space after '</'", "<TaluveroVoice><x/></ TaluveroVoice>", "not read", "TaluveroVoice{}[x{}]" },
        { "a space after '<'", "< TaluveroVoice note=\"1\"/>", "not read", "TaluveroVoice{note=1}" },
        { "markup left open behind the root", "<TaluveroVoice note=\"1\"/><x", "not read", "TaluveroVoice{note=1}" },
        { "a comment inside a start tag", "<TaluveroVoice <!-- c --> note=\"1\"/>", "not read", "TaluveroVoice{note=1}" },
        { "a name that starts with a digit", "<TaluveroVoice 1a=\"1\"/>", "not read", "TaluveroVoice{1a=1}" },
        { "a name that starts with '-'", "<TaluveroVoice -a=\"1\"/>", "not read", "TaluveroVoice{-a=1}" },
        { "a value without quotes", "<TaluveroVoice note=1/>", "not read", "TaluveroVoice{}" },
        // ... and read where pugixml is lenient and the framework's reader is not.
        { "text before the root", "junk<TaluveroVoice note=\"1\"/>", "TaluveroVoice{note=1}", "not read" },
        { "a byte-order mark", "\xef\xbb\xbf<TaluveroVoice note=\"1\"/>", "TaluveroVoice{note=1}", "not read" },
        { "a name with a character that is no letter", "<TaluveroVoice a\xe2\x82\xac=\"1\"/>", "TaluveroVoice{a\xe2\x82\xac=1}", "not read" },
        { "a name with letters not in ASCII", "<TaluveroVoice \xc3\xa9t\xc3\xa9=\"1\"/>", "TaluveroVoice{\xc3\xa9t\xc3\xa9=1}", "not read" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto block = stateBlockOf (c.text);
        EXPECT_EQ (describe (readByUs (block)), c.ours);
        EXPECT_EQ (describe (readByTheFramework (block)), c.framework);
    }
}

TEST_F (StateTest, RestoreAppliesNoPreset)
{
    source.setCurrentProgram (9);
    setParameter (source, "micA", 3.0f);
    setParameter (source, "lowCut", 33.0f);

    TaluveroVoiceProcessor fresh;
    restore (fresh, save (source));
    EXPECT_EQ (fresh.getCurrentProgram(), 9);
    EXPECT_EQ (fresh.apvts.getRawParameterValue ("micA")->load(), 3.0f);
    EXPECT_EQ (fresh.apvts.getRawParameterValue ("lowCut")->load(), 33.0f);
}

// Values a host or a hand-edited file may carry: outside the range, not on the grid, not numbers.
TEST_F (StateTest, ValuesFromTheBlockEndInsideTheirRanges)
{
    const struct
    {
        const char* id;
        const char* value;
    } cases[] = {
        { "distA", "1000" }, { "distB", "-5" }, { "lowCut", "12.5" }, { "input", "99" }, { "mix", "7" },
        { "micA", "25" }, { "micB", "-3" }, { "source", "12" }, { "invertB", "0.7" },
        { "delayB", "nan" }, { "angleA", "inf" }, { "colourA", "-inf" }, { "output", "NaN" }, { "micB", "abc" },
        { "blend", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + "=" + c.value);
        auto xml = source.apvts.copyState().createXml();
        xml->getChildByAttribute ("id", c.id)->setAttribute ("value", c.value);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);

        TaluveroVoiceProcessor fresh;
        restore (fresh, block);
        auto* p = fresh.apvts.getParameter (c.id);
        const float v = fresh.apvts.getRawParameterValue (c.id)->load();
        const auto& range = p->getNormalisableRange();
        EXPECT_TRUE (std::isfinite (v)) << v;
        EXPECT_GE (v, range.start);
        EXPECT_LE (v, range.end);
        EXPECT_EQ (p->convertFrom0to1 (p->getValue()), v);
    }
}

// Records the parameter changes that reach the host, as the wrappers hear them.
struct HostRecord : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
    {
        changes.push_back ({ index, newValue });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<std::pair<int, float>> changes;
};

// A host may set any normalised value; one between legal values reads as the nearest legal
// value (a switch at 0.4786 is off). A restore must leave every parameter at exactly the
// normalised value of its restored value, also where that legal value did not change, and tell
// the host through the same path as the rest of the restore.
TEST_F (StateTest, RestoreLeavesExactNormalisedValuesAndTellsTheHost)
{
    const auto block = save (source); // invertB on, noise on, mix 0.27, ...

    const struct
    {
        const char* id;
        float hostValue; // between legal values, reading as the saved value
    } cases[] = {
        { "invertB", 0.5214f }, { "noise", 0.9f }, { "micA", 0.7801f }, { "angleA", 0.1901f }, { "mix", 0.2712f },
    };

    TaluveroVoiceProcessor target;
    restore (target, block);

    for (const auto& c : cases)
        target.apvts.getParameter (c.id)->setValueNotifyingHost (c.hostValue);

    // The switches read the same as before, and keep the host's value until the restore.
    ASSERT_EQ (valuesOf (target), valuesOf (source));
    ASSERT_EQ (target.apvts.getParameter ("invertB")->getValue(), 0.5214f);

    HostRecord host;
    target.addListener (&host);
    restore (target, block);
    target.removeListener (&host);

    EXPECT_EQ (valuesOf (target), valuesOf (source));

    for (int i = 0; i < TaluveroVoiceProcessor::numParameters; ++i)
    {
        const char* id = parameterIds[static_cast<std::size_t> (i)];
        SCOPED_TRACE (id);
        auto* p = target.apvts.getParameter (id);
        EXPECT_EQ (p->getValue(), source.apvts.getParameter (id)->getValue());
        EXPECT_EQ (p->getValue(), p->convertTo0to1 (p->convertFrom0to1 (p->getValue())));
    }

    // The host hears of each switch that moved, with its exact value.
    EXPECT_NE (std::find (host.changes.begin(), host.changes.end(), std::pair<int, float> { 10, 1.0f }), host.changes.end());
    EXPECT_NE (std::find (host.changes.begin(), host.changes.end(), std::pair<int, float> { 13, 1.0f }), host.changes.end());
}

// The same for a switch that the host left between off and on and that the state turns off.
TEST_F (StateTest, SwitchLeftBetweenValuesIsRestoredToExactlyOff)
{
    TaluveroVoiceProcessor target;
    const auto offState = save (target);

    auto* invert = target.apvts.getParameter ("invertB");
    invert->setValueNotifyingHost (0.4786f);
    ASSERT_EQ (target.apvts.getRawParameterValue ("invertB")->load(), 0.0f);

    restore (target, offState);
    EXPECT_EQ (invert->getValue(), 0.0f);

    // A value above the grid's middle in the saved text is restored as exactly on.
    auto xml = target.apvts.copyState().createXml();
    xml->getChildByAttribute ("id", "invertB")->setAttribute ("value", 0.7);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    restore (target, block);
    EXPECT_EQ (invert->getValue(), 1.0f);
}

// Nothing moved, so the host hears nothing.
TEST_F (StateTest, RestoreThatChangesNothingTellsTheHostNothing)
{
    const auto block = save (source);

    HostRecord host;
    source.addListener (&host);
    restore (source, block);
    source.removeListener (&host);

    EXPECT_TRUE (host.changes.empty()) << host.changes.size() << " changes, the first on parameter " << host.changes.front().first;
}

} // namespace
} // namespace taluvero
