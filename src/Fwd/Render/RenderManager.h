#pragma once

#include <cstdint>

#include "Scenegraph/BaseRenderManager.h"

namespace Halvenmark::D3D11 {
class TextureArray;
}

namespace Halvenmark::Fwd {

// The frame's render manager. It starts with what the shader binding reads
// of it; the passes, jobs and element lists join it with the frame drawing.
class RenderManager : public Scenegraph::BaseRenderManager
{
public:
    RenderManager() = default;
    ~RenderManager() override = default;

    // Shadow maps of forward-lit spot lights, one slice each (not owned).
    D3D11::TextureArray* m_forwardSpotShadowArray = nullptr;
    // Triangles captured into the scene-triangle buffer this frame.
    uint32_t m_sceneTriangleCount = 0;
    uint32_t m_viewportShadingMode = 0;
};

} // namespace Halvenmark::Fwd
