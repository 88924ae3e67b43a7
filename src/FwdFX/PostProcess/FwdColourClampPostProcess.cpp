/*
 * Declares two four-component limit colours and binds each component to its own envelope on the
 * engine node, eight in all. The default limits are 0 and 1 in every channel, alpha included.
 */
#include "FwdFX/PostProcess/FwdColourClampPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdColourClampPostProcess::FwdColourClampPostProcess() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    AddFloatProperty(WrapperQueries::kAttributes, kMinColour, "0,0,0,0", m_minColour);
    AddFloatProperty(WrapperQueries::kAttributes, kMaxColour, "1,1,1,1", m_maxColour);
    SetName(kTypeName);
}

FwdColourClampPostProcess::~FwdColourClampPostProcess() = default;

void FwdColourClampPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::ColourClampPostProcess& target =
        ChooseEngineNode<Fwd::ColourClampPostProcess>(engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // Both arrays run red, green, blue, alpha to match the component index given to the binding:
    // at c = 2 the third component of "Min Colour" drives m_minColourB.
    Scenegraph::Envelope* const minimum[4] = {&target.m_minColourR, &target.m_minColourG, &target.m_minColourB,
                                              &target.m_minColourA};
    Scenegraph::Envelope* const maximum[4] = {&target.m_maxColourR, &target.m_maxColourG, &target.m_maxColourB,
                                              &target.m_maxColourA};
    for (uint32_t c = 0; c < 4; ++c)
    {
        BindPropertyEnvelope(WrapperQueries::kAttributes, kMinColour, c, minimum[c]);
        BindPropertyEnvelope(WrapperQueries::kAttributes, kMaxColour, c, maximum[c]);
    }
    // Cleared on each update, so an effect set on this node earlier does not stay in place of the
    // built-in one.
    target.m_shader = nullptr;
}

bool FwdColourClampPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {kMinColour, kMaxColour}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
