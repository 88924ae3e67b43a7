/*
 * Darkens the first render layer's lighting samples with a compute pass, before they are composed.
 * SubmitRenderJobs queues a small job behind the G-buffer pass, and the job calls back into the
 * node. Execute then checks the layer's buffers, sets the parameters, picks a technique and
 * dispatches one thread group per tile. Job and node are linked by a plain pointer that the node's
 * destructor clears, because the reference-counted job can outlive the node.
 */
#include "Fwd/ScreenSpaceLighting/HDAONode.h"

#include <cstdint>

#include "D3D11/RenderTarget.h"
#include "Fwd/PostProcess/Core/GBufferOverlay.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kHDAOShader;
extern const size_t kHDAOShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kHdaoShaderKey = "HDAONode/builtInShader";

} // namespace

// The general technique is used when there is no normal target, when the target has more than one
// sample, or when the effect lacks the single-sample form. A layer with 4 samples goes straight to
// it; one with 1 sample tries the single-sample name first. The result can be null, and Execute
// then dispatches nothing.
D3D11::ShaderTechnique* HDAONode::ChooseTechnique(BaseShader& shader, const RenderLayer& layer)
{
    const D3D11::RenderTarget* normals = layer.m_normalTarget.Get();
    if (normals && normals->m_desc.sampleDesc.count <= 1)
        if (D3D11::ShaderTechnique* single = shader.GetTechniqueByName(kSingleSampleTechnique))
            return single;
    return shader.GetTechniqueByName(kTechnique);
}

void HDAORenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (m_node)
        m_node->Execute(ctx, renderManager);
}

HDAONode::HDAONode() : m_renderJob(Core::MakeRefAdopted(new HDAORenderJob(this)))
{
    m_objects.AddAllowedNodeType(kObjectNodePrime);
}

HDAONode::~HDAONode()
{
    // A job still queued in a pass must not reach a node that is gone.
    if (m_renderJob)
        m_renderJob->m_node = nullptr;
    // Execute may have put the built-in effect in m_shader, so that pointer is cleared before the
    // reference behind it is dropped.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* HDAONode::GetBuiltInShader()
{
    // While the reference is empty, each call asks for the effect again, so a failed first attempt
    // does not disable the node.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(kHdaoShaderKey, EmbeddedEffectBlob::kHDAOShader,
                                                               EmbeddedEffectBlob::kHDAOShaderSize);
    return m_builtInShader.Get();
}

int32_t HDAONode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    // Intensity leads here although it is declared after the normal scale and the radii.
    // Reordering this list changes the index at which a caller finds each envelope.
    for (Scenegraph::Envelope* envelope : {&m_intensity, &m_rejectRadius, &m_acceptRadius, &m_normalScale, &m_acceptAngle})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t HDAONode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_objects);
    return count + Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

void HDAONode::SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm)
{
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    if (!renderManager || !HasActiveFlag() || !m_renderJob)
        return;
    // In a frame without a G-buffer pass the job is simply not queued.
    if (RenderPass* gBufferPass = renderManager->FindRenderPass(RenderPassId::kGBuffer))
        gBufferPass->AddPostJob(m_renderJob.Get());
}

void HDAONode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // 1.
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = m_shader;
    if (!shader || !renderManager)
        return;
    // 2. Only the first layer: the occlusion belongs to the main view.
    if (renderManager->m_renderLayers.GetCount() == 0)
        return;
    RenderLayer* const layer = renderManager->m_renderLayers[0];
    D3D11::RenderTarget* const colour = layer ? layer->m_colourTarget.Get() : nullptr;
    if (!colour || !layer->GetDepthTexture(ctx) || !layer->m_compositionBuffer)
        return;
    // The pass walks the tile lists the deferred renderer made for the
    // layer; a layer without them has no lighting samples to darken.
    if (!layer->m_normalTarget || !layer->m_tileIndexTexture || !layer->m_tileInfoBuffer ||
        !layer->m_tileMsaaCounts || !layer->m_lightingMsaaBuffer)
        return;
    // 3.
    const int32_t mask = AffectedObjectMask(m_objects, *renderManager);

    // 4. The camera and views that binding the layer moves to the layer's
    // come back when the pass ends.
    DeferredOutputSteps::SavedViewState savedView(ctx);
    // Binding comes after the view state is saved, so that what is restored at the end is the
    // state from before the layer's camera was set.
    layer->BindBuffers(ctx, shader);
    // The cast keeps the bit pattern: a mask of -1 arrives as 0xFFFFFFFF, with all 32 bits set.
    shader->SetParam("AFFECTINGOBJECTMASK", uint32_t(mask));
    shader->SetFloatParam("HDAONORMALSCALE", m_normalScale.m_currentValue);
    shader->SetFloatParam("HDAOREJECTRADIUS", m_rejectRadius.m_currentValue);
    shader->SetFloatParam("HDAOACCEPTRADIUS", m_acceptRadius.m_currentValue);
    shader->SetFloatParam("HDAOINTENSITY", m_intensity.m_currentValue);
    shader->SetFloatParam("HDAOACCEPTANGLE", m_acceptAngle.m_currentValue);

    // 5.
    DeferredOutputSteps::GpuLabel label("ApplyHDAO");
    D3D11::ShaderTechnique* technique = ChooseTechnique(*shader, *layer);
    if (!technique)
        return;
    shader->SetTechnique(technique);
    // The group counts round up so that a partly covered tile at the edge still gets a group: 1920
    // x 1080 pixels give 240 x 135 groups, and a height of 1081 would give 136.
    shader->Dispatch(ctx, GroupCount(colour->m_desc.width), GroupCount(colour->m_desc.height), 1);
    // The lighting buffer is read by the composition next.
    shader->SetParam("RWLIGHTINGMSAABUFFER", static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
}

} // namespace Halvenmark::Fwd
