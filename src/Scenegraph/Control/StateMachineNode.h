#pragma once

#include <cstdint>
#include <string>

#include "Core/System/Array.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {

// An event of a state: it fires while it is active, in range and its
// "Activate" value is above one half.
class StateMachineEventNode : public BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2063;

    uint32_t GetNodeTypeId() const override { return BaseNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Envelope m_activate{"Activate", 0.0f};
};

// One alternative of a state machine: its children are the content shown
// while it is current, and its "Incoming Events" name the events that lead
// to it.
class StateMachineStateNode : public BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2069;

    StateMachineStateNode();

    uint32_t GetNodeTypeId() const override { return BaseNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;

    // The first child event, in child order, that fires at the context's
    // time; null when none does.
    StateMachineEventNode* FindFiredEvent(const TransformState& ctx) const;
    bool HasIncomingEvent(const StateMachineEventNode* event) const;

    std::string m_name;
    NodeInput m_incomingEvents{"Incoming Events", Core::kManyLinkInput};
};

// Switches between its state children on events: at most one transition a
// frame, to the first state that lists the event fired in the current one.
// Only the current state renders and is searched for cameras.
class StateMachineNode : public BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2053;

    uint32_t GetNodeTypeId() const override { return BaseNode::GetNodeTypeId() * m_nodeTypeId; }
    void RenderChildren(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    void SubmitRenderJobs(RenderContext& ctx, BaseRenderManager* rm) override;
    void FindActiveCamera(float time, BaseCameraNode*& best, const void* owner) override;

    void UpdateState(const TransformState& ctx);
    // The active state children in child order; a change of their number
    // leaves the machine without a current state.
    void RebuildStateList();
    void Reset() { m_currentState = -1; }
    // "" without a current state.
    std::string GetCurrentStateName();
    StateMachineStateNode* GetCurrentState() const;

    int32_t m_currentState = -1;
    Core::Array<StateMachineStateNode*> m_states;
};

} // namespace Halvenmark::Scenegraph
