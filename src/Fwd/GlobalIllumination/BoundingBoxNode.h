#pragma once

#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// A box in the 3D view: the cube -1..1 under the node's own transform,
// drawn as a white wire frame at alpha 0.8 in the overlay. It keeps the
// plain transform node's type code, so that a node taking a volume follows
// it through its world matrix; it submits nothing and changes no other node.
class BoundingBoxNode : public Scenegraph::Node
{
public:
    static constexpr float kBoxAlpha = 0.8f;

    BoundingBoxNode();
    ~BoundingBoxNode() override;

    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;

    BoundingBoxRenderer m_boundingBoxRenderer;

protected:
    // Whether there is a box to draw; the auto box has none while no child
    // contributes.
    bool m_hasBox = true;
};

// A box that encloses, in world space, the bounds of its children that are
// enabled and in their time window. Its world matrix is computed afresh at
// every transform update (the parent, its own transform and modifiers take
// no part), so a child that drops out leaves the box at once. While no child
// contributes the node keeps no box and draws nothing.
class AutoBoundingBoxNode : public BoundingBoxNode
{
public:
    void UpdateWorldTransform(Scenegraph::TransformState& ctx, Scenegraph::BaseNode* parent) override;
    bool HasBox() const { return m_hasBox; }
};

} // namespace Halvenmark::Fwd
