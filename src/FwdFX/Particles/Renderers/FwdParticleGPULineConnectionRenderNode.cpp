/*
 * Connects the document properties of the line connection renderer with its engine node. The
 * constructor registers the members; UpdateEngineNode, after the base class has done its part,
 * resolves both shaders, limits the line count, binds fourteen float settings as envelopes and
 * writes the flags and blend mode. QueryProperty goes through the shared helpers first, then
 * settles one special case for the line count, and finally falls back to the base class. Float
 * settings reach the node through the binding table, so a new one needs a row there as well as a
 * property.
 */
#include "FwdFX/Particles/Renderers/FwdParticleGPULineConnectionRenderNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Particles/Renderers/ParticleRendererWrapperSupport.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

// The yes/no choices show as switches.
constexpr WrapperQueries::ChoiceProperty kLineConnectionChoices[] = {
    {"Blend Mode", ParticleRendererWrappers::kLineBlendModes},
    {"Sort Particles", WrapperQueries::kNoYes},
    {"Cast Shadows", WrapperQueries::kNoYes},
};

// The second column is the property's name and the fourth the engine envelope's. They usually
// agree, but "Depth Of Field Amount" drives "Dof Amount", which is why this table spells out both.
// Channel 0 is used throughout because each of these properties holds a single float.
constexpr EnvelopeBinding kLineConnectionBindings[] = {
    {kAttributes, "Particle Alpha", 0, "Particle Alpha"},
    {kAttributes, "Depth Of Field Amount", 0, "Dof Amount"},
    {kAttributes, "Luminance Randomness", 0, "Luminance Randomness"},
    {kAttributes, "Sort Key Value", 0, "Sort Key Value"},
    {kAttributes, "Depth Bias", 0, "Depth Bias"},
    {kAttributes, "Distance Threshold", 0, "Distance Threshold"},
    {kAttributes, "Min Distance Threshold", 0, "Min Distance Threshold"},
    {kAttributes, "Particle Use Amount", 0, "Particle Use Amount"},
    {kAttributes, "Line Thickness", 0, "Line Thickness"},
    {kAttributes, "Line Connection Lifetime", 0, "Line Connection Lifetime"},
    {kAttributes, "Affected Radius", 0, "Affected Radius"},
    {kAttributes, "Max X Difference", 0, "Max X Difference"},
    {kAttributes, "Max Y Difference", 0, "Max Y Difference"},
    {kAttributes, "Max Z Difference", 0, "Max Z Difference"},
};

} // namespace

FwdParticleGPULineConnectionRenderNode::FwdParticleGPULineConnectionRenderNode()
{
    SetColour(kNodeColour);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddResourceProperty(kAttributes, "Depth Sort Shader", "0", &m_depthSortShader);
    AddFloatProperty(kAttributes, "Particle Alpha", "1.0", &m_particleAlpha);
    AddFloatProperty(kAttributes, "Luminance Randomness", "0", &m_luminanceRandomness);
    AddFloatProperty(kAttributes, "Sort Key Value", "0", &m_sortKeyValue);
    AddFloatProperty(kAttributes, "Depth Bias", "0", &m_depthBias);
    AddFloatProperty(kAttributes, "Distance Threshold", "0.1", &m_distanceThreshold);
    AddFloatProperty(kAttributes, "Min Distance Threshold", "0", &m_minDistanceThreshold);
    AddFloatProperty(kAttributes, "Particle Use Amount", "1", &m_particleUseAmount);
    AddFloatProperty(kAttributes, "Line Thickness", "1.0", &m_lineThickness);
    AddFloatProperty(kAttributes, "Depth Of Field Amount", "0", &m_dofAmount);
    AddFloatProperty(kAttributes, "Line Connection Lifetime", "1.0", &m_lineConnectionLifetime);
    AddFloatProperty(kAttributes, "Affected Radius", "1000.0", &m_affectedRadius);
    AddFloatProperty(kAttributes, "Max X Difference", "1000.0", &m_maxXDifference);
    AddFloatProperty(kAttributes, "Max Y Difference", "1000.0", &m_maxYDifference);
    AddFloatProperty(kAttributes, "Max Z Difference", "1000.0", &m_maxZDifference);
    AddIntProperty(kAttributes, "Cast Shadows", "0", &m_castShadows);
    AddIntProperty(kAttributes, "Sort Particles", "1", &m_sortParticles);
    AddIntProperty(kAttributes, "Blend Mode", "0", &m_blendMode);
    AddIntProperty(kAttributes, "Use Thick Lines", "0", &m_useThickLines);
    // The property is signed, so a user may enter a negative number. UpdateEngineNode raises it to
    // 0 before the cast: 16 passes unchanged and -1 becomes 0, where a bare cast would give
    // 4294967295.
    AddIntProperty(kAttributes, "Max Lines Per Particle", "16", &m_maxLinesPerParticle);
    AddIntProperty(kAttributes, "Use Locality Grid", "1", &m_useLocalityGrid);
    SetName(GetNodeTypeName());
}

FwdParticleGPULineConnectionRenderNode::~FwdParticleGPULineConnectionRenderNode() = default;

void FwdParticleGPULineConnectionRenderNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ParticleGPULineConnectionRenderNode& node = Target(engineNode);
    // An empty or failed shader leaves the renderer its built-in effect.
    node.m_shader = ParticleRendererWrappers::CompiledShader(m_shader);
    // Null when the property is empty, holds another kind of resource or did not compile; it is
    // assigned all the same, so no shader from an earlier update stays behind.
    node.m_depthSortShader = ParticleRendererWrappers::CompiledShader(m_depthSortShader);
    // Stored as typed; the engine reads 0 as one line and stops its search
    // at its own limit. A negative count would wrap to a huge table.
    node.m_maxLinesPerParticle = uint32_t(m_maxLinesPerParticle < 0 ? 0 : m_maxLinesPerParticle);
    BindNamedEnvelopes(*this, node, kLineConnectionBindings);
    // The flags are integers in the document and are reduced to exactly 0 or 1 here, whatever
    // nonzero number was stored.
    node.m_castShadows = m_castShadows ? 1 : 0;
    node.m_sortParticles = m_sortParticles ? 1 : 0;
    node.m_blendMode = m_blendMode;
    node.m_useThickLines = m_useThickLines ? 1 : 0;
    node.m_useLocalityGrid = m_useLocalityGrid ? 1 : 0;
}

bool FwdParticleGPULineConnectionRenderNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Sort Particles and Cast Shadows are known to both helpers, so the order matters: the switch
    // helper gets the first chance. Use Thick Lines and Use Locality Grid are switches only, and
    // Blend Mode is a choice only.
    if (ParticleRendererWrappers::AnswerRendererQuery(query) ||
        WrapperQueries::AnswerSwitch(query,
                                     {"Use Thick Lines", "Sort Particles", "Cast Shadows", "Use Locality Grid"}) ||
        WrapperQueries::AnswerChoice(query, kLineConnectionChoices))
        return true;
    // The line count is a plain value with no row in kLineConnectionBindings, so it gets its own
    // answer to this kind of query instead of the base class's.
    if (query.m_kind == FXBase::kQueryExposable && WrapperQueries::NameOf(query) == "Max Lines Per Particle")
    {
        // The false flag is the answer, while the returned true says that the query has been
        // handled. Returning false here would make the result look unanswered.
        query.m_kind15Flag = false;
        return true;
    }
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
