/*
 * Checks the layout arithmetic of Tiles by itself, then renders Plasma and Tiles into 64 x 64
 * images and into volumes and compares pixels with values worked out on the CPU. A test takes its
 * node from Plasma() or Tiles(), changes a few settings and passes it to Generated(), which
 * requests a generation and reads the target back. The nodes live in the fixture, so settings and
 * accumulated time carry over from one Generated() call to the next within a test. The palette
 * test depends on that order, and the random tiles take their time from the shared m_ctx.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/TextureGenerators/PlasmaGeneratorNode.h"
#include "Fwd/TextureGenerators/TilesGeneratorNode.h"
#include "GeneratorGLTestSupport.h"
#include "PatternGeneratorReference.h"

// Plasma and Tiles on the software rasteriser with the identity transform,
// against their formulas on the CPU.
namespace Halvenmark::Fwd::GeneratorTesting {
namespace {

// Four whole 16-pixel tiles fit across this side. The random test uses that 4 as a literal, in its
// loops and as the tiles per row for TileShade, so a new side or tile size has to change it there
// too.
constexpr uint32_t kPatternSide = 64;

TEST(TilesGeneratorTest, LayoutFollowsSizesOrCounts)
{
    // tileSize counts when useNumTiles is 0 and numTiles when it is 1. The one not in use stays at
    // 16, so that reading the wrong one shows in the rows where the other is not 16.
    struct Case
    {
        const char* name;
        int32_t useNumTiles;
        float tileSize, numTiles, gap;
        // With tile sizes, count includes a tile cut off by the edge; with tile counts it is the
        // number asked for, at least 1. whole is how many full tiles fit: 1000 counted tiles are
        // one pixel each, so 256 of them do.
        uint32_t size, count, whole;
        // A negative gap comes back as 0, while a fractional one such as 1.5 is kept unrounded.
        float boundGap;
    };
    const Case cases[] = {
        {"16-pixel tiles", 0, 16.0f, 16.0f, 0.0f, 16, 16, 16, 0.0f},
        // Two whole tiles and a third cut at 56 pixels.
        {"100-pixel tiles", 0, 100.0f, 16.0f, 1.5f, 100, 3, 2, 1.5f},
        {"tiles below a pixel", 0, 0.3f, 16.0f, 0.0f, 1, 256, 256, 0.0f},
        {"negative size", 0, -40.0f, 16.0f, 0.0f, 1, 256, 256, 0.0f},
        // 85-pixel tiles, the last column one pixel wide.
        {"three counted tiles", 1, 16.0f, 3.0f, -1.0f, 85, 3, 3, 0.0f},
        {"counted beyond the pixels", 1, 16.0f, 1000.0f, 0.0f, 1, 1000, 256, 0.0f},
        {"no counted tiles", 1, 16.0f, -2.0f, 0.0f, 256, 1, 1, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TilesGeneratorNode node;
        node.m_useNumTiles = c.useNumTiles;
        node.m_tileSizeX.m_currentValue = node.m_tileSizeY.m_currentValue = c.tileSize;
        node.m_numTilesX.m_currentValue = node.m_numTilesY.m_currentValue = c.numTiles;
        node.m_gapWidth.m_currentValue = c.gap;
        const TilesGeneratorNode::Layout layout = node.ComputeLayout(256, 256);
        EXPECT_EQ(layout.tileSizeX, c.size);
        EXPECT_EQ(layout.tileSizeY, c.size);
        EXPECT_EQ(layout.numTilesX, c.count);
        EXPECT_EQ(layout.wholeTilesX, c.whole);
        EXPECT_EQ(layout.wholeTilesY, c.whole);
        EXPECT_FLOAT_EQ(layout.gapWidth, c.boundGap);
    }
}

// Owns the nodes under test. A reference from Plasma() or Tiles() is valid until the same maker is
// called again or ReleaseNodes runs.
class PatternGeneratorGLTest : public GeneratorGLTest
{
protected:
    // Resetting an empty pointer does nothing, so this also serves a test that skipped early or
    // made just one of the nodes.
    void ReleaseNodes() override
    {
        m_plasma.reset();
        m_tiles.reset();
    }
    template <typename T>
    void Prepare(T& node, int32_t blendMode)
    {
        node.m_width = node.m_height = int32_t(kPatternSide);
        node.m_blendMode = blendMode;
    }
    // Replaces the node of an earlier call. The tests pass 1.3 and 0.7 to PatternReference::Plasma
    // as literals, so the two places must change together.
    PlasmaGeneratorNode& Plasma()
    {
        m_plasma = std::make_unique<LiveGenerator<PlasmaGeneratorNode>>();
        Prepare(*m_plasma, 0);
        m_plasma->m_param0.m_currentValue = 1.3f;
        m_plasma->m_param1.m_currentValue = 0.7f;
        m_plasma->m_param2.m_currentValue = 1.0f;
        return *m_plasma;
    }
    // Size and count are both 16: on this image the size gives four tiles a side, while the count
    // would give sixteen tiles of four pixels, so the sampled pixels tell which one is in use.
    TilesGeneratorNode& Tiles()
    {
        m_tiles = std::make_unique<LiveGenerator<TilesGeneratorNode>>();
        Prepare(*m_tiles, 1);
        m_tiles->m_tileSizeX.m_currentValue = m_tiles->m_tileSizeY.m_currentValue = 16.0f;
        m_tiles->m_numTilesX.m_currentValue = m_tiles->m_numTilesY.m_currentValue = 16.0f;
        return *m_tiles;
    }
    // The flag is raised on each call, so a repeat does not rest on a setting having changed. The
    // null check is an EXPECT because the ASSERT macros need a function returning void; a missing
    // target yields an empty image.
    Image Generated(BaseGeneratorNode& node)
    {
        node.m_settingsChanged = true;
        node.Generate(m_ctx);
        D3D11::RenderTarget* target = node.GetOutputTarget();
        EXPECT_NE(target, nullptr);
        return target ? ReadTarget(*target) : Image{};
    }
    // Images of unlike size are different. The comparison is a negated "<=" so that a NaN, for
    // which "<=" is false, counts as a difference.
    static bool Same(const Image& a, const Image& b, float tolerance = 1e-4f)
    {
        if (a.pixels.size() != b.pixels.size())
            return false;
        for (size_t k = 0; k < a.pixels.size(); ++k)
            for (int c = 0; c < 4; ++c)
                if (!(std::fabs(a.pixels[k][c] - b.pixels[k][c]) <= tolerance))
                    return false;
        return true;
    }
    static void ExpectColour(const Pixel& got, const float (&want)[4])
    {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[c], want[c], kByteTolerance) << "channel " << c;
    }

    std::unique_ptr<LiveGenerator<PlasmaGeneratorNode>> m_plasma;
    std::unique_ptr<LiveGenerator<TilesGeneratorNode>> m_tiles;
};

// "Solid" with a white colour writes v in the colour channels.
TEST_F(PatternGeneratorGLTest, PlasmaModesMatchTheirFormulas)
{
    if (NoDevice())
        GTEST_SKIP();
    PlasmaGeneratorNode& plasma = Plasma();
    // 8 and -1 match no case of the reference, which gives 0 for them.
    for (int32_t mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, -1})
    {
        SCOPED_TRACE(mode);
        plasma.m_plasmaMode = mode;
        const Image image = Generated(plasma);
        for (uint32_t i = 0; i < 16; ++i)
        {
            // 37 and 23 share no factor with 64, so the sixteen samples fall in sixteen different
            // columns and rows, beginning with (5, 11) and (42, 34).
            const uint32_t x = (i * 37 + 5) % kPatternSide, y = (i * 23 + 11) % kPatternSide;
            // The pattern point spans about -10 to 10, so a sine of qx or qy runs through some
            // three periods across the image.
            const double qx = 10.0 * (2.0 * PixelU(x, kPatternSide) - 1.0);
            const double qy = 10.0 * (2.0 * PixelV(y, kPatternSide) - 1.0);
            const double want = PatternReference::Plasma(mode, qx, qy, 0.0, 1.3, 0.7);
            EXPECT_NEAR(image.At(x, y)[0], want, kByteTolerance) << "(" << x << ", " << y << ")";
        }
        if (mode >= 8 || mode < 0)
        {
            // The samples above allow kByteTolerance; here each pixel must be exactly 0.
            for (const Pixel& p : image.pixels)
                ASSERT_EQ(p[0], 0.0f);
        }
    }
    // "Param 2" enters no formula.
    plasma.m_plasmaMode = 3;
    // Mode 3 combines the sines of both axes with the radial term, which takes in the other two
    // parameters.
    const Image before = Generated(plasma);
    plasma.m_param2.m_currentValue = 9.0f;
    EXPECT_TRUE(Same(before, Generated(plasma)));
}

// Mode 0 is the one formula with a sine of qz alone, so a wrong slice depth shows directly.
TEST_F(PatternGeneratorGLTest, PlasmaVolumeMatchesItsFormula)
{
    if (NoDevice())
        GTEST_SKIP();
    PlasmaGeneratorNode& plasma = Plasma();
    plasma.m_plasmaMode = 0;
    constexpr uint32_t kSide = 8;
    D3D11::VolumeTextureLease lease = ClearedVolume(kSide, kSide, kSide);
    ASSERT_TRUE(lease);
    D3D11::VolumeTexture* volume = lease.Get();
    plasma.Generate3D(m_ctx, volume);
    const Image image = ReadVolume(*volume);
    for (uint32_t z = 0; z < kSide; z += 3)
        for (uint32_t y = 0; y < kSide; y += 3)
            for (uint32_t x = 0; x < kSide; x += 3)
            {
                // A slice's depth is z / 8 with no half-slice offset: slice 3 gives 10 * (0.75 -
                // 1) = -2.5.
                const double q[3] = {10.0 * (2.0 * PixelU(x, kSide) - 1.0), 10.0 * (2.0 * PixelV(y, kSide) - 1.0),
                                     10.0 * (2.0 * z / double(kSide) - 1.0)};
                EXPECT_NEAR(image.At(x, y, z)[0], PatternReference::Plasma(0, q[0], q[1], q[2], 1.3, 0.7),
                            kByteTolerance)
                    << "(" << x << ", " << y << ", " << z << ")";
            }
}

// With a ramp and "Palette Animation Rate" 0.5 the ramp cycles once in two
// seconds of generation; Reset starts it again; without a ramp the rate
// shows nowhere.
TEST_F(PatternGeneratorGLTest, PlasmaPaletteScrollsTheRamp)
{
    if (NoDevice())
        GTEST_SKIP();
    PlasmaGeneratorNode& plasma = Plasma();
    plasma.m_plasmaMode = 8;
    plasma.m_blendMode = 1;
    plasma.m_paletteAnimationRate.m_currentValue = 0.5f;
    const Image plain = Generated(plasma);
    // At the 0.02 per generation seen below, 25 generations would move the palette by half a
    // cycle, as far from the first image as it can get.
    for (int k = 0; k < 24; ++k)
        (void)Generated(plasma);
    EXPECT_TRUE(Same(plain, Generated(plasma)));

    plasma.Reset();
    EXPECT_EQ(plasma.m_paletteOffset, 0.0);
    ColourRampNode ramp;
    ramp.m_endTime = Scenegraph::Testing::kLongTime;
    const float colours[2][4] = {{1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
    // The envelopes are one flat array with four channels to an entry: 0 to 3 hold red, 4 to 7
    // blue.
    for (int entry = 0; entry < 2; ++entry)
        for (int c = 0; c < 4; ++c)
            ramp.m_colourEnvelopes[entry * 4 + c].m_currentValue = colours[entry][c];
    plasma.m_colourRampInput.AddNode(&ramp);
    plasma.m_paletteOffset = 0.0;
    // Rate 0 holds the offset at 0 while the image to compare with is drawn.
    plasma.m_paletteAnimationRate.m_currentValue = 0.0f;
    // v is 0 everywhere: the image is the ramp at the offset.
    const Image start = Generated(plasma);
    plasma.m_paletteAnimationRate.m_currentValue = 0.5f;
    plasma.m_paletteOffset = 0.0;
    Image quarter;
    // Fifty generations take the offset to 1, so each adds 0.02, and the thirteenth is close to a
    // quarter of the cycle.
    for (int frame = 1; frame <= 50; ++frame)
    {
        const Image image = Generated(plasma);
        if (frame == 13)
            quarter = image;
    }
    // The offset itself does not return to 0 after a cycle. The image comparison further down
    // shows that 1 reads the ramp at the same place as 0.
    EXPECT_NEAR(plasma.m_paletteOffset, 1.0, 1e-6);
    // At 0 the wrapping read mixes the ramp's two ends; a quarter on it is
    // mostly its first colour.
    EXPECT_FALSE(Same(start, quarter, 0.1f));
    EXPECT_GT(quarter.At(5, 5)[0], 0.8f);
    plasma.m_paletteAnimationRate.m_currentValue = 0.0f;
    EXPECT_TRUE(Same(start, Generated(plasma), kByteTolerance));
    plasma.Reset();
    EXPECT_EQ(plasma.m_paletteOffset, 0.0);
    EXPECT_EQ(plasma.m_generationTime, 0.0);
    // The ramp is a local that ends with this body, while the plasma node lives on in the fixture,
    // so the input has to let go of it first.
    plasma.m_colourRampInput.ClearNodes();
}

TEST_F(PatternGeneratorGLTest, TilesChessboardGapAndSecondColour)
{
    if (NoDevice())
        GTEST_SKIP();
    TilesGeneratorNode& tiles = Tiles();
    tiles.m_tileShadingMode = TilesGeneratorNode::kChessboard;
    const float tileColour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    const float second[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    std::copy(tileColour, tileColour + 4, tiles.m_baseColour);
    std::copy(second, second + 4, tiles.m_secondColour);
    Image image = Generated(tiles);
    // "Blend" over the cleared target: the colour itself, opaque.
    ExpectColour(image.At(3, 7), second);
    // A tile takes the base colour when its column and row indices add up to an odd number: (19,
    // 7) lies in tile (1, 0), while (19, 23) lies in tile (1, 1) and gets the second colour.
    ExpectColour(image.At(16 + 3, 7), tileColour);
    ExpectColour(image.At(16 + 3, 16 + 7), second);
    ExpectColour(image.At(0, 16), tileColour);

    tiles.m_gapWidth.m_currentValue = 2.0f;
    image = Generated(tiles);
    for (uint32_t y = 0; y < kPatternSide; ++y)
        for (uint32_t x = 0; x < kPatternSide; ++x)
        {
            const bool lit = (((x / 16) ^ (y / 16)) & 1u) != 0;
            // The gap lies along the left and top of a tile: with 2 pixels, columns 16 and 17 are
            // gap and 18 is the first that can be lit.
            const bool gap = x % 16 < 2 || y % 16 < 2;
            SCOPED_TRACE(::testing::Message() << "(" << x << ", " << y << ")");
            ExpectColour(image.At(x, y), lit && !gap ? tileColour : second);
            // HasFailure() covers the whole test, so one bad pixel ends it instead of thousands of
            // messages, and so does a failure from the checks above.
            if (HasFailure())
                return;
        }
    // A fractional gap shades one column and row partly.
    tiles.m_gapWidth.m_currentValue = 2.5f;
    image = Generated(tiles);
    // Half of column 2 is gap, so the colour is the mean of the two: (1 + 0.2) / 2 = 0.6, (0.5 +
    // 0.4) / 2 = 0.45 and (0.25 + 0.6) / 2 = 0.425.
    const float partial[4] = {0.6f, 0.45f, 0.425f, 1.0f};
    ExpectColour(image.At(16 + 2, 8), partial);
    ExpectColour(image.At(16 + 3, 8), tileColour);

    // A volume shows the same tiles in every slice.
    D3D11::VolumeTextureLease lease = ClearedVolume(kPatternSide, kPatternSide, 2);
    ASSERT_TRUE(lease);
    D3D11::VolumeTexture* volume = lease.Get();
    // The gap is still 2.5, as in the last flat image. Steps of 5 reach column 50, which is column
    // 2 of its tile, so the partly shaded column is compared as well.
    tiles.Generate3D(m_ctx, volume);
    const Image slices = ReadVolume(*volume);
    for (uint32_t z = 0; z < 2; ++z)
        for (uint32_t y = 0; y < kPatternSide; y += 5)
            for (uint32_t x = 0; x < kPatternSide; x += 5)
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(slices.At(x, y, z)[c], image.At(x, y)[c], kByteTolerance);
}

// "Random" shades each tile by the hash of its index and of the context's
// time times 100 x "Animation Speed": still at speed 0, new after a
// hundredth of a second at speed 1.
TEST_F(PatternGeneratorGLTest, TilesRandomShadesMoveWithTheContextTime)
{
    if (NoDevice())
        GTEST_SKIP();
    TilesGeneratorNode& tiles = Tiles();
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f}, black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // With white over black the red channel is the shade itself and can be compared with the hash
    // directly.
    std::copy(white, white + 4, tiles.m_baseColour);
    std::copy(black, black + 4, tiles.m_secondColour);
    auto expectShades = [&](const Image& image, float speed, float time) {
        for (uint32_t ty = 0; ty < 4; ++ty)
            for (uint32_t tx = 0; tx < 4; ++tx)
            {
                const double r = PatternReference::TileShade(tx, ty, 4, speed, time);
                EXPECT_NEAR(image.At(tx * 16 + 7, ty * 16 + 9)[0], r, kByteTolerance) << tx << ", " << ty;
            }
    };
    m_ctx.m_time = 0.5f;
    const Image still = Generated(tiles);
    expectShades(still, 0.0f, 0.5f);
    m_ctx.m_time = 3.25f;
    EXPECT_TRUE(Same(still, Generated(tiles)));

    tiles.m_animationSpeed.m_currentValue = 1.0f;
    m_ctx.m_time = 0.5f;
    const Image first = Generated(tiles);
    expectShades(first, 1.0f, 0.5f);
    // 0.5 x 100 is 50 and 0.515 x 100 truncates to 51, so the hash key of each tile moves on by
    // one.
    m_ctx.m_time = 0.515f;
    const Image next = Generated(tiles);
    expectShades(next, 1.0f, 0.515f);
    EXPECT_FALSE(Same(first, next, 0.01f));
}

} // namespace
} // namespace Halvenmark::Fwd::GeneratorTesting
