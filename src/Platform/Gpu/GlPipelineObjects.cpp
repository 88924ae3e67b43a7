#include "Platform/Gpu/GlPipelineObjects.h"

#include "Platform/Gpu/GlHeaders.h"

#include <algorithm>

namespace Halvenmark::Platform::Gpu {

GlBlendState::GlBlendState(GlDevice& device, const BlendDesc& desc)
    : GlChild<BlendState>(device, "BlendState"), m_desc(desc), m_settings(TranslateBlend(desc))
{
}

GlDepthStencilState::GlDepthStencilState(GlDevice& device, const DepthStencilDesc& desc)
    : GlChild<DepthStencilState>(device, "DepthStencilState"), m_desc(desc), m_settings(TranslateDepthStencil(desc))
{
}

GlRasterizerState::GlRasterizerState(GlDevice& device, const RasterizerDesc& desc)
    : GlChild<RasterizerState>(device, "RasterizerState"), m_desc(desc), m_settings(TranslateRasterizer(desc))
{
}

uint32_t CreateGlSampler(const GlSamplerParams& p)
{
    GLuint name = 0;
    glCreateSamplers(1, &name);
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(p.minFilter));
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(p.magFilter));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, static_cast<GLint>(p.wrapS));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, static_cast<GLint>(p.wrapT));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_R, static_cast<GLint>(p.wrapR));
    glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY, p.maxAnisotropy);
    glSamplerParameteri(name, GL_TEXTURE_COMPARE_MODE, p.compare ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
    glSamplerParameteri(name, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(p.compareFunc));
    glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, p.lodBias);
    glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, p.minLod);
    glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, p.maxLod);
    glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, p.border);
    return name;
}

namespace {

GlSamplerParams LimitedSampler(const GlDevice& device, const SamplerDesc& desc)
{
    GlSamplerParams params = TranslateSampler(desc);
    params.maxAnisotropy = std::min(params.maxAnisotropy, device.GetCaps().maxSamplerAnisotropy);
    return params;
}

} // namespace

GlSamplerState::GlSamplerState(GlDevice& device, const SamplerDesc& desc)
    : GlChild<SamplerState>(device, "SamplerState"), m_desc(desc), m_name(CreateGlSampler(LimitedSampler(device, desc)))
{
}

GlSamplerState::~GlSamplerState()
{
    GetGlDevice().MakeCurrent();
    glDeleteSamplers(1, &m_name);
}

GlInputLayout::GlInputLayout(GlDevice& device, std::vector<GlVertexAttribute> attributes)
    : GlChild<InputLayout>(device, "InputLayout"), m_attributes(std::move(attributes))
{
    for (const GlVertexAttribute& a : m_attributes)
        m_locationMask |= 1u << a.location;
}

template <typename Interface>
GlShader<Interface>::~GlShader()
{
    // The program goes with its last holder (shaders of the same module
    // and the device's program cache); that may be this one.
    this->GetGlDevice().MakeCurrent();
    m_program.linked.reset();
}

template class GlShader<VertexShader>;
template class GlShader<HullShader>;
template class GlShader<DomainShader>;
template class GlShader<GeometryShader>;
template class GlShader<PixelShader>;
template class GlShader<ComputeShader>;

const GlShaderProgram* ProgramOf(VertexShader* s) { return s ? &static_cast<GlShader<VertexShader>*>(s)->Program() : nullptr; }
const GlShaderProgram* ProgramOf(HullShader* s) { return s ? &static_cast<GlShader<HullShader>*>(s)->Program() : nullptr; }
const GlShaderProgram* ProgramOf(DomainShader* s) { return s ? &static_cast<GlShader<DomainShader>*>(s)->Program() : nullptr; }
const GlShaderProgram* ProgramOf(GeometryShader* s) { return s ? &static_cast<GlShader<GeometryShader>*>(s)->Program() : nullptr; }
const GlShaderProgram* ProgramOf(PixelShader* s) { return s ? &static_cast<GlShader<PixelShader>*>(s)->Program() : nullptr; }
const GlShaderProgram* ProgramOf(ComputeShader* s) { return s ? &static_cast<GlShader<ComputeShader>*>(s)->Program() : nullptr; }

} // namespace Halvenmark::Platform::Gpu
