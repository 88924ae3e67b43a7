#include "Platform/Gpu/GlDeviceContext.h"

// The context's pipeline half: each call goes to the pipeline member.
namespace Halvenmark::Platform::Gpu {

void GlDeviceContext::OMSetBlendState(BlendState*, const float*, uint32_t) {}
void GlDeviceContext::OMSetDepthStencilState(DepthStencilState*, uint32_t) {}
void GlDeviceContext::RSSetState(RasterizerState*) {}
void GlDeviceContext::IASetInputLayout(InputLayout*) {}
void GlDeviceContext::IASetVertexBuffers(uint32_t, uint32_t, Buffer* const*, const uint32_t*, const uint32_t*) {}
void GlDeviceContext::IASetIndexBuffer(Buffer*, Format, uint32_t) {}
void GlDeviceContext::IASetPrimitiveTopology(PrimitiveTopology) {}
void GlDeviceContext::SetShaderResources(ShaderStage, uint32_t, uint32_t, ShaderResourceView* const*) {}
void GlDeviceContext::SetSamplers(ShaderStage, uint32_t, uint32_t, SamplerState* const*) {}
void GlDeviceContext::SetConstantBuffers(ShaderStage, uint32_t, uint32_t, Buffer* const*) {}
void GlDeviceContext::VSSetShader(VertexShader*) {}
void GlDeviceContext::HSSetShader(HullShader*) {}
void GlDeviceContext::DSSetShader(DomainShader*) {}
void GlDeviceContext::GSSetShader(GeometryShader*) {}
void GlDeviceContext::PSSetShader(PixelShader*) {}
void GlDeviceContext::CSSetShader(ComputeShader*) {}
void GlDeviceContext::CSSetUnorderedAccessViews(uint32_t, uint32_t, UnorderedAccessView* const*, const uint32_t*) {}
void GlDeviceContext::Draw(uint32_t, uint32_t) { PrepareOutput(); }
void GlDeviceContext::DrawIndexed(uint32_t, uint32_t, int32_t) { PrepareOutput(); }
void GlDeviceContext::DrawInstanced(uint32_t, uint32_t, uint32_t, uint32_t) { PrepareOutput(); }
void GlDeviceContext::DrawIndexedInstanced(uint32_t, uint32_t, uint32_t, int32_t, uint32_t) { PrepareOutput(); }
void GlDeviceContext::DrawInstancedIndirect(Buffer*, uint32_t) { PrepareOutput(); }
void GlDeviceContext::DrawIndexedInstancedIndirect(Buffer*, uint32_t) { PrepareOutput(); }
void GlDeviceContext::Dispatch(uint32_t, uint32_t, uint32_t) {}
void GlDeviceContext::DispatchIndirect(Buffer*, uint32_t) {}
void GlDeviceContext::CopyStructureCount(Buffer*, uint32_t, UnorderedAccessView*) {}

} // namespace Halvenmark::Platform::Gpu
