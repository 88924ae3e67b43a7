#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Meshing/ObjectDistanceFieldGenerator.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Fills the inside of a piece of geometry with particles. Every frame it
// emits, the linked geometry becomes a signed distance volume; each granted
// emission then visits the next cell of that volume and gives life to a
// particle where the cell lies inside. The cell walk carries on from frame
// to frame, so a steady rate fills the volume evenly.
class ParticleGPUSDFEmitterNode : public ParticleGPUEmitterNode
{
public:
    static constexpr const char* kEffectName = "ParticleSDFEmitterShader";
    // Kinds a linked node must be to emit: object instance, text, 3D
    // primitive.
    static constexpr uint32_t kEmittingKinds[3] = {211, 727, 1973};

    ParticleGPUSDFEmitterNode();
    ~ParticleGPUSDFEmitterNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers) override;
    bool AddMaterials(ParticleBufferSet& buffers) override;
    void GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers) override;
    bool IsReadyToEmit(RenderContext& ctx) override;
    float GetLife() const override { return m_life.m_currentValue; }
    bool WriteMaterial(ParticleBufferSet& buffers) override;

    // The shader emission uses: set by the wrapper, null for the default.
    void SetActiveShader(BaseShader* shader) { m_activeShader = shader; }
    BaseShader* GetActiveShader() const { return m_activeShader; }
    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    // The distance volume of the frame's emission; empty outside it.
    const ObjectDistanceField& GetField() const { return m_field; }
    // The transform the last emission placed the volume's cube with.
    const Core::Matrix& GetLastSDFToWorld() const { return m_lastSDFToWorld; }

    ObjectNodeInput m_objectNode{"Object Node", 1};

    int32_t m_sdfWidth = 64;
    int32_t m_sdfHeight = 64;
    int32_t m_sdfDepth = 64;

    Scenegraph::Envelope m_life{"Life", 5.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.5f};
    Scenegraph::Envelope m_emissionRate{"Emission Rate", 1.0f};
    Scenegraph::Envelope m_lifeRandomness{"Life Randomness", 0.9f};
    Scenegraph::Envelope m_particleRadius{"Particle Radius", 0.1f};

private:
    void BindParameters(RenderContext& ctx, BaseShader& shader, ParticleBufferSet& buffers);
    void UnbindBuffers(BaseShader& shader);

    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;
    ObjectDistanceFieldGenerator m_generator;
    ObjectDistanceField m_field;
    Core::Matrix m_lastSDFToWorld;
};

} // namespace Halvenmark::Fwd
