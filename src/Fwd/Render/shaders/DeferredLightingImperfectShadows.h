// Imperfect shadow maps: small depth maps splatted from the surface points of
// a point cache instead of rasterised from the scene's triangles, one atlas
// slice a map. Every map sees the whole sphere of directions around its
// centre, folded onto the square by the octahedral map (the upper half of
// the sphere, +z of the map's frame, fills the inner diamond). A texel holds
// the nearest distance, over the light's reach, of the points whose
// direction falls in it; the atlas starts at the bits of 1.0 (nothing
// within reach), and since non-negative floats order as their bits do, an
// atomic minimum on the integers keeps the nearest point whatever the order
// of the splats. Points cover one texel each, so the lookup takes the
// nearest of the 3 x 3 texels around the receiver's to close the gaps
// between them.
#ifndef HALVENMARK_DEFERRED_LIGHTING_IMPERFECT_SHADOWS_H
#define HALVENMARK_DEFERRED_LIGHTING_IMPERFECT_SHADOWS_H

// A receiver this much (as a fraction of the reach) behind the nearest
// point of its texels still counts as lit: its own surface's points lie
// there.
#define IMPERFECT_SHADOW_DEPTH_BIAS 0.01
// Receivers are moved this far along their normal before the lookup.
#define IMPERFECT_SHADOW_NORMAL_OFFSET 0.02
// The bits of 1.0, the value the atlas is cleared to.
#define IMPERFECT_SHADOW_CLEAR 0x3F800000u

// The point cache's 16-byte record: 16-bit grid coordinates of the cube
// [-1, 1]^3, the material index, colour and normal.
struct ImperfectShadowPoint
{
    uint2 m_position;
    uint m_colour;
    uint m_normal;
};

// Map coordinates (0..1 both ways) of a unit direction.
float2 ImperfectOctahedral(float3 d)
{
    d /= abs(d.x) + abs(d.y) + abs(d.z);
    float2 e = d.xy;
    if (d.z < 0.0)
        e = (1.0 - abs(d.yx)) * float2(d.x >= 0.0 ? 1.0 : -1.0, d.y >= 0.0 ? 1.0 : -1.0);
    return e * 0.5 + 0.5;
}

int2 ImperfectTexel(float3 d, uint size)
{
    return int2(min(uint2(ImperfectOctahedral(d) * float(size)), uint2(size - 1, size - 1)));
}

float3 ImperfectPointWorld(ImperfectShadowPoint p, float4x4 gridToWorld)
{
    float3 q = float3(p.m_position.x & 0xFFFF, p.m_position.x >> 16, p.m_position.y & 0xFFFF);
    return mul(float4(q / 65535.0 * 2.0 - 1.0, 1.0), gridToWorld).xyz;
}

// Where a shadow map's frame puts a world position: its rows, for a row
// vector (the frame's origin and axes folded into a 4 x 4 transform).
struct ImperfectShadowFrame
{
    float4 m_row0;
    float4 m_row1;
    float4 m_row2;
    float4 m_row3;
};

float3 ImperfectToFrame(ImperfectShadowFrame f, float3 p)
{
    return (p.x * f.m_row0 + p.y * f.m_row1 + p.z * f.m_row2 + f.m_row3).xyz;
}

#endif
