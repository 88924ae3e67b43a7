/*
 * Sets up the velocity affector's wrapper by handing its envelope and choice tables to the base
 * constructor and then declaring the region, the mode and the shared properties. It adds no state
 * of its own, so its updates and queries are decided by the base and these tables.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUVelocityAffectorNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::ChoiceProperty;
using ParticleAffectorWrappers::FalloffRegionProperties;
using WrapperQueries::kAttributes;
using WrapperQueries::Option;

// Codes 0 to 2 carry the same labels as in the turbulence affector's list, which adds 3, so a
// stored mode reads alike in both.
constexpr Option kVelocityAffectorModes[] = {{0, "Directional Velocity"}, {1, "Repel"}, {2, "Attract"}};
constexpr ChoiceProperty kVelocityChoices[] = {{"Mode", kVelocityAffectorModes},
                                               {"Falloff Shape", FalloffRegionProperties::kFalloffShapes}};

// In binding order; every envelope has its property's name.
constexpr EnvelopeBinding kVelocityBindings[] = {
    {kAttributes, "Spread Angle", 0, "Spread Angle"}, {kAttributes, "Velocity Amount", 0, "Velocity Amount"},
    {kAttributes, "Radius", 0, "Radius"},             {kAttributes, "Inner Radius", 0, "Inner Radius"},
    {kAttributes, "Randomness", 0, "Randomness"},
};

} // namespace

FwdParticleGPUVelocityAffectorNode::FwdParticleGPUVelocityAffectorNode()
    : FwdFalloffRegionAffectorWrapper(0, kVelocityBindings, kVelocityChoices)
{
    SetColour(kNodeColour);
    DeclareRegion();
    DeclareModeAndConventions();
    SetName(GetNodeTypeName());
}

FwdParticleGPUVelocityAffectorNode::~FwdParticleGPUVelocityAffectorNode() = default;

} // namespace Halvenmark::FwdFX
