#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Render/EditorObjectRenderer.h"

namespace Halvenmark::Fwd {

// The general-purpose emitter: it spawns particles on or inside one of
// eight shapes placed by its own transform, lets living particles follow
// its later motion, hands new ones a share of that motion, and spawns at
// other particles' positions when another node asks it to. Every
// per-particle step runs in one effect shared by all primitive emitters.
class ParticleGPUPrimitiveEmitterNode : public ParticleGPUEmitterNode
{
public:
    static constexpr float kDefaultMaxParticleCount = 1000000.0f;

    enum EmitterType : int32_t
    {
        kSphere = 0,
        kBox = 1,
        kCylinder = 2,
        kPlane = 3,
        k2DGrid = 4,
        k3DGrid = 5,
        kPoint = 6,
        kCircle = 7,
    };
    static constexpr int32_t kEmitterTypeCount = 8;

    ParticleGPUPrimitiveEmitterNode();
    ~ParticleGPUPrimitiveEmitterNode() override;

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // The editor overlay: the shape's outline, scaled by "Size", under the
    // emitter's transform; nothing for a point.
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;

    // Made by the first gizmo draw.
    std::unique_ptr<Scenegraph::EditorObjectRenderer> m_gizmoRenderer;
    void EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers) override;
    void EmitFromParticles(RenderContext& ctx, ParticleBufferSet& buffers, D3D11::StructuredBuffer* sourceList,
                           D3D11::DrawIndirectArgumentBuffer* arguments) override;
    bool CanEmitFromParticles() const override { return true; }
    void GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers) override;
    float GetLife() const override { return m_life.m_currentValue; }
    bool WriteMaterial(ParticleBufferSet& buffers) override;

    // Spawns at the positions of the (source slot, target slot) pairs of
    // `sourceList`, dispatched with `arguments`.
    void EmitFromParticleList(RenderContext& ctx, ParticleBufferSet& buffers, D3D11::StructuredBuffer* sourceList,
                              D3D11::DrawIndirectArgumentBuffer* arguments);

    // The techniques of a type (types outside 0..7 are taken as the sphere).
    static const char* PositionTechnique(int32_t type);
    static const char* VelocityTechnique(int32_t type);
    // The new parent motion direction from the last one, the move d since
    // the last emission and the frame's delta time.
    static Core::Vector3 BlendMotionDirection(const Core::Vector3& direction, Core::Vector3 d, float dt);
    // "MAXSPAWNCOUNT" of a "Max Particle Count" value.
    static int32_t MaxSpawnCountOf(float maxParticleCount);
    // With repeatable randoms the seed alone, else seed + time in hundredths.
    uint32_t BaseRandomSeedAt(float time, bool repeatable) const;

    // The effect all dispatches use: the user's, else the shared one.
    BaseShader* GetEffect() const;
    void SetCurrentEffect(BaseShader* effect) { m_currentEffect = effect; }
    BaseShader* GetDefaultEffect() const { return m_defaultEffect.Get(); }

    Scenegraph::Envelope m_life{"Life", 5.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.0f};
    Scenegraph::Envelope m_randomOffset{"Random Offset", 0.0f};
    Scenegraph::Envelope m_emissionRate{"Emission Rate", 1.0f};
    Scenegraph::Envelope m_lifeRandomness{"Life Randomness", 0.9f};
    Scenegraph::Envelope m_size{"Size", 1.0f};
    Scenegraph::Envelope m_parentTransformRandomness{"Parent Transform Randomess", 0.0f};
    Scenegraph::Envelope m_emissionVelocity{"Emission Velocity", 0.0f};

    int32_t m_emitterType = kSphere;
    uint8_t m_repeatingRandom = 1;
    uint8_t m_uniformDistribution = 0;
    uint8_t m_emitOnSurface = 0;
    int32_t m_normalDirectionMode = 0;
    int32_t m_seed = 0;
    // The follow weight over a particle's life, as four Bezier values.
    float m_lifeCoefficients[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Core::Vector3 m_parentMotionDirection{0.0f, 0.0f, 0.0f};
    Core::Vector3 m_previousPosition{0.0f, 0.0f, 0.0f};

private:
    void SetParameters(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader);
    void UnbindParticleBuffers(BaseShader& shader);

    BaseShader* m_currentEffect = nullptr;
    SharedRef<BaseShader> m_defaultEffect;
};

} // namespace Halvenmark::Fwd
