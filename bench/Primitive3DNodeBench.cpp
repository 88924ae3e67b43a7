// The Shape 3D node's frame on the software device: a deformed 1024 x 1024
// sphere (vertex normals, corner normals and tangents made again every
// frame) beside 100 undeformed 60 x 60 spheres, submitted and their passes
// run up to the GPU having finished; and the rebuild of the large sphere
// (generation and upload), the pause a shape edit costs.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace Halvenmark;

constexpr int32_t kLongTime = 1 << 30;

// A deformer that leaves the positions as they are: the node still runs
// every normal and tangent pass after it.
class StillDeformer : public Fwd::BaseObjectDeformerNode
{
};

void BM_DeformedSphereAndHundredSpheres(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    {
        Fwd::Primitive3DNode large;
        large.SetEndTime(kLongTime);
        large.m_subdivisionsX = large.m_subdivisionsY = 1024;
        StillDeformer deformer;
        deformer.SetEndTime(kLongTime);
        large.AddChild(&deformer);
        std::vector<std::unique_ptr<Fwd::Primitive3DNode>> small;
        for (int i = 0; i < 100; ++i)
        {
            small.push_back(std::make_unique<Fwd::Primitive3DNode>());
            small.back()->SetEndTime(kLongTime);
            small.back()->m_subdivisionsX = small.back()->m_subdivisionsY = 60;
        }
        Fwd::RenderContext ctx;
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        Fwd::RenderManager manager;
        ctx.m_renderManager = &manager;
        auto frame = [&] {
            manager.ResetFrame();
            large.Update(ctx, &manager);
            large.SubmitRenderJobs(ctx, &manager);
            for (auto& node : small)
            {
                node->Update(ctx, &manager);
                node->SubmitRenderJobs(ctx, &manager);
            }
            manager.RenderPostRenderOperations(ctx);
            glFinish();
        };
        // Two warm-up frames build the meshes and bring the effect and the
        // cached buffers in.
        frame();
        frame();
        const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
        for (auto _ : state)
            frame();
        state.counters["gpu_objects_made_after_frame_2"] =
            double(setup.device->GetCreatedObjectCount() - createdBefore);
        state.counters["large_corners"] = double(3 * large.m_triangleCount);
        manager.ResetFrame();
        large.RemoveChild(&deformer);
    }
}
BENCHMARK(BM_DeformedSphereAndHundredSpheres)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_RebuildSphere1024(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    Fwd::Primitive3DNode node;
    node.m_subdivisionsX = node.m_subdivisionsY = 1024;
    float radius = 1.0f;
    for (auto _ : state)
    {
        // A new radius is a new shape: released and built again.
        radius = radius == 1.0f ? 2.0f : 1.0f;
        node.m_radius = radius;
        node.UpdateGeometry();
        glFinish();
        if (!node.HasGeometry())
            return state.SkipWithError("the sphere was not built");
    }
    state.counters["vertices"] = double(node.m_vertexCount);
}
BENCHMARK(BM_RebuildSphere1024)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
