/*
 * Checks GPUFFT against values worked out on the CPU: first the butterfly table alone, then whole
 * transforms of texture pairs that hold real and imaginary parts. Each colour channel carries its
 * own signal, and Transform2D works in place, so results are read from the textures that held the
 * input. The forward result is compared with Core::ComplexFFT2D, and the inverse then has to
 * restore the input. The last test makes sure that a size outside the supported range leaves no
 * trace.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "Core/Math/Complex.h"
#include "Core/Math/FFT.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GPUFFT.h"
#include "Fwd/Render/RenderContext.h"
#include "TestSupport/ReportCapture.h"

// Texture-pair FFTs on the software rasteriser against the CPU transform,
// channel by channel.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

// Floats in an RGBA texel. The transform works on the first three, while alpha must come through
// untouched.
constexpr uint32_t kChannels = 4;

// The table has one row for each stage and four floats for each element: two source indices, then
// cos θ and -sin θ. Element e of stage s therefore starts at (s * size + e) * 4.
TEST(GPUFFTTest, ButterflyRowsHoldBitReversedIndicesAndTwiddles)
{
    const std::vector<float> texels = GPUFFT::ButterflyTexels(32);
    ASSERT_EQ(texels.size(), 32u * 5 * 4);
    // Stage 0, element 1: the pair (0, 1) bit-reversed over five bits, θ = π.
    EXPECT_EQ(texels[4], 0.0f);
    // Index 1 is 00001 in five bits, which reversed is 10000, or 16.
    EXPECT_EQ(texels[5], 16.0f);
    EXPECT_EQ(texels[6], -1.0f);
    EXPECT_NEAR(texels[7], 0.0f, 1e-7f);
    // Stage 2 (span 8), element 13: i0 = 8 + 13 mod 4 = 9, i1 = 13,
    // θ = 2π 5 / 8.
    const float* t = &texels[(2 * 32 + 13) * 4];
    EXPECT_EQ(t[0], 9.0f);
    EXPECT_EQ(t[1], 13.0f);
    EXPECT_NEAR(t[2], std::cos(2 * std::numbers::pi * 5 / 8), 1e-7);
    EXPECT_NEAR(t[3], -std::sin(2 * std::numbers::pi * 5 / 8), 1e-7);
    // 512 is 2 to the 9th, so there are nine rows. The sizes 32, 64, 128, 256 and 512 have the
    // indices 0 to 4, and any other size, such as 100, gives -1.
    EXPECT_EQ(GPUFFT::ButterflyTexels(512).size(), 512u * 9 * 4);
    EXPECT_EQ(GPUFFT::SizeIndex(100), -1);
    EXPECT_EQ(GPUFFT::SizeIndex(512), 4);
}

class GPUFFTGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_fft = Core::MakeRefAdopted(new GPUFFT);
        // Looks at every shader up front, so that one that failed to compile is reported with its
        // own message and not as a wrong transform later on.
        for (const Core::Ref<BaseShader>& shader : m_fft->m_shaders)
        {
            ASSERT_NE(shader, nullptr);
            ASSERT_NE(shader->GetTechniqueByName("ButterflySLMInverse"), nullptr) << shader->GetLastError();
        }
    }
    void TearDown() override
    {
        m_fft = nullptr;
        D3D11GLTest::TearDown();
    }

    // The row pitch is 16 bytes a texel, 512 for a width of 32. A failure is only an EXPECT, since
    // ASSERT can't be used in a function that returns a value.
    Core::Ref<D3D11::Texture> MakeTexture(uint32_t width, uint32_t height, const std::vector<float>& texels)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R32G32B32A32_Float, false, texels.data(),
                                    width * kChannels * sizeof(float), Format::R32G32B32A32_Float, true,
                                    Format::R32G32B32A32_Float));
        return texture;
    }

    std::vector<float> ReadFloats(D3D11::Texture& texture)
    {
        const std::vector<uint8_t> bytes = Read(texture);
        std::vector<float> out(bytes.size() / sizeof(float));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
        return out;
    }

    Core::Ref<GPUFFT> m_fft;
    RenderContext m_ctx;
};

// The seed is fixed, so a failing run can be repeated with the same texels.
std::vector<float> RandomTexels(uint32_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> texels(count * kChannels);
    for (float& v : texels)
        v = value(random);
    return texels;
}

// The unscaled forward transform of one colour channel on the CPU.
std::vector<Core::Complex> CpuForward(const std::vector<float>& real, const std::vector<float>& imaginary,
                                      uint32_t width, uint32_t height, uint32_t channel)
{
    std::vector<Core::Complex> data(size_t(width) * height);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = {real[i * kChannels + channel], imaginary[i * kChannels + channel]};
    // The sizes are passed as powers of two, rows first: 64 rows of 512 give 6 and 9. Counting
    // trailing zeros is the logarithm only for exact powers of two.
    Core::ComplexFFT2D(data.data(), std::countr_zero(height), std::countr_zero(width), -1);
    return data;
}

// The largest difference over the largest magnitude expected.
double RelativeError(const std::vector<float>& real, const std::vector<float>& imaginary,
                     const std::vector<Core::Complex>& expected, uint32_t channel)
{
    // The tiny start value prevents a division by zero when every expected value is 0.
    double largest = 1e-30, difference = 0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        largest = std::max(largest, double(std::hypot(expected[i].re, expected[i].im)));
        difference = std::max(difference, double(std::hypot(real[i * kChannels + channel] - expected[i].re,
                                                            imaginary[i * kChannels + channel] - expected[i].im)));
    }
    // Measured against the largest value and not bin by bin, because a bin close to zero would
    // turn ordinary rounding into a huge relative error.
    return difference / largest;
}

TEST_F(GPUFFTGLTest, ForwardMatchesTheCpuAndInverseGivesTheInputBack)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        uint32_t width;
        uint32_t height;
    };
    // Every size once; unequal sides catch rows and columns mixed up.
    for (const Case c : {Case{32, 32}, Case{512, 64}, Case{128, 256}})
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const uint32_t count = c.width * c.height;
        const std::vector<float> real = RandomTexels(count, c.width);
        // The seed differs from the real part's even for 32 x 32, where the seeds are 32 and 33,
        // so swapped parts can't go unnoticed.
        const std::vector<float> imaginary = RandomTexels(count, c.height + 1);
        Core::Ref<D3D11::Texture> realTexture = MakeTexture(c.width, c.height, real);
        Core::Ref<D3D11::Texture> imaginaryTexture = MakeTexture(c.width, c.height, imaginary);

        ASSERT_TRUE(m_fft->Transform2D(m_ctx, false, realTexture.Get(), imaginaryTexture.Get()));
        const std::vector<float> gotReal = ReadFloats(*realTexture);
        const std::vector<float> gotImaginary = ReadFloats(*imaginaryTexture);
        ASSERT_EQ(gotReal.size(), real.size());
        for (uint32_t channel = 0; channel < 3; ++channel)
            EXPECT_LT(RelativeError(gotReal, gotImaginary, CpuForward(real, imaginary, c.width, c.height, channel),
                                    channel),
                      2e-6)
                << "channel " << channel;
        // Alpha has to be exactly equal, with no tolerance, since no arithmetic may touch it.
        for (size_t i = 0; i < count; ++i)
        {
            ASSERT_EQ(gotReal[i * kChannels + 3], real[i * kChannels + 3]) << "alpha of texel " << i;
            ASSERT_EQ(gotImaginary[i * kChannels + 3], imaginary[i * kChannels + 3]) << "alpha of texel " << i;
        }

        // Runs on the forward result still in the textures. The forward transform is unscaled, so
        // the inverse must divide by the number of texels, 1024 for 32 x 32, to get back to the
        // input.
        ASSERT_TRUE(m_fft->Transform2D(m_ctx, true, realTexture.Get(), imaginaryTexture.Get()));
        const std::vector<float> backReal = ReadFloats(*realTexture);
        const std::vector<float> backImaginary = ReadFloats(*imaginaryTexture);
        double worst = 0;
        for (size_t i = 0; i < real.size(); ++i)
            worst = std::max({worst, double(std::fabs(backReal[i] - real[i])),
                              double(std::fabs(backImaginary[i] - imaginary[i]))});
        EXPECT_LT(worst, 1e-5);
    }
    // Each (pass, size) has its own butterfly texture, made once.
    EXPECT_EQ(m_fft->m_butterflyTextures.GetCount(), 6);
    // The six records are two for 32 x 32, one for each pass, and one for each of the four other
    // sides. The inverse runs added none.
    for (int32_t i = 0; i < m_fft->m_butterflyTextures.GetCount(); ++i)
    {
        const GPUFFT::ButterflyTexture& record = m_fft->m_butterflyTextures[i];
        EXPECT_EQ(record.m_texture->m_desc.width, record.m_size);
        EXPECT_EQ(record.m_texture->m_desc.height, record.m_stageCount);
        EXPECT_EQ(1u << record.m_stageCount, record.m_size);
    }
}

// The sizes cover a bad height, a bad width, one too large and one too small. With 32 x 100 one
// side is fine, so both must be checked before the first pass writes anything.
TEST_F(GPUFFTGLTest, UnsupportedSizesAreRefusedBeforeAnythingIsTouched)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        uint32_t width;
        uint32_t height;
    };
    for (const Case c : {Case{32, 100}, Case{100, 32}, Case{1024, 32}, Case{16, 16}})
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const std::vector<float> real = RandomTexels(c.width * c.height, 5);
        Core::Ref<D3D11::Texture> realTexture = MakeTexture(c.width, c.height, real);
        Core::Ref<D3D11::Texture> imaginaryTexture = MakeTexture(c.width, c.height, real);
        // Catches the report that the refusal makes, which the test also requires to be there.
        TestSupport::ReportCapture reports;
        EXPECT_FALSE(m_fft->Transform2D(m_ctx, false, realTexture.Get(), imaginaryTexture.Get()));
        EXPECT_FALSE(reports.Take().empty());
        EXPECT_EQ(ReadFloats(*realTexture), real);
        EXPECT_EQ(ReadFloats(*imaginaryTexture), real);
    }
    // The size is turned down before the null textures matter.
    EXPECT_FALSE(m_fft->ButterflyPass(m_ctx, 0, false, 100, 1, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(m_fft->GetButterflyTexture(0, 100), nullptr);
    // Not even the valid side of 32 may have left a butterfly texture behind.
    EXPECT_EQ(m_fft->m_butterflyTextures.GetCount(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
