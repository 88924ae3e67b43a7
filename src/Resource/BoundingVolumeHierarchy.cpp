/*
 * Finds the nearest triangle a ray hits by walking a tree of boxes, and uses that query to find
 * ground height. Intersect keeps the nodes still to visit on a fixed stack, skips those whose box
 * fails the test, and hands leaves to LeafIntersect. The running distance best ties the steps
 * together: a leaf hit lowers it, and later boxes and triangles must beat it. Numbers read from
 * the arrays are range-checked, so a bad one skips its node or triangle.
 */
#include "Resource/BoundingVolumeHierarchy.h"

#include <algorithm>
#include <cmath>

#include "Base/LogMessage.h"
#include "Resource/VectorMath.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

// Directions this close to an axis plane are nudged off it, so that the
// reciprocal stays finite and the slab test needs no special case.
constexpr float kMinDirectionComponent = 0.001f;

// The sign bit decides the side, so 0.0 gives about 1000 and -0.0 about -1000. Only the box test
// uses this; triangles are tested with the direction as given.
float Reciprocal(float component)
{
    if (std::fabs(component) < kMinDirectionComponent)
        component = std::signbit(component) ? -kMinDirectionComponent : kMinDirectionComponent;
    return 1.0f / component;
}

bool BoxEntered(const BoundingVolumeHierarchy::Node& node, const Core::Vector3& origin,
                const Core::Vector3& reciprocal, float best)
{
    float nearT = -INFINITY;
    float farT = INFINITY;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float t1 = (node.boxMin[axis] - origin[axis]) * reciprocal[axis];
        const float t2 = (node.boxMax[axis] - origin[axis]) * reciprocal[axis];
        // Ordering the two plane distances makes either direction sign work: planes at 2 and 4
        // seen from 6 along -1 give 4 and 2, so the ray is inside from 2 to 4.
        nearT = std::max(nearT, std::min(t1, t2));
        farT = std::min(farT, std::max(t1, t2));
    }
    // An origin inside the box gives a negative nearT and still passes. A negative farT puts the
    // box behind the ray.
    return nearT <= farT && farT >= 0.0f && nearT < best;
}

} // namespace

bool BoundingVolumeHierarchy::TriangleEnabled(uint32_t triangle, uint32_t groupMask) const
{
    if (triangle >= m_triangles.size() || triangle >= m_triangleGroups.size())
        return false;
    const uint32_t group = m_triangleGroups[triangle];
    return group < m_groupMasks.size() && (m_groupMasks[group] & groupMask) != 0;
}

bool BoundingVolumeHierarchy::LeafIntersect(const Node& node, const Core::Vector3& origin,
                                            const Core::Vector3& direction, uint32_t groupMask, float& best,
                                            Core::Vector3* normalOut) const
{
    bool hit = false;
    // Summed in 64 bits, since a 32-bit sum could wrap to a small end.
    const uint64_t end = uint64_t(node.firstPrimitive) + node.primitiveCount;
    HM_ASSERT(end <= m_primitiveIndices.size()) << "Leaf names triangles past the primitive list";
    for (uint64_t i = node.firstPrimitive; i < std::min<uint64_t>(end, m_primitiveIndices.size()); ++i)
    {
        const uint32_t triangle = m_primitiveIndices[i];
        if (!TriangleEnabled(triangle, groupMask))
            continue;
        const uint32_t* v = m_triangles[triangle].vertices;
        if (v[0] >= m_positions.size() || v[1] >= m_positions.size() || v[2] >= m_positions.size())
            continue;
        // Moller-Trumbore: a zero determinant gives non-finite values that
        // fail every comparison below, so such triangles are simply missed.
        const Core::Vector3& a = m_positions[v[0]];
        const Core::Vector3 e1 = m_positions[v[1]] - a;
        const Core::Vector3 e2 = m_positions[v[2]] - a;
        const Core::Vector3 p = Core::Vector3Cross(direction, e2);
        const float r = 1.0f / Core::Vector3Dot(e1, p);
        const Core::Vector3 s = origin - a;
        const float u = Core::Vector3Dot(s, p) * r;
        const Core::Vector3 q = Core::Vector3Cross(s, e1);
        const float w = Core::Vector3Dot(direction, q) * r;
        const float t = Core::Vector3Dot(e2, q) * r;
        // The strict comparison lets the first of two equally distant triangles win. The
        // determinant's sign is not tested, so both faces can be hit, and the normal follows the
        // vertex order rather than the ray.
        if (u >= 0.0f && u <= 1.0f && w >= 0.0f && u + w <= 1.0f && t >= 0.0f && t < best)
        {
            best = t;
            hit = true;
            if (normalOut)
                *normalOut = Normalised(Core::Vector3Cross(Normalised(e1), Normalised(e2)));
        }
    }
    return hit;
}

bool BoundingVolumeHierarchy::Intersect(const Core::Vector3& origin, const Core::Vector3& direction,
                                        float* distanceOut, Core::Vector3* normalOut, uint32_t groupMask,
                                        float maxDistance) const
{
    if (m_nodes.empty())
        return false;
    const Core::Vector3 reciprocal(Reciprocal(direction.x), Reciprocal(direction.y), Reciprocal(direction.z));

    uint32_t stack[kStackSize];
    uint32_t stackPos = 0;
    stack[stackPos++] = 0;
    float best = maxDistance;
    bool hit = false;
    while (stackPos > 0)
    {
        const uint32_t index = stack[--stackPos];
        if (index >= m_nodes.size())
            continue;
        const Node& node = m_nodes[index];
        // Tested when popped, because best may have dropped since the push.
        if (!BoxEntered(node, origin, reciprocal, best))
            continue;
        if (node.primitiveCount != 0)
        {
            hit |= LeafIntersect(node, origin, direction, groupMask, best, normalOut);
            continue;
        }
        HM_ASSERT(stackPos < (kStackSize - 2));
        // A full stack stops this branch rather than writing past the array:
        // a tree that deep is missed below this node, not corrupted.
        if (stackPos + 2 > kStackSize)
            continue;
        // The second child is pushed last, so it is visited first.
        stack[stackPos++] = node.firstChild;
        stack[stackPos++] = node.secondChild;
    }
    // An accepted hit is strictly below maxDistance, so this condition holds just when there was
    // one.
    if (best < maxDistance && distanceOut)
        *distanceOut = best;
    return hit;
}

Core::Vector3 BoundingVolumeHierarchy::SampleGroundHeight(float a, float b) const
{
    constexpr float kStartHeight = 100.0f;
    constexpr float kMaxDistance = 10000.0f;
    if (m_nodes.empty())
        return {0.0f, 0.5f, 0.0f};
    const Node& root = m_nodes[0];
    // For a box from -4 to 6, a = 0 gives -5, 0.5 gives 1 and 1 gives 7.
    const float x = (1.0f - a) * (root.boxMin[0] - 1.0f) + a * (root.boxMax[0] + 1.0f);
    const float z = (1.0f - b) * (root.boxMin[2] - 1.0f) + b * (root.boxMax[2] + 1.0f);
    float distance = 0.0f;
    if (!Intersect({x, kStartHeight, z}, {0.0f, -1.0f, 0.0f}, &distance, nullptr, 0xFFFFFFFFu, kMaxDistance))
        return {x, 0.5f, z};
    // Ground at height 3 is met at distance 97 and gives 3; ground at -5 is met at 105 and gives
    // 0.
    return {x, std::max(0.0f, kStartHeight - distance), z};
}

} // namespace Halvenmark::HalvenmarkResource
