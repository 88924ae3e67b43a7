// The hit-point markers of the look-at trigger: a quad facing the viewer at
// TOUCHPOINTPOS (in the node's space), its corners offset in view space by
// QUADSIZE, in TOUCHPOINTCOLOUR, textured by TOUCHTEXTURE or flat. Blended by
// alpha over the scene, tested against its depth without writing it.

float4x4 WorldView : WORLDVIEW;
float4x4 Projection : PROJECTION;
float3 QuadSize : QUADSIZE = float3(0.1, 0.1, 1.0);
float4 TouchPointColour : TOUCHPOINTCOLOUR = float4(1, 1, 1, 1);
float3 TouchPointPos : TOUCHPOINTPOS = float3(0, 0, 0);
Texture2D TouchTexture : TOUCHTEXTURE;

SamplerState LinearClamp
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

BlendState AlphaBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState DepthTestNoWrite { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS_EQUAL; };
RasterizerState BothFaces { FillMode = SOLID; CullMode = NONE; };

struct MarkerIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct MarkerOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

MarkerOut MarkerVS(MarkerIn i)
{
    MarkerOut o;
    float4 view = mul(float4(TouchPointPos, 1.0), WorldView);
    view.xy += i.position.xy * QuadSize.xy;
    o.position = mul(view, Projection);
    o.uv = i.uv;
    return o;
}

float4 TexturedPS(MarkerOut i) : SV_Target
{
    return TouchTexture.Sample(LinearClamp, i.uv) * TouchPointColour;
}

float4 FlatPS(MarkerOut i) : SV_Target
{
    return TouchPointColour;
}

technique11 RenderTexturedQuad
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, MarkerVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, TexturedPS()));
        SetBlendState(AlphaBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(BothFaces);
    }
}

technique11 RenderFlatQuad
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, MarkerVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, FlatPS()));
        SetBlendState(AlphaBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(BothFaces);
    }
}
