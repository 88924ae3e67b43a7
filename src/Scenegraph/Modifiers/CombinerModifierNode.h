/*
 * Holds the settings of a node that folds two envelope values into one, with the arithmetic in a
 * static function apart from the node's state.
 */
#pragma once

#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Scenegraph {

// Combines "Value 1" and "Value 2" by one of eight operations.
class CombinerModifierNode : public BaseModifierNode
{
public:
    enum CombinerOperation : int32_t
    {
        CombineAdd = 0,
        CombineAddSaturated = 1,
        CombineSubtract = 2,
        CombineSubtractSaturated = 3,
        CombineMultiply = 4,
        CombineMin = 5,
        CombineMax = 6,
        CombineDivide = 7,
    };

    CombinerModifierNode();

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    // Needs no node: the operation and both operands arrive as arguments.
    static float Combine(int32_t operation, float a, float b);

    // Kept as int32_t, so it can also hold numbers outside 0 to 7.
    int32_t m_combinerOperation = CombineAdd;
    Envelope m_value1{"Value 1", 0.0f};
    Envelope m_value2{"Value 2", 0.0f};
};

} // namespace Halvenmark::Scenegraph
