/*
 * Declares a whole material as one property group and carries its values to the engine's material
 * block. A static table lists each property with its default and the member that stores it;
 * AddProperties builds the group from it, taking some defaults from an imported surface.
 * UpdateEnvelopes refreshes the members at time 0, then shares float and colour keyframes with the
 * block's envelopes and copies switches, shader and textures. QueryProperty and IsDisabled tell
 * the editor how to show a property, the latter from the same members. A new property therefore
 * needs its row, its binding and its widget kept in step.
 */
#include "FXBase/Effect/MaterialPropertyGroup.h"

#include <cstdio>
#include <cstring>

#include "FXBase/Document/Effect.h"
#include "FXBase/Effect/HeldPropertyGroup.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FXBase/Resource/UberShaderResource.h"
#include "Resource/SurfaceProperties.h"

namespace Halvenmark::FXBase {

namespace {

using HalvenmarkResource::MaterialParameters;
using HalvenmarkResource::SurfaceProperties;
using Group = MaterialPropertyGroup;
using Kind = MaterialPropertyGroup::Kind;
using Row = MaterialPropertyGroup::Row;

// The four builders each set the one storage pointer that fits the kind and leave the other three
// null, which is what the switch in AddProperties relies on.
Row F(const char* name, const char* text, float Group::*storage)
{
    return {name, Kind::kFloat, text, storage, nullptr, nullptr, nullptr};
}
Row C(const char* name, const char* text, float (Group::*storage)[4])
{
    return {name, Kind::kColour, text, nullptr, storage, nullptr, nullptr};
}
Row I(const char* name, const char* text, int32_t Group::*storage)
{
    return {name, Kind::kInt, text, nullptr, nullptr, storage, nullptr};
}
Row R(const char* name, Resource* Group::*storage)
{
    // No resource row has a default of its own, so the text is fixed at 0.
    return {name, Kind::kResource, "0", nullptr, nullptr, nullptr, storage};
}

// Holds every float row of GetRows. The strings are the lookup keys, so renaming a property in one
// table and not the other would leave FindHeldNumber returning null for it.
constexpr HeldEnvelopeBinding<MaterialParameters::Envelopes> kFloatBindings[] = {
    {"Brightness", &MaterialParameters::Envelopes::m_brightness},
    {"Alpha", &MaterialParameters::Envelopes::m_alpha},
    {"Metallicness", &MaterialParameters::Envelopes::m_metallicness},
    {"Roughness", &MaterialParameters::Envelopes::m_roughness},
    {"Specularity", &MaterialParameters::Envelopes::m_specularity},
    {"Specular Anisotrophy", &MaterialParameters::Envelopes::m_specularAnisotrophy},
    {"Emissiveness", &MaterialParameters::Envelopes::m_emissiveness},
    {"Baked Diffuse Intensity", &MaterialParameters::Envelopes::m_bakedDiffuseIntensity},
    {"Density", &MaterialParameters::Envelopes::m_density},
    {"Glow Amount", &MaterialParameters::Envelopes::m_glowAmount},
    {"UV Scale X", &MaterialParameters::Envelopes::m_uvScaleX},
    {"UV Scale Y", &MaterialParameters::Envelopes::m_uvScaleY},
    {"UV Offset X", &MaterialParameters::Envelopes::m_uvOffsetX},
    {"UV Offset Y", &MaterialParameters::Envelopes::m_uvOffsetY},
    {"Diffuse UV Scale X", &MaterialParameters::Envelopes::m_diffuseUVScaleX},
    {"Diffuse UV Scale Y", &MaterialParameters::Envelopes::m_diffuseUVScaleY},
    {"Diffuse UV Offset X", &MaterialParameters::Envelopes::m_diffuseUVOffsetX},
    {"Diffuse UV Offset Y", &MaterialParameters::Envelopes::m_diffuseUVOffsetY},
    {"Texture Mip Bias", &MaterialParameters::Envelopes::m_textureMipBias},
    {"Motion Blur Velocity Scale", &MaterialParameters::Envelopes::m_motionBlurVelocityScale},
    {"Alpha Sort Bias", &MaterialParameters::Envelopes::m_alphaSortBias},
    {"Displacement", &MaterialParameters::Envelopes::m_displacement},
    {"Displacement Offset", &MaterialParameters::Envelopes::m_displacementOffset},
    {"Normal Map Strength", &MaterialParameters::Envelopes::m_normalMapStrength},
    {"Normal Smoothness", &MaterialParameters::Envelopes::m_normalSmoothness},
    {"Rim Lighting Intensity", &MaterialParameters::Envelopes::m_rimLightingIntensity},
    {"Rim Lighting Falloff", &MaterialParameters::Envelopes::m_rimLightingFalloff},
};

struct ColourBinding
{
    const char* property;
    // In the order red, green, blue, alpha; the index is the channel number passed to
    // BindPropertyEnvelope.
    Scenegraph::Envelope MaterialParameters::Envelopes::*channels[4];
};

constexpr ColourBinding kColourBindings[] = {
    {"Colour",
     {&MaterialParameters::Envelopes::m_colourR, &MaterialParameters::Envelopes::m_colourG, &MaterialParameters::Envelopes::m_colourB,
      &MaterialParameters::Envelopes::m_colourA}},
    {"Specular Colour",
     {&MaterialParameters::Envelopes::m_specularColourR, &MaterialParameters::Envelopes::m_specularColourG,
      &MaterialParameters::Envelopes::m_specularColourB, &MaterialParameters::Envelopes::m_specularColourA}},
    {"Rim Lighting Colour",
     {&MaterialParameters::Envelopes::m_rimColourR, &MaterialParameters::Envelopes::m_rimColourG, &MaterialParameters::Envelopes::m_rimColourB,
      &MaterialParameters::Envelopes::m_rimColourA}},
};

// Switches copied as they are.
struct SwitchBinding
{
    int32_t Group::*storage;
    int32_t MaterialParameters::Switches::*target;
};

// The int rows that are not here are Casts Shadows and the three Invert Normal switches, which
// WriteSwitches converts itself. Modes pass through with their option value, so Alpha Mode 2
// arrives as 2.
constexpr SwitchBinding kSwitchBindings[] = {
    {&Group::m_lit, &MaterialParameters::Switches::m_lit},
    {&Group::m_subsurfaceScattering, &MaterialParameters::Switches::m_subsurfaceScattering},
    {&Group::m_environmentMapping, &MaterialParameters::Switches::m_environmentMapping},
    {&Group::m_normalMapMode, &MaterialParameters::Switches::m_normalMapMode},
    {&Group::m_parallaxMapping, &MaterialParameters::Switches::m_parallaxMapping},
    {&Group::m_alphaMode, &MaterialParameters::Switches::m_alphaMode},
    {&Group::m_blendMode, &MaterialParameters::Switches::m_blendMode},
    {&Group::m_reflections, &MaterialParameters::Switches::m_reflections},
    {&Group::m_refractions, &MaterialParameters::Switches::m_refractions},
    {&Group::m_rimLightingEnabled, &MaterialParameters::Switches::m_rimLightingEnabled},
    {&Group::m_rimLightingUseMaterialColour, &MaterialParameters::Switches::m_rimLightingUseMaterialColour},
    {&Group::m_textureFilterMode, &MaterialParameters::Switches::m_textureFilterMode},
    {&Group::m_textureWrapModeU, &MaterialParameters::Switches::m_textureWrapModeU},
    {&Group::m_textureWrapModeV, &MaterialParameters::Switches::m_textureWrapModeV},
    {&Group::m_backfaceCullMode, &MaterialParameters::Switches::m_backfaceCullMode},
    {&Group::m_flipPolygons, &MaterialParameters::Switches::m_flipPolygons},
    {&Group::m_wireframe, &MaterialParameters::Switches::m_wireframe},
    {&Group::m_uvRemapFiltering, &MaterialParameters::Switches::m_uvRemapFiltering},
    {&Group::m_displacementUsePolygonUVs, &MaterialParameters::Switches::m_displacementUsePolygonUVs},
    {&Group::m_displacementFixTessellationSeams, &MaterialParameters::Switches::m_displacementFixTessellationSeams},
    {&Group::m_useDiffuseMapAsAmbientOcclusion, &MaterialParameters::Switches::m_useDiffuseMapAsAmbientOcclusion},
    {&Group::m_flatShadeColours, &MaterialParameters::Switches::m_flatShadeColours},
};

// The nine maps by the block's texture slot (the order of its inputs).
constexpr Resource* Group::*kMapsBySlot[MaterialParameters::kTextureSlotCount] = {
    &Group::m_colourTexture, &Group::m_diffuseMap,      &Group::m_normalMap,
    &Group::m_specularMap,   &Group::m_displacementMap, &Group::m_roughnessMap,
    &Group::m_alphaMap,      &Group::m_metallicnessMap, &Group::m_emissivenessMap};

struct OptionList
{
    const char* property;
    std::vector<PropertyOption> options;
};

// Pairs each choice property with its list. The seven names are the same seven that QueryProperty
// gives the choice widget, and must stay so, or a property would be shown as a choice without
// options.
const std::vector<OptionList>& OptionLists()
{
    static const std::vector<OptionList> lists = [] {
        const auto wrap = MakeOptions({{"Repeat", 0}, {"Clamp", 1}, {"Border With Black", 2}});
        // List position and stored value are separate: Show Front Faces comes before Show Back
        // Faces but stores 2 against 1, and 2 is the default in GetRows.
        return std::vector<OptionList>{
            {"Blend Mode", SurfaceBlendModeOptions()},
            {"Normal Map Mode",
             MakeOptions({{"Disabled", 0}, {"Normal Mapping - Tangent Space", 1}, {"Normal Mapping - Object Space", 2}})},
            {"Alpha Mode", MakeOptions({{"Opaque", 0}, {"Alpha To Coverage", 1}, {"Alpha Blended", 2}})},
            {"Backface Cull Mode", MakeOptions({{"Double Sided", 0}, {"Show Front Faces", 2}, {"Show Back Faces", 1}})},
            {"Texture Filter Mode", MakeOptions({{"Point", 0}, {"Bilinear", 1}, {"Anisotrophic", 2}})},
            {"Texture Wrap Mode U", wrap},
            {"Texture Wrap Mode V", wrap},
        };
    }();
    return lists;
}

constexpr const char* kColourWidgets[] = {"Colour", "Specular Colour", "Rim Lighting Colour"};
// Together with the seven choice names in QueryProperty these cover every int row; an int property
// in neither gets false for kQueryWidget.
constexpr const char* kSwitchWidgets[] = {"Lit",
                                          "Casts Shadows",
                                          "Subsurface Scattering",
                                          "Environment Mapping",
                                          "Reflections",
                                          "Refractions",
                                          "Normal Map - Invert Normal X",
                                          "Normal Map - Invert Normal Y",
                                          "Normal Map - Invert Normal Z",
                                          "Rim Lighting Enabled",
                                          "Rim Lighting Use Material Colour",
                                          "Flip Polygons",
                                          "Wireframe",
                                          "UV Remap Filtering",
                                          "Parallax Mapping",
                                          "Displacement - Use Polygon UVs",
                                          "Displacement - Fix Tessellation Seams",
                                          "Use Diffuse Map As Ambient Occlusion",
                                          "Flat Shade Colours"};
constexpr const char* kMapProperties[] = {"Colour Image",     "Colour Texture",   "Normal Map",
                                          "Specular Map",     "Diffuse Map",      "Displacement Map",
                                          "Roughness Map",    "Metallicness Map", "Alpha Map",
                                          "Emissiveness Map"};

std::string Format(const char* format, float value)
{
    // The longest %f of a finite float is a sign, 39 digits, a point and six decimals, 47
    // characters, which fits.
    char text[64];
    std::snprintf(text, sizeof(text), format, static_cast<double>(value));
    return text;
}

// Gives the same comma-separated form as the table's colour defaults: 0.2, 0.2, 0.2, 1 becomes
// 0.200000, 0.200000, 0.200000, 1.000000.
std::string FormatColour(const Core::Vector4& c)
{
    char text[160];
    std::snprintf(text, sizeof(text), "%f, %f, %f, %f", static_cast<double>(c.x), static_cast<double>(c.y),
                  static_cast<double>(c.z), static_cast<double>(c.w));
    return text;
}

} // namespace

MaterialPropertyGroup::MaterialPropertyGroup() = default;

MaterialPropertyGroup::~MaterialPropertyGroup()
{
    // The properties were given addresses of this object's members, so the group has to leave its
    // holder while those still exist.
    ReleaseGroup();
}

const std::vector<Row>& MaterialPropertyGroup::GetRows()
{
    // Built on the first call and shared by all instances, as a row stores pointers to members and
    // no object addresses. The order here is the order in which AddProperties adds the properties.
    static const std::vector<Row> rows = {
        C("Colour", "1, 1, 1, 1", &Group::m_colour),
        C("Specular Colour", "0.2, 0.2, 0.2, 1", &Group::m_specularColour),
        F("Brightness", "1", &Group::m_brightness),
        F("Alpha", "1", &Group::m_alpha),
        I("Alpha Mode", "0", &Group::m_alphaMode),
        I("Blend Mode", "1", &Group::m_blendMode),
        F("Alpha Sort Bias", "0.0", &Group::m_alphaSortBias),
        I("Backface Cull Mode", "2", &Group::m_backfaceCullMode),
        I("Flip Polygons", "0", &Group::m_flipPolygons),
        I("Wireframe", "0", &Group::m_wireframe),
        I("Flat Shade Colours", "0", &Group::m_flatShadeColours),
        R("Colour Texture", &Group::m_colourTexture),
        R("Normal Map", &Group::m_normalMap),
        R("Specular Map", &Group::m_specularMap),
        R("Diffuse Map", &Group::m_diffuseMap),
        R("Displacement Map", &Group::m_displacementMap),
        R("Roughness Map", &Group::m_roughnessMap),
        R("Metallicness Map", &Group::m_metallicnessMap),
        R("Alpha Map", &Group::m_alphaMap),
        R("Emissiveness Map", &Group::m_emissivenessMap),
        I("Lit", "1", &Group::m_lit),
        I("Casts Shadows", "1", &Group::m_castsShadows),
        I("Subsurface Scattering", "0", &Group::m_subsurfaceScattering),
        I("Environment Mapping", "0", &Group::m_environmentMapping),
        I("Reflections", "0", &Group::m_reflections),
        I("Refractions", "0", &Group::m_refractions),
        F("Metallicness", "0", &Group::m_metallicness),
        F("Roughness", "0.1", &Group::m_roughness),
        F("Specularity", "0.4", &Group::m_specularity),
        F("Specular Anisotrophy", "0", &Group::m_specularAnisotrophy),
        F("Emissiveness", "0", &Group::m_emissiveness),
        F("Baked Diffuse Intensity", "1", &Group::m_bakedDiffuseIntensity),
        I("Use Diffuse Map As Ambient Occlusion", "0", &Group::m_useDiffuseMapAsAmbientOcclusion),
        F("Displacement", "0.0", &Group::m_displacement),
        F("Displacement Offset", "0.0", &Group::m_displacementOffset),
        I("Parallax Mapping", "0", &Group::m_parallaxMapping),
        I("Displacement - Use Polygon UVs", "0", &Group::m_displacementUsePolygonUVs),
        I("Displacement - Fix Tessellation Seams", "0", &Group::m_displacementFixTessellationSeams),
        F("Normal Smoothness", "1", &Group::m_normalSmoothness),
        I("Normal Map Mode", "0", &Group::m_normalMapMode),
        F("Normal Map Strength", "1", &Group::m_normalMapStrength),
        I("Normal Map - Invert Normal X", "0", &Group::m_invertNormalX),
        I("Normal Map - Invert Normal Y", "0", &Group::m_invertNormalY),
        I("Normal Map - Invert Normal Z", "0", &Group::m_invertNormalZ),
        I("Rim Lighting Enabled", "0", &Group::m_rimLightingEnabled),
        I("Rim Lighting Use Material Colour", "1", &Group::m_rimLightingUseMaterialColour),
        C("Rim Lighting Colour", "1, 1, 1, 1", &Group::m_rimColour),
        F("Rim Lighting Intensity", "0", &Group::m_rimLightingIntensity),
        F("Rim Lighting Falloff", "5", &Group::m_rimLightingFalloff),
        F("Motion Blur Velocity Scale", "1", &Group::m_motionBlurVelocityScale),
        F("Glow Amount", "1", &Group::m_glowAmount),
        F("Density", "0", &Group::m_density),
        F("UV Scale X", "1", &Group::m_uvScaleX),
        F("UV Scale Y", "1", &Group::m_uvScaleY),
        F("UV Offset X", "0", &Group::m_uvOffsetX),
        F("UV Offset Y", "0", &Group::m_uvOffsetY),
        F("Diffuse UV Scale X", "1", &Group::m_diffuseUVScaleX),
        F("Diffuse UV Scale Y", "1", &Group::m_diffuseUVScaleY),
        F("Diffuse UV Offset X", "0", &Group::m_diffuseUVOffsetX),
        F("Diffuse UV Offset Y", "0", &Group::m_diffuseUVOffsetY),
        I("Texture Filter Mode", "2", &Group::m_textureFilterMode),
        I("Texture Wrap Mode U", "0", &Group::m_textureWrapModeU),
        I("Texture Wrap Mode V", "0", &Group::m_textureWrapModeV),
        I("UV Remap Filtering", "0", &Group::m_uvRemapFiltering),
        F("Texture Mip Bias", "0", &Group::m_textureMipBias),
        R("Shader", &Group::m_shader),
    };
    return rows;
}

// Lets an imported surface replace the defaults of thirteen rows: three colours, two int settings
// and eight UV values. The rest keep the table's text even when a surface is given.
std::string MaterialPropertyGroup::DefaultTextOf(const Row& row, const SurfaceProperties* surface)
{
    if (!surface)
        return row.defaultText;
    const std::string name = row.name;
    if (name == "Colour")
        return FormatColour(surface->m_colour);
    if (name == "Specular Colour")
        return FormatColour(surface->m_specularColour);
    if (name == "Rim Lighting Colour")
        return FormatColour(surface->m_rimColour);
    if (name == "Use Diffuse Map As Ambient Occlusion")
        return std::to_string(surface->m_useDiffuseMapAsAmbientOcclusion);
    if (name == "Normal Map Mode")
        return std::to_string(surface->m_normalMapMode);
    // Name and value side by side for the eight UV rows, read from this surface on each call; an
    // imported X scale of 2.5 yields 2.500000.
    const std::pair<const char*, float> uvValues[] = {
        {"UV Scale X", surface->m_uvScale.x},           {"UV Scale Y", surface->m_uvScale.y},
        {"UV Offset X", surface->m_uvOffset.x},         {"UV Offset Y", surface->m_uvOffset.y},
        {"Diffuse UV Scale X", surface->m_diffuseUvScale.x}, {"Diffuse UV Scale Y", surface->m_diffuseUvScale.y},
        {"Diffuse UV Offset X", surface->m_diffuseUvOffset.x},
        {"Diffuse UV Offset Y", surface->m_diffuseUvOffset.y}};
    for (const auto& [uvName, value] : uvValues)
        if (name == uvName)
            return Format("%f", value);
    // Reached by rows the surface has no say in, such as Roughness, which stays at 0.1.
    return row.defaultText;
}

void MaterialPropertyGroup::ReleaseGroup()
{
    ReleaseHeldGroup(m_group);
}

void MaterialPropertyGroup::AddProperties(Effect* wrapper, const std::string& name, PropertyGroup* parent,
                                          const SurfaceProperties* surface)
{
    // A group from an earlier call goes first; otherwise its reference would be lost when m_group
    // is overwritten.
    ReleaseGroup();
    m_name = name;
    m_group = new PropertyGroup(name);
    for (const Row& row : GetRows())
    {
        const std::string text = DefaultTextOf(row, surface);
        // The kind picks the only storage pointer that is set; using another would go through a
        // null member pointer.
        switch (row.kind)
        {
        case Kind::kFloat:
            m_group->AddFloatProperty(row.name, text, &(this->*row.floatStorage));
            break;
        case Kind::kColour:
            m_group->AddFloatProperty(row.name, text, this->*row.colourStorage);
            break;
        case Kind::kInt:
            m_group->AddIntProperty(row.name, text, &(this->*row.intStorage));
            break;
        case Kind::kResource:
            m_group->AddResourceProperty(row.name, text, &(this->*row.resourceStorage));
            break;
        }
    }
    // Every member starts at its property's default.
    m_group->UpdateEnvelopes(0.0f, 0.0f);
    // Attached last, so the holder receives a complete group whose members already have their
    // defaults.
    AttachHeldGroup(m_group, parent, wrapper);
}

void MaterialPropertyGroup::UpdateEnvelopes(Effect* wrapper, MaterialParameters* block)
{
    if (!CanUpdateHeldGroup(kLogSource, m_group, wrapper, block))
        return;
    // Comes first, because the switches, shader and textures below are read from the members this
    // refreshes. Floats and colours reach the block through the envelopes instead.
    m_group->UpdateEnvelopes(0.0f, 0.0f);
    BindEnvelopes(*block);
    WriteSwitches(*block);
    // The cast gives null both for no resource and for one of another class, and the block's
    // shader is then cleared rather than left at the earlier one.
    const auto* shader = dynamic_cast<const UberShaderResource*>(m_shader);
    block->m_shader = shader ? shader->GetShader() : nullptr;
    WriteTextures(*block);
}

void MaterialPropertyGroup::BindEnvelopes(MaterialParameters& block) const
{
    // Works on the properties in m_group and not on the members, since the keyframes to share
    // belong to the properties.
    BindHeldEnvelopes(m_group, block.m_envelopes, kFloatBindings);
    // Channel 2 of Specular Colour, for example, is bound to m_specularColourB.
    for (const ColourBinding& binding : kColourBindings)
        for (uint32_t channel = 0; channel < 4; ++channel)
            FXBase::BindPropertyEnvelope(FindHeldNumber(m_group, binding.property), channel,
                                         &(block.m_envelopes.*binding.channels[channel]));
}

void MaterialPropertyGroup::WriteSwitches(MaterialParameters& block) const
{
    // Reduced to 0 or 1 and stored beside m_switches, not in it; another nonzero value such as 2
    // arrives as 1.
    block.m_castsShadows = m_castsShadows != 0 ? 1 : 0;
    for (const SwitchBinding& binding : kSwitchBindings)
        block.m_switches.*binding.target = this->*binding.storage;
    // One bit per axis, X 1, Y 2 and Z 4: inverting X and Z gives 5.
    block.m_invertNormalBits = (m_invertNormalX != 0 ? 1 : 0) | (m_invertNormalY != 0 ? 2 : 0) |
                               (m_invertNormalZ != 0 ? 4 : 0);
}

void MaterialPropertyGroup::WriteTextures(MaterialParameters& block) const
{
    // kMapsBySlot must keep the block's slot order, since the slot number alone decides where a
    // map goes; swapping two entries would swap two textures.
    for (int32_t slot = 0; slot < MaterialParameters::kTextureSlotCount; ++slot)
    {
        // Null for an unset map and for a resource that is not an Image.
        const auto* image = dynamic_cast<const Image*>(this->*kMapsBySlot[slot]);
        D3D11::Texture* texture = image ? image->GetTexture() : nullptr;
        const int32_t index = MaterialParameters::TextureIndexOfSlot(slot);
        // Written even when null, so that removing a map also clears the texture it had put in the
        // block.
        block.m_textures[index] = texture;
        block.m_defaultTextures[index] = texture;
    }
}

// Decides from the other settings whether a property is disabled. It reads the members, so the
// answer is as current as the last refresh. Each test stands alone, and one hit is enough.
bool MaterialPropertyGroup::IsDisabled(const std::string& name) const
{
    // Both conditions are needed: an unlit material keeps Colour enabled however metallic it is,
    // while Specularity is then caught by the unlit test further down.
    if (m_metallicness >= kMetalThreshold && m_lit != 0)
    {
        if (name == "Colour" || name == "Specularity")
            return true;
    }
    // Normal Map itself stays enabled with mode 0, and setting it makes OnPropertyChanged switch
    // the mode on.
    if (m_normalMapMode == 0)
    {
        if (name == "Normal Map Strength" || name == "Normal Map - Invert Normal X" ||
            name == "Normal Map - Invert Normal Y" || name == "Normal Map - Invert Normal Z")
            return true;
    }
    if (m_lit == 0)
    {
        if (name == "Specular Colour" || name == "Metallicness" || name == "Roughness" || name == "Specularity" ||
            name == "Specular Anisotrophy")
            return true;
    }
    // Rim Lighting Enabled is not in the list, as it could not be switched on again otherwise.
    if (m_rimLightingEnabled == 0)
    {
        if (name == "Rim Lighting Intensity" || name == "Rim Lighting Falloff" || name == "Rim Lighting Colour" ||
            name == "Rim Lighting Use Material Colour")
            return true;
    }
    // Applies with rim lighting on as well. From the defaults, turning on Rim Lighting Enabled
    // frees the intensity and falloff, but the colour stays disabled while Rim Lighting Use
    // Material Colour is 1.
    if (m_rimLightingUseMaterialColour == 1 && name == "Rim Lighting Colour")
        return true;
    return false;
}

bool MaterialPropertyGroup::QueryProperty(PropertyQuery& query) const
{
    // Only this group's own properties: a same-named property of another
    // group has its own owner to answer for it.
    if (!query.m_property || !m_group || query.m_property->GetParentGroup() != m_group)
        return false;
    const std::string& name = query.m_property->GetName();
    // False means not answered here, and MaterialNode then passes the query to Effect.
    switch (query.m_kind)
    {
    case kQueryOptions:
        for (const OptionList& list : OptionLists())
        {
            if (name == list.property)
            {
                query.m_options = list.options;
                return true;
            }
        }
        return false;
    case kQueryWidget:
        if (IsOneOf(name, kColourWidgets))
            query.m_widget = kWidgetColour;
        else if (name == "Blend Mode" || name == "Normal Map Mode" || name == "Alpha Mode" ||
                 name == "Texture Filter Mode" || name == "Texture Wrap Mode U" || name == "Texture Wrap Mode V" ||
                 name == "Backface Cull Mode")
            query.m_widget = kWidgetChoice;
        else if (IsOneOf(name, kSwitchWidgets))
            query.m_widget = kWidgetSwitch;
        else
            return false;
        return true;
    case kQueryResourceClasses:
        // Maps ask for image resources and Shader for uber shaders, in line with the casts in
        // WriteTextures and UpdateEnvelopes, which turn other classes into null.
        if (IsOneOf(name, kMapProperties))
            query.m_resourceClassIds = {kImageClassId};
        else if (name == "Shader")
            query.m_resourceClassIds = {kUberShaderClassId};
        else
            return false;
        return true;
    case kQueryFlag12: {
        // Unlike the other kinds, this one is answered for every property of the group.
        bool disabled = IsDisabled(name);
        // Blend Mode is enabled when Alpha Mode is 2, Alpha Blended; a group named Lines is exempt
        // from that condition. With the default Alpha Mode 0, a group named Material therefore
        // reports false for Blend Mode.
        if (!disabled && name == "Blend Mode" && m_alphaMode != 2)
        {
            disabled = m_group->GetName() != "Lines";
        }
        // The flag has the opposite sense of IsDisabled: true for a property that is enabled.
        query.m_kind12Flag = !disabled;
        return true;
    }
    default:
        return false;
    }
}

void MaterialPropertyGroup::OnPropertyChanged(Property* property)
{
    // Acts only when a normal map is present and the mode is still 0: a mode of 2 already chosen
    // stays, and clearing the map leaves the mode alone. m_normalMap has to hold the new value
    // already, so the caller must refresh the members before this call.
    if (!property || !m_group || property->GetName() != "Normal Map" || !m_normalMap || m_normalMapMode != 0)
        return;
    // The property is changed as well as the member, since the next refresh takes the member's
    // value from the property. The value 1 is Normal Mapping - Tangent Space.
    if (Property* mode = m_group->FindProperty("Normal Map Mode"))
        mode->SetValueText("1");
    // Set directly so that IsDisabled sees the new mode without waiting for a refresh.
    m_normalMapMode = 1;
}

void MaterialPropertyGroup::CopyFrom(const MaterialPropertyGroup& other)
{
    // Changes the property values and this object's members but no engine block; that takes a
    // later UpdateEnvelopes. Nothing happens while either object has no group.
    CopyHeldGroup(m_group, other.m_group);
}

} // namespace Halvenmark::FXBase
