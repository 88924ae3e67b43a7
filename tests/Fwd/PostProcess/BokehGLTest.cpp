#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/LiveNode.h"
#include "Fwd/PostProcess/Lens/BokehDepthOfFieldPostProcess.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/Render/BaseShader.h"

// The bokeh depth of field on the software rasteriser: a sharp layer comes
// through, and bright dots far behind the focal plane become sprites only
// when there is a bokeh image to draw them with.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::BokehGLTests {
namespace {

using StylisationTesting::ExpectImagesNear;
using StylisationTesting::Image;
using StylisationTesting::Texel;

constexpr uint32_t kWidth = 64, kHeight = 32;
constexpr float kNear = 0.1f, kFar = 100.0f, kFocalPlane = 10.0f;

float BokehDepthOf(float z)
{
    const float x = kFar / (kFar - kNear), y = -kNear * kFar / (kFar - kNear);
    return x + y / z;
}

// A dim layer with bright 2 x 2 dots.
Image BokehDots()
{
    Image image(kWidth, kHeight, {0.1f, 0.1f, 0.1f, 1.0f});
    for (uint32_t y : {8u, 20u})
        for (uint32_t x : {10u, 30u, 50u})
            for (uint32_t k = 0; k < 4; ++k)
                image.Set(x + (k & 1), y + (k >> 1), {5.0f, 4.0f, 3.0f, 1.0f});
    return image;
}

class BokehGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<Fwd::Test::Live<BokehDepthOfFieldPostProcess>>();
        m_node->m_blurSize.m_currentValue = 20.0f;
        m_node->m_differenceThreshold.m_currentValue = 0.05f;
        m_node->m_luminanceThreshold.m_currentValue = 2.0f;
        m_ctx.m_nearClip = kNear;
        m_ctx.m_farClip = kFar;
        m_ctx.m_focusParameters[0] = kFocalPlane;
        m_ctx.m_focusParameters[1] = 5.0f;
        m_ctx.m_focusParameters[2] = 2.0f;
        m_ctx.m_focusParameters[3] = 1.0f;
        m_layer.m_depthStencil = m_renderDevice->m_renderTargetCache->LeaseDepthStencil(
            kWidth, kHeight, Platform::Gpu::Format::D32_Float, 1);
        ASSERT_NE(m_layer.m_depthStencil.Get(), nullptr);
    }
    void ReleaseEffects() override
    {
        m_node.reset();
        m_bokeh.Reset();
    }

    Image Run(const Image& input, float depth)
    {
        m_layer.m_depthStencil->Clear(depth);
        FillLayer(input);
        m_renderDevice->SetViewport(0, 0, kWidth, kHeight);
        m_node->Execute(m_ctx, &m_manager);
        return ReadLayer();
    }

    // The sum of the sprite composite kept for the next frame.
    float SpriteEnergy()
    {
        D3D11::RenderTarget* sprites = m_node->PreviousSprites();
        if (!sprites)
            return -1.0f;
        const std::vector<uint8_t> bytes = Read(*sprites->m_texture);
        // RGBA16F halves.
        std::vector<uint16_t> halves(bytes.size() / 2);
        std::memcpy(halves.data(), bytes.data(), halves.size() * 2);
        float energy = 0.0f;
        for (uint16_t h : halves)
        {
            const int32_t exponent = (h >> 10) & 0x1F;
            const float mantissa = float(h & 0x3FF) / 1024.0f;
            const float magnitude =
                exponent == 0 ? mantissa * std::ldexp(1.0f, -14) : (1.0f + mantissa) * std::ldexp(1.0f, exponent - 15);
            energy += std::fabs(magnitude);
        }
        return energy;
    }

    std::unique_ptr<Fwd::Test::Live<BokehDepthOfFieldPostProcess>> m_node;
    Core::Ref<D3D11::Texture> m_bokeh;
};

// On the focal plane nothing is blurred or splatted: the layer comes back
// (through the linear-light round trip) with alpha 1; a reset drops the
// kept sprites, so the next frame has no feedback.
TEST_F(BokehGLTest, SharpLayerComesThroughAndResetDropsTheFeedback)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = BokehDots();
    Image want = input;
    ExpectImagesNear(Run(input, BokehDepthOf(kFocalPlane)), want, 5e-3f * 5.0f);
    EXPECT_NE(m_node->PreviousSprites(), nullptr);
    m_node->ResetState();
    EXPECT_EQ(m_node->PreviousSprites(), nullptr);
}

TEST_F(BokehGLTest, FarBrightDotsBecomeSpritesOnlyWithABokehImage)
{
    if (NoDevice())
        GTEST_SKIP();
    // Sprites must cover more than three pixels of this small layer.
    m_node->m_blurSize.m_currentValue = 50.0f;
    const Image input = BokehDots();
    (void)Run(input, BokehDepthOf(80.0f));
    EXPECT_EQ(SpriteEnergy(), 0.0f) << "without a bokeh image the sprites add nothing";

    m_bokeh = MakeTexture(Image(16, 16, {1.0f, 1.0f, 1.0f, 1.0f}));
    m_node->m_bokehTexture = m_bokeh.Get();
    m_node->ResetState();
    const Image out = Run(input, BokehDepthOf(80.0f));
    EXPECT_GT(SpriteEnergy(), 1.0f);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_TRUE(std::isfinite(out.At(x, y)[c])) << x << ", " << y;
}

} // namespace
} // namespace Halvenmark::Fwd::BokehGLTests
