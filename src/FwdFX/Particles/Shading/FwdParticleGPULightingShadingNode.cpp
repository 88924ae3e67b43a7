/*
 * Registers the lighting settings as document properties, carries them to an engine node and gives
 * the editor labels for the blend mode. The properties point at the wrapper's members; an update
 * first runs the base's, then picks the target through ShadingTarget, which also sets the shader,
 * and writes the rest there.
 */
#include "FwdFX/Particles/Shading/FwdParticleGPULightingShadingNode.h"

#include <string>

#include "FwdFX/Particles/Shading/ParticleShadingWrapperSupport.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleShadingWrappers::AnswerChoice;
using ParticleShadingWrappers::AnswerShadingQuery;
using ParticleShadingWrappers::BindEnvelopes;
using WrapperQueries::kAttributes;

constexpr WrapperQueries::Option kBlendModes[] = {
    {0, "Multiply"}, {1, "Add"}, {2, "Subtract"}, {3, "Blend"}, {4, "Scale Alpha"}};

} // namespace

FwdParticleGPULightingShadingNode::FwdParticleGPULightingShadingNode()
{
    SetColour(ParticleShadingWrappers::kNodeColour);
    AddFloatProperty(kAttributes, "Facing Direction Amount", "0", &m_facingDirectionAmount);
    AddFloatProperty(kAttributes, "Facing Angle Range", "1", &m_facingAngleRange);
    DeclareBlendAndShader();
    SetName(GetNodeTypeName());
}

FwdParticleGPULightingShadingNode::~FwdParticleGPULightingShadingNode() = default;

void FwdParticleGPULightingShadingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPULightingShadingNode& node = ShadingTarget(engineNode);
    // Each name has to match both a property registered in the constructor and an envelope of the
    // engine node, as a name without an envelope is passed over silently.
    BindEnvelopes(*this, node, {"Blend Amount", "Facing Direction Amount", "Facing Angle Range"});
    node.m_colourBlendMode = static_cast<uint32_t>(m_blendMode);
}

bool FwdParticleGPULightingShadingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (AnswerShadingQuery(query, {}))
        return true;
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    // AnswerChoice takes only the options and widget queries, so another kind of query about
    // "Blend Mode" still reaches the base.
    if (name == "Blend Mode" && AnswerChoice(query, kBlendModes))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
