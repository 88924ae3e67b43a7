// Temporal antialiasing on one 1920 x 1080 layer image per frame: the
// resolve reads the image, its depth and the history, reprojects, weights
// four history texels by eye distance, clamps to the neighbourhood and
// writes the new image and the next history, both taken from the
// render-target cache. Beside it a plain GL program makes the same draw
// into two targets of its own, swapping image and history targets each
// frame. The engine side counts, from the third frame on, frames in which
// the cache grew and heap blocks taken, and frames that did not end with
// exactly the image and the history locked.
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
#include "Fwd/PostProcess/Temporal/TemporalAntialiasPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
// The image and the history.
constexpr int32_t kLockedPerFrame = 2;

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
    std::unique_ptr<Fwd::TemporalAntialiasPostProcess> taa = std::make_unique<Fwd::TemporalAntialiasPostProcess>();
    int64_t frame = 0;
    int64_t overLocked = 0;

    explicit EngineFrames(D3D11::RenderDevice& renderDevice)
        : device(renderDevice)
        , cache(*renderDevice.m_renderTargetCache)
    {
        ctx.m_renderManager = manager.get();
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        taa->m_softness.m_currentValue = 0.5f;
        taa->m_endTime = 1000000;
        device.SetViewport(0, 0, kWidth, kHeight);
    }
    ~EngineFrames()
    {
        manager->ResetFrame();
        layer.m_compositionBuffer.Reset();
        device.GetContext()->ClearState();
        taa.reset();
        manager.reset();
        cache.ReleaseUnlocked();
    }
    // One frame, which leaves a history only when the effect loaded and
    // its technique ran.
    bool Made()
    {
        Frame();
        return taa->GetHistory() != nullptr;
    }

    void Frame()
    {
        manager->ResetFrame();
        manager->AddRenderLayer(&layer);
        if (!layer.m_compositionBuffer)
        {
            layer.m_compositionBuffer = cache.LeaseRenderTarget(kWidth, kHeight, Format::R16G16B16A16_Float, 1);
            layer.m_compositionBuffer->Clear(0.2f, 0.4f, 0.6f, 1.0f);
        }
        ctx.m_currentRenderLayer = &layer;
        taa->Execute(ctx, manager.get());
        device.GetContext()->Flush();
        glFinish();
        ++frame;
        if (Bench::LockedCacheEntries(cache.m_renderTargets) != kLockedPerFrame)
            ++overLocked;
    }
};

void BM_TemporalAntialias1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    EngineFrames engine(*setup.renderDevice);
    if (!engine.Made())
        return state.SkipWithError("an effect did not load");
    Bench::RunEngineFramesWatchingGrowth(state, engine, [&] { return CacheEntries(engine.cache); });
    state.counters["frames_not_two_locked"] = double(engine.overLocked);
}
BENCHMARK(BM_TemporalAntialias1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// ---- The plain GL program ---------------------------------------------------------

const char* const kVertex = R"(#version 450
void main()
{
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The same resolve: the position from the depth through the inverse
// view-projection, reprojected by last frame's matrix (both the identity
// here, as in the engine's frame without a camera), four history texels
// weighted by eye distance, the clamp to the five-texel box and the blend
// at 0.875. The identity projection is an orthographic one, whose eye slides
// across the camera plane to the pixel: the next history's distance is
// measured from there, as the engine measures it.
const char* const kResolvePixel = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(binding = 1) uniform sampler2D history;
layout(binding = 2) uniform sampler2D depthImage;
layout(location = 0) uniform float softness;
layout(location = 1) uniform int hasHistory;
layout(location = 2) uniform mat4 inverseViewProjection;
layout(location = 3) uniform mat4 reproject;
layout(location = 4) uniform vec3 eyePosition;
layout(location = 5) uniform mat4 view;
layout(location = 6) uniform mat4 inverseView;
layout(location = 0) out vec4 colour;
layout(location = 1) out vec4 nextHistory;
vec4 current(ivec2 p) { return max(texelFetch(image, clamp(p, ivec2(0), textureSize(image, 0) - 1), 0), 0.0); }
vec4 past(ivec2 p) { return texelFetch(history, clamp(p, ivec2(0), textureSize(history, 0) - 1), 0); }
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec2 size = vec2(textureSize(image, 0));
    vec4 c = current(p);
    vec2 local = gl_FragCoord.xy / size;
    float depth = texelFetch(depthImage, p, 0).r;
    vec4 q = inverseViewProjection * vec4(2.0 * local.x - 1.0, 1.0 - 2.0 * local.y, depth, 1.0);
    vec3 position = q.xyz / q.w;
    vec4 r = reproject * vec4(position, 1.0);
    vec2 st = clamp(r.xy / r.w * 0.5 + 0.5, 0.0, 1.0);
    vec2 at = vec2(st.x, 1.0 - st.y) * size;
    ivec2 base = ivec2(floor(at));
    vec2 f = at - floor(at);
    float distance = length(position);
    vec4 sum = vec4(0.0);
    float weights = 0.0;
    ivec2 corners[4] = ivec2[4](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(1, 1));
    float bilinear[4] = float[4]((1.0 - f.x) * (1.0 - f.y), f.x * (1.0 - f.y), (1.0 - f.x) * f.y, f.x * f.y);
    for (int k = 0; k < 4; ++k)
    {
        vec4 texel = past(base + corners[k]);
        float w = bilinear[k] / (1.0 + 0.1 * abs(distance - texel.a));
        sum += w * texel;
        weights += w;
    }
    vec4 h = hasHistory != 0 ? sum / max(weights, 0.0001) : vec4(0.0);
    vec4 lo = c, hi = c;
    ivec2 steps[4] = ivec2[4](ivec2(-1, 0), ivec2(1, 0), ivec2(0, -1), ivec2(0, 1));
    for (int i = 0; i < 4; ++i)
    {
        vec4 n = current(p + steps[i]);
        lo = min(lo, n);
        hi = max(hi, n);
    }
    hi += 0.01;
    vec4 m = vec4(0.5 * (lo.rgb + hi.rgb), c.a);
    vec3 e = 0.5 * (hi.rgb - lo.rgb);
    vec4 a = h - m;
    vec3 ratio = abs(a.rgb / e);
    float t = max(ratio.r, max(ratio.g, ratio.b));
    if (t > 1.0)
        h = m + a / t;
    float weight = hasHistory != 0 && h.a > 0.0001 ? softness : 0.0;
    vec4 result = max(c + weight * (h - c), 0.0);
    vec4 inView = view * vec4(position, 1.0);
    vec3 eye = eyePosition + mat3(inverseView) * vec3(inView.xy, 0.0);
    colour = result;
    nextHistory = vec4(result.rgb, length(position - eye));
}
)";

struct PlainFrames
{
    GLuint resolve = 0;
    GLuint vertexArray = 0;
    GLuint framebuffer = 0;
    Bench::PlainGlTarget images[2]{};
    Bench::PlainGlTarget histories[2]{};
    Bench::PlainGlTarget depth{};
    int current = 0;
    bool hasHistory = false;

    bool Create()
    {
        resolve = Bench::GlslProgram(kVertex, kResolvePixel);
        if (!resolve)
            return false;
        for (int i = 0; i < 2; ++i)
        {
            images[i] = Bench::MakePlainGlTarget(kWidth, kHeight, GL_RGBA16F);
            histories[i] = Bench::MakePlainGlTarget(kWidth, kHeight, GL_RGBA16F);
            const float grey[4] = {0.2f, 0.4f, 0.6f, 1.0f};
            glClearNamedFramebufferfv(images[i].framebuffer, GL_COLOR, 0, grey);
        }
        depth = Bench::MakePlainGlTarget(kWidth, kHeight, GL_R32F);
        const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glClearNamedFramebufferfv(depth.framebuffer, GL_COLOR, 0, zero);
        glCreateFramebuffers(1, &framebuffer);
        glCreateVertexArrays(1, &vertexArray);
        glProgramUniform1f(resolve, 0, 0.875f);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        glProgramUniformMatrix4fv(resolve, 2, 1, GL_FALSE, identity);
        glProgramUniformMatrix4fv(resolve, 3, 1, GL_FALSE, identity);
        glProgramUniform3f(resolve, 4, 0.0f, 0.0f, 0.0f);
        glProgramUniformMatrix4fv(resolve, 5, 1, GL_FALSE, identity);
        glProgramUniformMatrix4fv(resolve, 6, 1, GL_FALSE, identity);
        return true;
    }
    void Frame()
    {
        const int next = 1 - current;
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, images[next].texture, 0);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT1, histories[next].texture, 0);
        const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glNamedFramebufferDrawBuffers(framebuffer, 2, buffers);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glBindVertexArray(vertexArray);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glViewport(0, 0, kWidth, kHeight);
        glUseProgram(resolve);
        glProgramUniform1i(resolve, 1, hasHistory ? 1 : 0);
        glBindTextureUnit(0, images[current].texture);
        glBindTextureUnit(1, histories[current].texture);
        glBindTextureUnit(2, depth.texture);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glFinish();
        current = next;
        hasHistory = true;
    }
    void Release()
    {
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteFramebuffers(1, &framebuffer);
        for (int i = 0; i < 2; ++i)
        {
            Bench::DeletePlainGlTarget(images[i]);
            Bench::DeletePlainGlTarget(histories[i]);
        }
        Bench::DeletePlainGlTarget(depth);
        glDeleteProgram(resolve);
    }
};

void BM_PlainGlTemporalAntialias1080p(benchmark::State& state)
{
    Bench::RunPlainFrames<PlainFrames>(state);
}
BENCHMARK(BM_PlainGlTemporalAntialias1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The engine's frame and the plain program's in turns, with the cache
// entries the engine made across them.
void BM_PairedTemporalAntialias1080p(benchmark::State& state)
{
    Bench::RunPairedFramesCountingEntries<EngineFrames, PlainFrames>(
        state, [](EngineFrames& engine) { return CacheEntries(engine.cache); });
}
BENCHMARK(BM_PairedTemporalAntialias1080p)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();

} // namespace
