// One 1280 x 720 side-by-side frame through the depth-from-stereo node as a
// video chain runs it: the colour smoothed three times, then for each eye
// the sixteen-candidate error array, the three-level colour and error
// pyramids, the edge-aware smoothing of each level, the three steps back up
// and the best disparity. Beside it a plain GL program dispatches and draws
// the same passes into textures and arrays made once. The engine side
// counts, from the third frame on, frames in which the render-target cache
// grew and heap blocks taken; the paired run also compares the left
// disparity images both sides made.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "VisionBenchSupport.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Fwd/Video/VideoDepthFromStereoNode.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

// Builds a synthetic stereo picture and times depth-from-stereo on it three ways: the engine's
// node alone, a plain GL version alone, and both in turns. EngineStereoFrames and
// PlainStereoFrames each make their resources up front and offer Frame, which ends in glFinish so
// a timed frame includes its GPU work. In the plain version a frame smooths the picture, then Eye
// takes each eye from matching errors through the pyramid to a disparity image. The paired run
// also fetches the left image from both sides and counts the texels that disagree.
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr uint32_t kHalf = kWidth / 2;
// The right eye sees the left one shifted by this many pixels: candidate 1
// at the node's default "Max Separation" of 0.1.
constexpr int32_t kShift = 8;
// Blocks are narrower than the 8-pixel distance between candidates, so moving by a whole candidate
// lands in another block, usually of another colour, and wrong candidates show an error.
constexpr uint32_t kBlockSide = 6;
// The node's defaults.
constexpr float kSeparation = 0.1f;
constexpr float kEdgeThreshold = 0.2f;
constexpr float kBackPlaneBias = 0.1f;

// Depends on nothing but the block's coordinates, so each call of StereoPicture gives the same
// texels. Negative coordinates wrap when cast to unsigned, and the products wrap modulo 2^32, both
// well defined.
uint32_t BlockHash(int32_t bx, int32_t by)
{
    uint32_t h = uint32_t(bx) * 73856093u ^ uint32_t(by) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// Small blocks of random colours, the right half shifted right by kShift.
std::vector<uint32_t> StereoPicture()
{
    std::vector<uint32_t> texels(size_t(kWidth) * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            // Right-half column 8, x = 648, gets sx = 0 and so the colour of left column 0. The
            // first eight right columns have a negative sx.
            const int32_t sx = x < kHalf ? int32_t(x) : int32_t(x - kHalf) - kShift;
            // Division truncates towards zero, so -1 / 6 would be 0 and the strip would merge with
            // block 0; the test puts it into block -1 instead.
            const uint32_t h = BlockHash(sx < 0 ? -1 : sx / int32_t(kBlockSide), int32_t(y / kBlockSide));
            texels[size_t(y) * kWidth + x] = 0xFF000000u | (h & 0x00FFFFFFu);
        }
    return texels;
}

// Adds up both containers, so a new render target or a new texture array shows as a higher count.
int32_t CacheEntries(const D3D11::RenderTargetCache& cache)
{
    return cache.m_renderTargets.GetCount() + cache.m_textureArrays.GetCount();
}

// ---- The engine -----------------------------------------------------------------

struct EngineStereoFrames
{
    // Held by reference and used again in the destructor, so the device has to outlive this
    // object.
    D3D11::RenderDevice& device;
    Fwd::RenderContext ctx;
    std::unique_ptr<Fwd::RenderManager> manager = std::make_unique<Fwd::RenderManager>();
    std::unique_ptr<Fwd::VideoDepthFromStereoNode> node = std::make_unique<Fwd::VideoDepthFromStereoNode>();
    Core::Ref<D3D11::Texture> picture = Core::MakeRefAdopted(new D3D11::Texture);
    // The picture as the chain hands it to the node.
    Core::Ref<D3D11::RenderTarget> input = Core::MakeRefAdopted(new D3D11::RenderTarget);
    int64_t frame = 0;
    // Stays false if a shader is missing or the picture can't be created. Callers test it before
    // the first Frame.
    bool made = false;

    explicit EngineStereoFrames(D3D11::RenderDevice& renderDevice) : device(renderDevice)
    {
        ctx.m_renderManager = manager.get();
        const std::vector<uint32_t> texels = StereoPicture();
        made = node->m_visionUtils.GetStereoShader() && node->m_visionUtils.GetShader() &&
               picture->Create(kWidth, kHeight, 1, Format::R8G8B8A8_Unorm, false, texels.data(), kWidth * 4);
        // The input target shares the picture's texture and copies its description, so the node
        // reads the uploaded texels with no pass to draw them.
        input->m_texture = picture;
        input->m_desc = picture->m_desc;
    }
    // Bindings are cleared first so the context no longer refers to what is about to go. The node
    // is reset before the manager that its context names, and the cache releases its targets last.
    ~EngineStereoFrames()
    {
        device.GetContext()->ClearState();
        node.reset();
        input.Reset();
        picture.Reset();
        manager.reset();
        device.m_renderTargetCache->ReleaseUnlocked();
    }
    // One frame; the output goes back to the cache unless it is kept.
    void Frame(std::vector<uint32_t>* keep = nullptr)
    {
        D3D11::RenderTarget* out = nullptr;
        node->Process(ctx, out, input.Get());
        // The texels are read while the target is still locked, as after the unlock the cache may
        // give it to another user. Without the unlock, each frame would leave one more target held
        // and the cache would have to grow.
        if (out && keep)
            *keep = Texels(*out);
        if (out)
            device.m_renderTargetCache->UnlockRenderTarget(out);
        device.GetContext()->Flush();
        glFinish();
        ++frame;
    }

private:
    std::vector<uint32_t> Texels(D3D11::RenderTarget& target)
    {
        Platform::Gpu::Texture2D* texture = target.m_texture ? target.m_texture->m_texture.Get() : nullptr;
        return Bench::ReadPackedTexels(Bench::SharedRenderDevice().device.Get(), device.GetContext(), texture);
    }
};

void BM_StereoDepth720(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    EngineStereoFrames engine(*setup.renderDevice);
    if (!engine.made)
        return state.SkipWithError("no stereo effect");
    // The lambda reads the count on each call, so growth is seen as it happens.
    Bench::RunEngineFramesWatchingGrowth(state, engine, [&] { return CacheEntries(cache); });
}
BENCHMARK(BM_StereoDepth720)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// ---- The plain GL program ---------------------------------------------------------

const char* const kPlainStereoVertex = R"(#version 450
void main()
{
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// One direction of a separable 1-4-6-4-1 blur; the weights sum to 16, so a flat area keeps its
// colour. Frame sets `axis` to (1, 0) and then (0, 1). Fetches beyond an edge repeat the edge
// texel.
const char* const kPlainSmooth = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) uniform ivec2 axis;
layout(location = 0) out vec4 result;
vec4 at(ivec2 p) { return texelFetch(image, clamp(p, ivec2(0), textureSize(image, 0) - 1), 0); }
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    result = (at(p - 2 * axis) + 4.0 * at(p - axis) + 6.0 * at(p) + 4.0 * at(p + axis) + at(p + 2 * axis)) / 16.0;
}
)";

// Keeps one texel of each 2 x 2 group without averaging: output (3, 5) is source (6, 10). The
// error pyramid picks texels in the same way, so colour and errors at a level belong to the same
// pixels.
const char* const kPlainPointDown = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 result;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy) * 2;
    result = texelFetch(image, clamp(p, ivec2(0), textureSize(image, 0) - 1), 0);
}
)";

// Finds the lowest of the sixteen errors, the nearer candidate winning a tie, and shifts it by its
// neighbours' imbalance. With best = 1, lowest = 0.1 and neighbours 0.3 and 0.5, d = 0.6, f =
// -0.333 and v = 0.667 / 16 = 0.042. Equal errors give d = 0 and no shift. If candidate 0 beats
// candidate 1, f is -1 and the negative v is stored as 0 in the RGBA8 target.
const char* const kPlainBest = R"(#version 450
layout(binding = 1) uniform sampler2DArray errors;
layout(location = 0) out vec4 result;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    float e[16];
    for (int s = 0; s < 4; ++s)
    {
        vec4 v = texelFetch(errors, ivec3(p, s), 0);
        e[s * 4] = v.r; e[s * 4 + 1] = v.g; e[s * 4 + 2] = v.b; e[s * 4 + 3] = v.a;
    }
    int best = 0;
    float lowest = 100000.0;
    for (int k = 0; k < 16; ++k)
        if (e[k] < lowest) { lowest = e[k]; best = k; }
    float a = e[max(best - 1, 0)], b = e[min(best + 1, 15)];
    float d = a + b - 2.0 * lowest;
    float f = d > 0.0 ? (a - b) / d : 0.0;
    float v = (float(best) + f) / 16.0;
    result = vec4(v, v, v, 1.0);
}
)";

// Joined by literal concatenation to the front of each compute shader, which also puts #version
// first, as GLSL requires. Sixteen candidates fit into four layers of four channels: candidate k
// is channel k % 4 of layer k / 4. Image units and texture units are numbered apart, so the result
// image and a sampler can both use binding 0.
#define PLAIN_STEREO_COMPUTE \
    "#version 450\n" \
    "layout(local_size_x = 8, local_size_y = 8) in;\n" \
    "layout(binding = 0, rgba8) writeonly uniform image2DArray result;\n" \
    "float difference(vec3 a, vec3 b) { vec3 d = abs(a - b); return d.r + d.g + d.b; }\n"

// Each candidate's error is the lowest colour difference among nine offsets around it. At
// separation 0.1 one offset is 0.1 / 128 of the picture's width, 1 pixel of 1280, so candidate 1
// covers shifts of 4 to 12 pixels and finds the picture's 8. The left eye looks to the right in
// the right half, the right eye to the left in the left half. The bias lowers candidate 0's error,
// so no shift wins near ties: 0.08 - 0.1 becomes 0.
const char* const kPlainEvaluate = PLAIN_STEREO_COMPUTE R"(
layout(binding = 0) uniform sampler2D image;
layout(location = 0) uniform float separation;
layout(location = 1) uniform float bias;
layout(location = 2) uniform int leftEye;
void main()
{
    ivec2 size = textureSize(image, 0);
    int halfWidth = size.x / 2;
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= halfWidth || p.y >= size.y)
        return;
    bool left = leftEye != 0;
    vec3 reference = texelFetch(image, ivec2(p.x + (left ? 0 : halfWidth), p.y), 0).rgb;
    float u = (float(p.x) + 0.5) / float(halfWidth);
    float v = (float(p.y) + 0.5) / float(size.y);
    float stepSize = separation / 128.0;
    float e[16];
    for (int k = 0; k < 16; ++k)
    {
        float best = 100000.0;
        for (int j = -4; j <= 4; ++j)
        {
            float shift = float(8 * k + j) * stepSize;
            vec2 uv = left ? vec2(0.5 + u * 0.5 + shift, v) : vec2(u * 0.5 - shift, v);
            best = min(best, difference(reference, textureLod(image, uv, 0.0).rgb));
        }
        e[k] = best;
    }
    e[0] = max(e[0] - bias, 0.0);
    for (int s = 0; s < 4; ++s)
        imageStore(result, ivec3(p, s), clamp(vec4(e[s * 4], e[s * 4 + 1], e[s * 4 + 2], e[s * 4 + 3]), 0.0, 1.0));
}
)";

// Averages errors over a square, giving less weight to neighbours whose colour differs from the
// centre: at threshold 0.2 the largest difference, 3, still weighs exp(-0.6), about 0.55.
// Neighbours outside the array are left out, so borders average fewer texels. Error arrays are one
// eye wide but the colour holds both, so `offset` moves the colour reads into the right half.
const char* const kPlainSmoothErrors = PLAIN_STEREO_COMPUTE R"(
layout(binding = 0) uniform sampler2D colour;
layout(binding = 1) uniform sampler2DArray source;
layout(location = 0) uniform float edgeThreshold;
layout(location = 1) uniform int offset;
layout(location = 2) uniform int radius;
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(result).xy;
    if (p.x >= size.x || p.y >= size.y)
        return;
    ivec2 sourceSize = textureSize(source, 0).xy;
    vec3 centre = texelFetch(colour, ivec2(p.x + offset, p.y), 0).rgb;
    vec4 sum[4] = vec4[4](vec4(0), vec4(0), vec4(0), vec4(0));
    float weights = 0.0001;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
        {
            ivec2 q = p + ivec2(dx, dy);
            if (any(lessThan(q, ivec2(0))) || any(greaterThanEqual(q, sourceSize)))
                continue;
            float w = exp(-edgeThreshold * difference(centre, texelFetch(colour, ivec2(q.x + offset, q.y), 0).rgb));
            for (int s = 0; s < 4; ++s)
                sum[s] += w * texelFetch(source, ivec3(q, s), 0);
            weights += w;
        }
    for (int s = 0; s < 4; ++s)
        imageStore(result, ivec3(p, s), sum[s] / weights);
}
)";

// Takes the texel at twice the position, limited to the last one, without averaging errors across
// what may be a depth edge.
const char* const kPlainDownsampleErrors = PLAIN_STEREO_COMPUTE R"(
layout(binding = 1) uniform sampler2DArray source;
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(result).xy;
    if (p.x >= size.x || p.y >= size.y)
        return;
    ivec2 q = min(p * 2, textureSize(source, 0).xy - 1);
    for (int s = 0; s < 4; ++s)
        imageStore(result, ivec3(p, s), texelFetch(source, ivec3(q, s), 0));
}
)";

// Blends the 3 x 3 coarse texels around p / 2, favouring those with the fine pixel's colour: a
// difference of 0.1 weighs exp(-3), about 0.05. Should every weight underflow to 0, the plain
// average stands in and a division by 0 is avoided. The last step mixes in the level's own errors:
// weight 0.05 keeps 5% fine and 95% coarse. The coarse picture is half as wide, hence offset / 2.
const char* const kPlainUpsampleErrors = PLAIN_STEREO_COMPUTE R"(
layout(binding = 0) uniform sampler2D fineColour;
layout(binding = 2) uniform sampler2D coarseColour;
layout(binding = 1) uniform sampler2DArray fine;
layout(binding = 3) uniform sampler2DArray coarse;
layout(location = 0) uniform int offset;
layout(location = 1) uniform float weight;
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(result).xy;
    if (p.x >= size.x || p.y >= size.y)
        return;
    ivec2 coarseSize = textureSize(coarse, 0).xy;
    vec3 centre = texelFetch(fineColour, ivec2(p.x + offset, p.y), 0).rgb;
    ivec2 c = p / 2;
    vec4 weighted[4] = vec4[4](vec4(0), vec4(0), vec4(0), vec4(0));
    vec4 plain[4] = vec4[4](vec4(0), vec4(0), vec4(0), vec4(0));
    float weights = 0.0, count = 0.0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
            ivec2 q = c + ivec2(dx, dy);
            if (any(lessThan(q, ivec2(0))) || any(greaterThanEqual(q, coarseSize)))
                continue;
            float w = exp(-30.0 * difference(centre, texelFetch(coarseColour, ivec2(q.x + offset / 2, q.y), 0).rgb));
            for (int s = 0; s < 4; ++s)
            {
                vec4 e = texelFetch(coarse, ivec3(q, s), 0);
                weighted[s] += w * e;
                plain[s] += e;
            }
            weights += w;
            count += 1.0;
        }
    for (int s = 0; s < 4; ++s)
    {
        vec4 a = weights > 0.0 ? weighted[s] / weights : plain[s] / max(count, 1.0);
        imageStore(result, ivec3(p, s), a + weight * (texelFetch(fine, ivec3(p, s), 0) - a));
    }
}
)";

// The plain program: every texture and array made once; each frame runs
// what the node's frame runs, in the same order.
struct PlainStereoFrames
{
    enum Program
    {
        Smooth,
        PointDown,
        Best,
        // Both the number of pixel programs and the index of the first compute program, so Create
        // can split the list here. New pixel programs go above it and compute programs below.
        PixelPrograms,
        Evaluate = PixelPrograms,
        SmoothErrors,
        DownsampleErrors,
        UpsampleErrors,
        ProgramCount
    };
    enum Target
    {
        Source,
        SmoothScratch,
        Smoothed,
        Colour1,
        Colour2,
        Colour3,
        LeftBest,
        RightBest,
        TargetCount
    };
    // Errors0 to Errors3 are the raw pyramid from full to eighth size, Smooth1 to Smooth3 its
    // smoothed levels and Up2 to Up0 the results on the way back up. The digit is the level, so
    // arrays with the same digit have the same size.
    enum Array
    {
        Errors0,
        Errors1,
        Errors2,
        Errors3,
        Smooth1,
        Smooth2,
        Smooth3,
        Up2,
        Up1,
        Up0,
        ArrayCount
    };
    struct ErrorArray
    {
        GLuint texture = 0;
        uint32_t width = 0, height = 0;
    };

    GLuint programs[ProgramCount] = {};
    Bench::PlainGlTarget targets[TargetCount] = {};
    ErrorArray arrays[ArrayCount] = {};
    GLuint vertexArray = 0;

    // Needs the plain program's context to be current. Programs are built before textures, and the
    // first that fails ends the call with its index in failedProgram.
    bool Create()
    {
        const char* const pixels[PixelPrograms] = {kPlainSmooth, kPlainPointDown, kPlainBest};
        for (int i = 0; i < PixelPrograms; ++i)
            if (!(programs[i] = Bench::GlslProgram(kPlainStereoVertex, pixels[i])))
                return Failed(i);
        const char* const computes[ProgramCount - PixelPrograms] = {kPlainEvaluate, kPlainSmoothErrors,
                                                                    kPlainDownsampleErrors, kPlainUpsampleErrors};
        for (int i = PixelPrograms; i < ProgramCount; ++i)
            if (!(programs[i] = Bench::GlslComputeProgram(computes[i - PixelPrograms])))
                return Failed(i);
        // Rows follow the order of Target, and arraySizes below follows Array; a new enumerator
        // needs its row at the same place.
        const uint32_t sizes[TargetCount][2] = {{kWidth, kHeight},         {kWidth, kHeight},         {kWidth, kHeight},
                                                {kWidth / 2, kHeight / 2}, {kWidth / 4, kHeight / 4}, {kWidth / 8, kHeight / 8},
                                                {kHalf, kHeight},          {kHalf, kHeight}};
        for (int i = 0; i < TargetCount; ++i)
            targets[i] = Bench::MakePlainGlTarget(GLsizei(sizes[i][0]), GLsizei(sizes[i][1]), GL_RGBA8);
        const std::vector<uint32_t> texels = StereoPicture();
        glTextureSubImage2D(targets[Source].texture, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                            texels.data());
        const uint32_t arraySizes[ArrayCount][2] = {
            {kHalf, kHeight},          {kHalf / 2, kHeight / 2}, {kHalf / 4, kHeight / 4}, {kHalf / 8, kHeight / 8},
            {kHalf / 2, kHeight / 2}, {kHalf / 4, kHeight / 4}, {kHalf / 8, kHeight / 8}, {kHalf / 4, kHeight / 4},
            {kHalf / 2, kHeight / 2}, {kHalf, kHeight}};
        for (int i = 0; i < ArrayCount; ++i)
        {
            arrays[i].width = arraySizes[i][0];
            arrays[i].height = arraySizes[i][1];
            glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &arrays[i].texture);
            // Four RGBA layers hold the sixteen errors. Eight bits per channel also limit stored
            // errors to 0 to 1 in steps of 1/255.
            glTextureStorage3D(arrays[i].texture, 1, GL_RGBA8, GLsizei(arrays[i].width), GLsizei(arrays[i].height), 4);
            glTextureParameteri(arrays[i].texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTextureParameteri(arrays[i].texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        glCreateVertexArrays(1, &vertexArray);
        // Uniforms stay with the program object, so those that are the same for both eyes and all
        // frames are set once here.
        glProgramUniform1f(programs[Evaluate], 0, kSeparation);
        glProgramUniform1f(programs[Evaluate], 1, kBackPlaneBias);
        glProgramUniform1f(programs[SmoothErrors], 0, kEdgeThreshold);
        return true;
    }
    // Which program did not build, for the report.
    int failedProgram = -1;
    bool Failed(int program)
    {
        failedProgram = program;
        return false;
    }
    // Draws one triangle large enough to cover the viewport. `unit` has to match the sampler's
    // binding in the program: 0 for most, 1 for Best, which reads the error array.
    void Draw(Program program, Target target, GLuint input, GLuint unit = 0)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, targets[target].framebuffer);
        glViewport(0, 0, targets[target].width, targets[target].height);
        glUseProgram(programs[program]);
        glBindTextureUnit(unit, input);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    // The caller binds the inputs and sets the uniforms first; this adds the output and runs the
    // program.
    void Dispatch(Program program, Array into)
    {
        glUseProgram(programs[program]);
        // GL_TRUE binds all four layers at once, so one dispatch writes the sixteen errors.
        glBindImageTexture(0, arrays[into].texture, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA8);
        // Rounds up so that a partial group is still run: 80 x 90 takes 10 x 12 groups. Their 96
        // rows pass the image's end, and the shaders return early for the extra ones.
        glDispatchCompute((arrays[into].width + 7) / 8, (arrays[into].height + 7) / 8, 1);
        // The next pass samples or overwrites what this one stored; without the barrier it could
        // see texels from before the writes.
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    }
    void SmoothLevel(Target colour, Array source, Array into, int radius, bool left)
    {
        glProgramUniform1i(programs[SmoothErrors], 1, left ? 0 : targets[colour].width / 2);
        glProgramUniform1i(programs[SmoothErrors], 2, radius);
        glBindTextureUnit(0, targets[colour].texture);
        glBindTextureUnit(1, arrays[source].texture);
        Dispatch(SmoothErrors, into);
    }
    // The fine level's colour comes as a texture and a width because its right half starts at
    // fineWidth / 2: 320 for a 640-wide level, which the shader halves to 160 for the coarse one.
    void Upsample(GLuint fineColour, GLsizei fineWidth, Target coarseColour, Array fine, Array coarse, Array into,
                  float weight, bool left)
    {
        glProgramUniform1i(programs[UpsampleErrors], 0, left ? 0 : fineWidth / 2);
        glProgramUniform1f(programs[UpsampleErrors], 1, weight);
        glBindTextureUnit(0, fineColour);
        glBindTextureUnit(2, targets[coarseColour].texture);
        glBindTextureUnit(1, arrays[fine].texture);
        glBindTextureUnit(3, arrays[coarse].texture);
        Dispatch(UpsampleErrors, into);
    }
    // Runs one eye from error evaluation to its best-disparity target. Both eyes use the same
    // arrays, so the second overwrites the first's errors and just LeftBest and RightBest outlast
    // the frame. Matching reads the smoothed picture, while the colour pyramid that guides the
    // smoothing is built from the unsmoothed source.
    void Eye(bool left)
    {
        glProgramUniform1i(programs[Evaluate], 2, left ? 1 : 0);
        glBindTextureUnit(0, targets[Smoothed].texture);
        Dispatch(Evaluate, Errors0);
        Draw(PointDown, Colour1, targets[Source].texture);
        Draw(PointDown, Colour2, targets[Colour1].texture);
        Draw(PointDown, Colour3, targets[Colour2].texture);
        const Array levels[4] = {Errors0, Errors1, Errors2, Errors3};
        // Each level reads the one before it, so the order is fixed and Dispatch's barrier has to
        // stand between them.
        for (int level = 1; level < 4; ++level)
        {
            glBindTextureUnit(1, arrays[levels[level - 1]].texture);
            Dispatch(DownsampleErrors, levels[level]);
        }
        SmoothLevel(Colour1, Errors1, Smooth1, 2, left);
        SmoothLevel(Colour2, Errors2, Smooth2, 10, left);
        SmoothLevel(Colour3, Errors3, Smooth3, 10, left);
        // Goes from coarse to fine, each result being the coarse input of the next step. The fine
        // share drops from 0.3 to 0.2 to 0.05, so the full-size errors, which were not smoothed,
        // have the least say.
        Upsample(targets[Colour2].texture, targets[Colour2].width, Colour3, Smooth2, Smooth3, Up2, 0.3f, left);
        Upsample(targets[Colour1].texture, targets[Colour1].width, Colour2, Smooth1, Up2, Up1, 0.2f, left);
        Upsample(targets[Source].texture, GLsizei(kWidth), Colour1, Errors0, Up1, Up0, 0.05f, left);
        glBindTextureUnit(1, arrays[Up0].texture);
        Draw(Best, left ? LeftBest : RightBest, arrays[Up0].texture, 1);
    }
    void Frame()
    {
        glBindVertexArray(vertexArray);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        // Smooth, then smooth in place twice: each a horizontal pass into
        // the scratch target and a vertical one back.
        for (int i = 0; i < 3; ++i)
        {
            // A uniform is read when the draw is issued, so the axis is set before each Draw.
            // Source is only read, which leaves it intact for the next frame.
            glProgramUniform2i(programs[Smooth], 0, 1, 0);
            Draw(Smooth, SmoothScratch, targets[i == 0 ? Source : Smoothed].texture);
            glProgramUniform2i(programs[Smooth], 0, 0, 1);
            Draw(Smooth, Smoothed, targets[SmoothScratch].texture);
        }
        Eye(true);
        Eye(false);
        glFinish();
    }
    // Call it with the plain context current and after a Frame. Each texel is packed into 32 bits
    // with red in the low byte on a little-endian machine.
    std::vector<uint32_t> LeftDisparity() const
    {
        std::vector<uint32_t> texels(size_t(kHalf) * kHeight);
        glGetTextureImage(targets[LeftBest].texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(texels.size() * 4),
                          texels.data());
        return texels;
    }
    // There is no destructor, so callers run this while the plain context is still current.
    // Deleting the name 0 has no effect in GL.
    void Release()
    {
        glDeleteVertexArrays(1, &vertexArray);
        for (ErrorArray& array : arrays)
            glDeleteTextures(1, &array.texture);
        for (Bench::PlainGlTarget& target : targets)
            Bench::DeletePlainGlTarget(target);
        for (GLuint program : programs)
            glDeleteProgram(program);
    }
};

void BM_PlainGlStereoDepth720(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    PlainStereoFrames plain;
    if (!plain.Create())
        return state.SkipWithError(("program " + std::to_string(plain.failedProgram) + " did not link").c_str());
    // One untimed frame takes the first-use cost of programs and textures out of the measurement.
    plain.Frame();
    for (auto _ : state)
        plain.Frame();
    plain.Release();
}
BENCHMARK(BM_PlainGlStereoDepth720)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The engine's frame and the plain program's in turns, each timed alone in
// its own context. Counters: the median of the per-turn ratios, the ratio of
// the best frames, both medians, the cache entries the engine made across
// the turns (0 when its warm frames made all it needs) and the texels in
// which the two left disparity images differ by more than one level, which
// show both ran the same passes.
void BM_PairedStereoDepth720(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    std::vector<double> ours, peers;
    double entriesMade = 0.0;
    std::vector<uint32_t> engineDisparity, plainDisparity;
    {
        // The block ends the lives of both sides before the results are compared. The engine is
        // declared first and so destroyed last, after the plain context object.
        EngineStereoFrames engine(*setup.renderDevice);
        if (!engine.made)
            return state.SkipWithError("no stereo effect");
        Bench::DirectContext direct;
        if (!direct.Open())
            return state.SkipWithError("no GL context");
        PlainStereoFrames plain;
        if (!plain.Create())
        {
            // The engine's destructor still has GL work to do on the way out, so its context is
            // made current before returning.
            direct.MakeEngineCurrent();
            return state.SkipWithError("a pass did not link");
        }
        D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
        entriesMade = Bench::WarmedPairedTurnsCountingEntries(state, ours, peers, direct, engine, plain, 3,
                                                              [&] { return CacheEntries(cache); });
        // The plain image is read and its objects are deleted before the switch, as they belong to
        // the plain context. The engine then runs one more untimed frame to keep its own image.
        plainDisparity = plain.LeftDisparity();
        plain.Release();
        direct.MakeEngineCurrent();
        engine.Frame(&engineDisparity);
    }
    // Starts with all texels counted as differing, 640 * 720 = 460800 for a full image, so a
    // missing or wrongly sized image can't pass for a match.
    int64_t differing = int64_t(std::max(engineDisparity.size(), plainDisparity.size()));
    if (!engineDisparity.empty() && engineDisparity.size() == plainDisparity.size())
    {
        differing = 0;
        for (size_t i = 0; i < engineDisparity.size(); ++i)
        {
            // The best pass writes the same value to red, green and blue, so the low byte is
            // enough. Levels 101 and 102 agree; 100 and 102 count as different.
            const int a = int(engineDisparity[i] & 0xFFu), b = int(plainDisparity[i] & 0xFFu);
            differing += std::abs(a - b) > 1;
        }
    }
    state.counters["disparity_differing_texels"] = double(differing);
    state.counters["cache_entries_made"] = entriesMade;
    // With no timed turns there is no ratio to form; the two counters above are already set.
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
}
// Manual time is used because an iteration runs both sides, so the loop has to say which part of
// it counts.
BENCHMARK(BM_PairedStereoDepth720)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();

} // namespace
