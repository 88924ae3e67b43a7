#pragma once

#include <cstdint>

#include "Platform/Gpu/GpuObjects.h"
#include "Platform/Gpu/ShaderModule.h"
#include "Platform/Window/WindowTypes.h"

// The device: makes resources, views, state objects, shaders and queries,
// and owns the one immediate context that uses them.
namespace Halvenmark::Platform::Gpu {

// What CheckFormatSupport answers, as bits.
namespace FormatSupport {
constexpr uint32_t Buffer = 0x1;
constexpr uint32_t IaVertexBuffer = 0x2;
constexpr uint32_t IaIndexBuffer = 0x4;
constexpr uint32_t Texture2D = 0x20;
constexpr uint32_t Texture3D = 0x40;
constexpr uint32_t TextureCube = 0x80;
constexpr uint32_t ShaderLoad = 0x100;
constexpr uint32_t ShaderSample = 0x200;
constexpr uint32_t Mip = 0x1000;
constexpr uint32_t MipAutogen = 0x2000;
constexpr uint32_t RenderTarget = 0x4000;
constexpr uint32_t Blendable = 0x8000;
constexpr uint32_t DepthStencil = 0x10000;
constexpr uint32_t CpuLockable = 0x20000;
constexpr uint32_t MultisampleResolve = 0x40000;
constexpr uint32_t Display = 0x80000;
constexpr uint32_t MultisampleRenderTarget = 0x200000;
constexpr uint32_t MultisampleLoad = 0x400000;
constexpr uint32_t TypedUnorderedAccessView = 0x4000000;
} // namespace FormatSupport

class Device : public Object
{
public:
    virtual HResult CreateBuffer(const BufferDesc& desc, const SubresourceData* initialData, Buffer** buffer) = 0;
    // Initial data: one entry per subresource, mips of slice 0 first.
    virtual HResult CreateTexture2D(const Texture2DDesc& desc, const SubresourceData* initialData,
                                    Texture2D** texture) = 0;
    virtual HResult CreateTexture3D(const Texture3DDesc& desc, const SubresourceData* initialData,
                                    Texture3D** texture) = 0;

    // A null description views the whole resource in its own format.
    virtual HResult CreateShaderResourceView(Resource* resource, const ShaderResourceViewDesc* desc,
                                             ShaderResourceView** view) = 0;
    virtual HResult CreateRenderTargetView(Resource* resource, const RenderTargetViewDesc* desc,
                                           RenderTargetView** view) = 0;
    virtual HResult CreateDepthStencilView(Resource* resource, const DepthStencilViewDesc* desc,
                                           DepthStencilView** view) = 0;
    virtual HResult CreateUnorderedAccessView(Resource* resource, const UnorderedAccessViewDesc* desc,
                                              UnorderedAccessView** view) = 0;

    virtual HResult CreateBlendState(const BlendDesc& desc, BlendState** state) = 0;
    virtual HResult CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState** state) = 0;
    virtual HResult CreateRasterizerState(const RasterizerDesc& desc, RasterizerState** state) = 0;
    virtual HResult CreateSamplerState(const SamplerDesc& desc, SamplerState** state) = 0;

    // The vertex shader's module says where each semantic is read.
    virtual HResult CreateInputLayout(const InputElementDesc* elements, uint32_t count,
                                      const ShaderModule& vertexShader, InputLayout** layout) = 0;
    virtual HResult CreateVertexShader(const ShaderModule& module, VertexShader** shader) = 0;
    virtual HResult CreateHullShader(const ShaderModule& module, HullShader** shader) = 0;
    virtual HResult CreateDomainShader(const ShaderModule& module, DomainShader** shader) = 0;
    virtual HResult CreateGeometryShader(const ShaderModule& module, GeometryShader** shader) = 0;
    virtual HResult CreatePixelShader(const ShaderModule& module, PixelShader** shader) = 0;
    virtual HResult CreateComputeShader(const ShaderModule& module, ComputeShader** shader) = 0;

    virtual HResult CreateQuery(const QueryDesc& desc, Query** query) = 0;

    // The immediate context, with a new reference.
    virtual void GetImmediateContext(DeviceContext** context) = 0;
    virtual FeatureLevel GetFeatureLevel() const = 0;
    virtual HResult CheckFormatSupport(Format format, uint32_t* support) const = 0;
    virtual HResult CheckMultisampleQualityLevels(Format format, uint32_t sampleCount,
                                                  uint32_t* qualityLevels) const = 0;
    // kOk while the device works; the reason once it was lost.
    virtual HResult GetDeviceRemovedReason() const = 0;

    // Live objects made by this device (every kind, swap chains included):
    // each is reported with its kind and reference count. Returns how many.
    // Releasing the last reference of a device with live objects reports them
    // the same way; the device then stays until the last of them is gone.
    virtual uint32_t ReportLiveObjects() const = 0;
    virtual uint32_t GetLiveObjectCount() const = 0;
    // Objects made since the device was, for checks that a steady frame
    // creates nothing.
    virtual uint64_t GetCreatedObjectCount() const = 0;

    // For tests: from now on the device counts as lost with `reason`
    // (kErrorDeviceRemoved or kErrorDeviceReset); Present answers it.
    virtual void SetRemovedForTesting(HResult reason) = 0;
};

struct DeviceOptions
{
    // When set, the GL context comes from the window layer on this window
    // (swap chains then present to windows); otherwise the device is
    // headless (surfaceless EGL) and swap chains keep their images.
    WindowHandle window = nullptr;
};

// Opens a device on `adapter` (null: the default one) at feature level 11_0.
// Any of the out-parameters may be null.
HResult CreateDevice(Adapter* adapter, const DeviceOptions* options, Device** device,
                     FeatureLevel* featureLevel, DeviceContext** context);

} // namespace Halvenmark::Platform::Gpu
