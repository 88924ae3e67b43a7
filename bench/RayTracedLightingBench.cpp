// The raytracer node over a 10,000-triangle sphere at 640 x 360 on the
// software rasteriser, with 4 bounces, the grid tests' build effect as its
// "Grid Shader" and the recording pass effect of its tests as its "Shader":
// every frame the ray grid is generated, the 256 x 256 point cache is lit
// directly and by the bounces (each with its copies and four blurs), the
// first hits are drawn, the trace runs over the frame's tiles, and the
// screen copy and the grid view draw into the bound target. Each frame
// ends waiting for the GPU.
// Counters: the cache's entries and the frames in which their number
// changed after the third (the cache must stop growing), how often the
// hierarchy and ray grid were built after the first frame (never: the
// layer does not change), and the events the pass effect recorded in the
// last frame.
// The paired benchmark sets the same frame beside a plain GL program
// running the two effects' compiled stages in the same order, on the same
// dispatch and draw sizes, with every buffer, target and framebuffer made
// once (PlainGlRayGrid.h for the grid), turn by turn.
// Figures (llvmpipe, Release, six runs, the machine's load average 24 - 39
// on 15 cores from other builds): the median ratio 0.87 - 1.20, the best
// frames' ratio 1.01 - 1.15 (engine 1.59 - 4.84 s, plain 1.62 - 4.08 s a
// frame, most of it the grid view's 393,216 triangles); both sides record
// 36 events and 393,216 grid-view triangles a frame; the cache makes no
// entry after frame 3 and the structures are built once.
// The final gathering node (grid 32, one light, no bounces, the built-in
// effect with the grid tests' build effect) runs in whole scene frames
// over the same sphere: 181 - 358 ms a frame, its job 184 - 263 ms, no
// cache growth after frame 3, and the scene grid built at every
// execution.
// Its paired benchmark sets the node's job alone (timed inside the scene
// frame) beside a plain GL program running the same passes: the scene
// grid's generation with the build effect (PlainGlRayGrid.h) and the
// built-in effect's techniques in the node's order, with the same dispatch
// and draw sizes, on targets, volumes and buffers made once
// (PlainGlFinalGathering.h). The plain side takes the engine's captured
// triangle records and material table once, as read-only inputs; it does
// not replay the capture draw of the object's render elements itself.
// Both sides build grids of the same list entries (34,742) and write the
// same output buffer (transparent: the node draws nothing into its atlas
// and G-buffer). Figures (llvmpipe, Release, load average 32 - 41 on 15
// cores): median ratio 0.84 - 1.08 over ten runs, the job 140 - 222 ms
// on both sides.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "CacheEntryCount.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/Fields/FieldMeshTestSupport.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/GlobalIllumination/BoundingBoxHierarchy.h"
#include "Fwd/GlobalIllumination/FinalGatheringNode.h"
#include "Fwd/GlobalIllumination/GridBuildTestEffect.h"
#include "Fwd/GlobalIllumination/RayGrid.h"
#include "Fwd/GlobalIllumination/RaytracerNode.h"
#include "Fwd/GlobalIllumination/RaytracerTestEffect.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Fwd/Scene.h"
#include "HeapAccounting.h"
#include "PairedContexts.h"
#include "PairedDeferredFrames.h"
#include "ParticleBenchScenes.h"
#include "PlainGlEffectStages.h"
#include "PlainGlFinalGathering.h"
#include "PlainGlPointBasedGI.h"
#include "PlainGlRayGrid.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/ObjectLayer.h"
#include "Resource/MeshTestHandler.h"
#include "Resource/ObjectNode.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/SceneFrameCamera.h"

namespace {

using namespace Halvenmark;
using Fwd::RaytracerNode;
namespace Testing = Fwd::RaytracerTesting;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr int32_t kBounces = 4;
// The unit sphere both nodes trace: 2 x 100 x 50 = 10,000 triangles.
Fwd::FieldTesting::MeshShape SphereShape()
{
    return Fwd::FieldTesting::SphereShape(1.0f, 100, 50);
}

// The sphere as an object layer: its points as stored, one polygon a
// triangle.
std::unique_ptr<HalvenmarkResource::ObjectLayer> SphereLayer()
{
    const Fwd::FieldTesting::MeshShape sphere = SphereShape();
    auto layer = std::make_unique<HalvenmarkResource::ObjectLayer>();
    for (const Core::Vector3& p : sphere.positions)
    {
        HalvenmarkResource::RetainedVertex v;
        v.position[0] = p.x;
        v.position[1] = p.y;
        v.position[2] = p.z;
        layer->m_retainedVertices.push_back(v);
    }
    layer->m_vertexCount = int32_t(layer->m_retainedVertices.size());
    const std::vector<int32_t> counts(sphere.triangles.size() / 3, 3);
    const std::vector<int32_t> corners(sphere.triangles.begin(), sphere.triangles.end());
    layer->m_retainedVertexIndices = std::make_unique<HalvenmarkResource::RetainedVertexIndices>();
    (void)layer->m_retainedVertexIndices->Assign(counts, corners);
    layer->m_boundsMin = Core::Vector3(-1.0f, -1.0f, -1.0f);
    layer->m_boundsMax = Core::Vector3(1.0f, 1.0f, 1.0f);
    return layer;
}

// An object node whose active layer is the one it is given, as a loaded
// object's node answers its current layer.
class LayerObjectNode : public HalvenmarkResource::ObjectNode
{
public:
    HalvenmarkResource::ObjectLayer* GetActiveLayer() const override { return m_layer; }
    HalvenmarkResource::ObjectLayer* m_layer = nullptr;
};

Core::Ref<Fwd::BaseShader> CompiledEffect(const char* name, const std::string& text)
{
    auto effect = Core::MakeRefAdopted(new Fwd::BaseShader());
    Fwd::ShaderInclude includes;
    if (!effect->CreateFromMemory(name, text.c_str(), text.size(), &includes, nullptr, 0))
        return nullptr;
    return effect;
}

struct RaytracerScene
{
    std::unique_ptr<HalvenmarkResource::ObjectLayer> layer = SphereLayer();
    LayerObjectNode object;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    Core::Ref<Fwd::BaseShader> gridEffect, passEffect;
    Core::Ref<D3D11::StructuredBuffer> record = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    Core::Ref<D3D11::StructuredBuffer> staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    D3D11::RenderTargetLease screen;
    D3D11::RenderDevice* device = nullptr;
    RaytracerNode node;

    RaytracerScene() = default;
    RaytracerScene(const RaytracerScene&) = delete;
    RaytracerScene& operator=(const RaytracerScene&) = delete;
    ~RaytracerScene()
    {
        manager.ResetFrame();
        node.m_objectsInput.ClearNodes();
        Fwd::BaseGeometry::UnbindAll();
    }

    const char* Create(D3D11::RenderDevice& renderDevice)
    {
        device = &renderDevice;
        ctx.m_renderManager = &manager;
        object.m_layer = layer.get();
        gridEffect = CompiledEffect("GridBuildTestEffect", Testing::kGridBuildTestEffect);
        passEffect = CompiledEffect("RaytracerTestEffect", Testing::RaytracerEffectWithout({}));
        if (!gridEffect || !passEffect)
            return "an effect did not compile";
        if (!record->Create(Testing::kRecordWords, 4, false, true, nullptr) || !staging->CreateStaging(1, 4))
            return "no record buffer";
        passEffect->SetWritable("RWRECORDBUFFER", record.Get());
        passEffect->SetUIntParam("TESTFRAMEWIDTH", kWidth);
        screen = renderDevice.m_renderTargetCache->LeaseRenderTarget(kWidth, kHeight,
                                                                     Platform::Gpu::Format::R32G32B32A32_Float, 1);
        if (!screen)
            return "no screen target";
        node.m_shader = passEffect.Get();
        node.m_gridShader = gridEffect.Get();
        node.m_numBounces = kBounces;
        node.m_objectsInput.AddNode(&object);
        return nullptr;
    }

    // The frame as the player runs it: the submission, then pass 1's
    // queued job with the screen bound.
    void Frame(Platform::Gpu::DeviceContext*)
    {
        record->ClearUAVUint(0);
        device->SetViewport(0, 0, kWidth, kHeight);
        Fwd::RenderPass* pass = manager.GetOrCreateRenderPass(RaytracerNode::kTransparentPassId);
        node.SubmitRenderJobs(ctx, &manager);
        D3D11::RenderTarget* target = screen.Get();
        if (device->m_renderTargetStack.Push(&target, 1, nullptr, false))
        {
            (void)device->m_renderTargetStack.Apply();
            for (int32_t i = 0; i < pass->m_preJobs.GetCount(); ++i)
                pass->m_preJobs[i]->Execute(ctx, &manager);
            (void)device->m_renderTargetStack.Pop();
        }
        manager.ResetFrame();
        Bench::WaitForGpu(record->m_buffer.Get(), staging->m_buffer.Get());
    }

    // The record's leading words: the events, the trace's groups across
    // and down, and the triangles the grid view drew.
    std::vector<uint32_t> RecordedWords()
    {
        std::vector<uint32_t> words(Testing::kFirstEventWord, 0);
        (void)record->ReadDebugCopy([&](const void* data) { std::memcpy(words.data(), data, words.size() * 4); });
        return words;
    }
};

// The scene made on the shared device and handed to `body`, or the
// benchmark skipped with the reason it could not be made.
template <typename Scene = RaytracerScene, typename Body>
void WithScene(benchmark::State& state, Body&& body)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    Scene scene;
    if (const char* error = scene.Create(*setup.renderDevice))
        return state.SkipWithError(error);
    body(setup, scene);
}

void ReportStructureBuilds(benchmark::State& state, RaytracerScene& scene, uint32_t buildsBefore)
{
    state.counters["structure_builds_after_frame_1"] = double(scene.node.m_structureBuilds - buildsBefore);
    state.counters["structure_builds_total"] = double(scene.node.m_structureBuilds);
    state.counters["triangles"] = double(scene.node.GetRayGrid() ? scene.node.GetRayGrid()->m_numTriangles : 0);
    const std::vector<uint32_t> words = scene.RecordedWords();
    state.counters["engine_events"] = double(words[Testing::kEventCountWord]);
    state.counters["engine_grid_view_triangles"] = double(words[Testing::kGridTrianglesWord]);
}

void BM_RaytracerFrame(benchmark::State& state)
{
    WithScene(state, [&](Bench::RenderDeviceSetup& setup, RaytracerScene& scene) {
        // The first frame builds the structures; RunSteadyFrames warms
        // with two more before it measures.
        scene.Frame(setup.context.Get());
        const uint32_t buildsBefore = scene.node.m_structureBuilds;
        Bench::RunSteadyFrames(state, setup, scene);
        ReportStructureBuilds(state, scene, buildsBefore);
    });
}
BENCHMARK(BM_RaytracerFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// ---- The plain program ------------------------------------------------------

// The raytracer's frame made by hand: the grid's generation, then the pass
// effect's techniques in the node's order on targets and buffers of the
// same sizes and formats, made once.
class PlainRaytracer
{
public:
    using Stage = Platform::Effects::StageKind;

    PlainRaytracer(const Platform::Effects::CompiledEffect& gridEffect, std::vector<Bench::ConstantBlocks> levels,
                   const std::vector<Fwd::ShaderStructures::RaytracerTriangle>& records, uint32_t listEntries,
                   const Platform::Effects::CompiledEffect& passEffect, Bench::ConstantBlocks constants,
                   uint32_t seed)
        : m_grid(gridEffect, std::move(levels), records, listEntries), m_effect(passEffect),
          m_constants(std::move(constants)), m_bindings(passEffect, m_constants),
          m_triangles(uint32_t(records.size())), m_seed(seed)
    {
        const GLsizei side = GLsizei(RaytracerNode::kCacheSide);
        m_backAccumulation = Texture(side, side, GL_RGBA16F);
        m_frontAccumulation = Texture(side, side, GL_RGBA16F);
        m_lightingFront = Texture(side, side, GL_RGBA16F);
        m_lightingBack = Texture(side, side, GL_RGBA16F);
        m_blurTemporary = Texture(side, side, GL_RGBA16F);
        m_atlas = Texture(side, side, GL_RGBA32F);
        m_firstHit = Texture(GLsizei(kWidth), GLsizei(kHeight), GL_RGBA32F);
        m_screen = Texture(GLsizei(kWidth), GLsizei(kHeight), GL_RGBA32F);
        glCreateRenderbuffers(1, &m_depth);
        glNamedRenderbufferStorage(m_depth, GL_DEPTH24_STENCIL8, GLsizei(kWidth), GLsizei(kHeight));
        m_atlasTarget = Bench::ColourFramebuffer({m_atlas});
        m_lightingTarget = Bench::ColourFramebuffer({m_lightingFront, m_lightingBack});
        m_accumulationTarget = Bench::ColourFramebuffer({m_frontAccumulation, m_backAccumulation});
        m_blurTarget = Bench::ColourFramebuffer({m_blurTemporary});
        m_frontTarget = Bench::ColourFramebuffer({m_lightingFront});
        m_backTarget = Bench::ColourFramebuffer({m_lightingBack});
        m_firstHitTarget = Bench::ColourFramebuffer({m_firstHit});
        glNamedFramebufferRenderbuffer(m_firstHitTarget, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depth);
        m_screenTarget = Bench::ColourFramebuffer({m_screen});
        for (GLuint& points : m_points)
            points = Bench::StorageBuffer(GLsizeiptr(RaytracerNode::kCachePoints) * RaytracerNode::kPointBytes);
        m_accumulation = Bench::StorageBuffer(GLsizeiptr(kWidth) * kHeight * RaytracerNode::kAccumulationBytes);
        m_record = Bench::StorageBuffer(GLsizeiptr(Testing::kRecordWords) * 4);
        m_spare = Bench::StorageBuffer(64);
        m_objects["RWRECORDBUFFER"] = m_record;
        glCreateVertexArrays(1, &m_noStreams);
    }
    ~PlainRaytracer()
    {
        for (auto& [name, pass] : m_passes)
            glDeleteProgram(pass.program);
        const GLuint textures[] = {m_backAccumulation, m_frontAccumulation, m_lightingFront, m_lightingBack,
                                   m_blurTemporary,    m_atlas,             m_firstHit,      m_screen};
        glDeleteTextures(GLsizei(std::size(textures)), textures);
        glDeleteRenderbuffers(1, &m_depth);
        const GLuint framebuffers[] = {m_atlasTarget, m_lightingTarget, m_accumulationTarget, m_blurTarget,
                                       m_frontTarget, m_backTarget,     m_firstHitTarget,     m_screenTarget};
        glDeleteFramebuffers(GLsizei(std::size(framebuffers)), framebuffers);
        glDeleteBuffers(2, m_points);
        for (GLuint buffer : {m_accumulation, m_record, m_spare, m_quadVertices})
            glDeleteBuffers(1, &buffer);
        glDeleteVertexArrays(1, &m_noStreams);
        glDeleteVertexArrays(1, &m_quad);
    }
    PlainRaytracer(const PlainRaytracer&) = delete;
    PlainRaytracer& operator=(const PlainRaytracer&) = delete;

    bool Create()
    {
        if (!m_grid.Create())
            return false;
        for (const char* technique : {"DirectIlluminatePointCache", "BounceIlluminatePointCache", "RaytraceGBuffer"})
            if (!Link(technique, {Stage::Compute}))
                return false;
        for (const char* technique : {"RenderTrianglePointPositions", "CopyBufferToTexture", "CopyCompositedLighting",
                                      "SeparableBlurX", "SeparableBlurY", "RenderTriangles", "CopyToScreen",
                                      "VisualiseGrid"})
            if (!Link(technique, {Stage::Vertex, Stage::Pixel}))
                return false;
        const Pass* copy = Find("CopyToScreen");
        m_quad = Bench::FullScreenQuadArray(m_quadVertices, copy ? copy->position : 0);
        return true;
    }

    void Frame()
    {
        const uint32_t zero = 0;
        const float cleared[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // 1. The grid.
        m_grid.Frame();
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        // 2. - 4. The seed.
        m_seed = RaytracerNode::NextSeed(m_seed);
        Bench::PatchWord(m_constants, m_effect, "BASERANDOMSEED", m_seed % RaytracerNode::kSeedModulus);
        m_bindings.Upload(m_constants);
        glClearNamedBufferData(m_record, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        // 5. - 6. The cache's targets and the atlas.
        for (GLuint texture : {m_backAccumulation, m_frontAccumulation, m_atlas})
            glClearTexImage(texture, 0, GL_RGBA, GL_FLOAT, cleared);
        Draw("RenderTrianglePointPositions", m_atlasTarget, RaytracerNode::kCacheSide, RaytracerNode::kCacheSide,
             m_noStreams, 3 * m_triangles);
        m_objects["ATLASBUFFER"] = m_atlas;
        // 7. - 9. Direct light and its copies.
        uint32_t current = 0;
        m_objects["RWPOINTILLUMINATIONBUFFER"] = m_points[current];
        Dispatch("DirectIlluminatePointCache", RaytracerNode::kCacheGroups, RaytracerNode::kCacheGroups);
        m_objects["POINTILLUMINATIONBUFFER"] = m_points[current];
        Copies();
        // 10. The bounces.
        for (int32_t i = 0; i < kBounces; ++i)
        {
            m_objects["POINTILLUMINATIONBUFFER"] = m_points[current];
            m_objects["RWPOINTILLUMINATIONBUFFER"] = m_points[current ^ 1u];
            Bench::PatchWord(m_constants, m_effect, "BOUNCEINDEX", uint32_t(i + 1));
            m_bindings.Upload(m_constants);
            Dispatch("BounceIlluminatePointCache", RaytracerNode::kCacheGroups, RaytracerNode::kCacheGroups);
            current ^= 1u;
            m_objects["POINTILLUMINATIONBUFFER"] = m_points[current];
            Copies();
            for (const auto& [side, target] : {std::pair{m_lightingFront, m_frontTarget},
                                               std::pair{m_lightingBack, m_backTarget}})
            {
                m_objects["BLURSOURCEBUFFER"] = side;
                Quad("SeparableBlurX", m_blurTarget, RaytracerNode::kCacheSide, RaytracerNode::kCacheSide);
                m_objects["BLURSOURCEBUFFER"] = m_blurTemporary;
                Quad("SeparableBlurY", target, RaytracerNode::kCacheSide, RaytracerNode::kCacheSide);
            }
        }
        m_objects["FRONTILLUMINATIONBUFFER"] = m_frontAccumulation;
        m_objects["BACKILLUMINATIONBUFFER"] = m_backAccumulation;
        // 13. The first hits.
        float noTriangle = 0.0f;
        std::memcpy(&noTriangle, &RaytracerNode::kNoTriangle, 4);
        const float farAway[4] = {RaytracerNode::kFarDistance, noTriangle, 0.0f, 0.0f};
        glClearNamedFramebufferfv(m_firstHitTarget, GL_COLOR, 0, farAway);
        glClearNamedFramebufferfi(m_firstHitTarget, GL_DEPTH_STENCIL, 0, 1.0f, 0);
        Draw("RenderTriangles", m_firstHitTarget, kWidth, kHeight, m_noStreams, 3 * m_triangles);
        m_objects["FIRSTHITBUFFER"] = m_firstHit;
        // 14. The trace.
        m_objects["RWOUTPUTBUFFER"] = m_accumulation;
        Dispatch("RaytraceGBuffer", RaytracerNode::TraceGroups(kWidth), RaytracerNode::TraceGroups(kHeight));
        m_objects["OUTPUTBUFFER"] = m_accumulation;
        // 15. - 16. Into the screen.
        Quad("CopyToScreen", m_screenTarget, kWidth, kHeight);
        Draw("VisualiseGrid", m_screenTarget, kWidth, kHeight, m_noStreams, 3 * RaytracerNode::kGridViewPrimitives);
    }

    // The record's leading words of the frame, read back once the GPU's
    // work queued before is done: a read of a buffer that only shaders
    // wrote does not wait for the rasteriser by itself.
    std::vector<uint32_t> Finish() const
    {
        glFinish();
        std::vector<uint32_t> words(Testing::kFirstEventWord, 0);
        glGetNamedBufferSubData(m_record, 0, GLsizeiptr(words.size() * 4), words.data());
        return words;
    }

private:
    struct Pass
    {
        GLuint program = 0;
        GLuint position = 0;
        Bench::EffectStages stages;
    };

    bool Link(const char* technique, std::initializer_list<Stage> kinds)
    {
        // A technique the effect lacks skips its pass, as in the node.
        if (m_effect.FindTechnique(technique) < 0)
            return true;
        Pass& pass = m_passes[technique];
        pass.program = Bench::LinkedTechnique(m_effect, technique, kinds, pass.stages, pass.position);
        return pass.program != 0;
    }

    static GLuint Texture(GLsizei width, GLsizei height, GLenum format)
    {
        return Bench::NearestTexture2D(format, width, height);
    }

    const Pass* Find(const char* technique) const
    {
        const auto found = m_passes.find(technique);
        return found != m_passes.end() ? &found->second : nullptr;
    }
    void Use(const Pass& pass) { Bench::UseEffectStages(m_bindings, pass.program, pass.stages, m_objects, m_spare); }

    void Dispatch(const char* technique, uint32_t gx, uint32_t gy)
    {
        const Pass* pass = Find(technique);
        if (!pass)
            return;
        Use(*pass);
        glDispatchCompute(gx, gy, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    void Draw(const char* technique, GLuint framebuffer, uint32_t width, uint32_t height, GLuint vertexArray,
              uint32_t vertices)
    {
        const Pass* pass = Find(technique);
        if (!pass)
            return;
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, GLsizei(width), GLsizei(height));
        glBindVertexArray(vertexArray);
        Use(*pass);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices));
        // The pass effect writes its record from the pixel stage: ordered
        // before what follows, as the engine orders a draw's storage
        // writes.
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    void Quad(const char* technique, GLuint framebuffer, uint32_t width, uint32_t height)
    {
        Draw(technique, framebuffer, width, height, m_quad, 6);
    }

    // 8. - 9. The latest lighting, then its composite into the
    // accumulation.
    void Copies()
    {
        Quad("CopyBufferToTexture", m_lightingTarget, RaytracerNode::kCacheSide, RaytracerNode::kCacheSide);
        Quad("CopyCompositedLighting", m_accumulationTarget, RaytracerNode::kCacheSide, RaytracerNode::kCacheSide);
    }

    Bench::PlainRayGrid m_grid;
    const Platform::Effects::CompiledEffect& m_effect;
    Bench::ConstantBlocks m_constants;
    Bench::PlainEffectBindings m_bindings;
    uint32_t m_triangles = 0;
    uint32_t m_seed = 1;
    std::map<std::string, Pass> m_passes;
    // What the passes read and write, by semantic, as the node binds it.
    std::map<std::string, GLuint> m_objects;
    GLuint m_backAccumulation = 0, m_frontAccumulation = 0, m_lightingFront = 0, m_lightingBack = 0,
           m_blurTemporary = 0, m_atlas = 0, m_firstHit = 0, m_screen = 0, m_depth = 0;
    GLuint m_atlasTarget = 0, m_lightingTarget = 0, m_accumulationTarget = 0, m_blurTarget = 0, m_frontTarget = 0,
           m_backTarget = 0, m_firstHitTarget = 0, m_screenTarget = 0;
    GLuint m_points[2] = {0, 0};
    GLuint m_accumulation = 0, m_record = 0, m_spare = 0, m_quadVertices = 0;
    GLuint m_noStreams = 0, m_quad = 0;
};

// What the plain program takes of the engine's scene after its warm
// frames: the grid's triangle records and list room, both effects'
// constants as the node left them, and the seed it reached.
struct PlainRaytracerInputs
{
    const Platform::Effects::CompiledEffect* gridEffect = nullptr;
    const Platform::Effects::CompiledEffect* passEffect = nullptr;
    std::vector<Bench::ConstantBlocks> levels;
    std::vector<Fwd::ShaderStructures::RaytracerTriangle> records;
    uint32_t listEntries = 0;
    Bench::ConstantBlocks constants;
    uint32_t seed = 1;

    std::unique_ptr<PlainRaytracer> Make() const
    {
        return std::make_unique<PlainRaytracer>(*gridEffect, levels, records, listEntries, *passEffect, constants,
                                                seed);
    }
};

// Three engine frames, then what the plain program needs; false without a
// grid.
bool WarmAndTakeInputs(Bench::RenderDeviceSetup& setup, RaytracerScene& scene, PlainRaytracerInputs& in)
{
    for (int frame = 0; frame < 3; ++frame)
        scene.Frame(setup.context.Get());
    Fwd::RayGrid* grid = scene.node.GetRayGrid();
    if (!grid)
        return false;
    in.records.resize(grid->m_numTriangles);
    for (uint32_t t = 0; t < grid->m_numTriangles; ++t)
        in.records[t] = grid->MakeTriangleRecord(t, Fwd::RaytracerTriangleSet::kNoLeaf);
    in.listEntries = grid->GetCellIndexCapacity();
    in.levels = Bench::SnapshotLevelConstants(*scene.gridEffect);
    in.constants = Bench::SnapshotBlocks(*scene.passEffect);
    in.gridEffect = &scene.gridEffect->GetEffect()->GetEffect();
    in.passEffect = &scene.passEffect->GetEffect()->GetEffect();
    in.seed = scene.node.m_randomSeed;
    return true;
}

void ReportPlainWords(benchmark::State& state, const std::vector<uint32_t>& words)
{
    if (words.size() < Testing::kFirstEventWord)
        return;
    state.counters["plain_events"] = double(words[Testing::kEventCountWord]);
    state.counters["plain_grid_view_triangles"] = double(words[Testing::kGridTrianglesWord]);
}

// The plain program's frames alone, in a context of its own.
void BM_PlainRaytracerFrame(benchmark::State& state)
{
    WithScene(state, [&](Bench::RenderDeviceSetup& setup, RaytracerScene& scene) {
        PlainRaytracerInputs in;
        if (!WarmAndTakeInputs(setup, scene, in))
            return state.SkipWithError("no ray grid");
        Bench::DirectContext direct;
        if (!direct.Open())
            return state.SkipWithError("no GL context");
        std::vector<uint32_t> words;
        {
            direct.MakeOwnCurrent();
            std::unique_ptr<PlainRaytracer> plain = in.Make();
            if (plain->Create())
            {
                plain->Frame();
                (void)plain->Finish();
                for (auto _ : state)
                {
                    plain->Frame();
                    words = plain->Finish();
                }
            }
            else
                state.SkipWithError("a pass did not link");
        }
        direct.MakeEngineCurrent();
        ReportPlainWords(state, words);
    });
}
BENCHMARK(BM_PlainRaytracerFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The engine's frame and the plain program's taking turns within each
// iteration, each in its own context; the counters add the entries the
// engine's cache made across the turns (0: it stopped growing at the
// warm frames), the structure builds in the turns, and each side's
// recorded events of its last frame.
void BM_PairedRaytracerFrame(benchmark::State& state)
{
    WithScene(state, [&](Bench::RenderDeviceSetup& setup, RaytracerScene& scene) {
        PlainRaytracerInputs in;
        if (!WarmAndTakeInputs(setup, scene, in))
            return state.SkipWithError("no ray grid");
        const uint32_t buildsBefore = scene.node.m_structureBuilds;
        Bench::DirectContext direct;
        if (!direct.Open())
            return state.SkipWithError("no GL context");
        std::vector<double> ours, peers;
        std::vector<uint32_t> plainWords;
        double entriesMade = 0.0;
        {
            direct.MakeOwnCurrent();
            std::unique_ptr<PlainRaytracer> plain = in.Make();
            if (!plain->Create())
            {
                plain.reset();
                direct.MakeEngineCurrent();
                return state.SkipWithError("a pass did not link");
            }
            plain->Frame();
            (void)plain->Finish();
            entriesMade = Bench::PairedContextTurnsCountingEntries(
                state, ours, peers, direct, [] { return Bench::CurrentCacheEntries(); },
                [&] { scene.Frame(setup.context.Get()); },
                [&] {
                    plain->Frame();
                    plainWords = plain->Finish();
                });
        }
        direct.MakeEngineCurrent();
        if (ours.empty())
            return;
        ReportPairedRatios(state, ours, peers);
        state.counters["cache_entries_made_after_frame_3"] = entriesMade;
        ReportStructureBuilds(state, scene, buildsBefore);
        ReportPlainWords(state, plainWords);
    });
}
BENCHMARK(BM_PairedRaytracerFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// ---- Final gathering ---------------------------------------------------------

// The fixed camera over a 640 x 360 frame.
class WideCamera : public Fwd::Test::FixedCamera
{
public:
    void SetUpViews(Scenegraph::RenderContext& sceneCtx) override
    {
        FixedCamera::SetUpViews(sceneCtx);
        static_cast<Fwd::RenderContext&>(sceneCtx).m_cameraViewSet.m_viewports[0] = {
            0.0f, 0.0f, float(kWidth), float(kHeight), 0.0f, 1.0f};
    }
};

// The node with its job's own time kept: the GPU's work queued before the
// job is waited for first, and the job's after it, so the seconds are the
// node's passes alone within the scene frame.
class TimedFinalGatheringNode : public Fwd::FinalGatheringNode
{
public:
    void Execute(Fwd::RenderContext& ctx, Fwd::RenderManager* renderManager) override
    {
        glFinish();
        m_jobSeconds.push_back(Bench::TimedSeconds([&] {
            FinalGatheringNode::Execute(ctx, renderManager);
            glFinish();
        }));
    }
    std::vector<double> m_jobSeconds;
};

// A scene of the camera, the sphere's object node, one light and the final
// gathering node with the built-in effect and the grid tests' build
// effect at grid 32: each frame is a whole scene frame, in which the node's
// job runs before the transparent pass.
struct FinalGatheringScene
{
    Core::Ref<HalvenmarkResource::Test::MeshTestHandler> handler =
        Core::MakeRefAdopted(new HalvenmarkResource::Test::MeshTestHandler);
    Fwd::FieldTesting::MeshObject sphere{*handler, SphereShape(), Core::Vector4(0.8f, 0.6f, 0.4f, 1.0f)};
    WideCamera camera;
    Fwd::ObjectNode object;
    Fwd::LightNode light;
    TimedFinalGatheringNode node;
    Core::Ref<Fwd::BaseShader> gridEffect;
    Core::Ref<D3D11::StructuredBuffer> staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    std::unique_ptr<Fwd::Scene> scene;
    D3D11::RenderDevice* device = nullptr;
    uint32_t executions = 0;

    FinalGatheringScene() = default;
    FinalGatheringScene(const FinalGatheringScene&) = delete;
    FinalGatheringScene& operator=(const FinalGatheringScene&) = delete;
    ~FinalGatheringScene()
    {
        if (scene)
            scene->m_root.ClearChildren();
        scene.reset();
        node.m_objectsInput.ClearNodes();
        node.m_lightsInput.ClearNodes();
        node.m_sceneGrid.ReleaseBuild();
        Fwd::BaseGeometry::UnbindAll();
    }

    const char* Create(D3D11::RenderDevice& renderDevice)
    {
        device = &renderDevice;
        gridEffect = CompiledEffect("GridBuildTestEffect", Testing::kGridBuildTestEffect);
        if (!gridEffect || !staging->CreateStaging(1, 4))
            return "the grid effect did not compile";
        if (!sphere.valid)
            return "the sphere's polygons were not taken";
        object.m_endTime = Scenegraph::Testing::kLongTime;
        object.SetObject(&sphere.slot);
        object.SetLayerIndex(1);
        light.m_endTime = Scenegraph::Testing::kLongTime;
        node.m_endTime = Scenegraph::Testing::kLongTime;
        node.m_gridShader = gridEffect.Get();
        node.m_gridResolution = 32;
        node.m_objectsInput.AddNode(&object);
        node.m_lightsInput.AddNode(&light);
        scene = std::make_unique<Fwd::Scene>();
        scene->m_root.SetEndTime(Scenegraph::Testing::kLongTime);
        for (Scenegraph::BaseNode* child : std::initializer_list<Scenegraph::BaseNode*>{&camera, &object, &light, &node})
            scene->m_root.AddChild(child);
        scene->RebuildTransformPaths();
        return nullptr;
    }

    void Frame(Platform::Gpu::DeviceContext*)
    {
        const uint32_t seed = node.m_randomSeed;
        D3D11::RenderTargetCache& targets = *device->m_renderTargetCache;
        D3D11::RenderTargetLease frame =
            targets.LeaseRenderTarget(kWidth, kHeight, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
        D3D11::RenderTarget* bound = frame.Get();
        if (!bound || !device->m_renderTargetStack.Push(&bound, 1, nullptr, false))
            return;
        Fwd::RenderContext ctx;
        ctx.m_outputWidth = kWidth;
        ctx.m_outputHeight = kHeight;
        ctx.m_time = 1.0f;
        scene->RenderScene(ctx, false);
        scene->EndFrame(ctx);
        (void)device->m_renderTargetStack.Pop();
        if (node.m_randomSeed != seed)
            ++executions;
        if (node.m_outputBuffer)
            Bench::WaitForGpu(node.m_outputBuffer->m_buffer.Get(), staging->m_buffer.Get());
    }
};

// The node's frames alone. Every execution gathers the linked objects and
// builds the scene grid anew, as the node's steps ask, so the builds after
// the first frame equal its executions there, though the layer never
// changes. The frame is a whole scene frame: the renderer's own passes over
// the sphere are in its time; node_job_ms_median is the node's job alone.
// The plain and paired cases below set the node's job beside a plain
// program of the same passes.
void BM_FinalGatheringFrame(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    FinalGatheringScene scene;
    if (const char* error = scene.Create(*setup.renderDevice))
        return state.SkipWithError(error);
    scene.Frame(setup.context.Get());
    const uint32_t executionsBefore = scene.executions;
    Bench::RunSteadyFrames(state, setup, scene);
    state.counters["scene_grid_builds_after_frame_1"] = double(scene.executions - executionsBefore);
    state.counters["output_buffer_pixels"] =
        double(scene.node.m_outputBuffer ? scene.node.m_outputBuffer->m_elementCount : 0);
    state.counters["grid_triangles"] = double(scene.node.m_sceneGrid.m_numTriangles);
    if (!scene.node.m_jobSeconds.empty())
        state.counters["node_job_ms_median"] = MedianOfFrames(scene.node.m_jobSeconds) * 1000.0;
    state.counters["grid_size"] = double(scene.node.m_sceneGrid.m_gridSize);
}
BENCHMARK(BM_FinalGatheringFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// What the plain job takes of the engine's scene once, after its warm
// frames, as read-only inputs: the triangle records the scene grid's
// capture made of the sphere (the plain job builds its own grid from them
// every frame, as the node does), the material table, both effects'
// constants as the node left them with the area lights it wrote, the lit
// targets' and the frame's sizes and the seed it reached. False without a
// grid or an output.
bool TakeFinalGatheringInputs(FinalGatheringScene& scene, Bench::PlainFinalGatheringInputs& in)
{
    using Node = Fwd::FinalGatheringNode;
    Node& node = scene.node;
    Fwd::SceneGrid& grid = node.m_sceneGrid;
    D3D11::StructuredBuffer* triangles = grid.m_triangleBuffer.Get();
    if (!node.m_shader || !triangles || grid.m_numTriangles == 0 || !node.m_outputBuffer)
        return false;
    in.records.resize(grid.m_numTriangles);
    const size_t bytes = in.records.size() * sizeof(in.records[0]);
    if (!triangles->ReadDebugCopy([&](const void* data) { std::memcpy(in.records.data(), data, bytes); }))
        return false;
    in.listEntries = Fwd::SceneGrid::kCellIndexEntries;
    in.gridLevels = Bench::SnapshotLevelConstants(*scene.gridEffect);
    in.gridEffect = &scene.gridEffect->GetEffect()->GetEffect();
    in.effect = &node.m_shader->GetEffect()->GetEffect();
    in.constants = Bench::SnapshotBlocks(*node.m_shader);
    // The node writes the area lights into a buffer of its own, bound in
    // place of the effect's block.
    const int lights = in.effect->FindConstantBuffer("AreaLightConstantBuffer");
    if (lights >= 0)
    {
        std::vector<uint8_t>& block = in.constants[size_t(lights)];
        std::memcpy(block.data(), &node.m_areaLights, std::min(block.size(), sizeof(node.m_areaLights)));
    }
    in.seed = node.m_randomSeed;
    in.atlasWidth = Node::AtlasSide(grid.m_atlasWidth);
    in.atlasHeight = Node::AtlasSide(grid.m_atlasHeight);
    in.width = kWidth;
    in.height = kHeight;
    Fwd::RenderManager* manager = scene.scene->GetRenderManager();
    in.materials = manager ? Bench::GlNameOfBuffer(manager->m_materialBuffer ? manager->m_materialBuffer->m_buffer.Get()
                                                                             : nullptr)
                           : 0;
    const Fwd::RenderLayer* layer =
        manager && manager->m_renderLayers.GetCount() > 0 ? manager->m_renderLayers[0] : nullptr;
    const D3D11::RenderTarget* screen = layer ? layer->GetCompositionBuffer() : nullptr;
    in.screenFormat = screen && screen->m_desc.format == Platform::Gpu::Format::R8G8B8A8_Unorm ? GL_RGBA8
                      : screen && screen->m_desc.format == Platform::Gpu::Format::R32G32B32A32_Float
                          ? GL_RGBA32F
                          : GL_RGBA16F;
    return true;
}

// The engine's output buffer, one float4 a pixel.
std::vector<float> EngineOutput(Fwd::FinalGatheringNode& node)
{
    std::vector<float> values(size_t(node.m_outputBuffer->m_elementCount) * 4, 0.0f);
    (void)node.m_outputBuffer->ReadDebugCopy(
        [&](const void* data) { std::memcpy(values.data(), data, values.size() * sizeof(float)); });
    return values;
}

// Every list entry of the engine's last scene grid: its cells' counters
// summed.
uint64_t EngineGridEntries(Fwd::SceneGrid& grid)
{
    D3D11::StructuredBuffer* counters = grid.m_cellOccupyCountBuffer.Get();
    uint64_t sum = 0;
    if (counters)
        (void)counters->ReadDebugCopy([&](const void* data) {
            const auto* words = static_cast<const uint32_t*>(data);
            for (uint32_t c = 0; c < counters->m_elementCount; ++c)
                sum += words[c];
        });
    return sum;
}

// The plain job and the engine's, both over the same history, one frame
// each from the same seed: how many of the output's words differ (0 when
// both sides wrote the same), how many the engine wrote nonzero, and each
// side's grid list entries (the same grid built from the same triangles).
void CompareOutputs(benchmark::State& state, Bench::RenderDeviceSetup& setup, FinalGatheringScene& scene,
                    Bench::PlainFinalGathering& plain, const Bench::DirectContext& direct)
{
    direct.MakeEngineCurrent();
    scene.Frame(setup.context.Get());
    const std::vector<float> ours = EngineOutput(scene.node);
    state.counters["engine_grid_entries"] = double(EngineGridEntries(scene.node.m_sceneGrid));
    direct.MakeOwnCurrent();
    plain.Frame();
    plain.Finish();
    const std::vector<float> peers = plain.Output();
    state.counters["plain_grid_entries"] = double(plain.GridEntries());
    double differing = double(std::max(ours.size(), peers.size()) - std::min(ours.size(), peers.size()));
    double nonzero = 0.0;
    for (size_t i = 0; i < std::min(ours.size(), peers.size()); ++i)
    {
        differing += std::memcmp(&ours[i], &peers[i], sizeof(float)) != 0 ? 1.0 : 0.0;
        nonzero += ours[i] != 0.0f ? 1.0 : 0.0;
    }
    state.counters["output_words_differing"] = differing;
    state.counters["output_words_nonzero"] = nonzero;
}

// Warm engine frames, then the plain job made in its own context with one
// warm frame of its own and the engine one more, so both hold a history of
// the same seed; `body` runs with the direct context current.
template <typename Body>
void WithFinalGatheringPair(benchmark::State& state, Body&& body)
{
    WithScene<FinalGatheringScene>(state, [&](Bench::RenderDeviceSetup& setup, FinalGatheringScene& scene) {
        for (int frame = 0; frame < 3; ++frame)
            scene.Frame(setup.context.Get());
        Bench::PlainFinalGatheringInputs in;
        if (!TakeFinalGatheringInputs(scene, in))
            return state.SkipWithError("no scene grid");
        Bench::DirectContext direct;
        if (!direct.Open())
            return state.SkipWithError("no GL context");
        {
            direct.MakeOwnCurrent();
            Bench::PlainFinalGathering plain(in);
            if (plain.Create())
            {
                plain.Frame();
                plain.Finish();
                direct.MakeEngineCurrent();
                scene.Frame(setup.context.Get());
                CompareOutputs(state, setup, scene, plain, direct);
                body(setup, scene, plain, direct);
            }
            else
                state.SkipWithError("a pass did not link");
            direct.MakeOwnCurrent();
        }
        direct.MakeEngineCurrent();
        state.counters["grid_triangles"] = double(scene.node.m_sceneGrid.m_numTriangles);
        state.counters["atlas_texels"] = double(in.atlasWidth) * in.atlasHeight;
    });
}

// The plain job alone, in its own context.
void BM_PlainFinalGatheringJob(benchmark::State& state)
{
    WithFinalGatheringPair(state, [&](Bench::RenderDeviceSetup&, FinalGatheringScene&,
                                      Bench::PlainFinalGathering& plain, const Bench::DirectContext& direct) {
        direct.MakeOwnCurrent();
        for (auto _ : state)
        {
            plain.Frame();
            plain.Finish();
        }
    });
}
BENCHMARK(BM_PlainFinalGatheringJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The node's job (timed inside its scene frame, with the GPU's earlier
// work waited for first) and the plain job taking turns, each in its own
// context. The counters add the entries the engine's cache made across
// the turns and whether both sides wrote the same output.
void BM_PairedFinalGatheringJob(benchmark::State& state)
{
    WithFinalGatheringPair(state, [&](Bench::RenderDeviceSetup& setup, FinalGatheringScene& scene,
                                      Bench::PlainFinalGathering& plain, const Bench::DirectContext& direct) {
        std::vector<double> ours, peers;
        direct.MakeEngineCurrent();
        const double entriesMade = Bench::PairedTimedTurnsCountingEntries(
            state, ours, peers, direct, [] { return Bench::CurrentCacheEntries(); },
            [&] {
                scene.Frame(setup.context.Get());
                return scene.node.m_jobSeconds.back();
            },
            [&] {
                glFinish();
                return Bench::TimedSeconds([&] {
                    plain.Frame();
                    plain.Finish();
                });
            });
        state.counters["cache_entries_made_after_frame_3"] = entriesMade;
        if (!ours.empty())
            ReportPairedRatios(state, ours, peers);
    });
}
BENCHMARK(BM_PairedFinalGatheringJob)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace
