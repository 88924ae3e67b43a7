#include "Platform/Gpu/GlDevice.h"

// The device's pipeline half: state objects, input layouts and shaders.
namespace Halvenmark::Platform::Gpu {

HResult GlDevice::CreateBlendState(const BlendDesc&, BlendState**) { return kErrorNotImplemented; }
HResult GlDevice::CreateDepthStencilState(const DepthStencilDesc&, DepthStencilState**) { return kErrorNotImplemented; }
HResult GlDevice::CreateRasterizerState(const RasterizerDesc&, RasterizerState**) { return kErrorNotImplemented; }
HResult GlDevice::CreateSamplerState(const SamplerDesc&, SamplerState**) { return kErrorNotImplemented; }
HResult GlDevice::CreateInputLayout(const InputElementDesc*, uint32_t, const ShaderModule&, InputLayout**)
{
    return kErrorNotImplemented;
}
HResult GlDevice::CreateVertexShader(const ShaderModule&, VertexShader**) { return kErrorNotImplemented; }
HResult GlDevice::CreateHullShader(const ShaderModule&, HullShader**) { return kErrorNotImplemented; }
HResult GlDevice::CreateDomainShader(const ShaderModule&, DomainShader**) { return kErrorNotImplemented; }
HResult GlDevice::CreateGeometryShader(const ShaderModule&, GeometryShader**) { return kErrorNotImplemented; }
HResult GlDevice::CreatePixelShader(const ShaderModule&, PixelShader**) { return kErrorNotImplemented; }
HResult GlDevice::CreateComputeShader(const ShaderModule&, ComputeShader**) { return kErrorNotImplemented; }

} // namespace Halvenmark::Platform::Gpu
