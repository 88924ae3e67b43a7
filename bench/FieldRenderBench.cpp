// One frame of a 128 x 128 x 128 density field drawn with field shadows per
// iteration: the renderer queues its element, the paused root hands it the
// field (the shadow node on its "Field Shadows" accumulates the shadow
// volume of density, temperature and shadow along -y), and the element is
// drawn into a 256 x 256 half-float target from a camera in front of the
// box - as 128 camera-sorted slices, then ray marched through the box.
// The chain cases put field lighting with two point lights between: the
// root copies its field and lights the copy (the density pyramid, the sum
// of the lights, the blend), and the shadows and the renderer take the lit
// field. The simulation itself is the field root benchmark's.
//
// Beside it a plain GL program in its own context runs the same passes:
// the same compiled stages linked once, the volumes and the target made
// once, the constants copied from the engine's effects after its frames,
// the lighting drawn slice by slice, the accumulation dispatched and the
// slices (or the box) drawn by hand. The engine's and the plain frame
// alternate within each iteration and report their ratio; the render-target
// cache's entries made after the third frame are counted (0 when the frames
// only reuse what they took), and so are the heap blocks an engine frame
// allocates.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "PlainGlFieldPasses.h"
#include "Core/Image/FloatToHalf.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/Fields/FieldLightingNode.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FieldRenderNode.h"
#include "Fwd/Fields/FieldShadowNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Resource/HalfToFloat.h"

namespace {

using namespace Halvenmark;
using Platform::Effects::CompiledEffect;
using Platform::Effects::CompiledShader;
using Platform::Effects::StageKind;

constexpr int32_t kFieldSide = 128;
constexpr uint32_t kTargetSide = 256;
constexpr int32_t kTransparentPass = 1;

void FinishFieldEngine()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

// The red and alpha of every pixel of the engine's half-float target, read
// through a staging copy; empty when it cannot be read.
std::vector<float> EngineTargetRedAlpha(D3D11::RenderTarget& target)
{
    std::vector<float> values;
    Platform::Gpu::Device* device = Bench::SharedRenderDevice().device.Get();
    Platform::Gpu::DeviceContext* context = Bench::SharedRenderDevice().context.Get();
    Platform::Gpu::Texture2D* texture = target.m_texture ? target.m_texture->m_texture.Get() : nullptr;
    if (!texture)
        return values;
    Platform::Gpu::Texture2DDesc desc;
    texture->GetDesc(&desc);
    desc.usage = Platform::Gpu::Usage::Staging;
    desc.bindFlags = 0;
    desc.cpuAccessFlags = Platform::Gpu::CpuAccess::Read;
    desc.miscFlags = 0;
    Core::Ref<Platform::Gpu::Texture2D> staging;
    if (Platform::Gpu::Failed(device->CreateTexture2D(desc, nullptr, &staging)))
        return values;
    context->CopyResource(staging.Get(), texture);
    Platform::Gpu::MappedSubresource mapped;
    if (context->Map(staging.Get(), 0, Platform::Gpu::MapType::Read, 0, &mapped) < 0)
        return values;
    for (uint32_t y = 0; y < desc.height; ++y)
    {
        const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(mapped.data) +
                                                            size_t(y) * mapped.rowPitch);
        for (uint32_t x = 0; x < desc.width; ++x)
        {
            values.push_back(HalvenmarkResource::HalfToFloat(row[x * 4]));
            values.push_back(HalvenmarkResource::HalfToFloat(row[x * 4 + 3]));
        }
    }
    context->Unmap(staging.Get(), 0);
    return values;
}

// A soft ball of density filling most of the box, the same for both sides.
std::vector<uint16_t> FieldBallDensities()
{
    std::vector<uint16_t> halves(size_t(kFieldSide) * kFieldSide * kFieldSide);
    size_t i = 0;
    for (int32_t z = 0; z < kFieldSide; ++z)
        for (int32_t y = 0; y < kFieldSide; ++y)
            for (int32_t x = 0; x < kFieldSide; ++x)
            {
                const float fx = (x + 0.5f) / kFieldSide * 2 - 1, fy = (y + 0.5f) / kFieldSide * 2 - 1,
                            fz = (z + 0.5f) / kFieldSide * 2 - 1;
                const float r = std::sqrt(fx * fx + fy * fy + fz * fz);
                halves[i++] = Core::FloatToHalf(std::clamp(1.0f - r, 0.0f, 1.0f));
            }
    return halves;
}

struct FieldRenderScene
{
    Fwd::FieldNode root;
    Fwd::FieldShadowNode shadow;
    Fwd::FieldLightingNode lighting;
    Fwd::LightNode lights[2];
    Fwd::FieldRenderNode renderer;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    D3D11::RenderTargetLease target;
    bool lit;

    FieldRenderScene(bool raymarch, bool withLighting) : lit(withLighting)
    {
        root.m_gridWidth = root.m_gridHeight = root.m_gridDepth = kFieldSide;
        root.m_densityFieldMode = Fwd::FieldNode::kDensities;
        shadow.m_shadowDensity.m_currentValue = 0.05f;
        renderer.m_visible.m_currentValue = 1.0f;
        renderer.m_alpha.m_currentValue = 1.0f;
        renderer.m_brightness.m_currentValue = 1.0f;
        renderer.m_raymarch = raymarch ? 1 : 0;
        renderer.m_fieldShadowsInput.AddNode(&shadow);
        for (Scenegraph::Node* node : {static_cast<Scenegraph::Node*>(&root), static_cast<Scenegraph::Node*>(&shadow),
                                       static_cast<Scenegraph::Node*>(&renderer)})
            node->SetEndTime(500);
        if (lit)
        {
            // Two point lights above the box's left and right halves, the
            // field's own density dimming them as lightly as it shadows
            // itself, so that the light it adds shows in the picture.
            lighting.m_shadowDensity.m_currentValue = 0.05f;
            lighting.m_blendMode = Fwd::FieldLightingNode::kAdditive;
            for (int i = 0; i < 2; ++i)
            {
                Fwd::LightNode& light = lights[i];
                light.m_lightType = Scenegraph::LightNode::Omni;
                light.m_worldMatrix.SetTranslation(i == 0 ? -0.5f : 0.5f, 0.3f, 0.0f);
                light.m_attenuation.m_currentValue = 1.5f;
                light.SetEndTime(500);
                lighting.m_lightsInput.AddNode(&light);
            }
            lighting.SetEndTime(500);
            // The lighting works on the output copy before the renderer
            // takes it.
            root.AddChild(&lighting);
        }
        root.AddChild(&renderer);
        // Paused: the root hands over its field without simulating it.
        ctx.m_timeStep = 0.0f;
        ctx.m_sceneTime = 1.0f;
        ctx.m_renderManager = &manager;
        ctx.m_view.SetTranslation(0.0f, 0.0f, 4.0f);
        ctx.m_cameraPosition = Core::Vector3(0.0f, 0.0f, -4.0f);
        Core::MatrixPerspectiveFov(ctx.m_projection, 1.0471976f, 1.0f, 0.1f, 100.0f);
        ctx.UpdateViewProjection();
        if (D3D11::RenderTargetCache* cache = Fwd::RenderCache())
            target = cache->LeaseRenderTarget(kTargetSide, kTargetSide, Platform::Gpu::Format::R16G16B16A16_Float, 1);
        // The first step makes the grids; the ball goes in once.
        root.UpdateField(ctx, &manager);
        if (root.m_colourVolume)
        {
            const std::vector<uint16_t> ball = FieldBallDensities();
            Bench::SharedRenderDevice().context->UpdateSubresource(root.m_colourVolume->m_texture.Get(), 0, nullptr,
                                                                   ball.data(), kFieldSide * 2,
                                                                   kFieldSide * kFieldSide * 2);
        }
    }
    ~FieldRenderScene()
    {
        manager.ResetFrame();
        renderer.m_fieldShadowsInput.ClearNodes();
        lighting.m_lightsInput.ClearNodes();
        root.ClearChildren();
        root.ResetState();
        shadow.ResetState();
    }
    bool Ready() const
    {
        return root.m_colourVolume && target && renderer.m_defaultShader && shadow.m_defaultShader &&
               (!lit || lighting.m_defaultShader);
    }

    void Frame()
    {
        manager.ResetFrame();
        // The traversal's light records come before the field's step.
        ctx.m_lightList.Clear();
        if (lit)
            for (Fwd::LightNode& light : lights)
                light.SubmitRenderJobs(ctx, &manager);
        renderer.SubmitRenderJobs(ctx, &manager);
        shadow.SubmitRenderJobs(ctx, &manager);
        root.UpdateField(ctx, &manager);
        if (manager.m_effectElements.GetCount() == 1)
        {
            target->Clear(0.0f, 0.0f, 0.0f, 1.0f);
            D3D11::RenderTarget* const targets[1] = {target.Get()};
            D3D11::RenderDevice& device = *Bench::SharedRenderDevice().renderDevice;
            if (device.m_renderTargetStack.Push(targets, 1, nullptr, false))
            {
                manager.m_effectElements[0]->Draw(ctx, &manager, kTransparentPass);
                device.m_renderTargetStack.Pop();
            }
        }
        FinishFieldEngine();
    }
};

// ---- The plain GL peer -------------------------------------------------------

// The unit cube's eight corners and twelve triangles, both windings as the
// engine's box lays them; the pass culls one side.
const float kPlainCubeCorners[24] = {-1, -1, -1, 1, -1, -1, -1, 1, -1, 1, 1, -1,
                                     -1, -1, 1,  1, -1, 1,  -1, 1, 1,  1, 1, 1};
const uint32_t kPlainCubeTriangles[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                          2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};

class PlainFieldRender
{
public:
    // With `lit` its lighting runs first and the shadows and the draw take
    // the lit field instead of the densities.
    PlainFieldRender(const CompiledEffect& shadowEffect, const Bench::ConstantBlocks& shadowConstants,
                     const CompiledEffect& renderEffect, const Bench::ConstantBlocks& renderConstants, bool raymarch,
                     Bench::PlainLitField* lit)
        : m_shadowEffect(shadowEffect)
        , m_renderEffect(renderEffect)
        , m_shadowBindings(shadowEffect, shadowConstants)
        , m_renderBindings(renderEffect, renderConstants)
        , m_raymarch(raymarch)
        , m_lit(lit)
    {
        m_shadowBindings.Upload(shadowConstants);
        m_renderBindings.Upload(renderConstants);
    }
    ~PlainFieldRender()
    {
        for (GLuint program : {m_accumulate, m_draw})
            if (program)
                glDeleteProgram(program);
        for (GLuint texture : {m_density, m_shadow, m_target})
            if (texture)
                glDeleteTextures(1, &texture);
        for (GLuint buffer : {m_cubeVertices, m_cubeIndices})
            if (buffer)
                glDeleteBuffers(1, &buffer);
        if (m_framebuffer)
            glDeleteFramebuffers(1, &m_framebuffer);
        if (m_vertexArray)
            glDeleteVertexArrays(1, &m_vertexArray);
        if (m_sampler)
            glDeleteSamplers(1, &m_sampler);
    }
    PlainFieldRender(const PlainFieldRender&) = delete;
    PlainFieldRender& operator=(const PlainFieldRender&) = delete;

    bool Create(const std::vector<uint16_t>& ball)
    {
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        m_accumulateStage = m_shadowEffect.PassShader(m_shadowEffect.FindTechnique("GenerateShadow3DDensityYRender"), 0,
                                                      StageKind::Compute);
        const int technique = m_renderEffect.FindTechnique(m_raymarch ? "RaymarchDensityField3DShadows"
                                                                      : "RenderFieldDensityTemperatureShadow3D");
        m_vertexStage = m_renderEffect.PassShader(technique, 0, StageKind::Vertex);
        m_pixelStage = m_renderEffect.PassShader(technique, 0, StageKind::Pixel);
        if (!m_accumulateStage || !m_vertexStage || !m_pixelStage)
            return false;
        m_accumulate = Bench::DirectProgram(m_accumulateStage->module, GL_COMPUTE_SHADER);
        m_draw = Bench::LinkedProgram(
            {{&m_vertexStage->module, GL_VERTEX_SHADER}, {&m_pixelStage->module, GL_FRAGMENT_SHADER}});
        GLint linked = 0;
        glGetProgramiv(m_accumulate, GL_LINK_STATUS, &linked);
        if (!linked || !m_draw)
            return false;

        glCreateTextures(GL_TEXTURE_3D, 1, &m_density);
        glTextureStorage3D(m_density, 1, GL_R16F, kFieldSide, kFieldSide, kFieldSide);
        glTextureSubImage3D(m_density, 0, 0, 0, 0, kFieldSide, kFieldSide, kFieldSide, GL_RED, GL_HALF_FLOAT,
                            ball.data());
        glCreateTextures(GL_TEXTURE_3D, 1, &m_shadow);
        glTextureStorage3D(m_shadow, 1, GL_R11F_G11F_B10F, kFieldSide, kFieldSide, kFieldSide);
        glCreateTextures(GL_TEXTURE_2D, 1, &m_target);
        glTextureStorage2D(m_target, 1, GL_RGBA16F, kTargetSide, kTargetSide);
        glCreateFramebuffers(1, &m_framebuffer);
        glNamedFramebufferTexture(m_framebuffer, GL_COLOR_ATTACHMENT0, m_target, 0);

        // The effect's border sampler: linear, transparent beyond the box.
        glCreateSamplers(1, &m_sampler);
        glSamplerParameteri(m_sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(m_sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        const float border[4] = {0, 0, 0, 0};
        glSamplerParameterfv(m_sampler, GL_TEXTURE_BORDER_COLOR, border);
        for (GLenum axis : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            glSamplerParameteri(m_sampler, axis, GL_CLAMP_TO_BORDER);

        glCreateVertexArrays(1, &m_vertexArray);
        if (m_raymarch)
        {
            glCreateBuffers(1, &m_cubeVertices);
            glNamedBufferStorage(m_cubeVertices, sizeof(kPlainCubeCorners), kPlainCubeCorners, 0);
            glCreateBuffers(1, &m_cubeIndices);
            glNamedBufferStorage(m_cubeIndices, sizeof(kPlainCubeTriangles), kPlainCubeTriangles, 0);
            glVertexArrayVertexBuffer(m_vertexArray, 0, m_cubeVertices, 0, 12);
            glVertexArrayElementBuffer(m_vertexArray, m_cubeIndices);
            for (const auto& input : m_vertexStage->module.inputs)
            {
                glEnableVertexArrayAttrib(m_vertexArray, input.location);
                glVertexArrayAttribFormat(m_vertexArray, input.location, 3, GL_FLOAT, GL_FALSE, 0);
                glVertexArrayAttribBinding(m_vertexArray, input.location, 0);
            }
        }
        return true;
    }

    void Frame()
    {
        if (m_lit)
            m_lit->Passes();
        const GLuint field = m_lit ? m_lit->LitTexture() : m_density;
        // The renderer's form of the shadow: one thread a column along -y.
        // No layer depth: the march runs to the box's far side, as the
        // engine's does without a layer.
        auto volumeFor = [&](const std::string& semantic) {
            if (semantic == "CURRENTLAYERDEPTHBUFFER")
                return GLuint(0);
            return semantic == "SHADOWACCUMTEXTURE" ? m_shadow : field;
        };
        auto noBuffer = [](const std::string&) { return GLuint(0); };
        auto bindShadowImage = [&](const std::string&, GLuint unit) {
            glBindImageTexture(unit, m_shadow, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R11F_G11F_B10F);
        };
        m_shadowBindings.Bind(*m_accumulateStage, noBuffer, volumeFor, bindShadowImage);
        glUseProgram(m_accumulate);
        uint32_t groups[3];
        Fwd::FieldShadowNode::LineGroups(kFieldSide, kFieldSide, kFieldSide, 1, groups);
        glDispatchCompute(groups[0], groups[1], groups[2]);
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);

        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glViewport(0, 0, kTargetSide, kTargetSide);
        const float clear[4] = {0, 0, 0, 1};
        glClearNamedFramebufferfv(m_framebuffer, GL_COLOR, 0, clear);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        if (m_raymarch)
        {
            glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
        }
        else
        {
            // Entry 1 of the mesh blend table.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE_MINUS_SRC_ALPHA);
            glDisable(GL_CULL_FACE);
        }
        for (const CompiledShader* stage : {m_vertexStage, m_pixelStage})
        {
            m_renderBindings.Bind(*stage, noBuffer, volumeFor);
            for (const auto& binding : stage->module.bindings)
                if (binding.kind == Platform::Gpu::BindingKind::Texture)
                    glBindSampler(binding.binding, m_sampler);
        }
        glUseProgram(m_draw);
        glBindVertexArray(m_vertexArray);
        if (m_raymarch)
            glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_INT, nullptr);
        else
            glDrawArrays(GL_TRIANGLES, 0, 6 * kFieldSide);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glFinish();
    }

    // The red and alpha of every pixel of the plain target.
    std::vector<float> TargetRedAlpha() const
    {
        std::vector<float> rgba(size_t(kTargetSide) * kTargetSide * 4);
        glGetTextureImage(m_target, 0, GL_RGBA, GL_FLOAT, GLsizei(rgba.size() * 4), rgba.data());
        std::vector<float> values;
        for (size_t i = 0; i < rgba.size(); i += 4)
        {
            values.push_back(rgba[i]);
            values.push_back(rgba[i + 3]);
        }
        return values;
    }

private:
    const CompiledEffect& m_shadowEffect;
    const CompiledEffect& m_renderEffect;
    Bench::PlainEffectBindings m_shadowBindings, m_renderBindings;
    bool m_raymarch;
    Bench::PlainLitField* m_lit;
    const CompiledShader* m_accumulateStage = nullptr;
    const CompiledShader* m_vertexStage = nullptr;
    const CompiledShader* m_pixelStage = nullptr;
    GLuint m_accumulate = 0, m_draw = 0, m_density = 0, m_shadow = 0, m_target = 0, m_framebuffer = 0;
    GLuint m_vertexArray = 0, m_cubeVertices = 0, m_cubeIndices = 0, m_sampler = 0;
};

// The engine's frame and the plain program's in turns, each timed alone in
// its own context; which goes first alternates. Counters: the median of
// the per-turn ratios, the ratio of the best times, both medians in
// milliseconds, the cache entries made after the engine's third frame and
// the heap blocks its frames allocate, a frame.
void RunPairedFieldRender(benchmark::State& state, bool raymarch, bool lit)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    FieldRenderScene scene(raymarch, lit);
    if (!scene.Ready())
        return state.SkipWithError("no field grids or effect");
    for (int i = 0; i < 3; ++i)
        scene.Frame();
    if (lit && scene.lighting.m_lightPassCount != 2)
        return state.SkipWithError("the field was not lit");
    Bench::LitFieldConstants lightingConstants;
    if (lit && !lightingConstants.Take(scene.lighting, scene.root, scene.ctx))
        return state.SkipWithError("no lighting effect");
    Fwd::BaseShader* shadowShader = scene.shadow.m_activeShader;
    Fwd::BaseShader* renderShader = scene.renderer.m_activeShader;
    if (!shadowShader || !renderShader || !shadowShader->GetEffect() || !renderShader->GetEffect())
        return state.SkipWithError("no field effects");
    const Bench::ConstantBlocks shadowConstants = Bench::SnapshotBlocks(*shadowShader);
    const Bench::ConstantBlocks renderConstants = Bench::SnapshotBlocks(*renderShader);
    const std::vector<uint16_t> ball = FieldBallDensities();

    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<double> ours, peers;
    double cacheEntriesMade = 0;
    int64_t engineAllocations = 0;
    {
        std::unique_ptr<Bench::PlainLitField> plainLighting;
        if (lit)
            plainLighting = std::make_unique<Bench::PlainLitField>(lightingConstants);
        PlainFieldRender plain(shadowShader->GetEffect()->GetEffect(), shadowConstants,
                               renderShader->GetEffect()->GetEffect(), renderConstants, raymarch,
                               plainLighting.get());
        if ((plainLighting && !plainLighting->Create(&ball)) || !plain.Create(ball))
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("a pass did not link");
        }
        plain.Frame();
        direct.MakeEngineCurrent();
        scene.Frame();
        D3D11::RenderTargetCache* cache = Fwd::RenderCache();
        const int32_t entriesBefore = cache->m_renderTargets.GetCount() + cache->m_volumeTextures.GetCount() +
                                      cache->m_textures.GetCount();
        for (auto _ : state)
        {
            PairedTurn(
                state, ours, peers,
                [&] {
                    direct.MakeEngineCurrent();
                    const int64_t allocationsBefore = Bench::HeapAllocationCount();
                    const double seconds = Bench::TimedSeconds([&] { scene.Frame(); });
                    engineAllocations += Bench::HeapAllocationCount() - allocationsBefore;
                    return seconds;
                },
                [&] {
                    direct.MakeOwnCurrent();
                    return Bench::TimedSeconds([&] { plain.Frame(); });
                });
        }
        direct.MakeEngineCurrent();
        cacheEntriesMade = double(cache->m_renderTargets.GetCount() + cache->m_volumeTextures.GetCount() +
                                  cache->m_textures.GetCount() - entriesBefore);
        // Both drew the same picture: the largest difference of a pixel's red
        // or alpha, and how many pixels the field reddens.
        const std::vector<float> engine = EngineTargetRedAlpha(*scene.target);
        // The plain program's objects go with its own context.
        direct.MakeOwnCurrent();
        const std::vector<float> peer = plain.TargetRedAlpha();
        double largest = engine.size() == peer.size() ? 0.0 : 1.0e9;
        double covered = 0, red = 0;
        for (size_t i = 0; i < std::min(engine.size(), peer.size()); ++i)
        {
            largest = std::max(largest, double(std::fabs(engine[i] - peer[i])));
            if (i % 2 == 0 && engine[i] > 0.01f)
                ++covered;
            if (i % 2 == 0)
                red += engine[i];
        }
        state.counters["image_difference"] = largest;
        state.counters["covered_pixels"] = covered;
        // The lit chain's picture is brighter than the unlit one's.
        state.counters["image_red_mean"] = engine.empty() ? 0.0 : red / double(engine.size() / 2);
        if (plainLighting)
            state.counters["lit_gain"] = plainLighting->MeanGain();
    }
    direct.MakeEngineCurrent();
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
    state.counters["cache_entries_made"] = cacheEntriesMade;
    state.counters["heap_allocations_per_frame"] = double(engineAllocations) / double(ours.size());
}

void BM_PairedFieldRenderSlices128(benchmark::State& state) { RunPairedFieldRender(state, false, false); }
void BM_PairedFieldRenderRaymarch128(benchmark::State& state) { RunPairedFieldRender(state, true, false); }
// The whole chain: field shadows, field lighting with two point lights,
// then the renderer.
void BM_PairedFieldChainSlices128(benchmark::State& state) { RunPairedFieldRender(state, false, true); }
void BM_PairedFieldChainRaymarch128(benchmark::State& state) { RunPairedFieldRender(state, true, true); }

} // namespace

BENCHMARK(BM_PairedFieldRenderSlices128)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_PairedFieldRenderRaymarch128)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_PairedFieldChainSlices128)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);
BENCHMARK(BM_PairedFieldChainRaymarch128)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
