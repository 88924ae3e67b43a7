/*
 * Exposes a shader and a gradient as document properties, and on update gives the shader to the
 * engine node. The gradient stays on the document side.
 */
#include "FwdFX/GlobalIllumination/FwdLightingTestNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

using WrapperQueries::kAttributes;

FwdLightingTestNode::FwdLightingTestNode()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    // Six numbers in the text for the six floats of the array; the two counts must stay equal.
    AddFloatProperty(kAttributes, "Gradient Test", "0,0, 0.5,0.2, 1,0.8", m_gradientTest);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FwdLightingTestNode::~FwdLightingTestNode() = default;

void FwdLightingTestNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // The cast yields null for a null or different node, and the wrapper's own node is then used.
    auto* given = dynamic_cast<Fwd::LightingTestNode*>(engineNode);
    Fwd::LightingTestNode& node = given ? *given : m_node;
    node.m_shader = ShaderInstanceOf(m_shader);
}

bool FwdLightingTestNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerShaderClass(query) ||
           WrapperQueries::AnswerWidget(query, kWidgetGradient, {"Gradient Test"}) ||
           FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
