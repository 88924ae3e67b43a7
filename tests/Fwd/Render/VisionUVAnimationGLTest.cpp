// UV-animation packing and gutter spreading of the vision utilities on the
// software rasteriser: packed bytes, decoded values and cache locks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Fwd/Render/VisionUtilsGLTest.h"

namespace Halvenmark::Fwd {
namespace {

// Four tightly packed floats, the layout of one R32G32B32A32_Float texel. Vectors of it are
// therefore uploaded with a row pitch of width x 16 bytes and filled from read-back bytes by a
// plain memcpy, so a member added here would break both.
struct UVTexel
{
    float r, g, b, a;
};

class VisionUVAnimationGLTest : public VisionUtilsGLTest
{
protected:
    // A float texture of the texels, row by row.
    D3D11::Texture* FloatImage(uint32_t width, uint32_t height, const std::vector<UVTexel>& texels)
    {
        // The adopted reference is also stored in m_textures, which keeps the returned raw pointer
        // valid until TearDown clears that list; callers must not release it.
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Platform::Gpu::Format::R32G32B32A32_Float, false,
                                    texels.data(), width * sizeof(UVTexel)));
        m_textures.push_back(texture);
        return texture.Get();
    }
    // Sizes the result from the target's description, not from the bytes read. A short read fails
    // the expectation but does not stop the test, so the copy is clamped and the texels it does
    // not reach stay zero.
    std::vector<UVTexel> ReadFloats(D3D11::RenderTarget& target)
    {
        const std::vector<uint8_t> bytes = Read(*target.m_texture);
        std::vector<UVTexel> texels(size_t(target.m_desc.width) * target.m_desc.height);
        EXPECT_GE(bytes.size(), texels.size() * sizeof(UVTexel));
        std::memcpy(texels.data(), bytes.data(), std::min(bytes.size(), texels.size() * sizeof(UVTexel)));
        return texels;
    }
    // Reads back the value the shader's effect currently holds, so it reflects the latest pass
    // that set it. T must have the parameter's size. An unknown semantic fails the test and yields
    // a zero value instead of dereferencing null.
    template <typename T>
    T ValueOf(const char* semantic)
    {
        T value{};
        D3D11::ShaderParam* param = Shader().GetParamBySemantic(semantic);
        EXPECT_NE(param, nullptr) << semantic;
        if (param)
        {
            EXPECT_TRUE(Shader().GetEffect()->GetValue(param->GetIndex(), &value, sizeof(value))) << semantic;
        }
        return value;
    }
    // Tests compare this count before and after a call, which shows a target left locked without
    // knowing which one it is.
    int32_t LockedTargets()
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            locked += Cache().m_renderTargets[i]->IsLocked() ? 1 : 0;
        return locked;
    }
    // Finds the target by pointer identity. One that is not in the cache's list reports false, the
    // same answer as an unlocked one.
    bool IsLocked(const D3D11::RenderTarget* target)
    {
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            if (Cache().m_renderTargets[i]->resource == target)
                return Cache().m_renderTargets[i]->IsLocked();
        return false;
    }
};

// Absolute packing: 12 bits of u from bit 0, 12 bits of v from bit 12,
// alpha byte 255; the decoder's step is 0.0002442.
TEST_F(VisionUVAnimationGLTest, AbsoluteModePacksTwelveBitCodesAndDecodesThem)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        // With one ray the expected v is mirrored: 0.25 is stored as 0.75, hence code 3071 in
        // place of 1023, while u keeps 2047.
        uint32_t rayCount;
        uint32_t code;
        float u, v;
    };
    // int(0.5 x 4095) = 2047, int(0.25 x 4095) = 1023, int(0.75 x 4095) = 3071.
    const Case cases[] = {{0, 1023u * 4096 + 2047 + 0xFF000000u, 0.49988f, 0.24982f},
                          {1, 3071u * 4096 + 2047 + 0xFF000000u, 0.49988f, 0.74994f}};
    // The two texels differ in blue and alpha only, yet both must give the same code: neither
    // channel takes part in the packing.
    D3D11::Texture* input = FloatImage(2, 1, {{0.5f, 0.25f, 0.0f, 1.0f}, {0.5f, 0.25f, 0.7f, 0.2f}});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "rays " << c.rayCount);
        D3D11::RenderTargetLease packed = m_utils->CompressUVAnimation(input, m_ctx, 0.0f, 1, c.rayCount);
        ASSERT_NE(packed, nullptr);
        EXPECT_EQ(packed->m_desc.format, Platform::Gpu::Format::R8G8B8A8_Unorm);
        // Read before the decoding call below, so these are the values the packing pass was given.
        EXPECT_EQ(ValueOf<int32_t>("KERNELWIDTH"), 8);
        EXPECT_EQ(ValueOf<int32_t>("MODE"), 1);
        EXPECT_EQ(ValueOf<int32_t>("NUMRAYS"), int32_t(c.rayCount));
        const std::vector<uint8_t> bytes = Read(*packed->m_texture);
        ASSERT_GE(bytes.size(), 8u);
        for (uint32_t x = 0; x < 2; ++x)
            EXPECT_EQ(Platform::Gpu::Test::TexelRGBA8(bytes, 2, x, 0), c.code) << "texel " << x;
        if (c.rayCount == 0)
        {
            // The code 0xFF3FF7FF in memory order, low byte first. Byte 1 is shared: its low half
            // is the top of u (2047 = 0x7FF, so 7) and its high half the bottom of v (1023 =
            // 0x3FF, so F).
            EXPECT_EQ(bytes[0], 0xFF);
            EXPECT_EQ(bytes[1], 0xF7);
            EXPECT_EQ(bytes[2], 0x3F);
            EXPECT_EQ(bytes[3], 0xFF);
        }
        D3D11::RenderTargetLease unpacked = m_utils->DecompressUVAnimation(packed->m_texture.Get(), m_ctx, 1);
        ASSERT_NE(unpacked, nullptr);
        EXPECT_EQ(unpacked->m_desc.format, Platform::Gpu::Format::R32G32B32A32_Float);
        for (const UVTexel& t : ReadFloats(*unpacked))
        {
            // The tolerance is far below one code step of 0.0002442, so a code that is off by one
            // fails: 2047 x 0.0002442 = 0.49988, while 2048 would give 0.50012.
            EXPECT_NEAR(t.r, c.u, 1.0e-5f);
            EXPECT_NEAR(t.g, c.v, 1.0e-5f);
            EXPECT_EQ(t.b, 0.0f);
            EXPECT_EQ(t.a, 1.0f);
        }
    }
    // A pass that pushed a render target without popping it would leave the stack deeper than the
    // empty one expected here.
    EXPECT_EQ(m_renderDevice->m_renderTargetStack.GetDepth(), 0u);
}

// A linear ramp is what block prediction predicts; what is left is the
// rounding of the stored residuals (the corners' own rounding travels in
// them), in 12 bits or in half floats. Sizes off the block grid put corners
// past the texture, which count as 0.
TEST_F(VisionUVAnimationGLTest, BlockModesRoundTripARampAndFlipEveryTexelAlike)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        uint32_t mode;
        uint32_t rayCount;
        uint32_t width, height;
        float tolerance;
    };
    // One step of a 12-bit code, about 0.000244, plus a little for float arithmetic. The
    // half-float bound below, 1/2048, is the spacing of half floats between 0.5 and 1.
    const float twelveBits = 1.0f / 4095.0f + 1.0e-6f;
    const float halfFloat = 1.0f / 2048.0f;
    // Corners lie on multiples of 8. A side of 17 has them at 0, 8 and 16, all inside; with 37 x
    // 21 the next corners after 32 and 16 would be 40 and 24, past the edge.
    const Case cases[] = {{2, 0, 17, 17, twelveBits}, {2, 0, 37, 21, twelveBits}, {2, 1, 37, 21, twelveBits},
                          {0, 0, 17, 17, halfFloat},  {0, 0, 37, 21, halfFloat},  {0, 1, 37, 21, halfFloat}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " rays " << c.rayCount << " size " << c.width
                                        << " x " << c.height);
        // u runs from 0.1 to 0.9 across and v from 0.15 to 0.85 down, row by row as FloatImage
        // expects. Dividing by the side minus one puts the end values exactly on the last column
        // and row, so a side of 1 would divide by zero.
        std::vector<UVTexel> ramp;
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                ramp.push_back({0.1f + 0.8f * float(x) / float(c.width - 1),
                                0.15f + 0.7f * float(y) / float(c.height - 1), 0.0f, 1.0f});
        D3D11::Texture* input = FloatImage(c.width, c.height, ramp);
        D3D11::RenderTargetLease packed = m_utils->CompressUVAnimation(input, m_ctx, 0.0f, c.mode, c.rayCount);
        ASSERT_NE(packed, nullptr);
        D3D11::RenderTargetLease unpacked = m_utils->DecompressUVAnimation(packed->m_texture.Get(), m_ctx, c.mode);
        ASSERT_NE(unpacked, nullptr);
        const std::vector<UVTexel> decoded = ReadFloats(*unpacked);
        int wrongCorners = 0;
        int wrongTexels = 0;
        float worst = 0.0f;
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
            {
                const UVTexel& want = ramp[y * c.width + x];
                const UVTexel& got = decoded[y * c.width + x];
                // A ray count other than 0 mirrors v for the whole image, so 0.15 in the ramp must
                // come back as 0.85.
                const float v = c.rayCount ? 1.0f - want.g : want.g;
                const float error = std::max(std::fabs(got.r - want.r), std::fabs(got.g - v));
                worst = std::max(worst, error);
                // Corners and the texels between them are counted apart, so a failure tells which
                // of the two went wrong; the conditional below selects the counter to add to.
                const bool wrong = error > c.tolerance || got.b != 0.0f || got.a != 1.0f;
                (x % 8 == 0 && y % 8 == 0 ? wrongCorners : wrongTexels) += wrong ? 1 : 0;
            }
        EXPECT_EQ(wrongCorners, 0) << "worst error " << worst;
        EXPECT_EQ(wrongTexels, 0) << "worst error " << worst;
    }
}

// Corners at 0 predict 0 in their block, so each texel's residual is its
// own u: rounded to multiples of 0.25, halves to the even multiple.
TEST_F(VisionUVAnimationGLTest, AThresholdRoundsResidualsHalvesToEven)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        uint32_t x;
        float u, decoded;
    };
    // In units of the threshold 0.25, the ties are 0.375 = 1.5 steps, which goes to 2 (0.5), 0.125
    // = 0.5 to 0, 0.625 = 2.5 to 2 (0.5) and 0.875 = 3.5 to 4 (1.0). The other two are ordinary
    // rounding: 0.3 is 1.2 steps and 0.1 is 0.4.
    const Case cases[] = {{1, 0.3f, 0.25f}, {2, 0.375f, 0.5f}, {3, 0.125f, 0.0f},
                          {4, 0.625f, 0.5f}, {5, 0.875f, 1.0f}, {6, 0.1f, 0.0f}};
    // Nine texels a side is the smallest image that holds all four corners of a block, at 0 and 8.
    // The cases sit in row 1, at index 9 + x, so the corners stay 0.
    std::vector<UVTexel> texels(9 * 9, UVTexel{0.0f, 0.0f, 0.0f, 1.0f});
    for (const Case& c : cases)
        texels[9 + c.x].r = c.u;
    D3D11::Texture* input = FloatImage(9, 9, texels);
    D3D11::RenderTargetLease packed = m_utils->CompressUVAnimation(input, m_ctx, 0.25f, 0, 0);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(ValueOf<float>("THRESHOLD"), 0.25f);
    D3D11::RenderTargetLease unpacked = m_utils->DecompressUVAnimation(packed->m_texture.Get(), m_ctx, 0);
    ASSERT_NE(unpacked, nullptr);
    const std::vector<UVTexel> decoded = ReadFloats(*unpacked);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "u " << c.u);
        // Exact comparison is possible because multiples of 0.25 have no rounding error in half
        // floats.
        EXPECT_EQ(decoded[9 + c.x].r, c.decoded);
        EXPECT_EQ(decoded[9 + c.x].g, 0.0f);
    }
}

// One pass over a 5 x 5 float image whose centre (2, 2) is the case's texel
// and whose left and right neighbours are the case's.
TEST_F(VisionUVAnimationGLTest, AnEmptyTexelTakesItsNeighboursMeanWeightedByAlpha)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        UVTexel centre, left, right, want;
    };
    const UVTexel none{0, 0, 0, 0};
    // Alpha is averaged with the same weights as the colour. In the first case the weights 0.5 and
    // 1 give red 0.5 / 1.5 = 1/3 and alpha (0.25 + 1) / 1.5. In the second, alpha 2 weighs 1 but
    // still counts as 2: (2 + 1) / 2 = 1.5.
    const Case cases[] = {
        {"weighted mean", none, {1, 0, 0, 0.5f}, {0, 1, 0, 1}, {1.0f / 3, 2.0f / 3, 0, 1.25f / 1.5f}},
        {"alpha above 1 weighs 1", none, {1, 0, 0, 2}, {0, 1, 0, 1}, {0.5f, 0.5f, 0, 1.5f}},
        {"alpha 0.001 is filled", {0, 0, 1, 0.001f}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0.001f}},
        {"alpha below 0.001 is empty", {0, 0, 1, 0.0009f}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0.5f, 0.5f, 0, 1}},
        {"an isolated empty texel stays", {0.2f, 0.4f, 0.6f, 0}, none, none, {0.2f, 0.4f, 0.6f, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<UVTexel> texels(25, none);
        // Index 12 is 2 x 5 + 2, the centre; 11 and 13 are its neighbours in the same row.
        texels[12] = c.centre;
        texels[11] = c.left;
        texels[13] = c.right;
        // Filled, but two texels away from the centre.
        texels[24] = {1, 1, 1, 1};
        D3D11::RenderTargetLease result = m_utils->SpreadGutterPixels(FloatImage(5, 5, texels), 1, m_ctx);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->m_desc.format, Platform::Gpu::Format::R32G32B32A32_Float);
        const UVTexel got = ReadFloats(*result)[12];
        EXPECT_NEAR(got.r, c.want.r, 1.0e-5f);
        EXPECT_NEAR(got.g, c.want.g, 1.0e-5f);
        EXPECT_NEAR(got.b, c.want.b, 1.0e-5f);
        EXPECT_NEAR(got.a, c.want.a, 1.0e-5f);
    }
}

// The caller's texture is never handed to the cache, whatever the count:
// only the passes' own intermediates go back, and the last comes out locked.
TEST_F(VisionUVAnimationGLTest, GutterPassesGiveBackTheirIntermediatesButNeverTheInput)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTargetLease input = Cache().LeaseRenderTarget(8, 8, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(input, nullptr);
    input->Clear(1, 0, 0, 1);
    // The input's own lock is part of this count, so the comparisons below measure only what the
    // passes add.
    const int32_t before = LockedTargets();
    // No passes means no result: the caller gets null rather than its own input, and no lock is
    // taken.
    EXPECT_EQ(m_utils->SpreadGutterPixels(input->m_texture.Get(), 0, m_ctx), nullptr);
    EXPECT_EQ(LockedTargets(), before);
    // With one pass the first target written is also the result. Three passes need intermediates,
    // which must be unlocked by the time the call returns or the count would exceed before + 1.
    for (int32_t passes : {1, 3})
    {
        SCOPED_TRACE(passes);
        D3D11::RenderTargetLease result = m_utils->SpreadGutterPixels(input->m_texture.Get(), passes, m_ctx);
        ASSERT_NE(result, nullptr);
        EXPECT_NE(result.Get(), input.Get());
        EXPECT_TRUE(IsLocked(input));
        EXPECT_TRUE(IsLocked(result));
        EXPECT_EQ(LockedTargets(), before + 1);
    }
    // The results' leases ended with each turn of the loop, and their locks with them.
    EXPECT_EQ(LockedTargets(), before);
}

} // namespace
} // namespace Halvenmark::Fwd
