#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Gives particles an explosive start: right after the emitters of an
// update have emitted, the particles they spawned (the update's respawn
// list) get velocities out of the explosion centre (the affector, or a
// linked node) by the mode, shape, spread, radius, mask and the share of
// particles affected. Mode 2 also pushes every particle outwards in each
// force pass. Render thread only.
class ParticleGPUExplodeAffectorNode : public ParticleGPUAffectorNode
{
public:
    static constexpr const char* kShaderName = "ParticleExplodeAffectorShader";
    static constexpr const char* kSpawnTechnique = "GenerateSpawnAffectorVelocities";
    static constexpr const char* kForceTechnique = "GenerateAffectorVelocities";
    static constexpr float kRadiansPerDegree = 0.017453292519943295f;

    // 0 from the emission position, 1 from the centre, 2 from the centre
    // and in every force pass.
    enum Mode : int32_t
    {
        kFromEmissionPosition = 0,
        kFromNullPosition = 1,
        kEveryForcePass = 2,
    };
    // 0 sphere, 1 cylinder, 2 disc, 3 rippled sphere.
    enum Shape : int32_t
    {
        kSphere = 0,
        kCylinder = 1,
        kDisc = 2,
        kRippledSphere = 3,
    };

    ParticleGPUExplodeAffectorNode();
    ~ParticleGPUExplodeAffectorNode() override;

    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    // "Explode Node", "Mask Node", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own, then "Velocity Scale", "Spread Angle", "Randomness",
    // "Affected Radius", "Dampening", "Affected Particle Amount".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    void ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers) override;
    void ApplyAtEmission(RenderContext& ctx, ParticleBufferSet& buffers) override;
    bool RunsInPass(int32_t pass) const override { return pass == 0 || (pass == 1 && m_mode == kEveryForcePass); }

    // Where the explosion sits: the linked node's world matrix, else the
    // affector's local matrix.
    Core::Matrix GetExplosionMatrix() const;
    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }

    Scenegraph::NodeInput m_explodeNodeInput{"Explode Node", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_maskNodeInput{"Mask Node", Core::kSingleLinkInput};

    Scenegraph::Envelope m_velocityScale{"Velocity Scale", 1.0f};
    // Degrees.
    Scenegraph::Envelope m_spreadAngle{"Spread Angle", 1.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.0f};
    Scenegraph::Envelope m_affectedRadius{"Affected Radius", 1.0f};
    // Carried for the document; no pass reads it.
    Scenegraph::Envelope m_dampening{"Dampening", 1.0f};
    Scenegraph::Envelope m_affectedParticleAmount{"Affected Particle Amount", 1.0f};

    int32_t m_mode = kFromEmissionPosition;
    int32_t m_explodeShape = kSphere;
    // The wrapper's "Shader" effect; not owned. Null runs the shared one.
    BaseShader* m_activeShader = nullptr;

private:
    // The shader with the explosion's values bound; null when there is
    // none.
    BaseShader* BindExplosion();

    SharedRef<BaseShader> m_defaultShader;
};

} // namespace Halvenmark::Fwd
