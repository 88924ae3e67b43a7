// Glow, streaks (one angle) and radial blur on a 1920 x 1080 layer per
// frame, beside a plain GL program making the same passes (the same target
// sizes, the same number of taps, the same additive blends) between targets
// made once. The engine side counts what the render-target cache holds
// after each frame: from the third frame on it must not grow, and only the
// layer's one target may stay locked between frames.
#include "BenchRenderDevice.h"
#include "CacheLocks.h"
#include "DirectGl.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Glow/GlowPostProcess.h"
#include "Fwd/PostProcess/Glow/RadialBlurPostProcess.h"
#include "Fwd/PostProcess/Glow/StreaksPostProcessNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

// Times three image effects at full HD two ways: through the engine's own nodes, and through a
// table of plain GL passes. MakeEffect builds the engine node for a benchmark argument and PlanFor
// builds the pass list for the same argument, so the Effect values tie the two halves together.
// The engine half also looks at the render-target cache after each frame and reports what it saw
// as counters. The GL half makes its programs, textures and framebuffers before the timed loop,
// which then only walks the list. Both halves end a frame with glFinish, so the measured time
// includes the device's work.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

enum Effect : int64_t
{
    kGlow = 0,
    kStreaks = 1,
    kRadialBlur = 2,
};

// Any argument other than kGlow and kStreaks gives the radial blur. PlanFor fixes its sizes and
// tap counts by hand, so a setting changed here that alters the passes needs the same change
// there.
std::unique_ptr<Fwd::BasePostProcessNode> MakeEffect(int64_t which)
{
    if (which == kGlow)
    {
        auto glow = std::make_unique<Fwd::GlowPostProcess>();
        glow->m_intensity.m_currentValue = 1.0f;
        glow->m_blurScale.m_currentValue = 1.0f;
        glow->m_softness.m_currentValue = 1.0f;
        glow->m_threshold.m_currentValue = 0.5f;
        glow->m_blendModeColour = Fwd::kBlendAdditive;
        return glow;
    }
    if (which == kStreaks)
    {
        auto streaks = std::make_unique<Fwd::StreaksPostProcessNode>();
        streaks->m_streakLength.m_currentValue = 1.0f;
        streaks->m_intensity.m_currentValue = 1.0f;
        // PlanFor lists the passes of one angle only; raising this alone would make the two halves
        // unequal.
        streaks->m_numStreakAngles.m_currentValue = 1.0f;
        streaks->m_angleOffset.m_currentValue = 45.0f;
        streaks->m_angleStep.m_currentValue = 90.0f;
        streaks->m_blendModeColour = Fwd::kBlendAdditive;
        return streaks;
    }
    auto radial = std::make_unique<Fwd::RadialBlurPostProcess>();
    radial->m_intensity.m_currentValue = 1.0f;
    radial->m_blurScale.m_currentValue = 1.0f;
    radial->m_threshold.m_currentValue = 0.5f;
    radial->m_blendModeColour = Fwd::kBlendAdditive;
    return radial;
}

void BM_GlowEffect1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    ctx.m_renderManager = &manager;
    std::unique_ptr<Fwd::BasePostProcessNode> effect = MakeEffect(state.range(0));
    // Held until UnlockRenderTarget after the loop, so this is the one locked entry each frame
    // expects to find.
    D3D11::RenderTarget* layer = cache.GetRenderTarget(kWidth, kHeight, Format::R16G16B16A16_Float, 1);
    if (!layer)
        return state.SkipWithError("no layer target");
    layer->Clear(0.75f, 0.5f, 0.25f, 1.0f);

    int64_t frame = 0;
    int32_t entriesAtThirdFrame = -1;
    int64_t growth = 0;
    int64_t overLocked = 0;
    for (auto _ : state)
    {
        effect->Render(layer, ctx);
        device.GetContext()->Flush();
        glFinish();
        ++frame;
        const int32_t entries = cache.m_renderTargets.GetCount();
        // Frames one and two are not checked, which lets the cache fill. After that any difference
        // from the third frame counts, a drop included, and a lasting one counts again every
        // frame: 9 entries at frame 3 and 10 at frames 4 and 5 give 2.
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
    cache.UnlockRenderTarget(layer);
    device.GetContext()->ClearState();
    effect.reset();
}
BENCHMARK(BM_GlowEffect1080p)
    ->Arg(kGlow)
    ->Arg(kStreaks)
    ->Arg(kRadialBlur)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

// One triangle that covers the whole viewport without a vertex buffer: vertices 0, 1 and 2 land at
// (-1, -1), (-1, 3) and (3, -1), and clipping cuts off the rest.
const char* const kDirectVertex = R"(#version 450
void main()
{
    vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Every pass of the three effects is a weighted sum of bilinear reads at
// fixed offsets; the count and offsets are what the engine's pass reads. One
// program per tap count, so the loop unrolls as the effects' loops do.
const char* const kDirectFragment = R"(
layout(binding = 0) uniform sampler2D source;
layout(location = 1) uniform vec2 invSize;
layout(location = 2) uniform vec2 step;
layout(location = 0) out vec4 colour;
void main()
{
    vec2 uv = gl_FragCoord.xy * invSize;
    vec4 sum = vec4(0.0);
    for (int i = 0; i < taps; ++i)
        sum += (1.0 / float(taps)) * textureLod(source, uv + step * float(i - taps / 2), 0.0);
    colour = max(sum - 0.01, 0.0);
}
)";

// One pass: from texture `from` into texture `to`, `taps` reads, added onto
// the target or replacing it.
struct Pass
{
    // Both are indices into Plan::sizes, and so into the texture and framebuffer arrays built from
    // it. They must differ within a pass, since GL leaves sampling the texture being drawn into
    // undefined.
    int from;
    int to;
    // Must be one of the counts BM_PlainGlGlowEffect1080p builds a program for. Even counts sit
    // off centre: 4 taps read at steps -2 to 1, 7 taps at -3 to 3.
    int taps;
    bool add;
};

struct Plan
{
    std::vector<std::pair<uint32_t, uint32_t>> sizes;  // texture 0 is the layer
    std::vector<Pass> passes;
};

Plan PlanFor(int64_t which)
{
    Plan plan;
    plan.sizes.push_back({kWidth, kHeight});
    plan.sizes.push_back({kWidth, kHeight});  // the composite's output
    // Appends a texture and returns its index. The two entries above are 0 and 1, so the first
    // call returns 2.
    auto add = [&plan](uint32_t w, uint32_t h) {
        plan.sizes.push_back({w, h});
        return int(plan.sizes.size()) - 1;
    };
    if (which == kGlow)
    {
        std::vector<int> levels, temps;
        for (int j = 1; j <= 6; ++j)
        {
            // The shift rounds down: 960 x 540, 480 x 270, 240 x 135, 120 x 67, 60 x 33, 30 x 16.
            // The second texture of each size holds the image between the two blur passes.
            levels.push_back(add(kWidth >> j, kHeight >> j));
            temps.push_back(add(kWidth >> j, kHeight >> j));
        }
        for (size_t j = 0; j < levels.size(); ++j)
            plan.passes.push_back({j == 0 ? 0 : levels[j - 1], levels[j], 4, false});
        // Runs from the smallest level to the largest. A level is blurred through its temp and
        // back, then added onto the next larger one before that one is blurred. With the six
        // reductions and the composite this makes 24 passes.
        for (int j = int(levels.size()) - 1; j >= 0; --j)
        {
            plan.passes.push_back({levels[j], temps[j], 7, false});
            plan.passes.push_back({temps[j], levels[j], 7, false});
            if (j > 0)
                plan.passes.push_back({levels[j], levels[j - 1], 1, true});
        }
        plan.passes.push_back({levels[0], 1, 2, false});
    }
    else if (which == kStreaks)
    {
        const int source = add(kWidth / 2, kHeight / 2);
        const int accumulation = add(kWidth / 2, kHeight / 2);
        // Braced initialisers are evaluated left to right, so these are textures 4 and 5 in that
        // order.
        const int ping[2] = {add(kWidth / 2, kHeight / 2), add(kWidth / 2, kHeight / 2)};
        plan.passes.push_back({0, source, 1, false});
        // Pass 0 reads source and writes ping[0]; each later pass reads what the one before wrote.
        // Pass 11 ends in ping[1], which is why the additive pass below reads ping[11 % 2].
        for (int i = 0; i < 12; ++i)
            plan.passes.push_back({i == 0 ? source : ping[(i - 1) % 2], ping[i % 2], 15, false});
        plan.passes.push_back({ping[11 % 2], accumulation, 1, true});
        plan.passes.push_back({accumulation, 1, 2, false});
    }
    else
    {
        const int ping[2] = {add(kWidth, kHeight), add(kWidth, kHeight)};
        plan.passes.push_back({0, ping[0], 1, false});
        // Six is even, so the last pass writes ping[0], the texture the composite reads. An odd
        // number of passes would end in ping[1].
        for (int j = 1; j <= 6; ++j)
            plan.passes.push_back({ping[(j - 1) % 2], ping[j % 2], 8, false});
        plan.passes.push_back({ping[0], 1, 2, false});
    }
    return plan;
}

void BM_PlainGlGlowEffect1080p(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    // Indexed by tap count; the slots of unused counts stay 0.
    GLuint programs[16] = {};
    for (int taps : {1, 2, 4, 7, 8, 15})
    {
        // GLSL wants the version line first, so it goes ahead of the taps constant that the
        // fragment text uses but does not declare.
        const std::string text = "#version 450\nconst int taps = " + std::to_string(taps) + ";\n" + kDirectFragment;
        programs[taps] = Bench::GlslProgram(kDirectVertex, text.c_str());
        if (!programs[taps])
            return state.SkipWithError("program did not link");
    }
    const Plan plan = PlanFor(state.range(0));
    const GLsizei count = GLsizei(plan.sizes.size());
    std::vector<GLuint> textures(count), framebuffers(count);
    glCreateTextures(GL_TEXTURE_2D, count, textures.data());
    glCreateFramebuffers(count, framebuffers.data());
    for (GLsizei i = 0; i < count; ++i)
    {
        glTextureStorage2D(textures[i], 1, GL_RGBA16F, plan.sizes[i].first, plan.sizes[i].second);
        glTextureParameteri(textures[i], GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        // Taps beyond the border then repeat the edge texel; GL's default wrap would fetch from
        // the opposite side.
        glTextureParameteri(textures[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(textures[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glNamedFramebufferTexture(framebuffers[i], GL_COLOR_ATTACHMENT0, textures[i], 0);
    }
    GLuint vertexArray;
    glCreateVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glDisable(GL_DEPTH_TEST);
    // The factors are set once; a pass only switches blending on or off.
    glBlendFunc(GL_ONE, GL_ONE);
    for (auto _ : state)
    {
        for (const Pass& pass : plan.passes)
        {
            const auto [w, h] = plan.sizes[pass.to];
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[pass.to]);
            glViewport(0, 0, GLsizei(w), GLsizei(h));
            glBindTextureUnit(0, textures[pass.from]);
            if (pass.add)
                glEnable(GL_BLEND);
            else
                glDisable(GL_BLEND);
            glUseProgram(programs[pass.taps]);
            // Both uniforms come from the target's size. The first maps pixel centres onto 0 to 1
            // whatever the source's size. The second makes a tap step one target pixel, so a pass
            // from 1920 into 960 wide steps two source texels.
            glUniform2f(1, 1.0f / float(w), 1.0f / float(h));
            glUniform2f(2, 1.0f / float(w), 1.0f / float(h));
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glFinish();
    }
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(count, framebuffers.data());
    glDeleteTextures(count, textures.data());
    for (GLuint program : programs)
        if (program)
            glDeleteProgram(program);
}
BENCHMARK(BM_PlainGlGlowEffect1080p)
    ->Arg(kGlow)
    ->Arg(kStreaks)
    ->Arg(kRadialBlur)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

} // namespace
