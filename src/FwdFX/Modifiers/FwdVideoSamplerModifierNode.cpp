/*
 * Puts the engine's video sampler modifier into the document as a set of named properties. The
 * constructor ties the names to fields, and UpdateEngineNode hands them on in two ways: the four
 * floats as envelope bindings, the three integers as plain copies. In the other direction,
 * GetInfoText reads the sampled value out of m_node.
 */
#include "FwdFX/Modifiers/FwdVideoSamplerModifierNode.h"

#include <cstdio>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

using WrapperQueries::Option;

constexpr Option kLatencyModes[] = {{Fwd::VideoSamplerModifierNode::kPerformance, "Performance"},
                                    {Fwd::VideoSamplerModifierNode::kLowLatency, "Low Latency (Slower)"}};

} // namespace

FwdVideoSamplerModifierNode::FwdVideoSamplerModifierNode()
{
    SetModifierDisplay(kUtilityModifierDisplay, "Video Sampler Modifier");
    AddFloatProperty(kAttributes, "Sample Location U", "0.5", &m_sampleLocation[0]);
    AddFloatProperty(kAttributes, "Sample Location V", "0.5", &m_sampleLocation[1]);
    AddFloatProperty(kAttributes, "Smoothing", "0", &m_smoothing);
    AddFloatProperty(kAttributes, "Scale", "1", &m_scale);
    AddIntProperty(kAttributes, "Operation", "0", &m_operation);
    AddIntProperty(kAttributes, "Latency Mode", "0", &m_latencyMode);
    AddIntProperty(kAttributes, "Location In Pixels", "0", &m_locationInPixels);
}

FwdVideoSamplerModifierNode::~FwdVideoSamplerModifierNode() = default;

void FwdVideoSamplerModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& node = Target(engineNode);
    // The lookup goes by property name, so these strings must match the ones in the constructor
    // exactly.
    BindPropertyEnvelope(kAttributes, "Sample Location U", 0, &node.m_sampleLocationU);
    BindPropertyEnvelope(kAttributes, "Sample Location V", 0, &node.m_sampleLocationV);
    BindPropertyEnvelope(kAttributes, "Smoothing", 0, &node.m_smoothing);
    BindPropertyEnvelope(kAttributes, "Scale", 0, &node.m_scale);
    // Plain values without an envelope: an edit reaches the engine node when this method next
    // runs.
    node.m_operation = m_operation;
    node.m_videoSamplerLatencyMode = m_latencyMode;
    node.m_locationInPixels = m_locationInPixels;
}

std::string& FwdVideoSamplerModifierNode::GetInfoText(std::string& out)
{
    // The largest float prints 39 digits before the point, so prefix, sign, digits and fraction
    // need at most 3 + 1 + 39 + 5 = 48 characters, which fit with the terminator.
    char text[64];
    std::snprintf(text, sizeof(text), " : %.4f", static_cast<double>(m_node.m_value));
    out = text;
    return out;
}

bool FwdVideoSamplerModifierNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The property is tested before GetName, since a query may arrive without one.
    if (query.m_kind == FXBase::kQueryOptions && query.m_property && query.m_property->GetName() == "Latency Mode")
    {
        WrapperQueries::AppendOptions(query, kLatencyModes);
        return true;
    }
    if (AnswerModifierQuery(query, {"Latency Mode"}, {"Location In Pixels"}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
