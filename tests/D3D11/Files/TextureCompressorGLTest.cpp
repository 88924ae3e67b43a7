/*
 * Compresses a small gradient into each supported block format and has the GPU decode the result,
 * so the encoders are judged by a decoder other than their own. The fixture creates the source and
 * block textures and reads any texture back as RGBA8. Further tests compare the project's BC7
 * decoder with the GPU, check refused formats, and save block textures as DDS files to load again.
 * The tests share one image size, from which block counts and file sizes follow.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/Files/BC7Encoder.h"
#include "D3D11/Files/TextureCompressor.h"
#include "D3D11/Files/TextureFileSaver.h"
#include "D3D11/Texture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::D3D11::Test {
namespace {

using Platform::Gpu::Format;
using TestSupport::TempFolder;

// 12 x 8: three by two blocks. Within a block every channel follows the
// column, so each block's texels lie on one line of colour space, which
// every format can follow closely; the rows of blocks differ.
constexpr uint32_t kWidth = 12;
constexpr uint32_t kHeight = 8;

// The values stay in range, so no cast wraps: red runs from 20 to 218, green from 90 to 230, blue
// from 60 to 126 and alpha from 50 to 255. Alpha falls below 128 from column 9 in the upper row of
// blocks and from column 6 in the lower one, so some blocks mix opaque and cut-out texels.
std::vector<uint8_t> Gradient()
{
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            uint8_t* p = &rgba[(size_t(y) * kWidth + x) * 4];
            p[0] = uint8_t(20 + x * 18);
            p[1] = uint8_t(200 - x * 10 + (y / 4) * 30);
            p[2] = uint8_t(60 + x * 6);
            p[3] = uint8_t(255 - x * 15 - (y / 4) * 40);
        }
    return rgba;
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Reads four bytes in the machine's own order, which matches DDS on a little-endian host. The
// offset needs no alignment, but at + 4 must not exceed the size; callers check the file size
// first.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}

class TextureCompressorGLTest : public D3D11GLTest
{
protected:
    // The helpers return values, and googletest's ASSERT macros work only in functions returning
    // void, so they use EXPECT. After a failed creation the test therefore carries on with the
    // texture it gets.
    Core::Ref<Texture> MakeSource(const std::vector<uint8_t>& rgba)
    {
        auto texture = Core::MakeRefAdopted(new Texture);
        EXPECT_TRUE(texture->Create(kWidth, kHeight, 1, Format::R8G8B8A8_Unorm, false, rgba.data(), kWidth * 4));
        return texture;
    }
    // Created without initial data; CompressTexture is what fills it. The test of refused formats
    // also uses this for an uncompressed destination.
    Core::Ref<Texture> MakeBlocks(Format format)
    {
        auto texture = Core::MakeRefAdopted(new Texture);
        EXPECT_TRUE(texture->Create(kWidth, kHeight, 1, format, false, nullptr, 0));
        return texture;
    }
    // The texture as the GPU's own decoder reads it, in RGBA8.
    std::vector<uint8_t> Decoded(Texture& texture)
    {
        // The staging texture has the source's size but an RGBA8 format, so loading from a block
        // texture has to decode it rather than copy its blocks.
        auto staging = Core::MakeRefAdopted(new Texture);
        EXPECT_TRUE(staging->CreateStaging(texture.m_desc.width, texture.m_desc.height, Format::R8G8B8A8_Unorm));
        EXPECT_TRUE(staging->LoadFromTexture(&texture));
        return Read(*staging);
    }
};

TEST_F(TextureCompressorGLTest, EveryFormatDecodesOnTheGpuCloseToItsSource)
{
    const std::vector<uint8_t> source = Gradient();
    Core::Ref<Texture> texture = MakeSource(source);
    struct Case
    {
        Format format;
        int channels;       // compared from red on
        int colourError;    // per channel
        int alphaError;     // -1: one bit of alpha; -2: none, alpha is 255
    };
    // The tolerances reflect the formats. BC1 and BC3 store 5:6:5 endpoints and get 8, BC4 spends
    // a whole block on one channel and gets 3, and BC7 gets 4 on all four channels.
    const Case cases[] = {
        {Format::BC1_Unorm, 3, 8, -1},
        {Format::BC3_Unorm, 3, 8, 4},
        {Format::BC4_Unorm, 1, 3, -2},
        {Format::BC7_Unorm, 3, 4, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(uint32_t(c.format));
        Core::Ref<Texture> blocks = MakeBlocks(c.format);
        std::string error;
        ASSERT_TRUE(CompressTexture(blocks.Get(), texture.Get(), error)) << error;
        const std::vector<uint8_t> decoded = Decoded(*blocks);
        ASSERT_EQ(decoded.size(), source.size());
        int colour = 0, alpha = 0;
        for (size_t i = 0; i < source.size(); i += 4)
        {
            // One bit of alpha: the texels under half opacity become
            // transparent black, the others opaque.
            const bool cutOut = c.alphaError == -1 && source[i + 3] < 128;
            // For the texel at column 9 of the top row, whose alpha is 120, BC1 must give 0, BC3
            // and BC7 something near 120, and BC4 255. In the BC1 case its colour is expected to
            // be black as well, not the source colour.
            const int expectedAlpha = c.alphaError == -2 ? 255 : c.alphaError == -1 ? (cutOut ? 0 : 255) : source[i + 3];
            alpha = std::max(alpha, std::abs(int(decoded[i + 3]) - expectedAlpha));
            for (int ch = 0; ch < c.channels; ++ch)
                colour = std::max(colour, std::abs(int(decoded[i + size_t(ch)]) - (cutOut ? 0 : int(source[i + size_t(ch)]))));
            if (c.channels == 1)
            {
                ASSERT_EQ(decoded[i + 1], 0) << "BC4 holds red only";
            }
        }
        EXPECT_LE(colour, c.colourError);
        // Negative values of alphaError are markers, not tolerances. Clamping them to 0 demands
        // exact alpha for BC1 and BC4.
        EXPECT_LE(alpha, std::max(c.alphaError, 0));
    }
}

TEST_F(TextureCompressorGLTest, OurBC7BlocksReadTheSameOnTheGpuAsInOurDecoder)
{
    const std::vector<uint8_t> source = Gradient();
    std::vector<uint8_t> blocks(BlockLevelBytes(Format::BC7_Unorm, kWidth, kHeight));
    EncodeBC7Image(source.data(), kWidth, kHeight, blocks.data());
    auto texture = Core::MakeRefAdopted(new Texture);
    // The image is 3 x 2 blocks of 16 bytes: 96 bytes in all and 48 a row. The pitch passed here
    // counts a row of blocks, not a row of texels.
    ASSERT_TRUE(texture->Create(kWidth, kHeight, 1, Format::BC7_Unorm, false, blocks.data(),
                                BlockRowBytes(Format::BC7_Unorm, kWidth)));
    const std::vector<uint8_t> gpu = Decoded(*texture);
    for (uint32_t b = 0; b < blocks.size() / kBC7BlockBytes; ++b)
    {
        uint8_t cpu[64];
        ASSERT_TRUE(DecodeBC7Mode6Block(&blocks[b * kBC7BlockBytes], cpu));
        // Blocks are stored row by row. Block 4 is at bx 1, by 1, and its texel 6 is at column 2,
        // row 1 within it, so it lands on pixel (6, 5) and byte (5 * 12 + 6) * 4 = 264.
        const uint32_t bx = b % (kWidth / 4), by = b / (kWidth / 4);
        for (uint32_t t = 0; t < 16; ++t)
        {
            const size_t at = ((size_t(by) * 4 + t / 4) * kWidth + bx * 4 + t % 4) * 4;
            // No tolerance is allowed, because BC7 decoding is defined to the bit and two correct
            // decoders must agree.
            for (int ch = 0; ch < 4; ++ch)
                ASSERT_EQ(gpu[at + size_t(ch)], cpu[t * 4 + size_t(ch)]) << "block " << b << " texel " << t;
        }
    }
}

TEST_F(TextureCompressorGLTest, RefusesFormatsItDoesNotEncode)
{
    Core::Ref<Texture> texture = MakeSource(Gradient());
    // BC2 and BC5 are block formats too, so being compressed is not enough to be accepted. Each
    // refusal must also leave a message for the caller.
    for (const Format format : {Format::BC2_Unorm, Format::BC5_Unorm, Format::R8G8B8A8_Unorm})
    {
        Core::Ref<Texture> destination = MakeBlocks(format);
        std::string error;
        EXPECT_FALSE(CompressTexture(destination.Get(), texture.Get(), error)) << uint32_t(format);
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    EXPECT_FALSE(CompressTexture(nullptr, texture.Get(), error));
}

TEST_F(TextureCompressorGLTest, DdsFilesOfBlocksReadBackWithTheirBlocks)
{
    TempFolder folder;
    Core::Ref<Texture> texture = MakeSource(Gradient());
    struct Case
    {
        Format format;
        const char* fourCC;
    };
    // The first three formats have FourCC codes of their own. BC7 has none, so its file says DX10
    // and names the format in an extra header.
    const Case cases[] = {
        {Format::BC1_Unorm, "DXT1"},
        {Format::BC3_Unorm, "DXT5"},
        {Format::BC4_Unorm, "ATI1"},
        {Format::BC7_Unorm, "DX10"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fourCC);
        Core::Ref<Texture> blocks = MakeBlocks(c.format);
        std::string error;
        ASSERT_TRUE(CompressTexture(blocks.Get(), texture.Get(), error)) << error;
        const std::string path = folder / (std::string(c.fourCC) + ".dds");
        ASSERT_TRUE(SaveTextureToFile(blocks.Get(), ImageFileFormat::Dds, path));

        const std::vector<uint8_t> file = FileBytes(path);
        const bool extended = std::string(c.fourCC) == "DX10";
        // The magic word takes 4 bytes, the header 124 and the DX10 extension 20 more. With six
        // blocks, BC1 and BC4 files come to 128 + 48 = 176 bytes, BC3 to 224 and BC7 to 148 + 96 =
        // 244.
        const size_t header = 128 + (extended ? 20 : 0);
        ASSERT_EQ(file.size(), header + BlockLevelBytes(c.format, kWidth, kHeight));
        EXPECT_EQ(std::string(file.begin() + 84, file.begin() + 88), c.fourCC);
        if (extended)
        {
            // This holds only while the Format values equal the DXGI numbers that the DX10 header
            // stores.
            EXPECT_EQ(Word(file, 128), uint32_t(c.format));
            EXPECT_EQ(Word(file, 132), 3u); // a 2D texture
            EXPECT_EQ(Word(file, 140), 1u); // one slice
        }

        auto loaded = Core::MakeRefAdopted(new Texture);
        ASSERT_TRUE(loaded->LoadFromFile(path));
        EXPECT_EQ(loaded->m_desc.format, c.format);
        EXPECT_EQ(loaded->m_desc.width, kWidth);
        EXPECT_EQ(loaded->m_desc.height, kHeight);
        EXPECT_EQ(Read(*loaded), Read(*blocks));
        // Comparing the file's own bytes as well catches a mistake that saving and loading share
        // and that would cancel out in the round trip.
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + std::ptrdiff_t(header), file.end()), Read(*blocks));
    }
    // A block level of the wrong size is not written.
    const std::vector<uint8_t> few(8);
    // An 8 x 8 BC1 level is four blocks of 8 bytes, 32 in all, and only 8 are given. The size must
    // be refused before a file is left behind, which the next line checks by trying to open it.
    EXPECT_FALSE(WriteDdsBlocks(folder / "short.dds", uint32_t(Format::BC1_Unorm), few.data(), few.size(), 8, 8));
    EXPECT_FALSE(std::ifstream(folder / "short.dds").good());
}

} // namespace
} // namespace Halvenmark::D3D11::Test
