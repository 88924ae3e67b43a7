// The particle blob volume's preparation once a frame: 65,536 live
// particles (a ball of radius 0.6, "Particle Size" 0.01) gathered and
// refined through the three levels into the 256 x 256 x 256 volume, on a
// root grid of 64, every frame ending with the GPU's work finished and the
// volume given back. Beside it a plain GL program runs the same passes in
// its own context: the same kernels written in GLSL, every buffer and
// volume made once, its counts kept on the GPU and turned into indirect
// dispatches by one-thread passes as the engine's argument generator does.
// Before the paired turns one frame of each is read back at the volume's
// middle slice; the benchmark fails when more than one voxel in a thousand
// differs by more than two steps of a half float. Counters: the median and
// best ratios, both medians, the voxels that differed, the plain program's
// last-level work entries, and the render-target cache's entries made
// after the third frame (the goal is none).
//
// Measured (Release, llvmpipe, 12 paired turns, with offsets, cells and
// bands in world units, while three builds shared the machine): engine
// 3.05 s a frame against the plain program's 3.72 s, median ratio 0.79
// (best 0.78); the slices agree in every voxel; 37,627 last-level work
// entries; no cache entry is made from the third frame on.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/MeshingParticleNode2.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

namespace {

using namespace Halvenmark;

// A multiple of 64 and of 32, so the plain program's gather runs 1,024 full groups of 64 threads,
// and when all particles are live the first level reads 2,048 full batches of 32.
constexpr uint32_t kBlobBenchParticles = 65536;
constexpr int32_t kBlobBenchGrid = 64;
constexpr float kBlobBenchSize = 0.01f;
constexpr float kBlobBenchBall = 0.6f;

// Four tightly packed floats, read by the gather kernel as one vec4: xyz is the world position,
// and w must be above zero or the gather drops the particle.
struct BlobBenchParticle
{
    float x, y, z, w;
};

// The same cloud every run: a fixed sequence of points inside the ball.
std::vector<BlobBenchParticle> BlobBenchCloud()
{
    std::vector<BlobBenchParticle> out;
    out.reserve(kBlobBenchParticles);
    uint32_t state = 12345u;
    // Unsigned wrap-around makes the sequence repeatable. The shift keeps the upper 24 bits, which
    // a float holds exactly, so the quotient lies in [0, 1) and the result in [-1, 1).
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24) * 2.0f - 1.0f;
    };
    while (out.size() < kBlobBenchParticles)
    {
        // Separate declarators are evaluated left to right, so x, y and z take consecutive draws
        // in a fixed order. As arguments of one function call their order would be up to the
        // compiler, and the cloud could change with it.
        const float x = next(), y = next(), z = next();
        if (x * x + y * y + z * z > 1.0f)
            continue;
        // Points are accepted inside the unit ball and then shrunk to the wanted radius. The w of
        // 0.5 marks the particle as live.
        out.push_back({x * kBlobBenchBall, y * kBlobBenchBall, z * kBlobBenchBall, 0.5f});
    }
    return out;
}

// glFinish waits for the context that is current, so the engine's must be current here. The flush
// comes first so that the wait covers what the engine's device context has handed over.
void FinishBlobEngine()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

// The engine side: a system whose buffers its own job made, filled once,
// and the node linked to it.
struct BlobEngineScene
{
    // Buffers are made before they are filled, and materials are uploaded after their records are
    // set. False means the buffers, the materials or the shader could not be had, and the scene
    // must not be drawn.
    bool Create()
    {
        system.SetEndTime(100000);
        system.CreateRenderJobs(kBlobBenchParticles);
        Fwd::ParticleBufferSet& buffers = system.m_preRenderJob->m_buffers;
        if (!buffers.Create(kBlobBenchParticles))
            return false;
        const std::vector<BlobBenchParticle> cloud = BlobBenchCloud();
        // The first component is the material index. Each particle uses material 1, one of the
        // records reset below; record 0 is left as the buffer set made it. The plain program
        // writes the same index.
        std::vector<Fwd::ShaderStructures::ParticlePropertiesElement> properties(kBlobBenchParticles, {1, 0, 0, 0});
        // Two words hold four half floats per particle, so the opacity sits in the upper half of
        // the second word. White with opacity 1 leaves the particle's size unscaled.
        std::vector<uint32_t> shaded(kBlobBenchParticles * 2);
        const float white[4] = {1, 1, 1, 1};
        for (uint32_t i = 0; i < kBlobBenchParticles; ++i)
            Fwd::ShaderStructures::PackHalf4(white, &shaded[i * 2]);
        for (uint32_t m = 1; m < Fwd::ParticleBufferSet::kMaxMaterials; ++m)
            buffers.m_materials[m] = Fwd::ParticleMaterialRecord{};
        buffers.m_materialCount = Fwd::ParticleBufferSet::kMaxMaterials;
        Platform::Gpu::DeviceContext* context = Bench::SharedRenderDevice().context.Get();
        context->UpdateSubresource(buffers.m_positionLife->m_buffer.Get(), 0, nullptr, cloud.data(), 0, 0);
        context->UpdateSubresource(buffers.m_property->m_buffer.Get(), 0, nullptr, properties.data(), 0, 0);
        context->UpdateSubresource(buffers.m_shadedColour->m_buffer.Get(), 0, nullptr, shaded.data(), 0, 0);
        if (!buffers.UploadMaterials())
            return false;
        node.SetEndTime(100000);
        node.m_particleSize.SetValue(kBlobBenchSize);
        node.m_particleSize.Update(0.0f);
        node.m_particleInput.AddNode(&system);
        return node.GetDefaultShader() != nullptr;
    }
    // The wait stands between preparing and releasing, so the GPU's work on the volume is part of
    // the measured frame and is done before the volume is given up.
    void Frame()
    {
        node.PrepareGPUData(ctx, Core::Matrix(), kBlobBenchGrid, kBlobBenchGrid, kBlobBenchGrid, 0, 1);
        FinishBlobEngine();
        node.ReleaseGPUData();
    }
    // One frame whose middle slice of the volume is read back as half
    // floats; empty when it cannot be.
    std::vector<uint16_t> MiddleSlice()
    {
        namespace Gpu = Platform::Gpu;
        // Stays empty when there is no volume, no staging texture or no mapping. The caller sees
        // this as a size that differs from the plain slice's 65,536 values.
        std::vector<uint16_t> out;
        node.PrepareGPUData(ctx, Core::Matrix(), kBlobBenchGrid, kBlobBenchGrid, kBlobBenchGrid, 0, 1);
        Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
        if (node.m_distanceVolume)
        {
            Gpu::Texture3DDesc desc;
            desc.width = desc.height = 256;
            desc.depth = 1;
            desc.format = Gpu::Format::R16_Float;
            desc.usage = Gpu::Usage::Staging;
            desc.cpuAccessFlags = Gpu::CpuAccess::Read;
            Core::Ref<Gpu::Texture3D> staging;
            if (!Gpu::Failed(setup.device->CreateTexture3D(desc, nullptr, &staging)))
            {
                // Box ends are exclusive, so front 128 and back 129 select the single slice z =
                // 128, the one the plain program reads. The staging texture is therefore one deep.
                Gpu::Box box;
                box.left = box.top = 0;
                box.front = 128;
                box.right = box.bottom = 256;
                box.back = 129;
                setup.context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0,
                                                     node.m_distanceVolume->m_texture.Get(), 0, &box);
                Gpu::MappedSubresource mapped;
                if (!Gpu::Failed(setup.context->Map(staging.Get(), 0, Gpu::MapType::Read, 0, &mapped)))
                {
                    out.resize(256 * 256);
                    // Copied row by row because the mapped row pitch may be larger than the 512
                    // bytes of 256 half floats.
                    for (uint32_t y = 0; y < 256; ++y)
                        std::memcpy(&out[y * 256], static_cast<const uint8_t*>(mapped.data) + y * mapped.rowPitch,
                                    256 * 2);
                    setup.context->Unmap(staging.Get(), 0);
                }
            }
        }
        // Reached on the failure paths too, so each PrepareGPUData has its release.
        node.ReleaseGPUData();
        return out;
    }

    Fwd::RenderContext ctx;
    // Declared before the node that links to it: members are destroyed in reverse order, so the
    // node goes while the system still exists.
    Fwd::ParticleGPUNode system;
    Fwd::MeshingParticleNode2 node;
};

// The plain program's kernels share one header: the buffers, the volumes
// of one level and the folding of group counts into rows.
const char* const kBlobPlainHeader = R"(#version 450
struct Material { vec4 colour; vec4 a; vec4 b; };
layout(std430, binding = 0) readonly buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) readonly buffer Shaded { uvec2 shaded[]; };
layout(std430, binding = 2) readonly buffer Properties { uvec4 properties[]; };
layout(std430, binding = 3) readonly buffer Materials { Material materials[]; };
layout(std430, binding = 4) buffer ActiveList { vec4 activeList[]; };
layout(std430, binding = 5) buffer Counts { uint activeCount; uint allocated; uint pad0; uint pad1; };
layout(std430, binding = 6) buffer ParentIndices { uint parentIndices[]; };
layout(std430, binding = 7) buffer ChildIndices { uint childIndices[]; };
layout(std430, binding = 8) buffer ParentWork { uint parentCount; uint pw0; uint pw1; uint pw2; uvec4 parentWork[]; };
layout(std430, binding = 9) buffer ChildWork { uint childCount; uint cw0; uint cw1; uint cw2; uvec4 childWork[]; };
layout(std430, binding = 10) buffer Dispatch { uvec4 dispatchGroups; };
layout(r32i, binding = 0) uniform iimage3D brick;
layout(r32ui, binding = 1) uniform uimage3D cellCount;
layout(r32ui, binding = 2) uniform uimage3D cellOffset;
layout(r16f, binding = 3) uniform image3D brickIndex;
layout(r16f, binding = 4) uniform image3D brickIndex0;
layout(r16f, binding = 5) uniform image3D brickIndex1;
layout(r16f, binding = 6) uniform image3D brickIndex2;
layout(r16f, binding = 7) uniform image3D result;
layout(location = 0) uniform uint capacity;
layout(location = 1) uniform float particleSize;
layout(location = 2) uniform float threshold;
layout(location = 3) uniform float cellSize;
layout(location = 4) uniform float invGrid;
layout(location = 5) uniform mat4 worldToGrid;
layout(location = 6) uniform vec3 scaling;
layout(location = 7) uniform uint mode;
layout(location = 8) uniform float blobAmount;
#define INDEX_CAPACITY 8388608u
#define WORK_CAPACITY 1048576u
shared vec4 batch[64];
uint foldedX(uint groups) { while (groups > 65535u) groups = (groups + 1u) / 2u; return groups; }
uint flatGroup(uint groups) { return gl_WorkGroupID.y * foldedX(groups) + gl_WorkGroupID.x; }
uint threadIndex() { return gl_LocalInvocationID.x + gl_LocalInvocationID.y * 4u + gl_LocalInvocationID.z * 16u; }
uint activeTotal() { return min(activeCount, capacity); }
uint batches() { return (min(activeTotal(), 4194304u) + 31u) / 32u; }
uint entries() { return min(parentCount, WORK_CAPACITY); }
float particleDistance(vec3 q, vec4 p) { return length((q - p.xyz) * scaling) - p.w; }
vec3 centre(uvec3 c) { return (vec3(c) + 0.5) * invGrid; }
vec4 activeAt(uint i) { return i < activeTotal() ? activeList[i] : vec4(0.0); }
uint parentAt(uint i) { return i < INDEX_CAPACITY ? parentIndices[i] : 0xffffffffu; }
uvec3 entryCell(uvec4 e) { return uvec3(e.x & 0xffffu, e.x >> 16, e.y); }
bool loadBatch(out uint first, out uint count, out uvec4 entry)
{
    first = 0u; count = 0u; entry = uvec4(0u);
    uint t = threadIndex();
    if (mode == 0u) {
        uint b = flatGroup(batches());
        if (b >= batches()) return false;
        first = b * 32u;
        count = min(activeTotal() - first, 32u);
        if (t < 32u) batch[t] = activeAt(first + t);
    } else {
        uint e = flatGroup(entries());
        if (e >= entries()) return false;
        entry = parentWork[e];
        count = min(entry.w, 32u);
        if (t < count) { uint i = parentAt(entry.z + t); batch[t] = i == 0xffffffffu ? vec4(0.0) : activeAt(i); }
    }
    barrier();
    return true;
}
uvec3 batchCell(uvec4 entry) { return mode == 0u ? gl_LocalInvocationID : entryCell(entry) * 4u + gl_LocalInvocationID; }
)";

// Compacts live particles into the active list, each taking a slot by atomic add, so their order
// varies from run to run. Positions become 0 to 1 across the grid while the radius stays in world
// units: material scale 1, size 0.01 and opacity 1 give 0.01. World x = 0.6 becomes about 0.597 in
// the grid's -1 to 1 range and is stored as about 0.798. A zero radius drops the particle, which
// lets later kernels read w = 0 as "no particle".
const char* const kBlobPlainGather = R"(
layout(local_size_x = 64) in;
void main()
{
    uint i = flatGroup((capacity + 63u) / 64u) * 64u + gl_LocalInvocationID.x;
    if (i >= capacity) return;
    vec4 p = positions[i];
    float a = unpackHalf2x16(shaded[i].y).y;
    float m = materials[properties[i].x & 0xffu].a.w;
    float r = max(m * particleSize * a, 0.0);
    if (p.w > 0.0 && a > 0.0 && r > 0.0) {
        uint slot = atomicAdd(activeCount, 1u);
        if (slot < capacity) activeList[slot] = vec4((worldToGrid * vec4(p.xyz, 1.0)).xyz * 0.5 + 0.5, r);
    }
}
)";

// Gives each cell the smallest distance to a particle's surface and the number of particles within
// the threshold. Batches of one cell run in different groups, hence the atomics, and as these need
// integers the distance is stored in millionths. The clamp bound is the largest float below 2^31,
// so the conversion cannot overflow. A batch reaching deeper than -threshold adds no count, since
// its cell then gets no list. The early return is taken by a whole group together, because the
// group index decides it, so no thread is left waiting at the barrier in loadBatch.
const char* const kBlobPlainCount = R"(
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
void main()
{
    uint first, count; uvec4 entry;
    if (!loadBatch(first, count, entry)) return;
    uvec3 cell = batchCell(entry);
    vec3 q = centre(cell);
    float minD = 10000.0; uint n = 0u;
    for (uint k = 0u; k < count; ++k) {
        vec4 p = batch[k];
        if (p.w <= 0.0) continue;
        float d = particleDistance(q, p);
        minD = min(minD, d);
        if (d < threshold) ++n;
    }
    if (n > 0u && minD > -threshold) imageAtomicAdd(cellCount, ivec3(cell), n);
    imageAtomicMin(brick, ivec3(cell), int(clamp(minD * 1000000.0, -2147483520.0, 2147483520.0)));
}
)";

// Cells whose distance lies within the threshold of zero reserve a run of the child index list as
// long as their count, and get a marker far above 100 as their value. Others get no run and keep a
// distance, raised by half a cell diagonal when inside; it stays negative because inside cells
// here are at least 1.2 diagonals deep. Packing to a half float and back fixes the rounding before
// the store.
const char* const kBlobPlainAllocate = R"(
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
void main()
{
    ivec3 cell = ivec3(gl_GlobalInvocationID);
    float v = float(imageLoad(brick, cell).x) * 0.000001;
    if (-threshold < v && v < threshold) {
        uint offset = atomicAdd(allocated, imageLoad(cellCount, cell).x);
        imageStore(cellOffset, cell, uvec4(offset));
        imageStore(brickIndex, cell, vec4(100000.0));
    } else {
        imageStore(cellOffset, cell, uvec4(0xffffffffu));
        imageStore(brickIndex, cell, vec4(unpackHalf2x16(packHalf2x16(vec2(v < 0.0 ? v + cellSize * 0.5 : v))).x));
    }
}
)";

// Repeats the threshold test of the count pass and writes the particles' indices into the cell's
// run. cellCount, cleared beforehand, is the cursor: with offset 100 and mask 1011 the first batch
// takes slots 100 to 102 and the next starts at 103. One 32-bit mask suffices because a batch has
// at most 32 particles. Indices refer to the active list at every level. Afterwards cellCount
// holds the cell's total again, which the workload pass reads.
const char* const kBlobPlainAssign = R"(
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
void main()
{
    uint first, count; uvec4 entry;
    if (!loadBatch(first, count, entry)) return;
    uvec3 cell = batchCell(entry);
    uint offset = imageLoad(cellOffset, ivec3(cell)).x;
    if (offset == 0xffffffffu) return;
    vec3 q = centre(cell);
    uint mask = 0u;
    for (uint k = 0u; k < count; ++k)
        if (batch[k].w > 0.0 && particleDistance(q, batch[k]) < threshold) mask |= 1u << k;
    if (mask == 0u) return;
    uint slot = offset + imageAtomicAdd(cellCount, ivec3(cell), uint(bitCount(mask)));
    for (uint j = 0u; j < count; ++j) {
        if ((mask & (1u << j)) == 0u) continue;
        if (slot < INDEX_CAPACITY) childIndices[slot] = mode == 0u ? first + j : parentAt(entry.z + j);
        ++slot;
    }
}
)";

// Turns cells with a list into work entries: packed x and y, z, first index, count. The first two
// levels split a list into batches of 32, so 70 particles become entries of 32, 32 and 6. Mode 2,
// for the last level, appends one entry of at most 512 particles, because the final kernel stores
// its voxels without atomics and two entries for a cell would overwrite each other. childCount may
// run past the capacity; readers clamp it.
const char* const kBlobPlainWorkload = R"(
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
void append(uvec4 e) { uint s = atomicAdd(childCount, 1u); if (s < WORK_CAPACITY) childWork[s] = e; }
void main()
{
    uvec3 c = gl_GlobalInvocationID;
    uint o = imageLoad(cellOffset, ivec3(c)).x;
    uint n = imageLoad(cellCount, ivec3(c)).x;
    if (o == 0xffffffffu || o >= INDEX_CAPACITY) return;
    n = min(n, INDEX_CAPACITY - o);
    if (mode == 2u) { if (n > 0u) append(uvec4(c.x + (c.y << 16), c.z, o, min(n, 512u))); return; }
    for (uint k = 0u; k * 32u < n; ++k) append(uvec4(c.x + (c.y << 16), c.z, o + 32u * k, min(n - 32u * k, 32u)));
}
)";

// Writes the group counts of the next indirect dispatch. A row is kept to 65,535 groups, the
// number GL guarantees: 100,000 becomes 2 rows of 50,000. Odd numbers round up, so 131,073 becomes
// 4 rows of 32,769, three groups too many, and those leave at the kernels' range test. foldedX in
// the header must halve in the same way, or flatGroup would compute wrong indices.
const char* const kBlobPlainArguments = R"(
layout(local_size_x = 1) in;
void main()
{
    uint groups = mode == 0u ? (min(activeCount, 4194304u) + 31u) / 32u : min(childCount, WORK_CAPACITY);
    uint rows = 1u;
    while (groups > 65535u) { groups = (groups + 1u) / 2u; rows *= 2u; }
    dispatchGroups = uvec4(groups, rows, 1u, 0u);
}
)";

// Fills the whole volume from the coarse levels, whose sides of 4, 16 and 64 cells follow from the
// divisions by 64, 16 and 4. A finer value replaces a coarser one when below 100. That skips
// refined cells, which hold the marker, and cells no parent led to, whose cleared distance comes
// out near 2147. Voxels of cells refined at the last level are left for the final kernel.
const char* const kBlobPlainBase = R"(
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
void main()
{
    ivec3 v = ivec3(gl_GlobalInvocationID);
    float value = imageLoad(brickIndex0, v / 64).x;
    float l1 = imageLoad(brickIndex1, v / 16).x;
    if (l1 < 100.0) value = l1;
    float l2 = imageLoad(brickIndex2, v / 4).x;
    if (l2 < 100.0) value = l2;
    imageStore(result, v, vec4(value));
}
)";

// Finds the two nearest particle surfaces for the 64 voxels of a last-level cell, loading up to
// 512 particles in chunks of 64, one per thread. The first barrier makes the chunk visible before
// it is read; the second keeps the next chunk from overwriting it while others still read. Mode 0
// stores the nearest distance. Other modes blend the two: where both are equal, h equals k and the
// surface moves out by k / 4.
const char* const kBlobPlainFinal = R"(
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
void main()
{
    uint e = flatGroup(entries());
    if (e >= entries()) return;
    uvec4 entry = parentWork[e];
    uint count = min(entry.w, 512u);
    uint t = threadIndex();
    uvec3 voxel = entryCell(entry) * 4u + gl_LocalInvocationID;
    vec3 q = centre(voxel);
    float a = 10000.0, b = 10000.0, ra = 0.0, rb = 0.0;
    for (uint base = 0u; base < count; base += 64u) {
        if (t < count - base) { uint i = parentAt(entry.z + base + t); batch[t] = i == 0xffffffffu ? vec4(0.0) : activeAt(i); }
        barrier();
        uint chunk = min(count - base, 64u);
        for (uint k = 0u; k < chunk; ++k) {
            vec4 p = batch[k];
            if (p.w <= 0.0) continue;
            float d = particleDistance(q, p);
            if (d < a) { b = a; rb = ra; a = d; ra = p.w; } else if (d < b) { b = d; rb = p.w; }
        }
        barrier();
    }
    float value = a;
    if (mode != 0u) {
        float k = sqrt(max(ra, rb) * particleSize) * blobAmount;
        float h = max(k - abs(a - b), 0.0);
        value = min(a, b) - h * h / (4.0 * k);
    }
    imageStore(result, ivec3(voxel), vec4(unpackHalf2x16(packHalf2x16(vec2(value))).x));
}
)";

// The plain program: every buffer and volume made once; a frame clears the
// counters and the level volumes and runs the passes the engine runs.
class PlainBlobVolume
{
public:
    bool Create()
    {
        // The position in this list is the program number passed to Use: 0 gather, 1 count, 2
        // allocate, 3 assign, 4 workload, 5 arguments, 6 base, 7 final. Reordering it means
        // changing Frame as well.
        const char* const kernels[] = {kBlobPlainGather, kBlobPlainCount,     kBlobPlainAllocate, kBlobPlainAssign,
                                       kBlobPlainWorkload, kBlobPlainArguments, kBlobPlainBase,     kBlobPlainFinal};
        for (size_t i = 0; i < std::size(kernels); ++i)
        {
            // The header goes first because the #version line must open the GLSL text.
            const std::string text = std::string(kBlobPlainHeader) + kernels[i];
            m_programs[i] = Bench::GlslComputeProgram(text.c_str());
            if (!m_programs[i])
            {
                // The compiler's words, for whoever changes a kernel.
                const char* source = text.c_str();
                const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
                glShaderSource(shader, 1, &source, nullptr);
                glCompileShader(shader);
                char log[2048] = {};
                glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
                glDeleteShader(shader);
                std::fprintf(stderr, "plain blob kernel %zu: %s\n", i, log);
                return false;
            }
        }
        const std::vector<BlobBenchParticle> cloud = BlobBenchCloud();
        std::vector<uint32_t> shaded(kBlobBenchParticles * 2);
        std::vector<uint32_t> properties(kBlobBenchParticles * 4, 0);
        const float white[4] = {1, 1, 1, 1};
        for (uint32_t i = 0; i < kBlobBenchParticles; ++i)
        {
            Fwd::ShaderStructures::PackHalf4(white, &shaded[i * 2]);
            properties[i * 4] = 1;
        }
        std::vector<float> materials(64 * 12, 0.0f);
        // A record is three vec4, 12 floats, so float 7 is a.w, the size scale the gather reads.
        // Material 0 has scale 0, and its particles would be dropped.
        for (uint32_t m = 0; m < 64; ++m)
            materials[m * 12 + 7] = m == 0 ? 0.0f : 1.0f;
        glCreateBuffers(11, m_buffers);
        // The index is the storage binding in the header. The index lists (6, 7) and work lists
        // (8, 9) must match INDEX_CAPACITY and WORK_CAPACITY there. A work list starts with 16
        // bytes, the count and three words of padding, because its uvec4 array is aligned to 16.
        const GLsizeiptr sizes[11] = {GLsizeiptr(cloud.size() * 16), GLsizeiptr(shaded.size() * 4),
                                      GLsizeiptr(properties.size() * 4), GLsizeiptr(materials.size() * 4),
                                      GLsizeiptr(kBlobBenchParticles) * 16, 16,
                                      GLsizeiptr(8388608) * 4, GLsizeiptr(8388608) * 4,
                                      16 + GLsizeiptr(1048576) * 16, 16 + GLsizeiptr(1048576) * 16, 16};
        // The remaining seven pointers are null, so those buffers start with undefined contents
        // and rely on Frame to clear or write what it reads.
        const void* data[11] = {cloud.data(), shaded.data(), properties.data(), materials.data()};
        for (int i = 0; i < 11; ++i)
            glNamedBufferStorage(m_buffers[i], sizes[i], data[i], GL_DYNAMIC_STORAGE_BIT);
        for (int level = 0; level < 3; ++level)
        {
            const GLsizei s = GLsizei(Fwd::MeshingParticleNode2::kLevelSizes[level]);
            m_brick[level] = Volume(s, GL_R32I);
            m_count[level] = Volume(s, GL_R32UI);
            m_offset[level] = Volume(s, GL_R32UI);
            m_brickIndex[level] = Volume(s, GL_R16F);
        }
        m_result = Volume(256, GL_R16F);
        return true;
    }
    // Needs the context that made the objects to be current. After a failed Create some names are
    // still zero, which GL's delete calls ignore.
    ~PlainBlobVolume()
    {
        for (GLuint program : m_programs)
            glDeleteProgram(program);
        glDeleteBuffers(11, m_buffers);
        for (int level = 0; level < 3; ++level)
        {
            const GLuint textures[4] = {m_brick[level], m_count[level], m_offset[level], m_brickIndex[level]};
            glDeleteTextures(4, textures);
        }
        glDeleteTextures(1, &m_result);
    }

    void Frame()
    {
        const uint32_t zero = 0;
        // The largest integer, so the first distance written by the atomic minimum replaces it.
        const int32_t far = 2147483647;
        glClearNamedBufferData(m_buffers[5], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearNamedBufferData(m_buffers[4], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        // Bound anew each frame from the array, whose slots 6 to 9 the level loop exchanges. Three
        // exchanges leave each pair reversed after a frame, which does not matter: both buffers of
        // a pair have the same size, and a child list's count is cleared before use.
        for (int i = 0; i < 11; ++i)
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(i), m_buffers[i]);
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_buffers[10]);
        // The node's grid: 64 cells widened by one on each side, identity
        // placement.
        const float scale = 1.0f + 2.0f / kBlobBenchGrid, shift = -1.0f / kBlobBenchGrid;
        // Column-major, so the last four values are the translation. It inverts world = grid *
        // scale + shift: with scale 1.03125 and shift -0.015625 the grid's -1 to 1 covers the
        // world from -1.046875 to 1.015625, a length of 2.0625.
        const float worldToGrid[16] = {1.0f / scale, 0, 0, 0, 0, 1.0f / scale, 0, 0, 0, 0, 1.0f / scale, 0,
                                       -shift / scale, -shift / scale, -shift / scale, 1};
        Use(0, 0);
        glUniformMatrix4fv(5, 1, GL_FALSE, worldToGrid);
        glDispatchCompute((kBlobBenchParticles + 63) / 64, 1, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        // Turns the number of active particles into batches of 32 for the first level's indirect
        // dispatches. The barrier before it makes the gathered count visible; the one after it
        // covers the indirect arguments too.
        Use(5, 0);
        glDispatchCompute(1, 1, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        for (int level = 0; level < 3; ++level)
        {
            const uint32_t s = Fwd::MeshingParticleNode2::kLevelSizes[level];
            glClearTexImage(m_brick[level], 0, GL_RED_INTEGER, GL_INT, &far);
            glClearTexImage(m_count[level], 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
            // Clears just the second word, the allocation cursor. The first is the number of
            // active particles, which all levels and the final kernel still need.
            glClearNamedBufferSubData(m_buffers[5], GL_R32UI, 4, 4, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
            glClearNamedBufferSubData(m_buffers[9], GL_R32UI, 0, 4, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
            glBindImageTexture(0, m_brick[level], 0, GL_TRUE, 0, GL_READ_WRITE, GL_R32I);
            glBindImageTexture(1, m_count[level], 0, GL_TRUE, 0, GL_READ_WRITE, GL_R32UI);
            glBindImageTexture(2, m_offset[level], 0, GL_TRUE, 0, GL_READ_WRITE, GL_R32UI);
            glBindImageTexture(3, m_brickIndex[level], 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16F);
            // The first level tests all its cells against all active particles; later levels visit
            // the 4 x 4 x 4 children of the cells in the parent work list.
            const uint32_t mode = level == 0 ? 0u : 1u;
            // The volume's axes are all this long in the world.
            const float axis = 2.0f * (1.0f + 2.0f / kBlobBenchGrid);
            // No point of a cell is farther from its centre than half the diagonal, so a band of
            // 1.2 diagonals holds each particle whose surface crosses the cell, with room to
            // spare. For 4 cells a side the diagonal is about 0.893 and the band 1.072; for 64
            // they are about 0.0558 and 0.0670.
            const float cellDiagonal = std::sqrt(3.0f) * axis / float(s);
            const float threshold = cellDiagonal * 1.2f;
            // Uniforms belong to the program in use, so Use must run before they are set, and they
            // are set again for each kernel of the level.
            auto levelUniforms = [&](int program, uint32_t m) {
                Use(program, m);
                glUniform1f(2, threshold);
                glUniform1f(3, cellDiagonal);
                glUniform1f(4, 1.0f / float(s));
            };
            levelUniforms(1, mode);
            glDispatchComputeIndirect(0);
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
            levelUniforms(2, mode);
            glDispatchCompute(s / 4, s / 4, s / 4);
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
            // The counts have served to reserve the runs and now start from zero as write cursors.
            // Clearing them before the allocate pass would leave every run empty.
            glClearTexImage(m_count[level], 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
            levelUniforms(3, mode);
            // Takes the same arguments as the count pass, so both see the same batches. They must
            // not be rewritten until this dispatch has been issued.
            glDispatchComputeIndirect(0);
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
            levelUniforms(4, level == 2 ? 2u : 1u);
            glDispatchCompute(s / 4, s / 4, s / 4);
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
            // Reads the child list's count, so it has to run before the exchange below moves that
            // list to the parent's place.
            Use(5, 1);
            glDispatchCompute(1, 1, 1);
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
            // The lists just written are the next level's parents.
            std::swap(m_buffers[6], m_buffers[7]);
            std::swap(m_buffers[8], m_buffers[9]);
            // A binding point holds the buffer and not the array slot, so the exchange has no
            // effect on the shaders until the four are bound again.
            for (int i = 6; i < 10; ++i)
                glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(i), m_buffers[i]);
        }
        for (int level = 0; level < 3; ++level)
            glBindImageTexture(GLuint(4 + level), m_brickIndex[level], 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16F);
        glBindImageTexture(7, m_result, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16F);
        Use(6, 0);
        glDispatchCompute(64, 64, 64);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        // Runs after the base pass and its barrier, because it overwrites the coarse values near
        // the surface. The group counts are those written at the end of the last level, and the
        // cell size is now that of the 256 volume.
        Use(7, 0);
        glUniform1f(4, 1.0f / 256.0f);
        glDispatchComputeIndirect(0);
        glFinish();
    }

    std::vector<uint16_t> MiddleSlice() const
    {
        // Raw half-float bits, in the same layout as the engine's slice, so the two can be
        // compared as integers.
        std::vector<uint16_t> out(256 * 256);
        glGetTextureSubImage(m_result, 0, 0, 0, 128, 256, 256, 1, GL_RED, GL_HALF_FLOAT, GLsizei(out.size() * 2),
                             out.data());
        return out;
    }

    // The last level's work list length of the last frame.
    uint32_t LastLevelEntries() const
    {
        // The exchange that ends a level has moved the last child list to slot 8, where its first
        // word is the count. It is the unclamped number, so it can exceed the list's capacity.
        uint32_t count = 0;
        glGetNamedBufferSubData(m_buffers[8], 0, 4, &count);
        return count;
    }

private:
    // Storage with a single mip level and undefined contents. Distances and counts are cleared per
    // level, while the allocate and base passes write their volumes in full.
    static GLuint Volume(GLsizei s, GLenum format)
    {
        GLuint texture = 0;
        glCreateTextures(GL_TEXTURE_3D, 1, &texture);
        glTextureStorage3D(texture, 1, format, s, s, s);
        return texture;
    }
    void Use(int program, uint32_t mode)
    {
        glUseProgram(m_programs[program]);
        glUniform1ui(0, kBlobBenchParticles);
        glUniform1f(1, kBlobBenchSize);
        // The world length of one unit of normalised position, 2.0625 here. Multiplying by it
        // turns a distance between stored positions back into world units, which the radii are in.
        const float axisLength = 2.0f * (1.0f + 2.0f / kBlobBenchGrid);
        glUniform3f(6, axisLength, axisLength, axisLength);
        glUniform1ui(7, mode);
        glUniform1f(8, 0.5f / 0.9f);
    }

    GLuint m_programs[8] = {};
    // Slot number equals storage binding number; Frame keeps this true when it exchanges the index
    // and work lists.
    GLuint m_buffers[11] = {};
    GLuint m_brick[3] = {}, m_count[3] = {}, m_offset[3] = {}, m_brickIndex[3] = {};
    GLuint m_result = 0;
};

// Callers use the difference between two calls: growth means that frames in between made new cache
// entries. Without a cache it reports 0.
int32_t BlobCacheEntries()
{
    D3D11::RenderTargetCache* cache = Fwd::RenderCache();
    return cache ? cache->m_volumeTextures.GetCount() + cache->m_structuredBuffers.GetCount() : 0;
}

void BM_MeshingParticleBlobFrame(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    BlobEngineScene scene;
    if (!scene.Create())
        return state.SkipWithError("no particle buffers or effect");
    // Warm-up, so that shaders and cached targets made on first use fall outside both the timing
    // and the entry count taken below.
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    const int32_t before = BlobCacheEntries();
    for (auto _ : state)
        scene.Frame();
    state.counters["cache_entries_made"] = double(BlobCacheEntries() - before);
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlobBenchParticles);
}

void BM_PlainGlMeshingParticleBlobFrame(benchmark::State& state)
{
    Bench::TimePlainFrames<PlainBlobVolume>(state);
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlobBenchParticles);
}

void BM_PairedMeshingParticleBlobFrame(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    BlobEngineScene scene;
    if (!scene.Create())
        return state.SkipWithError("no particle buffers or effect");
    // Done before the second context is opened, while the engine's is still current.
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<double> ours, peers;
    double entriesMade = 0;
    {
        // The inner scope destroys the plain program before `direct`, whose context owns its
        // objects. The warm-up frame below also fills the volume and the work list that are read
        // next.
        PlainBlobVolume plain;
        if (!plain.Create())
            return state.SkipWithError("a pass did not link");
        plain.Frame();
        state.counters["plain_last_level_entries"] = double(plain.LastLevelEntries());
        // Both halves must build the same volume: the middle slices agree
        // to two steps of a half float but in a few voxels.
        const std::vector<uint16_t> plainSlice = plain.MiddleSlice();
        direct.MakeEngineCurrent();
        const std::vector<uint16_t> engineSlice = scene.MiddleSlice();
        // The plain program's objects go with its own context current.
        if (engineSlice.size() != plainSlice.size())
        {
            direct.MakeOwnCurrent();
            return state.SkipWithError("no slice of the engine's volume");
        }
        int32_t differing = 0;
        // Neighbouring half floats of one sign have neighbouring bit patterns, so the integer
        // difference counts steps. Values of opposite sign lie about 32,768 apart and count as
        // differing, however close to zero they are.
        for (size_t i = 0; i < engineSlice.size(); ++i)
            differing += std::abs(int32_t(engineSlice[i]) - int32_t(plainSlice[i])) > 2 ? 1 : 0;
        state.counters["slice_voxels_differing"] = double(differing);
        // The integer division gives 65 for the 65,536 voxels of a slice, so 66 differing voxels
        // fail the run.
        if (differing > int32_t(engineSlice.size() / 1000))
        {
            direct.MakeOwnCurrent();
            return state.SkipWithError("the two halves built different volumes");
        }
        entriesMade = Bench::PairedContextTurnsCountingEntries(
            state, ours, peers, direct, [] { return BlobCacheEntries(); }, [&] { scene.Frame(); },
            [&] { plain.Frame(); });
    }
    // No turn was timed, so there is no ratio or median to report.
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
    state.counters["cache_entries_made"] = entriesMade;
}

} // namespace

// Wall-clock time, because the CPU time of the calling thread would leave out work done by the GPU
// or by the driver's own threads.
BENCHMARK(BM_MeshingParticleBlobFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainGlMeshingParticleBlobFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
// Manual time, since an iteration holds a frame of both sides and the loop's own clock would add
// them together.
BENCHMARK(BM_PairedMeshingParticleBlobFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);
