/*
 * Builds the collision shapes of rigid bodies on the GPU: a buffer of surface points, a buffer of
 * planes, and a table whose rows give each shape its range in both. Each generator first releases
 * the old result, then leases buffers and fills them with compute passes of one shared effect.
 * Primitives and connected objects know their ranges on the CPU and write the table through
 * WriteTable, while the chunked path lets the GPU build it. A generator that stops early leaves a
 * shape count of zero, which is how callers can tell that there is nothing to use.
 */
#include "Fwd/RigidBodies/RigidBodyShapes.h"

#include <algorithm>
#include <cstring>

#include "Core/Math/Matrix.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kRigidBodyGeneratorShader;
extern const size_t kRigidBodyGeneratorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

// The constructor and SharedEffect both use this key, which is how the lookup finds the effect the
// constructor asked for.
constexpr const char* kRigidBodyGeneratorKey = "RigidBodyShapes/generatorEffect";
// Points and planes share this element size.
constexpr uint32_t kShapePointBytes = 16;
// Rows are copied to the GPU byte for byte, so the layout of Entry is also the layout the shaders
// read.
constexpr uint32_t kShapeEntryBytes = sizeof(RigidBodyShapes::Entry);
// Marks a list slot that no polygon has taken. Zero would not do, since it is a valid polygon
// index.
constexpr uint32_t kNoChunkPolygon = 0xFFFFFFFFu;

// Leased buffers can hold data from an earlier use, hence the clear. The value is written as raw
// bits, and 0 also reads as 0.0 in float elements. An empty lease is returned as it is, so callers
// must check it.
D3D11::StructuredBufferLease ClearedShapeBuffer(D3D11::RenderTargetCache& cache, uint32_t count, uint32_t size,
                                                uint32_t value)
{
    D3D11::StructuredBufferLease buffer = cache.LeaseStructuredBuffer(count, size, false, false);
    if (buffer)
        buffer->ClearUAVUint(value);
    return buffer;
}

// Lengths are taken from the object's origin, not from the centre of the box. Corners (-1, -1, -1)
// and (2, 3, 6) give about 1.73 and 7, so the result is 7.
float LargerCornerLength(const Core::BoundingBox& bounds)
{
    if (bounds.IsEmpty())
        return 0.0f;
    return std::max({bounds.min.Length(), bounds.max.Length(), 0.0f});
}

// The geometry of one connection with what the shape passes read.
bool ResolveShapeSource(const ObjectNodeInput& input, RenderContext& ctx, int32_t index, ObjectGeometryDesc& desc)
{
    // ResolveGeometry has to come first, as it fills the fields tested after it. GenerateObjects
    // relies on this one test in both its loops, so that what is written matches what was sized.
    return input.ResolveGeometry(desc, ctx, true, index) && desc.m_polygonCount > 0 &&
           desc.m_buffers[ObjectGeometryDesc::kPositionSlot] && desc.m_polygonListBuffer &&
           desc.m_polygonIndexBuffer;
}

void BindPolygonSource(BaseShader& shader, const ObjectGeometryDesc& desc)
{
    SetReadable(shader, "POSITIONBUFFER", desc.m_buffers[ObjectGeometryDesc::kPositionSlot]);
    SetReadable(shader, "POLYGONOFFSETCOUNTBUFFER", desc.m_polygonListBuffer);
    SetReadable(shader, "POLYGONINDEXBUFFER", desc.m_polygonIndexBuffer);
}

void RunShapePass(RenderContext& ctx, BaseShader& shader, const char* technique, uint32_t groups)
{
    // A missing technique or a zero group count skips the pass without an error, and the output
    // keeps its cleared values.
    if (groups != 0 && SelectTechnique(shader, technique))
        shader.Dispatch(ctx, groups, 1, 1);
}

} // namespace

// The upper limit matters to WriteTable, which creates the table from a fixed array of
// kMaxObjectShapes rows.
RigidBodyShapes::RigidBodyShapes(uint32_t tableEntries)
    : m_tableEntries(std::clamp<uint32_t>(tableEntries, 1, kMaxObjectShapes))
{
    if (D3D11::GpuDevice())
        m_effect = RenderServices::CurrentBuiltInEffect(kRigidBodyGeneratorKey,
                                                        EmbeddedEffectBlob::kRigidBodyGeneratorShader,
                                                        EmbeddedEffectBlob::kRigidBodyGeneratorShaderSize);
}

RigidBodyShapes::~RigidBodyShapes()
{
    Release();
    m_ownTable.Reset();
    m_effect.Reset();
}

BaseShader* RigidBodyShapes::SharedEffect()
{
    RenderServices* services = RenderServices::Current();
    return services ? services->FindShared<BaseShader>(kRigidBodyGeneratorKey) : nullptr;
}

// The effect and m_ownTable are kept for the next generation. The table's old rows remain in it
// until then, and the zero shape count is what makes them void.
void RigidBodyShapes::Release()
{
    m_points.Reset();
    m_planes.Reset();
    m_cacheTable.Reset();
    m_shapeCount = 0;
    m_maxRadius = 0.0f;
}

// Fills the CPU copy and the GPU table. Only the first `count` rows of the CPU copy are replaced,
// so rows beyond the shape count can be old. On false the callers set a shape count of zero.
bool RigidBodyShapes::WriteTable(const Entry* entries, uint32_t count)
{
    count = std::min(count, m_tableEntries);
    std::memcpy(m_entries, entries, count * sizeof(Entry));
    if (!m_ownTable)
    {
        auto table = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        const Entry empty[kMaxObjectShapes] = {};
        if (!table->Create(m_tableEntries, kShapeEntryBytes, true, false, empty))
            return false;
        // Stored only once Create has succeeded, so a failed creation is tried again on the next
        // call.
        m_ownTable = table;
    }
    void* data = m_ownTable->Lock();
    if (!data)
        return false;
    // Clears the rows this write does not use. Going from three shapes to one leaves rows 1 and 2
    // with zero counts instead of their old ranges.
    std::memset(data, 0, m_tableEntries * sizeof(Entry));
    std::memcpy(data, entries, count * sizeof(Entry));
    m_ownTable->Unlock();
    return true;
}

void RigidBodyShapes::GeneratePrimitive(RenderContext& ctx, bool sphere, uint32_t pointsPerFaceSqrt)
{
    Release();
    BaseShader* shader = Effect();
    D3D11::RenderTargetCache* cache = RenderCache();
    const uint32_t n = pointsPerFaceSqrt;
    // Spheres and boxes both take six faces of n by n points: n = 12 gives 864. With n = 0 the
    // function stops with the shape already released.
    const uint32_t pointCount = 6 * n * n;
    if (!shader || !cache || pointCount == 0)
        return;
    m_points = ClearedShapeBuffer(*cache, pointCount, kShapePointBytes, 0);
    if (!sphere)
        m_planes = ClearedShapeBuffer(*cache, 6, kShapePointBytes, 0);
    // A sphere has no planes, so a missing plane buffer is a failure only for the box.
    if (!m_points || (!sphere && !m_planes))
    {
        Release();
        return;
    }
    SetWritable(*shader, "RWPOINTBUFFER", m_points.Get());
    SetWritable(*shader, "RWPLANEBUFFER", m_planes.Get());
    SetUint(*shader, "NUMPLANES", 6);
    SetUint(*shader, "NUMPOINTSPERFACESQRT", n);
    SetUint(*shader, "OUTPUTOFFSET", 0);
    RunShapePass(ctx, *shader, sphere ? "GenerateSpherePointBuffer" : "GenerateCubePointBuffer",
                 ComputeGroups(pointCount));
    if (!sphere)
        RunShapePass(ctx, *shader, "GenerateCubePlaneBuffer", 1);
    // Direct3D 11 does not let a buffer be bound for reading while it is still bound for writing,
    // so the outputs are released before the solver reads them.
    SetWritable(*shader, "RWPOINTBUFFER", nullptr);
    SetWritable(*shader, "RWPLANEBUFFER", nullptr);
    m_maxRadius = sphere ? 1.0f : kCubeMaxRadius;
    // With n = 12 a box becomes {0, 864, 0, 6} and a sphere {0, 864, 0, 0}.
    const Entry entry{0, pointCount, 0, sphere ? 0u : 6u};
    m_shapeCount = WriteTable(&entry, 1) ? 1 : 0;
}

void RigidBodyShapes::GenerateObjects(RenderContext& ctx, const ObjectNodeInput& input, uint32_t pointsPerFaceSqrt,
                                      uint32_t maxShapes)
{
    Release();
    BaseShader* shader = Effect();
    D3D11::RenderTargetCache* cache = RenderCache();
    const uint32_t perFace = pointsPerFaceSqrt * pointsPerFaceSqrt;
    if (!shader || !cache || perFace == 0)
        return;
    // Keeps the row index inside both the local array and the GPU table.
    maxShapes = std::min({maxShapes, m_tableEntries, kMaxObjectShapes});

    // Sizing: every connection that resolves counts, even past the shapes.
    uint32_t pointTotal = 0;
    uint32_t planeTotal = 0;
    ObjectGeometryDesc desc;
    for (int32_t i = 0; i < input.GetNumNodes(); ++i)
    {
        if (!ResolveShapeSource(input, ctx, i, desc))
            continue;
        // With 12 points per face side, a face has 144 points. Objects of 6 and 10 polygons then
        // need 864 + 1440 = 2304 points and 16 planes.
        pointTotal += perFace * desc.m_polygonCount;
        planeTotal += desc.m_polygonCount;
    }
    if (pointTotal == 0 || planeTotal == 0)
        return;
    m_points = ClearedShapeBuffer(*cache, pointTotal, kShapePointBytes, 0);
    m_planes = ClearedShapeBuffer(*cache, planeTotal, kShapePointBytes, 0);
    if (!m_points || !m_planes)
    {
        Release();
        return;
    }
    SetWritable(*shader, "RWPOINTBUFFER", m_points.Get());
    SetWritable(*shader, "RWPLANEBUFFER", m_planes.Get());
    SetUint(*shader, "NUMPOINTSPERFACESQRT", pointsPerFaceSqrt);

    Entry entries[kMaxObjectShapes] = {};
    uint32_t shapes = 0;
    uint32_t pointOffset = 0;
    uint32_t planeOffset = 0;
    float maxRadius = 0.0f;
    // A connection that does not resolve uses no row, so a row number can differ from its
    // connection index. In the example above the rows become {0, 864, 0, 6} and {864, 1440, 6,
    // 10}. Space sized for connections past maxShapes stays zero, and no row refers to it.
    for (int32_t i = 0; i < input.GetNumNodes() && shapes < maxShapes; ++i)
    {
        if (!ResolveShapeSource(input, ctx, i, desc))
            continue;
        const Scenegraph::Node* node = Scenegraph::Node::AsTransformable(input.GetNode(i));
        shader->SetParam("OBJECTLOCALTRANSFORM", node ? node->m_localTransform : Core::Matrix());
        const uint32_t polygons = desc.m_polygonCount;
        BindPolygonSource(*shader, desc);
        SetUint(*shader, "NUMPLANES", polygons);
        SetUint(*shader, "OUTPUTOFFSET", pointOffset);
        RunShapePass(ctx, *shader, "GenerateObjectPointBuffer", ComputeGroups(perFace * polygons));
        // Both passes read the same parameter, so it has to change from the point offset to the
        // plane offset between them.
        SetUint(*shader, "OUTPUTOFFSET", planeOffset);
        RunShapePass(ctx, *shader, "GenerateObjectPlaneBuffer", ComputeGroups(polygons));
        entries[shapes] = {pointOffset, perFace * polygons, planeOffset, polygons};
        maxRadius = std::max(maxRadius, LargerCornerLength(desc.m_bounds));
        pointOffset += perFace * polygons;
        planeOffset += polygons;
        ++shapes;
    }
    SetWritable(*shader, "RWPOINTBUFFER", nullptr);
    SetWritable(*shader, "RWPLANEBUFFER", nullptr);
    m_maxRadius = maxRadius;
    m_shapeCount = WriteTable(entries, shapes) ? shapes : 0;
}

// Only the first connection that resolves is used, even if generating from it then fails. The
// buffers it needs are checked in GenerateChunkedFrom.
void RigidBodyShapes::GenerateChunked(RenderContext& ctx, const ObjectNodeInput& input, uint32_t pointsPerFaceSqrt)
{
    Release();
    ObjectGeometryDesc desc;
    for (int32_t i = 0; i < input.GetNumNodes(); ++i)
    {
        if (!input.ResolveGeometry(desc, ctx, true, i))
            continue;
        GenerateChunkedFrom(ctx, desc, desc.m_vertexChunkIndexBuffer, pointsPerFaceSqrt);
        return;
    }
}

void RigidBodyShapes::GenerateChunkedFrom(RenderContext& ctx, const ObjectGeometryDesc& desc,
                                          D3D11::StructuredBuffer* vertexChunks, uint32_t pointsPerFaceSqrt)
{
    Release();
    BaseShader* shader = Effect();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!shader || !cache)
        return;
    // Checked before any work because RunShapePass skips a missing technique silently, which would
    // leave a table or list that is only partly built.
    for (const char* technique : {"GenerateChunkedObjectPointBuffer", "GenerateChunkedObjectPlaneBuffer",
                                  "CountChunkPolys", "AllocateChunkPolys", "AssignChunkPolys"})
        if (!shader->GetTechniqueByName(technique))
            return;
    const uint32_t perFace = pointsPerFaceSqrt * pointsPerFaceSqrt;
    const uint32_t polygons = desc.m_polygonCount;
    const uint32_t pointCount = perFace * polygons;
    if (polygons == 0 || !vertexChunks || !desc.m_polygonListBuffer || !desc.m_polygonIndexBuffer ||
        !desc.m_buffers[ObjectGeometryDesc::kPositionSlot] || pointCount == 0)
        return;

    BindPolygonSource(*shader, desc);
    SetUint(*shader, "NUMPLANES", polygons);
    SetUint(*shader, "NUMPOINTSPERFACESQRT", pointsPerFaceSqrt);
    SetUint(*shader, "MAXNUMCHUNKS", kMaxChunks);
    SetReadable(*shader, "VERTEXCHUNKINDEXBUFFER", vertexChunks);

    D3D11::StructuredBufferLease counts = ClearedShapeBuffer(*cache, kMaxChunks, 4, 0);
    // Not cleared, unlike its neighbours, so its rows hold nothing usable until the
    // AllocateChunkPolys pass has run.
    D3D11::StructuredBufferLease table = cache->LeaseStructuredBuffer(kMaxChunks, kShapeEntryBytes, false, false);
    D3D11::StructuredBufferLease list = ClearedShapeBuffer(*cache, polygons, 4, kNoChunkPolygon);
    if (!counts || !table || !list)
        return;

    SetWritable(*shader, "RWCHUNKPLANECOUNTBUFFER", counts.Get());
    RunShapePass(ctx, *shader, "CountChunkPolys", ComputeGroups(polygons));
    // The next pass reads the counts, so the write binding has to go first. The same pairing
    // repeats for the table and the list below.
    SetWritable(*shader, "RWCHUNKPLANECOUNTBUFFER", nullptr);

    SetReadable(*shader, "CHUNKPLANECOUNTBUFFER", counts.Get());
    SetWritable(*shader, "RWCHUNKPLANEOFFSETCOUNTBUFFER", table.Get());
    RunShapePass(ctx, *shader, "AllocateChunkPolys", 1);
    SetWritable(*shader, "RWCHUNKPLANEOFFSETCOUNTBUFFER", nullptr);
    SetReadable(*shader, "CHUNKPLANECOUNTBUFFER", nullptr);

    // The totals have already gone into the table pass. AssignChunkPolys gets the same buffer as a
    // writable one and must start from zero, not from those totals.
    counts->ClearUAVUint(0);
    SetReadable(*shader, "CHUNKPLANEOFFSETCOUNTBUFFER", table.Get());
    SetWritable(*shader, "RWCHUNKPLANECOUNTBUFFER", counts.Get());
    SetWritable(*shader, "RWCHUNKPLANEBUFFER", list.Get());
    RunShapePass(ctx, *shader, "AssignChunkPolys", ComputeGroups(polygons));
    SetWritable(*shader, "RWCHUNKPLANEBUFFER", nullptr);
    SetWritable(*shader, "RWCHUNKPLANECOUNTBUFFER", nullptr);
    SetReadable(*shader, "CHUNKPLANEOFFSETCOUNTBUFFER", nullptr);

    m_planes = ClearedShapeBuffer(*cache, polygons, kShapePointBytes, 0);
    m_points = ClearedShapeBuffer(*cache, pointCount, kShapePointBytes, 0);
    if (!m_planes || !m_points)
    {
        Release();
        return;
    }
    SetReadable(*shader, "CHUNKPLANEBUFFER", list.Get());
    SetWritable(*shader, "RWPOINTBUFFER", m_points.Get());
    SetWritable(*shader, "RWPLANEBUFFER", m_planes.Get());
    RunShapePass(ctx, *shader, "GenerateChunkedObjectPointBuffer", ComputeGroups(pointCount));
    RunShapePass(ctx, *shader, "GenerateChunkedObjectPlaneBuffer", ComputeGroups(polygons));
    SetWritable(*shader, "RWPOINTBUFFER", nullptr);
    SetWritable(*shader, "RWPLANEBUFFER", nullptr);
    SetReadable(*shader, "CHUNKPLANEBUFFER", nullptr);

    // Moved only after the last point of failure, so an early return leaves no table behind. The
    // counts and the list are needed only during generation and go back with their leases.
    m_cacheTable = std::move(table);
    // The number of chunks in use is not read back, so the full table length is reported.
    m_shapeCount = kMaxChunks;
    // A fixed value; unlike GenerateObjects, this path does not measure the bounds.
    m_maxRadius = 1.0f;
}

} // namespace Halvenmark::Fwd
