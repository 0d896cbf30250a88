/*
    Benchmarks of restoring saved state (setStateInformation) from the costliest
    blocks the check before the XML reader still admits: a value as long as the
    size limit lets it be, the most attribute names in descending order (each
    goes to the front of the framework's sorted pool of names), the same with
    names as long as the size limit lets them be, sharing their start, the most
    elements, nesting to the element limit, and a value rebuilt at references up
    to the reference-work limit. A host restores state on its message thread, so each
    must stay within a few milliseconds. Each figure is also given as a ratio to
    restoring the state this system writes, measured in the same run (xWritten).
*/
#include "TaluveroVoiceProcessor.h"
#include "TermsFiles.h"
#include "SavedState.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <vector>

namespace
{

using namespace taluvero;
using Clock = std::chrono::steady_clock;

// The text of the state a fresh processor writes, made once.
const std::string& writtenText()
{
    static const std::string text = []
    {
        TaluveroVoiceProcessor processor;
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
    }();
    return text;
}

// The block as getStateInformation lays it out: magic, length, the text and a zero byte.
juce::MemoryBlock blockOf (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt (static_cast<int> (text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// The written state with `extra` put into its root's start tag or before its close tag.
std::string withInRoot (const std::string& extra, bool inStartTag)
{
    auto text = writtenText();
    const auto at = inStartTag ? text.find ("<TaluveroVoice") + 14 : text.rfind ("</TaluveroVoice>");
    return text.insert (at, extra);
}

// The text of make (n) at the largest n the check admits.
std::string atTheLimit (const std::function<std::string (int)>& make, int high)
{
    int low = 0;
    while (low < high)
    {
        const int mid = (low + high + 1) / 2;
        const auto text = make (mid);

        const auto block = blockOf (text);

        if (readStateBlock (block.getData(), static_cast<int> (block.getSize()), "TaluveroVoice").isValid())
            low = mid;
        else
            high = mid - 1;
    }
    return make (low);
}

std::string attributes (int n, std::size_t nameLength)
{
    std::string text;
    for (int i = n; --i >= 0;)
    {
        const auto number = std::to_string (1000000 + i);
        text.append (" ").append (nameLength - number.size(), 'a').append (number).append ("=\"\"");
    }
    return text;
}

const juce::MemoryBlock& shape (const std::string& name)
{
    static std::map<std::string, juce::MemoryBlock> blocks;
    static const std::map<std::string, std::function<std::string()>> makers {
        { "Written", [] { return writtenText(); } },
        { "AttributesDescending", [] { return atTheLimit ([] (int n) { return withInRoot (attributes (n, 8), true); }, 100000); } },
        { "AttributesDescendingLongNames", [] { return atTheLimit ([] (int n) { return withInRoot (attributes (n, 56), true); }, 100000); } },
        { "LongValue", [] { return atTheLimit ([] (int n) { return withInRoot (" note=\"" + std::string (static_cast<std::size_t> (n), 'v') + "\"", true); }, 1 << 20); } },
        { "Elements", [] { return atTheLimit ([] (int n) { return withInRoot (test::repeated ("<x a=\"1\"/>", n), false); }, 100000); } },
        { "Nested", [] { return atTheLimit ([] (int n) { return withInRoot (test::repeated ("<x>", n) + test::repeated ("</x>", n), false); }, 100000); } },
        { "ReferenceWork", []
          {
              return atTheLimit ([] (int n) { return withInRoot (" note=\"" + test::repeated ("x&lt;", n) + "\"", true); }, 100000);
          } },
    };

    auto found = blocks.find (name);
    if (found == blocks.end())
        found = blocks.emplace (name, blockOf (makers.at (name)())).first;
    return found->second;
}

double secondsToRestore (TaluveroVoiceProcessor& processor, const juce::MemoryBlock& block)
{
    const auto start = Clock::now();
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// Seconds per restore of the state this system writes: the baseline.
double baseline()
{
    static const auto seconds = []
    {
        TaluveroVoiceProcessor processor;
        std::vector<double> times;
        for (int i = 0; i < 101; ++i)
            times.push_back (secondsToRestore (processor, shape ("Written")));
        std::nth_element (times.begin(), times.begin() + 50, times.end());
        return times[50];
    }();
    return seconds;
}

void run (benchmark::State& state, const std::string& name)
{
    const auto& block = shape (name);
    const auto base = baseline();
    TaluveroVoiceProcessor processor;
    double total = 0;

    for (auto _ : state)
    {
        const auto seconds = secondsToRestore (processor, block);
        state.SetIterationTime (seconds);
        total += seconds;
    }

    state.counters["bytes"] = static_cast<double> (block.getSize());
    state.counters["xWritten"] = total / static_cast<double> (state.iterations()) / base;
}

} // namespace

void registerBenchmarks()
{
    for (const char* name : { "Written", "LongValue", "AttributesDescending", "AttributesDescendingLongNames", "Elements", "Nested", "ReferenceWork" })
    {
        const std::string shapeName (name);
        benchmark::RegisterBenchmark ((std::string ("BM_RestoreState/") + name).c_str(), [shapeName] (benchmark::State& state) { run (state, shapeName); })
            ->UseManualTime()
            ->Unit (benchmark::kMillisecond);
    }
}
