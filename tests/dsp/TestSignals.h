/*
    Signal helpers for the signal-chain tests: a sine source, the measured gain of a
    processor at one frequency (Hann-windowed quadrature projection of input and
    output, after the processor has settled), an FFT with power per bin averaged
    over segments, and dB conversion.
*/
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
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

} // namespace taluvero::test
