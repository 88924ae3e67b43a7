// A long node trail extruded into a tube on the software device, per frame:
// a still source (only the trail's open end moves) and a 64511-point trail
// swept with 16 radial and 4000 spline segments, its three generation
// passes run up to the GPU having finished. Beside it, the plain GL peer:
// the same open-end update, point copy, vertex and index passes written by
// hand on buffers made once.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GeometryII/ExtrudedSplineGeometryNode.h"
#include "Fwd/GeometryII/NodeTrailNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;

// The largest power of two an int32_t holds, given to both nodes as their end time.
constexpr int32_t kTrailLongTime = 1 << 30;
// Must not exceed NodeTrailNode::kCapacity, since HelixRecords fills a vector of that size by
// index, and must be at least 2, since the peer's update also writes the record before the last.
constexpr int32_t kTrailPoints = 64511;
constexpr int32_t kTubeRadial = 16;
// 4000 segments have 4001 rings, both ends included: 16 * 4001 = 64016 vertices and 2 * 16 * 4000
// = 128000 triangles.
constexpr int32_t kTubeSegments = 4000;
// The time between neighbouring stamps, and also the time step of the render context.
constexpr float kTrailStep = 0.01f;

// The records a trail along a helix would have written, with its stamps.
std::vector<Fwd::SplinePointRecord> HelixRecords()
{
    // Sized to the node's whole capacity because the vector is later copied over the entire point
    // buffer; records past kTrailPoints stay zero.
    std::vector<Fwd::SplinePointRecord> records(Fwd::NodeTrailNode::kCapacity, Fwd::SplinePointRecord{});
    auto at = [](int32_t k) {
        const float a = 0.01f * float(k);
        return std::vector<float>{std::cos(a), 0.001f * float(k), std::sin(a)};
    };
    for (int32_t k = 0; k < kTrailPoints; ++k)
    {
        Fwd::SplinePointRecord& r = records[size_t(k)];
        // Each record ends where the next one starts. The last has no next, so its index is
        // clamped to itself: its two ends coincide and its tangents are zero.
        const std::vector<float> p = at(k), n = at(std::min(k + 1, kTrailPoints - 1));
        for (int c = 0; c < 3; ++c)
        {
            r.m_startPosition[c] = p[c];
            r.m_endPosition[c] = n[c];
            // With both tangents equal to the chord, the Hermite form in kTubePeerVertices reduces
            // to the straight line from start to end.
            r.m_startTangent[c] = r.m_endTangent[c] = n[c] - p[c];
            r.m_scale[c] = 1.0f;
        }
        r.m_up[1] = 1.0f;
        r.m_startTime = kTrailStep * float(k);
        r.m_endTime = kTrailStep * float(k + 1);
    }
    return records;
}

// Builds the long trail by writing the node's state directly instead of running 64511 updates,
// then times whole frames of trail and tube. The order matters: one real update comes first so
// that the node has its point buffer, then records and stamps replace the contents, and count,
// clock and last point are set to agree with them before the first frame.
void BM_ExtrudedTrail64511(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    {
        Fwd::RenderContext ctx;
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        ctx.m_timeStep = kTrailStep;
        Fwd::RenderManager manager;
        ctx.m_renderManager = &manager;

        Fwd::NodeTrailNode trail;
        trail.SetEndTime(kTrailLongTime);
        // Point 0 of the helix: cos 0 = 1, height 0, sin 0 = 0.
        trail.m_worldMatrix.SetTranslation(1.0f, 0.0f, 0.0f);
        trail.UpdateTrail(ctx);
        if (!trail.GetPointBuffer())
            return state.SkipWithError("the trail has no point buffer");
        const std::vector<Fwd::SplinePointRecord> records = HelixRecords();
        // CopyResource takes no range, so the upload buffer has the full capacity and the record's
        // stride, not kTrailPoints elements.
        auto source = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (!source->Create(Fwd::NodeTrailNode::kCapacity, sizeof(Fwd::SplinePointRecord), false, false,
                            records.data()))
            return state.SkipWithError("the records were not uploaded");
        D3D11::GpuContext()->CopyResource(trail.GetPointBuffer()->m_buffer.Get(), source->m_buffer.Get());
        // The node keeps its stamps on the CPU as well; they are computed as m_startTime is in
        // HelixRecords, so both copies agree.
        for (int32_t k = 0; k < kTrailPoints; ++k)
            trail.GetPointTimes()[k] = kTrailStep * float(k);
        trail.m_pointCount = kTrailPoints;
        // One step past the last stamp: 0.01 * 64511 = 645.11, against 0.01 * 64510 = 645.10 for
        // the last point.
        trail.m_clock = double(kTrailStep) * kTrailPoints;
        // The source stands at the last point: only the open end follows.
        trail.m_lastPoint = Core::Vector3(records[kTrailPoints - 1].m_startPosition[0],
                                          records[kTrailPoints - 1].m_startPosition[1],
                                          records[kTrailPoints - 1].m_startPosition[2]);
        trail.m_worldMatrix.SetTranslation(trail.m_lastPoint.x, trail.m_lastPoint.y, trail.m_lastPoint.z);
        // The helix turns at radius 1 about the y axis and climbs 0.001 a point, reaching 64.51 at
        // the last one, so this box holds all of it.
        trail.m_boundsMin = Core::Vector3(-1.0f, 0.0f, -1.0f);
        trail.m_boundsMax = Core::Vector3(1.0f, 65.0f, 1.0f);

        Fwd::ExtrudedSplineGeometryNode tube;
        tube.SetEndTime(kTrailLongTime);
        // The peer sets the same two counts as uniforms, and the radius of 0.05 is written into
        // kTubePeerVertices. Change them together, or the two benchmarks no longer do the same
        // work.
        tube.m_radialSegments = kTubeRadial;
        tube.m_splineSegments = kTubeSegments;
        tube.m_radius.m_currentValue = 0.05f;
        // Every point stays visible.
        tube.m_maxVisibleAge.m_currentValue = 1.0e6f;
        tube.m_splineSources.AddNode(&trail);

        // The trail submits before the tube, the order the peer's dispatches keep too: first the
        // open end, then the passes over those points. glFinish holds the clock until the GPU is
        // done; without it the figure would leave out work still queued.
        auto frame = [&] {
            manager.ResetFrame();
            trail.SubmitRenderJobs(ctx, &manager);
            tube.SubmitRenderJobs(ctx, &manager);
            manager.RenderPreRenderOperations(ctx);
            glFinish();
        };
        // Two frames run before the baselines are taken, which keeps objects and allocations of
        // first use out of both counters.
        frame();
        frame();
        const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
        const int64_t allocationsBefore = Bench::HeapAllocationCount();
        int64_t frames = 0;
        for (auto _ : state)
        {
            frame();
            ++frames;
        }
        state.counters["gpu_objects_made_after_frame_2"] =
            double(setup.device->GetCreatedObjectCount() - createdBefore);
        state.counters["heap_allocations_per_frame"] =
            frames > 0 ? double(Bench::HeapAllocationCount() - allocationsBefore) / double(frames) : 0.0;
        state.counters["points"] = double(trail.GetPointCount());
        state.counters["vertices"] = double(tube.m_vertexCount);
        // The tube's source list was given the address of a trail on this stack, so the queued
        // jobs and the list are emptied while both nodes still exist.
        manager.ResetFrame();
        tube.m_splineSources.ClearNodes();
    }
}
// Wall time is what counts, because a frame spends part of its time waiting in glFinish, which the
// CPU time of this thread would miss.
BENCHMARK(BM_ExtrudedTrail64511)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// ---------------------------------------------------------------- The peer

// The records as 22 tightly packed floats, and the passes of the trail's
// open-end update and the tube's copy, vertices and indices in GLSL.
const char* const kTubePeerPrelude = R"(#version 450
layout(local_size_x = 64) in;
struct Record { float f[22]; };
layout(std430, binding = 0) buffer Trail { Record trail[]; };
layout(std430, binding = 1) buffer Points { Record points[]; };
layout(std430, binding = 2) buffer Positions { vec4 positions[]; };
layout(std430, binding = 3) buffer Normals { vec4 normals[]; };
layout(std430, binding = 4) buffer Colours { uint colours[]; };
layout(std430, binding = 5) buffer Uvs { vec2 uvs[]; };
layout(std430, binding = 6) buffer Triangles { uint triangles[]; };
layout(std430, binding = 7) buffer Lines { uint lines[]; };
layout(std430, binding = 8) buffer Edges { uvec4 edges[]; };
layout(std430, binding = 9) buffer Polygons { uvec2 polygons[]; };
layout(std430, binding = 10) buffer RenderTriangles { uint renderTriangles[]; };
layout(std430, binding = 11) buffer RenderLines { uint renderLines[]; };
layout(location = 0) uniform int count;
layout(location = 1) uniform int R;
layout(location = 2) uniform int S;
layout(location = 3) uniform vec3 newPoint;
vec3 At(Record r, int o) { return vec3(r.f[o], r.f[o + 1], r.f[o + 2]); }
vec3 SafeNormalise(vec3 v) { float l = dot(v, v); return l > 0.0 ? v * inversesqrt(l) : vec3(0.0); }
)";

// One group of 64 is dispatched, but only invocation 0 works, as there is a single point to move.
// The last record gets newPoint at both ends and a scale of 1; the record before it gets the same
// point as its end, which keeps the two joined.
const char* const kTubePeerUpdate = R"(
void main()
{
    if (gl_GlobalInvocationID.x != 0u)
        return;
    int i = count - 1;
    for (int c = 0; c < 3; ++c)
    {
        trail[i].f[c] = newPoint[c];
        trail[i].f[3 + c] = newPoint[c];
        trail[i].f[15 + c] = 1.0;
        trail[i - 1].f[3 + c] = newPoint[c];
    }
}
)";

// The bound check is needed because dispatches come in whole groups of 64: 64511 points take 1008
// groups, or 64512 invocations, and the last one must do nothing.
const char* const kTubePeerCopy = R"(
void main()
{
    int i = int(gl_GlobalInvocationID.x);
    if (i < count)
        points[i] = trail[i];
}
)";

// Each invocation places one ring of R vertices. Ring 2000 has t = 0.5 and f = 0.5 * 64510 =
// 32255, so record 32255 at x = 0. Capping t at 0.99999 keeps ring 4000 within the last segment,
// near f = 64509.35. The first record and those from N - 2 on are followed as straight lines, the
// rest as Hermite curves. Size and alpha fade in over the first 1.0 of the stamps and out over the
// last 0.1; a fade of 0.5 packs as 127 in the top byte, 0x7FFFFFFF.
const char* const kTubePeerVertices = R"(
void main()
{
    int s = int(gl_GlobalInvocationID.x);
    if (s > S)
        return;
    int N = count;
    float t = float(s) / float(S);
    float f = min(t, 0.99999) * float(N - 1);
    int i0 = min(int(trunc(f)), N - 1);
    float x = f - floor(f);
    Record p = points[i0];
    vec3 centre;
    vec3 direction;
    if (i0 < 1 || i0 >= N - 2)
    {
        centre = At(p, 0) + x * (At(p, 3) - At(p, 0));
        direction = At(p, 3) - At(p, 0);
    }
    else
    {
        float x2 = x * x, x3 = x2 * x;
        centre = (2.0 * x3 - 3.0 * x2 + 1.0) * At(p, 0) + (-2.0 * x3 + 3.0 * x2) * At(p, 3) +
                 (x3 - 2.0 * x2 + x) * At(p, 9) + (x3 - x2) * At(p, 6);
        direction = (6.0 * x2 - 6.0 * x) * At(p, 0) + (6.0 * x - 6.0 * x2) * At(p, 3) +
                    (3.0 * x2 - 4.0 * x + 1.0) * At(p, 9) + (3.0 * x2 - 2.0 * x) * At(p, 6);
    }
    vec3 tangent = SafeNormalise(direction);
    int im = i0 > 0 ? i0 - 1 : 0;
    int i1 = min(i0 + 1, N - 1);
    int i2 = min(i0 + 2, N - 1);
    float x2 = x * x, x3 = x2 * x;
    vec3 scale = (-0.5 * x3 + x2 - 0.5 * x) * At(points[im], 15) + (1.5 * x3 - 2.5 * x2 + 1.0) * At(p, 15) +
                 (-1.5 * x3 + 2.0 * x2 + 0.5 * x) * At(points[i1], 15) + (0.5 * x3 - 0.5 * x2) * At(points[i2], 15);
    float time = p.f[18] + x * (points[i1].f[18] - p.f[18]);
    vec3 up = SafeNormalise(At(p, 12) + x * (At(points[i1], 12) - At(p, 12)));
    float head = points[N - 1].f[18];
    float fade = clamp(max(head - time, 0.0) / 0.1, 0.0, 1.0) * clamp(max(time, 0.0) / 1.0, 0.0, 1.0);
    scale *= fade;
    vec3 side = SafeNormalise(cross(up, tangent));
    uint colour = 0x00FFFFFFu + uint(clamp(fade, 0.0, 1.0) * 255.0) * 0x01000000u;
    int base = s * R;
    float angle = 0.0;
    for (int j = 0; j < R; ++j)
    {
        vec3 dir = cos(angle) * up + sin(angle) * side;
        positions[base + j] = vec4(centre + (scale * dir) * 0.05, 1.0);
        normals[base + j] = vec4(SafeNormalise(dir), 0.0);
        colours[base + j] = colour;
        uvs[base + j] = vec2(float(j) / float(R), t);
        angle += 6.28318548 / float(R);
    }
}
)";

// Each invocation writes the quads between rings s and s + 1 at offsets fixed by the quad number
// q, so no two write the same element. Quad 1 of segment 2 is q = 33: it owns triangle indices 198
// to 203, line indices 132 to 135 and edges 66 and 67. Around the ring, j = 15 wraps to vertex 0,
// and the ring before ring 0 is (0 + 4000) % 4001 = 4000.
const char* const kTubePeerIndices = R"(
void main()
{
    int s = int(gl_GlobalInvocationID.x);
    if (s >= S)
        return;
    uint row = uint(s * R), next = uint((s + 1) * R), prev = uint(((s + S) % (S + 1)) * R), q0 = uint(s * R);
    for (int j = 0; j < R; ++j)
    {
        uint jn = uint((j + 1) % R), jp = uint((j + R - 1) % R);
        uint a = row + uint(j), b = row + jn, c = next + uint(j), d = next + jn, q = q0 + uint(j);
        uint corners[6] = uint[6](a, c, b, b, c, d);
        for (int k = 0; k < 6; ++k)
        {
            triangles[6u * q + uint(k)] = corners[k];
            renderTriangles[6u * q + uint(k)] = corners[k];
        }
        polygons[2u * q] = uvec2(6u * q, 3u);
        polygons[2u * q + 1u] = uvec2(6u * q + 3u, 3u);
        uint ends[4] = uint[4](a, b, a, c);
        for (int k = 0; k < 4; ++k)
        {
            lines[4u * q + uint(k)] = ends[k];
            renderLines[4u * q + uint(k)] = ends[k];
        }
        edges[2u * q] = uvec4(a, b, c | 0x80000000u, prev + uint(j));
        edges[2u * q + 1u] = uvec4(a, c, (row + jp) | 0x80000000u, b);
    }
}
)";

// The prelude goes first because it carries the #version line, which GLSL wants ahead of all other
// code.
GLuint TubePeerProgram(const char* body)
{
    const std::string text = std::string(kTubePeerPrelude) + body;
    return Bench::GlslComputeProgram(text.c_str());
}

// Null data leaves the contents undefined. That does no harm here: the copy pass fills the points
// before the vertex pass reads them, and the other buffers made this way are only written.
GLuint TubePeerBuffer(GLsizeiptr bytes, const void* data)
{
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferStorage(buffer, bytes, data, GL_DYNAMIC_STORAGE_BIT);
    return buffer;
}

// The uniform locations 0 to 3 are those declared in kTubePeerPrelude; only the update pass is
// given a point.
void TubePeerDispatch(GLuint program, int32_t count, uint32_t threads, const float* point = nullptr)
{
    glUseProgram(program);
    glProgramUniform1i(program, 0, count);
    glProgramUniform1i(program, 1, kTubeRadial);
    glProgramUniform1i(program, 2, kTubeSegments);
    if (point)
        glProgramUniform3f(program, 3, point[0], point[1], point[2]);
    // Rounds up to whole groups: 4001 rings give (4001 + 63) / 64 = 63 groups.
    glDispatchCompute((threads + 63) / 64, 1, 1);
    // Makes this pass's writes visible to the next dispatch. Without it the copy could miss the
    // moved end and the vertex pass could read stale points.
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
}

void BM_PeerPlainGlExtrudedTrail(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    const std::vector<Fwd::SplinePointRecord> records = HelixRecords();
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no direct GL context");
    {
        const GLuint update = TubePeerProgram(kTubePeerUpdate);
        const GLuint copy = TubePeerProgram(kTubePeerCopy);
        const GLuint vertices = TubePeerProgram(kTubePeerVertices);
        const GLuint indices = TubePeerProgram(kTubePeerIndices);
        if (!update || !copy || !vertices || !indices)
            return state.SkipWithError("a peer pass did not compile");
        const GLsizeiptr v = GLsizeiptr(kTubeRadial) * (kTubeSegments + 1);
        const GLsizeiptr t = 2 * GLsizeiptr(kTubeRadial) * kTubeSegments;
        // A buffer's place in this array is its binding number, so the order must follow the
        // layout lines of kTubePeerPrelude. The index sizes count per triangle: three corners, one
        // 16-byte edge, one 8-byte polygon and two line indices, since a quad of two triangles has
        // two lines with two ends each.
        const GLuint buffers[] = {
            TubePeerBuffer(GLsizeiptr(records.size() * sizeof(Fwd::SplinePointRecord)), records.data()),
            TubePeerBuffer(GLsizeiptr(kTrailPoints * sizeof(Fwd::SplinePointRecord)), nullptr),
            TubePeerBuffer(v * 16, nullptr),
            TubePeerBuffer(v * 16, nullptr),
            TubePeerBuffer(v * 4, nullptr),
            TubePeerBuffer(v * 8, nullptr),
            TubePeerBuffer(3 * t * 4, nullptr),
            TubePeerBuffer(2 * t * 4, nullptr),
            TubePeerBuffer(t * 16, nullptr),
            TubePeerBuffer(t * 8, nullptr),
            TubePeerBuffer(3 * t * 4, nullptr),
            TubePeerBuffer(2 * t * 4, nullptr),
        };
        for (GLuint i = 0; i < GLuint(std::size(buffers)); ++i)
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, i, buffers[i]);
        // The position the last record already has, so every frame rewrites the end in place, as
        // the still source does on the engine's side.
        const float* last = records[kTrailPoints - 1].m_startPosition;
        auto frame = [&] {
            TubePeerDispatch(update, kTrailPoints, 1, last);
            TubePeerDispatch(copy, kTrailPoints, kTrailPoints);
            TubePeerDispatch(vertices, kTrailPoints, kTubeSegments + 1);
            TubePeerDispatch(indices, kTrailPoints, kTubeSegments);
            glFinish();
        };
        frame();
        frame();
        for (auto _ : state)
            frame();
        state.counters["vertices"] = double(v);
        glDeleteBuffers(GLsizei(std::size(buffers)), buffers);
        for (GLuint program : {update, copy, vertices, indices})
            glDeleteProgram(program);
    }
}
BENCHMARK(BM_PeerPlainGlExtrudedTrail)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
