// The twirl: each pixel reads the input at its own radius about the image
// centre, turned by the angle offset plus the radial scale times the
// radius, the turn scaled by the mask.
#include "ImageWarpCommon.h"

float RadialScale : RADIALSCALE = 1.0;
// Radians.
float AngleOffset : ANGLEOFFSET = 0.0;
float2 CentrePos : CENTREPOS = float2(0, 0);

float4 TwirlPS(WarpPixel i) : SV_Target
{
    const float2 p = 2.0 * i.uv - 1.0 - CentrePos;
    // Measured from the +v axis towards +u.
    const float phi = atan2(p.x, p.y);
    const float r = length(p);
    const float theta = (phi + AngleOffset + r * RadialScale) * WarpMaskFactor(i.uv);
    const float2 at = float2(0.5 + 0.5 * r * sin(theta), 0.5 + 0.5 * r * cos(theta));
    const float4 e = SourceTexture.SampleLevel(WarpLinearClamp, at, 0);
    const float4 s = SourceTexture.SampleLevel(WarpLinearClamp, i.uv, 0);
    return WarpBlend(s, e);
}

technique11 ApplyDisplacement2D { WARP_PASS_2D(TwirlPS) }
