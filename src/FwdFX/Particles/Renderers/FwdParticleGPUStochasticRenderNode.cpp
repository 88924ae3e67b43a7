/*
 * Registers the stochastic renderer's settings as named properties tied to members and carries
 * them into the engine node whenever UpdateEngineNode runs. The float settings travel as envelopes
 * matched by name, so a name has to agree between its registration, the binding table and the
 * engine's envelope. Grid sides, switches and the shader are handed over as plain values instead.
 * Queries go to shared helpers first and reach the base class only when those decline.
 */
#include "FwdFX/Particles/Renderers/FwdParticleGPUStochasticRenderNode.h"

#include <algorithm>
#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::kRendering;

// In binding order; every envelope has its property's name.
constexpr EnvelopeBinding kStochasticBindings[] = {
    {kAttributes, "Emission Rate", 0, "Emission Rate"},
    {kAttributes, "Alpha", 0, "Alpha"},
    {kAttributes, "Decay Rate", 0, "Decay Rate"},
    {kAttributes, "Shadow Alpha", 0, "Shadow Alpha"},
    {kAttributes, "False Colour Blend", 0, "False Colour Blend"},
    {kAttributes, "Volumetric Falloff", 0, "Volumetric Falloff"},
    {kAttributes, "Volumetric Brightness", 0, "Volumetric Brightness"},
    {kAttributes, "Volumetric Alpha", 0, "Volumetric Alpha"},
    {kAttributes, "Vertical Alpha Falloff", 0, "Vertical Alpha Falloff"},
};

} // namespace

FwdParticleGPUStochasticRenderNode::FwdParticleGPUStochasticRenderNode()
{
    SetColour(kNodeColour);
    // Each default text repeats the initialiser of its member in the header, so a new default has
    // to be set in both places.
    AddFloatProperty(kAttributes, "Emission Rate", "100", &m_emissionRate);
    AddFloatProperty(kAttributes, "Decay Rate", "1", &m_decayRate);
    AddFloatProperty(kAttributes, "Alpha", "1", &m_alpha);
    AddFloatProperty(kAttributes, "Shadow Alpha", "1", &m_shadowAlpha);
    AddFloatProperty(kAttributes, "False Colour Blend", "0.1", &m_falseColourBlend);
    AddFloatProperty(kAttributes, "Vertical Alpha Falloff", "0", &m_verticalAlphaFalloff);
    AddFloatProperty(kAttributes, "Volumetric Falloff", "2", &m_volumetricFalloff);
    AddFloatProperty(kAttributes, "Volumetric Brightness", "1", &m_volumetricBrightness);
    AddFloatProperty(kAttributes, "Volumetric Alpha", "2.5", &m_volumetricAlpha);
    AddIntProperty(kAttributes, "Grid Width", "128", &m_gridWidth);
    AddIntProperty(kAttributes, "Grid Height", "128", &m_gridHeight);
    AddIntProperty(kAttributes, "Grid Depth", "128", &m_gridDepth);
    AddIntProperty(kAttributes, "Emit From Particles", "0", &m_emitFromParticles);
    AddIntProperty(kAttributes, "Show Metrics", "0", &m_showMetrics);
    AddResourceProperty(kRendering, "Shader", "0", &m_shader);
    // During construction the virtual call resolves to this class's own override, even when the
    // object being built is of a derived class.
    SetName(GetNodeTypeName());
}

FwdParticleGPUStochasticRenderNode::~FwdParticleGPUStochasticRenderNode() = default;

void FwdParticleGPUStochasticRenderNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    // Runs before the writes below, so the values set here are the last ones to reach the node.
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUStochasticRenderNode& node = Target(engineNode);
    node.m_shader = ParticleRendererWrappers::ShaderOrBuiltIn(m_shader, node);
    BindNamedEnvelopes(*this, node, kStochasticBindings);
    // Below 64 cells a side the cloud is too coarse to read; a cell
    // coordinate has 8 bits. The wrapper keeps the side it runs with.
    for (int32_t* side : {&m_gridWidth, &m_gridHeight, &m_gridDepth})
        *side = std::clamp(*side, kMinGridSize, kMaxGridSize);
    // With sides of 32, 128 and 300 stored, the clamp leaves 64, 128 and 256 in the members. It
    // also means that the casts to unsigned never receive a negative number.
    node.SetGridSize(uint32_t(m_gridWidth), uint32_t(m_gridHeight), uint32_t(m_gridDepth));
    // Any non-zero value counts as on: a stored 5 reaches the engine as 1.
    node.m_emitFromParticles = m_emitFromParticles ? 1 : 0;
    node.m_showMetrics = m_showMetrics ? 1 : 0;
}

bool FwdParticleGPUStochasticRenderNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The order matters only for speed of refusal: a widget query for "Show Metrics" is a kind the
    // shared renderer answers do not handle, so the first call returns false and the switch list
    // is asked next.
    if (ParticleRendererWrappers::AnswerRendererQuery(query) ||
        WrapperQueries::AnswerSwitch(query, {"Emit From Particles", "Show Metrics"}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
