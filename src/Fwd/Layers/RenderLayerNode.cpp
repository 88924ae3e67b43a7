/*
 * Collects what the node's children draw into a separate render layer. RenderChildren registers
 * the layer, writes its settings and lights, makes it the context's current layer during the child
 * traversal, and then measures the bounds of the elements that ended up in it. LayerLightInputs
 * supplies the light selection and the node's input list, and SetOffscreenLayerBasics gives a
 * layer a fixed set of starting values.
 */
#include "Fwd/Layers/RenderLayerNode.h"

#include <algorithm>

#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"

namespace Halvenmark::Fwd {

namespace {

void AppendLinkedLights(Core::Array<Scenegraph::BaseNode*>& list, const Core::NodeInput& input)
{
    for (int32_t i = 0; i < input.GetNumNodes(); ++i)
    {
        // The type is checked again before the cast, and empty links are skipped.
        Core::BaseNode* node = input.GetNode(i);
        if (node && node->IsAKindOf(Scenegraph::kLightPrime))
            list.Add(static_cast<Scenegraph::BaseNode*>(node));
    }
}

void UniteBounds(float bounds[6], const float element[6])
{
    // The first three floats are the minimum corner and the last three the maximum. Bounds of 1 to
    // 3 on an axis, united with an element of -2 to 2, become -2 to 3.
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        bounds[axis] = std::min(bounds[axis], element[axis]);
        bounds[axis + 3] = std::max(bounds[axis + 3], element[axis + 3]);
    }
}

// Particle elements carry no world bounds and do not count.
const float* WorldBounds(RenderElement& element)
{
    switch (element.GetKind())
    {
    case RenderElement::kMesh: return static_cast<MeshRenderElement&>(element).m_worldBounds;
    case RenderElement::kEffect: return static_cast<EffectRenderElement&>(element).m_worldBounds;
    default: return nullptr;
    }
}

} // namespace

LayerLightInputs::LayerLightInputs()
{
    m_affectingLights.AddAllowedNodeType(Scenegraph::kLightPrime);
    m_excludedLights.AddAllowedNodeType(Scenegraph::kLightPrime);
}

void LayerLightInputs::FillLayerLights(RenderLayer& layer, const Scenegraph::BaseNode& owner,
                                       const RenderContext& ctx) const
{
    // Both lists are rebuilt on each call, otherwise lights would pile up from frame to frame.
    // Linked lights are added whatever their active state, while child lights must have the active
    // flag and lie in their time window.
    layer.m_affectingLights.Clear();
    layer.m_excludedLights.Clear();
    AppendLinkedLights(layer.m_affectingLights, m_affectingLights);
    AppendLinkedLights(layer.m_excludedLights, m_excludedLights);
    // A light both linked and a child is listed twice; the list is a
    // selection, not a set.
    for (int32_t i = 0; i < owner.GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = owner.GetChild(i);
        if (child && child->HasActiveFlag() && child->IsInTimeWindow(ctx.m_sceneTime) &&
            child->IsAKindOf(Scenegraph::kLightPrime))
            layer.m_affectingLights.Add(child);
    }
}

int32_t LayerLightInputs::ListInputs(Scenegraph::BaseNode& owner, Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectingLights);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_excludedLights);
    // The qualified call bypasses virtual dispatch; a virtual one would come back here through
    // RenderLayerNode::GetInputs and never end. The base inputs are written behind the two light
    // inputs.
    return count + owner.Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

RenderLayerNode::RenderLayerNode()
{
    ResetBounds();
    // The layer is a member of this node, so the back pointer lives exactly as long as the layer.
    m_renderLayer.m_ownerNode = this;
}

RenderLayerNode::~RenderLayerNode() = default;

void RenderLayerNode::ResetBounds()
{
    // The box starts inside out, with the minimum at the largest float and the maximum at its
    // negative, so the first element united replaces both. A layer without measured elements keeps
    // this inverted box.
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        m_bounds[axis] = RenderLayer::kFloatMax;
        m_bounds[axis + 3] = -RenderLayer::kFloatMax;
    }
}

void RenderLayerNode::RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                                     Scenegraph::BaseRenderManager* rm)
{
    // Only an empty child list skips the layer: children that are all
    // inactive still leave a registered (empty) layer.
    if (GetNumChildren() == 0 || !HasActiveFlag())
        return;
    auto& context = static_cast<RenderContext&>(ctx);
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (!renderManager)
        return;

    // The layer clears like the scene's main layer.
    if (renderManager->m_renderLayers.GetCount() > 0)
    {
        // With no layer registered yet, this one keeps the clear colour it already has.
        const float* colour = renderManager->m_renderLayers[0]->m_clearColour;
        m_renderLayer.SetClearColour(colour[0], colour[1], colour[2], colour[3]);
    }
    // Counted before this layer joins the list. With three layers registered, the fourth gets 3 as
    // its tie-breaker, and a composite order of 2 gives the key 2 * kCompositionOrderScale + 3.
    const int32_t registeredBefore = renderManager->m_renderLayers.GetCount();
    // Registered once per frame: the frame reset brings the count back to 0.
    if (m_renderLayer.m_usageRefCount == 0)
    {
        ResetBounds();
        m_renderLayer.m_allLayers = true;
        renderManager->AddRenderLayer(&m_renderLayer);
    }
    WriteLayerSettings(context, *renderManager, registeredBefore);
    m_lights.FillLayerLights(m_renderLayer, *this, context);

    RenderLayer* previous = context.m_currentRenderLayer;
    context.m_currentRenderLayer = &m_renderLayer;
    Scenegraph::BaseNode::RenderChildren(parent, ctx, rm);
    // Has to follow the child traversal, because the bounds are gathered from elements that name
    // this layer.
    UpdateLayerBounds(renderManager);
    // Restoring the previous layer lets layer nodes nest: an enclosing layer goes on collecting
    // its remaining children.
    context.m_currentRenderLayer = previous;
}

void RenderLayerNode::WriteLayerSettings(const RenderContext& ctx, const RenderManager& renderManager,
                                         int32_t registeredBefore)
{
    // Settings are written on every call, not just at registration, so animated alpha and
    // composite order take effect each time the node is rendered.
    RenderLayer& layer = m_renderLayer;
    layer.m_halfResolution = m_halfResolution != 0;
    layer.m_ownDepthBuffer = m_ownDepthBuffer != 0;
    layer.m_alpha = m_alpha.GetCurrentValue();
    layer.SetCameraPosition(ctx.m_cameraPosition.x, ctx.m_cameraPosition.y, ctx.m_cameraPosition.z);
    layer.m_blendMode = m_blendMode;
    layer.m_deferred = m_deferredLightingEnabled != 0;
    layer.SetVolumetricLighting(nullptr);
    layer.m_alphaBlend = true;
    layer.m_lightingEnabled = 1;
    // Equal orders keep the order in which the layers first registered.
    layer.m_compositionKey =
        m_compositeOrder.GetCurrentValue() * kCompositionOrderScale + static_cast<float>(registeredBefore);
    // Taken from the context at this point of the traversal, so the layer uses the camera views in
    // force when its node is reached.
    layer.m_viewSet.CopyFrom(ctx.m_cameraViewSet);
    layer.m_multisampled = renderManager.m_multisampling;
}

void RenderLayerNode::UpdateLayerBounds(RenderManager* renderManager)
{
    ResetBounds();
    if (renderManager)
    {
        // Both pools are searched in full, so the cost grows with all mesh and effect elements,
        // not only those of this layer.
        for (const Core::Array<RenderElement*>* pool : {&renderManager->m_meshElements, &renderManager->m_effectElements})
        {
            for (RenderElement* element : *pool)
            {
                // Null elements, elements of other layers and kinds without bounds all end up as a
                // null pointer here and are skipped.
                if (const float* bounds = element && element->m_renderLayer == &m_renderLayer ? WorldBounds(*element) : nullptr)
                    UniteBounds(m_bounds, bounds);
            }
        }
    }
    // Copied even when nothing matched, so the layer never keeps bounds from an earlier frame.
    std::copy(m_bounds, m_bounds + 6, m_renderLayer.m_bounds);
}

int32_t RenderLayerNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    return m_lights.ListInputs(*this, out, capacity);
}

int32_t RenderLayerNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // Counting starts at zero and the base class is not asked, so these two are the only envelopes
    // listed.
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_compositeOrder);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_alpha);
    return count;
}

void SetOffscreenLayerBasics(RenderLayer& layer, uint32_t width, uint32_t height)
{
    // Blend mode, clear colour and bounds are not touched, so a caller that reuses a layer still
    // has to set those it depends on. The light lists are emptied because they could hold an
    // earlier selection.
    layer.m_ownDepthBuffer = true;
    layer.m_allLayers = true;
    layer.m_halfResolution = false;
    layer.m_alpha = 0.0f;
    layer.m_affectingLights.Clear();
    layer.m_excludedLights.Clear();
    layer.m_width = width;
    layer.m_height = height;
    layer.m_camera = nullptr;
}

} // namespace Halvenmark::Fwd
