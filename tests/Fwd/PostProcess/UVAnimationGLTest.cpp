#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Fwd/PostProcess/ImageCompression/UVAnimationPostProcess.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"

// Compress and decompress UV animation on the software rasteriser: the
// 12-bit words, the block-predicted half floats, quantisation, the corner's
// fractional part, "Flip V" away from the block origins, and the float
// image the decoder writes.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::UVAnimationGLTests {
namespace {

using StylisationTesting::Image;

float HalfToFloat(uint16_t h)
{
    const int32_t exponent = (h >> 10) & 31;
    const int32_t mantissa = h & 1023;
    const float sign = (h & 0x8000) ? -1.0f : 1.0f;
    if (exponent == 0)
        return sign * std::ldexp(float(mantissa), -24);
    return sign * std::ldexp(float(mantissa + 1024), exponent - 25);
}

class UVAnimationGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_compress = std::make_unique<CompressUVAnimationPostProcessNode>();
        m_decompress = std::make_unique<DecompressUVAnimationPostProcessNode>();
    }
    void ReleaseEffects() override
    {
        m_compress.reset();
        m_decompress.reset();
    }

    // The packed words of the layer image, row by row.
    std::vector<uint32_t> Compress(const Image& uv)
    {
        FillLayer(uv);
        m_compress->Execute(m_ctx, &m_manager);
        EXPECT_EQ(LockedTargets(), 1);
        D3D11::RenderTarget* target = m_layer.m_compositionBuffer.Get();
        EXPECT_EQ(target->m_desc.format, Platform::Gpu::Format::R8G8B8A8_Unorm);
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    }
    // Decompresses the packed layer image in place.
    Image Decompress()
    {
        m_decompress->Execute(m_ctx, &m_manager);
        EXPECT_EQ(LockedTargets(), 1);
        EXPECT_EQ(m_layer.m_compositionBuffer->m_desc.format, Platform::Gpu::Format::R32G32B32A32_Float);
        return ReadLayer();
    }

    std::unique_ptr<CompressUVAnimationPostProcessNode> m_compress;
    std::unique_ptr<DecompressUVAnimationPostProcessNode> m_decompress;
};

Image Ramp(uint32_t side)
{
    Image image(side, side, {0, 0, 0, 1});
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            image.Set(x, y, {0.05f + 0.8f * float(x) / float(side), 0.1f + 0.6f * float(y) / float(side), 0.0f, 1.0f});
    return image;
}

TEST_F(UVAnimationGLTest, TwelveBitWordsPackAndDecode)
{
    if (NoDevice())
        GTEST_SKIP();
    m_compress->m_mode = m_decompress->m_mode = kUVAnimation12Bit;
    for (uint32_t word : Compress(Image(16, 16, {0.5f, 0.25f, 0.9f, 0.3f})))
        ASSERT_EQ(word, 0xFF3FF7FFu) << "bytes FF, F7, 3F, FF";
    const Image decoded = Decompress();
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            ASSERT_TRUE(StylisationTesting::TexelsNear(decoded.At(x, y), {2047.0f / 4095.0f, 1023.0f / 4095.0f, 0, 1},
                                                       1e-5f))
                << x << ", " << y;
}

// Flipped, v 0.25 stores truncate(0.75 x 4095) = 3071.
TEST_F(UVAnimationGLTest, FlipVStoresOneMinusVInTwelveBits)
{
    if (NoDevice())
        GTEST_SKIP();
    m_compress->m_mode = kUVAnimation12Bit;
    m_compress->m_flipV = 1;
    for (uint32_t word : Compress(Image(16, 16, {0.5f, 0.25f, 0, 1})))
        ASSERT_EQ(word, 0xFF000000u | (3071u << 12) | 2047u);
}

TEST_F(UVAnimationGLTest, HalfFloatBlocksRestoreASmoothRamp)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image ramp = Ramp(32);
    (void)Compress(ramp);
    const Image decoded = Decompress();
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
        {
            const StylisationTesting::Texel want = {ramp.At(x, y)[0], ramp.At(x, y)[1], 0.0f, 1.0f};
            // Half floats keep 11 significant bits of values below 1.
            ASSERT_TRUE(StylisationTesting::TexelsNear(decoded.At(x, y), want, 1.0f / 1024.0f)) << x << ", " << y;
        }
}

// Away from the block origins every stored difference is a multiple of
// the quantisation, up to half-float precision.
TEST_F(UVAnimationGLTest, QuantisationRoundsEveryDifference)
{
    if (NoDevice())
        GTEST_SKIP();
    m_compress->m_quantisation.m_currentValue = 0.01f;
    const std::vector<uint32_t> words = Compress(Ramp(16));
    int nonZero = 0;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
        {
            if (x % 8 == 0 && y % 8 == 0)
                continue;
            for (int half = 0; half < 2; ++half)
            {
                const float d = HalfToFloat(uint16_t(words[y * 16 + x] >> (16 * half)));
                const float steps = d / 0.01f;
                ASSERT_NEAR(steps, std::round(steps), 0.05f) << x << ", " << y << " " << d;
                nonZero += std::round(steps) != 0.0f;
            }
        }
    EXPECT_GT(nonZero, 0);
}

// A block origin stores the fractional parts of its own coordinates: 1.0
// becomes 0. With "Flip V" the origins keep their v and the others store
// 1 - v less the prediction from the unflipped corners.
TEST_F(UVAnimationGLTest, BlockOriginsStoreTheirFractionalPartsUnflipped)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<uint32_t> words = Compress(Image(16, 16, {1.0f, 1.0f, 0, 1}));
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[8], 0u);

    m_compress->m_flipV = 1;
    words = Compress(Image(16, 16, {0.5f, 0.25f, 0, 1}));
    for (uint32_t p : {0u, 8u, 8u * 16u, 8u * 16u + 8u})
    {
        EXPECT_FLOAT_EQ(HalfToFloat(uint16_t(words[p])), 0.5f) << p;
        EXPECT_FLOAT_EQ(HalfToFloat(uint16_t(words[p] >> 16)), 0.25f) << p;
    }
    // (1, 1) lies between four corners of (0.5, 0.25): it stores (0, 0.5).
    EXPECT_FLOAT_EQ(HalfToFloat(uint16_t(words[16 + 1])), 0.0f);
    EXPECT_FLOAT_EQ(HalfToFloat(uint16_t(words[16 + 1] >> 16)), 0.5f);
    // Decoded, the origins give v and the others 1 - v.
    const Image decoded = Decompress();
    EXPECT_TRUE(StylisationTesting::TexelsNear(decoded.At(0, 0), {0.5f, 0.25f, 0, 1}, 1e-3f));
    EXPECT_TRUE(StylisationTesting::TexelsNear(decoded.At(1, 1), {0.5f, 0.75f, 0, 1}, 1e-3f));
}

} // namespace
} // namespace Halvenmark::Fwd::UVAnimationGLTests
