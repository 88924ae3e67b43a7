#include "Resource/ImportVertexStreams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "Core/Math/Colour.h"
#include "D3D11/VertexBuffer.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/Mesh.h"
#include "Resource/MeshGeometry.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectLoadHelpers.h"
#include "Resource/ObjectLoaderAllocator.h"
#include "Resource/SubdivisionLevel.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

constexpr uint32_t kNoLocal = 0xffffffffu;
constexpr uint32_t kMinTextureSide = 32;

#if defined(__SSE2__)
// The four components at once, each as the scalar rule below packs it: the
// same products and sums, so the same floats, then the same clamp and
// truncation. The bytes come out w, x, y, z from high to low.
inline uint32_t PackXyzw(const Core::Vector3& v, float w)
{
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 top = _mm_set1_ps(255.0f);
    const __m128 scaled = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_setr_ps(v.z, v.y, v.x, w), half), half), top);
    // Not above 0, NaN included, packs as 0, like the colours.
    const __m128i bytes =
        _mm_and_si128(_mm_cvttps_epi32(_mm_min_ps(scaled, top)), _mm_castps_si128(_mm_cmpgt_ps(scaled, _mm_setzero_ps())));
    const __m128i words = _mm_packs_epi32(bytes, bytes);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

inline uint32_t PackXyz(const Core::Vector3& v)
{
    return PackXyzw(v, 0.0f) & 0xffffffu;
}
#else
inline uint32_t PackComponent(float c)
{
    const float scaled = (c * 0.5f + 0.5f) * 255.0f;
    // NaN packs as 0, like the colours.
    if (!(scaled > 0.0f))
        return 0;
    return uint32_t(std::min(scaled, 255.0f));
}

// The bodies of the two PackUnitVector forms, inline here because the stream
// filling packs three vectors per vertex.
inline uint32_t PackXyz(const Core::Vector3& v)
{
    return PackComponent(v.x) << 16 | PackComponent(v.y) << 8 | PackComponent(v.z);
}

inline uint32_t PackXyzw(const Core::Vector3& v, float w)
{
    return PackComponent(w) << 24 | PackXyz(v);
}
#endif

std::unique_ptr<uint8_t[]> NewStream(uint32_t vertexCount, uint32_t kind)
{
    return std::make_unique_for_overwrite<uint8_t[]>(size_t(vertexCount) * MeshGeometry::GetStreamElementSize(kind));
}

// What one pass knows about the whole import.
struct Pass
{
    Pass(uint32_t pointCount_, ObjectLoadVertex* points_, const ObjectLoadTemporaryBuffers& buffers_,
         BaseObjectLoaderHandler& handler_, BoneNameTable& boneTable_)
        : pointCount(pointCount_), points(points_), buffers(buffers_),
          instanceCount(buffers_.m_vertexInstanceBuffer.GetNumItems()), handler(handler_), boneTable(boneTable_)
    {
    }

    uint32_t pointCount;
    ObjectLoadVertex* points;
    const ObjectLoadTemporaryBuffers& buffers;
    uint32_t instanceCount;
    BaseObjectLoaderHandler& handler;
    BoneNameTable& boneTable;
    bool separateSecondUvSet = false;
    bool hasBones = false;
    bool tooManyBones = false;
    // Local number of each instance in the chunk being made; entries set
    // for a chunk are cleared again after it, so one table serves the pass.
    std::vector<uint32_t> remap;
    std::vector<uint32_t> localToGlobal;
    std::vector<MeshGeometry*> newChunks;
};

// Points every instance at its point and tells whether texture coordinate
// set 1 needs its own stream, in one walk over the instances: the walk
// follows each point's instance chain, so its cost is in the reads.
bool SetOwnersAndFindSecondUvSet(ObjectLoadVertex* points, uint32_t pointCount)
{
    SecondUvSetCheck check;
    for (uint32_t i = 0; i < pointCount; ++i)
    {
        for (VertexInstance* instance = points[i].m_instances; instance; instance = instance->m_next)
        {
            instance->m_owner = &points[i];
            check.Add(*instance);
        }
    }
    return check.IsSeparate();
}

uint32_t LocalNumber(Pass& pass, uint32_t global)
{
    uint32_t& local = pass.remap[global];
    if (local == kNoLocal)
    {
        local = uint32_t(pass.localToGlobal.size());
        pass.localToGlobal.push_back(global);
    }
    return local;
}

// The chunk's triangles in local numbers, in a block for its index buffer.
// A triangle naming an instance the import does not have is dropped.
std::unique_ptr<uint8_t[]> RenumberTriangles(Pass& pass, MeshGeometry& chunk, uint32_t& triangleCount)
{
    const uint32_t* global = chunk.m_triangleIndices.GetData();
    const uint32_t count = uint32_t(chunk.m_triangleIndices.GetCount()) / 3;
    auto block = std::make_unique_for_overwrite<uint8_t[]>(size_t(count) * 12);
    auto* out = reinterpret_cast<uint32_t*>(block.get());
    triangleCount = 0;
    for (uint32_t t = 0; t < count; ++t, global += 3)
    {
        const uint32_t vertexCount = pass.instanceCount;
        bool inside = true;
        for (uint32_t k = 0; k < 3; ++k)
        {
            const uint32_t vidx = global[k];
            HM_ASSERT(vidx < vertexCount);
            inside &= vidx < vertexCount;
        }
        if (!inside)
            continue;
        for (uint32_t k = 0; k < 3; ++k)
            *out++ = LocalNumber(pass, global[k]);
        ++triangleCount;
    }
    chunk.m_triangleIndices.Free();
    return block;
}

// The polygon corners in local numbers, in place. A corner naming an
// instance the import does not have is dropped from its polygon; one that no
// triangle uses gets the next local number.
void RenumberCorners(Pass& pass, MeshGeometry& chunk)
{
    const uint32_t vertexCount = pass.instanceCount;
    const std::vector<uint32_t>& indexRemapTable = pass.remap;
    uint32_t* corners = chunk.m_polygonCorners.GetData();
    const uint32_t cornerCount = uint32_t(chunk.m_polygonCorners.GetCount());
    uint32_t read = 0;
    uint32_t write = 0;
    for (uint32_t& size : chunk.m_polygonSizes)
    {
        HM_ASSERT(read + size <= cornerCount) << "Polygon sizes run past the corner list";
        const uint32_t end = std::min(read + size, cornerCount);
        uint32_t kept = 0;
        for (; read < end; ++read)
        {
            const uint32_t vidx = corners[read];
            HM_ASSERT(vidx < vertexCount);
            if (vidx >= vertexCount)
                continue;
            HM_ASSERT(indexRemapTable[vidx] != 0xffffffff);
            corners[write++] = LocalNumber(pass, vidx);
            ++kept;
        }
        size = kept;
    }
    while (uint32_t(chunk.m_polygonCorners.GetCount()) > write)
        chunk.m_polygonCorners.RemoveAt(chunk.m_polygonCorners.GetCount() - 1);
    chunk.m_cornerCount = write;
}

// Every stream of the chunk, filled in one walk over its vertices.
struct ChunkStreams
{
    ChunkStreams(uint32_t v, const Pass& pass)
        : position(NewStream(v, StreamPosition)), normal(NewStream(v, StreamNormal)),
          colour(NewStream(v, StreamColour)), uv0(NewStream(v, StreamUV0)),
          uv1(pass.separateSecondUvSet ? NewStream(v, StreamUV1) : nullptr),
          fertilizer(NewStream(v, StreamFertilizer)),
          boneWeights(pass.hasBones ? NewStream(v, StreamBoneWeights) : nullptr),
          tangent(NewStream(v, StreamTangent)),
          boneIndices(pass.hasBones ? NewStream(v, StreamBoneIndices) : nullptr),
          pointNormal(NewStream(v, StreamPointNormal)), sourcePoint(NewStream(v, StreamSourcePoint)),
          cornerTag(NewStream(v, StreamCornerTag))
    {
    }

    std::unique_ptr<uint8_t[]> position, normal, colour, uv0, uv1, fertilizer, boneWeights, tangent, boneIndices,
        pointNormal, sourcePoint, cornerTag;
};

template <typename T>
T* As(const std::unique_ptr<uint8_t[]>& block)
{
    return reinterpret_cast<T*>(block.get());
}

void FillStreams(Pass& pass, const Mesh& mesh, const MeshGeometry& chunk, ChunkStreams& s)
{
    static const ObjectLoadVertex kNoOwner;
    const uint32_t v = uint32_t(pass.localToGlobal.size());
    for (uint32_t k = 0; k < v; ++k)
    {
        const VertexInstance& instance = *pass.buffers.m_vertexInstanceBuffer.Get(pass.localToGlobal[k]);
        HM_ASSERT(instance.m_owner) << "pInstanceList";
        const ObjectLoadVertex& point = instance.m_owner ? *instance.m_owner : kNoOwner;
        std::memcpy(As<float>(s.position) + 3 * k, &point.m_position, 12);
        As<uint32_t>(s.normal)[k] = PackXyz(instance.m_normal);
        const float* rgb = instance.Colour();
        const Core::Colour colour(rgb[0], rgb[1], rgb[2], 1.0f);
        As<uint32_t>(s.colour)[k] = colour.ToARGB();
        std::memcpy(As<float>(s.uv0) + 2 * k, instance.m_uv0, 8);
        if (s.uv1)
            std::memcpy(As<float>(s.uv1) + 2 * k, instance.Uv(1), 8);
        As<float>(s.fertilizer)[k] = point.m_fertilizerValue;
        const Core::Vector3 tangent(instance.m_tangent[0], instance.m_tangent[1], instance.m_tangent[2]);
        As<uint32_t>(s.tangent)[k] = PackXyzw(tangent, instance.m_tangent[3]);
        As<uint32_t>(s.pointNormal)[k] = PackXyz(point.m_vertexNormal);
        As<uint32_t>(s.sourcePoint)[k] = instance.m_owner ? uint32_t(instance.m_owner - pass.points) : 0;
        As<uint32_t>(s.cornerTag)[k] = instance.m_polygonNumber;
        if (pass.hasBones)
        {
            VertexBones bones;
            if (instance.m_owner)
                pass.tooManyBones |= ComputeVertexBones(mesh, chunk, point, pass.boneTable, bones);
            As<uint32_t>(s.boneWeights)[k] = bones.m_packedWeights;
            std::memcpy(As<uint16_t>(s.boneIndices) + 4 * k, bones.m_indices, 8);
        }
    }
}

void SetNewStream(Pass& pass, MeshGeometry& chunk, uint32_t kind, std::unique_ptr<uint8_t[]> data, uint32_t count)
{
    const Core::Ref<Core::BaseVertexBuffer> buffer(
        pass.handler.CreateVertexBuffer(std::move(data), count, MeshGeometry::GetStreamElementSize(kind)),
        Core::AdoptRef);
    chunk.SetStream(buffer.Get(), kind);
}

void MakeChunk(Pass& pass, const Mesh& mesh, MeshGeometry& chunk, uint32_t& baseIndex)
{
    pass.localToGlobal.clear();
    uint32_t triangleCount = 0;
    std::unique_ptr<uint8_t[]> indices = RenumberTriangles(pass, chunk, triangleCount);
    RenumberCorners(pass, chunk);
    const uint32_t v = uint32_t(pass.localToGlobal.size());

    ChunkStreams streams(v, pass);
    FillStreams(pass, mesh, chunk, streams);
    SetNewStream(pass, chunk, StreamPosition, std::move(streams.position), v);
    SetNewStream(pass, chunk, StreamNormal, std::move(streams.normal), v);
    SetNewStream(pass, chunk, StreamColour, std::move(streams.colour), v);
    SetNewStream(pass, chunk, StreamUV0, std::move(streams.uv0), v);
    if (streams.uv1)
        SetNewStream(pass, chunk, StreamUV1, std::move(streams.uv1), v);
    else
        chunk.SetStream(chunk.GetStream(StreamUV0), StreamUV1);
    SetNewStream(pass, chunk, StreamFertilizer, std::move(streams.fertilizer), v);
    if (pass.hasBones)
    {
        SetNewStream(pass, chunk, StreamBoneWeights, std::move(streams.boneWeights), v);
        SetNewStream(pass, chunk, StreamBoneIndices, std::move(streams.boneIndices), v);
    }
    SetNewStream(pass, chunk, StreamTangent, std::move(streams.tangent), v);
    SetNewStream(pass, chunk, StreamPointNormal, std::move(streams.pointNormal), v);
    SetNewStream(pass, chunk, StreamSourcePoint, std::move(streams.sourcePoint), v);
    SetNewStream(pass, chunk, StreamCornerTag, std::move(streams.cornerTag), v);
    chunk.SetIndexBuffer(pass.handler.CreateIndexBuffer(std::move(indices), 3 * triangleCount));

    chunk.m_triangleCount = triangleCount;
    chunk.m_vertexCount = v;
    chunk.m_sourcePointCount = pass.pointCount;
    chunk.m_vertexBaseIndex = baseIndex;
    baseIndex += v;
    for (const uint32_t global : pass.localToGlobal)
        pass.remap[global] = kNoLocal;
    pass.newChunks.push_back(&chunk);
}

// The newest level of the mesh, or null (reported) when it has none.
SubdivisionLevel* NewestLevel(const Mesh& mesh)
{
    if (mesh.GetNumLevels() <= 0)
    {
        HM_REPORT(Core::Assert, "mesh->GetNumSubdivisionLevels() > 0") << "Mesh without subdivision levels";
        return nullptr;
    }
    return mesh.GetLevel(mesh.GetNumLevels() - 1);
}

void WriteAnimationCoords(Pass& pass, MeshGeometry& chunk, uint32_t width, uint32_t height)
{
    const uint32_t v = chunk.m_vertexCount;
    std::unique_ptr<uint8_t[]> block = NewStream(v, StreamPointAnimationCoord);
    float* out = As<float>(block);
    // Vertex n sits at column n % width, row n / width; the column and row
    // are counted on rather than divided out for every vertex.
    uint32_t column = chunk.m_vertexBaseIndex % width;
    uint32_t row = chunk.m_vertexBaseIndex / width;
    for (uint32_t k = 0; k < v; ++k)
    {
        *out++ = float(column) / float(width) + 0.5f / float(width);
        *out++ = float(row) / float(height) + 0.5f / float(height);
        *out++ = 0.0f;
        if (++column == width)
        {
            column = 0;
            ++row;
        }
    }
    SetNewStream(pass, chunk, StreamPointAnimationCoord, std::move(block), v);
}

// The texel of each vertex in the point-animation texture, for every chunk
// that has the stream and every chunk made in this pass.
void WriteAnimationCoords(Pass& pass, ObjectLayer& layer, uint32_t vertexTotal)
{
    uint32_t width = 1;
    uint32_t height = 1;
    ChooseVertexTextureSize(width, height, vertexTotal);
    for (int32_t m = 0; m < layer.GetNumMeshes(); ++m)
    {
        SubdivisionLevel* level = NewestLevel(*layer.GetMesh(m));
        if (!level)
            continue;
        for (MeshGeometry* chunk : level->m_geometries)
            if (chunk->GetStream(StreamPointAnimationCoord))
                WriteAnimationCoords(pass, *chunk, width, height);
    }
    // Chunks of this pass get the stream for the first time.
    for (MeshGeometry* chunk : pass.newChunks)
        WriteAnimationCoords(pass, *chunk, width, height);
}

} // namespace

uint32_t PackUnitVector(const Core::Vector3& v, float w)
{
    return PackXyzw(v, w);
}

uint32_t PackUnitVector(const Core::Vector3& v)
{
    return PackXyz(v);
}

void ChooseVertexTextureSize(uint32_t& width, uint32_t& height, uint32_t vertexCount)
{
    width = 1;
    height = 1;
    while (uint64_t(width) * height < vertexCount)
    {
        if (height < width)
            height *= 2;
        else
            width *= 2;
    }
    width = std::max(width, kMinTextureSide);
    height = std::max(height, kMinTextureSide);
}

namespace {

// Without separateSecondUvSet, the instances' owners are set and set 1
// checked here first.
void MakeVertexData(uint32_t pointCount, ObjectLayer& layer, ObjectLoadVertex* points,
                    BaseObjectLoaderHandler& handler, BoneNameTable& boneTable,
                    std::optional<bool> separateSecondUvSet)
{
    ObjectLoadTemporaryBuffers* buffers = ObjectLoadTemporaryBuffers::m_instance;
    if (!buffers)
    {
        HM_REPORT(Core::Assert, "ObjectLoadTemporaryBuffers::m_instance") << "Vertex data without import buffers";
        return;
    }
    Pass pass(pointCount, points, *buffers, handler, boneTable);
    pass.separateSecondUvSet =
        separateSecondUvSet ? *separateSecondUvSet : SetOwnersAndFindSecondUvSet(points, pointCount);
    pass.hasBones = ImportHasBones(pointCount, points);
    // The renumbering tables keep their memory in the import's buffers
    // from one import to the next; a chunk has at most every instance.
    pass.remap.swap(buffers->m_instanceRemap);
    pass.localToGlobal.swap(buffers->m_chunkInstances);
    pass.remap.assign(pass.instanceCount, kNoLocal);
    pass.localToGlobal.reserve(pass.instanceCount);

    uint32_t baseIndex = 0;
    for (int32_t m = 0; m < layer.GetNumMeshes(); ++m)
    {
        const Mesh& mesh = *layer.GetMesh(m);
        SubdivisionLevel* level = NewestLevel(mesh);
        if (!level)
            continue;
        for (MeshGeometry* chunk : level->m_geometries)
            if (!chunk->GetStream(StreamPosition))
                MakeChunk(pass, mesh, *chunk, baseIndex);
    }
    if (pass.tooManyBones)
        HM_WARNING() << "Too many bones on vertex";
    WriteAnimationCoords(pass, layer, baseIndex);
    pass.remap.swap(buffers->m_instanceRemap);
    pass.localToGlobal.swap(buffers->m_chunkInstances);
}

} // namespace

void GenerateVertexData(uint32_t pointCount, ObjectLayer& layer, ObjectLoadVertex* points,
                        BaseObjectLoaderHandler& handler, BoneNameTable& boneTable)
{
    MakeVertexData(pointCount, layer, points, handler, boneTable, std::nullopt);
}

void GenerateVertexDataOfOwnedInstances(uint32_t pointCount, ObjectLayer& layer, ObjectLoadVertex* points,
                                        BaseObjectLoaderHandler& handler, BoneNameTable& boneTable,
                                        bool separateSecondUvSet)
{
    MakeVertexData(pointCount, layer, points, handler, boneTable, separateSecondUvSet);
}

} // namespace Halvenmark::HalvenmarkResource
