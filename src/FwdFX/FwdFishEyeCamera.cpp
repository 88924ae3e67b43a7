/*
 * Publishes the settings of a fisheye camera as properties and copies them to an engine camera
 * node on each update. The constructor ties the properties to members; UpdateEngineNode then binds
 * the names in kEnvelopeNames to the node's envelopes and passes the rest as plain values.
 * QueryProperty tries the shared clip-range and shader answers before it falls back to the base.
 */
#include "FwdFX/FwdFishEyeCamera.h"

#include <algorithm>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/NodeKind.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

constexpr const char* kAttributes = "Attributes";
constexpr uint32_t kCameraColour = 0xFFAAAA;
constexpr int32_t kMinCubeFaceResolution = 64;
constexpr int32_t kMaxCubeFaceResolution = 2048;
// Each name serves twice, as the property's name and as the key of the engine node's envelope, so
// it has to match the constructor's spelling exactly, "Bluriness" included.
constexpr const char* kEnvelopeNames[] = {"Angle", "Focal Plane Distance", "Focal Range", "Focal Bluriness",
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
    for (const char* name : kEnvelopeNames)
        BindPropertyEnvelope(kAttributes, name, 0, target->GetEnvelope(name));
    // The clip distances go over as plain numbers, so the node keeps them unchanged until the next
    // update.
    target->m_nearClip = m_nearClip;
    target->m_farClip = m_farClip;
    target->SetName(GetName().c_str());
    // The faces are square quarter turns, whatever the plain camera's
    // switches say.
    target->m_orthographic = false;
    target->m_lockAspectRatio = false;
    target->m_fieldOfViewAsX = false;
    target->m_useFieldOfView = false;
    // A property value of 16 reaches the node as 64 and 4096 as 2048, while the member keeps the
    // number that was entered.
    target->m_cubeFaceResolution = std::clamp(m_cubeFaceResolution, kMinCubeFaceResolution, kMaxCubeFaceResolution);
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
