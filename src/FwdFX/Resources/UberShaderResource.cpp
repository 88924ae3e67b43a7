/*
 * Makes the uber-shader resource build Fwd::Shader objects, with or without a cache stream, and
 * marks the source of each as coming from outside before handing it back. The importer's
 * CreateResource is what brings this resource class into use.
 */
#include "FwdFX/Resources/UberShaderResource.h"

#include "Fwd/Shader.h"

namespace Halvenmark::FwdFX {

Fwd::Shader* UberShaderResource::CreateShaderWithVariants(const char* source, uint64_t length, Core::Stream& cache)
{
    auto* shader = new Fwd::Shader(source, length, cache);
    // A project's shader text compiles in a child process.
    shader->SetSourceFromOutside(true);
    return shader;
}

Fwd::Shader* UberShaderResource::CreateShader(const char* source, uint64_t length)
{
    auto* shader = new Fwd::Shader(source, length);
    shader->SetSourceFromOutside(true);
    return shader;
}

Core::Ref<FXBase::UberShaderResource> LoadUberShader::CreateResource()
{
    return Core::Ref<FXBase::UberShaderResource>(new UberShaderResource(this), Core::AdoptRef);
}

} // namespace Halvenmark::FwdFX
