#pragma once

#include <cstdint>

#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Scenegraph {

// Shows its children for "Retrigger Time" seconds after "Condition" rises
// above "Condition Threshold"; it cannot fire again until that time has run
// out. In the restart action the children's time starts from zero at the
// firing; in the make-visible action they see the node's local time.
class TriggerNode : public BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1741;

    enum TriggerAction : int32_t
    {
        Restart = 0,
        MakeVisible = 1,
    };

    TriggerNode();

    uint32_t GetNodeTypeId() const override { return BaseNode::GetNodeTypeId() * m_nodeTypeId; }
    void Render(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    void EvaluateSubtree(BaseNode* parent, TransformState& ctx) override;
    void EvaluatePath(TransformState& ctx, BaseNode** path, int32_t count, int32_t& index) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    bool ChildrenFollowActivity() override { return false; }
    void ApplyTimeRemap(TransformState& ctx, float time, float prevTime) override;

    // The firing rule and the rewrite of the children's time.
    void ApplyTrigger(TransformState& ctx);
    bool IsShowingChildren() const { return m_countdown >= 0.0f; }

    Envelope m_condition{"Condition", 0.0f};
    Envelope m_threshold{"Condition Threshold", 0.0f};
    Envelope m_retriggerTime{"Retrigger Time", 0.0f};
    // The scene time of the last firing.
    float m_triggerStartTime = 0.0f;
    // Seconds left to show the children; negative while idle.
    float m_countdown = -1.0f;
    int32_t m_triggerAction = Restart;
    bool m_keepIncomingTime = false;

private:
    // The node's own step: the time rule, Evaluate when active and the
    // hand-over of its time to the children.
    template <typename OwnStep>
    void RunOwnStep(TransformState& ctx, bool force, OwnStep ownStep);
};

} // namespace Halvenmark::Scenegraph
