// Enlarges a field: bilinearly in 2D; in 3D trilinearly, eroded by
// cellular noise whose lookup point drifts with the velocity field. The
// drift offsets live in a volume of the field's size, in texture units.

float TurbulenceAmount : TURBULENCEAMOUNT;
float3 InvGridSize : INVGRIDSIZE;
float TimeDelta : TIMEDELTA;

Texture3D<float4> ColourTexture3D : COLOURTEXTURE3D;
Texture3D<float4> VelocityTexture3D : VELOCITYTEXTURE3D;
Texture3D<float4> UVTexture3D : UVTEXTURE3D;
Texture2D<float4> ColourTexture2D : COLOURTEXTURE2D;
Texture2D<float4> VelocityTexture2D : VELOCITYTEXTURE2D;
Texture2D<float4> UVTexture2D : UVTEXTURE2D;

SamplerState FilteredClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullState { CullMode = NONE; FillMode = SOLID; };

#include "FieldPrimitiveShapes.h"

static const float kOffsetDecay = 0.9;
static const float kNoiseScale = 20.0;

// The voxel's centre in texture space.
float3 VoxelCentre(FieldSliceCell i)
{
    return float3(i.uvw.xy, (float(i.slice) + 0.5) * InvGridSize.z);
}

// ---- Cellular noise ---------------------------------------------------------------

float3 CellMod289(float3 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
float CellMod289(float x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
float CellMod7(float x) { return x - floor(x * (1.0 / 7.0)) * 7.0; }
float CellPermute(float x) { return CellMod289((34.0 * x + 1.0) * x); }

// The distance from p to the nearest feature point of the 3 x 3 x 3 cells
// around it, each cell's point placed by the permutation hash.
float CellularF1(float3 p)
{
    const float K = 1.0 / 7.0;
    const float Ko = 3.0 / 7.0;
    const float K2 = 1.0 / 49.0;
    const float Kz = 1.0 / 6.0;
    const float Kzo = 5.0 / 12.0;
    const float jitter = 0.9;
    const float3 pi = CellMod289(floor(p));
    const float3 pf = frac(p) - 0.5;
    float nearest = 1e30;
    [unroll] for (int k = 0; k < 27; ++k)
    {
        const float3 offset = float3(float(k % 3) - 1.0, float((k / 3) % 3) - 1.0, float(k / 9) - 1.0);
        const float3 cell = pi + offset;
        const float h = CellPermute(CellPermute(CellPermute(cell.x) + cell.y) + cell.z);
        const float3 o = float3(frac(h * K) - Ko, CellMod7(floor(h * K)) * K - Ko, floor(h * K2) * Kz - Kzo);
        const float3 d = pf - offset + jitter * o;
        nearest = min(nearest, dot(d, d));
    }
    return sqrt(nearest);
}

// ---- 3D ---------------------------------------------------------------------------

float4 InitPosition3DPS(FieldSliceCell i) : SV_Target
{
    return float4(0.0, 0.0, 0.0, 0.0);
}

float4 AdvectPosition3DPS(FieldSliceCell i) : SV_Target
{
    const float3 t = VoxelCentre(i);
    const float4 o = UVTexture3D.Load(int4(int2(i.position.xy), int(i.slice), 0));
    // The velocity grid may be coarser than the field: read it where the
    // voxel lies.
    const float3 v = VelocityTexture3D.SampleLevel(FilteredClampSampler, t, 0).xyz;
    return float4(o.xyz + v * TimeDelta, o.w);
}

float4 FixupPositions3DPS(FieldSliceCell i) : SV_Target
{
    const float4 o = UVTexture3D.Load(int4(int2(i.position.xy), int(i.slice), 0));
    return float4(o.xyz * kOffsetDecay, 1.0);
}

float4 Upsample3DPS(FieldSliceCell i) : SV_Target
{
    const float3 t = VoxelCentre(i);
    const float3 o = UVTexture3D.SampleLevel(FilteredClampSampler, t, 0).xyz;
    const float f1 = CellularF1((o + t) * kNoiseScale);
    const float n = min(f1 - 0.1, 0.5) * TurbulenceAmount;
    const float c = ColourTexture3D.SampleLevel(FilteredClampSampler, t, 0).x;
    const float result = max(c - n * saturate(15.0 * c), 0.0);
    return float4(result, result, result, result);
}

// ---- 2D ---------------------------------------------------------------------------

float4 InitPosition2DPS(FieldQuadPixel i) : SV_Target
{
    return float4(0.0, 0.0, 0.0, 0.0);
}

float4 AdvectPosition2DPS(FieldQuadPixel i) : SV_Target
{
    const float4 o = UVTexture2D.Load(int3(int2(i.position.xy), 0));
    const float2 v = VelocityTexture2D.SampleLevel(FilteredClampSampler, i.uvw.xy, 0).xy;
    return float4(o.xy + v * TimeDelta, o.zw);
}

float4 FixupPositions2DPS(FieldQuadPixel i) : SV_Target
{
    const float4 o = UVTexture2D.Load(int3(int2(i.position.xy), 0));
    return float4(o.xy * kOffsetDecay, o.z, 1.0);
}

float4 Upsample2DPS(FieldQuadPixel i) : SV_Target
{
    return max(ColourTexture2D.SampleLevel(FilteredClampSampler, i.uvw.xy, 0), 0.0);
}

#define UPSAMPLE_QUAD_PASS(ps)                                                                                 \
    pass P0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, FieldQuadVS()));                                                 \
        SetGeometryShader(NULL);                                                                               \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                \
        SetDepthStencilState(NoDepthState, 0);                                                                 \
        SetRasterizerState(NoCullState);                                                                       \
    }

#define UPSAMPLE_SLICE_PASS(ps)                                                                                \
    pass P0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, FieldSliceVS()));                                                \
        SetGeometryShader(CompileShader(gs_5_0, FieldSliceGS()));                                              \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                \
        SetDepthStencilState(NoDepthState, 0);                                                                 \
        SetRasterizerState(NoCullState);                                                                       \
    }

technique11 Upsample2D { UPSAMPLE_QUAD_PASS(Upsample2DPS) }
technique11 InitPosition2D { UPSAMPLE_QUAD_PASS(InitPosition2DPS) }
technique11 AdvectPosition2D { UPSAMPLE_QUAD_PASS(AdvectPosition2DPS) }
technique11 FixupPositions2D { UPSAMPLE_QUAD_PASS(FixupPositions2DPS) }
technique11 InitPosition3D { UPSAMPLE_SLICE_PASS(InitPosition3DPS) }
technique11 AdvectPosition3D { UPSAMPLE_SLICE_PASS(AdvectPosition3DPS) }
technique11 FixupPositions3D { UPSAMPLE_SLICE_PASS(FixupPositions3DPS) }
technique11 Upsample3D { UPSAMPLE_SLICE_PASS(Upsample3DPS) }
