#include "Fwd/GlobalIllumination/PointCacheNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Text/BitmapText.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

// The point cache's statistics overlay drawn on the software rasteriser,
// the settings its points are lit with, and how often a cache that is not
// dynamic regenerates.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kSize = 64;

TEST(PointCacheOverlayTest, TheLineNamesTheRequestedPointsAndTheCapacity)
{
    struct Case
    {
        uint32_t requested, capacity;
        const char* text;
    };
    for (const Case& c : {Case{0, 0, "0 req, 0 buffer"}, Case{1234, 3u << 20, "1234 req, 3145728 buffer"},
                          Case{8388608, 8388608, "8388608 req, 8388608 buffer"}})
        EXPECT_EQ(PointCacheNode::OverlayText(c.requested, c.capacity), c.text);
}

class PointCacheOverlayGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<PointCacheNode>();
        m_node->m_shader = m_node->GetShader();
        ASSERT_NE(m_node->m_shader, nullptr);
        m_node->m_endTime = 100000;
    }

    void TearDown() override
    {
        m_node.reset();
        if (m_context)
            m_context->ClearState();
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    RenderContext m_ctx;
    std::unique_ptr<PointCacheNode> m_node;
};

// The point view's callback darkens what is drawn by half and writes the
// statistics line in light green near the bottom; it lets the points draw.
TEST_F(PointCacheOverlayGLTest, ThePointViewDarkensTheViewAndWritesTheStatistics)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_node->m_showPoints = 1;
    m_node->m_debugRenderLevel = 0;
    m_node->m_readBackPointCount = 1234;
    RenderManager manager;
    m_node->SubmitRenderJobs(m_ctx, &manager);
    ASSERT_EQ(manager.m_effectElements.GetCount(), 1);
    auto* element = static_cast<EffectRenderElement*>(manager.m_effectElements[0]);
    ASSERT_NE(element->m_callback, nullptr);
    EXPECT_NE(m_node->m_shader->GetTechniqueByName("ClearBg"), nullptr) << m_node->m_shader->GetLastError();

    D3D11::RenderTarget* target = Cache().GetRenderTarget(kSize, kSize, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(target, nullptr);
    target->Clear(0.8f, 0.8f, 0.8f, 1.0f);
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&target, 1, nullptr, false));
    RenderContext ctx;
    ctx.UpdateViewProjection();
    EXPECT_TRUE(element->m_callback(element->m_callbackData, element, ctx, &manager, 0, m_node->m_shader));
    const std::vector<uint8_t> pixels = Read(*target->m_texture);
    EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    Cache().UnlockRenderTarget(target);
    ASSERT_EQ(pixels.size(), size_t(kSize) * kSize * 4);
    ASSERT_NE(m_node->GetOverlayText(), nullptr);
    // Render emptied the queue.
    EXPECT_TRUE(m_node->GetOverlayText()->GetQueue().empty());

    auto at = [&](uint32_t x, uint32_t y) { return &pixels[(size_t(y) * kSize + x) * 4]; };
    // Far from the text (the top half): 0.8 x (1 - 0.5), alpha 0.5 + 1 held at 1.
    for (uint32_t y : {1u, 10u, 20u})
        for (uint32_t x : {1u, 32u, 62u})
        {
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(at(x, y)[c], 102, 2) << "channel " << c;
            EXPECT_EQ(at(x, y)[3], 255);
        }
    // The line starts at x = -0.4 (pixel 19) on the bottom row band: some of
    // its pixels are the text's green, none lie left of its start.
    uint32_t green = 0;
    for (uint32_t y = kSize / 2; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            const uint8_t* p = at(x, y);
            if (p[1] > 180 && p[1] > p[0] + 40 && p[1] > p[2] + 40)
            {
                ++green;
                EXPECT_GE(x, 18u) << "row " << y;
            }
        }
    EXPECT_GT(green, 0u);
    for (uint32_t x = 0; x < 16; ++x)
        EXPECT_NEAR(at(x, kSize - 4)[1], 102, 2) << "column " << x;
}

// Without "Show Points" the overlay draws nothing and makes no text.
TEST_F(PointCacheOverlayGLTest, NoOverlayWithoutShowPoints)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* target = Cache().GetRenderTarget(kSize, kSize, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(target, nullptr);
    target->Clear(0.8f, 0.8f, 0.8f, 1.0f);
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&target, 1, nullptr, false));
    RenderContext ctx;
    ctx.UpdateViewProjection();
    m_node->DrawOverlay(ctx);
    const std::vector<uint8_t> pixels = Read(*target->m_texture);
    EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    Cache().UnlockRenderTarget(target);
    EXPECT_EQ(m_node->GetOverlayText(), nullptr);
    EXPECT_NEAR(pixels[(size_t(kSize / 2) * kSize + kSize / 2) * 4], 204, 1);
}

// The layer the points are lit through: explicit 512 x 512, full resolution,
// single-sampled, no camera but the context's camera position, transparent
// clear, deferred and lit, no specular term, ordered at -100.
TEST_F(PointCacheOverlayGLTest, TheLightingLayerTakesItsSettings)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_ctx.m_cameraPosition = Core::Vector3(1.0f, 2.0f, 3.0f);
    m_node->ConfigureLightingLayer(m_ctx);
    const RenderLayer& layer = m_node->GetLightingLayer();
    EXPECT_EQ(layer.m_width, 512u);
    EXPECT_EQ(layer.m_height, 512u);
    EXPECT_EQ(layer.GetWidth(m_ctx), 512u);
    EXPECT_FALSE(layer.m_halfResolution);
    EXPECT_FALSE(layer.m_multisampled);
    EXPECT_EQ(layer.m_camera, nullptr);
    EXPECT_EQ(layer.m_cameraPosition[0], 1.0f);
    EXPECT_EQ(layer.m_cameraPosition[1], 2.0f);
    EXPECT_EQ(layer.m_cameraPosition[2], 3.0f);
    for (float channel : layer.m_clearColour)
        EXPECT_EQ(channel, 0.0f);
    EXPECT_EQ(layer.m_ownerNode, m_node.get());
    EXPECT_TRUE(layer.m_deferred);
    EXPECT_EQ(layer.m_lightingEnabled, 1);
    EXPECT_TRUE(layer.m_gbufferValid);
    EXPECT_EQ(layer.m_specularScale, 0.0f);
    EXPECT_EQ(layer.m_compositionKey, -100.0f);
}

// A cache that is not dynamic generates once, keeps its points while the
// node moves, and generates once more after a reset (what a reset event or
// leaving the time range does through the wrapper). The grid placement,
// taken at each generation, shows when one ran.
TEST_F(PointCacheOverlayGLTest, ACacheThatIsNotDynamicRebuildsOnceAfterAReset)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    RenderManager manager;
    RenderLayer layer;
    manager.m_renderLayers.Add(&layer);
    m_node->m_dynamic = 0;
    // No capacity: each generation places the grid and draws nothing.
    m_node->m_maxPoints = 0;
    auto frame = [&](float x) {
        m_node->m_worldMatrix.SetIdentity();
        m_node->m_worldMatrix.m[3][0] = x;
        m_node->GeneratePointCache(m_ctx, &manager);
        return m_node->m_gridToWorld.m[3][0];
    };
    EXPECT_EQ(frame(1.0f), 1.0f);
    EXPECT_EQ(m_node->m_pointsGenerated, 1);
    EXPECT_EQ(frame(2.0f), 1.0f);
    EXPECT_EQ(frame(3.0f), 1.0f);
    m_node->ResetState();
    EXPECT_EQ(m_node->m_pointsGenerated, 0);
    EXPECT_EQ(frame(4.0f), 4.0f);
    EXPECT_EQ(frame(5.0f), 4.0f);
    // A dynamic cache follows the node every frame.
    m_node->m_dynamic = 1;
    EXPECT_EQ(frame(6.0f), 6.0f);
    EXPECT_EQ(frame(7.0f), 7.0f);
    manager.m_renderLayers.Clear();
}

} // namespace
} // namespace Halvenmark::Fwd
