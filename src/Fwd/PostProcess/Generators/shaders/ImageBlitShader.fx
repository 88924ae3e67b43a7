// An image drawn over the layer's picture as a transformed quad: the
// corners go through "WORLD" straight into clip space, the texture
// coordinate through the UV scale and offset (the flip-book page and the
// user's UV transform). Outside the crop rectangle the image is
// transparent black; the post blend modes then combine it with the
// picture, at the blend amount times the image's alpha when "USEALPHA" is
// set and times the grey of the alpha image when there is one.
#include "PostProcessCommon.h"

float4x4 World : WORLD;
float2 InvViewportSize : INVVIEWPORTSIZE;
int UseAlpha : USEALPHA = 0;
float4 MaterialColour : MATERIALCOLOUR = float4(1, 1, 1, 1);
float2 UvScale : UVSCALE = float2(1, 1);
float2 UvOffset : UVOFFSET = float2(0, 0);
float4 UvCrop : UVCROP = float4(0, 1, 0, 1);
int AlphaImageEnabled : ALPHAIMAGEENABLED = 0;
int OverlaySampleCount : OVERLAYSAMPLECOUNT = 1;

Texture2D<float4> OriginalColourBuffer : ORIGINALCOLOURBUFFER;
Texture2DMS<float4> OriginalColourBufferMS : ORIGINALCOLOURBUFFERMS;
Texture2D<float4> MaterialColourTexture : MATERIALCOLOURTEXTURE;
Texture2D<float4> MaterialAlphaTexture : MATERIALALPHATEXTURE;
Texture2D<float4> UvRemapTexture : UVREMAPTEXTURE;

SamplerState ImageSampler
{
    Filter = MIN_MAG_LINEAR_MIP_POINT;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };

struct BlitVertexIn
{
    float3 position : POSITION;
};

struct BlitVertexOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

BlitVertexOut ImageBlitVS(BlitVertexIn i)
{
    BlitVertexOut o;
    o.position = float4(mul(float4(i.position, 1.0), World).xy, 0.0, 1.0);
    o.uv = float2(i.position.x * 0.5 + 0.5, -i.position.y * 0.5 + 0.5) * UvScale + UvOffset;
    return o;
}

float4 ImageBlitPS(BlitVertexOut i, uint s : SV_SampleIndex) : SV_Target
{
    int2 pixel = int2(i.position.xy);
    float4 a;
    if (OverlaySampleCount <= 1)
        a = OriginalColourBuffer.Load(int3(pixel, 0));
    else
        a = OriginalColourBufferMS.Load(pixel, s);
    float2 uv = i.uv;
    float4 b = MaterialColourTexture.SampleLevel(ImageSampler, uv, 0);
    if (uv.x < UvCrop.x || uv.y < UvCrop.z || uv.x > UvCrop.y || uv.y > UvCrop.w)
        b = float4(0.0, 0.0, 0.0, 0.0);
    float4 t = UseAlpha != 0 ? BlendAmount * b.a : BlendAmount;
    if (AlphaImageEnabled != 0)
    {
        float3 mask = MaterialAlphaTexture.SampleLevel(ImageSampler, uv, 0).rgb;
        t *= 0.333 * (mask.r + mask.g + mask.b);
    }
    return float4(PostProcessBlendChannel(a.x, b.x, t.x, BlendModeColour),
                  PostProcessBlendChannel(a.y, b.y, t.y, BlendModeColour),
                  PostProcessBlendChannel(a.z, b.z, t.z, BlendModeColour),
                  PostProcessBlendChannel(a.w, b.w, t.w, BlendModeAlpha));
}

technique11 ApplyImageBlit
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, ImageBlitVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ImageBlitPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
