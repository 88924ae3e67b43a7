/*
 * Puts a camera, a particle root, an emitter and a counting renderer under one scene, rebuilds the
 * paths and draws two frames. The links from root and emitter to the renderer are checked right
 * after the rebuild, before a frame relies on them. The renderer's counters then show whether each
 * frame reached it exactly once, and the fields of the emitter and root show what the frames set
 * up.
 */
#include <gtest/gtest.h>

#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Renderers/ParticleGPURenderNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "Scenegraph/TestNodes.h"

// A particle system in a scene's own frame loop: the scene's path rebuild
// gathers it, its render traversal queues the jobs, and the frame runs them.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;
using Scenegraph::Testing::TestCamera;

// Counts the calls that reach the renderer and keeps the capacity of the last buffer set; a null
// set is noted as 0, so it fails the capacity check.
class FrameRenderer : public ParticleGPURenderNode
{
public:
    FrameRenderer() { m_endTime = kLongTime; }
    void PrepareRenderStage2(RenderContext& ctx, ParticleBufferSet* state) override
    {
        ParticleGPURenderNode::PrepareRenderStage2(ctx, state);
        ++stage2;
        capacity = state ? state->m_capacity : 0;
    }
    void FinishFrame(RenderContext&) override { ++finished; }
    int stage2 = 0;
    int finished = 0;
    uint32_t capacity = 0;
};

using ParticleSceneGLTest = D3D11::Test::D3D11GLTest;

TEST_F(ParticleSceneGLTest, TheScenesFrameRunsTheSystemsJobs)
{
    if (NoDevice())
        GTEST_SKIP();
    Scene scene;
    TestCamera camera;
    ParticleGPUNode root;
    ParticleGPUEmitterNode emitter;
    FrameRenderer renderer;
    for (Scenegraph::BaseNode* node : std::vector<Scenegraph::BaseNode*>{&scene.m_root, &root, &emitter})
        node->SetEndTime(kLongTime);
    scene.m_root.AddChild(&camera);
    scene.m_root.AddChild(&root);
    root.AddChild(&emitter);
    emitter.AddChild(&renderer);
    // The 16 particles asked for become a capacity of 256, which the renderer must find in its
    // buffer set.
    root.CreateRenderJobs(ParticleGPUNode::CapacityFromNumParticles(16));
    scene.RebuildTransformPaths();
    ASSERT_EQ(root.m_renderers.GetCount(), 1);
    EXPECT_EQ(renderer.m_boundEmitter, &emitter);

    RenderContext ctx;
    ctx.m_outputWidth = 16;
    ctx.m_outputHeight = 16;
    for (int frame = 0; frame < 2; ++frame)
    {
        ctx.m_time = 1.0f + float(frame) / 60.0f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
    }
    EXPECT_EQ(renderer.stage2, 2);
    EXPECT_EQ(renderer.finished, 2);
    EXPECT_EQ(renderer.capacity, 256u);
    EXPECT_EQ(renderer.m_preRenderOrder, 109);
    EXPECT_EQ(emitter.m_materialIndex, 1u);
    EXPECT_NE(emitter.m_emissionCounter, nullptr);
    EXPECT_TRUE(root.m_preRenderJob->m_buffers.IsCreated());
    // The nodes are locals, so each parent drops its children before any of them is destroyed.
    scene.m_root.ClearChildren();
    root.ClearChildren();
    emitter.ClearChildren();
}

} // namespace
} // namespace Halvenmark::Fwd
