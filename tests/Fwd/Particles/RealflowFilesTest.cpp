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
    set.m_tracks[0].m_keys = {{1, 2, 3, 0.0f, 1}, {4, 5, 6, 0.08f, 1}};
    set.m_tracks[2].m_keys = {{7, 8, 9, 0.16f, 1}};
    const std::string path = folder / "drops.rfa";
    ASSERT_TRUE(SaveCache(path, set));
    const std::string bytes = TestSupport::TempFolder::Read(path);
    EXPECT_EQ(bytes.size(), 16u + 3 * 4 + 3 * 20);

    ParticleSet read;
    ASSERT_TRUE(LoadCache(Bytes(bytes), bytes.size(), read, path));
    ASSERT_EQ(read.GetParticleCount(), 3u);
    EXPECT_EQ(read.m_frameCount, 5);
    EXPECT_FLOAT_EQ(read.m_maxTime, 0.16f);
    ASSERT_EQ(read.m_tracks[0].m_keys.size(), 2u);
    EXPECT_TRUE(read.m_tracks[1].m_keys.empty());
    EXPECT_EQ(read.m_tracks[0].m_keys[1].y, 5.0f);
    EXPECT_EQ(read.m_tracks[0].m_keys[1].time, 0.08f);
    EXPECT_EQ(read.m_tracks[0].m_keys[1].flag, 1.0f);
    EXPECT_EQ(read.m_tracks[2].m_keys[0].z, 9.0f);

    std::string other = bytes;
    Put(other, 4, int32_t(2));
    TestSupport::ReportCapture capture;
    EXPECT_FALSE(LoadCache(Bytes(other), other.size(), read, path));
    EXPECT_TRUE(capture.Contains("version 1"));
    EXPECT_EQ(read.GetParticleCount(), 0u);
}

TEST(RealflowFilesTest, CachesWhoseCountsRunPastTheirBytesAreRefused)
{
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
    EXPECT_FALSE(builder.AddFrame(second, 3));
    EXPECT_TRUE(capture.Contains("frame < m_numFrames"));
    EXPECT_EQ(builder.GetTrackCount(), 3);
    ParticleSet set;
    builder.Finish(false, set);
    ASSERT_EQ(set.GetParticleCount(), 3u);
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
    ASSERT_EQ(set.GetParticleCount(), 2u);
    // A particle listed twice in a frame keeps its first position.
    ASSERT_EQ(set.m_tracks[1].m_keys.size(), 1u);
    EXPECT_EQ(set.m_tracks[1].m_keys[0].x, 2.0f);
}

TEST(RealflowFilesTest, OptimisedTracksKeepTheirPathWithinTheTolerance)
{
    const int32_t frames = 40;
    TrackBuilder builder(frames);
    for (int32_t f = 0; f < frames; ++f)
    {
        BinFrame frame;
        frame.m_particles = {{{float(f) * 0.1f, 2.0f, 0.0f}, {}, 0, 1}};
        ASSERT_TRUE(builder.AddFrame(frame, f));
    }
    ParticleSet thinned, whole;
    builder.Finish(true, thinned);
    builder.Finish(false, whole);
    ASSERT_EQ(whole.m_tracks[0].m_keys.size(), size_t(frames));
    const std::vector<Key>& keys = thinned.m_tracks[0].m_keys;
    ASSERT_GE(keys.size(), 2u);
    EXPECT_LT(keys.size(), size_t(frames));
    for (const Key& key : keys)
        EXPECT_EQ(key.flag, 1.0f);
    for (int32_t f = 0; f < frames; ++f)
    {
        Core::Vector3 at;
        EvaluateTrack(at, keys.data(), int32_t(keys.size()), float(f) * kFrameSeconds);
        EXPECT_NEAR(at.x, float(f) * 0.1f, 0.2f) << f;
        EXPECT_NEAR(at.y, 2.0f, 0.2f) << f;
    }
    EXPECT_FLOAT_EQ(thinned.m_maxTime, float(frames - 1) * kFrameSeconds);
}

} // namespace
} // namespace Halvenmark::RealflowData
