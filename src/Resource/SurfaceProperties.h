#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"

namespace Halvenmark::D3D11 {
class Texture;
}
namespace Halvenmark::Core {
class NodeInput;
}
namespace Halvenmark::Scenegraph {
class BaseNode;
}

namespace Halvenmark::HalvenmarkResource {

// Stand-in of the object-resource family's surface record: what the render
// core reads of a material when it draws. The family's own surface record
// replaces it.
struct SurfaceProperties
{
    // Texture slots, in record order.
    enum TextureSlot : int32_t
    {
        kColourSlot = 0,
        kNormalMapSlot,
        kDiffuseSlot,
        kSpecularSlot,
        kAlphaSlot,
        kUvRemapSlot,
        kDisplacementSlot,
        kRoughnessSlot,
        kMetallicnessSlot,
        kEmissivenessSlot,
        kTextureSlotCount
    };

    // Each slot: its texture and the image input it comes from (not owned).
    D3D11::Texture* m_textures[kTextureSlotCount] = {};
    Core::NodeInput* m_textureInputs[kTextureSlotCount] = {};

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

    float m_displacement = 0.0f;
    float m_displacementBias = 0.0f;
    int32_t m_displacementBiasCentre = 0;
    float m_normalSmoothing = 0.0f;
    float m_normalMapStrength = 1.0f;
    // Bits 0, 1, 2 flip the normal map's x, y, z.
    uint32_t m_normalScaleFlags = 0;
    float m_proceduralTextureParameter = 0.0f;
    int32_t m_proceduralMode = 0;
    int32_t m_mappingType = 0;
    int32_t m_mappingSourceChannel = 0;
    int32_t m_uvDerivatives = 0;
    int32_t m_useVertexUvsForDisplacement = 0;
    float m_colourTextureMipBias = 0.0f;
    int32_t m_flatShadedColours = 0;

    Core::Matrix m_proceduralTextureTransform;
    Core::Matrix m_colourCorrectionTransform;
    Core::Matrix m_mappingTransform;

    Core::Vector2 m_colourUvOffset;
    Core::Vector2 m_colourUvScale{1.0f, 1.0f};
    Core::Vector2 m_diffuseUvOffset;
    Core::Vector2 m_diffuseUvScale{1.0f, 1.0f};
    Core::Vector4 m_uvCrop{0.0f, 0.0f, 1.0f, 1.0f};

    // Shading switches, as the material table's flag bits order them.
    int32_t m_lit = 1;
    int32_t m_subsurfaceScatter = 0;
    int32_t m_reflections = 0;
    int32_t m_refractions = 0;
    int32_t m_environmentMaps = 0;
    int32_t m_rimLighting = 0;
    int32_t m_useDiffuseMapAsAO = 0;
    int32_t m_rimLightingUseMaterialColour = 0;

    float m_alphaSortBias = 0.0f;
    int32_t m_castShadows = 1;
    // 0 none, 1 tangent space, 2 object space.
    int32_t m_normalMapMode = 0;
    // 0 opaque, 1 alpha dither, 2 transparent.
    int32_t m_alphaMode = 0;
    // 0 to 11.
    int32_t m_blendMode = 0;
    // 0 none, 1 front, 2 back.
    int32_t m_cullMode = 2;
    int32_t m_flip = 0;
    int32_t m_wireframe = 0;
    // 0 point, 1 linear, 2 anisotropic.
    int32_t m_colourTextureFilter = 1;
    int32_t m_uvRemapFilter = 1;
    // 0 wrap, 1 clamp, 2 border.
    int32_t m_addressU = 0;
    int32_t m_addressV = 0;
    Scenegraph::BaseNode* m_shadingNode = nullptr;

    D3D11::Texture* ColourTexture() const { return m_textures[kColourSlot]; }
};

} // namespace Halvenmark::HalvenmarkResource
