// What the distance, noise and attribute shading effects share: the
// spherical falloff around a placing node and the five ways a node's colour
// c enters a particle's shading colour s.
//
// Falloff of a distance d between the inner radius r0 and the outer r1 with
// the power p: 1 up to r0, 0 from r1 on, between them (1 - t)^p with
// t = (d - r0) / (r1 - r0); an outer radius at or inside the inner one
// makes a hard edge at the inner radius.
//
// With the node's amount a and the particle's weight w (its falloff, and
// for the noise and attribute nodes their value), f = a x w and
//   0 multiply:    s x lerp(1, c, f)
//   1 add:         s.rgb + c.rgb x f, alpha s.a
//   2 subtract:    max(s.rgb - c.rgb x f, 0), alpha s.a
//   3 blend:       lerp(s, c, f)
//   4 scale alpha: s.rgb, alpha s.a x lerp(1, c.a x w, a)
// Any other mode leaves the colour as it is.
#ifndef HALVENMARK_PARTICLE_SHADING_BLEND_H
#define HALVENMARK_PARTICLE_SHADING_BLEND_H

float ShadingFalloff(float d, float innerRadius, float outerRadius, float power)
{
    if (d <= innerRadius)
        return 1.0;
    if (d >= outerRadius)
        return 0.0;
    const float t = (d - innerRadius) / (outerRadius - innerRadius);
    return pow(1.0 - t, max(power, 0.0));
}

float4 BlendShadingColour(float4 s, float4 c, float weight, float amount, uint mode)
{
    const float f = amount * weight;
    if (mode == 0)
        return s * lerp(float4(1.0, 1.0, 1.0, 1.0), c, f);
    if (mode == 1)
        return float4(s.rgb + c.rgb * f, s.a);
    if (mode == 2)
        return float4(max(s.rgb - c.rgb * f, 0.0), s.a);
    if (mode == 3)
        return lerp(s, c, f);
    if (mode == 4)
        return float4(s.rgb, s.a * lerp(1.0, c.a * weight, amount));
    return s;
}

// Whether the particle's emitter is one the node shades.
bool ShadesEmitter(uint materialIndex, uint mask)
{
    return ((mask >> ((materialIndex & PARTICLE_MATERIAL_MASK) & 31)) & 1) != 0;
}

#endif
