/*
 * Blends pointer movement into one shared value, which each update drains towards 0.
 */
#include "Scenegraph/MousePickerNode.h"

#include <algorithm>

#include "Scenegraph/RenderContext.h"

namespace Halvenmark::Scenegraph {

void MousePickerNode::Update(RenderContext& ctx, BaseRenderManager* rm)
{
    Node::Update(ctx, rm);
    m_outputValue = std::max(0.0f, m_outputValue - ctx.m_timeStep);
}

void MousePickerNode::FollowPointer(float movement)
{
    // The weights sum to 1, so a value starting at 0 stays within 0.1.
    m_outputValue = 0.3f * std::clamp(movement, 0.0f, 0.1f) + 0.7f * m_outputValue;
}

} // namespace Halvenmark::Scenegraph
