#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Pushes what lies within its radius of a simple shape away from it, or
// pulls it towards it: a sphere, box, cylinder, plane, 2D or 3D grid, 2D
// noise or wireframe sphere of unit size placed by the node's transform.
// Weight, stickiness, randomness and a blend mode shape how its velocity
// combines with what the particles already have. Works on particles (force
// pass), trails and 2D fields; 3D fields are left alone. Render thread only.
class ParticleGPUPrimitiveAffectorNode : public ParticleGPUAffectorNode
{
public:
    static constexpr const char* kShaderName = "ParticlePrimitiveAffectorShader";
    static constexpr const char* kParticleTechnique = "GenerateAffectorVelocities";
    static constexpr const char* kTrailTechnique = "GenerateTrailAffectorVelocities";
    static constexpr const char* kField2DTechnique = "GenerateField2DVelocities";

    enum VelocityMode : uint32_t
    {
        kRepel = 0,
        kAttract = 1,
    };
    enum PrimitiveType : uint32_t
    {
        kSphere = 0,
        kBox = 1,
        kCylinder = 2,
        kPlane = 3,
        kGrid2D = 4,
        kGrid3D = 5,
        kNoise2D = 6,
        kWireframeSphere = 7,
    };
    enum BlendMode : uint32_t
    {
        kAdd = 0,
        kBlend = 1,
        kMax = 2,
    };

    ParticleGPUPrimitiveAffectorNode();
    ~ParticleGPUPrimitiveAffectorNode() override;

    // The shape at the node's transform in white; "2D Noise" draws nothing.
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    // The node's own, then "Weight", "Radius", "Velocity Scale",
    // "Stickiness", "Colour Weight", "Randomness", "Velocity Randomness".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    void ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers) override;
    void GenerateTrailVelocities(RenderContext& ctx, D3D11::StructuredBuffer* trailPositions,
                                 D3D11::StructuredBuffer* trailBuffer) override;
    void GenerateField2DVelocities(RenderContext& ctx, D3D11::RenderTarget* target) override;

    // Puts the context in the affector's space (relative to `system` when
    // one is given) and binds the kernel parameters to `shader`.
    void BindPrimitiveParams(RenderContext& ctx, Scenegraph::BaseNode* system, BaseShader& shader);
    // "Weight" held to 0..1 (a NaN gives 0).
    static float ClampWeight(float weight);
    // The assigned effect, else the shared one (null without a device).
    BaseShader* GetCurrentShader();
    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }

    Scenegraph::Envelope m_weight{"Weight", 1.0f};
    Scenegraph::Envelope m_radius{"Radius", 0.0f};
    Scenegraph::Envelope m_velocityScale{"Velocity Scale", 1.0f};
    Scenegraph::Envelope m_stickiness{"Stickiness", 0.0f};
    Scenegraph::Envelope m_colourWeight{"Colour Weight", 0.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.0f};
    Scenegraph::Envelope m_velocityRandomness{"Velocity Randomness", 0.0f};

    uint32_t m_velocityMode = kRepel;
    uint32_t m_primitiveType = kSphere;
    uint32_t m_blendMode = kAdd;
    // The wrapper's "Shader" effect; not owned. Null runs the shared one.
    BaseShader* m_activeShader = nullptr;

private:
    SharedRef<BaseShader> m_defaultShader;
};

} // namespace Halvenmark::Fwd
