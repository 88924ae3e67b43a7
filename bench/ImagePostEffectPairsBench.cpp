// One 1920 x 1080 layer image per frame through the post chain: dilate with
// four passes, the median filter with two passes and its composite, and the
// unguided edge-aware blur, each taking its targets from the render-target
// cache and handing the last on to the layer. Beside it a plain GL program
// makes the same draws (four 3 x 3 maxima, two 3 x 3 medians, the copy and
// the two blended draws of the composite, one 121-tap bilateral pass) on
// four targets made once. The engine side counts, from the third frame on,
// frames in which the cache grew and heap blocks taken.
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
#include "Fwd/PostProcess/Blur/SegmentedSmoothPostProcessingNode.h"
#include "Fwd/PostProcess/ImageProcessing/MedianFilterPostProcess.h"
#include "Fwd/PostProcess/ImageProcessing/MorphologyPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int32_t kDilatePasses = 4;
constexpr int32_t kMedianPasses = 2;
constexpr float kSharpness = 4.0f;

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
    std::unique_ptr<Fwd::DilatePostProcessNode> dilate = std::make_unique<Fwd::DilatePostProcessNode>();
    std::unique_ptr<Fwd::MedianFilterPostProcessNode> median = std::make_unique<Fwd::MedianFilterPostProcessNode>();
    std::unique_ptr<Fwd::SegmentedSmoothPostProcessingNode> blur =
        std::make_unique<Fwd::SegmentedSmoothPostProcessingNode>();
    int64_t frame = 0;
    int64_t overLocked = 0;

    explicit EngineFrames(D3D11::RenderDevice& renderDevice)
        : device(renderDevice)
        , cache(*renderDevice.m_renderTargetCache)
    {
        ctx.m_renderManager = manager.get();
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        dilate->m_iterations.m_currentValue = float(kDilatePasses);
        median->m_iterations = kMedianPasses;
        blur->m_sharpness.m_currentValue = kSharpness;
        for (Fwd::BasePostProcessNode* node : Nodes())
            node->m_endTime = 1000000;
    }
    ~EngineFrames()
    {
        manager->ResetFrame();
        layer.m_compositionBuffer.Reset();
        device.GetContext()->ClearState();
        dilate.reset();
        median.reset();
        blur.reset();
        manager.reset();
        cache.ReleaseUnlocked();
    }
    // An array, not a vector: the frame's own count of heap blocks must
    // not include the benchmark's.
    std::array<Fwd::BasePostProcessNode*, 3> Nodes() { return {dilate.get(), median.get(), blur.get()}; }
    bool Made() { return blur->m_builtinShader.Get() && dilate->m_visionUtils.GetShader(); }

    void Frame()
    {
        manager->ResetFrame();
        manager->AddRenderLayer(&layer);
        if (!layer.m_compositionBuffer)
            layer.m_compositionBuffer = cache.LeaseRenderTarget(kWidth, kHeight, Format::R16G16B16A16_Float, 1);
        ctx.m_currentRenderLayer = &layer;
        for (Fwd::BasePostProcessNode* node : Nodes())
            node->RenderSelf(nullptr, ctx, manager.get());
        manager->RenderPostProcessing(ctx, Fwd::PostProcessEntry::kStageOrdinary);
        device.GetContext()->Flush();
        glFinish();
        ++frame;
        if (Bench::LockedCacheEntries(cache.m_renderTargets) != 1)
            ++overLocked;
    }
};

void BM_ImagePostEffectPairs1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    EngineFrames engine(*setup.renderDevice);
    if (!engine.Made())
        return state.SkipWithError("an effect did not load");
    Bench::RunEngineFramesWatchingGrowth(state, engine, [&] { return CacheEntries(engine.cache); });
    state.counters["frames_not_one_locked"] = double(engine.overLocked);
}
BENCHMARK(BM_ImagePostEffectPairs1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// ---- The plain GL program ---------------------------------------------------------

const char* const kVertex = R"(#version 450
void main()
{
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The 3 x 3 maximum from 0 with zero texels beyond the image, at amount 1.
const char* const kDilatePixel = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 result;
vec4 loadZero(ivec2 p)
{
    ivec2 size = textureSize(image, 0);
    return any(lessThan(p, ivec2(0))) || any(greaterThanEqual(p, size)) ? vec4(0.0) : texelFetch(image, p, 0);
}
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 m = vec4(0.0);
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            m = max(m, loadZero(p + ivec2(x, y)));
    vec4 s = loadZero(p);
    result = s + (m - s);
}
)";

// Entry 4 of the exchange-sorted 3 x 3 block, keyed by the channel sum.
const char* const kMedianPixel = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 result;
vec4 loadClamped(ivec2 p) { return texelFetch(image, clamp(p, ivec2(0), textureSize(image, 0) - 1), 0); }
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 block[9];
    float keys[9];
    for (int k = 0; k < 9; ++k)
    {
        block[k] = loadClamped(p + ivec2(k % 3 - 1, k / 3 - 1));
        keys[k] = (block[k].r + block[k].g + block[k].b) * 0.3333;
    }
    for (int a = 0; a < 8; ++a)
        for (int b = a + 1; b < 9; ++b)
            if (keys[b] < keys[a])
            {
                float key = keys[a]; keys[a] = keys[b]; keys[b] = key;
                vec4 texel = block[a]; block[a] = block[b]; block[b] = texel;
            }
    result = block[4];
}
)";

// The image times a colour, alpha the colour's: the composite's draws.
const char* const kTintPixel = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) uniform vec4 colour;
layout(location = 0) out vec4 result;
void main()
{
    vec4 c = texture(image, gl_FragCoord.xy / vec2(textureSize(image, 0))) * colour;
    result = vec4(c.rgb, colour.a);
}
)";

// 121 taps two texels apart, weighted by 2^(-|colour difference| x t).
const char* const kBilateralPixel = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) uniform float threshold;
layout(location = 0) out vec4 result;
vec4 loadZero(ivec2 p)
{
    ivec2 size = textureSize(image, 0);
    return any(lessThan(p, ivec2(0))) || any(greaterThanEqual(p, size)) ? vec4(0.0) : texelFetch(image, p, 0);
}
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 centre = loadZero(p);
    vec4 sum = vec4(0.0);
    float weights = 0.0;
    for (int y = -5; y <= 5; ++y)
        for (int x = -5; x <= 5; ++x)
        {
            vec4 tap = loadZero(p + ivec2(x, y) * 2);
            float w = exp2(-length(centre.rgb - tap.rgb) * threshold);
            sum += w * tap;
            weights += w;
        }
    result = centre + (sum / weights - centre);
}
)";

struct PlainFrames
{
    GLuint dilate = 0, median = 0, tint = 0, bilateral = 0;
    GLuint vertexArray = 0;
    Bench::PlainGlTarget targets[4]{};

    bool Create()
    {
        dilate = Bench::GlslProgram(kVertex, kDilatePixel);
        median = Bench::GlslProgram(kVertex, kMedianPixel);
        tint = Bench::GlslProgram(kVertex, kTintPixel);
        bilateral = Bench::GlslProgram(kVertex, kBilateralPixel);
        if (!dilate || !median || !tint || !bilateral)
            return false;
        for (Bench::PlainGlTarget& target : targets)
        {
            target = Bench::MakePlainGlTarget(kWidth, kHeight, GL_RGBA16F);
            const float grey[4] = {0.2f, 0.4f, 0.6f, 1.0f};
            glClearNamedFramebufferfv(target.framebuffer, GL_COLOR, 0, grey);
        }
        glCreateVertexArrays(1, &vertexArray);
        glProgramUniform1f(bilateral, 0, kSharpness * kSharpness);
        return true;
    }
    void Draw(GLuint program, int from, int to)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, targets[to].framebuffer);
        glUseProgram(program);
        glBindTextureUnit(0, targets[from].texture);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    void Frame()
    {
        glBindVertexArray(vertexArray);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glViewport(0, 0, kWidth, kHeight);
        // The layer image lives in target 0.
        for (int pass = 0; pass < kDilatePasses; ++pass)
            Draw(dilate, pass % 2, 1 - pass % 2);
        Draw(median, 0, 1);
        Draw(median, 1, 2);
        // The composite: a copy of the image, the median result drawn over
        // the image ("Blend"), and that over the copy at the amount with the
        // copy's alpha kept.
        glCopyImageSubData(targets[0].texture, GL_TEXTURE_2D, 0, 0, 0, 0, targets[3].texture, GL_TEXTURE_2D, 0, 0, 0,
                           0, kWidth, kHeight, 1);
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        glProgramUniform4f(tint, 0, 1.0f, 1.0f, 1.0f, 1.0f);
        Draw(tint, 2, 0);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        Draw(tint, 0, 3);
        glDisable(GL_BLEND);
        Draw(bilateral, 3, 1);
        // The chain's result goes back to the image's target for the next
        // frame, as the layer keeps its image.
        glCopyImageSubData(targets[1].texture, GL_TEXTURE_2D, 0, 0, 0, 0, targets[0].texture, GL_TEXTURE_2D, 0, 0, 0,
                           0, kWidth, kHeight, 1);
        glFinish();
    }
    void Release()
    {
        glDeleteVertexArrays(1, &vertexArray);
        for (Bench::PlainGlTarget& target : targets)
            Bench::DeletePlainGlTarget(target);
        for (GLuint program : {dilate, median, tint, bilateral})
            glDeleteProgram(program);
    }
};

void BM_PlainGlImagePostEffectPairs1080p(benchmark::State& state)
{
    Bench::RunPlainFrames<PlainFrames>(state);
}
BENCHMARK(BM_PlainGlImagePostEffectPairs1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The engine's frame and the plain program's in turns, with the cache
// entries the engine made across them.
void BM_PairedImagePostEffectPairs1080p(benchmark::State& state)
{
    Bench::RunPairedFramesCountingEntries<EngineFrames, PlainFrames>(
        state, [](EngineFrames& engine) { return CacheEntries(engine.cache); });
}
BENCHMARK(BM_PairedImagePostEffectPairs1080p)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();

} // namespace
