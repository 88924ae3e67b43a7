/*
 * Runs the image resource on a D3D11 test device: its information line, the compression actions,
 * drawing, the thumbnail, and giving up and adopting textures. The fixture makes a document
 * current and points its export folder into a temporary folder, where compressed files land.
 * Helpers build images from PNG files or straight from texel data, and read results back through
 * staging textures or from disk. Compression takes its output name from the texture's name, so
 * tests set that name, run an action, and then compare the texture, the importer's filename and
 * the exported files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Core/Image/PNGFile.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Resource/ImageResourceDevice.h"
#include "FXBase/Resource/ImageResourceTestSupport.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXBase {
namespace {

using Platform::Gpu::Format;
using TestSupport::ReportCapture;
using TestSupport::TempFolder;

// Owns what the image code reaches through globals, the factories and the current document, and
// keeps the imported images alive for the length of a test.
class ImageActionsGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Returning here leaves the factories and the document empty; TearDown still runs and
        // copes with that, since clearing or resetting empty members does nothing.
        if (IsSkipped() || NoDevice())
            return;
        m_factories = Testing::MakePlayerFactories();
        m_document = std::make_unique<Document>();
        m_document->m_exportFolder = m_temp / "export";
        Document::SetCurrent(m_document.get());
    }
    void TearDown() override
    {
        // Images go first, while the device, the document and the factories still exist. The
        // current document is unset before the object is destroyed so that no dangling pointer
        // stays behind, and the base class comes last because it ends the device's part of the
        // test.
        m_images.clear();
        Document::SetCurrent(nullptr);
        m_document.reset();
        m_factories = nullptr;
        FactoryManager::ResetInstance();
        D3D11GLTest::TearDown();
    }

    std::string WritePng(const std::string& name, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height)
    {
        Core::PNGFile png;
        EXPECT_TRUE(png.SetImage(rgba.data(), width, height, 8, 4));
        // Twice the raw size plus 1 KiB leaves room for data that does not shrink: 1000 x 750
        // texels are 3,000,000 bytes and get a buffer of 6,001,024.
        std::vector<uint8_t> buffer(rgba.size() * 2 + 1024);
        // Goes in as the capacity and comes back as the encoded length, to which the written
        // string is cut.
        size_t size = buffer.size();
        EXPECT_TRUE(png.Encode(buffer.data(), size));
        return m_temp.Write(name, std::string(buffer.begin(), buffer.begin() + std::ptrdiff_t(size)));
    }

    // An image imported from a file, or empty for "".
    FwdFX::Image* Import(const std::string& path)
    {
        Core::Ref<LoadImage> importer = Testing::MakeImageImporter(path);
        Core::Ref<Resource> out;
        EXPECT_TRUE(importer->Import(out));
        auto* image = dynamic_cast<FwdFX::Image*>(out.Get());
        EXPECT_NE(image, nullptr);
        // The list holds the reference that keeps the returned raw pointer valid until TearDown.
        m_images.push_back(out);
        return image;
    }
    // An empty image given a texture of the format, every texel `texel`
    // (bytes of the format's own layout, repeated).
    FwdFX::Image* WithTexture(uint32_t width, uint32_t height, Format format, const std::vector<uint8_t>& data,
                              uint32_t rowPitch)
    {
        FwdFX::Image* image = Import("");
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        // Empty data passes null, for tests that look at size and format but not at texels.
        EXPECT_TRUE(texture->Create(width, height, 1, format, false, data.empty() ? nullptr : data.data(), rowPitch));
        // No file exists under this name. It is there for compression, which turns it into
        // pictures/made_dxt.dds.
        texture->SetName(m_temp / "pictures/made.png");
        EXPECT_TRUE(image->SetTexture(texture.Get()));
        return image;
    }
    // The lowest byte of the value is red: 0xFF336699 gives the bytes 99, 66, 33, FF, so alpha is
    // the top byte.
    FwdFX::Image* Solid(uint32_t width, uint32_t height, uint32_t rgba)
    {
        std::vector<uint8_t> data(size_t(width) * height * 4);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(rgba >> (8 * (i % 4)));
        return WithTexture(width, height, Format::R8G8B8A8_Unorm, data, width * 4);
    }
    // The texture as the GPU decodes it, in RGBA8.
    std::vector<uint8_t> Decoded(D3D11::Texture& texture)
    {
        // The staging texture is RGBA8 whatever the source format, so block-compressed textures
        // come back as four bytes per texel and can be compared with the source array.
        auto staging = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(staging->CreateStaging(texture.m_desc.width, texture.m_desc.height, Format::R8G8B8A8_Unorm));
        EXPECT_TRUE(staging->LoadFromTexture(&texture));
        return Read(*staging);
    }
    static std::string FilenameOf(const Image& image)
    {
        return image.GetImporter()->GetFilename();
    }
    static std::vector<std::string> ActionNames(const Image& image)
    {
        std::vector<NodeAction> actions;
        image.GetActions(actions);
        std::vector<std::string> names;
        for (const NodeAction& action : actions)
            names.push_back(action.name);
        return names;
    }
    // Whatever the export folder holds, as paths below it.
    std::vector<std::string> Exported() const
    {
        std::vector<std::string> files;
        // With the error code a missing export folder ends the loop at once and gives an empty
        // list instead of throwing. Tests rely on this to show that nothing was written.
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(m_temp / "export", error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            if (it->is_regular_file())
                files.push_back(it->path().string());
        return files;
    }

    // Declared first and so destroyed last, after the members that may refer to files in it.
    TempFolder m_temp;
    Core::Ref<FactoryManager> m_factories;
    std::unique_ptr<Document> m_document;
    // References to the images handed out as raw pointers by Import.
    std::vector<Core::Ref<Resource>> m_images;
};

TEST_F(ImageActionsGLTest, InformationLineNamesSizeFormatAndMemory)
{
    struct Case
    {
        uint32_t width, height;
        Format format;
        const char* text;
    };
    // Sizes follow from the format and switch unit at 1024: 24 x 16 x 4 is 1536 bytes, shown as
    // 1.5 kB, and 1000 x 750 x 4 is 3,000,000 bytes, shown as 2.9 MB. Block formats count 4 x 4
    // blocks, so 16 x 16 is 16 blocks: 128 bytes at 8 per block for DXT1 and BC4, 256 at 16 per
    // block for DXT5 and BC7. BGRA8 is listed under the same name as RGBA8.
    const Case cases[] = {
        {64, 64, Format::R8G8B8A8_Unorm, "64 x 64, RGBA8;\t 16.0 kB"},
        {1, 1, Format::R8G8B8A8_Unorm, "1 x 1, RGBA8;\t 4.0 B"},
        {24, 16, Format::R8G8B8A8_Unorm, "24 x 16, RGBA8;\t 1.5 kB"},
        {1024, 1024, Format::R8G8B8A8_Unorm, "1024 x 1024, RGBA8;\t 4.0 MB"},
        {1000, 750, Format::B8G8R8A8_Unorm, "1000 x 750, RGBA8;\t 2.9 MB"},
        {16, 16, Format::BC1_Unorm, "16 x 16, DXT1;\t 128.0 B"},
        {16, 16, Format::BC3_Unorm, "16 x 16, DXT5;\t 256.0 B"},
        {16, 16, Format::BC4_Unorm, "16 x 16, BC4;\t 128.0 B"},
        {16, 16, Format::BC7_Unorm, "16 x 16, BC7;\t 256.0 B"},
        {16, 16, Format::R16G16B16A16_Float, "16 x 16, RGBA16;\t 2.0 kB"},
        {16, 16, Format::R32G32B32A32_Float, "16 x 16, RGBA32;\t 4.0 kB"},
        {16, 16, Format::R8_Unorm, "16 x 16, R8;\t 256.0 B"},
        {16, 16, Format::R16_Float, "16 x 16, R16;\t 512.0 B"},
        {16, 16, Format::R16G16_Float, "16 x 16, RG16;\t 1.0 kB"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        FwdFX::Image* image = WithTexture(c.width, c.height, c.format, {}, 0);
        EXPECT_EQ(image->GetInfoText(), c.text);
    }
    // Without a texture there is nothing to describe, and the line is empty.
    EXPECT_EQ(Import("")->GetInfoText(), "");
}

TEST_F(ImageActionsGLTest, CompressionWritesARoundedDdsUnderTheExportFolder)
{
    std::vector<uint8_t> rgba(size_t(1000) * 750 * 4);
    for (size_t p = 0; p < size_t(1000) * 750; ++p)
    {
        // Both ramps stay within a byte: 999 / 4 and 749 / 3 are each 249.
        rgba[p * 4] = uint8_t(p % 1000 / 4);
        rgba[p * 4 + 1] = uint8_t(p / 1000 / 3);
        rgba[p * 4 + 2] = 90;
        rgba[p * 4 + 3] = 255;
    }
    const std::string path = WritePng("pictures/wide.png", rgba, 1000, 750);
    FwdFX::Image* image = Import(path);
    ASSERT_NE(image->GetTexture(), nullptr);
    // BC7 is missing from the offer, although RunAction accepts it by name.
    const std::vector<std::string> offered = {FwdFX::Image::kCompressDxt1, FwdFX::Image::kCompressDxt5,
                                              FwdFX::Image::kCompressBc4};
    EXPECT_EQ(ActionNames(*image), offered);
    std::vector<NodeAction> actions;
    image->GetActions(actions);
    for (const NodeAction& action : actions)
        EXPECT_EQ(action.flags, (std::array<uint8_t, 4>{1, 0, 1, 1}));

    image->RunAction(FwdFX::Image::kCompressDxt1, nullptr);
    D3D11::Texture* compressed = image->GetTexture();
    ASSERT_NE(compressed, nullptr);
    EXPECT_EQ(compressed->m_desc.format, Format::BC1_Unorm);
    EXPECT_EQ(compressed->m_desc.width, 1000u);
    // Block formats need whole 4 x 4 blocks. The width is 250 blocks already, but 750 rows make
    // 187.5 blocks and are rounded up to 188, which is 752 rows.
    EXPECT_EQ(compressed->m_desc.height, 752u);
    const std::string newName = m_temp / "pictures/wide_dxt.dds";
    EXPECT_EQ(compressed->GetName(), newName);
    EXPECT_EQ(FilenameOf(*image), newName);
    // 250 x 188 blocks of 8 bytes are 376,000 bytes, or 367.2 kB.
    EXPECT_EQ(image->GetInfoText(), "1000 x 752, DXT1;\t 367.2 kB");
    // Already compressed: nothing more is offered.
    EXPECT_TRUE(ActionNames(*image).empty());
    // The thumbnail follows the new texture.
    EXPECT_EQ(image->GetThumbnail()->GetWidth(), 64);

    // The new name is a full path, and that whole path is repeated below the export folder.
    // Joining the two can double a slash, so the path is normalised before it is compared with
    // what the folder holds.
    const std::string written = m_temp / ("export/" + newName);
    ASSERT_EQ(Exported(), std::vector<std::string>{std::filesystem::path(written).lexically_normal().string()});
    auto loaded = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(loaded->LoadFromFile(written));
    EXPECT_EQ(loaded->m_desc.format, Format::BC1_Unorm);
    EXPECT_EQ(loaded->m_desc.width, 1000u);
    EXPECT_EQ(loaded->m_desc.height, 752u);
    // Reading both back shows that the file holds the same texels as the texture now in the image.
    EXPECT_EQ(Read(*loaded), Read(*compressed));
}

TEST_F(ImageActionsGLTest, BlockCompressedImagesOfferNothingAndBC7IsLeftAsItIs)
{
    struct Case
    {
        Format format;
        size_t actions;
    };
    // BC7 is the odd one out: it is block-compressed but still gets the three offers, which then
    // have no effect, as the second half shows.
    const Case cases[] = {
        {Format::BC1_Unorm, 0}, {Format::BC1_Unorm_Srgb, 0}, {Format::BC2_Unorm, 0}, {Format::BC3_Unorm, 0},
        {Format::BC4_Unorm, 0}, {Format::BC5_Unorm, 0},      {Format::BC7_Unorm, 3}, {Format::R8G8B8A8_Unorm, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(uint32_t(c.format));
        FwdFX::Image* image = WithTexture(8, 8, c.format, {}, 0);
        EXPECT_EQ(ActionNames(*image).size(), c.actions);
    }
    FwdFX::Image* bc7 = WithTexture(8, 8, Format::BC7_Unorm, {}, 0);
    // Kept to compare pointers: the image must still hold this very texture after the four
    // actions, and the export folder must stay empty.
    D3D11::Texture* before = bc7->GetTexture();
    for (const char* action : {FwdFX::Image::kCompressDxt1, FwdFX::Image::kCompressDxt5, FwdFX::Image::kCompressBc4,
                               FwdFX::Image::kCompressBc7})
        bc7->RunAction(action, nullptr);
    EXPECT_EQ(bc7->GetTexture(), before);
    EXPECT_EQ(before->m_desc.format, Format::BC7_Unorm);
    EXPECT_TRUE(Exported().empty());
}

TEST_F(ImageActionsGLTest, Dxt5KeepsAlphaBC4KeepsRedAndBC7RunsWhenNamed)
{
    // 16 x 16: red and alpha along x (on one line of colour space within
    // each block, which the single subset of BC7's sixth mode follows),
    // green along y.
    std::vector<uint8_t> rgba(16 * 16 * 4);
    // Red runs from 0 to 240 and alpha from 255 down to 75 in even steps, so across the four
    // columns of a block red rises by 48 while alpha falls by 36.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
        {
            uint8_t* p = &rgba[(y * 16 + x) * 4];
            p[0] = uint8_t(x * 16);
            p[1] = uint8_t(100 + y);
            p[2] = 40;
            p[3] = uint8_t(255 - x * 12);
        }
    // The channel is an index into RGBA, 3 for alpha and 0 for red, and the error is the largest
    // difference allowed per texel in steps of 255. BC4 stores one channel, so red alone can be
    // compared there.
    struct Case
    {
        const char* action;
        Format format;
        int channel; // compared
        int error;
    };
    const Case cases[] = {
        {FwdFX::Image::kCompressDxt5, Format::BC3_Unorm, 3, 4},
        {FwdFX::Image::kCompressBc4, Format::BC4_Unorm, 0, 4},
        {FwdFX::Image::kCompressBc7, Format::BC7_Unorm, 3, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.action);
        FwdFX::Image* image = WithTexture(16, 16, Format::R8G8B8A8_Unorm, rgba, 16 * 4);
        image->RunAction(c.action, nullptr);
        ASSERT_EQ(image->GetTexture()->m_desc.format, c.format);
        const std::vector<uint8_t> decoded = Decoded(*image->GetTexture());
        for (size_t i = 0; i < rgba.size(); i += 4)
            ASSERT_NEAR(decoded[i + size_t(c.channel)], rgba[i + size_t(c.channel)], c.error) << i / 4;
        // The suffix is the same for the three formats, so the name does not tell which one was
        // used.
        EXPECT_EQ(FilenameOf(*image), m_temp / "pictures/made_dxt.dds");
    }
}

TEST_F(ImageActionsGLTest, AFailedOrRefusedCompressionKeepsTheImageAndWritesNothing)
{
    FwdFX::Image* image = Solid(8, 8, 0xFF336699);
    Property* filename = image->GetImporter()->FindProperty("", ResourceImporter::kFilenamePropertyName);
    // Differs from the texture's name, so a compression that updated the importer too early would
    // show up as a changed filename.
    filename->SetValueString("kept.png");
    D3D11::Texture* texture = image->GetTexture();

    // The export folder is a file: the DDS cannot be written.
    m_temp.Write("export", "not a folder");
    {
        ReportCapture reports;
        image->RunAction(FwdFX::Image::kCompressDxt1, nullptr);
        EXPECT_TRUE(reports.Contains("Texture conversion failed"));
    }
    // The conversion must not touch the image until the file is written: same texture, same
    // format, same filename.
    EXPECT_EQ(image->GetTexture(), texture);
    EXPECT_EQ(texture->m_desc.format, Format::R8G8B8A8_Unorm);
    EXPECT_EQ(FilenameOf(*image), "kept.png");

    // A name that climbs out of its folder is refused before anything runs.
    std::filesystem::remove(m_temp / "export");
    // The file standing in for the export folder is gone by now, so the name is the sole reason
    // left for a refusal.
    texture->SetName(m_temp / "pictures/../../escape.png");
    {
        ReportCapture reports;
        image->RunAction(FwdFX::Image::kCompressDxt5, nullptr);
        EXPECT_TRUE(reports.Contains("refusing to compress"));
    }
    EXPECT_EQ(image->GetTexture(), texture);
    EXPECT_EQ(FilenameOf(*image), "kept.png");
    EXPECT_TRUE(Exported().empty());

    // Unknown actions and a missing document do nothing.
    texture->SetName(m_temp / "pictures/made.png");
    // The acceptable name is back, so what stops these two calls is the unknown action and then
    // the missing document, not the path check.
    image->RunAction("Compress to BC9", nullptr);
    Document::SetCurrent(nullptr);
    image->RunAction(FwdFX::Image::kCompressDxt1, nullptr);
    EXPECT_EQ(image->GetTexture(), texture);
    EXPECT_TRUE(Exported().empty());
}

TEST_F(ImageActionsGLTest, CompressedPathsStayInsideTheirFolder)
{
    struct Case
    {
        const char* name;
        const char* exportFolder; // below the temporary folder; "" for none
        bool accepted;
        const char* newName;
        const char* written; // below the export folder, or as it is without one
    };
    // Whether a name is refused depends on its text, not on where it ends up:
    // "pictures/../sky.png" would stay inside the folder and is still turned down. Backslashes
    // survive in the new name, and a trailing slash on the export folder makes no difference.
    const Case cases[] = {
        {"pictures/sky.png", "", true, "pictures/sky_dxt.dds", "pictures/sky_dxt.dds"},
        {"pictures\\sky.png", "out", true, "pictures\\sky_dxt.dds", "pictures/sky_dxt.dds"},
        {"sky.tga", "out/", true, "sky_dxt.dds", "sky_dxt.dds"},
        {"pictures/../sky.png", "out", false, "", ""},
        {"..\\sky.png", "", false, "", ""},
        {"../sky.png", "out", false, "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const bool exported = *c.exportFolder != 0;
        const std::string exportFolder = exported ? m_temp / c.exportFolder : std::string();
        std::string newName, written;
        ReportCapture reports;
        ASSERT_EQ(FwdFX::Image::CompressedPaths(c.name, exportFolder, newName, written), c.accepted);
        if (!c.accepted)
        {
            EXPECT_TRUE(reports.Contains("refusing"));
            // The output strings are checked for accepted names alone.
            continue;
        }
        EXPECT_EQ(newName, c.newName);
        // Outside Windows a backslash is an ordinary character to std::filesystem, so separators
        // are unified before the paths are normalised and compared.
        std::replace(written.begin(), written.end(), '\\', '/');
        const std::string expected = exported ? m_temp / (std::string(c.exportFolder) + "/" + c.written) : c.written;
        EXPECT_EQ(std::filesystem::path(written).lexically_normal(), std::filesystem::path(expected).lexically_normal());
    }
}

TEST_F(ImageActionsGLTest, ApplyDrawsTheTextureAtItsOwnSizePointSampled)
{
    // 16 x 8, every texel different.
    std::vector<uint8_t> rgba(16 * 8 * 4);
    for (uint32_t i = 0; i < 16 * 8; ++i)
    {
        // Red alone tells the 128 texels apart, running from 0 to 254 in steps of 2, so a shift by
        // one texel or a blend of neighbours changes the result.
        rgba[i * 4] = uint8_t(i * 2);
        rgba[i * 4 + 1] = uint8_t(255 - i);
        rgba[i * 4 + 2] = uint8_t(i % 16 * 16);
        rgba[i * 4 + 3] = 255;
    }
    FwdFX::Image* image = WithTexture(16, 8, Format::R8G8B8A8_Unorm, rgba, 16 * 4);
    auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
    ASSERT_TRUE(target->Create(32, 32, Format::R8G8B8A8_Unorm, 1));
    // Clears alpha as well, since pixels outside the image are expected to be zero in the four
    // channels.
    target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    D3D11::RenderTarget* targets[] = {target.Get()};
    // Must be paired with the pop below, so that later drawing does not go to this target.
    ASSERT_TRUE(m_renderDevice->PushRenderTargets(targets, 1, nullptr, false));
    m_renderDevice->SetViewport(0, 0, 32, 32);
    EXPECT_TRUE(image->Apply(nullptr));
    // An image without a texture reports success too, and must draw nothing over the first one,
    // which the pixel comparison would reveal.
    EXPECT_TRUE(Import("")->Apply(nullptr));
    (void)m_renderDevice->PopRenderTargets();

    const std::vector<uint8_t> pixels = Read(*target->m_texture);
    ASSERT_EQ(pixels.size(), 32u * 32 * 4);
    // Centred at its own size: columns 8 to 23, rows 12 to 19.
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
        {
            const bool inside = x >= 8 && x < 24 && y >= 12 && y < 20;
            for (uint32_t c = 0; c < 4; ++c)
            {
                // The offsets are half the space left over: (32 - 16) / 2 = 8 columns and (32 - 8)
                // / 2 = 12 rows. Pixel (8, 12) is texel 0 and pixel (23, 19) is texel 7 * 16 + 15
                // = 127.
                const uint8_t expected = inside ? rgba[((y - 12) * 16 + (x - 8)) * 4 + c] : 0;
                ASSERT_EQ(pixels[(y * 32 + x) * 4 + c], expected) << x << "," << y << " channel " << c;
            }
        }
}

TEST_F(ImageActionsGLTest, ThumbnailIsTheImageAt64SquareWithBitmapRowsBottomUp)
{
    // 128 x 128: red above, blue below.
    std::vector<uint8_t> rgba(128 * 128 * 4);
    for (size_t p = 0; p < 128 * 128; ++p)
    {
        // The edge lies between source rows 63 and 64. Halving the size puts it between thumbnail
        // rows 31 and 32, so no thumbnail row mixes the two colours.
        const bool top = p / 128 < 64;
        rgba[p * 4] = top ? 255 : 0;
        rgba[p * 4 + 2] = top ? 0 : 255;
        rgba[p * 4 + 3] = 255;
    }
    FwdFX::Image* image = Import(WritePng("halves.png", rgba, 128, 128));
    const Thumbnail& thumbnail = *image->GetThumbnail();
    ASSERT_EQ(thumbnail.GetWidth(), 64);
    ASSERT_EQ(thumbnail.GetHeight(), 64);
    ASSERT_NE(thumbnail.GetBitmap(), nullptr);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
        {
            // Thumbnail pixels have red in the third byte and blue in the lowest, the reverse of
            // the values given to Solid.
            const uint32_t expected = y < 32 ? 0xFFFF0000u : 0xFF0000FFu;
            ASSERT_EQ(thumbnail.GetPixel(x, y), expected) << x << "," << y;
            // Row 0 of the bitmap is the bottom row.
            ASSERT_EQ(thumbnail.GetBitmap()[size_t(63 - y) * 64 + size_t(x)], expected) << x << "," << y;
        }
}

TEST_F(ImageActionsGLTest, ReleaseThenAdoptRefillsTheSameWrapper)
{
    FwdFX::Image* image = Solid(8, 8, 0xFF0000FF);
    D3D11::Texture* wrapper = image->GetTexture();
    // Gives up the texture and its view but leaves the wrapper object in the image, so pointers to
    // the wrapper stay valid.
    image->ReleaseTexture();
    EXPECT_EQ(image->GetTexture(), wrapper);
    EXPECT_EQ(wrapper->m_texture, nullptr);
    EXPECT_EQ(wrapper->m_textureView, nullptr);

    // Another texture's GPU objects: the image takes its own references.
    auto other = Core::MakeRefAdopted(new D3D11::Texture);
    std::vector<uint32_t> green(16 * 16, 0xFF00FF00);
    ASSERT_TRUE(other->Create(16, 16, 1, Format::R8G8B8A8_Unorm, false, green.data(), 16 * 4));
    // Reads the reference count by taking a reference and giving it back: AddRef returns the count
    // including the new one, so one is subtracted.
    auto count = [&] {
        const uint32_t after = other->m_texture->AddRef();
        other->m_texture->Release();
        return after - 1;
    };
    const uint32_t before = count();
    // A null view asks the image to make one itself; the texture comes with no other description,
    // so size and format have to be read from it.
    image->AdoptTexture(other->m_texture.Get(), nullptr);
    EXPECT_EQ(image->GetTexture(), wrapper);
    EXPECT_EQ(wrapper->m_texture.Get(), other->m_texture.Get());
    EXPECT_EQ(wrapper->m_desc.width, 16u);
    ASSERT_NE(wrapper->m_textureView, nullptr); // made in the texture's format
    EXPECT_GT(count(), before);
    // The thumbnail has been redrawn from the adopted texture. Green reads the same in both byte
    // orders, so the value matches the one put in.
    EXPECT_EQ(image->GetThumbnail()->GetPixel(10, 10), 0xFF00FF00u);

    // An image without a texture gets a new wrapper, and the given view.
    FwdFX::Image* empty = Import("");
    // With a view given, that view is taken as it is, which the pointer comparison below confirms.
    empty->AdoptTexture(other->m_texture.Get(), other->m_textureView.Get());
    ASSERT_NE(empty->GetTexture(), nullptr);
    EXPECT_EQ(empty->GetTexture()->m_textureView.Get(), other->m_textureView.Get());
    // Both images drop what they took; the caller's references stay its
    // own (the sanitizer sees a release of one it never had).
    empty->ReleaseTexture();
    image->ReleaseTexture();
    // The count may not fall below where it started; a lower value would mean the images released
    // references they had not taken.
    EXPECT_GE(count(), before);
}

} // namespace
} // namespace Halvenmark::FXBase
