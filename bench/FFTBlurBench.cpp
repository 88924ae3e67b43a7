// The FFT blur on a 1920 x 1080 layer per frame (a 512 x 512 transform at
// the default shrink), and frame feedback with three ghosts on the same
// layer. Each counts what the render-target cache holds after each frame:
// from the third frame on the pools must not grow, the kept spectrum and
// histories being the only entries held across frames. Beside each, plain
// GL makes the same passes and transforms on targets made once, each frame
// waited for. Medians of five interleaved runs on llvmpipe, a shared 15-core
// machine: FFT blur 190 ms against 161 ms (1.18x), frame feedback 127 ms
// against 117 ms (1.08x); goal 1.3x. On that machine both sides vary by up
// to a factor of two between runs, so only ratios from one run compare.
#include "BenchRenderDevice.h"
#include "DirectGl.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Blur/FFTBlurPostProcess.h"
#include "Fwd/PostProcess/Blur/FrameFeedbackPostProcess.h"
#include "Fwd/Render/GPUFFT.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// Renders the effect once per iteration onto a target borrowed from the cache. Frame 3 sets the
// reference sizes, and later frames are held against it, not against the frame before, so a
// lasting change counts again in each frame that follows: pools of 5, 5, 6, 6 targets at frames 3
// to 6 report 2. A run of three frames or fewer reports 0.
template <typename Effect>
void RunFrames(benchmark::State& state, Effect& effect)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    Fwd::RenderContext ctx;
    ctx.m_timeStep = 1.0f / 60.0f;
    int64_t frame = 0;
    // The -1 is never compared, as both are set at frame 3 and first read at frame 4.
    int32_t targetsAtThird = -1, texturesAtThird = -1;
    int64_t growth = 0;
    for (auto _ : state)
    {
        // Effect time follows the frame count and not the wall clock, so a slow machine renders
        // the same steps: the frame with index 60 is at 2.0.
        ctx.m_time = 1.0f + float(frame) / 60.0f;
        D3D11::RenderTarget* target = cache.GetRenderTarget(kWidth, kHeight, Format::R16G16B16A16_Float, 1);
        effect.Render(target, ctx);
        // Given back before the pools are counted, so that the cache can hand the target out again
        // next frame instead of making another.
        cache.UnlockRenderTarget(target);
        device.GetContext()->Flush();
        // Keeps the GPU's work inside the timed iteration; without the wait, a frame's cost could
        // fall into a later one or outside the clock.
        glFinish();
        ++frame;
        const int32_t targets = cache.m_renderTargets.GetCount();
        const int32_t textures = cache.m_textures.GetCount();
        if (frame == 3)
        {
            targetsAtThird = targets;
            texturesAtThird = textures;
        }
        else if (frame > 3 && (targets != targetsAtThird || textures != texturesAtThird))
            ++growth;
    }
    state.counters["cache_targets"] = double(cache.m_renderTargets.GetCount());
    state.counters["cache_textures"] = double(cache.m_textures.GetCount());
    state.counters["frames_growing_after_3"] = double(growth);
}

void BM_FFTBlur1080p(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GL device");
    {
        Fwd::FFTBlurPostProcess blur;
        blur.m_blurSize.m_currentValue = 5.0f;
        blur.m_blendModeColour = Fwd::kBlendAdditive;
        RunFrames(state, blur);
        // Clears the context's state while the effect still exists; the effect itself is destroyed
        // at the end of this block.
        Bench::SharedRenderDevice().renderDevice->GetContext()->ClearState();
    }
}
BENCHMARK(BM_FFTBlur1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_FrameFeedbackThreeGhosts1080p(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GL device");
    {
        Fwd::FrameFeedbackPostProcess feedback;
        feedback.m_previousFrameFeedback.m_currentValue = 0.8f;
        // A rate of 1000 against the 60 steps a second that RunFrames makes. The plain GL peer
        // likewise updates its history in every frame, and its ghost loop runs three times to
        // match m_numGhosts.
        feedback.m_frameRate.m_currentValue = 1000.0f;
        feedback.m_numGhosts.m_currentValue = 3.0f;
        feedback.m_ghostAlpha.m_currentValue = 0.5f;
        RunFrames(state, feedback);
        Bench::SharedRenderDevice().renderDevice->GetContext()->ClearState();
    }
}
BENCHMARK(BM_FrameFeedbackThreeGhosts1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// Builds one triangle from the vertex number alone: (-1, -1), (-1, 3) and (3, -1). It covers the
// whole viewport and what lies outside is clipped, so no vertex buffer is needed.
const char* const kPlainVertex = R"(#version 450
void main()
{
    vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// A pass of `taps` x `taps` bilinear reads of the source on a grid, plus
// `extras` texel reads of further textures: the shape of every draw the two
// effects make.
const char* const kPlainFragment = R"(
layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D extra0;
layout(binding = 2) uniform sampler2D extra1;
layout(location = 1) uniform vec2 invSize;
layout(location = 0) out vec4 colour;
void main()
{
    vec2 uv = gl_FragCoord.xy * invSize;
    vec4 sum = vec4(0.0);
    for (int y = 0; y < taps; ++y)
        for (int x = 0; x < taps; ++x)
            sum += textureLod(source, uv + invSize * vec2(x - taps / 2, y - taps / 2), 0.0);
    sum *= 1.0 / float(taps * taps);
    ivec2 at = ivec2(gl_FragCoord.xy);
    if (extras > 0)
        sum = 0.5 * (sum + texelFetch(extra0, at, 0));
    if (extras > 1)
        sum = 0.5 * (sum + texelFetch(extra1, at, 0));
    colour = max(sum - 0.001, 0.0);
}
)";

// The image into the real part of a 512 x 512 spectrum, zero beyond it.
const char* const kPlainSource = R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform sampler2D source;
layout(binding = 0, rgba32f) uniform writeonly image2D target;
void main()
{
    ivec2 at = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = textureSize(source, 0);
    vec3 c = all(lessThan(at, size)) ? texelFetch(source, at, 0).rgb : vec3(0.0);
    imageStore(target, at, vec4(c, 1.0));
}
)";

// One line of 512 points a group, every stage in shared memory, the
// butterfly texture giving each stage's inputs and twiddle.
const char* const kPlainButterfly = R"(#version 450
layout(local_size_x = 512) in;
layout(binding = 0) uniform sampler2D sourceR;
layout(binding = 1) uniform sampler2D sourceI;
layout(binding = 2) uniform sampler2D butterflies;
layout(binding = 0, rgba32f) uniform writeonly image2D targetR;
layout(binding = 1, rgba32f) uniform writeonly image2D targetI;
layout(location = 0) uniform int isRow;
layout(location = 1) uniform float direction;
layout(location = 2) uniform float stageScale;
shared vec3 real[1024];
shared vec3 imag[1024];
void main()
{
    uint j = gl_LocalInvocationID.x;
    uint line = gl_WorkGroupID.y;
    ivec2 texel = isRow != 0 ? ivec2(j, line) : ivec2(line, j);
    vec4 r = texelFetch(sourceR, texel, 0);
    vec4 i = texelFetch(sourceI, texel, 0);
    real[j] = r.rgb;
    imag[j] = i.rgb;
    barrier();
    uint from = 0u;
    for (int s = 0; s < 9; ++s)
    {
        vec4 b = texelFetch(butterflies, ivec2(j, s), 0);
        uint i0 = from + uint(b.x);
        uint i1 = from + uint(b.y);
        float wi = b.w * direction;
        vec3 xr = real[i1];
        vec3 xi = imag[i1];
        uint to = 512u - from;
        real[to + j] = (real[i0] + b.z * xr - wi * xi) * stageScale;
        imag[to + j] = (imag[i0] + b.z * xi + wi * xr) * stageScale;
        barrier();
        from = to;
    }
    imageStore(targetR, texel, vec4(real[from + j], r.a));
    imageStore(targetI, texel, vec4(imag[from + j], i.a));
}
)";

// The image's spectrum times the kernel's, normalised.
const char* const kPlainMultiply = R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform sampler2D kernelR;
layout(binding = 1) uniform sampler2D kernelI;
layout(binding = 2) uniform sampler2D imageR;
layout(binding = 3) uniform sampler2D imageI;
layout(binding = 0, rgba32f) uniform writeonly image2D targetR;
layout(binding = 1, rgba32f) uniform writeonly image2D targetI;
layout(location = 0) uniform float n;
void main()
{
    ivec2 at = ivec2(gl_GlobalInvocationID.xy);
    vec3 kr = texelFetch(kernelR, at, 0).rgb;
    vec3 ki = texelFetch(kernelI, at, 0).rgb;
    vec3 ir = texelFetch(imageR, at, 0).rgb;
    vec3 ii = texelFetch(imageI, at, 0).rgb;
    imageStore(targetR, at, vec4((kr * ir - ki * ii) * n, 1.0));
    imageStore(targetI, at, vec4((ki * ir + kr * ii) * n, 1.0));
}
)";

// Both counts become constants ahead of the fragment body, which has no #version line of its own
// because that line must come before them. (5, 0) gives 25 filtered reads a pixel and no extra
// texture; (1, 2) gives one read and both extras.
GLuint PlainDrawProgram(int taps, int extras)
{
    const std::string text = "#version 450\nconst int taps = " + std::to_string(taps) +
                             ";\nconst int extras = " + std::to_string(extras) + ";\n" + kPlainFragment;
    return Bench::GlslProgram(kPlainVertex, text.c_str());
}

// Textures and framebuffers made once, freed with the set.
struct PlainTargets
{
    // Returns an index into textures, framebuffers and sizes, which grow together, and not a GL
    // name. Draw and Clear take this index; direct GL calls need textures[index]. Entries are
    // never removed, so an index holds for the life of the set.
    GLuint Add(GLsizei width, GLsizei height, GLenum format)
    {
        GLuint texture = 0, framebuffer = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        // The new storage has undefined contents, so a target that is read or blended into before
        // it is fully drawn has to be cleared first.
        glTextureStorage2D(texture, 1, format, width, height);
        glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
        textures.push_back(texture);
        framebuffers.push_back(framebuffer);
        sizes.push_back({width, height});
        return GLuint(textures.size() - 1);
    }
    // These calls need the GL context, so a benchmark declares its set after the DirectContext;
    // locals are destroyed in reverse order, which frees the set first on early returns too.
    ~PlainTargets()
    {
        glDeleteFramebuffers(GLsizei(framebuffers.size()), framebuffers.data());
        glDeleteTextures(GLsizei(textures.size()), textures.data());
        for (GLuint program : programs)
            glDeleteProgram(program);
        if (vertexArray)
            glDeleteVertexArrays(1, &vertexArray);
    }
    // A full-target draw of `program` from `from` (and the extras) into `to`.
    void Draw(GLuint program, GLuint to, GLuint from, bool add = false, GLuint extra0 = ~0u, GLuint extra1 = ~0u)
    {
        // The target must not be among the textures read, since GL leaves sampling from the
        // attachment being drawn undefined.
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[to]);
        glViewport(0, 0, sizes[to].first, sizes[to].second);
        glBindTextureUnit(0, textures[from]);
        // ~0u marks a missing extra because 0 is a valid index. A unit that is skipped keeps its
        // earlier texture, which a program built with fewer extras doesn't read.
        if (extra0 != ~0u)
            glBindTextureUnit(1, textures[extra0]);
        if (extra1 != ~0u)
            glBindTextureUnit(2, textures[extra1]);
        // Only switches blending on or off. The factors come from the glBlendFunc(GL_ONE, GL_ONE)
        // that each benchmark calls once, so add sums the draw into the target.
        if (add)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        glUseProgram(program);
        // Must follow glUseProgram, as glUniform2f acts on the current program. The size is the
        // target's, so uv spans 0 to 1 whatever the source's size, and neighbouring taps lie one
        // target texel apart.
        glUniform2f(1, 1.0f / float(sizes[to].first), 1.0f / float(sizes[to].second));
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    void Clear(GLuint which)
    {
        const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glClearTexImage(textures[which], 0, GL_RGBA, GL_FLOAT, zero);
    }
    // Takes the program over even when it is 0, a name glDeleteProgram ignores; the result only
    // tells the caller whether to go on.
    bool Link(GLuint program)
    {
        programs.push_back(program);
        return program != 0;
    }

    std::vector<GLuint> textures, framebuffers, programs;
    std::vector<std::pair<GLsizei, GLsizei>> sizes;
    // Stays 0 until a benchmark makes one. A core profile wants a vertex array bound for any draw,
    // though kPlainVertex reads no attributes.
    GLuint vertexArray = 0;
};

// The FFT blur's frame at the default shrink: two halvings to 480 x 270,
// the image into a 512 x 512 spectrum, forward rows and columns, the product
// with a kernel spectrum made once, inverse rows and columns, the image
// back, one enlarging and the blend over the input at full size.
void BM_PlainGlFFTBlur1080p(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    // Tied to kPlainButterfly, which has 512 invocations a group, nine stages and shared arrays of
    // 2 * 512 entries, so this size can't change alone.
    constexpr GLsizei kFFT = 512;
    PlainTargets t;
    const GLuint downsample = PlainDrawProgram(1, 0), generate = PlainDrawProgram(1, 1);
    const GLuint copyToScreen = PlainDrawProgram(1, 1);
    const GLuint source = Bench::GlslComputeProgram(kPlainSource);
    const GLuint butterfly = Bench::GlslComputeProgram(kPlainButterfly);
    const GLuint multiply = Bench::GlslComputeProgram(kPlainMultiply);
    bool linked = true;
    for (GLuint program : {downsample, generate, copyToScreen, source, butterfly, multiply})
        linked = t.Link(program) && linked;
    if (!linked)
        return state.SkipWithError("program did not link");
    const GLuint input = t.Add(kWidth, kHeight, GL_RGBA16F);
    const GLuint half = t.Add(kWidth / 2, kHeight / 2, GL_RGBA16F);
    const GLuint quarter = t.Add(kWidth / 4, kHeight / 4, GL_RGBA16F);
    const GLuint small = t.Add(kWidth / 4, kHeight / 4, GL_RGBA16F);
    const GLuint larger = t.Add(kWidth / 2, kHeight / 2, GL_RGBA16F);
    const GLuint result = t.Add(kWidth, kHeight, GL_RGBA16F);
    GLuint spectra[8];  // image, product, scratch, kernel: real then imaginary
    for (GLuint& spectrum : spectra)
    {
        // Each entry is an index into the set, hence the lookup in t.textures for the filter calls
        // that replace the linear filtering set by Add.
        spectrum = t.Add(kFFT, kFFT, GL_RGBA32F);
        glTextureParameteri(t.textures[spectrum], GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(t.textures[spectrum], GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    const GLuint imageR = spectra[0], imageI = spectra[1], productR = spectra[2], productI = spectra[3];
    const GLuint scratchR = spectra[4], scratchI = spectra[5], kernelR = spectra[6], kernelI = spectra[7];
    t.Clear(input);
    // The kernel pair is filled only here, and the loop leaves it alone, so its cost stays outside
    // the timed frames. The values don't matter to the timing shape: the multiply pass reads and
    // writes every texel whatever they are.
    t.Clear(kernelR);
    t.Clear(kernelI);

    const std::vector<float> texels = Fwd::GPUFFT::ButterflyTexels(kFFT);
    GLuint butterflies = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &butterflies);
    // One row for each stage: countr_zero(512) = 9 rows of 512 RGBA texels, so the upload reads
    // 512 * 9 * 4 = 18432 floats. The shader fetches column j, row s for point j of stage s.
    glTextureStorage2D(butterflies, 1, GL_RGBA32F, kFFT, std::countr_zero(uint32_t(kFFT)));
    glTextureSubImage2D(butterflies, 0, 0, 0, kFFT, std::countr_zero(uint32_t(kFFT)), GL_RGBA, GL_FLOAT,
                        texels.data());
    glTextureParameteri(butterflies, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(butterflies, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glCreateVertexArrays(1, &t.vertexArray);
    glBindVertexArray(t.vertexArray);
    glDisable(GL_DEPTH_TEST);
    glBlendFunc(GL_ONE, GL_ONE);

    // Rows go from the given pair into the scratch pair and columns come back, so the result ends
    // where the input was and no pass reads a texture it writes. The scale is applied in all nine
    // stages of both passes: 0.5 gives 0.5^18 = 1 / 262144 = 1 / (512 * 512), the full
    // normalisation of an inverse transform, while the forward one passes 1.
    auto transform = [&](float direction, float scale, GLuint real, GLuint imaginary) {
        glUseProgram(butterfly);
        glUniform1f(1, direction);
        glUniform1f(2, scale);
        // Bound again on every call, because the multiply pass puts the image's real part on unit
        // 2 between the two transforms.
        glBindTextureUnit(2, butterflies);
        const GLuint passes[2][4] = {{real, imaginary, scratchR, scratchI}, {scratchR, scratchI, real, imaginary}};
        // Counts down so that row serves directly as the shader's isRow: 1 picks passes[0], the
        // rows, and 0 picks passes[1], the columns.
        for (int row = 1; row >= 0; --row)
        {
            const GLuint* p = passes[1 - row];
            glUniform1i(0, row);
            glBindTextureUnit(0, t.textures[p[0]]);
            glBindTextureUnit(1, t.textures[p[1]]);
            glBindImageTexture(0, t.textures[p[2]], 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA32F);
            glBindImageTexture(1, t.textures[p[3]], 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA32F);
            // One group a line: gl_WorkGroupID.y is the line and the group's 512 invocations are
            // its points.
            glDispatchCompute(1, kFFT, 1);
            // The next pass fetches as textures what this one stored through images; without the
            // barrier it could see old texels.
            glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        }
    };
    for (auto _ : state)
    {
        t.Draw(downsample, half, input);
        t.Draw(downsample, quarter, half);
        t.Clear(result);
        // The draw into this target further down blends, so it must start from zero or it would
        // pile up from frame to frame.
        t.Clear(small);
        // Clearing imageI is essential: kPlainSource writes the real part alone, and the previous
        // frame's forward transform left its output in the imaginary one.
        for (GLuint spectrum : {imageR, imageI, productR, productI})
            t.Clear(spectrum);
        glUseProgram(source);
        glBindTextureUnit(0, t.textures[quarter]);
        glBindImageTexture(0, t.textures[imageR], 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA32F);
        // 512 / 8 = 64 groups a side, so the whole spectrum is written and not just the 480 x 270
        // corner that holds the image.
        glDispatchCompute(kFFT / 8, kFFT / 8, 1);
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        transform(1.0f, 1.0f, imageR, imageI);
        glUseProgram(multiply);
        glUniform1f(0, 1.0f / 16.0f);
        glBindTextureUnit(0, t.textures[kernelR]);
        glBindTextureUnit(1, t.textures[kernelI]);
        glBindTextureUnit(2, t.textures[imageR]);
        glBindTextureUnit(3, t.textures[imageI]);
        glBindImageTexture(0, t.textures[productR], 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA32F);
        glBindImageTexture(1, t.textures[productI], 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA32F);
        glDispatchCompute(kFFT / 8, kFFT / 8, 1);
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        transform(-1.0f, 0.5f, productR, productI);
        // Passes productR twice, as the filtered source and as the extra that this program fetches
        // texel by texel.
        t.Draw(generate, small, productR, true, productR);
        t.Draw(downsample, larger, small);
        t.Draw(copyToScreen, result, larger, false, input);
        glFinish();
    }
    // This texture was made outside the set, so the set's destructor doesn't free it; no return
    // lies between its creation and here.
    glDeleteTextures(1, &butterflies);
}
BENCHMARK(BM_PlainGlFFTBlur1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// Frame feedback with three ghosts, every frame an update: each ghost a 5 x 5
// blur of the last into an 8-bit target and an added copy into the
// accumulation, the kept ghost from the accumulation, the previous frame
// from the input and itself, and the composite of the three.
void BM_PlainGlFrameFeedbackThreeGhosts1080p(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    PlainTargets t;
    const GLuint blur = PlainDrawProgram(5, 0), copy = PlainDrawProgram(1, 0);
    const GLuint previousPass = PlainDrawProgram(1, 1), apply = PlainDrawProgram(1, 2);
    bool linked = true;
    for (GLuint program : {blur, copy, previousPass, apply})
        linked = t.Link(program) && linked;
    if (!linked)
        return state.SkipWithError("program did not link");
    const GLuint input = t.Add(kWidth, kHeight, GL_RGBA16F);
    const GLuint accumulation = t.Add(kWidth, kHeight, GL_RGBA16F);
    // Two copies let each blur read the ghost before it while writing the other texture.
    const GLuint ghostCopies[2] = {t.Add(kWidth, kHeight, GL_RGBA8), t.Add(kWidth, kHeight, GL_RGBA8)};
    const GLuint ghost = t.Add(kWidth, kHeight, GL_RGBA8);
    // Slot 0 is the history to read and slot 1 the one to write. Only slot 0 is cleared, because
    // slot 1 is drawn in full before anything reads it.
    GLuint previous[2] = {t.Add(kWidth, kHeight, GL_RGBA16F), t.Add(kWidth, kHeight, GL_RGBA16F)};
    const GLuint output = t.Add(kWidth, kHeight, GL_RGBA16F);
    t.Clear(input);
    t.Clear(previous[0]);
    glCreateVertexArrays(1, &t.vertexArray);
    glBindVertexArray(t.vertexArray);
    glDisable(GL_DEPTH_TEST);
    glBlendFunc(GL_ONE, GL_ONE);
    for (auto _ : state)
    {
        t.Clear(accumulation);
        GLuint from = input;
        for (int g = 0; g < 3; ++g)
        {
            // Ghost 0 blurs the input into copy 0, ghost 1 blurs copy 0 into copy 1, and ghost 2
            // blurs copy 1 back into copy 0. Overwriting copy 0 loses nothing, as it was already
            // added to the accumulation.
            t.Draw(blur, ghostCopies[g % 2], from);
            from = ghostCopies[g % 2];
            t.Draw(copy, accumulation, from, true);
        }
        t.Draw(copy, ghost, accumulation);
        t.Draw(previousPass, previous[1], input, false, previous[0]);
        // Swaps the indices and not the pixels, so slot 0 is now the history just written. The
        // composite below therefore reads this frame's result, and the next frame reads it as its
        // past.
        std::swap(previous[0], previous[1]);
        t.Clear(output);
        t.Draw(apply, output, input, false, previous[0], ghost);
        glFinish();
    }
}
BENCHMARK(BM_PlainGlFrameFeedbackThreeGhosts1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
