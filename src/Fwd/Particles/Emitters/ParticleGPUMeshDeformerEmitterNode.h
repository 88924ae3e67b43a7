#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

// The emitter a particle mesh or bone deformer makes for its mesh: particle
// slot i is vertex i, so that the surrounding system's affectors, springs
// and collisions move the vertices and the deformer reads them back.
// Vertices whose weight falls below kPinWeight are pinned: every affector
// pass 2 puts them back on their vertex under the emitter's transform. The
// deformer owns the node, hands it its mesh through SetMeshSource and makes
// it its child. The five copies are render-target cache entries, held until
// the next SetMeshSource or ResetState.
class ParticleGPUMeshDeformerEmitterNode : public ParticleGPUEmitterNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 3;
    static constexpr const char* kEffectName = "ParticleMeshDeformerEmitterShader";
    static constexpr float kPinWeight = 0.01f;
    static constexpr float kParticleLife = 1000000.0f;
    static constexpr uint32_t kVertexBytes = 16;
    static constexpr uint32_t kOffsetCountBytes = 8;
    static constexpr uint32_t kIndexBytes = 4;
    static constexpr uint32_t kLengthBytes = 8;
    static constexpr uint32_t kWeightBytes = 4;

    ParticleGPUMeshDeformerEmitterNode();
    ~ParticleGPUMeshDeformerEmitterNode() override;
    ParticleGPUMeshDeformerEmitterNode(const ParticleGPUMeshDeformerEmitterNode&) = delete;
    ParticleGPUMeshDeformerEmitterNode& operator=(const ParticleGPUMeshDeformerEmitterNode&) = delete;

    uint32_t GetNodeTypeId() const override { return ParticleGPUEmitterNode::GetNodeTypeId() * m_nodeTypeId; }
    void ResetState() override;
    void EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers) override;
    void GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers) override;
    bool RunsInPass(int32_t pass) const override { return pass == 2; }

    // Copies the deformer's mesh: vertices (16-byte elements, xyz used), and
    // when both are given the connections (an offset and count per vertex
    // into a list of neighbour indices), whose rest lengths and weights are
    // computed at once under the context's world matrix. Weight map
    // `weightmapIndex` - 1 of the context's object deform buffers weighs the
    // vertices; 0 weighs every vertex 1. A buffer of another element size is
    // refused with a warning, as if it were absent.
    void SetMeshSource(RenderContext& ctx, D3D11::StructuredBuffer* vertices,
                       D3D11::StructuredBuffer* connectionOffsetCounts, D3D11::StructuredBuffer* connectionIndices,
                       int32_t weightmapIndex, const Core::Matrix& transform);

    BaseShader* GetEffect() const { return m_currentEffect ? m_currentEffect : m_defaultEffect.Get(); }
    void SetCurrentEffect(BaseShader* effect) { m_currentEffect = effect; }
    BaseShader* GetDefaultEffect() const { return m_defaultEffect.Get(); }

    const Core::Matrix& GetEmitterTransform() const { return m_emitterTransform; }
    D3D11::StructuredBuffer* GetVertexCopy() const { return m_vertices; }
    D3D11::StructuredBuffer* GetConnectionOffsetCounts() const { return m_connectionOffsetCounts; }
    D3D11::StructuredBuffer* GetConnectionIndices() const { return m_connectionIndices; }
    D3D11::StructuredBuffer* GetConnectionLengths() const { return m_connectionLengths; }
    D3D11::StructuredBuffer* GetAffectorWeights() const { return m_affectorWeights; }

private:
    // A cache buffer holding a copy of `source`; null (with a warning) when
    // the element size differs or no buffer could be had.
    static D3D11::StructuredBufferLease CopyOf(D3D11::StructuredBuffer* source, uint32_t elementBytes, const char* what);
    void ReturnBuffers();
    void GenerateConnectionLengths(RenderContext& ctx, BaseShader& shader, int32_t weightmapIndex);
    // The parameters both passes share.
    void SetMeshParameters(BaseShader& shader);
    void Unbind(BaseShader& shader);

    Core::Matrix m_emitterTransform;
    BaseShader* m_currentEffect = nullptr;
    SharedRef<BaseShader> m_defaultEffect;
    D3D11::StructuredBufferLease m_vertices;
    D3D11::StructuredBufferLease m_connectionOffsetCounts;
    D3D11::StructuredBufferLease m_connectionIndices;
    D3D11::StructuredBufferLease m_connectionLengths;
    D3D11::StructuredBufferLease m_affectorWeights;
    // Whether the system's connection slots hold this emitter's copies.
    bool m_connectionsHanded = false;
};

} // namespace Halvenmark::Fwd
