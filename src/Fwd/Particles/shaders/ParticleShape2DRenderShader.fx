// Flat, camera-facing vector shapes, one a particle: a point a slot (or a
// sorted entry) goes in, the geometry stage makes a square around the
// particle in view space carrying shape coordinates -1..1, and the pixel
// stage evaluates the shape's distance term into a soft-edged coverage.
// Nothing is textured and nothing is depth tested.

#include "ParticleShaderStructures.h"

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> PositionLifePrevBuffer : POSITIONLIFEPREVBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<uint2> ColourBuffer : COLOURBUFFER;
StructuredBuffer<float4> MotionBuffer : MOTIONBUFFER;
StructuredBuffer<uint2> ParticleNormalBuffer : PARTICLENORMALBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<uint2> ShadedColourBuffer : SHADEDCOLOURBUFFER;
StructuredBuffer<uint2> DisplacementBuffer : DISPLACEMENTBUFFER;
StructuredBuffer<uint> SortIndexBuffer : SORTINDEXBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer;

float4x4 WorldView : WORLDVIEW;
float4x4 Projection : PROJECTION;
float4x4 BillboardTransform : BILLBOARDTRANSFORM;

uint RenderedEmitterMask0 : RENDEREDEMITTERMASK0 = 0xffffffff;
uint RenderedEmitterMask1 : RENDEREDEMITTERMASK1 = 0xffffffff;
uint NumParticles : NUMPARTICLES;
int SortEnabled : SORTENABLED;

float ParticleAlpha : PARTICLEALPHA = 1.0;
float ParticleSize : PARTICLESIZE = 1.0;
float2 ParticleScale : PARTICLESCALE = float2(1.0, 1.0);
float SizeRandomisation : SIZERANDOMISATION;
float RotationRandomness : ROTATIONRANDOMNESS;
float LuminanceRandomness : LUMINANCERANDOMNESS;
float BlurFocusPlaneDepth : BLURFOCUSPLANEDEPTH;
float BlurInvFocusRange : BLURINVFOCUSRANGE;
float BlurFocusRange : BLURFOCUSRANGE;
float BlurInFocusRange : BLURINFOCUSRANGE;
float DofBlurPixelSize : DOFBLURPIXELSIZE;
// Declared for user effects; the shapes here never follow the direction.
int RotationFollowsDirection : ROTATIONFOLLOWSDIRECTION;
int ScaleAlphaMode : SCALEALPHAMODE;
float PointRotation : POINTROTATION;
float ScaleWithFadeAmount : SCALEWITHFADEAMOUNT;
float Softness : SOFTNESS;
float InnerRadius : INNERRADIUS;
int ScaleWithTimeMode : SCALEWITHTIMEMODE;
int PremultiplyAlphaEnabled : PREMULTIPLYALPHAENABLED;
float TimeDelta : TIMEDELTA;
float AdditiveBlendCoeff : ADDITIVEBLENDCOEFF = 1.0;

BlendState CurrentBlendState
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = SRC_ALPHA;
    DestBlendAlpha = INV_SRC_ALPHA;
    BlendOpAlpha = ADD;
};
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { CullMode = NONE; };

#define MIN_ALPHA 1e-7
#define MIN_SIZE 1e-5
#define MIN_SOFTNESS 0.0001
// IRand answers below 2^31: these turn it into [0, 1) and, for rotation,
// into a spread of 6.21 radians.
#define RAND_UNIT 4.656613e-10
#define RAND_ROTATION 2.8917566e-09

struct PointIndex
{
    uint index : PARTICLEINDEX;
};

struct ShapeVertex
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
    // Shape coordinates (-1..1 across the square) and the hole term.
    float3 shape : TEXCOORD0;
};

// What a particle contributes: view position, colour and alpha, size and
// rotation.
struct ShapeParticle
{
    float3 view;
    float4 colour;
    float size;
    float rotation;
};

uint MaterialOf(uint index)
{
    return min(PropertyBuffer[index].m_materialIndex & PARTICLE_MATERIAL_MASK, MAX_PARTICLE_MATERIALS - 1);
}

bool EmitterRendered(uint e)
{
    return e < 32 ? ((RenderedEmitterMask0 >> e) & 1u) != 0u : ((RenderedEmitterMask1 >> (e - 32)) & 1u) != 0u;
}

float RandUnit(int n)
{
    return float(IRand(n)) * RAND_UNIT;
}

ShapeParticle Evaluate(uint i)
{
    ShapeParticle o;
    const float4 positionLife = PositionLifeBuffer[i];
    const float3 local = positionLife.xyz + UnpackHalf4(DisplacementBuffer[i]).xyz;
    o.view = mul(float4(local, 1.0), WorldView).xyz;

    float4 shaded = UnpackHalf4(ShadedColourBuffer[i]);
    float3 rgb = shaded.rgb;
    if (LuminanceRandomness > 0.001)
        rgb *= 1.0 + LuminanceRandomness * (RandUnit(2 * int(i) + 6531) - 1.0);
    float alpha = shaded.a;
    float factor = 1.0;
    if (ScaleAlphaMode == 1)
    {
        alpha = 1.0;
        factor = shaded.a;
    }
    else if (ScaleAlphaMode != 0)
        factor = shaded.a;
    alpha = max(alpha * ParticleAlpha, 0.0);

    const uint e = MaterialOf(i);
    const ParticleMaterial material = ParticleMaterialBuffer[e];
    float b = factor;
    if (SizeRandomisation > 0.001)
        b = 1.0 + SizeRandomisation * (RandUnit(3 * int(i) + 0x1E12D) - 1.0);
    const float initial = VelocityTimeBuffer[i].w;
    const float remaining = positionLife.w;
    const float age = initial - remaining;
    float growth = b;
    if (ScaleWithTimeMode == 0)
        growth = b + ScaleWithFadeAmount * age;
    else if (ScaleWithTimeMode == 1)
    {
        const float t = saturate(age / material.m_emitterLife);
        growth = b + ScaleWithFadeAmount * t * t;
    }
    else if (ScaleWithTimeMode == 2)
    {
        const float t = 1.0 - saturate(remaining / initial);
        growth = b + ScaleWithFadeAmount * t * t;
    }
    float size = max(growth * material.m_particleSize * ParticleSize * 0.01, 0.0);
    // A free slot keeps whatever colour it last had: it must not draw.
    if (!EmitterRendered(e) || !(remaining > 0.0))
    {
        alpha = 0.0;
        size = 0.0;
    }
    o.colour = float4(rgb, alpha);
    o.size = size;
    o.rotation = PointRotation + float(IRand(int(i))) * RotationRandomness * RAND_ROTATION;
    return o;
}

PointIndex PointVS(uint id : SV_VertexID)
{
    PointIndex o;
    o.index = SortEnabled != 0 ? SortIndexBuffer[id] : id;
    return o;
}

[maxvertexcount(4)]
void ShapeGS(point PointIndex input[1], inout TriangleStream<ShapeVertex> stream)
{
    const uint i = input[0].index;
    if (i >= NumParticles)
        return;
    const ShapeParticle p = Evaluate(i);
    if (!(p.colour.a > MIN_ALPHA) || !(p.size > MIN_SIZE))
        return;
    const float2 halfExtent = p.size * ParticleScale;
    const float k = (1.0 - InnerRadius / halfExtent.x) * 0.99;
    float s, c;
    sincos(p.rotation, s, c);
    [unroll] for (uint corner = 0; corner < 4; ++corner)
    {
        const float2 unit = float2((corner & 1u) != 0u ? 1.0 : -1.0, (corner & 2u) != 0u ? 1.0 : -1.0);
        const float2 extent = unit * halfExtent;
        const float3 offset = float3(extent.x * c - extent.y * s, extent.x * s + extent.y * c, 0.0);
        const float3 placed = mul(float4(offset, 0.0), BillboardTransform).xyz;
        ShapeVertex v;
        v.position = mul(float4(p.view + placed, 1.0), Projection);
        v.colour = p.colour;
        v.shape = float3(unit, k);
        stream.Append(v);
    }
}

// The signed distance-like term of each shape: positive inside, the edge at
// 0; `p` is in -1..1 across the square and `k` is the hole term.
float BoxTerm(float2 p, float k)
{
    return 0.99 - max(abs(p.x), abs(p.y));
}

float CircleTerm(float2 p, float k)
{
    return 0.99 - length(p);
}

float RoundedBoxTerm(float2 p, float k)
{
    const float r = clamp(k - 0.5, -0.5, 0.5);
    const float2 q = max(abs(p) - max(r + 0.495, 0.0), 0.0);
    return 0.5 - length(q) - r;
}

float TriangleTerm(float2 p, float k)
{
    return 0.99 - max(0.5 - p.x, p.x + 1.5 * abs(p.y));
}

float ChevronTerm(float2 p, float k)
{
    const float t = p.x * (k + 2.0) - 1.0 + 2.0 * abs(p.y);
    return 0.99 - max(abs(t), abs(p.y));
}

float HoleBoxTerm(float2 p, float k)
{
    const float m = max(abs(p.x), abs(p.y));
    return min(0.99 - m, m - k);
}

float RingTerm(float2 p, float k)
{
    const float m = length(p);
    return min(0.99 - m, m - k);
}

float HoleTriangleTerm(float2 p, float k)
{
    const float a = 1.7 * abs(1.5 * p.x) + 1.8 * p.y - 0.5;
    const float m = max(a, -1.5 * (1.8 * p.y - 0.5 + 0.75));
    return min(0.99 - m, m - k);
}

float4 Shade(ShapeVertex v, float d)
{
    const float coverage = saturate(d / max(Softness, MIN_SOFTNESS)) * v.colour.a;
    const float3 rgb = PremultiplyAlphaEnabled != 0 ? v.colour.rgb * coverage : v.colour.rgb;
    return float4(rgb, coverage);
}

float4 BoxPS(ShapeVertex v) : SV_Target { return Shade(v, BoxTerm(v.shape.xy, v.shape.z)); }
float4 CirclePS(ShapeVertex v) : SV_Target { return Shade(v, CircleTerm(v.shape.xy, v.shape.z)); }
float4 RoundedBoxPS(ShapeVertex v) : SV_Target { return Shade(v, RoundedBoxTerm(v.shape.xy, v.shape.z)); }
float4 TrianglePS(ShapeVertex v) : SV_Target { return Shade(v, TriangleTerm(v.shape.xy, v.shape.z)); }
float4 ChevronPS(ShapeVertex v) : SV_Target { return Shade(v, ChevronTerm(v.shape.xy, v.shape.z)); }
float4 HoleBoxPS(ShapeVertex v) : SV_Target { return Shade(v, HoleBoxTerm(v.shape.xy, v.shape.z)); }
float4 RingPS(ShapeVertex v) : SV_Target { return Shade(v, RingTerm(v.shape.xy, v.shape.z)); }
float4 HoleTrianglePS(ShapeVertex v) : SV_Target { return Shade(v, HoleTriangleTerm(v.shape.xy, v.shape.z)); }

// One technique a shape; a shape number without one draws nothing.
technique11 RenderBox
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, PointVS()));
        SetGeometryShader(CompileShader(gs_5_0, ShapeGS()));
        SetPixelShader(CompileShader(ps_5_0, BoxPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 RenderCircle
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, PointVS()));
        SetGeometryShader(CompileShader(gs_5_0, ShapeGS()));
        SetPixelShader(CompileShader(ps_5_0, CirclePS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 RenderRoundedBox
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, PointVS()));
        SetGeometryShader(CompileShader(gs_5_0, ShapeGS()));
        SetPixelShader(CompileShader(ps_5_0, RoundedBoxPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 RenderTriangle
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, PointVS()));
        SetGeometryShader(CompileShader(gs_5_0, ShapeGS()));
        SetPixelShader(CompileShader(ps_5_0, TrianglePS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 RenderChevron
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, PointVS()));
        SetGeometryShader(CompileShader(gs_5_0, ShapeGS()));
        SetPixelShader(CompileShader(ps_5_0, ChevronPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 RenderHoleBox
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, PointVS()));
        SetGeometryShader(CompileShader(gs_5_0, ShapeGS()));
        SetPixelShader(CompileShader(ps_5_0, HoleBoxPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 RenderRing
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, PointVS()));
        SetGeometryShader(CompileShader(gs_5_0, ShapeGS()));
        SetPixelShader(CompileShader(ps_5_0, RingPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 RenderHoleTriangle
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, PointVS()));
        SetGeometryShader(CompileShader(gs_5_0, ShapeGS()));
        SetPixelShader(CompileShader(ps_5_0, HoleTrianglePS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
