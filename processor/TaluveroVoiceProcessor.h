/*
    TaluveroVoiceProcessor: the plug-in's audio processor. Owns the parameter tree
    and the audio engine, runs the audio in 32-sample sub-blocks with a fresh
    settings snapshot for each, meters input and output, leaves the audio
    untouched until the terms are accepted, offers the factory presets as
    programs and saves and restores its state.
*/
#pragma once

#include "VoiceEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace taluvero
{

class TaluveroVoiceProcessor : public juce::AudioProcessor
{
public:
    static constexpr int numParameters = 17;
    static constexpr int subBlockSize = 32;

    TaluveroVoiceProcessor();
    ~TaluveroVoiceProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    using juce::AudioProcessor::processBlock; // the double-precision overload stays the framework's
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The current parameters as the engine takes them; lock-free, callable from any thread.
    EngineSettings getEngineSettings() const noexcept;

    // Writes a preset's twelve values through the host-notifying path and makes it
    // the current program; an index outside the presets is ignored.
    void applyPreset (int index);

    // Shared with the editor: whether the audio is processed, and the meter values.
    std::atomic<bool> termsAccepted { false };
    std::atomic<float> inputLevel { 0.0f };
    std::atomic<float> outputLevel { 0.0f };

    juce::AudioProcessorValueTreeState apvts;

private:
    VoiceEngine engine;
    int currentProgram = 0;
    std::array<std::atomic<float>*, numParameters> rawValues {}; // host order

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TaluveroVoiceProcessor)
};

} // namespace taluvero
