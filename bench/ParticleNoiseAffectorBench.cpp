// The curl noise and turbulence affectors per frame on one system of
// 1,048,576 live particles and on a 128 x 128 x 128 float velocity field,
// each beside a plain GL program making the same pass (the same compiled
// kernels, constants copied from the engine's last binding, its own
// buffers, volume and layered framebuffer). Curl noise rotates its 256
// gradients and uploads the 16 KB table at every binding on both sides;
// that update is also measured alone. Every iteration ends with the GPU's
// work finished. The engine halves count the GL objects a warm frame makes.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Particles/Affectors/ParticleGPUCurlNoiseAffectorNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUTurbulenceAffectorNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "PlainGlAffectorPasses.h"
#include "Scenegraph/Graph/Node.h"

namespace {

using namespace Halvenmark;
using Fwd::ParticleGPUCurlNoiseAffectorNode;
using Fwd::ParticleGPUTurbulenceAffectorNode;
using Platform::Effects::CompiledEffect;
using Platform::Effects::CompiledShader;
using Platform::Effects::StageKind;

constexpr uint32_t kCapacity = 1u << 20;
constexpr uint32_t kField = 128;
constexpr float kTimeStep = 1.0f / 60.0f;
constexpr GLsizei kTableBytes = sizeof(ParticleGPUCurlNoiseAffectorNode::FlowNoiseTable);

void FinishEngine()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

// The engine's half: a system's buffers, a field volume and one affector
// of each kind, kept for the plain halves to copy their constants from.
struct EngineScene : Bench::CubeParticleScene
{
    D3D11::VolumeTexture* volume = nullptr;
    ParticleGPUCurlNoiseAffectorNode curl;
    ParticleGPUTurbulenceAffectorNode turbulence;

    // The context still holds the field triangle's buffer and layout from
    // the last draw; they go before the affectors drop the triangle.
    ~EngineScene() { Bench::SharedRenderDevice().context->ClearState(); }

    bool Create()
    {
        if (!CreateSet(kCapacity, kTimeStep))
            return false;
        volume = Bench::SharedRenderDevice().renderDevice->m_renderTargetCache->GetVolumeTexture(
            kField, kField, kField, Platform::Gpu::Format::R32G32B32A32_Float,
            Platform::Gpu::Format::R32G32B32A32_Float, 1, false);
        if (!volume || !volume->m_renderTarget)
            return false;
        volume->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        // Both reach over the whole cube and the whole field.
        curl.m_radius.m_currentValue = 30.0f;
        curl.m_noiseSize.m_currentValue = 0.1f;
        turbulence.m_radius.m_currentValue = 30.0f;
        turbulence.m_innerRadius.m_currentValue = 1.0f;
        turbulence.m_spreadAngle.m_currentValue = 20.0f;
        turbulence.m_noiseScale.m_currentValue = 0.5f;
        turbulence.m_noiseThreshold.m_currentValue = 0.2f;
        turbulence.m_randomness.m_currentValue = 0.25f;
        turbulence.m_velocityMode = ParticleGPUTurbulenceAffectorNode::kTurbulent;
        for (Fwd::BaseShader* shader : {curl.GetCurrentShader(), turbulence.GetCurrentShader()})
            if (!shader || !shader->GetTechniqueByName("GenerateAffectorVelocities") ||
                !shader->GetTechniqueByName("GenerateField3DVelocities"))
                return false;
        return true;
    }
};

enum class Pass
{
    Particles,
    Field3D,
};

template <typename Affector>
void RunEnginePass(EngineScene& scene, Affector& affector, Pass pass)
{
    scene.ctx.m_time += kTimeStep;
    if (pass == Pass::Particles)
        affector.ApplyForces(scene.ctx, scene.set);
    else
        affector.GenerateField3DVelocities(scene.ctx, scene.volume);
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

template <typename Affector>
void EngineBench(benchmark::State& state, Affector EngineScene::*member, Pass pass)
{
    EngineScene* scene = Bench::SharedScene<EngineScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    Affector& affector = scene->*member;
    auto frame = [&] {
        RunEnginePass(*scene, affector, pass);
        FinishEngine();
    };
    // The table texture and the pipeline states are made by the first frames.
    frame();
    frame();
    TimeWarmFrames(state, frame);
    state.SetItemsProcessed(int64_t(state.iterations()) *
                            (pass == Pass::Particles ? kCapacity : kField * kField * kField));
}

// ---- The plain GL peer -------------------------------------------------------

// What the plain half keeps of an affector's pass: its compiled stages and
// its constants as the engine's last frame bound them.
struct PeerPass
{
    const CompiledEffect* effect = nullptr;
    std::vector<const CompiledShader*> stages;
    Bench::ConstantBlocks constants;
};

template <typename Affector>
bool CapturePass(EngineScene& scene, Affector& affector, Pass pass, PeerPass& out)
{
    RunEnginePass(scene, affector, pass);
    FinishEngine();
    Fwd::BaseShader& shader = *affector.GetCurrentShader();
    out.effect = &shader.GetEffect()->GetEffect();
    out.constants = Bench::SnapshotBlocks(shader);
    if (pass == Pass::Particles)
    {
        const int technique = out.effect->FindTechnique("GenerateAffectorVelocities");
        out.stages = {out.effect->PassShader(technique, 0, StageKind::Compute)};
    }
    else
    {
        const int technique = out.effect->FindTechnique("GenerateField3DVelocities");
        out.stages = {out.effect->PassShader(technique, 0, StageKind::Vertex),
                      out.effect->PassShader(technique, 0, StageKind::Geometry),
                      out.effect->PassShader(technique, 0, StageKind::Pixel)};
    }
    for (const CompiledShader* stage : out.stages)
        if (!stage)
            return false;
    return true;
}

// The plain half's own objects, made once.
struct PeerScene
{
    Bench::PlainParticleBuffers buffers{kCapacity};
    GLuint white = 0, table = 0, volume = 0, framebuffer = 0, vertexArray = 0;

    void Create()
    {
        white = Bench::WhiteTexture();
        glCreateTextures(GL_TEXTURE_2D, 1, &table);
        glTextureStorage2D(table, 1, GL_RGBA32F, ParticleGPUCurlNoiseAffectorNode::kTableTexels,
                           ParticleGPUCurlNoiseAffectorNode::kTableRows);
        glCreateTextures(GL_TEXTURE_3D, 1, &volume);
        glTextureStorage3D(volume, 1, GL_RGBA32F, kField, kField, kField);
        const float zero[4] = {0, 0, 0, 0};
        glClearTexImage(volume, 0, GL_RGBA, GL_FLOAT, zero);
        // The whole volume attached: layered, the geometry stage picks the slice.
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, volume, 0);
        glCreateVertexArrays(1, &vertexArray);
    }
    ~PeerScene()
    {
        for (GLuint texture : {white, table, volume})
            glDeleteTextures(1, &texture);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteVertexArrays(1, &vertexArray);
    }

    GLuint TextureFor(const std::string& semantic) const { return semantic == "FLOWNOISETEXTURE" ? table : white; }
};

// The curl noise binding's own CPU and upload work: the gradients rotated
// to the frame's noise time and the table written into the texture.
void PeerFlowNoiseUpdate(ParticleGPUCurlNoiseAffectorNode& curl, const PeerScene& peer, float time)
{
    curl.UpdateFlowNoiseTable(time * ParticleGPUCurlNoiseAffectorNode::kNoiseTimeScale);
    glTextureSubImage2D(peer.table, 0, 0, 0, ParticleGPUCurlNoiseAffectorNode::kTableTexels,
                        ParticleGPUCurlNoiseAffectorNode::kTableRows, GL_RGBA, GL_FLOAT,
                        curl.GetFlowNoiseTable());
}

template <typename Affector>
void PlainBench(benchmark::State& state, Affector EngineScene::*member, Pass pass)
{
    EngineScene* scene = Bench::SharedScene<EngineScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    Affector& affector = scene->*member;
    PeerPass captured;
    if (!CapturePass(*scene, affector, pass, captured))
        return state.SkipWithError("no pass shaders");
    constexpr bool kCurl = std::is_same_v<Affector, ParticleGPUCurlNoiseAffectorNode>;

    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    PeerScene peer;
    peer.Create();
    const GLuint program =
        pass == Pass::Particles
            ? Bench::LinkedProgram({{&captured.stages[0]->module, GL_COMPUTE_SHADER}})
            : Bench::LinkedProgram({{&captured.stages[0]->module, GL_VERTEX_SHADER},
                                    {&captured.stages[1]->module, GL_GEOMETRY_SHADER},
                                    {&captured.stages[2]->module, GL_FRAGMENT_SHADER}});
    if (!program)
        return state.SkipWithError("pass not linked");
    const Bench::PlainEffectBindings bindings(*captured.effect, captured.constants);
    auto bufferFor = [&](const std::string& semantic) { return peer.buffers.For(semantic); };
    auto textureFor = [&](const std::string& semantic) { return peer.TextureFor(semantic); };
    float time = scene->ctx.m_time;
    auto frame = [&] {
        time += kTimeStep;
        if constexpr (kCurl)
            PeerFlowNoiseUpdate(affector, peer, time);
        bindings.Upload(captured.constants);
        for (const CompiledShader* stage : captured.stages)
            bindings.Bind(*stage, bufferFor, textureFor);
        glUseProgram(program);
        if (pass == Pass::Particles)
        {
            glDispatchCompute((kCapacity + 63) / 64, 1, 1);
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        }
        else
        {
            glBindFramebuffer(GL_FRAMEBUFFER, peer.framebuffer);
            glViewport(0, 0, kField, kField);
            glDisable(GL_DEPTH_TEST);
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            glBlendFunc(GL_ONE, GL_ONE);
            glBindVertexArray(peer.vertexArray);
            glDrawArraysInstanced(GL_TRIANGLES, 0, 3, kField);
        }
        glFinish();
    };
    frame();
    for (auto _ : state)
        frame();
    glDeleteProgram(program);
    state.SetItemsProcessed(int64_t(state.iterations()) *
                            (pass == Pass::Particles ? kCapacity : kField * kField * kField));
}

// The flow-noise update alone: 256 gradient rotations and one 16 KB table
// upload, through the affector and through glTextureSubImage2D.
void BM_FlowNoiseUpdate(benchmark::State& state)
{
    EngineScene* scene = Bench::SharedScene<EngineScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    float time = 0.0f;
    auto frame = [&] {
        time += kTimeStep;
        scene->curl.UpdateFlowNoise(time * ParticleGPUCurlNoiseAffectorNode::kNoiseTimeScale);
        FinishEngine();
    };
    frame();
    TimeWarmFrames(state, frame);
    state.SetBytesProcessed(int64_t(state.iterations()) * kTableBytes);
}
void BM_PlainGlFlowNoiseUpdate(benchmark::State& state)
{
    EngineScene* scene = Bench::SharedScene<EngineScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    PeerScene peer;
    peer.Create();
    float time = 0.0f;
    auto frame = [&] {
        time += kTimeStep;
        PeerFlowNoiseUpdate(scene->curl, peer, time);
        glFinish();
    };
    frame();
    for (auto _ : state)
        frame();
    state.SetBytesProcessed(int64_t(state.iterations()) * kTableBytes);
}

// Engine and peer side by side, so the load on the machine falls on both.
const bool kRegistered = [] {
    using Fn = void (*)(benchmark::State&);
    const std::pair<const char*, Fn> passes[] = {
        {"BM_CurlNoiseParticles1M", [](benchmark::State& s) { EngineBench(s, &EngineScene::curl, Pass::Particles); }},
        {"BM_PlainGlCurlNoiseParticles1M",
         [](benchmark::State& s) { PlainBench(s, &EngineScene::curl, Pass::Particles); }},
        {"BM_TurbulenceParticles1M",
         [](benchmark::State& s) { EngineBench(s, &EngineScene::turbulence, Pass::Particles); }},
        {"BM_PlainGlTurbulenceParticles1M",
         [](benchmark::State& s) { PlainBench(s, &EngineScene::turbulence, Pass::Particles); }},
        {"BM_CurlNoiseField128", [](benchmark::State& s) { EngineBench(s, &EngineScene::curl, Pass::Field3D); }},
        {"BM_PlainGlCurlNoiseField128", [](benchmark::State& s) { PlainBench(s, &EngineScene::curl, Pass::Field3D); }},
        {"BM_TurbulenceField128",
         [](benchmark::State& s) { EngineBench(s, &EngineScene::turbulence, Pass::Field3D); }},
        {"BM_PlainGlTurbulenceField128",
         [](benchmark::State& s) { PlainBench(s, &EngineScene::turbulence, Pass::Field3D); }},
    };
    for (const auto& [name, fn] : passes)
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime();
    for (const auto& [name, fn] : {std::pair<const char*, Fn>{"BM_FlowNoiseUpdate", BM_FlowNoiseUpdate},
                                   std::pair<const char*, Fn>{"BM_PlainGlFlowNoiseUpdate", BM_PlainGlFlowNoiseUpdate}})
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMicrosecond)->UseRealTime();
    return true;
}();

} // namespace
