#pragma once

#include <cstdint>

#include "Core/System/Array.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {

class Node;

// Bends a chain of scene nodes so that its end reaches a goal node. The
// chain runs from "Chain End" up through its parents to "Chain Start"; every
// update turns the chain's joints by a finite-difference descent on the
// distance between the end and the goal, writing the constants of their
// rotation envelopes, so one solve starts from where the last one stopped.
// Bones stay within their rotation limits.
class IKChainNode : public BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1831;

    // Descent steps per solve, one joint a step, end first.
    static constexpr int32_t kIterations = 100;
    // The end counts as at the goal within this distance.
    static constexpr float kGoalTolerance = 0.005f;
    // Half the span, in radians, over which each axis's slope is measured.
    static constexpr float kProbeAngle = 0.01f;
    // UpdateChain's count for the whole chain.
    static constexpr int32_t kWholeChain = -1;

    IKChainNode();
    ~IKChainNode() override;

    uint32_t GetNodeTypeId() const override { return BaseNode::GetNodeTypeId() * m_nodeTypeId; }
    void BuildTransformPaths(BaseNode* parent) override;
    void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    void Update(RenderContext& ctx, BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;

    // The chain between the linked start and end nodes, end first; empty
    // unless the end lies below the start.
    void BuildChain();
    // Brings chain[k] and every joint between it and the end up to date,
    // from the top down: envelopes at the context time, then the world
    // transform below the next joint up (the start below its own parent).
    void UpdateChain(TransformState& ctx, int32_t k);
    void Solve(TransformState& ctx);

    int32_t GetChainLength() const { return m_chain.GetCount(); }
    Node* GetChainNode(int32_t index) const
    {
        return index >= 0 && index < m_chain.GetCount() ? m_chain[index] : nullptr;
    }

    NodeInput m_chainStart{"Chain Start", Core::kSingleLinkInput};
    NodeInput m_chainEnd{"Chain End", Core::kSingleLinkInput};
    // Only the first link is the goal.
    NodeInput m_endGoal{"End Goal", Core::kManyLinkInput};

private:
    // Appends the path from the end up to (not including) from when the end
    // lies below it through transformable nodes.
    bool SearchBelow(BaseNode* from, const Node* end);
    // One descent step on the joint: heading, pitch and bank in turn.
    void StepJoint(TransformState& ctx, int32_t joint, const Core::Vector3& goal);
    float DistanceToGoal(const Core::Vector3& goal) const;

    Core::Array<Node*> m_chain;
};

} // namespace Halvenmark::Scenegraph
