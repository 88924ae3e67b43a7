// Flat Colour generating a 4096 x 4096 image per frame (the clear and one
// blended full-screen pass), beside a plain GL program making the same
// clear and pass into a target made once. The engine side counts, from the
// third frame on, frames in which the render-target cache grew, frames in
// which the output was not the one locked target, and heap blocks taken.
#include "BenchRenderDevice.h"
#include "CacheLocks.h"
#include "DirectGl.h"
#include "HeapAccounting.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/TextureGenerators/ClearGeneratorNode.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

using namespace Halvenmark;

constexpr int32_t kSide = 4096;

void BM_FlatColourGenerator4096(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    auto manager = std::make_unique<Fwd::RenderManager>();
    Fwd::RenderContext ctx;
    ctx.m_renderManager = manager.get();
    ctx.m_timeStep = 0.04f;
    auto node = std::make_unique<Fwd::ClearGeneratorNode>();
    node->m_width = node->m_height = kSide;
    node->m_baseColour[3] = 0.5f;
    node->m_requested = true;

    int64_t frame = 0;
    int32_t entriesAtThirdFrame = -1;
    int64_t growth = 0;
    int64_t notOneLocked = 0;
    int64_t blocksAtThirdFrame = 0;
    for (auto _ : state)
    {
        node->Generate(ctx);
        device.GetContext()->Flush();
        glFinish();
        ++frame;
        const int32_t entries = cache.m_renderTargets.GetCount();
        if (frame == 3)
        {
            entriesAtThirdFrame = entries;
            blocksAtThirdFrame = Bench::HeapAllocationCount();
        }
        else if (frame > 3 && entries != entriesAtThirdFrame)
            ++growth;
        if (Bench::LockedCacheEntries(cache.m_renderTargets) != 1)
            ++notOneLocked;
    }
    // Read before the counters are set: setting them allocates.
    const int64_t blocksAfterThird = frame > 3 ? Bench::HeapAllocationCount() - blocksAtThirdFrame : 0;
    state.counters["frames_growing_after_3"] = double(growth);
    state.counters["frames_not_one_locked"] = double(notOneLocked);
    state.counters["heap_blocks_after_3"] = double(blocksAfterThird);
    device.GetContext()->ClearState();
    node.reset();
    manager.reset();
    cache.ReleaseUnlocked();
}
BENCHMARK(BM_FlatColourGenerator4096)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

const char* const kDirectVertex = R"(#version 450
void main()
{
    vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The flat colour's pixel stage: its colour with alpha for the blend.
const char* const kDirectFragment = R"(#version 450
layout(location = 0) uniform vec4 colour;
layout(location = 0) out vec4 result;
void main()
{
    result = vec4(colour.rgb, colour.a);
}
)";

void BM_PlainGlFlatColour4096(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const GLuint program = Bench::GlslProgram(kDirectVertex, kDirectFragment);
    if (!program)
        return state.SkipWithError("program did not link");
    GLuint texture = 0, framebuffer = 0, vertexArray = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_RGBA16F, kSide, kSide);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
    glCreateVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, kSide, kSide);
    glDisable(GL_DEPTH_TEST);
    // "Blend": colour by source alpha, alpha added.
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
    glUseProgram(program);
    glUniform4f(0, 1.0f, 1.0f, 1.0f, 0.5f);
    const GLfloat clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (auto _ : state)
    {
        glClearBufferfv(GL_COLOR, 0, clear);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glFinish();
    }
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
}
BENCHMARK(BM_PlainGlFlatColour4096)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
