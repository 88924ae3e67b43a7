/*
 * Builds small Radiance HDR files in memory, reads them through RgbeImageReader and checks pixels,
 * format, layout and reports. Hdr joins a text header to raw scanline bytes, Read wraps the result
 * in a memory stream, and Floats turns either output format into floats so that the tests can
 * share their expectations. The float to half conversion has a table of its own, compared bit by
 * bit.
 */
#include "D3D11/Files/RgbeImageReader.h"

#include "Core/Image/FloatToHalf.h"
#include "Core/File/MemStream.h"
#include "TestSupport/ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace Halvenmark::D3D11 {
namespace {

using Bytes = std::vector<uint8_t>;

// The blank line ends the header's variables, and the resolution line must follow it directly. The
// body is appended as binary straight after that line's newline, so a test controls the scanline
// data to the byte.
Bytes Hdr(const std::string& resolution, const Bytes& body, const std::string& format = "32-bit_rle_rgbe")
{
    const std::string header = "#?RADIANCE\n# comment\nFORMAT=" + format + "\nEXPOSURE=1\n\n" + resolution + "\n";
    Bytes out(header.begin(), header.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

bool Read(RgbeImage& image, const Bytes& file)
{
    Core::MemStream stream;
    stream.Open(const_cast<uint8_t*>(file.data()), file.size(), 0);
    return RgbeImageReader(image, stream);
}

// Pixels as floats (r, g, b, a) whatever the chosen format.
std::vector<float> Floats(const RgbeImage& image)
{
    std::vector<float> out;
    const size_t pixels = size_t(image.width) * image.height;
    for (size_t i = 0; i < pixels * 4; ++i)
    {
        if (image.format == RgbeImage::kFormatFloat)
        {
            float f;
            std::memcpy(&f, image.data.get() + i * 4, 4);
            out.push_back(f);
        }
        else
        {
            // Copying through memcpy avoids reading the byte buffer through a pointer of another
            // type.
            uint16_t h;
            std::memcpy(&h, image.data.get() + i * 2, 2);
            // Halves here are normal: rebuild them exactly.
            const int e = (h >> 10) & 31;
            // Exponent 0 covers zero and the denormals, in steps of 2^-24. Otherwise the bias of
            // 15 comes off: 0x3C00 has exponent 15 and mantissa 0, giving 1.0. The sign bit is not
            // looked at, so this suits only values that are not negative.
            out.push_back(e == 0 ? std::ldexp(float(h & 1023), -24)
                                 : std::ldexp(1.0f + float(h & 1023) / 1024.0f, e - 15));
        }
    }
    return out;
}

TEST(FloatToHalfTest, TruncatingConversionTable)
{
    struct Case
    {
        float value;
        uint16_t half;
    };
    // The edges of the half range: 65504 is the largest finite half, 2^-14 the smallest normal one
    // and 2^-24 the smallest denormal. 1.5 x 2^-24 lies midway between 0x0001 and 0x0002 and must
    // drop to 0x0001, where rounding ties to even would give 0x0002.
    const Case cases[] = {
        {1.0f, 0x3C00},
        {65504.0f, 0x7BFF},
        {65536.0f, 0x7C00},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.5f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0000},
        {std::ldexp(1.0f, -14), 0x0400},
        {std::ldexp(1.0f, -15), 0x0200},
        {-2.0f, 0xC000},
        {1.0009765625f + 0.0004f, 0x3C01}, // truncated, not rounded
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {INFINITY, 0x7C00},
        {-INFINITY, 0xFC00},
        {NAN, 0x7C01},
        {1e-40f, 0x0000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        // Comparing bits rather than floats tells -0 from 0 and lets the NaN case match, as a NaN
        // never equals itself.
        EXPECT_EQ(Core::FloatToHalf(c.value), c.half);
    }
}

TEST(RgbeImageReaderTest, PixelConversionAndFormatChoice)
{
    // 1 x 2: (128, 64, 32, 128) and a black pixel with exponent 0.
    RgbeImage image;
    // Each mantissa gets 0.5 added before scaling by 2^(exponent - 136): 128.5 / 256 = 0.502 and
    // 64.5 / 256 = 0.252. Exponent 0 means black whatever the mantissas, so the 200s must vanish,
    // without even the 0.5 left over.
    ASSERT_TRUE(Read(image, Hdr("-Y 2 +X 1", {128, 64, 32, 128, 200, 200, 200, 0})));
    EXPECT_EQ(image.format, RgbeImage::kFormatHalf);
    EXPECT_EQ(image.rowPitch, 8u);
    const std::vector<float> f = Floats(image);
    EXPECT_NEAR(f[0], 0.502f, 0.001f);
    EXPECT_NEAR(f[1], 0.252f, 0.001f);
    EXPECT_NEAR(f[2], 0.127f, 0.001f);
    EXPECT_EQ(f[3], 1.0f);
    EXPECT_EQ(std::vector<float>(f.begin() + 4, f.end()), (std::vector<float>{0, 0, 0, 1}));

    struct Case
    {
        uint8_t mantissa;
        uint8_t exponent;
        uint32_t format;
    };
    // 136 + 9: (mantissa + 0.5) * 512. 136 + 17: (mantissa + 0.5) * 131072.
    const Case cases[] = {{1, 145, RgbeImage::kFormatHalf}, {1, 153, RgbeImage::kFormatFloat}};
    // The largest component is green, 2.5 times the scale. With exponent 145 that is 1280, which a
    // half can hold; with 153 it is 327680, beyond 65504, so the image must become float.
    for (const Case& c : cases)
    {
        // Pixels are stored flat here. Starting with 1, 2 keeps them from looking like an adaptive
        // scanline (2, 2) or an old repeat marker (1, 1, 1).
        Bytes body;
        for (int i = 0; i < 16 * 16; ++i)
            body.insert(body.end(), {1, 2, c.mantissa, c.exponent});
        RgbeImage big;
        ASSERT_TRUE(Read(big, Hdr("-Y 16 +X 16", body)));
        EXPECT_EQ(big.format, c.format);
        EXPECT_EQ(big.rowPitch, c.format == RgbeImage::kFormatHalf ? 16u * 8 : 16u * 16);
    }
}

TEST(RgbeImageReaderTest, OrientationsPlaceScanlines)
{
    // Three pixels a scanline, two scanlines; mantissas name the pixels.
    const Bytes body = {1, 0, 0, 129, 2, 0, 0, 129, 3, 0, 0, 129, 4, 0, 0, 129, 5, 0, 0, 129, 6, 0, 0, 129};
    struct Case
    {
        const char* resolution;
        std::vector<int> order; // pixel names by memory position
    };
    // Memory runs from the top row down and from left to right. With +Y the first scanline in the
    // file is the bottom row, and with -X each scanline is mirrored. The last case also puts a tab
    // and double spaces between the tokens.
    const Case cases[] = {
        {"-Y 2 +X 3", {1, 2, 3, 4, 5, 6}},
        {"+Y 2 +X 3", {4, 5, 6, 1, 2, 3}},
        {"-Y 2 -X 3", {3, 2, 1, 6, 5, 4}},
        {"+Y\t2  -X  3", {6, 5, 4, 3, 2, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.resolution);
        RgbeImage image;
        ASSERT_TRUE(Read(image, Hdr(c.resolution, body)));
        ASSERT_EQ(image.width, 3u);
        ASSERT_EQ(image.height, 2u);
        // Exponent 129 puts neighbouring names 1/128 apart, about 0.0078, so the tolerance of
        // 0.001 cannot confuse two pixels.
        const std::vector<float> f = Floats(image);
        for (size_t i = 0; i < 6; ++i)
            EXPECT_NEAR(f[i * 4], (c.order[i] + 0.5f) / 256.0f * 2.0f, 1e-3f) << "position " << i;
    }
}

TEST(RgbeImageReaderTest, BothRunLengthFormsDecode)
{
    // Width 4. Adaptive: red run of 4 x 10; green literal 1,2,3,4; blue run
    // of 4 x 0; exponent run of 4 x 129.
    const Bytes adaptive = {2, 2, 0, 4, 132, 10, 4, 1, 2, 3, 4, 132, 0, 132, 129};
    // Old form: one pixel, then 1, 1, 1, 3 repeats it three times.
    const Bytes old = {10, 7, 0, 129, 1, 1, 1, 3};
    // An adaptive scanline opens with 2, 2 and the width, high byte first. A count above 128 is a
    // run of count - 128, so 132 repeats the next byte four times; a smaller count is followed by
    // that many literal bytes. The adaptive form has to be recognised even at a width of 4.
    for (const Bytes* body : {&adaptive, &old})
    {
        RgbeImage image;
        ASSERT_TRUE(Read(image, Hdr("-Y 1 +X 4", *body)));
        const std::vector<float> f = Floats(image);
        for (int x = 0; x < 4; ++x)
        {
            EXPECT_NEAR(f[x * 4], 10.5f / 128.0f, 1e-3f);
            const float green = body == &adaptive ? x + 1.5f : 7.5f;
            EXPECT_NEAR(f[x * 4 + 1], green / 128.0f, 1e-3f);
        }
    }
}

TEST(RgbeImageReaderTest, CubeCrossesCarryNoData)
{
    struct Case
    {
        uint32_t width, height;
        bool cross;
    };
    // The ratio alone does not make a cross: 800 x 600 is 4:3 too, yet must load as a plain image.
    // The accepted sizes split into square faces of 256, 256 and 1 pixels. Reading a cross still
    // succeeds, but leaves the data null.
    const Case cases[] = {{768, 1024, true}, {1024, 768, true}, {800, 600, false}, {3, 4, true}, {6, 6, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Every scanline one adaptive run per component.
        Bytes body;
        for (uint32_t y = 0; y < c.height; ++y)
        {
            body.insert(body.end(), {2, 2, uint8_t(c.width >> 8), uint8_t(c.width)});
            for (int comp = 0; comp < 4; ++comp)
                for (uint32_t left = c.width; left > 0;)
                {
                    // The count byte is 128 + run, so 127 is the longest run that fits. A width of
                    // 768 takes six runs of 127 and one of 6.
                    const uint32_t run = std::min(left, 127u);
                    body.insert(body.end(), {uint8_t(128 + run), uint8_t(comp == 3 ? 128 : 1)});
                    left -= run;
                }
        }
        RgbeImage image;
        ASSERT_TRUE(Read(image, Hdr("-Y " + std::to_string(c.height) + " +X " + std::to_string(c.width), body)));
        EXPECT_EQ(image.cubeCross, c.cross);
        EXPECT_EQ(image.data == nullptr, c.cross);
    }
}

TEST(RgbeImageReaderTest, BadFilesFail)
{
    struct Case
    {
        const char* name;
        Bytes file;
        const char* text; // empty: silent
    };
    const std::string longLine(2000, 'x');
    // The overruns by number: count 200 is a run of 72 in a scanline of 8, a literal of 9 exceeds
    // the same 8, and one old pixel plus two repeats makes 3 in a width of 2. Pixels that merely
    // stop early fail silently, whereas a size far beyond the data is reported.
    const Case cases[] = {
        {"xyze format", Hdr("-Y 1 +X 1", {1, 1, 1, 128}, "32-bit_rle_xyze"), ""},
        {"no magic", Bytes{'P', '6', '\n'}, ""},
        {"not radiance", Bytes{'#', '?', 'X', '\n'}, ""},
        {"no X", Hdr("-Y 1 +Z 1", {1, 1, 1, 128}), ""},
        {"zero width", Hdr("-Y 1 +X 0", {1, 1, 1, 128}), ""},
        {"truncated pixels", Hdr("-Y 2 +X 2", {5, 5, 5, 128, 6, 6, 6, 128, 7}), ""},
        {"adaptive run past the scanline", Hdr("-Y 1 +X 8", {2, 2, 0, 8, 200, 1}), "run past the end"},
        {"adaptive literal past the scanline", Hdr("-Y 1 +X 8", {2, 2, 0, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
         "run past the end"},
        {"old run past the scanline", Hdr("-Y 1 +X 2", {5, 5, 5, 128, 1, 1, 1, 2}), "run past the end"},
        {"header line too long", Hdr(longLine, {}), "longer than"},
        {"absurd size", Hdr("-Y 99999999 +X 99999999", {}), "out of range"},
        {"size beyond the data", Hdr("-Y 60000 +X 60000", {1, 1, 1, 1}), "too short"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSupport::ReportCapture capture;
        RgbeImage image;
        EXPECT_FALSE(Read(image, c.file));
        if (*c.text)
            EXPECT_TRUE(capture.Contains(c.text));
        else
            EXPECT_EQ(capture.Count(), 0u);
    }
}

} // namespace
} // namespace Halvenmark::D3D11
