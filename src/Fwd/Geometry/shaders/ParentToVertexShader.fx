// Points that live on the GPU copied into small buffers the CPU reads back a
// step or more later: one vertex moved into world space, or the first 64
// vertices as transform records.

#define COPY_GROUP_SIZE 64

struct TransformRecord
{
    float3 m_position;
    float3 m_rotation;
    float3 m_scale;
    float m_active;
    float2 m_pads;
};

uint VertexIndex : VERTEXINDEX;
float4x4 ObjectWorld : OBJECTWORLD;

StructuredBuffer<float4> VertexBuffer : VERTEXBUFFER;
RWStructuredBuffer<float4> RWVertexBuffer : RWVERTEXBUFFER;
RWStructuredBuffer<TransformRecord> RWTransformBuffer : RWTRANSFORMBUFFER;

[numthreads(1, 1, 1)]
void CSCopyVertex(uint3 id : SV_DispatchThreadID)
{
    const float4 v = VertexBuffer[VertexIndex];
    RWVertexBuffer[0] = float4(mul(float4(v.xyz, 1.0), ObjectWorld).xyz, v.w);
}

[numthreads(COPY_GROUP_SIZE, 1, 1)]
void CSCopyVertices(uint3 id : SV_DispatchThreadID)
{
    uint count = 0;
    uint stride = 0;
    RWVertexBuffer.GetDimensions(count, stride);
    if (id.x >= count)
        return;
    const float4 v = VertexBuffer[VertexIndex + id.x];
    RWVertexBuffer[id.x] = float4(mul(float4(v.xyz, 1.0), ObjectWorld).xyz, v.w);
}

[numthreads(COPY_GROUP_SIZE, 1, 1)]
void CSCopyVerticesToTransforms(uint3 id : SV_DispatchThreadID)
{
    uint count = 0;
    uint stride = 0;
    RWTransformBuffer.GetDimensions(count, stride);
    uint sourceCount = 0;
    VertexBuffer.GetDimensions(sourceCount, stride);
    // Records past the source's vertices are left as they are.
    if (id.x >= count || VertexIndex + id.x >= sourceCount)
        return;
    const float4 v = VertexBuffer[VertexIndex + id.x];
    TransformRecord record;
    record.m_position = v.xyz;
    record.m_rotation = float3(0, 0, 0);
    record.m_scale = float3(1, 1, 1);
    record.m_active = v.w;
    record.m_pads = float2(0, 0);
    RWTransformBuffer[id.x] = record;
}

technique11 CopyVertex
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSCopyVertex())); }
}

technique11 CopyVertices
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSCopyVertices())); }
}

technique11 CopyVerticesToTransforms
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSCopyVerticesToTransforms())); }
}
