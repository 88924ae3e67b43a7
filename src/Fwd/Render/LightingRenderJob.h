#pragma once

#include <cstdint>

#include "Core/System/Array.h"
#include "Fwd/Render/RenderJob.h"

namespace Halvenmark::D3D11 {
class StructuredBuffer;
}

namespace Halvenmark::Scenegraph {
class BaseNode;
}

namespace Halvenmark::Fwd {

class RenderLayer;

// A job of the render manager's lighting list: the tiled light evaluation
// calls it for every layer it lights and after every lighting-buffer
// generation. Both operations are empty here; lighting nodes fill them.
// The owning node creates the job with a back pointer to itself and clears
// that pointer when it goes, since the manager may still hold the job.
class LightingRenderJob : public RenderJob
{
public:
    explicit LightingRenderJob(Scenegraph::BaseNode* node = nullptr) : m_node(node) {}
    ~LightingRenderJob() override = default;

    // At the end of the tiled evaluation of each accepted layer.
    virtual void ApplyLighting(RenderContext& ctx, RenderManager* renderManager, RenderLayer* layer);
    // At the end of every lighting-buffer generation.
    virtual void EvaluateBufferLighting(D3D11::StructuredBuffer* lightingBuffer, RenderContext& ctx,
                                       RenderManager* renderManager, D3D11::StructuredBuffer* gbuffer,
                                       D3D11::StructuredBuffer* gcountBuffer, RenderLayer* layer, int32_t mode);

    // True when the job applies to `layer`: an empty list means every layer.
    bool AppliesToLayer(const RenderLayer* layer) const;

    // The layers the job lights; empty means all. The frame's reset empties it.
    Core::Array<RenderLayer*> m_layers;
    // The node that owns the job; null once that node is gone.
    Scenegraph::BaseNode* m_node = nullptr;
};

} // namespace Halvenmark::Fwd
