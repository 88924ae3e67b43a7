#include "Fwd/GlobalIllumination/LineRenderNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawingTestSupport.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/LineGeometryNode.h"
#include "Fwd/GlobalIllumination/PhotonVisualiserNode.h"
#include "Fwd/Particles/TestTriangleShape.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/TestNodes.h"

// The line renderer on the software rasteriser: photon-style lines drawn
// thick under an orthographic camera into a 128 x 72 target and read back
// (the falloff across the line, lines of no colour, records never
// written, smoke with its noise held under the threshold, two views), and
// what a frame submits by "Visible" and "Reflections".

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;

constexpr uint32_t kWidth = 128;
constexpr uint32_t kHeight = 72;
// World units per pixel: the camera spans 3.2 x 1.8.
constexpr float kPixel = 0.025f;

LineElement Line(float x0, float y0, float x1, float y1, const float (&colour)[4])
{
    LineElement line{};
    line.m_startPosition[0] = x0;
    line.m_startPosition[1] = y0;
    line.m_startPosition[2] = 0.5f;
    line.m_endPosition[0] = x1;
    line.m_endPosition[1] = y1;
    line.m_endPosition[2] = 0.5f;
    for (int c = 0; c < 4; ++c)
        line.m_startColour[c] = line.m_endColour[c] = colour[c];
    return line;
}

constexpr float kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};

class LineRenderNodeGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_ctx.m_time = m_ctx.m_sceneTime = 1.0f;
        m_node = std::make_unique<LineRenderNode>();
        m_source = std::make_unique<PhotonVisualiserNode>();
        for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(m_node.get()),
                                           static_cast<Scenegraph::BaseNode*>(m_source.get())})
        {
            node->SetActiveFlag(true);
            node->SetEndTime(kLongTime);
        }
        m_node->m_lineSourceInput.AddNode(m_source.get());
        m_node->m_visible.m_currentValue = 1.0f;
        m_node->m_alpha.m_currentValue = 1.0f;
        m_node->m_brightness.m_currentValue = 1.0f;
        m_node->m_thickness.m_currentValue = 10.0f;
        m_node->m_falloffPower.m_currentValue = 1.0f;
        m_node->m_thickLines = 1;
        m_node->m_blendMode = 1;
        UseOrthographicCamera();
    }
    void TearDown() override
    {
        if (m_node)
        {
            m_manager->ResetFrame();
            m_context->ClearState();
            m_node->m_lineSourceInput.ClearNodes();
            m_source->m_photonLineBuffer.Reset();
            m_node.reset();
            m_source.reset();
        }
        m_lines.Reset();
        m_manager.reset();
        DrawingGLTest::TearDown();
    }

    void UseOrthographicCamera()
    {
        m_ctx.m_view.SetIdentity();
        m_ctx.m_projection.SetIdentity();
        m_ctx.m_projection.m[0][0] = 2.0f / (kWidth * kPixel);
        m_ctx.m_projection.m[1][1] = 2.0f / (kHeight * kPixel);
        m_ctx.m_projection.m[2][2] = 1.0f;
        m_ctx.UpdateViewProjection();
        m_ctx.m_worldMatrix.SetIdentity();
        m_ctx.UpdateWorldMatrices();
    }

    // The photon source holds these records, with photons x bounces = their
    // count.
    void HoldLines(const std::vector<LineElement>& lines)
    {
        m_lines = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        ASSERT_TRUE(m_lines->Create(uint32_t(lines.size()), sizeof(LineElement), false, false, lines.data()));
        m_source->m_photonLineBuffer = D3D11::StructuredBufferLease::Unpooled(m_lines.Get());
        m_source->m_maxNumPhotons = uint32_t(lines.size());
        m_source->m_maxNumBounces = 1;
    }

    // Clears the target, draws the node's lines and reads them back.
    void Draw()
    {
        BindTarget(kWidth, kHeight);
        if (!m_node->m_shader)
            m_node->m_shader = BuiltInShader();
        m_node->DrawLines(m_ctx);
        ReadTarget();
    }

    BaseShader* BuiltInShader()
    {
        // A submission takes the built-in effect.
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        m_manager->ResetFrame();
        return m_node->m_shader;
    }

    // The world y at the centre of pixel row `row`.
    static float RowY(uint32_t row) { return kHeight * kPixel * 0.5f - (float(row) + 0.5f) * kPixel; }

    uint32_t RedAt(uint32_t x, uint32_t y) const { return Channel(x, y, 0); }

    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
    std::unique_ptr<LineRenderNode> m_node;
    std::unique_ptr<PhotonVisualiserNode> m_source;
    Core::Ref<D3D11::StructuredBuffer> m_lines;
};

TEST_F(LineRenderNodeGLTest, AThickLineFallsOffLinearlyToItsEdge)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    HoldLines({Line(-1.0f, 0.0f, 1.0f, 0.0f, kRed)});
    Draw();
    ASSERT_NE(m_node->m_shader, nullptr);
    EXPECT_EQ(m_node->m_lastDrawCount, 1);
    const float t = LineRenderNode::HalfWidth(10.0f);
    EXPECT_FLOAT_EQ(t, 0.1f);
    // Blend mode 1 over black leaves red = alpha: 1 - |y| / t, across the
    // middle of the line and nothing beyond its half-width.
    const uint32_t x = kWidth / 2;
    for (uint32_t row = 0; row < kHeight; ++row)
    {
        SCOPED_TRACE(row);
        const float expected = std::max(0.0f, 1.0f - std::fabs(RowY(row)) / t);
        EXPECT_NEAR(float(RedAt(x, row)) / 255.0f, expected, 3.0f / 255.0f);
        EXPECT_EQ(Channel(x, row, 1), 0u);
    }
    // Past its ends the line rounds off within t: nothing two half-widths out.
    const uint32_t beyond = uint32_t((1.0f + 2.0f * t + 1.6f) / kPixel);
    EXPECT_EQ(RedAt(beyond, kHeight / 2), 0u);
}

// The scene's depth sits at view depth zs; the line, at 0.5, fades over
// 2t around it.
TEST_F(LineRenderNodeGLTest, SoftDepthIsFullInFrontHalfAtTheSurfaceAndGoneBehind)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    HoldLines({Line(-1.0f, 0.0f, 1.0f, 0.0f, kRed)});
    constexpr float kNear = 0.1f, kFar = 10.0f;
    m_ctx.m_nearClip = kNear;
    m_ctx.m_farClip = kFar;
    auto depth = Core::MakeRefAdopted(new D3D11::DepthStencil);
    // Multisampled, as the layers keep it; the per-sample form draws.
    ASSERT_TRUE(depth->Create(kWidth, kHeight, Platform::Gpu::Format::D32_Float, 4));
    // The submission that takes the built-in effect ends its frame, which
    // lets go of the layers.
    m_node->m_shader = BuiltInShader();
    RenderLayer layer;
    layer.m_depthStencil = D3D11::DepthStencilLease::Unpooled(depth.Get());
    m_manager->m_renderLayers.Add(&layer);
    D3D11::RenderTargetStack& stack = RenderServices::Current()->TargetStack();
    const float t = LineRenderNode::HalfWidth(10.0f);
    const struct
    {
        float sceneZ, fade;
    } cases[] = {{0.5f + t, 1.0f}, {0.5f + 2.0f * t, 1.0f}, {0.5f, 0.5f}, {0.5f - t, 0.0f}, {0.5f - 2.0f * t, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sceneZ);
        const float range = kFar - kNear;
        const float stored = kFar / range - kNear * kFar / (range * c.sceneZ);
        m_context->ClearDepthStencilView(depth->m_depthStencilView.Get(), 1u, stored, 0);
        BindTarget(kWidth, kHeight);
        D3D11::RenderTarget* targets[] = {m_target.Get()};
        ASSERT_TRUE(stack.Push(targets, 1, nullptr, false));
        m_node->DrawLines(m_ctx);
        EXPECT_EQ(stack.GetDepth(), 1u);
        ASSERT_TRUE(stack.Pop());
        ReadTarget();
        // On the axis the falloff is 1: what is left is the fade.
        EXPECT_NEAR(float(RedAt(kWidth / 2, 35)) / 255.0f, c.fade * 0.875f, 3.0f / 255.0f);
    }
    m_manager->m_renderLayers.Clear();
    layer.m_depthStencil.Reset();
}

TEST_F(LineRenderNodeGLTest, LinesWithoutColourAndRecordsNeverWrittenDrawNothingThick)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr float kNone[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    HoldLines({Line(-1.0f, 0.0f, 1.0f, 0.0f, kNone), LineElement{}, LineElement{}});
    Draw();
    EXPECT_EQ(LitCount(), 0u);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            ASSERT_EQ(Texel(x, y), 0u) << x << "," << y;
}

TEST_F(LineRenderNodeGLTest, SmokeAboveTheNoiseLeavesOnlyTheCore)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    HoldLines({Line(-1.0f, 0.0f, 1.0f, 0.0f, kRed)});
    m_node->m_smokeEnabled = 1;
    m_node->m_smokeScale.m_currentValue = 1.0f;
    // The noise sums nine octaves of values in 0..1 at weights 1/2 ... 1/512.
    m_node->m_smokeAlpha.m_currentValue = 1.0f;
    Draw();
    const float t = LineRenderNode::HalfWidth(10.0f);
    const uint32_t x = kWidth / 2;
    for (uint32_t row = 0; row < kHeight; ++row)
    {
        SCOPED_TRACE(row);
        const float c = std::max(0.0f, 1.0f - std::fabs(RowY(row)) / (0.2f * t));
        EXPECT_NEAR(float(RedAt(x, row)) / 255.0f, 0.8f * c, 3.0f / 255.0f);
    }
}

TEST_F(LineRenderNodeGLTest, SourcesThatAreOffOrHoldNoLinesAreSkipped)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    HoldLines({Line(-1.0f, 0.0f, 1.0f, 0.0f, kRed)});
    m_source->SetActiveFlag(false);
    EXPECT_EQ(m_node->ActiveLineSources(m_ctx), 0);
    Draw();
    EXPECT_EQ(m_node->m_lastDrawCount, 0);
    EXPECT_EQ(LitCount(), 0u);
    // Before its first iteration a photon visualiser holds no buffer.
    m_source->SetActiveFlag(true);
    m_source->m_photonLineBuffer.Reset();
    EXPECT_EQ(m_node->ActiveLineSources(m_ctx), 1);
    Draw();
    EXPECT_EQ(m_node->m_lastDrawCount, 0);
    EXPECT_EQ(LitCount(), 0u);
}

// An object's line list: positions and 16-byte index pairs, drawn in the
// material colour under the object's matrix; the photon lines after it
// keep the node's own.
TEST_F(LineRenderNodeGLTest, ObjectLineListsDrawThickUnderTheObjectsMatrix)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_node->m_lineSourceInput.ClearNodes();
    Fwd::Test::TestTriangleShape object;
    const float positions[] = {-1.0f, 0.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.5f, 1.0f};
    const uint32_t pairs[] = {0, 1, 0, 0};
    Core::Ref<D3D11::StructuredBuffer> positionBuffer = Fwd::Test::MakeFilledBuffer(2, 16, positions);
    Core::Ref<D3D11::StructuredBuffer> pairBuffer = Fwd::Test::MakeFilledBuffer(1, 16, pairs);
    object.m_shape.m_geometry.m_vertexBuffers[0] = positionBuffer.Get();
    object.m_shape.m_geometry.m_indexBuffer = pairBuffer.Get();
    object.m_shape.m_geometry.m_vertexCount = 2;
    object.m_shape.m_geometry.m_primitiveCount = 1;
    object.m_shape.SetActiveFlag(true);
    // The object sits 0.5 up.
    object.m_shape.m_worldMatrix.SetTranslation(0.0f, 0.5f, 0.0f);
    m_node->m_objectsInput.AddNode(&object.m_shape);
    m_node->m_colour = Core::Vector4(1.0f, 0.0f, 0.0f, 1.0f);
    Draw();
    m_node->m_objectsInput.ClearNodes();
    object.Clear();
    ASSERT_EQ(m_node->m_lastDrawCount, 1);
    const float t = LineRenderNode::HalfWidth(10.0f);
    for (uint32_t row = 0; row < kHeight; ++row)
    {
        SCOPED_TRACE(row);
        const float expected = std::max(0.0f, 1.0f - std::fabs(RowY(row) - 0.5f) / t);
        EXPECT_NEAR(float(RedAt(kWidth / 2, row)) / 255.0f, expected, 3.0f / 255.0f);
    }
    EXPECT_FLOAT_EQ(m_ctx.m_worldMatrix.m[3][1], 0.0f);
}

// A Lines node on "Objects" is drawn as its segments, under its own
// matrix. A layer whose depth has one sample gives no soft fade (the fade
// reads a multisampled depth) but the depth test: the line drawn in front
// of the cleared depth shows at full falloff, the one behind a nearer
// surface not at all.
TEST_F(LineRenderNodeGLTest, LinesNodesDrawThickOverASingleSampledDepth)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_node->m_lineSourceInput.ClearNodes();
    LineGeometryNode lines;
    lines.SetActiveFlag(true);
    lines.SetEndTime(kLongTime);
    Scenegraph::Node from, to;
    from.m_worldMatrix.SetTranslation(-1.0f, 0.0f, 0.5f);
    to.m_worldMatrix.SetTranslation(1.0f, 0.0f, 0.5f);
    lines.m_sources.AddNode(&from);
    lines.m_destinations.AddNode(&to);
    lines.BuildLines();
    ASSERT_TRUE(m_node->m_objectsInput.AllowsNodeType(lines.GetNodeTypeId()));
    m_node->m_objectsInput.AddNode(&lines);
    m_node->m_colour = Core::Vector4(1.0f, 0.0f, 0.0f, 1.0f);
    m_node->m_shader = BuiltInShader();
    auto depth = Core::MakeRefAdopted(new D3D11::DepthStencil);
    ASSERT_TRUE(depth->Create(kWidth, kHeight, Platform::Gpu::Format::D32_Float, 1));
    RenderLayer layer;
    layer.m_depthStencil = D3D11::DepthStencilLease::Unpooled(depth.Get());
    m_manager->m_renderLayers.Add(&layer);
    D3D11::RenderTargetStack& stack = RenderServices::Current()->TargetStack();
    const float t = LineRenderNode::HalfWidth(10.0f);
    const struct
    {
        float depth;
        bool shown;
    } cases[] = {{1.0f, true}, {0.25f, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.depth);
        BindTarget(kWidth, kHeight);
        m_context->ClearDepthStencilView(depth->m_depthStencilView.Get(), 1u, c.depth, 0);
        D3D11::RenderTarget* targets[] = {m_target.Get()};
        ASSERT_TRUE(stack.Push(targets, 1, depth.Get(), false));
        m_node->DrawLines(m_ctx);
        EXPECT_EQ(stack.GetDepth(), 1u);
        ASSERT_TRUE(stack.Pop());
        ReadTarget();
        EXPECT_EQ(m_node->m_lastDrawCount, 1);
        for (uint32_t row = 0; row < kHeight; ++row)
        {
            SCOPED_TRACE(row);
            const float expected = c.shown ? std::max(0.0f, 1.0f - std::fabs(RowY(row)) / t) : 0.0f;
            EXPECT_NEAR(float(RedAt(kWidth / 2, row)) / 255.0f, expected, 3.0f / 255.0f);
        }
    }
    m_manager->m_renderLayers.Clear();
    layer.m_depthStencil.Reset();
    m_node->m_objectsInput.ClearNodes();
    lines.m_sources.ClearNodes();
    lines.m_destinations.ClearNodes();
}

TEST_F(LineRenderNodeGLTest, ThinLinesAreDrawnWithTheMaterialColour)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    HoldLines({Line(-1.0f, 0.0125f, 1.0f, 0.0125f, kRed)});
    m_node->m_thickLines = 0;
    m_node->m_colour = Core::Vector4(0.5f, 1.0f, 1.0f, 1.0f);
    Draw();
    // Row 35's centre lies on the line; half red at full alpha.
    const uint32_t x = kWidth / 2;
    EXPECT_NEAR(float(RedAt(x, 35)), 0.5f * 255.0f, 40.0f);
    EXPECT_EQ(RedAt(x, 30), 0u);
    EXPECT_EQ(RedAt(x, 40), 0u);
}

TEST_F(LineRenderNodeGLTest, TwoViewsDrawEachInItsOwnViewport)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    HoldLines({Line(-0.2f, 0.0f, 0.2f, 0.0f, kRed)});
    CameraViewSet& views = m_ctx.m_viewSet;
    views.m_viewCount = 2;
    for (int i = 0; i < 2; ++i)
    {
        views.m_views[i].SetIdentity();
        views.m_projections[i] = m_ctx.m_projection;
        // Each view is half the target wide and sees the full camera span.
        views.m_projections[i].m[0][0] *= 2.0f;
        views.m_viewports[i] = ViewRect{float(i) * kWidth / 2.0f, 0.0f, kWidth / 2.0f, float(kHeight), 0.0f, 1.0f};
    }
    Draw();
    EXPECT_EQ(m_node->m_lastDrawCount, 2);
    // The line sits in the middle of each half.
    EXPECT_GT(RedAt(kWidth / 4, kHeight / 2), 200u);
    EXPECT_GT(RedAt(3 * kWidth / 4, kHeight / 2), 200u);
    EXPECT_EQ(RedAt(kWidth / 2, kHeight / 2), 0u);
    // The context's matrices come back.
    EXPECT_FLOAT_EQ(m_ctx.m_projection.m[0][0], 2.0f / (kWidth * kPixel));
}

TEST_F(LineRenderNodeGLTest, VisibleAboveOneHundredthSubmitsTheElementAndReflectionsTheJob)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    HoldLines({Line(-1.0f, 0.0f, 1.0f, 0.0f, kRed)});
    const struct
    {
        float visible;
        int32_t reflections;
        bool submitted;
    } cases[] = {{0.01f, 1, false}, {0.011f, 0, true}, {1.0f, 1, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.visible);
        m_node->m_visible.m_currentValue = c.visible;
        m_node->m_reflections = c.reflections;
        m_node->m_sortBias.m_currentValue = 3.0f;
        RenderPass* pass = m_manager->GetOrCreateRenderPass(LineRenderNode::kReflectionPassId);
        ASSERT_NE(pass, nullptr);
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        EXPECT_EQ(m_node->m_renderElement != nullptr, c.submitted);
        if (m_node->m_renderElement)
        {
            EXPECT_EQ(m_node->m_renderElement->m_sortLayer, 3.0f);
            EXPECT_EQ(m_node->m_renderElement->m_callbackData, m_node.get());
        }
        pass = m_manager->FindRenderPass(LineRenderNode::kReflectionPassId);
        EXPECT_EQ(pass->m_postJobs.GetCount(), c.submitted && c.reflections ? 1 : 0);
        m_manager->ResetFrame();
    }
    // Without any connection nothing is submitted.
    m_node->m_lineSourceInput.ClearNodes();
    m_node->m_visible.m_currentValue = 1.0f;
    m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(m_node->m_renderElement, nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
