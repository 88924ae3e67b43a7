#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/DeviceContext.h"

// The overlay renderer on the software rasteriser: its eleven shared
// objects, flat and depth-faded draws into 32 x 32 targets, and the
// per-view draws of a multi-view context.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kSize = 32;

SharedRef<BaseGeometry> BoundingBoxRenderer::* const kGeometryMembers[] = {
    &BoundingBoxRenderer::m_solidBox,      &BoundingBoxRenderer::m_boxLines,  &BoundingBoxRenderer::m_solidBox2,
    &BoundingBoxRenderer::m_sphereLines,   &BoundingBoxRenderer::m_cylinderLines,
    &BoundingBoxRenderer::m_coneLines,     &BoundingBoxRenderer::m_squareLines, &BoundingBoxRenderer::m_disc,
    &BoundingBoxRenderer::m_circleLines,   &BoundingBoxRenderer::m_spike};

// The eleven objects of a renderer, effect first.
std::vector<Core::RefCounter*> SharedObjectsOf(const BoundingBoxRenderer& renderer)
{
    std::vector<Core::RefCounter*> objects{renderer.m_boxShader.Get()};
    for (auto member : kGeometryMembers)
        objects.push_back((renderer.*member).Get());
    return objects;
}

class BoundingBoxRendererGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    RenderServices& Services() { return *RenderServices::Current(); }

    // The live shared objects, effect first; null where none is alive.
    std::vector<Core::RefCounter*> LiveSharedObjects()
    {
        std::vector<Core::RefCounter*> live;
        for (int32_t i = 0; i < BoundingBoxRenderer::kSharedObjectCount; ++i)
            live.push_back(Services().FindShared<Core::RefCounter>(BoundingBoxRenderer::GetSharedKey(i)));
        return live;
    }

    // Draws into a target cleared to `clear`, with the identity view
    // projection; the target's bytes.
    template <typename DrawFn>
    std::vector<uint8_t> Render(const float (&clear)[4], DrawFn draw)
    {
        D3D11::RenderTarget* target = Cache().GetRenderTarget(kSize, kSize, Format::R8G8B8A8_Unorm, 1);
        EXPECT_NE(target, nullptr);
        if (!target)
            return {};
        target->Clear(clear[0], clear[1], clear[2], clear[3]);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(&target, 1, nullptr, false));
        RenderContext ctx;
        ctx.UpdateViewProjection();
        draw(ctx);
        std::vector<uint8_t> pixels = Read(*target->m_texture);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        Cache().UnlockRenderTarget(target);
        return pixels;
    }

    static const uint8_t* At(const std::vector<uint8_t>& pixels, int x, int y)
    {
        return &pixels[(size_t(y) * kSize + size_t(x)) * 4];
    }

    static void ExpectPixel(const std::vector<uint8_t>& pixels, int x, int y, const uint8_t (&rgba)[4])
    {
        SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(At(pixels, x, y)[c], rgba[c], 2) << "channel " << c;
    }

    // A solid square of half side `half` at depth z.
    static Core::Matrix Slab(float half, float z)
    {
        Core::Matrix world;
        world.SetScaling(half, half, 0.001f);
        world.m[3][2] = z;
        return world;
    }
};

TEST_F(BoundingBoxRendererGLTest, RenderersShareTheElevenObjectsUntilTheLastGoes)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    auto first = std::make_unique<BoundingBoxRenderer>();
    const std::vector<Core::RefCounter*> made = SharedObjectsOf(*first);
    ASSERT_EQ(made.size(), size_t(BoundingBoxRenderer::kSharedObjectCount));
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_NE(made[i], nullptr) << i;
    // The two solid cubes are equal but made apart.
    EXPECT_NE(first->m_solidBox.Get(), first->m_solidBox2.Get());
    EXPECT_EQ(LiveSharedObjects(), made);
    EXPECT_NE(first->m_boxShader->GetTechniqueByName(BoundingBoxRenderer::kSoftDepthTechnique), nullptr)
        << first->m_boxShader->GetLastError();

    auto second = std::make_unique<BoundingBoxRenderer>();
    EXPECT_EQ(SharedObjectsOf(*second), made);
    first.reset();
    EXPECT_EQ(LiveSharedObjects(), made);
    // The second still draws after the first is gone.
    const float clear[4] = {0, 0, 0, 0};
    const std::vector<uint8_t> pixels = Render(clear, [&](RenderContext& ctx) {
        second->Draw(ctx, second->m_solidBox.Get(), Slab(0.5f, 0.5f), Core::Vector4(0, 1, 0, 1));
    });
    ExpectPixel(pixels, 16, 16, {0, 255, 0, 255});

    second.reset();
    for (Core::RefCounter* live : LiveSharedObjects())
        EXPECT_EQ(live, nullptr);
    // A third makes them anew.
    BoundingBoxRenderer third;
    for (Core::RefCounter* object : SharedObjectsOf(third))
        EXPECT_NE(object, nullptr);
    EXPECT_EQ(LiveSharedObjects(), SharedObjectsOf(third));
}

TEST_F(BoundingBoxRendererGLTest, TheSharedGeometriesHaveTheirCounts)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    BoundingBoxRenderer renderer;
    struct Case
    {
        const char* name;
        BaseGeometry* geometry;
        uint32_t vertices, primitives;
    };
    const Case cases[] = {
        {"solid box", renderer.m_solidBox.Get(), 8, 12},      {"box lines", renderer.m_boxLines.Get(), 8, 12},
        {"solid box 2", renderer.m_solidBox2.Get(), 8, 12},   {"sphere", renderer.m_sphereLines.Get(), 192, 192},
        {"cylinder", renderer.m_cylinderLines.Get(), 32, 36}, {"cone", renderer.m_coneLines.Get(), 18, 32},
        {"square", renderer.m_squareLines.Get(), 4, 4},       {"disc", renderer.m_disc.Get(), 17, 16},
        {"circle", renderer.m_circleLines.Get(), 256, 256},   {"spike", renderer.m_spike.Get(), 10, 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.geometry, nullptr);
        EXPECT_EQ(c.geometry->m_vertexCount, c.vertices);
        EXPECT_EQ(c.geometry->m_primitiveCount, c.primitives);
    }
}

// A disc draws each pixel once. Without a layer depth the shape is written as it is, alpha included; with
// a multisampled layer depth of 0.5 the part in front blends by its alpha
// over the target (whose alpha stays) and the part behind leaves it alone.
TEST_F(BoundingBoxRendererGLTest, TheFirstLayersDepthFadesWhatLiesBehindIt)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    BoundingBoxRenderer renderer;
    const float blue[4] = {0, 0, 1, 1};
    const Core::Vector4 colour(1.0f, 0.0f, 0.0f, 0.5f);
    // Left half in front of the depth, right half behind it.
    Core::Matrix front = Slab(0.4f, 0.25f);
    front.m[3][0] = -0.5f;
    Core::Matrix behind = Slab(0.4f, 0.75f);
    behind.m[3][0] = 0.5f;

    const std::vector<uint8_t> opaque = Render(blue, [&](RenderContext& ctx) {
        renderer.Draw(ctx, renderer.m_disc.Get(), front, colour);
        renderer.Draw(ctx, renderer.m_disc.Get(), behind, colour);
    });
    ExpectPixel(opaque, 8, 16, {255, 0, 0, 128});
    ExpectPixel(opaque, 24, 16, {255, 0, 0, 128});

    RenderManager manager;
    RenderLayer layer;
    layer.m_depthStencil = Cache().LeaseDepthStencil(kSize, kSize, Format::D24_Unorm_S8_Uint, 4);
    ASSERT_TRUE(layer.m_depthStencil);
    layer.m_depthStencil->Clear(0.5f);
    manager.m_renderLayers.Add(&layer);
    const std::vector<uint8_t> soft = Render(blue, [&](RenderContext& ctx) {
        ctx.m_renderManager = &manager;
        renderer.Draw(ctx, renderer.m_disc.Get(), front, colour);
        renderer.Draw(ctx, renderer.m_disc.Get(), behind, colour);
        ctx.m_renderManager = nullptr;
    });
    manager.m_renderLayers.Clear();
    layer.m_depthStencil.Reset();
    ExpectPixel(soft, 8, 16, {128, 0, 128, 255});
    ExpectPixel(soft, 24, 16, {0, 0, 255, 255});
    // Outside both shapes.
    ExpectPixel(soft, 16, 2, {0, 0, 255, 255});
}

// Two views: each draws once into its half of the viewport with its own
// projection; afterwards the viewport and the projection are as before and
// the world matrix is the one passed in.
TEST_F(BoundingBoxRendererGLTest, EachViewDrawsIntoItsHalfOfTheViewport)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    BoundingBoxRenderer renderer;
    const float clear[4] = {0, 0, 0, 0};
    const Core::Matrix world = Slab(0.5f, 0.5f);
    Platform::Gpu::Viewport before{}, after{};
    Core::Matrix projectionBefore, projectionAfter, worldAfter;
    const std::vector<uint8_t> pixels = Render(clear, [&](RenderContext& ctx) {
        ctx.m_projection.SetScaling(1.0f, 1.0f, 1.0f);
        ctx.m_projection.m[3][3] = 1.0f;
        ctx.UpdateViewProjection();
        projectionBefore = ctx.m_projection;
        ctx.m_viewSet.m_viewCount = 2;
        // The second view moves the square up by half the view's height.
        ctx.m_viewSet.m_views[0].SetIdentity();
        ctx.m_viewSet.m_views[1].SetTranslation(0.0f, 0.5f, 0.0f);
        ctx.m_viewSet.m_projections[0].SetIdentity();
        ctx.m_viewSet.m_projections[1].SetIdentity();
        uint32_t count = 1;
        D3D11::GpuContext()->RSGetViewports(&count, &before);
        renderer.Draw(ctx, renderer.m_solidBox.Get(), world, Core::Vector4(1, 1, 1, 1));
        count = 1;
        D3D11::GpuContext()->RSGetViewports(&count, &after);
        projectionAfter = ctx.m_projection;
        worldAfter = ctx.m_worldMatrix;
    });
    EXPECT_EQ(after.topLeftX, before.topLeftX);
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_EQ(projectionAfter.m[r][c], projectionBefore.m[r][c]) << r << c;
            EXPECT_EQ(worldAfter.m[r][c], world.m[r][c]) << r << c;
        }
    // Each 16-pixel column shows the square over its middle half: pixels 4..11
    // of the column; the second one 8 rows higher.
    const uint8_t white[4] = {255, 255, 255, 255}, none[4] = {0, 0, 0, 0};
    ExpectPixel(pixels, 6, 20, white);
    ExpectPixel(pixels, 16 + 6, 12, white);
    ExpectPixel(pixels, 16 + 6, 22, none);
    ExpectPixel(pixels, 6, 5, none);
    // Where one full-width draw would have covered.
    ExpectPixel(pixels, 15, 16, none);
    ExpectPixel(pixels, 16, 16, none);
}

} // namespace
} // namespace Halvenmark::Fwd
