#include "D3D11/Files/TextureFileLoader.h"

#include "TestPaths.h"
#include "TestSupport/ReportCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Halvenmark::D3D11 {
namespace {

// The stored fuzzing inputs of the texture file reader, read by name.
std::vector<uint8_t> CorpusFile(const char* name)
{
    const std::filesystem::path path = std::filesystem::path(HM_TEST_ROOT) / "fuzz" / "corpus" / "texturefile" / name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Headers that claim an image far larger than their file: the header reads
// as the file gives it, and the image is refused before its pixels are
// allocated, with a warning for the decoded formats.
TEST(TextureFileLoaderTest, RefusesHeadersThatClaimMoreThanTheBounds)
{
    struct Case
    {
        const char* file;
        uint32_t width;
        uint32_t height;
        const char* warning; // null: refused without a word (the file is short)
    };
    const Case cases[] = {
        {"gif-14647x14177-header-only.gif", 14647, 14177, "refused a GIF image of 14647 x 14177"},
        {"gif-16384x16384-header-only.gif", 16384, 16384, "refused a GIF image of 16384 x 16384"},
        {"jpeg-16384x16384-frame-only.jpg", 16384, 16384, "refused a JPEG image of 16384 x 16384"},
        {"tiff-16384x16384-no-strip.tif", 16384, 16384, "refused a TIFF image of 16384 x 16384"},
        {"ppm-claims-16384x16384.ppm", 16384, 16384, nullptr},
        {"pfm-claims-16384x16384.pfm", 16384, 16384, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> bytes = CorpusFile(c.file);
        ASSERT_FALSE(bytes.empty());
        TextureFileImage info;
        ASSERT_TRUE(ReadTextureFileInfo(bytes.data(), bytes.size(), info));
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);

        TestSupport::ReportCapture capture;
        TextureFileImage image;
        EXPECT_FALSE(ReadTextureFile(bytes.data(), bytes.size(), image));
        EXPECT_TRUE(image.pixels.empty());
        if (c.warning)
        {
            const auto reports = capture.Take();
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].severity, Core::Warning);
            EXPECT_NE(reports[0].text.find(c.warning), std::string::npos) << reports[0].text;
        }
    }
}

TEST(TextureFileLoaderTest, ReadsAGifWithinTheBounds)
{
    const std::vector<uint8_t> bytes = CorpusFile("red-1x1.gif");
    TestSupport::ReportCapture capture;
    TextureFileImage image;
    ASSERT_TRUE(ReadTextureFile(bytes.data(), bytes.size(), image));
    EXPECT_EQ(image.width, 1u);
    EXPECT_EQ(image.height, 1u);
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(capture.Count(), 0u);
}

} // namespace
} // namespace Halvenmark::D3D11
