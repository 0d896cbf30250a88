/*
    Benchmarks of restoring saved state (setStateInformation) from the costliest
    blocks the reader admits, each pushed to the bounds of SavedState.h: a value
    as long as the size bound lets it be; the most attributes, with names in
    descending order and with long names that share all but their last bytes
    (every name goes into the framework's sorted pool of names), both with names
    the pool holds already and with names new to it; the most elements, with one
    name and with a name of their own each; nesting to the depth bound;
    references everywhere; the most PARAM children, all naming parameters; every
    bound at once; attributes named "base64:..." with values the framework would
    decode into huge blocks; and a deep text of unfinished instructions, filled
    to the size bound, which is refused. A host restores state on its message
    thread, so each must restore in under 20 times the state this system
    writes, measured in the same run: xWritten is that ratio (read: 1 when the
    shape was read, 0 when refused).
*/
#include "TaluveroVoiceProcessor.h"
#include "ParameterLayout.h"
#include "SavedState.h"
#include "TermsFiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <vector>

namespace
{

using namespace taluvero;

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

using test::stateBlockOf;

bool admitted (const std::string& text)
{
    const auto block = stateBlockOf (text);
    return readStateBlock (block.getData(), static_cast<int> (block.getSize()), "TaluveroVoice").isValid();
}

// The written state with `extra` put into its root's start tag or before its close tag.
std::string withInRoot (const std::string& extra, bool inStartTag)
{
    auto text = writtenText();
    const auto at = inStartTag ? text.find ("<TaluveroVoice") + 14 : text.rfind ("</TaluveroVoice>");
    return text.insert (at, extra);
}

// The largest n up to `high` for which the reader admits make (n).
int largestAdmitted (const std::function<std::string (int)>& make, int high)
{
    int low = 0;
    while (low < high)
    {
        const int mid = (low + high + 1) / 2;

        if (admitted (make (mid)))
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

std::string atTheLimit (const std::function<std::string (int)>& make, int high)
{
    return make (largestAdmitted (make, high));
}

// The i-th of n different names in ascending order: `lead`, then 'a's up to the length
// (at least none), then i in letters as base-26 digits, as few as n needs. Names of two leads
// differ.
std::string nameOf (int i, int n, std::size_t length, char lead)
{
    std::string digits;
    for (int range = 1; range < n || digits.empty(); range *= 26, i /= 26)
        digits.insert (digits.begin(), static_cast<char> ('a' + i % 26));

    std::string name (1, lead);
    name.append (length > digits.size() + 1 ? length - digits.size() - 1 : 0, 'a');
    return name + digits;
}

// n attributes with different names in descending order.
std::string attributes (int n, std::size_t nameLength, char lead, const char* value = "")
{
    std::string text;
    for (int i = n; --i >= 0;)
        text.append (" ").append (nameOf (i, n, nameLength, lead)).append ("=\"").append (value).append ("\"");
    return text;
}

// The most attributes with names of the given length that the reader admits beside those of
// the written state.
int mostAttributes (std::size_t nameLength)
{
    return largestAdmitted ([nameLength] (int n) { return withInRoot (attributes (n, nameLength, 'a'), true); }, static_cast<int> (maxStateTextBytes));
}

constexpr std::size_t longName = 64;

struct Shape
{
    std::vector<juce::MemoryBlock> blocks; // restored in turn
    bool newNames = false;                 // the pool forgets the names before each restore
};

Shape one (const std::string& text) { return { { stateBlockOf (text) }, false }; }

// Two versions of a shape whose names differ, restored in turn with the pool's unused names
// dropped before each (untimed): every restore meets names the pool does not hold, as the
// first restore of such a state does.
Shape withNewNames (const std::function<std::string (char)>& make)
{
    return { { stateBlockOf (make ('a')), stateBlockOf (make ('b')) }, true };
}

const Shape& shape (const std::string& name)
{
    using test::repeated;

    static std::map<std::string, Shape> shapes;
    static const std::map<std::string, std::function<Shape()>> makers {
        { "Written", [] { return one (writtenText()); } },
        { "LongValue", [] { return one (atTheLimit ([] (int n) { return withInRoot (" note=\"" + std::string (static_cast<std::size_t> (n), 'v') + "\"", true); }, 1 << 22)); } },
        { "AttributesDescending", [] { return one (withInRoot (attributes (mostAttributes (0), 0, 'a'), true)); } },
        { "AttributesDescendingNewNames", []
          {
              const int n = mostAttributes (0);
              return withNewNames ([n] (char lead) { return withInRoot (attributes (n, 0, lead), true); });
          } },
        { "AttributesLongNames", [] { return one (withInRoot (attributes (mostAttributes (longName), longName, 'a'), true)); } },
        { "AttributesLongNamesNewNames", []
          {
              const int n = mostAttributes (longName);
              return withNewNames ([n] (char lead) { return withInRoot (attributes (n, longName, lead), true); });
          } },
        { "AttributesOnElements", []
          {
              // The most attributes spread over the most elements.
              return one (atTheLimit ([] (int n) { return withInRoot (repeated ("<x" + attributes (4, 0, 'a', "1") + "/>", n), false); }, static_cast<int> (maxStateTextBytes)));
          } },
        { "Elements", [] { return one (atTheLimit ([] (int n) { return withInRoot (repeated ("<x/>", n), false); }, static_cast<int> (maxStateTextBytes))); } },
        { "ElementsNewNames", []
          {
              const auto elements = [] (int n, char lead)
              {
                  std::string text;
                  for (int i = n; --i >= 0;)
                      text.append ("<").append (nameOf (i, n, 0, lead)).append ("/>");
                  return withInRoot (text, false);
              };
              const int n = largestAdmitted ([&] (int k) { return elements (k, 'a'); }, static_cast<int> (maxStateTextBytes));
              return withNewNames ([&] (char lead) { return elements (n, lead); });
          } },
        { "Nested", [] { return one (atTheLimit ([] (int n) { return withInRoot (repeated ("<x>", n) + repeated ("</x>", n), false); }, static_cast<int> (maxStateTextBytes))); } },
        { "References", []
          {
              // Every value of the written state in character references, and a note of references
              // filling the size bound.
              auto text = writtenText();
              for (auto at = text.find ("value=\""); at != std::string::npos; at = text.find ("value=\"", at + 1))
              {
                  const auto end = text.find ('"', at + 7);
                  std::string encoded;
                  for (auto c : text.substr (at + 7, end - at - 7))
                      encoded += "&#" + std::to_string (static_cast<int> (c)) + ";";
                  text.replace (at + 7, end - at - 7, encoded);
              }
              return one (atTheLimit ([text] (int n)
              {
                  auto withNote = text;
                  return withNote.insert (withNote.find ("<TaluveroVoice") + 14, " note=\"" + repeated ("&lt;&#x41;&#66;", n) + "\"");
              }, static_cast<int> (maxStateTextBytes)));
          } },
        { "ParamChildren", []
          {
              // The most PARAM children, each naming a parameter with a value it must correct;
              // every parameter is named many times with different values.
              return one (atTheLimit ([] (int n)
              {
                  std::string children;
                  for (int i = 0; i < n; ++i)
                      children.append ("<PARAM id=\"").append (parameterIds[static_cast<std::size_t> (i) % parameterIds.size()]).append ("\" value=\"")
                          .append (std::to_string (i % 2 == 0 ? 1000 + i : -1000 - i)).append ("\"/>");
                  return withInRoot (children, false);
              }, static_cast<int> (maxStateTextBytes)));
          } },
        { "AllBounds", []
          {
              // Every bound at once: the most different names, the most elements and attributes,
              // nesting to the depth bound, the rest of the size bound in one value.
              const auto make = [] (int n)
              {
                  std::string children = repeated ("<n>", maxStateDepth - 2) + repeated ("</n>", maxStateDepth - 2);
                  const int elements = maxStateElements - 18 - (maxStateDepth - 2);
                  const int names = std::min (maxStateNames - 7, elements); // beside the written state's five, "n" and "note"
                  for (int i = 0; i < elements; ++i)
                      children.append ("<").append (nameOf (i % names, names, 0, 'e')).append (" id=\"").append (parameterIds[static_cast<std::size_t> (i) % parameterIds.size()])
                          .append ("\" value=\"").append (std::to_string (i)).append ("\"/>");
                  return withInRoot (children, false).insert (writtenText().find ("<TaluveroVoice") + 14, " note=\"" + std::string (static_cast<std::size_t> (n), 'v') + "\"");
              };
              return one (atTheLimit (make, static_cast<int> (maxStateTextBytes)));
          } },
        { "Base64Huge", [] { return one (withInRoot (" base64:a=\"1000000000.A\" base64:b=\"-1.A\"", true)); } },
        { "Base64Attributes", [] { return one (atTheLimit ([] (int n)
                                                           {
                                                               std::string extra;
                                                               for (int i = n; --i >= 0;)
                                                                   extra.append (" base64:").append (nameOf (i, n, 0, 'a')).append ("=\"1000000000.A\"");
                                                               return withInRoot (extra, true);
                                                           }, static_cast<int> (maxStateTextBytes))); } },
        { "DeepUnfinishedInstructions", []
          {
              // 255 nested elements, 256 unfinished instructions, filled with '?' to the size bound.
              auto text = withInRoot (repeated ("<a>", 255) + repeated ("<?", 256), false);
              text.resize (text.rfind ("</TaluveroVoice>"));
              text.resize (maxStateTextBytes, '?');
              return one (text);
          } },
        { "UnfinishedInstructionsWithinDepth", []
          {
              auto text = withInRoot (repeated ("<a>", maxStateDepth - 1) + repeated ("<?", 256), false);
              text.resize (text.rfind ("</TaluveroVoice>"));
              text.resize (maxStateTextBytes, '?');
              return one (text);
          } },
    };

    auto found = shapes.find (name);
    if (found == shapes.end())
        found = shapes.emplace (name, makers.at (name)()).first;
    return found->second;
}

double secondsToRestore (TaluveroVoiceProcessor& processor, const juce::MemoryBlock& block)
{
    return test::secondsOf ([&] { processor.setStateInformation (block.getData(), static_cast<int> (block.getSize())); });
}

double median (std::vector<double> values)
{
    std::nth_element (values.begin(), values.begin() + static_cast<std::ptrdiff_t> (values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Each iteration restores the written state into one processor (the baseline) and then the
// shape into another, so that both see the same load of the machine; xWritten is the ratio of
// their medians.
void run (benchmark::State& state, const std::string& name)
{
    const auto& s = shape (name);
    const auto& written = shape ("Written").blocks.front();
    TaluveroVoiceProcessor processor, ordinary;
    std::size_t turn = 0;

    const auto next = [&]() -> const juce::MemoryBlock&
    {
        const auto& block = s.blocks[turn++ % s.blocks.size()];
        if (s.newNames)
            juce::StringPool::getGlobalPool().garbageCollect();
        return block;
    };

    for (int i = 0; i < 20; ++i) // warm-up: first touches of memory are slow here
    {
        secondsToRestore (ordinary, written);
        secondsToRestore (processor, next());
    }

    std::vector<double> baseline, times;

    for (auto _ : state)
    {
        state.PauseTiming();
        baseline.push_back (secondsToRestore (ordinary, written));
        const auto& block = next();
        state.ResumeTiming();

        const auto seconds = secondsToRestore (processor, block);
        state.SetIterationTime (seconds);
        times.push_back (seconds);
    }

    const auto& first = s.blocks.front();
    state.counters["bytes"] = static_cast<double> (first.getSize());
    state.counters["read"] = readStateBlock (first.getData(), static_cast<int> (first.getSize()), "TaluveroVoice").isValid() ? 1 : 0;
    state.counters["xWritten"] = median (times) / median (baseline);
}

} // namespace

void registerBenchmarks()
{
    for (const char* name : { "Written", "LongValue", "AttributesDescending", "AttributesDescendingNewNames", "AttributesLongNames",
                              "AttributesLongNamesNewNames", "AttributesOnElements", "Elements", "ElementsNewNames", "Nested", "References",
                              "ParamChildren", "AllBounds", "Base64Huge", "Base64Attributes", "DeepUnfinishedInstructions", "UnfinishedInstructionsWithinDepth" })
    {
        const std::string shapeName (name);
        benchmark::RegisterBenchmark ((std::string ("BM_RestoreState/") + name).c_str(), [shapeName] (benchmark::State& state) { run (state, shapeName); })
            ->UseManualTime()
            ->Unit (benchmark::kMillisecond);
    }
}
