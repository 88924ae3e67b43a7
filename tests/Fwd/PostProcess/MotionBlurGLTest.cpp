#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/LiveNode.h"
#include "Fwd/PostProcess/Lens/ObjectMotionBlur.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Scenegraph/Cameras/CameraNode.h"

// The object motion blur on the software rasteriser: a square moving to
// the right over a black layer, its motion written into the layer's motion
// target, scattered and resolved.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::MotionBlurGLTests {
namespace {

using StylisationTesting::ExpectImagesNear;
using StylisationTesting::Image;
using StylisationTesting::Texel;

constexpr uint32_t kWidth = 48, kHeight = 24;
constexpr uint32_t kLeft = 16, kRight = 32, kTop = 4, kBottom = 20;
constexpr Texel kSquare{1.0f, 0.5f, 0.25f, 1.0f};
// 0.25 as a half float: a trail of 0.125 of the width, six pixels.
constexpr uint16_t kHalfQuarter = 0x3400;

class MotionBlurGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<Fwd::Test::Live<ObjectMotionBlur>>();
        m_ctx.m_nearClip = 0.1f;
        m_ctx.m_farClip = 100.0f;
        D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
        m_layer.m_depthStencil = cache.LeaseDepthStencil(kWidth, kHeight, Platform::Gpu::Format::D32_Float, 1);
        ASSERT_NE(m_layer.m_depthStencil.Get(), nullptr);
        RenderLayer::ClearDepth(m_layer.m_depthStencil.Get());
        m_layer.m_motionTarget = cache.LeaseRenderTarget(kWidth, kHeight, Platform::Gpu::Format::R16G16_Float, 1);
        ASSERT_NE(m_layer.m_motionTarget.Get(), nullptr);
        std::vector<uint16_t> motion(size_t(kWidth) * kHeight * 2, 0);
        for (uint32_t y = kTop; y < kBottom; ++y)
            for (uint32_t x = kLeft; x < kRight; ++x)
                motion[(size_t(y) * kWidth + x) * 2] = kHalfQuarter;
        m_context->UpdateSubresource(m_layer.m_motionTarget->m_texture->m_texture.Get(), 0, nullptr, motion.data(),
                                     kWidth * 4, 0);
    }
    void ReleaseEffects() override { m_node.reset(); }

    static Image Scene()
    {
        Image image(kWidth, kHeight, {0, 0, 0, 1});
        for (uint32_t y = kTop; y < kBottom; ++y)
            for (uint32_t x = kLeft; x < kRight; ++x)
                image.Set(x, y, kSquare);
        return image;
    }

    Image Run(const Image& input)
    {
        FillLayer(input);
        m_renderDevice->SetViewport(0, 0, input.width, input.height);
        m_node->Execute(m_ctx, &m_manager);
        // The layer's image, its depth and its motion.
        EXPECT_EQ(LockedTargets(), 2) << "the chain hands on one image";
        return ReadLayer();
    }

    // The resolved colour: the sums divided by their weight.
    static float Red(const Image& out, uint32_t x, uint32_t y) { return out.At(x, y)[0]; }

    std::unique_ptr<Fwd::Test::Live<ObjectMotionBlur>> m_node;
};

TEST_F(MotionBlurGLTest, TheFirstRunOnlyResolvesThenTheSquareSmearsToItsLeft)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image scene = Scene();
    ExpectImagesNear(Run(scene), scene, 1e-6f);
    EXPECT_TRUE(m_node->m_hasRun);

    const Image out = Run(scene);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const bool trail = y >= kTop && y < kBottom && x + 6 >= kLeft && x < kLeft;
            if (x >= kLeft && x < kRight && y >= kTop && y < kBottom)
                ASSERT_TRUE(StylisationTesting::TexelsNear(out.At(x, y), {1.0f, 0.5f, 0.25f, out.At(x, y)[3]}, 1e-3f))
                    << x << ", " << y;
            else if (trail)
            {
                // The square's colour, diluted by the pixel's own black and
                // fading out along the trail.
                ASSERT_GT(Red(out, x, y), 0.0f) << x << ", " << y;
                ASSERT_NEAR(out.At(x, y)[1], 0.5f * Red(out, x, y), 1e-3f);
            }
            else
                ASSERT_TRUE(StylisationTesting::TexelsNear(out.At(x, y), {0, 0, 0, 1}, 1e-6f)) << x << ", " << y;
        }
    // Nearer the square, more of it.
    for (uint32_t k = 1; k < 6; ++k)
        EXPECT_GT(Red(out, kLeft - k, 10), Red(out, kLeft - k - 1, 10)) << k;
    EXPECT_GT(Red(out, kLeft - 1, 10), 0.3f);
}

TEST_F(MotionBlurGLTest, ForwardsAndBackwardsSpreadsToBothSidesAlike)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_directionMode = ObjectMotionBlur::kForwardsAndBackwards;
    const Image scene = Scene();
    (void)Run(scene);
    const Image out = Run(scene);
    for (uint32_t k = 0; k < 6; ++k)
    {
        const float left = Red(out, kLeft - 1 - k, 12), right = Red(out, kRight + k, 12);
        EXPECT_GT(left, 0.0f) << k;
        EXPECT_NEAR(left, right, 2e-3f) << k;
    }
    EXPECT_NEAR(Red(out, kRight + 7, 12), 0.0f, 1e-6f);
}

// A camera change skips the scatter; a zero scale skips the whole run and
// keeps the last time and camera; a direction outside the two scatters
// nothing.
TEST_F(MotionBlurGLTest, CameraChangesZeroScaleAndUnknownDirectionLeaveTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    Fwd::Test::Live<Scenegraph::CameraNode> first, second;
    const Image scene = Scene();
    m_ctx.m_camera = &first;
    (void)Run(scene);
    m_ctx.m_camera = &second;
    ExpectImagesNear(Run(scene), scene, 1e-6f);
    EXPECT_EQ(m_node->m_lastCamera, &second);

    m_node->m_blurScale.m_currentValue = 0.0f;
    m_ctx.m_camera = &first;
    m_ctx.m_time = 7.0f;
    FillLayer(scene);
    D3D11::RenderTarget* const before = m_layer.m_compositionBuffer.Get();
    m_node->Execute(m_ctx, &m_manager);
    EXPECT_EQ(m_layer.m_compositionBuffer.Get(), before);
    EXPECT_EQ(m_node->m_lastCamera, &second);
    EXPECT_FLOAT_EQ(m_node->m_lastTime, 0.0f);

    m_node->m_blurScale.m_currentValue = 1.0f;
    m_node->m_directionMode = 2;
    m_ctx.m_camera = &second;
    ExpectImagesNear(Run(scene), scene, 1e-6f);
    EXPECT_FLOAT_EQ(m_node->m_lastTime, 7.0f);

    // Without a motion target nothing runs.
    m_node->m_directionMode = ObjectMotionBlur::kBackwards;
    m_layer.m_motionTarget.Reset();
    FillLayer(scene);
    D3D11::RenderTarget* const kept = m_layer.m_compositionBuffer.Get();
    m_node->Execute(m_ctx, &m_manager);
    EXPECT_EQ(m_layer.m_compositionBuffer.Get(), kept);
}

} // namespace
} // namespace Halvenmark::Fwd::MotionBlurGLTests
