// The octahedral code of a direction: the direction scaled onto the
// octahedron |x| + |y| + |z| = 1, whose upper half (z >= 0) is the inner
// diamond of the square [-1, 1]^2 and whose lower half is folded out into
// the four corners. The sign of 0 is 0, so a direction in the z axis codes
// to the centre from either side; the bordered maps that store these codes
// mirror their neighbours across the seams so that filtering near an edge
// meets the right directions.
#ifndef HALVENMARK_OCTAHEDRAL_DIRECTION_H
#define HALVENMARK_OCTAHEDRAL_DIRECTION_H

float2 OctahedralCode(float3 e)
{
    e /= abs(e.x) + abs(e.y) + abs(e.z);
    if (e.z >= 0.0)
        return e.xy;
    return float2((1.0 - abs(e.y)) * sign(e.x), (1.0 - abs(e.x)) * sign(e.y));
}

// The texel of a code in a map of side `size` without borders.
uint2 OctahedralTexel(float2 code, uint size)
{
    return uint2((code * 0.5 + 0.5) * float(size));
}

// The texture coordinate of a code in a map of side 2S whose central S x S
// block holds the map and whose S/2-wide rim holds the mirrored borders.
float2 OctahedralBorderedUV(float2 code)
{
    return code * 0.25 + 0.5;
}

#endif
