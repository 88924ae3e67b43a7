// Dither (error diffusion, black and white) and pixellate on a 1920 x 1080
// layer per frame, beside plain GL programs making the same passes and
// dispatches on buffers and targets made once. The engine side counts what
// the render-target cache holds after each frame: from the third frame on
// neither its targets nor its buffers may grow.
#include "BenchRenderDevice.h"
#include "DirectGl.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Stylisation/DitherPostProcessNode.h"
#include "Fwd/PostProcess/Stylisation/PixellatePostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// Runs the effect on a cached layer-sized target per frame.
template <typename Effect, typename Configure>
void RunEngineEffect(benchmark::State& state, Configure configure)
{
    // The device setup is held by reference and outlives this run, so whatever the run locks or
    // binds has to be given back at the end.
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    device.SetViewport(0, 0, kWidth, kHeight);
    Fwd::RenderContext ctx;
    Effect effect;
    configure(effect);
    // Taken from the same cache whose size is being measured, and kept until the
    // UnlockRenderTarget call after the loop. It is fetched once, so the per-frame counts reflect
    // what the effect itself requests.
    D3D11::RenderTarget* layer = cache.GetRenderTarget(kWidth, kHeight, Format::R16G16B16A16_Float, 1);
    if (!layer)
        return state.SkipWithError("no layer target");
    layer->Clear(0.4f, 0.5f, 0.6f, 1.0f);
    int64_t frame = 0;
    // The -1 values are placeholders: they are compared only from the fourth frame on, when the
    // third has already replaced them.
    int32_t targetsAtThird = -1, buffersAtThird = -1;
    int64_t growth = 0;
    for (auto _ : state)
    {
        effect.Render(layer, ctx);
        device.GetContext()->Flush();
        // Waits until the GPU has finished the frame. Without it the loop would time little more
        // than command submission, and the wall-clock time chosen by UseRealTime would not cover
        // the rendering.
        glFinish();
        ++frame;
        const int32_t targets = cache.m_renderTargets.GetCount();
        const int32_t buffers = cache.m_structuredBuffers.GetCount();
        // The third frame sets the baseline and later frames are compared with it, not with their
        // predecessor. If the target counts were 2, 4, 5, 5, 6, frame 4 would add nothing and
        // frame 5 would add one; a frame that stayed at 6 would add one again. A count below the
        // baseline is tallied too.
        if (frame == 3)
        {
            targetsAtThird = targets;
            buffersAtThird = buffers;
        }
        else if (frame > 3 && (targets != targetsAtThird || buffers != buffersAtThird))
            ++growth;
    }
    state.counters["cache_targets"] = double(cache.m_renderTargets.GetCount());
    state.counters["cache_buffers"] = double(cache.m_structuredBuffers.GetCount());
    state.counters["frames_growing_after_3"] = double(growth);
    // Pairs with GetRenderTarget above. The counters are read first, while the layer is still
    // locked.
    cache.UnlockRenderTarget(layer);
    device.GetContext()->ClearState();
}

void BM_DitherAtkinson1080p(benchmark::State& state)
{
    RunEngineEffect<Fwd::DitherPostProcessNode>(
        state, [](Fwd::DitherPostProcessNode& node) { node.m_mode = Fwd::DitherPostProcessNode::kAtkinson; });
}
BENCHMARK(BM_DitherAtkinson1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_Pixellate1080p(benchmark::State& state)
{
    RunEngineEffect<Fwd::PixellatePostProcess>(state, [](Fwd::PixellatePostProcess& node) {
        // These two numbers reappear as the literals 128.0 and 32.0 in kPixellate; change them
        // together or the two benchmarks stop doing the same work.
        node.m_resolution.m_currentValue = 128.0f;
        node.m_quantisationSteps.m_currentValue = 32.0f;
        node.m_quantisationMode = Fwd::PixellatePostProcess::kStepDither;
    });
}
BENCHMARK(BM_Pixellate1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// ---- The same work in plain GL ------------------------------------------------------

const char* const kTriangleVertex = R"(#version 450
layout(location = 0) out vec2 uv;
void main()
{
    vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0);
    uv = vec2(0.5 * p.x + 0.5, 0.5 - 0.5 * p.y);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Each invocation walks one 4 x 4 block in order, and one dispatch touches every second block in x
// and y, chosen by blockOffset. Error travels at most two pixels, less than the four-pixel gap
// between the blocks of a dispatch. Each of six neighbours gets an eighth of the error, rounded.
// For the grey input v is 122, so the output is 0, the error 122, and the share 15 (122 >> 3 is
// 15, remainder 2 does not round up). The atomics matter because neighbouring blocks can add to
// the same pixel, and the exchange consumes a pixel's error as it is read.
const char* const kDitherBlocks = R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform sampler2D inputBuffer;
layout(std430, binding = 0) buffer Errors { int errors[]; };
layout(std430, binding = 1) buffer Results { uint results[]; };
layout(location = 0) uniform ivec2 blockOffset;
int NeighbourOffset(int k, int w)
{
    return k == 0 ? 1 : (k == 1 ? 2 : (k == 5 ? 2 * w : w + k - 3));
}
void main()
{
    ivec2 size = textureSize(inputBuffer, 0);
    int w = size.x;
    uint count = uint(errors.length());
    ivec2 origin = (2 * ivec2(gl_GlobalInvocationID.xy) + blockOffset) * 4;
    for (int by = 0; by < 4; ++by)
        for (int bx = 0; bx < 4; ++bx)
        {
            ivec2 p = origin + ivec2(bx, by);
            if (p.x >= size.x || p.y >= size.y)
                continue;
            int n = p.y * w + p.x;
            vec4 src = texelFetch(inputBuffer, p, 0);
            int v = int(clamp(dot(src.rgb, vec3(0.3, 0.59, 0.11)), 0.0, 1.0) * 255.0) + atomicExchange(errors[n], 0);
            int o = v > 128 ? 255 : 0;
            results[n] = uint(o);
            int err = v - o;
            int d = (err >> 3) + ((err & 7) > 3 ? 1 : 0);
            if (d == 0)
                continue;
            for (int k = 0; k < 6; ++k)
            {
                int m = n + NeighbourOffset(k, w);
                if (uint(m) < count)
                    atomicAdd(errors[m], d);
            }
        }
}
)";

// Turns the stored 0 or 255 into 0.0 or 1.0. The index must use the same row stride as
// kDitherBlocks, the input texture's width.
const char* const kDitherOutput = R"(#version 450
layout(binding = 0) uniform sampler2D inputBuffer;
layout(std430, binding = 1) readonly buffer Results { uint results[]; };
layout(location = 0) out vec4 colour;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 src = texelFetch(inputBuffer, p, 0);
    float v = float(results[p.y * textureSize(inputBuffer, 0).x + p.x]) / 255.0;
    // Blend colour at amount 1 is the effect's value; solid alpha keeps src.a.
    colour = vec4(max(v, 0.0), max(v, 0.0), max(v, 0.0), max(src.a, 0.0));
}
)";

// Samples the input once per cell, at the cell's centre, then quantises to 32 steps. At 1920 x
// 1080 the grid is 227.6 by 128 cells, each about 8.44 pixels square. The offset d is added before
// floor and so decides which way a value rounds: 0.4 * 32 is 12.8, which gives 13/32 when d is at
// least 0.2 and 12/32 otherwise. The offset is picked by cell, not by pixel, so a cell keeps one
// colour. The input has a single mip level, so the requested level 7 is clamped to level 0.
const char* const kPixellate = R"(#version 450
layout(binding = 0) uniform sampler2D inputBuffer;
layout(binding = 1) uniform usampler2D ditherTexture;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
float Blend(float a, float b, float t, int mode)
{
    float r = b;
    if (mode == 0) r = t * b;
    else if (mode == 1 || mode == 9) r = a + t * (b - a);
    else if (mode == 2) r = a + t * b;
    else if (mode == 3) r = a - t * b;
    else if (mode == 4) r = a + t * (a * b - a);
    else if (mode == 5) r = a + t * (max(a, b) - a);
    else if (mode == 6) r = a + t * (min(a, b) - a);
    else if (mode == 7) r = a - t * b * (1.0 - a);
    else if (mode == 8) r = a + t * a * b;
    return max(r, 0.0);
}
layout(location = 0) uniform int modeColour;
layout(location = 1) uniform int modeAlpha;
void main()
{
    vec4 a = texelFetch(inputBuffer, ivec2(gl_FragCoord.xy), 0);
    vec2 size = vec2(textureSize(inputBuffer, 0));
    vec2 grid = vec2(size.x / size.y * 128.0, 128.0);
    vec2 k = floor(uv * grid);
    vec4 v = textureLod(inputBuffer, (k + 0.5) / grid, 7.0);
    v.rgb = min(v.rgb, vec3(1.0));
    float d = float(texelFetch(ditherTexture, ivec2(k) & 7, 0).r) / 64.0;
    vec4 b = vec4(floor(v.rgb * 32.0 + d) / 32.0, v.a);
    colour = vec4(Blend(a.x, b.x, 1.0, modeColour), Blend(a.y, b.y, 1.0, modeColour), Blend(a.z, b.z, 1.0, modeColour),
                  Blend(a.w, b.w, 1.0, modeAlpha));
}
)";

// Owns two layer-sized targets and the vertex array. Make and the destructor both issue GL calls,
// so the context has to be current for each; the benchmarks get this by declaring the
// DirectContext first, which destroys it last. The names start at zero, which the glDelete calls
// ignore, so an object on which Make was not called can still be destroyed. Copying one would
// delete the same names twice.
struct DirectTargets
{
    GLuint textures[2] = {};
    GLuint framebuffers[2] = {};
    GLuint vertexArray = 0;

    void Make()
    {
        glCreateTextures(GL_TEXTURE_2D, 2, textures);
        glCreateFramebuffers(2, framebuffers);
        for (int i = 0; i < 2; ++i)
        {
            glTextureStorage2D(textures[i], 1, GL_RGBA16F, kWidth, kHeight);
            // Filtering and clamping matter to kPixellate, which samples between texels; the
            // dither shaders use texelFetch, which ignores both.
            glTextureParameteri(textures[i], GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTextureParameteri(textures[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTextureParameteri(textures[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glNamedFramebufferTexture(framebuffers[i], GL_COLOR_ATTACHMENT0, textures[i], 0);
        }
        const float grey[4] = {0.4f, 0.5f, 0.6f, 1.0f};
        // Only texture 0 gets content, as it is the input. Texture 1 is the output, and the
        // full-screen triangle overwrites it completely on each draw.
        glClearTexImage(textures[0], 0, GL_RGBA, GL_FLOAT, grey);
        glCreateVertexArrays(1, &vertexArray);
        // A core profile refuses to draw without a bound vertex array, even though the vertex
        // shader reads nothing but gl_VertexID.
        glBindVertexArray(vertexArray);
        glViewport(0, 0, kWidth, kHeight);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
    }
    ~DirectTargets()
    {
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteFramebuffers(2, framebuffers);
        glDeleteTextures(2, textures);
    }
};

void BM_PlainGlDitherAtkinson1080p(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const GLuint blocks = Bench::GlslComputeProgram(kDitherBlocks);
    const GLuint output = Bench::GlslProgram(kTriangleVertex, kDitherOutput);
    if (!blocks || !output)
        return state.SkipWithError("program did not link");
    DirectTargets targets;
    targets.Make();
    GLuint buffers[2];
    glCreateBuffers(2, buffers);
    // One 32-bit integer per pixel, 8,294,400 bytes a buffer. The shader takes its bound for
    // neighbour writes from this size, so shares that would fall below the last row are dropped.
    for (GLuint buffer : buffers)
        glNamedBufferStorage(buffer, GLsizeiptr(kWidth) * kHeight * 4, nullptr, GL_DYNAMIC_STORAGE_BIT);
    const uint32_t zero = 0;
    for (auto _ : state)
    {
        // The error left over from one frame would otherwise be added to the next one's pixels,
        // and the frames would no longer do identical work.
        for (GLuint buffer : buffers)
            glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glBindTextureUnit(0, targets.textures[0]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffers[0]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, buffers[1]);
        glUseProgram(blocks);
        for (int i = 0; i < 5; ++i)
        {
            // Steps through the block offsets (0,0), (1,0), (0,1), (1,1) and then (0,0) again, so
            // the first set of blocks is revisited with the error it has received since its first
            // visit.
            glUniform2i(0, i & 1, (i >> 1) & 1);
            // A group is 8 invocations wide and each advances 8 pixels, hence 64 pixels per group.
            // This gives 30 x 17 groups; 17 * 64 is 1088, so the last row of groups runs past 1080
            // and the shader has to skip those pixels.
            glDispatchCompute((kWidth + 63) / 64, (kHeight + 63) / 64, 1);
            // Makes the error and result writes visible to the next dispatch and, after the last
            // one, to the fragment shader that reads the results.
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        }
        glUseProgram(output);
        glBindFramebuffer(GL_FRAMEBUFFER, targets.framebuffers[1]);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glFinish();
    }
    glDeleteBuffers(2, buffers);
    glDeleteProgram(blocks);
    glDeleteProgram(output);
}
BENCHMARK(BM_PlainGlDitherAtkinson1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_PlainGlPixellate1080p(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const GLuint program = Bench::GlslProgram(kTriangleVertex, kPixellate);
    if (!program)
        return state.SkipWithError("program did not link");
    DirectTargets targets;
    targets.Make();
    GLuint dither;
    glCreateTextures(GL_TEXTURE_2D, 1, &dither);
    glTextureStorage2D(dither, 1, GL_R8UI, 8, 8);
    glTextureSubImage2D(dither, 0, 0, 0, 8, 8, GL_RED_INTEGER, GL_UNSIGNED_BYTE,
                        Fwd::PixellatePostProcess::kDitherIndices);
    glUseProgram(program);
    // The engine's defaults: blend colour, solid alpha.
    glUniform1i(0, 1);
    // With the amount fixed at 1, mode 1 reduces to a + (b - a) and mode 0 to 1 * b, so both yield
    // the effect's value. Uniforms stay with the program, so setting them once before the loop is
    // enough.
    glUniform1i(1, 0);
    for (auto _ : state)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, targets.framebuffers[1]);
        glBindTextureUnit(0, targets.textures[0]);
        glBindTextureUnit(1, dither);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glFinish();
    }
    glDeleteTextures(1, &dither);
    glDeleteProgram(program);
}
BENCHMARK(BM_PlainGlPixellate1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
