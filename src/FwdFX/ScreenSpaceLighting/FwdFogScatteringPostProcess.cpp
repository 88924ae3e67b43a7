/*
 * Exposes a fog effect's settings as document properties and carries them to an engine
 * post-process node. The constructor declares each property against a member, UpdateEngineNode
 * binds the floats to engine envelopes through a name table and copies the two colours by value,
 * and QueryProperty answers questions about the shader and the colour widgets. Property names tie
 * these steps together, so a name has to be spelt the same wherever it is used.
 */
#include "FwdFX/ScreenSpaceLighting/FwdFogScatteringPostProcess.h"

#include <algorithm>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

constexpr const char* kFogColour = "Fog Colour";
constexpr const char* kSunColour = "Sun Colour";
constexpr const char* kSunHeading = "Sun Heading";
constexpr const char* kSunPitch = "Sun Pitch";

// The floats bound to the engine's envelopes, by property name.
struct FogEnvelope
{
    const char* name;
    // Pointer to member, so one constant table serves whichever fog node UpdateEngineNode ends up
    // with.
    Scenegraph::Envelope Fwd::FogScatteringPostProcess::* envelope;
};

// A float declared in the constructor also needs a row here, or UpdateEngineNode never binds it.
constexpr FogEnvelope kFogEnvelopes[] = {
    {"Fog Density", &Fwd::FogScatteringPostProcess::m_fogDensity},
    {"Blend Amount", &Fwd::FogScatteringPostProcess::m_blendAmount},
    {"Sun Intensity", &Fwd::FogScatteringPostProcess::m_sunIntensity},
    {"Sun Falloff", &Fwd::FogScatteringPostProcess::m_sunFalloff},
    {"Fog Height Offset", &Fwd::FogScatteringPostProcess::m_fogHeightOffset},
    {"Max Distance", &Fwd::FogScatteringPostProcess::m_maxDistance},
    {"Max Fog Intensity", &Fwd::FogScatteringPostProcess::m_maxFogIntensity},
    {kSunHeading, &Fwd::FogScatteringPostProcess::m_sunHeading},
    {kSunPitch, &Fwd::FogScatteringPostProcess::m_sunPitch},
};

} // namespace

FwdFogScatteringPostProcess::FwdFogScatteringPostProcess()
{
    const char* group = WrapperQueries::kAttributes;
    m_shaderProperty.Declare(*this);
    // The default strings repeat the header's initialisers, "0.2" and 0.2f for the density for
    // example, so change both together.
    AddFloatProperty(group, kFogColour, "0.6,0.6,0.6,1", m_fogColour);
    AddFloatProperty(group, kSunColour, "1,0.8,0.5,1", m_sunColour);
    AddFloatProperty(group, "Fog Density", "0.2", &m_fogDensity);
    AddFloatProperty(group, "Blend Amount", "0.2", &m_blendAmount);
    AddFloatProperty(group, "Sun Intensity", "1", &m_sunIntensity);
    AddFloatProperty(group, "Sun Falloff", "0.5", &m_sunFalloff);
    AddFloatProperty(group, "Fog Height Offset", "0", &m_fogHeightOffset);
    AddFloatProperty(group, "Max Distance", "300", &m_maxDistance);
    AddFloatProperty(group, "Max Fog Intensity", "10", &m_maxFogIntensity);
    AddFloatProperty(group, kSunHeading, "0", &m_sunHeading);
    AddFloatProperty(group, kSunPitch, "0", &m_sunPitch);
    SetPropertyRange(group, kSunHeading, -180.0f, 180.0f);
    SetPropertyRange(group, kSunPitch, -90.0f, 90.0f);
    SetName(kTypeName);
}

FwdFogScatteringPostProcess::~FwdFogScatteringPostProcess() = default;

void FwdFogScatteringPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::BasePostProcessNode& target = ChooseEngineNode<Fwd::BasePostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    // Another kind of post-process node handed in has no fog settings.
    if (auto* fog = dynamic_cast<Fwd::FogScatteringPostProcess*>(&target))
    {
        for (const FogEnvelope& bound : kFogEnvelopes)
            BindPropertyEnvelope(WrapperQueries::kAttributes, bound.name, 0, &(fog->*bound.envelope));
        // All four components go over, alpha included.
        std::copy(m_fogColour, m_fogColour + 4, fog->m_fogScatterColour);
        std::copy(m_sunColour, m_sunColour + 4, fog->m_sunlightColour);
    }
    // Outside the cast, so the shader reaches the chosen node even when it is not a fog node.
    m_shaderProperty.Apply(target);
}

bool FwdFogScatteringPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    // The first helper to return true ends the chain, so the base sees only queries left
    // unanswered here.
    return WrapperQueries::AnswerShaderClass(query) ||
           WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {kFogColour, kSunColour}) ||
           FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
