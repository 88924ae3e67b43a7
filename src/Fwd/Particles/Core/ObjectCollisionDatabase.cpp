/*
 * Gathers the triangles of the linked objects into one world-space buffer and, with compute
 * passes, builds a grid of triangle lists and a closest-point volume from it. Generate drives
 * three stages whose order matters: GatherTriangles fills the triangle and bounds buffers,
 * BuildGrid bins the triangles into cells, and BuildClosestPoints searches those cells. The stages
 * hand results on through the members and leave some shader inputs bound for the next stage.
 * m_triangleBuffer doubles as the sign that a finished database exists, so Generate releases the
 * buffers when a stage fails.
 */
#include "Fwd/Particles/Core/ObjectCollisionDatabase.h"

#include <algorithm>
#include <utility>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kObjectCollisionDatabaseShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

using Format = Platform::Gpu::Format;

// The key the database's effect is shared under.
constexpr const char* kSharedShaderKey = "ObjectCollisionDatabase/collisionShader";
// Divides cells into thread groups per axis. The sizes 32, 16 and 8 give 8, 4 and 2 groups with no
// remainder, and a new grid size has to keep that.
constexpr uint32_t kCellThreads = 4;
// Used for both the GPU counter and its staging copy, since CopyResource needs buffers of equal
// size.
constexpr uint32_t kCounterElements = 4;

void SetMatrix(BaseShader& shader, const char* semantic, const Core::Matrix& value)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(value);
}

void BindVolume(BaseShader& shader, const char* semantic, const D3D11::VolumeTexture* volume)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(volume ? volume->m_textureView.Get() : nullptr);
}

void BindWritableVolume(BaseShader& shader, const char* semantic, const D3D11::VolumeTexture* volume)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(volume ? volume->m_unorderedAccessView.Get() : nullptr, 0u);
}

D3D11::VolumeTextureLease Volume(uint32_t size, Format format, uint32_t levels)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache)
        return {};
    return cache->LeaseVolumeTexture(size, size, size, format, format, levels, true);
}

// The index-list entries the build asked for, read back once per build so
// that lists cut at the capacity are reported.
uint32_t ReadCounter(D3D11::StructuredBuffer& counter)
{
    // The GPU value reaches the CPU through a staging copy. Only the first word is used, and a
    // failure gives 0, which the caller takes as nothing having been cut.
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!context || !staging->CreateStaging(kCounterElements, 4))
        return 0;
    context->CopyResource(staging->m_buffer.Get(), counter.m_buffer.Get());
    const auto* words = static_cast<const uint32_t*>(staging->LockRead(true));
    const uint32_t value = words ? words[0] : 0;
    staging->Unlock();
    return value;
}

void CopyLevel(D3D11::VolumeTexture& destination, uint32_t level, D3D11::VolumeTexture& source)
{
    // A volume texture has a single array slice, so its subresource index is the mip level. The
    // passes write into one-level volumes, and this puts each result into its level of the full
    // chain; the null box copies the whole level.
    if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
        context->CopySubresourceRegion(destination.m_texture.Get(), level, 0, 0, 0, source.m_texture.Get(), 0,
                                       nullptr);
}

} // namespace

ObjectCollisionDatabase::ObjectCollisionDatabase()
{
    if (RenderServices* services = RenderServices::Current())
        m_sharedShader = services->SharedEffect(kSharedShaderKey, kShaderName,
                                                 EmbeddedEffectText::kObjectCollisionDatabaseShaderSource);
}

ObjectCollisionDatabase::~ObjectCollisionDatabase()
{
    ReleaseBuffers();
    // m_shader is a plain pointer, so it is cleared before the reference behind it is dropped; a
    // pointer to a different effect is left alone.
    if (m_shader == m_sharedShader.Get())
        m_shader = nullptr;
    m_sharedShader.Reset();
}

BaseShader* ObjectCollisionDatabase::GetSharedShader()
{
    RenderServices* services = RenderServices::Current();
    return services ? static_cast<BaseShader*>(services->SharedTable().Find(kSharedShaderKey)) : nullptr;
}

void ObjectCollisionDatabase::ReleaseBuffers()
{
    // m_numTriangles stays as it is; the empty triangle buffer alone is enough to make the next
    // Generate build.
    m_objectBoundsBuffer = nullptr;
    m_triangleBuffer = nullptr;
    m_triangleIndexBuffer = nullptr;
    m_triangleOffsetCountBuffer.Reset();
    m_closestPointBuffer.Reset();
}

uint32_t ObjectCollisionDatabase::Generate(RenderContext& ctx, const ObjectNodeInput& input, bool rebuild)
{
    if (rebuild)
        ReleaseBuffers();
    if (!m_shader)
        m_shader = m_sharedShader.Get();
    if (!m_shader)
        return 0;

    TriangleSource sources[kMaxGeometries];
    // Held in 64 bits and then capped at 44,739,157, the number of 48-byte records that fit in
    // 0x7FFFF000 bytes.
    uint64_t total = 0;
    const int32_t resolved = input.ResolveTriangleSources(ctx, sources, int32_t(kMaxGeometries), total);
    // The triangle buffer's size travels as a 32-bit element count.
    const uint32_t triangles = static_cast<uint32_t>(std::min<uint64_t>(total, 0x7FFFF000u / kTriangleBytes));

    // Only the total is compared, so with rebuild off, objects that move or deform at the same
    // count keep their old triangles in the database.
    if (triangles != m_numTriangles || resolved == 0 || triangles == 0)
        ReleaseBuffers();
    if (resolved == 0 || triangles == 0)
    {
        m_numTriangles = 0;
        return 0;
    }
    if (m_triangleBuffer)
        return triangles;

    ComputeProfileLabel label("GenerateCollisionDatabase");
    if (!GatherTriangles(ctx, sources, resolved, rebuild) || !BuildGrid(triangles) || !BuildClosestPoints())
    {
        ReleaseBuffers();
        m_numTriangles = 0;
        return 0;
    }
    m_gridSize = kGridSize;
    m_numTriangles = triangles;
    return triangles;
}

bool ObjectCollisionDatabase::GatherTriangles(RenderContext& ctx, const TriangleSource* sources, int32_t count,
                                              bool rebuild)
{
    BaseShader& shader = *m_shader;
    uint32_t total = 0;
    for (int32_t i = 0; i < count; ++i)
        total += sources[i].m_triangles;
    // The capacity is always above the total, in blocks of 1024: 150 triangles take 1024 records,
    // and 1024 take 2048. Users therefore have to go by m_numTriangles and not by the buffer's
    // size.
    m_triangleBuffer = MakeWritableBuffer(TriangleCapacity(total), kTriangleBytes);
    m_objectBoundsBuffer = MakeWritableBuffer(kBoundsEntries, 4);
    if (!m_triangleBuffer || !m_objectBoundsBuffer || !SelectTechnique(shader, "GatherTriangles"))
        return false;
    // The largest signed integer is the neutral start for a minimum. The maximum corner is stored
    // negated, so a minimum serves it too: a maximum of 2.5 is held as -2500.
    m_objectBoundsBuffer->ClearUAVUint(static_cast<uint32_t>(kEmptyBounds));
    SetWritable(shader, "RWTRIBUFFER", m_triangleBuffer.Get());
    SetWritable(shader, "RWOBJECTBOUNDSBUFFER", m_objectBoundsBuffer.Get());
    // A zero or negative time step is sent as 0.00001, so the shader gets a positive one.
    SetFloat(shader, "TIMEDELTA", ctx.m_timeStep > kMinTimeDelta ? ctx.m_timeStep : kMinTimeDelta);

    // Each source writes behind the ones before it: counts of 100, 0 and 50 give offsets 0 and
    // 100, the empty source being skipped before its buffers are touched.
    uint32_t offset = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const TriangleSource& source = sources[i];
        if (source.m_triangles == 0)
            continue;
        D3D11::StructuredBuffer* positions = source.m_desc.m_buffers[ObjectGeometryDesc::kPositionSlot];
        D3D11::StructuredBuffer* indices = source.m_desc.m_buffers[ObjectGeometryDesc::kIndexSlot];
        SetUint(shader, "TRIOFFSET", offset);
        SetReadable(shader, "POSITIONBUFFER", positions);
        SetReadable(shader, "INDEXBUFFER", indices);
        SetUint(shader, "POSITIONCOUNT", positions->m_elementCount);
        SetUint(shader, "INDEXCOUNT", indices->m_elementCount);
        SetUint(shader, "NUMTRIANGLES", source.m_triangles);
        SetMatrix(shader, "OBJWORLD", source.m_desc.m_worldMatrix);
        // Without a rebuild the result is kept for later frames, so both matrices are the same and
        // the object's movement adds nothing to velocities that would go stale.
        SetMatrix(shader, "OBJPREVWORLD", rebuild ? source.m_desc.m_previousWorldMatrix : source.m_desc.m_worldMatrix);
        DispatchOnImmediateContext(shader, ComputeGroups(source.m_triangles), 1, 1);
        offset += source.m_triangles;
    }
    SetReadable(shader, "POSITIONBUFFER", nullptr);
    SetReadable(shader, "INDEXBUFFER", nullptr);
    SetWritable(shader, "RWTRIBUFFER", nullptr);
    SetWritable(shader, "RWOBJECTBOUNDSBUFFER", nullptr);
    return true;
}

bool ObjectCollisionDatabase::BuildGrid(uint32_t total)
{
    BaseShader& shader = *m_shader;
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache)
        return false;
    SetUint(shader, "NUMTRIANGLES", total);
    // These two buffers stay bound past this function: BuildClosestPoints does not bind them
    // itself and clears them at its end.
    SetReadable(shader, "TRIBUFFER", m_triangleBuffer.Get());
    SetReadable(shader, "OBJECTBOUNDSBUFFER", m_objectBoundsBuffer.Get());
    SetUint(shader, "LEVELSIZE", kGridSize);
    SetUint(shader, "TRIANGLEINDEXCAPACITY", kTriangleIndexCapacity);

    D3D11::VolumeTextureLease counts = Volume(kGridSize, Format::R32_Uint, 1);
    m_triangleOffsetCountBuffer = Volume(kGridSize, Format::R32G32_Uint, 1);
    D3D11::StructuredBufferLease counter = cache->LeaseStructuredBuffer(kCounterElements, 4, false, false);
    m_triangleIndexBuffer = MakeWritableBuffer(kTriangleIndexCapacity, 4);
    const bool ready = counts && m_triangleOffsetCountBuffer && counter && m_triangleIndexBuffer;
    const uint32_t cellGroups = kGridSize / kCellThreads;
    if (ready)
    {
        counts->ClearUAVUint(0);
        BindWritableVolume(shader, "RWTRIANGLECOUNTBUFFER", counts);
        if (SelectTechnique(shader, "CountTriangles"))
            DispatchOnImmediateContext(shader, ComputeGroups(total), 1, 1);
        BindWritableVolume(shader, "RWTRIANGLECOUNTBUFFER", nullptr);

        // Turns the finished counts into a pair per cell; a cell holding (40, 3) owns entries 40
        // to 42 of the shared index list.
        counter->ClearUAVUint(0);
        BindVolume(shader, "TRIANGLECOUNTBUFFER", counts);
        BindWritableVolume(shader, "RWTRIANGLEOFFSETCOUNTBUFFER", m_triangleOffsetCountBuffer);
        SetWritable(shader, "RWCOUNTERBUFFER", counter);
        if (SelectTechnique(shader, "GenerateOffsets"))
            DispatchOnImmediateContext(shader, cellGroups, cellGroups, cellGroups);
        BindVolume(shader, "TRIANGLECOUNTBUFFER", nullptr);
        BindWritableVolume(shader, "RWTRIANGLEOFFSETCOUNTBUFFER", nullptr);
        SetWritable(shader, "RWCOUNTERBUFFER", nullptr);

        // The triangles are walked a second time to fill the lists. The count volume can restart
        // from zero to number the entries within each cell, because the first counts now live in
        // the offset volume.
        counts->ClearUAVUint(0);
        BindWritableVolume(shader, "RWTRIANGLECOUNTBUFFER", counts);
        BindVolume(shader, "TRIANGLEOFFSETCOUNTBUFFER", m_triangleOffsetCountBuffer);
        SetWritable(shader, "RWTRIANGLEBUFFER", m_triangleIndexBuffer.Get());
        if (SelectTechnique(shader, "AssignTriangles"))
            DispatchOnImmediateContext(shader, ComputeGroups(total), 1, 1);
        BindWritableVolume(shader, "RWTRIANGLECOUNTBUFFER", nullptr);
        BindVolume(shader, "TRIANGLEOFFSETCOUNTBUFFER", nullptr);
        SetWritable(shader, "RWTRIANGLEBUFFER", nullptr);

        m_requiredIndexEntries = ReadCounter(*counter);
        // An overfull list only gives a warning, and the build still succeeds. The 1,048,576
        // entries allow 32 per cell on average over the 32,768 cells.
        if (m_requiredIndexEntries > kTriangleIndexCapacity)
            HM_REPORT(Core::Warning, "collision database index list full")
                << "The collision database needs " << m_requiredIndexEntries << " cell entries but holds "
                << kTriangleIndexCapacity << "; the cells past them list fewer triangles";
    }
    counts.Reset();
    counter.Reset();
    return ready;
}

bool ObjectCollisionDatabase::BuildClosestPoints()
{
    BaseShader& shader = *m_shader;
    m_closestPointBuffer = Volume(kGridSize, Format::R32G32B32A32_Float, kClosestPointLevels);
    if (!m_closestPointBuffer)
        return false;
    D3D11::VolumeTextureLease finer = Volume(kGridSize, Format::R32G32B32A32_Float, 1);
    if (!finer)
        return false;
    BindVolume(shader, "TRIANGLEOFFSETCOUNTBUFFER", m_triangleOffsetCountBuffer);
    SetReadable(shader, "TRIANGLEINDEXBUFFER", m_triangleIndexBuffer.Get());
    SetUint(shader, "LEVELSIZE", kGridSize);
    BindWritableVolume(shader, "RWCLOSESTPOINTBUFFER", finer);
    const uint32_t groups = kGridSize / kCellThreads;
    if (SelectTechnique(shader, "FindClosestPoints"))
        DispatchOnImmediateContext(shader, groups, groups, groups);
    BindWritableVolume(shader, "RWCLOSESTPOINTBUFFER", nullptr);
    BindVolume(shader, "TRIANGLEOFFSETCOUNTBUFFER", nullptr);
    SetReadable(shader, "TRIANGLEINDEXBUFFER", nullptr);
    CopyLevel(*m_closestPointBuffer, 0, *finer);

    // Each coarser level keeps, per cell, the nearest of the points its 27
    // finer neighbours found.
    uint32_t level = 1;
    // Runs for sizes 16 and 8 as levels 1 and 2, which together with level 0 fill the
    // kClosestPointLevels levels; the loop's limit and that constant have to change together.
    for (uint32_t size = kGridSize / 2; size >= kGridSize / 4; size /= 2, ++level)
    {
        D3D11::VolumeTextureLease coarse = Volume(size, Format::R32G32B32A32_Float, 1);
        if (!coarse)
            return false;
        SetUint(shader, "LEVELSIZE", size);
        BindVolume(shader, "CLOSESTPOINTBUFFER", finer);
        BindWritableVolume(shader, "RWCLOSESTPOINTBUFFER", coarse);
        const uint32_t coarseGroups = size / kCellThreads;
        if (SelectTechnique(shader, "DownsampleClosestPoints"))
            DispatchOnImmediateContext(shader, coarseGroups, coarseGroups, coarseGroups);
        BindWritableVolume(shader, "RWCLOSESTPOINTBUFFER", nullptr);
        BindVolume(shader, "CLOSESTPOINTBUFFER", nullptr);
        CopyLevel(*m_closestPointBuffer, level, *coarse);
        finer = std::move(coarse);
    }
    finer.Reset();
    // The loop leaves a size of 8 behind, so the full grid size is put back for the next use of
    // the shared effect.
    SetUint(shader, "LEVELSIZE", kGridSize);
    SetReadable(shader, "TRIBUFFER", nullptr);
    SetReadable(shader, "OBJECTBOUNDSBUFFER", nullptr);
    return true;
}

} // namespace Halvenmark::Fwd
