/*
 * Presents the engine's local contrast effect as a document node. Three float properties are bound
 * to engine envelopes, while the shader and the solid-geometry switch are held by helper objects
 * that declare their own properties in the constructor and apply them in UpdateEngineNode.
 */
#include "FwdFX/PostProcess/FwdLocalContrastPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

using WrapperQueries::kAttributes;

FwdLocalContrastPostProcess::FwdLocalContrastPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    SetNodeShape(kNodeShape);
    // A helper that is declared here also needs its Apply call in UpdateEngineNode, or its setting
    // would never reach the target.
    m_solidOnly.Declare(*this, PostProcessWrappers::kApplyToSolidGeometryOnly, false);
    AddFloatProperty(kAttributes, "Brightness", "1", &m_brightness);
    AddFloatProperty(kAttributes, "Contrast", "1", &m_contrast);
    AddFloatProperty(kAttributes, "Local Area Size", "1", &m_localAreaSize);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdLocalContrastPostProcess::~FwdLocalContrastPostProcess() = default;

void FwdLocalContrastPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::LocalContrastPostProcessNode& target = ChooseEngineNode<Fwd::LocalContrastPostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // The name literals must repeat those in the constructor exactly, as no shared constant ties
    // them together.
    BindPropertyEnvelope(kAttributes, "Brightness", 0, &target.m_brightness);
    BindPropertyEnvelope(kAttributes, "Contrast", 0, &target.m_contrast);
    BindPropertyEnvelope(kAttributes, "Local Area Size", 0, &target.m_localAreaSize);
    m_shaderProperty.Apply(target);
    m_solidOnly.Apply(target);
}

bool FwdLocalContrastPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    return PostProcessWrappers::AnswerQuery(query) || FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
