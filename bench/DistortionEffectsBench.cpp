// The distortion effects chained on a 1920 x 1080 layer per frame (the
// noise grain, the RGB distortion on its 512-strip plane, the VHS blur's
// twelve one-channel passes and their recombination, and the line
// distortion's compute pass with its indirect draw of the line records,
// and the Voronoi post process on 4,096 particle sites),
// each also alone, beside a plain GL program making the same passes (the
// same target sizes, formats, geometry and reads) between targets made once,
// and the two in turns within one benchmark (the steadier ratio on a busy
// machine). Each frame starts from the same picture, copied into the layer:
// a dim gradient with bright discs, so the line distortion finds a steady
// number of cells and the VHS gains do not compound from frame to frame.
// The engine side counts, from the third frame on, the render-target
// cache's entries, its locked targets and the heap blocks allocated: none
// may change. The paired benchmark also reads both pictures back after the
// first frames and counts where they differ.
//
// The chain is the list kDistortionChain; a further effect joins it by
// adding its stage there, its engine node to MakeDistortionStage, its
// programs to PlainDistortionState and its passes to PlainDistortionStage.
#include "BenchRenderDevice.h"
#include "CacheLocks.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "LayerPictureRead.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "PlainGlPostBlend.h"
#include "VoronoiBenchScene.h"

#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Core/Image/FloatToHalf.h"
#include "Fwd/PostProcess/Distortion/DistortPostProcess.h"
#include "Fwd/PostProcess/Distortion/LineDistortPostProcess.h"
#include "Fwd/PostProcess/Distortion/NoisePostProcess.h"
#include "Fwd/PostProcess/Distortion/RandomTables.h"
#include "Fwd/PostProcess/Distortion/VHSPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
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
    kVhsBlurStage = 2,
    kLineDistortionStage = 3,
    kVoronoiStage = 4,
};
constexpr DistortionStage kDistortionChain[] = {kNoiseStage, kRgbDistortionStage, kVhsBlurStage,
                                                kLineDistortionStage, kVoronoiStage};
constexpr int64_t kDistortionStageCount = int64_t(sizeof(kDistortionChain) / sizeof(kDistortionChain[0]));
// The benchmark argument that runs the whole chain; 0..count-1 run one
// stage alone.
constexpr int64_t kWholeDistortionChain = 100;
// The stages before the Voronoi post process take milliseconds a frame and
// run for a minimum time; a frame with it takes seconds on the software
// rasteriser, so those run a fixed count of frames, enough to watch the
// cache and the heap past the third.
constexpr int64_t kQuickDistortionStages = kVoronoiStage;
constexpr int64_t kSlowDistortionFrames = 6;
static_assert(kDistortionWidth == Bench::kVoronoiBenchWidth && kDistortionHeight == Bench::kVoronoiBenchHeight &&
                  kDistortionTime == Bench::kVoronoiBenchTime,
              "the Voronoi scene's layer and time are the chain's");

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
// The VHS blur wrapper's defaults.
constexpr float kVhsBlurScale = 1.0f;
constexpr float kVhsChromaticBlurScale = 0.4f;
constexpr float kVhsChromaticIntensityScale = 0.4f;
constexpr float kVhsNoiseAmount = 0.1f;
constexpr float kVhsBias[3] = {1.0f, 0.0f, 0.5f};
// The line distortion wrapper's defaults but for the threshold, which keeps
// the grain and the dim background from making lines, also after the VHS
// gains: only the discs (mean brightness 0.83 or more) do.
constexpr float kLineAmount = 1.0f;
constexpr float kLineRotation = 0.0f;
constexpr float kLineThreshold = 0.7f;
constexpr float kLineSparseness = 1.0f;
constexpr float kLineWaveAmount = 1.0f;
constexpr float kLineWidth = 1.0f;

// The picture every frame starts from, as half floats: a dim gradient
// (mean brightness below 0.35) with bright discs of radius 24 every 160
// pixels, about 7% of the image.
const std::vector<uint16_t>& DistortionSourcePicture()
{
    static const std::vector<uint16_t> picture = [] {
        std::vector<uint16_t> halves(size_t(kDistortionWidth) * kDistortionHeight * 4);
        for (uint32_t y = 0; y < kDistortionHeight; ++y)
            for (uint32_t x = 0; x < kDistortionWidth; ++x)
            {
                const float u = float(x) / float(kDistortionWidth), v = float(y) / float(kDistortionHeight);
                float colour[4] = {0.1f + 0.2f * u, 0.15f + 0.1f * v, 0.2f + 0.1f * (1.0f - u), 1.0f};
                const float dx = float(x % 160) - 80.0f, dy = float(y % 160) - 80.0f;
                if (dx * dx + dy * dy < 24.0f * 24.0f)
                {
                    colour[0] = 1.0f;
                    colour[1] = 0.8f + 0.2f * u;
                    colour[2] = 0.7f + 0.3f * v;
                }
                uint16_t* out = &halves[(size_t(y) * kDistortionWidth + x) * 4];
                for (int c = 0; c < 4; ++c)
                    out[c] = Core::FloatToHalf(colour[c]);
            }
        return halves;
    }();
    return picture;
}

float DistortionHalfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half >> 15) << 31;
    const uint32_t exponent = (half >> 10) & 0x1F;
    const uint32_t mantissa = half & 0x3FF;
    if (exponent == 0)
        return (sign ? -1.0f : 1.0f) * std::ldexp(float(mantissa), -24);
    uint32_t bits = sign;
    if (exponent == 31)
        bits |= 0x7F800000u | (mantissa << 13);
    else
        bits |= ((exponent + 112u) << 23) | (mantissa << 13);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Where two pictures of the layer's size differ: the largest difference of
// a channel and the share of pixels with a channel off by more than 1/255.
struct DistortionPictureDifference
{
    double largest = 0.0;
    double pixelsOff = 0.0;
};

DistortionPictureDifference ComparePictures(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b)
{
    DistortionPictureDifference difference;
    size_t off = 0;
    const size_t pixels = a.size() / 4;
    for (size_t i = 0; i < pixels; ++i)
    {
        bool pixelOff = false;
        for (size_t c = 0; c < 4; ++c)
        {
            const double d = std::fabs(double(DistortionHalfToFloat(a[i * 4 + c])) -
                                       double(DistortionHalfToFloat(b[i * 4 + c])));
            // NaN counts as off.
            if (!(d <= 1.0 / 255.0))
                pixelOff = true;
            if (d > difference.largest || d != d)
                difference.largest = d != d ? 1e9 : d;
        }
        off += pixelOff ? 1 : 0;
    }
    difference.pixelsOff = pixels ? double(off) / double(pixels) : 0.0;
    return difference;
}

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
    case kVhsBlurStage:
    {
        auto vhs = std::make_unique<Fwd::VHSBlurPostProcess>();
        vhs->m_blurScale.m_currentValue = kVhsBlurScale;
        vhs->m_chromaticBlurScale.m_currentValue = kVhsChromaticBlurScale;
        vhs->m_chromaticIntensityScale.m_currentValue = kVhsChromaticIntensityScale;
        vhs->m_noiseAmount.m_currentValue = kVhsNoiseAmount;
        vhs->m_chromaticBiasR.m_currentValue = kVhsBias[0];
        vhs->m_chromaticBiasG.m_currentValue = kVhsBias[1];
        vhs->m_chromaticBiasB.m_currentValue = kVhsBias[2];
        return vhs;
    }
    case kLineDistortionStage:
    {
        auto lines = std::make_unique<Fwd::LineDistortPostProcess>();
        lines->m_amount.m_currentValue = kLineAmount;
        lines->m_rotation.m_currentValue = kLineRotation;
        lines->m_threshold.m_currentValue = kLineThreshold;
        lines->m_sparseness.m_currentValue = kLineSparseness;
        lines->m_lineWaveAmount.m_currentValue = kLineWaveAmount;
        lines->m_lineWidth.m_currentValue = kLineWidth;
        return lines;
    }
    case kVoronoiStage:
        // The Voronoi post process lives in its scene, with its sources.
        return nullptr;
    }
    return nullptr;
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
        {
            if (stage == kVoronoiStage)
            {
                voronoi = std::make_unique<Bench::VoronoiBenchScene>();
                chain.push_back(&voronoi->voronoi);
                continue;
            }
            owned.push_back(MakeDistortionStage(stage));
            chain.push_back(owned.back().get());
        }
        layer.m_compositionBuffer =
            cache.LeaseRenderTarget(kDistortionWidth, kDistortionHeight, Format::R16G16B16A16_Float, 1);
        const std::vector<uint16_t>& picture = DistortionSourcePicture();
        if (!source->Create(kDistortionWidth, kDistortionHeight, 1, Format::R16G16B16A16_Float, false,
                            picture.data(), kDistortionWidth * 8))
            layer.m_compositionBuffer.Reset();
        // The scene sets the context's identity camera and the same time.
        if (voronoi && !voronoi->Make(ctx))
            layer.m_compositionBuffer.Reset();
    }
    ~EngineDistortionFrame()
    {
        manager.ResetFrame();
        device.GetContext()->ClearState();
        chain.clear();
        owned.clear();
        if (voronoi)
            voronoi->Release();
        voronoi.reset();
        source = nullptr;
        layer.ReleaseTargets();
        layer.m_compositionBuffer.Reset();
    }

    void Run()
    {
        // The layer's image is drawn anew each frame; here it is copied.
        device.GetContext()->CopyResource(layer.m_compositionBuffer->m_texture->m_texture.Get(),
                                          source->m_texture.Get());
        for (Fwd::BasePostProcessNode* effect : chain)
            effect->Execute(ctx, &manager);
        device.GetContext()->Flush();
        glFinish();
    }

    // The layer's current image as half floats, row after row.
    bool ReadPicture(std::vector<uint16_t>& halves)
    {
        return Bench::ReadHalfPicture(device, layer.m_compositionBuffer.Get(), kDistortionWidth, kDistortionHeight,
                                      halves);
    }

    D3D11::RenderDevice& device;
    D3D11::RenderTargetCache& cache;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
    std::vector<std::unique_ptr<Fwd::BasePostProcessNode>> owned;
    std::unique_ptr<Bench::VoronoiBenchScene> voronoi;
    // In the order they run.
    std::vector<Fwd::BasePostProcessNode*> chain;
    Core::Ref<D3D11::Texture> source = Core::MakeRefAdopted(new D3D11::Texture());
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
    int32_t buffersAtThirdFrame = -1;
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
        const int32_t buffers = cache.m_structuredBuffers.GetCount();
        const int32_t locked =
            Bench::LockedCacheEntries(cache.m_renderTargets) + Bench::LockedCacheEntries(cache.m_structuredBuffers);
        if (frame == 3)
        {
            targetsAtThirdFrame = targets;
            texturesAtThirdFrame = textures;
            buffersAtThirdFrame = buffers;
            lockedAtThirdFrame = locked;
            allocationsAtThirdFrame = Bench::HeapAllocationCount();
        }
        else if (frame > 3)
        {
            growth += targets != targetsAtThirdFrame || textures != texturesAtThirdFrame ||
                              buffers != buffersAtThirdFrame
                          ? 1
                          : 0;
            locksChanged += locked != lockedAtThirdFrame ? 1 : 0;
        }
    }
    // Read before the counters below make their own entries.
    if (frame > 3)
        allocationsAfterThird = Bench::HeapAllocationCount() - allocationsAtThirdFrame;
    state.counters["cache_targets"] = double(cache.m_renderTargets.GetCount());
    state.counters["cache_buffers"] = double(cache.m_structuredBuffers.GetCount());
    state.counters["frames_growing_after_3"] = double(growth);
    state.counters["frames_locks_changed_after_3"] = double(locksChanged);
    state.counters["heap_blocks_after_3"] = double(allocationsAfterThird);
}
BENCHMARK(BM_DistortionEffects1080p)
    ->DenseRange(0, kQuickDistortionStages - 1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BM_DistortionEffects1080p)
    ->DenseRange(kQuickDistortionStages, kDistortionStageCount - 1)
    ->Arg(kWholeDistortionChain)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kSlowDistortionFrames)
    ->UseRealTime();

// ---- The plain GL half ------------------------------------------------------------------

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

// The shared quad's vertex of the VHS blur passes.
const char* const kVhsQuadVertex = R"(#version 450
layout(location = 0) in vec3 position;
out vec2 uv;
void main()
{
    uv = vec2(0.5 * position.x + 0.5, -0.5 * position.y + 0.5);
    gl_Position = vec4(position.xy, 0.0, 1.0);
}
)";

// The seven-tap blurs, one program each as the engine's techniques:
// across from the colour image into one channel (BLUR_CHANNEL), then across
// (BLUR_ACROSS) or down that channel, sampled filtered and wrapped.
const char* const kVhsBlurFragment = R"(
layout(binding = 0) uniform sampler2D source;
layout(location = 1) uniform vec2 blurStep;
layout(location = 2) uniform vec3 rgbMask;
in vec2 uv;
layout(location = 0) out vec4 colour;
const float kWeights[7] = float[](1.0 / 22.0, 2.0 / 22.0, 4.0 / 22.0, 8.0 / 22.0, 4.0 / 22.0, 2.0 / 22.0,
                                  1.0 / 22.0);
void main()
{
    float sum = 0.0;
#if defined(BLUR_CHANNEL)
    vec3 rgb = vec3(0.0);
    for (int k = -3; k <= 3; ++k)
        rgb += kWeights[k + 3] * textureLod(source, uv + vec2(float(k) * blurStep.x, 0.0), 0.0).rgb;
    sum = dot(rgb, rgbMask);
#elif defined(BLUR_ACROSS)
    for (int k = -3; k <= 3; ++k)
        sum += kWeights[k + 3] * textureLod(source, uv + vec2(float(k) * blurStep.x, 0.0), 0.0).r;
#else
    for (int k = -3; k <= 3; ++k)
        sum += kWeights[k + 3] * textureLod(source, uv + vec2(0.0, float(k) * blurStep.y), 0.0).r;
#endif
    colour = vec4(sum, 0.0, 0.0, 1.0);
}
)";

// The three blurred channels times their gains over the layer.
const char* const kVhsEffectFragment = R"(
layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D redBlur;
layout(binding = 2) uniform sampler2D greenBlur;
layout(binding = 3) uniform sampler2D blueBlur;
layout(location = 1) uniform vec3 gains;
layout(location = 0) out vec4 colour;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 plain = texelFetch(source, p, 0);
    vec3 blurred = vec3(texelFetch(redBlur, p, 0).r, texelFetch(greenBlur, p, 0).r, texelFetch(blueBlur, p, 0).r);
    vec4 blended = postBlend(plain, vec4(blurred * gains, plain.a));
    blended.a = blendChannel(plain.a, plain.a, blendAmount.w, blendModeAlpha);
    colour = max(blended, 0.0);
}
)";

const char* const kLineRecordBlock = R"(
struct LineRecord
{
    float x;
    float y;
    float length;
    uint colour;
};
uint lineHash(uint n)
{
    n = (n << 13) ^ n;
    return (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}
)";

// One record for each bright, picked 4 x 4 cell, appended through the
// counter.
const char* const kLineGenerateCompute = R"(
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform sampler2D source;
layout(std430, binding = 0) writeonly buffer Lines { LineRecord lines[]; };
layout(std430, binding = 1) buffer LineCount { uint lineCount; };
layout(location = 1) uniform float amount;
layout(location = 2) uniform float currentTime;
layout(location = 3) uniform float sparseness;
layout(location = 4) uniform float threshold;
layout(location = 5) uniform float waveAmount;
void main()
{
    uvec2 size = uvec2(textureSize(source, 0));
    uvec2 cell = gl_GlobalInvocationID.xy;
    uvec2 P = cell * 4u;
    if (P.x >= size.x || P.y >= size.y)
        return;
    vec2 Pf = vec2(P);
    vec3 c = texelFetch(source, ivec2(P), 0).rgb;
    float n0 = float(lineHash(P.y * 2200u + P.x)) * 4.656612873e-10;
    float s = 1.0 / max(sparseness, 1.0);
    float p = s * s;
    if (!(dot(c, vec3(0.3333)) > threshold) || !(p >= n0))
        return;
    float f = clamp(4.0 * (1.0 - n0 / p), 0.0, 1.0);
    uint a = cell.x + 2048u * cell.y;
    uint b = cell.y + 2048u * cell.x;
    float angle = float(lineHash(7u * a + 1337u)) * 9.313225746e-10 - 1.0;
    float sn = sin(angle), cs = cos(angle);
    float m = (1.0 - cs) / 3.0;
    vec3 w = vec3(m - sn * 0.57735027, m + sn * 0.57735027, m + cs);
    vec3 rotated = vec3(dot(c.gbr, w), dot(c.brg, w), dot(c.rgb, w));
    float coverage = f * float(lineHash(3u * b + 13u));
    if (!(coverage > 214748368.0) || !any(greaterThan(rotated, vec3(0.1))))
        return;
    float alpha = coverage * 4.656612873e-10;
    float reach = float(lineHash(a)) * 9.313225746e-10 * amount *
                  (1.0 + waveAmount * (abs(sin(0.01 * Pf.y + currentTime)) - 1.0));
    if (lineHash(13u * a + 123121u) > 1073741824u)
        reach = -reach;
    uvec4 bytes = uvec4(clamp(vec4(rotated, alpha), 0.0, 1.0) * 255.0);
    LineRecord record;
    record.x = 2.0 * Pf.x / float(size.x) - 1.0 + float(lineHash(3u * b + 17u)) * 2.3283064e-12;
    record.y = -(2.0 * Pf.y / float(size.y) - 1.0) + float(lineHash(7u * b + 23u)) * 2.3283064e-12;
    record.length = reach;
    record.colour = bytes.r | (bytes.g << 8) | (bytes.b << 16) | (bytes.a << 24);
    lines[atomicAdd(lineCount, 1u)] = record;
}
)";

const char* const kLinePointVertex = R"(#version 450
void main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }
)";

// Each point's record as a quad along the common direction.
const char* const kLineQuadGeometry = R"(
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
layout(std430, binding = 0) readonly buffer Lines { LineRecord lines[]; };
layout(location = 1) uniform float rotation;
layout(location = 2) uniform float lineWidth;
layout(location = 0) out vec2 along;
layout(location = 1) out vec2 start;
layout(location = 2) out vec4 colour;
void main()
{
    LineRecord record = lines[gl_PrimitiveIDIn];
    float halfWidth = lineWidth * 0.01;
    vec2 across = vec2(-cos(rotation), sin(rotation));
    vec2 direction = vec2(sin(rotation), cos(rotation));
    vec2 S = vec2(record.x, record.y);
    vec2 E = S + direction * record.length;
    uint c = record.colour;
    vec4 unpacked = vec4(float(c & 0xFFu), float((c >> 8) & 0xFFu), float((c >> 16) & 0xFFu), float(c >> 24)) / 255.0;
    vec2 corners[4] = vec2[](S + across * halfWidth, S - across * halfWidth, E + across * halfWidth,
                             E - across * halfWidth);
    vec2 coordinates[4] = vec2[](vec2(-1.0, 1.0), vec2(-1.0, -1.0), vec2(1.0, 1.0), vec2(1.0, -1.0));
    for (int i = 0; i < 4; ++i)
    {
        gl_Position = vec4(corners[i], 0.0, 1.0);
        along = coordinates[i];
        start = S;
        colour = unpacked;
        EmitVertex();
    }
    EndPrimitive();
}
)";

const char* const kLineQuadFragment = R"(#version 450
layout(location = 0) in vec2 along;
layout(location = 1) in vec2 start;
layout(location = 2) in vec4 colour;
layout(location = 0) out vec4 result;
void main()
{
    float a = along.x, b = along.y;
    float band = floor((0.5 * b + 0.5) * 10.0);
    vec2 q = start + band * 0.005;
    float n = fract(sin(1000.0 * q.y + q.x) * 43758.5469);
    float across = 1.0 - b * b;
    float across2 = across * across;
    result = vec4(colour.rgb, n * across2 * across2 * (1.0 - a * a) * colour.a);
}
)";

// A program of a vertex, a geometry and a fragment stage; 0 when one does
// not compile or they do not link.
GLuint GlslGeometryProgram(const char* vertexText, const char* geometryText, const char* fragmentText)
{
    const GLuint program = glCreateProgram();
    const std::pair<GLenum, const char*> stages[] = {
        {GL_VERTEX_SHADER, vertexText}, {GL_GEOMETRY_SHADER, geometryText}, {GL_FRAGMENT_SHADER, fragmentText}};
    for (const auto& [type, text] : stages)
    {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    return Bench::LinkOrDelete(program);
}

using PlainDistortionTarget = Bench::PlainGlTarget;

PlainDistortionTarget MakePlainDistortionTarget(GLenum format = GL_RGBA16F)
{
    return Bench::MakePlainGlTarget(kDistortionWidth, kDistortionHeight, format);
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
        kVhsBlurChannel,
        kVhsBlurAcross,
        kVhsBlurDown,
        kVhsEffect,
        kLineGenerate,
        kLineDraw,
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
    // The picture each frame starts from.
    GLuint source = 0;
    // The VHS blur's across and down buffers, and each channel's result.
    PlainDistortionTarget blurScratch[2];
    PlainDistortionTarget channelBlur[3];
    GLuint wrapSampler = 0;
    std::unique_ptr<Bench::DirectIndexedMesh> quad;
    // The line records, their counter and the indirect draw's arguments.
    GLuint lineRecords = 0;
    GLuint lineCount = 0;
    GLuint lineArguments = 0;
    // The Voronoi post process's buffers and programs.
    std::unique_ptr<Bench::PlainVoronoiState> voronoi;

    // `particles`: the engine's particle state, which the Voronoi passes
    // then read too.
    bool Make(const Bench::VoronoiParticleData* particles)
    {
        const std::string noise = std::string("#version 450\n") + kPlainGlPostBlend + kNoiseFragment;
        programs[kNoise] = Bench::GlslProgram(kNoiseVertex, noise.c_str());
        const std::string rgb = std::string("#version 450\n") + kPlainGlPostBlend + kRgbDistortFragment;
        programs[kRgbDistort] = Bench::GlslProgram(kRgbDistortVertex, rgb.c_str());
        const char* const blurDefines[3] = {"#define BLUR_CHANNEL 1\n", "#define BLUR_ACROSS 1\n", ""};
        for (int kind = 0; kind < 3; ++kind)
        {
            const std::string blur = std::string("#version 450\n") + blurDefines[kind] + kVhsBlurFragment;
            programs[kVhsBlurChannel + kind] = Bench::GlslProgram(kVhsQuadVertex, blur.c_str());
        }
        const std::string vhs = std::string("#version 450\n") + kPlainGlPostBlend + kVhsEffectFragment;
        programs[kVhsEffect] = Bench::GlslProgram(kNoiseVertex, vhs.c_str());
        const std::string generate = std::string("#version 450\n") + kLineRecordBlock + kLineGenerateCompute;
        programs[kLineGenerate] = Bench::GlslComputeProgram(generate.c_str());
        const std::string quads = std::string("#version 450\n") + kLineRecordBlock + kLineQuadGeometry;
        programs[kLineDraw] = GlslGeometryProgram(kLinePointVertex, quads.c_str(), kLineQuadFragment);
        for (GLuint program : programs)
            if (!program)
                return false;
        for (PlainDistortionTarget& target : image)
            target = MakePlainDistortionTarget();
        glCreateTextures(GL_TEXTURE_2D, 1, &source);
        glTextureStorage2D(source, 1, GL_RGBA16F, kDistortionWidth, kDistortionHeight);
        glTextureSubImage2D(source, 0, 0, 0, kDistortionWidth, kDistortionHeight, GL_RGBA, GL_HALF_FLOAT,
                            DistortionSourcePicture().data());
        for (PlainDistortionTarget& target : blurScratch)
            target = MakePlainDistortionTarget(GL_R16F);
        for (PlainDistortionTarget& target : channelBlur)
            target = MakePlainDistortionTarget(GL_R16F);
        glCreateSamplers(1, &wrapSampler);
        glSamplerParameteri(wrapSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glSamplerParameteri(wrapSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(wrapSampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(wrapSampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
        const float quadCorners[] = {-1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0};
        const uint32_t quadIndices[] = {2, 1, 0, 3, 1, 2};
        quad = std::make_unique<Bench::DirectIndexedMesh>(quadCorners, GLsizeiptr(sizeof quadCorners), quadIndices,
                                                          GLsizeiptr(sizeof quadIndices), 0);
        const uint32_t capacity = Fwd::LineDistortPostProcess::RecordCapacity(kDistortionWidth, kDistortionHeight);
        glCreateBuffers(1, &lineRecords);
        glNamedBufferStorage(lineRecords, GLsizeiptr(capacity * sizeof(Fwd::LineDistortPostProcess::LineRecord)),
                             nullptr, 0);
        const uint32_t zero = 0;
        glCreateBuffers(1, &lineCount);
        glNamedBufferStorage(lineCount, sizeof zero, &zero, GL_DYNAMIC_STORAGE_BIT);
        const uint32_t drawArguments[4] = {0, 1, 0, 0};
        glCreateBuffers(1, &lineArguments);
        glNamedBufferStorage(lineArguments, sizeof drawArguments, drawArguments, 0);
        voronoi = std::make_unique<Bench::PlainVoronoiState>();
        if (!voronoi->Make(particles))
            return false;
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
            Bench::DeletePlainGlTarget(target);
        for (PlainDistortionTarget& target : blurScratch)
            Bench::DeletePlainGlTarget(target);
        for (PlainDistortionTarget& target : channelBlur)
            Bench::DeletePlainGlTarget(target);
        stripPlane.reset();
        glDeleteVertexArrays(1, &emptyVertexArray);
        glDeleteTextures(1, &randomTable);
        glDeleteTextures(1, &mask);
        glDeleteTextures(1, &source);
        glDeleteSamplers(1, &wrapSampler);
        quad.reset();
        glDeleteBuffers(1, &lineRecords);
        glDeleteBuffers(1, &lineCount);
        glDeleteBuffers(1, &lineArguments);
        if (voronoi)
            voronoi->Release();
        voronoi.reset();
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
    // The layer's image is drawn anew each frame; here it is copied.
    void StartFrame()
    {
        glCopyImageSubData(source, GL_TEXTURE_2D, 0, 0, 0, 0, image[current].texture, GL_TEXTURE_2D, 0, 0, 0, 0,
                           kDistortionWidth, kDistortionHeight, 1);
    }
    // One full-size one-channel blur of `from` into `into`, the step and
    // mask as the engine's effect holds them between its passes.
    void BlurPass(Program program, GLuint from, const PlainDistortionTarget& into, const Core::Vector2& step,
                  const Core::Vector3& mask)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, into.framebuffer);
        glBindTextureUnit(0, from);
        glUseProgram(programs[program]);
        glUniform2f(1, step.x, step.y);
        glUniform3f(2, mask.x, mask.y, mask.z);
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    }
    void PicturePixels(std::vector<uint16_t>& halves) const
    {
        halves.resize(size_t(kDistortionWidth) * kDistortionHeight * 4);
        glGetTextureImage(image[current].texture, 0, GL_RGBA, GL_HALF_FLOAT, GLsizei(halves.size() * 2),
                          halves.data());
    }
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
    case kVhsBlurStage:
    {
        // Per channel: across from the image, down, across, down; each
        // pass on a one-channel half-float target of the layer's size.
        glViewport(0, 0, kDistortionWidth, kDistortionHeight);
        glBindVertexArray(s.quad->vertexArray);
        glBindSampler(0, s.wrapSampler);
        const Core::Vector3 all(1.0f, 1.0f, 1.0f);
        for (int channel = 0; channel < Fwd::VHSBlurPostProcess::kChannelCount; ++channel)
        {
            const Core::Vector2 step = Fwd::VHSBlurPostProcess::BlurStep(
                kDistortionWidth, kDistortionHeight, kVhsBlurScale, kVhsChromaticBlurScale, kVhsBias[channel]);
            const Core::Vector3 mask(channel == 0 ? 1.0f : 0.0f, channel == 1 ? 1.0f : 0.0f,
                                     channel == 2 ? 1.0f : 0.0f);
            s.BlurPass(State::kVhsBlurChannel, s.image[s.current].texture, s.blurScratch[0], step, mask);
            s.BlurPass(State::kVhsBlurDown, s.blurScratch[0].texture, s.blurScratch[1], step, all);
            s.BlurPass(State::kVhsBlurAcross, s.blurScratch[1].texture, s.blurScratch[0], step, all);
            s.BlurPass(State::kVhsBlurDown, s.blurScratch[0].texture, s.channelBlur[channel], step, all);
        }
        glBindSampler(0, 0);
        s.ImagePass(State::kVhsEffect);
        glBindVertexArray(s.emptyVertexArray);
        for (int channel = 0; channel < 3; ++channel)
            glBindTextureUnit(GLuint(1 + channel), s.channelBlur[channel].texture);
        const Core::Vector3 gains = Fwd::VHSBlurPostProcess::ChromaticGains(kVhsChromaticIntensityScale);
        glUniform3f(1, gains.x, gains.y, gains.z);
        State::Blend(Fwd::kBlendBlend, Fwd::kBlendSolid);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        s.Swap();
        break;
    }
    case kLineDistortionStage:
    {
        const uint32_t zero = 0;
        glNamedBufferSubData(s.lineCount, 0, sizeof zero, &zero);
        glUseProgram(s.programs[State::kLineGenerate]);
        glBindTextureUnit(0, s.image[s.current].texture);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, s.lineRecords);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, s.lineCount);
        glUniform1f(1, kLineAmount);
        glUniform1f(2, kDistortionTime);
        glUniform1f(3, kLineSparseness);
        glUniform1f(4, kLineThreshold);
        glUniform1f(5, kLineWaveAmount);
        const std::array<uint32_t, 2> groups =
            Fwd::LineDistortPostProcess::GroupCounts(kDistortionWidth, kDistortionHeight);
        glDispatchCompute(groups[0], groups[1], 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);
        glCopyNamedBufferSubData(s.lineCount, s.lineArguments, 0, 0, sizeof(uint32_t));
        // The streaks alone, over transparent black.
        const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glClearNamedFramebufferfv(s.image[1 - s.current].framebuffer, GL_COLOR, 0, clear);
        glBindFramebuffer(GL_FRAMEBUFFER, s.image[1 - s.current].framebuffer);
        glViewport(0, 0, kDistortionWidth, kDistortionHeight);
        glUseProgram(s.programs[State::kLineDraw]);
        glBindVertexArray(s.emptyVertexArray);
        glUniform1f(1, kLineRotation);
        glUniform1f(2, kLineWidth);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, s.lineArguments);
        glDrawArraysIndirect(GL_POINTS, nullptr);
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
        glDisable(GL_BLEND);
        s.Swap();
        break;
    }
    case kVoronoiStage:
    {
        s.voronoi->Passes(s.image[s.current].texture, s.image[1 - s.current].framebuffer);
        s.Swap();
        break;
    }
    }
}

// The plain program's fixed state, as the engine's device sets it: clip
// space with y up at the top row and depth 0..1.
void PlainDistortionContextState()
{
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
}

void PlainDistortionFrame(PlainDistortionState& plain, const std::vector<DistortionStage>& stages)
{
    plain.StartFrame();
    for (DistortionStage stage : stages)
        PlainDistortionStage(plain, stage);
    glFinish();
}

bool RunsVoronoiStage(const std::vector<DistortionStage>& stages)
{
    return std::find(stages.begin(), stages.end(), kVoronoiStage) != stages.end();
}

// The particle state of a Voronoi scene of the engine's own, made and read
// in the engine's context; null when the stages do not need it or it could
// not be read.
std::unique_ptr<Bench::VoronoiParticleData> EngineVoronoiParticles(const std::vector<DistortionStage>& stages)
{
    if (!RunsVoronoiStage(stages) || !Bench::SharedRenderDevice().device)
        return nullptr;
    auto particles = std::make_unique<Bench::VoronoiParticleData>();
    auto scene = std::make_unique<Bench::VoronoiBenchScene>();
    Fwd::RenderContext ctx;
    const bool read = scene->Make(ctx) && Bench::ReadVoronoiParticles(*scene, *particles);
    scene->Release();
    return read ? std::move(particles) : nullptr;
}

void BM_PlainGlDistortionEffects1080p(benchmark::State& state)
{
    const std::vector<DistortionStage> stages = DistortionStagesFor(state.range(0));
    const std::unique_ptr<Bench::VoronoiParticleData> particles = EngineVoronoiParticles(stages);
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    PlainDistortionState plain;
    if (!plain.Make(particles.get()))
    {
        plain.Release();
        return state.SkipWithError("program did not link");
    }
    PlainDistortionContextState();
    for (auto _ : state)
        PlainDistortionFrame(plain, stages);
    plain.Release();
}
BENCHMARK(BM_PlainGlDistortionEffects1080p)
    ->DenseRange(0, kQuickDistortionStages - 1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BM_PlainGlDistortionEffects1080p)
    ->DenseRange(kQuickDistortionStages, kDistortionStageCount - 1)
    ->Arg(kWholeDistortionChain)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kSlowDistortionFrames)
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
        // The plain Voronoi passes read the particles the engine's do.
        Bench::VoronoiParticleData particles;
        if (engine.voronoi && !Bench::ReadVoronoiParticles(*engine.voronoi, particles))
            return state.SkipWithError("no particles to read");
        Bench::DirectContext direct;
        if (!direct.Open())
            return state.SkipWithError("no GL context");
        PlainDistortionState plain;
        if (plain.Make(engine.voronoi ? &particles : nullptr))
        {
            PlainDistortionContextState();
            const auto plainFrame = [&] { PlainDistortionFrame(plain, stages); };
            const auto engineFrame = [&] { engine.Run(); };
            for (int i = 0; i < 3; ++i)
                plainFrame();
            direct.MakeEngineCurrent();
            for (int i = 0; i < 3; ++i)
                engineFrame();
            // Both pictures after the same frames (the noise's time has
            // advanced alike on both sides).
            std::vector<uint16_t> enginePicture, plainPicture;
            if (engine.ReadPicture(enginePicture))
            {
                direct.MakeOwnCurrent();
                plain.PicturePixels(plainPicture);
                const DistortionPictureDifference difference = ComparePictures(enginePicture, plainPicture);
                state.counters["picture_largest_difference"] = difference.largest;
                state.counters["picture_pixels_off"] = difference.pixelsOff;
            }
            for (auto _ : state)
                Bench::PairedContextTurn(state, ours, peers, direct, engineFrame, plainFrame);
            // The plain program's objects go with its own context.
            direct.MakeOwnCurrent();
        }
        else
        {
            state.SkipWithError("program did not link");
        }
        plain.Release();
        direct.MakeEngineCurrent();
    }
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
}
BENCHMARK(BM_PairedDistortionEffects1080p)
    ->DenseRange(0, kQuickDistortionStages - 1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4.0)
    ->UseManualTime();
BENCHMARK(BM_PairedDistortionEffects1080p)
    ->DenseRange(kQuickDistortionStages, kDistortionStageCount - 1)
    ->Arg(kWholeDistortionChain)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kSlowDistortionFrames)
    ->UseManualTime();

} // namespace
