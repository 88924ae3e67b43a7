// The particle mesh and bone deformers write their particles' motion back
// into a mesh. The mesh deformer's particle i sits on vertex i: the vertex
// moves towards its particle (taken back into the mesh's space) by the
// deformer amount, weighed by the chosen weight map, plus the particle's
// motion by the velocity amount. The bone deformer's particle b sits on the
// rest position of bone (or chunk) b: each bone turns by a rotation built up
// from its particle's motion, and every vertex moves rigidly with its bone.
// A dead particle moves nothing. Every index read from a buffer is held to
// that buffer's length.

#define GROUP_SIZE 64

struct WeightmapIndexValue
{
    uint m_weightmapIndex;
    float m_weight;
};

float4x4 ParticleWorldInverse : PARTICLEWORLDINV;
float4x4 WorldInverse : WORLDINVERSE;
uint PointCount : POINTCOUNT;
uint BoneCount : BONECOUNT;
float DeformerAmount : DEFORMERAMOUNT;
float DeformerVelocity : DEFORMERVELOCITY;
int WeightmapIndex : WEIGHTMAPINDEX;
uint NumWeightmapLists : NUMWEIGHTMAPLISTS;
uint NumWeightmapValues : NUMWEIGHTMAPVALUES;
uint UseChunks : USECHUNKS;
float RotationVelocityAmount : ROTATIONVELOCITYAMOUNT;
float RotationRandomness : ROTATIONRANDOMNESS;
float TimeDelta : TIMEDELTA;
float SubBoneSeparationStart : SUBBONESEPARATIONSTART;
float SubBoneSeparationRandomness : SUBBONESEPARATIONRANDOMNESS;
int MappingEnabled : MAPPINGENABLED;
float4x4 MappingTransform : MAPPINGTRANSFORM;
int MappingType : MAPPINGTYPE;
float MappingNoiseAmount : MAPPINGNOISEAMOUNT;

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> MotionBuffer : MOTIONBUFFER;
StructuredBuffer<float4> NormalBuffer : NORMALBUFFER;
StructuredBuffer<uint2> WeightmapCountOffsetBuffer : WEIGHTMAPCOUNTOFFSETBUFFER;
StructuredBuffer<WeightmapIndexValue> WeightmapIndexValueBuffer : WEIGHTMAPINDEXVALUEBUFFER;
StructuredBuffer<float4> BoneRestPositionBuffer : BONERESTPOSITIONBUFFER;
StructuredBuffer<uint2> BoneIndexBuffer : BONEINDEXBUFFER;
StructuredBuffer<uint> ChunkIndexBuffer : CHUNKINDEXBUFFER;
StructuredBuffer<float4> RotationBuffer : ROTATIONBUFFER;

RWStructuredBuffer<float4> RWVertexBuffer : RWVERTEXBUFFER : register(u0);
RWStructuredBuffer<float4> RWRotationBuffer : RWROTATIONBUFFER : register(u1);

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

[numthreads(GROUP_SIZE, 1, 1)]
void CSApplyDisplacement(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const float4 particle = PositionLifeBuffer[i];
    if (particle.w <= 0.0)
        return;
    const float weight = VertexWeight(i);
    const float3 target = mul(float4(particle.xyz, 1.0), ParticleWorldInverse).xyz;
    const float3 motion = mul(float4(MotionBuffer[i].xyz, 0.0), ParticleWorldInverse).xyz;
    float4 v = RWVertexBuffer[i];
    v.xyz += ((target - v.xyz) * DeformerAmount + motion * DeformerVelocity) * weight;
    RWVertexBuffer[i] = v;
}

// Rotations are unit quaternions (x, y, z, w); a cleared element is the
// identity.
float4 AsRotation(float4 q)
{
    return dot(q, q) > 0.0 ? q : float4(0.0, 0.0, 0.0, 1.0);
}

float4 Multiply(float4 a, float4 b)
{
    return float4(a.w * b.xyz + b.w * a.xyz + cross(a.xyz, b.xyz), a.w * b.w - dot(a.xyz, b.xyz));
}

float3 Rotate(float4 q, float3 v)
{
    const float3 t = 2.0 * cross(q.xyz, v);
    return v + q.w * t + cross(q.xyz, t);
}

// In [-1, 1), from the bone's index.
float3 BoneRandom(uint b)
{
    uint n = b * 747796405u + 2891336453u;
    float3 r;
    for (uint c = 0; c < 3; ++c)
    {
        n = n * 1664525u + 1013904223u;
        r[c] = float(n >> 8) / 8388608.0 - 1.0;
    }
    return r;
}

// A bone rolls about the axis across its motion, as a ball rolls along the
// ground, at the rotation velocity amount per unit of motion; the
// randomness tilts that axis per bone.
[numthreads(GROUP_SIZE, 1, 1)]
void CSUpdateBones(uint3 id : SV_DispatchThreadID)
{
    const uint b = id.x;
    if (b >= BoneCount)
        return;
    float4 q = AsRotation(RWRotationBuffer[b]);
    const float3 motion = mul(float4(MotionBuffer[b].xyz, 0.0), WorldInverse).xyz;
    const float speed = length(motion);
    if (PositionLifeBuffer[b].w > 0.0 && speed > 1e-6)
    {
        float3 axis = cross(float3(0.0, 1.0, 0.0), motion / speed);
        axis += BoneRandom(b) * RotationRandomness;
        const float axisLength = length(axis);
        if (axisLength > 1e-6)
        {
            const float angle = speed * RotationVelocityAmount * TimeDelta;
            const float4 turn = float4(axis / axisLength * sin(angle * 0.5), cos(angle * 0.5));
            q = normalize(Multiply(turn, q));
        }
    }
    RWRotationBuffer[b] = q;
}

uint BoneOfVertex(uint i)
{
    return UseChunks != 0 ? ChunkIndexBuffer[i] : (BoneIndexBuffer[i].x & 0xFFFF);
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSApplyBoneDisplacement(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const uint b = BoneOfVertex(i);
    if (b >= BoneCount)
        return;
    const float4 particle = PositionLifeBuffer[b];
    if (particle.w <= 0.0)
        return;
    const float3 rest = BoneRestPositionBuffer[b].xyz;
    const float3 centre = mul(float4(particle.xyz, 1.0), WorldInverse).xyz;
    const float3 motion = mul(float4(MotionBuffer[b].xyz, 0.0), WorldInverse).xyz;
    const float4 q = AsRotation(RotationBuffer[b]);
    float4 v = RWVertexBuffer[i];
    const float3 moved = centre + Rotate(q, v.xyz - rest);
    v.xyz += (moved - v.xyz) * DeformerAmount + motion * DeformerVelocity;
    RWVertexBuffer[i] = v;
}

technique11 ApplyDisplacement
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSApplyDisplacement())); }
}

technique11 UpdateBones
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSUpdateBones())); }
}

technique11 ApplyBoneDisplacement
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSApplyBoneDisplacement())); }
}
