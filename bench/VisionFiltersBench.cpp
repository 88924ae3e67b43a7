// One 1920 x 1080 frame of the vision utilities' filters, keys and corner
// detection as a video chain runs them: an erosion, the 5-tap blur, Sobel
// gradients with non-maximum suppression, a flood fill of 20 growth passes
// bounded by those edges, eigenvalue corners thinned in ten passes, and a
// colour key. Beside it a plain GL program draws and dispatches the same
// passes into targets and buffers made once, and (when it is found) OpenCV
// runs the CPU equivalents on the same picture for reference. The engine
// side counts, from the third frame on, frames in which the render-target
// cache grew and heap blocks taken; the paired run also compares the
// corner counts and the fills both sides made.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "VisionBenchSupport.h"

#include "Core/Math/Colour.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#if HM_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
// The picture: blocks of this many pixels a side, each one colour, with a
// seed of the fill (opaque alpha) at its middle.
constexpr uint32_t kBlockSide = 24;
constexpr uint32_t kSeedSide = 4;

constexpr float kErodeBlend = 1.0f;
constexpr int32_t kErodeShape = 0; // the 3 x 3 block
constexpr float kSobelThreshold = 0.0f;
constexpr float kSobelScale = 1.0f;
constexpr float kSuppressBlend = 1.0f;
constexpr float kSuppressThreshold = 0.05f;
constexpr float kSuppressScale = 1.0f;
constexpr uint32_t kFillPasses = 20;
constexpr float kFillEdgeThreshold = 0.1f;
constexpr float kCornerDistance = 8.0f;
constexpr float kCornerThreshold = 0.01f;
constexpr float kCornerJitter = 0.0f;
constexpr float kKeyEdge = 0.05f;
constexpr float kKeyThreshold = 10.0f;
constexpr int32_t kKeyMode = 0;
constexpr float kKeyBlend = 1.0f;
constexpr float kKeyColour[4] = {0.6f, 0.2f, 0.4f, 1.0f};
constexpr float kKeyReplace[4] = {0.0f, 1.0f, 0.0f, 1.0f};
constexpr uint32_t kCornerCapacity = Fwd::VisionProcessingUtils::kCornerCapacity;
constexpr int32_t kThinningPasses = Fwd::VisionProcessingUtils::kThinningPasses;

uint32_t BlockHash(uint32_t bx, uint32_t by)
{
    uint32_t h = bx * 73856093u ^ by * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// Opaque only in the seed square at each block's middle; the blocks' own
// colours make edges along their borders and corners where four meet.
std::vector<uint32_t> BenchPicture()
{
    std::vector<uint32_t> texels(size_t(kWidth) * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const uint32_t h = BlockHash(x / kBlockSide, y / kBlockSide);
            const uint32_t inX = x % kBlockSide, inY = y % kBlockSide;
            const uint32_t low = (kBlockSide - kSeedSide) / 2;
            const bool seed = inX >= low && inX < low + kSeedSide && inY >= low && inY < low + kSeedSide;
            texels[size_t(y) * kWidth + x] = (seed ? 0xFF000000u : 0u) | (h & 0x00FFFFFFu);
        }
    return texels;
}

// ---- The engine -----------------------------------------------------------------

// One frame of the passes through the vision utilities; every target and
// buffer goes back to the cache before the frame ends.
struct EngineVisionFrames
{
    D3D11::RenderDevice& device;
    Fwd::RenderContext ctx;
    std::unique_ptr<Fwd::RenderManager> manager = std::make_unique<Fwd::RenderManager>();
    std::unique_ptr<Fwd::VisionProcessingUtils> utils = std::make_unique<Fwd::VisionProcessingUtils>();
    Core::Ref<D3D11::Texture> picture = Core::MakeRefAdopted(new D3D11::Texture);
    int64_t frame = 0;
    bool made = false;

    explicit EngineVisionFrames(D3D11::RenderDevice& renderDevice) : device(renderDevice)
    {
        ctx.m_renderManager = manager.get();
        const std::vector<uint32_t> texels = BenchPicture();
        made = utils->GetShader() &&
               picture->Create(kWidth, kHeight, 1, Format::R8G8B8A8_Unorm, false, texels.data(), kWidth * 4);
    }
    ~EngineVisionFrames()
    {
        device.GetContext()->ClearState();
        utils.reset();
        picture.Reset();
        manager.reset();
        device.m_renderTargetCache->ReleaseUnlocked();
    }
    void Frame()
    {
        D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
        D3D11::Texture* source = picture.Get();
        const D3D11::RenderTargetLease eroded =
            Fwd::HoldVisionTarget(cache, utils->Erode(source, ctx, nullptr, kErodeBlend, kErodeShape));
        const D3D11::RenderTargetLease blurred =
            Fwd::HoldVisionTarget(cache, eroded ? utils->Smooth(eroded->m_texture.Get(), ctx) : nullptr);
        if (!blurred)
            return;
        D3D11::Texture* smooth = blurred->m_texture.Get();
        const D3D11::RenderTargetLease gradients =
            Fwd::HoldVisionTarget(cache, utils->EdgeDetectSobelXY(smooth, ctx, kSobelThreshold, kSobelScale));
        if (!gradients)
            return;
        const D3D11::RenderTargetLease edges = Fwd::HoldVisionTarget(
            cache, utils->NonMaximalSupressEdges(gradients->m_texture.Get(), ctx, gradients->m_texture.Get(),
                                                 kSuppressBlend, kSuppressThreshold, kSuppressScale));
        if (!edges)
            return;
        const D3D11::RenderTargetLease filled = Fwd::HoldVisionTarget(
            cache, utils->FloodFill(source, edges->m_texture.Get(), kFillPasses, ctx, kFillEdgeThreshold));
        const D3D11::StructuredBufferLease corners = Fwd::HoldVisionBuffer(
            cache, utils->ExtractCorners(kCornerDistance, smooth, ctx, kCornerThreshold, nullptr, 0, kCornerJitter));
        const D3D11::RenderTargetLease keyed = Fwd::HoldVisionTarget(
            cache, utils->ColourKey(source, Core::Colour(kKeyColour[0], kKeyColour[1], kKeyColour[2], kKeyColour[3]),
                                    Core::Colour(kKeyReplace[0], kKeyReplace[1], kKeyReplace[2], kKeyReplace[3]),
                                    kKeyEdge, kKeyThreshold, kKeyMode, ctx, kKeyBlend));
        device.GetContext()->Flush();
        glFinish();
        ++frame;
    }
    // The corners one more erosion, blur and detection keep, counted on the
    // GPU and read back.
    uint32_t CornerCount()
    {
        D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
        const D3D11::RenderTargetLease eroded =
            Fwd::HoldVisionTarget(cache, utils->Erode(picture.Get(), ctx, nullptr, kErodeBlend, kErodeShape));
        const D3D11::RenderTargetLease blurred =
            Fwd::HoldVisionTarget(cache, eroded ? utils->Smooth(eroded->m_texture.Get(), ctx) : nullptr);
        const D3D11::StructuredBufferLease corners = Fwd::HoldVisionBuffer(
            cache, blurred ? utils->ExtractCorners(kCornerDistance, blurred->m_texture.Get(), ctx, kCornerThreshold,
                                                   nullptr, 0, kCornerJitter)
                           : nullptr);
        const D3D11::RawBufferLease count = cache.LeaseRawBuffer(16);
        if (!corners || !count)
            return 0;
        corners->CopyCountTo(count.Get());
        return ReadFirstWord(*count);
    }

    // The fill of one more frame's edges, one texel a word as RGBA8 reads
    // back; empty when there is none.
    std::vector<uint32_t> FillPicture()
    {
        D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
        D3D11::Texture* source = picture.Get();
        const D3D11::RenderTargetLease eroded =
            Fwd::HoldVisionTarget(cache, utils->Erode(source, ctx, nullptr, kErodeBlend, kErodeShape));
        const D3D11::RenderTargetLease blurred =
            Fwd::HoldVisionTarget(cache, eroded ? utils->Smooth(eroded->m_texture.Get(), ctx) : nullptr);
        const D3D11::RenderTargetLease gradients = Fwd::HoldVisionTarget(
            cache, blurred ? utils->EdgeDetectSobelXY(blurred->m_texture.Get(), ctx, kSobelThreshold, kSobelScale)
                           : nullptr);
        const D3D11::RenderTargetLease edges = Fwd::HoldVisionTarget(
            cache, gradients ? utils->NonMaximalSupressEdges(gradients->m_texture.Get(), ctx,
                                                             gradients->m_texture.Get(), kSuppressBlend,
                                                             kSuppressThreshold, kSuppressScale)
                             : nullptr);
        const D3D11::RenderTargetLease filled = Fwd::HoldVisionTarget(
            cache, edges ? utils->FloodFill(source, edges->m_texture.Get(), kFillPasses, ctx, kFillEdgeThreshold)
                         : nullptr);
        Platform::Gpu::Texture2D* texture = filled && filled->m_texture ? filled->m_texture->m_texture.Get() : nullptr;
        return Bench::ReadPackedTexels(Bench::SharedRenderDevice().device.Get(), device.GetContext(), texture);
    }

private:
    uint32_t ReadFirstWord(const D3D11::RawBuffer& raw)
    {
        return Bench::ReadFirstBufferWord(Bench::SharedRenderDevice().device.Get(), device.GetContext(),
                                          raw.m_buffer.Get());
    }
};

int32_t CacheEntries(const D3D11::RenderTargetCache& cache)
{
    return cache.m_renderTargets.GetCount() + cache.m_structuredBuffers.GetCount() + cache.m_rawBuffers.GetCount() +
           cache.m_textures.GetCount();
}

void BM_VisionFilters1080(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    EngineVisionFrames engine(*setup.renderDevice);
    if (!engine.made)
        return state.SkipWithError("no vision effect");
    Bench::RunEngineFramesWatchingGrowth(state, engine, [&] { return CacheEntries(cache); });
}
BENCHMARK(BM_VisionFilters1080)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// ---- The plain GL program ---------------------------------------------------------

const char* const kPlainVisionVertex = R"(#version 450
layout(location = 0) out vec2 uv;
void main()
{
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    uv = p * 0.5 + 0.5;
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

#define PLAIN_VISION_HEADER \
    "#version 450\n" \
    "layout(binding = 0) uniform sampler2D image;\n" \
    "vec4 loadClamped(ivec2 p) { return texelFetch(image, clamp(p, ivec2(0), textureSize(image, 0) - 1), 0); }\n"

const char* const kPlainErode = PLAIN_VISION_HEADER R"(
layout(location = 0) uniform float blend;
layout(location = 0) out vec4 result;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 c = loadClamped(p);
    vec4 m = c;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            m = min(m, loadClamped(p + ivec2(x, y)));
    result = mix(c, m, blend);
}
)";

const char* const kPlainSmooth = PLAIN_VISION_HEADER R"(
layout(location = 0) uniform ivec2 axis;
layout(location = 0) out vec4 result;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    result = (loadClamped(p - 2 * axis) + 4.0 * loadClamped(p - axis) + 6.0 * loadClamped(p) +
              4.0 * loadClamped(p + axis) + loadClamped(p + 2 * axis)) / 16.0;
}
)";

const char* const kPlainSobel = PLAIN_VISION_HEADER R"(
layout(location = 0) uniform float threshold;
layout(location = 1) uniform float scale;
layout(location = 0) out vec4 result;
float L(ivec2 p) { return dot(loadClamped(p).rgb, vec3(0.299, 0.587, 0.114)); }
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    float tl = L(p + ivec2(-1, -1)), t = L(p + ivec2(0, -1)), tr = L(p + ivec2(1, -1));
    float l = L(p + ivec2(-1, 0)), r = L(p + ivec2(1, 0));
    float bl = L(p + ivec2(-1, 1)), b = L(p + ivec2(0, 1)), br = L(p + ivec2(1, 1));
    vec2 g = vec2((tr + 2.0 * r + br) - (tl + 2.0 * l + bl), (bl + 2.0 * b + br) - (tl + 2.0 * t + tr)) * 0.25 * scale;
    result = length(g) < threshold ? vec4(0, 0, 0, 1) : vec4(g, 0, 1);
}
)";

const char* const kPlainSuppress = PLAIN_VISION_HEADER R"(
layout(binding = 1) uniform sampler2D gradients;
layout(location = 0) uniform float blend;
layout(location = 1) uniform float threshold;
layout(location = 2) uniform float scale;
layout(location = 0) out vec4 result;
vec2 G(ivec2 p) { return texelFetch(gradients, clamp(p, ivec2(0), textureSize(gradients, 0) - 1), 0).xy; }
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec2 g = G(p);
    float m = length(g);
    float e = 0.0;
    if (m > 0.0)
    {
        ivec2 o = ivec2(round(g / m * 1.3065630));
        if (!(length(G(p + o)) > m) && !(length(G(p - o)) > m))
            e = m * scale;
        e = e < threshold ? 0.0 : e;
    }
    result = mix(loadClamped(p), vec4(e, e, e, 1), blend);
}
)";

const char* const kPlainFillSeed = PLAIN_VISION_HEADER R"(
layout(binding = 1) uniform sampler2D edges;
layout(location = 0) uniform float edgeThreshold;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 c = loadClamped(p);
    result = c.a > 0.5 && !(texture(edges, uv).r > edgeThreshold) ? vec4(c.rgb, 1) : vec4(0);
}
)";

const char* const kPlainFillGrow = PLAIN_VISION_HEADER R"(
layout(binding = 1) uniform sampler2D edges;
layout(binding = 2) uniform sampler2D previous;
layout(location = 0) uniform float edgeThreshold;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 size = textureSize(previous, 0);
    vec4 own = texelFetch(previous, p, 0);
    if (own.a > 0.5)
    {
        result = own;
        return;
    }
    if (texture(edges, uv).r > edgeThreshold)
    {
        result = vec4(0);
        return;
    }
    vec4 left = p.x > 0 ? texelFetch(previous, p - ivec2(1, 0), 0) : vec4(0);
    vec4 right = p.x + 1 < size.x ? texelFetch(previous, p + ivec2(1, 0), 0) : vec4(0);
    vec4 up = p.y > 0 ? texelFetch(previous, p - ivec2(0, 1), 0) : vec4(0);
    vec4 down = p.y + 1 < size.y ? texelFetch(previous, p + ivec2(0, 1), 0) : vec4(0);
    result = left.a > 0.5 ? left : right.a > 0.5 ? right : up.a > 0.5 ? up : down.a > 0.5 ? down : vec4(0);
}
)";

const char* const kPlainTensor = PLAIN_VISION_HEADER R"(
layout(location = 0) out vec4 result;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    const vec3 w = vec3(0.57, 0.28, 0.15);
    float gx = 5.0 * dot(abs(loadClamped(p + ivec2(1, 0)).rgb - loadClamped(p - ivec2(1, 0)).rgb), w);
    float gy = 5.0 * dot(abs(loadClamped(p + ivec2(0, 1)).rgb - loadClamped(p - ivec2(0, 1)).rgb), w);
    result = vec4(gx * gx, gx * gy, gy * gy, 1.0);
}
)";

#define PLAIN_CORNER_COMMON \
    "const uint CAPACITY = 65536u;\n" \
    "const uint NONE = 0xFFFFFFFFu;\n" \
    "layout(std430, binding = 0) buffer Corners { vec2 corners[]; };\n" \
    "layout(std430, binding = 1) buffer Counter { uint counter; };\n" \
    "float cornerHash(int n) { int m = (n << 13) ^ n;\n" \
    "    int v = (m * (m * m * 15731 + 789221) + 1376312589) & 0x7FFFFFFF; return float(v) * (1.0 / 2147483648.0); }\n" \
    "bool valid(vec2 p) { return p.x >= 0.0 && p.y >= 0.0; }\n" \
    "uint append(vec2 p) { uint i = atomicAdd(counter, 1u); if (i >= CAPACITY) return NONE; corners[i] = p; return i; }\n"

const char* const kPlainExtractCorners = PLAIN_VISION_HEADER PLAIN_CORNER_COMMON R"(
layout(location = 0) uniform float threshold;
layout(location = 1) uniform float jitter;
layout(location = 0) out uint index;
float response(ivec2 p)
{
    vec3 e = texelFetch(image, p, 0).rgb;
    float h = 0.5 * (e.r - e.b);
    return 0.5 * (e.r + e.b) - sqrt(h * h + e.g * e.g);
}
void main()
{
    ivec2 size = textureSize(image, 0);
    ivec2 p = ivec2(gl_FragCoord.xy);
    float r = response(p);
    index = NONE;
    if (!(r > threshold && r > 0.0))
        return;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
        {
            ivec2 q = p + ivec2(x, y);
            if ((x != 0 || y != 0) && all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, size)) &&
                !(r > response(q)))
                return;
        }
    vec2 c = vec2(p) + 0.5;
    int s = int(c.y * float(size.x) + c.x);
    c += vec2(cornerHash(2 * s), cornerHash(2 * s + 1)) * jitter;
    index = append(c);
}
)";

const char* const kPlainDispatchArguments = R"(#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 1) buffer Counter { uint counter; };
layout(std430, binding = 2) buffer Arguments { uint groups[3]; };
void main()
{
    groups[0] = (min(counter, 65536u) + 63u) / 64u;
    groups[1] = 1u;
    groups[2] = 1u;
}
)";

const char* const kPlainScore = "#version 450\nlayout(local_size_x = 64) in;\n"
                                 "layout(binding = 0) uniform sampler2D image;\n" PLAIN_CORNER_COMMON R"(
layout(std430, binding = 3) buffer Scores { float scores[]; };
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= CAPACITY)
        return;
    vec2 p = corners[i];
    if (!valid(p))
    {
        scores[i] = 0.0;
        return;
    }
    ivec2 size = textureSize(image, 0);
    ivec2 c = ivec2(p);
    vec3 lo = vec3(1.0), hi = vec3(0.0);
    for (int y = -4; y <= 4; ++y)
        for (int x = -4; x <= 4; ++x)
        {
            ivec2 q = c + ivec2(x, y);
            if (any(lessThan(q, ivec2(0))) || any(greaterThanEqual(q, size)))
                continue;
            vec3 v = texelFetch(image, q, 0).rgb;
            lo = min(lo, v);
            hi = max(hi, v);
        }
    scores[i] = 10.0 * length(hi - lo) + cornerHash(c.y * size.x + c.x);
}
)";

const char* const kPlainThinning = "#version 450\nlayout(local_size_x = 64) in;\n"
                                   "layout(binding = 0) uniform usampler2D cornerIndex;\n" PLAIN_CORNER_COMMON R"(
layout(std430, binding = 3) buffer Scores { float scores[]; };
layout(std430, binding = 4) buffer Status { uint status[]; };
layout(std430, binding = 5) buffer NextStatus { uint nextStatus[]; };
layout(location = 0) uniform float minimumDistance;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= CAPACITY)
        return;
    uint own = status[i];
    vec2 p = corners[i];
    if (!valid(p) || own != 0u)
    {
        nextStatus[i] = own;
        return;
    }
    ivec2 size = textureSize(cornerIndex, 0);
    float d = minimumDistance;
    int r = int(ceil(d));
    ivec2 c = ivec2(p);
    ivec2 lo = max(c - r, ivec2(0));
    ivec2 hi = min(c + r, size - 1);
    float score = scores[i];
    bool suppressed = false, beaten = false;
    for (int y = lo.y; y <= hi.y; ++y)
        for (int x = lo.x; x <= hi.x; ++x)
        {
            if (!(length(vec2(x, y) + 0.5 - p) < d))
                continue;
            uint j = texelFetch(cornerIndex, ivec2(x, y), 0).r;
            if (j == i || j >= CAPACITY)
                continue;
            uint other = status[j];
            if (other == 2u)
                suppressed = true;
            else if (other == 0u && scores[j] > score)
                beaten = true;
        }
    nextStatus[i] = !suppressed && !beaten ? 2u : (suppressed ? 1u : 0u);
}
)";

const char* const kPlainOutputCorners = R"(#version 450
layout(local_size_x = 64) in;
const uint CAPACITY = 65536u;
layout(std430, binding = 0) buffer Corners { vec2 corners[]; };
layout(std430, binding = 4) buffer Status { uint status[]; };
layout(std430, binding = 6) buffer Result { vec2 result[]; };
layout(std430, binding = 7) buffer ResultCounter { uint resultCount; };
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= CAPACITY)
        return;
    vec2 p = corners[i];
    if (p.x >= 0.0 && p.y >= 0.0 && status[i] == 2u)
    {
        uint k = atomicAdd(resultCount, 1u);
        if (k < CAPACITY)
            result[k] = p;
    }
}
)";

const char* const kPlainColourKey = PLAIN_VISION_HEADER R"(
layout(location = 0) uniform vec4 key;
layout(location = 1) uniform vec4 replace;
layout(location = 2) uniform float edge;
layout(location = 3) uniform float threshold;
layout(location = 4) uniform int mode;
layout(location = 5) uniform float blend;
layout(location = 0) out vec4 result;
void main()
{
    vec4 c = texelFetch(image, ivec2(gl_FragCoord.xy), 0);
    float k = clamp((distance(c.rgb, key.rgb) - edge) * threshold, 0.0, 1.0);
    vec4 keyed = mode != 0 ? vec4(k, k, k, 1.0) : replace + k * (c - replace);
    result = c + blend * (keyed - c);
}
)";

// The plain program: every target and buffer made once; each frame draws
// and dispatches what the engine's frame does, in the same order.
struct PlainVisionFrames
{
    enum Program
    {
        Erode,
        Smooth,
        Sobel,
        Suppress,
        FillSeed,
        FillGrow,
        Tensor,
        ExtractCorners,
        ColourKey,
        PixelPrograms,
        DispatchArguments = PixelPrograms,
        Score,
        Thinning,
        OutputCorners,
        ProgramCount
    };
    enum Target
    {
        Source,
        Eroded,
        SmoothScratch,
        Blurred,
        Gradients,
        Edges,
        FillA,
        FillB,
        Tensor4,
        TensorScratch,
        CornerIndex,
        Keyed,
        TargetCount
    };
    enum Buffer
    {
        CornerList,
        CornerCounter,
        Arguments,
        Scores,
        StatusA,
        StatusB,
        ResultList,
        ResultCounter,
        BufferCount
    };

    GLuint programs[ProgramCount] = {};
    Bench::PlainGlTarget targets[TargetCount] = {};
    GLuint buffers[BufferCount] = {};
    GLuint vertexArray = 0;
    int64_t frame = 0;

    bool Create()
    {
        const char* const pixels[PixelPrograms] = {kPlainErode,   kPlainSmooth,    kPlainSobel,
                                                   kPlainSuppress, kPlainFillSeed, kPlainFillGrow,
                                                   kPlainTensor,  kPlainExtractCorners, kPlainColourKey};
        for (int i = 0; i < PixelPrograms; ++i)
            if (!(programs[i] = Bench::GlslProgram(kPlainVisionVertex, pixels[i])))
                return false;
        const char* const computes[ProgramCount - PixelPrograms] = {kPlainDispatchArguments, kPlainScore,
                                                                    kPlainThinning, kPlainOutputCorners};
        for (int i = PixelPrograms; i < ProgramCount; ++i)
            if (!(programs[i] = Bench::GlslComputeProgram(computes[i - PixelPrograms])))
                return false;
        const GLenum formats[TargetCount] = {GL_RGBA8, GL_RGBA8,   GL_RGBA8,   GL_RGBA8,   GL_RG16F, GL_RGBA8,
                                             GL_RGBA8, GL_RGBA8,   GL_RGBA16F, GL_RGBA16F, GL_R32UI, GL_RGBA8};
        for (int i = 0; i < TargetCount; ++i)
        {
            targets[i] = Bench::MakePlainGlTarget(kWidth, kHeight, formats[i]);
            // Every pass reads texels unfiltered, the fill's edges through a
            // nearest sampler as the engine's does; an integer texture is
            // complete only with nearest filtering.
            glTextureParameteri(targets[i].texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTextureParameteri(targets[i].texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        const std::vector<uint32_t> texels = BenchPicture();
        glTextureSubImage2D(targets[Source].texture, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                            texels.data());
        const GLsizeiptr sizes[BufferCount] = {kCornerCapacity * 8, 16, 16, kCornerCapacity * 4,
                                               kCornerCapacity * 4, kCornerCapacity * 4, kCornerCapacity * 8, 16};
        glCreateBuffers(BufferCount, buffers);
        for (int i = 0; i < BufferCount; ++i)
            glNamedBufferStorage(buffers[i], sizes[i], nullptr, GL_DYNAMIC_STORAGE_BIT);
        glCreateVertexArrays(1, &vertexArray);
        glProgramUniform1f(programs[Erode], 0, kErodeBlend);
        glProgramUniform1f(programs[Sobel], 0, kSobelThreshold);
        glProgramUniform1f(programs[Sobel], 1, kSobelScale);
        glProgramUniform1f(programs[Suppress], 0, kSuppressBlend);
        glProgramUniform1f(programs[Suppress], 1, kSuppressThreshold);
        glProgramUniform1f(programs[Suppress], 2, kSuppressScale);
        glProgramUniform1f(programs[FillSeed], 0, kFillEdgeThreshold);
        glProgramUniform1f(programs[FillGrow], 0, kFillEdgeThreshold);
        glProgramUniform1f(programs[ExtractCorners], 0, kCornerThreshold);
        glProgramUniform1f(programs[ExtractCorners], 1, kCornerJitter);
        glProgramUniform1f(programs[Thinning], 0, Fwd::VisionProcessingUtils::ThinningMinimumDistance(kCornerDistance));
        glProgramUniform4fv(programs[ColourKey], 0, 1, kKeyColour);
        glProgramUniform4fv(programs[ColourKey], 1, 1, kKeyReplace);
        glProgramUniform1f(programs[ColourKey], 2, kKeyEdge);
        glProgramUniform1f(programs[ColourKey], 3, kKeyThreshold);
        glProgramUniform1i(programs[ColourKey], 4, kKeyMode);
        glProgramUniform1f(programs[ColourKey], 5, kKeyBlend);
        return true;
    }
    void Draw(Program program, Target target, Target input)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, targets[target].framebuffer);
        glUseProgram(programs[program]);
        glBindTextureUnit(0, targets[input].texture);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    void Dispatch(Program program)
    {
        glUseProgram(programs[program]);
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    }
    void ClearBuffer(Buffer buffer, uint32_t word)
    {
        glClearNamedBufferData(buffers[buffer], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &word);
    }
    void Frame()
    {
        glBindVertexArray(vertexArray);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glViewport(0, 0, kWidth, kHeight);
        Draw(Erode, Eroded, Source);
        glProgramUniform2i(programs[Smooth], 0, 1, 0);
        Draw(Smooth, SmoothScratch, Eroded);
        glProgramUniform2i(programs[Smooth], 0, 0, 1);
        Draw(Smooth, Blurred, SmoothScratch);
        Draw(Sobel, Gradients, Blurred);
        glBindTextureUnit(1, targets[Gradients].texture);
        Draw(Suppress, Edges, Gradients);

        glBindTextureUnit(1, targets[Edges].texture);
        Draw(FillSeed, FillA, Source);
        for (uint32_t pass = 0; pass < kFillPasses; ++pass)
        {
            const bool even = pass % 2 == 0;
            glBindTextureUnit(2, targets[even ? FillA : FillB].texture);
            Draw(FillGrow, even ? FillB : FillA, Source);
        }

        Draw(Tensor, Tensor4, Blurred);
        glProgramUniform2i(programs[Smooth], 0, 1, 0);
        Draw(Smooth, TensorScratch, Tensor4);
        glProgramUniform2i(programs[Smooth], 0, 0, 1);
        Draw(Smooth, Tensor4, TensorScratch);
        ClearBuffer(CornerList, 0xFFFFFFFFu);
        ClearBuffer(CornerCounter, 0u);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffers[CornerList]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, buffers[CornerCounter]);
        Draw(ExtractCorners, CornerIndex, Tensor4);
        // The compute passes read the list the pixel pass appended to and
        // the index target it wrote.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT);

        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, buffers[Arguments]);
        glUseProgram(programs[DispatchArguments]);
        glDispatchCompute(1, 1, 1);
        glMemoryBarrier(GL_COMMAND_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, buffers[Arguments]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, buffers[Scores]);
        glBindTextureUnit(0, targets[Blurred].texture);
        Dispatch(Score);
        ClearBuffer(StatusA, 0u);
        glBindTextureUnit(0, targets[CornerIndex].texture);
        for (int pass = 0; pass < kThinningPasses; ++pass)
        {
            const bool even = pass % 2 == 0;
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, buffers[even ? StatusA : StatusB]);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 5, buffers[even ? StatusB : StatusA]);
            Dispatch(Thinning);
        }
        ClearBuffer(ResultList, 0xFFFFFFFFu);
        ClearBuffer(ResultCounter, 0u);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, buffers[kThinningPasses % 2 == 0 ? StatusA : StatusB]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 6, buffers[ResultList]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 7, buffers[ResultCounter]);
        Dispatch(OutputCorners);

        Draw(ColourKey, Keyed, Source);
        glFinish();
        ++frame;
    }
    // The corners the last frame kept.
    uint32_t CornerCount() const
    {
        uint32_t count = 0;
        glGetNamedBufferSubData(buffers[ResultCounter], 0, sizeof(count), &count);
        return count;
    }
    // The last frame's fill, one texel a word.
    std::vector<uint32_t> FillPicture() const
    {
        std::vector<uint32_t> texels(size_t(kWidth) * kHeight);
        const Target last = kFillPasses % 2 == 0 ? FillA : FillB;
        glGetTextureImage(targets[last].texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(texels.size() * 4),
                          texels.data());
        return texels;
    }
    void Release()
    {
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteBuffers(BufferCount, buffers);
        for (Bench::PlainGlTarget& target : targets)
            Bench::DeletePlainGlTarget(target);
        for (GLuint program : programs)
            glDeleteProgram(program);
    }
};

void BM_PlainGlVisionFilters1080(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    PlainVisionFrames plain;
    if (!plain.Create())
        return state.SkipWithError("a pass did not link");
    plain.Frame();
    for (auto _ : state)
        plain.Frame();
    state.counters["corners"] = double(plain.CornerCount());
    plain.Release();
}
BENCHMARK(BM_PlainGlVisionFilters1080)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The engine's frame and the plain program's in turns, each timed alone in
// its own context. Counters: the median of the per-turn ratios, the ratio of
// the best frames, both medians, the cache entries the engine made across
// the turns (0 when its warm frames made all it needs), the corners each
// side kept and the texels in which the two fills differ, which show both
// ran the same passes.
void BM_PairedVisionFilters1080(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    std::vector<double> ours, peers;
    double entriesMade = 0.0;
    uint32_t engineCorners = 0, plainCorners = 0;
    std::vector<uint32_t> engineFill, plainFill;
    {
        EngineVisionFrames engine(*setup.renderDevice);
        if (!engine.made)
            return state.SkipWithError("no vision effect");
        Bench::DirectContext direct;
        if (!direct.Open())
            return state.SkipWithError("no GL context");
        PlainVisionFrames plain;
        if (!plain.Create())
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("a pass did not link");
        }
        D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
        entriesMade = Bench::WarmedPairedTurnsCountingEntries(state, ours, peers, direct, engine, plain, 3,
                                                              [&] { return CacheEntries(cache); });
        plainCorners = plain.CornerCount();
        plainFill = plain.FillPicture();
        plain.Release();
        direct.MakeEngineCurrent();
        engineCorners = engine.CornerCount();
        engineFill = engine.FillPicture();
    }
    // Texels of the two fills that differ at all; a missing fill counts
    // every texel.
    int64_t differing = int64_t(std::max(engineFill.size(), plainFill.size()));
    if (!engineFill.empty() && engineFill.size() == plainFill.size())
    {
        differing = 0;
        for (size_t i = 0; i < engineFill.size(); ++i)
            differing += engineFill[i] != plainFill[i];
    }
    state.counters["fill_differing_texels"] = double(differing);
    state.counters["cache_entries_made"] = entriesMade;
    state.counters["engine_corners"] = double(engineCorners);
    state.counters["plain_corners"] = double(plainCorners);
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
}
BENCHMARK(BM_PairedVisionFilters1080)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();

// ---- The CPU reference ------------------------------------------------------------

#if HM_BENCH_OPENCV
// The same steps on the CPU with the library's own operations: erosion by
// the 3 x 3 block, the 1 4 6 4 1 blur, Sobel gradients thinned by the edge
// detector's suppression, 20 growth steps of the seeds (a cross dilation
// kept off the edges), the minimum-eigenvalue corners at the same minimum
// distance, and the colour key as a range mask filled with the replace
// colour. Every image is made before the loop and reused.
void BM_OpenCvVisionFilters1080(benchmark::State& state)
{
    std::vector<uint32_t> texels = BenchPicture();
    const cv::Mat source(int(kHeight), int(kWidth), CV_8UC4, texels.data());
    const cv::Mat box = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    const cv::Mat cross = cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3));
    const cv::Mat binomial = (cv::Mat_<float>(5, 1) << 1.0f, 4.0f, 6.0f, 4.0f, 1.0f) / 16.0f;
    cv::Mat eroded, blurred, grey, dx, dy, edges, open, alpha, seeds, fill, grown, keyMask, keyed;
    std::vector<cv::Point2f> corners;
    corners.reserve(kCornerCapacity);
    const cv::Scalar keyLow(kKeyColour[0] * 255.0 - 12.0, kKeyColour[1] * 255.0 - 12.0, kKeyColour[2] * 255.0 - 12.0, 0);
    const cv::Scalar keyHigh(kKeyColour[0] * 255.0 + 12.0, kKeyColour[1] * 255.0 + 12.0, kKeyColour[2] * 255.0 + 12.0,
                             255);
    const cv::Scalar replace(kKeyReplace[0] * 255.0, kKeyReplace[1] * 255.0, kKeyReplace[2] * 255.0, 255);
    for (auto _ : state)
    {
        cv::erode(source, eroded, box);
        cv::sepFilter2D(eroded, blurred, -1, binomial, binomial);
        cv::cvtColor(blurred, grey, cv::COLOR_RGBA2GRAY);
        cv::Sobel(grey, dx, CV_16S, 1, 0, 3);
        cv::Sobel(grey, dy, CV_16S, 0, 1, 3);
        cv::Canny(dx, dy, edges, 20.0, 60.0);

        cv::bitwise_not(edges, open);
        cv::extractChannel(source, alpha, 3);
        cv::compare(alpha, 128, seeds, cv::CMP_GT);
        cv::bitwise_and(seeds, open, seeds);
        fill.create(source.size(), source.type());
        fill.setTo(cv::Scalar::all(0));
        source.copyTo(fill, seeds);
        for (uint32_t pass = 0; pass < kFillPasses; ++pass)
        {
            cv::dilate(fill, grown, cross);
            grown.copyTo(fill, open);
        }

        cv::goodFeaturesToTrack(grey, corners, int(kCornerCapacity), 0.01, kCornerDistance);

        cv::inRange(source, keyLow, keyHigh, keyMask);
        source.copyTo(keyed);
        keyed.setTo(replace, keyMask);
        benchmark::DoNotOptimize(keyed.data);
    }
    state.counters["corners"] = double(corners.size());
}
BENCHMARK(BM_OpenCvVisionFilters1080)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
#endif

} // namespace
