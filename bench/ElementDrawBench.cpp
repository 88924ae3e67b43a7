// Render elements from submission to draw: 10,000 mesh elements a frame
// submitted, prepared (sorted, material table uploaded) and drawn through
// the pass selection with one uber-shader variant, beside a plain GL program
// making the same 10,000 draws with a per-draw uniform update. The engine
// half counts the allocations after its second frame (goal: none).
//
// Also: finding one variant among 100 (through the draw's key and by key),
// and making a variant from the blob cache against compiling it.

#include "AllocationCounter.h"
#include "BenchRenderDevice.h"
#include "PlainUniformDraws.h"

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/SubdivisionLevel.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderCache.h"
#include "Fwd/Render/ShaderCompile.h"
#include "Fwd/Shader.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Resource/Material.h"
#include "Resource/SubMaterial.h"
#include "Fwd/Render/ElementDrawTestShader.h"
#include "Resource/MeshTestHandler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;
using namespace Halvenmark::Platform;

constexpr int kElementsPerFrame = 10000;
constexpr uint32_t kTarget = 64;

bool EngineOpen()
{
    return Bench::SharedRenderDevice().device.Get() != nullptr;
}

// A small triangle placed by the element number, so every draw has its own
// world matrix.
void PlaceTriangle(Core::Matrix& m, int element)
{
    const float scale = 1.0f / kTarget;
    m.SetScaling(scale, scale, 1);
    m.m[3][0] = -1.0f + 2.0f * float(element % 64) / 64.0f;
    m.m[3][1] = -1.0f + 2.0f * float((element / 64) % 64) / 64.0f;
}

// One mesh of one triangle with a one-colour material drawn by `shader`,
// and the corner positions its elements pull from.
struct TriangleMesh
{
    explicit TriangleMesh(Fwd::Shader& shader)
    {
        handler = Core::MakeRefAdopted(new HalvenmarkResource::Test::MeshTestHandler);
        HalvenmarkResource::SubdivisionLevel* level = handler->CreateSubdivisionLevel(&mesh);
        mesh.m_levels.Add(level);
        level->m_geometries.Add(handler->MakeTriangles(mesh, *level, {0, 0, 0.5f, 0, 1, 0.5f, 1, 0, 0.5f}, {0, 1, 2}, 1));
        mesh.CreateGPUResources();
        mesh.BuildSourceIndexBuffers();
        mesh.m_boundsMax[0] = mesh.m_boundsMax[1] = 1.0f;
        mesh.m_boundsMax[2] = 0.5f;
        mesh.m_boundsMin[2] = 0.5f;

        sub = new HalvenmarkResource::SubMaterial();
        sub->m_surface.m_colour = Core::Vector4(0.2f, 0.4f, 0.8f, 1.0f);
        material = new HalvenmarkResource::Material();
        material->AddSubMaterial(sub);
        material->SetShader(&shader);
        mesh.m_material = material;

        const float corners[12] = {0, 0, 0.5f, 1, 0, 1, 0.5f, 1, 1, 0, 0.5f, 1};
        positions = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        positions->Create(3, 16, false, false, corners);
    }
    ~TriangleMesh()
    {
        mesh.m_material = nullptr;
        material->Release();
        sub->Release();
    }

    Core::Ref<HalvenmarkResource::Test::MeshTestHandler> handler;
    Fwd::Mesh mesh;
    HalvenmarkResource::SubMaterial* sub = nullptr;
    HalvenmarkResource::Material* material = nullptr;
    Core::Ref<D3D11::StructuredBuffer> positions;
};

// A target the draws land in, bound with its viewport.
Core::Ref<D3D11::RenderTarget> BindTarget(Gpu::DeviceContext* context)
{
    Core::Ref<D3D11::RenderTarget> target = Core::MakeRefAdopted(new D3D11::RenderTarget);
    target->Create(kTarget, kTarget, Gpu::Format::R8G8B8A8_Unorm, 1);
    Gpu::RenderTargetView* views[] = {target->m_renderTargetView.Get()};
    context->OMSetRenderTargets(1, views, nullptr);
    const Gpu::Viewport viewport{0, 0, float(kTarget), float(kTarget), 0, 1};
    context->RSSetViewports(1, &viewport);
    return target;
}

void BM_ElementsSubmittedToDrawn(benchmark::State& state)
{
    if (!EngineOpen())
        return state.SkipWithError("no GPU device");
    Gpu::DeviceContext* context = Bench::SharedRenderDevice().context.Get();
    auto* shader = new Fwd::Shader(Fwd::Test::kElementUberShader, std::strlen(Fwd::Test::kElementUberShader));
    {
        TriangleMesh triangle(*shader);
        Core::Ref<D3D11::RenderTarget> target = BindTarget(context);
        auto manager = std::make_unique<Fwd::RenderManager>();
        Fwd::RenderContext ctx;
        ctx.m_renderManager = manager.get();

        int64_t drawn = 0;
        // Seconds spent in each step, over the measured frames.
        double submitting = 0.0, preparing = 0.0, drawing = 0.0;
        using Clock = std::chrono::steady_clock;
        auto seconds = [](Clock::time_point from, Clock::time_point to) {
            return std::chrono::duration<double>(to - from).count();
        };
        auto frame = [&] {
            const Clock::time_point start = Clock::now();
            manager->ResetFrame();
            ctx.m_objectDeformContext.m_deformedVertices = triangle.positions.Get();
            for (int i = 0; i < kElementsPerFrame; ++i)
            {
                PlaceTriangle(ctx.m_worldMatrix, i);
                manager->AddMeshRenderElement(ctx, &triangle.mesh);
            }
            ctx.m_objectDeformContext.m_deformedVertices = nullptr;
            ctx.m_worldMatrix.SetIdentity();
            const Clock::time_point submitted = Clock::now();
            manager->PrepareFrame(ctx);
            const Clock::time_point prepared = Clock::now();
            drawn = manager->RenderDrawcallsForRenderPass(ctx, 0);
            context->Flush();
            const Clock::time_point done = Clock::now();
            submitting += seconds(start, submitted);
            preparing += seconds(submitted, prepared);
            drawing += seconds(prepared, done);
        };
        frame();
        frame();
        if (drawn != kElementsPerFrame || shader->GetNumVariants() != 1)
            state.SkipWithError("the frame did not draw every element with one variant");
        submitting = preparing = drawing = 0.0;
        uint64_t allocations = 0;
        {
            Testing::AllocationCounter counter;
            for (auto _ : state)
                frame();
            allocations = counter.GetCount();
        }
        state.counters["allocations_after_frame_2"] = double(allocations);
        const double frames = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
        state.counters["submit_ms"] = submitting * 1000.0 / frames;
        state.counters["prepare_ms"] = preparing * 1000.0 / frames;
        state.counters["select_draw_ms"] = drawing * 1000.0 / frames;
        state.counters["cpu_ns_per_element"] = benchmark::Counter(double(state.iterations()) * kElementsPerFrame,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        manager.reset();
        context->ClearState();
    }
    shader->Release();
}
BENCHMARK(BM_ElementsSubmittedToDrawn)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same 10,000 triangles in plain GL, with a per-draw uniform update.
void BM_PlainGlDraws(benchmark::State& state)
{
    if (!EngineOpen())
        return state.SkipWithError("no GPU device");
    Bench::PlainUniformDraws plain;
    if (!plain.Open(kTarget, {0, 0, 0.5f, 0, 1, 0.5f, 1, 0, 0.5f}, {0, 1, 2}))
        return state.SkipWithError(plain.error.c_str());
    const float colour[4] = {0.2f, 0.4f, 0.8f, 1.0f};
    Core::Matrix world;
    for (auto _ : state)
    {
        for (int i = 0; i < kElementsPerFrame; ++i)
        {
            PlaceTriangle(world, i);
            plain.Draw(world, colour);
        }
        glFlush();
    }
    state.counters["cpu_ns_per_element"] = benchmark::Counter(double(state.iterations()) * kElementsPerFrame,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainGlDraws)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// ---- Variants --------------------------------------------------------------

constexpr int kVariants = 100;

// Keys as draws make them: a few feature bits each, the last one the one
// asked for.
Fwd::ShaderVariantKey KeyOf(int i)
{
    Fwd::ShaderVariantKey key;
    key.m_featureMask = uint32_t(i) * 0x1010u;
    key.m_value = uint32_t(i % 3);
    return key;
}

void BM_FindOneOfAHundredVariants(benchmark::State& state)
{
    Fwd::Shader shader(Fwd::Test::kElementUberShader, std::strlen(Fwd::Test::kElementUberShader));
    for (int i = 0; i < kVariants; ++i)
        shader.AddVariant(new Fwd::ShaderVariant(Core::Ref<Fwd::BaseShader>(), KeyOf(i)));
    const Fwd::ShaderVariantKey wanted = KeyOf(kVariants - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(shader.GetVariant(wanted));
    shader.ClearVariants();
}
BENCHMARK(BM_FindOneOfAHundredVariants);

// The draw's way: the key built from the context, the manager and the
// element's flags, then the search (the wanted variant last of 100).
void BM_SelectOneOfAHundredVariants(benchmark::State& state)
{
    Fwd::Shader shader(Fwd::Test::kElementUberShader, std::strlen(Fwd::Test::kElementUberShader));
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    const Fwd::ShaderVariantKey wanted = Fwd::Shader::BuildSelectKey(ctx, manager, false, true, false, 1, 0, 1, 0,
                                                                     false, false, false, false, false, false);
    for (int i = 0; i < kVariants - 1; ++i)
        shader.AddVariant(new Fwd::ShaderVariant(Core::Ref<Fwd::BaseShader>(), KeyOf(i + 1000)));
    shader.AddVariant(new Fwd::ShaderVariant(Core::Ref<Fwd::BaseShader>(), wanted));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            shader.SelectVariant(ctx, manager, false, true, false, 1, 0, 1, 0, false, false, false, false, false, false));
    shader.ClearVariants();
}
BENCHMARK(BM_SelectOneOfAHundredVariants);

// A variant compiled from the source, against the same variant made from
// the blob the cache holds (the preprocessing runs in both).
void BM_VariantCompiled(benchmark::State& state)
{
    if (!EngineOpen())
        return state.SkipWithError("no GPU device");
    Fwd::Shader shader(Fwd::Test::kElementUberShader, std::strlen(Fwd::Test::kElementUberShader));
    const Fwd::ShaderVariantKey key = KeyOf(0);
    for (auto _ : state)
    {
        Fwd::ShaderVariant* variant = shader.CreateVariant(key);
        if (!variant)
            return state.SkipWithError("the variant did not compile");
        delete variant;
    }
}
BENCHMARK(BM_VariantCompiled)->Unit(benchmark::kMillisecond);

void BM_VariantFromBlobCache(benchmark::State& state)
{
    if (!EngineOpen())
        return state.SkipWithError("no GPU device");
    // The cache keeps its memory entries while someone holds it.
    Fwd::ShaderCache* cache = Fwd::ShaderCache::AddRefInstance();
    Fwd::Shader shader(Fwd::Test::kElementUberShader, std::strlen(Fwd::Test::kElementUberShader));
    shader.SetUseDiskCache(true);
    const Fwd::ShaderVariantKey key = KeyOf(0);
    {
        // The first precompile compiles and keeps the blob.
        Fwd::ShaderPrecompile precompile(shader);
        precompile.PrecompileVariant(key);
    }
    if (shader.GetNumVariants() != 1)
    {
        cache->Release();
        return state.SkipWithError("the variant did not compile");
    }
    for (auto _ : state)
    {
        shader.ClearVariants();
        Fwd::ShaderPrecompile precompile(shader);
        precompile.PrecompileVariant(key);
        if (precompile.GetNumCompiling() != 0)
        {
            state.SkipWithError("the cache missed");
            break;
        }
    }
    shader.ClearVariants();
    cache->Release();
}
BENCHMARK(BM_VariantFromBlobCache)->Unit(benchmark::kMillisecond);

} // namespace
