#pragma once

#include <cstdint>

#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderLayer.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// The light selection a layer-owning node keeps: linked lights that light
// the layer and linked lights kept out of it.
struct LayerLightInputs
{
    LayerLightInputs();

    // Rewrites the layer's two lists: the linked lights of each input, then
    // every active direct child that is a light in its time range at the
    // scene time (children below the first level are not searched). Links
    // and children that are not lights are skipped.
    void FillLayerLights(RenderLayer& layer, const Scenegraph::BaseNode& owner, const RenderContext& ctx) const;
    // The owner's input list: the two light inputs first, then what the base
    // node lists.
    int32_t ListInputs(Scenegraph::BaseNode& owner, Core::NodeInput** out, int32_t capacity);

    Scenegraph::NodeInput m_affectingLights{"Affecting Lights", Core::kManyLinkInput};
    Scenegraph::NodeInput m_excludedLights{"Excluded Lights", Core::kManyLinkInput};
};

// Splits the nodes below it into a render layer of their own: the layer is
// lit with its own light selection and composed over the other layers with
// its own blend mode, alpha and composition order.
class RenderLayerNode : public Scenegraph::BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 433;
    // Steps of one in "Composite Order" outrank the registration order of
    // up to this many layers.
    static constexpr float kCompositionOrderScale = 1000.0f;

    RenderLayerNode();
    ~RenderLayerNode() override;

    uint32_t GetNodeTypeId() const override { return Core::BaseNode::m_nodeTypeId * m_nodeTypeId; }
    void RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                        Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The world bounds of the elements already submitted into the layer this
    // frame (mesh and effect elements; particles do not count), into the
    // node and its layer.
    void UpdateLayerBounds(RenderManager* renderManager);

    RenderLayer& GetRenderLayer() { return m_renderLayer; }

    LayerLightInputs m_lights;
    Scenegraph::Envelope m_compositeOrder{"Composite Order", 0.0f};
    Scenegraph::Envelope m_alpha{"Alpha", 1.0f};
    int32_t m_halfResolution = 0;
    int32_t m_ownDepthBuffer = 1;
    int32_t m_deferredLightingEnabled = 1;
    int32_t m_blendMode = 2;
    // Minimum x, y, z, then maximum x, y, z; empty when min > max.
    float m_bounds[6];

private:
    void ResetBounds();
    void WriteLayerSettings(const RenderContext& ctx, const RenderManager& renderManager, int32_t registeredBefore);

    RenderLayer m_renderLayer;
};

// What an off-screen layer of a node is set to every frame: its own depth
// buffer, every layer's content, full resolution, transparent, no light
// lists, `width` x `height` and no camera of its own.
void SetOffscreenLayerBasics(RenderLayer& layer, uint32_t width, uint32_t height);

} // namespace Halvenmark::Fwd
