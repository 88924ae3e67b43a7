#pragma once

#include "Scenegraph/Modifiers/BaseModifierNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {

// Reads the current value of one envelope of another node (angles in
// degrees), scaled by "Scale" and offset by "Offset".
class ExtractorModifierNode : public BaseModifierNode
{
public:
    // How many envelopes of the source are listed.
    static constexpr int32_t kMaxSourceEnvelopes = 1024;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    // The node of the first connection of "Source Node" that has one.
    BaseNode* GetSourceNode() const;

    // -1: none.
    int32_t m_sourceEnvelopeIndex = -1;
    NodeInput m_sourceNode{"Source Node", 1};
    Envelope m_scale{"Scale", 1.0f};
    Envelope m_offset{"Offset", 0.0f};
};

} // namespace Halvenmark::Scenegraph
