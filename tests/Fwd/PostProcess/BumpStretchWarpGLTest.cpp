#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/PostProcess/BilinearSampling.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/PostProcess/WarpVolumeGLTestSupport.h"
#include "Fwd/PostProcess/Warp/BumpMapWarpNode.h"
#include "Fwd/PostProcess/Warp/StretchPostProcessNode.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Graph/Node.h"

// The bump-map and stretch warps on the software rasteriser, each pixel
// compared with the warp's rule evaluated on the CPU over a bilinear
// sampler. The second image comes from a field root whose output grid the
// test fills.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::BumpStretchWarpGLTests {
namespace {

using BilinearSampling::Sample;
using BilinearSampling::Vec2;
using StylisationTesting::Image;
using StylisationTesting::Texel;

constexpr double kPi = 3.14159265358979323846;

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

// Every pixel within the tolerance of the reference at its centre; pixels
// for which `skip` answers true are not compared.
void ExpectMatches(const Image& got, const std::function<Texel(Vec2)>& reference, float tolerance,
                   const std::function<bool(Vec2)>& skip = {})
{
    int wrong = 0;
    for (uint32_t y = 0; y < got.height; ++y)
        for (uint32_t x = 0; x < got.width; ++x)
        {
            const Texel g = got.At(x, y);
            for (float v : g)
                ASSERT_TRUE(std::isfinite(v)) << "(" << x << ", " << y << ")";
            const Vec2 uv{(x + 0.5) / got.width, (y + 0.5) / got.height};
            if (skip && skip(uv))
                continue;
            const Texel want = reference(uv);
            if (!StylisationTesting::TexelsNear(g, want, tolerance) && wrong++ < 6)
                ADD_FAILURE() << "(" << x << ", " << y << "): got " << g[0] << " " << g[1] << " " << g[2] << " "
                              << g[3] << ", want " << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
        }
    EXPECT_EQ(wrong, 0);
}

// The stretch's (along, across) pair of a texture coordinate and back.
Vec2 StretchFrame(Vec2 uv, double theta)
{
    const Vec2 q{2 * uv.y - 1, 2 * uv.x - 1};
    const double c = std::cos(theta), s = std::sin(theta);
    return {0.5 * (q.x * c + q.y * s) + 0.5, 0.5 * (q.y * c - q.x * s) + 0.5};
}

Vec2 StretchImagePoint(Vec2 tw, double theta)
{
    const double c = std::cos(theta), s = std::sin(theta);
    const double a = 2 * tw.x - 1, b = 2 * tw.y - 1;
    const Vec2 q{a * c - b * s, a * s + b * c};
    return {0.5 * q.y + 0.5, 0.5 * q.x + 0.5};
}

class BumpStretchWarpGLTest : public ImageWarpTesting::WarpVolumeGLTest
{
protected:
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        m_ctx.m_time = 1.0f;
    }
    void ReleaseEffects() override
    {
        m_bump.reset();
        m_stretch.reset();
        m_source.reset();
    }

    // A field root, active over its first 1000 s, whose output grid holds
    // the image: the second image of the warps.
    FieldNode& MakeSource(const Image& image)
    {
        m_source = std::make_unique<FieldNode>();
        m_source->m_endTime = 100000;
        m_source->m_outputTarget2D = m_renderDevice->m_renderTargetCache->LeaseRenderTarget(
            image.width, image.height, Platform::Gpu::Format::R32G32B32A32_Float, 1);
        Core::Ref<D3D11::Texture> texture = MakeTexture(image);
        m_context->CopyResource(m_source->m_outputTarget2D->m_texture->m_texture.Get(), texture->m_texture.Get());
        return *m_source;
    }

    Image Run(BasePostProcessNode& node, const Image& input)
    {
        FillLayer(input);
        m_renderDevice->SetViewport(0, 0, input.width, input.height);
        node.Execute(m_ctx, &m_manager);
        return ReadLayer();
    }

    std::unique_ptr<BumpMapWarpNode> m_bump;
    std::unique_ptr<StretchPostProcessNode> m_stretch;
    std::unique_ptr<FieldNode> m_source;
};

// ---- Bump map --------------------------------------------------------------------------

// Nothing linked reads (0, 0, 0, 0) and moves nothing; a black opaque map
// moves every pixel by normalize(−1, −1, −1) × amount × falloff (the
// falloff measured in the node's own frame, or in that of a linked falloff
// node: q = (p, 0, 1) through its world matrix), scaled per axis; range 0
// moves nothing; a flat map pushes only along z, which the identity frame
// drops; a map texel of exactly 0.5 decodes to no direction and stays put.
TEST_F(BumpStretchWarpGLTest, BumpMapMovesAlongTheDecodedNormal)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        bool linked;
        Texel map;
        float amount, range, xAmount, yAmount;
        // With a value, a falloff node moved this far along x is linked.
        float falloffX = 0.0f;
    };
    const Case cases[] = {
        {"nothing linked", false, {0, 0, 0, 0}, 0.05f, 1000.0f, 1.0f, 1.0f},
        {"black opaque", true, {0, 0, 0, 1}, 0.1f, 1000.0f, 1.0f, 1.0f},
        {"black opaque, axes scaled", true, {0, 0, 0, 1}, 0.1f, 1000.0f, 2.0f, -0.5f},
        {"black, falloff range 2", true, {0, 0, 0, 1}, 0.2f, 2.0f, 1.0f, 1.0f},
        {"black, falloff range 0", true, {0, 0, 0, 1}, 0.2f, 0.0f, 1.0f, 1.0f},
        {"black, falloff node moved", true, {0, 0, 0, 1}, 0.2f, 1.0f, 1.0f, 1.0f, 0.5f},
        {"flat", true, {0.5f, 0.5f, 1, 1}, 0.2f, 1000.0f, 1.0f, 1.0f},
        {"zero vector", true, {0.5f, 0.5f, 0.5f, 1}, 0.2f, 1000.0f, 1.0f, 1.0f},
    };
    const Image input = Gradient(32, 32);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_bump = std::make_unique<BumpMapWarpNode>();
        m_bump->m_displacementAmount.m_currentValue = c.amount;
        m_bump->m_falloffRange.m_currentValue = c.range;
        m_bump->m_displacementXAmount.m_currentValue = c.xAmount;
        m_bump->m_displacementYAmount.m_currentValue = c.yAmount;
        if (c.linked)
            m_bump->m_imageNode.AddNode(&MakeSource(Image(32, 32, c.map)));
        Scenegraph::Node falloff;
        falloff.m_worldMatrix.m[3][0] = c.falloffX;
        if (c.falloffX != 0.0f)
            m_bump->m_falloffNode.AddNode(&falloff);
        const bool black = c.map[0] == 0.0f && c.map[3] == 1.0f;
        const Image got = Run(*m_bump, input);
        EXPECT_EQ(LockedTargets(), c.linked ? 2 : 1);
        ExpectMatches(got,
                      [&](Vec2 uv) {
                          if (!black)
                              return Sample(input, uv, false);
                          const double px = 2 * uv.x - 1, py = 2 * uv.y - 1;
                          const double f = c.range == 0.0f ? 0.0 : std::max(0.0, 1 - std::hypot(px + c.falloffX, py) / c.range);
                          const double d = -c.amount * f / std::sqrt(3.0);
                          return Sample(input, {uv.x + d * c.xAmount, uv.y + d * c.yAmount}, false);
                      },
                      2e-3f);
        m_bump.reset();
        m_source.reset();
    }
}

// ---- Stretch ---------------------------------------------------------------------------

// "Amount" 0 changes nothing; 0.2 at "Position" 0 with no image repeats
// the middle row over rows 0.3..0.5 of the height (rotation 0) or the
// middle column over columns 0.3..0.5 (π/2); "Position" 1 ends the band at
// the last row; a band image of red 0.5 halves the band.
TEST_F(BumpStretchWarpGLTest, StretchRepeatsTheLineOverItsBand)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float amount, position, rotation, red;
        bool linked;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f, false},       {0.2f, 0.0f, 0.0f, 0.0f, false},
        {0.2f, 0.0f, float(kPi / 2), 0.0f, false}, {0.3f, 1.0f, 0.0f, 0.0f, false},
        {0.4f, -0.2f, 0.0f, 0.5f, true},       {0.25f, 0.3f, 0.6f, 0.0f, false},
    };
    const Image input = Gradient(40, 40);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "amount " << c.amount << " position " << c.position << " rotation "
                                        << c.rotation << " red " << c.red);
        m_stretch = std::make_unique<StretchPostProcessNode>();
        m_stretch->m_amount.m_currentValue = c.amount;
        m_stretch->m_position.m_currentValue = c.position;
        m_stretch->m_rotation.m_currentValue = c.rotation;
        if (c.linked)
            m_stretch->m_imageNode.AddNode(&MakeSource(Image(40, 40, {c.red, 0, 0, 1})));
        const Image got = Run(*m_stretch, input);
        const double p = StretchPostProcessNode::StretchPosition(c.position);
        const double start = p - c.amount * (1 - c.red);
        const double pixel = 1.0 / 40;
        ExpectMatches(
            got,
            [&](Vec2 uv) {
                const Vec2 tw = StretchFrame(uv, c.rotation);
                const bool inBand = tw.x >= start && tw.x <= p;
                return Sample(input, inBand ? StretchImagePoint({p, tw.y}, c.rotation) : uv, false);
            },
            2e-3f,
            [&](Vec2 uv) {
                // Pixels right at either end of the band may fall either way.
                const double t = StretchFrame(uv, c.rotation).x;
                return std::fabs(t - start) < pixel || std::fabs(t - p) < pixel;
            });
        if (c.amount == 0.2f && c.position == 0.0f)
        {
            // Row (or column) 14, at 0.3625 of the side, shows the middle
            // line; row 10, before the band, and row 30, past it, are their
            // own.
            const bool across = c.rotation != 0.0f;
            const Texel middle = Sample(input, across ? Vec2{0.5, 5.5 / 40} : Vec2{5.5 / 40, 0.5}, false);
            EXPECT_TRUE(StylisationTesting::TexelsNear(across ? got.At(14, 5) : got.At(5, 14), middle, 2e-3f));
            for (uint32_t line : {10u, 30u})
                EXPECT_TRUE(StylisationTesting::TexelsNear(across ? got.At(line, 5) : got.At(5, line),
                                                           across ? input.At(line, 5) : input.At(5, line), 1e-5f));
        }
        m_stretch.reset();
        m_source.reset();
    }
}

// ---- Volumes ---------------------------------------------------------------------------

// Field roots call the volume passes without testing activity: a disabled
// bump map warp still redraws the volume (into a new cache volume, the old
// one given back), here with nothing linked and so unchanged, while the
// stretch tests its own activity and leaves the volume alone.
TEST_F(BumpStretchWarpGLTest, VolumePassesFollowTheirOwnActivityRules)
{
    if (NoDevice())
        GTEST_SKIP();
    // Varying along x only, so that any slice's sample position reads the
    // same texels.
    const uint32_t w = 8, h = 4, d = 3;
    std::vector<float> values(size_t(w) * h * d * 4);
    for (size_t i = 0; i < values.size() / 4; ++i)
    {
        const float x = float(i % w) / float(w - 1);
        values[i * 4 + 0] = x;
        values[i * 4 + 1] = 1.0f - x;
        values[i * 4 + 2] = 0.5f;
        values[i * 4 + 3] = 1.0f;
    }
    m_bump = std::make_unique<BumpMapWarpNode>();
    m_bump->m_enabled = 0;
    m_bump->m_displacementAmount.m_currentValue = 0.3f;
    m_bump->m_falloffRange.m_currentValue = 1000.0f;
    D3D11::VolumeTexture* volume = MakeVolume(w, h, d, values);
    ASSERT_NE(volume, nullptr);
    D3D11::VolumeTexture* const before = volume;
    m_bump->ApplyToVolume(volume, m_ctx, nullptr);
    ASSERT_NE(volume, nullptr);
    EXPECT_NE(volume, before);
    const D3D11::RenderTargetCache::CacheEntryList& pool = m_renderDevice->m_renderTargetCache->m_volumeTextures;
    int32_t locked = 0;
    for (int32_t i = 0; i < pool.GetCount(); ++i)
        locked += pool[i]->IsLocked() ? 1 : 0;
    EXPECT_EQ(locked, 1);
    const std::vector<float> got = ReadVolume(*volume);
    ASSERT_EQ(got.size(), values.size());
    int wrong = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (!(std::fabs(got[i] - values[i]) <= 2e-3f) && wrong++ < 6)
            ADD_FAILURE() << "value " << i << ": got " << got[i] << ", want " << values[i];

    m_stretch = std::make_unique<StretchPostProcessNode>();
    m_stretch->m_enabled = 0;
    m_stretch->m_amount.m_currentValue = 0.5f;
    D3D11::VolumeTexture* const kept = volume;
    m_stretch->ApplyToVolume(volume, m_ctx, nullptr);
    EXPECT_EQ(volume, kept);
    UnlockVolume(volume);
}

} // namespace
} // namespace Halvenmark::Fwd::BumpStretchWarpGLTests
