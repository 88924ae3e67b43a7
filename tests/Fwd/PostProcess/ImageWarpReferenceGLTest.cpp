#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/PostProcess/BilinearSampling.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/PostProcess/WarpVolumeGLTestSupport.h"
#include "Fwd/PostProcess/Warp/BumpMapWarpNode.h"
#include "Fwd/PostProcess/Warp/CurlNoiseImageWarpNode.h"
#include "Fwd/PostProcess/Warp/FieldPositionImageWarpNode.h"
#include "Fwd/PostProcess/Warp/ImageWarpFamily.h"
#include "Fwd/PostProcess/Warp/RippleImageWarpNode.h"
#include "Fwd/PostProcess/Warp/SineImageWarpNode.h"
#include "Fwd/PostProcess/Warp/TurbulenceImageWarpNode.h"
#include "Scenegraph/Graph/Node.h"

// The image warps against references on the software rasteriser where a
// pass's result is known exactly: the turbulence's displaced coordinates
// held inside the image, the sine warp's volume pass voxel by voxel, the
// position-based warp carried through a field root's velocity volume, and
// the falloff frame taken from the node linked to "Falloff Node".

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::ImageWarpReferenceGLTests {
namespace {

using BilinearSampling::Sample;
using BilinearSampling::Vec2;
using StylisationTesting::Image;
using StylisationTesting::Texel;

// RGBA float voxels, x fastest, then y, then z.
struct Volume
{
    uint32_t width = 0, height = 0, depth = 0;
    std::vector<float> values;

    const float* At(uint32_t x, uint32_t y, uint32_t z) const
    {
        return &values[((size_t(z) * height + y) * width + x) * 4];
    }
};

// Red rises with u, green with v, blue with w, each through the voxel
// centres ((i + 0.5) / n), so that a linear read in the interior answers
// the coordinate it was made at.
Volume CoordinateVolume(uint32_t w, uint32_t h, uint32_t d)
{
    Volume v{w, h, d, std::vector<float>(size_t(w) * h * d * 4)};
    for (uint32_t z = 0; z < d; ++z)
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                float* t = &v.values[((size_t(z) * h + y) * w + x) * 4];
                t[0] = (float(x) + 0.5f) / float(w);
                t[1] = (float(y) + 0.5f) / float(h);
                t[2] = (float(z) + 0.5f) / float(d);
                t[3] = 1.0f;
            }
    return v;
}

// The trilinear read of the volume at s, addresses wrapped.
std::array<double, 4> SampleWrapped(const Volume& v, const double s[3])
{
    const uint32_t sizes[3] = {v.width, v.height, v.depth};
    int32_t base[3];
    double frac[3];
    for (int a = 0; a < 3; ++a)
    {
        const double f = s[a] * sizes[a] - 0.5;
        base[a] = int32_t(std::floor(f));
        frac[a] = f - std::floor(f);
    }
    auto wrap = [](int32_t i, uint32_t n) { return uint32_t(((i % int32_t(n)) + int32_t(n)) % int32_t(n)); };
    std::array<double, 4> out{};
    for (int corner = 0; corner < 8; ++corner)
    {
        double weight = 1.0;
        uint32_t at[3];
        for (int a = 0; a < 3; ++a)
        {
            const int step = (corner >> a) & 1;
            weight *= step ? frac[a] : 1.0 - frac[a];
            at[a] = wrap(base[a] + step, sizes[a]);
        }
        const float* t = v.At(at[0], at[1], at[2]);
        for (int c = 0; c < 4; ++c)
            out[c] += weight * t[c];
    }
    return out;
}

class ImageWarpReferenceGLTest : public ImageWarpTesting::WarpVolumeGLTest
{
protected:
    void ReleaseEffects() override
    {
        m_turbulence.reset();
        m_sine.reset();
        m_positionWarp.reset();
        m_field.reset();
        m_falloff.reset();
    }

    Image Run(BasePostProcessNode& node, const Image& input)
    {
        FillLayer(input);
        m_renderDevice->SetViewport(0, 0, input.width, input.height);
        node.Execute(m_ctx, &m_manager);
        EXPECT_EQ(LockedTargets(), 1);
        return ReadLayer();
    }

    std::unique_ptr<TurbulenceImageWarpNode> m_turbulence;
    std::unique_ptr<SineImageWarpNode> m_sine;
    std::unique_ptr<FieldPositionImageWarpNode> m_positionWarp;
    std::unique_ptr<FieldNode> m_field;
    std::unique_ptr<Scenegraph::Node> m_falloff;
};

// The turbulence holds every displaced coordinate inside 0..1. The input
// is 1 in its outer ring of pixels and 0 within, and the warp reads it
// with wrapping: a read at exactly u = 0 or u = 1 (or v) falls between the
// first and the last column, both 1, while a read that left the image
// would wrap round into the zero interior. A push far larger than the
// image sends nearly every pixel off the image, so nearly every pixel must
// read the ring; the few whose noise is too small to leave stay inside.
TEST_F(ImageWarpReferenceGLTest, TurbulenceKeepsDisplacedCoordinatesInsideTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    const uint32_t side = 32;
    Image ring(side, side, {0, 0, 0, 1});
    for (uint32_t i = 0; i < side; ++i)
    {
        ring.Set(0, i, {1, 0, 0, 1});
        ring.Set(side - 1, i, {1, 0, 0, 1});
    }
    for (uint32_t i = 0; i < side; ++i)
    {
        Texel top = ring.At(i, 0), bottom = ring.At(i, side - 1);
        top[1] = bottom[1] = 1.0f;
        ring.Set(i, 0, top);
        ring.Set(i, side - 1, bottom);
    }
    for (float amount : {1000.0f, -1000.0f})
    {
        SCOPED_TRACE(amount);
        m_turbulence = std::make_unique<TurbulenceImageWarpNode>();
        m_turbulence->m_displacementAmount.m_currentValue = amount;
        m_turbulence->m_noiseScale.m_currentValue = 3.0f;
        m_turbulence->m_edgeFadeDistance.m_currentValue = 0.0f;
        m_turbulence->m_animationTime = 0.37;
        const Image got = Run(*m_turbulence, ring);
        int onBorderU = 0, onBorderV = 0;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
            {
                const Texel t = got.At(x, y);
                // A read at the border of one axis reads 1 in that
                // axis's channel exactly; inside, less.
                ASSERT_LE(t[0], 1.0f + 1e-5f) << x << ", " << y;
                onBorderU += std::fabs(t[0] - 1.0f) < 1e-3f ? 1 : 0;
                onBorderV += std::fabs(t[1] - 1.0f) < 1e-3f ? 1 : 0;
            }
        EXPECT_GT(onBorderU, int(side * side * 9 / 10));
        EXPECT_GT(onBorderV, int(side * side * 9 / 10));
    }
}

// The sine warp's volume pass, voxel by voxel: slice k is drawn at
// w = k / depth, the voxel at p = 2·uvw − 1 is moved along y by
// clamp(sin(p.z·major + p.x·minor + t)·amount, ±max) (deformer space the
// volume's own) and the volume is read there with wrapping.
TEST_F(ImageWarpReferenceGLTest, SineVolumePassMatchesItsWave)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float amount, maxDisplacement, major, minor;
        double time;
    };
    const Case cases[] = {
        {0.1f, 10.0f, 3.0f, 2.0f, 0.0},
        {0.3f, 10.0f, 1.0f, 4.0f, 0.7},
        {0.3f, 0.05f, 2.0f, 1.0f, 0.2},
        {-0.2f, 10.0f, 0.0f, 5.0f, 1.5},
    };
    const uint32_t w = 8, h = 8, d = 4;
    const Volume input = CoordinateVolume(w, h, d);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "amount " << c.amount << " max " << c.maxDisplacement << " scales "
                                        << c.major << ", " << c.minor << " time " << c.time);
        m_sine = std::make_unique<SineImageWarpNode>();
        m_sine->m_displacementAmount.m_currentValue = c.amount;
        m_sine->m_maxDisplacement.m_currentValue = c.maxDisplacement;
        m_sine->m_sineScaleMajorAxis.m_currentValue = c.major;
        m_sine->m_sineScaleMinorAxis.m_currentValue = c.minor;
        m_sine->m_animationTime = c.time;
        D3D11::VolumeTexture* volume = MakeVolume(w, h, d, input.values);
        ASSERT_NE(volume, nullptr);
        m_sine->ApplyToVolume(volume, m_ctx, nullptr);
        const std::vector<float> got = ReadVolume(*volume);
        UnlockVolume(volume);
        ASSERT_EQ(got.size(), input.values.size());
        int wrong = 0;
        double largestMove = 0.0;
        for (uint32_t z = 0; z < d; ++z)
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                {
                    double uvw[3] = {(x + 0.5) / w, (y + 0.5) / h, double(z) / d};
                    const double px = 2 * uvw[0] - 1, pz = 2 * uvw[2] - 1;
                    const double a = std::sin(pz * c.major + px * c.minor + c.time);
                    const double move = std::clamp(a * c.amount, -double(c.maxDisplacement),
                                                   double(c.maxDisplacement));
                    largestMove = std::max(largestMove, std::fabs(move));
                    uvw[1] += move;
                    const std::array<double, 4> want = SampleWrapped(input, uvw);
                    const float* t = &got[((size_t(z) * h + y) * w + x) * 4];
                    for (int ch = 0; ch < 4; ++ch)
                        if (!(std::fabs(t[ch] - want[ch]) <= 2e-3) && wrong++ < 6)
                            ADD_FAILURE() << "(" << x << ", " << y << ", " << z << ") channel " << ch << ": got "
                                          << t[ch] << ", want " << want[ch];
                }
        EXPECT_EQ(wrong, 0);
        // Every case moves voxels by more than a tenth of a voxel.
        EXPECT_GT(largestMove, 0.1 / h);
    }
}

// The position-based warp on a 3D field: a root whose velocity volume is
// (0.25, 0, 0) everywhere carries every source position back by 0.025 in
// u over one 0.1 s step, so each voxel shows the colour 0.025 to its left
// (u read through the voxel-centre ramp), its v and w untouched. A root
// without a velocity volume is skipped, and the volume stays at rest.
TEST_F(ImageWarpReferenceGLTest, PositionWarpAdvectsThroughAVelocityVolume)
{
    if (NoDevice())
        GTEST_SKIP();
    m_ctx.m_time = 1.0f;
    m_ctx.m_timeStep = 0.1f;
    const uint32_t w = 16, h = 4, d = 4;
    const Volume input = CoordinateVolume(w, h, d);
    std::vector<float> velocity(size_t(w) * h * d * 4, 0.0f);
    for (size_t i = 0; i < velocity.size() / 4; ++i)
        velocity[i * 4] = 0.25f;
    const std::vector<float> white(size_t(w) * h * d * 4, 1.0f);
    for (bool withVelocity : {true, false})
    {
        SCOPED_TRACE(withVelocity ? "velocity volume" : "no velocity volume");
        m_field = std::make_unique<FieldNode>();
        m_field->m_endTime = 100000;
        m_field->m_colourVolume = LeaseVolume(w, h, d, white);
        if (withVelocity)
            m_field->m_velocityVolume = LeaseVolume(w, h, d, velocity);
        m_positionWarp = std::make_unique<FieldPositionImageWarpNode>();
        m_positionWarp->m_displacementScale.m_currentValue = 1.0f;
        m_positionWarp->m_sourceFieldInput.AddNode(m_field.get());
        D3D11::VolumeTexture* volume = MakeVolume(w, h, d, input.values);
        ASSERT_NE(volume, nullptr);
        m_positionWarp->ApplyToVolume(volume, m_ctx, nullptr);
        const std::vector<float> got = ReadVolume(*volume);
        UnlockVolume(volume);
        ASSERT_EQ(got.size(), input.values.size());
        const double shift = withVelocity ? 0.025 : 0.0;
        int wrong = 0;
        for (uint32_t z = 0; z < d; ++z)
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 1; x < w; ++x)
                {
                    const float* t = &got[((size_t(z) * h + y) * w + x) * 4];
                    const float* s = input.At(x, y, z);
                    const double want[4] = {s[0] - shift, s[1], s[2], 1.0};
                    for (int ch = 0; ch < 4; ++ch)
                        if (!(std::fabs(t[ch] - want[ch]) <= 2e-3) && wrong++ < 6)
                            ADD_FAILURE() << "(" << x << ", " << y << ", " << z << ") channel " << ch << ": got "
                                          << t[ch] << ", want " << want[ch];
                }
        EXPECT_EQ(wrong, 0);
        m_positionWarp.reset();
        m_field.reset();
    }
}

// "Falloff Node" takes one node of any transformable kind (type prime 3)
// on every warp that has it, and nothing else.
TEST_F(ImageWarpReferenceGLTest, FalloffNodeTakesOneTransformableNode)
{
    CurlNoiseImageWarpNode curl;
    TurbulenceImageWarpNode turbulence;
    SineImageWarpNode sine;
    RippleImageWarpNode ripple;
    BumpMapWarpNode bump;
    const Core::NodeInput* inputs[] = {&curl.m_falloffNode, &turbulence.m_falloffNode, &sine.m_falloffNode,
                                       &ripple.m_falloffNode, &bump.m_falloffNode};
    for (const Core::NodeInput* input : inputs)
    {
        EXPECT_STREQ(input->GetName(), "Falloff Node");
        EXPECT_EQ(input->m_connectionLimit, 1);
        ASSERT_EQ(input->m_allowedTypes.GetCount(), 1);
        EXPECT_EQ(input->m_allowedTypes[0], 3u);
        EXPECT_TRUE(input->AllowsNodeType(Scenegraph::Node::m_nodeTypeId));
        EXPECT_TRUE(input->AllowsNodeType(3u * 1489u));
        EXPECT_FALSE(input->AllowsNodeType(1489u));
        EXPECT_FALSE(input->AllowsNodeType(577u * 2u));
    }
}

// The falloff is measured in the frame of the node linked to "Falloff
// Node" (the sine warp passes that world matrix itself), else in the
// warp's own. The link is read as it stands: the linked node's time
// window does not decide whether its frame counts.
TEST_F(ImageWarpReferenceGLTest, SineFalloffFollowsTheLinkedNode)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        bool link;
        float x, y;
        int startTime, endTime;
    };
    const Case cases[] = {
        {"nothing linked", false, 0.0f, 0.0f, 0, 100000},
        {"linked, moved right", true, 0.6f, 0.0f, 0, 100000},
        {"linked, moved up and left", true, -0.3f, 0.5f, 0, 100000},
        {"linked, outside its time window", true, 0.6f, 0.0f, 500, 600},
    };
    const uint32_t side = 16;
    Image input(side, side, {0, 0, 0, 0});
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            input.Set(x, y, {float(x) / float(side - 1), float(y) / float(side - 1), 0.5f, 1.0f});
    const float range = 1.2f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_sine = std::make_unique<SineImageWarpNode>();
        m_sine->m_displacementAmount.m_currentValue = 0.2f;
        m_sine->m_falloffRange.m_currentValue = range;
        m_sine->m_sineScaleMajorAxis.m_currentValue = 3.0f;
        m_sine->m_sineScaleMinorAxis.m_currentValue = 2.0f;
        m_falloff = std::make_unique<Scenegraph::Node>();
        m_falloff->m_worldMatrix.SetIdentity();
        m_falloff->m_worldMatrix.m[3][0] = c.x;
        m_falloff->m_worldMatrix.m[3][1] = c.y;
        m_falloff->m_startTime = c.startTime;
        m_falloff->m_endTime = c.endTime;
        if (c.link)
            m_sine->m_falloffNode.AddNode(m_falloff.get());
        m_ctx.m_time = 1.0f;
        m_ctx.m_sceneTime = 1.0f;
        const Image got = Run(*m_sine, input);
        int wrong = 0;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
            {
                const Vec2 uv{(x + 0.5) / side, (y + 0.5) / side};
                const double px = 2 * uv.x - 1, py = 2 * uv.y - 1;
                const double a = std::sin(px * 3 + py * 2);
                const double dx = c.link ? px + c.x : px, dy = c.link ? py + c.y : py;
                const double f = ImageWarp::LinearFalloff(float(std::hypot(dx, dy)), range);
                const Texel want = Sample(input, {uv.x, uv.y + a * 0.2 * f}, true);
                if (!StylisationTesting::TexelsNear(got.At(x, y), want, 3e-3f) && wrong++ < 6)
                    ADD_FAILURE() << "(" << x << ", " << y << "): got " << got.At(x, y)[1] << ", want " << want[1];
            }
        EXPECT_EQ(wrong, 0);
        m_sine.reset();
    }
}

} // namespace
} // namespace Halvenmark::Fwd::ImageWarpReferenceGLTests
