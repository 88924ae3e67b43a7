// Volumetric integration of eight point lights over a 640 x 360 layer on the
// software rasteriser, every frame: the accumulator prepared for the layer
// (targets cleared, the uniform smokiness volume made), then per light the
// block cull and the indirect accumulation over the listed blocks, 64 depth
// slices over 20 units. The layer shows nothing, so every block in reach of
// a light is marched to the maximum depth. Each iteration ends by reading
// one word back, so the time includes the GPU's work.
// Counters: how many resources the render-target cache made after the third
// frame (the cache must stop growing), and each side's accumulated light.
// Beside the engine's frame, a plain GL program runs the same passes (the
// effect's compiled cull and accumulation stages with the constants the
// engine's passes left, per light, on buffers made once), the two taking
// turns within each iteration; both must end with the same light.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CacheEntryCount.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "Fwd/GlobalIllumination/TiledVolumetricLightingNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTypes.h"

namespace {

using namespace Halvenmark;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr uint32_t kSlices = 64;
constexpr float kMaxDepth = 20.0f;
constexpr uint32_t kLights = 8;
using Accumulator = Fwd::VolumetricLightingAccumulator;

struct VolumetricScene
{
    Fwd::RenderContext ctx;
    Fwd::RenderManager manager;
    Fwd::RenderLayer layer;
    std::unique_ptr<Fwd::TiledVolumetricLightingNode> node;
    std::array<Fwd::DeferredRenderer::LightEntry, kLights> lights;
    Core::Ref<D3D11::StructuredBuffer> staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    Core::Ref<D3D11::StructuredBuffer> sample = Core::MakeRefAdopted(new D3D11::StructuredBuffer);

    bool Create()
    {
        manager.GetDeferredRenderer()->EnsureResources();
        ctx.m_renderManager = &manager;
        ctx.m_view = Core::Matrix();
        const float n = 0.5f, f = 50.0f, q = f / (f - n);
        ctx.m_projection = Core::Matrix(1.0f, 0, 0, 0, 0, 1.7778f, 0, 0, 0, 0, q, 1, 0, 0, -n * q, 0);
        ctx.m_nearClip = n;
        ctx.m_farClip = f;
        ctx.m_cameraPosition = Core::Vector3(0.0f, 0.0f, 0.0f);
        ctx.UpdateViewProjection();
        ctx.m_currentRenderLayer = &layer;
        using Platform::Gpu::Format;
        layer.m_deferred = true;
        layer.AllocateTarget(layer.m_colourTarget, kWidth, kHeight, Format::R16G16B16A16_Float, 1, nullptr);
        layer.AllocateTarget(layer.m_normalTarget, kWidth, kHeight, Format::R16G16B16A16_Float, 1, nullptr);
        layer.AllocateDepth(layer.m_depthStencil, kWidth, kHeight, 1, nullptr);
        if (!layer.m_normalTarget || !layer.m_depthStencil)
            return false;
        Fwd::RenderLayer::ClearDepth(layer.m_depthStencil.Get());
        node = std::make_unique<Fwd::TiledVolumetricLightingNode>();
        Accumulator& a = node->m_accumulator;
        a.m_numDepthSlices = kSlices;
        a.m_maxDepth = kMaxDepth;
        a.m_smokiness = 0.0f;
        a.m_sampleDensity = 1.0f;
        for (uint32_t i = 0; i < kLights; ++i)
        {
            Scenegraph::LightDescription& light = lights[i].m_light;
            light.m_lightType = 1;
            light.m_position = Core::Vector3(float(int(i % 4) - 2) * 1.5f, float(int(i / 4) * 2 - 1), 5.0f + float(i));
            light.m_attenuation = 6.0f;
            const float colour[4] = {1.0f, 0.2f * float(i + 1) / kLights, 0.5f, 1.0f};
            std::memcpy(light.m_colour, colour, sizeof(colour));
            light.m_scatteringIntensity = 1.0f;
        }
        return staging->CreateStaging(1, 4) && sample->CreateStaging(1, 16) && a.m_sharedShader.Get() && Frame();
    }

    // Prepares the layer and integrates every light; the accumulation
    // buffer stays for the caller until Finish.
    bool Integrate()
    {
        Accumulator& a = node->m_accumulator;
        a.BeginLayer(ctx, nullptr, &layer);
        for (const Fwd::DeferredRenderer::LightEntry& light : lights)
            a.AccumulateLight(ctx, nullptr, light);
        return a.m_accumulationBuffer != nullptr;
    }

    bool Frame()
    {
        if (!Integrate())
            return false;
        Bench::WaitForGpu(node->m_accumulator.m_accumulationBuffer->m_buffer.Get(), staging->m_buffer.Get());
        node->m_accumulator.ReleaseFrameResources();
        return true;
    }

    // The red light of the middle pixel after a frame, in fixed point.
    uint32_t MiddleLight()
    {
        if (!Integrate())
            return 0;
        uint32_t words[4] = {};
        const uint32_t index = (kHeight / 2 * Accumulator::TargetWidth(kWidth) + kWidth / 2) * 4;
        Platform::Gpu::Box box;
        box.left = index * 4;
        box.right = index * 4 + 16;
        box.bottom = 1;
        Platform::Gpu::DeviceContext* context = Bench::SharedRenderDevice().context.Get();
        context->CopySubresourceRegion(sample->m_buffer.Get(), 0, 0, 0, 0,
                                       node->m_accumulator.m_accumulationBuffer->m_buffer.Get(), 0, &box);
        Platform::Gpu::MappedSubresource mapped;
        if (context->Map(sample->m_buffer.Get(), 0, Platform::Gpu::MapType::Read, 0, &mapped) >= 0)
        {
            std::memcpy(words, mapped.data, sizeof(words));
            context->Unmap(sample->m_buffer.Get(), 0);
        }
        node->m_accumulator.ReleaseFrameResources();
        return words[0];
    }
};

// The constants of each light's two passes as the engine's passes set them.
struct LightConstants
{
    std::vector<Bench::ConstantBlocks> cull, accumulate;
};

LightConstants SnapshotConstants(VolumetricScene& scene)
{
    LightConstants constants;
    Accumulator& a = scene.node->m_accumulator;
    Fwd::BaseShader& shader = *a.m_sharedShader.Get();
    a.BeginLayer(scene.ctx, nullptr, &scene.layer);
    for (const Fwd::DeferredRenderer::LightEntry& light : scene.lights)
    {
        a.AccumulateLight(scene.ctx, nullptr, light);
        D3D11::StructuredBufferLease list = a.CullBlocks(scene.ctx, "CullPointLight");
        constants.cull.push_back(Bench::SnapshotBlocks(shader));
        if (list)
            a.AccumulateBlocks(scene.ctx, *list, "AccumulatePointLight");
        constants.accumulate.push_back(Bench::SnapshotBlocks(shader));
    }
    a.ReleaseFrameResources();
    return constants;
}

// The same frame made by hand in a context of its own: the cull and
// accumulation stages the effect compiler made, bound by semantic.
class PlainVolumetricFrame
{
public:
    using Stage = Platform::Effects::StageKind;

    PlainVolumetricFrame(const Platform::Effects::CompiledEffect& effect, const LightConstants& constants)
        : m_effect(effect), m_constants(constants), m_bindings(effect, constants.cull.front())
    {
    }
    ~PlainVolumetricFrame()
    {
        for (GLuint program : {m_cull, m_accumulate})
            glDeleteProgram(program);
        for (GLuint buffer : {m_accumulation, m_list, m_counter, m_arguments, m_spare})
            glDeleteBuffers(1, &buffer);
        for (GLuint texture : {m_depth, m_smokiness})
            glDeleteTextures(1, &texture);
    }
    PlainVolumetricFrame(const PlainVolumetricFrame&) = delete;
    PlainVolumetricFrame& operator=(const PlainVolumetricFrame&) = delete;

    bool Create()
    {
        const Accumulator::Grid grid = Accumulator::BlockGrid(kWidth, kHeight, kSlices);
        m_blocks = grid.x * grid.y * grid.z;
        m_accumulation = Bench::StorageBuffer(GLsizeiptr(Accumulator::AccumulationElements(kWidth, kHeight)) * 16);
        m_list = Bench::StorageBuffer(GLsizeiptr(m_blocks) * 4);
        m_counter = Bench::StorageBuffer(16);
        const uint32_t arguments[4] = {0, 1, 1, 0};
        m_arguments = Bench::StorageBuffer(16, arguments);
        m_spare = Bench::StorageBuffer(16);
        // Nothing drawn: every depth is the far plane.
        const std::vector<float> far(size_t(kWidth) * kHeight, 1.0f);
        glCreateTextures(GL_TEXTURE_2D, 1, &m_depth);
        glTextureStorage2D(m_depth, 1, GL_R32F, kWidth, kHeight);
        glTextureSubImage2D(m_depth, 0, 0, 0, kWidth, kHeight, GL_RED, GL_FLOAT, far.data());
        // The uniform medium.
        glCreateTextures(GL_TEXTURE_3D, 1, &m_smokiness);
        glTextureStorage3D(m_smokiness, 1, GL_R16F, 4, 4, 4);
        const float one = 1.0f;
        glClearTexImage(m_smokiness, 0, GL_RED, GL_FLOAT, &one);
        m_cull = Program("CullPointLight", m_cullStage);
        m_accumulate = Program("AccumulatePointLight", m_accumulateStage);
        return m_cull && m_accumulate;
    }

    void Frame()
    {
        const uint32_t zero = 0;
        glClearNamedBufferData(m_accumulation, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        const Accumulator::Grid grid = Accumulator::BlockGrid(kWidth, kHeight, kSlices);
        for (size_t light = 0; light < m_constants.cull.size(); ++light)
        {
            glClearNamedBufferData(m_counter, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
            m_bindings.Upload(m_constants.cull[light]);
            Use(m_cull, m_cullStage);
            glDispatchCompute((grid.x + 3) / 4, (grid.y + 3) / 4, (grid.z + 3) / 4);
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
            // Fewer listed blocks than one axis holds: the count is the
            // group count as it is.
            glCopyNamedBufferSubData(m_counter, m_arguments, 0, 0, 4);
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
            m_bindings.Upload(m_constants.accumulate[light]);
            Use(m_accumulate, m_accumulateStage);
            glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_arguments);
            glDispatchComputeIndirect(0);
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
        }
    }

    // The red light of the middle pixel, read back once the GPU is done.
    uint32_t Finish() const
    {
        uint32_t red = 0;
        const GLintptr index = GLintptr(kHeight / 2 * Accumulator::TargetWidth(kWidth) + kWidth / 2) * 16;
        glGetNamedBufferSubData(m_accumulation, index, 4, &red);
        benchmark::DoNotOptimize(red);
        return red;
    }

private:
    GLuint Program(const char* technique, const Platform::Effects::CompiledShader*& stage) const
    {
        stage = m_effect.PassShader(m_effect.FindTechnique(technique), 0, Stage::Compute);
        if (!stage)
            return 0;
        return Bench::LinkOrDelete(Bench::DirectProgram(stage->module, GL_COMPUTE_SHADER));
    }

    void Use(GLuint program, const Platform::Effects::CompiledShader* stage) const
    {
        glUseProgram(program);
        const auto buffer = [&](const std::string& semantic) -> GLuint {
            if (semantic == "RWACTIVETILEBUFFER" || semantic == "ACTIVETILEBUFFER")
                return m_list;
            if (semantic == "ACTIVETILECOUNTBUFFER")
                return m_counter;
            if (semantic == "RWACCUMBUFFER")
                return m_accumulation;
            return m_spare;
        };
        const auto texture = [&](const std::string& semantic) -> GLuint {
            if (semantic == "DEPTHBUFFER")
                return m_depth;
            if (semantic == "SMOKINESSTEXTURE")
                return m_smokiness;
            return 0;
        };
        m_bindings.BindWithCounters(*stage, buffer, texture, [&](const std::string&) { return m_counter; });
    }

    const Platform::Effects::CompiledEffect& m_effect;
    const LightConstants& m_constants;
    Bench::PlainEffectBindings m_bindings;
    uint32_t m_blocks = 0;
    GLuint m_accumulation = 0, m_list = 0, m_counter = 0, m_arguments = 0, m_spare = 0;
    GLuint m_depth = 0, m_smokiness = 0;
    GLuint m_cull = 0, m_accumulate = 0;
    const Platform::Effects::CompiledShader *m_cullStage = nullptr, *m_accumulateStage = nullptr;
};

void BM_VolumetricEightPointLights(benchmark::State& state)
{
    VolumetricScene* scene = Bench::SharedScene<VolumetricScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    if (!Bench::RunSettledFrames(state, [&] { return scene->Frame(); }, "no accumulation buffer"))
        return;
    state.counters["middle_red"] = double(scene->MiddleLight());
    state.SetItemsProcessed(int64_t(state.iterations()) * kLights);
}
BENCHMARK(BM_VolumetricEightPointLights)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The engine's frame and the plain program's taking turns within each
// iteration; the counters give the per-turn ratio's median, each side's
// median frame and the light each side gathered in the middle pixel.
void BM_PairedVolumetricEightPointLights(benchmark::State& state)
{
    VolumetricScene* scene = Bench::SharedScene<VolumetricScene>();
    if (!scene || !scene->Frame())
        return state.SkipWithError("no GPU device or effect");
    const LightConstants constants = SnapshotConstants(*scene);
    const Platform::Effects::CompiledEffect& effect =
        scene->node->m_accumulator.m_sharedShader->GetEffect()->GetEffect();

    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::vector<double> ours, peers;
    bool framed = true;
    uint32_t plainRed = 0;
    {
        PlainVolumetricFrame plain(effect, constants);
        if (!plain.Create())
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("a pass did not link");
        }
        plain.Frame();
        (void)plain.Finish();
        for (auto _ : state)
            Bench::PairedContextTurn(
                state, ours, peers, direct, [&] { framed = scene->Frame() && framed; },
                [&] {
                    plain.Frame();
                    plainRed = plain.Finish();
                });
        direct.MakeOwnCurrent();
    }
    direct.MakeEngineCurrent();
    if (!framed)
        return state.SkipWithError("no accumulation buffer");
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
    state.counters["engine_middle_red"] = double(scene->MiddleLight());
    state.counters["plain_middle_red"] = double(plainRed);
}
BENCHMARK(BM_PairedVolumetricEightPointLights)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace
