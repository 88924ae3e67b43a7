// A render-to-texture node in early mode at 1024 x 1024, one frame each
// iteration: the layer cleared to its background, resolved into the node's
// texture, and the preview drawn over a 1920 x 1080 output; beside plain GL
// doing the same work by hand (clear a framebuffer, blit it into a texture,
// blit that scaled into the output's preview rectangle). Both wait for the
// device at the end of every frame, so the figures are whole frames.

#include "BenchRenderDevice.h"
#include "DirectGl.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Scenegraph/Cameras/CameraNode.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace Halvenmark;

constexpr uint32_t kTextureSize = 1024;
constexpr uint32_t kOutputWidth = 1920;
constexpr uint32_t kOutputHeight = 1080;

bool EngineOpen()
{
    return Bench::SharedRenderDevice().device.Get() != nullptr;
}

void BM_RenderToTextureEarlyFrame(benchmark::State& state)
{
    if (!EngineOpen())
        return state.SkipWithError("no GPU device");
    D3D11::RenderDevice& device = *Bench::SharedRenderDevice().renderDevice;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    ctx.m_renderManager = &manager;
    Scenegraph::CameraNode camera;
    ctx.m_camera = &camera;
    ctx.m_outputWidth = kOutputWidth;
    ctx.m_outputHeight = kOutputHeight;
    auto node = std::make_unique<Fwd::RenderToTextureNode>();
    node->m_width = kTextureSize;
    node->m_height = kTextureSize;
    node->m_showTexture = 1;
    node->m_backgroundColour[0] = 0.25f;
    D3D11::RenderTarget* output =
        device.m_renderTargetCache->GetRenderTarget(kOutputWidth, kOutputHeight, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    if (!output || !node->GetShader())
        return state.SkipWithError("no output target or effect");
    auto frame = [&] {
        manager.ResetFrame();
        node->RenderChildren(nullptr, ctx, &manager);
        manager.PrepareFrame(ctx);
        manager.RenderPreRenderOperations(ctx);
        device.m_renderTargetStack.Push(&output, 1, nullptr, false);
        manager.RenderPostRenderOperations(ctx);
        device.m_renderTargetStack.Pop();
        glFinish();
    };
    // The first frames make the effects and fill the target cache.
    for (int i = 0; i < 3; ++i)
        frame();
    for (auto _ : state)
        frame();
    manager.ResetFrame();
    node->GetRenderLayer().ReleaseTargets();
    node.reset();
    device.m_renderTargetCache->UnlockRenderTarget(output);
}
BENCHMARK(BM_RenderToTextureEarlyFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The preview rectangle the node draws: centred at (0.4, 0.4) in clip
// space with half extents 0.5 x scale, on a 16:9 output (0.5625, 1).
void PreviewRectangle(GLint& x0, GLint& y0, GLint& x1, GLint& y1)
{
    const float sx = 0.5625f * 0.5f, sy = 0.5f;
    x0 = GLint((0.4f - sx + 1.0f) * 0.5f * kOutputWidth);
    x1 = GLint((0.4f + sx + 1.0f) * 0.5f * kOutputWidth);
    y0 = GLint((0.4f - sy + 1.0f) * 0.5f * kOutputHeight);
    y1 = GLint((0.4f + sy + 1.0f) * 0.5f * kOutputHeight);
}

void BM_DirectGlFramebufferBlitFrame(benchmark::State& state)
{
    if (!EngineOpen())
        return state.SkipWithError("no GPU device");
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    GLuint textures[3];
    GLuint framebuffers[3];
    glCreateTextures(GL_TEXTURE_2D, 3, textures);
    glTextureStorage2D(textures[0], 1, GL_RGBA8, kTextureSize, kTextureSize); // the layer
    glTextureStorage2D(textures[1], 1, GL_RGBA8, kTextureSize, kTextureSize); // the node's texture
    glTextureStorage2D(textures[2], 1, GL_RGBA8, kOutputWidth, kOutputHeight);
    glCreateFramebuffers(3, framebuffers);
    for (int i = 0; i < 3; ++i)
        glNamedFramebufferTexture(framebuffers[i], GL_COLOR_ATTACHMENT0, textures[i], 0);
    GLint x0, y0, x1, y1;
    PreviewRectangle(x0, y0, x1, y1);
    const GLfloat background[4] = {0.25f, 0.0f, 0.0f, 0.0f};
    for (auto _ : state)
    {
        glClearNamedFramebufferfv(framebuffers[0], GL_COLOR, 0, background);
        glBlitNamedFramebuffer(framebuffers[0], framebuffers[1], 0, 0, kTextureSize, kTextureSize, 0, 0, kTextureSize,
                               kTextureSize, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBlitNamedFramebuffer(framebuffers[1], framebuffers[2], 0, 0, kTextureSize, kTextureSize, x0, y0, x1, y1,
                               GL_COLOR_BUFFER_BIT, GL_LINEAR);
        glFinish();
    }
    glDeleteFramebuffers(3, framebuffers);
    glDeleteTextures(3, textures);
}
BENCHMARK(BM_DirectGlFramebufferBlitFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
