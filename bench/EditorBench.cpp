/*
    Benchmarks of the window's two costly steps: the response graph's full
    evaluation (three full-chain evaluations per pixel column, done on every
    33 ms tick) and a full repaint of the window into an image. Needs a display
    (Xvfb will do); runs with a scratch home folder holding an acceptance, so no
    consent screen covers the window and no user setting is touched.
*/
#include "GuiSession.h"
#include "ResponseView.h"
#include "TaluveroVoiceEditor.h"
#include "TaluveroVoiceProcessor.h"
#include "TermsStore.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{

using namespace taluvero;

// The graph as wide as the window makes it: 420 columns, one evaluation point each.
void BM_ResponseUpdate420 (benchmark::State& state)
{
    TaluveroVoiceProcessor processor;
    processor.setCurrentProgram (1); // two different microphones, blended
    ResponseView view (processor);
    view.setSize (420, 246);

    for (auto _ : state)
    {
        view.updateResponse();
        benchmark::DoNotOptimize (view.curveMix.data());
    }

    state.counters["points"] = static_cast<double> (view.curveMix.size());
}
BENCHMARK (BM_ResponseUpdate420)->Unit (benchmark::kMillisecond);

// Everything the window shows, children included, painted into a software image.
void BM_EditorFullRepaint (benchmark::State& state)
{
    TaluveroVoiceProcessor processor;
    processor.setCurrentProgram (1);
    TaluveroVoiceEditor editor (processor);
    editor.stopTimer();
    editor.timerCallback();

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, false);
        benchmark::ClobberMemory();
    }

    state.counters["consentScreen"] = editor.termsOverlay != nullptr ? 1.0 : 0.0;
}
BENCHMARK (BM_EditorFullRepaint)->Unit (benchmark::kMillisecond);

} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    {
        const taluvero::test::GuiSession session;
        taluvero::saveTermsAcceptance(); // the window without its consent screen
        benchmark::RunSpecifiedBenchmarks();
    }

    benchmark::Shutdown();
    return 0;
}
