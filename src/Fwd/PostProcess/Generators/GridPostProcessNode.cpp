/*
 * Redraws a layer's G-buffer colour target through one overlay technique, fed with a line width, a
 * contrast, an object mask and an inverse grid matrix. SubmitRenderJobs only queues the base's
 * post operation on the G-buffer pass; the drawing is in Execute, which binds the layer, sets the
 * parameters and swaps the drawn target in. The built-in effect is fetched on first use and owned
 * by m_builtInShader, while m_shader is a plain pointer that may point to the same effect.
 */
#include "Fwd/PostProcess/Generators/GridPostProcessNode.h"

#include <new>

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTarget.h"
#include "Fwd/PostProcess/Core/GBufferOverlay.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kGridShader;
extern const size_t kGridShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kGridShaderKey = "GridPostProcessNode/builtInShader";
// What "Affected Objects" takes: object nodes, 3D primitives, text nodes and
// depth-camera meshes.
constexpr uint32_t kGridAffectedTypes[] = {211, 1973, 727, 1627};

} // namespace

GridPostProcessNode::GridPostProcessNode()
{
    for (uint32_t prime : kGridAffectedTypes)
        m_affectedObjects.AddAllowedNodeType(prime);
    m_gridTransform.AddAllowedNodeType(Scenegraph::kTransformablePrime);
    m_postOperation->m_order = kJobOrder;
}

GridPostProcessNode::~GridPostProcessNode()
{
    // Execute may have stored the built-in effect in m_shader, so that pointer is cleared before
    // the owning reference goes; an effect chosen elsewhere is left alone.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
}

BaseShader* GridPostProcessNode::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(kGridShaderKey, EmbeddedEffectBlob::kGridShader,
                                                               EmbeddedEffectBlob::kGridShaderSize);
    return m_builtInShader.Get();
}

int32_t GridPostProcessNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_lineWidth);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_contrast);
    return count;
}

int32_t GridPostProcessNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectedObjects);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_gridTransform);
    // Goes straight to Scenegraph::BaseNode, past BasePostProcessNode, and offers it just the
    // slots still free after the two inputs.
    return count + Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

Core::Matrix GridPostProcessNode::GridTransform() const
{
    Core::Matrix transform;
    transform.SetIdentity();
    // Only link 0 counts, however many are connected. The inverse takes world positions into that
    // node's space: with the node moved to x = 5, a surface point at world x = 7 lands at grid x =
    // 2.
    if (const Core::BaseNode* node = m_gridTransform.GetNode(0))
        Core::MatrixInverse(transform, nullptr, node->m_worldMatrix);
    return transform;
}

void GridPostProcessNode::SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm)
{
    auto* renderManager = dynamic_cast<RenderManager*>(rm);
    if (!renderManager || !HasActiveFlag() || !m_postOperation)
        return;
    RenderPass* gBufferPass = renderManager->FindRenderPass(RenderPassId::kGBuffer);
    if (!gBufferPass)
        return;
    m_postOperation->m_order = kJobOrder;
    gBufferPass->AddPostJob(m_postOperation.Get());
}

void GridPostProcessNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = m_shader;
    // The layer list must not be empty even when the context names a layer, which keeps the index
    // 0 fallback below valid.
    if (!shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0 ||
        !renderManager->m_deferredRendering)
        return;
    RenderLayer* layer = ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer : renderManager->m_renderLayers[0];
    D3D11::RenderTarget* colour = layer->m_colourTarget.Get();
    if (!colour)
        return;
    layer->BindBuffers(ctx, shader);
    int32_t flags = BindOverlayLayer(*shader, ctx, *layer, *colour);
    const int32_t mask = AffectedObjectMask(m_affectedObjects, *renderManager);
    shader->SetIntParam("AFFECTINGOBJECTMASK", mask);
    // -1 has every bit set and so singles out no objects; any other mask, 0 included, turns the
    // masked form on.
    if (mask != -1)
        flags |= kOverlayMasked;
    shader->SetFloatParam("GRIDLINEWIDTH", m_lineWidth.m_currentValue);
    shader->SetFloatParam("CONTRAST", m_contrast.m_currentValue);
    shader->SetMatrixBySemantic("GRIDTRANSFORM", GridTransform());
    // A failed draw leaves before the swap, so the layer keeps its present colour target.
    if (!DrawOverlayPass(*shader, ctx, kTechnique, flags, m_fullScreenTriangle.Get(), colour))
        return;
    ReplaceLayerTarget(ctx, layer->m_colourTarget, colour);
}

Core::BaseNode* GridPostProcessNode::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(GridPostProcessNode));
    return memory ? new (memory) GridPostProcessNode() : nullptr;
}

} // namespace Halvenmark::Fwd
