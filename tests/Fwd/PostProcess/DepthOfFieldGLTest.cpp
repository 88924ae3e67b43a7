#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/LiveNode.h"
#include "Fwd/PostProcess/Lens/DepthOfField.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/Render/BaseShader.h"

// The depth of field on the software rasteriser: a checkered layer whose
// left half lies far behind the focal plane and whose right half lies on
// it, so that only the far tiles are gathered.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::DepthOfFieldGLTests {
namespace {

using StylisationTesting::ExpectImagesNear;
using StylisationTesting::Image;
using StylisationTesting::Texel;

constexpr uint32_t kWidth = 64, kHeight = 32;
constexpr float kNear = 0.1f, kFar = 100.0f, kFocalPlane = 10.0f;

// The depth-buffer value of a view depth.
float DofDepthOf(float z)
{
    const float x = kFar / (kFar - kNear), y = -kNear * kFar / (kFar - kNear);
    return x + y / z;
}

Image DofChecker(float alpha)
{
    Image image(kWidth, kHeight, {0, 0, 0, alpha});
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const float v = ((x / 2 + y / 2) % 2) ? 0.9f : 0.1f;
            image.Set(x, y, {v, 0.5f * v, 0.25f, alpha});
        }
    return image;
}

class DepthOfFieldGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<Fwd::Test::Live<DepthOfField>>();
        m_node->m_maxBlurSize.m_currentValue = 0.1f;
        m_ctx.m_nearClip = kNear;
        m_ctx.m_farClip = kFar;
        m_ctx.m_outputWidth = kWidth;
        m_ctx.m_outputHeight = kHeight;
        // Focal plane 10, range 5, in focus 0.4 of it, blurriness 1.
        m_ctx.m_focusParameters[0] = kFocalPlane;
        m_ctx.m_focusParameters[1] = 5.0f;
        m_ctx.m_focusParameters[2] = 2.0f;
        m_ctx.m_focusParameters[3] = 1.0f;
        D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
        m_layer.m_colourTarget = cache.LeaseRenderTarget(kWidth, kHeight, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
        m_layer.m_depthStencil = cache.LeaseDepthStencil(kWidth, kHeight, Platform::Gpu::Format::D32_Float, 1);
        ASSERT_NE(m_layer.m_depthStencil.Get(), nullptr);
        // The right half on the focal plane, the left far behind it: a
        // second depth target's left half copied over.
        m_layer.m_depthStencil->Clear(DofDepthOf(kFocalPlane));
        D3D11::DepthStencilLease far = cache.LeaseDepthStencil(kWidth, kHeight, Platform::Gpu::Format::D32_Float, 1);
        ASSERT_NE(far.Get(), nullptr);
        far->Clear(DofDepthOf(80.0f));
        Platform::Gpu::Box left;
        left.right = kWidth / 2;
        left.bottom = kHeight;
        m_context->CopySubresourceRegion(m_layer.m_depthStencil->m_texture->m_texture.Get(), 0, 0, 0, 0,
                                         far->m_texture->m_texture.Get(), 0, &left);
    }
    void ReleaseEffects() override { m_node.reset(); }

    Image Run(const Image& input)
    {
        FillLayer(input);
        m_renderDevice->SetViewport(0, 0, kWidth, kHeight);
        m_node->Execute(m_ctx, &m_manager);
        return ReadLayer();
    }

    std::unique_ptr<Fwd::Test::Live<DepthOfField>> m_node;
};

// Far pixels are blurred, pixels on the focal plane stay sharp, and the
// result's alpha is 1.
TEST_F(DepthOfFieldGLTest, FarHalfBlursAndTheFocalPlaneStaysSharp)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = DofChecker(1.0f);
    const Image out = Run(input);
    float farChange = 0.0f;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const Texel got = out.At(x, y), want = input.At(x, y);
            ASSERT_TRUE(std::isfinite(got[0])) << x << ", " << y;
            ASSERT_NEAR(got[3], 1.0f, 1e-3f);
            if (x >= kWidth / 2 + 2)
            {
                ASSERT_NEAR(got[0], want[0], 1.0f / 255.0f) << x << ", " << y;
            }
            if (x + 2 < kWidth / 2)
                farChange = std::max(farChange, std::fabs(got[0] - want[0]));
        }
    // The checker's squares of two pixels mix under a blur of about ten.
    EXPECT_GT(farChange, 0.2f);
    const float mid = out.At(8, 16)[0];
    EXPECT_GT(mid, 0.2f);
    EXPECT_LT(mid, 0.8f);
}

TEST_F(DepthOfFieldGLTest, NoBlurrinessOrNoBlendLeavesTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    m_ctx.m_focusParameters[3] = 0.0f;
    const Image input = DofChecker(1.0f);
    ExpectImagesNear(Run(input), input, 1.0f / 255.0f);

    // No blend: the input's colour and its own alpha.
    m_ctx.m_focusParameters[3] = 1.0f;
    m_node->m_blendAmount.m_currentValue = 0.0f;
    const Image translucent = DofChecker(0.5f);
    ExpectImagesNear(Run(translucent), translucent, 1e-6f);
}

// Without a camera the focal range is 0; the effect still gives finite
// colours everywhere, the focal plane's pixels included.
TEST_F(DepthOfFieldGLTest, ZeroFocalRangeStaysFinite)
{
    if (NoDevice())
        GTEST_SKIP();
    m_ctx.m_focusParameters[1] = 0.0f;
    m_ctx.m_focusParameters[2] = 0.0f;
    const Image out = Run(DofChecker(1.0f));
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_TRUE(std::isfinite(out.At(x, y)[c])) << x << ", " << y;
}

// The passes compiled per kernel size and shape gather what the grid walk
// gathers: the circle, the hexagon turned by 30 degrees, and the image
// shape without an image (a turned circle).
TEST_F(DepthOfFieldGLTest, SizedGathersMatchTheGridWalk)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = DofChecker(1.0f);
    m_node->m_sampleShapeRotation.m_currentValue = 30.0f;
    for (int32_t shape : {DepthOfField::kCircle, DepthOfField::kHexagon, DepthOfField::kImage})
    {
        SCOPED_TRACE(shape);
        m_node->m_sampleShape = shape;
        m_node->m_sizedGathers = false;
        const Image walked = Run(input);
        m_node->m_sizedGathers = true;
        const Image sized = Run(input);
        ExpectImagesNear(sized, walked, 1e-3f);
        // The kernel is not a point: the far half is blurred either way.
        EXPECT_GT(std::fabs(sized.At(8, 16)[0] - input.At(8, 16)[0]), 0.05f);
    }
}

} // namespace
} // namespace Halvenmark::Fwd::DepthOfFieldGLTests
