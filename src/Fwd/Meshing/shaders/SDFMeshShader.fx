// Distance volumes of triangle meshes.
//
// RenderTriangles rasterises every triangle along the axis its normal faces
// most; each pixel it covers measures the exact distance from the voxels
// around it (five slices deep, three by three pixels wide) to the triangle
// and keeps, per voxel, the nearest through an atomic minimum of a code that
// holds the quantised distance in its top byte and the triangle's number in
// its low 24 bits. A resolution pyramid then spreads triangle numbers into
// the voxels the rasterisation missed: Downsample and Grow carry the nearest
// triangle of each neighbourhood to a half-size level, Upsample brings the
// coarser answer back wherever it is nearer. The final pass measures every
// voxel against its triangle and writes the distance (negative behind the
// surface when signed), the texture coordinates and the colour there.
// Voxel v lies at v / size * 2 - 1 of the volume's -1..1 cube, its corner.

float4x4 WorldToSDFTransform : WORLDTOSDFTRANSFORM;
float3 SDFSize : SDFSIZE;
float3 InvSdfSize : INVSDFSIZE;
int SDFWidth : SDFWIDTH;
int SDFHeight : SDFHEIGHT;
int SDFDepth : SDFDEPTH;
int UseSignedDistances : USESIGNEDDISTANCES;
float MeshColourTextureWeight : MESHCOLOURTEXTUREWEIGHT;
int PerIndexUvs : PERINDEXUVS;
// How many vertices and triangles the buffers hold: an index past the
// vertices describes no triangle.
uint VertexCount : VERTEXCOUNT;
uint TriangleCount : TRIANGLECOUNT;
// Sources without normals are signed by their winding; without texture
// coordinates every voxel reads (0, 0).
int HasVertexNormals : HASVERTEXNORMALS;
int HasUvs : HASUVS;
// Which of the optional volumes the final pass writes.
int WriteUvVolume : WRITEUVVOLUME;
int WriteColourVolume : WRITECOLOURVOLUME;

StructuredBuffer<float4> VertexPositionBuffer : VERTEXPOSITIONBUFFER;
StructuredBuffer<float4> VertexNormalBuffer : VERTEXNORMALBUFFER;
StructuredBuffer<uint> PackedVertexNormalBuffer : PACKEDVERTEXNORMALBUFFER;
StructuredBuffer<uint> IndexBuffer : INDEXBUFFER;
StructuredBuffer<float2> UvBuffer : UVBUFFER;
Texture2D<float4> MeshColourTexture : MESHCOLOURTEXTURE;

// The pixel stage's write view follows the raster target's slot.
RWTexture3D<uint> RWDistanceVolumeTexture : RWDISTANCEVOLUMETEXTURE : register(u1);
Texture3D<uint> DistanceVolumeTexture : DISTANCEVOLUMETEXTURE;
Texture3D<uint> PrevDistanceVolumeTexture : PREVDISTANCEVOLUMETEXTURE;

RWTexture3D<float> RWSDFTexture : RWSDFTEXTURE <string Format = "R32_FLOAT";>;
RWTexture3D<float2> RWSDFUVTexture : RWSDFUVTEXTURE <string Format = "R16G16_FLOAT";>;
RWTexture3D<float4> RWSDFColourTexture : RWSDFCOLOURTEXTURE <string Format = "R8G8B8A8_UNORM";>;
Texture3D<float> SDFTexture : SDFTEXTURE;

SamplerState MeshColourSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Wrap;
    AddressV = Wrap;
};

// The low 24 bits of a pyramid voxel: its triangle, or this for none.
static const uint kNoTriangle = 0xFFFFFF;
static const uint kEmptyVoxel = 0xFFFFFFFF;
// Quantised distances count steps of 1/500 up to this cap.
static const float kQuantSteps = 500.0;
static const float kQuantCap = 254.0;
// What a voxel no triangle reached reads.
static const float kFarDistance = 1000.0;

int3 LevelSize()
{
    return int3(SDFWidth, SDFHeight, SDFDepth);
}

float3 VoxelPosition(int3 v)
{
    return float3(v) * InvSdfSize * 2.0 - 1.0;
}

bool HasTriangle(uint value)
{
    return (value & kNoTriangle) != kNoTriangle;
}

// The triangle's three corner indices; false for a number or an index the
// buffers do not hold.
bool TriangleCorners(uint n, out uint3 corners)
{
    corners = uint3(0, 0, 0);
    if (n >= TriangleCount)
        return false;
    corners = uint3(IndexBuffer[3 * n], IndexBuffer[3 * n + 1], IndexBuffer[3 * n + 2]);
    return all(corners < VertexCount);
}

float3 CornerPosition(uint index)
{
    return mul(float4(VertexPositionBuffer[index].xyz, 1.0), WorldToSDFTransform).xyz;
}

bool FetchTriangle(uint n, out float3 a, out float3 b, out float3 c)
{
    uint3 corners;
    const bool valid = TriangleCorners(n, corners);
    a = valid ? CornerPosition(corners.x) : float3(0, 0, 0);
    b = valid ? CornerPosition(corners.y) : float3(0, 0, 0);
    c = valid ? CornerPosition(corners.z) : float3(0, 0, 0);
    return valid;
}

// The nearest point of triangle abc to p as (s, t), P = a + s (b - a) +
// t (c - a), by the region of the triangle's plane p projects into.
float2 ClosestOnTriangle(float3 p, float3 a, float3 b, float3 c)
{
    const float3 ab = b - a;
    const float3 ac = c - a;
    const float3 ap = p - a;
    const float d1 = dot(ab, ap);
    const float d2 = dot(ac, ap);
    if (d1 <= 0.0 && d2 <= 0.0)
        return float2(0.0, 0.0);
    const float3 bp = p - b;
    const float d3 = dot(ab, bp);
    const float d4 = dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3)
        return float2(1.0, 0.0);
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0)
        return float2(d1 / (d1 - d3), 0.0);
    const float3 cp = p - c;
    const float d5 = dot(ab, cp);
    const float d6 = dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6)
        return float2(0.0, 1.0);
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0)
        return float2(0.0, d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0)
    {
        const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return float2(1.0 - w, w);
    }
    const float sum = va + vb + vc;
    // A triangle without area: its first corner stands for it.
    if (!(sum > 0.0))
        return float2(0.0, 0.0);
    return float2(vb / sum, vc / sum);
}

float TriangleDistance(float3 q, float3 a, float3 b, float3 c)
{
    const float2 st = ClosestOnTriangle(q, a, b, c);
    return length(q - (a + st.x * (b - a) + st.y * (c - a)));
}

// The distance from q to triangle n; a number the buffers do not hold is
// infinitely far.
float DistanceToTriangle(float3 q, uint n)
{
    float3 a, b, c;
    if (!FetchTriangle(n, a, b, c))
        return 3.402823e38;
    return TriangleDistance(q, a, b, c);
}

// ------------------------------------------------------------ RenderTriangles
struct RasterCorner
{
    float4 position : SV_Position;
};

struct RasterVertex
{
    float4 position : SV_Position;
    // The coordinate along the projection axis, in voxels.
    float axisVoxel : TEXCOORD0;
    nointerpolation uint axis : TEXCOORD1;
    nointerpolation uint triangleNumber : TEXCOORD2;
    nointerpolation float3 a : TEXCOORD3;
    nointerpolation float3 b : TEXCOORD4;
    nointerpolation float3 c : TEXCOORD5;
    uint viewport : SV_ViewportArrayIndex;
};

// The geometry stage fetches the corners itself.
RasterCorner RasterVS(uint id : SV_VertexID)
{
    RasterCorner o;
    o.position = float4(0.0, 0.0, 0.0, 0.0);
    return o;
}

// Seen along the axis its normal faces most, a triangle covers the most
// pixels.
uint DominantAxis(float3 n)
{
    const float3 m = abs(n);
    if (m.y < m.x)
        return m.x < m.z ? 2 : 0;
    return m.y < m.z ? 2 : 1;
}

// The position's coordinates on the projection plane and along the axis.
float3 Projected(float3 p, uint axis)
{
    if (axis == 0)
        return float3(p.z, p.y, p.x);
    if (axis == 1)
        return float3(p.x, p.z, p.y);
    return p;
}

[maxvertexcount(3)]
void RasterGS(triangle RasterCorner input[3], uint primitive : SV_PrimitiveID,
              inout TriangleStream<RasterVertex> stream)
{
    float3 corner[3];
    if (!FetchTriangle(primitive, corner[0], corner[1], corner[2]))
        return;
    const uint axis = DominantAxis(cross(corner[1] - corner[0], corner[2] - corner[0]));
    const float axisSize = float(LevelSize()[axis]);
    for (uint k = 0; k < 3; ++k)
    {
        const float3 p = Projected(corner[k], axis);
        RasterVertex o;
        o.position = float4(p.x, -p.y, 0.0, 1.0);
        o.axisVoxel = (p.z * 0.5 + 0.5) * axisSize;
        o.axis = axis;
        o.triangleNumber = primitive;
        o.a = corner[0];
        o.b = corner[1];
        o.c = corner[2];
        o.viewport = axis;
        stream.Append(o);
    }
}

// The voxel a pixel offset and slice stand for on the projection axis.
int3 RasterVoxel(int2 pixel, int slice, uint axis)
{
    if (axis == 0)
        return int3(slice, pixel.y, pixel.x);
    if (axis == 1)
        return int3(pixel.x, slice, pixel.y);
    return int3(pixel.x, pixel.y, slice);
}

void RasterPS(RasterVertex i)
{
    const int2 pixel = int2(i.position.xy);
    const int s0 = int(round(i.axisVoxel));
    const int3 size = LevelSize();
    for (int s = s0 - 2; s <= s0 + 2; ++s)
    {
        for (int k = 0; k < 9; ++k)
        {
            const int3 v = RasterVoxel(pixel + int2(k % 3 - 1, k / 3 - 1), s, i.axis);
            if (any(v < 0) || any(v >= size))
                continue;
            const float d = TriangleDistance(VoxelPosition(v), i.a, i.b, i.c);
            const uint quantised = uint(min(d * kQuantSteps, kQuantCap));
            uint previous;
            InterlockedMin(RWDistanceVolumeTexture[uint3(v)], (quantised << 24) | i.triangleNumber, previous);
        }
    }
}

// ------------------------------------------------------------ the pyramid
// The nearer of the held triangle and a candidate; only a strictly nearer
// one replaces.
void KeepNearer(float3 q, uint candidate, inout uint best, inout float bestDistance)
{
    if (!HasTriangle(candidate))
        return;
    const uint n = candidate & kNoTriangle;
    const float d = DistanceToTriangle(q, n);
    if (d < bestDistance)
    {
        best = n;
        bestDistance = d;
    }
}

[numthreads(4, 4, 4)]
void DownsampleCS(uint3 id : SV_DispatchThreadID)
{
    const int3 v = int3(id);
    if (any(v >= LevelSize()))
        return;
    const float3 q = VoxelPosition(v);
    uint best = kEmptyVoxel;
    float bestDistance = 3.402823e38;
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                KeepNearer(q, DistanceVolumeTexture.Load(int4(v * 2 + int3(x, y, z), 0)), best, bestDistance);
    RWDistanceVolumeTexture[id] = best;
}

[numthreads(4, 4, 4)]
void GrowCS(uint3 id : SV_DispatchThreadID)
{
    const int3 v = int3(id);
    const int3 size = LevelSize();
    if (any(v >= size))
        return;
    const float3 q = VoxelPosition(v);
    const uint own = DistanceVolumeTexture.Load(int4(v, 0));
    uint best = kEmptyVoxel;
    float bestDistance = 10000.0;
    for (int k = 0; k < 27; ++k)
    {
        const int3 n = v + int3(k % 3, (k / 3) % 3, k / 9) - 1;
        if (any(n < 0) || any(n >= size))
            continue;
        KeepNearer(q, DistanceVolumeTexture.Load(int4(n, 0)), best, bestDistance);
    }
    RWDistanceVolumeTexture[id] = best != kEmptyVoxel ? best : own;
}

// Kept beside the other pyramid passes: a plain copy of the level.
[numthreads(4, 4, 4)]
void ExpandCS(uint3 id : SV_DispatchThreadID)
{
    if (any(int3(id) >= LevelSize()))
        return;
    RWDistanceVolumeTexture[id] = DistanceVolumeTexture.Load(int4(id, 0));
}

[numthreads(4, 4, 4)]
void UpsampleCS(uint3 id : SV_DispatchThreadID)
{
    const int3 v = int3(id);
    if (any(v >= LevelSize()))
        return;
    const float3 q = VoxelPosition(v);
    uint best = kEmptyVoxel;
    float bestDistance = 3.402823e38;
    KeepNearer(q, DistanceVolumeTexture.Load(int4(v, 0)), best, bestDistance);
    // A level of odd size has one voxel more than twice the coarser one.
    uint cw, ch, cd;
    PrevDistanceVolumeTexture.GetDimensions(cw, ch, cd);
    const int3 coarse = min(v >> 1, int3(cw, ch, cd) - 1);
    KeepNearer(q, PrevDistanceVolumeTexture.Load(int4(coarse, 0)), best, bestDistance);
    RWDistanceVolumeTexture[id] = best;
}

// ------------------------------------------------------------ final values
float3 UnpackNormal(uint packed)
{
    const float3 bytes = float3(packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF);
    return normalize(bytes * (2.0 / 255.0) - 1.0);
}

float3 CornerNormal(uint index, bool packedNormals)
{
    return packedNormals ? UnpackNormal(PackedVertexNormalBuffer[index]) : VertexNormalBuffer[index].xyz;
}

float2 CornerUv(uint n, uint corner, uint index)
{
    return UvBuffer[PerIndexUvs != 0 ? 3 * n + corner : index];
}

void WriteFinal(int3 v, float distance, float2 uv, float4 colour)
{
    RWSDFTexture[uint3(v)] = distance;
    if (WriteUvVolume != 0)
        RWSDFUVTexture[uint3(v)] = uv;
    if (WriteColourVolume != 0)
        RWSDFColourTexture[uint3(v)] = colour;
}

void GenerateDistance(uint3 id, bool packedNormals)
{
    const int3 v = int3(id);
    if (any(v >= LevelSize()))
        return;
    const uint value = DistanceVolumeTexture.Load(int4(v, 0));
    uint3 corners;
    const uint n = value & kNoTriangle;
    if (!HasTriangle(value) || !TriangleCorners(n, corners))
    {
        WriteFinal(v, kFarDistance, float2(0.0, 0.0), float4(1.0, 1.0, 1.0, 1.0));
        return;
    }
    const float3 a = CornerPosition(corners.x);
    const float3 b = CornerPosition(corners.y);
    const float3 c = CornerPosition(corners.z);
    const float3 q = VoxelPosition(v);
    const float2 st = ClosestOnTriangle(q, a, b, c);
    const float3 p = a + st.x * (b - a) + st.y * (c - a);
    float distance = length(q - p);

    float3 normal = cross(b - a, c - a);
    if (HasVertexNormals != 0)
    {
        const float3 na = CornerNormal(corners.x, packedNormals);
        const float3 nb = CornerNormal(corners.y, packedNormals);
        const float3 nc = CornerNormal(corners.z, packedNormals);
        normal = na + st.x * (nb - na) + st.y * (nc - na);
    }
    if (UseSignedDistances != 0 && dot(q - p, normal) < 0.0)
        distance = -distance;

    float2 uv = float2(0.0, 0.0);
    if (HasUvs != 0)
    {
        const float2 ua = CornerUv(n, 0, corners.x);
        const float2 ub = CornerUv(n, 1, corners.y);
        const float2 uc = CornerUv(n, 2, corners.z);
        uv = ua + st.x * (ub - ua) + st.y * (uc - ua);
    }
    float4 colour = float4(1.0, 1.0, 1.0, 1.0);
    if (MeshColourTextureWeight > 0.0)
        colour = lerp(colour, MeshColourTexture.SampleLevel(MeshColourSampler, uv, 0), MeshColourTextureWeight);
    WriteFinal(v, distance, uv, colour);
}

[numthreads(4, 4, 4)]
void GenerateFloatNormalsCS(uint3 id : SV_DispatchThreadID)
{
    GenerateDistance(id, false);
}

[numthreads(4, 4, 4)]
void GeneratePackedNormalsCS(uint3 id : SV_DispatchThreadID)
{
    GenerateDistance(id, true);
}

// ------------------------------------------------------------ sign sweeps
// A column walked from one end: negative voxels met before the first one
// close to the surface are inside only because the sign leaked through a
// gap in the mesh, and turn positive.
void ValidateColumn(uint2 column, bool reverse)
{
    const int3 size = LevelSize();
    if (int(column.x) >= size.x || int(column.y) >= size.y)
        return;
    const float nearSurface = length(2.0 * InvSdfSize);
    bool trusted = false;
    for (int k = 0; k < size.z; ++k)
    {
        const int z = reverse ? size.z - 1 - k : k;
        const uint3 v = uint3(column, uint(z));
        const float d = SDFTexture.Load(int4(v, 0));
        trusted = trusted || (d < 0.0 && -d < nearSurface);
        RWSDFTexture[v] = trusted ? d : abs(d);
    }
}

[numthreads(8, 8, 1)]
void ValidateCS(uint3 id : SV_DispatchThreadID)
{
    ValidateColumn(id.xy, false);
}

[numthreads(8, 8, 1)]
void ValidateReverseCS(uint3 id : SV_DispatchThreadID)
{
    ValidateColumn(id.xy, true);
}

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };

technique11 RenderTriangles
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, RasterVS()));
        SetGeometryShader(CompileShader(gs_5_0, RasterGS()));
        SetPixelShader(CompileShader(ps_5_0, RasterPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

#define SDF_COMPUTE_TECHNIQUE(name, entry) \
    technique11 name { pass P0 { SetComputeShader(CompileShader(cs_5_0, entry())); } }

SDF_COMPUTE_TECHNIQUE(DownsampleDistanceField, DownsampleCS)
SDF_COMPUTE_TECHNIQUE(GrowDistanceField, GrowCS)
SDF_COMPUTE_TECHNIQUE(ExpandDistanceField, ExpandCS)
SDF_COMPUTE_TECHNIQUE(UpsampleDistanceField, UpsampleCS)
SDF_COMPUTE_TECHNIQUE(GenerateDistanceFieldFloatNormals, GenerateFloatNormalsCS)
SDF_COMPUTE_TECHNIQUE(GenerateDistanceFieldPackedNormals, GeneratePackedNormalsCS)
SDF_COMPUTE_TECHNIQUE(ValidateDistanceField, ValidateCS)
SDF_COMPUTE_TECHNIQUE(ValidateDistanceFieldReverse, ValidateReverseCS)
