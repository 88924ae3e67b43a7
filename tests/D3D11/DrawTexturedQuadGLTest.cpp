/*
 * Draws quads and rectangles through the device's textured-quad helper into an 8 x 8 target and
 * checks single texels read back from it. The fixture builds a 2 x 2 source with a different
 * colour in each texel, so a flip, mirror or shift shows as a wrong colour at a corner. The
 * drawing tests pass a callback to Render, which clears the target, pushes it on the device's
 * stack, runs the callback, pops and reads the texels. The other test checks the effect's
 * techniques and parameters by name, and that a second creation is refused.
 */
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/DrawTexturedQuad.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Shader.h"
#include "D3D11TestDevice.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::D3D11::Test {
namespace {

using namespace Platform::Gpu;
using Halvenmark::TestSupport::ReportCapture;

// RGBA8 texels as the readback packs them: 0xAABBGGRR.
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFFFF0000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// Eight texels a side puts halves of the target on whole texel edges: 0.5 of the width is the edge
// between columns 3 and 4.
constexpr uint32_t kTarget = 8;

class DrawTexturedQuadGLTest : public D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // What follows dereferences m_renderDevice, so it must not run without a device.
        if (IsSkipped() || NoDevice())
            return;
        ASSERT_NE(m_renderDevice->m_drawTexturedQuad, nullptr);
        m_quad = m_renderDevice->m_drawTexturedQuad.Get();
        // 2 x 2: red green on the top row, blue white below.
        const uint32_t texels[4] = {kRed, kGreen, kBlue, kWhite};
        m_source = Core::MakeRefAdopted(new Texture);
        ASSERT_TRUE(m_source->Create(2, 2, 1, Format::R8G8B8A8_Unorm, false, texels, 8));
        m_target = Core::MakeRefAdopted(new RenderTarget);
        ASSERT_TRUE(m_target->Create(kTarget, kTarget, Format::R8G8B8A8_Unorm, 1));
    }
    void TearDown() override
    {
        // The fixture's references go before the base class tears down, so they do not outlast
        // what it releases.
        m_source = nullptr;
        m_target = nullptr;
        D3D11GLTest::TearDown();
    }

    // Clears the target, binds it through the device's stack, draws and
    // reads it back.
    template <typename DrawFunction>
    std::vector<uint8_t> Render(const float clear[4], DrawFunction draw)
    {
        m_target->Clear(clear[0], clear[1], clear[2], clear[3]);
        RenderTarget* targets[] = {m_target.Get()};
        // EXPECT rather than ASSERT, since the fatal form returns without a value and this
        // function returns a vector. A failed push is recorded and the draw still runs.
        EXPECT_TRUE(m_renderDevice->PushRenderTargets(targets, 1, nullptr, false));
        draw();
        EXPECT_TRUE(m_renderDevice->PopRenderTargets());
        return Read(*m_target->m_texture);
    }
    // Row 0 is the top of the target, so y runs down here while the rectangles passed to the
    // helper have y up.
    static uint32_t At(const std::vector<uint8_t>& pixels, uint32_t x, uint32_t y)
    {
        return Platform::Gpu::Test::TexelRGBA8(pixels, kTarget, x, y);
    }

    // Borrowed: the render device holds the reference, so this pointer must not be used after the
    // device is gone.
    DrawTexturedQuad* m_quad = nullptr;
    Core::Ref<Texture> m_source;
    Core::Ref<RenderTarget> m_target;
};

TEST_F(DrawTexturedQuadGLTest, EffectHasEveryTechniqueAndASecondCreateWarns)
{
    Shader* shader = m_quad->GetShader();
    ASSERT_NE(shader, nullptr);
    // Fatal, because the lookups below need an effect; the shader's last error is printed as the
    // reason.
    ASSERT_NE(shader->GetEffect(), nullptr) << shader->GetLastError();
    for (const char* name : {"RenderQuadLinear", "RenderQuadPoint", "RenderClearAlphaQuad",
                             "RenderUntexturedQuadBlend", "RenderRectPoint", "RenderRectUntextured",
                             "RenderQuadTransformPoint"})
        EXPECT_NE(shader->GetTechniqueByName(name), nullptr) << name;
    for (const char* semantic : {"TEXTUREMAP", "SCALE", "OFFSET", "TRANSFORM", "QUADCOLOUR", "BORDERCOLOUR",
                                 "SOURCERECT", "DESTRECT"})
        EXPECT_NE(shader->GetParamBySemantic(semantic), nullptr) << semantic;

    // The helper came from the device already created. Another Create has to fail with a report
    // and leave the same shader in place.
    ReportCapture reports;
    EXPECT_FALSE(m_quad->Create());
    EXPECT_TRUE(reports.Contains("DrawTexturedQuad already created."));
    EXPECT_EQ(m_quad->GetShader(), shader);
}

TEST_F(DrawTexturedQuadGLTest, FullScreenQuadIsUprightAndScaled)
{
    const float black[4] = {0, 0, 0, 1};
    struct Case
    {
        Core::Vector2 scale;
        Core::Vector2 offset;
        bool linear;
        // Columns follow from clip space: a scale of 0.5 covers -0.5 to 0.5, which is 2 to 6 of 8
        // texels, so columns 2 to 5. An offset of 1 puts the quad at -2 to 0, of which columns 0
        // to 3 are visible.
        uint32_t firstColumn; // first and last textured columns
        uint32_t lastColumn;
        uint32_t corners[4];  // top-left, top-right, bottom-left, bottom-right of the drawn area
    };
    const Case cases[] = {
        {{1, 1}, {0, 0}, false, 0, 7, {kRed, kGreen, kBlue, kWhite}},
        {{1, 1}, {0, 0}, true, 0, 7, {kRed, kGreen, kBlue, kWhite}},
        // The middle half of the width.
        {{0.5f, 1}, {0, 0}, false, 2, 5, {kRed, kGreen, kBlue, kWhite}},
        // Moved left by one half of clip space: the right half of the
        // texture shows in the left half of the target.
        {{1, 1}, {1, 0}, false, 0, 3, {kGreen, kGreen, kWhite, kWhite}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale.x << " offset " << c.offset.x << " linear "
                                        << c.linear);
        // The linear case can expect pure colours because column 0 samples at u = 0.5 / 8 =
        // 0.0625, outside the first texel's centre at 0.25, where clamped addressing gives the
        // edge texel unmixed.
        const std::vector<uint8_t> pixels = Render(black, [&] {
            m_quad->Draw(m_source.Get(), c.scale, c.offset, c.linear, Core::Colour(0, 0, 0, 1));
        });
        EXPECT_EQ(At(pixels, c.firstColumn, 0), c.corners[0]);
        EXPECT_EQ(At(pixels, c.lastColumn, 0), c.corners[1]);
        EXPECT_EQ(At(pixels, c.firstColumn, 7), c.corners[2]);
        EXPECT_EQ(At(pixels, c.lastColumn, 7), c.corners[3]);
        // The neighbour just outside the drawn area must still hold the clear colour. Without the
        // condition, column 0 - 1 would wrap around as unsigned; the check on the right likewise
        // keeps clear of column 8.
        if (c.firstColumn > 0)
        {
            EXPECT_EQ(At(pixels, c.firstColumn - 1, 3), 0xFF000000u);
        }
        if (c.lastColumn < 7)
        {
            EXPECT_EQ(At(pixels, c.lastColumn + 1, 3), 0xFF000000u);
        }
    }
}

TEST_F(DrawTexturedQuadGLTest, RectanglesMapSourceToDestinationWithYUp)
{
    const float black[4] = {0, 0, 0, 1};
    // The whole texture into the bottom-left quarter.
    std::vector<uint8_t> pixels = Render(black, [&] {
        // Rectangles are left, bottom, right, top in 0 to 1. With y up, 0 to 0.5 lands on rows 4
        // to 7 of the readback.
        m_quad->DrawRect(m_source.Get(), Core::Vector4(0, 0, 1, 1), Core::Vector4(0, 0, 0.5f, 0.5f));
    });
    EXPECT_EQ(At(pixels, 0, 4), kRed);
    EXPECT_EQ(At(pixels, 3, 4), kGreen);
    EXPECT_EQ(At(pixels, 0, 7), kBlue);
    EXPECT_EQ(At(pixels, 3, 7), kWhite);
    EXPECT_EQ(At(pixels, 4, 7), 0xFF000000u);
    EXPECT_EQ(At(pixels, 0, 3), 0xFF000000u);

    // The top half of the source (y up: 0.5..1) over the whole target.
    pixels = Render(black, [&] {
        m_quad->DrawRect(m_source.Get(), Core::Vector4(0, 0.5f, 1, 1), Core::Vector4(0, 0, 1, 1));
    });
    // Just the red and green row is sampled and it is stretched over the full height, so the top
    // and bottom rows agree.
    EXPECT_EQ(At(pixels, 0, 0), kRed);
    EXPECT_EQ(At(pixels, 0, 7), kRed);
    EXPECT_EQ(At(pixels, 7, 7), kGreen);

    // A flat rectangle blends by its alpha into the top-right quarter.
    pixels = Render(black, [&] {
        m_quad->DrawUntexturedRect(Core::Vector4(0.5f, 0.5f, 1, 1), Core::Colour(1, 0, 0, 0.5f));
    });
    // Half red over black is 0.5 * 255 = 127.5, stored as 128 or 0x80. The mask leaves the red
    // byte alone to be compared.
    EXPECT_EQ(At(pixels, 4, 0) & 0xFFu, 0x80u);
    EXPECT_EQ(At(pixels, 7, 3) & 0xFFu, 0x80u);
    EXPECT_EQ(At(pixels, 3, 0), 0xFF000000u);
    EXPECT_EQ(At(pixels, 4, 4), 0xFF000000u);
}

TEST_F(DrawTexturedQuadGLTest, ClearAlphaKeepsColourAndBlendsAreApplied)
{
    const float clear[4] = {0.2f, 0.4f, 0.6f, 0.0f};
    std::vector<uint8_t> pixels = Render(clear, [&] {
        m_quad->ClearAlpha(Core::Vector2(1, 1), Core::Vector2(0, 0), Core::Colour(0, 0, 0, 0));
    });
    // Alpha goes from the cleared 0 to 0xFF, so a draw that did nothing would fail. The colour
    // bytes are the clear values rounded: 0.2, 0.4 and 0.6 give 51, 102 and 153, so the word is
    // 0xFF996633.
    const uint32_t expected = 0xFF000000u | (uint32_t(0.6f * 255 + 0.5f) << 16) |
                              (uint32_t(0.4f * 255 + 0.5f) << 8) | uint32_t(0.2f * 255 + 0.5f);
    for (uint32_t y : {0u, 7u})
        for (uint32_t x : {0u, 7u})
            EXPECT_EQ(At(pixels, x, y), expected) << x << ", " << y;

    // Source alpha over the colour, alphas added.
    const float blue[4] = {0, 0, 1, 0.25f};
    pixels = Render(blue, [&] {
        m_quad->DrawUntexturedBlend(Core::Vector2(1, 1), Core::Vector2(0, 0), Core::Colour(1, 0, 0, 0.5f));
    });
    // Red is 1 * 0.5, blue is 1 * (1 - 0.5), and alpha is 0.5 + 0.25 = 0.75, about 191 of 255. The
    // tolerance of 1 allows for rounding.
    const uint32_t blended = At(pixels, 3, 3);
    EXPECT_NEAR(double(blended & 0xFF), 128, 1);
    EXPECT_NEAR(double((blended >> 16) & 0xFF), 128, 1);
    EXPECT_NEAR(double(blended >> 24), 191, 1);

    // A transformed quad at half size, tinted by the quad colour.
    Core::Matrix half;
    // Scaling x and y by 0.5 leaves texels 2 to 5 covered on both axes, so (1, 1) and (6, 6) are
    // the nearest diagonal texels outside.
    half.m[0][0] = 0.5f;
    half.m[1][1] = 0.5f;
    const float black[4] = {0, 0, 0, 1};
    pixels = Render(black, [&] {
        m_quad->DrawTransformed(m_source.Get(), half, Core::Colour(1, 1, 1, 1), Core::Colour(0, 0, 0, 1));
    });
    EXPECT_EQ(At(pixels, 2, 2), kRed);
    EXPECT_EQ(At(pixels, 5, 5), kWhite);
    EXPECT_EQ(At(pixels, 1, 1), 0xFF000000u);
    EXPECT_EQ(At(pixels, 6, 6), 0xFF000000u);
    pixels = Render(black, [&] {
        m_quad->DrawTransformed(m_source.Get(), half, Core::Colour(0, 1, 1, 1), Core::Colour(0, 0, 0, 1));
    });
    EXPECT_EQ(At(pixels, 5, 5), 0xFFFFFF00u) << "red taken out by the quad colour";
}

TEST_F(DrawTexturedQuadGLTest, QuadWithoutEffectDrawsNothing)
{
    // Create is not called on this helper, so it has no effect to draw with. Both draws must
    // return and leave the blue clear colour as it was.
    Core::Ref<DrawTexturedQuad> empty = Core::MakeRefAdopted(new DrawTexturedQuad);
    const float clear[4] = {0, 0, 1, 1};
    const std::vector<uint8_t> pixels = Render(clear, [&] {
        empty->Draw(m_source.Get(), Core::Vector2(1, 1), Core::Vector2(0, 0), false, Core::Colour(0, 0, 0, 1));
        empty->DrawRect(m_source.Get(), Core::Vector4(0, 0, 1, 1), Core::Vector4(0, 0, 1, 1));
    });
    EXPECT_EQ(At(pixels, 3, 3), kBlue);
}

} // namespace
} // namespace Halvenmark::D3D11::Test
