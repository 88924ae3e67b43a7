/*
 * Runs generated curves through SetTracks and Optimise, then compares the result with a reloaded
 * copy or with the keys as they were before the reduction. CurveKey supplies the samples for both
 * tests and makes each key identifiable by its colour. ReloadParticles carries an animation
 * through Save and Load using two separate streams, so the reader works on its own copy of the
 * bytes.
 */
#include "Resource/BakedParticleAnimation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Core/File/MemStream.h"

// The ".pba" record's edges: a saved record reads back array for array,
// and the key reduction leaves short tracks alone and keeps every
// survivor's own sample number.

namespace Halvenmark::HalvenmarkResource {
namespace {

using ParticleKey = BakedParticleAnimation::Key;

// The colour packs the track number from bit 8 upwards and the sample number into the low byte:
// track 3, sample 59 gives 0xFF00033B. Sample numbers must stay below 256, or they would run into
// the track bits.
ParticleKey CurveKey(int32_t j, int32_t track)
{
    ParticleKey key;
    key.m_position[0] = float(j) * 0.1f;
    key.m_position[1] = std::sin(float(j) * 0.3f + float(track));
    key.m_position[2] = float(track);
    key.m_colour = 0xFF000000u | uint32_t(track << 8) | uint32_t(j);
    return key;
}

bool ReloadParticles(const BakedParticleAnimation& saved, BakedParticleAnimation& read)
{
    Core::MemStream out;
    EXPECT_TRUE(saved.Save(out));
    Core::MemStream in;
    auto* block = new uint8_t[out.GetSize() + 1];
    std::memcpy(block, out.GetData(), out.GetSize());
    in.Open(block, out.GetSize(), 1);
    return read.Load(in);
}

TEST(BakedParticleEdgeTest, ASavedRecordReadsBackArrayForArray)
{
    std::vector<ParticleKey> keys;
    for (int32_t j = 0; j < 40; ++j)
        keys.push_back(CurveKey(j, 0));
    for (int32_t j = 0; j < 7; ++j)
        keys.push_back(CurveKey(j, 1));
    BakedParticleAnimation animation;
    // The third track is empty and starts at 47, one past the last key, so the round trip also
    // covers a track without keys.
    animation.SetTracks({{0, 40}, {40, 7}, {47, 0}}, keys, 30);
    // Reducing before saving means the stored frame numbers may have gaps, which plain counting on
    // load could not reproduce.
    animation.Optimise(0.05f);
    BakedParticleAnimation read;
    ASSERT_TRUE(ReloadParticles(animation, read));
    ASSERT_EQ(read.m_tracks.size(), animation.m_tracks.size());
    for (size_t t = 0; t < read.m_tracks.size(); ++t)
    {
        EXPECT_EQ(read.m_tracks[t].m_firstKey, animation.m_tracks[t].m_firstKey) << t;
        EXPECT_EQ(read.m_tracks[t].m_numKeys, animation.m_tracks[t].m_numKeys) << t;
    }
    // Equal sizes are required first because the memcmp below takes its length from the reloaded
    // array alone.
    ASSERT_EQ(read.m_keys.size(), animation.m_keys.size());
    EXPECT_EQ(std::memcmp(read.m_keys.data(), animation.m_keys.data(), read.m_keys.size() * sizeof(ParticleKey)), 0);
    EXPECT_EQ(read.m_keyFrames, animation.m_keyFrames);
    EXPECT_EQ(read.m_numKeys, animation.m_numKeys);
    EXPECT_EQ(read.m_numTracks, 3);
    EXPECT_EQ(read.m_framesPerSecond, 30);
}

// Tracks of four keys or fewer stay exactly as they were; in a long track
// every survivor is the key of the sample its frame number names.
TEST(BakedParticleEdgeTest, ReductionKeepsShortTracksAndTheSurvivorsSampleNumbers)
{
    std::vector<ParticleKey> keys;
    // The three short tracks hold 4 + 3 + 1 = 8 keys, and that 8 is written out as the long
    // track's start in the checks further down. Change both together.
    const int32_t lengths[] = {4, 3, 1, 60};
    std::vector<BakedParticleAnimation::Track> tracks;
    for (int32_t t = 0; t < 4; ++t)
    {
        tracks.push_back({int32_t(keys.size()), lengths[t]});
        for (int32_t j = 0; j < lengths[t]; ++j)
            keys.push_back(CurveKey(j, t));
    }
    const std::vector<ParticleKey> original = keys;
    BakedParticleAnimation animation;
    animation.SetTracks(tracks, keys, 30);
    animation.Optimise(0.05f);
    // Running start of each short track: 0, 4, then 7. As nothing before them shrinks, these match
    // the starts from before the reduction.
    int32_t first = 0;
    for (int32_t t = 0; t < 3; ++t)
    {
        SCOPED_TRACE(t);
        const BakedParticleAnimation::Track& track = animation.m_tracks[size_t(t)];
        EXPECT_EQ(track.m_firstKey, first);
        ASSERT_EQ(track.m_numKeys, lengths[t]);
        for (int32_t j = 0; j < lengths[t]; ++j)
        {
            const ParticleKey& key = animation.m_keys[size_t(first + j)];
            const ParticleKey& was = original[size_t(tracks[size_t(t)].m_firstKey + j)];
            EXPECT_EQ(std::memcmp(&key, &was, sizeof key), 0) << j;
            EXPECT_EQ(animation.m_keyFrames[size_t(first + j)], j);
        }
        first += lengths[t];
    }
    const BakedParticleAnimation::Track& curve = animation.m_tracks[3];
    EXPECT_LT(curve.m_numKeys, 60);
    // Starting at -1 lets frame 0 pass, and the strict comparison rejects repeated as well as
    // falling numbers.
    int32_t previous = -1;
    for (int32_t k = 0; k < curve.m_numKeys; ++k)
    {
        const int32_t frame = animation.m_keyFrames[size_t(curve.m_firstKey + k)];
        EXPECT_GT(frame, previous) << "rising sample numbers";
        previous = frame;
        // Stops the test before the lookup below could leave the array: frame 59 reads index 67,
        // the last of the 68 original keys.
        ASSERT_LT(frame, 60);
        EXPECT_EQ(animation.m_keys[size_t(curve.m_firstKey + k)].m_colour, original[size_t(8 + frame)].m_colour) << k;
    }
    EXPECT_EQ(animation.m_keyFrames[size_t(curve.m_firstKey)], 0);
    EXPECT_EQ(animation.m_keyFrames[size_t(curve.m_firstKey + curve.m_numKeys - 1)], 59);
    EXPECT_EQ(animation.m_numKeys, 8 + curve.m_numKeys);
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
