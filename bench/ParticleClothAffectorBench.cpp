// The cloth affector's pass per frame on 65,536 particles: a 256 x 256
// sheet stretched to 1.2 times its rest lengths, each particle linked to its
// four neighbours, solved in 20 iterations plus the dynamic-inverse pass
// (21 dispatches, each into a fresh velocity buffer from the render-target
// cache). Beside it a plain GL compute program runs the same 21 dispatches
// with the same arithmetic, ping-ponging between two storage buffers made
// once. Each frame ends by reading one word back, so the time includes the
// GPU's work. Counter: the render-target cache entries added after the
// third frame (0 when the cache grows no more).

#include <benchmark/benchmark.h>

#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "Fwd/Particles/Affectors/ParticleGPUClothAffectorNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "ParticleBenchScenes.h"
#include "PlainGlLineConnection.h"

namespace {

using namespace Halvenmark;

// Times the engine's cloth affector and a hand-written GL version on identical input. MakeSheet
// builds the particles and their link lists on the CPU, and both benchmarks upload that data. The
// engine side lends its link buffers to the affector through a ParticleBufferSet; the GL side runs
// kConstraints and then kInverse, flipping two velocity buffers after each dispatch. There the
// positions stay fixed while the velocities carry over from frame to frame. Both sides run untimed
// frames before the timed loop.
constexpr uint32_t kSide = 256;
constexpr uint32_t kParticles = kSide * kSide;
constexpr uint32_t kIterations = 20;
constexpr float kStep = 1.0f / 60.0f;
constexpr float kRest = 0.1f;
// The spacing becomes 0.1 * 1.2 = 0.12, beyond the 0.1 * 1.1 = 0.11 that kInverse tolerates. At
// 1.1 or below that pass would skip the links and lose its velocity work.
constexpr float kStretch = 1.2f;

// Flat arrays in the layout the shaders read: four floats a particle, with life in the fourth of
// positions, and an offset and count pair a particle. One index addresses both links and lengths,
// whose entries are a rest length and a weight, so the two must grow together.
struct Sheet
{
    std::vector<float> positions;
    std::vector<float> velocities;
    std::vector<uint32_t> offsetCounts;
    std::vector<uint32_t> links;
    std::vector<float> lengths;
};

// Particle (x, y) has index y * 256 + x. Border particles have fewer links: particle 0 links to 1
// and 256 and stores {0, 2}, particle 1 links to 0, 2 and 257 and stores {2, 3}. Each joined pair
// is listed from both ends, which makes 261,120 links.
Sheet MakeSheet()
{
    Sheet sheet;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
        {
            sheet.positions.insert(sheet.positions.end(),
                                   {float(x) * kRest * kStretch, float(y) * kRest * kStretch, 0.0f, 1000.0f});
            sheet.velocities.insert(sheet.velocities.end(), {0.0f, 0.0f, 0.0f, 1000.0f});
            sheet.offsetCounts.push_back(uint32_t(sheet.links.size()));
            uint32_t joined = 0;
            const int32_t neighbours[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            for (const auto& n : neighbours)
            {
                // Signed, because x - 1 at the left border must come out as -1 and fail the test
                // below instead of wrapping round.
                const int32_t nx = int32_t(x) + n[0], ny = int32_t(y) + n[1];
                if (nx < 0 || ny < 0 || nx >= int32_t(kSide) || ny >= int32_t(kSide))
                    continue;
                sheet.links.push_back(uint32_t(ny) * kSide + uint32_t(nx));
                sheet.lengths.insert(sheet.lengths.end(), {kRest, 1.0f});
                ++joined;
            }
            sheet.offsetCounts.push_back(joined);
        }
    return sheet;
}

void BM_ClothAffectorFrame(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    const Sheet sheet = MakeSheet();
    Fwd::ParticleBufferSet buffers;
    auto offsets = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto links = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto lengths = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!buffers.Create(kParticles) || !offsets->Create(kParticles, 8, false, false, sheet.offsetCounts.data()) ||
        !links->Create(uint32_t(sheet.links.size()), 4, false, false, sheet.links.data()) ||
        !lengths->Create(uint32_t(sheet.links.size()), 8, false, false, sheet.lengths.data()) ||
        !staging->CreateStaging(1, 4))
    {
        state.SkipWithError("buffers not made");
        return;
    }
    setup.context->UpdateSubresource(buffers.m_positionLife->m_buffer.Get(), 0, nullptr, sheet.positions.data(), 0,
                                     0);
    setup.context->UpdateSubresource(buffers.m_velocityTime->m_buffer.Get(), 0, nullptr, sheet.velocities.data(), 0,
                                     0);
    buffers.m_constraintOffsetCounts = offsets.Get();
    buffers.m_constraints = links.Get();
    buffers.m_constraintLengths = lengths.Get();
    buffers.m_timeStep = kStep;
    Fwd::ParticleGPUClothAffectorNode cloth;
    cloth.m_stiffness.m_currentValue = 1.0f;
    cloth.m_dampening.m_currentValue = 0.1f;
    cloth.m_solverIterations = kIterations;
    Fwd::RenderContext ctx;
    ctx.m_timeStep = kStep;
    D3D11::RenderTargetCache* cache = Fwd::RenderCache();
    // Looks m_velocityTime up after ApplyForces, since the passes leave their result in another
    // buffer than the one the frame began with. A pointer kept from before would wait on the wrong
    // one.
    auto frame = [&] {
        cloth.ApplyForces(ctx, buffers);
        Bench::WaitForGpu(buffers.m_velocityTime->m_buffer.Get(), staging->m_buffer.Get());
    };
    for (int i = 0; i < 3; ++i)
        frame();
    const int32_t entries = cache->m_structuredBuffers.GetCount();
    for (auto _ : state)
        frame();
    state.counters["cache_entries_added_after_frame_3"] = double(cache->m_structuredBuffers.GetCount() - entries);
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
    // The refs above own these buffers, so the set lets go of them before Release runs.
    buffers.m_constraintOffsetCounts = buffers.m_constraints = buffers.m_constraintLengths = nullptr;
    buffers.Release();
}
BENCHMARK(BM_ClothAffectorFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

const char* const kCommon = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) buffer VelocitiesIn { vec4 velocitiesIn[]; };
layout(std430, binding = 2) buffer VelocitiesOut { vec4 velocitiesOut[]; };
layout(std430, binding = 3) buffer OffsetCounts { uvec2 offsetCounts[]; };
layout(std430, binding = 4) buffer Links { uint links[]; };
layout(std430, binding = 5) buffer Lengths { vec2 lengths[]; };
uniform uint numParticles;
uniform float timeDelta;
uniform float stiffness;
uniform float dampening;
)";

// One solver pass. Each link compares the predicted separation along its current direction with
// the rest length and corrects half the error, leaving the other half to the far end. In the first
// pass a link gives (0.12 - 0.1) * 0.75 * 0.5 * 60 = 0.45. Corner particle 0 averages two such
// links at right angles and gains 0.225 on x and on y; inside the sheet opposite links cancel.
// Separate input and output buffers keep the result independent of invocation order.
const char* const kConstraints = R"(
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= numParticles) return;
    vec4 v = velocitiesIn[i];
    vec4 p = positions[i];
    vec3 change = vec3(0.0);
    if (p.w > 0.0 && timeDelta > 0.0)
    {
        vec3 q = p.xyz + v.xyz * timeDelta;
        uvec2 oc = offsetCounts[i];
        float ks = clamp(stiffness * 0.75, 0.0, 1.0);
        float kd = clamp(dampening * 0.25, 0.0, 1.0);
        uint n = 0u;
        for (uint j = oc.x; j < oc.x + oc.y; ++j)
        {
            uint k = links[j];
            vec4 pk = positions[k];
            if (pk.w <= 0.0) continue;
            vec3 vk = velocitiesIn[k].xyz;
            vec3 d = pk.xyz - p.xyz;
            float current = length(d);
            if (current < 1e-6) continue;
            vec3 dir = d / current;
            float len = dot(pk.xyz + vk * timeDelta - q, dir);
            vec2 rw = lengths[j];
            float s = (len - rw.x) * ks * 0.5 / timeDelta + dot(vk - v.xyz, dir) * kd * 0.5;
            change += dir * (s * clamp(rw.y, 0.0, 1.0));
            ++n;
        }
        if (n > 1u) change /= float(n);
    }
    velocitiesOut[i] = vec4(v.xyz + change, v.w);
}
)";

// Acts on links longer than 1.1 times their rest length whose ends are still moving apart, and
// takes half of the separating speed at each end. Ends parting at 2 units a second over a single
// link each change by 1. Closing links are left alone.
const char* const kInverse = R"(
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= numParticles) return;
    vec4 v = velocitiesIn[i];
    vec4 p = positions[i];
    vec3 change = vec3(0.0);
    if (p.w > 0.0)
    {
        uvec2 oc = offsetCounts[i];
        uint n = 0u;
        for (uint j = oc.x; j < oc.x + oc.y; ++j)
        {
            uint k = links[j];
            vec4 pk = positions[k];
            if (pk.w <= 0.0) continue;
            vec3 d = pk.xyz - p.xyz;
            float len = length(d);
            if (len < 1e-6 || len <= lengths[j].x * 1.1) continue;
            vec3 dir = d / len;
            float sep = dot(velocitiesIn[k].xyz - v.xyz, dir);
            if (sep > 0.0) { change += dir * (sep * 0.5); ++n; }
        }
        if (n > 1u) change /= float(n);
    }
    velocitiesOut[i] = vec4(v.xyz + change, v.w);
}
)";

// kCommon goes first because #version must precede other code. Compile errors are not checked
// separately: a shader that failed to compile makes the link fail, which returns 0. GL keeps the
// deleted shader while it is attached.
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

// kInverse does not use timeDelta, stiffness or dampening, so their locations can be -1, which
// glUniform1f ignores. The values equal those given to the engine's affector and must change with
// them.
void Uniforms(GLuint program)
{
    glUseProgram(program);
    glUniform1ui(glGetUniformLocation(program, "numParticles"), kParticles);
    glUniform1f(glGetUniformLocation(program, "timeDelta"), kStep);
    glUniform1f(glGetUniformLocation(program, "stiffness"), 1.0f);
    glUniform1f(glGetUniformLocation(program, "dampening"), 0.1f);
}

void BM_PlainGlClothFrame(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const GLuint constraints = Program(kConstraints);
    const GLuint inverse = Program(kInverse);
    if (!constraints || !inverse)
    {
        state.SkipWithError("programs not linked");
        return;
    }
    const Sheet sheet = MakeSheet();
    const GLuint positions = Bench::StorageBuffer(GLsizeiptr(sheet.positions.size() * 4), sheet.positions.data());
    GLuint velocities[2] = {Bench::StorageBuffer(GLsizeiptr(sheet.velocities.size() * 4), sheet.velocities.data()),
                            Bench::StorageBuffer(GLsizeiptr(sheet.velocities.size() * 4))};
    const GLuint offsets = Bench::StorageBuffer(GLsizeiptr(sheet.offsetCounts.size() * 4), sheet.offsetCounts.data());
    const GLuint links = Bench::StorageBuffer(GLsizeiptr(sheet.links.size() * 4), sheet.links.data());
    const GLuint lengths = Bench::StorageBuffer(GLsizeiptr(sheet.lengths.size() * 4), sheet.lengths.data());
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, positions);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, offsets);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, links);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 5, lengths);
    uint32_t current = 0;
    auto dispatch = [&](GLuint program) {
        Uniforms(program);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, velocities[current]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, velocities[1 - current]);
        // 65,536 / 64 gives exactly 1,024 groups. With a count that is no multiple of 64, this
        // division would leave the last particles out.
        glDispatchCompute(kParticles / 64, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        // From here current names the buffer just written. A frame makes 21 flips, an odd number,
        // so successive frames start from opposite buffers and the read below has to go through
        // current.
        current = 1 - current;
    };
    auto frame = [&] {
        for (uint32_t i = 0; i < kIterations; ++i)
            dispatch(constraints);
        dispatch(inverse);
        float word = 0.0f;
        glGetNamedBufferSubData(velocities[current], 0, 4, &word);
        benchmark::DoNotOptimize(word);
    };
    frame();
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
    glDeleteProgram(constraints);
    glDeleteProgram(inverse);
    const GLuint all[6] = {positions, velocities[0], velocities[1], offsets, links, lengths};
    glDeleteBuffers(6, all);
}
BENCHMARK(BM_PlainGlClothFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
