/*
 * Renders four generators and compares their images with values that lambdas in the tests work out
 * for each pixel. Make() puts a node of the wanted type into m_node, Generated() draws and reads
 * back whatever m_node holds, and ExpectValues() spreads one pattern value over the four channels.
 * A lambda that returns false leaves its pixel out, which is used where a jump or a soft edge has
 * no firm value. The volume tests call Generate3D directly and compare the slices.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include "Fwd/TextureGenerators/ClearGeneratorNode.h"
#include "Fwd/TextureGenerators/GradientGeneratorNode.h"
#include "Fwd/TextureGenerators/GridGeneratorNode.h"
#include "Fwd/TextureGenerators/PolygonGeneratorNode.h"
#include "GeneratorGLTestSupport.h"

// Gradient, Grid, Polygon and Flat Colour on the software rasteriser, with
// the identity transform, against the patterns computed on the CPU.
namespace Halvenmark::Fwd::GeneratorTesting {
namespace {

constexpr uint32_t kSide = 64;
constexpr float kTwoPi = 6.28318530718f;

// The pattern point of a pixel of a square image: (2u - 1, 2v - 1), y down.
struct Point
{
    float x, y;
};
// Scale 2 spans -1 to 1 across the image. The grid test passes 20, which spans -1 to 19, or twenty
// cells of one unit, each 3.2 pixels wide.
Point PatternPoint(uint32_t x, uint32_t y, float scale = 2.0f)
{
    return {scale * PixelU(x, kSide) - 1.0f, scale * PixelV(y, kSide) - 1.0f};
}

class SimpleGeneratorsGLTest : public GeneratorGLTest
{
protected:
    void ReleaseNodes() override { m_node.reset(); }

    // The node's image of kSide x kSide with "Blend" and a white colour, so
    // that every channel reads the pattern value.
    template <typename T>
    T& Make()
    {
        auto node = std::make_unique<LiveGenerator<T>>();
        T& made = *node;
        made.m_width = made.m_height = int32_t(kSide);
        made.m_blendMode = 1;
        // Moving the pointer leaves the node where it is, so made stays valid. The node of an
        // earlier Make() is destroyed here, and references to it end.
        m_node = std::move(node);
        return made;
    }
    // Draws the node made last. A missing target is reported and gives an empty image, since an
    // ASSERT cannot be used in a function that returns a value.
    Image Generated()
    {
        m_node->m_settingsChanged = true;
        m_node->Generate(m_ctx);
        D3D11::RenderTarget* target = m_node->GetOutputTarget();
        EXPECT_NE(target, nullptr);
        return target ? ReadTarget(*target) : Image{};
    }
    static void ExpectValues(const Image& image, const std::function<bool(uint32_t, uint32_t, float&)>& value,
                             float tolerance = kByteTolerance)
    {
        ExpectImage(image,
                    [&](uint32_t x, uint32_t y, uint32_t, Pixel& want) {
                        float v = 0.0f;
                        if (!value(x, y, v))
                            return false;
                        want = {v, v, v, v};
                        return true;
                    },
                    tolerance);
    }

    // One slot for whichever generator a test uses; the settings of the concrete type are reached
    // through the reference that Make() returns.
    std::unique_ptr<BaseGeneratorNode> m_node;
};

TEST_F(SimpleGeneratorsGLTest, GradientModesMatchTheirCpuValues)
{
    if (NoDevice())
        GTEST_SKIP();
    GradientGeneratorNode& gradient = Make<GradientGeneratorNode>();
    gradient.m_innerRange.m_currentValue = 0.0f;
    gradient.m_outerRange.m_currentValue = 1.0f;
    gradient.m_falloffPower.m_currentValue = 1.0f;
    struct Case
    {
        int32_t mode;
        int32_t inverted;
        float power;
    };
    // Mode 1 comes twice: plain, and then inverted with a power of 2. The trace shows the mode
    // alone, so both carry the same label.
    for (const Case& c : {Case{0, 0, 1.0f}, Case{1, 0, 1.0f}, Case{2, 1, 1.0f}, Case{3, 0, 1.0f}, Case{1, 1, 2.0f}})
    {
        SCOPED_TRACE(c.mode);
        gradient.m_gradientMode = c.mode;
        gradient.m_inverted = c.inverted;
        gradient.m_falloffPower.m_currentValue = c.power;
        const Image image = Generated();
        ExpectValues(image, [&](uint32_t x, uint32_t y, float& v) {
            const Point q = PatternPoint(x, y);
            float raw = std::sqrt(q.x * q.x + q.y * q.y);
            // Mode 0 is the distance from the horizontal middle line, mode 2 the height below it,
            // mode 3 the angle as a fraction of a turn; mode 1 keeps the radius.
            if (c.mode == 0)
                raw = std::fabs(q.y);
            else if (c.mode == 2)
                raw = std::clamp(q.y, 0.0f, 1.0f);
            else if (c.mode == 3)
            {
                // The angle jumps from 1 to 0 across the negative x axis.
                if (q.x < 0.0f && std::fabs(q.y) < 0.1f)
                    return false;
                raw = std::atan2(q.y, q.x) / kTwoPi + 0.5f;
            }
            // The power comes before the inversion: a raw value of 0.5 with power 2 gives g =
            // 0.25. With the flag set g itself is shown, without it 1 - g.
            const float g = std::pow(std::clamp(raw, 0.0f, 1.0f), c.power);
            v = c.inverted ? g : 1.0f - g;
            return true;
        });
        if (c.mode == 1 && c.inverted == 0)
        {
            // The centre of pixel (48, 32) is at (0.516, 0.016), a radius of 0.516, and 1 - 0.516
            // = 0.484. The literal checks the point mapping that the lambda takes for granted.
            for (float channel : image.At(48, 32))
                EXPECT_NEAR(channel, 0.484f, kByteTolerance);
        }
        // Row 32 lies half a pixel below the axis, which shifts the angle by about 0.003 of a
        // turn, hence the wider tolerance of 0.01.
        if (c.mode == 3)
        {
            // Along +x a half, along +q.y (down the image) three quarters.
            EXPECT_NEAR(image.At(60, 32)[0], 1.0f - 0.5f, 0.01f);
            EXPECT_NEAR(image.At(32, 60)[0], 1.0f - 0.75f, 0.01f);
        }
    }
}

TEST_F(SimpleGeneratorsGLTest, GridLinesFollowTheDimensionAndInvert)
{
    if (NoDevice())
        GTEST_SKIP();
    GridGeneratorNode& grid = Make<GridGeneratorNode>();
    grid.m_lineWidth.m_currentValue = 0.1f;
    grid.m_contrast.m_currentValue = 1.0f;
    grid.m_hardness.m_currentValue = 1.0f;
    // e runs from -1 to 1 across a cell. On the cell's border the term is 10 * (0.9 - 1) = -1,
    // clamped to 0; at e = 0.85 it is 0.5; from 0.8 inwards it is 1.
    const auto cellTerm = [](float q) {
        const float e = 2.0f * (q - std::floor(q)) - 1.0f;
        return std::clamp(10.0f * (0.9f - std::fabs(e)), 0.0f, 1.0f);
    };
    for (int32_t dimension : {1, 2})
    {
        SCOPED_TRACE(dimension);
        grid.m_gridDimension = dimension;
        grid.m_invertGrid = 0;
        const Image image = Generated();
        ExpectValues(image, [&](uint32_t x, uint32_t y, float& v) {
            const Point q = PatternPoint(x, y, 20.0f);
            // The minimum lets a line of either direction show. With dimension 1 the y coordinate
            // plays no part.
            v = dimension < 2 ? cellTerm(q.x) : std::min(cellTerm(q.x), cellTerm(q.y));
            return true;
        });
        grid.m_invertGrid = 1;
        const Image inverted = Generated();
        // Compared with the plain image just drawn instead of the formula, so this checks the
        // inversion alone. Any channel would do, as the four are equal.
        ExpectImage(inverted,
                    [&](uint32_t x, uint32_t y, uint32_t, Pixel& want) {
                        const float v = 1.0f - image.At(x, y)[3];
                        want = {v, v, v, v};
                        return true;
                    },
                    kByteTolerance);
    }
    // "Dimension" 1: every row the same.
    grid.m_gridDimension = 1;
    grid.m_invertGrid = 0;
    const Image columns = Generated();
    ExpectImage(columns,
                [&](uint32_t x, uint32_t, uint32_t, Pixel& want) {
                    want = columns.At(x, 0);
                    return true;
                },
                0.0f);
    // A line width of 0 leaves nothing but cells, and no NaN.
    grid.m_gridDimension = 2;
    grid.m_lineWidth.m_currentValue = 0.0f;
    ExpectValues(Generated(), [](uint32_t, uint32_t, float& v) {
        v = 1.0f;
        return true;
    });
}

TEST_F(SimpleGeneratorsGLTest, PolygonWithFourSidesTurnedAnEighthIsADiamond)
{
    if (NoDevice())
        GTEST_SKIP();
    PolygonGeneratorNode& polygon = Make<PolygonGeneratorNode>();
    polygon.m_sides = 4;
    polygon.m_orientation.m_currentValue = 0.125f;
    polygon.m_scale.m_currentValue = 1.5f;
    polygon.m_softness.m_currentValue = 0.5f;
    // Inradius 0.5: |x| + |y| = 0.5 * sqrt(2) on the edge.
    const float edge = 0.5f * std::sqrt(2.0f);
    // The image is 2 pattern units wide, so a pixel is 2 / 64 = 0.03125.
    const float pixel = 2.0f / float(kSide);
    ExpectValues(Generated(), [&](uint32_t x, uint32_t y, float& v) {
        const Point q = PatternPoint(x, y);
        // The signed distance to the nearest edge line, negative inside: the centre gives -0.707 /
        // 1.414 = -0.5.
        const float distance = (std::fabs(q.x) + std::fabs(q.y) - edge) / std::sqrt(2.0f);
        // The softened edge has no plain 0 or 1, so two pixels, or 0.0625, on either side of it
        // are left out.
        if (std::fabs(distance) < 2.0f * pixel)
            return false;
        v = distance < 0.0f ? 1.0f : 0.0f;
        return true;
    });

    // The outline: a line along the edge, nothing inside or far outside.
    polygon.m_filled = 0;
    polygon.m_softness.m_currentValue = 2.0f;
    const Image outline = Generated();
    EXPECT_NEAR(outline.At(32, 32)[3], 0.0f, kByteTolerance);
    EXPECT_NEAR(outline.At(2, 2)[3], 0.0f, kByteTolerance);
    float peak = 0.0f;
    // The diamond's right corner is at x = 0.707, which falls in column 54, so columns 48 to 59 of
    // the middle row cross the outline.
    for (uint32_t x = 48; x < 60; ++x)
        peak = std::max(peak, outline.At(x, 32)[3]);
    // The band is a few pixels wide; a pixel centre lands near its middle.
    EXPECT_GT(peak, 0.75f);
}

TEST_F(SimpleGeneratorsGLTest, VolumesGetAConstantPolygonAndFlatColourInEverySlice)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        bool polygon;
        int32_t blendMode;
        Pixel want;
    };
    // "Pre-Mul Blend" reads alpha: the polygon colour with alpha 0; "Solid"
    // does not: opaque black. Flat Colour is its colour in each slice.
    for (const Case& c : {Case{true, 9, {1.0f, 0.5f, 0.25f, 0.0f}}, Case{true, 0, {0.0f, 0.0f, 0.0f, 1.0f}},
                          Case{false, 0, {1.0f, 0.5f, 0.25f, 0.75f}}})
    {
        SCOPED_TRACE(c.blendMode);
        // The two makers return unrelated reference types; casting both to the base gives the
        // conditional one type and keeps it a reference to the node.
        BaseGeneratorNode& node = c.polygon ? static_cast<BaseGeneratorNode&>(Make<PolygonGeneratorNode>())
                                            : static_cast<BaseGeneratorNode&>(Make<ClearGeneratorNode>());
        const float colour[4] = {1.0f, 0.5f, 0.25f, 0.75f};
        std::copy(colour, colour + 4, node.m_baseColour);
        // Replaces the mode 1 that Make() set.
        node.m_blendMode = c.blendMode;
        D3D11::VolumeTextureLease volume = ClearedVolume(8, 8, 4);
        D3D11::VolumeTexture* slot = volume.Get();
        node.Generate3D(m_ctx, slot);
        // A single pass is counted although the volume has four slices.
        EXPECT_EQ(node.m_passesDrawn, 1);
        ExpectImage(ReadVolume(*volume),
                    [&](uint32_t, uint32_t, uint32_t, Pixel& want) {
                        want = c.want;
                        return true;
                    },
                    kByteTolerance);
        // The context still binds the shared quad, which may go with the node.
        m_context->ClearState();
        m_node.reset();
    }
}

// Slice i of a D-deep volume takes w = i / D; the aspect of 16 x 16 x 8 is
// (1, 1, 0.5).
TEST_F(SimpleGeneratorsGLTest, AVolumeGradientTakesEachSlicesDepthFromItsIndex)
{
    if (NoDevice())
        GTEST_SKIP();
    GradientGeneratorNode& gradient = Make<GradientGeneratorNode>();
    gradient.m_gradientMode = 1;
    // The corner of slice 0 is 1.66 from the centre of the pattern, beyond this range, so the
    // clamp to 1 is exercised there as well.
    gradient.m_outerRange.m_currentValue = 1.5f;
    gradient.m_falloffPower.m_currentValue = 1.0f;
    D3D11::VolumeTextureLease volume = ClearedVolume(16, 16, 8);
    D3D11::VolumeTexture* slot = volume.Get();
    gradient.Generate3D(m_ctx, slot);
    ExpectImage(ReadVolume(*volume),
                [](uint32_t x, uint32_t y, uint32_t z, Pixel& want) {
                    const float px = 2.0f * (float(x) + 0.5f) / 16.0f - 1.0f;
                    const float py = 2.0f * (float(y) + 0.5f) / 16.0f - 1.0f;
                    // Depth runs from -1 in slice 0 to -0.125 in slice 7, without the half-pixel
                    // offset of x and y. Pixel (8, 8) of slice 4 has pz = -0.5 and a distance of
                    // 0.508, so v = 1 - 0.508 / 1.5 = 0.66.
                    const float pz = 2.0f * (float(z) / 8.0f) * 0.5f - 1.0f;
                    const float v =
                        1.0f - std::clamp(std::sqrt(px * px + py * py + pz * pz) / 1.5f, 0.0f, 1.0f);
                    want = {v, v, v, v};
                    return true;
                },
                kByteTolerance);
}

TEST_F(SimpleGeneratorsGLTest, WithoutItsTechniqueAShaderDrawsNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    GridGeneratorNode& grid = Make<GridGeneratorNode>();
    // Another class's effect: no "EmitGrid2D".
    ClearGeneratorNode flat;
    // Generated() still has to provide a target, and its pixels have to read 0.
    grid.m_currentShader = flat.GetClassEffect(&m_ctx);
    ExpectValues(Generated(), [](uint32_t, uint32_t, float& v) {
        v = 0.0f;
        return true;
    });
    // Zeros alone could also come from a pass that wrote 0; the pass count rules that out.
    EXPECT_EQ(grid.m_passesDrawn, 0);
    // flat is a local that ends with this body, while the grid lives on in the fixture, so the
    // grid gives up the borrowed effect first.
    grid.m_currentShader = nullptr;
}

} // namespace
} // namespace Halvenmark::Fwd::GeneratorTesting
