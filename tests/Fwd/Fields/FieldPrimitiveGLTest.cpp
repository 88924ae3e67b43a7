/*
 * Runs an emitter node and a collision node on small half-float targets, reads the targets back
 * and compares them cell by cell with signed distances computed on the CPU. The fixture builds
 * both nodes afresh for each test with a shared emitter setup, and tests overwrite the fields they
 * need before calling a pass. Emitter tests count y downwards from the first row, while collision
 * tests count it upwards, so the two position formulas cannot be swapped. Counters beside the
 * comparison loops make sure the interesting branches were really reached.
 */
#include "Fwd/Fields/FieldPrimitiveCollisionAffectorNode.h"
#include "Fwd/Fields/FieldPrimitiveEmitterNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Core/Image/FloatToHalf.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Resource/HalfToFloat.h"

// The primitive emitter and the primitive collision affector on the
// software rasteriser: shapes painted into small fields and velocities
// bounced off shapes, against the distances worked out here.

namespace Halvenmark::Fwd {
namespace {

using Format = Platform::Gpu::Format;

struct PrimitiveTexel
{
    // The zero defaults make a freshly sized vector of texels equal to a cleared field, which the
    // blank-drawing check relies on.
    float r = 0, g = 0, b = 0, a = 0;
};

class FieldPrimitiveGLTest : public Fwd::Test::FwdDeviceGLTest
{
protected:
    // An even size puts the field centre on a corner between texels, so the "centre" texel 32 lies
    // at 0.015625, not at 0.
    static constexpr uint32_t kSize = 64;

    void SetUp() override
    {
        Fwd::Test::FwdDeviceGLTest::SetUp();
        // Leaving here keeps both nodes null, so a test must check NoDevice() before it touches
        // either of them.
        if (NoDevice())
            return;
        m_emitter = std::make_unique<FieldPrimitiveEmitterNode>();
        m_collision = std::make_unique<FieldPrimitiveCollisionAffectorNode>();
        m_emitter->m_radiusOuter.m_currentValue = 0.5f;
        m_emitter->m_hardness.m_currentValue = 1.0f;
        m_emitter->m_amount.m_currentValue = 1.0f;
    }
    void TearDown() override
    {
        // The nodes go before the base teardown, so nothing they own outlives what the base
        // fixture takes down.
        m_emitter.reset();
        m_collision.reset();
        Fwd::Test::FwdDeviceGLTest::TearDown();
    }

    // Decodes the texture as 16-bit halves, channels interleaved and rows in order. It does not
    // look at the format: the caller must pass a half-float texture and step by its channel count,
    // 4 for colour, 2 for a 2D velocity and 1 for a level set.
    std::vector<float> ReadHalves(D3D11::Texture& texture)
    {
        const std::vector<uint8_t> bytes = Read(texture);
        std::vector<uint16_t> halves(bytes.size() / 2);
        std::memcpy(halves.data(), bytes.data(), halves.size() * 2);
        std::vector<float> values;
        for (uint16_t half : halves)
            values.push_back(HalvenmarkResource::HalfToFloat(half));
        return values;
    }
    // The 64 x 64 colour field after the emitter's 2D pass.
    std::vector<PrimitiveTexel> Emit(int32_t shape)
    {
        // The shape and the radii stay on the node after the call, so a later Emit draws with
        // whatever was set last.
        m_emitter->m_shapeType = shape;
        D3D11::RenderTargetLease colour = RenderCache()->LeaseRenderTarget(kSize, kSize, Format::R16G16B16A16_Float, 1);
        // Texels the shape does not touch must read back as zero, so the leased target cannot be
        // used with unknown contents.
        colour->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        D3D11::RenderTargetLease velocity;
        RenderContext ctx;
        m_emitter->Emit2D(ctx, colour, velocity);
        const std::vector<float> values = ReadHalves(*colour->m_texture);
        std::vector<PrimitiveTexel> texels(values.size() / 4);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = {values[i * 4], values[i * 4 + 1], values[i * 4 + 2], values[i * 4 + 3]};
        return texels;
    }
    // The field position of a 2D emitter cell: y up, the first row at the top.
    static float CellX(uint32_t x) { return (float(x) + 0.5f) / kSize * 2.0f - 1.0f; }
    // Row 0 gives 0.984375 and row 63 gives -0.984375.
    static float CellY(uint32_t y) { return 1.0f - (float(y) + 0.5f) / kSize * 2.0f; }

    std::unique_ptr<FieldPrimitiveEmitterNode> m_emitter;
    std::unique_ptr<FieldPrimitiveCollisionAffectorNode> m_collision;
};

bool SameTexels(const std::vector<PrimitiveTexel>& a, const std::vector<PrimitiveTexel>& b)
{
    // The values are compared exactly, which suits two draws expected to be identical; a NaN in
    // either one makes them differ.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b || a[i].a != b[i].a)
            return false;
    return true;
}

// A white "Linear" circle of radius 0.5 at the centre: full at the centre,
// nothing from 0.55 on; sphere, torus and plane are drawn as circle, ring
// and box in 2D.
TEST_F(FieldPrimitiveGLTest, ACircleIsFullInsideAndEmptyPastItsSoftEdge)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::vector<PrimitiveTexel> circle = Emit(kFieldCircle);
    ASSERT_EQ(circle.size(), size_t(kSize) * kSize);
    // Texel (32, 32) lies about 0.022 from the true centre, far inside the radius.
    const PrimitiveTexel centre = circle[(kSize / 2) * kSize + kSize / 2];
    EXPECT_EQ(centre.r, 1.0f);
    EXPECT_EQ(centre.g, 1.0f);
    EXPECT_EQ(centre.b, 1.0f);
    EXPECT_EQ(centre.a, 1.0f);
    int outside = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            if (std::hypot(CellX(x), CellY(y)) >= 0.55f)
            {
                const PrimitiveTexel& t = circle[y * kSize + x];
                EXPECT_TRUE(t.r == 0.0f && t.a == 0.0f) << x << ", " << y;
                ++outside;
            }
    EXPECT_GT(outside, 0);

    // Set only after the plain circle has been checked; it then holds for the remaining draws of
    // this test.
    m_emitter->m_radiusInner.m_currentValue = 0.25f;
    struct Pair
    {
        int32_t shape, drawnAs;
    };
    for (const Pair& p : {Pair{kFieldSphere, kFieldCircle}, Pair{kFieldTorus, kFieldRing}, Pair{kFieldPlane, kFieldBox}})
    {
        SCOPED_TRACE(p.shape);
        const std::vector<PrimitiveTexel> drawn = Emit(p.shape);
        EXPECT_TRUE(SameTexels(drawn, Emit(p.drawnAs)));
        // Two blank drawings would also match each other, so a pair passes only if something was
        // drawn.
        EXPECT_FALSE(SameTexels(drawn, std::vector<PrimitiveTexel>(drawn.size())));
    }
    // The ring is empty at its centre; the box is full at its centre.
    EXPECT_EQ(Emit(kFieldRing)[(kSize / 2) * kSize + kSize / 2].a, 0.0f);
    EXPECT_GT(Emit(kFieldBox)[(kSize / 2) * kSize + kSize / 2].a, 0.0f);
}

// Two level-set circles write the smaller of their distances.
TEST_F(FieldPrimitiveGLTest, TwoLevelSetCirclesGiveTheMinimumDistance)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 16;
    D3D11::RenderTargetLease levelSet = RenderCache()->LeaseRenderTarget(n, n, Format::R16_Float, 1);
    // 100 is larger than any distance in the field, so a minimum always takes the circle's value
    // over the cleared one. There is no clear between the two passes, as the second must combine
    // with the first.
    levelSet->Clear(100.0f, 100.0f, 100.0f, 100.0f);
    D3D11::RenderTargetLease velocity;
    FieldPrimitiveEmitterNode second;
    for (FieldPrimitiveEmitterNode* e : {m_emitter.get(), &second})
        e->m_radiusOuter.m_currentValue = 0.3f;
    m_emitter->m_worldMatrix.SetTranslation(-0.4f, 0.0f, 0.0f);
    second.m_worldMatrix.SetTranslation(0.5f, 0.2f, 0.0f);
    // Each pass arrives, as from a root, with the field transform as the
    // context's world matrix.
    for (FieldPrimitiveEmitterNode* e : {m_emitter.get(), &second})
    {
        RenderContext ctx;
        e->EmitLevelSet2D(ctx, levelSet, velocity);
    }
    const std::vector<float> values = ReadHalves(*levelSet->m_texture);
    ASSERT_EQ(values.size(), size_t(n) * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x)
        {
            const float px = (float(x) + 0.5f) / n * 2.0f - 1.0f, py = 1.0f - (float(y) + 0.5f) / n * 2.0f;
            // Negative inside a circle. Cell (4, 7) is at (-0.4375, 0.0625): the first circle
            // gives 0.073 - 0.3 = -0.227, the second 0.947 - 0.3 = 0.647, so -0.227 is expected.
            const float want =
                std::min(std::hypot(px + 0.4f, py) - 0.3f, std::hypot(px - 0.5f, py - 0.2f) - 0.3f);
            EXPECT_NEAR(values[y * n + x], want, 0.01f) << x << ", " << y;
        }
}

// A ramp of two entries runs around a 2D emitter by angle: red at the
// bottom (a quarter of the way round), blue at the top (three quarters).
TEST_F(FieldPrimitiveGLTest, AColourRampRunsAroundThe2DEmitter)
{
    if (NoDevice())
        GTEST_SKIP();
    ColourRampNode ramp;
    ramp.SetEndTime(100000);
    const float colours[2][4] = {{1, 0, 0, 1}, {0, 0, 1, 1}};
    // Four envelopes per entry in the order r, g, b, a: entry 0 fills 0 to 3, entry 1 fills 4 to
    // 7, and its blue is index 6.
    for (int entry = 0; entry < 2; ++entry)
        for (int c = 0; c < 4; ++c)
            ramp.m_colourEnvelopes[entry * 4 + c].m_currentValue = colours[entry][c];
    m_emitter->m_colourRampInput.AddNode(&ramp);
    m_emitter->m_colourRampAngleScale.m_currentValue = 1.0f;
    m_emitter->m_blendMode = 0;
    const std::vector<PrimitiveTexel> texels = Emit(kFieldCircle);
    // The ramp is a local and dies with the test body, while the emitter lives until TearDown, so
    // the link is removed here.
    m_emitter->m_colourRampInput.ClearNodes();
    // Row 44 is at y = -0.39 and row 20 at y = 0.36, both inside the radius of 0.5. Only the
    // leading channel is compared, which leaves the exact mix of the two entries open.
    const PrimitiveTexel bottom = texels[(kSize / 2 + 12) * kSize + kSize / 2];
    const PrimitiveTexel top = texels[(kSize / 2 - 12) * kSize + kSize / 2];
    EXPECT_GT(bottom.r, bottom.b);
    EXPECT_GT(top.b, top.r);
}

// ---- Collision ---------------------------------------------------------------------

float PrimitiveBox2(float x, float y, float r)
{
    // Signed distance to a square of half size r. The first term counts outside and the second
    // inside: with r = 0.5, (0.75, 0) gives 0.25 + 0 and (0.4, 0.1) gives 0 - 0.1.
    const float dx = std::fabs(x) - r, dy = std::fabs(y) - r;
    return std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f)) + std::min(std::max(dx, dy), 0.0f);
}

// A 16 x 16 flow (1, 0.25) against a box of half size 0.5: the cells within
// a cell diagonal inside it that move in come out reflected and halved,
// deeper ones stop, the others keep their flow.
TEST_F(FieldPrimitiveGLTest, TheCollisionReflectsAtTheSurfaceAndStopsDeeperCells)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 16;
    D3D11::RenderTargetLease velocity = RenderCache()->LeaseRenderTarget(n, n, Format::R16G16_Float, 1);
    velocity->Clear(1.0f, 0.25f, 0.0f, 0.0f);
    D3D11::RenderTargetLease field;
    m_collision->m_shapeType = kFieldBox;
    m_collision->m_radiusOuter.m_currentValue = 0.5f;
    m_collision->m_collisionVelocity.m_currentValue = 0.5f;
    RenderContext ctx;
    m_collision->Affect2D(ctx, field, velocity, false);
    const std::vector<float> values = ReadHalves(*velocity->m_texture);
    ASSERT_EQ(values.size(), size_t(n) * n * 2);
    // For n = 16 a cell is 0.125 wide, its diagonal s is 0.177, and the gradient offset h is
    // 0.094, three quarters of a cell.
    const float step = 2.0f / n, s = std::hypot(step, step), h = 1.5f / n;
    int reflected = 0, stopped = 0, kept = 0;
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x)
        {
            // Here y grows with the row, so a positive y velocity points towards later rows.
            const float px = (float(x) + 0.5f) / n * 2.0f - 1.0f, py = (float(y) + 0.5f) / n * 2.0f - 1.0f;
            const float d = PrimitiveBox2(px, py, 0.5f);
            // Central differences of the distance give the outward normal; the missing division by
            // 2h drops out when the vector is normalised.
            float gx = PrimitiveBox2(px + h, py, 0.5f) - PrimitiveBox2(px - h, py, 0.5f);
            float gy = PrimitiveBox2(px, py + h, 0.5f) - PrimitiveBox2(px, py - h, 0.5f);
            const float len = std::hypot(gx, gy);
            // A zero gradient stays zero, which makes the dot product below 0, so such a cell is
            // not reflected.
            gx = len > 0.0f ? gx / len : 0.0f;
            gy = len > 0.0f ? gy / len : 0.0f;
            float vx = 1.0f, vy = 0.25f;
            if (d <= 0.0f && d < -s)
            {
                // Depth is tested before direction, so a deep cell stops even if it is moving
                // inwards.
                vx = vy = 0.0f;
                ++stopped;
            }
            else if (d <= 0.0f && vx * gx + vy * gy < 0.0f)
            {
                // Cell (4, 8) at (-0.4375, 0.0625) has depth -0.0625 and normal (-1, 0), so vn =
                // -1 and the flow becomes (1 - 2, 0.25) x 0.5 = (-0.5, 0.125). The factor 0.5 is
                // the collision velocity set above.
                const float vn = vx * gx + vy * gy;
                vx = (vx - 2.0f * vn * gx) * 0.5f;
                vy = (vy - 2.0f * vn * gy) * 0.5f;
                ++reflected;
            }
            else
            {
                // Covers the cells outside as well as shallow ones whose flow already leaves the
                // box, such as those along its right side.
                ++kept;
            }
            EXPECT_NEAR(values[(y * n + x) * 2], vx, 0.01f) << x << ", " << y;
            EXPECT_NEAR(values[(y * n + x) * 2 + 1], vy, 0.01f) << x << ", " << y;
        }
    EXPECT_GT(reflected, 0);
    EXPECT_GT(stopped, 0);
    EXPECT_GT(kept, 0);
}

// A 3D torus bounces only the cells inside it; every cell outside keeps
// its flow, and no cell reads NaN.
TEST_F(FieldPrimitiveGLTest, A3DTorusLeavesTheCellsOutsideItAlone)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 16;
    D3D11::VolumeTextureLease velocity =
        RenderCache()->LeaseVolumeTexture(n, n, n, Format::R16G16B16A16_Float, Format::R16G16B16A16_Float, 1, false);
    ASSERT_NE(velocity, nullptr);
    velocity->m_renderTarget->Clear(1.0f, 0.0f, 0.0f, 0.0f);
    D3D11::VolumeTextureLease field;
    m_collision->m_shapeType = kFieldTorus;
    m_collision->m_radiusOuter.m_currentValue = 0.5f;
    m_collision->m_radiusInner.m_currentValue = 0.25f;
    m_collision->m_collisionVelocity.m_currentValue = 1.0f;
    RenderContext ctx;
    m_collision->Affect3D(ctx, field, velocity, false);
    const std::vector<uint8_t> bytes =
        Platform::Gpu::Test::ReadSubresource(m_device, m_context, velocity->m_texture.Get(), 0);
    std::vector<uint16_t> halves(bytes.size() / 2);
    std::memcpy(halves.data(), bytes.data(), halves.size() * 2);
    ASSERT_EQ(halves.size(), size_t(n) * n * n * 4);
    int changedInside = 0;
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x)
            {
                const float px = (float(x) + 0.5f) / n * 2.0f - 1.0f, py = (float(y) + 0.5f) / n * 2.0f - 1.0f;
                // Slices are placed without the half-cell offset used for x and y, so slice 8 lies
                // exactly on the torus's middle plane.
                const float pz = float(z) / n * 2.0f - 1.0f;
                // The tube of radius 0.25 runs around a circle of radius 0.5 in the xy plane. Cell
                // (12, 8, 8) gives 0.066 - 0.25 = -0.184, inside; cell (8, 8, 8) gives 0.412 -
                // 0.25 = 0.162, in the hole and so outside.
                const float d = std::hypot(std::hypot(px, py) - 0.5f, pz) - 0.25f;
                const float vx = HalvenmarkResource::HalfToFloat(halves[((z * n + y) * n + x) * 4]);
                // A NaN differs from 1, so without this check one inside the torus would be
                // counted as a bounced cell.
                ASSERT_FALSE(std::isnan(vx));
                // Cells within 0.01 of the surface may go either way through rounding, so they are
                // not held to the unchanged flow. Inside cells are only counted, as those already
                // moving out may keep theirs.
                if (d > 0.01f)
                {
                    EXPECT_EQ(vx, 1.0f) << x << ", " << y << ", " << z;
                }
                else if (vx != 1.0f)
                    ++changedInside;
            }
    EXPECT_GT(changedInside, 0);
}

} // namespace
} // namespace Halvenmark::Fwd
