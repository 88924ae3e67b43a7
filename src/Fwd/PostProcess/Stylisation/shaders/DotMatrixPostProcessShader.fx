// The image as a grid of square cells, RESOLUTION of them down and as many
// across as the aspect gives, each drawn as one element: a soft disc, the
// tile image or one tile of a sheet. EFFECTFACTORS = (scale, colour): how
// far an element shrinks with its cell's brightness and takes its colour.
#include "PostProcessCommon.h"

float2 InvViewportSize : INVVIEWPORTSIZE = float2(1, 1);
int ViewportWidth : VIEWPORTWIDTH = 1;
float Resolution : RESOLUTION = 128.0;
float CurrentTime : CURRENTTIME = 0.0;
float2 EffectFactors : EFFECTFACTORS = float2(0, 1);
// Tiles across and down the sheet.
float2 SheetSize : SHEETSIZE = float2(1, 1);
// 0 random, 1 by brightness, 2 repeating the sheet's own layout.
int SheetMode : SHEETMODE = 0;

Texture2D<float4> ImageTexture : IMAGETEXTURE;

SamplerState TrilinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState AlphaBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
};
BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

// The smallest element scale: a black cell's element all but vanishes.
static const float DOT_MIN_SCALE = 1e-5;
static const float DOT_RADIUS = 0.45;
static const float SQRT2 = 1.41421356;

struct Cell
{
    float2 grid;     // cells across and down
    float2 index;    // this pixel's cell
    float2 local;    // the element's position, -0.5..0.5 across a full element
    float scale;     // the element's size in cells
    float brightness;
    float4 colour;   // the factor the element is multiplied by
};

Cell CellAt(float2 uv)
{
    const float2 size = 1.0 / InvViewportSize;
    Cell c;
    c.grid = float2(Resolution * size.x / size.y, Resolution);
    const float2 f = uv * c.grid;
    c.index = floor(f);
    const float4 s = InputBuffer.SampleLevel(TrilinearClamp, (c.index + 0.5) / c.grid, 0);
    c.brightness = (s.r + s.g + s.b) / 3.0;
    c.scale = clamp(1.0 + EffectFactors.x * (c.brightness - 1.0), DOT_MIN_SCALE, 1.0);
    c.local = (frac(f) - 0.5) / c.scale;
    c.colour = 1.0 + EffectFactors.y * (s - 1.0);
    return c;
}

// How far one pixel moves through the element, in element units.
float2 PixelStep(Cell c)
{
    const float2 size = 1.0 / InvViewportSize;
    return c.grid / (c.scale * size);
}

// The element sampled at `uv` with the given gradients, its colour
// weighted by its own alpha, 0 outside the (scaled) element.
float4 Element(Cell c, float2 uv, float2 ddx, float2 ddy)
{
    if (abs(c.local.x) > 0.5 || abs(c.local.y) > 0.5)
        return float4(0, 0, 0, 0);
    float4 e = ImageTexture.SampleGrad(TrilinearClamp, uv, ddx, ddy);
    e.rgb *= e.a;
    return e;
}

float4 Finish(PostProcessVertexOut i, float4 b)
{
    return PostProcessBlend(PostProcessInput(i.position), b);
}

float4 ImagePS(PostProcessVertexOut i) : SV_Target
{
    const Cell c = CellAt(i.uv);
    const float2 step = PixelStep(c);
    return Finish(i, Element(c, c.local + 0.5, float2(step.x, 0), float2(0, step.y)) * c.colour);
}

// The sheet's tile of the cell: (column, row), row 0 at the top.
float2 SheetTile(Cell c)
{
    const float2 s = SheetSize;
    if (SheetMode == 2)
        return fmod(c.index, s);
    float n;
    if (SheetMode == 1)
        n = saturate(c.brightness) * s.x * s.y;
    else
        n = frac(sin(c.index.y * c.grid.x + c.index.x) * 43758.5469) * s.x * s.y;
    return float2(floor(fmod(n, s.x)), fmod(floor(n / s.x), s.y));
}

float4 ImageSheetPS(PostProcessVertexOut i) : SV_Target
{
    const Cell c = CellAt(i.uv);
    const float2 step = PixelStep(c) / SheetSize;
    const float2 uv = (SheetTile(c) + c.local + 0.5) / SheetSize;
    return Finish(i, Element(c, uv, float2(step.x, 0), float2(0, step.y)) * c.colour);
}

// A disc of radius 0.45 cells whose edge fades over about a pixel; the
// alpha is the cell's, unmasked.
float4 ProceduralPS(PostProcessVertexOut i) : SV_Target
{
    const Cell c = CellAt(i.uv);
    const float2 step = PixelStep(c);
    const float e = max(step.x, step.y);
    const float r = length(c.local);
    const float m = 1.0 - saturate((r + SQRT2 * e - DOT_RADIUS) / (SQRT2 * e));
    return Finish(i, float4(m * c.colour.rgb, c.colour.a));
}

technique11 ApplyDotMatrixImage
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ImagePS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 ApplyDotMatrixImageSheet
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ImageSheetPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 ApplyDotMatrixProcedural
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ProceduralPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
