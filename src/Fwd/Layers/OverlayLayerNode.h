#pragma once

#include <cstddef>
#include <cstdint>

#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderLayer.h"
#include "Scenegraph/Objects/OverlayLayerNode.h"

namespace Halvenmark::Fwd {

class RenderPass;

// A layer drawn in a render pass of its own (ids 16 to 79), seen through a
// camera among its children, and kept out of the passes over all layers
// and out of the deferred composition.
class OverlayLayerNode : public Scenegraph::OverlayLayerNode
{
public:
    OverlayLayerNode();
    ~OverlayLayerNode() override;

    // A default node (nothing is copied), in the clone pool when one is
    // installed; null when no memory is obtained.
    Core::BaseNode* CreateClone() override;
    void RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                        Scenegraph::BaseRenderManager* rm) override;

    // Clones may live in the clone pool; deleting one gives its memory back
    // to whichever allocator it came from.
    static void operator delete(void* memory) { Core::BaseNode::ReleaseCloneMemory(memory); }
    static void* operator new(size_t size) { return ::operator new(size); }
    static void* operator new(size_t, void* place) { return place; }

    RenderLayer& GetRenderLayer() { return m_renderLayer; }

private:
    // The first free pass id of the overlay range; null when all are taken.
    static RenderPass* ClaimOverlayPass(RenderManager& renderManager);
    void ApplyChildCamera(RenderPass& pass, RenderContext& ctx) const;

    RenderLayer m_renderLayer;
};

} // namespace Halvenmark::Fwd
