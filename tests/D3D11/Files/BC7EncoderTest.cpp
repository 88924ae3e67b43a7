/*
 * Checks the BC7 mode 6 encoder by running its output back through the matching decoder. The first
 * test compares each decoded texel with its source within a tolerance per case; the second covers
 * a block of another mode and an image whose size is not a multiple of four. Texel buffers are 64
 * bytes, four rows of four RGBA texels.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "D3D11/Files/BC7Encoder.h"

namespace Halvenmark::D3D11 {
namespace {

struct BlockCase
{
    const char* name;
    std::function<void(int x, int y, uint8_t* rgba)> texel;
    int maxError; // per channel, after decoding
};

TEST(BC7EncoderTest, BlocksDecodeCloseToTheirTexels)
{
    const BlockCase cases[] = {
        {"flat opaque", [](int, int, uint8_t* p) { p[0] = 200; p[1] = 17; p[2] = 99; p[3] = 255; }, 1},
        {"flat translucent", [](int, int, uint8_t* p) { p[0] = 3; p[1] = 250; p[2] = 128; p[3] = 77; }, 1},
        {"black and white", [](int x, int, uint8_t* p) { p[0] = p[1] = p[2] = x < 2 ? 0 : 255; p[3] = 255; }, 1},
        {"colour ramp", [](int x, int y, uint8_t* p) {
             const int t = y * 4 + x;
             p[0] = uint8_t(t * 16); p[1] = uint8_t(255 - t * 16); p[2] = uint8_t(64 + t * 4); p[3] = 255; }, 3},
        {"alpha ramp", [](int x, int y, uint8_t* p) {
             p[0] = 180; p[1] = 90; p[2] = 30; p[3] = uint8_t((y * 4 + x) * 17); }, 3},
        // Two colours off one line: the single subset must compromise.
        {"noise", [](int x, int y, uint8_t* p) {
             const uint32_t h = uint32_t(x * 73856093) ^ uint32_t(y * 19349663);
             p[0] = uint8_t(h); p[1] = uint8_t(h >> 8); p[2] = uint8_t(h >> 16); p[3] = uint8_t(200 + (h >> 28)); }, 140},
    };
    for (const BlockCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        uint8_t texels[64], decoded[64], block[kBC7BlockBytes];
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                c.texel(x, y, &texels[(y * 4 + x) * 4]);
        // The pattern below fills the low seven bits of the first byte, 0x40 once masked; the
        // eighth bit already belongs to the endpoints and may be either value.
        EncodeBC7Mode6Block(texels, block);
        // Mode 6 is stored as six zero bits and a one.
        EXPECT_EQ(block[0] & 0x7F, 0x40);
        ASSERT_TRUE(DecodeBC7Mode6Block(block, decoded));
        int worst = 0;
        for (int i = 0; i < 64; ++i)
            worst = std::max(worst, std::abs(int(decoded[i]) - int(texels[i])));
        EXPECT_LE(worst, c.maxError);
    }
}

TEST(BC7EncoderTest, DecoderRefusesOtherModesAndImagesPadTheirEdges)
{
    uint8_t block[kBC7BlockBytes] = {0x01}; // mode 0
    uint8_t rgba[64] = {};
    EXPECT_FALSE(DecodeBC7Mode6Block(block, rgba));
    // A refused block must leave the output as it was, here still zero.
    EXPECT_EQ(rgba[0], 0);

    // 5 x 3: two columns of blocks, one row; the second block repeats the
    // image's last column.
    std::vector<uint8_t> image(5 * 3 * 4);
    for (size_t p = 0; p < 15; ++p)
    {
        const bool last = p % 5 == 4;
        image[p * 4] = last ? 250 : 10;
        image[p * 4 + 1] = 20;
        image[p * 4 + 2] = 30;
        image[p * 4 + 3] = 255;
    }
    // Sizes round up to whole blocks: 5 wide gives two, 3 high gives one.
    std::vector<uint8_t> blocks(2 * kBC7BlockBytes);
    EncodeBC7Image(image.data(), 5, 3, blocks.data());
    uint8_t second[64];
    ASSERT_TRUE(DecodeBC7Mode6Block(&blocks[kBC7BlockBytes], second));
    // Only texel column 0 of this block exists in the image. The other three columns and the
    // fourth row are padding, so all sixteen reds must be near 250 and none near 10 or 0.
    for (int t = 0; t < 16; ++t)
        EXPECT_NEAR(second[t * 4], 250, 1) << t;
}

} // namespace
} // namespace Halvenmark::D3D11
