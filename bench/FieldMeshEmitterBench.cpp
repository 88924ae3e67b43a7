// One scene frame per iteration with a 3D object emitter below a 128 x 128 x
// 128 field root that clears its grids every frame: the emitter voxelises a
// 1,000-triangle sphere object through its material's voxel pass into a
// 128-cubed volume and writes it into the colour field. Counters: the
// render-target cache's entries made after the third frame (0 when frames
// only reuse volumes), the voxel and distance volumes still lent after a
// frame (0 when every one went back within the call) and the GL objects a
// warm frame makes.
//
// Beside it the plain half renders the same scene without the root and then,
// in its own context, makes the emitter's passes by hand: both grids and a
// 32-bit voxel volume cleared, the sphere's triangles drawn once with three
// viewports (each triangle on the viewport of its dominant axis, a 4-sample
// coverage target, three voxels a pixel written by atomic maximum) and the
// engine's own compiled "EmitMesh3D" pass over every slice of the colour
// field with the constants the engine bound. The paired benchmark runs both
// in turns and reports the ratio itself.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "CacheLocks.h"
#include "DirectGl.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "PlainGlFieldPasses.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fields/FieldMeshTestSupport.h"
#include "Fwd/Fields/FieldMeshEmitterNode.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Resource/MeshTestHandler.h"
#include "TestSupport/SceneFrameCamera.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kMeshBenchGrid = 128;
constexpr uint32_t kMeshBenchFrame = 32;
// 25 x 20 quads: 1,000 triangles.
constexpr uint32_t kSphereSlices = 25;
constexpr uint32_t kSphereStacks = 20;
constexpr float kSphereRadius = 0.6f;
constexpr int32_t kMeshBenchEnd = 100000;

void FinishMeshEngine()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

struct MeshEmitterScene
{
    Core::Ref<HalvenmarkResource::Test::MeshTestHandler> handler =
        Core::MakeRefAdopted(new HalvenmarkResource::Test::MeshTestHandler);
    Fwd::FieldTesting::MeshShape shape =
        Fwd::FieldTesting::SphereShape(kSphereRadius, kSphereSlices, kSphereStacks);
    Fwd::FieldTesting::MeshObject sphere{*handler, shape, Core::Vector4(0.2f, 0.4f, 0.8f, 1.0f)};
    Fwd::Scene scene;
    Fwd::Test::FixedCamera camera{kMeshBenchFrame};
    Fwd::ObjectNode object;
    Fwd::FieldNode root;
    Fwd::FieldMeshEmitterNode emitter;

    MeshEmitterScene()
    {
        object.m_endTime = kMeshBenchEnd;
        object.SetObject(&sphere.slot);
        object.SetLayerIndex(1);
        root.m_gridWidth = root.m_gridHeight = root.m_gridDepth = int32_t(kMeshBenchGrid);
        root.m_clearEveryFrame = 1;
        root.SetEndTime(kMeshBenchEnd);
        emitter.SetEndTime(kMeshBenchEnd);
        emitter.m_amount.m_currentValue = 1.0f;
        emitter.m_objectInput.AddNode(&object);
        root.AddChild(&emitter);
        scene.m_root.SetEndTime(kMeshBenchEnd);
        scene.m_root.AddChild(&camera);
        scene.m_root.AddChild(&object);
        scene.m_root.AddChild(&root);
        scene.RebuildTransformPaths();
    }
    ~MeshEmitterScene()
    {
        scene.m_root.ClearChildren();
        root.ClearChildren();
        root.ResetState();
    }

    // The frame with the root, or (`withRoot` false) the same frame without.
    void Frame(bool withRoot = true)
    {
        root.m_enabled = withRoot ? 1 : 0;
        D3D11::RenderTargetCache* cache = Fwd::RenderCache();
        D3D11::RenderDevice& device = *Bench::SharedRenderDevice().renderDevice;
        D3D11::RenderTarget* frame =
            cache->GetRenderTarget(kMeshBenchFrame, kMeshBenchFrame, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
        if (!frame || !device.m_renderTargetStack.Push(&frame, 1, nullptr, false))
            return;
        Fwd::RenderContext ctx;
        ctx.m_outputWidth = kMeshBenchFrame;
        ctx.m_outputHeight = kMeshBenchFrame;
        ctx.m_time = 1.0f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
        (void)device.m_renderTargetStack.Pop();
        cache->UnlockRenderTarget(frame);
        FinishMeshEngine();
    }
};

int32_t LentVoxelVolumes(const D3D11::RenderTargetCache& cache)
{
    int32_t lent = 0;
    const auto& pool = cache.m_volumeTextures;
    for (int32_t i = 0; i < pool.GetCount(); ++i)
    {
        const auto* volume = static_cast<const D3D11::VolumeTexture*>(pool[i]->resource);
        const auto format = volume->m_desc.format;
        if (pool[i]->IsLocked() &&
            (format == Platform::Gpu::Format::R32_Uint || format == Platform::Gpu::Format::R32_Float))
            ++lent;
    }
    return lent;
}

void BM_FieldMeshEmitterFrame128(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    MeshEmitterScene scene;
    if (!scene.sphere.valid)
        return state.SkipWithError("no sphere object");
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    if (!scene.root.m_colourVolume || scene.emitter.m_emitCount == 0)
        return state.SkipWithError("the emitter did not emit");
    D3D11::RenderTargetCache* cache = Fwd::RenderCache();
    const int32_t targetsBefore = cache->m_renderTargets.GetCount();
    const int32_t volumesBefore = cache->m_volumeTextures.GetCount();
    Platform::Gpu::Device& device = *Bench::SharedRenderDevice().device;
    const uint64_t createdBefore = device.GetCreatedObjectCount();
    int32_t lent = 0;
    for (auto _ : state)
    {
        scene.Frame();
        lent = std::max(lent, LentVoxelVolumes(*cache));
    }
    state.counters["cache_entries_made"] = double(cache->m_renderTargets.GetCount() - targetsBefore +
                                                  cache->m_volumeTextures.GetCount() - volumesBefore);
    state.counters["voxel_volumes_lent"] = double(lent);
    state.counters["gl_objects_per_frame"] =
        double(device.GetCreatedObjectCount() - createdBefore) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * kMeshBenchGrid * kMeshBenchGrid * kMeshBenchGrid);
}

// ---- The plain GL half ---------------------------------------------------------------

// The voxel pass by hand: positions pulled by index, each triangle sent to
// the viewport of its dominant axis, three voxels a covered pixel written.
const char* const kPlainVoxelVertex = R"(#version 450
layout(location = 0) in vec3 position;
out vec3 unitPosition;
void main()
{
    unitPosition = position * 0.5 + 0.5;
    gl_Position = vec4(position, 1.0);
}
)";

const char* const kPlainVoxelGeometry = R"(#version 450
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
in vec3 unitPosition[];
out vec3 voxelUnit;
flat out int voxelAxis;
uniform vec3 resolution;
void main()
{
    vec3 n = abs(cross((unitPosition[1] - unitPosition[0]) * resolution, (unitPosition[2] - unitPosition[0]) * resolution));
    int axis = (n.z >= n.x && n.z >= n.y) ? 2 : ((n.y >= n.x) ? 1 : 0);
    for (int k = 0; k < 3; ++k)
    {
        vec3 u = unitPosition[k];
        vec2 plane = axis == 0 ? u.zy : (axis == 1 ? u.xz : u.xy);
        gl_Position = vec4(plane.x * 2.0 - 1.0, 1.0 - plane.y * 2.0, 0.5, 1.0);
        gl_ViewportIndex = axis;
        voxelUnit = u;
        voxelAxis = axis;
        EmitVertex();
    }
    EndPrimitive();
}
)";

const char* const kPlainVoxelFragment = R"(#version 450
layout(r32ui, binding = 0) uniform uimage3D voxels;
in vec3 voxelUnit;
flat in int voxelAxis;
uniform vec3 resolution;
uniform uint packedColour;
void main()
{
    vec3 voxel = voxelUnit * resolution;
    vec3 along = voxelAxis == 0 ? vec3(1, 0, 0) : (voxelAxis == 1 ? vec3(0, 1, 0) : vec3(0, 0, 1));
    vec3 normal = cross(dFdx(voxel), dFdy(voxel));
    float len = length(normal);
    float slope = len > 1e-6 ? abs(dot(normal, along)) / len : 1.0;
    ivec3 size = ivec3(resolution + 0.5);
    ivec3 column = ivec3(floor(voxel));
    for (int k = -1; k <= 1; ++k)
    {
        ivec3 cell = column + ivec3(along) * k;
        if (any(lessThan(cell, ivec3(0))) || any(greaterThanEqual(cell, size)))
            continue;
        float distance = abs(dot(vec3(cell) + 0.5 - voxel, along)) * slope;
        uint coverage = uint(255.0 * (1.0 - clamp(distance, 0.0, 1.0)) + 0.5);
        if (coverage > 0u)
            imageAtomicMax(voxels, cell, (coverage << 24) | packedColour);
    }
}
)";

GLuint PlainVoxelProgram()
{
    const GLuint program = glCreateProgram();
    for (auto [text, type] : {std::pair{kPlainVoxelVertex, GLenum(GL_VERTEX_SHADER)},
                              std::pair{kPlainVoxelGeometry, GLenum(GL_GEOMETRY_SHADER)},
                              std::pair{kPlainVoxelFragment, GLenum(GL_FRAGMENT_SHADER)}})
    {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    return Bench::LinkOrDelete(program);
}

// A volume with a layered framebuffer on all of it.
struct PlainMeshGrid
{
    GLuint texture = 0, framebuffer = 0;

    void Create(GLenum format, GLsizei side)
    {
        glCreateTextures(GL_TEXTURE_3D, 1, &texture);
        glTextureStorage3D(texture, 1, format, side, side, side);
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
    }
    void Destroy()
    {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
    void Clear() const
    {
        const float zero[4] = {0, 0, 0, 0};
        glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, zero);
    }
};

// The emitter's constants as the engine bound them for its last pass.
struct MeshEmitterConstants
{
    Bench::ConstantBlocks emit;
    const Platform::Effects::CompiledEffect* effect = nullptr;

    bool Take(MeshEmitterScene& scene)
    {
        Fwd::BaseShader* shader = scene.emitter.m_activeShader;
        if (!shader || !shader->GetEffect())
            return false;
        emit = Bench::SnapshotBlocks(*shader);
        effect = &shader->GetEffect()->GetEffect();
        return true;
    }
};

class PlainMeshEmitter
{
public:
    PlainMeshEmitter(const MeshEmitterConstants& constants, const Fwd::FieldTesting::MeshShape& shape)
        : m_constants(constants), m_bindings(*constants.effect, constants.emit), m_shape(shape)
    {
    }
    ~PlainMeshEmitter()
    {
        glDeleteProgram(m_voxelProgram);
        glDeleteTextures(1, &m_voxels);
        glDeleteFramebuffers(1, &m_coverageFramebuffer);
        glDeleteRenderbuffers(1, &m_coverage);
        for (PlainMeshGrid* grid : {&m_colour, &m_velocity})
            grid->Destroy();
    }
    PlainMeshEmitter(const PlainMeshEmitter&) = delete;
    PlainMeshEmitter& operator=(const PlainMeshEmitter&) = delete;

    bool Create()
    {
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        const GLsizei n = GLsizei(kMeshBenchGrid);
        m_colour.Create(GL_RGBA16F, n);
        m_velocity.Create(GL_RGBA16F, n);
        glCreateTextures(GL_TEXTURE_3D, 1, &m_voxels);
        glTextureStorage3D(m_voxels, 1, GL_R32UI, n, n, n);
        glCreateRenderbuffers(1, &m_coverage);
        glNamedRenderbufferStorageMultisample(m_coverage, 4, GL_RGBA8, n, n);
        glCreateFramebuffers(1, &m_coverageFramebuffer);
        glNamedFramebufferRenderbuffer(m_coverageFramebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_coverage);
        std::vector<float> positions;
        for (const Core::Vector3& p : m_shape.positions)
            positions.insert(positions.end(), {p.x, p.y, p.z});
        m_mesh = std::make_unique<Bench::DirectIndexedMesh>(positions.data(), GLsizeiptr(positions.size() * 4),
                                                            m_shape.triangles.data(),
                                                            GLsizeiptr(m_shape.triangles.size() * 4), 0);
        m_voxelProgram = PlainVoxelProgram();
        m_quad.reset(Bench::PlainFieldQuad());
        return m_voxelProgram != 0 && m_emitPass.Make(*m_constants.effect, "EmitMesh3D", *m_quad);
    }

    void Frame()
    {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        // The root clears both grids; the emitter clears its voxels.
        m_colour.Clear();
        m_velocity.Clear();
        const GLuint zero = 0;
        glClearTexImage(m_voxels, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);

        // The voxel pass: one draw, three viewports, no colour writes.
        glBindFramebuffer(GL_FRAMEBUFFER, m_coverageFramebuffer);
        const float clear[4] = {0, 0, 0, 0};
        glClearNamedFramebufferfv(m_coverageFramebuffer, GL_COLOR, 0, clear);
        const float r = float(kMeshBenchGrid);
        const float viewports[12] = {0, 0, r, r, 0, 0, r, r, 0, 0, r, r};
        glViewportArrayv(0, 3, viewports);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glUseProgram(m_voxelProgram);
        glUniform3f(glGetUniformLocation(m_voxelProgram, "resolution"), r, r, r);
        glUniform1ui(glGetUniformLocation(m_voxelProgram, "packedColour"), 51u | (102u << 8) | (204u << 16));
        glBindImageTexture(0, m_voxels, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R32UI);
        glBindVertexArray(m_mesh->vertexArray);
        glDrawElements(GL_TRIANGLES, GLsizei(m_shape.triangles.size()), GL_UNSIGNED_INT, nullptr);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);

        // The emit pass over every slice, blended "Linear".
        m_bindings.Upload(m_constants.emit);
        glBindFramebuffer(GL_FRAMEBUFFER, m_colour.framebuffer);
        glViewport(0, 0, GLsizei(kMeshBenchGrid), GLsizei(kMeshBenchGrid));
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        glBlendEquation(GL_FUNC_ADD);
        auto textureFor = [&](const std::string& semantic) { return semantic == "VOXELBUFFER" ? m_voxels : GLuint(0); };
        auto bufferFor = [](const std::string&) { return GLuint(0); };
        for (const Platform::Effects::CompiledShader* stage : m_emitPass.stages)
        {
            m_bindings.Bind(*stage, bufferFor, textureFor);
            for (const auto& binding : stage->module.bindings)
                if (binding.kind == Platform::Gpu::BindingKind::Texture && binding.samplerSlot != Platform::Gpu::kNoSlot)
                    glBindSampler(binding.binding, m_samplers.For(*m_emitPass.effect, binding.samplerSlot));
        }
        glUseProgram(m_emitPass.program);
        glBindVertexArray(m_emitPass.vertexArray);
        // One instance a slice, as the volume slice pass draws.
        glDrawElementsInstanced(GL_TRIANGLES, m_emitPass.geometry->count, GL_UNSIGNED_INT, nullptr,
                                GLsizei(kMeshBenchGrid));
        glDisable(GL_BLEND);
        glFinish();
    }

private:
    const MeshEmitterConstants& m_constants;
    Bench::PlainEffectBindings m_bindings;
    const Fwd::FieldTesting::MeshShape& m_shape;
    PlainMeshGrid m_colour, m_velocity;
    GLuint m_voxels = 0, m_coverage = 0, m_coverageFramebuffer = 0, m_voxelProgram = 0;
    std::unique_ptr<Bench::DirectIndexedMesh> m_mesh;
    std::unique_ptr<Bench::PlainFieldGeometry> m_quad;
    Bench::PlainFieldPass m_emitPass;
    Bench::PlainFieldSamplers m_samplers;
};

// The engine's frame and the plain half's in turns within each iteration,
// each timed alone: the plain half's turn is the scene's frame without the
// root (in the engine's context) and the emitter's passes by hand (in its
// own). Counters as the other paired field benchmarks, with the voxel
// volumes still lent after a frame.
void BM_PairedFieldMeshEmitterFrame128(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    MeshEmitterScene scene;
    if (!scene.sphere.valid)
        return state.SkipWithError("no sphere object");
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    MeshEmitterConstants constants;
    if (!constants.Take(scene))
        return state.SkipWithError("no emitter effect");
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<double> ours, peers;
    double cacheEntriesMade = 0;
    int32_t lent = 0;
    {
        PlainMeshEmitter plain(constants, scene.shape);
        if (!plain.Create())
            return state.SkipWithError("a plain pass did not link");
        plain.Frame();
        direct.MakeEngineCurrent();
        scene.Frame();
        D3D11::RenderTargetCache* cache = Fwd::RenderCache();
        const int32_t entriesBefore = cache->m_renderTargets.GetCount() + cache->m_volumeTextures.GetCount();
        for (auto _ : state)
        {
            PairedTurn(
                state, ours, peers,
                [&] {
                    direct.MakeEngineCurrent();
                    const double seconds = Bench::TimedSeconds([&] { scene.Frame(); });
                    lent = std::max(lent, LentVoxelVolumes(*cache));
                    return seconds;
                },
                [&] {
                    direct.MakeEngineCurrent();
                    const double rest = Bench::TimedSeconds([&] { scene.Frame(false); });
                    direct.MakeOwnCurrent();
                    return rest + Bench::TimedSeconds([&] { plain.Frame(); });
                });
        }
        direct.MakeEngineCurrent();
        cacheEntriesMade =
            double(cache->m_renderTargets.GetCount() + cache->m_volumeTextures.GetCount() - entriesBefore);
        direct.MakeOwnCurrent();
    }
    direct.MakeEngineCurrent();
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
    state.counters["cache_entries_made"] = cacheEntriesMade;
    state.counters["voxel_volumes_lent"] = double(lent);
}

} // namespace

BENCHMARK(BM_FieldMeshEmitterFrame128)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PairedFieldMeshEmitterFrame128)->Unit(benchmark::kMillisecond)->UseManualTime();
