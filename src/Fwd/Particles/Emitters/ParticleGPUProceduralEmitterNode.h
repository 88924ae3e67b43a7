#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Meshing/MeshingParticleGeneratorNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Emits particles inside a procedural distance shape: the graph under the
// meshing root linked to "Procedural Root", or the meshing nodes placed
// under the emitter itself. Each frame the embedded generator lists the
// shape's emission cells in the cube -1..1 mapped by the "Bounding Box"
// node; the emission pass picks cells at random and gives each particle its
// cell's density as alpha.
class ParticleGPUProceduralEmitterNode : public ParticleGPUEmitterNode
{
public:
    static constexpr const char* kEffectName = "ParticleProceduralEmitterShader";
    static constexpr float kAlphaDistanceScale = 10.0f;
    static constexpr int32_t kMinimumLightingSamples = 2;

    ParticleGPUProceduralEmitterNode();
    ~ParticleGPUProceduralEmitterNode() override;

    void BuildTransformPaths(Scenegraph::BaseNode* parent) override;
    // The base's, and the generator's kept cells go back with it.
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers) override;
    bool AddMaterials(ParticleBufferSet& buffers) override;
    void GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers) override;
    float GetLife() const override { return m_life.m_currentValue; }
    bool WriteMaterial(ParticleBufferSet& buffers) override;

    // The graph's root: the linked meshing root when it is enabled, else
    // the emitter itself.
    Scenegraph::BaseNode* ChooseGraphRoot() const;
    // The transform of the cube -1..1 the shape is evaluated in.
    Core::Matrix GridTransform() const;
    // The lighting samples per particle for a requested count.
    static int32_t LightingSamples(int32_t requested);

    BaseShader* GetEffect() const;
    void SetCurrentEffect(BaseShader* effect) { m_currentEffect = effect; }
    BaseShader* GetDefaultEffect() const { return m_defaultEffect.Get(); }
    MeshingParticleGeneratorNode& GetGenerator() { return m_generator; }

    Scenegraph::NodeInput m_boundingBox{"Bounding Box", 1};
    Scenegraph::NodeInput m_proceduralRoot{"Procedural Root", 1};

    Scenegraph::Envelope m_life{"Life", 5.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.5f};
    Scenegraph::Envelope m_emissionRate{"Emission Rate", 1.0f};
    Scenegraph::Envelope m_lifeRandomness{"Life Randomness", 0.9f};
    Scenegraph::Envelope m_shadowOpacity{"Shadow Opacity", 1.0f};

    int32_t m_lighting = 0;
    int32_t m_perPixelLighting = 0;
    int32_t m_perPixelLightingSamples = 4;

private:
    void UnbindBuffers(BaseShader& shader);

    MeshingParticleGeneratorNode m_generator;
    BaseShader* m_currentEffect = nullptr;
    SharedRef<BaseShader> m_defaultEffect;
};

} // namespace Halvenmark::Fwd
