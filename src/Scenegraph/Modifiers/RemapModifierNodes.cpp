// The modifiers that compute their value from their own envelopes or from
// another node's envelope, without state from frame to frame.

#include <algorithm>
#include <cmath>

#include "Scenegraph/Modifiers/CombinerModifierNode.h"
#include "Scenegraph/Modifiers/ExtractorModifierNode.h"
#include "Scenegraph/Modifiers/GradientRemapModifierNode.h"
#include "Scenegraph/Modifiers/LimiterModifierNode.h"
#include "Scenegraph/Modifiers/QuantiseModifierNode.h"
#include "Scenegraph/Modifiers/RangeRemapModifierNode.h"
#include "Scenegraph/Modifiers/TableModifierNode.h"
#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::Scenegraph {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

// Marks an envelope's input as a connector shown on the node.
void ShowConnector(Envelope& envelope)
{
    envelope.m_input.m_flag = 1;
}

// The fold over the comma operator appends from left to right, so the argument order becomes the
// order in out. ExtractorModifierNode picks an envelope by its index in such a list, so reordering
// the arguments of a caller changes what an extractor reads.
template <typename... Envelopes>
int32_t ListEnvelopes(Core::Envelope** out, int32_t capacity, Envelopes*... envelopes)
{
    int32_t count = 0;
    (AppendBounded<Core::Envelope>(out, capacity, count, envelopes), ...);
    return count;
}

} // namespace

// --- table

int32_t TableModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return ListEnvelopes(out, capacity, &m_valueEnvelope, &m_blendAmount);
}

// Ranges are half open, so where two rows meet the boundary belongs to the row that starts there.
// A row 0 to 10 mapped onto 100 to 200 turns 2.5 into 0.25 * 100 + 100 = 125. A row whose start is
// not below its end holds no value, which also keeps the division away from zero. NaN fails every
// comparison and is returned as it came.
float TableModifierNode::Map(float x) const
{
    for (int32_t i = 0; i < m_rows.GetCount(); ++i)
    {
        const Row& row = m_rows[i];
        if (row.inStart <= x && x < row.inEnd)
            return (x - row.inStart) / (row.inEnd - row.inStart) * (row.outEnd - row.outStart) + row.outStart;
    }
    return x;
}

void TableModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                        float ownerLocalTime, int32_t alternateTime)
{
    // Without flag bit 0 the table's envelopes are brought up to date at the
    // bare local time, as they always have been.
    const float local = alternateTime ? m_alternateLocalTime : m_frameLocalTime;
    const float t = (m_flags & 1u) ? LastEvaluatedTime(alternateTime) : local;
    // Has to come before Map, which works on the current value this call refreshes.
    UpdateEnvelopes(ctx, t, alternateTime);
    StoreValue(Map(m_valueEnvelope.m_currentValue));
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

// --- combiner

CombinerModifierNode::CombinerModifierNode()
{
    // Both operands get a connector; the blend amount keeps the flag its input came with.
    ShowConnector(m_value1);
    ShowConnector(m_value2);
}

int32_t CombinerModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return ListEnvelopes(out, capacity, &m_value1, &m_value2, &m_blendAmount);
}

// The saturated forms clamp to 0 .. 1, so 0.7 + 0.6 gives 1 and 0.2 - 0.5 gives 0, while the plain
// forms keep 1.3 and -0.3. An operation outside the listed ones gives 0.
float CombinerModifierNode::Combine(int32_t operation, float a, float b)
{
    switch (operation)
    {
    case CombineAdd: return a + b;
    case CombineAddSaturated: return std::clamp(a + b, 0.0f, 1.0f);
    case CombineSubtract: return a - b;
    case CombineSubtractSaturated: return std::clamp(a - b, 0.0f, 1.0f);
    case CombineMultiply: return a * b;
    case CombineMin: return std::min(a, b);
    case CombineMax: return std::max(a, b);
    // A zero or NaN divisor gives 0; a tiny divisor of either sign still divides.
    case CombineDivide: return std::fabs(b) > 0.0f ? a / b : 0.0f;
    default: return 0.0f;
    }
}

void CombinerModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                           float ownerLocalTime, int32_t alternateTime)
{
    UpdateOwnEnvelopes(ctx, alternateTime);
    StoreValue(Combine(m_combinerOperation, m_value1.m_currentValue, m_value2.m_currentValue));
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

// --- extractor

int32_t ExtractorModifierNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_sourceNode);
    // The base class writes behind this node's own input, so it gets the advanced pointer and only
    // the room that is left.
    return count + BaseNode::GetInputs(out + count, capacity - count);
}

int32_t ExtractorModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return ListEnvelopes(out, capacity, &m_scale, &m_offset, &m_blendAmount);
}

// The first link that is not null decides. If that node is not a scenegraph BaseNode the cast
// gives null, and later links are not tried.
BaseNode* ExtractorModifierNode::GetSourceNode() const
{
    for (int32_t i = 0; i < m_sourceNode.GetNumNodes(); ++i)
    {
        if (Core::BaseNode* node = m_sourceNode.GetNode(i))
            return dynamic_cast<BaseNode*>(node);
    }
    return nullptr;
}

void ExtractorModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                            float ownerLocalTime, int32_t alternateTime)
{
    UpdateOwnEnvelopes(ctx, alternateTime);
    // Stays 0 without an active source or a usable envelope at the index, so the stored value is
    // then the offset alone.
    float v = 0.0f;
    BaseNode* source = GetSourceNode();
    if (source && source->HasActiveFlag())
    {
        Core::Envelope* envelopes[kMaxSourceEnvelopes];
        const int32_t count = source->GetEnvelopes(envelopes, kMaxSourceEnvelopes);
        // As unsigned, a negative index becomes huge (-1 turns into 4294967295), so the single
        // comparison below rejects it too. The count is clamped to the array size there, so no
        // index can reach past the local array.
        const auto index = static_cast<uint32_t>(m_sourceEnvelopeIndex);
        if (index < static_cast<uint32_t>(std::clamp(count, 0, kMaxSourceEnvelopes)) && envelopes[index])
        {
            const Core::Envelope* chosen = envelopes[index];
            // Angle envelopes hold radians and are read out in degrees: 1.5708 becomes about 90
            // before scale and offset apply.
            v = chosen->m_isAngle ? static_cast<float>(chosen->m_currentValue * kDegreesPerRadian)
                                  : chosen->m_currentValue;
        }
    }
    StoreValue(m_scale.m_currentValue * v + m_offset.m_currentValue);
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

// --- range remap

RangeRemapModifierNode::RangeRemapModifierNode()
{
    ShowConnector(m_valueEnvelope);
}

int32_t RangeRemapModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return ListEnvelopes(out, capacity, &m_valueEnvelope, &m_blendAmount, &m_inLower, &m_inUpper, &m_outLower,
                         &m_outUpper);
}

// With input 10 to 20 and output 0 to 4, a value of 15 gives t = 0.5 and the result 2; 25 is
// clamped to t = 1 and gives 4. The output bounds may run downwards.
float RangeRemapModifierNode::Remap(float value, float inLower, float inUpper, float outLower, float outUpper)
{
    const float d = inUpper - inLower;
    float t = 0.0f;
    // The width is tested by its size, so a reversed input range still divides. A range narrower
    // than this keeps t at 0 and yields the lower output bound whatever the value.
    if (std::fabs(d) > 0.00001f)
        t = std::clamp((value - inLower) / d, 0.0f, 1.0f);
    return (outUpper - outLower) * t + outLower;
}

void RangeRemapModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                             float ownerLocalTime, int32_t alternateTime)
{
    UpdateOwnEnvelopes(ctx, alternateTime);
    StoreValue(Remap(m_valueEnvelope.m_currentValue, m_inLower.m_currentValue, m_inUpper.m_currentValue,
                     m_outLower.m_currentValue, m_outUpper.m_currentValue));
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

// --- gradient remap

GradientRemapModifierNode::GradientRemapModifierNode()
{
    ShowConnector(m_valueEnvelope);
}

int32_t GradientRemapModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return ListEnvelopes(out, capacity, &m_valueEnvelope, &m_blendAmount);
}

void GradientRemapModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                                float ownerLocalTime, int32_t alternateTime)
{
    UpdateOwnEnvelopes(ctx, alternateTime);
    // Clamping first means values beyond the ends read the gradient's end positions: 1.7 is looked
    // up at 1.
    StoreValue(m_gradient.Evaluate(std::clamp(m_valueEnvelope.m_currentValue, 0.0f, 1.0f)));
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

// --- limiter

LimiterModifierNode::LimiterModifierNode()
{
    ShowConnector(m_valueEnvelope);
}

int32_t LimiterModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return ListEnvelopes(out, capacity, &m_valueEnvelope, &m_blendAmount, &m_lowerLimit, &m_upperLimit);
}

// Crossed limits are allowed and the lower one is tested first: with lower 5 and upper 2, a value
// of 3 gives 5 and a value of 6 gives 2. std::clamp would be undefined for such limits.
float LimiterModifierNode::Limit(float value, float lower, float upper)
{
    if (value < lower)
        return lower;
    if (value > upper)
        return upper;
    return value;
}

void LimiterModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                          float ownerLocalTime, int32_t alternateTime)
{
    UpdateOwnEnvelopes(ctx, alternateTime);
    StoreValue(Limit(m_valueEnvelope.m_currentValue, m_lowerLimit.m_currentValue, m_upperLimit.m_currentValue));
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

// --- quantise

QuantiseModifierNode::QuantiseModifierNode()
{
    ShowConnector(m_valueEnvelope);
}

int32_t QuantiseModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    return ListEnvelopes(out, capacity, &m_valueEnvelope, &m_blendAmount, &m_quantiseScale);
}

float QuantiseModifierNode::Quantise(float value, float scale, int32_t mode)
{
    // Written as a negated comparison so that a NaN scale is caught along with zero and negative
    // ones.
    if (!(scale > 0.0f))
        return value;
    // Rounded in floating point, never through an int: NaN and huge
    // quotients stay defined.
    float q = value / scale;
    switch (mode)
    {
    case Nearest:
    {
        // The remainder g keeps the sign of q, and only the positive side includes the half, so
        // ties go upwards. With scale 2, a value of 7 gives q = 3.5 and the result 8, while -7
        // gives q = -3.5 and the result -6; std::round would give -8.
        const float k = std::trunc(q);
        const float g = q - k;
        q = g >= 0.5f ? k + 1.0f : (g < -0.5f ? k - 1.0f : k);
        break;
    }
    // Rounds towards negative infinity, not towards zero: -7 with scale 2 becomes -8, where
    // Ceiling gives -6.
    case Floor: q = std::floor(q); break;
    case Ceiling: q = std::ceil(q); break;
    // An unknown mode leaves the quotient unrounded, so the value comes back apart from float
    // rounding.
    default: break;
    }
    return q * scale;
}

void QuantiseModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                           float ownerLocalTime, int32_t alternateTime)
{
    UpdateOwnEnvelopes(ctx, alternateTime);
    StoreValue(Quantise(m_valueEnvelope.m_currentValue, m_quantiseScale.m_currentValue, m_quantiseMode));
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

// --- quantise time

void QuantiseTimeModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode*, Core::Envelope* envelope, float,
                                               int32_t alternateTime)
{
    // Runs ahead of the early return, so the node's own envelopes are updated even when there is
    // nothing to snap.
    UpdateOwnEnvelopes(ctx, alternateTime);
    if (!envelope || !(m_step > 0.0f))
        return;
    // Division and multiplication run in double, and the result is narrowed to float once at the
    // end.
    const double step = m_step;
    // With step 0.5, 2.7 becomes 2.5 and -0.2 becomes -0.5. The result goes straight into the
    // target, with neither StoreValue nor the base class involved.
    envelope->m_currentValue = static_cast<float>(std::floor(envelope->m_currentValue / step) * step);
}

} // namespace Halvenmark::Scenegraph
