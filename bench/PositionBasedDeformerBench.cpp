// One frame of the position-based deformer over a 1920 x 1080 image with
// one 512 x 512 field per iteration: the map carried by the field's
// velocities, healed, turned into offsets and the image redrawn through
// them. The image of one frame is the next frame's input, as a deformer in
// a chain of frames sees it. Every iteration ends with the GPU's work
// finished. Counters: the render-target cache's entries made after the
// third frame (0 when the frames only reuse targets) and the entries lent
// out between frames (5: the root's colour, velocity and output grids, the
// kept map and the image).
//
// Beside it a plain GL program runs the same passes in its own context:
// the same compiled stages linked once, the targets made once and swapped
// in turn, the constants copied from the engine's effect. The paired
// benchmark runs both in turns and reports the ratio itself.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchRenderDevice.h"
#include "CacheLocks.h"
#include "DirectGl.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "PlainGlFieldPasses.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FieldPositionBasedDeformerNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kDeformImageWidth = 1920, kDeformImageHeight = 1080, kDeformFieldSide = 512;

void FinishDeformerEngine()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

struct PositionDeformerScene
{
    Fwd::FieldNode root;
    Fwd::FieldPositionBasedDeformerNode deformer;
    Fwd::RenderContext ctx;
    D3D11::RenderTargetLease image;

    PositionDeformerScene()
    {
        root.m_gridWidth = root.m_gridHeight = int32_t(kDeformFieldSide);
        root.m_gridDepth = 1;
        root.SetEndTime(500);
        deformer.SetEndTime(500);
        deformer.m_displacementScale.m_currentValue = 1.0f;
        deformer.m_velocityDampening.m_currentValue = 0.05f;
        deformer.m_sourceFieldInput.AddNode(&root);
        ctx.m_time = ctx.m_sceneTime = 1.0f;
        // The root's grids, made by one paused step.
        ctx.m_timeStep = 0.0f;
        root.UpdateField(ctx, nullptr);
        ctx.m_timeStep = 1.0f / 60.0f;
        image = Fwd::RenderCache()->LeaseRenderTarget(kDeformImageWidth, kDeformImageHeight,
                                                      Platform::Gpu::Format::R16G16B16A16_Float, 1);
    }
    ~PositionDeformerScene()
    {
        image.Reset();
        deformer.ResetState();
        root.ResetState();
    }
    bool Ready() const { return image && root.m_velocityTarget2D && root.m_outputTarget2D; }
    void Frame()
    {
        deformer.DeformImage2D(ctx, image, 0);
        FinishDeformerEngine();
    }
};

int32_t LentDeformerEntries()
{
    return Bench::LockedCacheEntries(Fwd::RenderCache()->m_renderTargets);
}

void RunPositionDeformerFrames(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    PositionDeformerScene scene;
    if (!scene.Ready())
        return state.SkipWithError("no field or image");
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    if (!scene.deformer.m_positionMap)
        return state.SkipWithError("the image was not deformed");
    D3D11::RenderTargetCache* cache = Fwd::RenderCache();
    const int32_t entriesBefore = cache->m_renderTargets.GetCount();
    for (auto _ : state)
        scene.Frame();
    state.counters["cache_entries_made"] = double(cache->m_renderTargets.GetCount() - entriesBefore);
    state.counters["cache_entries_lent"] = double(LentDeformerEntries());
    state.SetItemsProcessed(int64_t(state.iterations()) * kDeformImageWidth * kDeformImageHeight);
}

// ---- The plain GL peer -------------------------------------------------------

// The deformer's frame by hand: the map advected by the field's velocity
// and healed into the other of two maps, the offsets, and the image drawn
// through them into the other of two images.
class PlainPositionDeformer
{
public:
    PlainPositionDeformer(const Platform::Effects::CompiledEffect& effect, Bench::ConstantBlocks constants)
        : m_effect(effect), m_constants(std::move(constants)), m_bindings(effect, m_constants)
    {
    }
    ~PlainPositionDeformer()
    {
        for (Bench::PlainGlTarget* target : {&m_maps[0], &m_maps[1], &m_offsets, &m_images[0], &m_images[1],
                                             &m_velocity, &m_fieldCopy})
            if (target->texture)
                Bench::DeletePlainGlTarget(*target);
    }
    PlainPositionDeformer(const PlainPositionDeformer&) = delete;
    PlainPositionDeformer& operator=(const PlainPositionDeformer&) = delete;

    bool Create()
    {
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        const GLsizei w = GLsizei(kDeformImageWidth), h = GLsizei(kDeformImageHeight);
        for (Bench::PlainGlTarget& map : m_maps)
            map = Bench::MakePlainGlTarget(w, h, GL_RG16F);
        m_offsets = Bench::MakePlainGlTarget(w, h, GL_RG16F);
        for (Bench::PlainGlTarget& image : m_images)
            image = Bench::MakePlainGlTarget(w, h, GL_RGBA16F);
        const GLsizei side = GLsizei(kDeformFieldSide);
        m_velocity = Bench::MakePlainGlTarget(side, side, GL_RG16F);
        m_fieldCopy = Bench::MakePlainGlTarget(side, side, GL_RGBA16F);
        m_quad.reset(Bench::PlainFieldQuad());
        if (!m_initial.Make(m_effect, "GenerateInitialPositions2D", *m_quad) ||
            !m_advect.Make(m_effect, "ApplyVelocities2D", *m_quad) ||
            !m_dampen.Make(m_effect, "DampenPositions2D", *m_quad) ||
            !m_generateOffsets.Make(m_effect, "GenerateOffsets2D", *m_quad) ||
            !m_apply.Make(m_effect, "ApplyDeformer2D", *m_quad))
            return false;
        m_bindings.Upload(m_constants);
        Draw(m_initial, m_maps[0], {});
        return true;
    }

    void Frame()
    {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        m_bindings.Upload(m_constants);
        Draw(m_advect, m_maps[1],
             {{"VELOCITYBUFFER2D", m_velocity.texture}, {"COLOURBUFFER2D", m_fieldCopy.texture},
              {"POSITIONBUFFER2D", m_maps[0].texture}});
        Draw(m_dampen, m_maps[0], {{"POSITIONBUFFER2D", m_maps[1].texture}});
        Draw(m_generateOffsets, m_offsets, {{"POSITIONBUFFER2D", m_maps[0].texture}});
        Draw(m_apply, m_images[1],
             {{"COLOURBUFFER2D", m_images[0].texture}, {"POSITIONBUFFER2D", m_offsets.texture}});
        std::swap(m_images[0], m_images[1]);
        glFinish();
    }

private:
    void Draw(const Bench::PlainFieldPass& pass, const Bench::PlainGlTarget& target,
              const std::map<std::string, GLuint>& bound)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        glViewport(0, 0, target.width, target.height);
        const auto textureFor = [&](const std::string& semantic) {
            const auto found = bound.find(semantic);
            return found == bound.end() ? GLuint(0) : found->second;
        };
        const auto bufferFor = [](const std::string&) { return GLuint(0); };
        for (const Platform::Effects::CompiledShader* stage : pass.stages)
        {
            m_bindings.Bind(*stage, bufferFor, textureFor);
            for (const auto& binding : stage->module.bindings)
                if (binding.kind == Platform::Gpu::BindingKind::Texture && binding.samplerSlot != Platform::Gpu::kNoSlot)
                    glBindSampler(binding.binding, m_samplers.For(m_effect, binding.samplerSlot));
        }
        glUseProgram(pass.program);
        glBindVertexArray(pass.vertexArray);
        glDrawElements(GL_TRIANGLES, pass.geometry->count, GL_UNSIGNED_INT, nullptr);
    }

    const Platform::Effects::CompiledEffect& m_effect;
    Bench::ConstantBlocks m_constants;
    Bench::PlainEffectBindings m_bindings;
    Bench::PlainFieldSamplers m_samplers;
    std::unique_ptr<Bench::PlainFieldGeometry> m_quad;
    Bench::PlainFieldPass m_initial, m_advect, m_dampen, m_generateOffsets, m_apply;
    Bench::PlainGlTarget m_maps[2], m_offsets, m_images[2], m_velocity, m_fieldCopy;
};

// The engine's effect and its constants as the engine's last frame bound
// them.
bool TakeDeformerEffect(PositionDeformerScene& scene, const Platform::Effects::CompiledEffect*& effect,
                        Bench::ConstantBlocks& constants)
{
    Fwd::BaseShader* shader = scene.deformer.m_currentShader;
    if (!shader || !shader->GetEffect())
        return false;
    effect = &shader->GetEffect()->GetEffect();
    constants = Bench::SnapshotBlocks(*shader);
    return true;
}

void RunPlainPositionDeformerFrames(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    PositionDeformerScene scene;
    if (!scene.Ready())
        return state.SkipWithError("no field or image");
    scene.Frame();
    const Platform::Effects::CompiledEffect* effect = nullptr;
    Bench::ConstantBlocks constants;
    if (!TakeDeformerEffect(scene, effect, constants))
        return state.SkipWithError("no deformer effect");
    Bench::TimePlainFrames<PlainPositionDeformer>(state, *effect, constants);
    state.SetItemsProcessed(int64_t(state.iterations()) * kDeformImageWidth * kDeformImageHeight);
}

// The engine's frame and the plain program's in turns within each
// iteration, each timed alone and each in its own context, so other work
// on the machine slows both alike. Counters: the median of the per-turn
// ratios, the ratio of the best times, both medians in milliseconds and
// the engine's cache entries made after its third frame.
void RunPairedPositionDeformerFrames(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    PositionDeformerScene scene;
    if (!scene.Ready())
        return state.SkipWithError("no field or image");
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    const Platform::Effects::CompiledEffect* effect = nullptr;
    Bench::ConstantBlocks constants;
    if (!TakeDeformerEffect(scene, effect, constants))
        return state.SkipWithError("no deformer effect");
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<double> ours, peers;
    double cacheEntriesMade = 0;
    {
        PlainPositionDeformer plain(*effect, constants);
        if (!plain.Create())
            return state.SkipWithError("a pass did not link");
        plain.Frame();
        direct.MakeEngineCurrent();
        D3D11::RenderTargetCache* cache = Fwd::RenderCache();
        cacheEntriesMade = Bench::PairedContextTurnsCountingEntries(
            state, ours, peers, direct,
            [&] { return cache->m_renderTargets.GetCount(); },
            [&] { scene.Frame(); }, [&] { plain.Frame(); });
    }
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
    state.counters["cache_entries_made"] = cacheEntriesMade;
}

void BM_PositionDeformerFrame1080(benchmark::State& state) { RunPositionDeformerFrames(state); }
void BM_PlainGlPositionDeformerFrame1080(benchmark::State& state) { RunPlainPositionDeformerFrames(state); }
void BM_PairedPositionDeformerFrame1080(benchmark::State& state) { RunPairedPositionDeformerFrames(state); }

} // namespace

BENCHMARK(BM_PositionDeformerFrame1080)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_PlainGlPositionDeformerFrame1080)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_PairedPositionDeformerFrame1080)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
