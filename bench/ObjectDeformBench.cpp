// A 100,000-vertex object deformed each frame through the object node (two
// skin bones, a point cache, smoothing 4, normals after), beside the same
// compute passes dispatched straight through the effect on the same
// buffers with scratch buffers made once, which is what the node's own
// bookkeeping (child scan, scratch buffers from the cache, the cleanup job)
// is measured against. Each frame reads one position back, so its time
// holds the GPU's work. The GPU objects made from the third frame on are
// counted; a steady frame makes none.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/AnimationCaches/MDDFile.h"
#include "Fwd/AnimationCaches/MDDNode.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Objects/SubdivisionLevel.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Resource/Object.h"
#include "Scenegraph/Objects/Bone.h"

namespace {

using namespace Halvenmark;

// 400 x 250 vertices make the 100,000 and leave 399 x 249 = 99,351 quads between them.
constexpr uint32_t kColumns = 400;
constexpr uint32_t kRows = 250;
constexpr uint32_t kVertices = kColumns * kRows;
constexpr float kSmoothing = 4.0f;
// An end time far beyond the frame time of 0.5 used here, yet small enough to convert exactly to
// int32_t.
constexpr float kLongTime = 1.0e6f;

// A grid layer of quads with two skin bones' weights and a point cache of
// two frames.
struct BenchObject
{
    // Builds the chain from object to geometry by hand, one level and one geometry under one mesh,
    // and then the two cache frames. The cache copies its positions from the retained vertices, so
    // those must be filled first.
    BenchObject()
    {
        object = Core::MakeRefAdopted(new HalvenmarkResource::Object());
        layer = new Fwd::ObjectLayer(object.Get());
        layer->m_layerNumber = 0;
        for (uint32_t i = 0; i < kVertices; ++i)
        {
            HalvenmarkResource::RetainedVertex v;
            v.position[0] = float(i % kColumns) * 0.01f;
            // A repeating unevenness of 0, 2, 4, 1 and 3 thousandths; on a flat grid smoothing
            // would have no height to level.
            v.position[1] = float((i * 7) % 5) * 0.001f;
            v.position[2] = float(i / kColumns) * 0.01f;
            v.bones[0] = 0;
            v.bones[1] = 1;
            // The weights run along the columns and add up to 1: column 100 gets 0.25 and 0.75.
            v.weights[0] = float(i % kColumns) / float(kColumns);
            v.weights[1] = 1.0f - v.weights[0];
            layer->m_retainedVertices.push_back(v);
        }
        layer->m_numBones = 2;
        auto* mesh = new Fwd::Mesh(layer);
        auto* level = new Fwd::SubdivisionLevel;
        mesh->m_levels.Add(level);
        auto* geometry = new Fwd::MeshGeometry;
        level->m_geometries.Add(geometry);
        for (uint32_t y = 0; y + 1 < kRows; ++y)
            for (uint32_t x = 0; x + 1 < kColumns; ++x)
            {
                geometry->m_polygonSizes.Add(4);
                // The corners go round the quad and do not cross it: the first quad is 0, 400,
                // 401, 1. The size of 4 added above tells where the next polygon's corners begin.
                for (uint32_t c : {y * kColumns + x, (y + 1) * kColumns + x, (y + 1) * kColumns + x + 1,
                                   y * kColumns + x + 1})
                    geometry->m_polygonCorners.Add(c);
            }
        geometry->m_vertexCount = kVertices;
        // Each render vertex comes from the point of the same number, so this map is the plain
        // sequence 0 to 99,999.
        std::vector<uint32_t> sources(kVertices);
        for (uint32_t i = 0; i < kVertices; ++i)
            sources[i] = i;
        auto* stream = new D3D11::VertexBuffer;
        if (stream->Create(kVertices * 4, false, sources.data()))
        {
            // The stream gets a heap copy of its own because the vector dies with the constructor.
            auto* copy = new uint8_t[kVertices * 4];
            std::memcpy(copy, sources.data(), kVertices * 4);
            stream->SetSystemMemoryData(copy, true);
        }
        geometry->SetStream(stream, HalvenmarkResource::StreamSourcePoint);
        // The geometry holds the stream now, so the reference from new is given up.
        stream->Release();
        layer->AddMesh(mesh);
        object->AddLayer(layer);
        slot = object.Get();

        cache.m_numPoints = int32_t(kVertices);
        cache.m_numFrames = 2;
        cache.m_frames.resize(2);
        cache.m_frames[1].m_frameTime = 1.0f;
        // The first point is counted in floats, not points: 100,000 points of three floats put the
        // second frame at 300,000. That frame lies 0.1 higher and at time 1.
        cache.m_frames[1].m_firstPoint = uint64_t(kVertices) * 3;
        for (uint32_t f = 0; f < 2; ++f)
            for (const auto& v : layer->m_retainedVertices)
                cache.m_points.insert(cache.m_points.end(), {v.position[0], v.position[1] + 0.1f * float(f), v.position[2]});
        cache.CreateGPUResources();
    }

    Core::Ref<HalvenmarkResource::Object> object;
    Fwd::ObjectLayer* layer = nullptr;
    // The node is given the address of this pointer and not the object itself, so it has to stay
    // in place as long as the node is used.
    HalvenmarkResource::Object* slot = nullptr;
    Fwd::MDDFile cache;
    // The handle the cache node holds.
    HalvenmarkResource::MDDFile* cacheSlot = &cache;
};

// Waits for the frame's GPU work by reading one position back.
struct ReadOne
{
    explicit ReadOne(Bench::RenderDeviceSetup& setup) : setup(setup)
    {
        staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        ok = staging->CreateStaging(1, 16);
    }
    // The mapped data is not looked at: Map for reading returns only when the copy, and the work
    // before it, is done. Without a source or staging buffer the call returns at once and nothing
    // is waited for.
    void operator()(D3D11::StructuredBuffer* source) const
    {
        if (!ok || !source)
            return;
        Platform::Gpu::Box box;
        // A buffer's box is measured in bytes, so 0 to 16 is one position of four floats.
        box.right = 16;
        box.bottom = 1;
        setup.context->CopySubresourceRegion(staging->m_buffer.Get(), 0, 0, 0, 0, source->m_buffer.Get(), 0, &box);
        Platform::Gpu::MappedSubresource mapped;
        if (setup.context->Map(staging->m_buffer.Get(), 0, Platform::Gpu::MapType::Read, 0, &mapped) >= 0)
            setup.context->Unmap(staging->m_buffer.Get(), 0);
    }
    Bench::RenderDeviceSetup& setup;
    Core::Ref<D3D11::StructuredBuffer> staging;
    bool ok = false;
};

// Everything that both benchmarks deform, wired together once. The data comes first so that it is
// destroyed last, after the node that holds the addresses of its slots.
struct NodeSetup
{
    BenchObject data;
    Fwd::ObjectNode node;
    Fwd::MDDNode mdd;
    Scenegraph::Bone bones[2];

    NodeSetup()
    {
        node.m_endTime = mdd.m_endTime = int32_t(kLongTime);
        node.SetObject(&data.slot);
        node.SetLayerIndex(1);
        node.m_smoothingIterations.SetValue(kSmoothing);
        node.m_smoothingIterations.Update(0.0f);
        mdd.SetMDDFile(&data.cacheSlot);
        mdd.m_blendMode = Fwd::MDDNode::kBlendAdditive;
        node.AddChild(&mdd);
        for (int b = 0; b < 2; ++b)
        {
            bones[b].m_worldMatrix.SetTranslation(0.01f * float(b), 0.0f, 0.0f);
            HalvenmarkResource::ObjectNode::BoneBinding binding;
            // The binding order gives the bones the numbers 0 and 1 that the vertices store.
            binding.m_boneNode = &bones[b];
            node.m_boneBindings.Add(binding);
        }
    }
    // Members die in reverse order, the cache node before the object node, so the link to the
    // child is cut first.
    ~NodeSetup() { node.ClearChildren(); }
};

void BM_ObjectNodeDeformFrame(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    auto bench = std::make_unique<NodeSetup>();
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    ctx.m_renderManager = &manager;
    // Halfway to the second cache frame at time 1, which the direct half repeats as an
    // interpolation of 0.5.
    ctx.m_time = 0.5f;
    const ReadOne readOne(setup);
    // The order matters: the node leaves its result in the deform context, the read needs that
    // pointer, and Reset then drops it. The post-render operations and the frame reset come last,
    // so the next frame starts with nothing pending.
    auto frame = [&] {
        bench->node.PrepareForRender(ctx, &manager, true);
        readOne(ctx.m_objectDeformContext.m_deformedVertices);
        ctx.m_objectDeformContext.Reset();
        manager.RenderPostRenderOperations(ctx);
        manager.ResetFrame();
    };
    frame();
    frame();
    if (!bench->node.GetRenderLayer())
    {
        state.SkipWithError("no layer");
        return;
    }
    const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
    for (auto _ : state)
        frame();
    state.counters["gpu_objects_made_after_frame_2"] = double(setup.device->GetCreatedObjectCount() - createdBefore);
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_ObjectNodeDeformFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same passes through the effect with buffers made once.
void BM_DirectDeformPasses(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    auto bench = std::make_unique<NodeSetup>();
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    ctx.m_time = 0.5f;
    // One node frame builds the layer's buffers, topology and bone records.
    bench->node.PrepareForRender(ctx, &manager, true);
    ctx.m_objectDeformContext.Reset();
    manager.RenderPostRenderOperations(ctx);
    manager.ResetFrame();
    Fwd::ObjectLayer& layer = *bench->data.layer;
    Fwd::BaseShader& shader = *bench->node.GetDeformShader();
    auto make = [](uint32_t size) {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        buffer->Create(kVertices, size, false, true, nullptr);
        return buffer;
    };
    Core::Ref<D3D11::StructuredBuffer> cached = make(16), skinned = make(16);
    const ReadOne readOne(setup);
    auto frame = [&] {
        setup.context->CopyResource(cached->m_buffer.Get(), layer.m_positionBuffer->m_buffer.Get());
        shader.SetStructuredBufferParam("VERTEXBUFFER", layer.m_positionBuffer.Get());
        shader.SetStructuredBufferParam("RWVERTEXBUFFER", cached.Get());
        shader.SetUIntParam("POINTCOUNT", kVertices);
        shader.SetStructuredBufferParam("POINTBUFFER", bench->data.cache.GetPointBuffer());
        shader.SetUIntParam("FRAMEINDEX0", 0);
        shader.SetUIntParam("FRAMEINDEX1", 1);
        shader.SetFloatParam("FRAMEINTERPOLATE", 0.5f);
        shader.SetFloatParam("MDDBLENDDESTCOEFF", 1.0f);
        Core::Matrix falloff;
        shader.SetMatrixParam("MDDWEIGHTTRANSFORM", bench->mdd.GetFalloffTransform(falloff));
        shader.SetMatrixParam("MDDSPACETRANSFORM", Core::Matrix());
        shader.DispatchTechnique(ctx, "ApplyMDDDeformer", kVertices);
        // The output of the first pass is the input of the second, written to another buffer so
        // that none is read and written at once.
        shader.SetStructuredBufferParam("VERTEXBUFFER", cached.Get());
        shader.SetStructuredBufferParam("RWVERTEXBUFFER", skinned.Get());
        shader.SetStructuredBufferParam("BONEINDEXBUFFER", layer.m_boneIndexBuffer.Get());
        shader.SetStructuredBufferParam("BONEWEIGHTBUFFER", layer.m_boneWeightBuffer.Get());
        shader.SetStructuredBufferParam("SKINBONETRANSFORMS", bench->node.m_skinBoneBuffer.Get());
        shader.SetUIntParam("SKINBONETRANSFORMCOUNT", 2);
        shader.SetUIntParam("FALLOFFBONETRANSFORMCOUNT", 0);
        shader.DispatchTechnique(ctx, "ApplySkinDeformer", kVertices);
        // Takes the skinned buffer off the output slot before the smoothing pass reads it.
        shader.SetStructuredBufferParam("RWVERTEXBUFFER", nullptr);
        Fwd::ObjectDeformContext& deform = ctx.m_objectDeformContext;
        deform.Reset();
        // Smoothing and normals find their input through the context and may put another buffer
        // there, so the read below asks the context again.
        deform.m_deformedVertices = skinned.Get();
        layer.SmoothVertices(ctx, &shader, kSmoothing);
        layer.GenerateNormals(ctx, &shader);
        readOne(deform.m_deformedVertices);
        // The passes' own outputs go back as the node's cleanup returns them.
        for (int role = 0; role < Fwd::ObjectDeformContext::kBufferCount; ++role)
        {
            D3D11::StructuredBuffer* buffer = deform.BufferAt(role);
            D3D11::RenderTargetCache& pool = *setup.renderDevice->m_renderTargetCache;
            // The skinned buffer was made here and is no pool entry, so it is left out. The lock
            // test keeps a buffer that fills two roles from being unlocked twice, and a failed
            // search changes nothing.
            for (int32_t i = 0; buffer && buffer != skinned.Get() && i < pool.m_structuredBuffers.GetCount(); ++i)
                if (pool.m_structuredBuffers[i]->resource == buffer && pool.m_structuredBuffers[i]->IsLocked())
                {
                    pool.UnlockEntry(pool.m_structuredBuffers, buffer);
                    break;
                }
        }
        deform.Reset();
    };
    frame();
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_DirectDeformPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
