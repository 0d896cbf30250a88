/*
    The standalone application's own settings file as this code reads it for
    the framework's wrapper and writes it back: the audio setup element handed
    over (canonicalAudioSetup, checked against a real AudioDeviceManager's
    state and against the framework's reader), the filterState check
    (isWellFormedFilterState, against the framework's own base64 writer), the
    written text (standaloneSettingsText), and a table of settings files as a
    damaged or hand-edited one may be, read as the application reads them and
    handed to a settings object as the wrapper uses it. Runs inside the
    temporary HOME, also in the sanitizer tree.
*/
#include "SavedState.h"
#include "StandaloneSettings.h"
#include "TaluveroVoiceProcessor.h"
#include "TermsFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace taluvero
{
namespace
{

using test::KeyValues;

std::string toUtf8 (const juce::String& text)
{
    return text.toStdString();
}

// The text the wrapper stores for an element: PropertySet::setValue (key, XmlElement*).
std::string asStoredByTheFramework (const juce::XmlElement& element)
{
    return toUtf8 (element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
}

//==============================================================================
// An audio device that opens whatever is asked of it and never calls back, under a type and
// names with characters the framework's writer escapes, so that a real AudioDeviceManager
// writes its state without any sound hardware.
class FakeDevice : public juce::AudioIODevice
{
public:
    FakeDevice (const juce::String& deviceName, const juce::String& type) : AudioIODevice (deviceName, type) {}

    juce::StringArray getOutputChannelNames() override     { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override      { return { "Mic \"A\"", "Mic <B>" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override    { return { 128, 256, 512 }; }
    int getDefaultBufferSize() override                    { return 512; }

    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int size) override
    {
        inputs = ins;
        outputs = outs;
        sampleRate = rate;
        bufferSize = size;
        opened = true;
        return {};
    }

    void close() override                                  { opened = false; }
    bool isOpen() override                                 { return opened; }
    void start (juce::AudioIODeviceCallback*) override     { playing = true; }
    void stop() override                                   { playing = false; }
    bool isPlaying() override                              { return playing; }
    juce::String getLastError() override                   { return {}; }
    int getCurrentBufferSizeSamples() override             { return bufferSize; }
    double getCurrentSampleRate() override                 { return sampleRate; }
    int getCurrentBitDepth() override                      { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override  { return inputs; }
    int getOutputLatencyInSamples() override               { return 0; }
    int getInputLatencyInSamples() override                { return 0; }

private:
    juce::BigInteger inputs, outputs;
    double sampleRate = 44100.0;
    int bufferSize = 512;
    bool opened = false, playing = false;
};

class FakeDeviceType : public juce::AudioIODeviceType
{
public:
    static inline const juce::String typeName = juce::String::fromUTF8 ("Test & <Devices> \xe2\x80\x9c\xc3\x9c\xe2\x80\x9d");
    static inline const juce::String deviceName = juce::String::fromUTF8 ("Interface \"1\" <A&B> \xc3\xa9\x01");

    FakeDeviceType() : AudioIODeviceType (typeName) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { deviceName }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& output, const juce::String& input) override
    {
        return new FakeDevice (output.isNotEmpty() ? output : input, typeName);
    }
};

// A real AudioDeviceManager's state, as createStateXml gives it: a chosen device with its
// rate, buffer size and channels, and two MIDI inputs no longer present, whose names hold
// characters the writer escapes.
std::unique_ptr<juce::XmlElement> realAudioSetup()
{
    juce::AudioDeviceManager manager;
    manager.addAudioDeviceType (std::make_unique<FakeDeviceType>());

    juce::XmlElement saved ("DEVICESETUP");
    saved.setAttribute ("deviceType", FakeDeviceType::typeName);
    saved.setAttribute ("audioOutputDeviceName", FakeDeviceType::deviceName);
    saved.setAttribute ("audioInputDeviceName", FakeDeviceType::deviceName);
    saved.setAttribute ("audioDeviceRate", 48000.0);
    saved.setAttribute ("audioDeviceBufferSize", 256);
    saved.setAttribute ("audioDeviceInChans", "10");
    saved.setAttribute ("audioDeviceOutChans", "11");

    for (const char* name : { "Keys & <Pads> \"2\"", "Pedal\tboard \xc3\xa7" })
    {
        auto* input = saved.createNewChildElement ("MIDIINPUT");
        input->setAttribute ("name", juce::String::fromUTF8 (name));
        input->setAttribute ("identifier", juce::String::fromUTF8 (name) + " id");
    }

    manager.initialise (2, 2, &saved, false);

    // Chosen again (another buffer size) once the MIDI inputs of the saved state are known, so
    // that they are written too.
    auto setup = manager.getAudioDeviceSetup();
    setup.bufferSize = 128;
    manager.setAudioDeviceSetup (setup, true);
    return manager.createStateXml();
}

std::unique_ptr<juce::XmlElement> parsedByTheFramework (const std::string& text)
{
    return juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
}

TEST (CanonicalAudioSetup, AManagersOwnStateRoundTripsToTheSameText)
{
    const auto state = realAudioSetup();
    ASSERT_NE (state, nullptr);

    const auto text = asStoredByTheFramework (*state);
    SCOPED_TRACE (text);

    // What the test relies on: the state names the device, and holds escaped characters and children.
    ASSERT_NE (text.find ("audioDeviceRate=\"48000"), std::string::npos);
    ASSERT_NE (text.find ("&amp;"), std::string::npos);
    ASSERT_NE (text.find ("&#"), std::string::npos);
    ASSERT_EQ (state->getNumChildElements(), 2);

    const auto canonical = canonicalAudioSetup (text);
    EXPECT_EQ (canonical, text);

    const auto reread = parsedByTheFramework (canonical);
    ASSERT_NE (reread, nullptr);
    EXPECT_TRUE (reread->isEquivalentTo (state.get(), false));

    // Given to a manager as the wrapper gives it, the state opens the same device again.
    juce::AudioDeviceManager manager;
    manager.addAudioDeviceType (std::make_unique<FakeDeviceType>());
    manager.initialise (2, 2, reread.get(), false);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), FakeDeviceType::deviceName);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 128);
}

// Element text (as the framework writes it), rebuilt canonically, or "" when left out.
struct AudioSetupCase
{
    const char* what;
    std::string text;
    std::string canonical;
};

std::string nested (int depth)
{
    return test::repeated ("<a>", depth) + test::repeated ("</a>", depth);
}

// An element whose canonical text is exactly the given length.
std::string elementOfLength (std::size_t length)
{
    const std::string empty = "<a b=\"\"/>";
    return "<a b=\"" + std::string (length - empty.size(), 'x') + "\"/>";
}

// An element with a child whose canonical text is exactly the given length.
std::string elementWithAChildOfLength (std::size_t length)
{
    const std::string empty = "<a><b c=\"\"/></a>";
    return "<a><b c=\"" + std::string (length - empty.size(), 'x') + "\"/></a>";
}

TEST (CanonicalAudioSetup, TextsGiveTheDocumentedElementOrNothing)
{
    const std::vector<AudioSetupCase> cases {
        // Kept as it is.
        { "an element with attributes and children", "<D t=\"x\" n=\"1\"><M a=\"b\"/><M a=\"c\"/></D>", "<D t=\"x\" n=\"1\"><M a=\"b\"/><M a=\"c\"/></D>" },
        { "plain names with digits, '_', '-', '.' and ':'", "<_a.b-c:d e1_-.:=\"v\"/>", "<_a.b-c:d e1_-.:=\"v\"/>" },
        { "white space around the element", " \r\n\t<a/>\n ", "<a/>" },
        { "an XML declaration before it", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>", "<a/>" },
        { "a comment before it", "<!-- c --><a/>", "<a/>" },
        { "a document type before it", "<!DOCTYPE a><a/>", "<a/>" },
        { "an empty element written open and closed", "<a></a>", "<a/>" },
        { "single quotes", "<a b='1'/>", "<a b=\"1\"/>" },
        { "a '<' or '>' in a value", "<a b=\"<>\"/>", "<a b=\"&lt;&gt;\"/>" },
        { "references decoded and written again", "<a b=\"&lt;&amp;&#x41;&#66;&quot;&apos;\"/>", "<a b=\"&lt;&amp;AB&quot;'\"/>" },
        { "line ends in a value", "<a b=\"1\n2\r3\t\"/>", "<a b=\"1&#10;2&#13;3&#9;\"/>" },
        { "non-ASCII in a value", "<a b=\"\xc3\xa9\xe2\x82\xac\"/>", "<a b=\"&#233;&#8364;\"/>" },
        { "an entity the text declares, not expanded", "<!DOCTYPE a [<!ENTITY e \"x\">]><a b=\"&e;\"/>", "<a b=\"&amp;e;\"/>" },
        { "at the depth bound", nested (maxAudioSetupDepth), "<a><a><a><a/></a></a></a>" },
        { "at the size bound", elementOfLength (maxAudioSetupBytes), elementOfLength (maxAudioSetupBytes) },
        { "with a child, at the size bound", elementWithAChildOfLength (maxAudioSetupBytes), elementWithAChildOfLength (maxAudioSetupBytes) },
        { "a text at its bound, mostly comment", "<a/><!--" + std::string (maxAudioSetupTextBytes - 11, 'c') + "-->", "<a/>" },
        { "many repeats of one attribute", "<a b=\"1\"" + test::repeated (" b=\"2\"", 9000) + "/>", "<a b=\"1\"/>" },

        // Kept without what is not elements and attributes.
        { "text, CDATA, comments and processing instructions", "<a>t<![CDATA[c]]><b/><!--x--><?p?>u</a>", "<a><b/></a>" },
        { "the value that stalled the framework's reader", "<a><?p?>x</a>", "<a/>" },
        { "of two attributes with one name, the first", "<a b=\"1\" c=\"2\" b=\"3\"/>", "<a b=\"1\" c=\"2\"/>" },

        // Left out.
        { "empty", "", "" },
        { "white space", " \n", "" },
        { "plain text", "hello", "" },
        { "text before the element", "x<a/>", "" },
        { "text after the element", "<a/>x", "" },
        { "two elements", "<a/><b/>", "" },
        { "a comment alone", "<!-- c -->", "" },
        { "a processing instruction alone", "<?p x?>", "" },
        { "CDATA alone", "<![CDATA[<a/>]]>", "" },
        { "an escaped element", "&lt;a/&gt;", "" },
        { "an unclosed element", "<a>", "" },
        { "mismatched tags", "<a></b>", "" },
        { "the value that read past the framework's buffer", "<a>&#x", "" },
        { "an attribute without quotes", "<a b=1/>", "" },
        { "a non-ASCII tag", "<\xc3\xa9/>", "" },
        { "a non-ASCII attribute name", "<a \xc3\xa9=\"1\"/>", "" },
        { "a tag starting with a digit", "<1a/>", "" },
        { "a tag starting with '-'", "<-a/>", "" },
        { "an odd name on a child", "<a><b\xc2\xb7/></a>", "" },
        { "over the depth bound", nested (maxAudioSetupDepth + 1), "" },
        { "far over the depth bound", nested (100000), "" },
        { "over the size bound", elementOfLength (maxAudioSetupBytes + 1), "" },
        { "with a child, over the size bound", elementWithAChildOfLength (maxAudioSetupBytes + 1), "" },
        { "a text over its bound, mostly comment", "<a/><!--" + std::string (maxAudioSetupTextBytes - 10, 'c') + "-->", "" },
        { "many children over the size bound", "<a>" + test::repeated ("<b/>", 3000) + "</a>", "" },
        { "many children, written longer than the text", "<a>" + test::repeated ("<b c='\xc3\xa9'/>", 600) + "</a>", "" },
        { "a zero byte", std::string ("<a/>\0", 5), "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto canonical = canonicalAudioSetup (c.text);
        EXPECT_EQ (canonical, c.canonical);

        if (canonical.empty())
            continue;

        // Canonical text is its own canonical form, and the framework's reader gives the element
        // this code rebuilt: the same tags, attributes and values.
        EXPECT_EQ (canonicalAudioSetup (canonical), canonical);
        const auto fromCanonical = parsedByTheFramework (canonical);
        ASSERT_NE (fromCanonical, nullptr);
        EXPECT_EQ (asStoredByTheFramework (*fromCanonical), canonical);
    }
}

// Junk of every kind never gives text that is not canonical.
TEST (CanonicalAudioSetup, RandomTextGivesCanonicalTextOrNothing)
{
    std::mt19937 random (26);
    const std::string pieces[] = { "<", ">", "/", "a", "b", "=", "\"", "'", " ", "&", ";", "#", "x", "!", "?", "-", "[", "]", "\xc3\xa9", "\0" };

    for (int i = 0; i < 3000; ++i)
    {
        std::string text = (i % 2 == 0) ? "<a b=\"1\">" : "";
        const auto length = random() % 40;
        for (std::size_t k = 0; k < length; ++k)
            text += pieces[random() % std::size (pieces)];

        SCOPED_TRACE (testing::PrintToString (text));
        const auto canonical = canonicalAudioSetup (text);

        if (! canonical.empty())
        {
            EXPECT_EQ (canonicalAudioSetup (canonical), canonical);
        }
    }
}

//==============================================================================
std::string base64Of (const juce::MemoryBlock& block)
{
    return toUtf8 (block.toBase64Encoding());
}

juce::MemoryBlock blockOfSize (std::size_t size)
{
    juce::MemoryBlock block (size);
    for (std::size_t i = 0; i < size; ++i)
        block[i] = static_cast<char> ((i * 131 + 7) & 0xff);
    return block;
}

constexpr std::size_t maxFilterStateBytes = maxStateTextBytes + 9; // header, text, zero byte

TEST (FilterState, TheFrameworksOwnEncodingIsAcceptedUpToTheStateBound)
{
    for (std::size_t size = 0; size <= 300; ++size)
    {
        SCOPED_TRACE (size);
        EXPECT_TRUE (isWellFormedFilterState (base64Of (blockOfSize (size))));
    }

    for (const auto size : { maxFilterStateBytes - 1, maxFilterStateBytes })
    {
        SCOPED_TRACE (size);
        EXPECT_TRUE (isWellFormedFilterState (base64Of (blockOfSize (size))));
    }

    EXPECT_FALSE (isWellFormedFilterState (base64Of (blockOfSize (maxFilterStateBytes + 1))));

    // The state this system writes, as the wrapper stores it.
    TaluveroVoiceProcessor processor;
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    EXPECT_TRUE (isWellFormedFilterState (base64Of (state)));
}

TEST (FilterState, OtherTextsAreRefused)
{
    const auto valid = base64Of (blockOfSize (10)); // "10." and 14 characters
    ASSERT_EQ (valid.size(), 17u);
    const auto characters = valid.substr (3);

    const std::vector<std::pair<const char*, std::string>> cases {
        { "empty", "" },
        { "no dot", "10" },
        { "no size", "." },
        { "no size before the characters", valid.substr (2) },
        { "a dot alone after the size", "10." },
        { "a character too few", valid.substr (0, valid.size() - 1) },
        { "a character too many", valid + "A" },
        { "a size one larger", std::string ("11.").append (characters) },
        { "a size one smaller", std::string ("9.").append (characters) },
        { "a minus sign", "-1.A" },
        { "a plus sign", "+1.AB" },
        { "a space before the size", " 1.AB" },
        { "a space in the characters", "1.A " },
        { "a line end at the end", valid + "\n" },
        { "'=' padding", "1.A=" },
        { "'/' (not in the framework's alphabet)", "1.A/" },
        { "'-' (not in the framework's alphabet)", "1.A-" },
        { "a non-ASCII character", "1.A\xc3\xa9" },
        { "a zero byte", std::string ("1.A\0", 4) },
        { "a size in hex", "0x1.AB" },
        { "the size that took 8 s and 2 GB", "1000000000.A" },
        { "a size of eleven digits", "10000000000.A" },
        { "a size past 64 bits", "18446744073709551617.AB" },
        { "a size past 32 bits that wraps to a small one", "4294967297.AB" },
        { "a size one over the bound", std::to_string (maxFilterStateBytes + 1) + "." + std::string ((((maxFilterStateBytes + 1) * 8) + 5) / 6, 'A') },
    };

    for (const auto& [what, text] : cases)
    {
        SCOPED_TRACE (what);
        EXPECT_FALSE (isWellFormedFilterState (text));
    }

    // The framework reads a size with leading zeros as the same number.
    EXPECT_TRUE (isWellFormedFilterState ("0" + valid));
}

//==============================================================================
juce::StringPairArray settingsOf (const KeyValues& values)
{
    juce::StringPairArray settings (false);
    for (const auto& [key, value] : values)
        settings.set (juce::String::fromUTF8 (key.c_str(), static_cast<int> (key.size())),
                      juce::String::fromUTF8 (value.c_str(), static_cast<int> (value.size())));
    return settings;
}

// The keys and values of a settings file's text, as SettingsRead reads them, in order.
KeyValues entriesOf (const std::string& text)
{
    const SettingsRead read (text, maxStandaloneSettingsBytes);
    KeyValues entries;
    for (const auto& [key, value] : read.getEntries())
        entries.emplace_back (key, value);
    return entries;
}

std::vector<std::string> keysOf (const KeyValues& values)
{
    std::vector<std::string> keys;
    for (const auto& entry : values)
        keys.push_back (entry.first);
    return keys;
}

// What was read from a file: its keys, and those withheld from the wrapper with their values.
StandaloneSettings readFrom (std::vector<std::string> keysInFile, KeyValues withheld = {})
{
    return { std::move (keysInFile), std::move (withheld), juce::StringPairArray (false) };
}

TEST (StandaloneSettingsText, KeepsTheFilesOrderDropsRemovedKeysAndAppendsNewOnes)
{
    struct Case
    {
        const char* what;
        StandaloneSettings read;
        KeyValues now;     // in the order they were set
        KeyValues written;
    };

    const std::vector<Case> cases {
        { "the file's order, not the order set", readFrom ({ "c", "a", "b" }), { { "a", "1" }, { "b", "2" }, { "c", "3" } },
          { { "c", "3" }, { "a", "1" }, { "b", "2" } } },
        { "a removed key is gone", readFrom ({ "a", "gone", "b" }), { { "a", "1" }, { "b", "2" } }, { { "a", "1" }, { "b", "2" } } },
        { "new keys after the file's, in the order set", readFrom ({ "b", "a" }), { { "z", "1" }, { "a", "2" }, { "m", "3" }, { "b", "4" } },
          { { "b", "4" }, { "a", "2" }, { "z", "1" }, { "m", "3" } } },
        { "no file", readFrom ({}), { { "windowX", "10" }, { "filterState", "0." } }, { { "windowX", "10" }, { "filterState", "0." } } },
        { "nothing left", readFrom ({ "a" }), {}, {} },
        { "keys differing in case are two keys", readFrom ({ "Key", "key" }), { { "key", "1" }, { "Key", "2" } }, { { "Key", "2" }, { "key", "1" } } },
        { "a withheld key keeps its place and value", readFrom ({ "a", "filterState", "b" }, { { "filterState", "-1.A" } }), { { "b", "2" }, { "a", "1" } },
          { { "a", "1" }, { "filterState", "-1.A" }, { "b", "2" } } },
        { "a withheld key set since takes the value set", readFrom ({ "audioSetup", "a" }, { { "audioSetup", "<a><?p?>x</a>" } }),
          { { "a", "1" }, { "audioSetup", "<DEVICESETUP/>" } }, { { "audioSetup", "<DEVICESETUP/>" }, { "a", "1" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = standaloneSettingsText (c.read, settingsOf (c.now));
        EXPECT_EQ (entriesOf (text), c.written) << text;
    }
}

TEST (StandaloneSettingsText, ReadsBackAsTheSameKeysAndValues)
{
    const auto audioSetup = asStoredByTheFramework (*realAudioSetup());
    const KeyValues values {
        { "audioSetup", audioSetup },
        { "filterState", base64Of (blockOfSize (200)) },
        { "shouldMuteInput", "1" },
        { "lastStateFile", "/home/\xc3\xa9l\xc3\xa8ve/state \"1\" <a&b>.bin" },
        { "windowX", "-12" },
        { "empty", "" },
        { "quotes and references", "\"'&amp;&lt;&#65;" },
        { "control characters", "a\tb\nc\r\nd\x01" "e" },
        { "not XML though it starts with '<'", "<3 you & me" },
        { "markup inside", "<b>R&B</b> mix" },
        { "a processing instruction and text", "<?php echo 1; ?> done" },
        { "an element after text", "<a>t<b/></a>" },
        { "an element with a comment", "<a><!--c--></a>" },
        { "non-BMP \xf0\x9f\x8e\xa4", "\xf0\x9f\x8e\xa4 \xe2\x80\x94 \xc3\xbc" },
        { "white space only", "  \n " },
        { "a long note", std::string (9000, 'n') },
    };

    const auto text = standaloneSettingsText (readFrom ({ "windowX", "audioSetup" }), settingsOf (values));

    // The file's two keys first, then the rest as set.
    KeyValues expected { values[4] };
    for (std::size_t i = 0; i < values.size(); ++i)
        if (i != 4)
            expected.push_back (values[i]);

    ASSERT_EQ (expected[0].first, "windowX");
    EXPECT_EQ (entriesOf (text), expected);

    // The framework's own reader, on this text, gives the same keys and values.
    const auto file = juce::File::createTempFile (".settings");
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
    juce::PropertiesFile reference (file, juce::PropertiesFile::Options());
    const auto& read = reference.getAllProperties();
    ASSERT_EQ (read.size(), static_cast<int> (values.size()));

    for (const auto& [key, value] : values)
    {
        SCOPED_TRACE (key);
        EXPECT_EQ (toUtf8 (read[juce::String::fromUTF8 (key.c_str())]), value);
    }

    file.deleteFile();
}

//==============================================================================
// Settings files as a damaged or hand-edited one may be, read as the application reads them.
// For each: the keys the file holds, and what the wrapper is handed for audioSetup and
// filterState (nullopt: left out).
std::string propertiesFile (const std::string& body)
{
    return test::xmlHeader() + "<PROPERTIES>\n" + body + "</PROPERTIES>\n";
}

std::string valueLine (const std::string& key, const std::string& escapedValue)
{
    return "  <VALUE name=\"" + key + "\" val=\"" + escapedValue + "\"/>\n";
}

// The base64 text of a state block holding the text, as copyXmlToBinary makes it.
std::string filterStateHolding (const std::string& stateText)
{
    return base64Of (test::stateBlockOf (stateText));
}

// The filterState's size changed by the given amount, its characters as they were.
std::string withSizeChangedBy (const std::string& filterState, int change)
{
    const auto dot = filterState.find ('.');
    return std::to_string (std::stoi (filterState.substr (0, dot)) + change) + filterState.substr (dot);
}

struct FileCase
{
    const char* what;
    std::string bytes;
    std::vector<std::string> keys;
    std::optional<std::string> audioSetup, filterState;
    KeyValues others = {}; // other keys whose values are checked
};

class StandaloneSettingsRead : public testing::Test
{
protected:
    // In the temporary HOME of this test program, which tests running beside it do not share.
    static juce::File settingsFile()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config/Taluvero Voice.settings");
    }

    void TearDown() override { removeAtThePath(); }

    static void removeAtThePath()
    {
        std::error_code ignored;
        std::filesystem::remove_all (settingsFile().getFullPathName().toStdString(), ignored);
    }

    static void write (const std::string& bytes)
    {
        removeAtThePath();
        ASSERT_TRUE (settingsFile().replaceWithData (bytes.data(), bytes.size()));
    }

    // What the application does with the file: read it, put what it hands over into a
    // settings object tied to no file, and let the wrapper read it from there.
    static void checkHandedOver (const StandaloneSettings& read, const FileCase& c)
    {
        EXPECT_EQ (read.keysInFileOrder, c.keys);

        const auto& handed = read.handedOver;
        const auto valueOf = [&] (const char* key) -> std::optional<std::string>
        {
            if (! handed.containsKey (key))
                return std::nullopt;
            return toUtf8 (handed[key]);
        };

        EXPECT_EQ (valueOf ("audioSetup"), c.audioSetup);
        EXPECT_EQ (valueOf ("filterState"), c.filterState);

        // Every other key is handed over, as it is.
        for (const auto& key : c.keys)
        {
            if (key != "audioSetup" && key != "filterState")
            {
                EXPECT_TRUE (handed.containsKey (juce::String::fromUTF8 (key.c_str()))) << key;
            }
        }

        for (const auto& [key, value] : c.others)
            EXPECT_EQ (toUtf8 (handed[juce::String::fromUTF8 (key.c_str())]), value) << key;

        // Written back at once, the file keeps every key in its order, a withheld one too.
        std::vector<std::string> withheld;
        for (const auto& entry : read.withheld)
            withheld.push_back (entry.first);

        std::vector<std::string> notHanded;
        for (const char* key : { "audioSetup", "filterState" })
            if (std::count (c.keys.begin(), c.keys.end(), key) != 0 && ! handed.containsKey (key))
                notHanded.push_back (key);

        EXPECT_EQ (withheld, notHanded);
        EXPECT_EQ (keysOf (entriesOf (standaloneSettingsText (read, handed))), c.keys);

        // The wrapper's reads of what it was handed: only canonical audio setup text reaches
        // the framework's XML reader, only a checked filterState its base64 decoder.
        juce::PropertiesFile::Options options;
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile settings (juce::File(), options);
        settings.getAllProperties() = handed;

        // Tied to no file, it never saves, so the framework's writer never parses a value again
        // (on a value that stalls its reader, this would not return).
        settings.setNeedsToBeSaved (true);
        EXPECT_FALSE (settings.saveIfNeeded());

        if (c.audioSetup)
        {
            ASSERT_EQ (canonicalAudioSetup (*c.audioSetup), *c.audioSetup);
            const auto element = settings.getXmlValue ("audioSetup");
            ASSERT_NE (element, nullptr);
            EXPECT_EQ (asStoredByTheFramework (*element), *c.audioSetup);
        }

        if (c.filterState)
        {
            ASSERT_TRUE (isWellFormedFilterState (*c.filterState));
            juce::MemoryBlock data;
            EXPECT_TRUE (data.fromBase64Encoding (settings.getValue ("filterState")));
            EXPECT_EQ (base64Of (data), *c.filterState);
        }
    }
};

TEST_F (StandaloneSettingsRead, WhatTheWrapperIsHandedForEachFile)
{
    const auto looping = "&lt;a&gt;&lt;?p?&gt;x&lt;/a&gt;";
    const auto overRead = "&lt;a&gt;&amp;#x";
    const auto state = filterStateHolding ("<TaluveroVoice program=\"3\"><PARAM id=\"mix\" value=\"0.25\"/></TaluveroVoice>");
    const auto negativeSize = filterStateHolding ("<TaluveroVoice base64:a=\"-1.A\"/>");
    const auto hugeSize = filterStateHolding ("<TaluveroVoice base64:a=\"1000000000.A\"/>");
    const auto overTheBound = base64Of (blockOfSize (maxFilterStateBytes + 1));
    const auto note = std::string (9000, 'n') + " \xe2\x80\x94 the end";
    const auto device = std::string ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"&lt;hw&gt;\"/>");

    std::string randomBytes;
    std::mt19937 random (7);
    for (int i = 0; i < 4096; ++i)
        randomBytes += static_cast<char> (random() & 0xff);

    const std::vector<FileCase> cases {
        { "an ordinary file", propertiesFile (valueLine ("windowX", "10") + valueLine ("audioSetup", test::escapedForAttribute (device))
                                              + valueLine ("filterState", state) + valueLine ("foreign", "kept")),
          { "windowX", "audioSetup", "filterState", "foreign" }, device, state },
        { "the audio setup as a child element, as the framework writes it",
          propertiesFile ("  <VALUE name=\"audioSetup\">" + device + "</VALUE>\n"), { "audioSetup" }, device, std::nullopt },
        { "an audio setup that stalled the framework at start", propertiesFile (valueLine ("audioSetup", looping)),
          { "audioSetup" }, "<a/>", std::nullopt },
        { "the same value under another key, which stalled it at quit", propertiesFile (valueLine ("foreign", looping)),
          { "foreign" }, std::nullopt, std::nullopt, { { "foreign", "<a><?p?>x</a>" } } },
        { "an audio setup that read past the framework's buffer", propertiesFile (valueLine ("audioSetup", overRead) + valueLine ("foreign", overRead)),
          { "audioSetup", "foreign" }, std::nullopt, std::nullopt, { { "foreign", "<a>&#x" } } },
        { "an audio setup that is no element", propertiesFile (valueLine ("audioSetup", "hello")), { "audioSetup" }, std::nullopt, std::nullopt },
        { "a state with a negative base64 size inside", propertiesFile (valueLine ("filterState", negativeSize)), { "filterState" }, std::nullopt, negativeSize },
        { "a state with a huge base64 size inside", propertiesFile (valueLine ("filterState", hugeSize)), { "filterState" }, std::nullopt, hugeSize },
        { "a filterState announcing more bytes than it holds", propertiesFile (valueLine ("filterState", withSizeChangedBy (state, 3))),
          { "filterState" }, std::nullopt, std::nullopt },
        { "a filterState announcing fewer bytes than it holds", propertiesFile (valueLine ("filterState", withSizeChangedBy (state, -1))),
          { "filterState" }, std::nullopt, std::nullopt },
        { "a filterState of a negative size", propertiesFile (valueLine ("filterState", "-1.A")), { "filterState" }, std::nullopt, std::nullopt },
        { "a filterState over the state bound", propertiesFile (valueLine ("filterState", overTheBound)), { "filterState" }, std::nullopt, std::nullopt },
        { "a 9 KB file with a long note", propertiesFile (valueLine ("note", note) + valueLine ("windowY", "20")), { "note", "windowY" }, std::nullopt, std::nullopt,
          { { "note", note }, { "windowY", "20" } } },
        { "the binary layout", test::binaryProperties ({ { "filterState", state }, { "audioSetup", device } }),
          { "filterState", "audioSetup" }, device, state },
        { "the compressed layout", test::binaryProperties ({ { "windowX", "1" } }, true), { "windowX" }, std::nullopt, std::nullopt },
        { "random bytes", randomBytes, {}, std::nullopt, std::nullopt },
        { "an empty file", "", {}, std::nullopt, std::nullopt },
        { "a properties file cut short", propertiesFile (valueLine ("foreign", "kept")).substr (0, 80), {}, std::nullopt, std::nullopt },
        { "another XML document", test::xmlHeader() + "<OTHER><VALUE name=\"a\" val=\"1\"/></OTHER>", {}, std::nullopt, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        write (c.bytes);
        checkHandedOver (readStandaloneSettings (settingsFile()), c);
    }
}

TEST_F (StandaloneSettingsRead, ReadsUpToItsBoundAndNothingOver)
{
    for (const auto size : { maxStandaloneSettingsBytes, maxStandaloneSettingsBytes + 1 })
    {
        SCOPED_TRACE (size);
        const auto empty = propertiesFile (valueLine ("note", "") + valueLine ("windowX", "1"));
        write (propertiesFile (valueLine ("note", std::string (size - empty.size(), 'n')) + valueLine ("windowX", "1")));
        ASSERT_EQ (settingsFile().getSize(), static_cast<juce::int64> (size));

        const auto read = readStandaloneSettings (settingsFile());
        EXPECT_EQ (read.keysInFileOrder.size(), size == maxStandaloneSettingsBytes ? 2u : 0u);
        EXPECT_EQ (read.handedOver.size(), size == maxStandaloneSettingsBytes ? 2 : 0);
    }
}

#if ! JUCE_WINDOWS
// What else may be at the path: nothing is read from it, and the read does not block.
TEST_F (StandaloneSettingsRead, WhatIsNoFileGivesNoSettings)
{
    const auto path = settingsFile().getFullPathName().toStdString();
    const std::vector<std::pair<const char*, std::function<bool()>>> cases {
        { "nothing", [] { return true; } },
        { "a folder", [&] { return std::filesystem::create_directory (path); } },
        { "a FIFO", [&] { return mkfifo (path.c_str(), 0600) == 0; } },
        { "a link to nowhere", [&] { std::error_code e; std::filesystem::create_symlink (path + ".missing", path, e); return ! e; } },
    };

    for (const auto& [what, make] : cases)
    {
        SCOPED_TRACE (what);
        removeAtThePath();
        ASSERT_TRUE (make());
        const auto read = readStandaloneSettings (settingsFile());
        EXPECT_TRUE (read.keysInFileOrder.empty());
        EXPECT_EQ (read.handedOver.size(), 0);
    }
}
#endif

} // namespace
} // namespace taluvero
