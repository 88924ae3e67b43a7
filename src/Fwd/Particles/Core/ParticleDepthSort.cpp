/*
 * Sort runs a chain of compute passes: particles are counted per depth cell, ScanLevels turns the
 * counts into running sums, and those sums feed both the draw arguments and the sorted index list.
 * The order matters, since each pass reads what the one before wrote. Count and sum buffers are
 * leased from the render target cache for one call, while the index buffer stays leased until the
 * next Sort or Release. PrefixSum offers the scan alone for a caller's own counts.
 */
#include "Fwd/Particles/Core/ParticleDepthSort.h"

#include <utility>
#include <vector>

#include "D3D11/DrawIndirectArgumentBuffer.h"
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
extern const char kParticleDepthSortShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kGroupSize = ShaderStructures::kParticleGroupSize;
// Levels are added while a level has this many entries or more; 4096
// cells give the levels 4096 and 64.
constexpr uint32_t kCoarsestLevelLimit = 128;

// Rounds up so that a partly filled last group still runs: with groups of 64, 64 entries take one
// group and 65 take two.
uint32_t GroupsFor(uint32_t count)
{
    return (count + kGroupSize - 1) / kGroupSize;
}

// A per-particle pass over the whole capacity, folded into y past 65535
// groups.
void DispatchPerParticle(RenderContext& ctx, BaseShader& shader, uint32_t capacity)
{
    const ShaderStructures::ParticleDispatch groups = ShaderStructures::ParticleDispatchFor(capacity);
    SetUint(shader, "DISPATCHGROUPCOUNT", groups.x);
    shader.Dispatch(ctx, groups.x, groups.y, groups.z);
}

// The lease sits beside the plain pointer so that a coarser buffer stays leased for as long as its
// level is in the list.
struct Level
{
    D3D11::StructuredBuffer* buffer = nullptr;
    uint32_t count = 0;
    // The coarser levels' sums are the scan's own; the finest is the caller's.
    D3D11::StructuredBufferLease owned;
};

// Checked before a scan starts, so that a replacement effect lacking one of the three never leaves
// the counts half summed.
bool HasScanTechniques(BaseShader& shader)
{
    return shader.GetTechniqueByName("CountElements") && shader.GetTechniqueByName("GenerateCellAddresses") &&
           shader.GetTechniqueByName("GenerateCellAddresses0");
}

// The inclusive prefix sum of levels[0], in place: group sums level by
// level, then scans from the coarsest level down.
void ScanLevels(RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache, std::vector<Level>& levels)
{
    // 4096 entries pass the test and add a level of 64; 64 is below 128, so the loop ends with two
    // levels.
    while (levels.back().count >= kCoarsestLevelLimit)
    {
        // Pointer and count are copied out because the push_back below makes another level the
        // last one and may move the elements.
        D3D11::StructuredBuffer* const finer = levels.back().buffer;
        const uint32_t finerCount = levels.back().count;
        Level coarser;
        coarser.owned =
            cache.LeaseStructuredBuffer(GroupsFor(finerCount), ShaderStructures::kWordBytes, false, false);
        coarser.buffer = coarser.owned;
        coarser.count = GroupsFor(finerCount);
        // Without a buffer no level is added, and the downward pass starts from the last one that
        // exists.
        if (!coarser.buffer)
            break;
        D3D11::StructuredBuffer* const sums = coarser.buffer;
        levels.push_back(std::move(coarser));
        SelectTechnique(shader, "CountElements");
        SetUint(shader, "NUMCELLS", finerCount);
        SetReadable(shader, "CELLCOUNTBUFFER", finer);
        SetWritable(shader, "RWCELLCOUNTBUFFER", sums);
        shader.Dispatch(ctx, GroupsFor(finerCount), 1, 1);
    }
    // Testing before the decrement lets the unsigned index reach 0 without wrapping. With two
    // levels, i = 1 scans the 64 sums by themselves, then i = 0 scans the 4096 cells with those
    // results as input.
    for (size_t i = levels.size(); i-- > 0;)
    {
        const bool coarsest = i + 1 == levels.size();
        SelectTechnique(shader, coarsest ? "GenerateCellAddresses0" : "GenerateCellAddresses");
        SetWritable(shader, "RWCELLCOUNTBUFFER", levels[i].buffer);
        SetReadable(shader, "CELLCOUNTBUFFER", coarsest ? nullptr : levels[i + 1].buffer);
        SetUint(shader, "NUMCELLS", levels[i].count);
        shader.Dispatch(ctx, GroupsFor(levels[i].count), 1, 1);
    }
    // No parameter may keep pointing at a coarser buffer once its lease ends with the resize
    // below.
    SetWritable(shader, "RWCELLCOUNTBUFFER", nullptr);
    SetReadable(shader, "CELLCOUNTBUFFER", nullptr);
    levels.resize(1);
}

} // namespace

ParticleDepthSort::ParticleDepthSort() = default;

// The effect is fetched on first use, hence the mutable member. If the services are absent the
// next call tries again, but after Release it is not fetched any more.
BaseShader* ParticleDepthSort::OwnShader() const
{
    RenderServices* services = RenderServices::Current();
    if (!m_shader && !m_released && services)
        m_shader = services->SharedEffect("ParticleDepthSort/depthSortShader", kShaderName,
                                           EmbeddedEffectText::kParticleDepthSortShaderSource);
    return m_shader.Get();
}

ParticleDepthSort::~ParticleDepthSort()
{
    Release();
}

void ParticleDepthSort::Release()
{
    // Nothing sets this back, so a released sort can run only with a replacement effect.
    m_released = true;
    m_shader.Reset();
    ReleaseIndices();
    m_drawArguments = nullptr;
}

void ParticleDepthSort::ReleaseIndices()
{
    m_sortedIndices.Reset();
}

// An inclusive sum counts each cell itself: 2, 0, 3 becomes 2, 2, 5. The buffer must hold
// m_numCells entries and is overwritten with the result.
void ParticleDepthSort::PrefixSum(RenderContext& ctx, D3D11::StructuredBuffer* cellCounts)
{
    BaseShader* shader = GetShader();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!shader || !cache || !cellCounts || !HasScanTechniques(*shader))
        return;
    std::vector<Level> levels;
    // The empty lease keeps the caller's buffer out of the scan's ownership.
    levels.push_back({cellCounts, m_numCells, {}});
    ScanLevels(ctx, *shader, *cache, levels);
    SetUint(*shader, "NUMCELLS", m_numCells);
    // ScanLevels ends by clearing this parameter, so it is set again for the caller's next passes.
    SetReadable(*shader, "CELLCOUNTBUFFER", cellCounts);
}

D3D11::StructuredBuffer* ParticleDepthSort::Sort(RenderContext& ctx, ParticleBufferSet& buffers, float farPlane,
                                                 float nearPlane)
{
    BaseShader* shader = GetShader();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!shader || !cache || !buffers.m_positionLife || buffers.m_capacity == 0)
        return m_sortedIndices;
    // From here the previous result is gone: a pointer returned by an earlier Sort must no longer
    // be used.
    ReleaseIndices();
    // The arguments are made once and kept between sorts; a failed creation is tried again at the
    // next one.
    if (!m_drawArguments)
    {
        auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
        if (arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDrawInstanced, nullptr))
            m_drawArguments = std::move(arguments);
    }

    // The key is the z of (z_view - near) / (far - near): the view position
    // through the inverse of "scale z by far - near, then add near".
    Core::Matrix depthRange;
    depthRange.SetIdentity();
    // The planes must differ, since equal ones make this scale 0 and the matrix has no inverse.
    // With far 0 and near 50, a view z of 50 gives key 0 and a view z of 0 gives key 1.
    depthRange.m[2][2] = farPlane - nearPlane;
    depthRange.m[3][2] = nearPlane;
    Core::Matrix inverseRange;
    inverseRange.Invert(depthRange, false);
    const Core::Matrix sortTransform = buffers.m_worldMatrix * ctx.m_view * inverseRange;

    ComputeProfileLabel label("DepthSort");
    const uint32_t capacity = buffers.m_capacity;
    shader->SetMatrixParam("SORTTRANSFORM", sortTransform);
    SetReadable(*shader, "POSITIONLIFEBUFFER", buffers.m_positionLife);
    SetReadable(*shader, "PREVIOUSPOSITIONLIFEBUFFER", buffers.m_previousPositionLife);
    SetReadable(*shader, "VELOCITYTIMEBUFFER", buffers.m_velocityTime);
    SetReadable(*shader, "PROPERTYBUFFER", buffers.m_property);
    SetReadable(*shader, "COLOURBUFFER", buffers.m_colour);
    if (D3D11::ShaderParam* materials = shader->GetParamByName("ParticleMaterialBuffer"))
        materials->Set(buffers.m_materialBuffer.Get());
    SetUint(*shader, "NUMCELLS", m_numCells);
    SetUint(*shader, "NUMPARTICLES", capacity);

    D3D11::StructuredBufferLease counts =
        cache->LeaseStructuredBuffer(m_numCells, ShaderStructures::kWordBytes, false, false);
    if (!counts)
        return nullptr;
    // Counting has to start from zero, or old values would shift the sums of all later cells.
    counts->ClearUAVUint(0);
    if (SelectTechnique(*shader, "GenerateCellCounts"))
    {
        SetWritable(*shader, "RWCELLCOUNTBUFFER", counts);
        DispatchPerParticle(ctx, *shader, capacity);
        // Direct3D 11 does not let a buffer be bound for writing and reading at once, and the next
        // passes read the counts.
        SetWritable(*shader, "RWCELLCOUNTBUFFER", nullptr);
    }
    if (HasScanTechniques(*shader))
    {
        std::vector<Level> levels;
        levels.push_back({counts, m_numCells, {}});
        ScanLevels(ctx, *shader, *cache, levels);
        SetUint(*shader, "NUMCELLS", m_numCells);
    }
    // The last entry of the inclusive sum is the total of all cells: 5 in a scan of 2, 0, 3.
    SetReadable(*shader, "CELLCOUNTBUFFER", counts);

    // If the arguments are missing only this pass is skipped; the indices are still built.
    if (m_drawArguments && SelectTechnique(*shader, "GenerateRenderDispatchCall"))
    {
        SetWritable(*shader, "RWDRAWCALLBUFFER", m_drawArguments->GetWritableBuffer());
        shader->Dispatch(ctx, 1, 1, 1);
        SetWritable(*shader, "RWDRAWCALLBUFFER", nullptr);
        m_drawArguments->UpdateCountBuffer(nullptr);
    }

    // One word per particle plus one per cell: 10000 particles and 4096 cells take 14096 words.
    m_sortedIndices = cache->LeaseStructuredBuffer(capacity + m_numCells, ShaderStructures::kWordBytes, false, false);
    if (m_sortedIndices)
    {
        m_sortedIndices->ClearUAVUint(0);
        if (SelectTechnique(*shader, "GenerateCellIndices"))
        {
            SetWritable(*shader, "RWSORTEDINDEXBUFFER", m_sortedIndices);
            DispatchPerParticle(ctx, *shader, capacity);
            SetWritable(*shader, "RWSORTEDINDEXBUFFER", nullptr);
        }
    }
    // The effect lets go of the counts before their lease is given back.
    SetReadable(*shader, "CELLCOUNTBUFFER", nullptr);
    counts.Reset();
    return m_sortedIndices;
}

} // namespace Halvenmark::Fwd
