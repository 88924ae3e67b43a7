/*
 * Looks up one tracked object in the NatNet manager's lists and turns its pose into the node's
 * matrices. Both update entry points go through EvaluateTracking, which runs Track first because
 * UpdateWorldTransform reads the position and orientation that Track stores. The pose is rebuilt
 * from start values at each evaluation, so nothing carries over from an earlier one. Lookups are
 * linear searches that return pointers into the manager's lists, used only within Track.
 */
#include "Scenegraph/Mocap/MotiveRigidBodyNode.h"

#include "Core/Math/Matrix.h"
#include "Core/System/NatNetManager.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

namespace {

// The first body of that name wins when several share it.
const Core::MotiveRigidBody* FindRigidBody(const Core::NatNetManager& manager, const std::string& name)
{
    for (const Core::MotiveRigidBody& body : manager.GetRigidBodies())
    {
        if (body.m_name == name)
            return &body;
    }
    return nullptr;
}

// The last marker of that name in the first set of the set name that has
// one.
const Core::MotiveMarker* FindSetMarker(const Core::NatNetManager& manager, const std::string& setName,
                                        const std::string& markerName)
{
    for (const Core::MotiveMarkerSet& set : manager.GetMarkerSets())
    {
        // A set of the right name that lacks the marker doesn't end the search: a later set of the
        // same name may still have it.
        if (set.m_name != setName)
            continue;
        const Core::MotiveMarker* found = nullptr;
        for (const Core::MotiveMarker& marker : set.m_markers)
        {
            if (marker.m_name == markerName)
                found = &marker;
        }
        if (found)
            return found;
    }
    return nullptr;
}

// Both ids must match, so markers that share an id but differ in model stay distinct.
const Core::MotiveLabelledMarker* FindLabelledMarker(const Core::NatNetManager& manager, int32_t markerId,
                                                     int32_t modelId)
{
    for (const Core::MotiveLabelledMarker& marker : manager.GetLabelledMarkers())
    {
        if (marker.m_markerId == markerId && marker.m_modelId == modelId)
            return &marker;
    }
    return nullptr;
}

} // namespace

void MotiveRigidBodyNode::Update(RenderContext& ctx, BaseRenderManager* rm)
{
    Node::Update(ctx, rm);
    EvaluateTracking(ctx, nullptr);
}

void MotiveRigidBodyNode::UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    BaseNode::UpdateHierarchy(parent, ctx, rm);
    EvaluateTracking(ctx, parent);
}

void MotiveRigidBodyNode::EvaluateTracking(TransformState& ctx, BaseNode* parent)
{
    Track(Core::NatNetManager::GetInstance());
    UpdateWorldTransform(ctx, parent);
}

void MotiveRigidBodyNode::Track(const Core::NatNetManager* manager)
{
    // Locals hold the result until the end, so a lost object drops the node back to the start pose
    // instead of freezing it at its last one.
    Core::Vector3 position;
    Core::Quaternion orientation;
    if (manager && manager->IsInitialised())
    {
        switch (m_sourceKind)
        {
        case kRigidBody:
            if (m_sourceName.empty())
                break;
            if (const Core::MotiveRigidBody* body = FindRigidBody(*manager, m_sourceName))
            {
                position = body->m_position;
                orientation = body->m_orientation;
                if (m_flipZRotation)
                {
                    // Negating x and y mirrors the rotation in z: (0.1, 0.2, 0.3, 0.9) becomes
                    // (-0.1, -0.2, 0.3, 0.9). The position has its own flag, so mirroring a whole
                    // pose takes both.
                    orientation.x = -orientation.x;
                    orientation.y = -orientation.y;
                }
            }
            break;
        case kMarkerSetMarker:
            if (m_sourceName.empty() || m_markerName.empty())
                break;
            if (const Core::MotiveMarker* marker = FindSetMarker(*manager, m_sourceName, m_markerName))
                position = marker->m_position;
            break;
        case kLabelledMarker:
            // Ids have no empty value to test for, so this kind searches without a guard.
            if (const Core::MotiveLabelledMarker* marker = FindLabelledMarker(*manager, m_markerId, m_modelId))
                position = Core::Vector3(marker->m_x, marker->m_y, marker->m_z);
            break;
        default:
            break;
        }
    }
    // Placed after the switch so that it covers all three source kinds; a z of 2 becomes -2.
    if (m_flipZ)
        position.z = -position.z;
    m_position = position;
    m_orientation = orientation;
}

void MotiveRigidBodyNode::UpdateWorldTransform(TransformState&, BaseNode* parent)
{
    Core::Matrix scaling;
    scaling.SetScaling(m_transform[ScaleX].m_currentValue, m_transform[ScaleY].m_currentValue,
                       m_transform[ScaleZ].m_currentValue);
    Core::Matrix rotation;
    rotation.SetRotationQuaternion(m_orientation);
    Core::Matrix translation;
    translation.SetTranslation(m_position.x, m_position.y, m_position.z);
    m_localTransform = scaling * rotation * translation;
    m_worldMatrix = parent ? m_localTransform * parent->m_worldMatrix : m_localTransform;
    m_prevWorldMatrix = m_worldMatrix;
}

} // namespace Halvenmark::Scenegraph
