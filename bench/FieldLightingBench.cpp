// One frame of a 128 x 128 x 128 density field lit by field lighting with
// two point lights per iteration: the root, paused, copies its field and
// runs the lighting on the copy (the density pyramid's six levels, the sum
// of the two lights, the blend). Every iteration ends with the GPU's work
// finished. Counters: the render-target cache's entries made after the
// third frame (0 when the frames only reuse volumes) and the GL objects a
// warm frame makes.
//
// Beside it a plain GL program runs the same passes in its own context:
// the same compiled stages linked once, volumes of the same sizes and
// formats made once, the constants of each pass copied from the engine's
// effect, and the frame's copy, clears and slice draws made by hand. The
// paired benchmark runs both in turns and reports the ratio itself.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/Fields/FieldLightingNode.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "PlainGlFieldPasses.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

namespace {

using namespace Halvenmark;
using Platform::Effects::CompiledEffect;
using Platform::Effects::CompiledShader;

constexpr uint32_t kLitFieldSize = 128;

void FinishLightingEngine()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

struct LitFieldScene
{
    Fwd::FieldNode root;
    Fwd::FieldLightingNode lighting;
    Fwd::LightNode lights[2];
    Fwd::RenderContext ctx;

    LitFieldScene()
    {
        root.m_gridWidth = root.m_gridHeight = root.m_gridDepth = int32_t(kLitFieldSize);
        root.m_densityFieldMode = Fwd::FieldNode::kDensities;
        lighting.m_shadowDensity.m_currentValue = 1.0f;
        lighting.m_blendMode = Fwd::FieldLightingNode::kAdditive;
        for (int i = 0; i < 2; ++i)
        {
            Fwd::LightNode& light = lights[i];
            light.m_lightType = Scenegraph::LightNode::Omni;
            light.m_worldMatrix.SetTranslation(i == 0 ? -0.5f : 0.5f, 0.3f, 0.0f);
            light.m_attenuation.m_currentValue = 1.5f;
            lighting.m_lightsInput.AddNode(&light);
        }
        for (Scenegraph::Node* node : {static_cast<Scenegraph::Node*>(&root), static_cast<Scenegraph::Node*>(&lighting)})
            node->SetEndTime(500);
        root.AddChild(&lighting);
        ctx.m_timeStep = 0.0f;
        ctx.m_sceneTime = 1.0f;
    }
    ~LitFieldScene()
    {
        root.ClearChildren();
        root.ResetState();
    }
    // The traversal's light records, then the root's step.
    void Frame()
    {
        ctx.m_lightList.Clear();
        for (Fwd::LightNode& light : lights)
            light.SubmitRenderJobs(ctx, nullptr);
        root.UpdateField(ctx, nullptr);
        FinishLightingEngine();
    }
};

void RunLitFieldFrames(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    LitFieldScene scene;
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    if (!scene.root.m_outputVolume || scene.lighting.m_lightPassCount != 2)
        return state.SkipWithError("the field was not lit");
    D3D11::RenderTargetCache* cache = Fwd::RenderCache();
    const int32_t volumesBefore = cache->m_volumeTextures.GetCount() + cache->m_renderTargets.GetCount();
    Platform::Gpu::Device& device = *Bench::SharedRenderDevice().device;
    const uint64_t createdBefore = device.GetCreatedObjectCount();
    for (auto _ : state)
        scene.Frame();
    state.counters["cache_entries_made"] =
        double(cache->m_volumeTextures.GetCount() + cache->m_renderTargets.GetCount() - volumesBefore);
    state.counters["gl_objects_per_frame"] =
        double(device.GetCreatedObjectCount() - createdBefore) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * kLitFieldSize * kLitFieldSize * kLitFieldSize);
}

// ---- The plain GL peer -------------------------------------------------------

// The constants of each pass as the engine's operations bound them: the
// effect's blocks after a frame, with the values that change from pass to
// pass bound again as the node binds them before each snapshot.
struct LitFieldConstants
{
    std::vector<Bench::ConstantBlocks> levels;
    Bench::ConstantBlocks lights[2], apply;
    const CompiledEffect* effect = nullptr;

    bool Take(LitFieldScene& scene)
    {
        Fwd::BaseShader* shader = scene.lighting.m_activeShader;
        if (!shader || scene.ctx.m_lightList.GetCount() != 2 || !scene.root.m_outputVolume)
            return false;
        effect = &shader->GetEffect()->GetEffect();
        apply = Bench::SnapshotBlocks(*shader);
        const auto& desc = scene.root.m_outputVolume->m_desc;
        const uint32_t count = Fwd::FieldLightingNode::DensityLevels(desc.width, desc.height, desc.depth);
        for (uint32_t level = 0; level < count; ++level)
        {
            const float w = float(std::max(desc.width >> level, 1u)), h = float(std::max(desc.height >> level, 1u)),
                        d = float(std::max(desc.depth >> level, 1u));
            shader->SetParam("INVGRIDSIZE", Core::Vector3(1.0f / w, 1.0f / h, 1.0f / d));
            levels.push_back(Bench::SnapshotBlocks(*shader));
        }
        shader->SetParam("INVGRIDSIZE", Core::Vector3(1.0f / float(desc.width), 1.0f / float(desc.height),
                                                      1.0f / float(desc.depth)));
        scene.ctx.m_worldMatrix = scene.root.FieldTransform();
        scene.ctx.UpdateWorldMatrices();
        for (int i = 0; i < 2; ++i)
        {
            scene.lighting.BindLightRecord(scene.ctx, *shader, scene.ctx.m_lightList[i]);
            lights[i] = Bench::SnapshotBlocks(*shader);
        }
        return true;
    }
};

// A volume with a framebuffer on each level (layered: the geometry stage
// picks the slice) and a view of each level alone.
struct PlainLitVolume
{
    GLuint texture = 0;
    std::vector<GLuint> framebuffers, levelViews;
    GLsizei size = 0;

    void Create(GLenum format, GLsizei n, GLsizei levels)
    {
        size = n;
        glCreateTextures(GL_TEXTURE_3D, 1, &texture);
        glTextureStorage3D(texture, levels, format, n, n, n);
        for (GLsizei level = 0; level < levels; ++level)
        {
            GLuint framebuffer = 0, view = 0;
            glCreateFramebuffers(1, &framebuffer);
            glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, level);
            framebuffers.push_back(framebuffer);
            glGenTextures(1, &view);
            glTextureView(view, GL_TEXTURE_3D, texture, format, GLuint(level), 1, 0, 1);
            levelViews.push_back(view);
        }
    }
    void Destroy()
    {
        for (GLuint framebuffer : framebuffers)
            glDeleteFramebuffers(1, &framebuffer);
        for (GLuint view : levelViews)
            glDeleteTextures(1, &view);
        glDeleteTextures(1, &texture);
    }
    GLsizei LevelSize(size_t level) const { return std::max(size >> level, 1); }
};

// The lit frame by hand: the root's copy, the pyramid level by level, the
// cleared sum with one additive pass a light, and the blend into a volume
// of the field's format.
class PlainLitField
{
public:
    explicit PlainLitField(const LitFieldConstants& constants) : m_constants(constants)
    {
        for (const Bench::ConstantBlocks& level : constants.levels)
            m_levelBindings.push_back(std::make_unique<Bench::PlainEffectBindings>(*constants.effect, level));
        for (int i = 0; i < 2; ++i)
            m_lightBindings[i] = std::make_unique<Bench::PlainEffectBindings>(*constants.effect, constants.lights[i]);
        m_applyBindings = std::make_unique<Bench::PlainEffectBindings>(*constants.effect, constants.apply);
    }
    ~PlainLitField()
    {
        for (PlainLitVolume* volume : {&m_field, &m_copy, &m_pyramid, &m_sum, &m_lit})
            volume->Destroy();
    }
    PlainLitField(const PlainLitField&) = delete;
    PlainLitField& operator=(const PlainLitField&) = delete;

    bool Create()
    {
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        const GLsizei n = GLsizei(kLitFieldSize);
        m_field.Create(GL_R16F, n, 1);
        m_copy.Create(GL_R16F, n, 1);
        m_pyramid.Create(GL_R16F, n, GLsizei(m_constants.levels.size()));
        m_sum.Create(GL_RGBA16F, n, 1);
        m_lit.Create(GL_R16F, n, 1);
        m_quad.reset(Bench::PlainFieldQuad());
        const CompiledEffect& effect = *m_constants.effect;
        return m_densityPass.Make(effect, "GenerateDensity03D", *m_quad) &&
               m_mipPass.Make(effect, "GenerateDensityMips3D", *m_quad) &&
               m_lightPass.Make(effect, "OmniLight3D", *m_quad) && m_applyPass.Make(effect, "ApplyLighting3D", *m_quad);
    }

    void Frame()
    {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        for (size_t i = 0; i < m_levelBindings.size(); ++i)
            m_levelBindings[i]->Upload(m_constants.levels[i]);
        for (int i = 0; i < 2; ++i)
            m_lightBindings[i]->Upload(m_constants.lights[i]);
        m_applyBindings->Upload(m_constants.apply);
        const GLsizei n = GLsizei(kLitFieldSize);
        glCopyImageSubData(m_field.texture, GL_TEXTURE_3D, 0, 0, 0, 0, m_copy.texture, GL_TEXTURE_3D, 0, 0, 0, 0, n, n,
                           n);

        m_bound = {{"COLOURTEXTURE3D", m_copy.texture}};
        for (size_t level = 0; level < m_levelBindings.size(); ++level)
        {
            if (level > 0)
                m_bound["DENSITYTEXTURE3D"] = m_pyramid.levelViews[level - 1];
            Draw(level == 0 ? m_densityPass : m_mipPass, *m_levelBindings[level], m_pyramid.framebuffers[level],
                 m_pyramid.LevelSize(level));
        }

        m_bound["DENSITYTEXTURE3D"] = m_pyramid.texture;
        const float zero[4] = {0, 0, 0, 0};
        glClearNamedFramebufferfv(m_sum.framebuffers[0], GL_COLOR, 0, zero);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
        glBlendEquation(GL_FUNC_ADD);
        for (int i = 0; i < 2; ++i)
            Draw(m_lightPass, *m_lightBindings[i], m_sum.framebuffers[0], n);
        glDisable(GL_BLEND);

        m_bound["ACCUMTEXTURE"] = m_sum.texture;
        Draw(m_applyPass, *m_applyBindings, m_lit.framebuffers[0], n);
        glFinish();
    }

private:
    void Draw(const Bench::PlainFieldPass& pass, const Bench::PlainEffectBindings& bindings, GLuint framebuffer,
              GLsizei size)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, size, size);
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
        glDrawElementsInstanced(GL_TRIANGLES, pass.geometry->count, GL_UNSIGNED_INT, nullptr, size);
    }

    const LitFieldConstants& m_constants;
    std::vector<std::unique_ptr<Bench::PlainEffectBindings>> m_levelBindings;
    std::unique_ptr<Bench::PlainEffectBindings> m_lightBindings[2], m_applyBindings;
    Bench::PlainFieldSamplers m_samplers;
    std::unique_ptr<Bench::PlainFieldGeometry> m_quad;
    Bench::PlainFieldPass m_densityPass, m_mipPass, m_lightPass, m_applyPass;
    PlainLitVolume m_field, m_copy, m_pyramid, m_sum, m_lit;
    std::map<std::string, GLuint> m_bound;
};

void RunPlainLitFieldFrames(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    LitFieldScene scene;
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    LitFieldConstants constants;
    if (!constants.Take(scene))
        return state.SkipWithError("no lighting effect");
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    {
        PlainLitField plain(constants);
        if (!plain.Create())
            return state.SkipWithError("a pass did not link");
        plain.Frame();
        for (auto _ : state)
            plain.Frame();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLitFieldSize * kLitFieldSize * kLitFieldSize);
}

// The engine's frame and the plain program's in turns within each
// iteration, each timed alone and each in its own context, so other work
// on the machine slows both alike. Counters: the median of the per-turn
// ratios, the ratio of the best times, both medians in milliseconds and
// the engine's cache entries made after its third frame.
void RunPairedLitFieldFrames(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    LitFieldScene scene;
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    LitFieldConstants constants;
    if (!constants.Take(scene))
        return state.SkipWithError("no lighting effect");
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const auto toEngine = [&] {
        eglMakeCurrent(direct.previousDisplay, direct.previousDraw, direct.previousRead, direct.previousContext);
    };
    const auto toPlain = [&] { eglMakeCurrent(direct.display, EGL_NO_SURFACE, EGL_NO_SURFACE, direct.context); };
    const auto timed = [](auto&& frame) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> ours, peers;
    double cacheEntriesMade = 0;
    {
        PlainLitField plain(constants);
        if (!plain.Create())
            return state.SkipWithError("a pass did not link");
        plain.Frame();
        toEngine();
        scene.Frame();
        D3D11::RenderTargetCache* cache = Fwd::RenderCache();
        const int32_t entriesBefore = cache->m_renderTargets.GetCount() + cache->m_volumeTextures.GetCount();
        for (auto _ : state)
        {
            double pair[2] = {0, 0};
            for (int turn = 0; turn < 2; ++turn)
            {
                if ((turn == 0) == (ours.size() % 2 == 0))
                {
                    toEngine();
                    pair[0] = timed([&] { scene.Frame(); });
                }
                else
                {
                    toPlain();
                    pair[1] = timed([&] { plain.Frame(); });
                }
            }
            ours.push_back(pair[0]);
            peers.push_back(pair[1]);
            state.SetIterationTime(pair[0] + pair[1]);
        }
        toEngine();
        cacheEntriesMade =
            double(cache->m_renderTargets.GetCount() + cache->m_volumeTextures.GetCount() - entriesBefore);
        toPlain();
    }
    if (ours.empty())
        return;
    const auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    std::vector<double> ratios(ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        ratios[i] = ours[i] / peers[i];
    state.counters["ratio_median"] = median(ratios);
    state.counters["ratio_best"] =
        *std::min_element(ours.begin(), ours.end()) / *std::min_element(peers.begin(), peers.end());
    state.counters["engine_ms_median"] = median(ours) * 1000.0;
    state.counters["plain_ms_median"] = median(peers) * 1000.0;
    state.counters["cache_entries_made"] = cacheEntriesMade;
}

void BM_LitField3DFrame128(benchmark::State& state) { RunLitFieldFrames(state); }
void BM_PlainGlLitField3DFrame128(benchmark::State& state) { RunPlainLitFieldFrames(state); }
void BM_PairedLitField3DFrame128(benchmark::State& state) { RunPairedLitFieldFrames(state); }

} // namespace

BENCHMARK(BM_LitField3DFrame128)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_PlainGlLitField3DFrame128)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_PairedLitField3DFrame128)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);
