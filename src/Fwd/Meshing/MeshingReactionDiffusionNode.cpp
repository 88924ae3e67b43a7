/*
 * Steps a reaction-diffusion state held in a volume on the GPU. PrepareGPUData guards against
 * re-entry and hands over to Simulate, which prepares the nodes of both restrictor inputs, bakes
 * each non-empty list into a volume, binds the parameters and runs the steps the frame time pays
 * for. A pass reads the state volume and writes a fresh one that takes its place, so the order of
 * passes matters. m_stepCount carries the seeding progress across frames until a restart sets it
 * to zero.
 */
#include "Fwd/Meshing/MeshingReactionDiffusionNode.h"

#include <algorithm>
#include <utility>

#include "Core/Math/Vector.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MeshingVolumeSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kMeshingReactionDiffusionShader;
extern const size_t kMeshingReactionDiffusionShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::EmbeddedEffectText {
extern const char kBakeGeneratedShaderShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

using Format = Platform::Gpu::Format;

MeshingReactionDiffusionNode::MeshingReactionDiffusionNode()
{
    m_growthRestrictorInput.AddAllowedNodeType(MeshingBaseNode::m_nodeTypeId);
    m_seedRestrictorInput.AddAllowedNodeType(MeshingBaseNode::m_nodeTypeId);
    m_boundsOverrideInput.AddAllowedNodeType(Scenegraph::kTransformablePrime);
    m_defaultShader =
        RenderServices::CurrentBuiltInEffect(kEffectKey, EmbeddedEffectBlob::kMeshingReactionDiffusionShader,
                                             EmbeddedEffectBlob::kMeshingReactionDiffusionShaderSize);
    m_bakeShader = GeneratedProceduralShader::SharedTemplate(kBakeTemplateKey, kBakeTemplateName,
                                                             EmbeddedEffectText::kBakeGeneratedShaderShaderSource);
    // A plain pointer to what m_defaultShader holds; Simulate falls back to the same effect when
    // it is null.
    m_shader = m_defaultShader.Get();
}

MeshingReactionDiffusionNode::~MeshingReactionDiffusionNode() = default;

void MeshingReactionDiffusionNode::ResetState()
{
    MeshingBaseNode::ResetState();
    m_seedRestrictionVolume.Reset();
    m_growthRestrictionVolume.Reset();
    m_stateVolume.Reset();
    // The state volume is now empty, so the count has to go back to 0 with it: left at 3, RunSteps
    // would go straight to UpdateState and never seed the new state.
    RestartSimulation();
}

int32_t MeshingReactionDiffusionNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_growthRestrictorInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundsOverrideInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_seedRestrictorInput);
    // The base class fills the space behind this node's own inputs: with a capacity of 10 and 3
    // entries written it gets out + 3 and 7.
    return count + MeshingBaseNode::GetInputs(out + count, capacity - count);
}

int32_t MeshingReactionDiffusionNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_distanceOffset, &m_shellThickness, &m_growthPattern})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void MeshingReactionDiffusionNode::PrepareGPUData(RenderContext& ctx, const Core::Matrix& gridTransform,
                                                  int32_t width, int32_t height, int32_t depth,
                                                  int32_t outputPotentials, int32_t centredGrid)
{
    // A graph that links this node into its own restrictor comes back here
    // while the restrictors are prepared.
    if (m_preparing)
        return;
    m_preparing = true;
    // Simulate has several early returns; keeping them in a function of its own means the flag is
    // cleared below whichever one is taken.
    Simulate(ctx, gridTransform, width, height, depth, outputPotentials, centredGrid);
    m_preparing = false;
}

void MeshingReactionDiffusionNode::GetGridTransform(const Core::Matrix& parent, Core::Matrix& worldToGrid,
                                                    float& scale) const
{
    MeshingVolumeSupport::GridTransform(m_boundsTransform, parent, worldToGrid, scale);
}

// A bit needs both a linked node and a volume. Simulate leaves the last bake in place when a list
// becomes empty, so the volume alone proves nothing, and a bake without a lease leaves a linked
// list with no volume. Growth alone gives 1, seed alone 2, both 3; with both linked but the seed
// volume empty the result is 1.
uint32_t MeshingReactionDiffusionNode::ModeFor(bool growthLinked, bool growthBaked, bool seedLinked, bool seedBaked)
{
    return (growthLinked && growthBaked ? 1u : 0u) | (seedLinked && seedBaked ? 2u : 0u);
}

void MeshingReactionDiffusionNode::CollectRestrictors(Scenegraph::NodeInput& input, NodeList& out,
                                                      RenderContext& ctx, const Core::Matrix& gridTransform,
                                                      int32_t width, int32_t height, int32_t depth,
                                                      int32_t outputPotentials, int32_t centredGrid)
{
    out.Clear();
    for (int32_t i = 0; i < input.GetNumNodes(); ++i)
    {
        auto* node = static_cast<Scenegraph::BaseNode*>(input.GetNode(i));
        if (!node || !MeshingVolumeSupport::TakesPart(*node, ctx.m_sceneTime) ||
            !node->IsAKindOf(MeshingBaseNode::m_nodeTypeId))
            continue;
        auto* meshing = dynamic_cast<MeshingBaseNode*>(node);
        if (!meshing)
            continue;
        out.Add(node);
        MeshingVolumeSupport::PrepareShifted(*meshing, *this, ctx, gridTransform, width, height, depth,
                                             outputPotentials, centredGrid);
    }
}

// The result says only whether a shader exists. Without a cache or a lease it is still true and
// `volume` ends up empty, which ModeFor turns into a cleared bit; on false `volume` keeps what it
// held.
bool MeshingReactionDiffusionNode::BakeRestrictors(GeneratedProceduralShader& generated, const NodeList& nodes,
                                                   D3D11::VolumeTextureLease& volume,
                                                   const Core::Matrix& gridToWorld, RenderContext& ctx)
{
    BaseShader* bakeTemplate = m_bakeShader.Get();
    if (generated.NeedsRebuildForList(bakeTemplate, nodes))
        generated.Compile(bakeTemplate, nodes, false, true);
    BaseShader* shader = generated.GetCompiledShader();
    if (!shader)
        return false;
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    D3D11::VolumeTextureLease baked;
    if (cache)
        baked = cache->LeaseVolumeTexture(m_gridWidth, m_gridHeight, m_gridDepth, Format::R32_Float,
                                          Format::R32_Float, 1, true);
    if (baked)
    {
        generated.BindParams(ctx, shader, false);
        SetWritableVolume(*shader, "RWOUTPUTBUFFER", baked.Get());
        shader->SetMatrixParam("GRIDTOWORLD", gridToWorld);
        shader->SetParam("INVVOXELRESOLUTION", Core::Vector3(1.0f / float(m_gridWidth), 1.0f / float(m_gridHeight),
                                                             1.0f / float(m_gridDepth)));
        // A side of 64 cells takes 16 groups. The integer division rounds down, so 66 also gives
        // 16; sides need to be multiples of kGroupEdge.
        if (SelectTechnique(*shader, "BakeShader3D"))
            shader->Dispatch(ctx, m_gridWidth / kGroupEdge, m_gridHeight / kGroupEdge, m_gridDepth / kGroupEdge);
        // Direct3D 11 does not let a resource be bound for reading and writing at once, and
        // BindSimulation binds this volume for reading later in the frame.
        SetWritableVolume(*shader, "RWOUTPUTBUFFER", nullptr);
    }
    volume = std::move(baked);
    return true;
}

void MeshingReactionDiffusionNode::Simulate(RenderContext& ctx, const Core::Matrix& gridTransform, int32_t width,
                                            int32_t height, int32_t depth, int32_t outputPotentials,
                                            int32_t centredGrid)
{
    if (!m_shader)
        m_shader = m_defaultShader.Get();
    if (!m_shader)
        return;
    BaseShader& shader = *m_shader;

    // The simulation's grid comes from the node's own bounds transform, not from gridTransform,
    // which only goes on to the restrictor nodes, as do width, height and depth. The bakes use
    // this same grid, so their cells line up with those of the state.
    Core::Matrix worldToGrid;
    float scale = 1.0f;
    GetGridTransform(Core::Matrix(), worldToGrid, scale);
    Core::Matrix gridToWorld;
    gridToWorld.Invert(worldToGrid, false);

    NodeList growth, seeds;
    CollectRestrictors(m_growthRestrictorInput, growth, ctx, gridTransform, width, height, depth, outputPotentials,
                       centredGrid);
    CollectRestrictors(m_seedRestrictorInput, seeds, ctx, gridTransform, width, height, depth, outputPotentials,
                       centredGrid);
    // A list that cannot be compiled ends the frame's work here: the state and m_stepCount stay as
    // they were, and this frame's time is not made up later.
    if (growth.GetCount() > 0 &&
        !BakeRestrictors(m_growthRestrictionShader, growth, m_growthRestrictionVolume, gridToWorld, ctx))
        return;
    if (seeds.GetCount() > 0 &&
        !BakeRestrictors(m_seedRestrictionShader, seeds, m_seedRestrictionVolume, gridToWorld, ctx))
        return;

    ComputeProfileLabel label("MeshingReactionDiffusion", this);
    BindSimulation(shader, ModeFor(growth.GetCount() > 0, bool(m_growthRestrictionVolume), seeds.GetCount() > 0,
                                   bool(m_seedRestrictionVolume)));
    RunSteps(shader, ctx);
    // The steps leave these volumes bound for reading, which would stand in the way of a later
    // pass that writes to them.
    SetReadableVolume(shader, "PREVSTATETEXTURE", nullptr);
    SetReadableVolume(shader, "SEEDRESTRICTIONTEXTURE", nullptr);
    SetReadableVolume(shader, "GROWTHRESTRICTIONTEXTURE", nullptr);
}

void MeshingReactionDiffusionNode::BindSimulation(BaseShader& shader, uint32_t mode)
{
    SetInt(shader, "SDFWIDTH", int32_t(m_gridWidth));
    SetInt(shader, "SDFHEIGHT", int32_t(m_gridHeight));
    SetInt(shader, "SDFDEPTH", int32_t(m_gridDepth));
    SetReadableVolume(shader, "SEEDRESTRICTIONTEXTURE", m_seedRestrictionVolume.Get());
    SetReadableVolume(shader, "GROWTHRESTRICTIONTEXTURE", m_growthRestrictionVolume.Get());
    SetInt(shader, "INITIALISATIONSEED", m_initialisationSeed);
    SetFloat(shader, "GROWTHPATTERN", std::clamp(m_growthPattern.GetCurrentValue(), 0.0f, 1.0f));
    SetUint(shader, "MODE", mode);
}

void MeshingReactionDiffusionNode::RunSteps(BaseShader& shader, RenderContext& ctx)
{
    // Time is counted in steps: 0.0025 s gives 2.5, run with a DELTA of 1, 1 and 0.5. A frame of
    // 0.020 s gives 20, of which 16 run and 4 are dropped, not carried over. A time step of zero
    // or less leaves the state alone.
    float remaining = ctx.m_timeStep / kSecondsPerStep;
    for (int32_t step = 0; remaining > 0.0f && step < kMaxStepsPerFrame; ++step)
    {
        const float next = std::max(remaining - 1.0f, 0.0f);
        SetFloat(shader, "DELTA", remaining - next);
        // A fractional step counts as a whole one. After a restart the first step makes three
        // passes (clear, seed, update), the next two make two each, and later ones just the
        // update.
        if (m_stepCount < kSeedingSteps)
        {
            if (m_stepCount == 0)
                StatePass(shader, ctx, "ClearState");
            StatePass(shader, ctx, "SeedState");
            ++m_stepCount;
        }
        StatePass(shader, ctx, "UpdateState");
        remaining = next;
    }
}

void MeshingReactionDiffusionNode::StatePass(BaseShader& shader, RenderContext& ctx, const char* technique)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    D3D11::VolumeTextureLease next;
    if (cache)
        next = cache->LeaseVolumeTexture(m_gridWidth, m_gridHeight, m_gridDepth, Format::R32G32_Float,
                                         Format::R32G32_Float, 1, true);
    if (next && SelectTechnique(shader, technique))
    {
        SetReadableVolume(shader, "PREVSTATETEXTURE", m_stateVolume.Get());
        SetWritableVolume(shader, "RWSTATETEXTURE", next.Get());
        shader.Dispatch(ctx, m_gridWidth / kGroupEdge, m_gridHeight / kGroupEdge, m_gridDepth / kGroupEdge);
        // The next pass reads this volume as PREVSTATETEXTURE, so its write binding has to be gone
        // by then.
        SetWritableVolume(shader, "RWSTATETEXTURE", nullptr);
    }
    // Gives back the previous state and makes this pass's output the next one's input. Without a
    // lease the state is left empty.
    m_stateVolume = std::move(next);
}

} // namespace Halvenmark::Fwd
