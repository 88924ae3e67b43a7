// The FLIP fluid affector on a 128-cubed grid with 262,144 live particles,
// one step per frame: the splat, the active-block search, normalisation,
// the projection (divergence, 20 Jacobi iterations and the gradient on the
// active blocks), vorticity confinement and the transfer back, in PIC
// mode. Beside it a plain GL program runs the same compiled stages over
// textures and buffers of its own, bound by hand from the modules' tables.
// Each iteration waits for the GPU. Counters: the render-target cache's
// entries made after the second frame (0 when the cache stops growing) and
// the heap bytes the engine's frames took above what was live before them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "Fwd/Particles/Affectors/ParticleGPUFlipAffectorNode.h"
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
using Platform::Effects::CompiledEffect;
using Platform::Effects::CompiledShader;
using Platform::Effects::StageKind;
using Platform::Gpu::BindingKind;

constexpr uint32_t kCapacity = 262144;
constexpr uint32_t kGrid = 128;
// 128 / 4 = 32 blocks an axis, 32,768 in all. The block volume, the list's size and the dispatches
// of the peer's two block searches all derive from this.
constexpr uint32_t kBlocks = kGrid / 4;
// Taken from the solver, so the peer's loop follows if the engine's iteration count changes.
constexpr uint32_t kJacobi = Fwd::Fluid3DSolver::kJacobiIterations;
constexpr float kTimeStep = 1.0f / 60.0f;
// The particles fill a 20-unit cube: the grid's box (-1 to 1) is scaled to it.
constexpr float kBoxScale = 10.0f;

int32_t CacheEntries(const D3D11::RenderTargetCache& cache)
{
    // A sum over three kinds of entry: the benchmark compares two readings of it, so an entry
    // added to one of them shows, whichever it is.
    return cache.m_volumeTextures.GetCount() + cache.m_renderTargets.GetCount() +
           cache.m_structuredBuffers.GetCount();
}

// Both benchmarks fetch this scene through SharedScene, the peer for its shaders and constants.
// Create has to succeed before Frame is called, since Frame uses the node and buffers unchecked.
struct EngineScene : Bench::CubeParticleScene
{
    std::unique_ptr<Fwd::ParticleGPUFlipAffectorNode> flip;

    bool Create()
    {
        if (!CreateSet(kCapacity, kTimeStep))
            return false;
        ctx.m_time = 1.0f;
        flip = std::make_unique<Fwd::ParticleGPUFlipAffectorNode>();
        flip->SetGridSize(kGrid, kGrid, kGrid);
        // With 128 cells across 20 units, a cell is 0.15625 units wide.
        flip->m_worldMatrix.SetScaling(kBoxScale, kBoxScale, kBoxScale);
        // The null test comes first so that the technique lookup has a shader to ask. PlainBench
        // later dereferences both shaders without a test and relies on this result.
        return flip->GetCurrentShader() && flip->GetCurrentShader()->GetTechniqueByName("ApplyVelocities") &&
               flip->m_solver3D.GetShader();
    }
    void Frame()
    {
        // The wait follows the step inside the timed iteration, so the time covers the GPU's work
        // and not just its submission.
        flip->ApplyForces(ctx, set);
        Bench::WaitForGpu(set.m_velocityTime->m_buffer.Get(), staging->m_buffer.Get());
    }
};

void BM_FlipAffector128(benchmark::State& state)
{
    EngineScene* scene = Bench::SharedScene<EngineScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    D3D11::RenderTargetCache& cache = *Bench::SharedRenderDevice().renderDevice->m_renderTargetCache;
    // Two untimed frames let the resources made on first use settle before the baselines below are
    // read. Moving a baseline above them would count that one-off growth against the timed frames.
    scene->Frame();
    scene->Frame();
    const int32_t entriesAfterSecondFrame = CacheEntries(cache);
    // Read after the warm frames, so what they keep allocated counts as live. The counter is the
    // later peak less this figure, which shows even memory that a frame takes and gives back.
    const int64_t liveBefore = Bench::LiveHeapBytes();
    Bench::ResetPeakHeapBytes();
    for (auto _ : state)
        scene->Frame();
    state.counters["heap_bytes_above_live"] = double(Bench::PeakHeapBytes() - liveBefore);
    state.counters["cache_entries_made_after_frame2"] = CacheEntries(cache) - entriesAfterSecondFrame;
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}
BENCHMARK(BM_FlipAffector128)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

// One pass of one technique: its linked stages and the effect it is of.
struct PeerPass
{
    // Borrowed, like the stages: the effect has to outlive the pass. Only the program is owned
    // here.
    const CompiledEffect* effect = nullptr;
    std::vector<const CompiledShader*> stages;
    GLuint program = 0;

    // Collects the stages of the technique's pass 0 and links them. Returns false when a needed
    // stage is absent or the link gives program 0.
    bool Make(const CompiledEffect& of, const char* technique, bool compute)
    {
        effect = &of;
        const int t = of.FindTechnique(technique);
        if (compute)
            stages = {of.PassShader(t, 0, StageKind::Compute)};
        else
        {
            stages = {of.PassShader(t, 0, StageKind::Vertex), of.PassShader(t, 0, StageKind::Geometry),
                      of.PassShader(t, 0, StageKind::Pixel)};
            // The geometry stage is optional. Removing its empty entry leaves two stages, vertex
            // then pixel, so a size of 3 below means that a geometry stage is there.
            if (!stages[1])
                stages.erase(stages.begin() + 1);
        }
        // Any null still in the list is a stage the pass can't do without, and the linking below
        // takes the address of each stage's module.
        for (const CompiledShader* stage : stages)
            if (!stage)
                return false;
        if (compute)
            program = Bench::LinkedProgram({{&stages[0]->module, GL_COMPUTE_SHADER}});
        else if (stages.size() == 3)
            program = Bench::LinkedProgram({{&stages[0]->module, GL_VERTEX_SHADER},
                                            {&stages[1]->module, GL_GEOMETRY_SHADER},
                                            {&stages[2]->module, GL_FRAGMENT_SHADER}});
        else
            program = Bench::LinkedProgram(
                {{&stages[0]->module, GL_VERTEX_SHADER}, {&stages[1]->module, GL_FRAGMENT_SHADER}});
        return program != 0;
    }
    ~PeerPass()
    {
        // Zero means that nothing was linked. The delete is a GL call, so the context has to be
        // open still when a pass is destroyed.
        if (program)
            glDeleteProgram(program);
    }
};

// A resource the peer binds for a semantic: a texture, an image (a texture
// with its format) or a storage buffer, with an append counter.
struct PeerResource
{
    GLuint texture = 0;
    // Read only for image bindings; a resource bound just as a sampled texture can leave it at
    // zero.
    GLenum imageFormat = 0;
    GLuint buffer = 0;
    GLuint counter = 0;
};

// Binds every resource of the pass's stages: constant blocks from the
// effect's uniform buffers, the rest by the semantic of its variable.
template <typename ResourceFor>
void BindPass(const PeerPass& pass, const std::vector<GLuint>& uniforms, ResourceFor&& resourceFor)
{
    const CompiledEffect& effect = *pass.effect;
    for (const CompiledShader* stage : pass.stages)
    {
        const auto& module = stage->module;
        for (size_t b = 0; b < module.bindings.size(); ++b)
        {
            const auto& binding = module.bindings[b];
            // The names may be fewer than the bindings; a binding past their end gets an empty
            // name instead of a read out of range.
            std::string name = b < stage->bindingNames.size() ? stage->bindingNames[b] : std::string();
            if (binding.kind == BindingKind::ConstantBuffer)
            {
                // The index is into the uniform buffers made from the same effect's blocks, so the
                // caller must pass the matching list. A negative index leaves the binding point as
                // it was.
                const int cb = Bench::ConstantBlockOf(effect, name, binding.slot);
                if (cb >= 0)
                    glBindBufferBase(GL_UNIFORM_BUFFER, binding.binding, uniforms[size_t(cb)]);
                continue;
            }
            const bool counter = binding.kind == BindingKind::UavCounter;
            if (counter)
            {
                // A counter is named after its buffer with a suffix: a name such as "Quads@count"
                // is cut to "Quads". It then finds the same variable and semantic as the buffer,
                // and the switch below picks the counter from the shared resource.
                const size_t at = name.find("@count");
                if (at != std::string::npos)
                    name = name.substr(0, at);
            }
            const int v = effect.FindVariable(name);
            const std::string semantic = v >= 0 ? effect.description.variables[size_t(v)].semantic : "";
            // Asked at each bind, so the answer follows whatever volumes the frame has made
            // current by then.
            const PeerResource r = resourceFor(semantic);
            switch (binding.kind)
            {
            case BindingKind::Texture: glBindTextureUnit(binding.binding, r.texture); break;
            case BindingKind::ImageUav:
                // The layered flag, GL_TRUE, binds the whole volume; without it the shader would
                // reach a single slice.
                glBindImageTexture(binding.binding, r.texture, 0, GL_TRUE, 0, GL_READ_WRITE, r.imageFormat);
                break;
            case BindingKind::UavCounter: glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding.binding, r.counter); break;
            default: glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding.binding, r.buffer); break;
            }
        }
    }
}

std::vector<GLuint> UniformBuffers(const Bench::ConstantBlocks& blocks)
{
    std::vector<GLuint> uniforms(blocks.size());
    // Buffer i holds block i, the order BindPass indexes by. The contents are written once here
    // and serve for all of the peer's frames.
    if (!uniforms.empty())
        glCreateBuffers(GLsizei(uniforms.size()), uniforms.data());
    for (size_t i = 0; i < uniforms.size(); ++i)
        glNamedBufferStorage(uniforms[i], GLsizeiptr(blocks[i].size()), blocks[i].data(), GL_DYNAMIC_STORAGE_BIT);
    return uniforms;
}

GLuint Volume(GLenum format, uint32_t size, bool filtered = false)
{
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_3D, 1, &texture);
    glTextureStorage3D(texture, 1, format, GLsizei(size), GLsizei(size), GLsizei(size));
    // Only the transfer samples between cells; the passes load texels (and
    // an integer texture filtered linearly would be incomplete).
    const GLint filter = filtered ? GL_LINEAR : GL_NEAREST;
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, filter);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, filter);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        glTextureParameteri(texture, wrap, GL_CLAMP_TO_EDGE);
    return texture;
}

// Owns the peer's volumes, buffers, vertex arrays and framebuffers. Create and the destructor both
// make GL calls, so the object has to live within the time its context is open.
struct PeerScene
{
    Bench::PlainParticleBuffers buffers{kCapacity};
    GLuint previous = 0;
    // The two pressure volumes take turns as source and target of the Jacobi passes, because a
    // pass can't soundly read the volume it is drawing into.
    GLuint splat = 0, velocity = 0, divergence = 0, pressure[2] = {}, projected = 0, vorticity = 0;
    GLuint blocks = 0, list = 0, counter = 0, indirect = 0;
    std::map<GLuint, GLuint> framebuffers;
    GLuint emptyArray = 0, sliceArray = 0, sliceVertices = 0, sliceIndices = 0;

    void Create(const CompiledShader& sliceVertexStage)
    {
        previous = Bench::StorageBuffer(GLsizeiptr(kCapacity) * 16, nullptr);
        splat = Volume(GL_RGBA16F, kGrid);
        velocity = Volume(GL_RGBA16F, kGrid);
        divergence = Volume(GL_R16F, kGrid);
        pressure[0] = Volume(GL_R16F, kGrid);
        pressure[1] = Volume(GL_R16F, kGrid);
        projected = Volume(GL_RGBA16F, kGrid, true);
        vorticity = Volume(GL_RGBA16F, kGrid);
        blocks = Volume(GL_R32UI, kBlocks);
        // Room for one 4-byte entry for each of the 32,768 blocks, 131,072 bytes, so a frame with
        // every block active still fits.
        list = Bench::StorageBuffer(GLsizeiptr(kBlocks) * kBlocks * kBlocks * 4, nullptr);
        counter = Bench::StorageBuffer(16, nullptr);
        // The arguments of an indirect draw: vertex count, instance count, first vertex, base
        // instance. Each frame overwrites just the first word; the single instance set here stays.
        const uint32_t arguments[4] = {0, 1, 0, 0};
        glCreateBuffers(1, &indirect);
        glNamedBufferStorage(indirect, sizeof(arguments), arguments, GL_DYNAMIC_STORAGE_BIT);
        // A core profile needs a vertex array bound for any draw, even one that takes no vertex
        // attributes, such as the splat and the block draws.
        glCreateVertexArrays(1, &emptyArray);
        // The slices' quads: position and slice coordinate, two triangles each.
        std::vector<float> vertices;
        std::vector<uint32_t> indices;
        const float corners[4][4] = {{-1, 1, 0, 0}, {-1, -1, 0, 1}, {1, 1, 1, 0}, {1, -1, 1, 1}};
        for (uint32_t s = 0; s < kGrid; ++s)
        {
            // Runs from 0 to 127/128: slice 64 gets f = 0.5 and a position z of 0. Each vertex is
            // six floats, three of position and three of slice coordinate.
            const float f = float(s) / float(kGrid);
            for (const auto& c : corners)
                vertices.insert(vertices.end(), {c[0], c[1], 2.0f * f - 1.0f, c[2], c[3], f});
            const uint32_t b = 4 * s;
            // Two triangles that share the edge between the second and third corners; slice 1
            // gives 4, 5, 6 and 6, 5, 7.
            indices.insert(indices.end(), {b, b + 1, b + 2, b + 2, b + 1, b + 3});
        }
        glCreateBuffers(1, &sliceVertices);
        glNamedBufferStorage(sliceVertices, GLsizeiptr(vertices.size() * 4), vertices.data(), 0);
        glCreateBuffers(1, &sliceIndices);
        glNamedBufferStorage(sliceIndices, GLsizeiptr(indices.size() * 4), indices.data(), 0);
        glCreateVertexArrays(1, &sliceArray);
        // The stride is six floats of 4 bytes. It has to change along with the vertex layout
        // filled in above.
        glVertexArrayVertexBuffer(sliceArray, 0, sliceVertices, 0, 24);
        glVertexArrayElementBuffer(sliceArray, sliceIndices);
        // Locations come from the one vertex stage passed in, but the normalise, curl and
        // confinement draws all use this array, so their vertex stages have to agree on input
        // locations.
        for (const auto& input : sliceVertexStage.module.inputs)
        {
            // Any input other than POSITION is taken to be the slice coordinate, which starts
            // after three floats, at byte 12.
            const GLuint offset = input.semanticName == "POSITION" ? 0 : 12;
            glEnableVertexArrayAttrib(sliceArray, input.location);
            glVertexArrayAttribFormat(sliceArray, input.location, 3, GL_FLOAT, GL_FALSE, offset);
            glVertexArrayAttribBinding(sliceArray, input.location, 0);
        }
    }
    ~PeerScene()
    {
        // GL ignores the name 0 in deletes, so this also holds for a scene whose Create never ran.
        for (GLuint texture : {splat, velocity, divergence, pressure[0], pressure[1], projected, vorticity, blocks})
            glDeleteTextures(1, &texture);
        for (GLuint buffer : {previous, list, counter, indirect, sliceVertices, sliceIndices})
            glDeleteBuffers(1, &buffer);
        for (const auto& [volume, made] : framebuffers)
            glDeleteFramebuffers(1, &made);
        glDeleteVertexArrays(1, &emptyArray);
        glDeleteVertexArrays(1, &sliceArray);
    }

    // One framebuffer a target volume, made on first use, the whole volume
    // attached (layered: the geometry stage picks the slice).
    void Target(GLuint volume)
    {
        // The lookup inserts 0 for a new volume, and the reference lets the new framebuffer's name
        // be stored in the map. The names are keyed by volume, so a volume must not be replaced
        // while its entry stands.
        GLuint& made = framebuffers[volume];
        if (!made)
        {
            glCreateFramebuffers(1, &made);
            glNamedFramebufferTexture(made, GL_COLOR_ATTACHMENT0, volume, 0);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, made);
        glViewport(0, 0, kGrid, kGrid);
    }
    // Every slice to zero, as the engine clears its render-target views.
    void Clear(GLuint volume)
    {
        const float zero[4] = {0, 0, 0, 0};
        // Besides choosing what to clear, this leaves the volume bound as the draw target, which
        // the splat depends on.
        Target(volume);
        glClearBufferfv(GL_COLOR, 0, zero);
    }
};

void PlainBench(benchmark::State& state)
{
    EngineScene* scene = Bench::SharedScene<EngineScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    // The constants as the engine's last frame bound them.
    scene->Frame();
    Fwd::BaseShader& flipShader = *scene->flip->GetCurrentShader();
    Fwd::BaseShader& solverShader = *scene->flip->m_solver3D.GetShader();
    // Copies taken before the peer's context opens, so the peer repeats one fixed set of constants
    // while its particle buffers change from frame to frame.
    const Bench::ConstantBlocks flipConstants = Bench::SnapshotBlocks(flipShader);
    const Bench::ConstantBlocks solverConstants = Bench::SnapshotBlocks(solverShader);
    const CompiledEffect& flipEffect = flipShader.GetEffect()->GetEffect();
    const CompiledEffect& solverEffect = solverShader.GetEffect()->GetEffect();

    // Declared ahead of the passes and the peer scene: locals are destroyed in reverse order, so
    // their GL deletes run before the context goes.
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    // Origin at the upper left and depth from 0 to 1, the Direct3D convention, in place of GL's
    // default. It is context state, so one call covers every pass.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    PeerPass splatPass, applyPass, findPass, listPass, normalisePass, divergencePass, jacobiPass, gradientPass,
        curlPass, confinePass;
    if (!splatPass.Make(flipEffect, "RenderParticlesToGrid", false) ||
        !applyPass.Make(flipEffect, "ApplyVelocities", true) ||
        !findPass.Make(solverEffect, "FindActiveCells", true) ||
        !listPass.Make(solverEffect, "GenerateActiveCellGeometry", true) ||
        !normalisePass.Make(solverEffect, "NormaliseTarget", false) ||
        !divergencePass.Make(solverEffect, "ProjectPass0Instanced", false) ||
        !jacobiPass.Make(solverEffect, "DiffuseSolveVelocitiesInstanced", false) ||
        !gradientPass.Make(solverEffect, "ProjectPass1Instanced", false) ||
        !curlPass.Make(solverEffect, "ComputeVorticity", false) ||
        !confinePass.Make(solverEffect, "ApplyVorticity", false))
        return state.SkipWithError("a pass did not link");
    PeerScene peer;
    peer.Create(*normalisePass.stages[0]);
    // The two effects have separate lists, and an index into one means nothing in the other: the
    // splat and the transfer bind the flip list, the remaining passes the solver's.
    const std::vector<GLuint> flipUniforms = UniformBuffers(flipConstants);
    const std::vector<GLuint> solverUniforms = UniformBuffers(solverConstants);

    // What each semantic names in the current pass.
    GLuint velocityIn = 0, pressureIn = 0;
    auto resourceFor = [&](const std::string& semantic) {
        // Fields that no branch sets stay 0, so binding the wrong kind for a semantic unbinds that
        // slot. Read and write semantics share one buffer where both are named, so those passes
        // update it in place.
        PeerResource r;
        if (semantic == "POSITIONLIFEBUFFER" || semantic == "RWPOSITIONLIFEBUFFER")
            r.buffer = peer.buffers.positionLife;
        else if (semantic == "PREVIOUSPOSITIONLIFEBUFFER")
            r.buffer = peer.previous;
        else if (semantic == "VELOCITYTIMEBUFFER" || semantic == "RWVELOCITYTIMEBUFFER")
            r.buffer = peer.buffers.velocityTime;
        else if (semantic == "PROPERTYBUFFER")
            r.buffer = peer.buffers.properties;
        else if (semantic == "VELOCITYTARGET")
            r.texture = velocityIn;
        else if (semantic == "VELOCITYTEXTURE3D")
            r.texture = peer.projected;
        else if (semantic == "PROJECT0TARGET")
            r.texture = peer.divergence;
        else if (semantic == "PROJECTTARGET")
            r.texture = pressureIn;
        else if (semantic == "VORTICITYTARGET")
            r.texture = peer.vorticity;
        else if (semantic == "ACTIVECELLBUFFER" || semantic == "RWACTIVECELLBUFFER")
        {
            r.texture = peer.blocks;
            r.imageFormat = GL_R32UI;
        }
        else if (semantic == "QUADBUFFER" || semantic == "RWQUADBUFFER")
        {
            // The list and its counter go back together; the binding's kind decides which one is
            // bound.
            r.buffer = peer.list;
            r.counter = peer.counter;
        }
        else
            r.buffer = peer.buffers.spare;
        return r;
    };
    auto draw = [&](const PeerPass& pass, GLuint target, bool blocks) {
        // Set velocityIn and pressureIn before calling: the binding below reads them as they
        // stand. With blocks true, one point is drawn for each active block; with false, every
        // slice is covered by its quad.
        peer.Target(target);
        BindPass(pass, solverUniforms, resourceFor);
        glUseProgram(pass.program);
        if (blocks)
        {
            glBindVertexArray(peer.emptyArray);
            // The null pointer in the draw is an offset of 0 into this buffer. The vertex count
            // lies there, so the CPU never has to read back how many blocks are active.
            glBindBuffer(GL_DRAW_INDIRECT_BUFFER, peer.indirect);
            glDrawArraysIndirect(GL_POINTS, nullptr);
        }
        else
        {
            glBindVertexArray(peer.sliceArray);
            glDrawElements(GL_TRIANGLES, GLsizei(6 * kGrid), GL_UNSIGNED_INT, nullptr);
        }
        // What a draw renders, later passes read without a barrier.
    };
    auto frame = [&] {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        // The splat.
        peer.Clear(peer.splat);
        // Additive blending sums the contributions of particles that land in the same cell;
        // without it the last one drawn would replace the others.
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_ONE, GL_ONE);
        BindPass(splatPass, flipUniforms, resourceFor);
        glUseProgram(splatPass.program);
        glBindVertexArray(peer.emptyArray);
        // One point a particle with no vertex data. It draws into the splat volume, which the
        // clear left bound.
        glDrawArrays(GL_POINTS, 0, GLsizei(kCapacity));
        glDisable(GL_BLEND);
        // The active blocks and their list.
        velocityIn = peer.splat;
        BindPass(findPass, solverUniforms, resourceFor);
        glUseProgram(findPass.program);
        // 32 / 4 = 8 groups an axis, 512 in all.
        glDispatchCompute(kBlocks / 4, kBlocks / 4, kBlocks / 4);
        // The next pass reads the blocks just written, and either barrier bit may be the one
        // needed, as the volume can be bound as a texture or as an image.
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        const uint32_t none = 0;
        // Back to zero before the list pass appends, or this frame's entries would follow on from
        // the last frame's count.
        glClearNamedBufferSubData(peer.counter, GL_R32UI, 0, 4, GL_RED_INTEGER, GL_UNSIGNED_INT, &none);
        BindPass(listPass, solverUniforms, resourceFor);
        glUseProgram(listPass.program);
        glDispatchCompute(kBlocks / 4, kBlocks / 4, kBlocks / 4);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
        // With 1,500 active blocks the arguments become 1500, 1, 0, 0. The barrier before it makes
        // the shader's count visible to the copy.
        glCopyNamedBufferSubData(peer.counter, peer.indirect, 0, 0, 4);
        glMemoryBarrier(GL_COMMAND_BARRIER_BIT);
        // Normalise, project, confine.
        draw(normalisePass, peer.velocity, false);
        // Switched only after the normalise draw, which still had the splat as its input while it
        // filled this volume.
        velocityIn = peer.velocity;
        draw(divergencePass, peer.divergence, true);
        peer.Clear(peer.pressure[0]);
        peer.Clear(peer.pressure[1]);
        peer.Clear(peer.projected);
        // The first pressure estimate is the divergence itself.
        pressureIn = peer.divergence;
        for (uint32_t i = 0; i < kJacobi; ++i)
        {
            // Pass 0 reads the divergence and writes volume 0, pass 1 reads volume 0 and writes
            // volume 1, and so on. After the loop pressureIn names the last volume written,
            // whether the count is odd or even, and the gradient reads that one.
            draw(jacobiPass, peer.pressure[i % 2], true);
            pressureIn = peer.pressure[i % 2];
        }
        // Reads the normalised velocity and writes the projected one. velocityIn moves on only
        // after this draw, so that source and target stay apart.
        draw(gradientPass, peer.projected, true);
        velocityIn = peer.projected;
        draw(curlPass, peer.vorticity, false);
        // The confinement adds to the projected velocity in place.
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_ONE, GL_ONE);
        draw(confinePass, peer.projected, false);
        // Blending is off again before the next frame, whose normalise and Jacobi draws have to
        // overwrite their targets, not add to them.
        glDisable(GL_BLEND);
        // The transfer.
        BindPass(applyPass, flipUniforms, resourceFor);
        glUseProgram(applyPass.program);
        // Rounded up so that a remainder gets a group of its own: 262,144 particles make 4,096
        // groups exactly, while 100 would make 2.
        glDispatchCompute((kCapacity + 63) / 64, 1, 1);
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        uint32_t first = 0;
        // Reading back even 4 bytes of the buffer the transfer writes holds the CPU until the GPU
        // has finished, so each iteration times a whole frame. The barrier above makes the
        // shader's writes visible to this read.
        glGetNamedBufferSubData(peer.buffers.velocityTime, 0, 4, &first);
        benchmark::DoNotOptimize(first);
    };
    // One untimed frame, which also makes the framebuffers that Target creates on first use.
    frame();
    for (auto _ : state)
        frame();
    // These are bare names in vectors with no owner to free them, so they go by hand while the
    // context is open. The error returns all come before they are made.
    glDeleteBuffers(GLsizei(flipUniforms.size()), flipUniforms.data());
    glDeleteBuffers(GLsizei(solverUniforms.size()), solverUniforms.data());
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}

void BM_PlainGlFlipAffector128(benchmark::State& state)
{
    PlainBench(state);
}
BENCHMARK(BM_PlainGlFlipAffector128)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
