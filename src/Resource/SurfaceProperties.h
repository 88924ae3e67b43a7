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

class BaseObjectLoaderHandler;

// How one surface is shaded, complete: its textures with the inputs they came
// from, the procedural texture, colours, shading values, switches and the
// mapping transforms. Sub-materials keep three, the render context keeps the
// surface of the draw in flight, and material-bearing nodes fill one per draw.
//
// Plain data of fixed size, copied by value. The record owns nothing: only a
// sub-material's imported surface holds a reference on each of its textures,
// which it gives back through ReleaseTextures.
struct SurfaceProperties
{
    enum TextureSlotIndex : int32_t
    {
        kColourSlot = 0,
        kNormalMapSlot,
        kDiffuseSlot,
        kSpecularSlot,
        kAlphaSlot,
        // Not filled by any material block; the image nodes put their UV
        // remap texture here.
        kUvRemapSlot,
        kDisplacementSlot,
        kRoughnessSlot,
        kMetallicnessSlot,
        kEmissivenessSlot,
        kTextureSlotCount
    };

    // A texture and the node input it was taken from (neither owned here).
    struct TextureSlot
    {
        D3D11::Texture* m_texture = nullptr;
        Core::NodeInput* m_sourceInput = nullptr;
    };

    // The range that lets every texture coordinate through.
    static constexpr float kOpenUvRange = 1000000.0f;

    SurfaceProperties();

    // Every default except the texture slots and the procedural transform,
    // which keep their values.
    void SetDefaults();
    // The defaults with all ten texture slots emptied: what a node starts
    // from before it fills a surface of its own.
    void Reset();
    // The handler's default colour texture and normal map in slots 0 and 1,
    // the diffuse, specular and the last four maps cleared; the alpha map and
    // the UV remap slot stay. A surface with the default texture emits
    // nothing of its own.
    void SetDefaultTextures(BaseObjectLoaderHandler& handler);
    // The whole record as raw bytes.
    void CopyFrom(const SurfaceProperties& other);
    // Gives back the reference held on each texture and empties the slots.
    void ReleaseTextures();

    D3D11::Texture* ColourTexture() const { return m_textures[kColourSlot].m_texture; }
    D3D11::Texture* GetTexture(int32_t slot) const { return m_textures[slot].m_texture; }

    TextureSlot m_textures[kTextureSlotCount];

    // World-to-texture transform of a procedural colour texture.
    Core::Matrix m_proceduralTransform;
    // Carried and copied as a pair; read by nothing yet.
    int32_t m_reservedPair[2] = {0, 0};
    float m_proceduralParameter = 0.0f;
    int32_t m_proceduralAxis = 0;
    // 1 when the procedural colour texture is a grid.
    int32_t m_proceduralKind = 0;
    uint32_t m_proceduralColour = 0;

    Core::Vector4 m_colour;
    Core::Vector4 m_specularColour;
    Core::Vector4 m_rimColour;
    float m_roughness = 0.0f;
    float m_metallicness = 0.0f;
    float m_specularAnisotrophy = 0.0f;
    float m_specularity = 0.0f;
    float m_displacement = 0.0f;
    float m_displacementOffset = 0.0f;
    // Set, the displacement offset is taken about mid-grey (less 0.5).
    int32_t m_displacementOffsetCentred = 0;
    // The shader's luminosity.
    float m_emissiveness = 0.0f;
    float m_density = 0.0f;
    float m_glowAmount = 0.0f;
    float m_bakedDiffuseIntensity = 0.0f;
    float m_normalSmoothness = 0.0f;
    float m_normalMapStrength = 0.0f;
    float m_alphaSortBias = 0.0f;
    float m_rimLightingFalloff = 0.0f;
    float m_rimLightingIntensity = 0.0f;
    Core::Vector2 m_uvScale;
    Core::Vector2 m_uvOffset;
    Core::Vector2 m_diffuseUvScale;
    Core::Vector2 m_diffuseUvOffset;
    // Two {min, max} ranges: x then y (left, right, top, bottom); outside
    // them a texture coordinate is cropped.
    Core::Vector4 m_uvCrop;

    int32_t m_lit = 0;
    int32_t m_castsShadows = 0;
    int32_t m_subsurfaceScattering = 0;
    int32_t m_environmentMapping = 0;
    // 0 none, 1 tangent space, 2 object space.
    int32_t m_normalMapMode = 0;
    int32_t m_parallaxMapping = 0;
    // 0 opaque, 1 alpha dither, 2 transparent.
    int32_t m_alphaMode = 0;
    int32_t m_blendMode = 0;
    int32_t m_reflections = 0;
    int32_t m_refractions = 0;
    // Bits 0, 1, 2 invert the normal map's x, y, z.
    uint32_t m_invertNormalFlags = 0;
    // 0 none, 1 front, 2 back.
    int32_t m_backfaceCullMode = 0;
    int32_t m_flipPolygons = 0;
    int32_t m_wireframe = 0;
    int32_t m_mappingType = 0;
    int32_t m_mappingSourceChannel = 0;
    int32_t m_mappingPerPixel = 0;
    // Texture coordinates come with their screen derivatives; every fill
    // clears it.
    int32_t m_uvDerivatives = 0;
    int32_t m_rimLightingEnabled = 0;
    int32_t m_rimLightingUseMaterialColour = 0;
    // 0 point, 1 linear, 2 anisotropic.
    int32_t m_textureFilterMode = 0;
    // 0 wrap, 1 clamp, 2 border.
    int32_t m_textureWrapModeU = 0;
    int32_t m_textureWrapModeV = 0;
    int32_t m_uvRemapFiltering = 0;
    // Bit 0 displaces with the polygons' own UVs, bit 1 fixes tessellation
    // seams.
    uint32_t m_displacementFlags = 0;
    float m_textureMipBias = 0.0f;
    int32_t m_useDiffuseMapAsAmbientOcclusion = 0;
    int32_t m_flatShadeColours = 0;

    // The material block's generated shading code and the node that made it
    // (both borrowed; null when there is none).
    const char* m_shadingCode = nullptr;
    Scenegraph::BaseNode* m_shadingNode = nullptr;

    Core::Matrix m_secondaryTransform;
    Core::Matrix m_mappingTransform;
};

} // namespace Halvenmark::HalvenmarkResource
