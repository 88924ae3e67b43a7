/*
 * Presents a headset camera's lens, dynamic resolution, recentring and shader settings as
 * properties and passes them to an engine node. UpdateEngineNode works in two ways: switches and
 * the shader are copied as they stand at the call, while the two resolution scales are bound as
 * envelopes to floats inside the node. QueryProperty tries the switch names, then the lens and
 * shader helpers, then the base class.
 */
#include "FwdFX/Cameras/FwdHMDCamera.h"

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

// Names the property group, and is used both to declare the scales and to bind them; a different
// group in either place would break the lookup.
constexpr const char* kDynamicResolution = "Dynamic Resolution";

} // namespace

FwdHMDCamera::FwdHMDCamera()
{
    SetColour(kCameraColour);
    m_lens.Declare(*this);
    AddIntProperty(kDynamicResolution, "Use Dynamic Resolution Scaling", "0", &m_useDynamicResolution);
    AddFloatProperty(kDynamicResolution, "Dynamic Min Scale", "0.5", &m_dynamicMinScale);
    AddFloatProperty(kDynamicResolution, "Dynamic Max Scale", "1.0", &m_dynamicMaxScale);
    AddIntProperty(kAttributes, "Recentre Headset X To 0", "0", &m_recentreX);
    AddIntProperty(kAttributes, "Recentre Headset Y To 0", "0", &m_recentreY);
    AddIntProperty(kAttributes, "Recentre Headset Z To 0", "0", &m_recentreZ);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName("VR Headset Camera");
}

FwdHMDCamera::~FwdHMDCamera() = default;

void FwdHMDCamera::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // The result is a reference, so there is no null case to handle; m_node is passed as the
    // wrapper's own candidate.
    auto* target = &FwdBaseModifier::ChooseEngineNode<Fwd::HMDCameraNode>(engineNode, Fwd::kStereoCameraPrime, m_node);
    m_lens.Apply(*this, *target);
    target->m_recentreX = m_recentreX;
    target->m_recentreY = m_recentreY;
    target->m_recentreZ = m_recentreZ;
    target->m_useDynamicResolution = m_useDynamicResolution;
    target->m_shader = ShaderInstanceOf(m_shader);
    // The binding takes the address of a field in the chosen node, so it has to be made after the
    // choice and again when another node is passed in.
    BindPropertyEnvelope(kDynamicResolution, "Dynamic Min Scale", 0, &target->m_dynamicMinScale);
    BindPropertyEnvelope(kDynamicResolution, "Dynamic Max Scale", 0, &target->m_dynamicMaxScale);
}

bool FwdHMDCamera::QueryProperty(FXBase::PropertyQuery& query)
{
    // These strings must match the declared property names letter for letter, or the setting is
    // not recognised here as a switch.
    return WrapperQueries::AnswerSwitch(query, {"Recentre Headset X To 0", "Recentre Headset Y To 0",
                                                "Recentre Headset Z To 0", "Use Dynamic Resolution Scaling"}) ||
           m_lens.Query(query) || WrapperQueries::AnswerShaderClass(query) || FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
