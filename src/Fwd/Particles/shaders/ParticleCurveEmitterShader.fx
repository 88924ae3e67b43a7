// The spline emitter: new particles on random rings around a curve of cubic
// Hermite segments, starting along and away from it, and afterwards the push
// that carries living particles on along the curve. A particle keeps its
// curve parameter in the fourth value of its emission position, so the push
// knows where each particle is on the curve.

#include "ParticleEmission.h"

// One segment of the spline node's knot buffer (88 bytes).
struct SplineSegment
{
    float3 m_start;
    float3 m_end;
    float3 m_endTangent;
    float3 m_startTangent;
    float3 m_up;
    float3 m_scale;
    float m_startParameter;
    float m_endParameter;
    float m_startLength;
    float m_endLength;
};

StructuredBuffer<SplineSegment> SplinePointBuffer : SPLINEPOINTBUFFER;
StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<uint> RespawnListBuffer : RESPAWNLISTBUFFER;

RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER : register(u1);
RWStructuredBuffer<float4> RWEmissionPositionBuffer : RWEMISSIONPOSITIONBUFFER : register(u2);
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER : register(u3);
RWStructuredBuffer<ParticlePropertiesElement> RWPropertyBuffer : RWPROPERTYBUFFER : register(u4);
RWStructuredBuffer<uint2> RWColourBuffer : RWCOLOURBUFFER : register(u5);
RWStructuredBuffer<uint2> RWParticleNormalBuffer : RWPARTICLENORMALBUFFER : register(u6);
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u7);

float4x4 World : WORLD;
uint SplinePointCount : SPLINEPOINTCOUNT;
int SplineLooping : SPLINELOOPING;
float SplineEndTime : SPLINEENDTIME;
float SplineTimeMin : SPLINETIMEMIN;
float SplineTimeMax : SPLINETIMEMAX;
float Radius : RADIUS;
float RadiusRandomness : RADIUSRANDOMNESS;
float InitialDirVelocity : INITIALDIRVELOCITY;
float InitialNormalVelocity : INITIALNORMALVELOCITY;
int ColourClones : COLOURCLONES;
Texture2D ColourRamp : COLOURRAMP;

float Life : LIFE;
float LifeRandomness : LIFERANDOMNESS;
float Randomness : RANDOMNESS;
float EmissionRate : EMISSIONRATE;
uint BaseRandomSeed : BASERANDOMSEED;
uint UseRepeatableRandoms : USEREPEATABLERANDOMS;
uint NumParticles : NUMPARTICLES;
float FollowSplineAmount : FOLLOWSPLINEAMOUNT;
float FollowSplineRate : FOLLOWSPLINERATE;
float TimeDelta : TIMEDELTA;
float ParentTransformWeight : PARENTTRANSFORMWEIGHT;
float4 ParentTransformLifeCoeffs : PARENTTRANSFORMLIFECOEFFS;

float4 EmissionColour : EMISSIONCOLOUR;
uint EmissionColourMode : EMISSIONCOLOURMODE;
float EmissionColourParameter : EMISSIONCOLOURPARAMETER;
Texture2D EmissionColourTexture : EMISSIONCOLOURTEXTURE;
SamplerState LinearWrap { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; };
SamplerState LinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

#define RING_TURN 6.21

float R(int n)
{
    return NormalisedRand(n);
}

// A closed curve repeats past its end; an open one stops there.
float WrapParameter(float t)
{
    if (SplineLooping != 0 && t >= SplineEndTime && SplineEndTime > 0.0)
        return fmod(t, SplineEndTime);
    return min(t, SplineEndTime);
}

// The first segment k whose successor starts past t, else the last one.
// Start parameters rise along the spline, so the first such k is found by
// halving the range.
uint SegmentOf(float t)
{
    uint low = 0;
    uint high = SplinePointCount - 1;
    while (low < high)
    {
        const uint middle = (low + high) / 2;
        if (t < SplinePointBuffer[middle + 1].m_startParameter)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// Position and (not normalised) tangent at an already wrapped parameter.
float3 CurveAt(float t, out float3 tangent)
{
    const SplineSegment s = SplinePointBuffer[SegmentOf(t)];
    const float span = s.m_endParameter - s.m_startParameter;
    // A segment of no length answers its start.
    const float u = span != 0.0 ? (t - s.m_startParameter) / span : 0.0;
    const float u2 = u * u;
    const float u3 = u2 * u;
    tangent = s.m_start * (6.0 * u2 - 6.0 * u) + s.m_startTangent * (3.0 * u2 - 4.0 * u + 1.0) +
              s.m_end * (6.0 * u - 6.0 * u2) + s.m_endTangent * (3.0 * u2 - 2.0 * u);
    return s.m_start * (2.0 * u3 - 3.0 * u2 + 1.0) + s.m_startTangent * (u3 - 2.0 * u2 + u) +
           s.m_end * (-2.0 * u3 + 3.0 * u2) + s.m_endTangent * (u3 - u2);
}

float3 SafeNormalize(float3 v)
{
    return dot(v, v) > 0.0 ? normalize(v) : v;
}

float4 ColourFor(int draw, float t)
{
    float4 colour = EmissionColour;
    if (EmissionColourMode != 0)
    {
        const float u = EmissionColourMode == 3 ? R(draw) : EmissionColourParameter;
        colour = EmissionColourTexture.SampleLevel(LinearWrap, float2(u, 0.5), 0);
    }
    if (ColourClones != 0)
        colour *= ColourRamp.SampleLevel(LinearClamp, float2(t, t), 0);
    return colour;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSEmitSpline(uint3 id : SV_DispatchThreadID)
{
    const uint e = id.y * CounterBuffer[2] * PARTICLE_GROUP_SIZE + id.x;
    const uint k = CounterBuffer[0];
    if (e >= k || SplinePointCount == 0)
        return;
    const uint slot = RespawnListBuffer[CounterBuffer[1] + e];
    if (RWPositionLifeBuffer[slot].w > 0.0)
        return;
    // The counting pass advanced the running total by k already: this
    // emission's numbers follow the total before it.
    const uint n = RWEmissionCounterBuffer[0] - k + e;
    const int r = UseRepeatableRandoms != 0 ? int(slot) : int(n);
    const int i = int(slot);
    const int seed = int(BaseRandomSeed);

    const float t = SplineTimeMin + R(7 * r + seed + 13148) * (SplineTimeMax - SplineTimeMin);
    float3 tangent;
    const float3 s = CurveAt(WrapParameter(t), tangent);
    const float3 d = SafeNormalize(tangent);

    const float3 reference = abs(d.y) < 0.9 ? float3(0.0, 1.0, 0.0) : float3(0.0, 0.0, 1.0);
    const float3 side = SafeNormalize(cross(d, reference));
    const float3 up = SafeNormalize(cross(d, side));
    const float a = R(5 * i + 97725) * RING_TURN;
    const float3 radial = SafeNormalize(side * sin(a) + up * cos(a));

    const float4 v = float4(SignedRand(i), SignedRand(i + 0x1E1000), SignedRand(i + 0x4B5C00),
                            SignedRand(i + 0x5A5AFA));
    const float radius = max(Radius + v.w * RadiusRandomness, 0.0);
    const float3 position = mul(float4(s + v.xyz * Randomness + radial * radius, 1.0), World).xyz;
    const float3 normal = SafeNormalize(mul(radial, (float3x3)World));
    const float3 direction = SafeNormalize(mul(d, (float3x3)World));
    const float life = Life * (1.0 - LifeRandomness) + R(r + seed + 0x135C00) * Life * LifeRandomness;

    RWPositionLifeBuffer[slot] = float4(position, life);
    RWEmissionPositionBuffer[slot] = float4(position, t);
    RWVelocityTimeBuffer[slot] = float4(normal * InitialNormalVelocity + direction * InitialDirVelocity, life);
    RWParticleNormalBuffer[slot] = PackHalf4(float4(normal, 1.0));
    ParticlePropertiesElement p;
    p.m_materialIndex = ParticleMaterialIndex;
    p.m_lineIndex = 0xffffffff;
    p.m_spawnCount = RWPropertyBuffer[slot].m_spawnCount + 1;
    p.m_trailSourceParticleIndex = 0;
    RWPropertyBuffer[slot] = p;
    RWColourBuffer[slot] = PackHalf4(ColourFor(r, t));
}

// Moves the particle's curve parameter on by the rate and pushes the
// particle by the curve's displacement over that step, in the curve's own
// space.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles || SplinePointCount == 0)
        return;
    if ((RWPropertyBuffer[i].m_materialIndex & PARTICLE_MATERIAL_MASK) != ParticleMaterialIndex)
        return;
    const float4 emission = RWEmissionPositionBuffer[i];
    const float t = emission.w;
    const float next = t + TimeDelta * FollowSplineRate;
    RWEmissionPositionBuffer[i] = float4(emission.xyz, next);
    float3 tangent;
    const float3 from = CurveAt(WrapParameter(t), tangent);
    const float3 to = CurveAt(WrapParameter(next), tangent);
    const float4 affector = RWAffectorVelocityBuffer[i];
    RWAffectorVelocityBuffer[i] = float4(affector.xyz + (to - from) * FollowSplineAmount, affector.w);
}

technique11 IncrementEmissionCounter
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSIncrementEmissionCounter())); }
}

technique11 EmitSpline
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSEmitSpline())); }
}

technique11 GenerateAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateAffectorVelocities())); }
}
