#include "Fwd/GlobalIllumination/ProbeLightingNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Core/System/NodeInput.h"
#include "Base/Ref.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Scenegraph/Graph/Node.h"

// The probe lighting node's rules on the CPU side: the refresh ring, the
// sizes and groups, the texel and direction codes, the weights and the
// border layout, and its lists and jobs.

namespace Halvenmark::Fwd {
namespace {

using Node = ProbeLightingNode;

// The probes a window splats, in order.
std::vector<uint32_t> WindowProbes(const Node::RefreshWindow& window, uint32_t n)
{
    std::vector<uint32_t> probes;
    for (uint32_t j = 0; j < window.m_count; ++j)
        probes.push_back((window.m_first + j) % n);
    return probes;
}

std::vector<uint32_t> ProbeRun(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> probes;
    for (uint32_t p = first; p <= last; ++p)
        probes.push_back(p);
    return probes;
}

std::vector<uint32_t> Join(std::vector<uint32_t> a, const std::vector<uint32_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 300 probes at 256 a frame walk the ring; with at most 256 probes every
// frame clears and splats them all.
TEST(ProbeLightingNodeTest, ARefreshWindowWalksTheProbesAsARing)
{
    uint32_t offset = 0;
    const std::vector<std::vector<uint32_t>> expected = {
        ProbeRun(0, 255), Join(ProbeRun(256, 299), ProbeRun(0, 211)), Join(ProbeRun(212, 299), ProbeRun(0, 167))};
    for (size_t frame = 0; frame < expected.size(); ++frame)
    {
        SCOPED_TRACE(frame);
        const Node::RefreshWindow window = Node::NextRefreshWindow(offset, 300, 256);
        EXPECT_FALSE(window.m_clearAll);
        EXPECT_EQ(WindowProbes(window, 300), expected[frame]);
    }
    EXPECT_EQ(offset, 168u);

    for (uint32_t n : {1u, 200u, 256u})
    {
        SCOPED_TRACE(n);
        uint32_t kept = 17;
        const Node::RefreshWindow window = Node::NextRefreshWindow(kept, n, 256);
        EXPECT_TRUE(window.m_clearAll);
        EXPECT_EQ(window.m_first, 0u);
        EXPECT_EQ(window.m_count, n);
        EXPECT_EQ(kept, 17u) << "the offset waits for a larger set";
    }
}

TEST(ProbeLightingNodeTest, MapSizesAreHeldToTheOfferedRangeAsPowersOfTwo)
{
    struct Case
    {
        int32_t value;
        uint32_t held;
    };
    for (const Case& c : {Case{-4, 32}, {16, 32}, {32, 32}, {100, 128}, {128, 128}, {600, 1024}, {1024, 1024},
                          {5000, 1024}})
        EXPECT_EQ(Node::HoldMapSize(c.value), c.held) << c.value;
}

// S = 128: the resolve covers the 256 x 256 bordered maps, the blurs the
// central block and a ring of 4 texels, eight probes a group deep.
TEST(ProbeLightingNodeTest, PassesRunTheirGroupsOverTheMapsAndProbes)
{
    struct Case
    {
        uint32_t size, probes;
        Node::Groups clear, resolve, blurX, blurY;
    };
    for (const Case& c : {Case{128, 1, {16, 16, 1}, {32, 32, 1}, {17, 32, 1}, {17, 17, 1}},
                          Case{128, 300, {16, 16, 1}, {32, 32, 38}, {17, 32, 38}, {17, 17, 38}},
                          Case{8, 9, {1, 1, 1}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}},
                          Case{1024, 64, {128, 128, 1}, {256, 256, 8}, {129, 256, 8}, {129, 129, 8}}})
    {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.probes);
        EXPECT_EQ(Node::ClearGroups(c.size), c.clear);
        EXPECT_EQ(Node::ResolveGroups(c.size, c.probes), c.resolve);
        EXPECT_EQ(Node::BlurXGroups(c.size, c.probes), c.blurX);
        EXPECT_EQ(Node::BlurYGroups(c.size, c.probes), c.blurY);
        // The blurs reach from S/2 - 4 to 3S/2 + 3 and no further than the map.
        EXPECT_EQ(c.size / 2 - 4 + c.blurX.x * Node::kTexelGroupSide - 1, 3 * c.size / 2 + 3);
        EXPECT_LE(c.blurX.y * Node::kTexelGroupSide, 2 * c.size);
    }
}

// Nearer points weigh more: distance 0 fills the upper half, distance 1
// halves it; the colour word sits below.
TEST(ProbeLightingNodeTest, DepthTexelsPackClosenessAboveTheColour)
{
    struct Case
    {
        float distance;
        uint32_t closeness;
    };
    for (const Case& c : {Case{0.0f, 65535}, {1.0f, 32767}, {3.0f, 16383}, {65535.0f, 0}})
    {
        SCOPED_TRACE(c.distance);
        const uint32_t texel = Node::DepthMapTexel(c.distance, 0xF800);
        EXPECT_EQ(texel >> 16, c.closeness);
        EXPECT_EQ(texel & 0xFFFFu, 0xF800u);
    }
    EXPECT_GT(Node::DepthMapTexel(0.5f, 0), Node::DepthMapTexel(0.6f, 0xFFFF));
}

// Upper-half directions keep their scaled x and y; lower-half ones fold
// into the corners; sign(0) is 0, so -z codes to the centre as +z does.
TEST(ProbeLightingNodeTest, DirectionsCodeOntoTheOctahedralSquare)
{
    struct Case
    {
        Core::Vector3 direction;
        float x, y;
    };
    for (const Case& c : {Case{{1, 0, 0}, 1.0f, 0.0f}, Case{{0, 0, -1}, 0.0f, 0.0f}, Case{{0, 0, 1}, 0.0f, 0.0f},
                          Case{{0, -2, 0}, 0.0f, -1.0f}, Case{{1, 1, 2}, 0.25f, 0.25f},
                          Case{{1, 2, -1}, 0.5f, 0.75f}, Case{{-1, 2, -1}, -0.5f, 0.75f},
                          Case{{-1, -1, -2}, -0.75f, -0.75f}})
    {
        SCOPED_TRACE(testing::Message() << c.direction.x << " " << c.direction.y << " " << c.direction.z);
        const Core::Vector2 code = Node::OctahedralCode(c.direction);
        EXPECT_FLOAT_EQ(code.x, c.x);
        EXPECT_FLOAT_EQ(code.y, c.y);
    }
}

// Full weight within a unit of the probe, a floor of 0.01 beyond three, and
// half way at two.
TEST(ProbeLightingNodeTest, ProbesBlendByDistance)
{
    struct Case
    {
        float distance, weight;
    };
    for (const Case& c : {Case{0.0f, 1.01f}, {1.0f, 1.01f}, {2.0f, 0.51f}, {3.0f, 0.01f}, {50.0f, 0.01f},
                          {1.5f, 1.01f - 0.15625f}})
        EXPECT_NEAR(Node::ProbeWeight(c.distance), c.weight, 1e-6f) << c.distance;
}

// The central block of a bordered 16 x 16 map holds an 8 x 8 map; each
// edge strip holds the map's edge mirrored along it (the octahedron folds
// there), and each corner block the map again as it is.
TEST(ProbeLightingNodeTest, BordersMirrorTheMapAcrossItsSeams)
{
    constexpr uint32_t s = 8;
    for (uint32_t y = 0; y < 2 * s; ++y)
        for (uint32_t x = 0; x < 2 * s; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            uint32_t sx = 0, sy = 0;
            Node::BorderSource(x, y, s, sx, sy);
            ASSERT_LT(sx, s);
            ASSERT_LT(sy, s);
            const bool innerX = x >= s / 2 && x < 3 * s / 2, innerY = y >= s / 2 && y < 3 * s / 2;
            if (innerX && innerY)
            {
                EXPECT_EQ(sx, x - s / 2);
                EXPECT_EQ(sy, y - s / 2);
            }
            else if (innerY)
            {
                // Past the left or right edge: the same edge column read
                // backwards, walking inwards.
                const uint32_t past = x < s / 2 ? s / 2 - 1 - x : x - 3 * s / 2;
                EXPECT_EQ(sx, x < s / 2 ? past : s - 1 - past);
                EXPECT_EQ(sy, s - 1 - (y - s / 2));
            }
            else if (innerX)
            {
                const uint32_t past = y < s / 2 ? s / 2 - 1 - y : y - 3 * s / 2;
                EXPECT_EQ(sy, y < s / 2 ? past : s - 1 - past);
                EXPECT_EQ(sx, s - 1 - (x - s / 2));
            }
            else
            {
                // A corner block repeats the map: the opposite corner of the
                // map lies next to it on the sphere.
                EXPECT_EQ(sx, (x + s / 2) % s);
                EXPECT_EQ(sy, (y + s / 2) % s);
            }
        }
}

TEST(ProbeLightingNodeTest, ListsItsInputsAndEnvelopesInOrder)
{
    Node node;
    EXPECT_EQ(node.GetNodeTypeId(), 3u * 2389u);
    EXPECT_TRUE(node.IsAKindOf(Node::m_nodeTypeId));
    Core::NodeInput* inputs[32] = {};
    const int32_t count = node.GetInputs(inputs, 32);
    ASSERT_GE(count, 2);
    EXPECT_EQ(inputs[0], &node.m_affectedObjectsInput);
    EXPECT_EQ(inputs[1], &node.m_pointCacheInput);
    EXPECT_STREQ(inputs[0]->GetName(), "Affected Objects");
    EXPECT_STREQ(inputs[1]->GetName(), "Point Cache");
    Scenegraph::Node plain;
    Core::NodeInput* base[32] = {};
    // Then the transform inputs and the base's, which holds one input for
    // each envelope, three more than a plain node's.
    EXPECT_EQ(count, 2 + plain.GetInputs(base, 32) + 3);
    EXPECT_STREQ(inputs[2]->GetName(), base[0]->GetName());
    EXPECT_EQ(node.GetInputs(inputs, 1), 1) << "a short list keeps its first entries";

    Core::Envelope* envelopes[32] = {};
    const int32_t envelopeCount = node.GetEnvelopes(envelopes, 32);
    Core::Envelope* own[32] = {};
    const int32_t baseCount = plain.GetEnvelopes(own, 32);
    ASSERT_EQ(envelopeCount, baseCount + 3);
    EXPECT_EQ(envelopes[baseCount], &node.m_brightness);
    EXPECT_EQ(envelopes[baseCount + 1], &node.m_skyDomeRadius);
    EXPECT_EQ(envelopes[baseCount + 2], &node.m_domeVerticalWeight);
    EXPECT_FLOAT_EQ(node.m_brightness.m_value, 1.0f);
    EXPECT_FLOAT_EQ(node.m_skyDomeRadius.m_value, 100.0f);
    EXPECT_FLOAT_EQ(node.m_domeVerticalWeight.m_value, 1.0f);

    EXPECT_EQ(node.m_rendersPerFrame, 256u);
    EXPECT_EQ(node.m_probeMapSize, 256u);
    EXPECT_EQ(node.m_probeMapJob->GetOrder(), 500);
    EXPECT_EQ(node.m_renderJob->GetOrder(), 25000);
}

// Without "Affected Objects" connections every object index passes.
TEST(ProbeLightingNodeTest, UnlinkedAffectedObjectsPassEveryObject)
{
    Node node;
    RenderManager manager;
    EXPECT_EQ(node.ComputeAffectingObjectMask(&manager), 0xFFFFFFFFu);
    EXPECT_EQ(node.ComputeAffectingObjectMask(nullptr), 0u);
}

// The probes are the children active at the context's time, in order.
TEST(ProbeLightingNodeTest, ProbesAreTheActiveChildrenAtTheirWorldPositions)
{
    Node node;
    Scenegraph::Node probes[4];
    for (int i = 0; i < 4; ++i)
    {
        probes[i].SetActiveFlag(i != 1);
        probes[i].SetEndTime(i == 3 ? 50 : 1000);
        probes[i].m_worldMatrix.SetIdentity();
        probes[i].m_worldMatrix.m[3][0] = float(i);
        probes[i].m_worldMatrix.m[3][1] = 2.0f;
        probes[i].m_worldMatrix.m[3][2] = -1.0f;
        node.AddChild(&probes[i]);
    }
    RenderContext ctx;
    ctx.m_time = 1.0f;
    node.GatherProbes(&ctx);
    ASSERT_EQ(node.m_numProbes, 2u);
    EXPECT_FLOAT_EQ(node.m_probePositions[0].x, 0.0f);
    EXPECT_FLOAT_EQ(node.m_probePositions[1].x, 2.0f);
    EXPECT_FLOAT_EQ(node.m_probePositions[1].y, 2.0f);
    EXPECT_FLOAT_EQ(node.m_probePositions[1].z, -1.0f);
    ctx.m_time = 0.2f;
    node.GatherProbes(&ctx);
    EXPECT_EQ(node.m_numProbes, 3u);
    node.GatherProbes(nullptr);
    EXPECT_EQ(node.m_numProbes, 0u);
    node.ClearChildren();
}

// Both jobs are queued while the node is active and the scene pass exists.
TEST(ProbeLightingNodeTest, QueuesTheMapJobBeforeAndTheLightingJobAfterTheScenePass)
{
    Node node;
    RenderContext ctx;
    RenderManager manager;
    manager.ResetFrame();
    node.SetActiveFlag(true);
    // Any effect will do: the submission only asks whether there is one.
    const Core::Ref<BaseShader> shader = Core::MakeRefAdopted(new BaseShader());
    node.m_shader = shader.Get();
    node.SubmitRenderJobs(ctx, &manager);
    RenderPass* pass = manager.GetOrCreateRenderPass(Node::kMainPass);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->m_postJobs.GetCount(), 0) << "the pass came after the submission";
    node.SetActiveFlag(false);
    node.SubmitRenderJobs(ctx, &manager);
    EXPECT_EQ(pass->m_postJobs.GetCount(), 0);
    node.SetActiveFlag(true);
    node.SubmitRenderJobs(ctx, &manager);
    ASSERT_EQ(pass->m_postJobs.GetCount(), 1);
    EXPECT_EQ(pass->m_postJobs[0], node.m_renderJob.Get());
    EXPECT_EQ(manager.m_preRenderJobs.GetCount(), 1);
    manager.ResetFrame();
    node.m_shader = nullptr;
}

} // namespace
} // namespace Halvenmark::Fwd
