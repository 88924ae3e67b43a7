/*
 * Runs the edge-point and corner detectors over a small float image and compares the points they
 * append with the square's known geometry. SetUp makes the image once the base fixture has a
 * device; a test then calls a detector, checks the buffer it answers for null and passes it to
 * Points, which copies the points to the CPU and unlocks the buffer, so the buffer is not to be
 * used after that. The last test covers the clamping of the cell size and inputs with nothing to
 * find.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Gpu/DeviceContext.h"

// The feature detectors on the software rasteriser: a white square on black
// gives its corners, and its border as edge points, one per cell.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kImageSize = 16;
// The square covers pixels 4..11 in both axes.
constexpr int32_t kLow = 4;
constexpr int32_t kHigh = 11;

// Read straight from the bytes of the append buffer, so it has to keep the layout of that buffer's
// elements.
struct Point
{
    float x, y;
};

class VisionFeaturePointsGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // A plain return here does not stop the test body, so the tests repeat this check.
        if (IsSkipped() || NoDevice())
            return;
        std::vector<float> texels;
        for (int32_t y = 0; y < int32_t(kImageSize); ++y)
            for (int32_t x = 0; x < int32_t(kImageSize); ++x)
            {
                const float v = x >= kLow && x <= kHigh && y >= kLow && y <= kHigh ? 1.0f : 0.0f;
                texels.insert(texels.end(), {v, v, v, 1.0f});
            }
        m_image = Core::MakeRefAdopted(new D3D11::Texture);
        ASSERT_TRUE(m_image->Create(kImageSize, kImageSize, 1, Format::R32G32B32A32_Float, false, texels.data(),
                                    kImageSize * 16));
    }
    void TearDown() override
    {
        m_image = nullptr;
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *D3D11::g_renderDevice->m_renderTargetCache; }

    // The points of an append buffer, which goes back to the cache.
    std::vector<Point> Points(D3D11::StructuredBuffer* buffer)
    {
        D3D11::RawBuffer* count = Cache().GetRawBuffer(16);
        // An append buffer's counter is not part of its contents; it has to be copied into another
        // buffer to be read.
        buffer->CopyCountTo(count);
        const auto words = Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, count->m_buffer.Get());
        auto all = Platform::Gpu::Test::ReadBufferAs<Point>(m_device, m_context, buffer->m_buffer.Get());
        // Both reads are finished by now. Once unlocked, either buffer may be handed out again by
        // the cache.
        Cache().UnlockEntry(Cache().m_rawBuffers, count);
        Cache().UnlockEntry(Cache().m_structuredBuffers, buffer);
        // The read-back spans the whole buffer, so elements past the count are stale. Appends
        // beyond the end are dropped but still raise the counter, hence the minimum.
        all.resize(std::min<size_t>(words.at(0), all.size()));
        return all;
    }

    Core::Ref<D3D11::Texture> m_image;
    RenderContext m_ctx;
};

TEST_F(VisionFeaturePointsGLTest, EdgePointsAreTheStrongestBorderPixelOfEachCell)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    VisionProcessingUtils utils;
    D3D11::StructuredBuffer* buffer = utils.FindThresholdedPoints(m_image.Get(), nullptr, m_ctx, 4.0f, 0.001f, 0.1f);
    ASSERT_NE(buffer, nullptr);
    std::vector<Point> points = Points(buffer);
    // The GPU appends in no fixed order, so sorting by row, then column, makes the comparison by
    // index valid.
    std::sort(points.begin(), points.end(), [](Point a, Point b) { return a.y < b.y || (a.y == b.y && a.x < b.x); });
    // Each of the square's four cells gives its corner pixel, where the
    // gradient is diagonal and longest; black pixels never qualify.
    const std::vector<Point> expected = {{4, 4}, {11, 4}, {4, 11}, {11, 11}};
    ASSERT_EQ(points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(points[i].x, expected[i].x) << i;
        EXPECT_EQ(points[i].y, expected[i].y) << i;
    }
}

TEST_F(VisionFeaturePointsGLTest, CornersLieAtTheSquaresCornersOnly)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    VisionProcessingUtils utils;
    D3D11::StructuredBuffer* buffer = utils.FindCorners(4.0f, m_image.Get(), m_ctx, 0.001f, nullptr);
    ASSERT_NE(buffer, nullptr);
    const std::vector<Point> points = Points(buffer);
    ASSERT_GE(points.size(), 4u);
    // 16 is the number of 4 x 4 pixel cells in the image.
    ASSERT_LE(points.size(), 16u);
    bool near[4] = {};
    for (const Point& p : points)
    {
        int corner = -1;
        for (int c = 0; c < 4; ++c)
        {
            // Bit 0 of c picks the right side and bit 1 the bottom, so c = 1 is (11.5, 3.5). A
            // tolerance of 2 lets x run from 9.5 to 13.5 there and from 1.5 to 5.5 on the left, so
            // a point matches at most one corner.
            const float cx = (c & 1) ? kHigh + 0.5f : kLow - 0.5f;
            const float cy = (c & 2) ? kHigh + 0.5f : kLow - 0.5f;
            if (std::fabs(p.x - cx) <= 2.0f && std::fabs(p.y - cy) <= 2.0f)
                corner = c;
        }
        EXPECT_GE(corner, 0) << p.x << ", " << p.y;
        if (corner >= 0)
            near[corner] = true;
    }
    for (int c = 0; c < 4; ++c)
        EXPECT_TRUE(near[c]) << c;
}

TEST_F(VisionFeaturePointsGLTest, TheMinimumDistanceIsClampedAndNoImageGivesNothing)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float distance;
        uint32_t cell;
    };
    // The fraction is dropped, 5.9 giving 5, and the result is held to 1..30. NaN ends at the
    // lower bound.
    for (const Case c : {Case{0.0f, 1}, Case{-3.0f, 1}, Case{5.9f, 5}, Case{30.0f, 30}, Case{100.0f, 30},
                         Case{std::nanf(""), 1}})
        EXPECT_EQ(VisionProcessingUtils::CellSizeOf(c.distance), c.cell) << c.distance;
    VisionProcessingUtils utils;
    EXPECT_EQ(utils.FindCorners(5.0f, nullptr, m_ctx, 0.001f, nullptr), nullptr);
    EXPECT_EQ(utils.FindThresholdedPoints(nullptr, nullptr, m_ctx, 5.0f, 0.001f, 0.1f), nullptr);
    // A black image has no features at all.
    const std::vector<float> black(kImageSize * kImageSize * 4, 0.0f);
    auto dark = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(
        dark->Create(kImageSize, kImageSize, 1, Format::R32G32B32A32_Float, false, black.data(), kImageSize * 16));
    D3D11::StructuredBuffer* buffer = utils.FindCorners(1.0f, dark.Get(), m_ctx, 0.001f, nullptr);
    // An image without features still answers a buffer, with a count of zero; only the missing
    // image above answers null.
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(Points(buffer).empty());
}

} // namespace
} // namespace Halvenmark::Fwd
