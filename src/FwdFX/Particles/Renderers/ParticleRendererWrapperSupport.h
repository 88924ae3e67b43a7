#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "FXBase/Document/Effect.h"
#include "FXBase/Resource/ImageResource.h"
#include "FXBase/Resource/Resource.h"
#include "FwdFX/Particles/Core/ParticleMaterialProperties.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::FXBase {
class DrawList;
struct Rect;
} // namespace Halvenmark::FXBase

// What the particle renderer wrappers share beyond the wrapper base: the
// compiled shader of a shader resource, the texture of an image, the names
// of properties several of them show, the scale curve of the point-like
// renderers, the answers about those properties and their common blend
// modes. Their envelope tables are the emitters' (EnvelopeBinding,
// BindNamedEnvelopes).
namespace Halvenmark::FwdFX::ParticleRendererWrappers {

// The compiled effect a shader resource holds; null when the property is
// empty, holds another kind of resource or its text did not compile.
inline Fwd::BaseShader* CompiledShader(FXBase::Resource* resource)
{
    auto* shader = dynamic_cast<ShaderResource*>(resource);
    return shader ? shader->GetShaderInstance() : nullptr;
}

// The user's compiled shader, or the renderer's built-in effect when the
// property is empty or its shader failed.
template <typename Renderer>
Fwd::BaseShader* ShaderOrBuiltIn(FXBase::Resource* resource, Renderer& renderer)
{
    Fwd::BaseShader* shader = CompiledShader(resource);
    return shader ? shader : renderer.GetBuiltInShader();
}

// The texture an image resource holds, of any kind; null for an empty
// property or another class of resource.
inline D3D11::Texture* TextureOf(FXBase::Resource* resource)
{
    const FXBase::Image* image = FXBase::ResourceCast<FXBase::Image>(resource);
    return image ? image->GetTexture() : nullptr;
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

// Binds each named envelope of the renderer, where it has one, to the
// "Attributes" property of the same name.
void BindAttributeEnvelopes(FXBase::Effect& wrapper, Scenegraph::BaseNode& renderer,
                            std::span<const char* const> names);

// The shader and texture resource classes, the "Min"/"Max" labels of
// "Screen Size Limits" and the curve preview of "Particle Scale Coeffs";
// false for any other property or query, so the caller answers it.
bool AnswerRendererQuery(FXBase::PropertyQuery& query);
// The fine step of "Screen Size Limits" on the renderers that size sprites
// on screen; false for any other property or query.
bool AnswerSizeLimitsStep(FXBase::PropertyQuery& query);

// "Particle Scale Coeffs" of the sprite renderers: the scale curve over a
// particle's life, then four size-randomisation coefficients no property
// declares. The engine node takes all eight every frame, since keys on the
// curve are not envelopes.
class ScaleCoefficients
{
public:
    static constexpr int32_t kCount = 8;

    // "Particle Scale Coeffs", four channels, in "Attributes".
    void Declare(FXBase::Effect& wrapper);
    void CopyTo(float (&target)[kCount]) const;
    // Draws the curve preview of "Particle Scale Coeffs"; nothing for any
    // other property.
    void DrawPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) const;

private:
    float m_values[kCount] = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
};

// The envelopes of "Screen Size Limits" on the renderers that show it.
inline constexpr EnvelopeBinding kSizeLimitBindings[] = {
    {WrapperQueries::kAttributes, kSizeLimits, 0, "Screen Size Min"},
    {WrapperQueries::kAttributes, kSizeLimits, 1, "Screen Size Max"},
};

// The renderers' common blend list.
inline constexpr WrapperQueries::Option kBlendModes[] = {{0, "Linear"}, {1, "Additive"}, {2, "Subtractive"},
                                                         {3, "Multiply"}, {4, "Max"},     {5, "Min"},
                                                         {6, "Screen"},   {7, "Light"}};
// Its first seven modes.
inline constexpr WrapperQueries::Option kLineBlendModes[] = {{0, "Linear"}, {1, "Additive"}, {2, "Subtractive"},
                                                             {3, "Multiply"}, {4, "Max"},     {5, "Min"},
                                                             {6, "Screen"}};

} // namespace Halvenmark::FwdFX::ParticleRendererWrappers
