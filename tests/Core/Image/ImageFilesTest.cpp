/*
 * Checks the BMP, TGA, PNG, JPEG and EXR code on small images made in memory. Writers are held to
 * exact header bytes, packet layouts or sizes, and most are also read back, either by the matching
 * loader or, for PNG, by a reference decoder too. Hand-built BMP files cover layouts the writer
 * does not produce and input that must be refused with a report. Encoders take a size that is the
 * buffer's capacity on entry and the encoded length on success, so tests set it before each call
 * and trim or compare by it afterwards.
 */
#include "Core/Image/BMPLoader.h"
#include "Core/Image/EXRLoader.h"
#include "Core/Image/JPEGFile.h"
#include "Core/Image/PNGFile.h"
#include "Core/Image/PNGLoader.h"
#include "Core/Image/TGAWriter.h"
#include "Core/File/MemStream.h"
#include "Core/Image/PngTestSupport.h"
#include "TestSupport/ImageBytes.h"
#include "TestSupport/ReportCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Halvenmark::Core {
namespace {

using TestSupport::Bytes;
using TestSupport::Gradient;
using TestSupport::OpenOn;
using TestSupport::Written;

// Reads a little-endian 32-bit value. The bytes are widened before shifting, so a top byte above
// 127 does not land in the sign bit of an int. The caller must make sure that four bytes exist
// from the given offset.
uint32_t Le32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

// ---- BMP ----

TEST(BMPLoaderTest, WriteProducesTheDocumentedBytes)
{
    Bytes red(3 * 2 * 4);
    for (size_t i = 0; i < red.size(); i += 4)
        red[i] = 255, red[i + 3] = 255;
    MemStream stream;
    ASSERT_TRUE(BMPLoader::Write(red.data(), 3, 2, stream));
    const Bytes file = Written(stream);
    // A row of three pixels takes 9 bytes and is padded to 12, so the file is 54 + 2 * 12 = 78.
    // This has to be an ASSERT, since the lines below index into the file.
    ASSERT_EQ(file.size(), 78u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    // 54 header bytes plus 2 * 9 bytes of pixels.
    EXPECT_EQ(Le32(file, 2), 72u) << "row padding is not counted";
    EXPECT_EQ(Le32(file, 6), 0u);
    EXPECT_EQ(Le32(file, 10), 54u);
    EXPECT_EQ(Le32(file, 14), 40u);
    EXPECT_EQ(Le32(file, 18), 3u);
    EXPECT_EQ(Le32(file, 22), 2u);
    EXPECT_EQ(file[26], 1);
    EXPECT_EQ(file[28], 24);
    EXPECT_EQ(Bytes(file.begin() + 30, file.begin() + 54), Bytes(24, 0));
    // Blue, green, red and three padding bytes a row.
    const Bytes row = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
    EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 66), row);
    EXPECT_EQ(Bytes(file.begin() + 66, file.end()), row);
}

TEST(BMPLoaderTest, RoundTripAndNegativeHeightGiveTheSameRows)
{
    // Rows of 3, 6, 9, 12 and 15 bytes need 1, 2, 3, 0 and 1 padding bytes, so all four possible
    // paddings occur.
    for (uint32_t width : {1u, 2u, 3u, 4u, 5u})
    {
        SCOPED_TRACE("width " + std::to_string(width));
        Bytes image = Gradient(width, 3);
        // The file stores 24 bits a pixel, so alpha is lost on writing and the loader fills in
        // 255. The source must hold 255 too for the comparison to match.
        for (size_t i = 3; i < image.size(); i += 4)
            image[i] = 255;
        MemStream out;
        ASSERT_TRUE(BMPLoader::Write(image.data(), width, 3, out));
        Bytes file = Written(out);

        BMPLoader bottomUp;
        MemStream in;
        OpenOn(in, file);
        ASSERT_TRUE(bottomUp.Load(in));
        EXPECT_EQ(bottomUp.GetBitsPerPixel(), 32);
        EXPECT_EQ(bottomUp.GetHeight(), 3);
        EXPECT_EQ(Bytes(bottomUp.GetPixels(), bottomUp.GetPixels() + image.size()), image);

        // The same rows stored top-down under a negative height.
        Bytes topDown(file.begin(), file.begin() + 54);
        const int32_t negative = -3;
        // Overwrites the height field at offset 22 in host byte order, which is right for the
        // format on a little-endian machine.
        std::memcpy(&topDown[22], &negative, 4);
        const size_t rowBytes = (file.size() - 54) / 3;
        // Copies whole padded rows from last to first. At width 3 the file has 90 bytes, so
        // rowBytes is 12 and the top image row, stored last at offset 78, comes first in the new
        // file.
        for (int r = 2; r >= 0; --r)
            topDown.insert(topDown.end(), file.begin() + 54 + r * rowBytes, file.begin() + 54 + (r + 1) * rowBytes);
        BMPLoader flipped;
        MemStream in2;
        OpenOn(in2, topDown);
        ASSERT_TRUE(flipped.Load(in2));
        EXPECT_EQ(Bytes(flipped.GetPixels(), flipped.GetPixels() + image.size()), image);
    }
}

// Builds only the 54 header bytes and leaves the fields not set here at zero, including the file
// size and the pixel offset. Callers append palette and rows directly, so the tests that expect
// success also rely on the loader accepting those zeros.
Bytes BmpHeader(int32_t width, int32_t height, uint16_t bits, uint32_t coloursUsed)
{
    Bytes h(54, 0);
    h[0] = 'B';
    h[1] = 'M';
    std::memcpy(&h[18], &width, 4);
    std::memcpy(&h[22], &height, 4);
    h[26] = 1;
    std::memcpy(&h[28], &bits, 2);
    std::memcpy(&h[46], &coloursUsed, 4);
    return h;
}

TEST(BMPLoaderTest, PalettedAndThirtyTwoBitPixels)
{
    // 8-bit, 2 x 1, two palette entries, row padded to 4 bytes.
    Bytes file = BmpHeader(2, 1, 8, 2);
    const Bytes palette = {10, 20, 30, 0, 40, 50, 60, 0};
    file.insert(file.end(), palette.begin(), palette.end());
    // Indices 1 and 0, then two padding bytes. Palette entries are stored blue first, so index 1
    // picks 40, 50, 60 and must come out as 60, 50, 40 with alpha 255.
    file.insert(file.end(), {1, 0, 0, 0});
    BMPLoader loader;
    MemStream in;
    OpenOn(in, file);
    ASSERT_TRUE(loader.Load(in));
    EXPECT_EQ(Bytes(loader.GetPixels(), loader.GetPixels() + 8), (Bytes{60, 50, 40, 255, 30, 20, 10, 255}));

    // One top-down row of one pixel. Its fourth byte, 77, must not become alpha: the result is
    // opaque.
    Bytes file32 = BmpHeader(1, -1, 32, 0);
    file32.insert(file32.end(), {1, 2, 3, 77});
    BMPLoader loader32;
    MemStream in32;
    OpenOn(in32, file32);
    ASSERT_TRUE(loader32.Load(in32));
    EXPECT_EQ(Bytes(loader32.GetPixels(), loader32.GetPixels() + 4), (Bytes{3, 2, 1, 255}));
}

TEST(BMPLoaderTest, BadFilesFailWithAReport)
{
    // A 4 x 4 image at 24 bits needs 48 bytes of rows, and only 20 follow the header.
    Bytes shortRows = BmpHeader(4, 4, 24, 0);
    shortRows.resize(shortRows.size() + 20);
    Bytes bigPalette = BmpHeader(1, 1, 8, 257);
    // 257 entries take 1028 bytes. The 2000 added here are more than enough, so the entry limit
    // must be what fails and not a truncated palette.
    bigPalette.resize(bigPalette.size() + 2000);
    Bytes notBM = BmpHeader(1, 1, 24, 0);
    notBM[0] = 'X';
    struct Case
    {
        const char* name;
        Bytes file;
        const char* text;
    };
    // Each text is a fragment of the expected report, so a file refused for a different reason
    // fails the test. INT32_MIN has a case of its own because its negation does not fit in 32
    // bits, so flipping the sign of a top-down height cannot work for it.
    const Case cases[] = {
        {"signature", notBM, "Invalid BMP header"},
        {"truncated header", Bytes{'B', 'M', 0, 0}, "ends inside its header"},
        {"truncated rows", shortRows, "ends inside the pixel data"},
        {"palette over 256", bigPalette, "more than 256"},
        {"absurd size", BmpHeader(0x7FFFFFFF, 0x7FFFFFFF, 24, 0), "out of range"},
        {"most negative height", BmpHeader(1, INT32_MIN, 24, 0), "out of range"},
        {"unsupported depth", BmpHeader(1, 1, 16, 0), "not supported"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSupport::ReportCapture capture;
        BMPLoader loader;
        MemStream in;
        OpenOn(in, c.file);
        EXPECT_FALSE(loader.Load(in));
        // A failed load must not leave a partly filled image behind.
        EXPECT_EQ(loader.GetPixels(), nullptr);
        EXPECT_TRUE(capture.Contains(c.text));
    }
}

// ---- TGA ----

// Splits an RLE body into packets: (is run, pixel count).
std::vector<std::pair<bool, int>> Packets(const Bytes& body)
{
    // The top bit of the lead byte marks a run and the low seven bits hold the count less one. A
    // run is followed by a single 4-byte pixel, a raw packet by all of its pixels: 0xFE gives
    // (true, 127) and moves on 5 bytes. A packet cut short moves the index past the end and simply
    // ends the loop.
    std::vector<std::pair<bool, int>> out;
    for (size_t i = 0; i < body.size();)
    {
        const bool run = body[i] & 0x80;
        const int count = (body[i] & 0x7F) + 1;
        out.emplace_back(run, count);
        i += 1 + (run ? 4 : 4 * size_t(count));
    }
    return out;
}

TEST(TGAWriterTest, HeaderAndPacketsOfBothRLEWriters)
{
    struct Case
    {
        const char* name;
        uint32_t width;
        bool allSame;
        std::vector<std::pair<bool, int>> packets;
    };
    // The counts add up to the width: 127 + 127 + 2 + 44 = 300, and 128 + 72 = 200. The exact
    // split is pinned, so a writer that cuts runs elsewhere fails here even if its file decodes to
    // the same pixels. A lone pixel is expected as a raw packet, not as a run of one.
    const Case cases[] = {
        {"300 identical pixels", 300, true, {{true, 127}, {true, 127}, {true, 2}, {true, 44}}},
        {"200 different pixels", 200, false, {{false, 128}, {false, 72}}},
        {"1 pixel", 1, true, {{false, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes row(size_t(c.width) * 4);
        for (uint32_t x = 0; x < c.width; ++x)
        {
            // Multiplying by an odd constant modulo 2^32 maps different x to different values, so
            // no two pixels in the row are equal and no run can form.
            const uint32_t v = c.allSame ? 0x04030201u : x * 2654435761u;
            std::memcpy(&row[x * 4], &v, 4);
        }
        MemStream stream;
        ASSERT_TRUE(TGAWriter::WriteRLE(row.data(), c.width, 1, row.size(), stream));
        const Bytes file = Written(stream);
        const Bytes header = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, uint8_t(c.width), uint8_t(c.width >> 8), 1, 0, 32, 8};
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 2), Bytes(header.begin(), header.begin() + 2));
        EXPECT_EQ(file[2], 10);
        EXPECT_EQ(Bytes(file.begin() + 3, file.begin() + 12), Bytes(9, 0));
        EXPECT_EQ(file[12], uint8_t(c.width));
        // The width is little-endian: 300 is stored as 44, then 1.
        EXPECT_EQ(file[13], uint8_t(c.width >> 8));
        EXPECT_EQ(file[14], 1);
        EXPECT_EQ(file[15], 0);
        EXPECT_EQ(file[16], 32);
        EXPECT_EQ(file[17], 8);
        // Packets start right after the 18-byte header and must reach the end of the file, so
        // extra bytes after them would show up as further packets.
        EXPECT_EQ(Packets(Bytes(file.begin() + 18, file.end())), c.packets);
    }
}

// ---- Encoders ----

TEST(ImageEncoderTest, PNGFileRoundTripsThroughOurDecoder)
{
    struct Case
    {
        uint32_t channels;
        uint32_t colourType;
    };
    for (const Case c : {Case{4, 6}, Case{1, 0}})
    {
        SCOPED_TRACE("channels " + std::to_string(c.channels));
        // The same buffer serves both cases: four channels use 7 * 5 * 4 = 140 bytes, while one
        // channel takes just the first 35 as grey samples.
        const Bytes image = Gradient(7, 5);
        PNGFile png;
        ASSERT_TRUE(png.SetImage(image.data(), 7, 5, 8, c.channels));
        EXPECT_EQ(png.GetColourType(), c.colourType);
        Bytes buffer(4096);
        size_t size = buffer.size();
        ASSERT_TRUE(png.Encode(buffer.data(), size));
        buffer.resize(size);
        PNGLoader loader;
        MemStream in;
        OpenOn(in, buffer);
        ASSERT_TRUE(loader.Load(in));
        EXPECT_EQ(loader.GetChannels(), c.channels);
        EXPECT_EQ(Bytes(loader.GetPixels(), loader.GetPixels() + 7 * 5 * c.channels),
                  Bytes(image.begin(), image.begin() + 7 * 5 * c.channels));
    }
}

// Rendered-looking content (gradients with grain, flat bands, a sharp
// edge) makes every filter type win somewhere. Our files must read back
// exactly through the reference decoder and be no larger than the
// reference writer's at its defaults, whose level and strategy we share.
TEST(ImageEncoderTest, PNGFileReadsBackThroughTheReferenceAndIsNoLargerThanItsFile)
{
    struct Case
    {
        const char* name;
        uint32_t channels;
        uint32_t depth;
    };
    constexpr uint32_t kWidth = 203;
    constexpr uint32_t kHeight = 61;
    for (const Case c : {Case{"RGBA", 4, 8}, Case{"grey", 1, 8}, Case{"RGBA 16-bit", 4, 16}})
    {
        SCOPED_TRACE(c.name);
        const uint32_t sampleBytes = c.depth / 8;
        const size_t rowBytes = size_t(kWidth) * c.channels * sampleBytes;
        // In memory: samples little-endian; in the file: big-endian.
        Bytes pixels(rowBytes * kHeight), fileRows(pixels.size());
        // A fixed seed keeps the image, and with it the size comparison below, the same on every
        // run.
        uint32_t state = 99;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                for (uint32_t ch = 0; ch < c.channels; ++ch)
                {
                    state = state * 1664525u + 1013904223u;
                    // The top 20 rows have no grain; below them the three highest bits of the
                    // state add 0 to 7.
                    const uint32_t grain = y < kHeight / 3 ? 0 : (state >> 29);
                    const uint32_t flat = (x / 32 + y / 16) % 2 ? 200 : 40;
                    // Alpha is constant, blue is a checkerboard of 32 x 16 blocks, and red and
                    // green are ramps of slope 1 and 2 in x. The ramps wrap at 256, which makes
                    // the sharp edges.
                    const uint32_t v = ch == 3 ? 255 : ch == 2 ? flat : (x * (ch + 1) + y * 3 + grain) % 256;
                    // Multiplying by 257 repeats the byte in both halves: 40 becomes 0x2828. The
                    // small term then makes the low byte differ from the high one, so swapped
                    // bytes would be noticed. Where the sum passes 65535, the two bytes stored
                    // keep its low 16 bits, the same in both buffers.
                    const uint32_t sample = sampleBytes == 2 ? v * 257 + (x + ch) % 5 : v;
                    const size_t at = y * rowBytes + (size_t(x) * c.channels + ch) * sampleBytes;
                    for (uint32_t b = 0; b < sampleBytes; ++b)
                    {
                        // For a sample of 0x2829, pixels receives 29 28 and fileRows 28 29.
                        pixels[at + b] = uint8_t(sample >> (8 * b));
                        fileRows[at + sampleBytes - 1 - b] = uint8_t(sample >> (8 * b));
                    }
                }
        PNGFile png;
        ASSERT_TRUE(png.SetImage(pixels.data(), kWidth, kHeight, c.depth, c.channels));
        // Twice the raw size plus a margin, so that a lack of room cannot be the cause of a failed
        // Encode.
        Bytes file(pixels.size() * 2 + 1024);
        size_t size = file.size();
        ASSERT_TRUE(png.Encode(file.data(), size));
        file.resize(size);
        EXPECT_EQ(TestSupport::ReferenceDecodePng(file), pixels);

        TestSupport::PngDescription reference;
        reference.width = kWidth;
        reference.height = kHeight;
        reference.colourType = c.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGBA;
        reference.depth = int(c.depth);
        // The reference writer gets its rows in file byte order, unlike SetImage, which takes the
        // little-endian samples.
        reference.rows = fileRows;
        const Bytes referenceFile = TestSupport::EncodePng(reference);
        ASSERT_FALSE(referenceFile.empty());
        EXPECT_LE(file.size(), referenceFile.size());

        // A second image through the same file object reuses its rows.
        Bytes again(file.size() + 64);
        size_t againSize = again.size();
        // Encoding again without another SetImage must give identical bytes, so Encode may not
        // leave changes in the object that affect its next result.
        ASSERT_TRUE(png.Encode(again.data(), againSize));
        EXPECT_EQ(Bytes(again.begin(), again.begin() + againSize), file);
    }
}

TEST(ImageEncoderTest, EncodersRefuseABufferTooSmallWithoutOverflow)
{
    // The smallest scratch buffer a capture hands in: 8 x 1 x 1 bytes.
    const Bytes pixel = {1, 2, 3, 4};
    // The encoders are told of 8 bytes; the 16 after them hold a known pattern that shows a write
    // past the capacity.
    Bytes buffer(8 + 16, 0xAB);
    size_t size = 8;
    PNGFile png;
    ASSERT_TRUE(png.SetImage(pixel.data(), 1, 1, 8, 4));
    EXPECT_FALSE(png.Encode(buffer.data(), size));
    JPEGFile jpeg;
    jpeg.SetImage(const_cast<uint8_t*>(pixel.data()), 1, 1, 8, 4);
    // Set again before each encoder because the size is passed by reference and a failed call may
    // have changed it.
    size = 8;
    EXPECT_FALSE(jpeg.Encode(buffer.data(), size, 100, 3, true));
    EXRLoader exr;
    // EXRLoader takes channels before bits, while PNGFile and JPEGFile take bits before channels.
    // All are plain integers, so a swap would still compile.
    ASSERT_TRUE(exr.SetImage(pixel.data(), 1, 1, 4, 8));
    size = 8;
    EXPECT_FALSE(exr.SaveToMemory(buffer.data(), size));
    EXPECT_EQ(Bytes(buffer.begin() + 8, buffer.end()), Bytes(16, 0xAB)) << "nothing written past the capacity";
}

TEST(ImageEncoderTest, JPEGRoundTripKeepsComponentsAndSize)
{
    for (int components : {1, 4})
    {
        SCOPED_TRACE("components " + std::to_string(components));
        // A flat mid-grey image keeps the loss from JPEG compression small, which is why a
        // tolerance of 2 on the first sample is enough.
        Bytes image(16 * 8 * size_t(components), 128);
        JPEGFile jpeg;
        jpeg.SetImage(image.data(), 16, 8, 8, components);
        Bytes buffer(1 << 16);
        size_t size = buffer.size();
        ASSERT_TRUE(jpeg.Encode(buffer.data(), size, 90, 0, true));
        JPEGFile decoded;
        ASSERT_TRUE(decoded.Decode(buffer.data(), size));
        EXPECT_EQ(decoded.GetWidth(), 16);
        EXPECT_EQ(decoded.GetHeight(), 8);
        // JPEG output carries no alpha here: four components go in and three come back, while grey
        // stays at one.
        EXPECT_EQ(decoded.GetComponents(), components == 1 ? 1 : 3);
        EXPECT_NEAR(decoded.GetPixels()[0], 128, 2);
    }
}

} // namespace
} // namespace Halvenmark::Core
