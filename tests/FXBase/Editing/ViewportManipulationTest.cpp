/*
 * Drives the viewport manipulators of a root node with a scripted renderer that answers a chosen
 * handle and moves values by a chosen step. The fixture swaps that root in for the inherited one,
 * places a box gizmo under it, activates the box and selects it. Tests then set the shared
 * ManipulatorSettings, hover or send a pointer input to the root, and read the node's properties
 * back. The renderer also records how often it was asked, with which lock mask and, for flat
 * gizmos, under which projection, which shows whether a request reached it at all.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "FXBase/Document/BaseRootNode.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Instance.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/GizmoTestSupport.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Render/EditorObjectRenderer.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/Graph/Scene.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::GizmoEffect;

// Answers the handle it is told to and moves values by a set step.
class ScriptedRenderer : public Scenegraph::EditorObjectRenderer
{
public:
    // The move, turn and 2D pick overrides all end here, so one counter covers them. An unchanged
    // m_picks therefore proves that the root gave its answer without asking the renderer.
    int32_t Pick(uint32_t lock)
    {
        ++m_picks;
        m_lock = lock;
        return m_handle;
    }
    int32_t PickMoveHandle(Scenegraph::RenderContext&, const Scenegraph::GizmoDesc&, const Core::Vector2&, int32_t,
                           uint32_t lock) override
    {
        return Pick(lock);
    }
    int32_t PickTurnHandle(Scenegraph::RenderContext&, const Scenegraph::GizmoDesc&, const Core::Vector2&, int32_t,
                           uint32_t lock) override
    {
        return Pick(lock);
    }
    bool DragMoveHandle(Core::Vector3& out, Scenegraph::RenderContext&, const Scenegraph::GizmoDesc&,
                        const Core::Vector3& value, const Core::Vector2&, const Core::Vector2&, int32_t) override
    {
        // The step is added to the value passed in and nothing is kept between calls. Repeated
        // drags add up only if the caller passes an already moved value, which the move test
        // relies on.
        out = value + m_step;
        return true;
    }
    bool DragTurnHandle(Core::Vector3& out, Scenegraph::RenderContext&, const Scenegraph::GizmoDesc&,
                        const Core::Vector3& value, const Core::Vector2&, const Core::Vector2&, int32_t,
                        const Core::Matrix&, int32_t) override
    {
        out = value + m_step;
        return true;
    }

    // The 2D handles record the projection they were asked under, as the
    // flat gizmo is drawn in its own orthographic view.
    int32_t Pick2D(const Scenegraph::RenderContext& ctx, uint32_t lock)
    {
        // The matrix is copied during the pick because the caller puts the scene's own projection
        // back afterwards. A reference read later would show the restored one.
        m_projection2D = ctx.m_projection;
        return Pick(lock);
    }
    int32_t PickMoveHandle2D(Scenegraph::RenderContext& ctx, const Scenegraph::GizmoDesc&, const Core::Vector2&,
                             int32_t, uint32_t lock) override
    {
        return Pick2D(ctx, lock);
    }
    int32_t PickTurnHandle2D(Scenegraph::RenderContext& ctx, const Scenegraph::GizmoDesc&, const Core::Vector2&,
                             int32_t, uint32_t lock) override
    {
        return Pick2D(ctx, lock);
    }
    int32_t PickScaleHandle2D(Scenegraph::RenderContext& ctx, const Scenegraph::GizmoDesc&, const Core::Vector2&,
                              int32_t, uint32_t lock) override
    {
        return Pick2D(ctx, lock);
    }
    bool Step(Core::Vector3& out, const Core::Vector3& value)
    {
        out = value + m_step;
        return true;
    }
    bool DragMoveHandle2D(Core::Vector3& out, Scenegraph::RenderContext&, const Scenegraph::GizmoDesc&,
                          const Core::Vector3& value, const Core::Vector2&, const Core::Vector2&, int32_t) override
    {
        return Step(out, value);
    }
    bool DragTurnHandle2D(Core::Vector3& out, Scenegraph::RenderContext&, const Scenegraph::GizmoDesc&,
                          const Core::Vector3& value, const Core::Vector2&, const Core::Vector2&, int32_t,
                          const Core::Matrix&, int32_t) override
    {
        return Step(out, value);
    }
    bool DragScaleHandle2D(Core::Vector3& out, Scenegraph::RenderContext&, const Scenegraph::GizmoDesc&,
                           const Core::Vector3& value, const Core::Vector2&, const Core::Vector2&, int32_t) override
    {
        return Step(out, value);
    }
    bool DragUniformScale2D(Core::Vector3& out, Scenegraph::RenderContext&, const Scenegraph::GizmoDesc&,
                            const Core::Vector3& value, const Core::Vector2&, const Core::Vector2&, int32_t) override
    {
        // Doubling instead of adding the step tells this path apart from the plain scale drag: a
        // scale of 1 becomes 2 on both axes, whatever m_step holds.
        out = value * 2.0f;
        return true;
    }

    // The starting value -1 means that no handle was hit, which the root passes on as 0xFFFF.
    int32_t m_handle = -1;
    int32_t m_picks = 0;
    Core::Matrix m_projection2D;
    // Mask of locked components as last received. With only Y locked it is 2.
    uint32_t m_lock = 0;
    Core::Vector3 m_step;
};

class ScriptedScene : public Scenegraph::Scene
{
public:
    Scenegraph::EditorObjectRenderer* GetEditorObjectRenderer() override { return &m_renderer; }
    ScriptedRenderer m_renderer;
};

// A 3D root over the scripted scene.
class ScriptedRoot : public BaseRootNode
{
public:
    Scenegraph::Scene* GetRenderScene() override { return &m_scene; }
    Scenegraph::RenderContext* GetRenderContext() override { return &m_context; }

    ScriptedScene m_scene;
    Scenegraph::RenderContext m_context;
};

class PanoramaCamera : public Scenegraph::CameraNode
{
public:
    uint32_t GetNodeTypeId() const override
    {
        // Multiplying keeps the base camera's id as a factor, so a divisibility check on the
        // result finds both the ordinary camera type and the panorama one.
        return Scenegraph::CameraNode::GetNodeTypeId() * Scenegraph::kPanoramaCameraPrime;
    }
};

class ViewportManipulationTest : public Testing::GizmoFixture
{
protected:
    void SetUp() override
    {
        GizmoFixture::SetUp();
        auto* segment = new TimeSegment();
        // The layer's segment ends at 100000, the same end that Activate gives the engine nodes.
        segment->SetEnd(100000);
        m_layer->GetTime().AddSegment(segment);
        m_scripted = new ScriptedRoot();
        m_scripted->GenerateNewGuid();
        // The scripted root takes the place of the fixture's root.
        m_layer->DeleteNode(m_root);
        m_layer->AddNode(m_scripted);
        // The layer holds its own reference after AddNode, so the one from new is given up here.
        // m_scripted remains usable as a plain pointer while the layer keeps the node.
        m_scripted->Release();
        m_node = PlaceGizmo("box", m_scripted);
        Rebuild();
        // The active flags are set once Rebuild has run. A test that adds a node and rebuilds has
        // to set the root's flag again and activate the new node too.
        m_scripted->m_scene.m_root.SetActiveFlag(true);
        Activate(m_node);
        // Picking depends on the camera the scene looks through, so it is fixed here. Tests
        // replace this pointer to look through another camera.
        m_scripted->m_scene.m_forcedCamera = &m_scripted->GetPerspectiveCamera();
        m_document->AddToSelection(m_node);
    }
    // Writes the time range and the active flag straight to the engine node, so that a node counts
    // as live without any playback. The node must already have an engine node, as the pointer is
    // used unchecked.
    void Activate(Node* node)
    {
        Scenegraph::BaseNode* engine = node->GetEngineNode();
        engine->SetStartTime(0);
        engine->SetEndTime(100000);
        engine->SetActiveFlag(true);
    }
    ScriptedRenderer& Renderer() { return m_scripted->m_scene.m_renderer; }
    // The point itself has no effect on the handle, because the scripted renderer ignores the
    // position it is given.
    int32_t Hover() { return m_scripted->PickManipulatorHandle({100.0f, 100.0f}); }

    ScriptedRoot* m_scripted = nullptr;
    GizmoEffect* m_node = nullptr;
};

TEST_F(ViewportManipulationTest, HoverAnswersTheHandleOrNoneAndTheHandleSwitchStopsIt)
{
    EXPECT_EQ(Hover(), 0xFFFF);
    EXPECT_EQ(Renderer().m_picks, 1);
    Renderer().m_handle = 2;
    EXPECT_EQ(Hover(), 2);
    // The renderer would still answer 2, but with the switch off it isn't asked, so the count
    // stays at 2.
    ManipulatorSettings::Get().handlesEnabled = false;
    EXPECT_EQ(Hover(), 0xFFFF);
    EXPECT_EQ(Renderer().m_picks, 2);
}

TEST_F(ViewportManipulationTest, NodesThatShowNoGizmo)
{
    // Three selections are refused: a node from another layer, an instance of the box, and a node
    // whose engine object is the camera the scene looks through.
    auto other = Core::MakeRefAdopted(new Layer());
    auto foreign = Core::MakeRefAdopted(new GizmoEffect());
    other->AddNode(foreign.Get());
    auto instance = Core::MakeRefAdopted(m_node->CreateInstance());
    m_layer->AddNode(instance.Get());
    auto* cameraNode = new GizmoEffect(std::make_unique<Scenegraph::CameraNode>());
    m_layer->AddNode(cameraNode);
    cameraNode->Release();
    // Handle 0 is a valid hit, so an answer of 0xFFFF can only come from the root refusing the
    // node.
    Renderer().m_handle = 0;
    for (Node* selected : {static_cast<Node*>(foreign.Get()), static_cast<Node*>(instance.Get()),
                           static_cast<Node*>(cameraNode)})
    {
        m_document->ClearSelection();
        m_document->AddToSelection(selected);
        // The camera node is last in the list, so the two cases before it still look through the
        // perspective camera set in SetUp.
        if (selected == cameraNode)
            m_scripted->m_scene.m_forcedCamera = static_cast<Scenegraph::BaseCameraNode*>(cameraNode->GetEngineNode());
        EXPECT_EQ(Hover(), 0xFFFF) << selected->GetName();
    }
    EXPECT_EQ(Renderer().m_picks, 0);

    // Nor while the scene looks through a panorama camera.
    m_document->ClearSelection();
    m_document->AddToSelection(m_node);
    PanoramaCamera panorama;
    m_scripted->m_scene.m_forcedCamera = &panorama;
    EXPECT_EQ(Hover(), 0xFFFF);
    EXPECT_EQ(Renderer().m_picks, 0);
    // The panorama camera lives on the stack, so the scene must let go of it before the test body
    // ends and the fixture is torn down.
    m_scripted->m_scene.m_forcedCamera = nullptr;
}

TEST_F(ViewportManipulationTest, MoveKeepsALockedComponentAndAltMovesOnlyTheCamera)
{
    m_node->Number("Position Y")->SetLocked(true);
    Renderer().m_handle = 0;
    Renderer().m_step = {1.0f, 2.0f, 3.0f};
    ManipulatorInput drag = Input({}, true, false, 5, 0);
    m_scripted->BeginManipulatorInput(&drag);
    // The mask tells the renderer that Y is locked, yet the scripted drag still returns a step of
    // 2 for it. Y staying at 0 shows that the root also holds back locked components when it
    // writes the result.
    EXPECT_EQ(Renderer().m_lock, 2u);
    EXPECT_FLOAT_EQ(m_node->Value("Position X"), 1.0f);
    EXPECT_EQ(m_node->Value("Position Y"), 0.0f);
    EXPECT_FLOAT_EQ(m_node->Value("Position Z"), 3.0f);
    EXPECT_GT(m_document->GetNumPropertySnapshots(), 0u);
    // A further step moves from the anchor the drag began at.
    m_scripted->HandleManipulatorInput(&drag);
    // Had the second step started from the moved value, X would now be 2.
    EXPECT_FLOAT_EQ(m_node->Value("Position X"), 1.0f);

    // The count so far is kept because the check below is relative: with Alt held, the drag must
    // add no pick at all.
    const int32_t picks = Renderer().m_picks;
    ManipulatorInput alt = Input({kKeyLeftAlt}, true, false, 40, 0);
    m_scripted->BeginManipulatorInput(&alt);
    EXPECT_EQ(Renderer().m_picks, picks);
    EXPECT_FLOAT_EQ(m_node->Value("Position X"), 1.0f);
    // The movement of 40 ends up in the camera's Y rotation, while the node's X stays at 1.
    EXPECT_FLOAT_EQ(m_scripted->GetViewportCameraValues()[BaseRootNode::kPerspectiveRotY], 0.1f);
}

TEST_F(ViewportManipulationTest, ShiftSnapsTurnsToFifteenDegreesInTheNodesOwnSpaceOnly)
{
    ManipulatorSettings::Get().mode = ManipulatorSettings::kTurn;
    Renderer().m_handle = 1;
    // A turn of 0.3 radians is about 17.2 degrees. The nearest multiple of 15 degrees is 15, or
    // 0.2617994 radians, which is what space 1 expects. Space 2 keeps the 0.3 although Shift is
    // held.
    Renderer().m_step = {0.0f, 0.3f, 0.0f};
    struct Case
    {
        int32_t space;
        float heading;
    };
    for (const Case& c : {Case{1, 0.2617994f}, Case{2, 0.3f}})
    {
        SCOPED_TRACE(c.space);
        ManipulatorSettings::Get().coordinateSpace = c.space;
        // The step is added to the current heading, so what the first case left behind would spoil
        // the second.
        m_node->Set("Rotation Heading", 0.0f);
        ManipulatorInput turn = Input({kKeyLeftShift}, true, false, 3, 0);
        m_scripted->BeginManipulatorInput(&turn);
        EXPECT_NEAR(m_node->Value("Rotation Heading"), c.heading, 1e-5f);
        EXPECT_EQ(m_node->Value("Rotation Pitch"), 0.0f);
        // The vector the node reports must agree with the property, snapped or not.
        EXPECT_NEAR(m_node->GetManipulatorVector().y, c.heading, 1e-5f);
    }
}

TEST_F(ViewportManipulationTest, TwoDimensionalGizmoWritesOnlyItsFlatProperties)
{
    m_node->m_mode = 2;
    Core::Matrix flat;
    // The projection expected during a flat pick. It is later compared byte for byte, so it has to
    // be built from exactly these numbers.
    flat.SetOrthographic(2.0f, 2.0f, -2000.0f, 2000.0f);
    Core::Matrix view3D;
    // A view with a visible offset, so that a flat pick which failed to restore it would be
    // noticed.
    view3D.SetTranslation(1.0f, 2.0f, 3.0f);
    m_scripted->m_context.m_view = view3D;
    const Core::Matrix projection3D = m_scripted->m_context.m_projection;
    Renderer().m_handle = 0;
    // The three components differ so that each can be traced to its property. The 9 belongs to
    // depth and must turn up nowhere.
    Renderer().m_step = {0.5f, 0.25f, 9.0f};
    struct Case
    {
        int32_t mode;
        // Expected X and Y position, bank, X and Y scale after one drag.
        float values[5];
    };
    // Moves add 0.5 and 0.25 to a position of 0. A turn puts the first component, 0.5, into the
    // bank. Scaling adds to 1, giving 1.5 and 1.25, and uniform scaling doubles 1 to 2.
    const Case cases[] = {
        {ManipulatorSettings::kMove, {0.5f, 0.25f, 0.0f, 1.0f, 1.0f}},
        {ManipulatorSettings::kTurn, {0.0f, 0.0f, 0.5f, 1.0f, 1.0f}},
        {ManipulatorSettings::kScale, {0.0f, 0.0f, 0.0f, 1.5f, 1.25f}},
        {ManipulatorSettings::kUniformScale, {0.0f, 0.0f, 0.0f, 2.0f, 2.0f}},
    };
    // The order must match that of Case::values, since both are read with the same index.
    static constexpr const char* kFlat[5] = {"Position X", "Position Y", "Rotation Bank", "Scale X", "Scale Y"};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        // Each drag builds on the values it finds, so positions and angles go back to 0, and
        // scales to 1, before the next mode.
        for (const char* name : {"Position X", "Position Y", "Position Z", "Rotation Pitch", "Rotation Heading",
                                 "Rotation Bank"})
            m_node->Set(name, 0.0f);
        for (const char* name : {"Scale X", "Scale Y", "Scale Z"})
            m_node->Set(name, 1.0f);
        ManipulatorSettings::Get().mode = c.mode;
        ManipulatorInput drag = Input({}, true, false, 5, 0);
        m_scripted->BeginManipulatorInput(&drag);
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ(m_node->Value(kFlat[i]), c.values[i]) << kFlat[i];
        // The depth, the other angles and the depth scale are not the flat gizmo's.
        EXPECT_EQ(m_node->Value("Position Z"), 0.0f);
        EXPECT_EQ(m_node->Value("Rotation Pitch"), 0.0f);
        EXPECT_EQ(m_node->Value("Rotation Heading"), 0.0f);
        EXPECT_EQ(m_node->Value("Scale Z"), 1.0f);
        // Picked in the flat view; the scene's own view comes back afterwards.
        EXPECT_EQ(std::memcmp(&Renderer().m_projection2D, &flat, sizeof(flat)), 0);
        EXPECT_EQ(std::memcmp(&m_scripted->m_context.m_view, &view3D, sizeof(view3D)), 0);
        EXPECT_EQ(std::memcmp(&m_scripted->m_context.m_projection, &projection3D, sizeof(projection3D)), 0);
    }
}

// A flat node without "Scale Y": the 2D gizmo needs both scales.
class FlatWithoutScaleY : public Testing::SceneEffect
{
public:
    FlatWithoutScaleY() : SceneEffect(std::make_unique<Scenegraph::Node>())
    {
        // All four properties share one float. That is enough here, because the test only asks
        // whether a gizmo is offered and never reads a value.
        for (const char* name : {"Position X", "Position Y", "Rotation Bank", "Scale X"})
            AddFloatProperty("Transform", name, "0", &m_value);
    }
    int32_t GetTransformMode() const override { return 2; }
    float m_value = 0.0f;
};

TEST_F(ViewportManipulationTest, TwoDimensionalGizmoNeedsItsFlatProperties)
{
    auto* partial = new FlatWithoutScaleY();
    partial->GenerateNewGuid();
    m_layer->AddNode(partial);
    partial->Release();
    // The node needs a place under the root as well as in the layer, and the link must exist
    // before Rebuild runs.
    m_scripted->AddChildLink(partial);
    Rebuild();
    m_scripted->m_scene.m_root.SetActiveFlag(true);
    Activate(partial);
    m_document->ClearSelection();
    m_document->AddToSelection(partial);
    Renderer().m_handle = 0;
    EXPECT_EQ(Hover(), 0xFFFF);
    // No pick took place, so the missing property stopped the gizmo before the renderer could
    // answer its valid handle 0.
    EXPECT_EQ(Renderer().m_picks, 0);
}

TEST_F(ViewportManipulationTest, ClickSelectionOnlyWhenSwitchedOn)
{
    // Any node that isn't null will do: it lets the test tell a pickedNode left alone from one
    // that was overwritten with null.
    Node* sentinel = m_scripted;
    ManipulatorInput click = Input({}, true, false, 0, 0);
    click.pickedNode = sentinel;
    m_scripted->BeginManipulatorInput(&click);
    EXPECT_EQ(click.pickedNode, sentinel);
    ManipulatorSettings::Get().clickSelection = true;
    // The same input is sent again, so the switch is the only difference between the two results.
    m_scripted->BeginManipulatorInput(&click);
    // The stand-in scene picks nothing under the pointer.
    EXPECT_EQ(click.pickedNode, nullptr);
}

} // namespace
} // namespace Halvenmark::FXBase
