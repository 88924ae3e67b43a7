// The blob renderer over a system of 262,144 live particles at 640 x 360:
// per frame the depth sort, the gathering of the sprites in draw order, the
// splat into colour, depth and normal buffers, the two 13 x 13 blurs and the
// composite; beside a plain GL
// program running the splat, the blurs and the composite with the same
// formulas, blends and target formats on targets made once (it does not
// sort: the splat's accumulation does not need the order to be correct
// for blobs of one colour, so the peer is the thinner of the two). Each
// iteration ends by reading back one word, so the time includes the GPU's
// work. Counter: the render-target cache entries made after the third
// frame.

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "ParticleBenchScenes.h"
#include "PlainGlLineConnection.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Renderers/ParticleGPUBlobRenderNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/RenderContext.h"

namespace {

using namespace Halvenmark;

// Both halves size their buffers, draw and count items by this one number, so their items per
// second can be compared directly.
constexpr uint32_t kCapacity = 1u << 18;
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
// Material size 1 x 0.1 x 0.1: blobs of radius 0.01 in clip units, about
// 3 x 2 pixels.
constexpr float kParticleSize = 0.1f;

// Start positions for both halves. Particle i takes seeds 3i, 3i + 1 and 3i + 2, so particle 2
// uses 6, 7 and 8 and no seed serves twice. A random value of 0.5 lands at x = 0. The fourth float
// is the life, and it has to be above zero, because the peer's geometry shader drops a particle
// without it.
std::vector<float> Positions()
{
    std::vector<float> words(size_t(kCapacity) * 4);
    for (uint32_t i = 0; i < kCapacity; ++i)
    {
        words[4 * i + 0] = Fwd::ShaderStructures::NormalisedRand(int32_t(i * 3)) * 1.8f - 0.9f;
        words[4 * i + 1] = Fwd::ShaderStructures::NormalisedRand(int32_t(i * 3 + 1)) * 1.8f - 0.9f;
        words[4 * i + 2] = Fwd::ShaderStructures::NormalisedRand(int32_t(i * 3 + 2)) * 5.0f;
        words[4 * i + 3] = 1000.0f;
    }
    return words;
}

// Fills a particle set by hand instead of simulating one, runs three untimed frames and then times
// the rest. Any setup step or frame that fails skips the benchmark with an error, so no time is
// reported for work that was not done.
void BM_BlobRenderer(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    Fwd::ParticleBufferSet set;
    if (!set.Create(kCapacity))
    {
        state.SkipWithError("buffers not made");
        return;
    }
    const std::vector<float> positions = Positions();
    std::vector<float> velocities(size_t(kCapacity) * 4, 0.0f);
    for (uint32_t i = 0; i < kCapacity; ++i)
        velocities[4 * i + 3] = 2000.0f;
    // Two words a particle: PackHalf4 turns four floats into four 16-bit halves, 8 bytes, so
    // particle i starts at word 2i.
    std::vector<uint32_t> shaded(size_t(kCapacity) * 2);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (uint32_t i = 0; i < kCapacity; ++i)
        Fwd::ShaderStructures::PackHalf4(white, &shaded[2 * i]);
    // With no box given, an update covers the whole buffer, so each vector must hold a value for
    // every particle up to kCapacity; the positions come to 262,144 x 16 = 4,194,304 bytes.
    setup.context->UpdateSubresource(set.m_positionLife->m_buffer.Get(), 0, nullptr, positions.data(), 0, 0);
    setup.context->UpdateSubresource(set.m_velocityTime->m_buffer.Get(), 0, nullptr, velocities.data(), 0, 0);
    setup.context->UpdateSubresource(set.m_shadedColour->m_buffer.Get(), 0, nullptr, shaded.data(), 0, 0);
    set.UploadMaterials();
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
    if (!staging->CreateStaging(1, 4) || !target->Create(kWidth, kHeight, Platform::Gpu::Format::R8G8B8A8_Unorm, 1))
    {
        state.SkipWithError("buffers not made");
        return;
    }
    D3D11::RenderTarget* targets[] = {target.Get()};
    // Pushed once for all the frames, so the push is not part of the measured time.
    setup.renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false);

    Fwd::ParticleGPUBlobRenderNode renderer;
    // Size, cutoff and alpha scale have to match the peer's radius, cutoff and alphaScale
    // uniforms. Change one side alone and the two halves no longer draw the same blobs.
    renderer.m_particleSize.m_currentValue = kParticleSize;
    renderer.m_blobCutoff.m_currentValue = 0.3f;
    renderer.m_alphaScale.m_currentValue = 1.0f;
    Fwd::RenderContext ctx;
    ctx.m_outputWidth = kWidth;
    ctx.m_outputHeight = kHeight;
    ctx.m_view.SetIdentity();
    // A view 2 wide and 2 high maps x and y from -1 to 1 straight to clip space, so sizes in the
    // scene are also sizes in clip units. The peer's matrix must describe the same camera.
    ctx.m_projection.SetOrthographic(2.0f, 2.0f, -10.0f, 10.0f);
    ctx.UpdateViewProjection();
    ctx.m_worldMatrix.SetIdentity();
    ctx.UpdateWorldMatrices();
    // One whole frame, in the order the renderer's passes depend on: preparation from the particle
    // set, the post-lighting pass, then the main pass. A missing sorted list or colour target
    // counts as failure, so a renderer that skipped its work is not timed as a fast one.
    auto frame = [&]() -> bool {
        renderer.PrepareRenderStage1(ctx, &set);
        renderer.PostLightingRender(ctx, nullptr);
        renderer.Render(ctx, Fwd::ParticleGPURenderNode::kMainPass);
        D3D11::StructuredBuffer* sorted = renderer.GetDepthSorter().GetSortedIndexBuffer();
        if (!sorted || !renderer.GetColourTarget())
            return false;
        // The copied word is never looked at. The sorted list is just a buffer at hand, and since
        // the copy is queued after the main pass, waiting for it waits for that pass too.
        Bench::WaitForGpu(sorted->m_buffer.Get(), staging->m_buffer.Get());
        return true;
    };
    // Work done only on first use, such as making targets, falls into these frames and stays out
    // of the timing.
    for (int i = 0; i < 3; ++i)
        if (!frame())
        {
            state.SkipWithError("frame failed");
            return;
        }
    // The baseline for the counter. A renderer that reuses its targets ends at 0; one that added
    // an entry each frame would show 100 after 100 iterations.
    const int32_t entriesAfterFrame3 = cache.m_renderTargets.GetCount() + cache.m_structuredBuffers.GetCount();
    for (auto _ : state)
    {
        if (!frame())
        {
            state.SkipWithError("frame failed");
            return;
        }
    }
    state.counters["entries_made_after_frame3"] =
        cache.m_renderTargets.GetCount() + cache.m_structuredBuffers.GetCount() - entriesAfterFrame3;
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
    // The device is shared with the program's other benchmarks, so the stack is put back as it was
    // found.
    setup.renderDevice->m_renderTargetStack.Pop();
    renderer.ReleaseTargets();
}
// Wall-clock time is used because the thread mostly waits for the GPU, which CPU time would hardly
// show.
BENCHMARK(BM_BlobRenderer)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

const char* const kSplatVertex = R"(#version 450
layout(std430, binding = 0) readonly buffer Positions { vec4 positions[]; };
out vec4 centre;
void main() { centre = positions[gl_VertexID]; }
)";

// Turns each point into a square of side 2 x radius, as a strip running (-1,-1), (1,-1), (-1,1),
// (1,1). Writing the tests as !(x > limit) also rejects NaN. `corner` carries the place in the
// square from 0 to 1, the centre's z and the radius.
const char* const kSplatGeometry = R"(#version 450
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
in vec4 centre[];
uniform mat4 projection;
uniform float radius;
out vec4 corner;
void main()
{
    if (!(centre[0].w > 0.0) || !(radius > 1e-5))
        return;
    for (int k = 0; k < 4; ++k)
    {
        vec2 unit = vec2((k & 1) != 0 ? 1.0 : -1.0, (k & 2) != 0 ? 1.0 : -1.0);
        vec4 p = projection * vec4(centre[0].xyz + vec3(unit * radius, 0.0), 1.0);
        p.z -= 0.0001 * p.w;
        gl_Position = p;
        corner = vec4(unit * 0.5 + 0.5, centre[0].z, radius);
        EmitVertex();
    }
}
)";

const char* const kSplatFragment = R"(#version 450
in vec4 corner;
layout(location = 0) out vec4 colour;
layout(location = 1) out vec4 depth;
layout(location = 2) out vec4 normal;
void main()
{
    vec2 p = corner.xy * 2.0 - 1.0;
    float q = dot(p, p);
    float weight = max(1.0 - q, 0.0);
    if (weight < 1e-5)
        discard;
    float a = clamp(weight, 0.0, 1.0);
    colour = vec4(1.0, 1.0, 1.0, a);
    depth = vec4(corner.z + 0.707 * corner.w * sqrt(max(1.0 - 0.707 * q, 0.0)));
    normal = vec4(normalize(vec3(p, 1.0)), a);
}
)";

// Vertices 0 to 2 are (-1,-1), (3,-1) and (-1,3), one triangle that covers the screen. Drawn as a
// strip of four, the second triangle touches the screen only at its corner (1,1), so no pixel is
// shaded twice, which matters when the composite blends.
const char* const kQuadVertex = R"(#version 450
void main()
{
    vec2 p = vec2((gl_VertexID & 1) != 0 ? 3.0 : -1.0, (gl_VertexID & 2) != 0 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Weights fall with distance and with the difference in depth. At cutoff 0.3 a gap of 5 still
// keeps exp(-0.0225), about 0.98, while the cleared depth of 1000 beside a blob gives practically
// 0, so the background does not bleed into blobs. Texels outside the image are skipped, and
// dividing by the weights actually used makes up for them.
const char* const kBlurDepthFragment = R"(#version 450
layout(binding = 0) uniform sampler2D source;
uniform float cutoff;
out vec4 result;
void main()
{
    ivec2 centre = ivec2(gl_FragCoord.xy);
    ivec2 size = textureSize(source, 0);
    float c = texelFetch(source, centre, 0).x;
    float sum = 0.0, weights = 0.0;
    for (int dy = -6; dy <= 6; ++dy)
        for (int dx = -6; dx <= 6; ++dx)
        {
            ivec2 t = centre + ivec2(dx, dy);
            if (t.x < 0 || t.y < 0 || t.x >= size.x || t.y >= size.y)
                continue;
            float d = texelFetch(source, t, 0).x;
            float e = (d - c) * cutoff * 0.1;
            float w = (1.0 - abs(float(dx)) / 7.0) * (1.0 - abs(float(dy)) / 7.0) * exp(-e * e);
            sum += w * d;
            weights += w;
        }
    result = vec4(weights < 0.001 ? 10000.0 : sum / (weights + 0.0001));
}
)";

// Weighted by coverage in alpha, so cleared texels add nothing, whatever their z. The centre is
// counted before the loop and again within it, giving it twice its alpha as weight. Where nothing
// is covered the result is a normal along z with alpha 0.
const char* const kBlurNormalFragment = R"(#version 450
layout(binding = 0) uniform sampler2D source;
out vec4 result;
void main()
{
    ivec2 centre = ivec2(gl_FragCoord.xy);
    ivec2 size = textureSize(source, 0);
    vec4 c = texelFetch(source, centre, 0);
    vec4 sum = c * c.a;
    float weights = c.a;
    for (int dy = -6; dy <= 6; ++dy)
        for (int dx = -6; dx <= 6; ++dx)
        {
            ivec2 t = centre + ivec2(dx, dy);
            if (t.x < 0 || t.y < 0 || t.x >= size.x || t.y >= size.y)
                continue;
            vec4 n = texelFetch(source, t, 0);
            float w = (1.0 - abs(float(dx)) / 7.0) * (1.0 - abs(float(dy)) / 7.0) * n.a;
            sum += w * n;
            weights += w;
        }
    result = weights < 0.001 ? vec4(0.0, 0.0, 1.0, 0.0) : sum / (weights + 0.0001);
}
)";

// Thin coverage leaves some of the cleared z of 1000 in the normal, hence the limit to 1 before
// normalising. Of the colour buffer only alpha is used: coverage 0.5 with cutoff 0.3 gives opacity
// 0.2, and 0.3 or less gives none. A depth of 5 projects to 0.5 and is written as 0.75.
const char* const kCompositeFragment = R"(#version 450
layout(binding = 0) uniform sampler2D colourBuffer;
layout(binding = 1) uniform sampler2D normalBuffer;
layout(binding = 2) uniform sampler2D depthBuffer;
uniform mat4 projection;
uniform float cutoff;
uniform float alphaScale;
out vec4 result;
void main()
{
    ivec2 t = ivec2(gl_FragCoord.xy);
    vec3 n = texelFetch(normalBuffer, t, 0).xyz;
    n.z = min(n.z, 1.0);
    n = normalize(n);
    n.z = -n.z;
    float s = clamp(normalize(n).y, 0.0, 1.0);
    float d = texelFetch(depthBuffer, t, 0).x;
    vec4 p = projection * vec4(0.0, 0.0, d, 1.0);
    result = vec4(s, s, s, clamp((texelFetch(colourBuffer, t, 0).a - cutoff) * alphaScale, 0.0, 1.0));
    gl_FragDepth = clamp(p.z / p.w * 0.5 + 0.5, 0.0, 1.0);
}
)";

// Compile errors are not checked here: a shader that failed to compile makes the link fail, and
// Link reports that.
GLuint Stage(GLenum type, const char* text)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

// A null geometry text leaves that stage out. Shaders deleted while attached live on until the
// program goes, so the caller owns only the program. Returns 0 when linking fails, with the
// program already deleted.
GLuint Link(const char* vertex, const char* geometry, const char* fragment)
{
    const GLuint program = glCreateProgram();
    GLuint stages[3] = {Stage(GL_VERTEX_SHADER, vertex), geometry ? Stage(GL_GEOMETRY_SHADER, geometry) : 0,
                        Stage(GL_FRAGMENT_SHADER, fragment)};
    for (GLuint s : stages)
        if (s)
            glAttachShader(program, s);
    glLinkProgram(program);
    for (GLuint s : stages)
        if (s)
            glDeleteShader(s);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Storage fixed at one level keeps the texture complete under GL's default mipmapped filter, which
// texelFetch needs for defined results.
GLuint Texture(GLenum format, GLsizei width, GLsizei height)
{
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, format, width, height);
    return texture;
}

// A texture's place in the list is the fragment output location it receives. Takes at most three,
// the size of `buffers`. The draw buffers must be named, since a new framebuffer writes to
// attachment 0 only.
GLuint Framebuffer(std::initializer_list<GLuint> textures)
{
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    GLenum buffers[3];
    GLsizei count = 0;
    for (GLuint texture : textures)
    {
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0 + count, texture, 0);
        buffers[count] = GL_COLOR_ATTACHMENT0 + count;
        ++count;
    }
    glNamedFramebufferDrawBuffers(framebuffer, count, buffers);
    return framebuffer;
}

// Makes all programs, targets and uniforms before timing, so a frame is only clears, state
// changes, four draws and the readback.
void BM_PlainGlBlob(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const GLuint splat = Link(kSplatVertex, kSplatGeometry, kSplatFragment);
    const GLuint blurDepth = Link(kQuadVertex, nullptr, kBlurDepthFragment);
    const GLuint blurNormal = Link(kQuadVertex, nullptr, kBlurNormalFragment);
    const GLuint composite = Link(kQuadVertex, nullptr, kCompositeFragment);
    if (!splat || !blurDepth || !blurNormal || !composite)
    {
        state.SkipWithError("programs not linked");
        return;
    }
    const std::vector<float> positions = Positions();
    const GLuint positionBuffer = Bench::StorageBuffer(GLsizeiptr(positions.size() * 4), positions.data());
    // Float formats, because summed alpha can pass 1 and the normal's clear value is 1000; an
    // 8-bit target would clamp both.
    const GLuint colour = Texture(GL_RGBA16F, kWidth, kHeight), normal = Texture(GL_RGBA16F, kWidth, kHeight);
    const GLuint depth = Texture(GL_R32F, kWidth, kHeight);
    const GLuint depthBlurred = Texture(GL_R32F, kWidth, kHeight);
    const GLuint normalBlurred = Texture(GL_RGBA16F, kWidth, kHeight);
    const GLuint output = Texture(GL_RGBA8, kWidth, kHeight);
    // The order has to follow the splat shader's output locations: colour 0, depth 1, normal 2.
    const GLuint splatTargets = Framebuffer({colour, depth, normal});
    const GLuint depthTarget = Framebuffer({depthBlurred});
    const GLuint normalTarget = Framebuffer({normalBlurred});
    const GLuint outputTarget = Framebuffer({output});
    GLuint vertexArray = 0;
    // Holds no attributes, as the shaders work from gl_VertexID, but a core profile refuses to
    // draw without a vertex array bound.
    glCreateVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    // The orthographic camera of the renderer's half, column-major.
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 1};
    const float radius = kParticleSize * 0.1f;
    const float cutoff = 0.3f;
    glProgramUniformMatrix4fv(splat, glGetUniformLocation(splat, "projection"), 1, GL_FALSE, projection);
    glProgramUniform1f(splat, glGetUniformLocation(splat, "radius"), radius);
    glProgramUniform1f(blurDepth, glGetUniformLocation(blurDepth, "cutoff"), cutoff);
    glProgramUniformMatrix4fv(composite, glGetUniformLocation(composite, "projection"), 1, GL_FALSE, projection);
    glProgramUniform1f(composite, glGetUniformLocation(composite, "cutoff"), cutoff);
    glProgramUniform1f(composite, glGetUniformLocation(composite, "alphaScale"), 1.0f);
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);

    auto frame = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, splatTargets);
        // The far value lies behind every particle (z is scaled by 5), so the first blob on a
        // pixel replaces it under the minimum blend. Zero alpha marks a pixel as uncovered.
        const float zero[4] = {0, 0, 0, 0}, far[4] = {1000, 1000, 1000, 1000}, normalClear[4] = {0, 0, 1000, 0};
        glClearNamedFramebufferfv(splatTargets, GL_COLOR, 0, zero);
        glClearNamedFramebufferfv(splatTargets, GL_COLOR, 1, far);
        glClearNamedFramebufferfv(splatTargets, GL_COLOR, 2, normalClear);
        glEnable(GL_BLEND);
        // Colour is blended over while alpha adds up: weights 0.5 and 0.4 leave a coverage of 0.9.
        glBlendFuncSeparatei(0, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        glBlendEquationSeparatei(0, GL_FUNC_ADD, GL_FUNC_ADD);
        glBlendFuncSeparatei(1, GL_ONE, GL_ONE, GL_ONE, GL_ONE);
        // The minimum ignores the blend factors and keeps the nearest surface: 3.5 and then 2.0
        // leave 2.0, in either order.
        glBlendEquationSeparatei(1, GL_MIN, GL_FUNC_ADD);
        glBlendFuncSeparatei(2, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        glBlendEquationSeparatei(2, GL_FUNC_ADD, GL_FUNC_ADD);
        glUseProgram(splat);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, positionBuffer);
        glDrawArrays(GL_POINTS, 0, kCapacity);
        // The blurs must overwrite their targets, which are never cleared; blending would mix in
        // the last frame.
        glDisable(GL_BLEND);

        glBindFramebuffer(GL_FRAMEBUFFER, depthTarget);
        glUseProgram(blurDepth);
        glBindTextureUnit(0, depth);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindFramebuffer(GL_FRAMEBUFFER, normalTarget);
        glUseProgram(blurNormal);
        glBindTextureUnit(0, normal);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

        glBindFramebuffer(GL_FRAMEBUFFER, outputTarget);
        glEnable(GL_BLEND);
        // The calls without an index set every draw buffer and so replace the splat's blends,
        // which is why the splat sets its own again each frame.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBlendEquation(GL_FUNC_ADD);
        glUseProgram(composite);
        // Units follow the shader's bindings: colour 0, normal 1, depth 2. Colour comes straight
        // from the splat, the other two from the blurs.
        glBindTextureUnit(0, colour);
        glBindTextureUnit(1, normalBlurred);
        glBindTextureUnit(2, depthBlurred);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisable(GL_BLEND);
        uint32_t texel = 0;
        // Reading a single texel, 4 bytes, into CPU memory cannot return before the composite has
        // finished, so it plays the part WaitForGpu has in the other half.
        glGetTextureSubImage(output, 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, &texel);
        benchmark::DoNotOptimize(texel);
    };
    // The same three untimed frames as the renderer's half, to start the timing from a like state.
    for (int i = 0; i < 3; ++i)
        frame();
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (GLuint framebuffer : {splatTargets, depthTarget, normalTarget, outputTarget})
        glDeleteFramebuffers(1, &framebuffer);
    for (GLuint texture : {colour, normal, depth, depthBlurred, normalBlurred, output})
        glDeleteTextures(1, &texture);
    for (GLuint program : {splat, blurDepth, blurNormal, composite})
        glDeleteProgram(program);
    glDeleteBuffers(1, &positionBuffer);
    glDeleteVertexArrays(1, &vertexArray);
}
BENCHMARK(BM_PlainGlBlob)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
