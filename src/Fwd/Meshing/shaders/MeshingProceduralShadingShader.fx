// The procedural shading root's template. The graph's generated code goes in
// front of this text and defines EvaluateDistanceFieldLinear for world-space
// positions; alone, the field is a sphere of radius 0.5 at the origin whose
// normal is straight up.
//
// One full-screen pass over a render layer's G-buffer: every pixel of an
// affected object marches from its surface point along the view ray to the
// field's surface, and its normal and colour move toward the field's there,
// by an amount that fades out with the field's distance at the end of the
// march. Every other pixel is copied as it is: the pass writes new targets
// that replace the layer's.

#include "ShaderSharedStructures.h"
#include "ShaderRandom.h"
#include "FastPerlinShader.h"
#include "DeferredLightingFunctions.h"

#ifndef USE_GENERATED_SHADER
uint OctreeLevelOffsetFromLeaf : OCTREELEVELOFFSETFROMLEAF;
float DistanceScale : DISTANCESCALE;

float EvaluateDistanceFieldLinear(float3 pos, inout float4 closestObjectColour)
{
    closestObjectColour = float4(1.0, 1.0, 1.0, 1.0);
    return length(pos) - 0.5;
}

float EvaluateDistanceFieldLinear(float3 pos)
{
    float4 colour;
    return EvaluateDistanceFieldLinear(pos, colour);
}
#endif

#define SHADING_MARCH_STEPS 64

float4x4 WorldToGrid : WORLDTOGRID;
float4x4 ViewProjectionInverse : VIEWPROJECTIONINVERSE;
float2 InvLayerSize : INVRENDERLAYERSIZE;
float PotentialCutoff : POTENTIALCUTOFF;
int OutputPotentials : OUTPUTPOTENTIALS;
int InitialLevelSize : INITIALLEVELSIZE;
float4 EffectColour : EFFECTCOLOUR;
float NormalAffectScale : NORMALAFFECTSCALE;
float ColourAffectScale : COLOURAFFECTSCALE;
float AffectScale : AFFECTSCALE;
float ShadowAbsorb : SHADOWABSORB;
float AODistance : AODISTANCE;
float LightingBrightness : LIGHTINGBRIGHTNESS;
float FadeDistanceInner : FADEDISTANCEINNER;
float FadeDistanceOuter : FADEDISTANCEOUTER;
float MinimumDistanceThreshold : MINIMUMDISTANCETHRESHOLD;
float ShaderLodDistance : SHADERLODDISTANCE;
uint AffectingObjectMask : AFFECTINGOBJECTMASK;

Texture2D<float> DepthTexture : DEPTHBUFFER;
Texture2D<float4> NormalTexture : NORMALBUFFER;
Texture2D<float4> ColourTexture : COLOURBUFFER;
Texture2D<float4> BakedLightingTexture : BAKEDLIGHTINGBUFFER;

BlendState ShadingNoBlend { BlendEnable[0] = FALSE; BlendEnable[1] = FALSE; };
DepthStencilState ShadingNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState ShadingNoCull { CullMode = NONE; FillMode = SOLID; };

struct ScreenIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct ScreenOut
{
    float4 position : SV_Position;
};

ScreenOut VS_Screen(ScreenIn i)
{
    ScreenOut o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    return o;
}

struct ShadingOutput
{
    float4 m_normal : SV_Target0;
    float4 m_colour : SV_Target1;
};

// The share of the field's normal and colour at the field's distance d:
// all of it within the inner distance, none beyond the outer one. Equal
// distances make a hard edge instead of a division by zero.
float FadeAmount(float d)
{
    const float range = FadeDistanceOuter - FadeDistanceInner;
    if (range <= 0.0)
        return d <= FadeDistanceInner ? 1.0 : 0.0;
    return 1.0 - saturate((d - FadeDistanceInner) / range);
}

float3 FieldNormal(float3 p)
{
#ifndef USE_GENERATED_SHADER
    return float3(0.0, 1.0, 0.0);
#else
    const float e = 0.002;
    const float3 gradient = float3(
        EvaluateDistanceFieldLinear(p + float3(e, 0, 0)) - EvaluateDistanceFieldLinear(p - float3(e, 0, 0)),
        EvaluateDistanceFieldLinear(p + float3(0, e, 0)) - EvaluateDistanceFieldLinear(p - float3(0, e, 0)),
        EvaluateDistanceFieldLinear(p + float3(0, 0, e)) - EvaluateDistanceFieldLinear(p - float3(0, 0, e)));
    // Outward, as the G-buffer's normals face; a flat field keeps its
    // vanishing gradient.
    const float len = length(gradient);
    return len > 0.0001 ? gradient / len : gradient;
#endif
}

bool IsAffected(uint2 pixel)
{
    const float code = BakedLightingTexture.Load(int3(pixel, 0)).w;
    const uint object = ObjectFromGBufferCode(code);
    return object != DEFERRED_OBJECT_ANY && ((AffectingObjectMask >> (object & 31u)) & 1u) != 0;
}

ShadingOutput PS_RenderProceduralShadingNormal(ScreenOut i)
{
    const uint2 pixel = uint2(i.position.xy);
    ShadingOutput o;
    o.m_normal = NormalTexture.Load(int3(pixel, 0));
    o.m_colour = ColourTexture.Load(int3(pixel, 0));
    if (!IsAffected(pixel))
        return o;

    const float depth = DepthTexture.Load(int3(pixel, 0));
    const float2 uv = PixelCentreUV(pixel, InvLayerSize);
    float3 position = ReconstructWorldPosition(uv, depth, ViewProjectionInverse);
    // The view ray through the pixel, from the near plane to the surface, so
    // that an orthographic camera marches straight ahead too. Toward the
    // eye: a positive distance moves the point away from the eye into the
    // field, a negative one back out, so the march settles on the field's
    // surface behind or in front of the object's.
    const float3 nearPoint = ReconstructWorldPosition(uv, 0.0, ViewProjectionInverse);
    const float3 towardEye = normalize(nearPoint - position);
    float4 colour;
    for (int k = 0; k < SHADING_MARCH_STEPS; ++k)
        position -= towardEye * (EvaluateDistanceFieldLinear(position, colour) * 0.5);
    const float d = EvaluateDistanceFieldLinear(position, colour);
    colour *= EffectColour;
    const float a = FadeAmount(d);

    const float3 normal = normalize(lerp(o.m_normal.xyz, FieldNormal(position), a * NormalAffectScale));
    o.m_normal = float4(normal, o.m_normal.w);
    o.m_colour = float4(lerp(o.m_colour.rgb, colour.rgb, a * ColourAffectScale), o.m_colour.a);
    return o;
}

technique11 RenderProceduralShadingNormal
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_Screen()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_RenderProceduralShadingNormal()));
        SetBlendState(ShadingNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(ShadingNoDepth, 0);
        SetRasterizerState(ShadingNoCull);
    }
}
