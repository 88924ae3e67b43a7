// A persistent map of texture coordinates carried along by field
// velocities and pulled back to rest by dampening; images and volumes are
// redrawn through the map's offsets from rest. Every pass reads its inputs
// with one linear clamped sampler at the cell's centre.

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float CurrentTime : CURRENTTIME;
float TimeDelta : TIMEDELTA;
float Dampening : DAMPENING;
float DisplacementScale : DISPLACEMENTSCALE;
float3 InvGridSize : INVGRIDSIZE;
float BlendAmount : BLENDAMOUNT;

Texture2D<float4> PositionBuffer2D : POSITIONBUFFER2D;
Texture2D<float4> ColourBuffer2D : COLOURBUFFER2D;
Texture2D<float4> VelocityBuffer2D : VELOCITYBUFFER2D;
Texture3D<float4> PositionBuffer3D : POSITIONBUFFER3D;
Texture3D<float4> ColourBuffer3D : COLOURBUFFER3D;
Texture3D<float4> VelocityBuffer3D : VELOCITYBUFFER3D;

SamplerState LinearClampSampler
{
    Filter = MIN_MAG_LINEAR_MIP_POINT;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullState { CullMode = NONE; FillMode = SOLID; };

#include "FieldPrimitiveShapes.h"

// The voxel's centre: the volume is read in the same row and slice order
// it is written in, so a map at rest redraws a volume unchanged.
float3 PositionVoxelCentre(FieldSliceCell i)
{
    return float3(i.uvw.xy, (float(i.slice) + 0.5) * InvGridSize.z);
}

// ---- 2D ---------------------------------------------------------------------------

float4 GenerateInitialPositions2DPS(FieldQuadPixel i) : SV_Target
{
    return float4(i.uvw.xy, 0.0, 1.0);
}

float4 ApplyVelocities2DPS(FieldQuadPixel i) : SV_Target
{
    const float2 uv = i.uvw.xy;
    const float2 p1 = uv - VelocityBuffer2D.SampleLevel(LinearClampSampler, uv, 0).xy * TimeDelta;
    const float2 back = uv - VelocityBuffer2D.SampleLevel(LinearClampSampler, p1, 0).xy * TimeDelta;
    return PositionBuffer2D.SampleLevel(LinearClampSampler, back, 0);
}

float4 DampenPositions2DPS(FieldQuadPixel i) : SV_Target
{
    const float2 uv = i.uvw.xy;
    const float4 q = PositionBuffer2D.SampleLevel(LinearClampSampler, uv, 0);
    return float4(q.xy + (uv - q.xy) * Dampening, q.zw);
}

float4 GenerateOffsets2DPS(FieldQuadPixel i) : SV_Target
{
    const float2 uv = i.uvw.xy;
    return float4(PositionBuffer2D.SampleLevel(LinearClampSampler, uv, 0).xy - uv, 0.0, 1.0);
}

float4 ApplyDeformer2DPS(FieldQuadPixel i) : SV_Target
{
    const float2 uv = i.uvw.xy;
    const float4 c0 = ColourBuffer2D.SampleLevel(LinearClampSampler, uv, 0);
    const float2 offset = PositionBuffer2D.SampleLevel(LinearClampSampler, uv, 0).xy;
    const float4 c1 = ColourBuffer2D.SampleLevel(LinearClampSampler, uv + offset * DisplacementScale, 0);
    return c0 + BlendAmount * (c1 - c0);
}

// ---- 3D ---------------------------------------------------------------------------

float4 GenerateInitialPositions3DPS(FieldSliceCell i) : SV_Target
{
    return float4(PositionVoxelCentre(i), 1.0);
}

float4 ApplyVelocities3DPS(FieldSliceCell i) : SV_Target
{
    const float3 uvw = PositionVoxelCentre(i);
    const float3 p1 = uvw - VelocityBuffer3D.SampleLevel(LinearClampSampler, uvw, 0).xyz * TimeDelta;
    const float3 back = uvw - VelocityBuffer3D.SampleLevel(LinearClampSampler, p1, 0).xyz * TimeDelta;
    return PositionBuffer3D.SampleLevel(LinearClampSampler, back, 0);
}

float4 DampenPositions3DPS(FieldSliceCell i) : SV_Target
{
    const float3 uvw = PositionVoxelCentre(i);
    const float4 q = PositionBuffer3D.SampleLevel(LinearClampSampler, uvw, 0);
    return float4(q.xyz + (uvw - q.xyz) * Dampening, q.w);
}

float4 GenerateOffsets3DPS(FieldSliceCell i) : SV_Target
{
    const float3 uvw = PositionVoxelCentre(i);
    return float4(PositionBuffer3D.SampleLevel(LinearClampSampler, uvw, 0).xyz - uvw, 1.0);
}

float4 ApplyDeformer3DPS(FieldSliceCell i) : SV_Target
{
    const float3 uvw = PositionVoxelCentre(i);
    const float3 offset = PositionBuffer3D.SampleLevel(LinearClampSampler, uvw, 0).xyz;
    return ColourBuffer3D.SampleLevel(LinearClampSampler, uvw + offset * DisplacementScale, 0);
}

#define POSITION_QUAD_PASS(ps)                                                                                 \
    pass p0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, FieldQuadVS()));                                                 \
        SetGeometryShader(NULL);                                                                               \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                \
        SetDepthStencilState(NoDepthState, 0);                                                                 \
        SetRasterizerState(NoCullState);                                                                       \
    }

#define POSITION_SLICE_PASS(ps)                                                                                \
    pass p0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, FieldSliceVS()));                                                \
        SetGeometryShader(CompileShader(gs_5_0, FieldSliceGS()));                                              \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                \
        SetDepthStencilState(NoDepthState, 0);                                                                 \
        SetRasterizerState(NoCullState);                                                                       \
    }

technique11 GenerateInitialPositions2D { POSITION_QUAD_PASS(GenerateInitialPositions2DPS) }
technique11 ApplyVelocities2D { POSITION_QUAD_PASS(ApplyVelocities2DPS) }
technique11 DampenPositions2D { POSITION_QUAD_PASS(DampenPositions2DPS) }
technique11 GenerateOffsets2D { POSITION_QUAD_PASS(GenerateOffsets2DPS) }
technique11 ApplyDeformer2D { POSITION_QUAD_PASS(ApplyDeformer2DPS) }
technique11 GenerateInitialPositions3D { POSITION_SLICE_PASS(GenerateInitialPositions3DPS) }
technique11 ApplyVelocities3D { POSITION_SLICE_PASS(ApplyVelocities3DPS) }
technique11 DampenPositions3D { POSITION_SLICE_PASS(DampenPositions3DPS) }
technique11 GenerateOffsets3D { POSITION_SLICE_PASS(GenerateOffsets3DPS) }
technique11 ApplyDeformer3D { POSITION_SLICE_PASS(ApplyDeformer3DPS) }
