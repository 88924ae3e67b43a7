/*
 * Declares the document properties of the glossy reflection tracer and carries them to the engine
 * node on each update. Plain settings are copied as values, while the two brightnesses are bound
 * as envelopes. Property queries are tried against the shader slot and the switch before they fall
 * through to the modifier base.
 */
#include "FwdFX/GlobalIllumination/FwdGlossyReflectionRaytraceNode.h"

#include <algorithm>
#include <cstdint>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

using WrapperQueries::kAttributes;

FwdGlossyReflectionRaytraceNode::FwdGlossyReflectionRaytraceNode()
{
    // The default texts match the member initialisers in the header, so a new node starts from the
    // same values either way.
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddIntProperty(kAttributes, "Num Samples", "8", &m_numSamples);
    AddIntProperty(kAttributes, "Downsample 2x2 Enabled", "1", &m_downsample2x2);
    AddFloatProperty(kAttributes, "Brightness", "1", &m_brightness);
    AddFloatProperty(kAttributes, "Envmap Brightness", "1", &m_envmapBrightness);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FwdGlossyReflectionRaytraceNode::~FwdGlossyReflectionRaytraceNode() = default;

void FwdGlossyReflectionRaytraceNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::GlossyReflectionRaytraceNode& node = ChooseEngineNode(engineNode, kEngineCode, m_node);
    // Without a "Shader" the built-in effect serves; the node takes it again
    // at its next submission.
    node.m_shader = ShaderInstanceOf(m_shader);
    // A negative count from a project traces nothing rather than wrapping.
    node.m_numSamples = uint32_t(std::max(m_numSamples, 0));
    node.m_downsample2x2 = m_downsample2x2;
    // Bound by the names declared in the constructor; a name changed in one place must change in
    // both.
    BindPropertyEnvelope(kAttributes, "Envmap Brightness", 0, &node.m_envmapBrightness);
    BindPropertyEnvelope(kAttributes, "Brightness", 0, &node.m_brightness);
}

bool FwdGlossyReflectionRaytraceNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Each helper returns true once it has answered, which ends the search; the base sees just
    // what is left.
    if (WrapperQueries::AnswerShaderClass(query))
        return true;
    if (WrapperQueries::AnswerSwitch(query, {"Downsample 2x2 Enabled"}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
