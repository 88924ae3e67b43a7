// Sharpen, FXAA, tilt shift (blur mode), the object motion blur and the
// depth of field (every tile far behind the focal plane) on a
// 1920 x 1080 layer per frame, beside a plain GL program making the same
// passes (the same target sizes and tap counts, the same scatter with
// atomic sums) between targets made once. The engine side counts, from the
// third frame on, the render-target cache's entries and the heap blocks
// allocated: neither may grow.
#include "BenchRenderDevice.h"
#include "CacheLocks.h"
#include "DirectGl.h"
#include "HeapAccounting.h"

#include "D3D11/DepthStencil.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Lens/DepthOfField.h"
#include "Fwd/PostProcess/Lens/FXAANode.h"
#include "Fwd/PostProcess/Lens/ObjectMotionBlur.h"
#include "Fwd/PostProcess/Lens/SharpenPostProcess.h"
#include "Fwd/PostProcess/Lens/TiltShiftPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
// The motion of every pixel: 0.01 of the screen a frame, a trail of about
// ten pixels.
constexpr float kMotion = 0.01f;

enum Effect : int64_t
{
    kSharpen = 0,
    kFXAA = 1,
    kTiltShift = 2,
    kMotionBlur = 3,
    kDepthOfField = 4,
};

std::unique_ptr<Fwd::BasePostProcessNode> MakeLensEffect(int64_t which)
{
    if (which == kSharpen)
    {
        auto sharpen = std::make_unique<Fwd::SharpenPostProcess>();
        sharpen->m_amount.m_currentValue = 1.0f;
        sharpen->m_radius.m_currentValue = 1.0f;
        return sharpen;
    }
    if (which == kFXAA)
        return std::make_unique<Fwd::FXAANode>();
    if (which == kTiltShift)
    {
        auto tilt = std::make_unique<Fwd::TiltShiftPostProcess>();
        tilt->m_mode = Fwd::TiltShiftPostProcess::kBlur;
        tilt->m_blurSize.m_currentValue = 0.01f;
        return tilt;
    }
    if (which == kDepthOfField)
    {
        auto dof = std::make_unique<Fwd::DepthOfField>();
        dof->m_maxBlurSize.m_currentValue = 0.1f;
        return dof;
    }
    auto blur = std::make_unique<Fwd::ObjectMotionBlur>();
    blur->m_endTime = 1000000;
    return blur;
}

void BM_LensEffect1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    device.SetViewport(0, 0, kWidth, kHeight);
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
    ctx.m_renderManager = &manager;
    ctx.m_nearClip = 0.1f;
    ctx.m_farClip = 100.0f;
    manager.AddRenderLayer(&layer);
    ctx.m_currentRenderLayer = &layer;
    std::unique_ptr<Fwd::BasePostProcessNode> effect = MakeLensEffect(state.range(0));
    layer.m_compositionBuffer = cache.LeaseRenderTarget(kWidth, kHeight, Format::R16G16B16A16_Float, 1);
    if (!layer.m_compositionBuffer)
        return state.SkipWithError("no layer target");
    layer.m_compositionBuffer->Clear(0.75f, 0.5f, 0.25f, 1.0f);
    if (state.range(0) == kDepthOfField)
    {
        // A G-buffer whose every pixel lies far behind the focal plane, so
        // every tile is gathered.
        layer.m_colourTarget = cache.LeaseRenderTarget(kWidth, kHeight, Format::R8G8B8A8_Unorm, 1);
        layer.m_depthStencil = cache.LeaseDepthStencil(kWidth, kHeight, Format::D32_Float, 1);
        if (!layer.m_colourTarget || !layer.m_depthStencil)
            return state.SkipWithError("no G-buffer");
        Fwd::RenderLayer::ClearDepth(layer.m_depthStencil.Get());
        ctx.m_outputWidth = kWidth;
        ctx.m_outputHeight = kHeight;
        const float focus[4] = {10.0f, 5.0f, 2.0f, 1.0f};
        for (int i = 0; i < 4; ++i)
            ctx.m_focusParameters[i] = focus[i];
    }
    if (state.range(0) == kMotionBlur)
    {
        layer.m_depthStencil = cache.LeaseDepthStencil(kWidth, kHeight, Format::D32_Float, 1);
        layer.m_motionTarget = cache.LeaseRenderTarget(kWidth, kHeight, Format::R16G16_Float, 1);
        if (!layer.m_depthStencil || !layer.m_motionTarget)
            return state.SkipWithError("no motion targets");
        Fwd::RenderLayer::ClearDepth(layer.m_depthStencil.Get());
        layer.m_motionTarget->Clear(kMotion, 0.0f, 0.0f, 0.0f);
    }
    int64_t frame = 0;
    int32_t entriesAtThirdFrame = -1;
    int64_t allocationsAtThirdFrame = 0;
    // What stays locked between frames (the layer's image, and the depth of
    // field's process targets) is fixed from the third frame on.
    int32_t lockedAtThirdFrame = -1;
    int64_t growth = 0;
    int64_t overLocked = 0;
    for (auto _ : state)
    {
        effect->Execute(ctx, &manager);
        device.GetContext()->Flush();
        glFinish();
        ++frame;
        const int32_t entries = cache.m_renderTargets.GetCount();
        if (frame == 3)
        {
            entriesAtThirdFrame = entries;
            allocationsAtThirdFrame = Bench::HeapAllocationCount();
            lockedAtThirdFrame = Bench::LockedCacheEntries(cache.m_renderTargets);
        }
        else if (frame > 3)
        {
            growth += entries != entriesAtThirdFrame ? 1 : 0;
            overLocked += Bench::LockedCacheEntries(cache.m_renderTargets) != lockedAtThirdFrame ? 1 : 0;
        }
    }
    state.counters["cache_targets"] = double(cache.m_renderTargets.GetCount());
    state.counters["frames_growing_after_3"] = double(growth);
    state.counters["frames_locks_changed_after_3"] = double(overLocked);
    state.counters["heap_blocks_after_3"] =
        frame > 3 ? double(Bench::HeapAllocationCount() - allocationsAtThirdFrame) : 0.0;
    manager.ResetFrame();
    device.GetContext()->ClearState();
    effect.reset();
    layer.ReleaseTargets();
    layer.m_compositionBuffer.Reset();
}
BENCHMARK(BM_LensEffect1080p)
    ->Arg(kSharpen)
    ->Arg(kFXAA)
    ->Arg(kTiltShift)
    ->Arg(kMotionBlur)
    ->Arg(kDepthOfField)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

const char* const kLensVertex = R"(#version 450
void main()
{
    vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// A weighted sum of `taps` bilinear reads at fixed offsets, as each of the
// effects' passes is; one program per tap count, so the loop unrolls as
// theirs do.
const char* const kLensFragment = R"(
layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D second;
layout(location = 1) uniform vec2 invSize;
layout(location = 2) uniform vec2 step;
layout(location = 0) out vec4 colour;
void main()
{
    vec2 uv = gl_FragCoord.xy * invSize;
    vec4 sum = texelFetch(second, ivec2(gl_FragCoord.xy), 0) * 0.001;
    for (int i = 0; i < taps; ++i)
        sum += (1.0 / float(taps)) * textureLod(source, uv + step * float(i - taps / 2), 0.0);
    colour = sum;
}
)";

// The depth of field's gather: the circle kernel of half size 4 (49
// points), each tap weighted by how far the sample's coverage reaches, as
// the engine's far gather does; the kernel is fixed at compile time, so
// the loops unroll into constant taps.
const char* const kLensGatherFragment = R"(#version 450
layout(binding = 0) uniform sampler2D source;
layout(location = 1) uniform vec2 invSize;
layout(location = 2) uniform vec2 step;
layout(location = 0) out vec4 colour;
void main()
{
    vec2 uv = gl_FragCoord.xy * invSize;
    vec4 centre = texelFetch(source, ivec2(gl_FragCoord.xy * vec2(textureSize(source, 0)) * invSize), 0);
    vec4 sum = vec4(0.0);
    float weights = 0.0;
    for (int y = -4; y <= 4; ++y)
        for (int x = -4; x <= 4; ++x)
        {
            vec2 p = vec2(float(x), float(y)) / 4.0;
            float r = length(p);
            if (r < 1.0)
            {
                float k = clamp((1.0 - r) * 10.0, 0.0, 1.0);
                vec2 o = p * centre.a;
                vec4 s = textureLod(source, uv + o * step, 0.0);
                float w = clamp((s.a - length(o)) * 50.0, 0.0, 1.0) * k * k;
                sum += s * w;
                weights += w;
            }
        }
    colour = weights > 0.0 ? sum / weights : centre;
}
)";

// The scatter: every pixel walks its trail a cell at a time and adds its
// colour into four integer images; the resolve divides.
const char* const kLensScatter = R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform sampler2D colours;
layout(binding = 1) uniform sampler2D motion;
layout(binding = 2) uniform sampler2D depth;
layout(binding = 0, r32ui) uniform uimage2D sumR;
layout(binding = 1, r32ui) uniform uimage2D sumG;
layout(binding = 2, r32ui) uniform uimage2D sumB;
layout(binding = 3, r32ui) uniform uimage2D sumA;
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = textureSize(colours, 0);
    if (p.x >= size.x || p.y >= size.y)
        return;
    vec2 u = vec2(-texelFetch(motion, p, 0).x, texelFetch(motion, p, 0).y) * 0.5 * vec2(size);
    float reach = min(length(u), 10000.0);
    if (!(reach > 0.0))
        return;
    vec2 d = u / length(u);
    vec4 c = max(texelFetch(colours, p, 0), 0.0) * 16384.0;
    float z = texelFetch(depth, p, 0).x;
    float r = 1.0;
    for (int s = 0; s < 300 && r <= reach; ++s)
    {
        vec2 spot = vec2(p) + 0.5 + d * r;
        ivec2 q = ivec2(floor(spot));
        if (all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, size)))
        {
            float w = clamp((texelFetch(depth, q, 0).x - z + 0.5) * 10.0, 0.0, 1.0);
            float f = 1.0 - max(2.0 * (clamp(r / reach, 0.0, 1.0) - 0.5), 0.0);
            uvec4 add = uvec4(vec4(c.rgb, 16384.0) * f * f * f * w);
            imageAtomicAdd(sumR, q, add.r);
            imageAtomicAdd(sumG, q, add.g);
            imageAtomicAdd(sumB, q, add.b);
            imageAtomicAdd(sumA, q, add.a);
        }
        vec2 fr = spot - floor(spot);
        vec2 border = vec2(d.x > 0.0 ? 1.0 - fr.x : fr.x, d.y > 0.0 ? 1.0 - fr.y : fr.y);
        vec2 t = border / max(abs(d), vec2(0.0001));
        r += min(t.x, t.y) + 0.005;
    }
}
)";

const char* const kLensResolve = R"(#version 450
layout(binding = 0) uniform sampler2D colours;
layout(binding = 1) uniform usampler2D sumR;
layout(binding = 2) uniform usampler2D sumG;
layout(binding = 3) uniform usampler2D sumB;
layout(binding = 4) uniform usampler2D sumA;
layout(location = 0) out vec4 colour;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 s = vec4(texelFetch(sumR, p, 0).x, texelFetch(sumG, p, 0).x, texelFetch(sumB, p, 0).x,
                  texelFetch(sumA, p, 0).x) / 16384.0 + vec4(texelFetch(colours, p, 0).rgb, 1.0);
    colour = vec4(s.rgb / s.a, s.a);
}
)";

// One pass: from texture `from` into texture `to` with `taps` reads.
struct LensPass
{
    int from;
    int to;
    int taps;
    float stepX;
    float stepY;
};

// Texture 0 is the layer, 1 the result, 2 and 3 full-size scratch; the
// depth of field adds its three halvings and half far image.
constexpr uint32_t kLensTextureSizes[8][2] = {
    {kWidth, kHeight},         {kWidth, kHeight},         {kWidth, kHeight},         {kWidth, kHeight},
    {kWidth / 2, kHeight / 2}, {kWidth / 4, kHeight / 4}, {kWidth / 8, kHeight / 8}, {kWidth / 8, kHeight / 8},
};
constexpr int kLensTextures = 8;

std::vector<LensPass> LensPlanFor(int64_t which)
{
    // The focus pass, three halvings, the dilation, the half far image, the
    // gather of every (far, big) pixel from the half far image over the
    // kernel's circle of 49 points (taps 49: the gather program; its step
    // is the blur size scaled to the screen), the post blur and the
    // composite.
    if (which == kDepthOfField)
        return {{0, 2, 1, 0, 0},  {2, 4, 4, 0.5f, 0.5f}, {4, 5, 4, 0.5f, 0.5f}, {5, 6, 4, 0.5f, 0.5f},
                {6, 7, 9, 1, 0},  {7, 6, 9, 0, 1},       {2, 4, 4, 0.5f, 0.5f}, {4, 3, 49, 19.2f, 19.2f},
                {3, 2, 11, 1, 0}, {2, 3, 11, 0, 1},      {3, 1, 3, 0, 0}};
    if (which == kSharpen)
        return {{0, 2, 7, 1, 0}, {2, 3, 7, 0, 1}, {3, 2, 7, 1, 0}, {2, 3, 7, 0, 1}, {0, 1, 2, 0, 0}};
    // The luma pass, then the edge pass's neighbourhood, both ends of a
    // twelve-step search and the final read.
    if (which == kFXAA)
        return {{0, 2, 1, 0, 0}, {2, 1, 34, 1, 0}};
    // Tilt shift: 64 samples and the centre.
    return {{0, 1, 65, 0.5f, 0.5f}};
}

void BM_PlainGlLensEffect1080p(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<GLuint> programs;
    GLuint byTaps[66] = {};
    for (int taps : {1, 2, 3, 4, 7, 9, 11, 34, 50, 65})
    {
        const std::string text = "#version 450\nconst int taps = " + std::to_string(taps) + ";\n" + kLensFragment;
        byTaps[taps] = Bench::GlslProgram(kLensVertex, text.c_str());
        if (!byTaps[taps])
            return state.SkipWithError("program did not link");
        programs.push_back(byTaps[taps]);
    }
    byTaps[49] = Bench::GlslProgram(kLensVertex, kLensGatherFragment);
    if (!byTaps[49])
        return state.SkipWithError("program did not link");
    programs.push_back(byTaps[49]);
    const GLuint scatter = Bench::GlslComputeProgram(kLensScatter);
    const GLuint resolve = Bench::GlslProgram(kLensVertex, kLensResolve);
    if (!scatter || !resolve)
        return state.SkipWithError("program did not link");

    GLuint textures[kLensTextures], framebuffers[kLensTextures], motion, depth, sums[4];
    glCreateTextures(GL_TEXTURE_2D, kLensTextures, textures);
    glCreateFramebuffers(kLensTextures, framebuffers);
    for (int i = 0; i < kLensTextures; ++i)
    {
        glTextureStorage2D(textures[i], 1, GL_RGBA16F, kLensTextureSizes[i][0], kLensTextureSizes[i][1]);
        glTextureParameteri(textures[i], GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(textures[i], GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTextureParameteri(textures[i], GL_TEXTURE_WRAP_T, GL_REPEAT);
        glNamedFramebufferTexture(framebuffers[i], GL_COLOR_ATTACHMENT0, textures[i], 0);
    }
    const float layerColour[4] = {0.75f, 0.5f, 0.25f, 1.0f};
    glClearTexImage(textures[0], 0, GL_RGBA, GL_FLOAT, layerColour);
    glCreateTextures(GL_TEXTURE_2D, 1, &motion);
    glTextureStorage2D(motion, 1, GL_RG16F, kWidth, kHeight);
    const float motionValue[2] = {kMotion, 0.0f};
    glClearTexImage(motion, 0, GL_RG, GL_FLOAT, motionValue);
    glCreateTextures(GL_TEXTURE_2D, 1, &depth);
    glTextureStorage2D(depth, 1, GL_R32F, kWidth, kHeight);
    const float far = 1.0f;
    glClearTexImage(depth, 0, GL_RED, GL_FLOAT, &far);
    glCreateTextures(GL_TEXTURE_2D, 4, sums);
    for (GLuint sum : sums)
        glTextureStorage2D(sum, 1, GL_R32UI, kWidth, kHeight);

    GLuint vertexArray;
    glCreateVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glViewport(0, 0, kWidth, kHeight);
    const std::vector<LensPass> plan = LensPlanFor(state.range(0));
    const bool motionBlur = state.range(0) == kMotionBlur;
    for (auto _ : state)
    {
        if (motionBlur)
        {
            const GLuint zero = 0;
            for (GLuint sum : sums)
                glClearTexImage(sum, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
            glUseProgram(scatter);
            glBindTextureUnit(0, textures[0]);
            glBindTextureUnit(1, motion);
            glBindTextureUnit(2, depth);
            for (GLuint i = 0; i < 4; ++i)
                glBindImageTexture(i, sums[i], 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
            glDispatchCompute((kWidth + 7) / 8, (kHeight + 7) / 8, 1);
            glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[1]);
            glUseProgram(resolve);
            glBindTextureUnit(0, textures[0]);
            for (GLuint i = 0; i < 4; ++i)
                glBindTextureUnit(i + 1, sums[i]);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        else
        {
            for (const LensPass& pass : plan)
            {
                glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[pass.to]);
                glViewport(0, 0, GLsizei(kLensTextureSizes[pass.to][0]), GLsizei(kLensTextureSizes[pass.to][1]));
                glBindTextureUnit(0, textures[pass.from]);
                glBindTextureUnit(1, textures[0]);
                glUseProgram(byTaps[pass.taps]);
                glUniform2f(1, 1.0f / float(kLensTextureSizes[pass.to][0]),
                            1.0f / float(kLensTextureSizes[pass.to][1]));
                glUniform2f(2, pass.stepX / float(kWidth), pass.stepY / float(kHeight));
                glDrawArrays(GL_TRIANGLES, 0, 3);
            }
        }
        glFinish();
    }
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteTextures(4, sums);
    glDeleteTextures(1, &depth);
    glDeleteTextures(1, &motion);
    glDeleteFramebuffers(kLensTextures, framebuffers);
    glDeleteTextures(kLensTextures, textures);
    glDeleteProgram(scatter);
    glDeleteProgram(resolve);
    for (GLuint program : programs)
        glDeleteProgram(program);
}
BENCHMARK(BM_PlainGlLensEffect1080p)
    ->Arg(kSharpen)
    ->Arg(kFXAA)
    ->Arg(kTiltShift)
    ->Arg(kMotionBlur)
    ->Arg(kDepthOfField)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

} // namespace
