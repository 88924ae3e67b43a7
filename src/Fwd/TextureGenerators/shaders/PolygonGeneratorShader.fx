// Polygon: a regular polygon of SIDES sides, inradius SCALE / 3 at half
// coverage, turned by ORIENTATION whole turns, with a soft band of about
// four pixels per unit of SOFTNESS; filled or as an outline. No colour ramp.
#include "GeneratorCommon.h"

int Sides : SIDES = 3;
int Filled : FILLED = 1;
float Orientation : ORIENTATION = 0;
float Softness : SOFTNESS = 0.5;
float Scale : SCALE = 1;
float BlendAmount : BLENDAMOUNT = 1;
float4 PolygonColour : POLYGONCOLOUR = float4(1, 1, 1, 1);

static const float kPolygonTwoPi = 6.28318530718;

float PolygonCoverage(float2 q)
{
    float s = max(4.0 * Softness * max(InvGridSize.x, InvGridSize.y), 0.0001);
    float sum = 0.0;
    [loop] for (int k = 0; k < Sides; ++k)
    {
        float theta = (float(k) / float(Sides) + Orientation) * kPolygonTwoPi;
        float d = max(q.x * sin(theta) + q.y * cos(theta) - Scale / 3.0 + s / 2.0, 0.0);
        sum += d * d;
    }
    float a = saturate(sqrt(sum) / s);
    return Filled == 1 ? 1.0 - a : 1.0 - 2.0 * abs(a - 0.5);
}

float4 PolygonPS2D(GeneratorPixel2D i) : SV_Target
{
    float2 p = 2.0 * i.uv - 1.0;
    float c = PolygonCoverage(GeneratorPatternPoint(p).xy);
    if (BlendModeUsesAlpha == 1)
        return float4(PolygonColour.rgb, PolygonColour.a * c * BlendAmount);
    float k = PolygonColour.a * c * BlendAmount;
    return float4(PolygonColour.rgb * k, 1.0);
}

// Volumes get the colour without the shape.
float4 PolygonPS3D(GeneratorPixel3D i) : SV_Target
{
    if (BlendModeUsesAlpha == 1)
        return float4(PolygonColour.rgb, 0.0);
    return float4(0.0, 0.0, 0.0, 1.0);
}

technique11 EmitPolygon2D { GENERATOR_PASS_2D(PolygonPS2D) }
technique11 EmitPolygon3D { GENERATOR_PASS_3D(PolygonPS3D) }
