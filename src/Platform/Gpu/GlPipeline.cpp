#include "Platform/Gpu/GlPipeline.h"

#include "Platform/Gpu/GlDevice.h"

namespace Halvenmark::Platform::Gpu {

GlPipeline::GlPipeline(GlDevice& device) : m_device(device) {}

GlPipeline::~GlPipeline() = default;

void GlPipeline::ClearState() {}

void GlPipeline::InvalidateGlState() {}

void GlPipeline::SetPixelUnorderedAccessViews(uint32_t, uint32_t, UnorderedAccessView* const*, const uint32_t*) {}

} // namespace Halvenmark::Platform::Gpu
