#pragma once
// The microphone meter's level of a sound buffer: a radix-2 transform of its 16-bit samples,
// the mean decibel value of the power spectrum's first half, kept within 56..100.
#include <cstdint>

constexpr int MIC_LEVEL_MIN = 56;
constexpr int MIC_LEVEL_MAX = 100;

// Forward transform of n real samples (n a power of two) into re and im. Throws
// std::invalid_argument "Invalid argument" for a null array and "Number of samples must be
// power of 2" for any other n.
void FftReal(unsigned n, const double* in, double* re, double* im);
// power[k] = re[k]^2 + im[k]^2 for k < n. Throws std::invalid_argument for a null array.
void PowerSpectrum(unsigned n, const double* re, const double* im, double* power);

// The level of len bytes of signed 16-bit little-endian samples; false (no level) when their
// count is not a power of two. Silence and buffers too short to measure give the minimum.
bool MicLevelOf(const std::uint8_t* pcm, int len, int* level);
