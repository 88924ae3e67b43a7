/*
 * Lists the colour's envelopes and combines their current values into four floats.
 */
#include "Scenegraph/ColourNode.h"

#include <initializer_list>

namespace Halvenmark::Scenegraph {

int32_t ColourNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::Envelope* envelope : {&m_colourR, &m_colourG, &m_colourB, &m_colourA, &m_brightness})
        AppendBounded(out, capacity, count, envelope);
    return count;
}

void ColourNode::GetColour(float out[4]) const
{
    // Brightness scales the colour but not the alpha, and nothing is clamped: red 0.8 at
    // brightness 2 gives 1.6.
    const float brightness = m_brightness.m_currentValue;
    out[0] = m_colourR.m_currentValue * brightness;
    out[1] = m_colourG.m_currentValue * brightness;
    out[2] = m_colourB.m_currentValue * brightness;
    out[3] = m_colourA.m_currentValue;
}

} // namespace Halvenmark::Scenegraph
