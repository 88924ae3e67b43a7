// What the image-warp effects share: the image or volume being warped,
// the mask factor, the linear falloff, the animation time, the samplers,
// the vertex stages of the 2D pass and the vertex and geometry stages of
// the volume pass, which draws the quad once per slice.
//
// An effect includes this (after PostProcessCommon.h, whose blend
// parameters open its constant buffer) and computes, per pixel, the
// coordinate at which it samples the source.
#ifndef HALVENMARK_IMAGE_WARP_COMMON_H
#define HALVENMARK_IMAGE_WARP_COMMON_H

#include "PostProcessCommon.h"

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float DisplacementAmount : DISPLACEMENTAMOUNT;
float MaxDisplacement : MAXDISPLACEMENT = 10.0;
float4x4 FalloffTransform : FALLOFFTRANSFORM;
float FalloffRange : FALLOFFRANGE;
float MaskTextureAmount : MASKTEXTUREAMOUNT = 0.0;
float AnimationTime : ANIMATIONTIME;
float3 Inv3DTextureSize : INV3DTEXTURESIZE = float3(1, 1, 1);

Texture2D<float4> SourceTexture : SOURCETEXTURE;
Texture3D<float4> Source3DTexture : SOURCE3DTEXTURE;
Texture2D<float4> MaskTexture : MASKTEXTURE;

SamplerState WarpLinearWrap { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; AddressW = WRAP; };
SamplerState WarpLinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };
SamplerState WarpPointWrap { Filter = MIN_MAG_MIP_POINT; AddressU = WRAP; AddressV = WRAP; AddressW = WRAP; };

BlendState WarpNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState WarpNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState WarpNoCull { FillMode = SOLID; CullMode = NONE; };

// 1 without a mask; with one, its red channel.
float WarpMaskFactor(float2 uv)
{
    return 1.0 + MaskTextureAmount * (MaskTexture.SampleLevel(WarpLinearWrap, uv, 0).r - 1.0);
}

// 1 − d / |range| (not below 0), complemented for a negative range; a
// range of 0 is no displacement at all, taken without dividing 0 by 0.
float WarpLinearFalloff(float d)
{
    const float radius = abs(FalloffRange);
    float f = radius > 0.0 ? max(0.0, 1.0 - d / radius) : 0.0;
    if (FalloffRange < 0.0)
        f = 1.0 - f;
    return f;
}

// The warped sample e over the unmoved input s with the post blend.
float4 WarpBlend(float4 s, float4 e)
{
    return PostProcessBlend(s, e);
}

// ---- The 2D pass ------------------------------------------------------------------

struct WarpVertexIn
{
    float3 position : POSITION;
};

struct WarpPixel
{
    float4 position : SV_Position;
    // (0, 0) at the top left of the image, v growing downward.
    float2 uv : TEXCOORD0;
};

WarpPixel WarpVS(WarpVertexIn i)
{
    WarpPixel o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.uv = float2(0.5 * i.position.x + 0.5, -0.5 * i.position.y + 0.5);
    return o;
}

#define WARP_PASS_2D(ps)                                                                                       \
    pass p0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, WarpVS()));                                                      \
        SetGeometryShader(NULL);                                                                               \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(WarpNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                            \
        SetDepthStencilState(WarpNoDepth, 0);                                                                  \
        SetRasterizerState(WarpNoCull);                                                                        \
    }

// ---- The volume pass --------------------------------------------------------------

struct WarpSliceCorner
{
    float4 position : SV_Position;
    float3 uvw : TEXCOORD0;
    // The instance, which is the slice drawn.
    float slice : TEXCOORD1;
};

struct WarpSlicePixel
{
    float4 position : SV_Position;
    float3 uvw : TEXCOORD0;
    nointerpolation uint layer : SV_RenderTargetArrayIndex;
};

// w is slice / depth with no half-slice offset, so a volume of depth 1
// draws its one slice at w 0.
WarpSliceCorner WarpSliceVSWithV(WarpVertexIn i, uint instance, float v)
{
    WarpSliceCorner o;
    // The slice travels beside the position: a depth beyond the clip
    // range would lose every slice past the first.
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.uvw = float3(0.5 * i.position.x + 0.5, v, float(instance) * Inv3DTextureSize.z);
    o.slice = float(instance);
    return o;
}

WarpSliceCorner WarpSliceVS(WarpVertexIn i, uint instance : SV_InstanceID)
{
    return WarpSliceVSWithV(i, instance, 0.5 * i.position.y + 0.5);
}

// The vertical flip the 2D pass has, for effects whose volume pass keeps it.
WarpSliceCorner WarpSliceFlippedVS(WarpVertexIn i, uint instance : SV_InstanceID)
{
    return WarpSliceVSWithV(i, instance, -0.5 * i.position.y + 0.5);
}

[maxvertexcount(3)]
void WarpSliceGS(triangle WarpSliceCorner input[3], inout TriangleStream<WarpSlicePixel> stream)
{
    for (uint k = 0; k < 3; ++k)
    {
        WarpSlicePixel o;
        o.position = input[k].position;
        o.uvw = input[k].uvw;
        o.layer = uint(floor(input[k].slice + 0.001));
        stream.Append(o);
    }
}

#define WARP_PASS_3D_WITH(vs, ps)                                                                              \
    pass p0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, vs()));                                                          \
        SetGeometryShader(CompileShader(gs_5_0, WarpSliceGS()));                                               \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(WarpNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                            \
        SetDepthStencilState(WarpNoDepth, 0);                                                                  \
        SetRasterizerState(WarpNoCull);                                                                        \
    }
#define WARP_PASS_3D(ps) WARP_PASS_3D_WITH(WarpSliceVS, ps)
#define WARP_PASS_3D_FLIPPED(ps) WARP_PASS_3D_WITH(WarpSliceFlippedVS, ps)

#endif
