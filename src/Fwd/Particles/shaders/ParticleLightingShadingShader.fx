// Lighting shading: every particle of the affected emitters is lit by the
// frame's forward-lighting light set (ambient, directional, point, spot
// with their shadow slices, area lights and the first environment map).
// Light masks name objects, which particles are not: every light reaches
// every particle.
//
// A light of colour C arriving along L (unit, towards the light) with
// attenuation a (distance, cone and shadow) adds C x a x w, where w blends
// between lighting the particle as a small sphere, which takes the light
// whatever its direction (w = 1), and as a surface facing along its normal
// N (turned towards the viewer; the view direction without a normal):
//   w = lerp(1, F(N.L), USENORMALAMOUNT)
//   F(c) = saturate((c - cos R) / (1 - cos R)), R = FACINGANGLERANGE
// A range R of pi/2 gives Lambert's cosine; wider ranges wrap the light
// round the particle, narrower ones leave only the lights near N.
// Ambient light and the environment map add unweighted.
//
// Compiled with the forward-light omission defines (FORWARD_NO_...) of the
// frame, a variant leaves out the light kinds the frame has none of, as
// the lit materials do.
//
// The light l combines with the shading colour s:
//   COLOURBLENDMODE 0 multiply:    s.rgb x l, alpha s.a
//   COLOURBLENDMODE 1 add:         s.rgb + l, alpha s.a
//   COLOURBLENDMODE 2 subtract:    max(s.rgb - l, 0), alpha s.a
//   COLOURBLENDMODE 3 blend:       l, alpha s.a
//   COLOURBLENDMODE 4 scale alpha: s.rgb, alpha s.a x luminance(l)
// and the result r is mixed in by the blend amount: lerp(s, r, amount).
// Particles of other emitters keep their shading colour.
#include "ParticleShaderStructures.h"
#include "ForwardLighting.h"

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<uint2> ParticleNormalBuffer : PARTICLENORMALBUFFER;
RWStructuredBuffer<uint2> RWShadedColourBuffer : RWSHADEDCOLOURBUFFER : register(u0);

TextureCube EnvironmentCubeMap : ENVMAPCUBEMAP;
float4x4 World : WORLD;
float4x4 ViewInverse : VIEWINVERSE;
uint ColourBlendMode : COLOURBLENDMODE;
float ColourBlendAmount : COLOURBLENDAMOUNT;
float UseNormalAmount : USENORMALAMOUNT;
float FacingAngleRange : FACINGANGLERANGE;
uint AffectorEmitterMask : AFFECTOREMITTERMASK;
uint NumParticles : NUMPARTICLES;

SamplerState EnvironmentSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };

float DirectionWeight(float3 N, float3 L)
{
    const float range = clamp(FacingAngleRange, 1e-3, kShadingPi);
    const float edge = cos(range);
    const float facing = saturate((dot(N, L) - edge) / max(1.0 - edge, 1e-6));
    return lerp(1.0, facing, saturate(UseNormalAmount));
}

float3 LightParticle(float3 P, float3 N)
{
    float3 sum = ForwardLighting.m_ambientColour.rgb;
    uint count = 0;
#ifndef FORWARD_NO_MASKED_AMBIENT_LIGHTS
    count = min(ForwardLighting.m_numAmbientLights, kMaxForwardLightingAmbientLights);
    for (uint a = 0; a < count; ++a)
        sum += ForwardLighting.m_ambientLights[a].m_colour.rgb;
#endif

#ifndef FORWARD_NO_DIRECTIONAL_LIGHTS
    count = min(ForwardLighting.m_numDirectionalLights, kMaxForwardLightingDirectionalLights);
    for (uint d = 0; d < count; ++d)
    {
        const ForwardDirectionalLight light = ForwardLighting.m_directionalLights[d];
        sum += light.m_colour.rgb * DirectionWeight(N, -normalize(light.m_direction));
    }
#endif

#ifndef FORWARD_NO_POINT_LIGHTS
    count = min(ForwardLighting.m_numPointLights, kMaxForwardLightingPointLights);
    for (uint p = 0; p < count; ++p)
    {
        const ForwardPointLight light = ForwardLighting.m_pointLights[p];
        const float3 toLight = light.m_position - P;
        const float distance = length(toLight);
        if (distance <= 0.0)
            continue;
        const float attenuation = LightDistanceAttenuation(distance, light.m_attenuationInner,
                                                           light.m_attenuationOuter, light.m_falloffPower,
                                                           light.m_flags);
        sum += light.m_colour.rgb * attenuation * DirectionWeight(N, toLight / distance);
    }
#endif

#ifndef FORWARD_NO_SPOT_LIGHTS
    count = min(ForwardLighting.m_numSpotLights, kMaxForwardLightingSpotLights);
    for (uint s = 0; s < count; ++s)
    {
        const ForwardSpotLight light = ForwardLighting.m_spotLights[s];
        const float3 toLight = light.m_position - P;
        const float distance = length(toLight);
        if (distance <= 0.0)
            continue;
        const float3 L = toLight / distance;
        float attenuation = SpotConeAttenuation(dot(-L, normalize(light.m_direction)), light.m_spotAngleInner,
                                                light.m_spotAngleOuter, light.m_penumbraPower) *
                            LightDistanceAttenuation(distance, light.m_attenuationInner, light.m_attenuationOuter,
                                                     light.m_falloffPower, light.m_flags);
        if (attenuation <= 0.0)
            continue;
        attenuation *= ForwardSpotShadow(light, P);
        sum += light.m_colour.rgb * attenuation * DirectionWeight(N, L);
    }
#endif

#ifndef FORWARD_NO_AREA_LIGHTS
    // Rectangle lights from their nearest point, as surfaces see them.
    count = min(ForwardLighting.m_numAreaLights, kMaxForwardLightingAreaLights);
    for (uint r = 0; r < count; ++r)
    {
        const ForwardAreaLight light = ForwardLighting.m_areaLights[r];
        const float4x4 worldToLocal = light.m_worldToLocal;
        const float3 local = mul(float4(P, 1.0), worldToLocal).xyz;
        const float2 halfSize = abs(light.m_areaLightScale);
        const float3 localToLight = float3(clamp(local.xy, -halfSize, halfSize), 0.0) - local;
        const float distance = length(localToLight);
        const float attenuation = LightDistanceAttenuation(distance, light.m_attenuationInner,
                                                           light.m_attenuationOuter, light.m_falloffPower,
                                                           light.m_flags);
        if (attenuation <= 0.0)
            continue;
        float emit = distance > 0.0 ? local.z / distance : 1.0;
        emit = (light.m_flags & LIGHTFLAGS_AREALIGHT_SINGLESIDED) ? saturate(emit) : abs(emit);
        const float3 L = distance > 0.0 ? normalize(mul(localToLight, transpose((float3x3)worldToLocal))) : N;
        sum += light.m_colour.rgb * attenuation * emit * DirectionWeight(N, L);
    }
#endif

#ifndef FORWARD_NO_ENVIRONMENT_MAPS
    if (ForwardLighting.m_numEnvmaps > 0)
        sum += EnvironmentCubeMap.SampleLevel(EnvironmentSampler, N, 8.0).rgb *
               ForwardLighting.m_envmaps[0].m_brightness;
#endif
    return sum;
}

float4 Combine(float4 s, float3 l)
{
    if (ColourBlendMode == 1)
        return float4(s.rgb + l, s.a);
    if (ColourBlendMode == 2)
        return float4(max(s.rgb - l, 0.0), s.a);
    if (ColourBlendMode == 3)
        return float4(l, s.a);
    if (ColourBlendMode == 4)
        return float4(s.rgb, s.a * dot(l, float3(0.2126, 0.7152, 0.0722)));
    return float4(s.rgb * l, s.a);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateAffectorColours(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles)
        return;
    const uint material = PropertyBuffer[i].m_materialIndex & PARTICLE_MATERIAL_MASK;
    if (((AffectorEmitterMask >> (material & 31)) & 1) == 0)
        return;
    const float3 P = mul(float4(PositionLifeBuffer[i].xyz, 1.0), World).xyz;
    const float3 toEye = ViewInverse[3].xyz - P;
    const float3 V = dot(toEye, toEye) > 0.0 ? normalize(toEye) : float3(0.0, 0.0, -1.0);
    float3 N = mul(UnpackHalf4(ParticleNormalBuffer[i]).xyz, (float3x3)World);
    N = dot(N, N) > 1e-12 ? normalize(N) : V;
    if (dot(N, V) < 0.0)
        N = -N;
    const float4 s = UnpackHalf4(RWShadedColourBuffer[i]);
    RWShadedColourBuffer[i] = PackHalf4(lerp(s, Combine(s, LightParticle(P, N)), ColourBlendAmount));
}

technique11 GenerateAffectorColours
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateAffectorColours())); }
}
