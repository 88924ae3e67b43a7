#include "Fwd/Render/GPUSort.h"

#include <utility>

#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kGPUSortShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kGroupSize = 64;
// Levels are added while the finest so far needs more than one group of
// groups; 16,384 cells give levels of 16,384, 256 and 4 counts.
constexpr uint32_t kCoarsestLevelLimit = 128;
// What a new level holds before it is counted into, so that a word the
// counting pass missed stands out.
constexpr uint32_t kUnwrittenLevelWord = 0xD15EA5EDu;
constexpr uint32_t kWordSize = 4;

constexpr const char* kSortShaderKey = "GPUSort/sortShader";

uint32_t GroupsFor(uint32_t count)
{
    return (count + kGroupSize - 1) / kGroupSize;
}

struct Level
{
    D3D11::StructuredBufferLease buffer;
    uint32_t count = 0;
};

// The levels of one sort, on the stack: each is a 64th of the one below, so
// eight hold any 32-bit cell count, and a sort allocates nothing.
class LevelList
{
public:
    static constexpr size_t kCapacity = 8;
    bool push_back(Level&& level)
    {
        if (m_size == kCapacity)
            return false;
        m_levels[m_size++] = std::move(level);
        return true;
    }
    Level& back() { return m_levels[m_size - 1]; }
    Level& operator[](size_t i) { return m_levels[i]; }
    size_t size() const { return m_size; }

private:
    Level m_levels[kCapacity];
    size_t m_size = 0;
};

// Counts of each group of 64 cells, level by level, until a level is small
// enough to be one group's prefix sum. False when a buffer is missing.
bool BuildCoarserLevels(const RenderContext& ctx, BaseShader& shader, D3D11::RenderTargetCache& cache,
                        LevelList& levels)
{
    while (levels.back().count >= kCoarsestLevelLimit)
    {
        const uint32_t finerCount = levels.back().count;
        Level coarser{cache.LeaseStructuredBuffer(GroupsFor(finerCount), kWordSize, false, false),
                      GroupsFor(finerCount)};
        if (!coarser.buffer)
            return false;
        coarser.buffer->ClearUAVUint(kUnwrittenLevelWord);
        if (!levels.push_back(std::move(coarser)))
            return false;
        const Level& finer = levels[levels.size() - 2];
        SelectTechnique(shader, "CountElements");
        SetUint(shader, "NUMCELLS", finer.count);
        SetReadable(shader, "CELLCOUNTBUFFER", finer.buffer);
        SetWritable(shader, "RWCELLCOUNTBUFFER", levels.back().buffer);
        shader.Dispatch(ctx, GroupsFor(finer.count), 1, 1);
    }
    return true;
}

// From the coarsest level down, each level becomes inclusive prefix sums,
// every group offset by the coarser level's sum of the groups before it.
// Coarser levels go back to the cache as soon as the level below is done.
void GenerateCellAddresses(BaseShader& shader, LevelList& levels)
{
    ComputeProfileLabel label("GPUSortGenerateCellAddresses");
    for (size_t i = levels.size(); i-- > 0;)
    {
        const bool coarsest = i + 1 == levels.size();
        SelectTechnique(shader, coarsest ? "GenerateCellAddresses0" : "GenerateCellAddresses");
        SetWritable(shader, "RWCELLCOUNTBUFFER", levels[i].buffer);
        SetReadable(shader, "CELLCOUNTBUFFER", coarsest ? nullptr : levels[i + 1].buffer.Get());
        SetUint(shader, "NUMCELLS", levels[i].count);
        DispatchOnImmediateContext(shader, GroupsFor(levels[i].count), 1, 1);
        if (!coarsest)
        {
            SetReadable(shader, "CELLCOUNTBUFFER", nullptr);
            levels[i + 1].buffer.Reset();
        }
    }
}

} // namespace

GPUSort::GPUSort()
{
    if (RenderServices* services = RenderServices::Current())
        m_defaultShader = services->SharedEffect(kSortShaderKey, kShaderName, EmbeddedEffectText::kGPUSortShaderSource);
}

GPUSort::~GPUSort()
{
    m_defaultShader.Reset();
}

BaseShader* GPUSort::GetShader() const
{
    return m_shader ? m_shader : m_defaultShader.Get();
}

D3D11::StructuredBuffer* GPUSort::Sort(const RenderContext& ctx, D3D11::StructuredBuffer* input)
{
    BaseShader* shader = GetShader();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!shader || !input || !cache)
        return nullptr;
    const uint32_t n = input->m_elementCount;
    const uint32_t groups = GroupsFor(n);

    ComputeProfileLabel label("GPUSort");
    SetReadable(*shader, "KEYVALUEBUFFER", input);
    SetUint(*shader, "NUMSORTELEMENTS", n);
    SetUint(*shader, "CELLBITSHIFT", m_cellBitShift);
    // The counting pass needs the cell count too: keys past the last cell
    // are dropped rather than counted outside the buffer.
    SetUint(*shader, "NUMCELLS", m_numCells);

    LevelList levels;
    (void)levels.push_back({cache->LeaseStructuredBuffer(m_numCells, kWordSize, false, false), m_numCells});
    D3D11::StructuredBuffer* level0 = levels[0].buffer;
    if (!level0)
        return nullptr;
    level0->ClearUAVUint(0);
    if (SelectTechnique(*shader, "GenerateCellCounts"))
    {
        SetWritable(*shader, "RWCELLCOUNTBUFFER", level0);
        shader->Dispatch(ctx, groups, 1, 1);
    }

    const bool addresses = shader->GetTechniqueByName("CountElements") &&
                           shader->GetTechniqueByName("GenerateCellAddresses") &&
                           shader->GetTechniqueByName("GenerateCellAddresses0");
    if (addresses)
    {
        if (BuildCoarserLevels(ctx, *shader, *cache, levels))
            GenerateCellAddresses(*shader, levels);
        for (size_t i = 1; i < levels.size(); ++i)
            levels[i].buffer.Reset();
        SetUint(*shader, "NUMCELLS", m_numCells);
        SetReadable(*shader, "CELLCOUNTBUFFER", level0);
    }

    D3D11::StructuredBufferLease cursor = cache->LeaseStructuredBuffer(m_numCells, kWordSize, false, false);
    // Handed to the caller locked, unless the sort could not run.
    D3D11::StructuredBuffer* output = cache->GetStructuredBuffer(n, input->m_elementSize, false, false);
    if (cursor && output)
    {
        cursor->ClearUAVUint(0);
        // Slots of dropped pairs must not show another sort's leftovers.
        output->ClearUAVUint(GPUSort::kNoKey);
        if (SelectTechnique(*shader, "GenerateCellIndices"))
        {
            SetUint(*shader, "NUMCELLS", m_numCells);
            SetReadable(*shader, "CELLOFFSETBUFFER", level0);
            SetWritable(*shader, "RWCELLCOUNTBUFFER", cursor);
            SetWritable(*shader, "RWKEYVALUEBUFFER", output);
            shader->Dispatch(ctx, groups, 1, 1);
        }
    }

    // Unbound so that the caller may read the output, and the buffers given
    // back are not left attached to the effect.
    SetWritable(*shader, "RWCELLCOUNTBUFFER", nullptr);
    SetWritable(*shader, "RWKEYVALUEBUFFER", nullptr);
    SetReadable(*shader, "CELLCOUNTBUFFER", nullptr);
    SetReadable(*shader, "CELLOFFSETBUFFER", nullptr);
    SetReadable(*shader, "KEYVALUEBUFFER", nullptr);
    const bool sorted = cursor;
    cursor.Reset();
    levels[0].buffer.Reset();
    if (!sorted && output)
    {
        D3D11::StructuredBufferLease unused(*cache, cache->m_structuredBuffers, output);
        return nullptr;
    }
    return output;
}

} // namespace Halvenmark::Fwd
