#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Particles/Affectors/ParticleAffectorPasses.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Gives what lies inside a falloff region around the node (its point, Z
// axis or XY plane) a velocity: a push along the node's axis spread over a
// cone, a push away from or towards the node, or thresholded noise. Works
// on particles (force pass), trails and 2D and 3D fields. Render thread
// only.
class ParticleGPUTurbulenceAffectorNode : public ParticleGPUAffectorNode, public VelocityAffectorTechniques, public AffectorEffect
{
public:
    static constexpr const char* kShaderName = "ParticleTurbulenceAffectorShader";
    static constexpr const char* kField3DProfileLabel = "FieldTurbulence";

    enum VelocityMode : uint32_t
    {
        kDirectional = 0,
        kRepel = 1,
        kAttract = 2,
        kTurbulent = 3,
    };

    ParticleGPUTurbulenceAffectorNode();
    ~ParticleGPUTurbulenceAffectorNode() override;

    // The falloff spheres and the marker of the falloff shape at the node's
    // transform without its scale.
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    // "Velocity Node", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own, then "Velocity Amount", "Spread Angle", "Radius",
    // "Inner Radius", "Randomness", "Noise Scale", "Noise Threshold".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    void ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers) override;
    void GenerateTrailVelocities(RenderContext& ctx, D3D11::StructuredBuffer* trailPositions,
                                 D3D11::StructuredBuffer* trailBuffer) override;
    // The field passes put the context's world matrix back as well, so the
    // field's next affector starts from the frame it was given.
    void GenerateField2DVelocities(RenderContext& ctx, D3D11::RenderTarget* target) override;
    void GenerateField3DVelocities(RenderContext& ctx, D3D11::VolumeTexture* volume) override;

    // The frame of the effect: the local matrix, or the linked "Velocity
    // Node"'s world matrix expressed in the affector's parent frame.
    Core::Matrix GetEffectSpace() const;
    // Puts the context in that frame and binds the kernel parameters.
    void BindTurbulenceParams(RenderContext& ctx, BaseShader& shader);

    Scenegraph::NodeInput m_velocityNodeInput{"Velocity Node", Core::kSingleLinkInput};

    Scenegraph::Envelope m_velocityAmount{"Velocity Amount", 1.0f};
    Scenegraph::Envelope m_spreadAngle{"Spread Angle", 1.0f};
    Scenegraph::Envelope m_radius{"Radius", 0.0f};
    Scenegraph::Envelope m_innerRadius{"Inner Radius", 0.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.0f};
    Scenegraph::Envelope m_noiseScale{"Noise Scale", 0.0f};
    Scenegraph::Envelope m_noiseThreshold{"Noise Threshold", 0.0f};

    uint32_t m_velocityMode = kDirectional;
    uint32_t m_falloffShape = 0;

};

} // namespace Halvenmark::Fwd
