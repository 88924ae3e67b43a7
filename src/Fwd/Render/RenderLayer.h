#pragma once

#include <cstdint>

#include "Fwd/Render/CameraViewSet.h"

namespace Halvenmark::D3D11 {
class RenderTarget;
class StructuredBuffer;
class Texture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Scenegraph {
class BaseCameraNode;
}

namespace Halvenmark::Fwd {

class RenderContext;
class RenderManager;
class TiledVolumetricLighting;

// The render targets of one layer for one frame. It starts with what the
// shader binding reads of it; the targets, views and passes join it with
// the frame drawing.
class RenderLayer
{
public:
    RenderLayer() = default;
    virtual ~RenderLayer() = default;

    // The layer's depth as a texture shaders read, or null.
    D3D11::Texture* GetDepthTexture() const { return m_depthTexture; }

    // Order-independent transparency: per-pixel offsets and counts, the
    // accumulation counts, the samples and the transparent G-buffer (not
    // owned; any may be null).
    D3D11::Texture* m_oitOffsetCountTexture = nullptr;
    D3D11::Texture* m_oitAccumulationCountTexture = nullptr;
    D3D11::StructuredBuffer* m_oitSampleBuffer = nullptr;
    D3D11::StructuredBuffer* m_oitGBuffer = nullptr;
    D3D11::Texture* m_depthTexture = nullptr;

    // ---- What the render manager's pass loop uses of a layer (stand-in
    // until the layer's targets and passes land; replaced by them) ----
    virtual void Begin(RenderContext&, RenderManager*, int32_t, int32_t) {}
    virtual void End(RenderContext&, RenderManager*, int32_t) {}
    void PrepareTargets(RenderContext&) {}
    void PrepareComposition(RenderContext&) {}
    void ReleaseUsage()
    {
        if (m_usageRefCount > 0)
            --m_usageRefCount;
    }
    CameraViewSet m_viewSet;
    D3D11::RenderTarget* m_worldPositionTarget = nullptr;
    Scenegraph::BaseCameraNode* m_camera = nullptr;
    int32_t m_usageRefCount = 0;
    float m_compositionKey = 0.0f;
    bool m_allLayers = true;
    bool m_gbufferValid = true;
    bool m_deferred = false;
    TiledVolumetricLighting* m_volumetricLighting = nullptr;
    // ---- end of the pass-loop stand-in ----
};

} // namespace Halvenmark::Fwd
