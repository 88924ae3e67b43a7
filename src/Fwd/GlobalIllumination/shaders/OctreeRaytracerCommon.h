// What the CSG and the transparency ray tracers share: their ray and hit
// records, the layer and the octree they read, the distance march through
// the octree's voxels and cells, the dispatch arguments of a ray buffer and
// the copy of the traced colours to the screen.
#ifndef HALVENMARK_OCTREE_RAYTRACER_COMMON_H
#define HALVENMARK_OCTREE_RAYTRACER_COMMON_H

#include "TriangleOctreeDefs.h"
#define DECLARE_DEFERRED_LIGHT_BUFFERS
#include "ShaderSharedStructures.h"

// All bits set marks absence: MarchCell reads it as a voxel without a brick, and MaterialOf uses
// it as the texture index of its fallback. Zero would not do, as it is also a valid packed texel.
static const uint kEmpty = 0xffffffffu;
static const uint kMarchSteps = 256;
static const float kMarchAdvance = 0.00005;
static const float kNoHit = 100000000.0;

struct Ray
{
    float3 m_position;
    float3 m_direction;
    uint m_location;
    uint m_triangleIndex;
};

struct RayHit
{
    float2 m_bary;
    uint m_triangleIndex;
    uint m_location;
};

uint BaseOctreeLevelSize : BASEOCTREELEVELSIZE;
uint NumOctreeLevels : NUMOCTREELEVELS;
uint3 VoxelResolution : VOXELRESOLUTION;
uint BrickSize : BRICKSIZE;
float4x4 WorldToGridTransform : WORLDTOGRIDTRANSFORM;
float4x4 GridToWorldTransform : GRIDTOWORLDTRANSFORM;
float EnvmapBrightness : ENVMAPBRIGHTNESS;
int RandomSeed : BASERANDOMSEED;
float4 SceneAmbientColour : SCENEAMBIENTCOLOUR;
uint OutputBufferWidth : OUTPUTBUFFERWIDTH;
uint OutputBufferHeight : OUTPUTBUFFERHEIGHT;
float4x4 ViewInverse : VIEWINVERSE;
float3 CameraPosition : EYEPOSITION;
float4 CameraBackProjectProperties : CAMERABACKPROJECT;
float2 InverseProjectionScale : INVERSEPROJECTIONSCALE;
float2 InvViewportSize : INVVIEWPORTSIZE;
uint CutObjectIdMask : CUTOBJECTIDMASK;
uint IsLastBounce : ISLASTBOUNCE;
uint RaySubdivisionSize : RAYSUBDIVISIONSIZE;

StructuredBuffer<TriangleData> TriangleBuffer : TRIANGLEBUFFER;
StructuredBuffer<uint> CellTriangleIndexBuffer : CELLTRIANGLEINDEXBUFFER;
Texture3D<uint> BrickIndexTexture : BRICKINDEXTEXTURE;
Texture2D<uint> CellTriangleOffsetTexture : CELLTRIANGLEOFFSETTEXTURE;
Texture2D<uint> CellTriangleCountTexture : CELLTRIANGLECOUNTTEXTURE;
Texture2DArray ColourTextureArray : COLOURTEXTUREARRAY;
StructuredBuffer<MaterialProperties> MaterialParameters : MATERIALPARAMETERSBUFFER;
Texture2D<float> DepthBuffer : DEPTHBUFFER;
Texture2D<float4> ColourBuffer : COLOURBUFFER;
Texture2D<float4> NormalBuffer : NORMALBUFFER;
TextureCube SkyboxCubeMap : SKYBOXCUBEMAP;

// The ray, hit and colour buffers each have a writable and a readable declaration with the same
// element type, so one pass can fill what a later one reads. D3D11 does not keep a resource bound
// for both at once, so the writable view must be released first.
AppendStructuredBuffer<Ray> RWRayBuffer : RWRAYBUFFER : register(u0);
StructuredBuffer<Ray> RayBuffer : RAYBUFFER;
RWStructuredBuffer<RayHit> RWRayOutputBuffer : RWRAYOUTPUTBUFFER : register(u1);
StructuredBuffer<RayHit> RayOutputBuffer : RAYOUTPUTBUFFER;
RWStructuredBuffer<float4> RWOutputBuffer : RWOUTPUTBUFFER : register(u2);
StructuredBuffer<float4> OutputBuffer : OUTPUTBUFFER;
ByteAddressBuffer CountBuffer : COUNTBUFFER;
RWStructuredBuffer<uint> RWDrawCallBuffer : RWDRAWCALLBUFFER : register(u3);

#include "TriangleOctreeCellWalk.h"

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };
SamplerState LinearWrapSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; AddressW = CLAMP; };
BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; ScissorEnable = FALSE; };

// ---- space ----------------------------------------------------------------------

float3 ToGridPoint(float3 p)
{
    return mul(float4(p, 1.0), WorldToGridTransform).xyz;
}

float3 ToGridDirection(float3 d)
{
    // A w of 0 leaves out the translation. The grid's scale changes the vector's length, so it is
    // normalised again and distances along it are in grid units, not world units. A zero vector
    // becomes +Z instead of dividing by zero.
    float3 g = mul(float4(d, 0.0), WorldToGridTransform).xyz;
    float len = length(g);
    return len > 0.0 ? g / len : float3(0.0, 0.0, 1.0);
}

// Each coordinate gets 16 bits: (3, 2) packs to 3 + 2 x 65536 = 131075, and UnpackPixel restores
// it. An x above 65535 would spill into y.
uint PackPixel(uint2 p)
{
    return p.x | (p.y << 16);
}

uint2 UnpackPixel(uint location)
{
    return uint2(location & 0xffffu, location >> 16);
}

uint PixelIndex(uint2 p)
{
    return p.x + p.y * OutputBufferWidth;
}

// Both coordinates need the test before PixelIndex is used: an x equal to the width would address
// the first pixel of the next row. A negative coordinate converted to uint becomes huge and fails
// too.
bool InsideOutput(uint2 p)
{
    return p.x < OutputBufferWidth && p.y < OutputBufferHeight;
}

bool InsideUnitCube(float3 p)
{
    return all(p >= 0.0) && all(p <= 1.0);
}

// Where a ray meets the unit cube: false when it misses it.
bool UnitCubeSlab(float3 o, float3 d, out float tNear, out float tFar)
{
    // The small terms keep a zero component finite. With d.x = 0 the inverse is about 1e7: from
    // o.x = 0.5 the faces lie near -5e6 and 5e6 and do not limit the ray, while from o.x = 2 both
    // are negative and the ray misses.
    float3 inv = 1.0 / (abs(d) + 1e-7) * sign(d + 1e-20);
    float3 t0 = (0.0 - o) * inv;
    float3 t1 = (1.0 - o) * inv;
    float3 lo = min(t0, t1);
    float3 hi = max(t0, t1);
    tNear = max(max(lo.x, lo.y), lo.z);
    tFar = min(min(hi.x, hi.y), hi.z);
    // From inside the cube tNear is negative, so 0 takes its place; a cube wholly behind the
    // origin has a negative tFar and counts as missed.
    return tFar >= max(tNear, 0.0);
}

// The point where a ray from inside leaves the unit cube.
float3 UnitCubeExit(float3 o, float3 d)
{
    float tNear, tFar;
    UnitCubeSlab(o, d, tNear, tFar);
    return o + d * max(tFar, 0.0);
}

// ---- triangles -------------------------------------------------------------------

float3 UnpackByteNormal(uint packed)
{
    // Maps byte 0 to -1 and 255 to 1. No byte gives exactly 0 (127 and 128 give about -0.004 and
    // 0.004), so the result is not quite unit length. The top byte is ignored.
    return float3(packed & 0xffu, (packed >> 8) & 0xffu, (packed >> 16) & 0xffu) * (2.0 / 255.0) - 1.0;
}

float4 UnpackByteColour(uint packed)
{
    return float4(packed & 0xffu, (packed >> 8) & 0xffu, (packed >> 16) & 0xffu, packed >> 24) / 255.0;
}

float3 FaceNormal(TriangleData tri)
{
    return normalize(cross(normalize(tri.m_v1 - tri.m_v0), normalize(tri.m_v2 - tri.m_v0)));
}

float3 InterpolatedNormal(TriangleData tri, float2 bary)
{
    float3 n0 = UnpackByteNormal(tri.m_normal0);
    // Corner 0 has the remaining weight 1 - x - y, so a bary of (0.25, 0.5) weighs the corners
    // 0.25, 0.25 and 0.5. Opposed normals can cancel to zero, and then the face normal is used.
    float3 n = n0 + (UnpackByteNormal(tri.m_normal1) - n0) * bary.x + (UnpackByteNormal(tri.m_normal2) - n0) * bary.y;
    float len = length(n);
    return len > 0.0 ? n / len : FaceNormal(tri);
}

float3 HitPoint(TriangleData tri, float2 bary)
{
    return tri.m_v0 + (tri.m_v1 - tri.m_v0) * bary.x + (tri.m_v2 - tri.m_v0) * bary.y;
}

MaterialProperties MaterialOf(uint triangleIndex)
{
    // An index past the end of the material buffer leaves these defaults: white, the empty texture
    // index and zero for the rest.
    MaterialProperties m = (MaterialProperties)0;
    m.m_colour = float4(1.0, 1.0, 1.0, 1.0);
    m.m_textureIndex = kEmpty;
    uint count, stride;
    MaterialParameters.GetDimensions(count, stride);
    uint index = TriangleBuffer[triangleIndex].m_materialIndex;
    if (index < count)
        m = MaterialParameters[index];
    return m;
}

// ---- the march -----------------------------------------------------------------

// One cell of the march at distance t: its triangle list (count 0 in an
// empty voxel) and the distance to its far boundary.
void MarchCell(float3 o, float3 d, float t, out uint offset, out uint count, out float step)
{
    float3 p = o + d * t;
    float3 voxels = float3(VoxelResolution);
    uint3 voxel = min(uint3(max(p, 0.0) * voxels), VoxelResolution - 1u);
    uint brick = BrickIndexTexture.Load(int4(voxel, 0));
    float level = voxels.x;
    offset = 0u;
    count = 0u;
    if (brick != kEmpty)
    {
        level = voxels.x * float(BrickSize);
        uint3 cell = uint3(max(p, 0.0) * voxels * float(BrickSize)) & (BrickSize - 1u);
        // The packed brick holds its corner texel, x in the low 16 bits and y in the high ones.
        // The brick's z slices lie side by side, 4 texels apart: cell (1, 2, 3) is at +13, +2.
        // That spacing fits a BrickSize of 4, and the mask above needs a power of two.
        int2 texel = int2((brick & 0xffffu) + cell.x + 4u * cell.z, (brick >> 16) + cell.y);
        offset = CellTriangleOffsetTexture.Load(int3(texel, 0));
        count = CellTriangleCountTexture.Load(int3(texel, 0));
    }
    // The fraction is the position within the cell, or within the whole voxel when it has no
    // brick, so an empty voxel is crossed in one step. With level 256 and p.x = 0.3 the fraction
    // is 0.8: moving along +X leaves 0.2 / 256, along -X 0.8 / 256.
    float3 f = frac(p * level);
    f = float3(d.x > 0.0 ? 1.0 - f.x : f.x, d.y > 0.0 ? 1.0 - f.y : f.y, d.z > 0.0 ? 1.0 - f.z : f.z);
    float3 s = f / (abs(d) + 1e-7) / level;
    // An axis the ray does not move along has no boundary ahead: on one
    // (a ray through a voxel's corner plane) its distance would be 0 and
    // the march would creep.
    s = float3(abs(d.x) > 1e-6 ? s.x : kNoHit, abs(d.y) > 1e-6 ? s.y : kNoHit, abs(d.z) > 1e-6 ? s.z : kNoHit);
    step = min(s.x, min(s.y, s.z));
}

[numthreads(1, 1, 1)]
void GenerateDispatchDrawCallCS()
{
    uint count = CountBuffer.Load(0);
    // Rounds up to groups of 64: 0 rays give 0 groups, 64 give 1 and 65 give 2. The last group may
    // be only partly filled; RayCount gives the exact number.
    RWDrawCallBuffer[0] = (count + 63u) / 64u;
    RWDrawCallBuffer[1] = 1u;
    RWDrawCallBuffer[2] = 1u;
    RWDrawCallBuffer[3] = 0u;
}

uint RayCount()
{
    return CountBuffer.Load(0);
}

// ---- the screen ----------------------------------------------------------------

struct ScreenIn
{
    float3 position : POSITION;
};

struct ScreenOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

ScreenOut ScreenVS(ScreenIn i)
{
    ScreenOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.uv = float2(0.5 * i.position.x + 0.5, -0.5 * i.position.y + 0.5);
    return o;
}

// SV_Position lies at pixel centres, so truncation gives the pixel: 10.5 becomes 10. Pixels beyond
// the traced size return zero instead of reading another row of the buffer.
float4 CompositeToScreenPS(ScreenOut i) : SV_Target0
{
    uint2 p = uint2(i.position.xy);
    if (!InsideOutput(p))
        return float4(0.0, 0.0, 0.0, 0.0);
    return OutputBuffer[PixelIndex(p)];
}

technique11 GenerateDispatchDrawCall
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, GenerateDispatchDrawCallCS())); }
}

technique11 CompositeToScreen
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, ScreenVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, CompositeToScreenPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

#endif
