// Eight velocity affectors acting on one system of 1,048,576 live particles
// per frame: each binds its parameters, mask texture and modulator flag and
// dispatches over every slot; beside a plain GL program running the same
// compiled kernel with the same constants, buffers and texture bound by
// hand. Each iteration ends by reading one word back, so the time includes
// the GPU's work. Counters: the heap bytes the engine's frames took above
// what was live before them (0 when the bindings allocate nothing), and
// the render-target cache's buffers made after the second frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "ParticleBenchScenes.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "Fwd/Particles/Affectors/ParticleGPUVelocityAffectorNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "HeapAccounting.h"
#include "PlainGlAffectorPasses.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Scenegraph/Graph/Node.h"

namespace {

using namespace Halvenmark;
using Bench::SnapshotBlocks;
using Bench::WaitForGpu;

constexpr uint32_t kCapacity = 1u << 20;
constexpr int kAffectors = 8;
constexpr float kTimeStep = 1.0f / 60.0f;

// Eight affectors spread over the cube, of every mode and shape.
void SetUp(Fwd::ParticleGPUVelocityAffectorNode& affector, int index)
{
    affector.m_velocityMode = uint32_t(index % 3);
    affector.m_falloffShape = uint32_t(index / 3 % 3);
    affector.m_velocityAmount.m_currentValue = 1.0f + float(index);
    affector.m_spreadAngle.m_currentValue = 10.0f;
    affector.m_innerRadius.m_currentValue = 1.0f;
    affector.m_radius.m_currentValue = 6.0f;
    affector.m_randomness.m_currentValue = 0.25f;
    affector.m_worldMatrix.SetTranslation(float(index % 2) * 8.0f - 4.0f, float(index / 2 % 2) * 8.0f - 4.0f,
                                          float(index / 4) * 8.0f - 4.0f);
}


// The engine's half: a system's buffers and eight affectors, kept for the
// plain half to copy its constants from.
struct EngineScene : Bench::CubeParticleScene
{
    std::unique_ptr<Fwd::ParticleGPUVelocityAffectorNode> affectors[kAffectors];

    bool Create()
    {
        if (!CreateSet(kCapacity, kTimeStep))
            return false;
        for (int i = 0; i < kAffectors; ++i)
        {
            affectors[i] = std::make_unique<Fwd::ParticleGPUVelocityAffectorNode>();
            SetUp(*affectors[i], i);
        }
        return affectors[0]->GetCurrentShader() &&
               affectors[0]->GetCurrentShader()->GetTechniqueByName("GenerateAffectorVelocities");
    }
    void Frame()
    {
        for (auto& affector : affectors)
            affector->ApplyForces(ctx, set);
        WaitForGpu(set.m_affectorVelocity->m_buffer.Get(), staging->m_buffer.Get());
    }
};

void BM_VelocityAffectors8(benchmark::State& state)
{
    EngineScene* scene = Bench::SharedScene<EngineScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    D3D11::RenderTargetCache& cache = *Bench::SharedRenderDevice().renderDevice->m_renderTargetCache;
    scene->Frame();
    scene->Frame();
    const int32_t poolAfterSecondFrame = cache.m_structuredBuffers.GetCount();
    const int64_t liveBefore = Bench::LiveHeapBytes();
    Bench::ResetPeakHeapBytes();
    for (auto _ : state)
        scene->Frame();
    state.counters["heap_bytes_above_live"] = double(Bench::PeakHeapBytes() - liveBefore);
    state.counters["buffers_made_after_frame2"] = cache.m_structuredBuffers.GetCount() - poolAfterSecondFrame;
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity * kAffectors);
}
BENCHMARK(BM_VelocityAffectors8)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

using Platform::Effects::CompiledEffect;

void BM_PlainGlVelocityAffectors8(benchmark::State& state)
{
    EngineScene* scene = Bench::SharedScene<EngineScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    Fwd::BaseShader& shader = *scene->affectors[0]->GetCurrentShader();
    const CompiledEffect& effect = shader.GetEffect()->GetEffect();
    const Platform::Effects::CompiledShader* kernel = effect.PassShader(
        effect.FindTechnique("GenerateAffectorVelocities"), 0, Platform::Effects::StageKind::Compute);
    if (!kernel)
        return state.SkipWithError("no kernel");
    // Each affector's constants, as the engine bound them in its last frame.
    std::vector<Bench::ConstantBlocks> constants;
    for (auto& affector : scene->affectors)
    {
        affector->ApplyForces(scene->ctx, scene->set);
        constants.push_back(Bench::SnapshotBlocks(shader));
    }

    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const GLuint program = Bench::DirectProgram(kernel->module, GL_COMPUTE_SHADER);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
        return state.SkipWithError("kernel not linked");
    const Bench::PlainParticleBuffers buffers(kCapacity);
    const GLuint white = Bench::WhiteTexture();
    const Bench::PlainEffectBindings bindings(effect, constants[0]);

    auto bufferFor = [&](const std::string& semantic) { return buffers.For(semantic); };
    auto textureFor = [&](const std::string&) { return white; };
    const uint32_t groups = (kCapacity + 63) / 64;
    auto frame = [&] {
        for (const auto& blocks : constants)
        {
            bindings.Upload(blocks);
            bindings.Bind(*kernel, bufferFor, textureFor);
            glUseProgram(program);
            glDispatchCompute(groups, 1, 1);
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        }
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        uint32_t first = 0;
        glGetNamedBufferSubData(buffers.affectorVelocity, 0, 4, &first);
        benchmark::DoNotOptimize(first);
    };
    frame();
    for (auto _ : state)
        frame();
    glDeleteTextures(1, &white);
    glDeleteProgram(program);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity * kAffectors);
}
BENCHMARK(BM_PlainGlVelocityAffectors8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
