/*
    ResponseView: the frequency-response graph. It mirrors the processor's
    settings in an engine of its own, which is never run on audio, and plots the
    magnitude of mic A, mic B and their blend from 20 Hz to 20 kHz over -18 to
    +18 dB.
*/
#pragma once

#include "VoiceEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace taluvero
{

class TaluveroVoiceProcessor;

class ResponseView : public juce::Component
{
public:
    explicit ResponseView (TaluveroVoiceProcessor& processorToShow);
    ~ResponseView() override;

    // Loads the processor's current settings and evaluates the three curves at as
    // many log-spaced points as the view is wide (at least two); then repaints.
    void updateResponse();

    void paint (juce::Graphics& g) override;

    TaluveroVoiceProcessor& processor;
    VoiceEngine engine;          // 48 kHz, mono, models switched without a fade
    std::vector<float> curveA;   // dB; point i at 20 * 1000^(i / (n - 1)) Hz
    std::vector<float> curveB;   // with mic B's delay and polarity
    std::vector<float> curveMix;
    float blend = 0.0f;
    juce::Colour accentA;
    juce::Colour accentB;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResponseView)
};

} // namespace taluvero
