// Makes a field's velocities bounce off, or stop inside, an analytic shape.
// Inside the shape but within one cell (diagonal) of its surface a velocity
// that points in is reflected about the surface normal and scaled; deeper
// cells stop; outside nothing changes.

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

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullState { CullMode = NONE; FillMode = SOLID; };

#include "FieldPrimitiveShapes.h"

float3 EmitterPoint(float3 p) { return mul(float4(p, 1.0), WorldInverse).xyz; }

float Signed(float d) { return InvertShape != 0 ? -d : d; }

// The 2D distance at a field position.
float Distance2D(float3 p)
{
    const float3 q = EmitterPoint(p);
    float d = 0.0;
    if (ShapeType == kShapeCircle)
        d = max(Signed(FieldRho(q) - Radius0), abs(q.z) - 0.1);
    else if (ShapeType == kShapeRing)
        d = Signed(FieldDisc(q, FieldRing(q, Radius0, Radius1)));
    else if (ShapeType == kShapeBox)
        d = Signed(FieldBox2(q.xy, Radius0));
    return d;
}

// The 3D distance; the torus takes the emitter's torus distance.
float Distance3D(float3 p)
{
    const float3 q = EmitterPoint(p);
    float d = 0.0;
    if (ShapeType == kShapeCircle)
        d = FieldDisc(q, FieldRho(q) - Radius0);
    else if (ShapeType == kShapeSphere)
        d = length(q) - Radius0;
    else if (ShapeType == kShapeRing)
        d = FieldDisc(q, FieldRing(q, Radius0, Radius1));
    else if (ShapeType == kShapeTorus)
        d = FieldTorus(q, Radius0, Radius1);
    else if (ShapeType == kShapeBox)
        d = FieldBox3(q, Radius0);
    else if (ShapeType == kShapePlane)
        d = abs(q.z) - 0.1;
    else
        return 0.0;
    return Signed(d);
}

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

float4 ApplyPrimitive2DPS(FieldQuadPixel i) : SV_Target
{
    const float2 step = InvGridSize.xy;
    const float3 p = float3(2.0 * i.uvw.x - 1.0, 2.0 * i.uvw.y - 1.0, 0.0);
    const float d = Distance2D(p);
    const float s = length(EmitterPoint(p + float3(2.0 * step, 0.0)) - EmitterPoint(p));
    const float3 hx = float3(1.5 * step.x, 0.0, 0.0), hy = float3(0.0, 1.5 * step.y, 0.0);
    const float3 n = SafeNormal(float3(Distance2D(p + hx) - Distance2D(p - hx), Distance2D(p + hy) - Distance2D(p - hy),
                                       0.0));
    const float4 v = VelocityTarget2D.Load(int3(int2(i.position.xy), 0));
    const float3 result = Collide(float3(v.xy, 0.0), d, s, n);
    return float4(result.xy, v.zw);
}

float4 ApplyPrimitive3DPS(FieldSliceCell i) : SV_Target
{
    const float3 step = InvGridSize;
    const float3 p = 2.0 * i.uvw - 1.0;
    const float d = Distance3D(p);
    const float s = length(EmitterPoint(p + 2.0 * step) - EmitterPoint(p));
    const float3 hx = float3(1.5 * step.x, 0.0, 0.0), hy = float3(0.0, 1.5 * step.y, 0.0),
                 hz = float3(0.0, 0.0, 1.5 * step.z);
    const float3 n = SafeNormal(float3(Distance3D(p + hx) - Distance3D(p - hx), Distance3D(p + hy) - Distance3D(p - hy),
                                       Distance3D(p + hz) - Distance3D(p - hz)));
    const float4 v = VelocityTarget3D.Load(int4(int2(i.position.xy), int(i.uvw.z / InvGridSize.z + 0.5), 0));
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
