#include "Fwd/Layers/RenderToSurfacesNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/FloatPixelTestSupport.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Cameras/CameraNode.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kLayerSize = 32;
constexpr uint32_t kViewSize = 16;
constexpr float kSurfaceDepth = 4.0f;

using Testing::Rgba;

// One sample of the main layer's test G-buffer.
struct Surface
{
    float x, y, z;
    float colourAlpha; // 0: no surface
    Rgba composite;
};

// The main layer: a wall at z = 4 facing the cameras, x from -6 to 9.5 and
// y from -3 to 3 across the target. Two columns hold no surface, one
// column a composite of alpha 0, the rest alternate alpha 1 and 0.5.
Surface SurfaceAt(uint32_t px, uint32_t py)
{
    Surface s;
    s.x = -6.0f + 0.5f * float(px);
    s.y = 3.0f - 6.0f * (float(py) + 0.5f) / float(kLayerSize);
    s.z = kSurfaceDepth;
    s.colourAlpha = (px == 5 || px == 20) ? 0.0f : 1.0f;
    const float alpha = px == 9 ? 0.0f : (py % 2 == 0 ? 1.0f : 0.5f);
    s.composite = {0.2f, 0.3f, 0.4f, alpha};
    return s;
}

// The rendered views: red and green are the texture coordinates of the
// texel centre, so a bilinear read inside returns its coordinates.
Rgba ViewTexel(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    return {(float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height), 0.5f, 1.0f};
}

struct View
{
    Core::Matrix viewProjection;
    Core::Vector4 eye;
};

// The projection of the views onto one sample, computed on the CPU;
// nothing where a view's image edge is too near for the filtered read to
// be certain.
// The views' colour at texture coordinates (u, v); by default ViewTexel's.
using ViewColour = std::function<Rgba(float, float)>;

Rgba CoordinatesColour(float u, float v)
{
    return {u, v, 0.5f, 1.0f};
}

std::optional<Rgba> ExpectedProjection(const Surface& s, const std::vector<View>& views,
                                       const ViewColour& colourAt = CoordinatesColour)
{
    const Rgba c = s.composite;
    if (s.colourAlpha <= 0.0f)
        return c;
    const float n = float(views.size());
    float sum[3] = {0, 0, 0};
    float weights = 0.00001f;
    for (size_t i = 0; i < views.size(); ++i)
    {
        const View& v = views[i];
        float dx = v.eye.x - s.x, dy = v.eye.y - s.y, dz = v.eye.z - s.z;
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float facing = std::clamp(-dz / length, 0.0f, 1.0f);
        const auto& m = v.viewProjection.m;
        const float qx = s.x * m[0][0] + s.y * m[1][0] + s.z * m[2][0] + m[3][0];
        const float qy = s.x * m[0][1] + s.y * m[1][1] + s.z * m[2][1] + m[3][1];
        const float qw = s.x * m[0][3] + s.y * m[1][3] + s.z * m[2][3] + m[3][3];
        const float sx = 0.5f * qx / qw + 0.5f, ty = 0.5f * qy / qw + 0.5f;
        const float edge = std::min({sx, 1.0f - sx, ty, 1.0f - ty});
        if (std::fabs(edge) < 1.5f / float(kViewSize))
            return std::nullopt;
        const float w = std::clamp(100.0f * qw, 0.0f, 1.0f) * std::clamp(1000.0f * edge, 0.0f, 1.0f) *
                        std::min(20.0f * facing, 1.0f);
        const Rgba texel = colourAt((float(i) + sx) / n, 1.0f - ty);
        sum[0] += w * texel.r;
        sum[1] += w * texel.g;
        sum[2] += w * texel.b;
        weights += w;
    }
    const float amount = std::min(10.0f * weights, 1.0f) * c.a;
    return Rgba{c.r + amount * (sum[0] / weights - c.r), c.g + amount * (sum[1] / weights - c.g),
                c.b + amount * (sum[2] / weights - c.b), c.a};
}

// Children that work on the copy of the views, each noting its turn.
struct ChildCalls
{
    std::vector<std::string> order;
};

// Fills the views with one colour.
class FillingGenerator : public BaseGeneratorNode
{
public:
    FillingGenerator(ChildCalls& calls, std::string name, Rgba colour)
        : m_calls(calls), m_name(std::move(name)), m_colour(colour)
    {
        SetEndTime(100000);
    }
    void Generate2D(RenderContext&, D3D11::RenderTarget*& target) override
    {
        m_calls.order.push_back(m_name);
        m_given = target;
        if (target)
            target->Clear(m_colour.r, m_colour.g, m_colour.b, m_colour.a);
    }
    ChildCalls& m_calls;
    std::string m_name;
    Rgba m_colour;
    D3D11::RenderTarget* m_given = nullptr;
};

// Reads the views and hands back two results of its own from the cache.
class ResultVideoNode : public VideoProcessingBaseNode
{
public:
    ResultVideoNode(ChildCalls& calls, D3D11::RenderTargetCache& cache) : m_calls(calls), m_cache(cache)
    {
        SetEndTime(100000);
    }
    void Update(RenderContext&, D3D11::RenderTarget*& result, D3D11::RenderTarget*& second, D3D11::Texture* input,
                int32_t flags) override
    {
        m_calls.order.push_back("video");
        m_input = input;
        m_flags = flags;
        result = m_results[0] = m_cache.GetRenderTarget(4, 4, Format::R8G8B8A8_Unorm, 1);
        second = m_results[1] = m_cache.GetRenderTarget(4, 4, Format::R8G8B8A8_Unorm, 1);
    }
    ChildCalls& m_calls;
    D3D11::RenderTargetCache& m_cache;
    D3D11::Texture* m_input = nullptr;
    int32_t m_flags = -1;
    D3D11::RenderTarget* m_results[2] = {};
};

// Puts a target of one colour into the slot and gives the previous one back.
class ReplacingPostEffect : public BasePostProcessNode
{
public:
    ReplacingPostEffect(ChildCalls& calls, D3D11::RenderTargetCache& cache, Rgba colour)
        : m_calls(calls), m_cache(cache), m_colour(colour)
    {
        SetEndTime(100000);
    }
    void Render(D3D11::RenderTarget*& slot, RenderContext&) override
    {
        m_calls.order.push_back("post");
        m_given = slot;
        if (!slot)
            return;
        D3D11::RenderTarget* replacement =
            m_cache.GetRenderTarget(slot->m_desc.width, slot->m_desc.height, slot->m_desc.format, 1);
        if (!replacement)
            return;
        replacement->Clear(m_colour.r, m_colour.g, m_colour.b, m_colour.a);
        m_cache.UnlockRenderTarget(slot);
        slot = m_replacement = replacement;
    }
    ChildCalls& m_calls;
    D3D11::RenderTargetCache& m_cache;
    Rgba m_colour;
    D3D11::RenderTarget* m_given = nullptr;
    D3D11::RenderTarget* m_replacement = nullptr;
};

class RenderToSurfacesGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_manager->m_deferredRendering = true;
        m_ctx.m_renderManager = m_manager.get();
        m_node = std::make_unique<RenderToSurfacesNode>();
        m_node->m_width = kViewSize;
        m_node->m_height = kViewSize;
    }
    void TearDown() override
    {
        if (m_manager)
        {
            m_manager->ResetFrame();
            // The context holds what the last draw bound; the shared quad
            // goes with the node once the context no longer does.
            m_context->ClearState();
            m_node->ClearChildren();
            m_node.reset();
            m_mainLayer.ReleaseTargets();
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    D3D11::RenderTargetLease Filled(uint32_t width, uint32_t height,
                                    const std::function<Rgba(uint32_t, uint32_t)>& at)
    {
        D3D11::RenderTargetLease target = Cache().LeaseRenderTarget(width, height, Format::R32G32B32A32_Float, 1);
        EXPECT_NE(target, nullptr);
        if (!target)
            return {};
        std::vector<Rgba> texels(width * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                texels[y * width + x] = at(x, y);
        m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, texels.data(),
                                     width * sizeof(Rgba), 0);
        return target;
    }

    // The main layer's G-buffer, world positions stored, and a frame with
    // the main pass.
    void BeginFrame()
    {
        m_manager->ResetFrame();
        m_mainLayer.ReleaseTargets();
        auto surface = [](uint32_t x, uint32_t y) { return SurfaceAt(x, y); };
        m_mainLayer.m_colourTarget = Filled(kLayerSize, kLayerSize, [&](uint32_t x, uint32_t y) {
            return Rgba{1, 1, 1, surface(x, y).colourAlpha};
        });
        m_mainLayer.m_normalTarget =
            Filled(kLayerSize, kLayerSize, [](uint32_t, uint32_t) { return Rgba{0.5f, 0.5f, 0.0f, 1.0f}; });
        m_mainLayer.m_worldPositionTarget = Filled(kLayerSize, kLayerSize, [&](uint32_t x, uint32_t y) {
            const Surface s = surface(x, y);
            return Rgba{s.x, s.y, s.z, 1.0f};
        });
        m_mainLayer.m_compositionBuffer =
            Filled(kLayerSize, kLayerSize, [&](uint32_t x, uint32_t y) { return surface(x, y).composite; });
        m_manager->AddRenderLayer(&m_mainLayer);
        ASSERT_NE(m_manager->GetOrCreateRenderPass(1), nullptr);
    }

    Scenegraph::CameraNode& AddCamera(float x)
    {
        m_cameras.push_back(std::make_unique<Scenegraph::CameraNode>());
        Scenegraph::CameraNode& camera = *m_cameras.back();
        camera.SetZoom(1.0f);
        camera.SetEndTime(100000);
        camera.m_worldMatrix.SetTranslation(x, 0.0f, 0.0f);
        m_node->AddChild(&camera);
        return camera;
    }

    // The node renders its views (their image given by the test), then the
    // main pass's post-jobs run.
    void RenderAndApply(uint32_t viewsWidth, uint32_t viewsHeight, const std::function<Rgba(uint32_t, uint32_t)>& at)
    {
        m_node->RenderChildren(nullptr, m_ctx, m_manager.get());
        m_node->m_renderLayer.m_compositionBuffer = Filled(viewsWidth, viewsHeight, at);
        RenderPass* pass = m_manager->FindRenderPass(1);
        ASSERT_NE(pass, nullptr);
        for (int32_t i = 0; i < pass->m_postJobs.GetCount(); ++i)
            pass->m_postJobs[i]->Execute(m_ctx, m_manager.get());
        EXPECT_EQ(m_node->m_renderLayer.m_compositionBuffer, nullptr) << "the layer's targets go back";
    }

    std::vector<Rgba> ReadMain()
    {
        return Testing::ToPixels(Read(*m_mainLayer.m_compositionBuffer->m_texture), kLayerSize * kLayerSize);
    }

    void ExpectEverywhere(const std::function<std::optional<Rgba>(uint32_t, uint32_t)>& expected, int minChecked)
    {
        EXPECT_GE(Testing::ExpectPixels(ReadMain(), kLayerSize, expected, 2e-3f), minChecked);
    }

    std::vector<View> ViewsOfNode() const
    {
        const CameraViewSet& set = m_node->m_viewSet;
        std::vector<View> views;
        for (int32_t i = 0; i < std::max(set.m_viewCount, 1); ++i)
            views.push_back({set.m_viewProjections[i], set.m_eyePositions[i]});
        return views;
    }

    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
    RenderLayer m_mainLayer;
    std::unique_ptr<RenderToSurfacesNode> m_node;
    std::vector<std::unique_ptr<Scenegraph::CameraNode>> m_cameras;
};

TEST_F(RenderToSurfacesGLTest, ViewsProjectOntoTheSamplesAsTheCpuWeightsSay)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        std::vector<float> cameras;
    };
    // Two views overlap on part of the wall; beyond x = 6 no view reaches.
    // One camera renders a plain view; without a camera the layer renders
    // the identity view with the square 90-degree projection.
    const Case cases[] = {{"two cameras", {0.0f, 2.0f}}, {"one camera", {3.0f}}, {"no camera", {}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BeginFrame();
        m_node->ClearChildren();
        m_cameras.clear();
        for (float x : c.cameras)
            AddCamera(x);
        const uint32_t width = kViewSize * uint32_t(std::max<size_t>(c.cameras.size(), 1));
        RenderAndApply(width, kViewSize, [&](uint32_t x, uint32_t y) { return ViewTexel(x, y, width, kViewSize); });
        const std::vector<View> views = ViewsOfNode();
        ASSERT_EQ(views.size(), std::max<size_t>(c.cameras.size(), 1));
        ExpectEverywhere([&](uint32_t x, uint32_t y) { return ExpectedProjection(SurfaceAt(x, y), views); },
                         int(kLayerSize * kLayerSize / 2));
    }
}

TEST_F(RenderToSurfacesGLTest, PositionsRebuiltFromDepthProjectLikeStoredOnes)
{
    if (NoDevice())
        GTEST_SKIP();
    BeginFrame();
    // The main camera looks along +z with a square 90-degree view; every
    // sample of the depth buffer lies on the wall at z = 4.
    Scenegraph::CameraNode mainCamera;
    mainCamera.SetZoom(1.0f);
    mainCamera.SetNearClip(0.5f);
    mainCamera.BuildProjection(1.0f);
    m_mainLayer.m_camera = &mainCamera;
    const Core::Matrix& p = mainCamera.m_projection;
    m_mainLayer.m_depthStencil = Cache().LeaseDepthStencil(kLayerSize, kLayerSize, Format::D24_Unorm_S8_Uint, 1);
    ASSERT_NE(m_mainLayer.m_depthStencil, nullptr);
    m_mainLayer.m_depthStencil->Clear(p.m[2][2] + p.m[3][2] / kSurfaceDepth);
    m_mainLayer.m_worldPositionTarget.Reset();
    AddCamera(0.0f);
    AddCamera(2.0f);
    RenderAndApply(2 * kViewSize, kViewSize,
                   [](uint32_t x, uint32_t y) { return ViewTexel(x, y, 2 * kViewSize, kViewSize); });
    const std::vector<View> views = ViewsOfNode();
    ExpectEverywhere(
        [&](uint32_t x, uint32_t y) {
            Surface s = SurfaceAt(x, y);
            s.x = ((float(x) + 0.5f) / float(kLayerSize) * 2.0f - 1.0f) * kSurfaceDepth;
            s.y = (1.0f - (float(y) + 0.5f) / float(kLayerSize) * 2.0f) * kSurfaceDepth;
            return ExpectedProjection(s, views);
        },
        int(kLayerSize * kLayerSize / 2));
    m_mainLayer.m_camera = nullptr;
}

TEST_F(RenderToSurfacesGLTest, UnreachedSamplesKeepAlmostAllTheirColour)
{
    if (NoDevice())
        GTEST_SKIP();
    BeginFrame();
    AddCamera(0.0f);
    AddCamera(2.0f);
    RenderAndApply(2 * kViewSize, kViewSize, [](uint32_t x, uint32_t y) { return ViewTexel(x, y, 2 * kViewSize, kViewSize); });
    const std::vector<Rgba> pixels = ReadMain();
    // Column 31 lies at x = 9.5, beyond both views.
    for (uint32_t y = 0; y < kLayerSize; ++y)
    {
        const Surface s = SurfaceAt(31, y);
        const float keep = 1.0f - 0.0001f * s.composite.a;
        const Rgba got = pixels[y * kLayerSize + 31];
        EXPECT_NEAR(got.r, 0.2f * keep, 1e-6f);
        EXPECT_NEAR(got.b, 0.4f * keep, 1e-6f);
        // Composite alpha 0 is never changed.
        const Rgba clear = pixels[y * kLayerSize + 9];
        EXPECT_FLOAT_EQ(clear.r, 0.2f);
        EXPECT_FLOAT_EQ(clear.g, 0.3f);
    }
}

TEST_F(RenderToSurfacesGLTest, CubeFacesColourTheSamplesInTheirDirection)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kFace = 8;
    const Rgba faceColours[6] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}};
    m_node->m_use360Camera = 1;
    m_node->m_height = kFace;
    BeginFrame();
    // Replace the wall by points along the six axes (plus a sample without
    // surface), one axis a column band.
    const float axes[6][3] = {{5, 0.5f, 0.3f}, {-5, 0.3f, 0.5f}, {0.5f, 5, 0.3f},
                              {0.3f, -5, 0.5f}, {0.5f, 0.3f, 5}, {0.3f, 0.5f, -5}};
    m_mainLayer.m_worldPositionTarget->Clear(0, 0, 0, 0);
    m_mainLayer.m_worldPositionTarget.Reset();
    m_mainLayer.m_worldPositionTarget = Filled(kLayerSize, kLayerSize, [&](uint32_t x, uint32_t) {
        const float* a = axes[std::min(x / 5, 5u)];
        return Rgba{a[0], a[1], a[2], 1.0f};
    });
    RenderAndApply(4 * kFace, 2 * kFace,
                   [&](uint32_t x, uint32_t y) {
                       // Two slots of the second row hold no face.
                       const uint32_t face = (x / kFace) + 4 * (y / kFace);
                       return face < 6 ? faceColours[face] : Rgba{0, 0, 0, 0};
                   });
    ExpectEverywhere(
        [&](uint32_t x, uint32_t y) -> std::optional<Rgba> {
            const Rgba c = SurfaceAt(x, y).composite;
            const Rgba f = faceColours[std::min(x / 5, 5u)];
            return Rgba{c.r + c.a * (f.r - c.r), c.g + c.a * (f.g - c.g), c.b + c.a * (f.b - c.b),
                        c.a + c.a * (f.a - c.a)};
        },
        int(kLayerSize * kLayerSize));
}

TEST_F(RenderToSurfacesGLTest, ChildrenWorkOnTheViewsInChildOrderBeforeTheyAreProjected)
{
    if (NoDevice())
        GTEST_SKIP();
    ChildCalls calls;
    const Rgba generated{0.25f, 0.5f, 0.75f, 1.0f};
    const Rgba posted{0.6f, 0.2f, 0.1f, 1.0f};
    BeginFrame();
    AddCamera(3.0f);
    FillingGenerator generator(calls, "generator", generated);
    FillingGenerator inactive(calls, "inactive", Rgba{1, 0, 0, 1});
    inactive.SetActiveFlag(false);
    FillingGenerator later(calls, "later", Rgba{1, 0, 0, 1});
    later.SetStartTime(50000);
    ResultVideoNode video(calls, Cache());
    ReplacingPostEffect post(calls, Cache(), posted);
    for (Scenegraph::BaseNode* child : std::initializer_list<Scenegraph::BaseNode*>{&generator, &inactive, &later,
                                                                                    &video, &post})
        m_node->AddChild(child);

    RenderAndApply(kViewSize, kViewSize, [](uint32_t x, uint32_t y) { return ViewTexel(x, y, kViewSize, kViewSize); });

    // Only the usable children, in child order, each on the copy of the views.
    EXPECT_EQ(calls.order, (std::vector<std::string>{"generator", "video", "post"}));
    ASSERT_NE(generator.m_given, nullptr);
    EXPECT_EQ(generator.m_given->m_desc.width, kViewSize);
    EXPECT_EQ(generator.m_given->m_desc.sampleDesc.count, 1u);
    EXPECT_EQ(video.m_input, generator.m_given->m_texture.Get());
    EXPECT_EQ(video.m_flags, 0);
    EXPECT_EQ(post.m_given, generator.m_given);
    ASSERT_NE(post.m_replacement, nullptr);

    // The post effect's replacement is what the views project.
    const std::vector<View> views = ViewsOfNode();
    const ViewColour uniform = [&](float, float) { return posted; };
    ExpectEverywhere([&](uint32_t x, uint32_t y) { return ExpectedProjection(SurfaceAt(x, y), views, uniform); },
                     int(kLayerSize * kLayerSize / 2));

    // Every target the children handed over went back to the cache: asking
    // again gives them out anew.
    D3D11::RenderTarget* again[2] = {Cache().GetRenderTarget(4, 4, Format::R8G8B8A8_Unorm, 1),
                                     Cache().GetRenderTarget(4, 4, Format::R8G8B8A8_Unorm, 1)};
    EXPECT_TRUE((again[0] == video.m_results[0] && again[1] == video.m_results[1]) ||
                (again[0] == video.m_results[1] && again[1] == video.m_results[0]));
    for (D3D11::RenderTarget* target : again)
        Cache().UnlockRenderTarget(target);
    const Platform::Gpu::Texture2DDesc& desc = post.m_replacement->m_desc;
    // The node's own layer target of that size is idle too.
    std::vector<D3D11::RenderTarget*> idle;
    for (int i = 0; i < 3; ++i)
        idle.push_back(Cache().GetRenderTarget(desc.width, desc.height, desc.format, 1));
    for (D3D11::RenderTarget* target : {post.m_replacement, generator.m_given})
        EXPECT_NE(std::find(idle.begin(), idle.end(), target), idle.end());
    for (D3D11::RenderTarget* target : idle)
        Cache().UnlockRenderTarget(target);
    m_node->ClearChildren();
}

} // namespace
} // namespace Halvenmark::Fwd
