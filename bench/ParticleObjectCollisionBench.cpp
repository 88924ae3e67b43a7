// The object collision affector with 1,048,576 live particles against one
// object of 100,000 triangles (the particle benchmarks' waved grid) per
// frame: the collision pass over an octree kept from the first pass, and
// the same pass with the octree rebuilt every frame ("Dynamic Collision
// Objects" on). Every particle steps 0.3 down from above the surface to
// below or near it. Beside each, a plain GL program makes the same passes
// with the same compiled stages and constants, the resources bound by hand
// to objects made once. Each iteration ends by reading one word back, so
// the time includes the GPU's work. Counter: the share of sampled
// particles the pass moved, which both halves must agree on.
// The plain half's octree is the build's own passes made by hand
// (PlainGlTriangleOctree.h), without the compaction, as the affector builds.
// Figures (llvmpipe, Release, 3 repetitions, medians, halves run apart on
// a shared machine, so load swings between them): kept octree 217 ms engine,
// 417 ms plain; rebuilt 690 ms engine, 1,101 ms plain; moved share 1 on both.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "DirectGl.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/Particles/Affectors/ParticleGPUObjectCollisionAffectorNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "ParticleBenchScenes.h"
#include "PlainGlTriangleOctree.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Scenegraph/Graph/Node.h"

namespace {

using namespace Halvenmark;
using Bench::SnapshotBlocks;
using Bench::WaitForGpu;
using Platform::Effects::CompiledEffect;
using Platform::Effects::CompiledShader;
using Platform::Effects::StageKind;
using Platform::Gpu::BindingKind;

// At 16 bytes a particle each per-particle buffer takes 16 MiB, and the dispatch comes to 16,384
// groups of 64.
constexpr uint32_t kCapacity = 1u << 20;
constexpr float kTimeStep = 1.0f / 60.0f;
// Larger than the greatest starting height of 0.25, so every current position lies below the
// surface at its x and y, by 0.05 to 0.25.
constexpr float kDrop = 0.3f;
// The sample is the first 4,096 particles of the buffer, 64 KiB to read back. Positions are
// scattered by index, so this prefix is spread over the whole grid.
constexpr uint32_t kSampled = 4096;

// Previous positions over the grid's extent (25 x 20) from 0.05 to 0.25
// above the surface; the current ones kDrop lower.
void Particles(std::vector<float>& previous, std::vector<float>& current)
{
    previous.assign(size_t(kCapacity) * 4, 0.0f);
    current.assign(size_t(kCapacity) * 4, 0.0f);
    for (uint32_t i = 0; i < kCapacity; ++i)
    {
        // Positions depend on the index alone, so a later call gives the same particles again.
        // MovedShare relies on this to know where each one was put.
        const float x = Fwd::ShaderStructures::NormalisedRand(int32_t(i)) * 25.0f;
        const float y = Fwd::ShaderStructures::NormalisedRand(int32_t(i) + 7) * 20.0f;
        // A random value of 0.5 puts the previous position 0.15 above the surface, and the drop of
        // 0.3 puts the current one 0.15 below it.
        const float z = Bench::GridWave(x, y) + 0.05f + 0.2f * Fwd::ShaderStructures::NormalisedRand(int32_t(i) + 13);
        const float p[4] = {x, y, z, 1.0f};
        for (int c = 0; c < 4; ++c)
        {
            previous[4 * i + c] = p[c];
            // Only z differs between the two sets, so each particle's step is straight down.
            current[4 * i + c] = c == 2 ? z - kDrop : p[c];
        }
    }
}

// Of the first particles, how many ended above where they were put.
double MovedShare(const float* words)
{
    // All the particles are made again, though only the first kSampled are compared. Callers do
    // this after the timed loop, so it costs no measured time. `words` must hold four floats for
    // each sampled particle.
    std::vector<float> previous, current;
    Particles(previous, current);
    uint32_t moved = 0;
    // Only a rise in z counts, and it must exceed 1e-4 so that rounding is not taken for a
    // collision. A particle pushed purely sideways or downwards is not counted.
    for (uint32_t i = 0; i < kSampled; ++i)
        if (words[4 * i + 2] > current[4 * i + 2] + 1e-4f)
            ++moved;
    return double(moved) / double(kSampled);
}

// The box the octree spans: the grid with half a unit round it.
Core::Matrix GridBox()
{
    Core::Matrix box;
    // The scales act as half extents round the centre set below: x runs from 12.5 - 13 = -0.5 to
    // 25.5, y from 10 - 10.5 = -0.5 to 20.5, and z from -2.5 to 2.5.
    box.SetScaling(13.0f, 10.5f, 2.5f);
    box.m[3][0] = 12.5f;
    box.m[3][1] = 10.0f;
    return box;
}

// One instance is shared by the engine and plain benchmarks, so flags, octree and particle
// positions carry over from one to the next. Each run must set the rebuild flag and call Reset
// before it measures.
struct EngineScene
{
    Fwd::ParticleBufferSet set;
    Scenegraph::Node boxNode;
    Fwd::Primitive3DNode shape;
    std::unique_ptr<Fwd::ParticleGPUObjectCollisionAffectorNode> affector;
    Fwd::RenderContext ctx;
    // `start` and `startPrevious` keep the untouched starting state that Reset copies from.
    // `staging` holds the single word used for waiting, `sample` the particles read back by Moved.
    Core::Ref<D3D11::StructuredBuffer> positions, indices, start, startPrevious, staging, sample;

    bool Create()
    {
        const Bench::GridMesh mesh = Bench::WavedGrid();
        std::vector<float> previous, current;
        Particles(previous, current);
        positions = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        indices = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        start = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        startPrevious = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        sample = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        // The order matters at the end of this chain: the set must be created before its step is
        // begun, and both must succeed before Reset uses its current and previous position
        // buffers.
        if (!positions->Create(uint32_t(mesh.positions.size() / 4), 16, false, false, mesh.positions.data()) ||
            !indices->Create(uint32_t(mesh.indices.size()), 4, false, false, mesh.indices.data()) ||
            !start->Create(kCapacity, 16, false, false, current.data()) ||
            !startPrevious->Create(kCapacity, 16, false, false, previous.data()) || !staging->CreateStaging(1, 4) ||
            !sample->CreateStaging(kSampled, 16) || !set.Create(kCapacity) || !set.BeginStep())
            return false;
        shape.m_endTime = 100000;
        shape.m_geometry.m_vertexBuffers[0] = positions.Get();
        shape.m_geometry.m_indexBuffer = indices.Get();
        shape.m_geometry.m_vertexCount = positions->m_elementCount;
        // This takes the number of indices, not of triangles: 100,000 triangles give 300,000.
        shape.m_geometry.m_primitiveCount = indices->m_elementCount;
        boxNode.m_worldMatrix = GridBox();
        set.m_timeStep = kTimeStep;
        ctx.m_timeStep = kTimeStep;
        affector = std::make_unique<Fwd::ParticleGPUObjectCollisionAffectorNode>();
        // The inputs are given the addresses of this scene's own members, so the scene must stay
        // where it is while the affector uses them.
        affector->m_objectNodesInput.AddNode(&shape);
        affector->m_boundingBoxInput.AddNode(&boxNode);
        affector->m_collisionVelocityScale.m_currentValue = 0.5f;
        Reset();
        return affector->GetDefaultShader() != nullptr;
    }
    ~EngineScene()
    {
        // The affector is null if Create stopped at a buffer. Otherwise its inputs are emptied
        // first, while the shape and box nodes they refer to are still alive.
        if (affector)
        {
            affector->m_objectNodesInput.ClearNodes();
            affector->m_boundingBoxInput.ClearNodes();
        }
    }
    // Puts back the current and previous positions by copies on the GPU, which need source and
    // destination of equal size. Velocities and the other particle buffers stay as the last pass
    // left them.
    void Reset()
    {
        Platform::Gpu::DeviceContext* context = Bench::SharedRenderDevice().context.Get();
        context->CopyResource(set.m_positionLife->m_buffer.Get(), start->m_buffer.Get());
        context->CopyResource(set.m_previousPositionLife->m_buffer.Get(), startPrevious->m_buffer.Get());
    }
    double Moved()
    {
        // A share lies between 0 and 1, so -1 in the counter means that the readback did not
        // happen.
        double share = -1.0;
        (void)Bench::ReadLeadingBytes(sample->m_buffer.Get(), set.m_positionLife->m_buffer.Get(), kSampled * 16,
                                      [&](const void* data) { share = MovedShare(static_cast<const float*>(data)); });
        return share;
    }
    // Does not put the particles back, so each further frame works on the positions the one before
    // left. The wait is part of the frame, otherwise only the submission would be timed.
    void Frame()
    {
        affector->ApplyCollisions(ctx, set);
        WaitForGpu(set.m_positionLife->m_buffer.Get(), staging->m_buffer.Get());
    }
};

void RunEngine(benchmark::State& state, bool rebuild)
{
    EngineScene* scene = Bench::SharedScene<EngineScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    scene->affector->m_dynamicCollisionObjects = rebuild ? 1u : 0u;
    // Drops what an earlier benchmark left in the shared affector, so the untimed frame below
    // starts afresh and makes the octree under the flag just set.
    scene->affector->ResetState();
    scene->Reset();
    scene->Frame();
    // The octree is made during a pass, so it can only be checked after the first frame. Without
    // this test the loop could time passes that have no octree to search.
    if (!scene->affector->GetOwnOctree().IsBuilt())
        return state.SkipWithError("octree not built");
    for (auto _ : state)
        scene->Frame();
    // Read after the loop, so neither the copy nor the comparison on the CPU is timed.
    state.counters["moved_share"] = scene->Moved();
    state.counters["triangles"] = double(scene->affector->GetOwnOctree().m_triangleCount);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}

void BM_ObjectCollisionKeptOctree(benchmark::State& state)
{
    RunEngine(state, false);
}
// Wall time is used because the GPU's work need not show up in the CPU time of the calling thread.
BENCHMARK(BM_ObjectCollisionKeptOctree)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ObjectCollisionRebuiltOctree(benchmark::State& state)
{
    RunEngine(state, true);
}
BENCHMARK(BM_ObjectCollisionRebuiltOctree)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

// One compiled compute stage with the constants the engine's last pass left,
// bound by semantic to the objects of the peer.
struct PeerKernel
{
    // `effect` and `stage` point into the shader given to Create, which must outlive this object.
    // The program and uniform buffers are its own, and there is no destructor, so Destroy must be
    // called while their context is current.
    const CompiledEffect* effect = nullptr;
    const CompiledShader* stage = nullptr;
    GLuint program = 0;
    std::vector<GLuint> uniforms;

    bool Create(Fwd::BaseShader& shader, const char* technique)
    {
        effect = &shader.GetEffect()->GetEffect();
        stage = effect->PassShader(effect->FindTechnique(technique), 0, StageKind::Compute);
        if (!stage)
            return false;
        program = Bench::DirectProgram(stage->module, GL_COMPUTE_SHADER);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        // Copies the constant blocks as they stand now, so the engine must have run the pass
        // before Create is called.
        const std::vector<std::vector<uint8_t>> constants = SnapshotBlocks(shader);
        uniforms.assign(constants.size(), 0);
        if (!uniforms.empty())
            glCreateBuffers(GLsizei(uniforms.size()), uniforms.data());
        // Buffer i holds constant block i, the index Dispatch looks up by. The storage flags are
        // 0, so the contents cannot be rewritten from the CPU later: every dispatch uses the same
        // constants.
        for (size_t i = 0; i < uniforms.size(); ++i)
            glNamedBufferStorage(uniforms[i], GLsizeiptr(constants[i].size()), constants[i].data(), 0);
        // The link result is returned only here, after the buffers are made, so Destroy has
        // objects to free even when linking failed.
        return linked != 0;
    }
    void Destroy()
    {
        if (!uniforms.empty())
            glDeleteBuffers(GLsizei(uniforms.size()), uniforms.data());
        glDeleteProgram(program);
    }
    // Storage buffers and textures by semantic; a semantic not named gets
    // `spare`.
    void Dispatch(const std::map<std::string, GLuint>& objects, GLuint spare, uint32_t x, uint32_t y, uint32_t z)
    {
        glUseProgram(program);
        const auto& module = stage->module;
        for (size_t b = 0; b < module.bindings.size(); ++b)
        {
            const auto& binding = module.bindings[b];
            // A stage may list fewer names than bindings, and the rest get an empty name. The
            // reference keeps the temporary string alive until the end of this pass of the loop.
            const std::string& name = b < stage->bindingNames.size() ? stage->bindingNames[b] : std::string();
            const int v = effect->FindVariable(name);
            const std::string semantic = v >= 0 ? effect->description.variables[size_t(v)].semantic : "";
            const auto found = objects.find(semantic);
            // Zero stands for no object. Storage bindings then fall back to `spare`, while texture
            // and image bindings are given 0, which leaves the unit empty.
            const GLuint object = found != objects.end() ? found->second : 0;
            switch (binding.kind)
            {
            case BindingKind::ConstantBuffer:
            {
                // The block is looked up by name first, then by slot if the name is unknown.
                // Negative slots are passed over before the cast, since -1 would become
                // 4,294,967,295. The search ends at the first match.
                int cb = effect->FindConstantBuffer(name);
                for (size_t c = 0; cb < 0 && c < effect->description.constantBuffers.size(); ++c)
                    if (effect->description.constantBuffers[c].slot >= 0 &&
                        uint32_t(effect->description.constantBuffers[c].slot) == binding.slot)
                        cb = int(c);
                if (cb >= 0)
                    glBindBufferBase(GL_UNIFORM_BUFFER, binding.binding, uniforms[size_t(cb)]);
                break;
            }
            case BindingKind::Texture:
                glBindTextureUnit(binding.binding, object);
                break;
            case BindingKind::ImageUav:
                // GL_TRUE binds all layers of the level, so the shader can address a whole volume
                // and not a single slice.
                glBindImageTexture(binding.binding, object, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R32UI);
                break;
            default:
                // All binding kinds not handled above are taken as storage buffers, read-only and
                // writable alike.
                glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding.binding, object ? object : spare);
                break;
            }
        }
        // The arguments count work groups, not particles.
        glDispatchCompute(x, y, z);
        // The results may next be read by another shader or by glGetNamedBufferSubData, which need
        // different barrier bits, so all are set. This orders the work but does not wait for it.
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }
};

void RunPeer(benchmark::State& state, bool rebuild)
{
    EngineScene* scene = Bench::SharedScene<EngineScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    // The engine's own frame leaves the constants of both effects.
    scene->affector->m_dynamicCollisionObjects = 1;
    // One engine frame with rebuilding on runs both the octree build and the collision pass,
    // whatever benchmark ran before. It is needed for the kept octree too, as the constants of
    // both effects are copied from it.
    scene->Reset();
    scene->Frame();
    Fwd::BaseShader* build = Fwd::TriangleOctree::GetSharedShader();
    Fwd::BaseShader* collide = scene->affector->GetDefaultShader();
    const uint32_t entries = scene->affector->GetOwnOctree().m_triangleCount * 64u;
    // `entries` is used only for this test: it is zero when the engine's octree holds no
    // triangles.
    if (!build || !collide || entries == 0)
        return state.SkipWithError("no engine build");
    std::vector<float> previous, current;
    Particles(previous, current);

    // Opened before the octree and kernel are declared. Locals go in reverse order, so the context
    // outlasts them.
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    Bench::ConstantBlocks grid, cells;
    Bench::SnapshotOctreeConstants(*build, scene->affector->GetOwnOctree(), grid, cells);
    const Fwd::TriangleOctree& engineOctree = scene->affector->GetOwnOctree();
    if (!engineOctree.m_triangleBuffer)
        return state.SkipWithError("no engine build");
    // Both counts come from the engine's octree, so the two halves build over the same number of
    // triangles.
    Bench::PlainTriangleOctree octree(build->GetEffect()->GetEffect(), grid, cells,
                                      engineOctree.m_triangleBuffer->m_elementCount, engineOctree.m_triangleCount);
    PeerKernel kernel;
    // The kernel is made only if the octree succeeded.
    if (!octree.Create() || !kernel.Create(*collide, "ApplyCollisions"))
        return state.SkipWithError("stages not linked");
    const GLuint startPositions = Bench::StorageBuffer(GLsizeiptr(kCapacity) * 16, current.data());
    const GLuint startPrevious = Bench::StorageBuffer(GLsizeiptr(kCapacity) * 16, previous.data());
    const GLuint positionLife = Bench::StorageBuffer(GLsizeiptr(kCapacity) * 16, nullptr);
    const GLuint previousLife = Bench::StorageBuffer(GLsizeiptr(kCapacity) * 16, nullptr);
    const GLuint velocityTime = Bench::StorageBuffer(GLsizeiptr(kCapacity) * 16, nullptr);
    const GLuint properties = Bench::StorageBuffer(GLsizeiptr(kCapacity) * 16, nullptr);
    const GLuint spare = Bench::StorageBuffer(GLsizeiptr(kCapacity) * 16, nullptr);
    const uint32_t zero = 0;
    // Buffers made without data have undefined contents, so these are zeroed word by word. The two
    // position buffers are left out because the copies below fill them completely.
    for (GLuint buffer : {velocityTime, properties, spare})
        glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    // The affector's build: no compaction, its users read the plain lists.
    auto buildOctree = [&] { octree.Frame(false); };
    // Buffers and textures are numbered separately in GL, so the same number may appear twice
    // here; the binding's kind decides which is meant. The names are taken once, before the first
    // build, so octree.Frame must refill the same objects and not make new ones.
    const std::map<std::string, GLuint> collisionObjects = {
        {"PREVIOUSPOSITIONLIFEBUFFER", previousLife},
        {"RWPOSITIONLIFEBUFFER", positionLife},
        {"RWVELOCITYTIMEBUFFER", velocityTime},
        {"RWPROPERTYBUFFER", properties},
        {"TRIANGLEBUFFER", octree.Records()},
        {"CELLTRIANGLEINDEXBUFFER", octree.Lists()},
        {"BRICKINDEXTEXTURE", octree.Bricks3D()},
        {"CELLTRIANGLEOFFSETTEXTURE", octree.Offsets()},
        {"CELLTRIANGLECOUNTTEXTURE", octree.Counts()},
        {"BRICKREVERSEMAPTEXTURE", octree.ReverseMap()},
    };
    // Rounded up so that a last partial group is still run: 100 particles would need 2 groups. The
    // present capacity divides evenly.
    const uint32_t particleGroups = (kCapacity + 63) / 64;
    glCopyNamedBufferSubData(startPositions, positionLife, 0, 0, GLsizeiptr(kCapacity) * 16);
    glCopyNamedBufferSubData(startPrevious, previousLife, 0, 0, GLsizeiptr(kCapacity) * 16);
    // This build is outside the timing. With `rebuild` false it is the only one, and every frame
    // searches its lists.
    buildOctree();
    auto frame = [&] {
        if (rebuild)
            buildOctree();
        kernel.Dispatch(collisionObjects, spare, particleGroups, 1, 1);
        uint32_t first = 0;
        // The read returns only when the dispatch has written the buffer, so this one word makes
        // the frame include the GPU's work.
        glGetNamedBufferSubData(positionLife, 0, 4, &first);
        benchmark::DoNotOptimize(first);
    };
    // One untimed frame, as in RunEngine, so both halves have made one pass more than the timed
    // iterations when the moved share is sampled.
    frame();
    for (auto _ : state)
        frame();
    std::vector<float> sampled(size_t(kSampled) * 4);
    glGetNamedBufferSubData(positionLife, 0, GLsizeiptr(sampled.size() * 4), sampled.data());
    state.counters["moved_share"] = MovedShare(sampled.data());
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
    // Deleted by hand here, while the peer's context is still open.
    kernel.Destroy();
    for (GLuint buffer : {startPositions, startPrevious, positionLife, previousLife, velocityTime, properties, spare})
        glDeleteBuffers(1, &buffer);
}

void BM_PlainGlObjectCollisionKeptOctree(benchmark::State& state)
{
    RunPeer(state, false);
}
BENCHMARK(BM_PlainGlObjectCollisionKeptOctree)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainGlObjectCollisionRebuiltOctree(benchmark::State& state)
{
    RunPeer(state, true);
}
BENCHMARK(BM_PlainGlObjectCollisionRebuiltOctree)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
