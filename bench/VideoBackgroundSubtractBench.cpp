// Background subtraction with its model update on 1280 x 720 frames, as
// the background-subtract node runs it: the mask against the 19-sample
// model, its opening, the two update passes and the copy out. The frames
// alternate between a background and the same background with a bright
// square on it. Beside it a plain GL program draws and dispatches the same
// passes into objects made once, and (when it is found) OpenCV's Gaussian
// mixture subtractor with the same opening runs on the same frames for
// reference. The engine side counts, from the third frame on, frames in
// which the render-target cache grew and heap blocks taken.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "VisionBenchSupport.h"
#include "PairedContexts.h"
#include "PairedPostChainFrames.h"
#include "PairedRatios.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Video/VideoBackgroundSubtractNode.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#if HM_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/background_segm.hpp>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
// The shaders repeat this as literals: the initial fill writes slices 0 to 19, while the
// subtraction reads slices 0 to 18 and the update passes pick theirs with % 19. Change them
// together with this constant.
constexpr uint32_t kSlices = 20;
constexpr uint32_t kSquareSide = 96;

// The background is a grey wave from 0.2 to 0.6, bytes 51 to 153, and the square is 255. Even
// against the brightest grey the square is 0.4 away in each channel, an RGB distance of about
// 0.69, far over the 0.1 threshold. Red, green and blue are equal, so only the opaque alpha in the
// top byte depends on the byte order.
uint32_t VibePictureTexel(uint32_t x, uint32_t y, bool square)
{
    if (square && x >= 600 && x < 600 + kSquareSide && y >= 300 && y < 300 + kSquareSide)
        return 0xFFFFFFFFu;
    const float v = 0.4f + 0.2f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.07f);
    const uint32_t grey = uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
    return 0xFF000000u | grey << 16 | grey << 8 | grey;
}

std::vector<uint32_t> VibePicture(bool square)
{
    std::vector<uint32_t> texels(size_t(kWidth) * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            texels[size_t(y) * kWidth + x] = VibePictureTexel(x, y, square);
    return texels;
}

// ---- The engine -----------------------------------------------------------------

struct EngineVibeFrames
{
    D3D11::RenderDevice& device;
    Fwd::RenderContext ctx;
    // The context keeps a raw pointer to this manager, so it has to outlive the node's last
    // Process call.
    std::unique_ptr<Fwd::RenderManager> manager = std::make_unique<Fwd::RenderManager>();
    std::unique_ptr<Fwd::VideoBackgroundSubtractNode> node;
    Core::Ref<D3D11::RenderTarget> frames[2];
    int64_t frame = 0;
    bool made = false;

    // Nothing is thrown on failure: made turns false and stays false, the && then skips the
    // remaining Create calls and uploads, and the caller has to test made before calling Frame.
    explicit EngineVibeFrames(D3D11::RenderDevice& renderDevice) : device(renderDevice)
    {
        ctx.m_renderManager = manager.get();
        node = std::make_unique<Fwd::VideoBackgroundSubtractNode>();
        // The plain program uploads the same 0.1 as its threshold uniform; change both together or
        // the two sides no longer get the same setting.
        node->m_differenceTolerance.m_currentValue = 0.1f;
        made = node->m_shader != nullptr;
        for (int f = 0; f < 2; ++f)
        {
            frames[f] = Core::MakeRefAdopted(new D3D11::RenderTarget);
            const std::vector<uint32_t> picture = VibePicture(f == 1);
            made = made && frames[f]->Create(kWidth, kHeight, Format::R8G8B8A8_Unorm, 1);
            if (made)
                device.GetContext()->UpdateSubresource(frames[f]->m_texture->m_texture.Get(), 0, nullptr,
                                                       picture.data(), kWidth * 4, 0);
        }
    }
    // ClearState comes first so that the context no longer has the node's resources bound when
    // they are released. The cache is trimmed last, once the node and the input frames are gone,
    // so this run's unlocked targets don't stay behind in the shared device.
    ~EngineVibeFrames()
    {
        device.GetContext()->ClearState();
        node.reset();
        frames[0].Reset();
        frames[1].Reset();
        manager.reset();
        device.m_renderTargetCache->ReleaseUnlocked();
    }
    void Frame()
    {
        D3D11::RenderTarget* out = nullptr;
        // Even frames show the plain background and odd ones the square, so the first frame
        // processed has no square.
        node->Process(ctx, out, frames[frame % 2].Get());
        // The result comes back locked in the cache. Unlocking it each frame lets the cache hand
        // it out again; out stays null if the node produced nothing.
        if (out)
            device.m_renderTargetCache->UnlockRenderTarget(out);
        device.GetContext()->Flush();
        // Waits until the GPU has finished, so the measured time covers the passes themselves and
        // not just their submission.
        glFinish();
        ++frame;
    }
};

int32_t CacheEntries(const D3D11::RenderTargetCache& cache)
{
    return cache.m_renderTargets.GetCount() + cache.m_textureArrays.GetCount();
}

void BM_VideoBackgroundSubtract720(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    // Built only after the device check, because its constructor uploads through the device at
    // once.
    EngineVibeFrames engine(*setup.renderDevice);
    if (!engine.made)
        return state.SkipWithError("no model effect");
    Bench::RunEngineFramesWatchingGrowth(state, engine, [&] { return CacheEntries(cache); });
}
BENCHMARK(BM_VideoBackgroundSubtract720)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// ---- The plain GL program ---------------------------------------------------------

const char* const kPlainVibeVertex = R"(#version 450
void main()
{
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Pasted into both update shaders after their #version line, which has to stay first. The uint
// arithmetic wraps modulo 2^32 and the mask clears the top bit. For k = 0 the result is
// 1376312589, and % 19 of that is 13, so with base 0 pixel (0, 0) writes slice 13 in kPlainPass0.
#define PLAIN_VIBE_HASH \
    "uint vibeRandom(uint k) { uint m = (k << 13) ^ k; " \
    "return (m * (m * m * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu; }\n"

// Copies the image into every slice, so each pixel starts with a full set of identical samples.
// The group counts overshoot the image, hence the early return for positions outside it.
const char* const kPlainInitial = R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform sampler2D image;
layout(binding = 0, rgba8) uniform writeonly image2DArray history;
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, textureSize(image, 0))))
        return;
    vec4 value = texelFetch(image, p, 0);
    for (int s = 0; s < 20; ++s)
        imageStore(history, ivec3(p, s), value);
}
)";

// A pixel is foreground when at least 16 of its 19 samples are too far away, so four close samples
// are enough to make it background. For two greys the distance is the channel difference times the
// square root of 3: at a threshold of 0.1, 14 byte levels (0.095) still match and 15 (0.102) do
// not. Samples with zero alpha never count as far.
const char* const kPlainSubtract = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(binding = 1) uniform sampler2DArray history;
layout(location = 0) uniform float threshold;
layout(location = 0) out vec4 result;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec3 colour = texelFetch(image, p, 0).rgb;
    uint far = 0u;
    for (int s = 0; s < 19; ++s)
    {
        vec4 model = texelFetch(history, ivec3(p, s), 0);
        if (model.a > 0.0 && distance(model.rgb, colour) > threshold)
            ++far;
    }
    result = far >= 16u ? vec4(1.0) : vec4(0.0, 0.0, 0.0, 1.0);
}
)";

// MORPH_OP is min for the erosion, max for the dilation, over the 3 x 3
// box with the edge clamped.
const char* const kPlainMorphology = R"(
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 result;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(image, 0) - 1;
    vec4 r = texelFetch(image, p, 0);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            r = MORPH_OP(r, texelFetch(image, clamp(p + ivec2(dx, dy), ivec2(0), last), 0));
    result = r;
}
)";

// Where the opened mask says background, the pixel's own colour replaces one of its 19 samples;
// foreground pixels return early and leave the model alone. base changes each frame, which varies
// the slice a pixel picks.
const char* const kPlainPass0 = R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform sampler2D image;
layout(binding = 1) uniform sampler2D mask;
layout(binding = 0, rgba8) uniform writeonly image2DArray history;
layout(location = 0) uniform int base;
)" PLAIN_VIBE_HASH R"(
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, textureSize(image, 0))) || texelFetch(mask, p, 0).r >= 0.9)
        return;
    uint s = vibeRandom(uint(p.y) * 3001u + uint(p.x) + uint(base)) % 19u;
    imageStore(history, ivec3(p, int(s)), texelFetch(image, p, 0));
}
)";

// Stores a neighbour's colour in one of the pixel's own samples, whatever the mask says about the
// pixel itself, so background spreads into the rim of a foreground area. The loop has no break:
// the last background neighbour in the rotated order wins. Neighbours outside the image count as
// background with a zero value. At pixel (0, 0) with start = 1 the last offset tried is (-1, -1),
// so an all-zero sample is stored, which kPlainSubtract ignores for its zero alpha.
const char* const kPlainUpdate = R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform sampler2D image;
layout(binding = 1) uniform sampler2D mask;
layout(binding = 0, rgba8) uniform writeonly image2DArray history;
layout(location = 0) uniform int base;
const ivec2 offsets[8] = ivec2[8](ivec2(-1, -1), ivec2(0, -1), ivec2(1, -1), ivec2(-1, 0), ivec2(1, 0),
                                  ivec2(-1, 1), ivec2(0, 1), ivec2(1, 1));
)" PLAIN_VIBE_HASH R"(
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = textureSize(image, 0);
    if (any(greaterThanEqual(p, size)))
        return;
    uint k = uint(p.x) * 3001u + uint(p.y);
    uint start = vibeRandom(7u * k + uint(base) + 1137u) & 7u;
    uint slice = vibeRandom(13u * k + uint(base) + 1337u) % 19u;
    bool found = false;
    vec4 value = vec4(0.0);
    for (uint i = 0u; i < 8u; ++i)
    {
        ivec2 n = p + offsets[(start + i) & 7u];
        bool inside = all(greaterThanEqual(n, ivec2(0))) && all(lessThan(n, size));
        float m = inside ? texelFetch(mask, n, 0).r : 0.0;
        if (m < 0.9)
        {
            value = inside ? texelFetch(image, n, 0) : vec4(0.0);
            found = true;
        }
    }
    if (found)
        imageStore(history, ivec3(p, int(slice)), value);
}
)";

const char* const kPlainCopy = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 result;
void main() { result = texelFetch(image, ivec2(gl_FragCoord.xy), 0); }
)";

// Everything is made once in Create, so Frame issues only state changes, draws and dispatches.
// There is no destructor: Release has to be called while the context that made the objects is
// current, since framebuffers and vertex arrays are not shared between contexts.
struct PlainVibeFrames
{
    // The order matters. Entries before Initial are pixel programs and the rest are compute
    // programs; Create splits its two loops there and fills each from an array in this same order.
    enum Program
    {
        Subtract,
        Erode,
        Dilate,
        Copy,
        Initial,
        Pass0,
        Update,
        ProgramCount
    };

    GLuint programs[ProgramCount] = {};
    GLuint frames[2] = {};
    GLuint history = 0;
    Bench::PlainGlTarget foreground;
    Bench::PlainGlTarget scratch;
    Bench::PlainGlTarget output;
    GLuint vertexArray = 0;
    // Feeds the shaders' base uniform and so the random choices, while frame selects the input
    // picture.
    int32_t counter = 0;
    int64_t frame = 0;

    // One group more than needed in each direction, 161 x 91 for 1280 x 720. The extra groups fall
    // outside the image, where the shaders return early.
    static constexpr GLuint kGroupsX = kWidth / 8 + 1;
    static constexpr GLuint kGroupsY = kHeight / 8 + 1;

    bool Create()
    {
        // The morphology source has no #version of its own, because that line must come before the
        // MORPH_OP definition. These strings have to live until the programs are built, as pixels
        // holds their c_str pointers.
        const std::string erode = std::string("#version 450\n#define MORPH_OP min\n") + kPlainMorphology;
        const std::string dilate = std::string("#version 450\n#define MORPH_OP max\n") + kPlainMorphology;
        const char* const pixels[Initial] = {kPlainSubtract, erode.c_str(), dilate.c_str(), kPlainCopy};
        for (int i = 0; i < Initial; ++i)
            if (!(programs[i] = Bench::GlslProgram(kPlainVibeVertex, pixels[i])))
                return false;
        const char* const computes[ProgramCount - Initial] = {kPlainInitial, kPlainPass0, kPlainUpdate};
        for (int i = Initial; i < ProgramCount; ++i)
            if (!(programs[i] = Bench::GlslComputeProgram(computes[i - Initial])))
                return false;
        glCreateTextures(GL_TEXTURE_2D, 2, frames);
        for (int f = 0; f < 2; ++f)
        {
            const std::vector<uint32_t> picture = VibePicture(f == 1);
            glTextureStorage2D(frames[f], 1, GL_RGBA8, kWidth, kHeight);
            glTextureSubImage2D(frames[f], 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
        }
        glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &history);
        glTextureStorage3D(history, 1, GL_RGBA8, kWidth, kHeight, kSlices);
        foreground = Bench::MakePlainGlTarget(kWidth, kHeight, GL_RGBA8);
        scratch = Bench::MakePlainGlTarget(kWidth, kHeight, GL_RGBA8);
        output = Bench::MakePlainGlTarget(kWidth, kHeight, GL_RGBA8);
        glCreateVertexArrays(1, &vertexArray);
        // The model from the first frame.
        glUseProgram(programs[Initial]);
        glBindTextureUnit(0, frames[0]);
        // GL_TRUE binds the whole array as a layered image; the shader's image2DArray needs that
        // to reach every slice.
        glBindImageTexture(0, history, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA8);
        glDispatchCompute(kGroupsX, kGroupsY, 1);
        // The model is written through an image but read through a sampler, so the fetch bit is
        // needed for the first Subtract to see these samples. The image bit orders later image
        // writes after them.
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        return true;
    }
    // Draws one oversized triangle, with corners (-1, -1), (3, -1) and (-1, 3), that covers the
    // target. The input must not be the target's own texture, since sampling a texture while
    // rendering to it is undefined. Texture unit 1 is left as the caller set it.
    void Draw(Program program, const Bench::PlainGlTarget& target, GLuint input)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        glViewport(0, 0, target.width, target.height);
        glUseProgram(programs[program]);
        glBindTextureUnit(0, input);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    // Puts the mask on texture unit 1, displacing the model that Subtract reads there. Both update
    // programs have base at uniform location 0, so one call serves either.
    void Dispatch(Program program, GLuint input)
    {
        glUseProgram(programs[program]);
        glProgramUniform1i(programs[program], 0, counter);
        glBindTextureUnit(0, input);
        glBindTextureUnit(1, foreground.texture);
        glBindImageTexture(0, history, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA8);
        glDispatchCompute(kGroupsX, kGroupsY, 1);
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    }
    void Frame()
    {
        const GLuint input = frames[frame % 2];
        // A core profile refuses to draw without a vertex array bound, even though the vertices
        // come from gl_VertexID alone.
        glBindVertexArray(vertexArray);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glProgramUniform1f(programs[Subtract], 0, 0.1f);
        // Bound anew each frame because the previous frame's dispatches left the mask on this
        // unit.
        glBindTextureUnit(1, history);
        Draw(Subtract, foreground, input);
        // Erosion then dilation, going through scratch so that no pass reads its own target. A
        // lone foreground pixel disappears, while the 96-pixel square shrinks to 94 and grows back
        // to 96.
        Draw(Erode, scratch, foreground.texture);
        Draw(Dilate, foreground, scratch.texture);
        // The updates follow the opening, so they use the cleaned mask and this frame is judged
        // against the model as earlier frames left it. Both may write the same sample; the barrier
        // in Dispatch makes Update's write the later one.
        Dispatch(Pass0, input);
        Dispatch(Update, input);
        Draw(Copy, output, foreground.texture);
        glFinish();
        ++counter;
        ++frame;
    }
    void Release()
    {
        glDeleteVertexArrays(1, &vertexArray);
        Bench::DeletePlainGlTarget(foreground);
        Bench::DeletePlainGlTarget(scratch);
        Bench::DeletePlainGlTarget(output);
        glDeleteTextures(1, &history);
        glDeleteTextures(2, frames);
        for (GLuint program : programs)
            glDeleteProgram(program);
    }
};

void BM_PlainGlVideoBackgroundSubtract720(benchmark::State& state)
{
    Bench::RunPlainFrames<PlainVibeFrames>(state);
}
BENCHMARK(BM_PlainGlVideoBackgroundSubtract720)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_PairedVideoBackgroundSubtract720(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    std::vector<double> ours, peers;
    // Filled inside the block below and reported after it, when both sides' objects have been
    // destroyed.
    double entriesMade = 0.0;
    {
        EngineVibeFrames engine(*setup.renderDevice);
        if (!engine.made)
            return state.SkipWithError("no model effect");
        Bench::DirectContext direct;
        if (!direct.Open())
            return state.SkipWithError("no GL context");
        PlainVibeFrames plain;
        if (!plain.Create())
        {
            // The engine object is destroyed on return and its destructor uses the engine's
            // device, so the engine's context has to be current again first.
            direct.MakeEngineCurrent();
            return state.SkipWithError("a pass did not link");
        }
        D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
        entriesMade = Bench::WarmedPairedTurnsCountingEntries(state, ours, peers, direct, engine, plain, 3,
                                                              [&] { return CacheEntries(cache); });
        // The plain objects are deleted before the switch back; after it the engine's context is
        // current for the engine's own clean-up at the end of the block.
        plain.Release();
        direct.MakeEngineCurrent();
    }
    state.counters["cache_entries_made"] = entriesMade;
    // With no turns recorded there is nothing to take a ratio of; the cache counter above is still
    // reported.
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
}
BENCHMARK(BM_PairedVideoBackgroundSubtract720)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

#if HM_BENCH_OPENCV
// Reference only: a Gaussian mixture model, not the same method.
void BM_OpenCvBackgroundSubtract720(benchmark::State& state)
{
    std::vector<uint32_t> pictures[2] = {VibePicture(false), VibePicture(true)};
    cv::Mat colour[2], grey[2];
    for (int f = 0; f < 2; ++f)
    {
        // This Mat only wraps the vector's memory, so pictures must outlive it. Despite its name,
        // grey receives a separate three-channel RGB copy without the alpha.
        colour[f] = cv::Mat(int(kHeight), int(kWidth), CV_8UC4, pictures[f].data());
        cv::cvtColor(colour[f], grey[f], cv::COLOR_RGBA2RGB);
    }
    // With shadow detection off the mask holds just 0 and 255, with no in-between shadow value for
    // the opening to work on.
    cv::Ptr<cv::BackgroundSubtractor> subtractor = cv::createBackgroundSubtractorMOG2(20, 16.0, false);
    const cv::Mat box = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    cv::Mat mask, opened;
    int64_t frame = 0;
    // Shows the model the plain background before timing starts; the loop's ++frame then begins
    // with the square.
    subtractor->apply(grey[0], mask);
    for (auto _ : state)
    {
        subtractor->apply(grey[++frame % 2], mask);
        cv::morphologyEx(mask, opened, cv::MORPH_OPEN, box);
        benchmark::DoNotOptimize(opened.data);
    }
}
BENCHMARK(BM_OpenCvBackgroundSubtract720)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
#endif

} // namespace
