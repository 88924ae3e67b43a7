// The colour effects chained on a 1920 x 1080 layer per frame (tone mapping
// with its luminance chain and adaptation, local contrast, tint, invert and
// strobe), each also alone, beside a plain GL program making the same
// passes (the same target sizes, formats and reads) between targets made
// once. The engine side counts, from the third frame on, the render-target
// cache's entries, its locked targets and the heap blocks allocated: none
// may change.
//
// The chain is the list kColourChain; a further colour effect joins it by
// adding its stage there, its engine node to MakeColourStage and its plain
// passes to PlainColourStage.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Colour/LocalContrastPostProcessNode.h"
#include "Fwd/PostProcess/Colour/TintInvertStrobePostProcess.h"
#include "Fwd/PostProcess/Colour/ToneMapPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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
constexpr float kColourTimeStep = 1.0f / 60.0f;

// The stages of the chain, in the order they run.
enum ColourStage : int64_t
{
    kToneMapStage = 0,
    kLocalContrastStage = 1,
    kTintStage = 2,
    kInvertStage = 3,
    kStrobeStage = 4,
};
constexpr ColourStage kColourChain[] = {kToneMapStage, kLocalContrastStage, kTintStage, kInvertStage, kStrobeStage};
constexpr int64_t kColourStageCount = int64_t(sizeof(kColourChain) / sizeof(kColourChain[0]));
// The benchmark argument that runs the whole chain; 0..count-1 run one
// stage alone.
constexpr int64_t kWholeChain = 100;

// The settings both halves use.
constexpr float kToneMapAdaptionRate = 0.5f;
constexpr float kLocalBrightness = 1.2f;
constexpr float kLocalContrast = 1.5f;
constexpr float kLocalWeight = 2.0f;
constexpr float kTintColour[4] = {0.9f, 0.8f, 0.7f, 1.0f};

std::vector<ColourStage> StagesFor(int64_t argument)
{
    if (argument == kWholeChain)
        return std::vector<ColourStage>(std::begin(kColourChain), std::end(kColourChain));
    return {kColourChain[argument]};
}

std::unique_ptr<Fwd::BasePostProcessNode> MakeColourStage(ColourStage stage)
{
    switch (stage)
    {
    case kToneMapStage:
    {
        auto toneMap = std::make_unique<Fwd::ToneMapPostProcess>();
        toneMap->m_toneMapMode = Fwd::ToneMapPostProcess::kReinhard;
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
        strobe->m_timeMode = Fwd::StrobePostProcess::kStrobesPerSecond;
        strobe->m_rate.m_currentValue = 1.0f;
        strobe->m_strobeBlendMode = Fwd::StrobePostProcess::kInvert;
        strobe->m_blendAmount.m_currentValue = 0.5f;
        return strobe;
    }
    }
    return nullptr;
}

int32_t LockedColourTargets(const D3D11::RenderTargetCache::CacheEntryList& pool)
{
    int32_t locked = 0;
    for (int32_t i = 0; i < pool.GetCount(); ++i)
        locked += pool[i]->IsLocked() ? 1 : 0;
    return locked;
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
    manager.m_linearSpaceLighting = true;
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
    ctx.m_renderManager = &manager;
    ctx.m_time = kColourTime;
    ctx.m_timeStep = kColourTimeStep;
    manager.AddRenderLayer(&layer);
    ctx.m_currentRenderLayer = &layer;
    std::vector<std::unique_ptr<Fwd::BasePostProcessNode>> chain;
    for (ColourStage stage : StagesFor(state.range(0)))
        chain.push_back(MakeColourStage(stage));
    layer.m_compositionBuffer = cache.LeaseRenderTarget(kColourWidth, kColourHeight, Format::R16G16B16A16_Float, 1);
    if (!layer.m_compositionBuffer)
        return state.SkipWithError("no layer target");
    layer.m_compositionBuffer->Clear(0.75f, 0.5f, 0.25f, 1.0f);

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
        for (const std::unique_ptr<Fwd::BasePostProcessNode>& effect : chain)
            effect->Execute(ctx, &manager);
        device.GetContext()->Flush();
        glFinish();
        ++frame;
        const int32_t targets = cache.m_renderTargets.GetCount();
        const int32_t textures = cache.m_textures.GetCount();
        if (frame == 3)
        {
            targetsAtThirdFrame = targets;
            texturesAtThirdFrame = textures;
            lockedAtThirdFrame = LockedColourTargets(cache.m_renderTargets);
            allocationsAtThirdFrame = Bench::HeapAllocationCount();
        }
        else if (frame > 3)
        {
            growth += targets != targetsAtThirdFrame || textures != texturesAtThirdFrame ? 1 : 0;
            locksChanged += LockedColourTargets(cache.m_renderTargets) != lockedAtThirdFrame ? 1 : 0;
        }
    }
    // Read before the counters below make their own entries.
    if (frame > 3)
        allocationsAfterThird = Bench::HeapAllocationCount() - allocationsAtThirdFrame;
    state.counters["cache_targets"] = double(cache.m_renderTargets.GetCount());
    state.counters["frames_growing_after_3"] = double(growth);
    state.counters["frames_locks_changed_after_3"] = double(locksChanged);
    state.counters["heap_blocks_after_3"] = double(allocationsAfterThird);
    manager.ResetFrame();
    device.GetContext()->ClearState();
    chain.clear();
    layer.ReleaseTargets();
    layer.m_compositionBuffer.Reset();
}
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

// The post blend of the effects, with the modes as uniforms as theirs are.
const char* const kColourBlend = R"(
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

const char* const kColourLuminance = R"(
layout(binding = 0) uniform sampler2D source;
layout(location = 0) out vec4 colour;
void main()
{
    vec4 c = texelFetch(source, ivec2(gl_FragCoord.xy), 0);
    colour = vec4(max(dot(c.rgb, vec3(0.3333)), 0.1));
}
)";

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

const char* const kColourTint = R"(
layout(binding = 0) uniform sampler2D source;
layout(location = 1) uniform vec4 tint;
layout(location = 0) out vec4 colour;
void main()
{
    colour = postBlend(texelFetch(source, ivec2(gl_FragCoord.xy), 0), tint);
}
)";

const char* const kColourInvert = R"(
layout(binding = 0) uniform sampler2D source;
layout(location = 0) out vec4 colour;
void main()
{
    vec4 src = texelFetch(source, ivec2(gl_FragCoord.xy), 0);
    colour = postBlend(src, 1.0 - src);
}
)";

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

// A texture with a framebuffer on it, made once.
struct PlainColourTarget
{
    GLuint texture = 0;
    GLuint framebuffer = 0;
    GLsizei width = 0;
    GLsizei height = 0;
};

PlainColourTarget MakePlainColourTarget(GLsizei width, GLsizei height, GLenum format)
{
    PlainColourTarget target{0, 0, width, height};
    glCreateTextures(GL_TEXTURE_2D, 1, &target.texture);
    glTextureStorage2D(target.texture, 1, format, width, height);
    glTextureParameteri(target.texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(target.texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(target.texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glCreateFramebuffers(1, &target.framebuffer);
    glNamedFramebufferTexture(target.framebuffer, GL_COLOR_ATTACHMENT0, target.texture, 0);
    return target;
}

void DeletePlainColourTarget(PlainColourTarget& target)
{
    glDeleteFramebuffers(1, &target.framebuffer);
    glDeleteTextures(1, &target.texture);
}

// Everything the plain half draws with, made before the first frame.
struct PlainColourState
{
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
        kProgramCount
    };
    GLuint programs[kProgramCount] = {};
    // The layer's image and the one it becomes, swapped after each pass.
    PlainColourTarget image[2];
    int current = 0;
    // The luminance chain, one view and framebuffer per level.
    GLuint chain = 0;
    std::vector<GLuint> levelViews;
    std::vector<GLuint> levelFramebuffers;
    std::vector<GLsizei> levelWidths;
    std::vector<GLsizei> levelHeights;
    PlainColourTarget adapted[2];
    int adaptedCurrent = 0;
    PlainColourTarget half;
    PlainColourTarget quarter;
    PlainColourTarget quarterScratch;

    bool Make()
    {
        const char* const texts[kProgramCount] = {kColourLuminance,     kColourReduce, kColourAdapt,  kColourReinhard,
                                                  kColourPyrDown,       kColourSmooth, kColourLocalContrast,
                                                  kColourTint,          kColourInvert, kColourStrobe};
        for (int i = 0; i < kProgramCount; ++i)
        {
            const std::string text = std::string("#version 450\n") + kColourBlend + texts[i];
            programs[i] = Bench::GlslProgram(kColourVertex, text.c_str());
            if (!programs[i])
                return false;
        }
        for (PlainColourTarget& target : image)
            target = MakePlainColourTarget(kColourWidth, kColourHeight, GL_RGBA16F);
        const float layerColour[4] = {0.75f, 0.5f, 0.25f, 1.0f};
        glClearTexImage(image[0].texture, 0, GL_RGBA, GL_FLOAT, layerColour);
        const GLsizei levels = GLsizei(Fwd::ToneMapPostProcess::LuminanceMipCount(kColourWidth, kColourHeight));
        glCreateTextures(GL_TEXTURE_2D, 1, &chain);
        glTextureStorage2D(chain, levels, GL_R32F, kColourWidth, kColourHeight);
        glTextureParameteri(chain, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        levelViews.resize(size_t(levels));
        levelFramebuffers.resize(size_t(levels));
        glGenTextures(levels, levelViews.data());
        glCreateFramebuffers(levels, levelFramebuffers.data());
        for (GLsizei level = 0; level < levels; ++level)
        {
            glTextureView(levelViews[size_t(level)], GL_TEXTURE_2D, chain, GL_R32F, GLuint(level), 1, 0, 1);
            glNamedFramebufferTexture(levelFramebuffers[size_t(level)], GL_COLOR_ATTACHMENT0, chain, level);
            levelWidths.push_back(std::max<GLsizei>(1, GLsizei(kColourWidth) >> level));
            levelHeights.push_back(std::max<GLsizei>(1, GLsizei(kColourHeight) >> level));
        }
        for (PlainColourTarget& target : adapted)
            target = MakePlainColourTarget(16, 16, GL_R32F);
        half = MakePlainColourTarget(kColourWidth / 2, kColourHeight / 2, GL_RGBA16F);
        quarter = MakePlainColourTarget(kColourWidth / 4, kColourHeight / 4, GL_RGBA16F);
        quarterScratch = MakePlainColourTarget(kColourWidth / 4, kColourHeight / 4, GL_RGBA16F);
        return true;
    }

    void Release()
    {
        for (PlainColourTarget& target : image)
            DeletePlainColourTarget(target);
        for (PlainColourTarget& target : adapted)
            DeletePlainColourTarget(target);
        DeletePlainColourTarget(half);
        DeletePlainColourTarget(quarter);
        DeletePlainColourTarget(quarterScratch);
        glDeleteFramebuffers(GLsizei(levelFramebuffers.size()), levelFramebuffers.data());
        glDeleteTextures(GLsizei(levelViews.size()), levelViews.data());
        glDeleteTextures(1, &chain);
        for (GLuint program : programs)
            glDeleteProgram(program);
    }

    static void Into(GLuint framebuffer, GLsizei width, GLsizei height)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width, height);
    }
    static void Draw() { glDrawArrays(GL_TRIANGLES, 0, 3); }
    static void Blend(float amount, int colourMode, int alphaMode)
    {
        glUniform4f(10, amount, amount, amount, amount);
        glUniform1i(11, colourMode);
        glUniform1i(12, alphaMode);
    }

    // One full-size pass of the program from the image into the other.
    void ImagePass(Program program)
    {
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
        s.adaptedCurrent = 1 - s.adaptedCurrent;
        s.ImagePass(State::kReinhard);
        glBindTextureUnit(1, s.adapted[s.adaptedCurrent].texture);
        glUniform1f(1, Fwd::ToneMapPostProcess::ExposureScale(0.01f));
        State::Draw();
        s.Swap();
        break;
    }
    case kLocalContrastStage:
    {
        glUseProgram(s.programs[State::kPyrDown]);
        State::Into(s.half.framebuffer, s.half.width, s.half.height);
        glBindTextureUnit(0, s.image[s.current].texture);
        State::Draw();
        State::Into(s.quarter.framebuffer, s.quarter.width, s.quarter.height);
        glBindTextureUnit(0, s.half.texture);
        State::Draw();
        glUseProgram(s.programs[State::kSmooth]);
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
        glUniform2f(1, 1.0f / float(kColourWidth), 1.0f / float(kColourHeight));
        glUniform1f(2, kLocalWeight);
        const Core::Matrix m = Fwd::LocalContrastPostProcessNode::AdjustmentMatrix(kLocalBrightness, kLocalContrast);
        // The row-vector matrix read column by column is its transpose.
        glUniformMatrix4fv(3, 1, GL_FALSE, &m.m[0][0]);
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
        glUniform4f(1, 1.0f, 1.0f, 1.0f, 1.0f);
        glUniform1ui(2, 1u);
        glUniform1f(3, 0.5f);
        State::Draw();
        s.Swap();
        break;
    }
}

void BM_PlainGlColourEffects1080p(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    PlainColourState plain;
    if (!plain.Make())
    {
        plain.Release();
        return state.SkipWithError("program did not link");
    }
    GLuint vertexArray;
    glCreateVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    const std::vector<ColourStage> stages = StagesFor(state.range(0));
    for (auto _ : state)
    {
        for (ColourStage stage : stages)
            PlainColourStage(plain, stage);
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

} // namespace
