// Convert Geometry To Boxes on the software device, per frame: a 60 x 60
// Shape 3D sphere rendered into the 1024 x 1024 depth, normal and texture
// coordinate targets, one box per covered tile and the boxes placed from
// their clone records, up to the GPU having finished. The cache, the GPU
// objects and the heap are watched from the third frame on.
//
// Beside it, the plain GL peer in a context of its own: the same programs
// (the engine's own compilations of the effect: the depth pass's two stages
// and both compute passes) with the constants the engine's last frame left,
// on targets and buffers made once, with the same clears.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "PlainGlAffectorPasses.h"
#include "PlainGlEffectPasses.h"

#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/GeometryII/BoxifyGeometryNode.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace Halvenmark;

// About 1.07 billion, far beyond the scene time of 1.0 used here, so neither the shape nor the
// node reaches its end while frames are drawn. It is also the largest power of two an int32_t can
// hold.
constexpr int32_t kBoxifyLongTime = 1 << 30;

// One sphere wired into one node, with the manager and context that drive it. Both benchmarks
// build it: one times its frames, the other runs a single frame and takes the constants and
// geometry from it. The node's input is given the address of a member, so the scene must not be
// copied or moved.
struct BoxifyScene
{
    BoxifyScene()
    {
        shape.m_endTime = kBoxifyLongTime;
        // Set ahead of UpdateGeometry, so that the geometry is built from the 60 x 60 subdivision.
        shape.m_subdivisionsX = shape.m_subdivisionsY = 60;
        shape.UpdateGeometry();
        node.m_endTime = kBoxifyLongTime;
        node.m_sourceInput.AddNode(&shape);
        // The time is set once and Frame does not advance it, so repeated frames ask for the same
        // work and any later growth is not due to animation.
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        ctx.m_renderManager = &manager;
    }
    // The body runs before any member is destroyed, so the manager lets go of its frame and the
    // node of its input while shape and node are both still alive.
    ~BoxifyScene()
    {
        manager.ResetFrame();
        node.m_sourceInput.ClearNodes();
    }

    // The reset comes first rather than last: what the manager holds of a frame stays until the
    // next call or the destructor.
    void Frame()
    {
        manager.ResetFrame();
        node.SubmitRenderJobs(ctx, &manager);
        // Without this wait the loop would time little more than the submission of the work.
        glFinish();
    }

    Fwd::Primitive3DNode shape;
    Fwd::BoxifyGeometryNode node;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
};

void BM_BoxifySphere60(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    // The services may not exist yet, hence the test before Cache() is called; either null ends in
    // the same skip.
    D3D11::RenderTargetCache* cache = Fwd::RenderServices::Current() ? Fwd::RenderServices::Current()->Cache() : nullptr;
    if (!cache)
        return state.SkipWithError("no render-target cache");
    {
        BoxifyScene scene;
        // Two untimed frames take the first-use creation of objects and targets, so the baselines
        // below describe a settled scene. A node that still has no box positions afterwards is
        // reported as an error instead of being timed doing nothing.
        scene.Frame();
        scene.Frame();
        if (!scene.node.m_boxPositions)
            return state.SkipWithError("no boxes");
        const uint64_t kilobytesBefore = cache->GetTotalKilobytes();
        const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
        const int64_t allocationsBefore = Bench::HeapAllocationCount();
        int64_t frames = 0;
        for (auto _ : state)
        {
            scene.Frame();
            ++frames;
        }
        // An average, so one stray allocation in 100 frames shows as 0.01. The test avoids a
        // division by zero if the loop never ran.
        state.counters["heap_allocations_per_frame"] =
            frames > 0 ? double(Bench::HeapAllocationCount() - allocationsBefore) / double(frames) : 0.0;
        state.counters["gpu_objects_made_after_frame_2"] =
            double(setup.device->GetCreatedObjectCount() - createdBefore);
        // Both sides become signed before the subtraction, so a cache that shrinks from 1000 to
        // 900 reports -100; unsigned arithmetic would wrap to a huge number.
        state.counters["cache_kb_grown_after_frame_2"] =
            double(int64_t(cache->GetTotalKilobytes()) - int64_t(kilobytesBefore));
        // Created only after the counters above are read, so this helper buffer is not counted
        // among the objects made by the frames. If creating or locking it fails, the "boxes"
        // counter is left out and the timing still stands.
        D3D11::StructuredBuffer count;
        if (count.Create(4, 4, false, true, nullptr))
        {
            scene.node.m_cloneBuffer->CopyCountToBuffer(&count);
            if (const void* data = count.LockDebugBuffer())
            {
                // The value is copied out before Unlock, since the pointer belongs to the locked
                // buffer.
                state.counters["boxes"] = double(*static_cast<const uint32_t*>(data));
                count.m_debugBuffer->Unlock();
            }
        }
    }
}
// Wall time is used because the calling thread's CPU time would miss what it spends waiting in
// glFinish.
BENCHMARK(BM_BoxifySphere60)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// ---------------------------------------------------------------- The peer

void BM_PlainGlBoxifySphere60(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    // One engine frame has to run before anything is taken from the scene: the snapshot of the
    // constants below holds what that frame left. The scene must also outlive the peer, which
    // works from a reference to the scene's effect.
    BoxifyScene scene;
    scene.Frame();
    Fwd::BaseShader* shader = scene.node.m_effect;
    if (!shader || !shader->GetEffect())
        return state.SkipWithError("the effect was not compiled");
    const Bench::ConstantBlocks blocks = Bench::SnapshotBlocks(*shader);
    const Platform::Effects::CompiledEffect& effect = shader->GetEffect()->GetEffect();
    Fwd::ObjectGeometryDesc source;
    if (!scene.node.m_sourceInput.ResolveAnyGeometry(source, scene.ctx, true))
        return state.SkipWithError("no source");
    // The source streams are brought into CPU memory before the plain context opens, so the peer
    // can fill buffers of its own from the very geometry the engine drew.
    const std::vector<uint8_t> positions =
        Bench::EngineBufferBytes(setup, source.m_buffers[Fwd::ObjectGeometryDesc::kPositionSlot]);
    const std::vector<uint8_t> normals =
        Bench::EngineBufferBytes(setup, source.m_buffers[Fwd::ObjectGeometryDesc::kFirstRoleSlot + 1]);
    const std::vector<uint8_t> uvs =
        Bench::EngineBufferBytes(setup, source.m_buffers[Fwd::ObjectGeometryDesc::kFirstRoleSlot + 3]);
    const std::vector<uint8_t> indices = Bench::EngineBufferBytes(setup, source.m_buffers[Fwd::ObjectGeometryDesc::kIndexSlot]);
    // Bytes become 32-bit indices, then are cut to whole triangles: 44 bytes are 11 indices, which
    // give 3 triangles and 9 corners.
    const GLsizei corners = GLsizei(indices.size() / 4 / 3 * 3);
    constexpr uint32_t kBoxes = Fwd::BoxifyGeometryNode::kBoxes;
    constexpr GLsizei kSize = GLsizei(Fwd::BoxifyGeometryNode::kTargetSize);

    // Declared after the scene, so this context is closed before the scene is torn down.
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no plain GL context");
    {
        // The enclosing braces end the peer's life while its context still exists. Linking is
        // checked before any buffer or texture is made, so the early return has none to delete.
        Bench::PlainEffectPasses peer(effect, blocks);
        const Bench::PlainEffectPass* depthPass = peer.LinkDraw("RenderToDepth");
        const Bench::PlainEffectPass* generate = peer.Link("GenerateGeometry");
        const Bench::PlainEffectPass* apply = peer.Link("ApplyClones");
        if (!depthPass || !generate || !apply)
            return state.SkipWithError("a pass did not link");
        // Records every buffer name handed out by make, so one call at the end deletes them all.
        std::vector<GLuint> owned;
        auto make = [&](GLsizeiptr bytes, const void* data) {
            owned.push_back(Bench::StorageBuffer(bytes, data));
            return owned.back();
        };
        // An empty stream still gets a 16-byte buffer, with null as its data, because GL refuses
        // storage of size zero.
        auto bytesOf = [](const std::vector<uint8_t>& v) { return std::max<GLsizeiptr>(GLsizeiptr(v.size()), 16); };
        const GLuint sourcePositions = make(bytesOf(positions), positions.empty() ? nullptr : positions.data());
        const GLuint sourceNormals = make(bytesOf(normals), normals.empty() ? nullptr : normals.data());
        const GLuint sourceUvs = make(bytesOf(uvs), uvs.empty() ? nullptr : uvs.data());
        const GLuint sourceIndices = make(bytesOf(indices), indices.empty() ? nullptr : indices.data());
        // A box has 12 triangles of 3 corners, so 36 slots. Normals, coordinates and indices are
        // stored per slot, positions per box corner. One box therefore takes 128 bytes of
        // positions, 576 of normals, 288 of coordinates, 144 of indices and 96 of polygon offsets.
        const GLsizeiptr slots = GLsizeiptr(kBoxes) * 36;
        const GLuint boxPositions = make(GLsizeiptr(kBoxes) * 8 * 16, nullptr);
        const GLuint boxNormals = make(slots * 16, nullptr), boxUvs = make(slots * 8, nullptr);
        const GLuint boxIndices = make(slots * 4, nullptr), polygonOffsets = make(GLsizeiptr(kBoxes) * 12 * 8, nullptr);
        // Sized by the engine's own structure, so the buffer follows if the record changes.
        const GLuint clones = make(GLsizeiptr(kBoxes) * GLsizeiptr(sizeof(Fwd::ShaderStructures::CloneInstance)), nullptr);
        const GLuint cloneCounter = make(4, nullptr), counts = make(16, nullptr);

        GLuint textures[3] = {};
        glCreateTextures(GL_TEXTURE_2D, 3, textures);
        glTextureStorage2D(textures[0], 1, GL_RGBA16F, kSize, kSize);
        glTextureStorage2D(textures[1], 1, GL_RG32F, kSize, kSize);
        glTextureStorage2D(textures[2], 1, GL_DEPTH24_STENCIL8, kSize, kSize);
        GLuint framebuffer = 0, vertexArray = 0;
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, textures[0], 0);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT1, textures[1], 0);
        glNamedFramebufferTexture(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, textures[2], 0);
        // A new framebuffer object draws to attachment 0 alone; without this list the texture
        // coordinate target would receive neither its clear nor the draw.
        const GLenum drawBuffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glNamedFramebufferDrawBuffers(framebuffer, 2, drawBuffers);
        // Left without attributes, since the depth pass gets its vertices and indices as storage
        // buffers; a core profile still needs a vertex array bound to draw.
        glCreateVertexArrays(1, &vertexArray);

        const Bench::PlainEffectBuffers sourceBuffers = {{"VERTEXPOSITIONBUFFER", sourcePositions},
                                                         {"VERTEXUVBUFFER", sourceUvs},
                                                         {"VERTEXNORMALBUFFER", sourceNormals},
                                                         {"INDEXSTRUCTUREDBUFFER", sourceIndices}};
        const Bench::PlainEffectBuffers output = {
            {"RWPOSITIONBUFFER", boxPositions}, {"RWNORMALBUFFER", boxNormals}, {"RWUVBUFFER", boxUvs},
            {"RWINDEXBUFFER", boxIndices}, {"RWPOLYGONOFFSETCOUNTBUFFER", polygonOffsets}, {"RWCOUNTBUFFER", counts},
            {"RWCLONEBUFFER", clones}, {"RWCLONEBUFFER@count", cloneCounter}};
        // The same position and normal buffers that the generating pass fills, now changed in
        // place, with the clone records as input. The two dispatches must therefore keep their
        // order.
        const Bench::PlainEffectBuffers placing = {
            {"RWPOSITIONBUFFER", boxPositions}, {"RWNORMALBUFFER", boxNormals}, {"CLONEBUFFER", clones}};
        const std::map<std::string, GLuint> targets = {
            {"RENDERNORMALBUFFER", textures[0]}, {"RENDERUVBUFFER", textures[1]}, {"RENDERDEPTHBUFFER", textures[2]}};
        const uint32_t zero = 0;
        const float clearColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // One whole frame in the engine's order: clear and draw the targets, clear the outputs,
        // generate the boxes, place them, wait.
        auto frame = [&] {
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glViewport(0, 0, kSize, kSize);
            glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, clearColour);
            glClearNamedFramebufferfv(framebuffer, GL_COLOR, 1, clearColour);
            // Depth starts at the far value 1.0, so under GL_LESS the nearest surface is what
            // remains for the boxes.
            glClearNamedFramebufferfi(framebuffer, GL_DEPTH_STENCIL, 0, 1.0f, 0);
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LESS);
            glDepthMask(GL_TRUE);
            glDisable(GL_CULL_FACE);
            peer.Bind(*depthPass, sourceBuffers, {});
            glBindVertexArray(vertexArray);
            // A plain array draw over the corner count: no element buffer is bound, and the index
            // buffer reaches the shader as storage.
            glDrawArrays(GL_TRIANGLES, 0, corners);
            glDisable(GL_DEPTH_TEST);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            // Also orders the storage writes of the previous frame's dispatches before the clears
            // that follow.
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
            // The clone counter has to restart at zero, or the count read at the end would not be
            // that of a single frame.
            for (GLuint buffer : {boxPositions, boxNormals, boxUvs, boxIndices, polygonOffsets, clones, cloneCounter, counts})
                glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
            peer.Dispatch(*generate, output, targets, 16, 16);
            // The division drops a remainder, so 100 boxes would give a single group; kBoxes is
            // taken to be a multiple of 64.
            peer.Dispatch(*apply, placing, {}, kBoxes / 64, 1);
            glFinish();
        };
        // The same two warm-up frames as on the engine's side.
        frame();
        frame();
        for (auto _ : state)
            frame();
        // Holds the last frame's count only. It can be set beside the engine's "boxes" figure to
        // see that both sides did equal work.
        uint32_t boxes = 0;
        glGetNamedBufferSubData(cloneCounter, 0, 4, &boxes);
        state.counters["boxes"] = double(boxes);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteTextures(3, textures);
        glDeleteBuffers(GLsizei(owned.size()), owned.data());
    }
}
// Unit, minimum time and clock match the engine's benchmark, so the two figures compare directly.
BENCHMARK(BM_PlainGlBoxifySphere60)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
