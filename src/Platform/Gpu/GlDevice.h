#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "Base/Ref.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/GlContextSource.h"
#include "Platform/Gpu/GlHeaders.h"
#include "Platform/Gpu/GlProgramCache.h"

namespace Halvenmark::Platform::Gpu {

class GlDeviceContext;

// What the adapter answers for its description until a device has opened.
inline constexpr const char* kGenericRendererName = "OpenGL";
// The first device's context tells the adapter the renderer's name
// (GL_RENDERER); later ones run on the same renderer.
void NoteRendererName(const std::string& name);
struct GlWorkarounds;

// What the device learnt about its GL context at start.
struct GlCaps
{
    std::string renderer;
    std::string version;
    GLint maxSamples = 1;
    GLint uniformBufferOffsetAlignment = 256;
    GLint storageBufferOffsetAlignment = 16;
    GLint textureBufferOffsetAlignment = 16;
    GLint maxTextureSize = 16384;
    GLint max3DTextureSize = 2048;
    GLint maxArrayLayers = 2048;
    // The most anisotropy a sampler is given (see SamplerAnisotropyLimit).
    float maxSamplerAnisotropy = 16.0f;
};

// The anisotropy limit for samplers on a renderer: the driver's own limit,
// except on software rasterisers, where anisotropic filtering costs many
// times the rest of a frame (a textured face seen at a grazing angle took
// about a second at 640 x 360) and samplers filter trilinearly instead.
// `override` (HM_GL_MAX_ANISOTROPY), when set, wins over both.
float SamplerAnisotropyLimit(const std::string& renderer, float driverLimit, const char* override);

class GlDevice final : public Device
{
public:
    // Takes over a context source whose context is current.
    static HResult Create(std::unique_ptr<GlContextSource> source, GlDevice** device);

    HResult CreateBuffer(const BufferDesc& desc, const SubresourceData* initialData, Buffer** buffer) override;
    HResult CreateTexture2D(const Texture2DDesc& desc, const SubresourceData* initialData,
                            Texture2D** texture) override;
    HResult CreateTexture3D(const Texture3DDesc& desc, const SubresourceData* initialData,
                            Texture3D** texture) override;
    HResult CreateShaderResourceView(Resource* resource, const ShaderResourceViewDesc* desc,
                                     ShaderResourceView** view) override;
    HResult CreateRenderTargetView(Resource* resource, const RenderTargetViewDesc* desc,
                                   RenderTargetView** view) override;
    HResult CreateDepthStencilView(Resource* resource, const DepthStencilViewDesc* desc,
                                   DepthStencilView** view) override;
    HResult CreateUnorderedAccessView(Resource* resource, const UnorderedAccessViewDesc* desc,
                                      UnorderedAccessView** view) override;

    // The pipeline half (state objects, input layouts, shaders) is defined in
    // GlDevicePipeline.cpp.
    HResult CreateBlendState(const BlendDesc& desc, BlendState** state) override;
    HResult CreateDepthStencilState(const DepthStencilDesc& desc, DepthStencilState** state) override;
    HResult CreateRasterizerState(const RasterizerDesc& desc, RasterizerState** state) override;
    HResult CreateSamplerState(const SamplerDesc& desc, SamplerState** state) override;
    HResult CreateInputLayout(const InputElementDesc* elements, uint32_t count, const ShaderModule& vertexShader,
                              InputLayout** layout) override;
    HResult CreateVertexShader(const ShaderModule& module, VertexShader** shader) override;
    HResult CreateHullShader(const ShaderModule& module, HullShader** shader) override;
    HResult CreateDomainShader(const ShaderModule& module, DomainShader** shader) override;
    HResult CreateGeometryShader(const ShaderModule& module, GeometryShader** shader) override;
    HResult CreatePixelShader(const ShaderModule& module, PixelShader** shader) override;
    HResult CreateComputeShader(const ShaderModule& module, ComputeShader** shader) override;

    HResult CreateQuery(const QueryDesc& desc, Query** query) override;

    void GetImmediateContext(DeviceContext** context) override;
    FeatureLevel GetFeatureLevel() const override { return FeatureLevel::Level11_0; }
    HResult CheckFormatSupport(Format format, uint32_t* support) const override;
    HResult CheckMultisampleQualityLevels(Format format, uint32_t sampleCount,
                                          uint32_t* qualityLevels) const override;
    HResult GetDeviceRemovedReason() const override { return m_removedReason; }
    uint32_t ReportLiveObjects() const override;
    uint32_t GetLiveObjectCount() const override;
    uint64_t GetCreatedObjectCount() const override { return m_createdCount.load(std::memory_order_relaxed); }
    void SetRemovedForTesting(HResult reason) override { m_removedReason = reason; }

    // ---- For the rest of the layer ---------------------------------------
    // Makes this device's context current when another device's is.
    void MakeCurrent()
    {
        if (s_current != this)
            MakeCurrentSlow();
    }
    // Another GL context was made current behind the devices' backs (a
    // probe, a window being presented to): the next MakeCurrent binds again.
    static void ForgetCurrent() { s_current = nullptr; }
    GlDeviceContext& GetContext() { return *m_context; }
    GlContextSource& GetContextSource() { return *m_source; }
    const GlCaps& GetCaps() const { return m_caps; }
    // Linked programs shared by the shaders made from one module.
    GlProgramCache& GetProgramCache() { return *m_programs; }
    // GL entry points the GL library does not export.
    void* GetProcAddress(const char* name) { return m_source->GetProcAddress(name); }

    void RegisterChild(DeviceChild* child);
    void UnregisterChild(DeviceChild* child);
    // The last outside reference to the context has gone.
    void OnContextUnreferenced();
    // Counts objects gone: GL forgets the bindings of deleted names and may
    // hand the names out again, so the pipeline drops its record of GL's
    // bindings whenever this moved.
    uint64_t GetReleaseCount() const { return m_releaseCount; }

private:
    explicit GlDevice(std::unique_ptr<GlContextSource> source);
    ~GlDevice() override;
    void OnFinalRelease() override;
    void MakeCurrentSlow();
    void ReadCaps();
    void DeleteIfUnused();
    uint32_t CountLiveLocked() const;

    static inline GlDevice* s_current = nullptr;

    std::unique_ptr<GlContextSource> m_source;
    GlCaps m_caps;
    std::unique_ptr<GlProgramCache> m_programs = std::make_unique<GlProgramCache>();
    GlDeviceContext* m_context = nullptr; // owned; its count is the callers' references
    HResult m_removedReason = kOk;
    mutable std::mutex m_childrenMutex;
    std::unordered_set<DeviceChild*> m_children;
    uint64_t m_releaseCount = 0; // render thread only
    std::atomic<uint64_t> m_createdCount{0};
    bool m_released = false;     // the last outside reference has gone
    bool m_destroying = false;   // deletion has begun
};

// The common part of every object a GlDevice makes: it registers with the
// device for leak reports and keeps the device (and its context) until the
// object itself goes.
template <typename Interface>
class GlChild : public Interface
{
public:
    GlChild(GlDevice& device, const char* typeName) : m_device(device), m_typeName(typeName)
    {
        device.RegisterChild(this);
    }
    ~GlChild() override { m_device.UnregisterChild(this); }

    void GetDevice(Device** device) override
    {
        m_device.AddRef();
        *device = &m_device;
    }
    const char* GetTypeName() const override { return m_typeName; }
    GlDevice& GetGlDevice() const { return m_device; }

private:
    GlDevice& m_device;
    const char* m_typeName;
};

} // namespace Halvenmark::Platform::Gpu
