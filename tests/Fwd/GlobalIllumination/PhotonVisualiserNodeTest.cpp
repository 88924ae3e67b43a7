/*
 * Checks the static helpers behind photon emission with plain numbers and a default-constructed
 * node, without a device or a rendering context. The emission helpers form a chain: one gives the
 * time steps to emit for, the next turns a rate and a step into a whole number of photons, and the
 * fraction left over stays in an accumulator that the caller owns and reduces. The remaining tests
 * pin the clamp on the path count, the order and defaults of the node's inputs and envelopes, and
 * the conversion of a scene light into a shader record.
 */
#include "Fwd/GlobalIllumination/PhotonVisualiserNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Core/System/NodeInput.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Objects/LightDescription.h"

// The photon visualiser's CPU-side decisions: how many photons each frame
// owes, the pre-roll steps after a reset, the paths per emission, its
// inputs and envelopes, and the light record the emission pass reads.
namespace Halvenmark::Fwd {
namespace {

TEST(PhotonVisualiserNodeTest, PreRollAfterAResetTakesBackDatedStepsThenTheFrame)
{
    struct Case
    {
        bool fresh;
        float preRoll;
        std::vector<float> times;
    };
    // Back-dated times count up from minus the pre-roll, not back from the frame's time of 2.0.
    // Only whole steps of 0.1 fit: 0.35 gives three, at -0.35, -0.25 and -0.15, and the 0.05 left
    // over gets none. A zero or negative pre-roll, or a node that is not fresh, leaves the frame
    // alone.
    const Case cases[] = {{true, 0.35f, {-0.35f, -0.25f, -0.15f, 2.0f}},
                          {false, 0.35f, {2.0f}},
                          {true, 0.0f, {2.0f}},
                          {true, -1.0f, {2.0f}},
                          {true, 0.1f, {-0.1f, 2.0f}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.preRoll);
        const std::vector<PhotonVisualiserNode::EmissionStep> steps =
            PhotonVisualiserNode::EmissionSteps(c.fresh, c.preRoll, 2.0f, 1.0f / 60.0f);
        ASSERT_EQ(steps.size(), c.times.size());
        for (size_t i = 0; i < steps.size(); ++i)
        {
            EXPECT_NEAR(steps[i].m_time, c.times[i], 1e-6f) << i;
            // The last step is the frame itself and carries its real duration; the ones before it
            // carry the fixed 0.1.
            EXPECT_FLOAT_EQ(steps[i].m_timeStep, i + 1 == steps.size() ? 1.0f / 60.0f : 0.1f) << i;
        }
    }
}

TEST(PhotonVisualiserNodeTest, RateAtSixtyFramesEmitsOneOrTwoAndCarriesTheFraction)
{
    float accumulator = 0.0f;
    uint32_t total = 0;
    for (int frame = 0; frame < 60; ++frame)
    {
        // The call adds rate times step to the accumulator and returns the whole part without
        // removing it, so the subtraction below is the caller's duty. At 100 a second a frame adds
        // about 1.667: the first owes 1 and keeps 0.667, the second reaches 2.333, owes 2 and
        // keeps 0.333.
        const uint32_t owed = PhotonVisualiserNode::OwedPhotons(accumulator, 100.0f, 1.0f / 60.0f, 1000);
        EXPECT_TRUE(owed == 1 || owed == 2) << frame;
        accumulator -= float(owed);
        EXPECT_GE(accumulator, 0.0f);
        EXPECT_LT(accumulator, 1.0f);
        total += owed;
    }
    // A second's worth, give or take the fraction still owed.
    EXPECT_GE(total, 99u);
    EXPECT_LE(total, 100u);
}

TEST(PhotonVisualiserNodeTest, OwedPhotonsStayWithinTheBufferAndNeverGoNegative)
{
    float accumulator = 0.0f;
    EXPECT_EQ(PhotonVisualiserNode::OwedPhotons(accumulator, 1e6f, 1.0f, 1000), 1000u);
    // The cap of 1000 limits only the returned count; the accumulator still holds the full
    // million.
    EXPECT_FLOAT_EQ(accumulator, 1e6f);
    accumulator = 0.5f;
    EXPECT_EQ(PhotonVisualiserNode::OwedPhotons(accumulator, -100.0f, 1.0f, 1000), 0u);
    // 0.5 minus 100 would be a debt of -99.5 that later frames had to work off; it is clamped to
    // zero instead.
    EXPECT_EQ(accumulator, 0.0f);
}

TEST(PhotonVisualiserNodeTest, PathsPerEmissionAreOneToTwoHundredFiftySix)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1}, {1, 1}, {10, 10}, {256, 256}, {300, 256}, {512, 256}};
    for (const auto& [stored, used] : cases)
        EXPECT_EQ(PhotonVisualiserNode::UsedPathsPerRay(stored), used) << stored;
}

TEST(PhotonVisualiserNodeTest, InputsEnvelopesAndDefaultsAreTheNodes)
{
    PhotonVisualiserNode node;
    EXPECT_EQ(node.GetNodeTypeId() % 1663u, 0u);
    Core::NodeInput* inputs[16] = {};
    const int32_t inputCount = node.GetInputs(inputs, 16);
    ASSERT_GE(inputCount, 2);
    EXPECT_STREQ(inputs[0]->GetName(), "Light Nodes");
    EXPECT_STREQ(inputs[1]->GetName(), "Triangle Octree");
    EXPECT_EQ(inputs[1]->m_connectionLimit, 1);
    EXPECT_TRUE(inputs[0]->AllowsNodeType(29u * 2u));
    // The id needs to be a multiple of the accepted type, not equal to it: 2846 is 2 times 1423
    // and passes, while 211 is no multiple and is refused.
    EXPECT_TRUE(inputs[1]->AllowsNodeType(1423u * 2u));
    EXPECT_FALSE(inputs[1]->AllowsNodeType(211u));
    Core::Envelope* envelopes[32] = {};
    const int32_t envelopeCount = node.GetEnvelopes(envelopes, 32);
    ASSERT_GE(envelopeCount, 7);
    const char* names[] = {"Emission Active", "Emission Rate", "Roughness Scale", "Grow Rate",
                           "Fade Start Time", "Fade Duration", "Pre Roll Time"};
    const float defaults[] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 7; ++i)
    {
        // Indexed from the end, so envelopes listed ahead of these seven do not shift the
        // comparison.
        Core::Envelope* envelope = envelopes[envelopeCount - 7 + i];
        EXPECT_STREQ(envelope->m_name, names[i]);
        EXPECT_EQ(static_cast<Scenegraph::Envelope*>(envelope)->m_currentValue, defaults[i]) << names[i];
    }
    EXPECT_EQ(node.m_maxNumPhotons, 1000u);
    EXPECT_EQ(node.m_maxNumBounces, 4u);
    EXPECT_EQ(node.m_numPathsPerRay, 10u);
    EXPECT_EQ(node.m_continuousRaycasting, 0u);
    EXPECT_EQ(node.m_renderJob->GetOrder(), 7000000);
}

TEST(PhotonVisualiserNodeTest, LightRecordsTakeTheEmissionPassCodes)
{
    // List codes: 1 omni, 2 spot, 3 area, 4 omni-ambient; the pass emits
    // omni and omni-ambient lights alike, from a point.
    const std::pair<int32_t, uint32_t> cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 0}, {0, 0}};
    for (const auto& [listType, passType] : cases)
    {
        Scenegraph::LightDescription light;
        light.m_lightType = listType;
        light.m_transform.SetIdentity();
        light.m_transform.m[3][0] = 2.0f;
        light.UpdateDirection();
        light.m_coneAngle = 1.0f;
        ShaderStructures::DeferredLight record;
        PhotonVisualiserNode::FillEmissionLight(record, light);
        EXPECT_EQ(record.m_lightType, passType) << listType;
        EXPECT_FLOAT_EQ(record.m_position.x, 2.0f);
        // The tangent is of half the cone angle: 1.0 radian gives tan(0.5), about 0.5463.
        EXPECT_NEAR(record.m_tanConeAngle, 0.5463025f, 1e-6f);
        // Transposed: the translation sits in the last column.
        EXPECT_FLOAT_EQ(record.m_worldTransform.m[0][3], 2.0f);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
