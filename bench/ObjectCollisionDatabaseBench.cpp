// The collision database of one object of 100,000 triangles built every
// frame (rebuild on): gathering the triangles with velocities and bounds,
// counting, offsetting and assigning them to the 32^3 cells, and the
// closest-point volume with its two coarser levels. Beside it a plain GL
// compute program runs the same passes on storage buffers of the same
// sizes. The object is the particle benchmarks' grid with its height waved,
// so that the triangles spread over the cells as a real surface would.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Particles/Core/ObjectCollisionDatabase.h"
#include "Fwd/Render/RenderContext.h"
#include "ParticleBenchScenes.h"
#include "PlainGlLineConnection.h"

namespace {

using namespace Halvenmark;

// Seconds of one frame at 60 Hz, shared by both halves. The gather pass divides by it, so it must
// not be zero.
constexpr float kStep = 1.0f / 60.0f;

// Only the frame lambda is timed, one build and the wait for its result. The mesh, the buffers and
// a first checked build come before the loop and do not count.
void BM_CollisionDatabaseBuild(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    const Bench::GridMesh mesh = Bench::WavedGrid();
    auto positions = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto indices = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!positions->Create(uint32_t(mesh.positions.size() / 4), 16, false, false, mesh.positions.data()) ||
        !indices->Create(uint32_t(mesh.indices.size()), 4, false, false, mesh.indices.data()) ||
        !staging->CreateStaging(1, 4))
    {
        state.SkipWithError("buffers not made");
        return;
    }
    Fwd::Primitive3DNode shape;
    shape.m_endTime = 100000;
    shape.m_geometry.m_vertexBuffers[0] = positions.Get();
    shape.m_geometry.m_indexBuffer = indices.Get();
    shape.m_geometry.m_vertexCount = positions->m_elementCount;
    // The number of indices, not of triangles: 100,000 triangles give 300,000.
    shape.m_geometry.m_primitiveCount = indices->m_elementCount;
    Fwd::ObjectNodeInput input("Object", Core::kManyLinkInput);
    input.AddNode(&shape);
    auto database = std::make_unique<Fwd::ObjectCollisionDatabase>();
    Fwd::RenderContext ctx;
    ctx.m_timeStep = kStep;
    auto frame = [&] {
        const uint32_t triangles = database->Generate(ctx, input, true);
        benchmark::DoNotOptimize(triangles);
        // Real time holds the GPU's work only because the frame waits on a buffer that the build
        // fills.
        if (database->m_triangleBuffer)
            Bench::WaitForGpu(database->m_triangleBuffer->m_buffer.Get(), staging->m_buffer.Get());
    };
    frame();
    if (database->m_numTriangles != Bench::kGridTriangles)
    {
        state.SkipWithError("database not built");
        return;
    }
    for (auto _ : state)
        frame();
    state.counters["cell_entries"] = double(database->m_requiredIndexEntries);
    state.SetItemsProcessed(int64_t(state.iterations()) * Bench::kGridTriangles);
    // The input holds the address of a local shape, so the link is cut while the shape and its
    // buffers still exist.
    database.reset();
    input.ClearNodes();
}
BENCHMARK(BM_CollisionDatabaseBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

const char* const kCommon = R"(#version 450
struct Tri { float v[12]; };
layout(std430, binding = 0) buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) buffer Indices { uint indices[]; };
layout(std430, binding = 2) buffer Tris { Tri tris[]; };
layout(std430, binding = 3) buffer Bounds { int bounds[8]; };
layout(std430, binding = 4) buffer Counts { uint counts[]; };
layout(std430, binding = 5) buffer Offsets { uvec2 offsets[]; };
layout(std430, binding = 6) buffer Counter { uint counter[4]; };
layout(std430, binding = 7) buffer Lists { uint lists[]; };
layout(std430, binding = 8) buffer Fine { vec4 fine[]; };
layout(std430, binding = 9) buffer Coarse { vec4 coarse[]; };
uniform uint numTriangles;
uniform uint levelSize;
uniform float timeDelta;
const uint kCapacity = 1048576u;
vec3 V(Tri t, int k) { return vec3(t.v[k * 3], t.v[k * 3 + 1], t.v[k * 3 + 2]); }
vec3 bmin() { return vec3(bounds[0], bounds[1], bounds[2]) * 0.001; }
vec3 bmax() { return -vec3(bounds[3], bounds[4], bounds[5]) * 0.001; }
uint cellIndex(ivec3 c) { return (uint(c.z) * levelSize + uint(c.y)) * levelSize + uint(c.x); }
bool range(Tri t, out ivec3 a, out ivec3 b)
{
    vec3 lo = min(V(t, 0), min(V(t, 1), V(t, 2)));
    vec3 hi = max(V(t, 0), max(V(t, 1), V(t, 2)));
    a = ivec3(0); b = ivec3(-1);
    if (!any(greaterThan(hi - lo, vec3(0.0001)))) return false;
    vec3 m = bmin(); vec3 e = max(bmax() - m, vec3(1e-6));
    a = clamp(ivec3((lo - 0.002 - m) / e * float(levelSize)), ivec3(0), ivec3(int(levelSize) - 1));
    b = clamp(ivec3((hi + 0.002 - m) / e * float(levelSize)), ivec3(0), ivec3(int(levelSize) - 1));
    return true;
}
)";

// Writes each triangle as 12 floats, three corners and a velocity; the mesh stands still, so the
// velocity becomes (0.0001, 0, 0). Atomics need integers, so bounds are kept in thousandths, and
// the maximum is stored negated so that one clear value and atomicMin serve both ends: a highest x
// of 1.5 is widened to 1.505, stored as about -1505 and read back as 1.505. Each group merges in
// shared memory first, and one invocation then passes the result on.
const char* const kGather = R"(
layout(local_size_x = 64) in;
shared int smin[3];
shared int smax[3];
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (gl_LocalInvocationIndex == 0u) { for (int k = 0; k < 3; ++k) { smin[k] = 0x7FFFFFFF; smax[k] = -0x7FFFFFFF; } }
    barrier();
    if (i < numTriangles)
    {
        vec3 a = positions[indices[i * 3u]].xyz, b = positions[indices[i * 3u + 1u]].xyz,
             c = positions[indices[i * 3u + 2u]].xyz;
        Tri t;
        for (int k = 0; k < 3; ++k) { t.v[k] = a[k]; t.v[3 + k] = b[k]; t.v[6 + k] = c[k]; }
        vec3 velocity = vec3(0.0) / timeDelta;
        if (length(velocity) < 0.0001) velocity = vec3(0.0001, 0.0, 0.0);
        for (int k = 0; k < 3; ++k) t.v[9 + k] = velocity[k];
        tris[i] = t;
        vec3 lo = min(a, min(b, c)), hi = max(a, max(b, c));
        if (any(greaterThan(hi - lo, vec3(0.0001))))
        {
            ivec3 p = ivec3((lo - 0.005) * 1000.0), q = ivec3((hi + 0.005) * 1000.0);
            for (int k = 0; k < 3; ++k) { atomicMin(smin[k], p[k]); atomicMax(smax[k], q[k]); }
        }
    }
    barrier();
    if (gl_LocalInvocationIndex == 0u && smin[0] != 0x7FFFFFFF)
        for (int k = 0; k < 3; ++k) { atomicMin(bounds[k], smin[k]); atomicMin(bounds[3 + k], -smax[k]); }
}
)";

// Adds one to each cell that a triangle's padded box overlaps. With bounds from 0 to 3.2 a cell is
// 0.1 wide, and a triangle from x 0.25 to 0.31 is padded to 0.248 and 0.312, which gives cells 2
// and 3. Triangles no wider than 0.0001 on all axes are left out.
const char* const kCount = R"(
layout(local_size_x = 64) in;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= numTriangles) return;
    ivec3 a, b;
    if (!range(tris[i], a, b)) return;
    for (int z = a.z; z <= b.z; ++z) for (int y = a.y; y <= b.y; ++y) for (int x = a.x; x <= b.x; ++x)
        atomicAdd(counts[cellIndex(ivec3(x, y, z))], 1u);
}
)";

// Each filled cell takes its run of the list with one atomicAdd, so runs never overlap, though
// their order depends on which invocation comes first. The counter ends at the full number wanted,
// while the stored length is cut to the capacity of 1,048,576: a cell of 10 that starts at
// 1,048,570 keeps 6, and one that starts past the end keeps 0.
const char* const kOffsets = R"(
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
void main()
{
    uint cell = cellIndex(ivec3(gl_GlobalInvocationID));
    uint n = counts[cell];
    uvec2 entry = uvec2(0u);
    if (n > 0u) { uint first = atomicAdd(counter[0], n); entry = uvec2(first, min(n, first < kCapacity ? kCapacity - first : 0u)); }
    offsets[cell] = entry;
}
)";

// The counts, cleared again, now serve as fill positions: in a run that starts at 40, the third
// triangle to arrive gets 2 back from atomicAdd and goes to slot 42. The cell range must be
// computed as in the counting pass, or a cell would write into another's run.
const char* const kAssign = R"(
layout(local_size_x = 64) in;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= numTriangles) return;
    ivec3 a, b;
    if (!range(tris[i], a, b)) return;
    for (int z = a.z; z <= b.z; ++z) for (int y = a.y; y <= b.y; ++y) for (int x = a.x; x <= b.x; ++x)
    {
        uint cell = cellIndex(ivec3(x, y, z));
        uint slot = offsets[cell].x + atomicAdd(counts[cell], 1u);
        if (slot < kCapacity) lists[slot] = i;
    }
}
)";

// For each cell centre, finds the nearest point on the triangles listed in the cell and its 26
// neighbours; corners and edges are tried before the face. The w part holds the triangle's number
// as a float, exact up to 16,777,216. A triangle met again in another cell changes nothing, as
// only a smaller distance replaces the best. With no triangle near, the coordinates stay at
// 1,000,000, which marks an empty cell.
const char* const kClosest = R"(
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
vec3 closest(vec3 p, vec3 a, vec3 b, vec3 c)
{
    vec3 ab = b - a, ac = c - a, ap = p - a;
    float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0.0 && d2 <= 0.0) return a;
    vec3 bp = p - b; float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3) return b;
    float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return a + ab * (d1 / (d1 - d3));
    vec3 cp = p - c; float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6) return c;
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return a + ac * (d2 / (d2 - d6));
    float va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    float den = 1.0 / (va + vb + vc);
    return a + ab * (vb * den) + ac * (vc * den);
}
void main()
{
    ivec3 cell = ivec3(gl_GlobalInvocationID);
    vec3 m = bmin();
    vec3 centre = m + (vec3(cell) + 0.5) * (bmax() - m) / float(levelSize);
    float best = 3.4e38;
    vec4 result = vec4(1000000.0, 1000000.0, 1000000.0, 0.0);
    for (int dz = -1; dz <= 1; ++dz) for (int dy = -1; dy <= 1; ++dy) for (int dx = -1; dx <= 1; ++dx)
    {
        ivec3 c = cell + ivec3(dx, dy, dz);
        if (any(lessThan(c, ivec3(0))) || any(greaterThanEqual(c, ivec3(int(levelSize))))) continue;
        uvec2 entry = offsets[cellIndex(c)];
        for (uint k = 0u; k < entry.y; ++k)
        {
            uint t = lists[entry.x + k];
            Tri tri = tris[t];
            vec3 q = closest(centre, V(tri, 0), V(tri, 1), V(tri, 2));
            float d = dot(q - centre, q - centre);
            if (d < best) { best = d; result = vec4(q, float(t)); }
        }
    }
    fine[cellIndex(cell)] = result;
}
)";

// Here levelSize is the coarser side and the source has twice that. Coarse cell 5 reads source
// cells 9 to 11 on each axis, while cell 0 is clamped to 0, 0 and 1. Marked empty cells are
// skipped, and distances are measured anew from the coarse centre, since the nearest point of a
// fine centre need not be the nearest here.
const char* const kDownsample = R"(
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
void main()
{
    ivec3 cell = ivec3(gl_GlobalInvocationID);
    vec3 m = bmin();
    vec3 centre = m + (vec3(cell) + 0.5) * (bmax() - m) / float(levelSize);
    uint fineSize = levelSize * 2u;
    float best = 3.4e38;
    vec4 result = vec4(1000000.0, 1000000.0, 1000000.0, 0.0);
    for (int dz = -1; dz <= 1; ++dz) for (int dy = -1; dy <= 1; ++dy) for (int dx = -1; dx <= 1; ++dx)
    {
        ivec3 c = clamp(cell * 2 + ivec3(dx, dy, dz), ivec3(0), ivec3(int(fineSize) - 1));
        vec4 o = fine[(uint(c.z) * fineSize + uint(c.y)) * fineSize + uint(c.x)];
        if (o.x >= 1000000.0) continue;
        float d = dot(o.xyz - centre, o.xyz - centre);
        if (d < best) { best = d; result = o; }
    }
    coarse[cellIndex(cell)] = result;
}
)";

// Returns 0 when the link fails, which covers a compile error too. The common part goes first
// because it holds the #version line.
GLuint Program(const char* body)
{
    const char* sources[] = {kCommon, body};
    const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    glShaderSource(shader, 2, sources, nullptr);
    glCompileShader(shader);
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    glDeleteShader(shader);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked ? program : 0;
}

// glUniform acts on the current program, so the program is made current first and stays so for the
// dispatch. A name that a pass does not use gives location -1, which GL ignores.
void Uniforms(GLuint program, uint32_t triangles, uint32_t level)
{
    glUseProgram(program);
    glUniform1ui(glGetUniformLocation(program, "numTriangles"), triangles);
    glUniform1ui(glGetUniformLocation(program, "levelSize"), level);
    glUniform1f(glGetUniformLocation(program, "timeDelta"), kStep);
}

void BM_PlainGlCollisionGrid(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const Bench::GridMesh mesh = Bench::WavedGrid();
    // The frame picks these by number, so their order must stay: gather, count, offsets, assign,
    // closest, downsample.
    const GLuint programs[6] = {Program(kGather), Program(kCount),   Program(kOffsets),
                                Program(kAssign), Program(kClosest), Program(kDownsample)};
    for (GLuint p : programs)
        if (!p)
        {
            state.SkipWithError("programs not linked");
            return;
        }
    constexpr uint32_t kCells = 32 * 32 * 32;
    const uint32_t triangles = Bench::kGridTriangles;
    // The place in this array is the binding number in the shaders. A gathered triangle takes 48
    // bytes and the count is rounded up, 100,000 to 100,352. The 1,048,576 list entries must match
    // kCapacity, which the shaders check before they write.
    GLuint buffers[10] = {
        Bench::StorageBuffer(GLsizeiptr(mesh.positions.size() * 4), mesh.positions.data()),
        Bench::StorageBuffer(GLsizeiptr(mesh.indices.size() * 4), mesh.indices.data()),
        Bench::StorageBuffer(GLsizeiptr((triangles / 1024 + 1) * 1024) * 48),
        Bench::StorageBuffer(32),
        Bench::StorageBuffer(kCells * 4),
        Bench::StorageBuffer(kCells * 8),
        Bench::StorageBuffer(16),
        Bench::StorageBuffer(GLsizeiptr(1048576) * 4),
        Bench::StorageBuffer(kCells * 16),
        Bench::StorageBuffer(16 * 16 * 16 * 16),
    };
    for (GLuint i = 0; i < 10; ++i)
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, i, buffers[i]);
    GLuint levels[2] = {Bench::StorageBuffer(16 * 16 * 16 * 16), Bench::StorageBuffer(8 * 8 * 8 * 16)};
    const uint32_t zero = 0;
    // The largest int, which any real bound replaces in atomicMin, the negated maxima included.
    const int32_t empty = 0x7FFFFFFF;
    auto barrier = [] { glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT); };
    auto frame = [&] {
        glClearNamedBufferData(buffers[3], GL_R32I, GL_RED_INTEGER, GL_INT, &empty);
        Uniforms(programs[0], triangles, 32);
        // Whole groups of 64: 1,563 groups cover 100,032 numbers, and the shader skips the last
        // 32.
        glDispatchCompute((triangles + 63) / 64, 1, 1);
        barrier();
        glClearNamedBufferData(buffers[4], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        Uniforms(programs[1], triangles, 32);
        glDispatchCompute((triangles + 63) / 64, 1, 1);
        barrier();
        glClearNamedBufferData(buffers[6], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        Uniforms(programs[2], triangles, 32);
        glDispatchCompute(8, 8, 8);
        barrier();
        // The assign pass counts from 0 again; with the old totals left in, entries would land
        // behind their cell's own run.
        glClearNamedBufferData(buffers[4], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        Uniforms(programs[3], triangles, 32);
        glDispatchCompute((triangles + 63) / 64, 1, 1);
        barrier();
        Uniforms(programs[4], triangles, 32);
        glDispatchCompute(8, 8, 8);
        barrier();
        // 16^3 from the 32^3 points, then 8^3 from the 16^3 ones.
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 9, levels[0]);
        Uniforms(programs[5], triangles, 16);
        glDispatchCompute(4, 4, 4);
        barrier();
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 8, levels[0]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 9, levels[1]);
        Uniforms(programs[5], triangles, 8);
        glDispatchCompute(2, 2, 2);
        barrier();
        // The next frame's closest-point pass writes 32,768 cells to this binding, where the 16^3
        // buffer has room for 4,096.
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 8, buffers[8]);
        // The database reads its entry count back once a build.
        uint32_t entries = 0;
        glGetNamedBufferSubData(buffers[6], 0, 4, &entries);
        benchmark::DoNotOptimize(entries);
    };
    // An untimed frame keeps first-use costs out of the loop.
    frame();
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * triangles);
    for (GLuint p : programs)
        glDeleteProgram(p);
    glDeleteBuffers(10, buffers);
    glDeleteBuffers(2, levels);
}
BENCHMARK(BM_PlainGlCollisionGrid)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
