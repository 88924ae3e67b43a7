/*
 * Translates the sky light's document values into engine settings. Some go through setters or
 * clamps, some are plain assignments, and three floats are bound by property name. The update has
 * one order to keep: the shadow map size is limited by the number of sample directions, so the
 * directions must be settled first.
 */
#include "FwdFX/GlobalIllumination/FwdSkyLightNode.h"

#include <algorithm>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr float kShadowBiasRange = 0.005f;

} // namespace

FwdSkyLightNode::FwdSkyLightNode()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddIntProperty(kAttributes, "Omnidirectional", "0", &m_omnidirectional);
    AddFloatProperty(kAttributes, "Brightness", "1", &m_brightness);
    AddFloatProperty(kAttributes, "Sky Dome Radius", "25", &m_skyDomeRadius);
    AddFloatProperty(kAttributes, "Dome Vertical Weight", "1", &m_domeVerticalWeight);
    AddFloatProperty(kAttributes, "Shadow Bias", "0.0001", &m_shadowBias);
    AddIntProperty(kAttributes, "Num Sample Directions", "256", &m_numSampleDirections);
    AddIntProperty(kAttributes, "Shadow Map Size", "512", &m_shadowMapSize);
    AddIntProperty(kAttributes, "Num Sample Direction Renders Per Frame", "256", &m_rendersPerFrame);
    SetName("Sky Light");
    SetColour(kNodeColour);
}

FwdSkyLightNode::~FwdSkyLightNode() = default;

void FwdSkyLightNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    auto* target =
        &FwdBaseModifier::ChooseEngineNode<Fwd::SkyLightNode>(engineNode, Fwd::SkyLightNode::m_nodeTypeId, m_node);
    target->m_shader = ShaderInstanceOf(m_shader);
    target->SetNumSampleDirections(Fwd::SkyLightNode::ClampSampleDirections(m_numSampleDirections));
    // The clamp reads the count back from the target, not from m_numSampleDirections, so it works
    // with the value set on the line above. With the two lines swapped, the size would be limited
    // by the count of the previous update.
    target->SetShadowMapSize(Fwd::SkyLightNode::ClampShadowMapSize(m_shadowMapSize, target->m_numSampleDirections));
    // A negative number becomes 0 here; cast directly, it would wrap to a huge unsigned count.
    target->m_rendersPerFrame = static_cast<uint32_t>(std::max(m_rendersPerFrame, 0));
    target->SetOmnidirectional(m_omnidirectional);
    target->m_shadowBias = m_shadowBias;
    BindPropertyEnvelope(kAttributes, "Brightness", 0, &target->m_brightness);
    BindPropertyEnvelope(kAttributes, "Sky Dome Radius", 0, &target->m_skyDomeRadius);
    BindPropertyEnvelope(kAttributes, "Dome Vertical Weight", 0, &target->m_domeVerticalWeight);
}

bool FwdSkyLightNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerSwitch(query, {"Omnidirectional"}) || WrapperQueries::AnswerShaderClass(query) ||
           WrapperQueries::AnswerRange(query, "Shadow Bias", -kShadowBiasRange, kShadowBiasRange) ||
           FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
