/*
 * Carries four key colours, their weights and their scales to the engine node, along with an
 * overall weight and a shader. Update copies the key values into m_node every frame, after the
 * base class has brought the properties up to date. UpdateEngineNode binds the one envelope and
 * sets the shader, and leaves the key values alone.
 */
#include "FwdFX/Particles/Shading/FwdParticleGPULifeColourAffectorNode.h"

#include "FwdFX/Particles/Shading/ParticleShadingWrapperSupport.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleShadingWrappers::AnswerShadingQuery;
using ParticleShadingWrappers::BindEnvelopes;
using ParticleShadingWrappers::ChooseTarget;
using ParticleShadingWrappers::SetActiveShader;
using WrapperQueries::kAttributes;

constexpr const char* kLifeColourNames[] = {"Life Colour 0", "Life Colour 1", "Life Colour 2", "Life Colour 3"};

} // namespace

FwdParticleGPULifeColourAffectorNode::FwdParticleGPULifeColourAffectorNode()
{
    SetColour(ParticleShadingWrappers::kNodeColour);
    // The name table has four entries, so kKeyCount must not go above 4.
    for (int32_t k = 0; k < Fwd::ParticleGPULifeColourAffectorNode::kKeyCount; ++k)
        AddFloatProperty(kAttributes, kLifeColourNames[k], "1,1,1,1", m_lifeColours[k]);
    // "Weights" holds the four key falloffs; "Weight" below is a separate single value with an
    // envelope.
    AddFloatProperty(kAttributes, "Weights", "8,8,8,8", m_weights);
    AddFloatProperty(kAttributes, "Scales", "1,1,1,1", m_scales);
    AddFloatProperty(kAttributes, "Weight", "1", &m_weight);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName(GetNodeTypeName());
}

FwdParticleGPULifeColourAffectorNode::~FwdParticleGPULifeColourAffectorNode() = default;

void FwdParticleGPULifeColourAffectorNode::Update(const FXBase::UpdateContext& context)
{
    // Must come first: copied before it, the keys would still have the previous frame's values.
    FwdBaseModifier::Update(context);
    // The properties hold this frame's values now; keyed colours thus
    // rebuild the table in the frames in which they move, and only then.
    Fwd::ParticleGPULifeColourAffectorNode& node = m_node;
    for (int32_t k = 0; k < Fwd::ParticleGPULifeColourAffectorNode::kKeyCount; ++k)
        (void)node.SetKeyColour(k, m_lifeColours[k]);
    (void)node.SetKeyFalloffs(m_weights);
    (void)node.SetKeyScales(m_scales);
}

void FwdParticleGPULifeColourAffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPULifeColourAffectorNode& node = ChooseTarget(engineNode, m_node);
    // Only "Weight" is bound; an animated key colour reaches the engine through Update instead.
    BindEnvelopes(*this, node, {"Weight"});
    SetActiveShader(node, m_shader);
}

bool FwdParticleGPULifeColourAffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The names are listed one by one, so a fifth key would need adding here as well as in the
    // table.
    if (AnswerShadingQuery(query, {kLifeColourNames[0], kLifeColourNames[1], kLifeColourNames[2],
                                   kLifeColourNames[3]}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
