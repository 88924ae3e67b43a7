// The flock affector's force pass per frame on 262,144 live particles in a
// 20-unit cube with one node goal: the counting sort into a 64-cubed grid
// of unit cells (counts, offsets, fill), the goal pass and the steering pass
// over each particle's own cell and its six neighbours. Beside it a plain
// GL program runs the same compiled kernels with the same constants over
// buffers and volumes made once, cleared and bound by hand. Each frame ends
// by reading one word back, so the time includes the GPU's work. Counters:
// the render-target cache entries added after the third frame (0 when the
// cache grows no more) and the heap bytes the engine's frames took above
// what was live before them.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "Fwd/Particles/Affectors/ParticleGPUFlockAffectorNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "HeapAccounting.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Scenegraph/Graph/Node.h"

namespace {

using namespace Halvenmark;
using Bench::WaitForGpu;

// This must stay a multiple of 64, since the plain GL half dispatches kCapacity / 64 groups with
// no rounding up. 262,144 / 64 gives 4096 groups, with no particles left over.
constexpr uint32_t kCapacity = 1u << 18;
constexpr uint32_t kResolution = 64;
constexpr float kTimeStep = 1.0f / 60.0f;

// Velocities of a few units a second in every direction.
std::vector<float> Velocities()
{
    // The position generator doubles as the source of the velocities, so a particle's velocity is
    // its own kind of spread scaled down: a coordinate of 5 becomes 1 unit a second. Each fourth
    // word is the w component and takes 100 instead.
    std::vector<float> words = Bench::CubeParticlePositions(kCapacity);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = i % 4 == 3 ? 100.0f : words[i] * 0.2f;
    return words;
}

// The sum is only used as a difference between two calls, so entries that other benchmarks left in
// the cache do not disturb the counter.
int32_t CacheEntries(D3D11::RenderTargetCache& cache)
{
    return cache.m_structuredBuffers.GetCount() + cache.m_volumeTextures.GetCount();
}

// Both benchmarks take this scene from Bench::SharedScene. The plain GL one draws its kernels and
// constants from it, so a setting changed in Create() changes both halves alike.
struct EngineScene
{
    Fwd::ParticleBufferSet set;
    Scenegraph::Node system;
    Scenegraph::Node goal;
    // Declared after `goal`, whose address it is given, so it is destroyed before that node is.
    std::unique_ptr<Fwd::ParticleGPUFlockAffectorNode> flock;
    Fwd::RenderContext ctx;
    Core::Ref<D3D11::StructuredBuffer> positions, velocities, staging;

    bool Create()
    {
        const std::vector<float> p = Bench::CubeParticlePositions(kCapacity);
        const std::vector<float> v = Velocities();
        positions = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        velocities = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        // The chain stops at the first failure and Create() returns false. Elements are 16 bytes,
        // four floats each; the staging buffer is the single word that Frame() reads back.
        if (!positions->Create(kCapacity, 16, false, false, p.data()) ||
            !velocities->Create(kCapacity, 16, false, false, v.data()) || !staging->CreateStaging(1, 4) ||
            !set.Create(kCapacity) || !set.BeginStep())
            return false;
        // CopyResource copies whole resources, so the two upload buffers have the same kCapacity
        // by 16 byte size as the set's own. The copies come after set.Create() and BeginStep(),
        // when the destination buffers exist.
        auto* context = Bench::SharedRenderDevice().context.Get();
        context->CopyResource(set.m_positionLife->m_buffer.Get(), positions->m_buffer.Get());
        context->CopyResource(set.m_velocityTime->m_buffer.Get(), velocities->m_buffer.Get());
        set.m_system = &system;
        set.m_timeStep = kTimeStep;
        ctx.m_timeStep = kTimeStep;
        // The goal has no parent here, so its world matrix is written directly rather than derived
        // from a graph.
        goal.m_worldMatrix.SetTranslation(5.0f, 5.0f, 5.0f);
        flock = std::make_unique<Fwd::ParticleGPUFlockAffectorNode>();
        flock->m_goalNodesInput.AddNode(&goal);
        // 64 cells of one unit span 64 units an axis, well over the 20-unit cube. The cube covers
        // about 8000 cells, so a filled cell holds about 33 particles. The cohesion radius equals
        // the cell size, so along an axis a particle in range is at most one cell away.
        flock->m_gridResolution = int32_t(kResolution);
        flock->m_cellSize.m_currentValue = 1.0f;
        flock->m_cohesionRadius.m_currentValue = 1.0f;
        flock->m_avoidanceRadius.m_currentValue = 0.3f;
        flock->m_visibilityAngle.m_currentValue = 150.0f;
        flock->m_rotationLimit.m_currentValue = 300.0f;
        flock->m_maxSpeed.m_currentValue = 3.0f;
        flock->m_minSpeed.m_currentValue = 0.5f;
        return flock->GetCurrentShader() && flock->GetCurrentShader()->GetTechniqueByName("UpdateVelocities");
    }
    // The read-back targets the affector velocities, the output of the steering pass, so the frame
    // does not count as finished until the last pass is.
    void Frame()
    {
        flock->ApplyForces(ctx, set);
        WaitForGpu(set.m_affectorVelocity->m_buffer.Get(), staging->m_buffer.Get());
    }
};

void BM_FlockAffector262144(benchmark::State& state)
{
    EngineScene* scene = Bench::SharedScene<EngineScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    D3D11::RenderTargetCache& cache = *Bench::SharedRenderDevice().renderDevice->m_renderTargetCache;
    // Warm-up frames let the cache make its entries before the baseline below is taken.
    for (int i = 0; i < 3; ++i)
        scene->Frame();
    const int32_t entriesAfterThirdFrame = CacheEntries(cache);
    // The order matters: live bytes are read and the peak is reset after the warm-up, so the
    // counter shows just what the timed frames added. A peak equal to the live figure gives 0.
    const int64_t liveBefore = Bench::LiveHeapBytes();
    Bench::ResetPeakHeapBytes();
    for (auto _ : state)
        scene->Frame();
    state.counters["heap_bytes_above_live"] = double(Bench::PeakHeapBytes() - liveBefore);
    state.counters["cache_entries_made_after_frame3"] = CacheEntries(cache) - entriesAfterThirdFrame;
    // The cast makes the product 64 bits wide. In 32 bits it would wrap at 16,384 iterations of
    // 262,144 particles.
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}
// Wall time is used because the thread may spend the frame waiting for the GPU, which CPU time
// would miss.
BENCHMARK(BM_FlockAffector262144)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

using Platform::Effects::CompiledEffect;
using Platform::Effects::CompiledShader;

// One level of 64 x 64 x 64 32-bit words, 1 MiB. The per-cell counts and offsets each get one.
GLuint CellVolume()
{
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_3D, 1, &texture);
    glTextureStorage3D(texture, 1, GL_R32UI, kResolution, kResolution, kResolution);
    // Integer textures filter by nearest texel, or they read as incomplete.
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return texture;
}

void ClearWords(GLuint buffer)
{
    const uint32_t zero = 0;
    glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
}

void ClearVolume(GLuint texture)
{
    const uint32_t zero = 0;
    glClearTexImage(texture, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
}

// Engine work comes first: kernels are looked up, frames run and constants snapshotted before the
// direct context opens. After that the loop uses GL calls alone.
void BM_PlainGlFlockAffector262144(benchmark::State& state)
{
    EngineScene* scene = Bench::SharedScene<EngineScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    Fwd::BaseShader& shader = *scene->flock->GetCurrentShader();
    const CompiledEffect& effect = shader.GetEffect()->GetEffect();
    // The order is the dispatch order, and run() picks a kernel by its index here, so the two must
    // change together.
    const char* names[] = {"GenerateCellCounts", "GenerateCellOffsets", "FillCells", "CalculateFlockGoals",
                           "UpdateVelocities"};
    const CompiledShader* kernels[5] = {};
    for (int k = 0; k < 5; ++k)
    {
        kernels[k] = effect.PassShader(effect.FindTechnique(names[k]), 0, Platform::Effects::StageKind::Compute);
        if (!kernels[k])
            return state.SkipWithError("no kernel");
    }
    // The constants as the engine bound them in its last frame.
    scene->Frame();
    scene->Frame();
    const Bench::ConstantBlocks constants = Bench::SnapshotBlocks(shader);

    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    GLuint programs[5] = {};
    for (int k = 0; k < 5; ++k)
    {
        programs[k] = Bench::DirectProgram(kernels[k]->module, GL_COMPUTE_SHADER);
        GLint linked = 0;
        glGetProgramiv(programs[k], GL_LINK_STATUS, &linked);
        if (!linked)
            return state.SkipWithError("kernel not linked");
    }
    // The shared set's positions, properties, affector velocities and spare;
    // the velocities and motion of this scene.
    const Bench::PlainParticleBuffers particles(kCapacity);
    const std::vector<float> velocities = Velocities();
    const GLsizeiptr bytes = GLsizeiptr(kCapacity) * 16;
    // This replaces the velocities that the shared particle set starts with, so both halves steer
    // the same flock.
    glNamedBufferSubData(particles.velocityTime, 0, bytes, velocities.data());
    const GLuint motion = Bench::StorageBuffer(bytes, nullptr);
    const GLuint cellIndices = Bench::StorageBuffer(GLsizeiptr(kCapacity) * 4, nullptr);
    const GLuint counter = Bench::StorageBuffer(16, nullptr);
    GLuint goals[2] = {Bench::StorageBuffer(bytes, nullptr), Bench::StorageBuffer(bytes, nullptr)};
    const GLuint obstacles = Bench::StorageBuffer(bytes, nullptr);
    const GLuint counts = CellVolume();
    const GLuint offsets = CellVolume();
    const Bench::PlainEffectBindings bindings(effect, constants);
    bindings.Upload(constants);

    // Index of the goal buffer written this frame. The lambdas capture it by reference, so
    // flipping it in frame() redirects their bindings.
    int current = 0;
    // The read and read-write semantics of a resource map to one buffer, which is how a later pass
    // sees what an earlier one wrote. Semantics not listed here go to the shared particle set.
    auto bufferFor = [&](const std::string& semantic) -> GLuint {
        if (semantic == "MOTIONBUFFER")
            return motion;
        if (semantic == "RWCELLINDEXBUFFER" || semantic == "CELLINDEXBUFFER")
            return cellIndices;
        if (semantic == "RWCOUNTERBUFFER")
            return counter;
        if (semantic == "RWFLOCKGOALBUFFER" || semantic == "FLOCKGOALBUFFER")
            return goals[current];
        if (semantic == "PREVIOUSFLOCKGOALBUFFER")
            return goals[1 - current];
        if (semantic == "OBSTACLEBUFFER")
            return obstacles;
        return particles.For(semantic);
    };
    auto textureFor = [&](const std::string& semantic) -> GLuint {
        return semantic == "CELLOFFSETBUFFER" ? offsets : counts;
    };
    // GL_TRUE binds the volume as a layered image, so a kernel can address its full depth.
    // Otherwise a single slice would be bound.
    auto bindImage = [&](const std::string& semantic, GLuint unit) {
        glBindImageTexture(unit, semantic == "RWCELLOFFSETBUFFER" ? offsets : counts, 0, GL_TRUE, 0, GL_READ_WRITE,
                           GL_R32UI);
    };
    const GLuint particleGroups = kCapacity / 64;
    const GLuint cellGroups = kResolution / 4;
    // GL does not order shader writes against later dispatches by itself. The barrier makes buffer
    // and image writes visible to the next pass, whether it reads them as storage, images or
    // textures.
    auto run = [&](int k, GLuint x, GLuint y, GLuint z) {
        bindings.Bind(*kernels[k], bufferFor, textureFor, bindImage);
        glUseProgram(programs[k]);
        glDispatchCompute(x, y, z);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT |
                        GL_TEXTURE_FETCH_BARRIER_BIT);
    };
    auto frame = [&] {
        // Flipping first leaves last frame's goals in goals[1 - current]. When current goes from 0
        // to 1, goals[1] is cleared and written while goals[0] is read as the previous ones.
        current = 1 - current;
        ClearVolume(counts);
        ClearVolume(offsets);
        ClearWords(cellIndices);
        ClearWords(counter);
        ClearWords(goals[current]);
        ClearWords(obstacles);
        run(0, particleGroups, 1, 1);
        run(1, cellGroups, cellGroups, cellGroups);
        // The counts are zeroed again so that the fill pass starts from empty cells. This must
        // follow run(1), which needs the first pass's totals to make the offsets.
        ClearVolume(counts);
        run(2, particleGroups, 1, 1);
        run(3, particleGroups, 1, 1);
        run(4, particleGroups, 1, 1);
        // The read below is a buffer update operation, which the barrier in run() does not cover.
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        uint32_t first = 0;
        glGetNamedBufferSubData(particles.affectorVelocity, 0, 4, &first);
        benchmark::DoNotOptimize(first);
    };
    // Two frames, so each of the two goal buffers has been written once before timing starts.
    frame();
    frame();
    for (auto _ : state)
        frame();
    // The objects are deleted while `direct` is still in scope and its context open.
    for (GLuint buffer : {motion, cellIndices, counter, goals[0], goals[1], obstacles})
        glDeleteBuffers(1, &buffer);
    for (GLuint texture : {counts, offsets})
        glDeleteTextures(1, &texture);
    for (GLuint program : programs)
        glDeleteProgram(program);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}
BENCHMARK(BM_PlainGlFlockAffector262144)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
