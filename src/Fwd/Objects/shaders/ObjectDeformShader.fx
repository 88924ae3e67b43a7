// Per-frame work on a deformed object layer: smoothing towards the edge
// neighbours, and normals and tangents made again from the moved positions.

#define OBJECT_GROUP_SIZE 64
// Edges shorter than this give no direction.
#define NORMAL_EPSILON 1e-8

StructuredBuffer<float4> VertexBuffer : VERTEXBUFFER;
StructuredBuffer<float4> NormalBuffer : NORMALBUFFER;
StructuredBuffer<float2> UVBuffer : UVBUFFER;
StructuredBuffer<uint2> SmoothingListBuffer : SMOOTHINGLISTBUFFER;
StructuredBuffer<uint> SmoothingIndexBuffer : SMOOTHINGINDEXBUFFER;
StructuredBuffer<float> SubpatchWeightBuffer : SUBPATCHWEIGHTBUFFER;
StructuredBuffer<uint2> VertexPolygonListBuffer : VERTEXPOLYGONLISTBUFFER;
StructuredBuffer<uint2> VertexPolygonVertexBuffer : VERTEXPOLYGONVERTEXBUFFER;
StructuredBuffer<uint2> PolygonListBuffer : POLYGONLISTBUFFER;
StructuredBuffer<uint> PolygonIndexBuffer : POLYGONINDEXBUFFER;
StructuredBuffer<uint> DestPolygonIndexBuffer : DESTPOLYGONINDEXBUFFER;
StructuredBuffer<uint> RemapIndexBuffer : REMAPINDEXBUFFER;
RWStructuredBuffer<float4> RWVertexBuffer : RWVERTEXBUFFER;

uint PointCount : POINTCOUNT;
float SmoothInterpolation : SMOOTHINTERPOLATION;
float SmoothingThreshold : SMOOTHINGTHRESHOLD;
uint UseRemappedVertices : USEREMAPPEDVERTICES;

[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSSmoothVertices(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const float4 p = VertexBuffer[i];
    const uint2 list = SmoothingListBuffer[i];
    float4 sum = 4.0 * p;
    for (uint k = 0; k < list.y; ++k)
        sum += VertexBuffer[SmoothingIndexBuffer[list.x + k]];
    const float4 average = sum / (4.0 + list.y);
    const float weight = SubpatchWeightBuffer[i];
    const float w = weight * weight * weight * weight;
    const float4 r = average + w * (p - average);
    RWVertexBuffer[i] = p + SmoothInterpolation * (r - p);
}

float3 SafeNormalise(float3 v)
{
    const float length2 = dot(v, v);
    return length2 > 0 ? v * rsqrt(length2) : v;
}

float3 FaceNormal(float3 p0, float3 p1, float3 p2)
{
    return SafeNormalise(cross(SafeNormalise(p1 - p0), SafeNormalise(p2 - p0)));
}

// The area-weighted mean of the unit normals of the polygons around v, of
// those facing within the threshold of `face` when `useFace` is set.
float4 VertexNormal(uint v, bool useFace, float3 face)
{
    const float3 p = VertexBuffer[v].xyz;
    const uint2 list = VertexPolygonListBuffer[v];
    float3 sum = float3(0, 0, 0);
    for (uint k = 0; k < list.y; ++k)
    {
        const uint2 corners = VertexPolygonVertexBuffer[list.x + k];
        const float3 e1 = VertexBuffer[corners.x].xyz - p;
        const float3 e2 = VertexBuffer[corners.y].xyz - p;
        const float3 c = cross(e1, e2);
        const float m = abs(c.x) + abs(c.y) + abs(c.z);
        if (m <= NORMAL_EPSILON)
            continue;
        const float3 u = SafeNormalise(cross(SafeNormalise(e1), SafeNormalise(e2)));
        if (useFace && dot(u, face) < SmoothingThreshold)
            continue;
        sum += u * m;
    }
    return length(sum) > NORMAL_EPSILON ? float4(normalize(sum), 0) : float4(0, 1, 0, 0);
}

[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSGenerateNormals(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const uint v = UseRemappedVertices != 0 ? RemapIndexBuffer[i] : i;
    RWVertexBuffer[i] = VertexNormal(v, false, float3(0, 0, 0));
}

[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSGenerateFlatNormals(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const uint2 polygon = PolygonListBuffer[i];
    const float3 p0 = VertexBuffer[PolygonIndexBuffer[polygon.x]].xyz;
    const float3 p1 = VertexBuffer[PolygonIndexBuffer[polygon.x + 1]].xyz;
    const float3 p2 = VertexBuffer[PolygonIndexBuffer[polygon.x + 2]].xyz;
    const float4 normal = float4(FaceNormal(p0, p1, p2), 0);
    for (uint k = 0; k < polygon.y; ++k)
        RWVertexBuffer[DestPolygonIndexBuffer[polygon.x + k]] = normal;
}

[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSGenerateIndexedNormals(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const uint t = i / 3;
    const float3 p0 = VertexBuffer[RemapIndexBuffer[3 * t]].xyz;
    const float3 p1 = VertexBuffer[RemapIndexBuffer[3 * t + 1]].xyz;
    const float3 p2 = VertexBuffer[RemapIndexBuffer[3 * t + 2]].xyz;
    RWVertexBuffer[i] = VertexNormal(RemapIndexBuffer[i], true, FaceNormal(p0, p1, p2));
}

[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSGenerateIndexedTangents(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const uint t = i / 3;
    const float3 p0 = VertexBuffer[RemapIndexBuffer[3 * t]].xyz;
    const float3 p1 = VertexBuffer[RemapIndexBuffer[3 * t + 1]].xyz;
    const float3 p2 = VertexBuffer[RemapIndexBuffer[3 * t + 2]].xyz;
    const float2 t0 = UVBuffer[3 * t];
    const float2 t1 = UVBuffer[3 * t + 1];
    const float2 t2 = UVBuffer[3 * t + 2];
    const float3 e1 = p1 - p0;
    const float3 e2 = p2 - p0;
    const float2 d1 = t1 - t0;
    const float2 d2 = t2 - t0;
    const float det = d1.x * d2.y - d2.x * d1.y;
    const float r = abs(det) > 0.00001 ? 1.0 / det : 1.0;
    const float3 tangent = (e1 * d2.y - e2 * d1.y) * r;
    const float3 bitangent = (e2 * d1.x - e1 * d2.x) * r;
    const float3 n = NormalBuffer[i].xyz;
    const float handedness = dot(cross(tangent, n), bitangent) < 0 ? -1.0 : 1.0;
    RWVertexBuffer[i] = float4(SafeNormalise(tangent - n * dot(n, tangent)), handedness);
}

technique11 SmoothVertices
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSSmoothVertices())); }
}

technique11 GenerateNormals
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateNormals())); }
}

technique11 GenerateFlatNormals
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateFlatNormals())); }
}

technique11 GenerateIndexedNormals
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateIndexedNormals())); }
}

technique11 GenerateIndexedTangents
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateIndexedTangents())); }
}
