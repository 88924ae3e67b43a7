/*
 * Feeds one keyed colour property into four engine envelopes and has the engine node bake them
 * into a table. The base update comes first, then the bindings, the bake and the two modes.
 * Queries are offered to the shared helper first, the two choices are answered here, and the rest
 * goes to the base class.
 */
#include "FwdFX/Particles/Shading/FwdParticleGPUKeyedColourShadingNode.h"

#include <string>

#include "FwdFX/Particles/Shading/ParticleShadingWrapperSupport.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleShadingWrappers::AnswerShadingQuery;
using WrapperQueries::kAttributes;

constexpr WrapperQueries::Option kKeyedColourModes[] = {{0, "Particle Time"}, {1, "Particle Life"}};
constexpr WrapperQueries::Option kKeyedColourBlendModes[] = {{0, "Multiply"}, {1, "Add"}, {2, "Subtract"}};

} // namespace

FwdParticleGPUKeyedColourShadingNode::FwdParticleGPUKeyedColourShadingNode()
{
    SetColour(ParticleShadingWrappers::kNodeColour);
    AddFloatProperty(kAttributes, "Colour", "1,1,1,1", m_colour);
    AddIntProperty(kAttributes, "Mode", "0", &m_mode);
    AddIntProperty(kAttributes, "Blend Mode", "0", &m_blendMode);
    // Declares the shader without the shared blend properties, since this class has its own "Blend
    // Mode", in which 0 is "Multiply".
    DeclareShader();
    SetName(GetNodeTypeName());
}

FwdParticleGPUKeyedColourShadingNode::~FwdParticleGPUKeyedColourShadingNode() = default;

void FwdParticleGPUKeyedColourShadingNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUKeyedColourShadingNode& node = ShadingTarget(engineNode);
    Scenegraph::Envelope* channels[4] = {&node.m_red, &node.m_green, &node.m_blue, &node.m_alpha};
    // Component c goes to the envelope in the same place, so component 2 of the colour drives
    // m_blue.
    for (uint32_t c = 0; c < 4; ++c)
        BindPropertyEnvelope(kAttributes, "Colour", c, channels[c]);
    // Has to follow the loop: baked before it, the table would miss the channels just bound.
    node.BakeKeyTable();
    node.m_keyTimeMode = static_cast<uint32_t>(m_mode);
    node.m_colourBlendMode = static_cast<uint32_t>(m_blendMode);
}

bool FwdParticleGPUKeyedColourShadingNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (AnswerShadingQuery(query, {"Colour"}))
        return true;
    const std::string name = query.m_property ? query.m_property->GetName() : std::string();
    const bool mode = name == "Mode";
    if (mode || name == "Blend Mode")
    {
        if (query.m_kind == FXBase::kQueryOptions)
        {
            if (mode)
                WrapperQueries::AppendOptions(query, kKeyedColourModes);
            else
                WrapperQueries::AppendOptions(query, kKeyedColourBlendModes);
            return true;
        }
        if (query.m_kind == FXBase::kQueryWidget)
        {
            query.m_widget = FXBase::kWidgetChoice;
            return true;
        }
    }
    // Other kinds of query about the two choices leave the block above unanswered and end up here.
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
