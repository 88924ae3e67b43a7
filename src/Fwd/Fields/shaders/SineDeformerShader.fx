// Warps a field's output copy by an animated sine wave: each cell takes the
// colour found where the wave displaces its position. Matrices act on row
// vectors. 2D: the wave runs over the world position and moves it along
// the world y axis, inside a linear falloff round the falloff frame. 3D:
// the wave runs over the deformer-space position and moves it along the
// chosen direction, inside a spherical falloff with an inner range.

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float4x4 DisplacementDirectionTransform : DISPLACEMENTDIRECTIONTRANSFORM;
float4x4 DeformerSpaceTransform : DEFORMERSPACETRANSFORM;
float4x4 InvDeformerSpaceTransform : INVDEFORMERSPACETRANSFORM;
float4x4 FalloffTransform : FALLOFFTRANSFORM;
uint DisplacementDirectionMode : DISPLACEMENTDIRECTIONMODE;
float DisplacementAmount : DISPLACEMENTAMOUNT;
float BlendAmount : BLENDAMOUNT;
float FalloffRange : FALLOFFRANGE;
float FalloffInnerRange : FALLOFFINNERRANGE;
float FalloffPower : FALLOFFPOWER;
float MaxDisplacement : MAXDISPLACEMENT;
float AnimationTime : ANIMATIONTIME;
float SineScaleMajorAxis : SINESCALEMAJORAXIS;
float SineScaleMinorAxis : SINESCALEMINORAXIS;
float NoiseAmount : NOISEAMOUNT;
int WorldSpaceDeformer : WORLDSPACEDEFORMER;
int FalloffEnabled : FALLOFFENABLED;
int InvertFalloff : INVERTFALLOFF;
float3 FalloffShapeScale : FALLOFFSHAPESCALE;
float3 Inv3DTextureSize : INV3DTEXTURESIZE;

Texture2D<float4> SourceTexture : SOURCETEXTURE;
Texture3D<float4> Source3DTexture : SOURCE3DTEXTURE;

SamplerState WrapLinearSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Wrap;
    AddressV = Wrap;
    AddressW = Clamp;
};

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullState { CullMode = NONE; FillMode = SOLID; };

// The slice pass of the shared field header reads the volume's inverse
// size under this name.
#define InvGridSize Inv3DTextureSize
#include "FieldPrimitiveShapes.h"

// The least magnitude of the 2D falloff's range: a range that collapses to
// 0 would divide by it.
static const float kSineMinFalloffRange = 0.001;

float4 ApplyDisplacement2DPS(FieldQuadPixel i) : SV_Target
{
    const float2 uv = i.uvw.xy;
    const float2 p = 2.0 * uv - 1.0;
    float4 w = mul(float4(p, 0.0, 1.0), World);
    const float4 f = mul(w, FalloffTransform);
    const float s = sin(w.x * SineScaleMajorAxis + w.y * SineScaleMinorAxis + AnimationTime) * DisplacementAmount;
    float g = max(1.0 - length(f.xyz) / max(abs(FalloffRange), kSineMinFalloffRange), 0.0);
    if (FalloffRange < 0.0)
        g = 1.0 - g;
    w.y += clamp(g * s, -MaxDisplacement, MaxDisplacement);
    const float4 b = mul(w, WorldInverse);
    // The offset in grid units goes onto the texture coordinate as it is.
    const float2 at = uv + (b.xy - p);
    const float4 c0 = SourceTexture.SampleLevel(WrapLinearSampler, uv, 0.0);
    const float4 c1 = SourceTexture.SampleLevel(WrapLinearSampler, at, 0.0);
    return c0 + BlendAmount * (c1 - c0);
}

float4 ApplyDisplacement3DPS(FieldSliceCell i) : SV_Target
{
    // The cell's centre on all three axes.
    const float3 uvw = float3(i.uvw.xy, (float(i.slice) + 0.5) * Inv3DTextureSize.z);
    const float3 p = 2.0 * uvw - 1.0;
    const float4 f = mul(float4(p, 1.0), FalloffTransform);
    const float l = length(f.xyz * FalloffShapeScale);
    float g = pow(saturate(1.0 - max(l - FalloffInnerRange, 0.0) / (FalloffRange - FalloffInnerRange)), FalloffPower);
    if (InvertFalloff != 0)
        g = 1.0 - g;
    if (FalloffEnabled == 0)
        g = 1.0;
    const float3 d = mul(float4(p, 1.0), DeformerSpaceTransform).xyz;
    const float s = sin(d.z * SineScaleMajorAxis + d.x * SineScaleMinorAxis + AnimationTime) * DisplacementAmount;
    const float delta = clamp(g * s, -MaxDisplacement, MaxDisplacement);
    float3 e = float3(0.0, 0.0, 1.0);
    if (DisplacementDirectionMode == 1)
        e = normalize(mul(float4(d, 1.0), DisplacementDirectionTransform).xyz);
    else if (DisplacementDirectionMode == 2)
        e = normalize(DisplacementDirectionTransform[1].xyz);
    const float3 moved = d + BlendAmount * delta * e;
    const float3 b = mul(float4(moved, 1.0), InvDeformerSpaceTransform).xyz;
    return Source3DTexture.SampleLevel(WrapLinearSampler, uvw + (b - p), 0.0);
}

technique11 ApplyDisplacement2D
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FieldQuadVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ApplyDisplacement2DPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(NoCullState);
    }
}

technique11 ApplyDisplacement3D
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FieldSliceVS()));
        SetGeometryShader(CompileShader(gs_5_0, FieldSliceGS()));
        SetPixelShader(CompileShader(ps_5_0, ApplyDisplacement3DPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(NoCullState);
    }
}
