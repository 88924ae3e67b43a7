// The G-buffer overlays at 1920 x 1080, one frame each: the grid into the
// G-buffer colour, Gradient 3D into the G-buffer colour, the outline and
// the image blit into the composition target. The engine side counts what
// the render-target cache holds after each frame: from the third frame on
// it must not grow. Beside it a plain GL program makes the grid's pass (a
// full-screen triangle reading the colour and the world position) between
// targets made once.
#include "BenchRenderDevice.h"
#include "DirectGl.h"

#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Generators/Gradient3DPostProcessNode.h"
#include "Fwd/PostProcess/Generators/GridPostProcessNode.h"
#include "Fwd/PostProcess/Generators/ImageBlitPostProcess.h"
#include "Fwd/PostProcess/Stylisation/OutlinePostProcessNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

void BM_GBufferOverlays1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    Fwd::RenderManager manager;
    manager.m_deferredRendering = true;
    Fwd::RenderContext ctx;
    ctx.m_renderManager = &manager;
    Fwd::RenderLayer layer;
    device.SetViewport(0, 0, kWidth, kHeight);

    const std::vector<float> texels(size_t(4) * 4 * 4, 1.0f);
    auto image = Core::MakeRefAdopted(new D3D11::Texture);
    if (!image->Create(4, 4, 1, Format::R32G32B32A32_Float, false, texels.data(), 4 * 4 * sizeof(float)))
        return state.SkipWithError("image did not load");

    Fwd::OutlinePostProcessNode outline;
    outline.m_colourA.m_currentValue = 1.0f;
    outline.m_objectAmount.m_currentValue = 1.0f;
    outline.m_lineWidth.m_currentValue = 2.0f;
    Fwd::GridPostProcessNode grid;
    grid.m_lineWidth.m_currentValue = 0.1f;
    grid.m_contrast.m_currentValue = 0.5f;
    Fwd::Gradient3DPostProcessNode gradient;
    gradient.m_worldMatrix.SetIdentity();
    gradient.m_outerRange.m_currentValue = 10.0f;
    gradient.m_falloffPower.m_currentValue = 1.0f;
    Fwd::ImageBlitPostProcess blit;
    blit.m_imageTexture = image.Get();
    blit.m_scaleX.m_currentValue = 0.5f;

    int64_t frame = 0;
    int32_t entriesAtThirdFrame = -1;
    int64_t growth = 0;
    for (auto _ : state)
    {
        manager.ResetFrame();
        manager.AddRenderLayer(&layer);
        for (D3D11::RenderTargetLease* slot : {&layer.m_compositionBuffer, &layer.m_colourTarget,
                                               &layer.m_normalTarget, &layer.m_bakedLightingTarget,
                                               &layer.m_worldPositionTarget})
            if (!*slot)
                *slot = cache.LeaseRenderTarget(kWidth, kHeight, Format::R16G16B16A16_Float, 1);
        if (!layer.m_depthStencil)
            layer.m_depthStencil = cache.LeaseDepthStencil(kWidth, kHeight, Format::D32_Float, 1);
        ctx.m_currentRenderLayer = &layer;
        grid.Execute(ctx, &manager);
        gradient.ApplyGradient(ctx, &manager);
        outline.Execute(ctx, &manager);
        blit.Execute(ctx, &manager);
        device.GetContext()->Flush();
        glFinish();
        ++frame;
        const int32_t entries = cache.m_renderTargets.GetCount();
        if (frame == 3)
            entriesAtThirdFrame = entries;
        else if (frame > 3 && entries != entriesAtThirdFrame)
            ++growth;
    }
    state.counters["cache_targets"] = double(cache.m_renderTargets.GetCount());
    state.counters["frames_growing_after_3"] = double(growth);
    state.SetItemsProcessed(state.iterations() * 4);
    manager.ResetFrame();
    layer.ReleaseTargets();
    layer.m_compositionBuffer.Reset();
    device.GetContext()->ClearState();
}
BENCHMARK(BM_GBufferOverlays1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// Grid only, to set beside the plain GL grid pass.
void BM_GridPass1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    Fwd::RenderManager manager;
    manager.m_deferredRendering = true;
    Fwd::RenderContext ctx;
    ctx.m_renderManager = &manager;
    Fwd::RenderLayer layer;
    Fwd::GridPostProcessNode grid;
    grid.m_lineWidth.m_currentValue = 0.1f;
    grid.m_contrast.m_currentValue = 0.5f;
    for (auto _ : state)
    {
        manager.ResetFrame();
        manager.AddRenderLayer(&layer);
        for (D3D11::RenderTargetLease* slot : {&layer.m_colourTarget, &layer.m_worldPositionTarget})
            if (!*slot)
                *slot = cache.LeaseRenderTarget(kWidth, kHeight, Format::R16G16B16A16_Float, 1);
        ctx.m_currentRenderLayer = &layer;
        grid.Execute(ctx, &manager);
        device.GetContext()->Flush();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations());
    manager.ResetFrame();
    layer.ReleaseTargets();
    device.GetContext()->ClearState();
}
BENCHMARK(BM_GridPass1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

const char* const kDirectVertex = R"(#version 450
void main()
{
    vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The grid's pixel stage written directly, with a position target.
const char* const kDirectFragment = R"(#version 450
layout(binding = 0) uniform sampler2D colourBuffer;
layout(binding = 1) uniform sampler2D positionBuffer;
layout(location = 0) uniform mat4 gridTransform;
layout(location = 4) uniform float lineWidth;
layout(location = 5) uniform float contrast;
layout(location = 0) out vec4 colour;
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(colourBuffer, p, 0);
    vec3 position = texelFetch(positionBuffer, p, 0).xyz;
    float m = 1.0;
    if (lineWidth > 0.0)
    {
        vec3 g = fract((gridTransform * vec4(position, 1.0)).xyz);
        vec3 q = abs(2.0 * g - 1.0);
        vec3 a = clamp(((1.0 - lineWidth) - q) * 10.0 / lineWidth, 0.0, 1.0);
        m = min(a.x, min(a.y, a.z));
    }
    float factor = m * clamp(contrast, 0.0, 1.0) + clamp(1.0 - contrast, 0.0, 1.0);
    colour = vec4(c.rgb * factor, c.a);
}
)";

void BM_PlainGlGridPass1080p(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const GLuint program = Bench::GlslProgram(kDirectVertex, kDirectFragment);
    if (!program)
        return state.SkipWithError("program did not link");
    GLuint textures[3];
    GLuint framebuffer;
    glCreateTextures(GL_TEXTURE_2D, 3, textures);
    for (GLuint texture : textures)
        glTextureStorage2D(texture, 1, GL_RGBA16F, kWidth, kHeight);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, textures[2], 0);
    GLuint vertexArray;
    glCreateVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glUseProgram(program);
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (auto _ : state)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glBindTextureUnit(0, textures[0]);
        glBindTextureUnit(1, textures[1]);
        glUniformMatrix4fv(0, 1, GL_FALSE, identity);
        glUniform1f(4, 0.1f);
        glUniform1f(5, 0.5f);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations());
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(3, textures);
    glDeleteProgram(program);
}
BENCHMARK(BM_PlainGlGridPass1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
