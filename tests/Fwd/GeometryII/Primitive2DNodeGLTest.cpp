/*
 * Renders a Primitive2DNode and checks it at three stages: the element it submits, the pixels that
 * element draws and the resources the nodes share. Submit starts a fresh frame and hands back the
 * node's single element; Draw runs that element into a float target cleared to zero and reads
 * every pixel back. SignedDistance repeats the shape formulas on the CPU, and LocalX and LocalY
 * turn a pixel into the point to evaluate them at. The fixture's render context, target and node
 * are made anew for each test, so tests change the node's values freely.
 */
#include "Fwd/GeometryII/Primitive2DNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/FloatPixelTestSupport.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Shader.h"
#include "Resource/MaterialNode.h"
#include "Scenegraph/TestNodes.h"

// The Shape 2D node drawn for real: its quad fills a 64 x 64 target (world,
// view and projection are all identity), so each pixel's centre is a point
// of the quad's local plane, and the coverage the shader writes into alpha
// is compared with the signed distances of each shape computed here.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;
using Testing::Rgba;

// The quad spans -1 to 1, so one pixel is 1/32 of a local unit.
constexpr uint32_t kShape2DTarget = 64;
// The three colour channels differ, so a swapped pair would show, and alpha is 1, so the alpha
// read back is the coverage alone.
constexpr float kShape2DColour[4] = {0.2f, 0.6f, 0.9f, 1.0f};

// One shape with its settings. The type is a plain integer so that values outside the node's list
// can be given; inner and outer mean something different for each shape, and softness is the
// distance over which coverage climbs from 0 to 1.
struct ShapeCase
{
    const char* what;
    int32_t type;
    float inner;
    float outer;
    float softness;
};

// The signed distance of a shape at a local point, positive inside; none
// for a type without a switch (the quad is then covered whole).
std::optional<double> SignedDistance(const ShapeCase& c, double x, double y)
{
    // r is the distance from the centre, used by the round shapes; the larger of ax and ay plays
    // the same part for the square ones.
    const double o = c.outer, i = c.inner, ax = std::fabs(x), ay = std::fabs(y), r = std::hypot(x, y);
    switch (c.type)
    {
    case Primitive2DNode::kCircle: return o - r;
    // The smaller of two distances is positive only where both are, that is between inner and
    // outer. With inner 1.2 and outer 1.0 the best value, at r = 1.1, is -0.1, so nothing is
    // covered.
    case Primitive2DNode::kRing: return std::min(o - r, r - i);
    case Primitive2DNode::kBox: return o - std::max(ax, ay);
    case Primitive2DNode::kBoxWithHole: return std::min(o - std::max(ax, ay), std::max(ax, ay) - i);
    case Primitive2DNode::kRoundedBox:
    {
        // Inner sets the corner radius, 0.5 - rr, and outer the sides, at 0.5 + 0.5 * outer as
        // long as grow is not clamped. Inner 0.5 and outer 1 give rr = 0, radius 0.5 and sides at
        // 1; inner 0.8 and outer 0.6 give rr = 0.3, radius 0.2 and sides at 0.8.
        const double rr = std::clamp(i - 0.5, -0.5, 0.5), grow = std::max(0.5 * o + rr, 0.0);
        return 0.5 - std::hypot(std::max(ax - grow, 0.0), std::max(ay - grow, 0.0)) - rr;
    }
    // Outer is half the height, and the line reaches the quad's edges whatever its height: with
    // 0.1 the second term passes 0.1 only beyond |x| = 1.
    case Primitive2DNode::kLine: return o - std::max(ay, std::max(ax - (1.0 - o), 0.0));
    // The middle of the band is where the inner term is zero. With inner 0.5 that is x = 0.4 at y
    // = 0 and x = 0.16 at |y| = 0.3, so the tip points to +x; outer limits both the band and its
    // height.
    case Primitive2DNode::kChevron: return o - std::max(std::fabs(x * (2.0 + i) - 1.0 + 2.0 * ay), ay);
    // No distance is not the same as a distance of zero: the caller takes it as full coverage.
    default: return std::nullopt;
    }
}

// Keeps one node, one render target from the device's cache and a render context with identity
// matrices. The target is borrowed, so it has to be handed back to the cache before the base class
// tears down.
class Primitive2DNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_ctx.m_view.SetIdentity();
        m_ctx.m_projection.SetIdentity();
        // Has to follow the two matrices above, as it combines them.
        m_ctx.UpdateViewProjection();
        m_manager->ResetFrame();
        m_target = Cache().GetRenderTarget(kShape2DTarget, kShape2DTarget, Format::R32G32B32A32_Float, 1);
        ASSERT_NE(m_target, nullptr);
        m_node = MakeNode();
    }
    void TearDown() override
    {
        // Null when SetUp returned early for want of a device. The target is tested on its own
        // below, since SetUp can also stop at the assertion on it, after the manager was made.
        if (m_manager)
        {
            m_context->ClearState();
            m_node.reset();
            m_manager->ResetFrame();
            if (m_target)
                Cache().UnlockRenderTarget(m_target);
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // Static and free of fixture state, so the sharing test can make a second node with the same
    // settings. Visible is set to 1 because a node at or below 0.01 submits nothing.
    static std::unique_ptr<Primitive2DNode> MakeNode()
    {
        auto node = std::make_unique<Primitive2DNode>();
        node->SetEndTime(kLongTime);
        node->m_visible.m_currentValue = 1.0f;
        node->m_outerRadius.m_currentValue = 1.0f;
        HalvenmarkResource::MaterialParameters& m = node->m_material;
        m.m_colourR.m_currentValue = kShape2DColour[0];
        m.m_colourG.m_currentValue = kShape2DColour[1];
        m.m_colourB.m_currentValue = kShape2DColour[2];
        m.m_colourA.m_currentValue = kShape2DColour[3];
        return node;
    }

    // The node's one element this frame, or null when it added none.
    EffectRenderElement* Submit()
    {
        // Drops the elements of an earlier call, so the count below is this frame's alone.
        m_manager->ResetFrame();
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        // More than one element also gives null, so a node that submits twice fails the tests as
        // well.
        if (m_manager->m_effectElements.GetCount() != 1)
            return nullptr;
        return static_cast<EffectRenderElement*>(m_manager->m_effectElements[0]);
    }

    std::vector<Rgba> Draw(int32_t pass = RenderPassId::kForwardColour)
    {
        EffectRenderElement* element = Submit();
        EXPECT_NE(element, nullptr);
        if (!element)
            return {};
        // Cleared to zero in all channels, so a pixel the shape does not touch reads back as zero.
        m_target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        D3D11::RenderTarget* const targets[1] = {m_target};
        // Push and Pop are expectations and not assertions, so a failure in between cannot leave
        // the target on the stack.
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
        element->Draw(m_ctx, m_manager.get(), pass);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        return Testing::ToPixels(Read(*m_target->m_texture), kShape2DTarget * kShape2DTarget);
    }

    // The quad's local point at a pixel's centre.
    static double LocalX(uint32_t x) { return (x + 0.5) / (kShape2DTarget / 2.0) - 1.0; }
    // Row 0 is the top of the target, so y is turned round: row 0 gives 0.984375 and row 63 gives
    // -0.984375.
    static double LocalY(uint32_t y) { return 1.0 - (y + 0.5) / (kShape2DTarget / 2.0); }

    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
    D3D11::RenderTarget* m_target = nullptr;
    std::unique_ptr<Primitive2DNode> m_node;
};

// Coverage is the signed distance divided by the softness and clamped to 0 to 1. For the soft
// disc, outer 1 and softness 0.5, radius 0.75 has distance 0.25 and so coverage 0.5.
TEST_F(Primitive2DNodeGLTest, CoverageFollowsTheSignedDistanceOfEachShape)
{
    if (NoDevice())
        GTEST_SKIP();
    const ShapeCase cases[] = {
        {"hard disc touching the edges", Primitive2DNode::kCircle, 0.0f, 1.0f, 0.0f},
        {"soft disc, half covered at radius 0.75", Primitive2DNode::kCircle, 0.0f, 1.0f, 0.5f},
        {"ring between 0.5 and 1", Primitive2DNode::kRing, 0.5f, 1.0f, 0.0f},
        {"ring with its inside beyond its outside", Primitive2DNode::kRing, 1.2f, 1.0f, 0.0f},
        {"soft box", Primitive2DNode::kBox, 0.0f, 0.5f, 0.25f},
        {"box with a hole of nothing", Primitive2DNode::kBoxWithHole, 0.0f, 1.0f, 0.0f},
        {"rounded box with its outline at 1", Primitive2DNode::kRoundedBox, 0.5f, 1.0f, 0.0f},
        {"rounded box with sharper corners", Primitive2DNode::kRoundedBox, 0.8f, 0.6f, 0.1f},
        {"line of half height 0.1", Primitive2DNode::kLine, 0.0f, 0.1f, 0.0f},
        {"soft chevron", Primitive2DNode::kChevron, 0.5f, 0.3f, 0.1f},
        {"no switch fills the quad", 7, 0.3f, 0.2f, 0.0f},
    };
    for (const ShapeCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_node->m_primitiveType = c.type;
        m_node->m_innerRadius.m_currentValue = c.inner;
        m_node->m_outerRadius.m_currentValue = c.outer;
        m_node->m_softness.m_currentValue = c.softness;
        const std::vector<Rgba> pixels = Draw();
        ASSERT_EQ(pixels.size(), size_t(kShape2DTarget) * kShape2DTarget);
        // The lower limit stands in for a softness of zero: any distance above 0.0001 is then
        // fully covered, which makes a hard edge without a division by zero.
        const double divisor = std::max(double(c.softness), 0.0001);
        const int checked = Testing::ExpectPixels(
            pixels, kShape2DTarget,
            [&](uint32_t x, uint32_t y) -> std::optional<Rgba> {
                const std::optional<double> d = SignedDistance(c, LocalX(x), LocalY(y));
                // A hard outline through a pixel's centre may fall either way.
                if (d && std::fabs(*d) < 0.002)
                    return std::nullopt;
                const float a = d ? float(std::clamp(*d / divisor, 0.0, 1.0)) : 1.0f;
                // Below this coverage the pixel is expected to keep the cleared zero in colour as
                // well as alpha. Above it the colour is written at full strength and only alpha
                // carries the coverage.
                if (a < 0.0001f)
                    return Rgba{0.0f, 0.0f, 0.0f, 0.0f};
                return Rgba{kShape2DColour[0], kShape2DColour[1], kShape2DColour[2], a};
            },
            0.002f);
        // Guards the skipping above: at least 3687 of the 4096 pixels must really have been
        // compared.
        EXPECT_GT(checked, int(kShape2DTarget * kShape2DTarget * 9 / 10));
    }
}

// The G-buffer pass keeps a covered pixel whole or drops it: a hard disc
// of an opaque material writes its colour with alpha 1, the facing normal
// and the object code of an unlit surface; at alpha 0.5 about half of the
// disc's pixels are kept, scattered by the per-pixel threshold.
TEST_F(Primitive2DNodeGLTest, TheGBufferPassKeepsOrDropsWholePixels)
{
    if (NoDevice())
        GTEST_SKIP();
    // The first target is the fixture's own and is released by TearDown; the other three are
    // fetched here and handed back at the end of the test.
    D3D11::RenderTarget* targets[4] = {m_target};
    for (int i = 1; i < 4; ++i)
    {
        targets[i] = Cache().GetRenderTarget(kShape2DTarget, kShape2DTarget, Format::R32G32B32A32_Float, 1);
        ASSERT_NE(targets[i], nullptr);
    }
    const auto drawGBuffer = [&] {
        EffectRenderElement* element = Submit();
        EXPECT_NE(element, nullptr);
        for (D3D11::RenderTarget* target : targets)
            target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 4, nullptr, false));
        // Tested here rather than returning early, so that the Pop below still runs when no
        // element came.
        if (element)
            element->Draw(m_ctx, m_manager.get(), RenderPassId::kGBuffer);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        std::vector<std::vector<Rgba>> out;
        for (D3D11::RenderTarget* target : targets)
            out.push_back(Testing::ToPixels(Read(*target->m_texture), kShape2DTarget * kShape2DTarget));
        return out;
    };
    // The ring between 0.9 and 1.05 belongs to neither, which keeps pixels on the outline out of
    // the test.
    const auto insideDisc = [](uint32_t x, uint32_t y) { return std::hypot(LocalX(x), LocalY(y)) < 0.9; };
    const auto outsideDisc = [](uint32_t x, uint32_t y) { return std::hypot(LocalX(x), LocalY(y)) > 1.05; };

    const std::vector<std::vector<Rgba>> opaque = drawGBuffer();
    int inside = 0;
    for (uint32_t y = 0; y < kShape2DTarget; ++y)
        for (uint32_t x = 0; x < kShape2DTarget; ++x)
        {
            const size_t i = size_t(y) * kShape2DTarget + x;
            if (outsideDisc(x, y))
            {
                // Dropped pixels keep the cleared alpha of zero.
                EXPECT_EQ(opaque[0][i].a, 0.0f) << x << ", " << y;
                continue;
            }
            if (!insideDisc(x, y))
                continue;
            ++inside;
            EXPECT_NEAR(opaque[0][i].r, kShape2DColour[0], 1e-3f);
            EXPECT_NEAR(opaque[0][i].b, kShape2DColour[2], 1e-3f);
            EXPECT_FLOAT_EQ(opaque[0][i].a, 1.0f);
            EXPECT_NEAR(opaque[1][i].b, 1.0f, 1e-3f);
            EXPECT_LT(opaque[3][i].a, 0.0f);
        }
    // A disc of radius 0.9 covers about 2600 pixels here; the limit makes sure the loop did not
    // pass by checking hardly any.
    EXPECT_GT(inside, 2000);

    m_node->m_material.m_colourA.m_currentValue = 0.5f;
    const std::vector<std::vector<Rgba>> half = drawGBuffer();
    int kept = 0;
    for (uint32_t y = 0; y < kShape2DTarget; ++y)
        for (uint32_t x = 0; x < kShape2DTarget; ++x)
            if (insideDisc(x, y))
            {
                const float a = half[0][size_t(y) * kShape2DTarget + x].a;
                // Compared exactly: the material's alpha of 0.5 may decide whether a pixel is kept
                // but must not be written as a value between.
                EXPECT_TRUE(a == 0.0f || a == 1.0f) << a;
                kept += a == 1.0f ? 1 : 0;
            }
    // With about 2600 pixels inside, the limits are roughly 910 and 1690 around an expected 1300.
    EXPECT_GT(kept, inside * 35 / 100);
    EXPECT_LT(kept, inside * 65 / 100);
    for (int i = 1; i < 4; ++i)
        Cache().UnlockRenderTarget(targets[i]);
}

// The comparison is strict: 0.01 itself does not draw, 0.0101 does.
TEST_F(Primitive2DNodeGLTest, DrawsOnlyWhenVisibleIsAboveOneHundredth)
{
    if (NoDevice())
        GTEST_SKIP();
    const struct
    {
        float visible;
        bool draws;
    } cases[] = {{0.0f, false}, {0.01f, false}, {0.0101f, true}, {1.0f, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.visible);
        m_node->m_visible.m_currentValue = c.visible;
        EXPECT_EQ(Submit() != nullptr, c.draws);
    }
    // The last case left visible at 1, so only the enabled flag can stop the element now.
    m_node->m_enabled = 0;
    EXPECT_EQ(Submit(), nullptr);
}

// Each case sets alpha mode, shadow flag and type together, then compares the fields of the single
// element submitted for them.
TEST_F(Primitive2DNodeGLTest, ElementTakesItsFlagsFromTheMaterialAndItsSwitchFromTheType)
{
    if (NoDevice())
        GTEST_SKIP();
    Shader* shader = m_node->GetShapeShader();
    ASSERT_NE(shader, nullptr);
    const struct
    {
        int32_t alphaMode;
        int32_t castsShadows;
        int32_t type;
        uint8_t transparent;
        const char* switchName;
    } cases[] = {
        {0, 0, Primitive2DNode::kCircle, 0, "PRIMITIVE_TYPE_CIRCLE"},
        // "Alpha To Coverage" sorts with the transparent shapes too.
        {1, 1, Primitive2DNode::kRing, 1, "PRIMITIVE_TYPE_RING"},
        {2, 0, Primitive2DNode::kBox, 1, "PRIMITIVE_TYPE_BOX"},
        {0, 1, Primitive2DNode::kRoundedBox, 0, "PRIMITIVE_TYPE_ROUNDEDBOX"},
        {0, 0, Primitive2DNode::kBoxWithHole, 0, "PRIMITIVE_TYPE_HOLEBOX"},
        {0, 0, Primitive2DNode::kLine, 0, "PRIMITIVE_TYPE_LINE"},
        {0, 0, Primitive2DNode::kChevron, 0, "PRIMITIVE_TYPE_CHEVRON"},
        {0, 0, 7, 0, nullptr},
        {0, 0, -1, 0, nullptr},
    };
    m_node->m_material.m_alphaSortBias.m_currentValue = 3.5f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        m_node->m_material.m_alphaMode = c.alphaMode;
        m_node->m_material.m_castsShadows = c.castsShadows;
        m_node->m_primitiveType = c.type;
        const int32_t objectsBefore = m_ctx.m_objectIndex;
        EffectRenderElement* element = Submit();
        ASSERT_NE(element, nullptr);
        // Each submitted element uses up one object index of the context.
        EXPECT_EQ(m_ctx.m_objectIndex, objectsBefore + 1);
        EXPECT_EQ(element->m_uberShader, shader);
        EXPECT_EQ(element->m_geometry, m_node->GetQuadGeometry());
        EXPECT_EQ(element->m_node, m_node.get());
        EXPECT_EQ(element->m_callbackData, m_node.get());
        EXPECT_EQ(element->m_transparent, c.transparent);
        EXPECT_EQ(element->m_castsShadows, c.castsShadows);
        EXPECT_FLOAT_EQ(element->m_sortLayer, 3.5f);
        // The variant holds the bit of the one switch chosen, or 0 when there is none.
        EXPECT_EQ(uint32_t(element->m_variantValue), c.switchName ? shader->GetCompileSwitchBit(c.switchName) : 0u);
    }
}

// A switch's bit is its place in the shader's list: BOX is 1, CIRCLE 2, RING 4 and so on up to
// CHEVRON at 64. Changing the order of that list changes the bits.
TEST_F(Primitive2DNodeGLTest, CompileSwitchBitsFollowTheShadersSwitchList)
{
    if (NoDevice())
        GTEST_SKIP();
    Shader* shader = m_node->GetShapeShader();
    ASSERT_NE(shader, nullptr);
    const char* names[] = {"PRIMITIVE_TYPE_BOX",     "PRIMITIVE_TYPE_CIRCLE", "PRIMITIVE_TYPE_RING",
                           "PRIMITIVE_TYPE_ROUNDEDBOX", "PRIMITIVE_TYPE_HOLEBOX", "PRIMITIVE_TYPE_LINE",
                           "PRIMITIVE_TYPE_CHEVRON"};
    for (uint32_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(shader->GetCompileSwitchBit(names[i]), 1u << i) << names[i];
    // Names must match whole and in case; a prefix, a lower-case spelling or a longer name gives
    // 0.
    for (const char* unknown : {"PRIMITIVE_TYPE", "primitive_type_box", "PRIMITIVE_TYPE_BOXES", "", "USE_DEPTH"})
        EXPECT_EQ(shader->GetCompileSwitchBit(unknown), 0u) << unknown;
}

// While enabled, the linked material replaces the colours of the node's own; once disabled, the
// node's own come back, though the link is still there.
TEST_F(Primitive2DNodeGLTest, ALinkedMaterialColoursTheShapeOnlyWhileActive)
{
    if (NoDevice())
        GTEST_SKIP();
    HalvenmarkResource::MaterialNode material;
    material.SetEndTime(kLongTime);
    material.m_parameters.m_colourR.m_currentValue = 1.0f;
    material.m_parameters.m_colourG.m_currentValue = 0.0f;
    material.m_parameters.m_colourB.m_currentValue = 0.5f;
    m_node->m_materialInput.AddNode(&material);
    // A type without a switch covers the quad whole, so every pixel can be compared with one
    // colour.
    m_node->m_primitiveType = 7;
    const struct
    {
        int32_t enabled;
        Rgba want;
    } cases[] = {{1, {1.0f, 0.0f, 0.5f, 1.0f}},
                 {0, {kShape2DColour[0], kShape2DColour[1], kShape2DColour[2], 1.0f}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.enabled);
        material.m_enabled = c.enabled;
        const std::vector<Rgba> pixels = Draw();
        ASSERT_FALSE(pixels.empty());
        Testing::ExpectPixels(pixels, kShape2DTarget, [&](uint32_t, uint32_t) { return c.want; }, 0.002f);
    }
    // The material is a local of this test and goes before the node does, so it is unlinked first.
    m_node->m_materialInput.ClearNodes();
}

// The quad and shader live as long as some node holds them. Dropping the first node leaves them
// findable for the second; dropping that one too makes both lookups give null, and a new node then
// brings them back under the same keys.
TEST_F(Primitive2DNodeGLTest, ShapesShareOneQuadAndShaderUntilTheLastGoes)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderServices* services = RenderServices::Current();
    ASSERT_NE(services, nullptr);
    std::unique_ptr<Primitive2DNode> second = MakeNode();
    ASSERT_NE(m_node->GetQuadGeometry(), nullptr);
    ASSERT_NE(m_node->GetShapeShader(), nullptr);
    EXPECT_EQ(second->GetQuadGeometry(), m_node->GetQuadGeometry());
    EXPECT_EQ(second->GetShapeShader(), m_node->GetShapeShader());
    // Four corners at (+-1, +-1, 0), two triangles.
    EXPECT_EQ(m_node->GetQuadGeometry()->m_primitiveCount, 2u);
    m_node.reset();
    EXPECT_NE(services->FindShared<Shader>(Primitive2DNode::kSharedShaderKey), nullptr);
    second.reset();
    EXPECT_EQ(services->FindShared<Shader>(Primitive2DNode::kSharedShaderKey), nullptr);
    EXPECT_EQ(services->FindShared<BaseGeometry>(Primitive2DNode::kSharedQuadKey), nullptr);
    m_node = MakeNode();
    EXPECT_NE(m_node->GetShapeShader(), nullptr);
    EXPECT_EQ(services->FindShared<Shader>(Primitive2DNode::kSharedShaderKey), m_node->GetShapeShader());
    EXPECT_NE(services->FindShared<BaseGeometry>(Primitive2DNode::kSharedQuadKey), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
