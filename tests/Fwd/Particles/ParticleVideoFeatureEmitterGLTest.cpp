/*
 * Runs whole particle steps on a test device, reads the particle buffers back and compares them
 * with values worked out on the CPU. The fixture puts one emitter under one root node and gives it
 * an image and a feature finder; a test then writes points, may add depth or flow, and calls
 * EmitOnce. EmitOnce resets the system and restarts its time, so a test can repeat it, while
 * StepAgain carries on with the particles already there and needs an EmitOnce before it. Results
 * are indexed by particle slot, and a slot counts as live while its w is above zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUVideoFeatureEmitterNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Video/VideoFindFeaturesNode.h"
#include "Fwd/Video/VideoOpticalFlowNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Platform/Gpu/DeviceContext.h"

// The video feature emitter inside a particle system's step on the software
// rasteriser, fed by a feature finder whose points the test writes: where
// particles sit, which colour they take, what depth and flow do to them.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

// Twice the 32 particles that SetUp allows, so half the slots stay empty after a step and the
// checks have to skip them.
constexpr uint32_t kFeatureSystemCapacity = 64;
// Width and height differ on purpose of the checks: both axes are scaled by the height, and an x
// scaled by the width would give other positions.
constexpr uint32_t kImageWidth = 8;
constexpr uint32_t kImageHeight = 4;

using Test::Float4;

// Uploaded as it stands, with sizeof(Point) as the buffer's stride, so a further member would
// change the layout the shader reads.
struct Point
{
    float x, y;
};

// Scales by 2^-30 and shifts by one: an IRand value of 0 gives -1 and 2^30 gives 0. The tests
// multiply the result by the randomness to get an offset in local units.
float SignedJitter(int32_t n)
{
    return static_cast<float>(ShaderStructures::IRand(n)) * (1.0f / 1073741824.0f) - 1.0f;
}

// Where the emitter puts a point of the 8 x 4 image, at depth d, before
// jitter.
Float4 LocalOf(Point f, float d)
{
    // Both axes divide by the height, which keeps pixels square: x runs from -1 to 3 across the 8
    // pixels, y from +1 at the top to -1 at the bottom. Point (7.5, 2.25) lands at (2.75, -0.125),
    // and a depth of 0.2 gives z = 0.819175.
    const float h = static_cast<float>(kImageHeight);
    return {2.0f * f.x / h - 1.0f, -(2.0f * f.y / h - 1.0f), d * 4.095875f, 0.0f};
}

class ParticleVideoFeatureEmitterGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        // Leaves m_root and m_emitter null, so a test has to check NoDevice itself before it
        // touches them.
        if (NoDevice())
            return;
        m_root = std::make_unique<ParticleGPUNode>();
        m_emitter = std::make_unique<ParticleGPUVideoFeatureEmitterNode>();
        m_root->SetEndTime(100000);
        m_emitter->SetEndTime(100000);
        // The root gets a plain pointer while the fixture's unique_ptr keeps ownership, which is
        // why TearDown unlinks the emitter before destroying it.
        m_root->AddChild(m_emitter.get());
        m_root->BuildTransformPaths(nullptr);
        // Has to come before the next line, which reaches into m_preRenderJob, and before
        // EmitOnce, which executes that job.
        m_root->CreateRenderJobs(kFeatureSystemCapacity);
        m_root->m_preRenderJob->m_updateShader = m_root->GetUpdateShader();
        // Half the capacity in one step of 0.1 s, lives of exactly 5 s, no
        // jitter.
        m_emitter->m_maxParticleCount.m_currentValue = 32.0f;
        // Rate times step is 10 * 0.1 = 1, and the tests expect one such step to bring out the
        // full 32 particles.
        m_emitter->m_emissionRate.m_currentValue = 10.0f;
        m_emitter->m_lifeRandomness.m_currentValue = 0.0f;
        m_ctx.m_timeStep = 0.1f;

        // Every texel of the image its own colour, exact in half floats.
        std::vector<float> texels;
        for (uint32_t y = 0; y < kImageHeight; ++y)
            for (uint32_t x = 0; x < kImageWidth; ++x)
                texels.insert(texels.end(), {x / 8.0f, y / 4.0f, 0.5f, 1.0f});
        m_image = MakeTexture(kImageWidth, kImageHeight, texels);
        m_emitter->SetImageTexture(m_image.Get(), true);
        // Attached here without buffers; a test that wants particles from this finder fills them
        // in through SetPoints.
        m_emitter->m_videoFeatureNode.AddNode(&m_features);
    }

    void TearDown() override
    {
        // Null when SetUp stopped early for want of a device.
        if (m_root)
            m_root->RemoveChild(m_emitter.get());
        // Destroyed here and not left to the destructor: members die in reverse order of
        // declaration, so the video nodes linked to the emitter would otherwise go before it.
        m_emitter.reset();
        m_root.reset();
        // The fixture drops its own textures and buffers before the base class tears down.
        m_image = nullptr;
        m_depth = nullptr;
        m_flow = nullptr;
        m_points = nullptr;
        m_count = nullptr;
        D3D11::Test::D3D11GLTest::TearDown();
    }

    static Core::Ref<D3D11::Texture> MakeTexture(uint32_t w, uint32_t h, const std::vector<float>& rgba)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        // The row pitch is w * 16 bytes, four 32-bit floats per texel, so rgba must hold w * h * 4
        // floats, top row first. A non-fatal check is used because gtest's fatal ones need a
        // function that returns void.
        EXPECT_TRUE(texture->Create(w, h, 1, Format::R32G32B32A32_Float, false, rgba.data(), w * 16));
        return texture;
    }

    // The feature finder's points and its count word, as the test writes them.
    void SetPoints(const std::vector<Point>& points, uint32_t count)
    {
        m_points = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        ASSERT_TRUE(m_points->Create(static_cast<uint32_t>(points.size()), sizeof(Point), false, false, points.data()));
        m_count = Core::MakeRefAdopted(new D3D11::RawBuffer);
        ASSERT_TRUE(m_count->Create(16, false, true));
        auto* words = static_cast<uint32_t*>(m_count->Lock());
        ASSERT_NE(words, nullptr);
        // The count sits in the first of the four words that fill the 16 bytes.
        const uint32_t values[4] = {count, 0, 0, 0};
        std::memcpy(words, values, sizeof values);
        m_count->Unlock();
        m_features.m_featurePointBuffer = m_points.Get();
        m_features.m_featureCountBuffer = m_count.Get();
    }

    // A depth video whose output is the 8 x 4 depth image.
    void SetDepth(const std::vector<float>& depths)
    {
        std::vector<float> texels;
        for (float d : depths)
            texels.insert(texels.end(), {d, 0.0f, 0.0f, 1.0f});
        m_depth = MakeTexture(kImageWidth, kImageHeight, texels);
        m_depthVideo.m_outputTexture = m_depth.Get();
        m_emitter->m_depthVideoNode.AddNode(&m_depthVideo);
    }

    template <typename T>
    std::vector<T> Read(D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    ParticleBufferSet& Buffers() { return m_root->m_preRenderJob->m_buffers; }

    // The reset and the return to time zero make this a first frame, whatever the test ran before.
    // The result holds the position in xyz and the life in w, one entry per slot.
    std::vector<Float4> EmitOnce()
    {
        m_root->RequestReset();
        m_root->m_preRenderJob->m_localTime = 0.0f;
        m_root->m_preRenderJob->Execute(m_ctx, nullptr);
        return Read<Float4>(Buffers().m_positionLife);
    }

    // The next frame, 0.1 s on.
    std::vector<Float4> StepAgain()
    {
        m_root->m_preRenderJob->m_localTime += 0.1f;
        m_root->m_preRenderJob->Execute(m_ctx, nullptr);
        return Read<Float4>(Buffers().m_positionLife);
    }

    // Counts slots with w above zero, the same condition the tests use to skip empty slots.
    static size_t LiveCount(const std::vector<Float4>& all)
    {
        size_t n = 0;
        for (const Float4& p : all)
            n += p.w > 0.0f ? 1 : 0;
        return n;
    }

    std::unique_ptr<ParticleGPUNode> m_root;
    std::unique_ptr<ParticleGPUVideoFeatureEmitterNode> m_emitter;
    VideoFindFeaturesNode m_features;
    VideoProcessingBaseNode m_depthVideo;
    VideoOpticalFlowNode m_flowVideo;
    Core::Ref<D3D11::Texture> m_image;
    Core::Ref<D3D11::Texture> m_depth;
    Core::Ref<D3D11::Texture> m_flow;
    Core::Ref<D3D11::StructuredBuffer> m_points;
    Core::Ref<D3D11::RawBuffer> m_count;
    RenderContext m_ctx;
};

TEST_F(ParticleVideoFeatureEmitterGLTest, TheEffectHasEveryTechnique)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* effect = m_emitter->GetEffect();
    ASSERT_NE(effect, nullptr);
    // An empty error text is expected along with the techniques, so a failed build of the effect
    // shows its message here.
    EXPECT_EQ(effect->GetLastError(), "");
    for (const char* technique : {"EmitParticles", "GenerateAffectorVelocities", "IncrementEmissionCounter"})
        EXPECT_NE(effect->GetTechniqueByName(technique), nullptr) << technique;
}

TEST_F(ParticleVideoFeatureEmitterGLTest, ParticlesShareThePointsBySlotWithTheirPixelColours)
{
    if (NoDevice())
        GTEST_SKIP();
    // Row 0 is the top of the image (local y +1), the last row's lower edge
    // the bottom; a fourth point past the count is never used.
    const std::vector<Point> points = {{0.0f, 0.0f}, {4.0f, 4.0f}, {7.5f, 2.25f}, {1.0f, 1.0f}};
    // Declares three of the four points, so the fourth, (1, 1), must not turn up in any slot.
    SetPoints(points, 3);
    const std::vector<Float4> all = EmitOnce();
    ASSERT_EQ(LiveCount(all), 32u);
    const auto properties = Read<ShaderStructures::ParticlePropertiesElement>(Buffers().m_property);
    const auto colours = Read<uint32_t>(Buffers().m_colour);
    const auto normals = Read<uint32_t>(Buffers().m_normal);
    const auto emissions = Read<Float4>(Buffers().m_emissionPosition);
    for (uint32_t s = 0; s < kFeatureSystemCapacity; ++s)
    {
        if (all[s].w <= 0.0f)
            continue;
        SCOPED_TRACE(s);
        // Slots take the points in turn: slots 0, 3 and 6 get point 0, slot 4 gets point 1.
        const Point f = points[s % 3];
        const Float4 expected = LocalOf(f, 0.0f);
        EXPECT_FLOAT_EQ(all[s].x, expected.x);
        EXPECT_FLOAT_EQ(all[s].y, expected.y);
        EXPECT_EQ(all[s].z, 0.0f);
        EXPECT_EQ(all[s].w, 5.0f);
        EXPECT_EQ(emissions[s].x, all[s].x);
        EXPECT_EQ(emissions[s].w, 5.0f);
        EXPECT_EQ(properties[s].m_materialIndex, m_emitter->m_materialIndex);
        EXPECT_EQ(properties[s].m_lineIndex, 0xFFFFFFFFu);
        EXPECT_EQ(properties[s].m_spawnCount, 1u);
        // The pixel under the point, clamped to the image at its lower edge.
        const uint32_t px = std::min(static_cast<uint32_t>(f.x), kImageWidth - 1);
        const uint32_t py = std::min(static_cast<uint32_t>(f.y), kImageHeight - 1);
        const float texel[4] = {px / 8.0f, py / 4.0f, 0.5f, 1.0f};
        uint32_t packed[2];
        ShaderStructures::PackHalf4(texel, packed);
        // A colour takes two words of packed halves per slot, hence the index 2 * s. The texel
        // values are exact in half floats, so the words can be compared bit for bit.
        EXPECT_EQ(colours[2 * s], packed[0]);
        EXPECT_EQ(colours[2 * s + 1], packed[1]);
        EXPECT_EQ(normals[2 * s], 0u);
        // 0x3C00 is 1.0 as a half float, so this word holds two ones, and the normal's first two
        // components are zero.
        EXPECT_EQ(normals[2 * s + 1], 0x3C003C00u);
    }
    // Checks the helper and not the emitter: the expected positions above are worth something only
    // if the top row maps to +1 and the lower edge to -1.
    EXPECT_EQ(LocalOf(points[0], 0.0f).y, 1.0f);
    EXPECT_EQ(LocalOf(points[1], 0.0f).y, -1.0f);
}

TEST_F(ParticleVideoFeatureEmitterGLTest, WithoutADepthVideoParticlesLieAtZeroPlusTheSlotJitter)
{
    if (NoDevice())
        GTEST_SKIP();
    SetPoints({{2.0f, 1.0f}, {6.0f, 3.0f}}, 2);
    m_emitter->m_randomness.m_currentValue = 0.25f;
    m_emitter->m_lifeRandomness.m_currentValue = 0.5f;
    const std::vector<Float4> all = EmitOnce();
    ASSERT_EQ(LiveCount(all), 32u);
    for (int32_t s = 0; s < static_cast<int32_t>(kFeatureSystemCapacity); ++s)
    {
        if (all[s].w <= 0.0f)
            continue;
        SCOPED_TRACE(s);
        const Float4 base = LocalOf(s % 2 == 0 ? Point{2.0f, 1.0f} : Point{6.0f, 3.0f}, 0.0f);
        // The jitter is added in local units after the mapping, so it moves a particle by at most
        // 0.25 per axis. Each axis, and the life below, draws from IRand with its own offset to
        // the slot number, so a shader change to one offset shows up in that line alone.
        EXPECT_NEAR(all[s].x, base.x + 0.25f * SignedJitter(s), 1e-5f);
        EXPECT_NEAR(all[s].y, base.y + 0.25f * SignedJitter(s + 0x1E1000), 1e-5f);
        EXPECT_NEAR(all[s].z, 0.25f * SignedJitter(s + 0x4B5C00), 1e-5f);
        const float rl = static_cast<float>(ShaderStructures::IRand(s + 0x135C00)) * (1.0f / 2147483648.0f);
        // With a life randomness of 0.5, half of the 5 s is fixed and half is scaled by the draw:
        // 0 gives 2.5 s and 0.5 gives 3.75 s.
        EXPECT_NEAR(all[s].w, 5.0f * 0.5f + rl * 5.0f * 0.5f, 1e-5f);
    }
}

TEST_F(ParticleVideoFeatureEmitterGLTest, NegativeCoordinatesAndFarDepthsSpawnNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    // Depth image: 0.5 at (1, 1); 0.4 at (5, 1) with 0.2 beside it and 0.9
    // below it; 0 at (3, 2) with 0.3 at a corner of its block.
    std::vector<float> depths(kImageWidth * kImageHeight, 0.0f);
    // Returns a reference into the row-major array, so the calls below write it: (5, 1) is element
    // 13.
    auto at = [&](uint32_t x, uint32_t y) -> float& { return depths[y * kImageWidth + x]; };
    at(1, 1) = 0.5f;
    at(5, 1) = 0.4f;
    at(6, 1) = 0.2f;
    at(5, 2) = 0.9f;
    at(3, 2) = 0.0f;
    at(4, 3) = 0.3f;
    SetDepth(depths);
    struct Case
    {
        Point point;
        bool spawns;
        float depth;
    };
    // The first two points fail on a negative x or y, the third on its depth of 0.5, though the
    // pixels round it are 0. Point (5.5, 1.5) takes the 0.2 beside it rather than its own 0.4, and
    // the 0 at (6, 2) does not pull it down. Point (3, 2) keeps 0 despite the 0.3 at (4, 3).
    const Case cases[] = {
        {{-1.0f, 2.0f}, false, 0.0f},  {{2.0f, -0.5f}, false, 0.0f}, {{1.0f, 1.0f}, false, 0.0f},
        {{5.5f, 1.5f}, true, 0.2f},   {{3.0f, 2.0f}, true, 0.0f},
    };
    std::vector<Point> points;
    for (const Case& c : cases)
        points.push_back(c.point);
    SetPoints(points, static_cast<uint32_t>(points.size()));
    const std::vector<Float4> all = EmitOnce();
    const uint32_t n = static_cast<uint32_t>(points.size());
    for (uint32_t s = 0; s < kFeatureSystemCapacity; ++s)
    {
        SCOPED_TRACE(s);
        const Case& c = cases[s % n];
        if (!c.spawns)
        {
            // Holds for every slot that falls to a refused point, whether or not the step tried to
            // emit there.
            EXPECT_LE(all[s].w, 0.0f);
            continue;
        }
        // A good point does not fill all its slots, since a step emits into at most 32 of the 64.
        if (all[s].w <= 0.0f)
            continue;
        const Float4 expected = LocalOf(c.point, c.depth);
        EXPECT_FLOAT_EQ(all[s].x, expected.x);
        EXPECT_FLOAT_EQ(all[s].y, expected.y);
        EXPECT_FLOAT_EQ(all[s].z, expected.z);
    }
    // Only the two good points of every five slots took particles.
    EXPECT_GT(LiveCount(all), 0u);
    // 32 slots in a row hold six full rounds of five, with 12 good slots, plus two more that may
    // both be good: 64 / 5 + 2 = 14 in integer arithmetic.
    EXPECT_LE(LiveCount(all), 32u * 2 / 5 + 2);
}

TEST_F(ParticleVideoFeatureEmitterGLTest, TheFlowCarriesTheEmittersParticlesByItsPixels)
{
    if (NoDevice())
        GTEST_SKIP();
    SetPoints({{2.0f, 1.0f}, {5.0f, 2.0f}}, 2);
    // Taken before the flow is attached, so these positions are the undisturbed starting point.
    const std::vector<Float4> before = EmitOnce();
    ASSERT_EQ(LiveCount(before), 32u);
    // A uniform flow of (1, -0.5) pixels in a flow image of half the size:
    // (2, -1) image pixels per frame, one frame per step.
    std::vector<float> texels;
    for (uint32_t i = 0; i < (kImageWidth / 2) * (kImageHeight / 2); ++i)
        texels.insert(texels.end(), {1.0f, -0.5f, 0.0f, 0.0f});
    m_flow = MakeTexture(kImageWidth / 2, kImageHeight / 2, texels);
    m_flowVideo.m_flowTexture = m_flow.Get();
    // Equal to the time step, so one step covers one frame of flow.
    m_flowVideo.m_frameInterval = 0.1f;
    m_emitter->m_opticalFlowNode.AddNode(&m_flowVideo);
    const std::vector<Float4> after = StepAgain();
    const float h = static_cast<float>(kImageHeight);
    for (uint32_t s = 0; s < kFeatureSystemCapacity; ++s)
    {
        // Lives are 5 s, so a particle seen before is still in its slot 0.1 s later; slots that
        // were empty may have been filled since and have no earlier position to compare.
        if (before[s].w <= 0.0f)
            continue;
        SCOPED_TRACE(s);
        // 2 pixels to the right make 2 * 2 / 4 = 1 local unit. The flow's y of -1 pixel points up
        // the image, and local y grows upwards, so the next line expects +0.5.
        EXPECT_NEAR(after[s].x - before[s].x, 2.0f * 2.0f / h, 1e-4f);
        EXPECT_NEAR(after[s].y - before[s].y, 2.0f * 1.0f / h, 1e-4f);
        EXPECT_NEAR(after[s].z, before[s].z, 1e-6f);
    }
}

TEST_F(ParticleVideoFeatureEmitterGLTest, WithoutFeaturePointsOrAnImageNothingIsEmitted)
{
    if (NoDevice())
        GTEST_SKIP();
    // A finder without points: no emission is counted either.
    EXPECT_EQ(LiveCount(EmitOnce()), 0u);
    EXPECT_EQ(m_emitter->m_emissionAccumulator, 0.0f);
    // No image at all: not ready.
    m_emitter->SetImageTexture(nullptr, true);
    EXPECT_FALSE(m_emitter->IsReadyToEmit(m_ctx));
    // Valid points are now present, so the missing image is what holds the emission back.
    SetPoints({{1.0f, 1.0f}}, 1);
    EXPECT_EQ(LiveCount(EmitOnce()), 0u);
    // A live video input's output becomes the image.
    VideoProcessingBaseNode video;
    video.m_outputTexture = m_image.Get();
    m_emitter->m_videoNode.AddNode(&video);
    EXPECT_TRUE(m_emitter->IsReadyToEmit(m_ctx));
    EXPECT_EQ(LiveCount(EmitOnce()), 32u);
    // The emitter's own image was cleared above, so this texture can only have come through the
    // video input.
    EXPECT_EQ(m_emitter->GetImageTexture(), m_image.Get());
    // The video is a local of this test, while the emitter lives on until TearDown, so it must be
    // unlinked first.
    m_emitter->m_videoNode.RemoveNode(&video);
}

TEST_F(ParticleVideoFeatureEmitterGLTest, WithoutAFeatureFinderTheEmitterFindsItsOwnPoints)
{
    if (NoDevice())
        GTEST_SKIP();
    // SetUp attached this finder; the emitter makes its own feature buffers once it is gone.
    m_emitter->m_videoFeatureNode.RemoveNode(&m_features);
    // A white square over pixels 4..11 of a black 16 x 16 image: its edge
    // points are the centres of its four corner pixels, where the gradient
    // is diagonal and longest.
    constexpr uint32_t kSize = 16;
    std::vector<float> texels;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            const float v = x >= 4 && x <= 11 && y >= 4 && y <= 11 ? 1.0f : 0.0f;
            texels.insert(texels.end(), {v, v, v, 1.0f});
        }
    m_image = MakeTexture(kSize, kSize, texels);
    m_emitter->SetImageTexture(m_image.Get(), true);
    m_emitter->m_trackEdgeFeaturesOnly = true;
    // The corner pixel centres are 7 pixels apart along each side, 11.5 - 4.5, and all four are
    // expected to remain at this setting.
    m_emitter->m_minimumDistance.m_currentValue = 4.0f;
    const std::vector<Float4> all = EmitOnce();
    EXPECT_EQ(LiveCount(all), 32u);
    EXPECT_TRUE(m_emitter->OwnsFeatureBuffers());
    const auto count = Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                                   m_emitter->GetFeatureCountBuffer()->m_buffer.Get());
    // at() makes an empty readback fail with an exception, where an index would read past the end.
    EXPECT_EQ(count.at(0), 4u);
    for (uint32_t s = 0; s < kFeatureSystemCapacity; ++s)
    {
        if (all[s].w <= 0.0f)
            continue;
        SCOPED_TRACE(s);
        // Undoes the mapping of LocalOf for a height of 16: pixel 4.5 sits at x = -0.4375, and
        // 0.5625 * 16 / 2 is 4.5 again. These values are exact in binary, so the comparison below
        // needs no tolerance. The y line runs the other way because local y points up.
        const float px = (all[s].x + 1.0f) * kSize / 2.0f;
        const float py = (1.0f - all[s].y) * kSize / 2.0f;
        EXPECT_TRUE(px == 4.5f || px == 11.5f) << px;
        EXPECT_TRUE(py == 4.5f || py == 11.5f) << py;
    }
    // Corners are found the same way.
    m_emitter->m_trackEdgeFeaturesOnly = false;
    EXPECT_GT(LiveCount(EmitOnce()), 0u);
}

} // namespace
} // namespace Halvenmark::Fwd
