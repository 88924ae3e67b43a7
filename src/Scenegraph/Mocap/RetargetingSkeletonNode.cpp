/*
 * Poses a rig from a motion-capture performer. Update and UpdateHierarchy both end in
 * EvaluateSkeleton, which rebinds the rig, picks a playing stream or else the reader's table, and
 * on success takes the samples, sizes the joints, forms their worlds and drives the bound nodes.
 * These steps pass data on through per-joint member arrays, so the samples must be taken first and
 * the worlds formed before anything is driven. Derived classes supply the sources through virtual
 * hooks.
 */
#include "Scenegraph/Mocap/RetargetingSkeletonNode.h"

#include <cstring>

#include "Devices/MocapJointTable.h"
#include "Scenegraph/Mocap/MocapStreamNode.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

namespace {

// The rotation of a row-vector chain "a, then b" (the matrix a x b) as one
// quaternion.
Core::Quaternion Then(const Core::Quaternion& a, const Core::Quaternion& b)
{
    // The operands swap because a quaternion product applies its right factor first: "joint, then
    // parent" is parent * joint.
    return b * a;
}

Core::Quaternion UnitRotationOf(const Core::Matrix& m)
{
    return SkeletonRig::UnitRotationOf(m);
}

Core::Matrix RotationMatrix(const Core::Quaternion& q)
{
    return SkeletonRig::RotationMatrix(q);
}

// Joints 1-3 (right leg) trade places with 4-6, and 7-10 (right arm) with
// 11-14, so that the character's right follows the performer's left.
int32_t MirroredJoint(int32_t joint)
{
    if (joint >= 1 && joint <= 3)
        return joint + 3;
    if (joint >= 4 && joint <= 6)
        return joint - 3;
    if (joint >= 7 && joint <= 10)
        return joint + 4;
    if (joint >= 11 && joint <= 14)
        return joint - 4;
    // The root 0 and joints 15-20 have no opposite side and keep their own samples.
    return joint;
}

} // namespace

// A stream wins over the table. Without a stream m_table must be set, which EvaluateSkeleton
// checks before sampling.
const Core::MocapJointSample& RetargetingSkeletonNode::Source::Sample(int32_t bone) const
{
    if (m_stream)
        return m_stream->GetSample(bone);
    return m_table->ReadSample(m_avatar, bone);
}

// The rig keeps a view of jointNames, not a copy, so the array has to outlive the node.
RetargetingSkeletonNode::RetargetingSkeletonNode(const char* const (&jointNames)[kJointCount],
                                                 const BindRotation (&bindRotations)[kJointCount])
    : m_rig(jointNames)
{
    for (int32_t joint = 0; joint < kJointCount; ++joint)
    {
        m_jointSizes[joint] = kDefaultJointSize;
        m_bindTable[joint].SetFromMatrix(SkeletonRig::MakeBindRotation(bindRotations[joint]));
    }
}

RetargetingSkeletonNode::~RetargetingSkeletonNode() = default;

void RetargetingSkeletonNode::Update(RenderContext& ctx, BaseRenderManager* rm)
{
    BaseNode::Update(ctx, rm);
    EvaluateSkeleton(ctx);
}

void RetargetingSkeletonNode::UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    BaseNode::UpdateHierarchy(parent, ctx, rm);
    EvaluateSkeleton(ctx);
}

int32_t RetargetingSkeletonNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_hierarchyRoot);
    count = AppendSourceInputs(out, capacity, count);
    m_rig.AppendJointInputs(out, capacity, count);
    if (count < capacity)
        count += Node::GetInputs(out + count, capacity - count);
    return count;
}

int32_t RetargetingSkeletonNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Node::GetEnvelopes(out, capacity);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_inputSkeletonScale);
    return AppendOutputEnvelopes(out, capacity, count);
}

void RetargetingSkeletonNode::SetServer(const std::string& address, int32_t port)
{
    m_serverAddress = address;
    m_serverPort = port;
    ConnectReader();
}

void RetargetingSkeletonNode::EvaluateSkeleton(RenderContext& ctx)
{
    // An inactive node returns before StoreValid, so the value stored last stands.
    if (!HasActiveFlag() || !IsActiveNow(ctx))
        return;
    // Bound anew each time because links, names and children may have changed, and the lists hold
    // plain pointers.
    m_rig.Bind(m_hierarchyRoot);
    float valid = 0.0f;
    const float scale = m_inputSkeletonScale.m_currentValue;
    Source source;
    source.m_stream = FindPlayingStream(ctx);
    ReaderState state = ReaderState::kConnected;
    if (!source.m_stream)
    {
        state = FindReaderTable(source.m_table);
        source.m_avatar = GetAvatarIndex();
    }
    // Should a connected reader leave the table null, nothing is driven or retried and 0 is
    // stored.
    if (state == ReaderState::kConnected && (source.m_stream || source.m_table))
    {
        const bool mirrored = IsMirrored();
        TakeJointSamples(source, mirrored);
        SizeJoints(scale);
        FormJointWorlds(scale, mirrored);
        DriveBoundNodes(ctx);
        valid = 1.0f;
    }
    else if (state == ReaderState::kNoConnection)
    {
        Reconnect();
    }
    StoreValid(valid);
}

void RetargetingSkeletonNode::TakeJointSamples(const Source& source, bool mirrored)
{
    for (int32_t joint = 0; joint < kJointCount; ++joint)
    {
        // Only the choice of sample is swapped here; FormJointWorlds reflects the values.
        // Mirrored, joint 1 reads kSourceBones[4], bone 4, and joint 7 reads kSourceBones[11],
        // bone 36.
        const int32_t from = mirrored ? MirroredJoint(joint) : joint;
        const int32_t bone = kSourceBones[from];
        m_jointSamples[joint] = source.Sample(bone);
        // A stream's frame holds still until its next update, so the skeletons
        // following it share its rotations; a reader's table is read once, into
        // the sample the rotation is formed from.
        m_jointSampleRotations[joint] = source.m_stream ? source.m_stream->GetBoneRotation(bone)
                                                        : MocapBoneRotation::Of(m_jointSamples[joint]);
    }
}

void RetargetingSkeletonNode::SizeJoints(float scale)
{
    for (float& size : m_jointSizes)
        size = kDefaultJointSize;
    // A parent's size is the length of its child's offset; of several
    // children the last in joint order decides.
    for (int32_t joint = 0; joint < kJointCount; ++joint)
    {
        const int32_t parent = kParents[joint];
        if (parent < 0)
            continue;
        const Core::MocapJointSample& s = m_jointSamples[joint];
        // Joint 17 is the parent of 7, 11 and 16, so the offset of 16 sets its size; an offset of
        // (0, 30, 40) at scale 0.01 gives 0.5. Joints without children, such as 3 and 15, keep the
        // unscaled default.
        m_jointSizes[parent] = Core::Vector3(s.x, s.y, s.z).Length() * scale;
    }
}

void RetargetingSkeletonNode::FormJointWorlds(float scale, bool mirrored)
{
    // Rotations are chained as quaternions beside the matrices, so the turns given to the bones
    // don't have to be extracted from joint matrices that carry this node's scale.
    const Core::Quaternion nodeRotation = UnitRotationOf(m_worldMatrix);
    for (const int32_t joint : kDriveOrder)
    {
        const Core::MocapJointSample& s = m_jointSamples[joint];
        Core::Matrix local = m_jointSampleRotations[joint].m_matrix;
        Core::Quaternion q = m_jointSampleRotations[joint].m_quaternion;
        float offsetX = s.x;
        if (mirrored)
        {
            // Reflects in the plane x = 0: turns about y and z change sign while a turn about x
            // stays, so +30 degrees about y becomes -30. The offset's x is negated to match.
            q = Core::Quaternion(q.x, -q.y, -q.z, q.w);
            local.SetRotationQuaternion(q);
            offsetX = -offsetX;
        }
        local.m[3][0] = offsetX * scale;
        local.m[3][1] = s.y * scale;
        local.m[3][2] = s.z * scale;
        const int32_t parent = kParents[joint];
        // The drive order visits every parent before its children.
        if (parent < 0)
        {
            m_jointWorlds[joint] = local * m_worldMatrix;
            m_jointRotations[joint] = Then(q, nodeRotation);
        }
        else
        {
            m_jointWorlds[joint] = local * m_jointWorlds[parent];
            m_jointRotations[joint] = Then(q, m_jointRotations[parent]);
        }
    }
}

void RetargetingSkeletonNode::DriveBoundNodes(RenderContext& ctx)
{
    // Each driven node's subtree is evaluated as it is driven, so nodes
    // below several joints are visited once for each of them.
    const PlainVisitRun run(ctx);
    for (const int32_t joint : kDriveOrder)
    {
        // A node bound to several joints is driven once for each, and the last in drive order
        // decides its matrix.
        const std::vector<Node*>& bound = m_rig.GetBoundNodes(joint);
        if (bound.empty())
            continue;
        // The root's nodes take the joint's world matrix as it stands, position included, with no
        // bind turn, parent inverse or rest position.
        if (joint == 0)
        {
            for (Node* node : bound)
                SkeletonRig::Drive(*node, m_jointWorlds[0], ctx);
            continue;
        }
        // B x Q_j is the same for every node the joint drives; only the
        // inverse of each node's parent rotation follows it.
        const Core::Quaternion bind = m_rotateBind ? m_bindTable[joint] : Core::Quaternion();
        const Core::Matrix jointTurn = RotationMatrix(bind) * RotationMatrix(m_jointRotations[joint]);
        for (Node* node : bound)
            DriveNode(*node, jointTurn, ctx);
    }
}

// Cancels the parent's rotation P: a node's world rotation is local x P, so B x Q x P^-1 x P
// leaves B x Q. The parent's world matrix must be current by then, which is why parents are driven
// first. The position stays the rig's own, so its bone lengths don't change with the performer.
void RetargetingSkeletonNode::DriveNode(Node& node, const Core::Matrix& jointTurn, RenderContext& ctx)
{
    BaseNode* parent = node.GetParent(0);
    Core::Quaternion parentInverse = parent ? UnitRotationOf(parent->m_worldMatrix) : Core::Quaternion();
    parentInverse.Invert();
    Core::Matrix local = jointTurn * RotationMatrix(parentInverse);
    const Core::Vector3 position = SkeletonRig::RestPosition(node);
    local.m[3][0] = position.x;
    local.m[3][1] = position.y;
    local.m[3][2] = position.z;
    SkeletonRig::Drive(node, local, ctx);
}

// The countdown starts at 0, so with a server set the first evaluation without a connection tries
// at once. It counts evaluations, not elapsed time, and also runs down while no server is set.
void RetargetingSkeletonNode::Reconnect()
{
    m_reconnectCountdown -= kCountdownStep;
    if (!m_serverAddress.empty() && m_serverPort != 0 && m_reconnectCountdown <= 0.0)
    {
        ConnectReader();
        m_reconnectCountdown = kReconnectCountdown;
    }
}

} // namespace Halvenmark::Scenegraph
