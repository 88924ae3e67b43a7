/*
 * Feeds one number from a CSV table into the envelopes that link this modifier. Each application
 * updates the node's own envelopes, reads the cell they select and leaves the scaled number in
 * m_value for the base class to fold in.
 */
#include "Scenegraph/Modifiers/CSVModifierNode.h"

#include "Core/System/CSVTable.h"

namespace Halvenmark::Scenegraph {

int32_t CSVModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Envelope* e : {&m_readIndex, &m_rowIndex, &m_scale, &m_blendAmount})
        AppendBounded<Core::Envelope>(out, capacity, count, e);
    return count;
}

float CSVModifierNode::ReadCurrent() const
{
    if (!m_table)
        return 0.0f;
    // A read index of 2.6 selects 3; a negative one selects 0.
    const int32_t index = RoundedIndex(m_readIndex.m_currentValue);
    if (m_selectionMode == ColumnAndRow2D)
        return m_table->GetFloat(index, RoundedIndex(m_rowIndex.m_currentValue));
    return m_table->GetFloat(index);
}

void CSVModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                      float ownerLocalTime, int32_t alternateTime)
{
    const float local = alternateTime ? m_alternateLocalTime : m_frameLocalTime;
    // Started at 10 s and 2 s in, this is 12 with the flag, else 2.
    const float t = (m_flags & kSceneTimeFlag) ? StartTimeSeconds(*this) + local : local;
    UpdateEnvelopes(ctx, t, alternateTime);
    StoreValue(m_scale.m_currentValue * ReadCurrent());
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

} // namespace Halvenmark::Scenegraph
