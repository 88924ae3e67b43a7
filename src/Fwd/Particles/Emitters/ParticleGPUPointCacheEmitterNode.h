#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class PointCacheNode;

// Emits on the surface points of a linked point cache: every new particle
// takes a uniformly random point of the cache, sits on it with the point's
// normal and starts at rest and white. Dead slots are refilled whether or
// not respawning is on, up to "Max Particle Count" live particles.
class ParticleGPUPointCacheEmitterNode : public ParticleGPUEmitterNode
{
public:
    static constexpr const char* kEffectName = "ParticlePointCacheEmitterShader";
    // Decoding of a point record: 16-bit grid coordinates and a 10:10:10
    // normal.
    static constexpr float kCoordinateScale = 32767.5f;
    static constexpr float kNormalScale = 511.5f;

    ParticleGPUPointCacheEmitterNode();
    ~ParticleGPUPointCacheEmitterNode() override;
    ParticleGPUPointCacheEmitterNode(const ParticleGPUPointCacheEmitterNode&) = delete;
    ParticleGPUPointCacheEmitterNode& operator=(const ParticleGPUPointCacheEmitterNode&) = delete;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers) override;
    bool AddMaterials(ParticleBufferSet& buffers) override;
    void GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers) override;

    // The linked point cache when it is enabled and of that kind, else null.
    PointCacheNode* ConnectedPointCache() const;
    // Grid coordinate of a 16-bit value, and normal component of a 10-bit
    // one, as the emission program decodes them.
    static float DecodeCoordinate(uint32_t value) { return float(value) / kCoordinateScale - 1.0f; }
    static float DecodeNormalComponent(uint32_t value) { return float(value) / kNormalScale - 1.0f; }

    BaseShader* GetEffect() const { return m_currentEffect ? m_currentEffect : m_defaultEffect.Get(); }
    void SetCurrentEffect(BaseShader* effect) { m_currentEffect = effect; }
    BaseShader* GetDefaultEffect() const { return m_defaultEffect.Get(); }

    Scenegraph::NodeInput m_pointCacheInput{"Point Cache", 1};

    Scenegraph::Envelope m_life{"Life", 5.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.5f};
    Scenegraph::Envelope m_lifeRandomness{"Life Randomness", 0.9f};
    Scenegraph::Envelope m_emissionRate{"Emission Rate", 1.0f};
    Scenegraph::Envelope m_velocityAmount{"Velocity Amount", 1.0f};
    Scenegraph::Envelope m_minDensityThreshold{"Min Density Threshold", 0.25f};

private:
    void SetEmitterParameters(BaseShader& shader);
    void BindPointCache(BaseShader& shader, const PointCacheNode& cache);
    void Unbind(BaseShader& shader);

    BaseShader* m_currentEffect = nullptr;
    SharedRef<BaseShader> m_defaultEffect;
};

} // namespace Halvenmark::Fwd
