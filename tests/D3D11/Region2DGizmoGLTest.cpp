#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "DrawingTestSupport.h"
#include "Scenegraph/Objects/Region2DNode.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::D3D11::Test {
namespace {

constexpr uint32_t kSize = 64;

// The clip-space coordinate of a pixel centre (x right, y up).
float PixelCentreX(uint32_t x)
{
    return (static_cast<float>(x) + 0.5f) / (kSize * 0.5f) - 1.0f;
}
float PixelCentreY(uint32_t y)
{
    return 1.0f - (static_cast<float>(y) + 0.5f) / (kSize * 0.5f);
}

// An alpha-blended colour channel over black, as 8 bits.
int Over(float channel, float alpha)
{
    return static_cast<int>(channel * alpha * 255.0f + 0.5f);
}

class Region2DGizmoGLTest : public DrawingGLTest
{
protected:
    void ExpectColour(uint32_t x, uint32_t y, float r, float g, float b, float a)
    {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_NEAR(Channel(x, y, 0), Over(r, a), 2);
        EXPECT_NEAR(Channel(x, y, 1), Over(g, a), 2);
        EXPECT_NEAR(Channel(x, y, 2), Over(b, a), 2);
    }
    uint32_t NonBlack() const
    {
        uint32_t count = 0;
        for (uint32_t y = 0; y < m_height; ++y)
            for (uint32_t x = 0; x < m_width; ++x)
                count += (Channel(x, y, 0) | Channel(x, y, 1) | Channel(x, y, 2)) != 0 ? 1 : 0;
        return count;
    }
};

TEST_F(Region2DGizmoGLTest, LonePointDrawsItsHandleButNoOutline)
{
    BindTarget(kSize, kSize);
    Scenegraph::Region2DNode region;
    region.AddPoint(PixelCentreX(40), PixelCentreY(20));
    Scenegraph::RenderContext ctx;
    region.RenderGizmo(ctx);
    ReadTarget();
    // The handle (0.02 wide in clip space) covers the one pixel centre.
    ExpectColour(40, 20, 1.0f, 0.8f, 0.6f, 0.4f);
    EXPECT_EQ(NonBlack(), 1u);
}

TEST_F(Region2DGizmoGLTest, RegionFillsItsPointsAndMarksTheSelectedOne)
{
    BindTarget(kSize, kSize);
    Scenegraph::Region2DNode region;
    region.AddPoint(-0.5f, -0.5f);
    region.AddPoint(0.5f, -0.5f);
    region.AddPoint(0.5f, 0.5f);
    region.AddPoint(-0.5f, 0.5f);
    region.m_selectedPoint = 2;
    Scenegraph::RenderContext ctx;
    region.RenderGizmo(ctx);
    ReadTarget();
    // Inside: the fill alone.
    ExpectColour(32, 32, 1.0f, 0.8f, 0.3f, 0.4f);
    // Outside the region nothing is drawn.
    EXPECT_EQ(Channel(2, 2, 0), 0);
    EXPECT_EQ(Channel(61, 61, 0), 0);
    // The outline runs along the edges: the left edge at x = -0.5 lies on
    // the border of pixel columns 15 and 16, and the rasteriser takes one.
    EXPECT_GT(std::max(Channel(15, 40, 0), Channel(16, 40, 0)), Over(1.0f, 0.4f) + 10);
    // The selected point's larger handle covers pixels next to the corner.
    EXPECT_GT(Channel(47, 16, 0), 0);
    EXPECT_EQ(Channel(47, 12, 0), 0);
}

} // namespace
} // namespace Halvenmark::D3D11::Test
