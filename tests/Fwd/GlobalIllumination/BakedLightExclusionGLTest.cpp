#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/GlobalIllumination/BakeLightingNode.h"
#include "Fwd/GlobalIllumination/QuadObjectTestSupport.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/Scene.h"
#include "Resource/MeshTestHandler.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Objects/LightDescription.h"
#include "Scenegraph/TestNodes.h"

// A light linked to a Bake Lighting group lights the group's objects once,
// through the bake: the deferred record the live light is evaluated with in
// the frame leaves the baked object out and still reaches the object outside
// the group, while the bake itself lit its object with the light. The
// group's texture-space layer stays out of the frame, which keeps its clear
// colour.

namespace Halvenmark::Fwd {
namespace {

constexpr float kOtherQuadX = 1.2f;
const Core::Vector4 kClearColour(0.0f, 0.0f, 0.2f, 1.0f);
// The clear colour as the frame's 8-bit texels hold it.
constexpr uint8_t kClearTexel[4] = {0, 0, 51, 255};

class BakedLightExclusionGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    // What the last frame of a run showed the deferred renderer.
    struct Frame
    {
        int32_t bakedIndex = -1;
        int32_t otherIndex = -1;
        // The live light's GPU record as the frame's evaluation builds it.
        uint32_t affectedObjects = 0;
        bool lightEvaluated = false;
        int32_t recordWord = 0;
        // The frame's corner, outside both quads, read back after the frame.
        uint8_t background[4] = {};
    };

    struct LitQuad
    {
        LitQuad()
        {
            object.m_endTime = Scenegraph::Testing::kLongTime;
            object.SetObject(&quad.slot);
            object.SetLayerIndex(1);
        }
        Core::Ref<HalvenmarkResource::Test::MeshTestHandler> handler =
            Core::MakeRefAdopted(new HalvenmarkResource::Test::MeshTestHandler);
        Fwd::Test::QuadObject quad{*handler, true};
        Fwd::Test::FixedCamera camera;
        ObjectNode object;
    };
    // Made once the test's device is up, so that the quad's buffers are.
    struct Nodes
    {
        LitQuad quad;
        ObjectNode other;
        LightNode light;
        BakeLightingNode bake;
    };

    void SetUpNodes()
    {
        m_nodes = std::make_unique<Nodes>();
        Nodes& n = *m_nodes;
        n.other.m_endTime = Scenegraph::Testing::kLongTime;
        n.other.SetObject(&n.quad.quad.slot);
        n.other.SetLayerIndex(1);
        n.other.m_transform[Scenegraph::Node::PositionX].SetValue(kOtherQuadX);
        n.light.m_endTime = Scenegraph::Testing::kLongTime;
        n.light.m_lightType = Scenegraph::LightNode::Omni;
        n.bake.m_endTime = Scenegraph::Testing::kLongTime;
        n.bake.m_width = 16;
        n.bake.m_height = 16;
        n.bake.m_continuousBaking.SetValue(0.0f);
        n.bake.m_bakeLights.AddNode(&n.light);
    }

    void Observe(RenderContext& ctx, Frame& out)
    {
        Nodes& n = *m_nodes;
        for (const Scenegraph::LightDescription& record : ctx.m_lightList)
            if (record.m_lightNode == &n.light)
                out.recordWord = record.m_rendererFlags[1];
        RenderManager* manager = ctx.m_renderManager;
        ASSERT_NE(manager, nullptr);
        for (RenderElement* element : manager->m_meshElements)
        {
            if (element->m_node == &n.quad.object)
                out.bakedIndex = element->GetObjectIndex();
            if (element->m_node == &n.other)
                out.otherIndex = element->GetObjectIndex();
        }
        DeferredRenderer* renderer = manager->GetDeferredRenderer();
        ASSERT_NE(renderer, nullptr);
        for (const DeferredRenderer::LightEntry& entry : renderer->m_pointSpotLights)
        {
            if (entry.m_light.m_lightNode != &n.light)
                continue;
            ShaderStructures::DeferredLight gpu{};
            renderer->BuildDeferredLight(gpu, entry.m_light, ctx);
            out.affectedObjects = gpu.m_affectedObjectsMask;
            out.lightEvaluated = true;
        }
    }

    // `frames` deferred frames of one scene, the last one observed.
    Frame RenderFrames(int32_t frames)
    {
        Nodes& n = *m_nodes;
        Frame result;
        Scene scene;
        scene.m_options.m_deferredRendering = true;
        scene.m_options.m_clearEnabled = true;
        scene.m_options.m_clearColour = kClearColour;
        scene.m_root.SetEndTime(Scenegraph::Testing::kLongTime);
        scene.m_root.AddChild(&n.quad.camera);
        scene.m_root.AddChild(&n.light);
        scene.m_root.AddChild(&n.bake);
        scene.m_root.AddChild(&n.other);
        n.bake.AddChild(&n.quad.object);
        scene.RebuildTransformPaths();
        D3D11::RenderTargetCache& targets = *m_renderDevice->m_renderTargetCache;
        D3D11::RenderTargetLease frame = targets.LeaseRenderTarget(
            Fwd::Test::kFrameSize, Fwd::Test::kFrameSize, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
        D3D11::RenderTarget* target = frame.Get();
        EXPECT_NE(target, nullptr);
        if (target && m_renderDevice->m_renderTargetStack.Push(&target, 1, nullptr, false))
        {
            RenderContext ctx;
            ctx.m_outputWidth = Fwd::Test::kFrameSize;
            ctx.m_outputHeight = Fwd::Test::kFrameSize;
            for (int32_t f = 0; f < frames; ++f)
            {
                ctx.m_time = 1.0f + 0.1f * float(f);
                scene.RenderScene(ctx, false);
                if (f + 1 == frames)
                    Observe(ctx, result);
                scene.EndFrame(ctx);
            }
            const std::vector<uint8_t> pixels = Read(*target->m_texture);
            if (pixels.size() >= 4)
                std::copy(pixels.begin(), pixels.begin() + 4, result.background);
            EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        }
        n.bake.ReleaseBakeResults();
        n.bake.ClearChildren();
        scene.m_root.ClearChildren();
        return result;
    }

    std::unique_ptr<Nodes> m_nodes;
};

// Per bake target, on the frame that bakes and on the next that reattaches
// the kept result: the live light's record of the frame leaves the baked
// quad out and reaches the quad outside the group. In pass-through nothing
// is baked and the light reaches both.
TEST_F(BakedLightExclusionGLTest, TheLiveLightLeavesTheBakedQuadOutAndLightsTheOther)
{
    if (NoDevice())
        GTEST_SKIP();
    SetUpNodes();
    Nodes& n = *m_nodes;
    struct Case
    {
        const char* name;
        int32_t bakeTarget;
        int32_t frames;
    };
    const Case cases[] = {{"texture, baking frame", 0, 1},
                          {"texture, reattaching frame", 0, 2},
                          {"vertex colours, baking frame", 1, 1},
                          {"vertex colours, reattaching frame", 1, 2}};

    n.bake.m_passThrough = 1;
    const Frame live = RenderFrames(1);
    ASSERT_TRUE(live.lightEvaluated);
    ASSERT_GE(live.bakedIndex, 0);
    ASSERT_GE(live.otherIndex, 0);
    ASSERT_NE(live.bakedIndex % 32, live.otherIndex % 32);
    const uint32_t bakedBit = 1u << (live.bakedIndex % 32);
    const uint32_t otherBit = 1u << (live.otherIndex % 32);
    EXPECT_NE(live.affectedObjects & bakedBit, 0u);
    EXPECT_NE(live.affectedObjects & otherBit, 0u);
    EXPECT_EQ(n.light.m_excludedObjectsMask, 0);
    EXPECT_TRUE(std::equal(live.background, live.background + 4, kClearTexel));

    n.bake.m_passThrough = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        n.bake.m_bakeTarget = c.bakeTarget;
        const Frame baked = RenderFrames(c.frames);
        ASSERT_TRUE(baked.lightEvaluated);
        EXPECT_EQ(baked.bakedIndex, live.bakedIndex);
        EXPECT_EQ(baked.affectedObjects & bakedBit, 0u) << "the baked quad is lit a second time";
        EXPECT_NE(baked.affectedObjects & otherBit, 0u) << "the quad outside the group went unlit";
        // The light's record carries what the light held when it filled it:
        // nothing on the baking frame, the previous frame's bake after it.
        EXPECT_EQ(uint32_t(baked.recordWord), c.frames == 1 ? 0u : bakedBit);
        EXPECT_EQ(uint32_t(n.light.m_excludedObjectsMask), bakedBit);
        // The group's texture-space layer is never composed into the frame:
        // the frame keeps its clear colour around the quads.
        EXPECT_TRUE(std::equal(baked.background, baked.background + 4, kClearTexel))
            << "background " << int(baked.background[0]) << " " << int(baked.background[1]) << " "
            << int(baked.background[2]) << " " << int(baked.background[3]);
        // A new scene starts with a light that knows of no bake.
        n.light.m_excludedObjectsMask = 0;
    }

    // Once the group stops baking, the light's next record clears the
    // exclusion.
    n.bake.m_passThrough = 1;
    n.light.m_excludedObjectsMask = int32_t(bakedBit);
    const Frame after = RenderFrames(1);
    EXPECT_NE(after.affectedObjects & bakedBit, 0u);
    EXPECT_EQ(n.light.m_excludedObjectsMask, 0);

    n.bake.m_bakeLights.ClearNodes();
    m_context->ClearState();
    m_nodes.reset();
}

} // namespace
} // namespace Halvenmark::Fwd
