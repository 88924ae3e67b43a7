// Two measures of the ray-traced lighting nodes.
//
// The global-illumination end-to-end project (tests/fixtures/
// global-illumination) at its 640 x 360 through the player's frame path,
// paused on one frame, as written ("traced": the Triangle Octree Node
// rebuilds its dynamic octree and the Viewport Path Tracer traces four AO
// rays a pixel every frame) and with those two nodes switched off
// ("untraced": the deferred quad and the line alone). The players run one
// after the other in this process; compare the two medians.
//
// The Ray Test Visualiser's fan of 4096 lines (roughness 0.5) drawn by the
// render manager's transparent pass into a 1280 x 720 target, beside a
// plain GL program that draws the same 4096 lines from the vertex index
// with the same sampling, blending and target, the two taking turns in one
// iteration. Both wait for the device at the end of each frame.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "DirectGl.h"
#include "Fwd/GlobalIllumination/RayTestVisualiserNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "PairedContexts.h"
#include "PausedPlayerFrames.h"
#include "PairedRatios.h"

namespace {

using namespace Halvenmark;

// ---- The project's frame -------------------------------------------------------

constexpr int kWarmUpTurns = 20;
// Paused at 1 s: every measured frame traces the same view.
constexpr double kPausedAt = 1.0;

void ProjectFrames(benchmark::State& state, const char* archive)
{
    Bench::MeasurePausedPlayerFrames(state, std::string("+vsync 0 +nosetup 1 +document ") + archive, kWarmUpTurns,
                                     kPausedAt);
}

void BM_GlobalIlluminationProjectTraced(benchmark::State& state)
{
    ProjectFrames(state, HM_BENCH_GI_TRACED_ARCHIVE);
}
BENCHMARK(BM_GlobalIlluminationProjectTraced)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_GlobalIlluminationProjectUntraced(benchmark::State& state)
{
    ProjectFrames(state, HM_BENCH_GI_UNTRACED_ARCHIVE);
}
BENCHMARK(BM_GlobalIlluminationProjectUntraced)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// ---- The visualiser's fan ------------------------------------------------------

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr int32_t kLines = 4096;
constexpr float kRoughness = 0.5f;
// The fan 600 pixels across: 300 pixels a unit.
constexpr float kPixelsPerUnit = 300.0f;

// The same fan as the effect's vertex stage: vertex 2s at the origin in
// white, vertex 2s + 1 at the GGX Hammersley direction of sample s in the
// distribution's value, seen down the axis through the same orthographic
// projection.
const char* const kFanVertex = R"(#version 450 core
layout(location = 0) uniform float alpha;
layout(location = 1) uniform uint sampleCount;
layout(location = 2) uniform vec2 scale;
out vec4 colour;
void main()
{
    vec3 p = vec3(0.0);
    colour = vec4(1.0);
    if ((gl_VertexID & 1) != 0)
    {
        uint s = uint(gl_VertexID) / 2u;
        float u1 = float(s) / float(max(sampleCount, 1u));
        float u2 = float(bitfieldReverse(s)) * 2.3283064365386963e-10;
        float denominator = u1 + alpha * (1.0 - u1);
        float c2 = denominator > 0.0 ? clamp(u1 / denominator, 0.0, 1.0) : 1.0;
        float sinTheta = sqrt(1.0 - c2);
        float phi = 6.28318530717959 * u2;
        p = vec3(sinTheta * cos(phi), sinTheta * sin(phi), sqrt(c2));
        float d = c2 * (alpha - 1.0) + 1.0;
        float value = alpha > 0.0 ? alpha / (3.14159265358979 * d * d) : 3.18309881e18;
        colour = vec4(value, value, value, 1.0);
    }
    // Depth as the engine's projection makes it: z from -1..1 onto 0..1.
    gl_Position = vec4(p.xy * scale, p.z * 0.5 + 0.5, 1.0);
}
)";

const char* const kFanPixel = R"(#version 450 core
in vec4 colour;
layout(location = 0) out vec4 target;
void main() { target = colour; }
)";

void UseFanCamera(Fwd::RenderContext& ctx)
{
    ctx.m_view.SetIdentity();
    ctx.m_projection.SetIdentity();
    ctx.m_projection.m[0][0] = 2.0f * kPixelsPerUnit / kWidth;
    ctx.m_projection.m[1][1] = 2.0f * kPixelsPerUnit / kHeight;
    ctx.m_projection.m[2][2] = 0.5f;
    ctx.m_projection.m[3][2] = 0.5f;
    ctx.UpdateViewProjection();
}

void BM_PairedRayTestVisualiser4096(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    using Platform::Gpu::Format;
    auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
    if (!target->Create(kWidth, kHeight, Format::R8G8B8A8_Unorm, 1))
        return state.SkipWithError("no target");
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    ctx.m_renderManager = &manager;
    ctx.m_time = ctx.m_sceneTime = 1.0f;
    UseFanCamera(ctx);
    auto node = std::make_unique<Fwd::RayTestVisualiserNode>();
    node->SetActiveFlag(true);
    node->SetEndTime(100000);
    node->m_roughness.m_currentValue = kRoughness;
    node->m_sampleCount = kLines;
    Platform::Gpu::DeviceContext& context = *setup.context;
    const auto engineFrame = [&] {
        const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        context.ClearRenderTargetView(target->m_renderTargetView.Get(), clear);
        Platform::Gpu::RenderTargetView* views[] = {target->m_renderTargetView.Get()};
        context.OMSetRenderTargets(1, views, nullptr);
        const Platform::Gpu::Viewport viewport{0, 0, float(kWidth), float(kHeight), 0, 1};
        context.RSSetViewports(1, &viewport);
        manager.ResetFrame();
        node->SubmitRenderJobs(ctx, &manager);
        manager.PrepareFrame(ctx);
        manager.RenderDrawcallsForRenderPass(ctx, 1);
        context.Flush();
        glFinish();
    };

    std::vector<double> ours, peers;
    {
        Bench::DirectContext direct;
        if (!direct.Open())
            return state.SkipWithError("no GL context");
        const GLuint program = Bench::GlslProgram(kFanVertex, kFanPixel);
        GLuint vertexArray = 0, colour = 0, framebuffer = 0;
        if (program)
        {
            glCreateVertexArrays(1, &vertexArray);
            glCreateTextures(GL_TEXTURE_2D, 1, &colour);
            glTextureStorage2D(colour, 1, GL_RGBA8, kWidth, kHeight);
            glCreateFramebuffers(1, &framebuffer);
            glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, colour, 0);
            const auto plainFrame = [&] {
                glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
                glViewport(0, 0, kWidth, kHeight);
                const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                glClearBufferfv(GL_COLOR, 0, clear);
                glUseProgram(program);
                glUniform1f(0, kRoughness * kRoughness);
                glUniform1ui(1, uint32_t(kLines));
                glUniform2f(2, 2.0f * kPixelsPerUnit / kWidth, 2.0f * kPixelsPerUnit / kHeight);
                glBindVertexArray(vertexArray);
                glDisable(GL_DEPTH_TEST);
                glDisable(GL_CULL_FACE);
                glEnable(GL_BLEND);
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                glDrawArrays(GL_LINES, 0, 2 * kLines);
                glFinish();
            };
            for (int i = 0; i < 3; ++i)
                plainFrame();
            direct.MakeEngineCurrent();
            for (int i = 0; i < 3; ++i)
                engineFrame();
            for (auto _ : state)
                Bench::PairedContextTurn(state, ours, peers, direct, engineFrame, plainFrame);
            direct.MakeOwnCurrent();
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteTextures(1, &colour);
            glDeleteVertexArrays(1, &vertexArray);
            glDeleteProgram(program);
        }
        else
        {
            state.SkipWithError("program did not link");
        }
    }
    manager.ResetFrame();
    context.ClearState();
    node.reset();
    target = nullptr;
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
}
BENCHMARK(BM_PairedRayTestVisualiser4096)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseManualTime();

} // namespace
