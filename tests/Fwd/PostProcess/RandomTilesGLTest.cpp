/*
 * Checks the static grid and delay arithmetic without a device, then runs the node on a layer and
 * reads the layer back. Run executes the node once per call, so consecutive calls act as
 * consecutive frames and the node's history carries over between them. ConnectDelayImage supplies
 * the image that turns the history on; an earlier source must be unlinked before it is called
 * again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "Fwd/PostProcess/Warp/RandomTilePostProcess.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"

// The random tiles on the software rasteriser: the tile grid and its
// wrapping among whole tiles, and the delays drawn from the node's own
// history under a delay image.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::RandomTilesGLTests {
namespace {

using StylisationTesting::Image;

TEST(RandomTilesTest, TheGridCountsPartialTilesAndWrapsAmongWholeOnes)
{
    // On 20 x 8 with tiles of 8, three columns are counted, the last one partial, and two are
    // whole. Sizes are rounded and kept to at least 1: 7.6 gives 8 and 0.2 gives 1. Given counts
    // are kept instead, so 3 across yields tiles of 6 with 2 pixels left over, and 50 across
    // yields tiles of 1, of which 20 fit. A count of 0 acts as 1.
    const struct
    {
        uint32_t width, height;
        bool useNumTiles;
        float sizeX, sizeY, numX, numY;
        RandomTilePostProcess::TileGrid grid;
    } cases[] = {
        {20, 8, false, 8, 8, 0, 0, {8, 8, 3, 1, 2, 1}},
        {20, 8, false, 7.6f, 0.2f, 0, 0, {8, 1, 3, 8, 2, 8}},
        // A tile larger than the image leaves no whole tile: it wraps on
        // itself.
        {20, 8, false, 30, 30, 0, 0, {30, 30, 1, 1, 1, 1}},
        {20, 8, true, 0, 0, 3, 0, {6, 8, 3, 1, 3, 1}},
        {20, 8, true, 0, 0, 50, 9, {1, 1, 50, 9, 20, 8}},
    };
    for (const auto& c : cases)
    {
        const RandomTilePostProcess::TileGrid got =
            RandomTilePostProcess::GridOf(c.width, c.height, c.useNumTiles, c.sizeX, c.sizeY, c.numX, c.numY);
        SCOPED_TRACE(testing::Message() << c.sizeX << " " << c.numX);
        EXPECT_EQ(got.tileX, c.grid.tileX);
        EXPECT_EQ(got.tileY, c.grid.tileY);
        EXPECT_EQ(got.countX, c.grid.countX);
        EXPECT_EQ(got.countY, c.grid.countY);
        EXPECT_EQ(got.wholeX, c.grid.wholeX);
        EXPECT_EQ(got.wholeY, c.grid.wholeY);
    }
    // A range of 0.01 still gives one delay and 0.005 gives none. A negative range stops at 0
    // instead of wrapping round in the unsigned result.
    EXPECT_EQ(RandomTilePostProcess::DelayCount(0.01f), 1u);
    EXPECT_EQ(RandomTilePostProcess::DelayCount(0.005f), 0u);
    EXPECT_EQ(RandomTilePostProcess::DelayCount(5.0f), 5u);
    EXPECT_EQ(RandomTilePostProcess::DelayCount(-1.0f), 0u);
    RandomTilePostProcess node;
    Core::Envelope* envelopes[12] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 12), 10);
    EXPECT_EQ(envelopes[2], &node.m_tileSizeX);
    EXPECT_EQ(envelopes[9], &node.m_gapWidth);
    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(node.GetInputs(inputs, 8), 5);
    EXPECT_EQ(inputs[3], &node.m_imageSources);
    EXPECT_EQ(inputs[4], &node.m_frameDelayInput);
}

class RandomTilesGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void ReleaseEffects() override
    {
        // The tiles go first because they link to the delay source, which in turn holds a plain
        // pointer to the delay image.
        m_tiles.reset();
        m_delaySource.reset();
        m_delayImage.Reset();
    }
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_tiles = std::make_unique<RandomTilePostProcess>();
        m_tiles->m_tileSizeX.m_currentValue = 8.0f;
        m_tiles->m_tileSizeY.m_currentValue = 8.0f;
    }

    Image Run(const Image& input)
    {
        FillLayer(input);
        m_renderDevice->SetViewport(0, 0, input.width, input.height);
        m_tiles->Execute(m_ctx, &m_manager);
        return ReadLayer();
    }

    // A source active all along whose image is flat with this red: the
    // delay image.
    void ConnectDelayImage(float red)
    {
        // m_delayImage keeps the texture alive for the source, which gets just the raw pointer.
        m_delayImage = MakeTexture(Image(4, 4, {red, 0, 0, 1}));
        // Assigning here destroys the previous source, so its link must already be gone from
        // m_delayImageInput.
        m_delaySource = std::make_unique<BaseGeneratorNode>();
        m_delaySource->m_endTime = 100000;
        m_delaySource->m_outputTexture = m_delayImage.Get();
        m_tiles->m_delayImageInput.AddNode(m_delaySource.get());
    }

    static Image Ramp(uint32_t width, uint32_t height)
    {
        Image image(width, height, {0, 0, 0, 1});
        // Neighbouring pixels differ by 1/32, far more than the 1e-5 tolerance, so a shift by a
        // single pixel fails.
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                image.Set(x, y, {float(x) / 32.0f, float(y) / 32.0f, 0.0f, 1.0f});
        return image;
    }

    std::unique_ptr<RandomTilePostProcess> m_tiles;
    std::unique_ptr<BaseGeneratorNode> m_delaySource;
    Core::Ref<D3D11::Texture> m_delayImage;
};

TEST_F(RandomTilesGLTest, WithoutImagesWholeTilesShowThemselvesAndThePartialTileTheFirstColumn)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = Ramp(20, 8);
    const Image shown = Run(input);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 20; ++x)
        {
            // Columns 16 to 19 belong to the partial third tile. Its index 2 wraps among two whole
            // tiles to tile 0, so column 17 shows column 1.
            const uint32_t from = x < 16 ? x : x - 16;
            EXPECT_NEAR(shown.At(x, y)[0], input.At(from, y)[0], 1e-5f) << x << ", " << y;
            EXPECT_NEAR(shown.At(x, y)[1], input.At(from, y)[1], 1e-5f) << x << ", " << y;
        }
    // One target stays locked when there is no history; the next test measures its history against
    // this count.
    EXPECT_EQ(LockedTargets(), 1);
    // Gaps darken the first rows and columns of every tile.
    m_tiles->m_gapWidth.m_currentValue = 1.0f;
    const Image gapped = Run(input);
    // With tiles of 8 and a gap of 1, x = 8 is the first column of the second tile and y = 0 a
    // first row. Pixel (9, 3) lies inside the tile and keeps its colour.
    EXPECT_EQ(gapped.At(8, 3)[0], 0.0f);
    EXPECT_EQ(gapped.At(9, 0)[0], 0.0f);
    EXPECT_NEAR(gapped.At(9, 3)[0], input.At(9, 3)[0], 1e-5f);
}

TEST_F(RandomTilesGLTest, DelayOneIsTheCurrentFrameAndOlderDelaysComeFromTheHistory)
{
    if (NoDevice())
        GTEST_SKIP();
    // The frame number is stored in red as thousandths, so rounding red * 1000 tells which frame a
    // pixel came from.
    auto frame = [](int32_t f) { return Image(16, 8, {float(f) / 1000.0f, 0.0f, 0.0f, 1.0f}); };
    // Every tile's delay is trunc(0.5 x 2) = 1.
    ConnectDelayImage(0.5f);
    m_tiles->m_delayRange.m_currentValue = 2.0f;
    Image shown;
    for (int32_t f = 0; f < 4; ++f)
        shown = Run(frame(f));
    EXPECT_EQ(std::lround(shown.At(3, 3)[0] * 1000.0f), 3);
    // Four frames have run but two are kept: the range of 2 bounds the history. Each kept frame
    // holds one locked target on top of the usual one, which makes 3.
    EXPECT_EQ(m_tiles->HistoryCount(), 2u);
    EXPECT_EQ(LockedTargets(), 3);
    // trunc(1 x 2) = 2: the frame before.
    m_tiles->m_delayImageInput.RemoveNode(m_delaySource.get());
    ConnectDelayImage(1.0f);
    shown = Run(frame(4));
    EXPECT_EQ(std::lround(shown.At(12, 5)[0] * 1000.0f), 3);
    // 0.01 already gives one delay, and without a delay image the history
    // goes.
    m_tiles->m_delayRange.m_currentValue = 0.01f;
    (void)Run(frame(5));
    EXPECT_EQ(m_tiles->HistoryCount(), 1u);
    m_tiles->m_delayImageInput.RemoveNode(m_delaySource.get());
    (void)Run(frame(6));
    EXPECT_EQ(m_tiles->HistoryCount(), 0u);
    // Dropping the history also gives its targets back.
    EXPECT_EQ(LockedTargets(), 1);
}

} // namespace
} // namespace Halvenmark::Fwd::RandomTilesGLTests
