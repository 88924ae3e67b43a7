#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Particles/Affectors/ParticleAffectorPasses.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Sends expanding waves through the particles: at intervals a wave front
// leaves the node's point and travels outwards to the radius, pushing the
// particles it passes. The waves run on the affector's own clock, from its
// start time at its simulation speed. Force pass only. Render thread only.
class ParticleGPUShockwaveAffectorNode : public ParticleGPUAffectorNode, public AffectorEffect
{
public:
    static constexpr const char* kShaderName = "ParticleShockwaveAffectorShader";
    static constexpr const char* kParticleTechnique = VelocityAffectorTechniques::kParticleTechnique;
    // Below this for every coefficient the affector does nothing.
    static constexpr float kMinLifeEffect = 0.001f;

    ParticleGPUShockwaveAffectorNode();
    ~ParticleGPUShockwaveAffectorNode() override;

    // The radius sphere.
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    // "Mask Node", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own, then "Simulation Speed", "Radius", "Wave Size",
    // "Wave Delay", "Travel Speed", "Wave Offset".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers) override;

    // The local matrix as the context's world matrix and the wave
    // parameters on the context's (already scaled) clock.
    void BindShockwaveParams(RenderContext& ctx, BaseShader& shader);

    Scenegraph::NodeInput m_maskNodeInput{"Mask Node", Core::kSingleLinkInput};

    Scenegraph::Envelope m_simulationSpeed{"Simulation Speed", 1.0f};
    Scenegraph::Envelope m_radius{"Radius", 0.0f};
    Scenegraph::Envelope m_waveSize{"Wave Size", 1.0f};
    Scenegraph::Envelope m_waveDelay{"Wave Delay", 2.0f};
    Scenegraph::Envelope m_travelSpeed{"Travel Speed", 1.0f};
    Scenegraph::Envelope m_waveOffset{"Wave Offset", 1.0f};

};

} // namespace Halvenmark::Fwd
