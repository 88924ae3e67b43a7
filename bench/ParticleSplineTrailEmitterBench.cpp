// One particle system of 262,144 particles per frame, emitted by the spline
// emitter on a 64-knot spline and pushed along it, and one in which a trail
// emitter fills three quarters of the slots every frame behind the live
// particles of a primitive emitter and pulls them towards their sources.
// The new particles live less than a step, so every slot is emitted again
// each frame. Argument 0 runs the same step with the measured emitter
// switched off: the part of the frame that is not the emitter's. Each
// iteration ends by reading one word back, so the time includes the GPU's
// work. Counters: the cache's buffers made after the third frame (0 when
// every frame reuses them) and the measured emitter's live particles after
// the last frame.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "ParticleBenchScenes.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/SplineNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUSplineEmitterNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUTrailEmitterNode.h"
#include "Fwd/Render/RenderContext.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kCapacity = 1u << 18;
constexpr uint32_t kSources = kCapacity / 4;
constexpr int32_t kKnots = 64;
constexpr float kStep = 0.1f;

using Bench::WaitForGpu;

struct Frames
{
    Fwd::ParticleGPUNode& root;
    D3D11::StructuredBuffer& staging;
    Fwd::RenderContext ctx;

    void Run()
    {
        root.m_preRenderJob->m_localTime += kStep;
        root.m_preRenderJob->Execute(ctx, nullptr);
        WaitForGpu(root.m_preRenderJob->m_buffers.m_positionLife->m_buffer.Get(), staging.m_buffer.Get());
    }
};

// The live particles of one material, read back whole.
int64_t LiveOf(Fwd::ParticleBufferSet& buffers, uint32_t material)
{
    auto positions = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto properties = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!positions->CreateStaging(buffers.m_capacity, 16) || !properties->CreateStaging(buffers.m_capacity, 16))
        return -1;
    Platform::Gpu::DeviceContext* context = Bench::SharedRenderDevice().context.Get();
    context->CopyResource(positions->m_buffer.Get(), buffers.m_positionLife->m_buffer.Get());
    context->CopyResource(properties->m_buffer.Get(), buffers.m_property->m_buffer.Get());
    Platform::Gpu::MappedSubresource p, q;
    if (context->Map(positions->m_buffer.Get(), 0, Platform::Gpu::MapType::Read, 0, &p) < 0)
        return -1;
    if (context->Map(properties->m_buffer.Get(), 0, Platform::Gpu::MapType::Read, 0, &q) < 0)
    {
        context->Unmap(positions->m_buffer.Get(), 0);
        return -1;
    }
    int64_t live = 0;
    const auto* life = static_cast<const float*>(p.data);
    const auto* property = static_cast<const uint32_t*>(q.data);
    for (uint32_t i = 0; i < buffers.m_capacity; ++i)
        live += life[i * 4 + 3] > 0.0f && (property[i * 4] & 0xFF) == material ? 1 : 0;
    context->Unmap(positions->m_buffer.Get(), 0);
    context->Unmap(properties->m_buffer.Get(), 0);
    return live;
}

void Measure(benchmark::State& state, Fwd::ParticleGPUNode& root, D3D11::StructuredBuffer& staging,
             D3D11::RenderTargetCache& cache, uint32_t emittedPerFrame, const Fwd::ParticleGPUEmitterNode& measured)
{
    Frames frames{root, staging, {}};
    frames.ctx.m_timeStep = kStep;
    root.RequestReset();
    for (int i = 0; i < 3; ++i)
        frames.Run();
    const int32_t poolAfterThirdFrame = cache.m_structuredBuffers.GetCount();
    for (auto _ : state)
        frames.Run();
    state.counters["buffers_made_after_frame3"] = cache.m_structuredBuffers.GetCount() - poolAfterThirdFrame;
    state.SetItemsProcessed(int64_t(state.iterations()) * emittedPerFrame);
    state.counters["live_after_frame"] = double(LiveOf(root.m_preRenderJob->m_buffers, measured.m_materialIndex));
}

void BM_SplineEmitterFrame(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!setup.device || !staging->CreateStaging(1, 4))
    {
        state.SkipWithError("no GPU device");
        return;
    }
    // A helix of 64 knots.
    std::vector<Scenegraph::SplinePoint> knots(kKnots);
    for (int32_t k = 0; k < kKnots; ++k)
    {
        const float a = float(k) * 0.4f, b = float(k + 1) * 0.4f;
        knots[k].m_position = Core::Vector3(std::cos(a), float(k) * 0.1f, std::sin(a));
        knots[k].m_nextPosition = Core::Vector3(std::cos(b), float(k + 1) * 0.1f, std::sin(b));
        knots[k].m_tangent = Core::Vector3(-std::sin(a) * 0.4f, 0.1f, std::cos(a) * 0.4f);
        knots[k].m_nextTangent = Core::Vector3(-std::sin(b) * 0.4f, 0.1f, std::cos(b) * 0.4f);
    }
    Fwd::SplineNode spline;
    spline.SetEndTime(100000);
    spline.SetPoints(knots.data(), kKnots);
    spline.BuildSpline();

    auto root = std::make_unique<Fwd::ParticleGPUNode>();
    auto emitter = std::make_unique<Fwd::ParticleGPUSplineEmitterNode>();
    root->SetEndTime(100000);
    emitter->SetEndTime(100000);
    root->AddChild(emitter.get());
    root->BuildTransformPaths(nullptr);
    root->CreateRenderJobs(kCapacity);
    root->m_preRenderJob->m_updateShader = root->GetUpdateShader();
    emitter->m_splineNode.AddNode(&spline);
    emitter->m_maxParticleCount.m_currentValue = float(kCapacity);
    emitter->m_emissionRate.m_currentValue = 20.0f;
    emitter->m_life.m_currentValue = kStep * 0.5f;
    emitter->m_lifeRandomness.m_currentValue = 0.0f;
    emitter->m_splineTimeMax.m_currentValue = float(kKnots);
    emitter->m_followSplineAmount.m_currentValue = 1.0f;
    emitter->m_followSplineRate.m_currentValue = 1.0f;
    emitter->m_emitterActive.m_currentValue = state.range(0) != 0 ? 1.0f : 0.0f;
    Measure(state, *root, *staging, *setup.renderDevice->m_renderTargetCache, kCapacity, *emitter);
    emitter->m_splineNode.ClearNodes();
    root->RemoveChild(emitter.get());
}
BENCHMARK(BM_SplineEmitterFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrailEmitterFrame(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!setup.device || !staging->CreateStaging(1, 4))
    {
        state.SkipWithError("no GPU device");
        return;
    }
    auto root = std::make_unique<Fwd::ParticleGPUNode>();
    auto source = std::make_unique<Fwd::ParticleGPUPrimitiveEmitterNode>();
    auto trail = std::make_unique<Fwd::ParticleGPUTrailEmitterNode>();
    for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(root.get()),
                                       static_cast<Scenegraph::BaseNode*>(source.get()),
                                       static_cast<Scenegraph::BaseNode*>(trail.get())})
        node->SetEndTime(100000);
    root->AddChild(source.get());
    source->AddChild(trail.get());
    root->BuildTransformPaths(nullptr);
    root->CreateRenderJobs(kCapacity);
    root->m_preRenderJob->m_updateShader = root->GetUpdateShader();
    // The sources live for the whole run; the trail re-emits its quarter
    // million less a quarter every frame.
    source->m_maxParticleCount.m_currentValue = float(kSources);
    source->m_emissionRate.m_currentValue = 20.0f;
    source->m_life.m_currentValue = 1.0e6f;
    source->m_lifeRandomness.m_currentValue = 0.0f;
    trail->m_maxParticleCount.m_currentValue = float(kCapacity - kSources);
    trail->m_emissionRate.m_currentValue = 20.0f;
    trail->m_life.m_currentValue = kStep * 0.5f;
    trail->m_lifeRandomness.m_currentValue = 0.0f;
    trail->m_initialVelocityAmount.m_currentValue = 1.0f;
    trail->m_parentTransformWeight.m_currentValue = 1.0f;
    trail->m_emitterActive.m_currentValue = state.range(0) != 0 ? 1.0f : 0.0f;
    // The traversal's part: the source is the enclosing emitter in this system.
    Fwd::RenderContext sceneCtx;
    sceneCtx.PushNode(root.get());
    trail->SubmitRenderJobs(sceneCtx, nullptr);
    Measure(state, *root, *staging, *setup.renderDevice->m_renderTargetCache, kCapacity - kSources, *trail);
    source->RemoveChild(trail.get());
    root->RemoveChild(source.get());
}
BENCHMARK(BM_TrailEmitterFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
