/*
    BiquadSection: state clearing and the cookbook design of the five coefficients.
*/
#include "BiquadSection.h"

#include <algorithm>
#include <numbers>

namespace taluvero
{

// Zeroes the two delay states of both channels and leaves the coefficients alone, so a redesign
// followed by this call starts the new filter from silence.
void BiquadSection::clearState() noexcept
{
    s1[0] = s1[1] = 0.0;
    s2[0] = s2[1] = 0.0;
}

void designBiquad (BiquadSection& section, int type, double sampleRate, double freqHz, double gainDb, double q) noexcept
{
    // The ceiling is tested first, so at very low rates it wins over the floor.
    double f = freqHz;
    // At 48000 Hz the ceiling is 23520 Hz, so a request for 30000 Hz is designed at 23520 Hz,
    // which keeps w0 below pi.
    if (f > 0.49 * sampleRate)
        f = 0.49 * sampleRate;
    else if (f < 10.0)
        f = 10.0;

    // Flooring Q at 0.1 keeps alpha = s / (2 Q) finite: a Q of zero would divide by zero.
    const double qLimited = std::max (q, 0.1);

    const double w0 = 2.0 * std::numbers::pi * f / sampleRate;
    const double c = std::cos (w0);
    const double s = std::sin (w0);
    const double alpha = s / (2.0 * qLimited);
    // A is the square root of the linear gain: +6 dB gives A = 10^0.15, about 1.41. The high-pass
    // and low-pass cases never read it, so their gainDb has no effect.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double r = 2.0 * std::sqrt (A) * alpha;

    double b0, b1, b2, a0, a1, a2;

    switch (type)
    {
        case 0: // high-pass
            b0 = (1.0 + c) / 2.0;
            b1 = -(1.0 + c);
            b2 = (1.0 + c) / 2.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * c;
            a2 = 1.0 - alpha;
            break;

        case 1: // low-pass
            b0 = (1.0 - c) / 2.0;
            b1 = 1.0 - c;
            b2 = (1.0 - c) / 2.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * c;
            a2 = 1.0 - alpha;
            break;

        // With gainDb 0, A is 1, so numerator and denominator match term by term and the section
        // passes signal unchanged.
        case 2: // peak
            b0 = 1.0 + alpha * A;
            b1 = -2.0 * c;
            b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A;
            a1 = -2.0 * c;
            a2 = 1.0 - alpha / A;
            break;

        case 3: // low shelf
            b0 = A * ((A + 1.0) - (A - 1.0) * c + r);
            b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c);
            b2 = A * ((A + 1.0) - (A - 1.0) * c - r);
            a0 = (A + 1.0) + (A - 1.0) * c + r;
            a1 = -2.0 * ((A - 1.0) + (A + 1.0) * c);
            a2 = (A + 1.0) + (A - 1.0) * c - r;
            break;

        default: // high shelf
            b0 = A * ((A + 1.0) + (A - 1.0) * c + r);
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
            b2 = A * ((A + 1.0) + (A - 1.0) * c - r);
            a0 = (A + 1.0) - (A - 1.0) * c + r;
            a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c);
            a2 = (A + 1.0) - (A - 1.0) * c - r;
            break;
    }

    // Dividing by a0 makes the leading denominator coefficient 1, the form processSample's
    // recursion assumes because it has no a0 term.
    section.b0 = b0 / a0;
    section.b1 = b1 / a0;
    section.b2 = b2 / a0;
    section.a1 = a1 / a0;
    section.a2 = a2 / a0;
}

} // namespace taluvero
