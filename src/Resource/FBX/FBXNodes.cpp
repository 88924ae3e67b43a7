/*
 * Gives each node a world matrix and a parent-relative matrix for a sampled time, and gathers the
 * relative ones per take. Sample evaluates the transform, which ends in SetWorld, and then appends
 * the local matrix to the take. Nodes are bound and attached before sampling, and a parent has to
 * be sampled before its children, because SetWorld reads the parent's current world matrix. Camera
 * nodes replace the evaluation with one built from position, look-at point and up direction, and
 * refresh their field of view.
 */
#include "Resource/FBX/FBXNodes.h"

namespace Halvenmark::HalvenmarkFBX {

bool FBXBaseNode::Bind(const FbxSourceNode* node, const void* attribute)
{
    m_node = node;
    m_sourceParent = node ? node->GetParent() : nullptr;
    m_name = node ? node->GetName() : std::string();
    m_attribute = attribute;
    return true;
}

// Call this once per node: it does not remove the node from an earlier parent's child list.
void FBXBaseNode::AttachTo(FBXBaseNode* parent)
{
    m_parent = parent;
    if (parent)
        parent->m_children.push_back(this);
}

// The frame index is not used; the order of the calls alone decides a matrix's place in its take.
void FBXBaseNode::Sample(int32_t /*frameIndex*/, FbxTime time, const FbxSourcePose* pose,
                         const FbxAffine* parentWorld, int32_t takeNumber)
{
    EvaluateTransform(time, pose, parentWorld);
    StoreSample(takeNumber);
}

const FBXTakeSamples* FBXBaseNode::FindTakeSamples(int32_t takeNumber) const
{
    const FBXTakeSamples* found = nullptr;
    for (const std::unique_ptr<FBXTakeSamples>& samples : m_takeSamples)
    {
        if (samples->m_takeNumber == takeNumber)
            found = samples.get();
    }
    return found;
}

// Creates the take's entry on its first sample. The const_cast is sound because this node owns the
// entries and is not const here.
void FBXBaseNode::StoreSample(int32_t takeNumber)
{
    FBXTakeSamples* entry = const_cast<FBXTakeSamples*>(FindTakeSamples(takeNumber));
    if (!entry)
    {
        m_takeSamples.push_back(std::make_unique<FBXTakeSamples>());
        entry = m_takeSamples.back().get();
        entry->m_takeNumber = takeNumber;
    }
    entry->m_matrices.push_back(m_localMatrix);
}

void FBXBaseNode::SetWorld(const FbxAffine& world)
{
    m_worldMatrix = world;
    // Row vectors: world = local * parentWorld.
    const FbxAffine local = m_parent ? world * m_parent->m_worldMatrix.Inverse() : world;
    m_localMatrix = local.ToMatrix();
}

// A pose entry for the node wins over the animated transform. With neither a pose entry nor a
// source node, the default-constructed matrix is used.
void FBXBaseNode::EvaluateTransform(FbxTime time, const FbxSourcePose* pose, const FbxAffine* parentWorld)
{
    const int32_t index = (pose && m_node) ? pose->Find(m_node) : -1;
    FbxAffine world;
    if (index >= 0)
    {
        const FbxAffine poseMatrix = pose->GetMatrix(index);
        if (!pose->IsBindPose() && pose->IsLocalMatrix(index))
        {
            // Only a local matrix of a pose that is not a bind pose needs the parent applied. The
            // caller's parentWorld takes precedence over the attached parent's matrix.
            FbxAffine parent;
            if (parentWorld)
                parent = *parentWorld;
            else if (m_parent)
                parent = m_parent->m_worldMatrix;
            world = poseMatrix * parent;
        }
        else
        {
            world = poseMatrix;
        }
    }
    else if (m_node)
    {
        world = m_node->EvaluateGlobalTransform(time);
    }
    SetWorld(world);
}

namespace {

const char* FieldOfViewProperty(FbxApertureMode mode)
{
    switch (mode)
    {
    case FbxApertureMode::FocalLength:
        return "FocalLength";
    case FbxApertureMode::Horizontal:
        return "FieldOfViewX";
    default:
        return "FieldOfView";
    }
}

} // namespace

// Without a camera the binding still succeeds, and the node then evaluates like a plain one.
bool FBXCameraNode::Bind(const FbxSourceNode* node, const FbxSourceCamera* camera)
{
    FBXBaseNode::Bind(node, camera);
    m_camera = camera;
    if (!camera)
        return true;
    const FbxApertureMode mode = camera->GetApertureMode();
    const double value = camera->GetProperty(FieldOfViewProperty(mode));
    m_fieldOfView = mode == FbxApertureMode::FocalLength ? camera->ComputeFieldOfView(value) : value;
    m_horizontal = (mode == FbxApertureMode::FocalLength || mode == FbxApertureMode::Horizontal) ? 1 : 0;
    return true;
}

// Needs a bound camera; Sample checks for one before calling.
double FBXCameraNode::FieldOfViewAt(FbxTime time) const
{
    const FbxApertureMode mode = m_camera->GetApertureMode();
    const double value = m_camera->EvaluateProperty(FieldOfViewProperty(mode), time);
    return mode == FbxApertureMode::FocalLength ? m_camera->ComputeFieldOfView(value) : value;
}

void FBXCameraNode::Sample(int32_t /*frameIndex*/, FbxTime time, const FbxSourcePose* pose,
                           const FbxAffine* parentWorld, int32_t takeNumber)
{
    EvaluateTransform(time, pose, parentWorld);
    StoreSample(takeNumber);
    // Overwritten by every sample, so it holds the value of the latest time rather than a history
    // per take.
    if (m_camera)
        m_fieldOfView = FieldOfViewAt(time);
}

// With a camera bound, the pose and parentWorld are ignored.
void FBXCameraNode::EvaluateTransform(FbxTime time, const FbxSourcePose* pose, const FbxAffine* parentWorld)
{
    if (!m_camera)
    {
        FBXBaseNode::EvaluateTransform(time, pose, parentWorld);
        return;
    }
    const FbxVector3 position = m_camera->EvaluatePosition(time);
    const FbxVector3 lookAt = m_camera->EvaluateLookAt(time);
    const FbxVector3 up = m_camera->EvaluateUpDirection(position, lookAt);
    auto toFloat = [](const FbxVector3& v) {
        return Core::Vector3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
    };
    // A view matrix takes world space to camera space, so its inverse is the camera's world
    // matrix.
    Core::Matrix view;
    view.LookAt(toFloat(lookAt), toFloat(position), toFloat(up));
    // The inverse in doubles: a camera looking at its own position gives a
    // singular view, which inverts to the identity rather than to NaNs.
    SetWorld(FbxAffine::FromMatrix(view).Inverse());
}

} // namespace Halvenmark::HalvenmarkFBX
