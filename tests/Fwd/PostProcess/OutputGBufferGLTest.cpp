#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/FloatPixelTestSupport.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/PostProcess/ImageProcessing/OutputGBufferPostProcessNode.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::OutputGBufferGLTests {
namespace {

using Platform::Gpu::Format;
using Texel = std::array<float, 4>;

constexpr uint32_t kSize = 32;
constexpr Format kFormat = Format::R32G32B32A32_Float;
constexpr float kFar = 100.0f;

// Two objects on an empty background: A over columns 4..13, B over 18..27,
// both over rows 4..27. Each keeps its own colour, normal, specular colour,
// identifiers (stored as id / 256) and world position.
enum class Object
{
    kNone,
    kA,
    kB
};

Object ObjectAt(uint32_t x, uint32_t y)
{
    if (y < 4 || y >= 28)
        return Object::kNone;
    if (x >= 4 && x < 14)
        return Object::kA;
    if (x >= 18 && x < 28)
        return Object::kB;
    return Object::kNone;
}

struct Surface
{
    Texel colour;
    Texel normal;
    Texel specular;
    Texel position;
};

Surface SurfaceAt(uint32_t x, uint32_t y)
{
    switch (ObjectAt(x, y))
    {
    case Object::kA:
        return {{0.8f, 0.6f, 0.4f, 3.0f / 256.0f},
                {0.5f, 0.5f, 1.0f, 5.0f / 256.0f},
                {0.1f, 0.2f, 0.3f, 1.0f},
                {float(x), float(y), -kFar, 1.0f}};
    case Object::kB:
        return {{0.2f, 0.3f, 0.9f, 42.0f / 256.0f},
                {1.0f, 0.5f, 0.5f, 9.0f / 256.0f},
                {0.7f, 0.6f, 0.5f, 1.0f},
                {3.0f, 4.0f, -12.0f, 1.0f}};
    default:
        return {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    }
}

float Coverage(uint32_t x, uint32_t y)
{
    return SurfaceAt(x, y).colour[3] > 0.0f ? 1.0f : 0.0f;
}

class OutputGBufferGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_ctx.m_renderManager = &m_manager;
        m_manager.AddRenderLayer(&m_layer);
        m_manager.m_deferredRendering = true;
        m_ctx.m_currentRenderLayer = &m_layer;
        m_ctx.m_nearClip = 0.5f;
        m_ctx.m_farClip = kFar;
        m_ctx.m_view.SetIdentity();
        m_ctx.m_projection.SetIdentity();
        m_ctx.UpdateViewProjection();
        MakeGBuffer(m_layer);
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            m_context->ClearState();
            m_node.reset();
            for (RenderLayer* layer : {&m_layer, static_cast<RenderLayer*>(&m_texture.GetRenderLayer())})
            {
                layer->ReleaseTargets();
                layer->m_compositionBuffer.Reset();
            }
        }
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    void Fill(D3D11::RenderTargetLease& slot, const std::function<Texel(uint32_t, uint32_t)>& fill)
    {
        slot = Cache().LeaseRenderTarget(kSize, kSize, kFormat, 1);
        ASSERT_NE(slot.Get(), nullptr);
        std::vector<float> texels(size_t(kSize) * kSize * 4);
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
                std::memcpy(&texels[(size_t(y) * kSize + x) * 4], fill(x, y).data(), sizeof(Texel));
        m_context->UpdateSubresource(slot->m_texture->m_texture.Get(), 0, nullptr, texels.data(),
                                     kSize * sizeof(Texel), 0);
    }

    // The two objects' G-buffer; the layer's image a grey that no channel
    // gives.
    void MakeGBuffer(RenderLayer& layer)
    {
        Fill(layer.m_compositionBuffer, [](uint32_t, uint32_t) { return Texel{0.25f, 0.5f, 0.75f, 0.5f}; });
        Fill(layer.m_colourTarget, [](uint32_t x, uint32_t y) { return SurfaceAt(x, y).colour; });
        Fill(layer.m_normalTarget, [](uint32_t x, uint32_t y) { return SurfaceAt(x, y).normal; });
        Fill(layer.m_specularTarget, [](uint32_t x, uint32_t y) { return SurfaceAt(x, y).specular; });
        Fill(layer.m_worldPositionTarget, [](uint32_t x, uint32_t y) { return SurfaceAt(x, y).position; });
        layer.m_depthStencil = Cache().LeaseDepthStencil(kSize, kSize, Format::D32_Float, 1);
        ASSERT_NE(layer.m_depthStencil.Get(), nullptr);
        RenderLayer::ClearDepth(layer.m_depthStencil.Get());
    }

    OutputGBufferPostProcessNode& MakeNode(int32_t channel)
    {
        m_node = std::make_unique<OutputGBufferPostProcessNode>();
        m_node->m_channel = channel;
        return *m_node;
    }

    std::vector<Testing::Rgba> ReadAll(D3D11::RenderTarget& target)
    {
        return Testing::ToPixels(Read(*target.m_texture), size_t(kSize) * kSize);
    }

    // Every pixel of the layer's image against the expected texel.
    void ExpectImage(RenderLayer& layer, const std::function<Texel(uint32_t, uint32_t)>& want, float tolerance)
    {
        (void)Testing::ExpectPixels(
            ReadAll(*layer.m_compositionBuffer), kSize,
            [&](uint32_t x, uint32_t y) {
                const Texel w = want(x, y);
                return std::optional<Testing::Rgba>(Testing::Rgba{w[0], w[1], w[2], w[3]});
            },
            tolerance);
    }

    RenderManager m_manager;
    RenderContext m_ctx;
    RenderLayer m_layer;
    RenderToTextureNode m_texture;
    std::unique_ptr<OutputGBufferPostProcessNode> m_node;
};

TEST_F(OutputGBufferGLTest, NothingLinkedReplacesTheOwnLayersImageByTheChannel)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t channel;
        std::function<Texel(uint32_t, uint32_t)> want;
    };
    auto rgbWith = [](const Texel& t, float a) { return Texel{t[0], t[1], t[2], a}; };
    const Case cases[] = {
        {0, [&](uint32_t x, uint32_t y) { return rgbWith(SurfaceAt(x, y).normal, Coverage(x, y)); }},
        {2, [&](uint32_t x, uint32_t y) { return rgbWith(SurfaceAt(x, y).colour, Coverage(x, y)); }},
        {3, [&](uint32_t x, uint32_t y) { return rgbWith(SurfaceAt(x, y).specular, Coverage(x, y)); }},
        {5, [&](uint32_t x, uint32_t y) { return rgbWith(SurfaceAt(x, y).position, Coverage(x, y)); }},
        // White over geometry, black elsewhere, opaque.
        {6,
         [](uint32_t x, uint32_t y) {
             const float c = Coverage(x, y);
             return Texel{c, c, c, 1.0f};
         }},
        {7,
         [](uint32_t x, uint32_t y) {
             const float id = SurfaceAt(x, y).colour[3];
             return Texel{id, id, id, 1.0f};
         }},
        {8,
         [](uint32_t x, uint32_t y) {
             const float id = SurfaceAt(x, y).normal[3];
             return Texel{id, id, id, 1.0f};
         }},
        {10,
         [](uint32_t x, uint32_t y) {
             const std::array<float, 3> c = OutputGBufferPostProcessNode::FalseColour(SurfaceAt(x, y).normal[3]);
             return Texel{c[0], c[1], c[2], 1.0f};
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.channel);
        MakeGBuffer(m_layer);
        D3D11::RenderTarget* const before = m_layer.m_compositionBuffer.Get();
        MakeNode(c.channel).Execute(m_ctx, &m_manager);
        ASSERT_NE(m_layer.m_compositionBuffer.Get(), before) << "a new target becomes the image";
        ExpectImage(m_layer, c.want, 1e-5f);
    }
}

TEST_F(OutputGBufferGLTest, DistanceChannelsMeasureFromTheEye)
{
    if (NoDevice())
        GTEST_SKIP();
    // Object A lies on the far plane's distance straight ahead of an eye at
    // (x, y, 0); B at (3, 4, -12) is 13 away from the origin.
    auto distance = [](uint32_t x, uint32_t y, const Core::Vector3& eye) {
        const Texel p = SurfaceAt(x, y).position;
        const float d[3] = {p[0] - eye.x, p[1] - eye.y, p[2] - eye.z};
        return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    };
    for (int32_t channel : {4, 11})
    {
        SCOPED_TRACE(channel);
        const float scale = channel == 11 ? 1.0f / kFar : 1.0f;
        MakeGBuffer(m_layer);
        m_ctx.m_cameraPosition = Core::Vector3(0.0f, 0.0f, 0.0f);
        MakeNode(channel).Execute(m_ctx, &m_manager);
        ExpectImage(
            m_layer,
            [&](uint32_t x, uint32_t y) {
                const float d = distance(x, y, Core::Vector3(0.0f, 0.0f, 0.0f)) * scale;
                return Texel{d, d, d, Coverage(x, y)};
            },
            1e-4f);
    }
    // Normalised, a surface at the far distance is 1 and one beyond it more
    // than 1 (no clamp).
    MakeGBuffer(m_layer);
    m_ctx.m_cameraPosition = Core::Vector3(8.0f, 10.0f, 0.0f);
    MakeNode(11).Execute(m_ctx, &m_manager);
    const std::vector<Testing::Rgba> got = ReadAll(*m_layer.m_compositionBuffer);
    EXPECT_NEAR(got[10 * kSize + 8].r, 1.0f, 1e-5f);
    EXPECT_GT(got[10 * kSize + 4].r, 1.0f);
}

TEST_F(OutputGBufferGLTest, WithoutAPositionBufferTheDepthIsTakenBackThroughTheView)
{
    if (NoDevice())
        GTEST_SKIP();
    m_layer.m_worldPositionTarget.Reset();
    m_layer.m_depthStencil->Clear(0.25f);
    m_ctx.m_projection.SetScaling(1.0f / 3.0f, 1.0f / 1.5f, 1.0f);
    m_ctx.UpdateViewProjection();
    m_ctx.m_cameraPosition = Core::Vector3(0.0f, 0.0f, 0.0f);
    MakeNode(4).Execute(m_ctx, &m_manager);
    ExpectImage(
        m_layer,
        [](uint32_t x, uint32_t y) {
            const float px = ((float(x) + 0.5f) / kSize * 2.0f - 1.0f) * 3.0f;
            const float py = (1.0f - (float(y) + 0.5f) / kSize * 2.0f) * 1.5f;
            const float d = std::sqrt(px * px + py * py + 0.25f * 0.25f);
            return Texel{d, d, d, Coverage(x, y)};
        },
        1e-4f);
}

TEST_F(OutputGBufferGLTest, CameraSpaceNormalsTurnWithTheView)
{
    if (NoDevice())
        GTEST_SKIP();
    // A quarter turn about y, applied to row vectors as the view matrix is;
    // the background's stored 0 stands for the normal (-1, -1, -1).
    Core::Matrix view;
    view.SetRotationY(1.5707963267948966f);
    m_ctx.m_view = view;
    m_ctx.UpdateViewProjection();
    MakeNode(1).Execute(m_ctx, &m_manager);
    ExpectImage(
        m_layer,
        [&](uint32_t x, uint32_t y) {
            const Texel stored = SurfaceAt(x, y).normal;
            float n[3] = {stored[0] * 2.0f - 1.0f, stored[1] * 2.0f - 1.0f, stored[2] * 2.0f - 1.0f};
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            Texel out{0.0f, 0.0f, 0.0f, Coverage(x, y)};
            for (int c = 0; c < 3; ++c)
                n[c] /= len;
            for (int c = 0; c < 3; ++c)
                out[c] = (n[0] * view.m[0][c] + n[1] * view.m[1][c] + n[2] * view.m[2][c]) * 0.5f + 0.5f;
            return out;
        },
        1e-4f);
}

TEST_F(OutputGBufferGLTest, EachViewTileMeasuresFromItsOwnEyeAndTurnsByItsOwnView)
{
    if (NoDevice())
        GTEST_SKIP();
    // Two views side by side, 16 columns each: the left eye at the origin
    // with the identity view, the right one at (2, 0, 0) turned a quarter
    // about y.
    CameraViewSet& views = m_layer.m_viewSet;
    views.m_viewCount = 2;
    views.m_tileWidth = int32_t(kSize / 2);
    views.m_tileHeight = int32_t(kSize);
    const Core::Vector3 eyes[2] = {Core::Vector3(0.0f, 0.0f, 0.0f), Core::Vector3(2.0f, 0.0f, 0.0f)};
    for (int v = 0; v < 2; ++v)
    {
        views.m_eyePositions[v] = Core::Vector4(eyes[v], 1.0f);
        views.m_projections[v].SetIdentity();
        views.m_viewProjections[v].SetIdentity();
    }
    views.m_views[0].SetIdentity();
    views.m_views[1].SetRotationY(1.5707963267948966f);
    MakeNode(4).Execute(m_ctx, &m_manager);
    ExpectImage(
        m_layer,
        [&](uint32_t x, uint32_t y) {
            const Texel p = SurfaceAt(x, y).position;
            const Core::Vector3& eye = eyes[x < kSize / 2 ? 0 : 1];
            const float d = (Core::Vector3(p[0], p[1], p[2]) - eye).Length();
            return Texel{d, d, d, Coverage(x, y)};
        },
        1e-4f);

    MakeGBuffer(m_layer);
    MakeNode(1).Execute(m_ctx, &m_manager);
    ExpectImage(
        m_layer,
        [&](uint32_t x, uint32_t y) {
            const Core::Matrix& view = views.m_views[x < kSize / 2 ? 0 : 1];
            const Texel stored = SurfaceAt(x, y).normal;
            Core::Vector3 n(stored[0] * 2.0f - 1.0f, stored[1] * 2.0f - 1.0f, stored[2] * 2.0f - 1.0f);
            n = n / n.Length();
            Texel out{0.0f, 0.0f, 0.0f, Coverage(x, y)};
            for (int c = 0; c < 3; ++c)
                out[c] = (n.x * view.m[0][c] + n.y * view.m[1][c] + n.z * view.m[2][c]) * 0.5f + 0.5f;
            return out;
        },
        1e-4f);
}

TEST_F(OutputGBufferGLTest, FalseColoursFollowTheIdentifier)
{
    if (NoDevice())
        GTEST_SKIP();
    // One identifier per column: 0 .. 31; the CPU rule is checked against
    // the table's values in the CPU test.
    Fill(m_layer.m_colourTarget, [](uint32_t x, uint32_t) { return Texel{1.0f, 1.0f, 1.0f, float(x) / 256.0f}; });
    MakeNode(9).Execute(m_ctx, &m_manager);
    ExpectImage(
        m_layer,
        [](uint32_t x, uint32_t) {
            const std::array<float, 3> c = OutputGBufferPostProcessNode::FalseColour(float(x) / 256.0f);
            return Texel{c[0], c[1], c[2], 1.0f};
        },
        1e-5f);
}

TEST_F(OutputGBufferGLTest, ALinkedRenderToTextureLayerIsTheOneWritten)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderLayer& other = m_texture.GetRenderLayer();
    MakeGBuffer(other);
    D3D11::RenderTarget* const own = m_layer.m_compositionBuffer.Get();
    D3D11::RenderTarget* const before = other.m_compositionBuffer.Get();
    OutputGBufferPostProcessNode& node = MakeNode(6);
    node.m_renderLayer.AddNode(&m_texture);
    // Outside its time window the link gives no layer either.
    m_texture.m_endTime = 0;
    node.Execute(m_ctx, &m_manager);
    EXPECT_EQ(other.m_compositionBuffer.Get(), before);
    ASSERT_NE(m_layer.m_compositionBuffer.Get(), own);
    MakeGBuffer(m_layer);
    D3D11::RenderTarget* const ownAgain = m_layer.m_compositionBuffer.Get();

    m_texture.m_endTime = 1000000;
    node.Execute(m_ctx, &m_manager);
    EXPECT_EQ(m_layer.m_compositionBuffer.Get(), ownAgain) << "the chain's own layer is left alone";
    ASSERT_NE(other.m_compositionBuffer.Get(), before);
    ExpectImage(
        other,
        [](uint32_t x, uint32_t y) {
            const float c = Coverage(x, y);
            return Texel{c, c, c, 1.0f};
        },
        1e-5f);

    // A disabled link gives no layer: the own layer is written.
    m_texture.m_enabled = 0;
    D3D11::RenderTarget* const written = other.m_compositionBuffer.Get();
    node.Execute(m_ctx, &m_manager);
    EXPECT_EQ(other.m_compositionBuffer.Get(), written);
    EXPECT_NE(m_layer.m_compositionBuffer.Get(), ownAgain);
    m_texture.m_enabled = 1;
}

TEST_F(OutputGBufferGLTest, AnUnknownChannelOrAnInactiveNodeChangesNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t channel;
        float active;
    };
    const Case cases[] = {{12, 1.0f}, {-1, 1.0f}, {6, 0.05f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.channel);
        D3D11::RenderTarget* const before = m_layer.m_compositionBuffer.Get();
        OutputGBufferPostProcessNode& node = MakeNode(c.channel);
        node.m_active.m_currentValue = c.active;
        node.Execute(m_ctx, &m_manager);
        EXPECT_EQ(m_layer.m_compositionBuffer.Get(), before);
        ExpectImage(m_layer, [](uint32_t, uint32_t) { return Texel{0.25f, 0.5f, 0.75f, 0.5f}; }, 0.0f);
    }
}

TEST(OutputGBufferTest, FalseColourTableAndTechniques)
{
    struct Case
    {
        uint32_t id;
        std::array<float, 3> colour;
    };
    // The first colour in the six orders (2 and 4 alike); 42 starts the
    // table again one darkening step down.
    const Case cases[] = {
        {0, {1, 0, 0}},   {1, {0, 0, 1}},   {2, {0, 1, 0}},       {3, {0, 0, 1}},
        {4, {0, 1, 0}},   {5, {1, 0, 0}},   {6, {1, 0.5f, 0}},    {42, {0.88f, 0, 0}},
        {13, {0.25f, 0, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        const std::array<float, 3> got = OutputGBufferPostProcessNode::FalseColour(float(c.id) / 256.0f);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], c.colour[i], 1e-6f);
    }
    EXPECT_STREQ(OutputGBufferPostProcessNode::TechniqueOf(0), "CopyWorldNormal");
    EXPECT_STREQ(OutputGBufferPostProcessNode::TechniqueOf(11), "CopyNormalisedDepth");
    EXPECT_EQ(OutputGBufferPostProcessNode::TechniqueOf(12), nullptr);
    EXPECT_EQ(OutputGBufferPostProcessNode::TechniqueOf(-1), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd::OutputGBufferGLTests
