// Fractal Noise with 16 octaves, one generation a frame: a 1920 x 1080
// image into the node's own output, and every slice of a 128 x 128 x 128
// volume (a field root's) in one instanced pass. The engine side counts
// what the render-target cache holds and the blocks allocated from the
// third frame on: neither may grow, the output staying locked between
// frames. Beside it a plain GL program makes the same passes (the same
// table-driven improved noise, the same octaves, a clear and a full-screen
// draw into an image, an instanced layered draw into a volume) into
// targets made once.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "GeneratorFrameCounts.h"
#include "HeapAccounting.h"

#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/TextureGenerators/FractalNoiseGeneratorNode.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint32_t kVolumeSide = 128;
constexpr int32_t kOctaves = 16;

// Settings shared by the image and the volume run. SetDirectUniforms repeats the scale,
// lacunarity, gain and octave count for the plain GL side, so a change here must be made there
// too.
void SetUpNoise(Fwd::FractalNoiseGeneratorNode& node)
{
    node.m_enabled = true;
    node.m_width = int32_t(kWidth);
    node.m_height = int32_t(kHeight);
    node.m_numOctaves = kOctaves;
    node.m_amount.m_currentValue = 1.0f;
    node.m_noiseScale.m_currentValue = 4.0f;
    node.m_lacunarity.m_currentValue = 2.0f;
    node.m_gain.m_currentValue = 0.5f;
    node.m_animationSpeed.m_currentValue = 0.1f;
    node.m_updateTimeMode = Fwd::BaseGeneratorNode::kRunning;
}

void BM_FractalNoise1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    {
        // The inner scope destroys the node and the manager before the function ends. The manager
        // is declared before the context and the node, so it outlives both.
        Fwd::RenderManager manager;
        Fwd::RenderContext ctx;
        ctx.m_renderManager = &manager;
        ctx.m_timeStep = 0.04f;
        Fwd::FractalNoiseGeneratorNode node;
        SetUpNoise(node);
        Bench::GeneratorFrameCounts counts;
        for (auto _ : state)
        {
            // Raised again before every frame, as a setting edited each frame would do.
            node.m_settingsChanged = true;
            node.Generate(ctx);
            // The context's commands are submitted before the wait, so that the time covers the
            // GPU work of this frame.
            device.GetContext()->Flush();
            glFinish();
            counts.After(cache);
        }
        counts.Report(state, cache);
        // Read before ResetState. A 0 here shows that the run ended without an output, so its time
        // would mean nothing.
        state.counters["output"] = node.GetOutputTarget() ? 1.0 : 0.0;
        node.ResetState();
        // Clears the context's bindings while the node and the manager still exist.
        device.GetContext()->ClearState();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_FractalNoise1080p)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_FractalNoiseVolume128(benchmark::State& state)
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
        Fwd::FractalNoiseGeneratorNode node;
        SetUpNoise(node);
        // The new volume's first reference passes to the Ref, which releases it at the end of the
        // scope.
        Core::Ref<D3D11::VolumeTexture> volume = Core::MakeRefAdopted(new D3D11::VolumeTexture);
        if (!volume->CreateRenderTargetVolume(kVolumeSide, kVolumeSide, kVolumeSide, 1, Format::R16G16B16A16_Float,
                                              Format::Unknown))
            return state.SkipWithError("no volume");
        Bench::GeneratorFrameCounts counts;
        for (auto _ : state)
        {
            // A fresh copy of the pointer for each frame. The Ref keeps ownership, and whatever
            // the call does to slot, the next frame starts from the same volume.
            D3D11::VolumeTexture* slot = volume.Get();
            node.Generate3D(ctx, slot);
            device.GetContext()->Flush();
            glFinish();
            counts.After(cache);
        }
        counts.Report(state, cache);
        device.GetContext()->ClearState();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kVolumeSide) * kVolumeSide * kVolumeSide);
}
// The fixed count makes the library run exactly six frames, without trial runs to find a number.
// That leaves four from the third frame on.
BENCHMARK(BM_FractalNoiseVolume128)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

// ---------------------------------------------------------------- plain GL

const char* const kDirectVertex2D = R"(#version 450
layout(location = 0) out vec2 uv;
void main()
{
    vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0);
    uv = 0.5 * p + 0.5;
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// One triangle with corners (-1, -1), (-1, 3) and (3, -1) covers the whole target without any
// vertex buffer. Each instance is one slice: with a depth of 128, instance 64 gets the third
// coordinate 0.5. The slice number goes on to the geometry stage, which sets the layer.
const char* const kDirectVertex3D = R"(#version 450
layout(location = 0) out vec3 uvwCorner;
layout(location = 1) flat out int sliceCorner;
layout(location = 0) uniform float invDepth;
void main()
{
    vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0);
    uvwCorner = vec3(0.5 * p + 0.5, float(gl_InstanceID) * invDepth);
    sliceCorner = gl_InstanceID;
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Passes the triangle through and sends it to the layer of its slice. Outputs are undefined after
// EmitVertex, so the layer and the coordinate are written again for each vertex.
const char* const kDirectGeometry3D = R"(#version 450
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

// The same improved noise the engine's effect reads from the same tables:
// four row hashes in one fetch, one fetch a corner gradient in 3D, chained
// permutation fetches and the 4D gradient set in 4D.
const char* const kDirectNoise = R"(#version 450
layout(binding = 0) uniform sampler2D perm;
layout(binding = 1) uniform sampler2D perm2D;
layout(binding = 2) uniform sampler2D permGrad;
layout(binding = 3) uniform sampler2D grad4;
layout(location = 1) uniform vec3 aspect;
layout(location = 2) uniform float scale;
layout(location = 3) uniform float time;
layout(location = 4) uniform float lacunarity;
layout(location = 5) uniform float gain;
layout(location = 6) uniform int octaves;
layout(location = 7) uniform vec4 colour;
layout(location = 0) out vec4 result;

int P(int i) { return int(texelFetch(perm, ivec2(i & 255, 0), 0).r * 255.0 + 0.5); }
ivec4 P2(ivec2 xy) { return ivec4(texelFetch(perm2D, xy & 255, 0) * 255.0 + 0.5); }
float G3(int h, vec3 p) { return dot(round(texelFetch(permGrad, ivec2(h & 255, 0), 0).xyz * 2.0 - 1.0), p); }
float G4(int h, vec4 p) { return dot(round(texelFetch(grad4, ivec2(h & 31, 0), 0) * 2.0 - 1.0), p); }
vec4 Fade(vec4 t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

float Noise3(vec3 p)
{
    vec3 c = floor(p);
    ivec3 i = ivec3(c) & 255;
    p -= c;
    vec3 f = Fade(vec4(p, 0.0)).xyz;
    ivec4 h = P2(i.xy) + i.z;
    return mix(mix(mix(G3(h.x, p), G3(h.z, p - vec3(1, 0, 0)), f.x),
                   mix(G3(h.y, p - vec3(0, 1, 0)), G3(h.w, p - vec3(1, 1, 0)), f.x), f.y),
               mix(mix(G3(h.x + 1, p - vec3(0, 0, 1)), G3(h.z + 1, p - vec3(1, 0, 1)), f.x),
                   mix(G3(h.y + 1, p - vec3(0, 1, 1)), G3(h.w + 1, p - vec3(1, 1, 1)), f.x), f.y),
               f.z);
}

float Corner4(ivec4 i, vec4 p, ivec4 o)
{
    return G4(P(P(P(P(i.x + o.x) + i.y + o.y) + i.z + o.z) + i.w + o.w), p - vec4(o));
}

float Noise4(vec4 p)
{
    vec4 c = floor(p);
    ivec4 i = ivec4(c) & 255;
    p -= c;
    vec4 f = Fade(p);
    float w[2];
    for (int cw = 0; cw < 2; ++cw)
    {
        float z[2];
        for (int cz = 0; cz < 2; ++cz)
        {
            float y[2];
            for (int cy = 0; cy < 2; ++cy)
                y[cy] = mix(Corner4(i, p, ivec4(0, cy, cz, cw)), Corner4(i, p, ivec4(1, cy, cz, cw)), f.x);
            z[cz] = mix(y[0], y[1], f.y);
        }
        w[cw] = mix(z[0], z[1], f.z);
    }
    return mix(w[0], w[1], f.w);
}

vec4 Shade(float sum)
{
    float v = sum + 0.5;
    return vec4(colour.rgb, colour.a * v);
}
)";

// Second part of the fragment source: it follows kDirectNoise, which holds the version line, the
// uniforms and the noise functions. With a gain of 0.5 the octaves weigh 0.5, 0.25, 0.125 and so
// on. Each octave costs 9 fetches, one for the hashes and 8 for the corners, so 16 octaves make
// 144 a pixel.
const char* const kDirectFragment2D = R"(
layout(location = 0) in vec2 uv;
void main()
{
    vec3 p = vec3(uv * aspect.xy, time + 0.5) * scale;
    float s = 0.0, a = 0.5;
    for (int k = 0; k < octaves; ++k)
    {
        s += a * Noise3(p);
        a *= gain;
        p *= lacunarity;
    }
    result = Shade(s);
}
)";

// As the image shader, but time is the fourth noise coordinate and grows with the lacunarity like
// the others. Each of the 16 corners takes four chained permutation fetches and one gradient
// fetch, 80 an octave and 1280 a voxel at 16 octaves.
const char* const kDirectFragment3D = R"(
layout(location = 0) in vec3 uvw;
void main()
{
    vec4 p = vec4(uvw * aspect * scale, (time + 0.5) * scale);
    float s = 0.0, a = 0.5;
    for (int k = 0; k < octaves; ++k)
    {
        s += a * Noise4(p);
        a *= gain;
        p *= lacunarity;
    }
    result = Shade(s);
}
)";

// Joins the parts, which must end in a null character, into one source. The compile status is not
// read here: a stage that fails to compile makes the link fail, and the caller sees that.
GLuint Compile(GLenum type, const char* const* parts, GLsizei count)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, count, parts, nullptr);
    glCompileShader(shader);
    return shader;
}

// The program of the stages; 0 when it does not link.
GLuint DirectNoiseProgram(bool volume)
{
    const GLuint program = glCreateProgram();
    const char* vertex[] = {volume ? kDirectVertex3D : kDirectVertex2D};
    const char* fragment[] = {kDirectNoise, volume ? kDirectFragment3D : kDirectFragment2D};
    // The fragment source has two parts, the shared noise first because it begins with the version
    // line. The third entry stays 0 for an image, and the loop below passes over it.
    GLuint shaders[3] = {Compile(GL_VERTEX_SHADER, vertex, 1), Compile(GL_FRAGMENT_SHADER, fragment, 2), 0};
    if (volume)
        shaders[2] = Compile(GL_GEOMETRY_SHADER, &kDirectGeometry3D, 1);
    for (GLuint shader : shaders)
        if (shader)
        {
            glAttachShader(program, shader);
            // An attached shader is only marked here and lives until it is detached or the program
            // is deleted, so nothing has to keep its name.
            glDeleteShader(shader);
        }
    return Bench::LinkOrDelete(program);
}

// The four lookup tables the noise reads, as the engine uploads them.
struct DirectTables
{
    GLuint textures[4] = {};

    // Needs a current GL context. Texture k goes to unit k, which must match the binding numbers
    // in kDirectNoise, so the order of the tables matters.
    DirectTables()
    {
        glCreateTextures(GL_TEXTURE_2D, 4, textures);
        const std::vector<uint32_t> data[4] = {
            Fwd::NoiseLookupTextures::PermutationTexels(), Fwd::NoiseLookupTextures::Permutation2DTexels(),
            Fwd::NoiseLookupTextures::PermutationGradientTexels(), Fwd::NoiseLookupTextures::Gradient4DTexels()};
        // The sizes match the masks in the shader: & 255 for the three permutation tables and & 31
        // for the gradients. No filter or wrap mode is set because texelFetch uses neither.
        const GLsizei widths[4] = {256, 256, 256, 32};
        const GLsizei heights[4] = {1, 256, 1, 1};
        for (int k = 0; k < 4; ++k)
        {
            glTextureStorage2D(textures[k], 1, GL_RGBA8, widths[k], heights[k]);
            glTextureSubImage2D(textures[k], 0, 0, 0, widths[k], heights[k], GL_RGBA, GL_UNSIGNED_BYTE,
                                data[k].data());
            glBindTextureUnit(GLuint(k), textures[k]);
        }
    }
    // The benchmarks hold the tables in an inner scope, so this runs while their context is still
    // open.
    ~DirectTables() { glDeleteTextures(4, textures); }
};

// The numbers are the uniform locations fixed in the shader sources. The program is made current
// first, as glUniform writes to the program in use. Location 0 exists only in the volume program
// and is set by its benchmark.
void SetDirectUniforms(GLuint program, float aspectY, float aspectZ)
{
    glUseProgram(program);
    // Keeps the noise cells square: for 1920 x 1080 aspectY is 0.5625, so at scale 4 the first
    // octave spans 4 cells across and 2.25 down.
    glUniform3f(1, 1.0f, aspectY, aspectZ);
    glUniform1f(2, 4.0f);
    glUniform1f(3, 0.1f);
    glUniform1f(4, 2.0f);
    glUniform1f(5, 0.5f);
    glUniform1i(6, kOctaves);
    glUniform4f(7, 1.0f, 1.0f, 1.0f, 1.0f);
}

void BM_PlainGlFractalNoise1080p(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    // False picks the vertex and fragment stages alone, as a flat image needs no layer.
    const GLuint program = DirectNoiseProgram(false);
    if (!program)
        return state.SkipWithError("program did not link");
    {
        DirectTables tables;
        GLuint texture, framebuffer, vertexArray;
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, GL_RGBA16F, kWidth, kHeight);
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
        glCreateVertexArrays(1, &vertexArray);
        // A core context draws only with a vertex array bound, even though the shader takes its
        // corners from gl_VertexID and reads no attributes.
        glBindVertexArray(vertexArray);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, GLsizei(kWidth), GLsizei(kHeight));
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        // Colour is mixed by the source alpha, while alpha is added up. Over a target cleared to
        // 0, white with alpha 0.25 leaves 0.25 in all four channels.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        SetDirectUniforms(program, float(kHeight) / float(kWidth), 1.0f);
        const float black[4] = {0, 0, 0, 0};
        for (auto _ : state)
        {
            // The clear belongs to the timed frame. Without it each draw would blend over the last
            // one and the alpha would keep growing.
            glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, black);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            glFinish();
        }
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
    glDeleteProgram(program);
    // An item is one pixel, 2073600 a frame.
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_PlainGlFractalNoise1080p)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_PlainGlFractalNoiseVolume128(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    // True adds the geometry stage, which the layered draw needs to reach more than the first
    // slice.
    const GLuint program = DirectNoiseProgram(true);
    if (!program)
        return state.SkipWithError("program did not link");
    {
        DirectTables tables;
        GLuint texture, framebuffer, vertexArray;
        glCreateTextures(GL_TEXTURE_3D, 1, &texture);
        glTextureStorage3D(texture, 1, GL_RGBA16F, kVolumeSide, kVolumeSide, kVolumeSide);
        glCreateFramebuffers(1, &framebuffer);
        // Attaching the whole texture instead of one layer makes the framebuffer layered, so that
        // gl_Layer can choose the slice.
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
        glCreateVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, GLsizei(kVolumeSide), GLsizei(kVolumeSide));
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        // A cube has equal sides, so both aspects are 1.
        SetDirectUniforms(program, 1.0f, 1.0f);
        // Has to follow SetDirectUniforms, which makes the program current. The step between
        // slices is 1/128, or 0.0078125.
        glUniform1f(0, 1.0f / float(kVolumeSide));
        for (auto _ : state)
        {
            // 128 instances of three vertices each fill the 128 slices with one call.
            glDrawArraysInstanced(GL_TRIANGLES, 0, 3, GLsizei(kVolumeSide));
            glFinish();
        }
        // The GL objects are deleted by hand while the context is open. The tables follow at the
        // end of the scope, and the program after them.
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
    glDeleteProgram(program);
    // An item is one voxel, 2097152 a frame, the same unit as in the engine's volume run, so the
    // two rates can be compared directly.
    state.SetItemsProcessed(state.iterations() * int64_t(kVolumeSide) * kVolumeSide * kVolumeSide);
}
BENCHMARK(BM_PlainGlFractalNoiseVolume128)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

} // namespace
