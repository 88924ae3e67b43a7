// Feeds one field into another, cell for cell in texture coordinates: the
// source's colours (tinted, or through a colour ramp by their brightness)
// blended into the colour field, and its velocities, scaled, added to the
// velocity field. Sources of other sizes are resampled linearly.

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float BlendAmount : BLENDAMOUNT;
float VelocityScale : VELOCITYSCALE;
float4 FieldColour : FIELDCOLOUR;
int UseColourRamp : USECOLOURRAMP;
float3 InvGridSize : INVGRIDSIZE;

Texture2D<float4> ColourRampTexture : COLOURRAMPTEXTURE;
Texture2D<float4> FieldColour2DTexture : FIELDCOLOUR2DTEXTURE;
Texture2D<float4> FieldVelocity2DTexture : FIELDVELOCITY2DTEXTURE;
Texture3D<float4> FieldColour3DTexture : FIELDCOLOUR3DTEXTURE;
Texture3D<float4> FieldVelocity3DTexture : FIELDVELOCITY3DTEXTURE;

SamplerState FieldClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};

SamplerState FieldWrapSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Wrap;
    AddressV = Wrap;
    AddressW = Wrap;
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

BlendState AddVelocityBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};

DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullState { CullMode = NONE; FillMode = SOLID; };

#include "FieldPrimitiveShapes.h"

// The source colour as this field takes it: by brightness through the
// ramp, else tinted; its alpha scaled by "Blend Amount".
float4 CopiedColour(float4 c)
{
    const float brightness = (c.r + c.g + c.b) * 0.3333 * c.a;
    const float4 colour = UseColourRamp != 0
                              ? ColourRampTexture.SampleLevel(FieldWrapSampler, float2(brightness, 0.5), 0.0)
                              : c * FieldColour;
    return float4(colour.rgb, colour.a * BlendAmount);
}

// A 3D source is read mirrored vertically, each slice at its centre.
float3 SourcePoint3D(float3 uvw)
{
    return float3(uvw.x, 1.0 - uvw.y, uvw.z + 0.5 * InvGridSize.z);
}

float4 EmitColour2DPS(FieldQuadPixel i) : SV_Target
{
    return CopiedColour(FieldColour2DTexture.SampleLevel(FieldClampSampler, i.uvw.xy, 0.0));
}

float4 EmitVelocity2DPS(FieldQuadPixel i) : SV_Target
{
    const float2 v = FieldVelocity2DTexture.SampleLevel(FieldClampSampler, i.uvw.xy, 0.0).xy;
    return float4(v * VelocityScale, 0.0, 0.0);
}

float4 EmitColour3DPS(FieldSliceCell i) : SV_Target
{
    return CopiedColour(FieldColour3DTexture.SampleLevel(FieldClampSampler, SourcePoint3D(i.uvw), 0.0));
}

float4 EmitVelocity3DPS(FieldSliceCell i) : SV_Target
{
    const float3 v = FieldVelocity3DTexture.SampleLevel(FieldClampSampler, SourcePoint3D(i.uvw), 0.0).xyz;
    return float4(v * VelocityScale, 0.0);
}

#define QUAD_PASS(ps, blend)                                                                                   \
    pass P0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, FieldQuadVS()));                                                 \
        SetGeometryShader(NULL);                                                                               \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                  \
        SetDepthStencilState(NoDepthState, 0);                                                                 \
        SetRasterizerState(NoCullState);                                                                       \
    }

#define SLICE_PASS(ps, blend)                                                                                  \
    pass P0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, FieldSliceVS()));                                                \
        SetGeometryShader(CompileShader(gs_5_0, FieldSliceGS()));                                              \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                  \
        SetDepthStencilState(NoDepthState, 0);                                                                 \
        SetRasterizerState(NoCullState);                                                                       \
    }

technique11 EmitColour2D { QUAD_PASS(EmitColour2DPS, CurrentBlendState) }
technique11 EmitVelocity2D { QUAD_PASS(EmitVelocity2DPS, AddVelocityBlend) }
technique11 EmitColour3D { SLICE_PASS(EmitColour3DPS, CurrentBlendState) }
technique11 EmitVelocity3D { SLICE_PASS(EmitVelocity3DPS, AddVelocityBlend) }
