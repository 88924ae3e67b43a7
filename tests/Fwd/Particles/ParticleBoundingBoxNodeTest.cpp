/*
 * Checks the parts of the bounding box node that run on the CPU alone. The six words of a
 * read-back hold the negated minimum and then the maximum, in thousandths; BoundsOf makes them for
 * a given box. ApplyBounds turns them into m_centre and m_halfExtents, FormBoxTransform makes the
 * box matrix from those, and UpdateWorldTransform puts it in the parent's space, so the calls have
 * to come in that order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBoundingBoxNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/RenderContext.h"

// The particle bounding box without a device: its node surface, how a
// read-back becomes the box (with and without smoothing), the group count,
// which linked system is measured and the world transform it gives.

namespace Halvenmark::Fwd {
namespace {

using BoxNode = ParticleBoundingBoxNode;

void ExpectVector(const Core::Vector3& actual, float x, float y, float z, float tolerance = 1e-6f)
{
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
    EXPECT_NEAR(actual.z, z, tolerance);
}

// Bounds as the pass leaves them for the box min..max.
void BoundsOf(int32_t (&values)[6], float minX, float minY, float minZ, float maxX, float maxY, float maxZ)
{
    // The minima are negated so that one raise-only operation finds both ends: the largest -x
    // belongs to the smallest x. The cast cuts towards zero, hence the half added away from zero.
    // An x range of -1 to 3 becomes the words 1000 and 3000.
    const float all[6] = {-minX, -minY, -minZ, maxX, maxY, maxZ};
    for (int i = 0; i < 6; ++i)
        values[i] = static_cast<int32_t>(all[i] * 1000.0f + (all[i] >= 0.0f ? 0.5f : -0.5f));
}

TEST(ParticleBoundingBoxNodeTest, KeepsThePlainNodeCodeAndListsItsInputAndEnvelope)
{
    BoxNode node;
    EXPECT_EQ(node.GetNodeTypeId(), 3u);
    Core::NodeInput* inputs[32] = {};
    ASSERT_GE(node.GetInputs(inputs, 32), 1);
    EXPECT_STREQ(inputs[0]->GetName(), "Particle Node");
    EXPECT_EQ(inputs[0]->m_connectionLimit, Core::kManyLinkInput);
    EXPECT_TRUE(node.m_particleNodeInput.AllowsNodeType(3 * 401));
    EXPECT_FALSE(node.m_particleNodeInput.AllowsNodeType(3 * 419));
    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    ASSERT_GT(count, 0);
    EXPECT_STREQ(envelopes[count - 1]->m_name, "Smoothing Amount");
    EXPECT_EQ(envelopes[count - 1]->GetCurrentValue(), 0.0f);
    // Smoothing is on from the start, but its amount is 0, which takes each new box whole.
    EXPECT_TRUE(node.m_smoothingEnabled);
    EXPECT_EQ(node.m_frameCounter, 0);
    // -10,000,000 in two's complement; the pass only raises it.
    EXPECT_EQ(BoxNode::kClearWord, static_cast<uint32_t>(-10000000));
    struct Groups
    {
        uint32_t slots, groups;
    };
    // A group covers 1024 slots, and a part of one needs a whole group: 2049 slots take 3.
    for (const Groups g : {Groups{0, 0}, Groups{1, 1}, Groups{1024, 1}, Groups{2048, 2}, Groups{2049, 3}})
        EXPECT_EQ(BoxNode::GroupCount(g.slots), g.groups) << g.slots;
}

TEST(ParticleBoundingBoxNodeTest, AReadBackBecomesTheBoxOrIsIgnored)
{
    BoxNode node;
    // min (0, 2, -1), max (1, 2, 3): the flat y extent is raised to 0.1.
    const int32_t flat[6] = {0, -2000, 1000, 1000, 2000, 3000};
    ASSERT_TRUE(node.ApplyBounds(flat));
    ExpectVector(node.m_centre, 0.5f, 2.0f, 1.0f);
    ExpectVector(node.m_halfExtents, 0.5f, 0.1f, 2.0f);
    // A reversed y or z pair still spans a box.
    const int32_t reversed[6] = {1000, 3000, -1000, 1000, -1000, 3000};
    // With the first three words negated, y runs from -3 to -1 and z from 1 to 3, so the centres
    // are -2 and 2 and both half extents 1.
    ASSERT_TRUE(node.ApplyBounds(reversed));
    ExpectVector(node.m_centre, 0.0f, -2.0f, 2.0f);
    ExpectVector(node.m_halfExtents, 1.0f, 1.0f, 1.0f);
    // No live particle raised anything, or x is empty: the box stays.
    const int32_t cleared[6] = {-10000000, -10000000, -10000000, -10000000, -10000000, -10000000};
    // Here x runs from 2 to 2. An x range without width rejects the read-back, while a flat y is
    // only widened.
    const int32_t emptyX[6] = {-2000, 0, 0, 2000, 1000, 1000};
    for (const auto* values : {&cleared, &emptyX})
    {
        EXPECT_FALSE(node.ApplyBounds(*values));
        ExpectVector(node.m_centre, 0.0f, -2.0f, 2.0f);
        ExpectVector(node.m_halfExtents, 1.0f, 1.0f, 1.0f);
    }
}

// The amount is the share of the old value that stays: at 0.5 a centre going from 0 to 1 stops at
// 0.5, and a half extent going from 1 to 2 stops at 1.5. It takes effect from a counter of 31.
// Centre and half extents are judged apart: a centre that moves by 5 is taken at once, while the
// extents, changed by 1, stay frozen.
TEST(ParticleBoundingBoxNodeTest, SmoothingStartsAfterThirtyUpdatesAndLetsLargeJumpsThrough)
{
    struct Case
    {
        const char* name;
        int32_t counter;
        float amount;
        float moveX;
        float centreX;
        float halfX;
    };
    // From (-1..1) to (-1..1) + moveX at twice the width.
    const Case cases[] = {
        {"before the 32nd update", 30, 1.0f, 1.0f, 1.0f, 2.0f},
        {"amount 1 freezes", 31, 1.0f, 4.999f, 0.0f, 1.0f},
        {"a jump of 5 is taken", 31, 1.0f, 5.0f, 5.0f, 1.0f},
        {"halfway", 31, 0.5f, 1.0f, 0.5f, 1.5f},
        {"above 1 acts as 1", 40, 3.0f, 1.0f, 0.0f, 1.0f},
        {"below 0 acts as 0", 40, -1.0f, 1.0f, 1.0f, 2.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BoxNode node;
        int32_t values[6];
        BoundsOf(values, -1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f);
        ASSERT_TRUE(node.ApplyBounds(values));
        node.m_frameCounter = c.counter;
        node.m_smoothingAmount.SetValue(c.amount);
        node.m_smoothingAmount.Update(0.0f);
        BoundsOf(values, c.moveX - 2.0f, -1.0f, -1.0f, c.moveX + 2.0f, 1.0f, 1.0f);
        ASSERT_TRUE(node.ApplyBounds(values));
        EXPECT_NEAR(node.m_centre.x, c.centreX, 1e-3f);
        EXPECT_NEAR(node.m_halfExtents.x, c.halfX, 1e-3f);
        // The unmoved components stay where they were either way.
        EXPECT_NEAR(node.m_centre.y, 0.0f, 1e-6f);
        EXPECT_NEAR(node.m_halfExtents.y, 1.0f, 1e-6f);
    }
}

TEST(ParticleBoundingBoxNodeTest, TheBoxSitsInTheParentsSpaceAndMovesTheWorldPositionOutputs)
{
    BoxNode node;
    Scenegraph::Node parent;
    parent.m_worldMatrix.SetTranslation(0.0f, 0.0f, 5.0f);
    RenderContext ctx;
    // Before a read-back the box is the unit cube of the parent's space.
    node.UpdateWorldTransform(ctx, &parent);
    EXPECT_EQ(node.m_worldMatrix.m[0][0], 1.0f);
    EXPECT_EQ(node.m_worldMatrix.m[3][2], 5.0f);
    int32_t values[6];
    BoundsOf(values, -1.0f, 0.0f, -1.0f, 3.0f, 2.0f, 1.0f);
    ASSERT_TRUE(node.ApplyBounds(values));
    node.FormBoxTransform();
    node.UpdateWorldTransform(ctx, &parent);
    // The half extents (2, 1, 1) stand on the diagonal and the centre (1, 1, 0) in the last row,
    // moved by the parent's 5 in z.
    const float expected[4][4] = {{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 1, 5, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(node.m_worldMatrix.m[r][c], expected[r][c], 1e-6f) << r << ", " << c;
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(node.m_worldPositionOutputs[c].m_value, expected[3][c], 1e-6f) << c;
}

TEST(ParticleBoundingBoxNodeTest, OnlyTheFirstUsableSystemIsMeasured)
{
    constexpr int32_t kLongTime = 100000;
    ParticleGPUNode off, outOfWindow, noBuffers, first, second;
    // Create is not called on it: its address is enough to give a system a position buffer.
    D3D11::StructuredBuffer positions;
    // Makes all five usable. The first three then lose one condition each below, so a single unmet
    // condition must be enough to rule a system out.
    for (ParticleGPUNode* system : {&off, &outOfWindow, &noBuffers, &first, &second})
    {
        system->m_endTime = kLongTime;
        system->m_preRenderJob = Core::MakeRefAdopted(new ParticleGPUPreRender);
        system->m_preRenderJob->m_buffers.m_positionLife = D3D11::StructuredBufferLease::Unpooled(&positions);
    }
    off.m_enabled = 0;
    outOfWindow.m_startTime = 1000;
    noBuffers.m_preRenderJob->m_buffers.m_positionLife.Reset();
    Scenegraph::Node notASystem;
    BoxNode node;
    RenderContext ctx;
    ctx.m_time = 1.0f;
    EXPECT_EQ(node.FindMeasuredBuffers(ctx), nullptr);
    // The unusable nodes are linked ahead of first, so the search has to pass over each of them.
    // The list type is spelled out because the pointers are of different classes.
    for (Core::BaseNode* linked : std::initializer_list<Core::BaseNode*>{&notASystem, &off, &outOfWindow, &noBuffers,
                                                                         &first, &second})
        node.m_particleNodeInput.AddNode(linked);
    EXPECT_EQ(node.FindMeasuredBuffers(ctx), &first.m_preRenderJob->m_buffers);
    // The choice is made anew on each call, so turning first off hands over to second.
    first.m_enabled = 0;
    EXPECT_EQ(node.FindMeasuredBuffers(ctx), &second.m_preRenderJob->m_buffers);
    // The buffers are the test's: the systems must not give them back.
    for (ParticleGPUNode* system : {&off, &outOfWindow, &noBuffers, &first, &second})
        system->m_preRenderJob->m_buffers.m_positionLife.Reset();
}

} // namespace
} // namespace Halvenmark::Fwd
