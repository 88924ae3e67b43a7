// The mesh-deformer emitter: particle slot i is mesh vertex i. Dead slots
// below the vertex count are (re)born on their vertex, at rest and white,
// with a life long enough to last the run; vertices weighing less than
// PIN_WEIGHT carry PARTICLE_HOLD_TO_PARENT and are put back on their vertex
// in every affector pass 2. The connection pass measures the rest length of
// every mesh connection and weighs the vertices from a weight map. Every
// index read from a buffer is held to that buffer's length.

#include "ParticleShaderStructures.h"

#define PIN_WEIGHT 0.01

struct WeightmapIndexValue
{
    uint m_weightmapIndex;
    float m_weight;
};

float4x4 World : WORLD;
uint MaterialIndex : PARTICLEMATERIALINDEX;
float Life : LIFE;
float Time : CURRENTTIME;
float TimeDelta : TIMEDELTA;
uint NumMeshVertices : NUMMESHVERTICES;
uint UseWeightmaps : USEWEIGHTMAPS;
int WeightmapIndex : WEIGHTMAPINDEX;
uint NumParticles : NUMPARTICLES;
uint UseRespawnList : USERESPAWNLIST;
uint NumConnections : NUMCONNECTIONS;
uint NumWeightmapLists : NUMWEIGHTMAPLISTS;
uint NumWeightmapValues : NUMWEIGHTMAPVALUES;

StructuredBuffer<float4> MeshVertexBuffer : MESHVERTEXBUFFER;
StructuredBuffer<uint2> ConnectionOffsetCountBuffer : CONNECTIONOFFSETCOUNTBUFFER;
StructuredBuffer<uint> ConnectionIndexBuffer : CONNECTIONINDEXBUFFER;
StructuredBuffer<float> AffectorWeightBuffer : AFFECTORWEIGHTBUFFER;
StructuredBuffer<uint2> WeightmapCountOffsetBuffer : WEIGHTMAPCOUNTOFFSETBUFFER;
StructuredBuffer<WeightmapIndexValue> WeightmapIndexValueBuffer : WEIGHTMAPINDEXVALUEBUFFER;
StructuredBuffer<float4> DeformedVertexBuffer : DEFORMEDVERTEXBUFFER;
StructuredBuffer<float4> DeformedNormalBuffer : DEFORMEDNORMALBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer : PARTICLEMATERIALBUFFER;
StructuredBuffer<uint> RespawnListBuffer : RESPAWNLISTBUFFER;
ByteAddressBuffer RespawnCountBuffer : RESPAWNCOUNTBUFFER;
StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> EmissionPositionBuffer : EMISSIONPOSITIONBUFFER;

// The connection pass's write views share registers with the particle
// streams, which it does not bind.
RWStructuredBuffer<float2> RWConnectionLengthBuffer : RWCONNECTIONLENGTHBUFFER : register(u0);
RWStructuredBuffer<float> RWAffectorWeightBuffer : RWAFFECTORWEIGHTBUFFER : register(u1);

RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER : register(u1);
RWStructuredBuffer<float4> RWEmissionPositionBuffer : RWEMISSIONPOSITIONBUFFER : register(u2);
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER : register(u3);
RWStructuredBuffer<ParticlePropertiesElement> RWPropertyBuffer : RWPROPERTYBUFFER : register(u4);
RWStructuredBuffer<uint2> RWColourBuffer : RWCOLOURBUFFER : register(u5);
RWStructuredBuffer<uint2> RWParticleNormalBuffer : RWPARTICLENORMALBUFFER : register(u6);
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u7);

float3 WorldVertex(uint v)
{
    return mul(float4(MeshVertexBuffer[v].xyz, 1.0), World).xyz;
}

// The slot a thread of the emission pass writes, or 0xFFFFFFFF for none.
uint EmissionSlotOf(uint3 id)
{
    if (UseRespawnList == 0)
        return ParticleIndexOfThread(id);
    const uint count = RespawnCountBuffer.Load(0);
    const uint t = FoldedIndexOfThread(id, count);
    return t < count ? RespawnListBuffer[t] : 0xFFFFFFFF;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateMeshEmitterParticles(uint3 id : SV_DispatchThreadID)
{
    const uint s = EmissionSlotOf(id);
    if (s >= NumParticles || s >= NumMeshVertices || RWPositionLifeBuffer[s].w > 0.0)
        return;
    const float3 p = WorldVertex(s);
    uint material = MaterialIndex & PARTICLE_MATERIAL_MASK;
    if (UseWeightmaps != 0 && AffectorWeightBuffer[s] < PIN_WEIGHT)
        material |= PARTICLE_HOLD_TO_PARENT;
    RWPositionLifeBuffer[s] = float4(p, Life);
    RWEmissionPositionBuffer[s] = float4(p, Life);
    RWVelocityTimeBuffer[s] = float4(0.0, 0.0, 0.0, Life);
    ParticlePropertiesElement e;
    e.m_materialIndex = material;
    e.m_lineIndex = 0xFFFFFFFF;
    e.m_spawnCount = RWPropertyBuffer[s].m_spawnCount + 1;
    e.m_trailSourceParticleIndex = 0;
    RWPropertyBuffer[s] = e;
    RWColourBuffer[s] = uint2(0x3C003C00, 0x3C003C00);
    RWParticleNormalBuffer[s] = uint2(0, 0x3C003C00);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles || i >= NumMeshVertices)
        return;
    const uint material = RWPropertyBuffer[i].m_materialIndex;
    if ((material & PARTICLE_MATERIAL_MASK) != MaterialIndex || (material & PARTICLE_HOLD_TO_PARENT) == 0)
        return;
    RWPositionLifeBuffer[i] = float4(WorldVertex(i), RWPositionLifeBuffer[i].w);
    RWVelocityTimeBuffer[i] = float4(0.0, 0.0, 0.0, RWVelocityTimeBuffer[i].w);
    RWAffectorVelocityBuffer[i] = float4(0.0, 0.0, 0.0, 0.0);
}

// The weight of vertex i in map WeightmapIndex - 1: its last entry of that
// map, 0 without one; every vertex weighs 1 when no map is chosen.
float VertexWeight(uint i)
{
    if (WeightmapIndex <= 0)
        return 1.0;
    float weight = 0.0;
    if (i < NumWeightmapLists)
    {
        const uint2 countOffset = WeightmapCountOffsetBuffer[i];
        for (uint k = 0; k < countOffset.x; ++k)
        {
            const uint e = countOffset.y + k;
            if (e < countOffset.y || e >= NumWeightmapValues)
                break;
            const WeightmapIndexValue entry = WeightmapIndexValueBuffer[e];
            if (entry.m_weightmapIndex == uint(WeightmapIndex - 1))
                weight = entry.m_weight;
        }
    }
    return saturate(weight);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateConnectionLengths(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumMeshVertices)
        return;
    const float3 p = WorldVertex(i);
    const float weight = VertexWeight(i);
    const uint2 offsetCount = ConnectionOffsetCountBuffer[i];
    for (uint k = 0; k < offsetCount.y; ++k)
    {
        const uint j = offsetCount.x + k;
        if (j < offsetCount.x || j >= NumConnections)
            break;
        const uint v = ConnectionIndexBuffer[j];
        // A neighbour outside the mesh measures nothing.
        const float length = v < NumMeshVertices ? distance(p, WorldVertex(v)) : 0.0;
        RWConnectionLengthBuffer[j] = float2(length, weight);
    }
    RWAffectorWeightBuffer[i] = weight;
}

technique11 GenerateMeshEmitterParticles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateMeshEmitterParticles())); }
}

technique11 GenerateAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateAffectorVelocities())); }
}

technique11 GenerateConnectionLengths
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateConnectionLengths())); }
}
