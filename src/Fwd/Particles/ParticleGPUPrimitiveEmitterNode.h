#pragma once

#include "Scenegraph/Envelope.h"
#include "Scenegraph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the particle family's primitive-shaped emitter: callers set
// its "Max Particle Count" envelope directly. The family's own node
// replaces it.
class ParticleGPUPrimitiveEmitterNode : public Scenegraph::Node
{
public:
    static constexpr float kDefaultMaxParticleCount = 1000000.0f;

    Scenegraph::Envelope m_maxParticleCount{"Max Particle Count", kDefaultMaxParticleCount};
};

} // namespace Halvenmark::Fwd
