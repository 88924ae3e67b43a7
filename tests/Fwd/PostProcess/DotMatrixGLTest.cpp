/*
 * Draws small images of uniform cells through the dot matrix node and compares the layer read back
 * with values worked out on the CPU. Run is the common path: it fills the layer, executes the node
 * and reads the result from the same layer. Settings stay on the fixture's node between runs, so
 * later parts of a test build on earlier ones. The tile image goes in as a plain pointer, and the
 * tests that set one take it out again before their own reference ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Fwd/PostProcess/Stylisation/DotMatrixPostProcess.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/Render/BaseShader.h"

// The dot matrix on the software rasteriser: procedural dots against the
// cell arithmetic done on the CPU, tiles and sheet tiles read at the cells'
// centres.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::DotMatrixGLTests {
namespace {

using StylisationTesting::ExpectImagesNear;
using StylisationTesting::Image;
using StylisationTesting::Texel;
using StylisationTesting::TexelsNear;

// The node's resolution counts rows of cells, so a test must set it to image height / kCell for
// its cells to match those of CellImage: 16 pixels need 2 rows.
constexpr uint32_t kCell = 8;

// An image of kCell-pixel cells, cell (i, j) coloured colourOf(i, j).
template <typename ColourOf>
Image CellImage(uint32_t across, uint32_t down, ColourOf colourOf)
{
    Image image(across * kCell, down * kCell, {0, 0, 0, 0});
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            image.Set(x, y, colourOf(x / kCell, y / kCell));
    return image;
}

// The procedural dots of an image of uniform cells, `rows` cells down.
Image ProceduralDots(const Image& input, float rows, int32_t mode)
{
    const float w = float(input.width), h = float(input.height);
    // Cells are square, so the count across follows the aspect ratio: 2 rows on 32 x 16 pixels
    // give 4 across. It need not be whole.
    const float gx = rows * w / h, gy = rows;
    // Bit 1 of the mode turns scaling by brightness on, bit 0 the cell's colour. A factor of 0
    // makes the matching mix below yield plain 1.
    const float es = (mode & 2) ? 1.0f : 0.0f, ec = (mode & 1) ? 1.0f : 0.0f;
    Image out(input.width, input.height, {0, 0, 0, 0});
    for (uint32_t y = 0; y < input.height; ++y)
        for (uint32_t x = 0; x < input.width; ++x)
        {
            // Pixel centres in units of cells: on a 32-pixel row of 4 cells, x = 8 gives 8.5 / 32
            // * 4 = 1.0625, which is in cell 1.
            const float fx = (float(x) + 0.5f) / w * gx, fy = (float(y) + 0.5f) / h * gy;
            const float kx = std::floor(fx), ky = std::floor(fy);
            // One texel at the cell's centre stands for the whole cell, cell 1 of that row reading
            // pixel 12. That is exact only because the input's cells are uniform.
            const Texel s = input.At(uint32_t((kx + 0.5f) / gx * w), uint32_t((ky + 0.5f) / gy * h));
            const float brightness = (s[0] + s[1] + s[2]) / 3.0f;
            // Without scaling z is 1; with it z is the brightness. The lower bound keeps the
            // divisions below finite for a black cell.
            const float z = std::clamp(1.0f + es * (brightness - 1.0f), 1e-5f, 1.0f);
            // Dividing by z shrinks the dot: at brightness 0.5 a pixel 0.2 from the centre counts
            // as 0.4 away.
            const float px = (fx - kx - 0.5f) / z, py = (fy - ky - 0.5f) / z;
            // The size of one pixel in the dot's scaled units, taking the larger axis. It grows as
            // the dot shrinks, so the soft edge keeps its width in pixels.
            const float e = std::max(gx / (z * w), gy / (z * h));
            const float r = std::sqrt(px * px + py * py);
            // The dot ends at radius 0.45 and fades over sqrt(2) * e inside it. With 8-pixel cells
            // and z = 1, e is 0.125, so coverage is full up to about 0.273 and zero from 0.45.
            const float m = 1.0f - std::clamp((r + std::sqrt(2.0f) * e - 0.45f) / (std::sqrt(2.0f) * e), 0.0f, 1.0f);
            Texel c;
            for (int i = 0; i < 4; ++i)
                c[i] = 1.0f + ec * (s[i] - 1.0f);
            // The mask darkens the colour only; alpha is the same in the dot and in the gap around
            // it.
            out.Set(x, y, {m * c[0], m * c[1], m * c[2], c[3]});
        }
    return out;
}

// A sheet of 4 x 2 tiles of 4 x 4 texels, tile (i, j) a colour of its own.
Texel TileColour(uint32_t i, uint32_t j)
{
    // Red steps by 0.2 and green by 0.5, far more than the comparison tolerance, so one texel is
    // enough to tell which tile a cell shows.
    return {0.1f + 0.2f * float(i), 0.25f + 0.5f * float(j), 0.05f * float(i + j), 1.0f};
}

Image Sheet()
{
    Image sheet(16, 8, {0, 0, 0, 0});
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            sheet.Set(x, y, TileColour(x / 4, y / 4));
    return sheet;
}

class DotMatrixGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        // A skip raised in the base SetUp returns from that function only, so it has to be checked
        // again here before a node is made.
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<DotMatrixPostProcess>();
    }
    void ReleaseEffects() override { m_node.reset(); }

    Image Run(const Image& input)
    {
        FillLayer(input);
        m_node->Execute(m_ctx, &m_manager);
        EXPECT_EQ(LockedTargets(), 1) << "the chain hands on one target";
        return ReadLayer();
    }

    // The texel at the centre of cell (i, j).
    static Texel CellCentre(const Image& image, uint32_t i, uint32_t j)
    {
        // The cell has an even width, so its exact centre lies between two pixels; this takes the
        // one just after it, pixel 12 for cell 1.
        return image.At(i * kCell + kCell / 2, j * kCell + kCell / 2);
    }

    std::unique_ptr<DotMatrixPostProcess> m_node;
};

TEST_F(DotMatrixGLTest, ProceduralDotsFollowTheModes)
{
    if (NoDevice())
        GTEST_SKIP();
    // Black, white and two colours; two rows of cells on a 2:1 image.
    const Texel colours[4] = {{0, 0, 0, 1}, {1, 1, 1, 1}, {0.8f, 0.4f, 0.2f, 0.5f}, {0.2f, 0.6f, 0.9f, 0.75f}};
    // The second row is shifted by two: colours 0, 1, 2, 3 above 2, 3, 0, 1. The differing alphas
    // show whether a mode passes the cell's alpha on.
    const Image input = CellImage(4, 2, [&](uint32_t i, uint32_t j) { return colours[(i + 2 * j) % 4]; });
    m_node->m_resolution.m_currentValue = 2.0f;
    for (int32_t mode : {0, 1, 2, 3})
    {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        m_node->m_mode = mode;
        ExpectImagesNear(Run(input), ProceduralDots(input, 2.0f, mode), 2e-3f);
    }
}

TEST_F(DotMatrixGLTest, FlatDotsAreWhiteOnOpaqueBlack)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_mode = 0;
    m_node->m_resolution.m_currentValue = 2.0f;
    const Image got = Run(CellImage(2, 2, [](uint32_t, uint32_t) { return Texel{0.3f, 0.6f, 0.1f, 0.2f}; }));
    for (uint32_t j = 0; j < 2; ++j)
        for (uint32_t i = 0; i < 2; ++i)
        {
            EXPECT_TRUE(TexelsNear(CellCentre(got, i, j), Texel{1, 1, 1, 1}));
            // A cell's corner pixel is about 0.62 cells from the centre, well outside the 0.45
            // radius. Its alpha is 1 although the input has 0.2, as mode 0 takes nothing from the
            // input's colour.
            EXPECT_TRUE(TexelsNear(got.At(i * kCell, j * kCell), Texel{0, 0, 0, 1}));
        }
}

TEST_F(DotMatrixGLTest, ScaleMakesBlackCellsVanish)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_mode = DotMatrixPostProcess::kModeScale;
    m_node->m_resolution.m_currentValue = 1.0f;
    const Image got = Run(CellImage(2, 1, [](uint32_t i, uint32_t) { return i == 0 ? Texel{0, 0, 0, 1} : Texel{1, 1, 1, 1}; }));
    // No pixel centre falls on the cell's centre: the nearest is 0.0625 cells off on each axis. In
    // the CPU model z = 1e-5 turns that into a distance of about 8839, so even this pixel is left
    // uncovered.
    const float black = CellCentre(got, 0, 0)[0];
    EXPECT_LT(black, 1e-3f);
    EXPECT_TRUE(TexelsNear(CellCentre(got, 1, 0), Texel{1, 1, 1, 1}));
}

TEST_F(DotMatrixGLTest, TileImageTakesTheCellColour)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<D3D11::Texture> tile = MakeTexture(Image(8, 8, {0.5f, 0.25f, 1.0f, 0.5f}));
    m_node->SetTileImage(tile.Get());
    m_node->m_mode = DotMatrixPostProcess::kModeColour;
    m_node->m_resolution.m_currentValue = 1.0f;
    const Image got = Run(CellImage(2, 1, [](uint32_t i, uint32_t) {
        return i == 0 ? Texel{1, 1, 1, 1} : Texel{0.5f, 1.0f, 0.5f, 0.8f};
    }));
    // The tile's colour times its alpha, times the cell's colour.
    const Texel want[2] = {{0.25f, 0.125f, 0.5f, 0.5f}, {0.125f, 0.125f, 0.25f, 0.4f}};
    // For the second cell: red 0.5 * 0.5 * 0.5 = 0.125, green 0.25 * 0.5 * 1 = 0.125, alpha 0.5 *
    // 0.8 = 0.4.
    for (uint32_t i = 0; i < 2; ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(CellCentre(got, i, 0)[c], want[i][c], 1e-4f) << "cell " << i << " channel " << c;
    // The node belongs to the fixture and outlives the local texture reference, so the pointer is
    // cleared first.
    m_node->SetTileImage(nullptr);
}

TEST_F(DotMatrixGLTest, SheetLayoutsPickTheirTiles)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<D3D11::Texture> sheet = MakeTexture(Sheet());
    m_node->SetTileImage(sheet.Get());
    m_node->m_mode = 0;
    m_node->m_useTileSheet = 1;
    m_node->m_tilesAcross = 4;
    m_node->m_tilesDown = 2;
    m_node->m_resolution.m_currentValue = 4.0f;

    SCOPED_TRACE("by colour");
    // Brightness 0 is tile 0, 0.5 is n = 4, tile (0, 1), and 1 wraps to 0.
    const float greys[3] = {0.0f, 0.5f, 1.0f};
    const uint32_t wantRow[3] = {0, 1, 0};
    m_node->m_tileLayout = DotMatrixPostProcess::kLayoutByColour;
    Image got = Run(CellImage(6, 4, [&](uint32_t i, uint32_t) {
        const float g = greys[i % 3];
        return Texel{g, g, g, 1};
    }));
    // The tiles are numbered along the rows, so n = 4 on a sheet four across is column 0 of row 1.
    // All three greys land in column 0 and differ by row only.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(TexelsNear(CellCentre(got, i, 0), TileColour(0, wantRow[i]))) << "grey " << greys[i];

    SCOPED_TRACE("like sheet");
    m_node->m_tileLayout = DotMatrixPostProcess::kLayoutLikeSheet;
    const Image plain = CellImage(6, 4, [](uint32_t, uint32_t) { return Texel{1, 1, 1, 1}; });
    got = Run(plain);
    // The sheet repeats across the cells: cell (5, 3) shows tile (1, 1).
    for (uint32_t j = 0; j < 4; ++j)
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_TRUE(TexelsNear(CellCentre(got, i, j), TileColour(i % 4, j % 2))) << "cell " << i << ", " << j;

    SCOPED_TRACE("random");
    m_node->m_tileLayout = DotMatrixPostProcess::kLayoutRandom;
    m_ctx.m_time = 1.0f;
    const Image first = Run(plain);
    m_ctx.m_time = 2.5f;
    const Image second = Run(plain);
    // Only the time changed between the runs, so a tolerance of zero demands a choice of tiles
    // that does not flicker.
    ExpectImagesNear(second, first, 0.0f);
    for (uint32_t j = 0; j < 4; ++j)
        for (uint32_t i = 0; i < 6; ++i)
        {
            // Which tile a cell gets is left open; it must only be one of the eight, not a blend
            // of neighbours.
            bool isTile = false;
            for (uint32_t t = 0; t < 8; ++t)
                isTile = isTile || TexelsNear(CellCentre(first, i, j), TileColour(t % 4, t / 4));
            EXPECT_TRUE(isTile) << "cell " << i << ", " << j;
        }
    m_node->SetTileImage(nullptr);
}

TEST_F(DotMatrixGLTest, ZeroResolutionAndEmptySheetStayFinite)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input(16, 16, {0.2f, 0.5f, 0.3f, 1});
    m_node->m_resolution.m_currentValue = 0.0f;
    m_node->m_mode = 3;
    // One row of cells.
    ExpectImagesNear(Run(input), ProceduralDots(input, 1.0f, 3), 2e-3f);

    Core::Ref<D3D11::Texture> sheet = MakeTexture(Sheet());
    m_node->SetTileImage(sheet.Get());
    m_node->m_useTileSheet = 1;
    m_node->m_tilesAcross = 0;
    m_node->m_tilesDown = 0;
    for (int32_t layout : {0, 1, 2})
    {
        m_node->m_tileLayout = layout;
        const Image got = Run(input);
        // Just finiteness is asked of a sheet of 0 x 0 tiles: a division by that count would show
        // up here as an infinity or a NaN.
        for (float v : got.texels)
            ASSERT_TRUE(std::isfinite(v)) << "layout " << layout;
    }
    m_node->SetTileImage(nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd::DotMatrixGLTests
