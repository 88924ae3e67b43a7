// One 1920 x 1080 RGBA layer image per frame through a 30-frame frame delay
// feeding a 30-strip slit scan: the delay swaps the layer's image into its
// register and hands its oldest frame on, and the slit scan draws 31 strip
// quads, strip i from the delay's frame i. Beside it a plain GL program
// keeps a ring of 30 targets, swaps the same way and draws the same strips.
// The engine side counts, once the register is full, frames in which the
// cache grew, heap blocks taken and frames whose locked targets were not
// exactly the register's frames and the layer's image.
//
// Further temporal effects (temporal antialiasing) join the chain through
// EngineFrames::Nodes() and PlainFrames::Frame() below.
#include "BenchRenderDevice.h"
#include "CacheLocks.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "PairedContexts.h"
#include "PairedPostChainFrames.h"
#include "PairedRatios.h"
#include "VisionBenchSupport.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/ImageProcessing/FrameDelayPostProcessNode.h"
#include "Fwd/PostProcess/Stylisation/SlitScanPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint32_t kDelayFrames = 30;
constexpr uint32_t kStrips = 30;
// The frames that fill the register before anything is measured.
constexpr int kFillFrames = int(kDelayFrames) + 1;

int32_t CacheEntries(const D3D11::RenderTargetCache& cache)
{
    return cache.m_renderTargets.GetCount() + cache.m_textures.GetCount();
}

// ---- The engine -----------------------------------------------------------------

struct EngineFrames
{
    D3D11::RenderDevice& device;
    D3D11::RenderTargetCache& cache;
    std::unique_ptr<Fwd::RenderManager> manager = std::make_unique<Fwd::RenderManager>();
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
    std::unique_ptr<Fwd::FrameDelayPostProcessNode> delay = std::make_unique<Fwd::FrameDelayPostProcessNode>();
    std::unique_ptr<Fwd::SlitScanPostProcess> slit = std::make_unique<Fwd::SlitScanPostProcess>();
    int64_t frame = 0;
    int64_t wrongLocks = 0;

    explicit EngineFrames(D3D11::RenderDevice& renderDevice)
        : device(renderDevice)
        , cache(*renderDevice.m_renderTargetCache)
    {
        ctx.m_renderManager = manager.get();
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        // Values, not current values: each frame's evaluation brings the
        // current value back to the value.
        delay->m_numDelayFrames.SetValue(float(kDelayFrames));
        slit->m_delayRange.SetValue(float(kStrips));
        slit->m_frameDelayInput.AddNode(delay.get());
        for (Fwd::BasePostProcessNode* node : Nodes())
            node->m_endTime = 1000000;
        for (int i = 0; i < kFillFrames; ++i)
            Frame();
        frame = 0;
        wrongLocks = 0;
    }
    ~EngineFrames()
    {
        manager->ResetFrame();
        layer.m_compositionBuffer.Reset();
        device.GetContext()->ClearState();
        slit->m_frameDelayInput.RemoveNode(delay.get());
        slit.reset();
        delay.reset();
        manager.reset();
        cache.ReleaseUnlocked();
    }
    // An array, not a vector: the frame's own count of heap blocks must
    // not include the benchmark's.
    std::array<Fwd::BasePostProcessNode*, 2> Nodes() { return {delay.get(), slit.get()}; }
    bool Made()
    {
        D3D11::RenderTarget* image = layer.m_compositionBuffer.Get();
        return image && delay->m_visionUtils.GetShader() && slit->m_shader;
    }

    void Frame()
    {
        manager->ResetFrame();
        manager->AddRenderLayer(&layer);
        if (!layer.m_compositionBuffer)
            layer.m_compositionBuffer = cache.LeaseRenderTarget(kWidth, kHeight, Format::R8G8B8A8_Unorm, 1);
        ctx.m_currentRenderLayer = &layer;
        device.SetViewport(0, 0, kWidth, kHeight);
        for (Fwd::BasePostProcessNode* node : Nodes())
            node->RenderSelf(nullptr, ctx, manager.get());
        manager->RenderPostProcessing(ctx, Fwd::PostProcessEntry::kStageOrdinary);
        device.GetContext()->Flush();
        glFinish();
        ++frame;
        if (Bench::LockedCacheEntries(cache.m_renderTargets) != int32_t(kDelayFrames) + 1)
            ++wrongLocks;
    }
};

void BM_TemporalPostEffects1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    EngineFrames engine(*setup.renderDevice);
    if (!engine.Made())
        return state.SkipWithError("an effect did not load");
    Bench::RunEngineFramesWatchingGrowth(state, engine, [&] { return CacheEntries(engine.cache); });
    state.counters["frames_not_delay_plus_one_locked"] = double(engine.wrongLocks);
    state.counters["delay_frames_stored"] = double(engine.delay->StoredFrameCount());
}
BENCHMARK(BM_TemporalPostEffects1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// ---- The plain GL program ---------------------------------------------------------

// The strip of a quad corner: x across the strip, squeezed into strip
// `index` of `strips`; y spans the frame.
const char* const kStripVertex = R"(#version 450
layout(location = 1) uniform int index;
layout(location = 2) uniform float strips;
out vec2 uv;
void main()
{
    vec2 corner = vec2(gl_VertexID == 1 || gl_VertexID == 3 ? 1.0 : -1.0, gl_VertexID >= 2 ? 1.0 : -1.0);
    float p = (0.5 * corner.x + 0.5 + float(index)) / strips;
    vec2 clip = vec2(2.0 * p - 1.0, corner.y);
    uv = vec2(p, 0.5 - 0.5 * clip.y);
    gl_Position = vec4(clip, 0.0, 1.0);
}
)";

// The strip's frame sampled bilinearly, blended over the layer's pixel at
// amount 1.
const char* const kStripPixel = R"(#version 450
layout(binding = 0) uniform sampler2D strip;
layout(binding = 1) uniform sampler2D original;
in vec2 uv;
layout(location = 0) out vec4 result;
void main()
{
    vec4 s = textureLod(strip, uv, 0.0);
    vec4 o = texelFetch(original, ivec2(gl_FragCoord.xy), 0);
    result = o + 1.0 * (s - o);
}
)";

struct PlainFrames
{
    GLuint strips = 0;
    GLuint vertexArray = 0;
    // The layer's image, the register (slot 0 the newest) and the output.
    Bench::PlainGlTarget image{};
    std::array<Bench::PlainGlTarget, kDelayFrames> ring{};
    Bench::PlainGlTarget output{};

    bool Create()
    {
        strips = Bench::GlslProgram(kStripVertex, kStripPixel);
        if (!strips)
            return false;
        const float grey[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        for (Bench::PlainGlTarget* target : Targets())
        {
            *target = Bench::MakePlainGlTarget(kWidth, kHeight, GL_RGBA8);
            glClearNamedFramebufferfv(target->framebuffer, GL_COLOR, 0, grey);
        }
        glCreateVertexArrays(1, &vertexArray);
        glProgramUniform1f(strips, 2, float(kStrips));
        return true;
    }
    std::array<Bench::PlainGlTarget*, kDelayFrames + 2> Targets()
    {
        std::array<Bench::PlainGlTarget*, kDelayFrames + 2> all{};
        all[0] = &image;
        all[1] = &output;
        for (uint32_t i = 0; i < kDelayFrames; ++i)
            all[i + 2] = &ring[i];
        return all;
    }
    void Frame()
    {
        // The delay: the image goes into slot 0 and the oldest frame
        // becomes the image, without a copy.
        std::swap(image, ring[kDelayFrames - 1]);
        for (uint32_t i = kDelayFrames - 1; i > 0; --i)
            std::swap(ring[i], ring[i - 1]);
        // The slit scan: 31 strip draws into the cleared output, strips from
        // 30 on repeating the oldest frame.
        glBindVertexArray(vertexArray);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glViewport(0, 0, kWidth, kHeight);
        const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glClearNamedFramebufferfv(output.framebuffer, GL_COLOR, 0, clear);
        glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer);
        glUseProgram(strips);
        glBindTextureUnit(1, image.texture);
        for (uint32_t i = 0; i <= kStrips; ++i)
        {
            glBindTextureUnit(0, ring[std::min(i, kDelayFrames - 1)].texture);
            glProgramUniform1i(strips, 1, int(i));
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        // The output becomes the layer's image.
        std::swap(output, image);
        glFinish();
    }
    void Release()
    {
        glDeleteVertexArrays(1, &vertexArray);
        for (Bench::PlainGlTarget* target : Targets())
            Bench::DeletePlainGlTarget(*target);
        glDeleteProgram(strips);
    }
};

void BM_PlainGlTemporalPostEffects1080p(benchmark::State& state)
{
    Bench::RunPlainFrames<PlainFrames>(state);
}
BENCHMARK(BM_PlainGlTemporalPostEffects1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The engine's frame and the plain program's in turns, with the cache
// entries the engine made across them.
void BM_PairedTemporalPostEffects1080p(benchmark::State& state)
{
    Bench::RunPairedFramesCountingEntries<EngineFrames, PlainFrames>(
        state, [](EngineFrames& engine) { return CacheEntries(engine.cache); });
}
BENCHMARK(BM_PairedTemporalPostEffects1080p)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();

} // namespace
