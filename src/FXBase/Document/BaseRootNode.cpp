/*
 * Keeps five editor viewport cameras, called rigs here, and decides which camera the engine scene
 * looks through. The rigs' numbers live in properties backed by m_viewportCameraValues, and Render
 * copies them into the rigs, so an edit shows on the next frame and a value set directly on a rig
 * is overwritten if it is among those copied. SelectCurrentCamera reads m_currentCamera as an
 * index into the list that CollectCameras builds: the rigs first, then the scene's own camera
 * nodes. QueryProperty offers its camera choices from that same list, so both must agree on its
 * order and capacity. Lookups go through the layer and the render scene, and give up quietly when
 * one is absent.
 */
#include "FXBase/Document/BaseRootNode.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_set>
#include <numbers>

#include "FXBase/Document/Document.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Property/AttributesGroup.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyCasts.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Scenegraph/Render/EditorObjectRenderer.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/Graph/Scene.h"
#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::FXBase {

namespace {

constexpr const char* kInformation = "Information";
constexpr const char* kPerspectiveGroup = "Perspective Camera";
constexpr const char* kCurrentCamera = "Current Camera";
constexpr const char* kFocusNode = "Current Camera Focus Node";
constexpr const char* kCreators = "Creators";
// The render-to-texture family draws its cameras in a render of its own.
constexpr uint32_t kRenderToTexturePrime = 1483;
constexpr int32_t kViewportEndTime = 10000000;
constexpr float kOrthographicClip = 2000.0f;
constexpr float kPerspectiveFarClip = 10000.0f;
// A starting value only: SetUpViewportCameras gives the orbit rig the engine's default zoom
// instead, and the other four take theirs from the zoom properties on every Render.
constexpr float kRigZoom = 2.0f;

// The 25 numbers of the group in declaration order, each with its storage
// position: the orthographic zooms are declared after all positions but
// stored right after their own camera's position.
struct ViewportProperty
{
    const char* name;
    const char* defaultText;
    // Index into m_viewportCameraValues, which is not the entry's position in the table.
    int32_t storage;
};

// FocusCameraOn looks up the orbit entries by these exact names. A position renamed here alone
// would no longer be found there, and focusing the orbit camera would do nothing.
constexpr ViewportProperty kViewportProperties[] = {
    {"Perspective Camera Position X", "0", BaseRootNode::kPerspectivePosX},
    {"Perspective Camera Position Y", "0", BaseRootNode::kPerspectivePosY},
    {"Perspective Camera Position Z", "-10", BaseRootNode::kPerspectivePosZ},
    {"Perspective Camera Rotation X", "0", BaseRootNode::kPerspectiveRotX},
    {"Perspective Camera Rotation Y", "0", BaseRootNode::kPerspectiveRotY},
    {"Perspective Camera Rotation Z", "0", BaseRootNode::kPerspectiveRotZ},
    {"Perspective Camera Zoom", "3.2", BaseRootNode::kPerspectiveZoom},
    {"Left Camera Position X", "0", BaseRootNode::kLeftPosX},
    {"Left Camera Position Y", "0", BaseRootNode::kLeftPosY},
    {"Left Camera Position Z", "0", BaseRootNode::kLeftPosZ},
    {"Front Camera Position X", "0", BaseRootNode::kFrontPosX},
    {"Front Camera Position Y", "0", BaseRootNode::kFrontPosY},
    {"Front Camera Position Z", "0", BaseRootNode::kFrontPosZ},
    {"Up Camera Position X", "0", BaseRootNode::kUpPosX},
    {"Up Camera Position Y", "0", BaseRootNode::kUpPosY},
    {"Up Camera Position Z", "0", BaseRootNode::kUpPosZ},
    {"Left Camera Zoom", "0.2", BaseRootNode::kLeftZoom},
    {"Front Camera Zoom", "0.2", BaseRootNode::kFrontZoom},
    {"Up Camera Zoom", "0.2", BaseRootNode::kUpZoom},
    {"Orbit Camera Position X", "0", BaseRootNode::kOrbitPosX},
    {"Orbit Camera Position Y", "0", BaseRootNode::kOrbitPosY},
    {"Orbit Camera Position Z", "0", BaseRootNode::kOrbitPosZ},
    {"Orbit Camera Rotation X", "0.4", BaseRootNode::kOrbitRotX},
    {"Orbit Camera Rotation Y", "0.9", BaseRootNode::kOrbitRotY},
    {"Orbit Camera Distance", "15.0", BaseRootNode::kOrbitDistance},
};

using PropertyCasts::AsNumber;

// Writes the stored and the current value together, so the new number can be read at once, without
// waiting for an envelope update to carry one into the other.
void SetConstant(Scenegraph::Node& node, Scenegraph::Node::TransformEnvelope which, float value)
{
    Scenegraph::Envelope& envelope = node.m_transform[which];
    envelope.m_value = value;
    envelope.m_currentValue = value;
}

// Applies what the rigs have in common. The viewport index runs from 1 to 5 and has to match the
// cases of GetViewportCamera.
void SetUpRig(Scenegraph::CameraNode& camera, const char* name, bool orthographic, int32_t viewportIndex)
{
    camera.SetName(name);
    // The editor forces a rig when it looks through one; the camera search
    // of a playing scene finds the scene's own cameras, never a rig.
    camera.m_excludeFromSearch = 1;
    camera.SetZoom(kRigZoom);
    camera.SetOrthographic(orthographic);
    camera.SetViewportIndex(viewportIndex);
    if (orthographic)
    {
        // The near plane lies behind the camera, so an orthographic view covers 2000 units on both
        // sides of its position and objects do not vanish when the camera stands among them.
        camera.SetNearClip(-kOrthographicClip);
        camera.SetFarClip(kOrthographicClip);
    }
    else
        camera.SetFarClip(kPerspectiveFarClip);
}

// One fixed span for the rigs and their pivots, independent of the times of the layer.
void SetViewportTimes(Scenegraph::BaseNode& node)
{
    node.SetStartTime(0);
    node.SetEndTime(kViewportEndTime);
}

// A null property matches no name, so callers can pass one on unchecked.
bool IsNamed(const Property* property, const char* name)
{
    return property && property->GetName() == name;
}

// Also false for a property that stands outside any group.
bool InGroup(const Property* property, const char* group)
{
    return property && property->GetParentGroup() && property->GetParentGroup()->GetName() == group;
}

// Nodes that are not transformable have no name here and give an empty string. The pointer refers
// to the node's own string, so copy it before the node is renamed or destroyed.
const char* EngineName(Scenegraph::BaseNode* node)
{
    const Scenegraph::Node* transformable = Scenegraph::Node::AsTransformable(node);
    return transformable ? transformable->m_name.c_str() : "";
}

} // namespace

bool BaseRootNode::s_drawViewportGrid = false;

BaseRootNode::BaseRootNode()
{
    SetName("Root Node");
    SetName("Node Tovrick Root");
    SetNodeShape(1);
    DeclareProperties();
    SetUpViewportCameras();
}

BaseRootNode::~BaseRootNode() = default;

void BaseRootNode::DeclareProperties()
{
    AddFloatProperty(kAttributes, "Background Colour", "0,0,0,0", &m_backgroundColour.x);
    AddFloatProperty(kAttributes, "Backdrop Glow", "0", &m_backdropGlow);
    AddIntProperty(kAttributes, "Clear Screen Enabled", "1", &m_clearScreenEnabled);
    // The default 4 is a list index counted from 0, which picks the orbit rig.
    AddIntProperty(kAttributes, kCurrentCamera, "4", &m_currentCamera);
    AddStringProperty(kInformation, kCreators, "", &m_creators);
    // The table's order fixes the order of declaration, while the storage index fixes the slot.
    // "Left Camera Zoom", for example, is declared 17th but writes to kLeftZoom, next to the left
    // camera's position.
    for (const ViewportProperty& p : kViewportProperties)
        AddFloatProperty(kPerspectiveGroup, p.name, p.defaultText, &m_viewportCameraValues[p.storage]);
    AddStringProperty(kPerspectiveGroup, kFocusNode, "", &m_focusNode);
}

// Sets what stays constant in the rigs. The headings and pitches given to the left and up cameras
// here are not among the values copied on each Render, so this is the only place in the class that
// turns them.
void BaseRootNode::SetUpViewportCameras()
{
    SetUpRig(m_perspectiveCamera, "Perspective Camera", false, 1);
    m_perspectiveCameraPivot.SetName("Perspective Camera Pivot");
    m_perspectiveCameraPivot.AddChild(&m_perspectiveCamera);
    SetUpRig(m_leftCamera, "Left Camera", true, 2);
    SetConstant(m_leftCamera, Scenegraph::Node::RotationHeading, -1.5707964f);
    SetUpRig(m_frontCamera, "Front Camera", true, 3);
    SetUpRig(m_upCamera, "Up Camera", true, 4);
    SetConstant(m_upCamera, Scenegraph::Node::RotationPitch, std::numbers::pi_v<float> * 0.5f);
    SetUpRig(m_orbitCamera, "Orbit Camera", false, 5);
    // Replaces the zoom from SetUpRig. The orbit camera has no zoom property, so this value stays;
    // its distance does the zooming instead.
    m_orbitCamera.SetZoom(Scenegraph::CameraNode::kDefaultZoom);
    m_orbitCameraPivot.SetName("Orbit Camera Pivot");
    m_orbitCameraPivot.AddChild(&m_orbitCamera);
    Scenegraph::BaseNode* all[] = {&m_perspectiveCamera, &m_perspectiveCameraPivot, &m_leftCamera,
                                   &m_frontCamera,       &m_upCamera,               &m_orbitCamera,
                                   &m_orbitCameraPivot};
    for (Scenegraph::BaseNode* node : all)
        SetViewportTimes(*node);
    // The orthographic rigs never move by themselves: their transforms are
    // brought up to date once here.
    Scenegraph::TransformState state;
    // Must come after the rotations above, or the update would work from unturned cameras.
    for (Scenegraph::CameraNode* camera : {&m_leftCamera, &m_frontCamera, &m_upCamera})
        camera->UpdateEnvelopes(state, 0.0f, 0);
}

// ---- Document ----------------------------------------------------------------------------

Document* BaseRootNode::GetDocument() const
{
    const Layer* layer = GetLayer();
    const Scene* scene = layer ? layer->GetScene() : nullptr;
    if (Document* document = scene ? scene->GetDocument() : nullptr)
        return document;
    // A root made by a document before it is placed, or one in a node bin,
    // belongs to the document being worked on.
    return Document::GetCurrent();
}

// Time 0 stands in when there is no document at all.
int32_t BaseRootNode::GetEditTime() const
{
    const Document* document = GetDocument();
    return document ? document->m_editTime : 0;
}

// ---- Frame ------------------------------------------------------------------------------

bool BaseRootNode::Initialise()
{
    Effect::Initialise();
    RebuildScene();
    SelectCurrentCamera();
    if (const Document* document = GetDocument())
    {
        // Outside the editor a project looks through the scene's own camera,
        // whatever was saved.
        if (!document->IsEditorMode())
            if (PropertyNumber* current = AsNumber(FindProperty(kAttributes, kCurrentCamera)))
            {
                const int32_t playing = kPlayingCamera;
                current->SetIntValuesAt(0, &playing, false, 0);
                // Carries the property's new value into m_currentCamera, which is what
                // SelectCurrentCamera reads.
                UpdateEnvelopes(0.0f, 0.0f);
                // The saved camera chosen above would stay forced until the
                // next rebuild.
                SelectCurrentCamera();
            }
        // Joins the authors with a comma and a space: "A" and "B" become "A, B". With no authors
        // the text is empty.
        std::string creators;
        for (const std::string& author : document->GetSettings().m_authors)
            creators += (creators.empty() ? "" : ", ") + author;
        m_creators = creators;
        if (Property* property = FindProperty(kInformation, kCreators))
            property->SetValueString(creators);
    }
    return true;
}

void BaseRootNode::Update(const UpdateContext& context)
{
    // The document node's update gives the scene root the root's segment
    // range and visibility.
    Effect::Update(context);
}

void BaseRootNode::Render(const RenderContext& context)
{
    // The counter advances in PostRender, so the frames that see 0, 1 and 2 rebuild even when
    // nothing is marked dirty. From then on a rebuild takes m_sceneDirty.
    if (m_sceneDirty || m_framesRendered < 3)
    {
        RebuildScene();
        m_sceneDirty = false;
    }
    // Has to run before Effect::Render, so that the frame is drawn with this frame's camera values
    // and not the last ones.
    CopyViewportValuesToRigs();
    for (Scenegraph::BaseNode* node : std::initializer_list<Scenegraph::BaseNode*>{
             &m_perspectiveCamera, &m_leftCamera, &m_frontCamera, &m_upCamera, &m_orbitCamera, &m_orbitCameraPivot})
        node->m_subtreeEnabled = true;
    Effect::Render(context);
}

// Moves the property values into the rigs, overwriting whatever they held. Rotation X, Y and Z map
// to pitch, heading and bank in that order.
void BaseRootNode::CopyViewportValuesToRigs()
{
    using N = Scenegraph::Node;
    const float* v = m_viewportCameraValues;
    SetConstant(m_perspectiveCamera, N::PositionX, v[kPerspectivePosX]);
    SetConstant(m_perspectiveCamera, N::PositionY, v[kPerspectivePosY]);
    SetConstant(m_perspectiveCamera, N::PositionZ, v[kPerspectivePosZ]);
    SetConstant(m_perspectiveCamera, N::RotationPitch, v[kPerspectiveRotX]);
    SetConstant(m_perspectiveCamera, N::RotationHeading, v[kPerspectiveRotY]);
    SetConstant(m_perspectiveCamera, N::RotationBank, v[kPerspectiveRotZ]);
    m_perspectiveCamera.SetZoom(v[kPerspectiveZoom]);
    struct Ortho
    {
        Scenegraph::CameraNode* camera;
        int32_t first;
    };
    // Each orthographic camera owns four consecutive slots: X, Y, Z and zoom. The offsets +1 to +3
    // below depend on this, so a reordered storage enumeration would feed a camera another one's
    // numbers.
    for (const Ortho& o : {Ortho{&m_leftCamera, kLeftPosX}, Ortho{&m_frontCamera, kFrontPosX},
                           Ortho{&m_upCamera, kUpPosX}})
    {
        SetConstant(*o.camera, N::PositionX, v[o.first]);
        SetConstant(*o.camera, N::PositionY, v[o.first + 1]);
        SetConstant(*o.camera, N::PositionZ, v[o.first + 2]);
        o.camera->SetZoom(v[o.first + 3]);
    }
    // The pivot takes the point looked at and the rotation, while the camera is its child and only
    // moves back along Z. A distance of 15 puts it at Z -15 in pivot space, so turning the pivot
    // swings the camera around the point.
    SetConstant(m_orbitCameraPivot, N::PositionX, v[kOrbitPosX]);
    SetConstant(m_orbitCameraPivot, N::PositionY, v[kOrbitPosY]);
    SetConstant(m_orbitCameraPivot, N::PositionZ, v[kOrbitPosZ]);
    SetConstant(m_orbitCameraPivot, N::RotationPitch, v[kOrbitRotX]);
    SetConstant(m_orbitCameraPivot, N::RotationHeading, v[kOrbitRotY]);
    SetConstant(m_orbitCamera, N::PositionZ, -v[kOrbitDistance]);
}

void BaseRootNode::PostRender(const RenderContext& context)
{
    Scenegraph::Scene* scene = GetRenderScene();
    Scenegraph::RenderContext* engineContext = GetRenderContext();
    // Done before the base class runs, so the context already names the camera when
    // Effect::PostRender receives it. If the scene has no camera, the previous value stays.
    if (scene && engineContext)
        if (Scenegraph::BaseCameraNode* camera = scene->GetCamera(engineContext->m_time, nullptr))
            context.activeCamera = camera;
    Effect::PostRender(context);
    // Engine times are a hundredth of the layer's: an engine time of 2.5 is stored as 250, and a
    // context time of 250 becomes 2.5 below.
    if (Layer* layer = GetLayer(); layer && engineContext)
        layer->SetLastRenderTime(static_cast<double>(engineContext->m_sceneTime * 100.0f));
    ++m_framesRendered;
    m_lastFrameTime = static_cast<float>(context.time * 0.01);
}

// The root has no engine object of its own but stands for the root of the render scene. Before
// that scene exists the answer is null, and callers have to allow for it.
Scenegraph::BaseNode* BaseRootNode::GetEngineNode()
{
    Scenegraph::Scene* scene = GetRenderScene();
    return scene ? &scene->m_root : nullptr;
}

// ---- Cameras ------------------------------------------------------------------------------

Scenegraph::CameraNode* BaseRootNode::GetViewportCamera(int32_t viewportIndex)
{
    // Viewport indices start at 1, one above the camera's index in the list: viewport 5 is list
    // index 4, the orbit camera. Other numbers, 0 included, give null.
    switch (viewportIndex)
    {
    case 1:
        return &m_perspectiveCamera;
    case 2:
        return &m_leftCamera;
    case 3:
        return &m_frontCamera;
    case 4:
        return &m_upCamera;
    case 5:
        return &m_orbitCamera;
    default:
        return nullptr;
    }
}

void BaseRootNode::SelectCurrentCamera()
{
    // The five viewport cameras head the list, so an index among them (or
    // none) is answered without walking the layer for camera nodes.
    Scenegraph::BaseCameraNode* const viewportCameras[] = {&m_perspectiveCamera, &m_leftCamera, &m_frontCamera,
                                                           &m_upCamera, &m_orbitCamera};
    constexpr int32_t kViewportCameras = static_cast<int32_t>(std::size(viewportCameras));
    // All five rigs must fit into the collected list. Otherwise an index could mean one camera in
    // the short cut below and another in the list that CollectCameras cuts off.
    static_assert(kCameraCapacity >= kViewportCameras);
    if (m_currentCamera < kViewportCameras)
    {
        // A rig is a member of this root, so the pointer handed to the scene is only valid while
        // the root lives. A negative index clears the forced camera and leaves the choice to the
        // scene.
        if (Scenegraph::Scene* scene = GetRenderScene())
            scene->m_forcedCamera = m_currentCamera < 0 ? nullptr : viewportCameras[m_currentCamera];
        return;
    }
    std::vector<Scenegraph::BaseCameraNode*> cameras;
    std::vector<Node*> cameraNodes;
    std::vector<Scenegraph::BaseNode*> lights;
    CollectCameras(cameras, cameraNodes, lights, kCameraCapacity);
    Scenegraph::Scene* scene = GetRenderScene();
    if (!scene)
        return;
    scene->m_forcedCamera = nullptr;
    if (cameras.empty())
        return;
    const int32_t count = static_cast<int32_t>(cameras.size());
    int32_t index = m_currentCamera;
    // An index past the end falls back to the last camera. With five rigs and one scene camera the
    // list holds indices 0 to 5, so a saved 7 selects 5.
    if (index >= count)
        index = count - 1;
    // Values below -1 name no camera; they let the scene choose, as -1 does,
    // instead of reading before the list.
    if (index < 0)
        return;
    scene->m_forcedCamera = cameras[static_cast<size_t>(index)];
}

// Appends to the three lists. The cameras list mixes rigs and scene cameras, whereas cameraNodes
// holds the scene's camera nodes alone, so the same scene camera has an index five lower there
// once all rigs are in. A negative capacity collects nothing.
void BaseRootNode::CollectCameras(std::vector<Scenegraph::BaseCameraNode*>& cameras, std::vector<Node*>& cameraNodes,
                                  std::vector<Scenegraph::BaseNode*>& lights, int32_t capacity)
{
    const size_t limit = static_cast<size_t>(std::max(capacity, 0));
    for (Scenegraph::BaseCameraNode* camera : {&m_perspectiveCamera, &m_leftCamera, &m_frontCamera, &m_upCamera,
                                               &m_orbitCamera})
        if (cameras.size() < limit)
            cameras.push_back(camera);
    std::vector<Scenegraph::BaseNode*> path;
    CollectCameraNodes(this, cameraNodes, path, capacity);
    // Upper blocks first, for equal tops the left one, as the node graph
    // shows them.
    const auto before = [](Node* a, Node* b) {
        // True when b belongs ahead of a, which means the pair must be swapped. Tops of 40 for a
        // and 10 for b give true; with equal tops the smaller left decides.
        Rect ra, rb;
        a->GetRect(ra);
        b->GetRect(rb);
        return rb.top < ra.top || (rb.top == ra.top && rb.left < ra.left);
    };
    for (size_t i = 0; i + 1 < cameraNodes.size(); ++i)
        for (size_t j = i + 1; j < cameraNodes.size(); ++j)
            if (before(cameraNodes[i], cameraNodes[j]))
                std::swap(cameraNodes[i], cameraNodes[j]);
    // The rigs count towards the limit. A capacity of 8 leaves room for three scene cameras, the
    // first three in sorted order, though cameraNodes may hold more. The cast relies on the walk
    // having listed only nodes whose engine object is a camera.
    for (Node* node : cameraNodes)
        if (cameras.size() < limit)
            cameras.push_back(static_cast<Scenegraph::BaseCameraNode*>(node->GetEngineNode()));
    // Lights come from the layer's whole node list, not from the walk, so a light counts even if
    // no link leads to it from the root.
    if (Layer* layer = GetLayer())
        for (Node* node : layer->GetEngineNodes())
        {
            Scenegraph::BaseNode* engineNode = node->GetEngineNode();
            if (engineNode && engineNode->IsAKindOf(Scenegraph::kLightPrime) && lights.size() < limit)
                lights.push_back(engineNode);
        }
}

namespace {

// One depth-first walk for camera nodes. A node is walked once: whatever it
// reaches was collected the first time, whichever route leads to it again.
struct CameraWalk
{
    Layer* layer;
    std::vector<Node*>& found;
    // Engine objects on the route from the start to the current point. Each step pushes its object
    // and pops it on leaving, so meeting one again means the links form a loop.
    std::vector<Scenegraph::BaseNode*>& path;
    int32_t capacity;
    // Nodes whose children have been followed. This differs from listed, which holds the nodes
    // already in found: a node without a camera is walked but not listed.
    std::unordered_set<const Node*> walked;
    std::unordered_set<const Node*> listed;

    bool OnPath(Scenegraph::BaseNode* node) const { return std::find(path.begin(), path.end(), node) != path.end(); }

    // Lists a camera node once and while there is room. The insertion is tested last, so a
    // candidate turned away for another reason is not marked as listed.
    void Offer(Node* candidate)
    {
        if (BaseRootNode::IsCameraNode(candidate) && static_cast<int32_t>(found.size()) < capacity &&
            listed.insert(candidate).second)
            found.push_back(candidate);
    }

    void Walk(Node* node);
    void WalkRecord(Node::ChildNode* record);
};

// Follows the links of one child record. A record without an engine object adds nothing to the
// path, but its links are still followed.
void CameraWalk::WalkRecord(Node::ChildNode* record)
{
    if (!record)
        return;
    Scenegraph::BaseNode* object = record->m_lightwaveNode;
    if (object)
    {
        if (OnPath(object))
            return;
        path.push_back(object);
    }
    for (const ChildLink& link : record->m_childLinks)
    {
        Node* linked = layer->FindNodeByGuid(link.guid);
        if (!linked)
            continue;
        // Without a sub-node id the link means the whole node, which may itself be a camera. With
        // an id it leads to a record inside that node, so the node is not offered and only the
        // record's links are followed; an unknown id yields null, which ends the branch.
        if (link.subNodeId.empty())
        {
            Offer(linked);
            Walk(linked);
        }
        else
            WalkRecord(linked->FindChildNode(link.subNodeId));
    }
    if (object)
        path.pop_back();
}

// Follows a node's records and then its own links. The node itself is not offered here, since that
// is up to whoever links to it, so a camera whose subtree is refused below can still be listed.
void CameraWalk::Walk(Node* node)
{
    if (!node || node->GetLayer() != layer)
        return;
    Scenegraph::BaseNode* engineNode = node->GetEngineNode();
    // The render-to-texture family renders its own cameras.
    if (engineNode && engineNode->IsAKindOf(kRenderToTexturePrime))
        return;
    if (engineNode)
    {
        if (OnPath(engineNode))
            return;
        path.push_back(engineNode);
    }
    // Checked only after the refusals above, so a node turned away there is not marked as walked.
    if (walked.insert(node).second)
    {
        for (int32_t i = 0; i < node->GetNumChildNodes(); ++i)
            WalkRecord(node->GetChildNode(i));
        for (int32_t i = 0; i < node->GetNumChildLinks(); ++i)
        {
            Node* linked = layer->FindNodeByGuid(node->GetChildLinkConst(i).guid);
            // A hidden node is skipped together with all that hangs below it on this route. Links
            // inside records are followed without this test.
            if (!linked || !linked->IsVisible())
                continue;
            Offer(linked);
            Walk(linked);
        }
    }
    if (engineNode)
        path.pop_back();
}

} // namespace

void BaseRootNode::CollectCameraNodes(Node* node, std::vector<Node*>& found, std::vector<Scenegraph::BaseNode*>& path,
                                      int32_t capacity)
{
    Layer* layer = node ? node->GetLayer() : nullptr;
    if (!layer)
        return;
    // Seeding listed with the nodes already found keeps a second call on the same vector from
    // adding them twice. The path is borrowed from the caller and is back to its former length
    // when the walk ends.
    CameraWalk walk{layer, found, path, capacity, {}, {found.begin(), found.end()}};
    walk.Walk(node);
}

// Goes by the engine object, so a node that has none yet is not a camera.
bool BaseRootNode::IsCameraNode(Node* node)
{
    Scenegraph::BaseNode* engineNode = node ? node->GetEngineNode() : nullptr;
    return engineNode && engineNode->IsAKindOf(Scenegraph::kCameraPrime);
}

Scenegraph::BaseNode* BaseRootNode::FindEngineNodeByGuid(const std::string& guid) const
{
    Node* node = GetLayer() ? GetLayer()->FindNodeByGuid(guid) : nullptr;
    return node ? node->GetEngineNode() : nullptr;
}

// An empty uid asks for the node's own engine object, any other for the object of that child
// record. A missing layer, node or record gives null.
Scenegraph::BaseNode* BaseRootNode::FindEngineObject(const std::string& guid, const std::string& uid) const
{
    if (uid.empty())
        return FindEngineNodeByGuid(guid);
    Node* node = GetLayer() ? GetLayer()->FindNodeByGuid(guid) : nullptr;
    ChildNode* record = node ? node->FindChildNode(uid) : nullptr;
    return record ? record->m_lightwaveNode : nullptr;
}

Scenegraph::BaseCameraNode* BaseRootNode::SceneCameraAt(int32_t editTime)
{
    Scenegraph::Scene* scene = GetRenderScene();
    Layer* layer = GetLayer();
    if (!scene || !layer)
        return nullptr;
    // The scene runs on the layer's local time, so the timeline time is first converted, held
    // within the layer's range, and then scaled to seconds.
    const int32_t local = layer->GetTime().TimelineToLocalClamped(editTime, false, nullptr);
    return scene->GetCamera(static_cast<float>(local) * Scenegraph::kSecondsPerTimeUnit, nullptr);
}

Scenegraph::BaseCameraNode* BaseRootNode::GetCurrentCamera()
{
    return SceneCameraAt(GetEditTime());
}

void BaseRootNode::DrawViewportGrid()
{
    Scenegraph::RenderContext* engineContext = GetRenderContext();
    Scenegraph::Scene* scene = GetRenderScene();
    if (!s_drawViewportGrid || !engineContext || !scene)
        return;
    Scenegraph::EditorObjectRenderer* renderer = scene->GetEditorObjectRenderer();
    if (!renderer)
        return;
    Scenegraph::BaseCameraNode* camera = GetCurrentCamera();
    // The left camera draws plane 0 and the front camera plane 2. Everything else gets plane 1:
    // the up, perspective and orbit rigs, a scene camera, or no camera.
    const int32_t plane = camera == &m_leftCamera ? 0 : camera == &m_frontCamera ? 2 : 1;
    renderer->RenderGrid(*engineContext, plane, 20.0f, 4.0f, 1.0f);
}

// ---- Properties -------------------------------------------------------------------------------

void BaseRootNode::OnPropertyChanged(Property* property)
{
    // Comes first because SelectCurrentCamera reads m_currentCamera, which still holds the old
    // index until the envelopes are updated.
    UpdateEnvelopes(0.0f, 0.0f);
    if (IsNamed(property, kCurrentCamera))
        SelectCurrentCamera();
    // The flag keeps the clearing below from being taken for another focus request if it leads
    // back into this method.
    if (IsNamed(property, kFocusNode) && !m_clearingFocus)
    {
        const std::string guid = property->GetValueString();
        if (!guid.empty())
        {
            FocusCameraOn(guid);
            // The focus property is a command, never a stored state.
            m_clearingFocus = true;
            property->SetValueText("");
            m_focusNode.clear();
            m_clearingFocus = false;
        }
    }
    Effect::OnPropertyChanged(property);
}

// Moves the camera in use to the target by writing its properties, not its engine object, since
// values set on a rig directly would be overwritten by the next Render. Only the orbit rig and
// scene cameras react; with another rig in use nothing changes.
void BaseRootNode::FocusCameraOn(const std::string& guid)
{
    Layer* layer = GetLayer();
    Node* target = layer ? layer->FindNodeByGuid(guid) : nullptr;
    if (!target)
        return;
    Core::Vector3 position;
    target->GetEnginePosition(position);
    Scenegraph::BaseCameraNode* camera = GetCurrentCamera();
    const auto place = [&position](PropertyNumber* x, PropertyNumber* y, PropertyNumber* z, PropertyNumber* distance) {
        // All three coordinates are required before anything is written, so a camera is never
        // moved on some axes only. The distance is optional, as a scene camera may lack that
        // property.
        if (!x || !y || !z)
            return false;
        x->SetChannelValue(position.x, 0);
        y->SetChannelValue(position.y, 0);
        z->SetChannelValue(position.z, 0);
        if (distance)
            distance->SetChannelValue(kFocusDistance, 0);
        return true;
    };
    if (camera == &m_orbitCamera)
    {
        // A target at (3, 1, -2) gives those three numbers as the orbit position and
        // kFocusDistance as the distance. The next Render puts the pivot on the target and the
        // camera that far behind it.
        if (place(AsNumber(FindProperty(kPerspectiveGroup, "Orbit Camera Position X")),
                  AsNumber(FindProperty(kPerspectiveGroup, "Orbit Camera Position Y")),
                  AsNumber(FindProperty(kPerspectiveGroup, "Orbit Camera Position Z")),
                  AsNumber(FindProperty(kPerspectiveGroup, "Orbit Camera Distance"))))
            UpdateEngineNode(GetEngineNode());
        return;
    }
    std::vector<Node*> found;
    std::vector<Scenegraph::BaseNode*> path;
    CollectCameraNodes(this, found, path, kCameraCapacity);
    for (Node* node : found)
    {
        // Listed nodes have an engine object, so if there is no current camera none of them
        // matches and the loop ends without effect.
        if (node->GetEngineNode() != camera)
            continue;
        if (place(AsNumber(node->FindProperty("Transform", "Position X")),
                  AsNumber(node->FindProperty("Transform", "Position Y")),
                  AsNumber(node->FindProperty("Transform", "Position Z")),
                  AsNumber(node->FindProperty(kAttributes, "Distance"))))
            node->UpdateEngineNode(nullptr);
        // One node at most owns the camera, so the search stops here even when it lacks the
        // position properties.
        return;
    }
}

// Answers by property name and group for the kinds handled here. A case that finds no match breaks
// out of the switch, so the base class gets its turn; returning false there would hide the base's
// answers.
bool BaseRootNode::QueryProperty(PropertyQuery& query)
{
    Property* property = query.m_property;
    if (!property)
        return Effect::QueryProperty(query);
    const std::string& name = property->GetName();
    const auto is = [&name](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (name == n)
                return true;
        return false;
    };
    const bool perspective = InGroup(property, kPerspectiveGroup);
    switch (query.m_kind)
    {
    case kQueryOptions:
    {
        const auto add = [&query](int32_t value, const std::string& label) {
            query.m_options.push_back(PropertyOption{value, std::string(), label});
        };
        if (is({"Clear Screen Enabled", "Clear Z Enabled", "Z Pre-Pass Enabled", "Render Half Size Enabled",
                "Shadows Enabled", "Deferred Rendering", "Antialiasing", "Linear-Space Lighting"}))
        {
            add(0, "No");
            add(1, "Yes");
            return true;
        }
        if (is({"Time Edit Mode"}))
        {
            add(0, "Playback Speed");
            add(1, "Absolute Time");
            return true;
        }
        if (is({kCurrentCamera, "Current Playing Camera", "Current Playing Light"}))
        {
            std::vector<Scenegraph::BaseCameraNode*> cameras;
            std::vector<Node*> cameraNodes;
            std::vector<Scenegraph::BaseNode*> lights;
            // The choice values below are positions in these lists, so they hold only as long as
            // the graph and its layout do. Moving a camera block above another swaps their
            // numbers.
            CollectCameras(cameras, cameraNodes, lights, kCameraCapacity);
            if (name == kCurrentCamera)
            {
                add(kPlayingCamera, "Current Playing Camera");
                // Uses the numbering SelectCurrentCamera expects: 0 to 4 are the rigs and 5 is the
                // first scene camera.
                for (size_t i = 0; i < cameras.size(); ++i)
                    add(static_cast<int32_t>(i), EngineName(cameras[i]));
            }
            else if (name == "Current Playing Camera")
                for (size_t i = 0; i < cameraNodes.size(); ++i)
                    add(static_cast<int32_t>(i), cameraNodes[i]->GetName());
            else
            {
                for (size_t i = 0; i < lights.size(); ++i)
                    add(static_cast<int32_t>(i), EngineName(lights[i]));
                // The value for no light is one past the last index. With two lights the choices
                // are 0, 1 and 2 for none, so this number shifts when lights are added or removed.
                add(static_cast<int32_t>(lights.size()), "<none>");
            }
            return true;
        }
        if (is({"Composite Blend Mode"}))
        {
            static constexpr const char* kModes[] = {"Solid",
                                                     "Blend",
                                                     "Blend With Alpha Channel",
                                                     "Blend With Clipped Alpha Channel",
                                                     "Blend With Luminance As Alpha",
                                                     "Blend With Clipped Luminance As Alpha",
                                                     "Additive",
                                                     "Composition",
                                                     "Blend - Unmul Alpha",
                                                     "Do Not Render"};
            // The bound must equal the number of names above, and a mode's value is its position.
            // A new mode therefore belongs at the end, since one inserted earlier would renumber
            // those after it.
            for (int32_t i = 0; i < 10; ++i)
                add(i, kModes[i]);
            return true;
        }
        break;
    }
    case kQueryAnimatable:
        // Covers the whole viewport group, the focus property included: the viewport cameras hold
        // single values and cannot be keyframed.
        if (perspective)
        {
            query.m_animatable = false;
            return true;
        }
        break;
    case kQueryWidget:
        if (is({"Clear Screen Enabled", "Clear Z Enabled", "Shadows Enabled", "Render Half Size Enabled",
                "Z Pre-Pass Enabled", "Deferred Rendering", "Antialiasing", "Linear-Space Lighting",
                "Raytrace Shadows", "High Dynamic Range", "Dither High Dynamic Range", "Z Pre-Pass",
                "Order-Independent Transparency", "Post-Clear Alpha", "View Layer Alpha", "VR Optimisations",
                "Output Premultiplied Alpha"}))
        {
            query.m_widget = 7;
            return true;
        }
        if (is({"Time Edit Mode", kCurrentCamera, "Current Playing Camera", "Current Playing Light",
                "Composite Blend Mode"}))
        {
            query.m_widget = kWidgetChoice;
            return true;
        }
        if (is({"Background Colour"}))
        {
            query.m_widget = kWidgetColour;
            return true;
        }
        break;
    case kQueryComputedValue:
        if (is({kCreators}))
        {
            query.m_kind13Flag = true;
            return true;
        }
        break;
    case kQueryFlag14:
        if (perspective)
        {
            query.m_kind14Flag = false;
            return true;
        }
        break;
    default:
        break;
    }
    return Effect::QueryProperty(query);
}

} // namespace Halvenmark::FXBase
