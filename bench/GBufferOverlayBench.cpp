// The G-buffer overlays at 1920 x 1080, one frame each: the grid into the
// G-buffer colour, Gradient 3D into the G-buffer colour, the outline and
// the image blit into the composition target. The engine side counts what
// the render-target cache holds after each frame and the blocks allocated
// from the third frame on: neither may grow. Beside it a plain GL program
// makes the same passes (full-screen triangles reading the layer's buffers,
// the blit's copy and quad) between targets made once, each pass alone and
// all four in a frame.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"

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
#include <utility>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

// Both halves size their targets, viewport and, on the plain side, the outline's clamp limits from
// these two constants, so changing them here keeps the two comparable. The benchmark names carry
// 1080p as plain text and would have to be changed by hand.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// One bit a pass, so a set of passes travels as a single int: kAllPasses is 1 + 2 + 4 + 8 = 15.
// The values also serve as benchmark arguments, so they show up in the reported names. A new pass
// needs the next free bit, a larger kAllPasses and a larger pass count where all passes run.
enum OverlayPass : int
{
    kGridPass = 1,
    kGradientPass = 2,
    kOutlinePass = 4,
    kBlitPass = 8,
    kAllPasses = 15,
};

// One layer with a G-buffer at 1080p and the four effects set as the
// plain GL side draws them; Frame runs the chosen passes and waits.
struct EngineOverlays
{
    // Dereferences the setup's render device at once, so the caller has to know that a device
    // exists before constructing this.
    explicit EngineOverlays(Bench::RenderDeviceSetup& setup)
        : device(*setup.renderDevice)
        , cache(*device.m_renderTargetCache)
    {
        manager.m_deferredRendering = true;
        ctx.m_renderManager = &manager;
        device.SetViewport(0, 0, kWidth, kHeight);
        // 4 x 4 texels of four floats make 64 values, all one: an opaque white image. The row
        // pitch given to Create is 4 texels of 16 bytes, 64 bytes.
        const std::vector<float> texels(size_t(4) * 4 * 4, 1.0f);
        image = Core::MakeRefAdopted(new D3D11::Texture);
        // A constructor has no return value, so the outcome is kept in imageLoaded for
        // RunEngineOverlays to test before the first frame.
        imageLoaded =
            image->Create(4, 4, 1, Format::R32G32B32A32_Float, false, texels.data(), 4 * 4 * sizeof(float));

        // These settings have to stay in step with the uniforms in PlainGlOverlays::Frame: the
        // outline's 1, 1 and 2 answer to its colour's alpha, object weight and line width, the
        // grid's 0.1 and 0.5 to its locations 4 and 5, the gradient's 10 and 1 to the outer range
        // and power. Change one side alone and the two halves no longer draw the same thing.
        outline.m_colourA.m_currentValue = 1.0f;
        outline.m_objectAmount.m_currentValue = 1.0f;
        outline.m_lineWidth.m_currentValue = 2.0f;
        grid.m_lineWidth.m_currentValue = 0.1f;
        grid.m_contrast.m_currentValue = 0.5f;
        gradient.m_worldMatrix.SetIdentity();
        gradient.m_outerRange.m_currentValue = 10.0f;
        gradient.m_falloffPower.m_currentValue = 1.0f;
        blit.m_imageTexture = image.Get();
        // The counterpart of the 0.5 in the plain side's world matrix, which halves the quad's
        // width.
        blit.m_scaleX.m_currentValue = 0.5f;
    }
    // The device and its cache belong to the shared setup and outlive this object, so the layer's
    // leases are given up and the context's state is cleared here, before another run uses the
    // same device. This happens in the body, while the manager, layer and effects are all still
    // alive.
    ~EngineOverlays()
    {
        manager.ResetFrame();
        layer.ReleaseTargets();
        layer.m_compositionBuffer.Reset();
        device.GetContext()->ClearState();
    }
    // The context points at this object's own manager, and the manager is handed the address of
    // its layer. A member-wise copy would go on pointing into the original.
    EngineOverlays(const EngineOverlays&) = delete;
    EngineOverlays& operator=(const EngineOverlays&) = delete;

    // Runs the passes whose bits are set, in the fixed order grid, gradient, outline, blit
    // whatever the mask, then does the bookkeeping for the cache and allocation counters. The
    // manager is reset before the layer is added because the same layer is added again every
    // frame.
    void Frame(int passes)
    {
        manager.ResetFrame();
        manager.AddRenderLayer(&layer);
        // Only empty slots are leased. The first frame fills all five, and later frames keep
        // whatever target a slot still holds, so a steady state can be reached and measured. The
        // effects run after this and after the depth lease below, when the layer is complete.
        for (D3D11::RenderTargetLease* slot : {&layer.m_compositionBuffer, &layer.m_colourTarget,
                                               &layer.m_normalTarget, &layer.m_bakedLightingTarget,
                                               &layer.m_worldPositionTarget})
            if (!*slot)
                *slot = cache.LeaseRenderTarget(kWidth, kHeight, Format::R16G16B16A16_Float, 1);
        if (!layer.m_depthStencil)
            layer.m_depthStencil = cache.LeaseDepthStencil(kWidth, kHeight, Format::D32_Float, 1);
        ctx.m_currentRenderLayer = &layer;
        if (passes & kGridPass)
            grid.Execute(ctx, &manager);
        if (passes & kGradientPass)
            gradient.ApplyGradient(ctx, &manager);
        if (passes & kOutlinePass)
            outline.Execute(ctx, &manager);
        if (passes & kBlitPass)
            blit.Execute(ctx, &manager);
        device.GetContext()->Flush();
        // Blocks until GL has finished the work, so the measured time includes the GPU's share.
        // Without it the loop would mostly time the submission of commands.
        glFinish();

        // From the third frame on the cache holds what it held then and
        // nothing more is allocated.
        ++frame;
        const int32_t entries = cache.m_renderTargets.GetCount();
        // The frame number has already been raised, so this baseline is taken at the end of the
        // second frame, and everything allocated during the third and later frames counts against
        // it.
        if (frame == 2)
            allocationsBeforeThird = Bench::HeapAllocationCount();
        // The third frame's entry count is the reference. Each later frame that differs from it
        // adds one to growth, in either direction and whatever the size of the difference: counts
        // of 9, 9, 11, 9 from the third frame on give a growth of 1.
        if (frame == 3)
            entriesAtThirdFrame = entries;
        else if (frame > 3 && entries != entriesAtThirdFrame)
            ++growth;
    }

    // Call it after the timed loop and while the targets are still leased. A run of fewer than
    // three frames reports zero allocations, since the baseline may not have been taken yet.
    void Report(benchmark::State& state, int32_t passCount) const
    {
        // Counted before the counters themselves allocate their entries.
        const double allocations =
            frame >= 3 ? double(Bench::HeapAllocationCount() - allocationsBeforeThird) : 0.0;
        state.counters["cache_targets"] = double(cache.m_renderTargets.GetCount());
        state.counters["frames_growing_after_3"] = double(growth);
        state.counters["allocations_from_3"] = allocations;
        // Items are passes, not frames: 100 iterations of all four passes count as 400 items,
        // which lets the rate be set beside the single-pass runs.
        state.SetItemsProcessed(state.iterations() * passCount);
    }

    // Must stay declared before cache: members are initialised in declaration order, and the cache
    // reference is read out of device.
    D3D11::RenderDevice& device;
    D3D11::RenderTargetCache& cache;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
    // Declared ahead of blit and therefore destroyed after it, so the texture reference held here
    // lasts as long as the effect that was given its pointer.
    Core::Ref<D3D11::Texture> image;
    bool imageLoaded = false;
    Fwd::OutlinePostProcessNode outline;
    Fwd::GridPostProcessNode grid;
    Fwd::Gradient3DPostProcessNode gradient;
    Fwd::ImageBlitPostProcess blit;

    // Counts the frames of this object, not of the whole process. Every benchmark run constructs a
    // new one, so the warm-up frames and both baselines start afresh.
    int64_t frame = 0;
    int32_t entriesAtThirdFrame = -1;
    int64_t growth = 0;
    int64_t allocationsBeforeThird = 0;
};

// The library may call a benchmark function several times while it settles on an iteration count,
// and each call builds its own EngineOverlays. Construction and destruction lie outside the timed
// loop, but the first frame's leases fall inside it. passCount has to equal the number of bits set
// in passes.
void RunEngineOverlays(benchmark::State& state, int passes, int32_t passCount)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    // Tested before EngineOverlays is built, because its constructor dereferences the render
    // device.
    if (!setup.device)
        return state.SkipWithError("no GL device");
    EngineOverlays overlays(setup);
    if (!overlays.imageLoaded)
        return state.SkipWithError("image did not load");
    for (auto _ : state)
        overlays.Frame(passes);
    // Has to come before overlays goes out of scope, as its destructor gives up the targets that
    // Report counts.
    overlays.Report(state, passCount);
}

void BM_GBufferOverlays1080p(benchmark::State& state)
{
    RunEngineOverlays(state, kAllPasses, 4);
}
// Wall time is used because the thread spends part of each frame waiting in glFinish, which CPU
// time need not show. It also decides when the three-second minimum is reached.
BENCHMARK(BM_GBufferOverlays1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// One pass a frame (1 grid, 2 Gradient 3D, 4 outline, 8 image blit), to set
// beside the plain GL pass.
void BM_GBufferOverlayPass1080p(benchmark::State& state)
{
    // The argument is a mask with a single bit set, hence the pass count of 1.
    RunEngineOverlays(state, int(state.range(0)), 1);
}
BENCHMARK(BM_GBufferOverlayPass1080p)
    ->Arg(kGridPass)
    ->Arg(kGradientPass)
    ->Arg(kOutlinePass)
    ->Arg(kBlitPass)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

// One triangle made from the vertex number alone, with no vertex buffer: vertices 0, 1 and 2 land
// on (-1, -1), (-1, 3) and (3, -1). The clip square lies wholly inside it, so each pixel is shaded
// once and there is no diagonal seam as with two triangles.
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

// The outline's pixel stage written directly: four neighbours clamped to
// the view tile, four weighted differences, the colour blended over the
// layer's image.
const char* const kDirectOutline = R"(#version 450
layout(binding = 0) uniform sampler2D inputBuffer;
layout(binding = 1) uniform sampler2D normalBuffer;
layout(binding = 2) uniform sampler2D depthBuffer;
layout(binding = 3) uniform sampler2D objectBuffer;
layout(location = 0) uniform vec4 outlineColour;
layout(location = 1) uniform vec4 amounts;
layout(location = 2) uniform vec2 thresholds;
layout(location = 3) uniform vec2 backProject;
layout(location = 4) uniform ivec3 image;
layout(location = 5) uniform int objectMask;
layout(location = 0) out vec4 colour;
float ObjectCode(ivec2 p) { return floor(abs(texelFetch(objectBuffer, p, 0).w) + 0.5); }
float MaterialIndex(ivec2 p) { return float(uint(max(texelFetch(normalBuffer, p, 0).w, 0.0))); }
vec3 SurfaceNormal(ivec2 p)
{
    vec3 n = texelFetch(normalBuffer, p, 0).xyz;
    float len = length(n);
    return len > 0.000001 ? n / len : vec3(0.0, 0.0, 1.0);
}
float LinearDepth(ivec2 p) { return backProject.y / (texelFetch(depthBuffer, p, 0).r - backProject.x); }
void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    int w = max(image.x, 1);
    int h = max(image.y, 1);
    int width = max(image.z, 1);
    int tile = pixel.x / w;
    int l = pixel.x - tile * w;
    int forward = (width >> 1) + (width & 1);
    int backward = width >> 1;
    int origin = tile * w;
    ivec2 r = ivec2(origin + min(l + forward, w - 1), pixel.y);
    ivec2 lf = ivec2(origin + max(l - backward, 0), pixel.y);
    ivec2 d = ivec2(origin + min(l, w - 1), min(pixel.y + forward, h - 1));
    ivec2 u = ivec2(origin + l, max(pixel.y - backward, 0));
    float normalDifference = max(1.0 - dot(SurfaceNormal(lf), SurfaceNormal(r)),
                                 1.0 - dot(SurfaceNormal(u), SurfaceNormal(d)));
    float normalEdge = clamp(max(normalDifference - thresholds.x, 0.0) * amounts.z, 0.0, 1.0);
    float materialEdge = clamp(max(abs(MaterialIndex(r) - MaterialIndex(lf)),
                                   abs(MaterialIndex(d) - MaterialIndex(u))) * amounts.x, 0.0, 1.0);
    float objectEdge = clamp(max(abs(ObjectCode(r) - ObjectCode(lf)), abs(ObjectCode(d) - ObjectCode(u))) *
                             amounts.y, 0.0, 1.0);
    float depthDifference = max(abs(LinearDepth(r) - LinearDepth(lf)), abs(LinearDepth(d) - LinearDepth(u)));
    float depthEdge = clamp(max(depthDifference - thresholds.y, 0.0) * amounts.w, 0.0, 1.0);
    float e = max(max(objectEdge, materialEdge), max(normalEdge, depthEdge)) * outlineColour.a;
    if (objectMask != -1)
    {
        int code = int(ObjectCode(pixel));
        if (code <= 0 || ((uint(objectMask) >> uint((code - 1) & 31)) & 1u) == 0u)
            e = 0.0;
    }
    vec4 a = texelFetch(inputBuffer, pixel, 0);
    colour = vec4(a.rgb + e * (outlineColour.rgb - a.rgb), a.a);
}
)";

// Gradient 3D's linear pixel stage written directly, with a position
// target and every blend mode behind a uniform.
const char* const kDirectGradient = R"(#version 450
layout(binding = 0) uniform sampler2D targetBuffer;
layout(binding = 1) uniform sampler2D positionBuffer;
layout(location = 0) uniform mat4 view;
layout(location = 4) uniform mat4 gradientTransform;
layout(location = 8) uniform vec3 ranges;
layout(location = 9) uniform vec4 colour0;
layout(location = 10) uniform vec4 colour1;
layout(location = 11) uniform ivec2 modes;
layout(location = 12) uniform float alpha;
layout(location = 0) out vec4 colour;
void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(targetBuffer, pixel, 0);
    vec3 p = texelFetch(positionBuffer, pixel, 0).xyz;
    vec4 v = view * vec4(p, 1.0);
    vec3 q = (gradientTransform * vec4(v.xyz, 1.0)).xyz;
    float d = abs(q.z);
    float t = pow(clamp((d - ranges.x) / (ranges.y - ranges.x), 0.0, 1.0), ranges.z);
    vec3 g = mix(colour0.rgb, colour1.rgb, t);
    vec3 rgb = c.rgb;
    if (modes.y != 0)
        rgb = pow(max(rgb, 0.0), vec3(1.0 / 2.2));
    vec3 result = rgb;
    if (modes.x == 0)
        result = rgb * mix(vec3(1.0), g, alpha);
    else if (modes.x == 1)
        result = rgb + g * alpha;
    else if (modes.x == 2)
        result = rgb - g * alpha;
    else if (modes.x == 3)
        result = max(rgb, g * alpha);
    else if (modes.x == 4)
        result = rgb + alpha * (min(g, rgb) - rgb);
    if (modes.y != 0)
        result = pow(max(result, 0.0), vec3(2.2));
    colour = vec4(result, c.a);
}
)";

// The image blit's quad: corners through the world matrix, the texture
// coordinate through the UV scale and offset.
const char* const kDirectBlitVertex = R"(#version 450
layout(location = 0) uniform mat4 world;
layout(location = 4) uniform vec4 uvScaleOffset;
layout(location = 0) out vec2 uv;
void main()
{
    vec2 corner = vec2((gl_VertexID & 1) != 0 ? 1.0 : -1.0, (gl_VertexID & 2) != 0 ? 1.0 : -1.0);
    gl_Position = vec4((world * vec4(corner, 0.0, 1.0)).xy, 0.0, 1.0);
    uv = vec2(corner.x * 0.5 + 0.5, -corner.y * 0.5 + 0.5) * uvScaleOffset.xy + uvScaleOffset.zw;
}
)";

// The crop holds left, right, top and bottom in that order, so x pairs with y and z with w. A
// pixel of the quad outside the crop is not discarded: its image colour becomes zero and is still
// blended, so at a blend amount of 1 it writes zero rather than the picture below.
const char* const kDirectBlitFragment = R"(#version 450
layout(binding = 0) uniform sampler2D originalBuffer;
layout(binding = 1) uniform sampler2D imageTexture;
layout(location = 5) uniform vec4 crop;
layout(location = 6) uniform vec4 blendAmount;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main()
{
    vec4 a = texelFetch(originalBuffer, ivec2(gl_FragCoord.xy), 0);
    vec4 b = textureLod(imageTexture, uv, 0.0);
    if (uv.x < crop.x || uv.y < crop.z || uv.x > crop.y || uv.y > crop.w)
        b = vec4(0.0);
    colour = a + blendAmount * (b - a);
}
)";

// The layer's targets made once, the four programs, and the passes: the
// grid and Gradient 3D turn about between two colour targets, the outline
// and the blit between two composition targets, as the engine's cache
// hands out a fresh target for every pass.
struct PlainGlOverlays
{
    // Opens the context first, since every later call needs one. It may return false halfway,
    // leaving the remaining names at zero; the destructor copes with that because GL ignores zero
    // in its delete calls.
    bool Open()
    {
        if (!direct.Open())
            return false;
        grid = Bench::GlslProgram(kDirectVertex, kDirectFragment);
        gradient = Bench::GlslProgram(kDirectVertex, kDirectGradient);
        outline = Bench::GlslProgram(kDirectVertex, kDirectOutline);
        blit = Bench::GlslProgram(kDirectBlitVertex, kDirectBlitFragment);
        if (!grid || !gradient || !outline || !blit)
            return false;
        // All seven share one size and format, which is what lets the A and B targets trade places
        // and lets the blit copy one composition target straight into the other.
        glCreateTextures(GL_TEXTURE_2D, kTargets, targets);
        for (GLuint texture : targets)
            glTextureStorage2D(texture, 1, GL_RGBA16F, kWidth, kHeight);
        // Attached to no framebuffer: the outline reads it as an ordinary texture, and no pass
        // here tests or writes depth.
        glCreateTextures(GL_TEXTURE_2D, 1, &depth);
        glTextureStorage2D(depth, 1, GL_DEPTH_COMPONENT32F, kWidth, kHeight);
        const std::vector<float> texels(size_t(4) * 4 * 4, 1.0f);
        glCreateTextures(GL_TEXTURE_2D, 1, &image);
        glTextureStorage2D(image, 1, GL_RGBA32F, 4, 4);
        glTextureSubImage2D(image, 0, 0, 0, 4, 4, GL_RGBA, GL_FLOAT, texels.data());
        glCreateSamplers(1, &imageSampler);
        // The blit's shader samples at level 0, which GL treats as magnification, so the linear
        // magnification filter below is the one that applies.
        glSamplerParameteri(imageSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        glSamplerParameteri(imageSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(imageSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(imageSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Framebuffer i renders into target i. Frame relies on this pairing, so whenever two
        // targets are swapped their framebuffers must be swapped with them.
        glCreateFramebuffers(kTargets, framebuffers);
        for (int i = 0; i < kTargets; ++i)
            glNamedFramebufferTexture(framebuffers[i], GL_COLOR_ATTACHMENT0, targets[i], 0);
        // Holds no attributes, as the vertex shaders work from gl_VertexID, but a core profile
        // refuses to draw without a bound vertex array.
        glCreateVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        // The viewport, vertex array and switches below are set once, because Frame changes none
        // of them. Blending stays off since each shader reads the old picture and mixes it in
        // itself.
        glViewport(0, 0, kWidth, kHeight);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        // The full-screen triangle winds clockwise, so culling back faces under GL's default
        // winding would drop it.
        glDisable(GL_CULL_FACE);
        return true;
    }
    // The context is a member and is destroyed after this body, so it still exists while the
    // objects are deleted. If it never opened there is nothing to delete and no GL call may be
    // made.
    ~PlainGlOverlays()
    {
        if (!direct.context)
            return;
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteFramebuffers(kTargets, framebuffers);
        glDeleteSamplers(1, &imageSampler);
        glDeleteTextures(1, &image);
        glDeleteTextures(1, &depth);
        glDeleteTextures(kTargets, targets);
        for (GLuint program : {grid, gradient, outline, blit})
            glDeleteProgram(program);
    }

    // Each pass reads the A target of its pair, writes B and then swaps, so A names the newest
    // picture for the next pass. With grid and gradient both on, the grid goes from the first
    // texture to the second and the gradient back again; with one of them alone, the direction
    // alternates from frame to frame.
    void Frame(int passes)
    {
        static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        if (passes & kGridPass)
        {
            // Drawing into the very texture being sampled is a feedback loop with undefined
            // results, which is why source and destination are separate targets.
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[kColourB]);
            glUseProgram(grid);
            glBindTextureUnit(0, targets[kColourA]);
            glBindTextureUnit(1, targets[kPosition]);
            // A mat4 takes four consecutive locations, 0 to 3 here, so the line width starts at 4.
            // With the identity, one grid cell is one unit of position.
            glUniformMatrix4fv(0, 1, GL_FALSE, identity);
            // In the shader q runs from 0 at a cell's middle to 1 at its border. At width 0.1 the
            // mask is (0.9 - q) x 100, clamped: 1 up to q = 0.89, 0.5 at 0.895 and 0 from 0.9 on.
            // The contrast of 0.5 turns that into a factor between 1 and 0.5, so lines darken the
            // picture by half.
            glUniform1f(4, 0.1f);
            glUniform1f(5, 0.5f);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            // Texture and framebuffer trade places together. Swapping only one would leave
            // framebuffers[kColourB] attached to the texture that is about to be read.
            std::swap(targets[kColourA], targets[kColourB]);
            std::swap(framebuffers[kColourA], framebuffers[kColourB]);
        }
        if (passes & kGradientPass)
        {
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[kColourB]);
            glUseProgram(gradient);
            glBindTextureUnit(0, targets[kColourA]);
            glBindTextureUnit(1, targets[kPosition]);
            glUniformMatrix4fv(0, 1, GL_FALSE, identity);
            glUniformMatrix4fv(4, 1, GL_FALSE, identity);
            // Inner range, outer range and power. A pixel whose transformed z is 4 gets t = (4 -
            // 0) / (10 - 0) = 0.4, and between black and white that is a grey of 0.4.
            glUniform3f(8, 0.0f, 10.0f, 1.0f);
            glUniform4f(9, 0.0f, 0.0f, 0.0f, 1.0f);
            glUniform4f(10, 1.0f, 1.0f, 1.0f, 1.0f);
            // Blend mode 0 multiplies, and the second zero skips the gamma conversion both ways.
            // With alpha at 1, the grey of 0.4 leaves 0.4 of the colour.
            glUniform2i(11, 0, 0);
            glUniform1f(12, 1.0f);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            std::swap(targets[kColourA], targets[kColourB]);
            std::swap(framebuffers[kColourA], framebuffers[kColourB]);
        }
        if (passes & kOutlinePass)
        {
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[kCompositionB]);
            glUseProgram(outline);
            glBindTextureUnit(0, targets[kCompositionA]);
            glBindTextureUnit(1, targets[kNormal]);
            glBindTextureUnit(2, depth);
            glBindTextureUnit(3, targets[kObjectCodes]);
            glUniform4f(0, 0.0f, 0.0f, 0.0f, 1.0f);
            // Weights for material, object, normal and depth edges, in that order. Only object
            // edges can show, but the shader still contains the fetches and sums for the other
            // three.
            glUniform4f(1, 0.0f, 1.0f, 0.0f, 0.0f);
            glUniform2f(2, 0.0f, 0.0f);
            // Linear depth becomes 1 / (depth + 1). For depths from 0 to 1 the divisor runs from 1
            // to 2, which avoids an infinity that the zero depth weight would turn into a NaN.
            glUniform2f(3, -1.0f, 1.0f);
            // The tile is as wide as the target, so the whole picture is tile 0 and neighbours
            // clamp at its edges. A line width of 2 steps 1 pixel forward and 1 back; a width of 3
            // would step 2 forward and 1 back.
            glUniform3i(4, int(kWidth), int(kHeight), 2);
            // The value -1 switches the object mask off. Any other value keeps edges only where
            // the bit for the pixel's object code is set.
            glUniform1i(5, -1);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            std::swap(targets[kCompositionA], targets[kCompositionB]);
            std::swap(framebuffers[kCompositionA], framebuffers[kCompositionB]);
        }
        if (passes & kBlitPass)
        {
            // The quad covers part of the target: the rest keeps the
            // picture below, copied first.
            glCopyImageSubData(targets[kCompositionA], GL_TEXTURE_2D, 0, 0, 0, 0, targets[kCompositionB],
                               GL_TEXTURE_2D, 0, 0, 0, 0, kWidth, kHeight, 1);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[kCompositionB]);
            glUseProgram(blit);
            glBindTextureUnit(0, targets[kCompositionA]);
            glBindTextureUnit(1, image);
            glBindSampler(1, imageSampler);
            // Halving x puts the quad between -0.5 and 0.5 in clip space: columns 480 to 1440 of
            // 1920 at full height. The columns outside come from the copy above.
            const float world[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            glUniformMatrix4fv(0, 1, GL_FALSE, world);
            glUniform4f(4, 1.0f, 1.0f, 0.0f, 0.0f);
            // Left 0, right 1, top 0, bottom 1: the whole image passes the crop.
            glUniform4f(5, 0.0f, 1.0f, 0.0f, 1.0f);
            // At 1 in every channel, a + 1 x (b - a) is the image itself, so the quad replaces the
            // picture beneath it.
            glUniform4f(6, 1.0f, 1.0f, 1.0f, 1.0f);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            // A bound sampler overrides the parameters of whatever texture sits on its unit, and
            // the other passes put their position and normal targets on unit 1.
            glBindSampler(1, 0);
            std::swap(targets[kCompositionA], targets[kCompositionB]);
            std::swap(framebuffers[kCompositionA], framebuffers[kCompositionB]);
        }
        glFinish();
    }

    // Indices into both targets and framebuffers. The A and B names are roles that move between
    // textures as passes swap them, while the last three are inputs that no pass draws into.
    // kTargets must stay last, as it gives the arrays their length.
    enum : int
    {
        kColourA,
        kColourB,
        kCompositionA,
        kCompositionB,
        kNormal,
        kObjectCodes,
        kPosition,
        kTargets
    };
    Bench::DirectContext direct;
    GLuint grid = 0, gradient = 0, outline = 0, blit = 0;
    GLuint targets[kTargets] = {};
    GLuint framebuffers[kTargets] = {};
    GLuint depth = 0, image = 0, imageSampler = 0, vertexArray = 0;
};

// The plain counterpart of RunEngineOverlays, with the same masks and pass counts. Each call opens
// a context and compiles the programs anew, outside the timed loop.
void RunPlainGlOverlays(benchmark::State& state, int passes, int32_t passCount)
{
    PlainGlOverlays plain;
    // Returning here still runs the destructor, which clears up whatever part of Open succeeded.
    if (!plain.Open())
        return state.SkipWithError("no GL context or a program did not link");
    for (auto _ : state)
        plain.Frame(passes);
    state.SetItemsProcessed(state.iterations() * passCount);
}

void BM_PlainGlGBufferOverlays1080p(benchmark::State& state)
{
    RunPlainGlOverlays(state, kAllPasses, 4);
}
BENCHMARK(BM_PlainGlGBufferOverlays1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_PlainGlOverlayPass1080p(benchmark::State& state)
{
    RunPlainGlOverlays(state, int(state.range(0)), 1);
}
// The arguments, minimum time and clock repeat those of BM_GBufferOverlayPass1080p, so results
// with the same argument can be compared directly.
BENCHMARK(BM_PlainGlOverlayPass1080p)
    ->Arg(kGridPass)
    ->Arg(kGradientPass)
    ->Arg(kOutlinePass)
    ->Arg(kBlitPass)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

} // namespace
