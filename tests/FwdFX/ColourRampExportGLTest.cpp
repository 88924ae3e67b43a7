/*
 * Each test edits a colour ramp, scripts the answer of the save dialog, runs an export action and
 * decodes the PNG from a temporary folder. The palette is compared with hand-computed blocks, the
 * gradient with the bytes the engine node itself fills in. Both tests need a D3D11 device and skip
 * themselves without one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Core/File/MemStream.h"
#include "Core/Image/PNGLoader.h"
#include "D3D11/D3D11TestDevice.h"
#include "FXBase/Resource/FileDialog.h"
#include "FwdFX/FwdColourRamps.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"
#include "TestSupport/TempFolder.h"

// The colour ramp's two exports through a scripted save dialog: the PNG
// files they write, decoded again.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Edit;
using ColourRampExportGLTest = D3D11::Test::D3D11GLTest;

// Rows follow each other without padding at four bytes a pixel, so pixel (x, y) starts at (y *
// width + x) * 4.
struct Decoded
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

// Gives nullopt for a file that reads as empty, fails to load or is not 32 bits a pixel, so
// callers can index four bytes a pixel once they have a value. The pixels are copied because the
// loader that holds them ends with this function.
std::optional<Decoded> DecodePng(const std::string& path)
{
    std::string bytes = TestSupport::TempFolder::Read(path);
    if (bytes.empty())
        return std::nullopt;
    Core::MemStream stream;
    (void)stream.Open(bytes.data(), bytes.size(), 0);
    Core::PNGLoader loader;
    if (!loader.Load(stream) || loader.GetBitsPerPixel() != 32)
        return std::nullopt;
    Decoded out;
    out.width = loader.GetWidth();
    out.height = loader.GetHeight();
    out.pixels.assign(loader.GetPixels(), loader.GetPixels() + loader.GetPixelBytes());
    return out;
}

// Initialise comes before the edits, and the new control point count before the edit of "Colour
// 2", which does not exist while the ramp has its initial two colours.
TEST_F(ColourRampExportGLTest, ThePaletteDecodesToABlockAControlPoint)
{
    if (NoDevice())
        GTEST_SKIP();
    TestSupport::TempFolder folder;
    FwdColourRamp ramp;
    ASSERT_TRUE(ramp.Initialise());
    Edit(ramp, "Attributes", "Num Control Points", 3);
    Edit(ramp, "Colours", "Colour 0", 0.0f, 1);
    Edit(ramp, "Colours", "Colour 0", 0.0f, 2);
    Edit(ramp, "Colours", "Colour 1", 0.0f, 0);
    Edit(ramp, "Colours", "Colour 2", 0.2f, 2);
    FXBase::ScriptedFileDialog dialog;
    dialog.AddAnswer(folder / "palette.png");
    // The answers are used in order: the first export gets the path, the second gets nullopt,
    // which stands for a cancelled dialog.
    dialog.AddAnswer(std::nullopt);
    ramp.SetFileDialog(&dialog);

    ramp.RunAction(FwdColourRamp::kExportPaletteAction, nullptr);
    ASSERT_EQ(dialog.GetRequests().size(), 1u);
    EXPECT_EQ(dialog.GetRequests()[0].title, "Export Image");
    EXPECT_EQ(dialog.GetRequests()[0].defaultExtension, ".png");
    EXPECT_TRUE(dialog.GetRequests()[0].overwritePrompt);
    const std::optional<Decoded> image = DecodePng(folder / "palette.png");
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 48u);
    ASSERT_EQ(image->height, 16u);
    // The colours start white, so an edit only takes channels down: the first loses green and
    // blue, the second loses red, and the third has blue 0.2 * 255 = 51.
    const std::vector<std::vector<uint8_t>> blocks = {{255, 0, 0, 255}, {0, 255, 255, 255}, {255, 255, 51, 255}};
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 48; ++x)
        {
            const uint8_t* p = &image->pixels[(size_t(y) * 48 + x) * 4];
            // Blocks are 16 pixels wide, so x / 16 picks the control point: x = 15 is still block
            // 0 and x = 16 begins block 1. The assertion stops at the first wrong pixel instead of
            // reporting up to 768 of them.
            ASSERT_EQ(std::vector<uint8_t>(p, p + 4), blocks[x / 16]) << x << ", " << y;
        }

    // A cancelled dialog writes nothing.
    EXPECT_FALSE(ramp.ExportGradient());
    // The single entry is palette.png from the first export.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

TEST_F(ColourRampExportGLTest, TheGradientExportsAsItsTexture)
{
    if (NoDevice())
        GTEST_SKIP();
    TestSupport::TempFolder folder;
    FwdColourRamp ramp;
    ASSERT_TRUE(ramp.Initialise());
    Edit(ramp, "Colours", "Colour 0", 0.0f, 0);
    FXBase::ScriptedFileDialog dialog;
    dialog.AddAnswer(folder / "gradient.png");
    ramp.SetFileDialog(&dialog);
    // The envelopes as the last frame left them.
    Scenegraph::TransformState state;
    ramp.GetNode().UpdateEnvelopes(state, 0.0f, 0);
    ramp.RunAction(FwdColourRamp::kExportGradientAction, nullptr);
    const std::optional<Decoded> image = DecodePng(folder / "gradient.png");
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 512u);
    ASSERT_EQ(image->height, 1u);
    std::vector<uint8_t> expected(512 * 4);
    // The expected bytes come from the same node after the same envelope update, so any difference
    // comes from the export or the PNG round trip.
    ramp.GetNode().FillGradient(expected.data());
    EXPECT_EQ(image->pixels, expected);
    // These two checks keep the comparison from passing on two equally blank images. Red was set
    // to 0 on the first colour only, so it runs from 0 at the left to 255 at pixel 511.
    EXPECT_EQ(expected[0], 0);
    EXPECT_EQ(expected[511 * 4], 255);
}

} // namespace
} // namespace Halvenmark::FwdFX
