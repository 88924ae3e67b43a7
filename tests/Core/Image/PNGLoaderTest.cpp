/*
 * Exercises PNGLoader by building PNG files in memory, loading them through a MemStream and
 * comparing the resulting pixels, dimensions and reports with expectations. Well-formed images
 * mostly come from libpng's encoder and are checked against libpng's decoder, while streams that
 * libpng would not write are put together chunk by chunk or bit by bit. Expected pixels use the
 * loader's output layout, not the file's packing, so grey keeps one channel and RGB and palette
 * images gain an alpha channel. Failure cases capture reports, and several also check that no
 * pixels remain. All image noise is seeded from fixed numbers, so a failing case repeats exactly.
 */
#include "Core/Image/PNGLoader.h"

#include "Core/File/MemStream.h"
#include "Core/Image/PngTestSupport.h"
#include "TestSupport/ReportCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Halvenmark::Core {
namespace {

using TestSupport::Bytes;
using TestSupport::PngDescription;

// The stream is local and ends with this call, so the tests read their results from the loader
// afterwards. The const_cast is there because Open takes a mutable pointer. With the default
// arguments the pixels are available only through the loader; passing a destination and pitch also
// has rows written to the caller's buffer.
bool LoadBytes(PNGLoader& loader, const Bytes& file, uint8_t* destination = nullptr, size_t pitch = 0)
{
    MemStream stream;
    stream.Open(const_cast<uint8_t*>(file.data()), file.size(), 0);
    return loader.Load(stream, destination, pitch);
}

// Copies the pixels into a vector so that EXPECT_EQ compares length as well as content. The tests
// call it only after a load has succeeded.
Bytes LoadedPixels(const PNGLoader& loader)
{
    return Bytes(loader.GetPixels(), loader.GetPixels() + loader.GetPixelBytes());
}

// The noise seed leaves out height and interlacing, so the interlaced and plain variants of one
// format and size hold the same pixels. Type 6, depth 8, width 13 gives seed 600 + 8 + 13 = 621.
// The alpha table flag has an effect only for palette images.
PngDescription MakeDescription(int colourType, int depth, uint32_t width, uint32_t height, bool interlaced, bool withAlphaTable)
{
    PngDescription description;
    description.width = width;
    description.height = height;
    description.colourType = colourType;
    description.depth = depth;
    description.interlaced = interlaced;
    if (colourType == PNG_COLOR_TYPE_PALETTE)
    {
        // At depth 8 the palette stops at 200 entries, so it is shorter than the index range.
        // Lower depths fill their range, for example 4 entries at depth 2. The palette has to
        // exist before FillPngRows runs, because that function takes its indices modulo the entry
        // count.
        const int entries = depth == 8 ? 200 : (1 << depth);
        for (int i = 0; i < entries * 3; ++i)
            description.palette.push_back(static_cast<uint8_t>(i * 37 + 11));
        if (withAlphaTable)
        {
            description.transparency = {0, 90, 180};
            // The table may not have more entries than the palette. A 1-bit image has two colours,
            // so its table shrinks to {0, 90}; the deeper ones keep three values and leave their
            // remaining colours without a table entry.
            description.transparency.resize(static_cast<size_t>(std::min(entries, 3)));
        }
    }
    TestSupport::FillPngRows(description, static_cast<uint32_t>(colourType * 100 + depth + width));
    return description;
}

// The first two fields describe the file and the last two the loaded result. An 8-bit RGB file has
// 24 bits a pixel but is expected as 32 bits in 4 channels, since alpha is added.
struct FormatCase
{
    int colourType;
    int depth;
    uint32_t bitsPerPixel;
    uint32_t channels;
};

// These are the fifteen combinations of colour type and bit depth that PNG allows. Depths below 8
// are expected to widen to 8 bits a sample, and 16-bit samples keep their width.
const FormatCase kFormats[] = {
    {0, 1, 8, 1},  {0, 2, 8, 1},  {0, 4, 8, 1},  {0, 8, 8, 1},  {0, 16, 16, 1}, {2, 8, 32, 4},
    {2, 16, 64, 4}, {3, 1, 32, 4}, {3, 2, 32, 4}, {3, 4, 32, 4}, {3, 8, 32, 4},  {4, 8, 16, 2},
    {4, 16, 32, 2}, {6, 8, 32, 4}, {6, 16, 64, 4},
};

TEST(PNGLoaderTest, EveryColourTypeAndDepthMatchesLibpng)
{
    struct Size
    {
        uint32_t width, height;
    };
    // The sizes aim at row ends and at interlacing. At 1 bit a pixel, 13 pixels take two bytes
    // with three bits to spare, and 33 take five bytes with seven to spare. In a 1x1 or 2x9
    // interlaced image some Adam7 passes hold no pixels at all: the second pass starts at column
    // 4, for instance.
    const Size sizes[] = {{13, 7}, {1, 1}, {2, 9}, {33, 3}};
    for (const FormatCase& format : kFormats)
        for (const Size& size : sizes)
            for (bool interlaced : {false, true})
            {
                SCOPED_TRACE("type " + std::to_string(format.colourType) + " depth " +
                             std::to_string(format.depth) + " size " + std::to_string(size.width) + "x" +
                             std::to_string(size.height) + (interlaced ? " interlaced" : ""));
                const PngDescription description =
                    MakeDescription(format.colourType, format.depth, size.width, size.height, interlaced, true);
                const Bytes file = TestSupport::EncodePng(description);
                // The encoder and the reference decoder both return an empty vector on a libpng
                // error, so these checks separate a broken test input from a loader failure.
                ASSERT_FALSE(file.empty());
                const Bytes expected = TestSupport::ReferenceDecodePng(file);
                ASSERT_FALSE(expected.empty());

                PNGLoader loader;
                ASSERT_TRUE(LoadBytes(loader, file));
                EXPECT_EQ(loader.GetWidth(), size.width);
                EXPECT_EQ(loader.GetHeight(), size.height);
                EXPECT_EQ(loader.GetBitsPerPixel(), format.bitsPerPixel);
                EXPECT_EQ(loader.GetChannels(), format.channels);
                EXPECT_EQ(LoadedPixels(loader), expected);
            }
}

// Checks sample values worked out by hand, which makes it independent of the libpng reference used
// elsewhere.
TEST(PNGLoaderTest, SampleScalingAndByteOrder)
{
    struct Case
    {
        int depth;
        uint8_t packedFirstByte;
        uint32_t width;
        // Only the start of the output is listed. The 1-bit case is 10 pixels wide and so yields
        // 10 bytes, of which the first five are compared.
        std::vector<uint8_t> firstOutputBytes;
    };
    // 1-bit values become 0 or 255, 2-bit values x 85, 4-bit values x 17,
    // 16-bit samples are held little-endian.
    const Case cases[] = {
        {1, 0b10110000, 10, {255, 0, 255, 255, 0}},
        {2, 0b10000111, 4, {170, 0, 85, 255}},
        {4, 0x9F, 2, {153, 255}},
        {16, 0x12, 1, {0x34, 0x12}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("depth " + std::to_string(c.depth));
        PngDescription description;
        description.width = c.width;
        description.height = 1;
        description.colourType = PNG_COLOR_TYPE_GRAY;
        description.depth = c.depth;
        // PngRowBytes reads width, depth and colour type, so those must be set first. Ten 1-bit
        // pixels round up to two bytes, and the second one stays zero.
        description.rows.assign(TestSupport::PngRowBytes(description), 0);
        // Samples are taken from the high bits down. 0b10000111 at depth 2 holds 2, 0, 1, 3, which
        // scale by 85 to 170, 0, 85, 255; 0x9F at depth 4 holds 9 and 15, which scale by 17 to 153
        // and 255.
        description.rows[0] = c.packedFirstByte;
        // The file stores the sample 0x1234 high byte first, and the expected output has 0x34
        // first.
        if (c.depth == 16)
            description.rows[1] = 0x34;
        PNGLoader loader;
        ASSERT_TRUE(LoadBytes(loader, TestSupport::EncodePng(description)));
        EXPECT_EQ(loader.GetBitsPerPixel(), c.depth == 16 ? 16u : 8u);
        const Bytes pixels = LoadedPixels(loader);
        // Has to stop the test when the output is short, because the next line builds a range of
        // that length from pixels.
        ASSERT_GE(pixels.size(), c.firstOutputBytes.size());
        EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + c.firstOutputBytes.size()), c.firstOutputBytes);
    }
}

TEST(PNGLoaderTest, PaletteAlphaComesFromTransparencyTable)
{
    PngDescription description = MakeDescription(PNG_COLOR_TYPE_PALETTE, 8, 4, 1, false, true);
    // Replaces the noise with the indices 0 to 3, one for each pixel. The table covers entries 0
    // to 2 only, so the fourth pixel must come out opaque with alpha 255.
    description.rows = {0, 1, 2, 3};
    PNGLoader loader;
    ASSERT_TRUE(LoadBytes(loader, TestSupport::EncodePng(description)));
    const Bytes pixels = LoadedPixels(loader);
    ASSERT_EQ(pixels.size(), 16u);
    EXPECT_EQ(pixels[3], 0);
    EXPECT_EQ(pixels[7], 90);
    EXPECT_EQ(pixels[11], 180);
    EXPECT_EQ(pixels[15], 255);
    // Pixel 3 starts at output byte 12, and palette entry 3 starts at palette byte 9, so this ties
    // the red value to the right entry. It is 9 * 37 + 11 = 344, stored as 88.
    EXPECT_EQ(pixels[12], description.palette[9]);
}

TEST(PNGLoaderTest, SplitImageDataDecodesLikeOneChunk)
{
    PngDescription description = MakeDescription(PNG_COLOR_TYPE_RGBA, 8, 40, 30, false, false);
    const Bytes whole = TestSupport::EncodePng(description);
    // Limits each IDAT chunk to 37 bytes of data; the pixels are unchanged, so only the chunking
    // differs between the two files.
    description.idatSize = 37;
    const Bytes split = TestSupport::EncodePng(description);
    // Each further chunk costs 12 bytes for its length, type and CRC, so growth of more than 120
    // bytes shows that the stream really was divided many times.
    ASSERT_GT(split.size(), whole.size() + 12 * 10) << "expected many data chunks";

    PNGLoader a, b;
    ASSERT_TRUE(LoadBytes(a, whole));
    ASSERT_TRUE(LoadBytes(b, split));
    EXPECT_EQ(LoadedPixels(a), LoadedPixels(b));
    EXPECT_EQ(LoadedPixels(b), TestSupport::ReferenceDecodePng(split));
}

TEST(PNGLoaderTest, RowsAreCopiedToDestinationAtItsPitch)
{
    const PngDescription description = MakeDescription(PNG_COLOR_TYPE_RGB, 8, 5, 3, false, false);
    const Bytes file = TestSupport::EncodePng(description);
    // Five RGB pixels load as 5 * 4 = 20 bytes, which leaves 12 bytes of padding after each row.
    // The 0xEE fill makes a stray write into that padding visible.
    const size_t pitch = 5 * 4 + 12;
    Bytes destination(pitch * 3, 0xEE);
    PNGLoader loader;
    ASSERT_TRUE(LoadBytes(loader, file, destination.data(), pitch));
    const Bytes pixels = LoadedPixels(loader);
    for (size_t y = 0; y < 3; ++y)
    {
        EXPECT_EQ(Bytes(destination.begin() + y * pitch, destination.begin() + y * pitch + 20),
                  Bytes(pixels.begin() + y * 20, pixels.begin() + y * 20 + 20));
        EXPECT_EQ(destination[y * pitch + 20], 0xEE) << "padding left alone";
    }

    // One byte less than a 20-byte row must be refused with a report. The same loader is used
    // again, so this also covers a failed load following a successful one.
    TestSupport::ReportCapture capture;
    EXPECT_FALSE(LoadBytes(loader, file, destination.data(), 19));
    EXPECT_TRUE(capture.Contains("row pitch"));
}

// Decoding straight into a caller's buffer: every layout, interlaced or
// not, lands row by row at the pitch with the bytes between rows untouched,
// and the loader's own copy matches.
TEST(PNGLoaderTest, EveryLayoutDecodesStraightIntoTheDestination)
{
    for (const FormatCase& format : kFormats)
        for (bool interlaced : {false, true})
        {
            SCOPED_TRACE("type " + std::to_string(format.colourType) + " depth " + std::to_string(format.depth) +
                         (interlaced ? " interlaced" : ""));
            const uint32_t width = 11, height = 6;
            const Bytes file =
                TestSupport::EncodePng(MakeDescription(format.colourType, format.depth, width, height, interlaced, true));
            const Bytes expected = TestSupport::ReferenceDecodePng(file);
            // Computed from the loaded layout, whose bits per pixel are multiples of 8, so the
            // division is exact. A 16-bit RGBA row is 11 * 64 / 8 = 88 bytes, and the pitch
            // becomes 93.
            const size_t rowBytes = width * format.bitsPerPixel / 8;
            const size_t pitch = rowBytes + 5;
            Bytes destination(pitch * height, 0xEE);
            PNGLoader loader;
            ASSERT_TRUE(LoadBytes(loader, file, destination.data(), pitch));
            for (size_t y = 0; y < height; ++y)
            {
                EXPECT_EQ(Bytes(destination.begin() + y * pitch, destination.begin() + y * pitch + rowBytes),
                          Bytes(expected.begin() + y * rowBytes, expected.begin() + (y + 1) * rowBytes))
                    << "row " << y;
                // The buffer holds a full pitch for the last row too, so the five bytes after the
                // final row are checked like the others.
                EXPECT_EQ(Bytes(destination.begin() + y * pitch + rowBytes, destination.begin() + (y + 1) * pitch),
                          Bytes(5, 0xEE))
                    << "padding after row " << y;
            }
            EXPECT_EQ(LoadedPixels(loader), expected);
        }
}

// The file with its zlib data cut into data chunks of the given size.
Bytes ChunkedPng(const Bytes& ihdr, const Bytes& zlibData, size_t chunkSize)
{
    Bytes out = TestSupport::PngSignature();
    TestSupport::AppendChunk(out, "IHDR", ihdr);
    // The chunk size must not be zero, or the loop would not advance. The last chunk takes what is
    // left: 2500 bytes in chunks of 1000 give 1000, 1000 and 500. Empty data yields no IDAT chunk.
    for (size_t at = 0; at < zlibData.size(); at += chunkSize)
        TestSupport::AppendChunk(
            out, "IDAT", Bytes(zlibData.begin() + at, zlibData.begin() + std::min(zlibData.size(), at + chunkSize)));
    TestSupport::AppendChunk(out, "IEND", {});
    return out;
}

// The compressed data is read chunk by chunk as it is inflated: headers,
// stored and compressed blocks decode the same however the chunks cut them.
TEST(PNGLoaderTest, DataChunksOfAnySizeDecodeTheSame)
{
    const uint32_t width = 300, height = 40;
    Bytes scanlines;
    for (uint32_t y = 0; y < height; ++y)
    {
        // The first byte of each scanline is its filter type, so the rows cycle through all five.
        // The bytes that follow count as already filtered, which is why they can be chosen freely.
        scanlines.push_back(static_cast<uint8_t>(y % 5));
        for (uint32_t x = 0; x < width; ++x)
            scanlines.push_back(static_cast<uint8_t>((x * 7 + y * 13) ^ (x >> 3)));
    }
    const Bytes ihdr = TestSupport::IhdrData(width, height, 8, 0);
    // Level 0 makes zlib write stored blocks and level 9 compressed ones, so both kinds of block
    // get cut by chunk borders.
    for (int level : {0, 9})
    {
        Bytes zlibData(compressBound(static_cast<uLong>(scanlines.size())));
        // compress2 uses this both ways: it holds the buffer's capacity on entry and the
        // compressed length on return. compressBound gives an upper limit, so the buffer cannot
        // run out, and the resize then drops the unused tail.
        uLongf size = static_cast<uLongf>(zlibData.size());
        ASSERT_EQ(compress2(zlibData.data(), &size, scanlines.data(), static_cast<uLong>(scanlines.size()), level), Z_OK);
        zlibData.resize(size);
        PNGLoader whole;
        // One chunk holding the whole stream sets the expected pixels for the smaller sizes.
        ASSERT_TRUE(LoadBytes(whole, ChunkedPng(ihdr, zlibData, zlibData.size())));
        const Bytes expected = LoadedPixels(whole);
        // With one-byte chunks, everything in the stream longer than a byte crosses a chunk
        // border. Sizes 8 and 9 put the cuts on and just off eight-byte steps, and 1000 leaves
        // long uninterrupted runs.
        for (size_t chunkSize : {size_t(1), size_t(3), size_t(8), size_t(9), size_t(1000)})
        {
            SCOPED_TRACE("level " + std::to_string(level) + ", chunks of " + std::to_string(chunkSize));
            PNGLoader loader;
            ASSERT_TRUE(LoadBytes(loader, ChunkedPng(ihdr, zlibData, chunkSize)));
            EXPECT_EQ(LoadedPixels(loader), expected);
        }
    }
}

// A data chunk after the image is complete that claims more bytes than the
// file holds still fails the load, as it does before the image is complete.
TEST(PNGLoaderTest, LaterDataChunkLongerThanFileFails)
{
    const Bytes whole = TestSupport::EncodePng(MakeDescription(PNG_COLOR_TYPE_GRAY, 8, 8, 8, false, false));
    // The IEND chunk has no data and so takes 12 bytes: length, type and CRC. Cutting it off puts
    // the new chunk header directly behind the complete image data.
    Bytes file(whole.begin(), whole.end() - 12);
    TestSupport::AppendBigEndian32(file, 0x7FFFFFF0);
    file.insert(file.end(), {'I', 'D', 'A', 'T'});
    // Sixteen bytes follow a header that claims 0x7FFFFFF0, so the chunk does have some data but
    // far less than it declares.
    file.insert(file.end(), 16, 0);
    TestSupport::ReportCapture capture;
    PNGLoader loader;
    EXPECT_FALSE(LoadBytes(loader, file));
    EXPECT_TRUE(capture.Contains("longer than the file"));
    // The image data before the bad chunk was whole, yet a failed load must leave no pixels
    // behind.
    EXPECT_EQ(loader.GetPixels(), nullptr);
}

// Every filter type at every filter width (1, 2, 3, 4, 6 and 8 bytes a
// pixel) over arbitrary filtered bytes, rows of one type after another so
// that each type meets each as the row above, against libpng.
TEST(PNGLoaderTest, EveryFilterAtEveryPixelWidthMatchesLibpng)
{
    struct Layout
    {
        int colourType, depth, bytesPerPixel;
    };
    const Layout layouts[] = {{0, 8, 1}, {4, 8, 2}, {2, 8, 3}, {6, 8, 4}, {2, 16, 6}, {6, 16, 8}};
    // At width 1 a row consists only of its first pixel, which has no left neighbour and is
    // filtered against zeros there. The wider rows add pixels that depend on those decoded before
    // them.
    for (const Layout& layout : layouts)
        for (uint32_t width : {1u, 2u, 5u, 37u})
        {
            SCOPED_TRACE("bytes a pixel " + std::to_string(layout.bytesPerPixel) + ", width " + std::to_string(width));
            const uint32_t height = 25; // every ordered pair of the five types
            Bytes scanlines;
            // Width and pixel size enter the seed, so each layout gets its own bytes: width 2 at 3
            // bytes a pixel starts from 99 + 14 + 3 = 116.
            uint32_t state = 99 + width * 7 + uint32_t(layout.bytesPerPixel);
            for (uint32_t y = 0; y < height; ++y)
            {
                scanlines.push_back(static_cast<uint8_t>(y < 5 ? y : (y / 5 + y) % 5));
                for (uint32_t i = 0; i < width * uint32_t(layout.bytesPerPixel); ++i)
                {
                    state = state * 1664525u + 1013904223u;
                    // Takes the top byte of the state, because the low bits of a generator of this
                    // kind repeat after short periods.
                    scanlines.push_back(static_cast<uint8_t>(state >> 24));
                }
            }
            Bytes zlibData(compressBound(static_cast<uLong>(scanlines.size())));
            uLongf size = static_cast<uLongf>(zlibData.size());
            ASSERT_EQ(compress2(zlibData.data(), &size, scanlines.data(), static_cast<uLong>(scanlines.size()), 6), Z_OK);
            zlibData.resize(size);
            const Bytes file =
                ChunkedPng(TestSupport::IhdrData(width, height, uint8_t(layout.depth), uint8_t(layout.colourType)),
                           zlibData, zlibData.size());
            const Bytes expected = TestSupport::ReferenceDecodePng(file);
            ASSERT_FALSE(expected.empty());
            PNGLoader loader;
            ASSERT_TRUE(LoadBytes(loader, file));
            EXPECT_EQ(LoadedPixels(loader), expected);
        }
}

// Skewed byte frequencies give literal codes of every length up to 15, so
// the long codes that the decoding table does not hold turn up in the middle
// of the data, not only near its end.
TEST(PNGLoaderTest, LongLiteralCodesDecode)
{
    const uint32_t width = 512, height = 256;
    Bytes scanlines;
    uint32_t state = 7;
    // Advances the shared state on each call, so the order of the two calls made for a pixel
    // decides the data.
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    for (uint32_t y = 0; y < height; ++y)
    {
        // Filter type 0 leaves the bytes as they are, so the skewed values reach the compressor
        // and come back as pixels unchanged.
        scanlines.push_back(0);
        for (uint32_t x = 0; x < width; ++x)
        {
            // Groups of eight values, each group half as likely as the one before.
            const uint32_t r = next() | 0x80000000u;
            // The count of trailing zero bits picks the group and three more random bits pick the
            // value in it: three zeros and a low part of 5 give 3 * 8 + 5 = 29. The top bit set in
            // r matters because __builtin_ctz is undefined for zero; it also caps the count at 31,
            // so the largest value is 31 * 8 + 7 = 255.
            scanlines.push_back(static_cast<uint8_t>(std::min(31, __builtin_ctz(r)) * 8 + (next() >> 29)));
        }
    }
    Bytes zlibData(compressBound(static_cast<uLong>(scanlines.size())));
    uLongf size = static_cast<uLongf>(zlibData.size());
    ASSERT_EQ(compress2(zlibData.data(), &size, scanlines.data(), static_cast<uLong>(scanlines.size()), 6), Z_OK);
    zlibData.resize(size);
    const Bytes file = ChunkedPng(TestSupport::IhdrData(width, height, 8, 0), zlibData, 8192);
    PNGLoader loader;
    ASSERT_TRUE(LoadBytes(loader, file));
    EXPECT_EQ(LoadedPixels(loader), TestSupport::ReferenceDecodePng(file));
}

// Literals decoded two a lookup come from the codes of the block they are
// in: blocks whose alphabets differ (few short codes, a fixed block, many
// long codes, few short codes again with other frequencies) follow each
// other, so a table kept from an earlier block would give other bytes.
TEST(PNGLoaderTest, LiteralPairsFollowEachBlocksCodes)
{
    const uint32_t width = 256, height = 64;
    uint32_t state = 11;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 24;
    };
    // A segment draws its values from base up to base + spread - 1, so {2, 3} means the values 2,
    // 3 and 4. The strategy decides how zlib codes them: Z_HUFFMAN_ONLY looks for no matches, and
    // Z_FIXED rules out dynamic codes.
    struct Segment
    {
        int strategy;
        uint32_t base;
        uint32_t spread;
    };
    const Segment segments[] = {
        {Z_HUFFMAN_ONLY, 0, 4}, {Z_FIXED, 0, 256}, {Z_HUFFMAN_ONLY, 128, 128}, {Z_HUFFMAN_ONLY, 2, 3}};
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 6), Z_OK);
    // The input is 64 rows of 257 bytes, 16448 in all, and the buffer has 33792. The loop never
    // provides more output space, so it must hold the entire stream from the start.
    Bytes zlibData(width * height * 2 + 1024);
    z.next_out = zlibData.data();
    z.avail_out = static_cast<uInt>(zlibData.size());
    const uint32_t rowsPerSegment = height / 4;
    Bytes rows(width + 1);
    for (uint32_t y = 0; y < height; ++y)
    {
        const Segment& segment = segments[y / rowsPerSegment];
        if (y % rowsPerSegment == 0)
        {
            // Has to come before the row is handed over as input, because zlib compresses any
            // input already supplied with the old settings when the strategy changes.
            ASSERT_EQ(deflateParams(&z, 6, segment.strategy), Z_OK);
        }
        rows[0] = 0;
        for (uint32_t x = 1; x <= width; ++x)
            rows[x] = static_cast<uint8_t>(segment.base + next() % segment.spread);
        // deflate moves next_in forward as it consumes bytes, so the pointer is set back to the
        // reused row buffer for each row.
        z.next_in = rows.data();
        z.avail_in = static_cast<uInt>(rows.size());
        // Each segment ends its block.
        const bool last = y + 1 == height;
        // With 16 rows a segment, rows 15, 31 and 47 close their block with Z_BLOCK and row 63
        // finishes the stream. Rows between them are only buffered, which keeps a segment's rows
        // under its own strategy.
        const int flush = last ? Z_FINISH : (y + 1) % rowsPerSegment == 0 ? Z_BLOCK : Z_NO_FLUSH;
        ASSERT_EQ(deflate(&z, flush), last ? Z_STREAM_END : Z_OK);
    }
    zlibData.resize(z.total_out);
    deflateEnd(&z);
    const Bytes file = ChunkedPng(TestSupport::IhdrData(width, height, 8, 0), zlibData, 8192);
    PNGLoader loader;
    ASSERT_TRUE(LoadBytes(loader, file));
    EXPECT_EQ(LoadedPixels(loader), TestSupport::ReferenceDecodePng(file));
}

// Grey 8-bit image of 3 x 2 with filter type 0 rows; its scanlines.
Bytes SmallScanlines()
{
    return {0, 10, 20, 30, 0, 40, 50, 60};
}

// The same raw deflate data is put behind different headers, with no checksum or trailer after it.
// Each variant must give the same six pixels, so a header skipped by one byte too many or too few
// would show up at once.
TEST(PNGLoaderTest, StreamWrappersAreUnderstood)
{
    const Bytes deflated = TestSupport::RawDeflate(SmallScanlines());
    struct Case
    {
        const char* name;
        Bytes header;
    };
    // In the last gzip case the flag byte 0x1E announces all four optional fields. They follow in
    // the order the format fixes: a two-byte length and the extra bytes x and y, the name ended by
    // a zero, the comment ended by a zero, and two bytes of header CRC.
    const Case cases[] = {
        {"zlib", {0x78, 0xDA}},
        // Preset-dictionary flag: four bytes of dictionary id follow.
        {"zlib with dictionary id", {0x78, 0xF9, 0xDE, 0xAD, 0xBE, 0xEF}},
        {"gzip with file name", {0x1F, 0x8B, 8, 0x08, 0, 0, 0, 0, 0, 3, 'a', '.', 'p', 'n', 'g', 0}},
        {"gzip with extra, name, comment, header crc",
         {0x1F, 0x8B, 8, 0x1E, 0, 0, 0, 0, 0, 3, 2, 0, 'x', 'y', 'n', 0, 'c', 0, 0x12, 0x34}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes data = c.header;
        data.insert(data.end(), deflated.begin(), deflated.end());
        const Bytes file = TestSupport::AssemblePng(TestSupport::IhdrData(3, 2, 8, 0), {}, data);
        PNGLoader loader;
        ASSERT_TRUE(LoadBytes(loader, file));
        EXPECT_EQ(LoadedPixels(loader), (Bytes{10, 20, 30, 40, 50, 60}));
    }
}

TEST(PNGLoaderTest, ColourTypeFiveIsRefused)
{
    TestSupport::ReportCapture capture;
    const Bytes file = TestSupport::AssemblePng(TestSupport::IhdrData(2, 2, 8, 5), {}, {0x78, 0xDA, 3, 0});
    PNGLoader loader;
    EXPECT_FALSE(LoadBytes(loader, file));
    // Takes the whole list instead of searching it, so a second report for the same file would
    // fail the test as well.
    const auto reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].severity, Core::Assert);
    EXPECT_EQ(reports[0].condition, "0");
    EXPECT_EQ(reports[0].text, "Unknown PNG format");
    EXPECT_EQ(loader.GetPixels(), nullptr);
}

TEST(PNGLoaderTest, SignatureFailuresAreWarnings)
{
    struct Case
    {
        Bytes file;
        const char* text;
    };
    // The first file ends after three of the eight signature bytes, so reading the header fails.
    // The second is long enough to read but has 11 where the signature ends in 10, so it gets as
    // far as the comparison.
    const Case cases[] = {
        {{137, 80, 78}, "Failed to read PNG header"},
        {{137, 80, 78, 71, 13, 10, 26, 11, 0, 0}, "Bad PNG header"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        TestSupport::ReportCapture capture;
        PNGLoader loader;
        EXPECT_FALSE(LoadBytes(loader, c.file));
        const auto reports = capture.Take();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].severity, Core::Warning);
        EXPECT_EQ(reports[0].text, c.text);
    }
}

// Adds only the two header bytes and no Adler-32 at the end. The streams built with it are meant
// to fail inside their first block, before a checksum would matter.
Bytes ZlibOf(const Bytes& deflate)
{
    Bytes out = {0x78, 0x01};
    out.insert(out.end(), deflate.begin(), deflate.end());
    return out;
}

// A dynamic block header whose code-length code has the single symbol 18
// (a run of zeros), followed by the given number of maximal runs.
Bytes ZeroRunBlock(int literalCountCode, int distanceCountCode, int runs)
{
    TestSupport::DeflateBitWriter w;
    w.Bits(1, 1); // final
    w.Bits(2, 2); // dynamic
    // Deflate stores the number of literal/length codes less 257 and the number of distance codes
    // less 1. The value 29 for both therefore declares 286 + 30 = 316 code lengths, and 31 for
    // both declares 288 + 32 = 320.
    w.Bits(static_cast<uint32_t>(literalCountCode), 5);
    w.Bits(static_cast<uint32_t>(distanceCountCode), 5);
    w.Bits(0, 4);               // four code-length code lengths: 16, 17, 18, 0
    w.Bits(0, 3);               // 16
    w.Bits(0, 3);               // 17
    w.Bits(1, 3);               // 18: the only code, "0"
    w.Bits(0, 3);               // 0
    // The repeat count is 11 plus the seven extra bits, so 127 gives the longest run. Three runs
    // produce 414 lengths where the header declared 316, which carries the last run past the end.
    for (int i = 0; i < runs; ++i)
    {
        w.Code(0, 1);
        w.Bits(127, 7); // 138 zeros
    }
    return ZlibOf(w.Finish());
}

TEST(PNGLoaderTest, HostileFilesFailWithAReport)
{
    const Bytes grey4x4 = TestSupport::IhdrData(4, 4, 8, 0);
    Bytes validData;
    {
        // The 64 scanlines of 65 bytes come to 4160 bytes, which stay in a single IDAT chunk under
        // the default 8192-byte limit. A grey image has no palette chunk, so IDAT directly follows
        // IHDR and its length field starts at byte 8 + 25 = 33.
        PngDescription description = MakeDescription(PNG_COLOR_TYPE_GRAY, 8, 64, 64, false, false);
        const Bytes file = TestSupport::EncodePng(description);
        // The data of the only IDAT chunk: after signature, IHDR (25 bytes) and the IDAT header.
        const uint32_t length = (uint32_t(file[33]) << 24) | (uint32_t(file[34]) << 16) |
                                (uint32_t(file[35]) << 8) | file[36];
        validData.assign(file.begin() + 41, file.begin() + 41 + length);
    }
    TestSupport::DeflateBitWriter farBack;
    farBack.Bits(1, 1);
    farBack.Bits(1, 2);     // fixed codes
    farBack.Code(1, 7);     // length 4... any length code
    farBack.Code(0, 5);     // distance 1 with nothing decoded yet
    TestSupport::DeflateBitWriter reserved;
    reserved.Bits(1, 1);
    reserved.Bits(3, 2);

    // Half of a valid stream, used with the matching 64x64 header so that missing data is all that
    // is wrong with the file.
    Bytes cutData(validData.begin(), validData.begin() + validData.size() / 2);
    // Sizes just over the limit: 771 bytes are 257 RGB triples, and the alpha table below has 257
    // entries. The 12-byte palette holds four colours and is used where the alpha table is the
    // part to be refused.
    Bytes longPalette(771, 7);
    Bytes longAlphaTable(257, 7);
    Bytes palette(12, 7);

    // The text is looked up as a part of the report's message, while the condition has to match
    // exactly.
    struct Case
    {
        const char* name;
        Bytes file;
        const char* text;
        const char* condition;
    };
    // Several cases pair valid image data with a wrong header, so the refusal must come from the
    // header. The largest dimensions at 8 bytes a pixel need about 2^65 bytes, more than 64 bits
    // can count. The 30000x30000 case needs about 3.6 billion bytes from a stream that expands to
    // 4160.
    const Case cases[] = {
        {"palette over 256 entries",
         TestSupport::AssemblePng(TestSupport::IhdrData(4, 4, 8, 3), {{"PLTE", longPalette}}, validData),
         "palette has more than 256 entries", "false"},
        {"transparency over 256 entries",
         TestSupport::AssemblePng(TestSupport::IhdrData(4, 4, 8, 3), {{"PLTE", palette}, {"tRNS", longAlphaTable}},
                                  validData),
         "transparency table has more than 256 entries", "false"},
        {"code lengths repeat past the table", TestSupport::AssemblePng(grey4x4, {}, ZeroRunBlock(29, 29, 3)),
         "code lengths repeat past the table", "i < PC_MAX_HUF"},
        {"length split past the table", TestSupport::AssemblePng(grey4x4, {}, ZeroRunBlock(31, 31, 0)),
         "distance lengths reach past the table", "(i+m_h1) < PC_MAX_HUF"},
        {"back-reference beyond the window", TestSupport::AssemblePng(grey4x4, {}, ZlibOf(farBack.Finish())),
         "back-reference beyond the window", "false"},
        {"reserved block type", TestSupport::AssemblePng(grey4x4, {}, ZlibOf(reserved.Finish())),
         "reserved type 3", "false"},
        {"data ends early", TestSupport::AssemblePng(TestSupport::IhdrData(64, 64, 8, 0), {}, cutData),
         "ends", "false"},
        {"absurd dimensions",
         TestSupport::AssemblePng(TestSupport::IhdrData(0x7FFFFFFF, 0x7FFFFFFF, 16, 6), {}, validData),
         "out of range", "false"},
        {"zero width", TestSupport::AssemblePng(TestSupport::IhdrData(0, 4, 8, 0), {}, validData), "out of range",
         "false"},
        {"size beyond what the data can hold",
         TestSupport::AssemblePng(TestSupport::IhdrData(30000, 30000, 8, 6), {}, validData), "too short", "false"},
        {"bit depth not allowed", TestSupport::AssemblePng(TestSupport::IhdrData(4, 4, 4, 2), {}, validData),
         "bit depth", "false"},
        {"unknown compression method", TestSupport::AssemblePng(grey4x4, {}, {0x79, 0x01, 0, 0}),
         "unsupported compression method", "false"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSupport::ReportCapture capture;
        PNGLoader loader;
        EXPECT_FALSE(LoadBytes(loader, c.file));
        // A failed load must also reset what the getters return, so the size from a header that
        // was already read may not remain.
        EXPECT_EQ(loader.GetPixels(), nullptr);
        EXPECT_EQ(loader.GetWidth(), 0u);
        const auto reports = capture.Take();
        // Stops here when nothing was reported, since the failure message below reads the first
        // report.
        ASSERT_FALSE(reports.empty());
        bool found = false;
        // A failure may produce more than one report; one of them has to match both text and
        // condition.
        for (const auto& r : reports)
            found = found || (r.text.find(c.text) != std::string::npos && r.condition == c.condition);
        EXPECT_TRUE(found) << "first report: " << reports[0].condition << " / " << reports[0].text;
    }
}

TEST(PNGLoaderTest, DataChunkLongerThanFileFails)
{
    // An RGB image without a palette has its IDAT length at byte 33, most significant byte first.
    // Setting that byte to 0x7F makes the claimed length at least 0x7F000000.
    Bytes file = TestSupport::EncodePng(MakeDescription(PNG_COLOR_TYPE_RGB, 8, 8, 8, false, false));
    // Claim a huge first data chunk.
    file[33] = 0x7F;
    TestSupport::ReportCapture capture;
    PNGLoader loader;
    EXPECT_FALSE(LoadBytes(loader, file));
    EXPECT_TRUE(capture.Contains("longer than the file"));
}

TEST(PNGLoaderTest, EveryTruncationFailsUnlessTheDataIsWhole)
{
    const PngDescription description = MakeDescription(PNG_COLOR_TYPE_PALETTE, 4, 7, 5, true, true);
    const Bytes file = TestSupport::EncodePng(description);
    const Bytes expected = TestSupport::ReferenceDecodePng(file);
    // The end chunk is the last 12 bytes; its CRC and the data chunk's CRC
    // are not needed, so cuts from the data chunk's CRC on still decode.
    const size_t dataEnd = file.size() - 12 - 4;
    // Starts with an empty file and stops one byte short of the complete one. A cut inside the
    // zlib checksum at the end of the chunk data still has to fail, because the chunk then claims
    // more than the file holds.
    for (size_t cut = 0; cut < file.size(); ++cut)
    {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        TestSupport::ReportCapture capture;
        // Each prefix is copied to a vector of its own, so the bytes after the cut are not part of
        // the buffer the loader is given.
        const Bytes part(file.begin(), file.begin() + cut);
        PNGLoader loader;
        const bool ok = LoadBytes(loader, part);
        EXPECT_EQ(ok, cut >= dataEnd);
        if (ok)
        {
            EXPECT_EQ(LoadedPixels(loader), expected);
        }
        else
        {
            EXPECT_GT(capture.Count(), 0u) << "a failure is reported";
        }
    }
}

} // namespace
} // namespace Halvenmark::Core
