// The image emitter per frame: a 256 x 256 RGBA8 image blended ("Blend")
// into a field root's 512 x 512 colour field and through every slice of a
// 128-cubed one, the emitter below the root and called as the root's step
// calls it. Beside each a plain GL program makes the same pass in its own
// context: the same compiled stages linked once, a colour grid of the same
// size and format and the same image made once, the constants copied from
// the engine's effect after its frame, and the quad drawn by hand (once a
// slice in 3D) with the same blend. Every frame ends with the GPU's work
// finished. The engine side counts, from the third frame on, the
// render-target cache's entries, its lent entries and the heap blocks
// allocated: none may change. The paired benchmarks run both in turns and
// report the ratio themselves.

#include <benchmark/benchmark.h>

#include <cstdint>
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
#include "Base/Ref.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldImageEmitterNode.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kImageSide = 256;
constexpr int32_t kGrid2D = 512;
constexpr int32_t kGrid3D = 128;

void FinishImageEngine()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

// A picture with detail in every channel, row by row.
std::vector<uint8_t> ImageEmitterPicture()
{
    std::vector<uint8_t> rgba;
    rgba.reserve(size_t(kImageSide) * kImageSide * 4);
    for (uint32_t y = 0; y < kImageSide; ++y)
        for (uint32_t x = 0; x < kImageSide; ++x)
            rgba.insert(rgba.end(), {uint8_t(x), uint8_t(y), uint8_t((x ^ y) & 0xFF), uint8_t(128 + (x + y) / 4)});
    return rgba;
}

struct ImageEmitterScene
{
    Fwd::FieldNode root;
    Fwd::FieldImageEmitterNode emitter;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    Core::Ref<D3D11::Texture> image;

    ImageEmitterScene(int32_t size, int32_t depth)
    {
        root.m_gridWidth = size;
        root.m_gridHeight = size;
        root.m_gridDepth = depth;
        emitter.m_amount.m_currentValue = 1.0f;
        // A little smaller than the field and turned, so that the image's
        // edges fall inside it.
        emitter.m_transform[Scenegraph::Node::RotationBank].m_currentValue = 0.3f;
        for (int axis : {Scenegraph::Node::ScaleX, Scenegraph::Node::ScaleY, Scenegraph::Node::ScaleZ})
            emitter.m_transform[axis].m_currentValue = 0.8f;
        emitter.CalculateLocalTransform(&root);
        for (Scenegraph::Node* node : {static_cast<Scenegraph::Node*>(&root), static_cast<Scenegraph::Node*>(&emitter)})
            node->SetEndTime(500);
        root.AddChild(&emitter);
        image = Core::MakeRefAdopted(new D3D11::Texture());
        const std::vector<uint8_t> picture = ImageEmitterPicture();
        if (image->Create(kImageSide, kImageSide, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, picture.data(),
                          kImageSide * 4))
            emitter.m_fallbackTexture = image.Get();
        ctx.m_renderManager = &manager;
        ctx.m_sceneTime = 1.0f;
        // A paused step makes the grids without emitting.
        ctx.m_timeStep = 0.0f;
        root.UpdateField(ctx, &manager);
    }
    ~ImageEmitterScene()
    {
        root.ClearChildren();
        root.ResetState();
        manager.ResetFrame();
    }
    bool Ready() const
    {
        return emitter.m_fallbackTexture && (root.m_gridDepth > 1 ? root.m_colourVolume != nullptr
                                                                  : root.m_colourTarget2D != nullptr);
    }
    // The emitter's pass as the root's step makes it: the field transform
    // as the world matrix, the root's slots.
    void Frame()
    {
        ctx.m_worldMatrix = root.FieldTransform();
        ctx.UpdateWorldMatrices();
        if (root.m_gridDepth > 1)
            emitter.Emit3D(ctx, root.m_colourVolume, root.m_velocityVolume);
        else
            emitter.Emit2D(ctx, root.m_colourTarget2D, root.m_velocityTarget2D);
        FinishImageEngine();
    }
};

void RunImageEmitterFrames(benchmark::State& state, int32_t size, int32_t depth)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    ImageEmitterScene scene(size, depth);
    if (!scene.Ready())
        return state.SkipWithError("no field grids or image");
    D3D11::RenderTargetCache* cache = Fwd::RenderCache();
    int64_t frame = 0, growth = 0, locksChanged = 0, allocationsAtThird = 0, allocationsAtLast = 0;
    int32_t entriesAtThird = 0, lockedAtThird = 0;
    for (auto _ : state)
    {
        scene.Frame();
        ++frame;
        const int32_t entries = cache->m_renderTargets.GetCount() + cache->m_volumeTextures.GetCount();
        const int32_t locked =
            Bench::LockedCacheEntries(cache->m_renderTargets) + Bench::LockedCacheEntries(cache->m_volumeTextures);
        if (frame == 3)
        {
            entriesAtThird = entries;
            lockedAtThird = locked;
            allocationsAtThird = Bench::HeapAllocationCount();
        }
        else if (frame > 3)
        {
            growth += entries != entriesAtThird ? 1 : 0;
            locksChanged += locked != lockedAtThird ? 1 : 0;
            // Read inside the loop: the benchmark library's own blocks at
            // the loop's end are not the frames'.
            allocationsAtLast = Bench::HeapAllocationCount();
        }
    }
    state.counters["frames_growing_after_3"] = double(growth);
    state.counters["frames_locks_changed_after_3"] = double(locksChanged);
    state.counters["heap_blocks_after_3"] = frame > 3 ? double(allocationsAtLast - allocationsAtThird) : 0.0;
    state.counters["emissions"] = double(scene.emitter.m_emitCount);
    state.SetItemsProcessed(int64_t(state.iterations()) * size * size * depth);
}

// ---- The plain GL peer -------------------------------------------------------

using Platform::Effects::CompiledEffect;
using Platform::Effects::CompiledShader;

// The emitter's constants after the engine's frame and its effect.
struct ImageEmitterConstants
{
    Bench::ConstantBlocks blocks;
    const CompiledEffect* effect = nullptr;

    bool Take(ImageEmitterScene& scene)
    {
        scene.Frame();
        Fwd::BaseShader* shader = scene.emitter.m_activeShader;
        if (!shader || !shader->GetEffect())
            return false;
        blocks = Bench::SnapshotBlocks(*shader);
        effect = &shader->GetEffect()->GetEffect();
        return true;
    }
};

// The emitter's pass by hand on a colour grid of the field's format (a
// layered framebuffer on a volume: the geometry stage picks the slice).
class PlainImageEmitter
{
public:
    PlainImageEmitter(const ImageEmitterConstants& constants, uint32_t size, uint32_t depth)
        : m_constants(constants), m_size(size), m_depth(depth), m_bindings(*constants.effect, constants.blocks)
    {
    }
    ~PlainImageEmitter()
    {
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteTextures(1, &m_colour);
        glDeleteTextures(1, &m_image);
    }
    PlainImageEmitter(const PlainImageEmitter&) = delete;
    PlainImageEmitter& operator=(const PlainImageEmitter&) = delete;

    bool Create()
    {
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        const bool is3D = m_depth > 1;
        const GLsizei n = GLsizei(m_size);
        glCreateTextures(is3D ? GL_TEXTURE_3D : GL_TEXTURE_2D, 1, &m_colour);
        if (is3D)
            glTextureStorage3D(m_colour, 1, GL_RGBA16F, n, n, GLsizei(m_depth));
        else
            glTextureStorage2D(m_colour, 1, GL_RGBA16F, n, n);
        glCreateFramebuffers(1, &m_framebuffer);
        glNamedFramebufferTexture(m_framebuffer, GL_COLOR_ATTACHMENT0, m_colour, 0);
        const float zero[4] = {0, 0, 0, 0};
        glClearNamedFramebufferfv(m_framebuffer, GL_COLOR, 0, zero);
        const std::vector<uint8_t> picture = ImageEmitterPicture();
        glCreateTextures(GL_TEXTURE_2D, 1, &m_image);
        glTextureStorage2D(m_image, 1, GL_RGBA8, GLsizei(kImageSide), GLsizei(kImageSide));
        glTextureSubImage2D(m_image, 0, 0, 0, GLsizei(kImageSide), GLsizei(kImageSide), GL_RGBA, GL_UNSIGNED_BYTE,
                            picture.data());
        m_quad.reset(Bench::PlainFieldQuad());
        return m_pass.Make(*m_constants.effect, is3D ? "EmitImage3D" : "EmitImage2D", *m_quad);
    }

    void Frame()
    {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        m_bindings.Upload(m_constants.blocks);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glViewport(0, 0, GLsizei(m_size), GLsizei(m_size));
        auto textureFor = [&](const std::string& semantic) { return semantic == "IMAGETEXTURE" ? m_image : GLuint(0); };
        auto bufferFor = [](const std::string&) { return GLuint(0); };
        for (const CompiledShader* stage : m_pass.stages)
        {
            m_bindings.Bind(*stage, bufferFor, textureFor);
            for (const auto& binding : stage->module.bindings)
                if (binding.kind == Platform::Gpu::BindingKind::Texture &&
                    binding.samplerSlot != Platform::Gpu::kNoSlot)
                    glBindSampler(binding.binding, m_samplers.For(*m_pass.effect, binding.samplerSlot));
        }
        // "Blend" of the field-blend table: the colour over the field by
        // the image's alpha, the alpha added.
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        glBlendEquation(GL_FUNC_ADD);
        glUseProgram(m_pass.program);
        glBindVertexArray(m_pass.vertexArray);
        glDrawElementsInstanced(GL_TRIANGLES, m_pass.geometry->count, GL_UNSIGNED_INT, nullptr,
                                m_depth > 1 ? GLsizei(m_depth) : 1);
        glDisable(GL_BLEND);
        glFinish();
    }

private:
    const ImageEmitterConstants& m_constants;
    uint32_t m_size, m_depth;
    Bench::PlainEffectBindings m_bindings;
    Bench::PlainFieldSamplers m_samplers;
    std::unique_ptr<Bench::PlainFieldGeometry> m_quad;
    Bench::PlainFieldPass m_pass;
    GLuint m_colour = 0, m_framebuffer = 0, m_image = 0;
};

void RunPlainImageEmitterFrames(benchmark::State& state, int32_t size, int32_t depth)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    ImageEmitterScene scene(size, depth);
    ImageEmitterConstants constants;
    if (!scene.Ready() || !constants.Take(scene))
        return state.SkipWithError("no field grids or effect");
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    {
        PlainImageEmitter plain(constants, uint32_t(size), uint32_t(depth));
        if (!plain.Create())
            return state.SkipWithError("the pass did not link");
        plain.Frame();
        for (auto _ : state)
            plain.Frame();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * size * size * depth);
}

// The engine's frame and the plain program's in turns within each
// iteration, each timed alone and in its own context. Counters: the median
// of the per-turn ratios, the ratio of the best times and both medians in
// milliseconds.
void RunPairedImageEmitterFrames(benchmark::State& state, int32_t size, int32_t depth)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    ImageEmitterScene scene(size, depth);
    ImageEmitterConstants constants;
    if (!scene.Ready() || !constants.Take(scene))
        return state.SkipWithError("no field grids or effect");
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<double> ours, peers;
    {
        PlainImageEmitter plain(constants, uint32_t(size), uint32_t(depth));
        if (!plain.Create())
            return state.SkipWithError("the pass did not link");
        for (int i = 0; i < 3; ++i)
            plain.Frame();
        direct.MakeEngineCurrent();
        for (int i = 0; i < 3; ++i)
            scene.Frame();
        for (auto _ : state)
            Bench::PairedContextTurn(state, ours, peers, direct, [&] { scene.Frame(); }, [&] { plain.Frame(); });
        // The plain program's objects go with its own context.
        direct.MakeOwnCurrent();
    }
    direct.MakeEngineCurrent();
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
}

void BM_FieldImageEmitter2D512(benchmark::State& state) { RunImageEmitterFrames(state, kGrid2D, 1); }
void BM_PlainGlFieldImageEmitter2D512(benchmark::State& state) { RunPlainImageEmitterFrames(state, kGrid2D, 1); }
void BM_FieldImageEmitter3D128(benchmark::State& state) { RunImageEmitterFrames(state, kGrid3D, kGrid3D); }
void BM_PlainGlFieldImageEmitter3D128(benchmark::State& state)
{
    RunPlainImageEmitterFrames(state, kGrid3D, kGrid3D);
}
void BM_PairedFieldImageEmitter2D512(benchmark::State& state) { RunPairedImageEmitterFrames(state, kGrid2D, 1); }
void BM_PairedFieldImageEmitter3D128(benchmark::State& state)
{
    RunPairedImageEmitterFrames(state, kGrid3D, kGrid3D);
}

} // namespace

BENCHMARK(BM_FieldImageEmitter2D512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainGlFieldImageEmitter2D512)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FieldImageEmitter3D128)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainGlFieldImageEmitter3D128)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PairedFieldImageEmitter2D512)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PairedFieldImageEmitter3D128)->Unit(benchmark::kMillisecond)->UseManualTime();
