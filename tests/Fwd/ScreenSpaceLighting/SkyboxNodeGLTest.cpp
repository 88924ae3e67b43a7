/*
 * Runs a SkyboxNode against a real render-target cache and a RenderManager, checking which cube
 * maps it holds from frame to frame, when it keeps a blurred copy of its source, and where it
 * queues its jobs. The cube tests step frames through one fixture helper, which decides first and
 * then acquires, and compare raw pointers to tell a reused array from a new one. The blur and job
 * tests call the node directly, and the job test gives it managers with and without a G-buffer
 * pass.
 */
#include "Fwd/ScreenSpaceLighting/SkyboxNode.h"

#include <gtest/gtest.h>

#include <vector>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/FwdDeviceGLTest.h"

namespace Halvenmark::Fwd {
namespace {

class SkyboxNodeGLTest : public Test::FwdDeviceGLTest
{
protected:
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // One frame's cube handling, as the traversal runs it.
    SkyboxNode::FrameDecision Frame(SkyboxNode& skybox)
    {
        // The decision is returned as it stood before the acquire, so callers check due from it
        // and read the cube getters afterwards. Each call advances the node by one frame, so a
        // test must call this just once per frame it means to simulate.
        const SkyboxNode::FrameDecision decision = skybox.DecideFrame(nullptr, false, nullptr);
        skybox.AcquireCubeMaps(Cache());
        return decision;
    }
};

TEST_F(SkyboxNodeGLTest, DynamicCubesAlternateBetweenTwoCacheArrays)
{
    SkyboxNode skybox;
    skybox.m_skyboxResolution = 64;
    std::vector<D3D11::TextureArray*> cubes;
    for (int frame = 0; frame < 4; ++frame)
    {
        // Null on frame 0, so the first pass also checks that nothing is retired before a second
        // cube exists.
        D3D11::TextureArray* before = skybox.GetCubeMap();
        EXPECT_TRUE(Frame(skybox).due);
        ASSERT_NE(skybox.GetCubeMap(), nullptr);
        EXPECT_EQ(skybox.GetRetiredCubeMap(), before) << "frame " << frame;
        cubes.push_back(skybox.GetCubeMap());
    }
    // With arrays A and B the four frames yield A, B, A, B. Frame 1 retires A and frame 2 gets it
    // back while B retires, so a cube stays retired for one frame before reuse.
    EXPECT_NE(cubes[0], cubes[1]);
    EXPECT_EQ(cubes[2], cubes[0]);
    EXPECT_EQ(cubes[3], cubes[1]);
}

TEST_F(SkyboxNodeGLTest, StillImageCubeIsDueOnceInThreeFrames)
{
    SkyboxNode skybox;
    skybox.m_skyboxResolution = 64;
    skybox.m_dynamic = false;
    int due = 0;
    for (int frame = 0; frame < 3; ++frame)
        due += Frame(skybox).due ? 1 : 0;
    // The sum proves one due frame among the three without saying which. No cube was replaced, so
    // none is retired.
    EXPECT_EQ(due, 1);
    EXPECT_EQ(skybox.GetRetiredCubeMap(), nullptr);

    // A new resolution rebuilds: the old cube retires, a new one is due.
    D3D11::TextureArray* first = skybox.GetCubeMap();
    skybox.m_skyboxResolution = 128;
    EXPECT_TRUE(Frame(skybox).due);
    EXPECT_EQ(skybox.GetRetiredCubeMap(), first);
    EXPECT_NE(skybox.GetCubeMap(), first);
}

TEST_F(SkyboxNodeGLTest, ResetKeepsTheRetiredCubeAndStereoTakesASecond)
{
    SkyboxNode skybox;
    skybox.m_skyboxResolution = 64;
    skybox.m_stereoscopic = true;
    Frame(skybox);
    EXPECT_NE(skybox.GetRightCubeMap(), nullptr);
    EXPECT_NE(skybox.GetRightCubeMap(), skybox.GetCubeMap());
    // The second frame replaces the first frame's cube, which gives the reset below a retired cube
    // to preserve.
    Frame(skybox);
    D3D11::TextureArray* retired = skybox.GetRetiredCubeMap();
    ASSERT_NE(retired, nullptr);

    skybox.ResetState();
    EXPECT_EQ(skybox.GetCubeMap(), nullptr);
    EXPECT_EQ(skybox.GetRightCubeMap(), nullptr);
    EXPECT_EQ(skybox.GetRetiredCubeMap(), retired);
}

// The fill reads the image itself without a dual-paraboloid blur, and the
// blurred copy (twice the face size) with any; a new source drops the copy.
TEST_F(SkyboxNodeGLTest, DualParaboloidBlurSwitchesTheFillToTheBlurredCopy)
{
    // Declared before the skybox, so the lease is destroyed after it and the source texture
    // outlives the node that points at it.
    D3D11::RenderTargetLease image = Cache().LeaseRenderTarget(16, 16, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    ASSERT_TRUE(image);
    SkyboxNode skybox;
    skybox.m_skyboxResolution = 64;
    skybox.SetSourceTexture(image->m_texture.Get());
    EXPECT_EQ(skybox.DualParaboloidSource(image->m_texture.Get()), image->m_texture.Get());

    // A tiny but nonzero amount, to show that even this switches the fill to the copy.
    skybox.m_dualParaboloidBlurAmount.m_currentValue = 0.00001f;
    skybox.BlurDualParaboloidMap(&Cache());
    ASSERT_NE(skybox.GetBlurredDualParaboloid(), nullptr);
    // Twice the face size: 2 * 64 = 128. The later resolution of 32 gives 64 in the same way.
    EXPECT_EQ(skybox.GetBlurredDualParaboloid()->m_desc.width, 128u);
    EXPECT_EQ(skybox.DualParaboloidSource(image->m_texture.Get()),
              skybox.GetBlurredDualParaboloid()->m_texture.Get());

    skybox.m_skyboxResolution = 32;
    skybox.BlurDualParaboloidMap(&Cache());
    ASSERT_NE(skybox.GetBlurredDualParaboloid(), nullptr);
    EXPECT_EQ(skybox.GetBlurredDualParaboloid()->m_desc.width, 64u) << "a new size takes a new copy";

    skybox.SetSourceTexture(nullptr);
    EXPECT_EQ(skybox.GetBlurredDualParaboloid(), nullptr);
    // The blur amount is still nonzero here, so the missing source alone keeps the copy from
    // coming back.
    skybox.BlurDualParaboloidMap(&Cache());
    EXPECT_EQ(skybox.GetBlurredDualParaboloid(), nullptr) << "no source, no copy";
}

// The cube-map job runs before the G-buffer pass, the environment job after
// it only when switched on; each is queued once a frame. Without that pass
// the cube-map job runs before the frame's passes.
TEST_F(SkyboxNodeGLTest, JobsAreQueuedOnceAFrameAroundTheGBufferPass)
{
    SkyboxNode skybox;
    skybox.SetActiveFlag(true);
    RenderContext ctx;
    {
        RenderManager manager;
        manager.ResetFrame();
        RenderPass* gBuffer = manager.GetOrCreateRenderPass(RenderPassId::kGBuffer);
        ASSERT_NE(gBuffer, nullptr);
        skybox.RenderChildren(nullptr, ctx, &manager);
        // The repeated traversal in the same frame must not add the job again, so the count stays
        // at 1.
        skybox.RenderChildren(nullptr, ctx, &manager);
        ASSERT_EQ(gBuffer->m_preJobs.GetCount(), 1);
        EXPECT_EQ(gBuffer->m_preJobs[0], skybox.GetCubeMapJob());
        EXPECT_EQ(gBuffer->m_postJobs.GetCount(), 0);
        // A new frame lists its passes anew.
        manager.ResetFrame();
        // Fetched again because the reset starts a new pass list; the pointer from the previous
        // frame must not be relied on.
        gBuffer = manager.GetOrCreateRenderPass(RenderPassId::kGBuffer);
        ASSERT_NE(gBuffer, nullptr);
        skybox.m_applyAsEnvironmentMap = true;
        skybox.RenderChildren(nullptr, ctx, &manager);
        skybox.RenderChildren(nullptr, ctx, &manager);
        ASSERT_EQ(gBuffer->m_postJobs.GetCount(), 1);
        EXPECT_EQ(gBuffer->m_postJobs[0], skybox.GetEnvironmentJob());
        manager.ResetFrame();
    }
    {
        // No G-buffer pass is created in this manager, so the job must land in the manager's own
        // pre-render list.
        RenderManager manager;
        manager.ResetFrame();
        skybox.RenderChildren(nullptr, ctx, &manager);
        ASSERT_EQ(manager.m_preRenderJobs.GetCount(), 1);
        EXPECT_EQ(manager.m_preRenderJobs[0], skybox.GetCubeMapJob());
        // Empties the list that held one job; without this the zero expected for the inactive
        // skybox could not hold.
        manager.ResetFrame();

        skybox.SetActiveFlag(false);
        skybox.RenderChildren(nullptr, ctx, &manager);
        EXPECT_EQ(manager.m_preRenderJobs.GetCount(), 0) << "an inactive skybox does nothing";
        manager.ResetFrame();
    }
}

} // namespace
} // namespace Halvenmark::Fwd
