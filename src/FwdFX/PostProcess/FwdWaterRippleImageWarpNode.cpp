/*
 * Declares the water ripple properties and passes them to the warp's engine node and its solver.
 * One table of names and default texts drives both the declaration of the six float amounts and
 * their binding to envelopes, with m_values as their storage. The shader, trigger channel and grid
 * size are copied on each update, the grid size after clamping.
 */
#include "FwdFX/PostProcess/FwdWaterRippleImageWarpNode.h"

#include <algorithm>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace WaterRippleWrapperDetail {

// One float property: the name it is declared and bound under, and its default as text.
struct Amount
{
    const char* name;
    const char* defaultText;
};
// In declaration and binding order.
constexpr Amount kAmounts[6] = {{"Simulation Speed", "1"},   {"Speed", "1"},
                                {"Length", "1"},             {"Displacement Scale", "0.01"},
                                {"Velocity Dampening", "0"}, {"Brightness", "0"}};

constexpr WrapperQueries::Option kTriggerChannels[] = {{0, "Velocities"}, {1, "Colours"}};
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{"Trigger Source Channel", kTriggerChannels}};

// Keeps a requested grid side between 0 and the engine's maximum: -5 gives 0, 512 stays 512 and
// 10000 gives 8192.
int32_t GridRequest(int32_t value)
{
    return std::clamp(value, 0, Fwd::WaterRippleImageWarpNode::kMaximumSimulationSide);
}

} // namespace WaterRippleWrapperDetail

FwdWaterRippleImageWarpNode::FwdWaterRippleImageWarpNode() : FwdBaseVideoProcessingNode(kTypeName, false, true, true)
{
    using namespace WaterRippleWrapperDetail;
    // Row i of the table belongs to m_values[i], whose initial values in the header follow the
    // same order: row 3, "Displacement Scale", has "0.01" here and 0.01f there.
    for (int i = 0; i < 6; ++i)
        AddFloatProperty(WrapperQueries::kAttributes, kAmounts[i].name, kAmounts[i].defaultText, &m_values[i]);
    AddIntProperty(WrapperQueries::kAttributes, "Trigger Source Channel", "0", &m_triggerSourceChannel);
    AddIntProperty(WrapperQueries::kAttributes, "Simulation Width", "0", &m_simulationWidth);
    AddIntProperty(WrapperQueries::kAttributes, "Simulation Height", "0", &m_simulationHeight);
    m_shaderProperty.Declare(*this);
    SetName(kTypeName);
}

FwdWaterRippleImageWarpNode::~FwdWaterRippleImageWarpNode() = default;

void FwdWaterRippleImageWarpNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace WaterRippleWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    // The target is chosen as a general post-process node, so it may be an effect of another kind.
    // The cast below sorts that out: such a node keeps the base's update and gets none of the
    // ripple settings, while m_node always passes the cast.
    Fwd::BasePostProcessNode& target = FwdBaseModifier::ChooseEngineNode<Fwd::BasePostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    auto* water = dynamic_cast<Fwd::WaterRippleImageWarpNode*>(&target);
    if (!water)
        return;
    // Must follow the row order of kAmounts, since the loop pairs name and envelope by index;
    // swapping two entries would compile and drive the wrong envelopes.
    Core::Envelope* const envelopes[6] = {&water->m_simulationSpeed,   &water->m_speed,
                                          &water->m_length,            &water->m_displacementScale,
                                          &water->m_velocityDampening, &water->m_brightness};
    for (int i = 0; i < 6; ++i)
        BindPropertyEnvelope(WrapperQueries::kAttributes, kAmounts[i].name, 0, envelopes[i]);
    // The warp keeps its effect in the solver; none chosen leaves the
    // solver's own.
    water->m_solver.m_effect = ShaderInstanceOf(m_shaderProperty.m_resource);
    water->m_triggerSourceChannel = m_triggerSourceChannel;
    water->m_simulationWidth = GridRequest(m_simulationWidth);
    water->m_simulationHeight = GridRequest(m_simulationHeight);
}

bool FwdWaterRippleImageWarpNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerShaderClass(query) ||
           WrapperQueries::AnswerChoice(query, WaterRippleWrapperDetail::kChoices) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
