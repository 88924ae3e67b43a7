#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// Cuts away whatever its children draw outside its box: the node's
// transform applied to the cube from -1 to 1 on every axis. The material
// shaders take the box from the render context while the children render;
// boxes nest by replacement, the innermost alone clipping its subtree. The
// box itself draws nothing.
class ClipBoxNode : public Scenegraph::Node
{
public:
    ClipBoxNode() = default;
    ~ClipBoxNode() override = default;

    void RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                        Scenegraph::BaseRenderManager* rm) override;
    // Editor overlay: the box's twelve edges in white.
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;

    // World space to the box's unit cube: the inverse of the box's world
    // matrix, or, for a box without volume, a transform that puts every
    // point outside.
    static Core::Matrix ClipTransformOf(const Core::Matrix& world);

    BoundingBoxRenderer m_boundingBoxRenderer;
};

} // namespace Halvenmark::Fwd
