// Tiles: a grid of tiles measured in output pixels, each shaded at random or
// as a chessboard, with a gap of GAPWIDTH pixels along its left and top
// edge, between the second colour (0) and the tile colour (1).
#include "GeneratorRandom.h"
#include "GeneratorCommon.h"

float3 OutputSize : OUTPUTSIZE = float3(256, 256, 1);
uint TileSizeX : TILESIZEX = 16;
uint TileSizeY : TILESIZEY = 16;
uint NumTilesX : NUMTILESX = 16;
uint NumTilesY : NUMTILESY = 16;
uint NumTilesX2 : NUMTILESX2 = 16;
uint NumTilesY2 : NUMTILESY2 = 16;
float GapWidth : GAPWIDTH = 0;
float4 TilesColour : TILESCOLOUR = float4(1, 1, 1, 1);
float4 SecondColour : SECONDCOLOUR = float4(1, 1, 1, 0);
float BlendAmount : BLENDAMOUNT = 1;
uint TileShadingMode : TILESHADINGMODE = 0;
float AnimationSpeed : ANIMATIONSPEED = 0;
float CurrentTime : CURRENTTIME = 0;

float4 TilesColourOf(float4 q)
{
    // Pixel coordinates, truncated; a negative one counts as 2^32 plus its
    // value in the unsigned divisions.
    int2 pixel = int2((0.5 * q.xy + 0.5) * OutputSize.xy);
    uint2 u = asuint(pixel);
    uint tx = u.x / TileSizeX, ty = u.y / TileSizeY;
    uint lx = u.x % TileSizeX, ly = u.y % TileSizeY;
    float r = 1.0;
    if (TileShadingMode == 0)
    {
        int k = int(AnimationSpeed * CurrentTime * 100.0);
        r = GeneratorHashUnit(int((ty * NumTilesX2 + tx) * 100u) + k);
    }
    else if (TileShadingMode == 1)
    {
        r = float((tx ^ ty) & 1u);
    }
    float e = min(saturate(float(lx) + 1.0 - GapWidth), saturate(float(ly) + 1.0 - GapWidth));
    float v = e * r;
    if (UseColourRamp == 1)
        return GeneratorColourStage(v, TilesColour, BlendAmount);
    float4 c = SecondColour + v * (TilesColour - SecondColour);
    c.a *= BlendAmount;
    if (BlendModeUsesAlpha == 1)
        return c;
    return float4(c.rgb * c.a, 1.0);
}

float4 TilesPS2D(GeneratorPixel2D i) : SV_Target
{
    return TilesColourOf(mul(float4(2.0 * i.uv - 1.0, -1.0, 1.0), WorldInverse));
}

float4 TilesPS3D(GeneratorPixel3D i) : SV_Target
{
    return TilesColourOf(mul(float4(2.0 * i.uvw - 1.0, 1.0), WorldInverse));
}

technique11 EmitTiles2D { GENERATOR_PASS_2D(TilesPS2D) }
technique11 EmitTiles3D { GENERATOR_PASS_3D(TilesPS3D) }
