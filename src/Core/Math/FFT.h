#pragma once

#include "Core/Math/Complex.h"

namespace Halvenmark::Core {

// Direction kForward uses the kernel e^(-iθ) and divides by n; any other
// value is the inverse, e^(+iθ), undivided.
constexpr int kFFTForward = 1;
constexpr int kFFTInverse = -1;

// Transform sizes are 2^m with m at most this.
constexpr int kMaxFFTOrder = 30;

// The lowest bits of value in reverse order.
unsigned BitReverse(unsigned value, unsigned bits);

// In-place radix-2 transform of 2^m points over split real and imaginary
// arrays; no allocation and no trigonometric calls. False only for an m
// outside 0..kMaxFFTOrder or missing arrays.
bool FFT(int direction, int m, float* x, float* y);

// Direct transform of n points; allocates two temporaries, costs n² sin/cos.
bool DFT(int direction, int n, float* x, float* y);

// In-place radix-2 transform of 2^m complex values, stride in elements;
// sign +1 uses e^(+2πik/n), -1 e^(-2πik/n); no division.
void ComplexFFT(Complex* data, int m, int sign, int stride);

// Row-major 2^mRows × 2^mColumns array: every row, then every column.
void ComplexFFT2D(Complex* data, int mRows, int mColumns, int sign);

} // namespace Halvenmark::Core
