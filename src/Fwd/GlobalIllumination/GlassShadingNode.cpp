/*
 * Shades glass on the GPU by tracing refraction and reflection rays through a triangle octree of
 * the connected objects, then puts the result in place of the layer's composite target. The layout
 * class holds the inputs, envelopes, buffers and built-in effect, and queues the work behind the
 * G-buffer pass. The glass class does that work in a fixed order: octree, frame parameters, pixel
 * lists, one trace for each list, composition. Pixel lists and trace outputs last for one
 * execution, while the octree, the previous result and the random seed can carry over to the next.
 */
#include "Fwd/GlobalIllumination/GlassShadingNode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "Core/Math/Vector.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Geometry/IntegerHash.h"
#include "Fwd/GlobalIllumination/GlassLightRecords.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/ScreenSpaceLighting/SkyboxNode.h"
#include "Platform/Gpu/GpuTypes.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kGlassShader;
extern const size_t kGlassShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace GlassShadingDetail {

constexpr const char* kBuiltInShaderKey = "GlassShadingNode/builtInShader";
constexpr uint32_t kSeedModulus = 151051;
// The octree is built again during the first tenth of a second, when the
// objects are still settling into place.
constexpr float kSettleTime = 0.1f;
constexpr float kAccumulationJitter = 1.5f;
// The shader's aberration is a hundredth of the envelope's; the blue
// channel bends 2.5 times as far as the green one.
constexpr float kAberationScale = 0.01f;
constexpr float kBlueAberation = 2.5f;
constexpr uint32_t kPixelRecordBytes = 8;
constexpr uint32_t kAnalyseTile = 8;
// The two list numbers index the count buffers as well as the lists and outputs of TraceBuffers,
// so all of these must keep the same order.
constexpr int32_t kRefractionList = 0;
constexpr int32_t kReflectionList = 1;

bool Accumulating(const RenderContext& ctx)
{
    return ctx.m_accumulate;
}

uint32_t AccumulationLength(const RenderContext& ctx)
{
    // A setting of 0 counts as 1, so the length is at least one frame; 4 blur samples with 8
    // passes give 32.
    return std::max(ctx.m_motionBlurSamples, 1u) * std::max(ctx.m_accumulationPasses, 1u);
}

D3D11::Texture* TextureOf(const D3D11::RenderTarget* target)
{
    return target ? target->m_texture.Get() : nullptr;
}

} // namespace GlassShadingDetail

// ---- shared with the single-sheet scattering node ------------------------------------

GlassLayoutNode::GlassLayoutNode(const char* secondEnvelope, float secondDefault, const char* thirdEnvelope,
                                 float thirdDefault, uint32_t argumentType, int32_t countBuffers)
    : m_secondEnvelope(secondEnvelope, secondDefault), m_thirdEnvelope(thirdEnvelope, thirdDefault)
{
    m_boundingBoxInput.AddAllowedNodeType(kTransformNodePrime);
    m_skyboxInput.AddAllowedNodeType(kSkyboxPrime);
    m_objectsInput.AddAllowedNodeType(kObjectNodePrime);
    m_postOperation->m_order = kJobOrder;
    m_dispatchArguments = D3D11::DrawIndirectArgumentBuffer::Make(argumentType);
    // There are two slots, so a larger request is cut to two. A buffer that cannot be created
    // leaves its slot null, which ListPixels and Trace test for.
    for (int32_t i = 0; i < countBuffers && i < 2; ++i)
    {
        auto count = Core::MakeRefAdopted(new D3D11::RawBuffer());
        if (count->Create(D3D11::DrawIndirectArgumentBuffer::kCountBufferBytes, true, false))
            m_countBuffers[i] = count;
    }
    auto lights = Core::MakeRefAdopted(new D3D11::ConstantBuffer());
    if (lights->Create(GlassLightRecords::kBufferBytes))
        m_lightBuffer = lights;
    // While the constructor runs, this call reaches this class's own version, even if a derived
    // class overrides it.
    m_shader = GetBuiltInShader();
}

GlassLayoutNode::~GlassLayoutNode()
{
    // Only the built-in effect is taken out of m_shader, before the reference that holds it is
    // dropped; a shader chosen from outside is left alone.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* GlassLayoutNode::GetBuiltInShader()
{
    // The effect is fetched on first use and then held. If the fetch gives null, the next call
    // tries again, which is how SubmitRenderJobs can recover.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(GlassShadingDetail::kBuiltInShaderKey,
                                                               EmbeddedEffectBlob::kGlassShader,
                                                               EmbeddedEffectBlob::kGlassShaderSize);
    return m_builtInShader.Get();
}

int32_t GlassLayoutNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boundingBoxInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_skyboxInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_objectsInput);
    // The base appends behind this node's own inputs, so it gets the rest of the array and only
    // the capacity still free. GetEnvelopes uses the opposite order, with the base's first.
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

int32_t GlassLayoutNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope : {static_cast<Core::Envelope*>(&m_envmapBrightness),
                                     static_cast<Core::Envelope*>(&m_secondEnvelope),
                                     static_cast<Core::Envelope*>(&m_thirdEnvelope)})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void GlassLayoutNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    if (!HasActiveFlag() || !renderManager || !m_postOperation)
        return;
    if (!m_shader)
        m_shader = GetBuiltInShader();
    if (!m_shader)
        return;
    RenderPass* pass = renderManager->FindRenderPass(kGBufferPass);
    if (!pass)
        return;
    // The same job object is queued on each submission, so its order and layer are set again every
    // time.
    m_postOperation->m_order = kJobOrder;
    m_postOperation->m_renderLayer = static_cast<RenderContext&>(ctx).m_currentRenderLayer;
    pass->AddPostJob(m_postOperation.Get());
}

void GlassLayoutNode::ResetState()
{
    BasePostProcessNode::ResetState();
    m_octree.ReleaseBuffers();
    // Clearing the flag along with the buffers makes the next UpdateOctree build again; without
    // the previous result, the next Compose passes a weight of 0.
    m_octreeBuilt = false;
    m_previousResult.Reset();
}

void GlassLayoutNode::SetOctreeShader(BaseShader* shader)
{
    m_octree.m_shader = Core::Ref<BaseShader>(shader);
}

void GlassLayoutNode::SetEnvironmentImage(D3D11::Texture* texture)
{
    m_environmentImage = Core::Ref<D3D11::Texture>(texture);
}

D3D11::TextureArray* GlassLayoutNode::SkyboxCube() const
{
    // The first connected skybox node decides, even if its cube map is null; later ones are not
    // tried.
    for (int32_t i = 0; i < m_skyboxInput.GetNumNodes(); ++i)
        if (const auto* skybox = dynamic_cast<const SkyboxNode*>(m_skyboxInput.GetNode(i)))
            return skybox->GetEnvironmentCubeMap();
    return nullptr;
}

// ---- the glass node --------------------------------------------------------------------

struct GlassShadingNode::TraceBuffers
{
    D3D11::StructuredBufferLease lists[2];
    D3D11::StructuredBufferLease outputs[2];
    uint32_t width = 0;
    uint32_t height = 0;
};

GlassShadingNode::GlassShadingNode()
    : GlassLayoutNode("Refraction Index", 1.1f, "Chromatic Aberation", 0.01f,
                      D3D11::DrawIndirectArgumentBuffer::kDispatch, 2)
{
}

GlassShadingNode::~GlassShadingNode() = default;

GlassShadingNode::ChannelIndices GlassShadingNode::RefractionIndices(float index, float aberration)
{
    const float step = aberration * GlassShadingDetail::kAberationScale;
    return {index, index + step, index + GlassShadingDetail::kBlueAberation * step};
}

float GlassShadingNode::RayJitterAmount(const RenderContext& ctx)
{
    return GlassShadingDetail::Accumulating(ctx) ? GlassShadingDetail::kAccumulationJitter : 0.0f;
}

bool GlassShadingNode::RebuildsBuiltOctree(const RenderContext& ctx, bool dynamicScene)
{
    // The first sample of an accumulation keeps an octree that already exists, even in a dynamic
    // scene or during the settling time; the samples after it may rebuild. An octree that is not
    // built yet is outside this rule, as UpdateOctree tests for that itself.
    const bool firstSample = GlassShadingDetail::Accumulating(ctx) && ctx.m_accumulatedFrames == 0;
    return (dynamicScene || ctx.m_time < GlassShadingDetail::kSettleTime) && !firstSample;
}

bool GlassShadingNode::ReleasesOctreeAfterFrame(const RenderContext& ctx)
{
    if (!GlassShadingDetail::Accumulating(ctx))
        return true;
    // The frame count starts at 0, so 1 is added for the frame just drawn: with a length of 32,
    // the answer turns true at count 31. A negative count is raised to 0 before the unsigned
    // conversion.
    return uint32_t(std::max(ctx.m_accumulatedFrames, 0)) + 1 >= GlassShadingDetail::AccumulationLength(ctx);
}

Core::Vector4 GlassShadingNode::SceneAmbientColour(const RenderContext& ctx)
{
    Core::Vector4 sum(0.0f, 0.0f, 0.0f, 0.0f);
    // Lights of every type add their ambient colour here, whereas the light buffer takes omni
    // lights alone. The sum is not clamped, and the fourth component is added up too.
    for (const Scenegraph::LightDescription& light : ctx.m_lightList)
        sum = sum + Core::Vector4(light.m_ambientColour[0], light.m_ambientColour[1], light.m_ambientColour[2],
                                  light.m_ambientColour[3]);
    return sum;
}

// The records are placed with the octree's current grid transform, so this must run after
// UpdateOctree; otherwise the lights could sit in the grid space of an earlier build.
void GlassShadingNode::FillLightBuffer(RenderContext& ctx)
{
    (void)GlassLightRecords::FillLightBuffer(m_lightBuffer.Get(), ctx.m_lightList, m_octree.m_worldToGridTransform);
}

void GlassShadingNode::UpdateOctree(RenderContext& ctx, RenderManager* renderManager)
{
    // A missing octree is always built, whatever RebuildsBuiltOctree would say; that rule only
    // decides about one that exists.
    const bool rebuild = !m_octreeBuilt || RebuildsBuiltOctree(ctx, m_dynamicScene != 0);
    if (rebuild)
    {
        m_octree.Generate(ctx, renderManager, false, &m_objectsInput, nullptr, false);
        ++m_octreeBuilds;
    }
    m_octreeBuilt = true;
    // Materials are prepared on every execution, even when the geometry is kept from an earlier
    // one.
    m_octree.PrepareMaterials(ctx, &m_objectsInput, nullptr);
}

void GlassShadingNode::BindFrameParameters(RenderContext& ctx, RenderManager* renderManager, RenderLayer& layer,
                                           BaseShader& shader)
{
    // Hashing the seed into its own successor gives each execution a new value. The full number is
    // kept here, and only the one handed to the shader is reduced below the modulus.
    m_seed = IntegerHash(m_seed);
    shader.SetParam("DEFERREDENVMAPTEXTURE", m_environmentImage.Get());
    shader.SetParam("RAYJITTERAMOUNT", RayJitterAmount(ctx));
    D3D11::TextureArray* sky = SkyboxCube();
    // Without a skybox the cube is bound as null, and both the flag and the brightness are 0,
    // whatever the envelope says.
    shader.SetParam("SKYBOXCUBEMAP", sky);
    shader.SetParam("SKYBOXPRESENT", sky ? 1u : 0u);
    shader.SetParam("ENVMAPBRIGHTNESS", sky ? m_envmapBrightness.m_currentValue : 0.0f);
    m_octree.SetShaderParameters(&shader);
    shader.SetParam("BASERANDOMSEED", m_seed % GlassShadingDetail::kSeedModulus);
    layer.BindBuffers(ctx, &shader);
    // The composite target is read as a single sample when it has one.
    D3D11::RenderTarget* composite = layer.m_compositionBuffer.Get();
    // A missing or multisampled composite is bound as null, which also replaces a texture bound by
    // an earlier execution.
    DeferredOutputSteps::SetTexture(
        &shader, "COMPOSITEBUFFER",
        DeferredOutputSteps::SampleCount(composite) <= 1 ? GlassShadingDetail::TextureOf(composite) : nullptr);
    D3D11::StructuredBuffer* materials = renderManager->m_materialBuffer.Get();
    shader.SetParam("MATERIALPARAMETERSBUFFER", materials);
    shader.SetParam("TRIANGLEMATERIALPARAMETERSBUFFER", materials);
    shader.SetParam("GLASSREFRACTIONINDEX", m_refractionIndex.m_currentValue);
    // This is the same scaled step that RefractionIndices uses, so a change to the scale affects
    // both alike.
    shader.SetParam("CHROMATICABERATION", m_chromaticAberation.m_currentValue * GlassShadingDetail::kAberationScale);
    shader.SetParam("SCENEAMBIENTCOLOUR", SceneAmbientColour(ctx));
    FillLightBuffer(ctx);
    shader.SetParamByName("DeferredLightBuffer", m_lightBuffer.Get());
}

// Sorts the frame's pixels into a refraction list and a reflection list, and copies the length of
// each into its count buffer for Trace. On false, Execute skips both traces and the composition.
bool GlassShadingNode::ListPixels(RenderContext& ctx, BaseShader& shader, TraceBuffers& buffers)
{
    using GlassShadingDetail::kAnalyseTile;
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache)
        return false;
    const uint32_t pixels = buffers.width * buffers.height;
    for (D3D11::StructuredBufferLease& list : buffers.lists)
    {
        // Each list has room for every pixel of the frame, so neither can overflow if a pixel
        // enters it once. At 1920 x 1080 that is 2,073,600 records of 8 bytes, or 16,588,800 bytes
        // for each list.
        list = cache->LeaseStructuredBuffer(pixels, GlassShadingDetail::kPixelRecordBytes, true, false);
        if (!list)
            return false;
        // The counter must start at 0, because its final value becomes the number of pixels to
        // trace. If the technique cannot be selected, the lists then count as empty.
        list->ResetCounter();
    }
    shader.SetParam("GLASSTARGETSIZE", buffers.width, buffers.height);
    shader.SetWritable("RWREFRACTIONPIXELBUFFER", buffers.lists[GlassShadingDetail::kRefractionList].Get());
    shader.SetWritable("RWREFLECTIONPIXELBUFFER", buffers.lists[GlassShadingDetail::kReflectionList].Get());
    {
        DeferredOutputSteps::GpuLabel label("AnalyseScreen");
        // Group counts are rounded up so that a partial tile at the right or lower edge is still
        // covered: a width of 1366 gives 1373 / 8 = 171 groups, which reach 1368 pixels.
        if (SelectTechnique(shader, "AnalyseScreen"))
            shader.Dispatch(ctx, (buffers.width + kAnalyseTile - 1) / kAnalyseTile,
                            (buffers.height + kAnalyseTile - 1) / kAnalyseTile, 1);
    }
    // Direct3D 11 does not let a buffer be bound for writing and reading at once, so both lists
    // are released here before Trace binds them as inputs.
    shader.SetWritable("RWREFRACTIONPIXELBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    shader.SetWritable("RWREFLECTIONPIXELBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    for (int32_t i = 0; i < 2; ++i)
        if (m_countBuffers[i])
            buffers.lists[i]->CopyCountTo(m_countBuffers[i].Get());
    return true;
}

// Traces the pixels of one list. A small dispatch turns the list's count into dispatch arguments,
// and an indirect dispatch then does the tracing, so the cost follows the number of listed pixels
// and the CPU never has to read the count back.
void GlassShadingNode::Trace(RenderContext& ctx, BaseShader& shader, TraceBuffers& buffers, int32_t list)
{
    const bool reflection = list == GlassShadingDetail::kReflectionList;
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    D3D11::RawBuffer* count = m_countBuffers[list].Get();
    // Returning here leaves this list's output lease empty; the other trace and the composition
    // still go ahead.
    if (!cache || !count || !m_dispatchArguments)
        return;
    DeferredOutputSteps::GpuLabel label(reflection ? "RenderReflection" : "RenderRefraction");
    shader.SetParam("COUNTBUFFER", count);
    if (SelectTechnique(shader, "GenerateDispatchDrawCall"))
    {
        // Both traces share this argument buffer, so each has to write its own arguments before
        // its indirect dispatch. It is unbound from writing afterwards, as it is about to be read
        // as the source of those arguments.
        shader.SetWritable("RWDRAWCALLBUFFER", m_dispatchArguments->GetWritableBuffer());
        shader.Dispatch(ctx, 1, 1, 1);
        shader.SetWritable("RWDRAWCALLBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
        (void)m_dispatchArguments->UpdateCountBuffer(nullptr);
    }
    const char* pixels = reflection ? "REFLECTIONPIXELBUFFER" : "REFRACTIONPIXELBUFFER";
    shader.SetParam(pixels, buffers.lists[list].Get());
    D3D11::StructuredBufferLease& output = buffers.outputs[list];
    // The output has one record for each pixel of the frame, not one for each listed pixel.
    output = cache->LeaseStructuredBuffer(buffers.width * buffers.height, GlassShadingDetail::kPixelRecordBytes,
                                          false, false);
    if (output)
    {
        // The dispatch covers listed pixels alone, so the buffer is zeroed first; otherwise the
        // remaining records could show what an earlier user of the memory left there.
        output->ClearUAVUint(0);
        shader.SetWritable("RWOUTPUTBUFFER", output.Get());
        if (SelectTechnique(shader, reflection ? "RenderReflection" : "RenderRefraction"))
            shader.DispatchIndirect(ctx, *m_dispatchArguments);
        shader.SetWritable("RWOUTPUTBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
    }
    // The output changes from written to read here, which is why it was unbound above. If the
    // lease failed, null is bound instead.
    shader.SetParam(reflection ? "REFLECTIONOUTPUTBUFFER" : "REFRACTIONOUTPUTBUFFER", output.Get());
    shader.SetParam(pixels, static_cast<D3D11::StructuredBuffer*>(nullptr));
    // The list is not needed after its trace, so its lease ends now, once the shader no longer
    // refers to it.
    buffers.lists[list].Reset();
}

// Draws twice: first the glass into a single-sampled float target, which is kept as the previous
// result, then a copy of it into a target that matches the layer's composite. If a lease fails,
// the layer keeps the composite it had.
void GlassShadingNode::Compose(RenderContext& ctx, RenderLayer& layer, BaseShader& shader, TraceBuffers& buffers)
{
    using Platform::Gpu::Format;
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache || !m_quad)
        return;
    // 9. The built-in composition reads neither the previous result nor its
    // weight; effects that blend over frames do.
    DeferredOutputSteps::SetTexture(&shader, "RESULTTARGET", GlassShadingDetail::TextureOf(m_previousResult.Get()));
    // The weight is 0 when no earlier result exists, as on the first execution or after
    // ResetState.
    shader.SetParam("PREVIOUSWEIGHT", m_previousResult ? 1.0f : 0.0f);
    // A second target is needed because the previous result is bound as an input and cannot be
    // drawn into at the same time.
    D3D11::RenderTargetLease result =
        cache->LeaseRenderTarget(buffers.width, buffers.height, Format::R16G16B16A16_Float, 1);
    if (!result)
        return;
    if (DeferredOutputSteps::PushTarget(result.Get()))
    {
        (void)DeferredOutputSteps::DrawWithTechnique(ctx, &shader, m_quad.Get(), "CompositeGlass");
        DeferredOutputSteps::PopTarget();
    }
    // The old result is unbound before the assignment below gives up its lease.
    DeferredOutputSteps::SetTexture(&shader, "RESULTTARGET", nullptr);
    m_previousResult = std::move(result);

    // 10, 11. A target of the composite's shape takes the result and
    // becomes the layer's composite target.
    const D3D11::RenderTarget* composite = layer.m_compositionBuffer.Get();
    const Format format = composite ? composite->m_desc.format : Format::R16G16B16A16_Float;
    // A sample count of 0 is read as 1. With no composite at all, the copy uses the 16-bit float
    // format and one sample.
    const uint32_t samples = composite ? std::max(composite->m_desc.sampleDesc.count, 1u) : 1u;
    // The existing composite may still be bound as COMPOSITEBUFFER, so the copy goes to a target
    // of its own.
    D3D11::RenderTargetLease screen = cache->LeaseRenderTarget(buffers.width, buffers.height, format, samples);
    if (!screen)
        return;
    DeferredOutputSteps::SetTexture(&shader, "RESULTTARGET", GlassShadingDetail::TextureOf(m_previousResult.Get()));
    if (DeferredOutputSteps::PushTarget(screen.Get()))
    {
        DeferredOutputSteps::GpuLabel label("RenderGlass");
        (void)DeferredOutputSteps::DrawWithTechnique(ctx, &shader, m_quad.Get(), "CopyToScreen");
        DeferredOutputSteps::PopTarget();
    }
    DeferredOutputSteps::SetTexture(&shader, "RESULTTARGET", nullptr);
    // The swap comes last, after the copy has been drawn; whatever reads the layer's composite
    // from now on sees the glass.
    layer.m_compositionBuffer = std::move(screen);
}

// Static scenes keep their octree. In a dynamic one it goes after each frame, or after the last
// frame of an accumulation, so the first sample of the next accumulation finds none and builds it
// from the current objects.
void GlassShadingNode::ReleaseDynamicOctree(const RenderContext& ctx)
{
    if (m_dynamicScene == 0 || !ReleasesOctreeAfterFrame(ctx))
        return;
    m_octree.ReleaseBuffers();
    m_octreeBuilt = false;
}

void GlassShadingNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // 1.
    BaseShader* shader = m_shader;
    if (!shader || !renderManager)
        return;
    // 2.
    for (int32_t i = 0; i < m_boundingBoxInput.GetNumNodes(); ++i)
        if (Core::BaseNode* box = m_boundingBoxInput.GetNode(i))
        {
            // Each connected box overwrites the matrix of the one before, so the last one counts.
            // This comes before UpdateOctree because the octree is generated with this context.
            ctx.m_worldMatrix = box->m_worldMatrix;
            ctx.UpdateWorldMatrices();
        }
    // 3.
    UpdateOctree(ctx, renderManager);
    // 4.
    if (renderManager->m_renderLayers.GetCount() == 0)
        return;
    // The job's current layer is preferred; the first registered one stands in, and the count test
    // above makes that index valid.
    RenderLayer* layer = ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer : renderManager->m_renderLayers[0];
    D3D11::DepthStencil* depth = layer ? layer->GetDepthTarget(ctx) : nullptr;
    if (!depth)
        return;
    TraceBuffers buffers;
    // The depth target sets the frame size for the lists, the outputs and both composition
    // targets.
    buffers.width = depth->m_desc.width;
    buffers.height = depth->m_desc.height;
    if (buffers.width == 0 || buffers.height == 0)
        return;
    {
        // 5. Binding the layer moves the camera to the layer's; it comes
        // back when the work ends.
        DeferredOutputSteps::SavedViewState savedView(ctx);
        BindFrameParameters(ctx, renderManager, *layer, *shader);
        // 6 - 8.
        if (ListPixels(ctx, *shader, buffers))
        {
            Trace(ctx, *shader, buffers, GlassShadingDetail::kReflectionList);
            Trace(ctx, *shader, buffers, GlassShadingDetail::kRefractionList);
            // 9 - 11.
            Compose(ctx, *layer, *shader, buffers);
        }
        // These bindings are cleared even when ListPixels failed, and before the leases in the
        // trace buffers end with this function.
        shader->SetParam("REFLECTIONOUTPUTBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
        shader->SetParam("REFRACTIONOUTPUTBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
        shader->SetParam("COUNTBUFFER", static_cast<D3D11::RawBuffer*>(nullptr));
        // The octree's buffers leave the shader here, before ReleaseDynamicOctree may free them.
        TriangleOctree::ClearShaderParameters(shader);
    }
    // 12.
    ReleaseDynamicOctree(ctx);
}

} // namespace Halvenmark::Fwd
