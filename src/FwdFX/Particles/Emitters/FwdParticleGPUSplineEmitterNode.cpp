/*
 * Declares the settings of the emitter that spawns along a spline, hands them to the engine
 * emitter and decides whether the node has a spline to work with. The float settings reach the
 * engine through the binding table, and the two switches are copied as 0 or 1. IsValid does not
 * depend on any setting: it looks at the nodes connected to the engine node's spline input each
 * time it is called.
 */
#include "FwdFX/Particles/Emitters/FwdParticleGPUSplineEmitterNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"
#include "Scenegraph/Objects/SplineNode.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleEmitterWrappers::kEmission;
using WrapperQueries::kAttributes;

// Each of the eight float settings declared under the attributes group has a row. "Use Spline
// Colours" is an integer switch and is copied in UpdateEngineNode instead.
constexpr EnvelopeBinding kSplineEmitterBindings[] = {
    {kAttributes, "Radius", 0, "Radius"},
    {kAttributes, "Radius Randomness", 0, "Radius Randomness"},
    {kAttributes, "Spline Time Min", 0, "Spline Time Min"},
    {kAttributes, "Spline Time Max", 0, "Spline Time Max"},
    {kAttributes, "Initial Spline Direction Velocity", 0, "Initial Spline Direction Velocity"},
    {kAttributes, "Initial Spline Normal Velocity", 0, "Initial Spline Normal Velocity"},
    {kAttributes, "Follow Spline Amount", 0, "Follow Spline Amount"},
    {kAttributes, "Follow Spline Rate", 0, "Follow Spline Rate"},
};

} // namespace

FwdParticleGPUSplineEmitterNode::FwdParticleGPUSplineEmitterNode()
{
    SetColour(kNodeColour);
    AddFloatProperty(kAttributes, "Radius", "0.2", &m_radius);
    AddFloatProperty(kAttributes, "Radius Randomness", "0.1", &m_radiusRandomness);
    AddFloatProperty(kAttributes, "Spline Time Min", "0", &m_splineTimeMin);
    AddFloatProperty(kAttributes, "Spline Time Max", "5", &m_splineTimeMax);
    AddFloatProperty(kAttributes, "Initial Spline Direction Velocity", "0", &m_initialDirectionVelocity);
    AddFloatProperty(kAttributes, "Initial Spline Normal Velocity", "0", &m_initialNormalVelocity);
    AddFloatProperty(kAttributes, "Follow Spline Amount", "0", &m_followSplineAmount);
    AddFloatProperty(kAttributes, "Follow Spline Rate", "1", &m_followSplineRate);
    AddIntProperty(kAttributes, "Use Spline Colours", "0", &m_useSplineColours);
    // The emission defaults are spelled out here instead of coming from the shared spawn list, so
    // they can be changed without touching other emitters. Life randomness, for instance, starts
    // at 0.9 here and at 0.0 in the trail emitter, while both start with a life of 5.0 and 30000
    // particles.
    AddEmitterProperties(*this, kEmission,
                         {{EmitterSetting::kEmitterActive, "1.0"},
                          {EmitterSetting::kLife, "5.0"},
                          {EmitterSetting::kRandomness, "0"},
                          {EmitterSetting::kMaxParticleCount, "30000"},
                          {EmitterSetting::kRespawnEnabled, "1"},
                          {EmitterSetting::kLifeRandomness, "0.9"},
                          {EmitterSetting::kEmissionRate, "1"},
                          {EmitterSetting::kShader, "0"}});
    AddMaterialProperties(*this);
    SetName("Spline Emitter");
}

FwdParticleGPUSplineEmitterNode::~FwdParticleGPUSplineEmitterNode() = default;

void FwdParticleGPUSplineEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::ParticleGPUSplineEmitterNode& emitter = Target(engineNode);
    emitter.SetCurrentEffect(BindEmissionEmitter(*this, emitter, kSplineEmitterBindings));
    emitter.m_respawnEnabled = m_respawnEnabled ? 1 : 0;
    // The document setting and the engine field have different names: the spline colour switch
    // drives m_colourClones. Any nonzero value arrives as 1.
    emitter.m_colourClones = m_useSplineColours ? 1 : 0;
}

// Scans the input until one link qualifies, so a single enabled spline is enough. With the links
// null, a disabled spline and an enabled spline, the first two are passed over and the third
// returns true. An input without links returns false.
bool FwdParticleGPUSplineEmitterNode::IsValid() const
{
    const Scenegraph::NodeInput& input = m_node.m_splineNode;
    for (int32_t i = 0; i < input.GetNumNodes(); ++i)
    {
        const Core::BaseNode* linked = input.GetNode(i);
        // The null test has to come first, since a link slot can be empty. IsAKindOf checks the
        // node's kind before its enabled flag counts, so an enabled node of another kind does not
        // make the emitter valid.
        if (linked && linked->IsAKindOf(Scenegraph::SplineNode::m_nodeTypeId) && linked->m_enabled)
            return true;
    }
    return false;
}

bool FwdParticleGPUSplineEmitterNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return AnswerEmitterQuery(query, {"Respawn Enabled", "Use Spline Colours"}) || FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
