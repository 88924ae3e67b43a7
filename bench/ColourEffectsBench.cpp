// The colour effects chained on a 1920 x 1080 layer per frame (tone mapping
// with its luminance chain and adaptation, local contrast, tint, invert,
// strobe, colour correction, colour grading, a 33-cube lookup table and film
// grading), each also alone, beside a plain GL program making the same
// passes (the same target sizes, formats and reads) between targets made
// once, and the two in turns within one benchmark (the steadier ratio on a
// busy machine). The engine side counts, from the third frame on, the
// render-target cache's entries, its locked targets and the heap blocks
// allocated: none may change.
//
// The chain is the list kColourChain; a further colour effect joins it by
// adding its stage there, its engine node to MakeColourStage and its plain
// passes to PlainColourStage.
#include "BenchRenderDevice.h"
#include "CacheLocks.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "PlainGlPostBlend.h"

#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Objects/CubeLUTFile.h"
#include "Fwd/PostProcess/Colour/ColourCorrectionNode.h"
#include "Fwd/PostProcess/Colour/ColourGradingNode.h"
#include "Fwd/PostProcess/Colour/ColourLUTPostProcess.h"
#include "Fwd/PostProcess/Colour/FilmGradingPostProcess.h"
#include "Fwd/PostProcess/Colour/LocalContrastPostProcessNode.h"
#include "Fwd/PostProcess/Colour/TintInvertStrobePostProcess.h"
#include "Fwd/PostProcess/Colour/ToneMapPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kColourWidth = 1920;
constexpr uint32_t kColourHeight = 1080;
// Playback time and step of every frame: past the adaptation restart, and
// where one strobe a second shows.
constexpr float kColourTime = 1.5f;
// The plain half takes no time step. Its adaptation moves by kToneMapAdaptionRate per frame,
// whatever the step is.
constexpr float kColourTimeStep = 1.0f / 60.0f;

// The stages of the chain, in the order they run.
enum ColourStage : int64_t
{
    // The values double as benchmark arguments and as indices into kColourChain, so each stage's
    // number must equal its place in that list.
    kToneMapStage = 0,
    kLocalContrastStage = 1,
    kTintStage = 2,
    kInvertStage = 3,
    kStrobeStage = 4,
    kColourCorrectionStage = 5,
    kColourGradingStage = 6,
    kColourLutStage = 7,
    kFilmGradingStage = 8,
};
constexpr ColourStage kColourChain[] = {kToneMapStage,          kLocalContrastStage, kTintStage,
                                        kInvertStage,           kStrobeStage,        kColourCorrectionStage,
                                        kColourGradingStage,    kColourLutStage,     kFilmGradingStage};
// Nine stages, so the registrations below run arguments 0 to 8 and then kWholeChain. The count
// must stay at or below 100, or a single stage's number would collide with kWholeChain.
constexpr int64_t kColourStageCount = int64_t(sizeof(kColourChain) / sizeof(kColourChain[0]));
// The benchmark argument that runs the whole chain; 0..count-1 run one
// stage alone.
constexpr int64_t kWholeChain = 100;

// The settings both halves use.
constexpr float kToneMapAdaptionRate = 0.5f;
// Both halves read these constants, so a change here keeps them doing the same work. A value
// written as a literal in MakeColourStage has to be changed by hand in PlainColourStage or in its
// shader as well.
constexpr float kLocalBrightness = 1.2f;
constexpr float kLocalContrast = 1.5f;
constexpr float kLocalWeight = 2.0f;
constexpr float kTintColour[4] = {0.9f, 0.8f, 0.7f, 1.0f};
constexpr float kCorrectionSaturation = 0.8f;
constexpr float kCorrectionContrast = 1.2f;
constexpr float kGradingShadowTint[4] = {0.4f, 0.5f, 0.6f, 0.0f};
// Half is neutral because the grading shader doubles tints and subtracts 0.5 from offsets: 2 * x *
// 0.5 = x, and 0.5 - 0.5 = 0. The shadow tint above therefore scales red by 0.8, leaves green
// alone and scales blue by 1.2 at the dark end.
constexpr float kGradingNeutral[4] = {0.5f, 0.5f, 0.5f, 0.0f};
// At 2 the shadow weight falls from 1 at black to 0 at 0.5, the midtone weight reaches 0 at a
// distance of 0.5 from the midpoint, and the highlight weight rises from 0 at 0.5 to 1 at 1.
constexpr float kGradingFalloff = 2.0f;
// The wrapper's defaults; the engine node's envelopes start at 0.
constexpr float kFilmBlurAmount = 0.6f;
constexpr float kFilmBlurScale = 1.0f;
constexpr float kFilmChromaticAmount = 1.0f;
constexpr float kFilmToneMapGamma = 1.0f;
// 33 entries a side give 35,937 in all and put the cell borders at multiples of 1/32.
constexpr uint32_t kColourLutSize = 33;

// A 33-cube table with a gentle look (x fastest), the same on both halves.
std::vector<HalvenmarkResource::CubeLUTFile::Entry> ColourLutEntries()
{
    std::vector<HalvenmarkResource::CubeLUTFile::Entry> entries;
    entries.reserve(size_t(kColourLutSize) * kColourLutSize * kColourLutSize);
    const float last = float(kColourLutSize - 1);
    // Red varies in the innermost loop, so entry (r, g, b) lies at r + 33 * (g + 33 * b). That is
    // the order in which glTextureSubImage3D reads texels, so the plain half can upload the list
    // as it is.
    for (uint32_t b = 0; b < kColourLutSize; ++b)
        for (uint32_t g = 0; g < kColourLutSize; ++g)
            for (uint32_t r = 0; r < kColourLutSize; ++r)
            {
                // Indices 0 to 32 become 0 to 1. The middle entry (16, 16, 16) has x = y = z = 0.5
                // and becomes about (0.536, 0.5, 0.5), while black becomes (0, 0.05, 0).
                const float x = float(r) / last, y = float(g) / last, z = float(b) / last;
                entries.push_back({std::pow(x, 0.9f), 0.05f + 0.9f * y, 0.9f * z + 0.1f * x, 1.0f});
            }
    return entries;
}

// The argument must be kWholeChain or an index from 0 to 8, as the registrations give it. Both
// halves take their list from here, so they run the same stages in the same order.
std::vector<ColourStage> StagesFor(int64_t argument)
{
    if (argument == kWholeChain)
        return std::vector<ColourStage>(std::begin(kColourChain), std::end(kColourChain));
    return {kColourChain[argument]};
}

// The engine's table, its texture made before the first frame.
Core::Ref<Fwd::CubeLUTFile> MakeColourLutTable()
{
    auto table = Core::MakeRefAdopted(new Fwd::CubeLUTFile());
    table->m_dimension = 3;
    table->m_size = kColourLutSize;
    table->m_data = ColourLutEntries();
    // The dimension, size, data and count are filled in before CreateGPUResources builds from
    // them. Its result is dropped here, since the benchmarks test Get3DTexture() before they use
    // the table.
    table->m_count = uint32_t(table->m_data.size());
    (void)table->CreateGPUResources();
    return table;
}

// Taking the array by reference to exactly four floats lets the compiler reject one of another
// length.
Core::Colour ColourOf(const float (&c)[4])
{
    return Core::Colour(c[0], c[1], c[2], c[3]);
}

// Builds one engine node with the settings that PlainColourStage gives the matching plain pass.
// Fields not set here keep the node's defaults, which the plain half has to reproduce in its
// uniforms. The table is used by the lookup stage alone and belongs to the caller, who clears the
// chain before letting go of it. A value outside the enum gives null.
std::unique_ptr<Fwd::BasePostProcessNode> MakeColourStage(ColourStage stage, Fwd::CubeLUTFile* table)
{
    switch (stage)
    {
    case kToneMapStage:
    {
        auto toneMap = std::make_unique<Fwd::ToneMapPostProcess>();
        toneMap->m_toneMapMode = Fwd::ToneMapPostProcess::kReinhard;
        // The plain half passes the same 0.01 to ToneMapPostProcess::ExposureScale and has the
        // gamma of 2.2 written into its Reinhard shader, so these two must change together with
        // it.
        toneMap->m_exposure.m_currentValue = 0.01f;
        toneMap->m_fStop.m_currentValue = 2.8f;
        toneMap->m_iso.m_currentValue = 100.0f;
        toneMap->m_gamma.m_currentValue = 2.2f;
        toneMap->m_adaptionRate.m_currentValue = kToneMapAdaptionRate;
        return toneMap;
    }
    case kLocalContrastStage:
    {
        auto local = std::make_unique<Fwd::LocalContrastPostProcessNode>();
        local->m_brightness.m_currentValue = kLocalBrightness;
        local->m_contrast.m_currentValue = kLocalContrast;
        // This setting corresponds to the weight uniform of the plain shader, which scales the
        // difference between a pixel and its blurred surroundings.
        local->m_localAreaSize.m_currentValue = kLocalWeight;
        return local;
    }
    case kTintStage:
    {
        auto tint = std::make_unique<Fwd::TintPostProcess>();
        tint->m_blendModeColour = Fwd::kBlendMultiply;
        tint->m_colourR.m_currentValue = kTintColour[0];
        tint->m_colourG.m_currentValue = kTintColour[1];
        tint->m_colourB.m_currentValue = kTintColour[2];
        tint->m_colourA.m_currentValue = kTintColour[3];
        return tint;
    }
    case kInvertStage:
        return std::make_unique<Fwd::InvertPostProcess>();
    case kStrobeStage:
    {
        auto strobe = std::make_unique<Fwd::StrobePostProcess>();
        // Together with kColourTime this puts the frame where the strobe shows. The plain half has
        // no timing at all and draws the strobe in every frame, with the invert mode and amount
        // 0.5 written as literals.
        strobe->m_timeMode = Fwd::StrobePostProcess::kStrobesPerSecond;
        strobe->m_rate.m_currentValue = 1.0f;
        strobe->m_strobeBlendMode = Fwd::StrobePostProcess::kInvert;
        strobe->m_blendAmount.m_currentValue = 0.5f;
        return strobe;
    }
    case kColourCorrectionStage:
    {
        auto correction = std::make_unique<Fwd::ColourCorrectionNode>();
        correction->m_saturation.m_currentValue = kCorrectionSaturation;
        correction->m_contrast.m_currentValue = kCorrectionContrast;
        return correction;
    }
    case kColourGradingStage:
    {
        auto grading = std::make_unique<Fwd::ColourGradingNode>();
        // Only the shadow tint leaves its default. The plain half fills the other eight colours
        // with kGradingNeutral.
        grading->m_shadowTint = ColourOf(kGradingShadowTint);
        return grading;
    }
    case kColourLutStage:
    {
        auto lut = std::make_unique<Fwd::ColourLUTPostProcess>();
        lut->m_lookupTable = table;
        return lut;
    }
    case kFilmGradingStage:
    {
        auto film = std::make_unique<Fwd::FilmGradingPostProcess>();
        film->m_blurAmount.m_currentValue = kFilmBlurAmount;
        film->m_blurScale.m_currentValue = kFilmBlurScale;
        film->m_chromaticAmount.m_currentValue = kFilmChromaticAmount;
        film->m_toneMapGamma.m_currentValue = kFilmToneMapGamma;
        return film;
    }
    }
    return nullptr;
}

void BM_ColourEffects1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    device.SetViewport(0, 0, kColourWidth, kColourHeight);
    Fwd::RenderManager manager;
    // The plain half has to match this choice too: its lookup stage picks its colour space on the
    // footing that the tone map has already run.
    manager.m_linearSpaceLighting = true;
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
    ctx.m_renderManager = &manager;
    ctx.m_time = kColourTime;
    ctx.m_timeStep = kColourTimeStep;
    // The manager and the context are given the address of a layer on this stack, so the layer has
    // to outlive the frames. The effects find their image through m_currentRenderLayer.
    manager.AddRenderLayer(&layer);
    ctx.m_currentRenderLayer = &layer;
    Core::Ref<Fwd::CubeLUTFile> table = MakeColourLutTable();
    // Checked before the loop so that a missing texture skips the benchmark instead of timing a
    // lookup stage without its table.
    if (!table->Get3DTexture())
        return state.SkipWithError("no lookup table texture");
    std::vector<std::unique_ptr<Fwd::BasePostProcessNode>> chain;
    for (ColourStage stage : StagesFor(state.range(0)))
        chain.push_back(MakeColourStage(stage, table.Get()));
    layer.m_compositionBuffer = cache.LeaseRenderTarget(kColourWidth, kColourHeight, Format::R16G16B16A16_Float, 1);
    if (!layer.m_compositionBuffer)
        return state.SkipWithError("no layer target");
    // The same colour as layerColour in PlainColourState::Make, so both halves start from the same
    // image. It is cleared once, and the frames then work on from what the layer holds.
    layer.m_compositionBuffer->Clear(0.75f, 0.5f, 0.25f, 1.0f);

    int64_t frame = 0;
    // These baselines are read only after frame 3 has set them. A run of fewer than four frames
    // leaves the growth, lock and heap counters at 0.
    int32_t targetsAtThirdFrame = -1;
    int32_t texturesAtThirdFrame = -1;
    int32_t lockedAtThirdFrame = -1;
    int64_t allocationsAtThirdFrame = 0;
    int64_t allocationsAfterThird = 0;
    int64_t growth = 0;
    int64_t locksChanged = 0;
    for (auto _ : state)
    {
        // The effects share the current layer, so each works on what the one before it left there,
        // and the order of the chain matters.
        for (const std::unique_ptr<Fwd::BasePostProcessNode>& effect : chain)
            effect->Execute(ctx, &manager);
        // The device context hands over its pending work first. glFinish then waits for it, so the
        // GPU's time falls inside the iteration.
        device.GetContext()->Flush();
        glFinish();
        ++frame;
        const int32_t targets = cache.m_renderTargets.GetCount();
        const int32_t textures = cache.m_textures.GetCount();
        // The first frames may fill the cache. The state after the third is the baseline that
        // later frames are held to.
        if (frame == 3)
        {
            targetsAtThirdFrame = targets;
            texturesAtThirdFrame = textures;
            lockedAtThirdFrame = Bench::LockedCacheEntries(cache.m_renderTargets);
            allocationsAtThirdFrame = Bench::HeapAllocationCount();
        }
        else if (frame > 3)
        {
            // The comparison binds tighter than the conditional, so a frame adds at most 1 even
            // when both counts differ. A count that shrinks is reported like one that grows.
            growth += targets != targetsAtThirdFrame || textures != texturesAtThirdFrame ? 1 : 0;
            // Differs from the line above in what it catches: a target taken and not given back
            // changes the locked count even when the cache makes no new entry.
            locksChanged += Bench::LockedCacheEntries(cache.m_renderTargets) != lockedAtThirdFrame ? 1 : 0;
        }
    }
    // Read before the counters below make their own entries.
    if (frame > 3)
        allocationsAfterThird = Bench::HeapAllocationCount() - allocationsAtThirdFrame;
    state.counters["cache_targets"] = double(cache.m_renderTargets.GetCount());
    state.counters["frames_growing_after_3"] = double(growth);
    state.counters["frames_locks_changed_after_3"] = double(locksChanged);
    state.counters["heap_blocks_after_3"] = double(allocationsAfterThird);
    // The frame's state and the context's bindings go first, then the nodes, the table and the
    // layer's targets, so nothing is released while the context still has it bound.
    manager.ResetFrame();
    device.GetContext()->ClearState();
    chain.clear();
    table = nullptr;
    layer.ReleaseTargets();
    layer.m_compositionBuffer.Reset();
}
// Ten runs: one for each stage alone and one for the whole chain.
BENCHMARK(BM_ColourEffects1080p)
    ->DenseRange(0, kColourStageCount - 1)
    ->Arg(kWholeChain)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

// ---- The plain GL half ------------------------------------------------------------------

const char* const kColourVertex = R"(#version 450
void main()
{
    vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The luminance is close to the plain average of the three channels, with a floor of 0.1. The
// starting colour (0.75, 0.5, 0.25) gives about 0.5 and black gives 0.1, so a black image does not
// lead the tone map to divide by zero.
const char* const kColourLuminance = R"(
layout(binding = 0) uniform sampler2D source;
layout(location = 0) out vec4 colour;
void main()
{
    vec4 c = texelFetch(source, ivec2(gl_FragCoord.xy), 0);
    colour = vec4(max(dot(c.rgb, vec3(0.3333)), 0.1));
}
)";

// Each texel averages the 2 x 2 block at twice its position in the level above. An odd size loses
// its last row or column: a level 135 rows high reduces to 67, and row 134 is not read. The level
// is bound as a one-level view, so the fetch uses level 0 at every step.
const char* const kColourReduce = R"(
layout(binding = 0) uniform sampler2D level;
layout(location = 0) out vec4 colour;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy) * 2;
    float s = texelFetch(level, p, 0).r + texelFetch(level, p + ivec2(1, 0), 0).r +
              texelFetch(level, p + ivec2(0, 1), 0).r + texelFetch(level, p + ivec2(1, 1), 0).r;
    colour = vec4(s * 0.25);
}
)";

// Reads the smallest level of the chain, which stands for the whole image, and moves the previous
// value towards it by rate. With rate 0.5, a previous 0.2 and a current 0.6 give 0.4.
const char* const kColourAdapt = R"(
layout(binding = 0) uniform sampler2D chain;
layout(binding = 1) uniform sampler2D previous;
layout(location = 1) uniform float rate;
layout(location = 0) out vec4 colour;
void main()
{
    float current = textureLod(chain, vec2(0.5), float(textureQueryLevels(chain) - 1)).r;
    float before = textureLod(previous, vec2(0.5), 0.0).r;
    colour = vec4(before + rate * (current - before));
}
)";

// Divides by the adapted luminance times the exposure scale, compresses with x / (x + 1), then
// applies the 2.2 gamma as exp2(log2(v) / 2.2). A scaled value of 1 becomes 0.5 and then about
// 0.73. Alpha passes through unchanged.
const char* const kColourReinhard = R"(
layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D adapted;
layout(location = 1) uniform float exposureScale;
layout(location = 0) out vec4 colour;
void main()
{
    vec4 c = max(texelFetch(source, ivec2(gl_FragCoord.xy), 0), 0.0);
    float avg = textureLod(adapted, vec2(0.5), 0.0).r;
    vec3 x = c.rgb / (avg * exposureScale);
    colour = vec4(exp2(log2(x / (x + 1.0)) / 2.2), c.a);
}
)";

// A 3 x 3 binomial centred on (2x, 2y), edges clamped.
const char* const kColourPyrDown = R"(
layout(binding = 0) uniform sampler2D source;
layout(location = 0) out vec4 colour;
void main()
{
    ivec2 size = textureSize(source, 0) - 1;
    ivec2 c = ivec2(gl_FragCoord.xy) * 2;
    const float w[3] = float[3](0.25, 0.5, 0.25);
    vec4 sum = vec4(0.0);
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            sum += w[x + 1] * w[y + 1] * texelFetch(source, clamp(c + ivec2(x, y), ivec2(0), size), 0);
    colour = sum;
}
)";

// One direction of the 5-tap binomial, edges clamped.
const char* const kColourSmooth = R"(
layout(binding = 0) uniform sampler2D source;
layout(location = 1) uniform ivec2 direction;
layout(location = 0) out vec4 colour;
void main()
{
    ivec2 size = textureSize(source, 0) - 1;
    ivec2 c = ivec2(gl_FragCoord.xy);
    const float w[5] = float[5](1.0 / 16.0, 4.0 / 16.0, 6.0 / 16.0, 4.0 / 16.0, 1.0 / 16.0);
    vec4 sum = vec4(0.0);
    for (int i = -2; i <= 2; ++i)
        sum += w[i + 2] * texelFetch(source, clamp(c + direction * i, ivec2(0), size), 0);
    colour = sum;
}
)";

// The adjustment takes hold where a pixel differs from its blurred surroundings. A difference of
// 0.25 in each channel with weight 2 gives w of about 0.5, half way to the adjusted colour, and a
// flat area has w = 0 and stays as it is. The blurred image is a quarter of the size, so it is
// read by normalised position and not by texel.
const char* const kColourLocalContrast = R"(
layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D blurred;
layout(location = 1) uniform vec2 invSize;
layout(location = 2) uniform float weight;
layout(location = 3) uniform mat4 adjustment;
layout(location = 0) out vec4 colour;
void main()
{
    vec4 src = texelFetch(source, ivec2(gl_FragCoord.xy), 0);
    vec4 b = textureLod(blurred, gl_FragCoord.xy * invSize, 0.0);
    float w = clamp(dot(abs(src.rgb - b.rgb), vec3(0.3333)) * weight, 0.0, 1.0);
    vec3 m = (adjustment * vec4(src.rgb, 1.0)).rgb;
    colour = max(postBlend(src, vec4(src.rgb + w * (m - src.rgb), 1.0)), 0.0);
}
)";

// The tint goes to postBlend as a constant second colour, so the multiply itself comes from the
// blend mode that PlainColourStage sets.
const char* const kColourTint = R"(
layout(binding = 0) uniform sampler2D source;
layout(location = 1) uniform vec4 tint;
layout(location = 0) out vec4 colour;
void main()
{
    colour = postBlend(texelFetch(source, ivec2(gl_FragCoord.xy), 0), tint);
}
)";

// Alpha is inverted with the rest: (0.75, 0.5, 0.25, 1) gives (0.25, 0.5, 0.75, 0). What becomes
// of that alpha is up to the alpha mode passed to postBlend.
const char* const kColourInvert = R"(
layout(binding = 0) uniform sampler2D source;
layout(location = 0) out vec4 colour;
void main()
{
    vec4 src = texelFetch(source, ivec2(gl_FragCoord.xy), 0);
    colour = postBlend(src, 1.0 - src);
}
)";

// Mixes the colours itself and does not call postBlend, so its stage sets no blend uniforms. In
// mode 1 with white and amount 0.5, a channel x becomes x + 0.5 * (1 - 2 * x) = 0.5, whatever x
// was.
const char* const kColourStrobe = R"(
layout(binding = 0) uniform sampler2D source;
layout(location = 1) uniform vec4 strobeColour;
layout(location = 2) uniform uint strobeMode;
layout(location = 3) uniform float strobeAmount;
layout(location = 0) out vec4 colour;
void main()
{
    vec4 src = texelFetch(source, ivec2(gl_FragCoord.xy), 0);
    vec3 s = strobeMode == 1u ? strobeColour.rgb - src.rgb : strobeColour.rgb;
    colour = vec4(src.rgb + strobeAmount * (s - src.rgb), src.a);
}
)";

// Curves, levels, then the colour matrix; componentwise selects as the
// effect's.
const char* const kColourCorrect = R"(
layout(binding = 0) uniform sampler2D source;
layout(location = 1) uniform mat4 hsvMatrix;
layout(location = 5) uniform float inBlack;
layout(location = 6) uniform float inWhite;
layout(location = 7) uniform float outBlack;
layout(location = 8) uniform float outWhite;
layout(location = 9) uniform float levelsGamma;
layout(location = 13) uniform vec3 lows;
layout(location = 14) uniform vec3 mids;
layout(location = 15) uniform vec3 his;
layout(location = 16) uniform vec3 colourScales;
layout(location = 17) uniform int clampColourInput;
layout(location = 0) out vec4 colour;
void main()
{
    vec4 src = texelFetch(source, ivec2(gl_FragCoord.xy), 0);
    vec4 p = clampColourInput != 0 ? clamp(src, 0.0, 1.0) : src;
    vec3 x = p.rgb;
    vec3 upper = mids + (his - mids) * max(2.0 * (x - 0.5), 0.0);
    vec3 lower = lows + (mids - lows) * clamp(2.0 * x, 0.0, 1.0);
    vec3 y = max(mix(lower, upper, greaterThan(x, vec3(0.5))), 0.0);
    float range = inWhite - inBlack;
    range = range < 0.0 ? min(range, -1e-5) : max(range, 1e-5);
    vec3 v = max((y * colourScales - inBlack) / range, 0.0);
    v = exp2(levelsGamma * log2(max(v, 1e-8)));
    v = v * (outWhite - outBlack) + outBlack;
    vec3 corrected = (hsvMatrix * vec4(v, p.a)).rgb;
    colour = max(postBlend(src, vec4(corrected, p.a)), 0.0);
}
)";

// Below 0.5 the colour runs from the shadow to the midtone tint, above it from the midtone to the
// highlight tint. Red at 0.25 with the settings used here: s = 2 * 0.25 * 0.4 = 0.2, m = 0.25, so
// lower = 0.2 + 0.05 * 0.5 = 0.225. Neutral offsets add 0 and the neutral global tint and offset
// leave 0.225. Locations 10 to 12 are skipped because the blend uniforms use them.
const char* const kColourGrade = R"(
layout(binding = 0) uniform sampler2D source;
layout(location = 1) uniform vec4 globalTint;
layout(location = 2) uniform vec4 globalOffset;
layout(location = 3) uniform vec4 shadowTint;
layout(location = 4) uniform vec4 shadowOffset;
layout(location = 5) uniform vec4 midtoneTint;
layout(location = 6) uniform vec4 midtoneOffset;
layout(location = 7) uniform vec4 highlightTint;
layout(location = 8) uniform vec4 highlightOffset;
layout(location = 9) uniform vec4 midtonePoint;
layout(location = 13) uniform float shadowFalloff;
layout(location = 14) uniform float midtoneFalloff;
layout(location = 15) uniform float highlightFalloff;
layout(location = 0) out vec4 colour;
void main()
{
    vec4 src = texelFetch(source, ivec2(gl_FragCoord.xy), 0);
    vec3 x = src.rgb;
    vec3 d = x - midtonePoint.rgb;
    vec3 ws = 1.0 - clamp(x * shadowFalloff, 0.0, 1.0);
    vec3 wm = 1.0 - clamp(abs(d) * midtoneFalloff, 0.0, 1.0);
    vec3 wh = clamp(d * highlightFalloff, 0.0, 1.0);
    vec3 s = 2.0 * x * shadowTint.rgb;
    vec3 m = 2.0 * x * midtoneTint.rgb;
    vec3 h = 2.0 * x * highlightTint.rgb;
    vec3 upper = m + (h - m) * max(2.0 * d, 0.0);
    vec3 lower = s + (m - s) * clamp(2.0 * x, 0.0, 1.0);
    vec3 y = mix(lower, upper, greaterThan(x, vec3(0.5)));
    y += (shadowOffset.rgb - 0.5) * ws + (midtoneOffset.rgb - 0.5) * wm + (highlightOffset.rgb - 0.5) * wh;
    y = max(2.0 * y * globalTint.rgb + globalOffset.rgb - 0.5, 0.0);
    colour = max(postBlend(src, vec4(y, 1.0)), 0.0);
}
)";

// The tetrahedral lookup with its exact, bounded reads.
const char* const kColourLut3D = R"(
layout(binding = 0) uniform sampler2D source;
layout(binding = 2) uniform sampler3D lut;
layout(location = 1) uniform float colourSpacePower;
layout(location = 2) uniform vec3 lutSize;
layout(location = 0) out vec4 colour;
vec3 entry(ivec3 p)
{
    ivec3 n = ivec3(lutSize);
    if (any(greaterThanEqual(p, n)))
        return vec3(0.0);
    return texelFetch(lut, p, 0).rgb;
}
vec3 tetrahedral(vec3 c)
{
    vec3 q = c * (lutSize - 1.0);
    ivec3 i = ivec3(floor(q));
    vec3 f = q - floor(q);
    float fr = f.x, fg = f.y, fb = f.z;
    vec3 c000 = entry(i);
    vec3 c111 = entry(i + ivec3(1, 1, 1));
    if (fr > fg)
    {
        if (fg > fb)
            return (1.0 - fr) * c000 + (fr - fg) * entry(i + ivec3(1, 0, 0)) + (fg - fb) * entry(i + ivec3(1, 1, 0)) +
                   fb * c111;
        if (fb < fr)
            return (1.0 - fr) * c000 + (fr - fb) * entry(i + ivec3(1, 0, 0)) + (fb - fg) * entry(i + ivec3(1, 0, 1)) +
                   fg * c111;
        return (1.0 - fb) * c000 + (fb - fr) * entry(i + ivec3(0, 0, 1)) + (fr - fg) * entry(i + ivec3(1, 0, 1)) +
               fg * c111;
    }
    if (fb <= fg)
    {
        if (fb <= fr)
            return (1.0 - fg) * c000 + (fg - fr) * entry(i + ivec3(0, 1, 0)) + (fr - fb) * entry(i + ivec3(1, 1, 0)) +
                   fb * c111;
        return (1.0 - fg) * c000 + (fg - fb) * entry(i + ivec3(0, 1, 0)) + (fb - fr) * entry(i + ivec3(0, 1, 1)) +
               fr * c111;
    }
    return (1.0 - fb) * c000 + (fb - fg) * entry(i + ivec3(0, 0, 1)) + (fg - fr) * entry(i + ivec3(0, 1, 1)) +
           fr * c111;
}
void main()
{
    vec4 src = texelFetch(source, ivec2(gl_FragCoord.xy), 0);
    vec3 c = min(pow(max(src.rgb, 0.0), vec3(colourSpacePower)), 1.0);
    vec4 blended = max(postBlend(vec4(c, src.a), vec4(tetrahedral(c), src.a)), 0.0);
    colour = vec4(pow(blended.rgb, vec3(1.0 / colourSpacePower)), blended.a);
}
)";

// The radial chromatic blur of the fixed 20 taps, with filtered reads, the
// filmic curve (its constants uniforms, as the effect's globals are), the
// vignette and the grain.
const char* const kColourFilmGrading = R"(
layout(binding = 0) uniform sampler2D source;
layout(location = 1) uniform vec2 invRenderTargetSize;
layout(location = 2) uniform float blurAmount;
layout(location = 3) uniform float blurScale;
layout(location = 4) uniform float chromaticAmount;
layout(location = 5) uniform float vignetteWidth;
layout(location = 6) uniform float toneMapGamma;
layout(location = 7) uniform float noiseAmount;
layout(location = 8) uniform float currentTime;
layout(location = 9) uniform vec2 centrePos;
layout(location = 13) uniform float curve[7];
layout(location = 0) out vec4 colour;
vec3 filmCurve(vec3 v)
{
    float A = curve[0], B = curve[1], C = curve[2], D = curve[3], E = curve[4], F = curve[5];
    return v * (F * (A * v + C * B) - E * (A * v + B)) / (F * (v * (A * v + B) + D * F));
}
void main()
{
    vec4 a = texelFetch(source, ivec2(gl_FragCoord.xy), 0);
    vec2 uv = gl_FragCoord.xy * invRenderTargetSize;
    vec2 p = 2.0 * uv - 1.0;
    vec2 d = p - centrePos;
    float dist = length(d);
    vec2 e = dist > 0.00001 ? -d / dist : -d;
    float r = max(dist - clamp(1.0 - blurAmount, 0.0, 1.0), 0.0);
    float j = fract(sin(uv.x * 11.7 + uv.y * 27.0 + currentTime) * 43758.5469);
    vec2 g = e * r * (1.0 + j * noiseAmount);
    float k = 1.0 + chromaticAmount;
    vec2 stepRed = g * blurScale;
    vec2 stepGreen = stepRed * k;
    vec2 stepBlue = stepGreen * k;
    vec2 atRed = uv, atGreen = uv, atBlue = uv;
    vec3 sum = vec3(0.0);
    const int taps = 20;
    for (int tap = 0; tap < taps; ++tap)
    {
        sum.r += textureLod(source, atRed, 0.0).r;
        sum.g += textureLod(source, atGreen, 0.0).g;
        sum.b += textureLod(source, atBlue, 0.0).b;
        atRed += stepRed;
        atGreen += stepGreen;
        atBlue += stepBlue;
    }
    vec3 c = sum / float(max(taps, 1));
    c = pow(max(c, 0.0), vec3(2.2)) * toneMapGamma * 2.0;
    float W = curve[6];
    c = filmCurve(c) / filmCurve(vec3(W));
    c = pow(max(c, 0.0), vec3(1.0 / 2.2));
    float m = clamp(1.0 - dot(p, p) * vignetteWidth, 0.0, 1.0);
    float n = fract(sin(uv.x * 1.2 + uv.y * 123.0 + currentTime) * 43758.5469) * noiseAmount * 0.1;
    vec4 b = vec4(max(c * m - n, 0.0), a.a);
    colour = max(postBlend(a, b), 0.0);
}
)";

using PlainColourTarget = Bench::PlainGlTarget;

// Everything the plain half draws with, made before the first frame.
struct PlainColourState
{
    // The values index both programs and the texts array in Make, so a new program goes at the
    // same place in both lists, before kProgramCount.
    enum Program
    {
        kLuminance,
        kReduce,
        kAdapt,
        kReinhard,
        kPyrDown,
        kSmooth,
        kLocal,
        kTint,
        kInvert,
        kStrobe,
        kCorrect,
        kGrade,
        kLut3D,
        kFilmGrading,
        kProgramCount
    };
    // Zero names let Release run after a Make that stopped part way, as GL ignores a delete of
    // program or texture 0.
    GLuint programs[kProgramCount] = {};
    // The layer's image and the one it becomes, swapped after each pass.
    PlainColourTarget image[2];
    // Index of the image that holds the latest result. A pass reads image[current] and writes the
    // other one, since a texture cannot safely be read while it is being drawn to.
    int current = 0;
    // The luminance chain, one view and framebuffer per level.
    GLuint chain = 0;
    // These four vectors run in parallel, with one element for each level of the chain, and index
    // 0 is the full size.
    std::vector<GLuint> levelViews;
    std::vector<GLuint> levelFramebuffers;
    std::vector<GLsizei> levelWidths;
    std::vector<GLsizei> levelHeights;
    // The adapted luminance carries over from frame to frame, so it needs its own pair: one is
    // read as the previous value while the other is written.
    PlainColourTarget adapted[2];
    int adaptedCurrent = 0;
    PlainColourTarget half;
    PlainColourTarget quarter;
    PlainColourTarget quarterScratch;
    GLuint lut = 0;

    // Returns false when a program could not be made, which happens before any target exists. The
    // caller calls Release either way, with the same context current.
    bool Make()
    {
        const char* const texts[kProgramCount] = {kColourLuminance,     kColourReduce, kColourAdapt,  kColourReinhard,
                                                  kColourPyrDown,       kColourSmooth, kColourLocalContrast,
                                                  kColourTint,          kColourInvert, kColourStrobe,
                                                  kColourCorrect,       kColourGrade,  kColourLut3D,
                                                  kColourFilmGrading};
        for (int i = 0; i < kProgramCount; ++i)
        {
            // GLSL wants the version line ahead of everything else, and the shared blend code has
            // to precede the body that calls postBlend. This is why the fragment texts carry no
            // version line of their own.
            const std::string text = std::string("#version 450\n") + kPlainGlPostBlend + texts[i];
            programs[i] = Bench::GlslProgram(kColourVertex, text.c_str());
            if (!programs[i])
                return false;
        }
        for (PlainColourTarget& target : image)
            target = Bench::MakePlainGlTarget(kColourWidth, kColourHeight, GL_RGBA16F);
        const float layerColour[4] = {0.75f, 0.5f, 0.25f, 1.0f};
        // Only the first image needs contents, as current starts at 0 and the first pass writes
        // the whole of the other before anything reads it.
        glClearTexImage(image[0].texture, 0, GL_RGBA, GL_FLOAT, layerColour);
        // The engine's own function gives the number of levels, so both halves reduce through a
        // chain of the same length.
        const GLsizei levels = GLsizei(Fwd::ToneMapPostProcess::LuminanceMipCount(kColourWidth, kColourHeight));
        glCreateTextures(GL_TEXTURE_2D, 1, &chain);
        glTextureStorage2D(chain, levels, GL_R32F, kColourWidth, kColourHeight);
        // The adaptation shader picks the last level with textureLod, and a minification filter
        // without mipmaps would read level 0 whatever level it asked for.
        glTextureParameteri(chain, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        levelViews.resize(size_t(levels));
        levelFramebuffers.resize(size_t(levels));
        // glGenTextures and not glCreateTextures: glTextureView accepts only a name that has not
        // yet been given a target.
        glGenTextures(levels, levelViews.data());
        glCreateFramebuffers(levels, levelFramebuffers.data());
        for (GLsizei level = 0; level < levels; ++level)
        {
            // Each view shows a single level as its level 0. A reduction pass can thus sample one
            // level while it draws to the next one of the same texture.
            glTextureView(levelViews[size_t(level)], GL_TEXTURE_2D, chain, GL_R32F, GLuint(level), 1, 0, 1);
            glNamedFramebufferTexture(levelFramebuffers[size_t(level)], GL_COLOR_ATTACHMENT0, chain, level);
            // Halves with rounding down and stops at 1, which is how GL sizes mip levels. Height
            // 1080 runs 540, 270, 135, 67.
            levelWidths.push_back(std::max<GLsizei>(1, GLsizei(kColourWidth) >> level));
            levelHeights.push_back(std::max<GLsizei>(1, GLsizei(kColourHeight) >> level));
        }
        // Every texel holds the same value, because the adaptation shader samples both its inputs
        // at their centre. The 16 x 16 size is there to match the engine's target.
        for (PlainColourTarget& target : adapted)
            target = Bench::MakePlainGlTarget(16, 16, GL_R32F);
        // 960 x 540 for the first reduction and 480 x 270 for the second. The scratch target lets
        // the two blur directions alternate without reading what they write.
        half = Bench::MakePlainGlTarget(kColourWidth / 2, kColourHeight / 2, GL_RGBA16F);
        quarter = Bench::MakePlainGlTarget(kColourWidth / 4, kColourHeight / 4, GL_RGBA16F);
        quarterScratch = Bench::MakePlainGlTarget(kColourWidth / 4, kColourHeight / 4, GL_RGBA16F);
        const std::vector<HalvenmarkResource::CubeLUTFile::Entry> entries = ColourLutEntries();
        glCreateTextures(GL_TEXTURE_3D, 1, &lut);
        glTextureStorage3D(lut, 1, GL_RGBA32F, kColourLutSize, kColourLutSize, kColourLutSize);
        // Hands the list over as four packed floats an entry, in the red-fastest order in which it
        // was built.
        glTextureSubImage3D(lut, 0, 0, 0, 0, kColourLutSize, kColourLutSize, kColourLutSize, GL_RGBA, GL_FLOAT,
                            entries.data());
        // The shader fetches exact entries and does its own interpolation between them, so
        // filtering has no part to play here.
        glTextureParameteri(lut, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(lut, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return true;
    }

    void Release()
    {
        for (PlainColourTarget& target : image)
            Bench::DeletePlainGlTarget(target);
        for (PlainColourTarget& target : adapted)
            Bench::DeletePlainGlTarget(target);
        Bench::DeletePlainGlTarget(half);
        Bench::DeletePlainGlTarget(quarter);
        Bench::DeletePlainGlTarget(quarterScratch);
        glDeleteFramebuffers(GLsizei(levelFramebuffers.size()), levelFramebuffers.data());
        glDeleteTextures(GLsizei(levelViews.size()), levelViews.data());
        glDeleteTextures(1, &chain);
        glDeleteTextures(1, &lut);
        for (GLuint program : programs)
            glDeleteProgram(program);
    }

    // The viewport goes along with the framebuffer because the stages switch between several
    // sizes, and GL does not adapt the viewport on its own.
    static void Into(GLuint framebuffer, GLsizei width, GLsizei height)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width, height);
    }
    // The vertex shader makes one triangle that covers the screen from gl_VertexID alone. No
    // vertex buffer is needed, but the caller must have a vertex array bound.
    static void Draw() { glDrawArrays(GL_TRIANGLES, 0, 3); }
    // Writes to the program in use, so it must follow the glUseProgram of the pass. Locations 10
    // to 12 are kept for this in the shaders that call postBlend.
    static void Blend(float amount, int colourMode, int alphaMode)
    {
        glUniform4f(10, amount, amount, amount, amount);
        glUniform1i(11, colourMode);
        glUniform1i(12, alphaMode);
    }

    // One full-size pass of the program from the image into the other.
    void ImagePass(Program program)
    {
        // Only prepares the pass. The caller still has to set its uniforms and any further
        // textures, then call Draw and Swap, in that order. Without the Swap the next stage would
        // read the old image and overwrite this result.
        Into(image[1 - current].framebuffer, image[0].width, image[0].height);
        glBindTextureUnit(0, image[current].texture);
        glUseProgram(programs[program]);
    }
    void Swap() { current = 1 - current; }
};

// The passes of one stage, as the engine makes them.
void PlainColourStage(PlainColourState& s, ColourStage stage)
{
    using State = PlainColourState;
    switch (stage)
    {
    case kToneMapStage:
    {
        State::Into(s.levelFramebuffers[0], s.levelWidths[0], s.levelHeights[0]);
        glBindTextureUnit(0, s.image[s.current].texture);
        glUseProgram(s.programs[State::kLuminance]);
        State::Draw();
        glUseProgram(s.programs[State::kReduce]);
        // Level 0 is already drawn, so the reduction starts at 1, each step reading the level just
        // written. Uniforms and program stay the same throughout.
        for (size_t level = 1; level < s.levelViews.size(); ++level)
        {
            State::Into(s.levelFramebuffers[level], s.levelWidths[level], s.levelHeights[level]);
            glBindTextureUnit(0, s.levelViews[level - 1]);
            State::Draw();
        }
        State::Into(s.adapted[1 - s.adaptedCurrent].framebuffer, 16, 16);
        glBindTextureUnit(0, s.chain);
        glBindTextureUnit(1, s.adapted[s.adaptedCurrent].texture);
        glUseProgram(s.programs[State::kAdapt]);
        glUniform1f(1, kToneMapAdaptionRate);
        State::Draw();
        // Swapped before the tone map runs, so the Reinhard pass below uses the luminance adapted
        // in this frame and not the one before it.
        s.adaptedCurrent = 1 - s.adaptedCurrent;
        s.ImagePass(State::kReinhard);
        // Unit 1 still holds the previous adapted target from the pass above and has to be moved
        // to the new one.
        glBindTextureUnit(1, s.adapted[s.adaptedCurrent].texture);
        glUniform1f(1, Fwd::ToneMapPostProcess::ExposureScale(0.01f));
        State::Draw();
        s.Swap();
        break;
    }
    case kLocalContrastStage:
    {
        // One program serves both reductions, full size to half and half to quarter, as the shader
        // takes its source size from the texture.
        glUseProgram(s.programs[State::kPyrDown]);
        State::Into(s.half.framebuffer, s.half.width, s.half.height);
        glBindTextureUnit(0, s.image[s.current].texture);
        State::Draw();
        State::Into(s.quarter.framebuffer, s.quarter.width, s.quarter.height);
        glBindTextureUnit(0, s.half.texture);
        State::Draw();
        glUseProgram(s.programs[State::kSmooth]);
        // Each round blurs across into the scratch target and down back into quarter, so the
        // result is in quarter whatever the number of rounds. The count comes from the engine
        // node, which keeps the work equal.
        for (int i = 0; i < Fwd::LocalContrastPostProcessNode::kSmoothPasses; ++i)
        {
            State::Into(s.quarterScratch.framebuffer, s.quarter.width, s.quarter.height);
            glBindTextureUnit(0, s.quarter.texture);
            glUniform2i(1, 1, 0);
            State::Draw();
            State::Into(s.quarter.framebuffer, s.quarter.width, s.quarter.height);
            glBindTextureUnit(0, s.quarterScratch.texture);
            glUniform2i(1, 0, 1);
            State::Draw();
        }
        s.ImagePass(State::kLocal);
        glBindTextureUnit(1, s.quarter.texture);
        // Turns pixel positions into 0 to 1 coordinates, so that the quarter-size blur stretches
        // over the full image.
        glUniform2f(1, 1.0f / float(kColourWidth), 1.0f / float(kColourHeight));
        glUniform1f(2, kLocalWeight);
        // The matrix comes from the engine's own function, so both halves apply the same
        // adjustment without a second copy of the formula.
        const Core::Matrix m = Fwd::LocalContrastPostProcessNode::AdjustmentMatrix(kLocalBrightness, kLocalContrast);
        // The row-vector matrix read column by column is its transpose.
        glUniformMatrix4fv(3, 1, GL_FALSE, &m.m[0][0]);
        // An amount of 1 in normal blend mode. The pass still goes through postBlend, so the plain
        // shader carries the blend code in this stage as well.
        State::Blend(1.0f, Fwd::kBlendBlend, Fwd::kBlendSolid);
        State::Draw();
        s.Swap();
        break;
    }
    case kTintStage:
        s.ImagePass(State::kTint);
        glUniform4f(1, kTintColour[0], kTintColour[1], kTintColour[2], kTintColour[3]);
        State::Blend(1.0f, Fwd::kBlendMultiply, Fwd::kBlendSolid);
        State::Draw();
        s.Swap();
        break;
    case kInvertStage:
        s.ImagePass(State::kInvert);
        State::Blend(1.0f, Fwd::kBlendBlend, Fwd::kBlendSolid);
        State::Draw();
        s.Swap();
        break;
    case kStrobeStage:
        s.ImagePass(State::kStrobe);
        // White, invert mode and half strength. No Blend call follows, since this shader mixes the
        // colours itself.
        glUniform4f(1, 1.0f, 1.0f, 1.0f, 1.0f);
        glUniform1ui(2, 1u);
        glUniform1f(3, 0.5f);
        State::Draw();
        s.Swap();
        break;
    case kColourCorrectionStage:
    {
        s.ImagePass(State::kCorrect);
        const Core::Matrix m =
            Fwd::ColourCorrectionNode::ColourMatrix(1.0f, kCorrectionContrast, kCorrectionSaturation, 0.0f);
        // The row-vector matrix read column by column is its transpose.
        glUniformMatrix4fv(1, 1, GL_FALSE, &m.m[0][0]);
        // Curves and levels are set to do nothing: lows 0, mids 0.5 and highs 1 map 0.25 to 0.5 *
        // 0.5 = 0.25 and 0.75 to 0.5 + 0.5 * 0.5 = 0.75, and the levels run from 0..1 to 0..1 with
        // exponent 1. Only the matrix changes the picture. As uniforms they still have to be
        // worked out by the shader, which literals would let the compiler fold away.
        glUniform1f(5, 0.0f);
        glUniform1f(6, 1.0f);
        glUniform1f(7, 0.0f);
        glUniform1f(8, 1.0f);
        glUniform1f(9, 1.0f);
        glUniform3f(13, 0.0f, 0.0f, 0.0f);
        glUniform3f(14, 0.5f, 0.5f, 0.5f);
        glUniform3f(15, 1.0f, 1.0f, 1.0f);
        glUniform3f(16, 1.0f, 1.0f, 1.0f);
        glUniform1i(17, 0);
        State::Blend(1.0f, Fwd::kBlendBlend, Fwd::kBlendSolid);
        State::Draw();
        s.Swap();
        break;
    }
    case kColourGradingStage:
    {
        s.ImagePass(State::kGrade);
        // Locations 1 to 9 are the nine colours of the grading shader. Location 3 is the shadow
        // tint, the only one that is not neutral.
        for (GLint location = 1; location <= 9; ++location)
        {
            const float* c = location == 3 ? kGradingShadowTint : kGradingNeutral;
            glUniform4f(location, c[0], c[1], c[2], c[3]);
        }
        glUniform1f(13, kGradingFalloff);
        glUniform1f(14, kGradingFalloff);
        glUniform1f(15, kGradingFalloff);
        State::Blend(1.0f, Fwd::kBlendBlend, Fwd::kBlendSolid);
        State::Draw();
        s.Swap();
        break;
    }
    case kColourLutStage:
    {
        // The shader scales a colour by 32 to find its cell and blends four of the cell's corners,
        // chosen by the order of the fractions. A channel at 1 lands on index 32 with fraction 0,
        // so its neighbour at 33 lies outside the table. The entry function returns 0 there, and
        // the weight is 0 as well.
        s.ImagePass(State::kLut3D);
        glBindTextureUnit(2, s.lut);
        // After the tone map the image is no longer linear: the gamma
        // working space takes it as it is.
        using Lut = Fwd::ColourLUTPostProcess;
        // This choice is the same when the stage runs alone, with no tone map before it.
        glUniform1f(1, Lut::ColourSpacePower(false, Lut::kWorkingSpaceGamma));
        const float size = float(kColourLutSize);
        glUniform3f(2, size, size, size);
        State::Blend(1.0f, Fwd::kBlendBlend, Fwd::kBlendSolid);
        State::Draw();
        s.Swap();
        break;
    }
    case kFilmGradingStage:
    {
        // With a blur amount of 0.6 the blur starts at a distance of 0.4 from the centre, where
        // the image's edges lie at 1. Inside that the step is 0 and the 20 taps read the same
        // spot. Outside it, a chromatic amount of 1 doubles the step from red to green and again
        // from green to blue.
        s.ImagePass(State::kFilmGrading);
        const int32_t taps = Fwd::FilmGradingPostProcess::TapCount(true, kFilmBlurScale, kColourWidth);
        glUniform2f(1, 1.0f / float(kColourWidth), 1.0f / float(kColourHeight));
        glUniform1f(2, kFilmBlurAmount);
        // The uniform is the step of one tap, so the trail length is divided by the number of
        // taps. The shader's loop is fixed at 20, so the count from TapCount must agree with it
        // for the trail to have the right length.
        glUniform1f(3, Fwd::FilmGradingPostProcess::TrailLength(kFilmBlurScale) / float(taps));
        glUniform1f(4, kFilmChromaticAmount);
        // Width 0 makes the vignette factor 1 everywhere. The noise amount of 0 below removes both
        // the grain and the jitter of the blur, so the time has no effect on the picture, though
        // the shader still computes them.
        glUniform1f(5, 0.0f);
        glUniform1f(6, kFilmToneMapGamma);
        glUniform1f(7, 0.0f);
        glUniform1f(8, 0.0f);
        glUniform2f(9, 0.0f, 0.0f);
        // The constants A to F of the curve, then the white point W. Dividing by the curve's value
        // at W makes an input of 3.2 come out as 1. With the gamma setting at 1 the shader feeds
        // in 2 * c^2.2, so that happens at a colour of about 1.24. The array takes locations 13 to
        // 19, one for each element.
        const float curve[7] = {0.15f, 0.35f, 0.10f, 0.20f, 0.02f, 0.30f, 3.2f};
        glUniform1fv(13, 7, curve);
        State::Blend(1.0f, Fwd::kBlendBlend, Fwd::kBlendSolid);
        State::Draw();
        s.Swap();
        break;
    }
    }
}

void BM_PlainGlColourEffects1080p(benchmark::State& state)
{
    // Declared before the plain state and so destroyed after it. The GL objects are released by
    // hand below, while this context still exists.
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    PlainColourState plain;
    if (!plain.Make())
    {
        // Programs that did get made before the failure are deleted here.
        plain.Release();
        return state.SkipWithError("program did not link");
    }
    GLuint vertexArray;
    glCreateVertexArrays(1, &vertexArray);
    // A core profile draws nothing without a vertex array bound, even though the shaders read no
    // attributes.
    glBindVertexArray(vertexArray);
    // The passes overwrite their whole target, and a depth test or fixed-function blending left on
    // would alter that.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    const std::vector<ColourStage> stages = StagesFor(state.range(0));
    for (auto _ : state)
    {
        for (ColourStage stage : stages)
            PlainColourStage(plain, stage);
        // Waits for the GPU just as the engine's frame does, so both benchmarks time finished
        // work.
        glFinish();
    }
    glDeleteVertexArrays(1, &vertexArray);
    plain.Release();
}
BENCHMARK(BM_PlainGlColourEffects1080p)
    ->DenseRange(0, kColourStageCount - 1)
    ->Arg(kWholeChain)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

// The engine's frame and the plain program's in turns within each
// iteration, each timed alone and in its own context: frames a moment apart
// see the same machine, so other work on it slows both alike, where
// separate benchmarks seconds apart do not. Counters: the median of the
// per-turn ratios, the ratio of the best times and both medians in
// milliseconds.
void BM_PairedColourEffects1080p(benchmark::State& state)
{
    // The engine side is set up as in BM_ColourEffects1080p, with the same layer colour, time and
    // node settings, so the results of the two can be set side by side.
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    device.SetViewport(0, 0, kColourWidth, kColourHeight);
    Fwd::RenderManager manager;
    manager.m_linearSpaceLighting = true;
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
    ctx.m_renderManager = &manager;
    ctx.m_time = kColourTime;
    ctx.m_timeStep = kColourTimeStep;
    manager.AddRenderLayer(&layer);
    ctx.m_currentRenderLayer = &layer;
    Core::Ref<Fwd::CubeLUTFile> table = MakeColourLutTable();
    if (!table->Get3DTexture())
        return state.SkipWithError("no lookup table texture");
    // One list drives both the engine's nodes and the plain passes, which keeps the two frames of
    // a turn equal.
    const std::vector<ColourStage> stages = StagesFor(state.range(0));
    std::vector<std::unique_ptr<Fwd::BasePostProcessNode>> chain;
    for (ColourStage stage : stages)
        chain.push_back(MakeColourStage(stage, table.Get()));
    layer.m_compositionBuffer = cache.LeaseRenderTarget(kColourWidth, kColourHeight, Format::R16G16B16A16_Float, 1);
    if (!layer.m_compositionBuffer)
        return state.SkipWithError("no layer target");
    layer.m_compositionBuffer->Clear(0.75f, 0.5f, 0.25f, 1.0f);
    // Neither frame function switches context itself. Whoever calls one must have made the right
    // context current first.
    const auto engineFrame = [&] {
        for (const std::unique_ptr<Fwd::BasePostProcessNode>& effect : chain)
            effect->Execute(ctx, &manager);
        device.GetContext()->Flush();
        glFinish();
    };

    std::vector<double> ours, peers;
    {
        Bench::DirectContext direct;
        if (!direct.Open())
            return state.SkipWithError("no GL context");
        // Made while the plain context is current, so its objects belong to that context and not
        // to the engine's.
        PlainColourState plain;
        GLuint vertexArray = 0;
        if (plain.Make())
        {
            glCreateVertexArrays(1, &vertexArray);
            glBindVertexArray(vertexArray);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_BLEND);
            const auto plainFrame = [&] {
                for (ColourStage stage : stages)
                    PlainColourStage(plain, stage);
                glFinish();
            };
            // Both past their first frames (and the adaptation's restart).
            for (int i = 0; i < 3; ++i)
                plainFrame();
            // The plain warm-up is over, and the engine's commands must go to the engine's own
            // context.
            direct.MakeEngineCurrent();
            for (int i = 0; i < 3; ++i)
                engineFrame();
            for (auto _ : state)
                Bench::PairedContextTurn(state, ours, peers, direct, engineFrame, plainFrame);
            // The plain program's objects go with its own context.
            direct.MakeOwnCurrent();
            glDeleteVertexArrays(1, &vertexArray);
        }
        else
        {
            // The timed loop is not entered in this case, so both time lists stay empty.
            state.SkipWithError("program did not link");
        }
        // Runs after a failed Make too. In both branches the plain context is the one meant to be
        // current at this point.
        plain.Release();
    }
    manager.ResetFrame();
    device.GetContext()->ClearState();
    chain.clear();
    table = nullptr;
    layer.ReleaseTargets();
    layer.m_compositionBuffer.Reset();
    // Without a single measured turn there is no ratio or median to work out.
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
}
// The iteration time is the one the paired turn reports. The minimum time is twice that of the
// separate benchmarks, as each turn runs two frames.
BENCHMARK(BM_PairedColourEffects1080p)
    ->DenseRange(0, kColourStageCount - 1)
    ->Arg(kWholeChain)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4.0)
    ->UseManualTime();

} // namespace
