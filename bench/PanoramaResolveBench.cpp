// The VR 360 camera's resolve at 1920 x 1080 from six 512 x 512 faces (the
// camera's whole step: the face and depth copies from the atlas into cube
// maps, then the equirectangular pass with sixteen colour and sixteen depth
// look-ups a pixel, and the swap into the layer) against a plain GL program
// doing the same: copies of the six faces into cube maps, then a
// full-screen pass sampling them the same way, with the same motion
// arithmetic. The engine half counts the GL objects a warm frame creates.
#include "BenchRenderDevice.h"
#include "DirectGl.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Cameras/PanoramaCameraNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint32_t kFace = 512;

void WaitForGpu(D3D11::RenderDevice& device)
{
    device.GetContext()->Flush();
    glFinish();
}

void BM_Panorama360Resolve1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GL device");
        return;
    }
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
    ctx.m_renderManager = &manager;
    ctx.m_currentRenderLayer = &layer;
    ctx.m_outputWidth = kWidth;
    ctx.m_outputHeight = kHeight;
    Fwd::PanoramaCameraNode camera;
    camera.m_cubeFaceResolution = int32_t(kFace);
    // One frame's atlas as the render layer leaves it, resolved and handed
    // back as the layer does at the end of its frame.
    auto frame = [&] {
        layer.m_compositionBuffer = cache.LeaseRenderTarget(4 * kFace, 2 * kFace, Format::R16G16B16A16_Float, 1);
        layer.m_depthStencil = cache.LeaseDepthStencil(4 * kFace, 2 * kFace, Format::D24_Unorm_S8_Uint, 1);
        camera.ResolveOutput(ctx, 0);
        layer.ReleaseTargets();
        WaitForGpu(*setup.renderDevice);
    };
    // The effect compiles and the cache fills on the first frames.
    frame();
    frame();
    if (!camera.GetResolveShader())
    {
        state.SkipWithError("the resolve effect did not compile");
        return;
    }
    const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
    for (auto _ : state)
        frame();
    const uint64_t created = setup.device->GetCreatedObjectCount() - createdBefore;
    state.counters["gl_objects_per_frame"] = double(created) / double(state.iterations());
}
BENCHMARK(BM_Panorama360Resolve1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

constexpr const char* kVertexShader = R"(#version 450
out vec2 uv;
void main()
{
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
    uv = p;
}
)";

constexpr const char* kFragmentShader = R"(#version 450
layout(binding = 0) uniform samplerCube colourCube;
layout(binding = 1) uniform samplerCube depthCube;
in vec2 uv;
layout(location = 0) out vec4 colour;
layout(location = 1) out vec4 motion;
const float kPi = 3.14159265358979;
void main()
{
    float x = 2.0 * uv.x - 1.0, y = 2.0 * uv.y - 1.0;
    float lambda = kPi * x, phi = 0.5 * kPi * y;
    vec3 d = normalize(vec3(-sin(lambda) * cos(phi), cos(lambda) * cos(phi), sin(phi)));
    vec3 c = d.xzy;
    vec3 cx = dFdxCoarse(c), cy = dFdyCoarse(c);
    vec4 sum = vec4(0.0);
    float depth = 1.0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
        {
            vec3 s = c + (-0.5 + 0.25 * i) * cx + (-0.5 + 0.25 * j) * cy;
            sum += textureLod(colourCube, s, 0.0);
            depth = min(depth, textureLod(depthCube, s, 0.0).r);
        }
    // No motion: the moved direction is the direction itself.
    vec3 moved = d;
    float lambdaMoved = atan(-moved.x, moved.y);
    float phiMoved = 0.5 * kPi - acos(clamp(moved.z, -1.0, 1.0));
    colour = sum / 16.0;
    motion = vec4(lambdaMoved / kPi - x, 2.0 * phiMoved / kPi - y, 0.0, 1.0);
    gl_FragDepth = depth;
}
)";

GLuint Texture(GLenum target, GLenum format, GLsizei width, GLsizei height, GLenum filter)
{
    GLuint texture = 0;
    glCreateTextures(target, 1, &texture);
    glTextureStorage2D(texture, 1, format, width, height);
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, filter);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, filter);
    glTextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

void BM_PlainCubeSampling1080p(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const GLuint program = Bench::GlslProgram(kVertexShader, kFragmentShader);
    if (!program)
    {
        state.SkipWithError("the plain program did not link");
        return;
    }
    // The atlas as floats, its depth already in a float texture (a plain
    // program may keep it so; the engine reads the layer's depth-stencil).
    const GLuint atlas = Texture(GL_TEXTURE_2D, GL_RGBA16F, 4 * kFace, 2 * kFace, GL_NEAREST);
    const GLuint atlasDepth = Texture(GL_TEXTURE_2D, GL_R32F, 4 * kFace, 2 * kFace, GL_NEAREST);
    const GLuint cube = Texture(GL_TEXTURE_CUBE_MAP, GL_RGBA16F, kFace, kFace, GL_LINEAR);
    const GLuint depthCube = Texture(GL_TEXTURE_CUBE_MAP, GL_R32F, kFace, kFace, GL_NEAREST);
    const GLuint output = Texture(GL_TEXTURE_2D, GL_RGBA16F, kWidth, kHeight, GL_NEAREST);
    GLuint depth = 0, framebuffer = 0, vertexArray = 0;
    glCreateRenderbuffers(1, &depth);
    glNamedRenderbufferStorage(depth, GL_DEPTH24_STENCIL8, kWidth, kHeight);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, output, 0);
    glNamedFramebufferRenderbuffer(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    glCreateVertexArrays(1, &vertexArray);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glUseProgram(program);
    glBindVertexArray(vertexArray);
    glBindTextureUnit(0, cube);
    glBindTextureUnit(1, depthCube);
    for (auto _ : state)
    {
        glClearDepth(1.0);
        glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        for (GLint face = 0; face < 6; ++face)
        {
            const GLint x = (face % 4) * GLint(kFace), y = (face / 4) * GLint(kFace);
            glCopyImageSubData(atlas, GL_TEXTURE_2D, 0, x, y, 0, cube, GL_TEXTURE_CUBE_MAP, 0, 0, 0, face, kFace,
                               kFace, 1);
            glCopyImageSubData(atlasDepth, GL_TEXTURE_2D, 0, x, y, 0, depthCube, GL_TEXTURE_CUBE_MAP, 0, 0, 0, face,
                               kFace, kFace, 1);
        }
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glFinish();
    }
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &depth);
    const GLuint textures[5] = {atlas, atlasDepth, cube, depthCube, output};
    glDeleteTextures(5, textures);
    glDeleteProgram(program);
}
BENCHMARK(BM_PlainCubeSampling1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
