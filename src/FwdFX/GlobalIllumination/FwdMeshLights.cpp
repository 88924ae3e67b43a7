/*
 * Gives the two kinds of geometry-made lights one shared set of properties and one shared update.
 * The area flag passed to the base constructor decides which properties exist and which fields are
 * written later. UpdateEngineNode asks the derived class for the light through Target, copies
 * modes, flags and resources, and binds colour, brightness and attenuation to envelopes the light
 * looks up by name. QueryProperty serves both kinds alike, with the base as the last resort.
 */
#include "FwdFX/GlobalIllumination/FwdMeshLights.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Resources/FwdIESProfileResource.h"
#include "FwdFX/WrapperQueries.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::Option;

// The stored number goes to the light's falloff mode unchanged, so labels may be reworded but
// their numbers must stay.
constexpr Option kFalloffModes[] = {{0, "Inner / Outer Radius (Legacy)"}, {1, "Inv-Squared Distance (Physical)"}};
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{"Falloff Mode", kFalloffModes}};

// Reduces a stored integer to 0 or 1 before it is narrowed; a plain cast of 256 to uint8_t would
// give 0, while this gives 1.
uint8_t Flag(int32_t value)
{
    return value != 0 ? 1 : 0;
}

// The light's envelope the float property's channel drives.
void Bind(FXBase::Effect& wrapper, const char* property, uint32_t channel, Fwd::LightNode& light,
          const char* envelope)
{
    // Two names meet here: the document property, found by group and name, and the light's own
    // envelope name. They can differ, as "Colour" channel 0 and "Colour R" do.
    wrapper.BindPropertyEnvelope(kAttributes, property, channel, light.GetEnvelope(envelope));
}

} // namespace

// Just the pointer to the name is kept, so the text must outlive the wrapper; both derived classes
// pass a static constant. Target must not be called from here, as it is pure virtual and the
// derived class's node does not exist yet.
FwdMeshLightWrapper::FwdMeshLightWrapper(const char* typeName, bool area) : m_typeName(typeName), m_area(area)
{
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colour);
    AddFloatProperty(kAttributes, "Brightness", "1", &m_brightness);
    AddFloatProperty(kAttributes, "Scattering Intensity", "0", &m_scatteringIntensity);
    // Registered in this position, and not grouped with the area test below, to keep the order in
    // which the properties are declared.
    if (!area)
        AddIntProperty(kAttributes, "Casts Shadows", "0", &m_castsShadows);
    AddIntProperty(kAttributes, "Falloff Mode", "0", &m_falloffMode);
    AddFloatProperty(kAttributes, "Inner Attenuation Distance", "2", &m_innerAttenuation);
    AddFloatProperty(kAttributes, "Attenuation Distance", "10", &m_attenuation);
    AddFloatProperty(kAttributes, "Falloff Power", "1", &m_falloffPower);
    if (area)
        AddIntProperty(kAttributes, "Double Sided", "1", &m_doubleSided);
    AddResourceProperty(kAttributes, "IES Profile", "0", &m_iesProfile);
    AddIntProperty(kAttributes, "Show Light Cone", "1", &m_showLightCone);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(typeName);
    SetColour(kNodeColour);
}

FwdMeshLightWrapper::~FwdMeshLightWrapper() = default;

void FwdMeshLightWrapper::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::MeshLightNode& light = Target(engineNode);
    light.SetName(GetName().c_str());
    light.m_lightType = m_area ? Fwd::LightNode::kMeshAreaLight : Fwd::LightNode::kMeshPointLight;
    // The lighting model is not a property: each update sets it to the same constant.
    light.m_lightingModel = kPhysicallyBased;
    light.m_falloffMode = m_falloffMode;
    // Follows the test in the constructor: an area light has no such property, so its node's
    // shadow flag is left alone.
    if (!m_area)
        light.m_castsShadows = Flag(m_castsShadows);
    // The sense is reversed between document and engine: "Double Sided" 1 gives m_singleSided 0,
    // and 0 gives 1.
    if (m_area)
        light.m_singleSided = Flag(m_doubleSided == 0);
    // The profile is optional. When the cast yields null the texture is cleared, so a profile
    // taken away does not linger on the light.
    const FwdIESProfileResource* profile = FXBase::ResourceCast<FwdIESProfileResource>(m_iesProfile);
    light.m_iesProfileTexture = profile ? profile->GetProfileTexture() : nullptr;
    light.m_showLightCone = Flag(m_showLightCone);
    light.m_shader = ShaderInstanceOf(m_shader);
    // One colour property feeds three separate envelopes, with channels 0, 1 and 2 going to red,
    // green and blue.
    Bind(*this, "Colour", 0, light, "Colour R");
    Bind(*this, "Colour", 1, light, "Colour G");
    Bind(*this, "Colour", 2, light, "Colour B");
    Bind(*this, "Brightness", 0, light, "Brightness");
    Bind(*this, "Inner Attenuation Distance", 0, light, "Inner Attenuation Distance");
    Bind(*this, "Attenuation Distance", 0, light, "Attenuation Distance");
    Bind(*this, "Falloff Power", 0, light, "Falloff Power");
}

bool FwdMeshLightWrapper::QueryProperty(FXBase::PropertyQuery& query)
{
    // "Casts Shadows" is an on/off switch that still names its two values.
    if (WrapperQueries::AnswerChoice(query, kChoices) ||
        WrapperQueries::AnswerOptions(query, "Casts Shadows", WrapperQueries::kNoYes) ||
        WrapperQueries::AnswerShaderClass(query) ||
        WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {"Colour"}) ||
        WrapperQueries::AnswerSwitch(query, {"Casts Shadows", "Double Sided", "Show Light Cone"}))
        return true;
    // Tells the asker which resource class fits the "IES Profile" slot; it is the same class
    // UpdateEngineNode casts to, and the two must agree.
    if (query.m_kind == FXBase::kQueryResourceClasses && WrapperQueries::NameOf(query) == "IES Profile")
    {
        query.m_resourceClassIds.push_back(FwdIESProfileResource::kClassId);
        return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

FwdMeshAreaLight::FwdMeshAreaLight() : FwdMeshLightWrapper(kTypeName, true) {}

FwdMeshAreaLight::~FwdMeshAreaLight() = default;

Fwd::MeshLightNode& FwdMeshAreaLight::Target(Scenegraph::BaseNode* given)
{
    // The area node is returned as its base type, which is all the shared update needs.
    return ChooseEngineNode<Fwd::MeshAreaLightNode>(given, Scenegraph::kLightPrime, m_node);
}

FwdMeshPointLight::FwdMeshPointLight() : FwdMeshLightWrapper(kTypeName, false) {}

FwdMeshPointLight::~FwdMeshPointLight() = default;

Fwd::MeshLightNode& FwdMeshPointLight::Target(Scenegraph::BaseNode* given)
{
    return ChooseEngineNode<Fwd::MeshPointLightNode>(given, Scenegraph::kLightPrime, m_node);
}

} // namespace Halvenmark::FwdFX
