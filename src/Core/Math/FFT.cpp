/*
 * Computes discrete Fourier transforms in two data layouts: split float arrays for FFT and DFT,
 * and strided Complex elements for ComplexFFT, which ComplexFFT2D runs along rows and then
 * columns. The radix-2 versions first permute the input into bit-reversed order, then combine
 * pairs over spans that double per stage. Results replace the input. The split versions divide by
 * n when going forward, the Complex ones not at all.
 */
#include "Core/Math/FFT.h"

#include <cmath>
#include <utility>
#include <vector>

#include "Base/LogMessage.h"

namespace Halvenmark::Core {

// Moves bits from the low end of value into the low end of result. With 3 bits, 6 (110) becomes 3
// (011).
unsigned BitReverse(unsigned value, unsigned bits)
{
    unsigned result = 0;
    for (unsigned i = 0; i < bits; ++i)
    {
        result = (result << 1) | (value & 1u);
        value >>= 1;
    }
    return result;
}

bool FFT(int direction, int m, float* x, float* y)
{
    HM_ASSERT(m >= 0 && m <= kMaxFFTOrder) << "FFT: invalid order " << m;
    HM_ASSERT(x && y) << "FFT: invalid arrays";
    if (m < 0 || m > kMaxFFTOrder || !x || !y)
        return false;
    const long n = 1L << m;

    // Bit-reversal permutation.
    long j = 0;
    // j is the bit-reversed i, advanced by adding one from the top bit downwards; for n = 8 it
    // runs 0, 4, 2, 6, 1, 5, 3, 7. The loop must stop before n - 1: there j has all bits set, k
    // would reach 0 and the inner loop would not end.
    for (long i = 0; i < n - 1; ++i)
    {
        // Swapping just when i < j exchanges a pair once; a second swap would undo it.
        if (i < j)
        {
            std::swap(x[i], x[j]);
            std::swap(y[i], y[j]);
        }
        long k = n / 2;
        while (k <= j)
        {
            j -= k;
            k /= 2;
        }
        j += k;
    }

    // Butterflies. The twiddle factor starts at -1 and each stage halves its
    // angle through the half-angle identities, so no sine or cosine is called.
    double c1 = -1.0;
    double c2 = 0.0;
    long l2 = 1;
    for (int stage = 0; stage < m; ++stage)
    {
        const long l1 = l2;
        l2 <<= 1;
        double u1 = 1.0;
        double u2 = 0.0;
        for (long jj = 0; jj < l1; ++jj)
        {
            for (long i = jj; i < n; i += l2)
            {
                const long i1 = i + l1;
                const double t1 = u1 * x[i1] - u2 * y[i1];
                const double t2 = u1 * y[i1] + u2 * x[i1];
                // The partner is written first because both results need the old x[i] and y[i].
                x[i1] = static_cast<float>(x[i] - t1);
                y[i1] = static_cast<float>(y[i] - t2);
                x[i] = static_cast<float>(x[i] + t1);
                y[i] = static_cast<float>(y[i] + t2);
            }
            const double z = u1 * c1 - u2 * c2;
            u2 = u1 * c2 + u2 * c1;
            u1 = z;
        }
        // c2 must be computed before c1 is replaced, as both come from the old cosine. From c1 =
        // -1 the next stage gets c1 = 0 and c2 = -1 forward or +1 inverse, a quarter turn.
        c2 = std::sqrt((1.0 - c1) / 2.0);
        if (direction == kFFTForward)
            c2 = -c2;
        c1 = std::sqrt((1.0 + c1) / 2.0);
    }

    if (direction == kFFTForward)
    {
        const float scale = 1.0f / static_cast<float>(n);
        for (long i = 0; i < n; ++i)
        {
            x[i] *= scale;
            y[i] *= scale;
        }
    }
    return true;
}

bool DFT(int direction, int n, float* x, float* y)
{
    HM_ASSERT(n >= 0) << "DFT: invalid size " << n;
    HM_ASSERT(x && y) << "DFT: invalid arrays";
    if (n < 0 || !x || !y)
        return false;
    constexpr float kDftPi = 3.1415927f;
    const double sign = direction == kFFTForward ? -1.0 : 1.0;
    // An output needs all the inputs, so results are collected apart and copied back afterwards.
    std::vector<float> realOut(static_cast<size_t>(n));
    std::vector<float> imagOut(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        const double a = sign * 2.0 * kDftPi * i / n;
        double sumX = 0.0;
        double sumY = 0.0;
        for (int k = 0; k < n; ++k)
        {
            const double c = std::cos(k * a);
            const double s = std::sin(k * a);
            sumX += x[k] * c - y[k] * s;
            sumY += x[k] * s + y[k] * c;
        }
        realOut[static_cast<size_t>(i)] = static_cast<float>(sumX);
        imagOut[static_cast<size_t>(i)] = static_cast<float>(sumY);
    }
    for (int i = 0; i < n; ++i)
    {
        x[i] = realOut[static_cast<size_t>(i)];
        y[i] = imagOut[static_cast<size_t>(i)];
        if (direction == kFFTForward)
        {
            x[i] /= static_cast<float>(n);
            y[i] /= static_cast<float>(n);
        }
    }
    return true;
}

void ComplexFFT(Complex* data, int m, int sign, int stride)
{
    HM_ASSERT(m >= 0 && m <= kMaxFFTOrder) << "ComplexFFT: invalid order " << m;
    HM_ASSERT(data != 0) << "ComplexFFT: invalid array";
    if (m < 0 || m > kMaxFFTOrder || !data)
        return;
    const unsigned n = 1u << m;
    const long step = stride;
    auto at = [&](unsigned index) -> Complex& { return data[static_cast<long>(index) * step]; };

    for (unsigned i = 0; i < n; ++i)
    {
        const unsigned r = BitReverse(i, static_cast<unsigned>(m));
        if (i < r)
            std::swap(at(i), at(r));
    }

    const unsigned s = static_cast<unsigned>(sign);
    for (unsigned half = 1, e = n / 2; half < n; half *= 2, e /= 2)
    {
        for (unsigned group = 0; group < n; group += 2 * half)
        {
            for (unsigned k = 0; k < half; ++k)
            {
                Complex w;
                // A sign of -1 wraps to the largest unsigned value, and the mask reduces the
                // product modulo the power of two n. With n = 8 and e * k = 1 the index becomes 7,
                // the same root as -1.
                w.SetRootOfUnity((s * e * k) & (n - 1), n);
                Complex& even = at(group + k);
                Complex& odd = at(group + k + half);
                const Complex t = w * odd;
                odd = even - t;
                even = even + t;
            }
        }
    }
}

void ComplexFFT2D(Complex* data, int mRows, int mColumns, int sign)
{
    HM_ASSERT(mRows >= 0 && mColumns >= 0 && mRows + mColumns <= kMaxFFTOrder)
        << "ComplexFFT2D: invalid size";
    if (mRows < 0 || mColumns < 0 || mRows + mColumns > kMaxFFTOrder || !data)
        return;
    const long rows = 1L << mRows;
    const long columns = 1L << mColumns;
    for (long r = 0; r < rows; ++r)
        ComplexFFT(data + r * columns, mColumns, sign, 1);
    // A column's elements lie one row length apart, hence the stride: in a 2 x 4 array column 1
    // visits elements 1 and 5.
    for (long c = 0; c < columns; ++c)
        ComplexFFT(data + c, mRows, sign, static_cast<int>(columns));
}

} // namespace Halvenmark::Core
