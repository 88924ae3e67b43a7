/*
 * Draws one channel of a layer's G-buffer in place of that layer's image. Execute picks the layer
 * with ChooseLayer, binds its buffers to the effect, draws the technique that TechniqueOf gives
 * for the channel, and swaps the result into the layer's composition buffer only when the draw
 * succeeded. FalseColour and the two identifier functions stand apart from that path: they do the
 * arithmetic of the identifier channels on the CPU and share its constants.
 */
#include "Fwd/PostProcess/ImageProcessing/OutputGBufferPostProcessNode.h"

#include <cmath>
#include <cstdint>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/Layers/RenderLayerNode.h"
#include "Fwd/Layers/RenderToTextureNode.h"
#include "Fwd/PostProcess/Core/GBufferOverlay.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kOutputGBufferShader;
extern const size_t kOutputGBufferShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace OutputGBufferDetail {

constexpr const char* kShaderKey = "OutputGBufferPostProcessNode/builtInShader";
constexpr float kActiveThreshold = 0.1f;

// Indexed by "Channel".
constexpr const char* kTechniques[OutputGBufferPostProcessNode::kChannelCount] = {
    "CopyWorldNormal", "CopyViewNormal",   "CopyColour",    "CopySpecularColour",
    "CopyDepth",       "CopyWorldPosition", "CopyObjectMask", "CopyObjectID",
    "CopyMaterialID",  "CopyObjectIDFalseColour", "CopyMaterialIDFalseColour", "CopyNormalisedDepth"};

// Base colours for runs of six neighbouring ids: ids 0 to 5 take the first row, 6 to 11 the
// second, and id 42 starts again at the first.
constexpr float kFalseColours[7][3] = {{1.0f, 0.0f, 0.0f},  {1.0f, 0.5f, 0.0f},   {1.0f, 0.25f, 0.0f},
                                       {1.0f, 0.75f, 0.0f}, {1.0f, 0.75f, 0.5f}, {1.0f, 0.5f, 0.25f},
                                       {1.0f, 0.25f, 0.75f}};
// Which component of the base colour each output channel takes, by id mod
// 6; orders 2 and 4 are the same.
constexpr int kFalseColourOrders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}, {2, 0, 1}, {0, 2, 1}};
// Taken off the brightness after each full cycle of 7 x 6 = 42 ids, so ids 42 to 83 are scaled by
// 0.88 and repeat the earlier colours darker.
constexpr float kFalseColourDarkening = 0.12f;
// Identifiers are shown as id / 256.
constexpr float kIdentifierScale = 1.0f / 256.0f;

// Gives the render layer owned by a linked node, or null for a node of another kind. The type id
// is tested first and the dynamic cast then confirms it, so a failed cast also gives null.
RenderLayer* LayerOfLink(Core::BaseNode& node)
{
    if (node.IsAKindOf(RenderToTextureNode::m_nodeTypeId))
    {
        if (auto* texture = dynamic_cast<RenderToTextureNode*>(&node))
            return &texture->GetRenderLayer();
    }
    else if (node.IsAKindOf(RenderLayerNode::m_nodeTypeId))
    {
        if (auto* layer = dynamic_cast<RenderLayerNode*>(&node))
            return &layer->GetRenderLayer();
    }
    return nullptr;
}

} // namespace OutputGBufferDetail

OutputGBufferPostProcessNode::OutputGBufferPostProcessNode()
{
    m_renderLayer.AddAllowedNodeType(RenderToTextureNode::m_nodeTypeId);
    m_renderLayer.AddAllowedNodeType(RenderLayerNode::m_nodeTypeId);
    UseClassWideEffect(OutputGBufferDetail::kShaderKey, EmbeddedEffectBlob::kOutputGBufferShader,
                       EmbeddedEffectBlob::kOutputGBufferShaderSize);
}

OutputGBufferPostProcessNode::~OutputGBufferPostProcessNode() = default;

Core::BaseNode* OutputGBufferPostProcessNode::CreateClone()
{
    return new OutputGBufferPostProcessNode();
}

int32_t OutputGBufferPostProcessNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    // This node's own input comes first; the base then gets the rest of the array and of the
    // capacity.
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_renderLayer);
    return count + BaseImagePostProcessNode::GetInputs(out + count, capacity - count);
}

const char* OutputGBufferPostProcessNode::TechniqueOf(int32_t channel)
{
    return channel >= 0 && channel < kChannelCount ? OutputGBufferDetail::kTechniques[channel] : nullptr;
}

// Splits the id into a base colour (id / 6), a channel order (id mod 6) and a darkening step (id /
// 42). Id 45 is in run 7, which wraps to red {1, 0, 0}; order 3 reverses it to {0, 0, 1}, and the
// scale 1 - 0.12 x 1 gives {0, 0, 0.88}. The stored value must not be negative, since it is
// converted to an unsigned integer.
std::array<float, 3> OutputGBufferPostProcessNode::FalseColour(float stored)
{
    // Adding one half rounds to the nearest id, so a small loss of precision in the stored value
    // does not select the neighbouring id.
    const auto id = uint32_t(stored * 256.0f + 0.5f);
    const uint32_t run = id / 6u;
    const float* base = OutputGBufferDetail::kFalseColours[run % 7u];
    const int* order = OutputGBufferDetail::kFalseColourOrders[id % 6u];
    const float scale = 1.0f - OutputGBufferDetail::kFalseColourDarkening * float(run / 7u);
    return {base[order[0]] * scale, base[order[1]] * scale, base[order[2]] * scale};
}

// Rounds the magnitude to a whole number before scaling, so -5 and 5 both give 5 / 256 =
// 0.01953125.
float OutputGBufferPostProcessNode::ObjectIdentifier(float objectCode)
{
    return std::floor(std::fabs(objectCode) + 0.5f) * OutputGBufferDetail::kIdentifierScale;
}

float OutputGBufferPostProcessNode::MaterialIdentifier(float materialIndex)
{
    return materialIndex * OutputGBufferDetail::kIdentifierScale;
}

// Tries the links in their order and passes over nulls, disabled nodes, nodes outside their time
// window and nodes without a layer. The fallbacks apply only when no link qualifies.
RenderLayer* OutputGBufferPostProcessNode::ChooseLayer(const RenderContext& ctx,
                                                       const RenderManager& renderManager) const
{
    for (int32_t i = 0; i < m_renderLayer.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = m_renderLayer.GetNode(i);
        if (!node || !node->m_enabled || !Scenegraph::IsInWindowAt(*node, ctx.m_time))
            continue;
        if (RenderLayer* layer = OutputGBufferDetail::LayerOfLink(*node))
            return layer;
    }
    if (ctx.m_currentRenderLayer)
        return ctx.m_currentRenderLayer;
    return renderManager.m_renderLayers.GetCount() > 0 ? renderManager.m_renderLayers[0] : nullptr;
}

void OutputGBufferPostProcessNode::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // 1.
    if (!renderManager || !HasActiveFlag() || m_active.m_currentValue < OutputGBufferDetail::kActiveThreshold)
        return;
    // A shader already set on the node is kept; the built-in one is looked up only while there is
    // none, so a failed lookup is tried again at the next call.
    if (!m_shader)
        m_shader = GetBuiltInShader();
    BaseShader* const shader = m_shader;
    if (!shader)
        return;
    // 2.
    RenderLayer* const layer = ChooseLayer(ctx, *renderManager);
    if (!layer)
        return;
    // 3. Binding moves the context to the chosen layer's camera and views,
    // which the chain's later effects must not see. The G-buffer's sample
    // count and size choose what the pass reads; the chain's image of the
    // layer is what it replaces.
    DeferredOutputSteps::SavedViewState savedView(ctx);
    layer->BindBuffers(ctx, shader);
    // The G-buffer is the layer's colour target, while the image to replace is its composition
    // buffer. Both are needed, and without either the layer keeps its image.
    D3D11::RenderTarget* gBuffer = layer->m_colourTarget.Get();
    D3D11::RenderTarget* image = layer->m_compositionBuffer.Get();
    if (!gBuffer || !image)
        return;
    const int32_t flags = BindOverlayLayer(*shader, ctx, *layer, *gBuffer);
    // 4. to 6.
    const char* technique = TechniqueOf(m_channel);
    // A channel outside the table has no technique and ends here, before the layer's composition
    // buffer is replaced.
    if (!technique || !DrawOverlayPass(*shader, ctx, technique, flags, m_fullScreenTriangle.Get(), image))
        return;
    // 7.
    ReplaceLayerTarget(ctx, layer->m_compositionBuffer, image);
}

} // namespace Halvenmark::Fwd
