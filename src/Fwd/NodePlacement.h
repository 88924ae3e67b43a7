#pragma once

#include "Core/System/BaseNode.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {

// Puts a node's world matrix and last frame's into the context, with the
// matrices derived from them, as a node does before it submits its draws.
inline void PlaceNodeInContext(RenderContext& ctx, const Core::BaseNode& node)
{
    ctx.m_worldMatrix = node.m_worldMatrix;
    ctx.m_prevWorldMatrix = node.m_prevWorldMatrix;
    ctx.UpdateWorldMatrices();
}

} // namespace Halvenmark::Fwd
