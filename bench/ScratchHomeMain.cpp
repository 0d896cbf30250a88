/*
    The main of the benchmarks that read files and state from outside (terms_bench,
    state_bench): they run in a scratch home folder, with JUCE initialised, and leave
    no terms record behind. Each executable registers its own in registerBenchmarks.
*/
#include "TestSupport.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

void registerBenchmarks();

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    {
        const taluvero::test::TemporaryHome home;
        const juce::ScopedJuceInitialiser_GUI juce;
        registerBenchmarks();
        benchmark::RunSpecifiedBenchmarks();
        taluvero::test::forgetTerms();
    }

    benchmark::Shutdown();
    return 0;
}
