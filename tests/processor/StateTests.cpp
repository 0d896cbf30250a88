/*
    Saved state: the block's layout, round trips within one processor and into a
    fresh one, the program number, and blocks that must be ignored as a whole.
*/
#include "ParameterLayout.h"
#include "ProcessorFixture.h"
#include "TaluveroVoiceProcessor.h"
#include "SavedState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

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

juce::MemoryBlock rawBlock (const char* magic, std::int32_t length, const std::string& text)
{
    juce::MemoryBlock block;
    block.append (magic, 4);
    const auto le = juce::ByteOrder::swapIfBigEndian (static_cast<std::uint32_t> (length));
    block.append (&le, 4);
    block.append (text.data(), text.size());
    return block;
}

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

TEST_F (StateTest, ProgramNumberIsTakenWithoutRangeTest)
{
    auto xml = source.apvts.copyState().createXml();
    xml->setAttribute ("program", 42);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);

    TaluveroVoiceProcessor fresh;
    restore (fresh, block);
    EXPECT_EQ (fresh.getCurrentProgram(), 42);
    EXPECT_EQ (valuesOf (fresh), valuesOf (source));

    // And it is saved again as it came.
    const auto again = juce::AudioProcessor::getXmlFromBinary (save (fresh).getData(), static_cast<int> (save (fresh).getSize()));
    EXPECT_EQ (again->getIntAttribute ("program"), 42);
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
    cases.push_back ({ "header only", rawBlock ("VC2!", 10, "") });
    cases.push_back ({ "eight bytes", juce::MemoryBlock (good.getData(), 8) });
    cases.push_back ({ "other magic", rawBlock ("VC1!", static_cast<std::int32_t> (goodText.size()), goodText) });
    cases.push_back ({ "magic in other case", rawBlock ("vc2!", static_cast<std::int32_t> (goodText.size()), goodText) });
    cases.push_back ({ "length zero", rawBlock ("VC2!", 0, goodText) });
    cases.push_back ({ "negative length", rawBlock ("VC2!", -5, goodText) });
    cases.push_back ({ "most negative length", rawBlock ("VC2!", std::numeric_limits<std::int32_t>::min(), goodText) });
    cases.push_back ({ "not XML", rawBlock ("VC2!", 20, "just some plain text") });
    cases.push_back ({ "broken XML", rawBlock ("VC2!", static_cast<std::int32_t> (goodText.size() / 2), goodText) });
    cases.push_back ({ "other root tag", rawBlock ("VC2!", static_cast<std::int32_t> (otherRoot.size()), otherRoot) });
    cases.push_back ({ "plain XML without header", juce::MemoryBlock (goodText.data(), goodText.size()) });

    std::string nested = goodText.substr (0, goodText.find ("<PARAM"));
    for (int i = 0; i < 300; ++i)
        nested += "<n>";
    for (int i = 0; i < 300; ++i)
        nested += "</n>";
    nested += "</TaluveroVoice>";
    cases.push_back ({ "deeply nested", rawBlock ("VC2!", static_cast<std::int32_t> (nested.size()), nested) });

    const auto valueStart = goodText.find ("value=\"") + 7;
    const std::string notUtf8 = goodText.substr (0, valueStart) + "\xff" + goodText.substr (valueStart);
    cases.push_back ({ "not UTF-8", rawBlock ("VC2!", static_cast<std::int32_t> (notUtf8.size()), notUtf8) });

    const std::string brokenReference = goodText.substr (0, valueStart) + "&#x" + goodText.substr (valueStart);
    cases.push_back ({ "unfinished character reference", rawBlock ("VC2!", static_cast<std::int32_t> (brokenReference.size()), brokenReference) });

    // Every attribute name goes into one sorted pool of the process; in descending order each
    // moves the whole pool, so this 4.3 MB state would take seconds to read.
    std::string manyAttributes = goodText.substr (0, goodText.find ("<TaluveroVoice") + 14);
    for (int i = 360000; --i >= 0;)
        manyAttributes += " a" + std::to_string (i) + "=\"\"";
    manyAttributes += goodText.substr (goodText.find ("<TaluveroVoice") + 14);
    cases.push_back ({ "360,000 attribute names in descending order", rawBlock ("VC2!", static_cast<std::int32_t> (manyAttributes.size()), manyAttributes) });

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
    restore (fresh, rawBlock ("VC2!", static_cast<std::int32_t> (text.size()), text));
    EXPECT_EQ (fresh.getCurrentProgram(), 30);
    EXPECT_EQ (valuesOf (fresh), valuesOf (source));
}

// The reader takes no reference inside a comment, a CDATA section or a processing
// instruction, so a bare '&' there leaves the state as readable as anywhere else it is harmless.
// Text is no part of a parameter tree: text before an element (where the framework's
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
        restore (fresh, rawBlock ("VC2!", static_cast<std::int32_t> (text.size()), text));
        EXPECT_EQ (valuesOf (fresh), valuesOf (source));

        TaluveroVoiceProcessor again;
        restore (again, save (fresh));
        EXPECT_EQ (valuesOf (again), valuesOf (source));
    }
}

// What this system writes is some 600 bytes with a few dozen attributes; a state may carry
// more, up to the limits, and still restores; one attribute or byte more and it is not read.
TEST_F (StateTest, StatesAreReadUpToTheirLimitsAndNoFurther)
{
    const auto good = save (source);
    const std::string goodText (static_cast<const char*> (good.getData()) + 8, good.getSize() - 9);
    const auto rootEnd = goodText.find ("<TaluveroVoice") + 14;
    const auto inRoot = [&] (const std::string& extra) { return goodText.substr (0, rootEnd) + extra + goodText.substr (rootEnd); };

    // Every '=' but the two of the declaration belongs to an attribute.
    const auto attributes = static_cast<int> (std::count (goodText.begin(), goodText.end(), '=')) - 2;
    ASSERT_LT (attributes, maxStateAttributes / 4);
    ASSERT_LT (goodText.size(), 1024u);

    struct Case
    {
        const char* what;
        std::function<std::string (int)> make; // the state with n of what is limited added
        int room;                              // the most n that stays within the limit
    };

    const Case cases[] = {
        { "attributes",
          [&] (int n)
          {
              std::string extra;
              for (int i = n; --i >= 0;)
                  extra.append (" x").append (std::to_string (i)).append ("=\"1\"");
              return inRoot (extra);
          },
          maxStateAttributes - attributes },
        { "bytes", [&] (int n) { return inRoot (" note=\"" + std::string (static_cast<std::size_t> (n), 'n') + "\""); },
          static_cast<int> (maxStateTextBytes - goodText.size()) - 8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TaluveroVoiceProcessor fresh;
        const auto atTheLimit = c.make (c.room);
        restore (fresh, rawBlock ("VC2!", static_cast<std::int32_t> (atTheLimit.size()), atTheLimit));
        EXPECT_EQ (valuesOf (fresh), valuesOf (source));

        TaluveroVoiceProcessor other;
        const auto before = valuesOf (other);
        const auto beyond = c.make (c.room + 1);
        restore (other, rawBlock ("VC2!", static_cast<std::int32_t> (beyond.size()), beyond));
        EXPECT_EQ (valuesOf (other), before);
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
