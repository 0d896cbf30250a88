/*
    Entry point of the processor-layer tests: a temporary HOME for the whole run,
    then JUCE's message manager (the parameter tree needs one), then the tests.
*/
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    const taluvero::test::TemporaryHome home;
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
