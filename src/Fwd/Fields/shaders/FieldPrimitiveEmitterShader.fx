// Paints an analytic shape into a field's colour grid, soft-edged by its
// distance, or writes the shape's signed distance into a level-set grid.
// Every cell's field position p (-1..1) is carried into emitter space by
// WorldInverse (field transform x inverse(emitter world)).

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float Amount : AMOUNT;
float Radius0 : RADIUS0;
float Radius1 : RADIUS1;
float Hardness : HARDNESS;
float Angle0 : ANGLE0;
float FanBladeWidth : FANBLADEWIDTH;
float ColourRampAngleScale : COLOURRAMPANGLESCALE;
int ShapeType : SHAPETYPE;
float4 PrimitiveColour : PRIMITIVECOLOUR;
float CurrentTime : CURRENTTIME;
int UseColourRamp : USECOLOURRAMP;
float3 InvGridSize : INVGRIDSIZE;

Texture2D<float4> ColourRampTexture : COLOURRAMPTEXTURE;

SamplerState RampWrapSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Wrap;
    AddressV = Clamp;
};

SamplerState RampClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

// "Linear" until the node binds the mode's entry of the field-blend table.
BlendState CurrentBlendState
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};

BlendState MinBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = MIN;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = MIN;
};

DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullState { CullMode = NONE; FillMode = SOLID; };

#include "FieldPrimitiveShapes.h"

static const float kPi = 3.142;
static const float kTwoPi = 6.28;

float3 EmitterPoint(float3 p) { return mul(float4(p, 1.0), WorldInverse).xyz; }

float3 FieldPoint2D(float2 uv) { return float3(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 0.0); }
float3 FieldPoint3D(float3 uvw) { return float3(2.0 * uvw.x - 1.0, 2.0 * uvw.y - 1.0, 2.0 * uvw.z - 1.0); }

float BladeMask(float3 q)
{
    const float theta = atan2(q.y, q.x);
    return frac((theta + kPi) * Angle0) < FanBladeWidth ? 1.0 : 0.0;
}

// Coverage from the distance: circles, spheres, rings and fans reach full
// cover at their boundary, the others only 1 / H inside it.
float Coverage(float d, float3 q)
{
    const int shape = ShapeType;
    if (shape == kShapeGradient)
        return 1.0;
    float c = (shape <= kShapeRing || shape == kShapeFan) ? saturate(1.0 - d * Hardness) : saturate(-d * Hardness);
    if (shape == kShapeFan)
        c *= BladeMask(q);
    if (shape < 0 || shape > kShapeGradient)
        c = 0.0;
    return c;
}

float4 ShapeColour2D(float3 q)
{
    if (UseColourRamp == 0)
        return PrimitiveColour;
    const float theta = atan2(q.y, q.x);
    const float u = (theta / kTwoPi + 0.5) * ColourRampAngleScale;
    return ColourRampTexture.SampleLevel(RampWrapSampler, float2(u, 0.5), 0.0);
}

float4 ShapeColour3D(float3 q, float c)
{
    if (UseColourRamp == 0)
        return PrimitiveColour;
    float u = c;
    if (ShapeType == kShapePlane)
        u = saturate(abs(q.y) / Radius1);
    else if (ShapeType == kShapeGradient)
        u = saturate(0.5 * q.y + 0.5);
    return ColourRampTexture.SampleLevel(RampClampSampler, float2(u, 0.5), 0.0);
}

float4 EmitPrimitive2DPS(FieldQuadPixel i) : SV_Target
{
    const float3 q = EmitterPoint(FieldPoint2D(i.uvw.xy));
    const float d = FieldShapeDistance2D(ShapeType, q, Radius0, Radius1);
    const float c = Coverage(d, q);
    const float4 colour = ShapeColour2D(q);
    return float4(colour.rgb, colour.a * c * Amount);
}

float4 EmitPrimitive3DPS(FieldSliceCell i) : SV_Target
{
    const float3 q = EmitterPoint(FieldPoint3D(i.uvw));
    const float d = FieldShapeDistance3D(ShapeType, q, Radius0, Radius1);
    const float c = Coverage(d, q);
    const float4 colour = ShapeColour3D(q, c);
    return float4(colour.rgb, colour.a * c * Amount);
}

float LevelSet2D(float3 q)
{
    if (ShapeType == kShapeGradient)
        return q.y;
    return FieldShapeDistance2D(ShapeType, q, Radius0, Radius1);
}

float LevelSet3D(float3 q)
{
    if (ShapeType == kShapeGradient)
        return q.y;
    if (ShapeType == kShapeFan)
        return 0.0;
    return FieldShapeDistance3D(ShapeType, q, Radius0, Radius1);
}

float4 EmitPrimitiveLevelSet2DPS(FieldQuadPixel i) : SV_Target
{
    const float d = LevelSet2D(EmitterPoint(FieldPoint2D(i.uvw.xy)));
    return float4(d, d, d, d);
}

float4 EmitPrimitiveLevelSet3DPS(FieldSliceCell i) : SV_Target
{
    const float d = LevelSet3D(EmitterPoint(FieldPoint3D(i.uvw)));
    return float4(d, d, d, d);
}

#define QUAD_PASS(ps, blend)                                                                                   \
    pass P0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, FieldQuadVS()));                                                 \
        SetGeometryShader(NULL);                                                                               \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                  \
        SetDepthStencilState(NoDepthState, 0);                                                                 \
        SetRasterizerState(NoCullState);                                                                       \
    }

#define SLICE_PASS(ps, blend)                                                                                  \
    pass P0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, FieldSliceVS()));                                                \
        SetGeometryShader(CompileShader(gs_5_0, FieldSliceGS()));                                              \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                  \
        SetDepthStencilState(NoDepthState, 0);                                                                 \
        SetRasterizerState(NoCullState);                                                                       \
    }

technique11 EmitPrimitive2D { QUAD_PASS(EmitPrimitive2DPS, CurrentBlendState) }
technique11 EmitPrimitive3D { SLICE_PASS(EmitPrimitive3DPS, CurrentBlendState) }
technique11 EmitPrimitiveLevelSet2D { QUAD_PASS(EmitPrimitiveLevelSet2DPS, MinBlend) }
technique11 EmitPrimitiveLevelSet3D { SLICE_PASS(EmitPrimitiveLevelSet3DPS, MinBlend) }
