#pragma once

#include "FXBase/Resource/UberShaderResource.h"

namespace Halvenmark::FwdFX {

// The plug-in's uber-shader resource: builds the engine's shader.
class UberShaderResource : public FXBase::UberShaderResource
{
public:
    using FXBase::UberShaderResource::UberShaderResource;

    Fwd::Shader* CreateShaderWithVariants(const char* source, uint64_t length, Core::Stream& cache) override;
    Fwd::Shader* CreateShader(const char* source, uint64_t length) override;
};

// The plug-in's uber-shader importer ("UberShader").
class LoadUberShader : public FXBase::LoadUberShader
{
public:
    LoadUberShader() = default;

    Core::Ref<FXBase::UberShaderResource> CreateResource() override;
};

} // namespace Halvenmark::FwdFX
