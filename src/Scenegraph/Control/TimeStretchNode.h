#pragma once

#include <cstdint>

#include "Scenegraph/Modifiers/BaseModifierNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Scenegraph {

// Re-times its children: their time becomes "Time Offset" plus either
// "Time" directly or the integral of "Speed" over the node's local time.
// The children render whatever the node's own activity.
class TimeStretchNode : public BaseModifierNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 47;
    // Steps of the full integral, and the largest forward step that is
    // added on instead.
    static constexpr float kIntegrationStep = 0.05f;
    static constexpr float kLargestIncrement = 0.1f;

    TimeStretchNode();

    uint32_t GetNodeTypeId() const override { return BaseModifierNode::GetNodeTypeId() * m_nodeTypeId; }
    void Render(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    void RenderSelf(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    void EvaluateSubtree(BaseNode* parent, TransformState& ctx) override;
    void EvaluatePath(TransformState& ctx, BaseNode** path, int32_t count, int32_t& index) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void UpdateEnvelopes(TransformState& ctx, float time, int32_t flag) override;
    bool ChildrenFollowActivity() override { return false; }
    void ApplyTimeRemap(TransformState& ctx, float time, float prevTime) override;

    // The integral of "Speed" from 0 to the local time (at most the node's
    // length), in steps of kIntegrationStep.
    float IntegrateSpeed(TransformState& ctx, float localTime);

    Envelope m_time{"Time", 0.0f};
    Envelope m_timeOffset{"Time Offset", 0.0f};
    Envelope m_speed{"Speed", 0.0f};
    Envelope m_enabledEnvelope{"Time Stretch Enabled", 1.0f};
    Envelope m_previousTimeOffset{"Previous Time Offset", 0.0f};
    // 0 integrates "Speed"; any other value takes "Time" directly.
    int32_t m_timeMode = 0;
    bool m_childrenKeepIncomingTime = false;
    // Set while the editor shows stretched times; kept for the editor.
    bool m_editorStretch = false;
    float m_lastIntegrationTime = 0.0f;
    float m_integratedTime = 0.0f;

private:
    // The node's own time step around Evaluate, shared by the traversals:
    // answers whether the node evaluated.
    bool EvaluateStretched(BaseNode* parent, TransformState& ctx, bool force);
};

} // namespace Halvenmark::Scenegraph
