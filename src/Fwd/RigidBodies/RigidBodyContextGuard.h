#pragma once

#include "Core/Math/Matrix.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {

// The context values a rigid-body pass changes (world and previous world,
// local time, time step), given back when the pass ends.
class RigidBodyContextGuard
{
public:
    explicit RigidBodyContextGuard(RenderContext& ctx)
        : m_ctx(ctx), m_world(ctx.m_worldMatrix), m_previousWorld(ctx.m_prevWorldMatrix), m_time(ctx.m_time),
          m_timeStep(ctx.m_timeStep)
    {
    }
    ~RigidBodyContextGuard()
    {
        m_ctx.m_worldMatrix = m_world;
        m_ctx.m_prevWorldMatrix = m_previousWorld;
        m_ctx.m_time = m_time;
        m_ctx.m_timeStep = m_timeStep;
        m_ctx.UpdateWorldMatrices();
    }
    RigidBodyContextGuard(const RigidBodyContextGuard&) = delete;
    RigidBodyContextGuard& operator=(const RigidBodyContextGuard&) = delete;

private:
    RenderContext& m_ctx;
    Core::Matrix m_world;
    Core::Matrix m_previousWorld;
    float m_time;
    float m_timeStep;
};

} // namespace Halvenmark::Fwd
