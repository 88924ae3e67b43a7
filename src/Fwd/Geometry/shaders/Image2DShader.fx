// An image drawn flat over the output: the quad's corners are placed in
// clip coordinates by the world matrix alone. The picture is colour
// corrected, tinted, optionally takes its alpha from another image's
// brightness, is cropped, and may be looked up through a UV remap image.

float4x4 World : WORLD;
float4x4 PreviousWorld : PREVIOUSWORLD;
float4x4 WorldView : WORLDVIEW;
float4x4 View : VIEW;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 ViewProjection : VIEWPROJECTION;
float4x4 Projection : PROJECTION;
int AlphaImageEnabled : ALPHAIMAGEENABLED = 0;
float4 MaterialColour : MATERIALCOLOUR = float4(1, 1, 1, 1);
float2 UVScale : UVSCALE = float2(1, 1);
float2 UVOffset : UVOFFSET = float2(0, 0);
// Left, right, top, bottom.
float4 UvCrop : UVCROP = float4(0, 1, 0, 1);
float4x4 ColourCorrectionTransform : COLOURCORRECTIONTRANSFORM;

Texture2D MaterialColourTexture : MaterialColourTexture;
Texture2D MaterialAlphaTexture : MATERIALALPHATEXTURE;
Texture2D UVRemapTexture : UVREMAPTEXTURE;

SamplerState PointClampSampler { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

// The render manager replaces the blend state by the one of the surface's
// blend code and the rasterizer state by the one it picks for the draw.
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
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState CurrentRasterState { FillMode = SOLID; CullMode = NONE; };

struct ImageIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct ImageOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

ImageOut ImageVS(ImageIn i)
{
    ImageOut o;
    o.position = float4(mul(float4(i.position, 1.0), World).xy, 0.0, 1.0);
    o.uv = i.uv * UVScale + UVOffset;
    return o;
}

bool OutsideCrop(float2 uv)
{
    return uv.x < UvCrop.x || uv.x > UvCrop.y || uv.y < UvCrop.z || uv.y > UvCrop.w;
}

// The remap image holds source coordinates with v pointing up.
float2 RemappedCoordinate(float4 remap)
{
    return float2(remap.x, 1.0 - remap.y);
}

// Colour correction, the alpha (from the alpha image's brightness when one
// is bound, read at the unremapped coordinate), then the tint.
float4 Shade(float4 c, float2 alphaUv)
{
    float a = c.a;
    if (AlphaImageEnabled != 0)
    {
        float3 t = MaterialAlphaTexture.SampleLevel(LinearClampSampler, alphaUv, 0).rgb;
        a = (t.r + t.g + t.b) * 0.333;
    }
    float3 rgb = mul(float4(c.rgb, 1.0), ColourCorrectionTransform).rgb;
    return float4(rgb, a) * MaterialColour;
}

float4 AlphaPS(ImageOut i) : SV_Target
{
    float4 c = MaterialColourTexture.Sample(LinearClampSampler, i.uv);
    float4 result = Shade(c, i.uv);
    return OutsideCrop(i.uv) ? float4(0, 0, 0, 0) : result;
}

float4 AlphaUvRemapNoFilterPS(ImageOut i) : SV_Target
{
    float2 s = RemappedCoordinate(UVRemapTexture.SampleLevel(PointClampSampler, i.uv, 0));
    float4 c = MaterialColourTexture.SampleLevel(LinearClampSampler, s, 0);
    float4 result = Shade(c, i.uv);
    return OutsideCrop(s) ? float4(0, 0, 0, 0) : result;
}

float4 AlphaUvRemapPS(ImageOut i) : SV_Target
{
    float2 s = RemappedCoordinate(UVRemapTexture.SampleLevel(LinearClampSampler, i.uv, 0));
    // The remap's own neighbours give the footprint in the source, so the
    // colour lookup filters across what the pixel really covers.
    float2 sx = RemappedCoordinate(UVRemapTexture.SampleLevel(LinearClampSampler, i.uv + ddx_coarse(i.uv), 0));
    float2 sy = RemappedCoordinate(UVRemapTexture.SampleLevel(LinearClampSampler, i.uv + ddy_coarse(i.uv), 0));
    float4 c = MaterialColourTexture.SampleGrad(LinearClampSampler, s, sx - s, sy - s);
    float4 result = Shade(c, i.uv);
    return OutsideCrop(s) ? float4(0, 0, 0, 0) : result;
}

technique11 Alpha
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, ImageVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, AlphaPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(CurrentRasterState);
    }
}

technique11 AlphaUvRemap
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, ImageVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, AlphaUvRemapPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(CurrentRasterState);
    }
}

technique11 AlphaUvRemapNoFilter
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, ImageVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, AlphaUvRemapNoFilterPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(CurrentRasterState);
    }
}
