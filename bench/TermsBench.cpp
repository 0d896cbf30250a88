/*
    Benchmarks of reading the terms record (isTermsAccepted) and of accepting
    over it (saveTermsAcceptance) for the costliest files the read still admits:
    many keys in XML and in binary form (short keys, and long keys that share all
    but their last bytes), a long value, values rebuilt at thousands of
    references, references in element text, a value stored as
    XML with elements after text (read here, since the framework would crash on
    it), the most attribute names in descending order, an element value nested
    to the element limit, and a UTF-16 file read whole here because the
    framework would read it cut short; and a file a byte over the size limit,
    refused unread. The record is read in every
    processor's constructor and on every tick of an open window until the terms
    are accepted, so it must stay short. Each figure is also given as a ratio to
    the same operation on the record this system writes, measured in the same
    run (xRecord). An accept writes and syncs the file, so its figures include
    the disk. Runs in a scratch home folder.
*/
#include "TermsFiles.h"
#include "TermsStore.h"
#include "TestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>

namespace
{

using namespace taluvero;
using Clock = std::chrono::steady_clock;

double secondsOf (const std::function<void()>& operation)
{
    const auto start = Clock::now();
    operation();
    return std::chrono::duration<double> (Clock::now() - start).count();
}

int largestAdmitted (const std::function<std::string (int)>& make, int low, int high)
{
    return test::largestAccepted (make, [] { return isTermsAccepted(); }, low, high);
}

//==============================================================================
struct Shape
{
    std::string bytes;
    double measure = 0; // what was pushed to its limit (keys, references, depth, bytes)
};

// The largest file of a family that a read still admits, measured by the family's count.
Shape largestAdmittedShape (const std::function<std::string (int)>& make, int high)
{
    const auto n = largestAdmitted (make, 1, high);
    return Shape { make (n), static_cast<double> (n) };
}

std::string xmlWithKeys (const std::vector<std::string>& keys)
{
    test::KeyValues values;
    for (const auto& key : keys)
        values.emplace_back (key, "1");
    return test::xmlProperties (test::withRecord (values));
}

std::string binaryWithKeys (const std::vector<std::string>& keys)
{
    test::KeyValues values;
    for (const auto& key : keys)
        values.emplace_back (key, "1");
    return test::binaryProperties (test::withRecord (values));
}

std::string withValue (const std::string& rawValue)
{
    return test::xmlProperties (test::withRecord ({ { "x", rawValue } }));
}

std::string withElementValue (const std::string& element)
{
    auto text = test::xmlProperties (test::withRecord ({ { "y", "1" } }));
    return text.insert (text.rfind ("</PROPERTIES>"), "  <VALUE name=\"x\">" + element + "</VALUE>\n");
}

// The file just filling the limit with one value of 'v', or one byte over it.
std::string filledTo (std::size_t totalBytes)
{
    const auto empty = withValue ("");
    return withValue (std::string (totalBytes - empty.size(), 'v'));
}

const Shape& shape (const std::string& name)
{
    static std::map<std::string, Shape> shapes;
    static const std::map<std::string, std::function<Shape()>> makers {
        { "Record", [] { return Shape { test::xmlProperties (test::acceptedRecord()), 2 }; } },
        { "XmlShortKeys", [] { return largestAdmittedShape ([] (int n) { return xmlWithKeys (test::numberedKeys (n)); }, 5000); } },
        { "XmlSharedPrefixKeys", [] { return largestAdmittedShape ([] (int n) { return xmlWithKeys (test::numberedKeys (n, 40, true)); }, 5000); } },
        { "BinaryShortKeys", [] { return largestAdmittedShape ([] (int n) { return binaryWithKeys (test::numberedKeys (n)); }, 9000); } },
        { "BinarySharedPrefixKeys", [] { return largestAdmittedShape ([] (int n) { return binaryWithKeys (test::numberedKeys (n, 100, true)); }, 5000); } },
        { "LongValue", [] { return Shape { filledTo (maxTermsFileBytes), maxTermsFileBytes }; } },
        // A value is rebuilt at every reference and every run between them.
        { "ReferencesLtWithText", [] { return largestAdmittedShape ([] (int n) { return withValue (test::repeated ("x&lt;", n)); }, 20000); } },
        { "ReferencesAmp", [] { return largestAdmittedShape ([] (int n) { return withValue (test::repeated ("&amp;", n)); }, 20000); } },
        { "ReferencesLt", [] { return largestAdmittedShape ([] (int n) { return withValue (test::repeated ("&lt;", n)); }, 20000); } },
        { "ReferencesCyrillic", [] { return largestAdmittedShape ([] (int n) { return withValue (test::repeated ("&#1044;", n)); }, 20000); } },
        { "ReferencesAfterLongText", []
          {
              // Plain text first, so that every rebuild copies it: the same references cost most there.
              return largestAdmittedShape ([] (int n) { return withValue (std::string (40000, 't') + test::repeated ("&lt;", n)); }, 20000);
          } },
        { "ReferencesInElementText", [] { return largestAdmittedShape ([] (int n) { return withElementValue ("<t>" + test::repeated ("&#1044;", n) + "</t>"); }, 20000); } },
        { "ElementsAfterText", []
          {
              // A value stored as XML that the framework's single-line writer would crash on,
              // so the file is read here, at the element limit.
              return largestAdmittedShape ([] (int n) { return withElementValue ("<a>" + test::repeated ("t<b><c/></b>", n) + "</a>"); }, 2000);
          } },
        { "AttributesDescending", []
          {
              // Every attribute name goes into one sorted pool; in descending order each moves it all.
              return largestAdmittedShape ([] (int n)
              {
                  std::string attributes;
                  for (int i = n; --i >= 0;)
                      attributes.append (" a").append (std::to_string (100000 + i)).append ("=\"\"");
                  auto text = withValue ("v");
                  return text.insert (text.find ("<PROPERTIES") + 11, attributes);
              }, 20000);
          } },
        { "DeepNesting", [] { return largestAdmittedShape ([] (int n) { return withElementValue (test::repeated ("<a>", n) + test::repeated ("</a>", n)); }, 2000); } },
        { "Utf16ReadWhole", []
          {
              // A UTF-16 file over 8 KiB, which the framework would read cut short.
              const auto empty = test::utf16 (withValue (""));
              const auto room = (static_cast<std::size_t> (maxTermsFileBytes) - empty.size()) / 2;
              return Shape { test::utf16 (withValue (std::string (room, 'v'))), maxTermsFileBytes };
          } },
        { "OverTheLimit", [] { return Shape { filledTo (maxTermsFileBytes + 1), maxTermsFileBytes + 1 }; } },
    };

    auto found = shapes.find (name);
    if (found == shapes.end())
        found = shapes.emplace (name, makers.at (name)()).first;
    return found->second;
}

// Seconds per read and per accept of the record this system writes: the baselines.
double baseline (bool accept)
{
    static const auto seconds = []
    {
        const auto& record = shape ("Record").bytes;
        std::vector<double> reads, accepts;
        for (int i = 0; i < 101; ++i)
        {
            test::writeTermsBytes (record);
            reads.push_back (secondsOf ([] { benchmark::DoNotOptimize (isTermsAccepted()); }));
            test::writeTermsBytes (record);
            accepts.push_back (secondsOf ([] { saveTermsAcceptance(); }));
        }
        std::nth_element (reads.begin(), reads.begin() + 50, reads.end());
        std::nth_element (accepts.begin(), accepts.begin() + 50, accepts.end());
        return std::pair { reads[50], accepts[50] };
    }();
    return accept ? seconds.second : seconds.first;
}

void run (benchmark::State& state, const std::string& name, bool accept)
{
    const auto& s = shape (name);
    const auto base = baseline (accept);
    double total = 0;

    for (auto _ : state)
    {
        test::writeTermsBytes (s.bytes); // every run starts from the same file
        const auto seconds = accept ? secondsOf ([] { saveTermsAcceptance(); })
                                    : secondsOf ([] { benchmark::DoNotOptimize (isTermsAccepted()); });
        state.SetIterationTime (seconds);
        total += seconds;
    }

    state.counters["bytes"] = static_cast<double> (s.bytes.size());
    state.counters["limitAt"] = s.measure;
    state.counters["xRecord"] = total / static_cast<double> (state.iterations()) / base;
}

} // namespace

void registerBenchmarks()
{
    for (const char* name : { "Record", "XmlShortKeys", "XmlSharedPrefixKeys", "BinaryShortKeys", "BinarySharedPrefixKeys",
                              "LongValue", "ReferencesLtWithText", "ReferencesAmp", "ReferencesLt", "ReferencesCyrillic",
                              "ReferencesAfterLongText", "ReferencesInElementText", "ElementsAfterText", "AttributesDescending",
                              "DeepNesting", "Utf16ReadWhole", "OverTheLimit" })
    {
        for (const bool accept : { false, true })
        {
            const std::string shapeName (name);
            benchmark::RegisterBenchmark ((std::string (accept ? "BM_AcceptTerms/" : "BM_ReadTerms/") + name).c_str(),
                                          [shapeName, accept] (benchmark::State& state) { run (state, shapeName, accept); })
                ->UseManualTime()
                ->Unit (benchmark::kMillisecond);
        }
    }
}
