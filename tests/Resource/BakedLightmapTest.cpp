/*
 * Records lightmap animations from made-up images, then checks the stored tiles, the saved bytes
 * and the decoded pixels. Recording runs in a fixed order: BeginRecording, AddFrame for each
 * image, then Finalise, which builds the tables that the saving and decoding tests use. Expected
 * pixels are worked out from the animation's own grain table and from m_frameCounter, which picks
 * where in that table a decode starts. As decoding moves the counter on, the tests read it before
 * a decode or begin with a freshly loaded animation.
 */
#include "Resource/BakedLightmapAnimation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Core/File/MemStream.h"
#include "TestSupport/ReportCapture.h"

// Baked lightmap animations: what the tile recording stores, the ".bla"
// bytes and their refusals, and the decoding with its blending and grain.

namespace Halvenmark::HalvenmarkResource {
namespace {

using Image = std::vector<uint8_t>;
// Used with & to wrap a position into the grain table, which works only while kNoiseSize is a
// power of two.
constexpr uint32_t kGrainMask = BakedLightmapAnimation::kNoiseSize - 1;
const Core::Matrix kIdentity;

std::vector<uint8_t> SavedLightmap(const BakedLightmapAnimation& animation)
{
    Core::MemStream stream;
    EXPECT_TRUE(animation.Save(stream));
    // The bytes are copied out because the stream ends with this function.
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

bool LoadLightmap(BakedLightmapAnimation& animation, const std::vector<uint8_t>& bytes)
{
    Core::MemStream stream;
    // The extra byte keeps the block from having length zero, and the copy is skipped for empty
    // input because data() may then be null, which memcpy does not allow.
    auto* block = new uint8_t[bytes.size() + 1];
    if (!bytes.empty())
        std::memcpy(block, bytes.data(), bytes.size());
    EXPECT_TRUE(stream.Open(block, bytes.size(), 1));
    return animation.Load(stream);
}

// The offsets go in the fourth row, so tests read x back as m[3][0].
Core::Matrix Translation(float x, float y, float z)
{
    return Core::Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
}

// A 16 x 16 animation of one tile: frames 0..14 a uniform 100, frames 15
// and 16 a uniform 200, so the tile stores blocks starting at 0 and 15.
void RecordTwoBlocks(BakedLightmapAnimation& animation)
{
    animation.BeginRecording(16, 16, 10);
    for (int32_t f = 0; f < 17; ++f)
    {
        // The step from 100 to 200 is large enough to store a second block, while the equal frames
        // around it store none.
        const Image image(256, f < 15 ? 100 : 200);
        // The x offset is the frame number, so a decoded transform tells which frame was shown.
        const Core::Matrix transform = Translation(float(f), 0, 0);
        animation.AddFrame(image.data(), &transform);
    }
    animation.Finalise();
}

// The time in the middle of frame f at 10 frames a second.
float MidFrame(int32_t f)
{
    // Half a frame in, float rounding cannot push the time into a neighbouring frame: frame 14 is
    // asked for at 1.45 s, well between 1.4 and 1.5.
    return (float(f) + 0.5f) / 10.0f;
}

// A change of up to 6 in a pixel is free, and a new block is stored once the excess goes above
// 128: 134 - 6 = 128 stores nothing, 135 - 6 = 129 does. The comparison is with the tile's last
// stored block and not with the previous frame, since the fifth step is just 1 brighter than the
// fourth and still stores.
TEST(BakedLightmapRecordingTest, TilesStoreBlocksOnlyWhenTheyChangeEnough)
{
    BakedLightmapAnimation animation;
    animation.BeginRecording(32, 32, 10);
    // 32 x 32 pixels are four tiles of 16 x 16. Pixel 5 lies in tile 0, so the single-pixel steps
    // can add a block to that tile alone.
    const Image base(32 * 32, 100);
    struct Step
    {
        const char* what;
        int32_t pixel;   // -1: every pixel
        int32_t change;
        size_t stored;   // blocks after the frame
    };
    const Step steps[] = {
        {"the first frame: every tile", 0, 0, 4},
        {"the same again", 0, 0, 4},
        {"every pixel 6 brighter", -1, 6, 4},
        {"one pixel 134 brighter (excess 128)", 5, 134, 4},
        {"one pixel 135 brighter (excess 129)", 5, 135, 5},
        {"that frame again", 5, 135, 5},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        Image image = base;
        if (step.pixel < 0)
            for (uint8_t& p : image)
                p = uint8_t(p + step.change);
        else
            image[size_t(step.pixel)] = uint8_t(int32_t(image[size_t(step.pixel)]) + step.change);
        animation.AddFrame(image.data(), nullptr);
        EXPECT_EQ(animation.m_pixelBlockList.size(), step.stored);
    }
    // While recording, the counter counts the frames added, including those that stored no block.
    EXPECT_EQ(animation.m_frameCounter, 6);
    animation.Finalise();
    EXPECT_EQ(animation.m_numFrames, 6);
    EXPECT_EQ(animation.m_numBlocks, 5);
    ASSERT_EQ(animation.m_tileBlocks.size(), 4u);
    // Tile 0 holds its blocks of frames 0 and 4 in frame order.
    EXPECT_EQ(animation.m_tileBlocks[0].m_first, 0);
    EXPECT_EQ(animation.m_tileBlocks[0].m_count, 2);
    for (uint32_t t = 1; t < 4; ++t)
    {
        // Tile 0 owns blocks 0 and 1, which moves the first block of each later tile up by one.
        EXPECT_EQ(animation.m_tileBlocks[t].m_first, int32_t(t + 1));
        EXPECT_EQ(animation.m_tileBlocks[t].m_count, 1);
    }
    EXPECT_EQ(animation.m_blockStartFrames, (std::vector<int32_t>{0, 4, 0, 0, 0}));
    EXPECT_EQ(animation.m_blockPixels[5], 100);
    // A block is 256 bytes, so this is pixel 5 of tile 0's second block: 100 + 135.
    EXPECT_EQ(animation.m_blockPixels[256 + 5], 235);
    ASSERT_EQ(animation.m_frames.size(), 6u);
    for (int32_t f = 0; f < 6; ++f)
    {
        EXPECT_EQ(animation.m_frames[size_t(f)].m_frame, f);
        EXPECT_EQ(std::memcmp(&animation.m_frames[size_t(f)].m_transform, &kIdentity, sizeof(Core::Matrix)), 0)
            << "no transform: the identity";
    }
}

// Tiles that change at different frames: each tile's chain is laid out
// oldest first.
TEST(BakedLightmapRecordingTest, FinaliseOrdersEachTilesBlocksByFrame)
{
    BakedLightmapAnimation animation;
    animation.BeginRecording(32, 16, 10);
    const auto frame = [](uint8_t left, uint8_t right) {
        Image image(32 * 16);
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = (i % 32) < 16 ? left : right;
        return image;
    };
    // The halves change in turn: the left one at frames 2 and 4, the right one at 1 and 3. Blocks
    // are thus recorded with the tiles mixed, and Finalise has to group them by tile.
    for (const Image& image : {frame(10, 10), frame(10, 90), frame(90, 90), frame(90, 170), frame(170, 170)})
        animation.AddFrame(image.data(), nullptr);
    animation.Finalise();
    ASSERT_EQ(animation.m_tileBlocks.size(), 2u);
    EXPECT_EQ(animation.m_tileBlocks[0].m_count, 3);
    EXPECT_EQ(animation.m_tileBlocks[1].m_count, 3);
    EXPECT_EQ(animation.m_blockStartFrames, (std::vector<int32_t>{0, 2, 4, 0, 1, 3}));
    const uint8_t expected[] = {10, 90, 170, 10, 90, 170};
    // Entry 17 is the second pixel of the tile's second row; any pixel would do, as the blocks are
    // uniform.
    for (size_t b = 0; b < 6; ++b)
        EXPECT_EQ(animation.m_blockPixels[b * 256 + 17], expected[b]) << b;
}

TEST(BakedLightmapFileTest, SavedAnimationsReadBackEqual)
{
    BakedLightmapAnimation animation;
    RecordTwoBlocks(animation);
    const std::vector<uint8_t> bytes = SavedLightmap(animation);
    // Six header words, then 68 bytes a frame (a 4-byte number and a 64-byte matrix), 8 a tile, 4
    // for each block's start frame and 256 for its pixels: 24 + 1156 + 8 + 8 + 512 = 1708.
    ASSERT_EQ(bytes.size(), 24u + 68 * 17 + 8 * 1 + 4 * 2 + 256 * 2);
    const int32_t header[6] = {1, 16, 16, 10, 17, 2};
    EXPECT_EQ(std::memcmp(bytes.data(), header, sizeof header), 0);

    BakedLightmapAnimation read;
    ASSERT_TRUE(LoadLightmap(read, bytes));
    EXPECT_EQ(read.m_width, 16u);
    EXPECT_EQ(read.m_framesPerSecond, 10);
    EXPECT_EQ(read.m_numFrames, 17);
    EXPECT_EQ(read.m_numBlocks, 2);
    EXPECT_EQ(read.m_blockStartFrames, animation.m_blockStartFrames);
    EXPECT_EQ(read.m_blockPixels, animation.m_blockPixels);
    EXPECT_EQ(read.m_frames[16].m_frame, 16);
    EXPECT_EQ(read.m_frames[16].m_transform.m[3][0], 16.0f);
    // Loading sets the counter to 0, so the grain of the decodes that follow is known.
    EXPECT_EQ(read.m_frameCounter, 0);
    EXPECT_EQ(SavedLightmap(read), bytes);
}

TEST(BakedLightmapFileTest, FilesThatAreNotWhatTheyClaimAreRefused)
{
    BakedLightmapAnimation animation;
    RecordTwoBlocks(animation);
    const std::vector<uint8_t> good = SavedLightmap(animation);
    // The tile table starts at byte 1180 and the start frames at 1188. The edits below rely on
    // these offsets and must follow any change of the layout.
    const size_t tiles = 24 + 68 * 17, starts = tiles + 8;
    struct Case
    {
        const char* what;
        size_t offset;
        int32_t value;
        size_t cut;
        const char* report;
    };
    // Each row overwrites one word, cuts bytes off the end, or both. 40000000 frames of 68 bytes
    // come to 2720000000, more than a signed 32-bit number holds, so the size check needs wider
    // arithmetic. The rows that only cut write the version 1 over itself, and the last one leaves
    // 20 of the 24 header bytes.
    const Case cases[] = {
        {"version 2", 0, 2, 0, "Bad baked lightmap animation version"},
        {"version 0", 0, 0, 0, "Bad baked lightmap animation version"},
        {"more frames than bytes", 16, 40000000, 0, "need more bytes"},
        {"more blocks than bytes", 20, 3, 0, "need more bytes"},
        {"more tiles than bytes", 4, 16 * 200, 0, "need more bytes"},
        {"a side above 16384", 8, 20000, 0, "at most"},
        {"a negative block count", 20, -1, 0, "do not make a file"},
        {"a tile's blocks past the block table", tiles + 4, 3, 0, "leave the"},
        {"a tile's blocks before the block table", tiles, -1, 0, "leave the"},
        {"blocks whose start frames do not rise", starts + 4, 0, 0, "rising"},
        {"a file cut short", 0, 1, 1, "need more bytes"},
        {"a header cut short", 0, 1, good.size() - 20, "shorter than its header"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + c.offset, &c.value, sizeof c.value);
        bytes.resize(bytes.size() - c.cut);
        TestSupport::ReportCapture reports;
        BakedLightmapAnimation read;
        EXPECT_FALSE(LoadLightmap(read, bytes));
        // A refused file must leave no half-read tables behind.
        EXPECT_TRUE(read.m_frames.empty());
        EXPECT_TRUE(read.m_tileBlocks.empty());
        EXPECT_TRUE(read.m_blockPixels.empty());
        EXPECT_EQ(read.m_numBlocks, 0);
        EXPECT_TRUE(reports.Contains(c.report)) << c.report;
    }
}

TEST(BakedLightmapDecodingTest, TheGrainTableAndStartsAreFixed)
{
    BakedLightmapAnimation animation;
    EXPECT_EQ(animation.m_noise[0], 199);
    EXPECT_EQ(animation.m_noise[1], 218);
    EXPECT_EQ(animation.m_noise[2], 195);
    EXPECT_EQ(animation.m_noise[3], 241);
    // A factor is applied as (value x factor) >> 8, so the grain only darkens, by between 2/256
    // and 65/256.
    for (int32_t factor : animation.m_noise)
        ASSERT_TRUE(factor >= 191 && factor <= 254) << factor;
    EXPECT_EQ(BakedLightmapAnimation::GrainStart(0), 5459u);
    EXPECT_EQ(BakedLightmapAnimation::GrainStart(1), 13859u);

    // After a load the decodes count from 0: a uniform block of 200 shows
    // (200 x grain) >> 8 from those starts on.
    RecordTwoBlocks(animation);
    BakedLightmapAnimation read;
    ASSERT_TRUE(LoadLightmap(read, SavedLightmap(animation)));
    Image image(256);
    // The starts of decode 0 and decode 1, in that order; the loop makes exactly these two
    // decodes.
    for (uint32_t start : {5459u, 13859u})
    {
        SCOPED_TRACE(start);
        read.DecodeFrame(MidFrame(15), image.data(), nullptr);
        for (uint32_t p = 0; p < 256; ++p)
            ASSERT_EQ(image[p], (200 * read.m_noise[(start + p) & kGrainMask]) >> 8) << p;
    }
    EXPECT_EQ(read.m_frameCounter, 2);
}

// Blocks starting at frames 0 and 15: block 0 alone at frame 3, 14/15 of
// block 1 blended in at frame 14 (u = 238), block 1 from frame 15 on and
// past the end, with the transform of the frame shown.
TEST(BakedLightmapDecodingTest, NeighbouringBlocksBlendJustBeforeTheNextStarts)
{
    BakedLightmapAnimation animation;
    RecordTwoBlocks(animation);
    ASSERT_EQ(animation.m_blockStartFrames, (std::vector<int32_t>{0, 15}));
    struct Case
    {
        float time;
        uint32_t blended;
        float translation;
    };
    const Case cases[] = {
        {MidFrame(3), 100, 3.0f},
        {MidFrame(13), 100, 13.0f},
        {MidFrame(14), (238 * 200 + 18 * 100) >> 8, 14.0f},
        {MidFrame(15), 200, 15.0f},
        {MidFrame(16), 200, 16.0f},
        {100.0f, 200, 16.0f},
        {-1.0f, 100, 0.0f},
    };
    Image image(256);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.time);
        // Read before the decode, because DecodeFrame uses the current count and then moves it on.
        const uint32_t start = BakedLightmapAnimation::GrainStart(uint32_t(animation.m_frameCounter));
        // Starts with values no frame has, so a transform left unwritten would fail the checks.
        Core::Matrix transform = Translation(-5, -5, -5);
        animation.DecodeFrame(c.time, image.data(), &transform);
        EXPECT_EQ(transform.m[3][0], c.translation);
        EXPECT_EQ(transform.m[3][1], 0.0f);
        for (uint32_t p = 0; p < 256; ++p)
            ASSERT_EQ(image[p], (c.blended * uint32_t(animation.m_noise[(start + p) & kGrainMask])) >> 8) << p;
    }
}

// Two decodes of one time: the same blend under two grains.
TEST(BakedLightmapDecodingTest, TwoDecodesOfOneTimeDifferOnlyByTheGrain)
{
    BakedLightmapAnimation animation;
    RecordTwoBlocks(animation);
    Image first(256), second(256);
    // The counter is read again before the second decode; the two starts differ, and so do the
    // images.
    const uint32_t a = BakedLightmapAnimation::GrainStart(uint32_t(animation.m_frameCounter));
    animation.DecodeFrame(MidFrame(14), first.data(), nullptr);
    const uint32_t b = BakedLightmapAnimation::GrainStart(uint32_t(animation.m_frameCounter));
    animation.DecodeFrame(MidFrame(14), second.data(), nullptr);
    EXPECT_NE(first, second);
    const uint32_t blended = (238 * 200 + 18 * 100) >> 8;
    for (uint32_t p = 0; p < 256; ++p)
    {
        ASSERT_EQ(first[p], (blended * uint32_t(animation.m_noise[(a + p) & kGrainMask])) >> 8) << p;
        ASSERT_EQ(second[p], (blended * uint32_t(animation.m_noise[(b + p) & kGrainMask])) >> 8) << p;
    }
}

// 100 x 40 pixels make 6 x 2 whole tiles; the 4 columns and 8 rows past
// them are neither recorded nor written. A pitch wider than the image
// leaves the row ends alone too.
TEST(BakedLightmapDecodingTest, PixelsPastTheWholeTilesAreLeftAlone)
{
    BakedLightmapAnimation animation;
    animation.BeginRecording(100, 40, 10);
    Image image(100 * 40);
    // The margin gets 7 and the whole tiles 200, so margin pixels that slipped into a tile would
    // darken it.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i % 100 >= 96 || i / 100 >= 32 ? 7 : 200);
    animation.AddFrame(image.data(), nullptr);
    animation.Finalise();
    EXPECT_EQ(animation.GetTilesAcross(), 6u);
    EXPECT_EQ(animation.GetTilesDown(), 2u);
    EXPECT_EQ(animation.m_numBlocks, 12);
    // A pitch of 0 stands for rows packed at the image width, here 100 bytes.
    for (uint32_t pitch : {0u, 128u})
    {
        SCOPED_TRACE(pitch);
        const uint32_t rowBytes = pitch ? pitch : 100;
        Image out(size_t(rowBytes) * 40, 0xAB);
        animation.DecodeFrame(0.0f, out.data(), nullptr, pitch);
        for (uint32_t y = 0; y < 40; ++y)
            for (uint32_t x = 0; x < rowBytes; ++x)
            {
                const uint8_t v = out[size_t(y) * rowBytes + x];
                if (x >= 96 || y >= 32)
                    ASSERT_EQ(v, 0xAB) << x << " " << y;
                else
                    ASSERT_TRUE(v >= (200 * 191) >> 8 && v <= (200 * 254) >> 8) << x << " " << y;
            }
    }
}

TEST(BakedLightmapDecodingTest, AnAnimationWithoutFramesDecodesBlack)
{
    BakedLightmapAnimation animation;
    animation.BeginRecording(32, 16, 10);
    animation.Finalise();
    EXPECT_EQ(animation.m_numFrames, 0);
    Image out(32 * 16, 0xAB);
    Core::Matrix transform = Translation(1, 2, 3);
    // With no frame to show, the whole image is cleared and the transform passed in is replaced by
    // the identity.
    animation.DecodeFrame(0.5f, out.data(), &transform);
    EXPECT_EQ(out, Image(32 * 16, 0));
    EXPECT_EQ(std::memcmp(&transform, &kIdentity, sizeof transform), 0);

    BakedLightmapAnimation empty;
    // Nothing was ever recorded here, so there are no pixels to write and the image pointer may be
    // null. The transform is still set.
    empty.DecodeFrame(1.0f, nullptr, &transform);
    EXPECT_EQ(std::memcmp(&transform, &kIdentity, sizeof transform), 0);
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
