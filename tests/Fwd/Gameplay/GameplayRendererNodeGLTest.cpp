#include "Fwd/Gameplay/GameplayRendererNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Text/BitmapText.h"
#include "D3D11/Texture.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"

// The gameplay renderer on the software rasteriser: what the drawing calls
// record, the job after the transparent pass that draws them in call order
// over a 32 x 32 target with depth, and what a frame without that pass
// forgets.
namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kSize = 32;
// One pixel's bytes: red, green, blue, alpha.
struct Pixel
{
    uint8_t r, g, b, a;
};

// A box from -0.5 to 0.5 in x and y and from 0.25 to 0.75 in depth under
// the identity view and projection, moved along x.
Core::Matrix BoxAt(float x, float half = 0.5f)
{
    Core::Matrix scale;
    scale.SetScaling(half, half, 0.25f);
    Core::Matrix move;
    move.SetTranslation(x, 0.0f, 0.5f);
    return scale * move;
}

class GameplayRendererNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<GameplayRendererNode>();
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
    }
    void TearDown() override
    {
        if (m_manager)
            m_manager->ResetFrame();
        m_node.reset();
        m_manager.reset();
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // One frame as the player runs it: submission with the transparent pass
    // present, then that pass's post-jobs, into a cleared target whose depth
    // holds `depth`. Answers the target's pixels.
    std::vector<Pixel> Frame(float depth)
    {
        m_manager->ResetFrame();
        m_manager->GetOrCreateRenderPass(RenderPassId::kTransparent);
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        D3D11::RenderTargetLease target = Cache().LeaseRenderTarget(kSize, kSize, Format::R8G8B8A8_Unorm, 1);
        D3D11::DepthStencilLease depthStencil = Cache().LeaseDepthStencil(kSize, kSize, Format::D24_Unorm_S8_Uint, 1);
        EXPECT_NE(target.Get(), nullptr);
        EXPECT_NE(depthStencil.Get(), nullptr);
        if (!target || !depthStencil)
            return {};
        target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        depthStencil->Clear(depth);
        D3D11::RenderTarget* targets[1] = {target.Get()};
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, depthStencil.Get(), false));
        m_ctx.m_view.SetIdentity();
        m_ctx.m_projection.SetIdentity();
        m_ctx.UpdateViewProjection();
        RenderPass* pass = m_manager->FindRenderPass(RenderPassId::kTransparent);
        EXPECT_NE(pass, nullptr);
        m_jobsRun = 0;
        for (int32_t i = 0; pass && i < pass->m_postJobs.GetCount(); ++i, ++m_jobsRun)
            static_cast<RenderJob*>(pass->m_postJobs[i])->Execute(m_ctx, m_manager.get());
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        std::vector<Pixel> pixels(kSize * kSize);
        if (bytes.size() == pixels.size() * 4)
            std::memcpy(pixels.data(), bytes.data(), bytes.size());
        return pixels;
    }

    static const Pixel& At(const std::vector<Pixel>& pixels, uint32_t x, uint32_t y) { return pixels[y * kSize + x]; }

    // Red after `layers` blends of alpha 0.5 over black.
    static int RedAfter(int layers) { return int(std::lround(255.0 * (1.0 - std::pow(0.5, layers)))); }

    std::unique_ptr<GameplayRendererNode> m_node;
    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
    int32_t m_jobsRun = 0;
};

TEST_F(GameplayRendererNodeGLTest, TheSharedEffectHasBothTechniquesAndTheShapesExist)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    ASSERT_NE(m_node->m_shader, nullptr);
    for (const char* technique : {GameplayRendererNode::kSolidTechnique, GameplayRendererNode::kWireframeTechnique})
        EXPECT_NE(m_node->m_shader->GetTechniqueByName(technique), nullptr) << technique;
    for (BaseGeometry* geometry : {m_node->GetBoxGeometry(), m_node->GetSphereGeometry(),
                                   m_node->GetCylinderGeometry(), m_node->GetLineGeometry()})
        EXPECT_NE(geometry, nullptr);
    EXPECT_NE(m_node->GetText(), nullptr);
    EXPECT_EQ(m_node->GetRenderJob()->GetOrder(), 45000);
    EXPECT_TRUE(m_node->IsAKindOf(317));
    // A second node shares the effect and the shapes.
    GameplayRendererNode second;
    second.SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(second.m_shader, m_node->m_shader);
    EXPECT_EQ(second.GetBoxGeometry(), m_node->GetBoxGeometry());
    EXPECT_NE(second.GetLineGeometry(), m_node->GetLineGeometry());
}

// Both faces of the cube blend by alpha 0.5 where the depth lets them:
// nothing in front, the scene between the faces, or the scene in front of
// the whole cube.
TEST_F(GameplayRendererNodeGLTest, AHalfRedBoxBlendsWhereTheSceneDepthLetsIt)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const struct
    {
        float sceneDepth;
        int layers;
    } cases[] = {{1.0f, 2}, {0.5f, 1}, {0.1f, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sceneDepth);
        m_node->DrawBox(Core::Colour(1.0f, 0.0f, 0.0f, 0.5f), false, BoxAt(0.0f));
        const std::vector<Pixel> pixels = Frame(c.sceneDepth);
        ASSERT_EQ(pixels.size(), size_t(kSize) * kSize);
        EXPECT_EQ(m_jobsRun, 1);
        EXPECT_NEAR(At(pixels, 16, 16).r, RedAfter(c.layers), 2);
        EXPECT_EQ(At(pixels, 16, 16).g, 0);
        // Outside the box nothing is drawn.
        EXPECT_EQ(At(pixels, 2, 16).r, 0);
        EXPECT_EQ(At(pixels, 16, 29).r, 0);
        // The job forgot what it drew.
        EXPECT_EQ(m_node->GetShapeCommands().GetCount(), 0);
    }
}

// The wireframe box shows its edges only.
TEST_F(GameplayRendererNodeGLTest, AWireframeBoxLeavesItsInsideClear)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_node->DrawBox(Core::Colour(1.0f, 0.0f, 0.0f, 1.0f), true, BoxAt(0.0f, 0.46875f));
    const std::vector<Pixel> pixels = Frame(1.0f);
    ASSERT_EQ(pixels.size(), size_t(kSize) * kSize);
    EXPECT_EQ(At(pixels, 16, 12).r, 0);
    EXPECT_EQ(At(pixels, 8, 12).r, 255);
}

// The camera is captured per call: the first box goes through the camera's
// view (moved half a unit to the left), the second through the frame's.
TEST_F(GameplayRendererNodeGLTest, AShapeWithACameraUsesItAndTheNextOneDoesNot)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Scenegraph::BaseCameraNode camera;
    camera.m_view.SetTranslation(-0.5f, 0.0f, 0.0f);
    camera.m_projection.SetIdentity();
    m_node->m_drawCamera = &camera;
    m_node->DrawBox(Core::Colour(0.0f, 1.0f, 0.0f, 1.0f), false, BoxAt(0.0f, 0.25f));
    m_node->m_drawCamera = nullptr;
    m_node->DrawBox(Core::Colour(1.0f, 0.0f, 0.0f, 1.0f), false, BoxAt(0.0f, 0.25f));
    ASSERT_EQ(m_node->GetShapeCommands().GetCount(), 2);
    EXPECT_EQ(m_node->GetShapeCommands()[0].m_camera, &camera);
    EXPECT_EQ(m_node->GetShapeCommands()[1].m_camera, nullptr);
    const std::vector<Pixel> pixels = Frame(1.0f);
    ASSERT_EQ(pixels.size(), size_t(kSize) * kSize);
    // Clip x -0.5 is column 8, the centre column 16, +0.5 column 24.
    EXPECT_EQ(At(pixels, 8, 16).g, 255);
    EXPECT_EQ(At(pixels, 8, 16).r, 0);
    EXPECT_EQ(At(pixels, 16, 16).r, 255);
    EXPECT_EQ(At(pixels, 24, 16).r, 0);
    EXPECT_EQ(At(pixels, 24, 16).g, 0);
    // The frame's view is back after the camera's shape.
    EXPECT_FLOAT_EQ(m_ctx.m_view.m[3][0], 0.0f);
}

// The frame's segments: 20,000 and 12,767 fill the 32,767 a frame keeps,
// one more is dropped whole, and an empty batch is a command that draws
// nothing.
TEST_F(GameplayRendererNodeGLTest, LineBatchesAreKeptUpToTheFrameCapacity)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const std::vector<float> points(size_t(20000) * 6, 2.0f);
    const struct
    {
        uint32_t count;
        int32_t commands;
        uint32_t stored;
    } cases[] = {{20000, 1, 20000}, {12767, 2, 32767}, {1, 2, 32767}, {0, 3, 32767}};
    for (const auto& c : cases)
    {
        m_node->DrawLines(points.data(), c.count, Core::Colour(1, 1, 1, 1), Core::Matrix());
        EXPECT_EQ(m_node->GetLineCommands().GetCount(), c.commands) << c.count;
        EXPECT_EQ(m_node->GetLineSegmentCount(), c.stored) << c.count;
    }
    EXPECT_EQ(m_node->GetLineCommands()[1].m_firstSegment, 20000u);
    EXPECT_EQ(m_node->GetLineCommands()[2].m_segmentCount, 0u);
    Frame(1.0f);
    EXPECT_EQ(m_node->GetLineCommands().GetCount(), 0);
    EXPECT_EQ(m_node->GetLineSegmentCount(), 0u);
    // The next frame starts from an empty buffer again.
    m_node->DrawLines(points.data(), 20000, Core::Colour(1, 1, 1, 1), Core::Matrix());
    EXPECT_EQ(m_node->GetLineSegmentCount(), 20000u);
}

// Each batch draws its own segments from the shared buffer: a green
// vertical line, an empty batch, then a red horizontal one.
TEST_F(GameplayRendererNodeGLTest, EachLineBatchDrawsItsOwnSegments)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const float vertical[6] = {-0.53125f, -0.9f, 0.5f, -0.53125f, 0.9f, 0.5f};
    const float horizontal[6] = {-0.9f, -0.53125f, 0.5f, 0.9f, -0.53125f, 0.5f};
    m_node->DrawLines(vertical, 1, Core::Colour(0, 1, 0, 1), Core::Matrix());
    m_node->DrawLines(horizontal, 0, Core::Colour(0, 0, 1, 1), Core::Matrix());
    m_node->DrawLines(horizontal, 1, Core::Colour(1, 0, 0, 1), Core::Matrix());
    const std::vector<Pixel> pixels = Frame(1.0f);
    ASSERT_EQ(pixels.size(), size_t(kSize) * kSize);
    // Clip -0.53125 is the centre of column 7 and of row 24 (y up).
    EXPECT_EQ(At(pixels, 7, 4).g, 255);
    EXPECT_EQ(At(pixels, 7, 4).r, 0);
    EXPECT_EQ(At(pixels, 20, 24).r, 255);
    EXPECT_EQ(At(pixels, 20, 24).g, 0);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            EXPECT_EQ(At(pixels, x, y).b, 0) << x << ", " << y;
}

// Texts are queued on the node's text object and drawn by the job, which
// empties the queue; a frame without the transparent pass forgets shapes,
// lines and texts alike, so nothing piles up.
TEST_F(GameplayRendererNodeGLTest, TextsAreDrawnByTheJobAndAFrameWithoutThePassForgetsEverything)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    ASSERT_NE(m_node->GetText(), nullptr);
    m_node->DrawScreenText(-0.9f, 0.5f, 2.0f, Core::Colour(1, 1, 1, 1), "Baking..");
    m_node->AddTextLine("line");
    EXPECT_EQ(m_node->GetText()->GetQueue().size(), 2u);
    EXPECT_EQ(m_node->GetText()->GetQueue()[0].text, "Baking..");
    EXPECT_FLOAT_EQ(m_node->GetText()->GetQueue()[0].x, -0.9f);
    Frame(1.0f);
    EXPECT_TRUE(m_node->GetText()->GetQueue().empty());

    const float segment[6] = {0, 0, 0, 1, 1, 1};
    for (int frame = 0; frame < 3; ++frame)
    {
        m_node->DrawBox(Core::Colour(1, 0, 0, 1), false, Core::Matrix());
        m_node->DrawLines(segment, 1, Core::Colour(1, 0, 0, 1), Core::Matrix());
        m_node->DrawScreenText(0.0f, 0.0f, 1.0f, Core::Colour(1, 1, 1, 1), "text");
        m_manager->ResetFrame();
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        EXPECT_EQ(m_node->GetShapeCommands().GetCount(), 0);
        EXPECT_EQ(m_node->GetLineCommands().GetCount(), 0);
        EXPECT_EQ(m_node->GetLineSegmentCount(), 0u);
        EXPECT_TRUE(m_node->GetText()->GetQueue().empty());
    }
}

TEST_F(GameplayRendererNodeGLTest, EveryNodeHandsOutTheSameLoaderHandler)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Core::Ref<ObjectLoaderHandler> handler = Core::MakeRefAdopted(ObjectLoaderHandler::AcquireInstance());
    GameplayRendererNode second;
    EXPECT_EQ(m_node->GetObjectLoaderHandler(), handler.Get());
    EXPECT_EQ(second.GetObjectLoaderHandler(), handler.Get());
}

} // namespace
} // namespace Halvenmark::Fwd
