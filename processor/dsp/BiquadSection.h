/*
    BiquadSection: one second-order filter section in transposed direct form II,
    double precision, with coefficients shared by two channels and state kept per
    channel; designBiquad fills it from the audio-EQ cookbook formulas. Also the
    analytic complex response of a section, for the response display.
*/
#pragma once

#include <cmath>
#include <complex>

namespace taluvero
{

// The unit delay e^(-jw) and its square at one frequency and rate. Every section of
// one engine runs at the same rate, so a caller that evaluates many sections at one
// frequency computes this once and passes it to responseAtZ.
struct UnitDelay
{
    std::complex<double> z;
    std::complex<double> z2;
};

inline UnitDelay unitDelayAt (double freqHz, double sampleRate) noexcept
{
    // No clamping: frequencies above fs/2 fold onto the periodic continuation.
    const double w = freqHz * -6.283185307179586 / sampleRate;
    const double c = std::cos (w);
    const double s = std::sin (w);
    return { std::complex<double> (c, s), std::complex<double> (c * c - s * s, 2.0 * s * c) };
}

struct BiquadSection
{
    // Normalised by a0; the defaults make a pass-through section.
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double s1[2] = { 0.0, 0.0 };
    double s2[2] = { 0.0, 0.0 };

    // y = b0 x + s1;  s1 = b1 x - a1 y + s2;  s2 = b2 x - a2 y
    double processSample (double x, int channel) noexcept
    {
        const double y = b0 * x + s1[channel];
        s1[channel] = b1 * x - a1 * y + s2[channel];
        s2[channel] = b2 * x - a2 * y;
        return y;
    }

    // The same over a block of float samples in place, frame by frame across the first
    // Channels channels; each sample is widened to double and its result rounded to float.
    template <int Channels>
    void processBlock (float* const* x, int numFrames) noexcept
    {
        for (int j = 0; j < numFrames; ++j)
            for (int channel = 0; channel < Channels; ++channel)
                x[channel][j] = static_cast<float> (processSample (static_cast<double> (x[channel][j]), channel));
    }

    void clearState() noexcept;

    // H = (b0 + b1 z + b2 z^2) / (1 + a1 z + a2 z^2) with z = e^(-jw).
    std::complex<double> responseAtZ (std::complex<double> z, std::complex<double> z2) const noexcept
    {
        const std::complex<double> n = b0 + b1 * z + b2 * z2;
        const std::complex<double> d = 1.0 + a1 * z + a2 * z2;
        return n / d;
    }

    std::complex<double> responseAt (double freqHz, double sampleRate) const noexcept
    {
        const UnitDelay u = unitDelayAt (freqHz, sampleRate);
        return responseAtZ (u.z, u.z2);
    }
};

// type: 0 high-pass, 1 low-pass, 2 peak, 3 low shelf, anything else high shelf.
// Replaces the coefficients only; the state is left as it is.
void designBiquad (BiquadSection& section, int type, double sampleRate, double freqHz, double gainDb, double q) noexcept;

} // namespace taluvero
