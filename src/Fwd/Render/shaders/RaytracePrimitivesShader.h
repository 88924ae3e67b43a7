// Rays against simple primitives, closest points and the triangle-box
// overlap test. Rays are origin + t * direction; the direction need not be
// unit length unless a function says so, and every t is in units of it.
// A miss answers false and leaves the out values at harmless defaults.
#ifndef HALVENMARK_RAYTRACE_PRIMITIVES_SHADER_H
#define HALVENMARK_RAYTRACE_PRIMITIVES_SHADER_H

// A ray that runs parallel to a surface within this cosine counts as a miss,
// so no caller divides by a vanishing denominator.
static const float kRayParallelEpsilon = 1e-8;

// plane.xyz: normal, plane.w: offset, the plane being dot(p, n) + w = 0.
// Hits in front of the origin only (t >= 0), from either side.
bool RayPlaneIntersect(float3 origin, float3 direction, float4 plane, out float t)
{
    float denominator = dot(direction, plane.xyz);
    t = 0.0;
    if (abs(denominator) < kRayParallelEpsilon)
        return false;
    t = -(dot(origin, plane.xyz) + plane.w) / denominator;
    return t >= 0.0;
}

// Slab test. tNear and tFar bound the part of the line inside the box; the
// ray hits when that part reaches t >= 0 (tNear is negative when the origin
// is inside). Axis-parallel rays work through the infinities of the
// division, except one lying exactly in a slab's plane (0 x infinity),
// which the comparisons then treat as the device treats NaN.
bool RayBoxIntersect(float3 origin, float3 direction, float3 boxMin, float3 boxMax, out float tNear, out float tFar)
{
    float3 inverse = 1.0 / direction;
    float3 t0 = (boxMin - origin) * inverse;
    float3 t1 = (boxMax - origin) * inverse;
    float3 smaller = min(t0, t1);
    float3 larger = max(t0, t1);
    tNear = max(max(smaller.x, smaller.y), smaller.z);
    tFar = min(min(larger.x, larger.y), larger.z);
    return tNear <= tFar && tFar >= 0.0;
}

// The nearest t >= 0 at which the ray meets the sphere; from inside, the
// exit point.
bool RaySphereIntersect(float3 origin, float3 direction, float3 centre, float radius, out float t)
{
    float3 offset = origin - centre;
    float a = dot(direction, direction);
    float b = dot(offset, direction);
    float c = dot(offset, offset) - radius * radius;
    float discriminant = b * b - a * c;
    t = 0.0;
    if (discriminant < 0.0 || a <= 0.0)
        return false;
    float root = sqrt(discriminant);
    float tEnter = (-b - root) / a;
    float tExit = (-b + root) / a;
    t = tEnter >= 0.0 ? tEnter : tExit;
    return t >= 0.0;
}

// Two-sided ray-triangle test. barycentrics: weights of v1 and v2, so the
// hit point is v0 + (v1 - v0) * barycentrics.x + (v2 - v0) * barycentrics.y.
bool RayTriangleIntersect(float3 origin, float3 direction, float3 v0, float3 v1, float3 v2, out float t,
                          out float2 barycentrics)
{
    float3 edge1 = v1 - v0;
    float3 edge2 = v2 - v0;
    float3 p = cross(direction, edge2);
    float determinant = dot(edge1, p);
    t = 0.0;
    barycentrics = float2(0.0, 0.0);
    if (abs(determinant) < kRayParallelEpsilon)
        return false;
    float inverse = 1.0 / determinant;
    float3 s = origin - v0;
    float u = dot(s, p) * inverse;
    float3 q = cross(s, edge1);
    float v = dot(direction, q) * inverse;
    if (u < 0.0 || v < 0.0 || u + v > 1.0)
        return false;
    t = dot(edge2, q) * inverse;
    barycentrics = float2(u, v);
    return t >= 0.0;
}

float3 ClosestPointOnSegment(float3 p, float3 a, float3 b)
{
    float3 ab = b - a;
    float lengthSquared = dot(ab, ab);
    float s = lengthSquared > 0.0 ? saturate(dot(p - a, ab) / lengthSquared) : 0.0;
    return a + ab * s;
}

float3 ClosestPointOnBox(float3 p, float3 boxMin, float3 boxMax)
{
    return clamp(p, boxMin, boxMax);
}

// The point of segment ab nearest to the ray's line: the representative
// point of a tube light along the reflected view ray.
float3 ClosestPointOnSegmentToRay(float3 a, float3 b, float3 origin, float3 direction)
{
    float3 ab = b - a;
    float3 d = normalize(direction);
    float3 w = a - origin;
    float abAlongD = dot(ab, d);
    float denominator = dot(ab, ab) - abAlongD * abAlongD;
    // Parallel: every point is as near as any other; take the middle.
    if (denominator <= 1e-12)
        return a + ab * 0.5;
    float s = (dot(w, d) * abAlongD - dot(w, ab)) / denominator;
    return a + ab * saturate(s);
}

// Region test over the triangle's vertices, edges and face; exact for
// degenerate triangles too (they fall to an edge or a vertex).
float3 ClosestPointOnTriangle(float3 p, float3 a, float3 b, float3 c)
{
    float3 ab = b - a;
    float3 ac = c - a;
    float3 ap = p - a;
    float d1 = dot(ab, ap);
    float d2 = dot(ac, ap);
    if (d1 <= 0.0 && d2 <= 0.0)
        return a;
    float3 bp = p - b;
    float d3 = dot(ab, bp);
    float d4 = dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3)
        return b;
    float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0)
        return a + ab * (d1 / (d1 - d3));
    float3 cp = p - c;
    float d5 = dot(ab, cp);
    float d6 = dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6)
        return c;
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0)
        return a + ac * (d2 / (d2 - d6));
    float va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    float denominator = 1.0 / (va + vb + vc);
    return a + ab * (vb * denominator) + ac * (vc * denominator);
}

float PointTriangleDistanceSquared(float3 p, float3 a, float3 b, float3 c)
{
    float3 offset = p - ClosestPointOnTriangle(p, a, b, c);
    return dot(offset, offset);
}

float PointTriangleDistance(float3 p, float3 a, float3 b, float3 c)
{
    return sqrt(PointTriangleDistanceSquared(p, a, b, c));
}

// Separating-axis helpers of the overlap test: the triangle (already moved
// to the box's centre) projected on axis, against the box's radius on it.
bool SeparatedOnAxis(float3 axis, float3 v0, float3 v1, float3 v2, float3 halfSize)
{
    float p0 = dot(v0, axis);
    float p1 = dot(v1, axis);
    float p2 = dot(v2, axis);
    float radius = dot(halfSize, abs(axis));
    return min(p0, min(p1, p2)) > radius || max(p0, max(p1, p2)) < -radius;
}

// Whether the triangle and the axis-aligned box (centre, half extents)
// share a point: the thirteen axes of the separating-axis theorem. Touching
// counts as overlapping.
bool TriangleBoxOverlap(float3 boxCentre, float3 halfSize, float3 a, float3 b, float3 c)
{
    float3 v0 = a - boxCentre;
    float3 v1 = b - boxCentre;
    float3 v2 = c - boxCentre;
    float3 e0 = v1 - v0;
    float3 e1 = v2 - v1;
    float3 e2 = v0 - v2;

    // The box's faces.
    if (max(v0.x, max(v1.x, v2.x)) < -halfSize.x || min(v0.x, min(v1.x, v2.x)) > halfSize.x)
        return false;
    if (max(v0.y, max(v1.y, v2.y)) < -halfSize.y || min(v0.y, min(v1.y, v2.y)) > halfSize.y)
        return false;
    if (max(v0.z, max(v1.z, v2.z)) < -halfSize.z || min(v0.z, min(v1.z, v2.z)) > halfSize.z)
        return false;

    // The triangle's plane.
    if (SeparatedOnAxis(cross(e0, e1), v0, v1, v2, halfSize))
        return false;

    // The nine products of a box axis with a triangle edge.
    float3 edges[3] = {e0, e1, e2};
    float3 axes[3] = {float3(1.0, 0.0, 0.0), float3(0.0, 1.0, 0.0), float3(0.0, 0.0, 1.0)};
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            if (SeparatedOnAxis(cross(axes[j], edges[i]), v0, v1, v2, halfSize))
                return false;
        }
    }
    return true;
}

#endif
