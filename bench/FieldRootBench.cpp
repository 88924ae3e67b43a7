// One frame of a field root per iteration: the GPU benchmark's field scene
// (a 256 x 256 x 256 root advecting in one pass, a fluid affector, a sphere
// emitter and a renderer) and a 1024 x 1024 2D root with the same nodes.
// Every iteration ends with the GPU's work finished. Counters: the
// render-target cache's entries made after the third frame (0 when the
// frames only reuse targets) and the GL objects a warm frame makes.
//
// Beside each a plain GL program runs the same passes in its own context:
// the same compiled stages linked once, targets of the same sizes and
// formats made once, the constants each group of passes ran with copied
// from the engine's effects, and the frame's draws, clears and copy made by
// hand - the projection (divergence, Jacobi iterations, gradient), the
// velocity's self-advection, the colour's advection, the emitter's quad
// (once a slice in 3D) and, in 2D, the output copy. The renderer keeps
// the engine's defaults, whose "Visible" of 0 queues no element, so it
// draws nothing in either. The paired benchmarks run both in turns and report
// the ratio themselves.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "PlainGlFieldPasses.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldFluidAffectorNode.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FieldPrimitiveEmitterNode.h"
#include "Fwd/Fields/FieldRenderNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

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

// ---- The plain GL peer -------------------------------------------------------

using Bench::PlainFieldGeometry;
using Bench::PlainFieldPass;
using Bench::PlainFieldQuad;
using Bench::PlainFieldSamplers;
using Bench::PlainFieldSliceQuads;
using Bench::PlainFieldTriangle;
using Platform::Effects::CompiledEffect;
using Platform::Effects::CompiledShader;

// The constants of each group of passes, as the engine's operations bound
// them: the scene's own solvers run each group once more on its grids and
// the effect's blocks are copied after it. The emitter's are those of the
// frame before.
struct FieldConstants
{
    Bench::ConstantBlocks project, selfAdvect, colourAdvect, emitter;
    const CompiledEffect* solverEffect = nullptr;
    const CompiledEffect* emitterEffect = nullptr;

    bool Take(FieldScene& scene, bool is3D)
    {
        Fwd::RenderContext& ctx = scene.ctx;
        Fwd::FieldNode& root = scene.root;
        Fwd::BaseShader* emitterShader = scene.emitter.m_activeShader;
        Fwd::BaseShader* solverShader =
            is3D ? scene.fluid.m_solver3D.GetShader() : scene.fluid.m_solver2D.GetShader();
        if (!emitterShader || !solverShader)
            return false;
        emitter = Bench::SnapshotBlocks(*emitterShader);
        if (is3D)
        {
            scene.fluid.m_solver3D.Project(root.m_velocityVolume, ctx);
            project = Bench::SnapshotBlocks(*solverShader);
            scene.fluid.m_solver3D.Advect(root.m_velocityVolume, root.m_velocityVolume, ctx, false);
            selfAdvect = Bench::SnapshotBlocks(*solverShader);
            root.m_solver3D.Advect(root.m_colourVolume, root.m_velocityVolume, ctx, false);
            colourAdvect = Bench::SnapshotBlocks(*root.m_solver3D.GetShader());
        }
        else
        {
            scene.fluid.m_solver2D.Project(root.m_velocityTarget2D, ctx);
            project = Bench::SnapshotBlocks(*solverShader);
            scene.fluid.m_solver2D.Advect(root.m_velocityTarget2D, root.m_velocityTarget2D, ctx, true);
            selfAdvect = Bench::SnapshotBlocks(*solverShader);
            root.m_solver2D.Advect(root.m_colourTarget2D, root.m_velocityTarget2D, ctx, true);
            colourAdvect = Bench::SnapshotBlocks(*root.m_solver2D.GetShader());
        }
        FinishEngine();
        solverEffect = &solverShader->GetEffect()->GetEffect();
        emitterEffect = &emitterShader->GetEffect()->GetEffect();
        return true;
    }
};

// A 2D texture or a volume with a framebuffer holding all of it (layered
// for a volume: the geometry stage picks the slice).
struct PlainFieldGrid
{
    GLuint texture = 0, framebuffer = 0;
    GLsizei width = 0, height = 0;

    void Create(GLenum format, GLsizei w, GLsizei h, GLsizei depth)
    {
        width = w;
        height = h;
        glCreateTextures(depth > 1 ? GL_TEXTURE_3D : GL_TEXTURE_2D, 1, &texture);
        if (depth > 1)
            glTextureStorage3D(texture, 1, format, w, h, depth);
        else
            glTextureStorage2D(texture, 1, format, w, h);
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
        Clear();
    }
    void Destroy()
    {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
    void Clear() const
    {
        const float zero[4] = {0, 0, 0, 0};
        glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, zero);
    }
};

// The root's frame by hand: grids in the engine's formats, ping-ponged
// where the engine takes a fresh cache target.
class PlainFieldRoot
{
public:
    PlainFieldRoot(const FieldConstants& constants, uint32_t size, uint32_t depth)
        : m_constants(constants)
        , m_size(size)
        , m_depth(depth)
        , m_project(*constants.solverEffect, constants.project)
        , m_selfAdvect(*constants.solverEffect, constants.selfAdvect)
        , m_colourAdvect(*constants.solverEffect, constants.colourAdvect)
        , m_emit(*constants.emitterEffect, constants.emitter)
    {
    }
    ~PlainFieldRoot()
    {
        for (PlainFieldGrid* grid : {&m_velocity[0], &m_velocity[1], &m_colour[0], &m_colour[1], &m_output,
                                     &m_divergence, &m_pressure[0], &m_pressure[1]})
            grid->Destroy();
    }
    PlainFieldRoot(const PlainFieldRoot&) = delete;
    PlainFieldRoot& operator=(const PlainFieldRoot&) = delete;

    bool Create()
    {
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        const bool is3D = m_depth > 1;
        const GLsizei n = GLsizei(m_size), d = GLsizei(m_depth);
        for (PlainFieldGrid* grid : {&m_velocity[0], &m_velocity[1]})
            grid->Create(is3D ? GL_RGBA16F : GL_RG16F, n, n, d);
        for (PlainFieldGrid* grid : {&m_colour[0], &m_colour[1]})
            grid->Create(GL_RGBA16F, n, n, d);
        if (!is3D)
            m_output.Create(GL_RGBA16F, n, n, d);
        for (PlainFieldGrid* grid : {&m_divergence, &m_pressure[0], &m_pressure[1]})
            grid->Create(GL_R16F, n, n, d);
        m_solverGeometry.reset(is3D ? PlainFieldSliceQuads(m_depth) : PlainFieldTriangle());
        m_quad.reset(PlainFieldQuad());
        const CompiledEffect& solver = *m_constants.solverEffect;
        return m_divergencePass.Make(solver, "ProjectPass0", *m_solverGeometry) &&
               m_jacobiPass.Make(solver, "DiffuseSolveVelocities", *m_solverGeometry) &&
               m_gradientPass.Make(solver, "ProjectPass1", *m_solverGeometry) &&
               m_advectPass.Make(solver, "Advect", *m_solverGeometry) &&
               m_emitPass.Make(*m_constants.emitterEffect, is3D ? "EmitPrimitive3D" : "EmitPrimitive2D", *m_quad);
    }

    void Frame()
    {
        const bool is3D = m_depth > 1;
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        // Each group's constants as this frame's.
        m_project.Upload(m_constants.project);
        m_selfAdvect.Upload(m_constants.selfAdvect);
        m_colourAdvect.Upload(m_constants.colourAdvect);
        m_emit.Upload(m_constants.emitter);

        // The fluid affector: the projection, the pressure starting as the
        // divergence, then the velocity's self-advection.
        if (is3D)
            for (const PlainFieldGrid* grid : {&m_divergence, &m_pressure[0], &m_pressure[1]})
                grid->Clear();
        m_bound = {{"VELOCITYTARGET", m_velocity[0].texture}};
        Draw(m_divergencePass, m_project, m_divergence);
        m_bound["PROJECT0TARGET"] = m_divergence.texture;
        const PlainFieldGrid* pressure = &m_divergence;
        const uint32_t iterations = is3D ? Fwd::Fluid3DSolver::kJacobiIterations : Fluid2DSolver::kPressureIterations;
        for (uint32_t i = 0; i < iterations; ++i)
        {
            m_bound["PROJECTTARGET"] = pressure->texture;
            Draw(m_jacobiPass, m_project, m_pressure[i % 2]);
            pressure = &m_pressure[i % 2];
        }
        m_bound["PROJECTTARGET"] = pressure->texture;
        if (is3D)
            m_velocity[1].Clear();
        Draw(m_gradientPass, m_project, m_velocity[1]);
        m_bound = {{"ADVECTTARGET", m_velocity[1].texture}, {"VELOCITYTARGET", m_velocity[1].texture}};
        Draw(m_advectPass, m_selfAdvect, m_velocity[0]);

        // The root's advection of the colour field.
        m_bound = {{"ADVECTTARGET", m_colour[m_current].texture}, {"VELOCITYTARGET", m_velocity[0].texture}};
        Draw(m_advectPass, m_colourAdvect, m_colour[1 - m_current]);
        m_current = 1 - m_current;

        // The emitter blends its shape over the colour field.
        m_bound.clear();
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        glBlendEquation(GL_FUNC_ADD);
        Draw(m_emitPass, m_emit, m_colour[m_current], is3D ? GLsizei(m_depth) : 1);
        glDisable(GL_BLEND);

        // The 2D output copy the renderers read.
        if (!is3D)
            glCopyImageSubData(m_colour[m_current].texture, GL_TEXTURE_2D, 0, 0, 0, 0, m_output.texture, GL_TEXTURE_2D,
                               0, 0, 0, 0, GLsizei(m_size), GLsizei(m_size), 1);
        glFinish();
    }

private:
    void Draw(const PlainFieldPass& pass, const Bench::PlainEffectBindings& bindings, const PlainFieldGrid& target,
              GLsizei instances = 1)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        glViewport(0, 0, target.width, target.height);
        auto textureFor = [&](const std::string& semantic) {
            const auto found = m_bound.find(semantic);
            return found == m_bound.end() ? GLuint(0) : found->second;
        };
        auto bufferFor = [](const std::string&) { return GLuint(0); };
        for (const CompiledShader* stage : pass.stages)
        {
            bindings.Bind(*stage, bufferFor, textureFor);
            for (const auto& binding : stage->module.bindings)
                if (binding.kind == Platform::Gpu::BindingKind::Texture && binding.samplerSlot != Platform::Gpu::kNoSlot)
                    glBindSampler(binding.binding, m_samplers.For(*pass.effect, binding.samplerSlot));
        }
        glUseProgram(pass.program);
        glBindVertexArray(pass.vertexArray);
        if (pass.geometry->indices)
            glDrawElementsInstanced(GL_TRIANGLES, pass.geometry->count, GL_UNSIGNED_INT, nullptr, instances);
        else
            glDrawArraysInstanced(GL_TRIANGLES, 0, pass.geometry->count, instances);
    }

    const FieldConstants& m_constants;
    uint32_t m_size, m_depth;
    Bench::PlainEffectBindings m_project, m_selfAdvect, m_colourAdvect, m_emit;
    PlainFieldSamplers m_samplers;
    std::unique_ptr<PlainFieldGeometry> m_solverGeometry, m_quad;
    PlainFieldPass m_divergencePass, m_jacobiPass, m_gradientPass, m_advectPass, m_emitPass;
    PlainFieldGrid m_velocity[2], m_colour[2], m_output, m_divergence, m_pressure[2];
    std::map<std::string, GLuint> m_bound;
    int m_current = 0;
};

void RunPlainFieldFrames(benchmark::State& state, int32_t size, int32_t depth)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    FieldScene scene(size, depth);
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    FieldConstants constants;
    if (!constants.Take(scene, depth > 1))
        return state.SkipWithError("no field effects");
    Bench::TimePlainFrames<PlainFieldRoot>(state, constants, uint32_t(size), uint32_t(depth));
    state.SetItemsProcessed(int64_t(state.iterations()) * size * size * depth);
}

// The engine's frame and the plain program's in turns within each
// iteration, each timed alone and each in its own context: frames a moment
// apart see the same machine, so other work on it slows both alike, where
// separate benchmarks seconds apart do not. Counters: the median of the
// per-turn ratios, the ratio of the best times, both medians in
// milliseconds and the engine's cache entries made after its third frame.
void RunPairedFieldFrames(benchmark::State& state, int32_t size, int32_t depth)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    FieldScene scene(size, depth);
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    FieldConstants constants;
    if (!constants.Take(scene, depth > 1))
        return state.SkipWithError("no field effects");
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    // The engine's own context is current whenever its frame runs, so its
    // view of the current context stays true.
    std::vector<double> ours, peers;
    double cacheEntriesMade = 0;
    {
        PlainFieldRoot plain(constants, uint32_t(size), uint32_t(depth));
        if (!plain.Create())
            return state.SkipWithError("a pass did not link");
        plain.Frame();
        direct.MakeEngineCurrent();
        scene.Frame();
        D3D11::RenderTargetCache* cache = Fwd::RenderCache();
        // Ends in the direct context: the plain program's objects go with it.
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

void BM_FieldRoot2DFrame1024(benchmark::State& state) { RunFieldFrames(state, 1024, 1); }
void BM_PlainGlFieldRoot2DFrame1024(benchmark::State& state) { RunPlainFieldFrames(state, 1024, 1); }
void BM_FieldRoot3DFrame256(benchmark::State& state) { RunFieldFrames(state, 256, 256); }
void BM_PlainGlFieldRoot3DFrame256(benchmark::State& state) { RunPlainFieldFrames(state, 256, 256); }
void BM_PairedFieldRoot2DFrame1024(benchmark::State& state) { RunPairedFieldFrames(state, 1024, 1); }
void BM_PairedFieldRoot3DFrame256(benchmark::State& state) { RunPairedFieldFrames(state, 256, 256); }

} // namespace

// Engine and peer side by side, so the load on the machine falls on both.
BENCHMARK(BM_FieldRoot2DFrame1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainGlFieldRoot2DFrame1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FieldRoot3DFrame256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PlainGlFieldRoot3DFrame256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PairedFieldRoot2DFrame1024)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PairedFieldRoot3DFrame256)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
