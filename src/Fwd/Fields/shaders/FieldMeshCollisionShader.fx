// Makes a field's velocities bounce off, or stop inside, an object given as
// a signed distance volume (negative inside) over the node's box. Inside
// the surface but no deeper than one diagonal cell step a velocity that
// points in is reflected about the surface normal and scaled; deeper cells
// stop; outside nothing changes.

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float CollisionVelocity : COLLISIONVELOCITY;
float Radius0 : RADIUS0;
float Radius1 : RADIUS1;
float Hardness : HARDNESS;
float Angle0 : ANGLE0;
float FanBladeWidth : FANBLADEWIDTH;
int ShapeType : SHAPETYPE;
int InvertShape : INVERTSHAPE;
float3 InvGridSize : INVGRIDSIZE;

Texture2D<float4> VelocityTarget2D : VELOCITYTARGET2D;
Texture3D<float4> VelocityTarget3D : VELOCITYTARGET3D;
Texture3D<float> SDFVoxelTexture : SDFVOXELBUFFER;

SamplerState DistanceSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullState { CullMode = NONE; FillMode = SOLID; };

#include "FieldPrimitiveShapes.h"

float Distance(float3 unit) { return SDFVoxelTexture.SampleLevel(DistanceSampler, unit, 0.0); }

// A zero gradient (the middle of a shape thinner than a cell) gives no
// normal, and the velocity is kept.
float3 SafeNormal(float3 g)
{
    const float len2 = dot(g, g);
    return len2 > 1e-20 ? g * rsqrt(len2) : float3(0.0, 0.0, 0.0);
}

float3 Collide(float3 v, float d, float s, float3 n)
{
    if (d > 0.0)
        return v;
    if (d < -s)
        return float3(0.0, 0.0, 0.0);
    const float vn = dot(v, n);
    return vn < 0.0 ? (v - 2.0 * vn * n) * CollisionVelocity : v;
}

// A 2D cell reads the volume's middle slice with the first row at the top
// of the box; the gradient is taken along the field's own rows and columns,
// so that the normal is in the axes its velocities are.
float Distance2D(float2 uv) { return Distance(float3(uv.x, 1.0 - uv.y, 0.5)); }

float4 ApplyPrimitive2DPS(FieldQuadPixel i) : SV_Target
{
    const float2 uv = i.uvw.xy;
    const float d = Distance2D(uv);
    const float s = length(2.0 * InvGridSize);
    const float2 hx = float2(0.75 * InvGridSize.x, 0.0), hy = float2(0.0, 0.75 * InvGridSize.y);
    const float3 n = SafeNormal(float3(Distance2D(uv + hx) - Distance2D(uv - hx),
                                       Distance2D(uv + hy) - Distance2D(uv - hy), 0.0));
    const float4 v = VelocityTarget2D.Load(int3(int2(i.position.xy), 0));
    const float3 result = Collide(float3(v.xy, 0.0), d, s, n);
    return float4(result.xy, v.zw);
}

float4 ApplyPrimitive3DPS(FieldSliceCell i) : SV_Target
{
    const float slice = floor(i.uvw.z / InvGridSize.z + 0.5);
    const float3 unit = float3(i.uvw.xy, (slice + 0.5) * InvGridSize.z);
    const float d = Distance(unit);
    const float s = length(2.0 * InvGridSize);
    // Field steps of 1.5 cells are 0.75 cells in the volume's unit cube.
    const float3 h = 0.75 * InvGridSize;
    const float3 hx = float3(h.x, 0.0, 0.0), hy = float3(0.0, h.y, 0.0), hz = float3(0.0, 0.0, h.z);
    const float3 n = SafeNormal(float3(Distance(unit + hx) - Distance(unit - hx), Distance(unit + hy) - Distance(unit - hy),
                                       Distance(unit + hz) - Distance(unit - hz)));
    const float4 v = VelocityTarget3D.Load(int4(int2(i.position.xy), int(slice), 0));
    return float4(Collide(v.xyz, d, s, n), v.w);
}

technique11 ApplyPrimitive2D
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FieldQuadVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ApplyPrimitive2DPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(NoCullState);
    }
}

technique11 ApplyPrimitive3D
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FieldSliceVS()));
        SetGeometryShader(CompileShader(gs_5_0, FieldSliceGS()));
        SetPixelShader(CompileShader(ps_5_0, ApplyPrimitive3DPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(NoCullState);
    }
}
