/*
 * Builds a sparse voxel list and a quadtree of address records for each depth slice of an object,
 * on the GPU. Generate renders the meshes into a stack of slices at a time; RenderStack then has
 * CompactSlice reduce each slice to exact-sized lists, and PackResults joins these into one voxel
 * buffer and one record buffer, with the slice roots at the front of the latter. The running
 * totals m_voxelCount and m_addressCount give each slice its base offsets during compaction, so
 * packing has to go through the slices in the same ascending order.
 */
#include "Fwd/GlobalIllumination/VoxelGenerator.h"

#include <algorithm>
#include <utility>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/ObjectSDFVolume.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderMesh.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/ObjectLayer.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kVoxelGeneratorShader;
extern const size_t kVoxelGeneratorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace VoxelGeneratorDetail {

using Format = Platform::Gpu::Format;

// Shared by every generator of the device; the last to let go forgets them.
constexpr const char* kShaderKey = "VoxelGenerator/shader";
constexpr const char* kQuadKey = "VoxelGenerator/quad";
// Four 32-bit words, 16 bytes, size both the count buffer and its staging twin, since CopyResource
// needs matching sizes. ReadCount uses the first word.
constexpr uint32_t kCountWords = 4;
// A slice's address records never outnumber twice its cells (a quadtree's
// inner nodes are a third of its leaves).
constexpr uint32_t kRecordsPerCell = 2;

BaseGeometry* MakeQuad()
{
    return CreateQuadGeometry(false, false, false);
}

void BindWritable(BaseShader& shader, const char* semantic, D3D11::StructuredBuffer* buffer)
{
    SetWritable(shader, semantic, buffer);
}

Platform::Gpu::Viewport FullViewport(uint32_t width, uint32_t height)
{
    Platform::Gpu::Viewport viewport;
    viewport.width = float(width);
    viewport.height = float(height);
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    return viewport;
}

// True means one entry is on the stack and the caller owes a PopTargets; after false there is
// nothing to pop. The viewport is given explicitly because CompactLevels draws into levels smaller
// than the grid.
bool PushTargets(D3D11::RenderTarget* target, D3D11::DepthStencil* depth, uint32_t width, uint32_t height)
{
    RenderServices* services = RenderServices::Current();
    if (!target || !services)
        return false;
    D3D11::RenderTarget* const targets[1] = {target};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    if (!stack.Push(targets, 1, depth, false))
        return false;
    (void)stack.SetViewport(FullViewport(width, height));
    return true;
}

void PopTargets()
{
    if (RenderServices* services = RenderServices::Current())
        (void)services->TargetStack().Pop();
}

void ClearTarget(Platform::Gpu::DeviceContext& context, D3D11::RenderTarget* target, float value)
{
    // A missing target or view is passed over; the one value goes to all four channels.
    if (target && target->m_renderTargetView)
    {
        const float colour[4] = {value, value, value, value};
        context.ClearRenderTargetView(target->m_renderTargetView.Get(), colour);
    }
}

// The first `count` elements of `source` into a new exact-sized buffer.
D3D11::StructuredBufferLease CopyPrefix(D3D11::RenderTargetCache& cache, D3D11::StructuredBuffer& source,
                                        uint32_t count)
{
    D3D11::StructuredBufferLease copy = cache.LeaseStructuredBuffer(count, source.m_elementSize, false, false);
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!copy || !context)
        return {};
    // A buffer's box is measured in bytes along x, with the right edge excluded: 10 elements of 8
    // bytes copy bytes 0 to 79. With a bottom of 0 the box would be empty and nothing would be
    // copied.
    Platform::Gpu::Box box;
    box.right = count * source.m_elementSize;
    box.bottom = 1;
    context->CopySubresourceRegion(copy->m_buffer.Get(), 0, 0, 0, 0, source.m_buffer.Get(), 0, &box);
    return copy;
}

} // namespace VoxelGeneratorDetail

using namespace VoxelGeneratorDetail;

VoxelGenerator::VoxelGenerator()
{
    if (RenderServices* services = RenderServices::Current())
    {
        m_shader = services->SharedBuiltInEffect(kShaderKey, EmbeddedEffectBlob::kVoxelGeneratorShader,
                                                 EmbeddedEffectBlob::kVoxelGeneratorShaderSize);
        m_quad = services->Shared<BaseGeometry>(kQuadKey, MakeQuad);
    }
    // Each buffer is kept only if its creation succeeded, so Generate can take a non-null pointer
    // as usable. Two are needed because the GPU writes the count into the first and the CPU reads
    // it from the staging copy.
    auto counts = Core::MakeRefAdopted(new D3D11::RawBuffer);
    if (counts->Create(kCountWords * 4, true, false))
        m_countBuffer = counts;
    auto readBack = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (readBack->CreateStaging(kCountWords, 4))
        m_readBackBuffer = readBack;
}

VoxelGenerator::~VoxelGenerator()
{
    Release();
}

// Counts the halvings down to 1, both ends included: 8 gives 4 levels (8, 4, 2, 1), 5 gives 3 (5,
// 2, 1) and 0 gives none.
uint32_t VoxelGenerator::LevelCount(uint32_t width)
{
    uint32_t levels = 0;
    for (uint32_t size = width; size > 0; size >>= 1)
        ++levels;
    return levels;
}

// Drops the buffers alone; sizes and counts stay as they are until Generate sets them anew.
void VoxelGenerator::ReleaseResults()
{
    m_voxelBuffer.Reset();
    m_cellAddressBuffer.Reset();
    m_sliceRootTable.Reset();
}

// With the shader gone, a later Generate still stores its sizes and zero counts but builds
// nothing.
void VoxelGenerator::Release()
{
    ReleaseResults();
    m_quad.Reset();
    m_shader.Reset();
    m_countBuffer = nullptr;
    m_readBackBuffer = nullptr;
}

void VoxelGenerator::BindGridParameters(float margin)
{
    // Generate calls this after its checks, because the object is dereferenced here and the three
    // sizes serve as divisors. A depth of 32 gives an inverse of 0.03125.
    const float low[3] = {m_object->m_boundsMin.x, m_object->m_boundsMin.y, m_object->m_boundsMin.z};
    const float high[3] = {m_object->m_boundsMax.x, m_object->m_boundsMax.y, m_object->m_boundsMax.z};
    m_sdfTransform = ObjectSDFVolume::ComputeSDFTransform(low, high, margin);
    BaseShader& shader = *m_shader;
    shader.SetParam("SDFTRANSFORM", m_sdfTransform);
    SetInt(shader, "SLICECOUNT", int32_t(m_depth));
    shader.SetParam("SDFSIZE", Core::Vector3(float(m_width), float(m_height), float(m_depth)));
    shader.SetParam("INVSDFSIZE", Core::Vector3(1.0f / float(m_width), 1.0f / float(m_height), 1.0f / float(m_depth)));
    SetInt(shader, "SDFWIDTH", int32_t(m_width));
    SetInt(shader, "SDFHEIGHT", int32_t(m_height));
    SetInt(shader, "SDFDEPTH", int32_t(m_depth));
}

void VoxelGenerator::Generate(RenderContext& ctx, HalvenmarkResource::ObjectLayer* object, uint32_t width,
                              uint32_t height, uint32_t depth, float margin)
{
    // The old results go first, so a return at one of the checks below cannot leave buffers of an
    // earlier object beside the new sizes.
    ReleaseResults();
    m_stacksRendered = 0;
    m_sliceVoxelCounts.clear();
    m_sliceRecordCounts.clear();
    m_voxelCount = 0;
    m_addressCount = 0;
    // The sizes are kept whatever is built: an owner compares them with its
    // own to decide on a rebuild.
    m_width = m_height = std::max(width, height);
    m_depth = depth;
    m_object = object;
    // The grid is square in width and height, taking the larger of the two, so one level count
    // serves both axes: 60 by 100 becomes 100 by 100, with 7 levels.
    m_numLevels = LevelCount(m_width);
    if (!m_shader)
        return;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    // A side of 0 has no cells (and no pyramid); the 16-bit fields of a voxel
    // entry bound the others.
    if (!object || !cache || !context || !m_countBuffer || !m_readBackBuffer || m_width == 0 || m_depth == 0 ||
        m_width > kMaxSide || m_depth > kMaxSide)
        return;
    BindGridParameters(margin);

    // One pair of target arrays serves the whole depth: RenderStack clears and refills it for each
    // run of kStackSlices slices, so its size does not grow with the depth.
    D3D11::TextureArrayLease stack = cache->LeaseTextureArray(m_width, m_height, kStackSlices, Format::R32_Float,
                                                              Format::R32_Float, false, 1, false, 0, 0);
    D3D11::TextureArrayLease depthStack =
        cache->LeaseDepthTextureArray(m_width, m_height, kStackSlices, Format::D24_Unorm_S8_Uint,
                                      Format::R24_Unorm_X8_Typeless, Format::R24G8_Typeless, false, 1);
    m_sliceRootTable = cache->LeaseStructuredBuffer(m_depth, kRecordBytes, false, false);
    if (!stack || !depthStack || !m_sliceRootTable)
    {
        ReleaseResults();
        return;
    }
    // A slice that turns out empty never writes its root, which then still reads as kEmptyCell.
    m_sliceRootTable->ClearUAVUint(kEmptyCell);
    // Record addresses start after the roots, which PackResults puts first: with a depth of 64,
    // the first slice's records begin at address 64.
    m_addressCount = m_depth;

    // One entry for each slice, by its index. Slices that are not built keep an empty entry, so
    // PackResults still stores a zero count for them.
    std::vector<SliceLists> slices(m_depth);
    if (m_shader->GetTechniqueByName("RenderGeometry"))
    {
        for (uint32_t first = 0; first < m_depth; first += kStackSlices)
            RenderStack(ctx, *stack, *depthStack, first, slices);
    }
    PackResults(slices);
    DeferredOutputSteps::SetView(m_shader.Get(), "SLICETEXTURE", nullptr);
    // The shared effect and quad may go before another draw replaces the
    // layout and streams they left bound.
    BaseGeometry::UnbindAll();
}

void VoxelGenerator::RenderStack(RenderContext& ctx, D3D11::TextureArray& stack, D3D11::TextureArray& depthStack,
                                 uint32_t first, std::vector<SliceLists>& slices)
{
    // Dereferenced without a test: Generate has checked the context, the shader and the object
    // before it comes here.
    Platform::Gpu::DeviceContext& context = *D3D11::GpuContext();
    BaseShader& shader = *m_shader;
    {
        ComputeProfileLabel label("VoxelGeneratorRenderGeometry", this);
        ClearTarget(context, stack.m_renderTarget.Get(), kClearDistance);
        if (depthStack.m_depthStencilView)
            context.ClearDepthStencilView(depthStack.m_depthStencilView.Get(),
                                          Platform::Gpu::ClearFlag::Depth | Platform::Gpu::ClearFlag::Stencil, 1.0f,
                                          0);
        // If the targets are refused, the whole stack is skipped and its slices keep their empty
        // lists.
        if (!PushTargets(stack.m_renderTarget.Get(), depthStack.m_depthStencil.Get(), m_width, m_height))
            return;
        // While drawing, SLICEOFFSET holds the stack's first slice in the grid; in the loop below
        // it holds a slice's index inside the stack.
        SetInt(shader, "SLICEOFFSET", int32_t(first));
        SetInt(shader, "DEPTHSLICE", int32_t(first));
        m_object->BindToRenderContext(&ctx);
        for (HalvenmarkResource::Mesh* resourceMesh : m_object->m_meshes)
        {
            // The technique is chosen again for each mesh: a draw may leave
            // another selected.
            if (auto* mesh = dynamic_cast<RenderMesh*>(resourceMesh);
                mesh && SelectTechnique(shader, "RenderGeometry"))
                mesh->Render(&shader, ctx);
        }
        PopTargets();
        ++m_stacksRendered;
    }
    // Set after the targets are popped, since D3D11 does not let a resource be bound as output and
    // as shader input at once.
    DeferredOutputSteps::SetView(&shader, "SLICETEXTURE", stack.m_textureView.Get());
    // The second test matters for the last stack, which runs past the end when the depth is no
    // multiple of kStackSlices.
    for (uint32_t j = 0; j < kStackSlices && first + j < m_depth; ++j)
    {
        SetInt(shader, "SLICEOFFSET", int32_t(j));
        SetInt(shader, "DEPTHSLICE", int32_t(first + j));
        // CompactSlice moves the running totals on, so these calls must go in ascending slice
        // order.
        slices[first + j] = CompactSlice(ctx, first + j);
    }
    DeferredOutputSteps::SetView(&shader, "SLICETEXTURE", nullptr);
}

// Brings the buffer's hidden counter to the CPU in two copies, through the raw count buffer and
// the staging buffer. Without a context, or if the lock yields no data, the result is 0, which
// CompactSlice takes as an empty list.
uint32_t VoxelGenerator::ReadCount(D3D11::StructuredBuffer& buffer)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!context)
        return 0;
    buffer.CopyCountTo(m_countBuffer.Get());
    context->CopyResource(m_readBackBuffer->m_buffer.Get(), m_countBuffer->m_buffer.Get());
    const auto* words = static_cast<const uint32_t*>(m_readBackBuffer->LockRead(true));
    const uint32_t count = words ? words[0] : 0;
    m_readBackBuffer->Unlock();
    return count;
}

bool VoxelGenerator::CompactLevel0(RenderContext& ctx, D3D11::Texture& cells)
{
    D3D11::RenderTarget* level0 = cells.m_levelRenderTargetViews.empty() ? nullptr
                                                                          : cells.m_levelRenderTargetViews[0].Get();
    if (!level0 || !SelectTechnique(*m_shader, "CompactCellsInLevel0"))
        return false;
    // The integer target takes 1.0 as the whole number 1, the same value that CompactLevels clears
    // the drawn levels above to.
    ClearTarget(*D3D11::GpuContext(), level0, 1.0f);
    if (!PushTargets(level0, nullptr, m_width, m_height))
        return false;
    (void)m_quad->Draw(ctx, m_shader.Get());
    PopTargets();
    return true;
}

// Builds each level from the one below, so level 0 must be filled and the record buffer and its
// offset bound beforehand. For a width of 8, levels 1 and 2 are drawn at sides 4 and 2, and level
// 3 is dispatched into the root table. A width of 1 has no level above 0 and the loop does not
// run.
void VoxelGenerator::CompactLevels(RenderContext& ctx, D3D11::Texture& cells)
{
    BaseShader& shader = *m_shader;
    for (uint32_t j = 1; j < m_numLevels; ++j)
    {
        DeferredOutputSteps::SetView(&shader, "CELLINDEXBUFFER", cells.m_levelShaderViews[j - 1].Get());
        if (j == m_numLevels - 1)
        {
            // The top level's one cell is the slice's root record.
            BindWritable(shader, "RWCELLADDRESSBUFFER", m_sliceRootTable.Get());
            // A single group is enough for one cell. The root table may take the record buffer's
            // slot here because no further level follows.
            if (SelectTechnique(shader, "CompactCellsInLevelLast"))
                DispatchOnImmediateContext(shader, 1, 1, 1);
            continue;
        }
        D3D11::RenderTarget* level = cells.m_levelRenderTargetViews[j].Get();
        const uint32_t side = std::max(1u, m_width >> j);
        ClearTarget(*D3D11::GpuContext(), level, 1.0f);
        // The technique is tried before the push, so a missing one leaves nothing on the target
        // stack.
        if (SelectTechnique(shader, "CompactCellsInLevel") && PushTargets(level, nullptr, side, side))
        {
            (void)m_quad->Draw(ctx, &shader);
            PopTargets();
        }
    }
    DeferredOutputSteps::SetView(&shader, "CELLINDEXBUFFER", nullptr);
}

// Compacts the slice now bound as SLICETEXTURE in two phases: level 0 fills the voxel list, then
// the upper levels fill the record list. Each goes into a scratch buffer of worst-case size, has
// its counter read back and is copied to an exact-sized buffer. An early return gives empty lists
// and leaves the running totals untouched.
VoxelGenerator::SliceLists VoxelGenerator::CompactSlice(RenderContext& ctx, uint32_t slice)
{
    SliceLists lists;
    m_numLevels = LevelCount(m_width);
    BaseShader* shader = m_shader.Get();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!shader || !cache || m_numLevels == 0 || !shader->GetTechniqueByName("CompactCellsInLevel0") ||
        !shader->GetTechniqueByName("CompactCellsInLevel") || !shader->GetTechniqueByName("CompactCellsInLevelLast"))
        return lists;
    ComputeProfileLabel label("VoxelGeneratorCompactSlice", this);
    // The worst case is a slice with every cell filled.
    const uint32_t cellCount = m_width * m_height;
    D3D11::StructuredBufferLease voxels = cache->LeaseStructuredBuffer(cellCount, kVoxelBytes, false, true);
    D3D11::TextureLease cells =
        cache->LeaseTexture(m_width, m_height, Format::R32_Uint, Format::R32_Uint, m_numLevels, false, Format::R32_Uint);
    // Shader views matter only with more than one level, as a level's view is bound to build the
    // level above it.
    if (!voxels || !cells || cells->m_levelRenderTargetViews.size() < m_numLevels ||
        (m_numLevels > 1 && cells->m_levelShaderViews.size() < m_numLevels))
        return lists;

    // The counter has to start at 0 for this slice, as the count read back below sizes the copy.
    voxels->ResetCounter();
    BindWritable(*shader, "RWVOXELBUFFER", voxels);
    SetInt(*shader, "DEPTHSLICE", int32_t(slice));
    // Voxels of earlier slices come first in the packed buffer: after slices with 5 and 3 voxels,
    // this one gets offset 8.
    SetUint(*shader, "ADDRESSOFFSET", m_voxelCount);
    const bool drawn = CompactLevel0(ctx, *cells);
    BindWritable(*shader, "RWVOXELBUFFER", nullptr);
    // The minimum keeps the copy within the scratch buffer, even if the counter has run past its
    // size.
    const uint32_t n = drawn ? std::min(ReadCount(*voxels), cellCount) : 0;
    if (n == 0)
        return lists;
    lists.m_voxels = CopyPrefix(*cache, *voxels, n);
    lists.m_voxelCount = lists.m_voxels ? n : 0;
    // The large voxel scratch goes back before the record scratch is leased, so the two are not
    // held together.
    voxels.Reset();

    D3D11::StructuredBufferLease records =
        cache->LeaseStructuredBuffer(cellCount * kRecordsPerCell, kRecordBytes, false, true);
    uint32_t m = 0;
    if (records)
    {
        records->ClearUAVUint(kUnwrittenRecord);
        records->ResetCounter();
        BindWritable(*shader, "RWCELLADDRESSBUFFER", records);
        // The offset counts the roots too: with a depth of 64 and 10 records from earlier slices
        // it is 74.
        SetUint(*shader, "ADDRESSOFFSET", m_addressCount);
        CompactLevels(ctx, *cells);
        BindWritable(*shader, "RWCELLADDRESSBUFFER", nullptr);
        m = std::min(ReadCount(*records), cellCount * kRecordsPerCell);
        if (m > 0)
        {
            lists.m_records = CopyPrefix(*cache, *records, m);
            lists.m_recordCount = lists.m_records ? m : 0;
        }
    }
    // The totals move last, and by the counts really kept, because both offsets above had to be
    // those from before this slice.
    m_addressCount += lists.m_recordCount;
    m_voxelCount += lists.m_voxelCount;
    return lists;
}

void VoxelGenerator::PackResults(std::vector<SliceLists>& slices)
{
    // The counts are stored ahead of any early return, so both vectors end up with one entry for
    // each slice.
    for (const SliceLists& lists : slices)
    {
        m_sliceVoxelCounts.push_back(lists.m_voxelCount);
        m_sliceRecordCounts.push_back(lists.m_recordCount);
    }
    if (m_voxelCount == 0)
        return;
    D3D11::RenderTargetCache* cache = RenderCache();
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!cache || !context)
        return;
    m_voxelBuffer = cache->LeaseStructuredBuffer(m_voxelCount, kVoxelBytes, false, false);
    m_cellAddressBuffer = cache->LeaseStructuredBuffer(m_addressCount, kRecordBytes, false, false);
    if (!m_voxelBuffer || !m_cellAddressBuffer)
    {
        ReleaseResults();
        return;
    }
    // Entries that no copy below reaches read as empty cells.
    m_cellAddressBuffer->ClearUAVUint(kEmptyCell);
    Platform::Gpu::Box roots;
    // The root table fills the first m_depth records, so a slice's root is found at the slice's
    // own index.
    roots.right = m_depth * kRecordBytes;
    roots.bottom = 1;
    context->CopySubresourceRegion(m_cellAddressBuffer->m_buffer.Get(), 0, 0, 0, 0,
                                   m_sliceRootTable->m_buffer.Get(), 0, &roots);

    BaseShader& shader = *m_shader;
    // Both techniques are required before anything is copied; with one missing, the loop does not
    // run.
    const bool canCopy = shader.GetTechniqueByName("CopyIndexBuffers") && shader.GetTechniqueByName("CompileVoxelBuffers");
    ComputeProfileLabel label("VoxelGeneratorCompileBuffers", this);
    BindWritable(shader, "RWVOXELBUFFER", m_voxelBuffer);
    BindWritable(shader, "RWCELLADDRESSBUFFER", m_cellAddressBuffer);
    // These two repeat the offsets CompactSlice handed to the shader: voxels from 0, records from
    // m_depth. With a depth of 64 and 10 records in slice 0, the records of slice 1 go to 74.
    uint32_t voxelsPlaced = 0;
    uint32_t recordsPlaced = m_depth;
    for (uint32_t k = 0; k < slices.size() && canCopy; ++k)
    {
        SliceLists& lists = slices[k];
        SetInt(shader, "DEPTHSLICE", int32_t(k));
        // A slice with voxels but no records (a one-cell grid) still places
        // its voxels.
        if (lists.m_voxels)
        {
            SetUint(shader, "VOXELOFFSET", voxelsPlaced);
            SetReadable(shader, "VOXELBUFFER", lists.m_voxels);
            SelectTechnique(shader, "CompileVoxelBuffers");
            DispatchOnImmediateContext(shader, ComputeGroups(lists.m_voxelCount), 1, 1);
            voxelsPlaced += lists.m_voxelCount;
        }
        if (lists.m_records)
        {
            // In this copy VOXELOFFSET carries the destination of the records, not of voxels; the
            // source is read from its start.
            SetUint(shader, "VOXELOFFSET", recordsPlaced);
            SetUint(shader, "SOURCEOFFSET", 0);
            SetUint(shader, "ADDRESSOFFSET", 0);
            SetUint(shader, "NUMELEMENTSTOCOPY", lists.m_recordCount);
            SetReadable(shader, "CELLADDRESSBUFFER", lists.m_records);
            SelectTechnique(shader, "CopyIndexBuffers");
            DispatchOnImmediateContext(shader, ComputeGroups(lists.m_recordCount), 1, 1);
            recordsPlaced += lists.m_recordCount;
        }
        // Each slice's lists are let go once copied, so memory falls as the packing goes on.
        lists.m_voxels.Reset();
        lists.m_records.Reset();
    }
    // The slots are emptied so that the shared effect does not hold on to these buffers, and the
    // results can be bound for reading elsewhere.
    SetReadable(shader, "VOXELBUFFER", nullptr);
    SetReadable(shader, "CELLADDRESSBUFFER", nullptr);
    BindWritable(shader, "RWVOXELBUFFER", nullptr);
    BindWritable(shader, "RWCELLADDRESSBUFFER", nullptr);
}

} // namespace Halvenmark::Fwd
