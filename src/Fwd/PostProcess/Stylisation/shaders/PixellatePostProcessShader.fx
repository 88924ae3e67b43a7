// Large square pixels: the image is cut into a grid of cells "RESOLUTION"
// rows high and as many wide as the aspect gives, each cell showing the
// input at its centre, optionally quantised to a number of steps (with an
// 8 x 8 ordered dither on top), optionally as the phosphor dots of a CRT:
// each colour channel sampled a little to the right of the last and masked
// by a soft elliptical dot of a fixed 400-row grid.
#include "PostProcessCommon.h"

float2 InvViewportSize : INVVIEWPORTSIZE = float2(1.0, 1.0);
int ViewportWidth : VIEWPORTWIDTH = 1;
float Resolution : RESOLUTION = 128.0;
float CurrentTime : CURRENTTIME = 0.0;
float QuantisationStepCount : QUANTISATIONSTEPCOUNT = 32.0;
int QuantisationMode : QUANTISATIONMODE = 1;
int CrtEmulationEnabled : CRTEMULATIONENABLED = 0;

// The 8 x 8 ordered-dither indices 0..63.
Texture2D<uint> DitherTexture : DITHERTEXTURE;

SamplerState LinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
BlendState AlphaBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
};
DepthStencilState NoDepth { DepthEnable = FALSE; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

static const int kQuantiseStep = 1;
static const int kQuantiseStepDither = 2;
// The CRT's dot grid has this many rows whatever the image's height; the
// dots' soft edge is this many dots wide at 400 rows.
static const float kCrtRows = 400.0;
static const float kCrtEdge = 1.69705629;

// The cell grid; fewer than one row counts as one.
float2 CellGrid()
{
    const float aspect = InvViewportSize.y / InvViewportSize.x;
    const float rows = max(Resolution, 1.0);
    return float2(aspect * rows, rows);
}

// The cell's colour at a texture coordinate, channels at most 1, then
// quantised by the mode.
float4 CellValue(float2 t, int mode)
{
    const float2 grid = CellGrid();
    const float2 k = floor(t * grid);
    float4 v = InputBuffer.SampleLevel(LinearClamp, (k + 0.5) / grid, 7.0);
    v.rgb = min(v.rgb, 1.0);
    const float steps = max(QuantisationStepCount, 1.0);
    if (mode == kQuantiseStep)
    {
        v.rgb = floor(v.rgb * steps) / steps;
    }
    else if (mode == kQuantiseStepDither)
    {
        const int2 cell = int2(k) & 7;
        const float d = float(DitherTexture.Load(int3(cell, 0))) / 64.0;
        v.rgb = floor(v.rgb * steps + d) / steps;
    }
    return v;
}

// The phosphor mask of one channel at u, its dots shifted by q dots.
float PhosphorMask(float2 u, float2 dots, float edge, float q)
{
    const float2 f = frac(u * dots + float2(q, 0.0));
    const float r = length(float2(1.6 * f.x - 0.5, f.y - 0.5));
    return 1.0 - saturate((r + edge - 0.5) / edge);
}

// Where the CRT's red, green and blue sample the cells and sit in their
// dots, in dots to the right.
static const float kCrtSampleOffsets[3] = {0.0, 0.3, 0.6};
static const float kCrtDotOffsets[3] = {0.0, 0.6, 1.2};

// The pass for a quantisation mode and CRT setting. The general technique
// reads both from the parameters; the specialised ones
// ("ApplyPixellate_<mode>_<crt>") have them compiled in, so that a device
// which runs both sides of every branch (a software rasteriser does) makes
// no CRT samples and no dither fetch the settings do not use.
float4 PixellatePixel(PostProcessVertexOut i, int mode, bool crt)
{
    const float4 src = PostProcessInput(i.position);
    const float2 u = i.uv;
    float4 b = float4(0.0, 0.0, 0.0, src.a);
    if (!crt)
    {
        b = CellValue(u, mode);
    }
    else
    {
        const float aspect = InvViewportSize.y / InvViewportSize.x;
        const float2 dots = float2(kCrtRows * aspect, kCrtRows);
        const float edge = kCrtEdge * kCrtRows * InvViewportSize.y;
        // One cell sample a channel, each a little to the right.
        b.r = 2.0 * PhosphorMask(u, dots, edge, kCrtDotOffsets[0]) *
              CellValue(u + float2(kCrtSampleOffsets[0] / dots.x, 0.0), mode).r;
        b.g = 2.0 * PhosphorMask(u, dots, edge, kCrtDotOffsets[1]) *
              CellValue(u + float2(kCrtSampleOffsets[1] / dots.x, 0.0), mode).g;
        b.b = 2.0 * PhosphorMask(u, dots, edge, kCrtDotOffsets[2]) *
              CellValue(u + float2(kCrtSampleOffsets[2] / dots.x, 0.0), mode).b;
    }
    return PostProcessBlend(src, b);
}

float4 ApplyPixellatePS(PostProcessVertexOut i) : SV_Target
{
    return PixellatePixel(i, QuantisationMode, CrtEmulationEnabled != 0);
}

#define PIXELLATE_PASS(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepth, 0); \
        SetRasterizerState(NoCull); \
    }

#define PIXELLATE_SPECIALISED(mode, crt) \
    float4 ApplyPixellate_##mode##_##crt##PS(PostProcessVertexOut i) : SV_Target \
    { \
        return PixellatePixel(i, mode, crt != 0); \
    } \
    technique11 ApplyPixellate_##mode##_##crt { PIXELLATE_PASS(ApplyPixellate_##mode##_##crt##PS) }

technique11 ApplyPixellate { PIXELLATE_PASS(ApplyPixellatePS) }
PIXELLATE_SPECIALISED(0, 0)
PIXELLATE_SPECIALISED(1, 0)
PIXELLATE_SPECIALISED(2, 0)
PIXELLATE_SPECIALISED(0, 1)
PIXELLATE_SPECIALISED(1, 1)
PIXELLATE_SPECIALISED(2, 1)
