// The render-to-texture node's copy and preview.
//   "ColorNormal", "ColorNormalAlpha": the texture (or its alpha as grey,
//   opaque) on a quad centred at (0.4, 0.4) in clip space with half extents
//   0.5 x RenderToTextureScale, so the preview sits in the upper right of
//   the output and keeps the texture's aspect.
//   "CopyResolveLinearToGamma": a full-screen copy texel for texel, colour
//   clamped at 0 and raised to the power 2.2, alpha unchanged.

float4x4 World : WORLD;
float4x4 WorldView : WORLDVIEW;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float2 RenderToTextureScale : RTTTEXTURESCALE = float2(1, 1);

Texture2D RTTTexture : RTTTEXTURE;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; AlphaToCoverageEnable = FALSE; };
DepthStencilState DepthState { DepthEnable = TRUE; DepthFunc = LESS; DepthWriteMask = ALL; StencilEnable = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; StencilEnable = FALSE; };
RasterizerState DefaultRasterState
{
    FillMode = SOLID; CullMode = NONE; DepthBias = 0; ScissorEnable = FALSE;
};

struct QuadIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct QuadOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

float2 QuadTexCoord(float2 p)
{
    return float2(0.5 * p.x + 0.5, -0.5 * p.y + 0.5);
}

QuadOut PreviewVS(QuadIn i)
{
    QuadOut o;
    o.position = float4(i.position.xy * RenderToTextureScale * 0.5 + float2(0.4, 0.4), 0.0, 1.0);
    o.uv = QuadTexCoord(i.position.xy);
    return o;
}

QuadOut FullScreenVS(QuadIn i)
{
    QuadOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.uv = QuadTexCoord(i.position.xy);
    return o;
}

float4 ColourPS(QuadOut i) : SV_Target
{
    return float4(RTTTexture.SampleLevel(LinearClampSampler, i.uv, 0).rgb, 1.0);
}

float4 AlphaPS(QuadOut i) : SV_Target
{
    float a = RTTTexture.SampleLevel(LinearClampSampler, i.uv, 0).a;
    return float4(a, a, a, 1.0);
}

float4 LinearToGammaPS(QuadOut i) : SV_Target
{
    float4 c = RTTTexture.Load(int3(int2(i.position.xy), 0));
    c.rgb = pow(max(c.rgb, 0.0), 2.2);
    return c;
}

#define RTT_PASS(vs, ps, depth) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_4_0, vs())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_4_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(depth, 0); \
        SetRasterizerState(DefaultRasterState); \
    }

technique10 ColorNormal { RTT_PASS(PreviewVS, ColourPS, DepthState) }
technique10 ColorNormalAlpha { RTT_PASS(PreviewVS, AlphaPS, DepthState) }
technique10 CopyResolveLinearToGamma { RTT_PASS(FullScreenVS, LinearToGammaPS, NoDepthState) }
