// Flat Colour: one colour everywhere, in 2D and in every slice of a volume.
#include "GeneratorCommon.h"

float4 ClearColour : CLEARCOLOUR = float4(1, 1, 1, 1);
float BlendAmount : BLENDAMOUNT = 1;

float4 FlatColour()
{
    // With a ramp the colour is its first texel column.
    if (UseColourRamp == 1)
        return GeneratorColourStage(0.0, ClearColour, BlendAmount);
    return GeneratorColourStage(1.0, ClearColour, BlendAmount);
}

struct ClearPixel2D
{
    float4 position : SV_Position;
    nointerpolation float4 colour : COLOR0;
};

// The colour is the same for every pixel: the vertex stage works it out
// once a corner and the pixel stage only writes it.
ClearPixel2D ClearVS2D(GeneratorVertex i)
{
    ClearPixel2D o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.colour = FlatColour();
    return o;
}

float4 ClearPS2D(ClearPixel2D i) : SV_Target { return i.colour; }
float4 ClearPS3D(GeneratorPixel3D i) : SV_Target { return FlatColour(); }

technique11 EmitClear2D { GENERATOR_PASS_2D_WITH(ClearVS2D, ClearPS2D) }
technique11 EmitClear3D { GENERATOR_PASS_3D(ClearPS3D) }
