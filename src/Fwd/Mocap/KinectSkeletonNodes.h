#pragma once

#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Scenegraph/Mocap/Kinect2SkeletonNode.h"
#include "Scenegraph/Mocap/KinectSkeletonNode.h"

namespace Halvenmark::Fwd {

// The editor preview of a depth-camera skeleton: at every joint a small
// sphere and a bone placed by the joint's matrix, in skeleton space.
void DrawDepthSkeletonPreview(const Scenegraph::DepthSkeletonNode& skeleton, BoundingBoxRenderer& renderer,
                              Scenegraph::RenderContext& ctx);

// The first-generation Kinect skeleton with its preview, drawn while the
// device has a skeleton frame.
class KinectSkeletonNode : public Scenegraph::KinectSkeletonNode
{
public:
    Core::BaseNode* CreateClone() override { return new KinectSkeletonNode(); }
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;

    BoundingBoxRenderer m_boxRenderer;
};

// The second-generation Kinect skeleton: its bodies are those the render
// device's Kinect2 handler copies every frame. The preview is drawn while
// the Kinect2 manager has its device.
class Kinect2SkeletonNode : public Scenegraph::Kinect2SkeletonNode
{
public:
    Core::BaseNode* CreateClone() override { return new Kinect2SkeletonNode(); }
    // Null without a handler. With the active skeleton, the first valid
    // body (body 0 when none is); otherwise the avatar index held to 0..5.
    const Kinect2Body* GetBody() const override;
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;

    BoundingBoxRenderer m_boxRenderer;
};

} // namespace Halvenmark::Fwd
