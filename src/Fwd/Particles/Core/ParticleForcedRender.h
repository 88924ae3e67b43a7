#pragma once

#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"

namespace Halvenmark::Fwd {

// Whether the frame's render manager makes the particle nodes take part
// outside their time ranges.
inline bool IsForced(const RenderContext& ctx)
{
    return ctx.m_renderManager && ctx.m_renderManager->m_force;
}

} // namespace Halvenmark::Fwd
