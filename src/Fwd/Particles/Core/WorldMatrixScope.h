#pragma once

#include "Core/Math/Matrix.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {

// Puts `world` into the context's world matrix (with its derived matrices)
// for the life of the object, then gives back the one it found, so that the
// node after this one sees the context as it was.
class WorldMatrixScope
{
public:
    WorldMatrixScope(RenderContext& ctx, const Core::Matrix& world) : m_ctx(ctx), m_saved(ctx.m_worldMatrix)
    {
        m_ctx.m_worldMatrix = world;
        m_ctx.UpdateWorldMatrices();
    }
    ~WorldMatrixScope()
    {
        m_ctx.m_worldMatrix = m_saved;
        m_ctx.UpdateWorldMatrices();
    }
    WorldMatrixScope(const WorldMatrixScope&) = delete;
    WorldMatrixScope& operator=(const WorldMatrixScope&) = delete;

private:
    RenderContext& m_ctx;
    Core::Matrix m_saved;
};

} // namespace Halvenmark::Fwd
