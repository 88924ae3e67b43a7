// Reading the exponential variance shadow maps (EVSM) the deferred renderer
// makes for its spot lights and omni cubes. A texel holds the filtered
// moments (p, p^2, n, n^2) of the occluders it covers, p = exp(c.x d) and
// n = -exp(-c.y d), with d the occluder's distance from the light over the
// map's far plane (the light's far distance for a spot map, the cube's far
// plane for an omni cube) and c the exponents bound as EVSMEXPONENTS. Every
// effect that reads these maps tests a receiver the same way, so the lit
// surfaces and the light scattered in the air agree.
#ifndef HALVENMARK_DEFERRED_LIGHTING_VARIANCE_SHADOWS_H
#define HALVENMARK_DEFERRED_LIGHTING_VARIANCE_SHADOWS_H

// One-sided Chebyshev bound with the light-bleeding floor cut off.
float EvsmChebyshev(float2 moments, float t)
{
    if (t <= moments.x)
        return 1.0;
    float variance = max(moments.y - moments.x * moments.x, 1e-6 * moments.x * moments.x + 1e-12);
    float d = t - moments.x;
    return saturate((variance / (variance + d * d) - 0.2) / 0.8);
}

// The light that reaches a receiver at normalised distance `distanceToLight`
// through a texel's moments: the smaller of the positive and the negative
// warp's bounds. The receiver is drawn a little towards the light so that a
// surface does not shadow itself.
float EvsmShadow(float4 moments, float distanceToLight, float2 exponents)
{
    float d = saturate(distanceToLight) - 0.001;
    float p = exp(exponents.x * d);
    float n = -exp(-exponents.y * d);
    return min(EvsmChebyshev(moments.xy, p), EvsmChebyshev(moments.zw, n));
}

// A receiver's normalised distance in a map drawn with far plane `far`.
float EvsmDistance(float3 lightToReceiver, float far)
{
    return length(lightToReceiver) / max(far, 1e-4);
}

#endif
