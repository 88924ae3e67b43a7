#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class ParticleGPUMeshDeformerEmitterNode;

// A particle system that moves a mesh: its built-in emitter puts particle i
// on vertex i of the mesh handed to ApplyDisplacement, the affectors below
// move those particles, and every call writes the particles' movement back
// into the vertices, scaled by the deformer amount and the chosen weight
// map. The object node (and the Shape 3D node) call it from their deform
// pipeline, before or after subdivision. Render thread only.
class ParticleMeshDeformerNode : public ParticleGPUNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1439;
    static constexpr const char* kEffectName = "ParticleMeshDeformerShader";
    static constexpr uint32_t kGroupSize = 64;

    ParticleMeshDeformerNode();
    ~ParticleMeshDeformerNode() override;
    ParticleMeshDeformerNode(const ParticleMeshDeformerNode&) = delete;
    ParticleMeshDeformerNode& operator=(const ParticleMeshDeformerNode&) = delete;

    uint32_t GetNodeTypeId() const override { return ParticleGPUNode::GetNodeTypeId() * m_nodeTypeId; }
    void BuildTransformPaths(Scenegraph::BaseNode* parent) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Moves the vertices (float4 elements with unordered access, one a
    // vertex) towards their particles; the two connection buffers (offset
    // and count per vertex, then the joined vertices) may be null. The first
    // call for a vertex count asks the system for that many slots (rounded
    // up to 64) and moves nothing; the calls after it move the vertices.
    // Virtual so that a test can stand in for it at the object's pipeline.
    virtual void ApplyDisplacement(RenderContext& ctx, D3D11::StructuredBuffer* vertices,
                                   D3D11::StructuredBuffer* normals, D3D11::StructuredBuffer* connectionOffsetCounts,
                                   D3D11::StructuredBuffer* connectionIndices);

    int32_t GetSubdivisionLevel() const { return m_subdivisionLevel; }
    // The subdivision level the deformer runs after (from 1), or 0 when it
    // runs before the object is subdivided.
    int32_t GetAssignedSubdivisionLevel() const
    {
        return m_applyAfterSubdivision != 0 && m_subdivisionLevel >= 1 ? m_subdivisionLevel : 0;
    }

    // The vertex count rounded up to whole groups of 64 slots.
    static uint32_t SlotsFor(uint32_t vertices) { return (vertices + kGroupSize - 1) / kGroupSize * kGroupSize; }
    // The slots the system was last asked for; 0 before the first call.
    uint32_t GetRequestedSlots() const;

    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    ParticleGPUMeshDeformerEmitterNode* GetDeformerEmitter() const { return m_deformerEmitter.get(); }
    const Core::Matrix& GetParticleWorld() const { return m_particleWorld; }

    Scenegraph::NodeInput m_mappingInput{"Mapping", Core::kManyLinkInput};
    Scenegraph::NodeInput m_weightImageInput{"Weight Image", Core::kManyLinkInput};
    Scenegraph::Envelope m_deformerAmount{"Deformer Amount", 0.0f};
    Scenegraph::Envelope m_deformerVelocityAmount{"Deformer Velocity Amount", 0.0f};
    // The effect in use (a user's "Shader"); the default one when unset.
    BaseShader* m_activeShader = nullptr;
    // The built-in emitter's effect (a user's "Emitter Shader"); null keeps
    // the emitter's own.
    BaseShader* m_emitterShader = nullptr;
    int32_t m_applyAfterSubdivision = 0;
    int32_t m_subdivisionLevel = 0;
    // -1: no weight map; 0: "<None>"; k: the object's weight map k - 1.
    int32_t m_weightMapIndex = -1;

private:
    BaseShader* ChooseEffect();
    // Makes the built-in emitter a child running on the node's times.
    void AttachEmitter();
    void BindMapping(RenderContext& ctx, BaseShader& effect);
    void Dispatch(RenderContext& ctx, BaseShader& effect, D3D11::StructuredBuffer* vertices,
                  D3D11::StructuredBuffer* normals);

    SharedRef<BaseShader> m_defaultShader;
    std::unique_ptr<ParticleGPUMeshDeformerEmitterNode> m_deformerEmitter;
    // The node's world matrix at the first render of the latest frame.
    Core::Matrix m_particleWorld;
};

} // namespace Halvenmark::Fwd
