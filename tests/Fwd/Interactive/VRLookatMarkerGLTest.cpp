#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "Core/Math/MathUtils.h"
#include "D3D11/DrawingTestSupport.h"
#include "Fwd/Interactive/VRLookatTriggerNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"

// The look-at trigger's hit-point marker drawn through the frame's pass on
// the software rasteriser: a flat quad of the marker colour around the point
// where the gaze meets the box, nothing elsewhere.

namespace Halvenmark::Fwd {
namespace {

constexpr uint32_t kMarkerTarget = 32;
constexpr int32_t kMarkerTransparentPass = 1;

class VRLookatMarkerGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_manager->ResetFrame();
        BindTarget(kMarkerTarget, kMarkerTarget);
        // The camera at the origin looks along +z with a square 90-degree view.
        m_ctx.m_view = Core::Matrix();
        Core::MatrixPerspectiveFov(m_ctx.m_projection, Core::kPi * 0.5f, 1.0f, 0.1f, 100.0f);
        m_ctx.m_cameraPosition = Core::Vector3(0.0f, 0.0f, 0.0f);
        m_ctx.m_timeStep = 1.0f / 30.0f;
        m_ctx.UpdateViewProjection();
        m_trigger = std::make_unique<VRLookatTriggerNode>();
        // The box stands at z = 5; the gaze meets its near face at z = 4.
        m_trigger->m_worldMatrix.SetTranslation(0.0f, 0.0f, 5.0f);
        m_trigger->m_hitPointColour = Core::Vector4(1.0f, 0.0f, 0.0f, 1.0f);
        // Corners two units out at a distance of 4 reach half the way to the
        // view's edges: 16 texels across.
        m_trigger->m_hitPointSize.m_currentValue = 2.0f;
        m_trigger->m_hitPointAlpha.m_currentValue = 1.0f;
    }
    void TearDown() override
    {
        m_trigger.reset();
        m_manager.reset();
        DrawingGLTest::TearDown();
    }

    int32_t DrawFrame()
    {
        m_trigger->Update(m_ctx, nullptr);
        m_trigger->UpdateHierarchy(nullptr, m_ctx, nullptr);
        m_trigger->SubmitRenderJobs(m_ctx, m_manager.get());
        const int32_t elements = m_manager->m_effectElements.GetCount();
        m_manager->PrepareFrame(m_ctx);
        (void)m_manager->RenderDrawcallsForRenderPass(m_ctx, kMarkerTransparentPass);
        ReadTarget();
        return elements;
    }

    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
    std::unique_ptr<VRLookatTriggerNode> m_trigger;
};

TEST_F(VRLookatMarkerGLTest, AShownHitPointDrawsItsMarkerAroundTheProjectedPoint)
{
    if (NoDevice())
        GTEST_SKIP();
    m_trigger->m_showHitPoints = 1;
    ASSERT_EQ(DrawFrame(), 1);
    EXPECT_EQ(Texel(16, 16) & 0xFFu, 255u);
    EXPECT_EQ(Texel(10, 20) & 0xFFu, 255u);
    EXPECT_EQ(Texel(2, 2) & 0xFFFFFFu, 0u);
    EXPECT_EQ(Texel(29, 16) & 0xFFFFFFu, 0u);
    EXPECT_EQ(Texel(16, 29) & 0xFFFFFFu, 0u);
}

TEST_F(VRLookatMarkerGLTest, HiddenHitPointsDrawNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    m_trigger->m_showHitPoints = 0;
    EXPECT_EQ(DrawFrame(), 0);
    EXPECT_EQ(Texel(16, 16) & 0xFFFFFFu, 0u);
}

} // namespace
} // namespace Halvenmark::Fwd
