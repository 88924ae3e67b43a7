// A video chain on 1920 x 1080 per frame: a source that fills its image and
// eight nodes below it in a line (copy, blend, pyramid, three times over but
// the last pyramid), the last one with a requested output and its mip chain,
// beside a plain GL program making the same draws on targets made once. The
// engine side counts, from the third frame on, frames in which the
// render-target cache grew and heap blocks taken.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

// Times one video frame through two implementations of the same chain, so the engine's cost can be
// read against bare GL. On the engine side the nodes are linked parent to child, and one Update on
// the source sends a render target down the line; targets come from the shared cache and have to
// be unlocked again before later frames can reuse them. The GL side walks the same step list over
// textures allocated before timing. Both end a frame with glFinish, so the times include the GPU's
// work.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int32_t kEndTime = 1000000;

enum class ChainStep
{
    Copy,
    Blend,
    Pyramid
};
// Both benchmarks walk this list, so a change here alters the two sides alike. The GL side sizes
// its image array from it, and the engine side needs at least one entry because it takes
// steps.back().
constexpr ChainStep kSteps[] = {ChainStep::Copy, ChainStep::Blend,   ChainStep::Pyramid, ChainStep::Copy,
                                ChainStep::Blend, ChainStep::Pyramid, ChainStep::Copy,    ChainStep::Blend};

class BenchSourceNode : public Fwd::VideoProcessingBaseNode
{
public:
    BenchSourceNode() { SetEndTime(kEndTime); }
    void Process(Fwd::RenderContext& ctx, D3D11::RenderTarget*& out, D3D11::RenderTarget*) override
    {
        // A null result from the cache is passed on as a null out, and the clear is skipped.
        out = ctx.Services()->Cache()->GetRenderTarget(kWidth, kHeight, Format::R8G8B8A8_Unorm, 1);
        if (out)
            out->Clear(0.2f, 0.4f, 0.6f, 1.0f);
    }
};

class BenchStepNode : public Fwd::VideoProcessingBaseNode
{
public:
    explicit BenchStepNode(ChainStep step) : m_step(step) { SetEndTime(kEndTime); }
    void Process(Fwd::RenderContext& ctx, D3D11::RenderTarget*& out, D3D11::RenderTarget* in) override
    {
        // Without an input there is nothing to draw from; out is left as the caller set it.
        if (!in)
            return;
        D3D11::Texture* input = in->m_texture.Get();
        D3D11::RenderTargetCache& cache = *ctx.Services()->Cache();
        switch (m_step)
        {
        case ChainStep::Copy:
            out = m_visionUtils.CopyTexture(input, ctx);
            break;
        case ChainStep::Blend:
            // Overlay of the input over a copy of itself.
            out = m_visionUtils.CopyTexture(input, ctx);
            // The blend target is the fresh copy, not the input, so the input can be sampled while
            // the target is written.
            m_visionUtils.Blend(out, input, ctx, 5, Core::Colour(1, 1, 1, 1), 0);
            break;
        case ChainStep::Pyramid:
            // If the downsample yields nothing, out keeps its old value and there is no entry to
            // unlock.
            if (D3D11::RenderTarget* half = m_visionUtils.PyrDownsample(input, ctx, 0))
            {
                out = m_visionUtils.PyrUpsample(half->m_texture.Get(), ctx);
                // The half image is unlocked only after the upsample has read it. Unlocked
                // earlier, it could be handed out again as a target while still needed as input.
                // The upsampled result stays locked for the caller.
                cache.UnlockEntry(cache.m_renderTargets, half);
            }
            break;
        }
    }
    ChainStep m_step;
};

void BM_VideoChain1080(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    // The context keeps a raw pointer to the manager, so the manager has to outlive the last
    // Update.
    auto manager = std::make_unique<Fwd::RenderManager>();
    Fwd::RenderContext ctx;
    ctx.m_renderManager = manager.get();
    ctx.m_timeStep = 0.04f;
    auto source = std::make_unique<BenchSourceNode>();
    std::vector<std::unique_ptr<BenchStepNode>> steps;
    Fwd::VideoProcessingBaseNode* parent = source.get();
    for (ChainStep step : kSteps)
    {
        // The vector owns the nodes, while the chain links them by raw pointer. Growing the vector
        // moves the unique_ptrs but not the nodes, so the links and the parent pointer stay valid.
        steps.push_back(std::make_unique<BenchStepNode>(step));
        parent->AddChild(steps.back().get());
        parent = steps.back().get();
    }
    Fwd::VideoProcessingBaseNode& last = *steps.back();
    last.m_outputNeeded = 1;

    int64_t frame = 0;
    int32_t entriesAtThirdFrame = -1;
    int64_t growth = 0;
    int64_t blocksAtThirdFrame = 0;
    int64_t mipFailures = 0;
    for (auto _ : state)
    {
        D3D11::RenderTarget* colour = nullptr;
        D3D11::RenderTarget* secondary = nullptr;
        source->Update(ctx, colour, secondary, nullptr, nullptr);
        // The result of the chain goes back to the cache here, so the next frame can take the
        // entry again instead of adding one.
        if (colour)
            cache.UnlockEntry(cache.m_renderTargets, colour);
        mipFailures += last.GenerateOutputMips() ? 0 : 1;
        device.GetContext()->Flush();
        // Waits until the GPU has finished; otherwise the timing would cover little more than
        // recording the commands.
        glFinish();
        ++frame;
        const int32_t entries = cache.m_renderTargets.GetCount() + cache.m_textures.GetCount();
        // The first frames fill the cache, so the baseline is taken at the end of the third. Later
        // frames are compared with that baseline, not with the frame before: one extra entry that
        // appears in frame 5 and stays is counted in frame 5 and again in each frame after it.
        if (frame == 3)
        {
            entriesAtThirdFrame = entries;
            blocksAtThirdFrame = Bench::HeapAllocationCount();
        }
        else if (frame > 3 && entries != entriesAtThirdFrame)
            ++growth;
    }
    // Read before the counters are set: setting them allocates.
    const int64_t blocksAfterThird = frame > 3 ? Bench::HeapAllocationCount() - blocksAtThirdFrame : 0;
    state.counters["frames_growing_after_3"] = double(growth);
    state.counters["heap_blocks_after_3"] = double(blocksAfterThird);
    state.counters["mip_failures"] = double(mipFailures);
    // Teardown runs in order: bindings are dropped first, then the children are unlinked from the
    // source downwards while both ends of each link still exist.
    device.GetContext()->ClearState();
    source->RemoveChild(steps.front().get());
    for (size_t i = 1; i < steps.size(); ++i)
        steps[i - 1]->RemoveChild(steps[i].get());
    // Has to come before steps.clear(), because last refers to a node that the vector owns.
    last.ResetState();
    steps.clear();
    source.reset();
    manager.reset();
    // Comes after the nodes are gone, so that targets unlocked by then do not stay in the cache
    // the other benchmarks share.
    cache.ReleaseUnlocked();
}
// Wall-clock time is used because the thread spends part of the frame waiting in glFinish, which
// CPU time could leave out.
BENCHMARK(BM_VideoChain1080)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// One triangle covers the screen without a vertex buffer: vertices 0, 1 and 2 land on (-1,-1),
// (3,-1) and (-1,3). At the right screen edge p.x is 1, so uv.x is 1 * 0.5 + 0.5 = 1.
const char* const kDirectVertex = R"(#version 450
layout(location = 0) out vec2 uv;
void main()
{
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    uv = p * 0.5 + 0.5;
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

const char* const kDirectCopy = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;
void main() { result = texture(image, uv); }
)";

// The base decides the branch per channel. With image and base both 0.4 the result is 2 * 0.4 *
// 0.4 = 0.32; with both 0.6 it is 1 - 2 * 0.4 * 0.4 = 0.68. Alpha comes from the base alone.
const char* const kDirectOverlay = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(binding = 1) uniform sampler2D base;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;
void main()
{
    vec4 a = texture(image, uv);
    vec4 b = texture(base, uv);
    vec3 o = mix(2.0 * a.rgb * b.rgb, 1.0 - 2.0 * (1.0 - a.rgb) * (1.0 - b.rgb), step(0.5, b.rgb));
    result = vec4(clamp(o, 0.0, 1.0), b.a);
}
)";

// A 3 x 3 tent filter with weights 1 2 1, 2 4 2, 1 2 1, whose sum is the divisor 16. Output column
// 5 is centred on input column 10 and reads 9 to 11; column 0 would read -1, which the clamp turns
// into 0.
const char* const kDirectDown = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 result;
void main()
{
    ivec2 size = textureSize(image, 0);
    ivec2 c = ivec2(gl_FragCoord.xy) * 2;
    vec4 sum = vec4(0.0);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            sum += texelFetch(image, clamp(c + ivec2(dx, dy), ivec2(0), size - 1), 0) *
                   float((2 - abs(dx)) * (2 - abs(dy)));
    result = sum / 16.0;
}
)";

// Holds plain GL names without a destructor, so copies share the same objects and Free has to be
// called once per image while the context is still current.
struct DirectImage
{
    GLuint texture = 0;
    GLuint framebuffer = 0;
    GLsizei width = 0, height = 0;
    void Make(GLsizei w, GLsizei h, GLsizei levels = 1)
    {
        width = w;
        height = h;
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, levels, GL_RGBA8, w, h);
        // Linear filtering also does the pyramid's upsampling: drawing the half image with the
        // copy program interpolates between its texels.
        glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        glTextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
    }
    void Bind() const
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width, height);
    }
    void Free()
    {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
};

void BM_PlainGlVideoChain1080(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const GLuint copy = Bench::GlslProgram(kDirectVertex, kDirectCopy);
    const GLuint overlay = Bench::GlslProgram(kDirectVertex, kDirectOverlay);
    const GLuint down = Bench::GlslProgram(kDirectVertex, kDirectDown);
    if (!copy || !overlay || !down)
        return state.SkipWithError("a program did not link");
    // One image per step (two for a blend and a pyramid), the persistent
    // copy and its mip chain.
    std::vector<DirectImage> images(1 + std::size(kSteps) * 2);
    for (DirectImage& image : images)
        image.Make(kWidth, kHeight);
    DirectImage half;
    half.Make(kWidth / 2, kHeight / 2);
    DirectImage kept;
    kept.Make(kWidth, kHeight);
    DirectImage mips;
    // Nine levels run from 1920 x 1080 down to 7 x 4, since 1920 >> 8 is 7 and 1080 >> 8 is 4.
    mips.Make(kWidth, kHeight, 9);
    GLuint vertexArray = 0;
    // A core profile needs a bound vertex array for a draw, even when the shader reads no
    // attributes.
    glCreateVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    // A second of 0 leaves texture unit 1 alone, which suits the programs that sample only unit 0.
    auto pass = [&](GLuint program, const DirectImage& target, GLuint input, GLuint second = 0) {
        target.Bind();
        glUseProgram(program);
        glBindTextureUnit(0, input);
        if (second)
            glBindTextureUnit(1, second);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    };
    const GLfloat clear[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    for (auto _ : state)
    {
        images[0].Bind();
        glClearBufferfv(GL_COLOR, 0, clear);
        size_t current = 0;
        // Index of the first image not yet written in this frame. The list above ends with current
        // at 11 and next at 12, within the 17 images allocated.
        size_t next = 1;
        for (ChainStep step : kSteps)
        {
            const GLuint input = images[current].texture;
            switch (step)
            {
            case ChainStep::Copy:
                pass(copy, images[next], input);
                current = next++;
                break;
            case ChainStep::Blend:
                pass(copy, images[next], input);
                // The input is the overlay's image and the copy its base. The result needs a third
                // image, because a texture must not be sampled while it is the draw target.
                pass(overlay, images[next + 1], input, images[next].texture);
                current = next + 1;
                next += 2;
                break;
            case ChainStep::Pyramid:
                // One half image serves both pyramids, as the following pass has consumed it
                // before the next pyramid draws.
                pass(down, half, input);
                pass(copy, images[next], half.texture);
                current = next++;
                break;
            }
        }
        glCopyImageSubData(images[current].texture, GL_TEXTURE_2D, 0, 0, 0, 0, kept.texture, GL_TEXTURE_2D, 0, 0,
                           0, 0, kWidth, kHeight, 1);
        glCopyImageSubData(kept.texture, GL_TEXTURE_2D, 0, 0, 0, 0, mips.texture, GL_TEXTURE_2D, 0, 0, 0, 0,
                           kWidth, kHeight, 1);
        // Rebuilds levels 1 to 8 from level 0, which the copy above has just replaced.
        glGenerateTextureMipmap(mips.texture);
        glFinish();
    }
    glDeleteVertexArrays(1, &vertexArray);
    for (DirectImage& image : images)
        image.Free();
    half.Free();
    kept.Free();
    mips.Free();
    glDeleteProgram(copy);
    glDeleteProgram(overlay);
    glDeleteProgram(down);
}
BENCHMARK(BM_PlainGlVideoChain1080)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
