/*
 * Implements one wrapper template for both block compressors, giving each a "Shader" resource and
 * an animatable "Active". The update works only through the post-process base class, which is why
 * the same code serves either engine type. The bodies are compiled here for the two types
 * instantiated at the end.
 */
#include "FwdFX/PostProcess/FwdCompressionPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

using WrapperQueries::kAttributes;

template <typename Engine>
FwdCompressionPostProcess<Engine>::FwdCompressionPostProcess(const char* typeName)
{
    // The base class depends on Engine, so inherited members need this-> to be looked up when the
    // template is instantiated.
    this->SetNodeShape(kNodeShape);
    this->AddResourceProperty(kAttributes, "Shader", "0", &m_shaderResource);
    this->AddFloatProperty(kAttributes, "Active", "1", &m_activeValue);
    this->SetName(typeName);
}

template <typename Engine>
FwdCompressionPostProcess<Engine>::~FwdCompressionPostProcess() = default;

template <typename Engine>
void FwdCompressionPostProcess<Engine>::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // Any post-process node may be handed in (a player's copy of the
    // scene); what is set here belongs to the post-process base.
    Fwd::BasePostProcessNode& own = this->m_node;
    Fwd::BasePostProcessNode& target = FwdBaseModifier::ChooseEngineNode<Fwd::BasePostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, own);
    this->BindPropertyEnvelope(kAttributes, "Active", 0, &target.m_active);
    target.m_shader = ShaderInstanceOf(m_shaderResource);
}

template <typename Engine>
bool FwdCompressionPostProcess<Engine>::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerShaderClass(query) || FwdBaseModifier::QueryProperty(query);
}

// The header declares these two as extern templates, so users link to the code generated here.
// Another engine type needs a line in both places, or its members stay undefined at link time.
template class FwdCompressionPostProcess<Fwd::DXTCompressionPostProcess>;
template class FwdCompressionPostProcess<Fwd::QRTCompressionPostProcess>;

} // namespace Halvenmark::FwdFX
