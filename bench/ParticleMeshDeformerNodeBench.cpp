// The particle mesh deformer on a mesh of 100,000 vertices (a 400 x 250
// grid) with one affector, per frame as the object's pipeline runs it: the
// frame's copy of the vertices, the system's step (emission on the
// vertices, the affector, integration and the system's other passes) and
// ApplyDisplacement (the emitter's copy of the vertices and the
// displacement pass). Beside it a plain GL program does the deformer's own
// share of the work: the two copies, an emission, an affector, an
// integration and the displacement dispatch over the same buffers; the
// particle system's remaining passes (respawn list, shading, metrics) have
// no counterpart there. A second pair compares the displacement alone (the
// frame copy, the emitter's copy and the displacement pass). Each
// iteration ends by reading one word back, so the time includes the GPU's
// work. Counter: the render-target cache entries added after the third
// frame (0 when the cache stops growing).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Particles/Core/ParticleMeshDeformerNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "ParticleBenchScenes.h"
#include "PlainGlLineConnection.h"
#include "Platform/Gpu/DeviceContext.h"

namespace {

using namespace Halvenmark;

// 400 x 250 gives 100,000 vertices, which is not a multiple of the 64-thread group size:
// dispatches round up to 1,563 groups, and the shaders must turn away the 32 surplus threads.
constexpr uint32_t kColumns = 400;
constexpr uint32_t kRows = 250;
constexpr uint32_t kVertices = kColumns * kRows;
constexpr float kStep = 1.0f / 60.0f;
// Used by both the affector and the plain GL program, so the two sides integrate the same
// acceleration.
constexpr float kForce[3] = {0.0f, -9.8f, 0.0f};

// Vertices are laid out row by row, so vertex (x, y) has index y * 400 + x: index 401 is at (0.01,
// 0.01, 0). The fourth float is 1, making each entry a 16-byte position that matches the stride of
// the buffers.
std::vector<float> GridVertices()
{
    std::vector<float> positions;
    positions.reserve(size_t(kVertices) * 4);
    for (uint32_t y = 0; y < kRows; ++y)
        for (uint32_t x = 0; x < kColumns; ++x)
            positions.insert(positions.end(), {float(x) * 0.01f, float(y) * 0.01f, 0.0f, 1.0f});
    return positions;
}

// Adds a constant force to the live particles' velocities.
constexpr const char* kForceEffect = R"(
float3 Force : BENCHFORCE;
float TimeDelta : TIMEDELTA;
uint NumParticles : NUMPARTICLES;
StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER;
[numthreads(64, 1, 1)]
void CSForce(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumParticles || PositionLifeBuffer[id.x].w <= 0.0)
        return;
    float4 v = RWVelocityTimeBuffer[id.x];
    v.xyz += Force * TimeDelta;
    RWVelocityTimeBuffer[id.x] = v;
}
technique11 Force
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSForce())); }
}
)";

// The slot is handed to both the take and the drop of the shared effect, so the two calls must
// name the same one.
Fwd::BaseShader* g_forceSlot = nullptr;

// A minimal affector that gives the particle system one force pass. The system's step calls
// ApplyForces with its buffers, and the pass changes velocities only; positions follow when the
// system integrates them.
class ForceAffector : public Fwd::ParticleGPUAffectorNode
{
public:
    ForceAffector()
    {
        SetEndTime(100000);
        m_effect = Fwd::TakeSharedComputeEffect(g_forceSlot, "BenchForceAffector", kForceEffect, nullptr);
    }
    ~ForceAffector() override { Fwd::DropSharedComputeEffect(m_effect, g_forceSlot); }
    // Copying is barred because each destructor drops the effect once: a copy would drop it a
    // second time without having taken it.
    ForceAffector(const ForceAffector&) = delete;
    ForceAffector& operator=(const ForceAffector&) = delete;

    // Sets the parameters, dispatches, then clears the two buffer parameters. Without an effect or
    // its technique it returns early and leaves the velocities as they were.
    void ApplyForces(Fwd::RenderContext& ctx, Fwd::ParticleBufferSet& buffers) override
    {
        if (!m_effect || !Fwd::SelectTechnique(*m_effect, "Force"))
            return;
        if (D3D11::ShaderParam* param = m_effect->GetParamBySemantic("BENCHFORCE"))
            param->Set(Core::Vector3(kForce[0], kForce[1], kForce[2]));
        Fwd::SetFloat(*m_effect, "TIMEDELTA", buffers.m_timeStep);
        Fwd::SetUint(*m_effect, "NUMPARTICLES", buffers.m_capacity);
        Fwd::SetReadable(*m_effect, "POSITIONLIFEBUFFER", buffers.m_positionLife);
        Fwd::SetWritable(*m_effect, "RWVELOCITYTIMEBUFFER", buffers.m_velocityTime);
        // Rounds up so that a partly filled last group still runs. For a capacity of 100 this is 2
        // groups, or 128 threads, and the shader's NumParticles test stops the last 28.
        m_effect->Dispatch(ctx, (buffers.m_capacity + 63) / 64, 1, 1);
        // Clearing both keeps the effect from holding the system's buffers after the pass. In
        // D3D11 a buffer cannot be bound for reading and for writing at once, and later passes may
        // use these the other way round.
        Fwd::SetWritable(*m_effect, "RWVELOCITYTIMEBUFFER", nullptr);
        Fwd::SetReadable(*m_effect, "POSITIONLIFEBUFFER", nullptr);
    }

    Core::Ref<Fwd::BaseShader> m_effect;
};

// Returns an empty reference when creation fails, so callers must test the result before using it.
Core::Ref<D3D11::StructuredBuffer> Make(uint32_t count, uint32_t size, const void* data, bool writable)
{
    auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    return buffer->Create(count, size, false, writable, data) ? buffer : Core::Ref<D3D11::StructuredBuffer>();
}

int32_t CacheEntries()
{
    D3D11::RenderTargetCache& cache = *Bench::SharedRenderDevice().renderDevice->m_renderTargetCache;
    return cache.m_structuredBuffers.GetCount() + cache.m_rawBuffers.GetCount();
}

// Argument 1: the whole frame; 0: the displacement alone, the system not
// stepped after it is running.
void BM_ParticleMeshDeformerFrame(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    const bool step = state.range(0) != 0;
    const std::vector<float> grid = GridVertices();
    auto base = Make(kVertices, 16, grid.data(), false);
    // This copy is writable because the displacement pass changes it; base keeps the undeformed
    // grid from which it is refilled each frame.
    auto vertices = Make(kVertices, 16, grid.data(), true);
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!base || !vertices || !staging->CreateStaging(1, 4))
    {
        state.SkipWithError("buffers not made");
        return;
    }
    auto deformer = std::make_unique<Fwd::ParticleMeshDeformerNode>();
    ForceAffector affector;
    deformer->SetEndTime(100000);
    // These two amounts match the factors 1.0 and 0.5 written into the plain GL displacement
    // shader. Change them together or the two benchmarks no longer do the same sum.
    deformer->m_deformerAmount.m_currentValue = 1.0f;
    deformer->m_deformerVelocityAmount.m_currentValue = 0.5f;
    deformer->AddChild(&affector);
    deformer->BuildTransformPaths(nullptr);
    Fwd::RenderContext ctx;
    ctx.m_timeStep = kStep;
    Platform::Gpu::DeviceContext* context = setup.context.Get();
    int32_t frames = 0;
    int32_t entriesAtThird = 0;
    // Refills the vertices, steps the system if asked, displaces, then waits for the GPU. The
    // refill must come first: otherwise each frame would deform the result of the one before.
    auto frame = [&](bool runStep) {
        // The object's pipeline deforms a fresh copy of its vertices.
        context->CopyResource(vertices->m_buffer.Get(), base->m_buffer.Get());
        // The job may not exist yet in the first frames, and then the step is passed over and only
        // the displacement is called. The check after the warm-up makes sure that it did appear.
        if (runStep && deformer->m_preRenderJob)
        {
            Fwd::ParticleGPUPreRender& job = *deformer->m_preRenderJob;
            job.m_updateShader = deformer->GetUpdateShader();
            job.Execute(ctx, nullptr);
            // Time moves on after the step, so the first step runs at the job's starting time.
            job.m_localTime += kStep;
        }
        deformer->ApplyDisplacement(ctx, vertices.Get(), nullptr, nullptr, nullptr);
        Bench::WaitForGpu(vertices->m_buffer.Get(), staging->m_buffer.Get());
        // Counts warm-up and timed frames alike. Four warm-up frames run before the loop, so the
        // value is always recorded before timing starts.
        if (++frames == 3)
            entriesAtThird = CacheEntries();
    };
    // The warm-up steps the system even for argument 0, because the displacement needs live
    // particles to work from. With argument 0 the timed frames then reuse the particle state left
    // by the fourth frame.
    for (int i = 0; i < 4; ++i)
        frame(true);
    if (!deformer->m_preRenderJob || !deformer->m_preRenderJob->m_buffers.m_positionLife)
    {
        state.SkipWithError("the system did not start");
        return;
    }
    for (auto _ : state)
        frame(step);
    // The fourth warm-up frame lies after the recorded count, so entries it adds are included as
    // well as those of the timed loop.
    state.counters["cache_growth_after_third_frame"] = double(CacheEntries() - entriesAtThird);
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
    // The affector is a local object that the deformer does not own, so it is detached before the
    // deformer is destroyed.
    deformer->RemoveChild(&affector);
    deformer.reset();
}
BENCHMARK(BM_ParticleMeshDeformerFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

const char* const kCommon = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Mesh { vec4 mesh[]; };
layout(std430, binding = 1) buffer Positions { vec4 positions[]; };
layout(std430, binding = 2) buffer Emission { vec4 emission[]; };
layout(std430, binding = 3) buffer Velocities { vec4 velocities[]; };
layout(std430, binding = 4) buffer Motion { vec4 motion[]; };
layout(std430, binding = 5) buffer Vertices { vec4 vertices[]; };
uniform uint count;
uniform float timeDelta;
uniform vec3 force;
uniform mat4 worldInverse;
)";

// Fills only slots whose life is not above zero. No shader here lowers a life, so once a slot is
// filled later emissions return early for it, and the pass then costs little more than the test.
const char* const kEmit = R"(
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count || positions[i].w > 0.0) return;
    positions[i] = vec4(mesh[i].xyz, 1000000.0);
    emission[i] = positions[i];
    velocities[i] = vec4(0.0, 0.0, 0.0, 1000000.0);
}
)";

// Adds force times the time step to live particles: -9.8 / 60 changes the y velocity by about
// -0.163 a frame.
const char* const kAffect = R"(
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count || positions[i].w <= 0.0) return;
    velocities[i].xyz += force * timeDelta;
}
)";

// Moves each particle by the velocity the affector has just updated, and keeps the step itself for
// the displacement. From rest, the first y step is about -0.163 / 60, or -0.0027.
const char* const kIntegrate = R"(
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count || positions[i].w <= 0.0) return;
    vec3 step = velocities[i].xyz * timeDelta;
    positions[i].xyz += step;
    motion[i] = vec4(step, 0.0);
}
)";

// Moves the vertex all the way to its particle, then adds half of the last step. With a vertex at
// y = 1, a particle at 0.9 and a step of -0.1, the result is 1 - 0.1 - 0.05 = 0.85. The step is
// transformed with w = 0 so that a translation in the matrix does not affect it.
const char* const kDisplace = R"(
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count) return;
    vec4 p = positions[i];
    if (p.w <= 0.0) return;
    vec3 target = (worldInverse * vec4(p.xyz, 1.0)).xyz;
    vec3 m = (worldInverse * vec4(motion[i].xyz, 0.0)).xyz;
    vec4 v = vertices[i];
    v.xyz += (target - v.xyz) * 1.0 + m * 0.5;
    vertices[i] = v;
}
)";

// Joins the shared declarations and one body into a single source; kCommon comes first because the
// version line must lead. Returns 0 when linking fails, which also covers a failed compile, as a
// shader that did not compile cannot be linked.
GLuint Program(const char* body)
{
    const char* sources[] = {kCommon, body};
    const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    glShaderSource(shader, 2, sources, nullptr);
    glCompileShader(shader);
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    // An attached shader is only marked for deletion here and goes away with the program.
    glDeleteShader(shader);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked ? program : 0;
}

// Sets every uniform for whichever program is given. One that a program does not use has location
// -1, and GL ignores a set to that location. The buffers are not passed: they must already be
// bound to points 0 to 5.
void Run(GLuint program, uint32_t count)
{
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glUseProgram(program);
    glUniform1ui(glGetUniformLocation(program, "count"), count);
    glUniform1f(glGetUniformLocation(program, "timeDelta"), kStep);
    glUniform3f(glGetUniformLocation(program, "force"), kForce[0], kForce[1], kForce[2]);
    glUniformMatrix4fv(glGetUniformLocation(program, "worldInverse"), 1, GL_FALSE, identity);
    glDispatchCompute((count + 63) / 64, 1, 1);
    // Lets the next dispatch see what this one wrote; the passes depend on each other's results.
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
}

// Argument 1: the deformer's share of the whole frame; 0: the displacement
// alone.
void BM_PlainGlMeshDeformerFrame(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const bool step = state.range(0) != 0;
    const GLuint programs[4] = {Program(kEmit), Program(kAffect), Program(kIntegrate), Program(kDisplace)};
    for (GLuint p : programs)
        if (!p)
        {
            state.SkipWithError("programs not linked");
            return;
        }
    const std::vector<float> grid = GridVertices();
    // 100,000 rounds up to 1,563 groups of 64, or 100,032 slots. The particle buffers have this
    // size, while the mesh and vertex buffers hold exactly 100,000 entries.
    const uint32_t slots = (kVertices + 63) / 64 * 64;
    const GLsizeiptr vertexBytes = GLsizeiptr(kVertices) * 16;
    const GLsizeiptr slotBytes = GLsizeiptr(slots) * 16;
    const GLuint base = Bench::StorageBuffer(vertexBytes, grid.data());
    // The array index is the binding number in kCommon: mesh, positions, emission, velocities,
    // motion, vertices. Reordering one without the other would feed shaders the wrong buffer.
    GLuint buffers[6] = {Bench::StorageBuffer(vertexBytes), Bench::StorageBuffer(slotBytes),
                         Bench::StorageBuffer(slotBytes),   Bench::StorageBuffer(slotBytes),
                         Bench::StorageBuffer(slotBytes),   Bench::StorageBuffer(vertexBytes)};
    for (GLuint i = 0; i < 6; ++i)
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, i, buffers[i]);
    auto frame = [&](bool runStep) {
        glCopyNamedBufferSubData(base, buffers[5], 0, 0, vertexBytes);
        if (runStep)
        {
            // The affector and integration run before the emission, so a particle emitted in this
            // frame first moves in the next. They may cover all slots because they touch only
            // particle buffers; the emission reads the mesh and must stop at kVertices.
            Run(programs[1], slots);
            Run(programs[2], slots);
            Run(programs[0], kVertices);
        }
        // The emitter's copy of the vertices, then the displacement.
        glCopyNamedBufferSubData(buffers[5], buffers[0], 0, 0, vertexBytes);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        Run(programs[3], kVertices);
        float word = 0.0f;
        glGetNamedBufferSubData(buffers[5], 0, 4, &word);
        benchmark::DoNotOptimize(word);
    };
    for (int i = 0; i < 4; ++i)
        frame(true);
    // With argument 0 only the copies and the displacement are timed, over the particle state the
    // stepped warm-up left behind.
    for (auto _ : state)
        frame(step);
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
    for (GLuint p : programs)
        glDeleteProgram(p);
    glDeleteBuffers(6, buffers);
    glDeleteBuffers(1, &base);
}
BENCHMARK(BM_PlainGlMeshDeformerFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
