/*
 * Wraps a two-eye camera as a document node, adding an output mode, the eye settings and a shader
 * to the ordinary camera settings. Those ordinary settings live in m_camera, which takes part in
 * all three steps: it declares its properties, applies them to the engine node and answers queries
 * about them. Both eye distances are bound as envelopes, while the mode and the shader are set
 * directly on each update.
 */
#include "FwdFX/Cameras/FwdStereoCamera.h"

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

constexpr const char* kOutputMode = "Stereo Output Mode";

// The numbers are stored in the property and copied unchanged to the engine node, so they must
// keep matching its modes; reordering the entries is harmless, renumbering them is not.
constexpr WrapperQueries::Option kOutputModes[] = {
    {0, "Side By Side"}, {1, "View Left"}, {2, "View Right"}, {3, "Anaglyph"}, {4, "Checkerboard"},
};
constexpr WrapperQueries::ChoiceProperty kOutputModeChoice[] = {{kOutputMode, kOutputModes}};

} // namespace

FwdStereoCamera::FwdStereoCamera()
{
    SetColour(kCameraColour);
    AddIntProperty(kAttributes, kOutputMode, "0", &m_outputMode);
    AddFloatProperty(kAttributes, "Interoccular Distance", "0.05", &m_interoccularDistance);
    AddFloatProperty(kAttributes, "Convergence Distance", "10.0", &m_convergenceDistance);
    // Declared at this point so that the shared camera properties come after the eye distances and
    // before the shader.
    m_camera.Declare(*this);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName("Stereo Camera");
}

FwdStereoCamera::~FwdStereoCamera() = default;

void FwdStereoCamera::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    auto* target =
        &FwdBaseModifier::ChooseEngineNode<Fwd::StereoCameraNode>(engineNode, Fwd::kStereoCameraPrime, m_node);
    m_camera.Apply(*this, *target);
    BindPropertyEnvelope(kAttributes, "Interoccular Distance", 0, &target->m_interoccularDistance);
    BindPropertyEnvelope(kAttributes, "Convergence Distance", 0, &target->m_convergenceDistance);
    target->m_outputMode = m_outputMode;
    target->m_shader = ShaderInstanceOf(m_shader);
}

bool FwdStereoCamera::QueryProperty(FXBase::PropertyQuery& query)
{
    // The first answer that returns true ends the chain, so the base sees only queries that the
    // choices, the shader class and the camera settings have all declined.
    return WrapperQueries::AnswerChoice(query, kOutputModeChoice) || WrapperQueries::AnswerShaderClass(query) ||
           m_camera.Query(query) || FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
