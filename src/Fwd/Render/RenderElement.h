#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"

namespace Halvenmark::Fwd {

class RenderContext;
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

private:
    Kind m_kind;
};

} // namespace Halvenmark::Fwd
