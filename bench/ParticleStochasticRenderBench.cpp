// The stochastic renderer's frame over about ten million of its own
// particles in a 128-cubed grid: a source field asks for 18 particles in
// every cell of a sphere of radius 0.41 (of the box) and turns them slowly
// about the vertical, and each frame composes the velocity, allocates the
// cells, sorts them, moves every particle, spawns, draws the tile stacks
// and marches the scattering volume into a 640 x 360 scene; beside a plain
// GL program running the same passes on resources made once (its per-cell
// passes dispatched indirectly). Each iteration waits for the GPU, so the
// time includes its work. Counters: particles alive, active cells, the
// cache entries made after the warm-up and the memory barriers of a frame.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "DirectGl.h"
#include "ParticleBenchScenes.h"
#include "PlainGlStochasticRender.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Renderers/ParticleGPUStochasticRenderNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/GlDeviceContext.h"

namespace {

using namespace Halvenmark;
using Node = Fwd::ParticleGPUStochasticRenderNode;

// Texels along an edge of the box. The two field volumes, the renderer's grid depth and the GL
// peer are all sized from this one value, so both benchmarks measure the same grid.
constexpr uint32_t kGrid = 128;
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr float kStep = 1.0f / 30.0f;
// Particles wanted per cell and frame, not per second. The sphere covers about 0.289 of the box,
// roughly 605,000 of the 2,097,152 cells, and 18 in each makes about 10.9 million.
constexpr float kPerCell = 18.0f;
constexpr float kRadius = 0.41f;
// Frames run before the timed loop in both benchmarks. Changing it also changes the simulated time
// at which the particle counters are read.
constexpr int kWarmUpFrames = 4;
// Envelope values of the scene.
constexpr float kAlpha = 2.0f, kShadowAlpha = 1.0f, kFalseColour = 0.2f, kVerticalFalloff = 0.0f;
constexpr float kVolumetricFalloff = 0.5f, kVolumetricBrightness = 1.0f, kVolumetricAlpha = 32.0f;

// Density 16 (every spawn attempt passes the noise test) inside the sphere.
std::vector<float> Density()
{
    std::vector<float> texels(size_t(kGrid) * kGrid * kGrid * 4, 0.0f);
    for (uint32_t z = 0; z < kGrid; ++z)
        for (uint32_t y = 0; y < kGrid; ++y)
            for (uint32_t x = 0; x < kGrid; ++x)
            {
                // Sampled at texel centres, so the range is symmetric about zero: x = 0 gives
                // -0.496 and x = 127 gives +0.496.
                const float u = (float(x) + 0.5f) / kGrid - 0.5f, v = (float(y) + 0.5f) / kGrid - 0.5f,
                            w = (float(z) + 0.5f) / kGrid - 0.5f;
                // x varies fastest, then y, then z, four floats to a texel. This has to agree with
                // the row pitch of kGrid * 16 bytes passed in Volume.
                float* t = &texels[((size_t(z) * kGrid + y) * kGrid + x) * 4];
                t[0] = t[1] = t[2] = 1.0f;
                // Only the fourth component marks the sphere; the first three are 1 everywhere.
                // Texels 0 to 11 and 116 to 127 on an axis fall outside, which leaves an empty
                // margin along the faces of the box.
                t[3] = u * u + v * v + w * w < kRadius * kRadius ? 16.0f : 0.0f;
            }
    return texels;
}

// A slow turn about the vertical, in world units per second.
std::vector<float> Swirl()
{
    std::vector<float> texels(size_t(kGrid) * kGrid * kGrid * 4, 0.0f);
    for (uint32_t z = 0; z < kGrid; ++z)
        for (uint32_t y = 0; y < kGrid; ++y)
            for (uint32_t x = 0; x < kGrid; ++x)
            {
                // Here the range is -1 to 1 instead of -0.5 to 0.5: the box is two world units
                // wide and centred on the origin, as the world matrix in PeerParameters has it.
                const float wx = (float(x) + 0.5f) / kGrid * 2.0f - 1.0f, wz = (float(z) + 0.5f) / kGrid * 2.0f - 1.0f;
                float* t = &texels[((size_t(z) * kGrid + y) * kGrid + x) * 4];
                // (-wz, 0, wx) is perpendicular to the radius, so the field turns without pushing
                // outwards, at 0.3 radians per second. At the sphere's edge, 0.82 units out, that
                // is 0.246 units per second, or about half a cell per frame. The other two
                // components keep their initial zero.
                t[0] = -0.3f * wz;
                t[2] = 0.3f * wx;
            }
    return texels;
}

// The camera three units in front of the box, looking along +z.
void SetCamera(Fwd::RenderContext& ctx)
{
    constexpr float kNear = 0.5f, kFar = 20.0f, kScale = 1.5f;
    // Places the box, -1 to 1 in world z, at view depths 2 to 4, well between the near and far
    // planes.
    ctx.m_view.SetTranslation(0.0f, 0.0f, 3.0f);
    ctx.m_projection.SetZero();
    ctx.m_projection.m[0][0] = kScale * float(kHeight) / float(kWidth);
    ctx.m_projection.m[1][1] = kScale;
    // With the term in m[3][2] and w equal to view z, depth 0.5 maps to 0 and depth 20 maps to 1.
    // The depth buffer is therefore cleared to 1, the far end.
    ctx.m_projection.m[2][2] = kFar / (kFar - kNear);
    ctx.m_projection.m[2][3] = 1.0f;
    ctx.m_projection.m[3][2] = -kNear * kFar / (kFar - kNear);
    // The derived matrices are not kept in step by assignment: this call has to follow the view
    // and projection, and UpdateWorldMatrices has to follow a change of the world matrix.
    ctx.UpdateViewProjection();
    ctx.m_worldMatrix.SetIdentity();
    ctx.UpdateWorldMatrices();
    ctx.m_timeStep = kStep;
    ctx.m_outputWidth = kWidth;
    ctx.m_outputHeight = kHeight;
}

// Uploads RGBA float texels laid out as Density and Swirl write them. Returns null when the
// texture can't be created, which the caller tests before use.
Core::Ref<D3D11::VolumeTexture> Volume(const std::vector<float>& texels)
{
    auto volume = Core::MakeRefAdopted(new D3D11::VolumeTexture);
    if (!volume->Create(kGrid, kGrid, kGrid, 1, Platform::Gpu::Format::R32G32B32A32_Float, texels.data(),
                        kGrid * 16, Platform::Gpu::Format::R32G32B32A32_Float, false))
        return nullptr;
    return volume;
}

// Copies four words out while the buffer is locked, because the pointer belongs to the lock. With
// no buffer or a failed lock the results are zeros, and nothing is unlocked.
void ReadCounters(D3D11::StructuredBuffer* counters, uint32_t out[4])
{
    const auto* read = counters ? static_cast<const uint32_t*>(counters->LockDebugBuffer()) : nullptr;
    for (int i = 0; i < 4; ++i)
        out[i] = read ? read[i] : 0;
    if (read && counters->m_debugBuffer)
        counters->m_debugBuffer->Unlock();
}

void BM_StochasticRenderer(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    D3D11::RenderDevice& device = *setup.renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    Fwd::ParticleBufferSet set;
    Core::Ref<D3D11::VolumeTexture> density = Volume(Density()), swirl = Volume(Swirl());
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto scene = Core::MakeRefAdopted(new D3D11::RenderTarget);
    auto depth = Core::MakeRefAdopted(new D3D11::DepthStencil);
    // The particle set can be tiny because no emitter fills it here. It is an argument to
    // PrepareRenderStage1 and supplies the buffer that the wait at the end of a frame copies from.
    if (!set.Create(64) || !density || !swirl || !staging->CreateStaging(1, 4) ||
        !scene->Create(kWidth, kHeight, Platform::Gpu::Format::R8G8B8A8_Unorm, 1) ||
        !depth->Create(kWidth, kHeight, Platform::Gpu::Format::D32_Float, 1))
    {
        state.SkipWithError("resources not made");
        return;
    }
    set.UploadMaterials();
    Fwd::FieldNode source;
    source.m_gridDepth = int32_t(kGrid);
    // density and swirl hold the textures and are declared before the field node, so their
    // references are released after it is destroyed.
    source.m_colourVolume = D3D11::VolumeTextureLease::Unpooled(density.Get());
    source.m_velocityVolume = D3D11::VolumeTextureLease::Unpooled(swirl.Get());

    Fwd::RenderManager manager;
    Fwd::RenderLayer layer;
    layer.m_compositionBuffer = D3D11::RenderTargetLease::Unpooled(scene.Get());
    layer.m_depthStencil = D3D11::DepthStencilLease::Unpooled(depth.Get());
    manager.m_renderLayers.Add(&layer);
    Fwd::RenderContext ctx;
    SetCamera(ctx);
    ctx.m_renderManager = &manager;

    auto renderer = std::make_unique<Node>();
    renderer->m_showMetrics = 0;
    renderer->m_sourceField.AddNode(&source);
    // The envelope is a rate per second: 18 / (1/30) = 540, which over one time step comes back to
    // 18 per cell.
    renderer->m_emissionRate.m_currentValue = kPerCell / kStep;
    renderer->m_alpha.m_currentValue = kAlpha;
    renderer->m_shadowAlpha.m_currentValue = kShadowAlpha;
    renderer->m_falseColourBlend.m_currentValue = kFalseColour;
    renderer->m_verticalAlphaFalloff.m_currentValue = kVerticalFalloff;
    renderer->m_volumetricFalloff.m_currentValue = kVolumetricFalloff;
    renderer->m_volumetricBrightness.m_currentValue = kVolumetricBrightness;
    renderer->m_volumetricAlpha.m_currentValue = kVolumetricAlpha;
    D3D11::RenderTarget* targets[1] = {scene.Get()};
    // One complete frame, used for warm-up and timing alike. It returns false when the targets
    // can't be pushed or no volumetric buffer exists afterwards, so a frame that left out the
    // volume work is not timed as a good one.
    auto frame = [&]() -> bool {
        scene->Clear(0.1f, 0.1f, 0.1f, 1.0f);
        depth->Clear(1.0f);
        renderer->PrepareRenderStage1(ctx, &set);
        renderer->PostLightingRender(ctx, &manager);
        if (!device.m_renderTargetStack.Push(targets, 1, depth.Get(), true))
            return false;
        renderer->Render(ctx, Fwd::ParticleGPURenderNode::kMainPass);
        device.m_renderTargetStack.Pop();
        // Time advances after the passes have used it, and the peer does the same, so frames with
        // the same number are the same number of steps into the run.
        ctx.m_time += kStep;
        // Tested after the Pop, so the target stack is balanced on this early return too.
        if (!renderer->m_volumetricBuffer)
            return false;
        Bench::WaitForGpu(set.m_positionLife->m_buffer.Get(), staging->m_buffer.Get());
        return true;
    };
    for (int i = 0; i < kWarmUpFrames; ++i)
        if (!frame())
        {
            state.SkipWithError("frame failed");
            return;
        }
    // Sums four of the cache's pools. The difference from the count after warm-up shows whether
    // steady frames still create resources.
    auto entries = [&] {
        return cache.m_structuredBuffers.GetCount() + cache.m_volumeTextures.GetCount() +
               cache.m_renderTargets.GetCount() + cache.m_textures.GetCount();
    };
    const int32_t entriesAfterWarmUp = entries();
    // Null when the context is not the GL one; the barrier counter is then left out of the
    // results, not reported as zero.
    auto* gl = dynamic_cast<Platform::Gpu::GlDeviceContext*>(setup.context.Get());
    const uint64_t barriersAfterWarmUp = gl ? gl->GetBarrierCount() : 0;
    for (auto _ : state)
        if (!frame())
        {
            // SkipWithError only records the failure and does not leave the loop, so the return is
            // needed.
            state.SkipWithError("frame failed");
            return;
        }
    uint32_t counters[4];
    // Read after the loop, so the readback is not timed, and before the renderer that owns the
    // counters is destroyed. Word 0 is slots allocated, word 1 active cells and word 2 particles
    // alive; word 3 is not reported.
    ReadCounters(renderer->m_counters, counters);
    state.counters["particles_alive"] = counters[2];
    state.counters["active_cells"] = counters[1];
    state.counters["slots_allocated"] = counters[0];
    state.counters["entries_made_after_warm_up"] = entries() - entriesAfterWarmUp;
    if (gl && state.iterations() > 0)
        state.counters["barriers_per_frame"] =
            double(gl->GetBarrierCount() - barriersAfterWarmUp) / double(state.iterations());
    // Uses the last frame's live count for all iterations, so the rate assumes that the population
    // is steady after warm-up. Ten million alive over 4 iterations counts as 40 million items.
    state.SetItemsProcessed(int64_t(state.iterations()) * counters[2]);
    renderer->ResetState();
    renderer.reset();
    layer.m_compositionBuffer.Reset();
    layer.m_depthStencil.Reset();
    // The list holds the address of a local layer that is destroyed before the manager, so it is
    // emptied while the layer still exists.
    manager.m_renderLayers.Clear();
}
// Real time is used because CPU time would miss the wait for the GPU. The fixed count makes both
// benchmarks read their counters after 4 + 4 = 8 frames.
BENCHMARK(BM_StochasticRenderer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

// ---- The plain GL peer -------------------------------------------------------

void Copy(const Core::Matrix& m, float out[16])
{
    // Row by row, so a translation, held in row 3, lands in out[12] to out[14].
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = m.m[r][c];
}

// What the renderer binds for a frame at `time`, worked out the same way.
Bench::PlainGlStochasticRender::Parameters PeerParameters(float time)
{
    Fwd::RenderContext ctx;
    SetCamera(ctx);
    Core::Matrix world;
    // Maps the unit box 0..1 to -1..1 on each axis: 0 * 2 - 1 = -1 and 1 * 2 - 1 = 1.
    world.SetScaling(2.0f, 2.0f, 2.0f);
    world.m[3][0] = world.m[3][1] = world.m[3][2] = -1.0f;
    ctx.m_worldMatrix = world;
    ctx.UpdateWorldMatrices();
    Bench::PlainGlStochasticRender::Parameters p;
    Copy(ctx.m_worldMatrix, p.world);
    Copy(ctx.m_inverseWorld, p.worldInverse);
    Copy(ctx.m_worldView, p.worldView);
    Copy(ctx.m_viewProjection, p.viewProjection);
    Core::Matrix projectionInverse;
    projectionInverse.Invert(ctx.m_projection, false);
    Copy(projectionInverse, p.projectionInverse);
    Copy(ctx.m_inverseWorldView, p.worldViewInverse);
    // Rate times time step, 540 * 1/30 = 18, spelled out to mirror the renderer's envelope and
    // step.
    p.spawnScale = kPerCell / kStep * kStep;
    p.timeDelta = kStep;
    // Decay, seed, reverse direction and alpha weight come from the renderer's own static
    // functions, so a change to those formulas reaches the peer as well.
    p.decay = Node::DecayFor(kStep, 0.0f);
    p.seed = Node::SpawnRandomSeed(time);
    float farthest = 0.0f;
    for (int corner = 0; corner < 8; ++corner)
    {
        // The bits of the index pick the corner: 5 is binary 101 and gives (1, 0, 1). Only view z
        // is needed, hence only column 2 of the matrix.
        const float q[3] = {float(corner & 1), float((corner >> 1) & 1), float((corner >> 2) & 1)};
        const Core::Matrix& m = ctx.m_worldView;
        farthest = std::max(farthest, q[0] * m.m[0][2] + q[1] * m.m[1][2] + q[2] * m.m[2][2] + m.m[3][2]);
    }
    // Scales view depth so that the farthest corner stays below 262144. Here that corner is at
    // depth 4, so the scale is about 65454 and the product about 261817. The small addend also
    // keeps the divisor above zero if no corner lies in front of the camera.
    p.depthSortScale = 262144.0f / (farthest + 0.005f);
    Core::Matrix inverse;
    inverse.Invert(ctx.m_worldView, true);
    // Row 2 of the inverse is the view's z axis expressed in the box's space, (0, 0, 0.5) for this
    // camera.
    p.reverseZ = Node::ReverseZDirection(Core::Vector3(inverse.m[2][0], inverse.m[2][1], inverse.m[2][2]));
    const float shading[4] = {kAlpha, kShadowAlpha, kFalseColour, kVerticalFalloff};
    // The alpha is converted before it is packed, while the renderer is given the raw 32 as its
    // envelope value. Time travels in the fourth component.
    const float volumetric[4] = {kVolumetricFalloff, kVolumetricBrightness, Node::VolumetricAlphaWeight(kVolumetricAlpha),
                                 time};
    std::copy(shading, shading + 4, p.shading);
    std::copy(volumetric, volumetric + 4, p.volumetric);
    return p;
}

void BM_PlainGlStochasticRenderer(benchmark::State& state)
{
    // Declared before the passes, so the context is still there when they are destroyed.
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    auto passes = std::make_unique<Bench::PlainGlStochasticRender>();
    const std::vector<float> density = Density(), swirl = Swirl();
    if (!passes->Open(kGrid, Node::kStoreWords, kWidth, kHeight, density.data(), swirl.data()))
    {
        state.SkipWithError("programs not linked");
        return;
    }
    float time = 0.0f;
    auto frame = [&] {
        passes->Frame(PeerParameters(time));
        time += kStep;
        uint32_t texel = 0;
        // Reading one RGBA8 texel, 4 bytes, into client memory can't finish until the drawing that
        // produced it has, which puts the GPU's work inside the iteration.
        glGetTextureSubImage(passes->SceneTexture(), 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, &texel);
        benchmark::DoNotOptimize(texel);
    };
    for (int i = 0; i < kWarmUpFrames; ++i)
        frame();
    for (auto _ : state)
        frame();
    uint32_t counters[4] = {};
    // 16 bytes are the same four words, in the same order, as ReadCounters returns for the
    // renderer.
    glGetNamedBufferSubData(passes->Counters(), 0, 16, counters);
    state.counters["particles_alive"] = counters[2];
    state.counters["active_cells"] = counters[1];
    state.counters["slots_allocated"] = counters[0];
    state.SetItemsProcessed(int64_t(state.iterations()) * counters[2]);
}
BENCHMARK(BM_PlainGlStochasticRenderer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

} // namespace
