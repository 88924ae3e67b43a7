/*
 * Gives a bone its rest pose while transform paths are built and its world matrix at run time.
 * Matrices act on row vectors, so the left factor applies first and row 3 holds the translation.
 * Both stages lean on the parent bone: ComputeRestTransform reads the parent's m_restMatrix and
 * UpdateWorldTransform its m_controllerMatrix, so a parent has to be brought up to date before its
 * children.
 */
#include "Scenegraph/Objects/Bone.h"

#include "Scenegraph/Graph/InverseOrIdentity.h"
#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::Scenegraph {

namespace {

// Takes its argument by value, so the caller's matrix keeps its translation.
Core::Matrix WithoutTranslation(Core::Matrix m)
{
    m.m[3][0] = 0.0f;
    m.m[3][1] = 0.0f;
    m.m[3][2] = 0.0f;
    return m;
}

} // namespace

Bone::~Bone() = default;

int32_t Bone::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_worldRotationController);
    return count + Node::GetInputs(out + count, capacity - count);
}

void Bone::BuildTransformPaths(BaseNode* parent)
{
    // The rest pose is formed before the path build descends to the
    // children, so that a child bone chains a parent rest pose that is
    // already up to date.
    UpdatePivotTransform();
    ComputeRestTransform(parent);
    Node::BuildTransformPaths(parent);
}

void Bone::ComputeRestTransform(BaseNode* parent)
{
    // Bank first, then pitch, then heading.
    Core::MatrixRotationZXY(m_restMatrix, m_restDirection.y, m_restDirection.x, m_restDirection.z);
    m_restMatrix.m[3][0] = m_restPosition.x;
    m_restMatrix.m[3][1] = m_restPosition.y;
    m_restMatrix.m[3][2] = m_restPosition.z;
    // The pivot goes on the left, so it acts before the rest rotation and position.
    m_restMatrix = m_pivot * m_restMatrix;
    // With channels in use, the first one's base matrix replaces everything formed so far, pivot
    // included; the chaining to the parent bone below still applies.
    if (m_useTransformChannels && GetNumTransformChannels() > 0)
        m_restMatrix = GetTransformChannel(0)->m_base;
    // Stays identity under a parent that is no bone, which makes this bone the start of its rest
    // chain.
    m_parentRestMatrix.SetIdentity();
    if (const Bone* parentBone = AsBone(parent))
    {
        m_parentRestMatrix = parentBone->m_restMatrix;
        m_restMatrix = m_restMatrix * parentBone->m_restMatrix;
    }
    // Inverted only after chaining, so it undoes the whole chain and not just this bone's own
    // step.
    InverseOrIdentity(m_inverseRestMatrix, m_restMatrix);
}

void Bone::UpdateWorldTransform(TransformState& ctx, BaseNode* parent)
{
    Node::UpdateWorldTransform(ctx, parent);
    // Reset on each update, so a bone without a usable controller hands its children an identity
    // to undo.
    m_controllerMatrix.SetIdentity();
    const Bone* parentBone = AsBone(parent);
    for (int32_t i = 0; i < m_worldRotationController.GetNumNodes(); ++i)
    {
        Core::BaseNode* controller = m_worldRotationController.GetNode(i);
        if (!AsTransformable(controller) || !controller->m_enabled)
            continue;
        Core::Matrix s = controller->m_worldMatrix;
        // Kept before the parent's share is removed, because child bones must undo the full
        // controller rotation. With several controllers the last usable one stays here, while
        // their rotations add up in m_worldMatrix.
        m_controllerMatrix = s;
        if (parentBone)
        {
            Core::Matrix inverseParent;
            // The world matrix already carries the parent's controller rotation by inheritance;
            // without this inverse it would count twice. A parent turned by 30 degrees and a
            // controller at 50 about the same axis leave 20 to add.
            InverseOrIdentity(inverseParent, WithoutTranslation(parentBone->m_controllerMatrix));
            s = inverseParent * s;
        }
        s = WithoutTranslation(m_worldMatrix) * s;
        // The controller turns the bone about its own origin, so the position from the node's
        // update is put back over the controller's translation.
        s.m[3][0] = m_worldMatrix.m[3][0];
        s.m[3][1] = m_worldMatrix.m[3][1];
        s.m[3][2] = m_worldMatrix.m[3][2];
        m_worldMatrix = s;
    }
}

void Bone::CopyTo(BaseNode* target)
{
    Node::CopyTo(target);
    Bone* bone = AsBone(target);
    if (!bone)
        return;
    bone->m_weightMapName = m_weightMapName;
    bone->m_secondName = m_secondName;
    for (int c = 0; c < 2; ++c)
    {
        bone->m_headingLimits[c] = m_headingLimits[c];
        bone->m_pitchLimits[c] = m_pitchLimits[c];
        bone->m_bankLimits[c] = m_bankLimits[c];
    }
    bone->m_restLength = m_restLength;
    bone->m_restPosition = m_restPosition;
    bone->m_restDirection = m_restDirection;
    bone->m_strength = m_strength;
    bone->m_active = m_active;
    bone->m_weightMapOnly = m_weightMapOnly;
    bone->m_scaleStrength = m_scaleStrength;
    bone->m_falloffType = m_falloffType;
}

} // namespace Halvenmark::Scenegraph
