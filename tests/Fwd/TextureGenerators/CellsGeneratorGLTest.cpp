#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "Fwd/TextureGenerators/CellsGeneratorNode.h"
#include "GeneratorGLTestSupport.h"
#include "PatternGeneratorReference.h"

// Cells on the software rasteriser with the identity transform, "Solid"
// and a white colour, so that the colour channels read the value itself.
namespace Halvenmark::Fwd::GeneratorTesting {
namespace {

constexpr uint32_t kCellsSide = 64;

TEST(CellsGeneratorTest, HardnessIsTenTimesWithinItsRange)
{
    struct Case
    {
        float hardness, bound;
    };
    for (const Case& c : {Case{0.0f, 0.001f}, Case{-3.0f, 0.001f}, Case{1.0f, 10.0f}, Case{7.5f, 75.0f},
                          Case{8.0f, 80.0f}, Case{100.0f, 80.0f}})
        EXPECT_FLOAT_EQ(CellsGeneratorNode::BoundHardness(c.hardness), c.bound) << c.hardness;
    EXPECT_FLOAT_EQ(CellsGeneratorNode::BoundHardness(std::numeric_limits<float>::quiet_NaN()), 0.001f);
}

class CellsGeneratorGLTest : public GeneratorGLTest
{
protected:
    void SetUp() override
    {
        GeneratorGLTest::SetUp();
        m_node = std::make_unique<LiveGenerator<CellsGeneratorNode>>();
        m_node->m_width = m_node->m_height = int32_t(kCellsSide);
        m_node->m_blendMode = 0;
        m_node->m_numPointsX.m_currentValue = 3.0f;
        m_node->m_numPointsY.m_currentValue = 2.5f;
        m_node->m_numPointsZ.m_currentValue = 2.0f;
        m_node->m_hardness.m_currentValue = 1.0f;
    }
    void ReleaseNodes() override { m_node.reset(); }

    Image Generated()
    {
        m_node->m_settingsChanged = true;
        m_node->Generate(m_ctx);
        D3D11::RenderTarget* target = m_node->GetOutputTarget();
        EXPECT_NE(target, nullptr);
        return target ? ReadTarget(*target) : Image{};
    }
    // The CPU value at pixel (x, y) with the node's settings.
    double Reference(uint32_t x, uint32_t y, double hardness, bool wrap = false) const
    {
        return PatternReference::Cells2D(2.0 * PixelU(x, kCellsSide) - 1.0, 2.0 * PixelV(y, kCellsSide) - 1.0,
                                         m_node->m_numPointsX.m_currentValue, m_node->m_numPointsY.m_currentValue,
                                         hardness, wrap);
    }
    void ExpectSampledPixels(const Image& image, double hardness, bool wrap = false)
    {
        for (uint32_t i = 0; i < 16; ++i)
        {
            const uint32_t x = (i * 37 + 5) % kCellsSide, y = (i * 23 + 11) % kCellsSide;
            const double want = Reference(x, y, hardness, wrap);
            SCOPED_TRACE(::testing::Message() << "(" << x << ", " << y << ")");
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(image.At(x, y)[c], want, kByteTolerance);
            EXPECT_NEAR(image.At(x, y)[3], 1.0f, kByteTolerance);
        }
    }

    std::unique_ptr<LiveGenerator<CellsGeneratorNode>> m_node;
};

TEST_F(CellsGeneratorGLTest, SoftMinimumMatchesTheCpuAndHardnessIsClamped)
{
    if (NoDevice())
        GTEST_SKIP();
    ExpectSampledPixels(Generated(), 10.0);
    // 8 and beyond act as 80: the nearest point's distance, nearly.
    m_node->m_hardness.m_currentValue = 8.0f;
    const Image hard = Generated();
    ExpectSampledPixels(hard, 80.0);
    m_node->m_hardness.m_currentValue = 50.0f;
    const Image harder = Generated();
    for (size_t k = 0; k < hard.pixels.size(); ++k)
        ASSERT_EQ(hard.pixels[k][0], harder.pixels[k][0]) << k;
    // 0 acts as 0.001: every value near -ln(25) / 0.001.
    m_node->m_hardness.m_currentValue = 0.0f;
    const Image soft = Generated();
    for (const Pixel& p : soft.pixels)
    {
        ASSERT_GT(p[0], -3222.0f);
        ASSERT_LT(p[0], -3214.0f);
    }
}

// With whole counts on a square image the wrapped lattice runs on across
// the sides: the first and last columns (and rows) differ no more than two
// neighbouring pixels may, which the unwrapped lattice does not do.
TEST_F(CellsGeneratorGLTest, WrapRepeatsTheLatticeAcrossTheSides)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_numPointsX.m_currentValue = 2.0f;
    m_node->m_numPointsY.m_currentValue = 2.0f;
    auto largestSeam = [](const Image& image) {
        float seam = 0.0f;
        for (uint32_t k = 0; k < kCellsSide; ++k)
        {
            seam = std::max(seam, std::fabs(image.At(0, k)[0] - image.At(kCellsSide - 1, k)[0]));
            seam = std::max(seam, std::fabs(image.At(k, 0)[0] - image.At(k, kCellsSide - 1)[0]));
        }
        return seam;
    };
    const Image open = Generated();
    m_node->m_wrap = 1;
    const Image wrapped = Generated();
    ExpectSampledPixels(wrapped, 10.0, true);
    // One pixel is 1/16 of a cell; the field's slope is at most 1.
    EXPECT_LT(largestSeam(wrapped), 0.09f);
    EXPECT_GT(largestSeam(open), 0.15f);
}

TEST_F(CellsGeneratorGLTest, VolumeMatchesTheCpuOverTwentySevenCells)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kSide = 16;
    D3D11::VolumeTextureLease lease = ClearedVolume(kSide, kSide, kSide);
    ASSERT_TRUE(lease);
    D3D11::VolumeTexture* volume = lease.Get();
    m_node->Generate3D(m_ctx, volume);
    const Image image = ReadVolume(*volume);
    const double scale[3] = {3.0, 2.5, 2.0};
    for (uint32_t i = 0; i < 16; ++i)
    {
        const uint32_t x = (i * 7 + 3) % kSide, y = (i * 5 + 1) % kSide, z = (i * 11 + 2) % kSide;
        // Slice z receives w = z / D.
        const double p[3] = {2.0 * PixelU(x, kSide) - 1.0, 2.0 * PixelV(y, kSide) - 1.0, 2.0 * z / double(kSide) - 1.0};
        SCOPED_TRACE(::testing::Message() << "(" << x << ", " << y << ", " << z << ")");
        EXPECT_NEAR(image.At(x, y, z)[0], PatternReference::Cells3D(p, scale, 10.0), kByteTolerance);
    }
}

} // namespace
} // namespace Halvenmark::Fwd::GeneratorTesting
