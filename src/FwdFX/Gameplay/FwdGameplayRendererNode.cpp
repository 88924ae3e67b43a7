/*
 * Registers one integer switch, writes it to the engine node on each update as 0 or 1, and lets
 * AnswerSwitch try a query on it before the base class does.
 */
#include "FwdFX/Gameplay/FwdGameplayRendererNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdGameplayRendererNode::FwdGameplayRendererNode()
{
    AddIntProperty(WrapperQueries::kAttributes, "Debug Rendering", "1", &m_debugRendering);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FwdGameplayRendererNode::~FwdGameplayRendererNode() = default;

void FwdGameplayRendererNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    // Any nonzero value becomes 1, so 5 or -1 also arrives as 1.
    m_node.m_debugRendering = m_debugRendering != 0 ? 1 : 0;
}

bool FwdGameplayRendererNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerSwitch(query, {"Debug Rendering"}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
