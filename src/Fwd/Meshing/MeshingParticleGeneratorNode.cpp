/*
 * Finds the cells of a procedural graph that can emit particles, by running three compute passes
 * over ever finer grids. Generate brings the graph's shader up to date, then
 * GenerateDistanceFieldVolume prepares the child nodes, leases the lists and runs the passes. Each
 * of the first two passes appends the cells worth refining to a list whose length sets the size of
 * the next indirect dispatch, while all three append to one emission list. The lists stay leased
 * after the call so that emission can read them, until the next generation, a reset or destruction
 * gives them back. The order of passes, counter copies and argument generation is fixed, because
 * one count buffer and one argument buffer serve both indirect passes.
 */
#include "Fwd/Meshing/MeshingParticleGeneratorNode.h"

#include <cmath>
#include <limits>

#include "Core/Math/Vector.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kMeshingParticleGeneratorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// Cells along one axis that a thread group of the coarse pass covers; the dispatch size is rounded
// up by it.
constexpr uint32_t kGroupEdge = 4;
constexpr uint32_t kCountElements = 4;

// A parameter the shader does not have is skipped silently, so one set of calls serves techniques
// with different needs.
void SetVector(BaseShader& shader, const char* semantic, const Core::Vector3& value)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

// The grid parameters of one level: sizes, inverse sizes and the radius of
// a cell, 0.6 of its edge along each axis mapped by the grid transform.
void SetLevel(BaseShader& shader, const Core::Matrix& grid, int32_t w, int32_t h, int32_t d)
{
    // The grid spans -1..1, so an edge is 2 / w and 0.6 of it is 1.2 / w. With 16 cells and an
    // identity transform that is 0.075 per axis and a radius of about 0.13, somewhat more than the
    // half diagonal of about 0.108, so the sphere encloses the cell.
    Core::Vector3 radius;
    Core::Vector3TransformNormal(radius, Core::Vector3(1.2f / float(w), 1.2f / float(h), 1.2f / float(d)), grid);
    SetFloat(shader, "GRIDCELLRADIUS", std::sqrt(radius.x * radius.x + radius.y * radius.y + radius.z * radius.z));
    SetInt(shader, "GRIDWIDTH", w);
    SetInt(shader, "GRIDHEIGHT", h);
    SetInt(shader, "GRIDDEPTH", d);
    SetVector(shader, "GRIDSIZE", Core::Vector3(float(w), float(h), float(d)));
    // The sizes are divisors here and in the radius, so they must be positive.
    SetVector(shader, "INVGRIDSIZE", Core::Vector3(1.0f / float(w), 1.0f / float(h), 1.0f / float(d)));
}

// Direct3D 11 does not let a resource be bound for reading and writing at once. A list written by
// one pass is read by the next, so each pass clears its bindings before the following one sets its
// own.
void UnbindAll(BaseShader& shader)
{
    for (const char* semantic : {"RWEMISSIONCELLBUFFER", "RWCELLINDEXBUFFER"})
        SetWritable(shader, semantic, nullptr);
    SetReadable(shader, "CELLINDEXBUFFER", nullptr);
    SetRaw(shader, "INPUTCELLCOUNT", nullptr);
}

} // namespace

MeshingParticleGeneratorNode::MeshingParticleGeneratorNode()
{
    // The generator lives inside its emitter and is reset with it; a window
    // of its own would close at once and make every traversal of the frame
    // hand its cells back, between one sub-frame and the next.
    SetStartTime(std::numeric_limits<int32_t>::min());
    SetEndTime(std::numeric_limits<int32_t>::max());
    // Without render services the template shader stays null, and Generate then returns at its
    // first check.
    if (RenderServices* services = RenderServices::Current())
        m_templateShader = services->SharedEffect("MeshingParticleGeneratorNode/generatorTemplate", kEffectName,
                                                  EmbeddedEffectText::kMeshingParticleGeneratorShaderSource);
    m_graphTemplate =
        GeneratedProceduralShader::SharedTemplate("MeshingParticleGeneratorNode/graphTemplate", kEffectName,
                                                  EmbeddedEffectText::kMeshingParticleGeneratorShaderSource);
}

MeshingParticleGeneratorNode::~MeshingParticleGeneratorNode()
{
    ReleaseResults();
    m_templateShader.Reset();
    m_graphTemplate.Reset();
}

// After a reset the getters have no lists to give until the next generation.
void MeshingParticleGeneratorNode::ResetState()
{
    MeshingBaseRootNode::ResetState();
    ReleaseResults();
}

void MeshingParticleGeneratorNode::ReleaseResults()
{
    for (D3D11::StructuredBufferLease* kept : {&m_level0Cells, &m_level1Cells, &m_emissionCells, &m_emissionCellCount})
        kept->Reset();
}

// Zero, negative values and NaN all fail the comparison and give the minimum of 0.001, while a
// request of 0.5 passes unchanged. The scale handed to the kernels is therefore always positive.
float MeshingParticleGeneratorNode::EffectiveAlphaDistanceScale(float requested)
{
    return requested > kMinimumAlphaDistanceScale ? requested : kMinimumAlphaDistanceScale;
}

// With the default 16 cells per axis this is 4096 * 2048 = 8388608 entries. One coarse cell holds
// 16 * 16 * 16 = 4096 finest cells, so the list has room for half of the finest grid.
uint32_t MeshingParticleGeneratorNode::GetEmissionCellCapacity() const
{
    return uint32_t(m_width * m_height * m_depth) * kEmissionCellsPerCoarseCell;
}

// Creates what is missing and keeps it for later generations. A buffer is stored in its member
// only after Create succeeded, so a failure leaves the member null and the next call tries again.
bool MeshingParticleGeneratorNode::EnsureDispatchObjects()
{
    if (!m_argumentGenerator)
        m_argumentGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall());
    if (!m_countStaging)
    {
        auto staging = Core::MakeRefAdopted(new D3D11::RawBuffer());
        if (!staging->Create(D3D11::DrawIndirectArgumentBuffer::kCountBufferBytes, true, false))
            return false;
        m_countStaging = staging;
    }
    if (!m_dispatchArguments)
    {
        auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer());
        if (!arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, nullptr))
            return false;
        m_dispatchArguments = arguments;
    }
    return true;
}

void MeshingParticleGeneratorNode::Generate(RenderContext& ctx, const Core::Matrix& gridTransform,
                                            float alphaDistanceScale, Scenegraph::BaseNode* root)
{
    if (!m_templateShader || !root)
        return;
    GeneratedProceduralShader& generated = m_generatedShader;
    BaseShader* graphTemplate = m_graphTemplate.Get();
    // Compiling is tied to this check, so an unchanged graph goes straight on to the dispatches.
    if (generated.NeedsRebuild(graphTemplate, root))
        generated.CompileForInput(graphTemplate, root, false, true);
    // Leaving here keeps the lists of the last generation, since they are released only further
    // on.
    if (!generated.GetCompiledShader())
        return;
    GenerateDistanceFieldVolume(ctx, gridTransform, alphaDistanceScale, root);
}

// Checks the shader again because it can be called without Generate, but the root must not be
// null: its children are walked without a test.
void MeshingParticleGeneratorNode::GenerateDistanceFieldVolume(RenderContext& ctx, const Core::Matrix& gridTransform,
                                                               float alphaDistanceScale, Scenegraph::BaseNode* root)
{
    BaseShader* shader = m_generatedShader.GetCompiledShader();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!shader || !cache || !EnsureDispatchObjects())
        return;
    // The cells are listed once a frame: later motion-blur sub-frames emit
    // from the first one's list.
    if (ctx.m_accumulate && ctx.m_accumulatedFrames > 0)
        return;
    ReleaseResults();
    // Counted before the buffers are leased, so an attempt that then gets no buffer is included.
    ++m_generationCount;

    const Core::Matrix saved = ctx.m_worldMatrix;
    // The children are prepared under this node's own world matrix; the grid transform replaces it
    // afterwards for the passes.
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    const int32_t w = m_width, h = m_height, d = m_depth;
    for (int32_t i = 0; i < root->GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = root->GetChild(i);
        // Only direct children are visited. The type test filters out foreign nodes, and the
        // cast's result is checked again before use.
        if (!child || !child->IsAKindOf(MeshingBaseNode::m_nodeTypeId))
            continue;
        auto* meshing = dynamic_cast<MeshingBaseNode*>(child);
        // Inactive children and those outside their time window are not prepared. The rest are
        // told the size of the finest grid, 16 * 16 = 256 cells per axis by default, and not that
        // of the coarse one.
        if (meshing && meshing->HasActiveFlag() && meshing->IsInTimeWindow(ctx.m_sceneTime))
            meshing->PrepareGPUData(ctx, gridTransform, w * kRefinement, h * kRefinement, d * kRefinement, 0, 0);
    }

    ctx.m_worldMatrix = gridTransform;
    ctx.UpdateWorldMatrices();
    m_generatedShader.BindParams(ctx, shader, false);
    m_gridTransform = gridTransform;
    shader->SetMatrixParam("WORLD", gridTransform);
    ComputeProfileLabel label("GenerateDistanceFieldVolume");

    const uint32_t coarseCells = uint32_t(w * h * d);
    // One step of 4 per axis makes 64 children, so this list can hold every cell of the middle
    // grid: 4096 * 64 = 262144 by default.
    const uint32_t level1Capacity = coarseCells * kLevel1CellsPerCoarseCell;
    const uint32_t emissionCapacity = GetEmissionCellCapacity();
    m_level0Cells = cache->LeaseStructuredBuffer(coarseCells, sizeof(uint32_t), false, true);
    m_emissionCells = cache->LeaseStructuredBuffer(emissionCapacity, sizeof(uint32_t), false, true);
    m_level1Cells = cache->LeaseStructuredBuffer(level1Capacity, sizeof(uint32_t), false, true);
    m_emissionCellCount = cache->LeaseStructuredBuffer(kCountElements, sizeof(uint32_t), false, false);
    // One missing buffer ends the generation. The buffers already leased and the children's data
    // go back and the caller's world matrix returns, so no partial list is left to emit from.
    if (!m_level0Cells || !m_emissionCells || !m_level1Cells || !m_emissionCellCount)
    {
        ReleaseResults();
        ReleaseGraphGPUData(root);
        ctx.m_worldMatrix = saved;
        ctx.UpdateWorldMatrices();
        return;
    }
    // Leased buffers can carry a count from earlier use. The emission counter is reset just here
    // and not between passes, because all three append to the same list.
    m_level0Cells->ResetCounter();
    m_emissionCells->ResetCounter();
    m_level1Cells->ResetCounter();
    SetFloat(*shader, "ALPHADISTANCESCALE", EffectiveAlphaDistanceScale(alphaDistanceScale));
    // The lists' sizes: appends past them are counted and not stored.
    SetUint(*shader, "EMISSIONCELLCAPACITY", emissionCapacity);

    if (SelectTechnique(*shader, "GenerateDistanceFieldLevel0"))
    {
        SetLevel(*shader, gridTransform, w, h, d);
        SetUint(*shader, "CELLINDEXCAPACITY", coarseCells);
        SetWritable(*shader, "RWEMISSIONCELLBUFFER", m_emissionCells);
        SetWritable(*shader, "RWCELLINDEXBUFFER", m_level0Cells);
        // Rounded up so that a size that is no multiple of 4 is still covered: 16 cells give 4
        // groups per axis, 17 give 5.
        shader->Dispatch(ctx, (w + kGroupEdge - 1) / kGroupEdge, (h + kGroupEdge - 1) / kGroupEdge,
                         (d + kGroupEdge - 1) / kGroupEdge);
        UnbindAll(*shader);
    }
    // Each refining level runs one group per cell of the list before it,
    // folded past one dispatch axis.
    m_level0Cells->CopyCountTo(m_countStaging.Get());
    m_argumentGenerator->GenerateFoldedDispatchRaw(m_dispatchArguments.Get(), m_countStaging.Get(), 1, coarseCells);

    if (SelectTechnique(*shader, "GenerateDistanceFieldLevelN"))
    {
        // One refinement step of 4 per axis, 64 cells per axis by default.
        SetLevel(*shader, gridTransform, w * 4, h * 4, d * 4);
        SetUint(*shader, "CELLINDEXCAPACITY", level1Capacity);
        SetWritable(*shader, "RWEMISSIONCELLBUFFER", m_emissionCells);
        SetWritable(*shader, "RWCELLINDEXBUFFER", m_level1Cells);
        SetReadable(*shader, "CELLINDEXBUFFER", m_level0Cells);
        SetRaw(*shader, "INPUTCELLCOUNT", m_countStaging.Get());
        // The count goes on rising past the end of a full list, so the kernel is given the
        // capacity along with it.
        SetUint(*shader, "INPUTCELLCAPACITY", coarseCells);
        shader->DispatchIndirect(ctx, *m_dispatchArguments);
        UnbindAll(*shader);
    }
    // Overwrites the count and the arguments that the middle pass used, so it must stay behind
    // that pass's dispatch.
    m_level1Cells->CopyCountTo(m_countStaging.Get());
    m_argumentGenerator->GenerateFoldedDispatchRaw(m_dispatchArguments.Get(), m_countStaging.Get(), 1,
                                                   level1Capacity);

    if (SelectTechnique(*shader, "GenerateDistanceFieldLevelLast"))
    {
        // No cell list is bound for writing, because nothing is refined after this level.
        SetLevel(*shader, gridTransform, w * kRefinement, h * kRefinement, d * kRefinement);
        SetWritable(*shader, "RWEMISSIONCELLBUFFER", m_emissionCells);
        SetReadable(*shader, "CELLINDEXBUFFER", m_level1Cells);
        SetRaw(*shader, "INPUTCELLCOUNT", m_countStaging.Get());
        SetUint(*shader, "INPUTCELLCAPACITY", level1Capacity);
        shader->DispatchIndirect(ctx, *m_dispatchArguments);
        UnbindAll(*shader);
    }
    // The count is taken after the last pass so that it covers all three. It can exceed the list's
    // capacity, as appends without room are counted too, so a reader has to limit it.
    m_emissionCells->CopyCountToBuffer(m_emissionCellCount);
    ReleaseGraphGPUData(root);
    // A completed generation leaves the grid transform as the context's world matrix, unlike the
    // exit for a missing buffer, which puts the caller's matrix back.
    ctx.m_worldMatrix = gridTransform;
    ctx.UpdateWorldMatrices();
    (void)saved;
}

void MeshingParticleGeneratorNode::ReleaseGraphGPUData(Scenegraph::BaseNode* root)
{
    // The children prepared for this generation give their per-frame data
    // back once its last pass is queued, so that nothing they made stays
    // locked in the cache until the next frame.
    for (int32_t i = 0; i < root->GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = root->GetChild(i);
        if (!child || !child->IsAKindOf(MeshingBaseNode::m_nodeTypeId))
            continue;
        // Activity and time window are not tested here, so a child that was skipped during
        // preparation gets this call too.
        if (auto* meshing = dynamic_cast<MeshingBaseNode*>(child))
            meshing->ReleaseGPUData();
    }
}

void MeshingParticleGeneratorNode::EvaluateParticleColour(RenderContext&, D3D11::StructuredBuffer*, float)
{
    BaseShader* shader = m_generatedShader.GetCompiledShader();
    if (!shader || !shader->GetTechniqueByName("EvaluateParticleColour"))
        return;
}

void MeshingParticleGeneratorNode::EvaluateParticleLightingTexture(RenderContext&, D3D11::StructuredBuffer*, float,
                                                                   uint32_t)
{
    BaseShader* shader = m_generatedShader.GetCompiledShader();
    if (!shader || !shader->GetTechniqueByName("EvaluateParticleLightingTexture"))
        return;
}

} // namespace Halvenmark::Fwd
