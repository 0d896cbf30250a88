/*
    Shared by the tests and benchmarks: a temporary HOME (so that no
    test touches the real user's settings), the path of the terms settings file
    inside it, test signals (a voice-like signal and white noise) and small
    buffer helpers.
*/
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace taluvero::test
{

// Points HOME and XDG_CONFIG_HOME at a fresh temporary folder for the life of the
// object. Create it in main, before anything asks JUCE for a user folder.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "taluvero-test-XXXXXX").string();
        root = mkdtemp (pattern.data());
        const auto config = root / ".config";
        std::filesystem::create_directories (config);
        setenv ("HOME", root.c_str(), 1);
        setenv ("XDG_CONFIG_HOME", config.c_str(), 1);
    }

    ~TemporaryHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all (root, ignored);
    }

    TemporaryHome (const TemporaryHome&) = delete;
    TemporaryHome& operator= (const TemporaryHome&) = delete;

    std::filesystem::path root;
};

// Where the terms record lives under the current HOME.
inline juce::File termsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config").getChildFile ("Taluvero");
}

inline juce::File termsFile()
{
    return termsFolder().getChildFile ("Taluvero Voice.settings");
}

inline void forgetTerms()
{
    termsFolder().deleteRecursively();
    if (termsFolder().existsAsFile())
        termsFolder().deleteFile();
}

// A regular file where the terms folder must go, so the record cannot be written (the
// tests run as root, where file permissions would not stop a write).
inline bool blockTermsFolder()
{
    forgetTerms();
    return termsFolder().getParentDirectory().createDirectory() && termsFolder().replaceWithText ("not a folder");
}

// A spoken-voice-like signal: a glottal pulse train with slow pitch movement through
// three formant resonators, shaped into syllables, with a little breath noise. Peak
// around the given level.
inline std::vector<float> makeVoice (double sampleRate, int numSamples, float peak = 0.5f, unsigned seed = 1)
{
    std::vector<float> out (static_cast<std::size_t> (numSamples));
    std::mt19937 rng (seed);
    std::normal_distribution<float> breath (0.0f, 1.0f);

    struct Resonator
    {
        double a1 = 0, a2 = 0, gain = 0, y1 = 0, y2 = 0;
        Resonator (double f, double bw, double fs)
        {
            const double r = std::exp (-std::numbers::pi * bw / fs);
            a1 = 2.0 * r * std::cos (2.0 * std::numbers::pi * f / fs);
            a2 = -r * r;
            gain = 1.0 - r;
        }
        double process (double x)
        {
            const double y = gain * x + a1 * y1 + a2 * y2;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    Resonator f1 (650.0, 80.0, sampleRate), f2 (1200.0, 100.0, sampleRate), f3 (2600.0, 150.0, sampleRate);
    double phase = 0.0;
    float maxAbs = 0.0f;

    for (int n = 0; n < numSamples; ++n)
    {
        const double t = n / sampleRate;
        const double f0 = 140.0 + 25.0 * std::sin (2.0 * std::numbers::pi * 0.7 * t) + 3.0 * std::sin (2.0 * std::numbers::pi * 5.5 * t);
        phase += f0 / sampleRate;
        double pulse = 0.0;
        if (phase >= 1.0)
        {
            phase -= 1.0;
            pulse = 1.0;
        }

        const double syllable = std::pow (std::max (0.0, std::sin (std::numbers::pi * 3.5 * t)), 0.6);
        const double source = pulse * 8.0 + 0.02 * breath (rng);
        const double y = (f1.process (source) + 0.7 * f2.process (source) + 0.4 * f3.process (source)) * syllable;
        out[static_cast<std::size_t> (n)] = static_cast<float> (y);
        maxAbs = std::max (maxAbs, std::abs (static_cast<float> (y)));
    }

    for (auto& x : out)
        x *= peak / maxAbs;

    return out;
}

inline std::vector<float> makeWhiteNoise (int numSamples, float amplitude = 0.25f, unsigned seed = 2)
{
    std::vector<float> out (static_cast<std::size_t> (numSamples));
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);

    for (auto& x : out)
        x = dist (rng);

    return out;
}

inline double rmsOf (const float* data, int numSamples)
{
    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sum += static_cast<double> (data[i]) * data[i];
    return numSamples > 0 ? std::sqrt (sum / numSamples) : 0.0;
}

} // namespace taluvero::test
