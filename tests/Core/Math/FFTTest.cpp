/*
 * Tests the Fourier transforms against each other and against results known in closed form. The
 * split version keeps real and imaginary parts in two arrays and divides by the length in the
 * forward direction only; the complex version never divides, so comparisons between them rescale.
 * All the transforms work in place, which is why the tests copy their input before calling. The
 * direct DFT serves as the reference for both.
 */
#include "Core/Math/FFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Core {
namespace {

// A fixed, irregular test signal.
std::vector<float> Signal(int n, float phase)
{
    // Two waves and a step pattern of period 3 spread energy over many bins. Different phases give
    // the real and imaginary parts different data.
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = std::sin(0.7f * i + phase) + 0.25f * std::cos(2.3f * i * i + phase) +
                                    (i % 3 == 0 ? 0.5f : -0.125f);
    return v;
}

void ExpectNear(const std::vector<float>& a, const std::vector<float>& b, float tolerance)
{
    // A size mismatch must stop the loop, which would otherwise index past the end of b. The
    // assertion leaves only this helper, and the calling test goes on.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << "at " << i;
}

TEST(FFTTest, BitReverseReversesLowBits)
{
    // With three bits, 1 is 001 and becomes 100 = 4, while 6 is 110 and becomes 011 = 3. With no
    // bits the result is 0 whatever the input.
    EXPECT_EQ(BitReverse(1, 3), 4u);
    EXPECT_EQ(BitReverse(6, 3), 3u);
    EXPECT_EQ(BitReverse(0b1011, 4), 0b1101u);
    EXPECT_EQ(BitReverse(5, 0), 0u);
}

TEST(FFTTest, ConstantSignalHasOnlyTheZeroBinAndComesBack)
{
    std::vector<float> x(8, 1.0f), y(8, 0.0f);
    ASSERT_TRUE(FFT(kFFTForward, 3, x.data(), y.data()));
    // The eight ones sum to 8 and the forward transform divides by 8, so the zero bin holds the
    // mean, 1.
    EXPECT_FLOAT_EQ(x[0], 1.0f);
    for (int i = 1; i < 8; ++i)
    {
        EXPECT_NEAR(x[static_cast<size_t>(i)], 0.0f, 1e-6f);
        EXPECT_NEAR(y[static_cast<size_t>(i)], 0.0f, 1e-6f);
    }
    ASSERT_TRUE(FFT(kFFTInverse, 3, x.data(), y.data()));
    ExpectNear(x, std::vector<float>(8, 1.0f), 1e-6f);
    ExpectNear(y, std::vector<float>(8, 0.0f), 1e-6f);
}

TEST(FFTTest, SinglePointIsUnchanged)
{
    // Order 0 means 2^0 = 1 point, so a single float for each part is enough.
    float x = 3.5f, y = -1.25f;
    ASSERT_TRUE(FFT(kFFTForward, 0, &x, &y));
    EXPECT_EQ(x, 3.5f);
    EXPECT_EQ(y, -1.25f);
}

TEST(FFTTest, FFTAgreesWithDirectTransform)
{
    for (int direction : {kFFTForward, kFFTInverse})
    {
        for (int m : {1, 4, 6})
        {
            SCOPED_TRACE(::testing::Message() << "direction " << direction << " m " << m);
            const int n = 1 << m;
            std::vector<float> fx = Signal(n, 0.0f), fy = Signal(n, 1.0f);
            std::vector<float> dx = fx, dy = fy;
            ASSERT_TRUE(FFT(direction, m, fx.data(), fy.data()));
            ASSERT_TRUE(DFT(direction, n, dx.data(), dy.data()));
            // The forward result is divided by n, so its errors stay small. The inverse sums n
            // terms undivided, so its tolerance grows with n, up to 0.0128 for n = 64.
            const float tolerance = direction == kFFTForward ? 2e-5f : 2e-4f * n;
            ExpectNear(fx, dx, tolerance);
            ExpectNear(fy, dy, tolerance);
        }
    }
}

TEST(FFTTest, ForwardAndInverseAreEachOthersInverse)
{
    const int m = 11; // the audio analysis size
    const std::vector<float> x0 = Signal(1 << m, 0.3f), y0 = Signal(1 << m, 2.0f);
    // Either order restores the signal, because the pair contains exactly one division by n.
    for (int first : {kFFTForward, kFFTInverse})
    {
        SCOPED_TRACE(first);
        std::vector<float> x = x0, y = y0;
        ASSERT_TRUE(FFT(first, m, x.data(), y.data()));
        ASSERT_TRUE(FFT(first == kFFTForward ? kFFTInverse : kFFTForward, m, x.data(), y.data()));
        ExpectNear(x, x0, 1e-4f);
        ExpectNear(y, y0, 1e-4f);
    }
}

TEST(FFTTest, InvalidOrderIsRefused)
{
    TestSupport::ReportCapture capture;
    // Each array is one element long, so a bad order has to be refused before any data is touched.
    float x = 0, y = 0;
    EXPECT_FALSE(FFT(kFFTForward, -1, &x, &y));
    EXPECT_FALSE(FFT(kFFTForward, kMaxFFTOrder + 1, &x, &y));
    EXPECT_EQ(capture.Count(), 2u);
}

TEST(FFTTest, ComplexFFTMatchesSplitTransformUndivided)
{
    const int m = 5, n = 1 << m;
    const std::vector<float> re = Signal(n, 0.1f), im = Signal(n, 0.9f);
    for (int sign : {-1, 1})
    {
        SCOPED_TRACE(sign);
        // Interleave with a stride of 2 so the skipped elements must stay put.
        std::vector<Complex> data(static_cast<size_t>(2 * n), Complex(99.0f, 99.0f));
        for (int i = 0; i < n; ++i)
            data[static_cast<size_t>(2 * i)] = Complex(re[static_cast<size_t>(i)], im[static_cast<size_t>(i)]);
        ComplexFFT(data.data(), m, sign, 2);

        std::vector<float> x = re, y = im;
        // A sign of -1 corresponds to the forward direction. The reference divides by n there and
        // ComplexFFT does not, so the expected values are multiplied back by 32; the inverse needs
        // no factor.
        DFT(sign == -1 ? kFFTForward : kFFTInverse, n, x.data(), y.data());
        const float scale = sign == -1 ? static_cast<float>(n) : 1.0f;
        for (int i = 0; i < n; ++i)
        {
            EXPECT_NEAR(data[static_cast<size_t>(2 * i)].re, x[static_cast<size_t>(i)] * scale, 1e-3f);
            EXPECT_NEAR(data[static_cast<size_t>(2 * i)].im, y[static_cast<size_t>(i)] * scale, 1e-3f);
            // Odd positions lie between the strided elements and must keep their filler value.
            EXPECT_EQ(data[static_cast<size_t>(2 * i + 1)].re, 99.0f);
        }
    }
}

TEST(FFTTest, ComplexFFT2DTransformsRowsAndColumns)
{
    // A single impulse at (row 1, column 2) of a 4x8 grid transforms to the
    // plane wave e^(-2πi(u·1/4 + v·2/8)); the inverse brings it back scaled by 32.
    const int mRows = 2, mColumns = 3, rows = 4, columns = 8;
    std::vector<Complex> data(static_cast<size_t>(rows * columns), Complex(0.0f, 0.0f));
    // Storage is row by row, so the impulse sits at index 1 * 8 + 2 = 10.
    data[1 * columns + 2] = Complex(1.0f, 0.0f);
    ComplexFFT2D(data.data(), mRows, mColumns, -1);
    for (int u = 0; u < rows; ++u)
        for (int v = 0; v < columns; ++v)
        {
            // For u = 1 and v = 1 the sum is 1/4 + 2/8 = 1/2, so the angle is -pi and the expected
            // value is -1.
            const double angle = -2.0 * M_PI * (u * 1.0 / rows + v * 2.0 / columns);
            EXPECT_NEAR(data[static_cast<size_t>(u * columns + v)].re, std::cos(angle), 1e-5);
            EXPECT_NEAR(data[static_cast<size_t>(u * columns + v)].im, std::sin(angle), 1e-5);
        }
    ComplexFFT2D(data.data(), mRows, mColumns, 1);
    for (int i = 0; i < rows * columns; ++i)
    {
        EXPECT_NEAR(data[static_cast<size_t>(i)].re, i == columns + 2 ? 32.0f : 0.0f, 1e-4f);
        EXPECT_NEAR(data[static_cast<size_t>(i)].im, 0.0f, 1e-4f);
    }
}

TEST(FFTTest, RootOfUnityReportsIndexPastN)
{
    TestSupport::ReportCapture capture;
    Complex w;
    // Index 1 of 4 is a quarter turn counter-clockwise, which is (0, 1).
    w.SetRootOfUnity(1, 4);
    EXPECT_NEAR(w.re, 0.0f, 1e-7f);
    EXPECT_NEAR(w.im, 1.0f, 1e-7f);
    EXPECT_EQ(capture.Count(), 0u);

    w.SetRootOfUnity(5, 4); // reported, still computed
    // Five quarters of a turn end where one quarter does, so the value still matches.
    EXPECT_NEAR(w.im, 1.0f, 1e-6f);
    const auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    // The condition text is compared word for word, so rewording the check in SetRootOfUnity
    // breaks this test.
    EXPECT_EQ(reports[0].condition, "0<=p && p<=n");
}

} // namespace
} // namespace Halvenmark::Core
