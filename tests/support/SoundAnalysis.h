#pragma once
// Frequency and level of captured sound, for tests.
#include <cmath>
#include <cstdint>
#include <vector>

namespace testsupport {

inline double Rms(const std::vector<double>& x) {
    double s = 0;
    for (double v : x) s += v * v;
    return x.empty() ? 0 : std::sqrt(s / double(x.size()));
}

// Power of one frequency (Goertzel).
inline double PowerAt(const std::vector<double>& x, double freq, double rate) {
    const double w = 2 * M_PI * freq / rate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The strongest frequency between lo and hi Hz: a 10 Hz scan, then 1 Hz around the best.
inline double DominantFrequency(const std::vector<double>& x, double rate, double lo = 100, double hi = 2000) {
    double best = lo, bestPower = -1;
    for (double f = lo; f <= hi; f += 10) {
        const double p = PowerAt(x, f, rate);
        if (p > bestPower) bestPower = p, best = f;
    }
    const double centre = best;
    for (double f = centre - 10; f <= centre + 10; f += 1) {
        const double p = PowerAt(x, f, rate);
        if (p > bestPower) bestPower = p, best = f;
    }
    return best;
}

inline std::vector<double> FromS16(const std::int16_t* p, std::size_t n, int channels = 1) {
    std::vector<double> out;
    out.reserve(n / std::size_t(channels));
    for (std::size_t i = 0; i + std::size_t(channels) <= n; i += std::size_t(channels)) out.push_back(p[i] / 32768.0);
    return out;
}

}  // namespace testsupport
