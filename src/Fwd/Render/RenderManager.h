#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/System/Array.h"
#include "D3D11/StructuredBuffer.h"
#include "Scenegraph/BaseRenderManager.h"

namespace Halvenmark::D3D11 {
class TextureArray;
}

namespace Halvenmark::Fwd {

class RenderLayer;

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

    // --- render layers: what a layer reads of the manager (stand-in until
    // the manager's own members land) ---
    uint32_t GetMultisampleCount() { return 4; }
    bool m_linearSpaceLighting = false;
    Core::Array<RenderLayer*> m_renderLayers;
    Core::Ref<D3D11::StructuredBuffer> m_materialBuffer;
    bool m_highDynamicRange = false;
    bool m_motionBlur = false;
    bool m_deferredRendering = false;
    bool m_multisampling = false;
    bool m_framePrepared = false;
    bool m_pickingEnabled = false;
    // --- end render layers ---
};

} // namespace Halvenmark::Fwd
