#pragma once

#include "Scenegraph/Modifiers/BaseModifierNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {

// Picks one of its linked modifiers by "Selected Index" and passes on that
// modifier's contribution (its own operation and blend acting on 0). An
// object node can also ask which linked node (a material) is selected.
class InputSelectorModifierNode : public BaseModifierNode
{
public:
    static constexpr uint32_t m_nodeTypeId = BaseModifierNode::m_nodeTypeId * 2111;

    uint32_t GetNodeTypeId() const override { return m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    // The node of the selected connection, or null beyond the links; no
    // activity or type test.
    Core::BaseNode* GetSelectedNode() const;
    // The connection index "Selected Index" picks (never below 0).
    int32_t GetSelectedIndex() const;

    NodeInput m_inputs{"Inputs", 1000};
    Envelope m_selectedIndex{"Selected Index", 0.0f};

private:
    // Collects the selected modifier's contribution; not listed.
    Envelope m_scratch;
};

} // namespace Halvenmark::Scenegraph
