/*
 * Draws previews of motion-capture skeletons as one sphere and one cylinder per joint. The node
 * classes test for their reader and hand over to the skeleton routine, which builds a bone matrix
 * for each joint and passes it to the joint routine.
 */
#include "Fwd/Mocap/MocapSkeletonNodes.h"

#include "Core/Math/Vector.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Fwd {

namespace {

constexpr float kJointRadius = 0.02f;

} // namespace

void DrawSkeletonJoint(BoundingBoxRenderer& renderer, Scenegraph::RenderContext& ctx, const Core::Vector3& position,
                       const Core::Matrix& bone)
{
    const Core::Vector4 jointColour(0.7f, 0.7f, 1.0f, 1.0f);
    const Core::Vector4 boneColour(0.2f, 0.7f, 0.2f, 1.0f);
    Core::Matrix sphere;
    sphere.SetScaling(kJointRadius, kJointRadius, kJointRadius);
    // Writing the position straight into the translation row keeps the small radius from scaling
    // it.
    sphere.m[3][0] = position.x;
    sphere.m[3][1] = position.y;
    sphere.m[3][2] = position.z;
    renderer.Draw(ctx, BoundingBoxRenderer::kSphereLines, sphere, jointColour);
    renderer.Draw(ctx, BoundingBoxRenderer::kShadedCylinder, bone, boneColour);
}

void DrawSkeletonPreview(const Scenegraph::RetargetingSkeletonNode& skeleton, BoundingBoxRenderer& renderer,
                         Scenegraph::RenderContext& ctx)
{
    for (int32_t joint = 0; joint < Scenegraph::RetargetingSkeletonNode::kJointCount; ++joint)
    {
        const Core::Matrix& world = skeleton.GetJointWorldMatrix(joint);
        const float size = skeleton.GetJointSize(joint);
        Core::Matrix scaling;
        // The cylinder reaches one unit each way from its centre, so half the size is used here
        // and again for the lift: size 0.4 spans -0.2 to 0.2, then 0 to 0.4.
        scaling.SetScaling(kJointRadius, size * 0.5f, kJointRadius);
        Core::Matrix lift;
        lift.SetTranslation(0.0f, size * 0.5f, 0.0f);
        Core::Matrix bind;
        bind.SetRotationQuaternion(skeleton.GetBindRotation(joint));
        // Matrices apply from left to right. The lift must follow the scaling, or it would be
        // scaled too, and precede the bind rotation, so the bone turns about its joint.
        DrawSkeletonJoint(renderer, ctx, world.GetTranslation(), scaling * lift * bind * world);
    }
}

void PerceptionNeuronSkeletonNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    if (FindReader())
        DrawSkeletonPreview(*this, m_boxRenderer, ctx);
}

void EnlivenSkeletonNode::RenderBoundingBox(Scenegraph::RenderContext& ctx)
{
    if (FindReader())
        DrawSkeletonPreview(*this, m_boxRenderer, ctx);
}

} // namespace Halvenmark::Fwd
