// Point-cache playback per frame on the software rasteriser: a 100,000-point
// cache of 250 frames blended onto an object by its point-cache node, and
// the 10,000 chunk matrices of a chunked cache rebuilt and written, each
// beside a plain GL program doing the same work and a plain C++ loop. The
// engine's frames alone report the heap blocks and cache entries they leave
// from the third frame on; steady playback makes none.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "PairedDeferredFrames.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/AnimationCaches/MDDChunkAnimation.h"
#include "Fwd/AnimationCaches/MDDFile.h"
#include "Fwd/AnimationCaches/MDDNode.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/MDDChunkAnimation.h"
#include "Resource/Object.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kPoints = 100000;
constexpr uint32_t kFrames = 250;
constexpr uint32_t kChunks = 10000;
constexpr float kFrameSeconds = 0.04f;
constexpr float kLongTime = 1.0e6f;
constexpr uint32_t kGroupSize = 64;

// The rest position of point i and its offset in frame f: a wave along x.
void CachePoint(uint32_t i, uint32_t f, float* out)
{
    const float x = float(i % 400) * 0.01f;
    const float z = float(i / 400) * 0.01f;
    out[0] = x;
    out[1] = 0.1f * std::sin(x * 4.0f + float(f) * 0.1f);
    out[2] = z;
}

std::vector<float> CachePoints()
{
    std::vector<float> points(size_t(kFrames) * kPoints * 3);
    for (uint32_t f = 0; f < kFrames; ++f)
        for (uint32_t i = 0; i < kPoints; ++i)
            CachePoint(i, f, &points[(size_t(f) * kPoints + i) * 3]);
    return points;
}

// Frame n of a run plays at a time between two cache frames, moving on by
// one cache frame each frame, so every frame blends another pair.
float PlaybackTime(int64_t frame)
{
    return (float(frame % (kFrames - 1)) + 0.5f) * kFrameSeconds;
}

// The pair and weight the node answers for a time on frames 0.04 s apart.
void FramePair(float time, uint32_t& frame0, uint32_t& frame1, float& weight)
{
    frame0 = uint32_t(time / kFrameSeconds);
    frame1 = frame0 + 1;
    weight = time / kFrameSeconds - float(frame0);
}

// ---- The cache blended onto an object ------------------------------------------------

// An object node whose layer holds the cache's rest points, with the point
// cache node as its child; each frame it deforms at the frame's time and
// waits for the device.
struct EngineCacheBlend
{
    const char* Create(D3D11::RenderDevice& /*device*/)
    {
        object = Core::MakeRefAdopted(new HalvenmarkResource::Object());
        layer = new Fwd::ObjectLayer(object.Get());
        layer->m_layerNumber = 0;
        for (uint32_t i = 0; i < kPoints; ++i)
        {
            HalvenmarkResource::RetainedVertex v;
            CachePoint(i, 0, v.position);
            layer->m_retainedVertices.push_back(v);
        }
        object->AddLayer(layer);
        objectSlot = object.Get();
        cache = Core::MakeRefAdopted(new Fwd::MDDFile());
        cache->m_numPoints = int32_t(kPoints);
        cache->m_numFrames = int32_t(kFrames);
        cache->m_frames.resize(kFrames);
        for (uint32_t f = 0; f < kFrames; ++f)
        {
            cache->m_frames[f].m_frameTime = float(f) * kFrameSeconds;
            cache->m_frames[f].m_firstPoint = uint64_t(f) * kPoints * 3;
        }
        cache->m_points = CachePoints();
        cache->CreateGPUResources();
        if (!cache->GetPointBuffer())
            return "no point buffer";
        cacheSlot = cache.Get();
        node.m_endTime = mdd.m_endTime = int32_t(kLongTime);
        node.SetObject(&objectSlot);
        node.SetLayerIndex(1);
        mdd.SetMDDFile(&cacheSlot);
        node.AddChild(&mdd);
        ctx.m_renderManager = &manager;
        return nullptr;
    }

    void Frame(Platform::Gpu::DeviceContext* context)
    {
        ctx.m_time = PlaybackTime(frame++);
        node.PrepareForRender(ctx, &manager, true);
        ctx.m_objectDeformContext.Reset();
        manager.RenderPostRenderOperations(ctx);
        manager.ResetFrame();
        context->Flush();
        glFinish();
    }

    ~EngineCacheBlend() { node.ClearChildren(); }

    Core::Ref<HalvenmarkResource::Object> object;
    Fwd::ObjectLayer* layer = nullptr;
    HalvenmarkResource::Object* objectSlot = nullptr;
    Core::Ref<Fwd::MDDFile> cache;
    // The handle the point cache node holds.
    HalvenmarkResource::MDDFile* cacheSlot = nullptr;
    Fwd::ObjectNode node;
    Fwd::MDDNode mdd;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    int64_t frame = 0;
    double* partSeconds = nullptr;
};

// The cache node's blend pass alone: its frame pair and weight, and the
// deform effect's "ApplyMDDDeformer" dispatched into a buffer made once,
// without the rest of the object node's pipeline (the scratch copies and
// the normals and tangents made again after any deformer).
struct EngineBlendPass : EngineCacheBlend
{
    const char* Create(D3D11::RenderDevice& device)
    {
        if (const char* error = EngineCacheBlend::Create(device))
            return error;
        // One node frame builds the layer's buffers and the deform effect.
        EngineCacheBlend::Frame(D3D11::GpuContext());
        shader = node.GetDeformShader();
        if (!shader || !layer->m_positionBuffer)
            return "no deform effect";
        deformed = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        return deformed->Create(kPoints, 16, false, true, nullptr) ? nullptr : "no output buffer";
    }

    void Frame(Platform::Gpu::DeviceContext* context)
    {
        Fwd::MDDNode::FrameBlend blend;
        mdd.GetFrameBlend(blend, PlaybackTime(frame++));
        shader->SetStructuredBufferParam("VERTEXBUFFER", layer->m_positionBuffer.Get());
        shader->SetStructuredBufferParam("RWVERTEXBUFFER", deformed.Get());
        shader->SetUIntParam("POINTCOUNT", kPoints);
        shader->SetStructuredBufferParam("POINTBUFFER", cache->GetPointBuffer());
        shader->SetUIntParam("FRAMEINDEX0", uint32_t(blend.m_frame0));
        shader->SetUIntParam("FRAMEINDEX1", uint32_t(blend.m_frame1));
        shader->SetFloatParam("FRAMEINTERPOLATE", blend.m_weight);
        shader->SetUIntParam("FRAMECOUNT", kFrames);
        shader->SetFloatParam("MDDBLENDDESTCOEFF", 0.0f);
        Core::Matrix falloff;
        shader->SetMatrixParam("MDDWEIGHTTRANSFORM", mdd.GetFalloffTransform(falloff));
        shader->SetMatrixParam("MDDSPACETRANSFORM", Core::Matrix());
        shader->DispatchTechnique(ctx, "ApplyMDDDeformer", kPoints);
        shader->SetStructuredBufferParam("RWVERTEXBUFFER", nullptr);
        context->Flush();
        glFinish();
    }

    Fwd::BaseShader* shader = nullptr;
    Core::Ref<D3D11::StructuredBuffer> deformed;
};

const char* const kBlendShader = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Cache { float cache[]; };
layout(std430, binding = 1) readonly buffer Rest { vec4 rest[]; };
layout(std430, binding = 2) writeonly buffer Deformed { vec4 deformed[]; };
layout(location = 0) uniform uint frame0;
layout(location = 1) uniform uint frame1;
layout(location = 2) uniform float weight;
layout(location = 3) uniform uint points;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= points)
        return;
    uint a = (frame0 * points + i) * 3u;
    uint b = (frame1 * points + i) * 3u;
    vec3 p = mix(vec3(cache[a], cache[a + 1u], cache[a + 2u]), vec3(cache[b], cache[b + 1u], cache[b + 2u]), weight);
    deformed[i] = vec4(p, rest[i].w);
}
)";

// The same blend as one compute pass over buffers made once.
struct PlainCacheBlend
{
    const char* Open()
    {
        program = Bench::GlslComputeProgram(kBlendShader);
        if (!program)
            return "the blend program does not build";
        const std::vector<float> points = CachePoints();
        std::vector<float> rest(size_t(kPoints) * 4, 0.005f);
        for (uint32_t i = 0; i < kPoints; ++i)
            CachePoint(i, 0, &rest[size_t(i) * 4]);
        cacheBuffer = Bench::StorageBuffer(GLsizeiptr(points.size() * sizeof(float)), points.data());
        restBuffer = Bench::StorageBuffer(GLsizeiptr(rest.size() * sizeof(float)), rest.data());
        deformedBuffer = Bench::StorageBuffer(GLsizeiptr(kPoints) * 16);
        return nullptr;
    }

    void Frame()
    {
        uint32_t frame0 = 0, frame1 = 0;
        float weight = 0.0f;
        FramePair(PlaybackTime(frame++), frame0, frame1, weight);
        glUseProgram(program);
        glUniform1ui(0, frame0);
        glUniform1ui(1, frame1);
        glUniform1f(2, weight);
        glUniform1ui(3, kPoints);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, cacheBuffer);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, restBuffer);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, deformedBuffer);
        glDispatchCompute((kPoints + kGroupSize - 1) / kGroupSize, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glFinish();
    }

    ~PlainCacheBlend()
    {
        if (program)
            glDeleteProgram(program);
        const GLuint buffers[] = {cacheBuffer, restBuffer, deformedBuffer};
        glDeleteBuffers(3, buffers);
    }

    GLuint program = 0;
    GLuint cacheBuffer = 0, restBuffer = 0, deformedBuffer = 0;
    int64_t frame = 0;
    double* partSeconds = nullptr;
};

void BM_MDDCacheBlend100kPoints(benchmark::State& state)
{
    Bench::WithEngineScene<EngineCacheBlend>(state, [&](Bench::RenderDeviceSetup& setup, EngineCacheBlend& scene) {
        Bench::RunSteadyFrames(state, setup, scene);
        setup.context->ClearState();
    });
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
}
BENCHMARK(BM_MDDCacheBlend100kPoints)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PairedMDDCacheBlend100kPoints(benchmark::State& state)
{
    Bench::WithEngineScene<EngineCacheBlend>(state, [&](Bench::RenderDeviceSetup& setup, EngineCacheBlend& scene) {
        Bench::RunPairedFrames<PlainCacheBlend>(state, setup, scene, [](PlainCacheBlend&) {}, [] {});
    });
}
BENCHMARK(BM_PairedMDDCacheBlend100kPoints)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();

void BM_PairedMDDBlendPass100kPoints(benchmark::State& state)
{
    Bench::WithEngineScene<EngineBlendPass>(state, [&](Bench::RenderDeviceSetup& setup, EngineBlendPass& scene) {
        Bench::RunPairedFrames<PlainCacheBlend>(state, setup, scene, [](PlainCacheBlend&) {}, [] {});
    });
}
BENCHMARK(BM_PairedMDDBlendPass100kPoints)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();

// The blend on the CPU: what the GPU pass replaces.
void BM_CppCacheBlend100kPoints(benchmark::State& state)
{
    const std::vector<float> points = CachePoints();
    std::vector<float> deformed(size_t(kPoints) * 3);
    int64_t frame = 0;
    for (auto _ : state)
    {
        uint32_t frame0 = 0, frame1 = 0;
        float weight = 0.0f;
        FramePair(PlaybackTime(frame++), frame0, frame1, weight);
        const float* a = &points[size_t(frame0) * kPoints * 3];
        const float* b = &points[size_t(frame1) * kPoints * 3];
        for (size_t i = 0; i < deformed.size(); ++i)
            deformed[i] = a[i] + (b[i] - a[i]) * weight;
        benchmark::DoNotOptimize(deformed.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
}
BENCHMARK(BM_CppCacheBlend100kPoints)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The chunk matrices --------------------------------------------------------------

// Reference points of chunk c in frame f: a small triangle turning about
// its corner.
void ChunkFrame(uint32_t c, uint32_t f, float* out)
{
    const float x = float(c % 100), z = float(c / 100), angle = float(f) * 0.05f + float(c) * 0.001f;
    const float ca = std::cos(angle), sa = std::sin(angle);
    const float corners[9] = {x, 0.0f, z, x + ca, sa, z, x, 0.0f, z + 1.0f};
    for (int i = 0; i < 9; ++i)
        out[i] = corners[i];
}

struct EngineChunkMatrices
{
    const char* Create(D3D11::RenderDevice& /*device*/)
    {
        chunks = Core::MakeRefAdopted(new Fwd::MDDChunkAnimation());
        chunks->m_numFrames = int32_t(kFrames);
        chunks->m_numChunks = int32_t(kChunks);
        chunks->m_numPoints = int32_t(kChunks);
        chunks->m_bindPoints.assign(size_t(kChunks) * 3, 0.0f);
        chunks->m_chunkIndices.resize(kChunks);
        for (uint32_t c = 0; c < kChunks; ++c)
            chunks->m_chunkIndices[c] = c;
        chunks->m_chunkPoints.resize(size_t(kFrames) * kChunks * 9);
        for (uint32_t f = 0; f < kFrames; ++f)
            for (uint32_t c = 0; c < kChunks; ++c)
                ChunkFrame(c, f, &chunks->m_chunkPoints[(size_t(f) * kChunks + c) * 9]);
        chunks->m_frameTimes.resize(kFrames);
        for (uint32_t f = 0; f < kFrames; ++f)
            chunks->m_frameTimes[f] = float(f) * kFrameSeconds;
        chunks->CreateGPUResources();
        return chunks->m_chunkMatrixBuffer ? nullptr : "no chunk matrix buffer";
    }

    void Frame(Platform::Gpu::DeviceContext* context)
    {
        uint32_t frame0 = 0, frame1 = 0;
        float weight = 0.0f;
        FramePair(PlaybackTime(frame++), frame0, frame1, weight);
        chunks->UpdateChunkMatrices(weight, int32_t(frame0), int32_t(frame1));
        context->Flush();
        glFinish();
    }

    Core::Ref<Fwd::MDDChunkAnimation> chunks;
    int64_t frame = 0;
    double* partSeconds = nullptr;
};

float Length(const float* v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

void Cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void Normalise(float* v)
{
    const float length = Length(v);
    if (length > 0.0f)
        for (int i = 0; i < 3; ++i)
            v[i] /= length;
}

// One chunk's transposed matrix from its blended points, written inline:
// the plain program's version of the engine's chunk frame (the degenerate
// cases do not arise in this data).
void PlainChunkMatrix(const float* p, float* out)
{
    float u[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]};
    float v[3] = {p[6] - p[0], p[7] - p[1], p[8] - p[2]};
    Normalise(u);
    Normalise(v);
    float n[3], w[3], t[3];
    Cross(u, v, n);
    Normalise(n);
    Cross(v, n, w);
    Normalise(w);
    Cross(n, w, t);
    Normalise(t);
    const float rows[16] = {t[0], t[1], t[2], 0, w[0], w[1], w[2], 0, n[0], n[1], n[2], 0, p[0], p[1], p[2], 1};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[c * 4 + r] = rows[r * 4 + c];
}

// The plain loop over the same reference points, written to a storage
// buffer with one upload.
struct PlainChunkMatrices
{
    // The reference points and the matrices' storage, made once.
    void Fill()
    {
        points.resize(size_t(kFrames) * kChunks * 9);
        for (uint32_t f = 0; f < kFrames; ++f)
            for (uint32_t c = 0; c < kChunks; ++c)
                ChunkFrame(c, f, &points[(size_t(f) * kChunks + c) * 9]);
        matrices.resize(size_t(kChunks) * 16);
    }

    // The matrices of the next frame's time.
    void Compute()
    {
        uint32_t frame0 = 0, frame1 = 0;
        float weight = 0.0f;
        FramePair(PlaybackTime(frame++), frame0, frame1, weight);
        const float* a = &points[size_t(frame0) * kChunks * 9];
        const float* b = &points[size_t(frame1) * kChunks * 9];
        for (size_t c = 0; c < kChunks; ++c)
        {
            float blended[9];
            for (int i = 0; i < 9; ++i)
                blended[i] = b[c * 9 + i] * weight + a[c * 9 + i] * (1.0f - weight);
            PlainChunkMatrix(blended, &matrices[c * 16]);
        }
    }

    const char* Open()
    {
        Fill();
        buffer = Bench::StorageBuffer(GLsizeiptr(matrices.size() * sizeof(float)));
        return buffer ? nullptr : "no storage buffer";
    }

    void Frame()
    {
        Compute();
        glNamedBufferSubData(buffer, 0, GLsizeiptr(matrices.size() * sizeof(float)), matrices.data());
        glFinish();
    }

    ~PlainChunkMatrices()
    {
        if (buffer)
            glDeleteBuffers(1, &buffer);
    }

    std::vector<float> points;
    std::vector<float> matrices;
    GLuint buffer = 0;
    int64_t frame = 0;
    double* partSeconds = nullptr;
};

void BM_MDDChunkMatrices10k(benchmark::State& state)
{
    Bench::WithEngineScene<EngineChunkMatrices>(state,
                                                [&](Bench::RenderDeviceSetup& setup, EngineChunkMatrices& scene) {
                                                    Bench::RunSteadyFrames(state, setup, scene);
                                                    setup.context->ClearState();
                                                });
    state.SetItemsProcessed(int64_t(state.iterations()) * kChunks);
}
BENCHMARK(BM_MDDChunkMatrices10k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PairedMDDChunkMatrices10k(benchmark::State& state)
{
    Bench::WithEngineScene<EngineChunkMatrices>(
        state, [&](Bench::RenderDeviceSetup& setup, EngineChunkMatrices& scene) {
            Bench::RunPairedFrames<PlainChunkMatrices>(state, setup, scene, [](PlainChunkMatrices&) {}, [] {});
        });
}
BENCHMARK(BM_PairedMDDChunkMatrices10k)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();

// The matrices alone on the CPU, with no upload: the loop the engine's and
// the plain program's frames share.
void BM_CppChunkMatrices10k(benchmark::State& state)
{
    PlainChunkMatrices plain;
    plain.Fill();
    for (auto _ : state)
    {
        plain.Compute();
        benchmark::DoNotOptimize(plain.matrices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kChunks);
}
BENCHMARK(BM_CppChunkMatrices10k)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
