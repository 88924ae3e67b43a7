/*
 * Keeps up to kMaxPoints 2D points, with two envelopes for each: x at index 2i, y at 2i + 1.
 * AddPoint seeds both, GetEnvelopes hands out those in use, and UpdatePoints overwrites the points
 * with the envelopes' current values.
 */
#include "Scenegraph/Region2DNode.h"

namespace Halvenmark::Scenegraph {

int32_t Region2DNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (int32_t i = 0; i < m_numPoints * 2; ++i)
        AppendBounded<Core::Envelope>(out, capacity, count, &m_pointEnvelopes[i]);
    return count;
}

void Region2DNode::AddPoint(float x, float y)
{
    // A full region drops further points silently.
    if (m_numPoints >= kMaxPoints)
        return;
    const int32_t i = m_numPoints++;
    m_points[i] = Core::Vector2(x, y);
    for (int32_t axis = 0; axis < 2; ++axis)
    {
        Envelope& envelope = m_pointEnvelopes[i * 2 + axis];
        envelope.m_value = axis == 0 ? x : y;
        envelope.m_currentValue = envelope.m_value;
    }
}

void Region2DNode::UpdatePoints()
{
    for (int32_t i = 0; i < m_numPoints; ++i)
        m_points[i] = Core::Vector2(m_pointEnvelopes[i * 2].m_currentValue, m_pointEnvelopes[i * 2 + 1].m_currentValue);
}

} // namespace Halvenmark::Scenegraph
