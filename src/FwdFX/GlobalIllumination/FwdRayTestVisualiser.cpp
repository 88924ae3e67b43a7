/*
 * Keeps the values for a display of sampled ray directions and writes them to an engine node on
 * each update. Target picks that node, the roughness is bound by property name, and the count and
 * effect are assigned outright.
 */
#include "FwdFX/GlobalIllumination/FwdRayTestVisualiser.h"

#include <algorithm>
#include <cstdint>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

using WrapperQueries::kAttributes;

FwdRayTestVisualiser::FwdRayTestVisualiser()
{
    AddFloatProperty(kAttributes, "Roughness", "0.5", &m_roughness);
    AddIntProperty(kAttributes, "Num Samples", "16", &m_numSamples);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FwdRayTestVisualiser::~FwdRayTestVisualiser() = default;

int32_t FwdRayTestVisualiser::ClampedSampleCount(int32_t value)
{
    // Both ends can be reached: -5 gives 0, and a count above kMaxSampleCount gives
    // kMaxSampleCount.
    return std::clamp(value, 0, Fwd::RayTestVisualiserNode::kMaxSampleCount);
}

void FwdRayTestVisualiser::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::RayTestVisualiserNode& node = Target(engineNode);
    BindPropertyEnvelope(kAttributes, "Roughness", 0, &node.m_roughness);
    // Only the engine node's copy is clamped; m_numSamples keeps the number as it was entered.
    node.m_sampleCount = ClampedSampleCount(m_numSamples);
    // Without a "Shader" the shared effect serves; the node takes it again
    // at its next submission.
    node.m_shader = ShaderInstanceOf(m_shader);
}

bool FwdRayTestVisualiser::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerShaderClass(query))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
