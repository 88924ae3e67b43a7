/*
 * Draws through the editor renderer into small render targets and compares the pixels read back
 * with values worked out by hand or by a reference formula. The fixture owns the context, the
 * manager and the depth buffers that the renderer sees through the context. A drawing test binds a
 * target first, then a depth if it needs one, since the depth takes its size from the target. It
 * then makes the renderer, aims the view, draws, and calls ReadTarget before it looks at a texel.
 * Hit tests and resource lifetime are checked without a target.
 */
#include "Fwd/Render/EditorObjectRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "D3D11/DepthStencil.h"
#include "Fwd/Cameras/CameraNode.h"
#include "Fwd/Cameras/LightNode.h"
#include "D3D11/DrawingTestSupport.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "Fwd/Particles/Affectors/ParticleGPUVelocityAffectorNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUModulatorNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/EditorIconLibrary.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Resource/Object.h"

namespace Halvenmark::Fwd {
namespace {

using Core::Matrix;
using Core::Vector2;
using Core::Vector3;
using Core::Vector4;

constexpr float kPi = 3.14159265358979f;
constexpr int32_t kUniformScaleIcon = 18; // a white box from -0.1 to 0.1

// m_ctx only borrows the manager, and the manager's layer list only borrows m_layer, so the
// fixture keeps the owners alive while a test draws and takes them apart in order in TearDown.
class EditorObjectRendererGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        // Without a device nothing more is made, so m_manager stays null and TearDown has to cope
        // with that.
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
    }
    void TearDown() override
    {
        // Unbinds the targets and depths from the context before the references to them are
        // dropped below.
        if (m_context)
            m_context->ClearState();
        m_renderer.reset();
        // The source is set on the class, not on one renderer, so it would carry over into the
        // next test. It is cleared before m_icons lets go of the object it was given.
        EditorObjectRenderer::SetIconLibrarySource(nullptr);
        m_icons = nullptr;
        // Needs the manager, whose layer list it empties, so it runs before the manager is
        // destroyed.
        DropLayer();
        m_ctx.m_renderManager = nullptr;
        m_manager.reset();
        m_depth = nullptr;
        DrawingGLTest::TearDown();
    }

    // A renderer whose icons are made from the table the program carries.
    EditorObjectRenderer& MakeRenderer(bool withIcons)
    {
        // With false no source is set, and the renderer falls back on the library the program
        // carries, as the test of the carried library relies on.
        if (withIcons)
        {
            auto handler = Core::MakeRefAdopted(new ObjectLoaderHandler);
            m_icons = Core::MakeRefAdopted(BuildEditorIconObject(*handler));
            // Set before the renderer is constructed, so the source is in place whenever the
            // renderer asks for it.
            EditorObjectRenderer::SetIconLibrarySource(m_icons.Get());
        }
        m_renderer = std::make_unique<EditorObjectRenderer>();
        return *m_renderer;
    }

    // The box of layer 18 scaled to -1..1, seen head on through an
    // orthographic camera at z = -5 that shows -1.25..1.25.
    void LookAtIcon()
    {
        // Moving the world by +5 is the same as an eye at z = -5. The scaled box has its front
        // face at z = -1, 4 units from the eye, so its depth is (4 - 0.1) / 99.9, about 0.039. It
        // fills 1 / 1.25 = 0.8 of the view each way: on 8 pixels that is 0.8 to 7.2, which leaves
        // the outer ring of pixels empty.
        m_ctx.m_view.SetTranslation(0.0f, 0.0f, 5.0f);
        Core::MatrixOrthographic(m_ctx.m_projection, 2.5f, 2.5f, 0.1f, 100.0f);
        m_ctx.m_cameraPosition = Vector3(0.0f, 0.0f, -5.0f);
        m_ctx.UpdateViewProjection();
        m_iconTransform.SetScaling(10.0f, 10.0f, 10.0f);
    }

    // Binds a fresh depth buffer filled with one value next to the current colour target.
    // BindTarget must have run, because the size and the colour view come from it. Calling this
    // again replaces the earlier depth.
    void BindDepth(float depth)
    {
        m_depth = Core::MakeRefAdopted(new D3D11::DepthStencil);
        ASSERT_TRUE(m_depth->Create(m_width, m_height, Platform::Gpu::Format::D24_Unorm_S8_Uint, 1));
        m_context->ClearDepthStencilView(m_depth->m_depthStencilView.Get(), 1u, depth, 0);
        Platform::Gpu::RenderTargetView* views[] = {m_target->m_renderTargetView.Get()};
        // Colour and depth are bound in one call, so the colour view has to be passed again or it
        // would be unbound.
        m_context->OMSetRenderTargets(1, views, m_depth->m_depthStencilView.Get());
    }

    // The layer's depth is the test's, not the cache's.
    void DropLayer()
    {
        // Empties the lease while the test's own reference still holds the depth, so the layer is
        // destroyed with nothing left to hand back.
        if (m_layer)
            m_layer->m_depthStencil.Reset();
        m_layer.reset();
        m_layerDepth = nullptr;
        // The list holds bare pointers, so it must not keep the entry of the layer just destroyed.
        // The manager is missing when there is no device.
        if (m_manager)
            m_manager->m_renderLayers.Clear();
    }

    // A render layer whose multisampled depth holds the value everywhere.
    void GiveLayerDepth(float depth)
    {
        // Takes out an earlier layer first, so the manager's list holds at most the one made here.
        DropLayer();
        m_layer = std::make_unique<RenderLayer>();
        m_layerDepth = Core::MakeRefAdopted(new D3D11::DepthStencil);
        // Four samples, unlike the single-sampled depth of BindDepth, at the same size as the
        // target.
        ASSERT_TRUE(m_layerDepth->Create(m_width, m_height, Platform::Gpu::Format::D32_Float, 4));
        m_context->ClearDepthStencilView(m_layerDepth->m_depthStencilView.Get(), 1u, depth, 0);
        // The depth was created here and not taken from a pool, so the lease must not return it to
        // one.
        m_layer->m_depthStencil = D3D11::DepthStencilLease::Unpooled(m_layerDepth.Get());
        m_manager->m_renderLayers.Add(m_layer.get());
    }

    uint8_t Red(uint32_t x, uint32_t y) const { return Channel(x, y, 0); }

    // Shared by the helpers and the draws: LookAtIcon changes its view, while the layer tests
    // reach their depth through its manager.
    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager;
    std::unique_ptr<EditorObjectRenderer> m_renderer;
    Core::Ref<HalvenmarkResource::Object> m_icons;
    Core::Ref<D3D11::DepthStencil> m_depth;
    Core::Ref<D3D11::DepthStencil> m_layerDepth;
    std::unique_ptr<RenderLayer> m_layer;
    // Set by LookAtIcon; a test that wants another size changes it afterwards.
    Matrix m_iconTransform;
};

TEST_F(EditorObjectRendererGLTest, LinesTakeTheirVertexColours)
{
    // SetUp made no manager without a device, so a test has to leave before it binds or draws
    // anything.
    if (NoDevice())
        GTEST_SKIP();
    BindTarget(8, 8);
    EditorObjectRenderer& renderer = MakeRenderer(false);
    ASSERT_NE(renderer.GetShader(), nullptr);
    // Row 3's centre in clip space; the left end red, the right end blue.
    const Vector3 points[] = {Vector3(-1.0f, 0.125f, 0.5f), Vector3(1.0f, 0.125f, 0.5f)};
    const Vector4 colours[] = {Vector4(1, 0, 0, 1), Vector4(0, 0, 1, 1)};
    // The last argument counts segments, not points: one segment reads two points and two colours.
    renderer.DrawLines(m_ctx, Matrix(), points, colours, 1);
    ReadTarget();
    // Colours are interpolated to pixel centres. Pixel 0 lies 0.5 / 8 = 0.0625 along the line, so
    // red is about 239 and blue about 16; pixel 7 is the mirror image.
    EXPECT_GT(Channel(0, 3, 0), 200);
    EXPECT_LT(Channel(0, 3, 2), 55);
    EXPECT_LT(Channel(7, 3, 0), 55);
    EXPECT_GT(Channel(7, 3, 2), 200);
    EXPECT_EQ(Channel(4, 3, 3), 255);
    // The rows above and below stay empty, so the line is one pixel thick.
    EXPECT_EQ(Texel(4, 2), 0u);
    EXPECT_EQ(Texel(4, 4), 0u);
}

TEST_F(EditorObjectRendererGLTest, SolidShapesBlendByAlphaAndAddAlphas)
{
    if (NoDevice())
        GTEST_SKIP();
    // Only the alpha is half; the blue itself is at full strength.
    const float blue[4] = {0.0f, 0.0f, 1.0f, 0.5f};
    BindTarget(8, 8, blue);
    EditorObjectRenderer& renderer = MakeRenderer(false);
    renderer.DrawQuad(m_ctx, Matrix(), Vector4(1.0f, 0.0f, 0.0f, 0.5f));
    ReadTarget();
    // The four corners show that an untransformed quad covers the whole target.
    for (uint32_t y : {0u, 7u})
        for (uint32_t x : {0u, 7u})
        {
            // Red is 1 * 0.5 and blue keeps 1 * (1 - 0.5), both 128 after rounding, while alpha is
            // the sum 0.5 + 0.5 = 1. Weighting the alphas like the colours would give 128 there
            // instead of 255.
            EXPECT_NEAR(Channel(x, y, 0), 128, 1);
            EXPECT_EQ(Channel(x, y, 1), 0);
            EXPECT_NEAR(Channel(x, y, 2), 128, 1);
            EXPECT_EQ(Channel(x, y, 3), 255);
        }
}

TEST_F(EditorObjectRendererGLTest, LongLineListsAreSplitIntoSeveralDraws)
{
    if (NoDevice())
        GTEST_SKIP();
    BindTarget(8, 8);
    EditorObjectRenderer& renderer = MakeRenderer(false);
    struct Case
    {
        uint32_t segments;
        uint32_t draws;
    };
    // One draw holds up to 2048 segments. 2049 leaves a single one for a second draw, and 5000
    // splits into 2048 + 2048 + 904.
    for (const Case& c : {Case{2048, 1}, Case{2049, 2}, Case{5000, 3}})
    {
        SCOPED_TRACE(c.segments);
        const float black[4] = {0, 0, 0, 0};
        m_context->ClearRenderTargetView(m_target->m_renderTargetView.Get(), black);
        // Every segment lies outside the target except the last, which
        // crosses row 3.
        std::vector<Vector3> points(2 * c.segments, Vector3(5.0f, 5.0f, 0.5f));
        std::vector<Vector4> colours(2 * c.segments, Vector4(0, 1, 0, 1));
        // With only the last segment in view, the row lights up only if the final, partly filled
        // batch is drawn from the right offset.
        points[2 * c.segments - 2] = Vector3(-1.0f, 0.125f, 0.5f);
        points[2 * c.segments - 1] = Vector3(1.0f, 0.125f, 0.5f);
        // The counter runs on over the renderer's life, so each case compares the difference.
        const uint32_t before = renderer.GetLineDrawCount();
        renderer.DrawLines(m_ctx, Matrix(), points.data(), colours.data(), c.segments);
        EXPECT_EQ(renderer.GetLineDrawCount() - before, c.draws);
        ReadTarget();
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(Texel(x, 3), 0xFF00FF00u) << x;
        EXPECT_EQ(Texel(3, 5), 0u);
    }
}

// The grid's intensity at a pixel, as the effect computes it, for the plane
// z = 0 seen head on from z = -distance through a 90-degree lens.
float GridReference(uint32_t px, uint32_t py, uint32_t size, float distance)
{
    // Takes the pixel's index without adding half a pixel: in a target of 32, pixel 16 gives
    // exactly 0. Adding the half would shift the reference against the drawn lines.
    const float x = (float(px) / float(size)) * 2.0f - 1.0f;
    const float y = 1.0f - (float(py) / float(size)) * 2.0f;
    // The 90-degree lens shows as many units to each side as the plane is away, so x * distance is
    // the position on the plane. Times 4 makes four lines to the unit.
    const float grid[2] = {4.0f * x * distance, 4.0f * y * distance};
    // The grid cells that one pixel spans: a pixel is 2 / size wide on screen, which 4 * distance
    // turns into 8 / size * distance.
    const float width = 8.0f / float(size) * distance;
    float line = 0.0f;
    for (float g : grid)
    {
        const float f = g - std::floor(g);
        // f - 0.5 over width is the distance from a line in pixels. Within half a pixel the line
        // is full, and from one and a half pixels on it is gone. The nearer of the two directions
        // wins.
        line = std::max(line, 1.0f - std::clamp(std::fabs(f - 0.5f) / width - 0.5f, 0.0f, 1.0f));
    }
    // Fades the grid once a pixel spans more than half a cell and drops it at 2.5 cells. For size
    // 32, distance 4 gives width 1 and leaves 0.75, distance 8 gives 2 and leaves 0.25, and
    // distance 12 gives 3 and leaves nothing.
    return line * (1.0f - std::clamp((width - 0.5f) * 0.5f, 0.0f, 1.0f));
}

TEST_F(EditorObjectRendererGLTest, GridPlaneLinesAndFade)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kSize = 32;
    BindTarget(kSize, kSize);
    EditorObjectRenderer& renderer = MakeRenderer(false);
    Core::MatrixPerspectiveFov(m_ctx.m_projection, kPi / 2.0f, 1.0f, 0.1f, 100.0f);
    // Distance 1: lines a pixel wide; 4 and 8: wider lines fading; 12: gone.
    for (float distance : {1.0f, 4.0f, 8.0f, 12.0f})
    {
        SCOPED_TRACE(distance);
        const float black[4] = {0, 0, 0, 0};
        m_context->ClearRenderTargetView(m_target->m_renderTargetView.Get(), black);
        m_ctx.m_view.SetTranslation(0.0f, 0.0f, distance);
        // The projection was set once before the loop, but the combined matrix has to follow each
        // new view.
        m_ctx.UpdateViewProjection();
        renderer.DrawGridPlane(m_ctx, Matrix(), Vector4(1, 1, 1, 1));
        ReadTarget();
        uint32_t lit = 0;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
            {
                const float expected = GridReference(x, y, kSize, distance) * 255.0f;
                // Stops at the first bad pixel, which keeps a wrong formula from reporting up to
                // 1024 of them.
                ASSERT_NEAR(Channel(x, y, 0), expected, 2.0f) << x << ", " << y;
                ASSERT_NEAR(Channel(x, y, 3), expected, 2.0f) << x << ", " << y;
                lit += Channel(x, y, 0) > 0 ? 1 : 0;
            }
        if (distance == 1.0f)
        {
            // Whole lines where 4x is a whole number plus a half: x = 2, 6, ...
            EXPECT_EQ(Channel(2, 1, 0), 255);
            // Pixel 3 is at 4x = -3.25, a quarter cell from the line at -3.5. The width is also
            // 0.25, so the distance is one pixel and the intensity 1 - (1 - 0.5) = 0.5. Row 1
            // gives the same half in y and does not raise it.
            EXPECT_EQ(Channel(3, 1, 0), 128);
        }
        if (distance == 12.0f)
        {
            // Also leaves the target black for the check after the loop, which does not clear it.
            EXPECT_EQ(lit, 0u);
        }
    }
    // A plane behind the camera draws nothing.
    m_ctx.m_view.SetTranslation(0.0f, 0.0f, -1.0f);
    m_ctx.UpdateViewProjection();
    renderer.DrawGridPlane(m_ctx, Matrix(), Vector4(1, 1, 1, 1));
    ReadTarget();
    // This pixel lay on a full line at distance 1, so it would show a grid drawn by mistake.
    EXPECT_EQ(Texel(2, 1), 0u);
}

TEST_F(EditorObjectRendererGLTest, IconsDrawInTheirColourOrHighlighted)
{
    if (NoDevice())
        GTEST_SKIP();
    BindTarget(8, 8);
    BindDepth(1.0f);
    EditorObjectRenderer& renderer = MakeRenderer(true);
    ASSERT_NE(renderer.GetIconObject(), nullptr);
    LookAtIcon();
    renderer.DrawIcon(m_ctx, m_iconTransform, kUniformScaleIcon, true, false);
    ReadTarget();
    // Red is the lowest byte of a texel, so CC is blue: 0.8 * 255 = 204.
    EXPECT_EQ(Texel(4, 4), 0xFFCCFFFFu); // (1, 1, 0.8)
    EXPECT_EQ(Texel(0, 0), 0u);

    // The next draw starts from the material's own colour again.
    const float black[4] = {0, 0, 0, 0};
    m_context->ClearRenderTargetView(m_target->m_renderTargetView.Get(), black);
    // The depth is reset along with the colour, so nothing the first icon left there can hide the
    // second.
    m_context->ClearDepthStencilView(m_depth->m_depthStencilView.Get(), 1u, 1.0f, 0);
    renderer.DrawIcon(m_ctx, m_iconTransform, kUniformScaleIcon, false, false);
    ReadTarget();
    EXPECT_EQ(Texel(4, 4), 0xFFFFFFFFu);
}

TEST_F(EditorObjectRendererGLTest, HiddenIconsShowAsAFaintGhost)
{
    if (NoDevice())
        GTEST_SKIP();
    BindTarget(8, 8);
    // Nearer than the icon, but not than the ghost's squeezed depth.
    BindDepth(0.01f);
    EditorObjectRenderer& renderer = MakeRenderer(true);
    LookAtIcon();
    renderer.DrawIcon(m_ctx, m_iconTransform, kUniformScaleIcon, false, false);
    ReadTarget();
    // The ghost of the white box adds 0.15 of its colour to black, about 38. A visible icon would
    // give 255, and no ghost at all 0.
    EXPECT_NEAR(Red(4, 4), 0.15f * 255.0f, 1.0f);
}

TEST_F(EditorObjectRendererGLTest, LayerDepthDiscardsHiddenIcons)
{
    if (NoDevice())
        GTEST_SKIP();
    BindTarget(8, 8);
    // The layer is registered before the first draw; the cases below only refill its depth.
    GiveLayerDepth(1.0f);
    EditorObjectRenderer& renderer = MakeRenderer(true);
    LookAtIcon();
    struct Case
    {
        // The value the layer's depth is cleared to. The bound depth stays at 1 in each case.
        float layerDepth;
        // Passed as the last argument of DrawIcon. When true, the layer's depth is left out and
        // only the bound depth decides.
        bool boundDepth;
        uint8_t red;
    };
    // The icon's depth is about 0.039, its ghost's about 0.002: a layer
    // depth between them leaves only the ghost.
    for (const Case& c : {Case{0.001f, false, 0}, Case{0.01f, false, 38}, Case{1.0f, false, 255},
                          Case{0.01f, true, 255}})
    {
        SCOPED_TRACE(testing::Message() << c.layerDepth << " " << c.boundDepth);
        const float black[4] = {0, 0, 0, 0};
        m_context->ClearRenderTargetView(m_target->m_renderTargetView.Get(), black);
        m_context->ClearDepthStencilView(m_layerDepth->m_depthStencilView.Get(), 1u, c.layerDepth, 0);
        // A new depth at 1 for each case, so nothing from the previous draw counts and a missing
        // icon can only be due to the layer.
        BindDepth(1.0f);
        renderer.DrawIcon(m_ctx, m_iconTransform, kUniformScaleIcon, false, c.boundDepth);
        ReadTarget();
        EXPECT_NEAR(Red(4, 4), c.red, 1);
    }
}

TEST_F(EditorObjectRendererGLTest, IconsTheLibraryLacksDrawNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    BindTarget(8, 8);
    BindDepth(1.0f);
    EditorObjectRenderer& renderer = MakeRenderer(true);
    LookAtIcon();
    // A scale this large keeps a wrongly drawn icon from slipping through as something smaller
    // than a pixel.
    m_iconTransform.SetScaling(100.0f, 100.0f, 100.0f);
    renderer.DrawIcon(m_ctx, m_iconTransform, 39, false, false);
    ReadTarget();
    EXPECT_EQ(LitCount(), 0u);
    // A missing layer is a plain miss for picking too, even at the centre of the view.
    EXPECT_FALSE(renderer.HitTestIcon(m_ctx, Vector2(), m_iconTransform, 39));
}

TEST_F(EditorObjectRendererGLTest, TwoViewsDrawTheIconInEachHalf)
{
    if (NoDevice())
        GTEST_SKIP();
    // Twice the usual width, so each of the two views gets the familiar 8 by 8 pixels.
    BindTarget(16, 8);
    BindDepth(1.0f);
    EditorObjectRenderer& renderer = MakeRenderer(true);
    LookAtIcon();
    m_ctx.m_viewSet.m_viewCount = 2;
    // Both views get the same matrices, so the two halves must show the same picture.
    for (int i = 0; i < 2; ++i)
    {
        m_ctx.m_viewSet.m_views[i].SetIdentity();
        m_ctx.m_viewSet.m_projections[i] = m_ctx.m_projection;
    }
    renderer.DrawIcon(m_ctx, m_iconTransform, kUniformScaleIcon, false, false);
    ReadTarget();
    // Each half is eight pixels wide; the box covers 0.1 to 0.9 of it.
    for (uint32_t x = 0; x < 16; ++x)
    {
        // Shaded by the angle to the eye: a little darker off centre.
        const bool inside = (x % 8) >= 1 && (x % 8) <= 6;
        // The box spans 0.8 to 7.2 pixels of a half, so the centres 1.5 to 6.5 are inside, while
        // 0.5 and 7.5 fall just outside.
        if (inside)
        {
            EXPECT_GT(Red(x, 4), 240) << x;
        }
        else
        {
            EXPECT_EQ(Red(x, 4), 0) << x;
        }
    }
}

TEST_F(EditorObjectRendererGLTest, HitTestReachesJustPastTheOutlineAndThroughW)
{
    if (NoDevice())
        GTEST_SKIP();
    // No target is bound: the hit test works on the icon's geometry and the context's matrices,
    // not on drawn pixels.
    EditorObjectRenderer& renderer = MakeRenderer(true);
    RenderContext ctx;
    // Identity view and projection: the box's front face is -0.1..0.1.
    struct Case
    {
        Vector2 point;
        bool hit;
    };
    // The face ends at 0.1, yet 0.125 and 0.129 still hit and 0.135 misses, so the outline is
    // widened by roughly 0.03. The margin holds in x and in y.
    const Case cases[] = {{Vector2(0.0f, 0.0f), true},    {Vector2(0.09f, -0.09f), true},
                          {Vector2(0.125f, 0.0f), true},  {Vector2(0.0f, -0.129f), true},
                          {Vector2(0.135f, 0.0f), false}, {Vector2(0.5f, 0.5f), false}};
    for (const Case& c : cases)
        EXPECT_EQ(renderer.HitTestIcon(ctx, c.point, Matrix(), kUniformScaleIcon), c.hit)
            << c.point.x << ", " << c.point.y;

    // A negative w mirrors the projected icon: no special case behind the
    // eye.
    Matrix moved;
    moved.SetTranslation(0.5f, 0.0f, 0.0f);
    // This entry makes w = -1 for each point, so the icon moved to x = 0.5 lands at 0.5 / -1 =
    // -0.5 and is hit there, not at its unprojected place.
    ctx.m_projection.m[3][3] = -1.0f;
    EXPECT_TRUE(renderer.HitTestIcon(ctx, Vector2(-0.5f, 0.0f), moved, kUniformScaleIcon));
    EXPECT_FALSE(renderer.HitTestIcon(ctx, Vector2(0.5f, 0.0f), moved, kUniformScaleIcon));
}

TEST_F(EditorObjectRendererGLTest, SharedResourcesOutliveOnlyTheirLastRenderer)
{
    if (NoDevice())
        GTEST_SKIP();
    auto first = std::make_unique<EditorObjectRenderer>();
    auto second = std::make_unique<EditorObjectRenderer>();
    EXPECT_EQ(first->GetShader(), second->GetShader());
    EXPECT_EQ(first->GetIconShader(), second->GetIconShader());
    BaseShader* shared = first->GetShader();
    // Each renderer holds one reference. The local pointer is bare and adds none, so it must not
    // be read once the second renderer is gone.
    EXPECT_EQ(shared->GetRefCount(), 2);
    first.reset();
    EXPECT_EQ(shared->GetRefCount(), 1);
    second.reset();
    // Made anew for the next renderer.
    auto third = std::make_unique<EditorObjectRenderer>();
    // Only asks for a shader, without comparing addresses, since new memory may well reuse the old
    // place.
    EXPECT_NE(third->GetShader(), nullptr);
}

TEST_F(EditorObjectRendererGLTest, CameraGizmosDrawTheirFrustum)
{
    if (NoDevice())
        GTEST_SKIP();
    BindTarget(16, 16);
    // A camera at the origin with a 90-degree lens, seen from behind.
    CameraNode camera;
    camera.m_lockAspectRatio = true;
    camera.m_aspectRatio.m_currentValue = 1.0f;
    camera.SetZoom(1.0f);
    m_ctx.m_view.SetTranslation(0.0f, 0.0f, 10.0f);
    Core::MatrixPerspectiveFov(m_ctx.m_projection, kPi / 2.0f, 1.0f, 0.1f, 100.0f);
    m_ctx.UpdateViewProjection();
    camera.RenderGizmo(m_ctx);
    // Asked after RenderGizmo: the node has to end up with this namespace's renderer, not just
    // with its scene graph base.
    ASSERT_NE(dynamic_cast<EditorObjectRenderer*>(camera.m_editorRenderer.get()), nullptr);
    ReadTarget();
    // The far face is 10 units across at depth 15: its edges are lines at
    // a third of the way out from the centre, drawn in white at 0.7.
    uint32_t lit = 0;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            if (Channel(x, y, 0) > 0)
            {
                ++lit;
                // White at 0.7 over black is 0.7 * 255 = 178. Each lit pixel is held to it, so a
                // line in another colour or strength fails here.
                EXPECT_NEAR(Channel(x, y, 0), 178, 1) << x << ", " << y;
            }
    // A lower bound only: it asks for more than a few stray pixels without fixing how the lines
    // are rasterized.
    EXPECT_GT(lit, 8u);
    EXPECT_EQ(Channel(0, 0, 0), 0);

    // Looking through the camera draws nothing of it.
    const float black[4] = {0, 0, 0, 0};
    m_context->ClearRenderTargetView(m_target->m_renderTargetView.Get(), black);
    // The context now names this camera as the one being looked through, which is what makes
    // RenderGizmo leave it out.
    m_ctx.m_camera = &camera;
    camera.RenderGizmo(m_ctx);
    ReadTarget();
    EXPECT_EQ(LitCount(), 0u);
    // The camera is local to this test while the context belongs to the fixture, so the pointer
    // must not outlast it.
    m_ctx.m_camera = nullptr;
}

TEST_F(EditorObjectRendererGLTest, LightGizmosDrawThroughTheRenderCoresRenderer)
{
    if (NoDevice())
        GTEST_SKIP();
    BindTarget(16, 16);
    m_ctx.m_view.SetTranslation(0.0f, 0.0f, 10.0f);
    Core::MatrixPerspectiveFov(m_ctx.m_projection, kPi / 2.0f, 1.0f, 0.1f, 100.0f);
    m_ctx.UpdateViewProjection();
    // An omni light whose range sphere circles the view.
    LightNode light;
    light.m_lightType = Scenegraph::LightNode::Omni;
    // A range of 4 around the origin stays inside the view, which reaches 10 units to each side at
    // that distance.
    light.m_attenuation.m_currentValue = 4.0f;
    light.m_innerAttenuation.m_currentValue = 0.0f;
    // Unlike the camera's, this renderer is expected before the first RenderGizmo call.
    ASSERT_NE(dynamic_cast<EditorObjectRenderer*>(light.m_editorRenderer), nullptr);
    light.RenderGizmo(m_ctx);
    ReadTarget();
    EXPECT_GT(LitCount(), 0u);
}

TEST_F(EditorObjectRendererGLTest, TheCarriedLibraryLoadsThroughTheObjectLoader)
{
    if (NoDevice())
        GTEST_SKIP();
    auto handler = Core::MakeRefAdopted(new ObjectLoaderHandler);
    auto library = Core::MakeRefAdopted(LoadEditorIconLibrary(*handler));
    ASSERT_NE(library, nullptr);
    const HalvenmarkResource::ObjectLayer* box = library->FindLayer(kUniformScaleIcon);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->m_name, "UNI SCALE");
    EXPECT_GT(box->GetNumMeshes(), 0);
    ASSERT_NE(box->GetRetainedVertexIndices(), nullptr);
    // Six polygons are the box's faces kept as quads; split into triangles there would be twelve.
    EXPECT_EQ(box->GetRetainedVertexIndices()->GetNumPolygons(), 6);
    // The tests of missing icons depend on this gap: 39 must stay a number the library does not
    // use.
    EXPECT_EQ(library->FindLayer(39), nullptr);
    ASSERT_NE(library->FindLayer(3), nullptr);
    EXPECT_EQ(library->FindLayer(3)->m_name, "MOVE X");
    // The test lets go of its own copy, so the renderer below has to obtain the library by itself.
    library = nullptr;

    // A renderer without a source of the test's own takes that library.
    BindTarget(8, 8);
    BindDepth(1.0f);
    // No source is set here, which sends the renderer to the carried library.
    EditorObjectRenderer& renderer = MakeRenderer(false);
    ASSERT_NE(renderer.GetIconObject(), nullptr);
    LookAtIcon();
    renderer.DrawIcon(m_ctx, m_iconTransform, kUniformScaleIcon, false, false);
    ReadTarget();
    EXPECT_EQ(Texel(4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Texel(0, 0), 0u);
    // The hit test must work on the loaded library as well, so its geometry has to remain
    // available after loading.
    EXPECT_TRUE(renderer.HitTestIcon(m_ctx, Vector2(0.0f, 0.0f), m_iconTransform, kUniformScaleIcon));
}

TEST_F(EditorObjectRendererGLTest, PlainSceneGraphContextsDrawNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    BindTarget(8, 8);
    EditorObjectRenderer& renderer = MakeRenderer(false);
    // The scene graph's base context lacks what the derived context adds for drawing, so the
    // renderer has to notice this and return without touching the target.
    Scenegraph::RenderContext plain;
    renderer.DrawQuad(plain, Matrix(), Vector4(1, 1, 1, 1));
    // This is the other overload: the icon number comes before the transform, the reverse of the
    // order used elsewhere in these tests.
    renderer.DrawIcon(plain, kUniformScaleIcon, Matrix(), 0, 1.0f);
    ReadTarget();
    EXPECT_EQ(LitCount(), 0u);
}

// The velocity affector's falloff region and the modulator's projection
// draw as editor lines; a modulator of an unknown mapping draws nothing.
TEST_F(EditorObjectRendererGLTest, AffectorAndModulatorGizmosDrawTheirRegions)
{
    if (NoDevice())
        GTEST_SKIP();
    BindTarget(16, 16);
    m_ctx.m_view.SetTranslation(0.0f, 0.0f, 10.0f);
    Core::MatrixPerspectiveFov(m_ctx.m_projection, kPi / 2.0f, 1.0f, 0.1f, 100.0f);
    m_ctx.UpdateViewProjection();
    const float black[4] = {0, 0, 0, 0};
    // The target is cleared for each shape, so each one has to light pixels by itself.
    for (uint32_t shape : {0u, 1u, 2u})
    {
        SCOPED_TRACE(shape);
        m_context->ClearRenderTargetView(m_target->m_renderTargetView.Get(), black);
        ParticleGPUVelocityAffectorNode affector;
        affector.m_falloffShape = shape;
        // At the origin the view reaches 10 units to each side, so a radius of 4 fits. Multiplied
        // by the node's scale of 3 it would be 12 and run off the target.
        affector.m_radius.m_currentValue = 4.0f;
        affector.m_innerRadius.m_currentValue = 2.0f;
        // A scaled node draws its region with the scale undone.
        affector.m_worldMatrix.SetScaling(3.0f, 3.0f, 3.0f);
        affector.RenderGizmo(m_ctx);
        ReadTarget();
        EXPECT_GT(LitCount(), 0u);
    }
    // The first three mappings each have a shape to draw; 7 stands for a value outside them.
    for (uint32_t mapping : {0u, 1u, 2u, 7u})
    {
        SCOPED_TRACE(mapping);
        m_context->ClearRenderTargetView(m_target->m_renderTargetView.Get(), black);
        ParticleGPUModulatorNode modulator;
        modulator.m_mappingType = mapping;
        modulator.m_worldMatrix.SetScaling(4.0f, 4.0f, 4.0f);
        modulator.RenderGizmo(m_ctx);
        // Holds for the unknown mapping as well, so its empty target comes from the mapping and
        // not from a missing renderer.
        ASSERT_NE(modulator.m_editorRenderer, nullptr);
        ReadTarget();
        if (mapping == 7u)
            EXPECT_EQ(LitCount(), 0u);
        else
            EXPECT_GT(LitCount(), 0u);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
