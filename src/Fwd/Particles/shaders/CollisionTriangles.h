// The collision database's triangle record (three world-space corners and
// the velocity of the centroid, 48 bytes) and the nearest point of a
// triangle, for the database's builder and the effects that read it.
#ifndef HALVENMARK_COLLISION_TRIANGLES_H
#define HALVENMARK_COLLISION_TRIANGLES_H

struct CollisionTriangle
{
    float3 V0;
    float3 V1;
    float3 V2;
    float3 Velocity;
};

// The point of triangle abc nearest to p: the vertex, edge or face region
// p projects into.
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
    float v = vb * denominator;
    float w = vc * denominator;
    return a + ab * v + ac * w;
}

#endif
