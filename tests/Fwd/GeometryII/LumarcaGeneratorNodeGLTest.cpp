/*
 * Drives a Lumarca node through the render manager and checks what comes out at three depths:
 * build counts and submitted elements, the contents of its GPU buffers, and the pixels of a
 * rendered frame. The fixture owns one manager, one context and one node with a fixed three-line
 * setup, and most tests change a field of that node and call Submit to see the effect. The last
 * test builds its own scene, camera and node instead, because it needs a full frame drawn into a
 * render target. Without a device the fixture stays empty, so a test has to skip before it touches
 * the node.
 */
#include "Fwd/GeometryII/LumarcaGeneratorNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Scene.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Resource/MaterialNode.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/SceneFrameCamera.h"

// The Lumarca node on the software device: when its quads are rebuilt, the
// buffers and element it hands the material shader, and a frame of a scene
// showing its line where the camera projects it.

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;
using Test::FixedCamera;
using Test::kFrameSize;
using Test::kProjectionScale;

class LumarcaGeneratorNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // Leaves m_manager and m_node null when there is no device. The values give a projection
    // distance of 30 - 17 = 13, and the three depths give three quads, which the expected numbers
    // in the tests build on.
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        // The context keeps a plain pointer to the manager, so it is usable only until TearDown
        // resets the manager.
        m_ctx.m_renderManager = m_manager.get();
        m_manager->ResetFrame();
        m_node = std::make_unique<LumarcaGeneratorNode>();
        m_node->SetEndTime(kLongTime);
        m_node->m_structureSizeX = 16.0f;
        m_node->m_structureSizeY = 17.0f;
        m_node->m_lineThickness = 4.0f;
        m_node->m_deepestProjection = 30.0f;
        m_node->m_lineDepthsText = "1, 2, 3";
    }
    void TearDown() override
    {
        // A null manager means SetUp returned early and there is nothing to release.
        if (m_manager)
        {
            // Bindings are cleared first so that the context no longer refers to the node's
            // buffers when the node goes. The base TearDown comes last because m_context is still
            // needed here.
            m_context->ClearState();
            m_node.reset();
            m_manager->ResetFrame();
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }

    // Plays one frame for the node alone. The manager is reset first, so the element count covers
    // this submission only; null means the node did not submit exactly one element. Use the
    // returned element before the next call, which resets the frame again.
    EffectRenderElement* Submit()
    {
        m_manager->ResetFrame();
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        if (m_manager->m_effectElements.GetCount() != 1)
            return nullptr;
        return static_cast<EffectRenderElement*>(m_manager->m_effectElements[0]);
    }

    template <typename T>
    std::vector<T> ReadBack(const D3D11::StructuredBuffer* buffer)
    {
        return Platform::Gpu::Test::ReadBufferAs<T>(m_device, m_context, buffer->m_buffer.Get());
    }

    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
    std::unique_ptr<LumarcaGeneratorNode> m_node;
};

TEST_F(LumarcaGeneratorNodeGLTest, RebuildsOnlyWhenTheTextOrAStructureValueChanges)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_NE(Submit(), nullptr);
    ASSERT_EQ(m_node->GetBuildCount(), 1u);
    LumarcaGeneratorNode& n = *m_node;
    // The edits pile up on the same node, so the order of the rows matters: the last row expects
    // no rebuild only because the row before it already set that text. Deepest Projection also
    // stays different from Structure Size Y in each row, which keeps the quads buildable.
    const struct
    {
        const char* what;
        std::function<void()> edit;
        bool rebuilds;
    } cases[] = {
        {"nothing", [] {}, false},
        {"Visible", [&n] { n.m_visible.m_currentValue = 0.5f; }, false},
        {"a material colour", [&n] { n.m_material.m_colourR.m_currentValue = 0.25f; }, false},
        {"the material's blend mode", [&n] { n.m_material.m_blendMode = 2; }, false},
        {"Line Thickness", [&n] { n.m_lineThickness = 2.0f; }, true},
        {"Structure Size X", [&n] { n.m_structureSizeX = 8.0f; }, true},
        {"Structure Size Y", [&n] { n.m_structureSizeY = 12.0f; }, true},
        {"Deepest Projection", [&n] { n.m_deepestProjection = 40.0f; }, true},
        {"Line Depths", [&n] { n.m_lineDepthsText = "1, 2, 3, 4"; }, true},
        {"the same text again", [&n] { n.m_lineDepthsText = "1, 2, 3, 4"; }, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Taken anew for each row, so that a row is judged by its own edit and not by earlier
        // rebuilds.
        const uint32_t before = m_node->GetBuildCount();
        c.edit();
        EXPECT_NE(Submit(), nullptr);
        EXPECT_EQ(m_node->GetBuildCount(), before + (c.rebuilds ? 1u : 0u));
        EXPECT_TRUE(m_node->HasGeometry());
    }
    // The edits end with four depths, and each line takes two triangles: 4 * 2 = 8.
    EXPECT_EQ(m_node->GetGeometry()->m_primitiveCount, 8u);
}

TEST_F(LumarcaGeneratorNodeGLTest, TextsWithoutNumbersBuildNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    for (const char* text : {"", " ,\n", ",,\r\r"})
    {
        SCOPED_TRACE(text);
        m_node->m_lineDepthsText = text;
        EXPECT_EQ(Submit(), nullptr);
        EXPECT_FALSE(m_node->HasGeometry());
    }
    // A drawn row goes when its text is emptied.
    m_node->m_lineDepthsText = "5";
    EXPECT_NE(Submit(), nullptr);
    m_node->m_lineDepthsText.clear();
    EXPECT_EQ(Submit(), nullptr);
    EXPECT_FALSE(m_node->HasGeometry());
}

// The projection point on the row itself divides by zero: nothing is built
// and one warning says why, until a value changes.
TEST_F(LumarcaGeneratorNodeGLTest, AProjectionPointOnTheRowBuildsNothingAndWarnsOnce)
{
    if (NoDevice())
        GTEST_SKIP();
    // Both are now 17, so the projection distance is 17 - 17 = 0.
    m_node->m_deepestProjection = m_node->m_structureSizeY;
    TestSupport::ReportCapture capture;
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(Submit(), nullptr) << frame;
    EXPECT_FALSE(m_node->HasGeometry());
    const std::vector<TestSupport::CapturedReport> reports = capture.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].text.find("Deepest Projection"), std::string::npos) << reports[0].text;
    // Brings the distance back to 13. The later Take must be empty, so a successful build reports
    // nothing.
    m_node->m_deepestProjection = 30.0f;
    EXPECT_NE(Submit(), nullptr);
    EXPECT_TRUE(m_node->HasGeometry());
    EXPECT_TRUE(capture.Take().empty());
}

TEST_F(LumarcaGeneratorNodeGLTest, ElementDrawsTheLineCornersFromTheNodesBuffers)
{
    if (NoDevice())
        GTEST_SKIP();
    // Half the 0.0001 threshold: an element is still submitted, but switched off.
    m_node->m_visible.m_currentValue = 0.00005f;
    m_node->m_material.m_castsShadows = 1;
    const int32_t objectsBefore = m_ctx.m_objectIndex;
    EffectRenderElement* element = Submit();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(m_ctx.m_objectIndex, objectsBefore + 1);
    EXPECT_EQ(element->m_uberShader, DefaultShaderInstance::GetShared());
    EXPECT_EQ(m_node->GetLastShader(), DefaultShaderInstance::GetShared());
    EXPECT_EQ(element->m_node, m_node.get());
    EXPECT_NE(element->m_callback, nullptr);
    EXPECT_EQ(element->m_castsShadows, 1);
    // "Visible" below 0.0001 keeps the element from drawing, this frame only.
    EXPECT_EQ(element->m_enabled, 0);
    // Only the element is switched off; the context's own flag reads 1 afterwards, so the low
    // value does not carry over to whatever is submitted next.
    EXPECT_EQ(m_ctx.m_drawFlag, 1);
    ASSERT_NE(element->m_geometry, nullptr);
    // Counts triangle corners, not distinct vertices: 3 lines * 2 triangles * 3 corners = 18,
    // while the buffers hold 12 vertices. The geometry has no index buffer because the indices
    // travel in the deform context checked below.
    EXPECT_EQ(element->m_geometry->m_vertexCount, 18u);
    EXPECT_EQ(element->m_geometry->m_primitiveCount, 6u);
    EXPECT_EQ(element->m_geometry->m_indexBuffer, nullptr);

    const ObjectDeformContext& bound = element->m_state.m_deformContext;
    EXPECT_EQ(bound.m_undeformedVertices, m_node->m_positionBuffer.Get());
    EXPECT_EQ(bound.m_vertexNormals, m_node->m_vertexNormalBuffer.Get());
    EXPECT_EQ(bound.m_vertexUvs, m_node->m_vertexUvBuffer.Get());
    EXPECT_EQ(bound.m_indices, m_node->m_polygonIndexBuffer.Get());
    EXPECT_EQ(bound.m_hasVertexNormals, 1);
    EXPECT_EQ(bound.m_hasVertexUvs, 1);
    // The context keeps none of them for the next node.
    EXPECT_EQ(m_ctx.m_objectDeformContext.m_undeformedVertices, nullptr);

    const std::vector<float> positions = ReadBack<float>(m_node->m_positionBuffer.Get());
    // Four floats per vertex, so 12 vertices need at least 48.
    ASSERT_GE(positions.size(), 48u);
    // Left edge of the first line. Its centre 16 / 6 = 2.66667 is scaled by (1 + 13) / 13 about x
    // = 8 and lands at 2.25641; half the line's width, 2.66667, is then taken off, giving
    // -0.41026.
    EXPECT_NEAR(positions[0], -0.41026f, 1e-4f);
    // The first depth is stored unchanged as z, and the fourth float is 1.
    EXPECT_FLOAT_EQ(positions[2], 1.0f);
    EXPECT_FLOAT_EQ(positions[3], 1.0f);
    const std::vector<float> normals = ReadBack<float>(m_node->m_vertexNormalBuffer.Get());
    ASSERT_GE(normals.size(), 48u);
    for (uint32_t v = 0; v < 12; ++v)
    {
        EXPECT_FLOAT_EQ(normals[4 * v + 2], 1.0f) << v;
        EXPECT_FLOAT_EQ(normals[4 * v], 0.0f) << v;
    }
    const std::vector<uint32_t> indices = ReadBack<uint32_t>(m_node->m_polygonIndexBuffer.Get());
    ASSERT_GE(indices.size(), 18u);
    // The third line starts at vertex 4 * 2 = 8, so the corner pattern 0, 1, 2, 2, 1, 3 appears
    // with 8 added.
    EXPECT_EQ(std::vector<uint32_t>(indices.begin() + 12, indices.begin() + 18),
              (std::vector<uint32_t>{8, 9, 10, 10, 9, 11}));
}

TEST_F(LumarcaGeneratorNodeGLTest, AnInactiveLinkedMaterialGivesWayToTheNext)
{
    if (NoDevice())
        GTEST_SKIP();
    HalvenmarkResource::MaterialNode off, on;
    // Both get the same end time, leaving m_enabled as the difference that makes one of them
    // inactive.
    for (HalvenmarkResource::MaterialNode* material : {&off, &on})
        material->SetEndTime(kLongTime);
    off.m_enabled = 0;
    off.m_parameters.m_colourR.m_currentValue = 0.1f;
    on.m_parameters.m_colourR.m_currentValue = 0.7f;
    m_node->m_material.m_colourR.m_currentValue = 0.4f;
    // With no link, or only the disabled one, the node's own red of 0.4 is used. With both linked,
    // the enabled one wins in either order.
    const struct
    {
        std::vector<HalvenmarkResource::MaterialNode*> links;
        float red;
    } cases[] = {{{}, 0.4f}, {{&off}, 0.4f}, {{&off, &on}, 0.7f}, {{&on, &off}, 0.7f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.links.size());
        // Links from the previous case would otherwise still be there and change which material is
        // found.
        m_node->m_materialInput.ClearNodes();
        for (HalvenmarkResource::MaterialNode* material : c.links)
            m_node->m_materialInput.AddNode(material);
        EffectRenderElement* element = Submit();
        ASSERT_NE(element, nullptr);
        EXPECT_FLOAT_EQ(element->m_state.m_surface.m_colour.x, c.red);
    }
    // The materials are locals and die before the fixture's node, so their links are dropped while
    // they still exist.
    m_node->m_materialInput.ClearNodes();
}

// One line at depth 0 through a scene's frame: with sx 2, sy 1, projection
// 2 and thickness 0.25 it spans x 0.5..1.5 and y 0..2; the node at
// (-1, -1, 1) puts it at x -0.5..0.5, y -1..1 before the camera. Its
// corners run anticlockwise as the camera sees them, so its material shows
// both faces.
TEST_F(LumarcaGeneratorNodeGLTest, ALineShowsWhereTheCameraProjectsItsQuad)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
    std::vector<uint8_t> pixels;
    {
        Scene scene;
        FixedCamera camera;
        LumarcaGeneratorNode line;
        line.SetEndTime(kLongTime);
        line.m_structureSizeX = 2.0f;
        line.m_structureSizeY = 1.0f;
        line.m_deepestProjection = 2.0f;
        line.m_lineThickness = 0.25f;
        line.m_lineDepthsText = "0";
        line.m_material.m_backfaceCullMode = 0;
        line.m_transform[Scenegraph::Node::PositionX].m_value = -1.0f;
        line.m_transform[Scenegraph::Node::PositionY].m_value = -1.0f;
        line.m_transform[Scenegraph::Node::PositionZ].m_value = 1.0f;
        scene.m_root.SetEndTime(kLongTime);
        scene.m_root.AddChild(&camera);
        scene.m_root.AddChild(&line);
        scene.RebuildTransformPaths();
        scene.m_options.m_clearEnabled = true;
        D3D11::RenderTarget* frame =
            cache.GetRenderTarget(kFrameSize, kFrameSize, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
        ASSERT_NE(frame, nullptr);
        // Starts from black, so a lit pixel can only come from rendering the scene.
        frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
        RenderContext ctx;
        ctx.m_outputWidth = kFrameSize;
        ctx.m_outputHeight = kFrameSize;
        ctx.m_time = 0.5f;
        ctx.m_timeStep = 0.04f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
        // The pixels are copied out before the target is popped and handed back to the cache.
        pixels = Read(*frame->m_texture);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        cache.UnlockRenderTarget(frame);
        // The camera and the line are declared after the scene and so are destroyed before it; the
        // root must let go of them first.
        scene.m_root.ClearChildren();
    }
    m_context->ClearState();
    ASSERT_EQ(pixels.size(), size_t(kFrameSize) * kFrameSize * 4);
    // Maps a projected x from -1..1 to pixels, so x = 0 falls on half the frame size. The row
    // version flips the sign because y points up while rows count down.
    auto column = [](float x) { return (x * kProjectionScale + 1.0f) * 0.5f * float(kFrameSize); };
    auto row = [](float y) { return (1.0f - y * kProjectionScale) * 0.5f * float(kFrameSize); };
    const float x0 = column(-0.5f), x1 = column(0.5f), y0 = row(1.0f), y1 = row(-1.0f);
    int inside = 0, insideLit = 0;
    for (uint32_t y = 0; y < kFrameSize; ++y)
        for (uint32_t x = 0; x < kFrameSize; ++x)
        {
            const uint8_t* p = &pixels[(size_t(y) * kFrameSize + x) * 4];
            const bool lit = p[0] + p[1] + p[2] > 0;
            // Pixels are tested at their centres. A band of one pixel on both sides of each edge
            // is left unjudged, so rounding in rasterisation cannot fail the test.
            const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
            if (cx < x0 - 1 || cx > x1 + 1 || cy < y0 - 1 || cy > y1 + 1)
            {
                EXPECT_FALSE(lit) << "pixel " << x << ", " << y << " outside the line";
            }
            else if (cx > x0 + 1 && cx < x1 - 1 && cy > y0 + 1 && cy < y1 - 1)
            {
                ++inside;
                insideLit += lit ? 1 : 0;
            }
        }
    // Guards the next check, which would pass as 0 == 0 if the projected quad had no interior
    // pixels.
    EXPECT_GT(inside, 60);
    EXPECT_EQ(insideLit, inside);
}

} // namespace
} // namespace Halvenmark::Fwd
