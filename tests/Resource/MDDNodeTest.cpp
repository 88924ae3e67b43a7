/*
 * Drives MDDNode with small hand-made caches and checks which two cache frames, and what weight
 * between them, it answers for a node time. BuildPlaybackTimeEnvelope sums the playback speed into
 * a playback time curve; GetFrameBlend evaluates that curve, adds the playback offset and looks
 * the result up among the frame times of an MDDFile or an MDDChunkAnimation. The curve is
 * therefore rebuilt after the speed is set. Offset, loop start and falloff are instead read as
 * current values, so the tests call Update on them after SetValue. The last two tests cover the
 * falloff matrix and copying.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Core/Math/Matrix.h"
#include "Resource/MDDChunkAnimation.h"
#include "Resource/MDDFile.h"
#include "Resource/MDDNode.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

// A node playing a one-point cache whose frames lie at 0, 0.04 and 0.08 s,
// with playback time equal to the node time.
struct PlayingNode
{
    PlayingNode()
    {
        file->m_numFrames = 3;
        file->m_numPoints = 1;
        for (int32_t f = 0; f < 3; ++f)
        {
            MDDFile::Frame frame;
            frame.m_frameTime = 0.04f * float(f);
            // The index counts floats, not points: one point of three coordinates makes the frames
            // start at 0, 3 and 6 in the nine floats assigned below.
            frame.m_firstPoint = uint64_t(f) * 3;
            file->m_frames.push_back(frame);
        }
        file->m_points.assign(9, 0.0f);
        slot = file.Get();
        // The node gets the address of the slot, not the cache pointer itself, so the slot has to
        // stay in place while the node uses it.
        node->SetMDDFile(&slot);
        node->BuildPlaybackTimeEnvelope();
    }

    // Asks for the blend and checks the answer in one go. When expected is false the returned
    // blend carries no result and should not be compared.
    MDDNode::FrameBlend At(float time, bool expected = true)
    {
        MDDNode::FrameBlend blend;
        EXPECT_EQ(node->GetFrameBlend(blend, time), expected) << "at " << time;
        return blend;
    }

    // Members are destroyed in reverse order, so the node goes before the slot it points at, and
    // the slot before the cache. Keep this order when adding members.
    Core::Ref<MDDFile> file = Core::MakeRefAdopted(new MDDFile);
    MDDFile* slot = nullptr;
    std::unique_ptr<MDDNode> node = std::make_unique<MDDNode>();
};

// Frame numbers must match exactly; the weight gets a tolerance because it comes from subtracting
// and dividing float times such as 0.04.
void ExpectBlend(const MDDNode::FrameBlend& blend, int32_t frame0, int32_t frame1, float weight)
{
    EXPECT_EQ(blend.m_frame0, frame0);
    EXPECT_EQ(blend.m_frame1, frame1);
    EXPECT_NEAR(blend.m_weight, weight, 1e-4f);
}

// Key times go in as hundredths of a second: 100 shows up as 1.0 in CurveTimes. CreateKeyframes
// runs on each call, and a second call must keep the keys already there, since the tests below add
// two keys this way.
void AddSpeedKey(MDDNode& node, float hundredths, float speed, int32_t shape)
{
    node.m_playbackSpeed.CreateKeyframes();
    Core::Keyframe* keys = node.m_playbackSpeed.GetKeyframes();
    Core::KeyframeKey* key = keys->NewKey();
    key->SetTime(hundredths);
    key->SetValue(0, speed);
    key->SetInterpolation(shape);
    keys->AddKey(key);
}

// Key times of the built curve in list order, in seconds. Without a curve the result is empty.
std::vector<float> CurveTimes(const MDDNode& node)
{
    std::vector<float> times;
    const Core::Keyframe* curve = node.m_playbackTime.GetKeyframes();
    for (const Core::KeyframeKey* key = curve ? curve->GetFirstKey() : nullptr; key; key = key->GetNext())
        times.push_back(key->GetFTime());
    return times;
}

TEST(MDDNodeTest, ConstantSpeedGivesPlaybackTimeAndTheOffsetCountsFrames)
{
    auto node = std::make_unique<MDDNode>();
    EXPECT_EQ(node->GetNodeTypeId(), 3u * 227u);
    node->m_playbackSpeed.SetValue(2.0f);
    node->BuildPlaybackTimeEnvelope();
    // Constant speed needs no samples between the ends: two keys, worth 0 at 0 s and 2 * 1000 =
    // 2000 at 1000 s, describe the whole line.
    EXPECT_EQ(CurveTimes(*node), (std::vector<float>{0.0f, 1000.0f}));
    node->m_playbackTime.Update(3.0f);
    EXPECT_NEAR(node->m_playbackTime.GetCurrentValue(), 6.0f, 1e-4f);
    // The curve holds its end value beyond 1000 s.
    node->m_playbackTime.Update(1500.0f);
    EXPECT_NEAR(node->m_playbackTime.GetCurrentValue(), 2000.0f, 1e-2f);

    // 25 frames of offset are one second more: playback time 6 s becomes
    // cache time 7 s.
    PlayingNode playing;
    playing.node->m_playbackSpeed.SetValue(2.0f);
    playing.node->BuildPlaybackTimeEnvelope();
    // The frame times change after the cache was attached, so the lookup has to read them from the
    // cache at the time of the call. Playback time 6 then lies 6 / 6.5 of the way from frame 0 to
    // frame 1.
    playing.file->m_frames[1].m_frameTime = 6.5f;
    playing.file->m_frames[2].m_frameTime = 7.5f;
    ExpectBlend(playing.At(3.0f), 0, 1, 6.0f / 6.5f);
    playing.node->m_playbackOffset.SetValue(25.0f);
    playing.node->m_playbackOffset.Update(0.0f);
    ExpectBlend(playing.At(3.0f), 1, 2, 0.5f);
}

// Offsets and loop starts count frames of 0.04 s. Looping from frame 1 at 0.1 s is 0.06 s past the
// loop start at 0.04; one loop length of 0.04 comes off, leaving 0.04 + 0.02 = 0.06, halfway
// between frames 1 and 2.
TEST(MDDNodeTest, FramesAndWeightsOfOneShotAndLoopingPlayback)
{
    const struct
    {
        const char* what;
        int32_t loopMode;
        float loopStartFrames;
        // The playback curve holds 0 before node time 0: a negative offset
        // makes the cache time negative.
        float offsetFrames;
        float time;
        bool plays;
        // With a weight of 0 the second frame adds nothing, which is why the rows that hold the
        // last frame can name frame 0 there.
        int32_t frame0, frame1;
        float weight;
    } cases[] = {
        {"one shot between frames 1 and 2", MDDNode::kLoopOneShot, 0, 0, 0.06f, true, 1, 2, 0.5f},
        {"one shot past the end", MDDNode::kLoopOneShot, 0, 0, 1.0f, true, 1, 2, 1.0f},
        {"one shot before the start", MDDNode::kLoopOneShot, 0, -12.5f, 0.0f, false, 0, 0, 0.0f},
        {"looping wraps to 0.02", MDDNode::kLooping, 0, 0, 0.1f, true, 0, 1, 0.5f},
        {"looping before the start", MDDNode::kLooping, 0, -12.5f, 0.0f, true, 2, 2, 0.0f},
        {"loop start at the last frame holds it", MDDNode::kLooping, 2, 0, 0.5f, true, 2, 0, 0.0f},
        {"loop start beyond the last frame", MDDNode::kLooping, 10, 0, 0.3f, true, 2, 0, 0.0f},
        {"looping from frame 1", MDDNode::kLooping, 1, 0, 0.1f, true, 1, 2, 0.5f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PlayingNode playing;
        playing.node->m_loopMode = c.loopMode;
        playing.node->m_loopStart.SetValue(c.loopStartFrames);
        playing.node->m_loopStart.Update(0.0f);
        playing.node->m_playbackOffset.SetValue(c.offsetFrames);
        playing.node->m_playbackOffset.Update(0.0f);
        const MDDNode::FrameBlend blend = playing.At(c.time, c.plays);
        if (c.plays)
            ExpectBlend(blend, c.frame0, c.frame1, c.weight);
    }
}

TEST(MDDNodeTest, NothingToPlayAnswersFalseAndOneFrameStandsStill)
{
    auto node = std::make_unique<MDDNode>();
    MDDNode::FrameBlend blend;
    // Two ways of having no cache: no handle at all, and a handle whose pointer is null. Both must
    // answer false.
    EXPECT_FALSE(node->GetFrameBlend(blend, 0.0f));
    MDDFile* empty = nullptr;
    node->SetMDDFile(&empty);
    EXPECT_FALSE(node->GetFrameBlend(blend, 0.0f));

    PlayingNode single;
    single.file->m_numFrames = 1;
    single.file->m_frames.resize(1);
    // With a single frame there is no second time to divide by, so both frame numbers are 0 and
    // the weight is 0 at whatever time is asked.
    ExpectBlend(single.At(5.0f), 0, 0, 0.0f);

    // The chunked form evaluates the playback time at the time it is given,
    // as the point cache does (the envelope is never updated beforehand
    // here), and plays one shot only.
    auto animation = Core::MakeRefAdopted(new MDDChunkAnimation);
    animation->m_numFrames = 3;
    animation->m_frameTimes = {0.0f, 0.04f, 0.08f};
    MDDChunkAnimation* chunks = animation.Get();
    node->SetChunkAnimation(&chunks);
    EXPECT_EQ(node->GetMDDFile(), nullptr);
    EXPECT_EQ(node->GetChunkAnimation(), animation.Get());
    node->BuildPlaybackTimeEnvelope();
    node->m_loopMode = MDDNode::kLooping;
    const struct
    {
        float time;
        int32_t frame0, frame1;
        float weight;
    } chunkCases[] = {
        {0.06f, 1, 2, 0.5f},
        {0.02f, 0, 1, 0.5f},
        // Looping does not wrap the chunked form: past the end it holds.
        {0.2f, 1, 2, 1.0f},
    };
    for (const auto& c : chunkCases)
    {
        ASSERT_TRUE(node->GetFrameBlend(blend, c.time)) << "at " << c.time;
        ExpectBlend(blend, c.frame0, c.frame1, c.weight);
    }
    // One second back ("Playback Offset" counts frames): before the start.
    node->m_playbackOffset.SetValue(-25.0f);
    node->m_playbackOffset.Update(0.0f);
    EXPECT_FALSE(node->GetFrameBlend(blend, 0.5f));
    ASSERT_TRUE(node->GetFrameBlend(blend, 1.06f));
    ExpectBlend(blend, 1, 2, 0.5f);
}

TEST(MDDNodeTest, SpeedKeysGiveALeftEndpointSumSampledBetweenThem)
{
    // A key at 0 adds no second sample at 0; a non-stepped last key is
    // followed by 0.04 s samples for 10 s.
    auto atZero = std::make_unique<MDDNode>();
    AddSpeedKey(*atZero, 0.0f, 1.0f, Core::kInterpolationLinear);
    atZero->BuildPlaybackTimeEnvelope();
    const std::vector<float> times = CurveTimes(*atZero);
    ASSERT_GE(times.size(), 3u);
    EXPECT_EQ(times[0], 0.0f);
    EXPECT_NEAR(times[1], 0.04f, 1e-6f);
    // The entry before the closing key is the last sample. The tolerance of 0.05 lets rounding in
    // the repeated 0.04 s steps end the row at 9.96 or at 10.
    EXPECT_NEAR(times[times.size() - 2], 9.96f, 0.05f);
    EXPECT_EQ(times.back(), 1000.0f);

    // Stepped keys at 0 s (speed 1) and 1 s (speed 3): no samples between or
    // after them. Each span takes the speed at its start.
    auto stepped = std::make_unique<MDDNode>();
    AddSpeedKey(*stepped, 0.0f, 1.0f, Core::kInterpolationStepped);
    AddSpeedKey(*stepped, 100.0f, 3.0f, Core::kInterpolationStepped);
    stepped->BuildPlaybackTimeEnvelope();
    EXPECT_EQ(CurveTimes(*stepped), (std::vector<float>{0.0f, 1.0f, 1000.0f}));
    std::vector<float> values;
    for (const Core::KeyframeKey* key = stepped->m_playbackTime.GetKeyframes()->GetFirstKey(); key;
         key = key->GetNext())
    {
        values.push_back(key->GetValue(0));
        EXPECT_EQ(key->GetInterpolation(), Core::kInterpolationLinear);
    }
    // One second at speed 1 gives 1, then 999 s at speed 3 add 2997, which makes 2998. At 2 s the
    // curve reads 1 + 3 = 4.
    EXPECT_EQ(values, (std::vector<float>{0.0f, 1.0f, 2998.0f}));
    stepped->m_playbackTime.Update(2.0f);
    EXPECT_NEAR(stepped->m_playbackTime.GetCurrentValue(), 4.0f, 1e-3f);

    // Linear keys 2 s apart: 20 parts of 0.1 s between them.
    auto ramp = std::make_unique<MDDNode>();
    AddSpeedKey(*ramp, 0.0f, 0.0f, Core::kInterpolationLinear);
    AddSpeedKey(*ramp, 200.0f, 2.0f, Core::kInterpolationStepped);
    ramp->BuildPlaybackTimeEnvelope();
    const std::vector<float> rampTimes = CurveTimes(*ramp);
    // 21 keys from 0 to 2 s in steps of 0.1, and the closing key at 1000 s. The last speed key is
    // stepped, so no samples follow it.
    ASSERT_EQ(rampTimes.size(), 22u);
    EXPECT_NEAR(rampTimes[1], 0.1f, 1e-6f);
    EXPECT_NEAR(rampTimes[20], 2.0f, 1e-5f);
}

TEST(MDDNodeTest, FalloffTransformScalesByTheRadiusAroundTheFalloffNode)
{
    auto node = std::make_unique<MDDNode>();
    node->m_falloff.SetValue(4.0f);
    node->m_falloff.Update(0.0f);
    Core::Matrix m;
    Core::Matrix zero;
    zero.SetScaling(0.0f, 0.0f, 0.0f);
    // Without a blend mode or a falloff node the matrix scales everything to zero, even though a
    // radius is set.
    EXPECT_EQ(node->GetFalloffTransform(m), zero);

    node->m_blendMode = MDDNode::kBlendBlend;
    auto falloff = std::make_unique<Scenegraph::Node>();
    falloff->m_worldMatrix.SetTranslation(10.0f, 0.0f, 0.0f);
    node->m_falloffNodeInput.AddNode(falloff.get());
    node->GetFalloffTransform(m);
    // A point 4 units from the falloff node lies at unit distance.
    Core::Vector3 at;
    // (14 - 10) / 4 = 1, while the falloff node's own position maps to 0: the matrix moves that
    // node to the origin and divides by the radius.
    Core::Vector3TransformPoint(at, Core::Vector3(14.0f, 0.0f, 0.0f), m);
    EXPECT_NEAR(at.x, 1.0f, 1e-5f);
    Core::Vector3TransformPoint(at, Core::Vector3(10.0f, 0.0f, 0.0f), m);
    EXPECT_NEAR(at.x, 0.0f, 1e-5f);

    // A radius of 0 keeps a finite transform.
    node->m_falloff.SetValue(0.0f);
    node->m_falloff.Update(0.0f);
    node->GetFalloffTransform(m);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_TRUE(std::isfinite(m.m[r][c])) << r << " " << c;
    // The falloff node was declared after the node and so is destroyed first; clearing the input
    // drops the pointer to it while both still exist.
    node->m_falloffNodeInput.ClearNodes();
}

TEST(MDDNodeTest, CopyTakesTheHandlesAndSharesThePlaybackKeys)
{
    PlayingNode playing;
    playing.node->m_blendMode = MDDNode::kBlendAdditive;
    playing.node->m_loopMode = MDDNode::kLooping;
    auto copy = std::make_unique<MDDNode>();
    playing.node->CopyTo(copy.get());
    EXPECT_EQ(copy->GetMDDHandle(), &playing.slot);
    EXPECT_EQ(copy->GetChunkAnimationHandle(), nullptr);
    // The same key list, not an equal one: the copy can play at once without building its own
    // curve, as the blend below shows.
    EXPECT_EQ(copy->m_playbackTime.GetKeyframes(), playing.node->m_playbackTime.GetKeyframes());
    // Blend and loop mode are not part of the copy and keep the target's defaults.
    EXPECT_EQ(copy->m_blendMode, MDDNode::kBlendNone);
    EXPECT_EQ(copy->m_loopMode, MDDNode::kLoopOneShot);
    MDDNode::FrameBlend blend;
    ASSERT_TRUE(copy->GetFrameBlend(blend, 0.06f));
    ExpectBlend(blend, 1, 2, 0.5f);

    // With a chunked form only that handle is copied.
    MDDChunkAnimation* chunks = nullptr;
    playing.node->SetChunkAnimation(&chunks);
    playing.node->CopyTo(copy.get());
    EXPECT_EQ(copy->GetChunkAnimationHandle(), &chunks);
    EXPECT_EQ(copy->GetMDDHandle(), nullptr);

    Core::Envelope* envelopes[64] = {};
    const int32_t count = copy->GetEnvelopes(envelopes, 64);
    ASSERT_GE(count, 5);
    // The node's own five envelopes close the list, so they are counted from the end and the test
    // does not depend on how many come before them.
    EXPECT_EQ(envelopes[count - 5], &copy->m_playbackSpeed);
    EXPECT_EQ(envelopes[count - 1], &copy->m_falloff);
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
