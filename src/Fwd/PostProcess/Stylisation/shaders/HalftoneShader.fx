// A print screen of dots. Each point of a regular grid is built from its
// vertex index, turned by the screen angle and given the ink coverage of the
// image under it; the geometry stage grows it into a square of side
// sqrt(coverage), turned by a per-point random angle, and the pixel stage
// draws a soft disc (or the halftone texture) in the screen's colour, added
// onto the dot target. "CopyToScreen" blends the dot image over the input.
#include "PostProcessCommon.h"

float2 ViewportSize : VIEWPORTSIZE = float2(1, 1);
float2 InvViewportSize : INVVIEWPORTSIZE = float2(1, 1);
int ViewportWidth : VIEWPORTWIDTH = 1;
// Bound for replacement effects; the cell size acts through the grid.
float MaxPointSize : MAXPOINTSIZE = 8.0;
uint NumPointsX : NUMPOINTSX = 1;
uint NumPointsY : NUMPOINTSY = 1;
// 0 black, 1 cyan, 2 magenta, 3 yellow, 4 grey.
uint CmykChannel : CMYKCHANNEL = 0;
float RotAngle : ROTANGLE = 0.0;
// Bound for replacement effects; the colours are inverted before they come.
int InvertColour : INVERTCOLOUR = 0;
float RotationRandomness : ROTATIONRANDOMNESS = 0.0;
float PointScale : POINTSCALE = 1.0;
float4 ChannelColour : CHANNELCOLOUR = float4(1, 1, 1, 1);
float4 TintColour : TINTCOLOUR = float4(1, 1, 1, 1);

Texture2D<float4> ProcessedBuffer : PROCESSEDBUFFER;
Texture2D<float4> HalftoneTexture : HALFTONETEXTURE;

SamplerState LinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

// Every dot adds its colour weighted by its own alpha, in colour and alpha.
BlendState AddDots
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = SRC_ALPHA;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

// 6.3 / 2^31: a hash in 0..2^31 becomes a turn of up to 6.3 radians.
static const float HALFTONE_TURN_PER_HASH = 2.93366620e-9;
// The geometry stage drops points of a size at or below this.
static const float HALFTONE_MIN_DOT = 0.001;
// The square's half side in grid cells at full coverage.
static const float HALFTONE_DOT_EXTENT = 2.3;

struct HalftonePoint
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
    float size : TEXCOORD1;
};

struct HalftoneCorner
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
};

// The ink a screen lays at a texel: the black key K is the smallest ink of
// the three colours, the colour screens carry what is left over it.
float Coverage(float4 s, uint channel)
{
    const float3 ink = 1.0 - s.rgb;
    const float k = min(ink.r, min(ink.g, ink.b));
    if (channel == 0)
        return 1.0 - k;
    if (channel == 1)
        return ink.r - k;
    if (channel == 2)
        return ink.g - k;
    if (channel == 3)
        return ink.b - k;
    if (channel == 4)
        return 0.333 * (s.r + s.g + s.b) * s.a;
    return 0.0;
}

HalftonePoint PointVS(uint k : SV_VertexID)
{
    const uint x = k % NumPointsX;
    const uint y = k / NumPointsX;
    const float2 p = 4.0 * float2(float(x) / float(NumPointsX), float(y) / float(NumPointsY)) - 2.0;
    const float c = cos(RotAngle);
    const float s = sin(RotAngle);
    const float2 turned = float2(p.x * c - p.y * s, p.x * s + p.y * c);
    const float2 t = float2(0.5 * turned.x + 0.5, 0.5 - 0.5 * turned.y);
    const float4 texel = InputBuffer.SampleLevel(LinearClamp, t, 0);

    HalftonePoint o;
    o.position = float4(turned, 0.0, 1.0);
    o.colour = float4(ChannelColour.rgb, texel.a);
    o.size = sqrt(max(Coverage(texel, CmykChannel), 0.0));
    return o;
}

// The lattice hash of the point's index: the same in every screen, so a
// dot keeps its turn across the four.
uint PointHash(uint n)
{
    const uint m = (n << 13) ^ n;
    return (m * (m * m * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}

[maxvertexcount(4)]
void DotGS(point HalftonePoint input[1], uint n : SV_PrimitiveID, inout TriangleStream<HalftoneCorner> stream)
{
    const float d = input[0].size;
    if (!(d > HALFTONE_MIN_DOT))
        return;
    const float b = float(PointHash(n)) * RotationRandomness * HALFTONE_TURN_PER_HASH;
    const float cb = cos(b);
    const float sb = sin(b);
    const float2 e = d * PointScale * HALFTONE_DOT_EXTENT *
                     float2((ViewportSize.y / ViewportSize.x) / float(NumPointsX), 1.0 / float(NumPointsY));
    const float2 corners[4] = {float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, -1)};
    const float2 uvs[4] = {float2(0, 1), float2(1, 1), float2(0, 0), float2(1, 0)};
    for (uint i = 0; i < 4; ++i)
    {
        const float2 c = corners[i];
        const float2 turned = float2(c.x * cb - c.y * sb, c.x * sb + c.y * cb);
        HalftoneCorner o;
        o.position = input[0].position + float4(e * turned, 0.0, 0.0);
        o.colour = input[0].colour;
        o.uv = uvs[i];
        stream.Append(o);
    }
}

// A disc whose edge fades over the outer quarter of its radius.
float4 DotPS(HalftoneCorner i) : SV_Target
{
    const float r = length(2.0 * i.uv - 1.0);
    return float4(i.colour.rgb, saturate(4.0 * (1.0 - r)) * i.colour.a);
}

float4 TexturedDotPS(HalftoneCorner i) : SV_Target
{
    return HalftoneTexture.SampleLevel(LinearClamp, i.uv, 0) * i.colour;
}

float4 CopyToScreenPS(PostProcessVertexOut i) : SV_Target
{
    const int3 at = int3(int2(i.position.xy), 0);
    return PostProcessBlend(InputBuffer.Load(at), ProcessedBuffer.Load(at));
}

technique11 Halftone
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, PointVS()));
        SetGeometryShader(CompileShader(gs_5_0, DotGS()));
        SetPixelShader(CompileShader(ps_5_0, DotPS()));
        SetBlendState(AddDots, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 HalftoneTextured
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, PointVS()));
        SetGeometryShader(CompileShader(gs_5_0, DotGS()));
        SetPixelShader(CompileShader(ps_5_0, TexturedDotPS()));
        SetBlendState(AddDots, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 CopyToScreen
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, CopyToScreenPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
