#pragma once

#include <cstdint>
#include <string>

#include "FXBase/Document/Effect.h"
#include "FXBase/Resource/Resource.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"
#include "Scenegraph/Graph/BaseNode.h"

// What the particle renderer wrappers share beyond the wrapper base: the
// compiled shader of a shader resource, the names of properties several of
// them show and their common blend modes. Their envelope tables are the
// emitters' (EnvelopeBinding, BindNamedEnvelopes).
namespace Halvenmark::FwdFX::ParticleRendererWrappers {

// The compiled effect a shader resource holds; null when the property is
// empty, holds another kind of resource or its text did not compile.
inline Fwd::BaseShader* CompiledShader(FXBase::Resource* resource)
{
    auto* shader = dynamic_cast<ShaderResource*>(resource);
    return shader ? shader->GetShaderInstance() : nullptr;
}

// The resource classes of the renderers' "Shader" and "Depth Sort Shader"
// (shaders) and "Texture" (images); false for any other property, so the
// caller answers it.
inline bool AppendShaderOrTextureClass(FXBase::PropertyQuery& query, const std::string& name)
{
    if (name == "Shader" || name == "Depth Sort Shader")
        query.m_resourceClassIds.push_back(WrapperQueries::kShaderResourceClassId);
    else if (name == "Texture")
        query.m_resourceClassIds.push_back(FXBase::kImageResourceClassId);
    else
        return false;
    return true;
}

// The properties several renderers show under these names.
inline constexpr const char* kScaleCoeffs = "Particle Scale Coeffs";
inline constexpr const char* kSizeLimits = "Screen Size Limits";

// The renderers' common blend list.
inline constexpr WrapperQueries::Option kBlendModes[] = {{0, "Linear"}, {1, "Additive"}, {2, "Subtractive"},
                                                         {3, "Multiply"}, {4, "Max"},     {5, "Min"},
                                                         {6, "Screen"},   {7, "Light"}};
// Its first seven modes.
inline constexpr WrapperQueries::Option kLineBlendModes[] = {{0, "Linear"}, {1, "Additive"}, {2, "Subtractive"},
                                                             {3, "Multiply"}, {4, "Max"},     {5, "Min"},
                                                             {6, "Screen"}};

} // namespace Halvenmark::FwdFX::ParticleRendererWrappers
