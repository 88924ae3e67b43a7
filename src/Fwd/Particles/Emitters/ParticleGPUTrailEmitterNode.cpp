/*
 * Spawns trail particles from the live particles of another emitter or a whole particle system,
 * and pulls living trail particles towards their sources. SubmitRenderJobs has to run first in a
 * frame: it resolves the source into m_sourceEmitter and m_sourceSystem, which EmitParticles and
 * GenerateAffectorVelocities only read. A set m_sourceEmitter means that the per-emitter index
 * lists in the source's buffers are used; a null one means that a compute pass first builds a list
 * of the system's particles. Both passes share one effect, filled by SetCommonParameters and
 * cleared by UnbindAll.
 */
#include "Fwd/Particles/Emitters/ParticleGPUTrailEmitterNode.h"

#include <algorithm>
#include <cmath>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Particles/Core/WorldMatrixScope.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleTrailEmitterShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// Gives null for a null node or one of another kind, so a link or path entry can be passed in
// unchecked.
ParticleGPUNode* AsSystem(Core::BaseNode* node)
{
    return node && node->IsAKindOf(ParticleGPUNode::m_nodeTypeId) ? dynamic_cast<ParticleGPUNode*>(node) : nullptr;
}

// A system without a pre-render job, or whose job has not created its buffers yet, has nothing to
// spawn from.
bool HasParticleData(const ParticleGPUNode& system)
{
    return system.m_preRenderJob && system.m_preRenderJob->m_buffers.IsCreated();
}

} // namespace

ParticleGPUTrailEmitterNode::ParticleGPUTrailEmitterNode()
{
    // Both kinds share one link; ResolveSource tells them apart by node type.
    m_sourceParticleNode.AddAllowedNodeType(ParticleGPUNode::m_nodeTypeId);
    m_sourceParticleNode.AddAllowedNodeType(ParticleGPUEmitterNode::m_nodeTypeId);
    // Without render services the effect stays null here, and EmitParticles asks for it again
    // under the same key.
    if (RenderServices* services = RenderServices::Current())
        m_defaultEffect = services->SharedEffect("ParticleGPUTrailEmitterNode/trailEmitterEffect", kEffectName,
                                                  EmbeddedEffectText::kParticleTrailEmitterShaderSource);
}

ParticleGPUTrailEmitterNode::~ParticleGPUTrailEmitterNode()
{
    m_sourceIndex.Reset();
    m_sourceCount.Reset();
    m_defaultEffect.Reset();
}

// Gives the leased source list back as well. The source found by ResolveSource is left alone, as
// the next SubmitRenderJobs replaces it.
void ParticleGPUTrailEmitterNode::ResetState()
{
    ParticleGPUEmitterNode::ResetState();
    m_sourceIndex.Reset();
    m_sourceCount.Reset();
}

int32_t ParticleGPUTrailEmitterNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_sourceParticleNode);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_maskNode);
    // The base is asked only while there is room left: with a capacity of 2 the two inputs above
    // fill the array and the base's are left out.
    if (count < capacity)
        count += ParticleGPUEmitterNode::GetInputs(out + count, capacity - count);
    return count;
}

// The base's envelopes come first here, the reverse of GetInputs, so a change to the base's list
// shifts the positions of these eight.
int32_t ParticleGPUTrailEmitterNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUEmitterNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_life, &m_randomness, &m_emissionRate, &m_lifeRandomness, &m_parentTransformRandomness,
          &m_maxParticlesPerSourceParticle, &m_initialVelocityAmount, &m_initialVelocityTangentAmount})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

bool ParticleGPUTrailEmitterNode::WriteMaterial(ParticleBufferSet& buffers)
{
    return WriteMaterialWithLife(buffers, m_life.m_currentValue);
}

// Null when there is neither a user's effect nor a shared one; both passes test for that before
// they bind anything.
BaseShader* ParticleGPUTrailEmitterNode::GetEffect() const
{
    return m_currentEffect ? m_currentEffect : m_defaultEffect.Get();
}

void ParticleGPUTrailEmitterNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*)
{
    // Done here because the search needs the node stack of this context, which the later passes do
    // not look at.
    ResolveSource(ctx);
    m_maskNode.UpdateConnectedNodes();
}

void ParticleGPUTrailEmitterNode::ResolveSource(Scenegraph::RenderContext& ctx)
{
    // Starts afresh each time, from the enclosing emitter and no system, so a link that was
    // removed leaves nothing behind.
    m_sourceEmitter = m_parentEmitter;
    m_sourceSystem = nullptr;
    if (m_sourceParticleNode.GetNumNodes() > 0)
    {
        Core::BaseNode* connected = m_sourceParticleNode.GetNode(0);
        ParticleGPUNode* system = AsSystem(connected);
        // A connected system is taken only once its particle buffers exist; until then the
        // enclosing emitter stays the source.
        if (system && HasParticleData(*system))
        {
            m_sourceSystem = system;
            // The null emitter is what later sends EmitParticles down the whole-system route,
            // through GenerateSourceList.
            m_sourceEmitter = nullptr;
        }
        else if (connected && connected->IsAKindOf(ParticleGPUEmitterNode::m_nodeTypeId))
            m_sourceEmitter = dynamic_cast<ParticleGPUEmitterNode*>(connected);
    }
    // A whole system is already complete. With no emitter, or with an empty stack to search from,
    // m_sourceSystem stays null, SourceBuffers then gives null and both passes do nothing.
    if (!m_sourceEmitter || m_sourceSystem || ctx.m_nodeStack.GetCount() == 0)
        return;
    Scenegraph::BaseNode* path[Scenegraph::kMaxNodePathLength];
    int32_t count = 0;
    if (!Scenegraph::BaseNode::FindNodePath(m_sourceEmitter, ctx.m_nodeStack[0], path, count,
                                            Scenegraph::kMaxNodePathLength))
        return;
    // The path runs from the emitter back to the start of the stack.
    for (int32_t i = 1; i < count && !m_sourceSystem; ++i)
        m_sourceSystem = AsSystem(path[i]);
}

// The buffers are tested again here because a system found by the path walk in ResolveSource was
// not tested for them. The result points into the system's job and is fetched anew by each pass.
ParticleBufferSet* ParticleGPUTrailEmitterNode::SourceBuffers() const
{
    if (!m_sourceSystem || !HasParticleData(*m_sourceSystem))
        return nullptr;
    return &m_sourceSystem->m_preRenderJob->m_buffers;
}

// The new particles live in "buffers" and their origins are read from "source"; the two are the
// same set when the source emitter belongs to this system. Used by both passes, so what only one
// of them needs is bound by that pass.
void ParticleGPUTrailEmitterNode::SetCommonParameters(RenderContext& ctx, ParticleBufferSet& buffers,
                                                      ParticleBufferSet& source, BaseShader& shader)
{
    SetUint(shader, "PARTICLEMATERIALINDEX", m_materialIndex);
    SetFloat(shader, "LIFE", m_life.m_currentValue);
    SetFloat(shader, "LIFERANDOMNESS", m_lifeRandomness.m_currentValue);
    SetFloat(shader, "RANDOMNESS", m_randomness.m_currentValue);
    SetFloat(shader, "EMISSIONRATE", m_emissionRate.m_currentValue);
    SetFloat(shader, "INITIALVELOCITYAMOUNT", m_initialVelocityAmount.m_currentValue);
    SetFloat(shader, "INITIALVELOCITYTANGENTAMOUNT", m_initialVelocityTangentAmount.m_currentValue);
    SetUint(shader, "NUMPARTICLES", buffers.m_capacity);
    SetUint(shader, "SOURCEPARTICLECAPACITY", source.m_capacity);
    SetInt(shader, "RESPAWNEANBLED", m_respawnEnabled);
    // One more than the envelope's value, truncated: 0 gives 1 and 2.7 gives 3. Results below zero
    // become 0, and the cap of 4.0e9 keeps large values within the range of uint32_t.
    const float perSource = std::trunc(m_maxParticlesPerSourceParticle.m_currentValue + 1.0f);
    SetUint(shader, "MAXPARTICLESPERSOURCEPARTICLE",
            perSource < 0.0f ? 0u : static_cast<uint32_t>(std::min(perSource, 4.0e9f)));
    SetInt(shader, "USEPARENTPARTICLEFADE", m_useSourceParticleFade);
    // A deterministic set gets seed 0 every time, so its draws do not depend on the time.
    // Otherwise the seed is the time in hundredths, 2.5 giving 250, and negative times count as 0.
    const bool repeatable = buffers.m_deterministic != 0;
    SetUint(shader, "BASERANDOMSEED",
            repeatable ? 0u : static_cast<uint32_t>(std::max(ctx.m_time * 100.0f, 0.0f)));
    m_noise.Bind(shader);
    BindEmissionColour(ctx, &shader);
    SetReadable(shader, "SOURCEPOSITIONLIFEBUFFER", source.m_positionLife);
    SetReadable(shader, "SOURCEVELOCITYTIMEBUFFER", source.m_velocityTime);
    SetReadable(shader, "SOURCECOLOURBUFFER", source.m_colour);
    SetReadable(shader, "SOURCEPROPERTYBUFFER", source.m_property);
    // The fade reads the source's material; a user's effect may read the
    // whole table under its usual name.
    Core::Vector4 fades[ParticleBufferSet::kMaxMaterials];
    // The entries are in material order, with the fade-in time in x and the fade-out time in y, so
    // an entry's place is its material index.
    for (uint32_t m = 0; m < ParticleBufferSet::kMaxMaterials; ++m)
        fades[m] = Core::Vector4(source.m_materials[m].m_fadeInTime, source.m_materials[m].m_fadeOutTime, 0.0f, 0.0f);
    // This parameter and the next are looked up and skipped when absent, since a user's effect
    // need not declare them.
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("SOURCEMATERIALFADES"))
        param->Set(fades, ParticleBufferSet::kMaxMaterials);
    if (D3D11::ShaderParam* param = shader.GetParamByName("ParticleMaterialBuffer"))
        param->Set(source.m_materialBuffer.Get());
}

// Leaves the list and its count bound for the emission pass that follows. On false the caller has
// no technique to run and so dispatches no emission.
bool ParticleGPUTrailEmitterNode::GenerateSourceList(RenderContext& ctx, ParticleBufferSet& source,
                                                     BaseShader& shader)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache || source.m_capacity == 0)
        return false;
    // Last emission's count buffer goes back before a new one is leased; the index list already
    // went back at the end of EmitParticles.
    m_sourceCount.Reset();
    // There is room for one entry per source slot, so even a source with every particle alive
    // fits.
    m_sourceIndex = cache->LeaseStructuredBuffer(source.m_capacity, 4, true, false);
    m_sourceCount = cache->LeaseRawBuffer(kSourceCountBytes);
    if (!m_sourceIndex || !m_sourceCount || !SelectTechnique(shader, "GenerateSourceParticles"))
        return false;
    // Without the reset, the appended entries would follow on from whatever count the leased
    // buffer still carries.
    m_sourceIndex->ResetCounter();
    SetUint(shader, "SOURCEEMITTERMATERIAL", 0);
    SetWritable(shader, "RWSOURCEPARTICLEINDEXBUFFER", m_sourceIndex);
    // Every slot of the source system is looked at, whatever this system's
    // own capacity.
    const ShaderStructures::ParticleDispatch groups = ShaderStructures::ParticleDispatchFor(source.m_capacity);
    SetUint(shader, "DISPATCHGROUPCOUNT", groups.x);
    shader.Dispatch(ctx, groups.x, groups.y, groups.z);
    // The list has to leave its write slot before it is bound for reading, as Direct3D 11 does not
    // keep a buffer bound both ways.
    SetWritable(shader, "RWSOURCEPARTICLEINDEXBUFFER", nullptr);
    // The number of listed particles is known only to the GPU, so it is copied there into a buffer
    // the emission pass can read.
    m_sourceIndex->CopyCountTo(m_sourceCount);
    SetReadable(shader, "SOURCEPARTICLEINDEXBUFFER", m_sourceIndex);
    SetRaw(shader, "SOURCEPARTICLECOUNTBUFFER", m_sourceCount);
    return true;
}

// Clears the particle and source views of both passes, whichever has run, so that later passes can
// bind the same buffers the other way round.
void ParticleGPUTrailEmitterNode::UnbindAll(BaseShader& shader)
{
    for (const char* semantic : {"RWPOSITIONLIFEBUFFER", "RWEMISSIONPOSITIONBUFFER", "RWVELOCITYTIMEBUFFER",
                                 "RWPROPERTYBUFFER", "RWCOLOURBUFFER", "RWPARTICLENORMALBUFFER",
                                 "RWAFFECTORVELOCITYBUFFER", "RWEMISSIONCOUNTERBUFFER", "RWSOURCEPARTICLEINDEXBUFFER"})
        SetWritable(shader, semantic, nullptr);
    for (const char* semantic :
         {"RESPAWNLISTBUFFER", "COUNTERBUFFER", "SOURCEPOSITIONLIFEBUFFER", "SOURCEVELOCITYTIMEBUFFER",
          "SOURCECOLOURBUFFER", "SOURCEPROPERTYBUFFER", "SOURCEPARTICLEINDEXBUFFER", "SOURCEPARTICLEOFFSETCOUNTBUFFER",
          "PREVIOUSPOSITIONLIFEBUFFER", "MOTIONBUFFER", "POSITIONLIFEBUFFER"})
        SetReadable(shader, semantic, nullptr);
    SetRaw(shader, "SOURCEPARTICLECOUNTBUFFER", nullptr);
    SetTexture(shader, "MASKTEXTURE", nullptr);
}

void ParticleGPUTrailEmitterNode::EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers)
{
    RenderServices* services = ctx.Services();
    // Covers a node that was built before the render services existed; with a user's effect set
    // the shared one is not needed.
    if (!m_currentEffect && !m_defaultEffect && services)
        m_defaultEffect = services->SharedEffect("ParticleGPUTrailEmitterNode/trailEmitterEffect", kEffectName,
                                                  EmbeddedEffectText::kParticleTrailEmitterShaderSource);
    BaseShader* shader = GetEffect();
    ParticleBufferSet* found = SourceBuffers();
    // Switched off, it emits nothing, as every emitter.
    if (!shader || !found || m_emitterActive.m_currentValue < kEmitActiveThreshold)
        return;
    // A source emitter's particles live in its system: this one, unless
    // the connected emitter belongs to another.
    ParticleBufferSet& source = *found;
    // There is no early return from here on: a step that fails only skips the dispatch, so the
    // views are still unbound and the world matrix is still restored.
    const Core::Matrix saved = ctx.m_worldMatrix;
    ctx.m_worldMatrix = m_localTransform;
    ctx.UpdateWorldMatrices();
    SetCommonParameters(ctx, buffers, source, *shader);

    const char* technique = nullptr;
    if (m_sourceEmitter)
    {
        // The source system already keeps index lists per emitter, so no list has to be built; the
        // material index tells the shader which emitter's particles are meant.
        SetUint(*shader, "SOURCEEMITTERMATERIAL", m_sourceEmitter->m_materialIndex);
        SetReadable(*shader, "SOURCEPARTICLEINDEXBUFFER", source.m_emitterParticleIndex);
        SetReadable(*shader, "SOURCEPARTICLEOFFSETCOUNTBUFFER", source.m_emitterParticleOffsetCounts);
        technique = "EmitTrailParticlesEmitter";
    }
    else if (GenerateSourceList(ctx, source, *shader))
        technique = "EmitTrailParticles";

    // The source's own previous positions and motion: for a whole system
    // they are that system's, indexed as its particles are.
    SetReadable(*shader, "PREVIOUSPOSITIONLIFEBUFFER", source.m_previousPositionLife);
    SetReadable(*shader, "MOTIONBUFFER", source.m_motion);
    SetReadable(*shader, "POSITIONLIFEBUFFER", buffers.m_positionLife);

    D3D11::StructuredBufferLease counter = LeaseEmission(ctx, buffers, shader, m_emissionRate.m_currentValue);

    Core::Matrix maskTransform;
    bool hasTransform = false;
    D3D11::Texture* mask =
        m_maskNode.GetNumNodes() > 0 ? m_maskNode.GetTexture(ctx, &maskTransform, &hasTransform) : nullptr;
    // Without a placement of its own the mask lies on the screen: source
    // positions, in their system's space, go through its placement and the
    // camera.
    if (!mask || !hasTransform)
        maskTransform = source.m_worldMatrix * ctx.m_viewProjection;
    // Without a mask the white texture fills the slot, and MASKENABLED is 0.
    SetTexture(*shader, "MASKTEXTURE", mask ? mask : m_whiteTexture.Get());
    SetUint(*shader, "MASKENABLED", mask ? 1u : 0u);
    shader->SetMatrixParam("MASKTEXTURETRANSFORM", maskTransform);

    const uint32_t n = m_frameEmissionCount;
    // The technique is tested before it is selected, because it is still null when the source list
    // could not be built.
    if (counter && n > 0 && buffers.m_respawnList && technique && SelectTechnique(*shader, technique))
    {
        BindEmissionStreams(buffers, *shader);
        DispatchEmissionGroups(ctx, *shader, n);
    }
    UnbindAll(*shader);
    ctx.m_worldMatrix = saved;
    ctx.UpdateWorldMatrices();
    // Runs whether or not anything was dispatched, and only after the context has its own world
    // matrix back.
    AdvanceEmissionMatrices(ctx);
    // Only the index list goes back now. The count buffer stays leased until the next
    // GenerateSourceList, a ResetState or the destructor.
    m_sourceIndex.Reset();
}

void ParticleGPUTrailEmitterNode::GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers)
{
    ParticleBufferSet* found = SourceBuffers();
    // A weight at or below the threshold means no pull, so the whole pass is saved.
    if (!found || m_parentTransformWeight.m_currentValue <= kFollowThreshold ||
        m_emitterActive.m_currentValue < kFollowActiveThreshold)
        return;
    BaseShader* shader = GetEffect();
    // The last of the tests, all made before the world matrix or a binding is touched, so leaving
    // early has nothing to undo.
    if (!shader || !buffers.m_affectorVelocity || !SelectTechnique(*shader, "GenerateAffectorVelocities"))
        return;
    ParticleBufferSet& source = *found;
    const WorldMatrixScope world(ctx, m_localTransform);
    SetCommonParameters(ctx, buffers, source, *shader);
    BindEmissionStreams(buffers, *shader);
    SetReadable(*shader, "POSITIONLIFEBUFFER", buffers.m_positionLife);
    SetWritable(*shader, "RWAFFECTORVELOCITYBUFFER", buffers.m_affectorVelocity);
    SetFloat(*shader, "TIMEDELTA", buffers.m_timeStep);
    DispatchFollowPass(ctx, buffers, *shader, m_parentTransformRandomness.m_currentValue, m_lifeCoefficients);
    UnbindAll(*shader);
}

} // namespace Halvenmark::Fwd
