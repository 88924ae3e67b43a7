#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class FieldNode;

// Emits particles from a field's density: texels where the density changes
// sharply (its fronts) are entered in a cell list in proportion to the
// change, and new particles pick entries of it at random. Afterwards the
// emitter carries its own particles along the field's flow and tints them
// towards the field's colour.
class ParticleGPUFieldEmitterNode : public ParticleGPUEmitterNode
{
public:
    static constexpr const char* kEffectName = "ParticleFieldEmitterShader";
    // The cell list's entries; more are counted and not stored.
    static constexpr uint32_t kCellCapacity = 0x100000;
    static constexpr uint32_t kCountElements = 4;

    ParticleGPUFieldEmitterNode();
    ~ParticleGPUFieldEmitterNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers) override;
    void GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers) override;
    bool AddMaterials(ParticleBufferSet& buffers) override;
    float GetLife() const override { return m_life.m_currentValue; }
    bool WriteMaterial(ParticleBufferSet& buffers) override;

    // The linked field when it is enabled, of the field kind and has a
    // density texture or volume; else null.
    FieldNode* ChooseField() const;

    BaseShader* GetEffect() const;
    void SetCurrentEffect(BaseShader* effect) { m_currentEffect = effect; }
    BaseShader* GetDefaultEffect() const { return m_defaultEffect.Get(); }

    Scenegraph::NodeInput m_fieldSource{"Field Source", 1};

    Scenegraph::Envelope m_life{"Life", 5.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.5f};
    Scenegraph::Envelope m_emissionRate{"Emission Rate", 1.0f};
    Scenegraph::Envelope m_lifeRandomness{"Life Randomness", 0.9f};
    Scenegraph::Envelope m_velocityAmount{"Velocity Amount", 1.0f};
    Scenegraph::Envelope m_minDensityThreshold{"Min Density Threshold", 0.25f};

private:
    void SetFieldParameters(BaseShader& shader, FieldNode& field) const;
    void UnbindBuffers(BaseShader& shader);

    BaseShader* m_currentEffect = nullptr;
    SharedRef<BaseShader> m_defaultEffect;
};

} // namespace Halvenmark::Fwd
