#pragma once

#include <string>

#include "Core/Math/ExpressionParser.h"
#include "Scenegraph/Modifiers/BaseModifierNode.h"

namespace Halvenmark::Scenegraph {

// Evaluates a user's arithmetic expression over "Value0" to "Value3"; an
// empty or failing expression gives 0 and clears the valid flag.
class ExpressionModifierNode : public BaseModifierNode
{
public:
    ExpressionModifierNode();

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    // The expression's value at the envelopes' current values; sets the
    // valid flag.
    float EvaluateCurrent();

    std::string m_expression;
    uint8_t m_valid = 0;

    Envelope m_value0{"Value0", 0.0f};
    Envelope m_value1{"Value1", 0.0f};
    Envelope m_value2{"Value2", 0.0f};
    Envelope m_value3{"Value3", 0.0f};

private:
    // Kept between applications so that evaluating allocates nothing; its
    // variables are set afresh each time.
    Core::ExpressionParser m_parser;
};

} // namespace Halvenmark::Scenegraph
