// The built-in tracer of the triangle octree node. Its shadow pass passes
// the baked-shadow image on with every channel clamped to 1; effects that
// users assign keep the same parameter names and technique names and trace
// the octree there. The cell G-buffer writes one G-buffer texel per
// compact octree cell, in the layout the deferred lighting reads, so that
// the lighting lights the cells like a view; the voxel view marches the eye
// rays through the octree and shows each cell's lit colour.

#include "TriangleOctreeDefs.h"
#include "ShaderSharedStructures.h"
#include "RaytracePrimitivesShader.h"

uint BaseOctreeLevelSize : BASEOCTREELEVELSIZE;
uint NumOctreeLevels : NUMOCTREELEVELS;
uint3 VoxelResolution : VOXELRESOLUTION;
uint BrickSize : BRICKSIZE;
float4x4 WorldToGridTransform : WORLDTOGRIDTRANSFORM;
float4x4 GridToWorldTransform : GRIDTOWORLDTRANSFORM;
float4x4 ViewInverse : VIEWINVERSE;
uint RandomSeed : BASERANDOMSEED;
float4x4 ViewProjection : VIEWPROJECTION;
float4 CameraBackProjectProperties : CAMERABACKPROJECTPROPERTIES;
float2 InverseProjectionScale : INVERSEPROJECTIONSCALE;
float2 ViewportSize : VIEWPORTSIZE;
float2 InvViewportSize : INVVIEWPORTSIZE;
float ViewportWidth : VIEWPORTWIDTH;
float ViewportHeight : VIEWPORTHEIGHT;
float CameraFar : CAMERAFAR;
float3 CameraPosition : EYEPOSITION;
float3 VoxelLightPos : VOXELLIGHTPOS;
float3 VoxelLightDirection : VOXELLIGHTDIRECTION;
uint AffectingObjectMask : AFFECTINGOBJECTMASK;

Texture2D<float> DepthBuffer : DEPTHBUFFER;
Texture2D<float4> NormalBuffer : NORMALBUFFER;
Texture2D<float4> BakedShadowBuffer : BAKEDSHADOWBUFFER;
Texture2D<float4> ColourBuffer : COLOURBUFFER;
Texture2D<float4> SpecularBuffer : SPECULARBUFFER;
Texture2D<float4> WorldPositionBuffer : WORLDPOSITIONBUFFER;
Texture2D<float4> VoxelCompositeBuffer : VOXELCOMPOSITEBUFFER;
Texture2D<float4> AccumulatedIndirectLight : ACCUMULATEDINDIRECTLIGHTTARGET;

StructuredBuffer<MaterialProperties> MaterialParameters : MATERIALPARAMETERSBUFFER;
StructuredBuffer<MaterialProperties> RenderedMaterialParameters : RENDEREDMATERIALPARAMETERSBUFFER;

StructuredBuffer<TriangleData> TriangleBuffer : TRIANGLEBUFFER;
StructuredBuffer<uint> CellTriangleIndexBuffer : CELLTRIANGLEINDEXBUFFER;
Texture3D<uint> BrickIndexTexture : BRICKINDEXTEXTURE;
Texture2D<uint> CellTriangleOffsetTexture : CELLTRIANGLEOFFSETTEXTURE;
Texture2D<uint> CellTriangleCountTexture : CELLTRIANGLECOUNTTEXTURE;
Texture2D<uint> BrickReverseMapTexture : BRICKREVERSEMAPTEXTURE;
Texture2D<uint> CellPixelOffsetTexture : CELLPIXELOFFSETTEXTURE;
Texture2D<uint> CellReversePixelOffsetTexture : CELLREVERSEPIXELOFFSETTEXTURE;
Texture2DArray ColourTextureArray : COLOURTEXTUREARRAY;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState LinearWrapSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; AddressW = CLAMP; };

static const uint kEmpty = 0xffffffffu;
static const uint kCellTextureWidth = 4096;
static const uint kColourSlices = 16;
// How far the cell's lit point sits off its surface (grid units), so that
// shadow and light rays leave from in front of it.
static const float kCellSurfaceOffset = 0.002;
// The depth a present cell leaves in the layer's depth target; the cleared
// depth 1 marks a texel without a cell.
static const float kCellDepth = 0.5;

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
DepthStencilState WriteDepthAlways { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = ALWAYS; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; ScissorEnable = FALSE; };

struct ScreenIn
{
    float3 position : POSITION;
};

struct ScreenOut
{
    float4 position : SV_Position;
};

ScreenOut ScreenVS(ScreenIn i)
{
    ScreenOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    return o;
}

float4 RaytraceShadowsPS(ScreenOut i) : SV_Target0
{
    return min(BakedShadowBuffer.Load(int3(int2(i.position.xy), 0)), 1.0);
}

technique11 RaytraceShadows
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, ScreenVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RaytraceShadowsPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

// ---- Cell G-buffer ------------------------------------------------------------

struct CellGBufferOut
{
    float4 m_colour : SV_Target0;
    float4 m_normal : SV_Target1;
    float4 m_specular : SV_Target2;
    float4 m_bakedLighting : SV_Target3;
    float4 m_worldPosition : SV_Target4;
    float m_depth : SV_Depth;
};

float3 MaterialTextureColour(uint slice, float2 uv)
{
    // A material without a texture (index -1) or past the array's slices
    // reads white, as an untextured surface does.
    if (slice >= kColourSlices)
        return float3(1.0, 1.0, 1.0);
    return ColourTextureArray.SampleLevel(LinearWrapSampler, float3(uv, slice), 0.0).rgb;
}

// One texel per compact cell: the area-weighted blend of the triangles the
// cell lists. The targets take the layout of the scene's G-buffer: albedo
// and coverage; the raw world normal with the raw material index; no
// specular reflection (the cache holds diffuse light only) at full
// roughness; no emission and no object code; the world position.
CellGBufferOut GenerateCellGBuffersPS(ScreenOut i)
{
    uint2 texel = uint2(i.position.xy);
    uint packed = CellReversePixelOffsetTexture.Load(int3(texel, 0));
    // A texel without a cell keeps the cleared targets and depth 1.
    if (packed == kEmpty)
        discard;
    uint2 p = uint2(packed & 0xffffu, packed >> 16);
    uint owner = BrickReverseMapTexture.Load(int3(p.x / 16u, p.y / 4u, 0));
    uint3 voxel = uint3(owner & 0xffu, (owner >> 8) & 0xffu, (owner >> 16) & 0xffu);
    uint3 inBrick = uint3(p.x % 4u, p.y % 4u, (p.x / 4u) % 4u);
    float3 cellPoint = float3(voxel * 4u + inBrick) / float3(VoxelResolution * BrickSize);

    uint offset = CellTriangleOffsetTexture.Load(int3(p, 0));
    uint count = CellTriangleCountTexture.Load(int3(p, 0));
    float total = 0.0;
    float largest = -1.0;
    uint material = 0;
    float3 colour = float3(0.0, 0.0, 0.0);
    float3 normal = float3(0.0, 0.0, 0.0);
    float3 surfacePoint = float3(0.0, 0.0, 0.0);
    for (uint t = 0; t < count; ++t)
    {
        TriangleData tri = TriangleBuffer[CellTriangleIndexBuffer[offset + t]];
        float3 n = cross(tri.m_v1 - tri.m_v0, tri.m_v2 - tri.m_v0);
        float w = abs(n.x) + abs(n.y) + abs(n.z);
        float len = length(n);
        if (w <= 0.0 || len <= 0.0)
            continue;
        float3 unit = n / len;
        MaterialProperties record = MaterialParameters[tri.m_materialIndex];
        float2 middle = (tri.m_uv0 + tri.m_uv1 + tri.m_uv2) / 3.0;
        float3 albedo = record.m_colour.rgb * MaterialTextureColour(record.m_textureIndex, middle);
        albedo *= albedo;
        float3 projected = cellPoint - dot(cellPoint - tri.m_v0, unit) * unit;
        colour += albedo * w;
        normal += unit * w;
        surfacePoint += projected * w;
        total += w;
        if (w > largest)
        {
            largest = w;
            material = tri.m_materialIndex;
        }
    }
    if (total <= 0.0)
        discard;
    colour /= total;
    surfacePoint /= total;
    float normalLength = length(normal);
    float3 gridNormal = normalLength > 0.0 ? normal / normalLength : float3(0.0, 0.0, 1.0);
    float3 worldNormal = mul(float4(gridNormal, 0.0), GridToWorldTransform).xyz;
    float worldLength = length(worldNormal);
    worldNormal = worldLength > 0.0 ? worldNormal / worldLength : float3(0.0, 0.0, 1.0);
    float3 lit = surfacePoint + gridNormal * kCellSurfaceOffset;

    CellGBufferOut o;
    o.m_colour = float4(colour, 1.0);
    o.m_normal = float4(worldNormal, (float)material);
    o.m_specular = float4(0.0, 0.0, 0.0, 1.0);
    o.m_bakedLighting = float4(0.0, 0.0, 0.0, 0.0);
    o.m_worldPosition = float4(mul(float4(lit, 1.0), GridToWorldTransform).xyz, 1.0);
    o.m_depth = kCellDepth;
    return o;
}

technique11 GenerateCellGBuffers
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, ScreenVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, GenerateCellGBuffersPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(WriteDepthAlways, 0);
        SetRasterizerState(NoCull);
    }
}

// ---- Voxel view ---------------------------------------------------------------

static const uint kVoxelViewSteps = 250;
static const float kVoxelViewEntryStep = 0.03;
static const float kVoxelViewBoundaryStep = 0.00005;
static const float kVoxelViewLow = 0.005;
static const float kVoxelViewHigh = 0.995;

// The ray's direction with no component exactly 0, so that the slab
// distances stay finite.
float3 NonZeroDirection(float3 d)
{
    return float3(abs(d.x) < 1e-9 ? 1e-9 : d.x, abs(d.y) < 1e-9 ? 1e-9 : d.y, abs(d.z) < 1e-9 ? 1e-9 : d.z);
}

// The distance along the ray to the far side of the box it is in.
float BoxExit(float3 origin, float3 direction, float3 lo, float3 hi)
{
    float tNear, tFar;
    RayBoxIntersect(origin, direction, lo, hi, tNear, tFar);
    return tFar;
}

float4 RenderVoxelsPS(ScreenOut i) : SV_Target0
{
    float2 ndc = float2(i.position.x * InvViewportSize.x * 2.0 - 1.0, 1.0 - i.position.y * InvViewportSize.y * 2.0);
    float3 viewDirection = float3(ndc.x * InverseProjectionScale.x, ndc.y * InverseProjectionScale.y, 1.0);
    float3 worldDirection = mul(float4(viewDirection, 0.0), ViewInverse).xyz;
    float3 origin = mul(float4(CameraPosition, 1.0), WorldToGridTransform).xyz;
    float3 direction = mul(float4(worldDirection, 0.0), WorldToGridTransform).xyz;
    float len = length(direction);
    if (len <= 0.0)
        return float4(0.0, 0.0, 0.0, 1.0);
    direction = NonZeroDirection(direction / len);
    float tNear, tFar;
    if (!RayBoxIntersect(origin, direction, float3(0.0, 0.0, 0.0), float3(1.0, 1.0, 1.0), tNear, tFar))
        return float4(0.0, 0.0, 0.0, 1.0);
    bool inside = all(origin >= 0.0) && all(origin <= 1.0);
    float t = inside ? 0.0 : tNear + kVoxelViewEntryStep;
    float3 voxels = float3(VoxelResolution);
    float3 cells = voxels * float(BrickSize);
    for (uint step = 0; step < kVoxelViewSteps; ++step)
    {
        float3 p = origin + direction * t;
        if (any(p < kVoxelViewLow) || any(p > kVoxelViewHigh))
            break;
        uint3 voxel = uint3(clamp(floor(p * voxels), 0.0, voxels - 1.0));
        uint brick = BrickIndexTexture.Load(int4(voxel, 0));
        float exit;
        if (brick == kEmpty)
        {
            exit = BoxExit(origin, direction, float3(voxel) / voxels, float3(voxel + 1u) / voxels);
        }
        else
        {
            uint3 cell = uint3(clamp(floor(p * cells), 0.0, cells - 1.0));
            uint3 inBrick = cell % BrickSize;
            int2 texel = int2((brick & 0xffffu) + inBrick.x + 4u * inBrick.z, (brick >> 16) + inBrick.y);
            uint entry = CellPixelOffsetTexture.Load(int3(texel, 0));
            if (entry != kEmpty)
                return float4(VoxelCompositeBuffer.Load(int3(entry & 0xffffu, entry >> 16, 0)).rgb, 1.0);
            exit = BoxExit(origin, direction, float3(cell) / cells, float3(cell + 1u) / cells);
        }
        t = max(exit, t) + kVoxelViewBoundaryStep;
    }
    return float4(0.0, 0.0, 0.0, 1.0);
}

technique11 RenderVoxels
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, ScreenVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RenderVoxelsPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
