#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Affectors/ParticleAffectorPasses.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Moves particles with the velocities of a simulated field: the 2D or 3D
// velocity grid of a linked field root, the grid of a flow field, or the
// output of an optical-flow node, sampled where each particle is. The
// same velocities push trail points (2D sources) and, below a 2D field
// root, are added into that field's grid; a 3D field root gets nothing
// from it. Force pass. Render thread only.
class ParticleGPUFieldAffectorNode : public ParticleGPUAffectorNode, public AffectorEffect
{
public:
    static constexpr const char* kShaderName = "ParticleFieldAffectorShader";
    static constexpr const char* kParticle2DTechnique = "GenerateAffectorVelocities2D";
    static constexpr const char* kParticle3DTechnique = "GenerateAffectorVelocities3D";
    static constexpr const char* kTrailTechnique = VelocityAffectorTechniques::kTrailTechnique;
    static constexpr const char* kField2DTechnique = VelocityAffectorTechniques::kField2DTechnique;

    // Values of m_applyMode.
    static constexpr uint32_t kApplyVelocities = 0;
    static constexpr uint32_t kApplyForces = 1;
    // Value of m_edgeBehaviour: nothing happens outside the grid.
    static constexpr uint32_t kEdgeStop = 0;

    enum class SourceKind
    {
        kNone,
        k2D,
        k3D,
    };

    // What the walk over "Field Node" found.
    struct Source
    {
        SourceKind m_kind = SourceKind::kNone;
        D3D11::Texture* m_texture2D = nullptr;
        D3D11::VolumeTexture* m_volume = nullptr;
        Core::Matrix m_transform;
        // Scales "Velocity Amount": an optical-flow node's velocities are
        // per frame interval, the particles step by the context's.
        float m_factor = 1.0f;
    };

    ParticleGPUFieldAffectorNode();
    ~ParticleGPUFieldAffectorNode() override;

    // "Field Node", "Mask Node", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own, then "Velocity Amount" and "Randomness".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    void ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers) override;
    void GenerateTrailVelocities(RenderContext& ctx, D3D11::StructuredBuffer* trailPositions,
                                 D3D11::StructuredBuffer* trailBuffer) override;
    void GenerateField2DVelocities(RenderContext& ctx, D3D11::RenderTarget* target) override;

    // The first linked source that is enabled, in its window at the
    // context's frame time and has a velocity texture; none when no link
    // gives one.
    Source FindSource(const RenderContext& ctx) const;
    // Finds the source and, when there is one, binds it with the kernel
    // parameters and the mask; nothing is bound without a source.
    SourceKind BindSource(RenderContext& ctx, BaseShader& shader);

    Scenegraph::NodeInput m_fieldNodeInput{"Field Node", Core::kManyLinkInput};
    Scenegraph::NodeInput m_maskNodeInput{"Mask Node", Core::kSingleLinkInput};

    Scenegraph::Envelope m_velocityAmount{"Velocity Amount", 1.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.0f};

    uint32_t m_edgeBehaviour = kEdgeStop;
    uint32_t m_applyMode = kApplyVelocities;
};

} // namespace Halvenmark::Fwd
