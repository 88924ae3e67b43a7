#include "Core/Math/BoundingBox.h"

#include "Core/Math/Geometry.h"

#include <cmath>

namespace Halvenmark::Core {

namespace {

// The twelve edges as pairs of corner indices: the min-y loop, the max-y
// loop, then the four edges joining them.
constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                               {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// Points within this distance outside a box still count as on it, so that
// hits computed on its faces survive rounding.
constexpr float kFaceTolerance = 0.001f;

bool ContainsGrown(const BoundingBox& box, const Vector3& p, float grow)
{
    return p.x >= box.min.x - grow && p.x <= box.max.x + grow && p.y >= box.min.y - grow &&
           p.y <= box.max.y + grow && p.z >= box.min.z - grow && p.z <= box.max.z + grow;
}

// The three slabs of the box against the ray. A direction component of 0 (or
// one so small that its reciprocal overflows) makes that slab unbounded when
// the origin lies within it and a miss otherwise, instead of the 0 * inf
// that an origin on the slab boundary would produce.
bool SlabTest(const BoundingBox& box, const Vector3& origin, const Vector3& direction, float& tNear,
              float& tFar)
{
    float lower[3], upper[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        const float inv = 1.0f / direction[axis];
        if (!std::isfinite(inv))
        {
            if (origin[axis] < box.min[axis] || origin[axis] > box.max[axis])
                return false;
            lower[axis] = -kFloatMax;
            upper[axis] = kFloatMax;
            continue;
        }
        float t1 = (box.min[axis] - origin[axis]) * inv;
        float t2 = (box.max[axis] - origin[axis]) * inv;
        if (t1 > t2)
        {
            const float swap = t1;
            t1 = t2;
            t2 = swap;
        }
        lower[axis] = t1;
        upper[axis] = t2;
    }

    tNear = Max(lower[0], -kFloatMax);
    tFar = Min(upper[0], kFloatMax);
    if (tNear > tFar)
        return false;
    for (int axis = 1; axis < 3; ++axis)
    {
        if (tFar < 0.0f)
            return false;
        tNear = Max(tNear, lower[axis]);
        tFar = Min(tFar, upper[axis]);
        if (tNear > tFar)
            return false;
    }
    return tFar >= 0.0f;
}

void TransformedCorners(const BoundingBox& box, const Matrix& matrix, Vector3 corners[8])
{
    box.GetCorners(corners);
    for (int i = 0; i < 8; ++i)
        Vector3TransformPoint(corners[i], corners[i], matrix);
}

// n.c + d of each transformed corner, and the index of the corner nearest the
// plane (smallest magnitude, the first on ties).
int PlaneValues(const BoundingBox& box, const Matrix& matrix, const Vector4& plane, Vector3 corners[8],
                float values[8])
{
    TransformedCorners(box, matrix, corners);
    int nearest = 0;
    for (int i = 0; i < 8; ++i)
    {
        values[i] = plane.x * corners[i].x + plane.y * corners[i].y + plane.z * corners[i].z + plane.w;
        if (std::fabs(values[i]) < std::fabs(values[nearest]))
            nearest = i;
    }
    return nearest;
}

// The plane values of the corners, handing out the corner nearest the plane
// and its index where asked.
void PlaneValuesWithNearest(const BoundingBox& box, const Matrix& matrix, const Vector4& plane, float values[8],
                            Vector3* nearestCorner, int* nearestIndex)
{
    Vector3 corners[8];
    const int nearest = PlaneValues(box, matrix, plane, corners, values);
    if (nearestCorner)
        *nearestCorner = corners[nearest];
    if (nearestIndex)
        *nearestIndex = nearest;
}

// Finds a point of 'box' (given by its local corners and its world matrix)
// that lies in 'other', whose inverse world matrix is otherInverse. Corners
// are tried first, then the box's edges against the other's face planes.
bool FindPointInside(const BoundingBox& box, const Matrix& world, const BoundingBox& other,
                     const Matrix& otherInverse, bool edges, Vector3& worldPoint)
{
    Vector3 corners[8];
    TransformedCorners(box, world, corners);
    Vector3 local[8];
    for (int i = 0; i < 8; ++i)
        Vector3TransformPoint(local[i], corners[i], otherInverse);

    if (!edges)
    {
        for (int i = 0; i < 8; ++i)
        {
            if (other.Contains(local[i]))
            {
                worldPoint = corners[i];
                return true;
            }
        }
        return false;
    }

    Vector4 planes[6];
    BoundingBoxPlanes(other, planes);
    for (const auto& edge : kEdges)
    {
        const Vector3& p0 = local[edge[0]];
        const Vector3& p1 = local[edge[1]];
        for (const Vector4& plane : planes)
        {
            float t;
            if (!TryPlaneSegmentParameter(plane, p0, p1, t) || t < 0.0f || t > 1.0f)
                continue;
            const Vector3 hit = p0 + (p1 - p0) * t;
            if (ContainsGrown(other, hit, kFaceTolerance))
            {
                const Vector3& w0 = corners[edge[0]];
                const Vector3& w1 = corners[edge[1]];
                worldPoint = w0 + (w1 - w0) * t;
                return true;
            }
        }
    }
    return false;
}

} // namespace

void BoundingBox::GetCorners(Vector3 corners[kCornerCount]) const
{
    corners[0] = {min.x, min.y, min.z};
    corners[1] = {min.x, min.y, max.z};
    corners[2] = {max.x, min.y, max.z};
    corners[3] = {max.x, min.y, min.z};
    corners[4] = {min.x, max.y, min.z};
    corners[5] = {min.x, max.y, max.z};
    corners[6] = {max.x, max.y, max.z};
    corners[7] = {max.x, max.y, min.z};
}

bool BoundingBox::IntersectRay(const BoundingBox& box, const Vector3& origin, const Vector3& direction,
                               float* entry, float* exit)
{
    float tNear, tFar;
    if (!SlabTest(box, origin, direction, tNear, tFar))
        return false;
    if (box.Contains(origin))
        tNear = 0.0f;
    if (entry)
        *entry = tNear;
    if (exit)
        *exit = tFar;
    return true;
}

namespace {

// One output axis of the transformed box. Each corner's coordinate is
// ((x * a + y * b) + z * c) + t, as Vector3TransformPoint rounds it, with x,
// y and z each one of two values; the six products and four partial sums are
// shared between the corners instead of being recomputed eight times, which
// gives the same bits. The corners are then merged in corner order with
// Min/Max, as AddPoint does, so ties between signed zeros and NaNs come out
// as before. Everything stays in registers: the corners never pass through
// memory.
inline void TransformedAxisRange(const BoundingBox& box, float a, float b, float c, float t, float& lo,
                                 float& hi)
{
    const float x0 = box.min.x * a, x1 = box.max.x * a;
    const float y0 = box.min.y * b, y1 = box.max.y * b;
    const float z0 = box.min.z * c, z1 = box.max.z * c;
    // Partial sums by (x, y) choice, then the corners in the order of
    // GetCorners: 0 (x0 y0 z0), 1 (x0 y0 z1), 2 (x1 y0 z1), 3 (x1 y0 z0),
    // 4 (x0 y1 z0), 5 (x0 y1 z1), 6 (x1 y1 z1), 7 (x1 y1 z0).
    const float s00 = x0 + y0, s10 = x1 + y0, s01 = x0 + y1, s11 = x1 + y1;
    const float corners[8] = {(s00 + z0) + t, (s00 + z1) + t, (s10 + z1) + t, (s10 + z0) + t,
                              (s01 + z0) + t, (s01 + z1) + t, (s11 + z1) + t, (s11 + z0) + t};
    float low = kFloatMax, high = -kFloatMax;
    for (float value : corners)
    {
        low = Min(low, value);
        high = Max(high, value);
    }
    lo = low;
    hi = high;
}

} // namespace

BoundingBox& TransformBoundingBox(BoundingBox& out, const BoundingBox& box, const Matrix& matrix)
{
    if (box.IsEmpty())
    {
        out = box;
        return out;
    }
    const auto& m = matrix.m;
    BoundingBox result;
    TransformedAxisRange(box, m[0][0], m[1][0], m[2][0], m[3][0], result.min.x, result.max.x);
    TransformedAxisRange(box, m[0][1], m[1][1], m[2][1], m[3][1], result.min.y, result.max.y);
    TransformedAxisRange(box, m[0][2], m[1][2], m[2][2], m[3][2], result.min.z, result.max.z);
    out = result;
    return out;
}

namespace {

enum ClipPlanes : unsigned
{
    kClipLeft = 1,
    kClipRight = 2,
    kClipBottom = 4,
    kClipTop = 8,
    kClipNear = 16,
    kClipFar = 32,
    kClipSides = kClipLeft | kClipRight | kClipBottom | kClipTop,
    kClipAll = kClipSides | kClipNear | kClipFar,
};

// The planes of the given set that have every corner of the box outside
// them; a box with none is not wholly outside any one plane.
unsigned PlanesWithAllCornersOutside(const Vector3 (&corners)[8], const Matrix& viewProjection, unsigned planes)
{
    unsigned outside = planes;
    for (const Vector3& corner : corners)
    {
        Vector4 clip;
        Vector4Transform(clip, Vector4(corner, 1.0f), viewProjection);
        if (clip.x > -clip.w)
            outside &= ~kClipLeft;
        if (clip.x < clip.w)
            outside &= ~kClipRight;
        if (clip.y > -clip.w)
            outside &= ~kClipBottom;
        if (clip.y < clip.w)
            outside &= ~kClipTop;
        if (clip.z > 0.0f)
            outside &= ~kClipNear;
        if (clip.z < clip.w)
            outside &= ~kClipFar;
    }
    return outside;
}

} // namespace

bool BoundingBoxInFrustum(const BoundingBox& box, const Matrix& viewProjection)
{
    Vector3 corners[8];
    box.GetCorners(corners);
    return PlanesWithAllCornersOutside(corners, viewProjection, kClipAll) == 0;
}

float BoundingBoxNearestCornerDistance(const BoundingBox& box, const Matrix& matrix)
{
    BoundingBox transformed;
    TransformBoundingBox(transformed, box, matrix);
    if (transformed.Contains(Vector3(0.0f, 0.0f, 0.0f)))
        return 0.0f;
    Vector3 corners[8];
    transformed.GetCorners(corners);
    float nearest = kFloatMax;
    for (const Vector3& corner : corners)
        nearest = Min(corner.Length(), nearest);
    return nearest;
}

bool IntersectRayBoundingBox(const BoundingBox& box, const Vector3& origin, const Vector3& direction,
                             float* nearParameter, float* farParameter)
{
    float tNear = 0.0f, tFar = kFloatMax;
    if (!box.Contains(origin) && !SlabTest(box, origin, direction, tNear, tFar))
        return false;
    if (nearParameter)
        *nearParameter = tNear;
    if (farParameter)
        *farParameter = tFar;
    return true;
}

bool BoundingBoxScreenBound(BoundingBox& out, const BoundingBox& box, const Matrix& viewProjection,
                            float* nearestW)
{
    Vector3 corners[8];
    box.GetCorners(corners);
    BoundingBox bound;
    float minW = kFloatMax;
    for (const Vector3& corner : corners)
    {
        Vector4 clip;
        Vector4Transform(clip, Vector4(corner, 1.0f), viewProjection);
        // A corner behind the eye would flip sides on division; pushing it to
        // a tiny positive w sends it far out on its own side instead.
        if (clip.w < 0.0f)
            clip.w = 1e-5f;
        bound.AddPoint(Vector3(clip.x / clip.w, clip.y / clip.w, clip.z / clip.w));
        minW = Min(clip.w, minW);
    }
    if (nearestW)
        *nearestW = minW;

    // Clamped to the screen: x and y -1..1, depth 0..1.
    const Vector3 screenMin(-1.0f, -1.0f, 0.0f), screenMax(1.0f, 1.0f, 1.0f);
    const bool onScreen = bound.Intersects(BoundingBox(screenMin, screenMax));
    Vector3Maximize(out.min, bound.min, screenMin);
    Vector3Minimize(out.max, bound.max, screenMax);
    return onScreen;
}

bool BoundingBoxesOverlap(const BoundingBox& a, const BoundingBox& b)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        const float u = b.min[axis] - a.max[axis];
        const float v = a.min[axis] - b.max[axis];
        if ((u < 0.0f && v > 0.0f) || (u > 0.0f && v < 0.0f))
            return false;
    }
    return true;
}

Vector4 BoundingBoxSphere(const BoundingBox& box)
{
    const Vector3 centre = (box.min + box.max) * 0.5f;
    return Vector4(centre, (box.max - centre).Length());
}

void BoundingBoxPlanes(const BoundingBox& box, Vector4 planes[6])
{
    static const Vector3 s_normals[6] = {{-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f},
                                         {0.0f, 1.0f, 0.0f},  {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}};
    for (int i = 0; i < 6; ++i)
    {
        // Faces with a negative normal pass through min, the others through max.
        const Vector3& through = (i % 2 == 0) ? box.min : box.max;
        planes[i] = Vector4(s_normals[i], -Vector3Dot(s_normals[i], through));
    }
}

bool IntersectLineBoundingBox(const BoundingBox& box, const Vector3& p0, const Vector3& p1, Vector3* point)
{
    Vector4 planes[6];
    BoundingBoxPlanes(box, planes);
    bool found = false;
    float best = kFloatMax;
    Vector3 bestPoint;
    for (const Vector4& plane : planes)
    {
        float t;
        if (!TryPlaneSegmentParameter(plane, p0, p1, t))
            continue;
        const Vector3 hit = p0 + (p1 - p0) * t;
        if (ContainsGrown(box, hit, kFaceTolerance) && (!found || t < best))
        {
            found = true;
            best = t;
            bestPoint = hit;
        }
    }
    if (found && point)
        *point = bestPoint;
    return found;
}

bool SphereIntersectsBoundingBox(const BoundingBox& box, const Vector3& centre, float radius)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        if (box.min[axis] > centre[axis] + radius || centre[axis] - radius > box.max[axis])
            return false;
    }
    return true;
}

bool SphereIntersectsBoundingBox(const BoundingBox& box, const Vector4& sphere)
{
    return SphereIntersectsBoundingBox(box, sphere.XYZ(), sphere.w);
}

bool BoundingBoxStraddlesPlane(const BoundingBox& box, const Matrix& matrix, const Vector4& plane,
                               Vector3* nearestCorner, int* nearestIndex)
{
    float values[8];
    PlaneValuesWithNearest(box, matrix, plane, values, nearestCorner, nearestIndex);
    for (int i = 1; i < 8; ++i)
    {
        if ((values[i] <= 0.0f) != (values[i - 1] <= 0.0f))
            return true;
    }
    return false;
}

bool BoundingBoxBehindPlane(const BoundingBox& box, const Matrix& matrix, const Vector4& plane,
                            Vector3* nearestCorner, int* nearestIndex)
{
    float values[8];
    PlaneValuesWithNearest(box, matrix, plane, values, nearestCorner, nearestIndex);
    for (float value : values)
    {
        if (value < 0.0f)
            return true;
    }
    return false;
}

bool BoundingBoxTouchPoints(const BoundingBox& a, const Matrix& aWorld, const BoundingBox& b,
                            const Matrix& bWorld, Vector3 points[2], bool found[2])
{
    Matrix aInverse, bInverse;
    aInverse.Invert(aWorld, false);
    bInverse.Invert(bWorld, false);
    found[0] = FindPointInside(a, aWorld, b, bInverse, false, points[0]);
    found[1] = FindPointInside(b, bWorld, a, aInverse, false, points[1]);
    if (!found[0])
        found[0] = FindPointInside(a, aWorld, b, bInverse, true, points[0]);
    if (!found[1])
        found[1] = FindPointInside(b, bWorld, a, aInverse, true, points[1]);
    return found[0] || found[1];
}

bool BoundingBoxDepthRange(const BoundingBox& box, const Matrix& viewProjection, const Matrix& view,
                           float& minDepth, float& maxDepth)
{
    Vector3 corners[8];
    box.GetCorners(corners);
    if (PlanesWithAllCornersOutside(corners, viewProjection, kClipSides) != 0)
        return false;
    for (const Vector3& corner : corners)
    {
        Vector3 viewPoint;
        Vector3TransformPoint(viewPoint, corner, view);
        minDepth = Min(viewPoint.z, minDepth);
        maxDepth = Max(viewPoint.z, maxDepth);
    }
    return true;
}

void BoundingBoxDistanceRange(const BoundingBox& box, const Vector3& point, float& minDistance,
                              float& maxDistance)
{
    Vector3 corners[8];
    box.GetCorners(corners);
    for (const Vector3& corner : corners)
    {
        const float distance = (corner - point).Length();
        minDistance = Min(distance, minDistance);
        maxDistance = Max(distance, maxDistance);
    }
}

int BoundingBoxNearestCorner(const BoundingBox& box, const Vector3& point, Vector3* corner)
{
    Vector3 corners[8];
    box.GetCorners(corners);
    int best = 0;
    for (int i = 1; i < 8; ++i)
    {
        if ((corners[i] - point).LengthSquared() < (corners[best] - point).LengthSquared())
            best = i;
    }
    if (corner)
        *corner = corners[best];
    return best;
}

int BoundingBoxFarthestCorner(const BoundingBox& box, const Vector3& point, Vector3* corner)
{
    Vector3 corners[8];
    box.GetCorners(corners);
    int best = 0;
    for (int i = 1; i < 8; ++i)
    {
        if ((corners[i] - point).LengthSquared() > (corners[best] - point).LengthSquared())
            best = i;
    }
    if (corner)
        *corner = corners[best];
    return best;
}

BoundingBox& TransformBoundingBoxMinMax(BoundingBox& out, const BoundingBox& box, const Matrix& matrix)
{
    Vector3TransformPoint(out.min, box.min, matrix);
    Vector3TransformPoint(out.max, box.max, matrix);
    return out;
}

} // namespace Halvenmark::Core
