#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::RealflowData {
struct ParticleSet;
} // namespace Halvenmark::RealflowData

namespace Halvenmark::Fwd {

class ParticleGPUCache;

// Replays a recorded run inside a live system: every dead slot is placed at
// the recorded position of the same slot, and living particles are steered
// towards the recording through the affector velocities. The recording is
// a particle cache (interpolated between neighbouring frames) or a set of
// Realflow tracks.
class ParticleGPUCacheEmitterNode : public ParticleGPUEmitterNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1801;
    static constexpr double kCacheFramesPerSecond = 60.0;

    // Which two frames a playback position reads and how far between them.
    struct CachePlayback
    {
        uint32_t m_frameA = 0;
        uint32_t m_frameB = 0;
        double m_weight = 0.0;
    };

    ParticleGPUCacheEmitterNode();
    ~ParticleGPUCacheEmitterNode() override;

    uint32_t GetNodeTypeId() const override { return ParticleGPUEmitterNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers) override;
    void GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers) override;

    // s = rate x t + offset, in seconds.
    double PlaybackPositionAt(float time) const;
    // The frames of a playback position in a cache of frameCount frames
    // (frameCount 0 gives frames 0 and 0).
    static CachePlayback PlaybackFrames(double position, uint32_t frameCount);

    // Writes the Realflow position buffer for time s; false when no particle
    // was placed (or there is no set or device).
    bool BuildRealflowPositions(double position);
    D3D11::StructuredBuffer* GetRealflowPositionBuffer() const { return m_realflowPositions.Get(); }

    BaseShader* GetEffect() const;
    void SetCurrentEffect(BaseShader* effect) { m_currentEffect = effect; }
    BaseShader* GetDefaultEffect() const { return m_defaultEffect.Get(); }

    void SetCache(ParticleGPUCache* cache) { m_cache = cache; }
    ParticleGPUCache* GetCache() const { return m_cache; }
    void SetRealflowParticles(const RealflowData::ParticleSet* set) { m_realflow = set; }
    const RealflowData::ParticleSet* GetRealflowParticles() const { return m_realflow; }

    Scenegraph::Envelope m_playbackRate{0.0f};
    Scenegraph::Envelope m_playbackTimeOffset{0.0f};

private:
    // Binds the two cached frames of the playback position; false when a
    // frame could not be fetched.
    bool BindCacheFrames(BaseShader& shader, const CachePlayback& playback);
    void BindRealflowPositions(BaseShader& shader);
    void Dispatch(RenderContext& ctx, BaseShader& shader, uint32_t capacity);
    void Unbind(BaseShader& shader);

    BaseShader* m_currentEffect = nullptr;
    SharedRef<BaseShader> m_defaultEffect;
    ParticleGPUCache* m_cache = nullptr;
    const RealflowData::ParticleSet* m_realflow = nullptr;
    Core::Ref<D3D11::StructuredBuffer> m_realflowPositions;
    // Set by EmitParticles, kept by the affector pass.
    uint32_t m_hasColourBuffer = 0;
};

} // namespace Halvenmark::Fwd
