// The five meshing roots that draw a distance graph without a mesh, each
// one frame at 1280 x 720 on a graph of a sphere and a box: the ray-marcher
// (the 8 x 8-block pre-pass, the march into the G-buffer, the translucent
// shell over the composition), procedural shading (the G-buffer of a plane
// through the graph re-shaded toward the field), the voxel root (its
// pre-pass, depth-sorted samples, occlusion and copy over the lit image),
// the heightmap generator (its four maps of 512 texels and the tessellated
// terrain into the G-buffer) and the volume root (two-level voxelisation of
// a 128-cell grid, column shading and the march into the composition).
// Each frame submits the root, runs its jobs in frame order, draws its
// elements in the passes they belong to and waits for the GPU.
//
// Beside every root a plain GL program makes the same passes in a context
// of its own, every target made once. For the ray-marcher, procedural
// shading and the volume the graph is written in GLSL. For the voxel root
// and the heightmap generator the plain program runs the template's
// techniques as our effect compiler produced them for this graph (each
// pass's stages linked as a program, the constant blocks as the engine's
// frame left them, resources bound by their semantics): the same GPU work,
// so the ratio is the engine's cost around it. The paired benchmark runs
// both in turns and reports the median and best ratios and both medians.
//
// From the third frame on the render-target cache must grow no more: its
// entries are counted across the timed frames, and the run fails when any
// was made. The GPU objects the engine makes in those frames are counted.
//
// Measured (Release, llvmpipe on 15 cores shared with seven other builds,
// load average 18 to 20; medians of 3 repetitions, paired turns):
//   ray-marcher          engine 355 ms, plain 313 ms, median ratio 1.14
//                        (best 1.11)
//   procedural shading   engine 129 ms, plain 109 ms, median ratio 1.21
//                        (best 1.18)
//   voxel (64 cells)     engine 119 ms, plain 126 ms, median ratio 1.04
//                        (best 1.01)
//   heightmap (512)      engine 108 ms, plain 96 ms, median ratio 1.09
//                        (best 1.10); most of both is CPU time: the
//                        rasteriser runs the tessellated terrain's vertex
//                        stages on the submitting thread
//   volume (128 cells)   engine 33.5 ms, plain 27.9 ms, median ratio 1.21
//                        (best 1.23)
// A later run of the last three at load 11 to 13 gave median ratios 1.02
// (voxel, best 0.99), 1.04 (heightmap, best 1.08) and 1.17 (volume, best
// 1.17); an earlier run at load 12 to 16 gave 1.16, 1.13 and 1.20 for the
// ray-marcher, procedural shading and the volume. The ratios move with the
// machine's load by about 0.05. Where procedural shading and the volume
// come near or past 1.2, the gap is GPU work, not the engine's: the
// submitting thread's CPU time a frame is 0.9 ms against 0.4 ms (shading)
// and 4.1 ms against 3.0 ms (volume), far less than the 20 ms and 6 ms
// between the frames; their plain shaders are hand-written and do less
// (below). The two roots whose plain side runs the compiled passes stay
// within 1.1. Every root's
// render-target cache made no entry and the device no object from the
// third frame on. Differences the hand-written ratios include, not measured
// apart: the generated graph evaluates the box's rounded-edge term on every
// sample (flattened), which the GLSL graph leaves out; the volume copies
// the list's count and runs the argument generator for its folded indirect
// dispatch, where the plain program runs one one-thread pass. The voxel and
// heightmap plain programs bind one sampler kind a texture (point for the
// pre-pass and integer targets, wrapped linear for the noise tables, else
// clamped linear), write the voxel position volume from the CPU once, and
// bind a zero stand-in for the projected light texture, which the engine
// leaves unbound without a light. The heightmap's maps are made once on
// both sides: with the focus still, the engine's frames generate none.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <set>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchRenderDevice.h"
#include "CacheEntryCount.h"
#include "DirectGl.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "PlainGlAffectorPasses.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Meshing/MeshingHeightmapGeneratorNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/MeshingProceduralShadingNode.h"
#include "Fwd/Meshing/MeshingRaymarcherNode.h"
#include "Fwd/Meshing/MeshingVolumeNode.h"
#include "Fwd/Meshing/MeshingVoxelNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace {

using namespace Halvenmark;
using Fwd::MeshingPrimitiveNode;
using Platform::Gpu::Format;

constexpr uint32_t kRootsWidth = 1280;
constexpr uint32_t kRootsHeight = 720;
constexpr int32_t kRootsGBufferPass = -5;
constexpr int32_t kRootsMainPass = 1;
// Frames before the cache is watched: the third frame is the first counted.
constexpr int32_t kRootsWarmFrames = 2;
constexpr int32_t kRootsForever = 100000;
constexpr float kRootsCameraDistance = 3.0f;
constexpr float kRootsFieldOfView = 1.0471976f; // 60 degrees
constexpr float kRootsNear = 0.1f;
constexpr float kRootsFar = 100.0f;

constexpr float kRootsSphereRadius = 0.45f;
const float kRootsBoxHalfSize[3] = {0.35f, 0.25f, 0.3f};

enum RootKind : int64_t
{
    kRaymarcherRoot = 0,
    kProceduralShadingRoot = 1,
    kVoxelRoot = 2,
    kHeightmapRoot = 3,
    kVolumeRoot = 4,
};

Core::Matrix RootsSpherePlacement()
{
    Core::Matrix move;
    move.SetTranslation(-0.3f, 0.05f, 0.0f);
    return move;
}

Core::Matrix RootsBoxPlacement()
{
    Core::Matrix turn, move;
    turn.SetRotationXYZ(0.3f, 0.5f, 0.1f);
    move.SetTranslation(0.3f, -0.05f, 0.1f);
    return turn * move;
}

// A perspective camera 3 units down -z from the origin, looking at it.
void RootsCamera(Fwd::RenderContext& ctx)
{
    Core::MatrixTranslation(ctx.m_view, 0.0f, 0.0f, kRootsCameraDistance);
    Core::MatrixPerspectiveFov(ctx.m_projection, kRootsFieldOfView, float(kRootsWidth) / float(kRootsHeight),
                               kRootsNear, kRootsFar);
    ctx.m_nearClip = kRootsNear;
    ctx.m_farClip = kRootsFar;
    ctx.m_cameraPosition = Core::Vector3(0.0f, 0.0f, -kRootsCameraDistance);
    ctx.UpdateViewProjection();
}

// The depth-buffer value of the plane through the origin facing the camera.
float RootsOriginDepth(const Core::Matrix& viewProjection)
{
    return viewProjection.m[3][2] / viewProjection.m[3][3];
}

// ---- The engine's frame ------------------------------------------------------

// A root over the sphere and the box with a 1280 x 720 layer of its own:
// G-buffer, baked shadows, composition and depth, leased once and cleared
// every frame as the frame's passes would leave them (a plane through the
// origin, object 0, in the depth and baked lighting).
class EngineRootFrame
{
public:
    virtual ~EngineRootFrame() = default;
    EngineRootFrame(const EngineRootFrame&) = delete;
    EngineRootFrame& operator=(const EngineRootFrame&) = delete;

    bool Create()
    {
        Fwd::RenderServices* services = Fwd::RenderServices::Current();
        if (!services)
            return false;
        D3D11::RenderTargetCache& cache = *services->Cache();
        for (D3D11::RenderTargetLease* slot : {&layer.m_colourTarget, &layer.m_normalTarget, &layer.m_specularTarget,
                                               &layer.m_bakedLightingTarget})
        {
            *slot = cache.LeaseRenderTarget(kRootsWidth, kRootsHeight, Format::R16G16B16A16_Float, 1);
            if (!*slot)
                return false;
        }
        for (D3D11::RenderTargetLease* slot : {&layer.m_bakedShadowTarget, &layer.m_compositionBuffer})
        {
            *slot = cache.LeaseRenderTarget(kRootsWidth, kRootsHeight, Format::R8G8B8A8_Unorm, 1);
            if (!*slot)
                return false;
        }
        layer.m_depthStencil = cache.LeaseDepthStencil(kRootsWidth, kRootsHeight, Format::D32_Float, 1);
        return bool(layer.m_depthStencil);
    }

    // Submission, the pre-render jobs, each pass's pre-jobs, elements and
    // post-jobs, the post-render jobs; then the wait for the GPU.
    void Frame()
    {
        Fwd::RenderServices* services = Fwd::RenderServices::Current();
        if (!services)
            return;
        Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
        setup.renderDevice->SetViewport(0, 0, kRootsWidth, kRootsHeight);
        ClearLayer();
        manager.m_renderLayers.Clear();
        manager.ResetFrame();
        manager.m_renderLayers.Add(&layer);
        Fwd::RenderPass* gbuffer = manager.GetOrCreateRenderPass(kRootsGBufferPass);
        Fwd::RenderPass* main = manager.GetOrCreateRenderPass(kRootsMainPass);
        Root().SubmitRenderJobs(ctx, &manager);
        RunJobs(manager.m_preRenderJobs);
        if (gbuffer)
        {
            RunJobs(gbuffer->m_preJobs);
            DrawElements(*services, kRootsGBufferPass);
            RunJobs(gbuffer->m_postJobs);
        }
        if (main)
        {
            RunJobs(main->m_preJobs);
            DrawElements(*services, kRootsMainPass);
            RunJobs(main->m_postJobs);
        }
        RunJobs(manager.m_postRenderJobs);
        setup.context->Flush();
        glFinish();
    }

    // Whether the graph's shader compiled: without it the root draws nothing.
    bool Compiled() { return Root().m_generatedShader.GetCompiledShader() != nullptr; }

    // The graph's compiled effect, whose techniques a plain program may run.
    Fwd::BaseShader* GraphShader() { return Root().m_generatedShader.GetCompiledShader(); }

    void Release()
    {
        manager.m_renderLayers.Clear();
        manager.ResetFrame();
        Root().RemoveChild(&box);
        Root().RemoveChild(&sphere);
        layer.ReleaseTargets();
        for (D3D11::RenderTargetLease* slot : {&layer.m_colourTarget, &layer.m_normalTarget, &layer.m_specularTarget,
                                               &layer.m_bakedLightingTarget, &layer.m_bakedShadowTarget,
                                               &layer.m_compositionBuffer})
            slot->Reset();
        layer.m_depthStencil.Reset();
        Bench::SharedRenderDevice().context->ClearState();
    }

protected:
    EngineRootFrame() = default;

    virtual Fwd::MeshingBaseRootNode& Root() = 0;

    // Hangs the sphere and the box under the root and sets up the camera.
    void Hang()
    {
        for (Scenegraph::BaseNode* n : {static_cast<Scenegraph::BaseNode*>(&Root()),
                                        static_cast<Scenegraph::BaseNode*>(&sphere),
                                        static_cast<Scenegraph::BaseNode*>(&box)})
        {
            n->SetActiveFlag(true);
            n->SetEndTime(kRootsForever);
        }
        sphere.m_primitiveType = MeshingPrimitiveNode::kSphere;
        sphere.m_sphereRadius.m_currentValue = kRootsSphereRadius;
        sphere.m_worldMatrix = RootsSpherePlacement();
        box.m_primitiveType = MeshingPrimitiveNode::kBox;
        box.m_boxSizeX.m_currentValue = kRootsBoxHalfSize[0];
        box.m_boxSizeY.m_currentValue = kRootsBoxHalfSize[1];
        box.m_boxSizeZ.m_currentValue = kRootsBoxHalfSize[2];
        box.m_worldMatrix = RootsBoxPlacement();
        for (Fwd::MeshingBaseNode* shape : {&sphere, &box})
        {
            shape->m_csgMode = Fwd::MeshingBaseNode::kUnion;
            shape->m_alwaysEnabled = 1;
        }
        Root().AddChild(&sphere);
        Root().AddChild(&box);
        ctx.m_renderManager = &manager;
        ctx.m_currentRenderLayer = &layer;
        ctx.m_time = ctx.m_sceneTime = 1.0f;
        ctx.m_timeStep = 1.0f / 60.0f;
        RootsCamera(ctx);
    }

private:
    void ClearLayer()
    {
        layer.m_colourTarget->Clear(0.2f, 0.4f, 0.6f, 1.0f);
        layer.m_normalTarget->Clear(0.0f, 0.0f, -1.0f, 0.0f);
        layer.m_specularTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        layer.m_bakedLightingTarget->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        layer.m_bakedShadowTarget->Clear(1.0f, 1.0f, 1.0f, 1.0f);
        layer.m_compositionBuffer->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        layer.m_depthStencil->Clear(ClearDepth());
    }

    // Roots that draw into the G-buffer find it empty; those that read it
    // find the plane through the origin.
    virtual float ClearDepth() const { return RootsOriginDepth(ctx.m_viewProjection); }

    void RunJobs(const Core::Array<Fwd::RenderJob*>& jobs)
    {
        for (int32_t i = 0; i < jobs.GetCount(); ++i)
            jobs[i]->Execute(ctx, &manager);
    }

    // The pass's elements of the root, drawn through their callbacks: the
    // opaque ones into the G-buffer with the depth, the transparent ones of
    // the main pass over the composition.
    void DrawElements(Fwd::RenderServices& services, int32_t passId)
    {
        const bool main = passId == kRootsMainPass;
        D3D11::RenderTarget* gbuffer[4] = {layer.m_colourTarget.Get(), layer.m_normalTarget.Get(),
                                           layer.m_specularTarget.Get(), layer.m_bakedLightingTarget.Get()};
        D3D11::RenderTarget* composition[1] = {layer.m_compositionBuffer.Get()};
        D3D11::RenderTargetStack& stack = services.TargetStack();
        bool pushed = false;
        for (int32_t i = 0; i < manager.m_effectElements.GetCount(); ++i)
        {
            auto* element = static_cast<Fwd::EffectRenderElement*>(manager.m_effectElements[i]);
            if (!element || !element->m_callback || element->IsTransparent() != main)
                continue;
            if (!pushed)
            {
                pushed = main ? stack.Push(composition, 1, nullptr, false)
                              : stack.Push(gbuffer, 4, layer.m_depthStencil.Get(), false);
                if (!pushed)
                    return;
                Platform::Gpu::Viewport viewport;
                viewport.width = float(kRootsWidth);
                viewport.height = float(kRootsHeight);
                viewport.maxDepth = 1.0f;
                stack.SetViewport(viewport);
                stack.Apply();
            }
            element->RestoreState(ctx, &manager);
            (void)element->m_callback(element->m_callbackData, element, ctx, &manager, passId, nullptr);
        }
        if (pushed && stack.Pop())
            stack.Apply();
    }

protected:
    MeshingPrimitiveNode sphere, box;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
};

class EngineRaymarcherFrame final : public EngineRootFrame
{
public:
    EngineRaymarcherFrame()
    {
        node.m_gridWidth = node.m_gridHeight = node.m_gridDepth = 64;
        Hang();
    }
    ~EngineRaymarcherFrame() override { Release(); }

private:
    Fwd::MeshingBaseRootNode& Root() override { return node; }
    float ClearDepth() const override { return 1.0f; }
    Fwd::MeshingRaymarcherNode node;
};

class EngineProceduralShadingFrame final : public EngineRootFrame
{
public:
    EngineProceduralShadingFrame()
    {
        node.m_applyToColour = true;
        node.m_applyToNormal = true;
        Hang();
    }
    ~EngineProceduralShadingFrame() override { Release(); }

private:
    Fwd::MeshingBaseRootNode& Root() override { return node; }
    Fwd::MeshingProceduralShadingNode node;
};

class EngineVoxelFrame final : public EngineRootFrame
{
public:
    EngineVoxelFrame()
    {
        node.m_gridWidth = node.m_gridHeight = node.m_gridDepth = 64;
        // The document's defaults.
        for (auto [envelope, value] : {std::pair{&node.m_shadowAbsorb, 1.0f}, std::pair{&node.m_aoDistance, 0.6f},
                                       std::pair{&node.m_aoAmount, 0.7f}, std::pair{&node.m_lightingBrightness, 1.0f},
                                       std::pair{&node.m_distanceAlphaScale, 0.1f}, std::pair{&node.m_visible, 1.0f}})
        {
            envelope->SetValue(value);
            envelope->Update(0.0f);
        }
        Hang();
    }
    ~EngineVoxelFrame() override { Release(); }

private:
    Fwd::MeshingBaseRootNode& Root() override { return node; }
    float ClearDepth() const override { return 1.0f; }
    Fwd::MeshingVoxelNode node;
};

class EngineHeightmapFrame final : public EngineRootFrame
{
public:
    EngineHeightmapFrame()
    {
        node.m_width = node.m_height = 512;
        Hang();
        // Looking down at the terrain from above and behind.
        Core::Matrix turn, move;
        turn.SetRotationXYZ(-0.6f, 0.0f, 0.0f);
        Core::MatrixTranslation(move, 0.0f, 0.0f, kRootsCameraDistance);
        ctx.m_view = turn * move;
        ctx.UpdateViewProjection();
    }
    ~EngineHeightmapFrame() override { Release(); }

private:
    Fwd::MeshingBaseRootNode& Root() override { return node; }
    float ClearDepth() const override { return 1.0f; }
    Fwd::MeshingHeightmapGeneratorNode node;
};

class EngineVolumeFrame final : public EngineRootFrame
{
public:
    EngineVolumeFrame()
    {
        node.m_gridWidth = node.m_gridHeight = node.m_gridDepth = 128;
        node.m_distanceAlphaScale.m_currentValue = 40.0f;
        Hang();
    }
    ~EngineVolumeFrame() override { Release(); }

private:
    Fwd::MeshingBaseRootNode& Root() override { return node; }
    float ClearDepth() const override { return 1.0f; }
    Fwd::MeshingVolumeNode node;
};

std::unique_ptr<EngineRootFrame> MakeEngineRoot(int64_t kind)
{
    switch (kind)
    {
    case kRaymarcherRoot:
        return std::make_unique<EngineRaymarcherFrame>();
    case kProceduralShadingRoot:
        return std::make_unique<EngineProceduralShadingFrame>();
    case kVoxelRoot:
        return std::make_unique<EngineVoxelFrame>();
    case kHeightmapRoot:
        return std::make_unique<EngineHeightmapFrame>();
    case kVolumeRoot:
        return std::make_unique<EngineVolumeFrame>();
    default:
        return nullptr;
    }
}

// ---- The plain program ---------------------------------------------------------

// The graph's values, a vector each: three columns per transform (world to
// sphere, world to box), (radius, sphere scale, box scale), the box's half
// sizes.
std::vector<float> RootsGraphBlock()
{
    std::vector<float> block(size_t(8) * 4, 0.0f);
    const auto columns = [&](const Core::Matrix& m, int at) {
        for (size_t c = 0; c < 3; ++c)
            for (size_t r = 0; r < 4; ++r)
                block[size_t(at) * 4 + 4 * c + r] = m.m[r][c];
    };
    const auto inverse = [](const Core::Matrix& m) {
        Core::Matrix out;
        out.Invert(m, false);
        return out;
    };
    columns(inverse(RootsSpherePlacement()), 0);
    columns(inverse(RootsBoxPlacement()), 3);
    block[6 * 4 + 0] = kRootsSphereRadius;
    block[6 * 4 + 1] = Fwd::GeneratedProceduralShader::UniformScale(RootsSpherePlacement());
    block[6 * 4 + 2] = Fwd::GeneratedProceduralShader::UniformScale(RootsBoxPlacement());
    std::copy(kRootsBoxHalfSize, kRootsBoxHalfSize + 3, &block[7 * 4]);
    return block;
}

// The graph of world positions as the generated code evaluates it, with the
// camera's values and the hashed value noise the shell reads.
const char* const kRootsCommon = R"(#version 450
layout(std140, binding = 0) uniform Graph { vec4 g[8]; };
layout(std140, binding = 1) uniform Camera
{
    mat4 viewInverse;
    mat4 viewProjection;
    mat4 viewProjectionInverse;
    vec4 viewport;   // width, height, 1 / width, 1 / height
    vec4 projection; // inverse projection scale x, y
};
vec3 Affine(vec3 p, int at)
{
    vec4 q = vec4(p, 1.0);
    return vec3(dot(q, g[at]), dot(q, g[at + 1]), dot(q, g[at + 2]));
}
float GraphDistance(vec3 w)
{
    float sphere = (length(Affine(w, 0)) - g[6].x) * g[6].y;
    vec3 b = Affine(w, 3);
    vec3 e = max(b - g[7].xyz, -g[7].xyz - b);
    float box = max(max(e.x, e.y), e.z) * g[6].z;
    return min(sphere, box);
}
uint HashUint(uint x)
{
    x ^= x >> 16; x *= 0x7feb352du; x ^= x >> 15; x *= 0x846ca68bu; x ^= x >> 16;
    return x;
}
float HashFloat3(ivec3 c)
{
    uvec3 v = uvec3(c);
    return float(HashUint(v.x ^ HashUint(v.y ^ HashUint(v.z))) >> 8) * (1.0 / 16777216.0);
}
float HashNoise(vec3 p)
{
    vec3 cell = floor(p);
    vec3 t = p - cell;
    vec3 f = t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
    ivec3 c = ivec3(cell);
    float x00 = mix(HashFloat3(c), HashFloat3(c + ivec3(1, 0, 0)), f.x);
    float x10 = mix(HashFloat3(c + ivec3(0, 1, 0)), HashFloat3(c + ivec3(1, 1, 0)), f.x);
    float x01 = mix(HashFloat3(c + ivec3(0, 0, 1)), HashFloat3(c + ivec3(1, 0, 1)), f.x);
    float x11 = mix(HashFloat3(c + ivec3(0, 1, 1)), HashFloat3(c + ivec3(1, 1, 1)), f.x);
    return mix(mix(x00, x10, f.y), mix(x01, x11, f.y), f.z);
}
float HashFbm(vec3 p)
{
    float sum = 0.0, amplitude = 1.0, total = 0.0;
    for (int i = 0; i < 4; ++i)
    {
        sum += amplitude * HashNoise(p);
        total += amplitude;
        amplitude *= 0.5;
        p *= 2.0;
    }
    return sum / total;
}
struct Ray { vec3 origin; vec3 direction; float viewDepthPerUnit; };
Ray PixelRay(uvec2 pixel)
{
    vec2 screen = vec2(pixel) * viewport.zw;
    screen = vec2(screen.x * 2.0 - 1.0, 1.0 - screen.y * 2.0);
    vec3 viewDirection = normalize(vec3(screen * projection.xy, 1.0));
    Ray ray;
    ray.origin = (viewInverse * vec4(0.0, 0.0, 0.0, 1.0)).xyz;
    ray.direction = normalize((viewInverse * vec4(viewDirection, 0.0)).xyz);
    ray.viewDepthPerUnit = viewDirection.z;
    return ray;
}
)";

// Pixels counted from the top, as the engine's passes count them.
const char* const kRootsPixel = R"(
uvec2 PixelFromTop() { return uvec2(gl_FragCoord.x, viewport.y - gl_FragCoord.y); }
)";

const char* const kRootsScreenVertex = R"(#version 450
void main()
{
    const vec2 corners[3] = vec2[3](vec2(-1.0, 1.0), vec2(-1.0, -3.0), vec2(3.0, 1.0));
    gl_Position = vec4(corners[gl_VertexID], 0.5, 1.0);
}
)";

const char* const kRaymarcherPreRay = R"(
layout(location = 0) out float nearestOut;
void main()
{
    uvec2 block = uvec2(gl_FragCoord.x, viewport.y / 8.0 - gl_FragCoord.y);
    Ray ray = PixelRay(block * 8u + 4u);
    float travelled = 0.0, depth = 0.0, nearest = 1e30, nearestAt = 0.0;
    for (int k = 0; k < 128; ++k)
    {
        float d = 0.5 * GraphDistance(ray.origin + ray.direction * travelled);
        if (abs(d) < nearest)
        {
            nearest = abs(d);
            nearestAt = travelled;
        }
        if (abs(d) < 0.05 * depth)
            break;
        travelled += d;
        depth += d * ray.viewDepthPerUnit;
    }
    nearestOut = nearestAt;
}
)";

const char* const kRaymarcherGBuffer = R"(
layout(binding = 0) uniform sampler2D preRay;
layout(location = 0) uniform float threshold;
layout(location = 0) out vec4 colourOut;
layout(location = 1) out vec4 normalOut;
layout(location = 2) out vec4 specularOut;
layout(location = 3) out vec4 bakedOut;
vec3 FieldNormal(vec3 p)
{
    const float e = 0.001;
    return normalize(vec3(GraphDistance(p + vec3(e, 0, 0)) - GraphDistance(p - vec3(e, 0, 0)),
                          GraphDistance(p + vec3(0, e, 0)) - GraphDistance(p - vec3(0, e, 0)),
                          GraphDistance(p + vec3(0, 0, e)) - GraphDistance(p - vec3(0, 0, e))));
}
void main()
{
    uvec2 pixel = PixelFromTop();
    Ray ray = PixelRay(pixel);
    float start = texelFetch(preRay, ivec2(pixel / 8u), 0).x;
    vec3 position = ray.origin + ray.direction * start;
    bool hit = false;
    for (int k = 0; k < 128; ++k)
    {
        float d = GraphDistance(position);
        if (abs(d) < threshold)
        {
            hit = true;
            break;
        }
        position += ray.direction * (d * 0.5);
    }
    if (!hit)
        discard;
    colourOut = vec4(1.0);
    normalOut = vec4(FieldNormal(position), 0.0);
    specularOut = vec4(1.0);
    bakedOut = vec4(0.0, 0.0, 0.0, 1.0);
    vec4 clip = viewProjection * vec4(position, 1.0);
    gl_FragDepth = clamp(clip.z / clip.w, 0.0, 1.0);
}
)";

const char* const kRaymarcherShell = R"(
layout(location = 0) out vec4 result;
void main()
{
    Ray ray = PixelRay(PixelFromTop());
    vec3 position = ray.origin;
    for (int k = 0; k < 32; ++k)
        position += ray.direction * (0.5 * GraphDistance(position));
    position -= ray.direction * 0.4;
    vec4 sum = vec4(0.0);
    for (int s = 0; s < 16; ++s)
    {
        float d = GraphDistance(position) + 2.0 * HashFbm(position * 3.1);
        float alpha = 0.2 * (1.0 - smoothstep(1.0, 1.1, d));
        sum += vec4(alpha) * (1.0 - sum.a);
        position += ray.direction * 0.04;
    }
    result = sum;
}
)";

const char* const kProceduralShading = R"(
layout(binding = 0) uniform sampler2D depthTexture;
layout(binding = 1) uniform sampler2D normalTexture;
layout(binding = 2) uniform sampler2D colourTexture;
layout(binding = 3) uniform sampler2D bakedTexture;
layout(location = 0) uniform vec4 effectColour;
layout(location = 1) uniform vec4 fade; // inner, outer, normal scale, colour scale
layout(location = 0) out vec4 normalOut;
layout(location = 1) out vec4 colourOut;
vec3 Reconstruct(vec2 uv, float depth)
{
    vec4 world = viewProjectionInverse * vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0);
    return world.xyz / world.w;
}
vec3 FieldNormal(vec3 p)
{
    const float e = 0.002;
    vec3 gradient = vec3(GraphDistance(p + vec3(e, 0, 0)) - GraphDistance(p - vec3(e, 0, 0)),
                         GraphDistance(p + vec3(0, e, 0)) - GraphDistance(p - vec3(0, e, 0)),
                         GraphDistance(p + vec3(0, 0, e)) - GraphDistance(p - vec3(0, 0, e)));
    float len = length(gradient);
    return len > 0.0001 ? gradient / len : gradient;
}
void main()
{
    ivec2 texel = ivec2(gl_FragCoord.xy);
    normalOut = texelFetch(normalTexture, texel, 0);
    colourOut = texelFetch(colourTexture, texel, 0);
    float code = abs(texelFetch(bakedTexture, texel, 0).w);
    if (code < 0.5)
        return;
    uvec2 pixel = PixelFromTop();
    float depth = texelFetch(depthTexture, texel, 0).x;
    vec2 uv = (vec2(pixel) + 0.5) * viewport.zw;
    vec3 position = Reconstruct(uv, depth);
    vec3 towardEye = normalize(Reconstruct(uv, 0.0) - position);
    for (int k = 0; k < 64; ++k)
        position -= towardEye * (GraphDistance(position) * 0.5);
    float d = GraphDistance(position);
    float range = fade.y - fade.x;
    float a = range <= 0.0 ? (d <= fade.x ? 1.0 : 0.0) : 1.0 - clamp((d - fade.x) / range, 0.0, 1.0);
    normalOut = vec4(normalize(mix(normalOut.xyz, FieldNormal(position), a * fade.z)), normalOut.w);
    colourOut = vec4(mix(colourOut.rgb, effectColour.rgb, a * fade.w), colourOut.a);
}
)";

// The compiler's log of a stage that failed, for whoever edits the text.
void ReportUncompiled(const char* text, GLenum type)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint compiled = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled)
    {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        std::fprintf(stderr, "plain pass: %s\n", log);
    }
    glDeleteShader(shader);
}

GLuint RootsProgram(const char* fragment)
{
    std::string text = std::string(kRootsCommon) + kRootsPixel + fragment;
    return Bench::GlslProgram(kRootsScreenVertex, text.c_str());
}

GLuint RootsTexture(GLenum format, GLsizei width, GLsizei height)
{
    return Bench::NearestTexture2D(format, width, height);
}

// Framebuffers over the given colour textures and depth, drawing to all.
GLuint RootsFramebuffer(std::initializer_list<GLuint> colours, GLuint depth)
{
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    GLenum attachments[4] = {};
    GLsizei count = 0;
    for (GLuint colour : colours)
    {
        attachments[count] = GL_COLOR_ATTACHMENT0 + GLenum(count);
        glNamedFramebufferTexture(framebuffer, attachments[count], colour, 0);
        ++count;
    }
    if (depth)
        glNamedFramebufferTexture(framebuffer, GL_DEPTH_ATTACHMENT, depth, 0);
    glNamedFramebufferDrawBuffers(framebuffer, count, attachments);
    return framebuffer;
}

// The camera's block as the plain programs read it.
std::vector<float> RootsCameraBlock(const Fwd::RenderContext& ctx)
{
    Core::Matrix viewInverse, viewProjectionInverse;
    viewInverse.Invert(ctx.m_view, false);
    viewProjectionInverse.Invert(ctx.m_viewProjection, false);
    std::vector<float> camera(3 * 16 + 8, 0.0f);
    for (int m = 0; m < 3; ++m)
    {
        const Core::Matrix& source = m == 0 ? viewInverse : m == 1 ? ctx.m_viewProjection : viewProjectionInverse;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                camera[size_t(m) * 16 + size_t(r) * 4 + size_t(c)] = source.m[r][c];
    }
    float* tail = &camera[48];
    tail[0] = float(kRootsWidth);
    tail[1] = float(kRootsHeight);
    tail[2] = 1.0f / float(kRootsWidth);
    tail[3] = 1.0f / float(kRootsHeight);
    tail[4] = 1.0f / ctx.m_projection.m[0][0];
    tail[5] = 1.0f / ctx.m_projection.m[1][1];
    return camera;
}

// A plain root's frame: the layer the engine's side has (G-buffer, baked
// shadows, composition and depth), its graph and camera blocks, made once
// and cleared every frame as the engine's side clears its own; then the
// root's passes.
class PlainRootFrame
{
public:
    virtual ~PlainRootFrame()
    {
        for (GLuint program : programs)
            glDeleteProgram(program);
        glDeleteFramebuffers(GLsizei(std::size(framebuffers)), framebuffers);
        glDeleteTextures(GLsizei(std::size(textures)), textures);
        glDeleteBuffers(2, blocks);
        glDeleteVertexArrays(1, &vertexArray);
    }
    PlainRootFrame(const PlainRootFrame&) = delete;
    PlainRootFrame& operator=(const PlainRootFrame&) = delete;

    bool Create()
    {
        for (Texture t : {kColour, kNormal, kSpecular, kBaked})
            textures[t] = RootsTexture(GL_RGBA16F, kRootsWidth, kRootsHeight);
        textures[kBakedShadow] = RootsTexture(GL_RGBA8, kRootsWidth, kRootsHeight);
        textures[kComposition] = RootsTexture(GL_RGBA8, kRootsWidth, kRootsHeight);
        textures[kDepth] = RootsTexture(GL_DEPTH_COMPONENT32F, kRootsWidth, kRootsHeight);
        framebuffers[kGBufferFramebuffer] = RootsFramebuffer(
            {textures[kColour], textures[kNormal], textures[kSpecular], textures[kBaked]}, textures[kDepth]);
        framebuffers[kCompositionFramebuffer] = RootsFramebuffer({textures[kComposition]}, 0);
        framebuffers[kBakedShadowFramebuffer] = RootsFramebuffer({textures[kBakedShadow]}, 0);
        Fwd::RenderContext ctx;
        RootsCamera(ctx);
        depthClear = ClearDepth(ctx);
        const std::vector<float> camera = RootsCameraBlock(ctx);
        const std::vector<float> graph = RootsGraphBlock();
        glCreateBuffers(2, blocks);
        glNamedBufferStorage(blocks[0], GLsizeiptr(graph.size() * sizeof(float)), graph.data(), 0);
        glNamedBufferStorage(blocks[1], GLsizeiptr(camera.size() * sizeof(float)), camera.data(), 0);
        glCreateVertexArrays(1, &vertexArray);
        if (!CreateRoot(ctx))
            return false;
        for (GLuint framebuffer : framebuffers)
            if (framebuffer && glCheckNamedFramebufferStatus(framebuffer, GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
                return false;
        return true;
    }

    void Frame()
    {
        ClearLayer();
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, blocks[0]);
        glBindBufferBase(GL_UNIFORM_BUFFER, 1, blocks[1]);
        glBindVertexArray(vertexArray);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        RootPasses();
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glFinish();
    }

protected:
    PlainRootFrame() = default;

    enum Texture : int
    {
        kColour,
        kNormal,
        kSpecular,
        kBaked,
        kBakedShadow,
        kComposition,
        kDepth,
        // The roots' own.
        kRootTexture0,
        kRootTexture1,
        kRootTexture2,
        kTextures,
    };
    enum Framebuffer : int
    {
        kGBufferFramebuffer,
        kCompositionFramebuffer,
        kBakedShadowFramebuffer,
        kRootFramebuffer0,
        kFramebuffers,
    };

    virtual float ClearDepth(const Fwd::RenderContext&) const { return 1.0f; }
    virtual bool CreateRoot(const Fwd::RenderContext& ctx) = 0;
    virtual void RootPasses() = 0;

    void Screen(GLuint framebuffer, GLuint program, GLsizei width, GLsizei height) const
    {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width, height);
        glUseProgram(program);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }

    GLuint programs[4] = {};
    GLuint textures[kTextures] = {};
    GLuint framebuffers[kFramebuffers] = {};
    GLuint blocks[2] = {};
    GLuint vertexArray = 0;
    float depthClear = 1.0f;

private:
    void ClearLayer() const
    {
        const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f}, normal[4] = {0.0f, 0.0f, -1.0f, 0.0f},
                    zero[4] = {0.0f, 0.0f, 0.0f, 0.0f}, baked[4] = {0.0f, 0.0f, 0.0f, 1.0f},
                    one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const GLuint gbuffer = framebuffers[kGBufferFramebuffer];
        glClearNamedFramebufferfv(gbuffer, GL_COLOR, 0, colour);
        glClearNamedFramebufferfv(gbuffer, GL_COLOR, 1, normal);
        glClearNamedFramebufferfv(gbuffer, GL_COLOR, 2, zero);
        glClearNamedFramebufferfv(gbuffer, GL_COLOR, 3, baked);
        glClearNamedFramebufferfv(gbuffer, GL_DEPTH, 0, &depthClear);
        glClearNamedFramebufferfv(framebuffers[kBakedShadowFramebuffer], GL_COLOR, 0, one);
        glClearNamedFramebufferfv(framebuffers[kCompositionFramebuffer], GL_COLOR, 0, baked);
    }
};

// The pre-pass into an eighth-size target, the march into the G-buffer with
// the depth, the shell blended over the composition.
class PlainRaymarcherFrame final : public PlainRootFrame
{
    bool CreateRoot(const Fwd::RenderContext&) override
    {
        programs[0] = RootsProgram(kRaymarcherPreRay);
        programs[1] = RootsProgram(kRaymarcherGBuffer);
        programs[2] = RootsProgram(kRaymarcherShell);
        textures[kRootTexture0] = RootsTexture(GL_R32F, kRootsWidth / 8, kRootsHeight / 8);
        framebuffers[kRootFramebuffer0] = RootsFramebuffer({textures[kRootTexture0]}, 0);
        return programs[0] && programs[1] && programs[2];
    }
    void RootPasses() override
    {
        Screen(framebuffers[kRootFramebuffer0], programs[0], kRootsWidth / 8, kRootsHeight / 8);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LEQUAL);
        glBindTextureUnit(0, textures[kRootTexture0]);
        glUseProgram(programs[1]);
        glUniform1f(0, 0.005f);
        Screen(framebuffers[kGBufferFramebuffer], programs[1], kRootsWidth, kRootsHeight);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFuncSeparatei(0, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
        Screen(framebuffers[kCompositionFramebuffer], programs[2], kRootsWidth, kRootsHeight);
        glDisable(GL_BLEND);
    }
};

// One pass over the layer's G-buffer into a second normal and colour
// target pair, as the engine's side leases them.
class PlainProceduralShadingFrame final : public PlainRootFrame
{
    float ClearDepth(const Fwd::RenderContext& ctx) const override { return RootsOriginDepth(ctx.m_viewProjection); }
    bool CreateRoot(const Fwd::RenderContext&) override
    {
        programs[0] = RootsProgram(kProceduralShading);
        textures[kRootTexture0] = RootsTexture(GL_RGBA16F, kRootsWidth, kRootsHeight);
        textures[kRootTexture1] = RootsTexture(GL_RGBA16F, kRootsWidth, kRootsHeight);
        framebuffers[kRootFramebuffer0] = RootsFramebuffer({textures[kRootTexture0], textures[kRootTexture1]}, 0);
        return programs[0] != 0;
    }
    void RootPasses() override
    {
        glBindTextureUnit(0, textures[kDepth]);
        glBindTextureUnit(1, textures[kNormal]);
        glBindTextureUnit(2, textures[kColour]);
        glBindTextureUnit(3, textures[kBaked]);
        glUseProgram(programs[0]);
        glUniform4f(0, 1.0f, 1.0f, 1.0f, 1.0f);
        glUniform4f(1, 0.0f, 1.0f, 1.0f, 1.0f);
        Screen(framebuffers[kRootFramebuffer0], programs[0], kRootsWidth, kRootsHeight);
    }
};

// The volume root's grid: a cell corner c of a grid of side n lies at
// 2 c / n - 1 in the world.
const char* const kVolumeCommon = R"(
layout(location = 0) uniform vec4 gridSize; // side, 1 / side
float CellDistance(vec3 cell) { return GraphDistance(cell * gridSize.y * 2.0 - 1.0); }
)";

const char* const kVolumeCoarse = R"(
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(r16f, binding = 0) uniform writeonly image3D coarse;
layout(std430, binding = 2) buffer Cells { uvec2 cells[]; };
layout(std430, binding = 3) buffer Counter { uint count; uint pad[3]; uint arguments[3]; };
void main()
{
    uvec3 c = gl_GlobalInvocationID;
    if (any(greaterThanEqual(c, uvec3(gridSize.x))))
        return;
    float d = CellDistance(vec3(c));
    imageStore(coarse, ivec3(c), vec4(d));
    if (d < 2.0 * length(vec3(gridSize.y)))
        cells[atomicAdd(count, 1u)] = uvec2(c.x | (c.y << 16), c.z);
}
)";

const char* const kVolumeArguments = R"(
layout(local_size_x = 1) in;
layout(std430, binding = 3) buffer Counter { uint count; uint pad[3]; uint arguments[3]; };
void main()
{
    arguments[0] = count;
    arguments[1] = 1u;
    arguments[2] = 1u;
}
)";

const char* const kVolumeFine = R"(
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(r16f, binding = 0) uniform writeonly image3D fine;
layout(std430, binding = 2) buffer Cells { uvec2 cells[]; };
void main()
{
    uvec2 entry = cells[gl_WorkGroupID.x];
    uvec3 cell = uvec3(entry.x & 0xffffu, entry.x >> 16, entry.y) * 4u + gl_LocalInvocationID;
    if (any(greaterThanEqual(cell, uvec3(gridSize.x))))
        return;
    imageStore(fine, ivec3(cell), vec4(CellDistance(vec3(cell))));
}
)";

const char* const kVolumeShading = R"(
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(binding = 0) uniform sampler3D volume;
layout(rgba8, binding = 1) uniform writeonly image3D shaded;
layout(location = 1) uniform vec4 shading; // alpha scale, brightness, absorb
void main()
{
    uvec2 c = gl_GlobalInvocationID.xy;
    uint side = uint(gridSize.x);
    if (any(greaterThanEqual(c, uvec2(side))))
        return;
    const vec3 gridStep = vec3(0.005, 0.0, 0.0);
    float shadow = 0.0;
    for (uint z = 0u; z < side; ++z)
    {
        ivec3 cell = ivec3(c, z);
        float d = texelFetch(volume, cell, 0).x;
        float alpha = clamp(-d * shading.x, 0.0, 1.0);
        vec3 uvw = (vec3(cell) + 0.5) * gridSize.y;
        float ahead = textureLod(volume, uvw + gridStep, 0.0).x;
        float h = (ahead - d) / 0.005 * 0.5 + 0.5;
        vec4 colour = vec4(1.0) + shading.y * clamp(1.0 - shadow * shading.z, 0.0, 1.0);
        imageStore(shaded, cell, vec4(colour.rgb, alpha));
        shadow += alpha;
    }
}
)";

const char* const kVolumeBoxVertex = R"(#version 450
layout(location = 0) in vec3 position;
layout(location = 0) uniform mat4 worldViewProjection;
out vec3 gridPosition;
void main()
{
    gridPosition = position * 0.5 + 0.5;
    gl_Position = worldViewProjection * vec4(gridPosition, 1.0);
}
)";

const char* const kVolumeMarch = R"(
layout(binding = 0) uniform sampler3D shaded;
layout(location = 4) uniform vec4 eye; // the camera in grid space, 1 / side
in vec3 gridPosition;
layout(location = 0) out vec4 result;
vec2 RayBox(vec3 origin, vec3 direction, vec3 lo, vec3 hi)
{
    vec3 inverse = 1.0 / direction;
    vec3 a = (lo - origin) * inverse, b = (hi - origin) * inverse;
    vec3 near = min(a, b), far = max(a, b);
    return vec2(max(max(near.x, near.y), near.z), min(min(far.x, far.y), far.z));
}
void main()
{
    vec3 direction = normalize(gridPosition - eye.xyz);
    vec2 hit = RayBox(eye.xyz, direction, vec3(-0.0001), vec3(1.0001));
    float span = hit.y - max(hit.x, 0.0);
    float stride = max(span / 256.0, eye.w);
    vec3 rgb = vec3(0.0);
    vec3 back = eye.xyz + direction * hit.y;
    float travelled = 0.0;
    for (int k = 0; k < 256 && travelled < span; ++k)
    {
        vec4 s = textureLod(shaded, back - direction * (travelled + stride * 0.5), 0.0);
        rgb = mix(rgb, s.rgb, s.a);
        travelled += stride;
    }
    result = vec4(rgb, 1.0);
}
)";

// The coarse pass with its list, the folded count turned into the fine
// dispatch, the fine pass into a volume cleared to the empty distance, the
// column shading and the box's back faces marched over the composition.
class PlainVolumeFrame final : public PlainRootFrame
{
public:
    ~PlainVolumeFrame() override
    {
        glDeleteBuffers(GLsizei(std::size(buffers)), buffers);
    }

private:
    static constexpr GLsizei kSide = 128;
    static constexpr GLsizei kCoarseSide = kSide / 4;

    static GLuint Volume(GLenum format, GLsizei side)
    {
        GLuint texture = 0;
        glCreateTextures(GL_TEXTURE_3D, 1, &texture);
        glTextureStorage3D(texture, 1, format, side, side, side);
        glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            glTextureParameteri(texture, wrap, GL_CLAMP_TO_EDGE);
        return texture;
    }

    bool CreateRoot(const Fwd::RenderContext& ctx) override
    {
        const auto compute = [](const char* text) {
            const std::string source = std::string(kRootsCommon) + kVolumeCommon + text;
            const GLuint program = Bench::GlslComputeProgram(source.c_str());
            if (!program)
                ReportUncompiled(source.c_str(), GL_COMPUTE_SHADER);
            return program;
        };
        programs[0] = compute(kVolumeCoarse);
        programs[1] = compute(kVolumeArguments);
        programs[2] = compute(kVolumeFine);
        programs[3] = compute(kVolumeShading);
        const std::string march = std::string(kRootsCommon) + kVolumeMarch;
        marchProgram = Bench::GlslProgram(kVolumeBoxVertex, march.c_str());
        textures[kRootTexture0] = Volume(GL_R16F, kCoarseSide);
        textures[kRootTexture1] = Volume(GL_R16F, kSide);
        textures[kRootTexture2] = Volume(GL_RGBA8, kSide);
        glCreateBuffers(GLsizei(std::size(buffers)), buffers);
        glNamedBufferStorage(buffers[kCells], GLsizeiptr(kCoarseSide) * kCoarseSide * kCoarseSide * 8, nullptr, 0);
        glNamedBufferStorage(buffers[kCounter], 32, nullptr, GL_DYNAMIC_STORAGE_BIT);
        // The unit cube's corners and its twelve triangles.
        const float corners[24] = {-1, -1, -1, 1, -1, -1, -1, 1, -1, 1, 1, -1,
                                   -1, -1, 1,  1, -1, 1,  -1, 1, 1,  1, 1, 1};
        const uint32_t faces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                    2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
        glNamedBufferStorage(buffers[kCorners], sizeof(corners), corners, 0);
        glNamedBufferStorage(buffers[kFaces], sizeof(faces), faces, 0);
        glEnableVertexArrayAttrib(vertexArray, 0);
        glVertexArrayAttribFormat(vertexArray, 0, 3, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribBinding(vertexArray, 0, 0);
        glVertexArrayVertexBuffer(vertexArray, 0, buffers[kCorners], 0, 12);
        glVertexArrayElementBuffer(vertexArray, buffers[kFaces]);

        // Grid 0..1 onto the world's -1..1, then the camera.
        Core::Matrix gridToWorld, worldToGrid;
        Core::MatrixScaling(gridToWorld, 2.0f, 2.0f, 2.0f);
        gridToWorld.m[3][0] = gridToWorld.m[3][1] = gridToWorld.m[3][2] = -1.0f;
        worldToGrid.Invert(gridToWorld, false);
        worldViewProjection = gridToWorld * ctx.m_viewProjection;
        const Core::Vector3& camera = ctx.m_cameraPosition;
        for (int k = 0; k < 3; ++k)
            eye[k] = camera.x * worldToGrid.m[0][k] + camera.y * worldToGrid.m[1][k] + camera.z * worldToGrid.m[2][k] +
                     worldToGrid.m[3][k];
        eye[3] = 1.0f / float(kSide);
        return programs[0] && programs[1] && programs[2] && programs[3] && marchProgram;
    }

    void Grid(GLuint program, GLsizei side) const
    {
        glUseProgram(program);
        glUniform4f(0, float(side), 1.0f / float(side), 0.0f, 0.0f);
    }

    void RootPasses() override
    {
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, buffers[kCells]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, buffers[kCounter]);
        glClearNamedBufferData(buffers[kCounter], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, nullptr);
        glBindImageTexture(0, textures[kRootTexture0], 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16F);
        Grid(programs[0], kCoarseSide);
        glDispatchCompute(kCoarseSide / 4, kCoarseSide / 4, kCoarseSide / 4);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glUseProgram(programs[1]);
        glDispatchCompute(1, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);

        const float empty = Fwd::MeshingVolumeNode::kEmptyDistance;
        glClearTexImage(textures[kRootTexture1], 0, GL_RED, GL_FLOAT, &empty);
        glBindImageTexture(0, textures[kRootTexture1], 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16F);
        Grid(programs[2], kSide);
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, buffers[kCounter]);
        glDispatchComputeIndirect(16);
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);

        glBindTextureUnit(0, textures[kRootTexture1]);
        glBindImageTexture(1, textures[kRootTexture2], 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA8);
        Grid(programs[3], kSide);
        glUniform4f(1, 40.0f, 0.0f, 0.0f, 0.0f);
        glDispatchCompute(kSide / 8, kSide / 8, 1);
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);

        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[kCompositionFramebuffer]);
        glViewport(0, 0, kRootsWidth, kRootsHeight);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        glBindTextureUnit(0, textures[kRootTexture2]);
        glUseProgram(marchProgram);
        glUniformMatrix4fv(0, 1, GL_FALSE, &worldViewProjection.m[0][0]);
        glUniform4fv(4, 1, eye);
        glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_INT, nullptr);
        glDisable(GL_CULL_FACE);
    }

    enum Buffer : int
    {
        kCells,
        kCounter,
        kCorners,
        kFaces,
        kBuffers,
    };
    GLuint buffers[kBuffers] = {};
    GLuint marchProgram = 0;
    Core::Matrix worldViewProjection;
    float eye[4] = {};
};

// ---- Plain programs from the compiled effect --------------------------------

// The voxel root and the heightmap generator run their template's techniques
// as the engine compiled them for this graph: each pass's stages linked as a
// plain program, the constant blocks as the engine's frame left them, the
// targets and buffers made once. What the comparison measures is the
// engine's work around the same GPU work.
class PlainEffectRootFrame : public PlainRootFrame
{
public:
    ~PlainEffectRootFrame() override
    {
        for (const Pass& pass : passes)
            glDeleteProgram(pass.program);
        glDeleteSamplers(GLsizei(std::size(samplers)), samplers);
        glDeleteTextures(GLsizei(std::size(spares)), spares);
        glDeleteBuffers(GLsizei(std::size(quad)), quad);
        glDeleteVertexArrays(1, &quadArray);
    }

protected:
    struct Pass
    {
        GLuint program = 0;
        std::vector<const Platform::Effects::CompiledShader*> stages;
    };

    PlainEffectRootFrame(const Platform::Effects::CompiledEffect& compiled, const Bench::ConstantBlocks& blocks)
        : effect(compiled), bindings(compiled, blocks)
    {
        bindings.Upload(blocks);
    }

    // The first pass of a technique, its stages linked; false when the effect
    // lacks it or it does not link.
    bool Link(const char* technique, Pass& pass)
    {
        namespace Effects = Platform::Effects;
        const int t = effect.FindTechnique(technique);
        if (t < 0)
            return false;
        std::vector<std::pair<const Platform::Gpu::ShaderModule*, GLenum>> modules;
        for (auto [kind, type] : {std::pair{Effects::StageKind::Vertex, GLenum(GL_VERTEX_SHADER)},
                                  std::pair{Effects::StageKind::Hull, GLenum(GL_TESS_CONTROL_SHADER)},
                                  std::pair{Effects::StageKind::Domain, GLenum(GL_TESS_EVALUATION_SHADER)},
                                  std::pair{Effects::StageKind::Geometry, GLenum(GL_GEOMETRY_SHADER)},
                                  std::pair{Effects::StageKind::Pixel, GLenum(GL_FRAGMENT_SHADER)}})
            if (const Effects::CompiledShader* stage = effect.PassShader(t, 0, kind))
            {
                pass.stages.push_back(stage);
                modules.emplace_back(&stage->module, type);
            }
        if (modules.empty())
            return false;
        const GLuint program = glCreateProgram();
        for (const auto& [module, type] : modules)
        {
            const GLuint shader = Bench::DirectShader(*module, type);
            glAttachShader(program, shader);
            glDeleteShader(shader);
        }
        pass.program = Bench::LinkOrDelete(program);
        if (!pass.program)
            std::fprintf(stderr, "plain pass %s did not link\n", technique);
        passes.push_back(pass);
        return pass.program != 0;
    }

    // The shared quad of the engine: four corners with texture coordinates,
    // two triangles, fed to the vertex stage's inputs by semantic.
    void MakeQuad(const Pass& pass)
    {
        const float corners[4][5] = {{-1, 1, 0, 0, 0}, {-1, -1, 0, 0, 1}, {1, 1, 0, 1, 0}, {1, -1, 0, 1, 1}};
        const uint32_t triangles[6] = {2, 1, 0, 3, 1, 2};
        glCreateBuffers(2, quad);
        glNamedBufferStorage(quad[0], sizeof(corners), corners, 0);
        glNamedBufferStorage(quad[1], sizeof(triangles), triangles, 0);
        glCreateVertexArrays(1, &quadArray);
        glVertexArrayVertexBuffer(quadArray, 0, quad[0], 0, sizeof(corners[0]));
        glVertexArrayElementBuffer(quadArray, quad[1]);
        if (pass.stages.empty())
            return;
        for (const auto& input : pass.stages.front()->module.inputs)
        {
            const bool position = input.semanticName == "POSITION";
            glEnableVertexArrayAttrib(quadArray, input.location);
            glVertexArrayAttribFormat(quadArray, input.location, position ? 3 : 2, GL_FLOAT, GL_FALSE,
                                      position ? 0 : 12);
            glVertexArrayAttribBinding(quadArray, input.location, 0);
        }
    }

    // The effect's three kinds of sampler: point and linear clamped, linear
    // wrapped (for the noise tables); 1-texel zero stand-ins for the
    // textures the engine leaves unbound, a flat and a volume one.
    void MakeSamplersAndSpares()
    {
        glCreateSamplers(GLsizei(std::size(samplers)), samplers);
        for (int s = 0; s < 3; ++s)
        {
            const bool point = s == 0, wrap = s == 2;
            glSamplerParameteri(samplers[s], GL_TEXTURE_MIN_FILTER, point ? GL_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
            glSamplerParameteri(samplers[s], GL_TEXTURE_MAG_FILTER, point ? GL_NEAREST : GL_LINEAR);
            for (GLenum axis : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
                glSamplerParameteri(samplers[s], axis, wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE);
        }
        const float zero[4] = {};
        glCreateTextures(GL_TEXTURE_2D, 1, &spares[0]);
        glTextureStorage2D(spares[0], 1, GL_RGBA8, 1, 1);
        glClearTexImage(spares[0], 0, GL_RGBA, GL_FLOAT, zero);
        glCreateTextures(GL_TEXTURE_3D, 1, &spares[1]);
        glTextureStorage3D(spares[1], 1, GL_RGBA8, 1, 1, 1);
        glClearTexImage(spares[1], 0, GL_RGBA, GL_FLOAT, zero);
    }

    // Binds the pass's blocks, textures (with their samplers) and buffers by
    // the semantics of the variables the stages name; `texture` and `buffer`
    // answer 0 for what the root does not hold. Integer and pre-pass
    // targets are read through the point sampler, as the template does.
    template <typename TextureFor, typename BufferFor>
    void Bind(const Pass& pass, TextureFor&& texture, BufferFor&& buffer)
    {
        for (const Platform::Effects::CompiledShader* stage : pass.stages)
        {
            bindings.Bind(
                *stage,
                [&](const std::string& semantic) {
                    const GLuint found = buffer(semantic);
                    return found ? found : Spare(semantic, "buffer", SpareBuffer());
                },
                [&](const std::string& semantic) {
                    const GLuint found = texture(semantic);
                    if (found)
                        return found;
                    const bool volume = semantic.find("VOLUME") != std::string::npos ||
                                        semantic == "NOISE3DTEXTURE" || semantic == "VOXELTEXTURE" ||
                                        semantic == "BRICKMAPTEXTURE" || semantic == "PREVIOUSFRAMEDISTANCETEXTURE";
                    return Spare(semantic, "texture", spares[volume ? 1 : 0]);
                });
            const auto& module = stage->module;
            for (size_t b = 0; b < module.bindings.size(); ++b)
            {
                if (module.bindings[b].kind != Platform::Gpu::BindingKind::Texture)
                    continue;
                const std::string& name = b < stage->bindingNames.size() ? stage->bindingNames[b] : std::string();
                const int v = effect.FindVariable(name);
                const std::string semantic = v >= 0 ? effect.description.variables[size_t(v)].semantic : "";
                glBindSampler(module.bindings[b].binding, samplers[SamplerFor(semantic)]);
            }
        }
        glUseProgram(pass.program);
    }

    void DrawQuad(const Pass& pass, GLuint framebuffer, GLsizei width, GLsizei height) const
    {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width, height);
        glUseProgram(pass.program);
        glBindVertexArray(quadArray);
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT);
    }

    virtual int SamplerFor(const std::string& semantic) const
    {
        if (semantic.find("TEXTURE") != std::string::npos && semantic.find("PERM") != std::string::npos)
            return 2;
        if (semantic == "HASHNOISETEXTURE" || semantic == "GRADTEXTURE4D" || semantic == "NOISE3DTEXTURE")
            return 2;
        return 1;
    }

    const Platform::Effects::CompiledEffect& effect;
    Bench::PlainEffectBindings bindings;
    std::deque<Pass> passes;
    GLuint samplers[3] = {};
    GLuint spares[2] = {};
    GLuint quad[2] = {};
    GLuint quadArray = 0;

private:
    GLuint SpareBuffer()
    {
        if (!spareBuffer)
            spareBuffer = Bench::StorageBuffer(256, nullptr);
        return spareBuffer;
    }
    // A stand-in, reported once a semantic so that a missing resource shows.
    GLuint Spare(const std::string& semantic, const char* what, GLuint spare)
    {
        if (!semantic.empty() && reported.insert(semantic).second)
            std::fprintf(stderr, "plain side: no %s for %s, a zero stand-in bound\n", what, semantic.c_str());
        return spare;
    }
    GLuint spareBuffer = 0;
    std::set<std::string> reported;
};

// The voxel root at 64 cells: the shadow march into a new baked-shadow
// target (pass -5's post job), then in the main pass the quarter-size
// pre-pass, the depth-sorted samples into a list and an integer target, the
// composite and the copy over the lit image. The position volume holds each
// cell's own coordinates, as the engine's one-time pass writes it.
class PlainVoxelFrame final : public PlainEffectRootFrame
{
public:
    PlainVoxelFrame(const Platform::Effects::CompiledEffect& compiled, const Bench::ConstantBlocks& blocks)
        : PlainEffectRootFrame(compiled, blocks)
    {
    }
    ~PlainVoxelFrame() override
    {
        glDeleteTextures(GLsizei(std::size(own)), own);
        glDeleteFramebuffers(GLsizei(std::size(targets)), targets);
        glDeleteBuffers(GLsizei(std::size(lists)), lists);
    }

private:
    static constexpr GLsizei kSide = 64;
    static constexpr GLsizei kPrepassWidth = kRootsWidth / Fwd::MeshingVoxelNode::kPrepassDivisor;
    static constexpr GLsizei kPrepassHeight = kRootsHeight / Fwd::MeshingVoxelNode::kPrepassDivisor;
    enum Own : int
    {
        kShadowed,
        kPrepass,
        kSamples,
        kOutput,
        kCopy,
        kPositions,
        kOwn,
    };

    bool CreateRoot(const Fwd::RenderContext&) override
    {
        bool linked = true;
        for (auto [technique, pass] : {std::pair{"RenderRaymarchShadows", &shadows},
                                       std::pair{"RenderRaymarchPrepass", &prepass},
                                       std::pair{"RenderRaymarchOIT", &samples},
                                       std::pair{"CompositeOIT", &composite}, std::pair{"CopyToScreen", &copy}})
            linked = Link(technique, *pass) && linked;
        if (!linked)
            return false;
        MakeQuad(prepass);
        MakeSamplersAndSpares();
        own[kShadowed] = RootsTexture(GL_RGBA8, kRootsWidth, kRootsHeight);
        own[kPrepass] = RootsTexture(GL_R32F, kPrepassWidth, kPrepassHeight);
        own[kSamples] = RootsTexture(GL_RG32UI, kRootsWidth, kRootsHeight);
        own[kOutput] = RootsTexture(GL_RGBA8, kRootsWidth, kRootsHeight);
        own[kCopy] = RootsTexture(GL_RGBA8, kRootsWidth, kRootsHeight);
        std::vector<float> cells(size_t(kSide) * kSide * kSide * 4);
        for (GLsizei z = 0, at = 0; z < kSide; ++z)
            for (GLsizei y = 0; y < kSide; ++y)
                for (GLsizei x = 0; x < kSide; ++x, at += 4)
                {
                    cells[size_t(at) + 0] = float(x) / float(kSide);
                    cells[size_t(at) + 1] = float(y) / float(kSide);
                    cells[size_t(at) + 2] = float(z) / float(kSide);
                    cells[size_t(at) + 3] = 1.0f;
                }
        glCreateTextures(GL_TEXTURE_3D, 1, &own[kPositions]);
        glTextureStorage3D(own[kPositions], 1, GL_RGBA16F, kSide, kSide, kSide);
        glTextureSubImage3D(own[kPositions], 0, 0, 0, 0, kSide, kSide, kSide, GL_RGBA, GL_FLOAT, cells.data());
        for (int i = 0; i < kTargets; ++i)
            targets[i] = RootsFramebuffer({own[i]}, 0);
        lists[0] = Bench::StorageBuffer(GLsizeiptr(kRootsWidth) * kRootsHeight *
                                            Fwd::MeshingVoxelNode::kSampleSlotsPerPixel * 8,
                                        nullptr);
        lists[1] = Bench::StorageBuffer(Fwd::MeshingVoxelNode::kCounterWords * 4, nullptr);
        return true;
    }

    void RootPasses() override
    {
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        const auto texture = [&](const std::string& semantic) -> GLuint {
            if (semantic == "DEPTHBUFFER")
                return textures[kDepth];
            if (semantic == "NORMALBUFFER")
                return textures[kNormal];
            if (semantic == "BAKEDSHADOWBUFFER")
                return textures[kBakedShadow];
            if (semantic == "BACKBUFFERTARGET")
                return textures[kComposition];
            if (semantic == "PREPASSTARGET")
                return own[kPrepass];
            if (semantic == "OITRAYMARCHTARGET")
                return own[kSamples];
            if (semantic == "OUTPUTRENDERTARGET")
                return own[kOutput];
            if (semantic == "VOXELPOSITIONTEXTURE")
                return own[kPositions];
            return 0;
        };
        const auto buffer = [&](const std::string& semantic) -> GLuint {
            if (semantic == "RWVOXELOITSAMPLEBUFFER" || semantic == "OITSAMPLEBUFFER")
                return lists[0];
            if (semantic == "RWCOUNTERBUFFER" || semantic == "COUNTERBUFFER")
                return lists[1];
            return 0;
        };
        Bind(shadows, texture, buffer);
        DrawQuad(shadows, targets[kShadowed], kRootsWidth, kRootsHeight);
        Bind(prepass, texture, buffer);
        DrawQuad(prepass, targets[kPrepass], kPrepassWidth, kPrepassHeight);
        const uint32_t zero = 0;
        glClearNamedBufferData(lists[1], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        Bind(samples, texture, buffer);
        DrawQuad(samples, targets[kSamples], kRootsWidth, kRootsHeight);
        Bind(composite, texture, buffer);
        DrawQuad(composite, targets[kOutput], kRootsWidth, kRootsHeight);
        Bind(copy, texture, buffer);
        DrawQuad(copy, targets[kCopy], kRootsWidth, kRootsHeight);
        glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    }

    int SamplerFor(const std::string& semantic) const override
    {
        if (semantic == "PREPASSTARGET" || semantic == "OITRAYMARCHTARGET")
            return 0;
        return PlainEffectRootFrame::SamplerFor(semantic);
    }

    static constexpr int kTargets = kPositions;
    Pass shadows, prepass, samples, composite, copy;
    GLuint own[kOwn] = {};
    GLuint targets[kTargets] = {};
    GLuint lists[2] = {};
};

// The heightmap generator with maps of 512 texels. Its maps are made once
// with the template's own passes (the heightmap with the colour map, the
// min/max levels, the lighting and normal maps); as in the engine's frames
// with the focus still, a frame then draws the tessellated terrain into the
// G-buffer with the depth, the self-shadowing into the baked-shadow buffer
// and the re-colouring of near pixels into a second colour target.
class PlainHeightmapFrame final : public PlainEffectRootFrame
{
public:
    PlainHeightmapFrame(const Platform::Effects::CompiledEffect& compiled, const Bench::ConstantBlocks& blocks)
        : PlainEffectRootFrame(compiled, blocks)
    {
    }
    ~PlainHeightmapFrame() override
    {
        glDeleteTextures(GLsizei(std::size(levelViews)), levelViews);
        glDeleteTextures(GLsizei(std::size(own)), own);
        glDeleteFramebuffers(GLsizei(std::size(mapTargets)), mapTargets);
        glDeleteFramebuffers(1, &recolourTarget);
        glDeleteBuffers(GLsizei(std::size(grid)), grid);
        glDeleteVertexArrays(1, &gridArray);
    }

private:
    static constexpr GLsizei kSide = 512;
    static constexpr GLsizei kLevels = 3;
    static constexpr uint32_t kSegments = Fwd::MeshingHeightmapGeneratorNode::kTerrainSegments;
    enum Own : int
    {
        kHeightmap,
        kColourMap,
        kNormalMap,
        kLightingMap,
        kRecoloured,
        kOwn,
    };
    enum MapTarget : int
    {
        kHeightAndColour,
        kLevel1,
        kLevel2,
        kLightingAndNormal,
        kMapTargets,
    };

    bool CreateRoot(const Fwd::RenderContext&) override
    {
        bool linked = true;
        for (auto [technique, pass] :
             {std::pair{"GenerateHeightmap", &generate}, std::pair{"GenerateMips", &mips},
              std::pair{"GenerateLightingMap", &lighting},
              std::pair{"RenderHeightmapGeometryTessellationDeferred", &terrain},
              std::pair{"RenderHeightmapShadows", &shadows}, std::pair{"RenderHeightmapColours", &colours}})
            linked = Link(technique, *pass) && linked;
        if (!linked)
            return false;
        MakeQuad(generate);
        MakeSamplersAndSpares();
        MakeGrid();

        glCreateTextures(GL_TEXTURE_2D, 1, &own[kHeightmap]);
        glTextureStorage2D(own[kHeightmap], kLevels, GL_RG16F, kSide, kSide);
        for (Own map : {kColourMap, kNormalMap, kLightingMap})
            own[map] = RootsTexture(GL_RGBA8, kSide, kSide);
        own[kRecoloured] = RootsTexture(GL_RGBA16F, kRootsWidth, kRootsHeight);
        glGenTextures(GLsizei(std::size(levelViews)), levelViews);
        for (GLuint level = 0; level < GLuint(std::size(levelViews)); ++level)
            glTextureView(levelViews[level], GL_TEXTURE_2D, own[kHeightmap], GL_RG16F, level, 1, 0, 1);
        glCreateFramebuffers(GLsizei(std::size(mapTargets)), mapTargets);
        const GLenum two[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glNamedFramebufferTexture(mapTargets[kHeightAndColour], GL_COLOR_ATTACHMENT0, own[kHeightmap], 0);
        glNamedFramebufferTexture(mapTargets[kHeightAndColour], GL_COLOR_ATTACHMENT1, own[kColourMap], 0);
        glNamedFramebufferDrawBuffers(mapTargets[kHeightAndColour], 2, two);
        glNamedFramebufferTexture(mapTargets[kLevel1], GL_COLOR_ATTACHMENT0, own[kHeightmap], 1);
        glNamedFramebufferTexture(mapTargets[kLevel2], GL_COLOR_ATTACHMENT0, own[kHeightmap], 2);
        glNamedFramebufferTexture(mapTargets[kLightingAndNormal], GL_COLOR_ATTACHMENT0, own[kLightingMap], 0);
        glNamedFramebufferTexture(mapTargets[kLightingAndNormal], GL_COLOR_ATTACHMENT1, own[kNormalMap], 0);
        glNamedFramebufferDrawBuffers(mapTargets[kLightingAndNormal], 2, two);
        recolourTarget = RootsFramebuffer({own[kRecoloured]}, 0);
        for (GLuint framebuffer : mapTargets)
            if (glCheckNamedFramebufferStatus(framebuffer, GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
                return false;

        // The maps, once.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        glDisable(GL_DEPTH_TEST);
        mapLevel = -1;
        BindMaps(generate);
        DrawQuad(generate, mapTargets[kHeightAndColour], kSide, kSide);
        for (int level = 1; level < kLevels; ++level)
        {
            mapLevel = level - 1;
            BindMaps(mips);
            DrawQuad(mips, mapTargets[kLevel1 + level - 1], kSide >> level, kSide >> level);
        }
        mapLevel = -1;
        normalsBound = false;
        BindMaps(lighting);
        DrawQuad(lighting, mapTargets[kLightingAndNormal], kSide, kSide);
        normalsBound = true;
        glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        return true;
    }

    void RootPasses() override
    {
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LEQUAL);
        BindMaps(terrain);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[kGBufferFramebuffer]);
        glViewport(0, 0, kRootsWidth, kRootsHeight);
        glBindVertexArray(gridArray);
        glPatchParameteri(GL_PATCH_VERTICES, 3);
        glDrawElements(GL_PATCHES, GLsizei(kSegments * kSegments * 6), GL_UNSIGNED_INT, nullptr);
        glDisable(GL_DEPTH_TEST);
        BindMaps(shadows);
        DrawQuad(shadows, framebuffers[kBakedShadowFramebuffer], kRootsWidth, kRootsHeight);
        BindMaps(colours);
        DrawQuad(colours, recolourTarget, kRootsWidth, kRootsHeight);
        glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    }

    // The engine's plane grid: (n + 1)^2 corners on y = 0 over [-1, 1]^2,
    // two triangles a cell, drawn as patches of three.
    void MakeGrid()
    {
        std::vector<float> corners;
        for (uint32_t i = 0; i <= kSegments; ++i)
            for (uint32_t j = 0; j <= kSegments; ++j)
                corners.insert(corners.end(), {2.0f * float(j) / float(kSegments) - 1.0f, 0.0f,
                                               2.0f * float(i) / float(kSegments) - 1.0f});
        std::vector<uint32_t> triangles;
        for (uint32_t i = 0; i < kSegments; ++i)
        {
            const uint32_t w = (i + 1) * (kSegments + 1);
            for (uint32_t j = 0; j < kSegments; ++j)
            {
                const uint32_t corner = i * (kSegments + 1) + j;
                triangles.insert(triangles.end(), {w + j + 1, corner, w + j, corner + 1, corner, w + j + 1});
            }
        }
        glCreateBuffers(2, grid);
        glNamedBufferStorage(grid[0], GLsizeiptr(corners.size() * sizeof(float)), corners.data(), 0);
        glNamedBufferStorage(grid[1], GLsizeiptr(triangles.size() * sizeof(uint32_t)), triangles.data(), 0);
        glCreateVertexArrays(1, &gridArray);
        glVertexArrayVertexBuffer(gridArray, 0, grid[0], 0, 12);
        glVertexArrayElementBuffer(gridArray, grid[1]);
        for (const auto& input : terrain.stages.front()->module.inputs)
        {
            if (input.semanticName != "POSITION")
                continue;
            glEnableVertexArrayAttrib(gridArray, input.location);
            glVertexArrayAttribFormat(gridArray, input.location, 3, GL_FLOAT, GL_FALSE, 0);
            glVertexArrayAttribBinding(gridArray, input.location, 0);
        }
    }

    void BindMaps(const Pass& pass)
    {
        Bind(
            pass, [this](const std::string& semantic) { return MapTextureFor(semantic); },
            [](const std::string&) -> GLuint { return 0; });
    }

    GLuint MapTextureFor(const std::string& semantic) const
    {
        if (semantic == "HEIGHTMAPTEXTURE")
            return mapLevel >= 0 ? levelViews[mapLevel] : own[kHeightmap];
        if (semantic == "HEIGHTCOLOURTEXTURE")
            return own[kColourMap];
        if (semantic == "HEIGHTLIGHTINGTEXTURE")
            return own[kLightingMap];
        if (semantic == "HEIGHTNORMALTEXTURE")
            return normalsBound ? own[kNormalMap] : spares[0];
        if (semantic == "DEPTHBUFFER")
            return textures[kDepth];
        if (semantic == "NORMALBUFFER")
            return textures[kNormal];
        if (semantic == "COLOURBUFFER")
            return textures[kColour];
        if (semantic == "BAKEDLIGHTINGBUFFER")
            return textures[kBaked];
        return 0;
    }

    Pass generate, mips, lighting, terrain, shadows, colours;
    GLuint own[kOwn] = {};
    GLuint levelViews[kLevels - 1] = {};
    GLuint mapTargets[kMapTargets] = {};
    GLuint recolourTarget = 0;
    GLuint grid[2] = {};
    GLuint gridArray = 0;
    int mapLevel = -1;
    bool normalsBound = true;
};

// What a plain program taken from the engine's compiled effect starts from:
// the effect and its constant blocks as the engine's last frame left them.
// Taken in the engine's context, before the plain one opens.
struct PlainSource
{
    const Platform::Effects::CompiledEffect* effect = nullptr;
    Bench::ConstantBlocks blocks;
};

bool UsesEngineEffect(int64_t kind)
{
    return kind == kVoxelRoot || kind == kHeightmapRoot;
}

PlainSource PlainSourceOf(int64_t kind, EngineRootFrame& engine)
{
    PlainSource source;
    Fwd::BaseShader* shader = UsesEngineEffect(kind) ? engine.GraphShader() : nullptr;
    if (!shader || !shader->GetEffect())
        return source;
    source.effect = &shader->GetEffect()->GetEffect();
    source.blocks = Bench::SnapshotBlocks(*shader);
    return source;
}

std::unique_ptr<PlainRootFrame> MakePlainRoot(int64_t kind, const PlainSource& source)
{
    switch (kind)
    {
    case kVoxelRoot:
        if (!source.effect)
            return nullptr;
        return std::make_unique<PlainVoxelFrame>(*source.effect, source.blocks);
    case kHeightmapRoot:
        if (!source.effect)
            return nullptr;
        return std::make_unique<PlainHeightmapFrame>(*source.effect, source.blocks);
    case kRaymarcherRoot:
        return std::make_unique<PlainRaymarcherFrame>();
    case kProceduralShadingRoot:
        return std::make_unique<PlainProceduralShadingFrame>();
    case kVolumeRoot:
        return std::make_unique<PlainVolumeFrame>();
    default:
        return nullptr;
    }
}

bool HasPlainProgram(int64_t kind)
{
    return kind >= kRaymarcherRoot && kind <= kVolumeRoot;
}

// ---- The benchmarks ------------------------------------------------------------

void ReportRootsCounters(benchmark::State& state, double entriesMade, uint64_t objectsMade, uint64_t frames)
{
    state.counters["cache_entries_made_after_warm_frames"] = entriesMade;
    state.counters["gpu_objects_per_frame"] = double(objectsMade) / double(std::max<uint64_t>(frames, 1));
}

// The engine's frame alone, for every root.
void BM_MeshingRootFrame(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device || !Fwd::RenderServices::Current())
        return state.SkipWithError("no GPU device");
    std::unique_ptr<EngineRootFrame> engine = MakeEngineRoot(state.range(0));
    if (!engine || !engine->Create())
        return state.SkipWithError("no layer targets");
    for (int32_t i = 0; i < kRootsWarmFrames; ++i)
        engine->Frame();
    if (!engine->Compiled())
        return state.SkipWithError("the graph's shader did not compile");
    const int32_t entriesBefore = Bench::CurrentCacheEntries();
    const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
    uint64_t frames = 0;
    for (auto _ : state)
    {
        engine->Frame();
        ++frames;
    }
    const double entriesMade = double(Bench::CurrentCacheEntries() - entriesBefore);
    ReportRootsCounters(state, entriesMade, setup.device->GetCreatedObjectCount() - createdBefore, frames);
    engine.reset();
    if (entriesMade != 0.0)
        state.SkipWithError("the render-target cache grew after the second frame");
}

void BM_PlainGlMeshingRootFrame(benchmark::State& state)
{
    if (!HasPlainProgram(state.range(0)))
        return state.SkipWithError("no plain program for this root");
    // Roots whose plain program runs the engine's compiled effect take it
    // from an engine frame warmed first; that frame is not timed.
    std::unique_ptr<EngineRootFrame> engine;
    PlainSource source;
    if (UsesEngineEffect(state.range(0)))
    {
        if (!Bench::SharedRenderDevice().device || !Fwd::RenderServices::Current())
            return state.SkipWithError("no GPU device");
        engine = MakeEngineRoot(state.range(0));
        if (!engine || !engine->Create())
            return state.SkipWithError("no layer targets");
        for (int32_t i = 0; i < kRootsWarmFrames; ++i)
            engine->Frame();
        source = PlainSourceOf(state.range(0), *engine);
    }
    {
        Bench::DirectContext direct;
        if (!direct.Open())
            return state.SkipWithError("no GL context");
        std::unique_ptr<PlainRootFrame> plain = MakePlainRoot(state.range(0), source);
        if (!plain || !plain->Create())
        {
            plain.reset();
            direct.MakeEngineCurrent();
            return state.SkipWithError("a plain pass did not link");
        }
        for (int32_t i = 0; i < kRootsWarmFrames; ++i)
            plain->Frame();
        for (auto _ : state)
            plain->Frame();
    }
}

// Both in turns within each iteration, each timed alone in its own
// context, so other work on the machine slows both alike.
void BM_PairedMeshingRootFrame(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device || !Fwd::RenderServices::Current())
        return state.SkipWithError("no GPU device");
    std::unique_ptr<EngineRootFrame> engine = MakeEngineRoot(state.range(0));
    if (!engine || !engine->Create())
        return state.SkipWithError("no layer targets");
    for (int32_t i = 0; i < kRootsWarmFrames; ++i)
        engine->Frame();
    if (!engine->Compiled())
        return state.SkipWithError("the graph's shader did not compile");
    const PlainSource source = PlainSourceOf(state.range(0), *engine);
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    double entriesMade = 0.0;
    uint64_t objectsMade = 0;
    std::vector<double> ours, peers;
    {
        std::unique_ptr<PlainRootFrame> plain = MakePlainRoot(state.range(0), source);
        if (!plain || !plain->Create())
        {
            plain.reset();
            direct.MakeEngineCurrent();
            return state.SkipWithError("a plain pass did not link");
        }
        for (int32_t i = 0; i < kRootsWarmFrames; ++i)
            plain->Frame();
        direct.MakeEngineCurrent();
        const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
        entriesMade = Bench::PairedContextTurnsCountingEntries(
            state, ours, peers, direct, [] { return Bench::CurrentCacheEntries(); }, [&] { engine->Frame(); },
            [&] { plain->Frame(); });
        direct.MakeEngineCurrent();
        objectsMade = setup.device->GetCreatedObjectCount() - createdBefore;
        direct.MakeOwnCurrent();
    }
    direct.MakeEngineCurrent();
    engine.reset();
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
    ReportRootsCounters(state, entriesMade, objectsMade, ours.size());
    if (entriesMade != 0.0)
        state.SkipWithError("the render-target cache grew after the second frame");
}

} // namespace

BENCHMARK(BM_MeshingRootFrame)
    ->ArgName("root")
    ->DenseRange(kRaymarcherRoot, kVolumeRoot)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);
BENCHMARK(BM_PlainGlMeshingRootFrame)
    ->ArgName("root")
    ->Arg(kRaymarcherRoot)
    ->Arg(kProceduralShadingRoot)
    ->Arg(kVoxelRoot)
    ->Arg(kHeightmapRoot)
    ->Arg(kVolumeRoot)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);
BENCHMARK(BM_PairedMeshingRootFrame)
    ->ArgName("root")
    ->Arg(kRaymarcherRoot)
    ->Arg(kProceduralShadingRoot)
    ->Arg(kVoxelRoot)
    ->Arg(kHeightmapRoot)
    ->Arg(kVolumeRoot)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(12);
