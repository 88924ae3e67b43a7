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

float4 ClearPS2D(GeneratorPixel2D i) : SV_Target { return FlatColour(); }
float4 ClearPS3D(GeneratorPixel3D i) : SV_Target { return FlatColour(); }

technique11 EmitClear2D { GENERATOR_PASS_2D(ClearPS2D) }
technique11 EmitClear3D { GENERATOR_PASS_3D(ClearPS3D) }
