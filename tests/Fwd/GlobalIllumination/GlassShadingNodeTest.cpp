/*
 * Feeds hand-made contexts, lights and tables of cases to the glass node's static functions and
 * the light record helpers, and compares the numbers that come back. No frame is run, so each rule
 * is checked apart from the octree and shaders that act on it. The last test builds both nodes and
 * reads their inputs and envelopes through the base class they share.
 */
#include "Fwd/GlobalIllumination/GlassShadingNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "Core/Math/Matrix.h"
#include "Fwd/GlobalIllumination/GlassLightRecords.h"
#include "Fwd/GlobalIllumination/SingleSheetScatteringNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/ShaderSharedStructures.h"

// The glass node's rules that need no device: the channel indices, the
// jitter, when the octree is built and given back, the light records and
// the inputs and envelopes of both nodes.

namespace Halvenmark::Fwd {
namespace {

TEST(GlassShadingNodeTest, ChromaticAberationSpreadsTheChannelIndices)
{
    struct Case
    {
        float index, aberration;
        float red, green, blue;
    };
    // Red keeps the index, green adds a hundredth of the aberration and blue a fortieth: 1.5 with
    // 1.0 gives 1.5 + 0.01 and 1.5 + 0.025.
    const Case cases[] = {
        {1.2f, 0.1f, 1.2f, 1.201f, 1.2025f},
        {1.2f, 0.0f, 1.2f, 1.2f, 1.2f},
        {1.5f, 1.0f, 1.5f, 1.51f, 1.525f},
    };
    for (const Case& c : cases)
    {
        const GlassShadingNode::ChannelIndices i = GlassShadingNode::RefractionIndices(c.index, c.aberration);
        EXPECT_FLOAT_EQ(i.red, c.red) << c.index << ", " << c.aberration;
        EXPECT_FLOAT_EQ(i.green, c.green) << c.index << ", " << c.aberration;
        EXPECT_FLOAT_EQ(i.blue, c.blue) << c.index << ", " << c.aberration;
    }
}

TEST(GlassShadingNodeTest, RaysJitterOnlyWhileFramesAccumulate)
{
    RenderContext ctx;
    ctx.m_accumulate = false;
    EXPECT_EQ(GlassShadingNode::RayJitterAmount(ctx), 0.0f);
    ctx.m_accumulate = true;
    EXPECT_EQ(GlassShadingNode::RayJitterAmount(ctx), 1.5f);
}

// When a built octree is built again, and when a dynamic scene gives it
// back after the frame.
TEST(GlassShadingNodeTest, OctreeRebuildAndReleaseFollowTheSceneAndTheAccumulation)
{
    // Outside accumulation a built octree is rebuilt for a dynamic scene or before 0.1 seconds,
    // and release is always allowed. While accumulating, sample 0 does not rebuild, later samples
    // do, and only the last of 3 * 1 samples, number 2, releases.
    struct Case
    {
        float time;
        bool dynamic;
        bool accumulate;
        int32_t sample;
        bool rebuilds;
        bool releases;
    };
    // Three samples of one pass while accumulating.
    const Case cases[] = {
        {1.0f, false, false, 0, false, true}, {0.05f, false, false, 0, true, true}, {1.0f, true, false, 0, true, true},
        {1.0f, true, true, 0, false, false},  {1.0f, true, true, 1, true, false},   {1.0f, true, true, 2, true, true},
        {0.05f, false, true, 0, false, false}, {0.05f, false, true, 1, true, false},
    };
    for (const Case& c : cases)
    {
        RenderContext ctx;
        ctx.m_time = c.time;
        ctx.m_accumulate = c.accumulate;
        ctx.m_motionBlurSamples = 3;
        ctx.m_accumulationPasses = 1;
        ctx.m_accumulatedFrames = c.sample;
        SCOPED_TRACE(testing::Message() << "time " << c.time << (c.dynamic ? " dynamic" : " still")
                                        << (c.accumulate ? " accumulating, sample " : " ") << c.sample);
        EXPECT_EQ(GlassShadingNode::RebuildsBuiltOctree(ctx, c.dynamic), c.rebuilds);
        // The release rule is not told whether the scene is dynamic, so a still scene gets true
        // here as well; keeping its octree is decided elsewhere in the node.
        EXPECT_EQ(GlassShadingNode::ReleasesOctreeAfterFrame(ctx), c.releases);
    }
}

TEST(GlassShadingNodeTest, LightRecordsTakeTheOmniLightsInGridSpace)
{
    Scenegraph::LightDescription omni;
    omni.m_lightType = 1;
    Core::MatrixTranslation(omni.m_transform, 2.0f, 0.0f, 4.0f);
    omni.UpdateDirection();
    omni.m_colour[0] = 0.5f;
    omni.m_secondColour[1] = 0.25f;
    omni.m_innerAttenuation = 1.0f;
    omni.m_attenuation = 3.0f;
    omni.m_coneAngle = 1.0f;
    omni.m_scatteringIntensity = 0.5f;
    // Copied after the shared values are set, so the spot light differs from the omni light only
    // in its type and inner cone angle.
    Scenegraph::LightDescription spot = omni;
    spot.m_lightType = 2;
    spot.m_innerConeAngle = 0.5f;
    Scenegraph::LightDescription ambient;
    ambient.m_lightType = 4;
    // Grid space: world scaled by a half, then moved by one in x.
    Core::Matrix worldToGrid;
    Core::MatrixScaling(worldToGrid, 0.5f, 0.5f, 0.5f);
    // Row 3 holds the translation, as vectors multiply from the left. The light at (2, 0, 4)
    // becomes (1, 0, 2) by scaling and (2, 0, 2) by the move.
    worldToGrid.m[3][0] = 1.0f;

    Core::Array<Scenegraph::LightDescription> lights;
    lights.Add(omni);
    lights.Add(spot);
    lights.Add(ambient);
    // The structure takes 61,456 bytes, so it is kept on the heap; make_unique also zeroes it.
    auto buffer = std::make_unique<ShaderStructures::DeferredLightBuffer>();
    EXPECT_EQ(GlassLightRecords::FillLights(*buffer, lights, worldToGrid), 1u) << "omni lights only";
    EXPECT_EQ(buffer->m_numLights, 1u);
    const ShaderStructures::DeferredLight& r = buffer->m_lights[0];
    EXPECT_FLOAT_EQ(r.m_position.x, 2.0f);
    EXPECT_FLOAT_EQ(r.m_position.y, 0.0f);
    EXPECT_FLOAT_EQ(r.m_position.z, 2.0f);
    EXPECT_FLOAT_EQ(r.m_colour.x, 0.5f);
    EXPECT_FLOAT_EQ(r.m_shadowColour.y, 0.25f);
    // Distances are copied as they are, although the matrix halves lengths: they already count in
    // grid units.
    EXPECT_FLOAT_EQ(r.m_attenuationInner, 1.0f);
    EXPECT_FLOAT_EQ(r.m_attenuationOuter, 3.0f);
    EXPECT_EQ(r.m_coneAngleCosInner, 0.0f) << "no cone for an omni light";
    EXPECT_EQ(r.m_coneAngleCosOuter, 0.0f);
    // Records number the types from 0, so omni goes from 1 to 0 and spot from 2 to 1.
    EXPECT_EQ(r.m_lightType, 0u);
    EXPECT_FLOAT_EQ(r.m_tanConeAngle, std::tan(0.5f));
    EXPECT_FLOAT_EQ(r.m_scatterAmount, 0.25f);
    // The direction must have unit length even though the matrix scales by a half.
    EXPECT_FLOAT_EQ(std::sqrt(r.m_direction.x * r.m_direction.x + r.m_direction.y * r.m_direction.y +
                              r.m_direction.z * r.m_direction.z),
                    1.0f);

    ShaderStructures::DeferredLight s{};
    GlassLightRecords::FillDeferredLight(s, spot, worldToGrid);
    EXPECT_EQ(s.m_lightType, 1u) << "a spot light";
    // Light angles span the whole cone and the records use half of it: 0.5 becomes cos(0.25) and
    // 1.0 becomes cos(0.5).
    EXPECT_FLOAT_EQ(s.m_coneAngleCosInner, std::cos(0.25f));
    EXPECT_FLOAT_EQ(s.m_coneAngleCosOuter, std::cos(0.5f));
}

TEST(GlassShadingNodeTest, BothNodesDeclareTheirInputsAndEnvelopes)
{
    GlassShadingNode glass;
    SingleSheetScatteringNode sheet;
    struct Case
    {
        GlassLayoutNode* node;
        const char* names[5];
        float defaults[5];
    };
    const Case cases[] = {
        {&glass, {"Active", "Blend Amount", "Envmap Brightness", "Refraction Index", "Chromatic Aberation"},
         {1.0f, 1.0f, 1.0f, 1.1f, 0.01f}},
        {&sheet, {"Active", "Blend Amount", "Envmap Brightness", "Absorbtion", "Photon Brightness"},
         {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.names[3]);
        EXPECT_TRUE(c.node->IsAKindOf(BasePostProcessNode::m_nodeTypeId));
        EXPECT_FALSE(c.node->IsImageProcessor());
        EXPECT_EQ(c.node->m_dynamicScene, 1);
        EXPECT_FALSE(c.node->IsOctreeBuilt());
        EXPECT_EQ(c.node->GetSeed(), 1u);
        Core::NodeInput* inputs[8] = {};
        ASSERT_GE(c.node->GetInputs(inputs, 8), 3);
        const char* inputNames[] = {"Bounding Box", "Skybox", "Objects"};
        const int32_t limits[] = {1, 1, 1000};
        // Each number is the factor an input looks for in a type id. Doubling it below stands for
        // a derived type, so 422 must pass where 211 is accepted.
        const uint32_t accepted[] = {3, 631, 211};
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_STREQ(inputs[i]->GetName(), inputNames[i]);
            EXPECT_EQ(inputs[i]->m_connectionLimit, limits[i]) << inputNames[i];
            EXPECT_TRUE(inputs[i]->AllowsNodeType(accepted[i] * 2u)) << inputNames[i];
        }
        EXPECT_FALSE(inputs[1]->AllowsNodeType(211u));
        Core::Envelope* envelopes[8] = {};
        // Exactly five envelopes in this order; the two nodes share the first three and differ in
        // the last two.
        ASSERT_EQ(c.node->GetEnvelopes(envelopes, 8), 5);
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_STREQ(envelopes[i]->m_name, c.names[i]);
            EXPECT_FLOAT_EQ(static_cast<Scenegraph::Envelope*>(envelopes[i])->m_currentValue, c.defaults[i])
                << c.names[i];
        }
    }
}

} // namespace
} // namespace Halvenmark::Fwd
