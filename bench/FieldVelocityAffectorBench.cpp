// The field velocity affector (repelling, over the whole grid) and the
// turbulence affector in its turbulent mode on a field root's 128 x 128 x
// 128 grids, one frame of both per iteration, called as the root's
// simulation stage calls them (the context's world matrix the field
// transform before each). Every iteration ends with the GPU's work
// finished. Counters: the render-target cache's entries made after the
// third frame and the entries still lent after a frame (the root's two
// kept grids only), the GL objects and heap blocks a warm frame makes.
//
// Beside it a plain GL program makes the same passes in its own context:
// the same compiled stages linked once, a velocity volume and a direction
// volume of the engine's sizes and formats made once, the constants copied
// from the engine's effects after a frame, and by hand the velocity
// affector's additive slice pass, the 16 x 16 x 16 groups of direction
// angles and the turbulence's additive slice pass reading them. The paired
// benchmark runs both in turns and reports the ratio itself.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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
#include "PlainGlFieldPasses.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FieldTurbulenceAffectorNode.h"
#include "Fwd/Fields/FieldVelocityAffectorNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Platform/Gpu/GlObjects.h"

namespace {

using namespace Halvenmark;
using Platform::Effects::CompiledEffect;
using Platform::Effects::CompiledShader;
using Platform::Effects::StageKind;

constexpr int32_t kVelocityBenchSize = 128;
constexpr float kVelocityBenchStep = 1.0f / 60.0f;

void FinishVelocityEngine()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

// The engine's half: a 3D root whose first step made its grids, and the
// two affectors it would call.
struct VelocityAffectorScene
{
    Fwd::FieldNode root;
    Fwd::FieldVelocityAffectorNode velocity;
    Fwd::FieldTurbulenceAffectorNode turbulence;
    Fwd::RenderContext ctx;

    VelocityAffectorScene()
    {
        root.m_gridWidth = root.m_gridHeight = root.m_gridDepth = kVelocityBenchSize;
        root.m_singlePassAdvection = 1;
        root.SetEndTime(500);
        velocity.m_velocityMode = Fwd::FieldVelocityAffectorNode::kRepel;
        velocity.m_radius.m_currentValue = 2.0f;
        velocity.m_innerRadius.m_currentValue = 0.25f;
        velocity.m_randomness.m_currentValue = 0.5f;
        turbulence.m_velocityMode = Fwd::FieldTurbulenceAffectorNode::kTurbulent;
        turbulence.m_noiseScale.m_currentValue = 2.0f;
        turbulence.m_noiseThreshold.m_currentValue = 0.2f;
        ctx.m_timeStep = kVelocityBenchStep;
        ctx.m_sceneTime = 1.0f;
        ctx.m_time = 1.0f;
        // A paused step: the grids only.
        ctx.m_timeStep = 0.0f;
        root.UpdateField(ctx, nullptr);
        ctx.m_timeStep = kVelocityBenchStep;
    }
    ~VelocityAffectorScene() { root.ResetState(); }

    bool HasGrids() const { return root.m_velocityVolume && root.m_colourVolume; }

    // The velocities one frame adds to cleared ones, at the time of the
    // frame before (whose constants the plain program copies).
    std::vector<float> RepeatLastFrameFromRest()
    {
        root.m_velocityVolume->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        ctx.m_time -= kVelocityBenchStep;
        Frame();
        const GLuint name =
            static_cast<Platform::Gpu::GlTexture3D*>(root.m_velocityVolume->m_texture.Get())->Storage().GetName();
        std::vector<float> cells(size_t(kVelocityBenchSize) * kVelocityBenchSize * kVelocityBenchSize * 4);
        glGetTextureImage(name, 0, GL_RGBA, GL_FLOAT, GLsizei(cells.size() * 4), cells.data());
        return cells;
    }

    void Frame()
    {
        const Core::Matrix fieldTransform = root.FieldTransform();
        for (Fwd::FieldAffectorNode* affector :
             {static_cast<Fwd::FieldAffectorNode*>(&velocity), static_cast<Fwd::FieldAffectorNode*>(&turbulence)})
        {
            ctx.m_worldMatrix = fieldTransform;
            ctx.UpdateWorldMatrices();
            affector->Affect3D(ctx, root.m_colourVolume, root.m_velocityVolume, false);
        }
        ctx.m_time += kVelocityBenchStep;
        FinishVelocityEngine();
    }
};

int32_t LentVelocityBenchEntries()
{
    D3D11::RenderTargetCache* cache = Fwd::RenderCache();
    return Bench::LockedCacheEntries(cache->m_renderTargets) + Bench::LockedCacheEntries(cache->m_volumeTextures);
}

int32_t VelocityBenchEntries()
{
    D3D11::RenderTargetCache* cache = Fwd::RenderCache();
    return cache->m_renderTargets.GetCount() + cache->m_volumeTextures.GetCount();
}

void BM_FieldVelocityTurbulenceFrame128(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    VelocityAffectorScene scene;
    if (!scene.HasGrids())
        return state.SkipWithError("no field grids");
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    const int32_t entriesBefore = VelocityBenchEntries();
    Platform::Gpu::Device& device = *Bench::SharedRenderDevice().device;
    const uint64_t createdBefore = device.GetCreatedObjectCount();
    const int64_t blocksBefore = Bench::HeapAllocationCount();
    for (auto _ : state)
        scene.Frame();
    const double frames = double(state.iterations());
    state.counters["heap_blocks_per_frame"] = double(Bench::HeapAllocationCount() - blocksBefore) / frames;
    state.counters["cache_entries_made"] = double(VelocityBenchEntries() - entriesBefore);
    state.counters["cache_entries_lent"] = double(LentVelocityBenchEntries());
    state.counters["gl_objects_per_frame"] = double(device.GetCreatedObjectCount() - createdBefore) / frames;
    state.SetItemsProcessed(int64_t(state.iterations()) * kVelocityBenchSize * kVelocityBenchSize * kVelocityBenchSize);
}

// ---- The plain GL peer -------------------------------------------------------

// Both effects' constant blocks as the engine's last frame left them.
struct VelocityBenchConstants
{
    Bench::ConstantBlocks velocity, turbulence;
    const CompiledEffect* velocityEffect = nullptr;
    const CompiledEffect* turbulenceEffect = nullptr;

    bool Take(VelocityAffectorScene& scene)
    {
        Fwd::BaseShader* v = scene.velocity.m_activeShader;
        Fwd::BaseShader* t = scene.turbulence.m_activeShader;
        if (!v || !t || !v->GetEffect() || !t->GetEffect())
            return false;
        velocity = Bench::SnapshotBlocks(*v);
        turbulence = Bench::SnapshotBlocks(*t);
        velocityEffect = &v->GetEffect()->GetEffect();
        turbulenceEffect = &t->GetEffect()->GetEffect();
        return true;
    }
};

class PlainVelocityAffectors
{
public:
    explicit PlainVelocityAffectors(const VelocityBenchConstants& constants)
        : m_constants(constants)
        , m_velocityBindings(*constants.velocityEffect, constants.velocity)
        , m_turbulenceBindings(*constants.turbulenceEffect, constants.turbulence)
    {
    }
    ~PlainVelocityAffectors()
    {
        if (m_directionsProgram)
            glDeleteProgram(m_directionsProgram);
        for (GLuint texture : {m_velocity, m_directions})
            if (texture)
                glDeleteTextures(1, &texture);
        if (m_framebuffer)
            glDeleteFramebuffers(1, &m_framebuffer);
    }
    PlainVelocityAffectors(const PlainVelocityAffectors&) = delete;
    PlainVelocityAffectors& operator=(const PlainVelocityAffectors&) = delete;

    bool Create()
    {
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        const GLsizei n = kVelocityBenchSize, d = GLsizei(Fwd::FieldTurbulenceAffectorNode::kDirectionSize);
        glCreateTextures(GL_TEXTURE_3D, 1, &m_velocity);
        glTextureStorage3D(m_velocity, 1, GL_RGBA16F, n, n, n);
        glCreateFramebuffers(1, &m_framebuffer);
        glNamedFramebufferTexture(m_framebuffer, GL_COLOR_ATTACHMENT0, m_velocity, 0);
        const float zero[4] = {0, 0, 0, 0};
        glClearNamedFramebufferfv(m_framebuffer, GL_COLOR, 0, zero);
        glCreateTextures(GL_TEXTURE_3D, 1, &m_directions);
        glTextureStorage3D(m_directions, 1, GL_RG16F, d, d, d);

        m_quad.reset(Bench::PlainFieldQuad());
        const CompiledEffect& turbulence = *m_constants.turbulenceEffect;
        m_directionsStage =
            turbulence.PassShader(turbulence.FindTechnique("GenerateTurbulenceDirections"), 0, StageKind::Compute);
        if (!m_directionsStage)
            return false;
        m_directionsProgram = Bench::DirectProgram(m_directionsStage->module, GL_COMPUTE_SHADER);
        GLint linked = 0;
        glGetProgramiv(m_directionsProgram, GL_LINK_STATUS, &linked);
        return linked && m_velocityPass.Make(*m_constants.velocityEffect, "GenerateField3DVelocities", *m_quad) &&
               m_turbulentPass.Make(turbulence, "GenerateField3DVelocitiesTurbulent", *m_quad);
    }

    std::vector<float> Velocities() const
    {
        std::vector<float> cells(size_t(kVelocityBenchSize) * kVelocityBenchSize * kVelocityBenchSize * 4);
        glGetTextureImage(m_velocity, 0, GL_RGBA, GL_FLOAT, GLsizei(cells.size() * 4), cells.data());
        return cells;
    }

    void Frame()
    {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        m_velocityBindings.Upload(m_constants.velocity);
        m_turbulenceBindings.Upload(m_constants.turbulence);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
        glBlendEquation(GL_FUNC_ADD);
        Draw(m_velocityPass, m_velocityBindings);

        // The turning angles, then the turbulent pass reading them.
        auto noTexture = [](const std::string&) { return GLuint(0); };
        auto noBuffer = [](const std::string&) { return GLuint(0); };
        auto bindDirections = [&](const std::string&, GLuint unit) {
            glBindImageTexture(unit, m_directions, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RG16F);
        };
        m_turbulenceBindings.Bind(*m_directionsStage, noBuffer, noTexture, bindDirections);
        glUseProgram(m_directionsProgram);
        const GLuint groups = Fwd::FieldTurbulenceAffectorNode::kDirectionSize /
                              Fwd::FieldTurbulenceAffectorNode::kDirectionGroupSize;
        glDispatchCompute(groups, groups, groups);
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        Draw(m_turbulentPass, m_turbulenceBindings);
        glDisable(GL_BLEND);
        glFinish();
    }

private:
    void Draw(const Bench::PlainFieldPass& pass, const Bench::PlainEffectBindings& bindings)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glViewport(0, 0, kVelocityBenchSize, kVelocityBenchSize);
        auto textureFor = [&](const std::string& semantic) {
            return semantic == "TURBULENCEDIRECTIONTEXTURE" ? m_directions : GLuint(0);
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
        glDrawElementsInstanced(GL_TRIANGLES, pass.geometry->count, GL_UNSIGNED_INT, nullptr, kVelocityBenchSize);
    }

    const VelocityBenchConstants& m_constants;
    Bench::PlainEffectBindings m_velocityBindings, m_turbulenceBindings;
    Bench::PlainFieldSamplers m_samplers;
    std::unique_ptr<Bench::PlainFieldGeometry> m_quad;
    Bench::PlainFieldPass m_velocityPass, m_turbulentPass;
    const CompiledShader* m_directionsStage = nullptr;
    GLuint m_directionsProgram = 0, m_velocity = 0, m_directions = 0, m_framebuffer = 0;
};

void BM_PlainGlVelocityTurbulenceFrame128(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    VelocityAffectorScene scene;
    if (!scene.HasGrids())
        return state.SkipWithError("no field grids");
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    VelocityBenchConstants constants;
    if (!constants.Take(scene))
        return state.SkipWithError("no affector effects");
    const std::vector<float> engine = scene.RepeatLastFrameFromRest();
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    {
        PlainVelocityAffectors plain(constants);
        if (!plain.Create())
            return state.SkipWithError("a pass did not link");
        // The same passes: the first frame from rest adds what the
        // engine's did.
        plain.Frame();
        const std::vector<float> peer = plain.Velocities();
        double largest = 0.0, moved = 0.0;
        for (size_t i = 0; i < engine.size(); ++i)
        {
            largest = std::max(largest, double(std::fabs(engine[i] - peer[i])));
            moved = std::max(moved, double(std::fabs(engine[i])));
        }
        state.counters["largest_difference"] = largest;
        state.counters["largest_velocity"] = moved;
        for (auto _ : state)
            plain.Frame();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVelocityBenchSize * kVelocityBenchSize * kVelocityBenchSize);
}

// The engine's frame and the plain program's in turns within each
// iteration, each timed alone in its own context. Counters: the median of
// the per-turn ratios, the ratio of the best frames, both medians in
// milliseconds, and the engine's cache entries made after its third frame.
void BM_PairedVelocityTurbulenceFrame128(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    VelocityAffectorScene scene;
    if (!scene.HasGrids())
        return state.SkipWithError("no field grids");
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    VelocityBenchConstants constants;
    if (!constants.Take(scene))
        return state.SkipWithError("no affector effects");
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<double> ours, peers;
    double entriesMade = 0;
    {
        PlainVelocityAffectors plain(constants);
        if (!plain.Create())
            return state.SkipWithError("a pass did not link");
        plain.Frame();
        direct.MakeEngineCurrent();
        entriesMade = Bench::PairedContextTurnsCountingEntries(
            state, ours, peers, direct,
            [&] { return VelocityBenchEntries(); },
            [&] { scene.Frame(); }, [&] { plain.Frame(); });
    }
    direct.MakeEngineCurrent();
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
    state.counters["cache_entries_made"] = entriesMade;
}

} // namespace

BENCHMARK(BM_FieldVelocityTurbulenceFrame128)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainGlVelocityTurbulenceFrame128)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PairedVelocityTurbulenceFrame128)->Unit(benchmark::kMillisecond)->UseManualTime();
