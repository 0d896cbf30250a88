/*
    Benchmarks of reading the terms record (isTermsAccepted) and of accepting
    over it (saveTermsAcceptance) for the costliest files the reader admits,
    each holding the record and filled to the size bound (64 KiB; of a
    compressed file, once inflated): many short keys in the three layouts,
    keys that share all but their last bytes, one long value, values full of
    references (&lt; &amp; &#1044;), long values stored as XML (the most
    elements a value can hold among them), element text full of references,
    values nested to the depth bound and past it, many attributes, UTF-16
    text, the two costly shapes of a damaged file (nested elements then
    unfinished instructions, as text and escaped in a value); and a file a byte
    over the bound, which is not read.

    The record is read in every processor's constructor and on every tick of
    an open window until the terms are accepted, so it must stay short. Each
    figure is given in milliseconds and as a ratio to the same operation on the
    record this system writes, timed in the same iterations (xRecord; recordMs
    is the record's own figure). An accept writes and syncs the file, so its
    figures include the disk; BM_AcceptInMemory gives what an accept computes
    without it (the read of the bytes and the text written). Runs in a scratch
    home folder.
*/
#include "OutsideXml.h"
#include "SettingsFile.h"
#include "TermsFiles.h"
#include "TermsStore.h"
#include "TestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <map>

namespace
{

using namespace taluvero;

using test::secondsOf;

//==============================================================================
struct Shape
{
    std::string bytes;
    double measure = 0; // what was pushed to the bound (keys, references, levels, bytes)
};

// The largest file of a family that a read still takes as accepted: at the size bound.
Shape atTheBound (const std::function<std::string (int)>& make, int high)
{
    const auto n = test::largestAccepted (make, [] { return isTermsAccepted(); }, 1, high);
    return Shape { make (n), static_cast<double> (n) };
}

test::KeyValues keysWithValue (const std::vector<std::string>& keys, const std::string& value = "1")
{
    test::KeyValues values;
    for (const auto& key : keys)
        values.emplace_back (key, value);
    return test::withRecord (values);
}

std::string withValue (const std::string& rawValue)
{
    return test::xmlProperties (test::withRecord ({ { "x", rawValue } }));
}

std::string withElementValues (const std::string& element, int count = 1)
{
    auto text = test::xmlProperties (test::withRecord ({ { "y", "1" } }));
    std::string values;
    for (int i = 0; i < count; ++i)
        values += "  <VALUE name=\"x" + std::to_string (i) + "\">" + element + "</VALUE>\n";
    return text.insert (text.rfind ("</PROPERTIES>"), values);
}

// The file filled to totalBytes with one value of 'v'.
std::string filledTo (std::size_t totalBytes)
{
    const auto empty = withValue ("");
    return withValue (std::string (totalBytes - empty.size(), 'v'));
}

// The record, then 510 nested elements, then 511 unfinished instructions, filled with '?' to
// 65,500 bytes: as text (no well-formed XML), or escaped in a value (read, and kept as text).
std::string nestedThenInstructions (bool escapedInAValue)
{
    const auto record = test::xmlProperties (test::acceptedRecord());
    auto text = record.substr (0, record.rfind ("</PROPERTIES>"));
    text += escapedInAValue ? "  <VALUE name=\"x\" val=\"" : "";
    text += test::repeated (escapedInAValue ? "&lt;a&gt;" : "<a>", 510) + test::repeated (escapedInAValue ? "&lt;?" : "<?", 511);
    const std::string tail = escapedInAValue ? "\"/>\n</PROPERTIES>\n" : "";
    return text + std::string (65500 - text.size() - tail.size(), '?') + tail;
}

const int valueDepthBound = maxXmlDepth - 2;

const std::vector<std::pair<std::string, std::function<Shape()>>>& shapeMakers()
{
    static const std::vector<std::pair<std::string, std::function<Shape()>>> makers {
        { "Record", [] { return Shape { test::xmlProperties (test::acceptedRecord()), 2 }; } },
        { "XmlShortKeys", [] { return atTheBound ([] (int n) { return test::xmlProperties (keysWithValue (test::numberedKeys (n))); }, 5000); } },
        { "BinaryShortKeys", [] { return atTheBound ([] (int n) { return test::binaryProperties (keysWithValue (test::numberedKeys (n))); }, 20000); } },
        { "CompressedShortKeys", [] { return atTheBound ([] (int n) { return test::binaryProperties (keysWithValue (test::numberedKeys (n)), true); }, 20000); } },
        { "XmlSharedPrefixKeys", [] { return atTheBound ([] (int n) { return test::xmlProperties (keysWithValue (test::numberedKeys (n, 60, true))); }, 5000); } },
        { "BinarySharedPrefixKeys", [] { return atTheBound ([] (int n) { return test::binaryProperties (keysWithValue (test::numberedKeys (n, 100, true))); }, 5000); } },
        { "LongValue", [] { return Shape { filledTo (maxTermsFileBytes), maxTermsFileBytes }; } },
        { "ReferencesLt", [] { return atTheBound ([] (int n) { return withValue (test::repeated ("&lt;", n)); }, 20000); } },
        { "ReferencesAmp", [] { return atTheBound ([] (int n) { return withValue (test::repeated ("&amp;", n)); }, 20000); } },
        { "ReferencesCyrillic", [] { return atTheBound ([] (int n) { return withValue (test::repeated ("&#1044;", n)); }, 20000); } },
        { "ManyShortValuesOfReferences", [] { return atTheBound ([] (int n) { return test::xmlProperties (keysWithValue (test::numberedKeys (n), "&lt;&amp;&#1044;")); }, 5000); } },
        { "LongElementValue", [] { return atTheBound ([] (int n) { return withElementValues ("<a>" + test::repeated ("<b c=\"1\"/>", n) + "</a>"); }, 20000); } },
        { "ElementTextReferences", [] { return atTheBound ([] (int n) { return withElementValues ("<t>" + test::repeated ("&#1044;", n) + "</t>"); }, 20000); } },
        // The most elements a value holds: text and an empty element, five bytes for two.
        { "TextAndElements", [] { return atTheBound ([] (int n) { return withElementValues ("<a>" + test::repeated ("t<b/>", n) + "</a>"); }, 20000); } },
        { "ElementsAfterText", [] { return atTheBound ([] (int n) { return withElementValues ("<a>" + test::repeated ("t<b><c/></b>", n) + "</a>"); }, 20000); } },
        { "DeepNestingAtTheBound", []
          {
              // As many values as fit, each nested to the depth bound.
              const auto element = test::repeated ("<a>", valueDepthBound) + test::repeated ("</a>", valueDepthBound);
              return atTheBound ([element] (int n) { return withElementValues (element, n); }, 100);
          } },
        { "DeepNestingPastTheBound", [] { return atTheBound ([] (int n) { return withElementValues (test::repeated ("<a>", n) + test::repeated ("</a>", n)); }, 20000); } },
        { "ManyAttributes", []
          {
              return atTheBound ([] (int n)
              {
                  std::string attributes;
                  for (int i = n; --i >= 0;)
                      attributes.append (" a").append (std::to_string (100000 + i)).append ("=\"\"");
                  auto text = withValue ("v");
                  return text.insert (text.find ("<PROPERTIES") + 11, attributes);
              }, 20000);
          } },
        { "Utf16AtTheBound", []
          {
              const auto empty = test::utf16 (withValue (""));
              const auto room = (static_cast<std::size_t> (maxTermsFileBytes) - empty.size()) / 2;
              return Shape { test::utf16 (withValue (std::string (room, 'v'))), maxTermsFileBytes };
          } },
        { "NestedThenInstructions", [] { return Shape { nestedThenInstructions (false), 65500 }; } },
        { "NestedThenInstructionsInAValue", [] { return Shape { nestedThenInstructions (true), 65500 }; } },
        { "OverTheBound", [] { return Shape { filledTo (maxTermsFileBytes + 1), maxTermsFileBytes + 1 }; } },
    };
    return makers;
}

const Shape& shape (const std::string& name)
{
    static std::map<std::string, Shape> shapes;

    auto found = shapes.find (name);
    if (found == shapes.end())
    {
        for (const auto& [shapeName, make] : shapeMakers())
            if (shapeName == name)
                found = shapes.emplace (name, make()).first;
    }
    return found->second;
}

// What an accept computes, without the file: the read of the bytes and the text written.
void acceptInMemory (const std::string& bytes)
{
    const SettingsRead read (bytes, maxTermsFileBytes);
    SettingsXmlText text (maxTermsFileBytes);
    text.add ("termsVersion", currentTermsVersion);
    text.add ("termsAcceptedAt", "2024-05-01T10:00:00.000+02:00");

    for (const auto& [key, value] : read.getEntries())
        if (key != "termsVersion" && key != "termsAcceptedAt")
            text.add (key, value);

    benchmark::DoNotOptimize (text.finish());
}

void runInMemory (benchmark::State& state, const std::string& name)
{
    const auto& s = shape (name);

    for (auto _ : state)
        acceptInMemory (s.bytes);

    state.counters["bytes"] = static_cast<double> (s.bytes.size());
}

// Every iteration times the operation on the record and then on the shape, each over its
// own file just written, so that the ratio compares the two under the same conditions.
void run (benchmark::State& state, const std::string& name, bool accept)
{
    const auto& s = shape (name);
    const auto& record = shape ("Record");
    const auto operation = [accept]
    {
        return accept ? secondsOf ([] { saveTermsAcceptance(); }) : secondsOf ([] { benchmark::DoNotOptimize (isTermsAccepted()); });
    };
    double total = 0, recordTotal = 0;

    for (auto _ : state)
    {
        test::writeTermsBytes (record.bytes);
        recordTotal += operation();

        test::writeTermsBytes (s.bytes);
        const auto seconds = operation();
        state.SetIterationTime (seconds);
        total += seconds;
    }

    const auto iterations = static_cast<double> (state.iterations());
    state.counters["bytes"] = static_cast<double> (s.bytes.size());
    state.counters["atBound"] = s.measure;
    state.counters["recordMs"] = recordTotal / iterations * 1000.0;
    state.counters["xRecord"] = total / recordTotal;
}

} // namespace

void registerBenchmarks()
{
    for (const auto& [name, make] : shapeMakers())
    {
        for (const bool accept : { false, true })
        {
            const std::string shapeName (name);
            benchmark::RegisterBenchmark ((std::string (accept ? "BM_AcceptTerms/" : "BM_ReadTerms/") + name).c_str(),
                                          [shapeName, accept] (benchmark::State& state) { run (state, shapeName, accept); })
                ->UseManualTime()
                ->Iterations (40) // each also writes the file first, which syncs it
                ->Unit (benchmark::kMillisecond);
        }

        const std::string shapeName (name);
        benchmark::RegisterBenchmark (("BM_AcceptInMemory/" + shapeName).c_str(), [shapeName] (benchmark::State& state) { runInMemory (state, shapeName); })
            ->Unit (benchmark::kMillisecond);
    }
}
