// The face tracker's read-backs of 1280 x 720 frames, as the node runs them
// every frame with low latency off: the delayed input copy, a second copy
// reduced by two pyramid steps to 320 x 180, both copied into the read-back
// pair of this frame, last frame's pair mapped and handed to the face
// handler (which reads a word of every row, as a detector's conversion
// would touch them), and the delayed frame copied into the output. The
// handler reports one face, so the full frame is mapped as well as the
// detection image. Beside it a plain GL program makes the same copies and
// pyramid draws into targets made once and reads back through two pairs of
// pixel-pack buffers, mapped one frame late. The engine side counts, from
// the third frame on, frames in which the render-target cache grew and heap
// blocks taken; the paired run also compares the words both sides read.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "PairedContexts.h"
#include "PairedPostChainFrames.h"
#include "PairedRatios.h"
#include "VisionBenchSupport.h"

#include "Core/System/DLibHandler.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Video/VideoFaceTrackerNode.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr int32_t kDownsampleSteps = 2;
constexpr uint32_t kSmallWidth = kWidth >> kDownsampleSteps;
constexpr uint32_t kSmallHeight = kHeight >> kDownsampleSteps;

// A picture whose rows differ, so that the words read back tell frames and
// rows apart.
std::vector<uint32_t> BenchPicture()
{
    std::vector<uint32_t> texels(size_t(kWidth) * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            texels[size_t(y) * kWidth + x] = 0xFF000000u | ((x * 3u) & 0xFFu) << 16 | ((y * 5u) & 0xFFu) << 8 |
                                             ((x + y) & 0xFFu);
    return texels;
}

// Adds the first word of every row, the way both sides consume a mapped
// frame.
uint64_t SumRowStarts(const void* pixels, uint32_t height, uint32_t pitch)
{
    uint64_t sum = 0;
    for (uint32_t y = 0; y < height; ++y)
    {
        uint32_t word = 0;
        std::memcpy(&word, static_cast<const uint8_t*>(pixels) + size_t(y) * pitch, sizeof(word));
        sum += word;
    }
    return sum;
}

// ---- The engine -----------------------------------------------------------------

struct ReadSums
{
    uint64_t detection = 0;
    uint64_t tracking = 0;
};

// Reports one face on every collection and reads the frames it is given.
class ReadingFaceHandler : public Core::DLibHandler
{
public:
    explicit ReadingFaceHandler(ReadSums& sums) : m_sums(sums)
    {
        m_face.m_rectangle[0] = -0.5f;
        m_face.m_rectangle[1] = 0.5f;
        m_face.m_rectangle[2] = 0.5f;
        m_face.m_rectangle[3] = -0.5f;
        m_face.m_valid = 1;
    }
    bool SubmitDetectionImage(uint32_t, uint32_t height, uint32_t pitch, const void* pixels) override
    {
        m_sums.detection = SumRowStarts(pixels, height, pitch);
        return true;
    }
    bool CollectDetections(bool) override
    {
        m_faces.Clear();
        m_faces.Add(m_face);
        return true;
    }
    bool SubmitTrackingImage(uint32_t, uint32_t height, uint32_t pitch, const void* pixels,
                             const Core::DLibFaceRecord&) override
    {
        m_sums.tracking = SumRowStarts(pixels, height, pitch);
        return true;
    }

private:
    ReadSums& m_sums;
    Core::DLibFaceRecord m_face;
};

struct EngineFaceFrames
{
    D3D11::RenderDevice& device;
    Fwd::RenderContext ctx;
    std::unique_ptr<Fwd::RenderManager> manager = std::make_unique<Fwd::RenderManager>();
    ReadSums sums;
    Core::DLibModel model;
    Core::Ref<D3D11::RenderTarget> input = Core::MakeRefAdopted(new D3D11::RenderTarget);
    std::unique_ptr<Fwd::VideoFaceTrackerNode> node;
    int64_t frame = 0;
    bool made = false;

    explicit EngineFaceFrames(D3D11::RenderDevice& renderDevice) : device(renderDevice)
    {
        ctx.m_renderManager = manager.get();
        Fwd::VideoFaceTrackerNode::SetHandlerFactory([this] { return new ReadingFaceHandler(sums); });
        node = std::make_unique<Fwd::VideoFaceTrackerNode>();
        node->m_landmarkModel = &model;
        node->m_downsampleSteps = kDownsampleSteps;
        made = input->Create(kWidth, kHeight, Format::R8G8B8A8_Unorm, 1) && node->m_visionUtils.GetShader();
        if (made)
        {
            const std::vector<uint32_t> texels = BenchPicture();
            device.GetContext()->UpdateSubresource(input->m_texture->m_texture.Get(), 0, nullptr, texels.data(),
                                                   kWidth * 4, 0);
        }
    }
    ~EngineFaceFrames()
    {
        device.GetContext()->ClearState();
        node.reset();
        Fwd::VideoFaceTrackerNode::SetHandlerFactory(nullptr);
        input = nullptr;
        manager.reset();
        device.m_renderTargetCache->ReleaseUnlocked();
    }
    void Frame()
    {
        // The scene's update takes the faces before the chain runs.
        node->SynchroniseDetector();
        D3D11::RenderTarget* out = nullptr;
        node->Process(ctx, out, input.Get());
        if (out)
            device.m_renderTargetCache->UnlockRenderTarget(out);
        device.GetContext()->Flush();
        glFinish();
        ++frame;
    }
};

int32_t CacheEntries(const D3D11::RenderTargetCache& cache)
{
    return cache.m_renderTargets.GetCount() + cache.m_textures.GetCount();
}

void BM_FaceTrackerReadBacks720(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    EngineFaceFrames engine(*setup.renderDevice);
    if (!engine.made)
        return state.SkipWithError("no vision effect");
    Bench::RunEngineFramesWatchingGrowth(state, engine, [&] { return CacheEntries(cache); });
}
BENCHMARK(BM_FaceTrackerReadBacks720)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// ---- The plain GL program ---------------------------------------------------------

const char* const kPlainVertex = R"(#version 450
void main()
{
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

const char* const kPlainCopy = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 result;
// The engine's copies sample bilinearly at the pixel centre, so this does
// too.
void main()
{
    result = texture(image, gl_FragCoord.xy / vec2(textureSize(image, 0)));
}
)";

const char* const kPlainPyramid = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 result;
vec4 loadClamped(ivec2 p) { return texelFetch(image, clamp(p, ivec2(0), textureSize(image, 0) - 1), 0); }
void main()
{
    ivec2 c = ivec2(gl_FragCoord.xy) * 2;
    vec4 sum = vec4(0.0);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            sum += loadClamped(c + ivec2(dx, dy)) * float((2 - abs(dx)) * (2 - abs(dy)));
    result = sum / 16.0;
}
)";

struct PlainFaceFrames
{
    enum Target
    {
        Delay0,
        Delay1,
        Delay2,
        Reduced,
        Level1,
        Level2,
        Output,
        TargetCount
    };

    GLuint copyProgram = 0;
    GLuint pyramidProgram = 0;
    GLuint input = 0;
    Bench::PlainGlTarget targets[TargetCount] = {};
    // Pairs of pixel-pack buffers: the detection image and the full frame.
    GLuint smallPack[2] = {};
    GLuint fullPack[2] = {};
    GLuint vertexArray = 0;
    ReadSums sums;
    int64_t frame = 0;

    bool Create()
    {
        copyProgram = Bench::GlslProgram(kPlainVertex, kPlainCopy);
        pyramidProgram = Bench::GlslProgram(kPlainVertex, kPlainPyramid);
        if (!copyProgram || !pyramidProgram)
            return false;
        glCreateTextures(GL_TEXTURE_2D, 1, &input);
        glTextureStorage2D(input, 1, GL_RGBA8, kWidth, kHeight);
        glTextureParameteri(input, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(input, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(input, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        const std::vector<uint32_t> texels = BenchPicture();
        glTextureSubImage2D(input, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        for (int32_t i = 0; i < TargetCount; ++i)
        {
            const uint32_t shift = i == Level1 ? 1u : i == Level2 ? 2u : 0u;
            targets[i] = Bench::MakePlainGlTarget(GLsizei(kWidth >> shift), GLsizei(kHeight >> shift), GL_RGBA8);
        }
        glCreateBuffers(2, smallPack);
        glCreateBuffers(2, fullPack);
        for (int32_t i = 0; i < 2; ++i)
        {
            glNamedBufferStorage(smallPack[i], GLsizeiptr(kSmallWidth) * kSmallHeight * 4, nullptr,
                                 GL_MAP_READ_BIT);
            glNamedBufferStorage(fullPack[i], GLsizeiptr(kWidth) * kHeight * 4, nullptr, GL_MAP_READ_BIT);
        }
        glCreateVertexArrays(1, &vertexArray);
        return true;
    }
    void Draw(GLuint program, GLuint source, const Bench::PlainGlTarget& target)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        glViewport(0, 0, target.width, target.height);
        glUseProgram(program);
        glBindTextureUnit(0, source);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    void Pack(GLuint buffer, GLuint texture, uint32_t width, uint32_t height)
    {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        glGetTextureImage(texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(width * height * 4), nullptr);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }
    uint64_t MapAndSum(GLuint buffer, uint32_t width, uint32_t height)
    {
        const void* pixels = glMapNamedBufferRange(buffer, 0, GLsizeiptr(width) * height * 4, GL_MAP_READ_BIT);
        const uint64_t sum = pixels ? SumRowStarts(pixels, height, width * 4) : 0;
        glUnmapNamedBuffer(buffer);
        return sum;
    }
    void Frame()
    {
        const int32_t pair = int32_t(frame % 2);
        glBindVertexArray(vertexArray);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        // The delayed copy, and the second copy reduced twice.
        Draw(copyProgram, input, targets[Delay0 + frame % 3]);
        Draw(copyProgram, input, targets[Reduced]);
        Draw(pyramidProgram, targets[Reduced].texture, targets[Level1]);
        Draw(pyramidProgram, targets[Level1].texture, targets[Level2]);
        glMemoryBarrier(GL_PIXEL_BUFFER_BARRIER_BIT);
        Pack(smallPack[pair], targets[Level2].texture, kSmallWidth, kSmallHeight);
        Pack(fullPack[pair], input, kWidth, kHeight);
        // Last frame's pair, long finished.
        if (frame > 0)
        {
            sums.detection = MapAndSum(smallPack[1 - pair], kSmallWidth, kSmallHeight);
            sums.tracking = MapAndSum(fullPack[1 - pair], kWidth, kHeight);
        }
        // The frame of two frames ago over a cleared output.
        if (frame >= 2)
        {
            const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            glClearNamedFramebufferfv(targets[Output].framebuffer, GL_COLOR, 0, clear);
            Draw(copyProgram, targets[Delay0 + (frame + 1) % 3].texture, targets[Output]);
        }
        glFinish();
        ++frame;
    }
    void Release()
    {
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteBuffers(2, smallPack);
        glDeleteBuffers(2, fullPack);
        glDeleteTextures(1, &input);
        for (Bench::PlainGlTarget& target : targets)
            Bench::DeletePlainGlTarget(target);
        glDeleteProgram(copyProgram);
        glDeleteProgram(pyramidProgram);
    }
};

void BM_PlainGlFaceReadBacks720(benchmark::State& state)
{
    Bench::RunPlainFrames<PlainFaceFrames>(state);
}
BENCHMARK(BM_PlainGlFaceReadBacks720)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The engine's frame and the plain program's in turns, each timed alone in
// its own context. Counters: the median of the per-turn ratios, the ratio of
// the best frames, both medians, the cache entries the engine made across
// the turns (0 when its warm frames made all it needs), and whether both
// sides read the same words of the full frame and of the detection image.
void BM_PairedFaceReadBacks720(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    std::vector<double> ours, peers;
    double entriesMade = 0.0;
    ReadSums engineSums, plainSums;
    {
        EngineFaceFrames engine(*setup.renderDevice);
        if (!engine.made)
            return state.SkipWithError("no vision effect");
        Bench::DirectContext direct;
        if (!direct.Open())
            return state.SkipWithError("no GL context");
        PlainFaceFrames plain;
        if (!plain.Create())
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("a pass did not link");
        }
        D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
        entriesMade = Bench::WarmedPairedTurnsCountingEntries(state, ours, peers, direct, engine, plain, 3,
                                                              [&] { return CacheEntries(cache); });
        plainSums = plain.sums;
        plain.Release();
        direct.MakeEngineCurrent();
        engineSums = engine.sums;
    }
    state.counters["full_frame_reads_equal"] = double(engineSums.tracking == plainSums.tracking);
    state.counters["detection_reads_equal"] = double(engineSums.detection == plainSums.detection);
    state.counters["cache_entries_made"] = entriesMade;
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
}
BENCHMARK(BM_PairedFaceReadBacks720)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();

} // namespace
