// The line connection update of a system of 262,144 live particles spread
// over the grid's cube, about four neighbours within reach of each: the
// selection, the 64 x 64 x 64 grid, the carried connections and the grid
// search, per frame; beside a plain GL compute program running the same
// passes with the same indirect dispatches on buffers made once. Each
// iteration ends by reading one word back, so the time includes the GPU's
// work. A second benchmark adds the cull and the indirect line draw.
// Counters: the bytes each particle holds between frames and for the
// frame's scratch, and the cache entries made after the third frame.

#include <benchmark/benchmark.h>

#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "ParticleBenchScenes.h"
#include "Fwd/Particles/ParticleBufferSet.h"
#include "Fwd/Particles/ParticleGPULineConnectionRenderNode.h"
#include "Fwd/Particles/ParticleShaderStructures.h"
#include "Fwd/Render/RenderContext.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kCapacity = 1u << 18;
constexpr float kThreshold = 0.03f;
constexpr float kTimeStep = 1.0f / 60.0f;
constexpr uint32_t kGridCells = 64 * 64 * 64;
constexpr uint32_t kMaxLines = 16;

std::vector<float> Positions()
{
    std::vector<float> words(size_t(kCapacity) * 4);
    for (uint32_t i = 0; i < kCapacity; ++i)
    {
        for (uint32_t axis = 0; axis < 3; ++axis)
            words[4 * i + axis] = Fwd::ShaderStructures::NormalisedRand(int32_t(i * 3 + axis)) * 1.98f - 0.99f;
        words[4 * i + 3] = 1000.0f;
    }
    return words;
}

using Bench::WaitForGpu;

void RunRenderer(benchmark::State& state, bool draw)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    Fwd::ParticleBufferSet set;
    if (!set.Create(kCapacity))
    {
        state.SkipWithError("buffers not made");
        return;
    }
    const std::vector<float> positions = Positions();
    std::vector<float> velocities(size_t(kCapacity) * 4, 0.0f);
    for (uint32_t i = 0; i < kCapacity; ++i)
        velocities[4 * i + 3] = 2000.0f;
    setup.context->UpdateSubresource(set.m_positionLife->m_buffer.Get(), 0, nullptr, positions.data(), 0, 0);
    setup.context->UpdateSubresource(set.m_velocityTime->m_buffer.Get(), 0, nullptr, velocities.data(), 0, 0);
    set.UploadMaterials();
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
    if (!staging->CreateStaging(1, 4) || !target->Create(64, 64, Platform::Gpu::Format::R8G8B8A8_Unorm, 1))
    {
        state.SkipWithError("buffers not made");
        return;
    }
    Platform::Gpu::RenderTargetView* views[] = {target->m_renderTargetView.Get()};
    setup.context->OMSetRenderTargets(1, views, nullptr);
    const Platform::Gpu::Viewport viewport{0, 0, 64, 64, 0, 1};
    setup.context->RSSetViewports(1, &viewport);

    Fwd::ParticleGPULineConnectionRenderNode renderer;
    renderer.m_distanceThreshold.m_currentValue = kThreshold;
    renderer.m_submittedTimeStep = kTimeStep;
    Fwd::RenderContext ctx;
    ctx.m_projection.SetOrthographic(2.0f, 2.0f, -10.0f, 10.0f);
    ctx.UpdateViewProjection();
    auto frame = [&]() -> bool {
        renderer.PrepareRenderStage1(ctx, &set);
        renderer.PostLightingRender(ctx, nullptr);
        if (draw)
            renderer.Render(ctx, Fwd::ParticleGPURenderNode::kMainPass);
        if (!renderer.GetConnectionTable())
            return false;
        WaitForGpu(renderer.GetConnectionTable()->m_buffer.Get(), staging->m_buffer.Get());
        return true;
    };
    for (int i = 0; i < 3; ++i)
        if (!frame())
        {
            state.SkipWithError("frame failed");
            return;
        }
    const int32_t entriesAfterFrame3 = cache.m_structuredBuffers.GetCount() + cache.m_rawBuffers.GetCount();
    for (auto _ : state)
    {
        if (!frame())
        {
            state.SkipWithError("frame failed");
            return;
        }
    }
    state.counters["held_bytes_per_particle"] = Bench::LineConnectionHeldBytes(renderer) / kCapacity;
    state.counters["scratch_bytes_per_particle"] = Bench::LineConnectionScratchBytes(kCapacity) / kCapacity;
    state.counters["entries_made_after_frame3"] =
        cache.m_structuredBuffers.GetCount() + cache.m_rawBuffers.GetCount() - entriesAfterFrame3;
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
    setup.context->OMSetRenderTargets(0, nullptr, nullptr);
    renderer.ResetState();
}

void BM_LineConnectionUpdate(benchmark::State& state)
{
    RunRenderer(state, false);
}
BENCHMARK(BM_LineConnectionUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LineConnectionUpdateAndDraw(benchmark::State& state)
{
    RunRenderer(state, true);
}
BENCHMARK(BM_LineConnectionUpdateAndDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

const char* const kCommon = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) readonly buffer Properties { uvec4 properties[]; };
layout(std430, binding = 2) buffer Selected { uint selected[]; };
layout(std430, binding = 3) buffer Counters { uint counters[]; };
layout(std430, binding = 4) buffer CellCounts { uint cellCounts[]; };
layout(std430, binding = 5) buffer CellRanges { uvec2 cellRanges[]; };
layout(std430, binding = 6) buffer CellParticles { uint cellParticles[]; };
layout(std430, binding = 7) readonly buffer PreviousLines { uvec4 previousLines[]; };
layout(std430, binding = 8) readonly buffer PreviousEntries { uvec2 previousEntries[]; };
layout(std430, binding = 9) buffer Lines { uvec4 lines[]; };
layout(std430, binding = 10) buffer Entries { uvec2 entries[]; };
layout(location = 0) uniform uint capacity;
layout(location = 1) uniform float threshold;
layout(location = 2) uniform float dt;
layout(location = 3) uniform uint hasPrevious;
const uint MAXL = 16u;
ivec3 cellOf(vec3 p) { return ivec3((p * 0.5 + 0.5) * 64.0 + 0.45) & 63; }
uint cellIndex(ivec3 c) { return uint(c.x + 64 * c.y + 4096 * c.z); }
int irand(int n) { n = (n << 13) ^ n; return (n * (n * n * 15731 + 789221) + 1376312589) & 0x7fffffff; }
uint thread() { return gl_GlobalInvocationID.x; }
)";

const char* const kSelect = R"(
void main()
{
    uint i = thread();
    if (i >= capacity || !(positions[i].w > dt) || float(i % 256u) >= 256.0)
        return;
    selected[atomicAdd(counters[0], 1u)] = i;
}
)";

const char* const kArguments = R"(
void main()
{
    counters[4] = (counters[0] + 63u) / 64u;
    counters[5] = 1u;
    counters[6] = 1u;
}
)";

const char* const kCountCells = R"(
void main()
{
    uint t = thread();
    if (t >= counters[0])
        return;
    atomicAdd(cellCounts[cellIndex(cellOf(positions[selected[t]].xyz))], 1u);
}
)";

const char* const kCellRanges = R"(
void main()
{
    uint cell = thread();
    uint n = cellCounts[cell];
    uint first = n > 0u ? atomicAdd(counters[2], n) : 0u;
    cellRanges[cell] = uvec2(n, first);
    cellCounts[cell] = 0u;
}
)";

const char* const kFillCells = R"(
void main()
{
    uint t = thread();
    if (t >= counters[0])
        return;
    uint a = selected[t];
    uint cell = cellIndex(cellOf(positions[a].xyz));
    uint place = atomicAdd(cellCounts[cell], 1u);
    cellParticles[cellRanges[cell].y + place] = a;
}
)";

const char* const kCarry = R"(
void main()
{
    uint t = thread();
    if (t >= counters[0])
        return;
    uint a = selected[t];
    uint start = atomicAdd(counters[1], MAXL);
    uint kept = 0u;
    if (hasPrevious != 0u)
    {
        uvec2 previous = previousEntries[a];
        for (uint k = 0u; k < previous.y && kept < MAXL; ++k)
        {
            uvec4 c = previousLines[previous.x + k];
            float remaining = unpackHalf2x16(c.z).x - dt;
            uint b = c.y;
            if (!(remaining > 0.0) || c.x != a || !(positions[b].w > dt) ||
                (c.w & 0xffffu) != (properties[a].z & 0xffffu) || (c.w >> 16) != (properties[b].z & 0xffffu))
                continue;
            c.z = packHalf2x16(vec2(remaining, 0.0)) | (c.z & 0xffff0000u);
            lines[start + kept] = c;
            ++kept;
        }
    }
    entries[a] = uvec2(start, kept);
}
)";

const char* const kSearch = R"(
const ivec3 kCells[27] = ivec3[27](
    ivec3(0, 0, 0), ivec3(0, 0, -1), ivec3(0, -1, 0), ivec3(0, 1, 0), ivec3(0, 0, 1), ivec3(-1, 0, 0),
    ivec3(1, 0, 0), ivec3(0, -1, -1), ivec3(0, 1, -1), ivec3(-1, 0, -1), ivec3(1, 0, -1), ivec3(-1, -1, 0),
    ivec3(1, -1, 0), ivec3(-1, 1, 0), ivec3(1, 1, 0), ivec3(0, -1, 1), ivec3(-1, 0, 1), ivec3(1, 0, 1),
    ivec3(0, 1, 1), ivec3(-1, -1, -1), ivec3(1, -1, -1), ivec3(-1, 1, -1), ivec3(1, 1, -1), ivec3(-1, -1, 1),
    ivec3(1, -1, 1), ivec3(-1, 1, 1), ivec3(1, 1, 1));
void main()
{
    uint t = thread();
    if (t >= counters[0])
        return;
    uint a = selected[t];
    uvec2 entry = entries[a];
    uint n = entry.y;
    uint partners[16];
    for (uint k = 0u; k < 16u; ++k)
        partners[k] = k < n ? lines[entry.x + k].y : 0xffffffffu;
    vec4 pa = positions[a];
    ivec3 home = cellOf(pa.xyz);
    for (uint c = 0u; c < 27u && n < MAXL; ++c)
    {
        uvec2 range = cellRanges[cellIndex((home + kCells[c]) & 63)];
        for (uint k = 0u; k < range.x && n < MAXL; ++k)
        {
            uint b = cellParticles[range.y + k];
            if (a >= b)
                continue;
            bool known = false;
            for (uint j = 0u; j < 16u; ++j)
                known = known || partners[j] == b;
            vec3 d = pa.xyz - positions[b].xyz;
            float len = length(d);
            if (known || !(0.0 < len && len < threshold))
                continue;
            float f = 0.7 + float(irand(int(t * MAXL + n))) * 1.39698e-10;
            float life = min(min(f, pa.w), positions[b].w);
            lines[entry.x + n] = uvec4(a, b, packHalf2x16(vec2(life, max(life, dt))),
                                       (properties[a].z & 0xffffu) | ((properties[b].z & 0xffffu) << 16));
            partners[n] = b;
            ++n;
        }
    }
    entries[a] = uvec2(entry.x, min(n, MAXL));
}
)";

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

GLuint Buffer(GLsizeiptr bytes, const void* data = nullptr)
{
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferStorage(buffer, bytes, data, GL_DYNAMIC_STORAGE_BIT);
    return buffer;
}

void BM_PlainGlLineConnectionUpdate(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const GLuint select = Program(kSelect), arguments = Program(kArguments), countCells = Program(kCountCells),
                 cellRanges = Program(kCellRanges), fillCells = Program(kFillCells), carry = Program(kCarry),
                 search = Program(kSearch);
    if (!select || !arguments || !countCells || !cellRanges || !fillCells || !carry || !search)
    {
        state.SkipWithError("programs not linked");
        return;
    }
    const std::vector<float> positions = Positions();
    const std::vector<uint32_t> properties(size_t(kCapacity) * 4, 0u);
    const GLuint positionBuffer = Buffer(GLsizeiptr(positions.size() * 4), positions.data());
    const GLuint propertyBuffer = Buffer(GLsizeiptr(properties.size() * 4), properties.data());
    const GLuint selected = Buffer(GLsizeiptr(kCapacity) * 4), counters = Buffer(64);
    const GLuint cellCounts = Buffer(GLsizeiptr(kGridCells) * 4), ranges = Buffer(GLsizeiptr(kGridCells) * 8);
    const GLuint cellParticles = Buffer(GLsizeiptr(kCapacity) * 4);
    GLuint lines[2] = {Buffer(GLsizeiptr(kCapacity) * kMaxLines * 16), Buffer(GLsizeiptr(kCapacity) * kMaxLines * 16)};
    GLuint entries[2] = {Buffer(GLsizeiptr(kCapacity) * 8), Buffer(GLsizeiptr(kCapacity) * 8)};
    const uint32_t zero = 0;
    int current = 0;
    bool hasPrevious = false;
    auto run = [&](GLuint program, bool indirect) {
        glUseProgram(program);
        glUniform1ui(0, kCapacity);
        glUniform1f(1, kThreshold);
        glUniform1f(2, kTimeStep);
        glUniform1ui(3, hasPrevious ? 1u : 0u);
        if (indirect)
            glDispatchComputeIndirect(16);
        else
            glDispatchCompute(program == arguments ? 1 : (program == cellRanges ? kGridCells : kCapacity) / 64, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);
    };
    auto frame = [&] {
        const int previous = current;
        current = 1 - current;
        glClearNamedBufferData(counters, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearNamedBufferData(cellCounts, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glClearNamedBufferData(entries[current], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        const GLuint bound[] = {positionBuffer, propertyBuffer, selected,          counters,
                                cellCounts,     ranges,         cellParticles,     lines[previous],
                                entries[previous], lines[current], entries[current]};
        for (GLuint i = 0; i < std::size(bound); ++i)
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, i, bound[i]);
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, counters);
        run(select, false);
        run(arguments, false);
        run(countCells, true);
        run(cellRanges, false);
        run(fillCells, true);
        run(carry, true);
        run(search, true);
        hasPrevious = true;
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        uint32_t first = 0;
        glGetNamedBufferSubData(entries[current], 0, 4, &first);
        benchmark::DoNotOptimize(first);
    };
    for (int i = 0; i < 3; ++i)
        frame();
    for (auto _ : state)
        frame();
    for (GLuint buffer : {positionBuffer, propertyBuffer, selected, counters, cellCounts, ranges, cellParticles,
                          lines[0], lines[1], entries[0], entries[1]})
        glDeleteBuffers(1, &buffer);
    for (GLuint program : {select, arguments, countCells, cellRanges, fillCells, carry, search})
        glDeleteProgram(program);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}
BENCHMARK(BM_PlainGlLineConnectionUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
