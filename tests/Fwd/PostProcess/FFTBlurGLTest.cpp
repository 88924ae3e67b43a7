/*
 * Checks the sizes FFTBlurPostProcess plans, then renders float images through it and compares the
 * result with values known beforehand or summed on the CPU. In the fixture, RenderOnce uploads the
 * texels to a cache target, passes it to the node's Render, reads back the target it then holds
 * and unlocks it. Node creates the effect on first use and keeps it, so several renders in one
 * test share its kernel spectrum, until the test resets it. The context's state has to be cleared
 * before a node is destroyed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Blur/FFTBlurPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"

// The FFT blur: the sizes it works at, and on the software rasteriser its
// box kernel against a CPU convolution, the kept kernel spectrum and the
// small and degenerate inputs.

namespace Halvenmark::Fwd::FFTBlurTests {
namespace {

using Platform::Gpu::Format;

// The working size is the input shifted right, and each transform side is the next power of two,
// at least 32: 1920 x 1080 at shift 2 works at 480 x 270 in 512 x 512. The kernel is a percentage
// of the working width, cut to a whole number and at least 2: 1% of 480 is 4.8, so 4.
TEST(FFTBlurPlanTest, WorkingTransformAndKernelSizes)
{
    struct Case
    {
        const char* name;
        uint32_t width, height;
        int32_t shift;
        float blurSize, aspect;
        FFTBlurPostProcess::Plan want;
    };
    // 4096 at shift 2 would work 1024 wide, so the shift rises to 3 and gives 512. An aspect of 4
    // stretches the width alone: 10% of 512 is 51.2, so the height is 51 and the width 204.8, cut
    // to 204.
    const Case cases[] = {
        {"1080p at shift 2", 1920, 1080, 2, 1.0f, 1.0f, {2, 480, 270, 512, 512, 4, 4}},
        {"4K raises the shift", 4096, 2160, 2, 1.0f, 1.0f, {3, 512, 270, 512, 512, 5, 5}},
        {"blur size 0 is the smallest kernel", 1920, 1080, 2, 0.0f, 1.0f, {2, 480, 270, 512, 512, 2, 2}},
        {"blur size above 100 is 100", 1920, 1080, 2, 200.0f, 1.0f, {2, 480, 270, 512, 512, 480, 480}},
        {"a wide shape widens the kernel", 512, 512, 0, 10.0f, 4.0f, {0, 512, 512, 512, 512, 204, 51}},
        {"small inputs pad to 32", 40, 40, 2, 1.0f, 1.0f, {2, 10, 10, 32, 32, 2, 2}},
        {"a negative shift counts as 0", 256, 256, -3, 1.0f, 1.0f, {0, 256, 256, 256, 256, 2, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const FFTBlurPostProcess::Plan got = FFTBlurPostProcess::PlanFor(c.width, c.height, c.shift, c.blurSize, c.aspect);
        EXPECT_EQ(got.shift, c.want.shift);
        EXPECT_EQ(got.width, c.want.width);
        EXPECT_EQ(got.height, c.want.height);
        EXPECT_EQ(got.fftWidth, c.want.fftWidth);
        EXPECT_EQ(got.fftHeight, c.want.fftHeight);
        EXPECT_EQ(got.kernelWidth, c.want.kernelWidth);
        EXPECT_EQ(got.kernelHeight, c.want.kernelHeight);
    }
}

TEST(FFTBlurPlanTest, ReportsItsEnvelopes)
{
    FFTBlurPostProcess node;
    // Larger than the four entries expected, so that a node reporting too many shows up in the
    // count. The blur's own envelopes start at index 2.
    Core::Envelope* envelopes[8] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 8), 4);
    EXPECT_EQ(envelopes[2], &node.m_blurSize);
    EXPECT_EQ(envelopes[3], &node.m_threshold);
    EXPECT_FLOAT_EQ(node.m_blurSize.m_currentValue, 0.01f);
    EXPECT_EQ(node.m_minimumShift, 2);
}

class FFTBlurGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        // Holds the shared quad past every test's own nodes, until the
        // context no longer has it bound.
        m_geometryHolder = std::make_unique<FFTBlurPostProcess>();
    }
    void TearDown() override
    {
        // Without a device there is nothing to unbind. Otherwise the order counts: ClearState
        // makes the context drop its bindings, then the node goes, and the holder goes last
        // because it keeps the shared quad alive.
        if (m_renderDevice)
        {
            m_context->ClearState();
            m_node.reset();
            m_geometryHolder.reset();
        }
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // A float target from the cache holding the texels (RGBA rows).
    D3D11::RenderTarget* Upload(uint32_t width, uint32_t height, const std::vector<float>& texels)
    {
        // The target comes back locked, and the caller must unlock it.
        D3D11::RenderTarget* target = Cache().GetRenderTarget(width, height, Format::R32G32B32A32_Float, 1);
        EXPECT_NE(target, nullptr);
        // The row pitch is width * 16: four floats of four bytes for each texel.
        if (target)
            m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, texels.data(),
                                         width * 16, 0);
        return target;
    }

    std::vector<float> ReadFloats(D3D11::RenderTarget& target)
    {
        // The bytes are copied into floats with memcpy, as reading them through a cast pointer
        // would break the aliasing rules.
        const std::vector<uint8_t> bytes = Read(*target.m_texture);
        std::vector<float> out(bytes.size() / sizeof(float));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
        return out;
    }

    // `value` goes to red, green and blue; every fourth float, starting at index 3, is alpha and
    // is set to 1. The size_t cast makes the product 64-bit on 64-bit builds.
    static std::vector<float> Uniform(uint32_t width, uint32_t height, float value)
    {
        std::vector<float> texels(size_t(width) * height * 4, value);
        for (size_t i = 3; i < texels.size(); i += 4)
            texels[i] = 1.0f;
        return texels;
    }

    FFTBlurPostProcess& Node()
    {
        if (!m_node)
            m_node = std::make_unique<FFTBlurPostProcess>();
        return *m_node;
    }

    // One Render; the slot's target afterwards, read back and returned to
    // the cache.
    std::vector<float> RenderOnce(uint32_t width, uint32_t height, const std::vector<float>& texels)
    {
        D3D11::RenderTarget* target = Upload(width, height, texels);
        if (!target)
            return {};
        // The code after this works with whatever target the variable holds once Render returns,
        // and unlocks that one.
        Node().Render(target, m_ctx);
        EXPECT_EQ(target->m_desc.width, width);
        std::vector<float> out = ReadFloats(*target);
        Cache().UnlockRenderTarget(target);
        return out;
    }

    RenderContext m_ctx;
    std::unique_ptr<FFTBlurPostProcess> m_node;
    std::unique_ptr<FFTBlurPostProcess> m_geometryHolder;
};

TEST_F(FFTBlurGLTest, UniformGreyStaysAsItIsBecauseTheKernelIsNormalised)
{
    if (NoDevice())
        GTEST_SKIP();
    // 256 x 256 at shift 2, and 40 x 40, which works at 10 x 10 inside the
    // smallest transform rather than leaving the layer empty.
    for (uint32_t size : {256u, 40u})
    {
        SCOPED_TRACE(size);
        Node().m_blendModeColour = kBlendBlend;
        const std::vector<float> out = RenderOnce(size, size, Uniform(size, size, 0.5f));
        ASSERT_EQ(out.size(), size_t(size) * size * 4);
        const uint32_t c = size / 2;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(out[(size_t(c) * size + c) * 4 + ch], 0.5f, 1.0f / 255.0f);
        // 256 at shift 2 works at 64 x 64, which fills its transform with no padding, so a pixel
        // away from the centre is compared too. The 40 x 40 image is compared at its centre only.
        if (size == 256)
        {
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(out[(size_t(100) * size + 37) * 4 + ch], 0.5f, 1.0f / 255.0f);
        }
        // A fresh node for the next size; the context lets go of the
        // effect's bindings first.
        m_context->ClearState();
        m_node.reset();
    }
}

TEST_F(FFTBlurGLTest, WithoutShrinkingTheBoxBlurIsWrittenStraightOut)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kSize = 256;
    std::vector<float> texels = Uniform(kSize, kSize, 0.0f);
    for (uint32_t y = 124; y < 132; ++y)
        for (uint32_t x = 124; x < 132; ++x)
            for (int ch = 0; ch < 3; ++ch)
                texels[(size_t(y) * kSize + x) * 4 + ch] = 1.0f;
    FFTBlurPostProcess& node = Node();
    node.m_minimumShift = 0;
    // 5% of 256 is 12.8, cut to 12.
    node.m_blurSize.m_currentValue = 5.0f; // a 12 x 12 box
    // With no composite the blend amount has no say: the blur itself is
    // the result.
    node.m_blendAmount.m_currentValue = 0.0f;
    const std::vector<float> out = RenderOnce(kSize, kSize, texels);
    ASSERT_EQ(out.size(), texels.size());
    const int32_t kw = 12, kh = 12;
    // Reads the input with wrap-round, as a transform exactly as large as the image convolves it.
    // Adding kSize before the modulo brings small negative positions back into range: -3 becomes
    // 253.
    auto in = [&](int32_t x, int32_t y) {
        x = (x + kSize) % kSize;
        y = (y + kSize) % kSize;
        return texels[(size_t(y) * kSize + x) * 4];
    };
    for (auto [x, y] : {std::pair{128, 128}, {120, 128}, {118, 130}, {135, 126}, {140, 140}, {10, 10}})
    {
        double sum = 0;
        // An even box has no middle texel: i - 6 runs from -6 to 5, so the box covers x - 5 to x +
        // 6. At (128, 128) it holds all 64 white texels, giving 64 / 144 = 0.444; at (120, 128) it
        // reaches three of the eight columns, giving 24 / 144 = 0.167.
        for (int32_t j = 0; j < kh; ++j)
            for (int32_t i = 0; i < kw; ++i)
                sum += in(x - (i - kw / 2), y - (j - kh / 2));
        const float want = float(sum / (kw * kh));
        EXPECT_NEAR(out[(size_t(y) * kSize + x) * 4], want, 2e-3f) << x << ", " << y;
        EXPECT_NEAR(out[(size_t(y) * kSize + x) * 4 + 3], 1.0f, 1e-4f);
    }
}

TEST_F(FFTBlurGLTest, ThresholdOneLeavesTheInputUnderAnAdditiveGlow)
{
    if (NoDevice())
        GTEST_SKIP();
    FFTBlurPostProcess& node = Node();
    node.m_blendModeColour = kBlendAdditive;
    // The grey of 0.5 lies below the threshold, so it feeds nothing into the glow and the additive
    // composite adds zero.
    node.m_threshold.m_currentValue = 1.0f;
    const std::vector<float> out = RenderOnce(64, 64, Uniform(64, 64, 0.5f));
    ASSERT_FALSE(out.empty());
    // ASSERT rather than EXPECT, so a failure stops at its first channel and does not print up to
    // 12288 messages.
    for (size_t i = 0; i < out.size(); i += 4)
        for (int ch = 0; ch < 3; ++ch)
            ASSERT_NEAR(out[i + ch], 0.5f, 1e-3f) << "texel " << i / 4;
}

TEST_F(FFTBlurGLTest, KernelSpectrumIsKeptUntilTheKernelChanges)
{
    if (NoDevice())
        GTEST_SKIP();
    FFTBlurPostProcess& node = Node();
    const std::vector<float> grey = Uniform(64, 64, 0.25f);
    (void)RenderOnce(64, 64, grey);
    (void)RenderOnce(64, 64, grey);
    EXPECT_EQ(node.KernelBuildCount(), 1u) << "an unchanged frame reuses the spectrum";

    // A new shape, a reset, a new kernel size and a new transform size
    // each build it again.
    auto shape = Core::MakeRefAdopted(new D3D11::Texture);
    const uint32_t texels[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    ASSERT_TRUE(shape->Create(2, 1, 1, Format::R8G8B8A8_Unorm, false, texels, 8));
    node.SetBlurShape(shape.Get());
    (void)RenderOnce(64, 64, grey);
    EXPECT_EQ(node.KernelBuildCount(), 2u);
    node.ResetState();
    EXPECT_FALSE(node.HoldsKernelSpectrum());
    (void)RenderOnce(64, 64, grey);
    EXPECT_EQ(node.KernelBuildCount(), 3u);
    // 64 at shift 2 works at 16, so 50% gives an 8 x 8 kernel where the default size gave the
    // smallest, 2 x 2.
    node.m_blurSize.m_currentValue = 50.0f;
    (void)RenderOnce(64, 64, grey);
    EXPECT_EQ(node.KernelBuildCount(), 4u);
    // 200 x 64 at shift 2 works in 64 x 32 where 64 x 64 had 32 x 32, with
    // the kernel's size unchanged.
    node.m_blurSize.m_currentValue = 1.0f;
    node.SetBlurShape(nullptr);
    (void)RenderOnce(64, 64, grey);
    // Read after a render with the restored settings, because changing size and shape causes a
    // build of its own. Just the transform's growth is then left to account for the one further
    // build.
    const uint32_t before = node.KernelBuildCount();
    (void)RenderOnce(200, 64, Uniform(200, 64, 0.25f));
    EXPECT_EQ(node.KernelBuildCount(), before + 1);
    node.SetBlurShape(nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd::FFTBlurTests
