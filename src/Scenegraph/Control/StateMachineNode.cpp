/*
 * Runs a state machine whose states are child nodes and whose events are children of those states.
 * SubmitRenderJobs evaluates the whole subtree and then calls UpdateState, which rebuilds the
 * state list, asks the current state for a fired event and moves to the first state that lists it.
 * RenderChildren and FindActiveCamera only read the outcome through GetCurrentState, so they show
 * the state chosen by the latest update.
 */
#include "Scenegraph/Control/StateMachineNode.h"

#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

// --- event

int32_t StateMachineEventNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::Envelope>(out, capacity, count, &m_activate);
    return count;
}

// --- state

StateMachineStateNode::StateMachineStateNode()
{
    m_incomingEvents.AddAllowedNodeType(StateMachineEventNode::m_nodeTypeId);
}

int32_t StateMachineStateNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_incomingEvents);
    return count + BaseNode::GetInputs(out + count, capacity - count);
}

StateMachineEventNode* StateMachineStateNode::FindFiredEvent(const TransformState& ctx) const
{
    // The context time is the machine's own local time here: its Evaluate
    // has run.
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        BaseNode* child = GetChild(i);
        if (!child || !child->IsAKindOf(StateMachineEventNode::m_nodeTypeId) || !child->HasActiveFlag())
            continue;
        auto* event = dynamic_cast<StateMachineEventNode*>(child);
        if (event && event->IsActiveAt(ctx.m_time) &&
            event->m_activate.m_currentValue > 0.5f)
            return event;
    }
    return nullptr;
}

bool StateMachineStateNode::HasIncomingEvent(const StateMachineEventNode* event) const
{
    for (int32_t i = 0; i < m_incomingEvents.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_incomingEvents.GetNode(i);
        // Events are matched by identity, so two events with equal settings remain distinct.
        if (node && node == event && node->IsAKindOf(StateMachineEventNode::m_nodeTypeId))
            return true;
    }
    return false;
}

// --- machine

void StateMachineNode::RebuildStateList()
{
    const int32_t previous = m_states.GetCount();
    m_states.Clear();
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        BaseNode* child = GetChild(i);
        if (!child || !child->IsAKindOf(StateMachineStateNode::m_nodeTypeId) || !child->HasActiveFlag())
            continue;
        if (auto* state = dynamic_cast<StateMachineStateNode*>(child))
            m_states.Add(state);
    }
    // With three states and m_currentState at 2, switching one state off leaves two; the counts
    // differ, the index is dropped and UpdateState starts again from the first state.
    if (m_states.GetCount() != previous)
        m_currentState = -1;
}

StateMachineStateNode* StateMachineNode::GetCurrentState() const
{
    return m_currentState >= 0 && m_currentState < m_states.GetCount() ? m_states[m_currentState] : nullptr;
}

// Asking for the name rebuilds the list and can therefore drop the current state; the name is then
// empty until UpdateState picks a state again.
std::string StateMachineNode::GetCurrentStateName()
{
    RebuildStateList();
    const StateMachineStateNode* state = GetCurrentState();
    return state ? state->m_name : std::string();
}

void StateMachineNode::UpdateState(const TransformState& ctx)
{
    RebuildStateList();
    // The start state's events are tested in this same call, so the machine can enter state 0 and
    // leave it within one update.
    if (m_currentState == -1 && m_states.GetCount() > 0)
        m_currentState = 0;
    const StateMachineStateNode* current = GetCurrentState();
    if (!current)
        return;
    const StateMachineEventNode* fired = current->FindFiredEvent(ctx);
    if (!fired)
        return;
    // Only the first fired event is looked up: if no state lists it, the machine stays where it
    // is, even when a later event fired too. Returning at the first match leaves the new state's
    // own events for the next update.
    for (int32_t i = 0; i < m_states.GetCount(); ++i)
    {
        if (m_states[i]->HasIncomingEvent(fired))
        {
            m_currentState = i;
            return;
        }
    }
}

void StateMachineNode::SubmitRenderJobs(RenderContext& ctx, BaseRenderManager*)
{
    // Every state and every event is evaluated, current or not, so that the
    // events of the current state hold this frame's values.
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        if (BaseNode* child = GetChild(i))
            child->EvaluateSubtree(this, ctx);
    }
    // Has to follow the loop; before it, the events would still hold the values of the previous
    // evaluation.
    UpdateState(ctx);
}

void StateMachineNode::RenderChildren(BaseNode*, RenderContext& ctx, BaseRenderManager* rm)
{
    if (!IsEnabled())
        return;
    // The disabled case returns before the push, so each push meets its pop.
    ctx.PushNode(this);
    if (StateMachineStateNode* state = GetCurrentState())
        state->Render(this, ctx, rm);
    ctx.PopNode();
}

void StateMachineNode::FindActiveCamera(float time, BaseCameraNode*& best, const void* owner)
{
    if (!IsEnabled())
    {
        BaseNode::FindActiveCamera(time, best, owner);
        return;
    }
    ConsiderAsCamera(time, best, owner);
    if (StateMachineStateNode* state = GetCurrentState())
        state->FindActiveCamera(time, best, owner);
}

} // namespace Halvenmark::Scenegraph
