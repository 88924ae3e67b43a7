/*
 * Builds and draws the GPU side of one mesh geometry. CPU streams and indices become source-index
 * buffers, and two geometries share the counts: one binds vertex streams, the other has only
 * sequential indices. GPU subdivision appends further levels, each with its own geometry and
 * corner sources. A draw sets the per-geometry shader variables, lets the context's level pick
 * geometry, corner sources and triangle count, then draws or dispatches. State changed for a draw,
 * such as the topology or the context's corner buffer, is put back afterwards.
 */
#include "Fwd/Objects/MeshGeometry.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;
using HalvenmarkResource::StreamKindCount;

// How one stream kind appears in an input layout. Several kinds share a semantic and index, for
// example 12 and 15 both use TEXCOORD 6, so they cannot sit in one layout together; the kinds in
// kBoundKinds have no such clash.
struct StreamBinding
{
    // Valid even where the semantic is null: kind 8 has a format but no semantic, so
    // GetStreamFormat answers for it while the two semantic getters report it.
    Format format;
    const char* semantic; // null: the kind has no semantic
    uint32_t semanticIndex;
};

// Kinds 0 to 24; kind 25 stays on the CPU.
constexpr StreamBinding kBindings[StreamKindCount - 1] = {
    {Format::R32G32B32_Float, "POSITION", 0},
    {Format::B8G8R8A8_Unorm, "NORMAL", 0},
    {Format::R8G8B8A8_Unorm, "COLOR", 0},
    {Format::R32G32_Float, "TEXCOORD", 0},
    {Format::R32G32_Float, "TEXCOORD", 4},
    {Format::R32_Float, "TEXCOORD", 2},
    {Format::R8G8B8A8_Unorm, "TEXCOORD", 3},
    {Format::R8G8B8A8_Unorm, "TANGENT", 0},
    {Format::R32G32B32_Float, nullptr, 0},
    {Format::R8G8B8A8_Unorm, nullptr, 0},
    {Format::R8G8B8A8_Unorm, nullptr, 0},
    {Format::R16G16B16A16_Uint, "COLOR", 1},
    {Format::R32G32B32A32_Float, "TEXCOORD", 6},
    {Format::R32G32B32_Float, "TEXCOORD", 7},
    {Format::R32G32B32A32_Float, "TEXCOORD", 5},
    {Format::R32G32B32A32_Float, "TEXCOORD", 6},
    {Format::R32G32B32_Float, "TEXCOORD", 6},
    {Format::R32G32B32_Float, "TEXCOORD", 7},
    {Format::R32G32B32A32_Float, "TEXCOORD", 6},
    {Format::R32G32B32A32_Float, "TEXCOORD", 5},
    {Format::R32G32B32A32_Float, "TEXCOORD", 6},
    {Format::R32G32B32A32_Float, "TEXCOORD", 7},
    {Format::R8G8B8A8_Unorm, "TEXCOORD", 1},
    {Format::R32G32B32_Float, "POSITION", 0},
    {Format::R32_Uint, "TEXCOORD", 7},
};

// The kinds the stream geometry binds, in this order.
constexpr uint32_t kBoundKinds[] = {0, 1, 2, 3, 4, 5, 7, 22};

// Every render-side geometry gets the next id; ids are never reused.
uint32_t NextUniqueId()
{
    // Relaxed order is enough, since only the uniqueness of the number matters and no other data
    // is published through it.
    static std::atomic<uint32_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

bool HasSemantic(uint32_t kind)
{
    // The range test must come first, because the table has no entry for the last kind.
    return kind < StreamKindCount - 1 && kBindings[kind].semantic != nullptr;
}

void ReportUnknownStream()
{
    HM_REPORT(Core::Assert, "0") << "unknown stream";
}

// The 32-bit words of a CPU copy, at most `wanted` of them.
uint32_t WordsIn(uint32_t byteSize, uint32_t wanted)
{
    // Rounds down to whole words: 10 bytes with 4 words wanted give 2, so a short copy is never
    // read past its end.
    return byteSize / 4 < wanted ? byteSize / 4 : wanted;
}

Core::Ref<D3D11::StructuredBuffer> MakeStructured(uint32_t count, uint32_t size, const void* data)
{
    if (count == 0)
        return nullptr; // the device refuses 0-element buffers
    Core::Ref<D3D11::StructuredBuffer> buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    // A failed creation yields null, like an empty request, so callers store one kind of "no
    // buffer".
    if (!buffer->Create(count, size, false, false, data))
        return nullptr;
    return buffer;
}

Core::Ref<D3D11::IndexBuffer> MakeIndices(const std::vector<uint32_t>& indices)
{
    if (indices.empty())
        return nullptr;
    Core::Ref<D3D11::IndexBuffer> buffer = Core::MakeRefAdopted(new D3D11::IndexBuffer);
    if (!buffer->Create(static_cast<uint32_t>(indices.size() * 4), false, indices.data(), false))
        return nullptr;
    return buffer;
}

// Gives the geometry its own reference on the buffer.
void GiveIndexBuffer(BaseGeometry& geometry, D3D11::IndexBuffer* buffer)
{
    // The reference is added before the hand-over, so the owning member and the geometry can
    // release the buffer independently.
    if (buffer)
        buffer->AddRef();
    geometry.SetIndexBuffer(buffer, true);
}

void WarnInvalidLevel()
{
    HM_WARNING() << "Invalid subdivision level";
}

} // namespace

// Defaulted here, where the buffer and geometry headers are included; the class header has only
// forward declarations of those types.
MeshGeometry::GPUSubdivisionLevel::GPUSubdivisionLevel() = default;
MeshGeometry::GPUSubdivisionLevel::~GPUSubdivisionLevel() = default;

MeshGeometry::MeshGeometry()
{
    m_uniqueId = NextUniqueId();
}

MeshGeometry::~MeshGeometry()
{
    m_pullGeometry = nullptr;
    m_streamGeometry = nullptr;
    m_vertexSourceIndexBuffer = nullptr;
    m_cornerSourceIndexBuffer = nullptr;
    m_normalBuffer = nullptr;
    m_sequentialIndexBuffer = nullptr;
    m_drawArguments = nullptr;
    m_drawCallGenerator = nullptr;
    // The array holds raw pointers that this object owns, so each level is deleted before the
    // array's storage is freed. Pointers from GetGPULevel end here.
    for (GPUSubdivisionLevel* level : m_gpuLevels)
        delete level;
    m_gpuLevels.Free();
}

Format MeshGeometry::GetStreamFormat(uint32_t kind)
{
    if (kind >= StreamKindCount - 1)
    {
        ReportUnknownStream();
        return Format::Unknown;
    }
    return kBindings[kind].format;
}

const char* MeshGeometry::GetStreamSemanticName(uint32_t kind)
{
    if (!HasSemantic(kind))
    {
        ReportUnknownStream();
        return "";
    }
    return kBindings[kind].semantic;
}

uint32_t MeshGeometry::GetStreamSemanticIndex(uint32_t kind)
{
    if (!HasSemantic(kind))
    {
        ReportUnknownStream();
        return 0;
    }
    return kBindings[kind].semanticIndex;
}

void MeshGeometry::CreateGPUResources()
{
    // Tested before anything is replaced, so existing geometries stay as they are when there is no
    // device.
    if (!D3D11::GpuDevice())
        return;
    m_pullGeometry = Core::MakeRefAdopted(new BaseGeometry);
    m_streamGeometry = Core::MakeRefAdopted(new BaseGeometry);
    for (uint32_t kind : kBoundKinds)
    {
        // An empty slot, or a buffer that is not a D3D11 vertex buffer, is left out of the layout
        // rather than bound as null.
        auto* buffer = dynamic_cast<D3D11::VertexBuffer*>(m_streams[kind]);
        if (!buffer)
            continue;
        BaseGeometry::StreamDescription description;
        description.element.semanticName = kBindings[kind].semantic;
        description.element.semanticIndex = kBindings[kind].semanticIndex;
        description.element.format = kBindings[kind].format;
        // Each stream has its own buffer with a single element in it, so the element starts at
        // byte 0.
        description.element.alignedByteOffset = 0;
        description.stride = GetStreamElementSize(kind);
        m_streamGeometry->AddVertexStream(buffer, description);
    }
    // The pull geometry shares no vertices: 12 triangles count as 36 vertices. The stream geometry
    // below keeps the indexed vertex count, which may be lower.
    m_pullGeometry->m_vertexCount = 3 * m_triangleCount;
    m_pullGeometry->m_primitiveCount = m_triangleCount;
    // This buffer may still be null here. BuildSourceIndexBuffers hands it over later if the pull
    // geometry exists by then, so the two methods may run in either order.
    GiveIndexBuffer(*m_pullGeometry, m_sequentialIndexBuffer.Get());
    m_streamGeometry->m_vertexCount = m_vertexCount;
    m_streamGeometry->m_primitiveCount = m_triangleCount;
    GiveIndexBuffer(*m_streamGeometry, dynamic_cast<D3D11::IndexBuffer*>(m_indexBuffer));
}

uint32_t MeshGeometry::GetElementCount(uint32_t level) const
{
    if (level == 0)
        return m_triangleCount;
    // Level 0 has returned already, so the subtraction cannot wrap. With two GPU levels, 1 and 2
    // are found here, while 3 warns and falls back to the base count; ChooseLevel refuses to draw
    // in that case.
    if (level - 1 < static_cast<uint32_t>(m_gpuLevels.GetCount()))
        return m_gpuLevels[static_cast<int32_t>(level - 1)]->m_triangleCount;
    WarnInvalidLevel();
    return m_triangleCount;
}

void MeshGeometry::BuildSourceIndexBuffers()
{
    if (m_vertexSourceIndexBuffer)
        HM_REPORT(Core::Assert, "m_vertexSourceIndexBuffer == 0") << "Mesh source buffers built twice.";
    m_vertexSourceIndexBuffer = nullptr;
    m_cornerSourceIndexBuffer = nullptr;
    m_sequentialIndexBuffer = nullptr;
    // The pull geometry holds its own reference on the sequential indices, so clearing the member
    // alone would leave it drawing with the old ones.
    if (m_pullGeometry)
        m_pullGeometry->SetIndexBuffer(nullptr, true);
    if (!D3D11::GpuDevice())
        return;

    // Normals: the packed word holds x in bits 16-23, y in 8-15, z in 0-7.
    const Core::BaseVertexBuffer* normals = m_streams[HalvenmarkResource::StreamNormal];
    if (normals && normals->GetSystemMemoryData() && m_vertexCount > 0)
    {
        const uint32_t count = WordsIn(normals->GetSize(), m_vertexCount);
        // Four floats per vertex match the 16-byte element size; the fourth stays 0. Vertices
        // beyond the end of a short stream keep a zero normal.
        std::vector<float> decoded(size_t(m_vertexCount) * 4, 0.0f);
        for (uint32_t v = 0; v < count; ++v)
        {
            // Each byte maps from 0..255 to -1..1. The word 0x0080FF00 gives x = 128 / 255 * 2 -
            // 1, about 0.004, y = 1 and z = -1.
            uint32_t word;
            std::memcpy(&word, normals->GetSystemMemoryData() + size_t(v) * 4, 4);
            decoded[v * 4 + 0] = float((word >> 16) & 0xFF) / 255.0f * 2.0f - 1.0f;
            decoded[v * 4 + 1] = float((word >> 8) & 0xFF) / 255.0f * 2.0f - 1.0f;
            decoded[v * 4 + 2] = float(word & 0xFF) / 255.0f * 2.0f - 1.0f;
        }
        m_normalBuffer = MakeStructured(m_vertexCount, 16, decoded.data());
    }

    const Core::BaseVertexBuffer* sources = m_streams[HalvenmarkResource::StreamSourcePoint];
    const uint8_t* indexData = m_indexBuffer ? m_indexBuffer->GetSystemMemoryData() : nullptr;
    // Everything below needs both the source points and the indices on the CPU. The normals do
    // not, which is why they are built before this test.
    if (!sources || !sources->GetSystemMemoryData() || !indexData || m_vertexCount == 0 || m_triangleCount == 0)
        return;
    // Vertices the stream does not reach keep source point 0, so the buffer has one entry for
    // every vertex.
    std::vector<uint32_t> vertexSources(m_vertexCount, 0u);
    std::memcpy(vertexSources.data(), sources->GetSystemMemoryData(),
                size_t(WordsIn(sources->GetSize(), m_vertexCount)) * 4);
    m_vertexSourceIndexBuffer = MakeStructured(m_vertexCount, 4, vertexSources.data());

    const uint32_t indexCount = 3 * m_triangleCount;
    const uint32_t storedIndices = WordsIn(m_indexBuffer->GetSize(), indexCount);
    // Resolves two lookups into one, from index position to vertex to source point. With vertex
    // sources 5, 5, 9, an index of 2 stores 9. Positions past the stored indices keep point 0.
    std::vector<uint32_t> cornerSources(indexCount, 0u);
    for (uint32_t k = 0; k < storedIndices; ++k)
    {
        uint32_t index;
        std::memcpy(&index, indexData + size_t(k) * 4, 4);
        // An index past the vertices names no source: it keeps point 0.
        if (index < m_vertexCount)
            cornerSources[k] = vertexSources[index];
    }
    m_cornerSourceIndexBuffer = MakeStructured(indexCount, 4, cornerSources.data());

    // The values continue the numbering of the triangles before this geometry: with a triangle
    // base of 10 they start at 30. The corner sources above start at entry 0 for this geometry
    // instead.
    std::vector<uint32_t> sequential(indexCount);
    for (uint32_t k = 0; k < indexCount; ++k)
        sequential[k] = k + 3 * m_triangleBase;
    m_sequentialIndexBuffer = MakeIndices(sequential);
    if (m_pullGeometry)
        GiveIndexBuffer(*m_pullGeometry, m_sequentialIndexBuffer.Get());
}

void MeshGeometry::BuildGPUSubdivisionLevel(const uint32_t* corners, const uint32_t* sizes, uint32_t polygonCount,
                                            uint32_t step, uint32_t pointCount)
{
    // Each step splits every polygon into four.
    uint64_t factor = 4;
    // Step 0 gives a factor of 4 and step 1 gives 16. Stopping once the factor exceeds the polygon
    // count keeps a large step from overflowing it.
    for (uint32_t s = 0; s < step && factor <= polygonCount; ++s)
        factor *= 4;
    // The base and count are those of the unsubdivided polygons. Base 2 and count 3 at step 0
    // select polygons 8 to 19.
    uint64_t first = uint64_t(m_polygonBase) * factor;
    uint64_t count = uint64_t(m_polygonCount) * factor;
    if (first + count > polygonCount)
    {
        HM_WARNING() << "Subdivided polygons of a mesh geometry lie past the layer's polygon list";
        // The range is cut to what the list holds. With 16 polygons, first 8 and count 12 become 8
        // and 8, while a first of 20 becomes 16 with a count of 0.
        first = first < polygonCount ? first : polygonCount;
        count = polygonCount - first;
    }

    uint64_t corner = 0;
    uint64_t triangleBase = 0;
    // Polygons vary in size, so the start of this range is found only by walking the ones before
    // it. Sizes 4, 4, 3 skip 11 corners and 2 + 2 + 1 = 5 triangles; a polygon with fewer than
    // three corners adds corners but no triangle.
    for (uint64_t p = 0; p < first; ++p)
    {
        corner += sizes[p];
        triangleBase += sizes[p] > 2 ? sizes[p] - 2 : 0;
    }
    std::vector<uint32_t> sourceData;
    std::vector<uint32_t> indexData;
    uint64_t triangle = 0;
    for (uint64_t p = first; p < first + count; ++p)
    {
        const uint32_t* polygon = corners + corner;
        // Splits the polygon into a fan around its first corner: a, b, c, d becomes a, b, c and a,
        // c, d. Fewer than three corners produce nothing.
        for (uint32_t j = 2; j < sizes[p]; ++j)
        {
            sourceData.push_back(polygon[0]);
            sourceData.push_back(polygon[j - 1]);
            sourceData.push_back(polygon[j]);
            // Index values include the triangles of earlier polygons in the layer, while the
            // source entries start at this geometry's first triangle. With 5 triangles before the
            // range, its third triangle gets 21, 22 and 23.
            const uint32_t base = static_cast<uint32_t>(3 * (triangleBase + triangle));
            indexData.push_back(base);
            indexData.push_back(base + 1);
            indexData.push_back(base + 2);
            ++triangle;
        }
        corner += sizes[p];
    }

    auto* level = new GPUSubdivisionLevel;
    level->m_pointCount = pointCount;
    level->m_triangleCount = static_cast<uint32_t>(triangle);
    level->m_geometry = Core::MakeRefAdopted(new BaseGeometry);
    level->m_geometry->m_primitiveCount = level->m_triangleCount;
    level->m_geometry->m_vertexCount = 3 * level->m_triangleCount;
    // Without a device the level still carries its counts, so GetElementCount works while the
    // buffers stay null.
    if (D3D11::GpuDevice())
    {
        level->m_indexBuffer = MakeIndices(indexData);
        level->m_sourceIndexBuffer = MakeStructured(static_cast<uint32_t>(sourceData.size()), 4, sourceData.data());
        GiveIndexBuffer(*level->m_geometry, level->m_indexBuffer.Get());
    }
    // Ownership passes to the array. An empty level is added too, because position gives the level
    // its number: the context's level n reads entry n - 1. Callers therefore have to append the
    // steps in order.
    m_gpuLevels.Add(level);
}

void MeshGeometry::SetGeometryVariables(BaseShader* shader, const RenderContext& ctx) const
{
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("MESHGEOMETRYUNIQUEID"))
        param->Set(m_uniqueId);
    // GPU levels use a vertex base of 0; the geometry's own base applies only to level 0.
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("VERTEXBASEINDEX"))
        param->Set(ctx.m_gpuSubdivisionLevel != 0 ? 0u : m_vertexBaseIndex);
    // A buffer set in the context takes precedence over this geometry's own vertex sources.
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("SOURCEVERTEXINDEXBUFFER"))
        param->Set(ctx.m_overrideSourceVertexIndexBuffer ? ctx.m_overrideSourceVertexIndexBuffer
                                                          : m_vertexSourceIndexBuffer.Get());
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("SOURCEVERTEXINDEXBUFFERACTIVE"))
        param->Set(1u);
}

// On false the outputs are left untouched. True does not promise a geometry: level 0 has none
// until CreateGPUResources has run with a device, so the drawing code tests the pointer as well.
bool MeshGeometry::ChooseLevel(const RenderContext& ctx, BaseGeometry*& geometry,
                               D3D11::StructuredBuffer*& cornerSource, uint32_t& triangles) const
{
    const uint32_t level = ctx.m_gpuSubdivisionLevel;
    if (level == 0)
    {
        geometry = m_pullGeometry.Get();
        cornerSource = m_cornerSourceIndexBuffer.Get();
        triangles = m_triangleCount;
        return true;
    }
    if (level - 1 >= static_cast<uint32_t>(m_gpuLevels.GetCount()))
    {
        WarnInvalidLevel();
        return false;
    }
    const GPUSubdivisionLevel* gpuLevel = m_gpuLevels[static_cast<int32_t>(level - 1)];
    geometry = gpuLevel->m_geometry.Get();
    cornerSource = gpuLevel->m_sourceIndexBuffer.Get();
    triangles = gpuLevel->m_triangleCount;
    return true;
}

void MeshGeometry::DrawGeometry(BaseGeometry* geometry, BaseShader* shader, RenderContext& ctx)
{
    if (!geometry)
        return;
    // The geometry object outlives this draw and is used by later ones, so the patch topology is
    // set only around the call.
    const uint32_t topology = geometry->m_topology;
    if (ctx.m_tessellation)
        geometry->m_topology = kPatchListTopology;
    geometry->Draw(ctx, shader);
    geometry->m_topology = topology;
}

void MeshGeometry::DispatchPerTriangle(BaseShader* shader, RenderContext& ctx)
{
    SetGeometryVariables(shader, ctx);
    BaseGeometry* geometry = nullptr;
    D3D11::StructuredBuffer* cornerSource = nullptr;
    uint32_t triangles = 0;
    // Leaving here changes neither the corner buffer nor the triangle offset in the context.
    if (!ChooseLevel(ctx, geometry, cornerSource, triangles))
        return;
    // The context carries the corner sources to the dispatch. The earlier buffer is kept so that
    // the caller finds its own value afterwards.
    D3D11::StructuredBuffer* previous = ctx.m_cornerSourceBuffer;
    ctx.m_cornerSourceBuffer = cornerSource;
    // One instance is dispatched, so the count per instance and the total count are the same
    // number.
    for (const char* semantic : {"NUMTRIANGLESPERINSTANCE", "NUMTRIANGLES"})
    {
        if (D3D11::ShaderParam* param = shader->GetParamBySemantic(semantic))
            param->Set(triangles);
    }
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("INSTANCECOUNT"))
        param->Set(1u);
    // Rounds up to whole groups of 64: 64 triangles need 1 group and 130 need 3. The last group
    // can be partly filled, so the shader needs the exact count set above. No triangles means no
    // dispatch.
    const uint32_t groups = GetDispatchGroupCount(triangles);
    if (groups > 0)
        shader->Dispatch(ctx, groups, 1, 1);
    ctx.m_cornerSourceBuffer = previous;
    // The next geometry's triangles go behind these; after the pass the
    // offset is the number of triangles written.
    ctx.m_sceneTriangleIndexOffset += static_cast<int32_t>(triangles);
}

void MeshGeometry::Render(BaseShader* shader, RenderContext& ctx)
{
    SetGeometryVariables(shader, ctx);
    BaseGeometry* geometry = nullptr;
    D3D11::StructuredBuffer* cornerSource = nullptr;
    uint32_t triangles = 0;
    if (ChooseLevel(ctx, geometry, cornerSource, triangles))
        DrawGeometry(geometry, shader, ctx);
}

void MeshGeometry::RenderIndirect(BaseShader* shader, RenderContext& ctx, D3D11::StructuredBuffer* instanceCount)
{
    SetGeometryVariables(shader, ctx);
    BaseGeometry* geometry = nullptr;
    D3D11::StructuredBuffer* cornerSource = nullptr;
    uint32_t triangles = 0;
    if (!ChooseLevel(ctx, geometry, cornerSource, triangles) || !geometry)
        return;
    // Made on the first indirect draw and kept; later draws write their arguments into the same
    // buffer.
    if (!m_drawArguments)
    {
        m_drawArguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
        m_drawArguments->Create(D3D11::DrawIndirectArgumentBuffer::kDrawIndexedInstanced, nullptr);
        m_drawCallGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall);
    }
    // The topology has to change before the arguments are generated, because the index count is
    // derived from it: 12 primitives of three corners give 36 indices.
    const uint32_t topology = geometry->m_topology;
    if (ctx.m_tessellation)
        geometry->m_topology = kPatchListTopology;
    // The index count comes from the CPU and the instance count from the given buffer. This has to
    // run before DrawIndirect, which takes its arguments from the buffer filled here.
    m_drawCallGenerator->GenerateDrawIndexedInstanced(
        m_drawArguments.Get(), instanceCount,
        BaseGeometry::IndicesPerPrimitive(geometry->m_topology) * geometry->m_primitiveCount);
    geometry->DrawIndirect(ctx, shader, nullptr, m_drawArguments.Get());
    geometry->m_topology = topology;
}

void MeshGeometry::RenderVertexStreams(BaseShader* shader, RenderContext& ctx)
{
    SetGeometryVariables(shader, ctx);
    // The stream geometry is null until CreateGPUResources has run with a device; DrawGeometry
    // then returns without drawing.
    DrawGeometry(m_streamGeometry.Get(), shader, ctx);
}

} // namespace Halvenmark::Fwd
