#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Scenegraph/BaseNode.h"

namespace Halvenmark::Fwd {

class RenderContext;
class RenderLayer;
class RenderManager;

// Stand-in of the render element until the element pools, adders and draw
// selection arrive: what the frame's preparation and the pass loop ask of an
// element. The element kinds override these; the draw-selection stand-in
// asks DrawsInPass and Draw.
class RenderElement
{
public:
    enum Kind : int32_t
    {
        kMesh = 0,
        kEffect = 1,
        kGpuParticles = 2,
    };

    explicit RenderElement(Kind kind = kMesh) : m_kind(kind) {}
    virtual ~RenderElement() = default;

    Kind GetKind() const { return m_kind; }
    virtual bool IsTransparent() const { return false; }
    // The object index whose bit the lit elements set in the light mask.
    virtual int32_t GetObjectIndex() const { return 0; }
    // Hands the element its range of the frame's element buffers.
    virtual void AssignElementBase(RenderContext& ctx, RenderManager* renderManager);
    virtual void ComputeSortKey(const Core::Matrix& view);

    // Draw-selection stand-in: whether the element draws in a pass id, and
    // the draw itself.
    virtual bool DrawsInPass(RenderContext& ctx, int32_t passId);
    virtual void Draw(RenderContext& ctx, RenderManager* renderManager, int32_t passId);

    // Ascending front to back for opaque lists, descending for transparent.
    float m_sortKey = 0.0f;
    bool m_lit = false;

    // ---- The node an element draws for (forward light masks) ----
    // True when m_node is the node or was generated for it (its source).
    bool BelongsToNode(const Core::BaseNode* node) const
    {
        return m_node && (m_node == node || m_node->m_sourceNode == node);
    }
    Scenegraph::BaseNode* m_node = nullptr;
    // ---- end of the node block ----

    // ---- Pass participation the draw selection asks (draw46 block) ----
    // Whether the element takes part in pass `passId`; stand-in answer:
    // DrawsInPass.
    virtual bool TakesPartInPass(int32_t passId, RenderContext& ctx) { return DrawsInPass(ctx, passId); }
    // Bit i set: view i of the context's view set can see the element.
    virtual uint32_t GetVisibleViewMask(RenderContext&) { return 0xFFFFFFFFu; }
    // The layer that was current when the element was submitted.
    RenderLayer* m_renderLayer = nullptr;
    // ---- end of the pass participation block ----

private:
    Kind m_kind;
};

} // namespace Halvenmark::Fwd
