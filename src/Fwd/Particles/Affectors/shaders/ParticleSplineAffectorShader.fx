// The spline attractor: each particle finds its nearest point on the
// spline's knot records among the segments whose parameters meet the
// window SPLINETIMEMIN..SPLINETIMEMAX, is pulled back into the tube of
// AFFECTORRADIUS round the curve and moves along the curve at SPLINERATE.
// An open spline gives no push along the curve past its last segment; a
// looping one carries on from its last segment into its first. Particles
// gain the velocity as a displacement of velocity x time step in the
// affector velocity buffer.
//
// Space: WORLD is the affector's local matrix; the knots are in the
// spline's own space, WORLDINVERSE takes a particle there and WORLD brings
// the velocity back.

#include "ParticleShaderStructures.h"

// Samples along each segment for the nearest point, then the bisection
// steps that refine it.
#define SEGMENT_SAMPLES 8
#define REFINE_STEPS 4
// A longer spline is searched over its first this many segments.
#define MAX_SEARCHED_SEGMENTS 512

// One knot of the spline node's buffer and its segment to the next knot
// (88 bytes).
struct SplinePoint
{
    float3 m_position;
    float3 m_nextPosition;
    float3 m_incomingTangent;
    float3 m_outgoingTangent;
    float3 m_up;
    float3 m_scale;
    float m_time;
    float m_nextTime;
    float m_lengthTime;
    float m_nextLengthTime;
};

StructuredBuffer<SplinePoint> SplinePointBuffer : SPLINEPOINTBUFFER;
StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<float> WeightBuffer : WEIGHTBUFFER;
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u0);

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
int SplinePointCount : SPLINEPOINTCOUNT;
int SplineLooping : SPLINELOOPING;
float AffectorRadius : AFFECTORRADIUS;
float VelocityScale : VELOCITYSCALE;
float Randomness : RANDOMNESS;
float SplineRate : SPLINERATE;
float SplineTimeMin : SPLINETIMEMIN;
float SplineTimeMax : SPLINETIMEMAX;
float4 LifeEffectCoeffs : LIFEEFFECTCOEFFS;
uint AffectorEmitterMask0 : AFFECTOREMITTERMASK0;
uint AffectorEmitterMask1 : AFFECTOREMITTERMASK1;
float TimeDelta : TIMEDELTA;
uint MaxNumParticles : MAXNUMPARTICLES;
uint FalloffWeightsValid : FALLOFFWEIGHTSVALID;

// The Hermite curve of a segment at u in 0..1, and its derivative.
float3 SegmentAt(SplinePoint s, float u, out float3 tangent)
{
    const float u2 = u * u;
    const float u3 = u2 * u;
    tangent = s.m_position * (6.0 * u2 - 6.0 * u) + s.m_outgoingTangent * (3.0 * u2 - 4.0 * u + 1.0) +
              s.m_nextPosition * (6.0 * u - 6.0 * u2) + s.m_incomingTangent * (3.0 * u2 - 2.0 * u);
    return s.m_position * (2.0 * u3 - 3.0 * u2 + 1.0) + s.m_outgoingTangent * (u3 - 2.0 * u2 + u) +
           s.m_nextPosition * (-2.0 * u3 + 3.0 * u2) + s.m_incomingTangent * (u3 - u2);
}

float DistanceSquaredAt(SplinePoint s, float u, float3 p)
{
    float3 tangent;
    const float3 d = SegmentAt(s, u, tangent) - p;
    return dot(d, d);
}

float LifeCurve(float t)
{
    const float4 c = LifeEffectCoeffs;
    const float s = 1.0 - t;
    return max(c.x * s * s * s + 3.0 * c.y * t * s * s + 3.0 * c.z * t * t * s + c.w * t * t * t, 0.0);
}

bool AffectsEmitter(uint materialIndex)
{
    const uint index = materialIndex & PARTICLE_MATERIAL_MASK;
    if (index < 32)
        return ((AffectorEmitterMask0 >> index) & 1) != 0;
    if (index < 64)
        return ((AffectorEmitterMask1 >> (index - 32)) & 1) != 0;
    return AffectorEmitterMask0 == 0xFFFFFFFF && AffectorEmitterMask1 == 0xFFFFFFFF;
}

// The nearest point of the searched segments to p: false when no segment
// meets the window.
bool NearestOnSpline(float3 p, out float3 nearest, out float3 direction, out bool atOpenEnd)
{
    nearest = p;
    direction = float3(0.0, 0.0, 0.0);
    atOpenEnd = false;
    // An open spline's last knot starts no segment.
    const int segments = min(SplineLooping != 0 ? SplinePointCount : SplinePointCount - 1, MAX_SEARCHED_SEGMENTS);
    float best = 3.4e38;
    int bestSegment = -1;
    float bestU = 0.0;
    for (int i = 0; i < segments; ++i)
    {
        const SplinePoint s = SplinePointBuffer[i];
        if (s.m_nextTime < SplineTimeMin || s.m_time > SplineTimeMax)
            continue;
        for (int k = 0; k <= SEGMENT_SAMPLES; ++k)
        {
            const float u = float(k) / SEGMENT_SAMPLES;
            const float d = DistanceSquaredAt(s, u, p);
            if (d < best)
            {
                best = d;
                bestSegment = i;
                bestU = u;
            }
        }
    }
    if (bestSegment < 0)
        return false;
    const SplinePoint s = SplinePointBuffer[bestSegment];
    float step = 0.5 / SEGMENT_SAMPLES;
    for (int r = 0; r < REFINE_STEPS; ++r)
    {
        const float lower = saturate(bestU - step);
        const float upper = saturate(bestU + step);
        if (DistanceSquaredAt(s, lower, p) < DistanceSquaredAt(s, bestU, p))
            bestU = lower;
        if (DistanceSquaredAt(s, upper, p) < DistanceSquaredAt(s, bestU, p))
            bestU = upper;
        step *= 0.5;
    }
    float3 tangent;
    nearest = SegmentAt(s, bestU, tangent);
    direction = dot(tangent, tangent) > 0.0 ? normalize(tangent) : tangent;
    const float t = lerp(s.m_time, s.m_nextTime, bestU);
    atOpenEnd = SplineLooping == 0 && bestSegment == segments - 1 && bestU >= 1.0;
    atOpenEnd = atOpenEnd || (SplineLooping == 0 && t >= SplineTimeMax);
    return true;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_GenerateAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles || SplinePointCount <= 0)
        return;
    const float4 positionLife = PositionLifeBuffer[index];
    if (positionLife.w <= 0.0)
        return;
    const ParticlePropertiesElement properties = PropertyBuffer[index];
    if (!AffectsEmitter(properties.m_materialIndex))
        return;
    const float3 local = mul(float4(positionLife.xyz, 1.0), WorldInverse).xyz;
    float3 nearest, direction;
    bool atOpenEnd;
    if (!NearestOnSpline(local, nearest, direction, atOpenEnd))
        return;
    // Back into the tube round the curve, then along it.
    const float3 toCurve = nearest - local;
    const float distance = length(toCurve);
    const float radius = max(AffectorRadius, 0.0);
    float3 velocity = distance > radius ? toCurve * ((distance - radius) / distance) : float3(0.0, 0.0, 0.0);
    if (!atOpenEnd)
        velocity += direction * SplineRate;
    const int seed = int(index * 7919u + properties.m_spawnCount * 104729u);
    const float random = lerp(1.0, NormalisedRand(seed), saturate(Randomness));
    const float4 velocityTime = VelocityTimeBuffer[index];
    const float age = velocityTime.w > 0.0 ? 1.0 - saturate(positionLife.w / velocityTime.w) : 0.0;
    float scale = VelocityScale * random * LifeCurve(age);
    if (FalloffWeightsValid != 0)
        scale *= WeightBuffer[index];
    velocity = mul(velocity * scale, (float3x3)World);
    RWAffectorVelocityBuffer[index] += float4(velocity * TimeDelta, 0.0);
}

technique11 GenerateAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateAffectorVelocities())); }
}
