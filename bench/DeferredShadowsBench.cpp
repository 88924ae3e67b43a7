// One PCF spot light's shadow at 1280 x 720: its 1024 depth map (one
// occluding quad) and its tile evaluation into the layer's tile shadow
// buffer. The engine half runs the deferred renderer's own steps: the depth
// pass, the min-max pyramid, the visible-tile pass, the five-tap comparison
// of every reached tile and the two blur passes. Beside it a plain GL
// program renders the same depth-only pass and one full-screen comparison
// pass (the same five taps) over the same G-buffer depth; its second form
// adds what the engine's evaluation also does, the eye-distance target and
// the two seven-tap depth-aware blur passes, so the engine's own overhead
// shows apart from the work its shadow steps ask for. Each iteration
// waits for the device; beside the wall time, the mean of timer queries
// around one frame's work is reported as gpu_ms (on the software
// rasteriser the queries are unreliable, so the wall time is the measure).
//
// The other benchmark reports the memory a shadowed frame holds in the
// render-target cache while the light renders and after the frame gave it
// back.

#include "BenchRenderDevice.h"
#include "DirectGl.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/DeferredShadowsCaster.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Objects/LightNode.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace Halvenmark;
using Fwd::Test::F3;
using Fwd::Test::GBuffer;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr uint32_t kMapSize = 1024;
const F3 kOccluder[4] = {{-0.5f, -0.5f, 2.5f}, {0.5f, -0.5f, 2.5f}, {-0.5f, 0.5f, 2.5f}, {0.5f, 0.5f, 2.5f}};

const GBuffer& SharedGBuffer()
{
    static const GBuffer g = Fwd::Test::MakeGBuffer(kWidth, kHeight, 1);
    return g;
}

// A spot light just behind the camera's near plane shining down +z over
// the whole G-buffer.
Scenegraph::LightDescription Spot(Scenegraph::LightNode* node)
{
    Scenegraph::LightDescription light;
    light.m_lightType = 2;
    light.m_shadowed = 1;
    light.m_lightNode = node;
    light.m_owner = node;
    light.m_position = Core::Vector3(0.0f, 0.0f, 1.0f);
    light.m_direction = Core::Vector3(0.0f, 0.0f, 1.0f);
    light.m_attenuation = 15.0f;
    light.m_innerAttenuation = 14.0f;
    light.m_coneAngle = 2.0f;
    light.m_innerConeAngle = 1.8f;
    light.m_farDistance = 20.0f;
    light.m_zBias = 0.01f;
    light.m_shadowMapSize = kMapSize;
    light.m_view.LookAt(Core::Vector3(0.0f, 0.0f, 2.0f), light.m_position, Core::Vector3(0.0f, 1.0f, 0.0f));
    Core::MatrixInverse(light.m_transform, nullptr, light.m_view);
    Core::MatrixPerspectiveFov(light.m_projection, light.m_coneAngle, 1.0f, 0.01f, light.m_farDistance);
    light.m_viewProjection = light.m_view * light.m_projection;
    return light;
}

// Nanoseconds of GPU time between the two calls.
class GpuTimer
{
public:
    GpuTimer() { glGenQueries(1, &m_query); }
    ~GpuTimer() { glDeleteQueries(1, &m_query); }
    void Begin() { glBeginQuery(GL_TIME_ELAPSED, m_query); }
    double EndSeconds()
    {
        glEndQuery(GL_TIME_ELAPSED);
        GLuint64 nanoseconds = 0;
        glGetQueryObjectui64v(m_query, GL_QUERY_RESULT, &nanoseconds);
        return double(nanoseconds) * 1e-9;
    }

private:
    GLuint m_query = 0;
};

// The engine's deferred renderer with a layer over the shared G-buffer and
// a caster quad in the frame's opaque list.
struct EngineScene
{
    Fwd::RenderManager manager;
    Fwd::DeferredRenderer* renderer = nullptr;
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
    Scenegraph::LightNode node;
    Core::Ref<Fwd::BaseShader> fill;
    Core::Ref<Fwd::BaseShader> caster;
    std::unique_ptr<Fwd::Test::CasterQuad> quad;

    bool Open(Bench::RenderDeviceSetup& setup)
    {
        renderer = manager.GetDeferredRenderer();
        renderer->EnsureResources();
        renderer->m_lightingShader = renderer->m_defaultLightingShader;
        renderer->m_shadowsShader = renderer->m_defaultShadowsShader;
        fill = Core::MakeRefAdopted(new Fwd::BaseShader());
        caster = Core::MakeRefAdopted(new Fwd::BaseShader());
        if (!fill->CreateFromMemory("GBufferFill.fx", Fwd::Test::kGBufferFillEffect,
                                    std::strlen(Fwd::Test::kGBufferFillEffect), nullptr, nullptr, 0) ||
            !caster->CreateFromMemory("ShadowCaster.fx", Fwd::Test::kCasterEffect,
                                      std::strlen(Fwd::Test::kCasterEffect), nullptr, nullptr, 0))
            return false;
        ctx.m_renderManager = &manager;
        ctx.m_projection = Fwd::Test::Projection();
        ctx.UpdateViewProjection();
        layer.m_deferred = true;
        layer.m_lightingEnabled = true;
        manager.m_renderLayers.Add(&layer);
        if (!Fwd::Test::FillGBuffer(SharedGBuffer(), layer, *fill, *setup.renderDevice))
            return false;
        renderer->GenerateTileMSAAList(ctx, &layer);
        layer.BindBuffers(ctx, renderer->m_lightingShader);
        quad = std::make_unique<Fwd::Test::CasterQuad>(caster.Get(), kOccluder);
        manager.m_opaqueElements.Add(quad.get());
        return true;
    }

    // One frame of the light's shadow work; the tile buffer goes back to
    // the cache, the light's maps stay until ReleaseLightResources.
    bool RenderShadow()
    {
        renderer->m_shadowLights.Clear();
        Fwd::DeferredRenderer::LightEntry entry;
        entry.m_light = Spot(&node);
        renderer->m_shadowLights.Add(entry);
        renderer->RenderLightShadow(renderer->m_shadowLights[0], ctx, &manager);
        D3D11::TextureLease depth;
        const D3D11::TextureLease tiles =
            renderer->EvaluateShadowTiles(&depth, ctx, &manager, &layer, renderer->m_shadowLights, 0);
        return tiles != nullptr;
    }

    ~EngineScene()
    {
        renderer->ReleaseLightResources();
        renderer->m_shadowLights.Clear();
        manager.m_opaqueElements.Clear();
        manager.m_renderLayers.Clear();
        layer.ReleaseTargets();
        layer.ReleaseFrameResources();
    }
};

void BM_EnginePcfSpotShadow(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GL device");
        return;
    }
    EngineScene scene;
    if (!scene.Open(setup) || !scene.RenderShadow())
    {
        state.SkipWithError("the shadow steps did not run");
        return;
    }
    scene.renderer->ReleaseLightResources();
    GpuTimer timer;
    double gpuSeconds = 0.0;
    for (auto _ : state)
    {
        timer.Begin();
        scene.RenderShadow();
        gpuSeconds += timer.EndSeconds();
        scene.renderer->ReleaseLightResources();
        setup.renderDevice->GetContext()->Flush();
        glFinish();
    }
    state.counters["gpu_ms"] = benchmark::Counter(gpuSeconds * 1000.0, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EnginePcfSpotShadow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// What the render-target cache holds while the light renders and once the
// frame handed everything back (the entries stay in the cache, idle, for
// the next frame's reuse).
void BM_EngineShadowCacheMemory(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GL device");
        return;
    }
    EngineScene scene;
    if (!scene.Open(setup))
    {
        state.SkipWithError("no scene");
        return;
    }
    D3D11::RenderTargetCache* cache = D3D11::g_renderDevice->m_renderTargetCache.Get();
    auto lockedBytes = [cache]() {
        uint64_t bytes = 0;
        for (D3D11::RenderTargetCache::CacheEntryList* pool :
             {&cache->m_renderTargets, &cache->m_depthStencils, &cache->m_textures, &cache->m_textureArrays,
              &cache->m_depthTextureArrays, &cache->m_structuredBuffers, &cache->m_volumeTextures})
            for (int32_t i = 0; i < pool->GetCount(); ++i)
                if ((*pool)[i]->IsLocked())
                    bytes += (*pool)[i]->bytes;
        return bytes;
    };
    const uint64_t before = lockedBytes();
    uint64_t during = 0;
    uint64_t after = 0;
    for (auto _ : state)
    {
        scene.RenderShadow();
        during = lockedBytes() - before;
        scene.renderer->ReleaseLightResources();
        after = lockedBytes() - before;
    }
    state.counters["held_while_rendering_MiB"] = double(during) / (1024.0 * 1024.0);
    state.counters["held_after_frame_MiB"] = double(after) / (1024.0 * 1024.0);
}
BENCHMARK(BM_EngineShadowCacheMemory)->Iterations(4);

// ---- the plain GL program ------------------------------------------------------------

const char kDepthVertexShader[] = R"(#version 450
layout(location = 0) uniform mat4 viewProjection;
layout(location = 4) uniform vec4 corners[4];
void main()
{
    const int quad[6] = int[6](0, 1, 2, 2, 1, 3);
    gl_Position = corners[quad[gl_VertexID]] * viewProjection;
}
)";

const char kDepthFragmentShader[] = R"(#version 450
void main() {}
)";

const char kCompareVertexShader[] = R"(#version 450
void main()
{
    vec2 uv = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The same five taps with weights 4, 1, 1, 1, 1 as the tile evaluation.
const char kCompareFragmentShader[] = R"(#version 450
layout(binding = 0) uniform sampler2D depthTexture;
layout(binding = 1) uniform sampler2D shadowMap;
layout(location = 0) uniform mat4 inverseViewProjection;
layout(location = 4) uniform mat4 shadowMatrix;
layout(location = 8) uniform vec2 inverseSize;
out vec4 result;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    float depth = texelFetch(depthTexture, p, 0).r;
    if (depth >= 1.0)
        discard;
    vec2 uv = (vec2(p) + 0.5) * inverseSize;
    vec4 world = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0) * inverseViewProjection;
    vec4 t = vec4(world.xyz / world.w, 1.0) * shadowMatrix;
    vec3 uvz = t.xyz / t.w;
    float lit = 0.0;
    const ivec2 offsets[5] = ivec2[5](ivec2(0, 0), ivec2(1, 0), ivec2(-1, 0), ivec2(0, 1), ivec2(0, -1));
    const float weights[5] = float[5](4.0, 1.0, 1.0, 1.0, 1.0);
    ivec2 size = textureSize(shadowMap, 0);
    for (int k = 0; k < 5; ++k)
    {
        ivec2 q = clamp(ivec2(uvz.xy * vec2(size)) + offsets[k], ivec2(0), size - 1);
        lit += uvz.z - 0.00002 <= texelFetch(shadowMap, q, 0).r ? weights[k] : 0.0;
    }
    result = vec4(lit / 8.0);
}
)";

// The same comparison writing the eye distance beside the factor, for the
// depth-aware blur that follows it.
const char kCompareWithDistanceFragmentShader[] = R"(#version 450
layout(binding = 0) uniform sampler2D depthTexture;
layout(binding = 1) uniform sampler2D shadowMap;
layout(location = 0) uniform mat4 inverseViewProjection;
layout(location = 4) uniform mat4 shadowMatrix;
layout(location = 8) uniform vec2 inverseSize;
layout(location = 9) uniform vec3 eye;
layout(location = 0) out vec4 result;
layout(location = 1) out float eyeDistance;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    float depth = texelFetch(depthTexture, p, 0).r;
    if (depth >= 1.0)
        discard;
    vec2 uv = (vec2(p) + 0.5) * inverseSize;
    vec4 world = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0) * inverseViewProjection;
    vec3 position = world.xyz / world.w;
    vec4 t = vec4(position, 1.0) * shadowMatrix;
    vec3 uvz = t.xyz / t.w;
    float lit = 0.0;
    const ivec2 offsets[5] = ivec2[5](ivec2(0, 0), ivec2(1, 0), ivec2(-1, 0), ivec2(0, 1), ivec2(0, -1));
    const float weights[5] = float[5](4.0, 1.0, 1.0, 1.0, 1.0);
    ivec2 size = textureSize(shadowMap, 0);
    for (int k = 0; k < 5; ++k)
    {
        ivec2 q = clamp(ivec2(uvz.xy * vec2(size)) + offsets[k], ivec2(0), size - 1);
        lit += uvz.z - 0.00002 <= texelFetch(shadowMap, q, 0).r ? weights[k] : 0.0;
    }
    result = vec4(lit / 8.0);
    eyeDistance = length(position - eye);
}
)";

// The engine's blur: seven taps along one axis, neighbours of another
// surface (eye distance more than a tenth apart) left out.
const char kBlurFragmentShader[] = R"(#version 450
layout(binding = 0) uniform sampler2D shadow;
layout(binding = 1) uniform sampler2D eyeDistance;
layout(location = 0) uniform ivec2 step;
out vec4 result;
void main()
{
    const float weights[7] = float[7](1.0 / 22.0, 2.0 / 22.0, 4.0 / 22.0, 8.0 / 22.0, 4.0 / 22.0, 2.0 / 22.0,
                                      1.0 / 22.0);
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 size = textureSize(shadow, 0);
    float centre = texelFetch(eyeDistance, p, 0).r;
    if (!(centre < 60000.0))
    {
        result = texelFetch(shadow, p, 0);
        return;
    }
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int k = 0; k < 7; ++k)
    {
        ivec2 q = clamp(p + step * (k - 3), ivec2(0), size - 1);
        float weight = abs(texelFetch(eyeDistance, q, 0).r - centre) <= 0.1 * centre ? weights[k] : 0.0;
        sum += texelFetch(shadow, q, 0) * weight;
        total += weight;
    }
    result = sum / max(total, 1e-6);
}
)";

// state.range(0) = 1 adds the eye-distance target and the two blur passes.
void BM_PlainPcfSpotShadow(benchmark::State& state)
{
    const bool blurred = state.range(0) != 0;
    const GBuffer& g = SharedGBuffer();
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const GLuint depthProgram = Bench::GlslProgram(kDepthVertexShader, kDepthFragmentShader);
    const GLuint compareProgram = Bench::GlslProgram(
        kCompareVertexShader, blurred ? kCompareWithDistanceFragmentShader : kCompareFragmentShader);
    const GLuint blurProgram = blurred ? Bench::GlslProgram(kCompareVertexShader, kBlurFragmentShader) : 0;
    if (!depthProgram || !compareProgram || (blurred && !blurProgram))
    {
        state.SkipWithError("the plain programs did not link");
        return;
    }
    std::vector<float> depths(size_t(kWidth) * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            depths[size_t(y) * kWidth + x] = g.At(x, y, 0)[12];
    GLuint textures[6] = {};
    glCreateTextures(GL_TEXTURE_2D, 6, textures);
    const GLuint depthTexture = textures[0], shadowMap = textures[1], output = textures[2];
    const GLuint distance = textures[3], blurX = textures[4], blurY = textures[5];
    glTextureStorage2D(depthTexture, 1, GL_R32F, kWidth, kHeight);
    glTextureSubImage2D(depthTexture, 0, 0, 0, kWidth, kHeight, GL_RED, GL_FLOAT, depths.data());
    glTextureStorage2D(shadowMap, 1, GL_DEPTH_COMPONENT32F, kMapSize, kMapSize);
    // The engine's tile buffer and blur targets are four bytes a pixel.
    glTextureStorage2D(output, 1, blurred ? GL_RGBA8 : GL_R8, kWidth, kHeight);
    glTextureStorage2D(distance, 1, GL_R16F, kWidth, kHeight);
    glTextureStorage2D(blurX, 1, GL_RGBA8, kWidth, kHeight);
    glTextureStorage2D(blurY, 1, GL_RGBA8, kWidth, kHeight);
    GLuint framebuffers[4] = {};
    glCreateFramebuffers(4, framebuffers);
    glNamedFramebufferTexture(framebuffers[0], GL_DEPTH_ATTACHMENT, shadowMap, 0);
    glNamedFramebufferDrawBuffer(framebuffers[0], GL_NONE);
    glNamedFramebufferTexture(framebuffers[1], GL_COLOR_ATTACHMENT0, output, 0);
    if (blurred)
    {
        glNamedFramebufferTexture(framebuffers[1], GL_COLOR_ATTACHMENT1, distance, 0);
        const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glNamedFramebufferDrawBuffers(framebuffers[1], 2, both);
    }
    glNamedFramebufferTexture(framebuffers[2], GL_COLOR_ATTACHMENT0, blurX, 0);
    glNamedFramebufferTexture(framebuffers[3], GL_COLOR_ATTACHMENT0, blurY, 0);
    const float cleared[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float farAway[4] = {65504.0f, 0.0f, 0.0f, 0.0f};
    GLuint vertexArray = 0;
    glCreateVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);

    Scenegraph::LightNode node;
    const Scenegraph::LightDescription light = Spot(&node);
    Fwd::RenderContext ctx;
    ctx.m_projection = Fwd::Test::Projection();
    ctx.UpdateViewProjection();
    const Core::Matrix shadowMatrix = Fwd::DeferredRenderer::BuildShadowMatrix(
        light.m_view, light.m_projection, kMapSize, Fwd::DeferredRenderer::ComputeShadowDepthBias({}, light));
    float corners[16];
    for (int i = 0; i < 4; ++i)
    {
        corners[i * 4] = kOccluder[i].x;
        corners[i * 4 + 1] = kOccluder[i].y;
        corners[i * 4 + 2] = kOccluder[i].z;
        corners[i * 4 + 3] = 1.0f;
    }
    GpuTimer timer;
    double gpuSeconds = 0.0;
    for (auto _ : state)
    {
        timer.Begin();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
        glViewport(0, 0, kMapSize, kMapSize);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        const float one = 1.0f;
        glClearBufferfv(GL_DEPTH, 0, &one);
        glUseProgram(depthProgram);
        // Row vectors times the matrix: the transpose of GL's column form.
        glUniformMatrix4fv(0, 1, GL_TRUE, &light.m_viewProjection.m[0][0]);
        glUniform4fv(4, 4, corners);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glDisable(GL_DEPTH_TEST);

        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[1]);
        glViewport(0, 0, kWidth, kHeight);
        if (blurred)
        {
            glClearBufferfv(GL_COLOR, 0, cleared);
            glClearBufferfv(GL_COLOR, 1, farAway);
        }
        glUseProgram(compareProgram);
        glBindTextureUnit(0, depthTexture);
        glBindTextureUnit(1, shadowMap);
        glUniformMatrix4fv(0, 1, GL_TRUE, &ctx.m_inverseViewProjection.m[0][0]);
        glUniformMatrix4fv(4, 1, GL_TRUE, &shadowMatrix.m[0][0]);
        glUniform2f(8, 1.0f / kWidth, 1.0f / kHeight);
        if (blurred)
            glUniform3f(9, ctx.m_cameraPosition.x, ctx.m_cameraPosition.y, ctx.m_cameraPosition.z);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        if (blurred)
        {
            glUseProgram(blurProgram);
            glBindTextureUnit(1, distance);
            const GLuint sources[2] = {output, blurX};
            for (int axis = 0; axis < 2; ++axis)
            {
                glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[2 + axis]);
                glBindTextureUnit(0, sources[axis]);
                glUniform2i(0, axis == 0 ? 1 : 0, axis == 0 ? 0 : 1);
                glDrawArrays(GL_TRIANGLES, 0, 3);
            }
        }
        gpuSeconds += timer.EndSeconds();
        glFinish();
    }
    state.counters["gpu_ms"] = benchmark::Counter(gpuSeconds * 1000.0, benchmark::Counter::kAvgIterations);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(4, framebuffers);
    glDeleteTextures(6, textures);
    glDeleteProgram(depthProgram);
    glDeleteProgram(compareProgram);
    if (blurProgram)
        glDeleteProgram(blurProgram);
}
BENCHMARK(BM_PlainPcfSpotShadow)->ArgName("blurred")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace
