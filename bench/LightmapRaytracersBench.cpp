// The lightmap baker and the CSG ray tracer on the software rasteriser,
// each driven frame by frame as its render job is: the baker over a
// 320 x 180 view traced in the pixel mode with one omni light (primary
// hits, carry-over, importance, eye rays, light rays into the light-path
// pool, eye paths, joins and composite), the CSG tracer over a 640 x 360
// view (primary rays at 4 x 4, two refinements, three mirror bounces,
// interpolation and composite). Both trace a linked octree of a floor, a
// wall and a box (built once) through a G-buffer written once. Each
// iteration ends by reading one word back, so the time includes the GPU's
// work.
// Counters: how many resources the render-target cache made after the
// third frame (none: the pool and every per-frame buffer are reused), and
// for the baker the light paths held in its pool.
// Beside them no plain GL program runs yet; see the engineer's note of this
// change for the figures.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "CacheEntryCount.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/TextureArray.h"
#include "Fwd/GlobalIllumination/LightmapBaker.h"
#include "Fwd/GlobalIllumination/OctreeRaytracers.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/GlobalIllumination/TriangleOctreeNode.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "ParticleBenchScenes.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Objects/LightDescription.h"

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr float kWallZ = 0.75f;
constexpr uint32_t kMaterials = 4;

// Two triangles of a quad, as four corners in order.
void AddQuad(Bench::GridMesh& mesh, const std::array<std::array<float, 3>, 4>& q)
{
    for (int corner : {0, 1, 2, 0, 2, 3})
    {
        mesh.indices.push_back(uint32_t(mesh.indices.size()));
        mesh.positions.insert(mesh.positions.end(), {q[corner][0], q[corner][1], q[corner][2], 1.0f});
    }
}

// A wall facing the camera at z 0.75, a floor below the view's middle and a
// box standing on it in front of the wall.
Bench::GridMesh WallFloorAndBox()
{
    Bench::GridMesh mesh;
    const float e = 0.9f, z = kWallZ, y = -0.3f, l = -0.15f, r = 0.15f, n = 0.45f, f = 0.65f, t = 0.0f;
    AddQuad(mesh, {{{-e, -e, z}, {-e, e, z}, {e, e, z}, {e, -e, z}}});
    AddQuad(mesh, {{{-e, y, 0.1f}, {e, y, 0.1f}, {e, y, z}, {-e, y, z}}});
    AddQuad(mesh, {{{l, y, n}, {l, t, n}, {r, t, n}, {r, y, n}}});
    AddQuad(mesh, {{{l, t, n}, {l, t, f}, {r, t, f}, {r, t, n}}});
    AddQuad(mesh, {{{l, y, n}, {l, y, f}, {l, t, f}, {l, t, n}}});
    AddQuad(mesh, {{{r, y, n}, {r, t, n}, {r, t, f}, {r, y, f}}});
    return mesh;
}

// The wall's G-buffer over the whole view: colour (0.8, 0.6, 0.4), the
// normal towards the camera, lit material 1, the wall's depth.
Fwd::Test::GBuffer WallGBuffer(uint32_t width, uint32_t height)
{
    Fwd::Test::GBuffer g;
    g.width = width;
    g.height = height;
    g.texels.assign(size_t(width) * height * 16, 0.0f);
    const float q = Fwd::Test::kFar / (Fwd::Test::kFar - Fwd::Test::kNear);
    const float depth = q - Fwd::Test::kNear * q / kWallZ;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            const float v[16] = {0.8f, 0.6f, 0.4f, 1.0f, 0.0f, 0.0f, -1.0f, 1.0f, 0, 0, 0, 0, depth, 0, 0, 0};
            std::memcpy(g.At(x, y, 0), v, sizeof(v));
        }
    return g;
}

int32_t CacheEntries()
{
    return Bench::CurrentCacheEntries();
}

// What both tracers share: the octree node, the first layer with its
// G-buffer, the material records and the camera at the origin.
template <class Node>
struct TracerScene
{
    Bench::GridObject object;
    Fwd::ObjectNodeInput input{"Objects", Core::kManyLinkInput};
    std::unique_ptr<Fwd::TriangleOctreeNode> octreeNode = std::make_unique<Fwd::TriangleOctreeNode>();
    Fwd::RenderManager manager;
    Fwd::RenderLayer layer;
    Fwd::RenderContext ctx;
    Core::Ref<Fwd::BaseShader> fill;
    Core::Ref<D3D11::StructuredBuffer> materials;
    Core::Ref<D3D11::TextureArray> sky;
    std::unique_ptr<Node> node = std::make_unique<Node>();
    Core::Ref<D3D11::StructuredBuffer> staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    uint32_t width = 0, height = 0;

    ~TracerScene()
    {
        node->ResetState();
        node->m_triangleOctreeInput.ClearNodes();
        node.reset();
        octreeNode.reset();
        manager.m_renderLayers.Clear();
        manager.m_materialBuffer = nullptr;
        layer.ReleaseTargets();
        layer.ReleaseFrameResources();
        input.ClearNodes();
    }

    bool CreateCommon(uint32_t w, uint32_t h)
    {
        width = w;
        height = h;
        Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
        ctx.m_services = Fwd::RenderServices::Current();
        ctx.m_renderManager = &manager;
        ctx.m_time = ctx.m_sceneTime = 1.0f;
        ctx.m_nearClip = Fwd::Test::kNear;
        ctx.m_farClip = Fwd::Test::kFar;
        ctx.m_view.SetIdentity();
        ctx.m_projection = Fwd::Test::Projection();
        ctx.UpdateViewProjection();
        setup.renderDevice->SetViewport(0, 0, w, h);
        if (!object.Create(WallFloorAndBox()) || !staging->CreateStaging(1, 16))
            return false;
        input.AddNode(&object.shape);
        ctx.m_worldMatrix.SetIdentity();
        if (!octreeNode->GetTriangleOctree()->Generate(ctx, &input, true, false))
            return false;
        std::vector<Fwd::ShaderStructures::MaterialProperties> records(kMaterials);
        for (Fwd::ShaderStructures::MaterialProperties& m : records)
        {
            m.m_colour = Core::Vector4(0.9f, 0.9f, 0.9f, 1.0f);
            m.m_textureIndex = 0xFFFFFFFFu;
            m.m_flag = Fwd::ShaderStructures::MATERIAL_FLAG_LIT;
        }
        materials = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        if (!materials->Create(kMaterials, sizeof(records[0]), false, false, records.data()))
            return false;
        manager.m_materialBuffer = materials;
        manager.m_renderLayers.Add(&layer);
        fill = Core::MakeRefAdopted(new Fwd::BaseShader());
        if (!fill->CreateFromMemory("BenchTracerGBufferFill.fx", Fwd::Test::kGBufferFillEffect,
                                    std::strlen(Fwd::Test::kGBufferFillEffect), nullptr, nullptr, 0))
            return false;
        if (!Fwd::Test::FillGBuffer(WallGBuffer(w, h), layer, *fill, *setup.renderDevice))
            return false;
        layer.AllocateTarget(layer.m_motionTarget, w, h, Format::R16G16_Float, 1, nullptr);
        layer.AllocateTarget(layer.m_compositionBuffer, w, h, Format::R16G16B16A16_Float, 1, nullptr);
        if (!layer.m_motionTarget || !layer.m_compositionBuffer)
            return false;
        layer.m_motionTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        sky = Core::MakeRefAdopted(new D3D11::TextureArray());
        const uint32_t blue = 0xFFFFC080u;
        if (!sky->CreateDefaultCube(&blue, Format::R8G8B8A8_Unorm))
            return false;
        node->SetActiveFlag(true);
        node->SetEndTime(100000);
        node->m_triangleOctreeInput.AddNode(octreeNode.get());
        node->m_emptySkybox = sky;
        if (!node->m_shader)
            node->m_shader = node->m_sharedShader.Get();
        return node->m_shader != nullptr;
    }
};

struct BakerScene : TracerScene<Fwd::LightmapBaker>
{
    bool Create()
    {
        if (!CreateCommon(320, 180))
            return false;
        node->m_mode = Fwd::LightmapBaker::kViewportPixels;
        node->m_lightingMode = Fwd::LightmapBaker::kBidirectionalPathTrace;
        Scenegraph::LightDescription light;
        light.m_lightType = 1;
        light.m_position = Core::Vector3(0.0f, 0.5f, 0.3f);
        for (float& c : light.m_colour)
            c = 4.0f;
        ctx.m_lightList.Add(light);
        return node->m_shader != nullptr && Frame();
    }
    bool Frame()
    {
        node->ExecuteRenderJob(ctx, &manager);
        if (!node->m_outputBuffer)
            return false;
        Bench::WaitForGpu(node->m_outputBuffer->m_buffer.Get(), staging->m_buffer.Get());
        return true;
    }
};

struct CSGScene : TracerScene<Fwd::CSGRaytracer>
{
    bool Create() { return CreateCommon(640, 360) && Frame(); }
    bool Frame()
    {
        const uint32_t before = node->m_renderCount;
        node->RenderRays(ctx, &manager);
        if (node->m_renderCount == before || !node->m_rayCountBuffer)
            return false;
        // The last bounce's ray count: written after every trace pass.
        Bench::WaitForGpu(node->m_rayCountBuffer->m_buffer.Get(), staging->m_buffer.Get());
        return true;
    }
};

template <class Scene>
void RunFrames(benchmark::State& state)
{
    Scene* scene = Bench::SharedScene<Scene>();
    if (!scene)
        return state.SkipWithError("no GPU device, effect or G-buffer");
    // Three frames settle the cache; from then on it must not grow.
    for (int i = 0; i < 3; ++i)
        if (!scene->Frame())
            return state.SkipWithError("the frame traced nothing");
    const int32_t settled = CacheEntries();
    for (auto _ : state)
        if (!scene->Frame())
            return state.SkipWithError("the frame traced nothing");
    state.counters["cache_growth_after_frame_3"] = double(CacheEntries() - settled);
    state.SetItemsProcessed(int64_t(state.iterations()) * scene->width * scene->height);
}

void BM_LightmapBakerPixels320x180(benchmark::State& state)
{
    RunFrames<BakerScene>(state);
    if (BakerScene* scene = Bench::SharedScene<BakerScene>())
        state.counters["pool_light_paths"] = double(scene->node->m_lightPathCount);
}
// Twenty frames fill the pool (65,536 light paths a frame up to 1,048,576).
BENCHMARK(BM_LightmapBakerPixels320x180)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_CSGRaytracer640x360(benchmark::State& state)
{
    RunFrames<CSGScene>(state);
}
BENCHMARK(BM_CSGRaytracer640x360)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace
