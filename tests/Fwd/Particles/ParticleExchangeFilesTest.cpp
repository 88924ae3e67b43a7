/*
 * Saves small hand-made frames through the two exchange writers and checks the bytes at fixed
 * offsets, which pins the layouts more firmly than a round trip could. Each test works in its own
 * temporary folder; Frame supplies interleaved float4 data and At picks typed values out of the
 * bytes read back. The .bin format is also loaded again, both as written and cut down to an older
 * version. Other checks cover files that cannot be loaded and destinations that cannot be written.
 */
#include "Fwd/Particles/Core/ParticleExchangeFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// One frame of particles as other simulation tools exchange it: the bytes
// each writer puts where, and the Realflow frame read back.

namespace Halvenmark::Fwd {
namespace {

// Copies with memcpy because fields are not aligned: a float sits at offset 78 of a 110-byte
// record, and the cache records follow a 9-byte header. An offset past the end fails the
// expectation and yields zero, so the test goes on without reading outside the string.
template <typename T>
T At(const std::string& bytes, size_t offset)
{
    T value{};
    EXPECT_LE(offset + sizeof(T), bytes.size());
    if (offset + sizeof(T) <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Three particles as the particle buffers hold them: 16-byte records.
struct Frame
{
    // Each group of four is x, y, z and a fourth value, which the cache file's times are worked
    // out from: 0.5, 0 and 2 here, 3, 4 and 6 in the velocities. The 0 of the second particle
    // reaches the special case in that formula.
    std::vector<float> positions{1, 2, 3, 0.5f, -1, -2, -3, 0.0f, 4, 5, 6, 2.0f};
    std::vector<float> velocities{0.1f, 0.2f, 0.3f, 3.0f, 1, 1, 1, 4.0f, -5, 0, 5, 6.0f};
};

TEST(ParticleExchangeFilesTest, NoParticlesGiveTheBareHeaders)
{
    TestSupport::TempFolder folder;
    RealflowBinFile realflow;
    realflow.SetParticles(nullptr, nullptr, 0, 0, 30);
    ASSERT_TRUE(realflow.Save(folder / "empty.bin"));
    // With a count of zero the data pointers may be null; saving still succeeds and writes the 356
    // bytes that come before the first record.
    EXPECT_EQ(TestSupport::TempFolder::Read(folder / "empty.bin").size(), 356u);

    BlenderPointCacheFile blender;
    blender.SetParticles(nullptr, nullptr, 0, 0.0f);
    ASSERT_TRUE(blender.Save(folder / "empty.bphys"));
    EXPECT_EQ(TestSupport::TempFolder::Read(folder / "empty.bphys"), std::string("BPHYSICS\x01", 9));
}

TEST(ParticleExchangeFilesTest, RealflowFrameTwelveAtThirtyFramesASecond)
{
    TestSupport::TempFolder folder;
    const Frame frame;
    RealflowBinFile file;
    file.SetParticles(frame.positions.data(), frame.velocities.data(), 3, 12, 30);
    const std::string path = folder / "run000012.bin";
    ASSERT_TRUE(file.Save(path));
    const std::string bytes = TestSupport::TempFolder::Read(path);
    ASSERT_EQ(bytes.size(), 356u + 3u * 110u);

    EXPECT_EQ(At<int32_t>(bytes, 0), 0xFABADA);
    EXPECT_EQ(std::string(bytes.data() + 4), "HalvenmarkParticles");
    EXPECT_EQ(bytes[253], '\0');
    EXPECT_EQ(At<int16_t>(bytes, 254), 9);
    EXPECT_EQ(At<float>(bytes, 256), 1.0f);
    EXPECT_EQ(At<int32_t>(bytes, 260), 0);
    // Frame 12 at 30 frames a second gives 12 / 30 = 0.4 seconds.
    EXPECT_FLOAT_EQ(At<float>(bytes, 264), 0.4f);
    EXPECT_EQ(At<int32_t>(bytes, 268), 12);
    EXPECT_EQ(At<int32_t>(bytes, 272), 30);
    EXPECT_EQ(At<int32_t>(bytes, 276), 3);
    for (size_t offset = 280; offset < 320; offset += 4)
        EXPECT_EQ(At<float>(bytes, offset), 1.0f) << offset;
    for (size_t offset = 320; offset < 356; offset += 4)
        EXPECT_EQ(At<float>(bytes, offset), 0.0f) << offset;

    // The second particle's record.
    const size_t p = 356 + 110;
    // The record starts at 466; checking one other than the first also proves the 110-byte stride.
    EXPECT_EQ(At<float>(bytes, p + 0), -1.0f);
    EXPECT_EQ(At<float>(bytes, p + 8), -3.0f);
    EXPECT_EQ(At<float>(bytes, p + 12), 1.0f);
    for (size_t offset = 24; offset < 48; offset += 4)
        EXPECT_EQ(At<float>(bytes, p + offset), 0.0f) << offset;
    EXPECT_EQ(At<float>(bytes, p + 56), 1.0f);
    EXPECT_EQ(At<int32_t>(bytes, p + 60), 1);
    EXPECT_EQ(At<int16_t>(bytes, p + 76), 0);
    // The 16-bit field at 76 moves the floats after it off four-byte alignment. The value is the
    // length of one frame.
    EXPECT_FLOAT_EQ(At<float>(bytes, p + 78), 1.0f / 30.0f);
    EXPECT_EQ(At<float>(bytes, p + 82), 0.0f);
    for (size_t offset = 86; offset < 106; offset += 4)
        EXPECT_EQ(At<float>(bytes, p + offset), 1.0f) << offset;
    EXPECT_EQ(At<int32_t>(bytes, p + 106), 1);

    // The reader of Realflow sequences takes the file back.
    RealflowBinFile read;
    ASSERT_TRUE(read.Load(path));
    ASSERT_EQ(read.m_numParticles, 3);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.m_particles[i].m_id, i);
        EXPECT_FLOAT_EQ(read.m_particles[i].m_elapsedTime, 1.0f / 30.0f);
        for (int axis = 0; axis < 3; ++axis)
        {
            // Exact equality holds because the floats are stored and read back unchanged. The
            // source stride is 4, so particle 2 starts at element 8.
            EXPECT_EQ(read.m_particles[i].m_position[axis], frame.positions[i * 4 + axis]);
            EXPECT_EQ(read.m_particles[i].m_velocity[axis], frame.velocities[i * 4 + axis]);
        }
    }
}

TEST(ParticleExchangeFilesTest, RealflowEmitterVectorsTravelOnlyFromVersionSeven)
{
    TestSupport::TempFolder folder;
    const Frame frame;
    RealflowBinFile file;
    file.SetParticles(frame.positions.data(), frame.velocities.data(), 1, 0, 30);
    file.m_emitterPosition[1] = 7.0f;
    file.m_emitterScale[2] = 2.0f;
    // This one byte vector is edited step by step below, so the later files still carry the same
    // particle.
    std::vector<uint8_t> bytes = file.ToBytes();
    ASSERT_TRUE(SaveWholeFile(folder / "seven.bin", bytes));
    RealflowBinFile read;
    ASSERT_TRUE(read.Load(folder / "seven.bin"));
    EXPECT_EQ(read.m_emitterPosition[1], 7.0f);
    EXPECT_EQ(read.m_emitterScale[2], 2.0f);

    // Version 6 has no emitter vectors: its particles start at 320.
    const int16_t six = 6;
    std::memcpy(bytes.data() + 254, &six, sizeof six);
    // Cuts out 36 bytes, the nine floats from 320 to 355. The version at 254 lies before the cut
    // and does not move.
    bytes.erase(bytes.begin() + 320, bytes.begin() + 356);
    ASSERT_TRUE(SaveWholeFile(folder / "six.bin", bytes));
    RealflowBinFile old;
    ASSERT_TRUE(old.Load(folder / "six.bin"));
    ASSERT_EQ(old.m_numParticles, 1);
    EXPECT_EQ(old.m_particles[0].m_position[2], 3.0f);
    // The 7 set above must not turn up here: without stored vectors the position stays at zero.
    EXPECT_EQ(old.m_emitterPosition[1], 0.0f);

    // Another magic is no particle file.
    bytes[0] ^= 0xFF;
    ASSERT_TRUE(SaveWholeFile(folder / "other.bin", bytes));
    TestSupport::ReportCapture reports;
    RealflowBinFile other;
    EXPECT_FALSE(other.Load(folder / "other.bin"));
    EXPECT_FALSE(other.Load(folder / "missing.bin"));
    EXPECT_EQ(other.m_numParticles, 0);
}

TEST(ParticleExchangeFilesTest, BlenderRecordsCarryTheParticlesTimes)
{
    TestSupport::TempFolder folder;
    const Frame frame;
    BlenderPointCacheFile file;
    file.SetParticles(frame.positions.data(), frame.velocities.data(), 3, 0.4f);
    const std::string path = folder / "run000012.bphys";
    ASSERT_TRUE(file.Save(path));
    const std::string bytes = TestSupport::TempFolder::Read(path);
    ASSERT_EQ(bytes.size(), 9u + 3u * 72u);
    EXPECT_EQ(bytes.substr(0, 9), std::string("BPHYSICS\x01", 9));

    // For the first particle the times come to 3 - 0.5 + 0.4 = 2.9, then 3 and 0.9. The second has
    // a = 0, so its first time is 0 and not 4.4.
    struct Expected
    {
        float location[3];
        float velocity[3];
        float times[3];
    };
    // a = the position's fourth value, l = the velocity's, t = 0.4:
    // (a > 0 ? l - a + t : 0, l, a + t).
    const Expected expected[] = {
        {{1, 2, 3}, {0.1f, 0.2f, 0.3f}, {3.0f - 0.5f + 0.4f, 3.0f, 0.9f}},
        {{-1, -2, -3}, {1, 1, 1}, {0.0f, 4.0f, 0.4f}},
        {{4, 5, 6}, {-5, 0, 5}, {6.0f - 2.0f + 0.4f, 6.0f, 2.4f}},
    };
    for (uint32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const size_t r = 9 + size_t(i) * 72;
        EXPECT_EQ(At<uint32_t>(bytes, r), i);
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_EQ(At<float>(bytes, r + 4 + axis * 4), expected[i].location[axis]);
            EXPECT_EQ(At<float>(bytes, r + 16 + axis * 4), expected[i].velocity[axis]);
            EXPECT_FLOAT_EQ(At<float>(bytes, r + 60 + axis * 4), expected[i].times[axis]);
            EXPECT_EQ(At<float>(bytes, r + 44 + axis * 4), 0.0f);
        }
        EXPECT_EQ(At<float>(bytes, r + 28), 0.0f);
        EXPECT_EQ(At<float>(bytes, r + 40), 1.0f);
        EXPECT_EQ(At<float>(bytes, r + 56), 1.0f);
    }
}

TEST(ParticleExchangeFilesTest, AFileThatCannotBeWrittenLeavesNothing)
{
    TestSupport::TempFolder folder;
    const std::string path = folder.Write("kept.bin", "older");
    TestSupport::ReportCapture reports;
    // A folder that does not exist: no file, no folder.
    RealflowBinFile realflow;
    // No particles were set on either object, which is no reason to fail, as the first test shows.
    // The path alone makes these calls return false.
    EXPECT_FALSE(realflow.Save(folder / "missing/run000000.bin"));
    BlenderPointCacheFile blender;
    EXPECT_FALSE(blender.Save(folder / "missing/run000000.bphys"));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    // A destination that is a folder is not replaced, and the older file stays.
    std::filesystem::create_directory(folder / "taken.bin");
    EXPECT_FALSE(realflow.Save(folder / "taken.bin"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken.bin"));
    EXPECT_EQ(TestSupport::TempFolder::Read(path), "older");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        ++entries;
    // Only kept.bin and taken.bin may remain; a temporary or half-written file left in the folder
    // would raise the count.
    EXPECT_EQ(entries, 2u);
}

} // namespace
} // namespace Halvenmark::Fwd
