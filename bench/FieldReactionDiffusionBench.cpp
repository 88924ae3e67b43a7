// One frame of a 1024 x 1024 2D field root with a reaction-diffusion
// affector at 4 iterations a step: the four reaction-diffusion passes
// (colour and state written at once), the root's advection of the colour
// field and its output copy. Every iteration ends with the GPU's work
// finished. The engine side counts, from the third frame on, the
// render-target cache's entries and its lent targets (the root's three
// grids and the affector's state, nothing else) and the heap blocks
// allocated: none may change.
//
// Beside it a plain GL program makes the same passes in its own context:
// the same compiled stages linked once, targets of the same sizes and
// formats made once and ping-ponged, the constants each pass ran with
// copied from the engine's effects, and the copy made by hand. The paired
// benchmark runs both in turns and reports the ratio itself.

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
#include "PlainGlFieldPasses.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FieldReactionDiffusionAffectorNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

namespace {

using namespace Halvenmark;

constexpr int32_t kReactionFieldSize = 1024;
constexpr int32_t kReactionIterations = 4;

void FinishReactionEngine()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

struct ReactionFieldScene
{
    Fwd::FieldNode root;
    Fwd::FieldReactionDiffusionAffectorNode reaction;
    Fwd::RenderContext ctx;

    ReactionFieldScene()
    {
        root.m_gridWidth = root.m_gridHeight = kReactionFieldSize;
        reaction.m_iterations = kReactionIterations;
        reaction.m_amount.m_currentValue = 1.0f;
        root.SetEndTime(500);
        reaction.SetEndTime(500);
        root.AddChild(&reaction);
        ctx.m_timeStep = 1.0f / 60.0f;
        ctx.m_sceneTime = 1.0f;
    }
    ~ReactionFieldScene()
    {
        root.ClearChildren();
        root.ResetState();
        reaction.ResetState();
    }
    void Frame()
    {
        root.UpdateField(ctx, nullptr);
        FinishReactionEngine();
    }
    bool Ready() const
    {
        return root.m_colourTarget2D && reaction.m_stateTarget && reaction.m_counter > 0;
    }
};

// The cache's entries and lent targets, frame by frame after the third,
// and the heap blocks the engine's frames allocated after it (the plain
// program's turns, in the same process, are not counted).
struct ReactionFrameWatch
{
    int64_t frame = 0;
    int32_t entriesAtThird = -1, lentAtThird = -1;
    int64_t allocationsAfterThird = 0, growing = 0, locksChanged = 0;

    template <typename Frame>
    void Run(const D3D11::RenderTargetCache& cache, Frame&& engineFrame)
    {
        const int64_t allocationsBefore = Bench::HeapAllocationCount();
        engineFrame();
        const int64_t allocations = Bench::HeapAllocationCount() - allocationsBefore;
        ++frame;
        const int32_t entries = cache.m_renderTargets.GetCount();
        const int32_t lent = Bench::LockedCacheEntries(cache.m_renderTargets);
        if (frame == 3)
        {
            entriesAtThird = entries;
            lentAtThird = lent;
        }
        else if (frame > 3)
        {
            allocationsAfterThird += allocations;
            growing += entries != entriesAtThird ? 1 : 0;
            locksChanged += lent != lentAtThird ? 1 : 0;
        }
    }
    void Report(benchmark::State& state) const
    {
        state.counters["lent_targets_at_3"] = double(lentAtThird);
        state.counters["frames_growing_after_3"] = double(growing);
        state.counters["frames_locks_changed_after_3"] = double(locksChanged);
        state.counters["heap_blocks_after_3"] = double(allocationsAfterThird);
    }
};

void BM_FieldReactionDiffusion1024(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    ReactionFieldScene scene;
    D3D11::RenderTargetCache& cache = *Fwd::RenderCache();
    ReactionFrameWatch watch;
    for (int i = 0; i < 3; ++i)
        watch.Run(cache, [&] { scene.Frame(); });
    if (!scene.Ready())
        return state.SkipWithError("the affector did not run");
    Platform::Gpu::Device& device = *Bench::SharedRenderDevice().device;
    const uint64_t createdAtThird = device.GetCreatedObjectCount();
    for (auto _ : state)
        watch.Run(cache, [&] { scene.Frame(); });
    watch.Report(state);
    state.counters["gl_objects_per_frame"] =
        double(device.GetCreatedObjectCount() - createdAtThird) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * kReactionFieldSize * kReactionFieldSize);
}

// ---- The plain GL peer -------------------------------------------------------

using Bench::PlainFieldGeometry;
using Bench::PlainFieldPass;
using Bench::PlainFieldQuad;
using Bench::PlainFieldSamplers;
using Bench::PlainFieldTriangle;
using Platform::Effects::CompiledEffect;
using Platform::Effects::CompiledShader;

// The constants of the reaction-diffusion pass and of the root's colour
// advection, as the engine's operations bound them: the effects' blocks
// after a frame, the advection's after the root's solver runs once more.
struct ReactionConstants
{
    Bench::ConstantBlocks reaction, advect;
    const CompiledEffect* reactionEffect = nullptr;
    const CompiledEffect* solverEffect = nullptr;

    bool Take(ReactionFieldScene& scene)
    {
        Fwd::BaseShader* reactionShader = scene.reaction.m_activeShader;
        Fwd::BaseShader* solverShader = scene.root.m_solver2D.GetShader();
        if (!reactionShader || !solverShader || !scene.Ready())
            return false;
        reaction = Bench::SnapshotBlocks(*reactionShader);
        scene.root.m_solver2D.Advect(scene.root.m_colourTarget2D, scene.root.m_velocityTarget2D, scene.ctx,
                                     scene.root.m_wrapAtEdges != 0);
        advect = Bench::SnapshotBlocks(*solverShader);
        FinishReactionEngine();
        reactionEffect = &reactionShader->GetEffect()->GetEffect();
        solverEffect = &solverShader->GetEffect()->GetEffect();
        return true;
    }
};

struct PlainReactionTexture
{
    GLuint texture = 0;
    void Create(GLenum format, GLsizei size)
    {
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, format, size, size);
        glClearTexImage(texture, 0, format == GL_RG32F || format == GL_RG16F ? GL_RG : GL_RGBA, GL_FLOAT, nullptr);
    }
    void Destroy() { glDeleteTextures(1, &texture); }
};

// The root's frame by hand: colour and state ping-ponged through the four
// passes, each writing both at once, then the advection into the other
// colour texture and the copy into the output.
class PlainReactionField
{
public:
    explicit PlainReactionField(const ReactionConstants& constants)
        : m_constants(constants)
        , m_reactionBindings(*constants.reactionEffect, constants.reaction)
        , m_advectBindings(*constants.solverEffect, constants.advect)
    {
    }
    ~PlainReactionField()
    {
        for (GLuint framebuffer : {m_bothFramebuffer[0][0], m_bothFramebuffer[0][1], m_bothFramebuffer[1][0],
                                   m_bothFramebuffer[1][1], m_colourFramebuffer[0], m_colourFramebuffer[1]})
            glDeleteFramebuffers(1, &framebuffer);
        for (PlainReactionTexture* texture :
             {&m_colour[0], &m_colour[1], &m_state[0], &m_state[1], &m_velocity, &m_output, &m_black})
            texture->Destroy();
    }
    PlainReactionField(const PlainReactionField&) = delete;
    PlainReactionField& operator=(const PlainReactionField&) = delete;

    bool Create()
    {
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        const GLsizei n = kReactionFieldSize;
        for (int i = 0; i < 2; ++i)
        {
            m_colour[i].Create(GL_RGBA16F, n);
            m_state[i].Create(GL_RG32F, n);
            glCreateFramebuffers(1, &m_colourFramebuffer[i]);
            glNamedFramebufferTexture(m_colourFramebuffer[i], GL_COLOR_ATTACHMENT0, m_colour[i].texture, 0);
        }
        // Every pairing of a colour and a state texture, as the passes
        // write both at once.
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 2; ++s)
            {
                GLuint& framebuffer = m_bothFramebuffer[c][s];
                glCreateFramebuffers(1, &framebuffer);
                glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, m_colour[c].texture, 0);
                glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT1, m_state[s].texture, 0);
                const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
                glNamedFramebufferDrawBuffers(framebuffer, 2, both);
            }
        m_velocity.Create(GL_RG16F, n);
        m_output.Create(GL_RGBA16F, n);
        // What the engine's device binds for the missing parameter image.
        glCreateTextures(GL_TEXTURE_2D, 1, &m_black.texture);
        glTextureStorage2D(m_black.texture, 1, GL_RGBA8, 1, 1);
        const uint8_t texel[4] = {0, 0, 0, 255};
        glTextureSubImage2D(m_black.texture, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        m_quad.reset(PlainFieldQuad());
        m_triangle.reset(PlainFieldTriangle());
        return m_reactionPass.Make(*m_constants.reactionEffect, "Affect2D", *m_quad) &&
               m_advectPass.Make(*m_constants.solverEffect, "Advect", *m_triangle);
    }

    void Frame()
    {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        for (int i = 0; i < kReactionIterations; ++i)
        {
            m_reactionBindings.Upload(m_constants.reaction);
            m_bound = {{"COLOURTARGET", m_colour[m_colourIndex].texture},
                       {"BLURREDCOLOURTARGET", m_state[m_stateIndex].texture},
                       {"PARAMETERBUFFER", m_black.texture}};
            Draw(m_reactionPass, m_reactionBindings, m_bothFramebuffer[1 - m_colourIndex][1 - m_stateIndex]);
            m_colourIndex = 1 - m_colourIndex;
            m_stateIndex = 1 - m_stateIndex;
        }
        m_advectBindings.Upload(m_constants.advect);
        m_bound = {{"ADVECTTARGET", m_colour[m_colourIndex].texture}, {"VELOCITYTARGET", m_velocity.texture}};
        Draw(m_advectPass, m_advectBindings, m_colourFramebuffer[1 - m_colourIndex]);
        m_colourIndex = 1 - m_colourIndex;
        glCopyImageSubData(m_colour[m_colourIndex].texture, GL_TEXTURE_2D, 0, 0, 0, 0, m_output.texture,
                           GL_TEXTURE_2D, 0, 0, 0, 0, kReactionFieldSize, kReactionFieldSize, 1);
        glFinish();
    }

private:
    void Draw(const PlainFieldPass& pass, const Bench::PlainEffectBindings& bindings, GLuint framebuffer)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kReactionFieldSize, kReactionFieldSize);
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
            glDrawElements(GL_TRIANGLES, pass.geometry->count, GL_UNSIGNED_INT, nullptr);
        else
            glDrawArrays(GL_TRIANGLES, 0, pass.geometry->count);
    }

    const ReactionConstants& m_constants;
    Bench::PlainEffectBindings m_reactionBindings, m_advectBindings;
    PlainFieldSamplers m_samplers;
    std::unique_ptr<PlainFieldGeometry> m_quad, m_triangle;
    PlainFieldPass m_reactionPass, m_advectPass;
    PlainReactionTexture m_colour[2], m_state[2], m_velocity, m_output, m_black;
    GLuint m_bothFramebuffer[2][2] = {{0, 0}, {0, 0}}, m_colourFramebuffer[2] = {0, 0};
    std::map<std::string, GLuint> m_bound;
    int m_colourIndex = 0, m_stateIndex = 0;
};

void BM_PlainGlFieldReactionDiffusion1024(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    ReactionFieldScene scene;
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    ReactionConstants constants;
    if (!constants.Take(scene))
        return state.SkipWithError("no reaction-diffusion or solver effect");
    Bench::TimePlainFrames<PlainReactionField>(state, constants);
    state.SetItemsProcessed(int64_t(state.iterations()) * kReactionFieldSize * kReactionFieldSize);
}

// The engine's frame and the plain program's in turns within each
// iteration, each timed alone and each in its own context, so other work
// on the machine slows both alike. Counters: the median of the per-turn
// ratios, the ratio of the best times, both medians in milliseconds, and
// the engine's cache and heap watch from its third frame.
void BM_PairedFieldReactionDiffusion1024(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    ReactionFieldScene scene;
    D3D11::RenderTargetCache& cache = *Fwd::RenderCache();
    ReactionFrameWatch watch;
    for (int i = 0; i < 3; ++i)
        watch.Run(cache, [&] { scene.Frame(); });
    ReactionConstants constants;
    if (!constants.Take(scene))
        return state.SkipWithError("no reaction-diffusion or solver effect");
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<double> ours, peers;
    ours.reserve(64);
    peers.reserve(64);
    {
        PlainReactionField plain(constants);
        if (!plain.Create())
            return state.SkipWithError("a pass did not link");
        plain.Frame();
        direct.MakeEngineCurrent();
        for (auto _ : state)
        {
            PairedTurn(
                state, ours, peers,
                [&] {
                    direct.MakeEngineCurrent();
                    double seconds = 0;
                    watch.Run(cache, [&] { seconds = Bench::TimedSeconds([&] { scene.Frame(); }); });
                    return seconds;
                },
                [&] {
                    direct.MakeOwnCurrent();
                    return Bench::TimedSeconds([&] { plain.Frame(); });
                });
        }
        direct.MakeEngineCurrent();
        // The plain program's objects go with its own context.
        direct.MakeOwnCurrent();
    }
    direct.MakeEngineCurrent();
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
    watch.Report(state);
}

} // namespace

BENCHMARK(BM_FieldReactionDiffusion1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(12);
BENCHMARK(BM_PlainGlFieldReactionDiffusion1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(12);
BENCHMARK(BM_PairedFieldReactionDiffusion1024)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(16);
