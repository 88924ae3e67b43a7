#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class ParticleGPUMeshDeformerEmitterNode;

// A particle system that drives the rigid parts of a mesh: its built-in
// emitter puts one particle on each bone rest position of a skinned mesh,
// or on each chunk centre of a mesh split into chunks; the affectors below
// move those particles, and every call turns each bone or chunk by a
// rotation built up from its particle's motion and moves every vertex with
// its bone or chunk. The object node calls it for skinned meshes and
// chunked layers. Render thread only.
class ParticleBoneDeformerNode : public ParticleGPUNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1693;
    static constexpr int32_t kMeshBones = 0;
    static constexpr int32_t kMeshChunks = 1;
    static constexpr float kPrerollTime = 0.0001f;
    static constexpr uint32_t kRotationBytes = 16;
    static constexpr uint32_t kChunkIndexBytes = 4;

    ParticleBoneDeformerNode();
    ~ParticleBoneDeformerNode() override;
    ParticleBoneDeformerNode(const ParticleBoneDeformerNode&) = delete;
    ParticleBoneDeformerNode& operator=(const ParticleBoneDeformerNode&) = delete;

    uint32_t GetNodeTypeId() const override { return ParticleGPUNode::GetNodeTypeId() * m_nodeTypeId; }
    void BuildTransformPaths(Scenegraph::BaseNode* parent) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // Leaving the time range discards the particles and the rotations.
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    bool WorksOnChunks() const { return m_sourceMode == kMeshChunks; }
    // Drives the bones or chunks from particles: one rest position (or
    // chunk centre) a float4 element, the vertices (float4, unordered
    // access), per vertex its bone indices or (4-byte elements) its chunk,
    // and the normals. A new bone count asks the system for that many slots
    // (rounded up to 64) and moves nothing in that call. Virtual so that a
    // test can stand in for it at the object's pipeline.
    virtual void UpdateBones(RenderContext& ctx, D3D11::StructuredBuffer* restPositions,
                             D3D11::StructuredBuffer* vertices, D3D11::StructuredBuffer* indices,
                             D3D11::StructuredBuffer* normals);

    // The slots the system was last asked for; 0 before the first call.
    uint32_t GetRequestedSlots() const;
    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    ParticleGPUMeshDeformerEmitterNode* GetDeformerEmitter() const { return m_deformerEmitter.get(); }
    D3D11::StructuredBuffer* GetRotationBuffer() const { return m_rotationBuffer; }

    Scenegraph::NodeInput m_mappingInput{"Mapping", Core::kManyLinkInput};
    Scenegraph::NodeInput m_weightImageInput{"Weight Image", Core::kManyLinkInput};
    Scenegraph::Envelope m_deformerAmount{"Deformer Amount", 0.0f};
    Scenegraph::Envelope m_deformerVelocityAmount{"Deformer Velocity Amount", 0.0f};
    Scenegraph::Envelope m_rotationVelocityAmount{"Rotation Velocity Amount", 0.0f};
    Scenegraph::Envelope m_rotationRandomness{"Rotation Randomess", 0.0f};
    Scenegraph::Envelope m_subBoneSeparationStart{"Sub-Bone Separation Start", 0.0f};
    Scenegraph::Envelope m_subBoneSeparationRandomness{"Sub-Bone Separation Randomess", 0.0f};
    // The effect in use (a user's "Shader"); the default one when unset.
    BaseShader* m_activeShader = nullptr;
    // kMeshBones or kMeshChunks: which buffers the object hands in.
    int32_t m_sourceMode = kMeshBones;

private:
    BaseShader* ChooseEffect();
    void AttachEmitter();
    // The rotation buffer for `bones` elements: the kept one while its
    // element count is the bone count, else a cleared new one.
    bool EnsureRotations(uint32_t bones);
    void ReturnRotations();
    void BindBuffers(RenderContext& ctx, BaseShader& effect, D3D11::StructuredBuffer* restPositions,
                     D3D11::StructuredBuffer* vertices, D3D11::StructuredBuffer* indices,
                     D3D11::StructuredBuffer* normals);
    void Unbind(BaseShader& effect);

    SharedRef<BaseShader> m_defaultShader;
    std::unique_ptr<ParticleGPUMeshDeformerEmitterNode> m_deformerEmitter;
    // A render-target cache entry kept from call to call: one 16-byte
    // rotation a bone.
    D3D11::StructuredBufferLease m_rotationBuffer;
};

} // namespace Halvenmark::Fwd
