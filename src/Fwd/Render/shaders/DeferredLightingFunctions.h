// What the tiled lighting effects share: the tile and point-list records, the
// G-buffer reads, position reconstruction, the packed lighting sample and the
// physically based light evaluation. Include "ShaderSharedStructures.h"
// first with DECLARE_DEFERRED_LIGHT_BUFFERS defined when the light batches
// are read from their constant buffers.
#ifndef HALVENMARK_DEFERRED_LIGHTING_FUNCTIONS_H
#define HALVENMARK_DEFERRED_LIGHTING_FUNCTIONS_H

#include "ShaderSharedStructures.h"
#include "RaytracePrimitivesShader.h"
#include "ShadingModels.h"

#define DEFERRED_TILE_SIZE 8
#define DEFERRED_TILE_PIXELS 64
// Points of a point list that one group (the "tile" of a list) holds.
#define DEFERRED_POINTS_PER_GROUP 256
#define DEFERRED_PI 3.14159265

// One element of a point list lit like a G-buffer.
struct DeferredGBufferSample
{
    float3 m_worldPosition;
    uint m_materialIndex;
    float3 m_worldNormal;
    uint m_objectId;
    uint2 m_diffuseColour;  // rgba as four halves
    uint2 m_specularColour; // rgb as halves, roughness in the fourth
};

// A tile index texel of a tile with nothing to light.
#define DEFERRED_TILE_NOT_LISTED 0xffffffff

// One listed tile of a render layer (or one group of a point list). Its
// shading samples are m_samplesCount entries of the MSAA counts and
// lighting buffers from m_samplesOffset on; its pixels' entries of the
// pixel sample info buffer start at 64 x its list index. A point group's
// samples are its points, from m_samplesOffset on.
struct DeferredTileInfo
{
    float3 m_worldMinPos;
    float3 m_worldMaxPos;
    float m_minDepth;
    float m_maxDepth;
    uint2 m_tilePixelPosition;
    uint m_samplesOffset;
    uint m_samplesCount;
    uint m_materialFlags;
    uint m_pad;
};

// The object of a surface sample that every light reaches: the G-buffer
// did not say which object drew it.
#define DEFERRED_OBJECT_ANY 0xffffffff

// A surface sample ready for lighting. m_objectId is the object index (its
// bit in the lights' object masks is the index modulo 32), or
// DEFERRED_OBJECT_ANY.
struct DeferredSurface
{
    float3 m_position;
    float3 m_normal;
    float3 m_albedo;
    float3 m_specularColour;
    float m_roughness;
    uint m_materialIndex;
    uint m_objectId;
    bool m_valid;
};

// An entry of the MSAA counts buffer: which pixel of the tile (bits 0-5),
// which of its samples is shaded (bits 8-11), and the samples that take
// its result (bits 16-31).
uint PackTileSample(uint pixelInTile, uint sampleIndex, uint coverage)
{
    return (pixelInTile & 63u) | ((sampleIndex & 15u) << 8) | ((coverage & 0xffffu) << 16);
}

uint TileSamplePixel(uint packed) { return packed & 63u; }
uint TileSampleIndex(uint packed) { return (packed >> 8) & 15u; }
uint TileSampleCoverage(uint packed) { return packed >> 16; }

// An entry of the pixel sample info buffer: the pixel's first shading
// sample in the lighting buffer, and how many it has (0 when nothing was
// drawn there).
uint2 PackPixelSampleInfo(uint firstSample, uint count)
{
    return uint2(firstSample, count);
}

// ---- the packed lighting sample ------------------------------------------------
// Eight bytes a sample: red and green, then blue and a fourth channel, as
// halves. The lighting buffer holds the light that leaves the surface
// (diffuse already multiplied by the albedo, plus specular), so the
// composite adds it to the ambient term without knowing the lights.

uint2 PackLightingSample(float4 lighting)
{
    return uint2(f32tof16(lighting.x) | (f32tof16(lighting.y) << 16), f32tof16(lighting.z) | (f32tof16(lighting.w) << 16));
}

float4 UnpackLightingSample(uint2 packed)
{
    return float4(f16tof32(packed.x), f16tof32(packed.x >> 16), f16tof32(packed.y), f16tof32(packed.y >> 16));
}

float4 UnpackHalf4(uint2 packed)
{
    return UnpackLightingSample(packed);
}

// ---- G-buffer reads -----------------------------------------------------------
// Colour target: albedo in rgb, coverage in alpha. Normal target: the world
// normal in xyz (a cleared pixel holds (0, 0, 1, 0)); its w holds the
// material index. Specular target: the specular colour (reflectance at
// normal incidence) in rgb and the roughness in alpha. A sample at the far
// plane (depth 1) holds no surface.

// The world position of a point on the screen: `uv` in 0 to 1 across the
// layer (top row 0), `depth` the stored depth, through the inverse of the
// camera's view-projection.
float3 ReconstructWorldPosition(float2 uv, float depth, float4x4 viewProjectionInverse)
{
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0);
    float4 world = mul(clip, viewProjectionInverse);
    return world.xyz / world.w;
}

// Every sample of a pixel is placed at the pixel's centre: the lighting of a
// sample differs from its neighbours by its normal and material, not by a
// fraction of a pixel in position.
float2 PixelCentreUV(uint2 pixel, float2 invLayerSize)
{
    return (float2(pixel) + 0.5) * invLayerSize;
}

DeferredSurface MakeSurface(float3 position, float4 colour, float4 normal, float4 specular, float depth)
{
    DeferredSurface surface;
    surface.m_position = position;
    float len = length(normal.xyz);
    surface.m_normal = len > 0.0 ? normal.xyz / len : float3(0, 0, 1);
    surface.m_albedo = colour.rgb;
    surface.m_specularColour = specular.rgb;
    surface.m_roughness = specular.a;
    surface.m_materialIndex = uint(max(normal.w, 0.0));
    surface.m_objectId = DEFERRED_OBJECT_ANY;
    surface.m_valid = depth < 1.0;
    return surface;
}

// The object of the baked-lighting target's w (see the G-buffer pass): its
// bit plus 1, negated for unlit materials; 0 where no object was drawn.
uint ObjectFromGBufferCode(float code)
{
    float a = abs(code);
    return a < 0.5 ? DEFERRED_OBJECT_ANY : uint(a + 0.5) - 1u;
}

// Whether a light restricted to the objects of `mask` lights the surface.
bool LightReachesObject(uint mask, DeferredSurface surface)
{
    return surface.m_objectId == DEFERRED_OBJECT_ANY || ((mask >> (surface.m_objectId & 31u)) & 1u) != 0;
}

DeferredSurface SurfaceFromGBufferSample(DeferredGBufferSample s)
{
    float4 diffuse = UnpackHalf4(s.m_diffuseColour);
    float4 specular = UnpackHalf4(s.m_specularColour);
    DeferredSurface surface = MakeSurface(s.m_worldPosition, diffuse, float4(s.m_worldNormal, 0.0), specular, 0.0);
    surface.m_materialIndex = s.m_materialIndex;
    surface.m_objectId = s.m_objectId;
    return surface;
}

// ---- physically based terms ---------------------------------------------------
// Lights carry their colour as the radiance a white Lambert surface facing
// them returns, so the diffuse term is the albedo times the cosine (no 1/pi)
// and the specular lobe is scaled by pi to match. Specular: GGX distribution,
// height-correlated Smith visibility and Schlick's Fresnel; the diffuse term
// keeps the energy the specular lobe did not reflect.

// The light leaving the surface towards the eye for unit light colour
// arriving from direction `l` (towards the light).
float3 EvaluateBRDF(DeferredSurface surface, float3 l, float3 v)
{
    float NdotL = saturate(dot(surface.m_normal, l));
    if (NdotL <= 0.0)
        return float3(0, 0, 0);
    float NdotV = max(dot(surface.m_normal, v), 1e-4);
    float3 h = normalize(l + v);
    float NdotH = saturate(dot(surface.m_normal, h));
    float VdotH = saturate(dot(v, h));
    float alpha = RoughnessToAlpha(surface.m_roughness);
    float3 F = FresnelSchlick(surface.m_specularColour, VdotH);
    float3 specular =
        F * (DistributionGGX(NdotH, alpha) * VisibilitySmithGGXCorrelated(NdotV, NdotL, alpha) * DEFERRED_PI);
    float3 diffuse = surface.m_albedo * (1.0 - F);
    return (diffuse + specular) * NdotL;
}

// ---- distance and cone falloff ------------------------------------------------
// A light is at full strength up to m_attenuationInner and fades to nothing
// at m_attenuationOuter, shaped by m_falloffPower; with inverse-square
// attenuation it falls as 1 / d^2, windowed to end at m_attenuationOuter.

float LightRange(DeferredLight light)
{
    return max(light.m_attenuationOuter, light.m_attenuationInner);
}

float LightAttenuation(DeferredLight light, float d)
{
    return LightDistanceAttenuation(d, light.m_attenuationInner, light.m_attenuationOuter, light.m_falloffPower,
                                    light.m_flags);
}

float ConeAttenuation(DeferredLight light, float3 toSurface)
{
    if (light.m_flags & LIGHTFLAGS_DISABLE_CONE_ATTENUATION)
        return 1.0;
    return SpotConeAttenuation(dot(toSurface, light.m_direction), light.m_coneAngleCosInner,
                               light.m_coneAngleCosOuter, light.m_penumbraFalloffPower);
}

// ---- lights -------------------------------------------------------------------

// Omni, spot and omni-ambient lights. An omni-ambient light adds its
// ambient colour times the albedo, faded by distance, with no direction.
float3 EvaluatePointSpotLight(DeferredLight light, DeferredSurface surface, float3 eye)
{
    float3 toLight = light.m_position - surface.m_position;
    float d = length(toLight);
    float att = LightAttenuation(light, d);
    if (att <= 0.0)
        return float3(0, 0, 0);
    float3 l = d > 0.0 ? toLight / d : surface.m_normal;
    float3 result = light.m_ambientColour.rgb * surface.m_albedo * att *
                    (light.m_lightType == LIGHT_TYPE_OMNIAMBIENT ? 1.0 : 0.0);
    if (light.m_lightType == LIGHT_TYPE_SPOT)
        att *= ConeAttenuation(light, -l);
    float3 v = normalize(eye - surface.m_position);
    return result + light.m_colour.rgb * att * EvaluateBRDF(surface, l, v);
}

// A rectangle of half-size m_areaLightScale.xy in the light's local XY
// plane, emitting along its local +Z (both ways unless single-sided). The
// light comes from the point of the rectangle closest to the surface,
// weighted by the cosine at the emitter and faded by that point's distance.
float3 EvaluateAreaLight(DeferredLight light, DeferredSurface surface, float3 eye)
{
    float3 local = mul(float4(surface.m_position, 1.0), light.m_viewToLocalTransform).xyz;
    float2 onRect = clamp(local.xy, -light.m_areaLightScale.xy, light.m_areaLightScale.xy);
    float3 closest = mul(float4(onRect, 0.0, 1.0), light.m_worldTransform).xyz;
    float3 emitterNormal = normalize(mul(float4(0, 0, 1, 0), light.m_worldTransform).xyz);
    float3 toLight = closest - surface.m_position;
    float d = length(toLight);
    float att = LightAttenuation(light, d);
    if (att <= 0.0)
        return float3(0, 0, 0);
    float3 l = d > 0.0 ? toLight / d : surface.m_normal;
    float emit = dot(emitterNormal, -l);
    if (light.m_flags & LIGHTFLAGS_AREALIGHT_SINGLESIDED)
        emit = saturate(emit);
    else
        emit = abs(emit);
    // A surface inside the rectangle's plane still receives light.
    emit = d > 0.0 ? emit : 1.0;
    float3 v = normalize(eye - surface.m_position);
    return light.m_colour.rgb * att * emit * EvaluateBRDF(surface, l, v);
}

// m_direction is where the light travels.
float3 EvaluateDirectionalLight(DirectionalLight light, DeferredSurface surface, float3 eye)
{
    float len = length(light.m_direction);
    if (len <= 0.0)
        return float3(0, 0, 0);
    float3 l = -light.m_direction / len;
    float3 v = normalize(eye - surface.m_position);
    return light.m_colour.rgb * EvaluateBRDF(surface, l, v);
}

// Sky light without its shadow samples: the sky colour in the direction of
// the normal times the brightness, with the dome weight fading the light of
// surfaces that face downwards.
float3 EvaluateSkyLightTerm(float3 skyColour, float brightness, float verticalWeight, DeferredSurface surface,
                            float3 skyNormal)
{
    float dome = lerp(1.0, saturate(skyNormal.y * 0.5 + 0.5), saturate(verticalWeight));
    return skyColour * surface.m_albedo * (brightness * dome);
}

// Rim light: a Fresnel-like fringe where the surface turns away from the
// eye, (1 - N.V)^falloff times the intensity.
float EvaluateRimTerm(DeferredSurface surface, float3 eye, float falloff)
{
    float3 v = normalize(eye - surface.m_position);
    return pow(saturate(1.0 - saturate(dot(surface.m_normal, v))), max(falloff, 1e-4));
}

// Whether a sphere reaches a tile's world bounds.
bool SphereTouchesBox(float3 centre, float radius, float3 boxMin, float3 boxMax)
{
    float3 d = centre - ClosestPointOnBox(centre, boxMin, boxMax);
    return dot(d, d) <= radius * radius;
}

// How far from its position a light can add anything: its range, grown for
// an area light by the rectangle's half diagonal in world units.
float LightReach(float range, uint lightType, float3 areaScale, float4x4 world)
{
    if (lightType != LIGHT_TYPE_AREA)
        return range;
    return range + length(areaScale.xy * float2(length(world[0].xyz), length(world[1].xyz)));
}

// Whether a light can add anything inside a tile's world bounds.
bool LightTouchesTile(DeferredLight light, DeferredTileInfo tile)
{
    float reach = LightReach(LightRange(light), light.m_lightType, light.m_areaLightScale, light.m_worldTransform);
    return SphereTouchesBox(light.m_position, reach, tile.m_worldMinPos, tile.m_worldMaxPos);
}

#endif
