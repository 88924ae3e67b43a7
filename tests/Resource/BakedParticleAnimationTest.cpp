/*
 * Builds small animations by hand with SetTracks, then checks them at byte level, after loading
 * and after thinning. Bytes and LoadBytes form the round trip: one turns an animation into a plain
 * byte vector, the other feeds such a vector to Load, so a test can inspect or damage the bytes in
 * between. The thinning test skips the streams and reads the arrays that Optimise leaves behind.
 * Each test builds its own animations, so the order of the tests does not matter.
 */
#include "Resource/BakedParticleAnimation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Core/File/MemStream.h"
#include "TestSupport/ReportCapture.h"

// Baked particle animations: the ".pba" bytes, read back, refused when
// they are not what they claim, and thinned track by track.

namespace Halvenmark::HalvenmarkResource {
namespace {

using Key = BakedParticleAnimation::Key;
using Track = BakedParticleAnimation::Track;

Key MakeKey(float x, float y, float z, uint32_t colour)
{
    Key key;
    key.m_position[0] = x;
    key.m_position[1] = y;
    key.m_position[2] = z;
    key.m_colour = colour;
    return key;
}

std::vector<uint8_t> Bytes(const BakedParticleAnimation& animation)
{
    Core::MemStream stream;
    EXPECT_TRUE(animation.Save(stream));
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

// Returns Load's own result, so callers can expect success or refusal. The bytes are copied into a
// fresh block that is one byte larger than the data, while Open is given the true size.
bool LoadBytes(BakedParticleAnimation& animation, std::vector<uint8_t> bytes)
{
    Core::MemStream stream;
    auto* block = new uint8_t[bytes.size() + 1];
    std::memcpy(block, bytes.data(), bytes.size());
    EXPECT_TRUE(stream.Open(block, bytes.size(), 1));
    return animation.Load(stream);
}

TEST(BakedParticleAnimationTest, SavedTracksReadBackInFileOrder)
{
    BakedParticleAnimation animation;
    animation.SetTracks({{0, 2}, {2, 1}}, {MakeKey(1, 2, 3, 0xFF0000FFu), MakeKey(4, 5, 6, 7), MakeKey(7, 8, 9, 9)},
                        30);
    const std::vector<uint8_t> bytes = Bytes(animation);
    // A header of four 32-bit integers, then 8 bytes per track, 16 per key and 2 per frame number:
    // 16 + 16 + 48 + 6 = 86 bytes.
    ASSERT_EQ(bytes.size(), 16u + 2 * 8 + 3 * 16 + 3 * 2);
    int32_t header[4];
    std::memcpy(header, bytes.data(), sizeof header);
    EXPECT_EQ(header[0], 2);
    EXPECT_EQ(header[1], 2);
    EXPECT_EQ(header[2], 3);
    EXPECT_EQ(header[3], 30);
    // Frame numbers come last, after header, tracks and keys, at offset 80. They count from 0
    // again in each track, so tracks of two keys and one key give 0, 1, 0.
    int16_t frames[3];
    std::memcpy(frames, bytes.data() + 16 + 16 + 48, sizeof frames);
    EXPECT_EQ(frames[0], 0);
    EXPECT_EQ(frames[1], 1);
    EXPECT_EQ(frames[2], 0);

    BakedParticleAnimation read;
    ASSERT_TRUE(LoadBytes(read, bytes));
    EXPECT_EQ(read.m_numTracks, 2);
    EXPECT_EQ(read.m_numKeys, 3);
    EXPECT_EQ(read.m_framesPerSecond, 30);
    EXPECT_EQ(read.m_tracks[1].m_firstKey, 2);
    EXPECT_EQ(read.m_keys[1].m_position[2], 6.0f);
    EXPECT_EQ(read.m_keys[0].m_colour, 0xFF0000FFu);
    EXPECT_EQ(read.m_keyFrames, (std::vector<int16_t>{0, 1, 0}));
}

TEST(BakedParticleAnimationTest, FilesThatAreNotWhatTheyClaimAreRefused)
{
    BakedParticleAnimation animation;
    animation.SetTracks({{0, 2}}, {MakeKey(1, 2, 3, 0), MakeKey(4, 5, 6, 0)}, 30);
    const std::vector<uint8_t> good = Bytes(animation);
    // One way to damage a good file: value overwrites the four bytes at offset, then cut bytes are
    // dropped from the end.
    struct Case
    {
        const char* what;
        size_t offset;
        int32_t value;
        size_t cut;
    };
    // Offsets 0, 4 and 8 hit the version, track count and key count. Offset 20 is the second
    // integer of the only track record, where 5 runs past the two keys. The last case writes the
    // valid version 2 back, so only the cut, from 60 bytes to 57, can cause the refusal.
    const Case cases[] = {
        {"version 1", 0, 1, 0},
        {"version 3", 0, 3, 0},
        {"more keys than bytes", 8, 1000000, 0},
        {"a negative track count", 4, -1, 0},
        {"a track past the keys", 20, 5, 0},
        {"a file cut short", 0, 2, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + c.offset, &c.value, sizeof c.value);
        bytes.resize(bytes.size() - c.cut);
        TestSupport::ReportCapture reports;
        BakedParticleAnimation read;
        EXPECT_FALSE(LoadBytes(read, bytes));
        // A refused load must also leave the animation without keys.
        EXPECT_EQ(read.m_numKeys, 0);
        EXPECT_TRUE(read.m_keys.empty());
        // The value alone picks out the version cases, so a new case that writes 1 or 3 at another
        // offset would also be held to the version message.
        if (c.value == 1 || c.value == 3)
        {
            EXPECT_TRUE(reports.Contains("Bad baked particle animation version"));
        }
    }
}

TEST(BakedParticleAnimationTest, ThinningKeepsSampleNumbersAndColours)
{
    // A straight line of 30 samples thins to its ends; a track of four keys
    // stays whole.
    std::vector<Key> keys;
    // Position x and colour both equal the sample index, so a surviving key reveals which sample
    // it came from.
    for (int j = 0; j < 30; ++j)
        keys.push_back(MakeKey(float(j), 0, 0, uint32_t(j)));
    for (int j = 0; j < 4; ++j)
        keys.push_back(MakeKey(0, float(j * j), 0, uint32_t(100 + j)));
    BakedParticleAnimation animation;
    animation.SetTracks({{0, 30}, {30, 4}}, keys, 30);
    animation.Optimise(0.05f);
    ASSERT_EQ(animation.m_numTracks, 2);
    const Track line = animation.m_tracks[0];
    const Track small = animation.m_tracks[1];
    EXPECT_LT(line.m_numKeys, 30);
    EXPECT_GE(line.m_numKeys, 2);
    EXPECT_EQ(small.m_numKeys, 4);
    // Thinning closes the gaps in the shared key array, so the second track now starts right where
    // the shortened first one ends.
    EXPECT_EQ(small.m_firstKey, line.m_numKeys);
    EXPECT_EQ(animation.m_numKeys, line.m_numKeys + 4);
    for (int32_t k = 0; k < line.m_numKeys; ++k)
    {
        const int16_t frame = animation.m_keyFrames[size_t(k)];
        EXPECT_EQ(animation.m_keys[size_t(k)].m_position[0], float(frame));
        EXPECT_EQ(animation.m_keys[size_t(k)].m_colour, uint32_t(frame));
    }
    EXPECT_EQ(animation.m_keyFrames[0], 0);
    // The last survivor must be sample 29, so the track keeps its full length in time.
    EXPECT_EQ(animation.m_keyFrames[size_t(line.m_numKeys - 1)], 29);
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_EQ(animation.m_keyFrames[size_t(small.m_firstKey + j)], j);
        EXPECT_EQ(animation.m_keys[size_t(small.m_firstKey + j)].m_colour, uint32_t(100 + j));
    }
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
