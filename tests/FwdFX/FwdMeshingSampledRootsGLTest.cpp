/*
 * Puts a sphere under a sampled root, runs one frame's submission and pre-jobs so that the engine
 * node fills its maps or voxel texture, and then sends events through the wrapper. The time event
 * must leave the result in place and the out-of-range event must drop it. The two tests share the
 * fixture's manager, layer, context and sphere setup, rebuilt for each test.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Base/Ref.h"
#include "FXBase/Document/Event.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingHeightmapGeneratorNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/MeshingVolumeNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "FwdFX/Meshing/FwdMeshingHeightmapGeneratorNode.h"
#include "FwdFX/Meshing/FwdMeshingVolumeNode.h"
#include "FwdFX/WrapperTestSupport.h"

// The heightmap and volume wrappers on the software rasteriser: an
// out-of-range event gives back what their engine nodes keep from one frame
// to the next, and other events leave it.
namespace Halvenmark::FwdFX::SampledRootWrapperTests {

using Platform::Gpu::Format;

// Holds what a submission needs. SetUp() returns early without a device and leaves m_manager null,
// and a return there does not skip the test, so each test body asks NoDevice() again before it
// calls Submit().
class SampledRootWrapperGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        FwdDeviceGLTest::SetUp();
        if (NoDevice())
            return;
        m_manager = std::make_unique<Fwd::RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_ctx.m_time = m_ctx.m_sceneTime = 1.0f;
        m_sphere.SetActiveFlag(true);
        m_sphere.SetEndTime(100000);
        m_sphere.m_primitiveType = Fwd::MeshingPrimitiveNode::kSphere;
        m_sphere.m_csgMode = Fwd::MeshingBaseNode::kUnion;
        Core::MatrixScaling(m_sphere.m_worldMatrix, 0.5f, 0.5f, 0.5f);
    }
    void TearDown() override
    {
        // Manager and layer targets go before the base's TearDown(), while the device setup they
        // were used with is still in place.
        m_manager.reset();
        m_layer.ReleaseTargets();
        FwdDeviceGLTest::TearDown();
    }

    // A frame's submission; the root's pre-jobs run.
    void Submit(Scenegraph::BaseNode& root)
    {
        // The passes are made after the reset and before the root submits; the pre-jobs are then
        // read from pass -5.
        m_manager->ResetFrame();
        m_manager->GetOrCreateRenderPass(1);
        m_manager->GetOrCreateRenderPass(-5);
        // Allocated on the first call and kept for later ones, until TearDown() releases it.
        if (!m_layer.m_compositionBuffer)
            m_layer.AllocateTarget(m_layer.m_compositionBuffer, 16, 16, Format::R8G8B8A8_Unorm, 1, nullptr);
        m_manager->AddRenderLayer(&m_layer);
        root.SubmitRenderJobs(m_ctx, m_manager.get());
        Fwd::RenderPass* gbuffer = m_manager->FindRenderPass(-5);
        for (int32_t i = 0; i < gbuffer->m_preJobs.GetCount(); ++i)
            gbuffer->m_preJobs[i]->Execute(m_ctx, m_manager.get());
    }

    Fwd::RenderContext m_ctx;
    std::unique_ptr<Fwd::RenderManager> m_manager;
    Fwd::MeshingPrimitiveNode m_sphere;
    Fwd::RenderLayer m_layer;
};

TEST_F(SampledRootWrapperGLTest, AnOutOfRangeEventGivesTheHeightmapsBack)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<FwdMeshingHeightmapGeneratorNode> wrapper =
        Core::MakeRefAdopted(new FwdMeshingHeightmapGeneratorNode);
    ASSERT_TRUE(wrapper->Initialise());
    Testing::Load(*wrapper, "Grid Width", "64");
    Testing::Load(*wrapper, "Grid Height", "64");
    Fwd::MeshingHeightmapGeneratorNode& engine = wrapper->GetNode();
    engine.SetActiveFlag(true);
    engine.SetStartTime(0);
    engine.SetEndTime(100000);
    engine.AddChild(&m_sphere);
    Submit(engine);
    // Shows that the maps exist; without it the later check for their absence would pass on a root
    // that never made them.
    EXPECT_TRUE(engine.HasAllMaps());
    FXBase::TimeEvent time;
    wrapper->HandleEvent(&time);
    EXPECT_TRUE(engine.HasAllMaps());
    FXBase::OutOfRangeEvent outOfRange;
    wrapper->HandleEvent(&outOfRange);
    EXPECT_FALSE(engine.HasAllMaps());
    // The sphere belongs to the fixture and outlives the wrapper, so it is taken off the root
    // before the wrapper goes out of scope.
    engine.RemoveChild(&m_sphere);
}

TEST_F(SampledRootWrapperGLTest, AnOutOfRangeEventGivesTheVolumeBack)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<FwdMeshingVolumeNode> wrapper = Core::MakeRefAdopted(new FwdMeshingVolumeNode);
    ASSERT_TRUE(wrapper->Initialise());
    // 32 a side keeps the volume small: 32768 cells against 2097152 at the default 128.
    for (const char* side : {"Grid Width", "Grid Height", "Grid Depth"})
        Testing::Load(*wrapper, "Field Generation", side, "32");
    Fwd::MeshingVolumeNode& engine = wrapper->GetNode();
    engine.SetActiveFlag(true);
    engine.SetStartTime(0);
    engine.SetEndTime(100000);
    engine.AddChild(&m_sphere);
    Submit(engine);
    // The volume is rendered by a call of its own after the submission, and the texture is looked
    // for after that.
    engine.RenderVolume(m_ctx, m_manager.get());
    EXPECT_NE(engine.GetVoxelTexture(), nullptr);
    FXBase::TimeEvent time;
    wrapper->HandleEvent(&time);
    EXPECT_NE(engine.GetVoxelTexture(), nullptr);
    FXBase::OutOfRangeEvent outOfRange;
    wrapper->HandleEvent(&outOfRange);
    EXPECT_EQ(engine.GetVoxelTexture(), nullptr);
    engine.RemoveChild(&m_sphere);
}

} // namespace Halvenmark::FwdFX::SampledRootWrapperTests
