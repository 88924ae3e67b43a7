#include "Fwd/Geometry/Bone.h"
#include "Fwd/Geometry/ClipBoxNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"

// The editor outlines drawn with "BoundingBoxShader": a clip box's twelve
// edges in white where the view projects them, and a bone's rod, shaft and
// outline towards each enabled child bone.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kSize = 32;
// A box half this wide has its sides through the centres of pixel columns
// and rows 8 and 23 under the identity view projection.
constexpr float kHalf = 0.46875f;

class EditorBoundsGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // Runs the drawing into a cleared target under the identity view
    // projection; the target's bytes.
    template <typename DrawFn>
    std::vector<uint8_t> Render(DrawFn draw)
    {
        D3D11::RenderTarget* target = Cache().GetRenderTarget(kSize, kSize, Format::R8G8B8A8_Unorm, 1);
        EXPECT_NE(target, nullptr);
        if (!target)
            return {};
        target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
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
};

TEST_F(EditorBoundsGLTest, TheEffectHasTheFlatAndShadedTechniques)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    BoundingBoxRenderer renderer;
    BaseShader* shader = renderer.GetShader();
    ASSERT_NE(shader, nullptr);
    for (const char* technique : {BoundingBoxRenderer::kFlatTechnique, BoundingBoxRenderer::kShadedTechnique})
        EXPECT_NE(shader->GetTechniqueByName(technique), nullptr) << technique << ": " << shader->GetLastError();
    for (int32_t g = 0; g < BoundingBoxRenderer::kGeometryCount; ++g)
        EXPECT_NE(renderer.GetGeometry(BoundingBoxRenderer::Geometry(g)), nullptr) << g;
    // A second renderer shares the first one's effect.
    BoundingBoxRenderer second;
    EXPECT_EQ(second.GetShader(), shader);
}

// Seen head on, the box's front and back squares fall on one outline: the
// pixels its sides pass through are white, inside and outside stay clear.
TEST_F(EditorBoundsGLTest, AClipBoxOutlinesItsBoxInWhite)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    ClipBoxNode box;
    box.m_worldMatrix.SetScaling(kHalf, kHalf, 0.25f);
    box.m_worldMatrix.m[3][2] = 0.5f;
    const std::vector<uint8_t> pixels = Render([&](RenderContext& ctx) { box.RenderBoundingBox(ctx); });
    ASSERT_EQ(pixels.size(), size_t(kSize) * kSize * 4);
    ASSERT_EQ(box.m_boundingBoxRenderer.GetDraws().GetCount(), 1);
    EXPECT_EQ(box.m_boundingBoxRenderer.GetDraws()[0].m_geometry, BoundingBoxRenderer::kBoxLines);
    EXPECT_EQ(box.m_boundingBoxRenderer.GetShaderDrawCount(), 1);
    struct Case
    {
        int x, y;
        uint8_t value;
    };
    const Case cases[] = {
        {8, 16, 255}, {23, 16, 255}, {16, 8, 255}, {16, 23, 255}, {12, 23, 255},
        {16, 16, 0},  {4, 16, 0},    {16, 28, 0},  {12, 12, 0},   {27, 27, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_EQ(At(pixels, c.x, c.y)[channel], c.value) << channel;
    }
}

// A bone with two child bones, one of them switched off, draws its three
// shapes once, towards the enabled child; the shaft runs from the bone to
// the child and shows in its blue-grey where it lies.
TEST_F(EditorBoundsGLTest, ABoneDrawsItsShapesTowardsEachEnabledChildBone)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Bone bone, child, off;
    bone.m_worldMatrix.SetTranslation(-0.5f, 0.0f, 0.5f);
    child.m_worldMatrix.SetTranslation(0.5f, 0.0f, 0.5f);
    off.m_worldMatrix.SetTranslation(0.0f, 0.5f, 0.5f);
    off.m_enabled = false;
    bone.AddChild(&child);
    bone.AddChild(&off);
    const std::vector<uint8_t> pixels = Render([&](RenderContext& ctx) { bone.RenderGizmo(ctx); });
    ASSERT_EQ(pixels.size(), size_t(kSize) * kSize * 4);
    const auto& draws = bone.m_boundingBoxRenderer.GetDraws();
    ASSERT_EQ(draws.GetCount(), 3);
    EXPECT_EQ(draws[0].m_geometry, BoundingBoxRenderer::kShadedCylinder);
    EXPECT_EQ(draws[1].m_geometry, BoundingBoxRenderer::kCylinder);
    EXPECT_EQ(draws[2].m_geometry, BoundingBoxRenderer::kBoxLines);
    EXPECT_FLOAT_EQ(draws[0].m_colour.x, 1.0f);
    EXPECT_FLOAT_EQ(draws[1].m_colour.z, 0.9f);
    EXPECT_EQ(bone.m_boundingBoxRenderer.GetShaderDrawCount(), 3);
    // The shaft's far end (local z 0.5 of the shape) lands on the child.
    const Core::Matrix& shaft = draws[1].m_world;
    const Core::Vector3 end(0.5f * shaft.m[2][0] + shaft.m[3][0], 0.5f * shaft.m[2][1] + shaft.m[3][1],
                            0.5f * shaft.m[2][2] + shaft.m[3][2]);
    EXPECT_NEAR(end.x, 0.5f, 1e-5f);
    EXPECT_NEAR(end.y, 0.0f, 1e-5f);
    EXPECT_NEAR(end.z, 0.5f, 1e-5f);
    // Half-way along the shaft its colour shows; well above it nothing.
    const uint8_t* onShaft = At(pixels, 16, 15);
    EXPECT_GT(onShaft[2], onShaft[0]);
    EXPECT_GT(onShaft[2], 0);
    EXPECT_EQ(At(pixels, 16, 4)[2], 0);
    bone.ClearChildren();

    // Without child bones the shapes run along the bone for its rest length.
    Bone single;
    single.m_restLength = 2.0f;
    Render([&](RenderContext& ctx) { single.RenderGizmo(ctx); });
    ASSERT_EQ(single.m_boundingBoxRenderer.GetDraws().GetCount(), 3);
    EXPECT_NEAR(single.m_boundingBoxRenderer.GetDraws()[1].m_world.m[2][2], 2.0f, 1e-5f);
    EXPECT_NEAR(single.m_boundingBoxRenderer.GetDraws()[0].m_world.m[1][1], 2.0f, 1e-5f);
}

// Outside the render core (a plain scene-graph context) nothing reaches the
// effect; the draw is still recorded.
TEST(BoundingBoxRendererTest, APlainSceneGraphContextOnlyRecords)
{
    BoundingBoxRenderer renderer;
    Scenegraph::RenderContext ctx;
    renderer.Draw(ctx, BoundingBoxRenderer::kBoxLines, Core::Matrix(), Core::Vector4(1, 1, 1, 1));
    EXPECT_EQ(renderer.GetDraws().GetCount(), 1);
    EXPECT_EQ(renderer.GetShaderDrawCount(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
