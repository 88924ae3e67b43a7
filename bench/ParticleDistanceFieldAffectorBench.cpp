// The distance-field affectors on one system of 1,048,576 live particles
// per frame. The object distance field affector renders a closed box of 192
// triangles into a 64 x 64 x 64 distance volume (every texel against every
// triangle) and pulls the particles towards it; the procedural affector
// pulls them towards a sphere its generated shader measures. Beside each, a
// plain GL program makes the same passes: the peer of the object affector
// runs a distance program of its own into a volume made once, then the
// engine's compiled kernel with the same constants bound by hand; the peer
// of the procedural affector runs the generated kernel. Each iteration ends
// by reading one word back, so the time includes the GPU's work. Counters:
// the render-target cache's entries made after the third frame and, for the
// procedural affector, the generated shader's builds (1: the graph does not
// change).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/ObjectDistanceFieldGenerator.h"
#include "Fwd/Particles/Affectors/ParticleGPUProceduralAffectorNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUSDFAffectorNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "PlainGlSDFEmission.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Scenegraph/Graph/Node.h"

namespace {

using namespace Halvenmark;
using Bench::SnapshotBlocks;
using Bench::WaitForGpu;
using Platform::Effects::CompiledEffect;

constexpr uint32_t kCapacity = 1u << 20;
constexpr uint32_t kSide = 64;
constexpr float kHalf = 0.5f;
constexpr uint32_t kFaceQuads = 4;
constexpr float kTimeStep = 1.0f / 60.0f;

// The engine's half: a system's buffers, the box and both affectors, kept
// for the plain halves to copy their constants from.
struct EngineScene : Bench::CubeParticleScene
{
    Bench::BoxMesh mesh = Bench::ClosedBox(kHalf, kFaceQuads);
    Fwd::Primitive3DNode box;
    Fwd::MeshingPrimitiveNode sphere;
    std::unique_ptr<Fwd::ParticleGPUSDFAffectorNode> sdf = std::make_unique<Fwd::ParticleGPUSDFAffectorNode>();
    std::unique_ptr<Fwd::ParticleGPUProceduralAffectorNode> procedural =
        std::make_unique<Fwd::ParticleGPUProceduralAffectorNode>();
    Core::Ref<D3D11::StructuredBuffer> positions, indices;

    bool Create()
    {
        positions = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        indices = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (!CreateSet(kCapacity, kTimeStep) ||
            !positions->Create(uint32_t(mesh.positions.size() / 4), 16, false, false, mesh.positions.data()) ||
            !indices->Create(uint32_t(mesh.indices.size()), 4, false, false, mesh.indices.data()))
            return false;
        ctx.m_time = 1.0f;

        box.m_endTime = 100000;
        box.m_geometry.m_vertexBuffers[0] = positions.Get();
        box.m_geometry.m_indexBuffer = indices.Get();
        box.m_geometry.m_vertexCount = positions->m_elementCount;
        box.m_geometry.m_primitiveCount = indices->m_elementCount;
        box.m_geometry.m_bounds =
            Core::BoundingBox(Core::Vector3(-kHalf, -kHalf, -kHalf), Core::Vector3(kHalf, kHalf, kHalf));
        sdf->m_objectNodesInput.AddNode(&box);
        sdf->m_settings.m_mode = Fwd::DistanceFieldAffectorSettings::kAttractor;
        sdf->m_settings.m_radius.m_currentValue = 20.0f;

        sphere.m_primitiveType = Fwd::MeshingPrimitiveNode::kSphere;
        sphere.m_endTime = 100000;
        sphere.m_worldMatrix.SetScaling(2.0f, 2.0f, 2.0f);
        procedural->AddChild(&sphere);
        procedural->m_settings.m_mode = Fwd::DistanceFieldAffectorSettings::kAttractor;
        procedural->m_settings.m_radius.m_currentValue = 20.0f;
        return sdf->GetDefaultShader() && procedural->GetTemplateShader();
    }
    ~EngineScene()
    {
        sdf->m_objectNodesInput.ClearNodes();
        procedural->RemoveChild(&sphere);
    }
    void Wait() { WaitForGpu(set.m_affectorVelocity->m_buffer.Get(), staging->m_buffer.Get()); }
};

EngineScene* SharedScene()
{
    return Bench::SharedScene<EngineScene>();
}

int32_t CacheEntries()
{
    D3D11::RenderTargetCache& cache = *Bench::SharedRenderDevice().renderDevice->m_renderTargetCache;
    return cache.m_structuredBuffers.GetCount() + cache.m_volumeTextures.GetCount() +
           cache.m_renderTargets.GetCount() + cache.m_rawBuffers.GetCount();
}

template <typename Frame>
void RunEngineFrames(benchmark::State& state, Frame&& frame)
{
    for (int i = 0; i < 3; ++i)
        frame();
    const int32_t entriesAfterFrame3 = CacheEntries();
    for (auto _ : state)
        frame();
    state.counters["entries_made_after_frame3"] = CacheEntries() - entriesAfterFrame3;
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}

void BM_ObjectDistanceFieldAffector(benchmark::State& state)
{
    EngineScene* scene = SharedScene();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    RunEngineFrames(state, [&] {
        scene->sdf->ApplyForces(scene->ctx, scene->set);
        scene->Wait();
    });
}
BENCHMARK(BM_ObjectDistanceFieldAffector)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProceduralAffector(benchmark::State& state)
{
    EngineScene* scene = SharedScene();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    RunEngineFrames(state, [&] {
        scene->procedural->ApplyForces(scene->ctx, scene->set);
        scene->Wait();
    });
    state.counters["shader_builds"] = scene->procedural->GetBuildCount();
}
BENCHMARK(BM_ProceduralAffector)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peers --------------------------------------------------------

// One compiled kernel with the constants the engine bound last, run over
// every slot on buffers of its own.
struct PlainKernel
{
    const CompiledEffect* effect = nullptr;
    const Platform::Effects::CompiledShader* kernel = nullptr;
    Bench::ConstantBlocks constants;

    bool Take(Fwd::BaseShader& shader, const char* technique)
    {
        effect = &shader.GetEffect()->GetEffect();
        kernel = effect->PassShader(effect->FindTechnique(technique), 0, Platform::Effects::StageKind::Compute);
        constants = SnapshotBlocks(shader);
        return kernel != nullptr;
    }
};

template <typename Before>
void RunPlainKernel(benchmark::State& state, const PlainKernel& taken, GLuint volume, Before&& before)
{
    const GLuint program = Bench::DirectProgram(taken.kernel->module, GL_COMPUTE_SHADER);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
        return state.SkipWithError("kernel not linked");
    const Bench::PlainParticleBuffers buffers(kCapacity);
    const Bench::PlainEffectBindings bindings(*taken.effect, taken.constants);
    auto bufferFor = [&](const std::string& semantic) { return buffers.For(semantic); };
    auto textureFor = [&](const std::string&) { return volume; };
    const uint32_t groups = (kCapacity + 63) / 64;
    auto frame = [&] {
        before();
        bindings.Upload(taken.constants);
        bindings.Bind(*taken.kernel, bufferFor, textureFor);
        glUseProgram(program);
        glDispatchCompute(groups, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
        uint32_t first = 0;
        glGetNamedBufferSubData(buffers.affectorVelocity, 0, 4, &first);
        benchmark::DoNotOptimize(first);
    };
    for (int i = 0; i < 3; ++i)
        frame();
    for (auto _ : state)
        frame();
    glDeleteProgram(program);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}

void BM_PlainGlObjectDistanceFieldAffector(benchmark::State& state)
{
    EngineScene* scene = SharedScene();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    scene->sdf->ApplyForces(scene->ctx, scene->set);
    PlainKernel taken;
    if (!taken.Take(*scene->sdf->GetDefaultShader(), "GenerateAffectorVelocities"))
        return state.SkipWithError("no kernel");
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const float low[3] = {-kHalf, -kHalf, -kHalf}, high[3] = {kHalf, kHalf, kHalf};
    const Core::Matrix cube = Fwd::ObjectDistanceFieldGenerator::CubeAround(low, high);
    auto distance = std::make_unique<Bench::PlainGlSDFEmission>();
    if (!distance->Open(scene->mesh.positions, scene->mesh.indices, 64, kSide, kTimeStep, kTimeStep, &cube.m[0][0]))
        return state.SkipWithError("programs not linked");
    // The kernel samples the volume filtered and clamped, with no sampler
    // object of its own.
    glTextureParameteri(distance->m_field, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(distance->m_field, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    for (GLenum axis : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        glTextureParameteri(distance->m_field, axis, GL_CLAMP_TO_EDGE);
    RunPlainKernel(state, taken, distance->m_field, [&] { distance->Distance(); });
}
BENCHMARK(BM_PlainGlObjectDistanceFieldAffector)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainGlProceduralAffector(benchmark::State& state)
{
    EngineScene* scene = SharedScene();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    scene->procedural->ApplyForces(scene->ctx, scene->set);
    Fwd::BaseShader* generated = scene->procedural->GetGeneratedShader().GetCompiledShader();
    PlainKernel taken;
    if (!generated || !taken.Take(*generated, "GenerateAffectorVelocities"))
        return state.SkipWithError("no kernel");
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    RunPlainKernel(state, taken, 0, [] {});
}
BENCHMARK(BM_PlainGlProceduralAffector)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
