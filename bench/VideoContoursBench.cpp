// One 1280 x 720 frame of contour finding as the contour edge node runs it:
// the outline pixels of an edge picture become a GPU point list, each point
// links to a neighbour and the sixteen simplification passes shorten the
// straight runs; the point count never leaves the GPU. The engine side
// counts, from the third frame on, frames in which the render-target cache
// grew and heap blocks taken. Beside it a plain GL program makes the same
// passes as compute programs on objects made once. When it is found, OpenCV traces the contours
// of the same picture with chain simplification for reference.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "VisionBenchSupport.h"

#include "D3D11/RenderDevice.h"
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

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

// The engine picture, the plain program's textures and the OpenCV matrix all take this size. It
// divides evenly by the 8 x 8 groups of the first compute pass, giving 160 x 90 groups.
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
// The picture: one-pixel grid lines this far apart and three rings.
constexpr uint32_t kGridSpacing = 40;
// Radii in pixels around the centre (640, 360). The largest leaves 50 rows above and below, so all
// three rings are whole circles.
constexpr float kRingRadii[3] = {90.0f, 200.0f, 310.0f};
// Reaches the engine only. The plain point pass has its own 0.5 in the shader text, so a change
// here needs the same change there.
constexpr float kContourThreshold = 0.5f;
// Sizes the plain buffers, while the shaders guard their indices with their own CAPACITY of
// 524288. The two must agree: with smaller buffers the shader tests would let indices run past the
// end.
constexpr uint32_t kPlainCapacity = Fwd::VisionProcessingUtils::kContourPointCapacity;
// Must match the stride of 16 written into the simplify shader. With passes 0 to 15, each point
// below the count is a starting point exactly once.
constexpr uint32_t kPlainSimplifyPasses = Fwd::VisionProcessingUtils::kContourSimplifyPasses;

// A pixel is lit on a grid line or within half a pixel of a ring. Pixel (694, 432) lies 54 and 72
// from the centre, so r is 90 and it is lit; its right neighbour has r of about 90.6 and stays
// dark.
bool ContourBenchLit(uint32_t x, uint32_t y)
{
    if (x % kGridSpacing == 0 || y % kGridSpacing == 0)
        return true;
    const float dx = float(x) - float(kWidth) * 0.5f;
    const float dy = float(y) - float(kHeight) * 0.5f;
    const float r = std::sqrt(dx * dx + dy * dy);
    for (const float radius : kRingRadii)
        if (std::fabs(r - radius) < 0.5f)
            return true;
    return false;
}

// White outlines on opaque black, one texel a word (A8B8G8R8).
std::vector<uint32_t> ContourBenchPicture()
{
    std::vector<uint32_t> texels(size_t(kWidth) * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            texels[size_t(y) * kWidth + x] = ContourBenchLit(x, y) ? 0xFFFFFFFFu : 0xFF000000u;
    return texels;
}

// One frame of the contour operation; the three buffers go back to the
// cache before the frame ends, as the node gives them back.
struct EngineContourFrames
{
    D3D11::RenderDevice& device;
    Fwd::RenderContext ctx;
    std::unique_ptr<Fwd::RenderManager> manager = std::make_unique<Fwd::RenderManager>();
    std::unique_ptr<Fwd::VisionProcessingUtils> utils = std::make_unique<Fwd::VisionProcessingUtils>();
    Core::Ref<D3D11::Texture> picture = Core::MakeRefAdopted(new D3D11::Texture);
    int64_t frame = 0;
    bool made = false;

    explicit EngineContourFrames(D3D11::RenderDevice& renderDevice) : device(renderDevice)
    {
        // The context keeps a bare pointer, so the manager has to stay alive for as long as frames
        // run.
        ctx.m_renderManager = manager.get();
        const std::vector<uint32_t> texels = ContourBenchPicture();
        // The picture is created only when the shader exists. If either is absent, made stays
        // false and the benchmark skips before any frame. The row pitch is 1280 * 4 = 5120 bytes.
        made = utils->GetShader() &&
               picture->Create(kWidth, kHeight, 1, Format::R8G8B8A8_Unorm, false, texels.data(), kWidth * 4);
    }
    ~EngineContourFrames()
    {
        // The resets are spelled out to fix the order: bindings are cleared first, while the
        // objects still exist, and the cache is emptied last. The leases are locals of Frame and
        // PointCount, so none is left by then.
        device.GetContext()->ClearState();
        utils.reset();
        picture.Reset();
        manager.reset();
        device.m_renderTargetCache->ReleaseUnlocked();
    }
    void Frame()
    {
        D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
        D3D11::StructuredBuffer* edges = nullptr;
        D3D11::StructuredBuffer* counts = nullptr;
        // The call returns the point buffer and sets edges and counts through its first two
        // arguments, so their leases can only be taken afterwards. All three leases end when the
        // function returns, after the glFinish.
        const D3D11::StructuredBufferLease points = Fwd::HoldVisionBuffer(
            cache, utils->ConnectPointsOnContours(edges, counts, picture.Get(), kContourThreshold, ctx));
        const D3D11::StructuredBufferLease edgeLease = Fwd::HoldVisionBuffer(cache, edges);
        const D3D11::StructuredBufferLease countLease = Fwd::HoldVisionBuffer(cache, counts);
        device.GetContext()->Flush();
        // Waits for the GPU, so that the frame time covers the passes themselves and not just the
        // issuing of commands.
        glFinish();
        ++frame;
    }
    // The points one more frame finds, counted on the GPU and read back.
    uint32_t PointCount()
    {
        D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
        D3D11::StructuredBuffer* edges = nullptr;
        D3D11::StructuredBuffer* counts = nullptr;
        const D3D11::StructuredBufferLease points = Fwd::HoldVisionBuffer(
            cache, utils->ConnectPointsOnContours(edges, counts, picture.Get(), kContourThreshold, ctx));
        const D3D11::StructuredBufferLease edgeLease = Fwd::HoldVisionBuffer(cache, edges);
        const D3D11::StructuredBufferLease countLease = Fwd::HoldVisionBuffer(cache, counts);
        const D3D11::RawBufferLease count = cache.LeaseRawBuffer(16);
        Platform::Gpu::Device* gpu = Bench::SharedRenderDevice().device.Get();
        Platform::Gpu::DeviceContext* context = device.GetContext();
        // Every failure in this function returns 0, so a points counter of 0 can mean a failed
        // read-back as well as an empty picture.
        if (!points || !count || !gpu || !context || !count->m_buffer)
            return 0;
        // The count travels in three steps: from the point buffer into the leased raw buffer, from
        // there into a staging copy, and then through Map to the CPU.
        points->CopyCountTo(count.Get());
        Platform::Gpu::BufferDesc desc;
        // Starting from the source's own description keeps the byte size equal, which a
        // whole-resource copy requires. Bind and misc flags are cleared because a staging buffer
        // cannot be bound to the pipeline.
        count->m_buffer->GetDesc(&desc);
        desc.usage = Platform::Gpu::Usage::Staging;
        desc.bindFlags = 0;
        desc.cpuAccessFlags = Platform::Gpu::CpuAccess::Read;
        desc.miscFlags = 0;
        Core::Ref<Platform::Gpu::Buffer> staging;
        if (Platform::Gpu::Failed(gpu->CreateBuffer(desc, nullptr, &staging)))
            return 0;
        context->CopyResource(staging.Get(), count->m_buffer.Get());
        Platform::Gpu::MappedSubresource mapped;
        if (context->Map(staging.Get(), 0, Platform::Gpu::MapType::Read, 0, &mapped) < 0)
            return 0;
        uint32_t word = 0;
        std::memcpy(&word, mapped.data, sizeof(word));
        context->Unmap(staging.Get(), 0);
        return word;
    }
};

// Sums the four lists, so a new entry in one of them raises the total. An entry dropped in the
// same frame as another is made would cancel out.
int32_t ContourCacheEntries(const D3D11::RenderTargetCache& cache)
{
    return cache.m_renderTargets.GetCount() + cache.m_structuredBuffers.GetCount() + cache.m_rawBuffers.GetCount() +
           cache.m_textures.GetCount();
}

void BM_VideoContours720(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    EngineContourFrames engine(*setup.renderDevice);
    if (!engine.made)
        return state.SkipWithError("no vision effect");
    Bench::RunEngineFramesWatchingGrowth(state, engine, [&] { return ContourCacheEntries(cache); });
    // Runs after the watched frames have returned, so the extra frame, the raw buffer and the
    // staging copy are not part of them.
    state.counters["points"] = double(engine.PointCount());
}
// Wall time is used because the thread spends much of a frame waiting in glFinish, which CPU time
// would not show.
BENCHMARK(BM_VideoContours720)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// ---- The plain GL program ---------------------------------------------------------

// The same passes as compute programs on objects made once: the outline
// pixels append to the point list and write their index image, one thread
// turns the count into dispatch arguments, the links and the sixteen
// simplification passes run indirectly over the points found.
constexpr const char* kPlainContourCommon = R"(#version 450
layout(std430, binding = 0) buffer Points { vec2 points[]; };
layout(std430, binding = 1) buffer Counter { uint counter; };
layout(std430, binding = 2) buffer Arguments { uint arguments[3]; };
layout(std430, binding = 3) buffer Counts { uint counts[]; };
layout(std430, binding = 4) buffer Edges { uint edges[]; };
layout(binding = 0) uniform sampler2D picture;
layout(r32ui, binding = 0) uniform uimage2D indexImage;
layout(location = 0) uniform uint passIndex;
const uint CAPACITY = 524288u;
const uint NONE = 0xFFFFFFFFu;
uint PointCount() { return min(counter, CAPACITY); }
uint FirstLink(uint p)
{
    if (p >= CAPACITY || counts[p] == 0u)
        return NONE;
    uint q = edges[p * 8u];
    return q < CAPACITY ? q : NONE;
}
)";

// Point centres lie at half pixels and must be below size - 1: column 1278 gives 1278.5 < 1279 and
// passes, column 1279 does not, so the last column and row give no points. The counter may run
// past CAPACITY, but such pixels store NONE. Every texel is written, so the index image needs no
// clear between frames.
constexpr const char* kPlainGetAllPoints = R"(
layout(local_size_x = 8, local_size_y = 8) in;
void main()
{
    ivec2 size = textureSize(picture, 0);
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y)
        return;
    vec2 c = vec2(p) + 0.5;
    uint index = NONE;
    if (c.x < float(size.x) - 1.0 && c.y < float(size.y) - 1.0 && texelFetch(picture, p, 0).r > 0.5)
    {
        uint i = atomicAdd(counter, 1u);
        if (i < CAPACITY)
        {
            points[i] = c;
            index = i;
        }
    }
    imageStore(indexImage, p, uvec4(index));
}
)";

// Rounds the count up to groups of 64: 130 points give 2 + 1 = 3 groups, and 0 points give 0
// groups, so the indirect passes then do nothing. Surplus threads in the last group leave at the
// PointCount test.
constexpr const char* kPlainDispatchArguments = R"(
layout(local_size_x = 1) in;
void main()
{
    uint n = counter;
    arguments[0] = (n >> 6) + ((n & 63u) != 0u ? 1u : 0u);
    arguments[1] = 1u;
    arguments[2] = 1u;
}
)";

// Tries the row above, the right, the lower right and the upper right, and links to the first
// neighbour that holds an index, so a point gets at most one link. On the grid, (39, 40) finds
// nothing above and links right to (40, 40), which links up to (40, 39). The slot number comes
// from counts, which must be zero beforehand.
constexpr const char* kPlainConnect = R"(
layout(local_size_x = 64) in;
const ivec2 OFFSETS[4] = ivec2[4](ivec2(0, -1), ivec2(1, 0), ivec2(1, 1), ivec2(1, -1));
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= PointCount())
        return;
    ivec2 size = imageSize(indexImage);
    ivec2 p = ivec2(points[i]);
    for (int n = 0; n < 4; ++n)
    {
        ivec2 q = p + OFFSETS[n];
        if (q.x < 0 || q.y < 0 || q.x >= size.x || q.y >= size.y)
            continue;
        uint j = imageLoad(indexImage, q).x;
        if (j >= CAPACITY)
            continue;
        uint c = atomicAdd(counts[i], 1u);
        if (c < 8u)
            edges[i * 8u + c] = j;
        return;
    }
}
)";

// Thread 3 of pass 2 starts at point 3 * 16 + 2 = 50. From there it walks up to 16 steps: when the
// next two points lie in nearly the same direction from the start (cosine above 0.9, about 25
// degrees), the nearer one loses its links and the current point links past it. Otherwise the walk
// moves on one point. A chain that ends, or a start already dropped, stops the thread.
constexpr const char* kPlainSimplify = R"(
layout(local_size_x = 64) in;
void main()
{
    uint s = gl_GlobalInvocationID.x * 16u + passIndex;
    if (gl_GlobalInvocationID.x >= CAPACITY / 16u || s >= PointCount())
        return;
    vec2 start = points[s];
    uint cur = s;
    for (int step = 0; step < 16; ++step)
    {
        uint q1 = FirstLink(cur);
        if (q1 == NONE)
            return;
        uint q2 = FirstLink(q1);
        if (q2 == NONE)
            return;
        if (dot(normalize(points[q1] - start), normalize(points[q2] - start)) > 0.9)
        {
            counts[q1] = 0u;
            edges[cur * 8u] = q2;
            cur = q2;
        }
        else
        {
            cur = q1;
        }
    }
}
)";

// Holds bare GL names and has no destructor. Create comes first, then any number of Frames, then
// Release, all with the same context current.
struct PlainContourFrames
{
    enum Program { GetAllPoints, DispatchArguments, Connect, Simplify, ProgramCount };
    // The order doubles as the shader binding numbers: Frame binds buffer i to storage binding i,
    // so it must follow the layout lines in the common text.
    enum Buffer { Points, Counter, Arguments, Counts, Edges, BufferCount };
    GLuint programs[ProgramCount] = {};
    GLuint buffers[BufferCount] = {};
    GLuint picture = 0;
    GLuint indexImage = 0;

    bool Create()
    {
        // Listed in the order of the Program enum, which indexes the result.
        const char* texts[ProgramCount] = {kPlainGetAllPoints, kPlainDispatchArguments, kPlainConnect,
                                           kPlainSimplify};
        for (int i = 0; i < ProgramCount; ++i)
        {
            // The common text goes first because it opens with the #version line, which must
            // precede the other shader code.
            const std::string text = std::string(kPlainContourCommon) + texts[i];
            programs[i] = Bench::GlslComputeProgram(text.c_str());
            if (!programs[i])
                return false;
        }
        // Bytes per point are 8 for a vec2, 4 for the link count and 8 * 4 for eight link slots.
        // At 524288 points the edge buffer alone takes 16 MiB.
        const GLsizeiptr sizes[BufferCount] = {GLsizeiptr(kPlainCapacity) * 8, 4, 12, GLsizeiptr(kPlainCapacity) * 4,
                                               GLsizeiptr(kPlainCapacity) * 8 * 4};
        glCreateBuffers(BufferCount, buffers);
        for (int i = 0; i < BufferCount; ++i)
            glNamedBufferStorage(buffers[i], sizes[i], nullptr, GL_DYNAMIC_STORAGE_BIT);
        const std::vector<uint32_t> texels = ContourBenchPicture();
        glCreateTextures(GL_TEXTURE_2D, 1, &picture);
        glTextureStorage2D(picture, 1, GL_RGBA8, kWidth, kHeight);
        glTextureSubImage2D(picture, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glTextureParameteri(picture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(picture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glCreateTextures(GL_TEXTURE_2D, 1, &indexImage);
        glTextureStorage2D(indexImage, 1, GL_R32UI, kWidth, kHeight);
        // GL keeps an error flag until it is read, so this one check covers the calls above.
        return glGetError() == GL_NO_ERROR;
    }
    void Clear(Buffer buffer, uint32_t value)
    {
        glClearNamedBufferData(buffers[buffer], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &value);
    }
    void Frame()
    {
        for (int i = 0; i < BufferCount; ++i)
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(i), buffers[i]);
        glBindTextureUnit(0, picture);
        glBindImageTexture(0, indexImage, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
        Clear(Points, 0xFFFFFFFFu);
        // Without this the appends would carry on from last frame's count and soon pass the
        // capacity.
        Clear(Counter, 0u);
        glUseProgram(programs[GetAllPoints]);
        glDispatchCompute((kWidth + 7) / 8, (kHeight + 7) / 8, 1);
        // The argument pass reads the counter, and Connect later reads the points and loads the
        // index image, so both storage and image writes must be visible.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        glUseProgram(programs[DispatchArguments]);
        glDispatchCompute(1, 1, 1);
        // The command bit makes the group counts written by the shader visible to the indirect
        // dispatches that fetch them.
        glMemoryBarrier(GL_COMMAND_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, buffers[Arguments]);
        // Connect picks its slot by adding to these counts, and Simplify zeroes some of them, so
        // each frame has to start from a clean set.
        Clear(Counts, 0u);
        Clear(Edges, 0xFFFFFFFFu);
        glUseProgram(programs[Connect]);
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(programs[Simplify]);
        for (uint32_t pass = 0; pass < kPlainSimplifyPasses; ++pass)
        {
            glProgramUniform1ui(programs[Simplify], 0, pass);
            glDispatchComputeIndirect(0);
            // Each pass follows links the one before may have rewritten, so the writes must land
            // before the next dispatch.
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        }
        glFinish();
    }
    // Returns the raw counter of the last frame, without the clamp to CAPACITY that the shader
    // function of the same name applies.
    uint32_t PointCount() const
    {
        uint32_t count = 0;
        glGetNamedBufferSubData(buffers[Counter], 0, sizeof(count), &count);
        return count;
    }
    void Release()
    {
        // GL ignores the name 0 in these deletes, so objects that were never made do no harm.
        glDeleteBuffers(BufferCount, buffers);
        glDeleteTextures(1, &picture);
        glDeleteTextures(1, &indexImage);
        for (GLuint program : programs)
            glDeleteProgram(program);
    }
};

void BM_PlainGlContours720(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    PlainContourFrames plain;
    if (!plain.Create())
        return state.SkipWithError("a pass did not link");
    // One untimed frame first, so that first-use costs of programs and buffers stay out of the
    // measurement.
    plain.Frame();
    for (auto _ : state)
        plain.Frame();
    // Has to come before Release, which deletes the counter buffer it reads.
    state.counters["points"] = double(plain.PointCount());
    plain.Release();
}
BENCHMARK(BM_PlainGlContours720)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

#if HM_BENCH_OPENCV
// The library's contour tracing of the same outlines, straight runs kept as
// their end points. The lists are reserved before the loop.
void BM_OpenCvContours720(benchmark::State& state)
{
    cv::Mat binary(int(kHeight), int(kWidth), CV_8UC1);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            binary.at<uint8_t>(int(y), int(x)) = ContourBenchLit(x, y) ? 255 : 0;
    cv::Mat work;
    std::vector<std::vector<cv::Point>> contours;
    contours.reserve(4096);
    for (auto _ : state)
    {
        // The copy is part of the measured time. After the first turn it reuses the memory of
        // work, since size and type stay the same.
        binary.copyTo(work);
        // Keeps the outer list's reserved room but frees the point list of each contour, so those
        // are allocated again every turn.
        contours.clear();
        cv::findContours(work, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
        benchmark::DoNotOptimize(contours.data());
    }
    // Counts contours of the last turn, not points, so it is not comparable with the points
    // counter of the other two benchmarks.
    state.counters["contours"] = double(contours.size());
}
BENCHMARK(BM_OpenCvContours720)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
#endif

} // namespace
