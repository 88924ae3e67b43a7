/*
 * Checks three steps of the export with hand-made data: naming the file of a frame, packing shaded
 * half-float colours, and baking captured frames into tracks of keys. The baker is used in its
 * working order, one AddFrame for each captured frame and then Finish to fill the animation.
 * Expected results are written out as numbers, so a change of channel order, rounding or particle
 * choice shows at once.
 */
#include "FwdFX/Particles/Core/ParticleExport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The parts of the particle root's exports that need no GPU.

namespace Halvenmark::FwdFX::ParticleExport {
namespace {

constexpr uint32_t kOne = 0x3C00;
constexpr uint32_t kHalf = 0x3800;
constexpr uint32_t kTwo = 0x4000;
constexpr uint32_t kMinusOne = 0xBC00;

TEST(ParticleExportTest, FramesAreNumberedAfterThePathLessItsExtension)
{
    // The number is padded to six digits but not cut, so 1234567 keeps all seven. A dot in a
    // directory name starts no extension: /out.d/run keeps its whole path.
    struct Case
    {
        const char* path;
        int32_t frame;
        const char* extension;
        const char* name;
    };
    const Case cases[] = {
        {"/out/run.bin", 0, ".bin", "/out/run000000.bin"},
        {"/out/run.bin", 12, ".bin", "/out/run000012.bin"},
        {"/out/run.bphys", 1234567, ".bphys", "/out/run1234567.bphys"},
        {"/out.d/run", 3, ".bin", "/out.d/run000003.bin"},
        {"c:\\out.d\\run.BIN", 4, ".bin", "c:\\out.d\\run000004.bin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberedName(c.path, c.frame, c.extension), c.name) << c.path;
}

TEST(ParticleExportTest, BakedColoursPackTheHalvesInStorageOrder)
{
    // h0 = 1 (red), h1 = 0.5 (blue), h2 = -1 (green, clamped to 0), h3 = 2
    // (alpha, clamped to 1): h3 << 24 | h0 << 16 | h1 << 8 | h2.
    EXPECT_EQ(PackBakedColour(kOne | kHalf << 16, kMinusOne | kTwo << 16), 0xFFFF7F00u);
    EXPECT_EQ(PackBakedColour(0, 0), 0u);
    // A NaN counts as 0.
    EXPECT_EQ(PackBakedColour(0x7E00, kOne << 16), 0xFF000000u);

    // The object writer takes red, green, blue, alpha on a 0..255 scale.
    const std::vector<uint16_t> colours = ColoursForObject({kOne | kHalf << 16, kMinusOne | kTwo << 16}, 1);
    // Green and blue trade places against the storage order, and 0.5 rounds to 128 here where
    // PackBakedColour gives 127 (0x7F).
    EXPECT_EQ(colours, (std::vector<uint16_t>{255, 0, 128, 255}));
}

TEST(ParticleExportTest, ABakeOf65536ParticlesKeepsOneInFour)
{
    constexpr uint32_t kCapacity = 65536;
    Baker baker(kCapacity);
    EXPECT_EQ(baker.GetTrackCount(), 16384u);
    for (uint32_t f = 0; f < 3; ++f)
    {
        Fwd::ParticleCapture::Frame frame;
        frame.m_positionLife.resize(kCapacity * 4);
        frame.m_velocityTime.resize(kCapacity * 4);
        frame.m_shadedColours.assign(kCapacity * 2, 0);
        for (uint32_t p = 0; p < kCapacity; ++p)
        {
            frame.m_positionLife[p * 4 + 0] = float(p);
            frame.m_positionLife[p * 4 + 1] = float(f);
        }
        // Each particle has two words of two halves. The high half of the second word is h3, so
        // particle 256 becomes opaque black.
        frame.m_shadedColours[256 * 2 + 1] = kOne << 16;
        ASSERT_TRUE(baker.AddFrame(frame));
    }
    HalvenmarkResource::BakedParticleAnimation animation;
    baker.Finish(animation);
    ASSERT_EQ(animation.m_numTracks, 16384);
    EXPECT_EQ(animation.m_numKeys, 16384 * 3);
    EXPECT_EQ(animation.m_framesPerSecond, 30);
    // Track 64 is particle 256, its keys one a frame.
    const auto track = animation.m_tracks[64];
    // Keys lie track by track, not frame by frame: at three keys a track, track 64 starts at key
    // 192.
    EXPECT_EQ(track.m_firstKey, 64 * 3);
    ASSERT_EQ(track.m_numKeys, 3);
    for (int32_t f = 0; f < 3; ++f)
    {
        const auto& key = animation.m_keys[size_t(track.m_firstKey + f)];
        EXPECT_EQ(key.m_position[0], 256.0f);
        EXPECT_EQ(key.m_position[1], float(f));
        EXPECT_EQ(key.m_colour, 0xFF000000u);
        EXPECT_EQ(animation.m_keyFrames[size_t(track.m_firstKey + f)], f);
    }
    // Not every fourth particle, which would end at 65532. Track 16383 is 255 * 64 + 63 and holds
    // particle 65343, or 255 * 256 + 63, which fits 64 neighbours kept from each run of 256.
    EXPECT_EQ(animation.m_keys[size_t(animation.m_tracks[16383].m_firstKey)].m_position[0], 65535.0f - 192.0f);

    // A frame of another size is refused.
    Fwd::ParticleCapture::Frame small;
    small.m_positionLife.resize(16);
    small.m_shadedColours.resize(8);
    EXPECT_FALSE(baker.AddFrame(small));
    EXPECT_EQ(baker.GetFrameCount(), 3u);
}

} // namespace
} // namespace Halvenmark::FwdFX::ParticleExport
