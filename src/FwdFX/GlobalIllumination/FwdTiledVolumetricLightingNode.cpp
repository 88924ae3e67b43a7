/*
 * Feeds the volumetric lighting settings to an engine node and decides which effect its
 * accumulator runs. Six floats are bound by property name, the slice count is copied, and the
 * effect is settled last, on the accumulator inside the node rather than on the node itself.
 */
#include "FwdFX/GlobalIllumination/FwdTiledVolumetricLightingNode.h"

#include <cstdint>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdTiledVolumetricLightingNode::FwdTiledVolumetricLightingNode()
{
    AddFloatProperty(WrapperQueries::kAttributes, "Sample Density", "0.5", &m_sampleDensity);
    AddFloatProperty(WrapperQueries::kAttributes, "Max Depth Range", "100.0", &m_maxDepthRange);
    AddFloatProperty(WrapperQueries::kAttributes, "Uniform Scattering", "1.0", &m_uniformScattering);
    AddFloatProperty(WrapperQueries::kAttributes, "Shadow Noise", "0.2", &m_shadowNoise);
    AddFloatProperty(WrapperQueries::kAttributes, "Smokiness", "0.5", &m_smokiness);
    AddFloatProperty(WrapperQueries::kAttributes, "Smoke Scale", "1", &m_smokeScale);
    AddIntProperty(WrapperQueries::kAttributes, "Num Depth Slices", "200", &m_numDepthSlices);
    AddResourceProperty(WrapperQueries::kAttributes, "Shader", "0", &m_shader);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FwdTiledVolumetricLightingNode::~FwdTiledVolumetricLightingNode() = default;

void FwdTiledVolumetricLightingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // The engine type is deduced from m_node, which is also the wrapper's own engine node;
    // kEngineCode is passed because the class has no distinguishing code.
    Fwd::TiledVolumetricLightingNode& node = ChooseEngineNode(engineNode, kEngineCode, m_node);
    // Held to 1..512 by the node at its next submission.
    node.m_numDepthSlices = m_numDepthSlices;
    // Each string must match the name declared in the constructor, since the name is what joins
    // the property to the engine float.
    BindPropertyEnvelope(WrapperQueries::kAttributes, "Uniform Scattering", 0, &node.m_uniformScattering);
    BindPropertyEnvelope(WrapperQueries::kAttributes, "Max Depth Range", 0, &node.m_maxDepthRange);
    BindPropertyEnvelope(WrapperQueries::kAttributes, "Smokiness", 0, &node.m_smokiness);
    BindPropertyEnvelope(WrapperQueries::kAttributes, "Smoke Scale", 0, &node.m_smokeScale);
    BindPropertyEnvelope(WrapperQueries::kAttributes, "Shadow Noise", 0, &node.m_shadowNoise);
    BindPropertyEnvelope(WrapperQueries::kAttributes, "Sample Density", 0, &node.m_sampleDensity);
    Fwd::VolumetricLightingAccumulator& accumulator = node.m_accumulator;
    Fwd::BaseShader* assigned = ShaderInstanceOf(m_shader);
    // The choice is made again on each update. Clearing "Shader" therefore puts the shared effect
    // back, instead of leaving the accumulator with the effect assigned before.
    accumulator.m_activeShader = assigned ? assigned : accumulator.m_sharedShader.Get();
}

bool FwdTiledVolumetricLightingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Both ranges start at 0.1, so neither offers zero, and the defaults of 0.5 and 1 lie inside
    // them.
    if (WrapperQueries::AnswerShaderClass(query) ||
        WrapperQueries::AnswerRange(query, "Sample Density", 0.1f, 4.0f) ||
        WrapperQueries::AnswerRange(query, "Smoke Scale", 0.1f, 4.0f))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
