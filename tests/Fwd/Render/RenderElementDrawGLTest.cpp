/*
 * Checks the choices ElementDraw makes for a draw without drawing anything. The state tests fill a
 * SurfaceProperties by hand, ask a Select function for a state and compare the returned pointer
 * with the entry read straight from the RenderManager's table, so they need a device. The plan and
 * technique tests work on plain values and run without one. Where a comparison could pass on two
 * null or two equal states, a further check rules that out.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "Fwd/Cameras/UVCameraNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderElementDraw.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderManager.h"

// What an element draw picks before binding: its states from the manager's
// tables, the views it visits and the technique of its pass.

namespace Halvenmark::Fwd {
namespace {

using HalvenmarkResource::SurfaceProperties;

// The manager exists only when there is a device. SetUp can return early without marking the test
// as skipped, so each test body asks NoDevice() again before it touches m_manager.
class RenderElementDrawGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
    }
    void TearDown() override
    {
        // The manager hands out device states, so it has to go before the base fixture takes the
        // device down. Left to the destructor, it would outlive that.
        m_manager.reset();
        D3D11GLTest::TearDown();
    }

    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
};

TEST_F(RenderElementDrawGLTest, BlendAndSamplerStatesComeFromTheSurface)
{
    if (NoDevice())
        GTEST_SKIP();
    SurfaceProperties surface;
    surface.m_blendMode = 3;
    EXPECT_EQ(ElementDraw::SelectBlendState(*m_manager, surface), m_manager->GetBlendState(1, 3));
    // Mode 12 is expected to land on entry 11 of the same table, so a blend mode past the end is
    // clamped and does not read outside the table. The null check below keeps the comparison from
    // passing on two empty entries.
    surface.m_blendMode = 12;
    EXPECT_EQ(ElementDraw::SelectBlendState(*m_manager, surface), m_manager->GetBlendState(1, 11));
    ASSERT_NE(m_manager->GetBlendState(1, 11), nullptr);

    // Only the transparent pass, drawn over inverted alpha, takes the mesh
    // table; every other pass adds coverage with the first.
    struct PassCase
    {
        int32_t pass;
        int32_t table;
    };
    // Mode 1 is used because the two tables hold different states there, which the last check of
    // this block confirms. With a mode they shared, a wrong table would go unnoticed.
    surface.m_blendMode = 1;
    for (const PassCase& c : {PassCase{RenderPassId::kTransparent, 1}, PassCase{RenderPassId::kForwardColour, 0},
                              PassCase{RenderPassId::kFirstOverlay, 0}, PassCase{RenderPassId::kGBuffer, 0}})
    {
        SCOPED_TRACE(c.pass);
        EXPECT_EQ(ElementDraw::SelectBlendState(*m_manager, surface, c.pass), m_manager->GetBlendState(c.table, 1));
    }
    EXPECT_NE(m_manager->GetBlendState(0, 1), m_manager->GetBlendState(1, 1));

    surface.m_textureFilterMode = 1;
    surface.m_uvRemapFiltering = 2;
    // The U wrap of 3 is expected to select index 0, while the V wrap of 1 is kept. Both samplers
    // share this wrapping and differ only in their first index, 1 from the filter mode and 2 from
    // the remap filtering.
    surface.m_textureWrapModeU = 3;
    surface.m_textureWrapModeV = 1;
    EXPECT_EQ(ElementDraw::SelectColourSampler(*m_manager, surface), m_manager->GetSamplerState(1, 0, 1));
    EXPECT_EQ(ElementDraw::SelectUVRemapSampler(*m_manager, surface), m_manager->GetSamplerState(2, 0, 1));
    ASSERT_NE(m_manager->GetSamplerState(1, 0, 1), nullptr);
    EXPECT_NE(m_manager->GetSamplerState(1, 0, 1), m_manager->GetSamplerState(2, 0, 1));
}

TEST_F(RenderElementDrawGLTest, RasterizerStateFollowsCullFlipMirrorAndOverrides)
{
    if (NoDevice())
        GTEST_SKIP();
    Platform::Gpu::RasterizerState* front = m_manager->GetRasterizerState(1, false);
    Platform::Gpu::RasterizerState* back = m_manager->GetRasterizerState(2, false);
    ASSERT_NE(front, back);
    struct Case
    {
        int32_t cull, flip, mirrored;
        Platform::Gpu::RasterizerState* expected;
    };
    // Flip and mirror each swap cull modes 1 and 2, so together they cancel: cull 1 with both set
    // stays front, with either one alone it becomes back. Cull 0 has no side to swap and stays 0.
    const Case cases[] = {
        {1, 0, 0, front}, {1, 1, 1, front}, {1, 1, 0, back}, {1, 0, 1, back},
        {2, 0, 0, back},  {2, 1, 0, front}, {0, 1, 1, m_manager->GetRasterizerState(0, false)},
    };
    SurfaceProperties surface;
    for (const Case& c : cases)
    {
        surface.m_backfaceCullMode = c.cull;
        surface.m_flipPolygons = c.flip;
        m_ctx.m_mirrored = c.mirrored;
        EXPECT_EQ(ElementDraw::SelectRasterizerState(m_ctx, *m_manager, surface), c.expected)
            << c.cull << " " << c.flip << " " << c.mirrored;
    }

    // A UV camera draws without culling; wireframe wins over everything.
    UVCameraNode uvCamera;
    m_ctx.m_camera = &uvCamera;
    // The last case left flip and mirror both at 1, which cancel, so cull 2 alone would give the
    // back state. Getting state 0 therefore shows the camera at work.
    surface.m_backfaceCullMode = 2;
    EXPECT_EQ(ElementDraw::SelectRasterizerState(m_ctx, *m_manager, surface), m_manager->GetRasterizerState(0, false));
    surface.m_wireframe = 1;
    EXPECT_EQ(ElementDraw::SelectRasterizerState(m_ctx, *m_manager, surface), m_manager->GetWireframeRasterizerState());
    // With the camera and the surface's wireframe flag cleared, only the manager's flag can still
    // select wireframe.
    m_ctx.m_camera = nullptr;
    surface.m_wireframe = 0;
    m_manager->m_viewModeFlag = true;
    EXPECT_EQ(ElementDraw::SelectRasterizerState(m_ctx, *m_manager, surface), m_manager->GetWireframeRasterizerState());
}

class MaskedElement : public RenderElement
{
public:
    uint32_t GetVisibleViewMask(RenderContext&) override { return m_mask; }
    uint32_t m_mask = 0;
};

TEST(RenderElementDrawTest, ViewsVisitedFollowTheViewSetAndMask)
{
    RenderContext ctx;
    MaskedElement element;
    // Mask 5 is binary 101, so of three views the plan visits 0 and 2 and passes over 1.
    element.m_mask = 5;
    ctx.m_viewSet.m_viewCount = 3;
    ElementDraw::ViewPlan plan = ElementDraw::PlanViews(ctx, element, 0);
    std::vector<int32_t> drawn;
    for (int32_t i = 0; i < plan.m_views; ++i)
    {
        if (plan.DrawsView(i))
            drawn.push_back(i);
    }
    EXPECT_TRUE(plan.m_multiView);
    EXPECT_EQ(drawn, (std::vector<int32_t>{0, 2}));

    // Scene capture draws once; point shadows ignore the mask.
    EXPECT_EQ(ElementDraw::PlanViews(ctx, element, -15).m_views, 1);
    EXPECT_EQ(ElementDraw::PlanViews(ctx, element, 4).m_mask, 0xFFFFFFFFu);
    EXPECT_EQ(ElementDraw::PlanViews(ctx, element, -17).m_mask, 0xFFFFFFFFu);
    // A view count of 0 means an ordinary single-view draw, so the plan still has one view.
    ctx.m_viewSet.m_viewCount = 0;
    plan = ElementDraw::PlanViews(ctx, element, 0);
    EXPECT_EQ(plan.m_views, 1);
    EXPECT_FALSE(plan.m_multiView);
}

TEST(RenderElementDrawTest, LaterPassPairWinsAndCaptureGroupsCoverTheTriangles)
{
    // Techniques are only compared here, never used.
    int storage[3] = {};
    // The addresses of three separate ints give three distinct non-null pointers without creating
    // a shader.
    auto* first = reinterpret_cast<D3D11::ShaderTechnique*>(&storage[0]);
    auto* second = reinterpret_cast<D3D11::ShaderTechnique*>(&storage[1]);
    auto* other = reinterpret_cast<D3D11::ShaderTechnique*>(&storage[2]);
    EffectRenderElement element;
    EXPECT_EQ(ElementDraw::FindPassTechnique(element, 0), nullptr);
    element.AddPassTechnique(0, first);
    element.AddPassTechnique(-5, other);
    element.AddPassTechnique(0, second);
    EXPECT_EQ(ElementDraw::FindPassTechnique(element, 0), second);
    EXPECT_EQ(ElementDraw::FindPassTechnique(element, -5), other);
    EXPECT_EQ(ElementDraw::FindPassTechnique(element, 1), nullptr);

    // The count is the triangles divided by 64, rounded up: 130 needs a third group for its last
    // two, 128 fills two exactly, and 0 dispatches nothing.
    EXPECT_EQ(ElementDraw::CaptureGroupCount(130), 3u);
    EXPECT_EQ(ElementDraw::CaptureGroupCount(128), 2u);
    EXPECT_EQ(ElementDraw::CaptureGroupCount(0), 0u);
}

} // namespace
} // namespace Halvenmark::Fwd
