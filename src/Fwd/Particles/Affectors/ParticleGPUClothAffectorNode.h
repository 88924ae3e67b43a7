#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Turns linked particles into cloth: in the post-integration pass it solves
// the distance constraints of the system's constraint buffers (which the
// mesh-deformer emitter fills from its mesh connections) on the particles'
// velocities, in a number of iterations that each write a fresh velocity
// buffer from the render-target cache, then runs one pass that stops
// over-stretched links from stretching further. A system without
// constraint buffers is left alone. Render thread only.
class ParticleGPUClothAffectorNode : public ParticleGPUAffectorNode
{
public:
    static constexpr const char* kEffectName = "ParticleClothAffectorShader";
    static constexpr const char* kConstraintTechnique = "EvaluateConstraints";
    static constexpr const char* kDynamicInverseTechnique = "ApplyProvotDynamicInverse";
    static constexpr uint32_t kMaxSolverIterations = 1000;
    static constexpr uint32_t kVelocityBytes = 16;

    ParticleGPUClothAffectorNode();
    ~ParticleGPUClothAffectorNode() override;
    ParticleGPUClothAffectorNode(const ParticleGPUClothAffectorNode&) = delete;
    ParticleGPUClothAffectorNode& operator=(const ParticleGPUClothAffectorNode&) = delete;

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers) override;
    bool RunsInPass(int32_t pass) const override { return pass == 2; }

    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }

    Scenegraph::Envelope m_stiffness{"Stiffness", 0.0f};
    Scenegraph::Envelope m_dampening{"Dampening", 0.0f};
    // Clamped to 1..1000 by every pass, which keeps the clamped value.
    int32_t m_solverIterations = 1;
    // The document's "Shader" effect, else the shared one once a pass ran;
    // not owned.
    BaseShader* m_activeShader = nullptr;

private:
    // One dispatch of the selected technique into a fresh velocity buffer,
    // which replaces the system's; false when the cache has none.
    bool DispatchIntoFreshVelocities(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader);

    SharedRef<BaseShader> m_defaultShader;
};

} // namespace Halvenmark::Fwd
