#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Ref.h"
#include "Core/System/Video.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/ImagePlaneNode.h"
#include "Fwd/ParticleAffectors/ParticleAffectorTestSupport.h"
#include "Fwd/Particles/Affectors/ParticleGPUImageAffectorNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/ParticleShadingTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

// The image affector on the software rasteriser: the pyramid's level sizes,
// the video frame it shows, the values it binds, the nearest filled pixel
// the pyramid finds and the velocities the modes give.

namespace Halvenmark::Fwd {
namespace {

using Test::Float4;
using Test::HalfToFloat;
using Level = ParticleGPUImageAffectorNode::PyramidLevel;

struct Rgba
{
    uint8_t r, g, b, a;
};

// Slot 0 receives the radii, spread and thickness, slot 1 the aspect, the
// thickness switch, mode and blend weight, slot 2 the world's translation.
const char kImageProbeEffect[] = R"(
#include "ParticleShaderStructures.h"
RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER;
float4x4 World : WORLD;
float AffectorRadius : AFFECTORRADIUS;
float AffectorInnerRadius : AFFECTORINNERRADIUS;
float VelocitySpread : VELOCITYSPREAD;
float Thickness : THICKNESS;
float ImageAspect : IMAGEASPECT;
uint UseThickness : USETHICKNESS;
uint VelocityMode : VELOCITYMODE;
float AffectorBlendWeight : AFFECTORBLENDWEIGHT;

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSProbe(uint3 id : SV_DispatchThreadID)
{
    if (ParticleIndexOfThread(id) != 0)
        return;
    RWPositionLifeBuffer[0] = float4(AffectorRadius, AffectorInnerRadius, VelocitySpread, Thickness);
    RWPositionLifeBuffer[1] = float4(ImageAspect, UseThickness, VelocityMode, AffectorBlendWeight);
    RWPositionLifeBuffer[2] = float4(World[3].xyz, World[1][1]);
}

technique11 GenerateAffectorVelocities { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSProbe())); } }
technique11 GenerateAffectorDisplaceVelocities { pass P0 { SetComputeShader(CompileShader(cs_5_0, CSProbe())); } }
)";

// A clip of a known length that records the frame it is asked for.
class FakeVideo : public Core::Video
{
public:
    FakeVideo() { m_numFrames = 30; }
    bool SetFrame(float frame, float, float, bool) override
    {
        m_frame = frame;
        ++m_calls;
        return true;
    }
    D3D11::Texture* GetTexture() override { return m_texture; }
    D3D11::Texture* GetPreviousTexture() override { return nullptr; }
    const void* GetFrameData(int32_t) override { return nullptr; }
    float m_frame = -100.0f;
    int m_calls = 0;
    D3D11::Texture* m_texture = nullptr;
};

class ParticleImageAffectorGLTest : public Fwd::Test::ParticleAffectorGLTest
{
protected:
    void TearDown() override
    {
        m_images.clear();
        Fwd::Test::ParticleAffectorGLTest::TearDown();
    }

    D3D11::Texture* MakeImage(uint32_t width, uint32_t height, const std::vector<Rgba>& pixels)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, pixels.data(),
                                    width * 4));
        m_images.push_back(texture);
        return texture.Get();
    }

    // An image with the one filled pixel (x, y).
    D3D11::Texture* OnePixel(uint32_t width, uint32_t height, uint32_t x, uint32_t y)
    {
        std::vector<Rgba> pixels(width * height, Rgba{0, 0, 0, 0});
        pixels[y * width + x] = Rgba{255, 255, 255, 255};
        return MakeImage(width, height, pixels);
    }

    // The (u, v) entries of a closest-pixel target.
    std::vector<std::pair<float, float>> Entries(D3D11::RenderTarget& target)
    {
        const std::vector<uint8_t> bytes = Read(*target.m_texture);
        std::vector<std::pair<float, float>> out;
        for (size_t i = 0; i + 3 < bytes.size(); i += 4)
        {
            uint16_t u, v;
            std::memcpy(&u, &bytes[i], 2);
            std::memcpy(&v, &bytes[i + 2], 2);
            out.emplace_back(HalfToFloat(u), HalfToFloat(v));
        }
        return out;
    }

    std::vector<Core::Ref<D3D11::Texture>> m_images;
};

TEST_F(ParticleImageAffectorGLTest, TheEffectCompilesWithItsInputsEnvelopesAndPasses)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUImageAffectorNode image;
    BaseShader* effect = image.GetDefaultShader();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetLastError(), "");
    for (const char* name : {"GenerateAffectorVelocities", "GenerateAffectorDisplaceVelocities", "GenerateCollisions",
                             "GetClosestFilledPixel0", "GetClosestFilledPixelDown", "GetClosestFilledPixelUp",
                             "ColorNormal"})
        EXPECT_NE(effect->GetTechniqueByName(name), nullptr) << name;
    EXPECT_EQ(image.GetNodeTypeId(), 3u * 421u);
    Fwd::Test::ExpectLeadingInputs(image, {"Video Node", "Affected Emitters", "Procedural Falloff"});
    EXPECT_EQ(image.m_videoNodeInput.m_connectionLimit, 1000);
    for (uint32_t prime : {577u, 1489u, 1483u, 509u})
        EXPECT_TRUE(image.m_videoNodeInput.AllowsNodeType(3 * prime)) << prime;
    Fwd::Test::ExpectOwnEnvelopes(image, {&image.m_velocityAmount, &image.m_spreadAngle, &image.m_radius,
                                     &image.m_innerRadius, &image.m_randomness, &image.m_blendWeight,
                                     &image.m_imageColourAdaption, &image.m_aviFps, &image.m_timeOffset,
                                     &image.m_alphaThreshold, &image.m_luminanceOffsetScale, &image.m_thickness});
    // Force pass for repel, attract and displace, collision pass for
    // collision, none for an unknown mode.
    const struct
    {
        int32_t mode;
        int32_t pass;
    } modes[] = {{0, 1}, {1, 1}, {2, 3}, {3, 1}, {4, -1}, {-1, -1}};
    for (const auto& m : modes)
        for (int32_t pass : {0, 1, 2, 3})
        {
            image.m_mode = m.mode;
            EXPECT_EQ(image.RunsInPass(pass), pass == m.pass) << "mode " << m.mode << " pass " << pass;
        }
}

TEST_F(ParticleImageAffectorGLTest, ThePyramidCoversTheImageInPowersOfTwoDownToFour)
{
    const auto sizes = [](uint32_t w, uint32_t h) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const Level& level : ParticleGPUImageAffectorNode::PyramidLevels(w, h))
            out.emplace_back(level.m_width, level.m_height);
        return out;
    };
    std::vector<std::pair<uint32_t, uint32_t>> hd;
    for (uint32_t s = 2048; s >= 4; s /= 2)
        hd.emplace_back(s, s);
    EXPECT_EQ(sizes(1920, 1080), hd);
    EXPECT_EQ(sizes(100, 20), (std::vector<std::pair<uint32_t, uint32_t>>{{128, 32}, {64, 16}, {32, 8}, {16, 4}}));
    EXPECT_EQ(sizes(1, 1), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}}));
    EXPECT_EQ(sizes(0, 0), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}}));
}

// 2 s at 25 frames a second is frame 50, 20 of a 30-frame clip; "Time
// Offset" -10 wraps to a negative frame, held at 0; a clip without frames
// shows nothing and the pass does nothing.
TEST_F(ParticleImageAffectorGLTest, AVideoShowsTheFrameOfItsTimeAndAnEmptyClipNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    const Core::Ref<BaseShader> probe = CompileProbe("ImageProbe.fx", kImageProbeEffect);
    FakeVideo video;
    video.m_texture = OnePixel(4, 4, 1, 1);
    const struct
    {
        float offset;
        int frames;
        float frame;
        int calls;
    } cases[] = {{0.0f, 30, 20.0001f, 1}, {-10.0f, 30, 0.0001f, 1}, {0.0f, 0, -100.0f, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.offset << " / " << c.frames);
        MakeParticles(std::vector<Float4>(3, Float4{0, 0, 0, 1}), 0.04f);
        video.m_frame = -100.0f;
        video.m_calls = 0;
        video.m_numFrames = c.frames;
        ParticleGPUImageAffectorNode image;
        image.m_activeShader = probe.Get();
        image.SetImageVideo(&video, false);
        image.m_timeOffset.m_currentValue = c.offset;
        m_ctx.m_time = 2.0f;
        image.ApplyForces(m_ctx, *m_buffers);
        EXPECT_EQ(video.m_calls, c.calls);
        EXPECT_NEAR(video.m_frame, c.frame, 1e-4f);
        const std::vector<Float4> out = ReadBuffer<Float4>(m_buffers->m_positionLife);
        // The probe ran only with an image.
        EXPECT_EQ(out[1].x != 0.0f, c.frames > 0);
        if (c.frames == 0)
        {
            EXPECT_EQ(image.GetImageTexture(), nullptr);
        }
        EXPECT_EQ(m_ctx.m_time, 2.0f);
    }
    m_ctx.m_time = 0.0f;
}

TEST_F(ParticleImageAffectorGLTest, TheBoundValuesAreClampedScaledAndTheAspectFollowsTheSource)
{
    if (NoDevice())
        GTEST_SKIP();
    const Core::Ref<BaseShader> probe = CompileProbe("ImageProbe.fx", kImageProbeEffect);
    D3D11::Texture* wide = OnePixel(100, 20, 0, 0);
    const struct
    {
        float inner, outer, thickness, spread;
        bool plane, flip;
        float boundInner, boundOuter, boundThickness, aspect;
    } cases[] = {
        {-5.0f, 0.0f, 2.0f, 180.0f, false, false, 0.0f, 0.001f, 510.0f, 5.0f},
        {4.0f, 3.0f, -1.0f, 90.0f, false, true, 4.0f, 4.001f, 0.0f, 5.0f},
        {1.0f, 6.0f, 1.0f, 0.0f, true, false, 1.0f, 6.0f, 255.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.inner << " / " << c.outer << (c.plane ? " plane" : ""));
        MakeParticles(std::vector<Float4>(3, Float4{0, 0, 0, 1}), 0.25f);
        ParticleGPUImageAffectorNode image;
        image.m_activeShader = probe.Get();
        image.SetImageTexture(wide, true);
        image.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
        image.m_innerRadius.m_currentValue = c.inner;
        image.m_radius.m_currentValue = c.outer;
        image.m_thickness.m_currentValue = c.thickness;
        image.m_spreadAngle.m_currentValue = c.spread;
        image.m_blendWeight.m_currentValue = 0.5f;
        image.m_flipImage = c.flip;
        image.m_mode = ParticleGPUImageAffectorNode::kDisplace;
        // A linked plane without its own image keeps the resource image but
        // shapes its own aspect.
        ImagePlaneNode plane;
        plane.SetEndTime(100000);
        if (c.plane)
            image.m_videoNodeInput.AddNode(&plane);
        image.ApplyForces(m_ctx, *m_buffers);
        const std::vector<Float4> out = ReadBuffer<Float4>(m_buffers->m_positionLife);
        EXPECT_FLOAT_EQ(out[0].x, c.boundOuter);
        EXPECT_FLOAT_EQ(out[0].y, c.boundInner);
        EXPECT_NEAR(out[0].z, c.spread * 0.017453292519943295, 1e-6);
        EXPECT_EQ(out[0].w, c.boundThickness);
        EXPECT_FLOAT_EQ(out[1].x, c.aspect);
        EXPECT_EQ(out[1].y, 1.0f);
        EXPECT_EQ(out[1].z, 3.0f);
        EXPECT_EQ(out[1].w, 0.5f);
        if (!c.plane)
        {
            EXPECT_EQ(out[2].x, 1.0f);
            EXPECT_EQ(out[2].y, 2.0f);
            EXPECT_EQ(out[2].z, 3.0f);
            EXPECT_EQ(out[2].w, c.flip ? -1.0f : 1.0f);
        }
        // Displace builds no pyramid; the context is as it was.
        EXPECT_EQ(image.GetClosestPixelTarget(), nullptr);
        EXPECT_TRUE(image.GetLastPyramid().empty());
        EXPECT_EQ(m_ctx.m_worldMatrix.m[3][0], 0.0f);
        image.m_videoNodeInput.ClearNodes();
    }
}

// Every pixel of a 16 x 16 image with one filled pixel finds that pixel;
// with two, each finds the nearer.
TEST_F(ParticleImageAffectorGLTest, ThePyramidMapsEveryPixelToItsNearestFilledPixel)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUImageAffectorNode image;
    image.SetImageTexture(OnePixel(16, 16, 11, 3), false);
    image.BuildClosestPixelTexture(m_ctx);
    ASSERT_NE(image.GetClosestPixelTarget(), nullptr);
    // Down 16, 8, 4, then up 8, 16.
    const std::vector<Level>& sweep = image.GetLastPyramid();
    ASSERT_EQ(sweep.size(), 5u);
    const uint32_t widths[] = {16, 8, 4, 8, 16};
    for (size_t i = 0; i < sweep.size(); ++i)
        EXPECT_EQ(sweep[i].m_width, widths[i]) << i;
    std::vector<std::pair<float, float>> entries = Entries(*image.GetClosestPixelTarget());
    ASSERT_EQ(entries.size(), 256u);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_NEAR(entries[i].first, 11.5f / 16.0f, 1e-3f) << i;
        EXPECT_NEAR(entries[i].second, 3.5f / 16.0f, 1e-3f) << i;
    }

    std::vector<Rgba> pixels(64 * 32, Rgba{0, 0, 0, 0});
    pixels[5 * 64 + 2] = Rgba{255, 255, 255, 255};
    pixels[28 * 64 + 60] = Rgba{255, 255, 255, 255};
    image.SetImageTexture(MakeImage(64, 32, pixels), false);
    image.BuildClosestPixelTexture(m_ctx);
    ASSERT_NE(image.GetClosestPixelTarget(), nullptr);
    entries = Entries(*image.GetClosestPixelTarget());
    ASSERT_EQ(entries.size(), 64u * 32u);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x)
        {
            const float a = float((x - 2.0) * (x - 2.0) + (y - 5.0) * (y - 5.0));
            const float b = float((x - 60.0) * (x - 60.0) + (y - 28.0) * (y - 28.0));
            if (std::fabs(a - b) < 200.0f)
                continue; // near the middle either answer is close enough
            const float u = a < b ? 2.5f / 64.0f : 60.5f / 64.0f;
            EXPECT_NEAR(entries[y * 64 + x].first, u, 1e-3f) << x << ", " << y;
        }
    // A reset gives the result back.
    image.ResetState();
    EXPECT_EQ(image.GetClosestPixelTarget(), nullptr);
}

// A particle beside the one filled pixel, within the radius, is drawn
// towards it by "Attract" and pushed away by "Repel"; "Pixels" needs the
// particle over a filled pixel, so the same particle is left alone.
TEST_F(ParticleImageAffectorGLTest, AttractAndRepelMoveParticlesAlongTheNearestFilledPixel)
{
    if (NoDevice())
        GTEST_SKIP();
    // The filled pixel (12, 8) of 16 x 16 lies at plane x 0.5625, y 0.0625.
    D3D11::Texture* picture = OnePixel(16, 16, 12, 8);
    const struct
    {
        int32_t mode;
        int32_t search;
        float sign;
    } cases[] = {{ParticleGPUImageAffectorNode::kAttract, 1, 1.0f},
                 {ParticleGPUImageAffectorNode::kRepel, 1, -1.0f},
                 {ParticleGPUImageAffectorNode::kAttract, 0, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " search " << c.search);
        // One particle beside the pixel, one beyond the radius.
        MakeParticles({{-0.4375f, 0.0625f, 0.0f, 1.0f}, {-0.4375f, 0.0625f, 5.0f, 1.0f}}, 0.5f, true);
        ParticleGPUImageAffectorNode image;
        image.SetImageTexture(picture, false);
        image.m_mode = c.mode;
        image.m_imageSearchMode = c.search;
        image.m_radius.m_currentValue = 2.0f;
        image.m_innerRadius.m_currentValue = 2.0f;
        image.m_velocityAmount.m_currentValue = 4.0f;
        image.m_spreadAngle.m_currentValue = 0.0f;
        image.ApplyForces(m_ctx, *m_buffers);
        EXPECT_EQ(image.GetClosestPixelTarget() != nullptr, true);
        const std::vector<Float4> moved = ReadBuffer<Float4>(m_buffers->m_affectorVelocity);
        // 4 units a second along x for half a second.
        EXPECT_NEAR(moved[0].x, 2.0f * c.sign, 1e-3f);
        EXPECT_NEAR(moved[0].y, 0.0f, 1e-3f);
        EXPECT_NEAR(moved[0].z, 0.0f, 1e-3f);
        EXPECT_EQ(moved[1].x, 0.0f);
        EXPECT_EQ(moved[1].z, 0.0f);
    }
}

// "Displace" lifts particles over a filled pixel towards the plane raised
// by its luminance; "Collision" puts a particle that crossed the plane
// through a filled pixel back on its side without its normal velocity, and
// leaves one over a clear pixel or short of the plane alone.
TEST_F(ParticleImageAffectorGLTest, DisplaceLiftsAndCollisionStopsParticlesAtFilledPixels)
{
    if (NoDevice())
        GTEST_SKIP();
    // Of the 2 x 1 image the left pixel (plane x < 0) is filled, grey.
    D3D11::Texture* half = MakeImage(2, 1, {Rgba{128, 128, 128, 255}, Rgba{0, 0, 0, 0}});
    {
        MakeParticles({{-1.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}}, 0.5f, true);
        ParticleGPUImageAffectorNode image;
        image.SetImageTexture(half, false);
        image.m_mode = ParticleGPUImageAffectorNode::kDisplace;
        image.m_luminanceOffsetScale.m_currentValue = 2.0f;
        image.m_radius.m_currentValue = 3.0f;
        image.m_innerRadius.m_currentValue = 3.0f;
        image.ApplyForces(m_ctx, *m_buffers);
        const std::vector<Float4> moved = ReadBuffer<Float4>(m_buffers->m_affectorVelocity);
        // A gap of 2 x 128/255 closed at that rate for half a second.
        EXPECT_NEAR(moved[0].z, 128.0f / 255.0f, 2e-3f);
        EXPECT_EQ(moved[0].x, 0.0f);
        EXPECT_EQ(moved[1].z, 0.0f);
    }
    {
        MakeParticles({{-1.0f, 0.0f, -0.05f, 1.0f}, {1.0f, 0.0f, -0.05f, 1.0f}, {-1.0f, 0.0f, 0.5f, 1.0f}}, 0.5f);
        Upload(m_buffers->m_velocityTime, std::vector<Float4>(3, Float4{0.5f, 0.0f, -2.0f, 1.0f}));
        ParticleGPUImageAffectorNode image;
        image.SetImageTexture(half, false);
        image.m_mode = ParticleGPUImageAffectorNode::kCollision;
        ASSERT_TRUE(image.RunsInPass(3));
        image.ApplyForces(m_ctx, *m_buffers);
        image.ApplyCollisions(m_ctx, *m_buffers);
        const std::vector<Float4> positions = ReadBuffer<Float4>(m_buffers->m_positionLife);
        const std::vector<Float4> velocities = ReadBuffer<Float4>(m_buffers->m_velocityTime);
        EXPECT_NEAR(positions[0].z, 1e-4f, 1e-5f);
        EXPECT_EQ(positions[0].x, -1.0f);
        EXPECT_EQ(velocities[0].z, 0.0f);
        EXPECT_EQ(velocities[0].x, 0.5f);
        for (int i : {1, 2})
        {
            EXPECT_EQ(positions[size_t(i)].z, i == 1 ? -0.05f : 0.5f) << i;
            EXPECT_EQ(velocities[size_t(i)].z, -2.0f) << i;
        }
    }
}

// The overlay shows the image, half transparent, where the affector puts it.
TEST_F(ParticleImageAffectorGLTest, TheGizmoShowsTheImageAtTheAffector)
{
    if (NoDevice())
        GTEST_SKIP();
    BindTarget(32, 32);
    ParticleGPUImageAffectorNode image;
    image.SetImageTexture(MakeImage(1, 1, {Rgba{255, 255, 255, 255}}), false);
    // Half the view's size: the middle of the target only.
    image.m_worldMatrix.SetScaling(0.5f, 0.5f, 0.5f);
    image.RenderGizmo(m_ctx);
    ReadTarget();
    EXPECT_GT(Channel(16, 16, 0), 100);
    EXPECT_LT(Channel(16, 16, 0), 160);
    EXPECT_EQ(Channel(2, 2, 0), 0);
    EXPECT_EQ(Channel(29, 29, 0), 0);
}

// Of the linked video nodes that play now, the last one with output gives
// the image and its placement; the ones playing are asked for output; the
// image stays when the links stop giving one.
TEST_F(ParticleImageAffectorGLTest, TheLastPlayingLinkedNodeGivesTheImageAndItsPlacement)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* red = MakeImage(4, 2, std::vector<Rgba>(8, Rgba{255, 0, 0, 255}));
    D3D11::Texture* green = MakeImage(2, 2, std::vector<Rgba>(4, Rgba{0, 255, 0, 255}));
    VideoProcessingBaseNode first, second, silent, off;
    first.m_outputTexture = red;
    second.m_outputTexture = green;
    off.m_outputTexture = green;
    first.m_worldMatrix.SetTranslation(1.0f, 0.0f, 0.0f);
    second.m_worldMatrix.SetTranslation(2.0f, 0.0f, 0.0f);
    off.m_enabled = false;
    ParticleGPUImageAffectorNode image;
    for (VideoProcessingBaseNode* node : {&first, &second, &silent, &off})
    {
        node->SetEndTime(100000);
        image.m_videoNodeInput.AddNode(node);
    }
    Core::Matrix placement;
    bool useAspect = false;
    EXPECT_EQ(image.ResolveLinkedImage(0.0f, placement, useAspect), green);
    EXPECT_EQ(placement.m[3][0], 2.0f);
    EXPECT_TRUE(useAspect);
    second.m_enabled = false;
    EXPECT_EQ(image.ResolveLinkedImage(0.0f, placement, useAspect), red);
    EXPECT_EQ(placement.m[3][0], 1.0f);

    image.SubmitRenderJobs(m_ctx, nullptr);
    EXPECT_EQ(first.m_outputNeeded, 1);
    EXPECT_EQ(silent.m_outputNeeded, 1);

    // A pass takes the linked image and keeps it once the links are gone.
    MakeParticles(std::vector<Float4>(2, Float4{0, 0, 0, 1}), 0.1f);
    image.m_mode = ParticleGPUImageAffectorNode::kDisplace;
    image.ApplyForces(m_ctx, *m_buffers);
    EXPECT_EQ(image.GetImageTexture(), red);
    image.m_videoNodeInput.ClearNodes();
    image.ApplyForces(m_ctx, *m_buffers);
    EXPECT_EQ(image.GetImageTexture(), red);
}

} // namespace
} // namespace Halvenmark::Fwd
