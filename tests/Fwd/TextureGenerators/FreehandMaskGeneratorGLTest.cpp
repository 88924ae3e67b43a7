#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "D3D11/RenderTargetStack.h"
#include "Fwd/TextureGenerators/FreehandMaskGeneratorNode.h"
#include "GeneratorGLTestSupport.h"

// The freehand mask on the software rasteriser: the coverage of 256
// jittered copies, the hard-edged 3D slices, clipping and the outlines.
namespace Halvenmark::Fwd::GeneratorTesting {
namespace {

constexpr uint32_t kMaskSide = 64;

class FreehandMaskGeneratorGLTest : public GeneratorGLTest
{
protected:
    void SetUp() override
    {
        GeneratorGLTest::SetUp();
        if (NoDevice())
            return;
        m_node = std::make_unique<LiveGenerator<FreehandMaskGeneratorNode>>();
        m_node->m_width = m_node->m_height = int32_t(kMaskSide);
        m_node->m_blendMode = 0;
    }
    void ReleaseNodes() override { m_node.reset(); }

    void Shape(const char* text)
    {
        m_node->ParseContour(text, m_scratch);
        m_node->BuildMesh();
    }
    Image Generated()
    {
        m_node->m_settingsChanged = true;
        m_node->Generate(m_ctx);
        D3D11::RenderTarget* target = m_node->GetOutputTarget();
        EXPECT_NE(target, nullptr);
        return target ? ReadTarget(*target) : Image{};
    }

    Core::Array<Core::Vector2> m_scratch;
    std::unique_ptr<FreehandMaskGeneratorNode> m_node;
};

TEST_F(FreehandMaskGeneratorGLTest, SquareCoversItsPixelsWithAnAntiAliasedEdge)
{
    if (NoDevice())
        GTEST_SKIP();
    Shape("-0.5,-0.5,0.5,-0.5,0.5,0.5,-0.5,0.5");
    const Image image = Generated();
    double total = 0.0;
    ExpectImage(image,
                [&](uint32_t x, uint32_t y, uint32_t, Pixel& want) {
                    total += image.At(x, y)[0];
                    const bool inside = x >= 16 && x <= 47 && y >= 16 && y <= 47;
                    const bool band = x >= 15 && x <= 48 && y >= 15 && y <= 48;
                    if (!inside && band)
                        return false;
                    const float v = inside ? 1.0f : 0.0f;
                    want = {v, v, v, 1.0f};
                    return true;
                },
                0.01f);
    EXPECT_NEAR(total, 1024.0, 10.24);
    EXPECT_EQ(m_node->m_passesDrawn, 1);

    // A stroke far past the image is clipped: every pixel covered.
    Shape("-3,-3,3,-3,3,3,-3,3");
    const Image clipped = Generated();
    ExpectImage(clipped,
                [](uint32_t, uint32_t, uint32_t, Pixel& want) {
                    want = {1.0f, 1.0f, 1.0f, 1.0f};
                    return true;
                },
                0.01f);

    // Nothing to fill: no pass, the base's clear stays.
    Shape("0,0,1,0");
    EXPECT_EQ(m_node->GetFillGeometry(), nullptr);
    const Image empty = Generated();
    EXPECT_EQ(m_node->m_passesDrawn, 2);
    EXPECT_EQ(empty.At(32, 32)[3], 0.0f);
}

TEST_F(FreehandMaskGeneratorGLTest, SlicesOfAVolumeAreHardEdged)
{
    if (NoDevice())
        GTEST_SKIP();
    // A triangle whose slanted edge crosses many texels.
    Shape("-0.8,-0.8,0.8,-0.8,-0.8,0.8");
    D3D11::VolumeTextureLease volume = ClearedVolume(16, 16, 3);
    ASSERT_TRUE(volume);
    D3D11::VolumeTexture* slot = volume.Get();
    m_node->Generate3D(m_ctx, slot);
    const Image image = ReadVolume(*volume);
    int32_t covered = 0;
    for (const Pixel& p : image.pixels)
    {
        EXPECT_TRUE(p[0] == 0.0f || p[0] == 1.0f) << p[0];
        covered += p[0] == 1.0f ? 1 : 0;
    }
    // The pixel centres inside: columns and rows from 2, i + j at most 14.
    EXPECT_EQ(covered, 3 * 66);
    for (uint32_t z = 1; z < 3; ++z)
        for (uint32_t i = 0; i < 256; ++i)
            EXPECT_EQ(image.pixels[z * 256 + i], image.pixels[i]);
}

TEST_F(FreehandMaskGeneratorGLTest, OutlinesDrawStrokesOfMoreThanTwoPointsUpToTheBuffer)
{
    if (NoDevice())
        GTEST_SKIP();
    std::string text = "0,0,1,0;0,0,0.5,0,0,0.5;";
    for (int32_t i = 0; i < 9000; ++i)
        text += (i ? "," : "") + std::to_string(std::cos(i * 0.001)) + "," + std::to_string(std::sin(i * 0.001));
    Shape(text.c_str());
    D3D11::RenderTargetLease target = ClearedTarget(32, 32);
    ASSERT_TRUE(target);
    D3D11::RenderTarget* const targets[1] = {target.Get()};
    D3D11::RenderTargetStack& stack = m_ctx.Services()->TargetStack();
    ASSERT_TRUE(stack.Push(targets, 1, nullptr, false));
    m_node->RenderBoundingBox(m_ctx);
    (void)stack.Pop();
    ASSERT_EQ(m_node->m_outlineCounts.GetCount(), 2);
    EXPECT_EQ(m_node->m_outlineCounts[0], 3u);
    EXPECT_EQ(m_node->m_outlineCounts[1], MaskPasses::kOutlineSegments);
    // The triangle's edge from (0, 0) to (0.5, 0) is drawn light blue.
    const Image image = ReadTarget(*target);
    bool lit = false;
    for (uint32_t x = 17; x < 23; ++x)
        for (uint32_t y = 15; y <= 16; ++y)
            lit = lit || (image.At(x, y)[2] == 1.0f && image.At(x, y)[0] == 0.5f);
    EXPECT_TRUE(lit);
}

} // namespace
} // namespace Halvenmark::Fwd::GeneratorTesting
