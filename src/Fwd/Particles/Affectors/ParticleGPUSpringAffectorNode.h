#pragma once

#include "Base/Ref.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// A damped spring between every particle of the affected emitters and the
// position its emitter gave it, in the force pass: one dispatch over the
// particle slots that changes the velocities in place. A system that keeps
// no emission positions is left alone. Render thread only.
class ParticleGPUSpringAffectorNode : public ParticleGPUAffectorNode
{
public:
    static constexpr const char* kEffectName = "ParticleSpringAffectorShader";
    static constexpr const char* kTechnique = "EvaluateSprings";
    static constexpr float kMaxDampening = 0.9999f;

    ParticleGPUSpringAffectorNode();
    ~ParticleGPUSpringAffectorNode() override;
    ParticleGPUSpringAffectorNode(const ParticleGPUSpringAffectorNode&) = delete;
    ParticleGPUSpringAffectorNode& operator=(const ParticleGPUSpringAffectorNode&) = delete;

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers) override;
    bool RunsInPass(int32_t pass) const override { return pass == 1; }

    // The dampening the effect receives: 0..0.9999, so some speed survives.
    static float ClampDampening(float dampening);

    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }

    Scenegraph::Envelope m_springLength{"Spring Length", 0.0f};
    Scenegraph::Envelope m_springStrength{"Spring Strength", 0.0f};
    Scenegraph::Envelope m_springDampening{"Spring Dampening", 0.0f};
    // The document's "Shader" effect, else the shared one once a pass ran;
    // not owned.
    BaseShader* m_activeShader = nullptr;

private:
    SharedRef<BaseShader> m_defaultShader;
};

} // namespace Halvenmark::Fwd
