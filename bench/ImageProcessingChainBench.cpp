// One 1920 x 1080 layer image per frame through the post chain: the
// binomial blur with ten iterations (twenty smoothing draws and the output
// draw), the luminance histogram normalisation (two compute passes, the
// normalising draw and the composite over the input), the auto key colour
// mask (the 1024 x 1024 composite, its reductions to 2 x 2 and the mask
// draw) and the colour-grade combination with three colour limiters as
// children (the identity image, the three limits, the 32-cube table by
// compute and the lookup draw). Beside it a plain GL program makes the same
// draws and dispatches on targets and buffers made once. The engine side
// counts, from the third frame on, frames in which the render-target cache
// grew and heap blocks taken.
#include "BenchRenderDevice.h"
#include "CacheLocks.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "PairedContexts.h"
#include "PairedPostChainFrames.h"
#include "PairedRatios.h"
#include "VisionBenchSupport.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Blur/BlurPostProcessNode.h"
#include "Fwd/PostProcess/Colour/ColourClampPostProcess.h"
#include "Fwd/PostProcess/Colour/CombineColourGradesPostProcess.h"
#include "Fwd/PostProcess/ImageProcessing/AutoKeyColourMaskPostProcessNode.h"
#include "Fwd/PostProcess/ImageProcessing/LevelOperationNodes.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int32_t kBlurIterations = 10;
constexpr int32_t kGradeChildren = 3;
// The limits of the three children, one channel each.
constexpr float kChildLimits[kGradeChildren] = {0.9f, 0.8f, 0.7f};

int32_t CacheEntries(const D3D11::RenderTargetCache& cache)
{
    return cache.m_renderTargets.GetCount() + cache.m_structuredBuffers.GetCount() + cache.m_volumeTextures.GetCount();
}

// ---- The engine -----------------------------------------------------------------

struct EngineFrames
{
    D3D11::RenderDevice& device;
    D3D11::RenderTargetCache& cache;
    std::unique_ptr<Fwd::RenderManager> manager = std::make_unique<Fwd::RenderManager>();
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
    std::unique_ptr<Fwd::BlurPostProcessNode> blur = std::make_unique<Fwd::BlurPostProcessNode>();
    std::unique_ptr<Fwd::HistogramNormalisePostProcessNode> histogram =
        std::make_unique<Fwd::HistogramNormalisePostProcessNode>();
    std::unique_ptr<Fwd::AutoKeyColourMaskPostProcessNode> key =
        std::make_unique<Fwd::AutoKeyColourMaskPostProcessNode>();
    std::unique_ptr<Fwd::CombineColourGradesPostProcess> combine =
        std::make_unique<Fwd::CombineColourGradesPostProcess>();
    std::array<std::unique_ptr<Fwd::ColourClampPostProcess>, kGradeChildren> limiters;
    int64_t frame = 0;
    int64_t overLocked = 0;

    explicit EngineFrames(D3D11::RenderDevice& renderDevice)
        : device(renderDevice)
        , cache(*renderDevice.m_renderTargetCache)
    {
        ctx.m_renderManager = manager.get();
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        blur->m_iterations.m_currentValue = float(kBlurIterations);
        histogram->m_maxLevel.m_currentValue = 1.0f;
        for (Fwd::BasePostProcessNode* node : Nodes())
            node->m_endTime = 1000000;
        for (int32_t i = 0; i < kGradeChildren; ++i)
        {
            limiters[i] = std::make_unique<Fwd::ColourClampPostProcess>();
            Fwd::ColourClampPostProcess& limiter = *limiters[i];
            for (Scenegraph::Envelope* e :
                 {&limiter.m_minColourR, &limiter.m_minColourG, &limiter.m_minColourB, &limiter.m_minColourA})
                e->m_value = e->m_currentValue = 0.0f;
            Scenegraph::Envelope* const limited[kGradeChildren] = {&limiter.m_maxColourR, &limiter.m_maxColourG,
                                                                   &limiter.m_maxColourB};
            limited[i]->m_value = limited[i]->m_currentValue = kChildLimits[i];
            limiter.m_endTime = 1000000;
            combine->AddChild(&limiter);
        }
    }
    ~EngineFrames()
    {
        manager->ResetFrame();
        layer.m_compositionBuffer.Reset();
        device.GetContext()->ClearState();
        blur.reset();
        histogram.reset();
        key.reset();
        combine.reset();
        for (auto& limiter : limiters)
            limiter.reset();
        manager.reset();
        cache.ReleaseUnlocked();
    }
    // An array, not a vector: the frame's own count of heap blocks must
    // not include the benchmark's.
    std::array<Fwd::BasePostProcessNode*, 4> Nodes() { return {blur.get(), histogram.get(), key.get(), combine.get()}; }
    bool Made() { return blur->m_builtinShader.Get() && histogram->m_builtinShader.Get() && key->m_builtinShader.Get(); }

    void Frame()
    {
        manager->ResetFrame();
        manager->AddRenderLayer(&layer);
        if (!layer.m_compositionBuffer)
            layer.m_compositionBuffer = cache.LeaseRenderTarget(kWidth, kHeight, Format::R16G16B16A16_Float, 1);
        ctx.m_currentRenderLayer = &layer;
        // The traversal: the combination evaluates its children itself.
        for (Fwd::BasePostProcessNode* node : Nodes())
            node->Render(nullptr, ctx, manager.get());
        manager->RenderPostProcessing(ctx, Fwd::PostProcessEntry::kStageOrdinary);
        device.GetContext()->Flush();
        glFinish();
        ++frame;
        if (Bench::LockedCacheEntries(cache.m_renderTargets) != 1)
            ++overLocked;
    }
};

void BM_ImageProcessingChain1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    EngineFrames engine(*setup.renderDevice);
    if (!engine.Made())
        return state.SkipWithError("an effect did not load");
    Bench::RunEngineFramesWatchingGrowth(state, engine, [&] { return CacheEntries(engine.cache); });
    state.counters["frames_not_one_locked"] = double(engine.overLocked);
}
BENCHMARK(BM_ImageProcessingChain1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// ---- The plain GL program ---------------------------------------------------------

const char* const kVertex = R"(#version 450
void main()
{
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// One 1 4 6 4 1 pass along `step`, black beyond the image.
const char* const kSmoothPixel = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) uniform ivec2 step;
layout(location = 0) out vec4 result;
vec4 loadZero(ivec2 p)
{
    ivec2 size = textureSize(image, 0);
    return any(lessThan(p, ivec2(0))) || any(greaterThanEqual(p, size)) ? vec4(0.0) : texelFetch(image, p, 0);
}
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    result = (loadZero(p - 2 * step) + 4.0 * loadZero(p - step) + 6.0 * loadZero(p) + 4.0 * loadZero(p + step) +
              loadZero(p + 2 * step)) / 16.0;
}
)";

// The smoothed image over the input, "Blend" for colour and "Solid" for
// alpha at amount 1.
const char* const kBlurOutputPixel = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(binding = 1) uniform sampler2D smoothed;
layout(location = 0) out vec4 result;
void main()
{
    vec4 s = texelFetch(image, ivec2(gl_FragCoord.xy), 0);
    vec4 e = texture(smoothed, gl_FragCoord.xy / vec2(textureSize(smoothed, 0)));
    result = max(vec4(s.rgb + (e.rgb - s.rgb), e.a), 0.0);
}
)";

const char* const kHistogramCompute = R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform sampler2D image;
layout(std430, binding = 0) buffer Counts { uint counts[256]; };
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, textureSize(image, 0))))
        return;
    float l = clamp(dot(texelFetch(image, p, 0).rgb, vec3(0.57, 0.28, 0.15)), 0.0, 1.0);
    atomicAdd(counts[uint(l * 255.0)], 1u);
}
)";

const char* const kDistributionCompute = R"(#version 450
layout(local_size_x = 256) in;
layout(std430, binding = 0) readonly buffer Counts { uint counts[256]; };
layout(std430, binding = 1) writeonly buffer Sums { uint sums[256]; };
void main()
{
    uint sum = 0u;
    for (uint b = 0u; b <= gl_GlobalInvocationID.x; ++b)
        sum += counts[b];
    sums[gl_GlobalInvocationID.x] = sum;
}
)";

const char* const kNormalisePixel = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(std430, binding = 1) readonly buffer Sums { uint sums[256]; };
layout(location = 0) out vec4 result;
void main()
{
    vec4 s = texelFetch(image, ivec2(gl_FragCoord.xy), 0);
    uint bin = uint(clamp(dot(s.rgb, vec3(0.57, 0.28, 0.15)), 0.0, 1.0) * 255.0);
    float below = float(sums[0]);
    float v = clamp(max(float(sums[bin]) - below, 0.0) / (float(sums[255]) - below + 1.0), 0.0, 1.0);
    result = vec4(v, v, v, 1.0);
}
)";

// The image times a colour, alpha the colour's: the composite's draws.
const char* const kTintPixel = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) uniform vec4 colour;
layout(location = 0) out vec4 result;
void main()
{
    vec4 c = texture(image, gl_FragCoord.xy / vec2(textureSize(image, 0))) * colour;
    result = vec4(c.rgb, colour.a);
}
)";

// The auto key's composite: the source at half size in powers of two,
// weighted towards the border.
const char* const kKeyCompositePixel = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 result;
void main()
{
    vec2 uv = gl_FragCoord.xy / vec2(1024.0);
    vec2 d = abs(uv - 0.5) * 2.0;
    float w = smoothstep(0.4, 1.0, max(d.x, d.y));
    vec4 c = texture(image, uv);
    result = vec4(c.rgb * w, w);
}
)";

// One reduction: the weighted mean of a 2 x 2 block.
const char* const kKeyReducePixel = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 result;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy) * 2;
    vec4 sum = texelFetch(image, p, 0) + texelFetch(image, p + ivec2(1, 0), 0) + texelFetch(image, p + ivec2(0, 1), 0) +
               texelFetch(image, p + ivec2(1, 1), 0);
    result = sum * 0.25;
}
)";

// The mask: the distance to the nearest of five samples of the key colours.
const char* const kKeyMaskPixel = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(binding = 1) uniform sampler2D keys;
layout(location = 0) out vec4 result;
void main()
{
    vec4 s = texelFetch(image, ivec2(gl_FragCoord.xy), 0);
    const vec2 at[5] = vec2[5](vec2(0.25), vec2(0.75, 0.25), vec2(0.25, 0.75), vec2(0.75), vec2(0.5));
    float nearest = 1e9;
    for (int k = 0; k < 5; ++k)
    {
        vec4 key = texture(keys, at[k]);
        nearest = min(nearest, length(s.rgb - key.rgb / max(key.a, 1e-4)));
    }
    result = vec4(s.rgb, clamp(nearest * 5.0, 0.0, 1.0));
}
)";

// The identity colours of the 32-cube table, 8 x 4 tiles of 32 x 32.
const char* const kIdentityPixel = R"(#version 450
layout(location = 0) out vec4 result;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 tile = p / 32;
    result = vec4(vec3(p % 32, tile.y * 8 + tile.x) / 31.0, 1.0);
}
)";

const char* const kLimitPixel = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) uniform vec4 maximum;
layout(location = 0) out vec4 result;
void main()
{
    result = clamp(texelFetch(image, ivec2(gl_FragCoord.xy), 0), vec4(0.0), maximum);
}
)";

const char* const kTableCompute = R"(#version 450
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(binding = 0) uniform sampler2D graded;
layout(binding = 0, rgba8) uniform writeonly image3D table;
void main()
{
    ivec3 c = ivec3(gl_GlobalInvocationID);
    ivec2 p = c.xy + ivec2(c.z % 8, c.z / 8) * 32;
    imageStore(table, c, texelFetch(graded, p, 0));
}
)";

const char* const kLookupPixel = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(binding = 1) uniform sampler3D table;
layout(location = 0) out vec4 result;
void main()
{
    vec4 s = texelFetch(image, ivec2(gl_FragCoord.xy), 0);
    vec3 e = texture(table, clamp(s.rgb, 0.0, 1.0) * (31.0 / 32.0) + 0.5 / 32.0).rgb;
    result = vec4(s.rgb + (e - s.rgb), s.a);
}
)";

struct PlainFrames
{
    GLuint smooth = 0, blurOutput = 0, histogram = 0, distribution = 0, normalise = 0, tint = 0;
    GLuint keyComposite = 0, keyReduce = 0, keyMask = 0, identity = 0, limit = 0, tableFill = 0, lookup = 0;
    GLuint vertexArray = 0;
    GLuint counts = 0, sums = 0;
    GLuint table = 0;
    // The key's composite and its reductions, 1024 down to 2; the graded
    // identity image and its ping-pong partner.
    std::array<Bench::PlainGlTarget, 10> keyLevels{};
    Bench::PlainGlTarget grades[2]{};
    // 0 the layer image, 1 and 2 the smoothing ping-pong, 3 the blurred
    // layer, 4 the 8-bit normalised image, 5 the composite's copy.
    Bench::PlainGlTarget targets[6]{};

    bool Create()
    {
        smooth = Bench::GlslProgram(kVertex, kSmoothPixel);
        blurOutput = Bench::GlslProgram(kVertex, kBlurOutputPixel);
        histogram = Bench::GlslComputeProgram(kHistogramCompute);
        distribution = Bench::GlslComputeProgram(kDistributionCompute);
        normalise = Bench::GlslProgram(kVertex, kNormalisePixel);
        tint = Bench::GlslProgram(kVertex, kTintPixel);
        keyComposite = Bench::GlslProgram(kVertex, kKeyCompositePixel);
        keyReduce = Bench::GlslProgram(kVertex, kKeyReducePixel);
        keyMask = Bench::GlslProgram(kVertex, kKeyMaskPixel);
        identity = Bench::GlslProgram(kVertex, kIdentityPixel);
        limit = Bench::GlslProgram(kVertex, kLimitPixel);
        tableFill = Bench::GlslComputeProgram(kTableCompute);
        lookup = Bench::GlslProgram(kVertex, kLookupPixel);
        if (!smooth || !blurOutput || !histogram || !distribution || !normalise || !tint || !keyComposite ||
            !keyReduce || !keyMask || !identity || !limit || !tableFill || !lookup)
            return false;
        for (size_t i = 0; i < keyLevels.size(); ++i)
            keyLevels[i] = Bench::MakePlainGlTarget(GLsizei(1024 >> i), GLsizei(1024 >> i), GL_RGBA16F);
        for (Bench::PlainGlTarget& grade : grades)
            grade = Bench::MakePlainGlTarget(256, 128, GL_RGBA16F);
        glCreateTextures(GL_TEXTURE_3D, 1, &table);
        glTextureStorage3D(table, 1, GL_RGBA8, 32, 32, 32);
        glTextureParameteri(table, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(table, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        for (int i = 0; i < 6; ++i)
        {
            targets[i] = Bench::MakePlainGlTarget(kWidth, kHeight, i == 4 ? GL_RGBA8 : GL_RGBA16F);
            const float grey[4] = {0.2f, 0.4f, 0.6f, 1.0f};
            glClearNamedFramebufferfv(targets[i].framebuffer, GL_COLOR, 0, grey);
        }
        counts = Bench::StorageBuffer(256 * 4);
        sums = Bench::StorageBuffer(256 * 4);
        glCreateVertexArrays(1, &vertexArray);
        return true;
    }
    static void DrawInto(GLuint program, const Bench::PlainGlTarget& from, const Bench::PlainGlTarget& to)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, to.framebuffer);
        glViewport(0, 0, to.width, to.height);
        glUseProgram(program);
        glBindTextureUnit(0, from.texture);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    // The key and the combination on the image in target 5; the result
    // lands in target 0, the next frame's image.
    void KeyAndGrades()
    {
        DrawInto(keyComposite, targets[5], keyLevels[0]);
        for (size_t i = 1; i < keyLevels.size(); ++i)
            DrawInto(keyReduce, keyLevels[i - 1], keyLevels[i]);
        glBindTextureUnit(1, keyLevels.back().texture);
        DrawInto(keyMask, targets[5], targets[3]);
        // The table: the identity graded by the three limits, then copied
        // into the cube by compute.
        DrawInto(identity, grades[1], grades[0]);
        for (int i = 0; i < kGradeChildren; ++i)
        {
            float maximum[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            maximum[i] = kChildLimits[i];
            glProgramUniform4fv(limit, 0, 1, maximum);
            DrawInto(limit, grades[i % 2], grades[1 - i % 2]);
        }
        glUseProgram(tableFill);
        glBindTextureUnit(0, grades[kGradeChildren % 2].texture);
        glBindImageTexture(0, table, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA8);
        glDispatchCompute(8, 8, 8);
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
        glBindTextureUnit(1, table);
        DrawInto(lookup, targets[3], targets[0]);
        glViewport(0, 0, kWidth, kHeight);
    }
    void Draw(GLuint program, int from, int to)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, targets[to].framebuffer);
        glUseProgram(program);
        glBindTextureUnit(0, targets[from].texture);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    void Frame()
    {
        glBindVertexArray(vertexArray);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glViewport(0, 0, kWidth, kHeight);
        // The blur: each iteration reads the one before, the first the image.
        int source = 0;
        for (int i = 0; i < kBlurIterations; ++i)
        {
            glProgramUniform2i(smooth, 0, 1, 0);
            Draw(smooth, source, 1);
            glProgramUniform2i(smooth, 0, 0, 1);
            Draw(smooth, 1, 2);
            source = 2;
        }
        glBindTextureUnit(1, targets[2].texture);
        Draw(blurOutput, 0, 3);
        // The histogram of the blurred layer, its running sum, the mapping.
        const uint32_t zero = 0;
        glClearNamedBufferData(counts, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glUseProgram(histogram);
        glBindTextureUnit(0, targets[3].texture);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, counts);
        glDispatchCompute(kWidth / 8 + 1, kHeight / 8 + 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(distribution);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, sums);
        glDispatchCompute(1, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        Draw(normalise, 3, 4);
        // The composite: a copy of the image, the result drawn over the
        // image ("Blend"), and that over the copy at the amount with the
        // copy's alpha kept.
        glCopyImageSubData(targets[3].texture, GL_TEXTURE_2D, 0, 0, 0, 0, targets[5].texture, GL_TEXTURE_2D, 0, 0, 0,
                           0, kWidth, kHeight, 1);
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        glProgramUniform4f(tint, 0, 1.0f, 1.0f, 1.0f, 1.0f);
        Draw(tint, 4, 3);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        Draw(tint, 3, 5);
        glDisable(GL_BLEND);
        KeyAndGrades();
        glFinish();
    }
    void Release()
    {
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteBuffers(1, &counts);
        glDeleteBuffers(1, &sums);
        glDeleteTextures(1, &table);
        for (Bench::PlainGlTarget& target : keyLevels)
            Bench::DeletePlainGlTarget(target);
        for (Bench::PlainGlTarget& target : grades)
            Bench::DeletePlainGlTarget(target);
        for (Bench::PlainGlTarget& target : targets)
            Bench::DeletePlainGlTarget(target);
        for (GLuint program : {smooth, blurOutput, histogram, distribution, normalise, tint, keyComposite, keyReduce,
                               keyMask, identity, limit, tableFill, lookup})
            glDeleteProgram(program);
    }
};

void BM_PlainGlImageProcessingChain1080p(benchmark::State& state)
{
    Bench::RunPlainFrames<PlainFrames>(state);
}
BENCHMARK(BM_PlainGlImageProcessingChain1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The engine's frame and the plain program's in turns, with the cache
// entries the engine made across them.
void BM_PairedImageProcessingChain1080p(benchmark::State& state)
{
    Bench::RunPairedFramesCountingEntries<EngineFrames, PlainFrames>(
        state, [](EngineFrames& engine) { return CacheEntries(engine.cache); });
}
BENCHMARK(BM_PairedImageProcessingChain1080p)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();

} // namespace
