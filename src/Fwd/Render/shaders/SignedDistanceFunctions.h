// Signed distances to simple solids centred on the origin: negative inside,
// zero on the surface. Exact except for the cone and the prisms, which are
// bounds (never larger than the true distance), fine for sphere tracing.
#ifndef HALVENMARK_SIGNED_DISTANCE_FUNCTIONS_H
#define HALVENMARK_SIGNED_DISTANCE_FUNCTIONS_H

float sdSphere(float3 p, float radius)
{
    return length(p) - radius;
}

// halfSize: half the box's extent on each axis.
float sdBox(float3 p, float3 halfSize)
{
    float3 q = abs(p) - halfSize;
    return length(max(q, 0.0)) + min(max(q.x, max(q.y, q.z)), 0.0);
}

// radii.x: ring radius in the xz plane, radii.y: tube radius.
float sdTorus(float3 p, float2 radii)
{
    float2 q = float2(length(p.xz) - radii.x, p.y);
    return length(q) - radii.y;
}

// Infinite along y; c.xy: the axis's position in xz, c.z: the radius.
float sdCylinder(float3 p, float3 c)
{
    return length(p.xz - c.xy) - c.z;
}

// Infinite, apex at the origin, opening along z; c: (cos, sin) of the
// half-angle.
float sdCone(float3 p, float2 c)
{
    float q = length(p.xy);
    return dot(c, float2(q, -p.z));
}

// plane.xyz: unit normal, plane.w: offset along it.
float sdPlane(float3 p, float4 plane)
{
    return dot(p, plane.xyz) + plane.w;
}

// h.x: inner radius of the hexagon in xy, h.y: half the length along z.
float sdHexPrism(float3 p, float2 h)
{
    float3 q = abs(p);
    return max(q.z - h.y, max(q.x * 0.866025 + q.y * 0.5, q.y) - h.x);
}

// h.x: size of the triangle in xy, h.y: half the length along z.
float sdTriPrism(float3 p, float2 h)
{
    float3 q = abs(p);
    return max(q.z - h.y, max(q.x * 0.866025 + p.y * 0.5, -p.y) - h.x * 0.5);
}

#endif
