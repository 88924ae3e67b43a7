// Blends an image into a field's colour grid. Each cell's field position p
// (-1..1, y up) is carried into the image by ImageTransform (the inverse
// of the emitter's local transform) and the image is read, clamped, at
// 0.5 x (p x ImageTransform).xy + 0.5. A volume's slices all read the
// image, projected along the emitter's local z axis.

float4x4 ImageTransform : IMAGETRANSFORM;
float Amount : AMOUNT;
float CurrentTime : CURRENTTIME;
float3 InvGridSize : INVGRIDSIZE;

Texture2D<float4> ImageTexture : IMAGETEXTURE;
// Offered to replacement effects; the built-in techniques do not read them.
Texture3D<float4> Noise3DTexture : NOISE3DTEXTURE;
Texture2D<float4> HashNoiseTexture : HASHNOISETEXTURE;

SamplerState ImageClampSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

// "Blend" until the node binds the mode's entry of the field-blend table.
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

DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullState { CullMode = NONE; FillMode = SOLID; };

#include "FieldPrimitiveShapes.h"

float4 ImageAt(float3 p)
{
    const float2 t = 0.5 * mul(float4(p, 1.0), ImageTransform).xy + 0.5;
    const float4 c = ImageTexture.SampleLevel(ImageClampSampler, t, 0.0);
    return float4(c.rgb, c.a * Amount);
}

float4 EmitImage2DPS(FieldQuadPixel i) : SV_Target
{
    return ImageAt(float3(2.0 * i.uvw.x - 1.0, 1.0 - 2.0 * i.uvw.y, 0.0));
}

float4 EmitImage3DPS(FieldSliceCell i) : SV_Target
{
    return ImageAt(float3(2.0 * i.uvw.x - 1.0, 1.0 - 2.0 * i.uvw.y, 2.0 * i.uvw.z - 1.0));
}

technique11 EmitImage2D
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FieldQuadVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, EmitImage2DPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(NoCullState);
    }
}

technique11 EmitImage3D
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FieldSliceVS()));
        SetGeometryShader(CompileShader(gs_5_0, FieldSliceGS()));
        SetPixelShader(CompileShader(ps_5_0, EmitImage3DPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(NoCullState);
    }
}
