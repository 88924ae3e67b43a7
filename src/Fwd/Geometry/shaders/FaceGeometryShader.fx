// The face tracker's mask: the face mesh drawn flat in the landmarks'
// normalised image coordinates, showing the video frame under it blended
// from white by the texture blend.

StructuredBuffer<float4> PositionBuffer : POSITIONBUFFER;
Texture2D SourceTexture : SOURCETEXTURE;
float SourceTextureBlend : SOURCETEXTUREBLEND = 0.0;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlending { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState NoCulling { FillMode = SOLID; CullMode = NONE; };

struct MaskOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

MaskOut MaskVS(uint vertexId : SV_VertexID)
{
    float4 p = PositionBuffer[vertexId];
    MaskOut o;
    o.position = float4(p.x, p.y, 0.0, 1.0);
    o.uv = float2(0.5 * p.x + 0.5, 1.0 - (0.5 * p.y + 0.5));
    return o;
}

float4 MaskPS(MaskOut i) : SV_Target
{
    float4 texel = SourceTexture.SampleLevel(LinearClampSampler, i.uv, 0);
    return float4(1.0 + SourceTextureBlend * (texel.rgb - 1.0), texel.a);
}

technique11 RenderMask
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, MaskVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, MaskPS()));
        SetBlendState(NoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(NoCulling);
    }
}
