/*
 * Follows particle data through its stages: a binary frame is parsed, frames are gathered by a
 * builder into one track per particle id, tracks are saved to and loaded from a cache, and a track
 * is evaluated at a time. Frames have to reach the builder in rising order, and finishing empties
 * it. Both loaders share a contract that the refusal tests check: on bad input they return false,
 * report why and leave the output empty. The input is composed in memory and then altered at known
 * offsets, so each case differs from a good file in one respect.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Fwd/Particles/Core/RealflowFiles.h"
#include "Fwd/Particles/RealflowTestFiles.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// The Realflow readers on bytes the tests lay down: what a frame and a
// cache hold, what they refuse, and the tracks a sequence becomes.

namespace Halvenmark::RealflowData {
namespace {

using TestFiles::ComposeBin;
using TestFiles::ComposeCache;
using TestFiles::Put;

// The pointer looks into the string, which has to outlive it. For an empty string it is the size
// passed along that tells the reader there is nothing to read.
const uint8_t* Bytes(const std::string& bytes)
{
    return reinterpret_cast<const uint8_t*>(bytes.data());
}

TEST(RealflowFilesTest, AFrameReadsItsParticlesWithAndWithoutEmitterVectors)
{
    for (int16_t version : {int16_t(9), int16_t(7), int16_t(6)})
    {
        SCOPED_TRACE(version);
        const std::string bytes = ComposeBin({{1.0f, 2.0f, 3.0f, 4}, {-1.0f, 0.5f, 8.0f, 9}}, version);
        // Version 6 has no emitter vectors: records start at 320.
        EXPECT_EQ(bytes.size(), (version >= 7 ? 356u : 320u) + 2 * 110u);
        BinFrame frame;
        ASSERT_TRUE(LoadBinFrame(Bytes(bytes), bytes.size(), frame, "frame"));
        ASSERT_EQ(frame.m_particles.size(), 2u);
        EXPECT_EQ(frame.m_particles[1].m_position[0], -1.0f);
        EXPECT_EQ(frame.m_particles[1].m_position[2], 8.0f);
        // Velocity and elapsed time are not in the list above; ComposeBin fills them in itself.
        EXPECT_EQ(frame.m_particles[1].m_velocity[1], 2.0f);
        EXPECT_EQ(frame.m_particles[1].m_elapsedTime, 0.5f);
        EXPECT_EQ(frame.m_particles[0].m_id, 4);
        EXPECT_EQ(frame.m_particles[1].m_id, 9);
    }
}

TEST(RealflowFilesTest, FramesThatCannotHoldWhatTheyAnnounceAreRefused)
{
    const std::string good = ComposeBin({{1.0f, 2.0f, 3.0f, 4}, {5.0f, 6.0f, 7.0f, 9}});
    auto withCount = [&good](int32_t count) {
        std::string bytes = good;
        // The particle count is the 32-bit value at byte 276. Only it changes, so the bytes behind
        // it still hold two records.
        Put(bytes, 276, count);
        return bytes;
    };
    const struct
    {
        const char* name;
        std::string bytes;
        const char* report;
    } cases[] = {
        {"empty", std::string(), "too short"},
        {"header cut", good.substr(0, 300), "too short"},
        {"other magic", std::string(good).replace(0, 1, "x"), "not a particle file"},
        {"negative count", withCount(-1), "does not hold"},
        {"one more than there", withCount(3), "does not hold"},
        {"huge count", withCount(0x7FFFFFFF), "does not hold"},
        {"last record cut", good.substr(0, good.size() - 1), "does not hold"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSupport::ReportCapture capture;
        BinFrame frame;
        // Filled beforehand so that the check below proves a refusal empties the frame, not merely
        // that it added nothing.
        frame.m_particles.resize(3);
        EXPECT_FALSE(LoadBinFrame(Bytes(c.bytes), c.bytes.size(), frame, "frame.bin"));
        EXPECT_TRUE(frame.m_particles.empty());
        EXPECT_TRUE(capture.Contains(c.report));
    }
}

TEST(RealflowFilesTest, ACacheRoundTripsAndAnotherVersionIsRefused)
{
    TestSupport::TempFolder folder;
    ParticleSet set;
    set.m_frameCount = 5;
    set.m_tracks.resize(3);
    // Track 1 is left without keys to show that an empty track keeps its place between the other
    // two.
    set.m_tracks[0].m_keys = {{1, 2, 3, 0.0f, 1}, {4, 5, 6, 0.08f, 1}};
    set.m_tracks[2].m_keys = {{7, 8, 9, 0.16f, 1}};
    const std::string path = folder / "drops.rfa";
    ASSERT_TRUE(SaveCache(path, set));
    const std::string bytes = TestSupport::TempFolder::Read(path);
    // A header of 16 bytes, a 4-byte key count for each of the three tracks and 20 bytes for each
    // of the three keys: 88 in all.
    EXPECT_EQ(bytes.size(), 16u + 3 * 4 + 3 * 20);

    ParticleSet read;
    ASSERT_TRUE(LoadCache(Bytes(bytes), bytes.size(), read, path));
    ASSERT_EQ(read.GetParticleCount(), 3u);
    EXPECT_EQ(read.m_frameCount, 5);
    // The test never set a maximum time on the saved set; it is the time of the latest key.
    EXPECT_FLOAT_EQ(read.m_maxTime, 0.16f);
    ASSERT_EQ(read.m_tracks[0].m_keys.size(), 2u);
    EXPECT_TRUE(read.m_tracks[1].m_keys.empty());
    EXPECT_EQ(read.m_tracks[0].m_keys[1].y, 5.0f);
    EXPECT_EQ(read.m_tracks[0].m_keys[1].time, 0.08f);
    EXPECT_EQ(read.m_tracks[0].m_keys[1].flag, 1.0f);
    EXPECT_EQ(read.m_tracks[2].m_keys[0].z, 9.0f);

    std::string other = bytes;
    // The version is the second word of the header. The set still holds three tracks from the good
    // load, so the count of 0 below shows that a refusal clears them.
    Put(other, 4, int32_t(2));
    TestSupport::ReportCapture capture;
    EXPECT_FALSE(LoadCache(Bytes(other), other.size(), read, path));
    EXPECT_TRUE(capture.Contains("version 1"));
    EXPECT_EQ(read.GetParticleCount(), 0u);
}

TEST(RealflowFilesTest, CachesWhoseCountsRunPastTheirBytesAreRefused)
{
    // The good cache is 84 bytes: the header, then 4 + 20 for the first track and 4 + 40 for the
    // second. The track count is at byte 8 and the first key count at byte 16.
    const std::string good = ComposeCache({{{1, 2, 3, 0, 1}}, {{4, 5, 6, 0, 1}, {7, 8, 9, 0.04f, 1}}}, 2);
    auto withWord = [&good](size_t offset, int32_t value) {
        std::string bytes = good;
        Put(bytes, offset, value);
        return bytes;
    };
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", std::string()},
        {"header cut", good.substr(0, 12)},
        {"other magic", withWord(0, 1)},
        {"negative tracks", withWord(8, -1)},
        {"huge track count", withWord(8, 0x7FFFFFFF)},
        {"one track more", withWord(8, 3)},
        {"negative keys", withWord(16, -5)},
        {"keys past the end", withWord(16, 1000000)},
        {"last key cut", good.substr(0, good.size() - 1)},
        {"second count missing", good.substr(0, 16 + 4 + 20)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSupport::ReportCapture capture;
        ParticleSet set;
        EXPECT_FALSE(LoadCache(Bytes(c.bytes), c.bytes.size(), set, "drops.rfa"));
        EXPECT_EQ(set.GetParticleCount(), 0u);
        EXPECT_TRUE(capture.Contains("drops.rfa"));
    }
    // The unaltered bytes load, so the refusals above come from the alterations and not from the
    // composed file.
    ParticleSet set;
    EXPECT_TRUE(LoadCache(Bytes(good), good.size(), set, "drops.rfa"));
    EXPECT_EQ(set.GetParticleCount(), 2u);
}

TEST(RealflowFilesTest, TracksAreNumberedInTheOrderTheirIdsAppear)
{
    TrackBuilder builder(3);
    BinFrame first, second;
    first.m_particles = {{{0, 0, 0}, {}, 0, 4}, {{1, 0, 0}, {}, 0, 9}};
    second.m_particles = {{{2, 0, 0}, {}, 0, 6}, {{3, 0, 0}, {}, 0, 4}};
    ASSERT_TRUE(builder.AddFrame(first, 0));
    ASSERT_TRUE(builder.AddFrame(second, 1));
    TestSupport::ReportCapture capture;
    // A builder for three frames takes the numbers 0 to 2. Frame 3 is refused with a report and
    // adds neither tracks nor keys.
    EXPECT_FALSE(builder.AddFrame(second, 3));
    EXPECT_TRUE(capture.Contains("frame < m_numFrames"));
    EXPECT_EQ(builder.GetTrackCount(), 3);
    ParticleSet set;
    builder.Finish(false, set);
    ASSERT_EQ(set.GetParticleCount(), 3u);
    // The frame count is the one given to the constructor, although only two frames were added.
    EXPECT_EQ(set.m_frameCount, 3);
    // Id 4: frames 0 and 1; id 9: frame 0; id 6, absent in frame 0: frame 1.
    ASSERT_EQ(set.m_tracks[0].m_keys.size(), 2u);
    EXPECT_EQ(set.m_tracks[0].m_keys[1].x, 3.0f);
    EXPECT_FLOAT_EQ(set.m_tracks[0].m_keys[1].time, 0.04f);
    ASSERT_EQ(set.m_tracks[1].m_keys.size(), 1u);
    EXPECT_EQ(set.m_tracks[1].m_keys[0].x, 1.0f);
    ASSERT_EQ(set.m_tracks[2].m_keys.size(), 1u);
    EXPECT_EQ(set.m_tracks[2].m_keys[0].x, 2.0f);
    EXPECT_FLOAT_EQ(set.m_tracks[2].m_keys[0].time, 0.04f);
    EXPECT_FLOAT_EQ(set.m_maxTime, 0.04f);
}

TEST(RealflowFilesTest, IdsFromTheFileIndexNoTable)
{
    // Ids at the ends of the range would size a table by id; they only name
    // their tracks.
    TrackBuilder builder(1);
    BinFrame frame;
    frame.m_particles = {{{1, 0, 0}, {}, 0, 0x7FFFFFFF}, {{2, 0, 0}, {}, 0, -7}, {{3, 0, 0}, {}, 0, -7}};
    ASSERT_TRUE(builder.AddFrame(frame, 0));
    ParticleSet set;
    builder.Finish(true, set);
    // Three entries carry two different ids, so there are two tracks.
    ASSERT_EQ(set.GetParticleCount(), 2u);
    // A particle listed twice in a frame keeps its first position.
    ASSERT_EQ(set.m_tracks[1].m_keys.size(), 1u);
    EXPECT_EQ(set.m_tracks[1].m_keys[0].x, 2.0f);
}

TEST(RealflowFilesTest, ParticlesKeepTheirTracksWhereverTheFrameListsThem)
{
    TrackBuilder builder(4);
    // The ids in each frame's listing order. They swap places, a new one turns up in front, and
    // the last frame lists id 1 twice.
    const std::vector<std::vector<int32_t>> frames = {{1, 2}, {2, 1}, {2, 1, 3}, {3, 2, 1, 1}};
    for (size_t f = 0; f < frames.size(); ++f)
    {
        BinFrame frame;
        for (int32_t id : frames[f])
            frame.m_particles.push_back({{float(id * 10 + int32_t(f)), 0, 0}, {}, 0, id});
        ASSERT_TRUE(builder.AddFrame(frame, int32_t(f)));
    }
    // A frame given again, or one before a frame already given, adds nothing.
    BinFrame late;
    late.m_particles = {{{99, 0, 0}, {}, 0, 1}};
    // The call still answers true; the frame is passed over without an error. Were it taken, the
    // 99 would appear in track 0 and its key times would no longer rise.
    ASSERT_TRUE(builder.AddFrame(late, 1));
    ParticleSet set;
    builder.Finish(false, set);
    ASSERT_EQ(set.GetParticleCount(), 3u);
    const struct
    {
        size_t track;
        std::vector<float> xs;
    } expected[] = {{0, {10, 11, 12, 13}}, {1, {20, 21, 22, 23}}, {2, {32, 33}}};
    for (const auto& e : expected)
    {
        SCOPED_TRACE(e.track);
        std::vector<float> xs;
        for (const Key& key : set.m_tracks[e.track].m_keys)
            xs.push_back(key.x);
        EXPECT_EQ(xs, e.xs);
    }
    EXPECT_FLOAT_EQ(set.m_maxTime, 3 * kFrameSeconds);
}

TEST(RealflowFilesTest, OptimisedTracksKeepTheirPathWithinTheTolerance)
{
    const int32_t frames = 40;
    // The lambda returns nothing because ASSERT_TRUE can only be used in a function returning
    // void.
    auto build = [frames](bool optimise, ParticleSet& out) {
        TrackBuilder builder(frames);
        for (int32_t f = 0; f < frames; ++f)
        {
            BinFrame frame;
            frame.m_particles = {{{float(f) * 0.1f, 2.0f, 0.0f}, {}, 0, 1}};
            ASSERT_TRUE(builder.AddFrame(frame, f));
        }
        builder.Finish(optimise, out);
        // Finishing spends the builder.
        EXPECT_EQ(builder.GetTrackCount(), 0);
    };
    ParticleSet thinned, whole;
    build(true, thinned);
    build(false, whole);
    ASSERT_EQ(whole.m_tracks[0].m_keys.size(), size_t(frames));
    const std::vector<Key>& keys = thinned.m_tracks[0].m_keys;
    ASSERT_GE(keys.size(), 2u);
    // The path is a straight line at constant speed, so keys in the middle can go, but at least
    // two must remain to describe it.
    EXPECT_LT(keys.size(), size_t(frames));
    for (const Key& key : keys)
        EXPECT_EQ(key.flag, 1.0f);
    // Checked at every original frame time and not just at the keys that were kept, since the
    // error of thinning lies between them.
    for (int32_t f = 0; f < frames; ++f)
    {
        Core::Vector3 at;
        EvaluateTrack(at, keys.data(), int32_t(keys.size()), float(f) * kFrameSeconds);
        EXPECT_NEAR(at.x, float(f) * 0.1f, 0.2f) << f;
        EXPECT_NEAR(at.y, 2.0f, 0.2f) << f;
    }
    // Thinning must not shorten the track: it still ends at frame 39, or 1.56 seconds.
    EXPECT_FLOAT_EQ(thinned.m_maxTime, float(frames - 1) * kFrameSeconds);
}

TEST(RealflowFilesTest, FindKeyAnswersTheIntervalHoldingTheTimeAndTheLastKeyAtTheEnd)
{
    // The last argument of FindKey is the index of the last key, so five keys are searched with 4.
    // A time equal to a key's belongs to the interval that key starts: 0.04 gives 1. Times outside
    // the track are held to its ends.
    const std::vector<Key> keys = {{0, 0, 0, 0.0f, 1}, {1, 0, 0, 0.04f, 1}, {2, 0, 0, 0.08f, 1},
                                   {3, 0, 0, 0.12f, 1}, {4, 0, 0, 0.16f, 1}};
    const struct
    {
        float time;
        int32_t key;
    } cases[] = {{-1.0f, 0}, {0.0f, 0}, {0.03f, 0}, {0.04f, 1}, {0.10f, 2},
                 {0.12f, 3}, {0.159f, 3}, {0.16f, 4}, {5.0f, 4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(FindKey(keys.data(), c.time, 4), c.key);
    }
    // One key, or none to search: key 0.
    EXPECT_EQ(FindKey(keys.data(), 0.5f, 0), 0);
    EXPECT_EQ(FindKey(nullptr, 0.5f, 4), 0);
}

// The spline through four keys, with the weights of each key written out.
Core::Vector3 CatmullRom(const Key* p, float s)
{
    const float s2 = s * s;
    const float s3 = s2 * s;
    // The weights sum to 1, and the curve runs from p[1] at s = 0 to p[2] at s = 1; the outer keys
    // only bend it. At s = 0.25 they are about -0.070, 0.867, 0.227 and -0.023. Four keys must be
    // readable from p.
    const float w[4] = {s2 - s3 / 2 - s / 2, 3 * s3 / 2 - 5 * s2 / 2 + 1, 2 * s2 - 3 * s3 / 2 + s / 2, s3 / 2 - s2 / 2};
    Core::Vector3 out(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 4; ++i)
        out = out + Core::Vector3(p[i].x, p[i].y, p[i].z) * w[i];
    return out;
}

TEST(RealflowFilesTest, TracksAreLinearAtTheirEndsAndCatmullRomBetween)
{
    const std::vector<Key> two = {{0, 0, 0, 0.0f, 1}, {4, -2, 8, 0.4f, 1}};
    // The positions are irregular so that a straight line and the spline give clearly different
    // answers.
    const std::vector<Key> six = {{0, 0, 0, 0.0f, 1},  {1, 3, 0, 0.04f, 1}, {2, -1, 5, 0.08f, 1},
                                  {6, 2, 1, 0.12f, 1}, {7, 7, 7, 0.16f, 1}, {9, 0, 2, 0.2f, 1}};
    auto linear = [](const Key& a, const Key& b, float s) {
        return Core::Vector3(a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s);
    };
    // The first and last intervals lack a neighbour on one side, so they cannot use the spline.
    // Time 0.09 lies a quarter into the interval from 0.08 to 0.12, which gives s = 0.25 with keys
    // 1 to 4. Times outside the track hold the nearest end.
    const struct
    {
        const char* what;
        const std::vector<Key>* keys;
        float time;
        Core::Vector3 expected;
    } cases[] = {
        {"two keys: a quarter of the way", &two, 0.1f, linear(two[0], two[1], 0.25f)},
        {"two keys: before the first", &two, -1.0f, {0, 0, 0}},
        {"two keys: after the last", &two, 1.0f, {4, -2, 8}},
        {"six keys: the first interval is linear", &six, 0.02f, linear(six[0], six[1], 0.5f)},
        {"six keys: the last interval is linear", &six, 0.19f, linear(six[4], six[5], 0.75f)},
        {"six keys: the third interval runs through keys 1 to 4", &six, 0.09f, CatmullRom(&six[1], 0.25f)},
        {"six keys: the second interval through keys 0 to 3", &six, 0.07f, CatmullRom(&six[0], 0.75f)},
        {"six keys: at key 2", &six, 0.08f, {2, -1, 5}},
        {"six keys: at key 3", &six, 0.12f, {6, 2, 1}},
        {"six keys: at the last key", &six, 0.2f, {9, 0, 2}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Core::Vector3 at;
        EvaluateTrack(at, c.keys->data(), int32_t(c.keys->size()), c.time);
        EXPECT_NEAR(at.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(at.y, c.expected.y, 1e-4f);
        EXPECT_NEAR(at.z, c.expected.z, 1e-4f);
    }
}

} // namespace
} // namespace Halvenmark::RealflowData
