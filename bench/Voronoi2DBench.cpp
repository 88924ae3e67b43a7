// The Voronoi 2D node over 2,000 particles, one frame per iteration: the
// tessellation rebuilt (sort, points, the single-group triangulation in its
// passes) and the mesh drawn flat into a 64 x 64 target; beside a plain GL
// program running the same triangulation kernel in the same passes and the
// same draw on buffers made once. Each iteration ends by reading one word
// of the target back, so the time includes the GPU's work. Counters: the
// cache entries the node holds between frames, the entries made and the
// heap blocks allocated per frame from the third frame on.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/PostProcess/Generators/Voronoi2DNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Platform/Effects/CompiledEffect.h"

namespace {

using namespace Halvenmark;
using Platform::Effects::CompiledEffect;
using Platform::Effects::CompiledShader;
using Platform::Effects::StageKind;

// Both benchmarks use this count and carry it in their names, so a change here also calls for new
// names, or results from different loads would be compared as one series.
constexpr uint32_t kParticles = 2000;
constexpr uint32_t kTargetSize = 64;

// Particles spread over the node's point square, each with its own age.
std::vector<float> ParticleWords()
{
    // The fixed seed gives both benchmarks the same points, since each of them calls this function
    // for its own copy. Different points could mean a different amount of triangulation work.
    std::mt19937 random(1721);
    std::uniform_real_distribution<float> place(-3.8f, 3.8f);
    std::vector<float> words(size_t(kParticles) * 4);
    for (uint32_t i = 0; i < kParticles; ++i)
    {
        words[4 * i] = place(random);
        words[4 * i + 1] = place(random);
        words[4 * i + 2] = 0.0f;
        // Ages rise evenly with the index and stay inside 0 to 1: particle 0 gets 0.05, particle
        // 1000 gets 0.5 and particle 1999 just under 0.95.
        words[4 * i + 3] = 0.05f + 0.9f * float(i) / float(kParticles);
    }
    return words;
}

// With lockedOnly false every pool entry counts, otherwise just the locked ones. The conditional
// covers the whole "or" expression, so an entry adds 1 at most.
uint32_t CacheEntries(const D3D11::RenderTargetCache& cache, bool lockedOnly)
{
    uint32_t count = 0;
    // The braced list of pointers compiles only while all five pools have the same type; a pool of
    // another type needs its own loop.
    for (const auto* pool : {&cache.m_structuredBuffers, &cache.m_indexBuffers, &cache.m_rawBuffers,
                             &cache.m_renderTargets, &cache.m_textures})
        for (int32_t i = 0; i < pool->GetCount(); ++i)
            count += !lockedOnly || (*pool)[i]->IsLocked() ? 1 : 0;
    return count;
}

// Both benchmarks ask SharedScene for this type: one times its Frame, the other borrows its
// compiled effects and constant values. The node holds a plain pointer to the system member, so
// the scene must stay at one address once Create has run.
struct EngineScene
{
    Fwd::RenderContext ctx;
    Fwd::RenderManager manager;
    Fwd::ParticleGPUNode system;
    Fwd::Voronoi2DNode voronoi;
    Core::Ref<D3D11::RenderTarget> target;
    Core::Ref<Platform::Gpu::Texture2D> staging;
    // What the cache holds locked before the node's first frame.
    uint32_t lockedWithoutNode = 0;

    // Returns false as soon as a needed resource is missing. The order matters: the render jobs
    // must exist before their buffers are reached, and the view and projection must be set before
    // the matrices derived from them are updated.
    bool Create()
    {
        // Both end times lie far beyond the fixed scene time of 1.0 set below.
        system.m_endTime = 1000000;
        voronoi.m_endTime = 1000000;
        system.CreateRenderJobs(kParticles);
        Fwd::ParticleBufferSet& buffers = system.m_preRenderJob->m_buffers;
        if (!buffers.Create(kParticles))
            return false;
        Platform::Gpu::DeviceContext* context = Bench::SharedRenderDevice().context.Get();
        const std::vector<float> positions = ParticleWords();
        std::vector<float> velocities(size_t(kParticles) * 4, 1.0f);
        std::vector<uint32_t> colours(size_t(kParticles) * 2);
        std::vector<uint32_t> properties(size_t(kParticles) * 4, 1);
        for (uint32_t i = 0; i < kParticles; ++i)
        {
            // The three channels cycle with periods 7, 5 and 3, so a colour repeats after 105
            // particles. Particle 8 gets 1/7, 3/5 and 2/3. Packed as four halves, a colour fills
            // two 32-bit words, hence the index 2 * i.
            const float c[4] = {float(i % 7) / 7.0f, float(i % 5) / 5.0f, float(i % 3) / 3.0f, 1.0f};
            Fwd::ShaderStructures::PackHalf4(c, &colours[2 * i]);
        }
        context->UpdateSubresource(buffers.m_positionLife->m_buffer.Get(), 0, nullptr, positions.data(), 0, 0);
        context->UpdateSubresource(buffers.m_velocityTime->m_buffer.Get(), 0, nullptr, velocities.data(), 0, 0);
        context->UpdateSubresource(buffers.m_shadedColour->m_buffer.Get(), 0, nullptr, colours.data(), 0, 0);
        context->UpdateSubresource(buffers.m_property->m_buffer.Get(), 0, nullptr, properties.data(), 0, 0);
        buffers.m_materialCount = 2;
        if (!buffers.UploadMaterials())
            return false;
        voronoi.m_particleNode.AddNode(&system);
        // Taken once the particle buffers exist and before any frame runs, so that locks already
        // held are not charged to the node when the counter subtracts this number.
        lockedWithoutNode = CacheEntries(*Fwd::RenderCache(ctx), true);
        // Every colour above has alpha 1, well over this negative threshold.
        voronoi.m_alphaThreshold.m_currentValue = -1.0f;
        ctx.m_renderManager = &manager;
        ctx.m_time = 1.0f;
        ctx.m_sceneTime = 1.0f;
        ctx.m_timeStep = 1.0f / 60.0f;
        ctx.m_view.SetIdentity();
        // Eight units each way show -4 to 4, which holds all particle positions (at most 3.8 from
        // the centre) with a small margin. Their z of 0 lies midway between the depth limits.
        ctx.m_projection.SetOrthographic(8.0f, 8.0f, -10.0f, 10.0f);
        ctx.UpdateViewProjection();
        ctx.UpdateWorldMatrices();
        target = Core::MakeRefAdopted(new D3D11::RenderTarget);
        if (!target->Create(kTargetSize, kTargetSize, Platform::Gpu::Format::R8G8B8A8_Unorm, 1))
            return false;
        // Starting from the target's own description keeps the format equal, which the texel copy
        // in Frame depends on. A staging texture is for CPU reads and takes no bind flags.
        Platform::Gpu::Texture2DDesc desc = target->m_texture->m_desc;
        desc.width = 1;
        desc.height = 1;
        desc.usage = Platform::Gpu::Usage::Staging;
        desc.bindFlags = 0;
        desc.cpuAccessFlags = Platform::Gpu::CpuAccess::Read;
        desc.mipLevels = 1;
        Bench::SharedRenderDevice().device->CreateTexture2D(desc, nullptr, &staging);
        // The creation call's result is not looked at; an empty staging reference is what reports
        // failure. Testing both effects here lets the plain GL benchmark dereference them without
        // a check of its own.
        return staging && voronoi.GetComputeEffect() && voronoi.GetRenderEffect();
    }
    // The node must let go of the system while that member is still alive; members are destroyed
    // only after this body has run.
    ~EngineScene() { voronoi.m_particleNode.ClearNodes(); }

    // Time in the context never moves, so each call presents the same scene again. The job has to
    // execute before RenderMesh, which draws the mesh the job rebuilt.
    void Frame()
    {
        Platform::Gpu::DeviceContext* context = Bench::SharedRenderDevice().context.Get();
        const float clear[4] = {0, 0, 0, 1};
        context->ClearRenderTargetView(target->m_renderTargetView.Get(), clear);
        Platform::Gpu::RenderTargetView* views[] = {target->m_renderTargetView.Get()};
        context->OMSetRenderTargets(1, views, nullptr);
        const Platform::Gpu::Viewport viewport{0, 0, float(kTargetSize), float(kTargetSize), 0, 1};
        context->RSSetViewports(1, &viewport);
        voronoi.AdvanceCountdown(ctx.m_time, ctx.m_timeStep);
        voronoi.GetJob()->Execute(ctx, &manager);
        voronoi.RenderMesh(ctx, Fwd::RenderPassId::kForwardColour);
        // One texel back, so the frame's GPU work is done.
        Platform::Gpu::Box box;
        box.right = 1;
        box.bottom = 1;
        context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, target->m_texture->m_texture.Get(), 0, &box);
        Platform::Gpu::MappedSubresource mapped;
        // A negative result means the map failed; then there is nothing to read or unmap. The four
        // bytes copied are one RGBA8 texel, and DoNotOptimize keeps the compiler from dropping the
        // read.
        if (context->Map(staging.Get(), 0, Platform::Gpu::MapType::Read, 0, &mapped) >= 0)
        {
            uint32_t word = 0;
            std::memcpy(&word, mapped.data, 4);
            benchmark::DoNotOptimize(word);
            context->Unmap(staging.Get(), 0);
        }
    }
};

void BM_Voronoi2DRebuildAndDraw2000(benchmark::State& state)
{
    EngineScene* scene = Bench::SharedScene<EngineScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    D3D11::RenderTargetCache* cache = Fwd::RenderCache(scene->ctx);
    // Two untimed frames let first-use allocations happen before the starting counts are taken.
    scene->Frame();
    scene->Frame();
    const uint32_t entriesBefore = CacheEntries(*cache, false);
    const int64_t blocksBefore = Bench::HeapAllocationCount();
    int64_t frames = 0;
    for (auto _ : state)
    {
        scene->Frame();
        ++frames;
    }
    // Read before the counters below, whose own entries allocate.
    const int64_t blocks = Bench::HeapAllocationCount() - blocksBefore;
    const uint32_t entriesMade = CacheEntries(*cache, false) - entriesBefore;
    // The guard avoids dividing by zero when the loop ran no iteration. With 50 frames and 100 new
    // blocks the counter shows 2 per frame.
    const double perFrame = 1.0 / double(frames > 0 ? frames : 1);
    state.counters["node_held_cache_entries"] = CacheEntries(*cache, true) - scene->lockedWithoutNode;
    state.counters["cache_entries_made_per_frame"] = double(entriesMade) * perFrame;
    state.counters["heap_blocks_per_frame"] = double(blocks) * perFrame;
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
// Wall-clock time is needed because the CPU may sit idle while the GPU works, and CPU time would
// miss that wait.
BENCHMARK(BM_Voronoi2DRebuildAndDraw2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sets a 32-bit variable of a block snapshot.
void SetWord(const CompiledEffect& effect, Bench::ConstantBlocks& blocks, const char* semantic, uint32_t value)
{
    // Every variable with the semantic is written, not just the first. One that belongs to no
    // block is skipped, and an unknown semantic changes nothing and reports nothing. Only the CPU
    // copy changes; Upload must follow for the kernel to see it.
    for (const auto& variable : effect.description.variables)
    {
        if (variable.semantic != semantic || variable.constantBuffer < 0)
            continue;
        std::vector<uint8_t>& block = blocks[size_t(variable.constantBuffer)];
        // The whole word must fit: in a 16-byte block offset 12 is written and offset 16 is
        // skipped.
        if (variable.offset + 4 <= block.size())
            std::memcpy(block.data() + variable.offset, &value, 4);
    }
}

void BM_PlainGlVoronoi2DRebuildAndDraw2000(benchmark::State& state)
{
    EngineScene* scene = Bench::SharedScene<EngineScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    // An engine frame has to run before the snapshots below, so that the blocks copied from its
    // shaders hold the values of a real frame.
    scene->Frame();
    Fwd::BaseShader& compute = *scene->voronoi.GetComputeEffect();
    Fwd::BaseShader& render = *scene->voronoi.GetRenderEffect();
    const CompiledEffect& computeEffect = compute.GetEffect()->GetEffect();
    const CompiledEffect& renderEffect = render.GetEffect()->GetEffect();
    // These pointers refer to shaders inside the scene's effects, so the scene has to outlive
    // every use of them here.
    const CompiledShader* kernel =
        computeEffect.PassShader(computeEffect.FindTechnique("GenerateDelaunay"), 0, StageKind::Compute);
    const int drawTechnique = renderEffect.FindTechnique("RenderTriangles");
    const CompiledShader* vertex = renderEffect.PassShader(drawTechnique, 0, StageKind::Vertex);
    const CompiledShader* geometry = renderEffect.PassShader(drawTechnique, 0, StageKind::Geometry);
    const CompiledShader* pixel = renderEffect.PassShader(drawTechnique, 0, StageKind::Pixel);
    if (!kernel || !vertex || !geometry || !pixel)
        return state.SkipWithError("no kernel or draw stages");
    // The compute blocks stay writable because each pass changes its entry range and flags. The
    // render blocks are constant and are uploaded just once.
    Bench::ConstantBlocks computeBlocks = Bench::SnapshotBlocks(compute);
    const Bench::ConstantBlocks renderBlocks = Bench::SnapshotBlocks(render);

    // Every GL object below is made in this context, so it must be open before the first GL call
    // and stay open until the deletions at the end.
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const GLuint triangulate = Bench::DirectProgram(kernel->module, GL_COMPUTE_SHADER);
    const GLuint draw = Bench::LinkedProgram(
        {{&vertex->module, GL_VERTEX_SHADER}, {&geometry->module, GL_GEOMETRY_SHADER}, {&pixel->module, GL_FRAGMENT_SHADER}});
    if (!triangulate || !draw)
        return state.SkipWithError("programs not linked");

    // The points as the engine makes them: the enclosing triangle's corners,
    // then every particle in point space.
    const std::vector<float> particles = ParticleWords();
    // Particles start at entry 3, behind the corners, so the extra entries must number at least
    // three. Those not filled below stay zero.
    const uint32_t entries = kParticles + Fwd::Voronoi2DNode::kExtraPointEntries;
    std::vector<float> points(size_t(entries) * 4, 0.0f);
    // The triangle must enclose all scaled points, which reach 0.95 each way. At y = 0.95 it is
    // still about 1.03 wide on either side of the centre, so even the square's upper corners fit.
    const float corners[12] = {-2.15685534f, -1.00100005f, 0, 1, 2.15685534f, -1.00100005f, 0, 1,
                               0, 2.73478293f, 0, 1};
    std::memcpy(points.data(), corners, sizeof(corners));
    // Position is divided by 4, so 3.8 becomes 0.95, while the age in the fourth component is
    // copied unscaled.
    for (uint32_t i = 0; i < kParticles; ++i)
        for (int c = 0; c < 4; ++c)
            points[size_t(i + 3) * 4 + c] = c < 3 ? particles[4 * i + c] / 4.0f : particles[4 * i + 3];
    const std::vector<float> colours(size_t(entries) * 4, 1.0f);
    const GLuint pointBuffer = Bench::StorageBuffer(GLsizeiptr(points.size() * 4), points.data());
    const GLuint colourBuffer = Bench::StorageBuffer(GLsizeiptr(colours.size() * 4), colours.data());
    // The factors are bytes per element: 40 for a triangle, 16 for an edge. These buffers get no
    // starting data; frame clears triangles, edges and indices itself.
    const GLuint triangles = Bench::StorageBuffer(GLsizeiptr(Fwd::Voronoi2DNode::kTriangleSlots) * 40, nullptr);
    const GLuint edges = Bench::StorageBuffer(GLsizeiptr(Fwd::Voronoi2DNode::kEdgeSlots) * 16, nullptr);
    const GLuint scratch = Bench::StorageBuffer(GLsizeiptr(Fwd::Voronoi2DNode::kScratchEntries) * 4, nullptr);
    const GLuint vertexEdges = Bench::StorageBuffer(GLsizeiptr(Fwd::Voronoi2DNode::kScratchEntries) * 16, nullptr);
    const GLuint indices = Bench::StorageBuffer(Fwd::Voronoi2DNode::kIndexBufferBytes, nullptr);
    // An indexed indirect draw reads five 32-bit words, 20 bytes, so 32 are enough.
    const GLuint drawArguments = Bench::StorageBuffer(32, nullptr);
    const GLuint dispatchArguments = Bench::StorageBuffer(16, nullptr);
    const GLuint state4 = Bench::StorageBuffer(16, nullptr);
    const Bench::PlainEffectBindings computeBindings(computeEffect, computeBlocks);
    const Bench::PlainEffectBindings renderBindings(renderEffect, renderBlocks);
    renderBindings.Upload(renderBlocks);

    GLuint white = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &white);
    glTextureStorage2D(white, 1, GL_RGBA8, 1, 1);
    const uint32_t whiteTexel = 0xFFFFFFFFu;
    glTextureSubImage2D(white, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &whiteTexel);
    // GL's default minification filter goes through mipmaps, and this texture has a single level.
    glTextureParameteri(white, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    GLuint colourTarget = 0, framebuffer = 0, vertexArray = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &colourTarget);
    glTextureStorage2D(colourTarget, 1, GL_RGBA8, kTargetSize, kTargetSize);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, colourTarget, 0);
    glCreateVertexArrays(1, &vertexArray);
    // The index buffer binding is part of the vertex array, so binding the array in frame is
    // enough. No vertex attributes are set up; the shaders fetch points and colours from storage
    // buffers.
    glVertexArrayElementBuffer(vertexArray, indices);

    auto computeBuffer = [&](const std::string& semantic) -> GLuint {
        if (semantic == "DELAUNAYPOINTBUFFER")
            return pointBuffer;
        if (semantic == "RWTRIANGLEBUFFER")
            return triangles;
        if (semantic == "RWEDGEBUFFER")
            return edges;
        if (semantic == "RWINDEXBUFFER")
            return indices;
        if (semantic == "RWTEMPUINTBUFFER")
            return scratch;
        if (semantic == "RWTEMPUINT4BUFFER")
            return vertexEdges;
        if (semantic == "RWINDEXDRAWCALLBUFFER")
            return drawArguments;
        if (semantic == "RWDISPATCHBUFFER")
            return dispatchArguments;
        // Any semantic not named above lands here, so a buffer newly added to the kernel would
        // silently share this one until it gets its own case.
        return state4;
    };
    auto renderBuffer = [&](const std::string& semantic) -> GLuint {
        if (semantic == "DELAUNAYCOLOURBUFFER")
            return colourBuffer;
        if (semantic == "INDEXBUFFER")
            return indices;
        return pointBuffer;
    };
    auto textureFor = [&](const std::string&) -> GLuint { return white; };
    SetWord(computeEffect, computeBlocks, "NUMPARTICLES", kParticles);

    const uint32_t zero = 0;
    auto frame = [&] {
        // Cleared once per frame and not per pass, because later passes build on what earlier ones
        // left in these buffers.
        for (GLuint buffer : {triangles, edges, indices})
            glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glUseProgram(triangulate);
        const uint32_t last = kParticles + Fwd::Voronoi2DNode::kSuperTriangleEntries;
        uint32_t first = Fwd::Voronoi2DNode::kSuperTriangleEntries;
        uint32_t flags = 1;
        // The passes cover the half-open range from first to last, each starting where the one
        // before ended. The loop ends only if TriangulationPassEnd returns more than first each
        // time.
        do
        {
            const uint32_t end = Fwd::Voronoi2DNode::TriangulationPassEnd(first, last);
            SetWord(computeEffect, computeBlocks, "DELAUNAYFIRSTENTRY", first);
            SetWord(computeEffect, computeBlocks, "DELAUNAYLASTENTRY", end);
            // Bit 1 marks the first pass and bit 2 the last. Three passes get 1, 0 and 2; a single
            // pass that covers everything gets 3.
            SetWord(computeEffect, computeBlocks, "DELAUNAYPASSFLAGS", flags | (end >= last ? 2u : 0u));
            computeBindings.Upload(computeBlocks);
            computeBindings.Bind(*kernel, computeBuffer, textureFor);
            glDispatchCompute(1, 1, 1);
            // The storage bit lets the next pass see this one's writes; the other two make the
            // draw arguments and indices visible to the indirect draw.
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT | GL_ELEMENT_ARRAY_BARRIER_BIT);
            first = end;
            flags = 0;
        } while (first < last);

        const float clear[4] = {0, 0, 0, 1};
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, clear);
        glViewport(0, 0, kTargetSize, kTargetSize);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        // Colour blends by source alpha while alpha is summed. The target is cleared to alpha 1
        // and clamps at 1, so its alpha stays 1.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        glUseProgram(draw);
        for (const CompiledShader* stage : {vertex, geometry, pixel})
            renderBindings.Bind(*stage, renderBuffer, textureFor);
        glBindVertexArray(vertexArray);
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, drawArguments);
        // The null pointer is byte offset 0 in the bound indirect buffer. The index count comes
        // from the kernel's output, so the CPU never needs to know it.
        glDrawElementsIndirect(GL_TRIANGLES, GL_UNSIGNED_INT, nullptr);
        uint32_t word = 0;
        // Reading into client memory makes GL finish the draw first, which matches the engine
        // frame's texel read.
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &word);
        benchmark::DoNotOptimize(word);
    };
    // Two untimed frames, as in the engine benchmark, keep first-use costs out of the timing.
    frame();
    frame();
    for (auto _ : state)
        frame();
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(1, &framebuffer);
    for (GLuint texture : {white, colourTarget})
        glDeleteTextures(1, &texture);
    for (GLuint buffer :
         {pointBuffer, colourBuffer, triangles, edges, scratch, vertexEdges, indices, drawArguments, dispatchArguments,
          state4})
        glDeleteBuffers(1, &buffer);
    glDeleteProgram(triangulate);
    glDeleteProgram(draw);
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_PlainGlVoronoi2DRebuildAndDraw2000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
