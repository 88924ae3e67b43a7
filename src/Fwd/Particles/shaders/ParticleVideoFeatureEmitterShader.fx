// The video feature emitter: each new particle takes a dead slot and sits on
// one feature point of the image (slot modulo the point count), pushed back
// by the depth image and coloured by the pixel under it. The affector pass
// carries the emitter's particles along the optical flow of the image.
// Image pixels map to local space with y from +1 at row 0 down to -1 at the
// last row and x scaled by the same factor, so the image keeps its aspect.

// The material index, spawn limit and frame count come with the counting
// pass's header.
#include "ParticleEmission.h"

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<uint> RespawnListBuffer : RESPAWNLISTBUFFER;
StructuredBuffer<float2> FeaturePointBuffer : FEATUREPOINTBUFFER;
ByteAddressBuffer FeaturePointCountBuffer : FEATUREPOINTCOUNTBUFFER;

RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER : register(u1);
RWStructuredBuffer<float4> RWEmissionPositionBuffer : RWEMISSIONPOSITIONBUFFER : register(u2);
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER : register(u3);
RWStructuredBuffer<ParticlePropertiesElement> RWPropertyBuffer : RWPROPERTYBUFFER : register(u4);
RWStructuredBuffer<uint2> RWColourBuffer : RWCOLOURBUFFER : register(u5);
RWStructuredBuffer<uint2> RWParticleNormalBuffer : RWPARTICLENORMALBUFFER : register(u6);
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u7);

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float Life : LIFE;
float LifeRandomness : LIFERANDOMNESS;
float Randomness : RANDOMNESS;
uint MaxNumParticles : MAXNUMPARTICLES;
uint LimitEmissionsPerPoint : LIMITEMISSIONSPERPOINT;
float OpticalFlowAmount : OPTICALFLOWAMOUNT;

Texture2D<float4> ImageTexture : IMAGETEXTURE;
Texture2D<float4> DepthImageTexture : DEPTHIMAGETEXTURE;
Texture2D<float4> OpticalFlowTexture : OPTICALFLOWTEXTURE;
SamplerState LinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

#define DEPTH_SCALE 4.095875
#define DEPTH_LIMIT 0.5
#define FLOW_ROUNDS 10

float SignedJitter(int n)
{
    return float(IRand(n)) * (1.0 / 1073741824.0) - 1.0;
}

float UnitJitter(int n)
{
    return float(IRand(n)) * (1.0 / 2147483648.0);
}

float DepthAt(int2 p)
{
    uint w, h;
    DepthImageTexture.GetDimensions(w, h);
    const int2 last = int2(max(int(w), 1) - 1, max(int(h), 1) - 1);
    float d = DepthImageTexture.Load(int3(clamp(p, int2(0, 0), last), 0)).r;
    // The smallest positive depth of the block, when the centre has one.
    for (int y = -1; y <= 1; ++y)
    {
        for (int x = -1; x <= 1; ++x)
        {
            const int2 q = p + int2(x, y);
            if (any(q < int2(0, 0)) || any(q > last))
                continue;
            const float t = DepthImageTexture.Load(int3(q, 0)).r;
            if (t > 0.0)
                d = min(d, t);
        }
    }
    return d;
}

uint EmissionThreadOf(uint3 id)
{
    return id.y * CounterBuffer[2] * PARTICLE_GROUP_SIZE + id.x;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSEmitParticles(uint3 id : SV_DispatchThreadID)
{
    const uint i = EmissionThreadOf(id);
    // A counter may run past the buffer's points: only those written count.
    uint points, stride;
    FeaturePointBuffer.GetDimensions(points, stride);
    const uint c = min(FeaturePointCountBuffer.Load(0), points);
    const uint n = CounterBuffer[0];
    if (i >= n || c == 0)
        return;
    const uint s = RespawnListBuffer[CounterBuffer[1] + i];
    if (s >= MaxNumParticles || RWPositionLifeBuffer[s].w > 0.0)
        return;
    // The counting pass has already added this emission to the emitter's
    // running total.

    const uint k = s % c;
    if (k >= points)
        return;
    const float2 f = FeaturePointBuffer[k];
    if (f.x < 0.0 || f.y < 0.0)
        return;
    const int2 p = int2(f);
    const float d = DepthAt(p);
    if (!(d < DEPTH_LIMIT))
        return;

    uint W, H;
    ImageTexture.GetDimensions(W, H);
    const float x0 = 2.0 * f.x / float(H) - 1.0;
    const float y0 = 2.0 * f.y / float(H) - 1.0;
    const int si = int(s);
    const float rx = SignedJitter(si);
    const float ry = SignedJitter(si + 0x1E1000);
    const float rz = SignedJitter(si + 0x4B5C00);
    const float rl = UnitJitter(si + 0x135C00);
    const float3 local = float3(x0 + Randomness * rx, -y0 + Randomness * ry, d * DEPTH_SCALE + Randomness * rz);
    const float3 position = mul(float4(local, 1.0), World).xyz;
    const float life = Life * (1.0 - LifeRandomness) + rl * Life * LifeRandomness;

    RWPositionLifeBuffer[s] = float4(position, life);
    RWEmissionPositionBuffer[s] = float4(position, life);
    RWVelocityTimeBuffer[s] = float4(0.0, 0.0, 0.0, life);
    ParticlePropertiesElement e;
    e.m_materialIndex = ParticleMaterialIndex;
    e.m_lineIndex = 0xffffffff;
    e.m_spawnCount = RWPropertyBuffer[s].m_spawnCount + 1;
    e.m_trailSourceParticleIndex = 0;
    RWPropertyBuffer[s] = e;
    const int2 lastPixel = int2(max(int(W), 1) - 1, max(int(H), 1) - 1);
    RWColourBuffer[s] = PackHalf4(ImageTexture.Load(int3(min(p, lastPixel), 0)));
    RWParticleNormalBuffer[s] = PackHalf4(float4(0.0, 1.0, 0.0, 1.0));
}

float2 FlowAt(float2 g, float2 size)
{
    return OpticalFlowTexture.SampleLevel(LinearClamp, g / size, 0).rg;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= MaxNumParticles || PropertyBuffer[i].m_materialIndex != ParticleMaterialIndex)
        return;
    const float3 position = PositionLifeBuffer[i].xyz;
    const float4 l = mul(float4(position, 1.0), WorldInverse);
    uint W, H, F, G;
    ImageTexture.GetDimensions(W, H);
    OpticalFlowTexture.GetDimensions(F, G);
    if (W == 0 || H == 0 || F == 0 || G == 0)
        return;
    const float2 image = float2(W, H);
    const float2 flow = float2(F, G);
    const float u = (l.x * 0.5 + 0.5) * image.y / image.x;
    const float v = -l.y * 0.5 + 0.5;
    float2 g = float2(u, v) * flow;
    const float s = OpticalFlowAmount * 0.1;
    // Forward steps corrected by half the backward error.
    for (int round = 0; round < FLOW_ROUNDS; ++round)
    {
        const float2 g1 = g + FlowAt(g, flow) * s;
        const float2 gb = g1 - FlowAt(g1, flow) * s;
        g = g1 - (g - gb) * 0.5;
    }
    const float2 pixel = g * image / flow;
    const float3 local = float3(2.0 * pixel.x / image.y - 1.0, -(2.0 * pixel.y / image.y - 1.0), l.z);
    const float3 moved = mul(float4(local, 1.0), World).xyz;
    RWAffectorVelocityBuffer[i].xyz = moved - position;
}

technique11 IncrementEmissionCounter
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSIncrementEmissionCounter())); }
}

technique11 EmitParticles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSEmitParticles())); }
}

technique11 GenerateAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateAffectorVelocities())); }
}
