#pragma once

#include "Fwd/Particles/ParticleGPUEmitterNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the particle family's primitive-shaped emitter: an emitter
// with the base's envelopes ("Max Particle Count" among them) and no
// emission pass yet. The family's own node replaces it.
class ParticleGPUPrimitiveEmitterNode : public ParticleGPUEmitterNode
{
public:
    static constexpr float kDefaultMaxParticleCount = 1000000.0f;
};

} // namespace Halvenmark::Fwd
