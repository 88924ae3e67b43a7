#include "Fwd/Particles/Renderers/ParticleGPUBlobRenderNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "Fwd/Particles/LastReportCapture.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderPass.h"
#include "Scenegraph/Objects/LightDescription.h"
#include "Scenegraph/Graph/Node.h"

// The blob renderer on the software rasteriser: one particle written by the
// test, splatted into 16 x 16 buffers through an orthographic camera
// spanning -1..1, the buffers read back and the composite drawn over a
// coloured target; all compared with the same steps done on the CPU.

namespace Halvenmark::Fwd {
namespace {

constexpr uint32_t kBlobSystemCapacity = 64;
constexpr int32_t kTargetSize = 16;
// A particle of material size 1 with "Particle Size" 5 has radius 0.5; no
// pixel centre (odd multiples of 1/16) then lies on its rim.
constexpr float kBlobParticleSize = 5.0f;
constexpr double kRadius = 0.5;
constexpr double kParticleZ = 2.0;
constexpr double kFar = 1000.0;
const float kScene[4] = {0.2f, 0.4f, 0.6f, 1.0f};

using Image = std::vector<double>;

double PixelCentre(int32_t i)
{
    return (double(i) + 0.5) / kTargetSize * 2.0 - 1.0;
}

// The splat of one opaque particle at the origin: coverage, depth (far
// where nothing covers) and normal with the blend over the cleared normal
// buffer (0, 0, 1000, 0).
struct Splat
{
    Image coverage = Image(kTargetSize * kTargetSize, 0.0);
    Image depth = Image(kTargetSize * kTargetSize, kFar);
    Image normal[4] = {Image(kTargetSize * kTargetSize, 0.0), Image(kTargetSize * kTargetSize, 0.0),
                       Image(kTargetSize * kTargetSize, kFar), Image(kTargetSize * kTargetSize, 0.0)};
};

struct Blob
{
    double x, y, z;
};

// Particles of radius kRadius whose squares do not overlap on screen.
Splat SplatBlobs(const std::vector<Blob>& blobs, double alpha)
{
    Splat s;
    for (const Blob& b : blobs)
        for (int32_t y = 0; y < kTargetSize; ++y)
            for (int32_t x = 0; x < kTargetSize; ++x)
            {
                // Rows run down the target, view y up.
                const double px = (PixelCentre(x) - b.x) / kRadius;
                const double py = (-PixelCentre(y) - b.y) / kRadius;
                const double q = px * px + py * py;
                const double weight = alpha * std::max(1.0 - q, 0.0);
                if (weight < 1e-5)
                    continue;
                const double a = std::clamp(weight, 0.0, 1.0);
                const int32_t i = y * kTargetSize + x;
                s.coverage[i] = a;
                s.depth[i] = b.z + 0.707 * kRadius * std::sqrt(1.0 - 0.707 * q);
                const double length = std::sqrt(px * px + py * py + 1.0);
                const double n[3] = {px / length, py / length, 1.0 / length};
                for (int c = 0; c < 3; ++c)
                    s.normal[c][i] = n[c] * a + s.normal[c][i] * (1.0 - a);
                s.normal[3][i] = a;
            }
    return s;
}

Splat SplatOne(double alpha)
{
    return SplatBlobs({{0.0, 0.0, kParticleZ}}, alpha);
}

double Tent(int32_t dx, int32_t dy)
{
    return (1.0 - std::abs(dx) / 7.0) * (1.0 - std::abs(dy) / 7.0);
}

Image BlurDepth(const Image& depth, double cutoff)
{
    Image out(depth.size());
    for (int32_t y = 0; y < kTargetSize; ++y)
        for (int32_t x = 0; x < kTargetSize; ++x)
        {
            const double centre = depth[y * kTargetSize + x];
            double sum = 0.0, weights = 0.0;
            for (int32_t dy = -6; dy <= 6; ++dy)
                for (int32_t dx = -6; dx <= 6; ++dx)
                {
                    const int32_t tx = x + dx, ty = y + dy;
                    if (tx < 0 || ty < 0 || tx >= kTargetSize || ty >= kTargetSize)
                        continue;
                    const double d = depth[ty * kTargetSize + tx];
                    const double edge = (d - centre) * cutoff * 0.1;
                    const double w = Tent(dx, dy) * std::exp(-edge * edge);
                    sum += w * d;
                    weights += w;
                }
            out[y * kTargetSize + x] = weights < 0.001 ? 10000.0 : sum / (weights + 0.0001);
        }
    return out;
}

// The composite's shade at each pixel: the blurred normal, z held at 1,
// normalised, z turned round (the view is the identity), its y.
Image Shade(const Splat& s)
{
    Image out(s.coverage.size());
    for (int32_t y = 0; y < kTargetSize; ++y)
        for (int32_t x = 0; x < kTargetSize; ++x)
        {
            const int32_t i = y * kTargetSize + x;
            double sum[4] = {s.normal[0][i] * s.normal[3][i], s.normal[1][i] * s.normal[3][i],
                             s.normal[2][i] * s.normal[3][i], s.normal[3][i] * s.normal[3][i]};
            double weights = s.normal[3][i];
            for (int32_t dy = -6; dy <= 6; ++dy)
                for (int32_t dx = -6; dx <= 6; ++dx)
                {
                    const int32_t tx = x + dx, ty = y + dy;
                    if (tx < 0 || ty < 0 || tx >= kTargetSize || ty >= kTargetSize)
                        continue;
                    const int32_t j = ty * kTargetSize + tx;
                    const double w = Tent(dx, dy) * s.normal[3][j];
                    for (int c = 0; c < 4; ++c)
                        sum[c] += w * s.normal[c][j];
                    weights += w;
                }
            double n[3] = {0.0, 0.0, 1.0};
            if (weights >= 0.001)
                for (int c = 0; c < 3; ++c)
                    n[c] = sum[c] / (weights + 0.0001);
            n[2] = std::min(n[2], 1.0);
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            out[i] = std::clamp(n[1] / length, 0.0, 1.0);
        }
    return out;
}

float HalfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h >> 15) << 31;
    const int32_t exponent = (h >> 10) & 0x1f;
    const uint32_t mantissa = h & 0x3ff;
    float value;
    if (exponent == 0)
        value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? NAN : INFINITY;
    else
        value = std::ldexp(float(mantissa | 0x400), exponent - 25);
    return sign ? -value : value;
}

class ParticleBlobRenderGLTest : public Test::ParticleRenderGLTest
{
protected:
    void SetUp() override
    {
        ParticleRenderGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_renderer = std::make_unique<ParticleGPUBlobRenderNode>();
        ASSERT_NE(m_renderer->GetBuiltInShader(), nullptr);
        ASSERT_EQ(m_renderer->GetBuiltInShader()->GetLastError(), "");
        m_renderer->m_particleSize.m_currentValue = kBlobParticleSize;
        m_renderer->m_alphaScale.m_currentValue = 1.0f;
        m_ctx.m_outputWidth = kTargetSize;
        m_ctx.m_outputHeight = kTargetSize;
        MakeSystem(kBlobSystemCapacity);
        BindTarget(kTargetSize, kTargetSize, kScene);
    }

    void TearDown() override
    {
        m_renderer.reset();
        ParticleRenderGLTest::TearDown();
    }

    // The frame's two steps: the buffers after lighting, the composite in
    // the main pass over the scene colour.
    void Frame()
    {
        UploadParticles();
        m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
        m_renderer->PostLightingRender(m_ctx, m_manager.get());
        BindTarget(kTargetSize, kTargetSize, kScene);
        m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
        ReadTarget();
    }

    std::vector<float> ReadDepth()
    {
        D3D11::RenderTarget* target = m_renderer->GetDepthTarget();
        EXPECT_NE(target, nullptr);
        if (!target)
            return {};
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        std::vector<float> out(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    }

    std::vector<float> ReadColourAlpha()
    {
        D3D11::RenderTarget* target = m_renderer->GetColourTarget();
        EXPECT_NE(target, nullptr);
        if (!target)
            return {};
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        std::vector<float> out(bytes.size() / 8);
        for (size_t i = 0; i < out.size(); ++i)
        {
            uint16_t h;
            std::memcpy(&h, bytes.data() + i * 8 + 6, 2);
            out[i] = HalfToFloat(h);
        }
        return out;
    }

    std::unique_ptr<ParticleGPUBlobRenderNode> m_renderer;
};

// The splat's coverage, the depth blur (a plain tent with "Blob Cutoff" 0,
// edge-aware above) and the composite: grey shade from above at alpha
// (coverage - cutoff) x "Alpha Scale" over the scene, which pixels without
// coverage keep whatever the scale.
TEST_F(ParticleBlobRenderGLTest, BuffersAndCompositeFollowTheSplatAndBlur)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float cutoff;
        float alphaScale;
    };
    const Case cases[] = {{0.0f, 1.0f}, {0.0f, 0.5f}, {0.0f, 1000.0f}, {0.3f, 2.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "cutoff " << c.cutoff << " scale " << c.alphaScale);
        m_renderer->m_blobCutoff.m_currentValue = c.cutoff;
        m_renderer->m_alphaScale.m_currentValue = c.alphaScale;
        Place(7, 0.0f, 0.0f, float(kParticleZ));
        Frame();
        // The test support writes a shaded colour of one: alpha x 1.
        const Splat splat = SplatOne(1.0);
        const std::vector<float> coverage = ReadColourAlpha();
        ASSERT_EQ(coverage.size(), size_t(kTargetSize * kTargetSize));
        for (int32_t i = 0; i < kTargetSize * kTargetSize; ++i)
            EXPECT_NEAR(coverage[i], splat.coverage[i], 2e-3) << "coverage " << i;
        const Image expectedDepth = BlurDepth(splat.depth, c.cutoff);
        const std::vector<float> depth = ReadDepth();
        ASSERT_EQ(depth.size(), size_t(kTargetSize * kTargetSize));
        for (int32_t i = 0; i < kTargetSize * kTargetSize; ++i)
            EXPECT_NEAR(depth[i], expectedDepth[i], 1e-3 * std::max(1.0, expectedDepth[i])) << "depth " << i;

        const Image shade = Shade(splat);
        for (int32_t y = 0; y < kTargetSize; ++y)
            for (int32_t x = 0; x < kTargetSize; ++x)
            {
                const int32_t i = y * kTargetSize + x;
                const double alpha = std::clamp((splat.coverage[i] - c.cutoff) * c.alphaScale, 0.0, 1.0);
                for (uint32_t channel = 0; channel < 3; ++channel)
                {
                    const double expected = shade[i] * alpha + kScene[channel] * (1.0 - alpha);
                    EXPECT_NEAR(Channel(x, y, channel), expected * 255.0, 3.0) << x << ", " << y << " ch " << channel;
                }
            }
        // Uncovered corners keep the scene exactly.
        EXPECT_NEAR(Channel(0, 0, 2), kScene[2] * 255.0f, 1.0);
        EXPECT_EQ(m_renderer->GetShadowMap(), nullptr);
    }
}

// Only the first linked light, of kind 2 and with shadows on, gets a shadow
// map; any other case composites unshadowed with an identity transform.
TEST_F(ParticleBlobRenderGLTest, OnlyAShadowedSpotLightLinkedFirstMakesAShadowMap)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node lightNode, otherNode;
    struct Case
    {
        const char* name;
        bool linked;
        int32_t type;
        int32_t shadowed;
        Scenegraph::Node* node;
        bool shadowMap;
    };
    const Case cases[] = {
        {"no link", false, 2, 1, &lightNode, false},
        {"other kind", true, 1, 1, &lightNode, false},
        {"no shadows", true, 2, 0, &lightNode, false},
        {"record of another light", true, 2, 1, &otherNode, false},
    };
    Place(7, 0.0f, 0.0f, float(kParticleZ));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_renderer->m_affectingLights.ClearNodes();
        if (c.linked)
            m_renderer->m_affectingLights.AddNode(&lightNode);
        m_ctx.m_lightList.Clear();
        Scenegraph::LightDescription light;
        light.m_lightType = c.type;
        light.m_shadowed = c.shadowed;
        light.m_lightNode = c.node;
        light.m_view.SetIdentity();
        light.m_view.SetIdentity();
    light.m_view.SetTranslation(0.0f, 0.0f, 3.0f);
        light.m_projection.SetOrthographic(4.0f, 4.0f, -10.0f, 10.0f);
        m_ctx.m_lightList.Add(light);
        Frame();
        EXPECT_EQ(m_renderer->GetShadowMap() != nullptr, c.shadowMap);
        const Core::Matrix& transform = m_renderer->GetShadowTransform();
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_FLOAT_EQ(transform.m[r][k], r == k ? 1.0f : 0.0f);
        // Unshadowed composite: lit from above, the upper half is the
        // brighter.
        EXPECT_GT(Channel(8, 5, 0), Channel(8, 10, 0) + 5);
    }
    m_renderer->m_affectingLights.ClearNodes();
    m_ctx.m_lightList.Clear();
}

TEST_F(ParticleBlobRenderGLTest, AShadowedSpotLightSplatsTheMapAndShadesThroughIt)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node lightNode;
    m_renderer->m_affectingLights.AddNode(&lightNode);
    Scenegraph::LightDescription light;
    light.m_lightType = ParticleGPUBlobRenderNode::kShadowLightType;
    light.m_shadowed = 1;
    light.m_lightNode = &lightNode;
    light.m_view.SetIdentity();
    light.m_view.SetTranslation(0.0f, 0.0f, 3.0f);
    light.m_projection.SetOrthographic(4.0f, 4.0f, -10.0f, 10.0f);
    m_ctx.m_lightList.Add(light);
    Place(7, 0.0f, 0.0f, float(kParticleZ));
    Frame();
    ASSERT_NE(m_renderer->GetShadowMap(), nullptr);
    EXPECT_EQ(m_renderer->GetShadowMap()->m_desc.width, ParticleGPUBlobRenderNode::kShadowMapSize);
    const Core::Matrix expected = light.m_view * light.m_projection;
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(m_renderer->GetShadowTransform().m[r][k], expected.m[r][k]);
    // The shadowed composite still leaves uncovered pixels alone.
    EXPECT_NEAR(Channel(0, 0, 2), kScene[2] * 255.0f, 1.0);
    m_renderer->m_affectingLights.ClearNodes();
    m_ctx.m_lightList.Clear();
}

// The light's map at one texel: the particles splatted from the light's
// view (nearest wins, far where none covers), blurred as the depth is (tent
// weights falling with the depth step times "Blob Cutoff"); `ambiguous`
// when a tap sits on a rim.
double BlurredShadowDepth(const std::vector<Blob>& blobs, const Core::Matrix& view, const Core::Matrix& projection,
                          double cutoff, int32_t tx, int32_t ty, bool& ambiguous)
{
    constexpr int32_t kMap = int32_t(ParticleGPUBlobRenderNode::kShadowMapSize);
    struct Seen
    {
        double x, y, z, halfX, halfY;
    };
    std::vector<Seen> seen;
    for (const Blob& b : blobs)
    {
        const double p[4] = {b.x, b.y, b.z, 1.0};
        double v[3] = {};
        for (int k = 0; k < 3; ++k)
            for (int r = 0; r < 4; ++r)
                v[k] += p[r] * view.m[r][k];
        seen.push_back({v[0] * projection.m[0][0] / v[2], v[1] * projection.m[1][1] / v[2], v[2],
                        kRadius * projection.m[0][0] / v[2], kRadius * projection.m[1][1] / v[2]});
    }
    auto splatAt = [&](int32_t u, int32_t v) {
        const double cx = (u + 0.5) / kMap * 2.0 - 1.0;
        const double cy = 1.0 - (v + 0.5) / kMap * 2.0;
        double d = kFar;
        for (const Seen& b : seen)
        {
            const double px = (cx - b.x) / b.halfX, py = (cy - b.y) / b.halfY;
            const double q = px * px + py * py;
            if (std::fabs(q - 1.0) < 0.002)
                ambiguous = true;
            if (1.0 - q >= 1e-5)
                d = std::min(d, b.z + 0.707 * kRadius * std::sqrt(1.0 - q));
        }
        return d;
    };
    const double centre = splatAt(tx, ty);
    double sum = 0.0, weights = 0.0;
    for (int32_t dy = -6; dy <= 6; ++dy)
        for (int32_t dx = -6; dx <= 6; ++dx)
        {
            const int32_t u = tx + dx, v = ty + dy;
            if (u < 0 || v < 0 || u >= kMap || v >= kMap)
                continue;
            const double d = splatAt(u, v);
            const double edge = (d - centre) * cutoff * 0.1;
            const double w = Tent(dx, dy) * std::exp(-edge * edge);
            sum += w * d;
            weights += w;
        }
    return weights < 0.001 ? 10000.0 : sum / (weights + 0.0001);
}

// The shadowed composite: each pixel's position rebuilt from the blob depth
// (the camera's inverse projection scale, its view inverse), looked up in
// the light's map and shaded by e^(1.2 min(map depth - w, 0)) and the map's
// edge fade. A second particle off to the side sits between the light and
// the first, so the first's pixels fall in its shadow.
TEST_F(ParticleBlobRenderGLTest, ShadowedCompositeShadesByTheLightsMap)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::vector<Blob> blobs = {{0.0, 0.0, kParticleZ}, {-1.0, 0.0, 1.0}};
    // An edge-aware blur keeps the far background out of the blobs' depth,
    // so positions rebuilt from it lie on the blobs.
    constexpr double kCutoff = 0.5, kAlphaScale = 2.0;
    m_renderer->m_blobCutoff.m_currentValue = float(kCutoff);
    m_renderer->m_alphaScale.m_currentValue = float(kAlphaScale);
    Scenegraph::Node lightNode;
    m_renderer->m_affectingLights.AddNode(&lightNode);
    Scenegraph::LightDescription light;
    light.m_lightType = ParticleGPUBlobRenderNode::kShadowLightType;
    light.m_shadowed = 1;
    light.m_lightNode = &lightNode;
    light.m_view.LookAt(Core::Vector3(0.0f, 0.0f, float(kParticleZ)), Core::Vector3(-3.0f, 0.0f, -1.0f),
                        Core::Vector3(0.0f, 1.0f, 0.0f));
    Core::MatrixPerspectiveFov(light.m_projection, 1.2f, 1.0f, 0.1f, 100.0f);
    m_ctx.m_lightList.Add(light);
    Place(7, 0.0f, 0.0f, float(kParticleZ));
    Place(8, -1.0f, 0.0f, 1.0f);
    Frame();
    ASSERT_NE(m_renderer->GetShadowMap(), nullptr);
    const std::vector<float> depth = ReadDepth();
    ASSERT_EQ(depth.size(), size_t(kTargetSize * kTargetSize));
    const Splat splat = SplatBlobs(blobs, 1.0);
    const Image shade = Shade(splat);
    const Core::Matrix transform = light.m_view * light.m_projection;
    // The test camera is orthographic 2 x 2: inverse projection scale 1.
    uint32_t compared = 0, darkened = 0;
    for (int32_t y = 0; y < kTargetSize; ++y)
        for (int32_t x = 0; x < kTargetSize; ++x)
        {
            const int32_t i = y * kTargetSize + x;
            const double d = depth[i];
            const double ndcX = (x + 0.5) / kTargetSize * 2.0 - 1.0;
            const double ndcY = 1.0 - (y + 0.5) / kTargetSize * 2.0;
            const double world[4] = {ndcX * d, ndcY * d, d, 1.0};
            double l[4] = {};
            for (int k = 0; k < 4; ++k)
                for (int r = 0; r < 4; ++r)
                    l[k] += world[r] * transform.m[r][k];
            const double cx = l[0] / l[3] * 0.5 + 0.5;
            const double cy = 1.0 - (l[1] / l[3] * 0.5 + 0.5);
            constexpr int32_t kMap = int32_t(ParticleGPUBlobRenderNode::kShadowMapSize);
            const int32_t tx = std::clamp(int32_t(cx * kMap), 0, kMap - 1);
            const int32_t ty = std::clamp(int32_t(cy * kMap), 0, kMap - 1);
            bool ambiguous = std::fabs(cx * kMap - std::round(cx * kMap)) < 0.01 ||
                             std::fabs(cy * kMap - std::round(cy * kMap)) < 0.01;
            const double alpha = std::clamp((splat.coverage[i] - kCutoff) * kAlphaScale, 0.0, 1.0);
            if (alpha <= 0.0)
                continue;
            const double shadowDepth =
                BlurredShadowDepth(blobs, light.m_view, light.m_projection, kCutoff, tx, ty, ambiguous);
            if (ambiguous)
                continue;
            const double ex = 2.0 * cx - 1.0, ey = 2.0 * cy - 1.0;
            const double f = std::max(1.0 - (ex * ex + ey * ey), 0.0);
            const double occlusion = std::exp(1.2 * std::min(shadowDepth - l[3], 0.0));
            const double expected = shade[i] * occlusion * f * alpha + kScene[0] * (1.0 - alpha);
            EXPECT_NEAR(Channel(x, y, 0), expected * 255.0, 1.5) << x << ", " << y;
            ++compared;
            darkened += shade[i] * f > 0.02 && occlusion < 0.5 ? 1 : 0;
        }
    EXPECT_GE(compared, 20u);
    EXPECT_GT(darkened, 2u);
    m_renderer->m_affectingLights.ClearNodes();
    m_ctx.m_lightList.Clear();
}

// The composite writes the blob's depth projected by the camera and tests
// it less-than against the scene's depth without writing it: scene depth
// nearer than the blob (view z 2.35, depth 0.6175) hides the blob.
TEST_F(ParticleBlobRenderGLTest, CompositeIsDepthTestedAtTheBlobsProjectedDepth)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_blobCutoff.m_currentValue = 0.5f;
    m_renderer->m_alphaScale.m_currentValue = 2.0f;
    Place(7, 0.0f, 0.0f, float(kParticleZ));
    UploadParticles();
    m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
    m_renderer->PostLightingRender(m_ctx, m_manager.get());
    for (float sceneDepth : {0.5f, 0.7f})
    {
        SCOPED_TRACE(sceneDepth);
        BindTarget(kTargetSize, kTargetSize, kScene);
        auto depth = Core::MakeRefAdopted(new D3D11::DepthStencil);
        ASSERT_TRUE(depth->Create(kTargetSize, kTargetSize, Platform::Gpu::Format::D24_Unorm_S8_Uint, 1));
        m_context->ClearDepthStencilView(depth->m_depthStencilView.Get(), 1u, sceneDepth, 0);
        Platform::Gpu::RenderTargetView* views[] = {m_target->m_renderTargetView.Get()};
        m_context->OMSetRenderTargets(1, views, depth->m_depthStencilView.Get());
        m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
        m_context->OMSetRenderTargets(1, views, nullptr);
        ReadTarget();
        const bool hidden = sceneDepth < 0.6f;
        EXPECT_EQ(std::fabs(Channel(8, 7, 0) - kScene[0] * 255.0f) <= 1.0f, hidden);
        EXPECT_EQ(Channel(8, 7, 0) < kScene[0] * 255.0f - 20.0f, !hidden);
        // Uncovered pixels stay whatever the depth.
        EXPECT_NEAR(Channel(0, 0, 0), kScene[0] * 255.0f, 1.0);
    }
}

// Last frame's buffers go back to the cache when the next are taken: the
// cache holds the same number of entries from the second frame on.
// Two blobs over one another, the near one in the lower slot: the splat
// draws them far to near, so the near blob's colour lies over the far one's
// where both cover, whatever their slots.
TEST_F(ParticleBlobRenderGLTest, TheNearBlobIsBlendedOverTheFarOne)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        float nearZ, farZ;
        uint32_t nearSlot, farSlot;
    };
    for (const Case& c : {Case{"near in the lower slot", 1.0f, 3.0f, 2, 9}, Case{"near in the higher slot", 1.0f, 3.0f, 9, 2}})
    {
        SCOPED_TRACE(c.name);
        for (auto& p : m_particles)
            p.position.w = 0.0f;
        Place(c.nearSlot, 0.0f, 0.0f, c.nearZ);
        Place(c.farSlot, 0.0f, 0.0f, c.farZ);
        UploadParticles();
        // Near green, far red, both opaque.
        std::vector<uint32_t> shaded(m_particles.size() * 2);
        const float white[4] = {1, 1, 1, 1}, green[4] = {0, 1, 0, 1}, red[4] = {1, 0, 0, 1};
        for (size_t i = 0; i < m_particles.size(); ++i)
            ShaderStructures::PackHalf4(i == c.nearSlot ? green : (i == c.farSlot ? red : white), &shaded[i * 2]);
        Upload(m_buffers->m_shadedColour, shaded);
        m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
        m_renderer->PostLightingRender(m_ctx, m_manager.get());
        D3D11::RenderTarget* target = m_renderer->GetColourTarget();
        ASSERT_NE(target, nullptr);
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        // Pixel (8, 8), next to the centre: the weight is 1 - 2 (1/16 / 0.5)^2.
        const size_t texel = size_t(8 * kTargetSize + 8) * 8;
        float rgb[3];
        for (int channel = 0; channel < 3; ++channel)
        {
            uint16_t h;
            std::memcpy(&h, bytes.data() + texel + channel * 2, 2);
            rgb[channel] = HalfToFloat(h);
        }
        const double a = 1.0 - 2.0 * (1.0 / 16.0 / kRadius) * (1.0 / 16.0 / kRadius);
        EXPECT_NEAR(rgb[1], a, 2e-3);
        EXPECT_NEAR(rgb[0], a * (1.0 - a), 2e-3);
        EXPECT_NEAR(rgb[2], 0.0, 1e-3);
    }
}

TEST_F(ParticleBlobRenderGLTest, BuffersAreReplacedEachFrameNotAccumulated)
{
    if (NoDevice())
        GTEST_SKIP();
    Place(7, 0.0f, 0.0f, float(kParticleZ));
    Frame();
    D3D11::RenderTargetCache* cache = RenderCache();
    ASSERT_NE(cache, nullptr);
    Frame();
    const uint64_t bytes = cache->GetTotalKilobytes();
    Frame();
    Frame();
    EXPECT_EQ(cache->GetTotalKilobytes(), bytes);
    m_renderer->ReleaseTargets();
    EXPECT_EQ(m_renderer->GetColourTarget(), nullptr);
}

TEST_F(ParticleBlobRenderGLTest, NothingIsDrawnWhenInvisibleOrWithoutBuffers)
{
    if (NoDevice())
        GTEST_SKIP();
    Place(7, 0.0f, 0.0f, float(kParticleZ));
    UploadParticles();
    m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
    // No buffers yet: nothing.
    m_renderer->Render(m_ctx, ParticleGPURenderNode::kMainPass);
    ReadTarget();
    EXPECT_NEAR(Channel(8, 8, 0), kScene[0] * 255.0f, 1.0);
    m_renderer->m_visible.m_currentValue = 0.0009f;
    Frame();
    EXPECT_NEAR(Channel(8, 8, 0), kScene[0] * 255.0f, 1.0);
    // The shadow pass draws nothing and takes part only with cast shadows.
    EXPECT_FALSE(m_renderer->RendersInPass(ParticleGPURenderNode::kShadowPass));
    m_renderer->m_castShadows = 1;
    EXPECT_TRUE(m_renderer->RendersInPass(ParticleGPURenderNode::kShadowPass));
    m_renderer->m_visible.m_currentValue = 1.0f;
    BindTarget(kTargetSize, kTargetSize, kScene);
    m_renderer->Render(m_ctx, ParticleGPURenderNode::kShadowPass);
    ReadTarget();
    EXPECT_NEAR(Channel(8, 8, 0), kScene[0] * 255.0f, 1.0);
}

// The frame's own road: submission queues the jobs and the element, the
// post-lighting job sorts and splats, the element composites.
TEST_F(ParticleBlobRenderGLTest, TheFrameDrawsThroughTheJobsAndTheRenderElement)
{
    if (NoDevice())
        GTEST_SKIP();
    Place(7, 0.0f, 0.0f, float(kParticleZ));
    UploadParticles();
    m_manager->ResetFrame();
    Fwd::RenderPass* mainPass = m_manager->GetOrCreateRenderPass(ParticleGPURenderNode::kMainPass);
    ASSERT_NE(mainPass, nullptr);
    m_renderer->SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(m_renderer->m_shader, m_renderer->GetBuiltInShader());
    ASSERT_EQ(m_manager->m_particleElements.GetCount(), 1);
    ASSERT_EQ(mainPass->m_preJobs.GetCount(), 1);
    EXPECT_NE(dynamic_cast<ParticleGPUBlobPostLightingRender*>(mainPass->m_preJobs[0]), nullptr);
    m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
    mainPass->m_preJobs[0]->Execute(m_ctx, m_manager.get());
    ASSERT_NE(m_renderer->GetColourTarget(), nullptr);
    auto* element = static_cast<GPUParticleRenderElement*>(m_manager->m_particleElements[0]);
    BindTarget(kTargetSize, kTargetSize, kScene);
    element->Draw(m_ctx, m_manager.get(), ParticleGPURenderNode::kMainPass);
    ReadTarget();
    // Covered and lit from above at the top of the blob.
    EXPECT_GT(Channel(8, 5, 0), Channel(8, 10, 0) + 5);
    EXPECT_NEAR(Channel(0, 0, 0), kScene[0] * 255.0f, 1.0);
    m_manager->ResetFrame();
}

using Test::Capture;
using Test::g_captured;

TEST(ParticleBlobRenderNodeTest, AMissingPreRenderJobIsReportedAndTheFrameSkipped)
{
    ParticleGPUBlobRenderNode renderer;
    renderer.m_preRender = nullptr;
    RenderManager manager;
    RenderContext ctx;
    g_captured = {};
    ASSERT_TRUE(Core::AddLogHandler(&Capture));
    renderer.SubmitRenderJobs(ctx, &manager);
    Core::RemoveLogHandler(&Capture);
    EXPECT_EQ(g_captured.condition, "m_preRender");
    EXPECT_EQ(g_captured.file, "ParticleGPUBlobRenderNode");
    EXPECT_EQ(g_captured.line, 151);
    EXPECT_EQ(manager.m_particleElements.GetCount(), 0);
}

TEST(ParticleBlobRenderNodeTest, InputsEnvelopesAndType)
{
    ParticleGPUBlobRenderNode renderer;
    EXPECT_EQ(renderer.GetNodeTypeId(), ParticleGPURenderNode().GetNodeTypeId());
    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(renderer.GetInputs(inputs, 8), 2);
    EXPECT_STREQ(inputs[0]->GetName(), "Affecting Lights");
    EXPECT_STREQ(inputs[1]->GetName(), "Rendered Emitters");
    Core::Envelope* envelopes[64] = {};
    const int32_t count = renderer.GetEnvelopes(envelopes, 64);
    ASSERT_GE(count, 6);
    const Core::Envelope* expected[] = {&renderer.m_particleAlpha, &renderer.m_particleSize, &renderer.m_visible,
                                        &renderer.m_depthBias,     &renderer.m_blobCutoff,   &renderer.m_alphaScale};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(envelopes[count - 6 + i], expected[i]) << i;
    EXPECT_FLOAT_EQ(renderer.m_alphaScale.m_currentValue, 0.0f);
    EXPECT_EQ(renderer.m_castShadows, 0);
}

} // namespace
} // namespace Halvenmark::Fwd
