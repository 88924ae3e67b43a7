// One emission of a field particle emitter per iteration: 65,536 live
// particles of a real particle system (a primitive emitter filled it
// before the timing) splatted as sprites into a 512 x 512 colour field and
// their velocities into its velocity field, through the emitter's own
// sorted point renderer and its frame stages. Every iteration ends with the
// GPU's work finished. Counters: the render-target cache's entries made
// after the third frame (0 when the frames only reuse targets), the
// entries a frame leaves lent out, and the GL objects and heap blocks a
// warm frame makes.
//
// Beside it a plain GL program makes the same two passes in its own
// context: the renderer's compiled "RenderPoints" and
// "RenderPointVelocities" stages linked once, the particles' buffers
// copied once into storage buffers of its own, the constants the engine's
// last splat bound, two targets of the field's sizes and formats made
// once, and the same blending. The paired benchmark runs both in turns and
// reports the ratio itself.

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "CacheLocks.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FieldParticleEmitterNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Particles/Renderers/ParticleGPUSortedPointRenderNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kSplatParticles = 65536;
constexpr int32_t kSplatFieldSize = 512;

void FinishSplatEngine()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

// A particle system filled by a sphere emitter, and a 2D field root whose
// grids the particle emitter splats into.
struct SplatScene
{
    Fwd::ParticleGPUNode system;
    Fwd::ParticleGPUPrimitiveEmitterNode source;
    Fwd::FieldNode root;
    Fwd::FieldParticleEmitterNode emitter;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;

    SplatScene()
    {
        for (Scenegraph::Node* node : {static_cast<Scenegraph::Node*>(&system), static_cast<Scenegraph::Node*>(&source),
                                       static_cast<Scenegraph::Node*>(&root), static_cast<Scenegraph::Node*>(&emitter)})
            node->SetEndTime(100000);
        source.m_maxParticleCount.m_currentValue = float(kSplatParticles);
        source.m_emissionRate.m_currentValue = 1.0e7f;
        source.m_lifeRandomness.m_currentValue = 0.0f;
        source.m_life.m_currentValue = 1000.0f;
        source.m_size.m_currentValue = 0.9f;
        system.AddChild(&source);
        system.BuildTransformPaths(nullptr);
        system.CreateRenderJobs(kSplatParticles);
        system.m_preRenderJob->m_updateShader = system.GetUpdateShader();
        root.m_gridWidth = kSplatFieldSize;
        root.m_gridHeight = kSplatFieldSize;
        root.AddChild(&emitter);
        emitter.m_particleNodeInput.AddNode(&system);
        emitter.m_intensityScale.m_currentValue = 1.0f;
        emitter.m_velocityAmount.m_currentValue = 1.0f;
        emitter.m_outputVelocities = 1;
        emitter.PointRenderer().m_particleSize.m_currentValue = 1.0f;
        ctx.m_renderManager = &manager;
        ctx.m_timeStep = 0.1f;
        ctx.m_sceneTime = 1.0f;
    }
    ~SplatScene()
    {
        root.ClearChildren();
        system.ClearChildren();
        root.ResetState();
    }
    // Fills the system and makes the field's grids.
    bool Prepare()
    {
        // A step emits a tenth of the count in its 0.1 s.
        system.RequestReset();
        for (int i = 0; i < 12; ++i)
        {
            system.m_preRenderJob->m_localTime += 0.1f;
            system.m_preRenderJob->Execute(ctx, nullptr);
        }
        root.UpdateField(ctx, &manager);
        emitter.SubmitRenderJobs(ctx, &manager);
        FinishSplatEngine();
        return emitter.ParticleState() && root.m_colourTarget2D && root.m_velocityTarget2D &&
               LiveParticles() == kSplatParticles;
    }
    void Frame()
    {
        emitter.Emit2D(ctx, root.m_colourTarget2D, root.m_velocityTarget2D);
        FinishSplatEngine();
    }
    uint32_t LiveParticles()
    {
        D3D11::StructuredBuffer* positions = system.m_preRenderJob->m_buffers.m_positionLife.Get();
        const auto* words = static_cast<const float*>(positions ? positions->LockDebugBuffer() : nullptr);
        if (!words)
            return 0;
        uint32_t live = 0;
        for (uint32_t i = 0; i < positions->m_elementCount; ++i)
            live += words[4 * i + 3] > 0.0f ? 1 : 0;
        positions->m_debugBuffer->Unlock();
        return live;
    }
};

void BM_FieldParticleEmitterSplat512(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    SplatScene scene;
    if (!scene.Prepare())
        return state.SkipWithError("no particles or field grids");
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    D3D11::RenderTargetCache* cache = Fwd::RenderCache();
    const int32_t entriesBefore = cache->m_renderTargets.GetCount() + cache->m_structuredBuffers.GetCount();
    const int32_t lentBefore = Bench::LockedCacheEntries(cache->m_renderTargets) +
                               Bench::LockedCacheEntries(cache->m_structuredBuffers);
    Platform::Gpu::Device& device = *Bench::SharedRenderDevice().device;
    const uint64_t createdBefore = device.GetCreatedObjectCount();
    const int64_t blocksBefore = Bench::HeapAllocationCount();
    for (auto _ : state)
        scene.Frame();
    state.counters["heap_blocks_per_frame"] =
        double(Bench::HeapAllocationCount() - blocksBefore) / double(state.iterations());
    state.counters["cache_entries_made"] =
        double(cache->m_renderTargets.GetCount() + cache->m_structuredBuffers.GetCount() - entriesBefore);
    state.counters["cache_entries_left_lent"] = double(Bench::LockedCacheEntries(cache->m_renderTargets) +
                                                       Bench::LockedCacheEntries(cache->m_structuredBuffers) -
                                                       lentBefore);
    state.counters["gl_objects_per_frame"] =
        double(device.GetCreatedObjectCount() - createdBefore) / double(state.iterations());
    state.counters["live_particles"] = double(scene.LiveParticles());
    state.SetItemsProcessed(int64_t(state.iterations()) * kSplatParticles);
}

// ---- The plain GL peer -------------------------------------------------------

using Platform::Effects::CompiledEffect;
using Platform::Effects::CompiledShader;

// What the plain program copies from the engine once: the effect, its
// constants as the last splat bound them and the system's buffers' bytes
// by the names of the effect's variables.
struct SplatInputs
{
    const CompiledEffect* effect = nullptr;
    Bench::ConstantBlocks constants;
    std::map<std::string, std::vector<uint8_t>> buffers;

    bool Take(SplatScene& scene)
    {
        Fwd::BaseShader* shader = scene.emitter.PointRenderer().GetShader();
        if (!shader || !shader->GetEffect())
            return false;
        effect = &shader->GetEffect()->GetEffect();
        constants = Bench::SnapshotBlocks(*shader);
        Fwd::ParticleBufferSet& set = scene.system.m_preRenderJob->m_buffers;
        const std::pair<const char*, D3D11::StructuredBuffer*> named[] = {
            {"PositionLifeBuffer", set.m_positionLife.Get()},   {"VelocityTimeBuffer", set.m_velocityTime.Get()},
            {"ShadedColourBuffer", set.m_shadedColour.Get()},   {"ParticleNormalBuffer", set.m_normal.Get()},
            {"PropertyBuffer", set.m_property.Get()},           {"DisplacementBuffer", set.m_displacement.Get()},
            {"ParticleMaterialBuffer", set.m_materialBuffer.Get()}};
        for (const auto& [name, buffer] : named)
        {
            const void* data = buffer ? buffer->LockDebugBuffer() : nullptr;
            if (!data)
                return false;
            const auto* bytes = static_cast<const uint8_t*>(data);
            buffers[name].assign(bytes, bytes + size_t(buffer->m_elementCount) * buffer->m_elementSize);
            buffer->m_debugBuffer->Unlock();
        }
        return true;
    }
};

// A technique's pass linked as one program drawing points from the
// vertex number alone.
struct PlainSplatPass
{
    std::vector<const CompiledShader*> stages;
    GLuint program = 0, vertexArray = 0;

    bool Make(const CompiledEffect& effect, const char* technique)
    {
        const int t = effect.FindTechnique(technique);
        const CompiledShader* vertex = effect.PassShader(t, 0, Platform::Effects::StageKind::Vertex);
        const CompiledShader* splat = effect.PassShader(t, 0, Platform::Effects::StageKind::Geometry);
        const CompiledShader* pixel = effect.PassShader(t, 0, Platform::Effects::StageKind::Pixel);
        if (!vertex || !splat || !pixel)
            return false;
        stages = {vertex, splat, pixel};
        program = Bench::LinkedProgram({{&vertex->module, GL_VERTEX_SHADER},
                                        {&splat->module, GL_GEOMETRY_SHADER},
                                        {&pixel->module, GL_FRAGMENT_SHADER}});
        glCreateVertexArrays(1, &vertexArray);
        return program != 0;
    }
    ~PlainSplatPass()
    {
        if (program)
            glDeleteProgram(program);
        if (vertexArray)
            glDeleteVertexArrays(1, &vertexArray);
    }
};

class PlainSplatField
{
public:
    explicit PlainSplatField(const SplatInputs& inputs) : m_inputs(inputs), m_bindings(*inputs.effect, inputs.constants)
    {
    }
    ~PlainSplatField()
    {
        for (auto& [name, buffer] : m_buffers)
            glDeleteBuffers(1, &buffer);
        Bench::DeletePlainGlTarget(m_colour);
        Bench::DeletePlainGlTarget(m_velocity);
    }
    PlainSplatField(const PlainSplatField&) = delete;
    PlainSplatField& operator=(const PlainSplatField&) = delete;

    bool Create()
    {
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        for (const auto& [name, bytes] : m_inputs.buffers)
            m_buffers[name] = Bench::StorageBuffer(GLsizeiptr(bytes.size()), bytes.data());
        m_colour = Bench::MakePlainGlTarget(kSplatFieldSize, kSplatFieldSize, GL_RGBA16F);
        m_velocity = Bench::MakePlainGlTarget(kSplatFieldSize, kSplatFieldSize, GL_RG16F);
        const float zero[4] = {0, 0, 0, 0};
        glClearNamedFramebufferfv(m_colour.framebuffer, GL_COLOR, 0, zero);
        glClearNamedFramebufferfv(m_velocity.framebuffer, GL_COLOR, 0, zero);
        return m_points.Make(*m_inputs.effect, "RenderPoints") &&
               m_velocities.Make(*m_inputs.effect, "RenderPointVelocities");
    }

    void Frame()
    {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        m_bindings.Upload(m_inputs.constants);
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        // The renderer's "Linear" into the colour field, additive into the
        // velocity field.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        Draw(m_points, m_colour);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_ONE);
        Draw(m_velocities, m_velocity);
        glDisable(GL_BLEND);
        glFinish();
    }

private:
    void Draw(const PlainSplatPass& pass, const Bench::PlainGlTarget& target)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        glViewport(0, 0, target.width, target.height);
        for (const CompiledShader* stage : pass.stages)
        {
            const auto& module = stage->module;
            // The constant blocks first, then the storage buffers by the
            // names of the variables they stand for.
            m_bindings.Bind(*stage, [&](const std::string&) { return GLuint(0); },
                            [](const std::string&) { return GLuint(0); },
                            [](const std::string&, GLuint) {});
            for (size_t b = 0; b < module.bindings.size(); ++b)
            {
                const auto& binding = module.bindings[b];
                const std::string& name = b < stage->bindingNames.size() ? stage->bindingNames[b] : std::string();
                if (binding.kind == Platform::Gpu::BindingKind::ConstantBuffer ||
                    binding.kind == Platform::Gpu::BindingKind::Texture ||
                    binding.kind == Platform::Gpu::BindingKind::ImageUav)
                    continue;
                const auto found = m_buffers.find(name);
                glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding.binding,
                                 found == m_buffers.end() ? 0 : found->second);
            }
        }
        glUseProgram(pass.program);
        glBindVertexArray(pass.vertexArray);
        glDrawArrays(GL_POINTS, 0, GLsizei(kSplatParticles));
    }

    const SplatInputs& m_inputs;
    Bench::PlainEffectBindings m_bindings;
    std::map<std::string, GLuint> m_buffers;
    Bench::PlainGlTarget m_colour, m_velocity;
    PlainSplatPass m_points, m_velocities;
};

// The engine's emission and the plain program's in turns within each
// iteration, each timed alone and each in its own context. Counters: the
// median of the per-turn ratios, the ratio of the best times, both medians
// in milliseconds and the engine's cache entries made after its third
// frame.
void BM_PairedFieldParticleEmitterSplat512(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    SplatScene scene;
    if (!scene.Prepare())
        return state.SkipWithError("no particles or field grids");
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    SplatInputs inputs;
    if (!inputs.Take(scene))
        return state.SkipWithError("no splat effect or buffers");
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<double> ours, peers;
    double cacheEntriesMade = 0;
    {
        PlainSplatField plain(inputs);
        if (!plain.Create())
            return state.SkipWithError("a pass did not link");
        plain.Frame();
        direct.MakeEngineCurrent();
        scene.Frame();
        D3D11::RenderTargetCache* cache = Fwd::RenderCache();
        cacheEntriesMade = Bench::PairedContextTurnsCountingEntries(
            state, ours, peers, direct,
            [&] { return cache->m_renderTargets.GetCount() + cache->m_structuredBuffers.GetCount(); },
            [&] { scene.Frame(); }, [&] { plain.Frame(); });
    }
    direct.MakeEngineCurrent();
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
    state.counters["cache_entries_made"] = cacheEntriesMade;
}

} // namespace

BENCHMARK(BM_FieldParticleEmitterSplat512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PairedFieldParticleEmitterSplat512)->Unit(benchmark::kMillisecond)->UseManualTime();
