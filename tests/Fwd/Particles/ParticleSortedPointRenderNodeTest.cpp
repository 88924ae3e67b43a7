/*
 * Calls the static helpers of `ParticleGPUSortedPointRenderNode` with fixed inputs, then builds
 * renderers on the stack and switches their settings to see what is drawn, in which pass and with
 * which technique. No graphics device is set up. Within a test the settings accumulate, so the
 * order of the assignments is part of what is checked. The last test sends log output through
 * `Capture` and `g_lines` into a local vector.
 */
#include <gtest/gtest.h>

#include "Fwd/Particles/Renderers/ParticleGPUSortedPointRenderNode.h"

#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Particles/TraversalCountingChild.h"
#include "Fwd/Render/RenderManager.h"
#include "Scenegraph/Graph/Node.h"

// How the sorted point renderer's settings become its draw parameters.

namespace Halvenmark::Fwd {
namespace {

using Renderer = ParticleGPUSortedPointRenderNode;
using Test::CountingChild;

TEST(ParticleSortedPointRenderNodeTest, TheTimeDeltaStaysWithinItsBounds)
{
    // Each row is input and expected result. Zero and negative steps rise to 1/300 s, half a
    // second drops to 0.1 s, and 0.05 lies between the bounds and passes unchanged.
    const float cases[][2] = {{0.0f, 0.0033333334f}, {-1.0f, 0.0033333334f}, {0.5f, 0.1f}, {0.05f, 0.05f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(Renderer::DrawTimeDelta(c[0]), c[1]) << c[0];
}

TEST(ParticleSortedPointRenderNodeTest, PixelLimitsBecomeSharesOfTheViewport)
{
    // With the pixel flag set, the minimum is divided by the viewport width and the maximum by its
    // height, so the two limits use different axes.
    const Renderer::Float2 pixels = Renderer::SizeLimits(0.5f, 1.0f, 1.0f, true, 1920, 1080);
    EXPECT_FLOAT_EQ(pixels.x, 0.5f / 1920.0f);
    EXPECT_FLOAT_EQ(pixels.y, 1.0f / 1080.0f);
    // Without the flag the viewport has no effect and the third argument multiplies both limits:
    // 0.5 * 2 = 1 and 1 * 2 = 2.
    const Renderer::Float2 scaled = Renderer::SizeLimits(0.5f, 1.0f, 2.0f, false, 1920, 1080);
    EXPECT_FLOAT_EQ(scaled.x, 1.0f);
    EXPECT_FLOAT_EQ(scaled.y, 2.0f);
}

TEST(ParticleSortedPointRenderNodeTest, AnimationFramesAreClampedToTheSheet)
{
    // A 4 by 2 sheet has 8 frames, but only with both flags set; with either one off the count
    // falls to 1.
    EXPECT_EQ(Renderer::FrameCount(true, true, 4, 2), 8);
    EXPECT_EQ(Renderer::FrameCount(false, true, 4, 2), 1);
    EXPECT_EQ(Renderer::FrameCount(true, false, 4, 2), 1);
    // The end frame is cut down to a whole number, 3.7 to 3, and held in 0 to 8. The upper bound
    // is the count itself, one more than the last zero-based frame.
    EXPECT_EQ(Renderer::EndFrame(-1.0f, 8), 0);
    EXPECT_EQ(Renderer::EndFrame(20.0f, 8), 8);
    EXPECT_EQ(Renderer::EndFrame(3.7f, 8), 3);
    EXPECT_EQ(Renderer::LoopFrame(5.0f, 3), 2);
    // A sheet without frames has to give frame 0, not divide by the count.
    EXPECT_EQ(Renderer::LoopFrame(1.0f, 0), 0);
    EXPECT_FLOAT_EQ(Renderer::FractionToUse(1.5f), 1.0f);
    EXPECT_FLOAT_EQ(Renderer::FractionToUse(-0.5f), 0.0f);
}

TEST(ParticleSortedPointRenderNodeTest, OnlyPointsAndSpritesWhileVisibleAreDrawn)
{
    Renderer renderer;
    EXPECT_TRUE(renderer.DrawsAnything());
    renderer.m_renderGeometryType = 2;
    EXPECT_FALSE(renderer.DrawsAnything());
    renderer.m_renderGeometryType = 0;
    // Visibility is compared with a small threshold, not with zero: 0.0005 already counts as
    // hidden.
    renderer.m_visible.m_currentValue = 0.0005f;
    EXPECT_FALSE(renderer.DrawsAnything());
    renderer.m_visible.m_currentValue = 1.0f;
    renderer.m_particleUseAmount.m_currentValue = 0.0f;
    EXPECT_FALSE(renderer.DrawsAnything());
    // The shadow pass is drawn while shadows are cast.
    EXPECT_TRUE(renderer.RendersInPass(ParticleGPURenderNode::kShadowPass));
    // The use amount is still 0 here, so `DrawsAnything` is false while both passes are accepted.
    // `RendersInPass` answers for the pass alone, and a caller needs both answers.
    renderer.m_castShadows = 0;
    EXPECT_FALSE(renderer.RendersInPass(ParticleGPURenderNode::kShadowPass));
    EXPECT_TRUE(renderer.RendersInPass(ParticleGPURenderNode::kMainPass));
    EXPECT_NE(renderer.m_preRender, nullptr);
}

TEST(ParticleSortedPointRenderNodeTest, ChildLightsAreEvaluatedNotRendered)
{
    Renderer renderer;
    CountingChild light(true);
    CountingChild other(false);
    renderer.AddChild(&light);
    renderer.AddChild(&other);
    RenderContext ctx;
    renderer.RenderChildren(nullptr, ctx, nullptr);
    EXPECT_EQ(light.renders, 0);
    EXPECT_EQ(light.evaluations, 1);
    EXPECT_EQ(other.renders, 1);
    EXPECT_EQ(other.evaluations, 0);
    // The children are destroyed before the renderer, being declared after it, so they are
    // detached while their addresses are still valid.
    renderer.ClearChildren();
}

TEST(ParticleSortedPointRenderNodeTest, SortCellsGrowWithTheParticlesUpToTheirCap)
{
    EXPECT_EQ(Renderer::SortCellCount(0), 4096u);
    EXPECT_EQ(Renderer::SortCellCount(1023), 4096u);
    // The step falls exactly at 1024 particles: 1023 still gives 4096 cells, 1024 gives 8192.
    EXPECT_EQ(Renderer::SortCellCount(1024), 8192u);
    EXPECT_EQ(Renderer::SortCellCount(1u << 20), 262144u);
    // The largest 32-bit count must also end at the cap; arithmetic that wrapped around would give
    // a small cell count instead.
    EXPECT_EQ(Renderer::SortCellCount(0xFFFFFFFFu), 262144u);
}

TEST(ParticleSortedPointRenderNodeTest, TheDrawTechniqueFollowsTheSettings)
{
    Renderer renderer;
    EXPECT_STREQ(renderer.DrawTechnique(false, false), "RenderPointsVS");
    // With both flags set the first one wins; the lighting texture technique appears only when the
    // second is set alone.
    EXPECT_STREQ(renderer.DrawTechnique(true, true), "RenderPointsShadowedVS");
    EXPECT_STREQ(renderer.DrawTechnique(false, true), "RenderPointsLightingTextureVS");
    renderer.m_dofAmount.m_currentValue = 0.5f;
    EXPECT_STREQ(renderer.DrawTechnique(false, false), "RenderPointsDofVS");
    // The depth of field amount is still 0.5, so this shows pixel mode taking precedence over it.
    renderer.m_pixelMode = 1;
    EXPECT_STREQ(renderer.DrawTechnique(false, false), "RenderPixelModePointsVS");
    renderer.m_renderGeometryType = 0;
    // Geometry type 0 overrides what has built up so far: pixel mode, the 0.5 amount and both
    // flags.
    EXPECT_STREQ(renderer.DrawTechnique(true, true), "RenderSinglePixelPointsVS");
    renderer.m_renderGeometryType = 2;
    EXPECT_EQ(renderer.DrawTechnique(false, false), nullptr);
}

// The debug output hook is a plain function without a context argument, so its destination has to
// be a global. Null means that lines are dropped.
std::vector<std::string>* g_lines = nullptr;

void Capture(const char* line)
{
    if (g_lines)
        g_lines->push_back(line);
}

TEST(ParticleSortedPointRenderNodeTest, AMissingPreRenderJobIsReportedAndNothingIsQueued)
{
    Renderer renderer;
    renderer.m_preRender = nullptr;
    RenderManager manager;
    RenderContext ctx;
    std::vector<std::string> lines;
    g_lines = &lines;
    Core::SetDebugOutput(Capture);
    renderer.SubmitRenderJobs(ctx, &manager);
    // The hook and the pointer are reset before the first ASSERT, which may leave the test early;
    // otherwise later log lines would be written to a destroyed vector.
    Core::SetDebugOutput(nullptr);
    g_lines = nullptr;
    // Stops the test unless there is exactly one line, because `lines[0]` is read next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("m_preRender"), std::string::npos) << lines[0];
    EXPECT_EQ(manager.m_particleElements.GetCount(), 0);
    EXPECT_EQ(manager.m_effectElements.GetCount(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
