// The volume generator's lighting and drawing passes.
//
// AccumulateShadows: one thread per column of a light's shadow grid walks
// along the light's depth (+z of the grid, the direction the light shines)
// and stores the transmittance exp(-absorb x depth) that reaches each
// voxel, where the optical depth gathers density x voxel length and fades
// by the decay each voxel (a decay below 1 lets light scatter round a
// blocker).
//
// GenerateShadows / GenerateShadowsLevel: the lit volume of one density
// mip (0 for the voxels of the listed level-1 cells, 2 and 4 over the whole
// grid): rgb = base colour + the sum over the lights of light colour x
// lerp(shadow tint, 1, transmittance), alpha = density.
//
// RenderVoxels: the box's back faces; each pixel marches the box from the
// camera front to back, compositing the lit volume (premultiplied) and
// stopping at the scene depth. Each sample reads the finest mip the coarse
// density mips say holds data there.

#define VOLUMETRIC_MAX_GROUPS_PER_AXIS 65535
#define VOLUMETRIC_MAX_LISTED_CELLS 4194304
#define VOLUMETRIC_MARCH_STEPS 128

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float3 EyePosition : EYEPOSITION;
float2 InvRenderTargetSize : INVRENDERTARGETSIZE;
int GridWidth : GRIDWIDTH;
int GridHeight : GRIDHEIGHT;
int GridDepth : GRIDDEPTH;
float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
float4 TintColour : TINTCOLOUR;
float ShadowAbsorb : SHADOWABSORB;
float ShadowDecay : SHADOWDECAY;
float4 ShadowTintColour : SHADOWTINTCOLOUR;
uint MipLevelIndex : MIPLEVELINDEX;
float4 LightingBaseColour : LIGHTINGBASECOLOUR;
float4x4 AccumulatedShadowTransform0 : ACCUMULATEDSHADOWTRANSFORM0;
float4x4 AccumulatedShadowTransform1 : ACCUMULATEDSHADOWTRANSFORM1;
float4x4 AccumulatedShadowTransform2 : ACCUMULATEDSHADOWTRANSFORM2;
float4x4 AccumulatedShadowTransform3 : ACCUMULATEDSHADOWTRANSFORM3;
float4 AccumulatedShadowColour0 : ACCUMULATEDSHADOWCOLOUR0;
float4 AccumulatedShadowColour1 : ACCUMULATEDSHADOWCOLOUR1;
float4 AccumulatedShadowColour2 : ACCUMULATEDSHADOWCOLOUR2;
float4 AccumulatedShadowColour3 : ACCUMULATEDSHADOWCOLOUR3;

Texture3D<float> VolumeTexture : VOLUMETEXTURE;
Texture3D<float4> ShadowVolumeTexture : SHADOWVOLUMETEXTURE;
Texture3D<float> AccumulatedShadowTexture0 : ACCUMULATEDSHADOWTEXTURE0;
Texture3D<float> AccumulatedShadowTexture1 : ACCUMULATEDSHADOWTEXTURE1;
Texture3D<float> AccumulatedShadowTexture2 : ACCUMULATEDSHADOWTEXTURE2;
Texture3D<float> AccumulatedShadowTexture3 : ACCUMULATEDSHADOWTEXTURE3;
Texture2DMS<float> DepthTextureMS : DEPTHTEXTUREMS;
StructuredBuffer<uint> CellIndexBuffer : CELLINDEXBUFFER;
ByteAddressBuffer CellCountBuffer : CELLCOUNTBUFFER;
RWTexture3D<float> RWAccumulatedShadowTexture : RWACCUMULATEDSHADOWTEXTURE : register(u0);
RWTexture3D<float4> RWShadowVolumeTexture : RWSHADOWVOLUMETEXTURE : register(u1);

SamplerState VolumetricLinearClamp
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = CLAMP;
    AddressV = CLAMP;
    AddressW = CLAMP;
};

BlendState VolumetricPremultipliedBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = INV_SRC_ALPHA;
    BlendOpAlpha = ADD;
};
DepthStencilState VolumetricNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState VolumetricCullFront { CullMode = FRONT; FillMode = SOLID; };

bool InsideGrid(uint3 cell)
{
    return cell.x < uint(GridWidth) && cell.y < uint(GridHeight) && cell.z < uint(GridDepth);
}

[numthreads(8, 8, 1)]
void CS_AccumulateShadows(uint3 column : SV_DispatchThreadID)
{
    if (column.x >= uint(GridWidth) || column.y >= uint(GridHeight))
        return;
    const float voxelLength = 2.0 * InvGridSize.z;
    float depth = 0.0;
    for (uint z = 0; z < uint(GridDepth); ++z)
    {
        const uint3 cell = uint3(column.xy, z);
        RWAccumulatedShadowTexture[cell] = exp(-ShadowAbsorb * depth);
        depth = depth * ShadowDecay + VolumeTexture.Load(int4(cell, 0)) * voxelLength;
    }
}

// The transmittance of a light at a world position: 1 outside its grid.
float Transmittance(Texture3D<float> shadow, float4x4 worldToShadow, float3 world)
{
    const float3 p = mul(float4(world, 1.0), worldToShadow).xyz;
    if (any(abs(p) > 1.0))
        return 1.0;
    return shadow.SampleLevel(VolumetricLinearClamp, p * 0.5 + 0.5, 0.0);
}

float3 LightFrom(Texture3D<float> shadow, float4x4 worldToShadow, float4 colour, float3 world)
{
    if (all(colour == 0.0))
        return float3(0.0, 0.0, 0.0);
    const float t = Transmittance(shadow, worldToShadow, world);
    return colour.rgb * lerp(ShadowTintColour.rgb, float3(1.0, 1.0, 1.0), t);
}

void ShadeVoxel(uint3 cell)
{
    const float3 grid = ((float3(cell) + 0.5) * InvGridSize) * 2.0 - 1.0;
    const float3 world = mul(float4(grid, 1.0), World).xyz;
    const float density = VolumeTexture.Load(int4(cell, MipLevelIndex));
    float3 rgb = LightingBaseColour.rgb;
    rgb += LightFrom(AccumulatedShadowTexture0, AccumulatedShadowTransform0, AccumulatedShadowColour0, world);
    rgb += LightFrom(AccumulatedShadowTexture1, AccumulatedShadowTransform1, AccumulatedShadowColour1, world);
    rgb += LightFrom(AccumulatedShadowTexture2, AccumulatedShadowTransform2, AccumulatedShadowColour2, world);
    rgb += LightFrom(AccumulatedShadowTexture3, AccumulatedShadowTransform3, AccumulatedShadowColour3, world);
    RWShadowVolumeTexture[cell] = saturate(float4(rgb, density));
}

// A group per listed level-1 cell, a thread per voxel of it.
[numthreads(4, 4, 4)]
void CS_GenerateShadows(uint3 group : SV_GroupID, uint3 voxel : SV_GroupThreadID)
{
    const uint count = min(CellCountBuffer.Load(0), uint(VOLUMETRIC_MAX_LISTED_CELLS));
    uint rowGroups = count;
    while (rowGroups > VOLUMETRIC_MAX_GROUPS_PER_AXIS)
        rowGroups = (rowGroups + 1) / 2;
    const uint entry = group.y * rowGroups + group.x;
    if (entry >= count)
        return;
    const uint packed = CellIndexBuffer[entry];
    const uint3 cell = uint3(packed & 0xff, (packed >> 8) & 0xff, (packed >> 16) & 0xff) * 4 + voxel;
    if (InsideGrid(cell))
        ShadeVoxel(cell);
}

[numthreads(4, 4, 4)]
void CS_GenerateShadowsLevel(uint3 cell : SV_DispatchThreadID)
{
    if (InsideGrid(cell))
        ShadeVoxel(cell);
}

struct BoxInput
{
    float3 position : POSITION;
};

struct BoxVertex
{
    float4 position : SV_Position;
    float3 gridPosition : TEXCOORD0;
};

BoxVertex VS_RenderVoxels(BoxInput i)
{
    BoxVertex o;
    o.position = mul(float4(i.position, 1.0), WorldViewProjection);
    o.gridPosition = i.position;
    return o;
}

// The entry and exit distances of a ray through the cube -1..1.
float2 RayCube(float3 origin, float3 direction)
{
    const float3 inverse = 1.0 / direction;
    const float3 a = (-1.0 - origin) * inverse;
    const float3 b = (1.0 - origin) * inverse;
    const float3 near = min(a, b), far = max(a, b);
    return float2(max(max(near.x, near.y), near.z), min(min(far.x, far.y), far.z));
}

// The lit volume at a grid position, from the finest mip that holds it: a
// coarse density of exactly 0 or 1 is a uniform cell, whose finer mips
// hold nothing.
float4 LitSample(float3 grid)
{
    const float3 uvw = grid * 0.5 + 0.5;
    const int3 base = int3(uvw * GridSize / 16.0);
    const float coarse = VolumeTexture.Load(int4(base, 4));
    float mip = 4.0;
    if (coarse > 0.0 && coarse < 1.0)
    {
        const float middle = VolumeTexture.Load(int4(int3(uvw * GridSize / 4.0), 2));
        mip = (middle > 0.0 && middle < 1.0) ? 0.0 : 2.0;
    }
    return ShadowVolumeTexture.SampleLevel(VolumetricLinearClamp, uvw, mip);
}

float4 PS_RenderVoxels(BoxVertex i) : SV_Target0
{
    const float3 eye = mul(float4(EyePosition, 1.0), WorldInverse).xyz;
    const float3 direction = normalize(i.gridPosition - eye);
    const float2 hit = RayCube(eye, direction);
    const float start = max(hit.x, 0.0);
    const float span = max(hit.y - start, 0.0);
    const float stride = span / float(VOLUMETRIC_MARCH_STEPS);
    const float sceneDepth = DepthTextureMS.Load(int2(i.position.xy), 0);
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    for (int k = 0; k < VOLUMETRIC_MARCH_STEPS && sum.a < 0.999; ++k)
    {
        const float3 p = eye + direction * (start + stride * (float(k) + 0.5));
        const float4 clip = mul(float4(p, 1.0), WorldViewProjection);
        if (clip.z / clip.w > sceneDepth)
            break;
        const float4 s = LitSample(p);
        const float a = 1.0 - pow(saturate(1.0 - s.a), stride * GridSize.z * 0.5);
        sum += (1.0 - sum.a) * float4(s.rgb * a, a);
    }
    return sum * TintColour;
}

technique11 AccumulateShadows
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_AccumulateShadows())); }
}

technique11 GenerateShadows
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateShadows())); }
}

technique11 GenerateShadowsLevel
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateShadowsLevel())); }
}

technique11 RenderVoxels
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS_RenderVoxels()));
        SetHullShader(NULL);
        SetDomainShader(NULL);
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS_RenderVoxels()));
        SetBlendState(VolumetricPremultipliedBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(VolumetricNoDepth, 0);
        SetRasterizerState(VolumetricCullFront);
    }
}
