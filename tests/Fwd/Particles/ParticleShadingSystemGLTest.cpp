#include <gtest/gtest.h>

#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Shading/ParticleGPUKeyedColourShadingNode.h"
#include "Fwd/Particles/Shading/ParticleGPULifeColourAffectorNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

// Shading nodes in a particle system's own frame: the root collects them,
// its pre-render job runs them after its shading update, and each node
// sees what the nodes before it left.

namespace Halvenmark::Fwd {
namespace {

using Fwd::Test::Colour4;

// Keyed colour shading that notes the passes it is run in.
class RecordingKeyedColour : public ParticleGPUKeyedColourShadingNode
{
public:
    void ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass) override
    {
        passes.push_back(pass);
        ParticleGPUKeyedColourShadingNode::ShadeParticles(ctx, buffers, pass);
    }
    std::vector<int32_t> passes;
};

class ParticleShadingSystemGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // One frame of the system through the render manager, as a scene runs
    // it; the shading colours it leaves.
    std::vector<Colour4> RunFrame(ParticleGPUNode& root)
    {
        RenderManager& manager = m_manager;
        manager.ResetFrame();
        m_ctx.m_renderManager = &manager;
        // A new frame time each call: the root queues its jobs once a frame.
        m_ctx.m_sceneTime += 1.0f;
        root.SubmitRenderJobs(m_ctx, &manager);
        manager.RenderPreRenderOperations(m_ctx);
        manager.RenderPostRenderOperations(m_ctx);
        m_ctx.m_renderManager = nullptr;
        ParticleBufferSet& buffers = root.m_preRenderJob->m_buffers;
        EXPECT_TRUE(buffers.IsCreated());
        const std::vector<uint32_t> words =
            Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, buffers.m_shadedColour->m_buffer.Get());
        std::vector<Colour4> out;
        for (size_t i = 0; i + 1 < words.size(); i += 2)
            out.push_back(Fwd::Test::UnpackHalf4(words[i], words[i + 1]));
        return out;
    }

    RenderManager m_manager;
    RenderContext m_ctx;
};

TEST_F(ParticleShadingSystemGLTest, TheSystemRunsItsShadingNodesInOrderAfterItsOwnUpdate)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUNode root;
    root.SetEndTime(100000);
    // First adds (0.5, 0.25, 0, 1), then the second multiplies by 0.5: the
    // order shows in the result.
    RecordingKeyedColour add, multiply;
    for (RecordingKeyedColour* node : {&add, &multiply})
    {
        node->SetEndTime(100000);
        root.AddChild(node);
    }
    add.m_colourBlendMode = ParticleGPUKeyedColourShadingNode::kAdd;
    add.m_red.SetValue(0.5f);
    add.m_green.SetValue(0.25f);
    add.m_blue.SetValue(0.0f);
    add.BakeKeyTable();
    multiply.m_red.SetValue(0.5f);
    multiply.m_green.SetValue(0.5f);
    multiply.m_blue.SetValue(0.5f);
    multiply.BakeKeyTable();
    root.BuildTransformPaths(nullptr);
    ASSERT_EQ(root.m_shadingNodes.GetCount(), 2);
    root.CreateRenderJobs(64);

    // Out of their time ranges first: what the system's own update leaves.
    add.SetEndTime(0);
    multiply.SetEndTime(0);
    const std::vector<Colour4> plain = RunFrame(root);
    ASSERT_EQ(plain.size(), 64u);
    EXPECT_TRUE(add.passes.empty());

    add.SetEndTime(100000);
    multiply.SetEndTime(100000);
    const std::vector<Colour4> shaded = RunFrame(root);
    ASSERT_EQ(shaded.size(), 64u);
    EXPECT_EQ(add.passes, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(multiply.passes, (std::vector<int32_t>{0, 1}));
    const Colour4 added{0.5f, 0.25f, 0.0f};
    for (size_t i = 0; i < shaded.size(); ++i)
    {
        SCOPED_TRACE(i);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(shaded[i][c], (plain[i][c] + added[c]) * 0.5f, 2e-3f) << "channel " << c;
        EXPECT_NEAR(shaded[i][3], plain[i][3], 2e-3f);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
