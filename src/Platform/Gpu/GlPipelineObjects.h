#pragma once

#include "Platform/Gpu/GlDevice.h"
#include "Platform/Gpu/GlProgramCache.h"
#include "Platform/Gpu/GlStateTranslation.h"

#include <vector>

// The GL side of state objects, input layouts and shaders. Each keeps its
// description and the GL values worked out from it when it was made, so
// binding one costs no translation.
namespace Halvenmark::Platform::Gpu {

class GlBlendState final : public GlChild<BlendState>
{
public:
    GlBlendState(GlDevice& device, const BlendDesc& desc);
    void GetDesc(BlendDesc* desc) const override { *desc = m_desc; }
    const GlBlendSettings& Settings() const { return m_settings; }

private:
    BlendDesc m_desc;
    GlBlendSettings m_settings;
};

class GlDepthStencilState final : public GlChild<DepthStencilState>
{
public:
    GlDepthStencilState(GlDevice& device, const DepthStencilDesc& desc);
    void GetDesc(DepthStencilDesc* desc) const override { *desc = m_desc; }
    const GlDepthStencilSettings& Settings() const { return m_settings; }

private:
    DepthStencilDesc m_desc;
    GlDepthStencilSettings m_settings;
};

class GlRasterizerState final : public GlChild<RasterizerState>
{
public:
    GlRasterizerState(GlDevice& device, const RasterizerDesc& desc);
    void GetDesc(RasterizerDesc* desc) const override { *desc = m_desc; }
    const GlRasterizerSettings& Settings() const { return m_settings; }

private:
    RasterizerDesc m_desc;
    GlRasterizerSettings m_settings;
};

// A GL sampler object with the description's parameters.
class GlSamplerState final : public GlChild<SamplerState>
{
public:
    GlSamplerState(GlDevice& device, const SamplerDesc& desc);
    void GetDesc(SamplerDesc* desc) const override { *desc = m_desc; }
    uint32_t GetName() const { return m_name; }

private:
    ~GlSamplerState() override;
    SamplerDesc m_desc;
    uint32_t m_name = 0;
};

// Makes a sampler object with the given parameters (also the pipeline's
// stand-in for an empty sampler slot).
uint32_t CreateGlSampler(const GlSamplerParams& params);

class GlInputLayout final : public GlChild<InputLayout>
{
public:
    GlInputLayout(GlDevice& device, std::vector<GlVertexAttribute> attributes);
    const std::vector<GlVertexAttribute>& Attributes() const { return m_attributes; }
    // Bit per GL attribute location the layout feeds.
    uint32_t LocationMask() const { return m_locationMask; }

private:
    std::vector<GlVertexAttribute> m_attributes;
    uint32_t m_locationMask = 0;
};

// What every shader stage object holds: its separable program and the
// table that says which register feeds each binding.
struct GlShaderProgram
{
    ShaderStage stage = ShaderStage::Vertex;
    std::shared_ptr<GlLinkedProgram> linked; // shared by shaders of one module
    // The GL program, linked at the first call where its link was put off;
    // 0 when that link failed.
    uint32_t Program() const { return linked ? linked->GetName() : 0; }
    std::vector<ShaderBinding> bindings;
    bool writesUavs = false; // has image or storage-buffer UAV bindings
};

template <typename Interface>
class GlShader final : public GlChild<Interface>
{
public:
    GlShader(GlDevice& device, const char* typeName, GlShaderProgram program)
        : GlChild<Interface>(device, typeName), m_program(std::move(program))
    {
    }
    const GlShaderProgram& Program() const { return m_program; }

private:
    ~GlShader() override;
    GlShaderProgram m_program;
};

// The program of any shader object (their interfaces share no base beyond
// DeviceChild, so the pipeline keeps the program records themselves).
const GlShaderProgram* ProgramOf(VertexShader* shader);
const GlShaderProgram* ProgramOf(HullShader* shader);
const GlShaderProgram* ProgramOf(DomainShader* shader);
const GlShaderProgram* ProgramOf(GeometryShader* shader);
const GlShaderProgram* ProgramOf(PixelShader* shader);
const GlShaderProgram* ProgramOf(ComputeShader* shader);

} // namespace Halvenmark::Platform::Gpu
