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
    return b * a;
}

Core::Quaternion UnitRotationOf(const Core::Matrix& m)
{
    Core::Quaternion q;
    q.SetFromMatrix(m);
    q.Normalise();
    return q;
}

Core::Matrix RotationMatrix(const Core::Quaternion& q)
{
    Core::Matrix m;
    m.SetRotationQuaternion(q);
    return m;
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
    return joint;
}

} // namespace

const Core::MocapJointSample& RetargetingSkeletonNode::Source::Sample(int32_t bone) const
{
    if (m_stream)
        return m_stream->GetSample(bone);
    return m_table->ReadSample(m_avatar, bone);
}

Core::Matrix RetargetingSkeletonNode::MakeBindRotation(BindRotation rotation)
{
    switch (rotation)
    {
    case kBindHalfTurnZ:
        return {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    case kBindFoot:
        return {-1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    case kBindQuarterTurnX:
        return {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    case kBindRightArm:
        return {0, 0, 1, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    case kBindLeftArm:
        return {0, 0, -1, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    case kBindIdentity:
    default:
        return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    }
}

RetargetingSkeletonNode::RetargetingSkeletonNode(const char* const (&jointNames)[kJointCount],
                                                 const BindRotation (&bindRotations)[kJointCount])
    : m_jointNames(jointNames)
{
    for (int32_t joint = 0; joint < kJointCount; ++joint)
    {
        m_jointInputs[joint] = std::make_unique<NodeInput>(jointNames[joint], Core::kManyLinkInput);
        m_jointInputs[joint]->AddAllowedNodeType(Node::m_nodeTypeId);
        m_jointSizes[joint] = kDefaultJointSize;
        m_bindTable[joint].SetFromMatrix(MakeBindRotation(bindRotations[joint]));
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
    for (const std::unique_ptr<NodeInput>& input : m_jointInputs)
        AppendBounded<Core::NodeInput>(out, capacity, count, input.get());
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
    if (!HasActiveFlag() || !IsActiveNow(ctx))
        return;
    BindNodes();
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

void RetargetingSkeletonNode::BindNodes()
{
    for (int32_t joint = 0; joint < kJointCount; ++joint)
    {
        std::vector<Node*>& bound = m_boundNodes[joint];
        bound.clear();
        const NodeInput& input = *m_jointInputs[joint];
        for (int32_t i = 0; i < input.GetNumNodes(); ++i)
        {
            if (Node* node = Node::AsTransformable(input.GetNode(i)))
                bound.push_back(node);
        }
    }
    for (int32_t i = 0; i < m_hierarchyRoot.GetNumNodes(); ++i)
    {
        if (auto* root = dynamic_cast<BaseNode*>(m_hierarchyRoot.GetNode(i)))
            BindByName(root);
    }
}

void RetargetingSkeletonNode::BindByName(BaseNode* node)
{
    if (Node* transformable = Node::AsTransformable(node))
    {
        for (int32_t joint = 0; joint < kJointCount; ++joint)
        {
            // Rigs exported with a namespace prefix their bone names, so a
            // joint binds wherever its name occurs in the node's.
            if (transformable->m_name.find(m_jointNames[joint]) != std::string::npos)
                m_boundNodes[joint].push_back(transformable);
        }
    }
    for (int32_t i = 0; i < node->GetNumChildren(); ++i)
    {
        if (BaseNode* child = node->GetChild(i))
            BindByName(child);
    }
}

void RetargetingSkeletonNode::TakeJointSamples(const Source& source, bool mirrored)
{
    for (int32_t joint = 0; joint < kJointCount; ++joint)
    {
        const int32_t from = mirrored ? MirroredJoint(joint) : joint;
        m_jointSamples[joint] = source.Sample(kSourceBones[from]);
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
        m_jointSizes[parent] = Core::Vector3(s.x, s.y, s.z).Length() * scale;
    }
}

void RetargetingSkeletonNode::FormJointWorlds(float scale, bool mirrored)
{
    const Core::Quaternion nodeRotation = UnitRotationOf(m_worldMatrix);
    for (const int32_t joint : kDriveOrder)
    {
        const Core::MocapJointSample& s = m_jointSamples[joint];
        Core::Matrix local;
        s.GetLocalRotation(local);
        Core::Quaternion q;
        q.SetFromMatrix(local);
        float offsetX = s.x;
        if (mirrored)
        {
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
    for (const int32_t joint : kDriveOrder)
    {
        for (Node* node : m_boundNodes[joint])
            DriveNode(*node, joint, ctx);
    }
}

void RetargetingSkeletonNode::DriveNode(Node& node, int32_t joint, RenderContext& ctx)
{
    BaseNode* parent = node.GetParent(0);
    Core::Matrix local;
    if (joint == 0)
    {
        local = m_jointWorlds[0];
    }
    else
    {
        Core::Quaternion parentInverse = parent ? UnitRotationOf(parent->m_worldMatrix) : Core::Quaternion();
        parentInverse.Invert();
        const Core::Quaternion bind = m_rotateBind ? m_bindTable[joint] : Core::Quaternion();
        local = RotationMatrix(bind) * RotationMatrix(m_jointRotations[joint]) * RotationMatrix(parentInverse);
        Core::Vector3 position;
        if (const TransformChannel* base = node.GetDefaultTransformChannel())
            position = base->m_base.GetTranslation();
        else
            position = Core::Vector3(node.m_transform[PositionX].m_value, node.m_transform[PositionY].m_value,
                                     node.m_transform[PositionZ].m_value);
        local.m[3][0] = position.x;
        local.m[3][1] = position.y;
        local.m[3][2] = position.z;
    }
    node.GetOrCreateTransformChannel(kDriveChannel)->m_base = local;
    node.SelectTransformChannel(kDriveChannel);
    node.m_useTransformChannels = 1;
    // The node and its children are brought up to date before the next
    // node is driven, so that a child joint reads its parent's new world.
    node.EvaluateSubtree(parent, ctx);
}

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
