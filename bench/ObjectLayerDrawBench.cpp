// Object layers drawn per frame: 1,000 layers of one 1,000-triangle mesh
// each, bound to the render context (their streams become the deform
// context's, one mesh element each) and drawn through the render manager's
// pass selection, beside a plain GL program making the same 1,000 indexed
// draws of 1,000 triangles with a per-draw uniform update. Goal: CPU time per
// frame within 1.5 times the plain program's.
//
// Also: the GPU bytes a layer's buffers take per retained vertex (a 32 x 32
// grid of quads), and those of each GPU subdivision level per level vertex.

#include "BenchRenderDevice.h"
#include "PlainUniformDraws.h"

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Objects/SubdivisionLevel.h"
#include "Fwd/Render/ElementDrawTestShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Shader.h"
#include "Resource/Material.h"
#include "Resource/MeshTestHandler.h"
#include "Resource/SubMaterial.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

using namespace Halvenmark;
using namespace Halvenmark::Platform;

// Both benchmarks draw this many layers, and the engine one also requires its second untimed frame
// to report exactly this count.
constexpr int kLayers = 1000;
constexpr uint32_t kTrianglesPerLayer = 1000;
// Width and height of the square target in pixels. PlaceLayer derives its scale from it, so the
// two must stay tied together.
constexpr uint32_t kTarget = 64;
// Three corners as x, y, z: (0, 0), (0.5, 1) and (1, 0), all at depth 0.5. The engine meshes and
// the plain program share them, so both draw the same triangle.
const std::vector<float> kCorners = {0, 0, 0.5f, 0, 1, 0.5f, 1, 0, 0.5f};

bool EngineOpen()
{
    return Bench::SharedRenderDevice().device.Get() != nullptr;
}

// A small triangle placed by the layer number, so every layer has its own
// world matrix.
void PlaceLayer(Core::Matrix& m, int layer)
{
    // With a target 64 pixels wide spanning -1 to 1, a triangle one unit wide shrinks to 1/64,
    // which is half a pixel. Filling stays tiny beside the cost of issuing the draws.
    const float scale = 1.0f / kTarget;
    m.SetScaling(scale, scale, 1);
    // Row 3 holds the translation, laid out on a 32 by 32 lattice. Layer 33 is column 1, row 1, so
    // both offsets are -1 + 2/32 = -0.9375. The lattice has 1,024 cells, so 1,000 layers get
    // distinct places; more than 1,024 would start to repeat them.
    m.m[3][0] = -1.0f + 2.0f * float(layer % 32) / 32.0f;
    m.m[3][1] = -1.0f + 2.0f * float((layer / 32) % 32) / 32.0f;
}

// Layers of one mesh each, sharing one one-colour material.
struct LayerSet
{
    // The material is given the address of the shader, so the caller must keep the shader alive
    // for as long as the set is used.
    explicit LayerSet(Fwd::Shader& shader)
    {
        handler = Core::MakeRefAdopted(new HalvenmarkResource::Test::MeshTestHandler);
        sub = Core::MakeRefAdopted(new HalvenmarkResource::SubMaterial);
        sub->m_surface.m_colour = Core::Vector4(0.2f, 0.4f, 0.8f, 1.0f);
        material = Core::MakeRefAdopted(new HalvenmarkResource::Material);
        material->AddSubMaterial(sub.Get());
        material->SetShader(&shader);
        for (int i = 0; i < kLayers; ++i)
        {
            auto layer = std::make_unique<Fwd::ObjectLayer>();
            for (int c = 0; c < 3; ++c)
            {
                HalvenmarkResource::RetainedVertex vertex;
                // Each corner takes three consecutive floats: corner 1 copies elements 3 to 5,
                // which are 0.5, 1, 0.5.
                std::copy_n(&kCorners[size_t(c) * 3], 3, vertex.position);
                layer->m_retainedVertices.push_back(vertex);
            }
            layer->m_retainedVertexIndices = std::make_unique<HalvenmarkResource::RetainedVertexIndices>();
            // The retained data is a single triangle, while the geometry added further down has
            // 1,000. The retained part therefore stays small and the draw size comes from the
            // geometry alone.
            layer->m_retainedVertexIndices->Assign({3}, {0, 1, 2});
            layer->m_retainedVertexIndices->LinkPolygons();
            // The set keeps no pointer of its own to the mesh; after AddMesh it is reached through
            // the layer.
            auto* mesh = new Fwd::Mesh(layer.get());
            HalvenmarkResource::SubdivisionLevel* level = handler->CreateSubdivisionLevel(mesh);
            mesh->m_levels.Add(level);
            level->m_geometries.Add(handler->MakeTriangles(*mesh, *level, kCorners, {0, 1, 2}, kTrianglesPerLayer));
            // Bounds are written by hand to fit kCorners: x and y reach 1, and depth is flat at
            // 0.5. They have to follow if the corners change.
            mesh->m_boundsMax[0] = mesh->m_boundsMax[1] = 1.0f;
            mesh->m_boundsMin[2] = mesh->m_boundsMax[2] = 0.5f;
            // Every mesh points to the same material and so to the same shader, which is why the
            // benchmark can insist on a single shader variant.
            mesh->m_material = material.Get();
            layer->AddMesh(mesh);
            // Finalise comes last, once the mesh has its level, geometry, bounds and material.
            layer->Finalise();
            layers.push_back(std::move(layer));
        }
    }

    // Members are destroyed in reverse order, so the layers go first, while the material and
    // handler they were built with are still held. Keep the layers declared last.
    Core::Ref<HalvenmarkResource::Test::MeshTestHandler> handler;
    Core::Ref<HalvenmarkResource::SubMaterial> sub;
    Core::Ref<HalvenmarkResource::Material> material;
    std::vector<std::unique_ptr<Fwd::ObjectLayer>> layers;
};

Core::Ref<D3D11::RenderTarget> BindTarget(Gpu::DeviceContext* context)
{
    // The caller receives the reference and holds it while it draws. The target is bound without a
    // depth view, so the layers are not depth tested against each other.
    Core::Ref<D3D11::RenderTarget> target = Core::MakeRefAdopted(new D3D11::RenderTarget);
    target->Create(kTarget, kTarget, Gpu::Format::R8G8B8A8_Unorm, 1);
    Gpu::RenderTargetView* views[] = {target->m_renderTargetView.Get()};
    context->OMSetRenderTargets(1, views, nullptr);
    const Gpu::Viewport viewport{0, 0, float(kTarget), float(kTarget), 0, 1};
    context->RSSetViewports(1, &viewport);
    return target;
}

void BM_LayersBoundAndDrawn(benchmark::State& state)
{
    if (!EngineOpen())
        return state.SkipWithError("no GPU device");
    Gpu::DeviceContext* context = Bench::SharedRenderDevice().context.Get();
    // Declared outside the inner block so that it outlives the layer set, whose material points to
    // it.
    auto shader = Core::MakeRefAdopted(
        new Fwd::Shader(Fwd::Test::kElementUberShader, std::strlen(Fwd::Test::kElementUberShader)));
    {
        LayerSet set(*shader);
        Core::Ref<D3D11::RenderTarget> target = BindTarget(context);
        auto manager = std::make_unique<Fwd::RenderManager>();
        Fwd::RenderContext ctx;
        ctx.m_renderManager = manager.get();
        int64_t drawn = 0;
        // One whole frame: each layer is bound with its own world matrix, which registers it with
        // the manager, and only then does one call draw what was gathered. The count is kept
        // outside the lambda so that the check below can read it.
        auto frame = [&] {
            manager->ResetFrame();
            Core::Matrix world;
            for (int i = 0; i < kLayers; ++i)
            {
                PlaceLayer(world, i);
                // The deform context is shared by the whole loop, so it is cleared before each
                // layer; otherwise streams bound by the previous layer would still be there.
                ctx.m_objectDeformContext.Reset();
                set.layers[size_t(i)]->BindToRenderContext(ctx, world, manager.get());
            }
            // The last layer's streams and any placement are cleared before the frame is prepared,
            // because preparation works on the context itself and not on one layer.
            ctx.m_objectDeformContext.Reset();
            ctx.m_worldMatrix.SetIdentity();
            manager->PrepareFrame(ctx);
            drawn = manager->RenderDrawcallsForRenderPass(ctx, 0);
            // Submits the queued commands without reading anything back, as glFlush does in the
            // plain loop, so both measure the CPU's side of a frame.
            context->Flush();
        };
        // Two untimed frames take the cost of whatever is made on first use. The check then looks
        // at the second one, since each frame overwrites the count.
        frame();
        frame();
        if (drawn != kLayers || shader->GetNumVariants() != 1)
            state.SkipWithError("the frame did not draw every layer with one variant");
        // After SkipWithError this loop runs no iterations, so a failed check still reaches the
        // clean-up below.
        for (auto _ : state)
            frame();
        // The rate divides by CPU seconds and the inversion turns it over, giving microseconds per
        // layer. Ten frames in 0.02 s: 10 * 1000 * 1e-6 = 0.01, over 0.02 is 0.5, inverted 2
        // microseconds.
        state.counters["cpu_us_per_layer"] = benchmark::Counter(double(state.iterations()) * kLayers * 1e-6,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        // The manager goes while the layers, target and shader still exist, and the context state
        // is cleared before the block releases them.
        manager.reset();
        context->ClearState();
    }
}
BENCHMARK(BM_LayersBoundAndDrawn)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same draws in plain GL, one indexed draw of 1,000 triangles a layer.
void BM_PlainGlDraws(benchmark::State& state)
{
    if (!EngineOpen())
        return state.SkipWithError("no GPU device");
    std::vector<uint32_t> indices;
    // Repeats the one triangle 1,000 times, giving 3,000 indices, so one indexed draw has the same
    // triangle count as a layer.
    for (uint32_t t = 0; t < kTrianglesPerLayer; ++t)
        indices.insert(indices.end(), {0, 1, 2});
    Bench::PlainUniformDraws plain;
    if (!plain.Open(kTarget, kCorners, indices))
        return state.SkipWithError(plain.error.c_str());
    // The same colour as the sub-material in LayerSet.
    const float colour[4] = {0.2f, 0.4f, 0.8f, 1.0f};
    Core::Matrix world;
    for (auto _ : state)
    {
        for (int i = 0; i < kLayers; ++i)
        {
            // Placement is computed inside the timed loop here too, so its cost falls on both
            // sides of the comparison.
            PlaceLayer(world, i);
            plain.Draw(world, colour);
        }
        glFlush();
    }
    // The same formula as in the engine benchmark, so the two counters can be divided directly to
    // get the ratio.
    state.counters["cpu_us_per_layer"] = benchmark::Counter(double(state.iterations()) * kLayers * 1e-6,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainGlDraws)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// ---- GPU memory ------------------------------------------------------------

uint64_t BytesOf(std::initializer_list<const D3D11::StructuredBuffer*> buffers)
{
    uint64_t bytes = 0;
    for (const D3D11::StructuredBuffer* buffer : buffers)
    {
        // Null entries count as nothing, so a list can name buffers that a layer may not have.
        // Widening before the multiplication keeps the product in 64 bits.
        if (buffer)
            bytes += uint64_t(buffer->m_elementCount) * buffer->m_elementSize;
    }
    return bytes;
}

// A 32 x 32 grid of quads with retained data, its GPU data made once; the
// layer's bytes per retained vertex and each level's per level vertex.
void BM_LayerGpuBytesPerVertex(benchmark::State& state)
{
    if (!EngineOpen())
        return state.SkipWithError("no GPU device");
    // Vertices per side, one more than the quads: 33 * 33 = 1,089 vertices and 32 * 32 = 1,024
    // quads with 4,096 corners.
    constexpr int kSide = 33;
    auto handler = Core::MakeRefAdopted(new HalvenmarkResource::Test::MeshTestHandler);
    auto layer = std::make_unique<Fwd::ObjectLayer>();
    std::vector<int32_t> counts;
    std::vector<int32_t> corners;
    std::vector<float> uvs;
    for (int y = 0; y < kSide; ++y)
    {
        for (int x = 0; x < kSide; ++x)
        {
            HalvenmarkResource::RetainedVertex vertex;
            vertex.position[0] = float(x);
            vertex.position[1] = float(y);
            layer->m_retainedVertices.push_back(vertex);
        }
    }
    for (int y = 0; y + 1 < kSide; ++y)
    {
        for (int x = 0; x + 1 < kSide; ++x)
        {
            // The quad's first vertex; the other corners follow around its outline. For x = 1, y =
            // 2 it is 2 * 33 + 1 = 67, and the corners are 67, 68, 101, 100. The texture
            // coordinates below are pushed in that same order.
            const int32_t v = y * kSide + x;
            counts.push_back(4);
            corners.insert(corners.end(), {v, v + 1, v + kSide + 1, v + kSide});
            uvs.insert(uvs.end(), {0, 0, 1, 0, 1, 1, 0, 1});
        }
    }
    layer->m_retainedVertexIndices = std::make_unique<HalvenmarkResource::RetainedVertexIndices>();
    layer->m_retainedVertexIndices->Assign(counts, corners);
    // Two floats per polygon corner, not per vertex, so a vertex shared by four quads has four
    // entries. The array must stay parallel to the corners.
    layer->m_retainedVertexIndices->uvs[0] = uvs;
    layer->m_retainedVertexIndices->LinkPolygons();
    // One mesh over the same polygons, geometry vertex i being layer vertex
    // i, from which the topology and the levels are built.
    auto* mesh = new Fwd::Mesh(layer.get());
    layer->AddMesh(mesh);
    HalvenmarkResource::SubdivisionLevel* level = handler->CreateSubdivisionLevel(mesh);
    mesh->m_levels.Add(level);
    // The cast relies on this handler creating geometries of the Fwd type.
    auto* geometry = static_cast<Fwd::MeshGeometry*>(handler->CreateMeshGeometry(mesh, level));
    level->m_geometries.Add(geometry);
    for (const int32_t count : counts)
        geometry->m_polygonSizes.Add(uint32_t(count));
    for (const int32_t corner : corners)
        geometry->m_polygonCorners.Add(uint32_t(corner));
    std::vector<uint32_t> sources(size_t(kSide) * kSide);
    for (uint32_t i = 0; i < sources.size(); ++i)
        sources[i] = i;
    geometry->m_vertexCount = uint32_t(sources.size());
    Core::BaseVertexBuffer* stream = handler->MakeStream(sources, 4);
    geometry->SetStream(stream, HalvenmarkResource::StreamSourcePoint);
    // Drops the reference held since MakeStream, leaving the geometry to keep the stream.
    stream->Release();
    for (auto _ : state)
    {
        // Clearing the flag first makes each iteration build the buffers again instead of finding
        // them marked as made.
        layer->m_gpuDataCreated = false;
        layer->CreateStructuredBuffers();
    }
    // Runs once after the timed loop, so the byte counts below are read from finished data and its
    // cost is not in the result.
    layer->CreateGPUData();
    const Fwd::ObjectLayer& l = *layer;
    const uint64_t layerBytes = BytesOf(
        {l.m_vertexCountBuffer.Get(), l.m_triangleCountBuffer.Get(), l.m_cornerIndexBuffer.Get(),
         l.m_cornerUvBuffers[0].Get(), l.m_cornerUvBuffers[1].Get(), l.m_cornerUvBuffers[2].Get(),
         l.m_cornerUvBuffers[3].Get(), l.m_cornerNormalBuffer.Get(), l.m_cornerTangentBuffer.Get(),
         l.m_positionBuffer.Get(), l.m_normalBuffer.Get(), l.m_boneIndexBuffer.Get(), l.m_boneWeightBuffer.Get(),
         l.m_vertexUvBuffer.Get(), l.m_colourBuffer.Get(), l.m_weightMapListBuffer.Get(),
         l.m_weightMapValueBuffer.Get(), l.m_edgePairBuffer.Get(), l.m_vertexPolygonListBuffer.Get(),
         l.m_vertexPolygonVertexBuffer.Get(), l.m_vertexNeighbourListBuffer.Get(),
         l.m_vertexNeighbourIndexBuffer.Get(), l.m_smoothingListBuffer.Get(), l.m_smoothingIndexBuffer.Get(),
         l.m_chunkIndexBuffer.Get(), l.m_chunkPositionBuffer.Get(), l.m_polygonListBuffer.Get(),
         l.m_polygonMeshBuffer.Get(), l.m_polygonIndexBuffer.Get(), l.m_polygonGeometryIndexBuffer.Get(),
         l.m_polygonEdgeBuffer.Get(), l.m_edgeBuffer.Get(), l.m_edgeCountBuffer.Get(),
         l.m_polygonCountBuffer.Get(), l.m_subpatchWeightBuffer.Get()});
    state.counters["layer_bytes_per_vertex"] = double(layerBytes) / double(kSide * kSide);

    // The levels are made outside the timed loop as well; only their size is reported.
    layer->EnsureSubdivisionLevels(2);
    for (int32_t k = 0; k < l.m_subdivisionLevels.GetCount(); ++k)
    {
        const Fwd::LayerSubdivisionLevel& r = *l.m_subdivisionLevels[k];
        const uint64_t bytes = BytesOf(
            {r.m_parentIndexBuffer.Get(), r.m_subpatchWeightBuffer.Get(), r.m_vertexPolygonBuffer.Get(),
             r.m_indexBuffer.Get(), r.m_cornerSourceBuffer.Get(), r.m_vertexCountBuffer.Get(),
             r.m_edgeCountBuffer.Get(), r.m_triangleCountBuffer.Get(), r.m_edgeBuffer.Get(),
             r.m_polygonEdgeBuffer.Get(), r.m_vertexPolygonListBuffer.Get(), r.m_vertexPolygonVertexBuffer.Get(),
             r.m_smoothingListBuffer.Get(), r.m_smoothingIndexBuffer.Get(), r.m_vertexNeighbourListBuffer.Get(),
             r.m_vertexNeighbourIndexBuffer.Get(), r.m_weightMapListBuffer.Get(), r.m_weightMapValueBuffer.Get()});
        // At least one, so a level without vertices does not divide by zero.
        const double vertices = std::max<double>(r.m_vertexCount, 1.0);
        // Any level after the first goes to the level 2 name, so asking for a third level would
        // overwrite the second's counter.
        state.counters[k == 0 ? "level1_bytes_per_vertex" : "level2_bytes_per_vertex"] = double(bytes) / vertices;
    }
}
BENCHMARK(BM_LayerGpuBytesPerVertex)->Unit(benchmark::kMicrosecond);

} // namespace
