// The graph geometry node's frame (push into a full 16,384-sample history,
// generation of a ten-second window, the two index passes, buffers drawn
// from the render-target cache and returned) beside a plain GL program
// issuing the same four dispatches on buffers made once. Each frame reads
// the polygon count back, so its time holds the GPU's work. The GPU objects
// made from the third frame on are counted; a steady frame makes none.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/GraphGeometryNode.h"
#include "Fwd/Render/RenderContext.h"

namespace {

using namespace Halvenmark;
using Node = Fwd::GraphGeometryNode;

constexpr int32_t kLongTime = 100000;
// Seconds per frame. The ten-second window therefore spans about 250 samples, a small part of the
// history, although the dispatches cover the history whatever the number of live samples.
constexpr float kStep = 0.04f;
constexpr float kWindow = 10.0f;
// Enough frames to fill the history once.
constexpr int32_t kWarmFrames = 400;

// Copies the counter buffer to staging memory and reads its first word, which makes the CPU wait
// for the GPU. A null source or a failed lock gives 0, so a zero polygon counter can also mean
// that nothing was read.
uint32_t ReadCount(Bench::RenderDeviceSetup& setup, D3D11::StructuredBuffer& staging, D3D11::StructuredBuffer* source)
{
    if (!source)
        return 0;
    setup.context->CopyResource(staging.m_buffer.Get(), source->m_buffer.Get());
    const auto* count = static_cast<const uint32_t*>(staging.LockRead(true));
    const uint32_t value = count ? count[0] : 0;
    staging.Unlock();
    return value;
}

void BM_GraphGeometryFrame(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    auto node = std::make_unique<Node>();
    node->SetEndTime(kLongTime);
    node->m_visibleDuration.m_currentValue = kWindow;
    node->m_amplitudeScale.m_currentValue = 1.0f;
    Fwd::RenderContext ctx;
    ctx.m_timeStep = kStep;
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    // Four 4-byte elements. CopyResource copies whole resources, so this size has to match the
    // node's polygon count buffer.
    if (!staging->CreateStaging(4, 4))
        return state.SkipWithError("no staging buffer");
    int32_t frameIndex = 0;
    uint32_t polygons = 0;
    auto frame = [&] {
        // A sine of height 0.8 that moves 0.1 radian per frame, about 63 frames to a period. The
        // plain GL frame uses the same expression, so both draw the same curve.
        node->m_graphInputValue.m_currentValue = std::sin(float(frameIndex++) * 0.1f) * 0.8f;
        // The order matters: the input value is set first, the update and the frame advance
        // follow, and the count is read last so that it belongs to this frame.
        node->UpdateHierarchy(nullptr, ctx, nullptr);
        node->AdvanceFrame(ctx);
        polygons = ReadCount(setup, *staging, node->GetPolygonCount());
    };
    // The warm-up covers 400 x 0.04 = 16 seconds, longer than the ten-second window, so the window
    // is full and the amount of geometry is steady when timing starts.
    for (int32_t i = 0; i < kWarmFrames; ++i)
        frame();
    // Taken after the warm-up, so objects made while the cache fills are left out of the
    // difference.
    const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
    for (auto _ : state)
        frame();
    // A total over all timed frames, not a figure per frame; any value above zero means that a
    // steady frame made a GPU object.
    state.counters["gpu_objects_made_in_steady_frames"] =
        double(setup.device->GetCreatedObjectCount() - createdBefore);
    // The count from the last frame, reported by both benchmarks so that a reader can check they
    // did comparable work.
    state.counters["polygons"] = double(polygons);
    // The node goes first, then the staging buffer; ClearState then drops the bindings the frames
    // left on the shared context, so they do not carry over into the next benchmark.
    node.reset();
    staging.Reset();
    setup.context->ClearState();
}
BENCHMARK(BM_GraphGeometryFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The same four dispatches in plain GL -------------------------------------

const char* const kPushSource = R"(#version 450
layout(local_size_x = 64) in;
struct Sample { float value; int time; };
layout(std430, binding = 0) readonly buffer Old { Sample old[]; };
layout(std430, binding = 1) writeonly buffer New { Sample next[]; };
layout(std430, binding = 2) buffer Counter { uint counter[]; };
layout(location = 0) uniform float newValue;
layout(location = 1) uniform int newTime;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i == 0u)
    {
        next[0] = Sample(newValue, newTime);
        atomicAdd(counter[0], 1u);
    }
    else
        next[i] = old[i - 1u];
}
)";

// Each invocation takes a sample and its older neighbour, slots i and i + 1, and may emit one
// quad: two vertices on the curve and two on the zero line. Negative times mark empty slots.
// Output places come from atomic adds, so quads land in no fixed order, but vertices, polygon and
// edge refer to each other through b and p. The capacity tests follow the adds, so a counter can
// pass its capacity while writes stay in range. The index order is reversed for values at or below
// zero, where the quad hangs the other way up, to keep its winding.
const char* const kGenerateSource = R"(#version 450
layout(local_size_x = 64) in;
struct Sample { float value; int time; };
layout(std430, binding = 0) readonly buffer History { Sample h[]; };
layout(std430, binding = 1) writeonly buffer Positions { vec4 positions[]; };
layout(std430, binding = 2) writeonly buffer Normals { vec4 normals[]; };
layout(std430, binding = 3) writeonly buffer Uvs { vec2 uvs[]; };
layout(std430, binding = 4) writeonly buffer Colours { uint colours[]; };
layout(std430, binding = 5) buffer Counters { uint vertexCount; uint polygonCount; uint edgeCount; };
layout(std430, binding = 6) writeonly buffer Offsets { uvec2 offsets[]; };
layout(std430, binding = 7) writeonly buffer PolygonIndices { uint polygonIndices[]; };
layout(std430, binding = 8) writeonly buffer Edges { uvec4 edges[]; };
layout(location = 0) uniform int newTime;
layout(location = 1) uniform float amplitude;
layout(location = 2) uniform float duration;
layout(location = 3) uniform float minValue;
layout(location = 4) uniform float maxValue;
layout(location = 5) uniform vec4 bottom;
float seconds(int t) { return float(t) / 100.0; }
float place(Sample s) { float p = -seconds(newTime - s.time) / duration; return p - floor(p); }
float ageFade(int t) { return clamp(0.1 * float(newTime - t), 0.0, 1.0); }
vec2 safeNormalize(vec2 v) { float l = length(v); return l > 1e-12 ? v / l : vec2(0.0); }
vec2 perp(vec2 u) { return vec2(-u.y, u.x); }
vec4 edgeNormal(vec2 a, vec2 b) { vec2 n = a + 0.3 * b; float l = length(n); return vec4(l > 1e-12 ? n / l : vec2(0.0, 1.0), 0.0, 1.0); }
uint pack(vec4 c) { uvec4 b = uvec4(clamp(c, 0.0, 1.0) * 255.0); return b.x | (b.y << 8) | (b.z << 16) | (b.w << 24); }
float neighbour(uint k, float fallback) { return k < 16384u && h[k].time >= 0 ? h[k].value : fallback; }
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i + 1u >= 16384u)
        return;
    Sample s0 = h[i], s1 = h[i + 1u];
    if (s0.time < 0 || s1.time < 0)
        return;
    float W = seconds(newTime) - duration - 0.1;
    float t0 = seconds(s0.time), t1 = seconds(s1.time);
    float x0 = place(s0), x1 = place(s1);
    if (!(t0 > W) || !(t1 >= W) || !(x0 >= x1))
        return;
    float in0 = s0.value >= minValue && s0.value <= maxValue ? 1.0 : 0.0;
    float in1 = s1.value >= minValue && s1.value <= maxValue ? 1.0 : 0.0;
    float f0 = min(10.0 * (t0 - W), ageFade(s0.time)) * in0;
    float f1 = min(t1 - W, ageFade(s1.time)) * in1;
    uint b = atomicAdd(vertexCount, 4u);
    if (b + 4u > 65536u)
        return;
    uint p = atomicAdd(polygonCount, 1u);
    if (p >= 16384u)
        return;
    offsets[p] = uvec2(4u * p, 4u);
    float X0 = 2.0 * x0 - 1.0, X1 = 2.0 * x1 - 1.0;
    vec2 top0 = vec2(X0, s0.value * amplitude), top1 = vec2(X1, s1.value * amplitude);
    vec2 before = vec2(2.0 * (2.0 * x0 - x1) - 1.0, (i > 0u ? neighbour(i - 1u, s0.value) : s0.value) * amplitude);
    vec2 after = vec2(2.0 * (2.0 * x1 - x0) - 1.0, neighbour(i + 2u, s1.value) * amplitude);
    vec2 d = safeNormalize(top1 - top0);
    vec4 n0 = edgeNormal(perp(d), perp(safeNormalize(top0 - before)));
    vec4 n1 = edgeNormal(perp(d), perp(safeNormalize(after - top1)));
    positions[b] = vec4(top0, 0.0, 1.0);
    positions[b + 1u] = vec4(top1, 0.0, 1.0);
    positions[b + 2u] = vec4(X0, 0.0, 0.0, 1.0);
    positions[b + 3u] = vec4(X1, 0.0, 0.0, 1.0);
    normals[b] = n0; normals[b + 1u] = n1; normals[b + 2u] = n0; normals[b + 3u] = n1;
    uvs[b] = vec2(x0, s0.value); uvs[b + 1u] = vec2(x1, s1.value);
    uvs[b + 2u] = vec2(x0, 0.0); uvs[b + 3u] = vec2(x1, 0.0);
    colours[b] = pack(vec4(1.0, 1.0, 1.0, f0));
    colours[b + 1u] = pack(vec4(1.0, 1.0, 1.0, f1));
    colours[b + 2u] = pack(vec4(bottom.rgb, bottom.a * f0));
    colours[b + 3u] = pack(vec4(bottom.rgb, bottom.a * f1));
    uint o = 4u * p;
    if (s0.value > 0.0)
    {
        polygonIndices[o] = b + 2u; polygonIndices[o + 1u] = b + 3u;
        polygonIndices[o + 2u] = b + 1u; polygonIndices[o + 3u] = b;
    }
    else
    {
        polygonIndices[o] = b; polygonIndices[o + 1u] = b + 1u;
        polygonIndices[o + 2u] = b + 3u; polygonIndices[o + 3u] = b + 2u;
    }
    uint e = atomicAdd(edgeCount, 1u);
    if (e < 16384u)
        edges[e] = uvec4(b, b + 1u, p, p);
}
)";

// Runs for every edge slot, used or not. Unused slots were cleared to zero and give a line from
// vertex 0 to vertex 0, which has no length.
const char* const kLineIndexSource = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Edges { uvec4 edges[]; };
layout(std430, binding = 1) writeonly buffer Indices { uint indices[]; };
void main()
{
    uint i = gl_GlobalInvocationID.x;
    indices[2u * i] = edges[i].x;
    indices[2u * i + 1u] = edges[i].y;
}
)";

// Splits each polygon into a fan around its first corner. Polygon 3 with 4 corners writes
// triangles 6 and 7, from corners 0, 1, 2 and 0, 2, 3. The place i * (count - 2) is right only
// while all polygons have the same number of corners, as the generator's quads do. Cleared slots
// have count 0 and return early.
const char* const kTriangleIndexSource = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer PolygonIndices { uint polygonIndices[]; };
layout(std430, binding = 1) readonly buffer Offsets { uvec2 offsets[]; };
layout(std430, binding = 2) writeonly buffer Indices { uint indices[]; };
void main()
{
    uint i = gl_GlobalInvocationID.x;
    uvec2 oc = offsets[i];
    if (oc.y < 3u || oc.x + oc.y > 65536u)
        return;
    for (uint k = 2u; k < oc.y; ++k)
    {
        uint t = i * (oc.y - 2u) + k - 2u;
        if (t >= 32768u)
            return;
        indices[3u * t] = polygonIndices[oc.x];
        indices[3u * t + 1u] = polygonIndices[oc.x + k - 1u];
        indices[3u * t + 2u] = polygonIndices[oc.x + k];
    }
}
)";

// Returns 0 on failure. Only the link status is asked for, because a shader that did not compile
// also makes the link fail.
GLuint ComputeProgram(const char* source)
{
    const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    // Deleting an attached shader only marks it; GL frees it when the program goes.
    glDeleteShader(shader);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked ? program : 0;
}

// The store is immutable in size and its contents are undefined until written, so whatever is read
// before a shader fills it needs a clear first.
GLuint Storage(GLsizeiptr bytes)
{
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferStorage(buffer, bytes, nullptr, GL_DYNAMIC_STORAGE_BIT);
    return buffer;
}

void BM_PlainGlGraphFrame(benchmark::State& state)
{
    // This benchmark opens a context of its own instead of using the shared device. It is declared
    // before every GL object, and those are deleted at the end of the function while it is still
    // open.
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const GLuint push = ComputeProgram(kPushSource);
    const GLuint generate = ComputeProgram(kGenerateSource);
    const GLuint lineIndex = ComputeProgram(kLineIndexSource);
    const GLuint triangleIndex = ComputeProgram(kTriangleIndexSource);
    if (!push || !generate || !lineIndex || !triangleIndex)
        return state.SkipWithError("programs not linked");
    constexpr GLsizeiptr kHistory = Node::kHistorySize;
    // Two histories, because the push moves every sample up one slot: in a single buffer one
    // invocation could overwrite slot i - 1 before another had read it. A sample is 8 bytes, a
    // float and an int.
    GLuint history[2] = {Storage(kHistory * 8), Storage(kHistory * 8)};
    const GLuint pushCounter = Storage(16);
    // Element sizes follow the shader's types: vec4 16 bytes, vec2 8, packed colour 4. The shaders
    // carry the capacities as literals (16384, 65536, 32768), so these must agree with the Node
    // constants.
    const GLuint positions = Storage(GLsizeiptr(Node::kVertexCapacity) * 16);
    const GLuint normals = Storage(GLsizeiptr(Node::kVertexCapacity) * 16);
    const GLuint uvs = Storage(GLsizeiptr(Node::kVertexCapacity) * 8);
    const GLuint colours = Storage(GLsizeiptr(Node::kVertexCapacity) * 4);
    // Holds the vertex, polygon and edge counts in its first three words.
    const GLuint counters = Storage(16);
    const GLuint offsets = Storage(kHistory * 8);
    const GLuint polygonIndices = Storage(GLsizeiptr(Node::kPolygonIndexCapacity) * 4);
    const GLuint edges = Storage(kHistory * 16);
    const GLuint lines = Storage(GLsizeiptr(Node::kLineCount) * 8);
    const GLuint triangles = Storage(GLsizeiptr(Node::kTriangleCount) * 12);
    const uint32_t zero = 0, allBits = 0xFFFFFFFFu;
    // All bits set reads as time -1, the mark of an empty slot. Zero would not do, since 0 is a
    // valid time and every slot would look filled. The second history needs no clear: the first
    // push writes it before anything reads it.
    glClearNamedBufferData(history[0], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &allBits);
    glClearNamedBufferData(pushCounter, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    double time = 0.0;
    int32_t frameIndex = 0;
    int current = 0;
    uint32_t polygons = 0;
    auto frame = [&] {
        const int next = 1 - current;
        glUseProgram(push);
        glUniform1f(0, std::sin(float(frameIndex++) * 0.1f) * 0.8f);
        // Times are sent in hundredths of a second, truncated to an integer; the shader's
        // seconds() divides by 100 to undo it.
        glUniform1i(1, int32_t(time * 100.0));
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, history[current]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, history[next]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, pushCounter);
        glDispatchCompute(Node::kGroups, 1, 1);
        // Makes the pushed samples visible to the generate pass, which reads them from the buffer
        // just written.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        // From here the new history is the current one; the generate pass binds it below and the
        // next frame reads it as the old one.
        current = next;

        // The counters have to restart at zero, because the shader only adds to them: at about 250
        // quads of 4 vertices a frame, 65,536 vertices would be used up after some 65 frames.
        // Zeroed offsets and edges are also what make the index passes harmless for unused slots.
        for (GLuint buffer : {positions, normals, uvs, colours, counters, offsets, polygonIndices, edges, lines,
                              triangles})
            glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glUseProgram(generate);
        glUniform1i(0, int32_t(time * 100.0));
        glUniform1f(1, 1.0f);
        // The duration sets the horizontal place, which wraps: an age of 2.5 s gives -0.25, so
        // 0.75 across, and 7.5 s gives 0.25. A pair that straddles the wrap has the newer sample
        // to the left of the older one and is dropped; otherwise its quad would stretch across the
        // whole graph.
        glUniform1f(2, kWindow);
        // The value range is -1 to 1 and the input stays within 0.8, so no sample is faded out for
        // lying outside it.
        glUniform1f(3, -1.0f);
        glUniform1f(4, 1.0f);
        glUniform4f(5, 1.0f, 1.0f, 1.0f, 1.0f);
        // The order is the shader's binding numbers, 0 to 8; moving an entry here means changing
        // the layout there.
        const GLuint generateBuffers[] = {history[current], positions, normals,        uvs,  colours,
                                          counters,         offsets,   polygonIndices, edges};
        for (GLuint b = 0; b < 9; ++b)
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, b, generateBuffers[b]);
        glDispatchCompute(Node::kGroups, 1, 1);
        // Both index passes read edges, polygon indices and offsets written by this dispatch, so
        // they may not start without the barrier.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);

        glUseProgram(lineIndex);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, edges);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, lines);
        glDispatchCompute(Node::kGroups, 1, 1);
        // No barrier is needed between the two index passes: they write different buffers and
        // neither reads what the other writes.
        glUseProgram(triangleIndex);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, polygonIndices);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, offsets);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, triangles);
        glDispatchCompute(Node::kGroups, 1, 1);
        // The buffer update bit covers the read below, since glGetNamedBufferSubData is not a
        // shader access and the storage bit alone would not order it after the shader writes.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
        // Byte 4 is the second word, the polygon count. The call returns only when the value is
        // ready, which ties the frame's time to the GPU's work.
        glGetNamedBufferSubData(counters, 4, 4, &polygons);
        // Advanced last, so the first sample carries time 0.
        time += kStep;
    };
    // The same number of warm-up frames as for the node, so both timed loops begin with equally
    // filled histories.
    for (int32_t i = 0; i < kWarmFrames; ++i)
        frame();
    for (auto _ : state)
        frame();
    state.counters["polygons"] = double(polygons);
    // Reached only after a full run; the early returns above come before any buffer is made.
    for (GLuint buffer : {history[0], history[1], pushCounter, positions, normals, uvs, colours, counters, offsets,
                          polygonIndices, edges, lines, triangles})
        glDeleteBuffers(1, &buffer);
    for (GLuint program : {push, generate, lineIndex, triangleIndex})
        glDeleteProgram(program);
}
BENCHMARK(BM_PlainGlGraphFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
