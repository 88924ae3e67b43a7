/*
 * Checks a spline deformer node through its public fields and methods, with no scene around it.
 * Frames and points go in by value and come back as pointers by index, while envelopes are also
 * reached by list position or by name. The copy test fills one node, copies it over another that
 * already holds a frame, and then expects separate frames but shared keyframes.
 */
#include "Resource/SplineDeformerNode.h"

#include <gtest/gtest.h>

#include "Core/Math/Keyframe.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

// Puts x in the position and in an off-diagonal basis element that is 0 by default, so a copy that
// loses either array shows up.
SplineDeformerFrame MakeFrame(int32_t index, float x)
{
    SplineDeformerFrame frame;
    frame.m_index = index;
    frame.m_position[0] = x;
    frame.m_basis[0][1] = x;
    return frame;
}

TEST(SplineDeformerNodeTest, StartsWithItsDefaults)
{
    SplineDeformerNode node;
    EXPECT_EQ(node.GetNodeTypeId(), 4287u);
    EXPECT_EQ(node.m_cachedIndex, -1);
    EXPECT_EQ(node.m_lengthMode, 0);
    EXPECT_FLOAT_EQ(node.m_shiftScale.GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(node.m_shiftScale.GetCurrentValue(), 1.0f);
    EXPECT_TRUE(node.m_splineInput.AllowsNodeType(3 * 1553));
    EXPECT_FALSE(node.m_splineInput.AllowsNodeType(3 * 211));
    const SplineDeformerFrame frame;
    EXPECT_EQ(frame.m_word, 0);
    EXPECT_FLOAT_EQ(frame.m_basis[1][1], 1.0f);
    EXPECT_FLOAT_EQ(frame.m_basis[0][1], 0.0f);
    EXPECT_EQ(node.GetPoint(0), nullptr);
}

TEST(SplineDeformerNodeTest, EnvelopesAndInputsFollowTheBaseNode)
{
    SplineDeformerNode node;
    Core::Envelope* list[64] = {};
    const int32_t count = node.GetEnvelopes(list, 64);
    // Fewer than five envelopes would make count - 5 + i a negative index below.
    ASSERT_GE(count, 5);
    const char* want[] = {"Shift Offset", "Shift Scale", "Delta X", "Delta Y", "Delta Z"};
    // The node's own envelopes come last, after the base node's: with a count of 12 they sit at 7
    // to 11.
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_STREQ(list[count - 5 + i]->m_name, want[i]);
    EXPECT_EQ(node.GetEnvelope("Delta Y"), &node.m_deltaY);
    EXPECT_EQ(node.GetInput("Spline"), &node.m_splineInput);
}

TEST(SplineDeformerNodeTest, CopyToCopiesFramesModeAndSharesKeys)
{
    SplineDeformerNode source;
    for (int32_t i = 0; i < 20; ++i)
        source.AddFrame(MakeFrame(i, float(i)));
    source.m_lengthMode = 2;
    Scenegraph::Envelope* envelopes[] = {&source.m_shiftOffset, &source.m_shiftScale, &source.m_deltaX,
                                         &source.m_deltaY, &source.m_deltaZ};
    // Without keyframes both sides could be null, and the pointer comparison at the end would
    // prove nothing.
    for (Scenegraph::Envelope* envelope : envelopes)
        envelope->CreateKeyframes();

    SplineDeformerNode target;
    // This frame has to be replaced, not added to: 20 frames are expected afterwards, not 21.
    target.AddFrame(MakeFrame(99, 99.0f));
    source.CopyTo(&target);
    ASSERT_EQ(target.GetNumFrames(), 20);
    for (int32_t i = 0; i < 20; ++i)
    {
        EXPECT_EQ(target.GetFrame(i)->m_index, i);
        EXPECT_FLOAT_EQ(target.GetFrame(i)->m_position[0], float(i));
        EXPECT_FLOAT_EQ(target.GetFrame(i)->m_basis[0][1], float(i));
    }
    EXPECT_EQ(target.m_lengthMode, 2);
    Scenegraph::Envelope* copies[] = {&target.m_shiftOffset, &target.m_shiftScale, &target.m_deltaX, &target.m_deltaY,
                                      &target.m_deltaZ};
    for (int32_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_NE(envelopes[i]->GetKeyframes(), nullptr);
        EXPECT_EQ(copies[i]->GetKeyframes(), envelopes[i]->GetKeyframes());
    }
}

TEST(SplineDeformerNodeTest, PointsAreCopiedAndBounded)
{
    SplineDeformerNode node;
    SplineDeformerNode::SplinePoint point;
    EXPECT_FLOAT_EQ(point.m_rotation[2][2], 1.0f);
    point.m_itemId = 7;
    point.m_position[1] = 2.0f;
    node.AddPoint(point);
    // Changing the local point after adding it shows that the node stored a copy, whose id is
    // still 7.
    point.m_itemId = 8;
    ASSERT_EQ(node.GetPointCount(), 1);
    EXPECT_EQ(node.GetPoint(0)->m_itemId, 7);
    EXPECT_FLOAT_EQ(node.GetPoint(0)->m_position[1], 2.0f);
    EXPECT_EQ(node.GetPoint(-1), nullptr);
    EXPECT_EQ(node.GetPoint(1), nullptr);
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
