#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Stand-in of the post-processing family's base node: the settings every
// post effect shares and the flag through which its wrapper says the
// effect's settings or time range changed. The family's own work completes
// it with the shader, the render job and the drawing.
class BasePostProcessNode : public Scenegraph::BaseNode, public PostProcessEffect
{
public:
    static constexpr uint32_t m_nodeTypeId = 431;

    // Bits of m_channelMask.
    static constexpr uint32_t kChannelRed = 1u << 0;
    static constexpr uint32_t kChannelGreen = 1u << 1;
    static constexpr uint32_t kChannelBlue = 1u << 2;
    static constexpr uint32_t kChannelAlpha = 1u << 3;
    static constexpr uint32_t kAllChannels = kChannelRed | kChannelGreen | kChannelBlue | kChannelAlpha;

    uint32_t GetNodeTypeId() const override { return Scenegraph::BaseNode::GetNodeTypeId() * m_nodeTypeId; }

    // Adds the node's post-process entry for the context's current render
    // layer, at the node's stage, while the node is active (within its
    // time range, "Active" at least 0.1).
    void RenderSelf(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                    Scenegraph::BaseRenderManager* rm) override;
    // Runs the effect on the context's current render layer; the render
    // manager calls it for the entries of the stage it runs.
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // Runs the effect on the image held in the slot, a target locked in the
    // render target cache, and leaves the result there; an effect that puts
    // another target into the slot gives the previous one back to the
    // cache. Nothing here: the family's effects draw.
    virtual void Render(D3D11::RenderTarget*& slot, RenderContext& ctx);
    using Scenegraph::BaseNode::Render;
    // 0 temporal antialiasing, 1 ordinary effects, 2 tone mapping.
    virtual int32_t GetPostProcessStage() const { return 1; }

    // The effect is skipped while "Active" is below 0.1.
    Scenegraph::Envelope m_active{"Active", 1.0f};
    Scenegraph::Envelope m_blendAmount{"Blend Amount", 1.0f};
    int32_t m_blendModeRgb = 1;
    int32_t m_blendModeAlpha = 0;
    uint32_t m_channelMask = kAllChannels;
    // Set by the wrapper when settings or the time range changed; a video
    // node reading this effect's image processes again while it is set.
    // The engine clears it after processing.
    bool m_changed = false;
};

// Renders the children of `parent` between pushing and popping it, all but
// the post-process nodes: those belong to the layer's passes, not to the
// traversal of the node they sit under.
void RenderChildrenButPostProcess(Scenegraph::BaseNode& parent, Scenegraph::RenderContext& ctx,
                                  Scenegraph::BaseRenderManager* rm);

} // namespace Halvenmark::Fwd
