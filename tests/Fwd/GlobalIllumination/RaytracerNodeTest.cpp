/*
 * Checks plain values that the raytracer and occlusion nodes compute or report on the CPU. Static
 * functions are fed tables of inputs, while the light and input tests build nodes on the stack,
 * link them and read the result back. The light test keeps one node through three stages, no link,
 * a plain node ahead of a lamp, then the lamp alone, so its links must be cleared between stages.
 */
#include "Fwd/GlobalIllumination/RaytracerNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Core/System/NodeInput.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/GlobalIllumination/SDFAmbientOcclusionNode.h"
#include "Scenegraph/Graph/Node.h"

// The raytracer's rules that need no device: the seed sequence, the held
// bounce count, the trace's groups, the light it reads and its inputs.

namespace Halvenmark::Fwd {
namespace {

TEST(RaytracerNodeTest, TheSeedSequenceFromOneSendsTheKnownValues)
{
    uint32_t seed = 1;
    std::vector<uint32_t> sent;
    // Each step continues from the whole seed and only the stored copy is reduced by the modulus,
    // so the remainders alone cannot be chained to reproduce the list.
    for (int i = 0; i < 3; ++i)
    {
        seed = RaytracerNode::NextSeed(seed);
        sent.push_back(seed % RaytracerNode::kSeedModulus);
    }
    EXPECT_EQ(sent, (std::vector<uint32_t>{51230, 36512, 116880}));
}

TEST(RaytracerNodeTest, CountsAreHeldToTheirRanges)
{
    struct Case
    {
        // One given count goes through both clamps: 20 becomes 16 bounces but stays 20 rays, 1000
        // becomes 16 and 256, and negatives become 0 in both.
        int32_t given, bounces, rays;
    };
    for (const Case& c : {Case{20, 16, 20}, Case{16, 16, 16}, Case{15, 15, 15}, Case{1, 1, 1}, Case{0, 0, 0},
                          Case{-3, 0, 0}, Case{1000, 16, 256}, Case{-1, 0, 0}})
    {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(RaytracerNode::HeldBounceCount(c.given), c.bounces);
        EXPECT_EQ(SDFAmbientOcclusionNode::HeldRayCount(c.given), c.rays);
    }
    struct Width
    {
        uint32_t pixels, groups;
    };
    // Groups cover eight pixels and a partial group is dropped: 1003 / 8 gives 125 with three
    // pixels left over, and 7 gives no group.
    for (const Width& w : {Width{1000, 125}, Width{1003, 125}, Width{7, 0}, Width{8, 1}, Width{640, 80}})
        EXPECT_EQ(RaytracerNode::TraceGroups(w.pixels), w.groups) << w.pixels;
}

// The first "Lights" link lights the cache when it is a light: its world
// position, its inner attenuation distance held at 1.0e-4, its colour with
// every channel times its brightness; anything else leaves the defaults.
TEST(RaytracerNodeTest, TheSphereLightComesFromTheFirstLinkWhenItIsALight)
{
    RaytracerNode node;
    RaytracerNode::SphereLight light = node.LinkedLight();
    EXPECT_EQ(light.m_radius, 1.0f);
    EXPECT_EQ(light.m_position.x, 0.0f);
    EXPECT_EQ(light.m_colour.w, 1.0f);

    Scenegraph::Node notALight;
    LightNode lamp;
    lamp.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    lamp.m_colourR.m_currentValue = 0.5f;
    lamp.m_colourG.m_currentValue = 0.25f;
    lamp.m_colourB.m_currentValue = 1.0f;
    lamp.m_brightness.m_currentValue = 2.0f;
    node.m_lightsInput.AddNode(&notALight);
    node.m_lightsInput.AddNode(&lamp);
    light = node.LinkedLight();
    EXPECT_EQ(light.m_radius, 1.0f) << "only the first link is read";
    EXPECT_EQ(light.m_colour.x, 1.0f);
    // The lamp linked second sits at z = 3, so 0 here shows that the search does not go on past a
    // first link that is no light.
    EXPECT_EQ(light.m_position.z, 0.0f);
    node.m_lightsInput.ClearNodes();

    node.m_lightsInput.AddNode(&lamp);
    struct Case
    {
        float inner, radius;
    };
    for (const Case& c : {Case{0.0f, 1.0e-4f}, Case{1.0e-4f, 1.0e-4f}, Case{-2.0f, 1.0e-4f}, Case{3.5f, 3.5f}})
    {
        SCOPED_TRACE(c.inner);
        lamp.m_innerAttenuation.m_currentValue = c.inner;
        light = node.LinkedLight();
        EXPECT_EQ(light.m_radius, c.radius);
        EXPECT_EQ(light.m_position.x, 1.0f);
        EXPECT_EQ(light.m_position.y, 2.0f);
        EXPECT_EQ(light.m_position.z, 3.0f);
        // With brightness 2, the channels 0.5, 0.25 and 1.0 become 1.0, 0.5 and 2.0; nothing
        // clamps them to 1, and w is scaled too.
        EXPECT_EQ(light.m_colour.x, 1.0f);
        EXPECT_EQ(light.m_colour.y, 0.5f);
        EXPECT_EQ(light.m_colour.z, 2.0f);
        EXPECT_EQ(light.m_colour.w, 2.0f);
    }
    // The lamp is declared after the node and so destroyed before it; clearing here leaves the
    // input with no link to a dead object.
    node.m_lightsInput.ClearNodes();
}

TEST(RaytracerNodeTest, InputsComeBeforeTheBasesAndTheJobRunsAt90000)
{
    RaytracerNode raytracer;
    SDFAmbientOcclusionNode occlusion;
    Core::NodeInput* inputs[8] = {};
    // The count is asserted, not just expected, because the array starts as null pointers and the
    // next lines dereference its first two entries.
    ASSERT_GE(raytracer.GetInputs(inputs, 8), 2);
    EXPECT_EQ(std::string(inputs[0]->GetName()), "Objects");
    EXPECT_EQ(std::string(inputs[1]->GetName()), "Lights");
    ASSERT_GE(occlusion.GetInputs(inputs, 8), 1);
    EXPECT_EQ(std::string(inputs[0]->GetName()), "Objects");
    EXPECT_EQ(raytracer.m_postOperation->GetOrder(), 90000);
    EXPECT_EQ(occlusion.m_postOperation->GetOrder(), 25000);
    EXPECT_TRUE(raytracer.IsImageProcessor());
    EXPECT_FALSE(occlusion.IsImageProcessor());
    EXPECT_TRUE(raytracer.IsAKindOf(431));
    EXPECT_EQ(occlusion.m_sdfWidth, 64);
}

} // namespace
} // namespace Halvenmark::Fwd
