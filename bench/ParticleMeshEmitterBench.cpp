// One particle system of 262,144 particles emitted each frame from a mesh of
// 100,000 triangles by the mesh emitter (every particle lives less than a
// step, so every slot is emitted again each frame): the update, the area
// tickets, their running sum and the polygon emission. Beside it a plain GL
// compute program runs the same four passes on buffers of the same sizes.
// Each iteration ends by reading one word back, so the time includes the
// GPU's work. Counters: the bytes the emitter's tables hold per particle and
// the cache's buffers made after the third frame (0 when every frame reuses
// them).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "ParticleBenchScenes.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Particles/ParticleBufferSet.h"
#include "Fwd/Particles/ParticleGPUMeshEmitterNode.h"
#include "Fwd/Particles/ParticleGPUNode.h"
#include "Fwd/Render/RenderContext.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kCapacity = 1u << 18;
constexpr uint32_t kTriangles = Bench::kGridTriangles;
constexpr float kStep = 0.1f;

using Bench::WaitForGpu;

void BM_MeshEmitterFrame(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    const Bench::GridMesh mesh = Bench::Grid();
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
    shape.m_geometry.m_primitiveCount = indices->m_elementCount;

    auto root = std::make_unique<Fwd::ParticleGPUNode>();
    auto emitter = std::make_unique<Fwd::ParticleGPUMeshEmitterNode>();
    root->SetEndTime(100000);
    emitter->SetEndTime(100000);
    root->AddChild(emitter.get());
    root->BuildTransformPaths(nullptr);
    root->CreateRenderJobs(kCapacity);
    root->m_preRenderJob->m_updateShader = root->GetUpdateShader();
    emitter->m_objectNodes.AddNode(&shape);
    emitter->m_maxParticleCount.m_currentValue = float(kCapacity);
    emitter->m_emissionRate.m_currentValue = 20.0f;
    emitter->m_life.m_currentValue = kStep * 0.5f;
    emitter->m_lifeRandomness.m_currentValue = 0.0f;
    // Argument 0: the same step with the emitter switched off, which is the
    // part of the frame that is not the emitter's.
    emitter->m_emitterActive.m_currentValue = state.range(0) != 0 ? 1.0f : 0.0f;

    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    Fwd::RenderContext ctx;
    ctx.m_timeStep = kStep;
    auto frame = [&] {
        root->m_preRenderJob->m_localTime += kStep;
        root->m_preRenderJob->Execute(ctx, nullptr);
        WaitForGpu(root->m_preRenderJob->m_buffers.m_positionLife->m_buffer.Get(), staging->m_buffer.Get());
    };
    root->RequestReset();
    for (int i = 0; i < 3; ++i)
        frame();
    const int32_t poolAfterThirdFrame = cache.m_structuredBuffers.GetCount();
    for (auto _ : state)
        frame();
    state.counters["emitter_bytes_per_particle"] = Bench::MeshEmitterScratchBytes(*emitter) / kCapacity;
    state.counters["buffers_made_after_frame3"] = cache.m_structuredBuffers.GetCount() - poolAfterThirdFrame;
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
    emitter->m_objectNodes.ClearNodes();
    root->RemoveChild(emitter.get());
}
BENCHMARK(BM_MeshEmitterFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

// Every particle ages by the step; the dead go on the respawn list.
const char* const kUpdateSource = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) buffer Velocities { vec4 velocities[]; };
layout(std430, binding = 2) buffer Respawn { uint respawnCount; uint respawn[]; };
layout(location = 0) uniform uint count;
layout(location = 1) uniform float dt;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count)
        return;
    vec4 p = positions[i];
    float life = p.w - dt;
    positions[i] = vec4(p.xyz + velocities[i].xyz * dt, life);
    if (life <= 0.0)
        respawn[atomicAdd(respawnCount, 1u)] = i;
}
)";

const char* const kAreaSource = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 3) readonly buffer Vertices { vec4 vertices[]; };
layout(std430, binding = 4) readonly buffer Indices { uint indices[]; };
layout(std430, binding = 5) buffer Tickets { uint tickets[]; };
layout(std430, binding = 6) buffer Total { uint total; };
layout(location = 0) uniform uint triangles;
void main()
{
    uint t = gl_GlobalInvocationID.x;
    if (t >= triangles)
        return;
    uint i0 = indices[3u * t], i1 = indices[3u * t + 1u], i2 = indices[3u * t + 2u];
    float area = 0.0;
    if (i0 != i1 && i1 != i2 && i0 != i2)
    {
        vec3 p0 = vertices[i0].xyz;
        vec3 c = cross(vertices[i1].xyz - p0, vertices[i2].xyz - p0);
        area = 0.5 * (abs(c.x) + abs(c.y) + abs(c.z));
    }
    uint k = uint(area * 1000.0);
    if (area > 0.0 && k == 0u)
        k = 1u;
    tickets[t] = k;
    atomicAdd(total, k);
}
)";

const char* const kSumSource = R"(#version 450
layout(local_size_x = 256) in;
layout(std430, binding = 5) readonly buffer Tickets { uint tickets[]; };
layout(std430, binding = 7) buffer Offsets { uvec2 offsets[]; };
layout(location = 0) uniform uint triangles;
shared uint sums[256];
void main()
{
    uint j = gl_LocalInvocationID.x;
    uint run = (triangles + 255u) / 256u;
    uint first = j * run, last = min(first + run, triangles);
    uint sum = 0u;
    for (uint t = first; t < last; ++t)
        sum += tickets[t];
    sums[j] = sum;
    barrier();
    if (j == 0u)
    {
        uint running = 0u;
        for (uint k = 0u; k < 256u; ++k)
        {
            uint value = sums[k];
            sums[k] = running;
            running += value;
        }
        offsets[triangles] = uvec2(running, triangles);
    }
    barrier();
    uint offset = sums[j];
    for (uint t = first; t < last; ++t)
    {
        offsets[t] = uvec2(offset, tickets[t]);
        offset += tickets[t];
    }
}
)";

const char* const kEmitSource = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) buffer Velocities { vec4 velocities[]; };
layout(std430, binding = 2) readonly buffer Respawn { uint respawnCount; uint respawn[]; };
layout(std430, binding = 3) readonly buffer Vertices { vec4 vertices[]; };
layout(std430, binding = 4) readonly buffer Indices { uint indices[]; };
layout(std430, binding = 7) readonly buffer Offsets { uvec2 offsets[]; };
layout(std430, binding = 8) buffer Emission { vec4 emission[]; };
layout(std430, binding = 9) buffer Properties { uvec4 properties[]; };
layout(std430, binding = 10) buffer Colours { uvec2 colours[]; };
layout(std430, binding = 11) buffer Normals { uvec2 normals[]; };
layout(location = 0) uniform uint triangles;
layout(location = 1) uniform float life;
int irand(int n)
{
    n = (n << 13) ^ n;
    return (n * (n * n * 15731 + 789221) + 1376312589) & 0x7fffffff;
}
float rand(int n) { return float(irand(n)) * (1.0 / 2147483647.0); }
void main()
{
    uint t = gl_GlobalInvocationID.x;
    if (t >= respawnCount)
        return;
    uint slot = respawn[t];
    uvec2 header = offsets[triangles];
    int s = int(slot);
    uint ticket = uint(fract(float(slot) / float(respawnCount + 1u)) * float(header.x)) % header.x;
    uint lo = 0u, hi = header.y - 1u;
    for (uint r = 0u; r < 40u && lo != hi; ++r)
    {
        uint mid = (lo + hi + 1u) / 2u;
        if (offsets[mid].x <= ticket)
            lo = mid;
        else
            hi = mid - 1u;
    }
    vec3 p0 = vertices[indices[3u * lo]].xyz, p1 = vertices[indices[3u * lo + 1u]].xyz,
         p2 = vertices[indices[3u * lo + 2u]].xyz;
    float b1 = rand(s), b2 = rand(3 * s + 17);
    if (b1 + b2 > 1.0)
    {
        b1 = 1.0 - b1;
        b2 = 1.0 - b2;
    }
    vec3 q = p0 + b1 * (p1 - p0) + b2 * (p2 - p0);
    vec3 n = normalize(cross(normalize(p1 - p0), normalize(p2 - p0)));
    positions[slot] = vec4(q, life);
    emission[slot] = vec4(q, life);
    velocities[slot] = vec4(0.0, 0.0, 0.0, life);
    properties[slot] = uvec4(1u, lo, properties[slot].z + 1u, 0u);
    colours[slot] = uvec2(packHalf2x16(vec2(1.0, 1.0)), packHalf2x16(vec2(1.0, 1.0)));
    normals[slot] = uvec2(packHalf2x16(n.xz), packHalf2x16(vec2(n.y, 1.0)));
}
)";

GLuint ComputeProgram(const char* source)
{
    const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    glDeleteShader(shader);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked ? program : 0;
}

void BM_PlainGlMeshEmission(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const GLuint update = ComputeProgram(kUpdateSource);
    const GLuint areas = ComputeProgram(kAreaSource);
    const GLuint sum = ComputeProgram(kSumSource);
    const GLuint emit = ComputeProgram(kEmitSource);
    if (!update || !areas || !sum || !emit)
    {
        state.SkipWithError("programs not linked");
        return;
    }
    const Bench::GridMesh mesh = Bench::Grid();
    const uint32_t tableSize = ((kTriangles - 1) & ~1023u) + 1024u;
    // Binding: element bytes (per particle), or a fixed size.
    const GLsizeiptr sizes[12] = {
        GLsizeiptr(kCapacity) * 16,       GLsizeiptr(kCapacity) * 16,     GLsizeiptr(kCapacity + 1) * 4,
        GLsizeiptr(mesh.positions.size()) * 4, GLsizeiptr(mesh.indices.size()) * 4, GLsizeiptr(tableSize) * 4,
        16,                               GLsizeiptr(tableSize + 1) * 8,  GLsizeiptr(kCapacity) * 16,
        GLsizeiptr(kCapacity) * 16,       GLsizeiptr(kCapacity) * 8,      GLsizeiptr(kCapacity) * 8};
    GLuint buffers[12];
    glCreateBuffers(12, buffers);
    for (int i = 0; i < 12; ++i)
    {
        const void* data = i == 3 ? static_cast<const void*>(mesh.positions.data())
                                  : (i == 4 ? static_cast<const void*>(mesh.indices.data()) : nullptr);
        glNamedBufferStorage(buffers[i], sizes[i], data, GL_DYNAMIC_STORAGE_BIT);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(i), buffers[i]);
    }
    const uint32_t zero = 0;
    for (int i : {0, 1, 9})
        glClearNamedBufferData(buffers[i], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    auto frame = [&] {
        glClearNamedBufferSubData(buffers[2], GL_R32UI, 0, 4, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glUseProgram(update);
        glUniform1ui(0, kCapacity);
        glUniform1f(1, kStep);
        glDispatchCompute(kCapacity / 64, 1, 1);
        glClearNamedBufferData(buffers[5], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearNamedBufferData(buffers[6], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearNamedBufferData(buffers[7], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(areas);
        glUniform1ui(0, kTriangles);
        glDispatchCompute((kTriangles + 63) / 64, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(sum);
        glUniform1ui(0, kTriangles);
        glDispatchCompute(1, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(emit);
        glUniform1ui(0, kTriangles);
        glUniform1f(1, kStep * 0.5f);
        glDispatchCompute(kCapacity / 64, 1, 1);
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        uint32_t first = 0;
        glGetNamedBufferSubData(buffers[0], 0, 4, &first);
        benchmark::DoNotOptimize(first);
    };
    frame();
    for (auto _ : state)
        frame();
    glDeleteBuffers(12, buffers);
    for (GLuint program : {update, areas, sum, emit})
        glDeleteProgram(program);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}
BENCHMARK(BM_PlainGlMeshEmission)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
