// One 1920 x 1080 layer image per frame through the custom-shader post
// effect: a user's effect, compiled at run time, that averages each texel's
// 3 x 3 block and applies its two parameters (gain and bias), drawn over the
// full-screen triangle into a target from the render-target cache that
// becomes the layer's image. Beside it a plain GL program makes the same
// draw on two targets made once, taking turns as the image. The engine side counts, from the third
// frame on, frames in which the cache grew and heap blocks taken.
#include "BenchRenderDevice.h"
#include "CacheLocks.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "PairedPostChainFrames.h"
#include "PairedRatios.h"
#include "VisionBenchSupport.h"

#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Custom/CustomShaderPostProcess.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

// Times a custom post effect drawn by the engine and the same arithmetic drawn by a plain GL
// program, each alone or the two in turns. EngineFrames does its setup in the constructor, so
// Made() has to be true before Frame() is called; PlainFrames goes through Create, Frame and
// Release instead. In both halves a frame's output is the next frame's input, and a frame ends
// only when the device has finished. Size, gain and bias come from the shared constants below, so
// that the two halves do equal work.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
// Results feed back into the effect, so the pair must keep the image bounded. A flat value x
// becomes 0.5x + 0.1: 0.6 gives 0.4, then 0.3, and settles at 0.2. A gain above 1 would make the
// image grow from frame to frame.
constexpr float kGain = 0.5f;
constexpr float kBias = 0.1f;

// Adds both pools of the cache, so a new entry in either raises the sum that the benchmarks watch.
int32_t CacheEntries(const D3D11::RenderTargetCache& cache)
{
    return cache.m_renderTargets.GetCount() + cache.m_textures.GetCount();
}

// ---- The engine -----------------------------------------------------------------

// The user's effect: its two scalars become the node's parameters.
const char* const kUserEffect = R"(
Texture2D<float4> InputBuffer : INPUTBUFFER;
float Gain;
float Bias;
struct VertexIn { float3 position : POSITION; };
float4 VS(VertexIn i) : SV_Position { return float4(i.position.xy, 0.0, 1.0); }
float4 PS(float4 p : SV_Position) : SV_Target
{
    uint width, height;
    InputBuffer.GetDimensions(width, height);
    int2 last = int2(width, height) - 1;
    int2 c = int2(p.xy);
    float4 sum = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            sum += InputBuffer.Load(int3(clamp(c + int2(x, y), int2(0, 0), last), 0));
    return float4(sum.rgb / 9.0 * Gain + Bias, 1.0);
}
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };
BlendState NoBlend { BlendEnable[0] = FALSE; };
technique11 ApplyPostProcess
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS()));
        SetPixelShader(CompileShader(ps_5_0, PS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
)";

struct EngineFrames
{
    // Neither reference is owned: the device must outlive this object, and the cache is the
    // device's own, so entries made here are visible to whatever else uses that device.
    D3D11::RenderDevice& device;
    D3D11::RenderTargetCache& cache;
    std::unique_ptr<Fwd::RenderManager> manager = std::make_unique<Fwd::RenderManager>();
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
    Core::Ref<Fwd::BaseShader> effect = Core::MakeRefAdopted(new Fwd::BaseShader());
    std::unique_ptr<Fwd::CustomShaderPostProcess> node = std::make_unique<Fwd::CustomShaderPostProcess>();
    // Stays false on both early returns of the constructor, for a failed compile and for an
    // unexpected parameter count.
    bool made = false;
    int64_t frame = 0;
    int64_t overLocked = 0;

    explicit EngineFrames(D3D11::RenderDevice& renderDevice)
        : device(renderDevice)
        , cache(*renderDevice.m_renderTargetCache)
    {
        ctx.m_renderManager = manager.get();
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        node->m_endTime = 1000000;
        effect->SetSourceFromOutside(true);
        if (!effect->CreateFromMemory("user.fx", kUserEffect, std::strlen(kUserEffect), nullptr, nullptr, 0))
            return;
        // The shader has to be in place before RebuildParameters, which takes the node's
        // parameters from the effect's scalars.
        node->m_shader = effect.Get();
        node->RebuildParameters();
        // Guards the two indexed accesses below, which take index 0 as Gain and index 1 as Bias,
        // the order of their declaration in the effect text.
        if (node->GetNumParameters() != 2)
            return;
        node->GetParameterEnvelope(0).m_currentValue = kGain;
        node->GetParameterEnvelope(1).m_currentValue = kBias;
        made = true;
    }
    // The order matters: the layer lets go of its image and the context's bindings are cleared
    // before the node, effect and manager go. The cache is trimmed last, when the layer no longer
    // holds a target in it.
    ~EngineFrames()
    {
        manager->ResetFrame();
        layer.m_compositionBuffer.Reset();
        device.GetContext()->ClearState();
        node.reset();
        effect.Reset();
        manager.reset();
        cache.ReleaseUnlocked();
    }
    bool Made() const { return made; }

    void Frame()
    {
        manager->ResetFrame();
        manager->AddRenderLayer(&layer);
        // Leased only while the layer has no image, as on the first frame. Later frames keep the
        // image the effect left there, so the lease is not part of the steady cost.
        if (!layer.m_compositionBuffer)
            layer.m_compositionBuffer = cache.LeaseRenderTarget(kWidth, kHeight, Format::R16G16B16A16_Float, 1);
        ctx.m_currentRenderLayer = &layer;
        node->RenderSelf(nullptr, ctx, manager.get());
        manager->RenderPostProcessing(ctx, Fwd::PostProcessEntry::kStageOrdinary);
        device.GetContext()->Flush();
        // Blocks until the device has completed the draw; without it the time would cover little
        // more than issuing the commands.
        glFinish();
        ++frame;
        // Between frames just the layer's image should be locked. A count of 0 or 2 adds one to
        // the tally, which is reported as frames_not_one_locked.
        if (Bench::LockedCacheEntries(cache.m_renderTargets) != 1)
            ++overLocked;
    }
};

void BM_CustomShaderPostEffect1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    EngineFrames engine(*setup.renderDevice);
    if (!engine.Made())
        return state.SkipWithError("the user's effect did not compile");
    Bench::RunEngineFramesWatchingGrowth(state, engine, [&] { return CacheEntries(engine.cache); });
    state.counters["frames_not_one_locked"] = double(engine.overLocked);
}
BENCHMARK(BM_CustomShaderPostEffect1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// ---- The plain GL program ---------------------------------------------------------

const char* const kVertex = R"(#version 450
void main()
{
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

const char* const kPixel = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) uniform float gain;
layout(location = 1) uniform float bias;
layout(location = 0) out vec4 result;
void main()
{
    ivec2 last = textureSize(image, 0) - 1;
    ivec2 c = ivec2(gl_FragCoord.xy);
    vec4 sum = vec4(0.0);
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            sum += texelFetch(image, clamp(c + ivec2(x, y), ivec2(0), last), 0);
    result = vec4(sum.rgb / 9.0 * gain + bias, 1.0);
}
)";

// Has no destructor, so the GL objects live until Release is called.
struct PlainFrames
{
    GLuint program = 0;
    GLuint vertexArray = 0;
    Bench::PlainGlTarget targets[2]{};
    int image = 0;

    bool Create()
    {
        program = Bench::GlslProgram(kVertex, kPixel);
        if (!program)
            return false;
        for (Bench::PlainGlTarget& target : targets)
        {
            target = Bench::MakePlainGlTarget(kWidth, kHeight, GL_RGBA16F);
            // New texture storage has undefined contents, so both targets get a known colour
            // before one is read as the first image.
            const float grey[4] = {0.2f, 0.4f, 0.6f, 1.0f};
            glClearNamedFramebufferfv(target.framebuffer, GL_COLOR, 0, grey);
        }
        glCreateVertexArrays(1, &vertexArray);
        // Uniform values stay with the program object, so Frame does not have to set them again.
        glProgramUniform1f(program, 0, kGain);
        glProgramUniform1f(program, 1, kBias);
        return true;
    }
    void Frame()
    {
        glBindVertexArray(vertexArray);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glViewport(0, 0, kWidth, kHeight);
        // Draws into the target that is not being sampled; reading a texture attached to the
        // current framebuffer would give undefined results.
        glBindFramebuffer(GL_FRAMEBUFFER, targets[1 - image].framebuffer);
        glUseProgram(program);
        glBindTextureUnit(0, targets[image].texture);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        // The result is the next frame's image, as the layer takes the
        // effect's target instead of copying it back.
        image = 1 - image;
        glFinish();
    }
    void Release()
    {
        glDeleteVertexArrays(1, &vertexArray);
        for (Bench::PlainGlTarget& target : targets)
            Bench::DeletePlainGlTarget(target);
        glDeleteProgram(program);
    }
};

void BM_PlainGlCustomShaderPostEffect1080p(benchmark::State& state)
{
    Bench::RunPlainFrames<PlainFrames>(state);
}
BENCHMARK(BM_PlainGlCustomShaderPostEffect1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The engine's frame and the plain program's in turns, with the cache
// entries the engine made across them.
void BM_PairedCustomShaderPostEffect1080p(benchmark::State& state)
{
    Bench::RunPairedFramesCountingEntries<EngineFrames, PlainFrames>(
        state, [](EngineFrames& engine) { return CacheEntries(engine.cache); });
}
// Manual time, because one iteration runs both halves and its wall time would mix them.
BENCHMARK(BM_PairedCustomShaderPostEffect1080p)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();

} // namespace
