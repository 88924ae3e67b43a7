/*
 * Spawns particles from the points of a linked point cache and can afterwards drive their affector
 * velocities from the same cache. Both GPU passes use one effect and follow the same path: enter
 * the emitter's local transform, select a technique, set the parameters, bind the cache and
 * particle streams, dispatch, then unbind. Emission is sized by indirect arguments, the velocity
 * pass by the buffer's capacity. The emission matrices are advanced last, after the local
 * transform's scope has ended, and a pass that returns early does not advance them.
 */
#include "Fwd/Particles/Emitters/ParticleGPUPointCacheEmitterNode.h"

#include <cmath>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GlobalIllumination/PointCacheNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Particles/Core/WorldMatrixScope.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticlePointCacheEmitterShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// A velocity amount at or below this counts as off, so an envelope resting at or near zero costs
// no dispatch.
constexpr float kVelocityThreshold = 0.0001f;

// "Max Particle Count" as the programs compare it: truncated, never
// negative and within an int.
int32_t MaxSpawnCountOf(float maxParticleCount)
{
    const float value = std::trunc(maxParticleCount);
    // 2147483520 is the largest float below 2^31; the next one up, 2147483648, no longer fits an
    // int32_t and casting it would be undefined. So 2.7 gives 2, 0.9 and -5 give 0, and 3e9 gives
    // 2147483520. A NaN fails the comparison, and fmin then picks the limit.
    return value < 1.0f ? 0 : static_cast<int32_t>(std::fmin(value, 2147483520.0f));
}

} // namespace

ParticleGPUPointCacheEmitterNode::ParticleGPUPointCacheEmitterNode()
{
    m_pointCacheInput.AddAllowedNodeType(PointCacheNode::m_nodeTypeId);
    // Without current render services the default effect stays empty, which is why both passes
    // test the result of GetEffect before using it.
    if (RenderServices* services = RenderServices::Current())
        m_defaultEffect =
            services->SharedEffect("ParticleGPUPointCacheEmitterNode/pointCacheEmitterEffect", kEffectName,
                                   EmbeddedEffectText::kParticlePointCacheEmitterShaderSource);
}

ParticleGPUPointCacheEmitterNode::~ParticleGPUPointCacheEmitterNode()
{
    m_defaultEffect.Reset();
}

int32_t ParticleGPUPointCacheEmitterNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    // The emitter's own input comes first and the base class fills what remains of the array, so
    // the base gets both the pointer and the capacity moved on by the same count.
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_pointCacheInput);
    return count + ParticleGPUEmitterNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUPointCacheEmitterNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // Here the base class goes first, the reverse of GetInputs; its count is where this class's
    // envelopes start.
    int32_t count = ParticleGPUEmitterNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_life, &m_randomness, &m_lifeRandomness, &m_emissionRate, &m_velocityAmount, &m_minDensityThreshold})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

bool ParticleGPUPointCacheEmitterNode::AddMaterials(ParticleBufferSet& buffers)
{
    return AddMaterialsWithLife(buffers, m_life.m_currentValue, m_lifeRandomness.m_currentValue);
}

// Looks at the first link only. An empty input, a disabled node and a node of another type all
// give null, and the type test has to come before the static_cast, which checks nothing itself.
PointCacheNode* ParticleGPUPointCacheEmitterNode::ConnectedPointCache() const
{
    if (m_pointCacheInput.GetNumNodes() == 0)
        return nullptr;
    Core::BaseNode* node = m_pointCacheInput.GetNode(0);
    if (!node || node->m_enabled == 0 || !node->IsAKindOf(PointCacheNode::m_nodeTypeId))
        return nullptr;
    return static_cast<PointCacheNode*>(node);
}

// Holds the values both passes need. Each pass calls it after selecting its technique and adds its
// own parameters, such as the time step.
void ParticleGPUPointCacheEmitterNode::SetEmitterParameters(BaseShader& shader)
{
    SetUint(shader, "PARTICLEMATERIALINDEX", m_materialIndex);
    SetFloat(shader, "LIFE", m_life.m_currentValue);
    SetFloat(shader, "LIFERANDOMNESS", m_lifeRandomness.m_currentValue);
    SetFloat(shader, "RANDOMNESS", m_randomness.m_currentValue);
    SetInt(shader, "RESPAWNEANBLED", m_respawnEnabled);
    SetInt(shader, "MAXSPAWNCOUNT", MaxSpawnCountOf(m_maxParticleCount.m_currentValue));
}

void ParticleGPUPointCacheEmitterNode::BindPointCache(BaseShader& shader, const PointCacheNode& cache)
{
    SetFloat(shader, "MINDENSITYTHRESHOLD", m_minDensityThreshold.m_currentValue);
    SetReadableVolume(shader, "HIERARCHYTEXTURE", cache.m_hierarchyTexture);
    const D3D11::VolumeTexture* hierarchy = cache.m_hierarchyTexture;
    // The level count follows the texture: a hierarchy with 5 mips sends 5, and a missing one
    // sends 0 instead of dereferencing null.
    SetUint(shader, "NUMHIERARCHYTEXTURELEVELS", hierarchy ? hierarchy->m_desc.mipLevels : 0);
    SetReadable(shader, "LIGHTRESULTBUFFER", cache.m_lightResultBuffer);
    SetReadable(shader, "POINTBUFFER", cache.m_pointBuffer);
    SetReadableVolume(shader, "CELLOFFSETCOUNTBUFFER", cache.m_cellOffsetCount);
    shader.SetMatrixParam("GRIDTOWORLD", cache.m_gridToWorld);
    SetReadable(shader, "POINTCOUNTBUFFER", cache.m_pointCountBuffer);
}

// Clears the particle and cache slots after a pass. D3D11 does not let a resource be bound for
// reading and writing at once, so a stream left here could clash with a later pass that uses it
// the other way. The list covers both passes, so a stream newly bound in either one belongs here
// too.
void ParticleGPUPointCacheEmitterNode::Unbind(BaseShader& shader)
{
    for (const char* semantic : {"RWPOSITIONLIFEBUFFER", "RWEMISSIONPOSITIONBUFFER", "RWVELOCITYTIMEBUFFER",
                                 "RWPROPERTYBUFFER", "RWCOLOURBUFFER", "RWPARTICLENORMALBUFFER",
                                 "RWAFFECTORVELOCITYBUFFER"})
        SetWritable(shader, semantic, nullptr);
    for (const char* semantic : {"RESPAWNLISTBUFFER", "POSITIONLIFEBUFFER", "COUNTERBUFFER", "LIGHTRESULTBUFFER",
                                 "POINTBUFFER", "POINTCOUNTBUFFER"})
        SetReadable(shader, semantic, nullptr);
    SetReadableVolume(shader, "HIERARCHYTEXTURE", nullptr);
    SetReadableVolume(shader, "CELLOFFSETCOUNTBUFFER", nullptr);
}

void ParticleGPUPointCacheEmitterNode::EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers)
{
    BaseShader* shader = GetEffect();
    if (!shader)
        return;
    const PointCacheNode* cache = ConnectedPointCache();
    if (!cache)
        return;
    // Declared outside the inner scope so that the lease lasts until the function returns, past
    // the dispatch and the unbinding.
    D3D11::StructuredBufferLease counter;
    {
        const WorldMatrixScope local(ctx, m_localTransform);
        // Taken before the cache's buffers are tested, so the emission is leased even in a frame
        // where the cache has no points to offer yet.
        counter = LeaseEmission(ctx, buffers, shader, m_emissionRate.m_currentValue);
        // Without points or their count there is nothing to choose from.
        const bool ready = cache->m_pointBuffer && cache->m_pointCountBuffer;
        if (counter && ready && m_frameEmissionCount > 0 && buffers.m_respawnList && m_indirectArguments &&
            SelectTechnique(*shader, "EmitParticlesUniform"))
        {
            SetEmitterParameters(*shader);
            BindPointCache(*shader, *cache);
            // Must be read while the local scope is alive, since the world matrix includes the
            // emitter's own transform only there.
            shader->SetMatrixParam("WORLD", ctx.m_worldMatrix);
            SetWritable(*shader, "RWEMISSIONCOUNTERBUFFER", m_emissionCounter);
            BindEmissionStreams(buffers, *shader);
            SetReadable(*shader, "POSITIONLIFEBUFFER", buffers.m_positionLife);
            SetUint(*shader, "MAXNUMPARTICLES", buffers.m_capacity);
            m_indirectArguments->UpdateCountBuffer(nullptr);
            shader->DispatchIndirect(ctx, *m_indirectArguments);
        }
        // Runs whether or not the dispatch happened, so a skipped emission leaves the same slots
        // cleared as a completed one.
        Unbind(*shader);
    }
    AdvanceEmissionMatrices(ctx);
}

void ParticleGPUPointCacheEmitterNode::GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers)
{
    // Either condition ends the pass before any state is touched: an amount of exactly 0.0001 is
    // already off, while an activity equal to its threshold still runs.
    if (m_velocityAmount.m_currentValue <= kVelocityThreshold ||
        m_emitterActive.m_currentValue < kFollowActiveThreshold)
        return;
    BaseShader* shader = GetEffect();
    if (!shader)
        return;
    {
        const WorldMatrixScope local(ctx, m_localTransform);
        if (SelectTechnique(*shader, "GenerateAffectorVelocities3D"))
        {
            SetEmitterParameters(*shader);
            SetFloat(*shader, "TIMEDELTA", buffers.m_timeStep);
            SetFloat(*shader, "VELOCITYSCALE", m_velocityAmount.m_currentValue);
            if (const PointCacheNode* cache = ConnectedPointCache())
                BindPointCache(*shader, *cache);
            shader->SetMatrixParam("WORLD", ctx.m_worldMatrix);
            BindEmissionStreams(buffers, *shader);
            SetReadable(*shader, "POSITIONLIFEBUFFER", buffers.m_positionLife);
            SetWritable(*shader, "RWAFFECTORVELOCITYBUFFER", buffers.m_affectorVelocity);
            // Any slot up to the capacity may hold a living particle, so the group count comes
            // from the capacity and not from this frame's emission.
            const ShaderStructures::ParticleDispatch groups = ShaderStructures::ParticleDispatchFor(buffers.m_capacity);
            SetUint(*shader, "DISPATCHGROUPCOUNT", groups.x);
            // A count of zero groups would do no work, so the dispatch is skipped; the unbinding
            // below still runs.
            if (groups.x > 0)
                shader->Dispatch(ctx, groups.x, groups.y, groups.z);
        }
        Unbind(*shader);
        ctx.m_objectDeformContext.Reset();
    }
    AdvanceEmissionMatrices(ctx);
}

} // namespace Halvenmark::Fwd
