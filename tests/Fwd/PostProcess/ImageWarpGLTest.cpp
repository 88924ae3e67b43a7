#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/PostProcess/BilinearSampling.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/PostProcess/WarpVolumeGLTestSupport.h"
#include "Fwd/PostProcess/Warp/CurlNoiseImageWarpNode.h"
#include "Fwd/PostProcess/Warp/ImageWarpFamily.h"
#include "Fwd/PostProcess/Warp/RippleImageWarpNode.h"
#include "Fwd/PostProcess/Warp/SineImageWarpNode.h"
#include "Fwd/PostProcess/Warp/TurbulenceImageWarpNode.h"
#include "Fwd/PostProcess/Warp/TwirlImageWarpNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/GpuTestDevice.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kPostProcessProbe;
extern const size_t kPostProcessProbeSize;
} // namespace Halvenmark::EmbeddedEffectBlob

// The image-warp family on the software rasteriser: the 2D and volume
// passes of the sine and twirl warps on 16 x 16 images, each pixel
// compared with the warp's formula on the CPU over a bilinear sampler of
// the input, and the rules every warp shares (the active threshold, a
// replacement effect without the technique, the context's world matrix
// and time, the mask factor, the falloff).

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::ImageWarpGLTests {
namespace {

using BilinearSampling::Sample;
using BilinearSampling::Vec2;
using StylisationTesting::Image;
using StylisationTesting::Texel;

constexpr uint32_t kSide = 16;
constexpr float kPixelTolerance = 3e-3f;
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

void ExpectMatches(const Image& got, const std::function<Texel(Vec2)>& reference, float tolerance)
{
    int wrong = 0;
    for (uint32_t y = 0; y < got.height; ++y)
        for (uint32_t x = 0; x < got.width; ++x)
        {
            const Vec2 uv{(x + 0.5) / got.width, (y + 0.5) / got.height};
            const Texel want = reference(uv);
            const Texel g = got.At(x, y);
            if (!StylisationTesting::TexelsNear(g, want, tolerance) && wrong++ < 6)
                ADD_FAILURE() << "(" << x << ", " << y << "): got " << g[0] << " " << g[1] << " " << g[2] << " "
                              << g[3] << ", want " << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
        }
    EXPECT_EQ(wrong, 0);
}

// The sine warp's 2D formula with the identity world and falloff frames:
// the pixel moves along y by clamp(a · amount · f, ±max).
Texel SineReference(const Image& input, Vec2 uv, double amount, double range, double maxDisplacement, double major,
                    double minor, double time)
{
    const double px = 2 * uv.x - 1, py = 2 * uv.y - 1;
    const double a = std::sin(px * major + py * minor + time);
    const double f = ImageWarp::LinearFalloff(float(std::hypot(px, py)), float(range));
    const double d = std::clamp(a * amount * f, -maxDisplacement, maxDisplacement);
    return Sample(input, {uv.x, uv.y + d}, true);
}

class ImageWarpGLTest : public ImageWarpTesting::WarpVolumeGLTest
{
protected:
    void ReleaseEffects() override
    {
        m_sine.reset();
        m_twirl.reset();
        m_ripple.reset();
        m_turbulence.reset();
        m_curl.reset();
        m_probe.Reset();
        m_field.reset();
    }

    std::unique_ptr<SineImageWarpNode> MakeSine(float amount)
    {
        auto sine = std::make_unique<SineImageWarpNode>();
        sine->m_displacementAmount.m_currentValue = amount;
        sine->m_falloffRange.m_currentValue = 1000.0f;
        sine->m_sineScaleMajorAxis.m_currentValue = 3.0f;
        sine->m_sineScaleMinorAxis.m_currentValue = 2.0f;
        return sine;
    }

    // The effect run as the layer chain runs it; the layer's image after.
    Image Run(BasePostProcessNode& node, const Image& input)
    {
        FillLayer(input);
        m_renderDevice->SetViewport(0, 0, input.width, input.height);
        node.Execute(m_ctx, &m_manager);
        EXPECT_EQ(LockedTargets(), 1);
        return ReadLayer();
    }

    std::unique_ptr<SineImageWarpNode> m_sine;
    std::unique_ptr<TwirlImageWarpNode> m_twirl;
    std::unique_ptr<RippleImageWarpNode> m_ripple;
    std::unique_ptr<TurbulenceImageWarpNode> m_turbulence;
    std::unique_ptr<CurlNoiseImageWarpNode> m_curl;
    std::unique_ptr<FieldNode> m_field;
    D3D11::SharedRef<BaseShader> m_probe;
};

// Below 0.1 the layer keeps its very image; from 0.1 the wave moves it.
TEST_F(ImageWarpGLTest, ActiveFromOneTenthWarps)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = Gradient(kSide, kSide);
    m_sine = MakeSine(0.3f);
    m_sine->m_active.m_currentValue = 0.05f;
    FillLayer(input);
    D3D11::RenderTarget* const before = m_layer.m_compositionBuffer.Get();
    m_sine->Execute(m_ctx, &m_manager);
    EXPECT_EQ(m_layer.m_compositionBuffer.Get(), before);
    StylisationTesting::ExpectImagesNear(ReadLayer(), input, 0.0f);

    m_sine->m_active.m_currentValue = 0.1f;
    const Image got = Run(*m_sine, input);
    ExpectMatches(got, [&](Vec2 uv) { return SineReference(input, uv, 0.3, 1000, 10, 3, 2, 0); }, kPixelTolerance);
}

// The falloff and the bound of the sine warp: range 0 and bound 0 move
// nothing; a range of −1000 moves only beyond 1000 units, so inside the
// image the offset stays below a thousandth of the wave's.
TEST_F(ImageWarpGLTest, SineFollowsFalloffAndBound)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float range, maxDisplacement;
        double time;
    };
    const Case cases[] = {{1000.0f, 10.0f, 0.0}, {1000.0f, 10.0f, 1.3}, {1000.0f, 0.02f, 0.0}, {2.0f, 10.0f, 0.5},
                          {0.0f, 10.0f, 0.0},    {-1000.0f, 10.0f, 0.0}, {1000.0f, 0.0f, 0.0}};
    const Image input = Gradient(kSide, kSide);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "range " << c.range << " max " << c.maxDisplacement << " time " << c.time);
        m_sine = MakeSine(0.3f);
        m_sine->m_falloffRange.m_currentValue = c.range;
        m_sine->m_maxDisplacement.m_currentValue = c.maxDisplacement;
        m_sine->m_animationTime = c.time;
        const Image got = Run(*m_sine, input);
        ExpectMatches(
            got, [&](Vec2 uv) { return SineReference(input, uv, 0.3, c.range, c.maxDisplacement, 3, 2, c.time); },
            kPixelTolerance);
        if (c.range == 0.0f || c.maxDisplacement == 0.0f)
            StylisationTesting::ExpectImagesNear(got, input, 1e-6f);
        // Inside the radius the offset is a thousandth of the wave's or
        // less; only the rows next to the wrapped border blend in a trace
        // of the far side.
        for (uint32_t y = 1; c.range < 0.0f && y + 1 < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x)
            {
                EXPECT_TRUE(StylisationTesting::TexelsNear(got.At(x, y), input.At(x, y), 1e-3f)) << x << ", " << y;
            }
    }
}

// A replacement effect without "ApplyDisplacement2D" leaves the image.
TEST_F(ImageWarpGLTest, ShaderWithoutTheTechniqueLeavesTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    m_probe = RenderServices::CurrentBuiltInEffect("ImageWarpGLTest/probe", EmbeddedEffectBlob::kPostProcessProbe,
                                                   EmbeddedEffectBlob::kPostProcessProbeSize);
    ASSERT_TRUE(m_probe);
    const Image input = Gradient(kSide, kSide);
    m_sine = MakeSine(0.3f);
    m_twirl = std::make_unique<TwirlImageWarpNode>();
    m_twirl->m_angleOffset.m_currentValue = 90.0f;
    for (BasePostProcessNode* node : {static_cast<BasePostProcessNode*>(m_sine.get()),
                                      static_cast<BasePostProcessNode*>(m_twirl.get())})
    {
        node->m_shader = m_probe.Get();
        FillLayer(input);
        D3D11::RenderTarget* const before = m_layer.m_compositionBuffer.Get();
        node->Execute(m_ctx, &m_manager);
        EXPECT_EQ(m_layer.m_compositionBuffer.Get(), before);
        StylisationTesting::ExpectImagesNear(ReadLayer(), input, 0.0f);
        node->m_shader = nullptr;
    }
}

// Whatever the pass does (draws, finds no technique, gets a volume), the
// context's world matrix, time and time step come back as they were.
TEST_F(ImageWarpGLTest, ContextWorldAndTimeAreRestoredAfterEveryPass)
{
    if (NoDevice())
        GTEST_SKIP();
    m_probe = RenderServices::CurrentBuiltInEffect("ImageWarpGLTest/probe", EmbeddedEffectBlob::kPostProcessProbe,
                                                   EmbeddedEffectBlob::kPostProcessProbeSize);
    Core::Matrix world;
    world.SetIdentity();
    world.m[3][0] = 0.25f;
    world.m[3][1] = -0.5f;
    Core::Matrix own;
    own.SetIdentity();
    own.m[0][0] = 2.0f;
    m_ctx.m_worldMatrix = world;
    m_ctx.UpdateWorldMatrices();
    const Core::Matrix inverseBefore = m_ctx.m_inverseWorld;
    m_ctx.m_time = 3.5f;
    m_ctx.m_timeStep = 0.25f;
    auto expectRestored = [&](const char* what) {
        SCOPED_TRACE(what);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
            {
                EXPECT_EQ(m_ctx.m_worldMatrix.m[r][c], world.m[r][c]);
                EXPECT_EQ(m_ctx.m_inverseWorld.m[r][c], inverseBefore.m[r][c]);
            }
        EXPECT_EQ(m_ctx.m_time, 3.5f);
        EXPECT_EQ(m_ctx.m_timeStep, 0.25f);
    };
    const Image input = Gradient(kSide, kSide);
    m_sine = MakeSine(0.3f);
    m_sine->m_worldMatrix = own;
    m_twirl = std::make_unique<TwirlImageWarpNode>();
    (void)Run(*m_sine, input);
    expectRestored("sine 2D");
    (void)Run(*m_twirl, input);
    expectRestored("twirl 2D");
    m_sine->m_shader = m_probe.Get();
    (void)Run(*m_sine, input);
    expectRestored("sine without the technique");
    m_sine->m_shader = nullptr;
    D3D11::VolumeTexture* volume = MakeVolume(4, 4, 2, std::vector<float>(4 * 4 * 2 * 4, 0.5f));
    ASSERT_NE(volume, nullptr);
    m_sine->ApplyToVolume(volume, m_ctx, nullptr);
    expectRestored("sine volume");
    UnlockVolume(volume);
}

// The twirl with "Radial Scale" 0: angle 0 gives the input back, 90
// degrees turns it a quarter about the centre (the output at p reads the
// input at (p.y, −p.x)), a centre of (0.5, 0) shifts it by a quarter of
// the width. No mask, and a mask source with no texture now, both give
// the factor 1.
TEST_F(ImageWarpGLTest, TwirlTurnsAboutTheCentreWithoutAMask)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float angle, centreX, centreY;
    };
    const Case cases[] = {{0.0f, 0.0f, 0.0f}, {90.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}, {-90.0f, 0.0f, 0.0f}};
    const Image input = Gradient(kSide, kSide);
    m_field = std::make_unique<FieldNode>();
    m_field->SetEndTime(1000000);
    for (bool linkEmptySource : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "angle " << c.angle << " centre " << c.centreX << ", " << c.centreY
                                            << (linkEmptySource ? " with an empty mask source" : ""));
            m_twirl = std::make_unique<TwirlImageWarpNode>();
            m_twirl->m_radialScale.m_currentValue = 0.0f;
            m_twirl->m_angleOffset.m_currentValue = c.angle;
            m_twirl->m_centreX.m_currentValue = c.centreX;
            m_twirl->m_centreY.m_currentValue = c.centreY;
            if (linkEmptySource)
                m_twirl->m_maskImage.AddNode(m_field.get());
            const Image got = Run(*m_twirl, input);
            const double a = c.angle * kPi / 180.0;
            ExpectMatches(
                got,
                [&](Vec2 uv) {
                    const double px = 2 * uv.x - 1 - c.centreX, py = 2 * uv.y - 1 + c.centreY;
                    const double r = std::hypot(px, py);
                    const double theta = std::atan2(px, py) + a;
                    return Sample(input, {0.5 + 0.5 * r * std::sin(theta), 0.5 + 0.5 * r * std::cos(theta)}, false);
                },
                kPixelTolerance);
            if (c.angle == 0.0f && c.centreX == 0.0f)
                StylisationTesting::ExpectImagesNear(got, input, 1e-5f);
            for (uint32_t y = 0; y < kSide; ++y)
                for (uint32_t x = 0; x < kSide; ++x)
                {
                    if (c.angle == 90.0f)
                    {
                        ASSERT_TRUE(StylisationTesting::TexelsNear(got.At(x, y), input.At(y, kSide - 1 - x), 1e-4f))
                            << x << ", " << y;
                    }
                    if (c.centreX == 0.5f && x >= kSide / 4)
                    {
                        ASSERT_TRUE(
                            StylisationTesting::TexelsNear(got.At(x, y), input.At(x - kSide / 4, y), 1e-4f))
                            << x << ", " << y;
                    }
                }
        }
}

// The volume pass draws one instance per slice at w = slice / depth with
// no half-slice offset: a depth-1 volume comes back as it was, and in a
// deeper one slice k reads halfway between slices k − 1 and k (wrapped).
// With a zero amount the sine's volume pass moves nothing else.
TEST_F(ImageWarpGLTest, VolumePassDrawsEverySliceAtItsDepth)
{
    if (NoDevice())
        GTEST_SKIP();
    for (uint32_t depth : {1u, 4u})
    {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        const uint32_t w = 4, h = 4;
        std::vector<float> values(size_t(w) * h * depth * 4);
        for (uint32_t z = 0; z < depth; ++z)
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                {
                    float* t = &values[((size_t(z) * h + y) * w + x) * 4];
                    t[0] = float(z) / 4.0f;
                    t[1] = float(y) / 4.0f;
                    t[2] = float(x) / 4.0f;
                    t[3] = 1.0f;
                }
        m_sine = MakeSine(0.0f);
        D3D11::VolumeTexture* volume = MakeVolume(w, h, depth, values);
        ASSERT_NE(volume, nullptr);
        D3D11::VolumeTexture* const before = volume;
        m_sine->ApplyToVolume(volume, m_ctx, nullptr);
        ASSERT_NE(volume, before);
        const std::vector<float> got = ReadVolume(*volume);
        ASSERT_EQ(got.size(), values.size());
        for (uint32_t z = 0; z < depth; ++z)
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                {
                    const float* t = &got[((size_t(z) * h + y) * w + x) * 4];
                    const float previous = float((z + depth - 1) % depth) / 4.0f;
                    const float wantZ = depth == 1 ? 0.0f : 0.5f * (previous + float(z) / 4.0f);
                    EXPECT_NEAR(t[0], wantZ, 1e-3f) << x << ", " << y << ", " << z;
                    EXPECT_NEAR(t[1], float(y) / 4.0f, 1e-3f) << x << ", " << y << ", " << z;
                    EXPECT_NEAR(t[2], float(x) / 4.0f, 1e-3f) << x << ", " << y << ", " << z;
                }
        UnlockVolume(volume);
    }
}

// The ripple's clock runs in Render only (by the frame step), not in the
// volume pass or the update; a disabled ripple is skipped by the chain but
// still warps when its owner (a field root) calls Render on the field's
// colour, and then matches the wave sum.
TEST_F(ImageWarpGLTest, RippleRunsOnItsOwnClockAndUnderItsOwner)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = Gradient(kSide, kSide);
    m_ripple = std::make_unique<RippleImageWarpNode>();
    m_ripple->m_displacementAmount.m_currentValue = 0.05f;
    m_ripple->m_falloffRange.m_currentValue = 2.0f;
    m_ripple->SetEndTime(1000000);
    m_ctx.m_timeStep = 0.1f;
    m_ripple->SetActiveFlag(false);
    FillLayer(input);
    D3D11::RenderTarget* const before = m_layer.m_compositionBuffer.Get();
    m_ripple->Execute(m_ctx, &m_manager);
    EXPECT_EQ(m_layer.m_compositionBuffer.Get(), before);
    EXPECT_EQ(m_ripple->m_animationTime, 0.0);

    // The field root's call: Render on a target of its own.
    D3D11::RenderTarget* field = m_layer.m_compositionBuffer.Get();
    m_ripple->Render(field, m_ctx);
    ASSERT_NE(field, before);
    (void)m_layer.m_compositionBuffer.Detach();
    m_layer.m_compositionBuffer = D3D11::RenderTargetLease(*m_renderDevice->m_renderTargetCache,
                                                           m_renderDevice->m_renderTargetCache->m_renderTargets, field);
    EXPECT_NEAR(m_ripple->m_animationTime, 0.1, 1e-7);
    const Image got = ReadLayer();
    ExpectMatches(
        got,
        [&](Vec2 uv) {
            const double px = 2 * uv.x - 1, py = 2 * uv.y - 1, r = std::hypot(px, py);
            const double sum = RippleImageWarpNode::WaveSum(float(r), 0.1f, 1.0f, 5.0f, 1.0f, 2.0f);
            const double d = std::clamp(sum * 0.05 * ImageWarp::LinearFalloff(float(r), 2.0f), -10.0, 10.0);
            return Sample(input, {uv.x + px / r * d, uv.y + py / r * d}, true);
        },
        kPixelTolerance);

    D3D11::VolumeTexture* volume = MakeVolume(4, 4, 2, std::vector<float>(4 * 4 * 2 * 4, 0.5f));
    ASSERT_NE(volume, nullptr);
    m_ripple->ApplyToVolume(volume, m_ctx, nullptr);
    UnlockVolume(volume);
    m_ripple->SetActiveFlag(true);
    m_ctx.m_sceneTime = 1.0f;
    m_ripple->UpdateHierarchy(nullptr, m_ctx, nullptr);
    EXPECT_NEAR(m_ripple->m_animationTime, 0.1, 1e-7);
}

// The turbulence's edge fade: with "Edge Fade Distance" 0.05 a pixel at
// distance d < 0.05 from the border moves d / 0.05 of what it moves with
// no fade (the same noise, the same clock). The offset is read back from
// a ramp image, red rising with u, green with v.
TEST_F(ImageWarpGLTest, TurbulenceFadesItsPushTowardsTheBorder)
{
    if (NoDevice())
        GTEST_SKIP();
    const uint32_t side = 40;
    Image ramp(side, side, {0, 0, 0, 1});
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            ramp.Set(x, y, {float(x) / float(side - 1), float(y) / float(side - 1), 0.5f, 1.0f});
    auto offsets = [&](float fade) {
        m_turbulence = std::make_unique<TurbulenceImageWarpNode>();
        m_turbulence->m_displacementAmount.m_currentValue = 0.02f;
        m_turbulence->m_noiseScale.m_currentValue = 3.0f;
        m_turbulence->m_edgeFadeDistance.m_currentValue = fade;
        const Image got = Run(*m_turbulence, ramp);
        std::vector<Vec2> moved(size_t(side) * side);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
            {
                const double scale = double(side - 1) / double(side);
                moved[size_t(y) * side + x] = {(got.At(x, y)[0] - ramp.At(x, y)[0]) * scale,
                                               (got.At(x, y)[1] - ramp.At(x, y)[1]) * scale};
            }
        return moved;
    };
    const std::vector<Vec2> unfaded = offsets(0.0f);
    const std::vector<Vec2> faded = offsets(0.05f);
    int compared = 0;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
        {
            const Vec2 uv{(x + 0.5) / side, (y + 0.5) / side};
            const double edge = std::min(std::min(uv.x, 1 - uv.x), std::min(uv.y, 1 - uv.y));
            const double weight = std::clamp(edge / 0.05, 0.0, 1.0);
            const Vec2 full = unfaded[size_t(y) * side + x];
            const Vec2 part = faded[size_t(y) * side + x];
            // Only where the unfaded sample stays between the outer texel
            // centres, so the ramp reads the offset without wrapping.
            const double lo = 0.5 / side, hi = 1 - 0.5 / side;
            if (uv.x + full.x < lo || uv.x + full.x > hi || uv.y + full.y < lo || uv.y + full.y > hi)
                continue;
            ++compared;
            EXPECT_NEAR(part.x, weight * full.x, 2e-4) << x << ", " << y;
            EXPECT_NEAR(part.y, weight * full.y, 2e-4) << x << ", " << y;
        }
    EXPECT_GT(compared, int(side * side / 2));
    // The noise moves the image at all.
    double largest = 0.0;
    for (const Vec2& v : unfaded)
        largest = std::max(largest, std::fabs(v.x) + std::fabs(v.y));
    EXPECT_GT(largest, 1e-3);
}

// The curl noise: amount 0 gives the input back; at context time 0 the
// texture holds the base gradients in the row layout (texel 1 of row n is
// (g[a].y, g[a].z, g[a].x, 0) with a = n + 37 mod 256); a real amount
// moves the image and stays finite.
TEST_F(ImageWarpGLTest, CurlNoiseWritesItsGradientsAndWarps)
{
    if (NoDevice())
        GTEST_SKIP();
    EXPECT_FLOAT_EQ(CurlNoiseImageWarpNode::kNoiseScaleFactor, 7.142857f);
    EXPECT_FLOAT_EQ(CurlNoiseImageWarpNode::kDisplacementScale, 1.0f / 128.0f);
    const Image input = Gradient(kSide, kSide);
    m_curl = std::make_unique<CurlNoiseImageWarpNode>();
    m_ctx.m_time = 0.0f;
    const Image still = Run(*m_curl, input);
    StylisationTesting::ExpectImagesNear(still, input, 1e-6f);

    ASSERT_NE(m_curl->GetFlowNoiseTexture(), nullptr);
    const std::vector<uint8_t> bytes = Read(*m_curl->GetFlowNoiseTexture());
    ASSERT_EQ(bytes.size(), size_t(CurlNoiseImageWarpNode::kTextureRows) * CurlNoiseImageWarpNode::kTextureWidth * 16);
    std::vector<float> texels(bytes.size() / 4);
    std::memcpy(texels.data(), bytes.data(), bytes.size());
    const Core::Vector3* base = m_curl->m_flowNoise.m_baseGradients;
    for (uint32_t n = 0; n < CurlNoiseImageWarpNode::kTextureRows; ++n)
    {
        const float* row = &texels[size_t(n) * 16];
        const Core::Vector3& g0 = base[n];
        const Core::Vector3& g1 = base[(n + 37) % 256];
        const Core::Vector3& g2 = base[(n + 69) % 256];
        const float want[16] = {g0.x, g0.y, g0.z, 0, g1.y, g1.z, g1.x, 0, g2.z, g2.x, g2.y, 0, 0, 0, 0, 0};
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(row[i], want[i]) << "row " << n << " float " << i;
    }

    m_curl->m_displacementAmount.m_currentValue = 5.0f;
    m_ctx.m_time = 1.5f;
    const Image moved = Run(*m_curl, input);
    double change = 0.0;
    for (size_t i = 0; i < moved.texels.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(moved.texels[i]));
        change = std::max(change, double(std::fabs(moved.texels[i] - input.texels[i])));
    }
    EXPECT_GT(change, 1e-3);
    EXPECT_EQ(m_ctx.m_time, 1.5f);
}

} // namespace
} // namespace Halvenmark::Fwd::ImageWarpGLTests
