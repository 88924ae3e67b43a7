#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "Fwd/TextureGenerators/ClearGeneratorNode.h"
#include "Fwd/TextureGenerators/TileSheetGeneratorNode.h"
#include "GeneratorGLTestSupport.h"

// The tile sheet on the software rasteriser, with flat-colour generators as
// its images: which cell each image fills, which cells stay empty, and the
// columns and rows the integer cell size leaves over.
namespace Halvenmark::Fwd::GeneratorTesting {
namespace {

constexpr uint32_t kSheetSide = 64;
constexpr uint32_t kSourceSide = 16;

class TileSheetGeneratorGLTest : public GeneratorGLTest
{
protected:
    void ReleaseNodes() override
    {
        m_sheet.reset();
        m_sources.clear();
    }

    // `count` flat-colour images, each of its own colour; those whose bit
    // is set in `inactive` are switched off.
    TileSheetGeneratorNode& Sheet(uint32_t count, uint32_t inactive = 0)
    {
        // The context still binds the shared quad of the last draw.
        m_context->ClearState();
        ReleaseNodes();
        m_sheet = std::make_unique<LiveGenerator<TileSheetGeneratorNode>>();
        m_sheet->m_width = m_sheet->m_height = int32_t(kSheetSide);
        m_sheet->m_blendMode = 1;
        for (uint32_t i = 0; i < count; ++i)
        {
            auto source = std::make_unique<LiveGenerator<ClearGeneratorNode>>();
            source->m_width = source->m_height = int32_t(kSourceSide);
            const Pixel colour = ColourOf(i);
            for (int c = 0; c < 4; ++c)
                source->m_baseColour[c] = colour[c];
            source->m_settingsChanged = true;
            source->Generate(m_ctx);
            EXPECT_NE(source->GetOutputTexture(), nullptr);
            source->m_enabled = ((inactive >> i) & 1u) == 0;
            m_sheet->m_tileImages.AddNode(source.get());
            m_sources.push_back(std::move(source));
        }
        return *m_sheet;
    }
    static Pixel ColourOf(uint32_t i)
    {
        return {0.25f * float(i % 4 + 1), 0.25f * float(i / 4 % 4), 0.125f * float(i % 3 + 1), 1.0f};
    }
    Image Generated()
    {
        m_sheet->m_settingsChanged = true;
        m_sheet->Generate(m_ctx);
        D3D11::RenderTarget* target = m_sheet->GetOutputTarget();
        EXPECT_NE(target, nullptr);
        return target ? ReadTarget(*target) : Image{};
    }
    // Every pixel shows the colour of its cell's image, or nothing.
    void ExpectCells(const Image& image, uint32_t count, uint32_t inactive)
    {
        const uint32_t side = std::max(TileSheetGeneratorNode::GridSide(count), 1u);
        const uint32_t cellWidth = kSheetSide / side, cellHeight = kSheetSide / side;
        ExpectImage(image,
                    [&](uint32_t x, uint32_t y, uint32_t, Pixel& want) {
                        const uint32_t column = x / cellWidth, row = y / cellHeight;
                        const uint32_t index = row * side + column;
                        want = {0.0f, 0.0f, 0.0f, 0.0f};
                        if (column < side && row < side && index < count && ((inactive >> index) & 1u) == 0)
                            want = ColourOf(index);
                        return true;
                    },
                    kByteTolerance);
    }

    std::unique_ptr<TileSheetGeneratorNode> m_sheet;
    std::vector<std::unique_ptr<ClearGeneratorNode>> m_sources;
};

TEST_F(TileSheetGeneratorGLTest, ImagesFillTheirCellsRowByRow)
{
    if (NoDevice())
        GTEST_SKIP();
    const struct
    {
        const char* name;
        uint32_t count;
        uint32_t inactive;
        int32_t drawn;
    } cases[] = {
        {"one image fills the output", 1, 0, 1},
        {"two share the top row of a 2 x 2 grid", 2, 0, 2},
        // 64 / 3 = 21: the last column and row stay empty.
        {"five use 3 + 2 cells of a 3 x 3 grid", 5, 0, 5},
        {"an inactive image leaves its cell empty and keeps its place", 3, 0b010, 2},
        {"no images: transparent black", 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Sheet(c.count, c.inactive);
        const Image image = Generated();
        EXPECT_EQ(m_sheet->m_tilesDrawn, c.drawn);
        ExpectCells(image, c.count, c.inactive);
    }
    // The leftover column and row of the 3 x 3 grid.
    Sheet(9);
    const Image nine = Generated();
    for (uint32_t i = 0; i < kSheetSide; ++i)
    {
        EXPECT_EQ(nine.At(kSheetSide - 1, i)[3], 0.0f) << i;
        EXPECT_EQ(nine.At(i, kSheetSide - 1)[3], 0.0f) << i;
    }
    EXPECT_EQ(nine.At(62, 62), ColourOf(8));
}

TEST_F(TileSheetGeneratorGLTest, TransformMovesTheSampledAreaInsideTheCell)
{
    if (NoDevice())
        GTEST_SKIP();
    // A sheet of two images (top left and top right) is the one image of a
    // second sheet. Moved right by 0.5 in pattern units, the second sheet
    // samples u - 0.25: the left image reaches three quarters across, and
    // left of the moved image the clamped edge repeats it.
    Sheet(2);
    (void)Generated();
    auto outer = std::make_unique<LiveGenerator<TileSheetGeneratorNode>>();
    outer->m_width = outer->m_height = int32_t(kSheetSide);
    outer->m_blendMode = 1;
    outer->m_tileImages.AddNode(m_sheet.get());
    const struct
    {
        float shift;
        uint32_t firstRightColumn;
    } cases[] = {{0.0f, 32}, {0.5f, 48}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shift);
        outer->m_worldMatrix.m[3][0] = c.shift;
        outer->m_settingsChanged = true;
        outer->Generate(m_ctx);
        ASSERT_NE(outer->GetOutputTarget(), nullptr);
        const Image image = ReadTarget(*outer->GetOutputTarget());
        ExpectImage(image,
                    [&](uint32_t x, uint32_t y, uint32_t, Pixel& want) {
                        // Texels that filtering mixes at the seams are skipped.
                        if (x + 2 >= c.firstRightColumn && x <= c.firstRightColumn + 1)
                            return false;
                        if (y >= 30 && y <= 33)
                            return false;
                        want = y >= 32 ? Pixel{0.0f, 0.0f, 0.0f, 0.0f} : ColourOf(x < c.firstRightColumn ? 0 : 1);
                        return true;
                    },
                    kByteTolerance);
    }
    outer.reset();
}

} // namespace
} // namespace Halvenmark::Fwd::GeneratorTesting
