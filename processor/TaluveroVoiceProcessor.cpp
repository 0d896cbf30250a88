/*
    The audio processor: construction, the audio path, the settings snapshot,
    programs and saved state.
*/
#include "TaluveroVoiceProcessor.h"

#include "ParameterLayout.h"
#include "PluginIdentity.h"
#include "Preset.h"
#include "TaluveroVoiceEditor.h"
#include "SavedState.h"
#include "TermsStore.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace taluvero
{

namespace
{

const juce::Identifier stateType { "TaluveroVoice" };
const juce::Identifier programProperty { "program" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
const juce::Identifier parameterType { "PARAM" };

constexpr float meterDecay = 0.9f;

// Indices of rawValues, the host order of the parameters.
enum ParameterIndex
{
    micA, distA, angleA, colourA, micB, distB, angleB, colourB, blend,
    delayB, invertB, source, lowCut, noise, input, output, mix
};

// Peak of the first numChannels channels; 0 for a buffer flagged as clear.
float peakOf (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    float peak = 0.0f;

    for (int ch = 0; ch < numChannels; ++ch)
        peak = std::max (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));

    return peak;
}

// The preset of a program index, or null outside the table; a negative index fails the
// unsigned comparison like one that is too large.
const Preset* findPreset (int index) noexcept
{
    const auto& presets = getPresets();
    const auto i = static_cast<std::size_t> (static_cast<unsigned> (index));
    return i < presets.size() ? &presets[i] : nullptr;
}

void decayMeter (std::atomic<float>& meter, float peak) noexcept
{
    meter.store (std::max (meter.load() * meterDecay, peak));
}

} // namespace

TaluveroVoiceProcessor::TaluveroVoiceProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, stateType, createParameterLayout())
{
    for (std::size_t i = 0; i < rawValues.size(); ++i)
        rawValues[i] = apvts.getRawParameterValue (parameterIds[i]);

    termsAccepted.store (isTermsAccepted());
}

TaluveroVoiceProcessor::~TaluveroVoiceProcessor() = default;

const juce::String TaluveroVoiceProcessor::getName() const
{
    return PluginIdentity::pluginName;
}

void TaluveroVoiceProcessor::prepareToPlay (double sampleRate, int)
{
    engine.prepare (sampleRate, std::max (1, getTotalNumOutputChannels()));
    engine.update (getEngineSettings());
    setLatencySamples (0);
}

void TaluveroVoiceProcessor::releaseResources() {}

void TaluveroVoiceProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    const int numOutputs = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (int ch = getTotalNumInputChannels(); ch < numOutputs; ++ch)
        buffer.clear (ch, 0, numSamples);

    const int numChannels = std::min (buffer.getNumChannels(), 2);
    const float inPeak = peakOf (buffer, numChannels);

    if (termsAccepted.load())
    {
        for (int start = 0; start < numSamples; start += subBlockSize)
        {
            const int length = std::min (subBlockSize, numSamples - start);
            engine.update (getEngineSettings());

            float* channels[2] = { nullptr, nullptr };
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch] = buffer.getWritePointer (ch, start);

            engine.process (channels, numChannels, length);
        }
    }

    const float outPeak = peakOf (buffer, numChannels);
    decayMeter (inputLevel, inPeak);
    decayMeter (outputLevel, outPeak);
}

double TaluveroVoiceProcessor::getTailLengthSeconds() const { return 0.0; }
bool TaluveroVoiceProcessor::acceptsMidi() const { return false; }
bool TaluveroVoiceProcessor::producesMidi() const { return false; }
bool TaluveroVoiceProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* TaluveroVoiceProcessor::createEditor()
{
    return new TaluveroVoiceEditor (*this);
}

int TaluveroVoiceProcessor::getNumPrograms()
{
    return static_cast<int> (getPresets().size());
}

int TaluveroVoiceProcessor::getCurrentProgram()
{
    return currentProgram;
}

void TaluveroVoiceProcessor::setCurrentProgram (int index)
{
    if (findPreset (index) == nullptr)
        return;

    currentProgram = index;
    applyPreset (index);
}

const juce::String TaluveroVoiceProcessor::getProgramName (int index)
{
    const auto* preset = findPreset (index);
    return preset != nullptr ? juce::String::fromUTF8 (preset->name) : juce::String();
}

void TaluveroVoiceProcessor::changeProgramName (int, const juce::String&) {}

void TaluveroVoiceProcessor::applyPreset (int index)
{
    const auto* preset = findPreset (index);

    if (preset == nullptr)
        return;

    const auto& s = preset->settings;

    const std::pair<const char*, float> values[] = {
        { "micA",    static_cast<float> (s.micA) },
        { "distA",   s.distA },
        { "angleA",  s.angleA },
        { "colourA", s.colourA },
        { "micB",    static_cast<float> (s.micB) },
        { "distB",   s.distB },
        { "angleB",  s.angleB },
        { "colourB", s.colourB },
        { "blend",   s.blend },
        { "delayB",  s.delayB },
        { "invertB", s.invertB ? 1.0f : 0.0f },
        { "lowCut",  s.lowCut },
    };

    for (const auto& [id, value] : values)
        if (auto* parameter = apvts.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

    currentProgram = index;
}

EngineSettings TaluveroVoiceProcessor::getEngineSettings() const noexcept
{
    const auto raw = [this] (ParameterIndex i) { return rawValues[static_cast<std::size_t> (i)]->load(); };

    EngineSettings s;
    s.micA    = static_cast<int> (raw (micA));
    s.distA   = raw (distA);
    s.angleA  = raw (angleA);
    s.colourA = raw (colourA);
    s.micB    = static_cast<int> (raw (micB));
    s.distB   = raw (distB);
    s.angleB  = raw (angleB);
    s.colourB = raw (colourB);
    s.blend   = raw (blend);
    s.delayB  = raw (delayB);
    s.invertB = raw (invertB) > 0.5f;
    s.source  = static_cast<int> (raw (source));
    s.lowCut  = raw (lowCut);
    s.noise   = raw (noise) > 0.5f;
    s.input   = raw (input);
    s.output  = raw (output);
    s.mix     = raw (mix);
    return s;
}

void TaluveroVoiceProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty (programProperty, currentProgram, nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TaluveroVoiceProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto tree = readStateBlock (data, sizeInBytes, stateType);

    if (! tree.isValid())
        return;

    currentProgram = static_cast<int> (tree.getProperty (programProperty, 0));

    // Each parameter's value enters the tree as the value the parameter will hold, so that the
    // next save writes what the parameters hold: the framework copies a parameter's value into
    // the tree only when the parameter changes, so a value it corrected (out of range, between
    // two choices) would otherwise outlive a second restore of the same state. As the framework
    // does: the last child that names a parameter (by "id", whatever its type) gives its value;
    // a missing value, or one the framework's conversion reads as "nan", gives the default; a
    // parameter the state does not name keeps its value. Children that name one parameter all
    // get the value it will hold, so that the framework sets each parameter once.
    std::array<juce::RangedAudioParameter*, numParameters> parameters {};
    std::array<juce::ValueTree, numParameters> lastNaming;
    std::vector<int> named;
    named.reserve (static_cast<std::size_t> (tree.getNumChildren()));

    for (std::size_t i = 0; i < parameters.size(); ++i)
        parameters[i] = apvts.getParameter (parameterIds[i]);

    for (const auto& child : tree)
    {
        const auto* parameter = apvts.getParameter (child.getProperty (idProperty).toString());
        const auto found = std::find (parameters.begin(), parameters.end(), parameter);
        named.push_back (parameter != nullptr && found != parameters.end() ? static_cast<int> (found - parameters.begin()) : -1);

        if (named.back() >= 0)
            lastNaming[static_cast<std::size_t> (named.back())] = child;
    }

    std::array<float, numParameters> held {};

    for (std::size_t i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        const auto legal = [parameter] (float value) { return parameter->convertFrom0to1 (parameter->convertTo0to1 (value)); };

        if (! lastNaming[i].isValid())
        {
            held[i] = legal (parameter->convertFrom0to1 (parameter->getValue()));
            continue;
        }

        const auto* value = lastNaming[i].getPropertyPointer (valueProperty);
        const auto given = value != nullptr ? static_cast<float> (*value) : std::numeric_limits<float>::quiet_NaN();
        held[i] = legal (std::isnan (given) ? parameter->convertFrom0to1 (parameter->getDefaultValue()) : given);
    }

    for (int c = 0; c < tree.getNumChildren(); ++c)
        if (const auto i = named[static_cast<std::size_t> (c)]; i >= 0)
            tree.getChild (c).setProperty (valueProperty, held[static_cast<std::size_t> (i)], nullptr);

    for (std::size_t i = 0; i < parameters.size(); ++i)
    {
        if (lastNaming[i].isValid())
            continue;

        juce::ValueTree child (parameterType);
        child.setProperty (idProperty, parameterIds[i], nullptr);
        child.setProperty (valueProperty, held[i], nullptr);
        tree.appendChild (child, nullptr);
    }

    apvts.replaceState (tree);

    // replaceState leaves alone a parameter whose legal value did not change, so a normalised
    // value between legal ones (a switch set to 0.48 by the host, which reads as off) would
    // outlive the restore, and the host would keep it. Each parameter leaves the restore at
    // exactly the normalised value of its legal value.
    for (const char* id : parameterIds)
    {
        auto* parameter = apvts.getParameter (id);
        const auto exact = parameter->convertTo0to1 (parameter->convertFrom0to1 (parameter->getValue()));

        if (parameter->getValue() != exact)
            parameter->setValueNotifyingHost (exact);
    }
}

bool TaluveroVoiceProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

} // namespace taluvero

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new taluvero::TaluveroVoiceProcessor();
}
