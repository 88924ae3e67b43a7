/*
 * Draws editor previews of depth-camera skeletons and picks the tracked body a Kinect2 node works
 * from. Both node types pass themselves and their own box renderer to one shared routine, so they
 * differ only in the test that allows drawing.
 */
#include "Fwd/Mocap/KinectSkeletonNodes.h"

#include <algorithm>

#include "Core/System/Kinect2Manager.h"
#include "D3D11/Kinect2Handler.h"
#include "Fwd/Mocap/MocapSkeletonNodes.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Fwd {

void DrawDepthSkeletonPreview(const Scenegraph::DepthSkeletonNode& skeleton, BoundingBoxRenderer& renderer,
                              Scenegraph::RenderContext& ctx)
{
    // A bone is a unit cylinder halved in length, then made 0.02 thick and
    // 0.3 long.
    Core::Matrix bone;
    // The y scale is a half-length, so 0.15 gives a bone 0.3 long.
    bone.SetScaling(0.02f, 0.15f, 0.02f);
    for (int32_t joint = 0; joint < skeleton.GetJointCount(); ++joint)
        DrawSkeletonJoint(renderer, ctx, skeleton.GetJointPosition(joint), bone * skeleton.GetJointMatrix(joint));
}

void KinectSkeletonNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    if (FindSkeletonFrame())
        DrawDepthSkeletonPreview(*this, m_boxRenderer, ctx);
}

const Kinect2Body* Kinect2SkeletonNode::GetBody() const
{
    const D3D11::Kinect2Handler* handler = D3D11::Kinect2Handler::GetInstance();
    if (!handler)
        return nullptr;
    constexpr int32_t kBodies = Kinect2Device::kBodyCount;
    if (!m_useActiveSkeleton)
        return &handler->m_bodies[std::clamp(m_avatarIndex, 0, kBodies - 1)];
    // The first tracked body in array order wins, so the choice can change when a lower-numbered
    // body becomes tracked.
    for (const Kinect2Body& body : handler->m_bodies)
    {
        if (body.m_tracked)
            return &body;
    }
    // The fallback body is untracked, so a non-null result does not prove that anyone is being
    // tracked.
    return &handler->m_bodies[0];
}

void Kinect2SkeletonNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    const Kinect2Manager* manager = Kinect2Manager::GetManager();
    if (manager && manager->GetDevice(0))
        DrawDepthSkeletonPreview(*this, m_boxRenderer, ctx);
}

} // namespace Halvenmark::Fwd
