// One frame of a 512 x 512 field level set per iteration: a level-set
// circle emitted into it, the distances advected by a slow uniform flow, the
// surface particles riding it and redrawing their cells, the 31 x 31
// growing pass and the output copy. Every iteration ends with the GPU's
// work finished. Counters: the render-target cache's entries held after a
// frame (the kept state alone: distance, velocity and output targets, the
// particle and count buffers), the frames after the third whose held
// entries or cache pools changed, and the heap blocks allocated after the
// third frame.
//
// Beside it a plain GL program runs the same passes in its own context: the
// same compiled stages linked once, grids and buffers of the same sizes and
// formats made once (ping-ponged where the engine takes a fresh cache
// target), the engine's particles copied in once, the constants each
// effect ran with copied from the engine's effects, and the frame's draws,
// dispatches, clears and copies made by hand. The paired benchmark runs
// both in turns and reports the ratio itself.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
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
#include "PlainGlEffectPasses.h"
#include "PlainGlFieldPasses.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Fields/FieldLevelSetNode.h"
#include "Fwd/Fields/FieldPrimitiveEmitterNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

namespace {

using namespace Halvenmark;

constexpr float kLevelSetStep = 1.0f / 60.0f;
constexpr int32_t kLevelSetSize = 512;
// The flow, in grid widths a second.
constexpr float kLevelSetFlow = 0.05f;
// The entries a frame keeps: three targets and two buffers.
constexpr int32_t kLevelSetKeptEntries = 5;

void FinishLevelSetEngine()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

struct LevelSetScene
{
    Fwd::FieldLevelSetNode root;
    Fwd::FieldPrimitiveEmitterNode circle;
    Fwd::RenderContext ctx;

    LevelSetScene()
    {
        root.m_gridWidth = kLevelSetSize;
        root.m_gridHeight = kLevelSetSize;
        circle.m_shapeType = Fwd::kFieldCircle;
        circle.m_radiusOuter.m_currentValue = 0.5f;
        root.SetEndTime(500);
        circle.SetEndTime(500);
        root.AddChild(&circle);
        ctx.m_timeStep = kLevelSetStep;
        ctx.m_sceneTime = 1.0f;
    }
    ~LevelSetScene()
    {
        root.ClearChildren();
        root.ResetState();
    }
    void Frame()
    {
        root.UpdateLevelSet(ctx, nullptr);
        FinishLevelSetEngine();
    }
    // The first frames: the particles are born in the first, and the flow
    // set after it.
    bool WarmUp()
    {
        Frame();
        if (!root.m_velocityTarget2D || !root.m_particleBuffer)
            return false;
        root.m_velocityTarget2D->Clear(kLevelSetFlow, 0.0f, 0.0f, 0.0f);
        Frame();
        Frame();
        return root.m_dispatchArguments != nullptr;
    }
};

int32_t HeldLevelSetEntries(D3D11::RenderTargetCache& cache)
{
    return Bench::LockedCacheEntries(cache.m_renderTargets) + Bench::LockedCacheEntries(cache.m_structuredBuffers) +
           Bench::LockedCacheEntries(cache.m_textures);
}

int32_t LevelSetPoolSizes(D3D11::RenderTargetCache& cache)
{
    return cache.m_renderTargets.GetCount() + cache.m_structuredBuffers.GetCount() + cache.m_textures.GetCount();
}

void BM_FieldLevelSet2DFrame512(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    LevelSetScene scene;
    if (!scene.WarmUp())
        return state.SkipWithError("no level set grids or particles");
    D3D11::RenderTargetCache& cache = *Fwd::RenderCache();
    const int32_t held = HeldLevelSetEntries(cache);
    const int32_t pools = LevelSetPoolSizes(cache);
    int64_t changed = 0;
    const int64_t allocationsBefore = Bench::HeapAllocationCount();
    for (auto _ : state)
    {
        scene.Frame();
        changed += HeldLevelSetEntries(cache) != held || LevelSetPoolSizes(cache) != pools ? 1 : 0;
    }
    const int64_t allocations = Bench::HeapAllocationCount() - allocationsBefore;
    state.counters["held_entries"] = double(held);
    state.counters["kept_state_entries"] = double(kLevelSetKeptEntries);
    state.counters["frames_changed_after_3"] = double(changed);
    state.counters["heap_blocks_after_3"] = double(allocations);
    state.SetItemsProcessed(int64_t(state.iterations()) * kLevelSetSize * kLevelSetSize);
}

// ---- The plain GL peer -------------------------------------------------------

using Bench::PlainFieldGeometry;
using Bench::PlainFieldPass;
using Bench::PlainFieldQuad;
using Bench::PlainFieldSamplers;
using Bench::PlainFieldTriangle;
using Platform::Effects::CompiledEffect;
using Platform::Effects::CompiledShader;

// The dispatch arguments of the particle update from the clamped count,
// as the device layer's generator writes them.
const char* const kLevelSetDispatchArguments = R"(#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 0) readonly buffer Counts { uint counts[]; };
layout(std430, binding = 1) writeonly buffer Arguments { uint arguments[]; };
layout(location = 0) uniform uint maxElements;
void main()
{
    const uint m = min(counts[0], maxElements);
    arguments[0] = (m + 63u) / 64u;
    arguments[1] = 1u;
    arguments[2] = 1u;
}
)";

// The constants of each effect as the engine's last frame bound them; the
// advection's after the root's solver ran it once more on the root's grids.
struct LevelSetConstants
{
    Bench::ConstantBlocks levelSet, advect, emitter;
    const CompiledEffect* levelSetEffect = nullptr;
    const CompiledEffect* solverEffect = nullptr;
    const CompiledEffect* emitterEffect = nullptr;
    std::vector<uint8_t> particles, count;

    bool Take(LevelSetScene& scene)
    {
        Fwd::FieldLevelSetNode& root = scene.root;
        Fwd::BaseShader* levelSetShader = root.m_activeShader;
        Fwd::BaseShader* emitterShader = scene.circle.m_activeShader;
        Fwd::BaseShader* solverShader = root.m_solver2D.GetShader();
        if (!levelSetShader || !emitterShader || !solverShader || !root.m_particleBuffer)
            return false;
        levelSet = Bench::SnapshotBlocks(*levelSetShader);
        emitter = Bench::SnapshotBlocks(*emitterShader);
        root.m_solver2D.Advect(root.m_levelSetTarget2D, root.m_velocityTarget2D, scene.ctx, true);
        advect = Bench::SnapshotBlocks(*solverShader);
        FinishLevelSetEngine();
        particles = Bench::EngineBufferBytes(Bench::SharedRenderDevice(), root.m_particleBuffer.Get());
        count = Bench::EngineBufferBytes(Bench::SharedRenderDevice(), root.m_particleCountBuffer.Get());
        levelSetEffect = &levelSetShader->GetEffect()->GetEffect();
        solverEffect = &solverShader->GetEffect()->GetEffect();
        emitterEffect = &emitterShader->GetEffect()->GetEffect();
        return !particles.empty() && count.size() >= 4;
    }
};

struct PlainLevelSetGrid
{
    GLuint texture = 0, framebuffer = 0;

    void Create(GLenum format, GLsizei n, const float (&value)[4])
    {
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, format, n, n);
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
        glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, value);
    }
    void Destroy()
    {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
};

// The level set's frame by hand.
class PlainLevelSet
{
public:
    explicit PlainLevelSet(const LevelSetConstants& constants)
        : m_constants(constants)
        , m_levelSet(*constants.levelSetEffect, constants.levelSet)
        , m_advect(*constants.solverEffect, constants.advect)
        , m_emit(*constants.emitterEffect, constants.emitter)
    {
    }
    ~PlainLevelSet()
    {
        for (PlainLevelSetGrid* grid : {&m_distance[0], &m_distance[1], &m_velocity, &m_output})
            grid->Destroy();
        for (GLuint buffer : {m_particles, m_count, m_list, m_argumentsWritable, m_arguments})
            glDeleteBuffers(1, &buffer);
        glDeleteTextures(1, &m_heads);
        for (GLuint program : {m_argumentsProgram, m_updateProgram})
            if (program)
                glDeleteProgram(program);
    }
    PlainLevelSet(const PlainLevelSet&) = delete;
    PlainLevelSet& operator=(const PlainLevelSet&) = delete;

    bool Create()
    {
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        const GLsizei n = kLevelSetSize;
        const float far[4] = {1000, 1000, 1000, 1000}, flow[4] = {kLevelSetFlow, 0, 0, 0}, zero[4] = {0, 0, 0, 0};
        for (PlainLevelSetGrid* grid : {&m_distance[0], &m_distance[1]})
            grid->Create(GL_R16F, n, far);
        m_velocity.Create(GL_RG16F, n, flow);
        m_output.Create(GL_R16F, n, zero);
        glCreateTextures(GL_TEXTURE_2D, 1, &m_heads);
        glTextureStorage2D(m_heads, 1, GL_R32UI, n, n);
        m_particles = Bench::StorageBuffer(GLsizeiptr(m_constants.particles.size()), m_constants.particles.data());
        m_elements = GLuint(m_constants.particles.size() / Fwd::FieldLevelSetNode::kParticleBytes);
        m_count = Bench::StorageBuffer(16, m_constants.count.data());
        m_list = Bench::StorageBuffer(GLsizeiptr(m_elements) * 4, nullptr);
        m_argumentsWritable = Bench::StorageBuffer(16, nullptr);
        m_arguments = Bench::StorageBuffer(16, nullptr);
        m_triangle.reset(PlainFieldTriangle());
        m_quad.reset(PlainFieldQuad());
        m_argumentsProgram = Bench::GlslComputeProgram(kLevelSetDispatchArguments);
        const CompiledEffect& effect = *m_constants.levelSetEffect;
        m_updateStage = effect.PassShader(effect.FindTechnique("UpdateDistanceParticles2D"), 0,
                                          Platform::Effects::StageKind::Compute);
        if (m_updateStage)
            m_updateProgram = Bench::LinkedProgram({{&m_updateStage->module, GL_COMPUTE_SHADER}});
        return m_argumentsProgram && m_updateProgram &&
               m_emitPass.Make(*m_constants.emitterEffect, "EmitPrimitiveLevelSet2D", *m_quad) &&
               m_advectPass.Make(*m_constants.solverEffect, "Advect", *m_triangle) &&
               m_redrawPass.Make(effect, "UpdateDistanceField2D", *m_quad) &&
               m_growPass.Make(effect, "GrowDistanceField2D", *m_quad);
    }

    void Frame()
    {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        m_levelSet.Upload(m_constants.levelSet);
        m_advect.Upload(m_constants.advect);
        m_emit.Upload(m_constants.emitter);

        // The emitter's distances, blended by their minimum.
        m_bound.clear();
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glBlendEquation(GL_MIN);
        Draw(m_emitPass, m_emit, m_distance[m_current]);
        glDisable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);

        // The advection along the flow.
        m_bound = {{"ADVECTTARGET", m_distance[m_current].texture}, {"VELOCITYTARGET", m_velocity.texture}};
        Draw(m_advectPass, m_advect, m_distance[1 - m_current]);
        m_current = 1 - m_current;

        // The particles: arguments from the count, the lists cleared, the
        // update dispatched, the cells redrawn.
        glUseProgram(m_argumentsProgram);
        glProgramUniform1ui(m_argumentsProgram, 0, m_elements);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, m_count);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, m_argumentsWritable);
        glDispatchCompute(1, 1, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        glCopyNamedBufferSubData(m_argumentsWritable, m_arguments, 0, 0, 12);
        const GLuint empty = 0xFFFFFFFFu;
        glClearTexImage(m_heads, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &empty);
        m_levelSet.Bind(
            *m_updateStage, [&](const std::string& semantic) { return BufferFor(semantic); },
            [&](const std::string& semantic) { return semantic == "VELOCITYTEXTURE2D" ? m_velocity.texture : 0u; },
            [&](const std::string&, GLuint unit) {
                glBindImageTexture(unit, m_heads, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
            });
        for (const auto& binding : m_updateStage->module.bindings)
            if (binding.kind == Platform::Gpu::BindingKind::Texture && binding.samplerSlot != Platform::Gpu::kNoSlot)
                glBindSampler(binding.binding, m_samplers.linearClamp);
        glUseProgram(m_updateProgram);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_arguments);
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        m_bound = {{"PARTICLELISTTEXTURE", m_heads}, {"SDFTEXTURE2D", m_distance[m_current].texture}};
        Draw(m_redrawPass, m_levelSet, m_distance[1 - m_current]);
        m_current = 1 - m_current;

        // The growing pass and the output copy.
        m_bound = {{"SDFTEXTURE2D", m_distance[m_current].texture}};
        Draw(m_growPass, m_levelSet, m_distance[1 - m_current]);
        m_current = 1 - m_current;
        glCopyImageSubData(m_distance[m_current].texture, GL_TEXTURE_2D, 0, 0, 0, 0, m_output.texture, GL_TEXTURE_2D,
                           0, 0, 0, 0, kLevelSetSize, kLevelSetSize, 1);
        glFinish();
    }

private:
    GLuint BufferFor(const std::string& semantic) const
    {
        if (semantic == "RWPARTICLEBUFFER" || semantic == "PARTICLEBUFFER")
            return m_particles;
        if (semantic == "RWPARTICLELISTBUFFER" || semantic == "PARTICLELISTBUFFER")
            return m_list;
        if (semantic == "PARTICLECOUNTBUFFER")
            return m_count;
        return 0;
    }

    void Draw(const PlainFieldPass& pass, const Bench::PlainEffectBindings& bindings, const PlainLevelSetGrid& target)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        glViewport(0, 0, kLevelSetSize, kLevelSetSize);
        auto textureFor = [&](const std::string& semantic) {
            const auto found = m_bound.find(semantic);
            return found == m_bound.end() ? GLuint(0) : found->second;
        };
        auto bufferFor = [&](const std::string& semantic) { return BufferFor(semantic); };
        for (const CompiledShader* stage : pass.stages)
        {
            bindings.Bind(*stage, bufferFor, textureFor);
            // Textures read by index take a point sampler: a filtering one
            // left on the unit by an earlier pass would leave an integer
            // texture incomplete.
            for (const auto& binding : stage->module.bindings)
                if (binding.kind == Platform::Gpu::BindingKind::Texture)
                    glBindSampler(binding.binding, binding.samplerSlot != Platform::Gpu::kNoSlot
                                                       ? m_samplers.For(*pass.effect, binding.samplerSlot)
                                                       : m_samplers.pointClamp);
        }
        glUseProgram(pass.program);
        glBindVertexArray(pass.vertexArray);
        if (pass.geometry->indices)
            glDrawElements(GL_TRIANGLES, pass.geometry->count, GL_UNSIGNED_INT, nullptr);
        else
            glDrawArrays(GL_TRIANGLES, 0, pass.geometry->count);
    }

    const LevelSetConstants& m_constants;
    Bench::PlainEffectBindings m_levelSet, m_advect, m_emit;
    PlainFieldSamplers m_samplers;
    std::unique_ptr<PlainFieldGeometry> m_triangle, m_quad;
    PlainFieldPass m_emitPass, m_advectPass, m_redrawPass, m_growPass;
    const CompiledShader* m_updateStage = nullptr;
    GLuint m_argumentsProgram = 0, m_updateProgram = 0;
    PlainLevelSetGrid m_distance[2], m_velocity, m_output;
    GLuint m_heads = 0, m_particles = 0, m_count = 0, m_list = 0, m_argumentsWritable = 0, m_arguments = 0;
    GLuint m_elements = 0;
    std::map<std::string, GLuint> m_bound;
    int m_current = 0;
};

void BM_PlainGlFieldLevelSet2DFrame512(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    LevelSetScene scene;
    LevelSetConstants constants;
    if (!scene.WarmUp() || !constants.Take(scene))
        return state.SkipWithError("no level set effects or particles");
    Bench::TimePlainFrames<PlainLevelSet>(state, constants);
    state.SetItemsProcessed(int64_t(state.iterations()) * kLevelSetSize * kLevelSetSize);
}

// The engine's frame and the plain program's in turns within each
// iteration, each timed alone and each in its own context. Counters: the
// paired ratios, both medians in milliseconds, the engine's held entries
// and the frames after the third whose held entries changed.
void BM_PairedFieldLevelSet2DFrame512(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    LevelSetScene scene;
    LevelSetConstants constants;
    if (!scene.WarmUp() || !constants.Take(scene))
        return state.SkipWithError("no level set effects or particles");
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<double> ours, peers;
    ours.reserve(1024);
    peers.reserve(1024);
    int32_t held = 0;
    int64_t changed = 0;
    {
        PlainLevelSet plain(constants);
        if (!plain.Create())
            return state.SkipWithError("a pass did not link");
        plain.Frame();
        direct.MakeEngineCurrent();
        scene.Frame();
        D3D11::RenderTargetCache& cache = *Fwd::RenderCache();
        held = HeldLevelSetEntries(cache);
        for (auto _ : state)
        {
            PairedTurn(
                state, ours, peers,
                [&] {
                    direct.MakeEngineCurrent();
                    const double seconds = Bench::TimedSeconds([&] { scene.Frame(); });
                    changed += HeldLevelSetEntries(cache) != held ? 1 : 0;
                    return seconds;
                },
                [&] {
                    direct.MakeOwnCurrent();
                    return Bench::TimedSeconds([&] { plain.Frame(); });
                });
        }
        direct.MakeOwnCurrent();
    }
    direct.MakeEngineCurrent();
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
    state.counters["held_entries"] = double(held);
    state.counters["frames_held_changed"] = double(changed);
}

} // namespace

BENCHMARK(BM_FieldLevelSet2DFrame512)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlainGlFieldLevelSet2DFrame512)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PairedFieldLevelSet2DFrame512)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
