// Signed distance of a triangle mesh, sampled at the texel centres of a
// volume: every texel measures its distance to every triangle and adds up
// the solid angles the triangles span as seen from it. A winding of more
// than half a turn of the sphere means the texel lies inside, and the
// distance turns negative. Brute force: the cost is texels x triangles.

StructuredBuffer<float4> MeshPositionBuffer : MESHPOSITIONBUFFER;
StructuredBuffer<uint> MeshIndexBuffer : MESHINDEXBUFFER;
RWTexture3D<float> RWDistanceTexture : RWDISTANCETEXTURE : register(u0);

uint TriangleCount : TRIANGLECOUNT;
uint VertexCount : VERTEXCOUNT;
uint3 FieldSize : FIELDSIZE;
// The volume's cube -1..1 to the mesh's own space.
float4x4 CubeToMesh : CUBETOMESH;
int SignedDistances : SIGNEDDISTANCES;

#define PI 3.14159265

float3 ClosestOnTriangle(float3 p, float3 a, float3 b, float3 c)
{
    const float3 ab = b - a;
    const float3 ac = c - a;
    const float3 ap = p - a;
    const float d1 = dot(ab, ap);
    const float d2 = dot(ac, ap);
    if (d1 <= 0.0 && d2 <= 0.0)
        return a;
    const float3 bp = p - b;
    const float d3 = dot(ab, bp);
    const float d4 = dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3)
        return b;
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0)
        return a + ab * (d1 / (d1 - d3));
    const float3 cp = p - c;
    const float d5 = dot(ab, cp);
    const float d6 = dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6)
        return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0)
        return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const float denominator = 1.0 / (va + vb + vc);
    return a + ab * (vb * denominator) + ac * (vc * denominator);
}

// The signed solid angle of the triangle seen from the origin.
float SolidAngle(float3 a, float3 b, float3 c)
{
    const float la = length(a);
    const float lb = length(b);
    const float lc = length(c);
    const float numerator = dot(a, cross(b, c));
    const float denominator = la * lb * lc + dot(a, b) * lc + dot(a, c) * lb + dot(b, c) * la;
    return 2.0 * atan2(numerator, denominator);
}

[numthreads(4, 4, 4)]
void CSGenerateDistance(uint3 id : SV_DispatchThreadID)
{
    if (any(id >= FieldSize))
        return;
    const float3 s = (float3(id) + 0.5) / float3(FieldSize) * 2.0 - 1.0;
    const float3 p = mul(float4(s, 1.0), CubeToMesh).xyz;
    float nearest = 3.402823e38;
    float winding = 0.0;
    for (uint t = 0; t < TriangleCount; ++t)
    {
        const uint i0 = MeshIndexBuffer[3 * t];
        const uint i1 = MeshIndexBuffer[3 * t + 1];
        const uint i2 = MeshIndexBuffer[3 * t + 2];
        // Indices past the positions describe no triangle.
        if (i0 >= VertexCount || i1 >= VertexCount || i2 >= VertexCount)
            continue;
        const float3 a = MeshPositionBuffer[i0].xyz;
        const float3 b = MeshPositionBuffer[i1].xyz;
        const float3 c = MeshPositionBuffer[i2].xyz;
        const float3 q = ClosestOnTriangle(p, a, b, c);
        nearest = min(nearest, dot(p - q, p - q));
        winding += SolidAngle(a - p, b - p, c - p);
    }
    float distance = sqrt(nearest);
    if (SignedDistances != 0 && abs(winding) > 2.0 * PI)
        distance = -distance;
    RWDistanceTexture[id] = distance;
}

technique11 GenerateDistance
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateDistance())); }
}
