// The Shape 3D node's frame on the software device: a deformed 1024 x 1024
// sphere (vertex normals, corner normals and tangents made again every
// frame) beside 100 undeformed 60 x 60 spheres, submitted and their passes
// run up to the GPU having finished; and the rebuild of the large sphere
// (generation and upload), the pause a shape edit costs. Beside them, the
// plain GL peer: the same copies and normal and tangent passes on the large
// sphere, written by hand on buffers made once.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/GeometryII/Primitive3DShapes.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;

// Times the Shape 3D node in two ways, a full frame with one heavy deformed sphere among many
// light ones and a rebuild of the heavy sphere alone, and then a hand-written GL version of the
// heavy sphere's passes. The peer builds its mesh and the vertex-to-triangle lists on the CPU,
// uploads them once, and runs four compute passes per frame: summed face normals, vertex normals,
// corner normals, tangents. The tangent pass reads what the corner normal pass wrote, so their
// order is fixed. Each timed step ends in glFinish, so the GPU's work is inside the measured time.
constexpr int32_t kLongTime = 1 << 30;

// A deformer that leaves the positions as they are: the node still runs
// every normal and tangent pass after it.
class StillDeformer : public Fwd::BaseObjectDeformerNode
{
};

// Builds the scene once and times whole frames of it: update, submission, the queued passes and
// the wait for the GPU. The inner block ends the lives of the nodes and the manager before the
// function returns.
void BM_DeformedSphereAndHundredSpheres(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    {
        Fwd::Primitive3DNode large;
        // The context's time stays at 1.0, far below this end time, so the node does not run out
        // during the benchmark.
        large.SetEndTime(kLongTime);
        large.m_subdivisionsX = large.m_subdivisionsY = 1024;
        StillDeformer deformer;
        deformer.SetEndTime(kLongTime);
        large.AddChild(&deformer);
        // Held by pointer so that a node keeps its address while the vector grows.
        std::vector<std::unique_ptr<Fwd::Primitive3DNode>> small;
        for (int i = 0; i < 100; ++i)
        {
            small.push_back(std::make_unique<Fwd::Primitive3DNode>());
            small.back()->SetEndTime(kLongTime);
            small.back()->m_subdivisionsX = small.back()->m_subdivisionsY = 60;
        }
        Fwd::RenderContext ctx;
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        Fwd::RenderManager manager;
        ctx.m_renderManager = &manager;
        // One frame, shared by the warm-up and the timed loop so that both do the same work. The
        // manager is reset before anything is submitted, and the passes run only after all 101
        // nodes have submitted theirs.
        auto frame = [&] {
            manager.ResetFrame();
            large.Update(ctx, &manager);
            large.SubmitRenderJobs(ctx, &manager);
            for (auto& node : small)
            {
                node->Update(ctx, &manager);
                node->SubmitRenderJobs(ctx, &manager);
            }
            manager.RenderPostRenderOperations(ctx);
            // Without this wait the loop would time little more than the submission of commands,
            // and unfinished work would pile up from frame to frame.
            glFinish();
        };
        // Two warm-up frames build the meshes and bring the effect and the
        // cached buffers in.
        frame();
        frame();
        // Read after the warm-up, so the counter below covers the timed frames only. It is a sum
        // over all of them: 0 means that no timed frame made a GPU object.
        const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
        for (auto _ : state)
            frame();
        state.counters["gpu_objects_made_after_frame_2"] =
            double(setup.device->GetCreatedObjectCount() - createdBefore);
        state.counters["large_corners"] = double(3 * large.m_triangleCount);
        manager.ResetFrame();
        // The deformer is declared after the sphere and so is destroyed first. It is taken out of
        // the sphere's children while both still exist.
        large.RemoveChild(&deformer);
    }
}
// Wall time, because work done by the GPU or by other threads would not show in this thread's CPU
// time.
BENCHMARK(BM_DeformedSphereAndHundredSpheres)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Each iteration changes the radius and calls UpdateGeometry directly, with no render manager or
// frame around it. There is no warm-up, so the first timed iteration includes the node's first
// build.
void BM_RebuildSphere1024(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    Fwd::Primitive3DNode node;
    node.m_subdivisionsX = node.m_subdivisionsY = 1024;
    // Switches between 1 and 2, starting with 2 in the first iteration. Both values are exact as
    // floats, so the equality test in the loop is reliable.
    float radius = 1.0f;
    for (auto _ : state)
    {
        // A new radius is a new shape: released and built again.
        radius = radius == 1.0f ? 2.0f : 1.0f;
        node.m_radius = radius;
        node.UpdateGeometry();
        glFinish();
        // Checked in every iteration, so that a failed build ends the run with an error and is not
        // timed as a very fast rebuild.
        if (!node.HasGeometry())
            return state.SkipWithError("the sphere was not built");
    }
    state.counters["vertices"] = double(node.m_vertexCount);
}
BENCHMARK(BM_RebuildSphere1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------- The peer

// The four passes of the node's deform effect in GLSL, each thread on
// element y * rowThreads + x so that the large sphere's groups fold into
// rows as the node's do.
const char* const kPeerPrelude = R"(#version 450
layout(local_size_x = 64) in;
layout(location = 0) uniform uint u_count;
layout(location = 1) uniform uint u_rowThreads;
layout(location = 2) uniform float u_threshold;
layout(std430, binding = 0) readonly buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) readonly buffer Remap { uint remap[]; };
uint ThreadIndex() { return gl_GlobalInvocationID.y * u_rowThreads + gl_GlobalInvocationID.x; }
vec3 SafeNormalise(vec3 v) { float l = dot(v, v); return l > 0.0 ? v * inversesqrt(l) : vec3(0.0); }
vec3 FaceNormal(vec3 a, vec3 b, vec3 c) { return SafeNormalise(cross(SafeNormalise(b - a), SafeNormalise(c - a))); }
vec3 Corner(uint c) { return positions[remap[c]].xyz; }
)";

// Adds each polygon's normal to its corners' sums. A polygon is a pair of first index and corner
// count; those with fewer than three corners are skipped, and the normal comes from the first
// three. Many threads may add to one vertex at once and atomicAdd works on integers, so normals
// are stored as fixed point: a component of 0.5 becomes 2048. Each vertex takes four ints, of
// which three are used. A degenerate polygon has a zero normal and adds nothing.
const char* const kPeerNormalsUint = R"(
layout(std430, binding = 2) readonly buffer Polygons { uvec2 polygons[]; };
layout(std430, binding = 3) readonly buffer PolygonIndices { uint polygonIndices[]; };
layout(std430, binding = 4) buffer Sums { int sums[]; };
void Add(uint v, ivec3 n) { atomicAdd(sums[4 * v], n.x); atomicAdd(sums[4 * v + 1], n.y); atomicAdd(sums[4 * v + 2], n.z); }
void main()
{
    uint i = ThreadIndex();
    if (i >= u_count) return;
    uvec2 p = polygons[i];
    if (p.y <= 2u) return;
    uint a = polygonIndices[p.x], b = polygonIndices[p.x + 1u], c = polygonIndices[p.x + 2u];
    ivec3 n = ivec3(FaceNormal(positions[a].xyz, positions[b].xyz, positions[c].xyz) * 4096.0);
    Add(a, n); Add(b, n); Add(c, n);
}
)";

// Turns the integer sums into unit normals. The factor 4096 needs no undoing, as normalising
// removes any common scale. A sum of zero, from a vertex without polygons or from normals that
// cancel, becomes +Z because a zero vector cannot be normalised.
const char* const kPeerNormalise = R"(
layout(std430, binding = 4) readonly buffer Sums { int sums[]; };
layout(std430, binding = 5) writeonly buffer Normals { vec4 normals[]; };
void main()
{
    uint i = ThreadIndex();
    if (i >= u_count) return;
    ivec3 q = ivec3(sums[4 * i], sums[4 * i + 1], sums[4 * i + 2]);
    normals[i] = q != ivec3(0) ? vec4(normalize(vec3(q)), 0.0) : vec4(0.0, 0.0, 1.0, 0.0);
}
)";

// Smooths each corner over the triangles around its vertex whose normals lie close enough to its
// own triangle's. Corner 7 belongs to triangle 2, made of corners 6, 7 and 8. Both normals have
// unit length, so the threshold is compared with the cosine of the angle between them. Larger
// triangles weigh more, by the summed absolute components of their cross product, and those at or
// below 1e-8 are left out. Each triangle must be listed once per vertex, or it would count twice.
// An empty sum falls back to +Y.
const char* const kPeerCornerNormals = R"(
layout(std430, binding = 2) readonly buffer Lists { uvec2 lists[]; };
layout(std430, binding = 3) readonly buffer ListIndices { uint listIndices[]; };
layout(std430, binding = 5) writeonly buffer CornerNormals { vec4 cornerNormals[]; };
void main()
{
    uint c = ThreadIndex();
    if (c >= u_count) return;
    uint t = c / 3u;
    vec3 own = FaceNormal(Corner(3u * t), Corner(3u * t + 1u), Corner(3u * t + 2u));
    uvec2 list = lists[remap[c]];
    vec3 sum = vec3(0.0);
    for (uint k = 0u; k < list.y; ++k)
    {
        uint s = listIndices[list.x + k];
        vec3 r0 = Corner(3u * s), r1 = Corner(3u * s + 1u), r2 = Corner(3u * s + 2u);
        vec3 area = cross(r1 - r0, r2 - r0);
        float w = abs(area.x) + abs(area.y) + abs(area.z);
        if (w <= 1e-8) continue;
        vec3 n = FaceNormal(r0, r1, r2);
        if (dot(n, own) >= u_threshold) sum += n * w;
    }
    cornerNormals[c] = length(sum) > 1e-8 ? vec4(normalize(sum), 0.0) : vec4(0.0, 1.0, 0.0, 0.0);
}
)";

// Derives the tangent from how the UVs run across the triangle, then removes the part along the
// corner normal. UVs are stored per corner and read without the remap. With edges (1,0,0) and
// (0,1,0) and UV steps (1,0) and (0,1), det is 1, the tangent (1,0,0) and the bitangent (0,1,0);
// for a normal of (0,0,1) the stored sign is -1. When det is close to zero the scale becomes 1,
// which avoids dividing by it.
const char* const kPeerTangents = R"(
layout(std430, binding = 2) readonly buffer Uvs { vec2 uvs[]; };
layout(std430, binding = 3) readonly buffer CornerNormals { vec4 cornerNormals[]; };
layout(std430, binding = 5) writeonly buffer Tangents { vec4 tangents[]; };
void main()
{
    uint i = ThreadIndex();
    if (i >= u_count) return;
    uint j = i / 3u;
    vec3 p0 = Corner(3u * j), p1 = Corner(3u * j + 1u), p2 = Corner(3u * j + 2u);
    vec2 t0 = uvs[3u * j], t1 = uvs[3u * j + 1u], t2 = uvs[3u * j + 2u];
    vec3 e1 = p1 - p0, e2 = p2 - p0;
    float du1 = t1.x - t0.x, dv1 = t1.y - t0.y, du2 = t2.x - t0.x, dv2 = t2.y - t0.y;
    float det = du1 * dv2 - du2 * dv1;
    float r = abs(det) > 0.00001 ? 1.0 / det : 1.0;
    vec3 tangent = (e1 * dv2 - e2 * dv1) * r;
    vec3 bitangent = (e2 * du1 - e1 * du2) * r;
    vec3 n = cornerNormals[i].xyz;
    float handedness = dot(cross(tangent, n), bitangent) < 0.0 ? -1.0 : 1.0;
    tangents[i] = vec4(SafeNormalise(tangent - n * dot(n, tangent)), handedness);
}
)";

// The prelude goes first because it holds the #version line, which must come before any other GLSL
// code. A pass body therefore carries no version of its own and must not reuse bindings 0 and 1.
GLuint PeerProgram(const char* body)
{
    const std::string text = std::string(kPeerPrelude) + body;
    return Bench::GlslComputeProgram(text.c_str());
}

// The storage is immutable: its size is fixed here for the buffer's whole life. With null data the
// contents start undefined, so such a buffer has to be written before it is read.
GLuint PeerBuffer(GLsizeiptr bytes, const void* data)
{
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferStorage(buffer, bytes, data, GL_DYNAMIC_STORAGE_BIT);
    return buffer;
}

// Groups of 64 over `count` elements, folded into rows of at most 65,535.
struct PeerGroups
{
    explicit PeerGroups(uint64_t count)
    {
        // At least one group, even for a count of 0; otherwise y would be 0 and the division for x
        // would fail.
        const uint64_t groups = std::max<uint64_t>((count + 63) / 64, 1);
        // Both divisions round up, so x * y covers all groups. For 6,291,456 elements there are
        // 98,304 groups, which gives y = 2 and x = 49,152. Surplus threads return at the shaders'
        // test against u_count.
        y = uint32_t((groups + 65534) / 65535);
        x = uint32_t((groups + y - 1) / y);
    }
    uint32_t x = 1, y = 1;
};

// Runs one pass over count elements, using the storage buffers bound at the time of the call, so
// callers bind first.
void PeerDispatch(GLuint program, uint64_t count, float threshold = 0.0f)
{
    const PeerGroups groups(count);
    glUseProgram(program);
    glProgramUniform1ui(program, 0, uint32_t(count));
    // The row length in threads, matching the x given to the dispatch. With any other value, rows
    // would overlap or leave gaps in the element numbers.
    glProgramUniform1ui(program, 1, groups.x * 64);
    glProgramUniform1f(program, 2, threshold);
    glDispatchCompute(groups.x, groups.y, 1);
    // Makes this pass's writes visible to the next one, which reads them as storage buffers.
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
}

// Covers the large sphere only, with none of the hundred small ones, so its time does not compare
// directly with the node benchmark's whole frame.
void BM_PeerPlainGlDeformedSphere(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    Fwd::Primitive3DShapeMesh mesh;
    if (!Fwd::BuildSphere(1024, 1024, 1.0f, mesh))
        return state.SkipWithError("the sphere was not built");
    const uint64_t v = mesh.m_positions.size();
    const uint64_t corners = mesh.m_triangleIndices.size();
    const uint64_t p = mesh.m_polygons.size();
    // The triangles around each vertex, each once.
    std::vector<uint32_t> runs(2 * v, 0);
    // Counts the triangles at each vertex. A triangle that names a vertex twice counts once there:
    // for (5, 5, 9) the second corner is skipped, giving one entry to vertex 5 and one to vertex
    // 9.
    for (uint64_t c = 0; c < corners; ++c)
    {
        const uint64_t t = c / 3;
        bool repeated = false;
        for (uint64_t k = 3 * t; k < c; ++k)
            repeated = repeated || mesh.m_triangleIndices[k] == mesh.m_triangleIndices[c];
        if (!repeated)
            ++runs[2 * mesh.m_triangleIndices[c] + 1];
    }
    uint32_t offset = 0;
    // Turns the counts into start offsets, each run beginning where the last one ended. Counts of
    // 2, 3 and 1 give offsets 0, 2 and 5 and a total of 6.
    for (uint64_t i = 0; i < v; ++i)
    {
        runs[2 * i] = offset;
        offset += runs[2 * i + 1];
    }
    std::vector<uint32_t> around(offset);
    std::vector<uint32_t> filled(v, 0);
    // Fills the runs with triangle numbers. The test for repeats must match the one in the
    // counting pass, or a run would spill into its neighbour's.
    for (uint64_t c = 0; c < corners; ++c)
    {
        const uint64_t t = c / 3;
        bool repeated = false;
        for (uint64_t k = 3 * t; k < c; ++k)
            repeated = repeated || mesh.m_triangleIndices[k] == mesh.m_triangleIndices[c];
        const uint32_t vertex = mesh.m_triangleIndices[c];
        if (!repeated)
            around[runs[2 * vertex] + filled[vertex]++] = uint32_t(t);
    }
    // All zero, and read by none of the four passes; the marks are there only for the per-frame
    // copy.
    std::vector<uint32_t> marks(v, 0);

    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no direct GL context");
    {
        const GLuint normalsUint = PeerProgram(kPeerNormalsUint);
        const GLuint normalise = PeerProgram(kPeerNormalise);
        const GLuint cornerNormals = PeerProgram(kPeerCornerNormals);
        const GLuint tangents = PeerProgram(kPeerTangents);
        if (!normalsUint || !normalise || !cornerNormals || !tangents)
            return state.SkipWithError("a peer pass did not compile");
        // The byte sizes follow the shaders' std430 strides: 16 for vec4, 8 for vec2 and uvec2, 4
        // for uint.
        const GLuint sourcePositions = PeerBuffer(GLsizeiptr(v * 16), mesh.m_positions.data());
        const GLuint sourceNormals = PeerBuffer(GLsizeiptr(v * 16), mesh.m_vertexNormals.data());
        const GLuint sourceUvs = PeerBuffer(GLsizeiptr(v * 8), mesh.m_vertexUvs.data());
        const GLuint sourceMarks = PeerBuffer(GLsizeiptr(v * 4), marks.data());
        const GLuint positions = PeerBuffer(GLsizeiptr(v * 16), nullptr);
        const GLuint vertexNormals = PeerBuffer(GLsizeiptr(v * 16), nullptr);
        const GLuint vertexUvs = PeerBuffer(GLsizeiptr(v * 8), nullptr);
        const GLuint vertexMarks = PeerBuffer(GLsizeiptr(v * 4), nullptr);
        const GLuint remap = PeerBuffer(GLsizeiptr(corners * 4), mesh.m_triangleIndices.data());
        const GLuint polygons = PeerBuffer(GLsizeiptr(p * 8), mesh.m_polygons.data());
        const GLuint polygonIndices =
            PeerBuffer(GLsizeiptr(mesh.m_polygonIndices.size() * 4), mesh.m_polygonIndices.data());
        const GLuint lists = PeerBuffer(GLsizeiptr(v * 8), runs.data());
        // At least four bytes, since GL rejects buffer storage of size zero.
        const GLuint listIndices = PeerBuffer(GLsizeiptr(std::max<size_t>(around.size(), 1) * 4), around.data());
        const GLuint uvs = PeerBuffer(GLsizeiptr(corners * 8), mesh.m_uvs.data());
        const GLuint sums = PeerBuffer(GLsizeiptr(v * 16), nullptr);
        const GLuint cornerNormalBuffer = PeerBuffer(GLsizeiptr(corners * 16), nullptr);
        const GLuint tangentBuffer = PeerBuffer(GLsizeiptr(corners * 16), nullptr);
        // Comes from the node's own function, not from a number repeated here, so a change to that
        // function reaches the peer too.
        const float threshold = Fwd::Primitive3DNode::SmoothingThresholdFor(0.0f);

        auto frame = [&] {
            // The working copies the node makes before its deformers run.
            glCopyNamedBufferSubData(sourcePositions, positions, 0, 0, GLsizeiptr(v * 16));
            glCopyNamedBufferSubData(sourceNormals, vertexNormals, 0, 0, GLsizeiptr(v * 16));
            glCopyNamedBufferSubData(sourceUvs, vertexUvs, 0, 0, GLsizeiptr(v * 8));
            glCopyNamedBufferSubData(sourceMarks, vertexMarks, 0, 0, GLsizeiptr(v * 4));
            const GLuint zero = 0;
            // The first pass only ever adds to the sums. Left uncleared, they would carry the
            // normals of all earlier frames.
            glClearNamedBufferData(sums, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
            // Slots 0 and 1 stay bound for all four passes. Slots 2, 3 and 5 change meaning
            // between passes and are bound again before the dispatch that needs them.
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, positions);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, remap);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, polygons);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, polygonIndices);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, sums);
            PeerDispatch(normalsUint, p);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 5, vertexNormals);
            PeerDispatch(normalise, v);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, lists);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, listIndices);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 5, cornerNormalBuffer);
            PeerDispatch(cornerNormals, corners, threshold);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, uvs);
            // The output of the pass before becomes an input here, while slot 5 moves on to the
            // tangents.
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, cornerNormalBuffer);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 5, tangentBuffer);
            PeerDispatch(tangents, corners);
            glFinish();
        };
        frame();
        frame();
        for (auto _ : state)
            frame();
        // The same figure as the node benchmark's counter of this name, so the two can be checked
        // for equal mesh size.
        state.counters["large_corners"] = double(corners);
        // Deleted inside the block, while the direct context declared outside it is still open.
        const GLuint buffers[] = {sourcePositions, sourceNormals, sourceUvs, sourceMarks, positions,
                                  vertexNormals, vertexUvs, vertexMarks, remap, polygons, polygonIndices,
                                  lists, listIndices, uvs, sums, cornerNormalBuffer, tangentBuffer};
        glDeleteBuffers(GLsizei(std::size(buffers)), buffers);
        for (GLuint program : {normalsUint, normalise, cornerNormals, tangents})
            glDeleteProgram(program);
    }
}
BENCHMARK(BM_PeerPlainGlDeformedSphere)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
