/*
 * Runs the blur node on 16 x 16 images on a real device context and compares what comes back with
 * a CPU calculation or with values worked out by hand. SetUp builds the node with settings the
 * reference assumes, the tests then write m_currentValue directly and hand the node to RunOn. The
 * later tests narrow the effect by G-buffer objects and by a mask image, and check which linked
 * source supplies that mask. Without a device m_blur stays null, so each test checks NoDevice()
 * before touching it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/PostProcess/Glow/GlowPostProcess.h"
#include "Fwd/PostProcess/Glow/RadialBlurPostProcess.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "GlowEffectSupport.h"
#include "Scenegraph/Graph/Node.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::RadialBlurGLTests {
namespace {

using GlowTesting::Image;
using GlowTesting::Pixel;

// The radial blur computed on the CPU as the passes make it.
Image ReferenceRadialBlur(const RadialBlurPostProcess& node, const Image& input)
{
    // The weights add up to 5.2, the divisor used below, so a flat image passes through a pass
    // unchanged. Change one and the other must follow.
    const float weights[8] = {1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f};
    // Read from the node, so the reference follows a connected controller but cannot test how the
    // centre itself is derived.
    const Core::Vector2 c = node.BlurCentre();
    Image current(input.width, input.height);
    // The threshold is taken off once, before the first pass, and from alpha too. With 0.1, a
    // channel of 0.75 becomes 0.65 and one of 0.05 becomes 0.
    for (size_t i = 0; i < input.pixels.size(); ++i)
        for (int k = 0; k < 4; ++k)
            current.pixels[i][k] = std::max(input.pixels[i][k] - node.m_threshold.m_currentValue, 0.0f);
    // Passes chain: each one blurs the result of the one before, with a reach that grows with j.
    for (int32_t j = 1; j <= node.m_passCount; ++j)
    {
        Image next(input.width, input.height);
        // With scale 2, pass 3 has s = -6, so its last sample (i = 7) sits at f = 1 - 0.42 = 0.58
        // of the pixel's distance from the centre. A negative scale gives f above 1 and samples
        // further out.
        const float s = -float(j) * node.m_blurScale.m_currentValue;
        for (uint32_t y = 0; y < input.height; ++y)
            for (uint32_t x = 0; x < input.width; ++x)
            {
                // Pixel centres mapped to -1..1, the space of the blur centre: column 0 of 16 lies
                // at -0.9375.
                const float px = (x + 0.5f) / input.width * 2 - 1, py = (y + 0.5f) / input.height * 2 - 1;
                for (int i = 0; i < 8; ++i)
                {
                    // Sample 0 has f = 1, the pixel itself, and carries the largest weight.
                    const float f = 1 + s * 0.01f * float(i);
                    const Pixel p = current.Sample((c.x + (px - c.x) * f) * 0.5f + 0.5f,
                                                   (c.y + (py - c.y) * f) * 0.5f + 0.5f);
                    for (int k = 0; k < 4; ++k)
                        next.At(x, y)[k] += weights[i] * p[k] / 5.2f;
                }
            }
        // Copied after the whole pass, because the samples of one pixel read others that must
        // still hold the previous pass.
        current = next;
    }
    // "Blend" at full amount: the effect itself, its alpha the amount.
    Image out(input.width, input.height);
    for (size_t i = 0; i < out.pixels.size(); ++i)
    {
        for (int k = 0; k < 3; ++k)
            out.pixels[i][k] = current.pixels[i][k] * node.m_intensity.m_currentValue;
        out.pixels[i][3] = 1.0f;
    }
    return out;
}

// Red changes along x and green along y, so a sample displaced on either axis shows up in a
// channel; blue and alpha are flat.
Image Ramp()
{
    Image image(16, 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            image.At(x, y) = {x / 15.0f, y / 15.0f, 0.5f, 0.75f};
    return image;
}

class RadialBlurGLTest : public GlowTesting::GlowEffectGLTest
{
protected:
    void SetUp() override
    {
        GlowEffectGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_blur = std::make_unique<RadialBlurPostProcess>();
        m_blur->m_intensity.m_currentValue = 1.0f;
        m_blur->m_blurScale.m_currentValue = 1.0f;
        // ReferenceRadialBlur assumes this mode, in which the effect replaces the input. Tests
        // that need the input to show through switch to additive.
        m_blur->m_blendModeColour = kBlendBlend;
        m_blur->m_blendModeAlpha = kBlendBlend;
    }
    void ReleaseNodes() override { m_blur.reset(); }

    // A G-buffer on the first layer: object 0 everywhere.
    void AddGBuffer()
    {
        m_manager.AddRenderLayer(&m_layer);
        m_manager.m_deferredRendering = true;
        m_layer.m_colourTarget = Cache().LeaseRenderTarget(16, 16, Platform::Gpu::Format::R16G16B16A16_Float, 1);
        m_layer.m_normalTarget = Cache().LeaseRenderTarget(16, 16, Platform::Gpu::Format::R16G16B16A16_Float, 1);
        // Cleared so that the result does not depend on what the leased targets held before.
        m_layer.m_colourTarget->Clear(0, 0, 0, 0);
        m_layer.m_normalTarget->Clear(0, 0, 0, 0);
    }

    std::unique_ptr<RadialBlurPostProcess> m_blur;
};

TEST_F(RadialBlurGLTest, SixPassesOfGrowingReachTowardsTheCentre)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node controller;
    // Different offsets on the two axes, so that swapping x and y would be noticed.
    controller.m_worldMatrix.m[3][0] = 0.5f;
    controller.m_worldMatrix.m[3][1] = 0.25f;
    struct Case
    {
        const char* name;
        float scale;
        float threshold;
        float intensity;
        bool controlled;
    };
    // Scale 3 reaches past the centre in a sixth pass: s = -18 gives f = -0.26 for the last
    // sample. Scale -2 gives f = 1.84 there, well outside the image for border pixels.
    for (const Case& c : {Case{"middle", 2.0f, 0.1f, 1.0f, false}, Case{"controller", 3.0f, 0.0f, 0.8f, true},
                          Case{"outwards", -2.0f, 0.2f, 1.0f, false}})
    {
        SCOPED_TRACE(c.name);
        m_blur->m_blurScale.m_currentValue = c.scale;
        m_blur->m_threshold.m_currentValue = c.threshold;
        m_blur->m_intensity.m_currentValue = c.intensity;
        // Cleared in each round, so the controller of the second case does not move the centre of
        // the third, and no link to the local node is left after the loop.
        m_blur->m_transformController.ClearNodes();
        if (c.controlled)
            m_blur->m_transformController.AddNode(&controller);
        bool replaced = false;
        const Image out = RunOn(*m_blur, Ramp(), &replaced);
        EXPECT_TRUE(replaced);
        ExpectNear(out, ReferenceRadialBlur(*m_blur, Ramp()), 3e-3f);
    }
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(RadialBlurGLTest, ZeroScaleGivesTheThresholdedImageTimesIntensity)
{
    if (NoDevice())
        GTEST_SKIP();
    // With scale 0, f is 1 for all eight samples, so each pass averages eight copies of one pixel
    // and changes nothing. Red 1 ends as (1 - 0.25) * 0.5 = 0.375.
    m_blur->m_blurScale.m_currentValue = 0.0f;
    m_blur->m_threshold.m_currentValue = 0.25f;
    m_blur->m_intensity.m_currentValue = 0.5f;
    const Image input = Ramp();
    Image want(16, 16);
    for (size_t i = 0; i < want.pixels.size(); ++i)
    {
        for (int k = 0; k < 3; ++k)
            want.pixels[i][k] = std::max(input.pixels[i][k] - 0.25f, 0.0f) * 0.5f;
        want.pixels[i][3] = 1.0f;
    }
    ExpectNear(RunOn(*m_blur, input), want, 2e-3f);
}

TEST_F(RadialBlurGLTest, GBufferPathOnlyWhenObjectsAreChosen)
{
    if (NoDevice())
        GTEST_SKIP();
    AddGBuffer();
    // All bits set means that no object is chosen, while 0 is a real object index and does take
    // the path.
    EXPECT_FALSE(RadialBlurPostProcess::TakesMaskedPath(&m_manager, 0xFFFFFFFFu));
    EXPECT_TRUE(RadialBlurPostProcess::TakesMaskedPath(&m_manager, 0u));
    // Turning the flag off is enough to leave the path, even with both targets still on the layer.
    // It is restored because the masked run below depends on it.
    m_manager.m_deferredRendering = false;
    EXPECT_FALSE(RadialBlurPostProcess::TakesMaskedPath(&m_manager, 0u));
    m_manager.m_deferredRendering = true;

    // Nothing chosen: the whole image blurs although the G-buffer is there.
    m_blur->m_blendModeColour = kBlendAdditive;
    // Additive makes the two outcomes easy to tell apart: a blurred pixel gets brighter, and one
    // without effect keeps its input colour.
    m_blur->m_blendModeAlpha = kBlendAdditive;
    const Image input = Ramp();
    const Image all = RunOn(*m_blur, input);
    EXPECT_GT(all.At(8, 8)[0], input.At(8, 8)[0] + 0.1f);
    // A chosen object that drew nothing: no pixel is blurred, the image
    // stays as it was (alpha takes the amount in either case).
    Scenegraph::Node object;
    m_blur->m_affectedObjects.AddNode(&object);
    const Image none = RunOn(*m_blur, input);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(none.At(x, y)[k], input.At(x, y)[k], 1e-6f) << x << ", " << y;
}

TEST_F(RadialBlurGLTest, MaskImageScalesTheEffect)
{
    if (NoDevice())
        GTEST_SKIP();
    Image maskImage(16, 16, {0, 0, 0, 0});
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            maskImage.At(x, y) = {1, 1, 1, 1};
    auto mask = Core::MakeRefAdopted(new D3D11::Texture);
    // The row pitch is 16 tightly packed float pixels.
    ASSERT_TRUE(mask->Create(16, 16, 1, Platform::Gpu::Format::R32G32B32A32_Float, false, maskImage.pixels.data(),
                             16 * sizeof(Pixel)));
    VideoProcessingBaseNode source;
    source.m_outputTexture = mask.Get();
    // Opens the source's time window; outside it the source would not supply its image.
    source.m_endTime = 1000;
    m_blur->m_blendModeColour = kBlendAdditive;
    m_blur->m_blendModeAlpha = kBlendAdditive;
    const Image input = Ramp();
    const Image unmasked = RunOn(*m_blur, input);
    m_blur->m_glowMaskImage.AddNode(&source);
    const Image masked = RunOn(*m_blur, input);
    // Unlinked while the source still exists, since it is local to the test and m_blur outlives
    // it.
    m_blur->m_glowMaskImage.ClearNodes();
    // The mask is one for x below 8 and zero from there on. Columns 7 and 8 are left out because
    // filtering may mix both values there.
    for (uint32_t y = 0; y < 16; ++y)
    {
        // Pixels whose bilinear mask read is whole on either side.
        for (uint32_t x = 0; x < 7; ++x)
            for (int k = 0; k < 4; ++k)
                ASSERT_NEAR(masked.At(x, y)[k], unmasked.At(x, y)[k], 2e-3f) << x << ", " << y;
        for (uint32_t x = 9; x < 16; ++x)
            for (int k = 0; k < 4; ++k)
                ASSERT_NEAR(masked.At(x, y)[k], input.At(x, y)[k], 1e-6f) << x << ", " << y;
    }
    // Shows that the blur does change the right half when unmasked; otherwise the comparison above
    // could pass with no effect at all.
    EXPECT_GT(unmasked.At(12, 8)[0], input.At(12, 8)[0] + 0.1f);
    // Drops the context's bindings before the local mask texture is released.
    m_context->ClearState();
}

TEST_F(RadialBlurGLTest, MaskSourcesTheLaterLinkWinsAndVideoSourcesAreAsked)
{
    if (NoDevice())
        GTEST_SKIP();
    // These addresses point to no texture. They are just two distinct values to compare, so
    // nothing called in this test may dereference them.
    auto* const planeImage = reinterpret_cast<D3D11::Texture*>(uintptr_t(0x100));
    auto* const videoImage = reinterpret_cast<D3D11::Texture*>(uintptr_t(0x200));
    ImagePlaneNode plane;
    plane.m_defaultTexture = planeImage;
    VideoProcessingBaseNode video;
    video.m_outputTexture = videoImage;
    // Both lie in their time window at the context's time.
    plane.m_endTime = 1000;
    video.m_endTime = 1000;

    EXPECT_EQ(m_blur->FindMaskTexture(m_ctx), nullptr);
    m_blur->m_glowMaskImage.AddNode(&video);
    m_blur->m_glowMaskImage.AddNode(&plane);
    EXPECT_EQ(m_blur->FindMaskTexture(m_ctx), planeImage);
    // A disabled source gives nothing, so the earlier one stays.
    plane.SetActiveFlag(false);
    EXPECT_EQ(m_blur->FindMaskTexture(m_ctx), videoImage);
    plane.SetActiveFlag(true);
    // Same two sources in the opposite order, so the result depends on the link order and not on
    // the node type.
    m_blur->m_glowMaskImage.ClearNodes();
    m_blur->m_glowMaskImage.AddNode(&plane);
    m_blur->m_glowMaskImage.AddNode(&video);
    EXPECT_EQ(m_blur->FindMaskTexture(m_ctx), videoImage);

    // Submitting asks a video-processing mask for its image this frame;
    // the glow does the same.
    m_manager.AddRenderLayer(&m_layer);
    m_ctx.m_currentRenderLayer = &m_layer;
    m_blur->SubmitRenderJobs(m_ctx, &m_manager);
    // The links are still plane, then video. The request goes by the first link, whereas
    // FindMaskTexture goes by the last source that gives an image, so here the video is selected
    // as the mask but not asked.
    EXPECT_EQ(video.m_outputNeeded, 0) << "the first link is the image plane";
    m_blur->m_glowMaskImage.ClearNodes();
    m_blur->m_glowMaskImage.AddNode(&video);
    m_blur->SubmitRenderJobs(m_ctx, &m_manager);
    EXPECT_EQ(video.m_outputNeeded, 1);
    m_blur->m_glowMaskImage.ClearNodes();

    GlowPostProcess glow;
    // Reset, so that the 1 expected below can come only from the glow.
    video.m_outputNeeded = 0;
    glow.m_glowMaskImage.AddNode(&video);
    glow.SubmitRenderJobs(m_ctx, &m_manager);
    EXPECT_EQ(video.m_outputNeeded, 1);
    glow.m_glowMaskImage.ClearNodes();
    m_manager.ResetFrame();
}

} // namespace
} // namespace Halvenmark::Fwd::RadialBlurGLTests
