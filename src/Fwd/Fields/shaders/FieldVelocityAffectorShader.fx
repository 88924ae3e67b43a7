// Adds velocities to a field's velocity grid inside a falloff around the
// affector: along its z axis with a random spread, away from its centre or
// towards it. Additive; the colour field is not touched.

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float AffectorRadius : AFFECTORRADIUS;
float AffectorInnerRadius : AFFECTORINNERRADIUS;
float VelocitySpread : VELOCITYSPREAD;
float VelocityScale : VELOCITYSCALE;
float Randomness : RANDOMNESS;
float TimeDelta : TIMEDELTA;
uint VelocityMode : VELOCITYMODE;
uint AffectorFalloffShape : AFFECTORFALLOFFSHAPE;
float3 InvGridSize : INVGRIDSIZE;

Texture3D<float4> LevelSet3DTexture : LEVELSET3DTEXTURE;

SamplerState VelocityLevelSetSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

BlendState VelocityAddBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState VelocityNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState VelocityNoCull { CullMode = NONE; FillMode = SOLID; };

#include "FieldPrimitiveShapes.h"
#include "FieldVelocityCommon.h"

// The velocity a cell gains at affector-space position q with falloff F.
float3 AffectorVelocity(float3 q, float falloff, int index)
{
    float3 direction;
    if (VelocityMode == 1 || VelocityMode == 2)
    {
        direction = VelocityRadial(q, VelocityMode == 2);
    }
    else
    {
        const float a = (float(VelocityHash(13 * index + 1337)) * kVelocityHashScale30 - 1.0) * VelocitySpread;
        const float b = (float(VelocityHash(7 * index + 19)) * kVelocityHashScale30 - 1.0) * VelocitySpread;
        direction = float3(sin(b) * cos(a), sin(b) * sin(a), cos(b));
    }
    return VelocityCarry(direction) * falloff * VelocityScale * TimeDelta * VelocityRandomFactor(index);
}

float4 GenerateField2DVelocitiesPS(FieldQuadPixel i) : SV_Target
{
    const float3 p = float3(2.0 * i.uvw.x - 1.0, 2.0 * i.uvw.y - 1.0, 0.0);
    const float3 q = VelocityAffectorPoint(p);
    const float falloff = VelocityFalloff(q, AffectorFalloffShape);
    if (falloff <= 0.0)
        return float4(0.0, 0.0, 0.0, 0.0);
    return float4(AffectorVelocity(q, falloff, VelocityCellIndex2D(i.position)), 0.0);
}

float3 Field3DVelocity(FieldSliceCell i)
{
    const float3 p = 2.0 * i.uvw - 1.0;
    const float3 q = VelocityAffectorPoint(p);
    const float falloff = VelocityFalloff(q, AffectorFalloffShape);
    if (falloff <= 0.0)
        return float3(0.0, 0.0, 0.0);
    return AffectorVelocity(q, falloff, VelocityAngleBucket(p));
}

float4 GenerateField3DVelocitiesPS(FieldSliceCell i) : SV_Target
{
    return float4(Field3DVelocity(i), 0.0);
}

// Full strength where the level set is at most 0.02, none from 0.03.
float4 GenerateField3DLevelSetVelocitiesPS(FieldSliceCell i) : SV_Target
{
    const float s = LevelSet3DTexture.SampleLevel(VelocityLevelSetSampler, i.uvw, 0.0).r;
    return float4(Field3DVelocity(i) * saturate(1.0 - 100.0 * (s - 0.02)), 0.0);
}

#define VELOCITY_STATES                                                                                            \
    SetBlendState(VelocityAddBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                \
    SetDepthStencilState(VelocityNoDepth, 0);                                                                      \
    SetRasterizerState(VelocityNoCull);

technique11 GenerateField2DVelocities
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FieldQuadVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, GenerateField2DVelocitiesPS()));
        VELOCITY_STATES
    }
}

technique11 GenerateField3DVelocities
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FieldSliceVS()));
        SetGeometryShader(CompileShader(gs_5_0, FieldSliceGS()));
        SetPixelShader(CompileShader(ps_5_0, GenerateField3DVelocitiesPS()));
        VELOCITY_STATES
    }
}

technique11 GenerateField3DLevelSetVelocities
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FieldSliceVS()));
        SetGeometryShader(CompileShader(gs_5_0, FieldSliceGS()));
        SetPixelShader(CompileShader(ps_5_0, GenerateField3DLevelSetVelocitiesPS()));
        VELOCITY_STATES
    }
}
