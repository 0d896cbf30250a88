/*
    Loads the built VST3 bundle through JUCE's own VST3 hosting, as a host
    would, and checks what a host sees: the plug-in's description, its
    parameters and programs, its state (the wrapper's bypass kept by a session,
    and states whose wrapper tail is damaged), its audio before and after the
    terms are accepted, and that two instances share nothing but the terms record.
    The VST3 module's factory and class information are read directly too.
*/
#include "TestSupport.h"
#include "TypedTexts.h"

#include "VoiceEngine.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow")
#include <pluginterfaces/base/ipluginbase.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace taluvero
{
namespace
{

// TALUVERO_VST3_MODULE is the module inside the bundle: <bundle>/Contents/<arch>/<name>.
juce::File moduleFile()
{
    return test::builtFile (TALUVERO_VST3_MODULE);
}

// What a host is given to load. JUCE 7.0.5's VST3 hosting takes the bundle folder on Linux,
// but on Windows it loads a module only by its DLL's own path, not by the bundle folder.
juce::File pluginFile()
{
   #if JUCE_WINDOWS
    return moduleFile();
   #else
    return moduleFile().getParentDirectory().getParentDirectory().getParentDirectory();
   #endif
}

// The module loaded as a VST3 host loads it, with the platform's entry and exit points:
// ModuleEntry and ModuleExit on Linux, InitDll and ExitDll on Windows.
class LoadedModule
{
public:
    LoadedModule() { library.open (moduleFile().getFullPathName()); }

    bool isLoaded() const { return library.getNativeHandle() != nullptr; }

    template <typename Function>
    Function find (const char* name)
    {
        // Through void (*)(), which converts to any function pointer without a warning.
        return reinterpret_cast<Function> (reinterpret_cast<void (*)()> (library.getFunction (name)));
    }

    bool enter()
    {
       #if JUCE_WINDOWS
        const auto entry = find<bool (*)()> ("InitDll");
        return entry != nullptr && entry();
       #else
        const auto entry = find<bool (*) (void*)> ("ModuleEntry");
        return entry != nullptr && entry (library.getNativeHandle());
       #endif
    }

    bool exit()
    {
        const auto leave = find<bool (*)()> (exitFunction);
        return leave != nullptr && leave();
    }

private:
   #if JUCE_WINDOWS
    static constexpr const char* exitFunction = "ExitDll";
   #else
    static constexpr const char* exitFunction = "ModuleExit";
   #endif

    juce::DynamicLibrary library;
};

const char* const parameterNames[] = {
    "Mic A", "Mic A Distance", "Mic A Angle", "Mic A Colour", "Mic B", "Mic B Distance", "Mic B Angle",
    "Mic B Colour", "Blend A/B", "Mic B Delay", "Mic B Polarity Invert", "Recorded With", "Low Cut",
    "Self Noise", "Input", "Output", "Mix",
};
const char* const parameterIds[] = {
    "micA", "distA", "angleA", "colourA", "micB", "distB", "angleB", "colourB", "blend",
    "delayB", "invertB", "source", "lowCut", "noise", "input", "output", "mix",
};
const char* const defaultTexts[] = {
    "TL Live 835", "8.0 cm", "0°", "50 %", "TL Studio 87", "15.0 cm", "0°", "50 %", "0 %", "0.00 ms",
    "Off", "Neutro (sem correção)", "Off", "Off", "0.0 dB", "0.0 dB", "100 %",
};
const char* const programNames[] = {
    "Voz ao vivo (Live 835)", "Live 835 + Studio 87 (corpo)", "Palco clássico (Stage 58)", "Podcast (Broadcast 7)",
    "Locução de rádio (Radio 20)", "Estúdio limpo (Studio 87)", "Vintage quente (Tube 47)", "Pop moderno (Pop 800)",
    "Fita + condensador (121 + 414)", "Mão de estúdio (Stage Cond 105)",
};

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

void pumpMessages (int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Parameter changes travel between the plug-in's message thread and ours; waits up to 5 s.
template <typename Condition>
bool eventually (Condition condition)
{
    for (int i = 0; i < 100 && ! condition(); ++i)
        pumpMessages (50);
    return condition();
}

// The component state (the plug-in's block and the wrapper's tail) inside a state that JUCE's
// VST3 host saved.
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    juce::MemoryBlock component;
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr || ! component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()))
        return {};
    return component;
}

// A state as JUCE's VST3 host saves it, holding the given component state: restored, it reaches
// the component's setState whole.
juce::MemoryBlock hostStateWith (const juce::MemoryBlock& component)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

// The plug-in's XML inside a state that JUCE's VST3 host saved.
juce::String pluginBlockOf (const juce::MemoryBlock& hostState)
{
    const auto component = componentStateOf (hostState);
    const auto inner = juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize()));
    return inner != nullptr ? inner->toString() : juce::String();
}

// Set by --terms-record-given: another program (the standalone application's test) wrote the
// terms record, and the tests use that one instead of writing and removing their own.
bool recordGiven = false;

class HostTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (! recordGiven)
            test::forgetTerms();

        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, pluginFile().getFullPathName());
        ASSERT_EQ (found.size(), 1) << pluginFile().getFullPathName();
        description = *found[0];
    }

    void TearDown() override
    {
        if (! recordGiven)
            test::forgetTerms();
    }

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    // The acceptance record as the plug-in itself writes it, or, when the record was given by
    // another program, that one, left as it is.
    static void acceptTerms()
    {
        if (recordGiven)
        {
            ASSERT_TRUE (test::termsFile().existsAsFile()) << test::termsFile().getFullPathName();
            return;
        }

        ASSERT_TRUE (test::termsFolder().createDirectory());
        ASSERT_TRUE (test::termsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                                        "  <VALUE name=\"termsVersion\" val=\"1.0\"/>\n"
                                                        "  <VALUE name=\"termsAcceptedAt\" val=\"2025-01-01T10:00:00.000+00:00\"/>\n"
                                                        "</PROPERTIES>\n"));
    }

    static juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* p : instance.getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
};

TEST_F (HostTest, DescriptionAsAHostListsIt)
{
    EXPECT_EQ (description.name, "Taluvero Voice");
    EXPECT_EQ (description.descriptiveName, "Taluvero Voice");
    EXPECT_EQ (description.manufacturerName, "Taluvero");
    EXPECT_EQ (description.version, "0.1.0");
    EXPECT_EQ (description.category, "Fx|EQ");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}

// The module's own factory, read the way any VST3 host reads it.
TEST_F (HostTest, ModuleFactoryAndClasses)
{
    LoadedModule module;
    ASSERT_TRUE (module.isLoaded()) << moduleFile().getFullPathName();

    using FactoryFunction = Steinberg::IPluginFactory* (*) ();
    auto getFactory = module.find<FactoryFunction> ("GetPluginFactory");
    ASSERT_NE (getFactory, nullptr);
    ASSERT_TRUE (module.enter());

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Taluvero");
    EXPECT_STREQ (info.url, "https://www.taluvero.com");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);

    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)), Steinberg::kResultOk);

    ASSERT_EQ (factory->countClasses(), 2);
    juce::StringArray categories;

    for (Steinberg::int32 i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 c;
        ASSERT_EQ (factory2->getClassInfo2 (i, &c), Steinberg::kResultOk);
        categories.add (c.category);
        EXPECT_STREQ (c.name, "Taluvero Voice");
        EXPECT_STREQ (c.vendor, "Taluvero");
        EXPECT_STREQ (c.version, "0.1.0");
        EXPECT_STREQ (c.subCategories, "Fx|EQ");
        EXPECT_EQ (c.classFlags, 0u);
        EXPECT_EQ (c.cardinality, Steinberg::PClassInfo::kManyInstances);
        // JUCE 7.0.5 carries VST3 SDK 3.7.2, so this reads "VST 3.7.2".
        EXPECT_TRUE (juce::String (c.sdkVersion).startsWith ("VST 3.")) << c.sdkVersion;
        RecordProperty ("sdkVersion", c.sdkVersion);
    }

    EXPECT_TRUE (categories.contains ("Audio Module Class"));
    EXPECT_TRUE (categories.contains ("Component Controller Class"));

    factory2->release();
    factory->release();
    EXPECT_TRUE (module.exit());
}

TEST_F (HostTest, ParametersAsAHostSeesThem)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    const auto& parameters = instance->getParameters();
    ASSERT_GE (parameters.size(), 18);

    for (int i = 0; i < 17; ++i)
    {
        SCOPED_TRACE (parameterIds[i]);
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName (100), parameterNames[i]);
        EXPECT_EQ (p->getCurrentValueAsText(), utf8 (defaultTexts[i]));
        EXPECT_TRUE (p->isAutomatable());

        // The wrapper's identifier is derived from the parameter identifier (a 31-bit hash of it).
        const auto expectedId = static_cast<Steinberg::uint32> (juce::String (parameterIds[i]).hashCode()) & 0x7fffffffu;
        EXPECT_EQ (p->getParameterID(), juce::String (expectedId));
    }

    // Texts come from the plug-in's own value-to-text rules.
    EXPECT_EQ (parameters[12]->getText (1.0f, 100), "300 Hz");
    EXPECT_EQ (parameters[14]->getText (1.0f, 100), "+24.0 dB");
    EXPECT_EQ (parameters[2]->getText (0.5f, 100), utf8 ("45°"));

    // Beyond the seventeen: the wrapper's bypass and its program parameter, nothing else.
    EXPECT_EQ (parameters.size(), 19);
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
    EXPECT_EQ (parameters.indexOf (bypass) >= 17, true);
    EXPECT_NE (findParameter (*instance, "Program"), nullptr);
}

// Values typed in a host's value field reach the plug-in through the VST3 controller's
// text-to-value call, and the host shows the value through its value-to-text call.
TEST_F (HostTest, TypedValuesReadAsTheValueTextsWrite)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    const auto parameter = [&instance] (const char* id)
    {
        for (int i = 0; i < 17; ++i)
            if (std::strcmp (parameterIds[i], id) == 0)
                return instance->getParameters()[i];
        return static_cast<juce::AudioProcessorParameter*> (nullptr);
    };

    // The value a shown text names, in the parameter's own unit (percentages as 0 to 1; the
    // low cut's "Off" is its 20 Hz end).
    const auto shownValue = [] (const juce::String& text)
    {
        if (text == "Off")
            return 20.0f;
        return text.endsWithChar ('%') ? text.getFloatValue() / 100.0f : text.getFloatValue();
    };

    for (const auto& typed : test::typedTexts)
    {
        SCOPED_TRACE (juce::String (typed.id) + " \"" + utf8 (typed.text) + "\"");
        auto* p = parameter (typed.id);
        ASSERT_NE (p, nullptr);
        const float value = p->getValueForText (utf8 (typed.text));
        const auto shown = p->getText (value, 100);
        // The shown texts carry the parameters' whole precision, so they name the value exactly
        // up to float rounding.
        EXPECT_NEAR (shownValue (shown), typed.expected, 1.0e-4f) << shown;
        EXPECT_EQ (p->getValueForText (shown), value) << shown;
    }

    // Text without a value, or with another parameter's unit, answers the present value: the
    // host leaves the parameter as it was.
    for (const char* id : test::floatParameterIds)
        for (const char* text : test::textsWithoutValue)
        {
            SCOPED_TRACE (juce::String (id) + " \"" + text + "\"");
            auto* p = parameter (id);
            EXPECT_EQ (p->getValueForText (text), p->getValue());
        }

    for (const auto& wrong : test::textsForOtherParameters)
    {
        SCOPED_TRACE (juce::String (wrong.id) + " \"" + wrong.text + "\"");
        auto* p = parameter (wrong.id);
        EXPECT_EQ (p->getValueForText (utf8 (wrong.text)), p->getValue());
    }
}

TEST_F (HostTest, TenProgramsWithTheirNames)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->getNumPrograms(), 10);

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (instance->getProgramName (i), utf8 (programNames[i])) << i;
}

// JUCE 7's host keeps its own copy of parameter values and updates it only when the plug-in
// reports an edit from the plug-in's message thread; a preset applied on the host's call is
// seen by asking the plug-in for its state, as a host does when it saves.
TEST_F (HostTest, SelectingAProgramAppliesItsPreset)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->setCurrentProgram (1);

    std::unique_ptr<juce::XmlElement> xml;
    EXPECT_TRUE (eventually ([&] {
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        xml = juce::parseXML (pluginBlockOf (state));
        return xml != nullptr && xml->getIntAttribute ("program") == 1;
    }));
    ASSERT_NE (xml, nullptr);

    const auto value = [&xml] (const char* id) { return static_cast<float> (xml->getChildByAttribute ("id", id)->getDoubleAttribute ("value")); };
    EXPECT_EQ (instance->getCurrentProgram(), 1);
    EXPECT_NEAR (value ("blend"), 0.35f, 1.0e-6f);
    EXPECT_EQ (value ("lowCut"), 70.0f);
    EXPECT_EQ (value ("distA"), 5.0f);
    EXPECT_EQ (value ("micB"), 4.0f);
    EXPECT_EQ (value ("mix"), 1.0f); // not part of a preset
}

TEST_F (HostTest, StateSavedByTheHostRestoresIntoAFreshInstance)
{
    auto first = load();
    ASSERT_NE (first, nullptr);
    first->setCurrentProgram (6);
    pumpMessages();

    const float values[] = { 0.3f, 0.71f, 0.2f, 0.9f, 0.55f, 0.12f, 0.4f, 0.05f, 0.66f, 0.5f, 1.0f, 0.8f, 0.33f, 1.0f, 0.25f, 0.6f, 0.45f };
    for (int i = 0; i < 17; ++i)
    {
        auto* p = first->getParameters()[i];
        p->beginChangeGesture();
        p->setValueNotifyingHost (values[i]);
        p->endChangeGesture();
    }
    pumpMessages();

    juce::StringArray texts;
    for (int i = 0; i < 17; ++i)
        texts.add (first->getParameters()[i]->getCurrentValueAsText());

    juce::MemoryBlock state;
    first->getStateInformation (state);

    // The component state is the plug-in's block followed by the wrapper's trailer.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_NE (xml, nullptr);
    juce::MemoryBlock component;
    ASSERT_TRUE (component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()));
    EXPECT_EQ (std::memcmp (component.getData(), "VC2!", 4), 0);
    ASSERT_GT (component.getSize(), 15u);
    EXPECT_EQ (std::memcmp (static_cast<const char*> (component.getData()) + component.getSize() - 15, "JUCEPrivateData", 15), 0);
    const auto inner = juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize()));
    ASSERT_NE (inner, nullptr);
    EXPECT_EQ (inner->getTagName(), "TaluveroVoice");
    EXPECT_EQ (inner->getIntAttribute ("program", -1), 6);

    auto second = load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    pumpMessages();

    for (int i = 0; i < 17; ++i)
        EXPECT_EQ (second->getParameters()[i]->getCurrentValueAsText(), texts[i]) << parameterIds[i];

    // Exactly: the plug-in's own block saved by the second instance equals the first's.
    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_EQ (pluginBlockOf (again), pluginBlockOf (state));
    EXPECT_TRUE (pluginBlockOf (again).contains ("program=\"6\""));
}

// A host may hold any normalised value; one between legal values reads as the nearest legal
// value (a switch at 0.4786 is off). After a restore the host must hold exactly the normalised
// value of each restored value, also where the restore did not change the legal value.
TEST_F (HostTest, RestoredStateLeavesTheHostExactNormalisedValues)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    const auto& parameters = instance->getParameters();

    juce::MemoryBlock state; // every parameter at its default: both switches off
    instance->getStateInformation (state);
    std::vector<float> saved;
    for (int i = 0; i < 17; ++i)
        saved.push_back (parameters[i]->getValue());

    const struct
    {
        int index;
        float hostValue; // reads as the saved value
    } cases[] = {
        { 10, 0.4786f }, // invertB: off
        { 13, 0.3f },    // noise: off
        { 0, 0.04f },    // micA: item 0
        { 2, 0.0049f },  // angleA: 0 degrees
        { 16, 0.996f },  // mix: 100 %
        { 12, 0.001f },  // lowCut: Off
    };

    for (const auto& c : cases)
    {
        parameters[c.index]->setValue (c.hostValue);
        ASSERT_EQ (parameters[c.index]->getCurrentValueAsText(), utf8 (defaultTexts[c.index])) << parameterIds[c.index];
    }
    pumpMessages();

    instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    pumpMessages();

    for (int i = 0; i < 17; ++i)
        EXPECT_EQ (parameters[i]->getValue(), saved[static_cast<std::size_t> (i)]) << parameterIds[i];
}

// Runs a voice-like signal through an instance in host-sized blocks; returns as many whole
// blocks as the signal holds.
juce::AudioBuffer<float> runVoice (juce::AudioPluginInstance& instance, const std::vector<float>& voice, int blockSize)
{
    instance.setPlayConfigDetails (2, 2, 48000.0, blockSize);
    instance.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> all (2, static_cast<int> (voice.size()) / blockSize * blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start + blockSize <= all.getNumSamples(); start += blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, voice.data() + start, blockSize);
        instance.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            all.copyFrom (ch, start, block, ch, 0, blockSize);
    }

    instance.releaseResources();
    return all;
}

TEST_F (HostTest, AudioPassesUnchangedBeforeAcceptance)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->setCurrentProgram (1);
    pumpMessages();

    const auto voice = test::makeVoice (48000.0, 48000);
    const auto out = runVoice (*instance, voice, 512);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), voice[static_cast<std::size_t> (i)]) << ch << " " << i;
}

TEST_F (HostTest, AudioIsProcessedAfterAcceptance)
{
    acceptTerms();
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    // The same chain driven directly, with the parameters' defaults.
    const auto voice = test::makeVoice (48000.0, 48000);
    std::vector<float> expected (voice);
    VoiceEngine engine;
    engine.prepare (48000.0, 2);
    const EngineSettings defaults;
    engine.update (defaults);
    std::vector<float> right (voice);
    for (std::size_t start = 0; start < expected.size(); start += 32)
    {
        const int length = static_cast<int> (std::min<std::size_t> (32, expected.size() - start));
        float* channels[2] = { expected.data() + start, right.data() + start };
        engine.update (defaults);
        engine.process (channels, 2, length);
    }

    const auto out = runVoice (*instance, voice, 480);
    double difference = 0.0, change = 0.0;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        difference = std::max (difference, static_cast<double> (std::abs (out.getSample (0, i) - expected[static_cast<std::size_t> (i)])));
        change = std::max (change, static_cast<double> (std::abs (out.getSample (0, i) - voice[static_cast<std::size_t> (i)])));
    }

    // The plug-in's copy of the engine is built from the same sources with the same flags;
    // 1e-5 (-100 dB) allows for a different instruction choice, nothing audible.
    EXPECT_LT (difference, 1.0e-5);
    EXPECT_GT (change, 0.01); // and the sound did change
}

// A terms record with a value stored as XML that has an element right after text, as the
// framework's own writer makes it: the framework's reader crashes turning such a value back into
// text. The plug-in loads, finds the acceptance, and leaves the file as it was.
TEST_F (HostTest, LoadsOverARecordTheFrameworkWouldCrashOn)
{
    if (recordGiven)
        GTEST_SKIP() << "the record is another program's";

    const juce::String record = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                "  <VALUE name=\"termsVersion\" val=\"1.0\"/>\n"
                                "  <VALUE name=\"k\"><a>t<b><c/></b></a></VALUE>\n</PROPERTIES>\n";
    ASSERT_TRUE (test::termsFolder().createDirectory());
    ASSERT_TRUE (test::termsFile().replaceWithText (record, false, false, "\n"));

    auto instance = load();
    ASSERT_NE (instance, nullptr);

    const auto voice = test::makeVoice (48000.0, 4800);
    const auto out = runVoice (*instance, voice, 480);
    double change = 0.0;
    for (int i = 0; i < out.getNumSamples(); ++i)
        change = std::max (change, static_cast<double> (std::abs (out.getSample (0, i) - voice[static_cast<std::size_t> (i)])));

    EXPECT_GT (change, 0.01); // processed: the record was found
    EXPECT_EQ (test::termsFile().loadFileAsString(), record);
}

// The Linux build's render of the voice-like signal through the second preset, kept with the
// tests (32-bit floats, little-endian, one channel: both channels carry the same signal).
// Setting TALUVERO_WRITE_REFERENCE_RENDER to a path writes this build's render there instead,
// for when the sound is changed on purpose.
juce::File referenceRender()
{
    return test::builtFile (TALUVERO_REFERENCE_RENDER);
}

// Each build of the plug-in renders what the Linux build rendered. Builds for other systems
// run the same arithmetic with their own compiler's maths library, whose sine, exponential and
// power functions may differ from glibc's in the last bit, so filter coefficients and the
// saturation differ at about 1e-16 and each stage's rounding to float can then land on the
// neighbouring value (6e-8 of the level). Over the two dozen stages of the chain that stays
// near 1e-6 at this level; 1e-5 (-100 dBFS) leaves room without letting any audible change by.
TEST_F (HostTest, RenderAgreesWithTheLinuxBuild)
{
    acceptTerms();
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->setCurrentProgram (1);
    pumpMessages();

    const auto voice = test::makeVoice (48000.0, 24000);
    const auto out = runVoice (*instance, voice, 480);

    if (const char* path = std::getenv ("TALUVERO_WRITE_REFERENCE_RENDER"))
    {
        juce::File (path).replaceWithData (out.getReadPointer (0), static_cast<size_t> (out.getNumSamples()) * sizeof (float));
        GTEST_SKIP() << "wrote " << path;
    }

    juce::MemoryBlock reference;
    ASSERT_TRUE (referenceRender().loadFileAsData (reference)) << referenceRender().getFullPathName();
    ASSERT_EQ (reference.getSize(), static_cast<size_t> (out.getNumSamples()) * sizeof (float));
    const auto* expected = static_cast<const float*> (reference.getData());

    double difference = 0.0, change = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            difference = std::max (difference, static_cast<double> (std::abs (out.getSample (ch, i) - expected[i])));
            change = std::max (change, static_cast<double> (std::abs (expected[i] - voice[static_cast<std::size_t> (i)])));
        }

    RecordProperty ("maxDifference", juce::String (difference, 12).toStdString());
    std::printf ("largest difference from the Linux build's render: %.3g (%.1f dBFS)\n", difference,
                 difference > 0.0 ? 20.0 * std::log10 (difference) : -999.0);
    EXPECT_LT (difference, 1.0e-5);
    EXPECT_GT (change, 0.01); // the reference is a processed signal, not the input
}

TEST_F (HostTest, TwoInstancesShareOnlyTheTermsRecord)
{
    auto first = load();
    ASSERT_NE (first, nullptr);

    // Acceptance recorded after the first instance was made counts for instances made later.
    acceptTerms();
    auto second = load();
    ASSERT_NE (second, nullptr);

    first->getParameters()[16]->setValueNotifyingHost (0.0f); // mix fully dry on the first only
    second->setCurrentProgram (3);
    pumpMessages();
    EXPECT_EQ (first->getParameters()[16]->getCurrentValueAsText(), "0 %");
    EXPECT_EQ (second->getParameters()[16]->getCurrentValueAsText(), "100 %");
    EXPECT_EQ (first->getCurrentProgram(), 0);
    EXPECT_EQ (first->getParameters()[0]->getCurrentValueAsText(), "TL Live 835");

    const auto voice = test::makeVoice (48000.0, 24000);
    const auto a = runVoice (*first, voice, 256);
    const auto b = runVoice (*second, voice, 256);

    bool firstUnchanged = true, secondChanged = false;
    for (int i = 0; i < a.getNumSamples(); ++i)
    {
        firstUnchanged = firstUnchanged && a.getSample (0, i) == voice[static_cast<std::size_t> (i)];
        secondChanged = secondChanged || std::abs (b.getSample (0, i) - voice[static_cast<std::size_t> (i)]) > 0.01f;
    }
    EXPECT_TRUE (firstUnchanged); // it read the record before acceptance and keeps that answer
    EXPECT_TRUE (secondChanged);
}

//==============================================================================
// The wrapper's tail of a component state: eight zero bytes, its data (a tree in the
// framework's binary form), the data's size as a 64-bit little-endian number, "JUCEPrivateData".
juce::MemoryBlock withTail (juce::MemoryBlock block, const std::string& data, std::uint64_t sizeField)
{
    block.append (std::string (8, '\0').data(), 8);
    block.append (data.data(), data.size());
    for (int i = 0; i < 8; ++i)
    {
        const auto byte = static_cast<char> (sizeField >> (8 * i));
        block.append (&byte, 1);
    }
    block.append ("JUCEPrivateData", 15);
    return block;
}

juce::MemoryBlock withTail (const juce::MemoryBlock& block, const std::string& data)
{
    return withTail (block, data, data.size());
}

// Bytes of the framework's binary tree layout: names end with a zero; counts and var sizes are
// as OutputStream::writeCompressedInt writes them, and claim what the bytes need not hold.
class TreeBytes
{
public:
    TreeBytes& name (const char* text) { bytes.append (text); bytes.push_back ('\0'); return *this; }
    TreeBytes& count (int n) { juce::MemoryOutputStream out; out.writeCompressedInt (n); return append (out); }
    TreeBytes& value (const juce::var& v) { juce::MemoryOutputStream out; v.writeToStream (out); return append (out); }
    TreeBytes& claimed (int size, char marker) { count (size); bytes.push_back (marker); return *this; }

    TreeBytes& repeat (const std::string& text, int times)
    {
        while (--times >= 0)
            bytes.append (text);
        return *this;
    }

    operator std::string() const { return bytes; }

private:
    TreeBytes& append (const juce::MemoryOutputStream& out)
    {
        bytes.append (static_cast<const char*> (out.getData()), out.getDataSize());
        return *this;
    }

    std::string bytes;
};

// The data the wrapper writes for its bypass state.
std::string wrapperData (bool bypass)
{
    juce::MemoryOutputStream out;
    juce::ValueTree ("JUCEPrivateData").setProperty ("Bypass", bypass, nullptr).writeToStream (out);
    return { static_cast<const char*> (out.getData()), out.getDataSize() };
}

// The plug-in's own block at the head of a component state that ends with the wrapper's tail,
// sized by the tail.
juce::MemoryBlock pluginPartOf (const juce::MemoryBlock& component)
{
    if (component.getSize() < 31)
        return {};
    const auto* bytes = static_cast<const char*> (component.getData());
    const auto dataSize = juce::ByteOrder::littleEndianInt64 (bytes + component.getSize() - 23);
    return { bytes, component.getSize() - 31 - std::min<std::size_t> (component.getSize() - 31, dataSize) };
}

// The texts of the seventeen parameters, as a host shows them, in one line.
juce::String parameterTexts (juce::AudioPluginInstance& instance)
{
    juce::StringArray texts;
    for (int i = 0; i < 17; ++i)
        texts.add (instance.getParameters()[i]->getCurrentValueAsText());
    return texts.joinIntoString (" | ");
}

// A component state as text: its bytes in hexadecimal, the wrapper's tail after a bar.
std::string hexOf (const juce::MemoryBlock& component)
{
    const auto part = pluginPartOf (component).getSize();
    const auto* bytes = static_cast<const char*> (component.getData());
    return (juce::String::toHexString (bytes, static_cast<int> (part), 0) + " | "
            + juce::String::toHexString (bytes + part, static_cast<int> (component.getSize() - part), 0)).toStdString();
}

void setBypass (juce::AudioPluginInstance& instance, bool on)
{
    instance.getBypassParameter()->setValueNotifyingHost (on ? 1.0f : 0.0f);
    pumpMessages (10);
}

bool isBypassed (juce::AudioPluginInstance& instance)
{
    return instance.getBypassParameter()->getValue() >= 0.5f;
}

// Whether a short voice-like signal comes out changed; every sample must be finite. With the
// terms accepted, the plug-in changes it unless the wrapper's bypass is on.
bool changesTheVoice (juce::AudioPluginInstance& instance)
{
    const auto voice = test::makeVoice (48000.0, 4800);
    const auto out = runVoice (instance, voice, 480);
    bool changed = false;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const auto sample = out.getSample (ch, i);
            EXPECT_TRUE (std::isfinite (sample)) << ch << " " << i;
            changed = changed || std::abs (sample - voice[static_cast<std::size_t> (i)]) > 0.01f;
        }

    return changed;
}

// An ordinary session keeps the wrapper's bypass: saved with it on (or off), restored into a
// fresh instance where it is the other way, it is on (or off) again, and the audio follows it.
TEST_F (HostTest, BypassSurvivesASavedSession)
{
    acceptTerms();

    for (const bool on : { true, false })
    {
        SCOPED_TRACE (on ? "saved with Bypass on" : "saved with Bypass off");
        auto first = load();
        ASSERT_NE (first, nullptr);
        first->setCurrentProgram (3);
        setBypass (*first, on);

        juce::MemoryBlock state;
        first->getStateInformation (state);

        // The component state is the plug-in's block and the tail the wrapper writes.
        const auto component = componentStateOf (state);
        EXPECT_EQ (hexOf (component), hexOf (withTail (pluginPartOf (component), wrapperData (on))));

        auto second = load();
        ASSERT_NE (second, nullptr);
        setBypass (*second, ! on);
        ASSERT_EQ (isBypassed (*second), ! on);

        second->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        pumpMessages();

        EXPECT_EQ (isBypassed (*second), on);
        EXPECT_EQ (changesTheVoice (*second), ! on);

        juce::MemoryBlock again;
        second->getStateInformation (again);
        EXPECT_EQ (hexOf (componentStateOf (again)), hexOf (component));
    }
}

// Component states that end with a damaged tail, restored as a host restores a session. The
// wrapper takes a tail off the block only when its size leaves room for it, and reads its data
// within those bytes; a tail it does not take stays on the block, where the plug-in's block,
// sized by its own header, ignores it. So the plug-in's part sets the parameters whatever
// follows it, the bypass is what the tail's data says when the tail is taken and stays as it
// was when it is not, and no restore takes long (the framework's own reads took from 46 s to
// minutes on the first two rows, ran out of memory or stack on the arrays, and read outside the
// block or handed the plug-in a wrong size on the wrong sizes).
TEST_F (HostTest, DamagedWrapperTailsLeaveTheInstanceWorking)
{
    acceptTerms();

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    juce::MemoryBlock defaultState;
    instance->getStateInformation (defaultState);

    juce::MemoryBlock sourceState;
    {
        auto source = load();
        ASSERT_NE (source, nullptr);
        source->setCurrentProgram (6);
        source->getParameters()[15]->setValueNotifyingHost (0.3f); // output
        pumpMessages();
        source->getStateInformation (sourceState);
    }

    // The parameters as the defaults and as the plug-in's part of the state set them (a host
    // sees a program's values only after a restore).
    const auto part = pluginPartOf (componentStateOf (sourceState));
    const auto restored = [&instance] (const juce::MemoryBlock& state)
    {
        instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        pumpMessages (10);
        return parameterTexts (*instance);
    };
    const auto stateTexts = restored (sourceState);
    const auto defaultValues = restored (defaultState);
    ASSERT_NE (stateTexts, defaultValues);

    // "either" where the tail's data is random: it may read as on or off.
    enum class Bypass { on, off, unchanged, either };
    struct Case
    {
        std::string what;
        juce::MemoryBlock component;
        bool parametersFromState;
        Bypass bypass;
    };

    constexpr int most = 0x7fffffff;
    const auto bypassOn = wrapperData (true);
    const auto whole = part.getSize() + 31 + bypassOn.size();
    const std::string deepArrays = TreeBytes().repeat (TreeBytes().claimed (3, 7).count (1), 99999).claimed (3, 7).count (0);

    std::vector<Case> cases = {
        { "tree claiming 2^30 properties", withTail (part, TreeBytes().name ("JUCEPrivateData").count (1 << 30).name ("Bypass").value (true)), true, Bypass::on },
        { "tree claiming 2^31-1 properties", withTail (part, TreeBytes().name ("JUCEPrivateData").count (most).name ("a").value (1)), true, Bypass::off },
        { "Bypass a binary var of 2 GB", withTail (part, TreeBytes().name ("JUCEPrivateData").count (1).name ("Bypass").claimed (most, 8)), true, Bypass::off },
        { "Bypass an array of 2^31-1 elements", withTail (part, TreeBytes().name ("JUCEPrivateData").count (1).name ("Bypass").claimed (6, 7).count (most)), true, Bypass::on },
        { "Bypass arrays 100000 deep", withTail (part, TreeBytes().name ("JUCEPrivateData").count (1).name ("Bypass").repeat (deepArrays, 1)), true, Bypass::on },
        { "size of 2^63", withTail (part, bypassOn, std::uint64_t (1) << 63), true, Bypass::unchanged },
        { "size of all ones", withTail (part, bypassOn, ~std::uint64_t (0)), true, Bypass::unchanged },
        { "size of the block", withTail (part, bypassOn, whole), true, Bypass::unchanged },
        { "size of the block plus one", withTail (part, bypassOn, whole + 1), true, Bypass::unchanged },
        { "size one more than fits", withTail (part, bypassOn, part.getSize() + bypassOn.size() + 1), true, Bypass::unchanged },
    };

    // A tail alone, 23 to 31 bytes: its size and magic after up to eight zero bytes. Only the
    // 31-byte one is a whole tail, with no data; none holds a state of the plug-in.
    for (std::size_t length = 23; length <= 31; ++length)
    {
        const auto tail = withTail ({}, {}, 0);
        cases.push_back ({ "tail alone, " + std::to_string (length) + " bytes",
                           juce::MemoryBlock (static_cast<const char*> (tail.getData()) + 31 - length, length), false, Bypass::unchanged });
    }

    // Random tails: random data in a tail whose size fits (the bypass is then whatever the data
    // reads as), and random bytes after the plug-in's block, with or without the magic and a size
    // that does not fit.
    std::mt19937 rng (107);
    const auto below = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    const auto randomBytes = [&below] (int longest)
    {
        std::string bytes (static_cast<std::size_t> (below (longest + 1)), '\0');
        for (auto& c : bytes)
            c = static_cast<char> (below (256));
        return bytes;
    };

    for (int i = 0; i < 12; ++i)
    {
        cases.push_back ({ "random data " + std::to_string (i), withTail (part, std::string ("JUCEPrivateData", 16) + randomBytes (200)), true, Bypass::either });

        auto junk = part;
        const auto bytes = randomBytes (300);
        junk.append (bytes.data(), bytes.size());
        cases.push_back ({ "random bytes " + std::to_string (i), junk, true, Bypass::unchanged });

        const auto data = randomBytes (200);
        const auto tooLarge = static_cast<std::uint64_t> (part.getSize() + data.size() + 1 + static_cast<std::size_t> (below (1 << 30))) << below (33);
        cases.push_back ({ "random data, size past the block " + std::to_string (i), withTail (part, data, tooLarge), true, Bypass::unchanged });
    }

    double slowest = 0.0;
    std::string slowestCase;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // From the defaults, with the bypass the other way from what the tail would set.
        instance->setStateInformation (defaultState.getData(), static_cast<int> (defaultState.getSize()));
        setBypass (*instance, c.bypass != Bypass::on);
        ASSERT_EQ (parameterTexts (*instance), defaultValues);
        const bool before = isBypassed (*instance);

        const auto state = hostStateWith (c.component);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        const auto took = juce::Time::getMillisecondCounterHiRes() - start;
        pumpMessages (10);

        if (took > slowest)
        {
            slowest = took;
            slowestCase = c.what;
        }

        EXPECT_EQ (parameterTexts (*instance), c.parametersFromState ? stateTexts : defaultValues);

        if (c.bypass != Bypass::either)
        {
            EXPECT_EQ (isBypassed (*instance), c.bypass == Bypass::unchanged ? before : c.bypass == Bypass::on);
        }

        // The instance works on: its audio follows the bypass it shows, and what it saves next
        // is its own block and the tail of that bypass.
        const bool bypassed = isBypassed (*instance);
        EXPECT_EQ (changesTheVoice (*instance), ! bypassed);
        juce::MemoryBlock saved;
        instance->getStateInformation (saved);
        const auto component = componentStateOf (saved);
        EXPECT_EQ (hexOf (component), hexOf (withTail (pluginPartOf (component), wrapperData (bypassed))));
    }

    // Timings are reported, not tested: a restore that stalls shows as the test's timeout.
    RecordProperty ("slowestRestoreMs", juce::String (slowest, 3).toStdString());
    std::printf ("slowest restore of a damaged tail: %.3f ms (%s), of %zu\n", slowest, slowestCase.c_str(), cases.size());
}

} // namespace
} // namespace taluvero

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    for (int i = 1; i < argc; ++i)
        taluvero::recordGiven = taluvero::recordGiven || std::strcmp (argv[i], "--terms-record-given") == 0;

    const taluvero::test::TemporaryHome home;
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
