#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Temporal/TemporalAntialiasPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Scenegraph/Cameras/PanoramaCameraNode.h"

// The temporal resolve on the software rasteriser: without a history the
// frame passes as it is; with one it blends in at the softness's weight,
// inside the colour range of each pixel's neighbourhood. Multisampled layers
// resolve sample by sample; an orthographic view stores distances from its
// camera plane.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::TemporalAntialiasGLTests {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kSide = 16;

struct Texel
{
    float r, g, b, a;
};

class TemporalAntialiasGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_ctx.m_renderManager = &m_manager;
        m_manager.AddRenderLayer(&m_layer);
        m_ctx.m_currentRenderLayer = &m_layer;
        m_renderDevice->SetViewport(0, 0, kSide, kSide);
        // An orthographic camera whose empty depth buffer puts every pixel
        // on the near plane, 2 units from the camera plane: the history's
        // stored distance is 2, never the 0 that reads as no history.
        Core::MatrixOrthographic(m_ctx.m_projection, 16.0f, 16.0f, 2.0f, 10.0f);
        m_node = std::make_unique<TemporalAntialiasPostProcess>();
        m_node->m_softness.m_currentValue = 0.5f;
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            m_manager.ResetFrame();
            m_context->ClearState();
            m_node.reset();
            m_layer.ReleaseTargets();
            m_layer.m_compositionBuffer.Reset();
        }
        D3D11GLTest::TearDown();
    }

    // One resolve of the layer showing `texels`, read back.
    std::vector<Texel> Resolve(const std::vector<Texel>& texels)
    {
        m_layer.m_compositionBuffer =
            m_renderDevice->m_renderTargetCache->LeaseRenderTarget(kSide, kSide, Format::R32G32B32A32_Float, 1);
        std::vector<Texel> out(size_t(kSide) * kSide);
        if (!m_layer.m_compositionBuffer)
        {
            ADD_FAILURE() << "no layer image";
            return out;
        }
        m_context->UpdateSubresource(m_layer.m_compositionBuffer->m_texture->m_texture.Get(), 0, nullptr,
                                     texels.data(), kSide * sizeof(Texel), 0);
        m_node->Execute(m_ctx, &m_manager);
        return ReadTexels(*m_layer.m_compositionBuffer->m_texture);
    }

    std::vector<Texel> ReadTexels(D3D11::Texture& texture)
    {
        std::vector<Texel> out(size_t(kSide) * kSide);
        const std::vector<uint8_t> bytes = Read(texture);
        if (bytes.size() == out.size() * sizeof(Texel))
            std::memcpy(out.data(), bytes.data(), bytes.size());
        else
            ADD_FAILURE() << "read " << bytes.size() << " bytes";
        return out;
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // One resolve of a `samples`-sampled layer cleared to `grey`, averaged
    // back into one sample per pixel and read.
    std::vector<Texel> ResolveMultisampled(float grey, uint32_t samples)
    {
        std::vector<Texel> out(size_t(kSide) * kSide);
        m_layer.m_compositionBuffer = Cache().LeaseRenderTarget(kSide, kSide, Format::R32G32B32A32_Float, samples);
        if (!m_layer.m_compositionBuffer)
        {
            ADD_FAILURE() << "no layer image";
            return out;
        }
        m_layer.m_compositionBuffer->Clear(grey, grey, grey, 1.0f);
        m_node->Execute(m_ctx, &m_manager);
        EXPECT_EQ(m_layer.m_compositionBuffer->m_desc.sampleDesc.count, samples);
        D3D11::RenderTargetLease resolved = Cache().LeaseRenderTarget(kSide, kSide, Format::R32G32B32A32_Float, 1);
        if (!resolved)
        {
            ADD_FAILURE() << "no resolve target";
            return out;
        }
        m_context->ResolveSubresource(resolved->m_texture->m_texture.Get(), 0,
                                      m_layer.m_compositionBuffer->m_texture->m_texture.Get(), 0,
                                      Format::R32G32B32A32_Float);
        return ReadTexels(*resolved->m_texture);
    }

    // The history's stored eye distances (its half-float alpha).
    std::vector<float> HistoryDistances()
    {
        std::vector<float> out;
        D3D11::RenderTarget* const history = m_node->GetHistory();
        if (!history)
            return out;
        const std::vector<uint8_t> bytes = Read(*history->m_texture);
        std::vector<uint16_t> halves(bytes.size() / 2);
        std::memcpy(halves.data(), bytes.data(), halves.size() * 2);
        for (size_t i = 3; i < halves.size(); i += 4)
            out.push_back(HalfToFloat(halves[i]));
        return out;
    }

    static float HalfToFloat(uint16_t half)
    {
        const int exponent = (half >> 10) & 0x1f;
        const float mantissa = float(half & 0x3ff);
        const float sign = (half & 0x8000) ? -1.0f : 1.0f;
        if (exponent == 0)
            return sign * std::ldexp(mantissa, -24);
        return sign * std::ldexp(1024.0f + mantissa, exponent - 25);
    }

    std::unique_ptr<TemporalAntialiasPostProcess> m_node;
    RenderManager m_manager;
    RenderLayer m_layer;
    RenderContext m_ctx;
};

std::vector<Texel> Grey(float value)
{
    return std::vector<Texel>(size_t(kSide) * kSide, Texel{value, value, value, 1.0f});
}

// 0.2 and 0.8 in a checkerboard: every pixel's neighbourhood spans both.
std::vector<Texel> Checkerboard()
{
    std::vector<Texel> texels(size_t(kSide) * kSide);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
        {
            const float v = (x + y) % 2 == 0 ? 0.2f : 0.8f;
            texels[size_t(y) * kSide + x] = {v, v, v, 1.0f};
        }
    return texels;
}

TEST_F(TemporalAntialiasGLTest, TheFirstFrameHasNoHistoryAndPassesAsItIs)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::vector<Texel> in = Checkerboard();
    const std::vector<Texel> out = Resolve(in);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i].r, in[i].r, 1e-6f) << i;
    ASSERT_NE(m_node->GetHistory(), nullptr);
    EXPECT_EQ(m_node->GetHistory()->m_desc.format, Format::R16G16B16A16_Float);
}

// A grey history under a checkerboard: the history lies inside every
// pixel's range, so each pixel moves 0.875 of the way to it.
TEST_F(TemporalAntialiasGLTest, TheHistoryBlendsInAtTheSoftnessWeight)
{
    if (NoDevice())
        GTEST_SKIP();
    (void)Resolve(Grey(0.5f));
    const std::vector<Texel> in = Checkerboard();
    const std::vector<Texel> out = Resolve(in);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i].r, in[i].r + 0.875f * (0.5f - in[i].r), 2e-3f) << i;
}

TEST_F(TemporalAntialiasGLTest, AResetOrASizeChangeDropsTheHistory)
{
    if (NoDevice())
        GTEST_SKIP();
    (void)Resolve(Grey(0.5f));
    m_node->ResetState();
    EXPECT_EQ(m_node->GetHistory(), nullptr);
    const std::vector<Texel> in = Checkerboard();
    const std::vector<Texel> out = Resolve(in);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i].r, in[i].r, 1e-6f) << i;
}

// A 2x multisampled layer: the first frame passes each sample unchanged
// into 2x targets, the second blends every sample with the first's history,
// pulled into the uniform neighbourhood's box (0.2 up to 0.21).
TEST_F(TemporalAntialiasGLTest, AMultisampledLayerResolvesSampleBySample)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kSamples = 2;
    const std::vector<Texel> first = ResolveMultisampled(0.5f, kSamples);
    for (size_t i = 0; i < first.size(); ++i)
        ASSERT_NEAR(first[i].r, 0.5f, 1e-6f) << i;
    ASSERT_NE(m_node->GetHistory(), nullptr);
    EXPECT_EQ(m_node->GetHistory()->m_desc.sampleDesc.count, kSamples);

    const std::vector<Texel> second = ResolveMultisampled(0.2f, kSamples);
    const float expected = 0.2f + 0.875f * 0.01f;
    for (size_t i = 0; i < second.size(); ++i)
        ASSERT_NEAR(second[i].r, expected, 1e-4f) << i;
}

// The fixture's orthographic camera (16 x 16 units, near plane 2) stores 2
// everywhere, where a distance from the
// eye point would grow towards the corners (up to about 11.5).
TEST_F(TemporalAntialiasGLTest, AnOrthographicViewStoresDistancesFromItsCameraPlane)
{
    if (NoDevice())
        GTEST_SKIP();
    m_ctx.m_view = Core::Matrix();
    m_ctx.m_cameraPosition = Core::Vector3(0.0f, 0.0f, 0.0f);
    (void)Resolve(Grey(0.5f));
    const std::vector<float> distances = HistoryDistances();
    ASSERT_EQ(distances.size(), size_t(kSide) * kSide);
    for (size_t i = 0; i < distances.size(); ++i)
        ASSERT_NEAR(distances[i], 2.0f, 0.01f) << i;
}

// A perspective camera of 90 degrees (near plane 2) stores each pixel's
// distance from the eye point: 2 / cos of the pixel's angle off the axis,
// about 2.0 at the centre and 3.4 at the corners.
TEST_F(TemporalAntialiasGLTest, APerspectiveViewStoresDistancesFromItsEye)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::MatrixPerspectiveFov(m_ctx.m_projection, 1.5707963f, 1.0f, 2.0f, 10.0f);
    m_ctx.m_view = Core::Matrix();
    m_ctx.m_cameraPosition = Core::Vector3(0.0f, 0.0f, 0.0f);
    (void)Resolve(Grey(0.5f));
    const std::vector<float> distances = HistoryDistances();
    ASSERT_EQ(distances.size(), size_t(kSide) * kSide);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
        {
            const float qx = 2.0f * (2.0f * (float(x) + 0.5f) / kSide - 1.0f);
            const float qy = 2.0f * (1.0f - 2.0f * (float(y) + 0.5f) / kSide);
            const float expected = std::sqrt(qx * qx + qy * qy + 4.0f);
            ASSERT_NEAR(distances[size_t(y) * kSide + x], expected, 0.01f) << x << "," << y;
        }
}

// The distance a panorama camera's second eye stores for an orthographic
// view of 4 x 8 units whose surface lies on the near plane at 2: the eye's
// sideways shift h (the horizontal perpendicular of the surface point q)
// moves the surface by -x f h, f = clamp((c - |q|) falloff, -1, largest),
// and the eye by -x clamp(c falloff, -1, largest) h.
float Stereo360Distance(float u, float w, float interocular, float convergence, float largest)
{
    const float qx = 2.0f * (2.0f * u - 1.0f), qy = 4.0f * (1.0f - 2.0f * w), qz = 2.0f;
    const float f = std::clamp((convergence - std::sqrt(qx * qx + qy * qy + qz * qz)) * 0.1f, -1.0f, largest);
    const float g = std::clamp(convergence * 0.1f, -1.0f, largest);
    const float l = std::sqrt(qz * qz + qx * qx);
    const float hx = -qz / l, hz = qx / l;
    // Surface minus eye: the orthographic eye sits over the pixel on the
    // camera plane, leaving (0, 0, 2) and the two sideways shifts.
    const float k = interocular * (g - f);
    const float dx = k * hx, dz = 2.0f + k * hz;
    return std::sqrt(dx * dx + dz * dz);
}

// Seven views of 4 x 8 pixels, four to a row, of a panorama camera: views 0
// to 5 store the plane distance 2, view 6 (a second eye) the distance its
// sideways shifts give.
TEST_F(TemporalAntialiasGLTest, APanoramaSecondEyeViewShiftsSurfaceAndEye)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr int32_t kViews = 7;
    constexpr float kInterocular = 4.0f, kConvergence = 5.0f, kLargest = 1.0f;
    auto camera = std::make_unique<Scenegraph::PanoramaCameraNode>();
    camera->m_interoccularDistance.m_currentValue = kInterocular;
    camera->m_convergenceDistance.m_currentValue = kConvergence;
    camera->m_maxNearSeparation.m_currentValue = kLargest;
    m_ctx.m_camera = camera.get();
    m_ctx.m_view = Core::Matrix();
    CameraViewSet& views = m_layer.m_viewSet;
    views.m_viewCount = kViews;
    for (int32_t v = 0; v < kViews; ++v)
    {
        views.m_views[v] = Core::Matrix();
        Core::MatrixOrthographic(views.m_projections[v], 4.0f, 8.0f, 2.0f, 10.0f);
        views.m_viewports[v] = ViewRect{float(4 * (v % 4)), float(8 * (v / 4)), 4.0f, 8.0f, 0.0f, 1.0f};
        views.m_eyePositions[v] = Core::Vector4(0.0f, 0.0f, 0.0f, 1.0f);
    }
    (void)Resolve(Grey(0.5f));
    m_ctx.m_camera = nullptr;
    const std::vector<float> distances = HistoryDistances();
    ASSERT_EQ(distances.size(), size_t(kSide) * kSide);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
        {
            const int32_t view = int32_t(x / 4 + 4 * (y / 8));
            if (view >= kViews)
                continue; // never drawn
            const float u = (float(x % 4) + 0.5f) / 4.0f, w = (float(y % 8) + 0.5f) / 8.0f;
            const float expected =
                view >= 6 ? Stereo360Distance(u, w, kInterocular, kConvergence, kLargest) : 2.0f;
            ASSERT_NEAR(distances[size_t(y) * kSide + x], expected, 0.01f) << x << "," << y;
        }
}

} // namespace
} // namespace Halvenmark::Fwd::TemporalAntialiasGLTests
