/*
 * Draws a GradientBezierNode into a 32 x 32 float target and compares the pixels with a blend of
 * its control colours computed on the CPU. A test sets colours, grid size and alpha on the shared
 * node, then Draw submits the node to the render manager, draws the resulting elements over a
 * known colour and reads the target back. ExpectPatch recomputes each pixel through PatchColour
 * from the same node, so the node must not change between Draw and the comparison. Other tests
 * check the grid layout, the depth and pass behaviour, and the submitted element.
 */
#include "Fwd/PostProcess/Generators/GradientBezierNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Scenegraph/TestNodes.h"

// The gradient patch on the software rasteriser, against the blend of its
// control colours worked out here for every pixel.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::GradientPatchGLTests {
namespace {

using Platform::Gpu::Format;
using Texel = std::array<float, 4>;

constexpr uint32_t kSize = 32;
// The alpha of 0.5 differs from the patch alphas of 0 and 1 used below, so a draw that wrote
// destination alpha would show up in the comparison.
constexpr Texel kUnder{0.0f, 0.0f, 1.0f, 0.5f};

// Smooth weight with zero slope at both ends, so neighbouring cells join without a crease. It maps
// 0 to 0, 1 to 1 and 0.5 to 0.125 * (0.5 * (3 - 15) + 10) = 0.5.
float Quintic(float f)
{
    return f * f * f * (f * (6.0f * f - 15.0f) + 10.0f);
}

// The patch's colour at patch coordinate (s, t), t running down.
Texel PatchColour(const GradientBezierNode& node, float s, float t)
{
    const int32_t nx = node.GetColumnCount(), ny = node.GetRowCount();
    // The factor 0.4999 instead of 0.5 keeps p short of the last column, so c + 1 stays inside the
    // grid. With nx = 4 and s = 1, p = 0.9999 * 3 = 2.9997, giving c = 2 and c + 1 = 3.
    const float p = (s * 0.4999f + 0.5f) * float(nx - 1);
    const float q = (t * 0.4999f + 0.5f) * float(ny - 1);
    // Truncation equals floor here because p and q are positive for s and t within -1 to 1.
    const int32_t c = int32_t(p), r = int32_t(q);
    const float wx = Quintic(p - float(c)), wy = Quintic(q - float(r));
    // Points are stored row by row with the current column count as the stride, so the same index
    // means another place once the grid size changes.
    auto at = [&](int32_t cc, int32_t rr) { return node.m_controlPoints[rr * nx + cc].m_colour; };
    Texel out{};
    for (int i = 0; i < 4; ++i)
    {
        // Blends along the upper row, then the lower row, then between the two; alpha goes through
        // the same steps as the colours.
        const float a = at(c, r)[i] + wx * (at(c + 1, r)[i] - at(c, r)[i]);
        const float b = at(c, r + 1)[i] + wx * (at(c + 1, r + 1)[i] - at(c, r + 1)[i]);
        out[i] = a + wy * (b - a);
    }
    return out;
}

// Holds one node, manager and context per test, along with the leases on the targets last drawn
// to. The leases stay members so that the target is still held while it is read back.
class GradientPatchGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Without a device the members stay unset, which is why each test repeats the NoDevice
        // check before it touches m_node.
        if (IsSkipped() || NoDevice())
            return;
        m_ctx.m_renderManager = &m_manager;
        // With view, projection and world all identity, node coordinates are clip coordinates, so
        // expected pixel positions follow directly from the world matrix.
        m_ctx.m_view.SetIdentity();
        m_ctx.m_projection.SetIdentity();
        m_ctx.UpdateViewProjection();
        m_node = std::make_unique<GradientBezierNode>();
        m_node->SetEndTime(Scenegraph::Testing::kLongTime);
        m_node->m_worldMatrix.SetIdentity();
        m_node->m_alpha.m_currentValue = 1.0f;
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            // Submitted elements point at the node, so the frame is emptied before the node is
            // destroyed. State is cleared before the leases go, and all of this happens before the
            // base class tears down the device.
            m_manager.ResetFrame();
            m_context->ClearState();
            m_node.reset();
            m_depth.Reset();
            m_target.Reset();
        }
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    void SetColours(const Texel& colour)
    {
        // Walks the whole point array instead of the current grid, so the colours also hold after
        // a later change of grid size.
        for (GradientBezierNode::ControlPoint& point : m_node->m_controlPoints)
            point.m_colour = Core::Vector4(colour[0], colour[1], colour[2], colour[3]);
    }

    // The patch's element drawn in `pass` over kUnder, with a depth buffer
    // cleared to `depth`.
    std::vector<Texel> Draw(float depth = 1.0f, int32_t pass = ElementPass::kTransparent)
    {
        m_target = Cache().LeaseRenderTarget(kSize, kSize, Format::R32G32B32A32_Float, 1);
        m_depth = Cache().LeaseDepthStencil(kSize, kSize, Format::D32_Float, 1);
        EXPECT_TRUE(m_target.Get() && m_depth.Get());
        // EXPECT_TRUE lets the function carry on, so this check is what prevents a null
        // dereference. Callers get an empty vector.
        if (!m_target.Get() || !m_depth.Get())
            return {};
        m_target->Clear(kUnder[0], kUnder[1], kUnder[2], kUnder[3]);
        m_depth->Clear(depth);
        // Empties the manager first, so that elements from an earlier Draw in the same test are
        // not drawn again and the count of 1 below holds.
        m_manager.ResetFrame();
        m_manager.AddRenderLayer(&m_layer);
        m_node->SubmitRenderJobs(m_ctx, &m_manager);
        EXPECT_EQ(m_manager.m_effectElements.GetCount(), 1);
        D3D11::RenderTarget* const targets[1] = {m_target.Get()};
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, m_depth.Get(), false));
        for (int32_t i = 0; i < m_manager.m_effectElements.GetCount(); ++i)
            m_manager.m_effectElements[i]->Draw(m_ctx, &m_manager, pass);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        const std::vector<uint8_t> bytes = Read(*m_target->m_texture);
        std::vector<Texel> out(size_t(kSize) * kSize);
        // One texel is four floats, matching the 16 bytes of the target format, so a full image is
        // 32 * 32 * 16 = 16384 bytes. The smaller of the two sizes bounds the copy, and texels not
        // covered stay zero.
        std::memcpy(out.data(), bytes.data(), std::min(bytes.size(), out.size() * sizeof(Texel)));
        return out;
    }

    // The patch over kUnder at every pixel, blended by its alpha times the
    // node's; destination alpha stays.
    void ExpectPatch(const std::vector<Texel>& texels, float tolerance)
    {
        // An ASSERT in this helper leaves the helper, not the test that called it. It also stops
        // an empty result of Draw from being indexed.
        ASSERT_EQ(texels.size(), size_t(kSize) * kSize);
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                // Samples at pixel centres: x = 0 gives -0.96875 and x = 31 gives 0.96875. Row 0
                // is the top, matching t running down.
                const float s = 2.0f * (float(x) + 0.5f) / float(kSize) - 1.0f;
                const float t = 2.0f * (float(y) + 0.5f) / float(kSize) - 1.0f;
                const Texel c = PatchColour(*m_node, s, t);
                // The patch's interpolated alpha and the node's alpha multiply. An opaque white
                // patch at node alpha 0.5 gives red 1 * 0.5 + 0 * 0.5 = 0.5 over kUnder.
                const float a = c[3] * std::clamp(m_node->m_alpha.m_currentValue, 0.0f, 1.0f);
                const Texel& got = texels[y * kSize + x];
                for (int i = 0; i < 3; ++i)
                    ASSERT_NEAR(got[i], c[i] * a + kUnder[i] * (1.0f - a), tolerance) << x << "," << y << " ch " << i;
                ASSERT_NEAR(got[3], kUnder[3], 1e-6f) << "destination alpha, " << x << "," << y;
            }
    }

    RenderManager m_manager;
    RenderContext m_ctx;
    RenderLayer m_layer;
    std::unique_ptr<GradientBezierNode> m_node;
    D3D11::RenderTargetLease m_target;
    D3D11::CacheLease<D3D11::DepthStencil> m_depth;
};

TEST_F(GradientPatchGLTest, GridSizeIsClampedAndLaidOutRegularly)
{
    if (NoDevice())
        GTEST_SKIP();
    EXPECT_EQ(m_node->GetColumnCount(), 4);
    EXPECT_EQ(m_node->GetRowCount(), 4);
    m_node->m_controlPoints[5].m_colour = Core::Vector4(0.5f, 0.0f, 0.0f, 1.0f);
    // Both counts are out of range, one on each side: 2 columns are raised to 4 and 12 rows are
    // lowered to 8.
    m_node->SetControlPointGridSize(2, 12);
    EXPECT_EQ(m_node->GetColumnCount(), 4);
    EXPECT_EQ(m_node->GetRowCount(), 8);
    EXPECT_FLOAT_EQ(m_node->m_controlPoints[5].m_colour.x, 0.5f) << "colours stay where they are";
    // Point (2, 7) of the 4-column grid.
    EXPECT_FLOAT_EQ(m_node->m_controlPoints[2 + 7 * 4].m_x, 1.0f / 3.0f);
    // Positions run evenly from -1 to 1 on each axis: column 2 of 4 is at -1 + 2 * 2 / 3 = 1/3,
    // and row 7 of 8 is at the end, 1.
    EXPECT_FLOAT_EQ(m_node->m_controlPoints[2 + 7 * 4].m_y, 1.0f);
    EXPECT_FLOAT_EQ(m_node->m_controlPoints[0].m_x, -1.0f);
    EXPECT_FLOAT_EQ(m_node->m_controlPoints[0].m_y, -1.0f);
}

TEST_F(GradientPatchGLTest, BlendsTheControlColoursOverTheViewport)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        int32_t columns, rows;
        // Index of the single point that gets its own colour, column + row * columns; -1 leaves
        // the patch in one colour.
        int32_t point;
        Texel colour;
        float alpha;
    };
    const Case cases[] = {
        {"one colour", 4, 4, -1, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f},
        {"one red point", 5, 5, 2 + 2 * 5, {1.0f, 0.0f, 0.0f, 1.0f}, 1.0f},
        {"a clear point, half alpha", 6, 4, 3 + 1 * 6, {0.2f, 0.9f, 0.1f, 0.0f}, 0.5f},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        // The node is shared by the cases, so all points are recoloured first; otherwise the
        // previous case's special point would remain.
        SetColours(k.point < 0 ? Texel{0.2f, 0.6f, 0.4f, 1.0f} : Texel{1.0f, 1.0f, 1.0f, 1.0f});
        m_node->SetControlPointGridSize(k.columns, k.rows);
        if (k.point >= 0)
        {
            m_node->m_controlPoints[k.point].m_colour =
                Core::Vector4(k.colour[0], k.colour[1], k.colour[2], k.colour[3]);
        }
        m_node->m_alpha.m_currentValue = k.alpha;
        const std::vector<Texel> texels = Draw();
        ExpectPatch(texels, 1e-4f);
        if (k.point < 0)
        {
            // A check that does not depend on PatchColour: equal control colours must give the
            // same green, 0.6, at every pixel.
            for (const Texel& t : texels)
                ASSERT_NEAR(t[1], 0.6f, 1e-5f);
        }
    }
    // The red point sits at the centre of a 5 x 5 patch; one cell (a
    // quarter of the viewport) away it has faded to white.
    SetColours({1.0f, 1.0f, 1.0f, 1.0f});
    m_node->SetControlPointGridSize(5, 5);
    m_node->m_controlPoints[12].m_colour = Core::Vector4(1.0f, 0.0f, 0.0f, 1.0f);
    m_node->m_alpha.m_currentValue = 1.0f;
    const std::vector<Texel> texels = Draw();
    ASSERT_FALSE(texels.empty());
    // Pixel 16 lies half a pixel past the centre, where p is about 2.06. The weight there is about
    // 0.002 on each axis, so green is about 0.004 and not exactly 0.
    EXPECT_NEAR(texels[16 * kSize + 16][1], 0.0f, 0.01f) << "red at its place";
    EXPECT_NEAR(texels[16 * kSize + 16 + 8][1], 1.0f, 0.01f) << "white a cell to the right";
    EXPECT_NEAR(texels[(16 - 8) * kSize + 16][2], 1.0f, 0.01f) << "white a cell up";
}

TEST_F(GradientPatchGLTest, BackgroundShowsOnlyWhereNothingIsNearerAndTheQuadFollowsTheNode)
{
    if (NoDevice())
        GTEST_SKIP();
    SetColours({0.2f, 0.6f, 0.4f, 1.0f});
    for (const Texel& t : Draw(0.99f))
        ASSERT_EQ(t, kUnder) << "the background lies behind nearer geometry";
    // Depth is back at 1, where the background does show, so the pass alone keeps it from being
    // drawn.
    for (const Texel& t : Draw(1.0f, ElementPass::kShadowFirst))
        ASSERT_EQ(t, kUnder) << "nothing in other passes";

    m_node->m_applyMode = GradientBezierNode::kApplyQuad;
    // Halving x and y puts the quad's edges at -0.5 and 0.5 in clip space, which is pixels 8 to 23
    // of 32 on both axes.
    m_node->m_worldMatrix.m[0][0] = 0.5f;
    m_node->m_worldMatrix.m[1][1] = 0.5f;
    // A depth of 0.5 would hide the background, as 0.99 already does above, so the quad has to be
    // tested at its own depth.
    const std::vector<Texel> texels = Draw(0.5f);
    ASSERT_FALSE(texels.empty());
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            const bool inside = x >= kSize / 4 && x < kSize * 3 / 4 && y >= kSize / 4 && y < kSize * 3 / 4;
            const Texel want = inside ? Texel{0.2f, 0.6f, 0.4f, kUnder[3]} : kUnder;
            for (int i = 0; i < 4; ++i)
                ASSERT_NEAR(texels[y * kSize + x][i], want[i], 1e-5f) << x << "," << y;
        }
}

TEST_F(GradientPatchGLTest, SubmitsOneUnculledElementSortedByApplyMode)
{
    if (NoDevice())
        GTEST_SKIP();
    for (int32_t mode : {GradientBezierNode::kApplyBackground, GradientBezierNode::kApplyQuad})
    {
        SCOPED_TRACE(mode);
        m_node->m_applyMode = mode;
        m_manager.ResetFrame();
        m_node->SubmitRenderJobs(m_ctx, &m_manager);
        ASSERT_EQ(m_manager.m_effectElements.GetCount(), 1);
        // The cast is unchecked and relies on the node submitting an EffectRenderElement; the
        // count is asserted first so that index 0 exists.
        auto* element = static_cast<EffectRenderElement*>(m_manager.m_effectElements[0]);
        EXPECT_EQ(element->m_node, m_node.get());
        EXPECT_EQ(element->m_frustumTest, 0);
        // 1000000 is exactly representable as a float, so the comparison needs no tolerance.
        EXPECT_EQ(element->m_sortLayer, mode == GradientBezierNode::kApplyBackground ? 1000000.0f : 0.0f);
    }
    EXPECT_NE(m_node->m_shader, nullptr) << "the built-in effect became the node's";
    m_node->m_enabled = 0;
    // Removes the element left by the last pass of the loop, so a count of 0 proves that the
    // disabled node submitted nothing.
    m_manager.ResetFrame();
    m_node->SubmitRenderJobs(m_ctx, &m_manager);
    EXPECT_EQ(m_manager.m_effectElements.GetCount(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd::GradientPatchGLTests
