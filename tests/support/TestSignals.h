/*
    Signals for the tests and benchmarks, standard library only: a sine source, a
    spoken-voice-like signal, white noise, the measured gain of a processor at one
    frequency (Hann-windowed quadrature projection of input and output, after the
    processor has settled), an FFT with power per bin averaged over segments, RMS
    and dB conversion.
*/
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace taluvero::test
{

inline double toDb (double linear)
{
    return 20.0 * std::log10 (linear);
}

inline float sineSample (double amplitude, double freqHz, double sampleRate, long n)
{
    return static_cast<float> (amplitude * std::sin (2.0 * std::numbers::pi * freqHz * static_cast<double> (n) / sampleRate));
}

// Complex amplitude of a signal at one frequency. The Hann window keeps leakage from
// a non-integer number of periods far below the tolerances used (< 1e-4 dB for 20+ periods).
inline std::complex<double> projectAt (const std::vector<double>& signal, double freqHz, double sampleRate)
{
    const auto count = signal.size();
    std::complex<double> sum = 0.0;
    double weight = 0.0;

    for (std::size_t n = 0; n < count; ++n)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * static_cast<double> (n) / static_cast<double> (count));
        const double phase = -2.0 * std::numbers::pi * freqHz * static_cast<double> (n) / sampleRate;
        sum += w * signal[n] * std::complex<double> (std::cos (phase), std::sin (phase));
        weight += w;
    }

    return 2.0 * sum / weight;
}

// Feeds a sine of the given amplitude through process (float in, float out, one call per
// sample), discards `settle` samples, then returns the gain in dB at that frequency over
// `length` samples. The window should hold at least 20 periods.
template <typename Process>
double measureGainDb (Process&& process, double freqHz, double sampleRate, long settle, long length, double amplitude = 0.5)
{
    std::vector<double> in, out;
    in.reserve (static_cast<std::size_t> (length));
    out.reserve (static_cast<std::size_t> (length));

    for (long n = 0; n < settle + length; ++n)
    {
        const float x = sineSample (amplitude, freqHz, sampleRate, n);
        const float y = process (x);

        if (n >= settle)
        {
            in.push_back (x);
            out.push_back (y);
        }
    }

    return toDb (std::abs (projectAt (out, freqHz, sampleRate)) / std::abs (projectAt (in, freqHz, sampleRate)));
}

// In-place radix-2 FFT (forward, unscaled); the size must be a power of two.
inline void fft (std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();

    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }

    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = -2.0 * std::numbers::pi / static_cast<double> (len);
        const std::complex<double> step (std::cos (angle), std::sin (angle));

        for (std::size_t start = 0; start < n; start += len)
        {
            std::complex<double> w = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[start + k];
                const auto v = a[start + k + len / 2] * w;
                a[start + k] = u + v;
                a[start + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// Power per FFT bin of a signal, averaged over Hann-windowed segments of `size` samples
// (a power of two); bin k lies at k * sampleRate / size.
inline std::vector<double> averagePowerBins (const std::vector<double>& signal, std::size_t size)
{
    std::vector<double> power (size / 2 + 1, 0.0);
    std::vector<std::complex<double>> frame (size);

    for (std::size_t start = 0; start + size <= signal.size(); start += size)
    {
        for (std::size_t n = 0; n < size; ++n)
            frame[n] = signal[start + n] * (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * static_cast<double> (n) / static_cast<double> (size)));

        fft (frame);

        for (std::size_t k = 0; k < power.size(); ++k)
            power[k] += std::norm (frame[k]);
    }

    return power;
}

// A settle time and window long enough for filters down to ~30 Hz at any rate.
inline long settleSamples (double sampleRate) { return static_cast<long> (sampleRate * 0.5); }
inline long windowSamples (double freqHz, double sampleRate)
{
    // At least 0.25 s and at least 40 periods.
    return static_cast<long> (std::max (sampleRate * 0.25, 40.0 * sampleRate / freqHz));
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
