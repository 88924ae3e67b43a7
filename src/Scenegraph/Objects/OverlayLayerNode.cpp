/*
 * Lists the lights input ahead of the base node's inputs, which get the room left in the caller's
 * array.
 */
#include "Scenegraph/Objects/OverlayLayerNode.h"

namespace Halvenmark::Scenegraph {

OverlayLayerNode::~OverlayLayerNode() = default;

int32_t OverlayLayerNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectingLights);
    return count + BaseNode::GetInputs(out + count, capacity - count);
}

} // namespace Halvenmark::Scenegraph
