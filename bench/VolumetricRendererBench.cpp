// The volumetric renderer on the software device, per frame: a 1280 x 720
// view of a sphere of radius 0.5 lit by one spot light, at the node's
// default grids (128 slices along the camera, a 512 x 512 x 256 shadow
// volume): the light's level 0, spans, span evaluation and sum along the
// light, the shadow volume's two downsamples and six blurs, the camera's
// level 0, coarse spans, span evaluation, fine span records and final
// evaluation into the half-size result, and the composite over the layer,
// up to the GPU having finished. The render-target cache and the GPU
// objects are watched from the third frame on.
//
// Beside it, the plain GL peer in a context of its own: the same compute and
// draw programs (the engine's own compilations of the graph's generated
// shader and of the render effect), with the constants the engine's last
// frame left (those of the light's passes taken after the pre-render job,
// those of the camera's after the alpha job, the grid words and thresholds
// set per pass as the node sets them), on volumes, buffers and targets made
// once, in the same order, with the same clears, counter copies and folded
// indirect dispatches, the arguments made by a small program of its own.
// The paired benchmark runs both in turns and reports the median and best
// ratios and both medians.
//
// Measured (Release, llvmpipe on 15 cores shared with seven other builds;
// the paired run's three repetitions, median of each figure; both halves
// leave the same result, alpha summed 15,458 over the 640 x 360 texels):
//   engine 382 ms, plain 390 ms, median ratio 1.05 (best 1.00)
//   (repetitions: 382 / 390 ms, 368 / 376 ms, 429 / 484 ms)
// Unpaired runs: engine 366 to 397 ms, plain 364 to 399 ms a frame. From
// the third frame the render-target cache grew by 0 KB and the device made
// no object.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "PairedRatios.h"
#include "PlainGlAffectorPasses.h"

#include "Core/Math/Matrix.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/MeshingVolumetricRendererNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "ParticleBenchScenes.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/HalfToFloat.h"
#include "Scenegraph/Objects/LightNode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Halvenmark;
namespace Gpu = Platform::Gpu;

// Both halves take their layer, view grid and viewport sizes from these two constants, so a change
// here alters both workloads alike. The benchmark names carry the size as plain text and do not
// follow.
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
// The distance the peer fills its volumes with before a pass writes into them. It is taken from
// the node, so the value cannot drift from the engine's.
constexpr float kEmpty = Fwd::MeshingVolumetricRendererNode::kEmptyDistance;

// The engine half: the node over a sphere, its light and its layer (the
// depth at the far plane), submitted and its jobs run as the frame runs
// them.
struct VolumetricScene
{
    // Builds the graph by hand, setting the nodes' fields directly. The root links the sphere and
    // the light by address, and the context points at the manager and the layer, so the scene has
    // to stay where it was constructed.
    VolumetricScene()
    {
        for (Scenegraph::BaseNode* node : {static_cast<Scenegraph::BaseNode*>(&root),
                                           static_cast<Scenegraph::BaseNode*>(&sphere),
                                           static_cast<Scenegraph::BaseNode*>(&light)})
        {
            node->SetActiveFlag(true);
            // The scene time is fixed at 1.0 below, so an end this far out keeps the three nodes
            // within their time span for the whole run.
            node->SetEndTime(1 << 30);
        }
        sphere.m_primitiveType = Fwd::MeshingPrimitiveNode::kSphere;
        sphere.m_csgMode = Fwd::MeshingBaseNode::kUnion;
        Core::MatrixScaling(sphere.m_worldMatrix, 0.5f, 0.5f, 0.5f);
        root.AddChild(&sphere);
        // A spot light 3 units in front of the sphere, looking at it.
        light.m_lightType = Scenegraph::LightNode::Spot;
        light.m_coneAngle.m_currentValue = 40.0f;
        Core::MatrixTranslation(light.m_worldMatrix, 0.0f, 0.0f, -3.0f);
        root.m_lightsInput.AddNode(&light);
        // Time never advances between frames, so each one evaluates the same scene and the frame
        // times can be compared.
        ctx.m_sceneTime = ctx.m_time = 1.0f;
        ctx.m_renderManager = &manager;
        ctx.m_currentRenderLayer = &layer;
        ctx.m_outputWidth = kWidth;
        ctx.m_outputHeight = kHeight;
        // The view matrix moves the world 5 units along z, which is the inverse of a camera at z =
        // -5; m_cameraPosition below has to say the same. The sphere at the origin then lies at
        // view depth 5, between the clip distances 0.5 and 20, and the light at z = -3 stands
        // between it and the camera.
        Core::MatrixTranslation(ctx.m_view, 0.0f, 0.0f, 5.0f);
        Core::MatrixPerspectiveFov(ctx.m_projection, 0.5f, float(kWidth) / float(kHeight), 0.5f, 20.0f);
        ctx.m_nearClip = 0.5f;
        ctx.m_farClip = 20.0f;
        // Comes after the view and the projection are both set, since the combined matrix is made
        // from them.
        ctx.UpdateViewProjection();
        ctx.m_cameraPosition = Core::Vector3(0.0f, 0.0f, -5.0f);
    }
    // Takes the links apart by hand, because members are destroyed from the last declared to the
    // first: the layer and the light go before the manager and the root that list them. Without
    // these calls those lists would hold pointers to destroyed objects.
    ~VolumetricScene()
    {
        manager.m_renderLayers.Clear();
        manager.ResetFrame();
        root.m_lightsInput.ClearNodes();
        root.RemoveChild(&sphere);
        layer.ReleaseTargets();
        layer.m_compositionBuffer.Reset();
        layer.m_depthStencil.Reset();
    }

    // Has to succeed before the first Frame, which clears both targets without checking them.
    // False means that no render services are current or that the cache gave no target.
    bool Create()
    {
        Fwd::RenderServices* services = Fwd::RenderServices::Current();
        if (!services)
            return false;
        D3D11::RenderTargetCache& cache = *services->Cache();
        layer.m_compositionBuffer = cache.LeaseRenderTarget(kWidth, kHeight, Gpu::Format::R8G8B8A8_Unorm, 1);
        layer.m_depthStencil = cache.LeaseDepthStencil(kWidth, kHeight, Gpu::Format::D32_Float, 1);
        return layer.m_compositionBuffer && layer.m_depthStencil;
    }

    // Submission, the pre-render jobs, the main pass's pre-jobs, the
    // composite, its post-jobs; then the wait for the GPU.
    void Frame(Gpu::DeviceContext* context)
    {
        Bench::SharedRenderDevice().renderDevice->SetViewport(0, 0, kWidth, kHeight);
        layer.m_compositionBuffer->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        layer.m_depthStencil->Clear(1.0f);
        // The layer is added anew in each frame because the line above it empties the list. The
        // reset has to come before SubmitRenderJobs, which fills the job lists that the rest of
        // this method runs.
        manager.m_renderLayers.Clear();
        manager.ResetFrame();
        manager.m_renderLayers.Add(&layer);
        // The pass is fetched before submission and its job lists are read only afterwards. With
        // no pass, the main stage is skipped and just the pre-render and post-render jobs run.
        Fwd::RenderPass* main = manager.GetOrCreateRenderPass(Fwd::MeshingVolumetricRendererNode::kMainPass);
        root.SubmitRenderJobs(ctx, &manager);
        Run(manager.m_preRenderJobs);
        if (main)
        {
            Run(main->m_preJobs);
            for (int32_t i = 0; i < manager.m_effectElements.GetCount(); ++i)
            {
                // The cast is unchecked: it relies on the elements this small scene submits being
                // effect elements. An entry that is null or has no callback draws nothing and is
                // passed over.
                auto* element = static_cast<Fwd::EffectRenderElement*>(manager.m_effectElements[i]);
                if (!element || !element->m_callback)
                    continue;
                element->RestoreState(ctx, &manager);
                (void)element->m_callback(element->m_callbackData, element, ctx, &manager,
                                          Fwd::MeshingVolumetricRendererNode::kMainPass, nullptr);
            }
            Run(main->m_postJobs);
        }
        Run(manager.m_postRenderJobs);
        // The flush hands over what the engine's context has gathered, and glFinish then blocks
        // until it has been carried out, so the time around Frame includes the rendering itself.
        // glFinish acts on the current GL context, which therefore has to be the engine's.
        context->Flush();
        glFinish();
    }

    // Runs the jobs in list order. The count is read again at each step, so a job appended to the
    // same list while it runs is executed too.
    void Run(const Core::Array<Fwd::RenderJob*>& jobs)
    {
        for (int32_t i = 0; i < jobs.GetCount(); ++i)
            jobs[i]->Execute(ctx, &manager);
    }

    Fwd::MeshingPrimitiveNode sphere;
    Fwd::MeshingVolumetricRendererNode root;
    Scenegraph::LightNode light;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
};

// The engine result's alpha summed through a staging copy, to set beside the
// peer's.
double EngineResultCoverage(Bench::RenderDeviceSetup& setup, D3D11::Texture* result)
{
    // Minus one marks a figure that could not be read: no result, no staging texture or a failed
    // map. Zero is kept for a result that was read and is empty.
    if (!result || !result->m_texture)
        return -1.0;
    // Starting from the result's own description keeps size and format equal, which CopyResource
    // requires. The bind flags have to go because a staging texture cannot be bound to the
    // pipeline.
    Gpu::Texture2DDesc desc = result->m_desc;
    desc.usage = Gpu::Usage::Staging;
    desc.bindFlags = 0;
    desc.cpuAccessFlags = Gpu::CpuAccess::Read;
    desc.miscFlags = 0;
    Core::Ref<Gpu::Texture2D> staging;
    if (Gpu::Failed(setup.device->CreateTexture2D(desc, nullptr, &staging)))
        return -1.0;
    setup.context->CopyResource(staging.Get(), result->m_texture.Get());
    Gpu::MappedSubresource mapped;
    if (Gpu::Failed(setup.context->Map(staging.Get(), 0, Gpu::MapType::Read, 0, &mapped)))
        return -1.0;
    double sum = 0.0;
    for (uint32_t y = 0; y < desc.height; ++y)
    {
        // Rows are stepped by the mapped pitch, since a driver may pad them beyond width times 8
        // bytes.
        const auto* row = static_cast<const uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch;
        for (uint32_t x = 0; x < desc.width; ++x)
        {
            uint16_t half = 0;
            // A texel is read as four 16-bit halves, 8 bytes, with alpha the last of them at
            // offset 6: for x = 2 that is bytes 22 and 23 of the row. Another result format would
            // need other offsets. The copy through memcpy avoids reading a uint16_t through a byte
            // pointer.
            std::memcpy(&half, row + size_t(x) * 8 + 6, 2);
            sum += HalvenmarkResource::HalfToFloat(half);
        }
    }
    setup.context->Unmap(staging.Get(), 0);
    return sum;
}

void BM_VolumetricRenderer1280x720(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    D3D11::RenderTargetCache* cache = Fwd::RenderServices::Current() ? Fwd::RenderServices::Current()->Cache() : nullptr;
    if (!cache)
        return state.SkipWithError("no render-target cache");
    {
        // The inner block ends the scene's life inside the function, after ClearState has unbound
        // its resources from the context.
        VolumetricScene scene;
        if (!scene.Create())
            return state.SkipWithError("the layer's targets were not made");
        // Two untimed frames let first-use work, such as compiling the graph's shader and leasing
        // targets, happen before the baselines below are taken.
        scene.Frame(setup.context.Get());
        scene.Frame(setup.context.Get());
        // A frame can run through without having drawn the volume, so the products are checked:
        // the compiled shader, the camera's result and the shadow volume of light 0. Otherwise an
        // empty frame would be timed as a fast one.
        if (!scene.root.m_generatedShader.GetCompiledShader() || !scene.root.GetRenderBuffer() ||
            !scene.root.GetShadowAccum(0))
            return state.SkipWithError("the graph's shader did not compile or the volume was not rendered");
        const uint64_t kilobytesBefore = cache->GetTotalKilobytes();
        const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
        for (auto _ : state)
            scene.Frame(setup.context.Get());
        // The counters are totals over all timed frames, not figures per frame. This one is read
        // before EngineResultCoverage, whose staging texture would otherwise be counted as an
        // object made by rendering.
        state.counters["gpu_objects_made_after_frame_2"] =
            double(setup.device->GetCreatedObjectCount() - createdBefore);
        // Both sizes are made signed before the subtraction because the cache may shrink: from 120
        // KB to 100 KB this gives -20, where the unsigned difference would wrap to a huge number.
        state.counters["cache_kb_grown_after_frame_2"] =
            double(int64_t(cache->GetTotalKilobytes()) - int64_t(kilobytesBefore));
        state.counters["result_alpha_sum"] = EngineResultCoverage(setup, scene.root.GetRenderBuffer());
        setup.context->ClearState();
    }
}
// Wall-clock time is used because the rendering may run outside the calling thread, where that
// thread's CPU time would miss it.
BENCHMARK(BM_VolumetricRenderer1280x720)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// ---------------------------------------------------------------- The peer

using Platform::Effects::CompiledEffect;

// The folded dispatch of one group per listed span, as the argument
// generator writes it.
const char* const kVolumePeerArguments = R"(#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 0) readonly buffer Count { uint count[]; };
layout(std430, binding = 1) writeonly buffer Args { uint args[]; };
layout(location = 0) uniform uint maxElements;
void main()
{
    uint groups = min(count[0], maxElements);
    uint rows = 1u;
    while (groups > 65535u) { groups = (groups + 1u) / 2u; rows *= 2u; }
    args[0] = groups; args[1] = rows; args[2] = 1u;
}
)";

// A texture the peer binds for sampling or as an image, with the format its
// image binding takes.
struct PeerImage
{
    // Only image bindings read the format. Sampled textures are therefore listed with the name
    // alone, while an image of another format than R16F, such as the span starts or the result,
    // has to state it.
    GLuint texture = 0;
    GLenum format = GL_R16F;
};

// An effect's techniques linked as plain programs, bound by the semantics
// their variables carry, with one copy of the effect's constant blocks.
class VolumePeerPasses
{
public:
    struct Pass
    {
        GLuint program = 0;
        // Borrowed from the compiled effect. Bind walks this stage's binding list, so the effect
        // has to outlive the pass.
        const Platform::Effects::CompiledShader* stage = nullptr;
    };
    using Buffers = std::map<std::string, GLuint>;
    using Images = std::map<std::string, PeerImage>;

    // Makes one uniform buffer per snapshot block, at the same index as the effect's constant
    // buffer, which is how Set and Bind find it. The storage is of fixed size, but the dynamic
    // flag leaves its contents open to glNamedBufferSubData, which Set relies on.
    VolumePeerPasses(const CompiledEffect& effect, const Bench::ConstantBlocks& blocks) : m_effect(effect)
    {
        m_uniforms.resize(blocks.size());
        if (!m_uniforms.empty())
            glCreateBuffers(GLsizei(m_uniforms.size()), m_uniforms.data());
        for (size_t i = 0; i < m_uniforms.size(); ++i)
            glNamedBufferStorage(m_uniforms[i], GLsizeiptr(blocks[i].size()), blocks[i].data(), GL_DYNAMIC_STORAGE_BIT);
        // Bound wherever a shader declares a storage buffer that the caller did not name, so that
        // no binding point keeps a buffer from an earlier pass.
        m_spare = Bench::StorageBuffer(64, nullptr);
    }
    ~VolumePeerPasses()
    {
        for (const Pass& pass : m_passes)
            glDeleteProgram(pass.program);
        if (!m_uniforms.empty())
            glDeleteBuffers(GLsizei(m_uniforms.size()), m_uniforms.data());
        glDeleteBuffers(1, &m_spare);
    }
    // The object owns GL names; a copy would delete the same programs and buffers a second time.
    VolumePeerPasses(const VolumePeerPasses&) = delete;
    VolumePeerPasses& operator=(const VolumePeerPasses&) = delete;

    // Gives null when the technique has no compute stage or does not link, and keeps nothing in
    // that case. A pointer returned stays valid as long as this object, which also deletes the
    // program.
    const Pass* Link(const char* technique)
    {
        Pass pass;
        pass.stage = m_effect.PassShader(m_effect.FindTechnique(technique), 0, Platform::Effects::StageKind::Compute);
        if (!pass.stage)
            return nullptr;
        pass.program = Bench::LinkedProgram({{&pass.stage->module, GL_COMPUTE_SHADER}});
        if (!pass.program)
            return nullptr;
        m_passes.push_back(pass);
        return &m_passes.back();
    }

    // A draw technique's two stages as one program; the resources bound are
    // those of the pixel stage.
    const Pass* LinkDraw(const char* technique)
    {
        Pass pass;
        const int t = m_effect.FindTechnique(technique);
        const Platform::Effects::CompiledShader* vertex =
            m_effect.PassShader(t, 0, Platform::Effects::StageKind::Vertex);
        pass.stage = m_effect.PassShader(t, 0, Platform::Effects::StageKind::Pixel);
        if (!vertex || !pass.stage)
            return nullptr;
        pass.program =
            Bench::LinkedProgram({{&vertex->module, GL_VERTEX_SHADER}, {&pass.stage->module, GL_FRAGMENT_SHADER}});
        if (!pass.program)
            return nullptr;
        m_passes.push_back(pass);
        return &m_passes.back();
    }

    // Writes a constant as the node does between passes.
    void Set(const char* semantic, const void* data, uint32_t bytes)
    {
        // A semantic the effect does not have, or a variable outside the constant blocks, is
        // ignored without a word, so a misspelt name simply leaves the snapshot's value in place.
        // A value written here stays in force for the later passes of this object until it is set
        // again.
        const int v = m_effect.FindVariableBySemantic(semantic);
        if (v < 0)
            return;
        const auto& variable = m_effect.description.variables[size_t(v)];
        if (variable.constantBuffer < 0 || size_t(variable.constantBuffer) >= m_uniforms.size())
            return;
        glNamedBufferSubData(m_uniforms[size_t(variable.constantBuffer)], GLintptr(variable.offset), bytes, data);
    }
    void SetFloat(const char* semantic, float value) { Set(semantic, &value, 4); }

    // The grid words of a pass, as the node binds them over an untransformed
    // box.
    void SetGrid(uint32_t width, uint32_t height, uint32_t depth, float cellsX, float cellsY, float cellsZ)
    {
        // The sides are the integer extent of the grid, while the cell counts are passed
        // separately as floats, so that a side which had to be rounded can still be given its
        // exact scale. The inverse and the radius come from the cell counts, which must not be
        // zero.
        const int32_t sides[3] = {int32_t(width), int32_t(height), int32_t(depth)};
        const float size[3] = {float(width), float(height), float(depth)};
        const float inverse[3] = {1.0f / cellsX, 1.0f / cellsY, 1.0f / cellsZ};
        Set("GRIDWIDTH", &sides[0], 4);
        Set("GRIDHEIGHT", &sides[1], 4);
        Set("GRIDDEPTH", &sides[2], 4);
        Set("GRIDSIZE", size, 12);
        Set("INVGRIDSIZE", inverse, 12);
        // The radius is the length of the vector (1.2 / cellsX, 1.2 / cellsY, 1.2 / cellsZ). For
        // 512 x 512 x 256 cells the parts are 0.00234, 0.00234 and 0.00469, and the radius is
        // about 0.00574.
        const float rx = 1.2f / cellsX, ry = 1.2f / cellsY, rz = 1.2f / cellsZ;
        SetFloat("GRIDCELLRADIUS", std::sqrt(rx * rx + ry * ry + rz * rz));
    }

    void Bind(const Pass& pass, const Buffers& buffers, const Images& textures, const Images& images) const
    {
        // Goes from each binding slot of the module to its name, from there to the effect's
        // variable and its semantic, and looks that up in the caller's maps. Callers can thus name
        // resources by semantic without knowing the slot numbers. GL bindings outlast a pass, so
        // what is done for a missing entry matters.
        const auto& module = pass.stage->module;
        for (size_t b = 0; b < module.bindings.size(); ++b)
        {
            const auto& binding = module.bindings[b];
            std::string name = b < pass.stage->bindingNames.size() ? pass.stage->bindingNames[b] : std::string();
            if (binding.kind == Gpu::BindingKind::ConstantBuffer)
            {
                const int cb = Bench::ConstantBlockOf(m_effect, name, binding.slot);
                if (cb >= 0)
                    glBindBufferBase(GL_UNIFORM_BUFFER, binding.binding, m_uniforms[size_t(cb)]);
                continue;
            }
            std::string suffix;
            // The counter of an appendable list is named after the list with "@count" added. The
            // suffix is cut off to find the variable and put back on its semantic, so the counter
            // of the list with semantic RWSPANBUFFER is looked up as "RWSPANBUFFER@count".
            if (const size_t at = name.find("@count"); at != std::string::npos)
            {
                name = name.substr(0, at);
                suffix = "@count";
            }
            const int v = m_effect.FindVariable(name);
            const std::string semantic = (v >= 0 ? m_effect.description.variables[size_t(v)].semantic : "") + suffix;
            if (binding.kind == Gpu::BindingKind::Texture)
            {
                const auto found = textures.find(semantic);
                // A texture the caller did not list is bound as 0, which clears the unit instead
                // of leaving the texture of the pass before.
                glBindTextureUnit(binding.binding, found != textures.end() ? found->second.texture : 0u);
            }
            else if (binding.kind == Gpu::BindingKind::ImageUav)
            {
                const auto found = images.find(semantic);
                // The layered flag binds all slices of a volume, not just slice 0, so the shader
                // can write anywhere in it. An image that is not listed keeps whatever the slot
                // held, unlike textures and buffers.
                if (found != images.end())
                    glBindImageTexture(binding.binding, found->second.texture, 0, GL_TRUE, 0, GL_READ_WRITE,
                                       found->second.format);
            }
            else
            {
                const auto found = buffers.find(semantic);
                glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding.binding,
                                 found != buffers.end() && found->second ? found->second : m_spare);
            }
        }
        glUseProgram(pass.program);
    }

    void Dispatch(const Pass& pass, const Buffers& buffers, const Images& textures, const Images& images,
                  uint32_t gx, uint32_t gy, uint32_t gz) const
    {
        // The full barrier after each dispatch makes its writes visible to whatever follows: a
        // sampled read, an image access, a copy of the counter or an indirect command. The passes
        // here feed one another, so leaving it out would let a pass read stale data.
        Bind(pass, buffers, textures, images);
        glDispatchCompute(gx, gy, gz);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    void DispatchIndirect(const Pass& pass, const Buffers& buffers, const Images& textures, const Images& images,
                          GLuint arguments) const
    {
        Bind(pass, buffers, textures, images);
        // The three group counts are read from the start of the buffer. PerSpan has to have filled
        // them for this very list, as the indirect passes share one argument buffer.
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, arguments);
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

private:
    // A reference into the engine's compiled effect, not a copy, which is why the scene has to
    // stay alive while the peer runs.
    const CompiledEffect& m_effect;
    std::vector<GLuint> m_uniforms;
    // Callers hold pointers to the passes: a deque keeps them in place.
    std::deque<Pass> m_passes;
    GLuint m_spare = 0;
};

GLuint Volume(GLsizei w, GLsizei h, GLsizei d)
{
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_3D, 1, &texture);
    glTextureStorage3D(texture, 1, GL_R16F, w, h, d);
    // The shadow volumes are sampled with linear filtering, clamped.
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        glTextureParameteri(texture, wrap, GL_CLAMP_TO_EDGE);
    return texture;
}

// The filter matters for the integer format: an integer texture with linear filtering is
// incomplete in GL and would not sample properly, so the span starts need GL_NEAREST.
GLuint Plane(GLenum format, GLsizei w, GLsizei h, GLenum filter)
{
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, format, w, h);
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, filter);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, filter);
    glTextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

void ClearFloat(GLuint texture, float value)
{
    glClearTexImage(texture, 0, GL_RED, GL_FLOAT, &value);
}

// Fills the whole buffer with zero words. For a counter this restarts the list at its first entry;
// without it, appending would go on from the last frame's count.
void ClearWords(GLuint buffer)
{
    const uint32_t zero = 0;
    glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
}

// The peer's programs and resources, made once, and its frame.
class PlainVolumetricRenderer
{
public:
    // `lightBlocks` and `cameraBlocks` are the graph shader's constants after
    // the light's passes and after the camera's; `renderBlocks` the render
    // effect's after a whole frame. False (with the reason) when a program
    // does not link.
    bool Open(VolumetricScene& scene, const Bench::ConstantBlocks& lightBlocks,
              const Bench::ConstantBlocks& cameraBlocks, const Bench::ConstantBlocks& renderBlocks, const char*& error)
    {
        // Fetches both effects from a scene that has already rendered, since the graph's shader
        // exists only once the engine has compiled it.
        Fwd::BaseShader* graph = scene.root.m_generatedShader.GetCompiledShader();
        Fwd::BaseShader* render = scene.root.m_renderShader;
        if (!graph || !graph->GetEffect() || !render || !render->GetEffect())
        {
            error = "the graph's shader or the render effect was not compiled";
            return false;
        }
        // The node's own functions compute the grids, so volume sizes and group counts follow the
        // scene's settings and agree with the engine's.
        m_view = Fwd::MeshingVolumetricRendererNode::ComputeViewGrid(kWidth, kHeight, scene.root.m_volumeSlices);
        m_light = Fwd::MeshingVolumetricRendererNode::ComputeLightGrid(uint32_t(scene.root.m_shadowMapSize),
                                                                       uint32_t(scene.root.m_shadowMapSlices));
        // A snapshot holds just one value of the threshold, the last one set, but the camera's
        // passes need two. Both are read from the node here and written before the passes that use
        // them.
        m_coarseThreshold = scene.root.m_coarseAlphaThreshold.m_currentValue;
        m_fineThreshold = scene.root.m_fineAlphaThreshold.m_currentValue;
        // The light and the camera use the same graph effect but different constants, so each gets
        // an object with uniform buffers of its own. That is also why the level 0 technique is
        // linked twice below: a pass belongs to the object that linked it.
        m_lightPasses = std::make_unique<VolumePeerPasses>(graph->GetEffect()->GetEffect(), lightBlocks);
        m_cameraPasses = std::make_unique<VolumePeerPasses>(graph->GetEffect()->GetEffect(), cameraBlocks);
        m_renderPasses = std::make_unique<VolumePeerPasses>(render->GetEffect()->GetEffect(), renderBlocks);
        m_shadowLevel0 = m_lightPasses->Link("GenerateDistanceFieldLevel0");
        m_shadowSpans = m_lightPasses->Link("GenerateShadowSpans");
        // The spot variant fits the scene's one light, which is a spot; another light type in the
        // scene would need its own technique here.
        m_shadowEvaluate = m_lightPasses->Link("EvaluateDistanceFieldSpanSpot");
        m_shadowSum = m_lightPasses->Link("CompositeShadowSpans");
        m_downsample = m_renderPasses->Link("DownsampleShadowMap");
        m_blurs[0] = m_renderPasses->Link("BlurShadowMapX");
        m_blurs[1] = m_renderPasses->Link("BlurShadowMapY");
        m_blurs[2] = m_renderPasses->Link("BlurShadowMapZ");
        m_level0 = m_cameraPasses->Link("GenerateDistanceFieldLevel0");
        m_spans = m_cameraPasses->Link("GenerateSpans");
        m_evaluate = m_cameraPasses->Link("EvaluateDistanceFieldSpan");
        m_records = m_cameraPasses->Link("GenerateSpans2");
        m_final = m_cameraPasses->Link("EvaluateDistanceFieldSpanFinal");
        m_composite = m_renderPasses->LinkDraw("RenderToScreen");
        // Link failures are gathered here instead of after each call. Frame dereferences the
        // passes without a check, so a pass added above has to be added to this list as well.
        for (const VolumePeerPasses::Pass* pass :
             {m_shadowLevel0, m_shadowSpans, m_shadowEvaluate, m_shadowSum, m_downsample, m_blurs[0], m_blurs[1],
              m_blurs[2], m_level0, m_spans, m_evaluate, m_records, m_final, m_composite})
            if (!pass)
            {
                error = "a renderer pass did not link";
                return false;
            }
        m_arguments = Bench::GlslComputeProgram(kVolumePeerArguments);
        if (!m_arguments)
        {
            error = "the argument program did not link";
            return false;
        }
        // Needs the two grids computed above, and comes last so that a failed link leaves no
        // volumes behind to be made for nothing.
        MakeResources();
        return true;
    }

    ~PlainVolumetricRenderer()
    {
        if (!m_buffers.empty())
            glDeleteBuffers(GLsizei(m_buffers.size()), m_buffers.data());
        if (!m_textures.empty())
            glDeleteTextures(GLsizei(m_textures.size()), m_textures.data());
        // Names that are still zero, as when Open stopped early, are ignored by the delete calls.
        // The quad's buffer is not deleted here because it is also listed in m_buffers.
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteVertexArrays(1, &m_quadLayout);
        glDeleteProgram(m_arguments);
    }

    void Frame()
    {
        // The order is fixed by the data: the camera's final pass samples the summed shadow volume
        // and the blurred one, and the composite draws the camera's result. The finish at the end
        // matches the one in the engine's frame, so both times cover the same span of work.
        Shadow();
        BlurShadow();
        Camera();
        Composite();
        glFinish();
    }

    // The result's alpha summed, to see that the peer drew the same volume.
    double ResultCoverage() const
    {
        const GLsizei w = GLsizei(m_view.m_fineWidth), h = GLsizei(m_view.m_fineHeight);
        std::vector<float> texels(size_t(w) * size_t(h) * 4);
        // GL converts the half floats to floats while reading. Alpha is the fourth of each group
        // of four, hence indices 3, 7, 11 and so on in the loop below, which gives the same
        // quantity that EngineResultCoverage sums.
        glGetTextureImage(m_result, 0, GL_RGBA, GL_FLOAT, GLsizei(texels.size() * 4), texels.data());
        double sum = 0.0;
        for (size_t i = 3; i < texels.size(); i += 4)
            sum += texels[i];
        return sum;
    }

private:
    GLuint Buffer(GLsizeiptr bytes)
    {
        // Buffer and Keep record each name as well as returning it, and the destructor deletes
        // from those lists. Anything created without them has to be added to a list by hand, as
        // the quad is.
        m_buffers.push_back(Bench::StorageBuffer(bytes, nullptr));
        return m_buffers.back();
    }
    GLuint Keep(GLuint texture)
    {
        m_textures.push_back(texture);
        return texture;
    }

    void MakeResources()
    {
        const GLsizei a = GLsizei(m_light.m_coarse), s = GLsizei(m_light.m_size), z = GLsizei(m_light.m_slices);
        const GLsizei w8 = GLsizei(m_view.m_width), h8 = GLsizei(m_view.m_height), d = GLsizei(m_view.m_depth);
        const GLsizei fw = GLsizei(m_view.m_fineWidth), fh = GLsizei(m_view.m_fineHeight);
        const uint32_t spans = Fwd::MeshingVolumetricRendererNode::kSpansPerColumn;
        m_shadowCoarse = Keep(Volume(a, a, z));
        // The fine volume has four times the coarse one's columns in x and in y but the same
        // slices, so one coarse column stands over 4 x 4 fine ones.
        m_shadowFine = Keep(Volume(4 * a, 4 * a, z));
        // The largest single volume at the default settings: 512 x 512 x 256 texels of 2 bytes are
        // 128 MiB.
        m_accum = Keep(Volume(s, s, z));
        // The lower bound of 1 keeps a very small shadow map from asking for a texture of size
        // zero. At the defaults the half volume is 256 x 256 x 128 and the blurred ones are 128 x
        // 128 x 64.
        m_half = Keep(Volume(std::max(s / 2, 1), std::max(s / 2, 1), std::max(z / 2, 1)));
        m_blurSide = std::max(s / 4, 1);
        m_blurDepth = std::max(z / 4, 1);
        // Two volumes of equal size, because each blur pass reads one and writes the other.
        for (GLuint& volume : m_blurred)
            volume = Keep(Volume(m_blurSide, m_blurSide, m_blurDepth));
        m_coarse = Keep(Volume(w8, h8, d));
        m_fine = Keep(Volume(fw, fh, d));
        m_spanStart = Keep(Plane(GL_R32UI, fw, fh, GL_NEAREST));
        m_result = Keep(Plane(GL_RGBA16F, fw, fh, GL_NEAREST));
        m_depth = Keep(Plane(GL_DEPTH_COMPONENT32F, GLsizei(kWidth), GLsizei(kHeight), GL_NEAREST));
        m_composition = Keep(Plane(GL_RGBA8, GLsizei(kWidth), GLsizei(kHeight), GL_NEAREST));
        const float far = 1.0f;
        // Cleared once and not per frame: the framebuffer has no depth attachment and the passes
        // only sample this texture, so it stays at the far plane.
        glClearTexImage(m_depth, 0, GL_DEPTH_COMPONENT, GL_FLOAT, &far);
        // The first factor is widened so that the whole product is computed in pointer size. Each
        // coarse column has room for a fixed number of spans, and the capacities below are the
        // same products without the bytes per entry.
        m_shadowSpanList = Buffer(GLsizeiptr(a) * a * spans * Fwd::MeshingVolumetricRendererNode::kSpanBytes);
        m_shadowSpanCounter = Buffer(16);
        m_spanList = Buffer(GLsizeiptr(w8) * h8 * spans * Fwd::MeshingVolumetricRendererNode::kSpanBytes);
        m_spanCounter = Buffer(16);
        m_recordList = Buffer(GLsizeiptr(w8) * h8 * spans * Fwd::MeshingVolumetricRendererNode::kRecordBytes);
        m_recordCounter = Buffer(16);
        m_countCopy = Buffer(16);
        // Three 32-bit words, the x, y and z group counts of an indirect dispatch.
        m_dispatchArgs = Buffer(12);
        m_shadowCapacity = uint32_t(a) * uint32_t(a) * spans;
        // Serves both the camera's span list and its record list, which are made with the same
        // number of entries and differ only in the size of one.
        m_viewCapacity = uint32_t(w8) * uint32_t(h8) * spans;
        // The composite's target and its quad, in clip space.
        glCreateFramebuffers(1, &m_framebuffer);
        glNamedFramebufferTexture(m_framebuffer, GL_COLOR_ATTACHMENT0, m_composition, 0);
        // In the order of a triangle strip: lower left, lower right, upper left, upper right. Each
        // corner is three floats, which gives the stride of 12 bytes below.
        const float corners[12] = {-1.0f, -1.0f, 0.0f, 1.0f, -1.0f, 0.0f, -1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f};
        m_quad = Bench::StorageBuffer(sizeof(corners), corners);
        m_buffers.push_back(m_quad);
        glCreateVertexArrays(1, &m_quadLayout);
        glVertexArrayVertexBuffer(m_quadLayout, 0, m_quad, 0, 12);
        glEnableVertexArrayAttrib(m_quadLayout, 0);
        glVertexArrayAttribFormat(m_quadLayout, 0, 3, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribBinding(m_quadLayout, 0, 0);
    }

    // The count of a list into folded dispatch arguments, the count kept
    // where the pass reads it.
    void PerSpan(GLuint counter, uint32_t capacity) const
    {
        // Has to run right before each indirect pass, because the count copy and the arguments are
        // shared and hold only the latest list. The count is capped at the capacity, then halved,
        // rounding up, until it fits into 65535 groups while the rows double: 100,000 spans become
        // 50,000 x 2 groups. An odd count is rounded up, so 70,001 becomes 35,001 x 2, one group
        // more than there are spans.
        glCopyNamedBufferSubData(counter, m_countCopy, 0, 0, 4);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        glUseProgram(m_arguments);
        // Location 0 and the storage bindings 0 and 1 below are the ones written into the argument
        // program's source and have to change together with it.
        glProgramUniform1ui(m_arguments, 0, capacity);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, m_countCopy);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, m_dispatchArgs);
        glDispatchCompute(1, 1, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    void Shadow()
    {
        VolumePeerPasses& peer = *m_lightPasses;
        const uint32_t a = m_light.m_coarse, s = m_light.m_size, z = m_light.m_slices;
        ClearFloat(m_shadowCoarse, kEmpty);
        // The grid constants live in a buffer shared by the light's passes, so they are set again
        // whenever the next pass works at another resolution: coarse here, four times finer for
        // the evaluation, the full shadow size for the sum.
        peer.SetGrid(a, a, z, float(a), float(a), float(z));
        peer.Dispatch(*m_shadowLevel0, {}, {}, {{"RWDISTANCELEVEL0TEXTURE", {m_shadowCoarse, GL_R16F}}},
                      m_light.m_level0Groups[0], m_light.m_level0Groups[1], m_light.m_level0Groups[2]);
        ClearWords(m_shadowSpanList);
        ClearWords(m_shadowSpanCounter);
        peer.Dispatch(*m_shadowSpans,
                      {{"RWSPANBUFFER", m_shadowSpanList}, {"RWSPANBUFFER@count", m_shadowSpanCounter}},
                      {{"DISTANCELEVEL0TEXTURE", {m_shadowCoarse}}}, {}, m_light.m_spanGroups[0],
                      m_light.m_spanGroups[1], m_light.m_spanGroups[2]);
        // The evaluation is dispatched per listed span, so cells outside the spans may go
        // unwritten. Clearing first makes them empty instead of leaving the last frame's
        // distances.
        ClearFloat(m_shadowFine, kEmpty);
        peer.SetGrid(4 * a, 4 * a, z, float(4 * a), float(4 * a), float(z));
        PerSpan(m_shadowSpanCounter, m_shadowCapacity);
        // The shader's output keeps the semantic of level 0 here, but the volume bound to it is
        // the fine one. The sum below likewise reads the fine volume through the level 0 texture
        // semantic.
        peer.DispatchIndirect(*m_shadowEvaluate, {{"SPANBUFFER", m_shadowSpanList}, {"SPANCOUNT", m_countCopy}}, {},
                              {{"RWDISTANCELEVEL0TEXTURE", {m_shadowFine, GL_R16F}}}, m_dispatchArgs);
        peer.SetGrid(s, s, z, float(s), float(s), float(z));
        peer.Dispatch(*m_shadowSum, {}, {{"DISTANCELEVEL0TEXTURE", {m_shadowFine}}},
                      {{"RWSHADOWACCUMTEXTURE", {m_accum, GL_R16F}}}, m_light.m_accumulateGroups[0],
                      m_light.m_accumulateGroups[1], m_light.m_accumulateGroups[2]);
    }

    // Two halvings, then two rounds of the blur along x, y and z; the last
    // lands in the first blurred volume.
    void BlurShadow()
    {
        VolumePeerPasses& peer = *m_renderPasses;
        const uint32_t s = m_light.m_size, z = m_light.m_slices;
        // These repeat the size formulas of MakeResources, so the group counts match the volumes
        // made there. Groups are counted per 4 cells: at the defaults the first halving takes 64 x
        // 64 x 32 groups and the second 32 x 32 x 16.
        const uint32_t hs = std::max(s / 2, 1u), hz = std::max(z / 2, 1u);
        const uint32_t qs = uint32_t(m_blurSide), qz = uint32_t(m_blurDepth);
        peer.Dispatch(*m_downsample, {}, {{"SHADOWACCUMTEXTURE", {m_accum}}},
                      {{"RWSHADOWACCUMTEXTURE", {m_half, GL_R16F}}}, std::max(hs / 4, 1u), std::max(hs / 4, 1u),
                      std::max(hz / 4, 1u));
        peer.Dispatch(*m_downsample, {}, {{"SHADOWACCUMTEXTURE", {m_half}}},
                      {{"RWSHADOWACCUMTEXTURE", {m_blurred[0], GL_R16F}}}, std::max(qs / 4, 1u),
                      std::max(qs / 4, 1u), std::max(qz / 4, 1u));
        // Index of the volume holding the newest data. It flips after each pass, and two rounds of
        // three passes make six flips, which brings it back to 0. Camera samples volume 0
        // outright, so an odd number of passes would hand it the result of the pass before the
        // last.
        int current = 0;
        for (int32_t round = 0; round < 2; ++round)
            for (const VolumePeerPasses::Pass* blur : m_blurs)
            {
                // Source and target are always different volumes, so a pass never reads cells it
                // has already overwritten. The group counts round up here: a side of 6 gives 2
                // groups, while the downsamples' plain division gives 1.
                peer.Dispatch(*blur, {}, {{"SHADOWACCUMTEXTURE", {m_blurred[current]}}},
                              {{"RWSHADOWACCUMTEXTURE", {m_blurred[1 - current], GL_R16F}}}, (qs + 3) / 4,
                              (qs + 3) / 4, (qz + 3) / 4);
                current = 1 - current;
            }
    }

    void Camera()
    {
        VolumePeerPasses& peer = *m_cameraPasses;
        const uint32_t w8 = m_view.m_width, h8 = m_view.m_height, d = m_view.m_depth;
        const uint32_t fw = m_view.m_fineWidth, fh = m_view.m_fineHeight;
        const float W = float(kWidth), H = float(kHeight);
        // The coarse grid has one cell per 8 pixels, 160 x 90 over this view; the fine passes
        // below use one per 2 pixels, 640 x 360.
        peer.SetGrid(w8, h8, d, W / 8.0f, H / 8.0f, float(d));
        peer.Dispatch(*m_level0, {}, {}, {{"RWDISTANCELEVEL0TEXTURE", {m_coarse, GL_R16F}}}, m_view.m_level0Groups[0],
                      m_view.m_level0Groups[1], m_view.m_level0Groups[2]);
        ClearWords(m_spanList);
        ClearWords(m_spanCounter);
        // The span pass and the record pass read the same constant with different values, so each
        // value has to be written right before its own pass.
        peer.SetFloat("TOTALALPHATHRESHOLD", m_coarseThreshold);
        peer.Dispatch(*m_spans, {{"RWSPANBUFFER", m_spanList}, {"RWSPANBUFFER@count", m_spanCounter}},
                      {{"DISTANCELEVEL0TEXTURE", {m_coarse}}}, {}, m_view.m_spanGroups[0], m_view.m_spanGroups[1],
                      m_view.m_spanGroups[2]);
        ClearFloat(m_fine, kEmpty);
        const uint32_t none = 0xFFFFFFFFu;
        // Pixels that no span reaches keep this all-ones value, so an index left over from the
        // last frame cannot be taken for one of this frame's.
        glClearTexImage(m_spanStart, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &none);
        peer.SetGrid(fw, fh, d, W / 2.0f, H / 2.0f, float(d));
        PerSpan(m_spanCounter, m_viewCapacity);
        // Writes two things at once, the fine distances and the span starts, and the record pass
        // below reads both of them.
        peer.DispatchIndirect(*m_evaluate, {{"SPANBUFFER", m_spanList}, {"SPANCOUNT", m_countCopy}}, {},
                              {{"RWDISTANCELEVEL0TEXTURE", {m_fine, GL_R16F}},
                               {"RWSPANSTARTBUFFER", {m_spanStart, GL_R32UI}}},
                              m_dispatchArgs);
        ClearWords(m_recordList);
        ClearWords(m_recordCounter);
        peer.SetFloat("TOTALALPHATHRESHOLD", m_fineThreshold);
        peer.Dispatch(*m_records, {{"RWSPANBUFFER2", m_recordList}, {"RWSPANBUFFER2@count", m_recordCounter}},
                      {{"SPANSTARTBUFFER", {m_spanStart}}, {"DISTANCELEVEL0TEXTURE", {m_fine}}}, {},
                      m_view.m_fineSpanGroups[0], m_view.m_fineSpanGroups[1], m_view.m_fineSpanGroups[2]);
        const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // Only listed records are evaluated, so pixels without any have to be zero beforehand. In
        // the premultiplied blend of the composite a zero texel adds nothing and hides nothing.
        glClearTexImage(m_result, 0, GL_RGBA, GL_FLOAT, zero);
        // The depth is stated eight times finer than that of the fine volume, so a depth of 128
        // becomes 1024. No volume of that depth is made: this pass writes the two-dimensional
        // result.
        peer.SetGrid(fw, fh, 8 * d, W / 2.0f, H / 2.0f, float(8 * d));
        PerSpan(m_recordCounter, m_viewCapacity);
        // Here the two halves of the frame meet: the camera's records are evaluated with both the
        // full shadow sum and its blurred copy, so Shadow and BlurShadow have to be finished.
        peer.DispatchIndirect(*m_final, {{"SPANBUFFER2", m_recordList}, {"SPANCOUNT", m_countCopy}},
                              {{"DEPTHBUFFER", {m_depth}},
                               {"SHADOWACCUMTEXTURE0", {m_accum}},
                               {"SHADOWBLURTEXTURE0", {m_blurred[0]}}},
                              {{"RWRESULTBUFFER", {m_result, GL_RGBA16F}}}, m_dispatchArgs);
    }

    // The result over the composition, premultiplied, no depth test.
    void Composite()
    {
        const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        glClearNamedFramebufferfv(m_framebuffer, GL_COLOR, 0, clear);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glViewport(0, 0, GLsizei(kWidth), GLsizei(kHeight));
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        // Colour is source + target x (1 - source alpha): a texel of 0.3 with alpha 0.4 over 0.5
        // gives 0.3 + 0.5 x 0.6 = 0.6. Alpha uses GL_MAX, which ignores the factors, so the
        // cleared target alpha of 1 stays 1.
        glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        glBlendEquationSeparate(GL_FUNC_ADD, GL_MAX);
        // Only the pixel stage's resources are bound. The depth texture is an ordinary sampled
        // input here, as depth testing is off.
        m_renderPasses->Bind(*m_composite, {}, {{"RENDERBUFFER", {m_result}}, {"DEPTHTEXTURE", {m_depth}}}, {});
        glBindVertexArray(m_quadLayout);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindVertexArray(0);
        glDisable(GL_BLEND);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    std::unique_ptr<VolumePeerPasses> m_lightPasses, m_cameraPasses, m_renderPasses;
    // These pointers refer to passes held by the three objects above and are valid only as long as
    // those are; nothing is deleted through them.
    const VolumePeerPasses::Pass* m_shadowLevel0 = nullptr;
    const VolumePeerPasses::Pass* m_shadowSpans = nullptr;
    const VolumePeerPasses::Pass* m_shadowEvaluate = nullptr;
    const VolumePeerPasses::Pass* m_shadowSum = nullptr;
    const VolumePeerPasses::Pass* m_downsample = nullptr;
    const VolumePeerPasses::Pass* m_blurs[3] = {};
    const VolumePeerPasses::Pass* m_level0 = nullptr;
    const VolumePeerPasses::Pass* m_spans = nullptr;
    const VolumePeerPasses::Pass* m_evaluate = nullptr;
    const VolumePeerPasses::Pass* m_records = nullptr;
    const VolumePeerPasses::Pass* m_final = nullptr;
    const VolumePeerPasses::Pass* m_composite = nullptr;
    GLuint m_arguments = 0;
    Fwd::MeshingVolumetricRendererNode::ViewGrid m_view;
    Fwd::MeshingVolumetricRendererNode::LightGrid m_light;
    float m_coarseThreshold = 0.0f, m_fineThreshold = 0.0f;
    uint32_t m_shadowCapacity = 0, m_viewCapacity = 0;
    GLsizei m_blurSide = 1, m_blurDepth = 1;
    std::vector<GLuint> m_buffers, m_textures;
    GLuint m_shadowCoarse = 0, m_shadowFine = 0, m_accum = 0, m_half = 0, m_blurred[2] = {};
    GLuint m_coarse = 0, m_fine = 0, m_spanStart = 0, m_result = 0, m_depth = 0, m_composition = 0;
    GLuint m_shadowSpanList = 0, m_shadowSpanCounter = 0, m_spanList = 0, m_spanCounter = 0;
    GLuint m_recordList = 0, m_recordCounter = 0, m_countCopy = 0, m_dispatchArgs = 0;
    GLuint m_framebuffer = 0, m_quad = 0, m_quadLayout = 0;
};

// One engine frame, its jobs run one by one so that the graph shader's
// constants can be taken after the light's passes and after the camera's.
struct EngineConstants
{
    // The first two are snapshots of the same graph shader at two points of one frame; the third
    // comes from the separate render effect.
    Bench::ConstantBlocks light, camera, render;
};

bool TakeConstants(VolumetricScene& scene, Gpu::DeviceContext* context, EngineConstants& out)
{
    // A whole frame goes first because it compiles the shaders and submits the jobs; the null
    // checks below and the direct calls on the root depend on it.
    scene.Frame(context);
    Fwd::BaseShader* graph = scene.root.m_generatedShader.GetCompiledShader();
    Fwd::BaseShader* render = scene.root.m_renderShader;
    if (!graph || !graph->GetEffect() || !render || !render->GetEffect())
        return false;
    scene.root.PreRender(scene.ctx, &scene.manager);
    // Has to be taken before RenderVolumeAlpha, which writes the camera's values over the same
    // constants.
    out.light = Bench::SnapshotBlocks(*graph);
    scene.root.RenderVolumeAlpha(scene.ctx, &scene.manager);
    out.camera = Bench::SnapshotBlocks(*graph);
    // Ends the sequence run by hand with the node's own last job, before another whole frame is
    // started. The render effect's constants are then taken as that full frame leaves them.
    scene.root.m_postRender->Execute(scene.ctx, &scene.manager);
    scene.Frame(context);
    out.render = Bench::SnapshotBlocks(*render);
    return true;
}

void BM_PlainGlVolumetricRenderer1280x720(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    // The scene lives on so that its effects do.
    VolumetricScene scene;
    EngineConstants constants;
    if (!scene.Create() || !TakeConstants(scene, setup.context.Get(), constants))
        return state.SkipWithError("the engine frame did not run");
    // Drops the engine's bindings before another GL context takes over on this thread.
    setup.context->ClearState();
    Bench::DirectContext direct;
    // The peer's calls below follow directly, so they rely on Open leaving the new context
    // current. The constants have to be taken before this point, while the engine's context still
    // is.
    if (!direct.Open())
        return state.SkipWithError("no plain GL context");
    {
        PlainVolumetricRenderer plain;
        const char* error = nullptr;
        if (!plain.Open(scene, constants.light, constants.camera, constants.render, error))
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError(error);
        }
        // Two untimed frames, as in the engine's benchmark, so that both halves start their timing
        // equally warmed up.
        plain.Frame();
        plain.Frame();
        for (auto _ : state)
            plain.Frame();
        // Read while the peer still exists and its context is current, as the result texture
        // belongs to both.
        state.counters["result_alpha_sum"] = plain.ResultCoverage();
    }
    // Gives the thread back to the engine for the scene's destructor, which runs when the function
    // ends, and for the benchmarks after this one.
    direct.MakeEngineCurrent();
}
BENCHMARK(BM_PlainGlVolumetricRenderer1280x720)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Both halves in turns in one process, so that the machine's load moves
// both alike: the median and best ratios of engine to plain frame times
// and both medians.
void BM_PairedVolumetricRenderer1280x720(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    VolumetricScene scene;
    EngineConstants constants;
    if (!scene.Create() || !TakeConstants(scene, setup.context.Get(), constants))
        return state.SkipWithError("the engine frame did not run");
    setup.context->ClearState();
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no plain GL context");
    // Declared outside the block so that the samples outlive the peer and can be reported after it
    // is gone.
    std::vector<double> engine, plainTimes;
    {
        PlainVolumetricRenderer plain;
        const char* error = nullptr;
        if (!plain.Open(scene, constants.light, constants.camera, constants.render, error))
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError(error);
        }
        plain.Frame();
        plain.Frame();
        // Returns the seconds one call took. Both frames end in glFinish, so the figure covers
        // finished rendering and not just the issuing of commands.
        const auto timed = [](auto&& frame) {
            const auto start = std::chrono::steady_clock::now();
            frame();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        for (auto _ : state)
            PairedTurn(
                state, engine, plainTimes,
                [&] {
                    // The context is switched before the clock starts, in both halves, so the cost
                    // of switching counts against neither.
                    direct.MakeEngineCurrent();
                    return timed([&] { scene.Frame(setup.context.Get()); });
                },
                [&] {
                    direct.MakeOwnCurrent();
                    return timed([&] { plain.Frame(); });
                });
    }
    direct.MakeEngineCurrent();
    // With no samples there is neither a median nor a best ratio, so nothing is reported.
    if (!engine.empty())
        ReportPairedRatios(state, engine, plainTimes);
}
// Manual time means that the library counts only what is reported to it for each iteration. This
// function reports none itself, so that is left to PairedTurn, which is given the state.
BENCHMARK(BM_PairedVolumetricRenderer1280x720)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseManualTime();

} // namespace
