#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "Fwd/PostProcess/Lens/FXAANode.h"
#include "Fwd/PostProcess/Lens/SharpenPostProcess.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/Render/BaseShader.h"

// Sharpen and the edge antialiasing on the software rasteriser: the unsharp
// mask against a CPU blur of the same kernel, the antialiasing against
// images whose result is known.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::SharpenFXAAGLTests {
namespace {

using StylisationTesting::ExpectImagesNear;
using StylisationTesting::Image;
using StylisationTesting::Texel;

constexpr float kSharpenKernel[7] = {1 / 22.0f, 2 / 22.0f, 4 / 22.0f, 8 / 22.0f, 4 / 22.0f, 2 / 22.0f, 1 / 22.0f};

// One pass of the seven-tap blur at a whole-texel step, wrapping around.
Image SharpenBlurPass(const Image& in, int32_t step, bool alongX)
{
    Image out(in.width, in.height, {0, 0, 0, 0});
    const int32_t w = int32_t(in.width), h = int32_t(in.height);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            Texel sum{0, 0, 0, 0};
            for (int32_t tap = 0; tap < 7; ++tap)
            {
                const int32_t d = (tap - 3) * step;
                const int32_t sx = alongX ? ((x + d) % w + w) % w : x;
                const int32_t sy = alongX ? y : ((y + d) % h + h) % h;
                const Texel t = in.At(uint32_t(sx), uint32_t(sy));
                for (int c = 0; c < 4; ++c)
                    sum[c] += kSharpenKernel[tap] * t[c];
            }
            out.Set(uint32_t(x), uint32_t(y), sum);
        }
    return out;
}

// The effect under "Blend" colour and "Solid" alpha at `blend`.
Image SharpenReference(const Image& in, float amount, int32_t radius, float blend)
{
    Image blurred = in;
    for (int i = 0; i < 2; ++i)
        blurred = SharpenBlurPass(SharpenBlurPass(blurred, radius, true), radius, false);
    Image out(in.width, in.height, {0, 0, 0, 0});
    for (uint32_t y = 0; y < in.height; ++y)
        for (uint32_t x = 0; x < in.width; ++x)
        {
            const Texel a = in.At(x, y), b = blurred.At(x, y);
            Texel r{};
            for (int c = 0; c < 3; ++c)
            {
                const float effect = a[c] + (a[c] - b[c]) * amount;
                r[c] = std::max(a[c] + blend * (effect - a[c]), 0.0f);
            }
            r[3] = blend;
            out.Set(x, y, r);
        }
    return out;
}

// A pattern with detail at every scale and a bright column on the left
// edge, whose blur wraps round to the right edge.
Image SharpenPattern(uint32_t w, uint32_t h)
{
    Image image(w, h, {0, 0, 0, 1});
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            const float v = float((x * 7 + y * 13) % 11) / 11.0f;
            image.Set(x, y,
                      {x == 0 ? 1.0f : 0.25f + 0.5f * v, float(y) / float(h), (x / 4 + y / 4) % 2 ? 0.8f : 0.2f, 1.0f});
        }
    return image;
}

class SharpenFXAAGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_sharpen = std::make_unique<SharpenPostProcess>();
        m_fxaa = std::make_unique<FXAANode>();
    }
    void ReleaseEffects() override
    {
        m_sharpen.reset();
        m_fxaa.reset();
    }

    Image Run(BasePostProcessNode& node, const Image& input)
    {
        FillLayer(input);
        // The engine binds the viewport values from the frame, whose size
        // the layer's image has.
        m_renderDevice->SetViewport(0, 0, input.width, input.height);
        node.Execute(m_ctx, &m_manager);
        EXPECT_EQ(LockedTargets(), 1) << "the chain hands on one target";
        return ReadLayer();
    }

    std::unique_ptr<SharpenPostProcess> m_sharpen;
    std::unique_ptr<FXAANode> m_fxaa;
};

// Amount 0 and radius 0 both leave the image; otherwise the difference
// from the wrapped blur is added, scaled by the blend amount in "Blend".
TEST_F(SharpenFXAAGLTest, SharpenMatchesTheCpuUnsharpMask)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float amount;
        int32_t radius;
        float blend;
    };
    const Image input = SharpenPattern(24, 16);
    for (const Case& c : {Case{0.0f, 1, 1.0f}, Case{2.0f, 0, 1.0f}, Case{1.0f, 1, 1.0f}, Case{1.5f, 2, 0.5f}})
    {
        SCOPED_TRACE(testing::Message() << "amount " << c.amount << " radius " << c.radius << " blend " << c.blend);
        m_sharpen->m_amount.m_currentValue = c.amount;
        m_sharpen->m_radius.m_currentValue = float(c.radius);
        m_sharpen->m_blendAmount.m_currentValue = c.blend;
        const Image out = Run(*m_sharpen, input);
        ExpectImagesNear(out, SharpenReference(input, c.amount, c.radius, c.blend), 2e-4f);
        if (c.amount == 0.0f || c.radius == 0)
            ExpectImagesNear(out, input, 2e-4f);
    }
    // The right edge darkens under the wrapped-in bright column.
    m_sharpen->m_amount.m_currentValue = 1.0f;
    m_sharpen->m_radius.m_currentValue = 1.0f;
    m_sharpen->m_blendAmount.m_currentValue = 1.0f;
    Image flat(16, 8, {0.5f, 0.5f, 0.5f, 1.0f});
    for (uint32_t y = 0; y < 8; ++y)
        flat.Set(0, y, {1.0f, 1.0f, 1.0f, 1.0f});
    const Image out = Run(*m_sharpen, flat);
    EXPECT_LT(out.At(15, 3)[0], 0.49f);
    EXPECT_NEAR(out.At(8, 3)[0], 0.5f, 1e-5f);
}

TEST_F(SharpenFXAAGLTest, SharpenInactiveLeavesTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    m_sharpen->m_amount.m_currentValue = 3.0f;
    m_sharpen->m_radius.m_currentValue = 1.0f;
    m_sharpen->m_active.m_currentValue = 0.05f;
    const Image input = SharpenPattern(8, 8);
    ExpectImagesNear(Run(*m_sharpen, input), input, 0.0f);
}

// A flat colour has no edge: every pixel keeps its colour and its own
// alpha, which the luma pass borrowed.
TEST_F(SharpenFXAAGLTest, FXAALeavesAFlatImageAndItsAlpha)
{
    if (NoDevice())
        GTEST_SKIP();
    Image input(20, 12, {0.3f, 0.6f, 0.2f, 1.0f});
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 20; ++x)
            input.Set(x, y, {0.3f, 0.6f, 0.2f, float((x * 3 + y * 5) % 17) / 16.0f});
    ExpectImagesNear(Run(*m_fxaa, input), input, 1e-6f);
}

// Across a hard vertical edge only the two columns beside it change, and
// "Blend Amount" makes no difference.
TEST_F(SharpenFXAAGLTest, FXAAChangesOnlyPixelsBesideAHardEdge)
{
    if (NoDevice())
        GTEST_SKIP();
    const uint32_t w = 32, h = 16, edge = 16;
    Image input(w, h, {0, 0, 0, 1});
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = edge; x < w; ++x)
            input.Set(x, y, {1, 1, 1, 1});
    // A corner makes the edge a step, so the search finds its ends.
    for (uint32_t y = 0; y < h / 2; ++y)
        input.Set(edge, y, {0, 0, 0, 1});
    const Image out = Run(*m_fxaa, input);
    m_fxaa->m_blendAmount.m_currentValue = 0.0f;
    ExpectImagesNear(Run(*m_fxaa, input), out, 0.0f);

    int32_t changed = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            const uint32_t e = y < h / 2 ? edge + 1 : edge;
            const bool beside = x + 1 == e || x == e;
            const Texel got = out.At(x, y), want = input.At(x, y);
            EXPECT_EQ(got[3], 1.0f);
            if (!beside)
            {
                EXPECT_NEAR(got[0], want[0], 1e-6f) << x << ", " << y;
                continue;
            }
            changed += std::fabs(got[0] - want[0]) > 1e-3f ? 1 : 0;
            // Smoothing mixes neighbours; it never leaves the range.
            EXPECT_GE(got[0], 0.0f);
            EXPECT_LE(got[0], 1.0f);
        }
    EXPECT_GE(changed, int32_t(h));
}

} // namespace
} // namespace Halvenmark::Fwd::SharpenFXAAGLTests
