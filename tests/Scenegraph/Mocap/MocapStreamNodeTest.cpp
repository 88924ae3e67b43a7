/*
 * Checks how MocapStreamNode turns a clock and a source of frames into one sample per bone. A test
 * hands the node a recording or a BVH motion, picks a time mode and an interpolation, and runs an
 * update on a shared render context; the node then works out its stream time, finds the frames
 * around it and blends them into samples. Samples and bone rotations are read back only after an
 * update, because that is when they change. The expected values are small enough to trace by hand:
 * with frames one second apart whose x equals their index, x reads as the playback position.
 */
#include "Scenegraph/Mocap/MocapStreamNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/System/BvhMotion.h"
#include "Core/System/MocapRecording.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/MocapTestData.h"

namespace Halvenmark::Scenegraph {
namespace {
// Its own namespace keeps these names apart from the files batched with it.
namespace MocapStreamNodeCases {

using Core::MocapFrameRecord;
using Core::MocapJointSample;
using Testing::kLongTime;

// The angles come in the order rotY, rotX, rotZ, not alphabetically. The braces fill the struct by
// position, so this order has to stay that of its members.
MocapJointSample Sample(float x, float y, float z, float rotY, float rotX, float rotZ)
{
    return {x, y, z, rotY, rotX, rotZ};
}

// A tolerance of 0 demands equal values; it is used where a frame must come through unblended or a
// sample must stay untouched.
void ExpectSample(const MocapJointSample& s, const MocapJointSample& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(s.x, expected.x, tolerance);
    EXPECT_NEAR(s.y, expected.y, tolerance);
    EXPECT_NEAR(s.z, expected.z, tolerance);
    EXPECT_NEAR(s.rotY, expected.rotY, tolerance);
    EXPECT_NEAR(s.rotX, expected.rotX, tolerance);
    EXPECT_NEAR(s.rotZ, expected.rotZ, tolerance);
}

// Holds the context, the node and the recording for one test. GoogleTest builds a new fixture for
// each test, so modes, rates and accumulated time do not leak from one to the next.
class MocapStreamNodeTest : public testing::Test
{
protected:
    // The animatable rate mode clamps the context time to the node's length, so the length must
    // lie beyond the times the tests play.
    MocapStreamNodeTest() { m_node.m_endTime = kLongTime; }

    // One scene update at the time with the frame delta.
    void UpdateAt(float time, float delta = 0.0f)
    {
        Testing::SetFrameTime(m_ctx, time);
        // Delta mode advances by this step and not by the frame time, so tests of the other modes
        // can leave it at 0.
        m_ctx.m_timeStep = delta;
        m_node.Update(m_ctx, nullptr);
    }

    void Play(const std::vector<MocapFrameRecord>& frames)
    {
        // A fatal assertion returns from this helper alone: after a failed load the node keeps its
        // former recording pointer and the calling test carries on.
        ASSERT_TRUE(Halvenmark::Test::LoadRecording(m_recording, frames));
        // The node is given the address of the fixture's own recording, so loading other frames
        // into m_recording changes what the node plays.
        m_node.m_recording = &m_recording;
    }

    // Frames at 0, 1, 2, 3 s whose bones sit at x = 0, 1, 2, 3 with the
    // given rotY.
    void PlayFourFrames(const float (&angles)[4])
    {
        std::vector<MocapFrameRecord> frames;
        for (int32_t i = 0; i < 4; ++i)
            frames.push_back(Halvenmark::Test::UniformFrame(i, Sample(float(i), 0, 0, angles[i], 0, 0)));
        Play(frames);
    }

    RenderContext m_ctx;
    MocapStreamNode m_node;
    Core::MocapRecording m_recording;
};

TEST_F(MocapStreamNodeTest, IsAKindOfItsPrimeAndListsItsThreeEnvelopes)
{
    EXPECT_EQ(m_node.GetNodeTypeId(), 2333u);
    EXPECT_TRUE(m_node.IsAKindOf(MocapStreamNode::kStreamPrime));
    // The stream node does not count as a plain Node, and the list below holds its own three
    // envelopes with no transform envelopes before them.
    EXPECT_FALSE(m_node.IsAKindOf(Node::m_nodeTypeId));
    Core::Envelope* envelopes[8] = {};
    ASSERT_EQ(m_node.GetEnvelopes(envelopes, 8), 3);
    EXPECT_STREQ(envelopes[0]->m_name, "Active");
    EXPECT_STREQ(envelopes[1]->m_name, "Playback Rate");
    EXPECT_STREQ(envelopes[2]->m_name, "Time Offset");
    // With these defaults the stream is active and runs at its own speed from its start.
    EXPECT_EQ(envelopes[0]->m_currentValue, 1.0f);
    EXPECT_EQ(envelopes[1]->m_currentValue, 1.0f);
    EXPECT_EQ(envelopes[2]->m_currentValue, 0.0f);
    EXPECT_EQ(m_node.m_timeMode, MocapStreamNode::kLockedToTimecode);
    EXPECT_EQ(m_node.m_interpolation, MocapStreamNode::kLinear);
    // The caller owns the clone, hence the unique_ptr. The cast shows that the copy is a stream
    // node and not just some base type.
    std::unique_ptr<Core::BaseNode> clone(m_node.CreateClone());
    EXPECT_NE(dynamic_cast<MocapStreamNode*>(clone.get()), nullptr);
}

TEST_F(MocapStreamNodeTest, WithoutAResourceEveryBoneIsZero)
{
    PlayFourFrames({10, 20, 30, 40});
    UpdateAt(1.5f);
    // Makes sure there is something to clear: halfway between frames 1 and 2 the x is 1.5, so the
    // zeros below come from the update without a recording and not from a node that never sampled.
    ASSERT_NE(m_node.GetSample(0).x, 0.0f);
    m_node.m_recording = nullptr;
    UpdateAt(1.5f);
    for (int32_t bone = 0; bone < Core::kMocapBoneCount; ++bone)
        ExpectSample(m_node.GetSample(bone), {}, 0.0f);
}

// A recording of one frame, with a time of its own or at 0 (no length at
// all, which would divide by zero), yields that frame whatever the time,
// the offset and the interpolation.
TEST_F(MocapStreamNodeTest, OneFrameAlwaysYieldsThatFrame)
{
    const MocapJointSample only = Sample(1, 2, 3, 40, 50, 60);
    for (const double stamp : {0.0, 0.5})
    {
        Play({Halvenmark::Test::UniformFrame(stamp, only)});
        for (const int32_t interpolation : {MocapStreamNode::kStepped, MocapStreamNode::kLinear, MocapStreamNode::kCubic})
        {
            m_node.m_interpolation = interpolation;
            for (const float time : {0.0f, 0.2f, 0.5f, 3.7f})
            {
                SCOPED_TRACE(testing::Message() << "stamp " << stamp << " mode " << interpolation << " t " << time);
                UpdateAt(time);
                // Compared exactly, also where the time lies before the frame's own stamp, as with
                // stamp 0.5 and time 0.2.
                ExpectSample(m_node.GetSample(0), only, 0.0f);
                ExpectSample(m_node.GetSample(58), only, 0.0f);
            }
        }
    }
}

// Two frames at the same time leave a span of zero length, so there is no fraction to compute
// between them. The different x values show which frame was chosen: 1 for the first, 2 for the
// second.
TEST_F(MocapStreamNodeTest, FramesAtOneTimePlayTheFirstFrame)
{
    Play({Halvenmark::Test::UniformFrame(0.0, Sample(1, 0, 0, 0, 0, 0)), Halvenmark::Test::UniformFrame(0.0, Sample(2, 0, 0, 0, 0, 0))});
    UpdateAt(0.7f);
    EXPECT_EQ(m_node.GetSample(0).x, 1.0f);
}

TEST_F(MocapStreamNodeTest, AtTheLastFrameNextIsFrameZeroAndTheLastFrameIsHeld)
{
    PlayFourFrames({0, 0, 0, 0});
    // Past the end the following indices wrap, 3 to 0 and then 1, but the fraction stays 0
    // although the time is half a second beyond the frame. That keeps the last pose from sliding
    // towards frame 0.
    const MocapStreamNode::Span last = MocapStreamNode::RecordingSpan(m_recording, 3, 3.5);
    EXPECT_EQ(last.prev, 2);
    EXPECT_EQ(last.current, 3);
    EXPECT_EQ(last.next, 0);
    EXPECT_EQ(last.next2, 1);
    EXPECT_EQ(last.fraction, 0.0f);
    // At the start the previous index is clamped to 0 instead of wrapping to 3. The fraction is
    // the share of the one-second gap already passed, 0.25 / 1.
    const MocapStreamNode::Span first = MocapStreamNode::RecordingSpan(m_recording, 0, 0.25);
    EXPECT_EQ(first.prev, 0);
    EXPECT_EQ(first.next, 1);
    EXPECT_EQ(first.next2, 2);
    EXPECT_FLOAT_EQ(first.fraction, 0.25f);
}

// One row of the sampling table: angles holds the rotY of the four frames, time is where to
// sample, and x and rotY are the values expected there.
struct SamplingCase
{
    const char* name;
    int32_t interpolation;
    float angles[4];
    float time;
    float x;
    float rotY;
};

// Positions 0, 1, 2, 3 at f 0.5 between frames 1 and 2; angles 179 and
// -179 meet at 180 (or -180), not at 0.
TEST_F(MocapStreamNodeTest, InterpolationModesSampleBetweenFrames)
{
    // Angles take the short way round: from 179 to -179 is a step of +2, so a quarter of the way
    // gives 179 + 0.25 * 2 = 179.5. In the cubic row the four angles act as 179, 179, 181, 181,
    // whose weighted sum at one half is 180.
    const SamplingCase cases[] = {
        {"stepped holds frame 1", MocapStreamNode::kStepped, {0, 10, 20, 30}, 1.5f, 1.0f, 10.0f},
        {"linear halfway", MocapStreamNode::kLinear, {0, 10, 20, 30}, 1.5f, 1.5f, 15.0f},
        {"cubic through four points", MocapStreamNode::kCubic, {0, 10, 20, 30}, 1.5f, 1.5f, 15.0f},
        {"linear wraps through 180", MocapStreamNode::kLinear, {0, 179, -179, 0}, 1.5f, 1.5f, 180.0f},
        {"linear wraps a quarter of the way", MocapStreamNode::kLinear, {0, 179, -179, 0}, 1.25f, 1.25f, 179.5f},
        {"cubic wraps through 180", MocapStreamNode::kCubic, {179, 179, -179, -179}, 1.5f, 1.5f, 180.0f},
    };
    for (const SamplingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        PlayFourFrames(c.angles);
        m_node.m_interpolation = c.interpolation;
        UpdateAt(c.time);
        EXPECT_NEAR(m_node.GetSample(7).x, c.x, 1e-4f);
        EXPECT_NEAR(m_node.GetSample(7).rotY, c.rotY, 1e-3f);
    }
}

TEST_F(MocapStreamNodeTest, CubicPositionsFollowTheCatmullRomWeights)
{
    // Uneven positions, so that the four weights are all seen.
    std::vector<MocapFrameRecord> frames;
    const float xs[4] = {0.0f, 1.0f, 4.0f, 9.0f};
    for (int32_t i = 0; i < 4; ++i)
        frames.push_back(Halvenmark::Test::UniformFrame(i, Sample(xs[i], 0, 0, 0, 0, 0)));
    Play(frames);
    m_node.m_interpolation = MocapStreamNode::kCubic;
    UpdateAt(1.25f);
    // The time 1.25 lies a quarter of the way from frame 1 to frame 2. The weights come to about
    // -0.070, 0.867, 0.227 and -0.023 and add up to 1, which gives x = 1.5625; a linear blend
    // would give 1.75.
    const float f = 0.25f;
    const float w0 = f * f - 0.5f * f * f * f - 0.5f * f;
    const float w1 = 1.5f * f * f * f - 2.5f * f * f + 1.0f;
    const float w2 = 2.0f * f * f - 1.5f * f * f * f + 0.5f * f;
    const float w3 = 0.5f * f * f * f - 0.5f * f * f;
    EXPECT_NEAR(m_node.GetSample(0).x, w0 * 0 + w1 * 1 + w2 * 4 + w3 * 9, 1e-5f);
}

// A bone's rotation is formed once per update and shared by everyone who
// asks; each update, whatever it samples, gives the rotation of the sample
// it leaves, bit for bit.
TEST_F(MocapStreamNodeTest, BoneRotationsAreThoseOfTheCurrentSamplesAfterEveryUpdate)
{
    PlayFourFrames({0, 10, 20, 30});
    m_node.m_interpolation = MocapStreamNode::kLinear;
    struct Step
    {
        const char* name;
        std::function<void()> change;
        float rotY;
    };
    // The steps build on each other, so their order matters: "stepped" still plays at the 2.5 s
    // set before it and holds frame 2, hence 20, and the last step returns to that same 20 after
    // the zeros.
    const Step steps[] = {
        {"linear halfway", [] {}, 15.0f},
        {"a later time", [this] { Testing::SetFrameTime(m_ctx, 2.5f); }, 25.0f},
        {"stepped", [this] { m_node.m_interpolation = MocapStreamNode::kStepped; }, 20.0f},
        {"no resource", [this] { m_node.m_recording = nullptr; }, 0.0f},
        {"the recording again", [this] { m_node.m_recording = &m_recording; }, 20.0f},
    };
    Testing::SetFrameTime(m_ctx, 1.5f);
    for (const bool hierarchy : {false, true})
    {
        for (const Step& step : steps)
        {
            SCOPED_TRACE(std::string(step.name) + (hierarchy ? " through the hierarchy update" : ""));
            step.change();
            if (hierarchy)
                m_node.UpdateHierarchy(nullptr, m_ctx, nullptr);
            else
                m_node.Update(m_ctx, nullptr);
            for (const int32_t bone : {0, 7, Core::kMocapBoneCount - 1})
            {
                SCOPED_TRACE(bone);
                ASSERT_NEAR(m_node.GetSample(bone).rotY, step.rotY, 1e-3f);
                const MocapBoneRotation expected = MocapBoneRotation::Of(m_node.GetSample(bone));
                // The first ask may form the rotation and the second may be served the shared one;
                // both must match a rotation computed afresh from the current sample, so one left
                // over from an earlier update would fail.
                for (int32_t ask = 0; ask < 2; ++ask)
                {
                    const MocapBoneRotation& rotation = m_node.GetBoneRotation(bone);
                    EXPECT_EQ(std::memcmp(&rotation.m_matrix, &expected.m_matrix, sizeof(Core::Matrix)), 0);
                    EXPECT_EQ(std::memcmp(&rotation.m_quaternion, &expected.m_quaternion, sizeof(Core::Quaternion)),
                              0);
                }
            }
        }
        // The steps leave the time at 2.5 s and the mode on stepped; the pass through the
        // hierarchy update needs the starting state again for its first step, which changes
        // nothing itself.
        Testing::SetFrameTime(m_ctx, 1.5f);
        m_node.m_interpolation = MocapStreamNode::kLinear;
    }
}

// In this mode the stream time follows from the context time on each update, as time * rate +
// offset, and nothing accumulates between calls.
TEST_F(MocapStreamNodeTest, LockedModePlaysAtTheRateAndLoops)
{
    PlayFourFrames({0, 0, 0, 0});
    m_node.m_timeMode = MocapStreamNode::kLockedToTimecode;
    UpdateAt(0.75f);
    EXPECT_NEAR(m_node.GetSample(0).x, 0.75f, 1e-5f);
    m_node.m_playbackRate.SetValue(2.0f);
    UpdateAt(0.75f);
    EXPECT_NEAR(m_node.GetStreamTime(), 1.5, 1e-6);
    EXPECT_NEAR(m_node.GetSample(0).x, 1.5f, 1e-5f);
    // 2 x 2 s = 4 s wraps at the duration of 3 s.
    UpdateAt(2.0f);
    EXPECT_NEAR(m_node.GetSample(0).x, 1.0f, 1e-5f);
    m_node.m_timeOffset.SetValue(0.5f);
    // The offset is added after the rate is applied: 2 * 2 + 0.5 = 4.5, which wraps at 3 to 1.5.
    UpdateAt(2.0f);
    EXPECT_NEAR(m_node.GetSample(0).x, 1.5f, 1e-5f);
}

TEST_F(MocapStreamNodeTest, AnimatableRateModeIntegratesTheRateInTenthSteps)
{
    PlayFourFrames({0, 0, 0, 0});
    m_node.m_timeMode = MocapStreamNode::kTimecodeAnimatableRate;
    m_node.m_playbackRate.SetValue(2.0f);
    // 1.05 s is ten whole steps of 0.1 and a remainder of 0.05. The remainder has to count too: at
    // rate 2 the sum is 2.1, not 2.0.
    UpdateAt(1.05f);
    EXPECT_NEAR(m_node.GetStreamTime(), 2.1, 1e-6);
    EXPECT_NEAR(m_node.GetSample(0).x, 2.1f, 1e-4f);
    // The context time is clamped to the node's length.
    m_node.m_endTime = 50;
    // The length is in hundredths of a second: 50 cuts the time to 0.5 s, which at rate 2 gives
    // 1.0.
    UpdateAt(1.05f);
    EXPECT_NEAR(m_node.GetStreamTime(), 1.0, 1e-6);
    // At 0 and before it is the time times the rate at 0.
    m_node.m_endTime = kLongTime;
    UpdateAt(0.0f);
    EXPECT_EQ(m_node.GetStreamTime(), 0.0);
    EXPECT_EQ(m_node.m_playbackRate.m_currentValue, 2.0f);
}

TEST_F(MocapStreamNodeTest, DeltaModeAddsRateTimesDeltaPerCallUntilReset)
{
    PlayFourFrames({0, 0, 0, 0});
    m_node.m_timeMode = MocapStreamNode::kUseDeltas;
    m_node.m_playbackRate.SetValue(2.0f);
    // The context time of 10 s plays no part here; only 2 * 0.25 = 0.5 is added.
    UpdateAt(10.0f, 0.25f);
    EXPECT_NEAR(m_node.GetStreamTime(), 0.5, 1e-9);
    // The hierarchy update is a second call of the frame and adds again.
    m_node.UpdateHierarchy(nullptr, m_ctx, nullptr);
    EXPECT_NEAR(m_node.GetStreamTime(), 1.0, 1e-9);
    EXPECT_NEAR(m_node.GetSample(0).x, 1.0f, 1e-5f);
    m_node.ResetTime();
    EXPECT_EQ(m_node.GetStreamTime(), 0.0);
    UpdateAt(10.0f, 0.25f);
    EXPECT_NEAR(m_node.GetStreamTime(), 0.5, 1e-9);
}

// BVH motion: three frames of 0.5 s, two joints of six channels and a third
// whose channels run past the frame.
class MocapStreamMotionTest : public MocapStreamNodeTest
{
protected:
    MocapStreamMotionTest()
    {
        m_motion.m_frameTime = 0.5;
        // Joint 0 keeps its default first channel and reads from the start of the frame.
        m_motion.m_joints.resize(3);
        m_motion.m_joints[1].m_firstChannel = 6;
        m_motion.m_joints[2].m_firstChannel = 9;
        for (int32_t frame = 0; frame < 3; ++frame)
        {
            m_motion.m_frameStarts.push_back(int32_t(m_motion.m_values.size()));
            // Each value names its origin: frame 2, channel 7 is 207. The frames start at 0, 12
            // and 24 in the flat list.
            for (int32_t value = 0; value < 12; ++value)
                m_motion.m_values.push_back(float(frame * 100 + value));
        }
        m_node.m_motion = &m_motion;
    }

    Core::BvhMotion m_motion;
};

TEST_F(MocapStreamMotionTest, JointsTakeTheirChannelsFromEachFrame)
{
    m_node.m_interpolation = MocapStreamNode::kLinear;
    // 0.75 s is halfway between frames 1 and 2, so channel 0 is (100 + 200) / 2 = 150, and joint
    // 1, starting at channel 6, begins at 156.
    UpdateAt(0.75f);
    ExpectSample(m_node.GetSample(0), Sample(150, 151, 152, 153, 154, 155), 1e-3f);
    ExpectSample(m_node.GetSample(1), Sample(156, 157, 158, 159, 160, 161), 1e-3f);
    m_node.m_interpolation = MocapStreamNode::kStepped;
    UpdateAt(1.25f);
    ExpectSample(m_node.GetSample(0), Sample(200, 201, 202, 203, 204, 205), 0.0f);
    // The last frame blends towards the first as the motion loops.
    m_node.m_interpolation = MocapStreamNode::kLinear;
    UpdateAt(1.25f);
    // Halfway from 200 in frame 2 to 0 in frame 0. This differs from a recording, which holds its
    // last frame.
    EXPECT_NEAR(m_node.GetSample(0).x, 100.0f, 1e-3f);
}

TEST_F(MocapStreamMotionTest, AJointWhoseChannelsRunPastTheFrameKeepsItsSample)
{
    m_node.m_interpolation = MocapStreamNode::kStepped;
    UpdateAt(0.6f);
    // Joint 2 starts at channel 9 of 12: six channels do not fit, and the
    // bone keeps the zero it started with; so do bones past the motion's
    // joints.
    ExpectSample(m_node.GetSample(2), {}, 0.0f);
    ExpectSample(m_node.GetSample(3), {}, 0.0f);
    // A frame cut short leaves the joints it cannot serve as they were.
    const MocapJointSample before = m_node.GetSample(1);
    // Leaves frame 2 with 8 of its 12 values: enough for joint 0, which needs channels 0 to 5, but
    // not for joint 1, which needs 6 to 11 and so keeps 106 to 111 from frame 1.
    m_motion.m_values.resize(size_t(m_motion.m_frameStarts[2] + 8));
    UpdateAt(1.1f);
    ExpectSample(m_node.GetSample(0), Sample(200, 201, 202, 203, 204, 205), 0.0f);
    ExpectSample(m_node.GetSample(1), before, 0.0f);
}

// A motion without a frame time has no length to loop over or divide by. The exact comparison
// would also fail on a NaN.
TEST_F(MocapStreamMotionTest, AFrameTimeOfZeroPlaysTheFirstFrame)
{
    m_motion.m_frameTime = 0.0;
    for (const int32_t interpolation : {MocapStreamNode::kStepped, MocapStreamNode::kLinear, MocapStreamNode::kCubic})
    {
        m_node.m_interpolation = interpolation;
        UpdateAt(0.8f);
        ExpectSample(m_node.GetSample(0), Sample(0, 1, 2, 3, 4, 5), 0.0f);
    }
}

TEST_F(MocapStreamMotionTest, ARecordingWinsOverMotion)
{
    // The fixture has already set the motion, so the node holds both sources. The motion's values
    // are never negative, so -1 can only come from the recording.
    Play({Halvenmark::Test::UniformFrame(0.0, Sample(-1, 0, 0, 0, 0, 0))});
    UpdateAt(0.8f);
    EXPECT_EQ(m_node.GetSample(0).x, -1.0f);
}

} // namespace MocapStreamNodeCases
} // namespace
} // namespace Halvenmark::Scenegraph
