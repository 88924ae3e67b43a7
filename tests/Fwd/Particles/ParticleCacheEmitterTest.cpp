#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "Fwd/Particles/Emitters/ParticleGPUCacheEmitterNode.h"
#include "Fwd/Particles/Core/RealflowData.h"

// Where the cache emitter's playback position falls in a recording, and how
// a Realflow track is sampled.

namespace Halvenmark::Fwd {
namespace {

TEST(ParticleCacheEmitterPlaybackTest, PlaybackPositionsPickTheirFramesAndWeights)
{
    using Emitter = ParticleGPUCacheEmitterNode;
    const struct
    {
        double position;
        uint32_t frames;
        uint32_t a, b;
        double weight;
    } cases[] = {
        {0.5, 100, 30, 31, 0.0},             // rate 1, offset 0, t 0.5 s
        {-3.0, 100, 0, 1, 0.0},              // before the start: frame 0
        {99.0 / 60.0, 100, 99, 0, 0.0},      // the last frame blends into the first
        {100.0 / 60.0, 100, 0, 1, 0.0},      // and the run repeats
        {30.5 / 60.0, 100, 30, 31, 0.5},     // halfway between two frames
        {1.0e12, 7, uint32_t(std::fmod(6.0e13, 7.0)), (uint32_t(std::fmod(6.0e13, 7.0)) + 1) % 7, 0.0},
        {0.5, 1, 0, 0, 0.0},                 // one frame: always itself
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.position);
        const Emitter::CachePlayback playback = Emitter::PlaybackFrames(c.position, c.frames);
        EXPECT_EQ(playback.m_frameA, c.a);
        EXPECT_EQ(playback.m_frameB, c.b);
        EXPECT_NEAR(playback.m_weight, c.weight, 1e-9);
    }
    Emitter emitter;
    emitter.m_playbackRate.m_currentValue = 2.0f;
    emitter.m_playbackTimeOffset.m_currentValue = -0.25f;
    EXPECT_DOUBLE_EQ(emitter.PlaybackPositionAt(0.5f), 0.75);
    EXPECT_EQ(emitter.GetNodeTypeId() % 1801, 0u);
    EXPECT_EQ(emitter.GetNodeTypeId() % 419, 0u);
}

TEST(RealflowDataTest, TracksAreSampledAtTheirEndsLinearlyAtTheEdgesAndSmoothlyInside)
{
    using RealflowData::Key;
    const std::vector<Key> keys = {{0, 0, 0, 0.0f, 1}, {1, 0, 0, 1.0f, 1}, {2, 0, 0, 2.0f, 1},
                                   {3, 0, 0, 3.0f, 1}, {4, 0, 0, 4.0f, 1}};
    EXPECT_EQ(RealflowData::FindKey(keys.data(), -1.0f, 4), 0);
    EXPECT_EQ(RealflowData::FindKey(keys.data(), 2.5f, 4), 2);
    EXPECT_EQ(RealflowData::FindKey(keys.data(), 3.0f, 4), 3);
    // At or after the last key: the last key itself, where the track ends.
    EXPECT_EQ(RealflowData::FindKey(keys.data(), 4.0f, 4), 4);
    EXPECT_EQ(RealflowData::FindKey(keys.data(), 9.0f, 4), 4);
    Core::Vector3 at;
    for (const auto& [time, x] : std::vector<std::pair<float, float>>{
             {-1.0f, 0.0f}, {0.5f, 0.5f}, {1.5f, 1.5f}, {2.25f, 2.25f}, {3.5f, 3.5f}, {9.0f, 4.0f}})
    {
        RealflowData::EvaluateTrack(at, keys.data(), 5, time);
        EXPECT_NEAR(at.x, x, 1e-5f) << time;
    }
    // Catmull-Rom on the middle interval passes through a bend the straight
    // line would not.
    const std::vector<Key> bend = {{0, 0, 0, 0.0f, 1}, {1, 1, 0, 1.0f, 1}, {2, 1, 0, 2.0f, 1}, {3, 0, 0, 3.0f, 1}};
    RealflowData::EvaluateTrack(at, bend.data(), 4, 1.5f);
    EXPECT_NEAR(at.y, 1.125f, 1e-5f);
}

} // namespace
} // namespace Halvenmark::Fwd
