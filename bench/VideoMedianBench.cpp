// One 1280 x 720 frame of the median filter node as a video chain runs it:
// one 3 x 3 median pass into a target of the cache, handed back at the end
// of the frame. Beside it a plain GL program draws the same pass into a
// target made once. The engine side counts, from the third frame on,
// frames in which the render-target cache grew and heap blocks taken; the
// paired run also compares the two results texel for texel.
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
#include "Fwd/Video/VideoSimpleFilterNodes.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

// Salt-and-pepper over a smooth ramp: what a median is for.
std::vector<uint32_t> MedianBenchPicture()
{
    std::vector<uint32_t> texels(size_t(kWidth) * kHeight);
    uint32_t state = 0x2545F491u;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const uint32_t r = x * 255 / kWidth, g = y * 255 / kHeight, b = (x + y) & 0xFF;
            uint32_t texel = 0xFF000000u | r | (g << 8) | (b << 16);
            if (state % 16 == 0)
                texel = (state & 32) ? 0xFFFFFFFFu : 0xFF000000u;
            texels[size_t(y) * kWidth + x] = texel;
        }
    return texels;
}

int32_t MedianCacheEntries(const D3D11::RenderTargetCache& cache)
{
    return cache.m_renderTargets.GetCount() + cache.m_structuredBuffers.GetCount() + cache.m_rawBuffers.GetCount() +
           cache.m_textures.GetCount();
}

// ---- The engine -----------------------------------------------------------------

struct EngineMedianFrames
{
    D3D11::RenderDevice& device;
    Fwd::RenderContext ctx;
    std::unique_ptr<Fwd::RenderManager> manager = std::make_unique<Fwd::RenderManager>();
    std::unique_ptr<Fwd::VideoMedianFilterNode> node = std::make_unique<Fwd::VideoMedianFilterNode>();
    Core::Ref<D3D11::RenderTarget> picture = Core::MakeRefAdopted(new D3D11::RenderTarget);
    int64_t frame = 0;
    bool made = false;

    explicit EngineMedianFrames(D3D11::RenderDevice& renderDevice) : device(renderDevice)
    {
        ctx.m_renderManager = manager.get();
        const std::vector<uint32_t> texels = MedianBenchPicture();
        made = node->m_visionUtils.GetShader() && picture->Create(kWidth, kHeight, Format::R8G8B8A8_Unorm, 1);
        if (made)
            device.GetContext()->UpdateSubresource(picture->m_texture->m_texture.Get(), 0, nullptr, texels.data(),
                                                   kWidth * 4, 0);
    }
    ~EngineMedianFrames()
    {
        device.GetContext()->ClearState();
        node.reset();
        picture.Reset();
        manager.reset();
        device.m_renderTargetCache->ReleaseUnlocked();
    }
    // One frame; with `keep` the result is answered still locked.
    D3D11::RenderTarget* Frame(bool keep = false)
    {
        D3D11::RenderTarget* out = nullptr;
        node->Process(ctx, out, picture.Get());
        device.GetContext()->Flush();
        glFinish();
        ++frame;
        if (out && !keep)
        {
            device.m_renderTargetCache->UnlockRenderTarget(out);
            out = nullptr;
        }
        return out;
    }
    std::vector<uint32_t> Result()
    {
        std::vector<uint32_t> texels;
        D3D11::RenderTarget* out = Frame(true);
        if (!out)
            return texels;
        ReadBack(out, texels);
        device.m_renderTargetCache->UnlockRenderTarget(out);
        return texels;
    }
    // The target's texels through a staging copy, one word a texel.
    void ReadBack(D3D11::RenderTarget* target, std::vector<uint32_t>& texels)
    {
        Platform::Gpu::Device* gpu = Bench::SharedRenderDevice().device.Get();
        Platform::Gpu::DeviceContext* context = device.GetContext();
        Platform::Gpu::Texture2D* texture = target->m_texture ? target->m_texture->m_texture.Get() : nullptr;
        if (!texture || !gpu || !context)
            return;
        Platform::Gpu::Texture2DDesc desc;
        texture->GetDesc(&desc);
        desc.usage = Platform::Gpu::Usage::Staging;
        desc.bindFlags = 0;
        desc.cpuAccessFlags = Platform::Gpu::CpuAccess::Read;
        desc.miscFlags = 0;
        Core::Ref<Platform::Gpu::Texture2D> staging;
        if (Platform::Gpu::Failed(gpu->CreateTexture2D(desc, nullptr, &staging)))
            return;
        context->CopyResource(staging.Get(), texture);
        Platform::Gpu::MappedSubresource mapped;
        if (context->Map(staging.Get(), 0, Platform::Gpu::MapType::Read, 0, &mapped) < 0)
            return;
        texels.resize(size_t(desc.width) * desc.height);
        for (uint32_t y = 0; y < desc.height; ++y)
            std::memcpy(texels.data() + size_t(y) * desc.width,
                        static_cast<const uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch, size_t(desc.width) * 4);
        context->Unmap(staging.Get(), 0);
    }
};

void BM_VideoMedian720(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    EngineMedianFrames engine(*setup.renderDevice);
    if (!engine.made)
        return state.SkipWithError("no vision effect");
    Bench::RunEngineFramesWatchingGrowth(state, engine, [&] { return MedianCacheEntries(cache); });
}
BENCHMARK(BM_VideoMedian720)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// ---- The plain GL program ---------------------------------------------------------

const char* const kPlainMedianVertex = R"(#version 450
void main()
{
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The pixel of median mean among the 3 x 3 block (ties broken by position),
// mixed over the pixel by the blend amount as the engine's pass does.
const char* const kPlainMedianPixel = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) uniform float blend;
layout(location = 0) out vec4 result;
vec4 loadClamped(ivec2 p) { return texelFetch(image, clamp(p, ivec2(0), textureSize(image, 0) - 1), 0); }
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 block[9];
    float means[9];
    for (int k = 0; k < 9; ++k)
    {
        block[k] = loadClamped(p + ivec2(k % 3 - 1, k / 3 - 1));
        means[k] = (block[k].r + block[k].g + block[k].b) / 3.0;
    }
    vec4 m = block[4];
    for (int a = 0; a < 9; ++a)
    {
        int rank = 0;
        for (int b = 0; b < 9; ++b)
            rank += (means[b] < means[a] || (means[b] == means[a] && b < a)) ? 1 : 0;
        if (rank == 4)
            m = block[a];
    }
    result = block[4] + blend * (m - block[4]);
}
)";

struct PlainMedianFrames
{
    GLuint program = 0;
    GLuint vertexArray = 0;
    Bench::PlainGlTarget source{};
    Bench::PlainGlTarget result{};

    bool Create()
    {
        if (!(program = Bench::GlslProgram(kPlainMedianVertex, kPlainMedianPixel)))
            return false;
        source = Bench::MakePlainGlTarget(kWidth, kHeight, GL_RGBA8);
        result = Bench::MakePlainGlTarget(kWidth, kHeight, GL_RGBA8);
        const std::vector<uint32_t> texels = MedianBenchPicture();
        glTextureSubImage2D(source.texture, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glCreateVertexArrays(1, &vertexArray);
        glProgramUniform1f(program, 0, 1.0f);
        return true;
    }
    void Frame()
    {
        glBindVertexArray(vertexArray);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glViewport(0, 0, kWidth, kHeight);
        glBindFramebuffer(GL_FRAMEBUFFER, result.framebuffer);
        glUseProgram(program);
        glBindTextureUnit(0, source.texture);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glFinish();
    }
    std::vector<uint32_t> Result() const
    {
        std::vector<uint32_t> texels(size_t(kWidth) * kHeight);
        glGetTextureImage(result.texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(texels.size() * 4), texels.data());
        return texels;
    }
    void Release()
    {
        glDeleteVertexArrays(1, &vertexArray);
        Bench::DeletePlainGlTarget(source);
        Bench::DeletePlainGlTarget(result);
        glDeleteProgram(program);
    }
};

void BM_PlainGlMedian720(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    PlainMedianFrames plain;
    if (!plain.Create())
        return state.SkipWithError("the pass did not link");
    plain.Frame();
    for (auto _ : state)
        plain.Frame();
    plain.Release();
}
BENCHMARK(BM_PlainGlMedian720)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The engine's frame and the plain program's in turns, each timed alone in
// its own context. Counters: the median of the per-turn ratios, the ratio of
// the best frames, both medians, the cache entries the engine made across
// the turns and the texels in which the two results differ.
void BM_PairedVideoMedian720(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    std::vector<double> ours, peers;
    double entriesMade = 0.0;
    std::vector<uint32_t> engineResult, plainResult;
    {
        EngineMedianFrames engine(*setup.renderDevice);
        if (!engine.made)
            return state.SkipWithError("no vision effect");
        Bench::DirectContext direct;
        if (!direct.Open())
            return state.SkipWithError("no GL context");
        PlainMedianFrames plain;
        if (!plain.Create())
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("the pass did not link");
        }
        D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
        entriesMade = Bench::WarmedPairedTurnsCountingEntries(state, ours, peers, direct, engine, plain, 3,
                                                              [&] { return MedianCacheEntries(cache); });
        plainResult = plain.Result();
        plain.Release();
        direct.MakeEngineCurrent();
        engineResult = engine.Result();
    }
    // Texels that differ at all; a missing result counts every texel. Colours
    // of equal channel sums tie on their mean, and the two compilers round
    // those sums apart now and then, so a few ties go the other way.
    int64_t differing = int64_t(std::max(engineResult.size(), plainResult.size()));
    if (!engineResult.empty() && engineResult.size() == plainResult.size())
    {
        differing = 0;
        for (size_t i = 0; i < engineResult.size(); ++i)
            differing += engineResult[i] != plainResult[i];
    }
    state.counters["differing_texels"] = double(differing);
    state.counters["cache_entries_made"] = entriesMade;
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
}
BENCHMARK(BM_PairedVideoMedian720)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();

} // namespace
