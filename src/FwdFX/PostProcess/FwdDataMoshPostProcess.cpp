/*
 * Publishes a threshold and a line direction as document properties and carries them to an engine
 * post-process node. The constructor ties each property to a member. UpdateEngineNode then picks
 * the target and gives the shader to whichever post-process node it gets, but the two sorting
 * values only to a DataMoshPostProcess.
 */
#include "FwdFX/PostProcess/FwdDataMoshPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/PostProcess/FwdLineGlitchDirection.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdDataMoshPostProcess::FwdDataMoshPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    // The default texts repeat the member initialisers in the header, 0.5 and 0, so change both
    // places together.
    AddFloatProperty(WrapperQueries::kAttributes, "Brightness Threshold", "0.5", &m_brightnessThreshold);
    AddIntProperty(WrapperQueries::kAttributes, "Direction", "0", &m_direction);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdDataMoshPostProcess::~FwdDataMoshPostProcess() = default;

void FwdDataMoshPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::BasePostProcessNode& target = FwdBaseModifier::ChooseEngineNode<Fwd::BasePostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    m_shaderProperty.Apply(target);
    // Another kind of post-process node has neither threshold nor lines.
    if (auto* sort = dynamic_cast<Fwd::DataMoshPostProcess*>(&target))
    {
        // The envelope is found by group and name, so both must match the constructor's strings;
        // the direction is a plain copy, refreshed at each update.
        BindPropertyEnvelope(WrapperQueries::kAttributes, "Brightness Threshold", 0, &sort->m_brightnessThreshold);
        sort->m_direction = m_direction;
    }
}

bool FwdDataMoshPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerChoice(query, kLineGlitchDirectionChoice) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
