// One particle system of 1,048,576 particles per frame: the buffer set taken
// from the render-target cache and cleared, live positions copied in, and
// one depth sort into 4096 cells; beside a plain GL compute program doing
// the same clears, copy and counting sort on buffers of the same sizes.
// Each iteration ends by reading one word back, so the time includes the
// GPU's work. Counters: the bytes each particle holds, and the cache's
// buffers made after the second frame (0 when every frame reuses them).

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleDepthSort.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/RenderContext.h"

namespace {

using namespace Halvenmark;

// A multiple of 64, the local size of the plain shaders, so kCapacity / 64 = 16384 groups cover
// 1,048,576 particles exactly. With any other count the integer division would leave the last
// particles undispatched.
constexpr uint32_t kCapacity = 1u << 20;
// The plain shaders spell this number out as 4096, and the scan covers 64 threads times 64 cells,
// so a different cell count here needs those sources changed with it.
constexpr uint32_t kCells = Fwd::ParticleDepthSort::kNumCells;

// Live particles 0 to 60 units in front of the camera, a fifth of them dead.
std::vector<float> Positions()
{
    std::vector<float> words(size_t(kCapacity) * 4);
    for (uint32_t i = 0; i < kCapacity; ++i)
    {
        words[4 * i] = Fwd::ShaderStructures::NormalisedRand(int32_t(i)) * 10.0f;
        words[4 * i + 1] = Fwd::ShaderStructures::NormalisedRand(int32_t(i) + 7) * 10.0f;
        // Depth runs past the 50 that both sorts are given, so the far clamp is exercised too. In
        // the plain shaders z = 55 gives (1 - 1.1) * 4096 = -409.6, which clamps to cell 0.
        words[4 * i + 2] = Fwd::ShaderStructures::NormalisedRand(int32_t(i) + 13) * 60.0f;
        // The fourth word is the life. The plain shaders skip a particle whose life is not above
        // zero, so indices 0, 5, 10 and so on never reach the sorted list.
        words[4 * i + 3] = i % 5 == 0 ? 0.0f : 1.0f;
    }
    return words;
}

// Blocks until the GPU has finished the work that produced source: the copy queues behind that
// work, and mapping the staging buffer for reading has to wait for the copy. The value itself is
// not used.
void WaitForGpu(Platform::Gpu::Resource* source, Platform::Gpu::Resource* staging)
{
    Platform::Gpu::DeviceContext* context = Bench::SharedRenderDevice().context.Get();
    Platform::Gpu::Box box;
    // For a buffer the box is measured in bytes, so this is one 32-bit word, the whole of the
    // staging buffer made with CreateStaging(1, 4).
    box.right = 4;
    box.bottom = 1;
    context->CopySubresourceRegion(staging, 0, 0, 0, 0, source, 0, &box);
    Platform::Gpu::MappedSubresource mapped;
    if (context->Map(staging, 0, Platform::Gpu::MapType::Read, 0, &mapped) >= 0)
        context->Unmap(staging, 0);
}

// Null counts as 0 bytes, so a buffer that is not held adds nothing to the sum. The count is
// widened to 64 bits before the multiplication so that the product cannot wrap.
uint64_t BufferBytes(const D3D11::StructuredBuffer* buffer)
{
    return buffer ? uint64_t(buffer->m_elementCount) * buffer->m_elementSize : 0;
}

void BM_ParticleBuffersAndDepthSort(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    const std::vector<float> positions = Positions();
    auto source = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!source->Create(kCapacity, 16, false, false, positions.data()) || !staging->CreateStaging(1, 4))
    {
        state.SkipWithError("buffers not made");
        return;
    }
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    // Declared outside the frame lambda because the counters after the loop still read the buffers
    // that the last frame left in the set and the sort.
    Fwd::ParticleBufferSet set;
    Fwd::ParticleDepthSort sort;
    Fwd::RenderContext ctx;
    // One whole frame, shared by the warm-up and the timed loop so that both do the same work. It
    // returns false as soon as a step yields no buffers, and the caller then ends the benchmark
    // with an error.
    auto frame = [&]() -> bool {
        if (!set.Create(kCapacity))
            return false;
        // Must follow Create, whose clear would otherwise wipe the positions just copied in.
        setup.context->CopyResource(set.m_positionLife->m_buffer.Get(), source->m_buffer.Get());
        D3D11::StructuredBuffer* sorted = sort.Sort(ctx, set, 0.0f, 50.0f);
        if (!sorted)
            return false;
        // Reading from the sort's own output makes the wait cover the sort, not just the copy
        // before it.
        WaitForGpu(sorted->m_buffer.Get(), staging->m_buffer.Get());
        return true;
    };
    // Two untimed frames link the programs and fill the cache.
    if (!frame() || !frame())
    {
        state.SkipWithError("frame failed");
        return;
    }
    // The baseline for buffers_made_after_frame2: a later frame that finds no buffer to reuse
    // makes the pool grow past this count.
    const int32_t poolAfterSecondFrame = cache.m_structuredBuffers.GetCount();
    for (auto _ : state)
    {
        if (!frame())
        {
            state.SkipWithError("frame failed");
            return;
        }
    }
    uint64_t perParticle = 0;
    // The list holds pointers to the leases, so no lease is copied. Its order is that of
    // perParticleSizes in the plain GL benchmark; a buffer added to the set belongs in both lists.
    for (const D3D11::StructuredBufferLease* buffer :
         {&set.m_positionLife, &set.m_previousPositionLife, &set.m_velocityTime, &set.m_previousVelocityTime,
          &set.m_colour, &set.m_property, &set.m_spare, &set.m_shadedColour, &set.m_displacement, &set.m_motion,
          &set.m_normal, &set.m_emissionPosition, &set.m_weight, &set.m_emitterParticleIndex})
        perParticle += BufferBytes(buffer->Get());
    state.counters["bytes_per_particle"] = double(perParticle) / kCapacity;
    state.counters["sort_bytes_per_particle"] = double(BufferBytes(sort.GetSortedIndexBuffer())) / kCapacity;
    state.counters["buffers_made_after_frame2"] = cache.m_structuredBuffers.GetCount() - poolAfterSecondFrame;
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}
// Wall-clock time is needed because the CPU time of this thread would leave out what it spends
// waiting for the GPU.
BENCHMARK(BM_ParticleBuffersAndDepthSort)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

const char* const kCountSource = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) buffer Counts { uint counts[]; };
layout(location = 0) uniform uint count;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count || positions[i].w <= 0.0)
        return;
    uint cell = uint(clamp((1.0 - positions[i].z / 50.0) * 4096.0, 0.0, 4095.0));
    atomicAdd(counts[cell], 1u);
}
)";

// One group: each thread scans 64 cells after the group has added up the
// totals before its own.
const char* const kScanSource = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 1) buffer Counts { uint counts[]; };
layout(std430, binding = 3) buffer Arguments { uint arguments[]; };
shared uint sums[64];
void main()
{
    uint t = gl_LocalInvocationID.x;
    uint sum = 0u;
    for (uint k = 0u; k < 64u; ++k)
        sum += counts[t * 64u + k];
    sums[t] = sum;
    barrier();
    uint running = 0u;
    for (uint j = 0u; j < t; ++j)
        running += sums[j];
    for (uint k = 0u; k < 64u; ++k)
    {
        running += counts[t * 64u + k];
        counts[t * 64u + k] = running;
    }
    if (t == 63u)
    {
        arguments[0] = running;
        arguments[1] = 1u;
    }
}
)";

// Writes each live particle's index into its cell's range, far cells first. After the scan
// counts[c] holds the total up to and including cell c, so cell c starts at counts[c - 1]. For z =
// 25 the cell is 0.5 * 4096 = 2048, starting at counts[2047]. The words of indices from count
// onwards are per-cell cursors and must be zero beforehand. The cell formula must match
// kCountSource, or ranges would overlap. Order within a cell is not fixed, as it depends on which
// thread's atomicAdd comes first.
const char* const kScatterSource = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) readonly buffer Counts { uint counts[]; };
layout(std430, binding = 2) buffer Indices { uint indices[]; };
layout(location = 0) uniform uint count;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count || positions[i].w <= 0.0)
        return;
    uint cell = uint(clamp((1.0 - positions[i].z / 50.0) * 4096.0, 0.0, 4095.0));
    uint start = cell == 0u ? 0u : counts[cell - 1u];
    uint slot = atomicAdd(indices[count + cell], 1u);
    indices[start + slot] = i;
}
)";

// Returns 0 when the program does not link, which also covers a shader that failed to compile.
// Needs a current GL context.
GLuint ComputeProgram(const char* source)
{
    const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    // The shader is still attached, so this only marks it for deletion; GL frees it along with the
    // program.
    glDeleteShader(shader);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked ? program : 0;
}

void BM_PlainGlBuffersAndCountingSort(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const GLuint count = ComputeProgram(kCountSource);
    const GLuint scan = ComputeProgram(kScanSource);
    const GLuint scatter = ComputeProgram(kScatterSource);
    if (!count || !scan || !scatter)
    {
        state.SkipWithError("programs not linked");
        return;
    }
    // The buffer set's per-particle buffers and counters, by element size.
    const uint32_t perParticleSizes[] = {16, 16, 16, 16, 8, 16, 4, 8, 8, 16, 8, 16, 4, 4};
    const GLsizeiptr fixedSizes[] = {256 * 4, 256 * 8, 4 * 4};
    std::vector<GLuint> buffers(std::size(perParticleSizes) + std::size(fixedSizes));
    glCreateBuffers(GLsizei(buffers.size()), buffers.data());
    for (size_t i = 0; i < std::size(perParticleSizes); ++i)
        glNamedBufferStorage(buffers[i], GLsizeiptr(kCapacity) * perParticleSizes[i], nullptr, GL_DYNAMIC_STORAGE_BIT);
    for (size_t i = 0; i < std::size(fixedSizes); ++i)
        glNamedBufferStorage(buffers[std::size(perParticleSizes) + i], fixedSizes[i], nullptr, GL_DYNAMIC_STORAGE_BIT);
    const std::vector<float> positions = Positions();
    GLuint source = 0, counts = 0, indices = 0, arguments = 0;
    glCreateBuffers(1, &source);
    // No storage flags are needed, since the contents are given here and afterwards only copied
    // from on the GPU.
    glNamedBufferStorage(source, GLsizeiptr(positions.size() * 4), positions.data(), 0);
    glCreateBuffers(1, &counts);
    glNamedBufferStorage(counts, kCells * 4, nullptr, GL_DYNAMIC_STORAGE_BIT);
    glCreateBuffers(1, &indices);
    // The kCells extra words behind the particle indices are the cursors of the scatter shader,
    // which finds them at indices[count + cell].
    glNamedBufferStorage(indices, GLsizeiptr(kCapacity + kCells) * 4, nullptr, GL_DYNAMIC_STORAGE_BIT);
    glCreateBuffers(1, &arguments);
    glNamedBufferStorage(arguments, 16, nullptr, GL_DYNAMIC_STORAGE_BIT);

    const uint32_t zero = 0;
    auto frame = [&] {
        for (size_t i = 0; i < buffers.size(); ++i)
        {
            if (i != 3) // the previous velocities are not cleared
                glClearNamedBufferData(buffers[i], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        }
        // Has to come after the clears: zeroed positions have a life of 0, so every particle would
        // count as dead and the sort would have nothing to do.
        glCopyNamedBufferSubData(source, buffers[0], 0, 0, GLsizeiptr(kCapacity) * 16);
        // The count shader adds to what is there, and the scan leaves running totals behind, so
        // both the counts and the cursors at the end of indices must restart at zero every frame.
        // Leftover cursors would push the slots beyond their cells.
        glClearNamedBufferData(counts, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearNamedBufferData(indices, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffers[0]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, counts);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, indices);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, arguments);
        glUseProgram(count);
        // Sets the uniform of the program in use, so it has to follow glUseProgram, and it is
        // repeated for the scatter program, which has its own copy.
        glUniform1ui(0, kCapacity);
        glDispatchCompute(kCapacity / 64, 1, 1);
        // The scan reads the counts that the dispatch before it wrote; without the barrier it
        // could add up unfinished values. The scatter needs the scan's totals in the same way.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(scan);
        // A single group is enough: its 64 threads take 64 cells each, which makes the 4096 of
        // kCells.
        glDispatchCompute(1, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(scatter);
        glUniform1ui(0, kCapacity);
        glDispatchCompute(kCapacity / 64, 1, 1);
        // A different bit from the barriers above, because the next reader is
        // glGetNamedBufferSubData and not a shader. That call returns only once the word is
        // available, so it serves as this side's WaitForGpu.
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        uint32_t first = 0;
        glGetNamedBufferSubData(indices, 0, 4, &first);
        benchmark::DoNotOptimize(first);
    };
    // One untimed frame, so that first-use costs in the driver stay out of the measurement.
    frame();
    for (auto _ : state)
        frame();
    glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
    for (GLuint buffer : {source, counts, indices, arguments})
        glDeleteBuffers(1, &buffer);
    for (GLuint program : {count, scan, scatter})
        glDeleteProgram(program);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}
BENCHMARK(BM_PlainGlBuffersAndCountingSort)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
