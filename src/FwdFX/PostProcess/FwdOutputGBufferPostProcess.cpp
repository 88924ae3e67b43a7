/*
 * Lets the user pick which G-buffer channel is output and passes that number to the engine node.
 * The constructor declares the channel and the shader, UpdateEngineNode copies both to the chosen
 * target after the base update, and QueryProperty supplies the channel list from the same table of
 * options.
 */
#include "FwdFX/PostProcess/FwdOutputGBufferPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace OutputGBufferWrapperDetail {

// In the order the list shows them; the values are the engine's channels.
constexpr WrapperQueries::Option kChannels[] = {
    {0, "Normal - World Space"},
    {1, "Normal - Camera Space"},
    {2, "Colour"},
    {3, "Specular Colour"},
    {4, "Depth - Camera Space"},
    {11, "Depth - Camera Space (Normalised)"},
    {5, "World Position"},
    {6, "Object Mask"},
    {7, "Object ID"},
    {8, "Material ID"},
    {9, "Object ID (False Colours)"},
    {10, "Material ID (False Colours)"},
};

// The channel number is not the list position: the sixth entry, the normalised depth, has the
// value 11, while 5 is the world position below it. Keep the numbers when reordering the list.
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{"Channel", kChannels}};

} // namespace OutputGBufferWrapperDetail

FwdOutputGBufferPostProcess::FwdOutputGBufferPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, false, false)
{
    AddIntProperty(WrapperQueries::kAttributes, "Channel", "0", &m_channel);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdOutputGBufferPostProcess::~FwdOutputGBufferPostProcess() = default;

void FwdOutputGBufferPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::BasePostProcessNode& target = FwdBaseModifier::ChooseEngineNode<Fwd::BasePostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    m_shaderProperty.Apply(target);
    // The shader suits any post-process node, but the channel exists on the output node alone, so
    // another kind keeps its own settings. The value is copied without a range check.
    if (auto* output = dynamic_cast<Fwd::OutputGBufferPostProcessNode*>(&target))
        output->m_channel = m_channel;
}

bool FwdOutputGBufferPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerShaderClass(query) ||
           WrapperQueries::AnswerChoice(query, OutputGBufferWrapperDetail::kChoices) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
