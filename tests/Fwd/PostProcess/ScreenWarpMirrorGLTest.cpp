#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include "Fwd/PostProcess/Distortion/ScreenWarpMirrorPostProcess.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/PostProcess/BilinearSampling.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"

// The screen warp and the mirror on the software rasteriser, each pixel
// compared with the warp's formula evaluated on the CPU over a bilinear
// sampler of the input.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::ScreenWarpMirrorGLTests {
namespace {

using BilinearSampling::Sample;
using BilinearSampling::Vec2;
using StylisationTesting::Image;
using StylisationTesting::Texel;

// A smooth image with a different value in every channel, alpha included.
Image Gradient(uint32_t w, uint32_t h)
{
    Image image(w, h, {0, 0, 0, 0});
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            image.Set(x, y, {float(x) / float(w - 1), float(y) / float(h - 1), 0.25f + 0.5f * float(x) / float(w),
                             0.2f + 0.6f * float(y) / float(h)});
    return image;
}

bool Finite(const Texel& t)
{
    for (float v : t)
        if (!std::isfinite(v))
            return false;
    return true;
}

// Compares every pixel with the reference, skipping those whose reference
// jumps within a hundredth of a pixel (fold and wedge seams).
void ExpectMatches(const Image& got, const std::function<Texel(Vec2)>& reference, float tolerance)
{
    int wrong = 0;
    for (uint32_t y = 0; y < got.height; ++y)
        for (uint32_t x = 0; x < got.width; ++x)
        {
            const Texel g = got.At(x, y);
            ASSERT_TRUE(Finite(g)) << "(" << x << ", " << y << ")";
            const Vec2 uv{(x + 0.5) / got.width, (y + 0.5) / got.height};
            const Texel want = reference(uv);
            const double e = 0.01 / got.width;
            if (!StylisationTesting::TexelsNear(want, reference({uv.x + e, uv.y + e}), 0.2f * tolerance) ||
                !StylisationTesting::TexelsNear(want, reference({uv.x - e, uv.y - e}), 0.2f * tolerance))
                continue;
            if (!StylisationTesting::TexelsNear(g, want, tolerance) && wrong++ < 6)
                ADD_FAILURE() << "(" << x << ", " << y << "): got " << g[0] << " " << g[1] << " " << g[2] << " "
                              << g[3] << ", want " << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
        }
    EXPECT_EQ(wrong, 0);
}

double Saturate(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

Texel WarpReference(const Image& input, Vec2 uv, double amount, double inner, double outer)
{
    const Vec2 q{2 * uv.x - 1, 1.2 * uv.y - 0.6};
    const double r = std::hypot(q.x, q.y);
    const Vec2 n = r < 1e-6 ? Vec2{0, 0} : Vec2{q.x / r, q.y / r};
    const double t = std::max(r - inner, 0.0) / std::max(outer - inner, 0.0001);
    const double k = 1 - t;
    const double reach = amount * k * std::max(r, 0.005);
    const Vec2 warped{q.x - reach * n.x, q.y - reach * n.y};
    const Vec2 s{0.5 * warped.x + 0.5, warped.y / 1.2 + 0.5};
    const double edge = std::min(std::min(s.x - 0.02, s.y - 0.02), std::min(0.98 - s.x, 0.98 - s.y));
    const double fade = 1 - Saturate(-50 * edge);
    Texel c = Sample(input, s, false);
    for (int i = 0; i < 3; ++i)
        c[i] = float(c[i] * fade);
    return c;
}

Vec2 Rotate(Vec2 p, double a)
{
    return {p.x * std::cos(a) + p.y * std::sin(a), p.y * std::cos(a) - p.x * std::sin(a)};
}

// Where each mode reads for the texture coordinate, point (mx, my),
// rotation, wedge count and kaleidoscope time.
Vec2 MirrorSource(int mode, Vec2 uv, Vec2 m, double theta, double mirrors, double time)
{
    if (mode == MirrorPostProcess::kMirror)
    {
        Vec2 q = Rotate({2 * uv.y - 1 - m.y, 2 * uv.x - 1 - m.x}, theta);
        q.y = q.y > 0 ? -q.y : q.y;
        const Vec2 e = Rotate(q, -theta);
        return {0.5 * (e.y + m.x) + 0.5, 0.5 * (e.x + m.y) + 0.5};
    }
    const Vec2 e{uv.y - m.y, uv.x - m.x};
    if (mode == MirrorPostProcess::kSimpleKalaidoscope)
    {
        Vec2 q = Rotate(e, theta);
        q = {q.x + m.y, q.y + m.x};
        const Vec2 g{0.5 * std::fabs(2 * q.x - 1) - m.y + 0.5, 0.5 * std::fabs(2 * q.y - 1) - m.x + 0.5};
        const Vec2 back = Rotate(g, -theta);
        return {back.y + m.x, back.x + m.y};
    }
    const Vec2 rotated = Rotate(e, theta);
    const Vec2 a{2 * (rotated.y + m.x) - 1, 2 * (rotated.x + m.y) - 1};
    const double phi = std::atan2(a.y, a.x), rho = std::hypot(a.x, a.y);
    const double w = 3.14159265 / mirrors;
    const double phi1 = 2 * phi - 4 * w * std::floor(0.5 * w * phi);
    const double phi2 = phi1 - 2 * std::max(phi1 - 2 * w, 0.0);
    const double phi3 = phi2 + 0.1 * time;
    const Vec2 b{rho * std::sin(phi3) - 0.2 * time - m.y, rho * std::cos(phi3) - 0.2 * time - m.x};
    const Vec2 back = Rotate(b, -theta);
    return {back.y + m.x, back.x + m.y};
}

class ScreenWarpMirrorGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void ReleaseEffects() override
    {
        m_warp.reset();
        m_mirror.reset();
    }

    Image Run(BasePostProcessNode& node, const Image& input)
    {
        FillLayer(input);
        m_renderDevice->SetViewport(0, 0, input.width, input.height);
        node.Execute(m_ctx, &m_manager);
        EXPECT_EQ(LockedTargets(), 1);
        return ReadLayer();
    }

    std::unique_ptr<ScreenWarpPostProcess> m_warp;
    std::unique_ptr<MirrorPostProcess> m_mirror;
};

// With "Amount" 0 every pixel reads its own position, only the border fade
// darkens the colour; on a 641 x 361 target the centre pixel sits at q = 0
// exactly and must not turn into NaN. Equal radii ramp over 0.0001, so
// pixels past the ring are thrown out of the image and go black.
TEST_F(ScreenWarpMirrorGLTest, ScreenWarpFollowsItsRingAndStaysFiniteAtTheCentre)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        uint32_t width, height;
        float amount, inner, outer;
    };
    const Case cases[] = {
        {641, 361, 0.0f, 0.0f, 0.0f}, {41, 25, 0.0f, 0.0f, 1.0f},   {41, 25, 1.0f, 0.0f, 1.0f},
        {48, 32, 0.5f, 0.5f, 0.5f},   {48, 32, -0.5f, 0.2f, 0.8f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " amount " << c.amount << " radii "
                                        << c.inner << ".." << c.outer);
        m_warp = std::make_unique<ScreenWarpPostProcess>();
        m_warp->m_amount.m_currentValue = c.amount;
        m_warp->m_innerRadius.m_currentValue = c.inner;
        m_warp->m_outerRadius.m_currentValue = c.outer;
        const Image input = Gradient(c.width, c.height);
        const Image got = Run(*m_warp, input);
        ExpectMatches(got, [&](Vec2 uv) { return WarpReference(input, uv, c.amount, c.inner, c.outer); }, 3e-3f);
        if (c.width % 2 == 1 && c.height % 2 == 1 && c.amount == 0.0f)
        {
            // The centre pixel is its own texel, exactly.
            const Texel centre = got.At(c.width / 2, c.height / 2);
            EXPECT_TRUE(StylisationTesting::TexelsNear(centre, input.At(c.width / 2, c.height / 2), 1e-6f));
        }
        ASSERT_NE(m_warp->GetStripPlane(), nullptr);
        EXPECT_EQ(m_warp->GetRandomTables().First() != nullptr, true);
    }
    // The plane of 512 strips: two vertices across, 513 down.
    EXPECT_EQ(m_warp->GetStripPlane()->m_primitiveCount, 2u * ScreenWarpPostProcess::kStripCount);
}

TEST_F(ScreenWarpMirrorGLTest, MirrorModesFoldAndWedgeTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int mode;
        float positionX, positionY, rotation, mirrors;
        double time;
        float offset;
        // Off where the wedge angles grow so large that single and double
        // precision part ways: only finite, in-range colours are asked for.
        bool compare = true;
    };
    const Case cases[] = {
        {MirrorPostProcess::kMirror, -1.0f, 0.0f, 0.0f, 1.0f, 0.0, 0.0f},
        {MirrorPostProcess::kMirror, 0.0f, 0.0f, 0.7f, 1.0f, 0.0, 0.0f},
        {MirrorPostProcess::kMirror, 0.3f, -0.4f, 1.9f, 1.0f, 0.0, 0.0f},
        {MirrorPostProcess::kSimpleKalaidoscope, 0.0f, 0.0f, 0.0f, 1.0f, 0.0, 0.0f},
        {MirrorPostProcess::kSimpleKalaidoscope, -0.5f, 0.25f, 0.4f, 1.0f, 0.0, 0.0f},
        {MirrorPostProcess::kFullKalaidoscope, 0.0f, 0.0f, 0.0f, 3.0f, 0.0, 0.0f},
        {MirrorPostProcess::kFullKalaidoscope, 0.2f, 0.1f, 0.5f, 5.0f, 1.5, 0.25f},
        // No wedges at all: the count counts as 0.001 and the image stays
        // finite.
        {MirrorPostProcess::kFullKalaidoscope, 0.0f, 0.0f, 0.0f, 0.0f, 0.0, 0.0f, false},
    };
    const Image input = Gradient(40, 28);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " position " << c.positionX << ", " << c.positionY
                                        << " rotation " << c.rotation << " mirrors " << c.mirrors);
        m_mirror = std::make_unique<MirrorPostProcess>();
        m_mirror->m_mode = c.mode;
        m_mirror->m_positionX.m_currentValue = c.positionX;
        m_mirror->m_positionY.m_currentValue = c.positionY;
        m_mirror->m_rotation.m_currentValue = c.rotation;
        m_mirror->m_numMirrors.m_currentValue = c.mirrors;
        m_mirror->m_kalaidoscopeTime = c.time;
        m_mirror->m_kalaidoscopeOffset.m_currentValue = c.offset;
        const Vec2 m{0.5 * c.positionX + 0.5, 0.5 * c.positionY + 0.5};
        const double mirrors = MirrorPostProcess::EffectiveMirrorCount(c.mirrors);
        const Image got = Run(*m_mirror, input);
        if (!c.compare)
        {
            for (float v : got.texels)
                ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
            continue;
        }
        ExpectMatches(
            got,
            [&](Vec2 uv) {
                return Sample(input, MirrorSource(c.mode, uv, m, c.rotation, mirrors, float(c.time) + c.offset),
                              true);
            },
            4e-3f);
    }
}

// Unknown modes draw nothing: the layer keeps its very image.
TEST_F(ScreenWarpMirrorGLTest, MirrorModeThreeLeavesTheInput)
{
    if (NoDevice())
        GTEST_SKIP();
    m_mirror = std::make_unique<MirrorPostProcess>();
    m_mirror->m_mode = 3;
    const Image input = Gradient(16, 12);
    FillLayer(input);
    D3D11::RenderTarget* const before = m_layer.m_compositionBuffer.Get();
    m_mirror->Execute(m_ctx, &m_manager);
    EXPECT_EQ(m_layer.m_compositionBuffer.Get(), before);
    StylisationTesting::ExpectImagesNear(ReadLayer(), input, 0.0f);
}

} // namespace
} // namespace Halvenmark::Fwd::ScreenWarpMirrorGLTests
