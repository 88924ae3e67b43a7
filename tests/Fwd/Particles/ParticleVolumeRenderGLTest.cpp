#include "Fwd/Particles/Renderers/ParticleGPUVolumeRenderNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Scene.h"
#include "Scenegraph/TestNodes.h"
#include "Scenegraph/Objects/LightNode.h"
#include "Scenegraph/Graph/Node.h"

// The volume renderer on the software rasteriser: a 64-voxel grid seen
// through the orthographic test camera, one pixel per voxel column, so that
// every pixel can be compared with a CPU walk of the same column: density
// per voxel from the particles in it, the light the voxels nearer the light
// let through, and the voxels composited front to back over the scene.

namespace Halvenmark::Fwd {
namespace {

constexpr uint32_t kCapacity = 8192;
constexpr uint32_t kResolution = 64;
constexpr uint32_t kSize = 64;
// One step of the 8-bit targets the passes store through, a few times over.
constexpr int kTolerance = 4;

// The world coordinate of a voxel's centre along one axis of the unit box.
float VoxelCentre(uint32_t v)
{
    return (float(v) + 0.5f) / float(kResolution) * 2.0f - 1.0f;
}

struct Rgb
{
    float r = 0, g = 0, b = 0;
};

class ParticleVolumeRenderGLTest : public Test::ParticleRenderGLTest
{
protected:
    void SetUp() override
    {
        ParticleRenderGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_renderer = std::make_unique<ParticleGPUVolumeRenderNode>();
        ASSERT_NE(m_renderer->GetBuiltInShader(), nullptr);
        ASSERT_EQ(m_renderer->GetBuiltInShader()->GetLastError(), "");
        m_renderer->SetResolution(kResolution);
        // Fog off: its range far beyond the box.
        m_renderer->m_fogRange.m_currentValue = 1.0e6f;
        MakeSystem(kCapacity);
    }

    void TearDown() override
    {
        m_renderer.reset();
        ParticleRenderGLTest::TearDown();
    }

    // A live particle at the centre of voxel (x, y, z) of the unit box.
    void PlaceInVoxel(uint32_t slot, uint32_t x, uint32_t y, uint32_t z, float alpha = 1.0f)
    {
        Place(slot, VoxelCentre(x), VoxelCentre(y), VoxelCentre(z));
        m_particles[slot].colour[3] = alpha;
        m_voxels[{x, y, z}] += std::floor(alpha * 256.0f);
    }

    // Uploads the particles with their colours as shaded colours, runs the
    // post-lighting step and the main pass over a target cleared to
    // `scene`, and reads it back.
    void Draw(const float scene[4])
    {
        BindTarget(kSize, kSize, scene);
        m_scene = Rgb{scene[0], scene[1], scene[2]};
        UploadParticles();
        std::vector<uint32_t> shaded(m_particles.size() * 2);
        for (size_t i = 0; i < m_particles.size(); ++i)
            ShaderStructures::PackHalf4(m_particles[i].colour, &shaded[i * 2]);
        Upload(m_buffers->m_shadedColour, shaded);
        D3D11::RenderTargetStack& stack = m_renderDevice->m_renderTargetStack;
        D3D11::RenderTarget* targets[1] = {m_target.Get()};
        ASSERT_TRUE(stack.Push(targets, 1, nullptr, false));
        m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
        m_renderer->PostLightingRender(m_ctx, m_manager.get());
        m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
        stack.Pop();
        ReadTarget();
    }

    void Draw()
    {
        const float black[4] = {0, 0, 0, 1};
        Draw(black);
    }

    // The light that reaches each voxel: it runs along the light axis (+z
    // without a light) through the
    // voxels of its column, each letting 1 - density x "Shadow Alpha" of it
    // through.
    float LightAt(uint32_t x, uint32_t y, uint32_t z) const
    {
        const float particleAlpha = m_renderer->m_particleAlpha.m_currentValue;
        const float shadowAlpha = m_renderer->m_shadowAlpha.m_currentValue;
        const uint32_t at[3] = {x, y, z};
        float remaining = 1.0f;
        for (uint32_t step = 0; step < kResolution; ++step)
        {
            uint32_t before[3] = {x, y, z};
            before[m_lightAxis] = m_lightAlongPlus ? step : kResolution - 1 - step;
            if (before[m_lightAxis] == at[m_lightAxis])
                break;
            auto found = m_voxels.find({before[0], before[1], before[2]});
            if (found != m_voxels.end())
                remaining *= std::clamp(1.0f - Density(found->second, particleAlpha) * shadowAlpha, 0.0f, 1.0f);
        }
        return remaining;
    }

    static float Density(float sum, float particleAlpha)
    {
        return std::clamp(sum * particleAlpha * 0.003906f, 0.0f, 1.0f);
    }

    // The voxel seen at step `depth` (nearest first) of pixel (col, row).
    std::tuple<uint32_t, uint32_t, uint32_t> VoxelOnRay(uint32_t col, uint32_t row, uint32_t depth) const
    {
        const uint32_t last = kResolution - 1;
        switch (m_view)
        {
        case View::AlongMinusZ:
            return {last - col, last - row, last - depth};
        case View::AlongPlusX:
            return {depth, last - row, last - col};
        default:
            return {col, last - row, depth};
        }
    }

    // The CPU walk of the ray of pixel (col, row): voxels composited front
    // to back, each lit by what reaches it, then over the scene.
    Rgb Expected(uint32_t col, uint32_t row, const Rgb& light = Rgb{1, 1, 1}) const
    {
        const float particleAlpha = m_renderer->m_particleAlpha.m_currentValue;
        Rgb colour;
        float alpha = 0.0f;
        for (uint32_t depth = 0; depth < kResolution; ++depth)
        {
            const auto voxel = VoxelOnRay(col, row, depth);
            auto found = m_voxels.find(voxel);
            if (found == m_voxels.end())
                continue;
            const float density = Density(found->second, particleAlpha);
            const float remaining = LightAt(std::get<0>(voxel), std::get<1>(voxel), std::get<2>(voxel));
            const float weight = (1.0f - alpha) * density;
            colour.r += weight * std::min(remaining * light.r, 1.0f);
            colour.g += weight * std::min(remaining * light.g, 1.0f);
            colour.b += weight * std::min(remaining * light.b, 1.0f);
            alpha += weight;
        }
        return Rgb{colour.r + m_scene.r * (1.0f - alpha), colour.g + m_scene.g * (1.0f - alpha),
                   colour.b + m_scene.b * (1.0f - alpha)};
    }

    void ExpectPixel(uint32_t col, uint32_t row, const Rgb& expected) const
    {
        SCOPED_TRACE(::testing::Message() << "pixel " << col << ", " << row);
        EXPECT_NEAR(Channel(col, row, 0), expected.r * 255.0f, kTolerance);
        EXPECT_NEAR(Channel(col, row, 1), expected.g * 255.0f, kTolerance);
        EXPECT_NEAR(Channel(col, row, 2), expected.b * 255.0f, kTolerance);
    }

    // The pixel of voxel column (x, y) seen from the front.
    void ExpectColumn(uint32_t x, uint32_t y, const Rgb& expected) const
    {
        ExpectPixel(x, kSize - 1 - y, expected);
    }

    void ExpectEveryPixel(const Rgb& light = Rgb{1, 1, 1}) const
    {
        for (uint32_t row = 0; row < kSize; ++row)
            for (uint32_t col = 0; col < kSize; ++col)
                ExpectPixel(col, row, Expected(col, row, light));
    }

    enum class View
    {
        AlongPlusZ,
        AlongMinusZ,
        AlongPlusX,
    };

    // The camera looking along +z (the light's way), against it, or across
    // it along +x (the slices then stand across the x axis).
    void SetView(View view)
    {
        m_view = view;
        Core::Matrix m;
        if (view == View::AlongMinusZ)
        {
            m.m[0][0] = -1.0f;
            m.m[2][2] = -1.0f;
        }
        else if (view == View::AlongPlusX)
        {
            m = Core::Matrix(0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1);
        }
        m_ctx.m_view = m;
        m_ctx.UpdateViewProjection();
    }

    uint32_t ChangedPixels(const float scene[4]) const
    {
        uint32_t changed = 0;
        for (uint32_t y = 0; y < m_height; ++y)
            for (uint32_t x = 0; x < m_width; ++x)
            {
                bool same = true;
                for (uint32_t c = 0; c < 3; ++c)
                    same = same && std::abs(Channel(x, y, c) - scene[c] * 255.0f) <= 1.0f;
                changed += same ? 0 : 1;
            }
        return changed;
    }

    std::unique_ptr<ParticleGPUVolumeRenderNode> m_renderer;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, float> m_voxels;
    Rgb m_scene;
    View m_view = View::AlongPlusZ;
    uint32_t m_lightAxis = 2;
    bool m_lightAlongPlus = true;
};

TEST_F(ParticleVolumeRenderGLTest, DenseClusterBeforeARedQuadChangesOnlyThePixelsItCovers)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_particleAlpha.m_currentValue = 0.5f;
    uint32_t slot = 0;
    for (uint32_t y = 30; y < 34; ++y)
        for (uint32_t x = 20; x < 24; ++x)
            for (uint32_t n = 0; n < 3; ++n)
                PlaceInVoxel(slot++, x, y, 12);
    const float red[4] = {1, 0, 0, 1};
    Draw(red);
    EXPECT_EQ(ChangedPixels(red), 16u);
    ExpectEveryPixel();
    // Three particles at alpha 0.5 saturate their voxel: white.
    ExpectColumn(21, 31, Rgb{1, 1, 1});
}

TEST_F(ParticleVolumeRenderGLTest, VoxelsNearerTheLightShadeThoseBehindThem)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_particleAlpha.m_currentValue = 0.4f;
    m_renderer->m_shadowAlpha.m_currentValue = 0.75f;
    // One column crossing three slabs, another with a voxel alone, and a
    // tile holding two voxels of one column inside one slab.
    PlaceInVoxel(0, 10, 10, 3);
    PlaceInVoxel(1, 10, 10, 20);
    PlaceInVoxel(2, 10, 10, 41, 0.5f);
    PlaceInVoxel(3, 40, 50, 41);
    PlaceInVoxel(4, 33, 7, 60);
    PlaceInVoxel(5, 33, 7, 62);
    PlaceInVoxel(6, 33, 7, 62);
    Draw();
    ExpectEveryPixel();
}

TEST_F(ParticleVolumeRenderGLTest, TheFirstLightTintsTheVolumeAndNoLightIsWhite)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        bool light;
        Rgb colour;
        float brightness;
    };
    const Case cases[] = {
        {"no light", false, Rgb{1, 1, 1}, 1.0f},
        {"orange light", true, Rgb{1.0f, 0.5f, 0.25f}, 0.8f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Scenegraph::LightNode light;
        light.m_colourR.m_currentValue = c.colour.r;
        light.m_colourG.m_currentValue = c.colour.g;
        light.m_colourB.m_currentValue = c.colour.b;
        light.m_brightness.m_currentValue = c.brightness;
        // Where the light stands does not matter, only how it turns.
        light.m_worldMatrix.m[3][0] = 5.0f;
        light.m_worldMatrix.m[3][2] = -3.0f;
        if (c.light)
            m_renderer->m_lightNode.AddNode(&light);
        Core::Vector4 bound;
        const Core::Matrix grid = m_renderer->GetGridMatrix(&bound);
        EXPECT_EQ(grid, Core::Matrix());
        EXPECT_FLOAT_EQ(bound.x, c.colour.r * c.brightness);
        EXPECT_FLOAT_EQ(bound.z, c.colour.b * c.brightness);
        EXPECT_FLOAT_EQ(bound.w, c.brightness);
        m_voxels.clear();
        m_particles.assign(kCapacity, Fwd::Test::TestParticle{});
        m_renderer->m_particleAlpha.m_currentValue = 1.0f;
        PlaceInVoxel(0, 5, 6, 7);
        Draw();
        ExpectEveryPixel(Rgb{bound.x, bound.y, bound.z});
        m_renderer->m_lightNode.ClearNodes();
    }
}

// Only particles strictly inside the box count: on a face (0 or 1 after
// mapping) or outside they are dropped, as are the dead.
TEST_F(ParticleVolumeRenderGLTest, ParticlesOnOrOutsideTheBoxFacesAreNotCounted)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        float x, y, z, life;
        bool drawn;
    };
    const Case cases[] = {
        {"inside near the low face", -0.99f, 0.1f, 0.1f, 0.5f, true},
        {"on the low x face", -1.0f, 0.1f, 0.1f, 0.5f, false},
        {"on the high x face", 1.0f, 0.1f, 0.1f, 0.5f, false},
        {"on the low z face", 0.1f, 0.1f, -1.0f, 0.5f, false},
        {"on the high y face", 0.1f, 1.0f, 0.1f, 0.5f, false},
        {"outside", 1.5f, 0.1f, 0.1f, 0.5f, false},
        {"dead", 0.1f, 0.1f, 0.1f, 0.0f, false},
    };
    const float black[4] = {0, 0, 0, 1};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_particles.assign(kCapacity, Fwd::Test::TestParticle{});
        for (uint32_t n = 0; n < 4; ++n)
            Place(100 + n, c.x, c.y, c.z, c.life);
        Draw(black);
        EXPECT_EQ(ChangedPixels(black), c.drawn ? 1u : 0u);
    }
}

// Seen from behind, the slabs come back to front and are composited over
// each other; seen from the side, the slices stand across x. Either way the
// pixels are the CPU walk along the camera's rays.
TEST_F(ParticleVolumeRenderGLTest, EveryViewCompositesItsRaysInDepthOrder)
{
    if (NoDevice())
        GTEST_SKIP();
    for (View view : {View::AlongPlusZ, View::AlongMinusZ, View::AlongPlusX})
    {
        SCOPED_TRACE(int(view));
        m_voxels.clear();
        m_particles.assign(kCapacity, Fwd::Test::TestParticle{});
        m_renderer->m_particleAlpha.m_currentValue = 0.3f;
        m_renderer->m_shadowAlpha.m_currentValue = 0.8f;
        SetView(view);
        // Two voxels on one row along x and z each, in different slabs and
        // tiles, and a column along z.
        PlaceInVoxel(0, 12, 40, 5);
        PlaceInVoxel(1, 13, 40, 5, 0.5f);
        PlaceInVoxel(2, 50, 40, 5);
        PlaceInVoxel(3, 12, 40, 30);
        PlaceInVoxel(4, 12, 40, 31);
        PlaceInVoxel(5, 12, 40, 31);
        PlaceInVoxel(6, 12, 40, 58);
        PlaceInVoxel(7, 30, 10, 17);
        Draw();
        ExpectEveryPixel();
    }
}

// A light turns the grid so that its Z axis runs along the light: a light
// shining along x shades the voxels behind others in x, seen from the
// front with the slices standing across the grid's (turned) axis.
TEST_F(ParticleVolumeRenderGLTest, TheGridTurnsSoThatTheLightCrossesItAlongZ)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::LightNode light;
    light.m_worldMatrix.SetRotationY(1.5707964f);
    m_renderer->m_lightNode.AddNode(&light);
    const Core::Vector3 along = light.m_worldMatrix.GetRow3(2);
    ASSERT_NEAR(std::fabs(along.x), 1.0f, 1e-5f);
    m_lightAxis = 0;
    m_lightAlongPlus = along.x > 0.0f;
    m_renderer->m_particleAlpha.m_currentValue = 0.35f;
    m_renderer->m_shadowAlpha.m_currentValue = 0.9f;
    PlaceInVoxel(0, 10, 20, 30);
    PlaceInVoxel(1, 11, 20, 30);
    PlaceInVoxel(2, 40, 20, 30, 0.5f);
    PlaceInVoxel(3, 40, 20, 12);
    PlaceInVoxel(4, 25, 50, 3);
    PlaceInVoxel(5, 26, 50, 3);
    PlaceInVoxel(6, 26, 50, 3);
    Draw();
    ExpectEveryPixel();
    m_renderer->m_lightNode.ClearNodes();
}

// The "Bounding Box" node's world matrix maps the unit cube onto the grid:
// a box of half size 0.5 halves the volume around the origin.
TEST_F(ParticleVolumeRenderGLTest, TheBoundingBoxPlacesTheGrid)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node box;
    box.m_worldMatrix.m[0][0] = box.m_worldMatrix.m[1][1] = box.m_worldMatrix.m[2][2] = 0.5f;
    m_renderer->m_boundingBox.AddNode(&box);
    m_renderer->m_particleAlpha.m_currentValue = 0.5f;
    Place(0, 0.75f, 0.0f, 0.0f);
    Place(1, VoxelCentre(40) * 0.5f, VoxelCentre(20) * 0.5f, 0.1f);
    m_voxels[{40, 20, 38}] = 256.0f;
    const float black[4] = {0, 0, 0, 1};
    Draw(black);
    // The quad covers the box's 32 x 32 middle pixels, one voxel per half
    // pixel; the lit pixel is the voxel's, seen at half size.
    EXPECT_GE(ChangedPixels(black), 1u);
    EXPECT_LE(ChangedPixels(black), 4u);
    const uint32_t px = uint32_t((VoxelCentre(40) * 0.5f + 1.0f) * 0.5f * kSize);
    const uint32_t py = uint32_t((1.0f - VoxelCentre(20) * 0.5f) * 0.5f * kSize);
    EXPECT_GT(Channel(px, py, 0), 0);
    m_renderer->m_boundingBox.ClearNodes();
}

// A tile splats at most its first 4000 particles: 5000 in one voxel weigh
// as much as 4000.
TEST_F(ParticleVolumeRenderGLTest, ATileSplatsOnlyItsFirst4000Particles)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_particleAlpha.m_currentValue = 1.0f / 8000.0f;
    for (uint32_t slot = 0; slot < 5000; ++slot)
        Place(slot, VoxelCentre(30), VoxelCentre(30), VoxelCentre(30));
    m_voxels[{30, 30, 30}] = 4000.0f * 256.0f;
    Draw();
    ExpectEveryPixel();
    EXPECT_NEAR(Channel(30, kSize - 1 - 30, 0), 0.5f * 255.0f, kTolerance);
}

// The jobs: the post-lighting step before pass 1, the post-render job after
// the passes, one render element; no pre-render job.
TEST_F(ParticleVolumeRenderGLTest, SubmissionQueuesThePostLightingAndPostRenderJobs)
{
    if (NoDevice())
        GTEST_SKIP();
    m_manager->ResetFrame();
    ASSERT_NE(m_manager->GetOrCreateRenderPass(ParticleGPURenderNode::kMainPass), nullptr);
    m_ctx.m_timeStep = 0.02f;
    m_renderer->SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(m_renderer->m_shader, m_renderer->GetBuiltInShader());
    EXPECT_FLOAT_EQ(m_renderer->m_frameRate, 50.0f);
    EXPECT_EQ(m_manager->m_preRenderJobs.GetCount(), 0);
    ASSERT_EQ(m_manager->FindRenderPass(1)->m_preJobs.GetCount(), 1);
    EXPECT_EQ(m_manager->FindRenderPass(1)->m_preJobs[0]->GetOrder(), 102);
    ASSERT_EQ(m_manager->m_postRenderJobs.GetCount(), 1);
    EXPECT_EQ(m_manager->m_postRenderJobs[0]->GetOrder(), 5000000);
    EXPECT_EQ(m_manager->m_particleElements.GetCount(), 1);
    // A step too small keeps the last frame rate.
    m_manager->ResetFrame();
    m_ctx.m_timeStep = 0.00005f;
    m_renderer->SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_FLOAT_EQ(m_renderer->m_frameRate, 50.0f);
    m_manager->ResetFrame();
}

// The output lives from one post-lighting step to the next, in the cache.
TEST_F(ParticleVolumeRenderGLTest, TheOutputGoesBackToTheCacheAtTheNextStepAndOnReset)
{
    if (NoDevice())
        GTEST_SKIP();
    PlaceInVoxel(0, 1, 1, 1);
    Draw();
    ASSERT_NE(m_renderer->GetOutputTexture(), nullptr);
    EXPECT_EQ(m_renderer->GetOutputTexture()->m_desc.width, kSize);
    Draw();
    Draw();
    D3D11::RenderTargetCache* cache = RenderCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_LE(cache->m_renderTargets.GetCount(), 2);
    m_renderer->ResetState();
    EXPECT_EQ(m_renderer->GetOutputTexture(), nullptr);
}

// Under a particle system in a scene's own frame loop the renderer is
// gathered, handed the system's state and its post-lighting step runs: the
// frame leaves it an output.
TEST_F(ParticleVolumeRenderGLTest, TheScenesFrameRunsThePostLightingStep)
{
    if (NoDevice())
        GTEST_SKIP();
    using Scenegraph::Testing::kLongTime;
    Scene scene;
    Scenegraph::Testing::TestCamera camera;
    ParticleGPUNode root;
    ParticleGPUEmitterNode emitter;
    for (Scenegraph::BaseNode* node :
         std::vector<Scenegraph::BaseNode*>{&scene.m_root, &root, &emitter, m_renderer.get()})
        node->SetEndTime(kLongTime);
    scene.m_root.AddChild(&camera);
    scene.m_root.AddChild(&root);
    root.AddChild(&emitter);
    emitter.AddChild(m_renderer.get());
    root.CreateRenderJobs(ParticleGPUNode::CapacityFromNumParticles(16));
    scene.RebuildTransformPaths();
    ASSERT_EQ(root.m_renderers.GetCount(), 1);
    RenderContext ctx;
    ctx.m_outputWidth = 16;
    ctx.m_outputHeight = 16;
    for (int frame = 0; frame < 2; ++frame)
    {
        ctx.m_time = 1.0f + float(frame) / 60.0f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
    }
    EXPECT_NE(m_renderer->GetOutputTexture(), nullptr);
    EXPECT_EQ(m_renderer->m_shader, m_renderer->GetBuiltInShader());
    scene.m_root.ClearChildren();
    root.ClearChildren();
    emitter.ClearChildren();
    m_renderer->ResetState();
}

} // namespace
} // namespace Halvenmark::Fwd
