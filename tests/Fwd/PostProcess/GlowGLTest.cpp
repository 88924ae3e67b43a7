/*
 * Renders the glow effect on a D3D11 device and compares the pixels with a CPU recomputation or
 * with values worked out by hand. The reference reads its settings from the same effect object
 * that is rendered, so a test sets them once for both sides. The fixture makes a fresh effect for
 * each test and drops it before the device goes. The G-buffer test also fills the manager and
 * layer shared through the context, and must upload the material buffer again after changing a
 * record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "D3D11/StructuredBuffer.h"
#include "Fwd/PostProcess/Glow/GlowPostProcess.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderMaterialRecord.h"
#include "GlowEffectSupport.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Node.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::GlowGLTests {
namespace {

using GlowTesting::Image;
using GlowTesting::Pixel;

// The glow computed on the CPU the way the passes make it, for Blur Scale
// 1 (every tap reads a texel centre) and power-of-two sizes.
class GlowReference
{
public:
    // Works in three stages: halve the input into levels, walk back from the smallest level
    // blurring and adding, then add the largest level onto the input. It subtracts the threshold
    // per channel and always composites additively, so it stands only for threshold mode 0 with
    // additive blending and no mask.
    Image Run(const GlowPostProcess& glow, const Image& input)
    {
        GlowPostProcess::LevelSize sizes[GlowPostProcess::kMaxLevels];
        // The level count and sizes come from the effect's own planner, so this comparison cannot
        // show a planning error; the unit tests check the planner against literal sizes.
        const int32_t count = GlowPostProcess::PlanLevels(input.width, input.height, glow.m_downsampleCount, sizes);
        std::vector<Image> levels;
        const Image* source = &input;
        for (int32_t j = 0; j < count; ++j)
        {
            Image level(sizes[j].width, sizes[j].height);
            for (uint32_t y = 0; y < level.height; ++y)
                for (uint32_t x = 0; x < level.width; ++x)
                    for (int c = 0; c < 4; ++c)
                    {
                        // The mean of the 2 x 2 block under the texel, as one bilinear read at its
                        // shared corner would give.
                        const float mean = 0.25f * (source->At(2 * x, 2 * y)[c] + source->At(2 * x + 1, 2 * y)[c] +
                                                    source->At(2 * x, 2 * y + 1)[c] +
                                                    source->At(2 * x + 1, 2 * y + 1)[c]);
                        // The threshold applies once, to the first level, and after averaging.
                        // With texels 1, 0, 0, 0 and a threshold of 0.5 the mean 0.25 gives 0,
                        // whereas subtracting first would leave 0.125.
                        level.At(x, y)[c] = j == 0 ? std::max(mean - glow.m_threshold.m_currentValue, 0.0f) : mean;
                    }
            // Growing the vector may move the earlier levels, so the source pointer is taken again
            // straight after it.
            levels.push_back(level);
            source = &levels.back();
        }
        // Both directions share the colour shifts and differ only in their shaping width.
        const GlowPostProcess::BlurWeights wx = GlowPostProcess::ComputeBlurWeights(
            glow.m_blurShapingX.m_currentValue, glow.m_chromaticShiftRed.m_currentValue,
            glow.m_chromaticShiftGreen.m_currentValue, glow.m_chromaticShiftBlue.m_currentValue);
        const GlowPostProcess::BlurWeights wy = GlowPostProcess::ComputeBlurWeights(
            glow.m_blurShapingY.m_currentValue, glow.m_chromaticShiftRed.m_currentValue,
            glow.m_chromaticShiftGreen.m_currentValue, glow.m_chromaticShiftBlue.m_currentValue);
        // Smallest level first: each level is blurred after the smaller one was added to it, so
        // light from the small levels is blurred again at every step up. Reversing the order would
        // lose that spread.
        for (int32_t j = count - 1; j >= 0; --j)
        {
            levels[j] = Blur(Blur(levels[j], wx, 1, 0), wy, 0, 1);
            if (j == 0)
                break;
            Image& larger = levels[j - 1];
            for (uint32_t y = 0; y < larger.height; ++y)
                for (uint32_t x = 0; x < larger.width; ++x)
                {
                    // Texel centres map to texel centres. From 4 texels to 8, x = 1 gives u =
                    // 0.1875 and position 0.25, so three quarters of texel 0 and one quarter of
                    // texel 1.
                    const Pixel s = levels[j].Sample((x + 0.5f) / larger.width, (y + 0.5f) / larger.height);
                    for (int c = 0; c < 4; ++c)
                        larger.At(x, y)[c] += s[c] * glow.m_softness.m_currentValue;
                }
        }
        Image out = input;
        // With no level planned, levels[0] would not exist; the input is the result.
        if (count == 0)
            return out;
        for (uint32_t y = 0; y < out.height; ++y)
            for (uint32_t x = 0; x < out.width; ++x)
            {
                const Pixel g = levels[0].Sample((x + 0.5f) / out.width, (y + 0.5f) / out.height);
                // Additive colour and alpha at full amount.
                for (int c = 0; c < 4; ++c)
                    out.At(x, y)[c] = std::max(input.At(x, y)[c] + g[c] * glow.m_intensity.m_currentValue, 0.0f);
            }
        return out;
    }

private:
    // One direction of the separable blur, seven taps wide. It writes a new image, so the taps
    // never read texels already blurred in this pass.
    static Image Blur(const Image& in, const GlowPostProcess::BlurWeights& w, int dx, int dy)
    {
        Image out(in.width, in.height);
        for (uint32_t y = 0; y < in.height; ++y)
            for (uint32_t x = 0; x < in.width; ++x)
                for (int tap = -3; tap <= 3; ++tap)
                {
                    // The weights are stored farthest first: index 3 is the centre tap and index 0
                    // serves both taps at distance 3. Each channel has its own weight.
                    const Core::Vector4& weight = w.taps[3 - std::abs(tap)];
                    const float ws[4] = {weight.x, weight.y, weight.z, weight.w};
                    // At x = 0 the taps -3 to 0 all read texel 0, so the edge keeps its full
                    // weight instead of darkening.
                    const Pixel& p = in.Clamped(int32_t(x) + tap * dx, int32_t(y) + tap * dy);
                    for (int c = 0; c < 4; ++c)
                        out.At(x, y)[c] += ws[c] * p[c];
                }
        return out;
    }
};

class GlowGLTest : public GlowTesting::GlowEffectGLTest
{
protected:
    void SetUp() override
    {
        // A skip raised in the base SetUp returns only from that function, so it is asked for
        // again before the effect is made. Without a device m_glow stays null, which is why each
        // test checks first.
        GlowEffectGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_glow = std::make_unique<GlowPostProcess>();
        m_glow->m_intensity.m_currentValue = 1.0f;
        // The reference never reads the blur scale or the blend modes, so this value and the
        // additive modes below must hold wherever it is compared.
        m_glow->m_blurScale.m_currentValue = 1.0f;
        m_glow->m_softness.m_currentValue = 1.0f;
        m_glow->m_blendModeColour = kBlendAdditive;
        m_glow->m_blendModeAlpha = kBlendAdditive;
    }
    void ReleaseNodes() override { m_glow.reset(); }

    std::unique_ptr<GlowPostProcess> m_glow;
};

TEST_F(GlowGLTest, WhiteSquareGlowsAroundItselfSymmetrically)
{
    if (NoDevice())
        GTEST_SKIP();
    // The square covers 60 to 67 on both axes, so the image mirrors x onto 127 - x: 58 pairs with
    // 69 and 63 with 64.
    const Image input = GlowTesting::SquareOnBlack(128, 60, 60, 8);
    bool replaced = false;
    const Image out = RunOn(*m_glow, input, &replaced);
    ASSERT_TRUE(replaced);
    ExpectNear(out, GlowReference().Run(*m_glow, input), 4e-3f);

    // Brighter next to the square, the same on every side, black far away.
    const float near = out.At(58, 63)[0];
    EXPECT_GT(near, 0.05f);
    EXPECT_NEAR(out.At(69, 63)[0], near, 2e-3f);
    EXPECT_NEAR(out.At(63, 58)[0], near, 2e-3f);
    EXPECT_NEAR(out.At(64, 69)[1], near, 2e-3f);
    // Less than one step of an 8-bit channel, so black once displayed.
    EXPECT_LT(out.At(0, 0)[0], 1.0f / 255.0f);
    EXPECT_LT(out.At(127, 127)[2], 1.0f / 255.0f);
    // Only the composite's target is left locked, and the test gave it back.
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(GlowGLTest, ThresholdSoftnessAndWidthsOnAFlatImage)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        int32_t mode;
        float softness;
        float shaping;
        Pixel want;
    };
    // A flat 16 x 16 image makes two flat levels (8 and 4): what the glow
    // shows is the threshold of the first, plus the smaller level times
    // "Softness".
    const float b = (0.8f + 0.3f + 0.6f) * 0.3333f;
    // Luminance mode scales all colour channels by one factor and so keeps the hue: b is about
    // 0.5666 and k about 0.1176. Alpha stays 1 there, while mode 0 subtracts from alpha too.
    const float k = (b - 0.5f) / b;
    // In mode 0 the first level is 0.8 - 0.5 = 0.3 in red, and green stops at 0. The second level
    // is the same, so softness 1 gives 0.6 and softness 2 gives 0.9. A blur whose weights did not
    // sum to 1 would shift these values.
    const Case cases[] = {
        {"RGB", 0, 0.0f, 1.0f, {0.3f, 0.0f, 0.1f, 0.5f}},
        {"Luminance", 1, 0.0f, 1.0f, {0.8f * k, 0.3f * k, 0.6f * k, 1.0f}},
        {"other modes are luminance", 7, 0.0f, 1.0f, {0.8f * k, 0.3f * k, 0.6f * k, 1.0f}},
        {"softness adds the smaller level", 0, 1.0f, 1.0f, {0.6f, 0.0f, 0.2f, 1.0f}},
        {"softness above 1 brightens more", 0, 2.0f, 1.0f, {0.9f, 0.0f, 0.3f, 1.5f}},
        {"width 0 is an unblurred pass", 0, 0.0f, 0.0f, {0.3f, 0.0f, 0.1f, 0.5f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The wanted values are the glow alone, without the input added. Each case sets all it
        // depends on, as the effect is shared by the loop.
        m_glow->m_blendModeColour = kBlendSolid;
        m_glow->m_blendModeAlpha = kBlendSolid;
        m_glow->m_threshold.m_currentValue = 0.5f;
        m_glow->m_thresholdMode = c.mode;
        m_glow->m_softness.m_currentValue = c.softness;
        m_glow->m_blurShapingX.m_currentValue = c.shaping;
        m_glow->m_blurShapingY.m_currentValue = c.shaping;
        const Image out = RunOn(*m_glow, Image(16, 16, {0.8f, 0.3f, 0.6f, 1.0f}));
        ExpectNear(out, Image(16, 16, c.want), 2e-3f);
    }
}

TEST_F(GlowGLTest, TooSmallAnInputPassesUnchanged)
{
    if (NoDevice())
        GTEST_SKIP();
    Image input(7, 100, {0.25f, 0.5f, 0.75f, 1.0f});
    // Starts as true so that the check below proves RunOn wrote it.
    bool replaced = true;
    const Image out = RunOn(*m_glow, input, &replaced);
    EXPECT_FALSE(replaced);
    ExpectNear(out, input, 0.0f);
}

TEST_F(GlowGLTest, GBufferPathGlowsOnlyLinkedObjectsWeightedByMaterial)
{
    if (NoDevice())
        GTEST_SKIP();
    // The G-buffer of the first layer: object 0 and material 0 everywhere,
    // material 0 glowing fully.
    m_manager.AddRenderLayer(&m_layer);
    m_manager.m_deferredRendering = true;
    m_layer.m_colourTarget = Cache().LeaseRenderTarget(32, 32, Platform::Gpu::Format::R16G16B16A16_Float, 1);
    m_layer.m_normalTarget = Cache().LeaseRenderTarget(32, 32, Platform::Gpu::Format::R16G16B16A16_Float, 1);
    m_layer.m_colourTarget->Clear(0, 0, 0, 0);
    m_layer.m_normalTarget->Clear(0, 0, 0, 0);
    RenderMaterialRecord material;
    material.m_glowiness = 1.0f;
    // The cleared targets name material 0, so this record has to land at index 0.
    ASSERT_EQ(m_manager.RegisterMaterial(material), 0u);
    m_manager.UploadMaterialBuffer();
    ASSERT_NE(m_manager.m_materialBuffer.Get(), nullptr);
    m_glow->m_opaqueOnly = true;
    const Image input = GlowTesting::SquareOnBlack(32, 12, 12, 8);

    // No object chosen: every object glows, at its material's amount.
    const Image all = RunOn(*m_glow, input);
    // Two pixels left of the square the input is black, so this value is glow alone.
    EXPECT_GT(all.At(10, 15)[0], 0.05f);

    // A link to a node that drew nothing: no object is chosen, none glows.
    Scenegraph::Node object;
    m_glow->m_affectedObjects.AddNode(&object);
    ExpectNear(RunOn(*m_glow, input), input, 1e-6f);
    // Unlinked so that every object glows again in the next run, and because the node is a local
    // that goes before the effect does.
    m_glow->m_affectedObjects.ClearNodes();

    // Half the glow amount: half the glow.
    m_manager.m_materialRecords[0].m_glowiness = 0.5f;
    // The changed record reaches the shader only through a new upload.
    m_manager.UploadMaterialBuffer();
    const Image half = RunOn(*m_glow, input);
    EXPECT_NEAR(half.At(10, 15)[0], 0.5f * all.At(10, 15)[0], 2e-3f);
}

TEST_F(GlowGLTest, MaskImageScalesTheBlendAmount)
{
    if (NoDevice())
        GTEST_SKIP();
    // The mask lets the left half glow fully and the right half not at all.
    Image maskImage(32, 32, {0, 0, 0, 0});
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            maskImage.At(x, y) = {1, 1, 1, 1};
    auto mask = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(mask->Create(32, 32, 1, Platform::Gpu::Format::R32G32B32A32_Float, false, maskImage.pixels.data(),
                             32 * sizeof(Pixel)));
    VideoProcessingBaseNode source;
    source.m_outputTexture = mask.Get();
    source.m_endTime = 1000;
    m_glow->m_glowMaskImage.AddNode(&source);

    const Image input = GlowTesting::SquareOnBlack(32, 12, 12, 8);
    const Image out = RunOn(*m_glow, input);
    // Unlinking gives the unmasked run to compare with; the source is also a local that goes
    // before the effect.
    m_glow->m_glowMaskImage.ClearNodes();
    const Image unmasked = RunOn(*m_glow, input);
    for (uint32_t y = 0; y < 32; ++y)
    {
        // Texels whose bilinear mask read is whole on either side.
        for (uint32_t x = 0; x < 15; ++x)
            ASSERT_NEAR(out.At(x, y)[0], unmasked.At(x, y)[0], 2e-3f) << x << ", " << y;
        for (uint32_t x = 17; x < 32; ++x)
            ASSERT_NEAR(out.At(x, y)[0], input.At(x, y)[0], 1e-6f) << x << ", " << y;
    }
    // This pixel lies two to the right of the square, in the masked half. It proves there was glow
    // for the mask to remove.
    EXPECT_GT(unmasked.At(21, 15)[0], 0.05f);
    // The mask and its source go at the end of this body, ahead of TearDown, so bindings left by
    // the draws are dropped here.
    m_context->ClearState();
}

} // namespace
} // namespace Halvenmark::Fwd::GlowGLTests
