// Ferns: 32 ferns grown into line records and drawn additively into a
// 1024 x 1024 image per frame (one compute dispatch, the draw arguments
// made from the append counter, one indirect draw), beside a plain GL
// program making the same passes with buffers and a target made once. The
// engine side counts, from the third frame on, frames in which the cache
// grew and heap blocks taken.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/TextureGenerators/FernGeneratorNode.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/Node.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace Halvenmark;

constexpr int32_t kFernBenchSide = 1024;
// The growth shader declares 32 spawn entries and masks the group number with 31, so a different
// count here needs both changed there.
constexpr int32_t kFernBenchFerns = 32;
// The shaders below compare births with 0.1 * 30 = 3. The latest birth the growth shader can give
// is just under 2.4, so in the plain GL image every line has its full width and brightness.
constexpr float kFernBenchTime = 30.0f;

// Spreads the ferns evenly from -0.9 to 0.9 in clip space, about 0.058 apart. Dividing by the
// count less one puts the last fern exactly on 0.9 and needs at least two ferns.
float FernBaseX(int32_t i) { return -0.9f + 1.8f * float(i) / float(kFernBenchFerns - 1); }
constexpr float kFernBaseY = -0.9f;

void BM_FernGenerator32(benchmark::State& state)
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
    ctx.m_time = kFernBenchTime;
    auto node = std::make_unique<Fwd::FernGeneratorNode>();
    node->m_width = node->m_height = kFernBenchSide;
    node->m_requested = true;
    // These four values are the same as the settings uniform of the plain GL program, in the same
    // order. Both have to change together, or the two sides no longer draw the same load.
    node->m_lineWidth.m_currentValue = 0.5f;
    node->m_lengthRandomness.m_currentValue = 0.5f;
    node->m_childLengthScale.m_currentValue = 0.4f;
    node->m_bend.m_currentValue = 0.5f;
    std::vector<std::unique_ptr<Scenegraph::Node>> controls;
    for (int32_t i = 0; i < kFernBenchFerns; ++i)
    {
        controls.push_back(std::make_unique<Scenegraph::Node>());
        // Row 3 of the matrix holds the translation, so this places the root of fern i.
        controls.back()->m_worldMatrix.m[3][0] = FernBaseX(i);
        controls.back()->m_worldMatrix.m[3][1] = kFernBaseY;
        // The generator is handed plain pointers while the controls vector keeps ownership, so the
        // vector has to stay alive as long as the node uses them.
        node->m_controlNodes.AddNode(controls.back().get());
    }

    int64_t frame = 0;
    int32_t entriesAtThirdFrame = -1;
    int64_t growth = 0;
    int64_t blocksAtThirdFrame = 0;
    for (auto _ : state)
    {
        node->Generate(ctx);
        device.GetContext()->Flush();
        // Blocks until GL has carried out the frame, so the measured time covers the GPU's work
        // and not just the submission.
        glFinish();
        ++frame;
        const int32_t entries = cache.m_renderTargets.GetCount() + cache.m_structuredBuffers.GetCount() + cache.m_rawBuffers.GetCount();
        // The first frames may fill the cache, so the state after frame 3 is the baseline. Growth
        // counts frames whose total differs from it, not entries added: one extra entry that
        // appears in frame 10 and stays until frame 20 counts 11.
        if (frame == 3)
        {
            entriesAtThirdFrame = entries;
            blocksAtThirdFrame = Bench::HeapAllocationCount();
        }
        else if (frame > 3 && entries != entriesAtThirdFrame)
            ++growth;
    }
    // Stays zero in a run of three frames or fewer, where no frame follows the baseline. The
    // benchmark library may call this function several times with growing iteration counts, and
    // each call starts its counts afresh.
    const int64_t blocksAfterThird = frame > 3 ? Bench::HeapAllocationCount() - blocksAtThirdFrame : 0;
    state.counters["frames_growing_after_3"] = double(growth);
    state.counters["heap_blocks_after_3"] = double(blocksAfterThird);
    // Bindings are cleared first, then the node goes before the control nodes it points to, and
    // the manager and cached resources come last.
    device.GetContext()->ClearState();
    node.reset();
    controls.clear();
    manager.reset();
    cache.ReleaseUnlocked();
}
BENCHMARK(BM_FernGenerator32)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The growth pass: the same records, appended through an atomic counter.
const char* const kDirectFernGrow = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) writeonly buffer Lines { float records[]; };
layout(std430, binding = 1) buffer Counter { uint count; };
layout(location = 0) uniform vec4 spawn[32];
layout(location = 32) uniform vec4 settings; // line width, randomness, child scale, bend

uint Hash(uint n)
{
    n = (n << 13) ^ n;
    return (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}
float R(uint n) { return float(Hash(n)) / 2147483648.0; }
float S(float k) { return fract(sin(k) * 43758.5469); }
float V(vec2 p)
{
    vec2 i = floor(p), f = p - i, u = f * f * (3.0 - 2.0 * f);
    float m = i.x + 57.0 * i.y;
    return mix(mix(S(m), S(m + 1.0), u.x), mix(S(m + 57.0), S(m + 58.0), u.x), u.y);
}
vec2 Perp(vec2 d) { return vec2(-d.y, d.x); }
void Append(vec2 s, vec2 e, vec2 n, float w0, float w1, float c)
{
    uint at = atomicAdd(count, 1u) * 9u;
    records[at] = s.x; records[at + 1u] = s.y; records[at + 2u] = e.x; records[at + 3u] = e.y;
    records[at + 4u] = n.x; records[at + 5u] = n.y; records[at + 6u] = w0; records[at + 7u] = w1;
    records[at + 8u] = c;
}
void main()
{
    uint g = gl_WorkGroupID.x, t = gl_LocalInvocationID.x, id = 64u * g + t;
    vec4 sp = spawn[g & 31u];
    vec2 B = sp.xy, d = sp.zw - B;
    float L = length(d);
    if (!(L > 1e-6)) return;
    vec2 D0 = d / L, n0 = Perp(D0);
    float ft = float(t);
    float w0 = (0.01 + 0.03 * R(15743u * g + 511u)) * settings.x;
    float cB = 0.6 * R(28015u * g + 6423u);
    vec2 base = vec2(B.x + 0.05 * (2.0 * V(30.5 * B + vec2(0.5, 0.7)) - 1.0), B.y);
    vec2 P = base + D0 * ft * L / 64.0;
    float wt = w0 * (1.0 - 0.0109375 * ft);
    Append(P, P + D0 * L / 64.0, n0, wt, wt, ft / 64.0 + cB);
    float s = (t & 1u) == 0u ? 1.0 : -1.0;
    vec2 b = normalize(s * n0 + vec2(2.0 * R(9u * id + 131u) - 1.0, 2.0 * R(19u * id + 2131u) - 1.0));
    vec2 D = normalize(0.5 * b + (0.5 + 0.5 * V(0.5 * P + vec2(0.5, 0.7))) * D0);
    float Lc = L * settings.z * (1.0 - 0.0109375 * ft) * (1.0 - settings.y * (1.0 - R(912u * id + 511u)));
    float w = w0, c = ft / 64.0 + cB + 0.2;
    float kappa = 0.005 * R(9u * id + 131u) * abs(settings.w);
    float e = 0.2 + 0.3 * R(15u * id + 1234u);
    float G = Lc * settings.z, theta = R(855520u * id + 123u);
    float qa = R(493800u * id + 643u);
    float q = qa / max(R((40u * id + 1u) * 8278u + 375u), qa);
    float phi = 0.0;
    vec2 Sb = P;
    for (uint i = 0u; i < 20u; ++i)
    {
        vec2 E = Sb + D * Lc / 20.0;
        Append(Sb, E, Perp(D), w, 0.92 * w, c);
        uint j = 20u * id + i;
        float segment = 0.1 * G * (0.8 + 0.3 * R(2478u * j + 23u)) * q;
        float curl = 0.01 * (2.0 * R(18u * j + 131u) - 1.0);
        vec2 n = Perp(D);
        vec2 F = normalize(0.1 * (n * cos(theta) + D * sin(theta)) + V(2.5 * Sb + vec2(0.5, 0.7)) * D);
        float v = 0.9 * w, cl = c;
        vec2 Sl = Sb;
        for (uint k = 0u; k < 10u; ++k)
        {
            vec2 El = Sl + F * segment;
            Append(Sl, El, Perp(F), v, 0.92 * v, cl);
            F = normalize(vec2(F.x, F.y + curl * (2.0 * V(35.0 * El) - 1.0)));
            v *= 0.8;
            cl += 0.03 * e;
            Sl = El;
        }
        D = normalize(D);
        D = vec2(D.x * cos(phi) + D.y * sin(phi), -D.x * sin(phi) + D.y * cos(phi));
        phi -= s * kappa;
        c += 0.05 * e;
        G *= 0.92;
        w *= 0.88;
        Sb = E;
    }
}
)";

// The draw arguments from the counter: six vertices a record, one instance.
const char* const kDirectFernArguments = R"(#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 1) readonly buffer Counter { uint count; };
layout(std430, binding = 2) writeonly buffer Arguments { uint arguments[4]; };
void main()
{
    arguments[0] = count * 6u;
    arguments[1] = 1u;
    arguments[2] = 0u;
    arguments[3] = 0u;
}
)";

// Needs no vertex attributes: the vertex number selects the record and its corner. Vertex 10 gives
// record 10 / 6 = 1, read from float 9, and remainder 4, which maps to corner 1. The remainders
// run through corners 0, 1, 2 and 2, 1, 3, two triangles that share an edge. Corners 2 and 3 lie
// at the line's end, and odd corners lie on the side of the normal. Growth scales only the width,
// so an unborn line collapses to zero area.
const char* const kDirectFernVertex = R"(#version 450
layout(std430, binding = 0) readonly buffer Lines { float records[]; };
layout(location = 0) uniform float currentTime;
layout(location = 0) out vec2 clip;
layout(location = 1) out float across;
layout(location = 2) flat out float birth;
void main()
{
    uint at = uint(gl_VertexID) / 6u * 9u;
    uint r = uint(gl_VertexID) % 6u;
    uint m = r == 3u ? 2u : (r == 4u ? 1u : (r == 5u ? 3u : r));
    bool atEnd = m >= 2u, odd = (m & 1u) != 0u;
    vec2 p = atEnd ? vec2(records[at + 2u], records[at + 3u]) : vec2(records[at], records[at + 1u]);
    float halfWidth = atEnd ? records[at + 7u] : records[at + 6u];
    float growth = clamp(5.0 * (0.1 * currentTime - records[at + 8u]), 0.0, 1.0);
    vec2 corner = p + vec2(records[at + 4u], records[at + 5u]) * (odd ? 1.0 : -1.0) * halfWidth * growth;
    gl_Position = vec4(corner, 0.0, 1.0);
    clip = corner;
    across = odd ? -1.0 : 1.0;
    birth = records[at + 8u];
}
)";

const char* const kDirectFernFragment = R"(#version 450
layout(location = 0) uniform float currentTime;
layout(location = 0) in vec2 clip;
layout(location = 1) in float across;
layout(location = 2) flat in float birth;
layout(location = 0) out vec4 result;
uint Hash(uint n)
{
    n = (n << 13) ^ n;
    return (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}
float S(float k) { return fract(sin(k) * 43758.5469); }
float V(vec2 p)
{
    vec2 i = floor(p), f = p - i, u = f * f * (3.0 - 2.0 * f);
    float m = i.x + 57.0 * i.y;
    return mix(mix(S(m), S(m + 1.0), u.x), mix(S(m + 57.0), S(m + 58.0), u.x), u.y);
}
void main()
{
    float sigma = 0.6 * float(Hash(uint(int(13121.0 * gl_FragCoord.y + gl_FragCoord.x)))) / 2147483648.0;
    float fade = clamp(10.0 * (0.1 * currentTime - birth), 0.0, 1.0);
    float intensity = clamp(8.0 * (1.0 - abs(across + sigma) - 0.7 * V(71.3 * clip)), 0.0, 1.0) * fade;
    result = vec4(intensity);
}
)";

void BM_PlainGlFerns32(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    // Each of the 64 invocations in a group appends one stem piece, 20 branch pieces and 10 leaf
    // pieces for each branch piece, 221 records in all. For 32 ferns that makes 32 * 64 * 221 =
    // 452,608 records. Their order varies with the atomic counter, which does not matter to an
    // additive draw.
    const GLuint grow = Bench::GlslComputeProgram(kDirectFernGrow);
    const GLuint arguments = Bench::GlslComputeProgram(kDirectFernArguments);
    const GLuint draw = Bench::GlslProgram(kDirectFernVertex, kDirectFernFragment);
    if (!grow || !arguments || !draw)
        return state.SkipWithError("program did not link");
    GLuint buffers[3] = {}, texture = 0, framebuffer = 0, vertexArray = 0;
    glCreateBuffers(3, buffers);
    // A record is nine floats, hence 36 bytes. The shader does not compare its index with the
    // buffer's size, so there must be room for all 452,608 records, about 16.3 MB.
    glNamedBufferStorage(buffers[0], GLsizeiptr(Fwd::FernGeneratorNode::kLineBufferRecords) * 36, nullptr, 0);
    // The counter is the one buffer written from the CPU, by the reset in each frame, and
    // glNamedBufferSubData requires this flag on immutable storage. The other two are written only
    // by shaders.
    glNamedBufferStorage(buffers[1], 4, nullptr, GL_DYNAMIC_STORAGE_BIT);
    glNamedBufferStorage(buffers[2], 16, nullptr, 0);
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    // A half-float target keeps sums above one, which overlapping additive lines can reach.
    glTextureStorage2D(texture, 1, GL_RGBA16F, kFernBenchSide, kFernBenchSide);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
    // A core profile draw needs a vertex array bound even though this one has no attributes.
    glCreateVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, kFernBenchSide, kFernBenchSide);
    glDisable(GL_DEPTH_TEST);
    // The indices match the binding numbers in the shaders and stay bound for all the passes. The
    // argument buffer is bound twice, for the shader that fills it and for the draw that reads it.
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffers[0]);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, buffers[1]);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, buffers[2]);
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, buffers[2]);
    float spawn[kFernBenchFerns * 4];
    for (int32_t i = 0; i < kFernBenchFerns; ++i)
    {
        // The first two floats are the root and the last two the tip, so each fern stands upright
        // with length 1, from -0.9 to 0.1.
        spawn[i * 4 + 0] = FernBaseX(i);
        spawn[i * 4 + 1] = kFernBaseY;
        spawn[i * 4 + 2] = FernBaseX(i);
        spawn[i * 4 + 3] = kFernBaseY + 1.0f;
    }
    // An array of uniforms takes one location per element, so spawn fills 0 to 31 and settings
    // follows at 32.
    glProgramUniform4fv(grow, 0, kFernBenchFerns, spawn);
    glProgramUniform4f(grow, 32, 0.5f, 0.5f, 0.4f, 0.5f);
    // Both shaders of the draw program declare currentTime at location 0, so one call sets it for
    // the two of them.
    glProgramUniform1f(draw, 0, kFernBenchTime);
    const GLfloat clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const GLuint zero = 0;
    for (auto _ : state)
    {
        glClearBufferfv(GL_COLOR, 0, clear);
        // Without this reset each frame would append after the records of the one before, and the
        // draw would grow from frame to frame.
        glNamedBufferSubData(buffers[1], 0, 4, &zero);
        glUseProgram(grow);
        // One group per fern: the group number picks the spawn entry, and the invocation number is
        // the position along the stem.
        glDispatchCompute(kFernBenchFerns, 1, 1);
        // The next dispatch reads the counter, so the growth shader's writes have to be visible to
        // it first.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(arguments);
        glDispatchCompute(1, 1, 1);
        // The command bit covers the indirect draw's reading of its arguments, here 452,608 * 6 =
        // 2,715,648 vertices, and the storage bit covers the vertex shader's reading of the
        // records.
        glMemoryBarrier(GL_COMMAND_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glUseProgram(draw);
        // The null pointer is an offset of zero into the bound indirect buffer, so the vertex
        // count never travels back to the CPU.
        glDrawArraysIndirect(GL_TRIANGLES, nullptr);
        glDisable(GL_BLEND);
        glFinish();
    }
    // The objects are deleted while the context opened above is still alive, since it goes away
    // only when the function returns.
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    glDeleteBuffers(3, buffers);
    glDeleteProgram(grow);
    glDeleteProgram(arguments);
    glDeleteProgram(draw);
}
BENCHMARK(BM_PlainGlFerns32)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
