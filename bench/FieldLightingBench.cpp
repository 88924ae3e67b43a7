// One frame of a 128 x 128 x 128 density field lit by field lighting with
// two point lights per iteration: the root, paused, copies its field and
// runs the lighting on the copy (the density pyramid's six levels, the sum
// of the two lights, the blend). Every iteration ends with the GPU's work
// finished. Counters: the render-target cache's entries made after the
// third frame (0 when the frames only reuse volumes) and the GL objects a
// warm frame makes.
//
// Beside it a plain GL program runs the same passes in its own context:
// the same compiled stages linked once, volumes of the same sizes and
// formats made once, the constants of each pass copied from the engine's
// effect, and the frame's copy, clears and slice draws made by hand. The
// paired benchmark runs both in turns and reports the ratio itself.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "PlainGlFieldPasses.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/Fields/FieldLightingNode.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kLitFieldSize = 128;

void FinishLightingEngine()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

struct LitFieldScene
{
    Fwd::FieldNode root;
    Fwd::FieldLightingNode lighting;
    Fwd::LightNode lights[2];
    Fwd::RenderContext ctx;

    LitFieldScene()
    {
        root.m_gridWidth = root.m_gridHeight = root.m_gridDepth = int32_t(kLitFieldSize);
        root.m_densityFieldMode = Fwd::FieldNode::kDensities;
        lighting.m_shadowDensity.m_currentValue = 1.0f;
        lighting.m_blendMode = Fwd::FieldLightingNode::kAdditive;
        for (int i = 0; i < 2; ++i)
        {
            Fwd::LightNode& light = lights[i];
            light.m_lightType = Scenegraph::LightNode::Omni;
            light.m_worldMatrix.SetTranslation(i == 0 ? -0.5f : 0.5f, 0.3f, 0.0f);
            light.m_attenuation.m_currentValue = 1.5f;
            lighting.m_lightsInput.AddNode(&light);
        }
        for (Scenegraph::Node* node : {static_cast<Scenegraph::Node*>(&root), static_cast<Scenegraph::Node*>(&lighting)})
            node->SetEndTime(500);
        root.AddChild(&lighting);
        ctx.m_timeStep = 0.0f;
        ctx.m_sceneTime = 1.0f;
    }
    ~LitFieldScene()
    {
        root.ClearChildren();
        root.ResetState();
    }
    // The traversal's light records, then the root's step.
    void Frame()
    {
        ctx.m_lightList.Clear();
        for (Fwd::LightNode& light : lights)
            light.SubmitRenderJobs(ctx, nullptr);
        root.UpdateField(ctx, nullptr);
        FinishLightingEngine();
    }
};

void RunLitFieldFrames(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    LitFieldScene scene;
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    if (!scene.root.m_outputVolume || scene.lighting.m_lightPassCount != 2)
        return state.SkipWithError("the field was not lit");
    D3D11::RenderTargetCache* cache = Fwd::RenderCache();
    const int32_t volumesBefore = cache->m_volumeTextures.GetCount() + cache->m_renderTargets.GetCount();
    Platform::Gpu::Device& device = *Bench::SharedRenderDevice().device;
    const uint64_t createdBefore = device.GetCreatedObjectCount();
    for (auto _ : state)
        scene.Frame();
    state.counters["cache_entries_made"] =
        double(cache->m_volumeTextures.GetCount() + cache->m_renderTargets.GetCount() - volumesBefore);
    state.counters["gl_objects_per_frame"] =
        double(device.GetCreatedObjectCount() - createdBefore) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * kLitFieldSize * kLitFieldSize * kLitFieldSize);
}

// ---- The plain GL peer -------------------------------------------------------

// The plain frame is the shared one (PlainGlFieldPasses.h): the constants
// of each pass copied from the engine's effect, volumes made once.
using Bench::LitFieldConstants;
using Bench::PlainLitField;

void RunPlainLitFieldFrames(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    LitFieldScene scene;
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    LitFieldConstants constants;
    if (!constants.Take(scene.lighting, scene.root, scene.ctx))
        return state.SkipWithError("no lighting effect");
    Bench::TimePlainFrames<PlainLitField>(state, constants);
    state.SetItemsProcessed(int64_t(state.iterations()) * kLitFieldSize * kLitFieldSize * kLitFieldSize);
}

// The engine's frame and the plain program's in turns within each
// iteration, each timed alone and each in its own context, so other work
// on the machine slows both alike. Counters: the median of the per-turn
// ratios, the ratio of the best times, both medians in milliseconds and
// the engine's cache entries made after its third frame.
void RunPairedLitFieldFrames(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    LitFieldScene scene;
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    LitFieldConstants constants;
    if (!constants.Take(scene.lighting, scene.root, scene.ctx))
        return state.SkipWithError("no lighting effect");
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<double> ours, peers;
    double cacheEntriesMade = 0;
    {
        PlainLitField plain(constants);
        if (!plain.Create())
            return state.SkipWithError("a pass did not link");
        plain.Frame();
        direct.MakeEngineCurrent();
        scene.Frame();
        D3D11::RenderTargetCache* cache = Fwd::RenderCache();
        cacheEntriesMade = Bench::PairedContextTurnsCountingEntries(
            state, ours, peers, direct,
            [&] { return cache->m_renderTargets.GetCount() + cache->m_volumeTextures.GetCount(); },
            [&] { scene.Frame(); }, [&] { plain.Frame(); });
    }
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
    state.counters["cache_entries_made"] = cacheEntriesMade;
}

void BM_LitField3DFrame128(benchmark::State& state) { RunLitFieldFrames(state); }
void BM_PlainGlLitField3DFrame128(benchmark::State& state) { RunPlainLitFieldFrames(state); }
void BM_PairedLitField3DFrame128(benchmark::State& state) { RunPairedLitFieldFrames(state); }

} // namespace

BENCHMARK(BM_LitField3DFrame128)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_PlainGlLitField3DFrame128)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_PairedLitField3DFrame128)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);
