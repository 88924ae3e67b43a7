/*
 * Offers the photon visualiser's settings as document properties and moves them to an engine node.
 * Counts are clamped and copied, the switch is reduced to 0 or 1, and the float settings are bound
 * by name. The limits are applied on the way to the node, so the document members keep whatever
 * value was entered. Queries about the shader and the switch are answered here and the others go
 * to the base.
 */
#include "FwdFX/GlobalIllumination/FwdPhotonVisualiserNode.h"

#include <algorithm>
#include <cstdint>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// Keeps a count within 1..max, so the later cast never sees a negative number. With a max of 512,
// 0 becomes 1, 10 stays 10 and 600 becomes 512. max must be at least 1, because std::clamp
// requires its bounds in order.
uint32_t Clamped(int32_t value, int32_t max)
{
    return uint32_t(std::clamp(value, 1, max));
}

} // namespace

FwdPhotonVisualiserNode::FwdPhotonVisualiserNode()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddFloatProperty(kAttributes, "Emission Active", "1", &m_emissionActive);
    AddFloatProperty(kAttributes, "Emission Rate", "100", &m_emissionRate);
    AddFloatProperty(kAttributes, "Roughness Scale", "1", &m_roughnessScale);
    AddFloatProperty(kAttributes, "Grow Rate", "1", &m_growRate);
    AddFloatProperty(kAttributes, "Fade Start Time", "10", &m_fadeStartTime);
    AddFloatProperty(kAttributes, "Fade Duration", "1", &m_fadeDuration);
    AddFloatProperty(kAttributes, "Pre-Roll Time", "0", &m_preRollTime);
    // The default of 1000 lies within the range applied in UpdateEngineNode, so it reaches the
    // node unchanged.
    AddIntProperty(kAttributes, "Max Num Photons", "1000", &m_maxNumPhotons);
    AddIntProperty(kAttributes, "Max Num Bounces", "4", &m_maxNumBounces);
    AddIntProperty(kAttributes, "Num Paths Per Ray", "10", &m_numPathsPerRay);
    AddIntProperty(kAttributes, "Continuous Raycasting", "0", &m_continuousRaycasting);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FwdPhotonVisualiserNode::~FwdPhotonVisualiserNode() = default;

Fwd::PhotonVisualiserNode& FwdPhotonVisualiserNode::Target(Scenegraph::BaseNode* given)
{
    // No type code is passed here, unlike in the lightmap baker's wrapper; the choice rests on the
    // engine type and the given node.
    return ChooseEngineNode<Fwd::PhotonVisualiserNode>(given, m_node);
}

void FwdPhotonVisualiserNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::PhotonVisualiserNode& node = Target(engineNode);
    // Without a "Shader" the built-in effect serves; the node takes it again
    // at its next submission.
    node.m_shader = ShaderInstanceOf(m_shader);
    // The paths per ray are stored as clamped here; the iteration uses at
    // most 256 of them.
    node.m_maxNumPhotons = Clamped(m_maxNumPhotons, kMaxPhotons);
    // Bounces and paths share one limit, so raising kMaxCount for one raises it for the other.
    node.m_maxNumBounces = Clamped(m_maxNumBounces, kMaxCount);
    node.m_numPathsPerRay = Clamped(m_numPathsPerRay, kMaxCount);
    node.m_continuousRaycasting = m_continuousRaycasting != 0 ? 1u : 0u;
    // The remaining settings are bound, not clamped: the 1..max rule above covers the three counts
    // alone.
    BindPropertyEnvelope(kAttributes, "Emission Active", 0, &node.m_emissionActive);
    BindPropertyEnvelope(kAttributes, "Emission Rate", 0, &node.m_emissionRate);
    BindPropertyEnvelope(kAttributes, "Roughness Scale", 0, &node.m_roughnessScale);
    BindPropertyEnvelope(kAttributes, "Grow Rate", 0, &node.m_growRate);
    BindPropertyEnvelope(kAttributes, "Fade Start Time", 0, &node.m_fadeStartTime);
    BindPropertyEnvelope(kAttributes, "Fade Duration", 0, &node.m_fadeDuration);
    BindPropertyEnvelope(kAttributes, "Pre-Roll Time", 0, &node.m_preRollTime);
}

bool FwdPhotonVisualiserNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerShaderClass(query))
        return true;
    if (WrapperQueries::AnswerSwitch(query, {"Continuous Raycasting"}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
