#include "FwdFX/Cameras/FwdCameraMatchMove.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::kWidgetSwitch;

} // namespace

FwdCameraMatchMove::FwdCameraMatchMove()
{
    SetColour(0xFFAAAA);
    AddFloatProperty(kAttributes, "Zoom", "3.2", &m_zoom);
    AddFloatProperty(kAttributes, "Focal Plane Distance", "10", &m_focalPlaneDistance);
    AddFloatProperty(kAttributes, "Focal Range", "8", &m_focalRange);
    AddFloatProperty(kAttributes, "Focal Bluriness", "1", &m_focalBluriness);
    AddFloatProperty(kAttributes, "Near Clip", "0.01", &m_nearClip);
    AddFloatProperty(kAttributes, "Far Clip", "300", &m_farClip);
    AddFloatProperty(kAttributes, "Priority", "0", &m_priority);
    AddIntProperty(kAttributes, "Display Head Index", "0", &m_displayHeadIndex);
    AddIntProperty(kAttributes, "Orthographic", "0", &m_orthographic);
    SetName("Camera Match Move");
}

FwdCameraMatchMove::~FwdCameraMatchMove() = default;

void FwdCameraMatchMove::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    auto* target =
        &FwdBaseModifier::ChooseEngineNode<Scenegraph::CameraNode>(engineNode, Scenegraph::kCameraPrime, m_node);
    for (const char* name : {"Zoom", "Focal Plane Distance", "Focal Range", "Focal Bluriness", "Priority"})
        BindPropertyEnvelope(kAttributes, name, 0, target->GetEnvelope(name));
    target->m_nearClip = m_nearClip;
    target->m_farClip = m_farClip;
    target->SetName(GetName().c_str());
    target->m_displayHeadIndex = m_displayHeadIndex;
    target->m_orthographic = m_orthographic != 0;
}

bool FwdCameraMatchMove::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    switch (query.m_kind)
    {
    case FXBase::kQueryWidget:
        if (name != "Orthographic")
            break;
        query.m_widget = kWidgetSwitch;
        return true;
    case FXBase::kQueryRange:
        if (WrapperQueries::AnswerClipRange(query, name))
            return true;
        break;
    default:
        break;
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
