// Turns an image into 2D velocities blended into the velocity field in
// place. The image is placed as the image emitter places it. The image's
// velocity w is its red and green, or with UseAsBumpMap the difference of
// its brightness two texels either side along each axis. What is written
// depends on the blend mode the node binds: mode 1 writes w with alpha
// Amount (the blend moves the velocity towards w), mode 4 writes the
// factor 1 + Amount (w - 1) for the multiplying blend, the others write
// Amount x w with the image's alpha.

float4x4 ImageTransform : IMAGETRANSFORM;
float Amount : AMOUNT;
float CurrentTime : CURRENTTIME;
int UseAsBumpMap : USEASBUMPMAP;
int ImageBlendMode : IMAGEBLENDMODE;

Texture2D<float4> ImageTexture : IMAGETEXTURE;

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

// The full-grid quad: its corners (-1..1) pass through as clip positions,
// its texture coordinate has v = 0 at the first row.
struct ImageAffectorVertex
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct ImageAffectorPixel
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

ImageAffectorPixel ImageAffectorVS(ImageAffectorVertex i)
{
    ImageAffectorPixel o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.uv = i.uv;
    return o;
}

static const int kImageBlendTowards = 1;
static const int kImageBlendMultiply = 4;

float ImageBrightness(float2 t)
{
    const float3 c = ImageTexture.SampleLevel(ImageClampSampler, t, 0.0).rgb;
    return (c.r + c.g + c.b) * 0.3333;
}

float4 Affect2DPS(ImageAffectorPixel i) : SV_Target
{
    const float3 p = float3(2.0 * i.uv.x - 1.0, 1.0 - 2.0 * i.uv.y, 0.0);
    const float2 t = 0.5 * mul(float4(p, 1.0), ImageTransform).xy + 0.5;
    const float4 c = ImageTexture.SampleLevel(ImageClampSampler, t, 0.0);
    float2 w = c.rg;
    if (UseAsBumpMap != 0)
    {
        uint width = 1, height = 1;
        ImageTexture.GetDimensions(width, height);
        const float2 dx = float2(2.0 / float(max(width, 1u)), 0.0);
        const float2 dy = float2(0.0, 2.0 / float(max(height, 1u)));
        w = float2(ImageBrightness(t + dx) - ImageBrightness(t - dx),
                   ImageBrightness(t + dy) - ImageBrightness(t - dy));
    }
    if (ImageBlendMode == kImageBlendTowards)
        return float4(w, c.b, Amount);
    if (ImageBlendMode == kImageBlendMultiply)
        return float4(1.0 + Amount * (w - 1.0), c.b, c.a);
    return float4(Amount * w, c.b, c.a);
}

technique11 Affect2D
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, ImageAffectorVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, Affect2DPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(NoCullState);
    }
}
