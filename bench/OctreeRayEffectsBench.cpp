// Two frames of the octree ray effects on the software rasteriser, each
// beside a plain GL program running the same passes on resources it makes
// once.
//
// Lines: 65,536 photon lines drawn thick with smoke into a 640 x 360 target
// against a deferred layer's depth, then their reflections added to the
// layer's reflective samples (the long bright lines kept first, at most 128
// of the first 400 a tile). The plain program builds each line's quad in
// the vertex stage rather than a geometry stage.
//
// Voxel sweep: the six axis volumes of a 128^3 grid propagated slice by
// slice (two dispatches a slice) from one injected volume.
//
// The engine side counts what the render-target cache holds and the heap
// blocks allocated after the third frame: neither may grow.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "GBufferPlainTextures.h"
#include "HeapAccounting.h"
#include "PairedDeferredFrames.h"

#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GlobalIllumination/LineRenderNode.h"
#include "Fwd/GlobalIllumination/PhotonVisualiserNode.h"
#include "Fwd/GlobalIllumination/VoxelGlobalIlluminationNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;

// The plain shaders repeat these sizes as literals: 640 and 360 with their last indices 639 and
// 359, the record count 65536, and the 0.4 reflection brightness. A change to any of these
// constants has to be carried into the shader text by hand, or the two sides stop doing the same
// work.
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
// Must stay a multiple of 64, because the plain preprocessing dispatches kLines / 64 groups of 64
// invocations: 65536 / 64 = 1024 groups with no remainder. A remainder would be dropped by the
// integer division and those lines would not be looked at.
constexpr uint32_t kLines = 65536;
// Only the engine node reads this. The plain shaders carry their own half-width, kT = 0.02 in view
// units, so changing the thickness here leaves the plain quads as they are.
constexpr float kThickness = 2.0f;
constexpr float kSmokeAlpha = 0.3f;
constexpr float kReflectionBrightness = 0.4f;
// Divisible by 8, so the plain slice programs cover a slice with 16 x 16 groups of 8 x 8 and the
// injected pattern of one voxel per 8-voxel block fits exactly.
constexpr uint32_t kVoxels = 128;

// Built on the first call and kept for the life of the process, so the engine layer and the plain
// textures are filled from the same data and later benchmarks do not pay for making it again.
const Fwd::Test::GBuffer& SharedGBuffer()
{
    static const Fwd::Test::GBuffer g = Fwd::Test::MakeGBuffer(kWidth, kHeight, 1);
    return g;
}

// Short lines scattered through the view between 2.5 and 6.5 units away,
// most of them bright enough to reflect.
const std::vector<Fwd::LineElement>& SharedLines()
{
    // The generator is default-constructed and drawn from in a fixed order, so one build gives one
    // set of lines. Adding, removing or reordering a Range call changes every value after it and
    // makes timings incomparable with earlier runs.
    static const std::vector<Fwd::LineElement> lines = [] {
        std::vector<Fwd::LineElement> out(kLines);
        Fwd::Test::Lcg random;
        for (Fwd::LineElement& line : out)
        {
            const float z = random.Range(2.5f, 6.5f);
            // Dividing by the projection scales 1.2 and 1.6 and multiplying by z undoes the
            // perspective, so start points spread evenly over the view at any depth. With z = 6
            // the largest x is 0.8 * 6 / 1.2 = 4, which projects back to 4 * 1.2 / 6 = 0.8, inside
            // the clip limit of 1.
            const float x = random.Range(-0.8f, 0.8f) * z / 1.2f, y = random.Range(-0.8f, 0.8f) * z / 1.6f;
            const float start[3] = {x, y, z};
            const float end[3] = {x + random.Range(-0.2f, 0.2f), y + random.Range(-0.2f, 0.2f),
                                  z + random.Range(-0.2f, 0.2f)};
            // The plain shader reads each record as 14 consecutive floats: start position, end
            // position, start colour, end colour. The element type has to keep that order without
            // padding for both sides to see the same lines.
            std::memcpy(line.m_startPosition, start, sizeof(start));
            std::memcpy(line.m_endPosition, end, sizeof(end));
            // Both ends get the same colour, so blending along a line leaves it unchanged and the
            // brightness tests, which look at the start colour alone, hold for the whole line.
            // Alpha is 1 throughout.
            const float colour[4] = {random.Range(0.0f, 1.0f), random.Range(0.0f, 1.0f), random.Range(0.0f, 1.0f),
                                     1.0f};
            std::memcpy(line.m_startColour, colour, sizeof(colour));
            std::memcpy(line.m_endColour, colour, sizeof(colour));
        }
        return out;
    }();
    return lines;
}

// ---- The engine's line frame ----------------------------------------------------------

struct EngineLineScene
{
    // The manager, context, layer and nodes refer to one another by address once Create has run.
    // Create must succeed before Frame is called, and the destructor takes the links apart before
    // the members themselves go.
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
    Core::Ref<Fwd::BaseShader> fill;
    Core::Ref<D3D11::StructuredBuffer> materials;
    Core::Ref<D3D11::StructuredBuffer> lines;
    Core::Ref<D3D11::RenderTarget> target;
    Fwd::PhotonVisualiserNode source;
    Fwd::LineRenderNode node;
    // Borrowed from the caller of Create, which has to keep it alive for as long as Frame is
    // called.
    D3D11::RenderDevice* device = nullptr;
    // One slot for each part of the frame, in the order of the clock's End indices: 0 for drawing,
    // 1 for reflections. The steady benchmark reports them as its heap block counters.
    int64_t blocks[2] = {};
    // Null unless the code running the frames sets it. It is handed to the frame clock on each
    // frame.
    double* partSeconds = nullptr;

    EngineLineScene() = default;
    // A copy would hold a node still pointing at the first scene's source and a manager still
    // pointing at the first scene's layer, so copying is ruled out.
    EngineLineScene(const EngineLineScene&) = delete;
    EngineLineScene& operator=(const EngineLineScene&) = delete;

    ~EngineLineScene()
    {
        // The node lets go of the source, the source of the line buffer, and the manager of the
        // layer and material table before any member is destroyed. Members are destroyed in
        // reverse order of declaration, so without this the later ones would go while earlier ones
        // still referred to them.
        node.m_lineSourceInput.ClearNodes();
        source.m_photonLineBuffer.Reset();
        manager.m_renderLayers.Clear();
        manager.m_materialBuffer = nullptr;
        layer.ReleaseTargets();
        layer.ReleaseFrameResources();
    }

    // Returns null on success, otherwise a literal naming the step that failed. A failure can
    // leave the scene partly built; the destructor still runs on whatever was set up.
    const char* Create(D3D11::RenderDevice& renderDevice)
    {
        device = &renderDevice;
        Bench::AimTestCamera(ctx, manager);
        // Time is held at 1 for all frames, so each frame draws the same smoke. The plain program
        // passes the same 1.0 to its time uniform, which gives both the same noise offset.
        ctx.m_time = ctx.m_sceneTime = 1.0f;
        // The reflections flag matters here as well as the lit one, since the second half of the
        // frame adds light to the layer's reflective samples.
        materials = Bench::OneMaterialTable(Fwd::ShaderStructures::MATERIAL_FLAG_LIT |
                                                Fwd::ShaderStructures::MATERIAL_FLAG_REFLECTIONS,
                                            0.5f, 0.5f, 0.0f, 0.0f);
        if (!materials)
            return "no material buffer";
        // Set before the layer is filled, and set again below once the manager has been reset.
        manager.m_materialBuffer = materials;
        if (const char* error = Bench::FillDeferredLayer(manager, ctx, layer, fill, renderDevice, SharedGBuffer()))
            return error;
        lines = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        if (!lines->Create(kLines, sizeof(Fwd::LineElement), false, false, SharedLines().data()))
            return "no line buffer";
        // Four half floats a pixel, the same format as the plain program's GL_RGBA16F target, so
        // blending costs are compared on equal storage.
        target = Core::MakeRefAdopted(new D3D11::RenderTarget());
        if (!target->Create(kWidth, kHeight, Platform::Gpu::Format::R16G16B16A16_Float, 1))
            return "no colour target";
        source.SetActiveFlag(true);
        // The scene time stays at 1, far short of this end time, and the node below gets the same
        // value.
        source.SetEndTime(100000.0f);
        // The lease refers to the buffer that the scene's own reference keeps alive. The
        // destructor resets it so that it does not outlast that buffer.
        source.m_photonLineBuffer = D3D11::StructuredBufferLease::Unpooled(lines.Get());
        source.m_maxNumPhotons = kLines;
        source.m_maxNumBounces = 1;
        node.SetActiveFlag(true);
        node.SetEndTime(100000.0f);
        node.m_lineSourceInput.AddNode(&source);
        // Thick lines, smoke and reflections are all on because the plain program does all three;
        // switching one off here would leave it doing work the engine skips.
        node.m_thickLines = 1;
        node.m_smokeEnabled = 1;
        node.m_reflections = 1;
        node.m_visible.m_currentValue = 1.0f;
        node.m_alpha.m_currentValue = 1.0f;
        node.m_brightness.m_currentValue = 1.0f;
        node.m_thickness.m_currentValue = kThickness;
        node.m_falloffPower.m_currentValue = 1.0f;
        node.m_smokeScale.m_currentValue = 1.0f;
        node.m_smokeAlpha.m_currentValue = kSmokeAlpha;
        node.m_reflectionBrightness.m_currentValue = kReflectionBrightness;
        // The first submission takes the built-in effect.
        node.SubmitRenderJobs(ctx, &manager);
        // The submission was wanted only for its effect on the node. Frame calls DrawLines and
        // RaytraceLineReflections directly, so the manager is emptied and reset, then given back
        // the one layer and the material table those calls work with.
        manager.m_renderLayers.Clear();
        manager.ResetFrame();
        manager.m_renderLayers.Add(&layer);
        manager.m_materialBuffer = materials;
        // Only meaningful after the submission above, which is what gives the node its shader.
        return node.m_shader ? nullptr : "the line effect did not load";
    }

    // The lines drawn into the target against the layer's depth, then
    // their reflections added to the layer's samples.
    void Frame(Platform::Gpu::DeviceContext* context)
    {
        Bench::FramePartClock clock(blocks, partSeconds, context);
        // The lines are blended over what the target holds, so without a clear each frame would
        // pile onto the last and the image would depend on how many frames had run.
        const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        context->ClearRenderTargetView(target->m_renderTargetView.Get(), black);
        D3D11::RenderTarget* targets[] = {target.Get()};
        // The pushed entry is popped right after the draw, so the stack is as deep after the frame
        // as before it and does not grow over thousands of frames.
        device->m_renderTargetStack.Push(targets, 1, nullptr, false);
        device->m_renderTargetStack.Apply();
        node.DrawLines(ctx);
        device->m_renderTargetStack.Pop();
        clock.End(0);
        node.RaytraceLineReflections(ctx, &manager);
        clock.End(1);
        // The engine's work goes out first, then glFinish blocks until it has been carried out.
        // Without the wait, a caller timing Frame would measure the submission and leave the
        // drawing to fall into a later frame.
        context->Flush();
        glFinish();
    }
};

// ---- The plain GL line program --------------------------------------------------------

// The lines as the engine holds them: 14 floats a record.
const char* const kLineCommon = R"(#version 450
struct Line { vec3 a; vec3 b; vec4 ca; vec4 cb; };
layout(std430, binding = 0) readonly buffer Lines { float lineWords[]; };
Line LineAt(uint i)
{
    uint o = i * 14u;
    Line l;
    l.a = vec3(lineWords[o], lineWords[o + 1u], lineWords[o + 2u]);
    l.b = vec3(lineWords[o + 3u], lineWords[o + 4u], lineWords[o + 5u]);
    l.ca = vec4(lineWords[o + 6u], lineWords[o + 7u], lineWords[o + 8u], lineWords[o + 9u]);
    l.cb = vec4(lineWords[o + 10u], lineWords[o + 11u], lineWords[o + 12u], lineWords[o + 13u]);
    return l;
}
const vec4 kProjection = vec4(1.2, 1.6, 20.0 / 19.5, -0.5 * 20.0 / 19.5);
const float kT = 0.02;
vec4 Project(vec3 v) { return vec4(v.x * kProjection.x, v.y * kProjection.y, v.z * kProjection.z + kProjection.w, v.z); }
)";

// Six vertices a line: the camera-facing quad a half-width past each end.
const char* const kLineVertex = R"(
layout(location = 0) out vec3 startView;
layout(location = 1) out vec3 endView;
layout(location = 2) out vec3 viewPoint;
layout(location = 3) out vec4 colour;
void main()
{
    Line l = LineAt(uint(gl_VertexID) / 6u);
    int corner = int[6](0, 1, 2, 2, 1, 3)[gl_VertexID % 6];
    vec4 ca = Project(l.a), cb = Project(l.b);
    bool swap = cb.x < ca.x;
    vec3 f = swap ? l.b : l.a, s = swap ? l.a : l.b;
    vec4 fc = swap ? cb : ca, sc = swap ? ca : cb;
    vec4 fcol = swap ? l.cb : l.ca, scol = swap ? l.ca : l.cb;
    vec2 screen = (sc.xy / sc.w - fc.xy / fc.w) * vec2(1.0 / 1280.0, 1.0 / 720.0);
    vec2 dir = dot(screen, screen) > 0.0 ? normalize(screen) : vec2(1.0, 0.0);
    vec3 side = kT * vec3(-dir.y, dir.x, 0.0);
    vec3 span = s - f;
    vec3 u = dot(span, span) > 0.0 ? normalize(span) : vec3(dir, 0.0);
    vec3 corners[4] = vec3[4](f - side - kT * u, f + side - kT * u, s - side + kT * u, s + side + kT * u);
    bool bright = any(greaterThan(max(l.ca, l.cb), vec4(0.0)));
    startView = f;
    endView = s;
    viewPoint = corners[corner];
    colour = corner < 2 ? fcol : scol;
    gl_Position = bright ? Project(corners[corner]) : vec4(2.0, 2.0, 2.0, 1.0);
}
)";

// The smoke: nine octaves of hash-texture value noise, the halo and the
// core, faded against the scene's depth.
const char* const kLineFragment = R"(#version 450
layout(binding = 0) uniform sampler2D hashNoise;
layout(binding = 1) uniform sampler2D depthTexture;
layout(location = 0) uniform float time;
layout(location = 0) in vec3 startView;
layout(location = 1) in vec3 endView;
layout(location = 2) in vec3 viewPoint;
layout(location = 3) in vec4 colour;
layout(location = 0) out vec4 result;
const float kT = 0.02;
float HashValue(vec3 p)
{
    vec3 i = floor(p + 20.0), f = fract(p), s = f * f * (3.0 - 2.0 * f);
    vec2 h = textureLod(hashNoise, (vec2(i.x + 37.0 * i.z, i.y + 17.0 * i.z) + s.xy + 0.5) / 256.0, 0.0).xy;
    return h.x + (h.y - h.x) * s.z;
}
void main()
{
    vec3 ab = endView - startView;
    float len2 = dot(ab, ab);
    float h = len2 > 0.0 ? clamp(dot(viewPoint - startView, ab) / len2, 0.0, 1.0) : 0.0;
    float d = length(viewPoint - (startView + ab * h));
    vec3 q = viewPoint;
    q.x += time * 0.2;
    float noise = 0.0, weight = 0.5, scale = 1.0;
    for (int k = 0; k < 9; ++k)
    {
        noise += weight * HashValue(q * scale);
        weight *= 0.5;
        scale *= 2.2;
    }
    float a = 1.0 - clamp(d / kT, 0.0, 1.0), c = 1.0 - clamp(d / (0.2 * kT), 0.0, 1.0);
    float smoke = max(noise - 0.3, 0.0);
    float factor = 0.35 * smoke * a + 0.05 * smoke * a * a + 0.8 * c;
    float depth = texelFetch(depthTexture, ivec2(gl_FragCoord.xy), 0).x;
    float sceneZ = (-0.5 * 20.0 / 19.5) / (depth - 20.0 / 19.5);
    factor *= clamp((sceneZ - (viewPoint.z - kT)) / (2.0 * kT), 0.0, 1.0);
    result = vec4(colour.rgb, factor * colour.a);
}
)";

// The long bright lines appended to the kept list.
const char* const kPreprocessBody = R"(
layout(local_size_x = 64) in;
layout(std430, binding = 1) writeonly buffer Kept { float keptWords[]; };
layout(std430, binding = 2) buffer Count { uint keptCount; };
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= 65536u)
        return;
    Line l = LineAt(i);
    if (length(l.b - l.a) <= 0.01 || (l.ca.r + l.ca.g + l.ca.b) * 0.3333 <= 0.2)
        return;
    uint slot = atomicAdd(keptCount, 1u);
    for (uint w = 0u; w < 14u; ++w)
        keptWords[slot * 14u + w] = lineWords[i * 14u + w];
}
)";

// One group a tile: the candidates of the tile's four probes a line, then
// every sample of the tile shaded from them.
const char* const kTraceBody = R"(
layout(local_size_x = 8, local_size_y = 8) in;
layout(std430, binding = 2) readonly buffer Count { uint keptCount; };
layout(std430, binding = 3) buffer Lighting { uvec2 lighting[]; };
layout(binding = 1) uniform sampler2D normalTexture;
layout(binding = 2) uniform sampler2D specularTexture;
layout(binding = 3) uniform sampler2D depthTexture;
shared uint candidateCount;
shared uint candidates[128];
vec3 WorldAt(ivec2 p)
{
    float d = texelFetch(depthTexture, p, 0).x;
    float z = (-0.5 * 20.0 / 19.5) / (d - 20.0 / 19.5);
    vec2 uv = (vec2(p) + 0.5) / vec2(640.0, 360.0) * 2.0 - 1.0;
    return vec3(uv.x / 1.2 * z, -uv.y / 1.6 * z, z);
}
vec3 Mirror(vec3 p, vec3 n)
{
    vec3 v = normalize(p);
    return normalize(v - 2.0 * dot(v, n) * n);
}
vec3 Nearest(Line l, vec3 p, vec3 e, out float s, out float den)
{
    vec3 d = l.b - l.a, w = l.a - p;
    float de = dot(d, e), ee = dot(e, e);
    den = dot(d, d) * ee - de * de;
    s = den > 0.0 ? clamp((de * dot(e, w) - ee * dot(d, w)) / den, 0.0, 1.0) : 0.0;
    return l.a + s * d;
}
float Falloff(float d) { return pow(1.0 - min(0.005 * d, 1.0), 4.0); }
void main()
{
    uint t = gl_LocalInvocationIndex;
    ivec2 origin = ivec2(gl_WorkGroupID.xy) * 8;
    if (t == 0u)
        candidateCount = 0u;
    barrier();
    uint n = min(keptCount, 400u);
    for (uint j = t; j < n; j += 64u)
    {
        Line l = LineAt(j);
        bool accepted = false;
        for (uint k = 0u; k < 4u && !accepted; ++k)
        {
            uint h = (j + k) * 5u;
            ivec2 p = min(origin + ivec2(h % 8u, (h / 8u) % 8u), ivec2(639, 359));
            vec3 pos = WorldAt(p);
            vec3 e = Mirror(pos, normalize(texelFetch(normalTexture, p, 0).xyz)) * 1000.0;
            float s, den;
            vec3 to = Nearest(l, pos, e, s, den) - pos;
            float c = dot(to, to) > 0.0 ? clamp(dot(normalize(e), normalize(to)), 0.0, 1.0) : 0.0;
            accepted = pow(max(c - 0.5, 0.0) * 2.0, 16.0) * Falloff(length(to)) > 0.001 && den > 0.00001;
        }
        if (accepted)
        {
            uint slot = atomicAdd(candidateCount, 1u);
            if (slot < 128u)
                candidates[slot] = j;
        }
    }
    barrier();
    ivec2 p = origin + ivec2(t % 8u, t / 8u);
    if (p.x >= 640 || p.y >= 360 || texelFetch(depthTexture, p, 0).x >= 1.0)
        return;
    vec3 pos = WorldAt(p), nrm = normalize(texelFetch(normalTexture, p, 0).xyz);
    vec3 v = normalize(pos);
    float c = dot(nrm, v);
    vec3 r = normalize(v - 2.0 * c * nrm);
    const float alpha = 0.0625;
    vec3 sum = vec3(0.0);
    uint count = min(candidateCount, 128u);
    for (uint m = 0u; m < count; ++m)
    {
        Line l = LineAt(candidates[m]);
        float s, den;
        vec3 to = Nearest(l, pos, r * 1000.0, s, den) - pos;
        if (den <= 0.00001)
            continue;
        float cosine = dot(to, to) > 0.0 ? clamp(dot(r, normalize(to)), 0.0, 1.0) : 0.0;
        float lobe = pow(min(max(cosine - (1.0 - alpha), 0.0) / alpha, 1.0), 16.0);
        float gate = clamp(((l.ca.r + l.ca.g + l.ca.b) * 0.3333 - 0.2) * 5.0, 0.0, 1.0);
        vec4 colour = mix(l.ca, l.cb, s);
        sum += max(colour.rgb * colour.a * Falloff(length(to)) * lobe * gate * 0.4, 0.0);
    }
    vec3 specular = texelFetch(specularTexture, p, 0).rgb;
    float f = clamp(pow(1.0 - abs(c), 5.0), 0.0, 1.0);
    float grey = (specular.r + specular.g + specular.b) * 0.333;
    uint index = uint(p.y) * 640u + uint(p.x);
    uvec2 stored = lighting[index];
    vec2 rg = unpackHalf2x16(stored.x), ba = unpackHalf2x16(stored.y);
    vec3 lit = vec3(rg, ba.x) + sum * grey * f;
    lighting[index] = uvec2(packHalf2x16(lit.rg), packHalf2x16(vec2(lit.b, ba.y)));
}
)";

// The same work as the engine line frame in three GL programs: one draw that fetches lines by
// vertex number, one dispatch that compacts the long bright lines, and one that shades each 8 x 8
// tile from them. Open makes everything once and Frame only binds and runs, so allocation stays
// out of the timing. A current GL context is needed from Open until destruction.
struct PlainLines
{
    GLuint drawProgram = 0, preprocessProgram = 0, traceProgram = 0;
    // The preprocessing reads lines and appends to kept, counting in count. The trace reads kept
    // and count, then reads and rewrites lighting.
    GLuint lines = 0, kept = 0, count = 0, lighting = 0;
    GLuint gNormal = 0, gSpecular = 0, gDepth = 0, hashNoise = 0;
    Bench::PlainGlTarget target{};
    // Holds no attributes, since the vertex shader pulls its data from the storage buffer, but a
    // core profile context refuses to draw without a vertex array bound.
    GLuint vertexArray = 0;
    double* partSeconds = nullptr;

    const char* Open()
    {
        const Fwd::Test::GBuffer& g = SharedGBuffer();
        // The common text has to come first because it carries the #version line and the LineAt
        // accessor the other parts call. The fragment shader has its own #version and is passed
        // alone.
        const std::string vertex = std::string(kLineCommon) + kLineVertex;
        const std::string preprocess = std::string(kLineCommon) + kPreprocessBody;
        const std::string trace = std::string(kLineCommon) + kTraceBody;
        drawProgram = Bench::GlslProgram(vertex.c_str(), kLineFragment);
        preprocessProgram = Bench::GlslComputeProgram(preprocess.c_str());
        traceProgram = Bench::GlslComputeProgram(trace.c_str());
        if (!drawProgram)
            return "the plain line drawing did not build";
        if (!preprocessProgram)
            return "the plain line preprocessing did not build";
        if (!traceProgram)
            return "the plain reflection trace did not build";
        // 56 bytes is 14 floats of 4 bytes. The shader declares a plain float array because std430
        // aligns a vec3 to 16 bytes: a struct array of these lines would have a stride of 64 and
        // read the wrong words.
        lines = Bench::StorageBuffer(GLsizeiptr(kLines) * 56, SharedLines().data());
        // Sized for every line passing the test. The shader appends without checking the slot
        // against the capacity, so a smaller buffer could be overrun.
        kept = Bench::StorageBuffer(GLsizeiptr(kLines) * 56);
        count = Bench::StorageBuffer(16);
        // 8 bytes a sample: four half floats packed in two uints, at index y * 640 + x.
        lighting = Bench::StorageBuffer(GLsizeiptr(kWidth) * kHeight * 8);
        gNormal = Bench::GBufferTexture(g, 4, 4, GL_RGBA16F);
        gSpecular = Bench::GBufferTexture(g, 8, 4, GL_RGBA8);
        // Full float precision, because the shaders rebuild view z from depth by a division that
        // magnifies small errors far away. At z = 5 the depth is 20 / 19.5 - (10 / 19.5) / 5 =
        // 0.9231, and (-10 / 19.5) / (0.9231 - 20 / 19.5) gives 5 back. Depth 0 lies at z = 0.5
        // and depth 1 at z = 20.
        gDepth = Bench::GBufferTexture(g, 12, 1, GL_R32F);
        // Two random channels a texel. The shader blends from red to green along z, so one
        // filtered fetch stands in for the eight lattice reads of 3D value noise.
        std::vector<uint8_t> noise(256 * 256 * 2);
        Fwd::Test::Lcg random;
        for (uint8_t& v : noise)
            v = uint8_t(random.Next() * 255.0f);
        hashNoise = Bench::PlainTexture2D(GL_RG8, 256, 256);
        glTextureSubImage2D(hashNoise, 0, 0, 0, 256, 256, GL_RG, GL_UNSIGNED_BYTE, noise.data());
        // The shader puts its smoothed x and y fraction into the texture coordinate and leaves
        // that interpolation to the sampler. With nearest filtering the noise would turn into
        // blocks.
        glTextureParameteri(hashNoise, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(hashNoise, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        target = Bench::MakePlainGlTarget(GLsizei(kWidth), GLsizei(kHeight), GL_RGBA16F);
        glCreateVertexArrays(1, &vertexArray);
        return nullptr;
    }

    void Frame()
    {
        // No block array or device context is passed on this side; the clock gets only the place
        // for part times.
        Bench::FramePartClock clock(nullptr, partSeconds, nullptr);
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        glViewport(0, 0, GLsizei(kWidth), GLsizei(kHeight));
        const float black[4] = {0, 0, 0, 0};
        glClearBufferfv(GL_COLOR, 0, black);
        glEnable(GL_BLEND);
        // Colour is weighted by source alpha while alpha itself builds up as coverage. Two
        // fragments of colour 1 and alpha 0.25 over black give 0.25, then 0.25 + 0.75 * 0.25 =
        // 0.4375, in both colour and alpha.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        // Occlusion is worked out in the fragment shader, which fades a line over one thickness
        // around the scene's surface: a point level with the surface gets 0.02 / 0.04 = 0.5. A
        // hardware depth test would cut that fade off sharply.
        glDisable(GL_DEPTH_TEST);
        // Off so that the quads' winding, which depends on how the vertex shader orders the two
        // ends, has no bearing on what is drawn.
        glDisable(GL_CULL_FACE);
        glUseProgram(drawProgram);
        glProgramUniform1f(drawProgram, 0, 1.0f);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, lines);
        glBindTextureUnit(0, hashNoise);
        glBindTextureUnit(1, gDepth);
        glBindVertexArray(vertexArray);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(kLines) * 6);
        glDisable(GL_BLEND);
        clock.End(0);

        const uint32_t zero = 0;
        // The shader takes its slots by adding to this counter. Left over from the last frame, it
        // would append behind the old lines and soon run past the end of kept.
        glClearNamedBufferData(count, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glUseProgram(preprocessProgram);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, lines);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, kept);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, count);
        glDispatchCompute(kLines / 64, 1, 1);
        // Makes the kept lines and their count visible to the trace, which reads both as storage
        // buffers.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(traceProgram);
        // Binding 0 moves from all lines to the kept ones, so the same LineAt now indexes the
        // compacted list. The count stays on binding 2 from the preprocessing. Slots were handed
        // out by an atomic, so the order of the list, and with it the first 400 a tile looks at,
        // need not follow the line order.
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, kept);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, lighting);
        // Unit 1 held the depth during the draw and now takes the normals; depth moves to unit 3,
        // as the trace shader declares.
        glBindTextureUnit(1, gNormal);
        glBindTextureUnit(2, gSpecular);
        glBindTextureUnit(3, gDepth);
        glDispatchCompute(Bench::GroupsOf8(kWidth), Bench::GroupsOf8(kHeight), 1);
        // The trace adds to the lighting it finds there, so the next frame's dispatch has to see
        // these writes.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        clock.End(1);
        glFinish();
    }

    ~PlainLines()
    {
        // Handles start at zero and GL ignores zero names when deleting buffers and textures, so
        // this also works after Open has returned early with only some programs built.
        for (GLuint program : {drawProgram, preprocessProgram, traceProgram})
            if (program)
                glDeleteProgram(program);
        const GLuint buffers[] = {lines, kept, count, lighting};
        glDeleteBuffers(4, buffers);
        const GLuint textures[] = {gNormal, gSpecular, gDepth, hashNoise};
        glDeleteTextures(4, textures);
        Bench::DeletePlainGlTarget(target);
        glDeleteVertexArrays(1, &vertexArray);
    }
};

// ---- The voxel sweep ------------------------------------------------------------------

// One lit voxel in every 8^3 block of the grid.
std::vector<float> InjectedVolume()
{
    // Everything starts at zero, and an alpha of zero lets the sweep pass through a voxel
    // unchanged.
    std::vector<float> texels(size_t(kVoxels) * kVoxels * kVoxels * 4, 0.0f);
    // Positions 4, 12, ... 124 give 16 a side and 4096 lit voxels in all.
    for (uint32_t z = 4; z < kVoxels; z += 8)
        for (uint32_t y = 4; y < kVoxels; y += 8)
            for (uint32_t x = 4; x < kVoxels; x += 8)
            {
                // x runs fastest, then y, then z, as the texture upload expects. For x = 12, y =
                // 4, z = 4 the texel is (4 * 128 + 4) * 128 + 12 = 66060, so its floats start at
                // 264240.
                float* t = &texels[((size_t(z) * kVoxels + y) * kVoxels + x) * 4];
                // With alpha 1 the voxel replaces the light arriving at it by its own colour.
                t[0] = 1.0f, t[1] = 0.5f, t[2] = 0.25f, t[3] = 1.0f;
            }
    return texels;
}

// Sweeps the shared injected pattern through the engine node once for each axis, holding the six
// results until the next frame replaces them.
struct EngineVoxelScene
{
    Fwd::RenderContext ctx;
    Fwd::RenderManager manager;
    Fwd::VoxelGlobalIlluminationNode node;
    Core::Ref<D3D11::VolumeTexture> injected;
    // One lease an axis, declared after the node so that they are given up before the node is
    // destroyed.
    D3D11::VolumeTextureLease swept[Fwd::VoxelGlobalIlluminationNode::kAxes];
    int64_t blocks[1] = {};
    double* partSeconds = nullptr;

    EngineVoxelScene() = default;
    // The context holds the address of this scene's manager, so a copy would still point at the
    // first one.
    EngineVoxelScene(const EngineVoxelScene&) = delete;
    EngineVoxelScene& operator=(const EngineVoxelScene&) = delete;

    const char* Create(D3D11::RenderDevice&)
    {
        ctx.m_renderManager = &manager;
        const std::vector<float> texels = InjectedVolume();
        injected = Core::MakeRefAdopted(new D3D11::VolumeTexture());
        // The row pitch is 128 texels of 16 bytes, 2048 bytes.
        if (!injected->Create(kVoxels, kVoxels, kVoxels, 1, Platform::Gpu::Format::R32G32B32A32_Float,
                              texels.data(), kVoxels * 16, Platform::Gpu::Format::R32G32B32A32_Float, false))
            return "no injected volume";
        return node.m_advectXShader && node.m_advectYShader ? nullptr : "the slice effects did not load";
    }

    // The six axis volumes propagated from the injected one, each taking
    // the place of the last frame's.
    void Frame(Platform::Gpu::DeviceContext* context)
    {
        Bench::FramePartClock clock(blocks, partSeconds, context);
        for (uint32_t axis = 0; axis < Fwd::VoxelGlobalIlluminationNode::kAxes; ++axis)
        {
            // Given up before the node asks for a new volume. Assigning over the old lease alone
            // would keep it held until after the new one had been taken, needing one volume more
            // than the six.
            swept[axis].Reset();
            swept[axis] = node.Propagate(ctx, axis, *injected);
        }
        clock.End(0);
        context->Flush();
        glFinish();
    }
};

// The seven weights add up to 86 / 86 = 1, so blurring alone neither gains nor loses light inside
// the slice. Taps outside it count as zero, because texelFetch out of range is undefined; at the
// edge column only 22 + 15 + 10 + 7 = 54 of 86 remain, so light leaks out of the grid's sides.
const char* const kSliceCommon = R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
const float kWeights[7] = float[7](7.0 / 86.0, 10.0 / 86.0, 15.0 / 86.0, 22.0 / 86.0, 15.0 / 86.0, 10.0 / 86.0, 7.0 / 86.0);
layout(binding = 0) uniform sampler2D slice;
layout(binding = 0, rgba16f) uniform writeonly image2D sliceOut;
vec3 SliceAt(ivec2 p)
{
    ivec2 size = textureSize(slice, 0);
    return any(lessThan(p, ivec2(0))) || any(greaterThanEqual(p, size)) ? vec3(0.0) : texelFetch(slice, p, 0).rgb;
}
)";

// First half of a separable 7 x 7 blur, along x only: 7 fetches here and 7 in the other pass
// instead of 49. The stored alpha is not used, since SliceAt returns only rgb.
const char* const kSliceXBody = R"(
void main()
{
    vec3 sum = vec3(0.0);
    for (int k = -3; k <= 3; ++k)
        sum += kWeights[k + 3] * SliceAt(ivec2(gl_GlobalInvocationID.xy) + ivec2(k, 0));
    imageStore(sliceOut, ivec2(gl_GlobalInvocationID.xy), vec4(sum, 1.0));
}
)";

// Finishes the blur along y, scales it by 0.92 and lays the injected voxel over it by its alpha. A
// blurred 0.5 arrives as 0.46: alpha 0 passes 0.46 on, alpha 1 replaces it with the voxel's
// colour. The result goes both to the slice the next step starts from and to the swept volume, at
// the voxel found from the slice position and the two in-plane directions.
const char* const kSliceYBody = R"(
layout(binding = 1) uniform sampler3D injected;
layout(binding = 1, rgba16f) uniform writeonly image3D swept;
layout(location = 0) uniform ivec3 axisPosition;
layout(location = 1) uniform ivec3 lat;
layout(location = 2) uniform ivec3 up;
void main()
{
    vec3 sum = vec3(0.0);
    for (int k = -3; k <= 3; ++k)
        sum += kWeights[k + 3] * SliceAt(ivec2(gl_GlobalInvocationID.xy) + ivec2(0, k));
    vec3 arriving = 0.92 * sum;
    ivec3 p = axisPosition + int(gl_GlobalInvocationID.x) * lat + int(gl_GlobalInvocationID.y) * up;
    vec4 v = texelFetch(injected, p, 0);
    vec4 result = vec4(arriving + v.a * (v.rgb - arriving), v.a);
    imageStore(sliceOut, ivec2(gl_GlobalInvocationID.xy), result);
    imageStore(swept, p, result);
}
)";

// Runs the same sweep as the engine scene with two compute programs and textures made once in
// Open. The slices depend on each other in order, so each step must finish before the next one
// reads its output.
struct PlainVoxelSweep
{
    GLuint xProgram = 0, yProgram = 0;
    // The slices have fixed roles: slices[0] carries the light from step to step and slices[1]
    // holds the half-blurred result between the two passes.
    GLuint injected = 0, slices[2] = {}, volumes[Fwd::VoxelGlobalIlluminationNode::kAxes] = {};
    double* partSeconds = nullptr;

    const char* Open()
    {
        // The joined string is a temporary that lives to the end of the full expression, long
        // enough for the call that reads its characters.
        xProgram = Bench::GlslComputeProgram((std::string(kSliceCommon) + kSliceXBody).c_str());
        yProgram = Bench::GlslComputeProgram((std::string(kSliceCommon) + kSliceYBody).c_str());
        if (!xProgram || !yProgram)
            return "a plain slice program did not build";
        const std::vector<float> texels = InjectedVolume();
        glCreateTextures(GL_TEXTURE_3D, 1, &injected);
        glTextureStorage3D(injected, 1, GL_RGBA32F, kVoxels, kVoxels, kVoxels);
        glTextureSubImage3D(injected, 0, 0, 0, 0, kVoxels, kVoxels, kVoxels, GL_RGBA, GL_FLOAT, texels.data());
        glCreateTextures(GL_TEXTURE_3D, Fwd::VoxelGlobalIlluminationNode::kAxes, volumes);
        // Half floats here, matching the rgba16f format the shader declares for the image it
        // writes.
        for (GLuint volume : volumes)
            glTextureStorage3D(volume, 1, GL_RGBA16F, kVoxels, kVoxels, kVoxels);
        for (GLuint& slice : slices)
            slice = Bench::PlainTexture2D(GL_RGBA16F, kVoxels, kVoxels);
        return nullptr;
    }

    void Frame()
    {
        Bench::FramePartClock clock(nullptr, partSeconds, nullptr);
        const float zero[4] = {0, 0, 0, 0};
        const GLuint groups = Bench::GroupsOf8(kVoxels);
        for (uint32_t axis = 0; axis < Fwd::VoxelGlobalIlluminationNode::kAxes; ++axis)
        {
            using Node = Fwd::VoxelGlobalIlluminationNode;
            // Directions and slice positions come from the engine node's own functions, so both
            // sides walk the grid in the same order and orientation.
            const Node::Int3 d = Node::AxisDirection(axis), lat = Node::LatDirection(d), up = Node::UpDirection(d);
            glClearTexImage(volumes[axis], 0, GL_RGBA, GL_FLOAT, zero);
            // The first step of an axis must find no light arriving. Without the clear it would
            // start from the last slice of the axis before.
            for (GLuint slice : slices)
                glClearTexImage(slice, 0, GL_RGBA, GL_FLOAT, zero);
            // These two stay the same for the whole axis, so they are set once; only the slice
            // position changes with each step. The numbers are the uniform locations declared in
            // the shader.
            glProgramUniform3i(yProgram, 1, lat.x, lat.y, lat.z);
            glProgramUniform3i(yProgram, 2, up.x, up.y, up.z);
            for (uint32_t t = 0; t < kVoxels; ++t)
            {
                const int32_t at = int32_t(Node::SlicePosition(d, t, kVoxels));
                // Only the component along the axis is set, whichever its sign; the shader adds
                // the other two from the invocation's x and y. For an axis along y at position 5
                // this gives (0, 5, 0).
                glProgramUniform3i(yProgram, 0, d.x ? at : 0, d.y ? at : 0, d.z ? at : 0);
                glUseProgram(xProgram);
                glBindTextureUnit(0, slices[0]);
                glBindImageTexture(0, slices[1], 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA16F);
                glDispatchCompute(groups, groups, 1);
                // The next pass fetches as a texture what this one stored as an image, which GL
                // does not order by itself. The image bit also covers the image writes that
                // follow.
                glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
                glUseProgram(yProgram);
                glBindTextureUnit(0, slices[1]);
                glBindTextureUnit(1, injected);
                glBindImageTexture(0, slices[0], 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA16F);
                // Bound as layered, since the shader addresses the whole volume by a 3D
                // coordinate; the slices are plain 2D images and need no layers.
                glBindImageTexture(1, volumes[axis], 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16F);
                glDispatchCompute(groups, groups, 1);
                // The next step's x pass reads slices[0], written just now, so this barrier
                // carries the light from one slice to the next.
                glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
            }
        }
        clock.End(0);
        glFinish();
    }

    ~PlainVoxelSweep()
    {
        for (GLuint program : {xProgram, yProgram})
            if (program)
                glDeleteProgram(program);
        glDeleteTextures(1, &injected);
        glDeleteTextures(2, slices);
        glDeleteTextures(GLsizei(Fwd::VoxelGlobalIlluminationNode::kAxes), volumes);
    }
};

// ---- The benchmarks ------------------------------------------------------------------

void BM_PhotonLines640x360(benchmark::State& state)
{
    Bench::WithEngineScene<EngineLineScene>(state, [&](Bench::RenderDeviceSetup& setup, EngineLineScene& scene) {
        Bench::RunSteadyFrames(state, setup, scene);
        // Read after the frames have run, so the counters show what the scene's clock and node
        // were left holding.
        state.counters["heap_blocks_draw"] = double(scene.blocks[0]);
        state.counters["heap_blocks_reflections"] = double(scene.blocks[1]);
        state.counters["reflected_sources"] = double(scene.node.m_lastReflectedSources);
        // Drops the context's bindings while the scene still exists, so it is not left bound to
        // resources of a scene about to go.
        setup.context->ClearState();
    });
}
// Wall-clock time, because CPU time of the calling thread would miss work done on other threads by
// a software rasteriser.
BENCHMARK(BM_PhotonLines640x360)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_PairedPhotonLines640x360(benchmark::State& state)
{
    Bench::WithEngineScene<EngineLineScene>(state, [&](Bench::RenderDeviceSetup& setup, EngineLineScene& scene) {
        Bench::RunPairedFrames<PlainLines>(state, setup, scene, [](PlainLines&) {}, [] {});
    });
}
// Manual time takes each iteration's length from what the paired runner reports, so engine and
// plain frames can alternate within one iteration.
BENCHMARK(BM_PairedPhotonLines640x360)->Unit(benchmark::kMillisecond)->MinTime(6.0)->UseManualTime();

void BM_PhotonLinesParts640x360(benchmark::State& state)
{
    // The order must match the End indices in both Frame functions: 0 closes the drawing, 1 the
    // reflections.
    static const char* const kNames[2] = {"draw", "reflections"};
    Bench::WithEngineScene<EngineLineScene>(state, [&](Bench::RenderDeviceSetup& setup, EngineLineScene& scene) {
        Bench::RunFrameParts<PlainLines>(state, setup, scene, kNames);
    });
}
// A fixed five iterations, as the aim is a breakdown by part rather than one settled total.
BENCHMARK(BM_PhotonLinesParts640x360)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_VoxelSweep128(benchmark::State& state)
{
    Bench::WithEngineScene<EngineVoxelScene>(state, [&](Bench::RenderDeviceSetup& setup, EngineVoxelScene& scene) {
        Bench::RunSteadyFrames(state, setup, scene);
        // The sweep is timed as a single part, so there is only slot 0 to report.
        state.counters["heap_blocks_sweep"] = double(scene.blocks[0]);
        setup.context->ClearState();
    });
}
BENCHMARK(BM_VoxelSweep128)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_PairedVoxelSweep128(benchmark::State& state)
{
    Bench::WithEngineScene<EngineVoxelScene>(state, [&](Bench::RenderDeviceSetup& setup, EngineVoxelScene& scene) {
        Bench::RunPairedFrames<PlainVoxelSweep>(state, setup, scene, [](PlainVoxelSweep&) {}, [] {});
    });
}
BENCHMARK(BM_PairedVoxelSweep128)->Unit(benchmark::kMillisecond)->MinTime(6.0)->UseManualTime();

} // namespace
