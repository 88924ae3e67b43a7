// The ray-marcher root's template. The graph's generated code goes in front
// of this text and defines EvaluateDistanceFieldLinear for world-space
// positions; alone, the field is a sphere of radius 0.5 at the origin.
//
// Every pass casts one ray a pixel from the camera: the pixel's integer
// coordinates (no half-pixel offset) over the viewport, mapped to -1..1 with
// y up, scaled by the inverse projection scale, at view depth 1. A coarse
// pass finds how far the ray of each 8 x 8 block can travel; the G-buffer
// pass starts there and marches to the surface; the transparent pass draws a
// noisy shell around it.

#include "ShaderRandom.h"
#include "TriangleOctreeCapture.h"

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

// The pre-pass covers blocks of this many pixels a side.
#define RAYMARCH_BLOCK 8
#define RAYMARCH_STEPS 128

float4x4 World : WORLD;
float4x4 WorldView : WORLDVIEW;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 View : VIEW;
float4x4 ViewInverse : VIEWINVERSE;
float4x4 ViewProjection : VIEWPROJECTION;
float4x4 Projection : PROJECTION;
float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
int GridWidth : GRIDWIDTH;
int GridHeight : GRIDHEIGHT;
int GridDepth : GRIDDEPTH;
float2 CameraBackProjectProperties : CAMERABACKPROJECT;
float2 InverseProjectionScale : INVERSEPROJECTIONSCALE;
float2 ViewportSize : VIEWPORTSIZE;
float2 InvViewportSize : INVVIEWPORTSIZE;
uint ViewportWidth : VIEWPORTWIDTH;
uint ViewportHeight : VIEWPORTHEIGHT;
float4 MaterialColour : MATERIALCOLOUR;
float3 CameraPosition : EYEPOSITION;
float4 BooleanCutColour : BOOLEANCUTCOLOUR;
float NormalSmoothing : NORMALSMOOTHING;
float PreviousFrameFeedback : PREVIOUSFRAMEFEEDBACK;
float PotentialCutoff : POTENTIALCUTOFF;
int OutputPotentials : OUTPUTPOTENTIALS;
int InitialLevelSize : INITIALLEVELSIZE;
float MinimumDistanceThreshold : MINIMUMDISTANCETHRESHOLD;
int MaterialIndex : MATERIALINDEX;
int ObjectIndex : OBJECTINDEX;

Texture2D<float> DepthTexture : DEPTHBUFFER;
Texture2D<float> PreRayTexture : PRERAYTARGET;
Texture3D<float> PreviousFrameDistanceTexture : PREVIOUSFRAMEDISTANCETEXTURE;

BlendState RaymarchNoBlend { BlendEnable[0] = FALSE; };
BlendState RaymarchAlphaBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ZERO;
    BlendOpAlpha = ADD;
    BlendEnable[1] = TRUE;
    SrcBlend[1] = ONE;
    DestBlend[1] = ONE;
};
DepthStencilState RaymarchNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
// The G-buffer pass writes the hit's depth: the deferred lighting finds a
// surface only where the depth is nearer than the far plane, and the march
// hides behind what is drawn nearer.
DepthStencilState RaymarchDepthWrite { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS_EQUAL; };
RasterizerState RaymarchNoCull { CullMode = NONE; FillMode = SOLID; };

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

struct Ray
{
    float3 origin;
    float3 direction;
    // The view-space depth one unit along the ray covers.
    float viewDepthPerUnit;
};

Ray PixelRay(uint2 pixel)
{
    float2 screen = float2(pixel) * InvViewportSize;
    screen = float2(screen.x * 2.0 - 1.0, 1.0 - screen.y * 2.0);
    float3 viewDirection = normalize(float3(screen * InverseProjectionScale, 1.0));
    Ray ray;
    ray.origin = mul(float4(0.0, 0.0, 0.0, 1.0), ViewInverse).xyz;
    ray.direction = normalize(mul(float4(viewDirection, 0.0), ViewInverse).xyz);
    ray.viewDepthPerUnit = viewDirection.z;
    return ray;
}

// ---------------------------------------------------------------------------
// The pre-pass: one ray an 8 x 8 block, through the block's far corner
// pixel, stopping once the step falls below a twentieth of the depth reached.
// A ray that passes the surface by never stops and runs far beyond it,
// while other pixels of its block still meet the surface; so the block keeps
// the distance at which its ray came nearest the surface, which is the stop
// itself for a ray that converges. A pixel that starts inside the surface
// marches back out to it.

float PS_EvaluatePreRay(ScreenOut i) : SV_Target0
{
    const uint2 pixel = uint2(i.position.xy * RAYMARCH_BLOCK + RAYMARCH_BLOCK / 2);
    const Ray ray = PixelRay(pixel);
    float travelled = 0.0;
    float depth = 0.0;
    float nearest = 1e30;
    float nearestAt = 0.0;
    for (int k = 0; k < RAYMARCH_STEPS; ++k)
    {
        const float d = 0.5 * EvaluateDistanceFieldLinear(ray.origin + ray.direction * travelled);
        if (abs(d) < nearest)
        {
            nearest = abs(d);
            nearestAt = travelled;
        }
        if (abs(d) < 0.05 * depth)
            break;
        travelled += d;
        depth += d * ray.viewDepthPerUnit;
    }
    return nearestAt;
}

// ---------------------------------------------------------------------------
// The G-buffer pass.

float3 FieldNormal(float3 p)
{
    const float e = 0.001;
    const float3 gradient = float3(
        EvaluateDistanceFieldLinear(p + float3(e, 0, 0)) - EvaluateDistanceFieldLinear(p - float3(e, 0, 0)),
        EvaluateDistanceFieldLinear(p + float3(0, e, 0)) - EvaluateDistanceFieldLinear(p - float3(0, e, 0)),
        EvaluateDistanceFieldLinear(p + float3(0, 0, e)) - EvaluateDistanceFieldLinear(p - float3(0, 0, e)));
    // Outward: the field grows away from the surface.
    return normalize(gradient);
}

struct RaymarchGBufferOutput
{
    float4 m_colour : SV_Target0;
    float4 m_normal : SV_Target1;
    float4 m_specular : SV_Target2;
    float4 m_bakedLighting : SV_Target3;
    float m_depth : SV_Depth;
};

RaymarchGBufferOutput PS_RayMarchGBuffer(ScreenOut i)
{
    const uint2 pixel = uint2(i.position.xy);
    const Ray ray = PixelRay(pixel);
    const float start = PreRayTexture.Load(int3(pixel / RAYMARCH_BLOCK, 0));
    float3 position = ray.origin + ray.direction * start;
    bool hit = false;
    for (int k = 0; k < RAYMARCH_STEPS; ++k)
    {
        const float d = EvaluateDistanceFieldLinear(position);
        if (abs(d) < MinimumDistanceThreshold)
        {
            hit = true;
            break;
        }
        position += ray.direction * (d * 0.5);
    }
    if (!hit)
        discard;
    RaymarchGBufferOutput o;
    o.m_colour = float4(1.0, 1.0, 1.0, 1.0);
    o.m_normal = float4(FieldNormal(position), float(MaterialIndex));
    o.m_specular = float4(1.0, 1.0, 1.0, 1.0);
    // No baked light; the object code is its light-mask bit plus one.
    o.m_bakedLighting = float4(0.0, 0.0, 0.0, float((uint(ObjectIndex) & 31u) + 1u));
    const float4 clip = mul(float4(position, 1.0), ViewProjection);
    o.m_depth = saturate(clip.z / clip.w);
    return o;
}

// ---------------------------------------------------------------------------
// The transparent pass: a noisy shell composited front to back.

float4 PS_RayMarchAlpha(ScreenOut i) : SV_Target0
{
    const Ray ray = PixelRay(uint2(i.position.xy));
    float3 position = ray.origin;
    for (int k = 0; k < 32; ++k)
        position += ray.direction * (0.5 * EvaluateDistanceFieldLinear(position));
    position -= ray.direction * 0.4;
    float4 result = float4(0.0, 0.0, 0.0, 0.0);
    for (int s = 0; s < 16; ++s)
    {
        const float d = EvaluateDistanceFieldLinear(position) + 2.0 * HashFbm(position * 3.1, 4, 2.0, 0.5);
        const float alpha = 0.2 * (1.0 - smoothstep(1.0, 1.1, d));
        result += float4(alpha, alpha, alpha, alpha) * (1.0 - result.a);
        position += ray.direction * 0.04;
    }
    return result;
}

technique11 EvaluatePreRay
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_Screen()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_EvaluatePreRay()));
        SetBlendState(RaymarchNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(RaymarchNoDepth, 0);
        SetRasterizerState(RaymarchNoCull);
    }
}

technique11 RayMarchGBuffer
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_Screen()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_RayMarchGBuffer()));
        SetBlendState(RaymarchNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(RaymarchDepthWrite, 0);
        SetRasterizerState(RaymarchNoCull);
    }
}

technique11 RayMarchAlpha
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_Screen()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_RayMarchAlpha()));
        SetBlendState(RaymarchAlphaBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(RaymarchNoDepth, 0);
        SetRasterizerState(RaymarchNoCull);
    }
}
