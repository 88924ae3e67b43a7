#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Spawns particles from the live particles of a source: the emitter it is
// nested under or one connected to "Source Particle Node", or every live
// material-0 particle of a connected particle system. A new particle starts
// between its source's current and previous position, may take the
// source's colour and a velocity from its motion, and is pulled towards the
// source while the source lives. A screen-space mask limits which sources
// spawn.
class ParticleGPUTrailEmitterNode : public ParticleGPUEmitterNode
{
public:
    static constexpr const char* kEffectName = "ParticleTrailEmitterShader";
    static constexpr uint32_t kSourceCountBytes = 16;

    ParticleGPUTrailEmitterNode();
    ~ParticleGPUTrailEmitterNode() override;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers) override;
    void GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers) override;
    float GetLife() const override { return m_life.m_currentValue; }
    bool WriteMaterial(ParticleBufferSet& buffers) override;

    // Finds this frame's source: the enclosing emitter, replaced by what
    // "Source Particle Node" connects; an emitter's system is the particle
    // system nearest to it on the path from the first node of the
    // context's node stack.
    void ResolveSource(Scenegraph::RenderContext& ctx);
    ParticleGPUEmitterNode* GetSourceEmitter() const { return m_sourceEmitter; }
    ParticleGPUNode* GetSourceSystem() const { return m_sourceSystem; }
    // The buffers the sources are read from: the source system's, null
    // while it has none.
    ParticleBufferSet* SourceBuffers() const;

    // The effect all dispatches use: the user's, else the shared one.
    BaseShader* GetEffect() const;
    void SetCurrentEffect(BaseShader* effect) { m_currentEffect = effect; }
    BaseShader* GetDefaultEffect() const { return m_defaultEffect.Get(); }

    Scenegraph::NodeInput m_sourceParticleNode{"Source Particle Node", 1};
    ImageNodeInput m_maskNode{"Mask Node", Core::kManyLinkInput};

    Scenegraph::Envelope m_life{"Life", 5.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.5f};
    Scenegraph::Envelope m_emissionRate{"Emission Rate", 1.0f};
    Scenegraph::Envelope m_lifeRandomness{"Life Randomness", 0.9f};
    Scenegraph::Envelope m_parentTransformRandomness{"Parent Transform Randomess", 0.0f};
    Scenegraph::Envelope m_maxParticlesPerSourceParticle{"Max Particles Per Source Particle", 0.0f};
    Scenegraph::Envelope m_initialVelocityAmount{"Initial Velocity Amount", 0.0f};
    Scenegraph::Envelope m_initialVelocityTangentAmount{"Initial Velocity Tangent Amount", 0.0f};

    // Stored for the document; no pass reads it.
    int32_t m_useParentParticleCount = 0;
    int32_t m_useSourceParticleFade = 1;
    // The pull weight over a particle's life, as four Bezier values.
    float m_lifeCoefficients[4] = {1.0f, 1.0f, 1.0f, 1.0f};

private:
    void SetCommonParameters(RenderContext& ctx, ParticleBufferSet& buffers, ParticleBufferSet& source,
                             BaseShader& shader);
    // Builds the list of a whole system's material-0 sources; false when it
    // could not be built.
    bool GenerateSourceList(RenderContext& ctx, ParticleBufferSet& source, BaseShader& shader);
    void UnbindAll(BaseShader& shader);

    ParticleGPUEmitterNode* m_sourceEmitter = nullptr;
    ParticleGPUNode* m_sourceSystem = nullptr;
    NoiseLookupTextures m_noise;
    // Kept from one emission to the next, given back before a new one is
    // taken.
    D3D11::RawBufferLease m_sourceCount;
    D3D11::StructuredBufferLease m_sourceIndex;
    BaseShader* m_currentEffect = nullptr;
    SharedRef<BaseShader> m_defaultEffect;
};

} // namespace Halvenmark::Fwd
