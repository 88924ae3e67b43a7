/*
 * Exposes one envelope through the node's list and gates child rendering on that envelope's
 * current value.
 */
#include "Scenegraph/Graph/ExecuteChildrenNode.h"

namespace Halvenmark::Scenegraph {

int32_t ExecuteChildrenNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::Envelope>(out, capacity, count, &m_execute);
    return count;
}

void ExecuteChildrenNode::RenderChildren(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    // An enabled node at exactly 0.5 still skips its children, as at the initial 0.0.
    if (!IsEnabled() || m_execute.m_currentValue > 0.5f)
        BaseNode::RenderChildren(parent, ctx, rm);
}

} // namespace Halvenmark::Scenegraph
