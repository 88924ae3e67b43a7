/*
 * Lets the document set up a cylindrical camera: lens properties, a head index, a cube face
 * resolution and a shader resource. The constructor registers them, and each engine update passes
 * their current values to the chosen node.
 */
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

} // namespace

FwdCylindricalCamera::FwdCylindricalCamera()
{
    SetColour(kCameraColour);
    m_lens.Declare(*this);
    AddIntProperty(kAttributes, "Display Head Index", "0", &m_displayHeadIndex);
    // The default text must agree with the initial value of the bound field, as with the other
    // properties.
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
    m_lens.Apply(*this, *target);
    target->m_displayHeadIndex = m_displayHeadIndex;
    // Resolution and shader go through setters, unlike the head index, which is a plain member.
    // The shader property holds a resource, so ShaderInstanceOf first turns it into what the node
    // takes.
    target->SetCubeFaceResolution(m_cubeFaceResolution);
    target->SetShader(ShaderInstanceOf(m_shader));
}

bool FwdCylindricalCamera::QueryProperty(FXBase::PropertyQuery& query)
{
    // Lens ranges are tried first, then the shader query, and the base class last; the first true
    // ends the chain.
    return m_lens.Query(query) || WrapperQueries::AnswerShaderClass(query) || FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
