// The trail renderer's per-frame update of 262,144 particles with 16 trail
// points (ring update, ribbon segments, unsorted index assignment; scratch
// tables from the render-target cache, counts turned into indirect
// arguments, the node's bookkeeping) beside the same dispatch chain through
// the same effect on buffers made once. The particles alternate between two
// position sets, so every frame appends a point to every trail. Each frame
// reads the segment count back, so its time holds the GPU's work; the GPU
// objects made from the third frame on are counted (a steady frame makes
// none), and the bytes a particle keeps and takes per frame are reported.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "DirectTrailChain.h"
#include "ParticleBenchScenes.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Renderers/ParticleGPUTrailRenderNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace {

using namespace Halvenmark;
using Node = Fwd::ParticleGPUTrailRenderNode;

using namespace Halvenmark::Bench::Trails;

void BM_TrailRendererNode(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    Particles particles(setup);
    if (!particles.ok)
        return state.SkipWithError("no particle buffers");
    auto node = std::make_unique<Node>();
    node->m_numTrailVertices = int32_t(kTrailPoints);
    node->m_trailDecay.m_currentValue = 1.0f;
    Fwd::RenderContext ctx;
    ctx.m_timeStep = 1.0f / 60.0f;
    ReadCount read(setup);
    uint32_t indices = 0;
    auto frame = [&] {
        particles.buffers.SwapPositionBuffers();
        node->PrepareRenderStage1(ctx, &particles.buffers);
        node->PostLightingRender(ctx, nullptr);
        indices = read(node->m_indexedDrawArguments->GetWritableBuffer());
        node->PostRender(ctx, nullptr);
    };
    frame();
    frame();
    const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
    for (auto _ : state)
        frame();
    state.counters["gpu_objects_made_after_frame_2"] = double(setup.device->GetCreatedObjectCount() - createdBefore);
    state.counters["segments"] = double(indices / kRibbonIndices);
    state.counters["kept_bytes_per_particle"] = Bench::TrailKeptBytesPerParticle(kTrailPoints);
    state.counters["frame_bytes_per_particle"] = Bench::TrailFrameBytesPerParticle(kTrailPoints);
    node.reset();
    setup.context->ClearState();
}
BENCHMARK(BM_TrailRendererNode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectTrailDispatchChain(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    Particles particles(setup);
    if (!particles.ok)
        return state.SkipWithError("no particle buffers");
    DirectTrailChain chain;
    if (!chain.Open(setup, particles))
        return state.SkipWithError("no trail effect");
    uint32_t indices = 0;
    chain.Frame();
    chain.Frame();
    for (auto _ : state)
        indices = chain.Frame();
    state.counters["segments"] = double(indices / kRibbonIndices);
}
BENCHMARK(BM_DirectTrailDispatchChain)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
