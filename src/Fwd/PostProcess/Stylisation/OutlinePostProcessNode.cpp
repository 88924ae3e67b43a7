/*
 * Draws outlines over a deferred 3D layer from its G-buffer and makes the result the layer's new
 * composition buffer. Execute is the whole path: it picks the layer, checks the targets it needs,
 * sets the parameters, binds the textures and runs one overlay pass. ComputeObjectMask and
 * LineWidthParameter turn the links and the line width into the integers the effect takes. If a
 * needed target is absent or the pass fails, the layer keeps the composition buffer it had.
 */
#include "Fwd/PostProcess/Stylisation/OutlinePostProcessNode.h"

#include <algorithm>
#include <new>

#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Core/GBufferOverlay.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kOutlineShader;
extern const size_t kOutlineShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kOutlineShaderKey = "OutlinePostProcessNode/builtInShader";

} // namespace

OutlinePostProcessNode::OutlinePostProcessNode() = default;

OutlinePostProcessNode::~OutlinePostProcessNode()
{
    // Cleared first, so the pointer does not outlast this node's hold on the built-in effect. A
    // replacement effect is not touched.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* OutlinePostProcessNode::GetBuiltInShader()
{
    // An empty result is not kept as an answer, so a later call asks again.
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(kOutlineShaderKey, EmbeddedEffectBlob::kOutlineShader,
                                                               EmbeddedEffectBlob::kOutlineShaderSize);
    return m_builtInShader.Get();
}

int32_t OutlinePostProcessNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    // The order of this list is the order in which callers receive the envelopes, after the base's
    // own. Moving an entry changes the index of those behind it.
    for (Scenegraph::Envelope* envelope :
         {&m_lineWidth, &m_materialAmount, &m_objectAmount, &m_normalAmount, &m_normalThreshold, &m_depthAmount,
          &m_depthThreshold, &m_colourR, &m_colourG, &m_colourB, &m_colourA})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t OutlinePostProcessNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectedObjects);
    // The call names Scenegraph::BaseNode, so any version in BasePostProcessNode is passed over.
    return count + Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

int32_t OutlinePostProcessNode::ComputeObjectMask(const RenderManager& renderManager) const
{
    // Bits go by object index mod 32, so objects 3 and 35 share bit 3 and are selected together.
    return AffectedObjectMask(m_affectedObjects, renderManager);
}

int32_t OutlinePostProcessNode::LineWidthParameter() const
{
    // Truncated as the effect holds it; widths below 1 compare the pixel
    // with its next neighbours.
    const float width = std::max(m_lineWidth.m_currentValue, 1.0f);
    // 2.9 becomes 2 and 0.3 becomes 1. The cap is the largest float below 2^31; the next float up
    // no longer fits int32_t, and converting it would be undefined.
    return width >= 2147483520.0f ? 2147483520 : int32_t(width);
}

void OutlinePostProcessNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = m_shader;
    // The pass reads G-buffer targets, so it needs deferred rendering. The layer count is tested
    // here because the next step may fall back to layer 0.
    if (!shader || !renderManager || !renderManager->m_deferredRendering ||
        renderManager->m_renderLayers.GetCount() == 0)
        return;
    RenderLayer* layer = ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer : renderManager->m_renderLayers[0];
    D3D11::RenderTarget* const colour = layer->m_colourTarget.Get();
    D3D11::RenderTarget* const normal = layer->m_normalTarget.Get();
    D3D11::RenderTarget* const composition = layer->m_compositionBuffer.Get();
    // These three targets are required. The baked-lighting target further down is optional and has
    // its own switch.
    if (!colour || !normal || !composition)
        return;

    const int32_t mask = ComputeObjectMask(*renderManager);
    shader->SetIntParam("AFFECTINGOBJECTMASK", mask);
    shader->SetIntParam("LINEWIDTH", LineWidthParameter());
    shader->SetParam("OUTLINECOLOUR", Core::Vector4(m_colourR.m_currentValue, m_colourG.m_currentValue,
                                                    m_colourB.m_currentValue, m_colourA.m_currentValue));
    shader->SetFloatParam("MATERIALAMOUNT", m_materialAmount.m_currentValue);
    shader->SetFloatParam("OBJECTAMOUNT", m_objectAmount.m_currentValue);
    shader->SetFloatParam("NORMALAMOUNT", m_normalAmount.m_currentValue);
    shader->SetFloatParam("NORMALTHRESHOLD", m_normalThreshold.m_currentValue);
    shader->SetFloatParam("DEPTHAMOUNT", m_depthAmount.m_currentValue);
    shader->SetFloatParam("DEPTHTHRESHOLD", m_depthThreshold.m_currentValue);

    int32_t views = ctx.m_camera ? ctx.m_camera->GetViewCount() : 1;
    // At least one view, because the image width is divided by this number.
    views = std::max(views, 1);
    // The views lie side by side, so only the width is split: 3840 pixels with two views give 1920
    // each, while the height stays whole.
    shader->SetIntParam("IMAGEWIDTH", int32_t(composition->m_desc.width) / views);
    shader->SetIntParam("IMAGEHEIGHT", int32_t(composition->m_desc.height));
    shader->SetIntParam("NUMIMAGEVIEWPORTS", views);

    // The object numbers are the G-buffer's object codes, which the
    // baked-lighting target's alpha carries; without that target no sample
    // differs by object.
    D3D11::Texture* const bakedLighting = layer->m_bakedLightingTarget ? layer->m_bakedLightingTarget->m_texture.Get()
                                                                        : nullptr;
    BindOverlaySampleTexture(*shader, "INPUTBUFFER", composition->m_texture.Get());
    BindOverlaySampleTexture(*shader, "COLOURBUFFER", colour->m_texture.Get());
    BindOverlaySampleTexture(*shader, "NORMALBUFFER", normal->m_texture.Get());
    BindOverlaySampleTexture(*shader, "DEPTHBUFFER", layer->GetDepthTexture(ctx));
    BindOverlaySampleTexture(*shader, "BAKEDLIGHTINGBUFFER", bakedLighting);
    // Tells the effect whether the alpha of the baked-lighting texture can be read as object
    // codes, since an unbound texture reads as 0 in Direct3D 11 and would look like a real code.
    shader->SetIntParam("HASOBJECTCODES", bakedLighting ? 1 : 0);
    const int32_t samples = int32_t(std::max(1u, composition->m_desc.sampleDesc.count));
    shader->SetIntParam("OVERLAYSAMPLECOUNT", samples);
    // A mask of -1 has every bit set and excludes nothing, so the masked variant is left out. Four
    // samples with mask 8 set both flags; one sample with mask -1 sets neither.
    const int32_t flags = (samples > 1 ? kOverlayMultisample : 0) | (mask != -1 ? kOverlayMasked : 0);

    // Starts as the composition buffer, and after a successful pass is the target that
    // ReplaceLayerTarget puts in the layer. On failure the return comes before that swap.
    D3D11::RenderTarget* output = composition;
    if (!DrawOverlayPass(*shader, ctx, kTechnique, flags, m_fullScreenTriangle.Get(), output))
        return;
    ReplaceLayerTarget(ctx, layer->m_compositionBuffer, output);
}

Core::BaseNode* OutlinePostProcessNode::CreateClone()
{
    // The new node starts from its default values, as nothing is copied here; without memory the
    // result is null.
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(OutlinePostProcessNode));
    return memory ? new (memory) OutlinePostProcessNode() : nullptr;
}

} // namespace Halvenmark::Fwd
