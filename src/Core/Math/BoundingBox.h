#pragma once

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"

#include <cstddef>
#include <type_traits>

namespace Halvenmark::Core {

// Axis-aligned box: min then max. The empty box has min at +kFloatMax and max
// at -kFloatMax on every axis, so merging anything into it gives that thing.
//
// Corner order, used by everything that walks the corners:
//   0 (min.x, min.y, min.z)  1 (min.x, min.y, max.z)
//   2 (max.x, min.y, max.z)  3 (max.x, min.y, min.z)
//   4 (min.x, max.y, min.z)  5 (min.x, max.y, max.z)
//   6 (max.x, max.y, max.z)  7 (max.x, max.y, min.z)
struct BoundingBox
{
    Vector3 min{kFloatMax, kFloatMax, kFloatMax};
    Vector3 max{-kFloatMax, -kFloatMax, -kFloatMax};

    // The empty box.
    BoundingBox() = default;
    // Corners copied as given, with no ordering or emptiness check.
    BoundingBox(const Vector3& min_, const Vector3& max_) : min(min_), max(max_) {}

    static constexpr int kCornerCount = 8;

    void SetEmpty() { *this = BoundingBox(); }

    // Empty when any min component is +kFloatMax or any max component is
    // -kFloatMax (exact comparison).
    bool IsEmpty() const
    {
        return min.x == kFloatMax || min.y == kFloatMax || min.z == kFloatMax ||
               max.x == -kFloatMax || max.y == -kFloatMax || max.z == -kFloatMax;
    }

    void GetCorners(Vector3 corners[kCornerCount]) const;

    void AddPoint(const Vector3& point)
    {
        Vector3Minimize(min, min, point);
        Vector3Maximize(max, max, point);
    }

    // Boundaries count as inside.
    bool Contains(const Vector3& p) const
    {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
    }

    // Touching boxes intersect.
    bool Intersects(const BoundingBox& other) const
    {
        return !(min.x > other.max.x || other.min.x > max.x || min.y > other.max.y || other.min.y > max.y ||
                 min.z > other.max.z || other.min.z > max.z);
    }

    // Ray entry and exit distances: from inside the box the entry is 0; a
    // miss or a box behind the origin gives false.
    static bool IntersectRay(const BoundingBox& box, const Vector3& origin, const Vector3& direction,
                             float* entry, float* exit);
};

static_assert(sizeof(BoundingBox) == 24 && offsetof(BoundingBox, max) == 12);
static_assert(std::is_trivially_copyable_v<BoundingBox> && std::is_standard_layout_v<BoundingBox>);

// out = the box spanning a and b; out may be a or b.
inline BoundingBox& BoundingBoxUnion(BoundingBox& out, const BoundingBox& a, const BoundingBox& b)
{
    Vector3Minimize(out.min, a.min, b.min);
    Vector3Maximize(out.max, a.max, b.max);
    return out;
}

// The box of the eight transformed corners; an empty box is copied unchanged.
// out may be box.
BoundingBox& TransformBoundingBox(BoundingBox& out, const BoundingBox& box, const Matrix& matrix);

// False only when all eight corners lie outside one and the same clip plane
// of the view-projection; a corner exactly on a plane counts as outside.
bool BoundingBoxInFrustum(const BoundingBox& box, const Matrix& viewProjection);

// Distance from the origin to the nearest corner of the transformed box; 0
// when the transformed box contains the origin.
float BoundingBoxNearestCornerDistance(const BoundingBox& box, const Matrix& matrix);

// Slab test. From inside the box near = 0 and far = kFloatMax. A direction
// component of 0 leaves that slab unbounded when the origin lies within it
// and misses otherwise.
bool IntersectRayBoundingBox(const BoundingBox& box, const Vector3& origin, const Vector3& direction,
                             float* nearParameter = nullptr, float* farParameter = nullptr);

// --- Further queries on boxes --------------------------------------------

// Projects the corners by a view-projection (w below 0 taken as 1e-5) and
// clamps the bound of x, y to -1..1 and z to 0..1. Writes the smallest w when
// asked. Returns false when the projected bound lies wholly off the screen.
bool BoundingBoxScreenBound(BoundingBox& out, const BoundingBox& box, const Matrix& viewProjection,
                            float* nearestW = nullptr);

// Per axis with u = b.min - a.max and v = a.min - b.max, the boxes are apart
// when one of u, v is negative and the other positive.
bool BoundingBoxesOverlap(const BoundingBox& a, const BoundingBox& b);

// (centre, radius) of the sphere through the corners.
Vector4 BoundingBoxSphere(const BoundingBox& box);

// The six face planes (normals -x, +x, -y, +y, -z, +z) in the form n.p + d = 0.
void BoundingBoxPlanes(const BoundingBox& box, Vector4 planes[6]);

// The line through p0 and p1 (not limited to the segment) against the faces
// of the box grown by 0.001; writes the hit with the smallest parameter.
bool IntersectLineBoundingBox(const BoundingBox& box, const Vector3& p0, const Vector3& p1,
                              Vector3* point = nullptr);

bool SphereIntersectsBoundingBox(const BoundingBox& box, const Vector3& centre, float radius);
bool SphereIntersectsBoundingBox(const BoundingBox& box, const Vector4& sphere);

// The transformed corners against a plane: writes the corner nearest to it
// (smallest |n.c + d|, the first on ties) and its index, and returns whether
// the corners lie on both sides (a value <= 0 counts as behind).
bool BoundingBoxStraddlesPlane(const BoundingBox& box, const Matrix& matrix, const Vector4& plane,
                               Vector3* nearestCorner = nullptr, int* nearestIndex = nullptr);
// As above, returning whether any corner lies behind the plane (n.c + d < 0).
bool BoundingBoxBehindPlane(const BoundingBox& box, const Matrix& matrix, const Vector4& plane,
                            Vector3* nearestCorner = nullptr, int* nearestIndex = nullptr);

// Where two transformed boxes touch. points[0] is a point of box a inside box
// b and points[1] one of b inside a (in world space); found[i] tells which
// were found. Corners are tried first, then the edges of each box against the
// faces of the other. Returns whether any point was found.
bool BoundingBoxTouchPoints(const BoundingBox& a, const Matrix& aWorld, const BoundingBox& b,
                            const Matrix& bWorld, Vector3 points[2], bool found[2]);

// Extends minDepth and maxDepth by the view-space depths of the corners when
// the box is not outside the four side planes; returns whether it did.
bool BoundingBoxDepthRange(const BoundingBox& box, const Matrix& viewProjection, const Matrix& view,
                           float& minDepth, float& maxDepth);

// Extends minDistance and maxDistance by the distances from point to the corners.
void BoundingBoxDistanceRange(const BoundingBox& box, const Vector3& point, float& minDistance,
                              float& maxDistance);

// Index of the corner with the smallest (largest) squared distance to the
// point; the first in corner order wins ties.
int BoundingBoxNearestCorner(const BoundingBox& box, const Vector3& point, Vector3* corner = nullptr);
int BoundingBoxFarthestCorner(const BoundingBox& box, const Vector3& point, Vector3* corner = nullptr);

// Both extremes transformed as points, without re-boxing.
BoundingBox& TransformBoundingBoxMinMax(BoundingBox& out, const BoundingBox& box, const Matrix& matrix);

} // namespace Halvenmark::Core
