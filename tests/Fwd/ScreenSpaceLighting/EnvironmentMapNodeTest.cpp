/*
 * Checks the environment map node on the CPU side: its inputs and envelopes, the arithmetic behind
 * its filtering, the choice of technique, and what it hands to the renderer. The early tests call
 * the helpers directly with boundary values. The later ones submit the node to a RenderManager and
 * read back the context's record list and the G-buffer pass's post-jobs, or link other nodes to
 * its inputs and ask how it responds. Nodes linked to an input are unlinked again before they go
 * out of scope.
 */
#include "Fwd/ScreenSpaceLighting/EnvironmentMapNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/System/BaseNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/ScreenSpaceLighting/SkyboxNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {
namespace {

TEST(EnvironmentMapNodeTest, TypeInputsEnvelopesAndDefaults)
{
    EnvironmentMapNode node;
    EXPECT_TRUE(node.IsAKindOf(2239));
    EXPECT_TRUE(node.IsAKindOf(Scenegraph::Node::m_nodeTypeId));
    EXPECT_EQ(node.GetJob()->GetOrder(), 25000);
    EXPECT_EQ(node.GetEnvironmentCubemap(), nullptr);
    EXPECT_EQ(node.GetEnvmapImage(), nullptr);
    EXPECT_EQ(node.GetImageSourceMapping(), EnvironmentMapNode::DualParabaloid);
    EXPECT_EQ(node.m_applyMode, EnvironmentMapNode::Reflection);
    EXPECT_EQ(node.m_resolution, 512);
    EXPECT_EQ(node.m_refractiveSurfaceThickness, 1.0f);

    // GetInputs fills this array and returns how many entries it wrote. Unwritten slots stay null,
    // so the count is asserted before any entry is dereferenced.
    Core::NodeInput* inputs[32] = {};
    const int32_t count = node.GetInputs(inputs, 32);
    // Its own three first, then the transform and envelope inputs.
    ASSERT_GT(count, 6);
    EXPECT_STREQ(inputs[3]->m_name, "Transform Modifiers");
    EXPECT_STREQ(inputs[0]->m_name, "Objects");
    EXPECT_STREQ(inputs[1]->m_name, "Envmap Controller");
    EXPECT_STREQ(inputs[2]->m_name, "Envmap Image");
    EXPECT_EQ(inputs[0]->m_connectionLimit, 1000);
    EXPECT_EQ(inputs[1]->m_connectionLimit, 1000);
    EXPECT_EQ(inputs[2]->m_connectionLimit, 1000);

    Core::Envelope* envelopes[64] = {};
    const int32_t envelopeCount = node.GetEnvelopes(envelopes, 64);
    // A plain node supplies the number of inherited envelopes, so the test holds however many the
    // base class has. The four envelopes checked below must directly follow them.
    Scenegraph::Node plain;
    Core::Envelope* plainEnvelopes[64] = {};
    const int32_t base = plain.GetEnvelopes(plainEnvelopes, 64);
    ASSERT_EQ(envelopeCount, base + 4);
    const struct
    {
        const char* name;
        float value;
    } expected[] = {{"Brightness", 0.0f}, {"Specular Amount", 1.0f}, {"Diffuse Amount", 1.0f}, {"Sample Quality", 1.0f}};
    // The count was asserted as base + 4 above, so base + i stays within the filled part of the
    // array.
    for (int32_t i = 0; i < 4; ++i)
    {
        auto* envelope = static_cast<Scenegraph::Envelope*>(envelopes[base + i]);
        EXPECT_STREQ(envelope->m_name, expected[i].name);
        EXPECT_EQ(envelope->m_currentValue, expected[i].value) << expected[i].name;
    }
}

TEST(EnvironmentMapNodeTest, SampleCountsMipsAndTechniques)
{
    // The count is quality times 1024, truncated, then held between 32 and 8192: 7.99 gives
    // 8181.76 and so 8181, while 0.01 gives 10.24 and is raised to 32. NaN must land on the lower
    // bound although every ordered comparison with it is false. A value such as 1e30 has to be
    // limited before conversion, because converting an out-of-range float to an integer is
    // undefined.
    const struct
    {
        float quality;
        uint32_t samples;
    } samples[] = {{0.01f, 32}, {0.0f, 32}, {-3.0f, 32}, {std::numeric_limits<float>::quiet_NaN(), 32},
                   {0.5f, 512}, {1.0f, 1024}, {7.99f, 8181}, {10.0f, 8192}, {1e30f, 8192}};
    for (const auto& c : samples)
        EXPECT_EQ(EnvironmentMapNode::SampleCount(c.quality), c.samples) << c.quality;

    // The side is the whole part of the square root, so the grid never holds more cells than there
    // are samples: 32 gives 5 (25 cells) and 8192 gives 90 (8100 cells, where 91 would need 8281).
    const struct
    {
        uint32_t samples, side;
    } sides[] = {{32, 5}, {24, 4}, {16, 4}, {1024, 32}, {8192, 90}};
    for (const auto& c : sides)
        EXPECT_EQ(EnvironmentMapNode::StratifiedSide(c.samples), c.side) << c.samples;

    // The count covers every level down to a single texel: 512 halves nine times to reach 1, which
    // makes ten levels.
    EXPECT_EQ(EnvironmentMapNode::MipCount(512), 10u);
    EXPECT_EQ(EnvironmentMapNode::MipCount(64), 7u);
    EXPECT_EQ(EnvironmentMapNode::MipCount(4096), 13u);
    EXPECT_EQ(EnvironmentMapNode::MipCount(1), 1u);
    // Each level is filtered from the one above it, up to the last level
    // that has its own view.
    const uint32_t sources[][2] = {{1, 0}, {2, 1}, {6, 5}, {7, 6}, {8, 6}, {9, 6}};
    // The source is the level above, but no deeper than 6: level 7 reads 6, and levels 8 and 9
    // read 6 as well.
    for (const auto& c : sources)
        EXPECT_EQ(EnvironmentMapNode::FilterSourceLevel(c[0]), c[1]) << c[0];

    EXPECT_STREQ(EnvironmentMapNode::ApplyTechnique(0), "ApplyEnvmapReflection");
    EXPECT_STREQ(EnvironmentMapNode::ApplyTechnique(1), "ApplyEnvmapRefraction");
    EXPECT_STREQ(EnvironmentMapNode::ApplyTechnique(2), "ApplyEnvmapAsMapping");
    // Modes outside 0 to 2 give null on both sides of the range, so a caller must check the result
    // before using it as a name.
    EXPECT_EQ(EnvironmentMapNode::ApplyTechnique(3), nullptr);
    EXPECT_EQ(EnvironmentMapNode::ApplyTechnique(-1), nullptr);

    EnvironmentMapNode node;
    EXPECT_STREQ(node.FillTechnique(false), "RenderDualParabaloidToEnvmap");
    // The true argument selects the cubemap technique even though the node's mapping is still dual
    // paraboloid; the mapping matters when the argument is false.
    EXPECT_STREQ(node.FillTechnique(true), "RenderCubemapToEnvmap");
    node.SetImageSourceMapping(EnvironmentMapNode::Spherical);
    EXPECT_STREQ(node.FillTechnique(false), "RenderSphericalToEnvmap");
    node.SetImageSourceMapping(5);
    EXPECT_STREQ(node.FillTechnique(false), "RenderSphericalToEnvmap") << "any non-zero mapping";
}

// Every active node appends its record each sample; the job joins the
// G-buffer pass's post-jobs once a frame.
TEST(EnvironmentMapNodeTest, SubmitAppendsTheRecordAndQueuesTheJob)
{
    RenderManager manager;
    RenderPass* gBuffer = manager.GetOrCreateRenderPass(RenderPassId::kGBuffer);
    ASSERT_NE(gBuffer, nullptr);
    RenderContext ctx;
    ctx.m_renderManager = &manager;

    const struct
    {
        int32_t mode;
        int32_t refraction;
    } modes[] = {{EnvironmentMapNode::Reflection, 0}, {EnvironmentMapNode::Refraction, 1},
                 {EnvironmentMapNode::DirectMapping, 0}};
    for (const auto& c : modes)
    {
        EnvironmentMapNode node;
        node.SetActiveFlag(true);
        node.m_applyMode = c.mode;
        node.m_brightness.m_currentValue = 2.5f;
        node.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
        // Submitting appends to this list, so it is emptied for each mode to keep the count and
        // index 0 about the current node.
        ctx.m_environmentMaps.Clear();
        // Two submissions stand for two samples of one frame. The records add up, but the job must
        // be queued a single time.
        node.SubmitRenderJobs(ctx, &manager);
        node.SubmitRenderJobs(ctx, &manager);
        ASSERT_EQ(ctx.m_environmentMaps.GetCount(), 2) << "one record a sample";
        const EnvironmentMapRecord& record = ctx.m_environmentMaps[0];
        EXPECT_EQ(record.m_refraction, c.refraction) << c.mode;
        EXPECT_EQ(record.m_brightness, 2.5f);
        EXPECT_EQ(record.m_node, &node);
        EXPECT_EQ(record.m_world.m[3][2], 3.0f);
        ASSERT_EQ(gBuffer->m_postJobs.GetCount(), 1) << "queued once";
        EXPECT_EQ(gBuffer->m_postJobs[0], node.GetJob());
        // Empties the pass so that the next mode's node is counted from zero.
        gBuffer->ReleaseJobs();
    }

    EnvironmentMapNode inactive;
    inactive.SetActiveFlag(false);
    // The records left from the loop still name a node that has since been destroyed; clearing
    // drops them before the inactive node is counted.
    ctx.m_environmentMaps.Clear();
    inactive.SubmitRenderJobs(ctx, &manager);
    EXPECT_EQ(ctx.m_environmentMaps.GetCount(), 0) << "an inactive map adds no record";
    gBuffer->ReleaseJobs();
    ctx.m_environmentMaps.Clear();
}

TEST(EnvironmentMapNodeTest, TheControllerTurnsTheEnvironment)
{
    EnvironmentMapNode node;
    node.m_worldMatrix.SetTranslation(4.0f, 0.0f, 0.0f);
    // With no controller linked, the node's own world matrix is the environment's transform.
    EXPECT_EQ(node.EnvironmentTransform().m[3][0], 4.0f);
    Scenegraph::Node controller;
    controller.m_worldMatrix.SetRotationY(1.5707964f);
    node.m_envmapController.AddNode(&controller);
    const Core::Matrix turned = node.EnvironmentTransform();
    // All sixteen elements must equal the controller's, so the node's own translation of 4 is
    // replaced and not combined with the rotation.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(turned.m[r][c], controller.m_worldMatrix.m[r][c]);
    // The controller is declared after the node and is therefore destroyed first, so the link is
    // removed while both still exist.
    node.m_envmapController.ClearNodes();
}

// Which linked nodes ask for a new cube: inactive and unrecognised ones every
// frame, a still skybox only when its cube changes.
TEST(EnvironmentMapNodeTest, LinkedNodesThatAskForANewCube)
{
    EnvironmentMapNode node;
    RenderContext ctx;
    D3D11::Texture* current = nullptr;

    Scenegraph::Node other;
    other.SetActiveFlag(false);
    node.m_envmapImage.AddNode(&other);
    // Asking three times shows that the answer does not settle to false after the first request.
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_TRUE(node.InputAsksForRebuild(ctx, current)) << "an inactive node, every frame";
    other.SetActiveFlag(true);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_TRUE(node.InputAsksForRebuild(ctx, current)) << "an unrecognised node, every frame";
    node.m_envmapImage.ClearNodes();

    SkyboxNode skybox;
    skybox.SetActiveFlag(true);
    node.m_envmapImage.AddNode(&skybox);
    EXPECT_EQ(node.SourceCube(), nullptr) << "no cube yet";
    skybox.m_dynamic = true;
    EXPECT_TRUE(node.InputAsksForRebuild(ctx, current)) << "a skybox that redraws every frame";
    skybox.m_dynamic = false;
    // The skybox has no cube and the current one is null too, so the comparison finds no change
    // and no rebuild is requested.
    EXPECT_FALSE(node.InputAsksForRebuild(ctx, current)) << "a still skybox whose cube is the one used";
    node.m_envmapImage.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Fwd
