// The segmentation filter's mask refinement as the refine-mask node runs it:
// 5 levels on a 640 x 360 colour image, 8 times a frame, each result the
// next mask, every level target from the render-target cache. Beside it a
// plain GL program makes the same draws on targets made once. The engine
// side counts the cache's growth after the third frame; the paired run also
// compares the two final masks.
#include "BenchRenderDevice.h"
#include "CacheEntryCount.h"
#include "DirectGl.h"
#include "PairedContexts.h"
#include "PairedPostChainFrames.h"
#include "PairedRatios.h"
#include "VisionBenchSupport.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Video/SegmentationFilter.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
// Each level halves the one before by a right shift: 640 x 360, 320 x 180, 160 x 90, 80 x 45 and
// 40 x 22, the last dropping half a row.
constexpr int32_t kLevels = 5;
constexpr int32_t kIterations = 8;
constexpr float kEdgeThreshold = 3.0f;

// A lit disc on a ramp, and a rough mask of it: a square a little off the
// disc, the kind of guess the refinement pulls onto the disc's edge.
std::pair<std::vector<uint32_t>, std::vector<uint32_t>> SegmentBenchImages()
{
    std::vector<uint32_t> colour(size_t(kWidth) * kHeight);
    std::vector<uint32_t> mask(colour.size());
    // The centre is (320, 180) and the radius 120. Both images are made by integer arithmetic
    // alone, so the engine and the plain program start from identical texels.
    const int cx = int(kWidth) / 2, cy = int(kHeight) / 2, radius = int(kHeight) / 3;
    for (int y = 0; y < int(kHeight); ++y)
        for (int x = 0; x < int(kWidth); ++x)
        {
            const bool inside = (x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius;
            // The ramp runs from 0 to 119 in red with x and in green with y, so the background
            // stays well below the disc's 230 and 180 and the colour weight can tell the two
            // apart.
            const uint32_t r = inside ? 230u : uint32_t(x * 120 / int(kWidth));
            const uint32_t g = inside ? 180u : uint32_t(y * 120 / int(kHeight));
            const uint32_t b = inside ? 60u : 90u;
            // Red sits in the lowest byte, which on a little-endian machine gives the R, G, B, A
            // byte order that both texture uploads expect.
            colour[size_t(y) * kWidth + size_t(x)] = 0xFF000000u | r | (g << 8) | (b << 16);
            // The square's centre is (332, 172), 12 right of the disc's and 8 above it in row
            // order. It spans x 213 to 451 and y 53 to 291, so it covers background at its corners
            // and misses a strip of the disc on the left.
            const bool rough = std::abs(x - cx - 12) < radius && std::abs(y - cy + 8) < radius;
            mask[size_t(y) * kWidth + size_t(x)] = rough ? 0xFFFFFFFFu : 0xFF000000u;
        }
    return {colour, mask};
}

// ---- The engine -----------------------------------------------------------------

struct EngineRefineFrames
{
    D3D11::RenderDevice& device;
    Fwd::RenderContext ctx;
    std::unique_ptr<Fwd::RenderManager> manager = std::make_unique<Fwd::RenderManager>();
    std::unique_ptr<Fwd::SegmentationFilter> filter = std::make_unique<Fwd::SegmentationFilter>();
    Core::Ref<D3D11::Texture> colour = Core::MakeRefAdopted(new D3D11::Texture);
    Core::Ref<D3D11::Texture> mask = Core::MakeRefAdopted(new D3D11::Texture);
    int64_t frame = 0;
    // True only when both textures were created. The constructor can't return a failure, so
    // callers test this before the first frame.
    bool made = false;

    explicit EngineRefineFrames(D3D11::RenderDevice& renderDevice) : device(renderDevice)
    {
        ctx.m_renderManager = manager.get();
        const auto [colourTexels, maskTexels] = SegmentBenchImages();
        made = colour->Create(kWidth, kHeight, 1, Format::R8G8B8A8_Unorm, false, colourTexels.data(), kWidth * 4) &&
               mask->Create(kWidth, kHeight, 1, Format::R8G8B8A8_Unorm, false, maskTexels.data(), kWidth * 4);
    }
    ~EngineRefineFrames()
    {
        // Bindings are cleared first, so that the context no longer refers to the filter's and
        // textures' resources when they go. The cache is emptied last, once the objects that may
        // have used its targets are gone.
        device.GetContext()->ClearState();
        filter.reset();
        colour.Reset();
        mask.Reset();
        manager.reset();
        device.m_renderTargetCache->ReleaseUnlocked();
    }
    // One frame: the refinements in a row, the last one's result answered
    // still leased; false when one answered none.
    bool Frame(D3D11::RenderTargetLease* kept = nullptr)
    {
        D3D11::RenderTargetCache& cache = *Fwd::VisionCacheOf(ctx);
        D3D11::RenderTargetLease refined;
        for (int32_t i = 0; i < kIterations; ++i)
        {
            // The first pass reads the rough mask and each later one the result before it. Every
            // frame therefore starts again from the same input, and repeated frames do the same
            // work.
            D3D11::Texture* rough = refined ? refined->m_texture.Get() : mask.Get();
            D3D11::RenderTargetLease next =
                Fwd::HoldVisionTarget(cache, filter->RefineMask(kEdgeThreshold, colour.Get(), rough, ctx, kLevels));
            // Leaving here skips the finish and the frame count, and leaves the caller's lease
            // untouched.
            if (!next)
                return false;
            // The old lease is held until this move, because its texture was the input of the pass
            // just issued. Dropping it earlier would let the cache hand the same target out as
            // that pass's output.
            refined = std::move(next);
        }
        device.GetContext()->Flush();
        // Waits until the GPU has done the draws, so a timer around the frame covers their
        // execution and not just their submission. It acts on the current GL context, which has to
        // be the engine's.
        glFinish();
        ++frame;
        // Without a taker the last lease ends with this call, and its target can serve the next
        // frame.
        if (kept)
            *kept = std::move(refined);
        return true;
    }
    // Runs one more frame and keeps its lease while the texels are copied out, so the target can't
    // be reused under the read. An empty vector means the refinement failed.
    std::vector<uint32_t> Result()
    {
        D3D11::RenderTargetLease out;
        if (!Frame(&out))
            return {};
        return Bench::ReadPackedTexels(Bench::SharedRenderDevice().device.Get(), device.GetContext(),
                                       out->m_texture->m_texture.Get());
    }
};

void BM_SegmentationRefineMask640(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    EngineRefineFrames engine(*setup.renderDevice);
    if (!engine.made)
        return state.SkipWithError("no images");
    (void)Bench::RunSettledFrames(state, [&] { return engine.Frame(); }, "the refinement answered none");
}
// Wall-clock time is used because the thread spends part of each frame waiting for the GPU, which
// CPU time would miss.
BENCHMARK(BM_SegmentationRefineMask640)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// ---- The plain GL program ---------------------------------------------------------

const char* const kPlainVertex = R"(#version 450
layout(location = 0) out vec2 uv;
void main()
{
    uv = vec2(gl_VertexID == 1 ? 2.0 : 0.0, gl_VertexID == 2 ? 2.0 : 0.0);
    gl_Position = vec4(uv.x * 2.0 - 1.0, uv.y * 2.0 - 1.0, 0.0, 1.0);
}
)";

#define SEGMENT_WEIGHT                                                                                                 \
    "layout(location = 0) uniform float threshold;\n"                                                                 \
    "float weight(vec3 a, vec3 b) { return 1.0 - clamp(length(a - b) * threshold, 0.0, 1.0); }\n"

// The mask rides in alpha beside its colour, so the later copies shrink both together and the blur
// gets both from one fetch.
const char* const kPlainCombine = R"(#version 450
layout(binding = 0) uniform sampler2D colour;
layout(binding = 1) uniform sampler2D mask;
layout(location = 0) out vec4 result;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    result = vec4(texelFetch(colour, p, 0).rgb, texelFetch(mask, p, 0).r);
}
)";

// Samples by uv rather than by texel index because source and target differ in size. The uv range
// spans the whole image even where the halving is uneven, as from 45 rows to 22.
const char* const kPlainCopy = R"(#version 450
layout(binding = 0) uniform sampler2D source;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;
void main() { result = textureLod(source, uv, 0.0); }
)";

// Sums a 15 x 15 window: x gathers the weight of background, y that of foreground and z the total,
// so x + y equals z. The centre counts with weight 1, which keeps z at 1 or more. Texels beyond
// the border are skipped, leaving 64 of 225 in a corner. Totals can reach 225, hence the float
// targets.
const char* const kPlainBlur = "#version 450\n" SEGMENT_WEIGHT R"(
layout(binding = 0) uniform sampler2D source;
layout(location = 0) out vec4 result;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 size = textureSize(source, 0);
    vec4 c = texelFetch(source, p, 0);
    vec3 sum = vec3(1.0 - c.a, c.a, 1.0);
    for (int dy = -7; dy <= 7; ++dy)
        for (int dx = -7; dx <= 7; ++dx)
        {
            ivec2 q = p + ivec2(dx, dy);
            if ((dx == 0 && dy == 0) || any(lessThan(q, ivec2(0))) || any(greaterThanEqual(q, size)))
                continue;
            vec4 s = texelFetch(source, q, 0);
            sum += weight(s.rgb, c.rgb) * vec3(1.0 - s.a, s.a, 1.0);
        }
    result = vec4(sum, 1.0);
}
)";

// Blends four coarse sums by how close their colours are to the fine pixel's. Indices are clamped
// to the last texel: fine row 44 of 45 asks for coarse row 22, but 22 rows end at 21. The floor on
// the total avoids a division by zero; when no coarse colour resembles the pixel, all weights are
// 0 and nothing is added.
const char* const kPlainUpsample = "#version 450\n" SEGMENT_WEIGHT R"(
layout(binding = 0) uniform sampler2D coarseColour;
layout(binding = 1) uniform sampler2D coarseSums;
layout(binding = 2) uniform sampler2D fineColour;
layout(location = 0) out vec4 result;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec3 g = texelFetch(fineColour, p, 0).rgb;
    ivec2 last = textureSize(coarseColour, 0) - 1;
    ivec2 q[4] = ivec2[4](p / 2, p / 2 + ivec2(1, 0), p / 2 + ivec2(0, 1), p / 2 + ivec2(1, 1));
    float w[4];
    float total = 0.0;
    for (int k = 0; k < 4; ++k)
    {
        q[k] = min(q[k], last);
        w[k] = weight(texelFetch(coarseColour, q[k], 0).rgb, g);
        total += w[k];
    }
    total = max(total, 0.0001);
    vec4 sum = vec4(0.0);
    for (int k = 0; k < 4; ++k)
        sum += (w[k] / total) * texelFetch(coarseSums, q[k], 0);
    result = sum;
}
)";

// Turns the sums into a grey mask holding the foreground's share. Sums of (50, 150, 200) give a =
// 0.25 and b = 0.75, so m = 0.5 * 0.5 + 0.5 = 0.75. The divisor z is at least 1 from the finest
// level's own blur, and upsampling only adds to it.
const char* const kPlainFinalise = R"(#version 450
layout(binding = 0) uniform sampler2D sums;
layout(location = 0) out vec4 result;
void main()
{
    vec4 d = texelFetch(sums, ivec2(gl_FragCoord.xy), 0);
    float a = d.x / d.z;
    float b = d.y / d.z;
    float m = clamp(((b - a) / (a + b)) * 0.5 + 0.5, 0.0, 1.0);
    result = vec4(m, m, m, 1.0);
}
)";

struct PlainRefineFrames
{
    GLuint combine = 0, copy = 0, blur = 0, upsample = 0, finalise = 0;
    GLuint vertexArray = 0;
    GLuint colour = 0, roughMask = 0;
    std::array<Bench::PlainGlTarget, kLevels> levelColour{};
    std::array<Bench::PlainGlTarget, kLevels> levelSums{};
    std::array<Bench::PlainGlTarget, 2> masks{};

    // Needs the plain program's context to be current. The programs are tested before any texture
    // or target is made, so false means that none of those exist.
    bool Create()
    {
        combine = Bench::GlslProgram(kPlainVertex, kPlainCombine);
        copy = Bench::GlslProgram(kPlainVertex, kPlainCopy);
        blur = Bench::GlslProgram(kPlainVertex, kPlainBlur);
        upsample = Bench::GlslProgram(kPlainVertex, kPlainUpsample);
        finalise = Bench::GlslProgram(kPlainVertex, kPlainFinalise);
        if (!combine || !copy || !blur || !upsample || !finalise)
            return false;
        const auto [colourTexels, maskTexels] = SegmentBenchImages();
        colour = Bench::NearestTexture2D(GL_RGBA8, kWidth, kHeight);
        roughMask = Bench::NearestTexture2D(GL_RGBA8, kWidth, kHeight);
        glTextureSubImage2D(colour, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, colourTexels.data());
        glTextureSubImage2D(roughMask, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, maskTexels.data());
        for (int32_t k = 0; k < kLevels; ++k)
        {
            levelColour[size_t(k)] = Bench::MakePlainGlTarget(GLsizei(kWidth >> k), GLsizei(kHeight >> k), GL_RGBA8);
            // Half floats, as the sums go far above 1 and are added to by blending; an 8-bit
            // target would clamp them.
            levelSums[size_t(k)] = Bench::MakePlainGlTarget(GLsizei(kWidth >> k), GLsizei(kHeight >> k), GL_RGBA16F);
        }
        for (Bench::PlainGlTarget& mask : masks)
            mask = Bench::MakePlainGlTarget(kWidth, kHeight, GL_RGBA8);
        // Only these two programs contain the weight function. The value stays with the program,
        // so setting it once serves all frames.
        for (const GLuint program : {blur, upsample})
            glProgramUniform1f(program, 0, kEdgeThreshold);
        glCreateVertexArrays(1, &vertexArray);
        return true;
    }
    // The three vertices form one triangle reaching from (-1, -1) to 3 on each axis, which covers
    // the viewport. Every pixel is written, so no target needs clearing. No vertex buffer is read,
    // but a vertex array still has to be bound.
    static void DrawInto(const Bench::PlainGlTarget& target, GLuint program)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        glViewport(0, 0, target.width, target.height);
        glUseProgram(program);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    void Refine(GLuint rough, const Bench::PlainGlTarget& result)
    {
        // Goes from fine to coarse, since each copy reads the level just drawn. Blending must be
        // off here, or the draws would add to the previous refinement's contents.
        for (int32_t k = 0; k < kLevels; ++k)
        {
            if (k == 0)
            {
                glBindTextureUnit(0, colour);
                glBindTextureUnit(1, rough);
                DrawInto(levelColour[0], combine);
            }
            else
            {
                glBindTextureUnit(0, levelColour[size_t(k - 1)].texture);
                DrawInto(levelColour[size_t(k)], copy);
            }
            glBindTextureUnit(0, levelColour[size_t(k)].texture);
            DrawInto(levelSums[size_t(k)], blur);
        }
        glEnable(GL_BLEND);
        // Adds the upsampled sums to the blur already in the target instead of replacing it.
        glBlendFunc(GL_ONE, GL_ONE);
        // Runs from coarse to fine, 4 into 3 down to 1 into 0, so each level already holds all
        // coarser ones when it is read. Level 0 ends with the sums of all five.
        for (int32_t k = kLevels - 1; k >= 1; --k)
        {
            glBindTextureUnit(0, levelColour[size_t(k)].texture);
            glBindTextureUnit(1, levelSums[size_t(k)].texture);
            glBindTextureUnit(2, levelColour[size_t(k - 1)].texture);
            DrawInto(levelSums[size_t(k - 1)], upsample);
        }
        // Off again before the final pass, which has to overwrite the old mask and not add to it.
        glDisable(GL_BLEND);
        glBindTextureUnit(0, levelSums[0].texture);
        DrawInto(result, finalise);
    }
    void Frame()
    {
        glBindVertexArray(vertexArray);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        // The two masks alternate so that no pass reads the texture it draws to: i = 0 goes from
        // the rough mask to masks[0], i = 1 from masks[0] to masks[1], i = 2 back again.
        for (int32_t i = 0; i < kIterations; ++i)
            Refine(i == 0 ? roughMask : masks[size_t(i + 1) % 2].texture, masks[size_t(i) % 2]);
        glFinish();
    }
    std::vector<uint32_t> Result() const
    {
        std::vector<uint32_t> texels(size_t(kWidth) * kHeight);
        // The last pass, i = 7, wrote masks[1]. Call this after at least one frame, with the
        // context that drew it current.
        glGetTextureImage(masks[size_t(kIterations - 1) % 2].texture, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                          GLsizei(texels.size() * 4), texels.data());
        return texels;
    }
    // There is no destructor, so the caller runs this while the plain program's context is still
    // current.
    void Release()
    {
        glDeleteVertexArrays(1, &vertexArray);
        for (auto* targets : {levelColour.data(), levelSums.data()})
            for (int32_t k = 0; k < kLevels; ++k)
                Bench::DeletePlainGlTarget(targets[k]);
        for (Bench::PlainGlTarget& mask : masks)
            Bench::DeletePlainGlTarget(mask);
        glDeleteTextures(1, &colour);
        glDeleteTextures(1, &roughMask);
        for (const GLuint program : {combine, copy, blur, upsample, finalise})
            glDeleteProgram(program);
    }
};

void BM_PlainGlSegmentationRefineMask640(benchmark::State& state)
{
    Bench::RunPlainFrames<PlainRefineFrames>(state);
}
BENCHMARK(BM_PlainGlSegmentationRefineMask640)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The engine's frame and the plain program's in turns, each timed alone in
// its own context. Counters: the median of the per-turn ratios, the ratio of
// the best frames, both medians, the cache entries the engine made across
// the turns, and the largest channel difference between the two final masks.
void BM_PairedSegmentationRefineMask640(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    std::vector<double> ours, peers;
    double entriesMade = 0.0;
    std::vector<uint32_t> engineResult, plainResult;
    {
        // The inner block ends the engine's objects before the counters are written. They are
        // destroyed in reverse order, so the engine goes last and needs its own context current by
        // then, on the early return below as well.
        EngineRefineFrames engine(*setup.renderDevice);
        if (!engine.made)
            return state.SkipWithError("no images");
        Bench::DirectContext direct;
        if (!direct.Open())
            return state.SkipWithError("no GL context");
        PlainRefineFrames plain;
        if (!plain.Create())
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("a pass did not link");
        }
        entriesMade = Bench::WarmedPairedTurnsCountingEntries(state, ours, peers, direct, engine, plain, 3,
                                                              [] { return Bench::CurrentCacheEntries(); });
        // The plain mask is read and its GL objects deleted before the switch, because those calls
        // act on whichever context is current. The engine's extra frame comes after it for the
        // same reason.
        plainResult = plain.Result();
        plain.Release();
        direct.MakeEngineCurrent();
        engineResult = engine.Result();
    }
    // Starts at the worst value, so a missing or wrongly sized result shows as 255 and can't pass
    // for a perfect match.
    int largest = 255;
    if (!engineResult.empty() && engineResult.size() == plainResult.size())
    {
        largest = 0;
        // Compares the lowest byte, red, which carries the mask. The casts to int matter: 198 -
        // 200 in unsigned arithmetic would wrap round instead of giving a difference of 2.
        for (size_t i = 0; i < engineResult.size(); ++i)
            largest = std::max(largest, std::abs(int(engineResult[i] & 0xFFu) - int(plainResult[i] & 0xFFu)));
    }
    state.counters["largest_mask_difference"] = double(largest);
    state.counters["cache_entries_made"] = entriesMade;
    // With no completed turns there are no ratios to report, but the two counters above are still
    // set.
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
}
BENCHMARK(BM_PairedSegmentationRefineMask640)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();

} // namespace
