// The primitive affector: a shape of unit size in the node's space (a
// sphere of radius 1, a box of half-size 1, a cylinder of radius 1 around
// Z, the XY plane, the points of a unit grid on that plane or in space, a
// noise-displaced plane, a sphere's shell). A position within RADIUS of the
// shape's surface (or inside it) is pushed away from the shape ("Repel") or
// pulled to its surface ("Attract"), at a speed falling linearly to 0 at
// RADIUS from the surface, scaled by WEIGHT. The blend mode says how a
// particle's share meets what earlier affectors wrote this step: added,
// blended towards it by the weight, or the larger of the two kept.
// Stickiness, when attracting, takes away that share of a particle's own
// motion close to the surface. Trail points move by the velocity and field
// passes add it.

#define AFFECTOR_OWN_PARTICLE_KERNEL
#include "ParticleShaderStructures.h"
#define AFFECTOR_STANDARD_BUFFERS
#include "ParticleAffectorFunctions.h"

#define MODE_REPEL 0
#define MODE_ATTRACT 1

#define PRIMITIVE_SPHERE 0
#define PRIMITIVE_BOX 1
#define PRIMITIVE_CYLINDER 2
#define PRIMITIVE_PLANE 3
#define PRIMITIVE_GRID_2D 4
#define PRIMITIVE_GRID_3D 5
#define PRIMITIVE_NOISE_2D 6
#define PRIMITIVE_WIREFRAME_SPHERE 7

#define BLEND_ADD 0
#define BLEND_BLEND 1
#define BLEND_MAX 2

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4 DebugRenderColour : DEBUGRENDERCOLOUR;
float Radius : RADIUS;
float VelocityScale : VELOCITYSCALE;
float Randomness : RANDOMNESS;
float Weight : WEIGHT;
float Stickiness : STICKINESS;
float VelocityRandomness : VELOCITYRANDOMNESS;
uint Mode : MODE;
uint PrimitiveType : PRIMITIVETYPE;
uint AffectorBlendMode : AFFECTORBLENDMODE;

SamplerState LinearClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

// ---- The shapes ---------------------------------------------------------------

float Hash2(float2 p)
{
    return frac(sin(dot(p, float2(127.1, 311.7))) * 43758.5453);
}

// Smooth value noise from -0.5 to 0.5.
float Noise2(float2 p)
{
    const float2 i = floor(p);
    const float2 f = frac(p);
    const float2 u = f * f * (3.0 - 2.0 * f);
    const float a = Hash2(i), b = Hash2(i + float2(1.0, 0.0));
    const float c = Hash2(i + float2(0.0, 1.0)), d = Hash2(i + float2(1.0, 1.0));
    return lerp(lerp(a, b, u.x), lerp(c, d, u.x), u.y) - 0.5;
}

// The signed distance from the shape's surface (negative inside) in the
// node's space, and the unit direction away from the shape.
float ShapeDistance(float3 l, out float3 away)
{
    if (PrimitiveType == PRIMITIVE_BOX)
    {
        const float3 q = abs(l) - 1.0;
        const float3 s = float3(l.x < 0.0 ? -1.0 : 1.0, l.y < 0.0 ? -1.0 : 1.0, l.z < 0.0 ? -1.0 : 1.0);
        const float outside = length(max(q, 0.0));
        if (outside > 0.0)
        {
            away = max(q, 0.0) * s / outside;
            return outside;
        }
        // Inside: out through the nearest face.
        if (q.x >= q.y && q.x >= q.z)
            away = float3(s.x, 0.0, 0.0);
        else if (q.y >= q.z)
            away = float3(0.0, s.y, 0.0);
        else
            away = float3(0.0, 0.0, s.z);
        return max(q.x, max(q.y, q.z));
    }
    if (PrimitiveType == PRIMITIVE_CYLINDER)
    {
        const float r = length(l.xy);
        away = r > 1e-6 ? float3(l.xy / r, 0.0) : float3(1.0, 0.0, 0.0);
        return r - 1.0;
    }
    if (PrimitiveType == PRIMITIVE_PLANE || PrimitiveType == PRIMITIVE_NOISE_2D)
    {
        const float height = PrimitiveType == PRIMITIVE_NOISE_2D ? Noise2(l.xy) : 0.0;
        const float d = l.z - height;
        away = float3(0.0, 0.0, d < 0.0 ? -1.0 : 1.0);
        return abs(d);
    }
    if (PrimitiveType == PRIMITIVE_GRID_2D || PrimitiveType == PRIMITIVE_GRID_3D)
    {
        const float3 nearest =
            PrimitiveType == PRIMITIVE_GRID_3D ? round(l) : float3(round(l.xy), 0.0);
        const float3 offset = l - nearest;
        const float d = length(offset);
        away = d > 1e-6 ? offset / d : float3(0.0, 0.0, 1.0);
        return d;
    }
    const float r = length(l);
    away = r > 1e-6 ? l / r : float3(0.0, 0.0, 1.0);
    if (PrimitiveType == PRIMITIVE_WIREFRAME_SPHERE)
    {
        // The shell only: away from it on either side.
        if (r < 1.0)
            away = -away;
        return abs(r - 1.0);
    }
    return r - 1.0;
}

// 1 inside the shape and on it, falling linearly to 0 at RADIUS outside.
float ShapeFalloff(float d)
{
    if (d <= 0.0)
        return 1.0;
    return Radius > 0.0 ? saturate(1.0 - d / Radius) : 0.0;
}

float3 RandomUnit(int seed)
{
    const float z = NormalisedRand(seed) * 2.0 - 1.0;
    const float phi = 6.28318531 * NormalisedRand(seed + 0x2B7);
    const float s = sqrt(saturate(1.0 - z * z));
    return float3(s * cos(phi), s * sin(phi), z);
}

// The full-strength velocity at `position` (in the space WORLD maps into)
// and, in `falloff`, how much of it applies there.
float3 PrimitiveVelocity(float3 position, int seed, out float falloff, out float surface)
{
    const float3 local = mul(float4(position, 1.0), WorldInverse).xyz;
    float3 away;
    surface = ShapeDistance(local, away);
    falloff = ShapeFalloff(surface);
    if (falloff <= 0.0)
        return float3(0.0, 0.0, 0.0);
    float3 direction = mul(away, (float3x3)World);
    const float size = length(direction);
    direction = size > 1e-9 ? direction / size : float3(0.0, 0.0, 1.0);
    // Attracting pulls to the surface: inwards from outside, outwards from
    // inside.
    if (Mode == MODE_ATTRACT && surface > 0.0)
        direction = -direction;
    const float random = lerp(1.0, NormalisedRand(seed + 0x1F3D), saturate(Randomness));
    float3 velocity = direction * (VelocityScale * random);
    if (VelocityRandomness > 0.0)
        velocity += RandomUnit(seed + 0x5E1) * (abs(VelocityScale) * VelocityRandomness);
    return velocity;
}

float3 AffectorVelocityAt(float3 position, int seed)
{
    float falloff, surface;
    const float3 velocity = PrimitiveVelocity(position, seed, falloff, surface);
    return velocity * (falloff * Weight);
}

// ---- Particles ------------------------------------------------------------------

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_GenerateAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    const float4 positionLife = PositionLifeBuffer[index];
    if (positionLife.w <= 0.0)
        return;
    const ParticlePropertiesElement properties = PropertyBuffer[index];
    if (!AffectsEmitter(properties.m_materialIndex))
        return;
    const float4 velocityTime = VelocityTimeBuffer[index];
    float falloff, surface;
    const float3 velocity = PrimitiveVelocity(positionLife.xyz, ParticleSeed(index, properties), falloff, surface);
    float share = falloff * Weight * LifeCurve(ParticleAge(positionLife, velocityTime));
    if (FalloffWeightsValid != 0)
        share *= WeightBuffer[index];
    if (share <= 0.0)
        return;
    float3 moved = RWAffectorVelocityBuffer[index].xyz;
    const float3 own = velocity * TimeDelta;
    if (AffectorBlendMode == BLEND_BLEND)
        moved = lerp(moved, own, saturate(share));
    else if (AffectorBlendMode == BLEND_MAX)
        moved = length(own * share) > length(moved) ? own * share : moved;
    else
        moved += own * share;
    if (Mode == MODE_ATTRACT && Stickiness > 0.0)
    {
        // Close to the surface the particle keeps less of its own motion.
        const float closeness = Radius > 0.0 ? 1.0 - saturate(abs(surface) / Radius) : (surface <= 0.0 ? 1.0 : 0.0);
        moved -= velocityTime.xyz * TimeDelta * (saturate(Stickiness) * closeness * share);
    }
    RWAffectorVelocityBuffer[index] = float4(moved, RWAffectorVelocityBuffer[index].w);
}

technique11 GenerateAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateAffectorVelocities())); }
}

#include "ParticleAffectorKernels.h"
