// Random tiles: the image cut into a grid of tiles, each filled with the
// content of another tile picked by offsets read from two randomisation
// images at the tile's corner; a third image can give each tile a delay,
// drawn one delay per pass. The first GAPWIDTH rows and columns of every
// tile go dark.
#include "PostProcessCommon.h"

float TileSizeX : TILESIZEX = 16.0;
float TileSizeY : TILESIZEY = 16.0;
float NumTilesX : NUMTILESX = 1.0;
float NumTilesY : NUMTILESY = 1.0;
// Whole tiles only: source tiles wrap among these.
float NumTilesX2 : NUMTILESX2 = 1.0;
float NumTilesY2 : NUMTILESY2 = 1.0;
float RandomisationXRange : RANDOMISATIONXRANGE = 0.0;
float RandomisationYRange : RANDOMISATIONYRANGE = 0.0;
float DelayRange : DELAYRANGE = 0.0;
float GapWidth : GAPWIDTH = 0.0;
int ShowOffsets : SHOWOFFSETS = 0;
int UseAsAbsolutePositions : USEASABSOLUTEPOSITIONS = 0;
int DelayActive : DELAYACTIVE = 0;
int DelayIndex : DELAYINDEX = 0;

Texture2D<float4> RandomisationXTexture : RANDOMISATIONXTEXTURE;
Texture2D<float4> RandomisationYTexture : RANDOMISATIONYTEXTURE;
Texture2D<float4> DelayTexture : DELAYTEXTURE;

SamplerState PointClamp { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

float4 RandomiseTilesPS(PostProcessVertexOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const uint2 size = uint2(max(TileSizeX, 1.0), max(TileSizeY, 1.0));
    const uint2 tile = uint2(p) / size;
    const float2 corner = float2(tile) / float2(max(NumTilesX, 1.0), max(NumTilesY, 1.0));
    const float rx = RandomisationXTexture.SampleLevel(PointClamp, corner, 0.0).r;
    const float ry = RandomisationYTexture.SampleLevel(PointClamp, corner, 0.0).g;
    const float dl = DelayTexture.SampleLevel(PointClamp, corner, 0.0).r;
    if (ShowOffsets != 0)
        return float4(rx, ry, dl, 1.0);
    const int2 local = p - int2(tile * size);
    const int2 offset = int2(trunc(rx * RandomisationXRange), trunc(ry * RandomisationYRange));
    if (DelayActive != 0 && int(trunc(dl * DelayRange)) != DelayIndex)
        discard;
    const int2 picked = UseAsAbsolutePositions != 0 ? offset : int2(tile) + offset;
    const uint2 wholeTiles = uint2(max(NumTilesX2, 1.0), max(NumTilesY2, 1.0));
    const uint2 source = uint2(picked) % wholeTiles;
    float4 colour = InputBuffer.Load(int3(int2(source * size) + local, 0));
    const float gap = min(saturate(float(local.x) + 1.0 - GapWidth), saturate(float(local.y) + 1.0 - GapWidth));
    colour.rgb *= gap;
    return PostProcessBlend(PostProcessInput(i.position), colour);
}

technique11 RandomiseTiles
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RandomiseTilesPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
