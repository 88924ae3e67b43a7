#include "FwdFX/Resources/UberShaderResource.h"

#include "Fwd/Shader.h"

namespace Halvenmark::FwdFX {

Fwd::Shader* UberShaderResource::CreateShaderWithCache(const char* source, uint64_t length, Core::Stream& cache)
{
    return new Fwd::Shader(source, length, cache);
}

Fwd::Shader* UberShaderResource::CreateShader(const char* source, uint64_t length)
{
    return new Fwd::Shader(source, length);
}

Core::Ref<FXBase::UberShaderResource> LoadUberShader::CreateResource()
{
    return Core::Ref<FXBase::UberShaderResource>(new UberShaderResource(this), Core::AdoptRef);
}

} // namespace Halvenmark::FwdFX
