// The screen projection's mapping pass at 1920 x 1080 (one node, its whole
// job: a fresh target, the per-pixel re-projection, the swap of the main
// image) against a plain full-screen textured quad of the same image into
// a target of the same size, the least any full-screen pass costs.
#include "BenchRenderDevice.h"
#include "Core/Math/Colour.h"
#include "Core/Math/Vector.h"
#include "D3D11/DrawTexturedQuad.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Layers/ScreenProjectionNode.h"
#include "Platform/Gpu/DeviceContext.h"

// Has to be defined before the GL header is included, as the header declares the functions
// themselves, glFinish among them, only when it is set.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <benchmark/benchmark.h>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr float kPi = 3.14159265358979f;

// The flush hands the context's pending work to GL and glFinish blocks until it is done. Without
// the wait the loops would time little more than the submission of commands.
void WaitForGpu(D3D11::RenderDevice& device)
{
    device.GetContext()->Flush();
    glFinish();
}

void BM_ScreenProjectionMapping1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GL device");
        return;
    }
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    ctx.m_renderManager = &manager;
    Core::MatrixPerspectiveFov(ctx.m_projection, 0.5f * kPi, float(kWidth) / float(kHeight), 0.1f, 100.0f);
    // Must follow the write to m_projection, since it derives the combined matrix from it.
    ctx.UpdateViewProjection();
    Fwd::RenderLayer mainLayer;
    Fwd::ScreenProjectionNode node;
    // A quad filling most of the view, seen slightly from the side.
    node.m_worldMatrix.SetRotationY(0.3f);
    node.m_worldMatrix.m[0][0] *= 3.0f;
    node.m_worldMatrix.m[1][1] *= 1.5f;
    // Row 3 holds the translation, so the quad stands 4 units along z, well between the clip
    // distances of 0.1 and 100.
    node.m_worldMatrix.m[3][2] = 4.0f;
    for (auto _ : state)
    {
        // Each iteration starts from a reset manager, so the layer and the pass are registered
        // again before the node submits its job.
        manager.ResetFrame();
        manager.AddRenderLayer(&mainLayer);
        if (!mainLayer.m_compositionBuffer)
            mainLayer.m_compositionBuffer = cache.LeaseRenderTarget(kWidth, kHeight, Format::R16G16B16A16_Float, 1);
        manager.GetOrCreateRenderPass(1);
        node.SubmitRenderJobs(ctx, &manager);
        // The node's job is run directly and not through the manager's passes, so the time covers
        // the submission and this one job.
        node.m_projectionJob->Execute(ctx, &manager);
        WaitForGpu(*setup.renderDevice);
    }
    // The manager is reset first so that it no longer refers to the local layer when the layer
    // gives up its targets.
    manager.ResetFrame();
    mainLayer.ReleaseTargets();
}
// Wall-clock time is used because the thread mostly waits for the device, which CPU time would not
// show.
BENCHMARK(BM_ScreenProjectionMapping1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_FullScreenTexturedQuad1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device || !setup.renderDevice->m_drawTexturedQuad)
    {
        state.SkipWithError("no GL device");
        return;
    }
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    // Both targets are taken before the loop and held until it ends, so the cache's search is not
    // timed.
    D3D11::RenderTarget* source = cache.GetRenderTarget(kWidth, kHeight, Format::R16G16B16A16_Float, 1);
    D3D11::RenderTarget* target = cache.GetRenderTarget(kWidth, kHeight, Format::R16G16B16A16_Float, 1);
    if (!source || !target)
    {
        state.SkipWithError("no targets");
        return;
    }
    for (auto _ : state)
    {
        target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        D3D11::RenderTarget* const targets[1] = {target};
        // Each push is matched by the pop below, so the stack is as deep after an iteration as
        // before it.
        device.m_renderTargetStack.Push(targets, 1, nullptr, false);
        device.m_drawTexturedQuad->Draw(source->m_texture.Get(), Core::Vector2(1.0f, 1.0f), Core::Vector2(0.0f, 0.0f),
                                        true, Core::Colour());
        device.m_renderTargetStack.Pop();
        WaitForGpu(device);
    }
    cache.UnlockRenderTarget(source);
    cache.UnlockRenderTarget(target);
}
BENCHMARK(BM_FullScreenTexturedQuad1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
