// Diffuse indirect light from six directional light volumes built from a
// triangle octree's light cache. A volume holds the light travelling along
// minus its axis direction d: the injection writes each octree cell's lit
// colour (turned by how much the cell faces the travel) into the voxel
// grid, the sweep or the iterative steps carry it across the grid, and the
// sampling pass adds, for every screen pixel and every light-cache cell, the
// six volumes weighted by the surface normal. The blend keeps the cells'
// indirect light for the next frame's injection; the output writes albedo x
// (emission + indirect) + direct light into the layer's composite.

#include "ShaderSharedStructures.h"
#include "TriangleOctreeIntersection.h"
#include "TriangleOctreeCellWalk.h"

static const float kVoxelWeights[7] = {7.0 / 86.0, 10.0 / 86.0, 15.0 / 86.0, 22.0 / 86.0,
                                       15.0 / 86.0, 10.0 / 86.0, 7.0 / 86.0};
static const float kVoxelDecay = 0.92;
static const uint kNoCell = 0xffffffffu;

uint UseWorldSpacePositionBuffer : USEWORLDSPACEPOSITIONBUFFER;
float PreviousFrameWeight : PREVIOUSFRAMEWEIGHT;
float4x4 ViewInverse : VIEWINVERSE;
float2 CameraBackProjectProperties : CAMERABACKPROJECT;
float2 InverseProjectionScale : INVERSEPROJECTIONSCALE;
uint LightmapWidth : LIGHTMAPWIDTH;
uint LightmapHeight : LIGHTMAPHEIGHT;
uint AmbientOcclusionOnly : AMBIENTOCCLUSIONONLY;
int3 AdvectAxisDirection : ADVECTAXISDIRECTION;
int3 LatDirection : LATDIRECTION;
int3 UpDirection : UPDIRECTION;
float3 AdvectDirection : ADVECTDIRECTION;
float DirectIlluminationScale : DIRECTILLUMINATIONSCALE;
float IndirectIlluminationScale : INDIRECTILLUMINATIONSCALE;

Texture2D<uint> CellPixelOffsetTexture : CELLPIXELOFFSETTEXTURE;
Texture2D<float4> NormalBuffer : NORMALBUFFER;
Texture2D<float> DepthBuffer : DEPTHBUFFER;
Texture2D<float4> WorldSpacePositionBuffer : WORLDSPACEPOSITIONBUFFER;
Texture2D<float4> ColourBuffer : COLOURBUFFER;
Texture2D<float4> PhotonMap : PHOTONMAP;
Texture2D<float4> IndirectLightMap : INDIRECTLIGHTMAP;
Texture2D<float4> CurrentLightmap : CURRENTLIGHTMAP;
// The direct light of the layer: its composite before the output replaced
// it.
Texture2D<float4> LightingBuffer0 : LIGHTINGBUFFER0;
Texture3D<float4> VoxelIlluminationTexture : VOXELILLUMINATIONTEXTURE;
RWTexture3D<float4> RWVoxelIlluminationTexture : RWVOXELILLUMINATIONTEXTURE <string Format = "R16G16B16A16_FLOAT";>;
StructuredBuffer<MaterialProperties> MaterialParameters : MATERIALPARAMETERSBUFFER;

SamplerState LinearClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = CLAMP;
    AddressV = CLAMP;
    AddressW = CLAMP;
};
BlendState AdditiveBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullState { CullMode = NONE; FillMode = SOLID; };

// ---- the cells of the octree ----------------------------------------------------------

uint VolumeSize()
{
    uint w, h, d;
    RWVoxelIlluminationTexture.GetDimensions(w, h, d);
    return w;
}

// The light-cache texel of the octree cell at grid point g, or kNoCell.
uint CellTexelOf(float3 g)
{
    if (!InsideGrid(g))
        return kNoCell;
    const uint brick = BrickIndexTexture.Load(int4(VoxelOf(g), 0));
    if (brick == kWalkEmpty)
        return kNoCell;
    return CellPixelOffsetTexture.Load(int3(CellTexelAt(g, brick), 0));
}

int3 CellTexel(uint packed)
{
    return int3(packed & 0xffff, packed >> 16, 0);
}

// How much a cell faces the light's travel.
float Facing(uint packed)
{
    const float3 n = normalize(NormalBuffer.Load(CellTexel(packed)).xyz * 2.0 - 1.0);
    return saturate(dot(-n, AdvectDirection));
}

// What a cell injects: its light, or with occlusion only its facing.
float3 CellLight(uint packed, bool clampLight)
{
    const float f = Facing(packed);
    if (AmbientOcclusionOnly != 0)
        return float3(f, f, f);
    float3 light = PhotonMap.Load(CellTexel(packed)).rgb + IndirectLightMap.Load(CellTexel(packed)).rgb;
    light = clampLight ? min(max(light, 0.0), 10.0) : saturate(light);
    return light * f;
}

// The octree's cells along one axis.
static const uint kGridCells = 256;

// The light of the octree cells a volume voxel covers that the light cache
// holds, summed, and how many there are. A voxel covers a block of
// 256 / N cells a side (at least one): a single cell at its centre would
// miss geometry thinner than the voxel.
float3 BlockLight(uint3 voxel, bool clampLight, out uint count)
{
    const uint n = VolumeSize();
    const uint side = max(kGridCells / max(n, 1u), 1u);
    const uint3 first = voxel * kGridCells / n;
    float3 sum = float3(0.0, 0.0, 0.0);
    count = 0;
    for (uint z = 0; z < side; ++z)
        for (uint y = 0; y < side; ++y)
            for (uint x = 0; x < side; ++x)
            {
                const uint packed = CellTexelOf((float3(first + uint3(x, y, z)) + 0.5) / float(kGridCells));
                if (packed == kNoCell)
                    continue;
                sum += CellLight(packed, clampLight);
                ++count;
            }
    return sum;
}

// One volume voxel: the mean light of its block's cells.
[numthreads(4, 4, 4)]
void GenerateCS(uint3 id : SV_DispatchThreadID)
{
    uint count;
    const float3 sum = BlockLight(id, false, count);
    RWVoxelIlluminationTexture[id] = count == 0 ? float4(0.0, 0.0, 0.0, 0.0) : float4(sum / float(count), 1.0);
}

// One volume voxel over its 2 x 2 x 2 cells: the average of those the light
// cache holds.
[numthreads(4, 4, 4)]
void GenerateHalfCS(uint3 id : SV_DispatchThreadID)
{
    const float cells = float(VolumeSize()) * 2.0;
    float3 sum = float3(0.0, 0.0, 0.0);
    uint count = 0;
    for (uint c = 0; c < 8; ++c)
    {
        const uint3 cell = id * 2 + uint3(c & 1, (c >> 1) & 1, c >> 2);
        const uint packed = CellTexelOf((float3(cell) + 0.5) / cells);
        if (packed == kNoCell)
            continue;
        sum += CellLight(packed, true);
        ++count;
    }
    RWVoxelIlluminationTexture[id] = count == 0 ? float4(0.0, 0.0, 0.0, 0.0) : float4(sum / float(count), 1.0);
}

// ---- the iterative steps ----------------------------------------------------------------

Texture3D<float4> ScratchIlluminationTexture : SCRATCHILLUMINATIONTEXTURE;

bool InsideVolume(int3 p, uint n)
{
    return all(p >= 0) && all(p < int3(n, n, n));
}

float3 AxisVolumeAt(int3 p)
{
    uint w, h, d;
    VoxelIlluminationTexture.GetDimensions(w, h, d);
    return InsideVolume(p, w) ? VoxelIlluminationTexture.Load(int4(p, 0)).rgb : float3(0.0, 0.0, 0.0);
}

float3 ScratchAt(int3 p)
{
    uint w, h, d;
    ScratchIlluminationTexture.GetDimensions(w, h, d);
    return InsideVolume(p, w) ? ScratchIlluminationTexture.Load(int4(p, 0)).rgb : float3(0.0, 0.0, 0.0);
}

[numthreads(8, 8, 1)]
void IterativeXCS(uint3 id : SV_DispatchThreadID)
{
    float3 sum = float3(0.0, 0.0, 0.0);
    [unroll] for (int k = -3; k <= 3; ++k)
        sum += kVoxelWeights[k + 3] * AxisVolumeAt(int3(id) + AdvectAxisDirection + k * LatDirection);
    RWVoxelIlluminationTexture[id] = float4(sum, 1.0);
}

float3 IterativeArriving(int3 p)
{
    float3 sum = float3(0.0, 0.0, 0.0);
    [unroll] for (int k = -3; k <= 3; ++k)
        sum += kVoxelWeights[k + 3] * ScratchAt(p + k * UpDirection);
    return kVoxelDecay * sum;
}

[numthreads(8, 8, 1)]
void IterativeYCS(uint3 id : SV_DispatchThreadID)
{
    const float3 b = IterativeArriving(int3(id));
    uint count;
    const float3 sum = BlockLight(id, false, count);
    RWVoxelIlluminationTexture[id] = float4(count == 0 ? b : sum / float(count), 1.0);
}

[numthreads(8, 8, 1)]
void IterativeYHalfCS(uint3 id : SV_DispatchThreadID)
{
    const float3 b = IterativeArriving(int3(id));
    const float cells = float(VolumeSize()) * 2.0;
    float3 s = float3(0.0, 0.0, 0.0);
    uint m = 0;
    for (uint c = 0; c < 8; ++c)
    {
        const uint packed = CellTexelOf((float3(id * 2 + uint3(c & 1, (c >> 1) & 1, c >> 2)) + 0.5) / cells);
        if (packed == kNoCell)
            continue;
        s += CellLight(packed, true);
        ++m;
    }
    RWVoxelIlluminationTexture[id] = float4(b + min(float(m) * 0.25, 1.0) * (s * 0.25 - b), 1.0);
}

// ---- the screen passes ------------------------------------------------------------------

struct QuadIn
{
    float3 position : POSITION;
};

struct QuadOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

QuadOut QuadVS(QuadIn i)
{
    QuadOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.uv = i.position.xy * float2(0.5, -0.5) + 0.5;
    return o;
}

float4 SampleAxisPS(QuadOut i) : SV_Target0
{
    const int3 p = int3(i.position.xy, 0);
    float3 n = normalize(NormalBuffer.Load(p).xyz * 2.0 - 1.0);
    float3 world;
    if (UseWorldSpacePositionBuffer != 0)
        world = WorldSpacePositionBuffer.Load(p).xyz;
    else
    {
        const float2 u = i.position.xy / float2(max(LightmapWidth, 1u), max(LightmapHeight, 1u));
        const float z = CameraBackProjectProperties.y / (DepthBuffer.Load(p) - CameraBackProjectProperties.x);
        const float3 view = float3((2.0 * u.x - 1.0) * InverseProjectionScale.x * z,
                                   (1.0 - 2.0 * u.y) * InverseProjectionScale.y * z, z);
        world = mul(float4(view, 1.0), ViewInverse).xyz;
        n = mul(float4(n, 0.0), ViewInverse).xyz;
    }
    const float3 g = mul(float4(world, 1.0), WorldToGridTransform).xyz;
    const float3 m = normalize(mul(float4(n, 0.0), WorldToGridTransform).xyz);
    const float3 sampled = VoxelIlluminationTexture.SampleLevel(LinearClampSampler, g + 0.008 * m, 0).rgb;
    const float weight = saturate((dot(AdvectDirection, m) + 0.2) * 5.0);
    return float4(weight * sampled, 1.0);
}

float4 BlendPS(QuadOut i) : SV_Target0
{
    const int3 p = int3(i.position.xy, 0);
    float4 c = CurrentLightmap.Load(p);
    if (AmbientOcclusionOnly != 0)
        c = 1.0 - c;
    return c * PreviousFrameWeight + IndirectLightMap.Load(p);
}

float4 OutputPS(QuadOut i) : SV_Target0
{
    const int3 p = int3(i.position.xy, 0);
    const float3 direct = LightingBuffer0.Load(p).rgb * DirectIlluminationScale;
    float3 indirect = CurrentLightmap.Load(p).rgb;
    if (AmbientOcclusionOnly != 0)
        indirect = (1.0 - indirect) * (1.0 - indirect);
    indirect *= IndirectIlluminationScale;
    const float3 albedo = ColourBuffer.Load(p).rgb;
    // The normal target's w holds the material index, as the G-buffer pass
    // writes it.
    const uint material = uint(max(NormalBuffer.Load(p).w, 0.0));
    const float luminosity = MaterialParameters[material].m_luminosity;
    return float4(albedo * luminosity + indirect * albedo + direct, 1.0);
}

#define VOXEL_COMPUTE(name, cs) technique11 name { pass P0 { SetComputeShader(CompileShader(cs_5_0, cs())); } }
#define VOXEL_SCREEN(name, ps, blend)                                                                              \
    technique11 name { pass P0 {                                                                                   \
        SetVertexShader(CompileShader(vs_5_0, QuadVS()));                                                          \
        SetGeometryShader(NULL);                                                                                   \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                               \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                      \
        SetDepthStencilState(NoDepthState, 0);                                                                     \
        SetRasterizerState(NoCullState); } }

VOXEL_COMPUTE(GenerateVoxelIlluminationTexture, GenerateCS)
VOXEL_COMPUTE(GenerateVoxelIlluminationTextureHalf, GenerateHalfCS)
VOXEL_COMPUTE(VoxelIlluminationAdvectIterativeX, IterativeXCS)
VOXEL_COMPUTE(VoxelIlluminationAdvectIterativeY, IterativeYCS)
VOXEL_COMPUTE(VoxelIlluminationAdvectIterativeYHalf, IterativeYHalfCS)
VOXEL_SCREEN(SampleVoxelIlluminationAxisMap, SampleAxisPS, AdditiveBlend)
VOXEL_SCREEN(BlendVoxelIllumination, BlendPS, NoBlend)
VOXEL_SCREEN(OutputVoxelIllumination, OutputPS, NoBlend)
