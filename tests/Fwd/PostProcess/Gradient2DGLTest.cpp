/*
 * Checks the Gradient 2D node along three routes. Parameters and ramp choice are read from a small
 * target drawn by a probe effect; backgrounds and quads are submitted to the manager and drawn
 * into a target with depth; object shading runs the node's job, which reads the layer's colour
 * target and replaces its composition buffer. The routes share one context, manager and layer, so
 * a submission needs a new frame with the layer added again. Expected pixels come from formulas in
 * the tests.
 */
#include "Fwd/PostProcess/Generators/Gradient2DNode.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/PostProcess/Core/GBufferOverlay.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/TestNodes.h"

namespace Halvenmark::EmbeddedEffectBlob {
// Declared by hand, so the namespace, names and types must match the definition the test links
// with.
extern const uint8_t* const kGradientParameterProbe;
extern const size_t kGradientParameterProbeSize;
} // namespace Halvenmark::EmbeddedEffectBlob

// Gradient 2D on the software rasteriser: the parameters it hands any
// effect (read back through a probe effect), the ramp it picks over time,
// what it submits for each apply mode, and its three ways of drawing
// against the formulas worked out here.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::Gradient2DGLTests {
namespace {

using Platform::Gpu::Format;
using Texel = std::array<float, 4>;

// Width and height differ so that swapped axes show. Both divide by 4, so the halves and quarters
// used below fall on whole texels.
constexpr uint32_t kWidth = 32;
constexpr uint32_t kHeight = 16;
// Row 0 of the probe's image shows the parameters, one group per texel in columns 0 to 6. Rows 1
// and 2 show the current and the next ramp.
constexpr uint32_t kProbeWidth = 8;
constexpr uint32_t kProbeHeight = 8;
// Float texels keep values outside 0 to 1, such as the 9 used to mark untouched buffers.
constexpr Format kFormat = Format::R32G32B32A32_Float;

// A frame's element of one object, for the "Affected Objects" mask.
class ObjectElement : public RenderElement
{
public:
    // Ties a node to an object index, so that linking the node can select the texels that carry
    // the index.
    ObjectElement(Scenegraph::BaseNode* node, int32_t index) : m_index(index) { m_node = node; }
    int32_t GetObjectIndex() const override { return m_index; }
    int32_t m_index;
};

// A tolerance of 0 demands the exact value, which the tests use where nothing should have been
// computed or drawn.
void ExpectTexel(const Texel& got, const Texel& want, float tolerance, const char* what)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << what << ", channel " << i;
}

class Gradient2DGLTest : public D3D11::Test::D3D11GLTest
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
        // A frame's viewport is its layer's.
        m_renderDevice->SetViewport(0, 0, kWidth, kHeight);
        // With identity matrices the node's world space is clip space, so a quad's place on the
        // target follows from its world matrix alone.
        m_ctx.m_view.SetIdentity();
        m_ctx.m_projection.SetIdentity();
        m_ctx.UpdateViewProjection();
        m_node = std::make_unique<Gradient2DNode>();
        m_node->SetEndTime(Scenegraph::Testing::kLongTime);
        m_node->m_worldMatrix.SetIdentity();
        // Outer range, falloff and alpha of 1 make the gradient rise linearly with distance, which
        // is what Grey computes.
        m_node->m_outerRange.m_currentValue = 1.0f;
        m_node->m_falloffPower.m_currentValue = 1.0f;
        m_node->m_alpha.m_currentValue = 1.0f;
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            // An ASSERT that fails returns from the test before its own clean-up, and the manager
            // would then still point at elements on that test's stack. They are dropped before
            // anything else touches the manager.
            m_manager.m_elements.Clear();
            m_manager.ResetFrame();
            // The context lets go of its bindings first; then the node, ramps, effect and geometry
            // can go, and the leases last, all while the cache and device still exist.
            m_context->ClearState();
            m_node.reset();
            m_ramps.clear();
            m_probe = nullptr;
            // The triangle exists only if a test used the probe, and the unbinding has to happen
            // before it is released.
            if (m_triangle)
                BaseGeometry::UnbindAll();
            m_triangle = nullptr;
            m_depth.Reset();
            m_target.Reset();
            m_layer.ReleaseTargets();
            m_layer.m_compositionBuffer.Reset();
        }
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // Leases a new target into the slot, which gives up the slot's former lease. Texels are stored
    // row by row and the callback receives texel coordinates. A failed ASSERT leaves only this
    // function, so the calling test goes on.
    void Fill(D3D11::RenderTargetLease& slot, uint32_t width, uint32_t height,
              const std::function<Texel(uint32_t, uint32_t)>& fill)
    {
        slot = Cache().LeaseRenderTarget(width, height, kFormat, 1);
        ASSERT_NE(slot.Get(), nullptr);
        std::vector<float> texels(size_t(width) * height * 4);
        // The returned texel is a temporary that lives to the end of this statement, long enough
        // for the copy.
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                std::memcpy(&texels[(size_t(y) * width + x) * 4], fill(x, y).data(), sizeof(Texel));
        m_context->UpdateSubresource(slot->m_texture->m_texture.Get(), 0, nullptr, texels.data(),
                                     width * sizeof(Texel), 0);
    }

    std::vector<Texel> ReadAll(D3D11::RenderTarget& target)
    {
        const std::vector<uint8_t> bytes = Read(*target.m_texture);
        std::vector<Texel> out(size_t(target.m_desc.width) * target.m_desc.height);
        // Bounded by both sizes: a short read leaves the remaining texels zero instead of running
        // past the buffer.
        std::memcpy(out.data(), bytes.data(), std::min(bytes.size(), out.size() * sizeof(Texel)));
        return out;
    }

    // What the probe effect shows after `bind` set its parameters.
    std::vector<Texel> Probe(const std::function<void(BaseShader&)>& bind)
    {
        // Effect and triangle are made once per test and reused, so parameters set by an earlier
        // probe stay unless the new binding overwrites them.
        if (!m_probe)
        {
            m_probe = Core::MakeRefAdopted(new BaseShader());
            EXPECT_TRUE(m_probe->Create(EmbeddedEffectBlob::kGradientParameterProbe,
                                        EmbeddedEffectBlob::kGradientParameterProbeSize, 0));
            m_triangle = Core::Ref<BaseGeometry>(CreateFullScreenTriangleGeometry(), Core::AdoptRef);
        }
        bind(*m_probe);
        // The contents are not set because only the output matters; the target gives the pass its
        // size and format.
        D3D11::RenderTargetLease input = Cache().LeaseRenderTarget(kProbeWidth, kProbeHeight, kFormat, 1);
        D3D11::RenderTarget* target = input.Get();
        EXPECT_TRUE(DrawOverlayPass(*m_probe, m_ctx, "Probe", -1, m_triangle.Get(), target));
        // A pass that drew replaces the target pointer. If it did not, the result is empty, so
        // callers check the size before indexing.
        if (target == input.Get())
            return {};
        // Takes over the pass's result, so that it goes back to the cache once it has been read.
        D3D11::RenderTargetLease output(Cache(), Cache().m_renderTargets, target);
        return ReadAll(*target);
    }

    // What the probe shows after the node bound its gradient on it.
    std::vector<Texel> ProbeNode()
    {
        return Probe([&](BaseShader& probe) { m_node->BindGradientParameters(&probe, &m_ctx); });
    }

    // A colour ramp of one colour, linked to the node and in its window.
    ColourRampNode& LinkRamp(const Texel& colour)
    {
        // Held by pointer, so the returned reference stays valid when later ramps make the vector
        // grow.
        m_ramps.push_back(std::make_unique<ColourRampNode>());
        ColourRampNode& ramp = *m_ramps.back();
        ramp.SetEndTime(Scenegraph::Testing::kLongTime);
        // Envelopes run colour by colour with four channels each. Giving all colours one value
        // makes the ramp constant, so it does not matter where the probe samples it.
        for (uint32_t i = 0; i < ColourRampNode::kMaxColours; ++i)
            for (uint32_t c = 0; c < 4; ++c)
                ramp.m_colourEnvelopes[i * 4 + c].m_currentValue = colour[c];
        // Has to follow the envelope values, which the textures are filled from.
        ramp.UpdateRampTextures();
        // Link order matters: it is the order of the timed cycle and the precedence on the
        // timeline.
        m_node->m_colourRamps.AddNode(&ramp);
        return ramp;
    }

    // A target of the test's size cleared to `clear`, with a depth buffer
    // cleared to `depth` (none when negative).
    void MakeTarget(const Texel& clear, float depth)
    {
        Fill(m_target, kWidth, kHeight, [&](uint32_t, uint32_t) { return clear; });
        // Dropped before a new one is leased, so a negative depth really draws without a depth
        // buffer.
        m_depth.Reset();
        if (depth >= 0.0f)
        {
            m_depth = Cache().LeaseDepthStencil(kWidth, kHeight, Format::D32_Float, 1);
            ASSERT_NE(m_depth.Get(), nullptr);
            m_depth->Clear(depth);
        }
    }

    // A new frame of the manager, which drops the passes and layers of the
    // last: the fixture's layer is added again.
    void NewFrame()
    {
        m_manager.ResetFrame();
        m_manager.AddRenderLayer(&m_layer);
    }

    // The node's elements drawn in `pass` into the target.
    std::vector<Texel> DrawElements(int32_t pass = ElementPass::kTransparent)
    {
        // A new frame empties the element list, so the count below is that of this submission
        // alone.
        NewFrame();
        m_node->SubmitRenderJobs(m_ctx, &m_manager);
        // Meant only for apply modes that submit one element, the backgrounds and the quad.
        EXPECT_EQ(m_manager.m_effectElements.GetCount(), 1);
        D3D11::RenderTarget* const targets[1] = {m_target.Get()};
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, m_depth.Get(), false));
        // Drawn directly and not through a render pass, so no sorting or culling takes part.
        for (int32_t i = 0; i < m_manager.m_effectElements.GetCount(); ++i)
            m_manager.m_effectElements[i]->Draw(m_ctx, &m_manager, pass);
        // Popped before reading, so the target is no longer bound when it is copied.
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        return ReadAll(*m_target);
    }

    // The gradient's grey at distance d from colour 0 black to colour 1
    // white over the fixture's 0..1 range.
    static float Grey(float d) { return std::clamp(d, 0.0f, 1.0f); }

    // These members outlive TearDown, and with it the device, so whatever holds device resources
    // is released there by hand and not left to the destructors.
    RenderManager m_manager;
    RenderContext m_ctx;
    RenderLayer m_layer;
    std::unique_ptr<Gradient2DNode> m_node;
    std::vector<std::unique_ptr<ColourRampNode>> m_ramps;
    Core::Ref<BaseShader> m_probe;
    Core::Ref<BaseGeometry> m_triangle;
    D3D11::RenderTargetLease m_target;
    D3D11::CacheLease<D3D11::DepthStencil> m_depth;
};

TEST_F(Gradient2DGLTest, DefaultParametersAreThoseOfAnEmptyGradientInput)
{
    if (NoDevice())
        GTEST_SKIP();
    // A null effect must be accepted; the call only has to return.
    Gradient2DNode::BindDefaultGradientParameters(nullptr);
    const std::vector<Texel> shown =
        Probe([](BaseShader& probe) { Gradient2DNode::BindDefaultGradientParameters(&probe); });
    ASSERT_EQ(shown.size(), size_t(kProbeWidth) * kProbeHeight);
    ExpectTexel(shown[0], {0.0f, 1.0f, 1.0f, 1.0f}, 0.0f, "ranges, falloff, alpha");
    ExpectTexel(shown[1], {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f, "colour 0");
    ExpectTexel(shown[2], {1.0f, 1.0f, 1.0f, 1.0f}, 0.0f, "colour 1");
    // The fourth channel shows the ramp flag, and in the next row the fade. The default binding
    // leaves both at -7, while the node's own binding writes 0 when there is no ramp.
    ExpectTexel(shown[3], {1.0f, 0.0f, 5.0f, -7.0f}, 0.0f, "linear, distortion; no ramp is set");
    ExpectTexel(shown[4], {0.0f, 1.0f, 1.0f, -7.0f}, 0.0f, "plain ranges");
    // This texel shows the translation of the transform, which is zero for identity.
    ExpectTexel(shown[5], {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f, "identity gradient transform");
}

TEST_F(Gradient2DGLTest, BoundParametersKeepTheRampUsable)
{
    if (NoDevice())
        GTEST_SKIP();
    // The gradient is evaluated in the node's space, so the probe should show the opposite
    // translation, -2, 3, -4.
    m_node->m_worldMatrix.SetTranslation(2.0f, -3.0f, 4.0f);
    m_node->m_colour0 = Core::Vector4(0.1f, 0.2f, 0.3f, 0.4f);
    m_node->m_colour1 = Core::Vector4(0.9f, 0.8f, 0.7f, 0.6f);
    m_node->m_alpha.m_currentValue = 0.25f;
    m_node->m_distortionAmount.m_currentValue = 0.5f;
    m_node->m_distortionScale.m_currentValue = 3.0f;
    struct Case
    {
        const char* name;
        float inner, outer, falloff;
        int32_t mode, applyMode;
        Texel ranges;
        float linear;
        Texel grid;
    };
    // An outer range of 0.2 below the inner 0.5 becomes 0.501, just past the inner one, and a
    // falloff of 0 becomes 0.000001. Negative ranges both end at 0. Mode 0 shows as linear 1 and
    // mode 1 as 0. The grid transform is the node's inverse only for the transformed background
    // and identity for the other two.
    const Case cases[] = {
        {"outer below inner", 0.5f, 0.2f, 0.0f, 0, Gradient2DNode::kApplyBackground, {0.5f, 0.501f, 0.000001f, 0.25f},
         1.0f, {0.0f, 0.0f, 0.0f, 1.0f}},
        {"negative ranges", -2.0f, -5.0f, 2.0f, 1, Gradient2DNode::kApplyQuad, {0.0f, 0.0f, 2.0f, 0.25f}, 0.0f,
         {0.0f, 0.0f, 0.0f, 1.0f}},
        {"transformed background", 0.0f, 1.0f, 1.0f, 0, Gradient2DNode::kApplyBackgroundTransformed,
         {0.0f, 1.0f, 1.0f, 0.25f}, 1.0f, {-2.0f, 3.0f, -4.0f, 1.0f}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        m_node->m_innerRange.m_currentValue = k.inner;
        m_node->m_outerRange.m_currentValue = k.outer;
        m_node->m_falloffPower.m_currentValue = k.falloff;
        m_node->m_mode = k.mode;
        m_node->m_applyMode = k.applyMode;
        const std::vector<Texel> shown = ProbeNode();
        ASSERT_EQ(shown.size(), size_t(kProbeWidth) * kProbeHeight);
        ExpectTexel(shown[0], k.ranges, 1e-6f, "ranges, falloff, alpha");
        ExpectTexel(shown[1], {0.1f, 0.2f, 0.3f, 0.4f}, 1e-6f, "colour 0");
        ExpectTexel(shown[2], {0.9f, 0.8f, 0.7f, 0.6f}, 1e-6f, "colour 1");
        ExpectTexel(shown[3], {k.linear, 0.5f, 3.0f, 0.0f}, 1e-6f, "linear, distortion, no ramp");
        ExpectTexel(shown[4], {k.ranges[0], k.ranges[1], k.ranges[2], 0.0f}, 1e-6f, "plain ranges");
        ExpectTexel(shown[5], {-2.0f, 3.0f, -4.0f, 1.0f}, 1e-5f, "into the node's space");
        ExpectTexel(shown[6], k.grid, 1e-5f, "grid transform");
    }
    // Binding made the built-in effect the node's own.
    EXPECT_NE(m_node->m_shader, nullptr);
    // Binding onto a foreign effect must not make the node adopt it.
    EXPECT_NE(m_node->m_shader, m_probe.Get());
    // Either argument may be null; both calls only have to return.
    m_node->BindGradientParameters(nullptr, &m_ctx);
    m_node->BindGradientParameters(m_probe.Get(), nullptr);
}

TEST_F(Gradient2DGLTest, TimedFadeCyclesThroughTheActiveRampsAroundMidPeriod)
{
    if (NoDevice())
        GTEST_SKIP();
    const Texel colours[3] = {{1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
    LinkRamp(colours[0]);
    ColourRampNode& disabled = LinkRamp({1.0f, 1.0f, 1.0f, 1.0f});
    // The disabled ramp sits between red and green, so the cycle must skip it and count only the
    // three active ones.
    disabled.m_enabled = 0;
    LinkRamp(colours[1]);
    LinkRamp(colours[2]);
    m_node->m_transitionMode = Gradient2DNode::kTimedFade;
    m_node->m_transitionTime.m_currentValue = 10.0f;
    m_node->m_transitionBlendDuration.m_currentValue = 2.0f;
    struct Case
    {
        float time;
        int current, next;
        float fade;
    };
    // With a period of 10 and a blend of 2 the fade runs from 4 to 6 in each period, so 5.5 gives
    // (5.5 - 4) / 2 = 0.75. After 6 the next ramp shows fully until it becomes the current one at
    // 10, without a jump. In the third period the next ramp wraps to the first; 31 is one second
    // into the fourth period and starts over with it.
    const Case cases[] = {
        {3.0f, 0, 1, 0.0f}, {5.0f, 0, 1, 0.5f}, {5.5f, 0, 1, 0.75f}, {6.0f, 0, 1, 1.0f},
        {15.0f, 1, 2, 0.5f}, {25.0f, 2, 0, 0.5f}, {31.0f, 0, 1, 0.0f},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.time);
        m_ctx.m_time = k.time;
        const std::vector<Texel> shown = ProbeNode();
        ASSERT_EQ(shown.size(), size_t(kProbeWidth) * kProbeHeight);
        EXPECT_FLOAT_EQ(shown[3][3], 1.0f) << "a ramp replaces the colours";
        EXPECT_NEAR(shown[4][3], k.fade, 1e-5f);
        ExpectTexel(shown[kProbeWidth + 3], colours[k.current], 1e-6f, "current ramp");
        ExpectTexel(shown[2 * kProbeWidth + 3], colours[k.next], 1e-6f, "next ramp");
    }

    // A blend at or beyond the period fades over the whole of it; a period
    // at or below 0.01 s counts as 0.01 s.
    m_node->m_transitionBlendDuration.m_currentValue = 30.0f;
    m_ctx.m_time = 2.5f;
    std::vector<Texel> shown = ProbeNode();
    ASSERT_FALSE(shown.empty());
    // The blend of 30 is cut to the period of 10, so 2.5 / 10.
    EXPECT_NEAR(shown[4][3], 0.25f, 1e-5f);
    m_node->m_transitionTime.m_currentValue = 0.005f;
    // With a period of 0.01 this is 0.0025 into the second period, a fade of 0.25. An unlimited
    // 0.005 would instead land halfway through the third.
    m_ctx.m_time = 0.0125f;
    shown = ProbeNode();
    ASSERT_FALSE(shown.empty());
    ExpectTexel(shown[kProbeWidth + 3], colours[1], 1e-6f, "the second period of 0.01 s");
    EXPECT_NEAR(shown[4][3], 0.25f, 1e-4f);
}

TEST_F(Gradient2DGLTest, TimelineSwitchTakesTheFirstRampInItsWindow)
{
    if (NoDevice())
        GTEST_SKIP();
    ColourRampNode& late = LinkRamp({1.0f, 0.0f, 0.0f, 1.0f});
    // Linked first but starting between the two times tried, so it must lose at 5 and win at 15
    // over the two ramps already in their windows.
    late.m_startTime = 1000;
    LinkRamp({0.0f, 1.0f, 0.0f, 1.0f});
    LinkRamp({0.0f, 0.0f, 1.0f, 1.0f});
    // At this time the late ramp would always be in its window. Only the base time set in the loop
    // may decide, unlike the timed fade, which follows m_time.
    m_ctx.m_time = 100.0f;
    for (float resolved : {5.0f, 15.0f})
    {
        SCOPED_TRACE(resolved);
        m_ctx.m_baseTime = resolved;
        const std::vector<Texel> shown = ProbeNode();
        ASSERT_FALSE(shown.empty());
        EXPECT_FLOAT_EQ(shown[3][3], 1.0f);
        EXPECT_FLOAT_EQ(shown[4][3], 0.0f);
        ExpectTexel(shown[kProbeWidth + 3], resolved > 10.0f ? Texel{1, 0, 0, 1} : Texel{0, 1, 0, 1}, 1e-6f, "current");
        // On the timeline nothing is faded to, so the second ramp reads as zero.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(shown[2 * kProbeWidth + 3][c], 0.0f) << "no next ramp";
    }
    // No ramp in its window: the two colours.
    m_node->m_colourRamps.ClearNodes();
    // The one linked ramp has not started at base time 1, so the ramp flag must be 0 although a
    // ramp is linked.
    m_node->m_colourRamps.AddNode(&late);
    m_ctx.m_baseTime = 1.0f;
    const std::vector<Texel> shown = ProbeNode();
    ASSERT_FALSE(shown.empty());
    EXPECT_FLOAT_EQ(shown[3][3], 0.0f);
}

TEST_F(Gradient2DGLTest, SubmissionFollowsTheApplyMode)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t applyMode;
        int32_t visible;
        bool enabled;
        int32_t preJobs;
        int32_t elements;
        float sortLayer;
    };
    // Object shading becomes a job that runs before the transparent pass; backgrounds and the quad
    // become one element each. The large sort layer sets backgrounds apart from the quad. An
    // invisible or disabled node submits nothing, whatever its mode.
    const Case cases[] = {
        {Gradient2DNode::kApplyObjectShading, 1, true, 1, 0, 0.0f},
        {Gradient2DNode::kApplyBackground, 1, true, 0, 1, 1000000.0f},
        {Gradient2DNode::kApplyBackgroundTransformed, 1, true, 0, 1, 1000000.0f},
        {Gradient2DNode::kApplyQuad, 1, true, 0, 1, 0.0f},
        {Gradient2DNode::kApplyNone, 1, true, 0, 0, 0.0f},
        {Gradient2DNode::kApplyNothing, 1, true, 0, 0, 0.0f},
        {Gradient2DNode::kApplyBackground, 0, true, 0, 0, 0.0f},
        {Gradient2DNode::kApplyObjectShading, 1, false, 0, 0, 0.0f},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.applyMode * 10 + k.visible);
        NewFrame();
        // The new frame dropped the passes, and the node does not create this one itself, so it
        // has to exist before the submission.
        RenderPass* transparent = m_manager.GetOrCreateRenderPass(RenderPassId::kTransparent);
        ASSERT_NE(transparent, nullptr);
        m_node->m_applyMode = k.applyMode;
        m_node->m_visible = k.visible;
        m_node->m_enabled = k.enabled ? 1 : 0;
        // A wrong order on purpose: the check below shows that submitting sets it again.
        m_node->m_job->m_order = 7;
        m_node->SubmitRenderJobs(m_ctx, &m_manager);
        ASSERT_EQ(transparent->m_preJobs.GetCount(), k.preJobs);
        if (k.preJobs)
        {
            EXPECT_EQ(transparent->m_preJobs[0], m_node->m_job.Get());
            EXPECT_EQ(transparent->m_preJobs[0]->GetOrder(), Gradient2DNode::kObjectShadingOrder);
        }
        ASSERT_EQ(m_manager.m_effectElements.GetCount(), k.elements);
        EXPECT_EQ(m_manager.m_postProcesses.GetCount(), 0);
        if (k.elements)
        {
            auto* element = static_cast<EffectRenderElement*>(m_manager.m_effectElements[0]);
            EXPECT_EQ(element->m_node, m_node.get());
            EXPECT_EQ(element->m_sortLayer, k.sortLayer);
            EXPECT_EQ(element->m_castsShadows, 0);
            EXPECT_EQ(element->m_frustumTest, k.sortLayer > 0.0f ? 0 : 1) << "backgrounds are never culled";
        }
    }
    // The last case left the node disabled, and then the next check would pass without testing
    // anything.
    m_node->m_enabled = 1;
    // Without a transparent pass the object shading has nowhere to run.
    NewFrame();
    m_node->m_applyMode = Gradient2DNode::kApplyObjectShading;
    m_node->SubmitRenderJobs(m_ctx, &m_manager);
    // Looked up without creating, which shows that the submission did not add the pass.
    EXPECT_EQ(m_manager.FindRenderPass(RenderPassId::kTransparent), nullptr);
    EXPECT_EQ(m_manager.m_effectElements.GetCount(), 0);
    // A job that lost its node only reports.
    Gradient2DPostOperation orphan(nullptr);
    orphan.Execute(m_ctx, &m_manager);
}

TEST_F(Gradient2DGLTest, BackgroundRunsTopToBottomBehindAnythingNearer)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_applyMode = Gradient2DNode::kApplyBackground;
    // A stale image left in the effect's "COLOURBUFFER" by another user
    // must not darken the quad.
    D3D11::RenderTargetLease stale;
    Fill(stale, kWidth, kHeight, [](uint32_t, uint32_t) { return Texel{0.0f, 0.0f, 0.0f, 0.0f}; });
    // Bound as all zeros, so an effect that still multiplied by this texture would draw black.
    BindOverlaySampleTexture(*m_node->GetEffect(), "COLOURBUFFER", stale->m_texture.Get());

    // As a background, linear and radial give the same vertical run.
    for (int32_t mode : {0, 1})
    {
        SCOPED_TRACE(mode);
        m_node->m_mode = mode;
        MakeTarget({0.2f, 0.4f, 0.6f, 0.25f}, 1.0f);
        const std::vector<Texel> texels = DrawElements();
        for (uint32_t y = 0; y < kHeight; ++y)
        {
            // Row centres: the top row is 0.5 / 16 = 0.03125 and the bottom row 0.96875. The
            // columns tried are the two edges and one between, as a row must be constant.
            const float g = Grey((float(y) + 0.5f) / float(kHeight));
            for (uint32_t x : {0u, 13u, kWidth - 1})
                ExpectTexel(texels[y * kWidth + x], {g, g, g, 0.25f}, 1e-4f, "gradient over kept alpha");
        }
        // The middle rows straddle 0.5 grey.
        EXPECT_NEAR((texels[(kHeight / 2 - 1) * kWidth][0] + texels[(kHeight / 2) * kWidth][0]) * 0.5f, 0.5f, 1e-4f);
    }

    // The quad lies at 0.999999 (0x3F7FFFEF): geometry at that depth or
    // nearer keeps its colour; depth just behind it does not.
    EXPECT_EQ(std::bit_cast<uint32_t>(Gradient2DNode::kBackgroundDepth), 0x3F7FFFEFu);
    // The depth buffer is cleared to each value in turn. An equal depth hides the quad, so the
    // test is strictly nearer.
    for (float depth : {0.99f, Gradient2DNode::kBackgroundDepth, 0.9999995f})
    {
        SCOPED_TRACE(depth);
        MakeTarget({0.2f, 0.4f, 0.6f, 0.25f}, depth);
        const std::vector<Texel> texels = DrawElements();
        const bool shown = depth > Gradient2DNode::kBackgroundDepth;
        // The bottom row is where the gradient, 0.96875, is farthest from the cleared red of 0.2.
        EXPECT_NEAR(texels[kWidth * (kHeight - 1)][0], shown ? Grey(1.0f - 0.5f / kHeight) : 0.2f, 1e-4f);
        EXPECT_NEAR(texels[kWidth * (kHeight - 1)][3], 0.25f, 0.0f);
    }
    // No pass but the transparent one draws.
    MakeTarget({0.2f, 0.4f, 0.6f, 0.25f}, 1.0f);
    for (const Texel& t : DrawElements(ElementPass::kGBufferA))
        ExpectTexel(t, {0.2f, 0.4f, 0.6f, 0.25f}, 0.0f, "G-buffer pass");
    // Unbinds the stale texture while its lease still holds it.
    BindOverlaySampleTexture(*m_node->GetEffect(), "COLOURBUFFER", nullptr);
}

TEST_F(Gradient2DGLTest, QuadIsPlacedByTheNodeAndBlendedByItsAlpha)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_applyMode = Gradient2DNode::kApplyQuad;
    m_node->m_worldMatrix.SetIdentity();
    // The unscaled quad fills the view from -1 to 1. Half the size covers -0.5 to 0.5, which is
    // columns 8 to 23 and rows 4 to 11.
    m_node->m_worldMatrix.m[0][0] = 0.5f;
    m_node->m_worldMatrix.m[1][1] = 0.5f;
    // Both colours are equal, so the gradient is flat and only placement and blending show: half
    // red over blue gives 0.5, 0, 0.5 and the target keeps its alpha of 1.
    m_node->m_colour0 = Core::Vector4(1.0f, 0.0f, 0.0f, 0.5f);
    m_node->m_colour1 = Core::Vector4(1.0f, 0.0f, 0.0f, 0.5f);
    MakeTarget({0.0f, 0.0f, 1.0f, 1.0f}, 0.5f);
    const std::vector<Texel> texels = DrawElements();
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const bool inside = x >= kWidth / 4 && x < kWidth * 3 / 4 && y >= kHeight / 4 && y < kHeight * 3 / 4;
            const Texel want = inside ? Texel{0.5f, 0.0f, 0.5f, 1.0f} : Texel{0.0f, 0.0f, 1.0f, 1.0f};
            ExpectTexel(texels[y * kWidth + x], want, 1e-4f, inside ? "quad" : "outside");
        }
}

TEST_F(Gradient2DGLTest, ObjectShadingMultipliesTheChosenObjectsColour)
{
    if (NoDevice())
        GTEST_SKIP();
    m_manager.m_deferredRendering = true;
    Scenegraph::Node left, right;
    ObjectElement leftElement(&left, 1), rightElement(&right, 2);
    m_manager.m_elements.Add(&leftElement);
    m_manager.m_elements.Add(&rightElement);
    const Texel object{0.8f, 0.6f, 0.4f, 0.0f};
    // Object 1 on the left half, 2 on the right, in the colour's alpha.
    auto gBuffer = [&](uint32_t x, uint32_t) {
        Texel t = object;
        // The object index is stored as index / 256, so 1 is 0.00390625 and 2 is 0.0078125, both
        // exact in a float.
        t[3] = (x < kWidth / 2 ? 1.0f : 2.0f) / 256.0f;
        return t;
    };
    struct Case
    {
        const char* name;
        int32_t mode;
        Scenegraph::Node* linked;
        bool deferred;
    };
    const Case cases[] = {
        {"linear, every object", 0, nullptr, true},
        {"radial, every object", 1, nullptr, true},
        {"linear, the right object", 0, &right, true},
        {"without a G-buffer", 0, nullptr, false},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        // Both targets are filled anew for each case because the job replaces the composition
        // buffer. The 9s would show any texel it failed to write.
        Fill(m_layer.m_colourTarget, kWidth, kHeight, gBuffer);
        Fill(m_layer.m_compositionBuffer, kWidth, kHeight, [](uint32_t, uint32_t) { return Texel{9, 9, 9, 9}; });
        m_manager.m_deferredRendering = k.deferred;
        m_node->m_mode = k.mode;
        m_node->m_affectedObjects.ClearNodes();
        if (k.linked)
            m_node->m_affectedObjects.AddNode(k.linked);
        // A replaced buffer is the sign that the job drew; without a G-buffer it must leave the
        // same one in place.
        D3D11::RenderTarget* const before = m_layer.m_compositionBuffer.Get();
        m_node->m_job->Execute(m_ctx, &m_manager);
        if (!k.deferred)
        {
            EXPECT_EQ(m_layer.m_compositionBuffer.Get(), before);
            continue;
        }
        ASSERT_NE(m_layer.m_compositionBuffer.Get(), before);
        const std::vector<Texel> texels = ReadAll(*m_layer.m_compositionBuffer);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                // Screen position from -1 to 1 with y pointing up. Linear mode uses the distance
                // from the horizontal centre line, 0.9375 in row 0; radial mode uses the distance
                // from the centre. Corners lie beyond 1 and clamp to white, which leaves the
                // object's colour unchanged.
                const float sx = 2.0f * (float(x) + 0.5f) / float(kWidth) - 1.0f;
                const float sy = -(2.0f * (float(y) + 0.5f) / float(kHeight) - 1.0f);
                const float d = k.mode ? std::sqrt(sx * sx + sy * sy) : std::fabs(sy);
                // An object that is not chosen is multiplied by 1, so its colour still reaches the
                // new buffer.
                const bool chosen = !k.linked || x >= kWidth / 2;
                const float g = chosen ? Grey(d) : 1.0f;
                const Texel& got = texels[y * kWidth + x];
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(got[c], object[c] * g, 1e-4f) << x << "," << y;
                // Alpha carries the object index and has to pass through unchanged.
                ASSERT_NEAR(got[3], gBuffer(x, y)[3], 1e-6f);
            }
    }
    // The elements are locals, so the manager must forget them before they go.
    m_manager.m_elements.Clear();
}

TEST_F(Gradient2DGLTest, ObjectShadingReadsEverySampleOfAMultisampledLayer)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kSamples = 4;
    m_manager.m_deferredRendering = true;
    m_layer.m_colourTarget = Cache().LeaseRenderTarget(kWidth, kHeight, kFormat, kSamples);
    m_layer.m_compositionBuffer = Cache().LeaseRenderTarget(kWidth, kHeight, kFormat, kSamples);
    ASSERT_NE(m_layer.m_colourTarget.Get(), nullptr);
    ASSERT_NE(m_layer.m_compositionBuffer.Get(), nullptr);
    // Every sample gets the same colour, so the resolved result is the single-sample formula.
    m_layer.m_colourTarget->Clear(0.8f, 0.6f, 0.4f, 1.0f / 256.0f);
    m_layer.m_compositionBuffer->Clear(9.0f, 9.0f, 9.0f, 9.0f);
    m_node->ApplyGradient(m_ctx, &m_manager);
    // The replacement buffer has to keep the layer's sample count.
    ASSERT_EQ(m_layer.m_compositionBuffer->m_desc.sampleDesc.count, kSamples);

    D3D11::RenderTargetLease resolved = Cache().LeaseRenderTarget(kWidth, kHeight, kFormat, 1);
    ASSERT_NE(resolved.Get(), nullptr);
    // Resolving averages the four samples, so even one sample left at 9 would lift a texel by more
    // than 2.
    m_context->ResolveSubresource(resolved->m_texture->m_texture.Get(), 0,
                                  m_layer.m_compositionBuffer->m_texture->m_texture.Get(), 0, kFormat);
    const std::vector<Texel> texels = ReadAll(*resolved);
    for (uint32_t y = 0; y < kHeight; ++y)
    {
        // The linear distance again: 1 - 0.0625 = 0.9375 in row 0, falling towards the middle
        // rows.
        const float g = Grey(std::fabs(1.0f - 2.0f * (float(y) + 0.5f) / float(kHeight)));
        for (uint32_t x : {0u, kWidth / 2})
            ExpectTexel(texels[y * kWidth + x], {0.8f * g, 0.6f * g, 0.4f * g, 1.0f / 256.0f}, 1e-4f, "samples");
    }
}

TEST_F(Gradient2DGLTest, ObjectShadingTakesTheRampsInPlaceOfTheColours)
{
    if (NoDevice())
        GTEST_SKIP();
    m_manager.m_deferredRendering = true;
    LinkRamp({0.5f, 1.0f, 0.25f, 1.0f});
    m_ctx.m_baseTime = 1.0f;
    Fill(m_layer.m_colourTarget, kWidth, kHeight, [](uint32_t, uint32_t) { return Texel{0.8f, 0.8f, 0.8f, 0.0f}; });
    Fill(m_layer.m_compositionBuffer, kWidth, kHeight, [](uint32_t, uint32_t) { return Texel{0, 0, 0, 0}; });
    // Called directly, without the job and without a linked object, so the whole layer is shaded.
    m_node->ApplyGradient(m_ctx, &m_manager);
    for (const Texel& t : ReadAll(*m_layer.m_compositionBuffer))
        ExpectTexel(t, {0.4f, 0.8f, 0.2f, 0.0f}, 2.0f / 255.0f, "the ramp's colour");
}

} // namespace
} // namespace Halvenmark::Fwd::Gradient2DGLTests
