// A grid of lines on the surfaces of a layer, drawn into the G-buffer's
// colour before lighting: where the surface's position in the grid's space
// lies near a whole-numbered plane, its colour darkens.
#include "GBufferOverlayCommon.h"

float4x4 GridTransform : GRIDTRANSFORM;
float GridLineWidth : GRIDLINEWIDTH;
float Contrast : CONTRAST;

// 0 on a line, 1 away from lines, with a soft edge a tenth of the width
// wide. A width at or below 0 draws no line: the limit of ever thinner
// lines, and no division by 0.
float GridLineFactor(float3 position)
{
    float w = GridLineWidth;
    if (w <= 0.0)
        return 1.0;
    float3 g = frac(mul(float4(position, 1.0), GridTransform).xyz);
    float3 q = abs(2.0 * g - 1.0);
    float3 a = saturate(((1.0 - w) - q) * 10.0 / w);
    return min(a.x, min(a.y, a.z));
}

float4 GridPixel(int2 pixel, uint s, int flags)
{
    float4 c = LoadTarget(pixel, s, flags);
    if (!OverlayInMask(pixel, s, flags))
        return c;
    float m = GridLineFactor(OverlayWorldPosition(pixel, s, flags));
    float factor = m * saturate(Contrast) + saturate(1.0 - Contrast);
    return float4(c.rgb * factor, c.a);
}

OVERLAY_TECHNIQUES(Grid, GridPixel)
