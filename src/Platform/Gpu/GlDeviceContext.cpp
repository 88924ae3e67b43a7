#include "Platform/Gpu/GlDeviceContext.h"

namespace Halvenmark::Platform::Gpu {

GlDeviceContext::GlDeviceContext(GlDevice& device) : GlChild(device, "DeviceContext"), m_pipeline(device) {}
GlDeviceContext::~GlDeviceContext() = default;

void GlDeviceContext::OMSetRenderTargets(uint32_t, RenderTargetView* const*, DepthStencilView*) {}
void GlDeviceContext::OMSetRenderTargetsAndUnorderedAccessViews(uint32_t, RenderTargetView* const*, DepthStencilView*,
                                                                uint32_t, uint32_t, UnorderedAccessView* const*,
                                                                const uint32_t*) {}
void GlDeviceContext::OMGetRenderTargets(uint32_t, RenderTargetView**, DepthStencilView**) {}
void GlDeviceContext::RSSetViewports(uint32_t, const Viewport*) {}
void GlDeviceContext::RSGetViewports(uint32_t* count, Viewport*) { *count = 0; }
void GlDeviceContext::RSSetScissorRects(uint32_t, const ScissorRect*) {}
void GlDeviceContext::RSGetScissorRects(uint32_t* count, ScissorRect*) { *count = 0; }
void GlDeviceContext::ClearRenderTargetView(RenderTargetView*, const float*) {}
void GlDeviceContext::ClearDepthStencilView(DepthStencilView*, uint32_t, float, uint8_t) {}
void GlDeviceContext::ClearUnorderedAccessViewUint(UnorderedAccessView*, const uint32_t*) {}
void GlDeviceContext::ClearUnorderedAccessViewFloat(UnorderedAccessView*, const float*) {}
void GlDeviceContext::CopyResource(Resource*, Resource*) {}
void GlDeviceContext::CopySubresourceRegion(Resource*, uint32_t, uint32_t, uint32_t, uint32_t, Resource*, uint32_t,
                                            const Box*) {}
void GlDeviceContext::UpdateSubresource(Resource*, uint32_t, const Box*, const void*, uint32_t, uint32_t) {}
void GlDeviceContext::ResolveSubresource(Resource*, uint32_t, Resource*, uint32_t, Format) {}
void GlDeviceContext::GenerateMips(ShaderResourceView*) {}
HResult GlDeviceContext::Map(Resource*, uint32_t, MapType, uint32_t, MappedSubresource*) { return kErrorNotImplemented; }
void GlDeviceContext::Unmap(Resource*, uint32_t) {}
void GlDeviceContext::Begin(Query*) {}
void GlDeviceContext::End(Query*) {}
HResult GlDeviceContext::GetData(Query*, void*, uint32_t, uint32_t) { return kErrorNotImplemented; }
void GlDeviceContext::ClearState() { m_pipeline.ClearState(); }
void GlDeviceContext::Flush() {}
void GlDeviceContext::NoteGpuWrite(Resource*) {}
void GlDeviceContext::ApplyOutput() { m_outputDirty = false; }

} // namespace Halvenmark::Platform::Gpu
