#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Temporal/TemporalAntialiasPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"

// The temporal resolve on the software rasteriser: without a history the
// frame passes as it is; with one it blends in at the softness's weight,
// inside the colour range of each pixel's neighbourhood.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::TemporalAntialiasGLTests {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kSide = 16;

struct Texel
{
    float r, g, b, a;
};

class TemporalAntialiasGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_ctx.m_renderManager = &m_manager;
        m_manager.AddRenderLayer(&m_layer);
        m_ctx.m_currentRenderLayer = &m_layer;
        m_renderDevice->SetViewport(0, 0, kSide, kSide);
        m_node = std::make_unique<TemporalAntialiasPostProcess>();
        m_node->m_softness.m_currentValue = 0.5f;
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            m_manager.ResetFrame();
            m_context->ClearState();
            m_node.reset();
            m_layer.ReleaseTargets();
            m_layer.m_compositionBuffer.Reset();
        }
        D3D11GLTest::TearDown();
    }

    // One resolve of the layer showing `texels`, read back.
    std::vector<Texel> Resolve(const std::vector<Texel>& texels)
    {
        m_layer.m_compositionBuffer =
            m_renderDevice->m_renderTargetCache->LeaseRenderTarget(kSide, kSide, Format::R32G32B32A32_Float, 1);
        std::vector<Texel> out(size_t(kSide) * kSide);
        if (!m_layer.m_compositionBuffer)
        {
            ADD_FAILURE() << "no layer image";
            return out;
        }
        m_context->UpdateSubresource(m_layer.m_compositionBuffer->m_texture->m_texture.Get(), 0, nullptr,
                                     texels.data(), kSide * sizeof(Texel), 0);
        m_node->Execute(m_ctx, &m_manager);
        const std::vector<uint8_t> bytes = Read(*m_layer.m_compositionBuffer->m_texture);
        if (bytes.size() == out.size() * sizeof(Texel))
            std::memcpy(out.data(), bytes.data(), bytes.size());
        else
            ADD_FAILURE() << "read " << bytes.size() << " bytes";
        return out;
    }

    std::unique_ptr<TemporalAntialiasPostProcess> m_node;
    RenderManager m_manager;
    RenderLayer m_layer;
    RenderContext m_ctx;
};

std::vector<Texel> Grey(float value)
{
    return std::vector<Texel>(size_t(kSide) * kSide, Texel{value, value, value, 1.0f});
}

// 0.2 and 0.8 in a checkerboard: every pixel's neighbourhood spans both.
std::vector<Texel> Checkerboard()
{
    std::vector<Texel> texels(size_t(kSide) * kSide);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
        {
            const float v = (x + y) % 2 == 0 ? 0.2f : 0.8f;
            texels[size_t(y) * kSide + x] = {v, v, v, 1.0f};
        }
    return texels;
}

TEST_F(TemporalAntialiasGLTest, TheFirstFrameHasNoHistoryAndPassesAsItIs)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::vector<Texel> in = Checkerboard();
    const std::vector<Texel> out = Resolve(in);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i].r, in[i].r, 1e-6f) << i;
    ASSERT_NE(m_node->GetHistory(), nullptr);
    EXPECT_EQ(m_node->GetHistory()->m_desc.format, Format::R16G16B16A16_Float);
}

// A grey history under a checkerboard: the history lies inside every
// pixel's range, so each pixel moves 0.875 of the way to it.
TEST_F(TemporalAntialiasGLTest, TheHistoryBlendsInAtTheSoftnessWeight)
{
    if (NoDevice())
        GTEST_SKIP();
    (void)Resolve(Grey(0.5f));
    const std::vector<Texel> in = Checkerboard();
    const std::vector<Texel> out = Resolve(in);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i].r, in[i].r + 0.875f * (0.5f - in[i].r), 2e-3f) << i;
}

TEST_F(TemporalAntialiasGLTest, AResetOrASizeChangeDropsTheHistory)
{
    if (NoDevice())
        GTEST_SKIP();
    (void)Resolve(Grey(0.5f));
    m_node->ResetState();
    EXPECT_EQ(m_node->GetHistory(), nullptr);
    const std::vector<Texel> in = Checkerboard();
    const std::vector<Texel> out = Resolve(in);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i].r, in[i].r, 1e-6f) << i;
}

} // namespace
} // namespace Halvenmark::Fwd::TemporalAntialiasGLTests
