// The field affector per frame on one system of 1,048,576 live particles
// sampling a field root's 128 x 128 x 128 velocity volume and, apart, its
// 512 x 512 2D grid, each beside a plain GL program making the same pass
// (the same compiled kernel, constants copied from the engine's last
// binding, its own buffers and half-float textures with linear clamped
// sampling). The field root's own step on the 128-cubed grid (clearing it
// and gathering its affectors) is measured beside a plain clear. Every
// iteration ends with the GPU's work finished; the engine halves count the
// GL objects a warm frame makes.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUFieldAffectorNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "PlainGlAffectorPasses.h"
#include "Scenegraph/Graph/Node.h"

namespace {

using namespace Halvenmark;
using Fwd::ParticleGPUFieldAffectorNode;
using Platform::Effects::CompiledEffect;
using Platform::Effects::CompiledShader;
using Platform::Effects::StageKind;

constexpr uint32_t kCapacity = 1u << 20;
constexpr uint32_t kVolumeSize = 128;
constexpr uint32_t kGridSize = 512;
constexpr float kTimeStep = 1.0f / 60.0f;

void FinishEngine()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

enum class Source
{
    Volume,
    Grid2D,
};

// The engine's half: a system's buffers, a 3D and a 2D field root over the
// particles' cube, and one affector linked to each.
struct EngineScene : Bench::CubeParticleScene
{
    Fwd::FieldNode volume, grid;
    ParticleGPUFieldAffectorNode fromVolume, fromGrid;

    ~EngineScene() { Bench::SharedRenderDevice().context->ClearState(); }

    bool Create()
    {
        if (!CreateSet(kCapacity, kTimeStep))
            return false;
        // Both roots span the particles' 20-unit cube.
        Core::Matrix cube;
        cube.SetScaling(10.0f, 10.0f, 10.0f);
        for (auto [root, size, depth] : {std::tuple{&volume, kVolumeSize, kVolumeSize}, std::tuple{&grid, kGridSize, 1u}})
        {
            root->m_gridWidth = int32_t(size);
            root->m_gridHeight = int32_t(size);
            root->m_gridDepth = int32_t(depth);
            root->m_worldMatrix = cube;
            root->SetEndTime(100000);
            root->UpdateField(ctx, nullptr);
        }
        fromVolume.m_fieldNodeInput.AddNode(&volume);
        fromGrid.m_fieldNodeInput.AddNode(&grid);
        for (ParticleGPUFieldAffectorNode* affector : {&fromVolume, &fromGrid})
        {
            affector->SetEndTime(100000);
            affector->m_applyMode = ParticleGPUFieldAffectorNode::kApplyForces;
        }
        Fwd::BaseShader* shader = fromVolume.GetCurrentShader();
        return volume.GetVelocityVolume() && grid.GetVelocityTexture2D() && shader &&
               shader->GetTechniqueByName(ParticleGPUFieldAffectorNode::kParticle3DTechnique) &&
               shader->GetTechniqueByName(ParticleGPUFieldAffectorNode::kParticle2DTechnique);
    }

    ParticleGPUFieldAffectorNode& AffectorFor(Source from) { return from == Source::Volume ? fromVolume : fromGrid; }
};

EngineScene* SharedScene()
{
    static std::unique_ptr<EngineScene> scene = [] {
        // The affectors' effect is made with them: the device comes first.
        std::unique_ptr<EngineScene> made;
        if (!Bench::SharedRenderDevice().device)
            return made;
        made = std::make_unique<EngineScene>();
        if (!made->Create())
            made.reset();
        return made;
    }();
    return scene.get();
}

// The timed loop of an engine half, counting the GL objects its frames make.
template <typename Frame>
void TimeWarmFrames(benchmark::State& state, Frame& frame)
{
    Platform::Gpu::Device& device = *Bench::SharedRenderDevice().device;
    const uint64_t createdBefore = device.GetCreatedObjectCount();
    for (auto _ : state)
        frame();
    state.counters["gl_objects_per_frame"] =
        double(device.GetCreatedObjectCount() - createdBefore) / double(state.iterations());
}

void EngineBench(benchmark::State& state, Source from)
{
    EngineScene* scene = SharedScene();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    ParticleGPUFieldAffectorNode& affector = scene->AffectorFor(from);
    auto frame = [&] {
        affector.ApplyForces(scene->ctx, scene->set);
        FinishEngine();
    };
    frame();
    frame();
    TimeWarmFrames(state, frame);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}

// ---- The plain GL peer -------------------------------------------------------

struct PeerScene
{
    Bench::PlainParticleBuffers buffers{kCapacity};
    GLuint white = 0, volume = 0, grid = 0;

    void Create()
    {
        white = Bench::WhiteTexture();
        glCreateTextures(GL_TEXTURE_3D, 1, &volume);
        glTextureStorage3D(volume, 1, GL_RGBA16F, kVolumeSize, kVolumeSize, kVolumeSize);
        glCreateTextures(GL_TEXTURE_2D, 1, &grid);
        glTextureStorage2D(grid, 1, GL_RG16F, kGridSize, kGridSize);
        const float zero[4] = {0, 0, 0, 0};
        for (GLuint texture : {volume, grid})
        {
            glClearTexImage(texture, 0, GL_RGBA, GL_FLOAT, zero);
            glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
                glTextureParameteri(texture, wrap, GL_CLAMP_TO_EDGE);
        }
    }
    ~PeerScene()
    {
        for (GLuint texture : {white, volume, grid})
            glDeleteTextures(1, &texture);
    }

    GLuint TextureFor(const std::string& semantic) const
    {
        if (semantic == "FIELDVELOCITY3DTEXTURE")
            return volume;
        if (semantic == "FIELDVELOCITY2DTEXTURE")
            return grid;
        return white;
    }
};

void PlainBench(benchmark::State& state, Source from)
{
    EngineScene* scene = SharedScene();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    ParticleGPUFieldAffectorNode& affector = scene->AffectorFor(from);
    affector.ApplyForces(scene->ctx, scene->set);
    FinishEngine();
    Fwd::BaseShader& shader = *affector.GetCurrentShader();
    const CompiledEffect& effect = shader.GetEffect()->GetEffect();
    const Bench::ConstantBlocks constants = Bench::SnapshotBlocks(shader);
    const int technique = effect.FindTechnique(from == Source::Volume ? ParticleGPUFieldAffectorNode::kParticle3DTechnique
                                                                      : ParticleGPUFieldAffectorNode::kParticle2DTechnique);
    const CompiledShader* stage = effect.PassShader(technique, 0, StageKind::Compute);
    if (!stage)
        return state.SkipWithError("no pass shader");

    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    PeerScene peer;
    peer.Create();
    const GLuint program = Bench::LinkedProgram({{&stage->module, GL_COMPUTE_SHADER}});
    if (!program)
        return state.SkipWithError("pass not linked");
    const Bench::PlainEffectBindings bindings(effect, constants);
    auto bufferFor = [&](const std::string& semantic) { return peer.buffers.For(semantic); };
    auto textureFor = [&](const std::string& semantic) { return peer.TextureFor(semantic); };
    auto frame = [&] {
        bindings.Upload(constants);
        bindings.Bind(*stage, bufferFor, textureFor);
        glUseProgram(program);
        glDispatchCompute((kCapacity + 63) / 64, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glFinish();
    };
    frame();
    for (auto _ : state)
        frame();
    glDeleteProgram(program);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}

// The root's step with nothing below it: the grid kept, cleared, the
// subtree walked.
void BM_FieldRootStep128(benchmark::State& state)
{
    EngineScene* scene = SharedScene();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    auto frame = [&] {
        scene->volume.UpdateField(scene->ctx, nullptr);
        FinishEngine();
    };
    frame();
    TimeWarmFrames(state, frame);
    state.SetItemsProcessed(int64_t(state.iterations()) * kVolumeSize * kVolumeSize * kVolumeSize);
}
void BM_PlainGlFieldClear128(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    PeerScene peer;
    peer.Create();
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, peer.volume, 0);
    const float zero[4] = {0, 0, 0, 0};
    auto frame = [&] {
        glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, zero);
        glFinish();
    };
    frame();
    for (auto _ : state)
        frame();
    glDeleteFramebuffers(1, &framebuffer);
    state.SetItemsProcessed(int64_t(state.iterations()) * kVolumeSize * kVolumeSize * kVolumeSize);
}

// Engine and peer side by side, so the load on the machine falls on both.
const bool kRegistered = [] {
    using Fn = void (*)(benchmark::State&);
    const std::pair<const char*, Fn> passes[] = {
        {"BM_FieldAffectorVolume128Particles1M", [](benchmark::State& s) { EngineBench(s, Source::Volume); }},
        {"BM_PlainGlFieldAffectorVolume128Particles1M", [](benchmark::State& s) { PlainBench(s, Source::Volume); }},
        {"BM_FieldAffectorGrid512Particles1M", [](benchmark::State& s) { EngineBench(s, Source::Grid2D); }},
        {"BM_PlainGlFieldAffectorGrid512Particles1M", [](benchmark::State& s) { PlainBench(s, Source::Grid2D); }},
        {"BM_FieldRootStep128", BM_FieldRootStep128},
        {"BM_PlainGlFieldClear128", BM_PlainGlFieldClear128},
    };
    for (const auto& [name, fn] : passes)
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime();
    return true;
}();

} // namespace
