/*
 * Feeds a live particle system from a recording, either a particle cache or Realflow tracks, by
 * running one effect in two passes. Both passes turn the context time into a playback position,
 * bind the recorded positions to the same shader inputs and dispatch over the full slot capacity
 * in the emitter's local space. The cache wins when it has frames; the tracks are used otherwise.
 * EmitParticles has to run before GenerateAffectorVelocities for tracks, because it fills the
 * position buffer that the later pass only binds.
 */
#include "Fwd/Particles/Emitters/ParticleGPUCacheEmitterNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "D3D11/RenderDevice.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/WorldMatrixScope.h"
#include "Fwd/Particles/Core/ParticleGPUCache.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Particles/Core/RealflowData.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleCacheEmitterShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kEffectName = "ParticleCacheEmitterShader";

} // namespace

ParticleGPUCacheEmitterNode::ParticleGPUCacheEmitterNode()
{
    if (RenderServices* services = RenderServices::Current())
        m_defaultEffect = services->SharedEffect("ParticleGPUCacheEmitterNode/cacheEmitterEffect", kEffectName,
                                                  EmbeddedEffectText::kParticleCacheEmitterShaderSource);
}

ParticleGPUCacheEmitterNode::~ParticleGPUCacheEmitterNode()
{
    m_defaultEffect.Reset();
}

int32_t ParticleGPUCacheEmitterNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUEmitterNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_playbackRate);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_playbackTimeOffset);
    return count;
}

BaseShader* ParticleGPUCacheEmitterNode::GetEffect() const
{
    return m_currentEffect ? m_currentEffect : m_defaultEffect.Get();
}

double ParticleGPUCacheEmitterNode::PlaybackPositionAt(float time) const
{
    return double(m_playbackRate.m_currentValue) * double(time) + double(m_playbackTimeOffset.m_currentValue);
}

// Turns seconds into a looping frame pair. A position of 1.025 s is about frame 61.5, so a cache
// of 60 frames reads frames 1 and 2 with a weight of 0.5. Frame 59 blends into frame 0, which
// closes the loop.
ParticleGPUCacheEmitterNode::CachePlayback ParticleGPUCacheEmitterNode::PlaybackFrames(double position,
                                                                                         uint32_t frameCount)
{
    CachePlayback playback;
    double f = position * kCacheFramesPerSecond;
    // Written as a negation so that NaN, like a negative position, lands on frame 0.
    if (!(f > 0.0))
        f = 0.0;
    const double whole = std::floor(f);
    playback.m_weight = f - whole;
    // An empty cache must leave here, before the two remainders by zero.
    if (frameCount == 0)
        return playback;
    // Positions too far out for an integer frame wrap by the double's own
    // remainder.
    const double wrapped = std::fmod(whole, double(frameCount));
    playback.m_frameA = static_cast<uint32_t>(wrapped);
    playback.m_frameB = (playback.m_frameA + 1) % frameCount;
    return playback;
}

// Writes one four-float element per track, in track order. The fourth float is 1 where the track
// has a position at this time and 0 where it has none.
bool ParticleGPUCacheEmitterNode::BuildRealflowPositions(double position)
{
    if (!m_realflow || !RenderServices::Current())
        return false;
    const uint32_t count = m_realflow->GetParticleCount();
    if (count == 0)
        return false;
    // The buffer is kept from call to call and made anew only when the track count changes,
    // because the loop below writes exactly that many elements.
    if (!m_realflowPositions || m_realflowPositions->m_elementCount != count)
    {
        m_realflowPositions = Core::Ref<D3D11::StructuredBuffer>(new D3D11::StructuredBuffer(), Core::AdoptRef);
        if (!m_realflowPositions->Create(count, 16, true, false, nullptr))
        {
            // Dropping the failed buffer keeps the later pass from binding it and makes the next
            // call try again.
            m_realflowPositions = nullptr;
            return false;
        }
    }
    auto* out = static_cast<float*>(m_realflowPositions->Lock());
    if (!out)
        return false;
    const float s = static_cast<float>(position);
    uint32_t placed = 0;
    for (uint32_t p = 0; p < count; ++p)
    {
        const std::vector<RealflowData::Key>& keys = m_realflow->m_tracks[p].m_keys;
        float* element = out + size_t(p) * 4;
        // Clears the element first, so a track skipped below shows as unplaced instead of keeping
        // an old position.
        std::fill(element, element + 4, 0.0f);
        if (keys.empty())
            continue;
        const int32_t last = static_cast<int32_t>(keys.size()) - 1;
        int32_t k = last;
        // FindKey is asked only when the time is not past the last key; otherwise k stays on the
        // last key and the test below rejects the track.
        if (!(s > keys[last].time))
            k = RealflowData::FindKey(keys.data(), s, last);
        // A track counts only while the key found has a nonzero flag and the time is before the
        // last key. With the last key at 2.0 s, a time of 2.0 s already leaves the element at
        // zero.
        if (keys[k].flag != 0.0f && s < keys[last].time)
        {
            Core::Vector3 at;
            RealflowData::EvaluateTrack(at, keys.data(), last + 1, s);
            element[0] = at.x;
            element[1] = at.y;
            element[2] = at.z;
            element[3] = 1.0f;
            ++placed;
        }
    }
    m_realflowPositions->Unlock();
    return placed > 0;
}

// Fetches both frames before it binds anything, so a failed fetch leaves the shader's cache inputs
// as they were. The result is also false when the first frame has no position buffer, and by then
// the inputs are bound, so callers unbind on failure too.
bool ParticleGPUCacheEmitterNode::BindCacheFrames(BaseShader& shader, const CachePlayback& playback)
{
    const int32_t slotA = m_cache->Fetch(static_cast<int32_t>(playback.m_frameA));
    if (slotA < 0)
        return false;
    const int32_t slotB = m_cache->Fetch(static_cast<int32_t>(playback.m_frameB));
    if (slotB < 0)
        return false;
    SetReadable(shader, "CACHEDPOSITIONBUFFER", m_cache->GetPositionBuffer(slotA));
    SetReadable(shader, "CACHEDCOLOURBUFFER", m_cache->GetColourBuffer(slotA));
    SetReadable(shader, "CACHEDPOSITIONBUFFER2", m_cache->GetPositionBuffer(slotB));
    SetReadable(shader, "CACHEDCOLOURBUFFER2", m_cache->GetColourBuffer(slotB));
    SetFloat(shader, "FRAMELERP", static_cast<float>(playback.m_weight));
    SetUint(shader, "CACHEDPARTICLECOUNT", m_cache->GetParticleCount());
    return m_cache->GetPositionBuffer(slotA) != nullptr;
}

// Puts the same buffer in both frame inputs with a weight of 0, so one set of positions serves an
// effect that takes two. The colour inputs are cleared because this path supplies no colour.
void ParticleGPUCacheEmitterNode::BindRealflowPositions(BaseShader& shader)
{
    SetReadable(shader, "CACHEDPOSITIONBUFFER", m_realflowPositions.Get());
    SetReadable(shader, "CACHEDPOSITIONBUFFER2", m_realflowPositions.Get());
    SetReadable(shader, "CACHEDCOLOURBUFFER", nullptr);
    SetReadable(shader, "CACHEDCOLOURBUFFER2", nullptr);
    SetFloat(shader, "FRAMELERP", 0.0f);
    SetUint(shader, "CACHEDPARTICLECOUNT", m_realflowPositions ? m_realflowPositions->m_elementCount : 0);
}

void ParticleGPUCacheEmitterNode::Dispatch(RenderContext& ctx, BaseShader& shader, uint32_t capacity)
{
    const ShaderStructures::ParticleDispatch groups = ShaderStructures::ParticleDispatchFor(capacity);
    if (groups.x == 0)
        return;
    SetUint(shader, "DISPATCHGROUPCOUNT", groups.x);
    SetUint(shader, "NUMPARTICLES", capacity);
    shader.Dispatch(ctx, groups.x, groups.y, groups.z);
}

// Clears the inputs and outputs that the two passes bind. Direct3D 11 does not let a buffer be
// bound for writing and reading at once, so a write view left here would get in the way of the
// next pass that reads the buffer.
void ParticleGPUCacheEmitterNode::Unbind(BaseShader& shader)
{
    for (const char* semantic : {"RWPOSITIONLIFEBUFFER", "RWEMISSIONPOSITIONBUFFER", "RWVELOCITYTIMEBUFFER",
                                 "RWPROPERTYBUFFER", "RWCOLOURBUFFER", "RWPARTICLENORMALBUFFER",
                                 "RWAFFECTORVELOCITYBUFFER"})
        SetWritable(shader, semantic, nullptr);
    for (const char* semantic : {"RESPAWNLISTBUFFER", "POSITIONLIFEBUFFER", "PROPERTYBUFFER", "CACHEDPOSITIONBUFFER",
                                 "CACHEDPOSITIONBUFFER2", "CACHEDCOLOURBUFFER", "CACHEDCOLOURBUFFER2"})
        SetReadable(shader, semantic, nullptr);
}

void ParticleGPUCacheEmitterNode::EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers)
{
    BaseShader* shader = GetEffect();
    if (!shader)
        return;
    {
        const WorldMatrixScope local(ctx, m_localTransform);
        const double position = PlaybackPositionAt(ctx.m_time);
        bool ready = false;
        if (m_cache && m_cache->GetFrameCount() > 0)
        {
            const CachePlayback playback = PlaybackFrames(position, m_cache->GetFrameCount());
            ready = BindCacheFrames(*shader, playback);
            if (ready)
                m_cache->Prefetch(static_cast<int32_t>(playback.m_frameA), 4);
            m_hasColourBuffer = 1;
        }
        else if (m_realflow)
        {
            ready = BuildRealflowPositions(position);
            BindRealflowPositions(*shader);
            m_hasColourBuffer = 0;
        }
        SetUint(*shader, "HASCOLOURBUFFER", m_hasColourBuffer);
        if (ready && SelectTechnique(*shader, "RenderEmitter"))
        {
            SetUint(*shader, "PARTICLEMATERIALINDEX", m_materialIndex);
            shader->SetMatrixParam("WORLD", ctx.m_worldMatrix);
            BindEmissionStreams(buffers, *shader);
            Dispatch(ctx, *shader, buffers.m_capacity);
        }
        // Runs even when nothing was dispatched, since the recording may already be bound.
        Unbind(*shader);
    }
    AdvanceEmissionMatrices(ctx);
}

// Uses the same playback formula as the emission pass. Below the active threshold it leaves at
// once, and the emission matrices do not advance here either. The Realflow branch binds whatever
// positions the last EmitParticles wrote; with no buffer yet there is nothing to follow and it
// returns.
void ParticleGPUCacheEmitterNode::GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers)
{
    if (m_emitterActive.m_currentValue < kFollowActiveThreshold)
        return;
    BaseShader* shader = GetEffect();
    if (!shader)
        return;
    const double position = PlaybackPositionAt(ctx.m_time);
    if (m_cache && m_cache->GetFrameCount() > 0)
    {
        if (!BindCacheFrames(*shader, PlaybackFrames(position, m_cache->GetFrameCount())))
        {
            Unbind(*shader);
            return;
        }
    }
    else if (m_realflow && m_realflowPositions)
    {
        BindRealflowPositions(*shader);
        m_hasColourBuffer = 0;
    }
    else
        return;
    SetUint(*shader, "HASCOLOURBUFFER", m_hasColourBuffer);
    {
        const WorldMatrixScope local(ctx, m_localTransform);
        if (SelectTechnique(*shader, "GenerateAffectorVelocities"))
        {
            SetUint(*shader, "PARTICLEMATERIALINDEX", m_materialIndex);
            shader->SetMatrixParam("WORLD", ctx.m_worldMatrix);
            SetWritable(*shader, "RWPOSITIONLIFEBUFFER", buffers.m_positionLife);
            SetWritable(*shader, "RWVELOCITYTIMEBUFFER", buffers.m_velocityTime);
            SetWritable(*shader, "RWPROPERTYBUFFER", buffers.m_property);
            SetWritable(*shader, "RWCOLOURBUFFER", buffers.m_colour);
            SetReadable(*shader, "RESPAWNLISTBUFFER", buffers.m_respawnList);
            SetWritable(*shader, "RWAFFECTORVELOCITYBUFFER", buffers.m_affectorVelocity);
            SetFloat(*shader, "TIMEDELTA", buffers.m_timeStep);
            Dispatch(ctx, *shader, buffers.m_capacity);
        }
        Unbind(*shader);
    }
    AdvanceEmissionMatrices(ctx);
}

} // namespace Halvenmark::Fwd
