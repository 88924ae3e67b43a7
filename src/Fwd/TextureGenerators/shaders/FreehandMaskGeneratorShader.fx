// Freehand and curve masks: the filled outline mesh drawn 256 times, each
// copy moved by up to half a texel, adding 1/256 into a coverage target;
// the emit pass turns the coverage into the mask's colour. In 3D every
// slice receives the shape hard-edged. DrawLines draws the editor outlines
// and handles.
#include "GeneratorCommon.h"
#include "GeneratorRandom.h"

float4 DrawColour : DRAWCOLOUR = float4(1, 1, 1, 1);
float BlendAmount : BLENDAMOUNT = 1;
int NumPasses : NUMPASSES = 256;
float2 LineScale : LINESCALE = float2(1, 1);
float2 LinePosition : LINEPOSITION = float2(0, 0);
Texture2D<float> RenderedMaskTexture : RENDEREDMASKTEXTURE;

SamplerState MaskCoverageSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

BlendState MaskAdditiveBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};

BlendState MaskNoBlend { BlendEnable[0] = FALSE; };

struct MaskVertex
{
    float2 position : POSITION;
};

struct MaskPixel
{
    float4 position : SV_Position;
};

MaskPixel RenderMaskVS(MaskVertex i, uint instance : SV_InstanceID)
{
    int k = int(instance);
    float2 jitter = float2(float(GeneratorHash(13 * k + 3)) / 1073741824.0 - 1.0,
                           float(GeneratorHash(1337 * k + 91)) / 1073741824.0 - 1.0);
    MaskPixel o;
    o.position = float4(i.position + jitter * InvGridSize.xy, 0.5, 1.0);
    return o;
}

float4 RenderMaskPS(MaskPixel i) : SV_Target
{
    return 1.0 / float(NumPasses);
}

float4 EmitFreehandMaskPS2D(GeneratorPixel2D i) : SV_Target
{
    float m = RenderedMaskTexture.SampleLevel(MaskCoverageSampler, i.uv, 0);
    return GeneratorColourStage(m, DrawColour, BlendAmount);
}

GeneratorCorner3D MaskVS3D(MaskVertex i, uint instance : SV_InstanceID)
{
    GeneratorCorner3D o;
    o.position = float4(i.position, 0.5, 1.0);
    o.uvw = float3(GeneratorUvDown(i.position), float(instance) * InvGridSize.z);
    o.slice = float(instance);
    return o;
}

float4 EmitFreehandMaskPS3D(GeneratorPixel3D i) : SV_Target
{
    return GeneratorColourStage(1.0, DrawColour, BlendAmount);
}

MaskPixel DrawLinesVS(MaskVertex i)
{
    MaskPixel o;
    o.position = float4(i.position * LineScale + LinePosition, 0.5, 1.0);
    return o;
}

float4 DrawLinesPS(MaskPixel i) : SV_Target
{
    return float4(0.5, 0.5, 1.0, 1.0);
}

technique11 RenderMask
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, RenderMaskVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, RenderMaskPS()));
        SetBlendState(MaskAdditiveBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

technique11 EmitFreehandMask2D { GENERATOR_PASS_2D(EmitFreehandMaskPS2D) }
technique11 EmitFreehandMask3D { GENERATOR_PASS_3D_WITH(MaskVS3D, EmitFreehandMaskPS3D) }

technique11 DrawLines
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, DrawLinesVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, DrawLinesPS()));
        SetBlendState(MaskNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}
