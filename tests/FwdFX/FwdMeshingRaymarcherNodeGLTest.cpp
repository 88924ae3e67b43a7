/*
 * Runs the engine node's pre-pass for real, so that it holds a target, then sends an event through
 * the wrapper and looks at whether the target is still there. The time event comes first as the
 * case that must change nothing, the out-of-range event second. Without a device the test is
 * skipped.
 */
#include "FwdFX/Meshing/FwdMeshingRaymarcherNode.h"

#include <gtest/gtest.h>

#include <memory>

#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"
#include "FXBase/Document/Event.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "FwdFX/WrapperTestSupport.h"

// The ray-marcher root's wrapper on the device: an out-of-range event gives
// the engine node's pre-pass target back; other events leave it held.
namespace Halvenmark::FwdFX {
namespace {

using RaymarcherWrapperGLTest = Fwd::Test::FwdDeviceGLTest;

TEST_F(RaymarcherWrapperGLTest, AnOutOfRangeEventResetsTheEngineNode)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<FwdMeshingRaymarcherNode> wrapper = Core::MakeRefAdopted(new FwdMeshingRaymarcherNode);
    ASSERT_TRUE(wrapper->Initialise());
    Fwd::MeshingRaymarcherNode& engine = wrapper->GetNode();
    engine.SetActiveFlag(true);
    engine.SetStartTime(0);
    engine.SetEndTime(100000);
    m_renderDevice->SetViewport(0, 0, 64, 64);

    struct Case
    {
        int32_t type;
        bool resets;
    };
    auto manager = std::make_unique<Fwd::RenderManager>();
    Fwd::RenderContext ctx;
    ctx.m_renderManager = manager.get();
    ctx.m_time = ctx.m_sceneTime = 1.0f;
    for (const Case c : {Case{FXBase::Event::kTime, false}, Case{FXBase::Event::kOutOfRange, true}})
    {
        SCOPED_TRACE(c.type);
        // Each round submits afresh into pass -5, and the pre-job found there is run by hand; the
        // assertion after it makes sure there is a target to lose.
        manager->ResetFrame();
        manager->GetOrCreateRenderPass(-5);
        engine.SubmitRenderJobs(ctx, manager.get());
        Fwd::RenderPass* gbuffer = manager->FindRenderPass(-5);
        ASSERT_EQ(gbuffer->m_preJobs.GetCount(), 1);
        gbuffer->m_preJobs[0]->Execute(ctx, manager.get());
        ASSERT_NE(engine.GetPreRayTarget(), nullptr);
        Testing::TestEvent event(c.type, 0.0);
        wrapper->HandleEvent(&event);
        EXPECT_EQ(engine.GetPreRayTarget() == nullptr, c.resets);
        // Comes after the check, so the next round does not build on the target that the time
        // event left held.
        engine.ResetState();
    }
    if (m_context)
        m_context->ClearState();
}

} // namespace
} // namespace Halvenmark::FwdFX
