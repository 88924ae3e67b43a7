#include "Fwd/Particles/Renderers/ParticleGPULineRenderNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Particles/LineTargetRow.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Particles/TraversalCountingChild.h"
#include "Scenegraph/Graph/Node.h"

// The line renderer on the software rasteriser: particles written by the
// test, one draw into a 32 x 32 target through an orthographic camera, and
// the pixels compared with where and how bright the segments must be.

namespace Halvenmark::Fwd {
namespace {

using Test::CountingChild;
using Test::kLineTargetSize;
using Test::kRow;
using Test::kRowY;

constexpr uint32_t kCapacity = 64;

class ParticleLineRenderGLTest : public Test::ParticleRenderGLTest
{
protected:
    void SetUp() override
    {
        ParticleRenderGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_renderer = std::make_unique<ParticleGPULineRenderNode>();
        ASSERT_NE(m_renderer->GetBuiltInShader(), nullptr);
        ASSERT_EQ(m_renderer->GetBuiltInShader()->GetLastError(), "");
        MakeSystem(kCapacity);
        BindTarget(kLineTargetSize, kLineTargetSize);
    }

    void TearDown() override
    {
        m_renderer.reset();
        ParticleRenderGLTest::TearDown();
    }

    // Uploads the particles, hands the state over and draws the main pass.
    void Draw()
    {
        UploadParticles();
        m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
        m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
        ReadTarget();
    }

    uint32_t LitPixels() const
    {
        uint32_t lit = 0;
        for (uint32_t y = 0; y < m_height; ++y)
            for (uint32_t x = 0; x < m_width; ++x)
                lit += Channel(x, y, 0) > 0 ? 1 : 0;
        return lit;
    }

    std::unique_ptr<ParticleGPULineRenderNode> m_renderer;
};

TEST_F(ParticleLineRenderGLTest, ThinSegmentJoinsASlotToTheNextAlongOneRow)
{
    if (NoDevice())
        GTEST_SKIP();
    Place(10, -0.8f, kRowY, 0.0f);
    Place(11, 0.8f, kRowY, 0.0f);
    Draw();
    // Pixel centres from -0.78 to 0.78: columns 3 to 28.
    EXPECT_GE(LitInRow(kRow), 25u);
    EXPECT_LE(LitInRow(kRow), 27u);
    EXPECT_EQ(LitPixels(), LitInRow(kRow));
    EXPECT_EQ(Channel(16, kRow, 0), 255);
}

// Which pairs of slots 20 and 21 get a segment: both alive, both in the
// rendered-emitter mask (bit material mod 32 of its low word) and nearer
// than 1000 units.
TEST_F(ParticleLineRenderGLTest, SegmentNeedsBothEndsAliveInTheMaskAndNear)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        float lifeA, lifeB;
        uint32_t materialB;
        float xB;
        bool drawn;
    };
    const Case cases[] = {
        {"both alive", 0.5f, 0.5f, 1, 0.8f, true},
        {"first dead", 0.0f, 0.5f, 1, 0.8f, false},
        {"second dead", 0.5f, 0.0f, 1, 0.8f, false},
        {"second dying", 0.5f, -0.2f, 1, 0.8f, false},
        {"second outside the mask", 0.5f, 0.5f, 2, 0.8f, false},
        {"material 33 tests bit 1 of the low word", 0.5f, 0.5f, 33, 0.8f, true},
        {"999 units apart", 0.5f, 0.5f, 1, 998.2f, true},
        {"1000 units apart", 0.5f, 0.5f, 1, 999.2f, false},
    };
    ParticleGPUEmitterNode emitter;
    emitter.m_materialIndex = 1;
    m_renderer->m_renderedEmitters.AddNode(&emitter);
    ASSERT_EQ(m_renderer->GetRenderedEmitterMask(), 2u);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BindTarget(kLineTargetSize, kLineTargetSize);
        Place(20, -0.8f, kRowY, 0.0f, c.lifeA);
        Place(21, c.xB, kRowY, 0.0f, c.lifeB);
        m_particles[20].material = 1;
        m_particles[21].material = c.materialB;
        Draw();
        if (c.drawn)
            EXPECT_GE(LitInRow(kRow), 20u);
        else
            EXPECT_EQ(LitPixels(), 0u);
    }
    m_renderer->m_renderedEmitters.ClearNodes();
}

// The last slot has no partner in next-particle mode, even when the buffer
// behind it holds live-looking data; in origin mode it draws to the origin
// like every slot.
TEST_F(ParticleLineRenderGLTest, LastSlotDrawsOnlyInOriginMode)
{
    if (NoDevice())
        GTEST_SKIP();
    Place(kCapacity - 1, 0.8f, kRowY, 0.0f);
    Draw();
    EXPECT_EQ(LitPixels(), 0u);

    BindTarget(kLineTargetSize, kLineTargetSize);
    m_renderer->m_lineOriginMode = ParticleGPULineRenderNode::kOriginMode;
    Draw();
    // From x = 0.8 to the origin: columns 16 to 28.
    EXPECT_GE(LitInRow(kRow), 12u);
    EXPECT_LE(LitInRow(kRow), 14u);
    EXPECT_EQ(Channel(4, kRow, 0), 0);
    EXPECT_EQ(Channel(20, kRow, 0), 255);
}

TEST_F(ParticleLineRenderGLTest, OriginModeDrawsToTheSystemOriginOrTheConnectedNode)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_lineOriginMode = ParticleGPULineRenderNode::kOriginMode;
    // Three particles each with their own line to the origin.
    Place(3, 0.8f, kRowY, 0.0f);
    Place(7, -0.8f, kRowY, 0.0f);
    Place(9, 0.0f, 0.8f, 0.0f);
    Draw();
    EXPECT_GE(LitInRow(kRow), 25u);
    EXPECT_GE(LitInColumn(15) + LitInColumn(16), 12u);
    EXPECT_EQ(Channel(16, 28, 0), 0);

    // A connected node moves the origin to its world position.
    Scenegraph::Node origin;
    origin.m_worldMatrix.SetTranslation(0.8f, 0.8f, 0.0f);
    m_renderer->m_lineOrigin.AddNode(&origin);
    for (uint32_t slot : {3u, 7u, 9u})
        m_particles[slot].position.w = 0.0f;
    Place(3, 0.8f, -0.8f, 0.0f);
    BindTarget(kLineTargetSize, kLineTargetSize);
    Draw();
    // A vertical line in column 28 from row 3 to row 28.
    EXPECT_GE(LitInColumn(28), 25u);
    EXPECT_EQ(LitPixels(), LitInColumn(28));
    m_renderer->m_lineOrigin.ClearNodes();
}

// Colour = material colour x particle colour, alpha x "Particle Alpha" x a
// smoothstepped fade over the first and last tenth of the life.
TEST_F(ParticleLineRenderGLTest, ColourIsMaterialTimesParticleWithTheLifeFade)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float life;
        float particleAlpha;
        float alpha;
    };
    const Case cases[] = {
        {0.5f, 1.0f, 1.0f},  // mid-life: no fade
        {0.95f, 1.0f, 0.5f}, // t = 0.05 of a 0.1 fade-in: smoothstep(0.5)
        {0.5f, 0.5f, 0.5f},
        {0.03f, 1.0f, 0.216f}, // t = 0.97: f = 0.3 into the fade-out, smoothstepped
    };
    const float material[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    for (int c = 0; c < 4; ++c)
        m_buffers->m_materials[1].m_colour[c] = material[c];
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.life);
        BindTarget(kLineTargetSize, kLineTargetSize);
        m_renderer->m_particleAlpha.m_currentValue = c.particleAlpha;
        Place(30, -0.8f, kRowY, 0.0f, c.life);
        Place(31, 0.8f, kRowY, 0.0f, c.life);
        m_particles[30].colour[1] = 0.5f;
        m_particles[31].colour[1] = 0.5f;
        Draw();
        // Alpha blending over black: each channel is colour x alpha.
        const float expected[3] = {1.0f * c.alpha, 0.25f * c.alpha, 0.25f * c.alpha};
        for (uint32_t channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(Channel(16, kRow, channel), expected[channel] * 255.0f, 2.5f) << channel;
    }
}

// Thick lines are quads of half width thickness x master size / 180 with
// alpha (1 - |u|)^2 across them.
TEST_F(ParticleLineRenderGLTest, ThickLinesCoverAQuadOfTheSetWidth)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float thickness;
        float sizeScale;
        float halfWidth;
    };
    const Case cases[] = {{45.0f, 1.0f, 0.25f}, {22.5f, 2.0f, 0.25f}, {27.0f, 1.0f, 0.15f}};
    m_renderer->m_useThickLines = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.thickness);
        BindTarget(kLineTargetSize, kLineTargetSize);
        m_renderer->m_lineThickness.m_currentValue = c.thickness;
        m_buffers->m_sizeScale = c.sizeScale;
        Place(40, -0.8f, 0.0f, 0.0f);
        Place(41, 0.8f, 0.0f, 0.0f);
        Draw();
        const float halfWidth = c.halfWidth * 1.000080f; // 0.005556 x 180
        uint32_t covered = 0;
        for (uint32_t y = 0; y < kLineTargetSize; ++y)
        {
            const float u = std::fabs(PixelY(y)) / halfWidth;
            const float expected = u < 1.0f ? (1.0f - u) * (1.0f - u) * 255.0f : 0.0f;
            EXPECT_NEAR(Channel(16, y, 0), expected, 3.0f) << "row " << y;
            covered += u < 1.0f ? 1 : 0;
        }
        EXPECT_EQ(LitInColumn(16), covered);
        // The quad ends at the particles: columns 0-2 and 29-31 stay dark.
        EXPECT_EQ(LitInColumn(1) + LitInColumn(30), 0u);
    }
}

// The frame's own road: submission fills the shader in use and queues the
// jobs and the element, the post-lighting job sorts, the element draws.
TEST_F(ParticleLineRenderGLTest, TheFrameDrawsThroughTheJobsAndTheRenderElement)
{
    if (NoDevice())
        GTEST_SKIP();
    Place(10, -0.8f, kRowY, 0.0f);
    Place(11, 0.8f, kRowY, 0.0f);
    UploadParticles();
    m_manager->ResetFrame();
    Fwd::RenderPass* mainPass = m_manager->GetOrCreateRenderPass(ParticleGPURenderNode::kMainPass);
    ASSERT_NE(mainPass, nullptr);
    m_renderer->SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(m_renderer->m_shader, m_renderer->GetBuiltInShader());
    ASSERT_EQ(m_manager->m_particleElements.GetCount(), 1);
    ASSERT_EQ(mainPass->m_preJobs.GetCount(), 1);
    EXPECT_EQ(m_manager->m_postRenderJobs.GetCount(), 1);

    m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
    mainPass->m_preJobs[0]->Execute(m_ctx, m_manager.get());
    ASSERT_NE(m_renderer->GetDepthSorter().GetSortedIndexBuffer(), nullptr);
    // Both live slots are in the sorted list (nearest first or last, the
    // two are at the same depth).
    const std::vector<uint32_t> sorted = ReadBuffer<uint32_t>(m_renderer->GetDepthSorter().GetSortedIndexBuffer());
    ASSERT_GE(sorted.size(), 2u);
    EXPECT_EQ(std::min(sorted[0], sorted[1]), 10u);
    EXPECT_EQ(std::max(sorted[0], sorted[1]), 11u);

    auto* element = static_cast<GPUParticleRenderElement*>(m_manager->m_particleElements[0]);
    ASSERT_TRUE(element->TakesPartInPass(ParticleGPURenderNode::kMainPass, m_ctx));
    element->Draw(m_ctx, m_manager.get(), ParticleGPURenderNode::kMainPass);
    ReadTarget();
    EXPECT_GE(LitInRow(kRow), 25u);
    m_manager->ResetFrame();
}

TEST_F(ParticleLineRenderGLTest, NothingIsDrawnWithoutStateOrInTheShadowPass)
{
    if (NoDevice())
        GTEST_SKIP();
    Place(0, -0.8f, kRowY, 0.0f);
    Place(1, 0.8f, kRowY, 0.0f);
    UploadParticles();
    m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
    m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
    EXPECT_TRUE(m_renderer->RendersInPass(ParticleGPURenderNode::kShadowPass));
    m_renderer->Render(m_ctx, ParticleGPURenderNode::kShadowPass);
    m_renderer->m_castShadows = 0;
    EXPECT_FALSE(m_renderer->RendersInPass(ParticleGPURenderNode::kShadowPass));
    ReadTarget();
    EXPECT_EQ(LitPixels(), 0u);
}

TEST(ParticleLineRenderNodeTest, ChildLightsAreOnlyEvaluatedOtherChildrenRender)
{
    ParticleGPULineRenderNode renderer;
    CountingChild light(true), other(false);
    renderer.AddChild(&light);
    renderer.AddChild(&other);
    RenderContext ctx;
    renderer.RenderChildren(nullptr, ctx, nullptr);
    EXPECT_EQ(light.renders, 0);
    EXPECT_EQ(light.evaluations, 1);
    EXPECT_EQ(other.renders, 1);
    EXPECT_EQ(other.evaluations, 0);
    renderer.RemoveChild(&light);
    renderer.RemoveChild(&other);
    // Inputs and envelopes in their order.
    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(renderer.GetInputs(inputs, 8), 2);
    EXPECT_STREQ(inputs[0]->GetName(), "Line Origin");
    EXPECT_STREQ(inputs[1]->GetName(), "Rendered Emitters");
    Core::Envelope* envelopes[64] = {};
    const int32_t count = renderer.GetEnvelopes(envelopes, 64);
    ASSERT_GE(count, 8);
    EXPECT_EQ(envelopes[count - 8], &renderer.m_luminanceRandomness);
    EXPECT_EQ(envelopes[count - 6], &renderer.m_lineThickness);
    EXPECT_EQ(envelopes[count - 1], &renderer.m_depthBias);
    EXPECT_EQ(renderer.GetNodeTypeId(), ParticleGPURenderNode().GetNodeTypeId());
}

} // namespace
} // namespace Halvenmark::Fwd
