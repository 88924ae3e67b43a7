// Cells into every slice of a 128 x 128 x 128 volume in one instanced pass,
// and Reaction Diffusion at 4096 x 4096 (one simulation step over the state
// and one emission into the output a frame). The engine side counts what
// the render-target cache holds and the blocks allocated from the third
// frame on: neither may grow, the output staying locked and the state
// alternating between two cache targets. Beside it a plain GL program makes
// the same passes into targets made once.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "GeneratorFrameCounts.h"
#include "HeapAccounting.h"

#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/TextureGenerators/CellsGeneratorNode.h"
#include "Fwd/TextureGenerators/ReactionDiffusionGeneratorNode.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

// Both the engine passes and the plain GL passes take their sizes from these constants, so
// changing one keeps the pairs comparable. For the volume it is width, height, depth and, in the
// plain GL draw, the instance count as well.
constexpr uint32_t kCellsVolumeSide = 128;
constexpr uint32_t kReactionSide = 4096;

// Times the engine's Cells node filling one volume that is created before the loop. The inner
// scope ends the lives of node, manager and volume before the function returns, while the device,
// held by reference from SharedRenderDevice, is not owned here.
void BM_CellsVolume128(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    {
        Fwd::RenderManager manager;
        Fwd::RenderContext ctx;
        ctx.m_renderManager = &manager;
        ctx.m_timeStep = 0.04f;
        Fwd::CellsGeneratorNode node;
        node.m_enabled = true;
        node.m_numPointsX.m_currentValue = node.m_numPointsY.m_currentValue = node.m_numPointsZ.m_currentValue = 10.0f;
        node.m_hardness.m_currentValue = 1.0f;
        Core::Ref<D3D11::VolumeTexture> volume = Core::MakeRefAdopted(new D3D11::VolumeTexture);
        if (!volume->CreateRenderTargetVolume(kCellsVolumeSide, kCellsVolumeSide, kCellsVolumeSide, 1,
                                              Format::R16G16B16A16_Float, Format::Unknown))
            return state.SkipWithError("no volume");
        Bench::GeneratorFrameCounts counts;
        for (auto _ : state)
        {
            // The volume Ref keeps ownership. slot is a bare pointer taken afresh each pass, so
            // nothing done to the variable in one pass carries into the next.
            D3D11::VolumeTexture* slot = volume.Get();
            node.Generate3D(ctx, slot);
            device.GetContext()->Flush();
            // Blocks until the GPU has finished, so the measured wall time covers the drawing and
            // not just the submission of commands.
            glFinish();
            counts.After(cache);
        }
        counts.Report(state, cache);
        // Runs while node and volume are still alive, before the scope releases them.
        device.GetContext()->ClearState();
    }
    // One item is one voxel: 128 x 128 x 128 = 2097152 per iteration.
    state.SetItemsProcessed(state.iterations() * int64_t(kCellsVolumeSide) * kCellsVolumeSide * kCellsVolumeSide);
}
// The iteration count is fixed, so the engine and plain GL runs do equal work. Real time is used
// because the CPU mostly waits in glFinish, where CPU time would say little.
BENCHMARK(BM_CellsVolume128)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

void BM_ReactionDiffusion4096(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    {
        Fwd::RenderManager manager;
        Fwd::RenderContext ctx;
        ctx.m_renderManager = &manager;
        ctx.m_timeStep = 0.04f;
        Fwd::ReactionDiffusionGeneratorNode node;
        node.m_enabled = true;
        node.m_width = node.m_height = int32_t(kReactionSide);
        Bench::GeneratorFrameCounts counts;
        for (auto _ : state)
        {
            // Raised before every Generate, so each pass starts with the flag set whatever the
            // previous call did to it.
            node.m_settingsChanged = true;
            node.Generate(ctx);
            device.GetContext()->Flush();
            glFinish();
            counts.After(cache);
        }
        counts.Report(state, cache);
        // Read before ResetState, and reported so that a run can be checked against the intended
        // one step per frame.
        state.counters["steps"] = double(node.m_stepsDrawn);
        node.ResetState();
        device.GetContext()->ClearState();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kReactionSide) * kReactionSide);
}
BENCHMARK(BM_ReactionDiffusion4096)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

// ---------------------------------------------------------------- plain GL

const char* const kPatternVertex2D = R"(#version 450
layout(location = 0) out vec2 uv;
void main()
{
    vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0);
    uv = vec2(0.5 * p.x + 0.5, 0.5 - 0.5 * p.y);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Builds one oversized triangle from gl_VertexID without any vertex buffer: corners (-1,-1),
// (-1,3) and (3,-1) cover the whole viewport. The y coordinate is flipped, so the bottom edge gets
// 1 and the top edge 0. Each instance is one slice, with depth coordinate instance / depth: slice
// 64 of 128 gets 0.5 and slice 127 gets 0.9921875, never 1.
const char* const kPatternVertex3D = R"(#version 450
layout(location = 0) out vec3 uvwCorner;
layout(location = 1) flat out int sliceCorner;
layout(location = 0) uniform float invDepth;
void main()
{
    vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0);
    uvwCorner = vec3(0.5 * p.x + 0.5, 0.5 - 0.5 * p.y, float(gl_InstanceID) * invDepth);
    sliceCorner = gl_InstanceID;
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Passes the triangle through and routes it to its slice by writing gl_Layer. Every output is
// assigned again for each vertex, because EmitVertex leaves the outputs undefined.
const char* const kPatternGeometry3D = R"(#version 450
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
layout(location = 0) in vec3 uvwCorner[];
layout(location = 1) flat in int sliceCorner[];
layout(location = 0) out vec3 uvw;
void main()
{
    for (int k = 0; k < 3; ++k)
    {
        gl_Position = gl_in[k].gl_Position;
        uvw = uvwCorner[k];
        gl_Layer = sliceCorner[k];
        EmitVertex();
    }
    EndPrimitive();
}
)";

// Smooth distance to the nearest of 27 hashed points, one per cell around the sample. Using floor
// keeps f non-negative below zero too: with scale 10, uvw.x = 0.48 gives s = -0.4, cell -1, f =
// 0.6. Subtracting nearest before exp makes the largest term exactly 1, so sum is at least 1 and
// log never sees zero. Two equal distances of 0.3 at hardness 10, the others far away, give 0.3 -
// ln 2 / 10, about 0.23. Hardness is a divisor and must not be zero.
const char* const kCellsFragment3D = R"(#version 450
layout(location = 0) in vec3 uvw;
layout(location = 1) uniform vec3 scale;
layout(location = 2) uniform float hardness;
layout(location = 0) out vec4 result;
float H(int n)
{
    uint u = uint(n);
    u = (u << 13) ^ u;
    return float((u * (u * u * 15731u + 789221u) + 1376312589u) & 0x7fffffffu) * (1.0 / 2147483648.0);
}
void main()
{
    vec3 s = (2.0 * uvw - 1.0) * scale;
    vec3 cell = floor(s);
    vec3 f = s - cell;
    ivec3 ci = ivec3(cell);
    float d[27];
    int k = 0;
    for (int l = -1; l <= 1; ++l)
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
            {
                ivec3 c = ci + ivec3(i, j, l);
                vec3 o = vec3(i, j, l) + vec3(H(c.z * 1312381 + c.y * 133791 + c.x * 8257),
                                              H(c.y * 2139121 + c.z * 776123 + c.x * 98133),
                                              H(c.z * 12385 + c.y * 139117 + c.x * 14137));
                d[k++] = length(f - o);
            }
    float nearest = d[0];
    for (int m = 1; m < 27; ++m)
        nearest = min(nearest, d[m]);
    float sum = 0.0;
    for (int m = 0; m < 27; ++m)
        sum += exp(-hardness * (d[m] - nearest));
    float v = nearest - log(sum) / hardness;
    result = vec4(1.0, 1.0, 1.0, v);
}
)";

// One explicit step of size 2 on two concentrations, x and y. The neighbour weights, four of 1 and
// four of 0.5, sum to the 6 taken from the centre, so a uniform state has no diffusion. Feed
// varies with uv.y and kill with uv.x. At uv (0.5, 0.5) they are 0.025 and 0.05; a uniform (0.5,
// 0.25) gives r = 0.03125 and becomes (0.4625, 0.275). The clamp holds both within 0 to 1.
const char* const kReactionUpdate = R"(#version 450
layout(location = 0) in vec2 uv;
layout(binding = 0) uniform sampler2D state;
layout(location = 0) out vec4 result;
vec2 At(ivec2 p, ivec2 size) { return texelFetch(state, (p % size + size) % size, 0).xy; }
void main()
{
    ivec2 size = textureSize(state, 0);
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec2 c = At(p, size);
    vec2 lap = At(p + ivec2(-1, 0), size) + At(p + ivec2(1, 0), size) + At(p + ivec2(0, -1), size) +
               At(p + ivec2(0, 1), size) +
               0.5 * (At(p + ivec2(-1, -1), size) + At(p + ivec2(1, -1), size) + At(p + ivec2(-1, 1), size) +
                      At(p + ivec2(1, 1), size)) - 6.0 * c;
    float feed = 0.05 * uv.y, kill = 0.025 + 0.05 * uv.x;
    float r = c.x * c.y * c.y;
    result = vec4(clamp(c.x + 2.0 * (0.07 * lap.x - r + feed * (1.0 - c.x)), 0.0, 1.0),
                  clamp(c.y + 2.0 * (0.035 * lap.y + r - (feed + kill) * c.y), 0.0, 1.0), 0.0, 0.0);
}
)";

// Puts the inverted first concentration in alpha over white, leaving the blend stage to turn it
// into a grey level: x = 0.4625 gives v = 0.5375.
const char* const kReactionEmit = R"(#version 450
layout(location = 0) in vec2 uv;
layout(binding = 0) uniform sampler2D state;
layout(location = 0) out vec4 result;
void main()
{
    float v = 1.0 - textureLod(state, uv, 0.0).x;
    result = vec4(1.0, 1.0, 1.0, v);
}
)";

// Compile status is not queried here. A shader that failed to compile makes the later link fail,
// and that is where the error surfaces. The caller owns the returned shader.
GLuint PatternCompile(GLenum type, const char* text)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

GLuint CellsVolumeProgram()
{
    const GLuint program = glCreateProgram();
    for (GLuint shader : {PatternCompile(GL_VERTEX_SHADER, kPatternVertex3D),
                          PatternCompile(GL_GEOMETRY_SHADER, kPatternGeometry3D),
                          PatternCompile(GL_FRAGMENT_SHADER, kCellsFragment3D)})
    {
        glAttachShader(program, shader);
        // Deleting after attaching only marks the shader; GL keeps it until the program lets go of
        // it. Deleted before attaching, it would be gone.
        glDeleteShader(shader);
    }
    return Bench::LinkOrDelete(program);
}

// Colour is mixed by source alpha while alpha is added. A white source with alpha 0.25 over
// cleared black leaves 0.25 in all four channels. Blending stays enabled afterwards, which matters
// to any later pass that must overwrite.
void BlendLikeTheGenerators()
{
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
}

void BM_PlainGlCellsVolume128(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const GLuint program = CellsVolumeProgram();
    if (!program)
        return state.SkipWithError("program did not link");
    {
        GLuint texture, framebuffer, vertexArray;
        glCreateTextures(GL_TEXTURE_3D, 1, &texture);
        glTextureStorage3D(texture, 1, GL_RGBA16F, kCellsVolumeSide, kCellsVolumeSide, kCellsVolumeSide);
        glCreateFramebuffers(1, &framebuffer);
        // Attaching the whole 3D texture, not a single slice, makes the framebuffer layered, which
        // is what lets gl_Layer choose the slice.
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
        // Holds no attributes, but a core profile refuses to draw without a bound vertex array.
        glCreateVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, GLsizei(kCellsVolumeSide), GLsizei(kCellsVolumeSide));
        BlendLikeTheGenerators();
        glUseProgram(program);
        // glUniform acts on the program in use, so these calls must follow glUseProgram. Locations
        // 0 to 2 are fixed in the shader text.
        glUniform1f(0, 1.0f / float(kCellsVolumeSide));
        glUniform3f(1, 10.0f, 10.0f, 10.0f);
        glUniform1f(2, 10.0f);
        for (auto _ : state)
        {
            // 128 instances of three vertices, one triangle per slice.
            glDrawArraysInstanced(GL_TRIANGLES, 0, 3, GLsizei(kCellsVolumeSide));
            glFinish();
        }
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
    glDeleteProgram(program);
    state.SetItemsProcessed(state.iterations() * int64_t(kCellsVolumeSide) * kCellsVolumeSide * kCellsVolumeSide);
}
BENCHMARK(BM_PlainGlCellsVolume128)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

void BM_PlainGlReactionDiffusion4096(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const GLuint update = Bench::GlslProgram(kPatternVertex2D, kReactionUpdate);
    const GLuint emit = Bench::GlslProgram(kPatternVertex2D, kReactionEmit);
    if (!update || !emit)
        return state.SkipWithError("program did not link");
    {
        // The first two framebuffers wrap the two state textures, index for index; the third wraps
        // the output.
        GLuint states[2], output, framebuffers[3], vertexArray, sampler;
        glCreateTextures(GL_TEXTURE_2D, 2, states);
        glCreateTextures(GL_TEXTURE_2D, 1, &output);
        glCreateFramebuffers(3, framebuffers);
        for (int k = 0; k < 2; ++k)
        {
            glTextureStorage2D(states[k], 1, GL_RG16F, kReactionSide, kReactionSide);
            glNamedFramebufferTexture(framebuffers[k], GL_COLOR_ATTACHMENT0, states[k], 0);
        }
        glTextureStorage2D(output, 1, GL_RGBA16F, kReactionSide, kReactionSide);
        glNamedFramebufferTexture(framebuffers[2], GL_COLOR_ATTACHMENT0, output, 0);
        glCreateSamplers(1, &sampler);
        // The filter serves the emission only, since texelFetch in the update ignores samplers.
        // State and output have equal size, so samples fall on texel centres.
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindSampler(0, sampler);
        const float seed[4] = {0.5f, 0.25f, 0.0f, 0.0f};
        // Only state 0 needs a seed: current starts at 0, and the first update overwrites all of
        // state 1. The seed is uniform, so structure comes from feed and kill varying across the
        // image.
        glClearNamedFramebufferfv(framebuffers[0], GL_COLOR, 0, seed);
        glCreateVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glViewport(0, 0, GLsizei(kReactionSide), GLsizei(kReactionSide));
        glDisable(GL_DEPTH_TEST);
        const float black[4] = {0, 0, 0, 0};
        int current = 0;
        for (auto _ : state)
        {
            // The previous iteration left blending on. The update writes alpha 0, so blended by
            // source alpha its result would be multiplied by zero and lost.
            glDisable(GL_BLEND);
            // Draws into the state texture that is not being read; sampling the attached one would
            // be a feedback loop with undefined results.
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[1 - current]);
            glUseProgram(update);
            glBindTextureUnit(0, states[current]);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            // Swapped between the two passes, so the emission reads the state just written. The
            // first iteration reads 0, writes 1 and emits 1; the second reads 1 and writes 0.
            current = 1 - current;
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[2]);
            // Needed every frame because alpha is added: without the clear, 0.5 would grow to 1.0
            // on the second frame.
            glClearNamedFramebufferfv(framebuffers[2], GL_COLOR, 0, black);
            BlendLikeTheGenerators();
            glUseProgram(emit);
            glBindTextureUnit(0, states[current]);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            glFinish();
        }
        glBindSampler(0, 0);
        glDeleteSamplers(1, &sampler);
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteFramebuffers(3, framebuffers);
        glDeleteTextures(1, &output);
        glDeleteTextures(2, states);
    }
    glDeleteProgram(update);
    glDeleteProgram(emit);
    state.SetItemsProcessed(state.iterations() * int64_t(kReactionSide) * kReactionSide);
}
BENCHMARK(BM_PlainGlReactionDiffusion4096)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

} // namespace
