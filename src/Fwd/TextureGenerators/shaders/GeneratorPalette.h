// The colour stage of the generators whose palette scrolls: the ramp read at
// v plus the palette offset with wrapping addressing, so that the offset
// cycles through the ramp; without a ramp the generator colour as in the
// shared colour stage.
#ifndef GENERATOR_PALETTE_H
#define GENERATOR_PALETTE_H

#include "GeneratorCommon.h"

float PaletteAnimationOffset : PALETTEANIMATIONOFFSET = 0;

SamplerState GeneratorPaletteSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Wrap;
    AddressV = Wrap;
};

float4 GeneratorPaletteStage(float v, float4 c, float a)
{
    if (UseColourRamp == 1)
    {
        float4 ramp = ColourRampTexture.SampleLevel(GeneratorPaletteSampler, float2(v + PaletteAnimationOffset, 0.5), 0);
        return float4(ramp.rgb, ramp.a * a);
    }
    // The shared stage without its ramp read: a texture takes one sampler.
    if (BlendModeUsesAlpha == 1)
        return float4(c.rgb, c.a * v * a);
    return float4(c.rgb * v * a, c.a);
}

#endif
