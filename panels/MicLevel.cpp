/*
 * Turns a buffer of 16-bit samples into one loudness figure for a meter. MicLevelOf unpacks the
 * bytes, has FftReal transform them, squares the first half of the bins through PowerSpectrum and
 * averages their decibels. The two transform steps report bad input by throwing, and MicLevelOf
 * turns that into a false return.
 */
#include "MicLevel.h"

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

// A power of two has a single set bit, so n & (n - 1) clears it to 0; zero itself is excluded.
bool PowerOfTwo(unsigned n) { return n != 0 && (n & (n - 1)) == 0; }

// Mirrors the lowest bits of i: with bits = 3, i = 3 (011) gives r = 1, 3, 6 (110).
unsigned ReverseBits(unsigned i, unsigned bits) {
    unsigned r = 0;
    for (unsigned b = 0; b < bits; ++b, i >>= 1) r = (r << 1) | (i & 1);
    return r;
}

}  // namespace

void FftReal(unsigned n, const double* in, double* re, double* im) {
    if (!in || !re || !im) throw std::invalid_argument("Invalid argument");
    if (!PowerOfTwo(n)) throw std::invalid_argument("Number of samples must be power of 2");
    unsigned bits = 0;
    while ((1u << bits) < n) ++bits;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned r = ReverseBits(i, bits);
        re[r] = in[i];
        im[r] = 0;
    }
    // The twiddle factors come from a recurrence: two sines and cosines per block size.
    for (unsigned block = 2; block <= n; block <<= 1) {
        const double d = 2 * M_PI / block;
        // Seeding with the two angles before zero makes the first step of the recurrence yield
        // exactly the factor 1 + 0i.
        const double sm2 = std::sin(-2 * d), sm1 = std::sin(-d), cm2 = std::cos(-2 * d), cm1 = std::cos(-d);
        const double w = 2 * cm1;
        const unsigned half = block / 2;
        for (unsigned i = 0; i < n; i += block) {
            double ar2 = cm2, ar1 = cm1, ai2 = sm2, ai1 = sm1;
            for (unsigned j = i; j < i + half; ++j) {
                const double ar0 = w * ar1 - ar2;
                ar2 = ar1;
                ar1 = ar0;
                const double ai0 = w * ai1 - ai2;
                ai2 = ai1;
                ai1 = ai0;
                const unsigned k = j + half;
                const double tr = ar0 * re[k] - ai0 * im[k];
                const double ti = ar0 * im[k] + ai0 * re[k];
                re[k] = re[j] - tr;
                im[k] = im[j] - ti;
                re[j] += tr;
                im[j] += ti;
            }
        }
    }
}

void PowerSpectrum(unsigned n, const double* re, const double* im, double* power) {
    if (!re || !im || !power) throw std::invalid_argument("Invalid argument");
    for (unsigned k = 0; k < n; ++k) power[k] = re[k] * re[k] + im[k] * im[k];
}

bool MicLevelOf(const std::uint8_t* pcm, int len, int* level) {
    if (!pcm || len < 0) return false;
    const unsigned n = unsigned(len) / 2;
    // One spare power slot: a one-sample buffer still gets a (meaningless) spectrum array.
    std::vector<double> in(n), re(n), im(n), power(n / 2 + 1);
    // The low byte comes first; the cast through 16 bits restores the sign. An odd last byte is
    // ignored.
    for (unsigned k = 0; k < n; ++k) in[k] = std::int16_t(std::uint16_t(pcm[2 * k] | (pcm[2 * k + 1] << 8)));
    try {
        FftReal(n, in.data(), re.data(), im.data());
        PowerSpectrum(n / 2, re.data(), im.data(), power.data());
    } catch (const std::invalid_argument&) {
        return false;
    }
    double sum = 0;
    for (unsigned k = 0; k < n / 2; ++k) sum += 10 * std::log10(std::sqrt(power[k]));
    // Doubling cancels the square root above, so this is the mean of 10 * log10(power) over the
    // bins.
    const double value = 2 * sum / (n / 2);
    // Tested before any conversion: silence gives minus infinity, one sample no number at all.
    if (!std::isfinite(value) || value < MIC_LEVEL_MIN) *level = MIC_LEVEL_MIN;
    else if (value > MIC_LEVEL_MAX) *level = MIC_LEVEL_MAX;
    else *level = int(value);
    return true;
}
