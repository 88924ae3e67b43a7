#pragma once

#include <cstdint>

#include "Platform/Gpu/GlHeaders.h"
#include "Platform/Gpu/GpuObjects.h"

namespace Halvenmark::Platform::Gpu {

class GlDevice;

// The context's pipeline half: state objects, input assembly, shader stages
// and their bindings, draws and dispatches. The context owns one and calls
// these hooks; the rest of its interface is the pipeline's own business.
class GlPipeline
{
public:
    explicit GlPipeline(GlDevice& device);
    ~GlPipeline();
    GlPipeline(const GlPipeline&) = delete;
    GlPipeline& operator=(const GlPipeline&) = delete;

    // Unbinds every pipeline object and returns every state to its default.
    void ClearState();
    // The context changed fixed-function GL state behind the pipeline's back
    // (scissor test, colour/depth/stencil write masks, rasteriser discard,
    // framebuffer sRGB...): apply the current state objects again before the
    // next draw.
    void InvalidateGlState();
    // Unordered-access views for the pixel stage (bound with the targets).
    void SetPixelUnorderedAccessViews(uint32_t startSlot, uint32_t count, UnorderedAccessView* const* views,
                                      const uint32_t* initialCounts);

private:
    GlDevice& m_device;
};

} // namespace Halvenmark::Platform::Gpu
