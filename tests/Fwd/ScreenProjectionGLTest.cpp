#include "Fwd/Layers/ScreenProjectionNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "Core/Math/MathUtils.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Devices/NCAMManager.h"
#include "Fwd/FloatPixelTestSupport.h"
#include "Fwd/Materials/ColourTextureRampNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Scenegraph/Cameras/CameraNode.h"

namespace Halvenmark::Fwd {
namespace {

using Core::kPi;
using Platform::Gpu::Format;

constexpr uint32_t kScreenSize = 64;
// The quad stands this far in front of the camera, which looks along +z
// with a 90-degree square view, so its image spans -kDistance..kDistance.
constexpr float kDistance = 4.0f;

using Testing::Rgba;

constexpr Rgba kClear{0.0f, 0.0f, 0.0f, 0.0f};
constexpr Rgba kOutsideImage{0.0f, 0.0f, 1.0f, 1.0f};

// The main image: red and green are the texture coordinates of the texel
// centre, so a bilinear read anywhere inside returns its coordinates.
Rgba PatternAt(float u, float v)
{
    return {u, v, 0.5f, 1.0f};
}

// One node's placement and output settings.
struct NodeSetup
{
    float scale = kDistance * 0.5f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float x0 = -1.0f, y0 = -1.0f, x1 = 1.0f, y1 = 1.0f;
    float rotation = 0.0f;
    float border = 0.05f;
    // How far the quad's top edge leans towards the camera (negative) in z.
    float tilt = 0.0f;
};

Core::Matrix WorldOf(const NodeSetup& setup)
{
    Core::Matrix world;
    world.SetScaling(setup.scale, setup.scale, 1.0f);
    world.m[3][0] = setup.offsetX;
    world.m[3][1] = setup.offsetY;
    world.m[3][2] = kDistance;
    world.m[1][2] = setup.tilt;
    return world;
}

// What the mapping gives at an output pixel, computed on the CPU; nothing
// where the pixel lies so near an edge (of the rectangle, the image or the
// border band) that filtering or rasterisation may go either way.
enum class Coverage
{
    Outside,
    Edge,
    Inside
};

// The output pixel's point on the quad, (-1..1)^2 inside the rectangle:
// the rectangle's scale and move undone, then its rotation.
void QuadPointOf(const NodeSetup& setup, uint32_t px, uint32_t py, float& qx, float& qy)
{
    const float nx = (float(px) + 0.5f) / float(kScreenSize) * 2.0f - 1.0f;
    const float ny = 1.0f - (float(py) + 0.5f) / float(kScreenSize) * 2.0f;
    const float sx = (nx - 0.5f * (setup.x0 + setup.x1)) / (0.5f * (setup.x1 - setup.x0));
    const float sy = (ny - 0.5f * (setup.y0 + setup.y1)) / (0.5f * (setup.y1 - setup.y0));
    const float c = std::cos(setup.rotation * kPi / 180.0f), s = std::sin(setup.rotation * kPi / 180.0f);
    qx = sx * c + sy * s;
    qy = -sx * s + sy * c;
}

Coverage CoverageOf(const NodeSetup& setup, uint32_t px, uint32_t py)
{
    float qx, qy;
    QuadPointOf(setup, px, py, qx, qy);
    const float extent = std::max(std::fabs(qx), std::fabs(qy));
    const float margin = 0.08f;
    if (extent > 1.0f + margin)
        return Coverage::Outside;
    return extent < 1.0f - margin ? Coverage::Inside : Coverage::Edge;
}

// What the mapping gives at an output pixel inside the rectangle, computed
// on the CPU; nothing where the point lies so near the edge of the image or
// of the border band that filtering may go either way.
std::optional<Rgba> ExpectedPixel(const NodeSetup& setup, uint32_t px, uint32_t py, bool tracking)
{
    float qx, qy;
    QuadPointOf(setup, px, py, qx, qy);
    // The camera sees the quad's face mirrored in x.
    const float tx = -qx, ty = qy;
    const float wx = tx * setup.scale + setup.offsetX, wy = ty * setup.scale + setup.offsetY;
    const float wz = kDistance + ty * setup.tilt;
    // A point at or behind the eye is in no part of the image.
    if (std::fabs(wz) < 0.05f)
        return std::nullopt;
    if (wz < 0.0f)
        return tracking ? kOutsideImage : kClear;
    const float u = 0.5f * wx / wz + 0.5f, v = -0.5f * wy / wz + 0.5f;
    const float b = setup.border, margin = 0.03f;
    const float beyond = std::max({-b - u, -b - v, u - 1.0f - b, v - 1.0f - b});
    if (std::fabs(beyond) < margin)
        return std::nullopt;
    if (beyond > 0.0f)
        return tracking ? kOutsideImage : kClear;
    const float texel = 1.0f / float(kScreenSize);
    const float inside = std::min({u, v, 1.0f - u, 1.0f - v});
    if (inside > 0.5f * texel + 0.01f)
        return PatternAt(u, v);
    if (inside < -0.5f * texel - 0.01f)
        return kClear;
    return std::nullopt;
}

class ScreenProjectionGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        Core::MatrixPerspectiveFov(m_ctx.m_projection, 0.5f * kPi, 1.0f, 0.1f, 100.0f);
        m_ctx.UpdateViewProjection();
        NewFrame();
    }
    void TearDown() override
    {
        if (m_manager)
        {
            // The manager lets go of the shared job before the nodes do.
            m_manager->ResetFrame();
            DropNodes();
            m_mainLayer.ReleaseTargets();
            if (m_outsideTexture)
                Cache().UnlockEntry(Cache().m_textures, m_outsideTexture);
            m_manager.reset();
        }
        Core::NCAMManager::Destroy();
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // A frame starts: the main layer registered with a patterned
    // composition buffer, and the main pass.
    void NewFrame()
    {
        m_manager->ResetFrame();
        m_manager->AddRenderLayer(&m_mainLayer);
        if (!m_mainLayer.m_compositionBuffer)
            m_mainLayer.m_compositionBuffer =
                Cache().LeaseRenderTarget(kScreenSize, kScreenSize, Format::R32G32B32A32_Float, 1);
        ASSERT_NE(m_mainLayer.m_compositionBuffer, nullptr);
        FillPattern(*m_mainLayer.m_compositionBuffer);
        ASSERT_NE(m_manager->GetOrCreateRenderPass(1), nullptr);
    }

    void FillPattern(D3D11::RenderTarget& target)
    {
        std::vector<float> texels(kScreenSize * kScreenSize * 4);
        for (uint32_t y = 0; y < kScreenSize; ++y)
            for (uint32_t x = 0; x < kScreenSize; ++x)
            {
                const Rgba p = PatternAt((float(x) + 0.5f) / kScreenSize, (float(y) + 0.5f) / kScreenSize);
                std::memcpy(&texels[(y * kScreenSize + x) * 4], &p, sizeof p);
            }
        m_context->UpdateSubresource(target.m_texture->m_texture.Get(), 0, nullptr, texels.data(),
                                     kScreenSize * 4 * sizeof(float), 0);
    }

    // The context holds what the last draw bound; the shared quad goes with
    // the last node once the context no longer does.
    void DropNodes()
    {
        m_context->ClearState();
        m_nodes.clear();
    }

    ScreenProjectionNode& AddNode(const NodeSetup& setup)
    {
        m_nodes.push_back(std::make_unique<ScreenProjectionNode>());
        ScreenProjectionNode& node = *m_nodes.back();
        node.m_worldMatrix = WorldOf(setup);
        node.m_outputX0.m_currentValue = setup.x0;
        node.m_outputY0.m_currentValue = setup.y0;
        node.m_outputX1.m_currentValue = setup.x1;
        node.m_outputY1.m_currentValue = setup.y1;
        node.m_outputRotation.m_currentValue = setup.rotation;
        node.m_borderSize.m_currentValue = setup.border;
        return node;
    }

    // A frame's traversal of every node, then the main pass's post-jobs.
    void RunFrame()
    {
        for (auto& node : m_nodes)
            node->SubmitRenderJobs(m_ctx, m_manager.get());
        RenderPass* pass = m_manager->FindRenderPass(1);
        ASSERT_NE(pass, nullptr);
        for (int32_t i = 0; i < pass->m_postJobs.GetCount(); ++i)
            pass->m_postJobs[i]->Execute(m_ctx, m_manager.get());
    }

    std::vector<Rgba> ReadMain()
    {
        D3D11::RenderTarget* target = m_mainLayer.m_compositionBuffer;
        if (!target)
            return std::vector<Rgba>(kScreenSize * kScreenSize);
        return Testing::ToPixels(Read(*target->m_texture), kScreenSize * kScreenSize);
    }

    // Every pixel the CPU can decide equals the mapping of the setups, the
    // later setup winning where rectangles overlap.
    void ExpectMapping(const std::vector<NodeSetup>& setups, bool tracking = false)
    {
        const int checked = Testing::ExpectPixels(
            ReadMain(), kScreenSize,
            [&](uint32_t x, uint32_t y) {
                std::optional<Rgba> want = kClear;
                for (const NodeSetup& setup : setups)
                {
                    const Coverage coverage = CoverageOf(setup, x, y);
                    if (coverage == Coverage::Inside)
                        want = ExpectedPixel(setup, x, y, tracking);
                    else if (coverage == Coverage::Edge)
                        want = std::nullopt;
                }
                return want;
            },
            0.01f);
        EXPECT_GT(checked, int(kScreenSize * kScreenSize / 2));
    }

    Rgba PixelAt(const std::vector<Rgba>& pixels, uint32_t x, uint32_t y) { return pixels[y * kScreenSize + x]; }

    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
    RenderLayer m_mainLayer;
    std::vector<std::unique_ptr<ScreenProjectionNode>> m_nodes;
    D3D11::Texture* m_outsideTexture = nullptr;
};

TEST_F(ScreenProjectionGLTest, DefaultRectangleShowsTheQuadFaceMirrored)
{
    if (NoDevice())
        GTEST_SKIP();
    const NodeSetup setup;
    AddNode(setup);
    RunFrame();
    ExpectMapping({setup});
    // The output's top-left corner shows quad point (1, 1), the top-right
    // quad point (-1, 1): the image positions 0.5 +- 0.25.
    const std::vector<Rgba> pixels = ReadMain();
    const float corner = 0.5f / kScreenSize * 0.5f;
    EXPECT_NEAR(PixelAt(pixels, 0, 0).r, 0.75f - corner, 0.01f);
    EXPECT_NEAR(PixelAt(pixels, 0, 0).g, 0.25f + corner, 0.01f);
    EXPECT_NEAR(PixelAt(pixels, kScreenSize - 1, 0).r, 0.25f + corner, 0.01f);
    EXPECT_NEAR(PixelAt(pixels, kScreenSize - 1, 0).g, 0.25f + corner, 0.01f);
}

TEST_F(ScreenProjectionGLTest, RectanglesRotationsAndBordersMatchTheCpuMapping)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        NodeSetup setup;
    };
    const Case cases[] = {
        {"quarter turn on a wide rectangle", {kDistance * 0.5f, 0.0f, 0.0f, -1.0f, -0.5f, 0.5f, 1.0f, 90.0f, 0.05f}},
        {"a smaller off-centre rectangle", {kDistance * 0.5f, 0.0f, 0.0f, -0.5f, -0.75f, 0.75f, 0.25f, 0.0f, 0.05f}},
        {"oblique turn", {kDistance * 0.4f, 0.5f, -0.5f, -0.9f, -0.9f, 0.9f, 0.9f, 30.0f, 0.05f}},
        // The quad reaches past the image: a band of transparent black, then
        // nothing to show without tracking.
        {"quad beyond the image", {kDistance * 1.5f, 0.0f, 0.0f, -1.0f, -1.0f, 1.0f, 1.0f, 0.0f, 0.1f}},
        // Its top third passes behind the eye, where dividing by the
        // negative w would mirror it back into the image.
        {"quad reaching behind the eye", {kDistance * 0.25f, 0.0f, -0.5f, -1.0f, -1.0f, 1.0f, 1.0f, 0.0f, 0.05f, -6.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NewFrame();
        DropNodes();
        AddNode(c.setup);
        RunFrame();
        ExpectMapping({c.setup});
    }
}

TEST_F(ScreenProjectionGLTest, LaterNodeOverwritesAnOverlapAndTheRestIsCleared)
{
    if (NoDevice())
        GTEST_SKIP();
    const NodeSetup left{kDistance * 0.5f, 0.0f, 0.0f, -1.0f, -1.0f, 0.25f, 0.5f, 0.0f, 0.05f};
    const NodeSetup right{kDistance * 0.25f, 1.0f, 1.0f, -0.25f, -0.5f, 1.0f, 0.75f, 0.0f, 0.05f};
    AddNode(left);
    AddNode(right);
    RunFrame();
    EXPECT_EQ(ScreenProjectionNode::GetSharedJob()->m_queuedNodes.GetCount(), 2);
    EXPECT_EQ(ScreenProjectionNode::GetSharedJob()->m_usageRefCount, 1);
    ExpectMapping({left, right});
    // Above both rectangles the main image had content; it is gone.
    const Rgba top = PixelAt(ReadMain(), kScreenSize / 2, 2);
    EXPECT_EQ(top.a, 0.0f);
    EXPECT_EQ(top.r, 0.0f);
}

TEST_F(ScreenProjectionGLTest, WithTrackingTheOutsideImageShowsBeyondTheBand)
{
    if (NoDevice())
        GTEST_SKIP();
    m_outsideTexture = Cache().GetTexture(4, 4, Format::R32G32B32A32_Float, Format::Unknown, 1, false, Format::Unknown);
    ASSERT_NE(m_outsideTexture, nullptr);
    std::vector<Rgba> blue(16, kOutsideImage);
    m_context->UpdateSubresource(m_outsideTexture->m_texture.Get(), 0, nullptr, blue.data(), 4 * sizeof(Rgba), 0);
    ColourTextureRampNode image;
    image.m_colourImage = m_outsideTexture;
    image.SetEndTime(100000);

    const NodeSetup setup{kDistance * 1.5f, 0.0f, 0.0f, -1.0f, -1.0f, 1.0f, 1.0f, 0.0f, 0.1f};
    ScreenProjectionNode& node = AddNode(setup);
    node.m_outsideAreaImage.AddNode(&image);
    // The image is ignored while no tracking manager exists, and while one
    // exists with its switch off.
    RunFrame();
    ExpectMapping({setup}, false);
    Core::NCAMManager::Create(false);
    NewFrame();
    RunFrame();
    ExpectMapping({setup}, false);

    Core::NCAMManager::Destroy();
    Core::NCAMManager::Create(true);
    NewFrame();
    RunFrame();
    ExpectMapping({setup}, true);
    node.m_outsideAreaImage.ClearNodes();
}

TEST_F(ScreenProjectionGLTest, QueuingFollowsOutputSwitchCameraAndPasses)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::CameraNode seen, other;
    m_ctx.m_camera = &seen;
    struct Case
    {
        const char* name;
        int32_t outputEnabled;
        Scenegraph::CameraNode* linked;
        bool mainPass;
        bool queued;
        bool region;
    };
    const Case cases[] = {
        {"any camera", 1, nullptr, true, true, true},
        {"the context's camera linked", 1, &seen, true, true, true},
        {"another camera linked", 1, &other, true, false, false},
        {"output disabled", 0, nullptr, true, false, false},
        // Without the main pass the region is still handed over.
        {"no main pass", 1, nullptr, false, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NewFrame();
        DropNodes();
        if (!c.mainPass)
        {
            m_manager->ResetFrame();
            m_manager->AddRenderLayer(&m_mainLayer);
        }
        m_ctx.Reset();
        m_ctx.m_camera = &seen;
        Core::MatrixPerspectiveFov(m_ctx.m_projection, 0.5f * kPi, 1.0f, 0.1f, 100.0f);
        m_manager->m_framePrepared = false;
        ScreenProjectionNode& node = AddNode(NodeSetup{});
        node.m_outputEnabled = c.outputEnabled;
        if (c.linked)
            node.m_cameraNode.AddNode(c.linked);
        node.SubmitRenderJobs(m_ctx, m_manager.get());
        EXPECT_TRUE(m_manager->m_framePrepared);
        // The wireframe is submitted whatever else happens.
        ASSERT_EQ(m_manager->m_effectElements.GetCount(), 1);
        const auto* element = static_cast<EffectRenderElement*>(m_manager->m_effectElements[0]);
        EXPECT_EQ(element->m_callbackData, &node);
        EXPECT_EQ(element->m_node, &node);
        EXPECT_EQ(element->m_callback, &ScreenProjectionNode::DrawScreenGeometry);
        EXPECT_EQ(ScreenProjectionNode::GetSharedJob()->m_usageRefCount, c.queued ? 1 : 0);
        EXPECT_EQ(m_ctx.m_screenRegion[0] == -0.5f, c.region);
        node.m_cameraNode.ClearNodes();
    }
    m_ctx.m_camera = nullptr;
}

TEST_F(ScreenProjectionGLTest, WireframeDrawsTheQuadOutlineInWhite)
{
    if (NoDevice())
        GTEST_SKIP();
    ScreenProjectionNode& node = AddNode(NodeSetup{});
    D3D11::RenderTarget* target = Cache().GetRenderTarget(kScreenSize, kScreenSize, Format::R32G32B32A32_Float, 1);
    ASSERT_NE(target, nullptr);
    target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    D3D11::RenderTarget* const targets[1] = {target};
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
    m_ctx.UpdateViewProjection();
    EXPECT_FALSE(ScreenProjectionNode::DrawScreenGeometry(&node, nullptr, m_ctx, m_manager.get(), 0, nullptr));
    EXPECT_FALSE(ScreenProjectionNode::DrawScreenGeometry(nullptr, nullptr, m_ctx, m_manager.get(), 0, nullptr));
    EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    const std::vector<Rgba> pixels = Testing::ToPixels(Read(*target->m_texture), kScreenSize * kScreenSize);
    Cache().UnlockRenderTarget(target);
    // The quad spans the middle half of the view: its outline runs along
    // columns 16 and 47 and rows 16 and 47; inside and outside stay clear.
    auto white = [&](uint32_t x, uint32_t y) {
        const Rgba p = PixelAt(pixels, x, y);
        return p.r == 1.0f && p.g == 1.0f && p.b == 1.0f && p.a == 0.5f;
    };
    int lit = 0, total = 0;
    for (uint32_t y = 0; y < kScreenSize; ++y)
        for (uint32_t x = 0; x < kScreenSize; ++x)
            total += white(x, y);
    for (uint32_t i = 20; i < 44; ++i)
        lit += white(15, i) || white(16, i);
    EXPECT_LT(total, int(kScreenSize * kScreenSize / 4)) << "an outline, not a filled quad";
    EXPECT_GT(lit, 20);
    EXPECT_EQ(PixelAt(pixels, 4, 4).a, 0.0f);
    EXPECT_EQ(PixelAt(pixels, 60, 30).a, 0.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
