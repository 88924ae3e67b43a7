/*
 * Writes TGA images to memory streams, loads them back and compares bytes, for both the Core
 * writer and the loader's own write functions. Load has two forms: without a destination the
 * loader keeps the pixels itself in the file's row order, and with a destination and pitch it
 * fills the caller's memory top row first. Hand-made files then cover packet decoding and
 * failures. Offsets of 18 step over the TGA header.
 */
#include "D3D11/Files/TGALoader.h"

#include "Core/Image/TGAWriter.h"
#include "Core/File/MemStream.h"
#include "TestSupport/ImageBytes.h"
#include "TestSupport/ReportCapture.h"

#include <gtest/gtest.h>

namespace Halvenmark::D3D11 {
namespace {

using Core::MemStream;
using Core::TGAWriter;
using TestSupport::Bytes;
using TestSupport::Gradient;
using TestSupport::OpenOn;
using TestSupport::Written;

TEST(TGAWriterTest, CoreWriterSwapsRedAndBlueDeviceWriterDoesNot)
{
    const Bytes pixel = {1, 2, 3, 4};
    MemStream core, device;
    ASSERT_TRUE(TGAWriter::WriteRLE(pixel.data(), 1, 1, 4, core));
    TGALoader::WriteRLE(pixel.data(), 1, 1, 4, device);
    const Bytes coreFile = Written(core);
    const Bytes deviceFile = Written(device);
    // The leading 0 is a raw packet of one pixel, since the low seven bits of a packet's head
    // store the count less one. Four distinct channel values expose any change of order.
    EXPECT_EQ(Bytes(coreFile.begin() + 18, coreFile.end()), (Bytes{0, 3, 2, 1, 4}));
    EXPECT_EQ(Bytes(deviceFile.begin() + 18, deviceFile.end()), (Bytes{0, 1, 2, 3, 4}));
}

TEST(TGAWriterTest, RowsAreWrittenBottomUpAtTheRowPitch)
{
    // Two rows of one pixel each, with 4 bytes of padding after each row.
    const Bytes pixels = {1, 1, 1, 1, 9, 9, 9, 9, 2, 2, 2, 2, 9, 9, 9, 9};
    MemStream stream;
    TGALoader::WriteRLE(pixels.data(), 1, 2, 8, stream);
    const Bytes file = Written(stream);
    // The second row comes first, each row has its own packet, and the padding value 9 must not
    // appear anywhere.
    EXPECT_EQ(Bytes(file.begin() + 18, file.end()), (Bytes{0, 2, 2, 2, 2, 0, 1, 1, 1, 1}));
}

TEST(TGALoaderTest, UncompressedWriteReadsBackInFileOrder)
{
    // Two rows, bottom row first in the file: blue, green, red.
    const Bytes bgr = {10, 20, 30, 40, 50, 60};
    MemStream stream;
    ASSERT_TRUE(TGALoader::WriteUncompressed(bgr.data(), 1, 2, stream));
    const Bytes file = Written(stream);
    // Type 2 is uncompressed colour. Width and height are 16-bit values at offsets 12 and 14, low
    // byte first, followed by 24 bits per pixel.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 18),
              (Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 24, 0}));
    TGALoader loader;
    MemStream in;
    OpenOn(in, file);
    ASSERT_TRUE(loader.Load(in));
    EXPECT_EQ(loader.GetWidth(), 1u);
    EXPECT_EQ(loader.GetHeight(), 2u);
    // The loader swaps blue and red and adds an alpha of 255, but does not flip: the file's first
    // row, the bottom one, stays first.
    EXPECT_EQ(Bytes(loader.GetPixels(), loader.GetPixels() + 8), (Bytes{30, 20, 10, 255, 60, 50, 40, 255}));
}

TEST(TGALoaderTest, RLEWriteReadsBackTopRowFirst)
{
    // A width of 300 needs the high byte of the size field (300 = 256 + 44) and more than one
    // packet a row, as a packet holds at most 128 pixels.
    const uint32_t width = 300, height = 5;
    Bytes image = Gradient(width, height);
    // Runs as well as raw stretches.
    for (size_t i = 0; i < 600; ++i)
        image[i] = 7;
    // The 600 equal bytes are 150 pixels, so even the run has to be split.
    MemStream stream;
    ASSERT_TRUE(TGAWriter::WriteRLE(image.data(), width, height, width * 4, stream));
    const Bytes file = Written(stream);
    const size_t pitch = width * 4 + 8;
    Bytes destination(pitch * height, 0xCD);
    TGALoader loader;
    MemStream in;
    OpenOn(in, file);
    ASSERT_TRUE(loader.Load(in, destination.data(), pitch));
    for (uint32_t y = 0; y < height; ++y)
    {
        EXPECT_EQ(Bytes(destination.begin() + y * pitch, destination.begin() + y * pitch + width * 4),
                  Bytes(image.begin() + y * width * 4, image.begin() + (y + 1) * width * 4));
        // The padding after each row belongs to the caller and must keep its fill value.
        EXPECT_EQ(destination[y * pitch + width * 4], 0xCD);
    }
}

TEST(TGALoaderTest, PacketsExpandAndAreBounded)
{
    // Builds a run-length file (type 10) with 24-bit pixels. Only the low byte of the height is
    // stored, so heights must stay below 256.
    auto file = [](uint16_t width, uint16_t height, const Bytes& body) {
        Bytes f = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height), 0, 24, 0};
        f.insert(f.end(), body.begin(), body.end());
        return f;
    };
    // Run 0x83: four copies; raw 0x02: three pixels; 7 pixels in one row.
    const Bytes ok = file(7, 1, {0x83, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    TGALoader loader;
    MemStream in;
    OpenOn(in, ok);
    ASSERT_TRUE(loader.Load(in));
    const Bytes expected = {3, 2, 1, 255, 3, 2, 1, 255, 3, 2, 1, 255, 3, 2, 1, 255,
                            6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255};
    EXPECT_EQ(Bytes(loader.GetPixels(), loader.GetPixels() + 28), expected);

    // One pixel too many: the load fails and nothing is written past the end.
    const Bytes tooMany = file(2, 2, {0x84, 1, 2, 3});
    // Head 0x84 asks for five copies in an image of four pixels. The four extra bytes at the end
    // of the buffer show whether the fifth was written.
    Bytes destination(2 * 2 * 4 + 4, 0xEE);
    TestSupport::ReportCapture capture;
    MemStream in2;
    OpenOn(in2, tooMany);
    EXPECT_FALSE(loader.Load(in2, destination.data(), 8));
    EXPECT_TRUE(capture.Contains("past the end of the image"));
    EXPECT_EQ(Bytes(destination.end() - 4, destination.end()), Bytes(4, 0xEE));
}

TEST(TGALoaderTest, BadFilesFail)
{
    struct Case
    {
        const char* name;
        Bytes file;
        const char* text; // empty: silent failure
    };
    // An image id or a nonzero origin is refused with the same message as a wrong type. The
    // truncated packet promises two 32-bit pixels, 8 bytes, but only 4 follow. The huge file
    // claims 65535 x 65535 pixels, while its single packet expands to 128.
    const Case cases[] = {
        {"image id", {1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0}, "Invalid TGA - must be type 2 or 10."},
        {"x origin", {0, 0, 2, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1, 0, 1, 0, 24, 0}, "Invalid TGA - must be type 2 or 10."},
        {"short header", {0, 0, 2, 0}, "ends inside its header"},
        {"zero width", {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 24, 0}, ""},
        {"truncated rows", {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0, 1, 2, 3}, "ends inside the pixel data"},
        {"truncated packets", {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 32, 0, 0x01, 1, 2, 3, 4},
         "ends inside the pixel data"},
        {"huge size, little data", {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 32, 0, 0xFF, 1, 2, 3, 4},
         "too short"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSupport::ReportCapture capture;
        TGALoader loader;
        MemStream in;
        OpenOn(in, c.file);
        EXPECT_FALSE(loader.Load(in));
        if (*c.text)
            EXPECT_TRUE(capture.Contains(c.text));
        else
            EXPECT_EQ(capture.Count(), 0u);
    }
}

} // namespace
} // namespace Halvenmark::D3D11
