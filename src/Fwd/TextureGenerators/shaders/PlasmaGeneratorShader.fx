// Plasma: sums of sines of the pixel's point in pattern space, ten units
// across the image before the transform, in eight formulas by MODE.
#include "GeneratorPalette.h"

float Param0 : PARAM0 = 1;
float Param1 : PARAM1 = 1;
float Param2 : PARAM2 = 1;
float4 PlasmaColour : PLASMACOLOUR = float4(1, 1, 1, 1);
float BlendAmount : BLENDAMOUNT = 1;
int Mode : MODE = 0;

float PlasmaValue(float3 q)
{
    float sx = 0.5 + 0.5 * sin(q.x);
    float sy = 0.5 + 0.5 * sin(q.y);
    float l = length(q);
    float s = 0.5 + 0.5 * sin(Param0 * l + 10.0 * Param1);
    float value = 0.0;
    if (Mode == 0)
        value = 0.4 * (sx + sy + 0.5 + 0.5 * sin(q.z));
    else if (Mode == 1)
        value = s;
    else if (Mode == 2)
        value = (sx + s) / 2.0;
    else if (Mode == 3)
        value = (s * sy + sx) / 2.0;
    else if (Mode == 4)
        value = 0.5 + 0.5 * sin(Param0 * l + q.x + 10.0 * Param1);
    else if (Mode == 5)
        value = 0.5 + 0.5 * cos(q.x / (0.2 * sin(q.y) + 0.8) + Param0);
    else if (Mode == 6)
        value = 0.5 + 0.5 * cos(q.x / (0.2 * sin(0.5 * q.y) + 0.8) + Param0) * sin(q.x + Param1);
    else if (Mode == 7)
        value = 0.5 + 0.5 * sin(Param0 * sin(q.y) + q.x);
    // Mode 0 reaches 1.2.
    return min(value, 1.0);
}

float4 PlasmaPS2D(GeneratorPixel2D i) : SV_Target
{
    float2 p = 10.0 * float2(2.0 * i.uv.x * NoiseAspect.x - 1.0, 2.0 * i.uv.y * NoiseAspect.y - 1.0);
    float v = PlasmaValue(GeneratorPatternPoint(p).xyz);
    return GeneratorPaletteStage(v, PlasmaColour, BlendAmount);
}

float4 PlasmaPS3D(GeneratorPixel3D i) : SV_Target
{
    float3 p = 10.0 * (2.0 * i.uvw * NoiseAspect - 1.0);
    float v = PlasmaValue(GeneratorPatternPoint3D(p).xyz);
    return GeneratorPaletteStage(v, PlasmaColour, BlendAmount);
}

technique11 EmitPlasma2D { GENERATOR_PASS_2D(PlasmaPS2D) }
technique11 EmitPlasma3D { GENERATOR_PASS_3D(PlasmaPS3D) }
