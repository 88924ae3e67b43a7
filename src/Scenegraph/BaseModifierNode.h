#pragma once

#include <cstdint>

#include "Scenegraph/BaseNode.h"
#include "Scenegraph/Envelope.h"

namespace Halvenmark::Scenegraph {

// Base of the nodes that drive other nodes' envelopes. A modifier family
// class computes m_value in its update and lets this base combine it with
// each connected envelope.
class BaseModifierNode : public BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 13;

    enum Operation : int32_t
    {
        Add = 0,
        Subtract = 1,
        Multiply = 2,
        Replace = 3,
    };
    enum UnitMode : int32_t
    {
        Plain = 0,
        Degrees = 1,
        // The value is beats per minute; envelopes receive the beat length.
        BeatsPerMinute = 2,
    };

    BaseModifierNode();

    uint32_t GetNodeTypeId() const override { return m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Keeps the modifier's local time on the scene timeline for this frame.
    void Update(RenderContext& ctx, BaseRenderManager* rm) override;

    virtual void ApplyToEnvelope(TransformState& ctx, BaseNode* node, Core::Envelope* envelope, float localTime,
                                 int32_t flag);

    static BaseModifierNode* AsModifier(Core::BaseNode* node)
    {
        return node && node->IsAKindOf(m_nodeTypeId) ? dynamic_cast<BaseModifierNode*>(node) : nullptr;
    }

    float m_value = 0.0f;
    int32_t m_operation = Add;
    int32_t m_unitMode = Plain;
    // Scene time minus the start time, stored by the update.
    float m_frameLocalTime = 0.0f;
    Envelope m_blendAmount{"Blend Amount", 1.0f};
};

} // namespace Halvenmark::Scenegraph
