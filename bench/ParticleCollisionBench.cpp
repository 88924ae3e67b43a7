// The ray collision affector: 1,048,576 particles traced against a
// 100,000-triangle object through the collision database's 32^3 grid, the
// object static (the database is built once; its build has a benchmark of
// its own). Half the particles cross the surface in the step, half fly
// above it. Each frame starts from the same positions (a GPU copy), then
// runs the collision pass, which writes a fresh position buffer. Beside it
// a plain GL compute program makes the same copy and the same trace over
// storage buffers holding the same grid.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "Fwd/Particles/Affectors/ParticleGPUCollisionAffectorNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/RenderContext.h"
#include "ParticleBenchScenes.h"
#include "PlainGlLineConnection.h"

namespace {

using namespace Halvenmark;

// Compares the engine's ray collision pass with a GL compute trace over the same particles and the
// same waved mesh. MakeParticles gives each slot a previous and a current place from fixed seeds,
// so both sides trace equal rays. The affector builds its own triangle database, while the GL side
// gets its grid from BuildGrid, whose cell order and triangle layout kTrace depends on. After
// timing, both sides read the collided positions back and pass them to MovedCount.
constexpr uint32_t kParticles = 1048576;
constexpr float kStep = 1.0f / 60.0f;
// Cells along each axis, 32,768 in all. BuildGrid sizes its cells with it and kTrace receives it
// as levelSize, which keeps the two in agreement.
constexpr uint32_t kLevel = 32;

// Four values a particle in each array. previous and current are the two ends of the step, with
// life in the fourth float. kTrace leaves a particle alone unless that life is above 0 and the low
// byte of its first property is under 64.
struct Particles
{
    std::vector<float> previous, current, velocities;
    std::vector<uint32_t> properties;
};

// Over the grid (25 x 20): the even slots cross the surface this step, the
// odd ones fly above it; all of emitter 1, alive.
Particles MakeParticles()
{
    Particles p;
    p.previous.resize(size_t(kParticles) * 4);
    p.current.resize(size_t(kParticles) * 4);
    p.velocities.resize(size_t(kParticles) * 4);
    p.properties.assign(size_t(kParticles) * 4, 0);
    for (uint32_t i = 0; i < kParticles; ++i)
    {
        // Seeds 2i and 2i + 1 keep x and y apart and depend on the slot alone, so a second call
        // gives the same set. For random values from 0 to 1, x runs from 0.2 to 24.8 and y from
        // 0.2 to 19.8, inside the border of the mesh.
        const float x = 0.2f + 24.6f * float(Fwd::ShaderStructures::NormalisedRand(int32_t(i * 2)));
        const float y = 0.2f + 19.6f * float(Fwd::ShaderStructures::NormalisedRand(int32_t(i * 2 + 1)));
        const float h = Bench::GridWave(x, y);
        const bool crossing = (i & 1) == 0;
        // Both kinds fall by 0.05, which is the velocity of -3 over 1/60 second, so their rays are
        // equally long. A crossing particle ends 0.02 below the surface; the others end 0.45 above
        // it, out of reach even when the radius of 0.05 lengthens the ray.
        const float from = crossing ? h + 0.03f : h + 0.5f;
        const float to = crossing ? h - 0.02f : h + 0.45f;
        const float values[3][4] = {{x, y, from, 4.0f}, {x, y, to, 4.0f}, {0.0f, 0.0f, -3.0f, 5.0f}};
        std::copy(values[0], values[0] + 4, p.previous.begin() + i * 4);
        std::copy(values[1], values[1] + 4, p.current.begin() + i * 4);
        std::copy(values[2], values[2] + 4, p.velocities.begin() + i * 4);
        p.properties[size_t(i) * 4] = 1;
    }
    return p;
}

// How many particles the pass moved off their current place: both sides
// report it, so that the figures compare the same work.
double MovedCount(const float* collided, const Particles& particles)
{
    uint32_t moved = 0;
    // Exact comparison works for kTrace because a miss copies the position unchanged. Looking at z
    // is enough, as the particles move straight down and a hit puts them back above the surface.
    // If each even slot hits, the total is 524,288.
    for (uint32_t i = 0; i < kParticles; ++i)
        moved += collided[size_t(i) * 4 + 2] != particles.current[size_t(i) * 4 + 2] ? 1u : 0u;
    return double(moved);
}

void Upload(D3D11::StructuredBuffer* buffer, const void* data)
{
    Bench::SharedRenderDevice().context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, data, 0, 0);
}

void BM_RayCollisionAffector(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    Bench::GridObject object;
    auto pristine = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    const Particles particles = MakeParticles();
    if (!object.Create(Bench::WavedGrid()) ||
        !pristine->Create(kParticles, 16, false, false, particles.current.data()) || !staging->CreateStaging(1, 4))
    {
        state.SkipWithError("buffers not made");
        return;
    }
    auto buffers = std::make_unique<Fwd::ParticleBufferSet>();
    if (!buffers->Create(kParticles) || !buffers->BeginStep() || !buffers->UploadMaterials())
    {
        state.SkipWithError("particle buffers not made");
        return;
    }
    Upload(buffers->m_previousPositionLife, particles.previous.data());
    Upload(buffers->m_velocityTime, particles.velocities.data());
    Upload(buffers->m_property, particles.properties.data());
    buffers->m_timeStep = kStep;
    auto affector = std::make_unique<Fwd::ParticleGPUCollisionAffectorNode>();
    affector->m_objectNodeInput.AddNode(&object.shape);
    affector->m_dynamicCollisionObjects = 0;
    Fwd::RenderContext ctx;
    ctx.m_timeStep = kStep;
    Platform::Gpu::DeviceContext* context = setup.context.Get();
    auto frame = [&] {
        // Restores the end of the step in whichever buffer the set holds now. Without it the next
        // frame would trace towards places already lifted off the surface, and the rays would
        // differ from those of the first frame.
        context->CopyResource(buffers->m_positionLife->m_buffer.Get(), pristine->m_buffer.Get());
        affector->ApplyCollisions(ctx, *buffers);
        Bench::WaitForGpu(buffers->m_positionLife->m_buffer.Get(), staging->m_buffer.Get());
    };
    // The untimed first frame takes in the database build. The triangle count then shows whether
    // the build happened, as otherwise the loop could time a trace against nothing.
    frame();
    if (affector->GetCollisionDatabase().m_numTriangles != Bench::kGridTriangles)
    {
        state.SkipWithError("database not built");
        return;
    }
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
    state.counters["cell_entries"] = double(affector->GetCollisionDatabase().m_requiredIndexEntries);
    auto readBack = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    Platform::Gpu::MappedSubresource mapped;
    // Reading all positions back waits until timing has ended. If the staging buffer or the
    // mapping fails, the moved counter is left out and the times are still reported.
    if (readBack->CreateStaging(kParticles, 16))
    {
        context->CopyResource(readBack->m_buffer.Get(), buffers->m_positionLife->m_buffer.Get());
        if (context->Map(readBack->m_buffer.Get(), 0, Platform::Gpu::MapType::Read, 0, &mapped) >= 0)
        {
            state.counters["moved"] = MovedCount(static_cast<const float*>(mapped.data), particles);
            context->Unmap(readBack->m_buffer.Get(), 0);
        }
    }
    // The affector points at object.shape, so it goes while object still exists.
    affector.reset();
    buffers.reset();
}
BENCHMARK(BM_RayCollisionAffector)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

// The database's grid made on the CPU the way its builder makes it: bounds
// padded by 0.005, each triangle's box grown by 0.002 and listed in every
// cell it touches.
struct Grid
{
    std::vector<float> triangles;
    std::vector<uint32_t> offsetCounts;
    std::vector<uint32_t> lists;
    float lo[3], hi[3];
};

// Works in three passes: it gathers the corners and finds the bounds, puts each triangle into the
// cells its box covers, then joins the cell lists into one array. The bounds must be final before
// the second pass, since cell numbers are measured from them. Vertices come as four floats, of
// which three are kept.
Grid BuildGrid(const Bench::GridMesh& mesh)
{
    Grid grid;
    const uint32_t count = uint32_t(mesh.indices.size() / 3);
    grid.triangles.reserve(size_t(count) * 12);
    for (int k = 0; k < 3; ++k)
    {
        grid.lo[k] = 3.4e38f;
        grid.hi[k] = -3.4e38f;
    }
    for (uint32_t t = 0; t < count; ++t)
    {
        for (int c = 0; c < 3; ++c)
        {
            const float* v = &mesh.positions[size_t(mesh.indices[t * 3 + c]) * 4];
            grid.triangles.insert(grid.triangles.end(), v, v + 3);
            for (int k = 0; k < 3; ++k)
            {
                grid.lo[k] = std::min(grid.lo[k], v[k]);
                grid.hi[k] = std::max(grid.hi[k], v[k]);
            }
        }
        grid.triangles.insert(grid.triangles.end(), {0.0f, 0.0f, 0.0f});
    }
    for (int k = 0; k < 3; ++k)
    {
        // Rounds outwards to a thousandth, so that rounding does not cut into the padding. A
        // lowest value of 1.2344 becomes 1.2294 and then 1.229; a highest value of 1.2344 becomes
        // 1.2394 and then 1.24.
        grid.lo[k] = std::floor((grid.lo[k] - 0.005f) * 1000.0f) / 1000.0f;
        grid.hi[k] = std::ceil((grid.hi[k] + 0.005f) * 1000.0f) / 1000.0f;
    }
    std::vector<std::vector<uint32_t>> cells(kLevel * kLevel * kLevel);
    for (uint32_t t = 0; t < count; ++t)
    {
        int first[3], last[3];
        for (int k = 0; k < 3; ++k)
        {
            const float* v = &grid.triangles[size_t(t) * 12];
            const float a = std::min({v[k], v[3 + k], v[6 + k]}), b = std::max({v[k], v[3 + k], v[6 + k]});
            const float extent = std::max(grid.hi[k] - grid.lo[k], 1e-6f);
            // With lo at -0.005 and an extent of 25.01, a = 1.0 gives 1.003 / 25.01 * 32 = 1.28,
            // so cell 1. The clamp holds results at or past the bounds to cells 0 to 31.
            first[k] = std::clamp(int((a - 0.002f - grid.lo[k]) / extent * kLevel), 0, int(kLevel) - 1);
            last[k] = std::clamp(int((b + 0.002f - grid.lo[k]) / extent * kLevel), 0, int(kLevel) - 1);
        }
        // A triangle enters each cell of this range. x runs fastest and z slowest: cell (1, 2, 3)
        // is (3 * 32 + 2) * 32 + 1 = 3,137. kTrace computes the same index, so the two must change
        // together.
        for (int z = first[2]; z <= last[2]; ++z)
            for (int y = first[1]; y <= last[1]; ++y)
                for (int x = first[0]; x <= last[0]; ++x)
                    cells[(size_t(z) * kLevel + size_t(y)) * kLevel + size_t(x)].push_back(t);
    }
    for (const std::vector<uint32_t>& cell : cells)
    {
        // The offset is the size of lists before this cell is added. Empty cells still get a pair,
        // with a count of 0, because the shader finds a cell by its place in this array.
        grid.offsetCounts.insert(grid.offsetCounts.end(), {uint32_t(grid.lists.size()), uint32_t(cell.size())});
        grid.lists.insert(grid.lists.end(), cell.begin(), cell.end());
    }
    return grid;
}

// Walks the grid along the ray, crossing the nearest cell face at each step. Triangles can span
// several cells, so a hit ends the walk only if it lies no farther than the exit of the current
// cell; otherwise a later cell may hold a nearer one. Back faces are passed over. The limit of 3 *
// 32 + 3 = 99 steps exceeds the 94 cells a straight line can cross. Velocities change in place,
// but the ray comes from positions alone, so later frames trace the same path.
const char* const kTrace = R"(#version 450
layout(local_size_x = 64) in;
// Twelve floats a triangle: three corners and the velocity.
layout(std430, binding = 0) readonly buffer Tris { float tris[]; };
layout(std430, binding = 1) readonly buffer Cells { uvec2 cells[]; };
layout(std430, binding = 2) readonly buffer Lists { uint lists[]; };
layout(std430, binding = 3) readonly buffer Current { vec4 current[]; };
layout(std430, binding = 4) readonly buffer Previous { vec4 previous[]; };
layout(std430, binding = 5) buffer Velocities { vec4 velocities[]; };
layout(std430, binding = 6) writeonly buffer Collided { vec4 collided[]; };
layout(std430, binding = 7) readonly buffer Properties { uvec4 properties[]; };
uniform uint numParticles;
uniform uint levelSize;
uniform vec3 lo;
uniform vec3 hi;
uniform float radius;
uniform float velocityScale;
vec3 V(uint t, uint k) { uint b = t * 12u + k * 3u; return vec3(tris[b], tris[b + 1u], tris[b + 2u]); }
bool rayTriangle(vec3 o, vec3 d, vec3 v0, vec3 v1, vec3 v2, out float t)
{
    vec3 e1 = v1 - v0, e2 = v2 - v0, p = cross(d, e2);
    float det = dot(e1, p);
    t = 0.0;
    if (abs(det) < 1e-8) return false;
    float inv = 1.0 / det;
    vec3 s = o - v0;
    float u = dot(s, p) * inv;
    vec3 q = cross(s, e1);
    float v = dot(d, q) * inv;
    if (u < 0.0 || v < 0.0 || u + v > 1.0) return false;
    t = dot(e2, q) * inv;
    return t >= 0.0;
}
bool clipToBox(vec3 a, vec3 d, out float tNear, out float tFar)
{
    tNear = 0.0; tFar = 1.0;
    for (int k = 0; k < 3; ++k)
    {
        if (abs(d[k]) < 1e-20) { if (a[k] < lo[k] || a[k] > hi[k]) return false; continue; }
        float t0 = (lo[k] - a[k]) / d[k], t1 = (hi[k] - a[k]) / d[k];
        tNear = max(tNear, min(t0, t1)); tFar = min(tFar, max(t0, t1));
    }
    return tNear <= tFar;
}
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= numParticles) return;
    vec4 cur = current[i];
    vec3 prev = previous[i].xyz;
    vec3 move = cur.xyz - prev;
    float moved = length(move);
    if (cur.w <= 0.0 || moved < 1e-7 || (properties[i].x & 0xffu) >= 64u) { collided[i] = cur; return; }
    vec3 d = move * ((moved + radius) / moved);
    float tNear, tFar;
    if (!clipToBox(prev, d, tNear, tFar)) { collided[i] = cur; return; }
    int top = int(levelSize) - 1;
    vec3 cellSize = max(hi - lo, vec3(1e-6)) / float(levelSize);
    ivec3 cell = clamp(ivec3(floor((prev + d * tNear - lo) / cellSize)), ivec3(0), ivec3(top));
    ivec3 stepDir; vec3 tDelta, tNext;
    for (int k = 0; k < 3; ++k)
    {
        if (abs(d[k]) < 1e-20) { stepDir[k] = 0; tDelta[k] = 1e30; tNext[k] = 1e30; }
        else
        {
            stepDir[k] = d[k] > 0.0 ? 1 : -1;
            tDelta[k] = cellSize[k] / abs(d[k]);
            tNext[k] = (lo[k] + float(cell[k] + (d[k] > 0.0 ? 1 : 0)) * cellSize[k] - prev[k]) / d[k];
        }
    }
    float hitT = 2.0; uint hit = 0u; vec3 normal = vec3(0.0, 0.0, 1.0);
    for (int n = 0; n < 3 * int(levelSize) + 3; ++n)
    {
        uvec2 listed = cells[(uint(cell.z) * levelSize + uint(cell.y)) * levelSize + uint(cell.x)];
        for (uint k = 0u; k < listed.y; ++k)
        {
            uint index = lists[listed.x + k];
            vec3 v0 = V(index, 0u), v1 = V(index, 1u), v2 = V(index, 2u);
            float s;
            if (!rayTriangle(prev, d, v0, v1, v2, s) || s > 1.0 || s >= hitT) continue;
            vec3 nn = cross(v1 - v0, v2 - v0);
            if (dot(nn, nn) <= 0.0) continue;
            nn = normalize(nn);
            if (dot(d, nn) >= 0.0) continue;
            hitT = s; hit = index; normal = nn;
        }
        float exitT = min(tNext.x, min(tNext.y, tNext.z));
        if (hitT <= exitT || exitT > tFar) break;
        if (tNext.x <= tNext.y && tNext.x <= tNext.z) { cell.x += stepDir.x; tNext.x += tDelta.x; }
        else if (tNext.y <= tNext.z) { cell.y += stepDir.y; tNext.y += tDelta.y; }
        else { cell.z += stepDir.z; tNext.z += tDelta.z; }
        if (any(lessThan(cell, ivec3(0))) || any(greaterThan(cell, ivec3(top)))) break;
    }
    if (hitT > 1.0) { collided[i] = cur; return; }
    vec3 triVelocity = V(hit, 3u);
    cur.xyz = prev + d * hitT + normal * radius;
    vec4 v = velocities[i];
    vec3 relative = v.xyz - triVelocity;
    float into = dot(relative, normal);
    if (into < 0.0) v.xyz = triVelocity + relative - normal * into * (1.0 + velocityScale);
    velocities[i] = v;
    collided[i] = cur;
}
)";

void BM_PlainGlRayCollision(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const Grid grid = BuildGrid(Bench::WavedGrid());
    const Particles particles = MakeParticles();
    const GLuint program = Bench::GlslComputeProgram(kTrace);
    if (!program)
    {
        state.SkipWithError("program not linked");
        return;
    }
    const GLsizeiptr particleBytes = GLsizeiptr(kParticles) * 16;
    // The first eight entries stand at the index of their shader binding. The ninth keeps the
    // untouched current positions and is not bound; each frame copies it into entry 3.
    GLuint buffers[9] = {
        Bench::StorageBuffer(GLsizeiptr(grid.triangles.size() * 4), grid.triangles.data()),
        Bench::StorageBuffer(GLsizeiptr(grid.offsetCounts.size() * 4), grid.offsetCounts.data()),
        Bench::StorageBuffer(GLsizeiptr(std::max<size_t>(grid.lists.size(), 1) * 4), grid.lists.data()),
        Bench::StorageBuffer(particleBytes),
        Bench::StorageBuffer(particleBytes, particles.previous.data()),
        Bench::StorageBuffer(particleBytes, particles.velocities.data()),
        Bench::StorageBuffer(particleBytes),
        Bench::StorageBuffer(particleBytes, particles.properties.data()),
        Bench::StorageBuffer(particleBytes, particles.current.data()),
    };
    for (GLuint i = 0; i < 8; ++i)
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, i, buffers[i]);
    glUseProgram(program);
    glUniform1ui(glGetUniformLocation(program, "numParticles"), kParticles);
    glUniform1ui(glGetUniformLocation(program, "levelSize"), kLevel);
    glUniform3f(glGetUniformLocation(program, "lo"), grid.lo[0], grid.lo[1], grid.lo[2]);
    glUniform3f(glGetUniformLocation(program, "hi"), grid.hi[0], grid.hi[1], grid.hi[2]);
    // Lengthens the ray and sets the distance kept from the surface. A crossing particle moves
    // 0.05, so its ray is 0.1 long and meets the surface 0.03 below at hitT 0.3. On level ground
    // it then rests 0.05 above.
    glUniform1f(glGetUniformLocation(program, "radius"), 0.05f);
    // A scale of 1 gives a mirror bounce: on level ground a z velocity of -3 becomes -3 + 3 * (1 +
    // 1) = 3.
    glUniform1f(glGetUniformLocation(program, "velocityScale"), 1.0f);
    auto frame = [&] {
        glCopyNamedBufferSubData(buffers[8], buffers[3], 0, 0, particleBytes);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glDispatchCompute(kParticles / 64, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        uint32_t word = 0;
        glGetNamedBufferSubData(buffers[6], 0, 4, &word);
        benchmark::DoNotOptimize(word);
    };
    frame();
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
    std::vector<float> collided(size_t(kParticles) * 4);
    glGetNamedBufferSubData(buffers[6], 0, particleBytes, collided.data());
    state.counters["moved"] = MovedCount(collided.data(), particles);
    glDeleteProgram(program);
    glDeleteBuffers(9, buffers);
}
BENCHMARK(BM_PlainGlRayCollision)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
