// Normals and tangents of a deformed Shape 3D mesh, made again from the moved
// positions after its deformers ran. The mesh keeps its authored polygons,
// the welded vertex of every triangle corner and, per vertex, the triangles
// around it; these passes read those lists.
//
// Large meshes need more groups than one dispatch axis allows, so every pass
// takes its groups as rows of DispatchRowThreads threads: thread (x, y) works
// on element y * DispatchRowThreads + x, and threads past the count idle.

#define SHAPE_GROUP_SIZE 64
// Face normals are summed in fixed point, this many steps a unit, so that
// polygons sharing a vertex can add theirs with integer atomics.
#define NORMAL_FIXED_SCALE 4096.0
// Areas and lengths at or below this give no direction.
#define NORMAL_EPSILON 1e-8
// UV gradients flatter than this are taken as 1, not divided by.
#define TANGENT_EPSILON 0.00001

StructuredBuffer<float4> VertexBuffer : VERTEXBUFFER;
StructuredBuffer<float4> NormalBuffer : NORMALBUFFER;
StructuredBuffer<float2> UVBuffer : UVBUFFER;
StructuredBuffer<uint2> PolygonListBuffer : POLYGONLISTBUFFER;
StructuredBuffer<uint> PolygonIndexBuffer : POLYGONINDEXBUFFER;
StructuredBuffer<uint> RemapIndexBuffer : REMAPINDEXBUFFER;
StructuredBuffer<uint2> VertexPolygonListBuffer : VERTEXPOLYGONLISTBUFFER;
StructuredBuffer<uint> VertexPolygonIndexBuffer : VERTEXPOLYGONINDEXBUFFER;
StructuredBuffer<uint> NormalUintBuffer : NORMALUINTBUFFER;
RWStructuredBuffer<uint> RWNormalUintBuffer : RWNORMALUINTBUFFER;
RWStructuredBuffer<float4> RWNormalBuffer : RWNORMALBUFFER;
RWStructuredBuffer<float4> RWVertexBuffer : RWVERTEXBUFFER;

uint PointCount : POINTCOUNT;
uint UseRemappedVertices : USEREMAPPEDVERTICES;
float SmoothingThreshold : SMOOTHINGTHRESHOLD;
uint DispatchRowThreads : DISPATCHROWTHREADS;

uint ThreadIndex(uint3 id)
{
    return id.y * DispatchRowThreads + id.x;
}

float3 SafeNormalise(float3 v)
{
    const float length2 = dot(v, v);
    return length2 > 0 ? v * rsqrt(length2) : float3(0, 0, 0);
}

float3 FaceNormal(float3 p0, float3 p1, float3 p2)
{
    return SafeNormalise(cross(SafeNormalise(p1 - p0), SafeNormalise(p2 - p0)));
}

float3 CornerPosition(uint corner)
{
    return VertexBuffer[RemapIndexBuffer[corner]].xyz;
}

void AddFixedNormal(uint v, int3 n)
{
    InterlockedAdd(RWNormalUintBuffer[4 * v], asuint(n.x));
    InterlockedAdd(RWNormalUintBuffer[4 * v + 1], asuint(n.y));
    InterlockedAdd(RWNormalUintBuffer[4 * v + 2], asuint(n.z));
}

// One thread a polygon: the face normal of its first three vertices, added
// to those three vertices only. Polygons of one or two vertices (line
// segments) have no face and add nothing.
[numthreads(SHAPE_GROUP_SIZE, 1, 1)]
void CSGenerateNormalsUint(uint3 id : SV_DispatchThreadID)
{
    const uint i = ThreadIndex(id);
    if (i >= PointCount)
        return;
    const uint2 polygon = PolygonListBuffer[i];
    if (polygon.y <= 2)
        return;
    const uint a = PolygonIndexBuffer[polygon.x];
    const uint b = PolygonIndexBuffer[polygon.x + 1];
    const uint c = PolygonIndexBuffer[polygon.x + 2];
    const int3 n = int3(FaceNormal(VertexBuffer[a].xyz, VertexBuffer[b].xyz, VertexBuffer[c].xyz) *
                        NORMAL_FIXED_SCALE);
    AddFixedNormal(a, n);
    AddFixedNormal(b, n);
    AddFixedNormal(c, n);
}

// One thread a vertex: the fixed-point sum back to a unit normal; a vertex
// no face reached faces +z.
[numthreads(SHAPE_GROUP_SIZE, 1, 1)]
void CSNormaliseNormals(uint3 id : SV_DispatchThreadID)
{
    const uint i = ThreadIndex(id);
    if (i >= PointCount)
        return;
    const int3 q = int3(asint(NormalUintBuffer[4 * i]), asint(NormalUintBuffer[4 * i + 1]),
                        asint(NormalUintBuffer[4 * i + 2]));
    const float3 n = float3(q);
    RWNormalBuffer[i] = (q.x != 0 || q.y != 0 || q.z != 0) ? float4(normalize(n), 0) : float4(0, 0, 1, 0);
}

// One thread a corner: the area-weighted blend of the unit normals of the
// triangles around the corner's vertex that face within the smoothing
// threshold of the corner's own triangle (which always passes).
[numthreads(SHAPE_GROUP_SIZE, 1, 1)]
void CSGenerateIndexedNormals2(uint3 id : SV_DispatchThreadID)
{
    const uint c = ThreadIndex(id);
    if (c >= PointCount)
        return;
    const uint t = c / 3;
    const float3 own = FaceNormal(CornerPosition(3 * t), CornerPosition(3 * t + 1), CornerPosition(3 * t + 2));
    const uint2 list = VertexPolygonListBuffer[RemapIndexBuffer[c]];
    float3 sum = float3(0, 0, 0);
    for (uint k = 0; k < list.y; ++k)
    {
        const uint s = VertexPolygonIndexBuffer[list.x + k];
        const float3 r0 = CornerPosition(3 * s);
        const float3 r1 = CornerPosition(3 * s + 1);
        const float3 r2 = CornerPosition(3 * s + 2);
        const float3 area = cross(r1 - r0, r2 - r0);
        const float w = abs(area.x) + abs(area.y) + abs(area.z);
        if (w <= NORMAL_EPSILON)
            continue;
        const float3 n = FaceNormal(r0, r1, r2);
        if (dot(n, own) >= SmoothingThreshold)
            sum += n * w;
    }
    RWVertexBuffer[c] = length(sum) > NORMAL_EPSILON ? float4(normalize(sum), 0) : float4(0, 1, 0, 0);
}

// One thread a corner: the UV gradient of its triangle along u, taken off
// the corner normal, with the handedness of the v gradient in w.
[numthreads(SHAPE_GROUP_SIZE, 1, 1)]
void CSGenerateIndexedTangents(uint3 id : SV_DispatchThreadID)
{
    const uint i = ThreadIndex(id);
    if (i >= PointCount)
        return;
    const uint j = i / 3;
    const float3 p0 = UseRemappedVertices != 0 ? VertexBuffer[3 * j].xyz : CornerPosition(3 * j);
    const float3 p1 = UseRemappedVertices != 0 ? VertexBuffer[3 * j + 1].xyz : CornerPosition(3 * j + 1);
    const float3 p2 = UseRemappedVertices != 0 ? VertexBuffer[3 * j + 2].xyz : CornerPosition(3 * j + 2);
    const float2 t0 = UVBuffer[3 * j];
    const float2 t1 = UVBuffer[3 * j + 1];
    const float2 t2 = UVBuffer[3 * j + 2];
    const float3 e1 = p1 - p0;
    const float3 e2 = p2 - p0;
    const float du1 = t1.x - t0.x;
    const float dv1 = t1.y - t0.y;
    const float du2 = t2.x - t0.x;
    const float dv2 = t2.y - t0.y;
    const float det = du1 * dv2 - du2 * dv1;
    const float r = abs(det) > TANGENT_EPSILON ? 1.0 / det : 1.0;
    const float3 tangent = (e1 * dv2 - e2 * dv1) * r;
    const float3 bitangent = (e2 * du1 - e1 * du2) * r;
    const float3 n = NormalBuffer[i].xyz;
    const float handedness = dot(cross(tangent, n), bitangent) < 0 ? -1.0 : 1.0;
    RWVertexBuffer[i] = float4(SafeNormalise(tangent - n * dot(n, tangent)), handedness);
}

technique11 GenerateNormalsUint
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateNormalsUint())); }
}

technique11 NormaliseNormals
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSNormaliseNormals())); }
}

technique11 GenerateIndexedNormals2
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateIndexedNormals2())); }
}

technique11 GenerateIndexedTangents
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateIndexedTangents())); }
}
