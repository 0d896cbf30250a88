/*
    Benchmarks of the standalone application's own settings file at its size
    bound (1 MiB): reading it as the application does at start
    (readStandaloneSettings), and writing it back as the application does 3000
    ms after a change and at quit (standaloneSettingsText, then
    replaceFileWithText), for files of every costly shape: one long value, a
    filterState at the state bound (handed over, so its every character is
    checked), one 1 MiB filterState over it, many short keys in XML and in the
    binary layout, values that are XML elements (each written out again on
    one line), and an audio setup element of 1 MiB (rebuilt, then found too
    long). Each figure is also given as a ratio to the same operation on the
    file the application writes itself, measured in the same run (xOrdinary).
    Reads are timed after a few untimed ones, so that the file is in the page
    cache and the allocator warm: memory freed stays with the process (on this
    machine a page touched for the first time costs 5-12 us, which would
    otherwise be what is measured, more or less of it as the allocator happens
    to hand back fresh pages or old ones); the minor page faults of a timed
    operation are counted beside it. Report medians (scripts/bench). Runs in a
    scratch home folder.
*/
#include "SavedState.h"
#include "StandaloneSettings.h"
#include "TaluveroVoiceProcessor.h"
#include "TermsFiles.h"
#include "TestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <sys/resource.h>
#include <functional>
#include <map>

namespace
{

using namespace taluvero;

using test::secondsOf;

constexpr auto bound = maxStandaloneSettingsBytes;

juce::File settingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config/Taluvero Voice bench.settings");
}

std::string valueLine (const std::string& key, const std::string& escapedValue)
{
    return "  <VALUE name=\"" + key + "\" val=\"" + escapedValue + "\"/>\r\n";
}

std::string propertiesFile (const std::string& lines)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n" + lines + "</PROPERTIES>\r\n";
}

// Lines made by the function for i = 0, 1, ... as long as the file stays within the bound.
std::string fileOfLines (const std::function<std::string (int)>& line, const std::string& first = {})
{
    auto lines = first;
    const auto frame = propertiesFile ("").size();

    for (int i = 0;; ++i)
    {
        auto next = line (i);
        if (frame + lines.size() + next.size() > bound)
            break;
        lines += next;
    }

    return propertiesFile (lines);
}

// One value filling the file to the bound exactly.
std::string fileFilledBy (const std::string& key, char filler, const std::string& first = {})
{
    const auto empty = propertiesFile (first + valueLine (key, "")).size();
    return propertiesFile (first + valueLine (key, std::string (bound - empty, filler)));
}

// "k100000", "k100001", ...
std::string numberedKey (std::size_t i)
{
    auto key = std::to_string (100000 + i);
    key.insert (key.begin(), 'k');
    return key;
}

std::string base64Of (const juce::MemoryBlock& block)
{
    return block.toBase64Encoding().toStdString();
}

// The framework's base64 form of a block of the given size.
std::string filterStateOfSize (std::size_t size)
{
    juce::MemoryBlock block (size);
    for (std::size_t i = 0; i < size; ++i)
        block[i] = static_cast<char> ((i * 131 + 7) & 0xff);
    return base64Of (block);
}

// A device setup as the framework's audio device manager writes it.
const std::string deviceSetup = "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"HDA Intel PCH; Front output / input\" "
                                "audioInputDeviceName=\"HDA Intel PCH; Front output / input\" audioDeviceRate=\"48000.0\" "
                                "audioDeviceBufferSize=\"256\"><MIDIINPUT name=\"Keys &amp; Pads\" identifier=\"hw:2,0,0\"/></DEVICESETUP>";

// The file the application writes: its own keys, with the state of a processor as it starts.
std::string ordinaryFile()
{
    TaluveroVoiceProcessor processor;
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    juce::StringPairArray settings (false);
    settings.set ("windowX", "139");
    settings.set ("windowY", "138");
    settings.set ("filterState", base64Of (state));
    settings.set ("audioSetup", juce::String::fromUTF8 (deviceSetup.c_str()));
    settings.set ("shouldMuteInput", "1");
    settings.set ("lastStateFile", "/home/user/Documents/voice.state");
    return standaloneSettingsText ({}, settings);
}

const std::string& shape (const std::string& name)
{
    static std::map<std::string, std::string> shapes;
    static const std::map<std::string, std::function<std::string()>> makers {
        { "Ordinary", ordinaryFile },
        { "LongValue", [] { return fileFilledBy ("note", 'n'); } },
        { "FilterStateAtTheStateBound", []
          {
              // The most a filterState holds that is handed over; a note fills the rest.
              return fileFilledBy ("note", 'n', valueLine ("filterState", filterStateOfSize (maxStateTextBytes + 9)));
          } },
        { "LongFilterStateOverTheBound", []
          {
              // 1 MiB of well-formed base64 whose size matches it: refused for its size alone.
              const auto frame = propertiesFile (valueLine ("filterState", "")).size();
              auto bytes = (bound - frame) * 6 / 8;
              while (frame + std::to_string (bytes).size() + 1 + (bytes * 8 + 5) / 6 > bound)
                  --bytes;
              return propertiesFile (valueLine ("filterState", filterStateOfSize (bytes)));
          } },
        { "ManyShortKeys", [] { return fileOfLines ([] (int i) { return valueLine (numberedKey (static_cast<std::size_t> (i)), "1"); }); } },
        { "BinaryManyShortKeys", []
          {
              test::KeyValues values;
              for (std::size_t size = 8; size + 16 <= bound; size += 16)
                  values.emplace_back (numberedKey (values.size()), "1234567");
              return test::binaryProperties (values);
          } },
        { "ElementValues", []
          {
              return fileOfLines ([] (int i) { return "  <VALUE name=\"" + numberedKey (static_cast<std::size_t> (i)) + "\">" + deviceSetup + "</VALUE>\r\n"; });
          } },
        { "AudioSetupElementOf1MiB", []
          {
              // An element under audioSetup with as many children as fit: rebuilt whole, then found too long.
              const std::string head = "  <VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"ALSA\">", tail = "</DEVICESETUP></VALUE>\r\n";
              std::string children;
              const auto frame = propertiesFile (head + tail).size();
              for (int i = 0;; ++i)
              {
                  auto child = "<MIDIINPUT name=\"Keys " + std::to_string (i) + "\" identifier=\"hw:" + std::to_string (i) + "\"/>";
                  if (frame + children.size() + child.size() > bound)
                      break;
                  children += child;
              }
              return propertiesFile (head + children + tail);
          } },
        { "AudioSetupRepeatedAttributes", []
          {
              // Many attribute names, then the first of them again and again: each repeat is
              // looked for among those kept.
              std::string attributes;
              for (int i = 0; i < 1500; ++i)
                  attributes += " a" + std::to_string (1000 + i) + "=\"\"";
              const std::string head = "  <VALUE name=\"audioSetup\"><DEVICESETUP" + attributes, tail = "/></VALUE>\r\n";
              const auto frame = propertiesFile (head + tail).size();
              const std::string repeat = " a1000=\"\"";
              return propertiesFile (head + test::repeated (repeat, static_cast<int> ((bound - frame) / repeat.size())) + tail);
          } },
    };

    auto found = shapes.find (name);
    if (found == shapes.end())
        found = shapes.emplace (name, makers.at (name)()).first;
    return found->second;
}

void writeShape (const std::string& bytes)
{
    settingsFile().getParentDirectory().createDirectory();
    settingsFile().replaceWithData (bytes.data(), bytes.size());
}

double readOnce()
{
    return secondsOf ([] { benchmark::DoNotOptimize (readStandaloneSettings (settingsFile())); });
}

// What the application writes back: the keys read, with what the wrapper holds.
double writeOnce (const StandaloneSettings& read)
{
    return secondsOf ([&] { replaceFileWithText (settingsFile(), standaloneSettingsText (read, read.handedOver)); });
}

long minorPageFaults()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double median (std::vector<double> values)
{
    std::nth_element (values.begin(), values.begin() + static_cast<std::ptrdiff_t> (values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Seconds per read and per write of the ordinary file: the baselines, as medians.
double baseline (bool write)
{
    static const auto seconds = []
    {
        writeShape (shape ("Ordinary"));
        const auto read = readStandaloneSettings (settingsFile());
        std::vector<double> reads, writes;

        for (int i = 0; i < 10; ++i)
            readOnce();

        for (int i = 0; i < 201; ++i)
            reads.push_back (readOnce());

        for (int i = 0; i < 3; ++i)
            writeOnce (read);

        for (int i = 0; i < 201; ++i)
            writes.push_back (writeOnce (read));

        return std::pair { median (reads), median (writes) };
    }();
    return write ? seconds.second : seconds.first;
}

void run (benchmark::State& state, const std::string& name, bool write)
{
    const auto& bytes = shape (name);
    const auto base = baseline (write);
    writeShape (bytes);
    const auto read = readStandaloneSettings (settingsFile());

    // Warm: the file in the page cache, the allocator's pages touched.
    for (int i = 0; i < 3; ++i)
        write ? writeOnce (read) : readOnce();

    std::vector<double> times, faults;

    for (auto _ : state)
    {
        const auto faultsBefore = minorPageFaults();
        const auto seconds = write ? writeOnce (read) : readOnce();
        faults.push_back (static_cast<double> (minorPageFaults() - faultsBefore));
        state.SetIterationTime (seconds);
        times.push_back (seconds);
    }

    state.counters["pageFaults"] = median (faults);

    state.counters["bytes"] = static_cast<double> (bytes.size());
    state.counters["keys"] = static_cast<double> (read.keysInFileOrder.size());
    state.counters["medianMs"] = median (times) * 1000.0;
    state.counters["xOrdinary"] = median (times) / base;
}

} // namespace

void registerBenchmarks()
{
    // Freed memory is kept for the next operation rather than given back to the system.
    mallopt (M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt (M_TRIM_THRESHOLD, 1024 * 1024 * 1024);

    for (const char* name : { "Ordinary", "LongValue", "FilterStateAtTheStateBound", "LongFilterStateOverTheBound", "ManyShortKeys",
                              "BinaryManyShortKeys", "ElementValues", "AudioSetupElementOf1MiB", "AudioSetupRepeatedAttributes" })
    {
        for (const bool write : { false, true })
        {
            const std::string shapeName (name);
            benchmark::RegisterBenchmark ((std::string (write ? "BM_WriteStandaloneSettings/" : "BM_ReadStandaloneSettings/") + name).c_str(),
                                          [shapeName, write] (benchmark::State& state) { run (state, shapeName, write); })
                ->UseManualTime()
                ->Unit (benchmark::kMillisecond);
        }
    }
}
