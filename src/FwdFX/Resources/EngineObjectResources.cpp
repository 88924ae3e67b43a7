#include "FwdFX/Resources/EngineObjectResources.h"

#include "D3D11/RenderTarget.h"
#include "Fwd/Render/BaseShader.h"

namespace Halvenmark::FwdFX {

ShaderResource::ShaderResource(FXBase::ResourceImporter* importer) : FXBase::Resource(importer) {}

ShaderResource::~ShaderResource() = default;

void ShaderResource::SetShaderInstance(Fwd::BaseShader* shader)
{
    m_shader.Reset(shader);
}

RenderTargetResource::RenderTargetResource(FXBase::ResourceImporter* importer) : FXBase::Resource(importer) {}

RenderTargetResource::~RenderTargetResource() = default;

void RenderTargetResource::SetRenderTarget(D3D11::RenderTarget* target)
{
    m_target.Reset(target);
}

Fwd::BaseShader* ShaderInstanceOf(FXBase::Resource* resource)
{
    const auto* shader = dynamic_cast<const ShaderResource*>(resource);
    return shader ? shader->GetShaderInstance() : nullptr;
}

D3D11::RenderTarget* RenderTargetOf(FXBase::Resource* resource)
{
    const auto* target = dynamic_cast<const RenderTargetResource*>(resource);
    return target ? target->GetRenderTarget() : nullptr;
}

} // namespace Halvenmark::FwdFX
