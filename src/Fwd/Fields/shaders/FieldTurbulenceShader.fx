// Adds velocities to a field's velocity grid inside a point falloff around
// the affector, their strength shaped by animated fractal value noise; the
// "Turbulent" mode turns every cell's direction by noise as well, and in 3D
// reads its directions from a volume of noise angles made first. Additive;
// the colour field is not touched.

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float AffectorRadius : AFFECTORRADIUS;
float AffectorInnerRadius : AFFECTORINNERRADIUS;
float VelocityScale : VELOCITYSCALE;
float Randomness : RANDOMNESS;
float TimeDelta : TIMEDELTA;
uint VelocityMode : VELOCITYMODE;
float CurrentTime : CURRENTTIME;
float3 InvGridSize : INVGRIDSIZE;
float NoiseScale : NOISESCALE;
float NoiseThreshold : NOISETHRESHOLD;
float3 NoiseAspect : NOISEASPECT;

RWTexture3D<float2> RWTurbulenceDirectionTexture : RWTURBULENCEDIRECTIONTEXTURE <string Format = "R16G16_FLOAT";>;
Texture3D<float2> TurbulenceDirectionTexture : TURBULENCEDIRECTIONTEXTURE;

SamplerState TurbulenceClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

BlendState TurbulenceAddBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState TurbulenceNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState TurbulenceNoCull { CullMode = NONE; FillMode = SOLID; };

#include "FieldPrimitiveShapes.h"
#include "FieldVelocityCommon.h"

// 4D value noise on the hash lattice (57, 113 and 231 a step along y, z and
// w), smoothly interpolated; about -1..1.
float TurbulenceNoise(float4 x)
{
    const float4 cell = floor(x);
    float4 f = x - cell;
    f = f * f * (3.0 - 2.0 * f);
    const int n = int(cell.x) + 57 * int(cell.y) + 113 * int(cell.z) + 231 * int(cell.w);
    // The eight x edges of the cell's corners, by (y, z, w) offset.
    const int edges[8] = {0, 57, 113, 170, 231, 288, 344, 401};
    float alongX[8];
    for (int e = 0; e < 8; ++e)
        alongX[e] = lerp(float(VelocityHash(n + edges[e])), float(VelocityHash(n + edges[e] + 1)), f.x);
    float alongY[4];
    for (int k = 0; k < 4; ++k)
        alongY[k] = lerp(alongX[2 * k], alongX[2 * k + 1], f.y);
    const float alongZ0 = lerp(alongY[0], alongY[1], f.z);
    const float alongZ1 = lerp(alongY[2], alongY[3], f.z);
    return 1.0 - lerp(alongZ0, alongZ1, f.w) * kVelocityHashScale30;
}

// The noise's strength at noise position P: three octaves, thresholded.
float TurbulenceMagnitude(float3 P)
{
    const float s = NoiseScale, t = CurrentTime;
    const float total = abs(TurbulenceNoise(float4(s * P, 0.1 * t))) +
                        abs(0.5 * TurbulenceNoise(float4(2.0 * s * P, 0.2 * t))) +
                        abs(0.25 * TurbulenceNoise(float4(4.0 * s * P, 0.4 * t)));
    // A threshold of 1 leaves no range: what passes it is full, and 0 / 0
    // gives 0 rather than a NaN the target would keep.
    const float above = saturate(total - NoiseThreshold), range = 1.0 - NoiseThreshold;
    if (range == 0.0)
        return above > 0.0 ? 1.0 : 0.0;
    return saturate(above / range);
}

// Three octaves of slower noise, offset by c, for the turning angles.
float TurbulenceAngleSum(float3 P, float c)
{
    const float4 X = float4(0.2 * NoiseScale * P + c, 0.3 * CurrentTime);
    return abs(TurbulenceNoise(X)) + abs(0.5 * TurbulenceNoise(2.0 * X)) + abs(0.25 * TurbulenceNoise(4.0 * X));
}

float3 TurbulenceDirection(float theta, float phi)
{
    return float3(sin(theta) * cos(phi), sin(theta) * sin(phi), cos(theta));
}

// The velocity a cell gains at grid position p with noise position P.
float3 TurbulenceVelocity(float3 p, float3 P)
{
    const float3 q = VelocityAffectorPoint(p);
    const float strength = VelocityFalloff(q, 0) * TurbulenceMagnitude(P);
    if (strength <= 0.0)
        return float3(0.0, 0.0, 0.0);
    float3 direction;
    if (VelocityMode == 1 || VelocityMode == 2)
        direction = VelocityRadial(q, VelocityMode == 2);
    else if (VelocityMode == 0)
        direction = float3(0.0, 0.0, 1.0);
    else
        direction = TurbulenceDirection(6.21 * TurbulenceAngleSum(P, 0.3), 6.21 * TurbulenceAngleSum(P, 0.7));
    return VelocityCarry(direction) * strength * VelocityScale * TimeDelta *
           VelocityRandomFactor(VelocityAngleBucket(p));
}

float4 TurbulenceField2DPS(FieldQuadPixel i) : SV_Target
{
    const float3 p = float3(2.0 * i.uvw.x - 1.0, 2.0 * i.uvw.y - 1.0, 0.0);
    return float4(TurbulenceVelocity(p, p), 0.0);
}

float4 TurbulenceField3DPS(FieldSliceCell i) : SV_Target
{
    const float3 p = 2.0 * i.uvw - 1.0;
    return float4(TurbulenceVelocity(p, p * NoiseAspect) / NoiseAspect, 0.0);
}

// The whole volume, turned by the precomputed angles: no falloff, no
// affector matrix, no random factor.
float4 TurbulenceField3DTurbulentPS(FieldSliceCell i) : SV_Target
{
    const float3 p = 2.0 * i.uvw - 1.0;
    const float magnitude = TurbulenceMagnitude(p * NoiseAspect);
    const float2 angles = TurbulenceDirectionTexture.SampleLevel(TurbulenceClampSampler, i.uvw, 0.0);
    const float3 velocity = magnitude * TurbulenceDirection(angles.x, angles.y) * VelocityScale * TimeDelta;
    return float4(velocity / NoiseAspect, 0.0);
}

// The turning angles of a 64-cubed grid over -1..1.
[numthreads(4, 4, 4)] void GenerateTurbulenceDirectionsCS(uint3 id : SV_DispatchThreadID)
{
    const float3 P = float3(id) * 0.03125 - 1.0;
    RWTurbulenceDirectionTexture[id] = float2(6.21 * TurbulenceAngleSum(P, 0.3), 6.21 * TurbulenceAngleSum(P, 0.7));
}

#define TURBULENCE_STATES                                                                                          \
    SetBlendState(TurbulenceAddBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                             \
    SetDepthStencilState(TurbulenceNoDepth, 0);                                                                    \
    SetRasterizerState(TurbulenceNoCull);

technique11 GenerateField2DVelocities
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FieldQuadVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, TurbulenceField2DPS()));
        TURBULENCE_STATES
    }
}

technique11 GenerateField3DVelocities
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FieldSliceVS()));
        SetGeometryShader(CompileShader(gs_5_0, FieldSliceGS()));
        SetPixelShader(CompileShader(ps_5_0, TurbulenceField3DPS()));
        TURBULENCE_STATES
    }
}

technique11 GenerateField3DVelocitiesTurbulent
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FieldSliceVS()));
        SetGeometryShader(CompileShader(gs_5_0, FieldSliceGS()));
        SetPixelShader(CompileShader(ps_5_0, TurbulenceField3DTurbulentPS()));
        TURBULENCE_STATES
    }
}

technique11 GenerateTurbulenceDirections
{
    pass P0
    {
        SetComputeShader(CompileShader(cs_5_0, GenerateTurbulenceDirectionsCS()));
    }
}
