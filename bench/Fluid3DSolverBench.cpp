// One 3D frame of the field root's order on a 64-cubed grid: MacCormack
// advection of a half-float density (forward, reverse, correction),
// velocity dampening and the projection (divergence, 20 Jacobi iterations
// from the divergence, the gradient), all in slice mode. Beside it a plain
// GL program runs the same compiled stages over volumes made once, with
// the constants the engine's operations bound copied into uniform buffers
// of its own. Each iteration waits for the GPU. Counters: the render-target
// cache's entries made after the second frame and the change of its size
// in kilobytes (both 0 when the cache stops growing).

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "DirectGl.h"
#include "Fwd/Fields/Fluid3DSolver.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

namespace {

using namespace Halvenmark;
using Platform::Effects::CompiledEffect;
using Platform::Effects::CompiledShader;
using Platform::Effects::StageKind;
using Format = Platform::Gpu::Format;

constexpr uint32_t kGrid = 64;
constexpr uint32_t kJacobi = Fwd::Fluid3DSolver::kJacobiIterations;
constexpr float kTimeStep = 1.0f / 60.0f;
constexpr float kColourFade = 0.1f;
constexpr float kVelocityDampening = 0.5f;
// TIMEDELTA's place in "$Globals".
constexpr size_t kTimeDeltaOffset = 4;

// Submits what the engine's context has gathered, then blocks until the GPU is done. Without the
// block an iteration would time little more than the issuing of commands.
void FinishGpu()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

// Adds the volume and the flat targets together, so that a target made in either pool shows up
// when two readings are compared.
int32_t CacheEntries(const D3D11::RenderTargetCache& cache)
{
    return cache.m_volumeTextures.GetCount() + cache.m_renderTargets.GetCount();
}

// The engine side's state: a solver with its velocity and a leased density, both 64-cubed
// half-float volumes. Both benchmarks fetch it through SharedScene, the plain GL one only to run
// each stage and copy the constants it bound.
struct EngineScene
{
    Fwd::RenderContext ctx;
    std::unique_ptr<Fwd::Fluid3DSolver> solver;
    D3D11::VolumeTextureLease density;
    float rates[4] = {kColourFade, kColourFade, kColourFade, kColourFade};

    // Returns false when the cache, the effect, its MacCormack technique or a volume's render
    // target is missing.
    bool Create()
    {
        ctx.m_time = 1.0f;
        ctx.m_timeStep = kTimeStep;
        solver = std::make_unique<Fwd::Fluid3DSolver>();
        solver->SetGridSize(kGrid, kGrid, kGrid);
        solver->m_velocityDampening = kColourFade;
        D3D11::RenderTargetCache* cache = Bench::SharedRenderDevice().renderDevice->m_renderTargetCache.Get();
        if (!cache || !solver->GetShader() || !solver->GetShader()->GetTechniqueByName("AdvectMaccormack"))
            return false;
        // Four half-float channels take 8 bytes a voxel, so this volume and the density each hold
        // 64 * 64 * 64 * 8 bytes, which is 2 MiB.
        solver->m_velocity = cache->LeaseVolumeTexture(kGrid, kGrid, kGrid, Format::R16G16B16A16_Float,
                                                       Format::R16G16B16A16_Float, 1, false);
        density = cache->LeaseVolumeTexture(kGrid, kGrid, kGrid, Format::R16G16B16A16_Float,
                                            Format::R16G16B16A16_Float, 1, false);
        if (!solver->m_velocity || !density || !solver->m_velocity->m_renderTarget || !density->m_renderTarget)
            return false;
        // PlainScene::Create clears its first velocity and density to the same values. Change both
        // places together, or the two sides start from different fields.
        solver->m_velocity->m_renderTarget->Clear(0.2f, 0.1f, -0.05f, 0.0f);
        density->m_renderTarget->Clear(1.0f, 0.5f, 0.25f, 1.0f);
        return true;
    }
    void Advect() { solver->AdvectMacCormack(density, nullptr, ctx, rates); }
    void Dampen() { solver->DampenVelocities(solver->m_velocity, ctx, kVelocityDampening); }
    void Project() { solver->Project(solver->m_velocity, ctx); }
    // Advection comes first, so the density moves with the velocity the frame before left behind.
    // Dampening and projection then prepare the velocity for the next frame.
    void Frame()
    {
        Advect();
        Dampen();
        Project();
        FinishGpu();
    }
    // Gives the density lease back first and then the solver's volumes. The solver is null if
    // Create never ran, hence the test.
    ~EngineScene()
    {
        density.Reset();
        if (solver)
            solver->ReleaseVolumes();
    }
};

// Runs two frames before the baseline is read, so that targets the cache makes on first use are
// not counted as growth. The counters then compare the cache after the timed loop with that
// baseline.
void BM_Fluid3DFrame64(benchmark::State& state)
{
    EngineScene* scene = Bench::SharedScene<EngineScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    D3D11::RenderTargetCache& cache = *Bench::SharedRenderDevice().renderDevice->m_renderTargetCache.Get();
    scene->Frame();
    scene->Frame();
    const int32_t entries = CacheEntries(cache);
    const uint64_t kilobytes = cache.GetTotalKilobytes();
    for (auto _ : state)
        scene->Frame();
    state.counters["cache_entries_made_after_frame2"] = CacheEntries(cache) - entries;
    // Both sizes are unsigned, so they are made signed before subtracting: a cache that shrinks
    // from 100 to 90 reports -10 instead of wrapping to a huge number.
    state.counters["cache_kilobytes_change"] = double(int64_t(cache.GetTotalKilobytes()) - int64_t(kilobytes));
    // An item is one voxel, 262144 a frame. The leading int64_t keeps the whole product in 64
    // bits.
    state.SetItemsProcessed(int64_t(state.iterations()) * kGrid * kGrid * kGrid);
}
// Wall time is measured because the thread can spend much of a frame blocked on the GPU, which CPU
// time need not show.
BENCHMARK(BM_Fluid3DFrame64)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

// A slice pass of the effect's technique linked as one program.
struct PlainPass
{
    // The stages are borrowed from the effect, which must outlive the pass. Only the linked
    // program is owned.
    const CompiledShader* stages[3] = {};
    GLuint program = 0;

    // Takes the first pass of the technique and returns false unless all three stages exist and
    // link. The geometry stage is required because it routes each quad to its slice.
    bool Make(const CompiledEffect& effect, const char* technique)
    {
        const int t = effect.FindTechnique(technique);
        stages[0] = effect.PassShader(t, 0, StageKind::Vertex);
        stages[1] = effect.PassShader(t, 0, StageKind::Geometry);
        stages[2] = effect.PassShader(t, 0, StageKind::Pixel);
        if (!stages[0] || !stages[1] || !stages[2])
            return false;
        program = Bench::LinkedProgram({{&stages[0]->module, GL_VERTEX_SHADER},
                                        {&stages[1]->module, GL_GEOMETRY_SHADER},
                                        {&stages[2]->module, GL_FRAGMENT_SHADER}});
        return program != 0;
    }
    // Needs the GL context still current. The benchmark declares its passes after the context, so
    // they are destroyed before it, on early returns too.
    ~PlainPass()
    {
        if (program)
            glDeleteProgram(program);
    }
};

// Makes one 64-cubed volume with a single mip level. Its contents are undefined until something
// clears or draws into it. Clamping makes a lookup outside the volume read the nearest edge voxel.
GLuint PlainVolume(GLenum format)
{
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_3D, 1, &texture);
    glTextureStorage3D(texture, 1, format, kGrid, kGrid, kGrid);
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        glTextureParameteri(texture, wrap, GL_CLAMP_TO_EDGE);
    return texture;
}

struct PlainScene
{
    // Velocity, density and pressure come in pairs because a pass must not sample the volume it
    // draws into: one of the pair is read while the other is written.
    GLuint velocity[2] = {}, density[2] = {}, forward = 0, reverse = 0, divergence = 0, pressure[2] = {};
    std::map<GLuint, GLuint> framebuffers;
    GLuint sliceArray = 0, sliceVertices = 0, sliceIndices = 0;

    // Makes the volumes, fills the starting fields and builds the slice geometry. The given vertex
    // stage supplies the attribute locations, and the one vertex array then serves the draws of
    // every pass, so their vertex stages must agree on these inputs.
    void Create(const CompiledShader& sliceVertexStage)
    {
        for (GLuint* volume : {&velocity[0], &velocity[1], &density[0], &density[1], &forward, &reverse})
            *volume = PlainVolume(GL_RGBA16F);
        for (GLuint* volume : {&divergence, &pressure[0], &pressure[1]})
            *volume = PlainVolume(GL_R16F);
        const float v[4] = {0.2f, 0.1f, -0.05f, 0.0f}, d[4] = {1.0f, 0.5f, 0.25f, 1.0f};
        // Only the first of each pair needs a starting value. The first frame clears or draws into
        // each other volume before it samples it.
        Clear(velocity[0], v);
        Clear(density[0], d);
        // The slices' quads as the engine's quad list lays them out.
        std::vector<float> vertices;
        std::vector<uint32_t> indices;
        // Each corner is clip x and y, then u and v. The top edge, y = 1, has v = 0, which fits
        // the upper-left origin the benchmark sets with glClipControl.
        const float corners[4][4] = {{-1, 1, 0, 0}, {-1, -1, 0, 1}, {1, 1, 1, 0}, {1, -1, 1, 1}};
        for (uint32_t s = 0; s < kGrid; ++s)
        {
            const float f = float(s) / float(kGrid);
            // Six floats a vertex: a position and a volume coordinate. Slice 32 has f = 0.5, so
            // its position z is 0 and its third coordinate 0.5.
            for (const auto& c : corners)
                vertices.insert(vertices.end(), {c[0], c[1], 2.0f * f - 1.0f, c[2], c[3], f});
            const uint32_t b = 4 * s;
            // Two triangles share the quad's diagonal. Slice 1 starts at vertex 4 and gives 4, 5,
            // 6 and 6, 5, 7.
            indices.insert(indices.end(), {b, b + 1, b + 2, b + 2, b + 1, b + 3});
        }
        glCreateBuffers(1, &sliceVertices);
        glNamedBufferStorage(sliceVertices, GLsizeiptr(vertices.size() * 4), vertices.data(), 0);
        glCreateBuffers(1, &sliceIndices);
        glNamedBufferStorage(sliceIndices, GLsizeiptr(indices.size() * 4), indices.data(), 0);
        glCreateVertexArrays(1, &sliceArray);
        // The stride of 24 bytes is the six floats of a vertex.
        glVertexArrayVertexBuffer(sliceArray, 0, sliceVertices, 0, 24);
        glVertexArrayElementBuffer(sliceArray, sliceIndices);
        for (const auto& input : sliceVertexStage.module.inputs)
        {
            // The position fills the first 12 bytes, so any other input is pointed at the volume
            // coordinate behind it.
            const GLuint offset = input.semanticName == "POSITION" ? 0 : 12;
            glEnableVertexArrayAttrib(sliceArray, input.location);
            glVertexArrayAttribFormat(sliceArray, input.location, 3, GL_FLOAT, GL_FALSE, offset);
            glVertexArrayAttribBinding(sliceArray, input.location, 0);
        }
    }
    // GL ignores the name 0 in these calls, so a scene that was never filled can be destroyed as
    // well. The context must still be current.
    ~PlainScene()
    {
        for (GLuint texture : {velocity[0], velocity[1], density[0], density[1], forward, reverse, divergence,
                               pressure[0], pressure[1]})
            glDeleteTextures(1, &texture);
        for (GLuint buffer : {sliceVertices, sliceIndices})
            glDeleteBuffers(1, &buffer);
        for (const auto& [volume, made] : framebuffers)
            glDeleteFramebuffers(1, &made);
        glDeleteVertexArrays(1, &sliceArray);
    }

    // The whole volume attached (layered: the geometry stage picks the
    // slice), one framebuffer a volume made on first use.
    void Target(GLuint volume)
    {
        // The map inserts 0 for a volume it has not met. As this is a reference, the name created
        // below is stored in the map itself.
        GLuint& made = framebuffers[volume];
        if (!made)
        {
            glCreateFramebuffers(1, &made);
            glNamedFramebufferTexture(made, GL_COLOR_ATTACHMENT0, volume, 0);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, made);
        glViewport(0, 0, kGrid, kGrid);
    }
    // As the attachment is layered, one clear reaches all 64 slices. The volume stays bound as the
    // target afterwards, so each draw sets its own target again.
    void Clear(GLuint volume, const float (&value)[4])
    {
        Target(volume);
        glClearBufferfv(GL_COLOR, 0, value);
    }
};

// Runs the engine's stages once to copy their constants, then builds the same passes in a GL
// context of its own. The timed loop needs nothing from the engine's scene but those copies and
// the compiled effect.
void BM_PlainGlFluid3DFrame64(benchmark::State& state)
{
    EngineScene* scene = Bench::SharedScene<EngineScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    // The constants each group of passes runs with, as the engine bound them.
    Fwd::BaseShader& shader = *scene->solver->GetShader();
    // Each copy is taken straight after its stage, before the next stage can bind other values in
    // the same shader.
    scene->Advect();
    Bench::ConstantBlocks advectConstants = Bench::SnapshotBlocks(shader);
    scene->Dampen();
    const Bench::ConstantBlocks dampenConstants = Bench::SnapshotBlocks(shader);
    scene->Project();
    const Bench::ConstantBlocks projectConstants = Bench::SnapshotBlocks(shader);
    FinishGpu();
    const CompiledEffect& effect = shader.GetEffect()->GetEffect();
    // The reverse step differs from the forward one only in the sign of the time step: 1/60
    // becomes -1/60, which traces the advected density back to where it came from.
    Bench::ConstantBlocks reverseConstants = advectConstants;
    const int globals = effect.FindConstantBuffer("$Globals");
    if (globals < 0)
        return state.SkipWithError("no globals");
    const float back = -kTimeStep;
    std::memcpy(reverseConstants[size_t(globals)].data() + kTimeDeltaOffset, &back, sizeof(back));

    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    // With the upper-left origin, y = 1 lands in row 0, where v is 0, so a pass reads and writes
    // the same row. GL's default origin would turn the volume over in each pass.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    PlainPass simple, maccormack, dampen, divergencePass, jacobi, gradient;
    if (!simple.Make(effect, "AdvectSimple") || !maccormack.Make(effect, "AdvectMaccormack") ||
        !dampen.Make(effect, "DampenVelocities") || !divergencePass.Make(effect, "ProjectPass0") ||
        !jacobi.Make(effect, "DiffuseSolveVelocities") || !gradient.Make(effect, "ProjectPass1"))
        return state.SkipWithError("a pass did not link");
    PlainScene peer;
    peer.Create(*simple.stages[0]);
    // Each set of constants has its own bindings, so everything is uploaded once here and a frame
    // only switches between them.
    const Bench::PlainEffectBindings advectBindings(effect, advectConstants);
    const Bench::PlainEffectBindings reverseBindings(effect, reverseConstants);
    const Bench::PlainEffectBindings dampenBindings(effect, dampenConstants);
    const Bench::PlainEffectBindings projectBindings(effect, projectConstants);
    advectBindings.Upload(advectConstants);
    reverseBindings.Upload(reverseConstants);
    dampenBindings.Upload(dampenConstants);
    projectBindings.Upload(projectConstants);

    // What each semantic names in the current pass.
    std::map<std::string, GLuint> bound;
    // A semantic the current pass does not set gives texture 0, so a stage may name more inputs
    // than the pass provides.
    auto textureFor = [&](const std::string& semantic) {
        const auto found = bound.find(semantic);
        return found == bound.end() ? GLuint(0) : found->second;
    };
    auto bufferFor = [](const std::string&) { return GLuint(0); };
    // Draws all slices with one call, 6 * 64 = 384 indices. The textures come from the map as it
    // stands at the call, so it must be filled before each draw.
    auto draw = [&](const PlainPass& pass, const Bench::PlainEffectBindings& bindings, GLuint target) {
        peer.Target(target);
        for (const CompiledShader* stage : pass.stages)
            bindings.Bind(*stage, bufferFor, textureFor);
        glUseProgram(pass.program);
        glBindVertexArray(peer.sliceArray);
        glDrawElements(GL_TRIANGLES, GLsizei(6 * kGrid), GL_UNSIGNED_INT, nullptr);
    };
    // Index of the volume in each pair that holds the latest result.
    int current = 0, currentDensity = 0;
    auto frame = [&] {
        // Each pass has to overwrite its target: blending would mix in old contents, and depth
        // testing or culling could drop slices.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        // MacCormack advection of the density.
        bound = {{"VELOCITYTARGET", peer.velocity[current]}, {"ADVECTTARGET", peer.density[currentDensity]}};
        draw(simple, advectBindings, peer.forward);
        // Only the advected input changes; the velocity stays bound from the forward pass.
        bound["ADVECTTARGET"] = peer.forward;
        draw(simple, reverseBindings, peer.reverse);
        // The correction reads the untouched density along with the forward and reverse results,
        // and so has to write to the other density volume.
        bound = {{"VELOCITYTARGET", peer.velocity[current]},
                 {"ADVECTTARGET", peer.density[currentDensity]},
                 {"ADVECTFORWARDTARGET", peer.forward},
                 {"ADVECTREVERSETARGET", peer.reverse}};
        draw(maccormack, advectBindings, peer.density[1 - currentDensity]);
        currentDensity = 1 - currentDensity;
        // Dampening.
        bound = {{"VELOCITYTARGET", peer.velocity[current]}};
        draw(dampen, dampenBindings, peer.velocity[1 - current]);
        current = 1 - current;
        // The projection: the pressure starts as the divergence.
        const float zero[4] = {0, 0, 0, 0};
        peer.Clear(peer.divergence, zero);
        peer.Clear(peer.pressure[0], zero);
        peer.Clear(peer.pressure[1], zero);
        bound = {{"VELOCITYTARGET", peer.velocity[current]}};
        draw(divergencePass, projectBindings, peer.divergence);
        // Stays bound through all the iterations: the solve reads the divergence each time, while
        // the pressure input changes.
        bound["PROJECT0TARGET"] = peer.divergence;
        GLuint pressureIn = peer.divergence;
        // The first iteration reads the divergence and writes pressure 0, the second reads
        // pressure 0 and writes pressure 1, and so on. With 20 iterations the last result is in
        // pressure 1, which pressureIn then names.
        for (uint32_t i = 0; i < kJacobi; ++i)
        {
            bound["PROJECTTARGET"] = pressureIn;
            draw(jacobi, projectBindings, peer.pressure[i % 2]);
            pressureIn = peer.pressure[i % 2];
        }
        bound["PROJECTTARGET"] = pressureIn;
        peer.Clear(peer.velocity[1 - current], zero);
        draw(gradient, projectBindings, peer.velocity[1 - current]);
        // The velocity index flips twice a frame and ends where it began, while the density index
        // flips once and so alternates between frames.
        current = 1 - current;
        glFinish();
    };
    // One untimed frame makes the framebuffers that Target creates on first use, so that the timed
    // frames only look them up.
    frame();
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * kGrid * kGrid * kGrid);
}
BENCHMARK(BM_PlainGlFluid3DFrame64)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
