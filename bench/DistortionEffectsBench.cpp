// The distortion effects chained on a 1920 x 1080 layer per frame (the
// noise grain and the RGB distortion on its 512-strip plane), each also
// alone, beside a plain GL program making the same passes (the same target
// sizes, formats, geometry and reads) between targets made once, and the two
// in turns within one benchmark (the steadier ratio on a busy machine). The
// engine side counts, from the third frame on, the render-target cache's
// entries, its locked targets and the heap blocks allocated: none may
// change.
//
// The chain is the list kDistortionChain; a further effect joins it by
// adding its stage there, its engine node to MakeDistortionStage, its
// programs to PlainDistortionState and its passes to PlainDistortionStage.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"

#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Distortion/DistortPostProcess.h"
#include "Fwd/PostProcess/Distortion/NoisePostProcess.h"
#include "Fwd/PostProcess/Distortion/RandomTables.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kDistortionWidth = 1920;
constexpr uint32_t kDistortionHeight = 1080;
constexpr float kDistortionTime = 1.5f;
constexpr float kDistortionTimeStep = 1.0f / 60.0f;

// The stages of the chain, in the order they run.
enum DistortionStage : int64_t
{
    kNoiseStage = 0,
    kRgbDistortionStage = 1,
};
constexpr DistortionStage kDistortionChain[] = {kNoiseStage, kRgbDistortionStage};
constexpr int64_t kDistortionStageCount = int64_t(sizeof(kDistortionChain) / sizeof(kDistortionChain[0]));
// The benchmark argument that runs the whole chain; 0..count-1 run one
// stage alone.
constexpr int64_t kWholeDistortionChain = 100;

// The settings both halves use: the wrappers' defaults, the noise added.
constexpr float kNoiseAmount = 0.2f;
constexpr float kNoiseScale = 1.0f;
constexpr float kNoiseIntensity = 1.0f;
constexpr float kNoiseRate = 1000.0f;
constexpr float kRgbRed = 1.1f;
constexpr float kRgbGreen = 1.0f;
constexpr float kRgbBlue = 1.0f;
constexpr float kRgbYScale = 100.0f;
constexpr float kRgbSineScale = 0.05f;
constexpr float kRgbNoiseScale = 2.0f;
constexpr float kRgbSpeed = 1.0f;
constexpr float kRgbAmount = 1.0f;

std::vector<DistortionStage> DistortionStagesFor(int64_t argument)
{
    if (argument == kWholeDistortionChain)
        return std::vector<DistortionStage>(std::begin(kDistortionChain), std::end(kDistortionChain));
    return {kDistortionChain[argument]};
}

std::unique_ptr<Fwd::BasePostProcessNode> MakeDistortionStage(DistortionStage stage)
{
    switch (stage)
    {
    case kNoiseStage:
    {
        auto noise = std::make_unique<Fwd::NoisePostProcess>();
        noise->m_blendModeColour = Fwd::kBlendAdditive;
        noise->m_amount.m_currentValue = kNoiseAmount;
        noise->m_scale.m_currentValue = kNoiseScale;
        noise->m_intensity.m_currentValue = kNoiseIntensity;
        noise->m_animationRate.m_currentValue = kNoiseRate;
        return noise;
    }
    case kRgbDistortionStage:
    {
        auto rgb = std::make_unique<Fwd::RGBDistortPostProcess>();
        rgb->m_redDistortion.m_currentValue = kRgbRed;
        rgb->m_greenDistortion.m_currentValue = kRgbGreen;
        rgb->m_blueDistortion.m_currentValue = kRgbBlue;
        rgb->m_distortYScale.m_currentValue = kRgbYScale;
        rgb->m_sineScale.m_currentValue = kRgbSineScale;
        rgb->m_noiseScale.m_currentValue = kRgbNoiseScale;
        rgb->m_speed.m_currentValue = kRgbSpeed;
        rgb->m_amount.m_currentValue = kRgbAmount;
        return rgb;
    }
    }
    return nullptr;
}

int32_t LockedDistortionTargets(const D3D11::RenderTargetCache::CacheEntryList& pool)
{
    int32_t locked = 0;
    for (int32_t i = 0; i < pool.GetCount(); ++i)
        locked += pool[i]->IsLocked() ? 1 : 0;
    return locked;
}

// The engine's half: a layer, its chain and the context that runs it.
struct EngineDistortionFrame
{
    explicit EngineDistortionFrame(D3D11::RenderDevice& device, const std::vector<DistortionStage>& stages)
        : device(device)
        , cache(*device.m_renderTargetCache)
    {
        device.SetViewport(0, 0, kDistortionWidth, kDistortionHeight);
        ctx.m_renderManager = &manager;
        ctx.m_time = kDistortionTime;
        ctx.m_timeStep = kDistortionTimeStep;
        manager.AddRenderLayer(&layer);
        ctx.m_currentRenderLayer = &layer;
        for (DistortionStage stage : stages)
            chain.push_back(MakeDistortionStage(stage));
        layer.m_compositionBuffer =
            cache.LeaseRenderTarget(kDistortionWidth, kDistortionHeight, Format::R16G16B16A16_Float, 1);
        if (layer.m_compositionBuffer)
            layer.m_compositionBuffer->Clear(0.75f, 0.5f, 0.25f, 1.0f);
    }
    ~EngineDistortionFrame()
    {
        manager.ResetFrame();
        device.GetContext()->ClearState();
        chain.clear();
        layer.ReleaseTargets();
        layer.m_compositionBuffer.Reset();
    }

    void Run()
    {
        for (const std::unique_ptr<Fwd::BasePostProcessNode>& effect : chain)
            effect->Execute(ctx, &manager);
        device.GetContext()->Flush();
        glFinish();
    }

    D3D11::RenderDevice& device;
    D3D11::RenderTargetCache& cache;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
    std::vector<std::unique_ptr<Fwd::BasePostProcessNode>> chain;
};

void BM_DistortionEffects1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    EngineDistortionFrame engine(*setup.renderDevice, DistortionStagesFor(state.range(0)));
    if (!engine.layer.m_compositionBuffer)
        return state.SkipWithError("no layer target");
    D3D11::RenderTargetCache& cache = engine.cache;

    int64_t frame = 0;
    int32_t targetsAtThirdFrame = -1;
    int32_t texturesAtThirdFrame = -1;
    int32_t lockedAtThirdFrame = -1;
    int64_t allocationsAtThirdFrame = 0;
    int64_t allocationsAfterThird = 0;
    int64_t growth = 0;
    int64_t locksChanged = 0;
    for (auto _ : state)
    {
        engine.Run();
        ++frame;
        const int32_t targets = cache.m_renderTargets.GetCount();
        const int32_t textures = cache.m_textures.GetCount();
        if (frame == 3)
        {
            targetsAtThirdFrame = targets;
            texturesAtThirdFrame = textures;
            lockedAtThirdFrame = LockedDistortionTargets(cache.m_renderTargets);
            allocationsAtThirdFrame = Bench::HeapAllocationCount();
        }
        else if (frame > 3)
        {
            growth += targets != targetsAtThirdFrame || textures != texturesAtThirdFrame ? 1 : 0;
            locksChanged += LockedDistortionTargets(cache.m_renderTargets) != lockedAtThirdFrame ? 1 : 0;
        }
    }
    // Read before the counters below make their own entries.
    if (frame > 3)
        allocationsAfterThird = Bench::HeapAllocationCount() - allocationsAtThirdFrame;
    state.counters["cache_targets"] = double(cache.m_renderTargets.GetCount());
    state.counters["frames_growing_after_3"] = double(growth);
    state.counters["frames_locks_changed_after_3"] = double(locksChanged);
    state.counters["heap_blocks_after_3"] = double(allocationsAfterThird);
}
BENCHMARK(BM_DistortionEffects1080p)
    ->DenseRange(0, kDistortionStageCount - 1)
    ->Arg(kWholeDistortionChain)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

// ---- The plain GL half ------------------------------------------------------------------

// The post blend of the effects, with the modes as uniforms as theirs are.
const char* const kDistortionBlend = R"(
layout(location = 10) uniform vec4 blendAmount;
layout(location = 11) uniform int blendModeColour;
layout(location = 12) uniform int blendModeAlpha;
float blendChannel(float a, float b, float t, int mode)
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
vec4 postBlend(vec4 a, vec4 b)
{
    return vec4(blendChannel(a.x, b.x, blendAmount.x, blendModeColour),
                blendChannel(a.y, b.y, blendAmount.y, blendModeColour),
                blendChannel(a.z, b.z, blendAmount.z, blendModeColour),
                blendChannel(a.w, b.w, blendAmount.w, blendModeAlpha));
}
)";

const char* const kNoiseVertex = R"(#version 450
void main()
{
    vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The grain of the points technique: the lattice hash of the cell, its
// sine-hashed light test and brightness.
const char* const kNoiseFragment = R"(
layout(binding = 0) uniform sampler2D source;
layout(location = 1) uniform vec2 invViewportSize;
layout(location = 2) uniform int viewportWidth;
layout(location = 3) uniform float noiseAmount;
layout(location = 4) uniform float noiseScale;
layout(location = 5) uniform float noiseIntensity;
layout(location = 6) uniform uint useLines;
layout(location = 7) uniform float sequence;
layout(location = 0) out vec4 colour;
uint latticeHash(uint n)
{
    n = (n << 13) ^ n;
    return (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}
void main()
{
    vec2 pixel = gl_FragCoord.xy;
    int cx = int(pixel.x * noiseScale);
    int cy = int(pixel.y * noiseScale);
    if (useLines != 0u)
        cx = 0;
    uint w = uint(viewportWidth);
    float a = float(latticeHash(uint(cx) * w + uint(cy))) * 4.656612873e-10;
    float b = float(latticeHash(uint(cy) * w + uint(cx))) * 4.656612873e-10;
    vec2 q = vec2(float(cx), trunc(pixel.y * noiseScale)) * invViewportSize + vec2(a, b);
    float m = fract(sin(dot(q, vec2(1.2, 123.0)) + sequence + 17.4) * 43758.5469);
    float r = fract(sin(dot(q, vec2(11.7, 27.0)) + sequence) * 43758.5469);
    float lit = m < noiseAmount ? 1.0 : 0.0;
    float noise = lit * (0.9 * r + 0.1) * noiseIntensity;
    colour = postBlend(texelFetch(source, ivec2(gl_FragCoord.xy), 0), vec4(noise));
}
)";

// The strip plane's vertex: the three channel shifts from the sine, the
// table read texel by texel and filtered, and the mask.
const char* const kRgbDistortVertex = R"(#version 450
layout(location = 0) in vec3 position;
layout(binding = 1) uniform sampler2D randomTable;
layout(binding = 2) uniform sampler2D maskImage;
layout(location = 1) uniform vec3 distortAmount;
layout(location = 2) uniform float sineScale;
layout(location = 3) uniform float noiseScale;
layout(location = 4) uniform float speed;
layout(location = 5) uniform float amount;
layout(location = 6) uniform float distortYScale;
layout(location = 7) uniform float currentTime;
layout(location = 8) uniform float maskImageAmount;
out vec2 redAt;
out vec2 greenAt;
out vec2 blueAt;
float tableLinear(float x)
{
    float f = x * 1024.0 - 0.5;
    float first = floor(f);
    float w = f - first;
    int i0 = ((int(first) % 1024) + 1024) % 1024;
    int i1 = ((int(first) + 1) % 1024 + 1024) % 1024;
    return mix(texelFetch(randomTable, ivec2(i0, 0), 0).r, texelFetch(randomTable, ivec2(i1, 0), 0).r, w);
}
float channelShift(float v, float d)
{
    float t = speed * currentTime;
    float s = sin((v * distortYScale + t) * d) * d * sineScale;
    float r = tableLinear(s + t);
    return s * (1.0 + r * d * noiseScale) * amount;
}
void main()
{
    vec2 uv = vec2(0.5 * position.x + 0.5, 0.5 - 0.5 * position.y);
    vec2 mask = textureLod(maskImage, uv, 0.0).rg;
    float m = 1.0 + maskImageAmount * (dot(mask, mask) - 1.0);
    redAt = vec2(uv.x + channelShift(uv.y, distortAmount.x) * m, uv.y);
    greenAt = vec2(uv.x + channelShift(uv.y, distortAmount.y) * m, uv.y);
    blueAt = vec2(uv.x + channelShift(uv.y, distortAmount.z) * m, uv.y);
    gl_Position = vec4(position.xy, 0.0, 1.0);
}
)";

const char* const kRgbDistortFragment = R"(
layout(binding = 0) uniform sampler2D source;
in vec2 redAt;
in vec2 greenAt;
in vec2 blueAt;
layout(location = 0) out vec4 colour;
void main()
{
    vec4 plain = texelFetch(source, ivec2(gl_FragCoord.xy), 0);
    vec3 shifted = vec3(textureLod(source, redAt, 0.0).r, textureLod(source, greenAt, 0.0).g,
                        textureLod(source, blueAt, 0.0).b);
    colour = postBlend(plain, vec4(shifted, plain.a));
}
)";

// A texture with a framebuffer on it, made once.
struct PlainDistortionTarget
{
    GLuint texture = 0;
    GLuint framebuffer = 0;
};

PlainDistortionTarget MakePlainDistortionTarget()
{
    PlainDistortionTarget target;
    glCreateTextures(GL_TEXTURE_2D, 1, &target.texture);
    glTextureStorage2D(target.texture, 1, GL_RGBA16F, kDistortionWidth, kDistortionHeight);
    glTextureParameteri(target.texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(target.texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(target.texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glCreateFramebuffers(1, &target.framebuffer);
    glNamedFramebufferTexture(target.framebuffer, GL_COLOR_ATTACHMENT0, target.texture, 0);
    return target;
}

// The strip plane as the engine builds it: 2 x 513 vertices from the top
// row down, two triangles a strip.
void StripPlaneMesh(std::vector<float>& positions, std::vector<uint32_t>& indices)
{
    const uint32_t strips = Fwd::DistortionStrips::kStripCount;
    for (uint32_t i = 0; i <= strips; ++i)
        for (uint32_t j = 0; j <= 1; ++j)
        {
            positions.push_back(2.0f * float(j) - 1.0f);
            positions.push_back(2.0f * float(i) / float(strips) - 1.0f);
            positions.push_back(0.0f);
        }
    for (uint32_t i = 0; i < strips; ++i)
    {
        const uint32_t corner = i * 2, below = (i + 1) * 2;
        for (uint32_t index : {below + 1, corner, below, corner + 1, corner, below + 1})
            indices.push_back(index);
    }
}

// Everything the plain half draws with, made before the first frame.
struct PlainDistortionState
{
    enum Program
    {
        kNoise,
        kRgbDistort,
        kProgramCount
    };
    GLuint programs[kProgramCount] = {};
    // The layer's image and the one it becomes, swapped after each pass.
    PlainDistortionTarget image[2];
    int current = 0;
    GLuint emptyVertexArray = 0;
    std::unique_ptr<Bench::DirectIndexedMesh> stripPlane;
    GLsizei stripIndexCount = 0;
    GLuint randomTable = 0;
    GLuint mask = 0;
    double accumulatedTime = 0.0;

    bool Make()
    {
        const std::string noise = std::string("#version 450\n") + kDistortionBlend + kNoiseFragment;
        programs[kNoise] = Bench::GlslProgram(kNoiseVertex, noise.c_str());
        const std::string rgb = std::string("#version 450\n") + kDistortionBlend + kRgbDistortFragment;
        programs[kRgbDistort] = Bench::GlslProgram(kRgbDistortVertex, rgb.c_str());
        for (GLuint program : programs)
            if (!program)
                return false;
        for (PlainDistortionTarget& target : image)
            target = MakePlainDistortionTarget();
        const float layerColour[4] = {0.75f, 0.5f, 0.25f, 1.0f};
        glClearTexImage(image[0].texture, 0, GL_RGBA, GL_FLOAT, layerColour);
        glCreateVertexArrays(1, &emptyVertexArray);
        std::vector<float> positions;
        std::vector<uint32_t> indices;
        StripPlaneMesh(positions, indices);
        stripIndexCount = GLsizei(indices.size());
        stripPlane = std::make_unique<Bench::DirectIndexedMesh>(
            positions.data(), GLsizeiptr(positions.size() * sizeof(float)), indices.data(),
            GLsizeiptr(indices.size() * sizeof(uint32_t)), 0);
        const Fwd::RandomTables::Table table = Fwd::RandomTables::Make(Fwd::RandomTables::kFirstSeed);
        glCreateTextures(GL_TEXTURE_2D, 1, &randomTable);
        glTextureStorage2D(randomTable, 1, GL_R32F, Fwd::RandomTables::kEntryCount, 1);
        glTextureSubImage2D(randomTable, 0, 0, 0, Fwd::RandomTables::kEntryCount, 1, GL_RED, GL_FLOAT, table.data());
        // The engine reads an unset mask slot; the plain half a black texel.
        glCreateTextures(GL_TEXTURE_2D, 1, &mask);
        glTextureStorage2D(mask, 1, GL_RGBA8, 1, 1);
        const uint8_t black[4] = {0, 0, 0, 0};
        glTextureSubImage2D(mask, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, black);
        return true;
    }

    void Release()
    {
        for (PlainDistortionTarget& target : image)
        {
            glDeleteFramebuffers(1, &target.framebuffer);
            glDeleteTextures(1, &target.texture);
        }
        stripPlane.reset();
        glDeleteVertexArrays(1, &emptyVertexArray);
        glDeleteTextures(1, &randomTable);
        glDeleteTextures(1, &mask);
        for (GLuint program : programs)
            glDeleteProgram(program);
    }

    // One full-size pass of the program from the image into the other.
    void ImagePass(Program program)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, image[1 - current].framebuffer);
        glViewport(0, 0, kDistortionWidth, kDistortionHeight);
        glBindTextureUnit(0, image[current].texture);
        glUseProgram(programs[program]);
    }
    void Swap() { current = 1 - current; }
    static void Blend(int colourMode, int alphaMode)
    {
        glUniform4f(10, 1.0f, 1.0f, 1.0f, 1.0f);
        glUniform1i(11, colourMode);
        glUniform1i(12, alphaMode);
    }
};

// The passes of one stage, as the engine makes them.
void PlainDistortionStage(PlainDistortionState& s, DistortionStage stage)
{
    using State = PlainDistortionState;
    switch (stage)
    {
    case kNoiseStage:
    {
        s.accumulatedTime += double(kDistortionTimeStep);
        s.ImagePass(State::kNoise);
        glBindVertexArray(s.emptyVertexArray);
        glUniform2f(1, 1.0f / float(kDistortionWidth), 1.0f / float(kDistortionHeight));
        glUniform1i(2, int(kDistortionWidth));
        glUniform1f(3, kNoiseAmount);
        glUniform1f(4, kNoiseScale);
        glUniform1f(5, kNoiseIntensity);
        glUniform1ui(6, 0u);
        glUniform1f(7, float(uint32_t(std::trunc(double(kNoiseRate) * s.accumulatedTime))));
        State::Blend(Fwd::kBlendAdditive, Fwd::kBlendSolid);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        s.Swap();
        break;
    }
    case kRgbDistortionStage:
    {
        s.ImagePass(State::kRgbDistort);
        glBindVertexArray(s.stripPlane->vertexArray);
        glBindTextureUnit(1, s.randomTable);
        glBindTextureUnit(2, s.mask);
        glUniform3f(1, kRgbRed, kRgbGreen, kRgbBlue);
        glUniform1f(2, kRgbSineScale);
        glUniform1f(3, kRgbNoiseScale);
        glUniform1f(4, kRgbSpeed);
        glUniform1f(5, kRgbAmount);
        glUniform1f(6, kRgbYScale);
        glUniform1f(7, kDistortionTime);
        glUniform1f(8, 0.0f);
        State::Blend(Fwd::kBlendBlend, Fwd::kBlendSolid);
        glDrawElements(GL_TRIANGLES, s.stripIndexCount, GL_UNSIGNED_INT, nullptr);
        s.Swap();
        break;
    }
    }
}

void BM_PlainGlDistortionEffects1080p(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    PlainDistortionState plain;
    if (!plain.Make())
    {
        plain.Release();
        return state.SkipWithError("program did not link");
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    const std::vector<DistortionStage> stages = DistortionStagesFor(state.range(0));
    for (auto _ : state)
    {
        for (DistortionStage stage : stages)
            PlainDistortionStage(plain, stage);
        glFinish();
    }
    plain.Release();
}
BENCHMARK(BM_PlainGlDistortionEffects1080p)
    ->DenseRange(0, kDistortionStageCount - 1)
    ->Arg(kWholeDistortionChain)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

// The engine's frame and the plain program's in turns within each
// iteration, each timed alone and in its own context: frames a moment apart
// see the same machine, so other work on it slows both alike. Counters: the
// median of the per-turn ratios, the ratio of the best times and both
// medians in milliseconds.
void BM_PairedDistortionEffects1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    const std::vector<DistortionStage> stages = DistortionStagesFor(state.range(0));
    std::vector<double> ours, peers;
    {
        EngineDistortionFrame engine(*setup.renderDevice, stages);
        if (!engine.layer.m_compositionBuffer)
            return state.SkipWithError("no layer target");
        Bench::DirectContext direct;
        if (!direct.Open())
            return state.SkipWithError("no GL context");
        // The engine's own context is current whenever its frame runs, so
        // its view of the current context stays true.
        const auto toEngine = [&] {
            eglMakeCurrent(direct.previousDisplay, direct.previousDraw, direct.previousRead, direct.previousContext);
        };
        const auto toPlain = [&] { eglMakeCurrent(direct.display, EGL_NO_SURFACE, EGL_NO_SURFACE, direct.context); };
        const auto timed = [](auto&& frame) {
            const auto start = std::chrono::steady_clock::now();
            frame();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        PlainDistortionState plain;
        if (plain.Make())
        {
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_BLEND);
            glDisable(GL_CULL_FACE);
            const auto plainFrame = [&] {
                for (DistortionStage stage : stages)
                    PlainDistortionStage(plain, stage);
                glFinish();
            };
            const auto engineFrame = [&] { engine.Run(); };
            for (int i = 0; i < 3; ++i)
                plainFrame();
            toEngine();
            for (int i = 0; i < 3; ++i)
                engineFrame();
            for (auto _ : state)
            {
                // Which goes first alternates, so neither always runs on
                // the rasteriser the other has just warmed.
                double pair[2] = {0, 0};
                for (int turn = 0; turn < 2; ++turn)
                {
                    if ((turn == 0) == (ours.size() % 2 == 0))
                    {
                        toEngine();
                        pair[0] = timed(engineFrame);
                    }
                    else
                    {
                        toPlain();
                        pair[1] = timed(plainFrame);
                    }
                }
                ours.push_back(pair[0]);
                peers.push_back(pair[1]);
                state.SetIterationTime(pair[0] + pair[1]);
            }
            // The plain program's objects go with its own context.
            toPlain();
        }
        else
        {
            state.SkipWithError("program did not link");
        }
        plain.Release();
        toEngine();
    }
    if (ours.empty())
        return;
    const auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    std::vector<double> ratios(ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        ratios[i] = ours[i] / peers[i];
    state.counters["ratio_median"] = median(ratios);
    state.counters["ratio_best"] =
        *std::min_element(ours.begin(), ours.end()) / *std::min_element(peers.begin(), peers.end());
    state.counters["engine_ms_median"] = median(ours) * 1000.0;
    state.counters["plain_ms_median"] = median(peers) * 1000.0;
}
BENCHMARK(BM_PairedDistortionEffects1080p)
    ->DenseRange(0, kDistortionStageCount - 1)
    ->Arg(kWholeDistortionChain)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4.0)
    ->UseManualTime();

} // namespace
