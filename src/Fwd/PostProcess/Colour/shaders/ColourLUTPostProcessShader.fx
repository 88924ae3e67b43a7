// A colour lookup table applied in a working colour space: the pixel is
// raised to COLOURSPACEPOWER, looked up (per channel in a 1D table, or
// tetrahedrally in a 3D one), blended over the converted pixel and raised
// back.
#include "PostProcessCommon.h"

float2 InvViewportSize : INVVIEWPORTSIZE;
int ViewportWidth : VIEWPORTWIDTH;
float ColourSpacePower : COLOURSPACEPOWER = 1.0;
float3 LutSize : LUTSIZE;

Texture2D<float4> CubeLut1DTexture : CUBELUT1DTEXTURE;
Texture3D<float4> CubeLut3DTexture : CUBELUT3DTEXTURE;

BlendState ColourLutNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState ColourLutNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState ColourLutNoCull { FillMode = SOLID; CullMode = NONE; };

// The source in the working space, at most 1. Negative values have no
// power; they count as 0.
float3 ColourLutWorkingColour(float3 source)
{
    return min(pow(max(source, 0.0), ColourSpacePower), 1.0);
}

// The blended colour back in the layer's space.
float4 ColourLutFinish(float3 working, float4 src, float3 looked)
{
    float4 blended = max(PostProcessBlend(float4(working, src.a), float4(looked, src.a)), 0.0);
    return float4(pow(blended.rgb, 1.0 / ColourSpacePower), blended.a);
}

// The entry of one channel: the texel under u, the last for u = 1.
float4 ColourLut1DEntry(float u)
{
    int n = int(LutSize.x);
    int index = clamp(int(floor(u * LutSize.x)), 0, max(n - 1, 0));
    return CubeLut1DTexture.Load(int3(index, 0, 0));
}

// A texel read exactly; outside the table it is 0 (its weight is then 0 as
// well, and the read must not bring in anything undefined).
float3 ColourLut3DEntry(int3 p)
{
    int3 n = int3(LutSize);
    if (any(p >= n))
        return float3(0, 0, 0);
    return CubeLut3DTexture.Load(int4(p, 0)).rgb;
}

float3 ColourLutTetrahedral(float3 c)
{
    float3 q = c * (LutSize - 1.0);
    int3 i = int3(floor(q));
    float3 f = q - floor(q);
    float fr = f.x, fg = f.y, fb = f.z;
    float3 c000 = ColourLut3DEntry(i);
    float3 c111 = ColourLut3DEntry(i + int3(1, 1, 1));
    if (fr > fg)
    {
        if (fg > fb)
            return (1.0 - fr) * c000 + (fr - fg) * ColourLut3DEntry(i + int3(1, 0, 0)) +
                   (fg - fb) * ColourLut3DEntry(i + int3(1, 1, 0)) + fb * c111;
        if (fb < fr)
            return (1.0 - fr) * c000 + (fr - fb) * ColourLut3DEntry(i + int3(1, 0, 0)) +
                   (fb - fg) * ColourLut3DEntry(i + int3(1, 0, 1)) + fg * c111;
        return (1.0 - fb) * c000 + (fb - fr) * ColourLut3DEntry(i + int3(0, 0, 1)) +
               (fr - fg) * ColourLut3DEntry(i + int3(1, 0, 1)) + fg * c111;
    }
    if (fb <= fg)
    {
        if (fb <= fr)
            return (1.0 - fg) * c000 + (fg - fr) * ColourLut3DEntry(i + int3(0, 1, 0)) +
                   (fr - fb) * ColourLut3DEntry(i + int3(1, 1, 0)) + fb * c111;
        return (1.0 - fg) * c000 + (fg - fb) * ColourLut3DEntry(i + int3(0, 1, 0)) +
               (fb - fr) * ColourLut3DEntry(i + int3(0, 1, 1)) + fr * c111;
    }
    return (1.0 - fb) * c000 + (fb - fg) * ColourLut3DEntry(i + int3(0, 0, 1)) +
           (fg - fr) * ColourLut3DEntry(i + int3(0, 1, 1)) + fr * c111;
}

float4 ApplyLut1DPS(PostProcessVertexOut i) : SV_Target
{
    float4 src = PostProcessInput(i.position);
    float3 c = ColourLutWorkingColour(src.rgb);
    float3 looked = float3(ColourLut1DEntry(c.r).r, ColourLut1DEntry(c.g).g, ColourLut1DEntry(c.b).b);
    return ColourLutFinish(c, src, looked);
}

float4 ApplyLut3DPS(PostProcessVertexOut i) : SV_Target
{
    float4 src = PostProcessInput(i.position);
    float3 c = ColourLutWorkingColour(src.rgb);
    return ColourLutFinish(c, src, ColourLutTetrahedral(c));
}

#define COLOUR_LUT_PASS(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(ColourLutNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(ColourLutNoDepth, 0); \
        SetRasterizerState(ColourLutNoCull); \
    }

technique11 ApplyLut1D { COLOUR_LUT_PASS(ApplyLut1DPS) }
technique11 ApplyLut3D { COLOUR_LUT_PASS(ApplyLut3DPS) }
