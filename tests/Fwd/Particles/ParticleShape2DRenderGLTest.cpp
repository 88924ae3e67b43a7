#include "Fwd/Particles/Renderers/ParticleGPUShape2DRenderNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Fwd/Particles/LastReportCapture.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderPass.h"

// The shape 2D renderer on the software rasteriser: particles written by
// the test, one draw into a 32 x 32 target through an orthographic camera
// spanning -1..1, and every pixel compared with the shape's coverage
// evaluated on the CPU at the pixel's centre.

namespace Halvenmark::Fwd {
namespace {

constexpr uint32_t kShapeSystemCapacity = 64;
constexpr uint32_t kSize = 32;
// Half the square's width in the target with "Particle Size" 75 and a
// material size of 1: 0.75 x 100 x 0.01.
constexpr float kHalfWidth = 0.75f;
constexpr float kParticleSize = 75.0f;

// What one particle's square covers at shape coordinates p, with hole term
// k: the shape's term over the softness, times alpha.
double ShapeTerm(int32_t shape, double x, double y, double k)
{
    const double length = std::sqrt(x * x + y * y);
    switch (shape)
    {
    case ParticleGPUShape2DRenderNode::kBoxes:
        return 0.99 - std::max(std::fabs(x), std::fabs(y));
    case ParticleGPUShape2DRenderNode::kCircles:
        return 0.99 - length;
    case ParticleGPUShape2DRenderNode::kRoundedBoxes:
    {
        const double r = std::clamp(k - 0.5, -0.5, 0.5);
        const double qx = std::max(std::fabs(x) - std::max(r + 0.495, 0.0), 0.0);
        const double qy = std::max(std::fabs(y) - std::max(r + 0.495, 0.0), 0.0);
        return 0.5 - std::sqrt(qx * qx + qy * qy) - r;
    }
    case ParticleGPUShape2DRenderNode::kTriangles:
        return 0.99 - std::max(0.5 - x, x + 1.5 * std::fabs(y));
    case ParticleGPUShape2DRenderNode::kChevrons:
    {
        const double t = x * (k + 2.0) - 1.0 + 2.0 * std::fabs(y);
        return 0.99 - std::max(std::fabs(t), std::fabs(y));
    }
    case ParticleGPUShape2DRenderNode::kBoxesWithHoles:
    {
        const double m = std::max(std::fabs(x), std::fabs(y));
        return std::min(0.99 - m, m - k);
    }
    case ParticleGPUShape2DRenderNode::kRings:
        return std::min(0.99 - length, length - k);
    case ParticleGPUShape2DRenderNode::kTrianglesWithHoles:
    {
        const double a = 1.7 * std::fabs(1.5 * x) + 1.8 * y - 0.5;
        const double m = std::max(a, -1.5 * (1.8 * y - 0.5 + 0.75));
        return std::min(0.99 - m, m - k);
    }
    default:
        return -1.0;
    }
}

struct Reference
{
    int32_t shape = 0;
    float softness = 0.0f;
    float innerRadius = 0.0f;
    float halfX = kHalfWidth;
    float halfY = kHalfWidth;
    float rotation = 0.0f;
    float alpha = 1.0f;
};

// The coverage at clip (cx, cy) of a particle at the origin; `ambiguous`
// when the pixel sits so close to the edge of the shape or the square that
// rounding may put it either side.
double Coverage(const Reference& r, double cx, double cy, bool& ambiguous)
{
    const double c = std::cos(r.rotation), s = std::sin(r.rotation);
    // Into the square's frame: the corners were rotated by +rotation.
    const double ux = (cx * c + cy * s) / r.halfX;
    const double uy = (-cx * s + cy * c) / r.halfY;
    ambiguous = std::fabs(std::fabs(ux) - 1.0) < 0.01 || std::fabs(std::fabs(uy) - 1.0) < 0.01;
    if (std::fabs(ux) > 1.0 || std::fabs(uy) > 1.0)
        return 0.0;
    const double k = (1.0 - double(r.innerRadius) / r.halfX) * 0.99;
    const double d = ShapeTerm(r.shape, ux, uy, k);
    const double softness = std::max(double(r.softness), 0.0001);
    if (std::fabs(d) < 0.002)
        ambiguous = true;
    return std::clamp(d / softness, 0.0, 1.0) * r.alpha;
}

class ParticleShape2DRenderGLTest : public Test::ParticleRenderGLTest
{
protected:
    void SetUp() override
    {
        ParticleRenderGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_renderer = std::make_unique<ParticleGPUShape2DRenderNode>();
        ASSERT_NE(m_renderer->GetBuiltInShader(), nullptr);
        ASSERT_EQ(m_renderer->GetBuiltInShader()->GetLastError(), "");
        m_renderer->m_sortParticles = 0;
        m_renderer->m_particleSize.m_currentValue = kParticleSize;
        MakeSystem(kShapeSystemCapacity);
        m_shaded.assign(kShapeSystemCapacity, {1.0f, 1.0f, 1.0f, 1.0f});
        BindTarget(kSize, kSize);
    }

    void TearDown() override
    {
        m_renderer.reset();
        ParticleRenderGLTest::TearDown();
    }

    // Uploads the particles and their shaded colours, hands the state over
    // and draws the main pass.
    void Draw()
    {
        UploadParticles();
        std::vector<uint32_t> packed(m_shaded.size() * 2);
        for (size_t i = 0; i < m_shaded.size(); ++i)
            ShaderStructures::PackHalf4(m_shaded[i].data(), &packed[i * 2]);
        Upload(m_buffers->m_shadedColour, packed);
        m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
        m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
        ReadTarget();
    }

    uint32_t CoveredPixels() const
    {
        uint32_t covered = 0;
        for (uint32_t y = 0; y < m_height; ++y)
            for (uint32_t x = 0; x < m_width; ++x)
                covered += Channel(x, y, 0) > 0 ? 1 : 0;
        return covered;
    }

    // Every unambiguous pixel against the CPU coverage of a white particle
    // blended over black; answers how many pixels the reference covers.
    uint32_t ExpectMatches(const Reference& r)
    {
        uint32_t covered = 0;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                bool ambiguous = false;
                const double expected = Coverage(r, PixelX(x), PixelY(y), ambiguous);
                if (ambiguous)
                    continue;
                covered += expected > 0.5 / 255.0 ? 1 : 0;
                EXPECT_NEAR(Channel(x, y, 0), expected * 255.0, 2.5) << "pixel " << x << ", " << y;
            }
        return covered;
    }

    void Configure(const Reference& r)
    {
        m_renderer->m_shape = r.shape;
        m_renderer->m_softness.m_currentValue = r.softness;
        m_renderer->m_innerRadius.m_currentValue = r.innerRadius;
        m_renderer->m_particleXScale.m_currentValue = r.halfX / kHalfWidth;
        m_renderer->m_particleYScale.m_currentValue = r.halfY / kHalfWidth;
        m_renderer->m_rotation.m_currentValue = r.rotation;
    }

    std::unique_ptr<ParticleGPUShape2DRenderNode> m_renderer;
    std::vector<std::array<float, 4>> m_shaded;
};

// One particle at the centre, each shape with hard and soft edges, holes of
// several sizes, stretched and rotated squares; how much each covers is
// also bounded so a shape that draws nothing cannot pass by matching an
// empty reference.
TEST_F(ParticleShape2DRenderGLTest, EachShapeCoversWhatItsTermGivesAtEveryPixel)
{
    if (NoDevice())
        GTEST_SKIP();
    using R = ParticleGPUShape2DRenderNode;
    struct Case
    {
        const char* name;
        Reference r;
        uint32_t minCovered;
    };
    const Case cases[] = {
        {"hard box", {R::kBoxes, 0.0f}, 500},
        {"soft box", {R::kBoxes, 0.5f}, 400},
        {"hard circle", {R::kCircles, 0.0f}, 400},
        {"soft circle", {R::kCircles, 0.3f}, 350},
        {"rounded box, inner 0: nearly square", {R::kRoundedBoxes, 0.0f, 0.0f}, 500},
        {"rounded box, inner = half width: circle of radius 1", {R::kRoundedBoxes, 0.0f, kHalfWidth}, 400},
        {"rounded box, half way", {R::kRoundedBoxes, 0.05f, 0.375f}, 400},
        {"triangle", {R::kTriangles, 0.0f}, 100},
        {"soft triangle", {R::kTriangles, 0.2f}, 100},
        {"chevron", {R::kChevrons, 0.0f, 0.375f}, 50},
        {"box hole closed by inner = half width", {R::kBoxesWithHoles, 0.0f, kHalfWidth}, 500},
        {"box with a hole of half the size", {R::kBoxesWithHoles, 0.0f, 0.375f}, 300},
        {"box with a negative k: filled", {R::kBoxesWithHoles, 0.0f, 1.5f}, 500},
        {"ring", {R::kRings, 0.1f, 0.375f}, 200},
        {"ring closed", {R::kRings, 0.0f, kHalfWidth}, 400},
        {"triangle with a hole", {R::kTrianglesWithHoles, 0.0f, 0.375f}, 30},
        {"triangle with the hole closed", {R::kTrianglesWithHoles, 0.0f, kHalfWidth}, 100},
        {"stretched box", {R::kBoxes, 0.0f, 0.0f, 0.75f, 0.375f}, 250},
        {"rotated box", {R::kBoxes, 0.0f, 0.0f, 0.6f, 0.3f, 0.7f}, 150},
        {"rotated triangle", {R::kTriangles, 0.1f, 0.0f, 0.75f, 0.75f, 2.0f}, 80},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BindTarget(kSize, kSize);
        Configure(c.r);
        Place(3, 0.0f, 0.0f, 0.0f);
        Draw();
        const uint32_t covered = ExpectMatches(c.r);
        EXPECT_GE(covered, c.minCovered);
        EXPECT_GE(CoveredPixels() + 40, covered);
    }
}

// With "Inner Radius" 0 the hole takes the whole shape; a shape number
// outside 0..7 has no technique.
TEST_F(ParticleShape2DRenderGLTest, FullHolesAndUnknownShapesCoverNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    for (int32_t shape : {5, 6, 7, 8, -1, 100})
    {
        SCOPED_TRACE(shape);
        BindTarget(kSize, kSize);
        m_renderer->m_shape = shape;
        Place(3, 0.0f, 0.0f, 0.0f);
        Draw();
        EXPECT_EQ(CoveredPixels(), 0u);
    }
    EXPECT_STREQ(ParticleGPUShape2DRenderNode::ShapeTechnique(8), "EvaluateBox");
    EXPECT_STREQ(ParticleGPUShape2DRenderNode::ShapeTechnique(2), "RenderRoundedBox");
}

// "Softness" 0 is held at 0.0001: a pixel whose term is 0.00005 inside the
// edge is half covered, not fully.
TEST_F(ParticleShape2DRenderGLTest, SoftnessZeroIsTheHardestEdgeTheFloorAllows)
{
    if (NoDevice())
        GTEST_SKIP();
    // Column 24's centre is at x = 0.53125; a half width of 0.53125 / 0.98995
    // puts it 0.00005 inside the box's edge at 0.99.
    const float halfWidth = 0.53125f / 0.98995f;
    m_renderer->m_particleXScale.m_currentValue = halfWidth / kHalfWidth;
    Place(3, 0.0f, 0.0f, 0.0f);
    Draw();
    EXPECT_NEAR(Channel(24, 16, 0), 127.5, 12.0);
    EXPECT_EQ(Channel(23, 16, 0), 255);
    EXPECT_EQ(Channel(25, 16, 0), 0);
}

// No square for particles outside the emitter mask, fully transparent ones,
// those of size 1e-5 or less, and free slots.
TEST_F(ParticleShape2DRenderGLTest, MaskedTransparentTinyAndFreeParticlesMakeNoSquare)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUEmitterNode emitter;
    emitter.m_materialIndex = 1;
    m_renderer->m_renderedEmitters.AddNode(&emitter);
    struct Case
    {
        const char* name;
        uint32_t material;
        float shadedAlpha;
        float particleAlpha;
        float size;
        float life;
        bool drawn;
    };
    const Case cases[] = {
        {"drawn", 1, 1.0f, 1.0f, kParticleSize, 0.5f, true},
        {"other emitter", 2, 1.0f, 1.0f, kParticleSize, 0.5f, false},
        {"material 33 is emitter 33, not 1", 33, 1.0f, 1.0f, kParticleSize, 0.5f, false},
        {"shaded alpha 0", 1, 0.0f, 1.0f, kParticleSize, 0.5f, false},
        {"particle alpha 0", 1, 1.0f, 0.0f, kParticleSize, 0.5f, false},
        {"negative particle alpha", 1, 1.0f, -1.0f, kParticleSize, 0.5f, false},
        {"size 1e-5", 1, 1.0f, 1.0f, 0.001f, 0.5f, false},
        {"size just above 1e-5", 1, 1.0f, 1.0f, 0.0012f, 0.5f, true},
        {"free slot", 1, 1.0f, 1.0f, kParticleSize, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BindTarget(kSize, kSize);
        m_renderer->m_particleAlpha.m_currentValue = c.particleAlpha;
        m_renderer->m_particleSize.m_currentValue = c.size;
        Place(9, 0.0f, 0.0f, 0.0f, c.life);
        m_particles[9].material = c.material;
        m_shaded[9][3] = c.shadedAlpha;
        Draw();
        // The tiny drawn one is a square smaller than a pixel: nothing to see.
        const bool visible = c.drawn && c.size > 1.0f;
        EXPECT_EQ(CoveredPixels() >= 500u, visible);
        EXPECT_EQ(CoveredPixels() == 0u, !visible);
    }
    m_renderer->m_renderedEmitters.ClearNodes();
}

// Colour is the shaded colour; alpha mode 0 takes its alpha as alpha, mode
// 1 as size with alpha 1, other modes as both; "Particle Alpha" scales the
// alpha; "Visible" under 0.001 draws nothing.
TEST_F(ParticleShape2DRenderGLTest, ShadedColourAlphaModesAndVisibility)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t alphaMode;
        float shadedAlpha;
        float particleAlpha;
        float visible;
        float alpha;
        float halfWidth;
    };
    const Case cases[] = {
        {0, 0.5f, 1.0f, 1.0f, 0.5f, kHalfWidth},
        {0, 0.5f, 0.5f, 1.0f, 0.25f, kHalfWidth},
        {1, 0.5f, 1.0f, 1.0f, 1.0f, kHalfWidth * 0.5f},
        {2, 0.5f, 1.0f, 1.0f, 0.5f, kHalfWidth * 0.5f},
        {0, 1.0f, 1.0f, 0.0009f, 0.0f, kHalfWidth},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.alphaMode);
        BindTarget(kSize, kSize);
        m_renderer->m_scaleAlphaMode = c.alphaMode;
        m_renderer->m_particleAlpha.m_currentValue = c.particleAlpha;
        m_renderer->m_visible.m_currentValue = c.visible;
        m_shaded[4] = {1.0f, 0.5f, 0.25f, c.shadedAlpha};
        Place(4, 0.0f, 0.0f, 0.0f);
        Draw();
        Reference r;
        r.halfX = r.halfY = c.halfWidth;
        r.alpha = c.alpha;
        ExpectMatches(r);
        EXPECT_NEAR(Channel(16, 16, 1), 0.5 * c.alpha * 255.0, 2.5);
        EXPECT_NEAR(Channel(16, 16, 2), 0.25 * c.alpha * 255.0, 2.5);
    }
}

// Growth over the particle's age: mode 0 adds "Scale Over Time" x age in
// seconds, mode 2 x the squared used share of the life, mode 1 x the squared
// share of the emitter's life; "Size Randomness" replaces the base scale.
TEST_F(ParticleShape2DRenderGLTest, ScaleOverTimeGrowsTheSquare)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t mode;
        float amount;
        float totalLife, life;
        float growth;
    };
    // Half widths: 0.375 x growth.
    const Case cases[] = {
        {0, 1.0f, 1.0f, 0.5f, 1.5f},
        {0, 0.5f, 3.0f, 1.0f, 2.0f},
        {2, 1.0f, 2.0f, 1.0f, 1.25f},
        {1, 2.0f, 4.0f, 3.5f, 1.5f},
        {5, 2.0f, 4.0f, 1.0f, 1.0f},
    };
    m_renderer->m_particleSize.m_currentValue = kParticleSize * 0.5f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        BindTarget(kSize, kSize);
        m_renderer->m_scaleOverTimeMode = c.mode;
        m_renderer->m_scaleOverTime.m_currentValue = c.amount;
        Place(2, 0.0f, 0.0f, 0.0f, c.life);
        m_particles[2].totalLife = c.totalLife;
        Draw();
        Reference r;
        r.halfX = r.halfY = 0.375f * c.growth;
        ExpectMatches(r);
    }
}

// The per-particle spreads, each from the particle's slot: size by
// "Size Randomness" (in place of the alpha-mode factor), rotation by
// "Rotation Randomness" over 6.21 radians, brightness by "Luminance
// Randomness".
TEST_F(ParticleShape2DRenderGLTest, RandomSpreadsFollowTheSlotsRandomStreams)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr double kUnit = 1.0 / 2147483648.0;
    struct Case
    {
        uint32_t slot;
        float sizeRandomness;
        float rotationRandomness;
        float luminanceRandomness;
    };
    const Case cases[] = {{13, 0.5f, 0.0f, 0.0f}, {29, 0.8f, 0.0f, 0.0f}, {13, 0.0f, 1.0f, 0.0f},
                          {40, 0.0f, 0.4f, 0.0f}, {13, 0.0f, 0.0f, 0.5f}, {50, 0.0f, 0.0f, 0.9f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " " << c.sizeRandomness << " "
                                        << c.rotationRandomness << " " << c.luminanceRandomness);
        BindTarget(kSize, kSize);
        m_renderer->m_sizeRandomness.m_currentValue = c.sizeRandomness;
        m_renderer->m_rotationRandomness.m_currentValue = c.rotationRandomness;
        m_renderer->m_luminanceRandomness.m_currentValue = c.luminanceRandomness;
        m_renderer->m_particleXScale.m_currentValue = 0.8f;
        m_renderer->m_particleYScale.m_currentValue = 0.4f;
        for (auto& p : m_particles)
            p.position.w = 0.0f;
        Place(c.slot, 0.0f, 0.0f, 0.0f);
        Draw();
        const int32_t i = int32_t(c.slot);
        double scale = 1.0;
        if (c.sizeRandomness > 0.001f)
            scale = 1.0 + c.sizeRandomness * (ShaderStructures::IRand(3 * i + 0x1E12D) * kUnit - 1.0);
        Reference r;
        r.halfX = float(kHalfWidth * 0.8 * scale);
        r.halfY = float(kHalfWidth * 0.4 * scale);
        r.rotation = float(ShaderStructures::IRand(i) * c.rotationRandomness * 2.8917566e-09);
        double brightness = 1.0;
        if (c.luminanceRandomness > 0.001f)
            brightness = 1.0 + c.luminanceRandomness * (ShaderStructures::IRand(2 * i + 6531) * kUnit - 1.0);
        if (c.luminanceRandomness > 0.0f)
        {
            // The shape is unchanged; its colour is scaled.
            EXPECT_LT(brightness, 0.999);
            EXPECT_NEAR(Channel(16, 16, 0), brightness * 255.0, 2.5);
            EXPECT_NEAR(Channel(16, 16, 1), brightness * 255.0, 2.5);
        }
        else
        {
            EXPECT_GE(ExpectMatches(r), 20u);
        }
    }
}

// The blend mode picks the render manager's state: additive adds two
// half-transparent squares up, linear lays one over the other.
TEST_F(ParticleShape2DRenderGLTest, BlendModeSelectsTheRenderManagersState)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_particleAlpha.m_currentValue = 0.5f;
    Place(20, -0.1f, 0.0f, 0.0f);
    Place(21, 0.1f, 0.0f, 0.0f);
    Draw();
    EXPECT_NEAR(Channel(16, 16, 0), 0.75 * 255.0, 2.5);
    BindTarget(kSize, kSize);
    m_renderer->m_blendMode = 1;
    Draw();
    EXPECT_NEAR(Channel(16, 16, 0), 255.0, 2.5);
    // Where only one covers: half either way.
    EXPECT_NEAR(Channel(3, 16, 0), 0.5 * 255.0, 2.5);
}

// Later slots are blended over earlier ones when not sorting; sorted, the
// far particle is drawn first whatever its slot.
TEST_F(ParticleShape2DRenderGLTest, UnsortedSlotsBlendInOrderSortedFarFirst)
{
    if (NoDevice())
        GTEST_SKIP();
    Place(5, -0.2f, 0.0f, -5.0f);
    Place(6, 0.2f, 0.0f, 5.0f);
    m_shaded[5] = {0.0f, 1.0f, 0.0f, 1.0f};
    m_shaded[6] = {1.0f, 0.0f, 0.0f, 1.0f};
    Draw();
    // Both cover the centre: slot 6 (red) is on top.
    EXPECT_EQ(Channel(16, 16, 0), 255);
    EXPECT_EQ(Channel(16, 16, 1), 0);

    BindTarget(kSize, kSize);
    m_renderer->m_sortParticles = 1;
    UploadParticles();
    m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
    m_renderer->PostLightingRender(m_ctx, m_manager.get());
    ASSERT_NE(m_renderer->GetDepthSorter().GetDrawArguments(), nullptr);
    Draw();
    // Slot 6 is farther (z 5): drawn first, slot 5 (green) on top.
    EXPECT_EQ(Channel(16, 16, 0), 0);
    EXPECT_EQ(Channel(16, 16, 1), 255);
    // Each still covers its own side.
    EXPECT_EQ(Channel(26, 16, 0), 255);
    EXPECT_EQ(Channel(5, 16, 1), 255);
}

// The frame's own road: submission fills the shader in use and queues the
// jobs and the element, the post-lighting job sorts, the element draws.
TEST_F(ParticleShape2DRenderGLTest, TheFrameDrawsThroughTheJobsAndTheRenderElement)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_sortParticles = 1;
    m_renderer->m_shape = ParticleGPUShape2DRenderNode::kCircles;
    Place(10, 0.0f, 0.0f, 0.0f);
    UploadParticles();
    m_manager->ResetFrame();
    Fwd::RenderPass* mainPass = m_manager->GetOrCreateRenderPass(ParticleGPURenderNode::kMainPass);
    ASSERT_NE(mainPass, nullptr);
    m_renderer->SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(m_renderer->m_shader, m_renderer->GetBuiltInShader());
    ASSERT_EQ(m_manager->m_particleElements.GetCount(), 1);
    ASSERT_EQ(mainPass->m_preJobs.GetCount(), 1);
    EXPECT_EQ(m_manager->m_postRenderJobs.GetCount(), 1);
    EXPECT_NE(dynamic_cast<ParticleGPUShape2DPostLightingRender*>(mainPass->m_preJobs[0]), nullptr);

    m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
    mainPass->m_preJobs[0]->Execute(m_ctx, m_manager.get());
    ASSERT_NE(m_renderer->GetDepthSorter().GetSortedIndexBuffer(), nullptr);
    const std::vector<uint32_t> sorted = ReadBuffer<uint32_t>(m_renderer->GetDepthSorter().GetSortedIndexBuffer());
    ASSERT_GE(sorted.size(), 1u);
    EXPECT_EQ(sorted[0], 10u);

    auto* element = static_cast<GPUParticleRenderElement*>(m_manager->m_particleElements[0]);
    ASSERT_TRUE(element->TakesPartInPass(ParticleGPURenderNode::kMainPass, m_ctx));
    element->Draw(m_ctx, m_manager.get(), ParticleGPURenderNode::kMainPass);
    ReadTarget();
    Reference r;
    r.shape = ParticleGPUShape2DRenderNode::kCircles;
    EXPECT_GE(ExpectMatches(r), 400u);
    m_manager->ResetFrame();
}

TEST_F(ParticleShape2DRenderGLTest, NothingIsDrawnWithoutStateOrOutsideTheMainPass)
{
    if (NoDevice())
        GTEST_SKIP();
    Place(0, 0.0f, 0.0f, 0.0f);
    UploadParticles();
    m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
    m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
    EXPECT_FALSE(m_renderer->RendersInPass(ParticleGPURenderNode::kShadowPass));
    m_renderer->Render(m_ctx, ParticleGPURenderNode::kShadowPass);
    m_renderer->Render(m_ctx, 2);
    ReadTarget();
    EXPECT_EQ(CoveredPixels(), 0u);
}

using Test::Capture;
using Test::g_captured;

TEST(ParticleShape2DRenderNodeTest, AMissingPreRenderJobIsReportedAndTheFrameSkipped)
{
    ParticleGPUShape2DRenderNode renderer;
    renderer.m_preRender = nullptr;
    RenderManager manager;
    RenderContext ctx;
    g_captured = {};
    ASSERT_TRUE(Core::AddLogHandler(&Capture));
    renderer.SubmitRenderJobs(ctx, &manager);
    Core::RemoveLogHandler(&Capture);
    EXPECT_EQ(g_captured.condition, "m_preRender");
    EXPECT_EQ(g_captured.file, "ParticleGPUShape2DRenderNode");
    EXPECT_EQ(g_captured.line, 167);
    EXPECT_EQ(manager.m_particleElements.GetCount(), 0);
}

TEST(ParticleShape2DRenderNodeTest, TypeEnvelopesAndDefaults)
{
    ParticleGPUShape2DRenderNode renderer;
    EXPECT_TRUE(renderer.IsAKindOf(ParticleGPUShape2DRenderNode::m_nodeTypeId));
    EXPECT_TRUE(renderer.IsAKindOf(ParticleGPURenderNode::m_nodeTypeId));
    EXPECT_FALSE(ParticleGPURenderNode().IsAKindOf(ParticleGPUShape2DRenderNode::m_nodeTypeId));
    Core::Envelope* envelopes[64] = {};
    const int32_t count = renderer.GetEnvelopes(envelopes, 64);
    ASSERT_GE(count, 14);
    const Core::Envelope* expected[] = {&renderer.m_luminanceRandomness, &renderer.m_sortKeyValue,
                                        &renderer.m_particleSize,        &renderer.m_particleXScale,
                                        &renderer.m_particleYScale,      &renderer.m_particleAlpha,
                                        &renderer.m_visible,             &renderer.m_scaleOverTime,
                                        &renderer.m_rotation,            &renderer.m_rotationRandomness,
                                        &renderer.m_sizeRandomness,      &renderer.m_softness,
                                        &renderer.m_innerRadius,         &renderer.m_depthBias};
    for (int32_t i = 0; i < 14; ++i)
        EXPECT_EQ(envelopes[count - 14 + i], expected[i]) << i;
    EXPECT_EQ(renderer.m_sortParticles, 1);
    EXPECT_EQ(renderer.m_shape, 0);
    EXPECT_FLOAT_EQ(ParticleGPUShape2DRenderNode::DrawTimeDelta(0.0f), 0.0033333334f);
    EXPECT_FLOAT_EQ(ParticleGPUShape2DRenderNode::DrawTimeDelta(1.0f), 0.1f);
    EXPECT_FALSE(renderer.RendersInPass(ParticleGPURenderNode::kShadowPass));
    EXPECT_TRUE(renderer.RendersInPass(ParticleGPURenderNode::kMainPass));
}

} // namespace
} // namespace Halvenmark::Fwd
