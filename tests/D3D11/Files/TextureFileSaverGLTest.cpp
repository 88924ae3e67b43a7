/*
 * Saves a small patterned texture to a temporary folder in several encodings, reads each file back
 * and compares the result with the pattern. MakeTexture uploads the pattern, SaveTextureToFile
 * encodes it, and LoadBack or ReadTextureFile returns the pixels for comparison. Expected values
 * are worked out from the same pattern, allowing for what an encoding drops or rounds. Saves that
 * must fail share one folder, which has to stay empty.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "D3D11/Texture.h"
#include "D3D11/Files/TextureFileLoader.h"
#include "D3D11/Files/TextureFileSaver.h"
#include "D3D11/D3D11TestDevice.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::D3D11::Test {
namespace {

using namespace Platform::Gpu;
using TestSupport::TempFolder;

// An odd width, so a row pitch mistaken for the width shows; every texel
// different, alpha included.
constexpr uint32_t kWidth = 5;
constexpr uint32_t kHeight = 3;

// Rows are packed without padding, 20 bytes each. The factors keep each channel inside a byte: the
// last texel, x = 4 and y = 2, is 200, 160, 120, 195. Larger constants here would wrap in the
// uint8_t casts.
std::vector<uint8_t> Pattern()
{
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    for (uint32_t y = 0; y < kHeight; ++y)
    {
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            uint8_t* p = &pixels[(size_t(y) * kWidth + x) * 4];
            p[0] = uint8_t(40 + x * 40);
            p[1] = uint8_t(60 + y * 50);
            p[2] = uint8_t(200 - x * 20);
            p[3] = uint8_t(255 - (x + y) * 10);
        }
    }
    return pixels;
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class TextureFileSaverGLTest : public D3D11GLTest
{
protected:
    // The format must take four bytes a texel, as the row pitch is fixed at kWidth * 4. EXPECT is
    // used because ASSERT cannot return from a function that yields a value.
    Core::Ref<Texture> MakeTexture(Format format, const std::vector<uint8_t>& pixels)
    {
        Core::Ref<Texture> texture = Core::MakeRefAdopted(new Texture());
        EXPECT_TRUE(texture->Create(kWidth, kHeight, 1, format, false, pixels.data(), kWidth * 4));
        return texture;
    }

    // The file read back through the device layer's own loaders.
    std::vector<uint8_t> LoadBack(const std::string& path)
    {
        Core::Ref<Texture> loaded = Core::MakeRefAdopted(new Texture());
        // A failed load gives an empty vector, which the caller's size or content check then
        // reports.
        if (!loaded->LoadFromFile(path))
            return {};
        EXPECT_EQ(loaded->m_desc.width, kWidth);
        EXPECT_EQ(loaded->m_desc.height, kHeight);
        return Read(*loaded);
    }
};

TEST_F(TextureFileSaverGLTest, EveryEncodingReadsBackAsTheTexture)
{
    TempFolder folder;
    const std::vector<uint8_t> pixels = Pattern();
    Core::Ref<Texture> texture = MakeTexture(Format::R8G8B8A8_Unorm, pixels);
    const struct
    {
        ImageFileFormat format;
        const char* file;
        bool keepsAlpha;
        // The TIFF reader hands back colours multiplied by their alpha.
        bool premultipliedOnRead;
        // JPEG halves the colour resolution of so small an image.
        int tolerance;
    } cases[] = {
        {ImageFileFormat::Png, "a.png", true, false, 0},  {ImageFileFormat::Tga, "a.tga", true, false, 0},
        {ImageFileFormat::Tiff, "a.tif", true, true, 1},  {ImageFileFormat::Dds, "a.dds", true, false, 0},
        {ImageFileFormat::Bmp, "a.bmp", false, false, 0}, {ImageFileFormat::Jpeg, "a.jpg", false, false, 32},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string path = folder / c.file;
        ASSERT_TRUE(SaveTextureToFile(texture.Get(), c.format, path));
        const std::vector<uint8_t> read = LoadBack(path);
        // Stops the test on a size mismatch, since the loop below indexes both vectors by the same
        // i.
        ASSERT_EQ(read.size(), pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i)
        {
            // Rounds i down to its texel and steps to the fourth byte: i = 6 gives 4 + 3 = 7.
            const int alpha = pixels[i - i % 4 + 3];
            // Formats without alpha must read back as opaque. For the multiplied case, red 200
            // with alpha 195 is expected near 200 * 195 / 255 = 152.9, and the tolerance of 1
            // takes up the rounding.
            if (i % 4 == 3)
                EXPECT_EQ(read[i], c.keepsAlpha ? pixels[i] : 255) << i;
            else if (c.premultipliedOnRead)
                EXPECT_NEAR(read[i], pixels[i] * alpha / 255.0, c.tolerance) << i;
            else
                EXPECT_NEAR(read[i], pixels[i], c.tolerance) << i;
        }
    }
}

TEST_F(TextureFileSaverGLTest, EncodingFollowsTheFormatNotTheNameAndBgraIsSwizzled)
{
    TempFolder folder;
    const std::vector<uint8_t> pixels = Pattern();
    std::vector<uint8_t> bgra = pixels;
    // Red and blue trade places, so the texture shows the same colours as the pattern and the
    // saved RGBA pixels can be compared with it directly.
    for (size_t i = 0; i < bgra.size(); i += 4)
        std::swap(bgra[i], bgra[i + 2]);
    Core::Ref<Texture> texture = MakeTexture(Format::B8G8R8A8_Unorm, bgra);
    const std::string path = folder / "frame.exr";
    ASSERT_TRUE(SaveTextureToFile(texture.Get(), ImageFileFormat::Dds, path));
    const std::vector<uint8_t> bytes = FileBytes(path);
    // A DDS file has a 4-byte magic and a 124-byte header before its pixels. Passing this also
    // makes the four-byte read below valid.
    ASSERT_GE(bytes.size(), 128u + pixels.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "DDS ");
    TextureFileImage image;
    ASSERT_TRUE(ReadTextureFile(bytes.data(), bytes.size(), image));
    EXPECT_EQ(image.format, Format::R8G8B8A8_Unorm);
    EXPECT_EQ(image.pixels, pixels);

    // An already readable texture is read in place.
    Core::Ref<Texture> staging = Core::MakeRefAdopted(new Texture());
    ASSERT_TRUE(staging->CreateStaging(kWidth, kHeight, Format::R8G8B8A8_Unorm));
    // The temporary texture lives until the end of this statement, so the copy still has its
    // source.
    m_context->CopyResource(staging->m_texture.Get(), MakeTexture(Format::R8G8B8A8_Unorm, pixels)->m_texture.Get());
    const std::string png = folder / "staging.png";
    ASSERT_TRUE(SaveTextureToFile(staging.Get(), ImageFileFormat::Png, png));
    EXPECT_EQ(LoadBack(png), pixels);
}

TEST_F(TextureFileSaverGLTest, WhatCannotBeSavedWritesNothing)
{
    TempFolder folder;
    TestSupport::ReportCapture reports;
    const std::string path = folder / "x.png";
    EXPECT_FALSE(SaveTextureToFile(nullptr, ImageFileFormat::Png, path));
    Core::Ref<Texture> empty = Core::MakeRefAdopted(new Texture());
    EXPECT_FALSE(SaveTextureToFile(empty.Get(), ImageFileFormat::Png, path));
    const std::vector<float> floats(size_t(kWidth) * kHeight, 0.5f);
    Core::Ref<Texture> floating = Core::MakeRefAdopted(new Texture());
    // A float is four bytes too, so the row pitch matches and only the format differs from the
    // textures that can be saved.
    ASSERT_TRUE(floating->Create(kWidth, kHeight, 1, Format::R32_Float, false, floats.data(), kWidth * 4));
    EXPECT_FALSE(SaveTextureToFile(floating.Get(), ImageFileFormat::Dds, path));
    // A folder that does not exist.
    Core::Ref<Texture> texture = MakeTexture(Format::R8G8B8A8_Unorm, Pattern());
    EXPECT_FALSE(SaveTextureToFile(texture.Get(), ImageFileFormat::Dds, folder / "missing/x.dds"));
    EXPECT_FALSE(SaveTextureToFile(texture.Get(), ImageFileFormat::Tga, folder / "missing/x.tga"));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(reports.Take().empty());
    // Looks at the whole folder, so a leftover under another name or a newly made "missing" folder
    // would show too.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

} // namespace
} // namespace Halvenmark::D3D11::Test
