// Forward lighting: every light of the frame's "ForwardRenderLightBuffer"
// evaluated at one surface point. Spot lights with a shadow slice are
// shadowed through exponential variance shadow maps: each texel of the
// spot-shadow array holds the first two moments of exp(k * depth), and
// Chebyshev's bound on them gives a soft visibility.
//
// A variant may be told that its frame holds no light of a kind
// (FORWARD_NO_DIRECTIONAL_LIGHTS, FORWARD_NO_POINT_LIGHTS,
// FORWARD_NO_SPOT_LIGHTS, FORWARD_NO_AREA_LIGHTS,
// FORWARD_NO_MASKED_AMBIENT_LIGHTS, FORWARD_NO_SPOT_SHADOWS): that kind's
// code is left out. The software rasteriser runs every branch and one pass
// of every loop even when the count is zero, so a kind that is absent
// would otherwise cost as much as one light of it.
#ifndef HALVENMARK_FORWARD_LIGHTING_H
#define HALVENMARK_FORWARD_LIGHTING_H

#include "ShaderSharedStructures.h"
#include "ShadingModels.h"

cbuffer ForwardRenderLightBuffer
{
    ForwardLightingConstantBufferStruct ForwardLighting;
};

Texture2DArray<float2> ForwardSpotShadowBuffer : FORWARDRENDERSPOTSHADOWBUFFER;
float ForwardExponentialShadowK : EXPONENTIALSHADOWK = 40.0;

SamplerState ForwardShadowSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

// What a light needs to know about the point it lights.
struct ForwardSurface
{
    float3 worldPosition;
    float3 normal;  // unit, facing the viewer
    float3 view;    // unit, from the point to the eye
    float3 albedo;
    float3 specularColour; // reflectance at normal incidence
    float metallic;
    float roughness;
    uint objectIndex;
};

// Light masks hold one bit per object index modulo 32.
bool ForwardLightReaches(uint mask, uint objectIndex)
{
    return (mask >> (objectIndex & 31u)) & 1u;
}

// One light of unit colour arriving along L: the diffuse part is Lambert's
// N.L times what the specular's Fresnel leaves (metals have none), the
// specular part Cook-Torrance; both scaled so that a white light straight
// onto a white matte surface gives white. The tiled deferred lighting
// answers the same for the same surface.
float3 ForwardLightResponse(ForwardSurface s, float3 L)
{
    float NdotL = dot(s.normal, L);
    if (NdotL <= 0.0)
        return float3(0.0, 0.0, 0.0);
    float3 fresnel = FresnelSchlick(s.specularColour, saturate(dot(s.view, normalize(s.view + L))));
    float3 diffuse = s.albedo * (1.0 - s.metallic) * (1.0 - fresnel) * LambertDiffuse(NdotL);
    float3 specular = float3(0.0, 0.0, 0.0);
    if (any(s.specularColour > 0.0))
        specular = CookTorranceSpecular(s.normal, s.view, L, s.specularColour, s.roughness);
    return (diffuse + specular) * kShadingPi;
}

// Chebyshev's upper bound on the fraction of the filtered texel nearer than
// the receiver, with the light-bleeding floor cut off.
float ForwardSpotShadow(ForwardSpotLight light, float3 worldPosition)
{
#ifdef FORWARD_NO_SPOT_SHADOWS
    return 1.0;
#endif
    if (light.m_shadowMapIndex == 0xffffffffu)
        return 1.0;
    float4 texel = mul(float4(worldPosition, 1.0), light.m_shadowMapTransform);
    if (texel.w <= 0.0)
        return 1.0;
    float3 uvz = texel.xyz / texel.w;
    if (any(uvz.xy < 0.0) || any(uvz.xy > 1.0))
        return 1.0;
    float depth = length(worldPosition - light.m_position) / max(light.m_shadowMapFarPlane, 0.0001);
    float2 moments = ForwardSpotShadowBuffer.SampleLevel(ForwardShadowSampler, float3(uvz.xy, light.m_shadowMapIndex), 0);
    float warped = exp(ForwardExponentialShadowK * (saturate(depth) - 1.0));
    if (warped <= moments.x)
        return 1.0;
    float variance = max(moments.y - moments.x * moments.x, 0.00001);
    float d = warped - moments.x;
    float bound = variance / (variance + d * d);
    return saturate((bound - 0.2) / 0.8);
}

float3 ForwardDirectionalLighting(ForwardSurface s)
{
    float3 sum = float3(0.0, 0.0, 0.0);
#ifdef FORWARD_NO_DIRECTIONAL_LIGHTS
    return sum;
#endif
    uint count = min(ForwardLighting.m_numDirectionalLights, kMaxForwardLightingDirectionalLights);
    for (uint i = 0; i < count; ++i)
    {
        ForwardDirectionalLight light = ForwardLighting.m_directionalLights[i];
        if (!ForwardLightReaches(light.m_affectedObjectsMask, s.objectIndex))
            continue;
        sum += light.m_colour.rgb * ForwardLightResponse(s, -normalize(light.m_direction));
    }
    return sum;
}

float3 ForwardPointLighting(ForwardSurface s)
{
    float3 sum = float3(0.0, 0.0, 0.0);
#ifdef FORWARD_NO_POINT_LIGHTS
    return sum;
#endif
    uint count = min(ForwardLighting.m_numPointLights, kMaxForwardLightingPointLights);
    for (uint i = 0; i < count; ++i)
    {
        ForwardPointLight light = ForwardLighting.m_pointLights[i];
        if (!ForwardLightReaches(light.m_affectedObjectsMask, s.objectIndex))
            continue;
        float3 toLight = light.m_position - s.worldPosition;
        float distance = length(toLight);
        float attenuation = LightDistanceAttenuation(distance, light.m_attenuationInner, light.m_attenuationOuter,
                                                     light.m_falloffPower, light.m_flags);
        if (attenuation <= 0.0 || distance <= 0.0)
            continue;
        sum += light.m_colour.rgb * attenuation * ForwardLightResponse(s, toLight / distance);
    }
    return sum;
}

float3 ForwardSpotLighting(ForwardSurface s)
{
    float3 sum = float3(0.0, 0.0, 0.0);
#ifdef FORWARD_NO_SPOT_LIGHTS
    return sum;
#endif
    uint count = min(ForwardLighting.m_numSpotLights, kMaxForwardLightingSpotLights);
    for (uint i = 0; i < count; ++i)
    {
        ForwardSpotLight light = ForwardLighting.m_spotLights[i];
        if (!ForwardLightReaches(light.m_affectedObjectsMask, s.objectIndex))
            continue;
        float3 toLight = light.m_position - s.worldPosition;
        float distance = length(toLight);
        if (distance <= 0.0)
            continue;
        float3 L = toLight / distance;
        float cone = SpotConeAttenuation(dot(-L, normalize(light.m_direction)), light.m_spotAngleInner,
                                         light.m_spotAngleOuter, light.m_penumbraPower);
        float attenuation = cone * LightDistanceAttenuation(distance, light.m_attenuationInner,
                                                            light.m_attenuationOuter, light.m_falloffPower,
                                                            light.m_flags);
        if (attenuation <= 0.0)
            continue;
        attenuation *= ForwardSpotShadow(light, s.worldPosition);
        sum += light.m_colour.rgb * attenuation * ForwardLightResponse(s, L);
    }
    return sum;
}

// Rectangle lights in their local xy plane, of half extent
// m_areaLightScale, emitting along their local +z (both ways unless
// single-sided), as their visible surface faces: lit from the rectangle's
// nearest point, weighted by the cosine at the emitter and faded by that
// point's distance, as the tiled deferred lighting does.
float3 ForwardAreaLighting(ForwardSurface s)
{
    float3 sum = float3(0.0, 0.0, 0.0);
#ifdef FORWARD_NO_AREA_LIGHTS
    return sum;
#endif
    uint count = min(ForwardLighting.m_numAreaLights, kMaxForwardLightingAreaLights);
    for (uint i = 0; i < count; ++i)
    {
        ForwardAreaLight light = ForwardLighting.m_areaLights[i];
        if (!ForwardLightReaches(light.m_affectedObjectsMask, s.objectIndex))
            continue;
        float4x4 worldToLocal = light.m_worldToLocal;
        float3 local = mul(float4(s.worldPosition, 1.0), worldToLocal).xyz;
        float2 halfSize = abs(light.m_areaLightScale);
        float3 nearest = float3(clamp(local.xy, -halfSize, halfSize), 0.0);
        float3 localToLight = nearest - local;
        float distance = length(localToLight);
        float attenuation = LightDistanceAttenuation(distance, light.m_attenuationInner, light.m_attenuationOuter,
                                                     light.m_falloffPower, light.m_flags);
        if (attenuation <= 0.0)
            continue;
        // The light's frame is rigid (its scale is the extent), so local
        // distances and cosines are the world's.
        float emit = distance > 0.0 ? local.z / distance : 1.0;
        emit = (light.m_flags & LIGHTFLAGS_AREALIGHT_SINGLESIDED) ? saturate(emit) : abs(emit);
        // Back to world space: for a rotation the inverse's transpose points
        // the same way as the inverse's inverse.
        float3 L = distance > 0.0 ? normalize(mul(localToLight, transpose((float3x3)worldToLocal))) : s.normal;
        sum += light.m_colour.rgb * attenuation * emit * ForwardLightResponse(s, L);
    }
    return sum;
}

// Ambient light: the sum of those reaching everything plus the masked ones.
float3 ForwardAmbientLighting(ForwardSurface s)
{
    float3 sum = ForwardLighting.m_ambientColour.rgb;
#ifndef FORWARD_NO_MASKED_AMBIENT_LIGHTS
    uint count = min(ForwardLighting.m_numAmbientLights, kMaxForwardLightingAmbientLights);
    for (uint i = 0; i < count; ++i)
    {
        ForwardAmbientLight light = ForwardLighting.m_ambientLights[i];
        if (ForwardLightReaches(light.m_affectedObjectsMask, s.objectIndex))
            sum += light.m_colour.rgb;
    }
#endif
    return sum * s.albedo * (1.0 - s.metallic);
}

// Every light of the frame at one point.
float3 EvaluateForwardLighting(ForwardSurface s)
{
    return ForwardAmbientLighting(s) + ForwardDirectionalLighting(s) + ForwardPointLighting(s) +
           ForwardSpotLighting(s) + ForwardAreaLighting(s);
}

#endif
