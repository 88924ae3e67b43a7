/*
 * Sends a tiny RGBA frame through BaseRenderDevice::WriteImageFile and examines what lands in a
 * temporary folder. The fixture rebuilds the frame and the scratch buffer before each write,
 * because the writer may change the alpha bytes in place and one test looks at them afterwards.
 * The tests cover the choice of format by extension, the treatment of alpha, scratch buffers too
 * small for the result, and paths that cannot be opened.
 */
#include "Core/Renderer/BaseRenderDevice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Core/Renderer/PNGLoader.h"
#include "Core/System/MemStream.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Core {
namespace {

constexpr uint32_t kWidth = 5;
constexpr uint32_t kHeight = 3;
// The raw frame is only 5 * 3 * 4 = 60 bytes, so tests that keep this default are not limited by
// the buffer.
constexpr size_t kScratchSize = 256 * 1024;

// A frame whose alpha varies from pixel to pixel, none of it opaque.
std::vector<uint8_t> MakeFrame()
{
    std::vector<uint8_t> pixels(kWidth * kHeight * 4);
    for (size_t i = 0; i < kWidth * kHeight; ++i)
    {
        // The index runs from 0 to 14, so no channel wraps: red ends at 238, green at 129, blue at
        // 82 and alpha at 154. Within a pixel the three colours always differ, so a writer that
        // swapped two of them would be noticed.
        pixels[i * 4 + 0] = uint8_t(i * 17);
        pixels[i * 4 + 1] = uint8_t(255 - i * 9);
        pixels[i * 4 + 2] = uint8_t(i * 3 + 40);
        pixels[i * 4 + 3] = uint8_t(i * 11);
    }
    return pixels;
}

class WriteImageFileTest : public testing::Test
{
protected:
    // Writes a fresh copy of the frame; returns the result.
    bool Write(const std::string& name, const std::string& extension, bool keepAlpha = false,
               size_t scratchSize = kScratchSize)
    {
        m_frame = MakeFrame();
        m_scratch.assign(scratchSize, 0);
        // An empty vector may still return a non-null data pointer, so a scratch size of zero is
        // turned into an explicit null here.
        return BaseRenderDevice::WriteImageFile(m_folder / name, extension, m_frame.data(), kWidth, kHeight,
                                                m_scratch.empty() ? nullptr : m_scratch.data(), scratchSize,
                                                keepAlpha);
    }
    std::string Read(const std::string& name) const { return TestSupport::TempFolder::Read(m_folder / name); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(m_folder / name); }

    TestSupport::TempFolder m_folder;
    TestSupport::ReportCapture m_reports;
    std::vector<uint8_t> m_frame;
    std::vector<uint8_t> m_scratch;
};

TEST_F(WriteImageFileTest, ExtensionChoosesTheWriterWithoutRegardToCase)
{
    const struct
    {
        const char* lower;
        const char* other;
        // Built with an explicit length where needed, since the Targa signature begins with zero
        // bytes and a plain C string would end there.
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
        // Only the extension argument changes case; the file name keeps its lower-case ending.
        // Comparing whole files below then shows that both spellings reach the same writer with
        // the same settings.
        ASSERT_TRUE(Write(std::string("other") + c.lower, c.other));
        const std::string lower = Read(std::string("lower") + c.lower);
        EXPECT_EQ(lower.substr(0, c.magic.size()), c.magic);
        EXPECT_EQ(Read(std::string("other") + c.lower), lower);
    }
}

TEST_F(WriteImageFileTest, OtherExtensionsWriteNothing)
{
    // Near misses on purpose: one letter short, one letter long, the dot left out, and nothing at
    // all. The extension has to match as a whole, not by its beginning.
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
        // The writer sets alpha in m_frame itself, so the expected values have to come from a
        // second, untouched copy.
        const std::vector<uint8_t> original = MakeFrame();
        for (size_t i = 0; i < kWidth * kHeight; ++i)
            EXPECT_EQ(m_frame[i * 4 + 3], keepAlpha ? original[i * 4 + 3] : 255);

        const std::string file = Read("alpha.png");
        MemStream stream;
        stream.Open(const_cast<char*>(file.data()), file.size(), 0);
        PNGLoader loader;
        ASSERT_TRUE(loader.Load(stream));
        ASSERT_EQ(loader.GetWidth(), kWidth);
        ASSERT_EQ(loader.GetHeight(), kHeight);
        ASSERT_EQ(loader.GetChannels(), 4u);
        const uint8_t* decoded = loader.GetPixels();
        for (size_t i = 0; i < kWidth * kHeight * 4; ++i)
        {
            // Byte 7 is the alpha of the second pixel, as 7 % 4 is 3. It starts as 11 and must
            // decode as 255 unless alpha is kept; the colour bytes must come back unchanged either
            // way.
            const bool alpha = i % 4 == 3;
            EXPECT_EQ(decoded[i], alpha && !keepAlpha ? 255 : original[i]) << "byte " << i;
        }
    }
}

TEST_F(WriteImageFileTest, EncodingThatDoesNotFitWritesNothing)
{
    // Sixteen bytes cannot hold even the PNG signature and header chunk. Besides returning false,
    // the writer must leave no partial file behind.
    EXPECT_FALSE(Write("small.png", ".png", false, 16));
    EXPECT_FALSE(Exists("small.png"));
    EXPECT_FALSE(Write("none.png", ".png", false, 0));
    EXPECT_FALSE(Exists("none.png"));
}

TEST_F(WriteImageFileTest, TargaLargerThanTheScratchBufferIsWrittenWhole)
{
    ASSERT_TRUE(Write("roomy.tga", ".tga"));
    // Eight bytes is less than the 18-byte Targa header, so the file cannot be put together in the
    // buffer in one go. Unlike PNG, this format must still succeed and give identical bytes.
    ASSERT_TRUE(Write("tight.tga", ".tga", false, 8));
    EXPECT_EQ(Read("tight.tga"), Read("roomy.tga"));
}

TEST_F(WriteImageFileTest, UnopenablePathFails)
{
    for (const char* extension : {".png", ".bmp", ".tga"})
    {
        SCOPED_TRACE(extension);
        // The parent folders do not exist in the temporary folder, and the writer is expected to
        // fail rather than create them.
        EXPECT_FALSE(Write(std::string("missing/folder/image") + extension, extension));
    }
}

} // namespace
} // namespace Halvenmark::Core
