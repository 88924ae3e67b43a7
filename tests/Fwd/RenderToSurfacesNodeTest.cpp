/*
 * Checks how RenderToSurfacesNode prepares its own render layer while its children render: the
 * size, the registration with the manager, the views and the light lists. The tests set fields on
 * the fixture's node, call Render(), which goes through RenderChildren, and then read the layer,
 * the job and the manager. The manager keeps what was registered until ResetFrame, so a test that
 * wants a second frame resets first. Node and manager refer to objects handed over by address, and
 * TearDown undoes those links before the fixture's members are destroyed.
 */
#include "Fwd/Layers/RenderToSurfacesNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Core/Math/MathUtils.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Objects/LightNode.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

using Core::kPi;

// A child that records the layer it renders into.
class RecordingChild : public Scenegraph::BaseNode
{
public:
    void Render(Scenegraph::BaseNode*, Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*) override
    {
        // The cast is valid because the fixture passes a Fwd RenderContext. The layer is noted
        // during the call, since the node puts the outer layer back afterwards.
        m_layers.push_back(static_cast<RenderContext&>(ctx).m_currentRenderLayer);
    }
    std::vector<RenderLayer*> m_layers;
};

class RenderToSurfacesNodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_ctx.m_renderManager = &m_manager;
        m_manager.m_deferredRendering = true;
        // The main layer takes index 0, so the node's own layer is expected at index 1.
        m_manager.AddRenderLayer(&m_mainLayer);
        ASSERT_NE(m_manager.GetOrCreateRenderPass(1), nullptr);
        m_ctx.m_currentRenderLayer = &m_mainLayer;
        m_node.AddChild(&m_child);
    }
    void TearDown() override
    {
        // The manager is declared first and so destroyed last. Resetting it here drops its
        // pointers to the node's layer and job while the node still exists. The children are
        // detached next, before the cameras in m_cameras are destroyed.
        m_manager.ResetFrame();
        m_node.ClearChildren();
    }

    // A camera child at the position, looking along +z with a square
    // 90-degree view.
    Scenegraph::CameraNode& AddCamera(float x)
    {
        // Each camera has its own allocation, so the node's pointers and the returned reference
        // stay valid when the vector grows.
        m_cameras.push_back(std::make_unique<Scenegraph::CameraNode>());
        Scenegraph::CameraNode& camera = *m_cameras.back();
        camera.SetZoom(1.0f);
        camera.SetEndTime(100000);
        camera.m_worldMatrix.SetTranslation(x, 0.0f, 0.0f);
        m_node.AddChild(&camera);
        return camera;
    }

    // The cameras take their place in space from their transform
    // envelopes when they render; a test reads the views of one call.
    void Render() { m_node.RenderChildren(nullptr, m_ctx, &m_manager); }

    RenderManager m_manager;
    RenderContext m_ctx;
    RenderLayer m_mainLayer;
    RenderToSurfacesNode m_node;
    RecordingChild m_child;
    std::vector<std::unique_ptr<Scenegraph::CameraNode>> m_cameras;
};

// Each side is clamped on its own to 4..8192: 0 x 9000 becomes 4 x 8192. The result overwrites the
// node's fields as well as the layer's, so each case sets both anew.
TEST_F(RenderToSurfacesNodeTest, SizesAreClampedAndStoredBack)
{
    struct Case
    {
        uint32_t width, height, wantWidth, wantHeight;
    };
    const Case cases[] = {{0, 9000, 4, 8192}, {1, 3, 4, 4}, {640, 480, 640, 480}, {8193, 8192, 8192, 8192}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        m_manager.ResetFrame();
        m_node.m_width = c.width;
        m_node.m_height = c.height;
        Render();
        EXPECT_EQ(m_node.m_width, c.wantWidth);
        EXPECT_EQ(m_node.m_height, c.wantHeight);
        EXPECT_EQ(m_node.m_renderLayer.m_width, c.wantWidth);
        EXPECT_EQ(m_node.m_renderLayer.m_height, c.wantHeight);
    }
}

TEST_F(RenderToSurfacesNodeTest, ChildrenRenderIntoTheOwnLayerWhichRegistersOncePerFrame)
{
    Render();
    Render();
    // Rendering twice in one frame reaches the child twice, while the list of layers and the job's
    // use count below grow only once.
    ASSERT_EQ(m_child.m_layers.size(), 2u);
    EXPECT_EQ(m_child.m_layers[0], &m_node.m_renderLayer);
    EXPECT_EQ(m_ctx.m_currentRenderLayer, &m_mainLayer);
    ASSERT_EQ(m_manager.m_renderLayers.GetCount(), 2);
    EXPECT_EQ(m_manager.m_renderLayers[1], &m_node.m_renderLayer);
    EXPECT_EQ(m_node.m_surfacesJob->m_usageRefCount, 1);
    EXPECT_EQ(m_node.m_surfacesJob->GetOrder(), 1001);
    const RenderLayer& layer = m_node.m_renderLayer;
    EXPECT_TRUE(layer.m_allLayers);
    EXPECT_TRUE(layer.m_ownDepthBuffer);
    EXPECT_FALSE(layer.m_deferred);
    EXPECT_EQ(layer.m_lightingEnabled, 0);
    EXPECT_FLOAT_EQ(layer.m_compositionKey, -100.0f);
    // Tests divisibility, not equality: 1483 is the id that RenderToTextureNode reports in its own
    // test.
    EXPECT_EQ(m_node.GetNodeTypeId() % 1483u, 0u);
}

TEST_F(RenderToSurfacesNodeTest, DeferredOffOrPassThroughKeepTheLayerOut)
{
    struct Case
    {
        const char* name;
        bool deferred;
        int32_t passThrough;
        RenderLayer* childLayer; // null: the child does not render
    };
    const Case cases[] = {{"deferred rendering off", false, 0, nullptr}, {"pass-through", true, 1, &m_mainLayer}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_manager.ResetFrame();
        // ResetFrame also dropped the main layer that SetUp registered. It is added again, so a
        // count of 1 below means that the node added nothing.
        m_manager.AddRenderLayer(&m_mainLayer);
        m_child.m_layers.clear();
        m_manager.m_deferredRendering = c.deferred;
        m_node.m_passThrough = c.passThrough;
        m_node.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
        Render();
        EXPECT_EQ(m_manager.m_renderLayers.GetCount(), 1);
        EXPECT_EQ(m_node.m_surfacesJob->m_usageRefCount, 0);
        if (c.childLayer)
        {
            ASSERT_EQ(m_child.m_layers.size(), 1u);
            EXPECT_EQ(m_child.m_layers[0], c.childLayer);
        }
        else
        {
            EXPECT_TRUE(m_child.m_layers.empty());
        }
        // The translation sits in row 3 of the matrix, so m[3][1] is the y value 2 set above.
        // Rendering must leave the node's matrix as it was.
        EXPECT_FLOAT_EQ(m_node.m_worldMatrix.m[3][1], 2.0f);
    }
}

TEST_F(RenderToSurfacesNodeTest, CubeModeLaysOutSixSquareFacesAlongTheAxes)
{
    m_node.m_use360Camera = 1;
    m_node.m_width = 100;
    m_node.m_height = 32;
    Render();
    const CameraViewSet& views = m_node.m_renderLayer.m_viewSet;
    EXPECT_EQ(views.m_viewCount, 6);
    EXPECT_EQ(views.m_wrapViews, 1);
    EXPECT_EQ(views.m_tileWidth, 32);
    EXPECT_EQ(views.m_tileHeight, 32);
    const float directions[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Four faces fill a row: face i starts at ((i % 4) * 32, (i / 4) * 32), so face 5 starts at
    // (32, 32). The 100 x 32 request gives tiles of 32 x 32, since a face must be square.
    const float corners[6][2] = {{0, 0}, {32, 0}, {64, 0}, {96, 0}, {0, 32}, {32, 32}};
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        // The view takes the face's direction to view-space +z.
        const Core::Matrix& view = views.m_views[i];
        const float* d = directions[i];
        // Vectors are rows, so column 2 of the view gives view-space z. For face 0 with direction
        // (1, 0, 0) the sum is m[0][2], which must be 1.
        EXPECT_NEAR(d[0] * view.m[0][2] + d[1] * view.m[1][2] + d[2] * view.m[2][2], 1.0f, 1e-5f);
        EXPECT_EQ(view, RenderToSurfacesNode::CubeFaceView(i));
        EXPECT_FLOAT_EQ(views.m_viewports[i].m_x, corners[i][0]);
        EXPECT_FLOAT_EQ(views.m_viewports[i].m_y, corners[i][1]);
        EXPECT_FLOAT_EQ(views.m_viewports[i].m_width, 32.0f);
        // The cotangent of half of 90 degrees is 1. With that angle the six square faces meet at
        // their edges.
        EXPECT_FLOAT_EQ(views.m_projections[i].m[1][1], 1.0f);
        EXPECT_EQ(views.m_viewProjections[i], views.m_views[i] * views.m_projections[i]);
    }
}

TEST_F(RenderToSurfacesNodeTest, CameraChildrenBecomeTiledViews)
{
    m_node.m_width = 16;
    m_node.m_height = 16;
    // One camera: an ordinary single view with the camera's matrices.
    Scenegraph::CameraNode& first = AddCamera(0.0f);
    Render();
    // A count of 0 means the ordinary single view, whose matrices are on the node itself.
    EXPECT_EQ(m_node.m_renderLayer.m_viewSet.m_viewCount, 0);
    EXPECT_EQ(m_node.m_view, first.m_view);
    EXPECT_EQ(m_node.m_projection, first.m_projection);

    // Two: two views side by side.
    AddCamera(2.0f);
    first.m_worldMatrix.SetIdentity();
    m_manager.ResetFrame();
    Render();
    const CameraViewSet& views = m_node.m_renderLayer.m_viewSet;
    EXPECT_EQ(views.m_viewCount, 2);
    EXPECT_FLOAT_EQ(views.m_viewports[1].m_x, 16.0f);
    EXPECT_FLOAT_EQ(views.m_eyePositions[1].x, 2.0f);
    EXPECT_FLOAT_EQ(views.m_eyePositions[1].w, 1.0f);
    EXPECT_EQ(views.m_viewProjections[1], m_cameras[1]->m_view * m_cameras[1]->m_projection);
    // An inactive camera is not a view.
    m_cameras[1]->SetActiveFlag(false);
    m_manager.ResetFrame();
    Render();
    // The reference still points at the layer's view set, so it shows the new frame. One active
    // camera is left, which is the single-view case again, hence 0 and not 1.
    EXPECT_EQ(views.m_viewCount, 0);
}

TEST_F(RenderToSurfacesNodeTest, ThirteenthCameraIsLeftOutWithOneReport)
{
    m_node.m_width = 8;
    m_node.m_height = 8;
    for (int i = 0; i < 13; ++i)
        AddCamera(float(i));
    TestSupport::ReportCapture reports;
    Render();
    const CameraViewSet& views = m_node.m_renderLayer.m_viewSet;
    EXPECT_EQ(views.m_viewCount, 12);
    EXPECT_FLOAT_EQ(views.m_eyePositions[11].x, 11.0f);
    // With four tiles to a row, as in the cube layout, view 11 lies in row 11 / 4 = 2 and starts
    // at y = 2 * 8 = 16.
    EXPECT_FLOAT_EQ(views.m_viewports[11].m_y, 16.0f);
    Render();
    EXPECT_EQ(views.m_viewCount, 12);
    int told = 0;
    // A matching report adds 1 and others add 0. Two renders with the same surplus camera must
    // still give one.
    for (const TestSupport::CapturedReport& report : reports.Take())
        told += report.text.find("13 camera children") != std::string::npos;
    EXPECT_EQ(told, 1);
}

TEST_F(RenderToSurfacesNodeTest, WithoutCameraViewZeroIsTheIdentityViewRendered)
{
    // A frame with two cameras leaves views behind ...
    AddCamera(1.0f);
    AddCamera(2.0f);
    Render();
    m_node.ClearChildren();
    m_manager.ResetFrame();
    // ... which the next frame, without cameras, must not project.
    Render();
    const CameraViewSet& views = m_node.m_renderLayer.m_viewSet;
    EXPECT_EQ(views.m_viewCount, 0);
    EXPECT_EQ(views.m_views[0], Core::Matrix());
    Core::Matrix square;
    Core::MatrixPerspectiveFov(square, 0.5f * kPi, 1.0f, 0.1f, 1000.0f);
    EXPECT_EQ(views.m_projections[0], square);
    // The identity view times the projection is the projection itself. A count of 0 does not
    // excuse stale matrices: entry 0 must be rewritten even then.
    EXPECT_EQ(views.m_viewProjections[0], square);
    EXPECT_EQ(views.m_eyePositions[0].x, 0.0f);
    EXPECT_EQ(m_node.m_view, Core::Matrix());
}

TEST_F(RenderToSurfacesNodeTest, LayerLightsAreTheLinkedLightsOnly)
{
    Scenegraph::LightNode lit, excluded;
    Scenegraph::BaseNode notALight;
    m_node.m_affectingLights.AddNode(&lit);
    m_node.m_affectingLights.AddNode(&notALight);
    m_node.m_excludedLights.AddNode(&excluded);
    Scenegraph::LightNode child;
    child.SetEndTime(100000);
    m_node.AddChild(&child);
    Render();
    // Of the two linked nodes the plain one is dropped because it is no light, and the light among
    // the children is not collected either.
    ASSERT_EQ(m_node.m_renderLayer.m_affectingLights.GetCount(), 1);
    EXPECT_EQ(m_node.m_renderLayer.m_affectingLights[0], &lit);
    ASSERT_EQ(m_node.m_renderLayer.m_excludedLights.GetCount(), 1);
    EXPECT_EQ(m_node.m_renderLayer.m_excludedLights[0], &excluded);
    // The linked lights are locals that end with this test, while m_node lives on until the
    // fixture goes, so the links are removed here.
    m_node.m_affectingLights.ClearNodes();
    m_node.m_excludedLights.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Fwd
