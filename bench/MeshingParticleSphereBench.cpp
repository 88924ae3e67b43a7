// Particles as primitives: 65,536 particles sorted into the 16-cell grid
// per frame (the orientation pass and the cell lists), beside a plain GL
// program running the same two passes on buffers made once. Each frame
// waits for the GPU. From the third frame on, the GPU objects made and the
// growth of the render-target cache are counted; a steady frame makes and
// grows nothing.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Meshing/MeshingParticleSphereNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace {

using namespace Halvenmark;

// The plain cells kernel packs a particle index into the low 16 bits of a key, so a count above
// 65,536 would make indices wrap there.
constexpr uint32_t kSphereBenchParticles = 65536;
constexpr uint32_t kSphereBenchCells = 16;
// Each list entry is a vec4 of 16 bytes, so this many entries make 16 MiB for the list and another
// 16 MiB for the rotations. The plain kernel gets the same number as its write limit, so the
// buffer sizes and the uniform must stay equal.
constexpr uint32_t kSphereBenchListCapacity = 1048576;
// These frames run before the timed loop in both benchmarks, so first-use work such as allocation
// stays out of the time and, on the engine side, out of the counters.
constexpr int32_t kSphereBenchWarmFrames = 3;
constexpr float kSphereBenchSize = 0.02f;
constexpr float kSphereBenchStep = 0.02f;

void FinishSphereBenchGpu()
{
    // glFinish waits only for commands GL has already received, so the context has to hand over
    // its pending work first. In the other order the wait could end before the frame's work had
    // begun.
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

// The same particles on both sides: spread over the grid's cube, half way
// through their lives, each moving in a direction of its own.
struct SphereBenchParticles
{
    // The fixed seed gives both benchmarks the same data within one build. Positions and motions
    // draw alternately from one generator, so reordering the draws changes both sets. The resize
    // calls zero the components not written here, which leaves the xyz of times and the w of
    // motions at 0.
    SphereBenchParticles()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        positions.resize(size_t(kSphereBenchParticles) * 4);
        times.resize(positions.size());
        motions.resize(positions.size());
        for (size_t i = 0; i < kSphereBenchParticles; ++i)
        {
            for (size_t c = 0; c < 3; ++c)
            {
                // The factor keeps coordinates within -0.95 to 0.95, inside the grid's -1 to 1.
                positions[i * 4 + c] = unit(random) * 0.95f;
                motions[i * 4 + c] = unit(random);
            }
            // Remaining life 0.5 over a lifetime of 1.0 gives t = 0.5 in the plain kernel. That
            // lies between its fade bands below 0.2 and above 0.8, so f is 1 and the particle
            // keeps its full size of 0.02.
            positions[i * 4 + 3] = 0.5f;
            times[i * 4 + 3] = 1.0f;
        }
    }
    std::vector<float> positions, times, motions;
};

void BM_ParticleSpheresIntoCellsFrame(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device || !Fwd::RenderServices::Current())
        return state.SkipWithError("no GPU device");
    auto system = std::make_unique<Fwd::ParticleGPUNode>();
    system->m_endTime = std::numeric_limits<int32_t>::max();
    system->CreateRenderJobs(kSphereBenchParticles);
    Fwd::ParticleBufferSet& buffers = system->m_preRenderJob->m_buffers;
    if (!buffers.Create(kSphereBenchParticles))
        return state.SkipWithError("no particle buffers");
    const SphereBenchParticles particles;
    // A null box replaces the whole buffer, so the source must hold at least as many bytes as the
    // buffer does. Four floats for each of 65,536 particles make 1 MiB.
    setup.context->UpdateSubresource(buffers.m_positionLife->m_buffer.Get(), 0, nullptr, particles.positions.data(),
                                     0, 0);
    setup.context->UpdateSubresource(buffers.m_velocityTime->m_buffer.Get(), 0, nullptr, particles.times.data(), 0,
                                     0);
    setup.context->UpdateSubresource(buffers.m_motion->m_buffer.Get(), 0, nullptr, particles.motions.data(), 0, 0);
    auto node = std::make_unique<Fwd::MeshingParticleSphereNode>();
    node->m_endTime = std::numeric_limits<int32_t>::max();
    node->m_particleSize.m_currentValue = kSphereBenchSize;
    node->m_particleInput.AddNode(system.get());
    // Without this check a missing effect or technique could be timed as if it were a working
    // frame.
    if (!node->GetDefaultShader() || !node->GetDefaultShader()->GetTechniqueByName("GenerateCellPoints"))
        return state.SkipWithError("no particle-sphere effect");
    Fwd::RenderContext ctx;
    ctx.m_timeStep = kSphereBenchStep;
    D3D11::RenderTargetCache* cache = Fwd::RenderServices::Current()->Cache();
    auto frame = [&] {
        node->PrepareGPUData(ctx, Core::Matrix(), 64, 64, 64, 0, 1);
        // The wait is part of the frame, so the timed loop measures finished GPU work and not just
        // the cost of submitting it.
        FinishSphereBenchGpu();
    };
    for (int32_t i = 0; i < kSphereBenchWarmFrames; ++i)
        frame();
    // Both baselines are read after the warm frames and directly before the loop, so the
    // differences cover the timed frames alone.
    const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
    const uint64_t cacheBefore = cache->GetTotalKilobytes();
    for (auto _ : state)
        frame();
    state.counters["gpu_objects_made_in_steady_frames"] =
        double(setup.device->GetCreatedObjectCount() - createdBefore);
    // Each total becomes a double before the subtraction because the cache may also shrink. From
    // 120 to 100 this gives -20, where unsigned subtraction would wrap to a huge positive number.
    state.counters["cache_kilobytes_grown"] = double(cache->GetTotalKilobytes()) - double(cacheBefore);
    // The order matters: the node gives up its GPU data while it still exists, and its input was
    // given a raw pointer to the particle system, so that link is cleared before the system is
    // destroyed. ClearState then drops the context's bindings, so the next benchmark does not
    // inherit them.
    node->ReleaseGPUData();
    node->m_particleInput.ClearNodes();
    node.reset();
    system.reset();
    setup.context->ClearState();
}
// Wall-clock time is used because a thread blocked in glFinish may use little CPU time, which
// would hide the GPU's share.
BENCHMARK(BM_ParticleSpheresIntoCellsFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The same passes in plain GL ----------------------------------------------

const char* const kSphereBenchRotations = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Motion { vec4 motion[]; };
layout(std430, binding = 1) buffer Angles { float angles[]; };
layout(location = 0) uniform uint count;
layout(location = 1) uniform float rate;
const float twoPi = 6.28318530718;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count) return;
    vec3 m = motion[i].xyz;
    float len = length(m);
    if (len <= 0.001) return;
    m /= len;
    vec3 target = vec3(asin(clamp(m.y, -1.0, 1.0)), atan(m.z, m.x), 0.0);
    vec3 current = vec3(angles[i * 3u], angles[i * 3u + 1u], angles[i * 3u + 2u]);
    vec3 q = (target - current + twoPi) / twoPi;
    vec3 f = q - trunc(q);
    vec3 turn = clamp(f * twoPi - mix(vec3(0.0), vec3(twoPi), greaterThan(f, vec3(0.5))), -rate, rate);
    current += turn;
    angles[i * 3u] = current.x; angles[i * 3u + 1u] = current.y; angles[i * 3u + 2u] = current.z;
}
)";

// One work group handles one cell, and its 64 threads each walk every 64th particle twice. The
// first walk counts members, and atomicAdd turns the counts into separate offsets within the
// group. Thread 0 then reserves the group's range in the global counter, and the second walk
// writes from listStart + reserved. Both walks must apply the same membership test, or a thread
// would write outside its slots. The barriers publish the shared values between these steps.
const char* const kSphereBenchCellsText = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) readonly buffer Times { vec4 times[]; };
layout(std430, binding = 2) readonly buffer Angles { float angles[]; };
layout(std430, binding = 3) buffer Counter { uint counter[]; };
layout(std430, binding = 4) writeonly buffer List { vec4 list[]; };
layout(std430, binding = 5) writeonly buffer Rotations { vec4 rotations[]; };
layout(binding = 0, rg32ui) writeonly uniform uimage3D cells;
layout(location = 0) uniform uint count;
layout(location = 1) uniform float size;
layout(location = 2) uniform uint capacity;
shared uint nearestKey, listLength, listStart;
vec4 axisQuat(vec3 axis, float a) { return vec4(axis * sin(a * 0.5), cos(a * 0.5)); }
vec4 quatMul(vec4 a, vec4 b) { return vec4(cross(a.xyz, b.xyz) + a.xyz * b.w + b.xyz * a.w, a.w * b.w - dot(a.xyz, b.xyz)); }
void main()
{
    uint thread = gl_LocalInvocationIndex;
    if (thread == 0u) { nearestKey = 0x7F00FFFFu; listLength = 0u; listStart = 0xFFFFFFFFu; }
    barrier();
    float n = 16.0;
    vec3 corner = vec3(gl_WorkGroupID) / n * 2.0 - 1.0;
    float d = length(vec3(2.0 / n));
    float reach = d + size;
    uint members = 0u, nearestIndex = 0xFFFFu;
    float nearest = 1e30;
    for (uint i = thread; i < count; i += 64u)
    {
        vec4 p = positions[i];
        if (p.w > 0.0)
        {
            float e = length(p.xyz - corner) - reach;
            if (e < d) ++members;
            if (e < nearest) { nearest = e; nearestIndex = i; }
        }
    }
    if (nearestIndex != 0xFFFFu)
        atomicMin(nearestKey, ((uint(clamp(nearest, 0.0, 100.0) * 4096.0) & 0xFFFFu) << 16) | (nearestIndex & 0xFFFFu));
    uint reserved = 0u;
    if (members > 0u) reserved = atomicAdd(listLength, members);
    barrier();
    if (thread == 0u)
    {
        uint total = max(listLength, 1u);
        uint start = atomicAdd(counter[0], total);
        listStart = start;
        uint kept = start < capacity ? min(total, capacity - start) : 0u;
        imageStore(cells, ivec3(gl_WorkGroupID), uvec4(start, kept, 0u, 0u));
        if (listLength == 0u && start < capacity)
        {
            uint index = nearestKey & 0xFFFFu;
            vec3 position = index == 0xFFFFu ? vec3(100000.0) : positions[index].xyz;
            list[start] = vec4(position, size);
            rotations[start] = vec4(0.0, 0.0, 1.0, 0.0);
        }
    }
    barrier();
    if (members == 0u) return;
    uint slot = listStart + reserved;
    for (uint j = thread; j < count; j += 64u)
    {
        vec4 p = positions[j];
        if (p.w <= 0.0) continue;
        if (length(p.xyz - corner) - reach >= d) continue;
        if (slot < capacity)
        {
            vec3 a = vec3(angles[j * 3u], angles[j * 3u + 1u], angles[j * 3u + 2u]);
            vec4 q = quatMul(quatMul(axisQuat(vec3(0, 1, 0), a.y), axisQuat(vec3(1, 0, 0), a.x)), axisQuat(vec3(0, 0, 1), a.z));
            float t = times[j].w > 0.0 ? clamp(p.w / times[j].w, 0.0, 1.0) : 1.0;
            float f = t > 0.8 ? 5.0 * (1.0 - t) : (t < 0.2 ? 5.0 * t : 1.0);
            list[slot] = vec4(p.xyz, f * f * (3.0 - 2.0 * f) * size);
            rotations[slot] = q;
        }
        ++slot;
    }
}
)";

// The GL names made below belong to the context that Open sets up, so Open must succeed before any
// other GL call here.
void BM_PlainGlParticleSpheresIntoCellsFrame(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    // This pass turns stored angles toward the direction of motion by the shorter way round. With
    // target 3 and current -3 the difference is 6; adding and dividing by twoPi gives about 1.955,
    // whose fraction stands for 6.0 radians. Being over half a turn, it becomes about -0.283,
    // which the rate then clamps. Particles with almost no motion keep their angles.
    const GLuint rotations = Bench::GlslComputeProgram(kSphereBenchRotations);
    // A cell without members still gets one entry, a copy of the nearest live particle. Its key
    // holds the distance times 4096 in the high 16 bits and the index in the low 16, so atomicMin
    // picks the smallest distance, and the lower index on a tie.
    const GLuint cellsProgram = Bench::GlslComputeProgram(kSphereBenchCellsText);
    if (!rotations || !cellsProgram)
        return state.SkipWithError("programs not linked");
    const SphereBenchParticles particles;
    GLuint buffers[7];
    glCreateBuffers(7, buffers);
    const GLsizeiptr particleBytes = GLsizeiptr(kSphereBenchParticles) * 16;
    glNamedBufferStorage(buffers[0], particleBytes, particles.positions.data(), 0);
    glNamedBufferStorage(buffers[1], particleBytes, particles.times.data(), 0);
    glNamedBufferStorage(buffers[2], particleBytes, particles.motions.data(), 0);
    // Angles are three tightly packed floats, 12 bytes per particle. The kernels declare a float
    // array and index it by i * 3, because a vec3 array in std430 would have a stride of 16.
    glNamedBufferStorage(buffers[3], GLsizeiptr(kSphereBenchParticles) * 12, nullptr, GL_DYNAMIC_STORAGE_BIT);
    glNamedBufferStorage(buffers[4], 16, nullptr, GL_DYNAMIC_STORAGE_BIT);
    // A particle joins a cell when it is nearer to the cell's corner than 2d + size, about 0.453,
    // while a cell is only 0.125 wide. It therefore lands in many cells, and the kernel's capacity
    // checks keep writes inside these buffers.
    glNamedBufferStorage(buffers[5], GLsizeiptr(kSphereBenchListCapacity) * 16, nullptr, 0);
    glNamedBufferStorage(buffers[6], GLsizeiptr(kSphereBenchListCapacity) * 16, nullptr, 0);
    const uint32_t zero = 0;
    // Storage created from a null pointer has undefined contents, and the first pass reads the old
    // angles before it writes new ones, so they need a defined start.
    glClearNamedBufferData(buffers[3], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    GLuint cells = 0;
    glCreateTextures(GL_TEXTURE_3D, 1, &cells);
    // The two channels hold a cell's first list slot and its kept entry count. The count is
    // clipped at the capacity: start 1,048,570 with 10 entries keeps 6.
    glTextureStorage3D(cells, 1, GL_RG32UI, kSphereBenchCells, kSphereBenchCells, kSphereBenchCells);
    auto frame = [&] {
        glUseProgram(rotations);
        glUniform1ui(0, kSphereBenchParticles);
        // This is the largest turn per frame, 3.0 * 0.02 = 0.06 radians. A half turn takes about
        // 53 frames, so the angles go on changing after the warm frames.
        glUniform1f(1, 3.0f * kSphereBenchStep);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffers[2]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, buffers[3]);
        // The division rounds up, here to 1,024 groups. With 100 particles it would give 2 groups,
        // and the kernel's count test would stop the 28 spare threads.
        glDispatchCompute((kSphereBenchParticles + 63) / 64, 1, 1);
        // The cells pass reads the angles just written, and without this barrier it could see old
        // values.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        // The counter must restart at 0 each frame. Otherwise the starts would climb from frame to
        // frame until they passed the capacity and cells kept no entries.
        glClearNamedBufferData(buffers[4], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glUseProgram(cellsProgram);
        glUniform1ui(0, kSphereBenchParticles);
        glUniform1f(1, kSphereBenchSize);
        glUniform1ui(2, kSphereBenchListCapacity);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffers[0]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, buffers[1]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, buffers[3]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, buffers[4]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, buffers[5]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 5, buffers[6]);
        // GL_TRUE binds the whole volume as layers, which the kernel's uimage3D needs to reach all
        // 16 slices.
        glBindImageTexture(0, cells, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RG32UI);
        // One group per cell makes 4,096 groups, and gl_WorkGroupID serves as the cell's
        // coordinate.
        glDispatchCompute(kSphereBenchCells, kSphereBenchCells, kSphereBenchCells);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        glFinish();
    };
    for (int32_t i = 0; i < kSphereBenchWarmFrames; ++i)
        frame();
    for (auto _ : state)
        frame();
    // The names are deleted before direct goes out of scope, while its context still exists.
    glDeleteTextures(1, &cells);
    glDeleteBuffers(7, buffers);
    glDeleteProgram(rotations);
    glDeleteProgram(cellsProgram);
}
BENCHMARK(BM_PlainGlParticleSpheresIntoCellsFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
