// One frame of a field root per iteration: the GPU benchmark's field scene
// (a 256 x 256 x 256 root advecting in one pass, a fluid affector, a sphere
// emitter and a renderer) and a 1024 x 1024 2D root with the same nodes.
// Every iteration ends with the GPU's work finished. Counters: the
// render-target cache's entries made after the third frame (0 when the
// frames only reuse targets) and the GL objects a warm frame makes.

#include <benchmark/benchmark.h>

#include <memory>

#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Fields/FieldFluidAffectorNode.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FieldPrimitiveEmitterNode.h"
#include "Fwd/Fields/FieldRenderNode.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"

namespace {

using namespace Halvenmark;

constexpr float kTimeStep = 1.0f / 60.0f;

void FinishEngine()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

struct FieldScene
{
    Fwd::FieldNode root;
    Fwd::FieldFluidAffectorNode fluid;
    Fwd::FieldPrimitiveEmitterNode emitter;
    Fwd::FieldRenderNode renderer;
    Fwd::RenderContext ctx;

    FieldScene(int32_t size, int32_t depth)
    {
        root.m_gridWidth = size;
        root.m_gridHeight = size;
        root.m_gridDepth = depth;
        root.m_singlePassAdvection = 1;
        emitter.m_shapeType = Fwd::kFieldSphere;
        emitter.m_radiusOuter.m_currentValue = 0.25f;
        emitter.m_radiusInner.m_currentValue = 0.5f;
        emitter.m_hardness.m_currentValue = 1.0f;
        emitter.m_amount.m_currentValue = 1.0f;
        for (Scenegraph::Node* node : {static_cast<Scenegraph::Node*>(&root), static_cast<Scenegraph::Node*>(&fluid),
                                       static_cast<Scenegraph::Node*>(&emitter),
                                       static_cast<Scenegraph::Node*>(&renderer)})
            node->SetEndTime(500);
        root.AddChild(&fluid);
        root.AddChild(&emitter);
        root.AddChild(&renderer);
        ctx.m_timeStep = kTimeStep;
        ctx.m_sceneTime = 1.0f;
    }
    ~FieldScene()
    {
        root.ClearChildren();
        root.ResetState();
        fluid.ResetState();
    }
    void Frame()
    {
        root.UpdateField(ctx, nullptr);
        FinishEngine();
    }
};

void RunFieldFrames(benchmark::State& state, int32_t size, int32_t depth)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    FieldScene scene(size, depth);
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    if (!(depth > 1 ? scene.root.m_colourVolume != nullptr : scene.root.m_colourTarget2D != nullptr))
        return state.SkipWithError("no field grids");
    D3D11::RenderTargetCache* cache = Fwd::RenderCache();
    const int32_t targetsBefore = cache->m_renderTargets.GetCount();
    const int32_t volumesBefore = cache->m_volumeTextures.GetCount();
    Platform::Gpu::Device& device = *Bench::SharedRenderDevice().device;
    const uint64_t createdBefore = device.GetCreatedObjectCount();
    for (auto _ : state)
        scene.Frame();
    state.counters["cache_entries_made"] = double(cache->m_renderTargets.GetCount() - targetsBefore +
                                                  cache->m_volumeTextures.GetCount() - volumesBefore);
    state.counters["gl_objects_per_frame"] =
        double(device.GetCreatedObjectCount() - createdBefore) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * size * size * depth);
}

void BM_FieldRoot2DFrame1024(benchmark::State& state) { RunFieldFrames(state, 1024, 1); }
void BM_FieldRoot3DFrame256(benchmark::State& state) { RunFieldFrames(state, 256, 256); }

} // namespace

BENCHMARK(BM_FieldRoot2DFrame1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FieldRoot3DFrame256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
