/*
 * Emits particles inside a procedural distance shape in two stages: the generator turns the
 * meshing graph into emission cells, then a compute pass fills particle slots from those cells.
 * EmitParticles drives both and can add a third stage, which lights the new particles through the
 * index list bound to the emission pass. The grid matrix ties the stages together: generator and
 * shader must get the same one, or particles would not land on the shape. The generator is a
 * member and also a child node of the emitter, so the links between them have to be undone in the
 * destructor.
 */
#include "Fwd/Particles/Emitters/ParticleGPUProceduralEmitterNode.h"

#include <algorithm>
#include <cmath>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleProceduralEmitterShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

ParticleGPUProceduralEmitterNode::ParticleGPUProceduralEmitterNode()
{
    // GridTransform needs a world matrix, so any transformable node may serve as the box, while
    // the root input takes meshing roots only. ChooseGraphRoot still tests the kind before it uses
    // the link.
    m_boundingBox.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    m_proceduralRoot.AddAllowedNodeType(MeshingBaseRootNode::m_nodeTypeId);
    if (RenderServices* services = RenderServices::Current())
        m_defaultEffect =
            services->SharedEffect("ParticleGPUProceduralEmitterNode/proceduralEmitterEffect", kEffectName,
                                   EmbeddedEffectText::kParticleProceduralEmitterShaderSource);
}

ParticleGPUProceduralEmitterNode::~ParticleGPUProceduralEmitterNode()
{
    // The generator is a member: its links go before it does.
    RemoveChild(&m_generator);
    // The link runs both ways, so both ends are cut. Members are destroyed before the base class,
    // and a link left in the base would point to a generator that no longer exists.
    m_generator.RemoveParent(this);
    m_defaultEffect.Reset();
}

void ParticleGPUProceduralEmitterNode::BuildTransformPaths(Scenegraph::BaseNode* parent)
{
    ParticleGPUEmitterNode::BuildTransformPaths(parent);
    // The generator follows the emitter's transform as its child.
    AddChild(&m_generator);
}

void ParticleGPUProceduralEmitterNode::ResetState()
{
    ParticleGPUEmitterNode::ResetState();
    m_generator.ResetState();
}

int32_t ParticleGPUProceduralEmitterNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    // The node's own inputs come first and the base's after them, the reverse of GetEnvelopes, so
    // "Procedural Root" is input 0 and "Bounding Box" input 1.
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_proceduralRoot);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundingBox);
    // The base gets what is left of the array: with a capacity of 5 it starts at out + 2 and may
    // write 3 entries. A full array skips the call.
    if (count < capacity)
        count += ParticleGPUEmitterNode::GetInputs(out + count, capacity - count);
    return count;
}

int32_t ParticleGPUProceduralEmitterNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUEmitterNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope :
         {&m_life, &m_randomness, &m_emissionRate, &m_lifeRandomness, &m_shadowOpacity})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

bool ParticleGPUProceduralEmitterNode::WriteMaterial(ParticleBufferSet& buffers)
{
    return WriteMaterialWithLife(buffers, m_life.m_currentValue);
}

bool ParticleGPUProceduralEmitterNode::AddMaterials(ParticleBufferSet& buffers)
{
    return AddMaterialsWithLife(buffers, m_life.m_currentValue, m_lifeRandomness.m_currentValue);
}

void ParticleGPUProceduralEmitterNode::GenerateAffectorVelocities(RenderContext&, ParticleBufferSet&)
{
    // The shape gives no velocities; only the effect is settled.
    if (!m_currentEffect)
        m_currentEffect = m_defaultEffect.Get();
}

BaseShader* ParticleGPUProceduralEmitterNode::GetEffect() const
{
    return m_currentEffect ? m_currentEffect : m_defaultEffect.Get();
}

// An empty link, a node of another kind or an inactive root all lead to the emitter itself, so the
// result is never null. The const_cast is needed because the generator takes a mutable root while
// this method is const.
Scenegraph::BaseNode* ParticleGPUProceduralEmitterNode::ChooseGraphRoot() const
{
    Core::BaseNode* linked = m_proceduralRoot.GetNumNodes() > 0 ? m_proceduralRoot.GetNode(0) : nullptr;
    if (linked && linked->IsAKindOf(MeshingBaseRootNode::m_nodeTypeId))
    {
        auto* root = dynamic_cast<Scenegraph::BaseNode*>(linked);
        if (root && root->HasActiveFlag())
            return root;
    }
    // Meshing nodes may sit right under the emitter.
    return const_cast<ParticleGPUProceduralEmitterNode*>(this);
}

// Without a transformable node in the link, the result is a default-constructed matrix.
// EmitParticles calls this once per emission and reuses the value for the generator and the
// shader.
Core::Matrix ParticleGPUProceduralEmitterNode::GridTransform() const
{
    Core::BaseNode* linked = m_boundingBox.GetNumNodes() > 0 ? m_boundingBox.GetNode(0) : nullptr;
    if (Scenegraph::Node* box = Scenegraph::Node::AsTransformable(linked))
        return box->m_worldMatrix;
    return Core::Matrix();
}

int32_t ParticleGPUProceduralEmitterNode::LightingSamples(int32_t requested)
{
    // Requests of 0 or 1 become 2, while the default of 4 stays.
    return std::max(requested, kMinimumLightingSamples);
}

void ParticleGPUProceduralEmitterNode::UnbindBuffers(BaseShader& shader)
{
    // Outputs and inputs are cleared together, including the cell buffers, which belong to the
    // generator, and the index list, which is leased for one emission.
    for (const char* semantic : {"RWPOSITIONLIFEBUFFER", "RWEMISSIONPOSITIONBUFFER", "RWVELOCITYTIMEBUFFER",
                                 "RWPROPERTYBUFFER", "RWCOLOURBUFFER", "RWPARTICLENORMALBUFFER",
                                 "RWEMISSIONCOUNTERBUFFER", "RWNEWEMISSIONPARTICLEINDICES"})
        SetWritable(shader, semantic, nullptr);
    for (const char* semantic : {"RESPAWNLISTBUFFER", "COUNTERBUFFER", "EMISSIONCELLBUFFER", "EMISSIONCELLCOUNTBUFFER"})
        SetReadable(shader, semantic, nullptr);
}

void ParticleGPUProceduralEmitterNode::EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers)
{
    // Settles the effect on first use. If there is no default either, the shader stays null and
    // the method returns before the generator runs.
    if (!m_currentEffect)
        m_currentEffect = m_defaultEffect.Get();
    BaseShader* shader = GetEffect();
    if (!shader || m_emitterActive.m_currentValue < kEmitActiveThreshold)
        return;
    Scenegraph::BaseNode* root = ChooseGraphRoot();
    const Core::Matrix saved = ctx.m_worldMatrix;
    const Core::Matrix grid = GridTransform();
    // Runs while the context still holds the caller's matrix; the emitter's own matrix is set
    // further down, for the emission pass.
    m_generator.Generate(ctx, grid, kAlphaDistanceScale, root);
    // Without a cell buffer there is nothing to pick from. The caller's matrix is written back
    // first, so the context leaves this path as it came in.
    if (!m_generator.GetEmissionCells())
    {
        ctx.m_worldMatrix = saved;
        ctx.UpdateWorldMatrices();
        return;
    }

    // The emitter's placement relative to the matrix the caller had set; the shader receives it as
    // WORLD.
    const Core::Matrix local = RelativeTo(m_worldMatrix, saved);
    ctx.m_worldMatrix = local;
    ctx.UpdateWorldMatrices();
    D3D11::StructuredBufferLease counter = LeaseEmission(ctx, buffers, shader, m_emissionRate.m_currentValue);
    const uint32_t n = m_frameEmissionCount;
    D3D11::RenderTargetCache* cache = RenderCache();
    D3D11::StructuredBufferLease newParticles;
    // One index per particle slot gives room for every slot being refilled in the same frame. With
    // a capacity of 0 nothing is leased, and the test further down skips the pass.
    if (cache && buffers.m_capacity > 0)
        newParticles = cache->LeaseStructuredBuffer(buffers.m_capacity, sizeof(uint32_t), false, true);
    // A leased buffer may have been used before, so its counter has to start again at zero;
    // otherwise old entries would count as new particles.
    if (newParticles)
        newParticles->ResetCounter();
    if (counter && newParticles && n > 0 && buffers.m_respawnList && SelectTechnique(*shader, "EmitParticles"))
    {
        SetUint(*shader, "PARTICLEMATERIALINDEX", m_materialIndex);
        SetFloat(*shader, "LIFE", m_life.m_currentValue);
        SetFloat(*shader, "LIFERANDOMNESS", m_lifeRandomness.m_currentValue);
        SetFloat(*shader, "RANDOMNESS", m_randomness.m_currentValue);
        SetInt(*shader, "RESPAWNEANBLED", m_respawnEnabled);
        // The fraction is dropped: 1000.9 gives 1000.
        SetInt(*shader, "MAXSPAWNCOUNT", static_cast<int32_t>(std::trunc(m_maxParticleCount.m_currentValue)));
        shader->SetMatrixParam("SDFTOWORLDTRANSFORM", grid);
        Core::Matrix inverse;
        // Both directions, cube to world and world to cube, come from the same grid, so a point
        // taken one way and back returns to its place.
        inverse.Invert(grid, false);
        shader->SetMatrixParam("WORLDTOSDFTRANSFORM", inverse);
        SetReadable(*shader, "EMISSIONCELLBUFFER", m_generator.GetEmissionCells());
        SetReadable(*shader, "EMISSIONCELLCOUNTBUFFER", m_generator.GetEmissionCellCount());
        SetUint(*shader, "EMISSIONCELLCAPACITY", m_generator.GetEmissionCellCapacity());
        SetUint(*shader, "MAXNUMPARTICLES", buffers.m_capacity);
        SetUint(*shader, "NUMPARTICLES", buffers.m_capacity);
        shader->SetMatrixParam("WORLD", ctx.m_worldMatrix);
        SetWritable(*shader, "RWEMISSIONCOUNTERBUFFER", m_emissionCounter);
        SetWritable(*shader, "RWNEWEMISSIONPARTICLEINDICES", newParticles);
        BindEmissionStreams(buffers, *shader);
        DispatchEmissionGroups(ctx, *shader, n);
        // Must come before the lighting, which takes newParticles as input: Direct3D 11 does not
        // allow the list to be read while it is still bound for writing.
        UnbindBuffers(*shader);

        // Lighting sits inside the emission branch, so it runs for frames that dispatched an
        // emission and works on that frame's list of new particles.
        if (m_lighting != 0)
        {
            if (m_perPixelLighting != 0)
            {
                // The texture and the evaluation below must agree on the sample count, so the
                // raised value is kept and used for both.
                const int32_t samples = LightingSamples(m_perPixelLightingSamples);
                (void)buffers.EnsureLightingTexture(static_cast<uint32_t>(samples));
                if (buffers.m_positionLife)
                    m_generator.EvaluateParticleLightingTexture(ctx, newParticles, m_shadowOpacity.m_currentValue,
                                                                static_cast<uint32_t>(samples));
            }
            else
                m_generator.EvaluateParticleColour(ctx, newParticles, m_shadowOpacity.m_currentValue);
        }
    }
    // Given back once the lighting is done with it; any earlier, and the cache could hand the
    // buffer to someone else while it is still needed.
    newParticles.Reset();
    ctx.m_worldMatrix = saved;
    ctx.UpdateWorldMatrices();
    AdvanceEmissionMatrices(ctx);
    // Covers the case where no dispatch ran and UnbindBuffers was not called, before the lease
    // ends with the function.
    if (counter)
        SetReadable(*shader, "COUNTERBUFFER", nullptr);
}

} // namespace Halvenmark::Fwd
