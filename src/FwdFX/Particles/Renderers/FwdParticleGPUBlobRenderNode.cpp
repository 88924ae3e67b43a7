/*
 * Registers the blob renderer's settings as document properties and carries them to the engine's
 * blob node. The constructor ties property names to members and default texts; UpdateEngineNode
 * later reads those members for the shader and flags and binds the float settings as envelopes.
 * QueryProperty answers questions about the properties, and DrawPropertyPreview leaves its drawing
 * to the scale coefficients. Names are the link between these steps, so each must be spelled alike
 * in the constructor, the tables and the query lists.
 */
#include "FwdFX/Particles/Renderers/FwdParticleGPUBlobRenderNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// The yes/no choices show as switches.
constexpr WrapperQueries::ChoiceProperty kOnOffChoices[] = {{"Lit", WrapperQueries::kNoYes},
                                                            {"Cast Shadows", WrapperQueries::kNoYes}};

// In binding order; every envelope has its property's name.
constexpr const char* kBlobEnvelopes[] = {"Particle Size", "Particle Alpha", "Luminance Randomness", "Sort Key Value",
                                          "Depth Bias",    "Visible",        "Blob Cutoff",          "Alpha Scale"};

} // namespace

FwdParticleGPUBlobRenderNode::FwdParticleGPUBlobRenderNode()
{
    SetColour(kNodeColour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Depth Sort Shader", "0", &m_depthSortShader);
    AddResourceProperty(kAttributes, "Texture", "0", &m_texture);
    AddFloatProperty(kAttributes, "Particle Size", "1.0", &m_particleSize);
    // The coefficients register themselves on this wrapper, here between Particle Size and
    // Particle Alpha.
    m_scaleCoefficients.Declare(*this);
    AddFloatProperty(kAttributes, "Particle Alpha", "1.0", &m_particleAlpha);
    AddFloatProperty(kAttributes, "Blob Cutoff", "0.3", &m_blobCutoff);
    AddFloatProperty(kAttributes, "Alpha Scale", "1", &m_alphaScale);
    AddFloatProperty(kAttributes, "Visible", "1.0", &m_visible);
    AddFloatProperty(kAttributes, "Luminance Randomness", "0", &m_luminanceRandomness);
    AddFloatProperty(kAttributes, "Sort Key Value", "0", &m_sortKeyValue);
    AddFloatProperty(kAttributes, "Depth Bias", "0", &m_depthBias);
    AddIntProperty(kAttributes, "Lit", "1", &m_lit);
    AddIntProperty(kAttributes, "Cast Shadows", "0", &m_castShadows);
    SetName(GetNodeTypeName());
}

FwdParticleGPUBlobRenderNode::~FwdParticleGPUBlobRenderNode() = default;

void FwdParticleGPUBlobRenderNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUBlobRenderNode& node = Target(engineNode);
    node.m_shader = ParticleRendererWrappers::ShaderOrBuiltIn(m_shader, node);
    ParticleRendererWrappers::BindAttributeEnvelopes(*this, node, kBlobEnvelopes);
    // Any nonzero integer counts as on: a stored 2 reaches the node as 1.
    node.m_lit = m_lit ? 1 : 0;
    node.m_castShadows = m_castShadows ? 1 : 0;
}

void FwdParticleGPUBlobRenderNode::DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list,
                                                       const FXBase::Rect& rect)
{
    m_scaleCoefficients.DrawPreview(property, list, rect);
}

bool FwdParticleGPUBlobRenderNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The chain stops at the first helper that answers. Both names stand in the switch list and in
    // the choice table, so the table only serves queries the switch helper leaves open.
    if (ParticleRendererWrappers::AnswerRendererQuery(query) ||
        WrapperQueries::AnswerSwitch(query, {"Lit", "Cast Shadows"}) ||
        WrapperQueries::AnswerChoice(query, kOnOffChoices))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
