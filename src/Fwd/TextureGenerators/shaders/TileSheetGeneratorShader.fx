// Tile Sheet: one linked image into the cell the viewport selects, sampled
// through the inverse generator transform; with the identity it fills the
// cell exactly. Outside the image the clamped addressing repeats its edge.
#include "GeneratorCommon.h"

float BlendAmount : BLENDAMOUNT = 1;
Texture2D TileImage : TILEIMAGE;

SamplerState TileImageSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

float4 TileSheetPS2D(GeneratorPixel2D i) : SV_Target
{
    float4 p = mul(float4(2.0 * i.uv.x - 1.0, 2.0 * i.uv.y - 1.0, -1.0, 1.0), WorldInverse);
    float4 colour = TileImage.SampleLevel(TileImageSampler, float2(0.5 * p.x + 0.5, 0.5 * p.y + 0.5), 0);
    return float4(colour.rgb, colour.a * BlendAmount);
}

technique11 EmitTileSheet2D { GENERATOR_PASS_2D(TileSheetPS2D) }
