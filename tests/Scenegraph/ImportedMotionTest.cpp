/*
 * Checks the ways a node takes its motion from something other than its own transform envelopes:
 * matrix keys in a TransformChannel, another node read through m_channelMap, heading and bank
 * source nodes, and a rolling track made while the paths are built. The first test evaluates and
 * copies channels on their own; the others set up nodes, run an update, a path build or a frame,
 * and read back the values. FillTwoKeys gives the channel tests keys 10 units apart along x, so
 * the x read back is ten times the weight of the second key.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Scenegraph/AngleConstants.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/TestNodes.h"
#include "Scenegraph/Graph/TransformChannel.h"

namespace Halvenmark::Scenegraph {
namespace {

using namespace Testing;

// The offset ends up in row 3 of the matrix, which is why the tests read x from m[3][0].
Core::Matrix TranslationX(float x)
{
    Core::Matrix m;
    m.SetTranslation(x, 0.0f, 0.0f);
    return m;
}

void FillTwoKeys(TransformChannel& channel)
{
    // This array ends with the function while callers evaluate the channel afterwards, so the keys
    // have to live on inside the channel.
    const Core::Matrix keys[] = {TranslationX(0.0f), TranslationX(10.0f)};
    channel.SetKeys(keys, 2);
}

TEST(ImportedMotionTest, ChannelEvaluation)
{
    TransformChannel channel;
    FillTwoKeys(channel);
    struct Case
    {
        float m_time;
        float m_x;
    } const cases[] = {
        {0.5f, 5.0f},   // c = 12.5: keys 0 and 1 half and half
        {1.0f, 10.0f},  // c = 25: key 1
        {0.04f, 10.0f}, // c = 1
        {0.08f, 0.0f},  // c = 2 loops back to key 0
        {-0.5f, 0.0f},  // before the first key: key 0's span from its start
        {-1e30f, 0.0f},
        {INFINITY, 0.0f},
    };
    // The key position c is the time times 25, wrapped over the two keys: 0.5 s gives 12.5, which
    // wraps to 0.5 and blends 0 and 10 into 5. Negative and infinite times have to settle on key 0
    // instead of extrapolating.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_time);
        channel.Evaluate(c.m_time);
        EXPECT_NEAR(channel.m_current.m[3][0], c.m_x, 1e-4f);
        // The x check sees one element; this catches a NaN or infinity anywhere else in the
        // matrix.
        EXPECT_TRUE(AllFinite(channel.m_current));
    }

    TransformChannel single;
    single.m_base = TranslationX(3.0f);
    const Core::Matrix key = TranslationX(8.0f);
    // A single key leaves no pair to blend, and the expected result is m_base, not the key's own
    // 8.
    single.SetKeys(&key, 1);
    single.Evaluate(0.7f);
    EXPECT_EQ(single.m_current, single.m_base);

    TransformChannel copy;
    // The rate changes only after the table above, whose times count on 25 keys a second.
    channel.m_rate = 30.0f;
    channel.m_identifier = 4;
    channel.CopyKeysTo(copy);
    EXPECT_EQ(copy.GetKeyCount(), 2);
    EXPECT_EQ(copy.m_base, TranslationX(0.0f));
    EXPECT_EQ(copy.m_identifier, 4);
    EXPECT_FLOAT_EQ(copy.m_rate, 30.0f);
    TransformChannel empty;
    empty.CopyKeysTo(copy); // nothing to copy: the target keeps its keys
    EXPECT_EQ(copy.GetKeyCount(), 2);
}

TEST(ImportedMotionTest, SelectedChannelDrivesTheNode)
{
    LiveRoot root;
    Node node;
    node.SetEndTime(kLongTime);
    root.AddChild(&node);
    // Channel 7 comes first and takes index 0, so identifier 3 sits at index 1 and a mix-up of
    // identifier and index would show below.
    node.GetOrCreateTransformChannel(7);
    FillTwoKeys(*node.GetOrCreateTransformChannel(3));
    EXPECT_EQ(node.GetOrCreateTransformChannel(3), node.GetTransformChannel(1));
    EXPECT_EQ(node.GetDefaultTransformChannel(), nullptr);
    // Selection goes by identifier, but m_selectedChannel holds an index. The call returns 2, the
    // number of channels here, for a hit and for the unknown 42 alike, so the result does not
    // reveal a miss; the miss shows as a fall back to index 0.
    EXPECT_EQ(node.SelectTransformChannel(3), 2);
    EXPECT_EQ(node.m_selectedChannel, 1);
    EXPECT_EQ(node.SelectTransformChannel(42), 2);
    EXPECT_EQ(node.m_selectedChannel, 0);
    // The miss left channel 7 selected, which has no keys, so 3 must be chosen again before the
    // frame is rendered.
    node.SelectTransformChannel(3);
    node.m_useTransformChannels = 1;
    // This position must have no effect: the channel alone gives x = 5 at 0.5 s, where adding the
    // two would give 105.
    SetPosition(node, 100.0f, 0.0f, 0.0f);

    // The transform envelopes are not listed while channels drive the node.
    Core::Envelope* envelopes[32];
    EXPECT_EQ(node.GetEnvelopes(envelopes, 32), 3);

    BuildPaths(root);
    RenderContext ctx;
    BaseRenderManager rm;
    SetFrameTime(ctx, 0.5f);
    RenderFrame(root, ctx, &rm);
    EXPECT_NEAR(node.m_worldMatrix.m[3][0], 5.0f, 1e-4f);
}

TEST(ImportedMotionTest, ChannelMapRetargetsTheMotionSource)
{
    Node source;
    source.m_transform[Node::PositionX].m_value = 2.0f;
    source.m_transform[Node::RotationHeading].m_value = 0.25f;
    KeyLinear(source.m_transform[Node::PositionY], {{0.0f, 0.0f}, {1.0f, 10.0f}});

    Node node;
    node.m_motionSource = &source;
    node.m_transform[Node::PositionZ].m_value = 5.0f;
    node.m_transform[Node::ScaleX].m_value = 1.5f;
    // An entry holds the source envelope, a scale and an offset: the source's 2 becomes 2 * 3 + 1
    // = 7.
    node.m_channelMap[Node::PositionX] = {Node::PositionX, 3.0f, 1.0f};
    // A rotation's offset is in degrees while the envelopes hold radians, so 90 adds kHalfPi to
    // the source's 0.25.
    node.m_channelMap[Node::RotationBank] = {Node::RotationHeading, 1.0f, 90.0f};
    node.m_channelMap[Node::PositionY] = {Node::PositionY, 1.0f, 0.0f};
    // Neither 9 nor -1 names a source envelope, so PositionZ and ScaleX must keep the node's own 5
    // and 1.5.
    node.m_channelMap[Node::PositionZ] = {9, 1.0f, 0.0f};
    node.m_channelMap[Node::ScaleX] = {-1, 1.0f, 0.0f};
    node.m_channelMapTimeOffset = 0.25f;

    TransformState ctx;
    // PositionY runs from 0 to 10 over one second, so 0.75 less the offset of 0.25 reads it
    // halfway, at 5.
    node.UpdateEnvelopes(ctx, 0.75f, 0);
    EXPECT_FLOAT_EQ(node.m_transform[Node::PositionX].m_currentValue, 7.0f);
    EXPECT_FLOAT_EQ(node.m_transform[Node::RotationBank].m_currentValue, 0.25f + kHalfPi);
    // The source is read at the time less the map's time offset.
    EXPECT_NEAR(node.m_transform[Node::PositionY].m_currentValue, 5.0f, 1e-4f);
    EXPECT_FLOAT_EQ(node.m_transform[Node::PositionZ].m_currentValue, 5.0f);
    EXPECT_FLOAT_EQ(node.m_transform[Node::ScaleX].m_currentValue, 1.5f);
}

TEST(ImportedMotionTest, HeadingAndBankSourcesLendTheirAngles)
{
    Node headingSource, bankSource;
    // Every component differs between the two sources, so taking the wrong one shows: only y
    // (heading) may come from this node and only z (bank) from the other, while x (pitch) comes
    // from the rolling track.
    headingSource.m_accumulatedRotation = Core::Vector3(0.1f, 0.7f, 0.2f);
    bankSource.m_accumulatedRotation = Core::Vector3(0.3f, 0.4f, -0.6f);
    Node node;
    node.m_headingSource = &headingSource;
    node.m_bankSource = &bankSource;
    node.m_rollingTrack.m_value = 0.35f;
    TransformState ctx;
    node.UpdateEnvelopes(ctx, 0.0f, 0);
    node.UpdateWorldTransform(ctx, nullptr);
    EXPECT_FLOAT_EQ(node.m_evaluatedRotation.y, 0.7f);
    EXPECT_FLOAT_EQ(node.m_evaluatedRotation.x, 0.35f);
    EXPECT_FLOAT_EQ(node.m_evaluatedRotation.z, -0.6f);
}

TEST(ImportedMotionTest, RollingTrack)
{
    {
        SCOPED_TRACE("no keys give an empty track and pitch 0");
        LiveRoot root;
        Node source;
        Node node;
        node.SetEndTime(kLongTime);
        node.m_headingSource = &source;
        root.AddChild(&node);
        BuildPaths(root);
        // The keyframe set has to exist even when it is empty; the assert stops the test before
        // the next line would dereference null.
        ASSERT_NE(node.m_rollingTrack.GetKeyframes(), nullptr);
        EXPECT_EQ(node.m_rollingTrack.GetKeyframes()->GetNumKeys(), 0u);
        EXPECT_FLOAT_EQ(node.m_evaluatedRotation.x, 0.0f);
    }
    {
        SCOPED_TRACE("a path of 10 units in 1 s sampled every 0.2 s");
        LiveRoot root;
        Node source;
        Node node;
        node.SetEndTime(kLongTime);
        node.m_headingSource = &source;
        KeyLinear(node.m_transform[Node::PositionX], {{0.0f, 0.0f}, {1.0f, 10.0f}});
        root.AddChild(&node);
        BuildPaths(root);
        Core::Keyframe* track = node.m_rollingTrack.GetKeyframes();
        ASSERT_NE(track, nullptr);
        ASSERT_GE(track->GetNumKeys(), 5u);
        // Samples at 0, 0.2, 0.4, 0.6 and 0.8 s make five keys, and one at the 1 s end would be
        // the sixth, so both counts pass.
        EXPECT_LE(track->GetNumKeys(), 6u);
        // Half the distance travelled: 2 units by 0.4 s, 4 by 0.8 s.
        node.m_rollingTrack.Update(0.4f);
        EXPECT_NEAR(node.m_rollingTrack.m_currentValue, 2.0f, 1e-3f);
        node.m_rollingTrack.Update(0.8f);
        EXPECT_NEAR(node.m_rollingTrack.m_currentValue, 4.0f, 1e-3f);

        // Built once: a second path build keeps the same set.
        BuildPaths(root);
        EXPECT_EQ(node.m_rollingTrack.GetKeyframes(), track);

        // A copy shares the track without owning it, and the channels.
        Node copy;
        FillTwoKeys(*node.GetOrCreateTransformChannel(5));
        node.m_useTransformChannels = 1;
        node.CopyTo(&copy);
        EXPECT_EQ(copy.m_rollingTrack.GetKeyframes(), track);
        // The set still belongs to node. Since copy is declared after node it is destroyed first,
        // so the shared pointer stays valid for as long as copy exists.
        EXPECT_FALSE(copy.m_rollingTrack.OwnsKeyframes());
        ASSERT_EQ(copy.GetNumTransformChannels(), 1);
        EXPECT_EQ(copy.GetTransformChannel(0)->m_identifier, 5);
        EXPECT_EQ(copy.GetTransformChannel(0)->GetKeyCount(), 2);
        EXPECT_EQ(copy.m_useTransformChannels, 1);
    }
}

} // namespace
} // namespace Halvenmark::Scenegraph
