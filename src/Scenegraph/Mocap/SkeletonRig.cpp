/*
 * Finds the rig nodes each joint drives and writes their new local matrices. Bind rebuilds the
 * lists on every call, first from the joint inputs and then by walking the trees below the roots,
 * where BindByName looks up each transformable node's name. Those lookups are remembered by place
 * in the walk, so the walk has to number nodes from 0 without gaps. The static helpers at the end
 * keep no state; Drive is the one that changes a node.
 */
#include "Scenegraph/Mocap/SkeletonRig.h"

#include <cstring>
#include <string>

#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

// The names are viewed, not copied, so they must outlive the rig, and each must end in a null
// character for strlen.
SkeletonRig::SkeletonRig(std::span<const char* const> jointNames)
    : m_jointNames(jointNames), m_boundNodes(jointNames.size())
{
    m_jointInputs.reserve(jointNames.size());
    m_jointNameLengths.reserve(jointNames.size());
    for (const char* name : jointNames)
    {
        m_jointNameLengths.push_back(std::strlen(name));
        m_jointInputs.push_back(std::make_unique<NodeInput>(name, Core::kManyLinkInput));
        m_jointInputs.back()->AddAllowedNodeType(Node::m_nodeTypeId);
    }
}

SkeletonRig::~SkeletonRig() = default;

void SkeletonRig::AppendJointInputs(Core::NodeInput** out, int32_t capacity, int32_t& count)
{
    for (const std::unique_ptr<NodeInput>& input : m_jointInputs)
        AppendBounded<Core::NodeInput>(out, capacity, count, input.get());
}

void SkeletonRig::Bind(const NodeInput& hierarchyRoot)
{
    for (size_t joint = 0; joint < m_jointInputs.size(); ++joint)
    {
        // Clearing keeps the capacity. Duplicates are not filtered: a node both linked and matched
        // by name is listed twice.
        std::vector<Node*>& bound = m_boundNodes[joint];
        bound.clear();
        const NodeInput& input = *m_jointInputs[joint];
        for (int32_t i = 0; i < input.GetNumNodes(); ++i)
        {
            if (Node* node = Node::AsTransformable(input.GetNode(i)))
                bound.push_back(node);
        }
    }
    // Runs on from one root to the next, so that each place means one node of the whole walk.
    size_t place = 0;
    for (int32_t i = 0; i < hierarchyRoot.GetNumNodes(); ++i)
    {
        if (auto* root = dynamic_cast<BaseNode*>(hierarchyRoot.GetNode(i)))
            BindByName(root, place);
    }
}

const std::vector<int32_t>& SkeletonRig::MatchJointNames(const std::string& name, size_t place)
{
    if (place < m_nameMatches.size())
    {
        const NameMatch& match = m_nameMatches[place];
        if (match.m_searched && match.m_name == name)
            return match.m_joints;
    }
    return SearchJointNames(name, place);
}

const std::vector<int32_t>& SkeletonRig::SearchJointNames(const std::string& name, size_t place)
{
    // Places come in order from 0, so a new one is at most one past the end and a single append is
    // enough. When a node is removed, those after it move to earlier places and are searched again
    // wherever the name remembered there differs.
    if (place == m_nameMatches.size())
        m_nameMatches.emplace_back();
    NameMatch& match = m_nameMatches[place];
    match.m_searched = true;
    match.m_name = name;
    match.m_joints.clear();
    for (size_t joint = 0; joint < m_jointNames.size(); ++joint)
    {
        // Rigs name their bones with prefixes and suffixes ("Rig1:Hips",
        // "LeftForeArmRoll"), so a joint binds wherever its name occurs
        // in the node's.
        if (name.find(m_jointNames[joint], 0, m_jointNameLengths[joint]) != std::string::npos)
            match.m_joints.push_back(int32_t(joint));
    }
    return match.m_joints;
}

void SkeletonRig::BindByName(BaseNode* node, size_t& place)
{
    if (Node* transformable = Node::AsTransformable(node))
    {
        // The list returned lives inside m_nameMatches, which may grow and move while children are
        // walked, so this loop has to finish before the recursion below.
        for (const int32_t joint : MatchJointNames(transformable->m_name, place++))
            m_boundNodes[size_t(joint)].push_back(transformable);
    }
    // Children are walked even below a node that is not transformable; such a node takes no place.
    for (int32_t i = 0; i < node->GetNumChildren(); ++i)
    {
        if (BaseNode* child = node->GetChild(i))
            BindByName(child, place);
    }
}

void SkeletonRig::Drive(Node& node, const Core::Matrix& local, RenderContext& ctx)
{
    // The matrix and the channel choice must be in place before the evaluation, which forms the
    // node's world from them and its first parent.
    node.GetOrCreateTransformChannel(kDriveChannel)->m_base = local;
    node.SelectTransformChannel(kDriveChannel);
    node.m_useTransformChannels = 1;
    Node::EvaluateInRun(node, node.GetParent(0), ctx);
}

Core::Vector3 SkeletonRig::RestPosition(const Node& node)
{
    // Drive writes to another channel, so this position does not pick up what an earlier
    // evaluation wrote.
    if (const TransformChannel* base = node.GetDefaultTransformChannel())
        return base->m_base.GetTranslation();
    return Core::Vector3(node.m_transform[Node::PositionX].m_value, node.m_transform[Node::PositionY].m_value,
                         node.m_transform[Node::PositionZ].m_value);
}

// Each matrix is a proper rotation with determinant 1, as its use as a quaternion requires; a
// reflection would not fit one. kBindFoot, for instance, turns x to -x and swaps y and z. An
// unknown value gives the identity.
Core::Matrix SkeletonRig::MakeBindRotation(BindRotation rotation)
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

Core::Quaternion SkeletonRig::UnitRotationOf(const Core::Matrix& m)
{
    Core::Quaternion q;
    q.SetFromMatrix(m);
    // A matrix with scale need not give a unit quaternion, and callers chain and invert the result
    // as a pure rotation.
    q.Normalise();
    return q;
}

Core::Matrix SkeletonRig::RotationMatrix(const Core::Quaternion& q, const Core::Vector3& t)
{
    Core::Matrix m;
    m.SetRotationQuaternion(q);
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    return m;
}

} // namespace Halvenmark::Scenegraph
