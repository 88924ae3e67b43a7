#include "FwdFX/Cameras/FwdCylindricalCamera.h"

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

constexpr const char* kCylindricalEnvelopeNames[] = {"Focal Plane Distance", "Focal Range", "Focal Bluriness",
                                                     "Priority"};

} // namespace

FwdCylindricalCamera::FwdCylindricalCamera()
{
    SetColour(kCameraColour);
    AddFloatProperty(kAttributes, "Focal Plane Distance", "10", &m_focalPlaneDistance);
    AddFloatProperty(kAttributes, "Focal Range", "8", &m_focalRange);
    AddFloatProperty(kAttributes, "Focal Bluriness", "1", &m_focalBluriness);
    AddFloatProperty(kAttributes, "Near Clip", "0.01", &m_nearClip);
    AddFloatProperty(kAttributes, "Far Clip", "300", &m_farClip);
    AddFloatProperty(kAttributes, "Priority", "0", &m_priority);
    AddIntProperty(kAttributes, "Display Head Index", "0", &m_displayHeadIndex);
    AddIntProperty(kAttributes, "Cube Face Resolution", "1024", &m_cubeFaceResolution);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName("Cylindrical Camera");
}

FwdCylindricalCamera::~FwdCylindricalCamera() = default;

void FwdCylindricalCamera::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // The texture generators share the prime, so the kind alone does not
    // make a node this camera.
    auto* target =
        &FwdBaseModifier::ChooseEngineNode<Fwd::CylindricalCameraNode>(engineNode, Scenegraph::kCylindricalCameraPrime,
                                                                       m_node);
    CameraWrappers::WriteCameraBasics(*this, *target, kCylindricalEnvelopeNames, m_nearClip, m_farClip);
    target->m_displayHeadIndex = m_displayHeadIndex;
    target->SetCubeFaceResolution(m_cubeFaceResolution);
    target->SetShader(ShaderInstanceOf(m_shader));
}

bool FwdCylindricalCamera::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    if (query.m_kind == FXBase::kQueryRange && WrapperQueries::AnswerClipRange(query, name))
        return true;
    if (query.m_kind == FXBase::kQueryResourceClasses && WrapperQueries::AppendShaderClass(query, name))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
