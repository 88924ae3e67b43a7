// Slice Geometry on the software device, per frame: a 256 x 256 Shape 3D
// plane standing upright, sliced with "Slice Scale" 10 and extruded, its
// four passes and the draw arguments run up to the GPU having finished and
// the frame's buffers returned by the post-render job. The cache, the GPU
// objects and the heap are watched from the third frame on.
//
// Beside it, the plain GL peer in a context of its own: the same compute
// programs (the engine's own compilations of the slice effect) with the
// constants the engine's last frame left, on buffers made once, with the
// same clears and dispatches.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "PlainGlAffectorPasses.h"
#include "PlainGlEffectPasses.h"

#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/GeometryII/DisplacementGeometryNode.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace Halvenmark;

// An end time far past the scene time of 1 that the frames use, so neither node has run out.
constexpr int32_t kSliceLongTime = 1 << 30;
constexpr int32_t kSlicePlaneSide = 256;

// The plane upright (facing z), sliced every tenth of a unit.
struct SliceScene
{
    SliceScene()
    {
        shape.m_endTime = kSliceLongTime;
        shape.m_shapeType = Fwd::Primitive3DNode::kPlane;
        shape.m_axis = 2;
        shape.m_subdivisionsX = shape.m_subdivisionsY = kSlicePlaneSide;
        shape.UpdateGeometry();
        node.m_endTime = kSliceLongTime;
        node.m_visible.m_currentValue = 1.0f;
        node.m_sliceScale.m_currentValue = 10.0f;
        node.m_sliceThickness.m_currentValue = 0.1f;
        node.m_extrudeAmount.m_currentValue = 0.05f;
        node.m_objectNodeInput.AddNode(&shape);
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        ctx.m_renderManager = &manager;
    }
    // The input was given the address of a member, so it is emptied here while both are still
    // whole, after the manager has dropped the last frame.
    ~SliceScene()
    {
        manager.ResetFrame();
        node.m_objectNodeInput.ClearNodes();
    }

    // The wait comes before the post-render operations, so the time covers the GPU's work and the
    // frame's buffers go back once nothing is still using them. The reset at the start drops what
    // the frame before had queued.
    void Frame()
    {
        manager.ResetFrame();
        node.SubmitRenderJobs(ctx, &manager);
        glFinish();
        manager.RenderPostRenderOperations(ctx);
    }

    // Members are destroyed from the last up, so the node goes before the shape it reads, and the
    // manager before the node whose jobs it was given.
    Fwd::Primitive3DNode shape;
    Fwd::DisplacementGeometryNode node;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
};

void BM_SliceGeometryPlane256(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    D3D11::RenderTargetCache* cache = Fwd::RenderServices::Current() ? Fwd::RenderServices::Current()->Cache() : nullptr;
    if (!cache)
        return state.SkipWithError("no render-target cache");
    {
        SliceScene scene;
        scene.Frame();
        scene.Frame();
        // Catches a frame with no effect elements and no draw arguments, which would otherwise be
        // timed as a very fast one.
        if (scene.manager.m_effectElements.GetCount() == 0 && !scene.node.GetDrawArguments())
            return state.SkipWithError("the frame drew nothing");
        // The starting values are read after the two untimed frames, so what those make on first
        // use isn't counted.
        const uint64_t kilobytesBefore = cache->GetTotalKilobytes();
        const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
        const int64_t allocationsBefore = Bench::HeapAllocationCount();
        int64_t frames = 0;
        for (auto _ : state)
        {
            scene.Frame();
            ++frames;
        }
        // The total is shared out over the counted frames; with none run the counter is 0 instead
        // of a division by zero.
        state.counters["heap_allocations_per_frame"] =
            frames > 0 ? double(Bench::HeapAllocationCount() - allocationsBefore) / double(frames) : 0.0;
        state.counters["gpu_objects_made_after_frame_2"] =
            double(setup.device->GetCreatedObjectCount() - createdBefore);
        // Both sizes are made signed first, so a cache that shrank gives a negative number: 900
        // after 1000 reads as -100.
        state.counters["cache_kb_grown_after_frame_2"] =
            double(int64_t(cache->GetTotalKilobytes()) - int64_t(kilobytesBefore));
        state.counters["source_edges"] = double(scene.shape.GetWingedEdges().size());
    }
}
// Real time, as a thread that waits for the GPU may use little processor time.
BENCHMARK(BM_SliceGeometryPlane256)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// ---------------------------------------------------------------- The peer

void BM_PlainGlSliceGeometryPlane256(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    SliceScene scene;
    // One engine frame has to run first: it leaves the effect, the constants and the source
    // buffers that the peer copies.
    scene.Frame();
    Fwd::BaseShader* shader = scene.node.m_effect;
    if (!shader || !shader->GetEffect())
        return state.SkipWithError("the slice effect was not compiled");
    const Bench::ConstantBlocks blocks = Bench::SnapshotBlocks(*shader);
    const Platform::Effects::CompiledEffect& effect = shader->GetEffect()->GetEffect();
    Fwd::ObjectGeometryDesc source;
    if (!scene.node.m_objectNodeInput.ResolveAnyGeometry(source, scene.ctx, true))
        return state.SkipWithError("no source");
    const std::vector<uint8_t> positions =
        Bench::EngineBufferBytes(setup, source.m_buffers[Fwd::ObjectGeometryDesc::kPositionSlot]);
    const std::vector<uint8_t> edges = Bench::EngineBufferBytes(setup, source.m_wingedEdgeBuffer);
    const std::vector<uint8_t> polygons = Bench::EngineBufferBytes(setup, source.m_polygonListBuffer);
    const std::vector<uint8_t> polygonIndices = Bench::EngineBufferBytes(setup, source.m_polygonIndexBuffer);
    // Counts from the bytes read back: 16 a position, 16 an edge and 8 a polygon, so 4096 bytes of
    // edges are 256 of them.
    const uint32_t v = uint32_t(positions.size() / 16), e = uint32_t(edges.size() / 16);
    const uint32_t p = uint32_t(polygons.size() / 8);
    // Taken from the node's own function, so the sizes of the peer's outputs follow any change to
    // it.
    const uint32_t capacity = Fwd::DisplacementGeometryNode::CapacityFor(e);

    // Opened after the engine's buffers were copied to main memory; from here on the GL calls go
    // to this context, and the peer fills its own buffers from those copies.
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no plain GL context");
    {
        // The inner block ends these passes before the context they were linked in, which is
        // declared outside it.
        Bench::PlainEffectPasses peer(effect, blocks);
        const Bench::PlainEffectPass* copy = peer.Link("CopyVertices");
        const Bench::PlainEffectPass* subdivideEdges = peer.Link("SubdivideEdges");
        const Bench::PlainEffectPass* subdividePolygons = peer.Link("SubdividePolygons");
        const Bench::PlainEffectPass* indexCount = peer.Link("GenerateIndexCount");
        if (!copy || !subdivideEdges || !subdividePolygons || !indexCount)
            return state.SkipWithError("a slice pass did not link");
        std::vector<GLuint> owned;
        // Keeps each name in owned, so one call at the end deletes them all. No buffer has been
        // made yet at the returns above.
        auto make = [&](GLsizeiptr bytes, const void* data) {
            owned.push_back(Bench::StorageBuffer(bytes, data));
            return owned.back();
        };
        const GLuint sourcePositions = make(GLsizeiptr(positions.size()), positions.data());
        const GLuint sourceEdges = make(GLsizeiptr(edges.size()), edges.data());
        const GLuint sourcePolygons = make(GLsizeiptr(polygons.size()), polygons.data());
        const GLuint sourceIndices = make(GLsizeiptr(polygonIndices.size()), polygonIndices.data());
        const GLuint vertices = make(GLsizeiptr(capacity) * 16, nullptr);
        const GLuint indices = make(GLsizeiptr(capacity) * 8, nullptr);
        const GLuint counters = make(16, nullptr), count = make(16, nullptr);
        // The names are the effect's semantics. The three filling passes share this table; the
        // index count pass has its own, where the counters are bound as COUNTERBUFFER.
        const Bench::PlainEffectBuffers writes = {
            {"POSITIONBUFFER", sourcePositions}, {"EDGEBUFFER", sourceEdges},
            {"POLYGONLISTBUFFER", sourcePolygons}, {"POLYGONINDEXBUFFER", sourceIndices},
            {"RWPOSITIONBUFFER", vertices}, {"RWCOUNTERBUFFER", counters},
            {"RWINDEXCOUNTERBUFFER", count}, {"RWINDEXBUFFER", indices}};
        const Bench::PlainEffectBuffers reads = {{"COUNTERBUFFER", counters}, {"RWINDEXCOUNTERBUFFER", count},
                                                 {"RWINDEXBUFFER", indices}};
        const uint32_t zero = 0;
        auto frame = [&] {
            // Back to zero before the passes of each frame, so no count carries over from the last
            // one.
            glClearNamedBufferData(counters, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
            const struct
            {
                const Bench::PlainEffectPass* pass;
                uint32_t count;
            } passes[] = {{copy, v}, {subdivideEdges, e}, {subdividePolygons, p}};
            for (const auto& pass : passes)
            {
                uint32_t x = 0, y = 0;
                // The width in x goes to the shader as well as to the dispatch and has to be set
                // before it, since it changes with the count of each pass.
                Fwd::DisplacementGeometryNode::FoldGroups(pass.count, x, y);
                peer.SetWord("DISPATCHGROUPSX", x);
                peer.Dispatch(*pass.pass, writes, {}, x, y);
            }
            peer.Dispatch(*indexCount, reads, {}, 1, 1);
            glFinish();
        };
        frame();
        frame();
        for (auto _ : state)
            frame();
        // Read once after the loop, so the copy back isn't in the timed frames. The second word is
        // the triangle count.
        uint32_t words[4] = {};
        glGetNamedBufferSubData(counters, 0, 16, words);
        state.counters["triangles"] = double(words[1]);
        state.counters["source_edges"] = double(e);
        glDeleteBuffers(GLsizei(owned.size()), owned.data());
    }
}
BENCHMARK(BM_PlainGlSliceGeometryPlane256)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
