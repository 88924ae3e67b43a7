#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Renderers/ParticleGPURenderNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class ParticleGPUMeshRenderNode;

// The mesh renderer's two jobs, both at one late order key so that they
// run after the system has handed its state over.
class ParticleGPUMeshPreRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 30000;
    explicit ParticleGPUMeshPreRender(ParticleGPUMeshRenderNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    ParticleGPUMeshRenderNode* m_node = nullptr;
};

class ParticleGPUMeshPostRender : public RenderJob
{
public:
    static constexpr int32_t kOrder = 30000;
    explicit ParticleGPUMeshPostRender(ParticleGPUMeshRenderNode* node) : m_node(node) {}
    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    ParticleGPUMeshRenderNode* m_node = nullptr;
};

// Draws a mesh at every particle without drawing anything itself: each
// frame it computes one world transform (and optionally one colour) per
// visible particle into GPU lists and hands them to the ordinary mesh
// elements of its object nodes (children, or nodes linked to "Object
// Node"), which the passes then draw instanced through the material
// pipeline, shadows included. The instance count reaches the draws through
// the list's append counter, without a read-back.
class ParticleGPUMeshRenderNode : public ParticleGPURenderNode
{
public:
    static constexpr const char* kShaderName = "ParticleMeshRenderShader";
    static constexpr uint32_t kTransformBytes = 64;
    static constexpr uint32_t kVectorBytes = 16;
    static constexpr uint32_t kCountElements = 4;
    // ROTATIONFOLLOWSDIRECTION: integrated from velocity, along the motion,
    // along the particle normal.
    static constexpr int32_t kRotationFromVelocity = 0;
    static constexpr int32_t kRotationFollowsMotion = 1;
    static constexpr int32_t kRotationFollowsNormal = 2;

    ParticleGPUMeshRenderNode();
    ~ParticleGPUMeshRenderNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // Children render only once an earlier frame left transforms, inside the
    // instancing block so that their mesh elements capture it.
    void RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                        Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    bool RendersInPass(int32_t passId) const override { return passId != kMainPass; }
    bool AddsParticleRenderElement() const override { return false; }
    void PreRender(RenderContext& ctx, RenderManager* renderManager) override;
    BaseShader* GetShader() override;

    BaseShader* GetBuiltInShader() const { return m_builtInShader.Get(); }
    D3D11::StructuredBuffer* GetTransformBuffer() const { return m_transformBuffer; }
    D3D11::StructuredBuffer* GetInverseTransposeBuffer() const { return m_inverseTransposeBuffer; }
    D3D11::StructuredBuffer* GetColourBuffer() const { return m_colourBuffer; }
    D3D11::StructuredBuffer* GetRotationBuffer() const { return m_rotationBuffer; }
    D3D11::StructuredBuffer* GetCountBuffer() const { return m_countBuffer; }

    Scenegraph::NodeInput m_objectNodes{"Object Node", 1000};
    Scenegraph::Envelope m_particleSize{"Particle Size", 1.0f};
    Scenegraph::Envelope m_rotationRandomness{"Rotation Randomness", 0.0f};
    Scenegraph::Envelope m_sizeRandomness{"Size Randomness", 0.0f};
    // Listed and bound; the transforms do not read it.
    Scenegraph::Envelope m_animationSpeed{"Animation Speed", 1.0f};
    Scenegraph::Envelope m_animationSpeedRandomness{"Animation Speed Randomness", 0.0f};
    Scenegraph::Envelope m_velocityRotationSpeed{"Velocity Rotation Speed", 0.0f};

    // The user's effect; the built-in one when null.
    BaseShader* m_shader = nullptr;
    float m_sizeRandomisationCoefficients[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Copied from the FX layer every frame; not read.
    float m_particleScaleCoefficients[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool m_useColours = false;
    int32_t m_rotationMode = kRotationFromVelocity;

private:
    void BindParameters(BaseShader& shader, RenderContext& ctx, ParticleBufferSet& state);
    // Hands this frame's lists to the mesh elements of `node` when it is an
    // enabled, visible object node.
    void InstanceNodeElements(RenderManager& manager, Core::BaseNode* node);
    void ReleaseFrameBuffers();

    SharedRef<BaseShader> m_builtInShader;
    D3D11::StructuredBufferLease m_transformBuffer;
    D3D11::StructuredBufferLease m_inverseTransposeBuffer;
    D3D11::StructuredBufferLease m_colourBuffer;
    D3D11::StructuredBufferLease m_rotationBuffer;
    D3D11::StructuredBufferLease m_countBuffer;
};

} // namespace Halvenmark::Fwd
