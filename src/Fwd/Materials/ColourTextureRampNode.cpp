/*
 * Reports the ramp's selection position as its single envelope, without adding any from the base
 * class.
 */
#include "Fwd/Materials/ColourTextureRampNode.h"

namespace Halvenmark::Fwd {

int32_t ColourTextureRampNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_colourSelectionPosition);
    return count;
}

} // namespace Halvenmark::Fwd
