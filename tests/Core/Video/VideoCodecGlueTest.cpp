/*
 * Checks JPEG decoding into a caller's four-byte-per-pixel buffer, and the serial runner for Hap
 * chunks. The JPEG tests make their own input: a computed pattern is encoded, then
 * DecodeJPEGToBuffer writes into memory prefilled with 0xcd, so a byte it should have left alone
 * shows up as changed. Pixels are compared with JPEGFile's own decode, because JPEG is lossy and
 * the source pattern would not match.
 */
#include "Core/Video/VideoCodecGlue.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Image/JPEGFile.h"

namespace Halvenmark::Core {
namespace {

constexpr uint8_t kUntouchedPixelByte = 0xcd;

// With three components, channel k of pixel p is 122p + 37k modulo 256, so the channels of one
// pixel start out 37 apart.
std::vector<uint8_t> Pattern(int width, int height, int components)
{
    std::vector<uint8_t> pixels(size_t(width) * height * components);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t((i * 37 + (i / components) * 11) & 0xff);
    return pixels;
}

std::vector<uint8_t> EncodeJPEG(std::vector<uint8_t>& pixels, int width, int height, int components)
{
    JPEGFile encoder;
    encoder.SetImage(pixels.data(), width, height, 8, components);
    std::vector<uint8_t> out(64 * 1024);
    // Goes in as the capacity and is read back after Encode as the length to keep.
    size_t size = out.size();
    // An ASSERT macro returns without a value, so it cannot be used in a function that returns a
    // vector.
    EXPECT_TRUE(encoder.Encode(out.data(), size, 95, 1, false));
    out.resize(size);
    return out;
}

TEST(VideoCodecGlueTest, JPEGRowsLandAPitchApartWithOpaqueAlphaAndPaddingUntouched)
{
    struct Case
    {
        int width, height, components;
    };
    for (const Case& c : {Case{13, 7, 3}, Case{16, 9, 1}})
    {
        SCOPED_TRACE(c.components);
        std::vector<uint8_t> source = Pattern(c.width, c.height, c.components);
        const std::vector<uint8_t> jpeg = EncodeJPEG(source, c.width, c.height, c.components);

        // The codec's own decode in the file's components is the reference.
        JPEGFile reference;
        ASSERT_TRUE(reference.Decode(jpeg.data(), jpeg.size()));

        // For the 13 by 7 case a row is 52 pixel bytes plus 12 of padding, a pitch of 64, and the
        // buffer holds 6 * 64 + 52 = 436 bytes.
        const uint32_t pitch = uint32_t(c.width) * 4 + 12;
        // Exactly the rows the image needs, so a write past them shows.
        const size_t size = size_t(pitch) * (c.height - 1) + size_t(c.width) * 4;
        std::vector<uint8_t> destination(size, kUntouchedPixelByte);
        JPEGImageInfo info;
        ASSERT_TRUE(DecodeJPEGToBuffer(info, destination.data(), jpeg.data(), jpeg.size(), pitch, nullptr, size));
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.colour, c.components != 1);
        for (int y = 0; y < c.height; ++y)
        {
            const uint8_t* row = destination.data() + size_t(y) * pitch;
            for (int x = 0; x < c.width; ++x)
            {
                // The reference rows are packed without padding, so the index uses the width and
                // not the pitch.
                const uint8_t* expected = reference.GetPixels() + (size_t(y) * c.width + x) * c.components;
                // A one-component file has its single value repeated in the first three channels.
                for (int channel = 0; channel < 3; ++channel)
                    ASSERT_EQ(row[x * 4 + channel], expected[c.components == 1 ? 0 : channel]) << x << "," << y;
                ASSERT_EQ(row[x * 4 + 3], 255);
            }
            // The buffer ends with the last row's pixels, so that row has no padding to look at.
            if (y + 1 < c.height)
            {
                for (uint32_t pad = uint32_t(c.width) * 4; pad < pitch; ++pad)
                    ASSERT_EQ(row[pad], kUntouchedPixelByte) << y;
            }
        }
    }
}

TEST(VideoCodecGlueTest, AJPEGThatCannotLandLeavesTheDestinationAlone)
{
    std::vector<uint8_t> source = Pattern(8, 8, 3);
    const std::vector<uint8_t> jpeg = EncodeJPEG(source, 8, 8, 3);
    std::vector<uint8_t> broken(jpeg.begin(), jpeg.begin() + 20);
    const uint32_t pitch = 8 * 4;

    struct Case
    {
        const char* what;
        const std::vector<uint8_t>* data;
        uint32_t pitch;
        size_t capacity;
    };
    // A row needs 32 bytes and the image 256, so the last two cases miss by one byte of capacity
    // and by four bytes of pitch.
    const Case cases[] = {
        {"cut header", &broken, pitch, 8 * pitch},
        {"destination one byte short", &jpeg, pitch, 8 * pitch - 1},
        {"pitch below a row", &jpeg, pitch - 4, 8 * pitch},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Holds the full 256 bytes even where the stated capacity is 255, so a write past that
        // capacity lands in memory the count below covers.
        std::vector<uint8_t> destination(8 * pitch, kUntouchedPixelByte);
        JPEGImageInfo info;
        EXPECT_FALSE(DecodeJPEGToBuffer(info, destination.data(), c.data->data(), c.data->size(), c.pitch, nullptr,
                                        c.capacity));
        EXPECT_EQ(std::count(destination.begin(), destination.end(), kUntouchedPixelByte), std::ptrdiff_t(destination.size()));
    }
}

TEST(VideoCodecGlueTest, HapChunksRunInOrderOnTheCallingThread)
{
    struct Calls
    {
        std::vector<unsigned int> order;
    } calls;
    RunHapChunksSerially([](void* user, unsigned int i) { static_cast<Calls*>(user)->order.push_back(i); }, &calls, 5);
    EXPECT_EQ(calls.order, (std::vector<unsigned int>{0, 1, 2, 3, 4}));
    // A count of zero makes no call, so the five entries from the first run remain.
    RunHapChunksSerially([](void* user, unsigned int i) { static_cast<Calls*>(user)->order.push_back(i); }, &calls, 0);
    EXPECT_EQ(calls.order.size(), 5u);
}

} // namespace
} // namespace Halvenmark::Core
