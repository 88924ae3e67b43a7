#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Image/FloatToHalf.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Scenegraph/Objects/LightDescription.h"
#include "Fwd/Cameras/HMDCameraNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleDepthSort.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Particles/Renderers/ParticleGPUSortedPointRenderNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Scene.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/SceneFrameCamera.h"

// The sorted point renderer's draw on the software rasteriser: particles
// placed in the system's buffers by the test, drawn with identity view and
// projection (so world x and y are the clip position) into a small target,
// and the pixels read back against what the CPU expects.

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleDepthSortShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

struct Particle
{
    float x, y, z;
    float colour[4];
};

// The generation's keep test of "Particle Use Amount", on the CPU.
bool Kept(uint32_t index, float fraction)
{
    const float u = static_cast<float>(ShaderStructures::IRand(int32_t(index * 717 + 13))) * 4.65661e-10f;
    return !(u > fraction);
}

class ParticleSortedPointRenderGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_ctx.m_timeStep = 1.0f / 60.0f;
    }
    void TearDown() override
    {
        if (m_frame)
        {
            EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
            Cache().UnlockRenderTarget(m_frame);
            m_frame = nullptr;
        }
        m_set.reset();
        m_manager.reset();
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    template <typename T>
    void Upload(D3D11::StructuredBuffer* buffer, const std::vector<T>& data)
    {
        std::vector<T> full(buffer->m_elementCount * buffer->m_elementSize / sizeof(T));
        std::memcpy(full.data(), data.data(), std::min(full.size(), data.size()) * sizeof(T));
        m_context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, full.data(), 0, 0);
    }

    // The system: material 1 of size 1 for every particle, each alive for
    // half its life, facing the camera with size 1.
    void MakeSystem(const std::vector<Particle>& particles, uint32_t capacity = 64)
    {
        ASSERT_TRUE(m_set->Create(capacity));
        ParticleMaterialRecord* material = m_set->TakeMaterialSlot();
        ASSERT_NE(material, nullptr);
        material->m_particleSize = 1.0f;
        ASSERT_TRUE(m_set->UploadMaterials());
        m_set->m_worldMatrix.SetIdentity();
        std::vector<float> positions, velocities;
        std::vector<uint32_t> colours, normals, properties;
        const float normal[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        for (const Particle& p : particles)
        {
            positions.insert(positions.end(), {p.x, p.y, p.z, 1.0f});
            velocities.insert(velocities.end(), {0.0f, 0.0f, 0.0f, 2.0f});
            uint32_t packed[2];
            ShaderStructures::PackHalf4(p.colour, packed);
            colours.insert(colours.end(), {packed[0], packed[1]});
            ShaderStructures::PackHalf4(normal, packed);
            normals.insert(normals.end(), {packed[0], packed[1]});
            properties.insert(properties.end(), {1u, 0xFFFFFFFFu, 0u, 0u});
        }
        Upload(m_set->m_positionLife, positions);
        Upload(m_set->m_velocityTime, velocities);
        Upload(m_set->m_shadedColour, colours);
        Upload(m_set->m_normal, normals);
        Upload(m_set->m_property, properties);
    }

    void MakeFrame(uint32_t size)
    {
        m_size = size;
        m_frame = Cache().GetRenderTarget(size, size, Format::R8G8B8A8_Unorm, 1);
        ASSERT_NE(m_frame, nullptr);
        m_frame->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&m_frame, 1, nullptr, false));
        m_ctx.m_outputWidth = size;
        m_ctx.m_outputHeight = size;
    }

    void Draw(ParticleGPUSortedPointRenderNode& renderer, int32_t pass = 1)
    {
        renderer.PrepareRenderStage1(m_ctx, m_set.get());
        renderer.PrepareRenderStage2(m_ctx, m_set.get());
        renderer.Render(m_ctx, pass);
    }

    // RGBA of a pixel, 0..1.
    std::vector<float> Pixel(const std::vector<uint8_t>& image, uint32_t x, uint32_t y) const
    {
        const uint8_t* p = &image[(y * m_size + x) * 4];
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    }

    // The centre of pixel (x, y) of an n x n grid in clip space.
    static Particle AtPixel(uint32_t x, uint32_t y, uint32_t n)
    {
        return {(float(x) + 0.5f) / float(n) * 2.0f - 1.0f, 1.0f - (float(y) + 0.5f) / float(n) * 2.0f, 0.5f,
                {1.0f, 1.0f, 1.0f, 1.0f}};
    }

    std::vector<Particle> Grid(uint32_t n)
    {
        std::vector<Particle> grid;
        for (uint32_t i = 0; i < n * n; ++i)
            grid.push_back(AtPixel(i % n, i / n, n));
        return grid;
    }

    // Pixels of row y (or column x) brighter than a tenth in red.
    uint32_t LitInRow(const std::vector<uint8_t>& image, uint32_t y) const
    {
        uint32_t lit = 0;
        for (uint32_t x = 0; x < m_size; ++x)
            lit += image[(y * m_size + x) * 4] > 25 ? 1u : 0u;
        return lit;
    }
    uint32_t LitInColumn(const std::vector<uint8_t>& image, uint32_t x) const
    {
        uint32_t lit = 0;
        for (uint32_t y = 0; y < m_size; ++y)
            lit += image[(y * m_size + x) * 4] > 25 ? 1u : 0u;
        return lit;
    }
    // The lit pixels' bounding box as (left, top, right, bottom), inclusive;
    // all -1 when nothing is lit.
    std::vector<int> LitBox(const std::vector<uint8_t>& image) const
    {
        std::vector<int> box = {-1, -1, -1, -1};
        for (uint32_t y = 0; y < m_size; ++y)
            for (uint32_t x = 0; x < m_size; ++x)
                if (image[(y * m_size + x) * 4] > 25)
                {
                    if (box[0] < 0)
                        box = {int(x), int(y), int(x), int(y)};
                    box = {std::min(box[0], int(x)), std::min(box[1], int(y)), std::max(box[2], int(x)),
                           std::max(box[3], int(y))};
                }
        return box;
    }

    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager;
    std::unique_ptr<ParticleBufferSet> m_set = std::make_unique<ParticleBufferSet>();
    D3D11::RenderTarget* m_frame = nullptr;
    uint32_t m_size = 0;
};

// Two half-transparent sprites over one another: whichever slot holds the
// nearer one, and with either sort, the farther colour ends up under the
// nearer one.
TEST_F(ParticleSortedPointRenderGLTest, SpritesDrawBackToFront)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFrame(32);
    const Particle farRed{0.0f, 0.0f, 0.8f, {1.0f, 0.0f, 0.0f, 0.5f}};
    const Particle nearGreen{0.0f, 0.0f, 0.2f, {0.0f, 1.0f, 0.0f, 0.5f}};
    struct Case
    {
        const char* name;
        bool nearFirst;
        bool improved;
    };
    for (const Case& c : {Case{"near in slot 0", true, false}, Case{"near in slot 1", false, false},
                          Case{"keyed, near in slot 0", true, true}, Case{"keyed, near in slot 1", false, true}})
    {
        SCOPED_TRACE(c.name);
        m_set = std::make_unique<ParticleBufferSet>();
        MakeSystem(c.nearFirst ? std::vector<Particle>{nearGreen, farRed} : std::vector<Particle>{farRed, nearGreen});
        m_frame->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        ParticleGPUSortedPointRenderNode renderer;
        renderer.m_particleSize.m_currentValue = 25.0f;
        renderer.m_improvedSortAccuracy = c.improved ? 1 : 0;
        // A replacement depth-sort effect of its own (the same text) scans
        // the cells in the sort's place.
        BaseShader* slot = nullptr;
        Core::Ref<BaseShader> replacement = TakeSharedComputeEffect(
            slot, "ParticleDepthSortShader", EmbeddedEffectText::kParticleDepthSortShaderSource, nullptr);
        renderer.m_depthSortShader = replacement.Get();
        Draw(renderer);
        EXPECT_EQ(renderer.m_depthSort.GetShader(), replacement.Get());
        renderer.m_depthSortShader = nullptr;
        renderer.m_depthSort.SetShader(nullptr);
        EXPECT_NE(renderer.m_depthSort.GetShader(), replacement.Get());
        DropSharedComputeEffect(replacement, slot);
        const std::vector<uint8_t> image = Read(*m_frame->m_texture);
        // Red at half over black, then green at half over that; the
        // target's alpha keeps what light still passes.
        const std::vector<float> centre = Pixel(image, 16, 16);
        EXPECT_NEAR(centre[0], 0.25f, 2.0f / 255.0f);
        EXPECT_NEAR(centre[1], 0.5f, 2.0f / 255.0f);
        EXPECT_NEAR(centre[2], 0.0f, 1.0f / 255.0f);
        EXPECT_NEAR(centre[3], 0.25f, 2.0f / 255.0f);
        // Half extent 25 x 0.01 in clip space: eight pixels square.
        EXPECT_EQ(Pixel(image, 2, 2)[0], 0.0f);
        EXPECT_GT(Pixel(image, 13, 13)[1], 0.4f);
        EXPECT_EQ(Pixel(image, 10, 16)[1], 0.0f);
    }
}

// Unsorted, the records draw in the order they were generated; the test
// sees only that both still draw.
TEST_F(ParticleSortedPointRenderGLTest, WithoutSortingBothSpritesStillDraw)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFrame(32);
    MakeSystem({{-0.5f, 0.0f, 0.5f, {1.0f, 0.0f, 0.0f, 1.0f}}, {0.5f, 0.0f, 0.5f, {0.0f, 0.0f, 1.0f, 1.0f}}});
    ParticleGPUSortedPointRenderNode renderer;
    renderer.m_particleSize.m_currentValue = 10.0f;
    renderer.m_sortParticles = 0;
    Draw(renderer);
    const std::vector<uint8_t> image = Read(*m_frame->m_texture);
    EXPECT_EQ(Pixel(image, 8, 16), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Pixel(image, 24, 16), (std::vector<float>{0.0f, 0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(Pixel(image, 16, 16), (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));
}

// Single-pixel points, one a pixel of an 8 x 8 target: which pixels light
// is exactly which particles the settings keep.
TEST_F(ParticleSortedPointRenderGLTest, PointsLightExactlyTheKeptParticles)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFrame(8);
    MakeSystem(Grid(8));
    struct Case
    {
        const char* name;
        int32_t geometryType;
        float useAmount;
        float visible;
    };
    for (const Case& c : {Case{"all", 0, 1.0f, 1.0f}, Case{"half", 0, 0.5f, 1.0f}, Case{"none used", 0, 0.0f, 1.0f},
                          Case{"geometry type 2", 2, 1.0f, 1.0f}, Case{"invisible", 0, 1.0f, 0.0005f}})
    {
        SCOPED_TRACE(c.name);
        ParticleGPUSortedPointRenderNode renderer;
        renderer.m_renderGeometryType = c.geometryType;
        renderer.m_particleUseAmount.m_currentValue = c.useAmount;
        renderer.m_visible.m_currentValue = c.visible;
        uint32_t kept = 0;
        // Two frames: the same slots are kept each time.
        for (int frame = 0; frame < 2; ++frame)
        {
            m_frame->Clear(0.0f, 0.0f, 0.0f, 1.0f);
            Draw(renderer);
            const std::vector<uint8_t> image = Read(*m_frame->m_texture);
            kept = 0;
            for (uint32_t i = 0; i < 64; ++i)
            {
                const bool drawn = c.geometryType == 0 && c.visible >= 0.001f && c.useAmount > 0.0f &&
                                   Kept(i, c.useAmount);
                kept += drawn ? 1 : 0;
                EXPECT_EQ(Pixel(image, i % 8, i / 8)[0], drawn ? 1.0f : 0.0f) << "particle " << i;
            }
        }
        if (c.useAmount == 0.5f)
        {
            EXPECT_GT(kept, 16u);
            EXPECT_LT(kept, 48u);
        }
    }
}

// With one rendered emitter only the particles on that emitter's own list
// are drawn, though every slot is alive.
TEST_F(ParticleSortedPointRenderGLTest, OneRenderedEmitterDrawsOnlyItsListedParticles)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFrame(8);
    MakeSystem(Grid(8));
    std::vector<uint32_t> offsetCounts(2 * ParticleBufferSet::kMaxEmitters, 0);
    offsetCounts[2] = 4; // emitter 1: from entry 4, three particles
    offsetCounts[3] = 3;
    Upload(m_set->m_emitterParticleOffsetCounts, offsetCounts);
    Upload(m_set->m_emitterParticleIndex, std::vector<uint32_t>{0, 0, 0, 0, 5, 9, 12, 0});
    ParticleGPUEmitterNode emitter;
    emitter.m_materialIndex = 1;
    emitter.m_maxParticleCount.m_currentValue = 64.0f;
    ParticleGPUSortedPointRenderNode renderer;
    renderer.m_renderGeometryType = 0;
    renderer.m_boundEmitter = &emitter;
    ASSERT_EQ(renderer.GetSingleRenderedEmitter(), &emitter);
    Draw(renderer);
    const std::vector<uint8_t> image = Read(*m_frame->m_texture);
    for (uint32_t i = 0; i < 64; ++i)
    {
        const bool listed = i == 5 || i == 9 || i == 12;
        EXPECT_EQ(Pixel(image, i % 8, i / 8)[0], listed ? 1.0f : 0.0f) << "particle " << i;
    }
}

// Particles whose sprites lie wholly outside one clip plane are culled, and
// dead particles are never drawn.
TEST_F(ParticleSortedPointRenderGLTest, DeadAndOffScreenParticlesAreNotDrawn)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFrame(8);
    std::vector<Particle> grid = Grid(8);
    grid[3].z = -0.5f; // behind the near plane
    grid[4].x = 3.0f;  // right of the view
    MakeSystem(grid);
    // Particle 7 dies.
    std::vector<float> positions;
    for (const Particle& p : grid)
        positions.insert(positions.end(), {p.x, p.y, p.z, 1.0f});
    positions[7 * 4 + 3] = 0.0f;
    Upload(m_set->m_positionLife, positions);
    ParticleGPUSortedPointRenderNode renderer;
    renderer.m_renderGeometryType = 0;
    Draw(renderer);
    const std::vector<uint8_t> image = Read(*m_frame->m_texture);
    for (uint32_t i = 0; i < 64; ++i)
    {
        const bool drawn = i != 3 && i != 4 && i != 7;
        EXPECT_EQ(Pixel(image, i % 8, i / 8)[0], drawn ? 1.0f : 0.0f) << "particle " << i;
    }
}

// Pass -7 draws the sprites' opacity into the bound shadow-map target,
// tested against the opaque casters' depth there, and only while the
// renderer casts shadows.
TEST_F(ParticleSortedPointRenderGLTest, TheShadowPassDrawsOpacityBehindNoOpaqueCaster)
{
    if (NoDevice())
        GTEST_SKIP();
    m_size = 32;
    D3D11::RenderTarget* opacity = Cache().GetRenderTarget(32, 32, Format::R8G8B8A8_Unorm, 1);
    D3D11::DepthStencil* depth = Cache().GetDepthStencil(32, 32, Format::D32_Float, 1);
    ASSERT_NE(opacity, nullptr);
    ASSERT_NE(depth, nullptr);
    MakeSystem({{-0.5f, 0.0f, 0.5f, {1.0f, 1.0f, 1.0f, 0.5f}}, {0.5f, 0.0f, 0.5f, {1.0f, 1.0f, 1.0f, 0.5f}}});
    struct Case
    {
        const char* name;
        uint8_t castShadows;
    };
    for (const Case& c : {Case{"casting", 1}, Case{"not casting", 0}})
    {
        SCOPED_TRACE(c.name);
        // Opaque casters at depth 0.3 over the whole map hide the sprites
        // at 0.5; a cleared map hides nothing.
        for (const float cleared : {1.0f, 0.3f})
        {
            opacity->Clear(0.0f, 0.0f, 0.0f, 0.0f);
            depth->Clear(cleared);
            ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&opacity, 1, depth, false));
            ParticleGPUSortedPointRenderNode renderer;
            renderer.m_particleSize.m_currentValue = 10.0f;
            renderer.m_castShadows = c.castShadows;
            EXPECT_EQ(renderer.RendersInPass(-7), c.castShadows != 0);
            Draw(renderer, -7);
            EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
            const std::vector<uint8_t> image = Read(*opacity->m_texture);
            const bool drawn = c.castShadows && cleared > 0.5f;
            for (const uint32_t x : {8u, 24u})
            {
                const std::vector<float> p = Pixel(image, x, 16);
                EXPECT_NEAR(p[3], drawn ? 0.5f : 0.0f, 2.0f / 255.0f) << "x " << x << " depth " << cleared;
                EXPECT_NEAR(p[0], drawn ? 0.5f : 0.0f, 2.0f / 255.0f) << "x " << x << " depth " << cleared;
            }
            EXPECT_EQ(Pixel(image, 16, 16)[3], 0.0f);
        }
    }
    Cache().UnlockRenderTarget(opacity);
    Cache().UnlockEntry(Cache().m_depthStencils, depth);
}

// A directional light down +z through two particles on one ray: the one
// farther along the ray is lit through the nearer one's density. The camera
// looks along -x, so the two sit side by side on screen.
TEST_F(ParticleSortedPointRenderGLTest, TheVolumetricSelfShadowDarkensTheParticleBehind)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFrame(32);
    MakeSystem({{0.0f, 0.0f, -0.5f, {1.0f, 1.0f, 1.0f, 1.0f}}, {0.0f, 0.0f, 0.5f, {1.0f, 1.0f, 1.0f, 1.0f}}});
    Core::Matrix view;
    view.m[0][0] = 0.0f;
    view.m[0][2] = -1.0f;
    view.m[2][0] = 1.0f;
    view.m[2][2] = 0.0f;
    view.m[3][2] = 0.5f;
    m_ctx.m_view = view;
    m_ctx.m_projection = Core::Matrix();
    m_ctx.UpdateViewProjection();
    Scenegraph::LightDescription light;
    light.m_lightType = 0;
    m_ctx.m_lightList.Add(light);

    // A bounding box a quarter the size leaves both particles outside the
    // volume the light's box covers.
    Scenegraph::Node smallBox;
    smallBox.m_worldMatrix.SetScaling(0.25f, 0.25f, 0.25f);
    struct Case
    {
        const char* name;
        uint8_t volumetric;
        int32_t views;
        bool smallBox;
    };
    for (const Case& c : {Case{"self-shadowed", 1, 0, false}, Case{"off", 0, 0, false},
                          Case{"two views", 1, 2, false}, Case{"outside the box", 1, 0, true}})
    {
        SCOPED_TRACE(c.name);
        m_frame->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        m_ctx.m_viewSet.Reset();
        m_ctx.m_viewSet.m_viewCount = c.views;
        // Each view the whole target, its view no offset from the context's.
        for (int32_t v = 0; v < c.views; ++v)
        {
            m_ctx.m_viewSet.m_views[v].SetIdentity();
            m_ctx.m_viewSet.m_projections[v] = Core::Matrix();
            m_ctx.m_viewSet.m_viewports[v] = ViewRect{0.0f, 0.0f, 32.0f, 32.0f, 0.0f, 1.0f};
        }
        ParticleGPUSortedPointRenderNode renderer;
        renderer.m_particleSize.m_currentValue = 25.0f;
        renderer.m_volumetricShadows = c.volumetric;
        renderer.m_sortParticles = 0;
        if (c.smallBox)
            renderer.m_boundingBox.AddNode(&smallBox);
        renderer.PrepareRenderStage2(m_ctx, m_set.get());
        renderer.PostLightingRender(m_ctx, m_manager.get());
        EXPECT_EQ(renderer.GetSelfShadowVolume() != nullptr, c.volumetric != 0);
        renderer.Render(m_ctx, 1);
        const std::vector<uint8_t> image = Read(*m_frame->m_texture);
        // The light's near particle (world z -0.5) is at view x -0.5.
        const float nearLit = Pixel(image, 8, 16)[0];
        const float farLit = Pixel(image, 24, 16)[0];
        if (c.volumetric && c.views == 0 && !c.smallBox)
        {
            EXPECT_GT(nearLit, 0.4f);
            EXPECT_LT(farLit, nearLit * 0.7f);
        }
        else
        {
            EXPECT_EQ(nearLit, 1.0f);
            EXPECT_EQ(farLit, 1.0f);
        }
    }
    m_ctx.m_viewSet.Reset();
}

// With volumetric shadows the renderer adds one effect element whose draw
// darkens the scene behind the particles by the self-shadow; it draws
// nothing without the scene's depth.
TEST_F(ParticleSortedPointRenderGLTest, TheSelfShadowElementDarkensTheSceneBehind)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFrame(32);
    // Both particles on the light's ray through the world origin; the camera
    // looks along +z at them, the scene behind them at depth 0.9.
    MakeSystem({{0.0f, 0.0f, -0.5f, {1.0f, 1.0f, 1.0f, 1.0f}}, {0.0f, 0.0f, 0.0f, {1.0f, 1.0f, 1.0f, 1.0f}}});
    m_ctx.m_view.SetTranslation(0.0f, 0.0f, 0.5f);
    m_ctx.m_projection = Core::Matrix();
    m_ctx.UpdateViewProjection();
    m_ctx.m_renderCoreContext = true;
    Scenegraph::LightDescription light;
    light.m_lightType = 0;
    m_ctx.m_lightList.Add(light);
    RenderLayer layer;
    layer.m_depthStencil = Cache().LeaseDepthStencil(32, 32, Format::D32_Float, 1);
    D3D11::DepthStencil* depth = layer.m_depthStencil;
    ASSERT_NE(depth, nullptr);
    depth->Clear(0.9f);

    for (const uint8_t volumetric : {uint8_t(1), uint8_t(0)})
    {
        SCOPED_TRACE(int(volumetric));
        m_frame->Clear(1.0f, 1.0f, 1.0f, 1.0f);
        ParticleGPUSortedPointRenderNode renderer;
        renderer.m_particleSize.m_currentValue = 25.0f;
        renderer.m_volumetricShadows = volumetric;
        renderer.m_castShadows = 1;
        m_manager->ResetFrame();
        const int32_t before = m_manager->m_effectElements.GetCount();
        renderer.SubmitRenderJobs(m_ctx, m_manager.get());
        ASSERT_EQ(m_manager->m_effectElements.GetCount() - before, volumetric ? 1 : 0);
        if (!volumetric)
        {
            // The frame's lists let go of the renderer's jobs before it goes.
            m_manager->ResetFrame();
            continue;
        }
        renderer.PrepareRenderStage2(m_ctx, m_set.get());
        renderer.PostLightingRender(m_ctx, m_manager.get());
        auto* element = static_cast<EffectRenderElement*>(m_manager->m_effectElements[before]);
        // No scene depth: no draw.
        m_ctx.m_currentRenderLayer = nullptr;
        EXPECT_FALSE(element->m_callback(element->m_callbackData, element, m_ctx, m_manager.get(), 1,
                                         renderer.GetShader()));
        m_ctx.m_currentRenderLayer = &layer;
        element->Draw(m_ctx, m_manager.get(), 1);
        const std::vector<uint8_t> image = Read(*m_frame->m_texture);
        // Behind the particles the light has passed both; far outside their
        // sprites it passed none.
        EXPECT_LT(Pixel(image, 16, 16)[0], 0.9f);
        EXPECT_EQ(Pixel(image, 1, 1)[0], 1.0f);
        m_ctx.m_currentRenderLayer = nullptr;
        m_manager->ResetFrame();
    }
    m_manager->ResetFrame();
    m_ctx.m_renderCoreContext = false;
    layer.m_depthStencil.Reset();
}

// Splats into a 2D target and its velocity target, and into a volume by
// clip depth, through the given billboard matrix.
TEST_F(ParticleSortedPointRenderGLTest, SplatsReachTargetsAndVolumeSlices)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFrame(8);
    std::vector<Particle> grid = Grid(8);
    for (Particle& p : grid)
        p.colour[3] = 1.0f;
    grid[9].z = 0.3f;
    MakeSystem(grid);
    std::vector<float> velocities;
    for (size_t i = 0; i < grid.size(); ++i)
        velocities.insert(velocities.end(), {1.0f, 2.0f, 0.0f, 2.0f});
    Upload(m_set->m_velocityTime, velocities);
    D3D11::RenderTarget* velocity = Cache().GetRenderTarget(8, 8, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(velocity, nullptr);
    velocity->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    ParticleGPUSortedPointRenderNode renderer;
    renderer.m_particleSize.m_currentValue = 1.0f;
    renderer.PrepareRenderStage2(m_ctx, m_set.get());
    renderer.RenderPointsToTargets(m_ctx, m_frame, velocity, true, 1.0f, 0.25f, Core::Matrix());
    const std::vector<uint8_t> colour = Read(*m_frame->m_texture);
    const std::vector<uint8_t> motion = Read(*velocity->m_texture);
    for (uint32_t i = 0; i < 64; ++i)
    {
        EXPECT_EQ(Pixel(colour, i % 8, i / 8)[0], 1.0f) << i;
        const std::vector<float> v = Pixel(motion, i % 8, i / 8);
        EXPECT_NEAR(v[0], 0.25f, 1.0f / 255.0f) << i;
        EXPECT_NEAR(v[1], 0.5f, 1.0f / 255.0f) << i;
    }
    Cache().UnlockRenderTarget(velocity);

    // Size 1 spreads over 2 x 1 + 1 = 3 slices around the particle's own.
    EXPECT_EQ(ParticleGPUSortedPointRenderNode::VolumeSliceSpread(1.0f), 3u);
    EXPECT_EQ(ParticleGPUSortedPointRenderNode::VolumeSliceSpread(0.0f), 1u);
    EXPECT_EQ(ParticleGPUSortedPointRenderNode::VolumeSliceSpread(-3.0f), 1u);
    EXPECT_EQ(ParticleGPUSortedPointRenderNode::VolumeSliceSpread(2.5f), 7u);
    D3D11::VolumeTexture* volume =
        Cache().GetVolumeTexture(8, 8, 16, Format::R8G8B8A8_Unorm, Format::R8G8B8A8_Unorm, 1, false);
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(volume->m_renderTarget, nullptr);
    volume->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    // A size below 0.01 keeps each particle to its own slice; the material
    // keeps the splat a rasterisable size.
    renderer.m_particleSize.m_currentValue = 0.005f;
    m_set->m_materials[1].m_particleSize = 200.0f;
    ASSERT_TRUE(m_set->UploadMaterials());
    renderer.RenderPointsToVolume(m_ctx, volume, nullptr, false, 1.0f, 1.0f, Core::Matrix());
    const std::vector<uint8_t> slices =
        Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), 0);
    ASSERT_EQ(slices.size(), 8u * 8u * 16u * 4u);
    // Each particle in the slice of its depth x 16.
    auto texel = [&](uint32_t x, uint32_t y, uint32_t z) { return slices[((z * 8 + y) * 8 + x) * 4]; };
    EXPECT_EQ(texel(0, 0, 8), 255);
    EXPECT_EQ(texel(0, 0, 7), 0);
    EXPECT_EQ(texel(1, 1, 4), 255);
    EXPECT_EQ(texel(1, 1, 8), 0);
    Cache().UnlockEntry(Cache().m_volumeTextures, volume);
}

// With a depth-of-field amount the sprite is drawn from the slice of the
// blurred sprite its circle of confusion picks: alpha thinned by
// 1 + 8 s / 16 at slice s.
TEST_F(ParticleSortedPointRenderGLTest, DepthOfFieldDrawsFromTheBlurredSlices)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFrame(32);
    MakeSystem({{0.0f, 0.0f, 0.5f, {1.0f, 1.0f, 1.0f, 1.0f}}});
    // Focus plane at 0, focus range 1, nothing in focus, no growth: the
    // circle of confusion is the view depth 0.5.
    m_ctx.m_focusParameters[0] = 0.0f;
    m_ctx.m_focusParameters[1] = 1.0f;
    m_ctx.m_focusParameters[2] = 0.0f;
    m_ctx.m_depthOfFieldBlurSize = 0.0f;
    for (const float amount : {0.0f, 1.0f})
    {
        SCOPED_TRACE(amount);
        m_frame->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        ParticleGPUSortedPointRenderNode renderer;
        renderer.m_particleSize.m_currentValue = 25.0f;
        renderer.m_dofAmount.m_currentValue = amount;
        renderer.m_dofTextureSize = 16;
        Draw(renderer);
        EXPECT_EQ(renderer.GetDofTexture() != nullptr, amount > 0.0f);
        const float red = Pixel(Read(*m_frame->m_texture), 16, 16)[0];
        // Slice 7.5 of 16: between 1 / 4.5 and 1 / 5.
        if (amount > 0.0f)
            EXPECT_NEAR(red, (1.0f / 4.5f + 1.0f / 5.0f) * 0.5f, 0.02f);
        else
            EXPECT_EQ(red, 1.0f);
    }
}

// A sprite sheet of two frames, red and blue: the palette holds each
// frame's colour over its luminance, and choosing by colour draws each
// particle with the frame nearest its own colour.
TEST_F(ParticleSortedPointRenderGLTest, FramesChosenByColourUseThePalette)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFrame(32);
    MakeSystem({{-0.5f, 0.0f, 0.5f, {1.0f, 0.0f, 0.0f, 1.0f}}, {0.5f, 0.0f, 0.5f, {0.0f, 0.0f, 1.0f, 1.0f}}});
    const uint8_t texels[] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    auto sheet = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(sheet->Create(4, 1, 1, Format::R8G8B8A8_Unorm, false, texels, 16));
    ParticleGPUSortedPointRenderNode renderer;
    renderer.m_particleSize.m_currentValue = 10.0f;
    renderer.m_useTextureAnimation = 1;
    renderer.m_framesX = 2;
    renderer.m_chooseFrameByColour = 1;
    renderer.SetTexture(sheet.Get());
    renderer.PrepareRenderStage2(m_ctx, m_set.get());
    renderer.PostLightingRender(m_ctx, m_manager.get());
    ASSERT_NE(renderer.GetFramePaletteTexture(), nullptr);
    const std::vector<uint8_t> palette = Read(*renderer.GetFramePaletteTexture());
    ASSERT_EQ(palette.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(palette.begin(), palette.end()), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
    renderer.Render(m_ctx, 1);
    const std::vector<uint8_t> image = Read(*m_frame->m_texture);
    EXPECT_GT(Pixel(image, 8, 16)[0], 0.9f);
    EXPECT_GT(Pixel(image, 24, 16)[2], 0.9f);
    // A new sprite drops the palette made from the old one.
    renderer.SetTexture(nullptr);
    EXPECT_EQ(renderer.GetFramePaletteTexture(), nullptr);
}

// Sprite-sheet frames advance with the particle's age (1 s here) at the
// animation rate and wrap into the loop past the end frame.
TEST_F(ParticleSortedPointRenderGLTest, AnimationFramesFollowTheParticlesAge)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFrame(32);
    MakeSystem({{0.0f, 0.0f, 0.5f, {1.0f, 1.0f, 1.0f, 1.0f}}});
    const uint8_t texels[] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    auto sheet = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(sheet->Create(4, 1, 1, Format::R8G8B8A8_Unorm, false, texels, 16));
    struct Case
    {
        float rate;
        float endFrame;
        bool blue;
    };
    for (const Case& c : {Case{0.5f, 2.0f, false}, Case{1.5f, 2.0f, true}, Case{2.5f, 2.0f, false},
                          Case{1.5f, 1.0f, false}})
    {
        SCOPED_TRACE(c.rate);
        m_frame->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        ParticleGPUSortedPointRenderNode renderer;
        renderer.m_particleSize.m_currentValue = 10.0f;
        renderer.m_useTextureAnimation = 1;
        renderer.m_framesX = 2;
        renderer.m_textureStartFrameMode = 0;
        renderer.m_textureAnimationRate.m_currentValue = c.rate;
        renderer.m_textureAnimationEndFrame.m_currentValue = c.endFrame;
        renderer.SetTexture(sheet.Get());
        Draw(renderer);
        const std::vector<float> p = Pixel(Read(*m_frame->m_texture), 16, 16);
        EXPECT_NEAR(p[0], c.blue ? 0.0f : 1.0f, 0.02f);
        EXPECT_NEAR(p[2], c.blue ? 1.0f : 0.0f, 0.02f);
    }
}

// Pixel mode: the size counts whole pixels (the half extent, rounded) and
// the corners land on pixel edges, wherever the centre falls.
TEST_F(ParticleSortedPointRenderGLTest, PixelModeSpritesCoverWholePixelsOfTheirRoundedSize)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFrame(16);
    struct Case
    {
        float size;
        float centreX; // in pixels from the left
        std::vector<int> box;
    };
    // The centre 8 is the pixel edge in the middle; 8.3 snaps to it.
    const Case cases[] = {{2.0f, 8.0f, {6, 6, 9, 9}},
                          {1.6f, 8.3f, {6, 6, 9, 9}},
                          {1.0f, 8.0f, {7, 7, 8, 8}},
                          {3.4f, 5.0f, {2, 5, 7, 10}},
                          {0.4f, 8.0f, {-1, -1, -1, -1}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        m_set = std::make_unique<ParticleBufferSet>();
        MakeSystem({{c.centreX / 8.0f - 1.0f, 0.0f, 0.5f, {1.0f, 1.0f, 1.0f, 1.0f}}});
        m_frame->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        ParticleGPUSortedPointRenderNode renderer;
        renderer.m_pixelMode = 1;
        renderer.m_particleSize.m_currentValue = c.size;
        Draw(renderer);
        const std::vector<uint8_t> image = Read(*m_frame->m_texture);
        EXPECT_EQ(LitBox(image), c.box);
        if (c.box[0] >= 0)
        {
            EXPECT_EQ(Pixel(image, uint32_t(c.box[0]), uint32_t(c.box[1]))[0], 1.0f);
        }
    }
}

// The three alignments of a sprite of half extent 4 pixels: parallel to the
// view plane, laid along a particle normal turned 60 degrees about y, and
// facing a look-at target 60 degrees off the view axis; the last two show
// half their width.
TEST_F(ParticleSortedPointRenderGLTest, AlignmentsTurnTheSpriteByItsNormalOrTowardsTheCamera)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFrame(32);
    const float s60 = std::sqrt(3.0f) * 0.5f;
    struct Case
    {
        int32_t alignment;
        float normal[3];
        Core::Vector3 camera;
        uint32_t width;
    };
    const Case cases[] = {
        {0, {s60, 0.0f, 0.5f}, Core::Vector3(0.0f, 0.0f, -10.0f), 8},
        {1, {s60, 0.0f, 0.5f}, Core::Vector3(0.0f, 0.0f, -10.0f), 4},
        {1, {0.0f, 0.0f, 1.0f}, Core::Vector3(0.0f, 0.0f, -10.0f), 8},
        {2, {0.0f, 0.0f, 1.0f}, Core::Vector3(10.0f * s60, 0.0f, 0.5f - 5.0f), 4},
        {2, {0.0f, 0.0f, 1.0f}, Core::Vector3(0.0f, 0.0f, -10.0f), 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.alignment);
        m_set = std::make_unique<ParticleBufferSet>();
        MakeSystem({{0.0f, 0.0f, 0.5f, {1.0f, 1.0f, 1.0f, 1.0f}}});
        const float normal[4] = {c.normal[0], c.normal[1], c.normal[2], 1.0f};
        uint32_t packed[2];
        ShaderStructures::PackHalf4(normal, packed);
        Upload(m_set->m_normal, std::vector<uint32_t>{packed[0], packed[1]});
        m_frame->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        m_ctx.m_cameraPosition = c.camera;
        ParticleGPUSortedPointRenderNode renderer;
        renderer.m_particleSize.m_currentValue = 25.0f;
        renderer.m_pointAlignment = c.alignment;
        Draw(renderer);
        const std::vector<uint8_t> image = Read(*m_frame->m_texture);
        EXPECT_EQ(LitInRow(image, 16), c.width);
        EXPECT_EQ(LitInColumn(image, 16), 8u);
    }
    m_ctx.m_cameraPosition = Core::Vector3();
}

// Motion stretch: a particle moving along +x at 30 units a second over a
// 1/60 s step has a view motion of 0.5; at "Motion Blur Amount" 3 (x 5)
// its leading corners move 0.5 x 15 x 0.033333 = 0.25 ahead (4 pixels) and
// its alpha falls to 1 - 0.5.
TEST_F(ParticleSortedPointRenderGLTest, MotionStretchesTheLeadingCornersAndFadesTheSprite)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFrame(32);
    struct Case
    {
        float amount;
        std::vector<int> box;
        float red;
    };
    const Case cases[] = {{0.0f, {12, 12, 19, 19}, 1.0f}, {3.0f, {12, 12, 23, 19}, 0.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.amount);
        m_set = std::make_unique<ParticleBufferSet>();
        MakeSystem({{0.0f, 0.0f, 0.5f, {1.0f, 1.0f, 1.0f, 1.0f}}});
        Upload(m_set->m_motion, std::vector<float>{30.0f, 0.0f, 0.0f, 0.0f});
        m_frame->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        ParticleGPUSortedPointRenderNode renderer;
        renderer.m_particleSize.m_currentValue = 25.0f;
        renderer.m_motionBlurAmount.m_currentValue = c.amount;
        Draw(renderer);
        const std::vector<uint8_t> image = Read(*m_frame->m_texture);
        EXPECT_EQ(LitBox(image), c.box);
        EXPECT_NEAR(Pixel(image, 16, 16)[0], c.red, 2.0f / 255.0f);
        EXPECT_NEAR(Pixel(image, 22, 16)[0], c.amount > 0.0f ? c.red : 0.0f, 2.0f / 255.0f);
    }
}

// Without a motion target the draw takes indexed quads and leaves motion
// out; with one it draws six vertices a sprite and writes motion. The
// colours are the same bytes either way, with rotation, stretch and
// overlapping sorted sprites; the quads follow a larger system.
TEST_F(ParticleSortedPointRenderGLTest, TheColourOnlyDrawMatchesTheDrawBesideAMotionTarget)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFrame(32);
    std::vector<Particle> particles;
    for (uint32_t i = 0; i < 12; ++i)
        particles.push_back({-0.6f + 0.1f * float(i), 0.3f * std::sin(float(i)), 0.1f + 0.05f * float(i),
                             {float(i % 3) * 0.5f, 1.0f - float(i % 2), 0.25f * float(i % 4), 0.6f}});
    MakeSystem(particles);
    std::vector<float> motion(64 * 4, 0.0f);
    for (uint32_t i = 0; i < 12; i += 3)
        motion[i * 4] = 20.0f;
    Upload(m_set->m_motion, motion);
    ParticleGPUSortedPointRenderNode renderer;
    renderer.m_particleSize.m_currentValue = 12.0f;
    renderer.m_rotationRandomness.m_currentValue = 1.0f;
    renderer.m_motionBlurAmount.m_currentValue = 2.0f;

    m_frame->Clear(0.0f, 0.0f, 0.0f, 1.0f);
    Draw(renderer);
    const std::vector<uint8_t> alone = Read(*m_frame->m_texture);

    D3D11::RenderTarget* motionTarget = Cache().GetRenderTarget(32, 32, Format::R16G16_Float, 1);
    ASSERT_NE(motionTarget, nullptr);
    motionTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    m_frame->Clear(0.0f, 0.0f, 0.0f, 1.0f);
    D3D11::RenderTarget* both[2] = {m_frame, motionTarget};
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(both, 2, nullptr, false));
    Draw(renderer);
    EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    const std::vector<uint8_t> beside = Read(*m_frame->m_texture);
    const std::vector<uint8_t> motions = Read(*motionTarget->m_texture);
    Cache().UnlockRenderTarget(motionTarget);
    EXPECT_EQ(alone, beside);
    EXPECT_GT(std::count_if(alone.begin(), alone.end(), [](uint8_t v) { return v > 25; }), 100);
    EXPECT_TRUE(std::any_of(motions.begin(), motions.end(), [](uint8_t v) { return v != 0; }));

    // A system four times the size: slot 200 is past the first system's
    // quads and still draws.
    std::vector<Particle> larger(201, Particle{5.0f, 5.0f, 0.5f, {1.0f, 1.0f, 1.0f, 1.0f}});
    larger[200] = {0.0f, 0.0f, 0.5f, {1.0f, 0.0f, 0.0f, 1.0f}};
    m_set = std::make_unique<ParticleBufferSet>();
    MakeSystem(larger, 256);
    renderer.m_motionBlurAmount.m_currentValue = 0.0f;
    m_frame->Clear(0.0f, 0.0f, 0.0f, 1.0f);
    Draw(renderer);
    const std::vector<uint8_t> image = Read(*m_frame->m_texture);
    EXPECT_EQ(Pixel(image, 16, 16), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Pixel(image, 2, 2), (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));
}

// "Scale Over Time" 1 scales the size by the chosen time measure: a particle
// 3 s into a 4 s life of an emitter whose particles live 6 s has age 3,
// emitter-normalised age 0.5 and normalised age 0.75; half extents of
// 4 x that in pixels.
TEST_F(ParticleSortedPointRenderGLTest, ScaleOverTimeFollowsTheChosenTimeMeasure)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFrame(32);
    struct Case
    {
        int32_t mode;
        float amount;
        uint32_t width;
    };
    const Case cases[] = {{0, 0.0f, 8}, {0, 1.0f, 24}, {1, 1.0f, 4}, {2, 1.0f, 6}, {1, 0.5f, 6}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.mode) + " at " + std::to_string(c.amount));
        m_set = std::make_unique<ParticleBufferSet>();
        MakeSystem({{0.0f, 0.0f, 0.5f, {1.0f, 1.0f, 1.0f, 1.0f}}});
        m_set->m_materials[1].m_emitterLife = 6.0f;
        ASSERT_TRUE(m_set->UploadMaterials());
        Upload(m_set->m_velocityTime, std::vector<float>{0.0f, 0.0f, 0.0f, 4.0f});
        m_frame->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        ParticleGPUSortedPointRenderNode renderer;
        renderer.m_particleSize.m_currentValue = 25.0f;
        renderer.m_scaleOverTime.m_currentValue = c.amount;
        renderer.m_scaleOverTimeMode = c.mode;
        Draw(renderer);
        const std::vector<uint8_t> image = Read(*m_frame->m_texture);
        EXPECT_EQ(LitInRow(image, 16), c.width);
        EXPECT_EQ(LitInColumn(image, 16), c.width);
    }
}

// With the system's particle lighting texture each sprite takes the mean of
// its particle's samples there: particle i reads row i / (width / samples),
// columns (i mod (width / samples)) x samples onwards.
TEST_F(ParticleSortedPointRenderGLTest, TheLightingTextureDrawTintsEachSpriteByItsOwnSamples)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFrame(32);
    // Four sprites, one a quadrant.
    MakeSystem({{-0.5f, 0.5f, 0.5f, {1.0f, 1.0f, 1.0f, 1.0f}},
                {0.5f, 0.5f, 0.5f, {1.0f, 1.0f, 1.0f, 1.0f}},
                {-0.5f, -0.5f, 0.5f, {1.0f, 1.0f, 1.0f, 1.0f}},
                {0.5f, -0.5f, 0.5f, {0.5f, 1.0f, 1.0f, 1.0f}}});
    // Two samples a particle: 16 x 16 texels for 64 particles, 8 a row.
    D3D11::RenderTarget* lighting = m_set->EnsureLightingTexture(2);
    ASSERT_NE(lighting, nullptr);
    const uint32_t width = lighting->m_desc.width;
    ASSERT_EQ(width, 16u);
    const float samples[4][2][3] = {{{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
                                    {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}},
                                    {{1.0f, 1.0f, 1.0f}, {0.0f, 0.5f, 0.0f}},
                                    {{0.25f, 0.75f, 1.0f}, {0.75f, 0.25f, 1.0f}}};
    std::vector<uint16_t> texels(size_t(width) * lighting->m_desc.height * 4, Core::FloatToHalf(1.0f));
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t s = 0; s < 2; ++s)
            for (uint32_t ch = 0; ch < 3; ++ch)
                texels[(i * 2 + s) * 4 + ch] = Core::FloatToHalf(samples[i][s][ch]);
    m_context->UpdateSubresource(lighting->m_texture->m_texture.Get(), 0, nullptr, texels.data(), width * 8, 0);
    ParticleGPUSortedPointRenderNode renderer;
    renderer.m_particleSize.m_currentValue = 20.0f;
    Draw(renderer);
    const std::vector<uint8_t> image = Read(*m_frame->m_texture);
    const uint32_t centres[4][2] = {{8, 8}, {24, 8}, {8, 24}, {24, 24}};
    const float tint[4] = {1.0f, 1.0f, 1.0f, 0.5f};
    for (uint32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const std::vector<float> p = Pixel(image, centres[i][0], centres[i][1]);
        for (uint32_t ch = 0; ch < 3; ++ch)
        {
            const float mean = 0.5f * (samples[i][0][ch] + samples[i][1][ch]);
            EXPECT_NEAR(p[ch], mean * (ch == 0 ? tint[i] : 1.0f), 2.0f / 255.0f) << "channel " << ch;
        }
    }
}

// A camera that hides the renderer from its second view.
class SecondViewHidingCamera : public Scenegraph::BaseCameraNode
{
public:
    using Scenegraph::BaseCameraNode::IsNodeVisible;
    bool IsNodeVisible(const Core::BaseNode*, int32_t viewIndex) override { return viewIndex != 1; }
};

// Two views side by side: each draws into its own viewport, unless the
// camera hides the renderer from it; a headset's two eyes are culled and
// sorted once, from the first eye's view, and both drawn from that list.
TEST_F(ParticleSortedPointRenderGLTest, EachViewDrawsIntoItsViewportAndAHeadsetsEyesShareOneCull)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFrame(32);
    MakeSystem({{0.0f, 0.0f, 0.5f, {1.0f, 1.0f, 1.0f, 1.0f}}});
    CameraViewSet& views = m_ctx.m_viewSet;
    views.m_viewCount = 2;
    for (int32_t i = 0; i < 2; ++i)
    {
        views.m_views[i].SetIdentity();
        views.m_projections[i].SetIdentity();
        views.m_viewports[i] = ViewRect{float(i) * 16.0f, 0.0f, 16.0f, 32.0f, 0.0f, 1.0f};
    }
    // Lit pixels of row 16 in the left and the right half.
    const auto halves = [&] {
        m_frame->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        ParticleGPUSortedPointRenderNode renderer;
        renderer.m_particleSize.m_currentValue = 25.0f;
        Draw(renderer);
        const std::vector<uint8_t> image = Read(*m_frame->m_texture);
        uint32_t left = 0, right = 0;
        for (uint32_t x = 0; x < m_size; ++x)
            (x < 16 ? left : right) += image[(16 * m_size + x) * 4] > 25 ? 1u : 0u;
        return std::vector<uint32_t>{left, right};
    };
    Scenegraph::BaseCameraNode plain;
    SecondViewHidingCamera hiding;
    HMDCameraNode headset;
    // Half extent 0.25 of a 16-pixel-wide view: 4 pixels, in the middle of
    // each view.
    m_ctx.m_camera = &plain;
    EXPECT_EQ(halves(), (std::vector<uint32_t>{4, 4}));
    m_ctx.m_camera = &hiding;
    EXPECT_EQ(halves(), (std::vector<uint32_t>{4, 0}));
    m_ctx.m_camera = &headset;
    EXPECT_EQ(halves(), (std::vector<uint32_t>{4, 4}));
    // The first eye looks away: each view on its own still shows the second,
    // but a headset's pair is culled from the first eye's view.
    views.m_views[0].SetTranslation(5.0f, 0.0f, 0.0f);
    m_ctx.m_camera = &plain;
    EXPECT_EQ(halves(), (std::vector<uint32_t>{0, 4}));
    m_ctx.m_camera = &headset;
    EXPECT_EQ(halves(), (std::vector<uint32_t>{0, 0}));
    // The second eye's projection brings it back for the pair's cull.
    views.m_projections[1].SetTranslation(-5.0f, 0.0f, 0.0f);
    views.m_views[1].SetTranslation(5.0f, 0.0f, 0.0f);
    EXPECT_EQ(halves(), (std::vector<uint32_t>{0, 4}));
    m_ctx.m_camera = nullptr;
    views.Reset();
}

// The bokeh pass's sprites: one record for each visible particle, at its
// pixel.
TEST_F(ParticleSortedPointRenderGLTest, DofSpritesListTheVisibleParticles)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFrame(8);
    std::vector<Particle> grid = Grid(8);
    grid[5].x = 4.0f; // off screen
    MakeSystem(grid);
    ParticleGPUSortedPointRenderNode renderer;
    renderer.PrepareRenderStage2(m_ctx, m_set.get());
    D3D11::StructuredBufferLease sprites = renderer.GenerateParticleDofSprites(m_ctx);
    ASSERT_NE(sprites, nullptr);
    EXPECT_EQ(sprites->m_elementCount, 2u * 8u * 8u);
    D3D11::RawBufferLease count = Cache().LeaseRawBuffer(16);
    sprites->CopyCountTo(count);
    EXPECT_EQ(Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, count->m_buffer.Get())[0], 63u);
    const std::vector<float> records =
        Platform::Gpu::Test::ReadBufferAs<float>(m_device, m_context, sprites->m_buffer.Get());
    std::vector<int> seen(64, 0);
    for (uint32_t k = 0; k < 63; ++k)
    {
        const int x = int(records[k * 4]);
        const int y = int(records[k * 4 + 1]);
        ASSERT_TRUE(x >= 0 && x < 8 && y >= 0 && y < 8) << k;
        ++seen[y * 8 + x];
    }
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(seen[i], i == 5 ? 0 : 1) << i;
}

// Soft depth clipping fades each particle against the scene depth it lies
// behind or in front of: in front it stays, behind it is gone; without the
// switch both draw.
TEST_F(ParticleSortedPointRenderGLTest, SoftClippingFadesParticlesBehindTheScene)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFrame(32);
    MakeSystem({{-0.5f, 0.0f, 0.4f, {1.0f, 1.0f, 1.0f, 1.0f}}, {0.5f, 0.0f, 0.6f, {1.0f, 1.0f, 1.0f, 1.0f}}});
    RenderLayer layer;
    layer.m_depthStencil = Cache().LeaseDepthStencil(32, 32, Format::D32_Float, 1);
    D3D11::DepthStencil* depth = layer.m_depthStencil;
    ASSERT_NE(depth, nullptr);
    depth->Clear(0.5f);
    m_ctx.m_currentRenderLayer = &layer;
    for (const uint8_t soft : {uint8_t(1), uint8_t(0)})
    {
        SCOPED_TRACE(int(soft));
        m_frame->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        ParticleGPUSortedPointRenderNode renderer;
        renderer.m_particleSize.m_currentValue = 10.0f;
        renderer.m_softDepthClipping = soft;
        Draw(renderer);
        const std::vector<uint8_t> image = Read(*m_frame->m_texture);
        EXPECT_EQ(Pixel(image, 8, 16)[0], 1.0f);
        // Without soft clipping the depth test is the manager's test state,
        // and no depth is bound here: the particle behind draws too.
        EXPECT_EQ(Pixel(image, 24, 16)[0], soft ? 0.0f : 1.0f);
    }
    m_ctx.m_currentRenderLayer = nullptr;
    layer.m_depthStencil.Reset();
}

using Test::StraightCamera;

// The scene's own frame: the root steps, the point emitter emits at the
// origin and the renderer, queued by the scene's traversal, draws the
// particles where the camera sees them.
TEST_F(ParticleSortedPointRenderGLTest, ASceneFrameDrawsTheEmittedParticles)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeFrame(32);
    Scene scene;
    StraightCamera camera;
    ParticleGPUNode root;
    ParticleGPUPrimitiveEmitterNode emitter;
    ParticleGPUSortedPointRenderNode renderer;
    for (Scenegraph::BaseNode* node : std::vector<Scenegraph::BaseNode*>{&scene.m_root, &root, &emitter, &renderer})
        node->SetEndTime(Scenegraph::Testing::kLongTime);
    emitter.m_emitterType = 6; // a point
    emitter.m_fadeInTime.m_value = 0.0f;
    emitter.m_lifeRandomness.m_value = 0.0f;
    renderer.m_particleSize.m_value = 25.0f;
    scene.m_root.AddChild(&camera);
    scene.m_root.AddChild(&root);
    root.AddChild(&emitter);
    emitter.AddChild(&renderer);
    root.CreateRenderJobs(ParticleGPUNode::CapacityFromNumParticles(16));
    scene.RebuildTransformPaths();

    RenderContext ctx;
    ctx.m_outputWidth = 32;
    ctx.m_outputHeight = 32;
    for (int frame = 0; frame < 3; ++frame)
    {
        ctx.m_time = 1.0f + float(frame) / 60.0f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
    }
    const std::vector<uint8_t> image = Read(*m_frame->m_texture);
    EXPECT_GT(Pixel(image, 16, 16)[0], 0.9f);
    EXPECT_EQ(Pixel(image, 2, 2)[0], 0.0f);
    scene.m_root.ClearChildren();
    root.ClearChildren();
    emitter.ClearChildren();
}

} // namespace
} // namespace Halvenmark::Fwd
