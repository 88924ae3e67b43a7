/*
 * Checks how the root node picks and feeds its cameras, when a frame rebuilds the scene, and what
 * it answers about its properties. Tests share the fixture's document, layer and root; a typical
 * one places nodes, links them under the root, calls Rebuild, changes a property and compares
 * engine-side pointers or values. Camera indices refer to one list: 0 to 4 are the root's own
 * viewport cameras, 5 and up are cameras found in the scene, and -1 forces no camera. Links must
 * be in place before Rebuild, and a changed camera index must be announced to the root.
 */
#include "FXBase/Document/BaseRootNode.h"

#include <gtest/gtest.h>

#include <tuple>

#include "Core/Renderer/BaseRenderDevice.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/SceneTestSupport.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::SceneEffect;
using RootNodeTest = Testing::SceneFixture;

// Gives null when the property found is not a number. SetCurrentCamera and the value tests
// dereference the result at once, so group and name must match an existing number property
// exactly.
PropertyNumber* Number(Node* node, const char* group, const char* name)
{
    return dynamic_cast<PropertyNumber*>(node->FindProperty(group, name));
}

// Writes the index and then calls OnPropertyChanged by hand, in that order, so that the root
// reacts to the new value and not to the old one. The index is not checked here, which lets tests
// pass values outside the camera list.
void SetCurrentCamera(BaseRootNode* root, int32_t index)
{
    PropertyNumber* current = Number(root, "Attributes", "Current Camera");
    current->SetIntValuesAt(0, &index, false, 0);
    root->OnPropertyChanged(current);
}

// Returns just the camera list; the node and light lists are filled because CollectCameras needs
// somewhere to put them. The order is kept, so a position in the result is the index that "Current
// Camera" takes.
std::vector<Scenegraph::BaseCameraNode*> Cameras(BaseRootNode* root)
{
    std::vector<Scenegraph::BaseCameraNode*> cameras;
    std::vector<Node*> nodes;
    std::vector<Scenegraph::BaseNode*> lights;
    root->CollectCameras(cameras, nodes, lights, BaseRootNode::kCameraCapacity);
    return cameras;
}

TEST_F(RootNodeTest, CurrentCameraIsFourWhenNewAndPlayingOutsideTheEditor)
{
    EXPECT_EQ(m_root->GetCurrentCameraIndex(), 4);
    // This hierarchy is never added to a layer, so the name, shape and camera index checked below
    // come from construction alone.
    auto fresh = Core::MakeRefAdopted(new FwdFX::FwdNodeHierarchy());
    EXPECT_EQ(fresh->GetName(), "Node Tovrick Root");
    EXPECT_EQ(fresh->GetNodeShape(), 1);
    EXPECT_EQ(fresh->GetCurrentCameraIndex(), 4);
    struct Case
    {
        bool editorMode;
        int32_t expected;
    };
    // Initialise keeps index 4 in editor mode and replaces it with -1 outside it.
    for (const Case& c : {Case{true, 4}, Case{false, -1}})
    {
        SCOPED_TRACE(c.editorMode);
        // Each pass starts again from 4, so the -1 of the second case must come from Initialise.
        // Mode and authors are set before that call because it is what turns them into the camera
        // index and the "Creators" text.
        SetCurrentCamera(m_root, 4);
        m_document->SetEditorMode(c.editorMode);
        m_document->GetSettings().m_authors = {"Ann", "Bo"};
        m_root->Initialise();
        EXPECT_EQ(m_root->GetCurrentCameraIndex(), c.expected);
        // The list of authors becomes one string, its entries joined by a comma and a space.
        EXPECT_EQ(m_root->FindProperty("Information", "Creators")->GetValueString(), "Ann, Bo");
    }
}

// A camera that keeps the aspects it is asked to project for.
class AspectCamera : public Scenegraph::CameraNode
{
public:
    // Records the aspect without calling the base class. Entries pile up over frames, so the last
    // one belongs to the latest projection.
    void BuildProjection(float aspect) override { m_aspects.push_back(aspect); }
    std::vector<float> m_aspects;
};

// A device that answers only its viewport.
class ViewportDevice : public Core::BaseRenderDevice
{
public:
    ViewportDevice(uint32_t width, uint32_t height) : m_width(width), m_height(height) {}
    // The origin is fixed at 0, 0; the size is read from the public members on each call, so a
    // test can resize the output of a living device.
    void GetViewport(uint32_t& x, uint32_t& y, uint32_t& width, uint32_t& height) override
    {
        x = y = 0;
        width = m_width;
        height = m_height;
    }
    uint32_t m_width;
    uint32_t m_height;
};

// Two documents are alive at once, with different authors and different editor modes. Every
// expectation below matches the document that holds the root's layer, so a lookup through the
// current document would give the wrong camera index and the wrong creators.
TEST_F(RootNodeTest, APlacedRootReadsItsOwnDocumentNotTheCurrentOne)
{
    // The current document runs in the editor; the root's own does not.
    Document own;
    own.Initialise();
    Document::SetCurrent(m_document.get());
    own.GetSettings().m_authors = {"Cy", "Di"};
    auto* scene = new Scene();
    own.AddScene(scene);
    // The document keeps the scene alive from here on, which is why the raw pointer can still be
    // used below.
    scene->Release();
    m_layer->AddRef(); // the scene takes a reference of its own
    scene->AddLayer(m_layer.Get());

    SceneEffect* early = Place<Scenegraph::CameraNode>("early");
    SceneEffect* late = Place<Scenegraph::CameraNode>("late", 200);
    // The two camera segments meet at 100 and together cover the root's 0 to 300, so each edit
    // time tested falls to exactly one camera: 50 to the early one, 150 to the late one.
    for (auto [node, start, end] : {std::tuple<Node*, int32_t, int32_t>{m_root, 0, 300}, {early, 0, 100}, {late, 100, 300}})
    {
        auto* segment = new TimeSegment();
        segment->SetRange(start, end);
        node->GetTime().AddSegment(segment);
    }
    m_root->Update(UpdateContext{});
    m_root->AddChildLink(early);
    m_root->AddChildLink(late);
    Rebuild();
    // Starts from the orbit camera so that the change to the playing camera can be put down to
    // Initialise, which has to see that the root's own document is not in the editor.
    SetCurrentCamera(m_root, 4);
    m_root->Initialise();
    EXPECT_EQ(m_root->GetCurrentCameraIndex(), BaseRootNode::kPlayingCamera);
    EXPECT_EQ(m_root->FindProperty("Information", "Creators")->GetValueString(), "Cy, Di");

    struct Case
    {
        int32_t editTime;
        SceneEffect* camera;
    };
    // Going back to 0 after 150 shows that the camera is chosen anew from the edit time and that
    // the late one does not stick.
    for (const Case& c : {Case{50, early}, Case{150, late}, Case{0, early}})
    {
        SCOPED_TRACE(c.editTime);
        own.m_editTime = c.editTime;
        EXPECT_EQ(m_root->GetCurrentCamera(), c.camera->GetEngineNode());
    }
    // The document made here ends with the test while the layer belongs to the fixture, so the
    // layer leaves the scene first. The Release then balances the AddRef made before AddLayer.
    scene->RemoveLayer(m_layer.Get());
    m_layer->Release();
}

TEST_F(RootNodeTest, TheFrameSampleProjectsForTheOutputsAspect)
{
    SceneEffect* camera = Place<AspectCamera>("camera");
    m_root->AddChildLink(camera);
    Rebuild();
    // Index 5 is the first scene camera, right after the five viewport cameras, so the frame
    // projects through the recording camera.
    SetCurrentCamera(m_root, 5);
    auto* engine = static_cast<AspectCamera*>(camera->GetEngineNode());
    // Runs one whole frame and returns the newest recorded aspect, or 0 if the camera never
    // projected, which matches none of the expected values. The expected results go 1, 4, 1, 1.25:
    // each differs from the one before, so a frame that skipped the projection would show up as a
    // stale value.
    const auto sample = [&] {
        RenderContext context;
        m_root->Render(context);
        m_root->PostRender(context);
        return engine->m_aspects.empty() ? 0.0f : engine->m_aspects.back();
    };
    // Without a device, or with an empty output, the frame has no height to
    // divide by: the camera projects for an aspect of 1, never NaN.
    EXPECT_FLOAT_EQ(sample(), 1.0f);
    {
        // Constructing the device is all it takes for the next frame to use it: 400 / 100 gives 4.
        // The inner block ends its life before the second device is made.
        ViewportDevice device(400, 100);
        EXPECT_FLOAT_EQ(sample(), 4.0f);
        device.m_height = 0;
        EXPECT_FLOAT_EQ(sample(), 1.0f);
    }
    // A scene of a fixed aspect keeps it whatever the output.
    ViewportDevice device(400, 100);
    // The output would again give 400 / 100 = 4, so 1.25 can only come from the scene's fixed
    // aspect.
    m_root->GetScene().m_useFixedAspect = 1;
    m_root->GetScene().m_fixedAspect = 1.25f;
    EXPECT_FLOAT_EQ(sample(), 1.25f);
}

// Every property gets a number of its own, counting up from 1 in table order, so two swapped
// connections cannot cancel out. "Perspective Camera Zoom" is the seventh entry and must arrive as
// 7, "Left Camera Position X" the eighth and must arrive as 8.
TEST_F(RootNodeTest, ViewportValuesReachTheRigs)
{
    using N = Scenegraph::Node;
    struct Case
    {
        const char* property;
        Scenegraph::Node* node;
        int32_t envelope; // -1: the zoom; -2: the negated orbit distance
    };
    BaseRootNode& r = *m_root;
    // The orbit camera is split over two nodes: position and rotation belong to its pivot, the
    // distance to the camera hanging from it. The left, front and up cameras have no rotation
    // entries.
    const Case cases[] = {
        {"Perspective Camera Position X", &r.GetPerspectiveCamera(), N::PositionX},
        {"Perspective Camera Position Y", &r.GetPerspectiveCamera(), N::PositionY},
        {"Perspective Camera Position Z", &r.GetPerspectiveCamera(), N::PositionZ},
        {"Perspective Camera Rotation X", &r.GetPerspectiveCamera(), N::RotationPitch},
        {"Perspective Camera Rotation Y", &r.GetPerspectiveCamera(), N::RotationHeading},
        {"Perspective Camera Rotation Z", &r.GetPerspectiveCamera(), N::RotationBank},
        {"Perspective Camera Zoom", &r.GetPerspectiveCamera(), -1},
        {"Left Camera Position X", &r.GetLeftCamera(), N::PositionX},
        {"Left Camera Position Y", &r.GetLeftCamera(), N::PositionY},
        {"Left Camera Position Z", &r.GetLeftCamera(), N::PositionZ},
        {"Left Camera Zoom", &r.GetLeftCamera(), -1},
        {"Front Camera Position X", &r.GetFrontCamera(), N::PositionX},
        {"Front Camera Position Y", &r.GetFrontCamera(), N::PositionY},
        {"Front Camera Position Z", &r.GetFrontCamera(), N::PositionZ},
        {"Front Camera Zoom", &r.GetFrontCamera(), -1},
        {"Up Camera Position X", &r.GetUpCamera(), N::PositionX},
        {"Up Camera Position Y", &r.GetUpCamera(), N::PositionY},
        {"Up Camera Position Z", &r.GetUpCamera(), N::PositionZ},
        {"Up Camera Zoom", &r.GetUpCamera(), -1},
        {"Orbit Camera Position X", &r.GetOrbitCameraPivot(), N::PositionX},
        {"Orbit Camera Position Y", &r.GetOrbitCameraPivot(), N::PositionY},
        {"Orbit Camera Position Z", &r.GetOrbitCameraPivot(), N::PositionZ},
        {"Orbit Camera Rotation X", &r.GetOrbitCameraPivot(), N::RotationPitch},
        {"Orbit Camera Rotation Y", &r.GetOrbitCameraPivot(), N::RotationHeading},
        {"Orbit Camera Distance", &r.GetOrbitCamera(), -2},
    };
    float value = 1.0f;
    for (const Case& c : cases)
        Number(m_root, "Perspective Camera", c.property)->SetChannelValue(value++, 0);
    // All values are written before this single update and frame, so one pass has to carry the
    // whole table to the engine nodes.
    m_root->UpdateEnvelopes(0.0f, 0.0f);
    m_root->Render(RenderContext{});
    // The count restarts at 1 and the table is walked in the same order, which rebuilds the number
    // each property was given.
    value = 1.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        const float expected = value++;
        if (c.envelope == -1)
            EXPECT_FLOAT_EQ(static_cast<Scenegraph::CameraNode*>(c.node)->GetZoom(), expected);
        else if (c.envelope == -2)
            EXPECT_FLOAT_EQ(c.node->m_transform[N::PositionZ].m_value, -expected);
        else
            EXPECT_FLOAT_EQ(c.node->m_transform[c.envelope].m_value, expected);
    }
}

// Scene cameras are sorted by vertical block position first and horizontal position second: upper
// at (200, 10) comes before left at (0, 50) and right at (100, 50). They are linked in another
// order on purpose, so link order cannot produce the expected list.
TEST_F(RootNodeTest, CameraNodesFollowTheViewportCamerasByBlockPosition)
{
    SceneEffect* right = Place<Scenegraph::CameraNode>("right", 100, 50);
    SceneEffect* left = Place<Scenegraph::CameraNode>("left", 0, 50);
    SceneEffect* upper = Place<Scenegraph::CameraNode>("upper", 200, 10);
    for (SceneEffect* node : {right, left, upper})
        m_root->AddChildLink(node);
    Rebuild();
    const auto cameras = Cameras(m_root);
    // Five viewport cameras and three placed ones.
    ASSERT_EQ(cameras.size(), 8u);
    EXPECT_EQ(cameras[0], &m_root->GetPerspectiveCamera());
    EXPECT_EQ(cameras[4], &m_root->GetOrbitCamera());
    EXPECT_EQ(cameras[5], upper->GetEngineNode());
    EXPECT_EQ(cameras[6], left->GetEngineNode());
    EXPECT_EQ(cameras[7], right->GetEngineNode());

    PropertyQuery query;
    query.m_kind = kQueryOptions;
    query.m_property = m_root->FindProperty("Attributes", "Current Camera");
    ASSERT_TRUE(m_root->QueryProperty(query));
    // One entry for the playing camera plus one for each of the 8 cameras. The extra entry comes
    // first, so an option's position is the camera index plus one: position 5 is the orbit camera,
    // index 4.
    ASSERT_EQ(query.m_options.size(), 9u);
    EXPECT_EQ(query.m_options[0].value, -1);
    EXPECT_EQ(query.m_options[0].label, "Current Playing Camera");
    EXPECT_EQ(query.m_options[1].label, "Perspective Camera");
    EXPECT_EQ(query.m_options[5].label, "Orbit Camera");
}

// The three cameras differ just in the node above them. The one below the visible plain node is
// offered although it is not a direct child of the root, so the search does go deeper than one
// level.
TEST_F(RootNodeTest, CamerasBelowRenderToTextureOrInvisibleNodesAreNotOffered)
{
    SceneEffect* target = Place<Fwd::RenderToTextureNode>("target");
    SceneEffect* hidden = Place("hidden");
    hidden->SetVisible(false);
    SceneEffect* shown = Place("shown");
    SceneEffect* behindTarget = Place<Scenegraph::CameraNode>("a");
    SceneEffect* behindHidden = Place<Scenegraph::CameraNode>("b");
    SceneEffect* behindShown = Place<Scenegraph::CameraNode>("c");
    for (SceneEffect* node : {target, hidden, shown})
        m_root->AddChildLink(node);
    target->AddChildLink(behindTarget);
    hidden->AddChildLink(behindHidden);
    // The hidden node's subtree is not searched, whatever it links to.
    hidden->AddChildLink(shown);
    shown->AddChildLink(behindShown);
    Rebuild();
    const auto cameras = Cameras(m_root);
    // The five viewport cameras and the one scene camera that can be reached.
    ASSERT_EQ(cameras.size(), 6u);
    EXPECT_EQ(cameras[5], behindShown->GetEngineNode());
}

TEST_F(RootNodeTest, CurrentCameraIndexChoosesTheForcedCamera)
{
    SceneEffect* camera = Place<Scenegraph::CameraNode>("scene camera");
    m_root->AddChildLink(camera);
    Rebuild();
    Scenegraph::Scene& scene = m_root->GetScene();
    struct Case
    {
        int32_t index;
        Scenegraph::BaseCameraNode* expected;
    };
    // The list holds six cameras here, so 5 is the last valid index; 6 and 1000 are held to it and
    // force the same camera. The casts rely on Place having been given a camera type.
    const Case cases[] = {
        {0, &m_root->GetPerspectiveCamera()},
        {4, &m_root->GetOrbitCamera()},
        {5, static_cast<Scenegraph::BaseCameraNode*>(camera->GetEngineNode())},
        {6, static_cast<Scenegraph::BaseCameraNode*>(camera->GetEngineNode())},
        {1000, static_cast<Scenegraph::BaseCameraNode*>(camera->GetEngineNode())},
        {-1, nullptr},
        // Below -1 the scene chooses, as for -1, instead of reading before
        // the list.
        {-2, nullptr},
        {-1000, nullptr},
    };
    // The cases run on one root, so the first -1 also checks that a camera forced by the case
    // before it is let go.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        SetCurrentCamera(m_root, c.index);
        EXPECT_EQ(scene.m_forcedCamera, c.expected);
    }
}

// Setting the focus property to a node's guid copies that node's world position into the orbit
// position and sets the distance to 15. The property acts as a trigger: it is empty again after
// the change is handled, whether or not the guid was found.
TEST_F(RootNodeTest, FocusNodeMovesTheOrbitCameraAndClearsItself)
{
    SceneEffect* target = Place("target");
    m_root->AddChildLink(target);
    Rebuild();
    // The matrix is written by hand after the rebuild, and no frame is rendered afterwards that
    // could compute it again.
    target->GetEngineNode()->m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    SetCurrentCamera(m_root, 4);
    ASSERT_EQ(m_root->GetCurrentCamera(), &m_root->GetOrbitCamera());
    Property* focus = m_root->FindProperty("Perspective Camera", "Current Camera Focus Node");
    struct Case
    {
        std::string guid;
        float x, y, z, distance;
    };
    // An unknown guid changes nothing; the property is cleared all the same.
    for (const Case& c : {Case{"unknown", 0.0f, 0.0f, 0.0f, 15.0f}, Case{target->GetGuid(), 1.0f, 2.0f, 3.0f, 15.0f}})
    {
        SCOPED_TRACE(c.guid);
        Number(m_root, "Perspective Camera", "Orbit Camera Distance")->SetChannelValue(7.0f, 0);
        // The distance was just set to 7. A guid that is not found leaves that 7 in place, while a
        // found node replaces it with 15.
        const float before = c.guid == "unknown" ? 7.0f : c.distance;
        focus->SetValueString(c.guid);
        m_root->OnPropertyChanged(focus);
        EXPECT_EQ(focus->GetValueString(), "");
        EXPECT_FLOAT_EQ(Number(m_root, "Perspective Camera", "Orbit Camera Position X")->GetChannelValue(0), c.x);
        EXPECT_FLOAT_EQ(Number(m_root, "Perspective Camera", "Orbit Camera Position Y")->GetChannelValue(0), c.y);
        EXPECT_FLOAT_EQ(Number(m_root, "Perspective Camera", "Orbit Camera Position Z")->GetChannelValue(0), c.z);
        EXPECT_FLOAT_EQ(Number(m_root, "Perspective Camera", "Orbit Camera Distance")->GetChannelValue(0), before);
    }
}

TEST_F(RootNodeTest, PropertyAnswers)
{
    PropertyQuery query;
    query.m_kind = kQueryOptions;
    query.m_property = m_root->FindProperty("Attributes", "Composite Blend Mode");
    ASSERT_TRUE(m_root->QueryProperty(query));
    // Ten modes, with the last one carrying the value 9.
    ASSERT_EQ(query.m_options.size(), 10u);
    EXPECT_EQ(query.m_options.front().label, "Solid");
    EXPECT_EQ(query.m_options.back().value, 9);
    EXPECT_EQ(query.m_options.back().label, "Do Not Render");

    struct Case
    {
        const char* group;
        const char* name;
        int32_t kind;
        int32_t widget;
    };
    for (const Case& c : {Case{"Attributes", "Clear Screen Enabled", kQueryWidget, 7},
                          Case{"Attributes", "View Layer Alpha", kQueryWidget, 7},
                          Case{"Attributes", "Current Camera", kQueryWidget, kWidgetChoice},
                          Case{"Attributes", "Background Colour", kQueryWidget, kWidgetColour}})
    {
        SCOPED_TRACE(c.name);
        // A new query for each case, so a widget left over from the previous answer cannot pass
        // for this one.
        PropertyQuery q;
        q.m_kind = c.kind;
        q.m_property = m_root->FindProperty(c.group, c.name);
        ASSERT_TRUE(m_root->QueryProperty(q));
        EXPECT_EQ(q.m_widget, c.widget);
    }
    PropertyQuery animatable;
    animatable.m_kind = kQueryAnimatable;
    // Preset to the opposite of the expected answer, so the false below must have been written by
    // the root. The return value says that the query was answered, not that the answer is yes.
    animatable.m_animatable = true;
    animatable.m_property = m_root->FindProperty("Perspective Camera", "Orbit Camera Distance");
    EXPECT_TRUE(m_root->QueryProperty(animatable));
    EXPECT_FALSE(animatable.m_animatable);
}

// The first three frames each rebuild the scene even though nothing asks for it; from the fourth
// on, a rebuild needs a dirty scene.
TEST_F(RootNodeTest, FirstThreeFramesRebuildAndPostRenderKeepsCameraAndTime)
{
    m_root->Initialise();
    // Rebuilds that happened before the first frame are subtracted, so the table counts just those
    // made by rendering.
    const int32_t start = m_root->GetRebuildCount();
    const int32_t expected[] = {1, 2, 3, 3};
    for (int32_t frame = 0; frame < 4; ++frame)
    {
        SCOPED_TRACE(frame);
        RenderContext context;
        context.time = 250.0;
        m_root->Render(context);
        m_root->PostRender(context);
        EXPECT_EQ(m_root->GetRebuildCount() - start, expected[frame]);
        // Checked after PostRender, which must leave the camera and the time of the frame
        // readable.
        EXPECT_EQ(context.activeCamera, &m_root->GetOrbitCamera());
        EXPECT_DOUBLE_EQ(m_layer->GetLastRenderTime(), 250.0);
        // The layer keeps the time as it was given, while the root reports it divided by 100: 250
        // becomes 2.5.
        EXPECT_FLOAT_EQ(m_root->GetLastFrameTime(), 2.5f);
    }
    EXPECT_EQ(m_root->GetFramesRendered(), 4);
    // This fifth frame would not rebuild by itself, so the count going from 3 to 4 is due to the
    // dirty mark.
    m_root->SetSceneDirty();
    m_root->Render(RenderContext{});
    EXPECT_EQ(m_root->GetRebuildCount() - start, 4);
}

TEST_F(RootNodeTest, ViewportCameraPropertiesByViewportIndex)
{
    struct Case
    {
        Scenegraph::BaseCameraNode* camera;
        const char* posX;
        const char* rotX;
        const char* rotZ;
        const char* extra;
    };
    // A null name means that the slot must stay empty. The perspective camera has a bank but no
    // extra property; the orbit camera has a distance as its extra and no bank; the other three
    // can be moved and zoomed but not rotated.
    const Case cases[] = {
        {&m_root->GetPerspectiveCamera(), "Perspective Camera Position X", "Perspective Camera Rotation X",
         "Perspective Camera Rotation Z", nullptr},
        {&m_root->GetLeftCamera(), "Left Camera Position X", nullptr, nullptr, "Left Camera Zoom"},
        {&m_root->GetFrontCamera(), "Front Camera Position X", nullptr, nullptr, "Front Camera Zoom"},
        {&m_root->GetUpCamera(), "Up Camera Position X", nullptr, nullptr, "Up Camera Zoom"},
        {&m_root->GetOrbitCamera(), "Orbit Camera Position X", "Orbit Camera Rotation X", nullptr,
         "Orbit Camera Distance"},
    };
    const auto named = [this](const char* name) {
        return name ? Number(m_root, "Perspective Camera", name) : nullptr;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.posX);
        ViewportCameraProperties out;
        m_root->GetViewportCameraProperties(c.camera, out);
        EXPECT_EQ(out.posX, named(c.posX));
        EXPECT_NE(out.posZ, nullptr);
        EXPECT_EQ(out.rotX, named(c.rotX));
        EXPECT_EQ(out.rotZ, named(c.rotZ));
        EXPECT_EQ(out.extra, named(c.extra));
    }

    // A scene camera with a distance orbits: no bank.
    SceneEffect* camera = Place<Scenegraph::CameraNode>("orbiting");
    // Seven slots for seven properties: the loop uses the first six and leaves the pointer on the
    // last, which goes to the distance.
    float storage[7] = {};
    float* slot = storage;
    for (const char* name : {"Position X", "Position Y", "Position Z", "Rotation Pitch", "Rotation Heading",
                             "Rotation Bank"})
        camera->AddFloatProperty("Transform", name, "0", slot++);
    camera->AddFloatProperty("Attributes", "Distance", "5", slot);
    Rebuild();
    ViewportCameraProperties out;
    camera->GetViewportCameraProperties(static_cast<Scenegraph::BaseCameraNode*>(camera->GetEngineNode()), out);
    EXPECT_EQ(out.posX, Number(camera, "Transform", "Position X"));
    EXPECT_EQ(out.rotY, Number(camera, "Transform", "Rotation Heading"));
    // "Rotation Bank" does exist on this camera; it is held back because of the distance.
    EXPECT_EQ(out.rotZ, nullptr);
    EXPECT_EQ(out.extra, Number(camera, "Attributes", "Distance"));

    // Without a layer every answer is empty.
    auto alone = Core::MakeRefAdopted(new Testing::LinkEffect());
    ViewportCameraProperties none;
    // Filled with a real property first, so the null below proves that the call clears the struct
    // and does not merely leave it alone.
    none.posX = out.posX;
    alone->GetViewportCameraProperties(&m_root->GetPerspectiveCamera(), none);
    EXPECT_EQ(none.posX, nullptr);
    EXPECT_EQ(none.extra, nullptr);
    EXPECT_EQ(alone->GetCurrentCamera(), nullptr);
    SetCurrentCamera(m_root, 1);
    // A node inside the layer gives the root's current camera, not itself, even when it is a
    // camera.
    EXPECT_EQ(camera->GetCurrentCamera(), &m_root->GetLeftCamera());
}

// Forwarding reaches the layer's root and stops there.
class CountingRoot : public FwdFX::FwdNodeHierarchy
{
public:
    // Does not call the base class, so a call ends here and the size of the list is the number of
    // calls received.
    void ForwardToRootNode(void* a, void*, void*) override { m_seen.push_back(a); }
    std::vector<void*> m_seen;
};

TEST_F(RootNodeTest, ForwardToRootNodeReachesTheLayersRoot)
{
    Core::Ref<Layer> layer = Core::MakeRefAdopted(new Layer());
    auto root = Core::MakeRefAdopted(new CountingRoot());
    auto node = Core::MakeRefAdopted(new Testing::LinkEffect());
    int marker = 0;
    // The node is in no layer yet, so this call must go nowhere. The single entry expected below
    // comes from the second call.
    node->ForwardToRootNode(&marker, nullptr, nullptr);
    layer->AddNode(root.Get());
    layer->AddNode(node.Get());
    node->ForwardToRootNode(&marker, nullptr, nullptr);
    ASSERT_EQ(root->m_seen.size(), 1u);
    EXPECT_EQ(root->m_seen[0], &marker);
    // Takes both nodes out while all three objects are still held; the locals are destroyed in
    // reverse order, the layer last.
    layer->Clear();
}

TEST_F(RootNodeTest, RootSegmentStretchesOverTheLayer)
{
    struct Segment
    {
        int32_t start, end, offset;
    };
    struct Case
    {
        std::vector<Segment> layer;
        Segment rootBefore;
        int32_t start, end;
    };
    // Segments keep a minimum length of 5, so a layer span of 3 comes from
    // an end of 500 moved back by its offset.
    const Case cases[] = {
        {{{0, 1000, 0}, {2000, 2500, 1000}}, {0, 100, 0}, 0, 3500},
        // The end asked for is refused when the span is below 5, also
        // without layer segments (1 is asked for).
        {{{0, 500, -497}}, {0, 300, 0}, 0, 300},
        {{}, {0, 300, 0}, 0, 300},
        {{{0, 500, -497}}, {10, 300, 0}, 0, 300},
        {{{0, 1000, 0}}, {2, 7, 0}, 0, 1000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.end);
        m_layer->GetTime().RemoveAllSegments();
        for (const Segment& s : c.layer)
        {
            auto* segment = new TimeSegment();
            segment->SetRange(s.start, s.end);
            segment->SetLocalOffset(s.offset);
            m_layer->GetTime().AddSegment(segment);
        }
        // The root's segment is replaced for every case, or the stretch of the previous one would
        // be the starting point.
        m_root->GetTime().RemoveAllSegments();
        auto* own = new TimeSegment();
        own->SetRange(c.rootBefore.start, c.rootBefore.end);
        m_root->GetTime().AddSegment(own);
        UpdateContext context;
        // Updating the layer is what stretches the root's segment; the root itself is not updated
        // here.
        m_layer->Update(context);
        EXPECT_EQ(m_root->GetTime().GetSegment(0)->GetStart(), c.start);
        EXPECT_EQ(m_root->GetTime().GetSegment(0)->GetEnd(), c.end);
    }
}

} // namespace
} // namespace Halvenmark::FXBase
