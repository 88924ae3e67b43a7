/*
 * Wraps engine lights as four document nodes: a general light with a selectable type, and ambient,
 * area and directional lights. Shared blocks for falloff, cone and shadows declare their
 * properties in a constructor and later apply them to the engine light. Each UpdateEngineNode
 * calls the base class, picks the target light, copies integers and flags, and binds float
 * properties to the light's named envelopes. Queries go first to the shared answers, then to rules
 * of the light kind, and last to the base class. Property, group and envelope names are the keys
 * that connect these steps.
 */
#include "FwdFX/Lighting/FwdLights.h"

#include <algorithm>
#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FwdFX/Resources/FwdIESProfileResource.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::IsOneOf;
using WrapperQueries::kAttributes;
using WrapperQueries::Option;

// This name is used to declare the shadow properties, to bind them and to recognise them in
// InShadows, so the three must keep sharing it.
constexpr const char* kShadows = "Shadows";
constexpr uint32_t kLightColour = 0xAAFFAA;
constexpr int32_t kSpotType = Scenegraph::LightNode::Spot;
constexpr int32_t kDirectionalType = Scenegraph::LightNode::Directional;
constexpr int32_t kPointBasedShadowMap = Scenegraph::LightNode::kPointBasedShadows;

// Each entry pairs a stored value with its label, and the value does not depend on the position:
// "Spot" comes first but stores 2. The value goes to the engine light unconverted and is compared
// with its type constants, so entries may be reordered but not renumbered.
constexpr Option kLightTypes[] = {{2, "Spot"}, {1, "Omni"}, {0, "Directional"}, {3, "Area"}, {4, "Omni-Ambient"}};
constexpr Option kLightingModels[] = {{0, "Legacy"}, {1, "Physically Based"}};
constexpr Option kFalloffModes[] = {{0, "Inner / Outer Radius (Legacy)"}, {1, "Inv-Squared Distance (Physical)"}};
using WrapperQueries::kNoYes;
// The values are not consecutive: picking the third entry stores 3, not 2, and that number is
// passed on as the light's shadow map kind.
constexpr Option kShadowMapTypes[] = {{0, "PCF (Standard)"}, {1, "Variance (Soft)"}, {3, "Raytraced"}};
// Area lights get the same choices plus "Point-Based", the type on which the availability of their
// two grid settings depends.
constexpr Option kAreaShadowMapTypes[] = {
    {0, "PCF (Standard)"}, {1, "Variance (Soft)"}, {3, "Raytraced"}, {5, "Point-Based"}};
constexpr Option kPenumbraModes[] = {{0, "Constant"}, {1, "Varying"}};

// The answers every light wrapper gives alike: item lists, widgets, angle
// ranges and accepted resources. False for a question it does not answer,
// and for one about no property.
bool AnswerCommon(FXBase::PropertyQuery& query, bool area)
{
    // Everything below works on the property's name, so this test must stay ahead of GetName.
    if (!query.m_property)
        return false;
    const std::string& name = query.m_property->GetName();
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        if (name == "Light Type")
            WrapperQueries::AppendOptions(query, kLightTypes);
        else if (name == "Lighting Model")
            WrapperQueries::AppendOptions(query, kLightingModels);
        else if (name == "Falloff Mode")
            WrapperQueries::AppendOptions(query, kFalloffModes);
        else if (name == "Casts Shadows" || name == "Soften Shadows")
            WrapperQueries::AppendOptions(query, kNoYes);
        else if (name == "Shadow Map Type")
        {
            // Only the list offered differs between light kinds. The property name and the member
            // behind it are the same.
            if (area)
                WrapperQueries::AppendOptions(query, kAreaShadowMapTypes);
            else
                WrapperQueries::AppendOptions(query, kShadowMapTypes);
        }
        else if (name == "Penumbra Softness Mode")
            WrapperQueries::AppendOptions(query, kPenumbraModes);
        else
            return false;
        return true;
    case FXBase::kQueryWidget:
        // The names here cover all light kinds together. A name that a wrapper never declares is
        // harmless, as no property of that wrapper carries it.
        if (name == "Colour")
            query.m_widget = FXBase::kWidgetColour;
        else if (IsOneOf(name, {"Light Type", "Lighting Model", "Falloff Mode", "Shadow Map Type",
                                "Penumbra Softness Mode"}))
            query.m_widget = FXBase::kWidgetChoice;
        else if (IsOneOf(name, {"Disable Cone Attenuation", "Casts Shadows", "Soften Shadows", "Invert Shadows",
                                "Apply Baked Shadows", "Show Light Cone", "Double Sided", "Visible Surface"}))
            query.m_widget = WrapperQueries::kWidgetSwitch;
        else
            return false;
        return true;
    case FXBase::kQueryRange:
        if (name == "Light Cone Angle" || name == "Light Inner Cone Angle")
        {
            query.m_min = 0.0f;
            query.m_max = 180.0f;
        }
        else if (area && name == "Sampling Grid Size")
        {
            // The grid ranges are given for area lights only; for other kinds the question is
            // reported as unanswered and moves on to the caller's next step.
            query.m_min = 1.0f;
            query.m_max = 6.0f;
        }
        else if (area && name == "Shadow Grid Size")
        {
            query.m_min = 8.0f;
            query.m_max = 45.0f;
        }
        else
            return false;
        return true;
    case FXBase::kQueryResourceClasses:
        if (name == "Projection Image")
            query.m_resourceClassIds.push_back(FXBase::Image::kClassId);
        else if (name == "IES Profile")
            query.m_resourceClassIds.push_back(FwdIESProfileResource::kClassId);
        else
            return false;
        return true;
    default:
        return false;
    }
}

bool InShadows(const FXBase::PropertyQuery& query)
{
    // Dereferences the property without a test, so callers must have checked m_property first.
    return WrapperQueries::InGroup(*query.m_property, kShadows);
}

// Within "Shadows" every setting but the switch itself follows "Casts
// Shadows"; false for any other property or query.
bool AnswerShadowEnabled(FXBase::PropertyQuery& query, int32_t castsShadows)
{
    // The null test has to precede InShadows, which dereferences the property. "Casts Shadows" is
    // left out because a switch that followed its own value could not be turned on again once off.
    if (query.m_kind != FXBase::kQueryFlag12 || !query.m_property || !InShadows(query) ||
        query.m_property->GetName() == "Casts Shadows")
        return false;
    // Returning true means that the question was answered, not that the flag is set. With
    // castsShadows at 0 the flag becomes false and the result is still true.
    query.m_kind12Flag = castsShadows != 0;
    return true;
}

Fwd::LightNode& TargetLight(Scenegraph::BaseNode* given, Fwd::LightNode& owned)
{
    // The result is a usable light in every case: the given node if it is a Fwd::LightNode,
    // otherwise the wrapper's own. The null test guards the type query.
    Fwd::LightNode* light = given && given->IsAKindOf(Scenegraph::kLightPrime) ? dynamic_cast<Fwd::LightNode*>(given)
                                                                                : nullptr;
    return light ? *light : owned;
}

uint8_t Flag(int32_t value)
{
    // Any non-zero value becomes 1. A plain narrowing cast would turn 256 into 0 and so lose a set
    // flag.
    return value != 0 ? 1 : 0;
}

uint32_t ShadowMapSize(int32_t size)
{
    // The size is clamped while still signed, so a negative number goes to the lower limit instead
    // of wrapping to a large one. Values between the limits pass unchanged, with no rounding to a
    // power of two.
    return static_cast<uint32_t>(std::clamp<int32_t>(size, Scenegraph::LightNode::kMinShadowMapSize,
                                                     Scenegraph::LightNode::kMaxShadowMapSize));
}

// The float property's channel bound to the named envelope of the light.
void Bind(FXBase::Effect& wrapper, const char* group, const char* name, uint32_t channel, Fwd::LightNode& light,
          const char* envelope)
{
    // Property and envelope names are separate arguments because they can differ: "Z Bias" in the
    // wrapper drives "Light Z Bias" in the light.
    wrapper.BindPropertyEnvelope(group, name, channel, light.GetEnvelope(envelope));
}

void BindColour(FXBase::Effect& wrapper, Fwd::LightNode& light)
{
    // One colour property feeds three envelopes, one per channel. The property is declared with
    // four components, "1,1,1,1", and the fourth is not bound here.
    Bind(wrapper, kAttributes, "Colour", 0, light, "Colour R");
    Bind(wrapper, kAttributes, "Colour", 1, light, "Colour G");
    Bind(wrapper, kAttributes, "Colour", 2, light, "Colour B");
}

// A float property of the wrapper and the light's envelope it drives.
struct LightEnvelopeBinding
{
    // Group and property together must match a declaration in the wrapper, since the binding finds
    // the property by these names.
    const char* group;
    const char* property;
    const char* envelope;
};

// The light kinds' own float properties beside those of the shared blocks,
// in the order they are bound, then the colour.
constexpr LightEnvelopeBinding kPointSpotBindings[] = {
    {kAttributes, "Penumbra Falloff Power", "Penumbra Falloff Power"},
    {kAttributes, "Projection Map Amount", "Projection Map Amount"},
};
// Brightness and scattering are listed here because the ambient light has no LightConeProperties
// block, which binds them for the general and area lights.
constexpr LightEnvelopeBinding kAmbientBindings[] = {
    {kAttributes, "Brightness", "Brightness"},
    {kAttributes, "Scattering Intensity", "Scattering Intensity"},
};
// The directional light keeps its own shadow members instead of LightShadowProperties, so its bias
// and softness are bound through this table.
constexpr LightEnvelopeBinding kDirectionalBindings[] = {
    {kAttributes, "Brightness", "Brightness"},
    {kShadows, "Z Bias", "Light Z Bias"},
    {kShadows, "Shadow Softness", "Shadow Softness"},
};

template <size_t N>
void BindEnvelopes(FXBase::Effect& wrapper, Fwd::LightNode& light, const LightEnvelopeBinding (&bindings)[N])
{
    // The array size is deduced from the argument, so a row can be added to a table without
    // changing a count. Each row binds channel 0 only; the colour, with its three channels, is
    // handled after the loop.
    for (const LightEnvelopeBinding& b : bindings)
        Bind(wrapper, b.group, b.property, 0, light, b.envelope);
    BindColour(wrapper, light);
}

} // namespace

// Registers the falloff settings on the wrapper that owns this block. The properties receive the
// addresses of the block's members, so the block has to stay in place for as long as the wrapper
// uses them.
void LightFalloffProperties::Declare(FXBase::Effect& wrapper)
{
    wrapper.AddIntProperty(kAttributes, "Falloff Mode", "0", &m_falloffMode);
    // The two distances take their default text from members of the block and not from literals,
    // so the defaults can differ from one block to another.
    wrapper.AddFloatProperty(kAttributes, "Inner Attenuation Distance", m_innerText, &m_innerAttenuation);
    wrapper.AddFloatProperty(kAttributes, "Attenuation Distance", m_outerText, &m_attenuation);
    wrapper.AddFloatProperty(kAttributes, "Falloff Power", "1", &m_falloffPower);
}

void LightFalloffProperties::Apply(FXBase::Effect& wrapper, Fwd::LightNode& light) const
{
    light.m_falloffMode = m_falloffMode;
    // These three properties have the same names as their envelopes, so one string serves as both
    // keys. The mode above is an integer and is copied.
    for (const char* name : {"Attenuation Distance", "Inner Attenuation Distance", "Falloff Power"})
        Bind(wrapper, kAttributes, name, 0, light, name);
}

void LightConeProperties::Declare(FXBase::Effect& wrapper)
{
    wrapper.AddFloatProperty(kAttributes, "Light Cone Angle", "80", &m_coneAngle);
    wrapper.AddFloatProperty(kAttributes, "Light Inner Cone Angle", "20", &m_innerConeAngle);
    // The default of 2 applies to the lights that use this block, the general and the area light.
    // Ambient and directional lights declare their own brightness, starting at 1.
    wrapper.AddFloatProperty(kAttributes, "Brightness", "2", &m_brightness);
    wrapper.AddFloatProperty(kAttributes, "Scattering Intensity", "0", &m_scatteringIntensity);
    // The falloff block is nested in the cone block, so a light that declares and applies the cone
    // must not do the same for the falloff separately.
    m_falloff.Declare(wrapper);
}

void LightConeProperties::Apply(FXBase::Effect& wrapper, Fwd::LightNode& light) const
{
    Bind(wrapper, kAttributes, "Light Cone Angle", 0, light, "Light Cone Angle");
    // The word order differs on the two sides: the property says "Inner Cone" and the envelope
    // "Cone Inner". Making them alike on one side only would break the lookup.
    Bind(wrapper, kAttributes, "Light Inner Cone Angle", 0, light, "Light Cone Inner Angle");
    Bind(wrapper, kAttributes, "Brightness", 0, light, "Brightness");
    Bind(wrapper, kAttributes, "Scattering Intensity", 0, light, "Scattering Intensity");
    m_falloff.Apply(wrapper, light);
}

// The shadow settings are declared in three parts so that a light can put its own between them.
// The area light adds its grid sizes after this part, and the general light adds "Invert Shadows"
// after the softness part.
void LightShadowProperties::DeclareMap(FXBase::Effect& wrapper)
{
    wrapper.AddIntProperty(kShadows, "Casts Shadows", "0", &m_castsShadows);
    wrapper.AddIntProperty(kShadows, "Shadow Map Type", "0", &m_shadowMapType);
    wrapper.AddIntProperty(kShadows, "Shadow Map Size", "2048", &m_shadowMapSize);
}

void LightShadowProperties::DeclareSoftness(FXBase::Effect& wrapper)
{
    wrapper.AddIntProperty(kShadows, "Soften Shadows", "0", &m_softenShadows);
    wrapper.AddIntProperty(kShadows, "Penumbra Softness Mode", "0", &m_penumbraSoftnessMode);
    wrapper.AddFloatProperty(kShadows, "Shadow Softness", "0", &m_shadowSoftness);
}

void LightShadowProperties::DeclareBaked(FXBase::Effect& wrapper)
{
    wrapper.AddIntProperty(kShadows, "Apply Baked Shadows", "0", &m_applyBakedShadows);
    wrapper.AddFloatProperty(kShadows, "Z Bias", "0", &m_zBias);
}

// Expects all three declare methods to have run on the same wrapper, because it binds "Z Bias"
// from the baked part and "Shadow Softness" from the softness part.
void LightShadowProperties::Apply(FXBase::Effect& wrapper, Fwd::LightNode& light) const
{
    Bind(wrapper, kShadows, "Z Bias", 0, light, "Light Z Bias");
    Bind(wrapper, kShadows, "Shadow Softness", 0, light, "Shadow Softness");
    light.m_castsShadows = Flag(m_castsShadows);
    // Written on each call, so a light that had parallel projection set loses it here.
    // FwdDirectionalLight does not use this block and writes 1 instead.
    light.m_parallelProjection = 0;
    light.m_softenShadows = Flag(m_softenShadows);
    light.m_applyBakedShadows = Flag(m_applyBakedShadows);
    light.m_shadowMapKind = m_shadowMapType;
    light.m_shadowMapSize = ShadowMapSize(m_shadowMapSize);
    light.m_penumbraSoftnessMode = m_penumbraSoftnessMode;
}

// ---- Light ---------------------------------------------------------------------------

FwdLight::FwdLight()
{
    SetColour(kLightColour);
    // The defaults "2" and "1" stand for "Spot" and "Physically Based" in the option tables above.
    AddIntProperty(kAttributes, "Light Type", "2", &m_lightType);
    AddIntProperty(kAttributes, "Lighting Model", "1", &m_lightingModel);
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colour);
    m_cone.Declare(*this);
    AddFloatProperty(kAttributes, "Penumbra Falloff Power", "1", &m_penumbraFalloffPower);
    AddIntProperty(kAttributes, "Disable Cone Attenuation", "0", &m_disableConeAttenuation);
    m_shadows.DeclareMap(*this);
    m_shadows.DeclareSoftness(*this);
    AddIntProperty(kShadows, "Invert Shadows", "0", &m_invertShadows);
    m_shadows.DeclareBaked(*this);
    AddResourceProperty(kAttributes, "Projection Image", "0", &m_projectionImage);
    AddFloatProperty(kAttributes, "Projection Map Amount", "1", &m_projectionMapAmount);
    AddResourceProperty(kAttributes, "IES Profile", "0", &m_iesProfile);
    AddIntProperty(kAttributes, "Show Light Cone", "1", &m_showLightCone);
    AddGroupAlias(kShadows, kAttributes);
    SetName("Light");
}

FwdLight::~FwdLight() = default;

void FwdLight::SetLoadVersion(int32_t version)
{
    // Documents from before the lighting models knew only the legacy one;
    // a value they do store is applied afterwards and still wins.
    if (version > 0)
        return;
    // The constructor has already set the model to "1", so for version 0 or lower this puts "0",
    // the legacy model, in its place. The forced update at time 0 follows the text change at once.
    if (FXBase::Property* model = FindProperty(kAttributes, "Lighting Model"))
    {
        model->SetValueString("0");
        model->Update(0.0f, true);
    }
}

// Sends the settings to the given light, or to m_node if the given node is no such light. The cone
// and shadow blocks write their share first, and the lines after them cover what only this light
// kind has.
void FwdLight::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::LightNode& light = TargetLight(engineNode, m_node);
    m_cone.Apply(*this, light);
    m_shadows.Apply(*this, light);
    light.SetName(GetName().c_str());
    // An empty slot or an image of another class yields null, and the texture is then cleared. The
    // IES profile below is handled in the same way.
    const FXBase::Image* image = FXBase::ResourceCast<FXBase::Image>(m_projectionImage);
    light.m_projectionTexture = image ? image->GetTexture() : nullptr;
    light.m_lightType = m_lightType;
    light.m_showLightCone = Flag(m_showLightCone);
    light.m_lightingModel = m_lightingModel;
    const FwdIESProfileResource* profile = FXBase::ResourceCast<FwdIESProfileResource>(m_iesProfile);
    light.m_iesProfileTexture = profile ? profile->GetProfileTexture() : nullptr;
    light.m_invertShadows = Flag(m_invertShadows);
    light.m_disableConeAttenuation = Flag(m_disableConeAttenuation);

    // Binds the two float properties outside the shared blocks and also the colour, so no separate
    // BindColour call is needed.
    BindEnvelopes(*this, light, kPointSpotBindings);
}

bool FwdLight::QueryProperty(FXBase::PropertyQuery& query)
{
    // The shadow rule runs only if the common answers did not apply. Both return true once the
    // query is filled in, which ends the search.
    if (AnswerCommon(query, false) || AnswerShadowEnabled(query, m_shadows.CastsShadows()))
        return true;
    if (query.m_kind == FXBase::kQueryFlag12 && query.m_property)
    {
        const std::string& name = query.m_property->GetName();
        if (IsOneOf(name, {"Light Cone Angle", "Light Inner Cone Angle", "Projection Image", "Projection Map Amount",
                           "Penumbra Falloff Power"}))
        {
            // The cone, projection and penumbra settings follow the light type: the flag is true
            // for a spot light and false for the other types.
            query.m_kind12Flag = m_lightType == kSpotType;
            return true;
        }
        if (IsOneOf(name, {"Falloff Mode", "Inner Attenuation Distance", "Attenuation Distance", "Falloff Power"}))
        {
            // Falloff settings are flagged for every type but directional. Type 0 gives false,
            // while types 1 to 4 give true.
            query.m_kind12Flag = m_lightType != kDirectionalType;
            return true;
        }
    }
    return FwdBaseNode::QueryProperty(query);
}

// ---- Ambient Light ---------------------------------------------------------------------

FwdAmbientLight::FwdAmbientLight()
{
    SetColour(kLightColour);
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(kAttributes, "Brightness", "1", &m_brightness);
    AddFloatProperty(kAttributes, "Scattering Intensity", "0", &m_scatteringIntensity);
    m_falloff.Declare(*this);
    AddIntProperty(kAttributes, "Show Light Cone", "1", &m_showLightCone);
    SetName("Ambient Light");
}

FwdAmbientLight::~FwdAmbientLight() = default;

// Fixes the engine type to omni-ambient, since this wrapper has no type property. Only falloff
// comes from a shared block; cone angles and shadow fields are not written here.
void FwdAmbientLight::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::LightNode& light = TargetLight(engineNode, m_node);
    light.SetName(GetName().c_str());
    light.m_lightType = Scenegraph::LightNode::OmniAmbient;
    light.m_showLightCone = Flag(m_showLightCone);
    m_falloff.Apply(*this, light);

    BindEnvelopes(*this, light, kAmbientBindings);
}

bool FwdAmbientLight::QueryProperty(FXBase::PropertyQuery& query)
{
    if (AnswerCommon(query, false))
        return true;
    if (query.m_kind == FXBase::kQueryFlag12 && query.m_property &&
        IsOneOf(query.m_property->GetName(),
                {"Falloff Mode", "Inner Attenuation Distance", "Attenuation Distance", "Falloff Power"}))
    {
        // The general light makes this answer depend on its type. An ambient light has one fixed
        // type, so its falloff settings are always flagged.
        query.m_kind12Flag = true;
        return true;
    }
    return FwdBaseNode::QueryProperty(query);
}

// ---- Area Light -----------------------------------------------------------------------

FwdAreaLight::FwdAreaLight()
{
    SetColour(kLightColour);
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colour);
    m_cone.Declare(*this);
    AddIntProperty(kAttributes, "Double Sided", "1", &m_doubleSided);
    AddIntProperty(kAttributes, "Visible Surface", "0", &m_visibleSurface);
    m_shadows.DeclareMap(*this);
    AddIntProperty(kShadows, "Sampling Grid Size", "2", &m_samplingGridSize);
    AddIntProperty(kShadows, "Shadow Grid Size", "0", &m_shadowGridSize);
    m_shadows.DeclareSoftness(*this);
    m_shadows.DeclareBaked(*this);
    AddIntProperty(kAttributes, "Show Light Cone", "1", &m_showLightCone);
    AddGroupAlias(kShadows, kAttributes);
    SetName("Area Light");
}

FwdAreaLight::~FwdAreaLight() = default;

// Shares the cone and shadow blocks with the general light, but fixes the type to area and the
// lighting model to 1, the value labelled "Physically Based", as neither is a property of this
// wrapper.
void FwdAreaLight::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::LightNode& light = TargetLight(engineNode, m_node);
    m_cone.Apply(*this, light);
    m_shadows.Apply(*this, light);
    light.SetName(GetName().c_str());
    light.m_lightType = Scenegraph::LightNode::Area;
    light.m_showLightCone = Flag(m_showLightCone);
    light.m_lightingModel = 1;
    // The engine field has the opposite sense to the property: "Double Sided" at its default of 1
    // stores 0, and 0 stores 1.
    light.m_singleSided = m_doubleSided != 0 ? 0 : 1;
    light.m_visibleSurface = Flag(m_visibleSurface);
    light.m_samplingGridSize = m_samplingGridSize;
    // The declared default of 0 reaches the engine as 1, and 300 would become 256. The member
    // keeps the stored number.
    light.m_shadowGridSize = std::clamp(m_shadowGridSize, 1, 256);

    // The colour is all that is left to bind, because the cone and shadow blocks have already
    // bound this light's other float properties.
    BindColour(*this, light);
}

bool FwdAreaLight::QueryProperty(FXBase::PropertyQuery& query)
{
    if (AnswerCommon(query, true))
        return true;
    // The point-based grids follow the map type, not the shadow switch.
    if (query.m_kind == FXBase::kQueryFlag12 && query.m_property &&
        IsOneOf(query.m_property->GetName(), {"Sampling Grid Size", "Shadow Grid Size"}))
    {
        // This must come before AnswerShadowEnabled, which would otherwise answer for the grids
        // too, as they are in the "Shadows" group. With a point-based map and "Casts Shadows" at
        // 0, the flag is still true.
        query.m_kind12Flag = m_shadows.ShadowMapType() == kPointBasedShadowMap;
        return true;
    }
    if (AnswerShadowEnabled(query, m_shadows.CastsShadows()))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

// ---- Directional Light ---------------------------------------------------------------

FwdDirectionalLight::FwdDirectionalLight()
{
    SetColour(kLightColour);
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(kAttributes, "Brightness", "1", &m_brightness);
    // A smaller shadow set than the shared block offers: there is no map type, softening switch or
    // penumbra mode, so the members are declared one by one.
    AddIntProperty(kShadows, "Casts Shadows", "0", &m_castsShadows);
    AddIntProperty(kShadows, "Shadow Map Size", "2048", &m_shadowMapSize);
    AddFloatProperty(kShadows, "Shadow Softness", "0", &m_shadowSoftness);
    AddIntProperty(kShadows, "Apply Baked Shadows", "0", &m_applyBakedShadows);
    AddFloatProperty(kShadows, "Z Bias", "0", &m_zBias);
    AddIntProperty(kAttributes, "Show Light Cone", "1", &m_showLightCone);
    AddGroupAlias(kShadows, kAttributes);
    SetName("Directional Light");
}

FwdDirectionalLight::~FwdDirectionalLight() = default;

// Writes the directional type, parallel projection and lighting model 1 as constants, and takes
// the rest from the properties. The map kind, softening and penumbra fields are not written, so
// the target keeps what it holds for them.
void FwdDirectionalLight::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::LightNode& light = TargetLight(engineNode, m_node);
    light.m_castsShadows = Flag(m_castsShadows);
    light.m_parallelProjection = 1;
    light.SetName(GetName().c_str());
    light.m_lightType = Scenegraph::LightNode::Directional;
    light.m_applyBakedShadows = Flag(m_applyBakedShadows);
    light.m_showLightCone = Flag(m_showLightCone);
    light.m_shadowMapSize = ShadowMapSize(m_shadowMapSize);
    light.m_lightingModel = 1;

    // Covers brightness, bias, softness and colour. These are all the float properties that this
    // wrapper declares, so nothing else needs binding.
    BindEnvelopes(*this, light, kDirectionalBindings);
}

bool FwdDirectionalLight::QueryProperty(FXBase::PropertyQuery& query)
{
    // The light's own m_castsShadows is passed in, so its shadow settings follow the switch just
    // as they do on lights using the shared block.
    if (AnswerCommon(query, false) || AnswerShadowEnabled(query, m_castsShadows))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
