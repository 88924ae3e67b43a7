/*
 * Sets, copies and empties the record that describes a surface's shading. The constructor and
 * Reset both go through SetDefaults, while SetDefaultTextures puts in the handler's maps. Texture
 * pointers are copied and overwritten without their reference counts changing; ReleaseTextures
 * alone gives references back.
 */
#include "Resource/SurfaceProperties.h"

#include <cstring>
#include <type_traits>

#include "D3D11/Texture.h"
#include "Resource/BaseObjectLoaderHandler.h"

namespace Halvenmark::HalvenmarkResource {

// CopyFrom uses memcpy, so adding a member such as std::string must stop the build here.
static_assert(std::is_trivially_copyable_v<SurfaceProperties>, "surfaces are copied as raw bytes");

SurfaceProperties::SurfaceProperties()
{
    SetDefaults();
}

// These values replace the header's member initialisers, so a new record starts with roughness
// 0.5, not 0.
void SurfaceProperties::SetDefaults()
{
    m_reservedPair[0] = 0;
    m_reservedPair[1] = 0;
    m_proceduralParameter = 0.0f;
    m_proceduralAxis = 0;
    m_proceduralKind = 0;
    m_proceduralColour = 0;

    m_colour = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    m_specularColour = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    m_rimColour = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    m_roughness = 0.5f;
    m_metallicness = 0.0f;
    m_specularAnisotrophy = 0.0f;
    m_specularity = 1.0f;
    m_displacement = 0.5f;
    m_displacementOffset = 0.0f;
    m_displacementOffsetCentred = 1;
    m_emissiveness = 1.0f;
    m_density = 1.0f;
    m_glowAmount = 0.0f;
    m_bakedDiffuseIntensity = 1.0f;
    m_normalSmoothness = 1.0f;
    m_normalMapStrength = 1.0f;
    m_alphaSortBias = 0.0f;
    m_rimLightingFalloff = 4.0f;
    m_rimLightingIntensity = 0.0f;
    m_uvScale = Core::Vector2(1.0f, 1.0f);
    m_uvOffset = Core::Vector2(0.0f, 0.0f);
    m_diffuseUvScale = Core::Vector2(1.0f, 1.0f);
    m_diffuseUvOffset = Core::Vector2(0.0f, 0.0f);
    m_uvCrop = Core::Vector4(-kOpenUvRange, kOpenUvRange, -kOpenUvRange, kOpenUvRange);

    m_lit = 1;
    m_castsShadows = 1;
    m_subsurfaceScattering = 0;
    m_environmentMapping = 0;
    m_normalMapMode = 0;
    m_parallaxMapping = 0;
    m_alphaMode = 0;
    m_blendMode = 1;
    m_reflections = 0;
    m_refractions = 0;
    m_invertNormalFlags = 0;
    m_backfaceCullMode = 0;
    m_flipPolygons = 0;
    m_wireframe = 0;
    m_mappingType = 0;
    m_mappingSourceChannel = 2;
    m_mappingPerPixel = 0;
    m_uvDerivatives = 0;
    m_rimLightingEnabled = 0;
    m_rimLightingUseMaterialColour = 0;
    m_textureFilterMode = 2;
    m_textureWrapModeU = 0;
    m_textureWrapModeV = 0;
    m_uvRemapFiltering = 0;
    m_displacementFlags = 0;
    m_textureMipBias = 0.0f;
    m_useDiffuseMapAsAmbientOcclusion = 0;
    m_flatShadeColours = 0;

    m_shadingCode = nullptr;
    m_shadingNode = nullptr;
    m_secondaryTransform.SetIdentity();
    m_mappingTransform.SetIdentity();
}

// The slots are overwritten without a Release, so a record that holds references must go through
// ReleaseTextures first.
void SurfaceProperties::Reset()
{
    SetDefaults();
    for (TextureSlot& slot : m_textures)
        slot = TextureSlot();
}

void SurfaceProperties::SetDefaultTextures(BaseObjectLoaderHandler& handler)
{
    m_textures[kColourSlot].m_texture = handler.GetDefaultTexture();
    // A default map comes from no node input, so the slot's earlier source must not linger.
    m_textures[kColourSlot].m_sourceInput = nullptr;
    m_textures[kNormalMapSlot].m_texture = handler.GetDefaultNormalMap();
    m_textures[kNormalMapSlot].m_sourceInput = nullptr;
    for (int32_t slot : {kDiffuseSlot, kSpecularSlot, kDisplacementSlot, kRoughnessSlot, kMetallicnessSlot,
                         kEmissivenessSlot})
        m_textures[slot] = TextureSlot();
    // SetDefaults puts this at 1, so calling it afterwards would undo the zero.
    m_emissiveness = 0.0f;
}

void SurfaceProperties::CopyFrom(const SurfaceProperties& other)
{
    // memcpy must not be given overlapping ranges, so copying a record onto itself is skipped.
    if (&other != this)
        std::memcpy(static_cast<void*>(this), &other, sizeof(SurfaceProperties));
}

void SurfaceProperties::ReleaseTextures()
{
    for (TextureSlot& slot : m_textures)
    {
        // Each filled slot gives back one reference, so a texture in two slots is released twice.
        // Emptying the slot makes a second call release nothing.
        if (slot.m_texture)
            slot.m_texture->Release();
        slot = TextureSlot();
    }
}

} // namespace Halvenmark::HalvenmarkResource
