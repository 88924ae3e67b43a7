/*
 * Exercises BaseRenderDevice::WriteImageFile on real temporary folders, then drives the BMP and
 * TGA writers directly through memory streams. The fixture's Write rebuilds the frame and scratch
 * buffer before each call, because the call may overwrite alpha in the pixels it is given; the
 * tests then look at the result, the file or the changed frame. The full-disk test bypasses that
 * helper, since it needs a larger image and a size limit around the call. The last two tests use a
 * stream with limited room to make a writer fail at a chosen byte.
 */
#include "Core/Renderer/BaseRenderDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Core/Image/BMPLoader.h"
#include "Core/Image/PNGLoader.h"
#include "Core/Image/TGAWriter.h"
#include "Core/File/MemStream.h"
#include "TestSupport/FileSizeLimit.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Core {
namespace {

constexpr uint32_t kWidth = 5;
constexpr uint32_t kHeight = 3;
constexpr size_t kScratchSize = 256 * 1024;

// A frame whose alpha varies from pixel to pixel, none of it opaque.
std::vector<uint8_t> MakeFrame()
{
    std::vector<uint8_t> pixels(kWidth * kHeight * 4);
    for (size_t i = 0; i < kWidth * kHeight; ++i)
    {
        // With i from 0 to 14 no channel wraps: the last pixel is 238, 129, 82, 154. Each channel
        // has its own slope, so swapped channels show up.
        pixels[i * 4 + 0] = uint8_t(i * 17);
        pixels[i * 4 + 1] = uint8_t(255 - i * 9);
        pixels[i * 4 + 2] = uint8_t(i * 3 + 40);
        pixels[i * 4 + 3] = uint8_t(i * 11);
    }
    return pixels;
}

// Google Test builds a new fixture for each test, so no test sees files, reports or pixels left by
// another.
class WriteImageFileTest : public testing::Test
{
protected:
    // Writes a fresh copy of the frame; returns the result.
    bool Write(const std::string& name, const std::string& extension, bool keepAlpha = false,
               size_t scratchSize = kScratchSize)
    {
        m_frame = MakeFrame();
        m_scratch.assign(scratchSize, 0);
        // A scratch size of 0 leaves the vector empty, and the call then gets a null pointer with
        // size 0.
        return BaseRenderDevice::WriteImageFile(m_folder / name, extension, m_frame.data(), kWidth, kHeight,
                                                m_scratch.empty() ? nullptr : m_scratch.data(), scratchSize,
                                                keepAlpha);
    }
    std::string Read(const std::string& name) const { return TestSupport::TempFolder::Read(m_folder / name); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(m_folder / name); }

    TestSupport::TempFolder m_folder;
    TestSupport::ReportCapture m_reports;
    // Still holds the pixels after Write returns, so a test can see what the call did to its
    // input.
    std::vector<uint8_t> m_frame;
    std::vector<uint8_t> m_scratch;
};

TEST_F(WriteImageFileTest, ExtensionChoosesTheWriterWithoutRegardToCase)
{
    const struct
    {
        const char* lower;
        const char* other;
        // The binary prefixes are built with an explicit length. The TGA one begins with zero
        // bytes, where a plain literal would end, leaving an empty prefix that matches any file.
        std::string magic;
    } cases[] = {
        {".png", ".PNG", std::string("\x89PNG\r\n\x1a\n", 8)},
        {".jpg", ".JpG", std::string("\xff\xd8\xff", 3)},
        // Run-length encoded true colour.
        {".tga", ".TGA", std::string("\x00\x00\x0a", 3)},
        {".bmp", ".Bmp", std::string("BM")},
        {".exr", ".EXR", std::string("\x76\x2f\x31\x01", 4)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lower);
        ASSERT_TRUE(Write(std::string("lower") + c.lower, c.lower));
        // The file name keeps the lower-case ending; just the extension argument changes case.
        ASSERT_TRUE(Write(std::string("other") + c.lower, c.other));
        const std::string lower = Read(std::string("lower") + c.lower);
        EXPECT_EQ(lower.substr(0, c.magic.size()), c.magic);
        EXPECT_EQ(Read(std::string("other") + c.lower), lower);
    }
}

TEST_F(WriteImageFileTest, OtherExtensionsWriteNothing)
{
    // Near misses matter here: a prefix of a known extension, a longer one, one without its dot
    // and an empty one must all be refused, so the whole string has to match.
    for (const char* extension : {".gif", ".pn", ".pngx", "png", ".dds", ""})
    {
        SCOPED_TRACE(extension);
        EXPECT_FALSE(Write("image", extension));
        EXPECT_FALSE(Exists("image"));
    }
}

TEST_F(WriteImageFileTest, AlphaIsOpaqueUnlessKept)
{
    for (bool keepAlpha : {false, true})
    {
        SCOPED_TRACE(keepAlpha);
        ASSERT_TRUE(Write("alpha.png", ".png", keepAlpha));
        const std::vector<uint8_t> original = MakeFrame();
        // Opaque alpha is written into the caller's buffer, not just into the file. Pixel 14, for
        // example, goes from 154 to 255 unless alpha is kept.
        for (size_t i = 0; i < kWidth * kHeight; ++i)
            EXPECT_EQ(m_frame[i * 4 + 3], keepAlpha ? original[i * 4 + 3] : 255);

        const std::string file = Read("alpha.png");
        MemStream stream;
        stream.Open(const_cast<char*>(file.data()), file.size(), 0);
        PNGLoader loader;
        ASSERT_TRUE(loader.Load(stream));
        ASSERT_EQ(loader.GetWidth(), kWidth);
        ASSERT_EQ(loader.GetHeight(), kHeight);
        // Four channels come back in both rounds, so forced alpha is stored as 255 rather than
        // dropped.
        ASSERT_EQ(loader.GetChannels(), 4u);
        const uint8_t* decoded = loader.GetPixels();
        for (size_t i = 0; i < kWidth * kHeight * 4; ++i)
        {
            // Bytes 3, 7, 11 and so on are alpha. Byte 7 belongs to pixel 1 and decodes as 11 when
            // kept, otherwise as 255.
            const bool alpha = i % 4 == 3;
            EXPECT_EQ(decoded[i], alpha && !keepAlpha ? 255 : original[i]) << "byte " << i;
        }
    }
}

TEST_F(WriteImageFileTest, EncodingThatDoesNotFitWritesNothing)
{
    // A PNG signature and header chunk alone take 33 bytes, so 16 can never hold the encoding. The
    // failure must come without creating the file.
    EXPECT_FALSE(Write("small.png", ".png", false, 16));
    EXPECT_FALSE(Exists("small.png"));
    EXPECT_FALSE(Write("none.png", ".png", false, 0));
    EXPECT_FALSE(Exists("none.png"));
}

TEST_F(WriteImageFileTest, TargaLargerThanTheScratchBufferIsWrittenWhole)
{
    ASSERT_TRUE(Write("roomy.tga", ".tga"));
    // Eight bytes is less than the 18-byte TGA header, yet the call succeeds: unlike PNG, this
    // format is not bound by the scratch size.
    ASSERT_TRUE(Write("tight.tga", ".tga", false, 8));
    EXPECT_EQ(Read("tight.tga"), Read("roomy.tga"));
}

TEST_F(WriteImageFileTest, UnopenablePathFails)
{
    for (const char* extension : {".png", ".bmp", ".tga"})
    {
        SCOPED_TRACE(extension);
        // The call does not create missing parent folders.
        EXPECT_FALSE(Write(std::string("missing/folder/image") + extension, extension));
    }
}

// A full disk (a file-size limit of 8 KiB) in the middle of every kind of
// file: the writer says so, and the name holds the old file or nothing, with
// no temporary file left beside it.
TEST_F(WriteImageFileTest, FullDiskFailsWithAReportAndLeavesNothingHalfWritten)
{
    constexpr uint32_t kSide = 256;
    constexpr size_t kLimit = 8 * 1024;
    // Noise, so that no format packs it into the limit.
    std::mt19937 generator(11);
    std::vector<uint8_t> noise(size_t(kSide) * kSide * 4);
    for (uint8_t& byte : noise)
        byte = uint8_t(generator());
    // 4 MiB is sixteen times the 262144 bytes of raw pixels, which keeps a small scratch buffer
    // from being the cause of the failure.
    std::vector<uint8_t> scratch(4 << 20);
    const std::string old = "the picture that was there before";

    for (const char* extension : {".bmp", ".png", ".jpg", ".tga", ".exr"})
    {
        SCOPED_TRACE(extension);
        // A new folder for each format keeps the entry count below independent of the other
        // rounds.
        TestSupport::TempFolder folder;
        const std::string kept = folder.Write(std::string("kept") + extension, old);
        const std::string fresh = folder / (std::string("fresh") + extension);
        // The first path already holds a file and the second does not, which covers both replacing
        // and creating.
        for (const std::string& path : {kept, fresh})
        {
            // Copied anew because the call makes alpha opaque in place.
            std::vector<uint8_t> pixels = noise;
            // Drops earlier reports, so that one found after the call was raised by it.
            m_reports.Take();
            bool written;
            {
                // The limit lasts only for this block. The checks and the successful write further
                // down run without it.
                TestSupport::FileSizeLimit limit(kLimit);
                ASSERT_TRUE(limit.IsActive());
                written = BaseRenderDevice::WriteImageFile(path, extension, pixels.data(), kSide, kSide,
                                                           scratch.data(), scratch.size(), false);
            }
            EXPECT_FALSE(written) << path;
            EXPECT_FALSE(m_reports.Take().empty()) << "a failure is reported";
        }
        EXPECT_EQ(TestSupport::TempFolder::Read(kept), old);
        EXPECT_FALSE(std::filesystem::exists(fresh));
        // Only the kept file may remain; a fresh or temporary file would make the count 2.
        const auto entries = std::distance(std::filesystem::directory_iterator(folder.Path()),
                                           std::filesystem::directory_iterator());
        EXPECT_EQ(entries, 1) << "no temporary file is left behind";

        // Without the limit the same call succeeds and replaces the old file.
        std::vector<uint8_t> pixels = noise;
        ASSERT_TRUE(BaseRenderDevice::WriteImageFile(kept, extension, pixels.data(), kSide, kSide, scratch.data(),
                                                     scratch.size(), false));
        // The finished file exceeds the limit, so the limited attempt had to run out of room
        // partway through.
        EXPECT_GT(TestSupport::TempFolder::Read(kept).size(), kLimit);
    }
}

// A stream that takes only so many bytes, as a full disk would.
class ShortStream : public MemStream
{
public:
    explicit ShortStream(uint64_t capacity) : m_room(capacity) {}
    // Accepts part of a write and returns the count taken. With room for 10, a write of 18 stores
    // 10 bytes and returns 10, and the next returns 0, so a caller must compare the count with the
    // size it asked for.
    uint64_t Write(const void* data, uint64_t size) override
    {
        const uint64_t n = std::min(size, m_room);
        m_room -= n;
        return n == 0 ? 0 : MemStream::Write(data, n);
    }

private:
    // Bytes still accepted; it only falls, and never below zero because each write is capped to
    // it.
    uint64_t m_room;
};

TEST(ImageWriterTest, WritersFailWhenTheStreamTakesTooLittle)
{
    constexpr uint32_t kWidth = 7;
    constexpr uint32_t kHeight = 5;
    std::vector<uint8_t> pixels(kWidth * kHeight * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 37);
    const uint8_t* p = pixels.data();
    const struct
    {
        const char* name;
        std::function<bool(Stream&)> write;
    } writers[] = {
        {"BMP", [&](Stream& s) { return BMPLoader::Write(p, kWidth, kHeight, s); }},
        {"TGA", [&](Stream& s) { return TGAWriter::WriteRLE(p, kWidth, kHeight, kWidth * 4, s); }},
        {"TGA in file order", [&](Stream& s) { return TGAWriter::WriteRLEInFileOrder(p, kWidth, kHeight, kWidth * 4, s); }},
        {"TGA header", [&](Stream& s) { return TGAWriter::WriteHeader(TGAWriter::kTypeUncompressed, kWidth, kHeight, s); }},
    };
    for (const auto& writer : writers)
    {
        SCOPED_TRACE(writer.name);
        MemStream whole;
        ASSERT_TRUE(writer.write(whole));
        const uint64_t size = whole.GetSize();
        // Stops the writer at once, early, midway and one byte short. 17 is one less than the TGA
        // header, so it also cuts the header-only writer.
        for (uint64_t room : {uint64_t(0), uint64_t(1), uint64_t(17), size / 2, size - 1})
        {
            SCOPED_TRACE(room);
            ShortStream stream(room);
            EXPECT_FALSE(writer.write(stream));
        }
        // An exact fit must succeed, which shows that the failures above come from missing room
        // alone.
        ShortStream exact(size);
        EXPECT_TRUE(writer.write(exact));
    }
}

TEST(ImageWriterTest, WriterFailuresAreReported)
{
    TestSupport::ReportCapture reports;
    const std::vector<uint8_t> pixels(4 * 4 * 4, 9);
    // Ten bytes end inside the file header of either format, so the failure comes before any pixel
    // is stored.
    ShortStream bmp(10);
    EXPECT_FALSE(BMPLoader::Write(pixels.data(), 4, 4, bmp));
    EXPECT_TRUE(reports.Contains("BMPLoader.Write"));
    ShortStream tga(10);
    // The fourth argument is the row size in bytes: 4 pixels of 4 bytes make 16.
    EXPECT_FALSE(TGAWriter::WriteRLE(pixels.data(), 4, 4, 16, tga));
    EXPECT_TRUE(reports.Contains("TGAWriter"));
}

} // namespace
} // namespace Halvenmark::Core
