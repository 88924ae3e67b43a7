// Writes voxelised objects into a field: surface voxels (coverage and colour
// packed into 32-bit words) into the colour field, or a signed distance
// volume (negative inside) filled into the colour field or merged into a
// level set. The voxel box is the node's box (or its bounds node's); every
// cell reads the voxel or distance sample at its own centre.

float4x4 World : WORLD;
float4x4 LocalToFieldTransform : LOCALTOFIELDTRANSFORM;
float Amount : AMOUNT;
float Falloff : FALLOFF;
float DistanceThreshold : DISTANCETHRESHOLD;
float4 MeshColour : MESHCOLOUR;
float CurrentTime : CURRENTTIME;
int UseColourRamp : USECOLOURRAMP;
int UseMeshColours : USEMESHCOLOURS;
int OutputColours : OUTPUTCOLOURS;
float3 InvGridSize : INVGRIDSIZE;
float4x4 FieldToVoxelTransform : FIELDTOVOXELTRANSFORM;
float3 VoxelResolution : VOXELRESOLUTION;
float3 InvVoxelResolution : INVVOXELRESOLUTION;

Texture3D<uint> VoxelBuffer : VOXELBUFFER;
Texture3D<float> SDFVoxelBuffer : SDFVOXELBUFFER;
Texture2D<float4> ColourRampTexture : COLOURRAMPTEXTURE;

SamplerState DistanceSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

SamplerState RampClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

// "Linear" until the node binds the mode's entry of the field-blend table.
BlendState CurrentBlendState
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};

BlendState MinBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = MIN;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = MIN;
};

DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullState { CullMode = NONE; FillMode = SOLID; };

#include "FieldPrimitiveShapes.h"

// ---- Where a cell reads ------------------------------------------------------------

// A 2D cell's point in the voxel box's unit square: y up, the first row at
// the top, as the box is seen from the front.
float3 VoxelUnit2D(float2 uv) { return float3(uv.x, 1.0 - uv.y, 0.5); }

// A 3D cell's centre in the voxel box's unit cube.
float3 VoxelUnit3D(FieldSliceCell i)
{
    const float slice = floor(i.uvw.z / InvGridSize.z + 0.5);
    const float3 p = float3(2.0 * i.uvw.xy - 1.0, 2.0 * (slice + 0.5) * InvGridSize.z - 1.0);
    return 0.5 * mul(float4(p, 1.0), FieldToVoxelTransform).xyz + 0.5;
}

struct SurfaceVoxel
{
    float coverage;
    float3 colour;
};

// The voxel holding a unit-cube point; nothing outside the volume.
SurfaceVoxel ReadVoxel(float3 unit)
{
    SurfaceVoxel v;
    v.coverage = 0.0;
    v.colour = float3(0.0, 0.0, 0.0);
    const float3 cell = floor(unit * VoxelResolution);
    if (any(cell < 0.0) || any(cell >= VoxelResolution))
        return v;
    const uint word = VoxelBuffer.Load(int4(int3(cell), 0));
    v.coverage = float(word >> 24) / 255.0;
    v.colour = float3(word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF) / 255.0;
    return v;
}

float ReadDistance(float3 unit) { return SDFVoxelBuffer.SampleLevel(DistanceSampler, unit, 0.0); }

float4 EmitColour(float c)
{
    if (UseColourRamp != 0)
        return ColourRampTexture.SampleLevel(RampClampSampler, float2(c, 0.5), 0.0);
    return MeshColour;
}

// ---- Noise of the temperature channel ------------------------------------------------

float MeshNoiseHash(float n) { return frac(sin(n) * 43758.5469); }

float MeshValueNoise(float3 x)
{
    const float3 p = floor(x);
    float3 f = frac(x);
    f = f * f * (3.0 - 2.0 * f);
    const float n = p.x + p.y * 57.0 + p.z * 113.0;
    const float a = lerp(MeshNoiseHash(n), MeshNoiseHash(n + 1.0), f.x);
    const float b = lerp(MeshNoiseHash(n + 57.0), MeshNoiseHash(n + 58.0), f.x);
    const float c = lerp(MeshNoiseHash(n + 113.0), MeshNoiseHash(n + 114.0), f.x);
    const float d = lerp(MeshNoiseHash(n + 170.0), MeshNoiseHash(n + 171.0), f.x);
    return lerp(lerp(a, b, f.y), lerp(c, d, f.y), f.z);
}

// ---- Passes --------------------------------------------------------------------------

float4 SurfaceOutput(SurfaceVoxel v, float c)
{
    const float4 colour = EmitColour(c);
    const float3 tint = UseMeshColours != 0 ? v.colour : float3(1.0, 1.0, 1.0);
    return float4(tint * colour.rgb, colour.a * c * Amount);
}

float4 EmitMesh2DPS(FieldQuadPixel i) : SV_Target
{
    const SurfaceVoxel v = ReadVoxel(VoxelUnit2D(i.uvw.xy));
    if (OutputColours != 0)
        return SurfaceOutput(v, v.coverage);
    return v.coverage * Amount;
}

float4 EmitMesh3DPS(FieldSliceCell i) : SV_Target
{
    const float3 unit = VoxelUnit3D(i);
    const SurfaceVoxel v = ReadVoxel(unit);
    const float a = max(v.coverage - DistanceThreshold, 0.0);
    if (OutputColours != 0)
        return SurfaceOutput(v, a);
    // The temperature channel carries a noisy copy of the density.
    const float n = 0.5 + 0.5 * abs(MeshValueNoise(unit * 20.0));
    return float4(a * Amount, n * a * Amount, 0.0, 1.0);
}

// Full coverage from a tenth of a unit inside the surface.
float FilledCoverage(float distance) { return saturate(-10.0 * distance); }

float4 FilledOutput(float distance)
{
    const float c = FilledCoverage(distance);
    if (OutputColours == 0)
        return c * Amount;
    const float4 colour = EmitColour(c);
    return float4(colour.rgb, colour.a * c * Amount);
}

float4 EmitMeshFilled2DPS(FieldQuadPixel i) : SV_Target { return FilledOutput(ReadDistance(VoxelUnit2D(i.uvw.xy))); }

float4 EmitMeshFilled3DPS(FieldSliceCell i) : SV_Target { return FilledOutput(ReadDistance(VoxelUnit3D(i))); }

float4 EmitMeshLevelSet2DPS(FieldQuadPixel i) : SV_Target { return ReadDistance(VoxelUnit2D(i.uvw.xy)); }

float4 EmitMeshLevelSet3DPS(FieldSliceCell i) : SV_Target { return ReadDistance(VoxelUnit3D(i)); }

// ---- Techniques ----------------------------------------------------------------------

#define FIELD_MESH_QUAD_PASS(ps, blend)                                                                                \
    pass P0                                                                                                            \
    {                                                                                                                  \
        SetVertexShader(CompileShader(vs_5_0, FieldQuadVS()));                                                         \
        SetGeometryShader(NULL);                                                                                       \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                                   \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                          \
        SetDepthStencilState(NoDepthState, 0);                                                                         \
        SetRasterizerState(NoCullState);                                                                               \
    }

#define FIELD_MESH_SLICE_PASS(ps, blend)                                                                               \
    pass P0                                                                                                            \
    {                                                                                                                  \
        SetVertexShader(CompileShader(vs_5_0, FieldSliceVS()));                                                        \
        SetGeometryShader(CompileShader(gs_5_0, FieldSliceGS()));                                                      \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                                   \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                          \
        SetDepthStencilState(NoDepthState, 0);                                                                         \
        SetRasterizerState(NoCullState);                                                                               \
    }

technique11 EmitMesh2D { FIELD_MESH_QUAD_PASS(EmitMesh2DPS, CurrentBlendState) }
technique11 EmitMesh3D { FIELD_MESH_SLICE_PASS(EmitMesh3DPS, CurrentBlendState) }
technique11 EmitMeshFilled2D { FIELD_MESH_QUAD_PASS(EmitMeshFilled2DPS, CurrentBlendState) }
technique11 EmitMeshFilled3D { FIELD_MESH_SLICE_PASS(EmitMeshFilled3DPS, CurrentBlendState) }
technique11 EmitMeshLevelSet2D { FIELD_MESH_QUAD_PASS(EmitMeshLevelSet2DPS, MinBlend) }
technique11 EmitMeshLevelSet3D { FIELD_MESH_SLICE_PASS(EmitMeshLevelSet3DPS, MinBlend) }
