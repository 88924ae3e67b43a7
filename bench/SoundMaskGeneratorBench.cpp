// The FFT texture's update and emit into a 1024 x 512 image (the 16 x 1
// band upload, the 256 x 128 history pass, the emit pass), and a freehand
// mask of one 1,000-point stroke into a 1920 x 1080 image (256 jittered
// copies into a coverage target, the emit pass), per frame; each beside a
// plain GL program making the same passes on resources made once. The
// engine side counts, from the third frame on, frames in which the cache
// grew and heap blocks taken.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "GeneratorFrameCounts.h"
#include "HeapAccounting.h"

#include "Core/Font/RegionTessellator.h"
#include "Core/System/SoundLevelHistory.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/TextureGenerators/FFTTextureGeneratorNode.h"
#include "Fwd/TextureGenerators/FreehandMaskGeneratorNode.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;

// Times two texture generators, each as an engine node and as hand-written GL, by wall clock
// including the wait for the GPU. The engine benchmarks take the shared render device, set up a
// node through its fields, run it once per iteration and tear down in a fixed order. The GL
// benchmarks open their own context, make programs and resources before the loop and repeat just
// the passes inside it. Both mask benchmarks draw the points of MaskBenchOutline; the engine's FFT
// node reads a prefilled BenchBandHistory, while its GL peer computes sixteen band values per
// frame.
constexpr int32_t kFFTBenchWidth = 1024;
constexpr int32_t kFFTBenchHeight = 512;
constexpr int32_t kMaskBenchWidth = 1920;
constexpr int32_t kMaskBenchHeight = 1080;
constexpr int32_t kMaskBenchPoints = 1000;
// Time advances by this fixed step and not by the clock, so a frame's input depends on its index
// and not on how fast the machine runs.
constexpr float kSoundBenchStep = 1.0f / 60.0f;

// Fills its history in the constructor, so the levels are ready before timing starts. Band values
// stay within 0 to 1: band 0 at frame 0 is 0.5 + 0.5 * sin(0) = 0.5, and each band runs one radian
// ahead of the one below it, so neighbouring bands differ and interpolation between them has work
// to do.
struct BenchBandHistory : Core::SoundLevelHistory
{
    BenchBandHistory()
    {
        (void)Allocate(2, 16, 20000, 48000);
        // These loops repeat the channel, band and frame counts given to Allocate, so the numbers
        // have to change together.
        for (int32_t f = 0; f < 20000; ++f)
            for (int32_t c = 0; c < 2; ++c)
            {
                SetFrameLevel(c, f, 0.8f);
                for (int32_t b = 0; b < 16; ++b)
                    SetFrameBand(c, b, f, 0.5f + 0.5f * std::sin(0.05f * float(f) + float(b)));
            }
    }
};

// A wobbling closed outline of 1,000 points around the image's centre.
std::vector<Core::Vector2> MaskBenchOutline()
{
    std::vector<Core::Vector2> points;
    for (int32_t i = 0; i < kMaskBenchPoints; ++i)
    {
        const float a = 6.2831853f * float(i) / float(kMaskBenchPoints);
        // The radius stays between 0.7 - 0.2 = 0.5 and 0.7 + 0.2 = 0.9, which keeps the outline
        // inside the -1 to 1 square. With one radius per angle the edges go round the centre once
        // and don't cross. The last point sits at 999/1000 of the turn, so the first is not
        // repeated.
        const float r = 0.7f + 0.15f * std::sin(7.0f * a) + 0.05f * std::sin(31.0f * a);
        points.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    return points;
}

// Drives the node through Update alone, with time moving on by one step per iteration. Everything
// the node needs is set by hand here, since no scene or editor fills its fields.
void BM_FFTTextureGenerator1024x512(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    auto manager = std::make_unique<Fwd::RenderManager>();
    Fwd::RenderContext ctx;
    ctx.m_renderManager = manager.get();
    ctx.m_timeStep = kSoundBenchStep;
    BenchBandHistory history;
    auto node = std::make_unique<Fwd::FFTTextureGeneratorNode>();
    node->m_width = kFFTBenchWidth;
    node->m_height = kFFTBenchHeight;
    node->m_endTime = 1 << 30;
    node->m_requested = true;
    // The node is given the address of a local, so the history has to outlive it; it is declared
    // earlier and the node is reset before the function ends.
    node->m_defaultAnalysis = &history;
    for (float& weight : node->m_bandEQ)
        weight = 1.0f;
    for (auto [envelope, value] : {std::pair{&node->m_attack, 0.5f}, std::pair{&node->m_decay, 0.5f},
                                   std::pair{&node->m_maxValue, 1.0f}, std::pair{&node->m_maxClamp, 100.0f},
                                   std::pair{&node->m_spikiness, 1.0f}, std::pair{&node->m_falloffRange, 0.3f}})
    {
        envelope->SetValue(value);
        // The envelope's value and its current value are both set, so the parameters are the same
        // whether they are read before or after an evaluation. The 0.3 for the falloff range
        // equals the falloff uniform of the plain GL emit pass.
        envelope->m_currentValue = value;
    }
    Bench::GeneratorFrameCounts counts;
    for (auto _ : state)
    {
        ctx.m_time += kSoundBenchStep;
        ctx.m_sceneTime = ctx.m_time;
        node->Update(ctx, manager.get());
        device.GetContext()->Flush();
        // Flush only submits the work; glFinish waits until the GPU has done it, so the
        // iteration's time holds the passes themselves and not just the calls that queue them.
        glFinish();
        counts.After(cache);
    }
    counts.Report(state, cache);
    // The counters are reported first, while the cache is as the loop left it. Then the context
    // drops its bindings, the node and the manager go, and the cache is told to release last, when
    // they no longer exist to use its targets.
    device.GetContext()->ClearState();
    node.reset();
    manager.reset();
    cache.ReleaseUnlocked();
}
// Real time is used because the thread spends much of a frame waiting in glFinish, which CPU time
// could leave out.
BENCHMARK(BM_FFTTextureGenerator1024x512)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// Adds the stroke and builds its mesh before the loop, so a failed tessellation skips the
// benchmark before any frame is timed and the triangle count can be reported beside the times.
void BM_FreehandMask1000Points1920x1080(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    auto manager = std::make_unique<Fwd::RenderManager>();
    Fwd::RenderContext ctx;
    ctx.m_renderManager = manager.get();
    ctx.m_timeStep = kSoundBenchStep;
    auto node = std::make_unique<Fwd::FreehandMaskGeneratorNode>();
    node->m_width = kMaskBenchWidth;
    node->m_height = kMaskBenchHeight;
    node->m_requested = true;
    const std::vector<Core::Vector2> outline = MaskBenchOutline();
    node->AddStroke(outline.data(), int32_t(outline.size()));
    node->BuildMesh();
    if (!node->GetFillGeometry())
        return state.SkipWithError("the outline did not tessellate");
    state.counters["triangles"] = double(node->GetTessellator().GetTriangles().GetCount());
    Bench::GeneratorFrameCounts counts;
    for (auto _ : state)
    {
        // The flag is set anew before each Generate, so no iteration can count on the mask of the
        // one before being up to date.
        node->m_settingsChanged = true;
        node->Generate(ctx);
        device.GetContext()->Flush();
        glFinish();
        counts.After(cache);
    }
    counts.Report(state, cache);
    device.GetContext()->ClearState();
    node.reset();
    manager.reset();
    cache.ReleaseUnlocked();
}
BENCHMARK(BM_FreehandMask1000Points1920x1080)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// ---- Plain GL ---------------------------------------------------------------

const char* const kDirectQuadVertex = R"(#version 450
layout(location = 0) out vec2 uv;
void main()
{
    vec2 p = vec2((gl_VertexID & 1) != 0 ? 1.0 : -1.0, (gl_VertexID & 2) != 0 ? 1.0 : -1.0);
    gl_Position = vec4(p, 0.5, 1.0);
    uv = vec2(0.5 * p.x + 0.5, 0.5 - 0.5 * p.y);
}
)";

// Shifts the previous history right by `steps` columns with decay and writes the newest curve into
// columns 0 to `steps`. Eight rows span one band: row 20 gives b = 2.5, halfway between bands 2
// and 3 on a Catmull-Rom curve, and bands outside 0 to 15 read as 0. Five noise octaves weighted
// 1/2 down to 1/32 sum to at most 0.96875 in size, so the factor 1 + 0.5 * N stays between about
// 0.52 and 1.48.
const char* const kDirectHistoryPass = R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform sampler2D bands;
layout(binding = 1) uniform sampler2D previous;
layout(r16f, binding = 0) writeonly uniform image2D history;
layout(location = 0) uniform int steps;
layout(location = 1) uniform float decay;
layout(location = 2) uniform float t;
float P(int j) { return (j < 0 || j > 15) ? 0.0 : texelFetch(bands, ivec2(j, 0), 0).x; }
float CR(float p0, float p1, float p2, float p3, float f)
{
    return p1 + f * (-0.5 * p0 + 0.5 * p2) + f * f * (p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3) +
           f * f * f * (-0.5 * p0 + 1.5 * p1 - 1.5 * p2 + 0.5 * p3);
}
int H(int n)
{
    uint u = uint(n);
    u = (u << 13) ^ u;
    return int((u * (u * u * 15731u + 789221u) + 1376312589u) & 0x7fffffffu);
}
float C(int x, int y) { return 1.0 - float(H(x + 57 * y)) / 1073741824.0; }
float V(float p, float q)
{
    float X = floor(p), Y = floor(q), fx = p - X, fy = q - Y;
    int ix = int(X), iy = int(Y);
    float sx = fx * fx * (3.0 - 2.0 * fx), sy = fy * fy * (3.0 - 2.0 * fy);
    return mix(mix(C(ix, iy), C(ix + 1, iy), sx), mix(C(ix, iy + 1), C(ix + 1, iy + 1), sx), sy);
}
void main()
{
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    float b = float(id.y) / 8.0;
    int i = int(b);
    float f = b - float(i);
    float B = CR(P(i - 1), P(i), P(i + 1), P(i + 2), f);
    float N = 0.0, o = 1.0;
    for (int k = 0; k < 5; ++k)
    {
        N += V(float(id.y) * o / 16.0, 20.0 * o * t) / (2.0 * o);
        o *= 2.0;
    }
    int x = id.x - steps;
    float old = (x < 0) ? 0.0 : texelFetch(previous, ivec2(x, id.y), 0).x;
    if (steps > 0)
        old *= exp(-(decay * 0.05) * float(steps) / 240.0);
    imageStore(history, id, vec4(id.x <= steps ? (1.0 + 0.5 * N) * B : old));
}
)";

// Stretches the first `falloff` part of the history across the image: at 0.3 the right edge reads
// near column 0.3 * 256 - 0.5 = 76.3. Rows are blended by a Catmull-Rom curve, which can
// overshoot, so the result is clamped to 0 to 1; columns are blended linearly. Colour is constant
// white and the value goes into alpha.
const char* const kDirectFFTEmit = R"(#version 450
layout(binding = 1) uniform sampler2D history;
layout(location = 0) uniform float falloff;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;
float H(int x, int y) { return (x < 0 || y < 0 || x > 255 || y > 127) ? 0.0 : texelFetch(history, ivec2(x, y), 0).x; }
float CR(float p0, float p1, float p2, float p3, float f)
{
    return p1 + f * (-0.5 * p0 + 0.5 * p2) + f * f * (p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3) +
           f * f * f * (-0.5 * p0 + 1.5 * p1 - 1.5 * p2 + 0.5 * p3);
}
float Column(int x, int y0, float fy) { return CR(H(x, y0 - 1), H(x, y0), H(x, y0 + 1), H(x, y0 + 2), fy); }
void main()
{
    float px = max(uv.x * falloff * 256.0 - 0.5, 0.0), py = max(uv.y * 128.0 - 0.5, 0.0);
    int x0 = int(px), y0 = int(py);
    float v = clamp(mix(Column(x0, y0, py - float(y0)), Column(x0 + 1, y0, py - float(y0)), px - float(x0)), 0.0, 1.0);
    result = vec4(1.0, 1.0, 1.0, v);
}
)";

void BM_PlainGlFFTTexture1024x512(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const GLuint pass = Bench::GlslComputeProgram(kDirectHistoryPass);
    const GLuint emit = Bench::GlslProgram(kDirectQuadVertex, kDirectFFTEmit);
    if (!pass || !emit)
        return state.SkipWithError("program did not link");
    // Texture 0 holds the sixteen band values, 1 and 2 are the history and its predecessor in
    // turns, and 3 is the image the emit pass draws into.
    GLuint textures[4] = {}, framebuffer = 0, vertexArray = 0;
    glCreateTextures(GL_TEXTURE_2D, 4, textures);
    glTextureStorage2D(textures[0], 1, GL_R32F, 16, 1);
    glTextureStorage2D(textures[1], 1, GL_R16F, 256, 128);
    glTextureStorage2D(textures[2], 1, GL_R16F, 256, 128);
    glTextureStorage2D(textures[3], 1, GL_RGBA16F, kFFTBenchWidth, kFFTBenchHeight);
    for (GLuint texture : textures)
    {
        glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, textures[3], 0);
    // A core-profile context needs a vertex array bound for a draw even when, as here, the corners
    // come from gl_VertexID and no attribute is read.
    glCreateVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glProgramUniform1f(emit, 0, 0.3f);
    // With a decay of 120 and one step per frame, old values are scaled by exp(-(120 * 0.05) /
    // 240) = exp(-0.025), about 0.975, each time they move one column.
    glProgramUniform1f(pass, 1, 120.0f);
    const float zero[4] = {};
    float bands[16];
    float t = 0.0f;
    int32_t current = 1;
    for (auto _ : state)
    {
        t += kSoundBenchStep;
        for (int32_t b = 0; b < 16; ++b)
            bands[b] = 0.5f + 0.5f * std::sin(3.0f * t + float(b));
        glTextureSubImage2D(textures[0], 0, 0, 0, 16, 1, GL_RED, GL_FLOAT, bands);
        // Swaps between textures 1 and 2: 3 - 1 = 2 and 3 - 2 = 1. The pass needs two because it
        // reads the neighbouring column of the old history while writing the new one.
        const int32_t next = 3 - current;
        glClearTexImage(textures[next], 0, GL_RED, GL_FLOAT, zero);
        glUseProgram(pass);
        glProgramUniform1i(pass, 0, 1);
        glProgramUniform1f(pass, 2, t);
        glBindTextureUnit(0, textures[0]);
        glBindTextureUnit(1, textures[current]);
        glBindImageTexture(0, textures[next], 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R16F);
        // 32 x 16 groups of 8 x 8 cover the 256 x 128 history exactly, so the shader needs no
        // bounds check.
        glDispatchCompute(32, 16, 1);
        // Makes the image writes visible to texel fetches. Without it the emit pass, and the next
        // frame's history pass, could read old texels.
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
        current = next;
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kFFTBenchWidth, kFFTBenchHeight);
        glClearBufferfv(GL_COLOR, 0, zero);
        glEnable(GL_BLEND);
        // Over the cleared target a value v gives (v, v, v, v): colour is 1 * v and alpha is v * 1
        // + 0. The separate alpha factor keeps alpha from being multiplied by itself.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(emit);
        glBindTextureUnit(1, textures[current]);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisable(GL_BLEND);
        glFinish();
    }
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(4, textures);
    glDeleteProgram(pass);
    glDeleteProgram(emit);
}
BENCHMARK(BM_PlainGlFFTTexture1024x512)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The hash divided by 2^30, less 1, lies between -1 and 1. Scaled by one over the image size it
// moves a copy by at most half a pixel, as a pixel is 2 / width wide in clip space. The instance
// number is the seed, so each frame draws the same 256 offsets.
const char* const kDirectMaskVertex = R"(#version 450
layout(location = 0) in vec2 position;
layout(location = 0) uniform vec2 invGrid;
int H(int n)
{
    uint u = uint(n);
    u = (u << 13) ^ u;
    return int((u * (u * u * 15731u + 789221u) + 1376312589u) & 0x7fffffffu);
}
void main()
{
    int k = gl_InstanceID;
    vec2 jitter = vec2(float(H(13 * k + 3)) / 1073741824.0 - 1.0, float(H(1337 * k + 91)) / 1073741824.0 - 1.0);
    gl_Position = vec4(position + jitter * invGrid, 0.5, 1.0);
}
)";

// Each copy adds 1/256, so a pixel inside all 256 copies ends at 1 and one inside 128 of them at
// 0.5. Multiples of 1/256 up to 1 are exact in a 16-bit float, so the sum gathers no rounding
// error.
const char* const kDirectMaskFragment = R"(#version 450
layout(location = 0) out vec4 result;
void main() { result = vec4(1.0 / 256.0); }
)";

const char* const kDirectMaskEmit = R"(#version 450
layout(binding = 0) uniform sampler2D coverage;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;
void main() { result = vec4(1.0, 1.0, 1.0, textureLod(coverage, uv, 0.0).x); }
)";

// Tessellates the outline once and then repeats a coverage pass and an emit pass. Viewport, vertex
// array and uniforms hold their values across frames, so only what differs between the two passes
// is set in the loop.
void BM_PlainGlFreehandMask1000Points1920x1080(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const GLuint mask = Bench::GlslProgram(kDirectMaskVertex, kDirectMaskFragment);
    const GLuint emit = Bench::GlslProgram(kDirectQuadVertex, kDirectMaskEmit);
    if (!mask || !emit)
        return state.SkipWithError("program did not link");
    const std::vector<Core::Vector2> outline = MaskBenchOutline();
    Core::RegionTessellator tessellator;
    // The contour points into the outline's storage, so the vector has to stay alive and unchanged
    // through Tessellate.
    Core::RegionTessellator::Contour contour{outline.data(), int32_t(outline.size())};
    tessellator.Tessellate(&contour, 1);
    const auto indices = GLsizei(tessellator.GetTriangles().GetCount() * 3);
    GLuint buffers[2] = {}, textures[2] = {}, framebuffers[2] = {}, vertexArray = 0;
    glCreateBuffers(2, buffers);
    // Eight bytes per vertex are the two floats the attribute format below describes, and four per
    // index match GL_UNSIGNED_INT in the draw.
    glNamedBufferStorage(buffers[0], GLsizeiptr(tessellator.GetVertices().GetCount()) * 8,
                         tessellator.GetVertices().GetData(), 0);
    glNamedBufferStorage(buffers[1], GLsizeiptr(indices) * 4, tessellator.GetTriangles().GetData(), 0);
    glCreateVertexArrays(1, &vertexArray);
    glVertexArrayVertexBuffer(vertexArray, 0, buffers[0], 0, 8);
    glVertexArrayElementBuffer(vertexArray, buffers[1]);
    glEnableVertexArrayAttrib(vertexArray, 0);
    glVertexArrayAttribFormat(vertexArray, 0, 2, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(vertexArray, 0, 0);
    glCreateTextures(GL_TEXTURE_2D, 2, textures);
    glTextureStorage2D(textures[0], 1, GL_R16F, kMaskBenchWidth, kMaskBenchHeight);
    glTextureStorage2D(textures[1], 1, GL_RGBA16F, kMaskBenchWidth, kMaskBenchHeight);
    glCreateFramebuffers(2, framebuffers);
    for (int32_t i = 0; i < 2; ++i)
        glNamedFramebufferTexture(framebuffers[i], GL_COLOR_ATTACHMENT0, textures[i], 0);
    glProgramUniform2f(mask, 0, 1.0f / float(kMaskBenchWidth), 1.0f / float(kMaskBenchHeight));
    glBindVertexArray(vertexArray);
    glViewport(0, 0, kMaskBenchWidth, kMaskBenchHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    const float zero[4] = {};
    for (auto _ : state)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
        glClearBufferfv(GL_COLOR, 0, zero);
        glEnable(GL_BLEND);
        // Plain addition sums the jittered copies whatever order they are drawn in.
        glBlendFunc(GL_ONE, GL_ONE);
        glUseProgram(mask);
        glDrawElementsInstanced(GL_TRIANGLES, indices, GL_UNSIGNED_INT, nullptr, 256);
        // The coverage texture has to stop being the draw target before the emit pass samples it,
        // since reading a texture that is being rendered to is undefined in GL.
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[1]);
        glClearBufferfv(GL_COLOR, 0, zero);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(emit);
        glBindTextureUnit(0, textures[0]);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisable(GL_BLEND);
        glFinish();
    }
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(2, framebuffers);
    glDeleteTextures(2, textures);
    glDeleteBuffers(2, buffers);
    glDeleteProgram(mask);
    glDeleteProgram(emit);
}
BENCHMARK(BM_PlainGlFreehandMask1000Points1920x1080)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
