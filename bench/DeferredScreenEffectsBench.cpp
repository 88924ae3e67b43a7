// One 1280 x 720 deferred frame through the screen effects that follow the
// G-buffer: HDAO darkens the lighting samples of every tile, then fog
// scattering replaces the composited image with its fogged copy. The
// G-buffer, its tile lists and a composited image are made once; each frame
// runs the nodes over them. Beside it a plain GL program runs the same
// passes, with the same ring of taps and the same fog, on resources it
// makes once. The engine side counts what the render-target cache holds and
// the heap blocks allocated after the third frame: neither may grow.
//
// The planar environment map and the deferred decal belong in this frame
// beside HDAO (the G-buffer pass's post-jobs at 25000); their places are
// marked in both halves below and stay empty until those nodes are built.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "GBufferPlainTextures.h"
#include "HeapAccounting.h"
#include "PairedDeferredFrames.h"

#include "Base/Ref.h"
#include "Core/Image/FloatToHalf.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/ScreenSpaceLighting/FogScatteringPostProcess.h"
#include "Fwd/ScreenSpaceLighting/HDAONode.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/HalfToFloat.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
// The parts of a frame, in order.
constexpr int kParts = 4;
const char* const kPartNames[kParts] = {"hdao", "planar_envmap", "decal", "fog"};

// The document nodes' defaults.
constexpr float kHdaoIntensity = 1.0f;
constexpr float kHdaoNormalScale = 1.0f;
constexpr float kHdaoRejectRadius = 5.0f;
constexpr float kHdaoAcceptRadius = 0.0f;
constexpr float kHdaoAcceptAngle = 10.0f;
constexpr float kFogColour[4] = {0.6f, 0.6f, 0.6f, 1.0f};
constexpr float kSunColour[4] = {1.0f, 0.8f, 0.5f, 1.0f};
constexpr float kFogDensity = 0.2f;
constexpr float kFogBlend = 0.2f;
constexpr float kSunIntensity = 1.0f;
constexpr float kSunFalloff = 0.5f;
constexpr float kMaxDistance = 300.0f;
constexpr float kMaxFogIntensity = 10.0f;
// The light every lighting sample starts from, on both sides, so that the
// occlusion shows in the means of the two halves' lighting.
constexpr float kLightingSeed[4] = {0.5f, 0.5f, 0.5f, 0.25f};

const Fwd::Test::GBuffer& SharedGBuffer()
{
    static const Fwd::Test::GBuffer g = Fwd::Test::MakeGBuffer(kWidth, kHeight, 1);
    return g;
}

// ---- The engine's frame --------------------------------------------------------------

struct EngineScene
{
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
    Core::Ref<Fwd::BaseShader> fill;
    Fwd::HDAONode hdao;
    Fwd::FogScatteringPostProcess fog;

    EngineScene() = default;
    EngineScene(const EngineScene&) = delete;
    EngineScene& operator=(const EngineScene&) = delete;

    ~EngineScene()
    {
        manager.m_renderLayers.Clear();
        layer.ReleaseTargets();
        layer.ReleaseFrameResources();
    }

    const char* Create(D3D11::RenderDevice& device)
    {
        manager.GetDeferredRenderer()->EnsureResources();
        fill = Core::MakeRefAdopted(new Fwd::BaseShader());
        if (!fill->CreateFromMemory("DeferredScreenEffectsBenchFill.fx", Fwd::Test::kGBufferFillEffect,
                                    std::strlen(Fwd::Test::kGBufferFillEffect), nullptr, nullptr, 0))
            return "the G-buffer fill did not compile";
        ResetCamera();
        layer.m_deferred = true;
        manager.m_renderLayers.Add(&layer);
        if (!Fwd::Test::FillGBuffer(SharedGBuffer(), layer, *fill, device))
            return "no G-buffer";
        manager.GetDeferredRenderer()->GenerateTileMSAAList(ctx, &layer);
        if (!layer.m_lightingMsaaBuffer || !layer.m_tileCountBuffer)
            return "no tile lists";
        SeedLighting(*device.GetContext());
        layer.AllocateTarget(layer.m_compositionBuffer, kWidth, kHeight, Platform::Gpu::Format::R16G16B16A16_Float,
                             1, nullptr);
        if (!layer.m_compositionBuffer)
            return "no composite target";
        layer.m_compositionBuffer->Clear(0.4f, 0.45f, 0.5f, 1.0f);

        hdao.m_intensity.m_currentValue = kHdaoIntensity;
        hdao.m_normalScale.m_currentValue = kHdaoNormalScale;
        hdao.m_rejectRadius.m_currentValue = kHdaoRejectRadius;
        hdao.m_acceptRadius.m_currentValue = kHdaoAcceptRadius;
        hdao.m_acceptAngle.m_currentValue = kHdaoAcceptAngle;
        std::copy(kFogColour, kFogColour + 4, fog.m_fogScatterColour);
        std::copy(kSunColour, kSunColour + 4, fog.m_sunlightColour);
        fog.m_fogDensity.m_currentValue = kFogDensity;
        fog.m_blendAmount.m_currentValue = kFogBlend;
        fog.m_sunIntensity.m_currentValue = kSunIntensity;
        fog.m_sunFalloff.m_currentValue = kSunFalloff;
        fog.m_maxDistance.m_currentValue = kMaxDistance;
        fog.m_maxFogIntensity.m_currentValue = kMaxFogIntensity;
        return nullptr;
    }

    void SeedLighting(Platform::Gpu::DeviceContext& context)
    {
        uint32_t packed[2] = {};
        for (int c = 0; c < 4; ++c)
            packed[c / 2] |= uint32_t(Core::FloatToHalf(kLightingSeed[c])) << (16 * (c % 2));
        std::vector<uint32_t> words(size_t(layer.m_lightingMsaaBuffer->m_elementCount) * 2);
        for (size_t i = 0; i < words.size(); i += 2)
            std::memcpy(&words[i], packed, sizeof(packed));
        context.UpdateSubresource(layer.m_lightingMsaaBuffer->m_buffer.Get(), 0, nullptr, words.data(), 0, 0);
    }

    void ResetCamera()
    {
        ctx.m_renderManager = &manager;
        ctx.m_view = Core::Matrix();
        ctx.m_projection = Fwd::Test::Projection();
        ctx.m_nearClip = Fwd::Test::kNear;
        ctx.m_farClip = Fwd::Test::kFar;
        ctx.UpdateViewProjection();
    }

    // Heap blocks each part of the last frame allocated.
    int64_t blocks[kParts] = {};
    // With `partSeconds`, the device is waited for after each part and the
    // part's seconds are kept there.
    double* partSeconds = nullptr;

    // One frame as the render manager runs these jobs: HDAO among the
    // G-buffer pass's post-jobs, fog first among the transparent pass's
    // pre-jobs. The lighting samples and the image carry over from frame to
    // frame on both sides.
    void Frame(Platform::Gpu::DeviceContext* context)
    {
        int64_t mark = Bench::HeapAllocationCount();
        auto started = std::chrono::steady_clock::now();
        const auto part = [&](int i) {
            blocks[i] = Bench::HeapAllocationCount() - mark;
            if (partSeconds)
            {
                context->Flush();
                glFinish();
                const auto ended = std::chrono::steady_clock::now();
                partSeconds[i] = std::chrono::duration<double>(ended - started).count();
                started = ended;
            }
            mark = Bench::HeapAllocationCount();
        };
        ResetCamera();
        ctx.m_currentRenderLayer = &layer;
        hdao.Execute(ctx, &manager);
        part(0);
        // The planar environment map's job runs here.
        part(1);
        // The deferred decal's job runs here.
        part(2);
        fog.Execute(ctx, &manager);
        part(3);
        ctx.m_currentRenderLayer = nullptr;
        context->Flush();
        glFinish();
    }
};

// The mean red, green and blue of the layer's composited image.
double EngineImageMean(Bench::RenderDeviceSetup& setup, Fwd::RenderLayer& layer)
{
    D3D11::RenderTarget* image = layer.m_compositionBuffer;
    if (!image || !image->m_texture)
        return -1.0;
    Platform::Gpu::Texture2DDesc desc = image->m_desc;
    desc.usage = Platform::Gpu::Usage::Staging;
    desc.bindFlags = 0;
    desc.cpuAccessFlags = Platform::Gpu::CpuAccess::Read;
    desc.miscFlags = 0;
    Core::Ref<Platform::Gpu::Texture2D> staging;
    if (Platform::Gpu::Failed(setup.device->CreateTexture2D(desc, nullptr, &staging)))
        return -1.0;
    setup.context->CopyResource(staging.Get(), image->m_texture->m_texture.Get());
    Platform::Gpu::MappedSubresource mapped;
    if (Platform::Gpu::Failed(setup.context->Map(staging.Get(), 0, Platform::Gpu::MapType::Read, 0, &mapped)))
        return -1.0;
    double sum = 0.0;
    for (uint32_t y = 0; y < desc.height; ++y)
    {
        const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(mapped.data) +
                                                            size_t(y) * mapped.rowPitch);
        for (uint32_t x = 0; x < desc.width; ++x)
            for (int c = 0; c < 3; ++c)
                sum += HalvenmarkResource::HalfToFloat(row[size_t(x) * 4 + size_t(c)]);
    }
    setup.context->Unmap(staging.Get(), 0);
    return sum / (3.0 * double(desc.width) * desc.height);
}

// ---- The plain GL program ------------------------------------------------------------

// The G-buffer, the test camera (at the origin, looking down +z) and the
// linear depth of a stored depth.
const char* const kCommon = R"(#version 450
layout(binding = 1) uniform sampler2D normalTexture;
layout(binding = 3) uniform sampler2D depthTexture;
layout(location = 0) uniform vec4 projection; // x scale, y scale, q, -near q
const ivec2 kSize = ivec2(1280, 720);
float LinearDepth(float d)
{
    return projection.w / (d - projection.z);
}
)";

// HDAO over every pixel's lighting: the ring of 20 offsets, four tap pairs
// each, both with plain and with pushed depths.
const char* const kHdao = R"(
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0, rgba16f) uniform image2D lighting;
layout(location = 1) uniform vec4 settings; // normal scale, reject radius, accept radius, intensity
layout(location = 2) uniform float acceptAngle;
const ivec2 kEdgeOffsets[4] = ivec2[](ivec2(1, 8), ivec2(8, -1), ivec2(5, 4), ivec2(4, -4));
const vec2 kRing[20] = vec2[](
    vec2(1, -1), vec2(0, 1), vec2(0, 3), vec2(2, 1), vec2(3, -1), vec2(1, -3), vec2(1, -5), vec2(3, -3),
    vec2(5, -1), vec2(4, 1), vec2(2, 3), vec2(0, 5), vec2(0, 7), vec2(2, 5), vec2(4, 3), vec2(6, 1),
    vec2(7, -1), vec2(5, -3), vec2(3, -5), vec2(1, -7));
const vec4 kWeights[20] = vec4[](
    vec4(1, 0.5, 0.44721, 0.70711), vec4(0.5, 0.44721, 0.70711, 1), vec4(0.3, 0.29104, 0.37947, 0.4),
    vec4(0.42426, 0.33282, 0.37947, 0.53666), vec4(0.4, 0.3, 0.29104, 0.37947),
    vec4(0.53666, 0.42426, 0.33282, 0.37947), vec4(0.3153, 0.29069, 0.2414, 0.25495),
    vec4(0.36056, 0.29069, 0.26, 0.30641), vec4(0.26, 0.21667, 0.21372, 0.25495),
    vec4(0.29069, 0.2414, 0.25495, 0.3153), vec4(0.29069, 0.26, 0.30641, 0.36056),
    vec4(0.21667, 0.21372, 0.25495, 0.26), vec4(0.175, 0.17365, 0.19799, 0.2),
    vec4(0.22136, 0.2087, 0.2401, 0.25997), vec4(0.24749, 0.21864, 0.2401, 0.28),
    vec4(0.22136, 0.1923, 0.19799, 0.23016), vec4(0.2, 0.175, 0.17365, 0.19799),
    vec4(0.25997, 0.22136, 0.2087, 0.2401), vec4(0.28, 0.24749, 0.21864, 0.2401),
    vec4(0.23016, 0.22136, 0.1923, 0.19799));
const ivec2 kPairA[4] = ivec2[](ivec2(0, 1), ivec2(1, 1), ivec2(1, 0), ivec2(0, 0));
const ivec2 kPairB[4] = ivec2[](ivec2(1, 0), ivec2(0, 0), ivec2(0, 1), ivec2(1, 1));
bool Inside(ivec2 p) { return all(greaterThanEqual(p, ivec2(0))) && all(lessThan(p, kSize)); }
vec3 Encoded(ivec2 p) { return Inside(p) ? texelFetch(normalTexture, p, 0).xyz * 0.5 + 0.5 : vec3(0.0); }
vec2 Tap(ivec2 p)
{
    float z = LinearDepth(Inside(p) ? texelFetch(depthTexture, p, 0).r : 0.0);
    return vec2(z, z + (2.0 * Encoded(p).z - 1.0) * settings.x);
}
float Counts(float centre, float tap)
{
    float difference = centre - tap;
    return settings.z < difference && difference < settings.y ? 1.0 : 0.0;
}
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, kSize)))
        return;
    float d = texelFetch(depthTexture, p, 0).r;
    if (!(d < 1.0))
        return;
    float sum = 0.0;
    for (int k = 0; k < 4; ++k)
    {
        float dp = dot(Encoded(clamp(p + kEdgeOffsets[k], ivec2(0), kSize - 1)),
                       Encoded(clamp(p - kEdgeOffsets[k] - 1, ivec2(0), kSize - 1)));
        sum += dp > acceptAngle ? 0.0 : 1.0 - abs(dp) / 4.0;
    }
    float w = sum / 4.0 + 0.5;
    float occlusion = 0.0;
    if (w > 0.5)
    {
        float z0 = LinearDepth(d);
        float z0Pushed = z0 + (2.0 * Encoded(p).z - 1.0) * settings.x;
        vec2 scale = vec2(kSize) / vec2(512.0, 384.0);
        float total = 0.0;
        for (int i = 0; i < 20; ++i)
        {
            vec2 offset = kRing[i] * scale;
            ivec2 a = ivec2(vec2(p) + offset + 1.0);
            ivec2 b = ivec2(vec2(p) - offset);
            for (int k = 0; k < 4; ++k)
            {
                vec2 ta = Tap(a + kPairA[k]);
                vec2 tb = Tap(b + kPairB[k]);
                float weight = kWeights[i][k] * w;
                total += Counts(z0, ta.x) * Counts(z0, tb.x) * weight;
                total += Counts(z0Pushed, ta.y) * Counts(z0Pushed, tb.y) * weight;
            }
        }
        occlusion = clamp(total * settings.w * 0.0133673456, 0.0, 1.0);
    }
    vec4 light = imageLoad(lighting, p);
    imageStore(lighting, p, vec4(light.rgb * (1.0 - occlusion), 0.0));
}
)";

const char* const kFogVertex = R"(#version 450
void main()
{
    vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Height fog with the sun's glow over the image.
const char* const kFog = R"(
layout(binding = 0) uniform sampler2D image;
layout(location = 1) uniform vec4 fogColour;
layout(location = 2) uniform vec4 sunColour;
layout(location = 3) uniform vec4 fogSettings; // density, sun intensity, sun falloff, camera fog height
layout(location = 4) uniform vec4 fogLimits;   // blend amount, max distance, max fog intensity, colour power
layout(location = 5) uniform vec3 sunDirection;
layout(location = 0) out vec4 colour;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(image, p, 0);
    float z = LinearDepth(texelFetch(depthTexture, p, 0).r);
    vec2 uv = (vec2(p) + 0.5) / vec2(kSize);
    vec3 ray = vec3((uv.x * 2.0 - 1.0) * z / projection.x, (1.0 - uv.y * 2.0) * z / projection.y, z);
    float distance = length(ray);
    float d = min(distance, fogLimits.y);
    vec3 v = ray / distance;
    float y = abs(v.y) < 0.0001 ? 0.0001 : v.y;
    float sun = fogSettings.y * pow(max(dot(v, sunDirection), 0.0), fogSettings.z);
    float fog = max((1.0 - exp(-d * y * fogSettings.x)) / y, 0.0) * exp(-fogSettings.x * fogSettings.w) * fogLimits.x;
    fog = pow(max(min(fog, min(fogLimits.z, 1.0)), 0.0), fogLimits.w);
    vec3 tint = pow(max(mix(fogColour.rgb, sunColour.rgb, sun), 0.0), vec3(fogLimits.w));
    colour = vec4(mix(c.rgb, tint, fog), c.a);
}
)";

GLuint CheckedProgram(GLuint program, const char* name)
{
    if (!program)
        std::fprintf(stderr, "plain GL program %s did not compile or link\n", name);
    return program;
}

struct PlainScreenEffects
{
    GLuint hdaoProgram = 0, fogProgram = 0;
    GLuint gNormal = 0, gDepth = 0, lighting = 0;
    // The image and the fogged copy that takes its place, turn about.
    GLuint images[2] = {};
    GLuint framebuffers[2] = {};
    GLuint vertexArray = 0;
    int current = 0;

    PlainScreenEffects() = default;
    PlainScreenEffects(const PlainScreenEffects&) = delete;
    PlainScreenEffects& operator=(const PlainScreenEffects&) = delete;

    const char* Open()
    {
        hdaoProgram = CheckedProgram(Bench::GlslComputeProgram((std::string(kCommon) + kHdao).c_str()), "HDAO");
        fogProgram = CheckedProgram(Bench::GlslProgram(kFogVertex, (std::string(kCommon) + kFog).c_str()), "fog");
        if (!hdaoProgram || !fogProgram)
            return "a plain GL program did not compile";
        const Fwd::Test::GBuffer& g = SharedGBuffer();
        gNormal = Bench::GBufferTexture(g, 4, 4, GL_RGBA16F);
        gDepth = Bench::GBufferTexture(g, 12, 1, GL_R32F);
        for (GLuint t : {gNormal, gDepth})
            Bench::ClampedSampling(t, GL_NEAREST, GL_NEAREST);
        lighting = Bench::PlainTexture2D(GL_RGBA16F, kWidth, kHeight);
        glClearTexImage(lighting, 0, GL_RGBA, GL_FLOAT, kLightingSeed);
        const float grey[4] = {0.4f, 0.45f, 0.5f, 1.0f};
        for (int i = 0; i < 2; ++i)
        {
            images[i] = Bench::PlainTexture2D(GL_RGBA16F, kWidth, kHeight);
            Bench::ClampedSampling(images[i], GL_NEAREST, GL_NEAREST);
            glClearTexImage(images[i], 0, GL_RGBA, GL_FLOAT, grey);
            glCreateFramebuffers(1, &framebuffers[i]);
            glNamedFramebufferTexture(framebuffers[i], GL_COLOR_ATTACHMENT0, images[i], 0);
        }

        const float q = Fwd::Test::kFar / (Fwd::Test::kFar - Fwd::Test::kNear);
        for (GLuint program : {hdaoProgram, fogProgram})
            glProgramUniform4f(program, 0, 1.2f, 1.6f, q, -Fwd::Test::kNear * q);
        glProgramUniform4f(hdaoProgram, 1, kHdaoNormalScale, kHdaoRejectRadius, kHdaoAcceptRadius, kHdaoIntensity);
        glProgramUniform1f(hdaoProgram, 2, kHdaoAcceptAngle);

        Fwd::FogScatteringPostProcess defaults;
        defaults.m_fogDensity.m_currentValue = kFogDensity;
        defaults.m_sunIntensity.m_currentValue = kSunIntensity;
        defaults.m_sunFalloff.m_currentValue = kSunFalloff;
        const Core::Vector3 sun = defaults.SunDirection();
        glProgramUniform4fv(fogProgram, 1, 1, kFogColour);
        glProgramUniform4fv(fogProgram, 2, 1, kSunColour);
        glProgramUniform4f(fogProgram, 3, defaults.DensityParameter(), defaults.SunIntensityParameter(),
                           defaults.SunFalloffParameter(), 0.0f);
        glProgramUniform4f(fogProgram, 4, kFogBlend, kMaxDistance, kMaxFogIntensity, 1.0f);
        glProgramUniform3f(fogProgram, 5, sun.x, sun.y, sun.z);

        glCreateVertexArrays(1, &vertexArray);
        return glGetError() == GL_NO_ERROR ? nullptr : "a plain GL resource was not made";
    }

    double* partSeconds = nullptr;

    void Frame()
    {
        auto started = std::chrono::steady_clock::now();
        const auto part = [&](int i) {
            if (!partSeconds)
                return;
            glFinish();
            const auto ended = std::chrono::steady_clock::now();
            partSeconds[i] = std::chrono::duration<double>(ended - started).count();
            started = ended;
        };
        glBindTextureUnit(1, gNormal);
        glBindTextureUnit(3, gDepth);
        glUseProgram(hdaoProgram);
        glBindImageTexture(0, lighting, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA16F);
        glDispatchCompute(Bench::GroupsOf8(kWidth), Bench::GroupsOf8(kHeight), 1);
        glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        part(0);
        // The planar environment map's passes run here.
        part(1);
        // The deferred decal's pass runs here.
        part(2);
        glBindVertexArray(vertexArray);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glUseProgram(fogProgram);
        glBindTextureUnit(0, images[current]);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[1 - current]);
        glViewport(0, 0, kWidth, kHeight);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        current = 1 - current;
        glFinish();
        part(3);
    }

    // The mean red, green and blue of the current image, or of the
    // lighting.
    double Mean(GLuint texture) const
    {
        std::vector<uint16_t> halves(size_t(kWidth) * kHeight * 4);
        glGetTextureImage(texture, 0, GL_RGBA, GL_HALF_FLOAT, GLsizei(halves.size() * 2), halves.data());
        double sum = 0.0;
        for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
            for (size_t c = 0; c < 3; ++c)
                sum += HalvenmarkResource::HalfToFloat(halves[i * 4 + c]);
        return sum / (3.0 * double(kWidth) * kHeight);
    }

    ~PlainScreenEffects()
    {
        for (GLuint program : {hdaoProgram, fogProgram})
            if (program)
                glDeleteProgram(program);
        glDeleteFramebuffers(2, framebuffers);
        const GLuint textures[] = {gNormal, gDepth, lighting, images[0], images[1]};
        glDeleteTextures(GLsizei(sizeof(textures) / sizeof(textures[0])), textures);
        glDeleteVertexArrays(1, &vertexArray);
    }
};

// ---- The benchmarks ------------------------------------------------------------------

// The engine's frame alone, with what it leaves behind from the third frame
// on: the cache's entries and the heap blocks allocated, also part by part
// in the last frame.
void BM_DeferredScreenEffects1280x720(benchmark::State& state)
{
    Bench::WithEngineScene<EngineScene>(state, [&](Bench::RenderDeviceSetup& setup, EngineScene& scene) {
        Bench::RunSteadyFrames(state, setup, scene);
        for (int i = 0; i < kParts; ++i)
            state.counters[std::string("heap_blocks_") + kPartNames[i]] = double(scene.blocks[i]);
        state.counters["lighting_mean"] = Bench::EngineLightingMean(*setup.device, *setup.context, scene.layer);
        state.counters["image_mean"] = EngineImageMean(setup, scene.layer);
        setup.context->ClearState();
    });
}
BENCHMARK(BM_DeferredScreenEffects1280x720)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Both halves in turns: the median and best ratios of engine to plain frame
// times, both medians, and both halves' image and lighting means.
void BM_PairedDeferredScreenEffects1280x720(benchmark::State& state)
{
    Bench::WithEngineScene<EngineScene>(state, [&](Bench::RenderDeviceSetup& setup, EngineScene& scene) {
        Bench::RunPairedFrames<PlainScreenEffects>(
            state, setup, scene,
            [&](PlainScreenEffects& plain) {
                state.counters["plain_image_mean"] = plain.Mean(plain.images[plain.current]);
                state.counters["plain_lighting_mean"] = plain.Mean(plain.lighting);
            },
            [&] {
                state.counters["engine_image_mean"] = EngineImageMean(setup, scene.layer);
                state.counters["engine_lighting_mean"] =
                    Bench::EngineLightingMean(*setup.device, *setup.context, scene.layer);
            });
    });
}
BENCHMARK(BM_PairedDeferredScreenEffects1280x720)->Unit(benchmark::kMillisecond)->MinTime(8.0)->UseManualTime();

// Where each half's time goes, part by part.
void BM_DeferredScreenEffectsParts1280x720(benchmark::State& state)
{
    Bench::WithEngineScene<EngineScene>(state, [&](Bench::RenderDeviceSetup& setup, EngineScene& scene) {
        Bench::RunFrameParts<PlainScreenEffects>(state, setup, scene, kPartNames);
    });
}
BENCHMARK(BM_DeferredScreenEffectsParts1280x720)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
