#pragma once

// What the particle benchmarks share: the 100,000 triangle grid the mesh
// emitter emits from, a closed box, waiting for the GPU through a one-word copy, an
// effect's constant blocks for a plain GL peer, and the bytes each renderer
// holds per particle (so that the single benchmarks and
// the combined frame report the same figures).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Particles/Renderers/ParticleGPULineConnectionRenderNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUMeshEmitterNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

namespace Halvenmark::Bench {

constexpr uint32_t kGridTriangles = 100000;

struct GridMesh
{
    std::vector<float> positions;
    std::vector<uint32_t> indices;
};

// A 250 x 200 grid of quads of two triangles each, in the z = 0 plane, with
// `spacing` between neighbouring vertices.
inline GridMesh Grid(float spacing = 0.1f)
{
    GridMesh mesh;
    constexpr uint32_t kColumns = 250, kRows = kGridTriangles / 2 / kColumns;
    for (uint32_t y = 0; y <= kRows; ++y)
    {
        for (uint32_t x = 0; x <= kColumns; ++x)
            mesh.positions.insert(mesh.positions.end(), {float(x) * spacing, float(y) * spacing, 0.0f, 1.0f});
    }
    for (uint32_t y = 0; y < kRows; ++y)
    {
        for (uint32_t x = 0; x < kColumns; ++x)
        {
            const uint32_t a = y * (kColumns + 1) + x, b = a + 1, c = a + kColumns + 1, d = c + 1;
            mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
        }
    }
    return mesh;
}

struct BoxMesh
{
    std::vector<float> positions;
    std::vector<uint32_t> indices;
};

// The box of half side `half` around the origin, each face a grid of
// `faceQuads` x `faceQuads` quads of two triangles, wound outwards.
inline BoxMesh ClosedBox(float half, uint32_t faceQuads)
{
    BoxMesh mesh;
    for (int axis = 0; axis < 3; ++axis)
    {
        for (float sign : {-1.0f, 1.0f})
        {
            const uint32_t first = uint32_t(mesh.positions.size() / 4);
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            for (uint32_t j = 0; j <= faceQuads; ++j)
            {
                for (uint32_t i = 0; i <= faceQuads; ++i)
                {
                    float p[3];
                    p[axis] = sign * half;
                    p[u] = (float(i) / faceQuads * 2.0f - 1.0f) * half;
                    p[v] = (float(j) / faceQuads * 2.0f - 1.0f) * half;
                    mesh.positions.insert(mesh.positions.end(), {p[0], p[1], p[2], 1.0f});
                }
            }
            for (uint32_t j = 0; j < faceQuads; ++j)
            {
                for (uint32_t i = 0; i < faceQuads; ++i)
                {
                    const uint32_t a = first + j * (faceQuads + 1) + i, b = a + 1, c = a + faceQuads + 1,
                                   d = c + 1;
                    if (sign > 0.0f)
                        mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
                    else
                        mesh.indices.insert(mesh.indices.end(), {a, d, b, a, c, d});
                }
            }
        }
    }
    return mesh;
}

// The grid with its height waved (z within 2), so that its triangles spread
// over a volume's cells as a real surface would.
inline float GridWave(float x, float y)
{
    return 2.0f * std::sin(x * 0.5f) * std::cos(y * 0.4f);
}

inline GridMesh WavedGrid()
{
    GridMesh mesh = Grid();
    for (size_t i = 0; i < mesh.positions.size(); i += 4)
        mesh.positions[i + 2] = GridWave(mesh.positions[i], mesh.positions[i + 1]);
    return mesh;
}

// A mesh as an object the collision database gathers: its buffers and a
// primitive node drawing them, in its time window.
struct GridObject
{
    Core::Ref<D3D11::StructuredBuffer> positions = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    Core::Ref<D3D11::StructuredBuffer> indices = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    Fwd::Primitive3DNode shape;

    bool Create(const GridMesh& mesh)
    {
        if (!positions->Create(uint32_t(mesh.positions.size() / 4), 16, false, false, mesh.positions.data()) ||
            !indices->Create(uint32_t(mesh.indices.size()), 4, false, false, mesh.indices.data()))
            return false;
        shape.m_endTime = 100000;
        shape.m_geometry.m_vertexBuffers[0] = positions.Get();
        shape.m_geometry.m_indexBuffer = indices.Get();
        shape.m_geometry.m_vertexCount = positions->m_elementCount;
        shape.m_geometry.m_primitiveCount = indices->m_elementCount;
        return true;
    }
};

// Copies one word of `source` into `staging` and maps it, which returns only
// once the GPU has finished the work queued before.
inline void WaitForGpu(Platform::Gpu::Resource* source, Platform::Gpu::Resource* staging)
{
    Platform::Gpu::DeviceContext* context = SharedRenderDevice().context.Get();
    Platform::Gpu::Box box;
    box.right = 4;
    box.bottom = 1;
    context->CopySubresourceRegion(staging, 0, 0, 0, 0, source, 0, &box);
    Platform::Gpu::MappedSubresource mapped;
    if (context->Map(staging, 0, Platform::Gpu::MapType::Read, 0, &mapped) >= 0)
        context->Unmap(staging, 0);
}

// The one scene of its type the benchmarks of a program share, made on
// first use with its Create(); null without a device or when Create fails.
// The device comes first: the scene's nodes make their effects with it.
template <typename Scene>
Scene* SharedScene()
{
    static std::unique_ptr<Scene> scene = [] {
        std::unique_ptr<Scene> made;
        if (!SharedRenderDevice().device)
            return made;
        made = std::make_unique<Scene>();
        if (!made->Create())
            made.reset();
        return made;
    }();
    return scene.get();
}

// The first `bytes` of `source` copied into the CPU-readable `sample` and
// handed, mapped, to `read`; false when the map fails.
template <typename Read>
bool ReadLeadingBytes(Platform::Gpu::Resource* sample, Platform::Gpu::Resource* source, uint32_t bytes, Read read)
{
    Platform::Gpu::DeviceContext* context = SharedRenderDevice().context.Get();
    Platform::Gpu::Box box;
    box.right = bytes;
    box.bottom = 1;
    context->CopySubresourceRegion(sample, 0, 0, 0, 0, source, 0, &box);
    Platform::Gpu::MappedSubresource mapped;
    if (context->Map(sample, 0, Platform::Gpu::MapType::Read, 0, &mapped) < 0)
        return false;
    read(mapped.data);
    context->Unmap(sample, 0);
    return true;
}

// An effect's constant blocks as its last bindings left them, for a plain
// GL peer to upload as they are.
inline std::vector<std::vector<uint8_t>> SnapshotBlocks(Fwd::BaseShader& shader)
{
    std::vector<std::vector<uint8_t>> blocks;
    Platform::Effects::EffectRuntime* runtime = shader.GetEffect();
    const Platform::Effects::CompiledEffect& effect = runtime->GetEffect();
    for (const auto& cb : effect.description.constantBuffers)
    {
        std::vector<uint8_t> bytes(std::max(cb.size, 16u), 0);
        for (uint32_t v : cb.variables)
        {
            const auto& variable = effect.description.variables[v];
            if (variable.offset + variable.size <= bytes.size())
                runtime->GetValue(int(v), bytes.data() + variable.offset, variable.size);
        }
        blocks.push_back(std::move(bytes));
    }
    return blocks;
}

inline uint64_t Bytes(const D3D11::StructuredBuffer* buffer)
{
    return buffer ? uint64_t(buffer->m_elementCount) * buffer->m_elementSize : 0;
}

// The polygon offset table with its ticket buckets, the ticket counts and
// the total: the counts and the total live only while the table is built.
inline double MeshEmitterScratchBytes(const Fwd::ParticleGPUMeshEmitterNode& emitter)
{
    return double(Bytes(emitter.GetPolygonOffsetTable())) + double(emitter.GetPolygonTableSize()) * 4.0 + 16.0 +
           double(Bytes(emitter.GetTicketBuckets()));
}

// The selection and the connection and line tables, kept between frames.
inline double LineConnectionHeldBytes(const Fwd::ParticleGPULineConnectionRenderNode& renderer)
{
    return double(Bytes(renderer.GetSelectedList()) + Bytes(renderer.GetConnectionTable()) +
                  Bytes(renderer.GetLineTable()));
}

// The 64 x 64 x 64 grid (a count and a range per cell) and one place per
// particle (its displaced position and index), taken for the frame.
inline double LineConnectionScratchBytes(uint32_t capacity)
{
    return double(uint64_t(64 * 64 * 64) * 12 + uint64_t(capacity) * 16);
}

// Kept by a trail: the ring's positions and vertices and the trail info.
inline double TrailKeptBytesPerParticle(uint32_t trailPoints)
{
    return double(trailPoints * (16 + 8) + 16);
}

// Taken per frame by a trail drawn as ribbons: the line vertices, the six
// indices a segment and their structured copy, the sort keys.
inline double TrailFrameBytesPerParticle(uint32_t trailPoints)
{
    return double(trailPoints * (24 + 6 * 4 * 2 + 16));
}

// A system's buffers holding the given particles (four floats each), begun
// for a step, and a one-word staging buffer for WaitForGpu. False when a
// buffer could not be made.
inline bool CreateParticleSetAt(Fwd::ParticleBufferSet& set, const std::vector<float>& positions,
                                Core::Ref<D3D11::StructuredBuffer>& staging)
{
    const auto count = uint32_t(positions.size() / 4);
    Core::Ref<D3D11::StructuredBuffer> source = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!source->Create(count, 16, false, false, positions.data()) || !staging->CreateStaging(1, 4) ||
        !set.Create(count) || !set.BeginStep())
        return false;
    SharedRenderDevice().context->CopyResource(set.m_positionLife->m_buffer.Get(), source->m_buffer.Get());
    return true;
}

} // namespace Halvenmark::Bench
