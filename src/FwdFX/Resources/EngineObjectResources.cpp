#include "FwdFX/Resources/EngineObjectResources.h"

#include "Fwd/Render/BaseShader.h"

namespace Halvenmark::FwdFX {

ShaderResource::ShaderResource(FXBase::ResourceImporter* importer) : FXBase::Resource(importer) {}

ShaderResource::~ShaderResource() = default;

void ShaderResource::SetShaderInstance(Fwd::BaseShader* shader)
{
    m_shader.Reset(shader);
}

Fwd::BaseShader* ShaderInstanceOf(FXBase::Resource* resource)
{
    const auto* shader = dynamic_cast<const ShaderResource*>(resource);
    return shader ? shader->GetShaderInstance() : nullptr;
}

} // namespace Halvenmark::FwdFX
