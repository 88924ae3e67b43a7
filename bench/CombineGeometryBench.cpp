// Combine Geometry on the software device: 1024 clones of a 20 x 20 sphere
// merged into one mesh every frame (the sphere submitted under the cloner,
// the combine node submitted, its job run up to the GPU having finished).
// Beside it, the plain GL peer: the same counter clears, argument
// generations, cloned vertex, triangle and edge copies, counter passes and
// draw-argument generations, written by hand in a context of its own on
// buffers made once. Neither half draws: the draws belong to the render
// passes, which read the arguments both halves make.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"

#include "D3D11/StructuredBuffer.h"
#include "Fwd/Cloners/ClonerNode.h"
#include "Fwd/GeometryII/CombineGeometryNode.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/GeometryII/Primitive3DShapes.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;

// An end time far beyond the scene time of 1 that the frames run at, given alike to the sphere,
// the cloner and the combine node.
constexpr int32_t kLongTime = 1 << 30;
// Used by both halves: the cloner's count here, and in the peer the length of the clone arrays,
// the clone count the shaders read and the capacity they clamp it to.
constexpr uint32_t kClones = 1024;
constexpr int32_t kSphereSubdivisions = 20;

// Times the engine's own path. The nodes are set up once and every iteration repeats the same
// frame on them, so what is measured is the steady cost of merging rather than the cost of
// building the sphere or the buffers.
void BM_CombineThousandClonedSpheres(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    {
        Fwd::Primitive3DNode sphere;
        sphere.SetEndTime(kLongTime);
        // The same number goes to BuildSphere in the peer; change it through the constant, or the
        // two halves no longer merge equal meshes.
        sphere.m_subdivisionsX = sphere.m_subdivisionsY = kSphereSubdivisions;
        Fwd::ClonerNode cloner;
        cloner.SetEndTime(kLongTime);
        cloner.m_cloneCount = int32_t(kClones);
        // The peer writes this step into its matrices by hand as 2.5 times the clone's index, so
        // clone 3 stands at x = 7.5 in its data. A new step here needs the same change there.
        cloner.m_step = Core::Vector3(2.5f, 0.0f, 0.0f);
        cloner.m_colours = {Core::Vector4(1.0f, 0.5f, 0.25f, 1.0f), Core::Vector4(0.25f, 0.5f, 1.0f, 1.0f)};
        cloner.AddChild(&sphere);
        Fwd::CombineGeometryNode combine;
        combine.SetEndTime(kLongTime);
        // The source is the cloner, not the sphere: the sphere is reached as the cloner's child.
        combine.m_geometrySources.AddNode(&cloner);
        Fwd::RenderContext ctx;
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        Fwd::RenderManager manager;
        // The context keeps a plain pointer to a local, so the manager has to stay in scope for as
        // long as frames are run with this context.
        ctx.m_renderManager = &manager;
        // One whole frame. The order matters: the cloner is submitted first so that its clone
        // records can be put on the context, the sphere is submitted while they are there, and the
        // combine node follows once its source has been submitted. Nothing is timed apart; the
        // lambda serves the warm-up and the measured loop alike.
        auto frame = [&] {
            manager.ResetFrame();
            sphere.Update(ctx, &manager);
            // What the cloner's traversal does for its children: their
            // elements take its clone records.
            cloner.SubmitRenderJobs(ctx, &manager);
            ctx.m_cloneInstance = cloner.m_clones;
            sphere.SubmitRenderJobs(ctx, &manager);
            // Taken off again before the combine node is submitted, so that the clone records
            // apply to the sphere alone and do not carry over into the next submission or the next
            // frame.
            ctx.m_cloneInstance.Reset();
            combine.SubmitRenderJobs(ctx, &manager);
            manager.RenderPreRenderOperations(ctx);
            // GL calls may return before their work is done. Waiting here puts the GPU's share of
            // the frame inside the measured time and keeps one frame's work from spilling into the
            // next.
            glFinish();
        };
        // Two warm-up frames bring the effects and the cached buffers in.
        frame();
        frame();
        // Read after the warm-up, so the counter reported below holds only objects made during the
        // measured frames. A frame that reuses its buffers adds nothing to it.
        const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
        // Counted around the frames only: the benchmark loop allocates
        // now and then on its own.
        int64_t allocations = 0;
        int64_t frames = 0;
        for (auto _ : state)
        {
            // The difference of two readings around a single frame, added up over the run: 3
            // frames that allocate 6 times in total report 2.0 per frame.
            const int64_t before = Bench::HeapAllocationCount();
            frame();
            allocations += Bench::HeapAllocationCount() - before;
            ++frames;
        }
        state.counters["gpu_objects_made_after_frame_2"] =
            double(setup.device->GetCreatedObjectCount() - createdBefore);
        // The guard covers a run whose loop body was never entered, which would otherwise divide
        // by zero.
        state.counters["heap_allocations_per_frame"] =
            frames > 0 ? double(allocations) / double(frames) : 0.0;
        state.counters["combined_vertices"] = double(combine.GetGeometry()->m_vertexCount);
        state.counters["combined_triangles"] = double(combine.GetGeometry()->m_primitiveCount);
        // Taken down while all the locals are still alive: the manager's frame is reset first,
        // then the combine node, then the sphere is unlinked from the cloner. The sphere is a
        // stack object handed over by address, and the block's end destroys the locals in reverse
        // order of declaration.
        manager.ResetFrame();
        combine.ResetState();
        cloner.RemoveChild(&sphere);
        cloner.ResetState();
    }
}
// Wall time is used because the work of a software device can run on threads whose CPU time the
// benchmark's own thread does not show.
BENCHMARK(BM_CombineThousandClonedSpheres)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// ---------------------------------------------------------------- The peer

// The node's copy passes in GLSL on the same layouts: a cloned source's
// vertices, triangles and edges, the counters and the argument makers.
const char* const kPeerPrelude = R"(#version 450
layout(local_size_x = 64) in;
layout(location = 0) uniform uint u_vertices;
layout(location = 1) uniform uint u_triangles;
layout(location = 2) uniform uint u_edges;
layout(location = 3) uniform uint u_vertexCapacity;
layout(location = 4) uniform uint u_triangleCapacity;
layout(location = 5) uniform uint u_edgeCapacity;
layout(location = 6) uniform uint u_cloneCapacity;
layout(location = 7) uniform uint u_maxElements;
layout(location = 8) uniform mat4 u_world;
struct CloneMatrix { vec4 r0; vec4 r1; vec4 r2; vec4 r3; };
layout(std430, binding = 0) readonly buffer Counters { uint counters[20]; };
layout(std430, binding = 1) readonly buffer CloneCount { uint cloneCount[4]; };
layout(std430, binding = 2) readonly buffer CloneMatrices { CloneMatrix clones[]; };
uint Clones() { return min(cloneCount[0], u_cloneCapacity); }
uint Folded(uint count)
{
    uint c = min(count, u_maxElements);
    uint groups = c / 64u + (c % 64u != 0u ? 1u : 0u);
    while (groups > 65535u) groups = (groups + 1u) / 2u;
    return groups;
}
uint ThreadIndex(uint count)
{
    return (gl_WorkGroupID.y * Folded(count) + gl_WorkGroupID.x) * 64u + gl_LocalInvocationID.x;
}
vec3 ApplyClone(CloneMatrix m, vec3 p) { return p.x * m.r0.xyz + p.y * m.r1.xyz + p.z * m.r2.xyz + m.r3.xyz; }
vec3 SafeNormalise(vec3 v) { float l = dot(v, v); return l > 0.0 ? v * inversesqrt(l) : v; }
)";

const char* const kPeerVertices = R"(
layout(std430, binding = 3) readonly buffer Source { vec4 source[]; };
layout(std430, binding = 4) readonly buffer SourceUvs { vec2 sourceUvs[]; };
layout(std430, binding = 5) readonly buffer CloneColours { vec4 cloneColours[]; };
layout(std430, binding = 6) writeonly buffer Positions { vec4 positions[]; };
layout(std430, binding = 7) writeonly buffer Colours { uint colours[]; };
layout(std430, binding = 8) writeonly buffer VertexUvs { vec2 vertexUvs[]; };
void main()
{
    uint total = Clones() * u_vertices;
    uint i = ThreadIndex(total);
    if (i >= total) return;
    uint c = i / u_vertices, j = i - c * u_vertices;
    uint dst = counters[0] + i;
    if (dst >= u_vertexCapacity) return;
    vec3 q = ApplyClone(clones[c], (vec4(source[j].xyz, 1.0) * u_world).xyz);
    positions[dst] = vec4(q, source[j].w);
    uvec4 k = uvec4(clamp(cloneColours[c], 0.0, 1.0) * 255.0);
    colours[dst] = k.x + 256u * k.y + 65536u * k.z + 16777216u * k.w;
    vertexUvs[dst] = sourceUvs[j];
}
)";

// One thread per cloned triangle. counters[4] counts indices, so a third of it is the first free
// triangle. Source indices move by the clone's share of vertices plus those already present: index
// 7 of clone 2 in a 100-vertex mesh becomes 207 when counters[0] is 0. If any corner falls outside
// the vertex capacity none of the three indices is written, and the zeros from the frame's clear
// leave a triangle without area. Normals and tangents take the inverse transpose and keep their w.
const char* const kPeerTriangles = R"(
layout(std430, binding = 3) readonly buffer SourceIndices { uint sourceIndices[]; };
layout(std430, binding = 4) readonly buffer SourceNormals { vec4 sourceNormals[]; };
layout(std430, binding = 5) readonly buffer SourceTangents { vec4 sourceTangents[]; };
layout(std430, binding = 6) readonly buffer SourceCornerUvs { vec2 sourceCornerUvs[]; };
layout(std430, binding = 7) readonly buffer InverseTransposes { CloneMatrix inverseTransposes[]; };
layout(std430, binding = 8) writeonly buffer Indices { uint indices[]; };
layout(std430, binding = 9) writeonly buffer Uvs { vec2 uvs[]; };
layout(std430, binding = 10) writeonly buffer Normals { vec4 normals[]; };
layout(std430, binding = 11) writeonly buffer Tangents { vec4 tangents[]; };
layout(std430, binding = 12) writeonly buffer Polygons { uvec2 polygons[]; };
vec4 ToClone(vec4 d, uint c)
{
    vec3 v = (vec4(d.xyz, 0.0) * u_world).xyz;
    CloneMatrix m = inverseTransposes[c];
    return vec4(SafeNormalise(v.x * m.r0.xyz + v.y * m.r1.xyz + v.z * m.r2.xyz), d.w);
}
void main()
{
    uint total = Clones() * u_triangles;
    uint i = ThreadIndex(total);
    if (i >= total) return;
    uint c = i / u_triangles, t = i - c * u_triangles;
    uint dst = counters[4] / 3u + i;
    if (dst >= u_triangleCapacity) return;
    uint shift = c * u_vertices + counters[0];
    uint base = 3u * dst;
    polygons[dst] = uvec2(base, 3u);
    uint v[3];
    bool inside = true;
    for (uint k = 0u; k < 3u; ++k) { v[k] = sourceIndices[3u * t + k] + shift; inside = inside && v[k] < u_vertexCapacity; }
    if (!inside) return;
    for (uint k = 0u; k < 3u; ++k)
    {
        uint s = 3u * t + k;
        indices[base + k] = v[k];
        uvs[base + k] = sourceCornerUvs[s];
        normals[base + k] = ToClone(sourceNormals[s], c);
        tangents[base + k] = ToClone(sourceTangents[s], c);
    }
}
)";

// One thread per cloned edge: two end vertices, then two wings. A wing of 0xFFFFFFFF means none
// and passes through unshifted; otherwise the top bit is a flag kept apart from the index, so
// 0x80000005 shifted by 200 gives 0x800000CD. A wing past the vertex capacity turns into none,
// while an end past it collapses the whole edge to 0, 0 without wings, so its line has no length.
const char* const kPeerEdges = R"(
layout(std430, binding = 3) readonly buffer SourceEdges { uvec4 sourceEdges[]; };
layout(std430, binding = 4) writeonly buffer Edges { uvec4 edges[]; };
layout(std430, binding = 5) writeonly buffer LineIndices { uint lineIndices[]; };
uint Wing(uint w, uint shift)
{
    if (w == 0xFFFFFFFFu) return w;
    uint v = (w & 0x7FFFFFFFu) + shift;
    return v < u_vertexCapacity ? (v | (w & 0x80000000u)) : 0xFFFFFFFFu;
}
void main()
{
    uint total = Clones() * u_edges;
    uint i = ThreadIndex(total);
    if (i >= total) return;
    uint c = i / u_edges, e = i - c * u_edges;
    uint dst = counters[16] + i;
    if (dst >= u_edgeCapacity) return;
    uint shift = c * u_vertices + counters[0];
    uvec4 s = sourceEdges[e];
    uvec4 r = uvec4(s.x + shift, s.y + shift, Wing(s.z, shift), Wing(s.w, shift));
    if (r.x >= u_vertexCapacity || r.y >= u_vertexCapacity) r = uvec4(0u, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu);
    edges[dst] = r;
    lineIndices[2u * dst] = r.x;
    lineIndices[2u * dst + 1u] = r.y;
}
)";

// One thread: the counters advanced by the cloned source and clamped; the
// three dispatches' and two draws' arguments written from them.
const char* const kPeerCounters = R"(#version 450
layout(local_size_x = 1) in;
layout(location = 0) uniform uint u_vertices;
layout(location = 1) uniform uint u_triangles;
layout(location = 2) uniform uint u_edges;
layout(location = 3) uniform uint u_vertexCapacity;
layout(location = 4) uniform uint u_triangleCapacity;
layout(location = 5) uniform uint u_edgeCapacity;
layout(location = 6) uniform uint u_cloneCapacity;
layout(location = 9) uniform uint u_mode;
layout(std430, binding = 0) buffer Counters { uint counters[20]; };
layout(std430, binding = 1) readonly buffer CloneCount { uint cloneCount[4]; };
layout(std430, binding = 13) writeonly buffer Arguments { uint arguments[]; };
void Folded(uint base, uint count)
{
    uint c = min(count, 4194304u);
    uint groups = c / 64u + (c % 64u != 0u ? 1u : 0u);
    uint rows = 1u;
    while (groups > 65535u) { groups = (groups + 1u) / 2u; rows *= 2u; }
    arguments[base] = groups; arguments[base + 1u] = rows; arguments[base + 2u] = 1u;
}
void main()
{
    uint n = min(cloneCount[0], u_cloneCapacity);
    if (u_mode == 0u)
    {
        Folded(0u, n * u_vertices);
        Folded(4u, n * u_triangles);
        Folded(8u, n * u_edges);
        return;
    }
    counters[0] = min(counters[0] + u_vertices * n, u_vertexCapacity);
    counters[4] = min(counters[4] + 3u * u_triangles * n, 3u * u_triangleCapacity);
    counters[8] = min(counters[8] + u_triangles * n, u_triangleCapacity);
    counters[12] = min(counters[12] + 2u * u_edges * n, 2u * u_edgeCapacity);
    counters[16] = min(counters[16] + u_edges * n, u_edgeCapacity);
    arguments[12] = min(counters[4], 16777216u); arguments[13] = 1u; arguments[14] = 0u; arguments[15] = 0u;
    arguments[16] = min(counters[12], 16777216u); arguments[17] = 1u; arguments[18] = 0u; arguments[19] = 0u;
    arguments[20] = 0u;
}
)";

// The prelude goes first because it holds the #version line, which GLSL wants ahead of everything
// else, and the uniforms and helpers the three copy bodies use. The counter program has a header
// of its own and does not come through here. A result of 0 means failure and is left to the caller
// to check.
GLuint PeerProgram(const char* body)
{
    const std::string text = std::string(kPeerPrelude) + body;
    return Bench::GlslComputeProgram(text.c_str());
}

// Makes a buffer of fixed size, which GL requires to be above zero. With null data the contents
// start undefined, so whatever is read before a shader writes it must be cleared first, as the
// frame does for the counters and the indices. The caller owns the name and deletes it.
GLuint PeerBuffer(GLsizeiptr bytes, const void* data)
{
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferStorage(buffer, bytes, data, GL_DYNAMIC_STORAGE_BIT);
    return buffer;
}

void BM_PeerPlainGlCombineThousandClonedSpheres(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    // Checked even though the peer opens its own context, so that it gives no figure where the
    // engine's half has no device to be compared with.
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    Fwd::Primitive3DShapeMesh mesh;
    if (!Fwd::BuildSphere(kSphereSubdivisions, kSphereSubdivisions, 1.0f, mesh))
        return state.SkipWithError("the sphere was not built");
    // Built from the polygons rather than the triangles, so the edges inside a split polygon are
    // not taken from the triangle list. Each record is uploaded below as 16 bytes, the uvec4 the
    // edge shader reads.
    const std::vector<Fwd::Primitive3DWingedEdge> wingedEdges =
        Fwd::BuildWingedEdges(mesh.m_polygonIndices.data(), mesh.m_polygons.data(),
                              uint32_t(mesh.m_polygons.size()), uint32_t(mesh.m_positions.size()));
    const auto v = uint32_t(mesh.m_positions.size());
    const auto t = uint32_t(mesh.m_triangleIndices.size() / 3);
    const auto e = uint32_t(wingedEdges.size());
    // The capacities come from the node's own function, so both halves size their output by one
    // rule. The request is capped at 0x200000, that is 2,097,152 elements: 500 vertices ask for
    // 512,000, while a mesh with more than 2,048 would be cut to the cap, and the shaders then
    // drop what does not fit.
    const uint32_t vc = Fwd::CombineGeometryNode::CapacityFor(std::min(v * kClones, 0x200000u));
    const uint32_t tc = Fwd::CombineGeometryNode::CapacityFor(std::min(t * kClones, 0x200000u));
    const uint32_t ec = Fwd::CombineGeometryNode::CapacityFor(std::min(e * kClones, 0x200000u));
    std::vector<float> clones(16 * kClones, 0.0f);
    std::vector<float> inverseTransposes(16 * kClones, 0.0f);
    std::vector<float> colours(4 * kClones, 1.0f);
    for (uint32_t c = 0; c < kClones; ++c)
    {
        // Both matrices start as identity, stored as four rows of four floats.
        for (float* m : {&clones[16 * c], &inverseTransposes[16 * c]})
            m[0] = m[5] = m[10] = m[15] = 1.0f;
        // Element 12 is the x of the fourth row, where ApplyClone finds the translation; for clone
        // 3 that is clones[60] = 7.5. The inverse transposes stay identity, because moving a clone
        // does not turn its normals and the shader reads only their first three rows.
        clones[16 * c + 12] = 2.5f * float(c);
    }
    // The shaders read only the first value; the rest fill the four-element array they declare.
    const uint32_t cloneCount[4] = {kClones, 0, 0, 0};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    // Declared outside the block that follows, so the context outlives the buffers and programs
    // that are deleted at that block's end.
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no direct GL context");
    {
        const GLuint copyVertices = PeerProgram(kPeerVertices);
        const GLuint copyTriangles = PeerProgram(kPeerTriangles);
        const GLuint copyEdges = PeerProgram(kPeerEdges);
        const GLuint counters = Bench::GlslComputeProgram(kPeerCounters);
        if (!copyVertices || !copyTriangles || !copyEdges || !counters)
            return state.SkipWithError("a peer pass did not compile");
        // Twenty values of which every fourth is used: 0 vertices, 4 indices, 8 triangles, 12 line
        // indices, 16 edges.
        const GLuint counterBuffer = PeerBuffer(20 * 4, nullptr);
        const GLuint cloneCountBuffer = PeerBuffer(16, cloneCount);
        const GLuint cloneBuffer = PeerBuffer(GLsizeiptr(clones.size() * 4), clones.data());
        const GLuint inverseBuffer = PeerBuffer(GLsizeiptr(inverseTransposes.size() * 4), inverseTransposes.data());
        const GLuint colourSource = PeerBuffer(GLsizeiptr(colours.size() * 4), colours.data());
        const GLuint sourcePositions = PeerBuffer(GLsizeiptr(v) * 16, mesh.m_positions.data());
        const GLuint sourceVertexUvs = PeerBuffer(GLsizeiptr(v) * 8, mesh.m_vertexUvs.data());
        // From here to the corner UVs the sizes go by 3 * t: these attributes belong to triangle
        // corners, not to shared vertices, and the triangle pass reads them at 3 * t + k.
        const GLuint sourceIndices = PeerBuffer(GLsizeiptr(3 * t) * 4, mesh.m_triangleIndices.data());
        const GLuint sourceNormals = PeerBuffer(GLsizeiptr(3 * t) * 16, mesh.m_normals.data());
        const GLuint sourceTangents = PeerBuffer(GLsizeiptr(3 * t) * 16, mesh.m_tangents.data());
        const GLuint sourceUvs = PeerBuffer(GLsizeiptr(3 * t) * 8, mesh.m_uvs.data());
        const GLuint sourceEdges = PeerBuffer(GLsizeiptr(e) * 16, wingedEdges.data());
        const GLuint positions = PeerBuffer(GLsizeiptr(vc) * 16, nullptr);
        const GLuint colourBuffer = PeerBuffer(GLsizeiptr(vc) * 4, nullptr);
        const GLuint vertexUvs = PeerBuffer(GLsizeiptr(vc) * 8, nullptr);
        const GLuint indices = PeerBuffer(GLsizeiptr(3 * tc) * 4, nullptr);
        const GLuint uvs = PeerBuffer(GLsizeiptr(3 * tc) * 8, nullptr);
        const GLuint normals = PeerBuffer(GLsizeiptr(3 * tc) * 16, nullptr);
        const GLuint tangents = PeerBuffer(GLsizeiptr(3 * tc) * 16, nullptr);
        const GLuint polygons = PeerBuffer(GLsizeiptr(tc) * 8, nullptr);
        const GLuint edges = PeerBuffer(GLsizeiptr(3 * ec) * 16, nullptr);
        const GLuint lineIndices = PeerBuffer(GLsizeiptr(ec) * 8, nullptr);
        // Twenty-one words: three dispatches at words 0, 4 and 8, a four-word draw at 12 and a
        // five-word draw at 16.
        const GLuint arguments = PeerBuffer(21 * 4, nullptr);

        // The position in this array is the uniform's location, so its order must follow the
        // layout numbers in the shaders. The last value must equal the limit written out in the
        // counter shader's Folded: the copies recompute the group count from it to find their row,
        // and a different limit would give threads wrong indices.
        const uint32_t values[] = {v, t, e, vc, tc, ec, kClones, 4194304u};
        for (GLuint program : {copyVertices, copyTriangles, copyEdges, counters})
        {
            const bool copies = program != counters;
            // The counter program declares no uniform at location 7 and so takes one value fewer;
            // its mode at location 9 is set before each run.
            for (GLint location = 0; location < (copies ? 8 : 7); ++location)
                glProgramUniform1ui(program, location, values[location]);
            if (copies)
                glProgramUniformMatrix4fv(program, 8, 1, GL_FALSE, identity);
        }
        // The offset is in bytes into the buffer bound for indirect dispatch. The barrier makes
        // the pass's writes visible to the shaders that follow and to later indirect commands.
        auto dispatch = [&](GLuint program, GLintptr offset) {
            glUseProgram(program);
            glDispatchComputeIndirect(offset);
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);
        };
        // Mode 0 only turns the clone count into dispatch arguments: 1024 clones of 100 vertices
        // make 102,400 threads, so 1600 groups in one row. Above 65,535 groups the row is halved
        // and the rows doubled, as with 4,194,304 threads, which run as 32,768 by 2. Any other
        // mode moves the counters on, clamps them to the capacities and writes the draw arguments.
        auto runCounters = [&](uint32_t mode) {
            glUseProgram(counters);
            glProgramUniform1ui(counters, 9, mode);
            glDispatchCompute(1, 1, 1);
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);
        };
        auto frame = [&] {
            const GLuint zero = 0;
            // Without this the second frame would append behind the first, and after a few frames
            // the copies would find no room and return early.
            glClearNamedBufferData(counterBuffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
            // Triangles that lose a corner to the vertex capacity write no indices; zeros keep
            // them from showing what the buffer held before.
            glClearNamedBufferData(indices, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
            // Slots 0, 1, 2 and 13 hold for the whole frame, while 3 to 12 are bound anew for each
            // pass and change their meaning between passes.
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, counterBuffer);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, cloneCountBuffer);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, cloneBuffer);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 13, arguments);
            glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, arguments);
            // Has to come before the copies, since their indirect dispatches read the arguments it
            // writes.
            runCounters(0);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, sourcePositions);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, sourceVertexUvs);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 5, colourSource);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 6, positions);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 7, colourBuffer);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 8, vertexUvs);
            dispatch(copyVertices, 0);
            // Slots 3 to 8 still hold the vertex pass's buffers, so every one that the triangle
            // shader declares is replaced before its dispatch.
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, sourceIndices);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, sourceNormals);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 5, sourceTangents);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 6, sourceUvs);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 7, inverseBuffer);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 8, indices);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 9, uvs);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 10, normals);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 11, tangents);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 12, polygons);
            // Byte 16 is word 4, where mode 0 put the triangle arguments; the edges' lie at byte
            // 32, word 8.
            dispatch(copyTriangles, 16);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, sourceEdges);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, edges);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 5, lineIndices);
            dispatch(copyEdges, 32);
            // Run after all three copies because they use the counters as their starting offsets.
            // Advanced any earlier, the later passes would write behind their proper place and
            // shift their vertex indices twice.
            runCounters(1);
            glFinish();
        };
        // Two unmeasured frames, as in the engine's half, so first-use costs stay out of both
        // figures.
        frame();
        frame();
        for (auto _ : state)
            frame();
        // Read back once after the loop, so the copy to the CPU is not timed. The values are those
        // of the last frame alone, as each frame starts again from zero.
        uint32_t counted[20] = {};
        glGetNamedBufferSubData(counterBuffer, 0, sizeof(counted), counted);
        state.counters["combined_vertices"] = double(counted[0]);
        // Element 8 counts triangles; element 4 would give three times as many, since it counts
        // indices.
        state.counters["combined_triangles"] = double(counted[8]);
        const GLuint buffers[] = {counterBuffer, cloneCountBuffer, cloneBuffer,     inverseBuffer,   colourSource,
                                  sourcePositions, sourceVertexUvs, sourceIndices, sourceNormals, sourceTangents,
                                  sourceUvs,      sourceEdges,      positions,       colourBuffer,    vertexUvs,
                                  indices,        uvs,              normals,         tangents,        polygons,
                                  edges,          lineIndices,      arguments};
        glDeleteBuffers(GLsizei(std::size(buffers)), buffers);
        for (GLuint program : {copyVertices, copyTriangles, copyEdges, counters})
            glDeleteProgram(program);
    }
}
// Registered with the same unit, minimum time and wall clock as the engine's half, so that the two
// results can be set side by side.
BENCHMARK(BM_PeerPlainGlCombineThousandClonedSpheres)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
