// The Shape 2D node's shapes: one shared quad of two units, whose local
// position decides per pixel how much of it the shape covers. Each switch
// gives a signed distance d (positive inside the shape) and the coverage is
// saturate(d / softness), so the soft edge lies inside the outline. Without
// a switch the whole quad is covered.

#include "ShaderSharedStructures.h"
#include "ShaderRandom.h"

int CompileSwitches < string Switch0 = "PRIMITIVE_TYPE_BOX"; string Switch1 = "PRIMITIVE_TYPE_CIRCLE";
                      string Switch2 = "PRIMITIVE_TYPE_RING"; string Switch3 = "PRIMITIVE_TYPE_ROUNDEDBOX";
                      string Switch4 = "PRIMITIVE_TYPE_HOLEBOX"; string Switch5 = "PRIMITIVE_TYPE_LINE";
                      string Switch6 = "PRIMITIVE_TYPE_CHEVRON"; > = 0;

float4x4 World : WORLD;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4 MaterialColour : MATERIALCOLOUR = float4(1, 1, 1, 1);
int MaterialIndex : MATERIALINDEX;
int ObjectIndex : OBJECTINDEX;
// The outline's values sit apart from the per-object matrices: the colour
// pixels read only these, so drawing the next shape with the same outline
// leaves the pixel stage's constants as they were (a software rasteriser
// copies its whole pixel state whenever they change).
cbuffer Shape2DOutline
{
    float Softness : SOFTNESS = 0.0;
    float InnerRadius : INNERRADIUS = 0.0;
    float OuterRadius : OUTERRADIUS = 1.0;
};
float Shape2DShadowK : EXPONENTIALSHADOWK = 40.0;

// The narrowest soft edge: Softness 0 draws a hard outline.
static const float kShape2DMinSoftness = 0.0001;
static const float kShape2DMinAlpha = 0.0001;

BlendState Shape2DNoBlending { BlendEnable[0] = FALSE; };
BlendState Shape2DAlphaBlending
{
    BlendEnable[0] = TRUE;
    SrcBlend[0] = SRC_ALPHA;
    DestBlend[0] = INV_SRC_ALPHA;
    BlendOp[0] = ADD;
    SrcBlendAlpha[0] = ONE;
    DestBlendAlpha[0] = ZERO;
    BlendOpAlpha[0] = ADD;
    BlendEnable[1] = TRUE;
    SrcBlend[1] = ONE;
    DestBlend[1] = ONE;
    BlendOp[1] = ADD;
    SrcBlendAlpha[1] = ONE;
    DestBlendAlpha[1] = ONE;
    BlendOpAlpha[1] = ADD;
};
DepthStencilState Shape2DDepthTestAndWrite { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS_EQUAL; };
DepthStencilState Shape2DDepthTestOnly { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS; };
RasterizerState Shape2DBothFaces { FillMode = SOLID; CullMode = NONE; };

struct Shape2DInput
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct Shape2DVertex
{
    float4 position : SV_Position;
    float2 local : TEXCOORD0;
    float3 world : TEXCOORD1;
    float2 uv : TEXCOORD2;
    float4 colour : TEXCOORD3;
    float3 normal : TEXCOORD4;
};

Shape2DVertex Shape2DVS(Shape2DInput i)
{
    Shape2DVertex o;
    o.position = mul(float4(i.position, 1.0), WorldViewProjection);
    o.local = i.position.xy;
    o.world = mul(float4(i.position, 1.0), World).xyz;
    o.uv = i.position.xy * 0.5 + 0.5;
    o.colour = MaterialColour;
    o.normal = normalize(mul(float3(0.0, 0.0, 1.0), (float3x3)World));
    return o;
}

// ------------------------------------------------------------- Coverage

float Shape2DDistance(float2 p)
{
    const float o = OuterRadius;
    const float i = InnerRadius;
    const float2 a = abs(p);
#if PRIMITIVE_TYPE_CIRCLE
    return o - length(p);
#elif PRIMITIVE_TYPE_RING
    return min(o - length(p), length(p) - i);
#elif PRIMITIVE_TYPE_BOX
    return o - max(a.x, a.y);
#elif PRIMITIVE_TYPE_HOLEBOX
    const float m = max(a.x, a.y);
    return min(o - m, m - i);
#elif PRIMITIVE_TYPE_ROUNDEDBOX
    const float r = clamp(i - 0.5, -0.5, 0.5);
    return 0.5 - length(max(a - max(0.5 * o + r, 0.0), 0.0)) - r;
#elif PRIMITIVE_TYPE_LINE
    return o - max(a.y, max(a.x - (1.0 - o), 0.0));
#elif PRIMITIVE_TYPE_CHEVRON
    const float2 q = float2(abs(p.x * (2.0 + i) - 1.0 + 2.0 * a.y), a.y);
    return o - max(q.x, q.y);
#else
    return 1.0e30;
#endif
}

float Shape2DCoverage(float2 p)
{
    return saturate(Shape2DDistance(p) / max(Softness, kShape2DMinSoftness));
}

// The coverage as an alpha that is either kept whole or dropped, decided
// per pixel by a random threshold, for the passes that cannot blend.
float Shape2DDitheredAlpha(Shape2DVertex v)
{
    float alpha = MaterialColour.a * Shape2DCoverage(v.local);
    if (alpha > 0.0 && alpha < 1.0)
    {
        const uint2 pixel = uint2(v.position.xy);
        alpha -= HashFloat(pixel.y * 2048u + pixel.x);
    }
    return alpha;
}

// ------------------------------------------------------------- Pixels

float4 Shape2DColourPS(Shape2DVertex v) : SV_Target
{
    float4 colour = v.colour;
    colour.a *= Shape2DCoverage(v.local);
    if (colour.a < kShape2DMinAlpha)
        discard;
    return colour;
}

// The shadow maps hold the first two moments of the warped depth, as the
// material shader writes them; a constant would read as no occluder.
float2 Shape2DShadowPS(Shape2DVertex v) : SV_Target
{
    if (Shape2DDitheredAlpha(v) < kShape2DMinAlpha)
        discard;
    const float w = exp(Shape2DShadowK * (saturate(v.position.z) - 1.0));
    return float2(w, w * w);
}

// The shape keeps its own colour in the G-buffer as it does in the forward
// passes: recorded as unlit, so the lighting leaves it as drawn.
GBufferOutput Shape2DGBufferPS(Shape2DVertex v, bool frontFace : SV_IsFrontFace)
{
    if (Shape2DDitheredAlpha(v) < kShape2DMinAlpha)
        discard;
    GBufferOutput o;
    const float3 normal = frontFace ? v.normal : -v.normal;
    o.m_colour = float4(v.colour.rgb, 1.0);
    o.m_normal = float4(normal, (float)MaterialIndex);
    o.m_specular = float4(0.0, 0.0, 0.0, 1.0);
    o.m_bakedLighting = float4(0.0, 0.0, 0.0, -float(((uint)ObjectIndex & 31u) + 1u));
    return o;
}

// ------------------------------------------------------------- Techniques

technique11 ColorNormal
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, Shape2DVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, Shape2DColourPS()));
        SetBlendState(Shape2DNoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(Shape2DDepthTestAndWrite, 0);
        SetRasterizerState(Shape2DBothFaces);
    }
}

technique11 Alpha
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, Shape2DVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, Shape2DColourPS()));
        SetBlendState(Shape2DAlphaBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(Shape2DDepthTestOnly, 0);
        SetRasterizerState(Shape2DBothFaces);
    }
}

technique11 Shadow
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, Shape2DVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, Shape2DShadowPS()));
        SetBlendState(Shape2DNoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(Shape2DDepthTestAndWrite, 0);
        SetRasterizerState(Shape2DBothFaces);
    }
}

technique11 DeferredGBufferPass
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, Shape2DVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, Shape2DGBufferPS()));
        SetBlendState(Shape2DNoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(Shape2DDepthTestAndWrite, 0);
        SetRasterizerState(Shape2DBothFaces);
    }
}
