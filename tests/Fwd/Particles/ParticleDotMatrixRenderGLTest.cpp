#include "Fwd/Particles/Renderers/ParticleGPUDotMatrixRenderNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Scene.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/ReportCapture.h"

// The dot matrix renderer on the software rasteriser: particles written by
// the test, seen through an orthographic camera into a 32 x 32 target, and
// the squares and dot targets read back and compared with where the grid
// must put them.

namespace Halvenmark::Fwd {
namespace {

constexpr uint32_t kDotMatrixSystemCapacity = 64;
constexpr uint32_t kDotMatrixTargetSize = 32;
// Material size 1 x "Particle Size" 2 x view depth 1: a square of half-size
// one pixel, so its edges fall on pixel edges around the snapped centre.
constexpr float kDepth = 1.0f;
constexpr float kOnePixelHalfSize = 2.0f;

struct Pixel
{
    uint32_t x, y;
};

// Where the grid puts a particle at clip (x, y): the screen position,
// measured from the bottom left in pixels, cut down to a multiple of the
// cell. Answered as the pixel corner in target rows from the top.
Pixel SnappedCorner(float x, float y, float gridSize)
{
    const float cell = std::max(gridSize, 1.0f);
    const float sx = std::trunc((x + 1.0f) * 0.5f * float(kDotMatrixTargetSize) / cell) * cell;
    const float sy = std::trunc((y + 1.0f) * 0.5f * float(kDotMatrixTargetSize) / cell) * cell;
    return Pixel{uint32_t(sx), kDotMatrixTargetSize - uint32_t(sy)};
}

class ParticleDotMatrixRenderGLTest : public Test::ParticleRenderGLTest
{
protected:
    void SetUp() override
    {
        ParticleRenderGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_renderer = std::make_unique<ParticleGPUDotMatrixRenderNode>();
        ASSERT_NE(m_renderer->GetBuiltInShader(), nullptr);
        ASSERT_EQ(m_renderer->GetBuiltInShader()->GetLastError(), "");
        m_renderer->m_particleSize.m_currentValue = kOnePixelHalfSize;
        m_renderer->m_sortParticles = 0;
        MakeSystem(kDotMatrixSystemCapacity);
        m_shaded.assign(kDotMatrixSystemCapacity, Fwd::Test::Float4{1, 1, 1, 1});
        m_ctx.m_outputWidth = kDotMatrixTargetSize;
        m_ctx.m_outputHeight = kDotMatrixTargetSize;
        BindTarget(kDotMatrixTargetSize, kDotMatrixTargetSize);
    }

    void TearDown() override
    {
        m_renderer.reset();
        m_texture = nullptr;
        ParticleRenderGLTest::TearDown();
    }

    // The system's buffers with the test's shaded colours, which are what
    // the renderer draws.
    void UploadAll()
    {
        UploadParticles();
        std::vector<uint32_t> shaded(kDotMatrixSystemCapacity * 2);
        for (uint32_t i = 0; i < kDotMatrixSystemCapacity; ++i)
        {
            const float c[4] = {m_shaded[i].x, m_shaded[i].y, m_shaded[i].z, m_shaded[i].w};
            ShaderStructures::PackHalf4(c, &shaded[i * 2]);
        }
        Upload(m_buffers->m_shadedColour, shaded);
        m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
    }

    // The post-lighting step, then the main pass into a fresh target.
    void DrawFrame()
    {
        UploadAll();
        m_renderer->PostLightingRender(m_ctx, m_manager.get());
        BindTarget(kDotMatrixTargetSize, kDotMatrixTargetSize);
        m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
        ReadTarget();
    }

    // The main pass alone, with neither a sort nor an active list.
    void DrawMainPassOnly()
    {
        UploadAll();
        m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
        ReadTarget();
    }

    std::vector<Pixel> LitPixels() const
    {
        std::vector<Pixel> lit;
        for (uint32_t y = 0; y < m_height; ++y)
            for (uint32_t x = 0; x < m_width; ++x)
                if (Channel(x, y, 0) > 0 || Channel(x, y, 1) > 0 || Channel(x, y, 2) > 0)
                    lit.push_back(Pixel{x, y});
        return lit;
    }

    // The four pixels of a one-pixel half-size square around a corner.
    void ExpectSquareAround(Pixel corner)
    {
        const std::vector<Pixel> lit = LitPixels();
        ASSERT_EQ(lit.size(), 4u);
        for (const Pixel& p : lit)
        {
            EXPECT_TRUE(p.x + 1 == corner.x || p.x == corner.x) << p.x << " vs " << corner.x;
            EXPECT_TRUE(p.y + 1 == corner.y || p.y == corner.y) << p.y << " vs " << corner.y;
        }
    }

    std::vector<float> ReadFloats(D3D11::RenderTarget& target)
    {
        const std::vector<uint8_t> bytes = Read(*target.m_texture);
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }

    std::unique_ptr<ParticleGPUDotMatrixRenderNode> m_renderer;
    std::vector<Fwd::Test::Float4> m_shaded;
    Core::Ref<D3D11::Texture> m_texture;
};

TEST_F(ParticleDotMatrixRenderGLTest, BuiltInEffectOffersEveryTechnique)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* shader = m_renderer->GetBuiltInShader();
    for (const char* name : {"CaptureActiveParticles", "RenderDotGrid", "RenderPoints", "RenderPointsSorted"})
        EXPECT_NE(shader->GetTechniqueByName(name), nullptr) << name;
    EXPECT_EQ(m_renderer->GetShader(), shader);
    // A second renderer shares the effect and the white texture.
    ParticleGPUDotMatrixRenderNode other;
    EXPECT_EQ(other.GetBuiltInShader(), shader);
    EXPECT_EQ(other.GetWhiteTexture(), m_renderer->GetWhiteTexture());
    EXPECT_EQ(other.GetParticleTexture(), other.GetWhiteTexture());
}

// Centres land on multiples of the grid size, measured from the bottom left
// of the screen; a grid below one pixel snaps to whole pixels.
TEST_F(ParticleDotMatrixRenderGLTest, CentresSnapDownToMultiplesOfTheGridSize)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float x, y, grid;
    };
    const Case cases[] = {
        {0.30f, -0.41f, 1.0f}, {0.30f, -0.41f, 0.5f}, {0.30f, -0.41f, 0.0f}, {0.30f, -0.41f, 4.0f},
        {0.30f, -0.41f, 8.0f}, {0.30f, -0.41f, 3.0f}, {-0.32f, 0.55f, 5.0f}, {-0.32f, 0.55f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " grid " << c.grid);
        BindTarget(kDotMatrixTargetSize, kDotMatrixTargetSize);
        m_renderer->m_dotGridSize.m_currentValue = c.grid;
        Place(5, c.x, c.y, kDepth);
        DrawMainPassOnly();
        ExpectSquareAround(SnappedCorner(c.x, c.y, c.grid));
        EXPECT_EQ(Channel(SnappedCorner(c.x, c.y, c.grid).x, SnappedCorner(c.x, c.y, c.grid).y, 0), 255);
    }
    // "Dot Grid Size" 0.5 draws exactly what 1 draws.
    std::vector<uint8_t> images[2];
    for (int i = 0; i < 2; ++i)
    {
        BindTarget(kDotMatrixTargetSize, kDotMatrixTargetSize);
        m_renderer->m_dotGridSize.m_currentValue = i == 0 ? 0.5f : 1.0f;
        Place(5, 0.37f, 0.11f, kDepth);
        DrawMainPassOnly();
        images[i] = m_pixels;
    }
    EXPECT_EQ(images[0], images[1]);
}

// Through a perspective camera the square keeps its screen size at every
// depth and its centre still snaps to the grid.
TEST_F(ParticleDotMatrixRenderGLTest, PerspectiveSquaresKeepTheirScreenSizeAtEveryDepth)
{
    if (NoDevice())
        GTEST_SKIP();
    // A 90-degree field: clip x and y are view x and y over depth.
    Core::MatrixPerspectiveFov(m_ctx.m_projection, 1.5707963f, 1.0f, 0.1f, 100.0f);
    m_ctx.UpdateViewProjection();
    m_renderer->m_dotGridSize.m_currentValue = 4.0f;
    for (float depth : {2.0f, 6.0f, 30.0f})
    {
        SCOPED_TRACE(depth);
        BindTarget(kDotMatrixTargetSize, kDotMatrixTargetSize);
        Place(5, 0.30f * depth, -0.41f * depth, depth);
        DrawMainPassOnly();
        ExpectSquareAround(SnappedCorner(0.30f, -0.41f, 4.0f));
    }
}

// Sorted, the farther particle is drawn first whatever the slots, so the
// nearer one blends over it.
TEST_F(ParticleDotMatrixRenderGLTest, SortedDrawsBlendTheNearerParticleOverTheFarther)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_sortParticles = 1;
    // Both squares one pixel in half-size: "Particle Size" over depth.
    const float nearDepth = 1.0f;
    const float farDepth = 5.0f;
    for (bool nearFirst : {true, false})
    {
        SCOPED_TRACE(nearFirst ? "near in the lower slot" : "far in the lower slot");
        const uint32_t nearSlot = nearFirst ? 2 : 9;
        const uint32_t farSlot = nearFirst ? 9 : 2;
        for (uint32_t i = 0; i < kDotMatrixSystemCapacity; ++i)
            m_particles[i].position.w = 0.0f;
        Place(nearSlot, 0.30f, -0.41f, nearDepth);
        Place(farSlot, 0.30f, -0.41f, farDepth);
        m_shaded[nearSlot] = Fwd::Test::Float4{1, 0, 0, 0.5f};
        m_shaded[farSlot] = Fwd::Test::Float4{0, 1, 0, 0.5f};
        DrawFrame();
        const Pixel corner = SnappedCorner(0.30f, -0.41f, 1.0f);
        // Red x 0.5 over green x 0.5 x (1 - 0.5).
        EXPECT_NEAR(Channel(corner.x, corner.y, 0), 0.5f * 255.0f, 1.5f);
        EXPECT_NEAR(Channel(corner.x, corner.y, 1), 0.25f * 255.0f, 1.5f);
        m_renderer->PostRender(m_ctx, m_manager.get());
    }
}

// Before any sort or capture the main pass draws in slot order; dead
// particles keep their last position there and still draw nothing.
TEST_F(ParticleDotMatrixRenderGLTest, SlotOrderDrawSkipsDeadParticles)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float life;
        bool drawn;
    };
    const Case cases[] = {{0.5f, true}, {0.0f, false}, {-0.3f, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.life);
        BindTarget(kDotMatrixTargetSize, kDotMatrixTargetSize);
        Place(20, 0.30f, -0.41f, kDepth, c.life);
        DrawMainPassOnly();
        EXPECT_EQ(LitPixels().size(), c.drawn ? 4u : 0u);
    }
}

// With sorting off, the capture keeps only particles that are alive, in the
// rendered-emitter mask and not fully transparent; the sort draws the same.
TEST_F(ParticleDotMatrixRenderGLTest, UnsortedDrawsOnlyAliveUnmaskedVisibleParticles)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        float life;
        uint32_t material;
        float shadedAlpha;
        bool drawn;
    };
    const Case cases[] = {
        {"alive", 0.5f, 1, 1.0f, true},
        {"dead", 0.0f, 1, 1.0f, false},
        {"past its life", -0.2f, 1, 1.0f, false},
        {"outside the mask", 0.5f, 2, 1.0f, false},
        {"transparent", 0.5f, 1, 0.0f, false},
        {"faint", 0.5f, 1, 0.25f, true},
    };
    ParticleGPUEmitterNode emitter;
    emitter.m_materialIndex = 1;
    m_renderer->m_renderedEmitters.AddNode(&emitter);
    ASSERT_EQ(m_renderer->GetRenderedEmitterMask(), 2u);
    for (uint8_t sort : {uint8_t(0), uint8_t(1)})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << (sort ? " sorted" : " unsorted"));
            m_renderer->m_sortParticles = sort;
            Place(9, 0.30f, -0.41f, kDepth, c.life);
            m_particles[9].material = c.material;
            m_shaded[9] = Fwd::Test::Float4{1, 1, 1, c.shadedAlpha};
            DrawFrame();
            if (sort == 0)
            {
                EXPECT_NE(m_renderer->GetActiveParticleList(), nullptr);
            }
            if (c.drawn)
            {
                ExpectSquareAround(SnappedCorner(0.30f, -0.41f, 1.0f));
            }
            else
            {
                EXPECT_TRUE(LitPixels().empty());
            }
            m_renderer->PostRender(m_ctx, m_manager.get());
        }
    }
    m_renderer->m_renderedEmitters.ClearNodes();
}

// The frame cell comes from the age and the rate; one frame across and down
// always shows the whole texture; a frame past the sheet draws nothing.
TEST_F(ParticleDotMatrixRenderGLTest, TextureFramesFollowAgeAndOneFrameShowsFrameZero)
{
    if (NoDevice())
        GTEST_SKIP();
    // Four texels: red, red, green, green (B8G8R8A8).
    const uint8_t texels[16] = {0, 0, 255, 255, 0, 0, 255, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    m_texture = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(m_texture->Create(4, 1, 1, Platform::Gpu::Format::B8G8R8A8_Unorm, false, texels, 16));
    m_renderer->SetParticleTexture(m_texture.Get());
    struct Case
    {
        const char* name;
        uint8_t animate;
        int32_t framesX;
        float rate;
        // Left and right columns of the square: 'r', 'g' or '-' for nothing.
        char left, right;
    };
    const Case cases[] = {
        {"one frame, rate 10", 1, 1, 10.0f, 'r', 'g'},
        {"two frames, frame 0", 1, 2, 0.0f, 'r', 'r'},
        {"two frames, frame 1", 1, 2, 2.0f, 'g', 'g'},
        {"two frames, frame 2 is past the sheet", 1, 2, 4.0f, '-', '-'},
        {"animation off draws the first cell", 0, 2, 4.0f, 'r', 'r'},
    };
    const Pixel corner = SnappedCorner(0.30f, -0.41f, 1.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BindTarget(kDotMatrixTargetSize, kDotMatrixTargetSize);
        m_renderer->m_useTextureAnimation = c.animate;
        m_renderer->m_framesX = c.framesX;
        m_renderer->m_framesY = 1;
        m_renderer->m_textureAnimationRate.m_currentValue = c.rate;
        // Half a second old.
        Place(3, 0.30f, -0.41f, kDepth, 0.5f);
        m_particles[3].totalLife = 1.0f;
        DrawMainPassOnly();
        for (uint32_t column : {corner.x - 1, corner.x})
        {
            const char expected = column == corner.x - 1 ? c.left : c.right;
            const uint8_t red = Channel(column, corner.y, 0);
            const uint8_t green = Channel(column, corner.y, 1);
            EXPECT_EQ(red, expected == 'r' ? 255 : 0) << column;
            EXPECT_EQ(green, expected == 'g' ? 255 : 0) << column;
        }
    }
    // A randomised start adds IRand(slot + 1337) mod the frame count: four
    // frames of two texels each, red, red, green, green.
    uint8_t sheet[32];
    for (int t = 0; t < 8; ++t)
    {
        const uint8_t bgra[4] = {0, uint8_t(t < 4 ? 0 : 255), uint8_t(t < 4 ? 255 : 0), 255};
        std::memcpy(sheet + t * 4, bgra, 4);
    }
    Core::Ref<D3D11::Texture> frames = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(frames->Create(8, 1, 1, Platform::Gpu::Format::B8G8R8A8_Unorm, false, sheet, 32));
    m_renderer->SetParticleTexture(frames.Get());
    m_renderer->m_useTextureAnimation = 1;
    m_renderer->m_randomiseStartFrame = 1;
    m_renderer->m_framesX = 4;
    m_renderer->m_textureAnimationRate.m_currentValue = 0.0f;
    EXPECT_EQ(m_renderer->GetFrameCount(), 4);
    int seen[2] = {0, 0};
    for (uint32_t slot = 0; slot < 8; ++slot)
    {
        SCOPED_TRACE(slot);
        BindTarget(kDotMatrixTargetSize, kDotMatrixTargetSize);
        for (uint32_t i = 0; i < kDotMatrixSystemCapacity; ++i)
            m_particles[i].position.w = 0.0f;
        Place(slot, 0.30f, -0.41f, kDepth, 0.5f);
        DrawMainPassOnly();
        const bool green = ShaderStructures::IRand(int32_t(slot) + 1337) % 4 >= 2;
        ++seen[green ? 1 : 0];
        EXPECT_EQ(Channel(corner.x, corner.y, 0), green ? 0 : 255);
        EXPECT_EQ(Channel(corner.x, corner.y, 1), green ? 255 : 0);
    }
    EXPECT_GT(seen[0] * seen[1], 0);
    m_renderer->m_randomiseStartFrame = 0;
    m_renderer->m_framesX = 1;
    m_renderer->SetParticleTexture(m_texture.Get());
    EXPECT_EQ(m_renderer->GetFrameCount(), 1);
    m_renderer->SetParticleTexture(nullptr);
    EXPECT_EQ(m_renderer->GetParticleTexture(), m_renderer->GetWhiteTexture());
}

// The post-lighting step splats each particle as one pixel at its snapped
// position: premultiplied colour into the colour target, a third of the
// colour sum times alpha into the brightness target.
TEST_F(ParticleDotMatrixRenderGLTest, DotTargetsHoldColourAndBrightnessAtTheSnappedPixel)
{
    if (NoDevice())
        GTEST_SKIP();
    const float colour[4] = {0.6f, 0.3f, 0.9f, 0.5f};
    m_renderer->m_dotGridSize.m_currentValue = 4.0f;
    Place(12, 0.30f, -0.41f, kDepth);
    m_shaded[12] = Fwd::Test::Float4{colour[0], colour[1], colour[2], colour[3]};
    DrawFrame();
    D3D11::RenderTarget* dotColour = m_renderer->GetDotColourTarget();
    D3D11::RenderTarget* dotBrightness = m_renderer->GetDotBrightnessTarget();
    ASSERT_NE(dotColour, nullptr);
    ASSERT_NE(dotBrightness, nullptr);
    EXPECT_EQ(dotColour->m_desc.width, kDotMatrixTargetSize);
    EXPECT_EQ(dotBrightness->m_desc.height, kDotMatrixTargetSize);
    EXPECT_EQ(dotColour->m_desc.format, Platform::Gpu::Format::R8G8B8A8_Unorm);
    EXPECT_EQ(dotBrightness->m_desc.format, Platform::Gpu::Format::R32_Float);

    const std::vector<uint8_t> colours = Read(*dotColour->m_texture);
    const std::vector<float> brightness = ReadFloats(*dotBrightness);
    ASSERT_EQ(brightness.size(), size_t(kDotMatrixTargetSize * kDotMatrixTargetSize));
    const Pixel corner = SnappedCorner(0.30f, -0.41f, 4.0f);
    uint32_t lit = 0;
    for (uint32_t y = 0; y < kDotMatrixTargetSize; ++y)
    {
        for (uint32_t x = 0; x < kDotMatrixTargetSize; ++x)
        {
            const size_t i = size_t(y) * kDotMatrixTargetSize + x;
            if (brightness[i] == 0.0f && colours[i * 4 + 3] == 0)
                continue;
            ++lit;
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            // A point on a pixel corner lights one of the four pixels
            // around it.
            EXPECT_TRUE(x + 1 == corner.x || x == corner.x);
            EXPECT_TRUE(y + 1 == corner.y || y == corner.y);
            EXPECT_NEAR(brightness[i], 0.3333f * (colour[0] + colour[1] + colour[2]) * colour[3], 1e-3f);
            for (uint32_t ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(colours[i * 4 + ch], colour[ch] * colour[3] * 255.0f, 1.5f) << ch;
            EXPECT_NEAR(colours[i * 4 + 3], colour[3] * 255.0f, 1.5f);
        }
    }
    EXPECT_EQ(lit, 1u);

    // Additive modes zero the alpha the colour target takes.
    m_renderer->PostRender(m_ctx, m_manager.get());
    m_renderer->m_blendMode = 1;
    DrawFrame();
    ASSERT_NE(m_renderer->GetDotColourTarget(), nullptr);
    const std::vector<uint8_t> additive = Read(*m_renderer->GetDotColourTarget()->m_texture);
    uint32_t alphaSum = 0;
    uint32_t redSum = 0;
    for (size_t i = 0; i < size_t(kDotMatrixTargetSize * kDotMatrixTargetSize); ++i)
    {
        alphaSum += additive[i * 4 + 3];
        redSum += additive[i * 4];
    }
    EXPECT_EQ(alphaSum, 0u);
    EXPECT_NEAR(float(redSum), colour[0] * colour[3] * 255.0f, 1.5f);

    // Both targets and the active list go back at the end of the frame.
    m_renderer->PostRender(m_ctx, m_manager.get());
    EXPECT_EQ(m_renderer->GetDotColourTarget(), nullptr);
    EXPECT_EQ(m_renderer->GetDotBrightnessTarget(), nullptr);
    EXPECT_EQ(m_renderer->GetActiveParticleList(), nullptr);
    // And on a reset.
    DrawFrame();
    ASSERT_NE(m_renderer->GetActiveParticleList(), nullptr);
    m_renderer->ResetState();
    EXPECT_EQ(m_renderer->GetDotColourTarget(), nullptr);
    EXPECT_EQ(m_renderer->GetDotBrightnessTarget(), nullptr);
    EXPECT_EQ(m_renderer->GetActiveParticleList(), nullptr);
}

// The dot grid is laid over the output, whatever viewport the caller had.
TEST_F(ParticleDotMatrixRenderGLTest, DotTargetsFollowTheOutputSizeNotTheViewport)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kOutput = 16;
    m_ctx.m_outputWidth = kOutput;
    m_ctx.m_outputHeight = kOutput;
    Place(12, 0.30f, -0.41f, kDepth);
    UploadAll();
    m_renderer->PostLightingRender(m_ctx, m_manager.get());
    D3D11::RenderTarget* brightnessTarget = m_renderer->GetDotBrightnessTarget();
    ASSERT_NE(brightnessTarget, nullptr);
    EXPECT_EQ(brightnessTarget->m_desc.width, kOutput);
    EXPECT_EQ(brightnessTarget->m_desc.height, kOutput);
    // The caller's viewport comes back.
    EXPECT_EQ(m_renderDevice->m_viewport.width, float(kDotMatrixTargetSize));
    const std::vector<float> brightness = ReadFloats(*brightnessTarget);
    // Screen (10.4, 4.72) in a 16-pixel output snaps to (10, 4): row 12
    // from the top.
    uint32_t lit = 0;
    for (uint32_t y = 0; y < kOutput; ++y)
    {
        for (uint32_t x = 0; x < kOutput; ++x)
        {
            if (brightness[size_t(y) * kOutput + x] == 0.0f)
                continue;
            ++lit;
            EXPECT_TRUE(x == 9 || x == 10) << x;
            EXPECT_TRUE(y == 11 || y == 12) << y;
        }
    }
    EXPECT_EQ(lit, 1u);
    m_renderer->PostRender(m_ctx, m_manager.get());
}

// A replacement effect whose main draw covers the screen with what the
// dot targets hold: colour in rgb, brightness in alpha.
const char kDotTargetReader[] = R"(
Texture2D DotSizeBuffer : DOTSIZEBUFFER;
Texture2D DotColourBuffer : DOTCOLOURBUFFER;
BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { CullMode = NONE; };
struct Slot { uint index : PARTICLEINDEX; };
struct Corner { float4 position : SV_Position; };
Slot VS(uint id : SV_VertexID) { Slot o; o.index = id; return o; }
[maxvertexcount(4)]
void GS(point Slot input[1], inout TriangleStream<Corner> stream)
{
    if (input[0].index != 0)
        return;
    [unroll] for (uint i = 0; i < 4; ++i)
    {
        Corner c;
        c.position = float4((i & 1) ? 1.0 : -1.0, (i & 2) ? -1.0 : 1.0, 0.5, 1.0);
        stream.Append(c);
    }
}
float4 PS(Corner c) : SV_Target
{
    const int3 texel = int3(int2(c.position.xy), 0);
    return float4(DotColourBuffer.Load(texel).rgb, DotSizeBuffer.Load(texel).r);
}
technique11 RenderPointsSorted
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS()));
        SetGeometryShader(CompileShader(gs_5_0, GS()));
        SetPixelShader(CompileShader(ps_5_0, PS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
)";

TEST_F(ParticleDotMatrixRenderGLTest, AReplacementEffectReadsTheDotTargetsInTheMainDraw)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* slot = nullptr;
    Core::Ref<BaseShader> reader = TakeSharedComputeEffect(slot, "DotTargetReader", kDotTargetReader, nullptr);
    ASSERT_EQ(reader->GetLastError(), "");
    // The dot grid by the built-in effect; the main draw by the replacement.
    Place(12, 0.30f, -0.41f, kDepth);
    m_shaded[12] = Fwd::Test::Float4{0.8f, 0.4f, 0.2f, 1.0f};
    UploadAll();
    m_renderer->PostLightingRender(m_ctx, m_manager.get());
    m_renderer->m_shader = reader.Get();
    BindTarget(kDotMatrixTargetSize, kDotMatrixTargetSize);
    m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
    ReadTarget();
    const std::vector<uint8_t> dots = Read(*m_renderer->GetDotColourTarget()->m_texture);
    const std::vector<float> brightness = ReadFloats(*m_renderer->GetDotBrightnessTarget());
    uint32_t lit = 0;
    for (size_t i = 0; i < size_t(kDotMatrixTargetSize * kDotMatrixTargetSize); ++i)
    {
        for (uint32_t ch = 0; ch < 3; ++ch)
            EXPECT_EQ(m_pixels[i * 4 + ch], dots[i * 4 + ch]) << i;
        EXPECT_NEAR(m_pixels[i * 4 + 3], brightness[i] * 255.0f, 1.0f) << i;
        lit += dots[i * 4] > 0 ? 1 : 0;
    }
    EXPECT_EQ(lit, 1u);
    m_renderer->m_shader = nullptr;
    m_renderer->PostRender(m_ctx, m_manager.get());
    DropSharedComputeEffect(reader, slot);
}

// "Visible" below 0.001 skips the main draw; the dot targets are still made.
TEST_F(ParticleDotMatrixRenderGLTest, InvisibleSkipsOnlyTheMainDraw)
{
    if (NoDevice())
        GTEST_SKIP();
    Place(7, 0.30f, -0.41f, kDepth);
    for (float visible : {0.0005f, 0.001f})
    {
        SCOPED_TRACE(visible);
        m_renderer->m_visible.m_currentValue = visible;
        DrawFrame();
        EXPECT_NE(m_renderer->GetDotBrightnessTarget(), nullptr);
        EXPECT_EQ(LitPixels().size(), visible < 0.001f ? 0u : 4u);
        m_renderer->PostRender(m_ctx, m_manager.get());
    }
    // Without particle state nothing is drawn and nothing is borrowed.
    m_renderer->PrepareRenderStage1(m_ctx, nullptr);
    BindTarget(kDotMatrixTargetSize, kDotMatrixTargetSize);
    m_renderer->PostLightingRender(m_ctx, m_manager.get());
    m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
    ReadTarget();
    EXPECT_TRUE(LitPixels().empty());
    EXPECT_EQ(m_renderer->GetDotColourTarget(), nullptr);
}

// A dot matrix renderer under a particle system in a scene's own frame
// loop: its jobs and its render element run, the dot targets exist during
// the main pass and are back in the cache after the frame.
class RecordingDotMatrixRenderer : public ParticleGPUDotMatrixRenderNode
{
public:
    RecordingDotMatrixRenderer() { m_endTime = Scenegraph::Testing::kLongTime; }
    void PostLightingRender(RenderContext& ctx, RenderManager* manager) override
    {
        ParticleGPUDotMatrixRenderNode::PostLightingRender(ctx, manager);
        ++postLighting;
    }
    void Render(RenderContext& ctx, int32_t passId) override
    {
        if (passId == kMainPass)
        {
            ++mainPasses;
            targetsDuringDraw += GetDotColourTarget() && GetDotBrightnessTarget() ? 1 : 0;
        }
        ParticleGPUDotMatrixRenderNode::Render(ctx, passId);
    }
    int postLighting = 0;
    int mainPasses = 0;
    int targetsDuringDraw = 0;
};

using ParticleDotMatrixSceneGLTest = D3D11::Test::D3D11GLTest;

TEST_F(ParticleDotMatrixSceneGLTest, TheScenesFrameRunsTheRenderersJobsAndElement)
{
    if (NoDevice())
        GTEST_SKIP();
    using Scenegraph::Testing::kLongTime;
    Scene scene;
    Scenegraph::Testing::TestCamera camera;
    ParticleGPUNode root;
    ParticleGPUEmitterNode emitter;
    RecordingDotMatrixRenderer renderer;
    for (Scenegraph::BaseNode* node : std::vector<Scenegraph::BaseNode*>{&scene.m_root, &root, &emitter})
        node->SetEndTime(kLongTime);
    scene.m_root.AddChild(&camera);
    scene.m_root.AddChild(&root);
    root.AddChild(&emitter);
    emitter.AddChild(&renderer);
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
    EXPECT_EQ(renderer.GetShader(), renderer.GetBuiltInShader());
    EXPECT_EQ(renderer.postLighting, 2);
    EXPECT_EQ(renderer.mainPasses, 2);
    EXPECT_EQ(renderer.targetsDuringDraw, 2);
    EXPECT_EQ(renderer.GetDotColourTarget(), nullptr);
    EXPECT_EQ(renderer.GetActiveParticleList(), nullptr);
    scene.m_root.ClearChildren();
    root.ClearChildren();
    emitter.ClearChildren();
}

TEST(ParticleDotMatrixRenderNodeTest, EnvelopesFollowTheBaseInTheirOrder)
{
    ParticleGPUDotMatrixRenderNode renderer;
    Core::Envelope* envelopes[64] = {};
    const int32_t count = renderer.GetEnvelopes(envelopes, 64);
    ASSERT_GE(count, 6);
    const Scenegraph::Envelope* own[] = {&renderer.m_particleSize, &renderer.m_particleAlpha,
                                         &renderer.m_visible,      &renderer.m_dotGridSize,
                                         &renderer.m_depthBias,    &renderer.m_textureAnimationRate};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(envelopes[count - 6 + i], own[i]) << i;
    EXPECT_EQ(envelopes[count - 7], &renderer.m_sortKeyValue);
    const float defaults[] = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(own[i]->m_currentValue, defaults[i]) << i;
    EXPECT_EQ(renderer.m_sortParticles, 1);
    EXPECT_EQ(renderer.m_postLightingRender->GetOrder(), 102);
    EXPECT_EQ(renderer.m_postRender->GetOrder(), 5000000);
    EXPECT_NE(dynamic_cast<ParticleGPUDotMatrixPreRender*>(renderer.m_preRender.Get()), nullptr);
    EXPECT_NE(dynamic_cast<ParticleGPUDotMatrixPostLightingRender*>(renderer.m_postLightingRender.Get()), nullptr);
    EXPECT_NE(dynamic_cast<ParticleGPUDotMatrixPostRender*>(renderer.m_postRender.Get()), nullptr);
    EXPECT_FLOAT_EQ(ParticleGPUDotMatrixRenderNode::DrawTimeDelta(0.0f), 0.0033333f);
    EXPECT_FLOAT_EQ(ParticleGPUDotMatrixRenderNode::DrawTimeDelta(0.02f), 0.02f);
    EXPECT_FLOAT_EQ(ParticleGPUDotMatrixRenderNode::DrawTimeDelta(1.0f), 0.1f);
}

TEST(ParticleDotMatrixRenderNodeTest, AMissingPreRenderJobIsReportedWhereLogsExpectIt)
{
    TestSupport::ReportCapture capture;
    ParticleGPUDotMatrixRenderNode renderer;
    renderer.m_preRender = nullptr;
    RenderManager manager;
    manager.ResetFrame();
    RenderContext ctx;
    renderer.SubmitRenderJobs(ctx, &manager);
    // Without a device the depth sorter's effect also reports; only the
    // submission's assertion matters here.
    std::vector<TestSupport::CapturedReport> reports = capture.Take();
    reports.erase(std::remove_if(reports.begin(), reports.end(),
                                 [](const TestSupport::CapturedReport& r) { return r.severity != Core::Assert; }),
                  reports.end());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].condition, "m_preRender");
    EXPECT_EQ(reports[0].file, "ParticleGPUDotMatrixRenderNode");
    EXPECT_EQ(reports[0].line, 172);
    EXPECT_EQ(manager.m_postRenderJobs.GetCount(), 0);
    EXPECT_EQ(manager.m_particleElements.GetCount(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
