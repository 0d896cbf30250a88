/*
    Benchmarks of reading the terms record from the largest file that is still
    parsed (one value made of character references, the costliest text for the
    framework's reader) and from a file one byte larger, which is refused
    unread. Reading happens in every processor's constructor and on every tick
    of an open window until the terms are accepted, so it must stay short.
    Runs in a scratch home folder.
*/
#include "TermsStore.h"
#include "TestSupport.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

namespace
{

using namespace taluvero;

// A properties file of exactly totalBytes whose one value is as many "&amp;" as fit.
std::string escapesFile (int totalBytes)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"x\" val=\"";
    const std::string tail = "\"/>\n</PROPERTIES>\n";
    std::string body;
    const auto room = static_cast<std::size_t> (totalBytes) - head.size() - tail.size();

    while (body.size() + 5 <= room)
        body += "&amp;";

    body.append (room - body.size(), 'x');
    return head + body + tail;
}

void readTermsFrom (benchmark::State& state, int totalBytes)
{
    const auto content = escapesFile (totalBytes);

    for (auto _ : state)
    {
        // Refused files are set aside when read: put the file back outside the timing.
        state.PauseTiming();
        test::forgetTerms();
        test::termsFolder().createDirectory();
        test::termsFile().replaceWithData (content.data(), content.size());
        state.ResumeTiming();

        benchmark::DoNotOptimize (isTermsAccepted());
    }

    state.counters["bytes"] = static_cast<double> (content.size());
}

void BM_ReadTermsLargestParsedFile (benchmark::State& state) { readTermsFrom (state, maxTermsFileBytes); }
BENCHMARK (BM_ReadTermsLargestParsedFile)->Unit (benchmark::kMillisecond);

void BM_ReadTermsFileJustOverTheLimit (benchmark::State& state) { readTermsFrom (state, maxTermsFileBytes + 1); }
BENCHMARK (BM_ReadTermsFileJustOverTheLimit)->Unit (benchmark::kMillisecond);

} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    {
        const taluvero::test::TemporaryHome home;
        const juce::ScopedJuceInitialiser_GUI juce;
        benchmark::RunSpecifiedBenchmarks();
        taluvero::test::forgetTerms();
    }

    benchmark::Shutdown();
    return 0;
}
