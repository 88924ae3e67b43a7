#pragma once

#include "Fwd/ObjectDeformContext.h"
#include "Scenegraph/RenderContext.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Fwd {

// The surface being drawn: four material factors and the texture of each
// slot as the slot resolution found it this frame.
struct SurfaceRecord
{
    static constexpr int kTextureSlotCount = 8;

    float m_factors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    D3D11::Texture* m_textures[kTextureSlotCount] = {};
};

// The render core's context: the scene-graph context first, so every
// scene-graph operation takes it, then the deform context and the surface.
class RenderContext : public Scenegraph::RenderContext
{
public:
    RenderContext() { m_objectDeformContext.Reset(); }

    ObjectDeformContext m_objectDeformContext;
    SurfaceRecord m_surface;
};

} // namespace Halvenmark::Fwd
