/*
 * Computes a node value from a text expression and four envelope values. ApplyToEnvelope updates
 * the envelopes first, because EvaluateCurrent reads their current values, and stores the result
 * before the base applies it.
 */
#include "Scenegraph/Modifiers/ExpressionModifierNode.h"

namespace Halvenmark::Scenegraph {

ExpressionModifierNode::ExpressionModifierNode()
{
    for (Envelope* e : {&m_value0, &m_value1, &m_value2, &m_value3})
        e->m_input.m_flag = 1;
}

int32_t ExpressionModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Envelope* e : {&m_value0, &m_value1, &m_value2, &m_value3, &m_blendAmount})
        AppendBounded<Core::Envelope>(out, capacity, count, e);
    return count;
}

float ExpressionModifierNode::EvaluateCurrent()
{
    // Cleared first, so both early returns leave it at 0 and a result of 0 can be told from a
    // failure.
    m_valid = 0;
    if (m_expression.empty())
        return 0.0f;
    // The evaluator sees only the four values, as a fresh one would: no
    // "Ans" or assignment survives from the last application.
    m_parser.ClearVariables();
    m_parser.SetVariable("Value0", m_value0.m_currentValue);
    m_parser.SetVariable("Value1", m_value1.m_currentValue);
    m_parser.SetVariable("Value2", m_value2.m_currentValue);
    m_parser.SetVariable("Value3", m_value3.m_currentValue);
    double result = 0.0;
    // On failure the result is not used, whatever the parser may have written to it.
    if (!m_parser.Evaluate(m_expression.c_str(), result))
        return 0.0f;
    m_valid = 1;
    return static_cast<float>(result);
}

void ExpressionModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                             float ownerLocalTime, int32_t alternateTime)
{
    UpdateOwnEnvelopes(ctx, alternateTime);
    StoreValue(EvaluateCurrent());
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

} // namespace Halvenmark::Scenegraph
