/*
    Shared by the tests that work on a real processor: setting a parameter in its
    own unit through the host-notifying path, as automation would, reading its raw
    value back, and a fixture that owns a processor.
*/
#pragma once

#include "TaluveroVoiceProcessor.h"

#include <gtest/gtest.h>

namespace taluvero::test
{

inline void setParameter (TaluveroVoiceProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float rawValue (TaluveroVoiceProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

class ProcessorFixture : public ::testing::Test
{
protected:
    void setParameter (const char* id, float value) { test::setParameter (processor, id, value); }
    float rawValue (const char* id) { return test::rawValue (processor, id); }

    TaluveroVoiceProcessor processor;
};

} // namespace taluvero::test
