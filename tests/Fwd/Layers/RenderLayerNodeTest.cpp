/*
 * Renders layer nodes on a fresh Frame and checks what they leave in the render manager, in their
 * own RenderLayer and in the context. A RecordingChild below the layer node notes the context's
 * layer, camera and view while it is being rendered, because the outer values are back in place
 * once RenderChildren returns. Each row of a case table builds a new Frame, so registered layers
 * and occupied passes don't carry over from row to row. Where a result hangs on a node being
 * active, Live gives it a time window that covers the frame's time.
 */
#include "Fwd/Layers/RenderLayerNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Fwd/Layers/OverlayLayerNode.h"
#include "Fwd/LiveNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Objects/LightNode.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/TestNodes.h"

namespace Halvenmark::Fwd {
namespace {

using Scenegraph::Testing::kLongTime;
using Test::Live;

// A child that notes the layer and camera it was rendered with.
class RecordingChild : public Scenegraph::Node
{
public:
    // A default node has an empty time window, so without a late end time the child would not be
    // active at the frame's time.
    RecordingChild() { m_endTime = kLongTime; }
    // Appends one entry to each vector per call, so a vector's size also counts the renders. The
    // view is copied by value because the context's matrix changes again afterwards; layer and
    // camera are kept as pointers and compared by address.
    void Render(Scenegraph::BaseNode*, Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*) override
    {
        // The cast is unchecked and holds because the tests here pass Frame::ctx, which is the
        // derived RenderContext.
        auto& context = static_cast<RenderContext&>(ctx);
        m_layers.push_back(context.m_currentRenderLayer);
        m_cameras.push_back(context.m_camera);
        m_views.push_back(context.m_view);
    }

    std::vector<RenderLayer*> m_layers;
    std::vector<Scenegraph::BaseCameraNode*> m_cameras;
    std::vector<Core::Matrix> m_views;
};

// Gives the tests recognisable matrices: different offsets compare unequal, so a view can be
// traced back to the camera or context it came from.
Core::Matrix Translation(float x, float y, float z)
{
    Core::Matrix m;
    m.SetTranslation(x, y, z);
    return m;
}

struct Frame
{
    Frame()
    {
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        renderManager.ResetFrame();
    }

    RenderContext ctx;
    RenderManager renderManager;
};

// An empty box is inside out: the three minima come first at +kFloatMax, then the three maxima at
// -kFloatMax. Uniting it with a real box then gives that box, as min(kFloatMax, -1) is -1. Exact
// comparison works because the limits are stored, not computed.
bool IsEmpty(const float bounds[6])
{
    return bounds[0] == RenderLayer::kFloatMax && bounds[1] == RenderLayer::kFloatMax &&
           bounds[2] == RenderLayer::kFloatMax && bounds[3] == -RenderLayer::kFloatMax &&
           bounds[4] == -RenderLayer::kFloatMax && bounds[5] == -RenderLayer::kFloatMax;
}

TEST(RenderLayerNodeTest, RegistersOnlyWhenActiveWithChildren)
{
    struct Case
    {
        const char* name;
        bool nodeActive;
        int32_t children;
        bool childrenActive;
        bool registered;
    };
    const Case cases[] = {
        {"active with an active child", true, 1, true, true},
        // Only an empty child list skips the layer.
        {"children all inactive", true, 2, false, true},
        {"no children", true, 0, true, false},
        {"inactive node", false, 1, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Frame frame;
        RenderLayerNode node;
        node.SetActiveFlag(c.nodeActive);
        // Two is the largest child count in the table; a row with more would run past this array.
        RecordingChild children[2];
        for (int32_t i = 0; i < c.children; ++i)
        {
            children[i].SetActiveFlag(c.childrenActive);
            node.AddChild(&children[i]);
        }
        node.RenderChildren(nullptr, frame.ctx, &frame.renderManager);
        EXPECT_EQ(frame.renderManager.m_renderLayers.GetCount(), c.registered ? 1 : 0);
        // The usage count goes with the registration: 1 after a layer is registered, 0 when it was
        // skipped.
        EXPECT_EQ(node.GetRenderLayer().m_usageRefCount, c.registered ? 1 : 0);
        // Registered once however often the layer renders in the frame.
        node.RenderChildren(nullptr, frame.ctx, &frame.renderManager);
        EXPECT_EQ(frame.renderManager.m_renderLayers.GetCount(), c.registered ? 1 : 0);
    }
}

// The thousands come from the order and the rest from the number of layers already registered.
// Order 1.5 with one layer before gives 1500 + 1 = 1501, and order -1 gives -1000 + 1 = -999.
// Equal orders thus still get different keys, rising in the order of registration.
TEST(RenderLayerNodeTest, CompositionKeyIsOrderTimesThousandPlusLayersBefore)
{
    struct Case
    {
        float firstOrder;
        float secondOrder;
        float firstKey;
        float secondKey;
    };
    // The scene's main layer is registered first, so n starts at 1.
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f, 2.0f},
        {1.5f, 1.0f, 1501.0f, 1002.0f},
        {-1.0f, 0.0f, -999.0f, 2.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.firstOrder);
        Frame frame;
        RenderLayer main;
        frame.renderManager.AddRenderLayer(&main);
        RenderLayerNode first;
        RenderLayerNode second;
        RecordingChild child;
        // Both nodes share the one child, since a layer without children is not registered and
        // would get no key.
        first.AddChild(&child);
        second.AddChild(&child);
        first.m_compositeOrder.m_currentValue = c.firstOrder;
        second.m_compositeOrder.m_currentValue = c.secondOrder;
        // The call order matters: the first node finds one layer registered, the second finds two.
        first.RenderChildren(nullptr, frame.ctx, &frame.renderManager);
        second.RenderChildren(nullptr, frame.ctx, &frame.renderManager);
        EXPECT_FLOAT_EQ(first.GetRenderLayer().m_compositionKey, c.firstKey);
        EXPECT_FLOAT_EQ(second.GetRenderLayer().m_compositionKey, c.secondKey);
    }
}

TEST(RenderLayerNodeTest, WritesItsSettingsAndRendersChildrenIntoItsLayer)
{
    Frame frame;
    RenderLayer main;
    // Four different components, so a swapped or skipped one would show when the node's layer is
    // compared with this colour.
    main.SetClearColour(0.1f, 0.2f, 0.3f, 0.4f);
    frame.renderManager.AddRenderLayer(&main);
    frame.renderManager.m_multisampling = true;
    frame.ctx.m_cameraPosition = Core::Vector3(1.0f, 2.0f, 3.0f);
    frame.ctx.m_cameraViewSet.m_viewCount = 3;
    RenderLayer outer;
    frame.ctx.m_currentRenderLayer = &outer;

    RenderLayerNode node;
    // 0.25 differs both from the envelope's default of 1 and from the 0 of a new layer, so the
    // check below can't pass on an untouched value.
    node.m_alpha.m_currentValue = 0.25f;
    node.m_blendMode = 7;
    node.m_halfResolution = 1;
    node.m_ownDepthBuffer = 0;
    node.m_deferredLightingEnabled = 0;
    RecordingChild child;
    node.AddChild(&child);
    node.RenderChildren(nullptr, frame.ctx, &frame.renderManager);

    const RenderLayer& layer = node.GetRenderLayer();
    ASSERT_EQ(child.m_layers.size(), 1u);
    EXPECT_EQ(child.m_layers[0], &layer);
    // The node's layer is current only while its children render; the enclosing layer has to
    // return, or whatever renders next would land in the wrong one.
    EXPECT_EQ(frame.ctx.m_currentRenderLayer, &outer);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(layer.m_clearColour[i], main.m_clearColour[i]) << i;
    EXPECT_FLOAT_EQ(layer.m_alpha, 0.25f);
    // A value no choice offers still passes unchanged.
    EXPECT_EQ(layer.m_blendMode, 7);
    EXPECT_TRUE(layer.m_halfResolution);
    EXPECT_FALSE(layer.m_ownDepthBuffer);
    // Switching deferred lighting off clears m_deferred alone; m_lightingEnabled below stays 1.
    EXPECT_FALSE(layer.m_deferred);
    EXPECT_TRUE(layer.m_alphaBlend);
    EXPECT_EQ(layer.m_lightingEnabled, 1);
    // A plain layer joins the passes over all layers, whereas an overlay clears this flag.
    EXPECT_TRUE(layer.m_allLayers);
    EXPECT_TRUE(layer.m_multisampled);
    EXPECT_EQ(layer.m_viewSet.m_viewCount, 3);
    EXPECT_FLOAT_EQ(layer.m_cameraPosition[2], 3.0f);
    EXPECT_EQ(layer.m_ownerNode, &node);
}

// Of the children, only a direct one that is a light, has its active flag set and is inside its
// time window is listed. That drops inactiveChild, endedChild, notALight and grandChild, which
// sits one level too deep. The excluded list is filled from its links alone, and both link lists
// pass over the node that is not a light.
TEST(RenderLayerNodeTest, LightListsTakeLinkedLightsThenLiveLightChildren)
{
    Frame frame;
    RenderLayerNode node;
    Live<Scenegraph::LightNode> linkedAndChild;
    Live<Scenegraph::LightNode> excluded;
    Live<Scenegraph::LightNode> inactiveChild;
    inactiveChild.SetActiveFlag(false);
    Scenegraph::LightNode endedChild; // its time window is empty
    Live<Scenegraph::Node> notALight;
    RecordingChild grandParent;
    Live<Scenegraph::LightNode> grandChild;
    grandParent.AddChild(&grandChild);

    node.m_lights.m_affectingLights.AddNode(&linkedAndChild);
    node.m_lights.m_affectingLights.AddNode(&notALight);
    node.m_lights.m_excludedLights.AddNode(&excluded);
    node.m_lights.m_excludedLights.AddNode(&notALight);
    for (Scenegraph::BaseNode* child : std::initializer_list<Scenegraph::BaseNode*>{
             &linkedAndChild, &inactiveChild, &endedChild, &notALight, &grandParent})
        node.AddChild(child);
    node.BuildTransformPaths(nullptr);
    node.RenderChildren(nullptr, frame.ctx, &frame.renderManager);

    const RenderLayer& layer = node.GetRenderLayer();
    // Linked and a child: listed twice.
    ASSERT_EQ(layer.m_affectingLights.GetCount(), 2);
    EXPECT_EQ(layer.m_affectingLights[0], &linkedAndChild);
    EXPECT_EQ(layer.m_affectingLights[1], &linkedAndChild);
    ASSERT_EQ(layer.m_excludedLights.GetCount(), 1);
    EXPECT_EQ(layer.m_excludedLights[0], &excluded);

    // The lists are rewritten each time, not appended to.
    node.RenderChildren(nullptr, frame.ctx, &frame.renderManager);
    EXPECT_EQ(layer.m_affectingLights.GetCount(), 2);
    EXPECT_EQ(layer.m_excludedLights.GetCount(), 1);
}

// The union takes the smallest minimum and the largest maximum per axis. For y that is min(0, -2)
// = -2 and max(1, 0.5) = 1, for z min(0, 0) = 0 and max(1, 3) = 3. The particle element belongs to
// the layer too but adds nothing to the result.
TEST(RenderLayerNodeTest, BoundsUniteTheMeshAndEffectElementsOfTheLayer)
{
    Frame frame;
    RenderLayerNode node;
    RecordingChild child;
    node.AddChild(&child);
    node.RenderChildren(nullptr, frame.ctx, &frame.renderManager);
    // No elements: empty, in the node and in its layer.
    EXPECT_TRUE(IsEmpty(node.m_bounds));
    EXPECT_TRUE(IsEmpty(node.GetRenderLayer().m_bounds));

    RenderLayer other;
    MeshRenderElement mesh;
    EffectRenderElement effect;
    MeshRenderElement elsewhere;
    GPUParticleRenderElement particles;
    const float meshBounds[6] = {-1, 0, 0, 1, 1, 1};
    const float effectBounds[6] = {0, -2, 0, 0.5f, 0.5f, 3};
    // Larger than the other boxes on all six sides, so counting this element of another layer by
    // mistake would change every expected value.
    const float farAway[6] = {-100, -100, -100, 100, 100, 100};
    std::copy(meshBounds, meshBounds + 6, mesh.m_worldBounds);
    std::copy(effectBounds, effectBounds + 6, effect.m_worldBounds);
    std::copy(farAway, farAway + 6, elsewhere.m_worldBounds);
    mesh.m_renderLayer = effect.m_renderLayer = particles.m_renderLayer = &node.GetRenderLayer();
    elsewhere.m_renderLayer = &other;
    // The list's type is spelled out because the addresses have different element types, from
    // which a plain braced list could not deduce one.
    for (RenderElement* element : std::initializer_list<RenderElement*>{&mesh, &effect, &elsewhere, &particles})
        frame.renderManager.AddRenderElement(element);

    // Called directly because the elements were added after RenderChildren had run. The result
    // goes to the node and to its layer alike.
    node.UpdateLayerBounds(&frame.renderManager);
    const float expected[6] = {-1, -2, 0, 1, 1, 3};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_FLOAT_EQ(node.m_bounds[i], expected[i]) << i;
        EXPECT_FLOAT_EQ(node.GetRenderLayer().m_bounds[i], expected[i]) << i;
    }
}

TEST(RenderLayerNodeTest, ListsTwoLightInputsBeforeTheBaseAndTwoEnvelopes)
{
    RenderLayerNode node;
    EXPECT_EQ(node.GetNodeTypeId(), 433u);
    Core::NodeInput* inputs[8];
    // The array has room for more than the expected four, so an extra input would raise the count
    // instead of being cut off.
    const int32_t count = node.GetInputs(inputs, 8);
    // Then the inputs of its two envelopes, which the base lists.
    EXPECT_EQ(count, 4);
    EXPECT_STREQ(inputs[0]->GetName(), "Affecting Lights");
    EXPECT_STREQ(inputs[1]->GetName(), "Excluded Lights");
    EXPECT_TRUE(inputs[0]->AllowsNodeType(Scenegraph::LightNode().GetNodeTypeId()));
    EXPECT_FALSE(inputs[0]->AllowsNodeType(Scenegraph::Node().GetNodeTypeId()));
    Core::Envelope* envelopes[4];
    ASSERT_EQ(node.GetEnvelopes(envelopes, 4), 2);
    EXPECT_STREQ(envelopes[0]->m_name, "Composite Order");
    EXPECT_STREQ(envelopes[1]->m_name, "Alpha");
    // Alpha starts at 1, while the layer's own alpha starts at 0 and takes this value when the
    // node renders.
    EXPECT_FLOAT_EQ(envelopes[1]->GetCurrentValue(), 1.0f);
}

// ---- Overlay layer ----------------------------------------------------------------

Live<Scenegraph::CameraNode>* MakeCamera(std::vector<std::unique_ptr<Live<Scenegraph::CameraNode>>>& owner, float x)
{
    // The vector owns the camera. The returned pointer stays valid when the vector grows, since
    // only the unique_ptrs move and not the cameras.
    owner.push_back(std::make_unique<Live<Scenegraph::CameraNode>>());
    // View and projection shift along different axes, so for a nonzero x the two can't be mistaken
    // for each other.
    owner.back()->m_view = Translation(x, 0.0f, 0.0f);
    owner.back()->m_projection = Translation(0.0f, x, 0.0f);
    return owner.back().get();
}

// Pass 16 is occupied beforehand, so the overlay has to move on to 17.
TEST(OverlayLayerNodeTest, TakesTheFirstFreeOverlayPassAndTheLastCameraChild)
{
    Frame frame;
    std::vector<std::unique_ptr<Live<Scenegraph::CameraNode>>> cameras;
    Scenegraph::BaseCameraNode* sceneCamera = MakeCamera(cameras, 9.0f);
    frame.ctx.m_camera = sceneCamera;
    frame.ctx.m_view = sceneCamera->m_view;
    (void)frame.renderManager.GetOrCreateRenderPass(16);

    OverlayLayerNode overlay;
    RecordingChild child;
    Scenegraph::BaseCameraNode* first = MakeCamera(cameras, 1.0f);
    Scenegraph::BaseCameraNode* last = MakeCamera(cameras, 2.0f);
    static_cast<Scenegraph::BaseNode*>(last)->SetActiveFlag(false); // inactive cameras count too
    overlay.AddChild(first);
    // The child stands before the last camera and is still rendered with it, so the camera is
    // chosen from the whole child list before any child renders.
    overlay.AddChild(&child);
    overlay.AddChild(last);
    overlay.BuildTransformPaths(nullptr);
    overlay.RenderChildren(nullptr, frame.ctx, &frame.renderManager);

    RenderPass* pass = frame.renderManager.FindRenderPass(17);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->m_renderLayer, &overlay.GetRenderLayer());
    // The pass is tied to the overlay's layer alone.
    EXPECT_FALSE(pass->m_allLayers);
    EXPECT_EQ(pass->m_camera, last);
    ASSERT_EQ(child.m_cameras.size(), 1u);
    EXPECT_EQ(child.m_cameras[0], last);
    EXPECT_EQ(child.m_views[0], last->m_view);
    EXPECT_EQ(child.m_layers[0], &overlay.GetRenderLayer());
    // The scene's camera and matrices come back afterwards.
    EXPECT_EQ(frame.ctx.m_camera, sceneCamera);
    EXPECT_EQ(frame.ctx.m_view, sceneCamera->m_view);
    EXPECT_EQ(frame.renderManager.m_renderLayers.GetCount(), 1);
    EXPECT_FALSE(overlay.GetRenderLayer().m_allLayers);
    EXPECT_TRUE(overlay.GetRenderLayer().m_ownDepthBuffer);

    // Every call takes a pass of its own.
    overlay.RenderChildren(nullptr, frame.ctx, &frame.renderManager);
    // Pass 17 is still taken by the first call in the same frame, so the second call gets 18.
    EXPECT_NE(frame.renderManager.FindRenderPass(18), nullptr);
}

TEST(OverlayLayerNodeTest, WithoutCameraChildTheContextKeepsItsCameraAndMatrices)
{
    struct Case
    {
        const char* name;
        bool sceneCamera;
    };
    for (const Case& c : {Case{"scene camera", true}, Case{"no camera at all", false}})
    {
        SCOPED_TRACE(c.name);
        Frame frame;
        std::vector<std::unique_ptr<Live<Scenegraph::CameraNode>>> cameras;
        Scenegraph::BaseCameraNode* sceneCamera = c.sceneCamera ? MakeCamera(cameras, 3.0f) : nullptr;
        frame.ctx.m_camera = sceneCamera;
        frame.ctx.m_view = Translation(5.0f, 0.0f, 0.0f);
        // The context enters with a view at x = 5. With a scene camera it ends at that camera's x
        // = 3, so the view is then taken from the camera rather than from the value before the
        // call; without a camera the 5 stays.
        const Core::Matrix expected = sceneCamera ? sceneCamera->m_view : frame.ctx.m_view;
        OverlayLayerNode overlay;
        RecordingChild child;
        overlay.AddChild(&child);
        overlay.RenderChildren(nullptr, frame.ctx, &frame.renderManager);
        ASSERT_EQ(child.m_cameras.size(), 1u);
        EXPECT_EQ(child.m_cameras[0], sceneCamera);
        EXPECT_EQ(frame.ctx.m_camera, sceneCamera);
        EXPECT_EQ(frame.ctx.m_view, expected);
        // In a fresh frame the overlay gets pass 16. The pass has no camera even when the scene
        // has one, because here no camera child supplies it.
        EXPECT_EQ(frame.renderManager.FindRenderPass(16)->m_camera, nullptr);
    }
}

TEST(OverlayLayerNodeTest, NothingRendersWithoutAFreePassOrWhenInactive)
{
    struct Case
    {
        const char* name;
        bool allPassesTaken;
        bool active;
        bool children;
    };
    const Case cases[] = {
        {"all overlay passes taken", true, true, true},
        {"inactive", false, false, true},
        {"no children", false, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Frame frame;
        if (c.allPassesTaken)
        {
            // Both ends count: one id left out would leave the overlay a free pass.
            for (int32_t id = RenderPassId::kFirstOverlay; id <= RenderPassId::kLastOverlay; ++id)
                ASSERT_NE(frame.renderManager.GetOrCreateRenderPass(id), nullptr);
        }
        // Counted after the loop above, so each row is measured against its own starting number.
        const int32_t passes = frame.renderManager.GetRenderPassCount();
        OverlayLayerNode overlay;
        overlay.SetActiveFlag(c.active);
        RecordingChild child;
        if (c.children)
            overlay.AddChild(&child);
        // Set to true first, so that finding it false at the end proves RenderChildren clears it
        // even when it renders nothing.
        overlay.GetRenderLayer().m_allLayers = true;
        overlay.RenderChildren(nullptr, frame.ctx, &frame.renderManager);
        EXPECT_TRUE(child.m_layers.empty());
        EXPECT_EQ(frame.renderManager.GetRenderPassCount(), passes);
        EXPECT_EQ(frame.renderManager.m_renderLayers.GetCount(), 0);
        // Kept out of the passes over all layers whatever happens.
        EXPECT_FALSE(overlay.GetRenderLayer().m_allLayers);
    }
}

// The original gets a changed setting and a child, and neither may appear in the clone; only the
// type carries over.
TEST(OverlayLayerNodeTest, CloneIsADefaultNodeFromThePoolOrTheHeap)
{
    for (bool pool : {false, true})
    {
        SCOPED_TRACE(pool);
        OverlayLayerNode original;
        original.m_clearDepthBuffer = 1;
        RecordingChild child;
        original.AddChild(&child);
        if (pool)
            Core::BaseNode::InstallClonePool();
        // The pool is in place only around this call. The clone is used and deleted after
        // RemoveClonePool, so it must outlive the pool's removal.
        std::unique_ptr<Core::BaseNode> clone(original.CreateClone());
        if (pool)
            Core::BaseNode::RemoveClonePool();
        // The cast only looks at the object; ownership stays with clone.
        auto* overlay = dynamic_cast<OverlayLayerNode*>(clone.get());
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->GetNumChildren(), 0);
        EXPECT_EQ(overlay->m_clearDepthBuffer, 0);
        EXPECT_TRUE(overlay->IsAKindOf(RenderLayerNode::m_nodeTypeId));
        // Still 0, because the node's alpha reaches the layer only through rendering.
        EXPECT_FLOAT_EQ(overlay->GetRenderLayer().m_alpha, 0.0f);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
