/*
 * Queues a decal behind the G-buffer pass and runs it over the deferred layers. SubmitRenderJobs
 * hands the pass a small job, which calls ApplyDecal when it is executed; that picks the effect,
 * works out the transform and object mask once, and starts one tile run per usable layer. The node
 * and the job point at each other: the node owns a reference, while the job holds a bare pointer
 * that the node's destructor clears.
 */
#include "Fwd/ScreenSpaceLighting/DeferredDecalNode.h"

#include "Core/Math/Matrix.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Core/GBufferOverlay.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kDeferredDecalShader;
extern const size_t kDeferredDecalShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {
constexpr const char* kDeferredDecalShaderKey = "DeferredDecalNode/defaultShader";
} // namespace

void DeferredDecalRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The pointer is null once the node has been destroyed; a job still queued then does nothing.
    if (m_node)
        m_node->ApplyDecal(ctx, renderManager);
}

DeferredDecalNode::DeferredDecalNode() : m_job(Core::MakeRefAdopted(new DeferredDecalRenderJob(this)))
{
    m_decalController.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
}

DeferredDecalNode::~DeferredDecalNode()
{
    m_job->m_node = nullptr;
    m_job = nullptr;
    // ApplyDecal stores the built-in effect in m_activeShader as well, so that bare pointer is
    // cleared before the reference behind it is released.
    if (m_activeShader == m_defaultShader.Get())
        m_activeShader = nullptr;
    m_defaultShader.Reset();
}

int32_t DeferredDecalNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input : {static_cast<Core::NodeInput*>(&m_objects), static_cast<Core::NodeInput*>(&m_decalController),
                                   static_cast<Core::NodeInput*>(&m_decalImage)})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    // The base class fills the slots after these three and is told only the capacity that is left.
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t DeferredDecalNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_brightness, &m_specularAmount, &m_diffuseAmount, &m_sampleQuality})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void DeferredDecalNode::SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm)
{
    auto* renderManager = static_cast<RenderManager*>(rm);
    // Once a frame, however many times the frame asks.
    if (!HasActiveFlag() || !renderManager || m_job->m_usageRefCount != 0)
        return;
    // In a frame without a G-buffer pass nothing is queued.
    if (RenderPass* gBuffer = renderManager->FindRenderPass(RenderPassId::kGBuffer))
        gBuffer->AddPostJob(m_job.Get());
}

void DeferredDecalNode::SetDecalTexture(D3D11::Texture* texture)
{
    if (texture != m_decalTexture)
        m_decalTexture = texture;
}

void DeferredDecalNode::SetImageSourceMapping(int32_t mapping)
{
    if (mapping != m_imageSourceMapping)
        m_imageSourceMapping = mapping;
}

D3D11::Texture* DeferredDecalNode::GetPreviewTexture() const
{
    if (D3D11::Texture* first = m_decalImage.GetFirstTexture())
        return first;
    return m_decalTexture;
}

Core::Matrix DeferredDecalNode::DecalTransform() const
{
    if (m_decalController.GetNumNodes() > 0)
    {
        // An empty first link falls through to the node's own matrix.
        if (const Core::BaseNode* controller = m_decalController.GetNode(0))
            return controller->m_worldMatrix;
    }
    return m_worldMatrix;
}

BaseShader* DeferredDecalNode::GetShader()
{
    // After the first ApplyDecal this also returns the built-in effect, since that call stores its
    // choice here.
    if (m_activeShader)
        return m_activeShader;
    if (!m_defaultShader)
        m_defaultShader =
            RenderServices::CurrentBuiltInEffect(kDeferredDecalShaderKey, EmbeddedEffectBlob::kDeferredDecalShader,
                                                 EmbeddedEffectBlob::kDeferredDecalShaderSize);
    return m_defaultShader.Get();
}

void DeferredDecalNode::ApplyDecal(RenderContext& ctx, RenderManager* renderManager)
{
    BaseShader* shader = GetShader();
    if (!shader || !renderManager)
        return;
    m_activeShader = shader;
    // Object indices past 31 share the bits of index mod 32.
    const int32_t mask = AffectedObjectMask(m_objects, *renderManager);
    // Both matrices are the same for all layers, so they are worked out once; the inverse takes
    // world space back into the decal's space.
    const Core::Matrix transform = DecalTransform();
    Core::Matrix inverse;
    Core::MatrixInverse(inverse, nullptr, transform);
    for (int32_t i = 0; i < renderManager->m_renderLayers.GetCount(); ++i)
    {
        RenderLayer* layer = renderManager->m_renderLayers[i];
        if (!layer || !layer->m_colourTarget || !layer->m_compositionBuffer || !layer->m_normalTarget)
            continue;
        // The context gets the node's own matrix even when a controller is linked; the
        // controller's reaches the effect through DECALTRANSFORM and its inverse.
        ctx.m_worldMatrix = m_worldMatrix;
        ctx.UpdateWorldMatrices();
        shader->SetParam("MATERIALPARAMETERSBUFFER", renderManager->m_materialBuffer.Get());
        shader->SetIntParam("AFFECTINGOBJECTMASK", mask);
        shader->SetParam("DEFERREDDECALTEXTURE", m_decalTexture);
        shader->SetMatrixParam("DECALTRANSFORM", transform);
        shader->SetMatrixParam("INVDECALTRANSFORM", inverse);
        const DeferredOutputSteps::GpuLabel label("DeferredDecal");
        // A false result, as for a layer without tile data, leaves that layer without the decal
        // and the loop goes on to the next.
        m_tileDispatch.Run(ctx, *layer, *shader, {"ApplyDecal"});
    }
}

} // namespace Halvenmark::Fwd
