// What the velocity-style affector effects share: the standard parameters
// and buffers, the life curve, the emitter mask, the mask texture, the
// field passes' render states and the field grid's placement of its cells.
//
// Space: WORLD is the affector's matrix in the space of the points it acts
// on (the particle system's local space for particles), so WORLDINVERSE
// takes a point into the affector's own space.

#include "ParticleShaderStructures.h"

StructuredBuffer<float4> PreviousPositionLifeBuffer : PREVIOUSPOSITIONLIFEBUFFER;
StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<float> WeightBuffer : WEIGHTBUFFER;
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u0);
RWStructuredBuffer<float4> RWTrailPositionBuffer : RWTRAILPOSITIONBUFFER : register(u1);

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float4 LifeEffectCoeffs : LIFEEFFECTCOEFFS;
uint AffectorEmitterMask0 : AFFECTOREMITTERMASK0;
uint AffectorEmitterMask1 : AFFECTOREMITTERMASK1;
float TimeDelta : TIMEDELTA;
float3 InvGridSize : INVGRIDSIZE;
float4x4 MaskTextureTransform : MASKTEXTURETRANSFORM;
uint MaxNumParticles : MAXNUMPARTICLES;
uint FalloffWeightsValid : FALLOFFWEIGHTSVALID;

Texture2D MaskTexture : MASKTEXTURE;

SamplerState MaskSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

BlendState AddVelocity
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { CullMode = NONE; };

float LifeCurve(float t)
{
    const float4 c = LifeEffectCoeffs;
    const float s = 1.0 - t;
    return max(c.x * s * s * s + 3.0 * c.y * t * s * s + 3.0 * c.z * t * t * s + c.w * t * t * t, 0.0);
}

// A particle's age from 0 (born) to 1 (at its end).
float ParticleAge(float4 positionLife, float4 velocityTime)
{
    return velocityTime.w > 0.0 ? 1.0 - saturate(positionLife.w / velocityTime.w) : 0.0;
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

float MaskAt(float3 position)
{
    const float4 q = mul(float4(position, 1.0), MaskTextureTransform);
    const float2 uv = (q.xy / (abs(q.w) > 1e-6 ? q.w : 1.0)) * float2(0.5, 0.5) + 0.5;
    return MaskTexture.SampleLevel(MaskSampler, uv, 0.0).r;
}

// The seed of a particle's own random values.
int ParticleSeed(uint index, ParticlePropertiesElement properties)
{
    return int(index * 7919u + properties.m_spawnCount * 104729u);
}

// ---- Fields ----------------------------------------------------------------------

struct FieldCorner
{
    float4 position : SV_Position;
    uint slice : TEXCOORD0;
};

struct FieldCell
{
    float4 position : SV_Position;
    nointerpolation uint slice : SV_RenderTargetArrayIndex;
};

// One full-target triangle per instance, routed to the slice of that index.
FieldCorner FieldVS(uint vertexId : SV_VertexID, uint instance : SV_InstanceID)
{
    const float2 uv = float2((vertexId << 1) & 2, vertexId & 2);
    FieldCorner o;
    o.position = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.5, 1.0);
    o.slice = instance;
    return o;
}

[maxvertexcount(3)]
void FieldGS(triangle FieldCorner input[3], inout TriangleStream<FieldCell> stream)
{
    for (uint i = 0; i < 3; ++i)
    {
        FieldCell o;
        o.position = input[i].position;
        o.slice = input[i].slice;
        stream.Append(o);
    }
}

// The field's grid spans -1 to 1 on each axis, y up, its first row at the
// top.
float3 CellPosition(float2 pixel, float depth)
{
    const float2 uv = pixel * InvGridSize.xy;
    return float3(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth);
}

float SliceDepth(uint slice)
{
    return (float(slice) + 0.5) * InvGridSize.z * 2.0 - 1.0;
}

uint CellSeed(float2 pixel, uint slice)
{
    const uint2 p = uint2(pixel);
    return p.x + p.y * 4096u + slice * 16777216u;
}
