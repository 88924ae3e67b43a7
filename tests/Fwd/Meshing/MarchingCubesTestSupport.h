/*
 * Runs the mesher on the device, copies its buffers back and compares them with a reference mesh.
 * Generate uploads a volume, starts the passes and returns what ReadMesh finds in the count,
 * position and index buffers. ExpectSameMesh sorts both sides before comparing, so the order in
 * which the GPU appended its elements has no effect. A buffer that is null or cannot be locked
 * reads as an empty list, which then shows up as a wrong count.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Meshing/MarchingCubes.h"
#include "Fwd/Meshing/MarchingCubesReference.h"
#include "Fwd/Render/RenderContext.h"

// Read-back of the mesher's buffers and the fixture of its GPU suites.
namespace Halvenmark::Fwd::MeshTest {

using MeshReference::ReferenceMesh;
using MeshReference::ReferenceVolume;
using Vertex = std::array<float, 4>;

inline std::vector<uint32_t> ReadWords(D3D11::StructuredBuffer* buffer)
{
    std::vector<uint32_t> words;
    if (!buffer)
        return words;
    const void* data = buffer->LockDebugBuffer();
    if (!data)
        return words;
    // The size is in 32-bit words: 10 elements of 16 bytes give 40. The copy must be finished
    // before Unlock, as the mapped pointer is not valid after it.
    words.resize(size_t(buffer->m_elementCount) * buffer->m_elementSize / 4);
    std::memcpy(words.data(), data, words.size() * 4);
    buffer->m_debugBuffer->Unlock();
    return words;
}

inline std::vector<uint32_t> ReadWords(D3D11::RawBuffer* buffer)
{
    std::vector<uint32_t> words;
    if (!buffer)
        return words;
    const void* data = buffer->LockDebugBuffer();
    if (!data)
        return words;
    words.resize(buffer->m_size / 4);
    std::memcpy(words.data(), data, words.size() * 4);
    buffer->m_debugBuffer->Unlock();
    return words;
}

// The first `count` words of the arguments as the last pass wrote them.
inline std::vector<uint32_t> Arguments(D3D11::DrawIndirectArgumentBuffer* arguments, size_t count = 1)
{
    std::vector<uint32_t> words = arguments ? ReadWords(arguments->GetWritableBuffer()) : std::vector<uint32_t>();
    // Pads with zeros when the buffer is absent or shorter, so callers can index up to count
    // without a check.
    words.resize(count);
    return words;
}

struct GpuMesh
{
    std::vector<Vertex> vertices;
    std::vector<std::array<uint32_t, 3>> triangles;
    // The append counter's value, which may differ from vertices.size(): that list follows the
    // vertex count buffer and ends with the stored data.
    uint32_t rawVertexCount = 0;
    uint32_t rawTriangleCount = 0;
};

// The mesh as the mesher holds it: its counts and the stored elements.
inline GpuMesh ReadMesh(const MarchingCubes& mesher)
{
    GpuMesh mesh;
    const std::vector<uint32_t> vertexCount = ReadWords(mesher.GetVertexCountBuffer());
    const std::vector<uint32_t> triangleCount = ReadWords(mesher.GetTriangleCountBuffer());
    const std::vector<uint32_t> appendCount = ReadWords(mesher.GetAppendCountBuffer());
    if (vertexCount.empty() || triangleCount.empty())
        return mesh;
    mesh.rawVertexCount = appendCount.empty() ? 0 : appendCount[0];
    mesh.rawTriangleCount = triangleCount[0];
    const std::vector<uint32_t> positions = ReadWords(mesher.GetPositions());
    // The second condition stops at the buffer's end when the count exceeds its capacity: 40 words
    // give at most 10 vertices.
    for (uint32_t i = 0; i < vertexCount[0] && 4 * i + 3 < positions.size(); ++i)
    {
        Vertex v;
        std::memcpy(v.data(), &positions[4 * i], 16);
        mesh.vertices.push_back(v);
    }
    const std::vector<uint32_t> triangles = ReadWords(mesher.GetTriangles());
    // The stored count is multiplied by the mesher's scale to get the number of index triples;
    // rawTriangleCount keeps the unscaled value.
    const uint32_t n = triangleCount[0] * mesher.m_triangleCountScale;
    for (uint32_t t = 0; t < n && 3 * t + 2 < triangles.size(); ++t)
        mesh.triangles.push_back({triangles[3 * t], triangles[3 * t + 1], triangles[3 * t + 2]});
    return mesh;
}

using Corners = std::array<float, 9>;

// Triangles by their corners' positions, in their order, sorted: the GPU
// appends in no fixed order, the corners within a triangle keep theirs.
inline std::vector<Corners> TriangleCorners(const std::vector<Vertex>& vertices,
                                     const std::vector<std::array<uint32_t, 3>>& triangles)
{
    std::vector<Corners> out;
    for (const auto& t : triangles)
    {
        Corners c{};
        // An index past the vertices yields -1, a coordinate the reference meshes do not contain,
        // so a bad index fails the comparison instead of reading out of range.
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                c[3 * k + j] = t[k] < vertices.size() ? vertices[t[k]][j] : -1.0f;
        out.push_back(c);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The counts are asserted first because the loops index both lists by one size. A failed ASSERT
// returns from this function alone; the calling test goes on. Corner order is part of the
// comparison, so a reversed triangle counts as different.
inline void ExpectSameMesh(const GpuMesh& gpu, const ReferenceMesh& cpu, float tolerance)
{
    ASSERT_EQ(gpu.vertices.size(), cpu.vertices.size());
    ASSERT_EQ(gpu.triangles.size(), cpu.triangles.size());
    std::vector<Vertex> a(gpu.vertices), b(cpu.vertices);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    for (size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 4; ++k)
            ASSERT_NEAR(a[i][k], b[i][k], tolerance) << "vertex " << i << " component " << k;
    const std::vector<Corners> ta = TriangleCorners(gpu.vertices, gpu.triangles);
    const std::vector<Corners> tb = TriangleCorners(cpu.vertices, cpu.triangles);
    for (size_t i = 0; i < ta.size(); ++i)
        for (int k = 0; k < 9; ++k)
            ASSERT_NEAR(ta[i][k], tb[i][k], tolerance) << "triangle " << i;
}

// Edges used by one triangle only: the mesh's open border.
inline size_t BorderEdgeCount(const std::vector<std::array<uint32_t, 3>>& triangles)
{
    // The smaller index comes first, so both directions of an edge share one entry. Triangles (0,
    // 1, 2) and (2, 1, 3) share edge 1-2 and leave a border of 4; a closed mesh gives 0.
    std::map<std::pair<uint32_t, uint32_t>, int> uses;
    for (const auto& t : triangles)
        for (int k = 0; k < 3; ++k)
        {
            const uint32_t a = t[k], b = t[(k + 1) % 3];
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    size_t border = 0;
    for (const auto& [edge, count] : uses)
        border += count == 1 ? 1 : 0;
    return border;
}

class MarchingCubesFixture : public Test::FwdDeviceGLTest
{
protected:
    Core::Ref<D3D11::VolumeTexture> Upload(const ReferenceVolume& v)
    {
        auto volume = Core::MakeRefAdopted(new D3D11::VolumeTexture());
        // The row pitch is in bytes, one 4-byte float per texel, which fits the x-first order of
        // the values.
        EXPECT_TRUE(volume->Create(uint32_t(v.w), uint32_t(v.h), uint32_t(v.d), 1, Platform::Gpu::Format::R32_Float,
                                   v.values.data(), uint32_t(v.w) * 4, Platform::Gpu::Format::Unknown, false));
        return volume;
    }

    GpuMesh Generate(MarchingCubes& mesher, const ReferenceVolume& v, int32_t mode)
    {
        // This reference keeps the volume alive until the mesh has been read back. The mode set
        // below stays on the mesher after the call.
        Core::Ref<D3D11::VolumeTexture> volume = Upload(v);
        mesher.m_mode = mode;
        mesher.GenerateMarchingCubesGeometry(m_ctx, 0.0f, volume.Get(), nullptr);
        return ReadMesh(mesher);
    }

    RenderContext m_ctx;
};


} // namespace Halvenmark::Fwd::MeshTest
