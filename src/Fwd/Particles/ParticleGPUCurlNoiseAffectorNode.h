#pragma once

#include "Fwd/Particles/ParticleGPUAffectorNode.h"
#include "Scenegraph/Envelope.h"

namespace Halvenmark::Fwd {

// Stand-in of the affector family's curl-noise affector of particles and
// fields: callers set its "Curl Noise Amount" directly. The family's own
// node replaces it.
class ParticleGPUCurlNoiseAffectorNode : public ParticleGPUAffectorNode
{
public:
    static constexpr float kDefaultCurlNoiseAmount = 10.0f;

    Scenegraph::Envelope m_curlNoiseAmount{"Curl Noise Amount", kDefaultCurlNoiseAmount};
};

} // namespace Halvenmark::Fwd
