// The stylisation effects at 1920 x 1080, one layer per frame each:
// halftone (four screens of 240-point-wide grids through the geometry
// stage, then the composite), the procedural dot matrix and the cross
// hatch. The engine side counts what the render-target cache holds after
// each frame: from the third frame on it must neither grow nor hold more
// than the layer's one target locked. Beside them, plain GL programs make
// the same passes on targets made once: the halftone's four point draws
// through a geometry stage and its composite, the dot matrix's and the
// cross hatch's single pass.
#include "BenchRenderDevice.h"
#include "CacheLocks.h"
#include "DirectGl.h"

#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Stylisation/CrossHatchPostProcess.h"
#include "Fwd/PostProcess/Stylisation/DotMatrixPostProcess.h"
#include "Fwd/PostProcess/Stylisation/HalftonePostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

// The engine and plain GL sides both take their target size from here; the halftone's points
// across are derived from the width as well.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// Rendering evaluates every envelope at the frame's time, so a setting lives
// in the envelope's value: a current value written alone is overwritten by
// the constructor's default before the effect reads it (a "Max Point Size"
// of 0 counts as 1 and draws 64 times the points).
void SetConstant(Scenegraph::Envelope& envelope, float value)
{
    envelope.SetValue(value);
    // Written as well so that code reading the current value before the first evaluation sees the
    // same number.
    envelope.m_currentValue = value;
}

// Builds the effect for a benchmark argument; any value other than 0 or 1 yields the cross hatch.
// The settings are repeated as literals in the plain GL benchmarks (point size 8 and scale 1, 128
// rows, hatch scale 10 and rate 1), so a change here needs the same change there.
std::unique_ptr<Fwd::BasePostProcessNode> MakeEffect(int64_t which)
{
    if (which == 0)
    {
        auto halftone = std::make_unique<Fwd::HalftonePostProcess>();
        SetConstant(halftone->m_maxPointSize, 8.0f);
        SetConstant(halftone->m_pointScale, 1.0f);
        return halftone;
    }
    if (which == 1)
    {
        auto dots = std::make_unique<Fwd::DotMatrixPostProcess>();
        SetConstant(dots->m_resolution, 128.0f);
        dots->m_mode = 3;
        return dots;
    }
    auto hatch = std::make_unique<Fwd::CrossHatchPostProcess>();
    SetConstant(hatch->m_hatchTextureScale, 10.0f);
    SetConstant(hatch->m_animationRate, 1.0f);
    return hatch;
}

// Drives an effect through the render manager as a scene frame would: reset, add the layer, set
// the time, let the effect render itself, then run the ordinary post-processing stage. The cache
// is inspected after the GPU has finished, and the findings are reported as counters, so growth
// shows up in the output and does not stop the run.
void BM_Stylisation1080p(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    ctx.m_renderManager = &manager;
    Fwd::RenderLayer layer;
    std::unique_ptr<Fwd::BasePostProcessNode> effect = MakeEffect(state.range(0));
    effect->m_endTime = 1000000;

    int64_t frame = 0;
    int32_t entriesAtThirdFrame = -1;
    int64_t growth = 0;
    int64_t overLocked = 0;
    for (auto _ : state)
    {
        manager.ResetFrame();
        manager.AddRenderLayer(&layer);
        // A target is leased and filled only when the layer holds none. While the layer keeps its
        // buffer, the fill is not repeated, so the frame's input is whatever the previous frame
        // left in it.
        if (!layer.m_compositionBuffer)
        {
            layer.m_compositionBuffer = cache.LeaseRenderTarget(kWidth, kHeight, Format::R16G16B16A16_Float, 1);
            layer.m_compositionBuffer->Clear(0.6f, 0.4f, 0.2f, 1.0f);
        }
        ctx.m_currentRenderLayer = &layer;
        // Advances time by a sixtieth of a second per frame, so frame 30 runs at 0.5. Deriving it
        // from the frame number keeps the animation independent of how fast the machine renders.
        ctx.m_sceneTime = ctx.m_time = float(frame) / 60.0f;
        effect->RenderSelf(nullptr, ctx, &manager);
        manager.RenderPostProcessing(ctx, Fwd::PostProcessEntry::kStageOrdinary);
        device.GetContext()->Flush();
        glFinish();
        ++frame;
        const int32_t entries = cache.m_renderTargets.GetCount();
        // The third frame's count is the baseline for all later ones; a count that differs in
        // either direction adds one per frame.
        if (frame == 3)
            entriesAtThirdFrame = entries;
        else if (frame > 3 && entries != entriesAtThirdFrame)
            ++growth;
        // The one lock expected is the layer's own composition buffer. Checked from the first
        // frame on, and a count of zero is recorded as well as a count above one.
        if (Bench::LockedCacheEntries(cache.m_renderTargets) != 1)
            ++overLocked;
    }
    state.counters["cache_targets"] = double(cache.m_renderTargets.GetCount());
    // The cast yields null for the other two effects, so the points counter appears only in the
    // halftone's results. The cell size is read back from the effect, so the counter follows the
    // setting actually in use.
    if (auto* halftone = dynamic_cast<Fwd::HalftonePostProcess*>(effect.get()))
    {
        const uint32_t cell = Fwd::HalftonePostProcess::CellSize(halftone->m_maxPointSize.m_currentValue);
        state.counters["points_per_screen"] =
            double(Fwd::HalftonePostProcess::PointsPerScreen(Fwd::HalftonePostProcess::PointsAcross(kWidth, cell)));
    }
    state.counters["frames_growing_after_3"] = double(growth);
    state.counters["frames_not_one_locked"] = double(overLocked);
    state.SetItemsProcessed(state.iterations());
    // The manager was given the address of a local layer that is destroyed before it, so its frame
    // is reset while the layer still exists.
    manager.ResetFrame();
    // Returns the lease to the cache. A later run on the same cache expects exactly one locked
    // entry, and a lease kept here would be counted against it.
    layer.m_compositionBuffer.Reset();
    device.GetContext()->ClearState();
    effect.reset();
}
// 0: halftone, 1: dot matrix, 2: cross hatch.
BENCHMARK(BM_Stylisation1080p)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The shared blend of the effects' results over the input, as the engine's
// effects apply it.
const char* const kBlendFunctions = R"(
layout(location = 5) uniform vec4 blendAmount;
layout(location = 6) uniform int modeColour;
layout(location = 7) uniform int modeAlpha;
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
vec4 PostBlend(vec4 a, vec4 b)
{
    return vec4(Blend(a.x, b.x, blendAmount.x, modeColour), Blend(a.y, b.y, blendAmount.y, modeColour),
                Blend(a.z, b.z, blendAmount.z, modeColour), Blend(a.w, b.w, blendAmount.w, modeAlpha));
}
)";

// Makes one triangle from the vertex number alone, with corners (-1,-1), (-1,3) and (3,-1). It
// covers the whole viewport without the diagonal seam of two triangles. The y of uv is flipped, so
// clip position (-1,1) maps to (0,0).
const char* const kDirectVertex = R"(#version 450
layout(location = 0) out vec2 uv;
void main()
{
    vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
    uv = vec2(0.5 * p.x + 0.5, 0.5 - 0.5 * p.y);
}
)";

// The procedural dots in "Colour and Scale" mode, written directly, with
// the shared blend over the input texel.
const char* const kDirectDots = R"(#version 450
layout(binding = 0) uniform sampler2D inputBuffer;
layout(location = 0) uniform vec2 size;
layout(location = 1) uniform float rows;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
BLEND_FUNCTIONS
void main()
{
    vec2 grid = vec2(rows * size.x / size.y, rows);
    vec2 f = uv * grid;
    vec2 k = floor(f);
    vec4 s = textureLod(inputBuffer, (k + 0.5) / grid, 0.0);
    float l = (s.r + s.g + s.b) / 3.0;
    float z = clamp(l, 1e-5, 1.0);
    vec2 p = (fract(f) - 0.5) / z;
    vec2 step = grid / (z * size);
    float e = max(step.x, step.y);
    float m = 1.0 - clamp((length(p) + 1.41421356 * e - 0.45) / (1.41421356 * e), 0.0, 1.0);
    colour = PostBlend(texelFetch(inputBuffer, ivec2(gl_FragCoord.xy), 0), vec4(m * s.rgb, s.a));
}
)";

// The hatching written directly, the hatch strip unbound as in the engine
// run.
const char* const kDirectHatch = R"(#version 450
layout(binding = 0) uniform sampler2D inputBuffer;
layout(binding = 1) uniform sampler2D hatchTexture;
layout(location = 0) uniform float t;
layout(location = 1) uniform float scale;
layout(location = 2) uniform vec2 offset;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
BLEND_FUNCTIONS
float H(int n)
{
    uint m = (uint(n) << 13) ^ uint(n);
    return float((m * (m * m * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu);
}
float N(vec3 x)
{
    vec3 c = floor(x); vec3 f = x - c; vec3 s = f * f * (3.0 - 2.0 * f);
    ivec3 i = ivec3(c);
    int n = i.x + 57 * i.y + 113 * i.z;
    float a = mix(mix(H(n), H(n + 1), s.x), mix(H(n + 57), H(n + 58), s.x), s.y);
    float b = mix(mix(H(n + 113), H(n + 114), s.x), mix(H(n + 170), H(n + 171), s.x), s.y);
    return 1.0 - mix(a, b, s.z) * 9.31322575e-10;
}
float O(vec2 p, float z)
{
    return abs(N(vec3(p, z))) + 0.5 * abs(N(vec3(2.0 * p, 2.0 * z))) + 0.25 * abs(N(vec3(4.0 * p, 4.0 * z)));
}
vec3 Tile(int i, vec2 w)
{
    if (i < 0) return vec3(1.0);
    if (i >= 6) return vec3(0.0);
    return textureLod(hatchTexture, vec2((w.x + float(i)) / 6.0, w.y), 0.0).rgb;
}
void main()
{
    vec4 src = texelFetch(inputBuffer, ivec2(gl_FragCoord.xy), 0);
    float a = O(0.7 * uv + 0.3, 0.5 * t);
    float tone = 1.0 - (sqrt(0.333 * (src.r + src.g + src.b)) - 0.2 * a);
    float theta = 0.333 * trunc(16.0 * O(uv, 1.2 * t));
    vec2 c = 2.0 * (uv * scale + offset) - 1.0;
    vec2 r = vec2(c.x * cos(theta) + c.y * sin(theta), c.y * cos(theta) - c.x * sin(theta));
    vec2 w = fract(0.5 * r + 0.5) * 0.97 + 0.015;
    float level = 6.0 * tone;
    int i0 = int(trunc(level));
    vec3 lo = Tile(i0, w); vec3 hi = Tile(i0 + 1, w);
    colour = PostBlend(src, vec4(lo + (1.0 - fract(level)) * (hi - lo), src.a));
}
)";

// Runs the dot matrix or the cross hatch as a single full-screen pass. Its arguments keep the
// numbering of MakeEffect so that results can be paired; the halftone needs several passes and has
// its own benchmark below.
void BM_PlainGlStylisation1080p(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const bool hatch = state.range(0) == 2;
    std::string fragment = hatch ? kDirectHatch : kDirectDots;
    // The placeholder is 15 characters long and is not valid GLSL, so it must be replaced before
    // compiling. It sits after the #version line, which has to come first in a shader. The
    // inserted text claims uniform locations 5 to 7, leaving 0 to 4 for the shader's own uniforms.
    // A fragment without the placeholder would make replace throw out_of_range.
    fragment.replace(fragment.find("BLEND_FUNCTIONS"), 15, kBlendFunctions);
    const GLuint program = Bench::GlslProgram(kDirectVertex, fragment.c_str());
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
        const float fill[4] = {0.6f, 0.4f, 0.2f, 1.0f};
        // Both textures are filled because the loop reads them in turn.
        glClearNamedFramebufferfv(framebuffers[i], GL_COLOR, 0, fill);
    }
    GLuint sampler;
    // A sampler object takes precedence over the texture's own parameters, so binding it to unit 0
    // covers both textures as they alternate there.
    glCreateSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GLuint vertexArray;
    glCreateVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glUseProgram(program);
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glBindSampler(0, sampler);
    int64_t frame = 0;
    for (auto _ : state)
    {
        // Even frames read texture 0 and write texture 1, odd frames the reverse. A pass therefore
        // does not sample the texture it draws into, and each result becomes the next frame's
        // input.
        const int from = int(frame % 2);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[1 - from]);
        glBindTextureUnit(0, textures[from]);
        if (hatch)
        {
            const float t = float(frame) / 60.0f;
            // Calls the engine's own function, so the strip moves by the same formula on both
            // sides; the 1.0 stands for the animation rate set in MakeEffect.
            const float offset = Fwd::CrossHatchPostProcess::HatchOffset(t, 1.0f);
            // Locations 0 and 1 mean different things in the two programs: time and scale here,
            // size and rows below. Location 0 even differs in type, so this branch must follow the
            // program chosen above.
            glUniform1f(0, t);
            glUniform1f(1, 10.0f);
            glUniform2f(2, offset, offset);
        }
        else
        {
            glUniform2f(0, float(kWidth), float(kHeight));
            // 128 rows give cells of about 8.44 pixels. In the first frame the input (0.6, 0.4,
            // 0.2) averages 0.4, so a dot fades out at 0.45 * 0.4 = 0.18 of a cell from its
            // centre, a radius of roughly 1.5 pixels.
            glUniform1f(1, 128.0f);
        }
        // The engine's defaults: colour "Blend", alpha "Solid", all four
        // channels at full amount.
        glUniform4f(5, 1.0f, 1.0f, 1.0f, 1.0f);
        glUniform1i(6, 1);
        glUniform1i(7, 0);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glFinish();
        ++frame;
    }
    state.SetItemsProcessed(state.iterations());
    glDeleteSamplers(1, &sampler);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(2, framebuffers);
    glDeleteTextures(2, textures);
    glDeleteProgram(program);
}
// 1: dot matrix, 2: cross hatch (the engine run's arguments).
BENCHMARK(BM_PlainGlStylisation1080p)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Places point k on a numPoints-wide grid spanning -2 to 2, twice the clip range, so that the grid
// still reaches the corners (1.41 from the centre) after rotation. Coverage splits the colour into
// black and the remaining ink: for (0.6, 0.4, 0.2) the inks are (0.4, 0.6, 0.8) and k is 0.4, so
// channels 0 to 3 give 0.6, 0, 0.2 and 0.4. The square root makes a dot's area, not its radius,
// proportional to coverage, and max keeps rounding below zero from producing a NaN.
const char* const kDirectPointVertex = R"(#version 450
layout(binding = 0) uniform sampler2D inputBuffer;
layout(location = 0) uniform uint numPoints;
layout(location = 1) uniform float rotAngle;
layout(location = 2) uniform uint channel;
layout(location = 3) uniform vec3 channelColour;
layout(location = 0) out vec4 pointColour;
layout(location = 1) out float pointSize;
float Coverage(vec4 s, uint c)
{
    vec3 ink = 1.0 - s.rgb;
    float k = min(ink.r, min(ink.g, ink.b));
    if (c == 0u) return 1.0 - k;
    if (c == 1u) return ink.r - k;
    if (c == 2u) return ink.g - k;
    if (c == 3u) return ink.b - k;
    if (c == 4u) return 0.333 * (s.r + s.g + s.b) * s.a;
    return 0.0;
}
void main()
{
    uint k = uint(gl_VertexID);
    vec2 p = 4.0 * vec2(float(k % numPoints) / float(numPoints), float(k / numPoints) / float(numPoints)) - 2.0;
    vec2 r = vec2(p.x * cos(rotAngle) - p.y * sin(rotAngle), p.x * sin(rotAngle) + p.y * cos(rotAngle));
    vec4 s = textureLod(inputBuffer, vec2(0.5 * r.x + 0.5, 0.5 - 0.5 * r.y), 0.0);
    gl_Position = vec4(r, 0.0, 1.0);
    pointColour = vec4(channelColour, s.a);
    pointSize = sqrt(max(Coverage(s, channel), 0.0));
}
)";

// Expands a point into a quad. Sizes up to 0.001 emit nothing, and the negated test also rejects
// NaN. The x extent is scaled by height over width so that the quad is square in pixels: at 240
// points and size 1 the half extent is 2.3 / 240 of clip space, about 5.2 pixels either way. The
// hash spreads angles over roughly a full turn, scaled by randomness. Texture coordinates come
// from the unrotated corner, so they turn with the quad.
const char* const kDirectPointGeometry = R"(#version 450
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
layout(location = 0) uniform uint numPoints;
layout(location = 4) uniform vec2 viewport;
layout(location = 5) uniform float pointScale;
layout(location = 6) uniform float randomness;
layout(location = 0) in vec4 pointColour[];
layout(location = 1) in float pointSize[];
layout(location = 0) out vec4 colour;
layout(location = 1) out vec2 uv;
uint Hash(uint n)
{
    uint m = (n << 13) ^ n;
    return (m * (m * m * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}
void main()
{
    float d = pointSize[0];
    if (!(d > 0.001)) return;
    float b = float(Hash(uint(gl_PrimitiveIDIn))) * randomness * 2.93366620e-9;
    vec2 e = d * pointScale * 2.3 * vec2((viewport.y / viewport.x) / float(numPoints), 1.0 / float(numPoints));
    const vec2 corners[4] = vec2[4](vec2(-1, 1), vec2(1, 1), vec2(-1, -1), vec2(1, -1));
    for (int i = 0; i < 4; ++i)
    {
        vec2 c = corners[i];
        vec2 t = vec2(c.x * cos(b) - c.y * sin(b), c.x * sin(b) + c.y * cos(b));
        gl_Position = gl_in[0].gl_Position + vec4(e * t, 0.0, 0.0);
        colour = pointColour[0];
        uv = 0.5 * c + 0.5;
        EmitVertex();
    }
}
)";

const char* const kDirectDisc = R"(#version 450
layout(location = 0) in vec4 colour;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec4 result;
void main()
{
    float r = length(2.0 * uv - 1.0);
    result = vec4(colour.rgb, clamp(4.0 * (1.0 - r), 0.0, 1.0) * colour.a);
}
)";

// The composite: the dot image over the input by the shared blend.
const char* const kDirectComposite = R"(#version 450
layout(binding = 0) uniform sampler2D inputBuffer;
layout(binding = 1) uniform sampler2D processedBuffer;
layout(location = 0) out vec4 colour;
BLEND_FUNCTIONS
void main()
{
    ivec2 at = ivec2(gl_FragCoord.xy);
    colour = PostBlend(texelFetch(inputBuffer, at, 0), texelFetch(processedBuffer, at, 0));
}
)";

// Does not look at the compile status; a stage that failed to compile makes the program's link
// fail, so the error surfaces there.
GLuint StageShader(GLenum type, const std::string& text)
{
    const GLuint shader = glCreateShader(type);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

GLuint PointProgram()
{
    const GLuint program = glCreateProgram();
    const GLuint stages[3] = {StageShader(GL_VERTEX_SHADER, kDirectPointVertex),
                              StageShader(GL_GEOMETRY_SHADER, kDirectPointGeometry),
                              StageShader(GL_FRAGMENT_SHADER, kDirectDisc)};
    for (GLuint stage : stages)
    {
        // Deleting an attached shader only marks it, and GL frees it together with the program.
        // Attaching has to come first, or the name would be gone before the link.
        glAttachShader(program, stage);
        glDeleteShader(stage);
    }
    return Bench::LinkOrDelete(program);
}

// Draws four rotated dot screens additively into a separate target, then blends that image over
// the input in a full-screen pass. The input texture is only read within the loop, so unlike the
// single-pass benchmark every frame works on the same picture.
void BM_PlainGlHalftone1080p(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::string composite = kDirectComposite;
    composite.replace(composite.find("BLEND_FUNCTIONS"), 15, kBlendFunctions);
    const GLuint points = PointProgram();
    const GLuint copy = Bench::GlslProgram(kDirectVertex, composite.c_str());
    if (!points || !copy)
        return state.SkipWithError("program did not link");
    // Input, dots, result.
    GLuint textures[3];
    GLuint framebuffers[3];
    glCreateTextures(GL_TEXTURE_2D, 3, textures);
    glCreateFramebuffers(3, framebuffers);
    const float fill[4] = {0.6f, 0.4f, 0.2f, 1.0f};
    for (int i = 0; i < 3; ++i)
    {
        glTextureStorage2D(textures[i], 1, GL_RGBA16F, kWidth, kHeight);
        glNamedFramebufferTexture(framebuffers[i], GL_COLOR_ATTACHMENT0, textures[i], 0);
        glClearNamedFramebufferfv(framebuffers[i], GL_COLOR, 0, fill);
    }
    GLuint sampler;
    glCreateSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GLuint vertexArray;
    glCreateVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_DEPTH_TEST);
    // The 8 matches the point size in MakeEffect and gives 240 points across. The point count
    // comes from the engine's function, so both sides draw the same number of points.
    const uint32_t across = Fwd::HalftonePostProcess::PointsAcross(kWidth, 8);
    const GLsizei count = GLsizei(Fwd::HalftonePostProcess::PointsPerScreen(across));
    // Indexed by screen and therefore tied to the channel order in Coverage: white for the first
    // screen, then cyan, magenta and yellow.
    const float colours[4][3] = {{1, 1, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
    for (auto _ : state)
    {
        // Cleared to transparent on each frame because the screens are added to what is there;
        // without it the dots would pile up from frame to frame.
        const float background[4] = {0, 0, 0, 0};
        glClearNamedFramebufferfv(framebuffers[1], GL_COLOR, 0, background);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[1]);
        glUseProgram(points);
        glBindTextureUnit(0, textures[0]);
        glBindSampler(0, sampler);
        glEnable(GL_BLEND);
        // Adds colour weighted by the dot's alpha. Alpha is weighted by itself too, so an edge
        // pixel at 0.5 adds 0.25 to the target's alpha. The target is floating point, so
        // overlapping dots may sum to more than 1 without being clamped.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE);
        // These values hold for all four screens, so they are set once; glUniform acts on the
        // program in use, which is why this follows glUseProgram.
        glUniform1ui(0, across);
        glUniform2f(4, float(kWidth), float(kHeight));
        glUniform1f(5, 1.0f);
        glUniform1f(6, 0.0f);
        for (uint32_t screen = 0; screen < 4; ++screen)
        {
            // Only the angle, the channel and the colour change between screens. The angle comes
            // from the engine's function, which keeps the two sets of screens aligned.
            glUniform1f(1, Fwd::HalftonePostProcess::ScreenAngle(screen));
            glUniform1ui(2, screen);
            glUniform3fv(3, 1, colours[screen]);
            glDrawArrays(GL_POINTS, 0, count);
        }
        // The composite must replace its target. With additive blending left on, it would add to
        // the previous frame's result.
        glDisable(GL_BLEND);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[2]);
        glUseProgram(copy);
        glBindSampler(0, 0);
        // Unit 0 still holds the input from the point pass, so only the dot image has to be bound.
        // The dots are complete by now, and the draw target has moved on to the third texture.
        glBindTextureUnit(1, textures[1]);
        // Locations 5 and 6 were the point scale and randomness a moment ago. Locations belong to
        // a program, so here they reach the blend's uniforms instead.
        glUniform4f(5, 1.0f, 1.0f, 1.0f, 1.0f);
        glUniform1i(6, 1);
        glUniform1i(7, 0);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations());
    glDeleteSamplers(1, &sampler);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(3, framebuffers);
    glDeleteTextures(3, textures);
    glDeleteProgram(points);
    glDeleteProgram(copy);
}
BENCHMARK(BM_PlainGlHalftone1080p)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
