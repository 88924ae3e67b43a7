// Sobel 7 x 7 edge detection on a 1920 x 1080 layer per frame, beside a
// plain GL program making the same pass into a target made once. The
// engine side counts what the render-target cache holds after each frame
// and the heap blocks allocated: from the third frame on neither may grow.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/ImageProcessing/EdgeDetectPostProcessingNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

// Times the same 7 x 7 Sobel pass twice, once through the engine's post-processing node and once
// as a hand-written GL program. Each side feeds its result back as the next input and waits for
// the GPU in every iteration, so the times cover finished frames. The engine side also takes a
// baseline at its third frame and reports later changes in cached targets and heap allocations.
// Size, format and starting colour must match on both sides for the comparison to hold.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

void BM_EdgeDetectSobel7x7At1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    device.SetViewport(0, 0, kWidth, kHeight);
    Fwd::RenderContext ctx;
    Fwd::EdgeDetectPostProcessingNode effect;
    effect.m_mode = Fwd::EdgeDetectPostProcessingNode::kSobel;
    effect.m_sobelSize = Fwd::EdgeDetectPostProcessingNode::kSobel7x7;
    // Held for the whole run and given back with UnlockRenderTarget after the loop; the format
    // matches GL_RGBA16F in the plain version.
    D3D11::RenderTarget* layer = cache.GetRenderTarget(kWidth, kHeight, Format::R16G16B16A16_Float, 1);
    if (!layer)
        return state.SkipWithError("no layer target");
    layer->Clear(0.4f, 0.5f, 0.6f, 1.0f);
    int64_t frame = 0;
    int32_t targetsAtThird = -1;
    int64_t growth = 0;
    int64_t blocksAtThird = 0;
    for (auto _ : state)
    {
        // The result becomes the next frame's input, as in a layer's chain.
        effect.Render(layer, ctx);
        // Flush hands over the engine's queued work and glFinish waits for it; without the wait,
        // an iteration could end before the GPU has drawn.
        device.GetContext()->Flush();
        glFinish();
        ++frame;
        const int32_t targets = cache.m_renderTargets.GetCount();
        if (frame == 3)
        {
            // Frames one and two may still fill caches, so the third sets the level that later
            // frames are held to.
            targetsAtThird = targets;
            blocksAtThird = Bench::HeapAllocationCount();
        }
        else if (frame > 3 && targets != targetsAtThird)
            ++growth;
    }
    // Read before the counters are set: setting them allocates.
    const int64_t blocksAfterThird = frame > 3 ? Bench::HeapAllocationCount() - blocksAtThird : 0;
    state.counters["cache_targets"] = double(cache.m_renderTargets.GetCount());
    state.counters["frames_growing_after_3"] = double(growth);
    state.counters["heap_blocks_after_3"] = double(blocksAfterThird);
    cache.UnlockRenderTarget(layer);
    // The device is shared through SharedRenderDevice, so bindings left here would carry over to
    // its next user.
    device.GetContext()->ClearState();
}
// Waiting for the GPU takes little CPU time, hence wall-clock timing. A run of three frames or
// fewer reports 0 for both counters that start after the third.
BENCHMARK(BM_EdgeDetectSobel7x7At1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// ---- The same work in plain GL ------------------------------------------------------

const char* const kTriangleVertex = R"(#version 450
void main()
{
    vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The engine's defaults: threshold 0.05, scale 10, white tint, colour blend
// "Blend" with the amount following the edge, alpha "Solid".
const char* const kSobel7x7 = R"(#version 450
layout(binding = 0) uniform sampler2D inputTexture;
layout(location = 0) out vec4 colour;
const int N = 3;
vec4 InputAt(ivec2 p, ivec2 size)
{
    return texelFetch(inputTexture, clamp(p, ivec2(0), size - 1), 0);
}
void main()
{
    ivec2 size = textureSize(inputTexture, 0);
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec3 gx = vec3(0.0);
    vec3 gy = vec3(0.0);
    for (int dy = -N; dy <= N; ++dy)
        for (int dx = -N; dx <= N; ++dx)
        {
            if (dx == 0 && dy == 0)
                continue;
            float wx = dx == 0 ? 0.0 : sign(float(dx)) * float(abs(dx) + N - abs(dy));
            float wy = dy == 0 ? 0.0 : -sign(float(dy)) * float(abs(dy) + N - abs(dx));
            vec3 c = InputAt(p + ivec2(dx, dy), size).rgb;
            gx += wx * c;
            gy += wy * c;
        }
    vec3 len = sqrt(gx * gx + gy * gy);
    float edge = clamp(max(max(len.r, max(len.g, len.b)) - 0.05, 0.0) * 10.0, 0.0, 1.0);
    vec4 s = InputAt(p, size);
    vec4 e = vec4(edge);
    colour = vec4(max(s.rgb + edge * (e.rgb - s.rgb), 0.0), max(e.a, 0.0));
}
)";

// The shader weights each neighbour by its distance from the axis: dx = 3, dy = 0 gives 3 + 3 - 0
// = 6, while dx = 1, dy = 3 gives 1. On the uniform grey used here opposite weights cancel, the
// edge is 0 and the colour passes through, yet each pixel still makes 49 fetches.
void BM_PlainGlSobel7x7At1080p(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const GLuint program = Bench::GlslProgram(kTriangleVertex, kSobel7x7);
    if (!program)
        return state.SkipWithError("program did not link");
    GLuint textures[2] = {};
    GLuint framebuffers[2] = {};
    GLuint vertexArray = 0;
    glCreateTextures(GL_TEXTURE_2D, 2, textures);
    glCreateFramebuffers(2, framebuffers);
    for (int i = 0; i < 2; ++i)
    {
        glTextureStorage2D(textures[i], 1, GL_RGBA16F, kWidth, kHeight);
        glNamedFramebufferTexture(framebuffers[i], GL_COLOR_ATTACHMENT0, textures[i], 0);
    }
    const float grey[4] = {0.4f, 0.5f, 0.6f, 1.0f};
    // Only the first texture needs a colour: the first draw reads it and covers the whole of the
    // second.
    glClearTexImage(textures[0], 0, GL_RGBA, GL_FLOAT, grey);
    // A core profile draws only with a vertex array bound, even though the shader takes its
    // positions from gl_VertexID and reads no attributes.
    glCreateVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glUseProgram(program);
    int current = 0;
    for (auto _ : state)
    {
        // Ping-pong, as the engine's chain reads its last result.
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[1 - current]);
        // Unit 0 matches the shader's binding. The texture read is never the one attached to the
        // bound framebuffer, which would be a feedback loop.
        glBindTextureUnit(0, textures[current]);
        // The corners (-1, -1), (-1, 3) and (3, -1) make one triangle that covers the viewport, so
        // no diagonal seam is shaded twice.
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glFinish();
        current = 1 - current;
    }
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(2, framebuffers);
    glDeleteTextures(2, textures);
    glDeleteProgram(program);
}
BENCHMARK(BM_PlainGlSobel7x7At1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
