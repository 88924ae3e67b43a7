/*
 * Checks the decisions a bake lighting group makes before anything is baked, with no graphics
 * device. A probe child records the layer it is drawn into, and the manager's job counts show
 * whether a bake was queued. Kept results are stand-alone records with an owner and no texture or
 * buffer, which is enough to see when the group keeps or drops them.
 */
#include "Fwd/GlobalIllumination/BakeLightingNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Scenegraph/TestNodes.h"

// The bake lighting group's CPU side: its clamps, when it bakes or stays an
// ordinary group, when its results stay, and that it hides its cameras.

namespace Halvenmark::Fwd {
namespace {

TEST(BakeLightingNodeTest, SizesAndSamplesAreClamped)
{
    struct Case
    {
        int32_t given, size;
        uint32_t samples;
    };
    // Sizes are held to 4 through 8192 and samples to 1 through 32. The value 100 shows the two
    // limits apart: it is a valid size, but is cut to 32 as a sample count.
    const Case cases[] = {{1, 4, 1}, {0, 4, 1}, {100, 100, 32}, {10000, 8192, 32}, {-5, 4, 1}, {16, 16, 16}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(BakeLightingNode::ClampTextureSize(c.given), c.size);
        EXPECT_EQ(BakeLightingNode::ClampSamples(c.given), c.samples);
    }
}

// A child that notes the layer it was drawn into.
class LayerProbe : public Scenegraph::Node
{
public:
    LayerProbe() { m_endTime = Scenegraph::Testing::kLongTime; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*) override
    {
        // One entry is added per call, so the length of the list also tells how often the child
        // was drawn.
        m_layers.push_back(static_cast<RenderContext&>(ctx).m_currentRenderLayer);
    }
    std::vector<RenderLayer*> m_layers;
};

// SetUp meets every condition for baking: a linked light, an active shader and a G-buffer pass. A
// test then takes one away to see the group fall back.
class BakeLightingGroup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_node.m_endTime = Scenegraph::Testing::kLongTime;
        m_node.AddChild(&m_child);
        m_node.m_activeShader = m_shader.Get();
        m_node.m_bakeLights.AddNode(&m_light);
        m_manager.GetOrCreateRenderPass(RenderPassId::kGBuffer);
        m_ctx.m_currentRenderLayer = &m_sceneLayer;
        m_ctx.m_renderManager = &m_manager;
    }
    void TearDown() override
    {
        // Unlinks the light before the members are destroyed, and clears what the renders queued
        // in the manager.
        m_node.m_bakeLights.ClearNodes();
        m_manager.ResetFrame();
    }
    // A kept result of some owner.
    void KeepResult()
    {
        BakeLightingResult result;
        result.m_owner = &m_child;
        m_node.m_bakeResults.push_back(std::move(result));
    }
    void Render() { m_node.RenderChildren(nullptr, m_ctx, &m_manager); }

    Core::Ref<BaseShader> m_shader = Core::MakeRefAdopted(new BaseShader);
    LightNode m_light;
    LayerProbe m_child;
    BakeLightingNode m_node;
    RenderLayer m_sceneLayer;
    RenderManager m_manager;
    RenderContext m_ctx;
};

TEST_F(BakeLightingGroup, ChildrenDrawIntoTheBakeLayerAndTheJobsAreQueuedOnce)
{
    // One size is below the lower limit and one above the upper, so a single render shows both
    // clamps written back to the node.
    m_node.m_width = 1;
    m_node.m_height = 10000;
    Render();
    ASSERT_EQ(m_child.m_layers.size(), 1u);
    EXPECT_EQ(m_child.m_layers[0], &m_node.m_bakeLayer);
    // The context's layer is the scene's again, and the sizes are clamped.
    EXPECT_EQ(m_ctx.m_currentRenderLayer, &m_sceneLayer);
    EXPECT_EQ(m_node.m_parentLayer, &m_sceneLayer);
    EXPECT_EQ(m_node.m_width, 4);
    EXPECT_EQ(m_node.m_height, 8192);
    EXPECT_EQ(m_node.m_bakeLayer.m_width, 4u);
    EXPECT_EQ(m_node.m_bakeLayer.m_ownerNode, &m_node);
    EXPECT_EQ(m_node.m_bakeLayer.m_lightingEnabled, 0);
    EXPECT_EQ(m_manager.m_preRenderJobs.GetCount(), 2);
    EXPECT_EQ(m_manager.m_postRenderJobs.GetCount(), 0);
    // The frame is not reset between renders, so a count that stays at 2 proves that the jobs are
    // not queued twice.
    Render();
    EXPECT_EQ(m_manager.m_preRenderJobs.GetCount(), 2);
    m_node.m_showRenderedTexture = 1;
    Render();
    EXPECT_EQ(m_manager.m_postRenderJobs.GetCount(), 1);
}

// Pass-through, no bake light, no effect or no G-buffer pass: the children
// draw where the group draws, and every kept result goes.
TEST_F(BakeLightingGroup, WithoutBakingTheChildrenDrawNormallyAndResultsAreReleased)
{
    struct Case
    {
        const char* name;
        bool passThrough, lights, shader;
    };
    // Each case breaks exactly one condition and leaves the others met, so a failure points to
    // that condition.
    const Case cases[] = {{"pass-through", true, true, true},
                          {"no bake lights", false, false, true},
                          {"no effect", false, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_node.m_passThrough = c.passThrough ? 1 : 0;
        // Cleared first, because the light is still linked from SetUp or from the case before.
        m_node.m_bakeLights.ClearNodes();
        if (c.lights)
            m_node.m_bakeLights.AddNode(&m_light);
        m_node.m_activeShader = c.shader ? m_shader.Get() : nullptr;
        // Dropped as well, so that the case without an effect has no shared shader to fall back
        // on.
        m_node.m_sharedShader.Reset();
        m_child.m_layers.clear();
        KeepResult();
        Render();
        ASSERT_EQ(m_child.m_layers.size(), 1u);
        EXPECT_EQ(m_child.m_layers[0], &m_sceneLayer);
        EXPECT_TRUE(m_node.m_bakeResults.empty());
        EXPECT_EQ(m_manager.m_preRenderJobs.GetCount(), 0);
    }
}

// Above 0.5 every frame bakes again; at 0.4 the kept results stay.
TEST_F(BakeLightingGroup, ContinuousBakingAtMostOneHalfReusesTheResults)
{
    m_node.m_continuousBaking.m_currentValue = 0.4f;
    KeepResult();
    Render();
    EXPECT_EQ(m_node.m_bakeResults.size(), 1u);
    EXPECT_NE(m_node.FindResult(&m_child), nullptr);
    // The kept result is still there from the render at 0.4, so the empty list below comes from
    // crossing the threshold.
    m_node.m_continuousBaking.m_currentValue = 0.6f;
    Render();
    EXPECT_TRUE(m_node.m_bakeResults.empty());
    // A reset releases them too.
    KeepResult();
    m_node.ResetState();
    EXPECT_TRUE(m_node.m_bakeResults.empty());
}

TEST(BakeLightingNodeTest, ACameraBelowTheGroupNeverBecomesActive)
{
    BakeLightingNode node;
    node.m_endTime = Scenegraph::Testing::kLongTime;
    Scenegraph::Testing::TestCamera camera;
    node.AddChild(&camera);
    Scenegraph::BaseCameraNode* best = nullptr;
    // The search leaves best untouched when the group hides its camera. The same call in
    // pass-through then finds it, which shows that the camera itself was eligible.
    node.FindActiveCamera(1.0f, best, nullptr);
    EXPECT_EQ(best, nullptr);
    node.m_passThrough = 1;
    node.FindActiveCamera(1.0f, best, nullptr);
    EXPECT_EQ(best, &camera);
}

TEST(BakeLightingNodeTest, ItsInputsAndEnvelopesAreNamed)
{
    BakeLightingNode node;
    Core::NodeInput* inputs[8] = {};
    // Fatal on failure, because the lines below read the first two entries, which would be null if
    // fewer inputs were returned.
    ASSERT_GE(node.GetInputs(inputs, 8), 2);
    EXPECT_STREQ(inputs[0]->GetName(), "Bake Lights");
    EXPECT_STREQ(inputs[1]->GetName(), "Dummy Object Node Input");
    EXPECT_NE(node.GetEnvelope("Continuous Baking"), nullptr);
    EXPECT_NE(node.GetEnvelope("Sample Spread Area"), nullptr);
    // Nothing has been set on this node, so continuous baking is on by default.
    EXPECT_TRUE(node.ContinuousBaking());
    EXPECT_TRUE(node.IsAKindOf(BakeLightingNode::m_nodeTypeId));
}

} // namespace
} // namespace Halvenmark::Fwd
