#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Resource/MaterialParameters.h"

namespace Halvenmark::HalvenmarkResource {
struct SurfaceProperties;
}

namespace Halvenmark::FXBase {

class Effect;
class Property;
class PropertyGroup;
class Resource;
struct PropertyQuery;

// The user-facing material properties every node whose engine node carries
// a material block declares: one property group holding them all, the
// editor's answers about them, and the hand-over of their values and
// keyframes to the engine block whenever the wrapper refreshes its engine
// node. Animated values need no further hand-over: the engine envelopes
// share the properties' keyframes.
class MaterialPropertyGroup
{
public:
    // How a property of the table is declared.
    enum class Kind : int32_t
    {
        kFloat,
        kColour,
        kInt,
        kResource,
    };
    // One property of the group, in declaration order. Exactly one storage
    // pointer is set, matching the kind.
    struct Row
    {
        const char* name;
        Kind kind;
        // Fixed default text; rows whose default comes from an imported
        // surface build it from there when one is given.
        const char* defaultText;
        float MaterialPropertyGroup::*floatStorage;
        float (MaterialPropertyGroup::*colourStorage)[4];
        int32_t MaterialPropertyGroup::*intStorage;
        Resource* MaterialPropertyGroup::*resourceStorage;
    };

    static constexpr const char* kLogSource = "Effect/MaterialPropertyGroup";
    static constexpr const char* kImageClassId = "D0A4CD06-9DB6-4a28-BF94-810233742698";
    static constexpr const char* kUberShaderClassId = "E7D95F1F-F293-4266-B369-EC3C5865317C";
    // Metallicness from which the surface is treated as a pure metal.
    static constexpr float kMetalThreshold = 0.9999f;

    MaterialPropertyGroup();
    ~MaterialPropertyGroup();
    MaterialPropertyGroup(const MaterialPropertyGroup&) = delete;
    MaterialPropertyGroup& operator=(const MaterialPropertyGroup&) = delete;

    // The table, in declaration order.
    static const std::vector<Row>& GetRows();
    // The default text of a row, from the surface where the row takes it
    // from one (null: the fixed default).
    static std::string DefaultTextOf(const Row& row, const HalvenmarkResource::SurfaceProperties* surface);

    // Drops a previous group, then declares the properties in a new group of
    // that name under the parent group, or at the top of the wrapper's
    // properties without one.
    void AddProperties(Effect* wrapper, const std::string& name, PropertyGroup* parent,
                       const HalvenmarkResource::SurfaceProperties* surface);
    // Values at time 0 into the members, float properties bound to the
    // block's envelopes, switches, shader and textures written. A missing
    // group, wrapper or block is a warning and changes nothing.
    void UpdateEnvelopes(Effect* wrapper, HalvenmarkResource::MaterialParameters* block);
    // The option lists, widgets, accepted resource classes and enabled
    // states of the group's properties; false for anything else.
    bool QueryProperty(PropertyQuery& query) const;
    // Choosing a normal map while mapping is disabled turns tangent-space
    // mapping on.
    void OnPropertyChanged(Property* property);
    // Every property of the other group into the same-named one of this.
    void CopyFrom(const MaterialPropertyGroup& other);

    const std::string& GetName() const { return m_name; }
    PropertyGroup* GetGroup() const { return m_group; }

    std::string m_name;
    PropertyGroup* m_group = nullptr;

    Resource* m_shader = nullptr;
    Resource* m_colourTexture = nullptr;
    Resource* m_normalMap = nullptr;
    Resource* m_specularMap = nullptr;
    Resource* m_diffuseMap = nullptr;
    Resource* m_displacementMap = nullptr;
    Resource* m_roughnessMap = nullptr;
    Resource* m_metallicnessMap = nullptr;
    Resource* m_alphaMap = nullptr;
    Resource* m_emissivenessMap = nullptr;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_specularColour[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    float m_rimColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_brightness = 1.0f;
    float m_alpha = 1.0f;
    float m_metallicness = 0.0f;
    float m_roughness = 0.0f;
    float m_specularAnisotrophy = 0.0f;
    float m_specularity = 0.0f;
    float m_emissiveness = 0.0f;
    float m_density = 0.0f;
    float m_glowAmount = 0.0f;
    float m_alphaSortBias = 0.0f;
    float m_normalMapStrength = 0.0f;
    float m_normalSmoothness = 0.0f;
    float m_motionBlurVelocityScale = 0.0f;
    float m_displacement = 0.0f;
    float m_displacementOffset = 0.0f;
    float m_bakedDiffuseIntensity = 1.0f;
    float m_rimLightingIntensity = 0.0f;
    float m_rimLightingFalloff = 5.0f;
    float m_uvScaleX = 0.0f;
    float m_uvScaleY = 0.0f;
    float m_uvOffsetX = 0.0f;
    float m_uvOffsetY = 0.0f;
    float m_diffuseUVScaleX = 0.0f;
    float m_diffuseUVScaleY = 0.0f;
    float m_diffuseUVOffsetX = 0.0f;
    float m_diffuseUVOffsetY = 0.0f;
    int32_t m_textureFilterMode = 2;
    int32_t m_textureWrapModeU = 0;
    int32_t m_textureWrapModeV = 0;
    float m_textureMipBias = 0.0f;
    int32_t m_castsShadows = 0;
    int32_t m_lit = 0;
    int32_t m_subsurfaceScattering = 0;
    int32_t m_environmentMapping = 0;
    int32_t m_normalMapMode = 0;
    int32_t m_parallaxMapping = 0;
    int32_t m_alphaMode = 0;
    int32_t m_blendMode = 0;
    int32_t m_reflections = 0;
    int32_t m_refractions = 0;
    int32_t m_invertNormalX = 0;
    int32_t m_invertNormalY = 0;
    int32_t m_invertNormalZ = 0;
    int32_t m_rimLightingEnabled = 0;
    int32_t m_rimLightingUseMaterialColour = 0;
    int32_t m_backfaceCullMode = 2;
    int32_t m_flipPolygons = 0;
    int32_t m_wireframe = 0;
    int32_t m_uvRemapFiltering = 0;
    int32_t m_displacementUsePolygonUVs = 0;
    int32_t m_displacementFixTessellationSeams = 0;
    int32_t m_useDiffuseMapAsAmbientOcclusion = 0;
    int32_t m_flatShadeColours = 0;

private:
    void ReleaseGroup();
    void BindEnvelopes(HalvenmarkResource::MaterialParameters& block) const;
    void WriteSwitches(HalvenmarkResource::MaterialParameters& block) const;
    void WriteTextures(HalvenmarkResource::MaterialParameters& block) const;
    bool IsDisabled(const std::string& property) const;
};

} // namespace Halvenmark::FXBase
