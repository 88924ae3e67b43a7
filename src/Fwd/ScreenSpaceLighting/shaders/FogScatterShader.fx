// Height fog with a sun glow over a layer's composited image, per sample of
// a multisampled image. The fog along the ray from the eye to the sample is
// the integral of a density that falls exponentially with height, so a ray
// that climbs meets thinner fog than one that stays level; the amount is
// capped at the maximum intensity (and at 1), and its colour runs from the
// fog colour to the sun colour as the ray turns towards the sun.
#include "GBufferOverlayCommon.h"

float4 FogScatterColour : FOGSCATTERCOLOUR = float4(1, 1, 1, 1);
float4 SunlightColour : SUNLIGHTCOLOUR = float4(1, 1, 1, 1);
float FogDensity : FOGDENSITY = 0.0;
float SunIntensity : SUNINTENSITY = 0.0;
float SunFalloff : SUNFALLOFF = 0.001;
float3 SunDirection : SUNDIRECTION = float3(0, 0, 1);
float CameraFogHeight : CAMERAFOGHEIGHT = 0.0;
float BlendAmount : BLENDAMOUNT = 1.0;
float MaxDistance : MAXDISTANCE = 0.0;
float MaxFogIntensity : MAXFOGINTENSITY = 0.0;
float ColourSpacePower : COLOURSPACEPOWER = 1.0;
// The eye of one view (the context's camera) and those of a multi-view
// layer's views.
float3 CameraPosition : CAMERAPOSITION;
float4 EyePositions[OVERLAY_MAX_VIEWS] : MULTIVIEWEYEPOSITIONS;

// Rays closer to level than this take it, so that the integral stays finite.
#define FOG_MIN_SLOPE 0.0001

float3 FogEye(int2 p, int flags)
{
    if ((flags & OVERLAY_MULTIPLE_VIEWS) == 0)
        return CameraPosition;
    float2 uv;
    return EyePositions[OverlayViewOfPixel(p, flags, uv)].xyz;
}

float4 FogPixel(int2 p, uint s, int flags)
{
    float4 c = LoadTarget(p, s, flags);
    float3 eye = FogEye(p, flags);
    float3 ray = OverlayWorldPosition(p, s, flags) - eye;
    float distance = length(ray);
    float d = min(distance, MaxDistance);
    float3 v = distance > 0.0 ? ray / distance : float3(0, 0, 1);
    float y = abs(v.y) < FOG_MIN_SLOPE ? FOG_MIN_SLOPE : v.y;

    float sun = SunIntensity * pow(max(dot(v, SunDirection), 0.0), SunFalloff);
    float fog = max((1.0 - exp(-d * y * FogDensity)) / y, 0.0) * exp(-FogDensity * CameraFogHeight) * BlendAmount;
    fog = max(min(fog, min(MaxFogIntensity, 1.0)), 0.0);
    fog = pow(fog, ColourSpacePower);
    float3 colour = pow(max(lerp(FogScatterColour.rgb, SunlightColour.rgb, sun), 0.0), ColourSpacePower);
    return float4(lerp(c.rgb, colour, fog), c.a);
}

OVERLAY_TECHNIQUES(FogScattering, FogPixel)
