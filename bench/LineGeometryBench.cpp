// The Lines node filling 10,000 lines of four segments a frame (100 source
// nodes by 100 destination nodes: world positions read, taken into the
// node's space, cut and written with their normals into its dynamic
// buffers) beside a plain loop writing the same vertices into buffers of
// the same kind from positions it already holds. The GPU objects made from
// the third frame on are counted; a steady frame makes none.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/LineGeometryNode.h"
#include "Scenegraph/Graph/Node.h"

namespace {

using namespace Halvenmark;

constexpr int32_t kEnds = 100;
constexpr uint32_t kSegments = 4;
constexpr uint32_t kVertices = uint32_t(kEnds) * kEnds * kSegments * 2;

// Sources on a line along x at y 0, destinations on one at y 5.
struct Ends
{
    Ends()
    {
        for (int32_t i = 0; i < kEnds; ++i)
        {
            sources[i].m_worldMatrix.SetTranslation(float(i) * 0.1f, 0.0f, 1.0f);
            destinations[i].m_worldMatrix.SetTranslation(float(i) * 0.07f, 5.0f, 2.0f + float(i) * 0.01f);
        }
    }
    Scenegraph::Node sources[kEnds];
    Scenegraph::Node destinations[kEnds];
};

void BM_LineNodeFill10000(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    auto ends = std::make_unique<Ends>();
    auto node = std::make_unique<Fwd::LineGeometryNode>();
    for (int32_t i = 0; i < kEnds; ++i)
    {
        node->m_sources.AddNode(&ends->sources[i]);
        node->m_destinations.AddNode(&ends->destinations[i]);
    }
    node->m_requestedSegments = int32_t(kSegments);
    node->BuildLines();
    node->BuildLines();
    const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
    for (auto _ : state)
        node->BuildLines();
    state.counters["gpu_objects_made_after_frame_2"] = double(setup.device->GetCreatedObjectCount() - createdBefore);
    state.counters["vertices"] = double(node->GetLineCount() * node->GetSegmentCount() * 2);
    node->m_sources.ClearNodes();
    node->m_destinations.ClearNodes();
    node.reset();
    setup.context->ClearState();
}
BENCHMARK(BM_LineNodeFill10000)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->UseRealTime();

void BM_PlainLoopFill10000(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    auto ends = std::make_unique<Ends>();
    std::vector<float> from(3 * kEnds), to(3 * kEnds);
    for (int32_t i = 0; i < kEnds; ++i)
    {
        const Core::Vector3 s = ends->sources[i].m_worldMatrix.GetTranslation();
        const Core::Vector3 d = ends->destinations[i].m_worldMatrix.GetTranslation();
        from[3 * i] = s.x, from[3 * i + 1] = s.y, from[3 * i + 2] = s.z;
        to[3 * i] = d.x, to[3 * i + 1] = d.y, to[3 * i + 2] = d.z;
    }
    auto positions = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto normals = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!positions->Create(kVertices, 16, true, false, nullptr) ||
        !normals->Create(kVertices, 16, true, false, nullptr))
        return state.SkipWithError("no buffers");
    for (auto _ : state)
    {
        auto* p = static_cast<float*>(positions->Lock());
        auto* n = static_cast<float*>(normals->Lock());
        for (int32_t s = 0; s < kEnds; ++s)
            for (int32_t d = 0; d < kEnds; ++d)
            {
                const float dx = to[3 * d] - from[3 * s], dy = to[3 * d + 1] - from[3 * s + 1],
                            dz = to[3 * d + 2] - from[3 * s + 2];
                const float inv = 1.0f / std::sqrt(dx * dx + dy * dy + dz * dz);
                for (uint32_t k = 0; k <= 2 * kSegments - 1; ++k)
                {
                    const float t = float((k + 1) / 2) / float(kSegments);
                    p[0] = from[3 * s] + dx * t, p[1] = from[3 * s + 1] + dy * t, p[2] = from[3 * s + 2] + dz * t;
                    p[3] = 0.0f;
                    n[0] = dx * inv, n[1] = dy * inv, n[2] = dz * inv, n[3] = 0.0f;
                    p += 4;
                    n += 4;
                }
            }
        normals->Unlock();
        positions->Unlock();
        benchmark::ClobberMemory();
    }
    positions = nullptr;
    normals = nullptr;
    setup.context->ClearState();
}
BENCHMARK(BM_PlainLoopFill10000)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->UseRealTime();

} // namespace
