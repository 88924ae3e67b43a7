// The object distance field of a closed sphere of 10,000 triangles at
// 64 x 64 x 64 voxels, made every iteration the way the meshing, particle
// and field nodes make it: the triangles rasterised into the coarse volume,
// the pyramid of levels 32, 16, 8 and 4, the final distances and the two sign
// sweeps. Each iteration waits for the GPU. Counters: the voxels of one field
// and the render-target cache entries made after the third field, which
// stays 0 when every scratch volume goes back to the cache.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Meshing/ObjectDistanceFieldGenerator.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/RenderContext.h"
#include "ParticleBenchScenes.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kSide = 64;
// 2 x segments x (rings - 1) triangles.
constexpr uint32_t kRings = 51;
constexpr uint32_t kSegments = 100;

struct SphereMesh
{
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<uint32_t> indices;
};

// A unit sphere of rings x segments, wound outwards, with its normals.
SphereMesh Sphere()
{
    SphereMesh mesh;
    const float pi = 3.14159265f;
    const auto add = [&mesh](float x, float y, float z) {
        mesh.positions.insert(mesh.positions.end(), {x, y, z, 1.0f});
        mesh.normals.insert(mesh.normals.end(), {x, y, z, 0.0f});
    };
    add(0.0f, 1.0f, 0.0f);
    for (uint32_t r = 1; r < kRings; ++r)
    {
        const float theta = pi * float(r) / float(kRings);
        for (uint32_t s = 0; s < kSegments; ++s)
        {
            const float phi = 2.0f * pi * float(s) / float(kSegments);
            add(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
        }
    }
    add(0.0f, -1.0f, 0.0f);
    const uint32_t bottom = uint32_t(mesh.positions.size() / 4 - 1);
    const auto ring = [](uint32_t r, uint32_t s) { return 1 + (r - 1) * kSegments + s % kSegments; };
    for (uint32_t s = 0; s < kSegments; ++s)
    {
        mesh.indices.insert(mesh.indices.end(), {0, ring(1, s + 1), ring(1, s)});
        mesh.indices.insert(mesh.indices.end(), {bottom, ring(kRings - 1, s), ring(kRings - 1, s + 1)});
        for (uint32_t r = 1; r + 1 < kRings; ++r)
        {
            mesh.indices.insert(mesh.indices.end(), {ring(r, s), ring(r, s + 1), ring(r + 1, s)});
            mesh.indices.insert(mesh.indices.end(), {ring(r, s + 1), ring(r + 1, s + 1), ring(r + 1, s)});
        }
    }
    return mesh;
}

void BM_ObjectDistanceField64(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    const SphereMesh mesh = Sphere();
    const uint32_t vertices = uint32_t(mesh.positions.size() / 4);
    auto positions = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto normals = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto indices = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!positions->Create(vertices, 16, false, false, mesh.positions.data()) ||
        !normals->Create(vertices, 16, false, false, mesh.normals.data()) ||
        !indices->Create(uint32_t(mesh.indices.size()), 4, false, false, mesh.indices.data()) ||
        !staging->CreateStaging(1, 4))
    {
        state.SkipWithError("buffers not made");
        return;
    }
    Fwd::Primitive3DNode shape;
    shape.m_endTime = 100000;
    shape.m_geometry.m_vertexBuffers[Fwd::ObjectDeformContext::kPositionRole] = positions.Get();
    shape.m_geometry.m_vertexBuffers[Fwd::ObjectDeformContext::kNormalRole] = normals.Get();
    shape.m_geometry.m_indexBuffer = indices.Get();
    shape.m_geometry.m_vertexCount = vertices;
    shape.m_geometry.m_primitiveCount = uint32_t(mesh.indices.size());
    shape.m_geometry.m_bounds = Core::BoundingBox(Core::Vector3(-1.0f, -1.0f, -1.0f), Core::Vector3(1.0f, 1.0f, 1.0f));
    Fwd::ObjectNodeInput input("Object Node", 1);
    input.AddNode(&shape);

    Fwd::RenderContext ctx;
    Fwd::ObjectDistanceFieldGenerator generator;
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    bool made = true;
    auto field = [&] {
        Fwd::ObjectGeometryDesc desc;
        Fwd::ObjectDistanceField out;
        made = made && input.ResolveAnyGeometry(desc, ctx, true) &&
               generator.Generate(out, desc, ctx, kSide, kSide, kSide, true, nullptr, false, false);
        out.Release();
        Bench::WaitForGpu(positions->m_buffer.Get(), staging->m_buffer.Get());
    };
    for (int i = 0; i < 3; ++i)
        field();
    const auto entries = [&] {
        return cache.m_structuredBuffers.GetCount() + cache.m_volumeTextures.GetCount() +
               cache.m_renderTargets.GetCount() + cache.m_rawBuffers.GetCount();
    };
    const int32_t entriesAfterField3 = entries();
    for (auto _ : state)
        field();
    if (!made)
        state.SkipWithError("no field made");
    state.counters["triangles"] = double(mesh.indices.size() / 3);
    state.counters["entries_made_after_field3"] = entries() - entriesAfterField3;
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide * kSide);
    input.ClearNodes();
    shape.m_geometry = Fwd::GeometryBuffers();
}
BENCHMARK(BM_ObjectDistanceField64)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
