// The mesh generator on the software device, per frame: the default grid of
// 16 x 16 x 16 base cells (256^3 voxels) over a graph of a sphere and a
// box, through the base-cell and refined-cell searches, the vertex and
// triangle passes, the index count and the mesh normals, up to the GPU
// having finished. The render-target cache and the GPU objects are watched
// from the third frame on.
//
// Beside it, the plain GL peer in a context of its own: the same compute
// programs (the engine's own compilations of the graph's generated shader)
// with the constants its last frame left (the grid words set per level as
// the engine sets them), on buffers and volumes made once, in the same
// order, with the same counter copies and folded indirect dispatches, the
// arguments made by small programs of its own.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "PlainGlAffectorPasses.h"

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Meshing/MarchingCubesTables.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingMeshGeneratorNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "ParticleBenchScenes.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;
namespace Gpu = Platform::Gpu;

constexpr int32_t kCells = 16;
// Far more than the graph makes at this grid (about 150,000 vertices); the
// wrapper's sizes of 10 and 20 blocks.
constexpr uint32_t kMaxVertices = 1024000;
constexpr uint32_t kMaxTriangles = 2048000;

// The engine half: the root over a sphere and a box, submitted and its
// pre-render job run every frame.
struct MeshGeneratorScene
{
    MeshGeneratorScene()
    {
        for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(&root), static_cast<Scenegraph::BaseNode*>(&sphere),
                                           static_cast<Scenegraph::BaseNode*>(&box)})
        {
            node->SetActiveFlag(true);
            node->SetEndTime(1 << 30);
        }
        sphere.m_primitiveType = Fwd::MeshingPrimitiveNode::kSphere;
        sphere.m_csgMode = Fwd::MeshingBaseNode::kUnion;
        Core::MatrixScaling(sphere.m_worldMatrix, 0.45f, 0.45f, 0.45f);
        sphere.m_worldMatrix.m[3][0] = -0.3f;
        box.m_primitiveType = Fwd::MeshingPrimitiveNode::kBox;
        box.m_csgMode = Fwd::MeshingBaseNode::kUnion;
        Core::MatrixScaling(box.m_worldMatrix, 0.3f, 0.3f, 0.3f);
        box.m_worldMatrix.m[3][0] = 0.4f;
        root.AddChild(&sphere);
        root.AddChild(&box);
        root.m_maxVertices = kMaxVertices;
        root.m_maxTriangles = kMaxTriangles;
        for (int32_t& cells : root.m_gridCells)
            cells = kCells;
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        ctx.m_renderManager = &manager;
    }
    ~MeshGeneratorScene()
    {
        manager.ResetFrame();
        root.RemoveChild(&box);
        root.RemoveChild(&sphere);
    }

    void Frame(Gpu::DeviceContext* context)
    {
        manager.ResetFrame();
        manager.GetOrCreateRenderPass(1);
        root.SubmitRenderJobs(ctx, &manager);
        for (int32_t i = 0; i < manager.m_preRenderJobs.GetCount(); ++i)
            manager.m_preRenderJobs[i]->Execute(ctx, &manager);
        context->Flush();
        glFinish();
    }

    uint32_t Count(D3D11::StructuredBuffer* counter)
    {
        const auto* words = counter ? static_cast<const uint32_t*>(counter->LockDebugBuffer()) : nullptr;
        if (!words)
            return 0;
        const uint32_t value = words[0];
        counter->m_debugBuffer->Unlock();
        return value;
    }

    Fwd::MeshingPrimitiveNode sphere;
    Fwd::MeshingPrimitiveNode box;
    Fwd::MeshingMeshGeneratorNode root;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
};

void BM_MeshGenerator16Cells(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    D3D11::RenderTargetCache* cache = Fwd::RenderServices::Current() ? Fwd::RenderServices::Current()->Cache() : nullptr;
    if (!cache)
        return state.SkipWithError("no render-target cache");
    {
        MeshGeneratorScene scene;
        scene.Frame(setup.context.Get());
        scene.Frame(setup.context.Get());
        if (!scene.root.m_positions)
            return state.SkipWithError("the graph's shader did not compile or the mesh was not made");
        const uint64_t kilobytesBefore = cache->GetTotalKilobytes();
        const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
        for (auto _ : state)
            scene.Frame(setup.context.Get());
        state.counters["gpu_objects_made_after_frame_2"] =
            double(setup.device->GetCreatedObjectCount() - createdBefore);
        state.counters["cache_kb_grown_after_frame_2"] =
            double(int64_t(cache->GetTotalKilobytes()) - int64_t(kilobytesBefore));
        state.counters["vertices"] = double(scene.Count(scene.root.m_vertexCount.Get()));
        state.counters["triangles"] = double(scene.Count(scene.root.m_triangleCount.Get()));
        setup.context->ClearState();
    }
}
BENCHMARK(BM_MeshGenerator16Cells)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
