#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Scenegraph {

// The rotations by which a skeleton's joints turn the bones of a rig from
// the pose it was modelled in, named by the turns they make.
enum BindRotation : int32_t
{
    kBindIdentity,
    kBindHalfTurnZ,
    kBindFoot,
    kBindQuarterTurnX,
    kBindRightArm,
    kBindLeftArm,
};

// The part every skeleton node that drives a character shares: one input
// per joint named after the joint, the rig nodes each joint drives (those
// linked to its input, then every node below "Hierarchy Root" whose name
// contains the joint's name), and the write through transform channel 255
// by which a driven node takes its new local matrix.
class SkeletonRig
{
public:
    // The transform channel through which bound nodes are driven.
    static constexpr int32_t kDriveChannel = 255;

    explicit SkeletonRig(std::span<const char* const> jointNames);
    ~SkeletonRig();
    SkeletonRig(const SkeletonRig&) = delete;
    SkeletonRig& operator=(const SkeletonRig&) = delete;

    int32_t GetJointCount() const { return int32_t(m_jointNames.size()); }
    const char* GetJointName(int32_t joint) const { return m_jointNames[joint]; }
    NodeInput& GetJointInput(int32_t joint) { return *m_jointInputs[joint]; }
    const std::vector<Node*>& GetBoundNodes(int32_t joint) const { return m_boundNodes[joint]; }

    // Appends the joint inputs in joint order.
    void AppendJointInputs(Core::NodeInput** out, int32_t capacity, int32_t& count);
    // Rebuilds every joint's node list: its linked nodes in link order,
    // then the rig below each root, depth first. The lists and the names
    // remembered keep their storage, so evaluating a rig that has not
    // changed since the first evaluation allocates nothing.
    void Bind(const NodeInput& hierarchyRoot);

    // Writes the local matrix into the node's channel 255, makes the node
    // follow its channels and brings it and its children up to date, so
    // that a node driven next reads its parent's new world.
    static void Drive(Node& node, const Core::Matrix& local, RenderContext& ctx);
    // Where a driven node stands in its parent: its imported rest
    // position (channel 0) when it has one, else its position envelopes.
    static Core::Vector3 RestPosition(const Node& node);
    static Core::Matrix MakeBindRotation(BindRotation rotation);
    // The rotation of a matrix as a unit quaternion; the identity for a
    // matrix without one.
    static Core::Quaternion UnitRotationOf(const Core::Matrix& m);
    // The rotation matrix of q with the translation t.
    static Core::Matrix RotationMatrix(const Core::Quaternion& q, const Core::Vector3& t = Core::Vector3());

private:
    // The joints whose names occur in the name a transformable node had at
    // one place of the walk below the roots.
    struct NameMatch
    {
        bool m_searched = false;
        std::string m_name;
        std::vector<int32_t> m_joints;
    };

    // place counts the transformable nodes the walk has met so far.
    void BindByName(BaseNode* node, size_t& place);
    // The joints whose names occur in the name, from the walk's last
    // evaluation when the node at that place had the same name then.
    const std::vector<int32_t>& MatchJointNames(const std::string& name, size_t place);
    // The search for a name not seen at that place at the last evaluation.
    const std::vector<int32_t>& SearchJointNames(const std::string& name, size_t place);

    std::span<const char* const> m_jointNames;
    // Measured once: every evaluation tests every rig node against them.
    std::vector<size_t> m_jointNameLengths;
    // By place in the walk. The joints found in a name depend on that name
    // alone, so a rig whose names hold still from one evaluation to the next
    // compares each name once instead of searching it for every joint; a
    // renamed, added or removed node only has its own place searched again.
    std::vector<NameMatch> m_nameMatches;
    std::vector<std::unique_ptr<NodeInput>> m_jointInputs;
    std::vector<std::vector<Node*>> m_boundNodes;
};

} // namespace Halvenmark::Scenegraph
