#pragma once

#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Scenegraph {

// A level that rises at "Attack" while its key is held (or toggled on) and
// falls at "Decay" otherwise, per 1/60 s, within 0..1; the output is "Scale"
// x the level. A held key is reported every frame to keep it rising.
class KeyboardModifierNode : public SteppedModifierNode
{
public:
    enum KeyboardBehaviour : int32_t
    {
        Hold = 0,
        Toggle = 1,
    };

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    // A report of the key: counts once until the next frame step.
    void OnKey();

    float m_level = 0.0f;
    uint8_t m_keyDown = 0;
    uint8_t m_toggleState = 0;
    int32_t m_behaviour = Hold;

    Envelope m_scale{"Scale", 1.0f};
    Envelope m_attack{"Attack", 1.0f};
    Envelope m_decay{"Decay", 1.0f};

private:
    void Step(TransformState& ctx) override;
};

} // namespace Halvenmark::Scenegraph
