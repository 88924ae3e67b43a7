#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Fwd/Render/ShaderSharedStructures.h"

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

// The GPU form of a material record.
void ConvertMaterialRecord(ShaderStructures::MaterialProperties& out, const RenderMaterialRecord& record);

} // namespace Halvenmark::Fwd
