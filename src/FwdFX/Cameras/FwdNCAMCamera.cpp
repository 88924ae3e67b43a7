/*
 * Runs a hardware-tracked camera in two directions. Settings flow from properties to the engine
 * node in UpdateEngineNode, while the tracked position flows back from the wrapper's own node to
 * three display properties in Update. QueryProperty reports those three as computed and ties the
 * aspect ratio's flag to the lock switch. The position names sit in one array, indexed by axis,
 * which the constructor, Update and QueryProperty share.
 */
#include "FwdFX/Cameras/FwdNCAMCamera.h"

#include <cstdio>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Cameras/CameraWrapperSupport.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using CameraWrappers::kCameraColour;
using WrapperQueries::kAttributes;

constexpr const char* kTracking = "NCAM Properties";
// The order is x, y, z and must stay so, because Update pairs entry i with component i of the
// tracked translation.
constexpr const char* kPositionNames[3] = {"NCAM Position X", "NCAM Position Y", "NCAM Position Z"};

} // namespace

FwdNCAMCamera::FwdNCAMCamera()
{
    SetColour(kCameraColour);
    // Each axis gets its own property, tied to the matching element of m_position.
    for (int32_t axis = 0; axis < 3; ++axis)
        AddFloatProperty(kTracking, kPositionNames[axis], "0", &m_position[axis]);
    m_lens.Declare(*this);
    AddFloatProperty(kAttributes, "Field Of View", "60", &m_fieldOfView);
    AddFloatProperty(kAttributes, "FOV Offset", "0", &m_fieldOfViewOffset);
    AddIntProperty(kAttributes, "Display Head Index", "0", &m_displayHeadIndex);
    AddIntProperty(kAttributes, "Use Colour Data", "0", &m_useColourData);
    AddIntProperty(kAttributes, "Use Depth Data", "0", &m_useDepthData);
    AddIntProperty(kAttributes, "Use Distort Data", "0", &m_useDistortData);
    AddIntProperty(kAttributes, "Override FOV", "0", &m_overrideFieldOfView);
    AddIntProperty(kAttributes, "Lock Aspect Ratio", "1", &m_lockAspectRatio);
    AddFloatProperty(kAttributes, "Aspect Ratio", "1.777", &m_aspectRatio);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName("Hardware Tracking Camera");
}

FwdNCAMCamera::~FwdNCAMCamera() = default;

void FwdNCAMCamera::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    // The tracked place, not the node's: the node's own offset is left out.
    const Core::Vector3 tracked = m_node.m_trackedTransform.GetTranslation();
    const float values[3] = {tracked.x, tracked.y, tracked.z};
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        FXBase::Property* property = FindProperty(kTracking, kPositionNames[axis]);
        // An absent property is passed over, and the remaining axes are still written.
        if (!property)
            continue;
        // Room enough for any float: the largest has 39 digits before the point, and with a sign,
        // the point, six decimals and the terminator that makes 48 characters.
        char text[64];
        // Six decimals are written, so 1.5 becomes "1.500000" and movements below a millionth do
        // not show.
        std::snprintf(text, sizeof(text), "%f", static_cast<double>(values[axis]));
        property->SetValueString(text);
    }
}

void FwdNCAMCamera::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // Accepts a node by the base camera's type id, with m_node as the wrapper's own candidate.
    // Update reads m_node, whichever node is chosen here.
    auto* target =
        &FwdBaseModifier::ChooseEngineNode<Fwd::NCAMCameraNode>(engineNode, Scenegraph::BaseCameraNode::m_nodeTypeId,
                                                                m_node);
    m_lens.Apply(*this, *target);
    CameraWrappers::BindCameraEnvelopes(*this, *target, {"Field Of View", "FOV Offset", "Aspect Ratio"});
    // The property is an integer, and anything other than 0 counts as locked.
    target->m_lockAspectRatio = m_lockAspectRatio != 0;
    target->m_displayHeadIndex = m_displayHeadIndex;
    // Set on each call, since no property declared here controls it.
    target->m_orthographic = false;
    target->m_useColourData = m_useColourData;
    target->m_useDepthData = m_useDepthData;
    target->m_useDistortData = m_useDistortData;
    target->m_shader = ShaderInstanceOf(m_shader);
    target->m_overrideFieldOfView = m_overrideFieldOfView != 0;
}

bool FwdNCAMCamera::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerSwitch(query, {"Use Colour Data", "Use Depth Data", "Use Distort Data", "Override FOV",
                                             "Lock Aspect Ratio"}) ||
        m_lens.Query(query) || WrapperQueries::AnswerShaderClass(query))
        return true;
    const std::string name = WrapperQueries::NameOf(query);
    switch (query.m_kind)
    {
    case FXBase::kQueryFlag12:
        if (name != "Aspect Ratio")
            break;
        // The answer follows the current switch: with the default lock of 1 it is true, and with 0
        // it is false.
        query.m_kind12Flag = m_lockAspectRatio != 0;
        return true;
    case FXBase::kQueryComputedValue:
        // Matches just the three values that Update overwrites, so other names go on to the base
        // class.
        if (!WrapperQueries::IsOneOf(name, {kPositionNames[0], kPositionNames[1], kPositionNames[2]}))
            break;
        query.m_kind13Flag = true;
        return true;
    default:
        break;
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
