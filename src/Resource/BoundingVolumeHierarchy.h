#pragma once

#include <cstdint>
#include <vector>

#include "Core/Math/Vector.h"

namespace Halvenmark::HalvenmarkResource {

// A triangle set organised as a tree of axis-aligned boxes in which every
// inner node has two children, answering where a ray first hits a triangle of
// an enabled group. The tree is built by its owner, which fills the arrays
// below; this class only reads them.
class BoundingVolumeHierarchy
{
public:
    // Pending node numbers of one query, held in its own frame.
    static constexpr uint32_t kStackSize = 1024;

    struct Node
    {
        float boxMin[3] = {0.0f, 0.0f, 0.0f};
        float boxMax[3] = {0.0f, 0.0f, 0.0f};
        // Position of the node's first triangle in m_primitiveIndices.
        uint32_t firstPrimitive = 0;
        // 0 marks an inner node.
        uint32_t primitiveCount = 0;
        uint32_t firstChild = 0;
        uint32_t secondChild = 0;
    };

    struct Triangle
    {
        uint32_t vertices[3] = {0, 0, 0};
    };

    // True when a triangle whose group's mask shares a bit with groupMask is
    // hit nearer than maxDistance (in units of the direction, which need not
    // be unit length); then distanceOut and normalOut, when given, receive
    // the nearest hit and its triangle's unit normal. A miss leaves both
    // untouched.
    bool Intersect(const Core::Vector3& origin, const Core::Vector3& direction, float* distanceOut,
                   Core::Vector3* normalOut, uint32_t groupMask, float maxDistance) const;

    // The ground under a point of the root box: a and b in 0..1 span the box
    // widened by 1 on each side in x and z; a ray cast down from height 100
    // gives the height (100 - distance, at least 0), or 0.5 when it misses.
    Core::Vector3 SampleGroundHeight(float a, float b) const;

    // Node 0 is the root.
    std::vector<Node> m_nodes;
    // Triangle numbers, ordered by leaf.
    std::vector<uint32_t> m_primitiveIndices;
    std::vector<Core::Vector3> m_positions;
    std::vector<Triangle> m_triangles;
    // The group of each triangle, and the mask of each group.
    std::vector<uint32_t> m_triangleGroups;
    std::vector<uint32_t> m_groupMasks;

private:
    bool LeafIntersect(const Node& node, const Core::Vector3& origin, const Core::Vector3& direction,
                       uint32_t groupMask, float& best, Core::Vector3* normalOut) const;
    bool TriangleEnabled(uint32_t triangle, uint32_t groupMask) const;
};

} // namespace Halvenmark::HalvenmarkResource
