// One particle system of 1,048,576 particles, one frame per iteration: the
// system's step (integration, a force affector of this benchmark's own,
// respawn list, emission by one primitive emitter on a sphere, shading) and
// the sorted point renderer's draw (render records, culling, bucketing by
// distance, the sorted sprites) into a 256 x 256 target; beside a plain GL
// program running the same compute and draw passes on buffers of the same
// sizes: integration with motion smoothing, the emitter's list of its live
// particles, emission, shading, 52-byte records of the listed particles,
// cull, cell sort and textured sprites. Each iteration ends by reading one word of the target back, so the
// time includes the GPU's work; no particle data is read back. Counters:
// the GPU bytes each particle holds (system buffers and the renderer's
// scratch), and the cache entries made after the second frame.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <utility>

#include "BenchRenderDevice.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Particles/Renderers/ParticleGPUSortedPointRenderNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace {

using namespace Halvenmark;

// Shared by both programs. At 64 threads a group, as in the peer, it makes 16,384 compute groups,
// which fit in one row of a dispatch.
constexpr uint32_t kCapacity = 1u << 20;
constexpr uint32_t kTargetSize = 256;
constexpr float kStep = 1.0f / 60.0f;
// The peer's force program has the same pull written as a number in its source, so a change here
// has to be made there too.
constexpr float kGravity = -9.8f;

// The semantics after the colons are the names ApplyForces binds by, so the two change together.
// Threads past NumParticles return, because whole groups are dispatched, and so do dead slots,
// whose life in w is zero or less. The pull is added to what the affector buffer already holds, so
// it doesn't wipe out another affector's share.
const char kForceEffect[] = R"(
#include "ParticleShaderStructures.h"
StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER;
float3 Force : FORCE;
float TimeDelta : TIMEDELTA;
uint NumParticles : NUMPARTICLES;
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSApplyForce(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles || PositionLifeBuffer[i].w <= 0.0)
        return;
    RWAffectorVelocityBuffer[i] += float4(Force * TimeDelta, 0.0);
}
technique11 ApplyForce
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSApplyForce())); }
}
)";

// One slot for every ForceAffector: the constructor takes the effect through it and the destructor
// drops it through the same one, so the two calls have to stay paired.
Fwd::BaseShader* g_forceEffect = nullptr;

// A constant pull on every live particle, in the first affector pass.
class ForceAffector : public Fwd::ParticleGPUAffectorNode
{
public:
    ForceAffector()
    {
        m_effect = Fwd::TakeSharedComputeEffect(g_forceEffect, "BenchForceAffector", kForceEffect, nullptr);
    }
    ~ForceAffector() override { Fwd::DropSharedComputeEffect(m_effect, g_forceEffect); }

    // Adds the pull to the affector velocities. Without a usable technique it returns quietly, and
    // the frame goes on without the force.
    void ApplyForces(Fwd::RenderContext& ctx, Fwd::ParticleBufferSet& buffers) override
    {
        Fwd::BaseShader* shader = m_effect.Get();
        D3D11::ShaderTechnique* technique = shader ? shader->GetTechniqueByName("ApplyForce") : nullptr;
        if (!technique || !shader->SetTechnique(technique))
            return;
        if (D3D11::ShaderParam* force = shader->GetParamBySemantic("FORCE"))
            force->Set(Core::Vector3(0.0f, kGravity, 0.0f));
        shader->SetFloatParam("TIMEDELTA", buffers.m_timeStep);
        Fwd::SetUint(*shader, "NUMPARTICLES", buffers.m_capacity);
        Fwd::SetReadable(*shader, "POSITIONLIFEBUFFER", buffers.m_positionLife);
        Fwd::SetWritable(*shader, "RWAFFECTORVELOCITYBUFFER", buffers.m_affectorVelocity);
        const Fwd::ShaderStructures::ParticleDispatch groups =
            Fwd::ShaderStructures::ParticleDispatchFor(buffers.m_capacity);
        // The groups cover the whole capacity, dead slots included. Their width in x is handed to
        // the shader before the dispatch, as its thread numbering has to agree with the groups
        // sent.
        Fwd::SetUint(*shader, "DISPATCHGROUPCOUNT", groups.x);
        shader->Dispatch(ctx, groups.x, groups.y, groups.z);
        // Takes the writable binding off again, so the shared effect doesn't keep this system's
        // buffer after the call.
        Fwd::SetWritable(*shader, "RWAFFECTORVELOCITYBUFFER", nullptr);
    }

private:
    Core::Ref<Fwd::BaseShader> m_effect;
};

// Makes the CPU wait for the work on source: one texel is copied to staging, and mapping that for
// reading can't finish until the copy and the draws before it have. The value itself is not looked
// at.
void WaitForGpu(Platform::Gpu::Resource* source, Platform::Gpu::Resource* staging)
{
    Platform::Gpu::DeviceContext* context = Bench::SharedRenderDevice().context.Get();
    Platform::Gpu::Box box;
    box.right = 1;
    box.bottom = 1;
    context->CopySubresourceRegion(staging, 0, 0, 0, 0, source, 0, &box);
    Platform::Gpu::MappedSubresource mapped;
    if (context->Map(staging, 0, Platform::Gpu::MapType::Read, 0, &mapped) >= 0)
        context->Unmap(staging, 0);
}

uint64_t BufferBytes(const D3D11::StructuredBuffer* buffer)
{
    // Widened to 64 bits before the product, so large buffers don't overflow it: 1,048,576
    // elements of 52 bytes are 54,525,952. A null buffer counts as 0.
    return buffer ? uint64_t(buffer->m_elementCount) * buffer->m_elementSize : 0;
}

// The cache's structured buffers of at least a capacity of elements: the
// system's buffers and the renderer's per-particle scratch.
uint64_t PerParticleCacheBytes(const D3D11::RenderTargetCache& cache)
{
    uint64_t bytes = 0;
    for (int32_t i = 0; i < cache.m_structuredBuffers.GetCount(); ++i)
    {
        const auto* buffer = static_cast<const D3D11::StructuredBuffer*>(cache.m_structuredBuffers[i]->resource);
        if (buffer && buffer->m_elementCount >= kCapacity)
            bytes += BufferBytes(buffer);
    }
    return bytes;
}

void BM_SortedPointSystemFrame(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    D3D11::RenderTarget* frameTarget = cache.GetRenderTarget(kTargetSize, kTargetSize,
                                                             Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    Core::Ref<Platform::Gpu::Texture2D> staging;
    {
        Platform::Gpu::Texture2DDesc desc = frameTarget->m_texture->m_desc;
        desc.width = 1;
        desc.height = 1;
        // Staging use with read access is what lets the CPU map the texture, and such a texture
        // takes no bind flags.
        desc.usage = Platform::Gpu::Usage::Staging;
        desc.bindFlags = 0;
        desc.cpuAccessFlags = Platform::Gpu::CpuAccess::Read;
        desc.mipLevels = 1;
        setup.device->CreateTexture2D(desc, nullptr, &staging);
    }
    if (!frameTarget || !staging)
        return state.SkipWithError("target not made");

    Fwd::RenderManager manager;
    Fwd::ParticleGPUNode root;
    Fwd::ParticleGPUPrimitiveEmitterNode emitter;
    ForceAffector force;
    Fwd::ParticleGPUSortedPointRenderNode renderer;
    // The clock moves on through the whole run, so the nodes are given a very late end.
    for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(&root),
                                       static_cast<Scenegraph::BaseNode*>(&emitter),
                                       static_cast<Scenegraph::BaseNode*>(&force),
                                       static_cast<Scenegraph::BaseNode*>(&renderer)})
        node->SetEndTime(100000000);
    // Every slot alive: lives of 2 s, the whole capacity at most, emitted
    // as fast as slots free up.
    emitter.m_maxParticleCount.m_value = float(kCapacity);
    emitter.m_emissionRate.m_value = float(kCapacity);
    emitter.m_life.m_value = 2.0f;
    renderer.m_particleSize.m_value = 0.5f;
    // The force sits under the system itself, the renderer under the emitter whose particles it
    // draws. Paths and jobs are made after the tree is complete, as they are built from it.
    root.AddChild(&emitter);
    root.AddChild(&force);
    emitter.AddChild(&renderer);
    root.BuildTransformPaths(nullptr);
    root.CreateRenderJobs(kCapacity);

    Fwd::RenderContext ctx;
    ctx.m_renderManager = &manager;
    ctx.m_outputWidth = kTargetSize;
    ctx.m_outputHeight = kTargetSize;
    // Moves the unit sphere to z 4 to 6; the scaling then gives depths of 0.2 to 0.3 and puts x
    // and y within half of the target. The peer sets the same two matrices, so a change belongs in
    // both.
    ctx.m_view.SetTranslation(0.0f, 0.0f, 5.0f);
    ctx.m_projection.SetScaling(0.5f, 0.5f, 0.05f);
    ctx.UpdateViewProjection();
    ctx.m_timeStep = kStep;
    float time = 1.0f;
    // One whole frame. The system's step is among the pre-render operations that submitting
    // queued, so these run before the draw, and the post-render ones follow it. The wait comes
    // last, so that all of it is in the time.
    auto frame = [&]() {
        ctx.m_time = time;
        ctx.m_sceneTime = time;
        time += kStep;
        manager.ResetFrame();
        root.SubmitRenderJobs(ctx, &manager);
        manager.RenderPreRenderOperations(ctx);
        frameTarget->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        // The sprites are drawn only if the target could be pushed, and it is popped only then,
        // which keeps the stack balanced.
        if (setup.renderDevice->m_renderTargetStack.Push(&frameTarget, 1, nullptr, false))
        {
            renderer.Render(ctx, 1);
            setup.renderDevice->m_renderTargetStack.Pop();
        }
        manager.RenderPostRenderOperations(ctx);
        WaitForGpu(frameTarget->m_texture->m_texture.Get(), staging.Get());
    };
    frame();
    frame();
    const int32_t poolAfterSecondFrame = cache.m_structuredBuffers.GetCount();
    for (auto _ : state)
        frame();
    // The sum covers the buffers named here, which the system holds; a lease with no buffer adds
    // nothing. A buffer of 16-byte elements at full capacity adds 16 to the bytes per particle.
    const Fwd::ParticleBufferSet& set = root.m_preRenderJob->m_buffers;
    uint64_t system = 0;
    for (const D3D11::StructuredBufferLease* buffer :
         {&set.m_positionLife, &set.m_previousPositionLife, &set.m_velocityTime, &set.m_previousVelocityTime,
          &set.m_colour, &set.m_property, &set.m_spare, &set.m_shadedColour, &set.m_displacement, &set.m_motion,
          &set.m_normal, &set.m_emissionPosition, &set.m_weight, &set.m_emitterParticleIndex})
        system += BufferBytes(buffer->Get());
    state.counters["system_bytes_per_particle"] = double(system) / kCapacity;
    // A wider figure than the one above: it takes in every structured buffer of the cache that is
    // large enough, whoever holds it.
    state.counters["gpu_bytes_per_particle"] = double(PerParticleCacheBytes(cache)) / kCapacity;
    state.counters["buffers_made_after_frame2"] = cache.m_structuredBuffers.GetCount() - poolAfterSecondFrame;
    // Every frame counts the full capacity, so the rate is in slots a second, live or not.
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
    // The nodes are local objects, so the tree is taken apart before they are destroyed.
    emitter.RemoveChild(&renderer);
    root.RemoveChild(&emitter);
    root.RemoveChild(&force);
    cache.UnlockRenderTarget(frameTarget);
}
BENCHMARK(BM_SortedPointSystemFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

// The render record of both programs: position, size, colour, normal and
// rotation, view motion and circle of confusion, sprite-sheet frame and the
// particle's slot, in 13 words (52 bytes) after the list's 4-word header.
#define PEER_RECORD_LAYOUT                                                                                             \
    "layout(std430, binding = 5) buffer Records { uint recordCount; uint maxDistance; uint pad0; uint pad1; "          \
    "uint records[]; };\n"                                                                                             \
    "const uint kRecordWords = 13u;\n"                                                                                 \
    "vec3 RecordCentre(uint at) { return uintBitsToFloat(uvec3(records[at], records[at + 1u], records[at + 2u])); }\n"

// Integration with the affector velocities and the motion smoothing, the
// dead slots appended to the respawn list, the live ones counted for the
// emitter's list.
const char* const kIntegrateSource = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) buffer Velocities { vec4 velocities[]; };
layout(std430, binding = 2) buffer Affector { vec4 affector[]; };
layout(std430, binding = 3) buffer Respawn { uint respawnCount; uint respawn[]; };
layout(std430, binding = 11) buffer Motion { vec4 motion[]; };
layout(std430, binding = 12) buffer EmitterCounts { uint liveCount; uint listedCount; };
layout(location = 0) uniform float dt;
void main()
{
    uint i = gl_GlobalInvocationID.y * 65535u * 64u + gl_GlobalInvocationID.x;
    if (i >= positions.length())
        return;
    vec4 p = positions[i];
    vec4 v = velocities[i];
    vec4 m = motion[i];
    if (p.w > 0.0)
    {
        vec3 previous = p.xyz;
        v.xyz = (v.xyz + affector[i].xyz) * (1.0 - dt * 0.1);
        p.xyz += v.xyz * dt;
        p.w -= dt;
        vec3 delta = p.xyz - previous;
        vec3 smoothed = delta + 0.4 * (m.xyz - delta);
        m = vec4(smoothed, m.w + length(smoothed * dt));
    }
    affector[i] = vec4(0.0);
    positions[i] = p;
    velocities[i] = v;
    if (p.w <= 0.0)
    {
        motion[i] = vec4(0.0);
        respawn[atomicAdd(respawnCount, 1u)] = i;
    }
    else
    {
        motion[i] = m;
        atomicAdd(liveCount, 1u);
    }
}
)";

// The emitter's list of its live particles, which the one-emitter record
// pass walks.
const char* const kListSource = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Positions { vec4 positions[]; };
layout(std430, binding = 12) buffer EmitterCounts { uint liveCount; uint listedCount; };
layout(std430, binding = 13) buffer EmitterList { uint listed[]; };
void main()
{
    uint i = gl_GlobalInvocationID.y * 65535u * 64u + gl_GlobalInvocationID.x;
    if (i >= positions.length() || positions[i].w <= 0.0)
        return;
    listed[atomicAdd(listedCount, 1u)] = i;
}
)";

// Runs before integration, which adds the affector velocity and then zeroes it, so the pull of a
// frame is used once. Threads are numbered by rows of 65535 groups of 64; numbers past the last
// slot and dead particles return.
const char* const kForceSource = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Positions { vec4 positions[]; };
layout(std430, binding = 2) buffer Affector { vec4 affector[]; };
layout(location = 0) uniform float dt;
void main()
{
    uint i = gl_GlobalInvocationID.y * 65535u * 64u + gl_GlobalInvocationID.x;
    if (i >= positions.length() || positions[i].w <= 0.0)
        return;
    affector[i].y += -9.8 * dt;
}
)";

// One new particle on the unit sphere per listed slot.
const char* const kEmitSource = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) buffer Velocities { vec4 velocities[]; };
layout(std430, binding = 3) readonly buffer Respawn { uint respawnCount; uint respawn[]; };
layout(std430, binding = 4) buffer Colours { uvec2 colours[]; };
layout(std430, binding = 15) buffer Normals { uvec2 normals[]; };
layout(location = 0) uniform uint seed;
uint hash(uint n) { n = (n << 13u) ^ n; return (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7fffffffu; }
float unit(uint n) { return float(hash(n)) * (1.0 / 2147483647.0); }
void main()
{
    uint k = gl_GlobalInvocationID.y * 65535u * 64u + gl_GlobalInvocationID.x;
    if (k >= respawnCount)
        return;
    uint i = respawn[k];
    float z = unit(seed + k * 3u) * 2.0 - 1.0;
    float a = unit(seed + k * 3u + 1u) * 6.2831853;
    float r = sqrt(max(1.0 - z * z, 0.0));
    float life = 2.0 * (0.1 + 0.9 * unit(seed + k * 3u + 2u));
    positions[i] = vec4(r * cos(a), r * sin(a), z, life);
    velocities[i] = vec4(0.0, 0.0, 0.0, life);
    colours[i] = uvec2(packHalf2x16(vec2(1.0, 1.0)), packHalf2x16(vec2(1.0, 1.0)));
    normals[i] = uvec2(packHalf2x16(vec2(0.0, 1.0)), packHalf2x16(vec2(0.0, 1.0)));
}
)";

// The shaded colour of every slot: the colour faded in over the first tenth
// of the life and out over the last.
const char* const kShadeSource = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) readonly buffer Velocities { vec4 velocities[]; };
layout(std430, binding = 4) readonly buffer Colours { uvec2 colours[]; };
layout(std430, binding = 14) buffer Shaded { uvec2 shaded[]; };
void main()
{
    uint i = gl_GlobalInvocationID.y * 65535u * 64u + gl_GlobalInvocationID.x;
    if (i >= positions.length())
        return;
    float total = velocities[i].w;
    float t = 1.0 - clamp(total > 0.0 ? positions[i].w / total : 0.0, 0.0, 1.0);
    float f = t < 0.1 ? t / 0.1 : t > 0.9 ? 1.0 - (t - 0.9) / 0.1 : 1.0;
    f = clamp(f, 0.0, 1.0);
    f = f * f * (3.0 - 2.0 * f);
    vec2 rb = unpackHalf2x16(colours[i].x);
    vec2 ga = unpackHalf2x16(colours[i].y);
    shaded[i] = uvec2(packHalf2x16(rb), packHalf2x16(vec2(ga.x, ga.y * f)));
}
)";

// Render records of the emitter's listed particles and the farthest
// distance.
const char* const kGenerateSource = "#version 450\n" PEER_RECORD_LAYOUT R"(
layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) readonly buffer Velocities { vec4 velocities[]; };
layout(std430, binding = 11) readonly buffer Motion { vec4 motion[]; };
layout(std430, binding = 12) readonly buffer EmitterCounts { uint liveCount; uint listedCount; };
layout(std430, binding = 13) readonly buffer EmitterList { uint listed[]; };
layout(std430, binding = 14) readonly buffer Shaded { uvec2 shaded[]; };
layout(std430, binding = 15) readonly buffer Normals { uvec2 normals[]; };
layout(location = 0) uniform mat4 view;
layout(location = 3) uniform float dt;
void main()
{
    uint k = gl_GlobalInvocationID.y * 65535u * 64u + gl_GlobalInvocationID.x;
    if (k >= listedCount)
        return;
    uint i = listed[k];
    vec4 pl = positions[i];
    float lifespan = velocities[i].w;
    if (!(clamp(lifespan > 0.0 ? pl.w / lifespan : 0.0, 0.0, 1.0) > 0.0))
        return;
    uvec2 colour = shaded[i];
    if (!(unpackHalf2x16(colour.y).y > 0.0))
        return;
    float size = max(unpackHalf2x16(normals[i].y).y * 0.5 * 0.01, 0.0);
    vec3 p = (view * vec4(pl.xyz, 1.0)).xyz;
    vec3 viewMotion = mat3(view) * motion[i].xyz * dt;
    uint slot = atomicAdd(recordCount, 1u);
    uint at = slot * kRecordWords;
    records[at] = floatBitsToUint(p.x);
    records[at + 1u] = floatBitsToUint(p.y);
    records[at + 2u] = floatBitsToUint(p.z);
    records[at + 3u] = packHalf2x16(vec2(size));
    records[at + 4u] = colour.x;
    records[at + 5u] = colour.y;
    records[at + 6u] = normals[i].x;
    records[at + 7u] = packHalf2x16(vec2(unpackHalf2x16(normals[i].y).x, 0.0));
    records[at + 8u] = packHalf2x16(viewMotion.xz);
    records[at + 9u] = packHalf2x16(vec2(viewMotion.y, 0.0));
    records[at + 10u] = packHalf2x16(vec2(1.0, 0.0));
    records[at + 11u] = packHalf2x16(vec2(1.0, 0.0));
    records[at + 12u] = i;
    atomicMax(maxDistance, uint(length(p) * 100.0));
}
)";

const char* const kCullSource = "#version 450\n" PEER_RECORD_LAYOUT R"(
layout(local_size_x = 64) in;
layout(std430, binding = 6) buffer Culled { uint culledCount; uint culled[]; };
layout(std430, binding = 7) buffer Cells { uint cells[]; };
layout(location = 0) uniform mat4 projection;
layout(location = 1) uniform uint numCells;
void main()
{
    uint k = gl_GlobalInvocationID.y * 65535u * 64u + gl_GlobalInvocationID.x;
    if (k >= recordCount)
        return;
    uint at = k * kRecordWords;
    vec3 centre = RecordCentre(at);
    vec4 clip = projection * vec4(centre, 1.0);
    float e = unpackHalf2x16(records[at + 3u]).x * clip.w;
    if (clip.x + e < -clip.w || clip.x - e > clip.w || clip.y + e < -clip.w || clip.y - e > clip.w ||
        clip.z < 0.0 || clip.z > clip.w)
        return;
    culled[atomicAdd(culledCount, 1u)] = k;
    float t = max(1.0 - length(centre) / ((float(maxDistance) + 1.0) * 0.01 + 0.2), 0.0);
    atomicAdd(cells[min(uint(t * float(numCells)), numCells - 1u)], 1u);
}
)";
// An inclusive scan of the cells: 1024 threads, each over its share.
const char* const kScanSource = R"(#version 450
layout(local_size_x = 1024) in;
layout(std430, binding = 7) buffer Cells { uint cells[]; };
layout(location = 1) uniform uint numCells;
shared uint sums[1024];
void main()
{
    uint t = gl_LocalInvocationID.x;
    uint share = numCells / 1024u;
    uint sum = 0u;
    for (uint k = 0u; k < share; ++k)
        sum += cells[t * share + k];
    sums[t] = sum;
    barrier();
    uint running = 0u;
    for (uint j = 0u; j < t; ++j)
        running += sums[j];
    for (uint k = 0u; k < share; ++k)
    {
        running += cells[t * share + k];
        cells[t * share + k] = running;
    }
}
)";

// Gives each survivor its place in the sorted list. The cells now hold running sums, so a cell
// starts where the one before ends: counts 2, 0, 3 become 2, 2, 5, and the third cell fills places
// 2 to 4. The cell must be worked out exactly as in the cull program, or a cell would get more
// entries than it has room for. Within a cell the order is whatever the threads make it.
const char* const kAssignSource = "#version 450\n" PEER_RECORD_LAYOUT R"(
layout(local_size_x = 64) in;
layout(std430, binding = 6) readonly buffer Culled { uint culledCount; uint culled[]; };
layout(std430, binding = 7) readonly buffer Cells { uint cells[]; };
layout(std430, binding = 8) buffer Counter { uint counter[]; };
layout(std430, binding = 9) buffer Sorted { uint sorted[]; };
layout(location = 1) uniform uint numCells;
void main()
{
    uint k = gl_GlobalInvocationID.y * 65535u * 64u + gl_GlobalInvocationID.x;
    if (k >= culledCount)
        return;
    uint r = culled[k];
    uint at = r * kRecordWords;
    vec3 centre = RecordCentre(at);
    float t = max(1.0 - length(centre) / ((float(maxDistance) + 1.0) * 0.01 + 0.2), 0.0);
    uint cell = min(uint(t * float(numCells)), numCells - 1u);
    uint start = cell == 0u ? 0u : cells[cell - 1u];
    sorted[start + atomicAdd(counter[cell], 1u)] = r;
}
)";

// The indirect arguments of the next passes from the counts on the GPU.
const char* const kArgumentsSource = R"(#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 3) readonly buffer Respawn { uint respawnCount; uint respawn[]; };
layout(std430, binding = 5) readonly buffer Records { uint recordCount; uint maxDistance; uint pad0; uint pad1; uint records[]; };
layout(std430, binding = 6) readonly buffer Culled { uint culledCount; uint culled[]; };
layout(std430, binding = 10) buffer Arguments { uint arguments[16]; };
layout(location = 2) uniform uint which;
uvec3 fold(uint n)
{
    uint groups = (n + 63u) / 64u;
    uint rows = 1u;
    while (groups > 65535u) { groups = (groups + 1u) / 2u; rows *= 2u; }
    return uvec3(groups, rows, 1u);
}
void main()
{
    uint n = which == 0u ? respawnCount : which == 1u ? recordCount : culledCount;
    uvec3 g = fold(n);
    arguments[which * 4u] = g.x;
    arguments[which * 4u + 1u] = g.y;
    arguments[which * 4u + 2u] = g.z;
    if (which == 2u)
    {
        arguments[12] = culledCount * 6u;
        arguments[13] = 1u;
        arguments[14] = 0u;
        arguments[15] = 0u;
    }
}
)";

// The sprite: the record's corner, colour and frame coordinates; the
// sprite texture times the colour.
const char* const kSpriteVertexSource = "#version 450\n" PEER_RECORD_LAYOUT R"(
layout(std430, binding = 9) readonly buffer Sorted { uint sorted[]; };
layout(location = 0) uniform mat4 projection;
layout(location = 0) out vec4 colour;
layout(location = 1) out vec2 uv;
const vec2 corners[6] = vec2[](vec2(-1, -1), vec2(-1, 1), vec2(1, -1), vec2(1, -1), vec2(-1, 1), vec2(1, 1));
void main()
{
    uint at = sorted[gl_VertexID / 6] * kRecordWords;
    vec2 corner = corners[gl_VertexID % 6];
    vec3 centre = RecordCentre(at);
    vec2 extent = unpackHalf2x16(records[at + 3u]);
    vec2 rb = unpackHalf2x16(records[at + 4u]);
    vec2 ga = unpackHalf2x16(records[at + 5u]);
    colour = vec4(rb.x, ga.x, rb.y, ga.y);
    vec2 scale = vec2(unpackHalf2x16(records[at + 10u]).x, unpackHalf2x16(records[at + 11u]).x);
    vec2 bias = vec2(unpackHalf2x16(records[at + 10u]).y, unpackHalf2x16(records[at + 11u]).y);
    uv = (corner * vec2(0.5, -0.5) + 0.5) * scale + bias;
    gl_Position = projection * vec4(centre + vec3(corner * extent, 0.0), 1.0);
}
)";

const char* const kSpritePixelSource = R"(#version 450
layout(location = 0) in vec4 colour;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec4 target;
layout(binding = 0) uniform sampler2D sprite;
void main() { target = texture(sprite, uv) * colour; }
)";

// Compile results aren't asked for: a stage that failed to compile makes the link fail, and that
// gives 0.
GLuint LinkProgram(std::initializer_list<std::pair<GLenum, const char*>> stages)
{
    const GLuint program = glCreateProgram();
    for (const auto& [type, source] : stages)
    {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked ? program : 0;
}

// Storage made without data has undefined contents, so it is zeroed here. For the positions this
// means a life of 0, a dead slot, which is how the first frame finds everything to emit.
GLuint Storage(GLsizeiptr bytes)
{
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferStorage(buffer, bytes, nullptr, GL_DYNAMIC_STORAGE_BIT);
    const uint32_t zero = 0;
    glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    return buffer;
}

// Zeroes from the start of the buffer in whole words, so bytes must be a multiple of 4. Passing 4
// resets a list's count and leaves its entries, which nothing reads past the count.
void ClearWords(GLuint buffer, GLsizeiptr bytes)
{
    const uint32_t zero = 0;
    glClearNamedBufferSubData(buffer, GL_R32UI, 0, bytes, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
}

void BM_PlainGlSortedPointFrame(benchmark::State& state)
{
    // Opened before anything else, as the GL calls below need a current context; it lives until
    // the function returns, after the deletes at the end.
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const GLuint integrate = LinkProgram({{GL_COMPUTE_SHADER, kIntegrateSource}});
    const GLuint forceProgram = LinkProgram({{GL_COMPUTE_SHADER, kForceSource}});
    const GLuint emit = LinkProgram({{GL_COMPUTE_SHADER, kEmitSource}});
    const GLuint list = LinkProgram({{GL_COMPUTE_SHADER, kListSource}});
    const GLuint shade = LinkProgram({{GL_COMPUTE_SHADER, kShadeSource}});
    const GLuint generate = LinkProgram({{GL_COMPUTE_SHADER, kGenerateSource}});
    const GLuint cull = LinkProgram({{GL_COMPUTE_SHADER, kCullSource}});
    const GLuint scan = LinkProgram({{GL_COMPUTE_SHADER, kScanSource}});
    const GLuint assign = LinkProgram({{GL_COMPUTE_SHADER, kAssignSource}});
    const GLuint argumentsProgram = LinkProgram({{GL_COMPUTE_SHADER, kArgumentsSource}});
    const GLuint sprites = LinkProgram({{GL_VERTEX_SHADER, kSpriteVertexSource}, {GL_FRAGMENT_SHADER, kSpritePixelSource}});
    if (!integrate || !forceProgram || !emit || !list || !shade || !generate || !cull || !scan || !assign ||
        !argumentsProgram || !sprites)
        return state.SkipWithError("programs not linked");

    // Taken from the renderer's own function at the same capacity. The scan gives each of its 1024
    // threads numCells / 1024 cells, so the count has to be a multiple of 1024: 4096 cells would
    // be 4 a thread.
    const uint32_t numCells = Fwd::ParticleGPUSortedPointRenderNode::SortCellCount(kCapacity);
    const GLsizeiptr n = kCapacity;
    // The place in this array is the binding number in the shader sources, so an entry can't be
    // moved alone. Lists that carry a count have 16 bytes more for it; a record is 13 words, hence
    // the 52 bytes.
    const GLuint buffers[] = {
        Storage(n * 16),           // 0 positions
        Storage(n * 16),           // 1 velocities
        Storage(n * 16),           // 2 affector velocities
        Storage(16 + n * 4),       // 3 respawn list
        Storage(n * 8),            // 4 colours
        Storage(16 + n * 52),      // 5 records
        Storage(16 + n * 4),       // 6 culled
        Storage(numCells * 4),     // 7 cells
        Storage(numCells * 4),     // 8 cell counter
        Storage(n * 4),            // 9 sorted
        Storage(16 * 4),           // 10 arguments
        Storage(n * 16),           // 11 motion
        Storage(16),               // 12 the emitter's live and listed counts
        Storage(n * 4),            // 13 the emitter's list
        Storage(n * 8),            // 14 shaded colours
        Storage(n * 8),            // 15 normals
    };
    // Storage bindings belong to the context and not to a program, so binding once serves every
    // pass.
    for (GLuint i = 0; i < std::size(buffers); ++i)
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, i, buffers[i]);
    GLuint target = 0, framebuffer = 0, vertexArray = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &target);
    glTextureStorage2D(target, 1, GL_RGBA8, kTargetSize, kTargetSize);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, target, 0);
    // No vertex attributes are used, since the vertex shader reads the records itself, but a core
    // context won't draw without a vertex array bound.
    glCreateVertexArrays(1, &vertexArray);
    // The sprite texture: one white texel, as the renderer's default.
    GLuint sprite = 0, sampler = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &sprite);
    glTextureStorage2D(sprite, 1, GL_RGBA8, 1, 1);
    const uint32_t white = 0xFFFFFFFFu;
    glTextureSubImage2D(sprite, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &white);
    glCreateSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    Core::Matrix view;
    view.SetTranslation(0.0f, 0.0f, 5.0f);
    Core::Matrix projection;
    projection.SetScaling(0.5f, 0.5f, 0.05f);
    // Row-vector matrices are column-major to GL as they stand.
    const float* viewWords = &view.m[0][0];
    const float* projectionWords = &projection.m[0][0];
    // Groups of 64, rounded up: 1,048,576 particles make 16,384. A row is capped at 65535 groups,
    // the limit GL guarantees, and the programs number their threads by such full rows. The row
    // count worked out at each dispatch is (1048576 + 4194239) / 4194240 = 1 here.
    const uint32_t direct1[3] = {(kCapacity + 63) / 64 > 65535 ? 65535u : (kCapacity + 63) / 64, 1, 1};
    uint32_t seed = 0;

    // The first bit lets the next pass see what this one stored; the second does the same for
    // indirect arguments, which are fetched as commands and not as storage.
    auto barrier = [] { glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT); };
    // Fills one set of four words from a count on the GPU: set 0 from the respawn count, 1 from
    // the records, 2 from the culled ones, at bytes 0, 16 and 32. A count of 100 gives (100 + 63)
    // / 64 = 2 groups. Set 2 also writes the draw's arguments at byte 48, six vertices a sprite.
    // Each call must come after its count is final and before the pass that uses it.
    auto arguments = [&](uint32_t which) {
        glUseProgram(argumentsProgram);
        glUniform1ui(2, which);
        glDispatchCompute(1, 1, 1);
        barrier();
    };
    auto frame = [&]() {
        // Just the count in the first word is reset, as integration appends from it; the old
        // entries may stay, being overwritten up to the new count.
        ClearWords(buffers[3], 4);
        ClearWords(buffers[12], 8);
        glUseProgram(forceProgram);
        glUniform1f(0, kStep);
        glDispatchCompute(direct1[0], (kCapacity + 64u * 65535u - 1) / (64u * 65535u), 1);
        barrier();
        // Velocity is changed first, then the position by the new velocity, with a damping of 1 -
        // 0.1 / 60 a step. The motion keeps 0.4 of its old value and takes 0.6 of the new move.
        // Slots whose life has run out are appended to the respawn list, so the emission below has
        // to wait for this pass.
        glUseProgram(integrate);
        glUniform1f(0, kStep);
        glDispatchCompute(direct1[0], (kCapacity + 64u * 65535u - 1) / (64u * 65535u), 1);
        barrier();
        // Taken after the deaths and before the births of this frame: a particle emitted now is
        // first listed, and so first drawn, in the next frame.
        glUseProgram(list);
        glDispatchCompute(direct1[0], (kCapacity + 64u * 65535u - 1) / (64u * 65535u), 1);
        barrier();
        arguments(0);
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, buffers[10]);
        glUseProgram(emit);
        // A new seed each frame, or the same place in the list would get the same position and
        // life again. Overflow just wraps, as the type is unsigned. Lives come out between 0.2 and
        // 2 seconds, so the deaths spread out.
        glUniform1ui(0, seed += 7919u);
        glDispatchComputeIndirect(0);
        barrier();
        // After the emission, so that new slots are shaded from their own colour and life. Alpha
        // is eased at both ends: at 5% of the life f is 0.5 and stays 0.5, at 2.5% it is 0.25 and
        // becomes 0.15625.
        glUseProgram(shade);
        glDispatchCompute(direct1[0], (kCapacity + 64u * 65535u - 1) / (64u * 65535u), 1);
        barrier();
        // Zeroes the whole header, the farthest distance with the count: it is raised by
        // atomicMax, so an old value would stay.
        ClearWords(buffers[5], 16);
        // Writes a record for each listed particle that still has life and some alpha. The size
        // stored is 1 * 0.5 * 0.01 = 0.005, so a sprite is 0.01 wide in view space, about 0.64 of
        // a pixel in the 256-pixel target.
        glUseProgram(generate);
        glUniformMatrix4fv(0, 1, GL_FALSE, viewWords);
        glUniform1f(3, kStep);
        glDispatchCompute(direct1[0], (kCapacity + 64u * 65535u - 1) / (64u * 65535u), 1);
        barrier();
        arguments(1);
        ClearWords(buffers[6], 4);
        // The cells still hold the running sums of the last frame and have to be zero before the
        // cull counts into them.
        ClearWords(buffers[7], GLsizeiptr(numCells) * 4);
        glUseProgram(cull);
        glUniformMatrix4fv(0, 1, GL_FALSE, projectionWords);
        glUniform1ui(1, numCells);
        // Byte 16 is argument set 1, made from the record count, so the cull runs over the records
        // and not over the whole capacity.
        glDispatchComputeIndirect(16);
        barrier();
        arguments(2);
        glUseProgram(scan);
        glUniform1ui(1, numCells);
        // One group is the whole scan: its 1024 threads each add up a share, wait for each other,
        // then turn their share into running sums.
        glDispatchCompute(1, 1, 1);
        barrier();
        // Holds the places already given out in each cell, so it restarts with every sort.
        ClearWords(buffers[8], GLsizeiptr(numCells) * 4);
        glUseProgram(assign);
        glUniform1ui(1, numCells);
        glDispatchComputeIndirect(32);
        barrier();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kTargetSize, kTargetSize);
        const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, clear);
        glEnable(GL_BLEND);
        // Colour is blended over what is there by the sprite's alpha, so the result depends on the
        // order; low cells hold the far sprites and are drawn first. The target's alpha is scaled
        // by 1 - alpha: from 1, a sprite of 0.25 leaves 0.75.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(sprites);
        glUniformMatrix4fv(0, 1, GL_FALSE, projectionWords);
        glBindVertexArray(vertexArray);
        glBindTextureUnit(0, sprite);
        glBindSampler(0, sampler);
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, buffers[10]);
        // Byte 48 is word 12, where the draw's four words start, so the sprite count never passes
        // through the CPU.
        glDrawArraysIndirect(GL_TRIANGLES, reinterpret_cast<const void*>(48));
        uint8_t pixel[4];
        // Reading a pixel back makes the CPU wait for the draw and the passes it depends on, which
        // ends the timed work as WaitForGpu does for the engine.
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    };
    // Every slot dead at first: the first frames fill the system.
    frame();
    // The first frame finds no live particles to list and draws nothing; this one is the first to
    // draw, and both stay outside the timing.
    frame();
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);
    glDeleteTextures(1, &sprite);
    glDeleteSamplers(1, &sampler);
    glDeleteBuffers(GLsizei(std::size(buffers)), buffers);
    for (GLuint program :
         {integrate, forceProgram, emit, list, shade, generate, cull, scan, assign, argumentsProgram, sprites})
        glDeleteProgram(program);
}
BENCHMARK(BM_PlainGlSortedPointFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

