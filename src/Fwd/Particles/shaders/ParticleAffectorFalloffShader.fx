// The affectors' falloff weights: the distance graph's generated code comes
// in front of this text and defines EvaluateDistanceFieldLinear. Each
// particle slot gets the graph's signed distance at the particle divided by
// the falloff radius, clamped to 0..1: 0 inside or on the surface, rising to
// 1 at the radius outside. Without generated code every weight is 0.

#include "ParticleShaderStructures.h"

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer;
RWStructuredBuffer<float> RWWeightBuffer : RWWEIGHTBUFFER : register(u0);

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float AffectorRadius : AFFECTORRADIUS;
float TimeDelta : TIMEDELTA;
uint MaxNumParticles : MAXNUMPARTICLES;

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_GenerateFalloffWeights(uint3 id : SV_DispatchThreadID)
{
    // "DISPATCHGROUPCOUNT" comes with the particle header.
    const uint index = ParticleIndexOfThread(id);
    // The folded grid can hold a few slots past the last one.
    if (index >= MaxNumParticles)
        return;
    float weight = 0.0;
#ifdef USE_GENERATED_SHADER
    const float3 position = PositionLifeBuffer[index].xyz;
    float4 colour;
    const float distance = EvaluateDistanceFieldLinear(position, colour);
    weight = saturate(distance / max(AffectorRadius, 1e-6));
#endif
    RWWeightBuffer[index] = weight;
}

technique11 GenerateFalloffWeights
{
    pass P0
    {
        SetComputeShader(CompileShader(cs_4_0, CS_GenerateFalloffWeights()));
    }
}
