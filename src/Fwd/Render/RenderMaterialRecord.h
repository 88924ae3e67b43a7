#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"

namespace Halvenmark::D3D11 {
class Texture;
}
namespace Halvenmark::HalvenmarkResource {
struct SurfaceProperties;
}

namespace Halvenmark::Fwd {

// The material constants of one draw. The render manager keeps the frame's
// distinct records and gives each draw the index of its own.
struct RenderMaterialRecord
{
    static constexpr float kTolerance = 1e-4f;

    Core::Matrix m_proceduralTransform;
    // Minimum x, y, z then maximum x, y, z: empty.
    float m_bounds[6] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f,
                         -3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    Core::Vector4 m_colour{1.0f, 1.0f, 1.0f, 1.0f};
    Core::Vector4 m_specularColour{1.0f, 1.0f, 1.0f, 1.0f};
    Core::Vector4 m_rimColour{1.0f, 1.0f, 1.0f, 1.0f};
    float m_metallicness = 0.0f;
    float m_roughness = 0.0f;
    float m_specularity = 0.0f;
    float m_specularAnisotropy = 0.0f;
    float m_luminosity = 0.0f;
    float m_glowiness = 0.0f;
    float m_density = 1.0f;
    float m_rimLightingFalloff = 5.0f;
    float m_rimLightingIntensity = 0.0f;
    float m_bakedDiffuseIntensity = 1.0f;
    // The surface's shading switches; m_flags sits between the first two and
    // the other six.
    int32_t m_lit = 0;
    int32_t m_subsurfaceScatter = 0;
    int32_t m_flags = 1;
    int32_t m_reflections = 0;
    int32_t m_refractions = 0;
    int32_t m_environmentMaps = 0;
    int32_t m_rimLighting = 0;
    int32_t m_useDiffuseMapAsAO = 0;
    int32_t m_rimLightingUseMaterialColour = 0;
    D3D11::Texture* m_colourTexture = nullptr;
    int32_t m_textureIndex = -1;

    // Equal within 1e-4 in every value and colour component and identical
    // in every switch; the specular alpha, the transform, the bounds, the
    // colour texture and the texture index are not compared.
    bool Equals(const RenderMaterialRecord& other) const;
    // Colours, values, transform, colour texture and switches of the surface;
    // texture index -1; bounds and m_flags kept.
    void SetFromSurface(const HalvenmarkResource::SurfaceProperties& surface);
};

namespace ShaderStructures {

// One element of the frame's material buffer, laid out as the shaders read it.
struct MaterialProperties
{
    Core::Matrix m_proceduralTransform;
    Core::Vector4 m_colour;
    Core::Vector4 m_specularColour;
    Core::Vector4 m_rimColour;
    float m_metallicness;
    float m_roughness;
    float m_specularity;
    float m_specularAnisotrophy;
    float m_luminosity;
    float m_glowiness;
    float m_density;
    float m_rimLightingIntensity;
    float m_rimLightingFalloff;
    uint32_t m_textureIndex;
    uint32_t m_flag;
    float m_bakedDiffuseIntensity;
};

static_assert(sizeof(MaterialProperties) == 160);

constexpr uint32_t MATERIAL_FLAG_LIT = 1;
constexpr uint32_t MATERIAL_FLAG_SUBSURFACE_SCATTER = 2;
constexpr uint32_t MATERIAL_FLAG_REFLECTIONS = 4;
constexpr uint32_t MATERIAL_FLAG_REFRACTIONS = 8;
constexpr uint32_t MATERIAL_FLAG_ENVMAPS = 0x10;
constexpr uint32_t MATERIAL_FLAG_RIMLIGHTING = 0x20;
constexpr uint32_t MATERIAL_FLAG_USEDIFFUSEMAPASAO = 0x40;
constexpr uint32_t MATERIAL_FLAG_RIMLIGHTING_USE_MATERIAL_COLOUR = 0x80;

} // namespace ShaderStructures

// The GPU form of a material record.
void ConvertMaterialRecord(ShaderStructures::MaterialProperties& out, const RenderMaterialRecord& record);

} // namespace Halvenmark::Fwd
