// Displace to shape: every particle of the affected emitters is taken into
// the node's frame (SYSTEMTOMAPPING: the system's world matrix times the
// inverse of the node's, WORLD; row vectors), where its x and y, scaled by
// MAPPINGSCALE, say where on the shape it goes (angles in half turns):
//   u = x * MAPPINGSCALE.x, v = y * MAPPINGSCALE.y
//   MAPPINGSHAPE 0 spherical:   longitude u pi, latitude clamp(v, -1, 1) pi / 2
//                               on the unit sphere,
//                               (cos lat sin lon, sin lat, cos lat cos lon)
//   MAPPINGSHAPE 1 cylindrical: (sin u pi, v, cos u pi), the unit cylinder
//                               along y
//   MAPPINGSHAPE 2 cubic:       the spherical point pushed out onto the cube
//                               -1..1 along its ray
// The point goes back into the system's space (MAPPINGTOSYSTEM) and the
// particle's offset d is drawn towards it by the blend amount:
//   d := lerp(d, target - position, MAPPINGBLENDAMOUNT)
// Particles of other emitters keep their offset; no other buffer is
// written.
#include "ParticleShaderStructures.h"

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<float4> ColourBuffer : COLOURBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer : PARTICLEMATERIALBUFFER;
RWStructuredBuffer<uint2> RWDisplacementBuffer : RWDISPLACEMENTBUFFER : register(u0);

row_major float4x4 World : WORLD;
row_major float4x4 WorldInverse : WORLDINVERSE;
row_major float4x4 SystemToMapping : SYSTEMTOMAPPING;
row_major float4x4 MappingToSystem : MAPPINGTOSYSTEM;
float2 MappingScale : MAPPINGSCALE;
uint MappingShape : MAPPINGSHAPE;
float MappingBlendAmount : MAPPINGBLENDAMOUNT;
uint AffectorEmitterMask : AFFECTOREMITTERMASK;
uint NumParticles : NUMPARTICLES;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState LinearWrapSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; };

static const float kPi = 3.14159265;

float3 SpherePoint(float u, float v)
{
    const float longitude = u * kPi;
    const float latitude = clamp(v, -1.0, 1.0) * kPi * 0.5;
    return float3(cos(latitude) * sin(longitude), sin(latitude), cos(latitude) * cos(longitude));
}

float3 ShapePoint(float u, float v)
{
    if (MappingShape == 1)
        return float3(sin(u * kPi), v, cos(u * kPi));
    const float3 s = SpherePoint(u, v);
    if (MappingShape == 2)
        return s / max(max(abs(s.x), abs(s.y)), max(abs(s.z), 1e-6));
    return s;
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
    const float3 position = PositionLifeBuffer[i].xyz;
    const float3 q = mul(float4(position, 1.0), SystemToMapping).xyz;
    const float3 s = ShapePoint(q.x * MappingScale.x, q.y * MappingScale.y);
    const float3 target = mul(float4(s, 1.0), MappingToSystem).xyz;
    const float4 previous = UnpackHalf4(RWDisplacementBuffer[i]);
    const float3 d = lerp(previous.xyz, target - position, MappingBlendAmount);
    RWDisplacementBuffer[i] = PackHalf4(float4(d, previous.w));
}

technique11 GenerateAffectorColours
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateAffectorColours())); }
}
