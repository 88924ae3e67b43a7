// The post chain at 1920 x 1080: five single-pass effects on one layer per
// frame (submission, the standard Execute and single pass, a cache target
// per effect handed on), beside a plain GL program making the same five
// blended passes (one full-screen triangle each) between two targets made
// once. The engine side counts
// what the render-target cache holds after each frame: from the third frame
// on it must neither grow nor hold more than the layer's one target locked.
#include "BenchRenderDevice.h"
#include "CacheLocks.h"
#include "DirectGl.h"

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kPostProcessProbe;
extern const size_t kPostProcessProbeSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int kEffects = 5;

// A single-pass effect whose own result is a constant colour blended over
// the input, the cheapest real effect the chain can run.
class ConstantEffect : public Fwd::BasePostProcessNode
{
public:
    using Fwd::BasePostProcessNode::Render;
    void Execute(Fwd::RenderContext& ctx, Fwd::RenderManager* renderManager) override
    {
        ExecuteStandard(ctx, renderManager, false);
    }
    void Render(D3D11::RenderTarget*& inOut, Fwd::RenderContext& ctx) override
    {
        m_shader->SetParam("PROBECOLOUR", m_colour);
        (void)RenderSinglePass(inOut, ctx, "Probe", m_triangle ? m_fullScreenTriangle.Get() : m_quad.Get());
    }
    Core::Vector4 m_colour{0.05f, 0.1f, 0.15f, 0.0f};
    bool m_triangle = false;
};

void BM_PostChainFiveEffects1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    auto shader = Core::MakeRefAdopted(new Fwd::BaseShader());
    if (!shader->Create(EmbeddedEffectBlob::kPostProcessProbe, EmbeddedEffectBlob::kPostProcessProbeSize, 0))
        return state.SkipWithError("probe effect did not load");
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    ctx.m_renderManager = &manager;
    ctx.m_sceneTime = ctx.m_time = 1.0f;
    Fwd::RenderLayer layer;
    ConstantEffect effects[kEffects];
    for (ConstantEffect& effect : effects)
    {
        effect.m_shader = shader.Get();
        effect.m_endTime = 1000000;
        effect.m_blendModeColour = Fwd::kBlendAdditive;
        effect.m_triangle = state.range(0) == 1;
    }

    int64_t frame = 0;
    int32_t entriesAtThirdFrame = -1;
    int64_t growth = 0;
    int64_t overLocked = 0;
    for (auto _ : state)
    {
        manager.ResetFrame();
        manager.AddRenderLayer(&layer);
        // The layer gives its target back when the frame is reset and takes
        // one of the cache's again, as a frame's layer does.
        if (!layer.m_compositionBuffer)
            layer.m_compositionBuffer = cache.LeaseRenderTarget(kWidth, kHeight, Format::R16G16B16A16_Float, 1);
        ctx.m_currentRenderLayer = &layer;
        for (ConstantEffect& effect : effects)
            effect.RenderSelf(nullptr, ctx, &manager);
        manager.RenderPostProcessing(ctx, Fwd::PostProcessEntry::kStageOrdinary);
        device.GetContext()->Flush();
        glFinish();
        ++frame;
        const int32_t entries = cache.m_renderTargets.GetCount();
        if (frame == 3)
            entriesAtThirdFrame = entries;
        else if (frame > 3 && entries != entriesAtThirdFrame)
            ++growth;
        if (Bench::LockedCacheEntries(cache.m_renderTargets) != 1)
            ++overLocked;
    }
    state.counters["cache_targets"] = double(cache.m_renderTargets.GetCount());
    state.counters["frames_growing_after_3"] = double(growth);
    state.counters["frames_not_one_locked"] = double(overLocked);
    state.SetItemsProcessed(state.iterations() * kEffects);
    manager.ResetFrame();
    layer.m_compositionBuffer.Reset();
    // The shared geometries go with the effects, once nothing binds them.
    device.GetContext()->ClearState();
}
// 0: the shared quad, which most effects draw; 1: the shared triangle, the
// same geometry as the plain GL passes.
BENCHMARK(BM_PostChainFiveEffects1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

const char* const kDirectVertex = R"(#version 450
void main()
{
    vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The probe's pixel shader written directly: the same blend function and
// the same unfiltered read of the input.
const char* const kDirectFragment = R"(#version 450
layout(binding = 0) uniform sampler2D inputBuffer;
layout(location = 0) uniform vec4 blendAmount;
layout(location = 1) uniform int modeColour;
layout(location = 2) uniform int modeAlpha;
layout(location = 3) uniform vec4 probe;
layout(location = 0) out vec4 colour;
float Blend(float a, float b, float t, int mode)
{
    float r = b;
    if (mode == 0) r = t * b;
    else if (mode == 1 || mode == 9) r = a + t * (b - a);
    else if (mode == 2) r = a + t * b;
    else if (mode == 3) r = a - t * b;
    else if (mode == 4) r = a + t * (a * b - a);
    else if (mode == 5) r = a + t * (max(a, b) - a);
    else if (mode == 6) r = a + t * (min(a, b) - a);
    else if (mode == 7) r = a - t * b * (1.0 - a);
    else if (mode == 8) r = a + t * a * b;
    return max(r, 0.0);
}
void main()
{
    vec4 a = texelFetch(inputBuffer, ivec2(gl_FragCoord.xy), 0);
    colour = vec4(Blend(a.x, probe.x, blendAmount.x, modeColour), Blend(a.y, probe.y, blendAmount.y, modeColour),
                  Blend(a.z, probe.z, blendAmount.z, modeColour), Blend(a.w, probe.w, blendAmount.w, modeAlpha));
}
)";

void BM_PlainGlFivePasses1080p(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const GLuint program = Bench::GlslProgram(kDirectVertex, kDirectFragment);
    if (!program)
        return state.SkipWithError("program did not link");
    GLuint textures[2];
    GLuint framebuffers[2];
    glCreateTextures(GL_TEXTURE_2D, 2, textures);
    glCreateFramebuffers(2, framebuffers);
    for (int i = 0; i < 2; ++i)
    {
        glTextureStorage2D(textures[i], 1, GL_RGBA16F, kWidth, kHeight);
        glNamedFramebufferTexture(framebuffers[i], GL_COLOR_ATTACHMENT0, textures[i], 0);
    }
    GLuint vertexArray;
    glCreateVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glUseProgram(program);
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    for (auto _ : state)
    {
        for (int pass = 0; pass < kEffects; ++pass)
        {
            const int from = pass % 2;
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[1 - from]);
            glBindTextureUnit(0, textures[from]);
            glUniform4f(0, 1.0f, 1.0f, 1.0f, 1.0f);
            glUniform1i(1, 2);
            glUniform1i(2, 0);
            glUniform4f(3, 0.05f, 0.1f, 0.15f, 0.0f);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kEffects);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(2, framebuffers);
    glDeleteTextures(2, textures);
    glDeleteProgram(program);
}
BENCHMARK(BM_PlainGlFivePasses1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
