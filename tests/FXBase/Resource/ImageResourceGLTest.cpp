/*
 * Checks image resources against a real Direct3D 11 device: pixels are encoded into a temporary
 * folder, imported through the registry's image importer, and the texture description and
 * thumbnail are compared with the source pixels. The fixture makes its own document and factories
 * the current ones, because importers come from the registry and images created from a texture
 * register with the current document. Reference counts are compared along the way, since the
 * device looks for leftover textures when a test ends. The last test saves an image, cuts its file
 * short and reads the saved text back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/Image/JPEGFile.h"
#include "Core/Image/PNGFile.h"
#include "Core/System/StringUtils.h"
#include "D3D11/D3D11TestDevice.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/Resource/DummyResource.h"
#include "FXBase/Resource/ImageResourceDevice.h"
#include "FXBase/Resource/ImageResourceTestSupport.h"
#include "FXBase/Resource/ResourceManager.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXBase {
namespace {

using Platform::Gpu::Format;
using TestSupport::ReportCapture;
using TestSupport::TempFolder;

// 0xAARRGGBB, as thumbnails hold their pixels.
uint32_t Argb(const uint8_t* rgba)
{
    // The input is in R, G, B, A byte order, so the bytes 01 02 03 04 give 0x04010203. Each
    // shifted byte is widened to uint32_t first, because an alpha of 0x80 or more shifted by 24
    // would not fit a signed int.
    return uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
}

// Compares the four channels one by one, alpha included, so a small step in a high channel does
// not count as a huge difference of the whole word. With a tolerance of 6, 0xFFDC1E28 matches
// 0xFFD91E28 but not 0xFFD51E28, whose red is 7 lower.
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

class ImageResourceGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // TearDown still runs after this early return, so it has to cope with a null document and
        // null factories; resetting either is harmless.
        if (IsSkipped() || NoDevice())
            return;
        m_factories = Testing::MakePlayerFactories();
        m_document = std::make_unique<Document>();
        Document::SetCurrent(m_document.get());
    }
    void TearDown() override
    {
        // Images and their textures go before the device checks for
        // leftovers.
        m_document.reset();
        m_factories = nullptr;
        FactoryManager::ResetInstance();
        D3D11GLTest::TearDown();
    }

    // Takes tightly packed 8-bit RGBA rows and returns the path of the written file. The buffer is
    // twice the raw size plus 1024 bytes, so tiny images still have room for the PNG chunks. The
    // size goes into Encode as the capacity and comes back as the number of bytes to write.
    std::string WritePng(const std::string& name, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height)
    {
        Core::PNGFile png;
        EXPECT_TRUE(png.SetImage(rgba.data(), width, height, 8, 4));
        std::vector<uint8_t> buffer(rgba.size() * 2 + 1024);
        size_t size = buffer.size();
        EXPECT_TRUE(png.Encode(buffer.data(), size));
        return m_temp.Write(name, std::string(buffer.begin(), buffer.begin() + std::ptrdiff_t(size)));
    }
    // The three-channel counterpart of WritePng. JPEG is lossy, so tests compare its pixels
    // through Near and not for equality.
    std::string WriteJpeg(const std::string& name, std::vector<uint8_t> rgb, int32_t width, int32_t height)
    {
        Core::JPEGFile jpeg;
        EXPECT_TRUE(jpeg.SetImage(rgb.data(), width, height, 8, 3));
        std::vector<uint8_t> buffer(rgb.size() * 2 + 4096);
        size_t size = buffer.size();
        EXPECT_TRUE(jpeg.Encode(buffer.data(), size, 95, 1, false));
        return m_temp.Write(name, std::string(buffer.begin(), buffer.begin() + std::ptrdiff_t(size)));
    }

    // Imports through a registry importer; the importer is kept by the
    // image alone afterwards.
    bool Import(const std::string& path, Core::Ref<Resource>& out)
    {
        Core::Ref<LoadImage> importer = Testing::MakeImageImporter(path);
        EXPECT_TRUE(importer);
        // After a success two references are expected, the local one here and the one the image
        // holds, so the image is the sole owner once this function returns. After a failure the
        // result is null and only the local one is left.
        const bool imported = importer->Import(out);
        // Whatever the answer, only the caller's result may hold the importer.
        EXPECT_EQ(importer->GetRefCount(), out ? 2 : 1);
        return imported;
    }

    // Fills the texture with one colour. The lowest byte of the word is red, as R8G8B8A8 stores it
    // first, so 0xFF0000FF is opaque red and shows in a thumbnail as 0xFFFF0000. The caller gets
    // the only reference.
    Core::Ref<D3D11::Texture> MakeTexture(uint32_t width, uint32_t height, uint32_t rgba)
    {
        std::vector<uint32_t> texels(size_t(width) * height, rgba);
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R8G8B8A8_Unorm, false, texels.data(), width * 4));
        return texture;
    }

    TempFolder m_temp;
    Core::Ref<FactoryManager> m_factories;
    std::unique_ptr<Document> m_document;
};

TEST_F(ImageResourceGLTest, PngImportsWithItsSizeAndAThumbnailOfItsPixels)
{
    // 64 x 64: the thumbnail is the image, pixel for pixel, alpha included.
    std::vector<uint8_t> rgba(64 * 64 * 4);
    // Alpha falls from 255 to 192 along each row. The colour term i * 7 repeats every 256 bytes,
    // which is one row, so i / 256 adds the row number; without it all rows would be equal and a
    // flipped image would pass. Pixel (1, 0) becomes 28, 35, 42 with alpha 254.
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 - (i / 4) % 64 : i * 7 + i / 256);
    Core::Ref<Resource> out;
    const std::string path = WritePng("pictures/square.png", rgba, 64, 64);
    ASSERT_TRUE(Import(path, out));
    auto* image = ResourceCast<Image>(out.Get());
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->GetTexture(), nullptr);
    EXPECT_EQ(image->GetTexture()->m_desc.width, 64u);
    EXPECT_EQ(image->GetTexture()->m_desc.height, 64u);
    EXPECT_EQ(image->GetName(), Core::GetPathWithoutDrive(path));
    // 64 * 64 * 4 bytes are 16384, which is 16.0 kB.
    EXPECT_EQ(image->GetInfoText(), "64 x 64, RGBA8;\t 16.0 kB");
    const Thumbnail& thumbnail = *image->GetThumbnail();
    ASSERT_EQ(thumbnail.GetWidth(), 64);
    ASSERT_EQ(thumbnail.GetHeight(), 64);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            ASSERT_EQ(thumbnail.GetPixel(x, y), Argb(&rgba[size_t(y * 64 + x) * 4])) << x << "," << y;
    // The bitmap holds the same rows bottom row first.
    ASSERT_NE(thumbnail.GetBitmap(), nullptr);
    // Column 5 stands for its whole row. The colour bytes grow by one per row, so a bitmap stored
    // top row first would already fail at y = 0, where row 63 is expected.
    for (int32_t y = 0; y < 64; ++y)
        ASSERT_EQ(thumbnail.GetBitmap()[y * 64 + 5], thumbnail.GetPixel(5, 63 - y)) << y;

    // 128 x 32 in four vertical stripes: each fills a quarter of the
    // thumbnail's columns, over its whole height.
    const uint32_t stripes[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    std::vector<uint8_t> wide(128 * 32 * 4);
    // The column divided by 32 picks the stripe, and the shift takes its bytes lowest first:
    // 0xFF0000FF is stored as FF 00 00 FF, opaque red.
    for (size_t p = 0; p < 128 * 32; ++p)
        for (int c = 0; c < 4; ++c)
            wide[p * 4 + size_t(c)] = uint8_t(stripes[(p % 128) / 32] >> (8 * c));
    // The result still holds the first image. Replacing it can free that image, so the pointer is
    // fetched again below and the thumbnail reference from above must not be used any more.
    ASSERT_TRUE(Import(WritePng("wide.png", wide, 128, 32), out));
    image = ResourceCast<Image>(out.Get());
    EXPECT_EQ(image->GetTexture()->m_desc.width, 128u);
    EXPECT_EQ(image->GetTexture()->m_desc.height, 32u);
    // Each stripe covers 16 of the 64 thumbnail columns. The sample sits in its middle, column 40
    // for stripe 2, away from the edges where scaling may blend neighbours.
    for (int32_t s = 0; s < 4; ++s)
        for (const int32_t y : {0, 31, 63})
        {
            const auto* bytes = reinterpret_cast<const uint8_t*>(&stripes[s]);
            EXPECT_EQ(image->GetThumbnail()->GetPixel(s * 16 + 8, y), Argb(bytes)) << s << "," << y;
        }
}

TEST_F(ImageResourceGLTest, GreyImagesGiveGreyThumbnails)
{
    std::vector<uint8_t> grey(64 * 64);
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = static_cast<uint8_t>(i * 3 + i / 64);
    Core::PNGFile png;
    // WritePng always encodes four channels, so the one-channel image is encoded by hand.
    ASSERT_TRUE(png.SetImage(grey.data(), 64, 64, 8, 1));
    std::vector<uint8_t> buffer(grey.size() * 2 + 1024);
    size_t size = buffer.size();
    ASSERT_TRUE(png.Encode(buffer.data(), size));
    Core::Ref<Resource> out;
    ASSERT_TRUE(Import(m_temp.Write("grey.png", std::string(buffer.begin(), buffer.begin() + std::ptrdiff_t(size))), out));
    auto* image = ResourceCast<Image>(out.Get());
    ASSERT_EQ(image->GetTexture()->m_desc.format, Format::R8_Unorm);
    for (int32_t y = 0; y < 64; y += 7)
        for (int32_t x = 0; x < 64; x += 5)
        {
            // The one channel has to be spread over red, green and blue with full alpha. Pixel (5,
            // 7) is byte 453, holds (453 * 3 + 7) % 256 = 86 and must show as 0xFF565656.
            const uint32_t g = grey[size_t(y * 64 + x)];
            ASSERT_EQ(image->GetThumbnail()->GetPixel(x, y), 0xFF000000u | g << 16 | g << 8 | g) << x << "," << y;
        }
}

TEST_F(ImageResourceGLTest, JpegImportsWithItsSizeAndAThumbnailOfItsPixels)
{
    // 48 x 96: red above, blue below.
    std::vector<uint8_t> rgb(48 * 96 * 3);
    for (size_t p = 0; p < 48 * 96; ++p)
    {
        // Dividing by the width gives the row, so rows 0 to 47 are red and rows 48 to 95 are blue.
        const bool top = p / 48 < 48;
        rgb[p * 3] = top ? 220 : 20;
        rgb[p * 3 + 1] = 30;
        rgb[p * 3 + 2] = top ? 40 : 200;
    }
    Core::Ref<Resource> out;
    ASSERT_TRUE(Import(WriteJpeg("photo.JPEG", rgb, 48, 96), out));
    auto* image = ResourceCast<Image>(out.Get());
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->GetTexture(), nullptr);
    EXPECT_EQ(image->GetTexture()->m_desc.width, 48u);
    EXPECT_EQ(image->GetTexture()->m_desc.height, 96u);
    const Thumbnail& thumbnail = *image->GetThumbnail();
    ASSERT_EQ(thumbnail.GetWidth(), 64);
    // The samples lie well inside each half, since compression and scaling mix the colours near
    // the seam at row 32. The expected words are the source colours, 220, 30, 40 here and 20, 30,
    // 200 below, with full alpha because JPEG has none.
    EXPECT_TRUE(Near(thumbnail.GetPixel(32, 10), 0xFFDC1E28, 6)) << std::hex << thumbnail.GetPixel(32, 10);
    EXPECT_TRUE(Near(thumbnail.GetPixel(32, 54), 0xFF141EC8, 6)) << std::hex << thumbnail.GetPixel(32, 54);
}

TEST_F(ImageResourceGLTest, MissingOrUnreadableFilesAnswerFalseAndKeepNothing)
{
    std::vector<uint8_t> rgba(16 * 16 * 4, 0x80);
    const std::string good = WritePng("good.png", rgba, 16, 16);
    const std::string bytes = TempFolder::Read(good);
    struct Case
    {
        const char* name;
        std::string contents; // none: the file is missing
        const char* report;
    };
    // Two kinds of failure are told apart: a file that cannot be opened, and one that opens but
    // does not decode. The 20 bytes of header.png end inside the PNG header, after the width and
    // before the height.
    const Case cases[] = {
        {"missing.png", {}, "unable to open texure: "},
        {"garbage.png", "this is not an image", "unable to load texture: "},
        {"cut.png", bytes.substr(0, bytes.size() / 2), "unable to load texture: "},
        {"header.png", bytes.substr(0, 20), "unable to load texture: "},
        {"empty.jpg", "", "unable to load texture: "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The contents of empty.jpg are empty too, but that file must exist, so the name decides
        // which case is left unwritten.
        const std::string path = c.contents.empty() && std::string(c.name) == "missing.png"
                                     ? m_temp / c.name
                                     : m_temp.Write(c.name, c.contents);
        // A fresh capture for each case keeps a report of an earlier one from satisfying the
        // check.
        ReportCapture reports;
        Core::Ref<Resource> out;
        EXPECT_FALSE(Import(path, out));
        EXPECT_EQ(out, nullptr);
        EXPECT_TRUE(reports.Contains(c.report + path));
    }
    // The device check at the end of the test finds no texture left alive.
}

TEST_F(ImageResourceGLTest, SetTextureKeepsTheFirstTextureAndRefusesASecond)
{
    Core::Ref<Resource> out;
    // An empty filename imports an image without a texture, which leaves the slot free for
    // SetTexture.
    ASSERT_TRUE(Import("", out));
    auto* image = ResourceCast<Image>(out.Get());
    Core::Ref<D3D11::Texture> first = MakeTexture(4, 4, 0xFF0000FF);
    Core::Ref<D3D11::Texture> second = MakeTexture(8, 8, 0xFF00FF00);
    ASSERT_TRUE(image->SetTexture(first.Get()));
    // One reference is the local one, the other is the image's.
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_EQ(image->GetThumbnail()->GetPixel(63, 63), 0xFFFF0000u);
    ReportCapture reports;
    EXPECT_FALSE(image->SetTexture(second.Get()));
    EXPECT_TRUE(reports.Contains("image allready created"));
    EXPECT_EQ(image->GetTexture(), first.Get());
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_EQ(second->GetRefCount(), 1);
    // The thumbnail still shows the first texture.
    EXPECT_EQ(image->GetThumbnail()->GetPixel(0, 0), 0xFFFF0000u);
    // This was the last reference to the image, so it goes and gives up its texture; the image
    // pointer is dead from here on.
    out = nullptr;
    EXPECT_EQ(first->GetRefCount(), 1);
}

TEST_F(ImageResourceGLTest, CreateFromTextureTakesTheSmallestFreeId)
{
    ResourceManager& manager = *m_document->GetResourceManager();
    Core::Ref<D3D11::Texture> a = MakeTexture(4, 4, 0xFF0000FF);
    Core::Ref<Image> first = Image::CreateFromTexture("C:\\bake\\first.png", a.Get());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetId(), 1);
    // The texture is a temporary that lives until the end of the statement, so afterwards only the
    // image keeps it alive.
    Core::Ref<Image> second = Image::CreateFromTexture("second", MakeTexture(4, 4, 0xFF00FF00).Get());
    Core::Ref<Image> third = Image::CreateFromTexture("third", MakeTexture(4, 4, 0xFFFF0000).Get());
    ASSERT_TRUE(second && third);
    EXPECT_EQ(third->GetId(), 3);
    // Ids 1 and 3 stay taken, so the next image must fill the gap at 2 and not continue with 4.
    ASSERT_TRUE(manager.RemoveResource(second.Get()));
    second = nullptr;

    Core::Ref<Image> fresh = Image::CreateFromTexture("lightmap\\baked.png", MakeTexture(4, 4, 0xFFFFFFFF).Get());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->GetId(), 2);
    EXPECT_EQ(manager.FindResource(2), fresh.Get());
    EXPECT_EQ(fresh->GetTexture()->GetName(), "lightmap\\baked.png");
    EXPECT_EQ(fresh->GetName(), "lightmap\\baked.png");
    EXPECT_EQ(first->GetName(), "bake\\first.png");
    EXPECT_EQ(fresh->GetImporter()->GetFilename(), "lightmap\\baked.png");
    EXPECT_EQ(fresh->GetImporter()->GetRefCount(), 1);
    // The manager and the caller each hold a reference.
    EXPECT_EQ(fresh->GetRefCount(), 2);
    EXPECT_EQ(fresh->GetThumbnail()->GetPixel(10, 10), 0xFFFFFFFFu);
    EXPECT_EQ(a->GetRefCount(), 2);

    ReportCapture reports;
    EXPECT_FALSE(Image::CreateFromTexture("none", nullptr));
    EXPECT_TRUE(reports.Contains("invalid texture"));
    // The three are the first, the third and the fresh image; the refused call registered nothing.
    EXPECT_EQ(manager.GetNumResources(), 3);
}

TEST_F(ImageResourceGLTest, ATruncatedImageLoadsAsAPlaceholderThroughTheProjectReader)
{
    std::vector<uint8_t> rgba(32 * 32 * 4, 0x40);
    const std::string path = WritePng("cut.png", rgba, 32, 32);
    Core::Ref<Resource> out;
    ASSERT_TRUE(Import(path, out));
    // The id is set by hand because this manager is separate from the document's, and the saved
    // text has to carry one.
    out->SetId(4);
    ResourceManager source;
    source.AddResource(out.Get());
    const std::string text = Testing::SaveToString([&](SaveContext* c) { return source.Save(c); });
    out = nullptr;
    source.Clear();

    const std::string bytes = TempFolder::Read(path);
    // The same name is overwritten, so the saved text now points at the damaged file. The closing
    // chunk of a PNG takes 12 bytes, so a cut of 30 also reaches into the chunk before it.
    m_temp.Write("cut.png", bytes.substr(0, bytes.size() - 30));
    LoadContext context;
    ASSERT_TRUE(context.LoadText(text));
    ReportCapture reports;
    ResourceManager& manager = *m_document->GetResourceManager();
    // One image that fails to load does not fail the whole load; a placeholder takes its entry in
    // the list.
    ASSERT_TRUE(manager.Load(&context));
    ASSERT_EQ(manager.GetNumResources(), 1);
    Resource* placeholder = manager.GetResource(0);
    EXPECT_EQ(placeholder->GetClassId(), DummyResource::kClassId);
    // It writes the image back as it was read.
    EXPECT_EQ(Testing::SaveToString([&](SaveContext* c) { return manager.Save(c); }), text);
}

} // namespace
} // namespace Halvenmark::FXBase
