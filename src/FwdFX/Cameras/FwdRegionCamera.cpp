/*
 * Publishes a camera's settings as named document properties and hands them to an engine camera on
 * update. The constructor ties each property to a member and gives it its default.
 * UpdateEngineNode lets the base do its part, picks the engine node to fill, then binds envelopes
 * for the values that can be keyed and copies the rest as plain numbers. Properties are found
 * again by group and name, so the strings in the constructor, the update and the query must stay
 * identical.
 */
#include "FwdFX/Cameras/FwdRegionCamera.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Cameras/CameraWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::kWidgetSwitch;

constexpr const char* kDepthOfField = "Depth Of Field";

} // namespace

FwdRegionCamera::FwdRegionCamera()
{
    SetColour(CameraWrappers::kCameraColour);
    AddFloatProperty(kAttributes, "Top Left X", "-10", &m_topLeftX);
    AddFloatProperty(kAttributes, "Top Left Y", "-10", &m_topLeftY);
    AddFloatProperty(kAttributes, "Bottom Right X", "10", &m_bottomRightX);
    AddFloatProperty(kAttributes, "Bottom Right Y", "10", &m_bottomRightY);
    AddFloatProperty(kAttributes, "Distance", "10", &m_distance);
    AddIntProperty(kAttributes, "Axis", "2", &m_axis);
    AddFloatProperty(kAttributes, "Near Clip", "0.01", &m_nearClip);
    AddFloatProperty(kAttributes, "Far Clip", "300", &m_farClip);
    AddFloatProperty(kDepthOfField, "Focal Plane Distance", "10", &m_focalPlaneDistance);
    AddFloatProperty(kDepthOfField, "Focal Range", "5", &m_focalRange);
    AddFloatProperty(kDepthOfField, "Focal Bluriness", "1", &m_focalBluriness);
    AddFloatProperty(kAttributes, "Priority", "0", &m_priority);
    AddIntProperty(kAttributes, "Display Head Index", "0", &m_displayHeadIndex);
    AddIntProperty(kAttributes, "Orthographic", "0", &m_orthographic);
    SetName("Camera");
}

FwdRegionCamera::~FwdRegionCamera() = default;

void FwdRegionCamera::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // The node passed in is filled when it is of the required kind, else the wrapper's own m_node,
    // so everything below must go through target and not through m_node.
    auto* target =
        &FwdBaseModifier::ChooseEngineNode<Scenegraph::RegionCameraNode>(engineNode, Scenegraph::kCameraPrime, m_node);
    CameraWrappers::BindCameraEnvelopes(*this, *target,
                                        {"Top Left X", "Top Left Y", "Bottom Right X", "Bottom Right Y", "Distance"});
    // These three sit in the depth of field group, and the lookup needs that group. The same
    // string also names the engine's envelope, so renaming a property here breaks both ends.
    for (const char* name : {"Focal Plane Distance", "Focal Range", "Focal Bluriness"})
        BindPropertyEnvelope(kDepthOfField, name, 0, target->GetEnvelope(name));
    BindPropertyEnvelope(kAttributes, "Priority", 0, target->GetEnvelope("Priority"));
    // From here on the values are copied as they stand at this update; a later edit reaches the
    // engine node only through another update.
    target->m_nearClip = m_nearClip;
    target->m_farClip = m_farClip;
    target->SetName(GetName().c_str());
    target->m_displayHeadIndex = m_displayHeadIndex;
    target->m_orthographic = m_orthographic != 0;
    target->m_axis = m_axis;
}

bool FwdRegionCamera::QueryProperty(FXBase::PropertyQuery& query)
{
    // A query without a property gets an empty name, which matches none of the names below and so
    // falls through to the base.
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        if (name != "Axis")
            break;
        // The first number of each entry is what the property stores and what the update copies to
        // m_axis, so the default of 2 shows as Z.
        query.m_options = {{0, "", "X"}, {1, "", "Y"}, {2, "", "Z"}};
        return true;
    case FXBase::kQueryWidget:
        if (name == "Orthographic" || name == "Axis")
        {
            query.m_widget = name == "Axis" ? FXBase::kWidgetChoice : kWidgetSwitch;
            return true;
        }
        break;
    case FXBase::kQueryRange:
        if (WrapperQueries::AnswerClipRange(query, name))
            return true;
        break;
    default:
        break;
    }
    // Reached by each case that breaks out above, so a query about Axis of another kind still gets
    // the base's answer.
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
