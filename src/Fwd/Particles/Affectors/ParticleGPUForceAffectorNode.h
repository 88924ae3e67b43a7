#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Particles/Affectors/ParticleAffectorPasses.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Accelerates particles inside a radius, writing their velocities directly:
// along a direction (the node's Z axis turned by a force transformer), away
// from the node's point or towards it. Force pass only; no trail or field
// work. Render thread only.
class ParticleGPUForceAffectorNode : public ParticleGPUAffectorNode, public AffectorEffect
{
public:
    static constexpr const char* kShaderName = "ParticleForceAffectorShader";
    static constexpr const char* kParticleTechnique = VelocityAffectorTechniques::kParticleTechnique;

    enum ForceMode : int32_t
    {
        kDirectional = 0,
        kRepel = 1,
        kAttract = 2,
    };

    ParticleGPUForceAffectorNode();
    ~ParticleGPUForceAffectorNode() override;

    // The radius sphere and an arrow along the force's direction.
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    // "Transform Node", "Force Transformer", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own, then "Amount", "Radius", "Randomness".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers) override;

    // The kernel's space: the local matrix, or the linked "Transform
    // Node"'s world matrix.
    Core::Matrix GetForceSpace() const;
    // The linked "Force Transformer"'s world matrix; the identity unlinked.
    Core::Matrix GetForceTransform() const;

    Scenegraph::NodeInput m_transformNodeInput{"Transform Node", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_forceTransformerInput{"Force Transformer", Core::kSingleLinkInput};

    Scenegraph::Envelope m_amount{"Amount", 1.0f};
    Scenegraph::Envelope m_radius{"Radius", 0.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.0f};

    int32_t m_forceMode = kDirectional;

};

} // namespace Halvenmark::Fwd
