/*
 * Puts three document nodes, a plain camera, an orbit camera and a focus target, in front of
 * engine nodes and carries their property values across. Both cameras hold a CameraProperties,
 * which declares the shared lens and switch properties in the constructor, pushes them into an
 * engine camera on UpdateEngineNode and answers editor queries before the base class does.
 * Animated values travel as envelope bindings, while clip planes, switches and the head index are
 * copied as plain values on each update. Both cameras also offer one action, which writes the
 * viewport camera's placement back into the wrapper's transform properties.
 */
#include "FwdFX/Cameras/FwdCamera.h"

#include <array>
#include <cstring>

#include "FXBase/Document/Layer.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Cameras/CameraWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"
#include "Scenegraph/Graph/Scene.h"

namespace Halvenmark::FwdFX {

namespace {

using CameraWrappers::kCameraColour;
using WrapperQueries::kAttributes;
using WrapperQueries::kWidgetSwitch;

// Matches by exact property name, so these strings must stay identical to the ones
// CameraProperties::Declare registers. A renamed switch would otherwise lose its switch widget.
bool IsSwitch(const std::string& name)
{
    return name == "Orthographic" || name == "Lock Aspect Ratio" || name == "Use Field Of View Y" ||
           name == "Use Field Of View Y As X";
}

// Falls back to the wrapper's own node when the given one does not convert to a camera, so callers
// always get a camera to write to.
Scenegraph::CameraNode* CameraTarget(Scenegraph::BaseNode* given, Scenegraph::CameraNode& owned)
{
    Scenegraph::CameraNode* camera = Scenegraph::CameraNode::AsCamera(given);
    return camera ? camera : &owned;
}

} // namespace

// Each default text repeats the initialiser of the field it is bound to, such as "1.777" beside
// 1.777f, so change the two together. The properties receive the addresses of these fields, which
// therefore have to live as long as the wrapper that holds them.
void CameraProperties::Declare(FXBase::Effect& wrapper)
{
    wrapper.AddFloatProperty(kAttributes, "Zoom", "3.2", &m_zoom);
    wrapper.AddFloatProperty(kAttributes, "Field Of View Y", "35", &m_fieldOfViewY);
    wrapper.AddIntProperty(kAttributes, "Use Field Of View Y", "0", &m_useFieldOfViewY);
    wrapper.AddIntProperty(kAttributes, "Use Field Of View Y As X", "0", &m_useFieldOfViewYAsX);
    // The shared focus, clip and priority properties land here, between the field of view switches
    // and the head index; moving this call changes the display order.
    m_lens.Declare(wrapper);
    wrapper.AddIntProperty(kAttributes, "Display Head Index", "0", &m_displayHeadIndex);
    wrapper.AddIntProperty(kAttributes, "Orthographic", "0", &m_orthographic);
    wrapper.AddIntProperty(kAttributes, "Lock Aspect Ratio", "0", &m_lockAspectRatio);
    wrapper.AddFloatProperty(kAttributes, "Aspect Ratio", "1.777", &m_aspectRatio);
    wrapper.AddFloatProperty(kAttributes, "Film Offset X", "0", &m_filmOffsetX);
    wrapper.AddFloatProperty(kAttributes, "Film Offset Y", "0", &m_filmOffsetY);
}

// Envelopes are looked up by property name on both sides, so a name used here must exist on the
// wrapper and on the engine camera alike. The lens step also copies the wrapper's name to the
// camera.
void CameraProperties::Apply(FXBase::Effect& wrapper, Scenegraph::CameraNode& camera) const
{
    CameraWrappers::BindCameraEnvelopes(wrapper, camera, {"Zoom", "Field Of View Y"});
    m_lens.Apply(wrapper, camera);
    CameraWrappers::BindCameraEnvelopes(wrapper, camera, {"Aspect Ratio", "Film Offset X", "Film Offset Y"});
    // The switches are stored as integers because they are declared as integer properties; any
    // non-zero value counts as on.
    camera.m_lockAspectRatio = m_lockAspectRatio != 0;
    camera.m_displayHeadIndex = m_displayHeadIndex;
    camera.m_orthographic = m_orthographic != 0;
    camera.m_useFieldOfView = m_useFieldOfViewY != 0;
    camera.m_fieldOfViewAsX = m_useFieldOfViewYAsX != 0;
}

// A false result means the query was left for the caller to pass on, which is how the wrappers
// chain to their base class.
bool CameraProperties::Query(FXBase::PropertyQuery& query) const
{
    if (!query.m_property)
        return false;
    const std::string& name = query.m_property->GetName();
    switch (query.m_kind)
    {
    case FXBase::kQueryWidget:
        if (!IsSwitch(name))
            return false;
        query.m_widget = kWidgetSwitch;
        return true;
    case FXBase::kQueryRange:
        return m_lens.Query(query);
    // Zoom and field of view exclude each other. With "Use Field Of View Y" at 1, "Field Of View
    // Y" and "Use Field Of View Y As X" get true and "Zoom" gets false; at 0 the three answers
    // swap. "Aspect Ratio" follows its own lock switch.
    case FXBase::kQueryFlag12:
        if (name == "Aspect Ratio")
            query.m_kind12Flag = m_lockAspectRatio != 0;
        else if (name == "Field Of View Y" || name == "Use Field Of View Y As X")
            query.m_kind12Flag = m_useFieldOfViewY != 0;
        else if (name == "Zoom")
            query.m_kind12Flag = m_useFieldOfViewY == 0;
        else
            return false;
        return true;
    default:
        return false;
    }
}

FwdCamera::FwdCamera()
{
    SetColour(kCameraColour);
    m_camera.Declare(*this);
    SetName("Camera");
}

FwdCamera::~FwdCamera() = default;

// The target is chosen afresh on every call, so the same wrapper can feed either a node handed in
// or its own m_node.
void FwdCamera::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    m_camera.Apply(*this, *CameraTarget(engineNode, m_node));
}

bool FwdCamera::QueryProperty(FXBase::PropertyQuery& query)
{
    // The base class is asked only when the camera properties return false, so their answers take
    // precedence.
    return m_camera.Query(query) || FwdBaseNode::QueryProperty(query);
}

void FwdCamera::GetActions(std::vector<std::string>& actions)
{
    actions.push_back(kSetToCurrentView);
}

void FwdCamera::RunAction(const std::string& action, void*)
{
    if (action == kSetToCurrentView)
        SetToCurrentView(*this);
}

// Works on any FwdBaseNode, which lets the orbit camera share it. Nothing changes when the layer,
// root node, scene or forced camera is missing, or when the forced camera is this wrapper's own
// engine node, since it would then copy its placement onto itself.
void FwdCamera::SetToCurrentView(FwdBaseNode& wrapper)
{
    FXBase::Layer* layer = wrapper.GetLayer();
    FXBase::Node* root = layer ? layer->FindRootNode() : nullptr;
    Scenegraph::Scene* scene = root ? root->GetRenderScene() : nullptr;
    Scenegraph::BaseCameraNode* viewCamera = scene ? scene->m_forcedCamera : nullptr;
    if (!viewCamera || viewCamera == wrapper.GetEngineNode())
        return;
    const Core::Vector3 position = viewCamera->m_worldMatrix.GetTranslation();
    // Mind the component order below: angles of (10, 90, 0) become pitch 10, heading 90 and bank
    // 0. All six numbers are gathered before the first property is written, so change
    // notifications cannot alter the later ones.
    const Core::Vector3& angles = viewCamera->m_accumulatedRotation;
    // The accumulated angles are pitch, heading, bank.
    const std::array<std::pair<const char*, float>, 6> values{{{"Position X", position.x},
                                                               {"Position Y", position.y},
                                                               {"Position Z", position.z},
                                                               {"Rotation Heading", angles.y},
                                                               {"Rotation Pitch", angles.x},
                                                               {"Rotation Bank", angles.z}}};
    for (const auto& [name, value] : values)
    {
        FXBase::Property* property = wrapper.FindProperty(kTransformGroup, name);
        // The cast below is unchecked, so the type test has to come first. A missing or
        // non-numeric property is skipped and the others are still set.
        if (!property || property->GetPropertyType() != FXBase::Property::kTypeNumber)
            continue;
        static_cast<FXBase::PropertyNumber*>(property)->SetChannelValue(value, 0);
        wrapper.OnPropertyChanged(property);
    }
}

FwdOrbitCamera::FwdOrbitCamera()
{
    SetColour(kCameraColour);
    // Declared ahead of the shared properties so that it is displayed first.
    AddFloatProperty(kAttributes, "Distance", "10", &m_distance);
    m_camera.Declare(*this);
    SetName("Camera");
}

FwdOrbitCamera::~FwdOrbitCamera() = default;

void FwdOrbitCamera::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Scenegraph::CameraNode* target = CameraTarget(engineNode, m_node);
    // "Distance" is bound here because CameraProperties knows nothing of it; the rest follows
    // through the shared Apply.
    BindPropertyEnvelope(kAttributes, "Distance", 0, target->GetEnvelope("Distance"));
    m_camera.Apply(*this, *target);
}

bool FwdOrbitCamera::QueryProperty(FXBase::PropertyQuery& query)
{
    return m_camera.Query(query) || FwdBaseNode::QueryProperty(query);
}

void FwdOrbitCamera::GetActions(std::vector<std::string>& actions)
{
    actions.push_back(FwdCamera::kSetToCurrentView);
}

void FwdOrbitCamera::RunAction(const std::string& action, void*)
{
    if (action == FwdCamera::kSetToCurrentView)
        FwdCamera::SetToCurrentView(*this);
}

FwdCameraFocusNode::FwdCameraFocusNode()
{
    AddFloatProperty(kAttributes, "Focus Range", "8", &m_focusRange);
    AddFloatProperty(kAttributes, "DOF Amount", "1", &m_dofAmount);
    SetName("Camera Focus Target");
}

FwdCameraFocusNode::~FwdCameraFocusNode() = default;

void FwdCameraFocusNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // The null test guards the kind test. A plain base node pointer is enough, because only
    // envelopes are fetched from the target.
    Scenegraph::BaseNode* target =
        engineNode && engineNode->IsAKindOf(Scenegraph::kCameraFocusPrime) ? engineNode : &m_node;
    BindPropertyEnvelope(kAttributes, "Focus Range", 0, target->GetEnvelope("Focus Range"));
    BindPropertyEnvelope(kAttributes, "DOF Amount", 0, target->GetEnvelope("DOF Amount"));
}

} // namespace Halvenmark::FwdFX
