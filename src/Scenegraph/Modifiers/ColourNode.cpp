/*
 * Holds a colour as four channel envelopes with a shared brightness and reads it out as four
 * floats.
 */
#include "Scenegraph/Modifiers/ColourNode.h"

#include <initializer_list>

namespace Halvenmark::Scenegraph {

ColourNode::ColourNode()
{
    Core::Envelope* channels[4] = {&m_colourR, &m_colourG, &m_colourB, &m_colourA};
    // The order is R, G, B, A, matching GetColour; the pointers refer to members of this same
    // node.
    for (int c = 0; c < 4; ++c)
        m_colour.m_channelEnvelopes[c] = channels[c];
}

int32_t ColourNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    const std::initializer_list<Core::Envelope*> envelopes = {&m_colourR, &m_colourG, &m_colourB,
                                                              &m_colourA, &m_colour,  &m_brightness};
    for (Core::Envelope* envelope : envelopes)
        AppendBounded(out, capacity, count, envelope);
    return count;
}

void ColourNode::GetColour(float out[4]) const
{
    // Brightness scales the colour but not alpha, and nothing is clamped: 0.75 at brightness 2
    // gives 1.5.
    const float brightness = m_brightness.m_currentValue;
    out[0] = m_colourR.m_currentValue * brightness;
    out[1] = m_colourG.m_currentValue * brightness;
    out[2] = m_colourB.m_currentValue * brightness;
    out[3] = m_colourA.m_currentValue;
}

} // namespace Halvenmark::Scenegraph
