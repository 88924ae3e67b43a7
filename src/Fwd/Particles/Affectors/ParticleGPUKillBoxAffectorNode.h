#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Kills particles, or lets their life decay, inside or outside a box: the
// unit cube -1..1 at the affector's transform or at a linked node's, or the
// surface of a linked distance graph, inside where its distance is
// negative. Acts on a share of the particle slots in the post-integration
// pass. Render thread only.
class ParticleGPUKillBoxAffectorNode : public ParticleGPUAffectorNode
{
public:
    static constexpr const char* kShaderName = "ParticleKillBoxShader";
    static constexpr const char* kTechnique = "GenerateAffectorVelocities";

    enum KillMode : uint32_t
    {
        kInside = 0,
        kOutside = 1,
    };
    enum KillOperation : uint32_t
    {
        kKill = 0,
        kDecay = 1,
    };

    ParticleGPUKillBoxAffectorNode();
    ~ParticleGPUKillBoxAffectorNode() override;

    // The box's edges in white at the box transform.
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    // "Box Node", "Procedural Node", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own, then "Particle Kill Amount", "Decay Rate".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    void ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers) override;
    bool RunsInPass(int32_t pass) const override { return pass == 2; }

    // The last linked graph that is switched on, in its time window and a
    // meshing root; null when none is.
    Scenegraph::BaseNode* SelectGraph(const RenderContext& ctx) const;
    // The box in the space of `system` (its own world matrix, or the linked
    // "Box Node"'s), the plain world matrix without a system.
    Core::Matrix GetBoxSpace(Scenegraph::BaseNode* system) const;
    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    GeneratedProceduralShader& GetGeneratedShader() { return m_generatedShader; }

    Scenegraph::NodeInput m_boxNodeInput{"Box Node", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_proceduralNodeInput{"Procedural Node", Core::kSingleLinkInput};

    Scenegraph::Envelope m_particleKillAmount{"Particle Kill Amount", 1.0f};
    Scenegraph::Envelope m_decayRate{"Decay Rate", 1.0f};

    uint32_t m_killMode = kInside;
    uint32_t m_killOperation = kKill;
    // The wrapper's "Shader" effect; not owned. Null runs the shared one.
    BaseShader* m_activeShader = nullptr;

private:
    // The graph's shader, built from the kill box text; null when it does
    // not compile.
    BaseShader* PrepareGeneratedShader(RenderContext& ctx, Scenegraph::BaseNode* graph);

    GeneratedProceduralShader m_generatedShader;
    SharedRef<BaseShader> m_defaultShader;
    // The kill box text the graph code goes in front of.
    SharedRef<BaseShader> m_graphTemplate;
};

} // namespace Halvenmark::Fwd
