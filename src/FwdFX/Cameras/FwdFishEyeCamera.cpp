#include "FwdFX/Cameras/FwdFishEyeCamera.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Device/NodeKind.h"
#include "FwdFX/Cameras/CameraWrapperSupport.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using CameraWrappers::kCameraColour;
using WrapperQueries::kAttributes;

constexpr const char* kFishEyeEnvelopeNames[] = {"Angle", "Focal Plane Distance", "Focal Range", "Focal Bluriness",
                                                 "Priority"};

} // namespace

FwdFishEyeCamera::FwdFishEyeCamera()
{
    SetColour(kCameraColour);
    AddFloatProperty(kAttributes, "Angle", "180", &m_angle);
    AddFloatProperty(kAttributes, "Focal Plane Distance", "10", &m_focalPlaneDistance);
    AddFloatProperty(kAttributes, "Focal Range", "8", &m_focalRange);
    AddFloatProperty(kAttributes, "Focal Bluriness", "1", &m_focalBluriness);
    AddFloatProperty(kAttributes, "Near Clip", "0.01", &m_nearClip);
    AddFloatProperty(kAttributes, "Far Clip", "300", &m_farClip);
    AddFloatProperty(kAttributes, "Priority", "0", &m_priority);
    AddIntProperty(kAttributes, "Cube Face Resolution", "1024", &m_cubeFaceResolution);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName("Fisheye Camera");
}

FwdFishEyeCamera::~FwdFishEyeCamera() = default;

void FwdFishEyeCamera::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::FishEyeCameraNode* target = Fwd::AsKind<Fwd::FishEyeCameraNode>(engineNode);
    if (!target)
        target = &m_node;
    CameraWrappers::WriteCameraBasics(*this, *target, kFishEyeEnvelopeNames, m_nearClip, m_farClip);
    CameraWrappers::ClearPlainCameraSwitches(*target);
    target->m_cubeFaceResolution = CameraWrappers::ClampCubeFaceResolution(m_cubeFaceResolution);
    target->SetShader(ShaderInstanceOf(m_shader));
}

bool FwdFishEyeCamera::QueryProperty(FXBase::PropertyQuery& query)
{
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    if (query.m_kind == FXBase::kQueryRange && WrapperQueries::AnswerClipRange(query, name))
        return true;
    if (query.m_kind == FXBase::kQueryResourceClasses && WrapperQueries::AppendShaderClass(query, name))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
