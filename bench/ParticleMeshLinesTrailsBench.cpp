// One particle system of 262,144 particles emitted from a mesh of 100,000
// triangles by the mesh emitter, joined by the line connection renderer and
// followed by the trail renderer (16 trail points), per frame: the system's
// update and emission, the connection update and the trail update. Each
// frame ends by reading one word of the connection table back, so the time
// includes the GPU's work. Particles live about four steps (life randomness
// 0.5), so a share of the slots is emitted again every frame while the rest
// carry their connections and trails on.
// Beside it the same passes run directly: the system's integration and
// shading around the mesh emission (the same settings: randomised ticket
// order, lives, emission grant), and the connection update, in plain GL
// compute on buffers made once (the update reads the emitted positions and
// spawn counts), then the trail chain through the trail node's effect. The
// plain passes run in a GL context of their own that shares the layer's
// objects: they write the trail chain's particle set in place, so the
// trails follow the same emitted particles as the engine's.
// Counters: the render-target cache's buffers made after the third frame
// (0 when every scratch table comes back to the cache) and the bytes each
// part holds per particle.

#include <benchmark/benchmark.h>

#include <memory>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Renderers/ParticleGPULineConnectionRenderNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUMeshEmitterNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Renderers/ParticleGPUTrailRenderNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/GlObjects.h"
#include "DirectGl.h"
#include "DirectTrailChain.h"
#include "ParticleBenchScenes.h"
#include "PlainGlLineConnection.h"
#include "PlainGlMeshEmission.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kCapacity = 1u << 18;
constexpr uint32_t kTrailPoints = 16;
constexpr float kStep = 1.0f / 60.0f;
// The grid spans 2 x 1.6 units, about 82,000 particles a square unit; this
// reach finds about four neighbours each, as in the connection benchmark.
constexpr float kSpacing = 0.008f;
constexpr float kThreshold = 0.004f;
// Particles live two to four steps, so a share of the slots is emitted
// again every frame.
constexpr float kLife = kStep * 4.0f;
constexpr float kLifeRandomness = 0.5f;
constexpr float kEmissionRate = 20.0f;

int32_t CacheEntries(const D3D11::RenderTargetCache& cache)
{
    return cache.m_structuredBuffers.GetCount() + cache.m_rawBuffers.GetCount();
}

void BM_MeshLinesTrailsFrame(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    const Bench::GridMesh mesh = Bench::Grid(kSpacing);
    auto positions = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto indices = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    if (!positions->Create(uint32_t(mesh.positions.size() / 4), 16, false, false, mesh.positions.data()) ||
        !indices->Create(uint32_t(mesh.indices.size()), 4, false, false, mesh.indices.data()) ||
        !staging->CreateStaging(1, 4))
        return state.SkipWithError("buffers not made");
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
    emitter->m_emissionRate.m_currentValue = kEmissionRate;
    emitter->m_life.m_currentValue = kLife;
    emitter->m_lifeRandomness.m_currentValue = kLifeRandomness;
    // On the mesh's plane, where the reach finds its neighbours: the default
    // jitter would spread the particles over a volume with almost none.
    emitter->m_randomness.m_currentValue = 0.0f;

    auto lines = std::make_unique<Fwd::ParticleGPULineConnectionRenderNode>();
    lines->m_distanceThreshold.m_currentValue = kThreshold;
    lines->m_submittedTimeStep = kStep;
    auto trails = std::make_unique<Fwd::ParticleGPUTrailRenderNode>();
    trails->m_numTrailVertices = int32_t(kTrailPoints);
    trails->m_trailDecay.m_currentValue = 1.0f;

    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    Fwd::RenderContext ctx;
    ctx.m_timeStep = kStep;
    ctx.m_projection.SetOrthographic(2.0f, 2.0f, -10.0f, 10.0f);
    ctx.UpdateViewProjection();
    Fwd::ParticleBufferSet& buffers = root->m_preRenderJob->m_buffers;
    auto frame = [&]() -> bool {
        root->m_preRenderJob->m_localTime += kStep;
        root->m_preRenderJob->Execute(ctx, nullptr);
        lines->PrepareRenderStage1(ctx, &buffers);
        lines->PostLightingRender(ctx, nullptr);
        trails->PrepareRenderStage1(ctx, &buffers);
        trails->PostLightingRender(ctx, nullptr);
        trails->PostRender(ctx, nullptr);
        if (!lines->GetConnectionTable())
            return false;
        Bench::WaitForGpu(lines->GetConnectionTable()->m_buffer.Get(), staging->m_buffer.Get());
        return true;
    };
    root->RequestReset();
    for (int i = 0; i < 3; ++i)
        if (!frame())
            return state.SkipWithError("frame failed");
    const int32_t entriesAfterFrame3 = CacheEntries(cache);
    for (auto _ : state)
        if (!frame())
            return state.SkipWithError("frame failed");
    state.counters["cache_entries_made_after_frame3"] = CacheEntries(cache) - entriesAfterFrame3;
    state.counters["emitter_bytes_per_particle"] = Bench::MeshEmitterScratchBytes(*emitter) / kCapacity;
    state.counters["lines_held_bytes_per_particle"] = Bench::LineConnectionHeldBytes(*lines) / kCapacity;
    state.counters["lines_scratch_bytes_per_particle"] = Bench::LineConnectionScratchBytes(kCapacity) / kCapacity;
    state.counters["trail_kept_bytes_per_particle"] = Bench::TrailKeptBytesPerParticle(kTrailPoints);
    state.counters["trail_frame_bytes_per_particle"] = Bench::TrailFrameBytesPerParticle(kTrailPoints);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
    lines->ResetState();
    trails.reset();
    emitter->m_objectNodes.ClearNodes();
    root->RemoveChild(emitter.get());
    setup.context->ClearState();
}
BENCHMARK(BM_MeshLinesTrailsFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The direct half's own GL context, sharing the layer's objects so that
// its passes write the particle buffers the trail chain reads.
struct SharedContext
{
    EGLDisplay display = eglGetCurrentDisplay();
    EGLContext layer = eglGetCurrentContext();
    EGLSurface draw = eglGetCurrentSurface(EGL_DRAW), read = eglGetCurrentSurface(EGL_READ);
    EGLContext context = EGL_NO_CONTEXT;

    bool Open()
    {
        if (display == EGL_NO_DISPLAY || layer == EGL_NO_CONTEXT || !eglBindAPI(EGL_OPENGL_API))
            return false;
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        context = eglCreateContext(display, EGL_NO_CONFIG_KHR, layer, attributes);
        return context != EGL_NO_CONTEXT;
    }
    // Makes the direct half's context current, or gives the layer's back;
    // each switch flushes the context left.
    void Use(bool direct) const
    {
        if (direct)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
        else
            eglMakeCurrent(display, draw, read, layer);
    }
    ~SharedContext()
    {
        if (context == EGL_NO_CONTEXT)
            return;
        Use(false);
        eglDestroyContext(display, context);
    }
};

GLuint GlName(const D3D11::StructuredBuffer* buffer)
{
    return static_cast<Platform::Gpu::GlBuffer*>(buffer->m_buffer.Get())->GetName();
}

void BM_DirectMeshLinesTrailsFrame(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    SharedContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    // The particle set lives in the layer, where the trail chain binds it;
    // the plain passes write its positions, properties and shaded colours in
    // place, so the trails follow the emitted particles as the engine's do.
    Bench::Trails::Particles particles(setup);
    Bench::Trails::DirectTrailChain trails;
    trails.m_swapPositions = false;
    if (!particles.ok || !trails.Open(setup, particles))
        return state.SkipWithError("no trail chain");
    // The emitted particles carry the emitter's material index.
    particles.buffers.m_materials[1] = particles.buffers.m_materials[0];
    if (!particles.buffers.UploadMaterials())
        return state.SkipWithError("no materials");
    using Emission = Bench::PlainGlMeshEmission;
    GLuint external[Emission::kBindings] = {};
    external[Emission::kPositions] = GlName(particles.buffers.m_positionLife);
    external[Emission::kProperties] = GlName(particles.buffers.m_property);
    external[Emission::kShaded] = GlName(particles.buffers.m_shadedColour);
    direct.Use(true);
    auto emission = std::make_unique<Emission>();
    auto connections = std::make_unique<Bench::PlainGlLineConnection>();
    const Emission::Settings settings{kLife, kLifeRandomness, 0.0f, kEmissionRate};
    const bool opened = emission->Open(Bench::Grid(kSpacing), kCapacity, kStep, settings, external) &&
                        connections->Open(kCapacity, kThreshold, kStep);
    glFinish();
    if (!opened)
    {
        // The plain GL half's names are deleted in their own context.
        connections.reset();
        emission.reset();
        direct.Use(false);
        return state.SkipWithError("programs not linked");
    }
    auto frame = [&] {
        direct.Use(true);
        emission->Frame();
        connections->Frame(emission->Buffer(Emission::kPositions), emission->Buffer(Emission::kProperties));
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        uint32_t first = 0;
        glGetNamedBufferSubData(connections->CurrentEntries(), 0, 4, &first);
        benchmark::DoNotOptimize(first);
        direct.Use(false);
        benchmark::DoNotOptimize(trails.Frame());
    };
    for (int i = 0; i < 3; ++i)
        frame();
    for (auto _ : state)
        frame();
    direct.Use(true);
    connections.reset();
    emission.reset();
    direct.Use(false);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}
BENCHMARK(BM_DirectMeshLinesTrailsFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
