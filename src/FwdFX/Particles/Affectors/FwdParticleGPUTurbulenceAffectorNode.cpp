/*
 * Builds the document side of an affector with four modes and two noise settings. The envelope and
 * choice tables go to the base constructor, and the body then declares the properties they name.
 * Tables and declarations meet through group and name, so a renamed property needs its table rows
 * changed with it.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUTurbulenceAffectorNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

using ParticleAffectorWrappers::ChoiceProperty;
using ParticleAffectorWrappers::FalloffRegionProperties;
using WrapperQueries::kAttributes;
using WrapperQueries::Option;

constexpr Option kTurbulenceModes[] = {{0, "Directional Velocity"}, {1, "Repel"}, {2, "Attract"}, {3, "Turbulent"}};
constexpr ChoiceProperty kTurbulenceChoices[] = {{"Mode", kTurbulenceModes},
                                                 {"Falloff Shape", FalloffRegionProperties::kFalloffShapes}};

// In binding order; every envelope has its property's name.
constexpr EnvelopeBinding kTurbulenceBindings[] = {
    {kAttributes, "Spread Angle", 0, "Spread Angle"}, {kAttributes, "Velocity Amount", 0, "Velocity Amount"},
    {kAttributes, "Radius", 0, "Radius"},             {kAttributes, "Inner Radius", 0, "Inner Radius"},
    {kAttributes, "Randomness", 0, "Randomness"},     {kAttributes, "Noise Scale", 0, "Noise Scale"},
    {kAttributes, "Noise Threshold", 0, "Noise Threshold"},
};

} // namespace

FwdParticleGPUTurbulenceAffectorNode::FwdParticleGPUTurbulenceAffectorNode()
    : FwdFalloffRegionAffectorWrapper(3, kTurbulenceBindings, kTurbulenceChoices)
{
    SetColour(kNodeColour);
    DeclareRegion();
    // The default is stated twice, as text here and as the member's initialiser in the class ("1"
    // and 1.0f); change both together.
    AddFloatProperty(kAttributes, "Noise Scale", "1", &m_noiseScale);
    AddFloatProperty(kAttributes, "Noise Threshold", "0", &m_noiseThreshold);
    DeclareModeAndConventions();
    // During construction this virtual call resolves to this class, even when a derived class
    // overrides it.
    SetName(GetNodeTypeName());
}

FwdParticleGPUTurbulenceAffectorNode::~FwdParticleGPUTurbulenceAffectorNode() = default;

} // namespace Halvenmark::FwdFX
