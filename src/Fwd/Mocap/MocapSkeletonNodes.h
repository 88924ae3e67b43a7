#pragma once

#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Scenegraph/Mocap/EnlivenSkeletonNode.h"
#include "Scenegraph/Mocap/PerceptionNeuronSkeletonNode.h"

namespace Halvenmark::Fwd {

// One joint of a skeleton's editor preview: a small sphere of lines at the
// joint's position and a shaded cylinder placed by the bone matrix.
void DrawSkeletonJoint(BoundingBoxRenderer& renderer, Scenegraph::RenderContext& ctx, const Core::Vector3& position,
                       const Core::Matrix& bone);

// The editor preview of a retargeting skeleton: a small sphere at every
// joint and a cylinder along the joint's bind direction as long as its
// bone, drawn whatever the bind and mirror settings are.
void DrawSkeletonPreview(const Scenegraph::RetargetingSkeletonNode& skeleton, BoundingBoxRenderer& renderer,
                         Scenegraph::RenderContext& ctx);

// The suit skeleton with its preview, drawn while the render device has a
// suit reader.
class PerceptionNeuronSkeletonNode : public Scenegraph::PerceptionNeuronSkeletonNode
{
public:
    Core::BaseNode* CreateClone() override { return new PerceptionNeuronSkeletonNode(); }
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;

    BoundingBoxRenderer m_boxRenderer;
};

// The Enliven skeleton with its preview, drawn while the render device has
// an Enliven reader.
class EnlivenSkeletonNode : public Scenegraph::EnlivenSkeletonNode
{
public:
    Core::BaseNode* CreateClone() override { return new EnlivenSkeletonNode(); }
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;

    BoundingBoxRenderer m_boxRenderer;
};

} // namespace Halvenmark::Fwd
