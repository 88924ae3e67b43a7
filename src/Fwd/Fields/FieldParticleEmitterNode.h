#pragma once

#include <cstdint>
#include <memory>

#include "Fwd/Fields/FieldEmitterNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class BaseShader;
class ParticleBufferSet;
class ParticleGPUEmitterNode;
class ParticleGPUNode;
class ParticleGPUSortedPointRenderNode;

// Splats the particles of a GPU particle system into a field: each particle
// as a sprite into the colour field and, when asked, its velocity into the
// velocity field. The node owns a sorted point renderer of its own, not
// part of the scene, and drives its frame stages with a camera that looks
// along the node's z axis: the node's square -1..1 in x and y covers a 2D
// field (y mirrored), its cube -1..1 a 3D one.
class FieldParticleEmitterNode : public FieldEmitterNode
{
public:
    static constexpr const char* kShaderName = "FieldNoiseEmitterShader";
    // The deepest path searched from a linked emitter up to its system.
    static constexpr int32_t kMaxParticlePath = 1024;

    FieldParticleEmitterNode();
    ~FieldParticleEmitterNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Finds the frame's particle system from "Particle Node" and tells the
    // renderer which emitter's particles alone to draw; queues nothing.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Emit2D(RenderContext& ctx, D3D11::RenderTargetLease& colour, D3D11::RenderTargetLease& velocity) override;
    void Emit3D(RenderContext& ctx, D3D11::VolumeTextureLease& colour, D3D11::VolumeTextureLease& velocity) override;

    // The camera of the 2D splat: the view inverse(node world) x translation
    // (0, 0, 10), and an orthographic projection of 2 x 2 units over depths
    // -100..100 with y mirrored.
    static Core::Matrix FieldView2D(const Core::Matrix& nodeWorld);
    static Core::Matrix FieldProjection2D();
    // The camera of the 3D splat: inverse(node world), and y mirrored.
    static Core::Matrix FieldView3D(const Core::Matrix& nodeWorld);
    static Core::Matrix FieldProjection3D();

    // The system's buffers when there is a system with particles; null
    // otherwise.
    ParticleBufferSet* ParticleState() const;
    ParticleGPUSortedPointRenderNode& PointRenderer() { return *m_pointRenderer; }

    Scenegraph::NodeInput m_particleNodeInput{"Particle Node", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_spriteTransformInput{"Sprite Transform Node", Core::kSingleLinkInput};
    Scenegraph::Envelope m_intensityScale{"Intensity Scale", 0.0f};
    Scenegraph::Envelope m_velocityAmount{"Velocity Amount", 0.0f};
    int32_t m_outputVelocities = 0;
    // Resolved by every submission; null when nothing usable is linked.
    ParticleGPUNode* m_particleSystem = nullptr;
    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;

private:
    // Runs the renderer's frame stages around `splat` under the given
    // camera, then puts the context's camera back and counts the emission.
    template <typename Splat>
    void DriveRenderer(RenderContext& ctx, const Core::Matrix& view, const Core::Matrix& projection,
                       bool instanced, Splat&& splat);
    Core::Matrix SpriteTransform() const;

    std::unique_ptr<ParticleGPUSortedPointRenderNode> m_pointRenderer;
};

} // namespace Halvenmark::Fwd
