#pragma once

#include "Core/Math/Matrix.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {

// Sets the context's world matrix to the emitter's local transform for the
// life of the object, then puts the caller's back. The emitters that replay
// caches and deformed meshes run their passes in their own local space.
class LocalWorld
{
public:
    LocalWorld(RenderContext& ctx, const Core::Matrix& local) : m_ctx(ctx), m_saved(ctx.m_worldMatrix)
    {
        m_ctx.m_worldMatrix = local;
        m_ctx.UpdateWorldMatrices();
    }
    ~LocalWorld()
    {
        m_ctx.m_worldMatrix = m_saved;
        m_ctx.UpdateWorldMatrices();
    }
    LocalWorld(const LocalWorld&) = delete;
    LocalWorld& operator=(const LocalWorld&) = delete;

private:
    RenderContext& m_ctx;
    Core::Matrix m_saved;
};

} // namespace Halvenmark::Fwd
