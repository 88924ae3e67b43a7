#include "Fwd/Particles/Renderers/ParticleGPUGradient2DRenderNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Scene.h"
#include "Scenegraph/TestNodes.h"

// The gradient 2D renderer on the software rasteriser: particles written by
// the test, the gradient texture read back and compared texel by texel with
// the same weighted average computed here, and the main pass's pixels
// compared with a bilinear lookup of that average.

namespace Halvenmark::Fwd {
namespace {

constexpr uint32_t kGradientSystemCapacity = 128;
constexpr uint32_t kTargetSize = 32;
constexpr uint32_t kTexels = kTargetSize / 8;

using Colour = std::array<float, 4>;

float HalfToFloat(uint16_t half)
{
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    const float sign = (half & 0x8000) ? -1.0f : 1.0f;
    if (exponent == 0)
        return sign * std::ldexp(float(mantissa), -24);
    if (exponent == 31)
        return mantissa ? NAN : sign * INFINITY;
    return sign * std::ldexp(float(mantissa | 0x400), exponent - 25);
}

// A particle as the gradient sees it: screen position (clip x, y through
// the test's orthographic camera), shaded colour, life.
struct GradientParticle
{
    uint32_t slot;
    float x, y;
    Colour shaded;
    float life = 0.5f;
    float displacementX = 0.0f;
};

class ParticleGradient2DRenderGLTest : public Test::ParticleRenderGLTest
{
protected:
    void SetUp() override
    {
        ParticleRenderGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_renderer = std::make_unique<ParticleGPUGradient2DRenderNode>();
        ASSERT_NE(m_renderer->GetBuiltInShader(), nullptr);
        ASSERT_EQ(m_renderer->GetBuiltInShader()->GetLastError(), "");
        MakeSystem(kGradientSystemCapacity);
        BindTarget(kTargetSize, kTargetSize);
    }

    void TearDown() override
    {
        m_renderer.reset();
        ParticleRenderGLTest::TearDown();
    }

    // Writes the particles (shaded colours included) and runs the
    // post-lighting job's passes.
    void Evaluate(const std::vector<GradientParticle>& particles)
    {
        m_shaded.assign(kGradientSystemCapacity, Colour{1, 1, 1, 1});
        for (const GradientParticle& p : particles)
        {
            Place(p.slot, p.x, p.y, 0.0f, p.life);
            m_particles[p.slot].displacement[0] = p.displacementX;
            m_shaded[p.slot] = p.shaded;
        }
        UploadParticles();
        std::vector<uint32_t> packed(kGradientSystemCapacity * 2);
        for (uint32_t i = 0; i < kGradientSystemCapacity; ++i)
            ShaderStructures::PackHalf4(m_shaded[i].data(), &packed[i * 2]);
        Upload(m_buffers->m_shadedColour, packed);
        m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
        m_renderer->PostLightingRender(m_ctx, m_manager.get());
    }

    // The gradient texture as floats, row by row.
    std::vector<Colour> ReadGradient()
    {
        D3D11::Texture* texture = m_renderer->GetGradientTexture();
        if (!texture)
            return {};
        const std::vector<uint8_t> bytes = Read(*texture);
        const uint32_t texels = texture->m_desc.width * texture->m_desc.height;
        std::vector<Colour> out(texels);
        for (uint32_t t = 0; t < texels && (t + 1) * 8 <= bytes.size(); ++t)
            for (uint32_t c = 0; c < 4; ++c)
                out[t][c] = HalfToFloat(uint16_t(bytes[t * 8 + c * 2] | (bytes[t * 8 + c * 2 + 1] << 8)));
        return out;
    }

    // The texel's weighted average as the kernel defines it, in floats.
    static Colour Reference(const std::vector<GradientParticle>& particles, uint32_t gx, uint32_t gy,
                            uint32_t width, uint32_t height, float scale, float power)
    {
        const float sx = float(gx) / float(width) * 2.0f - 1.0f;
        const float sy = float(gy) / float(height) * 2.0f - 1.0f;
        float sum[4] = {0, 0, 0, 0};
        for (const GradientParticle& p : particles)
        {
            if (!(p.shaded[3] > 0.0f) || !(p.life > 0.0f))
                continue;
            const float dx = p.x + p.displacementX - sx;
            const float dy = -p.y - sy;
            const float fd = scale * std::sqrt(dx * dx + dy * dy);
            const float weight = std::pow(std::exp(-fd) + 0.03f * std::exp(-0.2f * fd), power) * p.shaded[3];
            for (int c = 0; c < 3; ++c)
                sum[c] += p.shaded[c] * weight;
            sum[3] += weight;
        }
        if (!(sum[3] > 0.0f))
            return Colour{0, 0, 0, 0};
        return Colour{sum[0] / sum[3], sum[1] / sum[3], sum[2] / sum[3], 1.0f};
    }

    void ExpectGradient(const std::vector<GradientParticle>& particles, float scale, float power)
    {
        const std::vector<Colour> texels = ReadGradient();
        ASSERT_EQ(texels.size(), size_t(kTexels * kTexels));
        for (uint32_t gy = 0; gy < kTexels; ++gy)
            for (uint32_t gx = 0; gx < kTexels; ++gx)
            {
                const Colour expected = Reference(particles, gx, gy, kTexels, kTexels, scale, power);
                const Colour& got = texels[gy * kTexels + gx];
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(got[c], expected[c], 2e-3f + 2e-3f * std::fabs(expected[c]))
                        << "texel " << gx << "," << gy << " channel " << c;
            }
    }

    std::unique_ptr<ParticleGPUGradient2DRenderNode> m_renderer;
    std::vector<Colour> m_shaded;
};

const std::vector<GradientParticle> kTwoColours = {
    {3, -0.5f, 0.5f, {1.0f, 0.0f, 0.0f, 1.0f}},
    {70, 0.4f, -0.6f, {0.0f, 0.5f, 1.0f, 0.5f}},
    // Its displacement moves it from the left edge to the centre.
    {100, -0.75f, 0.0f, {0.2f, 1.0f, 0.0f, 1.0f}, 0.5f, 0.75f},
    // Neither a dead particle nor a transparent one counts.
    {101, 0.9f, 0.9f, {1.0f, 1.0f, 1.0f, 1.0f}, 0.0f},
    {102, -0.9f, -0.9f, {1.0f, 1.0f, 1.0f, 0.0f}},
};

// With moderate falloff every counting particle reaches every texel: the
// whole texture holds weighted averages with alpha 1.
TEST_F(ParticleGradient2DRenderGLTest, EveryTexelIsTheWeightedAverageAtModerateFalloff)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float scale, power;
    };
    const Case cases[] = {{0.3f, 1.0f}, {0.1f, 2.5f}, {0.0005f, 1.0f}, {0.05f, 0.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scale);
        SCOPED_TRACE(c.power);
        m_renderer->m_falloffScale.m_currentValue = c.scale;
        m_renderer->m_falloffPower.m_currentValue = c.power;
        Evaluate(kTwoColours);
        ExpectGradient(kTwoColours, ParticleGPUGradient2DRenderNode::EffectiveFalloffScale(c.scale), c.power);
        for (const Colour& texel : ReadGradient())
            EXPECT_FLOAT_EQ(texel[3], 1.0f);
    }
}

// With a large scale the weights of far particles reach 0 in single
// precision; a texel no particle reaches is all zero, one at a texel's
// corner gives that texel its colour.
TEST_F(ParticleGradient2DRenderGLTest, LargeFalloffLeavesFarTexelsZero)
{
    if (NoDevice())
        GTEST_SKIP();
    // Clip (0, 0) is the shared corner of texels (2, 2) and its neighbours
    // up and left; only (2, 2) starts there.
    const std::vector<GradientParticle> particles = {{5, 0.0f, 0.0f, {0.25f, 0.5f, 1.0f, 1.0f}}};
    m_renderer->m_falloffScale.m_currentValue = 1000.0f;
    Evaluate(particles);
    ExpectGradient(particles, 10000.0f, 1.0f);
    const std::vector<Colour> texels = ReadGradient();
    ASSERT_EQ(texels.size(), size_t(kTexels * kTexels));
    for (uint32_t t = 0; t < texels.size(); ++t)
    {
        const Colour expected = t == 2 * kTexels + 2 ? Colour{0.25f, 0.5f, 1.0f, 1.0f} : Colour{0, 0, 0, 0};
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(texels[t][c], expected[c], 1e-3f) << t << " " << c;
    }
}

// No counting particle: the texture is all zero and the main pass lays
// black with alpha "Alpha" over the scene.
TEST_F(ParticleGradient2DRenderGLTest, NoCountingParticleDrawsBlackWithTheAlpha)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::vector<GradientParticle> particles = {{1, 0.0f, 0.0f, {1, 1, 1, 1}, 0.0f},
                                                     {2, 0.5f, 0.5f, {1, 1, 1, 0}}};
    Evaluate(particles);
    for (const Colour& texel : ReadGradient())
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(texel[c], 0.0f);
    const float white[4] = {1, 1, 1, 1};
    BindTarget(kTargetSize, kTargetSize, white);
    m_renderer->m_alpha.m_currentValue = 0.25f;
    m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
    ReadTarget();
    for (uint32_t y = 0; y < kTargetSize; ++y)
        for (uint32_t x = 0; x < kTargetSize; ++x)
            for (uint32_t c = 0; c < 3; ++c)
                EXPECT_NEAR(Channel(x, y, c), 191, 1) << x << "," << y;
}

// The main pass stretches the texture over the whole target: each pixel is
// the clamped bilinear lookup at its centre.
TEST_F(ParticleGradient2DRenderGLTest, MainPassStretchesTheTextureOverTheScreen)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_falloffScale.m_currentValue = 0.2f;
    Evaluate(kTwoColours);
    const std::vector<Colour> texels = ReadGradient();
    ASSERT_EQ(texels.size(), size_t(kTexels * kTexels));
    BindTarget(kTargetSize, kTargetSize);
    m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
    ReadTarget();
    auto texel = [&](int x, int y, int c) {
        x = std::clamp(x, 0, int(kTexels) - 1);
        y = std::clamp(y, 0, int(kTexels) - 1);
        return texels[y * kTexels + x][c];
    };
    for (uint32_t y = 0; y < kTargetSize; ++y)
        for (uint32_t x = 0; x < kTargetSize; ++x)
        {
            const float u = (float(x) + 0.5f) / kTargetSize * kTexels - 0.5f;
            const float v = (float(y) + 0.5f) / kTargetSize * kTexels - 0.5f;
            const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
            const float fx = u - float(x0), fy = v - float(y0);
            for (int c = 0; c < 3; ++c)
            {
                const float top = texel(x0, y0, c) * (1 - fx) + texel(x0 + 1, y0, c) * fx;
                const float bottom = texel(x0, y0 + 1, c) * (1 - fx) + texel(x0 + 1, y0 + 1, c) * fx;
                const float expected = (top * (1 - fy) + bottom * fy) * 255.0f;
                EXPECT_NEAR(Channel(x, y, c), expected, 2.5f) << x << "," << y << " channel " << c;
            }
        }
}

// One particle makes every texel its colour; the main pass then blends that
// colour over the scene with the render manager's state for the blend mode.
TEST_F(ParticleGradient2DRenderGLTest, BlendModeChoosesTheManagersBlendState)
{
    if (NoDevice())
        GTEST_SKIP();
    const Colour colour{0.8f, 0.4f, 0.2f, 1.0f};
    Evaluate({{9, 0.3f, -0.2f, colour}});
    struct Case
    {
        int32_t mode;
        const char* name;
        float (*blend)(float source, float alpha, float destination);
    };
    const Case cases[] = {
        {0, "linear", [](float s, float a, float d) { return s * a + d * (1.0f - a); }},
        {1, "additive", [](float s, float a, float d) { return std::min(s * a + d, 1.0f); }},
        {3, "multiply", [](float s, float, float d) { return s * d; }},
    };
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    m_renderer->m_alpha.m_currentValue = 0.5f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BindTarget(kTargetSize, kTargetSize, grey);
        m_renderer->m_blendMode = c.mode;
        m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
        ReadTarget();
        for (uint32_t ch = 0; ch < 3; ++ch)
        {
            const float expected = c.blend(colour[ch], 0.5f, 128.0f / 255.0f) * 255.0f;
            EXPECT_NEAR(Channel(5, 7, ch), expected, 1.5f) << ch;
            EXPECT_NEAR(Channel(30, 1, ch), expected, 1.5f) << ch;
        }
    }
}

// "Visible" below 0.001 skips the main pass; the texture is still made.
TEST_F(ParticleGradient2DRenderGLTest, InvisibleSkipsOnlyTheMainPass)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_visible.m_currentValue = 0.0009f;
    Evaluate(kTwoColours);
    EXPECT_EQ(ReadGradient().size(), size_t(kTexels * kTexels));
    m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
    ReadTarget();
    EXPECT_EQ(LitCount(), 0u);
    m_renderer->m_visible.m_currentValue = 0.001f;
    m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
    m_renderer->Render(m_ctx, ParticleGPURenderNode::kShadowPass);
    ReadTarget();
    EXPECT_GT(LitCount(), 0u);
}

// The texture follows the device's viewport, not the target bound.
TEST_F(ParticleGradient2DRenderGLTest, TextureSizeFollowsTheDeviceViewport)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float width, height;
        uint32_t texelsX, texelsY;
    };
    const Case cases[] = {{640, 360, 80, 45}, {33, 7, 5, 1}, {32, 32, 4, 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        m_renderDevice->m_viewport = Platform::Gpu::Viewport{0, 0, c.width, c.height, 0, 1};
        Evaluate(kTwoColours);
        D3D11::Texture* texture = m_renderer->GetGradientTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->m_desc.width, c.texelsX);
        EXPECT_EQ(texture->m_desc.height, c.texelsY);
        EXPECT_EQ(m_target->m_texture->m_desc.width, kTargetSize);
    }
}

// The active-particle list holds the particles alive, in the rendered
// emitters' mask and not fully transparent; the post-render job hands it
// back and the gradient texture stays until the next post-lighting job.
TEST_F(ParticleGradient2DRenderGLTest, ActiveListHoldsLiveVisibleParticlesOfTheMask)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUEmitterNode emitter;
    emitter.m_materialIndex = 1;
    m_renderer->m_renderedEmitters.AddNode(&emitter);
    const std::vector<GradientParticle> particles = {
        {0, 0.1f, 0.1f, {1, 1, 1, 1}},         {63, 0.1f, 0.1f, {1, 1, 1, 0.01f}},
        {64, 0.1f, 0.1f, {1, 1, 1, 1}},        {127, 0.1f, 0.1f, {1, 1, 1, 1}},
        {10, 0.1f, 0.1f, {1, 1, 1, 0.0f}},     {11, 0.1f, 0.1f, {1, 1, 1, 1}, 0.0f},
        {12, 0.1f, 0.1f, {1, 1, 1, 1}, -0.5f}, {13, 0.1f, 0.1f, {1, 1, 1, 1}},
    };
    m_particles[13].material = 2;
    Evaluate(particles);
    D3D11::StructuredBuffer* list = m_renderer->GetActiveParticleList();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(m_renderer->GetDrawArguments(), nullptr);
    const std::vector<uint32_t> arguments = Platform::Gpu::Test::ReadBufferAs<uint32_t>(
        m_device, m_context, m_renderer->GetDrawArguments()->GetArgumentBuffer());
    ASSERT_GE(arguments.size(), 1u);
    ASSERT_EQ(arguments[0], 4u);
    std::vector<uint32_t> listed = ReadBuffer<uint32_t>(list);
    listed.resize(4);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<uint32_t>{0, 63, 64, 127}));

    m_renderer->PostRender(m_ctx, m_manager.get());
    EXPECT_EQ(m_renderer->GetActiveParticleList(), nullptr);
    EXPECT_NE(m_renderer->GetGradientTexture(), nullptr);
    m_renderer->ResetState();
    EXPECT_EQ(m_renderer->GetGradientTexture(), nullptr);
    m_renderer->m_renderedEmitters.ClearNodes();
}

// Without particle state nothing is made or drawn.
TEST_F(ParticleGradient2DRenderGLTest, WithoutParticleStateNothingHappens)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->PostLightingRender(m_ctx, m_manager.get());
    EXPECT_EQ(m_renderer->GetGradientTexture(), nullptr);
    m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
    ReadTarget();
    EXPECT_EQ(LitCount(), 0u);
}

// A camera half a unit behind the origin, projecting straight: world x and
// y are the clip position.
class StraightCamera : public Scenegraph::Testing::TestCamera
{
public:
    void BuildProjection(float) override
    {
        m_view.SetTranslation(0.0f, 0.0f, 0.5f);
        m_projection = Core::Matrix();
    }
};

// The scene's own frame: the root steps, a point emitter emits at the
// origin, the scene's traversal queues the renderer's jobs and element, and
// the colour field covers the whole frame, corners included.
TEST_F(ParticleGradient2DRenderGLTest, ASceneFrameFillsTheScreenWithTheParticlesColour)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* frame = m_target.Get();
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
    Scene scene;
    StraightCamera camera;
    ParticleGPUNode root;
    ParticleGPUPrimitiveEmitterNode emitter;
    ParticleGPUGradient2DRenderNode renderer;
    for (Scenegraph::BaseNode* node : std::vector<Scenegraph::BaseNode*>{&scene.m_root, &root, &emitter, &renderer})
        node->SetEndTime(Scenegraph::Testing::kLongTime);
    emitter.m_emitterType = 6; // a point
    emitter.m_fadeInTime.m_value = 0.0f;
    emitter.m_lifeRandomness.m_value = 0.0f;
    scene.m_root.AddChild(&camera);
    scene.m_root.AddChild(&root);
    root.AddChild(&emitter);
    emitter.AddChild(&renderer);
    root.CreateRenderJobs(ParticleGPUNode::CapacityFromNumParticles(16));
    scene.RebuildTransformPaths();

    RenderContext ctx;
    ctx.m_outputWidth = kTargetSize;
    ctx.m_outputHeight = kTargetSize;
    for (int frameIndex = 0; frameIndex < 3; ++frameIndex)
    {
        ctx.m_time = 1.0f + float(frameIndex) / 60.0f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
    }
    ReadTarget();
    for (const auto& [x, y] : {std::pair{16u, 16u}, std::pair{0u, 0u}, std::pair{31u, 31u}, std::pair{0u, 31u}})
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_GT(Channel(x, y, c), 200) << x << "," << y << " channel " << c;
    EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    scene.m_root.ClearChildren();
    root.ClearChildren();
    emitter.ClearChildren();
}

} // namespace
} // namespace Halvenmark::Fwd
