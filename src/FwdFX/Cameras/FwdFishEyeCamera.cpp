/*
 * Offers a fisheye camera with an angle, shared lens settings, a cube face size and a shader, and
 * carries them to an engine camera. The constructor ties properties to members, UpdateEngineNode
 * pushes that state into the node it is given or else the wrapper's own, and QueryProperty hands
 * questions along a chain of helpers that ends at the base class.
 */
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

} // namespace

FwdFishEyeCamera::FwdFishEyeCamera()
{
    SetColour(kCameraColour);
    AddFloatProperty(kAttributes, "Angle", "180", &m_angle);
    m_lens.Declare(*this);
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
    CameraWrappers::BindCameraEnvelopes(*this, *target, {"Angle"});
    m_lens.Apply(*this, *target);
    CameraWrappers::ClearPlainCameraSwitches(*target);
    // The limit is applied on the way out, so the node gets the clamped size whatever number was
    // entered.
    target->m_cubeFaceResolution = CameraWrappers::ClampCubeFaceResolution(m_cubeFaceResolution);
    target->SetShader(ShaderInstanceOf(m_shader));
}

bool FwdFishEyeCamera::QueryProperty(FXBase::PropertyQuery& query)
{
    // The first helper to return true ends the chain.
    return m_lens.Query(query) || WrapperQueries::AnswerShaderClass(query) || FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
