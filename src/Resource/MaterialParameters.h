#pragma once

#include <cstdint>
#include <string>

#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/ExposedShader.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class Texture;
}
namespace Halvenmark::Fwd {
class Shader;
}
namespace Halvenmark::Scenegraph {
class BaseNode;
class RenderContext;
} // namespace Halvenmark::Scenegraph

namespace Halvenmark::HalvenmarkResource {

struct SurfaceProperties;

// The material values every surface-drawing node carries: animatable colours
// and shading values, switches, a shader, nine texture slots each with a node
// input, and a "Mapping" input. The owning node evaluates the envelopes; at
// draw time the block fills the surface record the render core packs for
// the GPU.
class MaterialParameters
{
public:
    static constexpr int32_t kTextureSlotCount = 9;
    // Envelopes of the block itself, before the exposed shader's.
    static constexpr int32_t kOwnEnvelopeCount = 42;
    static constexpr int32_t kInputCount = kTextureSlotCount + 1;
    // The smallest roughness a surface gets: specular lobes narrower than
    // this break down into single bright pixels.
    static constexpr float kMinimumRoughness = 0.0002f;

    // With keepInputFlags off the flag of all ten inputs is cleared (nodes
    // that are not material nodes do not offer them as material links).
    explicit MaterialParameters(bool keepInputFlags);
    ~MaterialParameters();
    MaterialParameters(const MaterialParameters&) = delete;
    MaterialParameters& operator=(const MaterialParameters&) = delete;

    // The envelopes in their fixed order, then the exposed shader's parameter
    // envelopes; at most `capacity` are written. Returns how many were.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity);
    // The block's envelope count, for sizing a caller's array.
    int32_t GetNumEnvelopes() const;
    // The nine texture inputs in slot order, then "Mapping"; at most
    // `capacity` are written. Returns how many were.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity);

    // The slot's current texture; null restores the slot's default. Slots
    // outside 0..8 are ignored.
    void SetTexture(int32_t slot, D3D11::Texture* texture);
    D3D11::Texture* GetTexture(int32_t slot) const;
    // Start values from an imported surface: envelope defaults (brightness
    // and alpha 1), switches except the displacement ones, and textures.
    void SetDefaultsFromSurface(const SurfaceProperties& surface);
    // Envelope defaults pairwise over the common prefix, the switches, the
    // shader and the textures (this block's defaults become the other's
    // current textures).
    void CopyFrom(const MaterialParameters& other);
    // The block's current state as a surface record. Texture slots with no
    // texture and no link keep what the surface held, unless keepAllTextures.
    void FillSurfaceProperties(SurfaceProperties& surface, Scenegraph::RenderContext& ctx, bool keepAllTextures) const;

    // Position of a slot in m_textures, and in the surface record.
    static int32_t TextureIndexOfSlot(int32_t slot);
    static int32_t SurfaceSlotOfSlot(int32_t slot);

    std::string m_name;
    Scenegraph::ExposedShader m_exposedShader;
    // The block's own envelopes, in its store (see m_store); in declared
    // order, the colour envelopes linked to their channels.
    struct Envelopes
    {
        Envelopes();
        Envelopes(const Envelopes&) = delete;
        Envelopes& operator=(const Envelopes&) = delete;

        Scenegraph::Envelope m_colourR{"Colour R", 1.0f};
        Scenegraph::Envelope m_colourG{"Colour G", 1.0f};
        Scenegraph::Envelope m_colourB{"Colour B", 1.0f};
        Scenegraph::Envelope m_colourA{"Colour A", 1.0f};
        Scenegraph::ColourEnvelope m_colour{"Colour"};
        Scenegraph::Envelope m_specularColourR{"Specular Colour R", 1.0f};
        Scenegraph::Envelope m_specularColourG{"Specular Colour G", 1.0f};
        Scenegraph::Envelope m_specularColourB{"Specular Colour B", 1.0f};
        Scenegraph::Envelope m_specularColourA{"Specular Colour A", 1.0f};
        Scenegraph::ColourEnvelope m_specularColour{"Specular Colour"};
        Scenegraph::Envelope m_rimColourR{"Rim Lighting Colour R", 1.0f};
        Scenegraph::Envelope m_rimColourG{"Rim Lighting Colour G", 1.0f};
        Scenegraph::Envelope m_rimColourB{"Rim Lighting Colour B", 1.0f};
        Scenegraph::Envelope m_rimColourA{"Rim Lighting Colour A", 1.0f};
        Scenegraph::ColourEnvelope m_rimColour{"Rim Lighting Colour"};
        Scenegraph::Envelope m_brightness{"Brightness", 1.0f};
        Scenegraph::Envelope m_alpha{"Alpha", 1.0f};
        Scenegraph::Envelope m_roughness{"Roughness", 0.5f};
        Scenegraph::Envelope m_metallicness{"Metallicness", 0.0f};
        Scenegraph::Envelope m_specularAnisotrophy{"Specular Anisotrophy", 0.0f};
        Scenegraph::Envelope m_specularity{"Specularity", 1.0f};
        Scenegraph::Envelope m_emissiveness{"Emissiveness", 0.0f};
        Scenegraph::Envelope m_density{"Density", 0.0f};
        Scenegraph::Envelope m_glowAmount{"Glow Amount", 1.0f};
        Scenegraph::Envelope m_bakedDiffuseIntensity{"Baked Diffuse Intensity", 1.0f};
        Scenegraph::Envelope m_alphaSortBias{"Alpha Sort Bias", 0.0f};
        Scenegraph::Envelope m_normalMapStrength{"Normal Map Strength", 1.0f};
        Scenegraph::Envelope m_normalSmoothness{"Normal Smoothness", 0.0f};
        Scenegraph::Envelope m_motionBlurVelocityScale{"Motion Blur Velocity Scale", 0.0f};
        Scenegraph::Envelope m_displacement{"Displacement", 0.0f};
        Scenegraph::Envelope m_displacementOffset{"Displacement Offset", 0.0f};
        Scenegraph::Envelope m_rimLightingIntensity{"Rim Lighting Intensity", 0.0f};
        Scenegraph::Envelope m_rimLightingFalloff{"Rim Lighting Falloff", 5.0f};
        Scenegraph::Envelope m_uvScaleX{"UV Scale X", 1.0f};
        Scenegraph::Envelope m_uvScaleY{"UV Scale Y", 1.0f};
        Scenegraph::Envelope m_uvOffsetX{"UV Offset X", 0.0f};
        Scenegraph::Envelope m_uvOffsetY{"UV Offset Y", 0.0f};
        // Unnamed: the document binds them to its "Diffuse UV ..." properties.
        Scenegraph::Envelope m_diffuseUVScaleX{0.0f};
        Scenegraph::Envelope m_diffuseUVScaleY{0.0f};
        Scenegraph::Envelope m_diffuseUVOffsetX{0.0f};
        Scenegraph::Envelope m_diffuseUVOffsetY{0.0f};
        Scenegraph::Envelope m_textureMipBias{"Texture Mip Bias", 0.0f};

    };

    // The block's switches, kept in its fill state (see FillState).
    struct Switches
    {
        // In the surface record's order: the fill copies runs of them whole.
        int32_t m_lit = 0;
        int32_t m_castsShadows = 0;
        int32_t m_subsurfaceScattering = 0;
        int32_t m_environmentMapping = 0;
        // 0 disabled, 1 tangent space, 2 object space.
        int32_t m_normalMapMode = 0;
        int32_t m_parallaxMapping = 0;
        // 0 opaque, 1 alpha to coverage, 2 alpha blended.
        int32_t m_alphaMode = 0;
        // 0 solid, 1 linear, 2 additive, 3 subtractive, 4 multiply, 5 max,
        // 6 min, 7 screen.
        int32_t m_blendMode = 0;
        int32_t m_reflections = 0;
        int32_t m_refractions = 0;
        // Bits 0, 1, 2 invert the normal map's x, y, z.
        int32_t m_invertNormalBits = 0;
        // 0 double sided, 1 show back faces, 2 show front faces.
        int32_t m_backfaceCullMode = 2;
        int32_t m_flipPolygons = 0;
        int32_t m_wireframe = 0;
        int32_t m_rimLightingEnabled = 0;
        int32_t m_rimLightingUseMaterialColour = 0;
        // 0 point, 1 bilinear, 2 anisotropic.
        int32_t m_textureFilterMode = 2;
        // 0 repeat, 1 clamp, 2 border with black.
        int32_t m_textureWrapModeU = 0;
        int32_t m_textureWrapModeV = 0;
        int32_t m_uvRemapFiltering = 0;
        int32_t m_displacementUsePolygonUVs = 0;
        int32_t m_displacementFixTessellationSeams = 0;
        int32_t m_useDiffuseMapAsAmbientOcclusion = 0;
        int32_t m_flatShadeColours = 0;
    };

private:
    // The envelope values the surface fill reads, in the fill's order.
    static constexpr int32_t kFillValueCount = 38;
    static constexpr int32_t kSurfaceRunA = 18;
    static constexpr int32_t kSurfaceRunB = 17;
    // Everything the surface fill reads on a frame where nothing changed,
    // in one compact record apart from the block and its store (the
    // envelopes alone are some 8 KB, so hot values among them would put
    // every fill on a page of its own). The records come from a pool in
    // creation order, so the fills of many blocks walk through contiguous
    // memory, and the pool's memory is asked for in huge pages, so that
    // walk takes no TLB miss per few blocks.
    //
    // The switches, current textures and shading code are stored here
    // only (the block's members of those names refer to them), so what the
    // fill reads of them is never a stale copy. The envelope values are a
    // kept copy (in the store, see Store::m_fillValues): an envelope that
    // only a change-noting call can alter (a settled constant: no keys, no
    // Art-Net channel, no connection, nor one on its colour) is read when
    // the record is taken; the others ("live") are read again every fill. The record is taken again whenever the
    // envelope change generation has moved, or while some constant has not
    // yet settled on its value.
    struct alignas(64) FillState
    {
        // 0 before the first fill (the generation starts at 1).
        uint64_t m_generation = 0;
        uint64_t m_liveMask = 0;
        // Bit per texture slot whose input has connections.
        uint32_t m_linkedSlots = 0;
        bool m_mappingLinked = false;
        bool m_unsettled = false;
        // What the kept values give the surface's two runs of floats (colour
        // to displacement offset, emissiveness to diffuse UV offset), in the
        // surface's order, and its mip bias; worked out again whenever a
        // value is read.
        float m_surfaceRunA[kSurfaceRunA] = {};
        float m_surfaceRunB[kSurfaceRunB] = {};
        float m_mipBias = 0.0f;
        Switches m_switches;
        D3D11::Texture* m_textures[kTextureSlotCount] = {};
        const char* m_shadingCode = nullptr;
        Scenegraph::BaseNode* m_shadingNode = nullptr;
    };
    // What the fill reads only when something changed or is linked: the
    // envelopes, the inputs and the kept envelope values. Some 9.5 KB; kept
    // apart, the block itself is small, so blocks made one after another
    // are neighbours and the fill (which reads m_fillState and m_store from
    // the block) touches a few blocks per page.
    struct Store
    {
        Envelopes m_envelopes;
        Scenegraph::NodeInput m_textureInputs[kTextureSlotCount] = {
            {"Colour Texture", Core::kManyLinkInput},   {"Diffuse Texture", Core::kManyLinkInput},
            {"Normal Map", Core::kManyLinkInput},       {"Specular Map", Core::kManyLinkInput},
            {"Displacement Map", Core::kManyLinkInput}, {"Roughness Map", Core::kManyLinkInput},
            {"Alpha Map", Core::kManyLinkInput},        {"Metallicness Map", Core::kManyLinkInput},
            {"Emissiveness Map", Core::kManyLinkInput}};
        Scenegraph::NodeInput m_mappingInput{"Mapping", Core::kSingleLinkInput};
        // The fill's kept envelope values, in the fill's order.
        float m_fillValues[kFillValueCount] = {};
    };
    template <typename T, bool kHugePages>
    class StoragePool;
    using FillStatePool = StoragePool<FillState, true>;
    using StorePool = StoragePool<Store, false>;
    struct FillEnvelopes;
    // From its pool; gives fillState back if that fails.
    static Store* AcquireStore(FillState* fillState);
    void TakeFillRecord() const;
    static void PrepareSurfaceRuns(FillState& record, const float* values);
    // Owned; each from its StoragePool, returned by the destructor. Declared
    // before the members below that refer into them, and next to each
    // other, so that the fill reads one line of the block.
    FillState* const m_fillState;
    Store* const m_store;

public:
    // The envelopes, in the store; the names below refer to them.
    Envelopes& m_envelopes = m_store->m_envelopes;
    Scenegraph::Envelope& m_colourR = m_envelopes.m_colourR;
    Scenegraph::Envelope& m_colourG = m_envelopes.m_colourG;
    Scenegraph::Envelope& m_colourB = m_envelopes.m_colourB;
    Scenegraph::Envelope& m_colourA = m_envelopes.m_colourA;
    Scenegraph::ColourEnvelope& m_colour = m_envelopes.m_colour;
    Scenegraph::Envelope& m_specularColourR = m_envelopes.m_specularColourR;
    Scenegraph::Envelope& m_specularColourG = m_envelopes.m_specularColourG;
    Scenegraph::Envelope& m_specularColourB = m_envelopes.m_specularColourB;
    Scenegraph::Envelope& m_specularColourA = m_envelopes.m_specularColourA;
    Scenegraph::ColourEnvelope& m_specularColour = m_envelopes.m_specularColour;
    Scenegraph::Envelope& m_rimColourR = m_envelopes.m_rimColourR;
    Scenegraph::Envelope& m_rimColourG = m_envelopes.m_rimColourG;
    Scenegraph::Envelope& m_rimColourB = m_envelopes.m_rimColourB;
    Scenegraph::Envelope& m_rimColourA = m_envelopes.m_rimColourA;
    Scenegraph::ColourEnvelope& m_rimColour = m_envelopes.m_rimColour;
    Scenegraph::Envelope& m_brightness = m_envelopes.m_brightness;
    Scenegraph::Envelope& m_alpha = m_envelopes.m_alpha;
    Scenegraph::Envelope& m_roughness = m_envelopes.m_roughness;
    Scenegraph::Envelope& m_metallicness = m_envelopes.m_metallicness;
    Scenegraph::Envelope& m_specularAnisotrophy = m_envelopes.m_specularAnisotrophy;
    Scenegraph::Envelope& m_specularity = m_envelopes.m_specularity;
    Scenegraph::Envelope& m_emissiveness = m_envelopes.m_emissiveness;
    Scenegraph::Envelope& m_density = m_envelopes.m_density;
    Scenegraph::Envelope& m_glowAmount = m_envelopes.m_glowAmount;
    Scenegraph::Envelope& m_bakedDiffuseIntensity = m_envelopes.m_bakedDiffuseIntensity;
    Scenegraph::Envelope& m_alphaSortBias = m_envelopes.m_alphaSortBias;
    Scenegraph::Envelope& m_normalMapStrength = m_envelopes.m_normalMapStrength;
    Scenegraph::Envelope& m_normalSmoothness = m_envelopes.m_normalSmoothness;
    Scenegraph::Envelope& m_motionBlurVelocityScale = m_envelopes.m_motionBlurVelocityScale;
    Scenegraph::Envelope& m_displacement = m_envelopes.m_displacement;
    Scenegraph::Envelope& m_displacementOffset = m_envelopes.m_displacementOffset;
    Scenegraph::Envelope& m_rimLightingIntensity = m_envelopes.m_rimLightingIntensity;
    Scenegraph::Envelope& m_rimLightingFalloff = m_envelopes.m_rimLightingFalloff;
    Scenegraph::Envelope& m_uvScaleX = m_envelopes.m_uvScaleX;
    Scenegraph::Envelope& m_uvScaleY = m_envelopes.m_uvScaleY;
    Scenegraph::Envelope& m_uvOffsetX = m_envelopes.m_uvOffsetX;
    Scenegraph::Envelope& m_uvOffsetY = m_envelopes.m_uvOffsetY;
    Scenegraph::Envelope& m_diffuseUVScaleX = m_envelopes.m_diffuseUVScaleX;
    Scenegraph::Envelope& m_diffuseUVScaleY = m_envelopes.m_diffuseUVScaleY;
    Scenegraph::Envelope& m_diffuseUVOffsetX = m_envelopes.m_diffuseUVOffsetX;
    Scenegraph::Envelope& m_diffuseUVOffsetY = m_envelopes.m_diffuseUVOffsetY;
    Scenegraph::Envelope& m_textureMipBias = m_envelopes.m_textureMipBias;

    // The switches, in the fill state; see Switches for their values.
    int32_t& m_castsShadows = m_fillState->m_switches.m_castsShadows;
    int32_t& m_lit = m_fillState->m_switches.m_lit;
    int32_t& m_subsurfaceScattering = m_fillState->m_switches.m_subsurfaceScattering;
    int32_t& m_environmentMapping = m_fillState->m_switches.m_environmentMapping;
    int32_t& m_normalMapMode = m_fillState->m_switches.m_normalMapMode;
    int32_t& m_parallaxMapping = m_fillState->m_switches.m_parallaxMapping;
    int32_t& m_alphaMode = m_fillState->m_switches.m_alphaMode;
    int32_t& m_blendMode = m_fillState->m_switches.m_blendMode;
    int32_t& m_reflections = m_fillState->m_switches.m_reflections;
    int32_t& m_refractions = m_fillState->m_switches.m_refractions;
    int32_t& m_invertNormalBits = m_fillState->m_switches.m_invertNormalBits;
    int32_t& m_rimLightingEnabled = m_fillState->m_switches.m_rimLightingEnabled;
    int32_t& m_rimLightingUseMaterialColour = m_fillState->m_switches.m_rimLightingUseMaterialColour;
    int32_t& m_textureFilterMode = m_fillState->m_switches.m_textureFilterMode;
    int32_t& m_textureWrapModeU = m_fillState->m_switches.m_textureWrapModeU;
    int32_t& m_textureWrapModeV = m_fillState->m_switches.m_textureWrapModeV;
    int32_t& m_backfaceCullMode = m_fillState->m_switches.m_backfaceCullMode;
    int32_t& m_flipPolygons = m_fillState->m_switches.m_flipPolygons;
    int32_t& m_wireframe = m_fillState->m_switches.m_wireframe;
    int32_t& m_uvRemapFiltering = m_fillState->m_switches.m_uvRemapFiltering;
    int32_t& m_displacementUsePolygonUVs = m_fillState->m_switches.m_displacementUsePolygonUVs;
    int32_t& m_displacementFixTessellationSeams = m_fillState->m_switches.m_displacementFixTessellationSeams;
    int32_t& m_useDiffuseMapAsAmbientOcclusion = m_fillState->m_switches.m_useDiffuseMapAsAmbientOcclusion;
    int32_t& m_flatShadeColours = m_fillState->m_switches.m_flatShadeColours;
    // All of them at once (for tables of switches by member).
    Switches& m_switches = m_fillState->m_switches;

    // Borrowed: generated shading code of a material node and its node.
    const char*& m_shadingCode = m_fillState->m_shadingCode;
    Scenegraph::BaseNode*& m_shadingNode = m_fillState->m_shadingNode;
    // Borrowed: the shader the document chose.
    Fwd::Shader* m_shader = nullptr;
    // Borrowed; in m_textures order (see TextureIndexOfSlot). The current
    // ones are in the fill state.
    D3D11::Texture* (&m_textures)[kTextureSlotCount] = m_fillState->m_textures;
    D3D11::Texture* m_defaultTextures[kTextureSlotCount] = {};
    // In the store: the nine texture inputs in slot order, and "Mapping".
    Scenegraph::NodeInput (&m_textureInputs)[kTextureSlotCount] = m_store->m_textureInputs;
    Scenegraph::NodeInput& m_mappingInput = m_store->m_mappingInput;
};

// Line drawing settings of nodes that draw edges.
class LineParameters
{
public:
    static constexpr int32_t kEnvelopeCount = 11;

    // Envelopes in their fixed order, at most `capacity`; returns how many
    // were written.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity);

    float m_lineColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The blend modes of MaterialParameters::m_blendMode.
    int32_t m_lineBlendMode = 1;
    int32_t m_thickLines = 0;
    // Bit 0 silhouette lines, 1 normal-difference lines, 2 unshared lines,
    // 3 other lines, 6 hide back-face lines, 7 lock width.
    int32_t m_lineFlags = 0;
    int32_t m_useVertexColours = 0;
    Scenegraph::Envelope m_linesVisible{"Lines Visible", 0.0f};
    Scenegraph::Envelope m_linesAlpha{"Lines Alpha", 1.0f};
    Scenegraph::Envelope m_thickLineWidth{"Thick Line Width", 0.0f};
    Scenegraph::Envelope m_lineNormalDifferenceAngle{"Line Normal Difference Angle", 0.0f};
    Scenegraph::Envelope m_lineNormalFadeSharpness{"Line Normal Fade Sharpness", 0.0f};
    Scenegraph::Envelope m_lineDepthBias{"Line Depth Bias", 0.0f};
    Scenegraph::Envelope m_lineSilhouetteFadeSharpness{"Line Silhouette Fade Sharpness", 0.0f};
    Scenegraph::Envelope m_unsharedLinesWeight{"Unshared Lines Weight", 1.0f};
    Scenegraph::Envelope m_otherLinesWeight{"Other Lines Weight", 1.0f};
    Scenegraph::Envelope m_silhouetteLinesWeight{"Silhouette Lines Weight", 1.0f};
    Scenegraph::Envelope m_normalDifferenceLinesWeight{"Normal Difference Lines Weight", 1.0f};
};

// Rigid-body values of the nodes that simulate.
class PhysicsParameters
{
public:
    Scenegraph::Envelope m_friction{"Friction", 0.1f};
    Scenegraph::Envelope m_bounciness{"Bounciness", 0.5f};
    Scenegraph::Envelope m_density{"Density", 1.0f};
    Scenegraph::Envelope m_spinX{"Spin X", 1.0f};
    Scenegraph::Envelope m_spinY{"Spin Y", 1.0f};
    Scenegraph::Envelope m_spinZ{"Spin Z", 1.0f};
};

} // namespace Halvenmark::HalvenmarkResource
